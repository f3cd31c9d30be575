// What the undo history costs on a large project: 200 hotspot adds, each its
// own undo step, then 200 undos and 200 redos, against the same add made
// outside any step (a plain add). Prints the resident memory the history
// added and what is left of it once the history is cleared, and the median
// times of add, undo and redo with the undo/add and redo/add ratios.
//
//   kivra_bench_undo_history [steps=200] [panoramas=1000]
//
// The app is the project's only writer here, as in the editor.
#include "core/project/kvr_service.h"
#include "core/project/undo_history.h"
#include "big_project.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace kivra;
namespace fs = std::filesystem;

namespace {

constexpr int hotspotsPerPanorama = 20;

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

template <typename F> double millis(F&& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

std::string panoramaOf(int i, int panoramaCount)
{
    return "pano" + std::to_string((i * 37) % panoramaCount) + ".jpg";
}

} // namespace

int main(int argc, char** argv)
{
    const int steps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const int panoramaCount = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1000;
    const fs::path folder = fs::temp_directory_path() / ("kivra-undo-bench-" + std::to_string(std::random_device{}()));
    fs::create_directories(folder);
    KvrService::write(folder, bench::bigProjectDocument(panoramaCount, hotspotsPerPanorama));
    std::printf("project file: %d panoramas x %d hotspots, %.2f MB; %d steps\n", panoramaCount,
                hotspotsPerPanorama, static_cast<double>(fs::file_size(KvrService::pathFor(folder))) / 1e6, steps);

    // Plain adds: the same change outside any step (warms the store's copy too).
    std::vector<double> plain;
    for (int i = 0; i < std::max(9, steps / 4); ++i)
        plain.push_back(millis([&] {
            KvrService::addHotspot(folder, panoramaOf(i, panoramaCount), "278.5457,69.4593,-278.5457", "Plain");
        }));

    const double startMB = bench::residentMB();
    auto history = std::make_shared<UndoHistory>(folder, static_cast<std::size_t>(steps));
    std::vector<double> added, undone, redone;
    for (int i = 0; i < steps; ++i)
        added.push_back(millis([&] {
        {
            UndoHistory::Action action(history, "add hotspot " + std::to_string(i));
            KvrService::addHotspot(folder, panoramaOf(i, panoramaCount), "278.5457,69.4593,-278.5457",
                                   "Door " + std::to_string(i));
        }
        // The editor's undo button then asks for the step's label (this
        // takes the step into the history).
        history->undoLabel();
    }));
    const double filledMB = bench::residentMB();
    for (int i = 0; i < steps; ++i)
        undone.push_back(millis([&] {
            if (history->undo().status != UndoHistory::Status::done)
                std::abort();
        }));
    for (int i = 0; i < steps; ++i)
        redone.push_back(millis([&] {
            if (history->redo().status != UndoHistory::Status::done)
                std::abort();
        }));
    const double roundTripMB = bench::residentMB();
    history->clear();
    const double clearedMB = bench::residentMB();

    const double add = median(plain), recordedAdd = median(added), undo = median(undone), redo = median(redone);
    std::printf("resident memory: %.1f MB before the steps, +%.1f MB after %d steps, +%.1f MB after undoing and "
                "redoing them, +%.1f MB once the history is cleared\n",
                startMB, filledMB - startMB, steps, roundTripMB - startMB, clearedMB - startMB);
    std::printf("median times: plain add %.1f ms, add as an undo step %.1f ms (%.2fx), undo %.1f ms, redo %.1f ms\n",
                add, recordedAdd, recordedAdd / add, undo, redo);
    std::printf("undo/add %.2f, redo/add %.2f (target 2 or less); history memory %.1f MB (target 64 or less)\n",
                undo / add, redo / add, filledMB - startMB);

    std::error_code ec;
    fs::remove_all(folder, ec);
    return 0;
}
