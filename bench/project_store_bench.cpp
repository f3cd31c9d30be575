// One project-file transaction (adding a hotspot: lock, current document,
// change, atomic write) on a large project, against reading and writing the
// same bytes without JSON. The app is the project's only writer here, so the
// store may use the document it kept from the previous transaction.
#include "core/project/kvr_service.h"
#include "core/util/file_io.h"
#include "big_project.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>

using namespace kivra;

namespace {

constexpr int panoramaCount = 1000;
constexpr int hotspotsPerPanorama = 20;

struct Project {
    std::filesystem::path folder;
    std::string text; // the file's bytes at the start of every iteration
    Json document;    // the same, decoded

    Project()
    {
        folder = std::filesystem::temp_directory_path() /
                 ("kivra-bench-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(folder);
        const Json doc = bench::bigProjectDocument(panoramaCount, hotspotsPerPanorama);
        KvrService::write(folder, doc);
        text = readFile(KvrService::pathFor(folder));
        document = doc;
    }
    ~Project()
    {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    // Back to the starting bytes, as another program would write them.
    void reset() const { writeFileAtomic(KvrService::pathFor(folder), text); }
    // Back to the starting document through the store, as the previous
    // change in the app would have left it.
    void resetThroughStore() const { KvrService::write(folder, document); }
};

const Project& project()
{
    static const Project instance;
    return instance;
}

void BM_AddHotspot(benchmark::State& state)
{
    const auto& p = project();
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        p.resetThroughStore();
        state.ResumeTiming();
        auto entry =
            KvrService::addHotspot(p.folder, "pano" + std::to_string((i++ * 37) % panoramaCount) + ".jpg",
                                   "278.5457,69.4593,-278.5457", "Door");
        benchmark::DoNotOptimize(entry);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(p.text.size()));
}

// The same after another program wrote the file: nothing kept can be used.
void BM_AddHotspotAfterOtherWriter(benchmark::State& state)
{
    const auto& p = project();
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        p.reset();
        state.ResumeTiming();
        auto entry =
            KvrService::addHotspot(p.folder, "pano" + std::to_string((i++ * 37) % panoramaCount) + ".jpg",
                                   "278.5457,69.4593,-278.5457", "Door");
        benchmark::DoNotOptimize(entry);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(p.text.size()));
}

// The floor for any whole-file store: read the bytes, write them back atomically.
void BM_RawReadWrite(benchmark::State& state)
{
    const auto& p = project();
    for (auto _ : state) {
        state.PauseTiming();
        p.reset();
        state.ResumeTiming();
        std::string bytes = readFile(KvrService::pathFor(p.folder));
        writeFileAtomic(KvrService::pathFor(p.folder), bytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(p.text.size()));
}

// The parts of the JSON cost, for reading the figure above.
void BM_DecodeOnly(benchmark::State& state)
{
    const auto& p = project();
    for (auto _ : state)
        benchmark::DoNotOptimize(decodeJson(p.text, "KVRProject.kvr"));
}

void BM_EncodeOnly(benchmark::State& state)
{
    const auto& p = project();
    const Json doc = decodeJson(p.text, "KVRProject.kvr");
    for (auto _ : state)
        benchmark::DoNotOptimize(encodeProjectJson(doc));
}

BENCHMARK(BM_AddHotspot)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_AddHotspotAfterOtherWriter)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RawReadWrite)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DecodeOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeOnly)->Unit(benchmark::kMillisecond);

// Prints the usual table and keeps each benchmark's mean time for the ratio.
class RecordingReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration)
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    std::printf("project file: %d panoramas x %d hotspots, %.2f MB\n", panoramaCount, hotspotsPerPanorama,
                project().text.size() / 1e6);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto add = reporter.times.find("BM_AddHotspot/min_time:2.000");
    const auto cold = reporter.times.find("BM_AddHotspotAfterOtherWriter/min_time:2.000");
    const auto raw = reporter.times.find("BM_RawReadWrite/min_time:2.000");
    if (add != reporter.times.end() && raw != reporter.times.end() && raw->second > 0)
        std::printf("addHotspot: %.1f ms, raw read+write of the same bytes: %.1f ms, ratio %.2f (target 4 or less)\n",
                    add->second, raw->second, add->second / raw->second);
    if (cold != reporter.times.end() && raw != reporter.times.end() && raw->second > 0)
        std::printf("addHotspot after another program wrote the file: %.1f ms, ratio %.2f\n", cold->second,
                    cold->second / raw->second);
    benchmark::Shutdown();
    return 0;
}
