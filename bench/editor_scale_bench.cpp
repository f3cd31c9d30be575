// The editor with a big project, in the real window: how long each section
// (every one in the sidebar, visited in its order `visits` times) takes to
// show its first screenful, the longest time the window did not answer during
// each visit and the pause after it (a timer on the window thread measuring
// its own lateness), and the process's resident memory at the end.
//
//   xvfb-run -a -s "-screen 0 1400x900x24" kivra_bench_editor_scale [panoramas=1000] [hotspots=20] [visits=2]
//
// The project (each panorama a small JPEG, the project file as the project
// store bench writes it) is generated once into /tmp/kivra-bench-editor and
// reused; the thumbnail cache of the run is emptied first.
#include "big_project.h"
#include "core/project/kvr_service.h"
#include "ui/editor/editor_sections.h"
#include "ui/editor/settings_section.h"
#include "ui/editor/tour_editor_page.h"
#include "ui/hotspots/hotspots_tab.h"
#include "ui/media/media_grid_tab.h"
#include "ui/scenes/scenes_3d_tab.h"
#include "ui/tourmap/tour_map_tab.h"
#include "ui/shell/app_shell.h"
#include "ui/shell/app_window.h"
#include "ui/app_entry.h"
#include "ui/welcome/welcome_page.h"
#include "ui/widgets/navigator.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <vector>
#include <string>

namespace fs = std::filesystem;
using namespace kivra;

namespace {

void makeProject(const fs::path& folder, int panoramas, int hotspotsEach)
{
    const fs::path marker = folder / (".made-" + std::to_string(panoramas) + "x" + std::to_string(hotspotsEach));
    if (fs::exists(marker))
        return;
    fs::remove_all(folder);
    fs::create_directories(folder / "panoramas");
    fs::create_directories(folder / "images");
    QElapsedTimer made;
    made.start();
    for (int p = 0; p < panoramas; ++p) {
        QImage image(512, 256, QImage::Format_RGB32);
        QPainter painter(&image);
        QLinearGradient sky(0, 0, 0, 256);
        sky.setColorAt(0, QColor::fromHsv((p * 37) % 360, 120, 230));
        sky.setColorAt(1, QColor::fromHsv((p * 37 + 180) % 360, 140, 90));
        painter.fillRect(image.rect(), sky);
        painter.end();
        image.save(QString::fromStdString((folder / "panoramas" / ("pano" + std::to_string(p) + ".jpg")).string()),
                   "JPG", 85);
    }
    QImage icon(64, 64, QImage::Format_ARGB32);
    icon.fill(QColor(255, 140, 0));
    icon.save(QString::fromStdString((folder / "images" / "default.png").string()));

    const Json doc = bench::bigProjectDocument(panoramas, hotspotsEach);
    KvrService::write(folder, doc);
    QFile(QString::fromStdString(marker.string())).open(QIODevice::WriteOnly);
    std::printf("generated %d panoramas x %d hotspots (%.1f MB project file) in %.1f s\n", panoramas,
                hotspotsEach, fs::file_size(KvrService::pathFor(folder)) / 1e6, made.elapsed() / 1000.0);
}

// The window thread's lateness: a 5 ms timer that notes every gap between its
// ticks; the longest gap is the longest time nothing was answered.
struct StallMeter {
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    std::string phase = "start";
    std::string longestPhase;
    std::map<std::string, qint64> longestOf; // by phase, in the order the phases came
    std::vector<std::string> order;
    StallMeter()
    {
        timer.setInterval(5);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [this] { tick(); });
    }
    void tick()
    {
        const qint64 now = clock.nsecsElapsed();
        if (now - last > longest) {
            longest = now - last;
            longestPhase = phase;
        }
        if (!longestOf.count(phase))
            order.push_back(phase);
        longestOf[phase] = std::max(longestOf[phase], now - last);
        last = now;
    }
    // A stall still under way belongs to the phase it started in.
    void setPhase(std::string next)
    {
        tick();
        phase = std::move(next);
    }
    void start()
    {
        clock.start();
        last = 0;
        timer.start();
    }
    void stop()
    {
        tick();
        timer.stop();
    }
};

// Runs the event loop until `done` holds (checked after every pass), at most `limitMs`.
template <typename Done>
bool runUntil(Done done, qint64 limitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

void settle(qint64 ms)
{
    runUntil([] { return false; }, ms);
}

// The section's list fills the screen with its cards: nearly every point down
// the left of the list is on a card (the gaps between cards are the rest), or
// the list ends above the point.
bool hotspotsShown(QWidget* body)
{
    auto* tab = qobject_cast<ui::HotspotsTab*>(body);
    auto* list = tab ? tab->findChild<QAbstractScrollArea*>(QStringLiteral("cardsScroll")) : nullptr;
    if (!list || !list->isVisible())
        return false;
    QWidget* viewport = list->viewport();
    int samples = 0, onCards = 0, lowest = -1;
    for (QWidget* card : tab->findChildren<QWidget*>(QStringLiteral("panoramaCard")))
        if (card->isVisible())
            lowest = std::max(lowest, card->mapTo(viewport, QPoint(0, card->height())).y());
    if (lowest < 0)
        return false;
    for (int y = 0; y < viewport->height() && y < lowest; y += 8) {
        ++samples;
        for (QWidget* w = viewport->childAt(QPoint(20, y)); w && w != viewport; w = w->parentWidget())
            if (w->objectName() == QLatin1String("panoramaCard")) {
                ++onCards;
                break;
            }
    }
    return samples > 0 && onCards * 10 >= samples * 8;
}

// A media section shows its first screenful: the files on screen are tiles
// with their previews (or their kind's icon), as many as the view holds, or
// the section's empty state.
bool mediaShown(QWidget* body)
{
    auto* grid = qobject_cast<ui::MediaGridTab*>(body);
    if (!grid || grid->isLoading() || !grid->isVisible())
        return false;
    const std::size_t total = grid->files().size() + grid->hotspotIcons().size();
    if (total == 0) {
        auto* empty = grid->findChild<QWidget*>(QStringLiteral("emptyState"));
        return empty && empty->isVisible();
    }
    auto* scroll = grid->findChild<QAbstractScrollArea*>(QStringLiteral("mediaScroll"));
    if (!scroll || !scroll->isVisible())
        return false;
    QWidget* viewport = scroll->viewport();
    const QRect area = viewport->rect();
    int onScreen = 0, lowest = -1;
    QSize tileSize;
    for (QWidget* tile : grid->findChildren<QWidget*>(QStringLiteral("mediaTile"))) {
        if (!tile->isVisible())
            continue;
        const QRect r(tile->mapTo(viewport, QPoint()), tile->size());
        if (!r.intersects(area))
            continue;
        if (tile->property("preview").toString() == QLatin1String("pending"))
            return false;
        ++onScreen;
        lowest = std::max(lowest, r.bottom());
        tileSize = r.size();
    }
    if (onScreen == 0)
        return false;
    if (std::size_t(onScreen) >= total)
        return true;
    // As many tiles as the view holds: every column of every row that shows.
    const int gap = 12;
    const int columns = std::max(1, (area.width() + gap) / (tileSize.width() + gap));
    const int rows = std::max(1, (area.height() + gap) / (tileSize.height() + gap));
    return onScreen >= std::min<int>(int(total), columns * rows) && lowest >= area.height() - tileSize.height();
}

// The other sections: shown and done loading.
bool sectionShown(QWidget* body)
{
    if (!body || !body->isVisible())
        return false;
    if (qobject_cast<ui::MediaGridTab*>(body))
        return mediaShown(body);
    if (qobject_cast<ui::HotspotsTab*>(body))
        return hotspotsShown(body);
    if (auto* map = qobject_cast<ui::TourMapTab*>(body))
        return !map->isLoading();
    if (auto* scenes = qobject_cast<ui::Scenes3DTab*>(body))
        return !scenes->isLoading();
    if (qobject_cast<ui::SettingsSection*>(body)) {
        auto* reload = body->findChild<QWidget*>(QStringLiteral("settingsReload"));
        auto* form = body->findChild<QWidget*>(QStringLiteral("titleField"));
        auto* error = body->findChild<QWidget*>(QStringLiteral("settingsError"));
        return reload && reload->isEnabled() && ((form && form->isVisible()) || (error && error->isVisible()));
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ui::prepareApplication(app);
    app.setQuitOnLastWindowClosed(false);
    const int panoramas = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int hotspotsEach = argc > 2 ? std::atoi(argv[2]) : 20;
    const int visits = argc > 3 ? std::atoi(argv[3]) : 2;
    const fs::path root = "/tmp/kivra-bench-editor";
    // KIVRA_BENCH_PROJECT: an existing project to open instead of the generated one.
    const bool given = qEnvironmentVariableIsSet("KIVRA_BENCH_PROJECT");
    const fs::path folder =
        given ? fs::path(qEnvironmentVariable("KIVRA_BENCH_PROJECT").toStdString()) : root / "project";
    // KIVRA_SHOTS=<dir>: the window is saved as a picture of each section on the first visit.
    const QString shots = qEnvironmentVariable("KIVRA_SHOTS");
    const QString cacheHome = QString::fromStdString((root / "cache").string());
    qputenv("XDG_CACHE_HOME", cacheHome.toLocal8Bit());
    QDir(cacheHome).removeRecursively();
    if (!given)
        makeProject(folder, panoramas, hotspotsEach);

    auto* shell = ui::createShellWindow(ui::createWelcomePage());
    ui::showMainWindow(shell);
    settle(1500);
    // The whole screen, as the maximized window has it.
    if (QScreen* screen = shell->screen(); screen && shell->size() != screen->availableGeometry().size())
        shell->setGeometry(screen->availableGeometry());
    settle(300);
    std::printf("window %d x %d, %.0f MB resident before the project opens\n", shell->width(), shell->height(),
                bench::residentMB());

    StallMeter stalls;
    stalls.start();
    QElapsedTimer clock;
    const qint64 limit = 900000;

    stalls.setPhase("open project");
    clock.start();
    auto* page = new ui::TourEditorPage(QStringLiteral("Benchmark tour"), folder);
    shell->navigator()->push(page);
    if (!runUntil([&] { return sectionShown(page->sectionBody()); }, limit))
        std::printf("the Panoramas section did not show\n");
    const double openMs = clock.nsecsElapsed() / 1e6;
    std::printf("open project, Panoramas first screenful: %.0f ms\n", openMs);
    stalls.setPhase("open settle");
    settle(1000);
    if (!shots.isEmpty()) {
        QDir().mkpath(shots);
        shell->grab().save(shots + QStringLiteral("/panoramas.png"));
    }

    // Every section in the sidebar's order, `visits` times.
    double worstFirst = openMs;
    std::string worstFirstSection = "Panoramas (open)";
    for (int visit = 1; visit <= visits; ++visit) {
        // Panoramas, shown when the project opened, comes last in each round.
        std::vector<ui::EditorSectionInfo> order(ui::editorSections().begin() + 1, ui::editorSections().end());
        order.push_back(ui::editorSections().front());
        for (const ui::EditorSectionInfo& info : order) {
            const std::string name = info.label;
            stalls.setPhase(name + " visit " + std::to_string(visit));
            clock.restart();
            page->selectTab(info.tab);
            const bool shown = runUntil([&] { return sectionShown(page->sectionBody()); }, limit);
            const double ms = clock.nsecsElapsed() / 1e6;
            if (ms > worstFirst) {
                worstFirst = ms;
                worstFirstSection = name;
            }
            std::printf("visit %d: %s first screenful %.0f ms%s, %.0f MB resident\n", visit, name.c_str(), ms,
                        shown ? "" : " (not shown)", bench::residentMB());
            std::fflush(stdout);
            stalls.setPhase(name + " settle " + std::to_string(visit));
            settle(1500);
            if (!shots.isEmpty() && visit == 1) {
                QString file = QString::fromStdString(name).toLower();
                file.replace(QLatin1Char(' '), QLatin1Char('-'));
                shell->grab().save(shots + QLatin1Char('/') + file + QStringLiteral(".png"));
            }
        }
    }
    stalls.stop();
    for (const std::string& phase : stalls.order)
        std::printf("  longest unanswered during %s: %.0f ms\n", phase.c_str(), stalls.longestOf[phase] / 1e6);
    const double rss = bench::residentMB();
    std::printf("RESULT panoramas=%d hotspots=%d visits=%d slowest-first-screenful-ms=%.0f (%s) "
                "longest-unanswered-ms=%.0f (during %s) resident-mb=%.0f\n",
                panoramas, hotspotsEach, visits, worstFirst, worstFirstSection.c_str(), stalls.longest / 1e6,
                stalls.longestPhase.c_str(), rss);
    delete shell;
    return 0;
}
