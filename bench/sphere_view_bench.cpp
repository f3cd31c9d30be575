// Frame times of the panorama sphere view drawing an 8192 × 4096 photo, next
// to the floor: filling a frame of the same size from a plain image copy.
// Run: build/bench/kivra_bench_sphere_view (offscreen platform by default).
#include "core/models/panorama_math.h"
#include "ui/hotspots/panorama_sphere_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <map>
#include <random>
#include <vector>

using namespace kivra;
using namespace kivra::ui;

namespace {

// Every benchmark registered in main runs exactly this many iterations, so each median and worst
// figure comes from 120 frame timings.
constexpr int kFrames = 120;

// Zero by default, so a width with no recorded floor reads as median 0, and sphereFrame then
// leaves out its ratio.
struct Stats {
    double median = 0;
    double worst = 0;
};

// CPU time of the whole process (all threads), in milliseconds: what a frame
// costs regardless of how busy the machine is.
double processCpuMs()
{
    // Whole seconds and nanoseconds are added into milliseconds: 2 s and 500,000,000 ns give 2500
    // ms.
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}
// floorFrame writes this and sphereFrame reads it, keyed by width only. main registers the floor
// benchmark before the two sphere ones for each size, so the floor figure is there when the sphere
// figures need it.
std::map<int, Stats> g_floor; // by frame width

// The ms vector must not be empty. For an even count this takes the upper of the two middle
// values: with 120 frames it is sorted index 60, not the mean of indices 59 and 60.
Stats summarise(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.back()};
}

// A photo-like picture: smooth colour fields with fine detail, so sampling
// touches memory the way a real panorama does.
QImage syntheticPanorama(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    // A fixed seed draws the same noise on every run, so each run samples the same picture.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> noise(-12, 12);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        const double v = double(y) / h;
        for (int x = 0; x < w; ++x) {
            const double u = double(x) / w;
            // At u = 0 and v = 0 the channels are 120, 200 and 90 before noise, and each then
            // moves by at most 12 either way.
            const int r = int(120 + 80 * std::sin(u * 12.0) * (1 - v)) + noise(rng);
            const int g = int(140 + 60 * std::cos(u * 7.0 + v * 5)) + noise(rng);
            const int b = int(90 + 120 * v) + noise(rng);
            row[x] = qRgb(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255));
        }
    }
    return img;
}

// main sets this only after the panorama has loaded. sphereFrame dereferences it, so the
// benchmarks must run only after that point.
PanoramaSphereView* g_view = nullptr;

// The source is made at the frame's own size, so drawImage is a one-to-one copy with no scaling.
// This is the cheapest way to fill the frame, and the sphere figures are compared against it.
void floorFrame(benchmark::State& state)
{
    const QSize size(int(state.range(0)), int(state.range(1)));
    QImage source = syntheticPanorama(size.width(), size.height());
    QImage frame(size, QImage::Format_RGB32);
    std::vector<double> ms;
    const double cpu0 = processCpuMs();
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        // The painter is opened and ended inside the timed span, so each frame also pays for
        // painter setup, and end() finishes the drawing before the stop time is taken.
        QPainter p(&frame);
        p.drawImage(0, 0, source);
        p.end();
        benchmark::DoNotOptimize(frame.constBits());
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    const Stats s = summarise(ms);
    g_floor[size.width()] = s;
    // Process CPU time covers every thread, so a parallel renderer can show more CPU milliseconds
    // per frame than wall milliseconds.
    state.counters["cpu_ms"] = (processCpuMs() - cpu0) / double(ms.size());
    state.counters["median_ms"] = s.median;
    state.counters["worst_ms"] = s.worst;
}

void sphereFrame(benchmark::State& state)
{
    const QSize size(int(state.range(0)), int(state.range(1)));
    // The third argument picks the path: 1 renders through the view with setCamera and
    // renderFrame, and 0 calls SphereRenderer::render directly on the view's texture.
    const bool parallel = state.range(2) != 0;
    g_view->resize(size);
    QImage frame(size, QImage::Format_RGB32);
    PanoramaCamera cam;
    std::vector<double> ms;
    int i = 0;
    const double cpu0 = processCpuMs();
    for (auto _ : state) {
        // A drag across the seam, up towards the pole and back.
        cam.yaw = 2.6 + 0.03 * i;
        cam.pitch = 1.3 * std::sin(i * 0.05);
        cam.fieldOfView = 90;
        ++i;
        const auto t0 = std::chrono::steady_clock::now();
        if (parallel) {
            g_view->setCamera(cam);
            g_view->renderFrame(frame);
        } else {
            SphereRenderer::render(g_view->texture(), cam, frame, false);
        }
        benchmark::DoNotOptimize(frame.constBits());
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    const Stats s = summarise(ms);
    state.counters["cpu_ms"] = (processCpuMs() - cpu0) / double(ms.size());
    state.counters["median_ms"] = s.median;
    state.counters["worst_ms"] = s.worst;
    // If the floor is missing, operator[] inserts an empty Stats whose median is 0. Otherwise, for
    // example, a 12 ms sphere median against a 3 ms floor gives 4.0.
    const Stats floor = g_floor[size.width()];
    if (floor.median > 0)
        state.counters["x_floor_median"] = s.median / floor.median;
}

} // namespace

int main(int argc, char** argv)
{
    // Offscreen is set only when no platform is given, so an explicit QT_QPA_PLATFORM still
    // applies.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication removes the Qt options it recognises from argv, and benchmark::Initialize later
    // parses whatever is left.
    QApplication app(argc, argv);

    QTemporaryDir dir;
    const QString path = dir.filePath("bench-panorama.jpg");
    syntheticPanorama(8192, 4096).save(path, "JPEG", 90);
    PanoramaSphereView view;
    view.setMarkers({{PanoramaMath::directionFromYawPitch(0.3, 0.1), "Front Door"},
                     {PanoramaMath::directionFromYawPitch(2.8, -0.2), "Kitchen"}});
    view.setPanoramaFile(path);
    view.resize(1280, 800);
    view.show();
    QElapsedTimer waited;
    waited.start();
    // Events are processed for up to 50 ms at a time until the view stops loading or 60 s have
    // passed.
    while (view.isLoading() && waited.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // The program stops here, without running any benchmark, if the load is still going or has
    // reported an error.
    if (view.isLoading() || !view.loadError().isEmpty())
        qFatal("panorama did not load: %s", qPrintable(view.loadError()));
    g_view = &view;

    for (auto [w, h] : {std::pair{1280, 800}, {1920, 1080}}) {
        benchmark::RegisterBenchmark("floor_image_copy", floorFrame)
            ->Args({w, h})
            ->Iterations(kFrames)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("sphere_view_frame", sphereFrame)
            ->Args({w, h, 1})
            ->Iterations(kFrames)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("sphere_single_thread", sphereFrame)
            ->Args({w, h, 0})
            ->Iterations(kFrames)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
