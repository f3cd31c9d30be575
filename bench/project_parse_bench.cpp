// How close reading the project file comes to the cost of its bytes: on a
// project of 1,000 panoramas x 20 hotspots, medians of several rounds of
//   - reading the project file and writing its bytes back (atomically),
//   - building the tour (the library call `kivra build` makes) against reading
//     the project file and writing the page's bytes,
//   - adding a hotspot after another program rewrote the file (nothing kept
//     from an earlier read can be used) against the raw read and write,
//   - Python's json.load of the same file, when python3 is there.
// A plain program: prints its figures and ratios, asserts nothing. Run it on a
// quiet machine: build/bench/kivra_bench_project_parse [rounds]
#include "big_project.h"
#include "core/project/kvr_service.h"
#include "core/project/project_file.h"
#include "core/project/project_creator.h"
#include "core/publish/tour_build_service.h"
#include "core/util/debug_log.h"
#include "core/util/file_io.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace kivra;
namespace fs = std::filesystem;

namespace {

constexpr int panoramaCount = 1000;
constexpr int hotspotsPerPanorama = 20;

double millisecondsOf(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Python's json.load of the file: the median of `rounds` loads, in ms, or a
// negative number when there is no python3.
double pythonLoadMilliseconds(const fs::path& file, int rounds)
{
    const std::string command =
        "python3 -c 'import json,sys,time\nt=[]\nfor _ in range(" + std::to_string(rounds) +
        "):\n  s=time.perf_counter()\n  f=open(sys.argv[1],encoding=\"utf-8\")\n  json.load(f)\n  f.close()\n"
        "  t.append((time.perf_counter()-s)*1000)\nt.sort()\nprint(t[len(t)//2])' '" +
        file.string() + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    char line[64] = {};
    const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
    const int status = ::pclose(pipe);
    return got && status == 0 ? std::atof(line) : -1;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 7;
    // The bench project has no photos: the build's "no preview" lines are not shown.
    setDebugLogSink([](std::string_view) {});
    const fs::path parent =
        fs::temp_directory_path() / ("kivra-parse-bench-" + std::to_string(std::random_device{}()));
    fs::create_directories(parent);
    const fs::path folder = ProjectCreator::create(parent, "Parse bench").folder;
    const fs::path kvr = KvrService::pathFor(folder);
    const fs::path pagePath = folder / "index.html";
    KvrService::write(folder, bench::bigProjectDocument(panoramaCount, hotspotsPerPanorama));
    const std::string text = readFile(kvr);

    // A first build brings the page's player and previews in place; every
    // build after it does the same work.
    if (auto first = TourBuildService::build(folder); first.error) {
        std::fprintf(stderr, "build failed: %s\n", first.error->c_str());
        return 1;
    }
    const std::string page = readFile(pagePath);

    std::vector<double> raw, rawPage, build, add;
    int next = 0;
    for (int round = 0; round < rounds; ++round) {
        // Interleaved, so a busy moment weighs on every figure alike.
        raw.push_back(millisecondsOf([&] {
            const std::string bytes = readFile(kvr);
            writeFileAtomic(kvr, bytes, folder);
        }));
        rawPage.push_back(millisecondsOf([&] {
            const std::string bytes = readFile(kvr);
            writeFileAtomic(pagePath, page, folder);
        }));
        build.push_back(millisecondsOf([&] {
            if (TourBuildService::build(folder).error)
                std::abort();
        }));
        // Another program writes the file: what the store kept is stale.
        writeFileAtomic(kvr, text);
        add.push_back(millisecondsOf([&] {
            KvrService::addHotspot(folder, "pano" + std::to_string((next++ * 37) % panoramaCount) + ".jpg",
                                   "278.5457,69.4593,-278.5457", "Door");
        }));
        writeFileAtomic(kvr, text);
    }
    const double python = pythonLoadMilliseconds(kvr, rounds);

    // Where the time goes: the parts of a build and of a change, each alone.
    std::string templatePage;
    {
        const fs::path templateFolder = parent / "template";
        ProjectCreator::extractPanoTemplate(templateFolder);
        templatePage = readFile(templateFolder / "index.html");
    }
    std::vector<double> decode, destroy, typed, page1, encode, records, recordsFreed;
    for (int round = 0; round < rounds; ++round) {
        auto straight = std::make_unique<Project>();
        records.push_back(millisecondsOf([&] { *straight = ProjectFile::projectOf(text); }));
        recordsFreed.push_back(millisecondsOf([&] { straight.reset(); }));
        auto document = std::make_unique<Json>();
        decode.push_back(millisecondsOf([&] { *document = decodeJson(text, "KVRProject.kvr"); }));
        std::optional<Project> project;
        typed.push_back(millisecondsOf([&] { project = Project::fromJson(*document, "KVRProject.kvr"); }));
        encode.push_back(millisecondsOf([&] { (void)encodeProjectJson(*document); }));
        destroy.push_back(millisecondsOf([&] { document.reset(); }));
        std::vector<std::string> skipped;
        page1.push_back(millisecondsOf([&] { (void)TourBuildService::buildPage(templatePage, *project, skipped); }));
    }

    const double rawMs = median(raw), rawPageMs = median(rawPage), buildMs = median(build), addMs = median(add);
    std::printf("project file: %d panoramas x %d hotspots, %.2f MB; page %.2f MB; medians of %d rounds\n",
                panoramaCount, hotspotsPerPanorama, text.size() / 1e6, page.size() / 1e6, rounds);
    std::printf("raw read+write of the project file:        %8.1f ms\n", rawMs);
    std::printf("read project file + write the page's bytes: %8.1f ms\n", rawPageMs);
    std::printf("kivra build (TourBuildService::build):      %8.1f ms  ratio %.2f to read+write page (target 3 or less)\n",
                buildMs, buildMs / rawPageMs);
    std::printf("addHotspot after another program wrote it:  %8.1f ms  ratio %.2f to raw read+write (target 4 or less)\n",
                addMs, addMs / rawMs);
    if (python >= 0)
        std::printf("python3 json.load of the same file:         %8.1f ms  build is %.2fx of it\n", python,
                    buildMs / python);
    else
        std::printf("python3 json.load: no python3 here\n");

    std::printf("parts: decode %.1f ms (%.0f MB/s), free the document %.1f ms, typed read %.1f ms, "
                "page generation %.1f ms, encode %.1f ms\n",
                median(decode), text.size() / 1e3 / median(decode), median(destroy), median(typed), median(page1),
                median(encode));

    std::printf("the build's own reading: records straight from the text %.1f ms, freeing them %.1f ms "
                "(in the background)\n",
                median(records), median(recordsFreed));

    std::error_code ec;
    fs::remove_all(parent, ec);
    return 0;
}
