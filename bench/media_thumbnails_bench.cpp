// How long a panorama grid takes to show every preview on screen, against decoding the
// same files whole one after another, and how long the window ever stops
// answering meanwhile.
//
//   kivra_bench_media_thumbnails [count=100] [width=8192] [height=4096]
//
// The panoramas are generated once into /tmp/kivra-bench-media and reused. The
// desktop thumbnail cache of the run is /tmp/kivra-bench-media/cache (emptied
// first, so the first fill starts cold); a second process then opens the same
// grid the way a second start of the app does and reports how long every
// preview took to show from that cache. Also printed: how much faster one
// JPEG decodes at 1/8 of its size in the decoder (libjpeg's DCT scaling, which
// Qt's reader uses when a scaled size is set) than whole.
#include "core/project/kvr_service.h"
#include "ui/shell/app_window.h"
#include "ui/media/media_grid_tab.h"
#include "ui/widgets/thumbnail_cache.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QRandomGenerator>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace kivra;

namespace {

// A picture with the detail of a photo (gradients, shapes and a fine grain), so
// the JPEG holds about as much data as a real panorama of the same size
// (about 1.5 bits a pixel, 6 MB for 8192 × 4096).
QImage makePanorama(int width, int height, int seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, height);
    sky.setColorAt(0, QColor::fromHsv((seed * 37) % 360, 120, 230));
    sky.setColorAt(0.5, QColor::fromHsv((seed * 37 + 40) % 360, 60, 250));
    sky.setColorAt(1, QColor::fromHsv((seed * 37 + 180) % 360, 140, 90));
    p.fillRect(image.rect(), sky);
    QRandomGenerator rng(seed);
    for (int i = 0; i < 400; ++i) {
        const QColor c = QColor::fromHsv(rng.bounded(360), rng.bounded(256), rng.bounded(256));
        p.fillRect(rng.bounded(width), height / 3 + rng.bounded(height / 2), 20 + rng.bounded(400),
                   20 + rng.bounded(300), c);
    }
    QImage grain(512, 512, QImage::Format_ARGB32);
    for (int y = 0; y < 512; ++y) {
        auto* line = reinterpret_cast<QRgb*>(grain.scanLine(y));
        for (int x = 0; x < 512; ++x) {
            const int v = rng.bounded(256);
            line[x] = qRgba(v, v, v, 14);
        }
    }
    p.drawTiledPixmap(image.rect(), QPixmap::fromImage(grain));
    return image;
}

std::vector<fs::path> preparePanoramas(const fs::path& folder, int count, int width, int height)
{
    const fs::path dir = folder / "panoramas";
    fs::create_directories(dir);
    std::vector<fs::path> files;
    QElapsedTimer made;
    made.start();
    int generated = 0;
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "pano_%03d.jpg", i);
        const fs::path file = dir / name;
        files.push_back(file);
        QImageReader probe(QString::fromStdString(file.string()));
        if (probe.size() == QSize(width, height))
            continue;
        if (!makePanorama(width, height, i).save(QString::fromStdString(file.string()), "JPG", 88)) {
            std::fprintf(stderr, "cannot write %s\n", file.string().c_str());
            std::exit(1);
        }
        ++generated;
    }
    if (generated)
        std::printf("generated %d panoramas of %d x %d in %.1f s\n", generated, width, height,
                    made.elapsed() / 1000.0);
    if (!fs::exists(KvrService::pathFor(folder))) {
        for (const auto& file : files)
            KvrService::addPanorama(folder, file.filename().string());
    }
    return files;
}

// Ticks every 5 ms and keeps the longest gap between two ticks.
struct StallMeter {
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    qint64 longestEnd = 0;
    std::vector<qint64> gaps;
    StallMeter()
    {
        timer.setInterval(5);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.nsecsElapsed();
            gaps.push_back(now - last);
            if (now - last > longest) {
                longest = now - last;
                longestEnd = now;
            }
            last = now;
        });
    }
    void start()
    {
        clock.start();
        last = 0;
        longest = 0;
        longestEnd = 0;
        gaps.clear();
        timer.start();
    }
    void stop()
    {
        // The gap since the last tick counts too.
        const qint64 now = clock.nsecsElapsed();
        if (now - last > longest) {
            longest = now - last;
            longestEnd = now;
        }
        timer.stop();
    }
    double longestMs() const { return longest / 1e6; }
    // When the longest stall began, from the start of the measurement.
    double longestAtMs() const { return (longestEnd - longest) / 1e6; }
    double medianMs()
    {
        if (gaps.empty())
            return 0;
        std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
        return gaps[gaps.size() / 2] / 1e6;
    }
};

std::string loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return "unknown\n";
    return file.readLine().toStdString();
}

// Processor time of the whole process (all threads), in milliseconds: the work
// done, whatever else the machine is busy with.
double cpuMs()
{
    return 1000.0 * double(std::clock()) / CLOCKS_PER_SEC;
}

// Every tile the grid made (it makes them for the files on screen) shows its
// preview, and there are tiles: `count` of them, or as many as the screen holds.
bool allShown(QWidget* tab, int count)
{
    int shown = 0;
    for (QWidget* tile : tab->findChildren<QWidget*>(QStringLiteral("mediaTile"))) {
        const QString state = tile->property("preview").toString();
        if (state == QLatin1String("pending"))
            return false;
        if (!tile->isHidden())
            ++shown;
    }
    auto* grid = qobject_cast<ui::MediaGridTab*>(tab);
    return shown >= count || (grid && !grid->isLoading() && shown > 0);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ui::prepareApplication(app);
    app.setQuitOnLastWindowClosed(false);
    const int count = argc > 1 ? std::atoi(argv[1]) : 100;
    const int width = argc > 2 ? std::atoi(argv[2]) : 8192;
    const int height = argc > 3 ? std::atoi(argv[3]) : 4096;
    // "grid" as the fourth argument measures the grid alone (for profiling);
    // "again" is the second start: the grid alone, previews from the disk cache.
    const std::string mode = argc > 4 ? std::string(argv[4]) : std::string();
    const bool gridOnly = mode == "grid" || mode == "again";
    const fs::path folder = "/tmp/kivra-bench-media/project";
    const QString cacheHome = QStringLiteral("/tmp/kivra-bench-media/cache");
    qputenv("XDG_CACHE_HOME", cacheHome.toLocal8Bit());
    if (mode != "again")
        QDir(cacheHome).removeRecursively();
    const auto files = preparePanoramas(folder, count, width, height);
    qint64 bytes = 0;
    for (const auto& f : files)
        bytes += qint64(fs::file_size(f));
    std::printf("%d panoramas of %d x %d, %.1f MB on disk\n", count, width, height, bytes / 1e6);

    // Warm the page cache so both runs read from memory.
    for (const auto& f : files) {
        QFile file(QString::fromStdString(f.string()));
        if (file.open(QIODevice::ReadOnly))
            file.readAll();
    }

    // Baseline: every file decoded whole, one after another.
    QElapsedTimer clock;
    clock.start();
    double cpu = cpuMs();
    int decoded = 0;
    for (const auto& f : files) {
        if (gridOnly)
            break;
        QImageReader reader(QString::fromStdString(f.string()));
        reader.setAllocationLimit(1024);
        if (!reader.read().isNull())
            ++decoded;
    }
    const double wholeMs = clock.nsecsElapsed() / 1e6;
    const double wholeCpu = cpuMs() - cpu;

    // The same previews decoded one after another on this thread.
    clock.restart();
    cpu = cpuMs();
    for (const auto& f : files)
        if (!gridOnly)
            ui::ThumbnailCache::decodeCovering(QString::fromStdString(f.string()), QSize(180, 170));
    const double smallMs = clock.nsecsElapsed() / 1e6;
    const double smallCpu = cpuMs() - cpu;

    // One file, whole against 1/8 of its size in the decoder (the reader's
    // scaled size set to exactly an eighth, so no scaling follows the decode).
    double eighthRatio = 0;
    if (!gridOnly && !files.empty()) {
        const QString first = QString::fromStdString(files.front().string());
        auto best = [&](const QSize& scaled) {
            double fastest = 1e9;
            for (int i = 0; i < 3; ++i) {
                QImageReader reader(first);
                reader.setAllocationLimit(1024);
                if (scaled.isValid())
                    reader.setScaledSize(scaled);
                clock.restart();
                reader.read();
                fastest = std::min(fastest, clock.nsecsElapsed() / 1e6);
            }
            return fastest;
        };
        const double wholeOne = best(QSize());
        const double eighthOne = best(QSize(width / 8, height / 8));
        eighthRatio = wholeOne / eighthOne;
        std::printf("one panorama decoded whole %.0f ms, at 1/8 in the decoder %.0f ms: %.1f x\n", wholeOne,
                    eighthOne, eighthRatio);
    }

    QWidget window;
    window.resize(1280, 800);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    window.show();
    QCoreApplication::processEvents();

    // What the machine itself does to a 5 ms timer: the window idle for 3 s.
    StallMeter idle;
    idle.start();
    clock.restart();
    while (clock.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    idle.stop();

    // The tab: shown in the window, previews decoded behind it.
    auto openTab = [&](double& ms, StallMeter& stalls) {
        stalls.start();
        clock.restart();
        auto* tab = new ui::MediaGridTab(folder, MediaKind::panorama, QStringLiteral("Panorama Images"),
                                         QStringLiteral("Add Panoramas"));
        layout->addWidget(tab);
        // Look at the tiles only when something arrived, so the measuring
        // costs the window nothing.
        bool changed = true;
        QObject::connect(tab->thumbnails(), &ui::ThumbnailCache::ready, tab, [&changed] { changed = true; });
        QObject::connect(tab, &ui::MediaGridTab::loaded, tab, [&changed] { changed = true; });
        while (clock.elapsed() < 600000) {
            if (changed) {
                changed = false;
                if (allShown(tab, count))
                    break;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        }
        ms = clock.nsecsElapsed() / 1e6;
        stalls.stop();
        return tab;
    };
    double tabMs = 0;
    StallMeter stalls;
    cpu = cpuMs();
    auto* tab = openTab(tabMs, stalls);
    const double tabCpu = cpuMs() - cpu;
    if (mode == "again") {
        // The second start's own report, read by the first process.
        std::printf("again-ms %.0f\n", tabMs);
        return 0;
    }
    int broken = 0;
    for (QWidget* tile : tab->findChildren<QWidget*>(QStringLiteral("mediaTile")))
        broken += tile->property("preview").toString() == QLatin1String("broken");
    // The section shown again: a new tab, previews kept from the first one.
    delete tab;
    double againMs = 0;
    StallMeter againStalls;
    delete openTab(againMs, againStalls);

    std::printf("whole decode, one after another: %8.0f ms (%d decoded, %.1f ms each)\n", wholeMs, decoded,
                wholeMs / count);
    std::printf("grid, previews on screen shown:  %8.0f ms (%d broken, %d decode threads)\n", tabMs, broken,
                std::max(1, QThread::idealThreadCount() - 1));
    std::printf("ratio whole / grid:              %8.1f x (goal >= 6 x)\n", wholeMs / tabMs);
    std::printf("previews one after another:      %8.0f ms (%.1f ms each; whole / preview %.1f x)\n", smallMs,
                smallMs / count, wholeMs / smallMs);
    std::printf("grid shown again (kept previews):%8.0f ms\n", againMs);

    // A second start of the app: a new process, the same project, the disk cache
    // that the first fill wrote.
    QProcess second;
    second.start(QCoreApplication::applicationFilePath(),
                 {QString::number(count), QString::number(width), QString::number(height), QStringLiteral("again")});
    double secondMs = -1;
    if (second.waitForFinished(600000)) {
        for (const QByteArray& line : second.readAllStandardOutput().split('\n'))
            if (line.startsWith("again-ms "))
                secondMs = line.mid(9).toDouble();
    }
    qint64 cacheBytes = 0;
    int cacheFiles = 0;
    for (const auto& entry : fs::recursive_directory_iterator(cacheHome.toStdString()))
        if (entry.is_regular_file()) {
            cacheBytes += qint64(entry.file_size());
            ++cacheFiles;
        }
    std::printf("second start, previews from the thumbnail cache: %8.0f ms (goal <= 500 ms; %d thumbnails, %.1f MB)\n",
                secondMs, cacheFiles, cacheBytes / 1e6);
    std::printf(
        "processor time: whole %.0f ms, grid %.0f ms (ratio %.1f x), previews one after another %.0f ms\n",
        wholeCpu, tabCpu, wholeCpu / tabCpu, smallCpu);
    std::printf("machine load average while measuring: %s", loadAverage().c_str());
    std::printf("window while the grid fills: longest stall %.1f ms (from %.0f ms on), median tick %.1f ms "
                "(5 ms timer)\n",
                stalls.longestMs(), stalls.longestAtMs(), stalls.medianMs());
    std::printf("window idle, same run:       longest stall %.1f ms, median tick %.1f ms\n", idle.longestMs(),
                idle.medianMs());
    std::printf("window showing it again:     longest stall %.1f ms\n", againStalls.longestMs());
    return 0;
}
