// The hotspots section of the editor: what it lists and counts, and every flow
// it starts (add, reposition, rename, change icon, actions, remove), checked in
// the project file and on screen.
#include "core/project/kvr_service.h"
#include "core/models/panorama_math.h"
#include "ui/editor/editor_sections.h"
#include "ui/editor/tour_editor_page.h"
#include "ui/hotspots/hotspot_action_dialog.h"
#include "ui/hotspots/hotspot_icon_picker_dialog.h"
#include "ui/hotspots/hotspot_placement_screen.h"
#include "ui/hotspots/north_map_view.h"
#include "ui/hotspots/hotspots_tab.h"
#include "ui/hotspots/panorama_sphere_view.h"
#include "ui/shell/app_shell.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/notice_bar.h"
#include "ui/support/sphere_fixtures.h"
#include "ui/support/ui_fixture.h"
#include "ui/support/when_shown.h"
#include "ui/theme/theme.h"
#include "ui/widgets/panel_card.h"

#include <QAbstractButton>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include <cmath>
#include <fstream>
#include <sstream>

using namespace kivra;
using namespace kivra::test;
using namespace kivra::ui;
namespace fs = std::filesystem;

// Compares two JSON values by their compact text.
#define JSON_EQ(actual, expected)                                                                            \
    QCOMPARE(QString::fromStdString(Json(actual).dump()), QString::fromStdString(Json(expected).dump()))

namespace {

// Converts a filesystem path to a QString through its narrow string form, for the Qt calls that
// take file names.
QString qs(const fs::path& p)
{
    return QString::fromStdString(p.string());
}

Vec3 at(double yaw, double pitch)
{
    // Turns a yaw and pitch in radians into the position vector that the project file stores for a
    // hotspot, so the fixture data and the expected values go through the same conversion as the
    // editor.
    return PanoramaMath::positionForDirection(PanoramaMath::directionFromYawPitch(yaw, pitch));
}

// Two panoramas in the folder; the file also lists hotspots of a photo that is gone.
// With KIVRA_SHOTS=<folder>: a picture of `widget` as it is now, to look at.
void saveShot(QWidget* widget, const char* name)
{
    const QString folder = qEnvironmentVariable("KIVRA_SHOTS");
    // Without the variable the helper does nothing, so ordinary runs write no pictures.
    if (!folder.isEmpty())
        widget->grab().save(folder + QLatin1Char('/') + QLatin1String(name));
}

// Builds the project text written before each test: hall.png gets two hotspots, one with an empty
// action list and one that also carries a URL. lobby.png has no entry at all, so adding a hotspot
// to it must create one. The gone.jpg entry points at a file that is never written to the
// panoramas folder.
std::string projectText()
{
    Json doc = KvrService::defaultKvr();
    doc["panoramas"] = Json::array();
    doc["panoramas"].push_back(
        {{"panofile", "hall.png"},
         {"hotspots", Json::array({
                          {{"hotspotid", "aaaaa"},
                           {"title", "Front Door"},
                           {"position", PanoramaMath::positionToString(at(0.4, 0.1))},
                           {"icon", "default.png"},
                           {"actions", Json::array()}},
                          {{"hotspotid", "bbbbb"},
                           {"title", "Kitchen"},
                           {"position", PanoramaMath::positionToString(at(-0.5, -0.2))},
                           {"icon", "pin.png"},
                           {"actions", Json::array()},
                           {"url", "https://example.org"}},
                      })}});
    // The lost panorama's hotspot has only an id and a title; the tab must skip it without
    // counting it.
    doc["panoramas"].push_back(
        {{"panofile", "gone.jpg"}, {"hotspots", Json::array({{{"hotspotid", "zzzzz"}, {"title", "Lost"}}})}});
    return encodeProjectJson(doc);
}

} // namespace

// Each slot runs on a fresh temporary tour folder and a new shell built in init and torn down in
// cleanup. The helpers read the project file back from disk on every call, so checks see what was
// really written rather than what the tab holds.
class HotspotsTabTest : public QObject {
    Q_OBJECT

    std::unique_ptr<UiFixture> m_fixture;
    // Owns the temporary folder; resetting it removes the tour written in init.
    std::unique_ptr<TempDir> m_dir;
    // Owned by the test and deleted in cleanup; the editor page and placement screens are pushed
    // onto its navigator.
    AppShell* m_shell = nullptr;

    fs::path folder() const { return m_dir->path() / "Tour"; }
    fs::path kvr() const { return folder() / "KVRProject.kvr"; }
    // Decodes the file again on every call, so two calls around an action compare disk states, not
    // cached ones.
    Json stored() const { return decodeJson(readText(kvr()), "KVRProject.kvr"); }
    Json storedHotspots(const std::string& panofile) const
    {
        // Returns the hotspots of the first entry whose panofile matches, or an empty Json when
        // there is no such entry.
        const Json document = stored();
        for (const Json& p : document["panoramas"])
            if (p["panofile"] == panofile)
                return p["hotspots"];
        return Json();
    }

    HotspotsTab* openTab()
    {
        // The editor page goes on top of the shell's root, so it sits at navigator index 1 and the
        // depth becomes 2, which the tests use to tell that a placement screen has closed.
        auto* page = new TourEditorPage(QStringLiteral("Tour"), folder());
        m_shell->navigator()->push(page);
        page->selectTab(EditorTab::hotspots);
        auto* tab = qobject_cast<HotspotsTab*>(page->sectionBody());
        // The QTest check macros return from the function and so only work in void slots, which is
        // why helpers that return a pointer abort the run with qFatal instead.
        if (!tab)
            qFatal("the hotspots section is not a HotspotsTab");
        waitLoaded(tab);
        return tab;
    }
    static void waitLoaded(HotspotsTab* tab)
    {
        // Waits up to ten seconds for the background load, then handles pending events so the
        // rebuilt cards and chips are in place before the caller looks for them.
        if (!QTest::qWaitFor([tab] { return !tab->isLoading(); }, 10000))
            qFatal("the hotspots tab did not load");
        QCoreApplication::processEvents();
    }
    static QWidget* card(HotspotsTab* tab, const QString& panofile)
    {
        // Only visible cards count, so widgets left hidden from an earlier load are not picked up;
        // returns null when no card shows that file.
        for (auto* c : tab->findChildren<QWidget*>(QStringLiteral("panoramaCard")))
            if (c->property("panoramaFile").toString() == panofile && c->isVisible())
                return c;
        return nullptr;
    }
    static QWidget* chip(HotspotsTab* tab, const QString& id)
    {
        // Matches on the hotspotId property rather than the title, so renames do not lose the
        // chip.
        for (auto* c : tab->findChildren<QWidget*>(QStringLiteral("hotspotChip")))
            if (c->property("hotspotId").toString() == id && c->isVisible())
                return c;
        return nullptr;
    }
    static QPushButton* chipButton(HotspotsTab* tab, const QString& id, const char* name)
    {
        QWidget* c = chip(tab, id);
        // A missing chip aborts the run; a missing button name only returns null.
        if (!c)
            qFatal("no chip %s", qPrintable(id));
        return c->findChild<QPushButton*>(QString::fromLatin1(name));
    }
    static QString subtitleOf(QWidget* card)
    {
        return card->findChild<QLabel*>(QStringLiteral("panoramaSubtitle"))->text();
    }
    static QStringList chipTitles(QWidget* card)
    {
        QStringList titles;
        // Titles come back in child order, which the tests expect to match the order of the
        // hotspots in the file.
        for (auto* label : card->findChildren<ElidedLabel*>(QStringLiteral("hotspotTitle")))
            titles << label->text();
        return titles;
    }
    HotspotPlacementScreen* placementPage()
    {
        // Returns null when the top page is not a placement screen so the caller can fail with
        // QVERIFY. Otherwise it waits up to twenty seconds for the panorama to load, since clicks
        // and camera reads need a loaded view.
        auto* screen = qobject_cast<HotspotPlacementScreen*>(m_shell->navigator()->top());
        if (!screen)
            return nullptr;
        if (!QTest::qWaitFor([screen] { return !screen->sphereView()->isLoading(); }, 20000))
            qFatal("the panorama did not load");
        return screen;
    }
    // The notice bar keeps every notice shown; an empty history proves an action showed none.
    QStringList notices() const { return m_shell->noticeBar()->history(); }

  private slots:
    void init()
    {
        // A new fixture, folder and shell for each test keep one test's writes and dialogs from
        // reaching the next.
        m_fixture = std::make_unique<UiFixture>();
        m_dir = std::make_unique<TempDir>();
        fs::create_directories(folder() / "panoramas");
        fs::create_directories(folder() / "images");
        // hall.png and lobby.png use two different generated panoramas, both 512 wide; gone.jpg is
        // deliberately never written.
        savePicture(sectorPanorama(512), qs(folder() / "panoramas"), "hall.png");
        savePicture(roomPanorama(512), qs(folder() / "panoramas"), "lobby.png");
        // Both icons are plain 32×32 squares in distinct colours, saved into images where the
        // file's icon names are looked up.
        QImage icon(32, 32, QImage::Format_RGB32);
        icon.fill(Qt::yellow);
        savePicture(icon, qs(folder() / "images"), "default.png");
        icon.fill(Qt::magenta);
        savePicture(icon, qs(folder() / "images"), "pin.png");
        // The project is written before the shell exists, so the first load already sees it.
        writeText(kvr(), projectText());
        m_shell = makeShell();
    }
    void cleanup()
    {
        // Teardown runs in the reverse order of init: the shell and its pages go before the folder
        // they read, and the fixture goes last.
        delete m_shell;
        m_shell = nullptr;
        m_dir.reset();
        m_fixture.reset();
    }

    // A panorama goes by the title the user gave it; its file name only where it has none.
    void panoramasGoByTheTitleTheUserGave()
    {
        // Only the first entry, hall.png, gets a title; lobby.png has no entry, so its card must
        // fall back to the file name.
        Json doc = stored();
        doc["panoramas"][0]["title"] = "Great Hall";
        writeText(kvr(), encodeProjectJson(doc));
        HotspotsTab* tab = openTab();
        const auto nameOf = [&](const char* panofile) {
            return card(tab, panofile)->findChild<ElidedLabel*>(QStringLiteral("panoramaName"));
        };
        QCOMPARE(nameOf("hall.png")->text(), QString("Great Hall"));
        // With a title shown, the file name is still reachable in the tooltip.
        QCOMPARE(shownToolTip(nameOf("hall.png")), QString("hall.png"));
        QCOMPARE(nameOf("lobby.png")->text(), QString("lobby.png"));

        // The clear button exists only once a start view is set, so one is written straight to the
        // file and the tab reloaded to pick it up.
        QVERIFY(KvrService::setStartView(folder(), "hall.png", StartView{-170, 20, 90}));
        tab->loadAll();
        waitLoaded(tab);
        QTest::mouseClick(card(tab, "hall.png")->findChild<QPushButton*>("clearStartViewButton"),
                          Qt::LeftButton);
        // The notice names the panorama by its title, not by hall.png.
        QCOMPARE(currentNotice(tab), QString("\"Great Hall\" now opens facing the photo's centre."));
    }

    void listsEachPanoramaWithItsHotspots()
    {
        // The section header shows its title and a reload button whose only label is its tooltip.
        HotspotsTab* tab = openTab();
        QCOMPARE(tab->findChild<QLabel*>("sectionTitle")->text(), QString("Hotspots"));
        QCOMPARE(tab->findChild<QPushButton*>("reloadButton")->toolTip(), QString("Reload"));
        // The count leaves out the hotspots of gone.jpg, whose file is not there.
        auto* badge = tab->findChild<QLabel*>("countBadge");
        // Two, not three: the hotspot of gone.jpg is left out, and gone.jpg gets no card.
        QVERIFY(badge->isVisible());
        QCOMPARE(badge->text(), QString("2"));
        QCOMPARE(tab->totalHotspotCount(), 2);
        QVERIFY(!card(tab, "gone.jpg"));

        QWidget* hall = card(tab, "hall.png");
        QWidget* lobby = card(tab, "lobby.png");
        QVERIFY(hall && lobby);
        // Cards follow the order of the panorama files, hall.png above lobby.png.
        QVERIFY(hall->geometry().top() < lobby->geometry().top());
        // The subtitle uses the plural for two hotspots and a separate phrase for none.
        QCOMPARE(subtitleOf(hall), QString("2 hotspots"));
        QCOMPARE(subtitleOf(lobby), QString("No hotspots yet"));
        QCOMPARE(chipTitles(hall), QStringList({"Front Door", "Kitchen"}));
        QVERIFY(chipTitles(lobby).isEmpty());
        QCOMPARE(hall->findChild<QPushButton*>("addHotspotButton")->text(), QString("Add Hotspot"));

        // The chip's buttons say what they do; the actions button counts the URL.
        QStringList tips;
        for (const char* name :
             {"renameButton", "changeIconButton", "actionsButton", "repositionButton", "removeButton"})
            tips << chipButton(tab, "aaaaa", name)->toolTip();
        QCOMPARE(tips, QStringList({"Rename", "Change icon", "Add action", "Reposition", "Remove"}));
        // bbbbb has an empty actions list but a URL, and the tooltip still reads one action; the
        // accent property marks chips that have any action.
        QCOMPARE(chipButton(tab, "bbbbb", "actionsButton")->toolTip(), QString("Actions (1)"));
        QCOMPARE(chipButton(tab, "bbbbb", "actionsButton")->property("accent").toBool(), true);
        QCOMPARE(chipButton(tab, "aaaaa", "actionsButton")->property("accent").toBool(), false);

        // Thumbnails arrive from the worker: the panorama and the two icons.
        QVERIFY(QTest::qWaitFor(
            [&] {
                // The check fails until every panorama and icon thumbnail on the hall card has
                // been replaced by its picture, or ten seconds pass.
                for (auto* t : hall->findChildren<QWidget*>())
                    if ((t->objectName() == "panoramaThumb" || t->objectName() == "iconThumb") &&
                        t->property("preview").toString() != "picture")
                        return false;
                return true;
            },
            10000));
    }

    void aMissingIconShowsTheDot()
    {
        // With pin.png deleted, the Kitchen chip's icon cannot load and its preview must switch to
        // the fallback instead of staying empty.
        fs::remove(folder() / "images" / "pin.png");
        HotspotsTab* tab = openTab();
        auto* thumb = chip(tab, "bbbbb")->findChild<QWidget*>("iconThumb");
        QVERIFY(QTest::qWaitFor([&] { return thumb->property("preview").toString() == "fallback"; }, 10000));
    }

    void emptyPanoramaFolderShowsTheEmptyState()
    {
        // Removing the whole panoramas folder, not just its files, leaves the tab nothing to list.
        fs::remove_all(folder() / "panoramas");
        HotspotsTab* tab = openTab();
        auto* body = tab->findChild<QStackedWidget*>("hotspotsBody");
        QCOMPARE(body->currentWidget()->objectName(), QString("noPanoramasEmptyState"));
        QCOMPARE(tab->findChild<QLabel*>("emptyTitle")->text(), QString("No panoramas yet"));
        QCOMPARE(
            tab->findChild<QLabel*>("emptyHint")->text(),
            QString("Add panoramas first from the Panoramas tab, then come back here to place hotspots on "
                    "them."));
        // The count badge is hidden rather than showing zero when there is nothing to count.
        QVERIFY(!tab->findChild<QLabel*>("countBadge")->isVisible());
    }

    void aBrokenFileShowsTheLoadErrorAndReloadRecovers()
    {
        // Text that cannot be parsed as JSON makes the whole load fail, unlike the per-card damage
        // below.
        writeText(kvr(), "{ not json");
        HotspotsTab* tab = openTab();
        auto* body = tab->findChild<QStackedWidget*>("hotspotsBody");
        auto* error = tab->findChild<QLabel*>("loadError");
        QCOMPARE(body->currentWidget(), error);
        // The error text starts with a fixed line, then the project file's name.
        QVERIFY(error->text().startsWith("Failed to load hotspots:\nKVRProject.kvr"));

        // Restoring the file and pressing reload must bring back the card list from the error
        // page.
        writeText(kvr(), projectText());
        QTest::mouseClick(tab->findChild<QPushButton*>("reloadButton"), Qt::LeftButton);
        waitLoaded(tab);
        QCOMPARE(body->currentWidget()->objectName(), QString("cardsScroll"));
        QCOMPARE(chipTitles(card(tab, "hall.png")), QStringList({"Front Door", "Kitchen"}));
    }

    void aHotspotOfTheWrongShapeSpoilsOnlyItsCard()
    {
        Json doc = stored();
        // A number where a title string belongs makes hall.png's hotspot list unreadable.
        doc["panoramas"][0]["hotspots"][0]["title"] = 5;
        writeText(kvr(), encodeProjectJson(doc));
        HotspotsTab* tab = openTab();
        // Only that card shows the error; lobby.png still shows its normal empty subtitle.
        QVERIFY(subtitleOf(card(tab, "hall.png")).startsWith("Its hotspots cannot be read:\n"));
        QCOMPARE(subtitleOf(card(tab, "lobby.png")), QString("No hotspots yet"));
        // The badge falls to 0 because none of hall.png's hotspots can be counted.
        QCOMPARE(tab->findChild<QLabel*>("countBadge")->text(), QString("0"));
    }

    // A damaged part of the file other than a panorama's hotspots spoils nothing on the cards.
    void damageOutsideTheHotspotsLeavesTheCardsReadable_data()
    {
        // Each row names a JSON pointer into the project and the JSON text to put there.
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("value");
        QTest::newRow("start view of the wrong kind") << "/panoramas/0/startview" << R"("north")";
        QTest::newRow("panorama title of the wrong kind") << "/panoramas/0/title" << "7";
        QTest::newRow("tour title of the wrong kind") << "/title" << "5";
        QTest::newRow("3D scene of the wrong shape") << "/threedeescenes" << R"([{"id": "s1", "name": 5}])";
        QTest::newRow("tour map of the wrong shape") << "/tourmap" << R"({"hotspots": "pins"})";
    }
    void damageOutsideTheHotspotsLeavesTheCardsReadable()
    {
        QFETCH(QString, where);
        QFETCH(QString, value);
        Json doc = stored();
        // Assigning through the pointer replaces that part of the stored document, so each row
        // damages exactly one place.
        doc[Json::json_pointer(where.toStdString())] = Json::parse(value.toStdString());
        writeText(kvr(), encodeProjectJson(doc));
        HotspotsTab* tab = openTab();
        QVERIFY(!tab->loadError());
        QWidget* hall = card(tab, "hall.png");
        QVERIFY(hall);
        // With the title damaged, the name falls back to the file name instead of failing the
        // card.
        QCOMPARE(hall->findChild<ElidedLabel*>(QStringLiteral("panoramaName"))->text(), QString("hall.png"));
        QCOMPARE(subtitleOf(hall), QString("2 hotspots"));
        QCOMPARE(chipTitles(hall), QStringList({"Front Door", "Kitchen"}));
        // A start view of the wrong kind reads as no start view.
        QCOMPARE(hall->findChild<QLabel*>("startViewText")->text(), QString("Opens facing the photo's centre"));
        QCOMPARE(tab->findChild<QLabel*>("countBadge")->text(), QString("2"));
    }

    void addPlacesANewHotspot_data()
    {
        // The typed text has spaces on both sides; the stored title is expected trimmed, and an
        // empty name becomes Untitled.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("title");
        QTest::newRow("named") << "  Front Desk "
                               << "Front Desk";
        QTest::newRow("unnamed") << ""
                                 << "Untitled";
    }
    void addPlacesANewHotspot()
    {
        QFETCH(QString, typed);
        QFETCH(QString, title);
        HotspotsTab* tab = openTab();
        // lobby.png has no hotspots, so the placement screen opens in add mode with no other
        // markers to show.
        QTest::mouseClick(card(tab, "lobby.png")->findChild<QPushButton*>("addHotspotButton"),
                          Qt::LeftButton);
        HotspotPlacementScreen* screen = placementPage();
        QVERIFY(screen);
        QVERIFY(!screen->isRepositioning());
        QVERIFY(screen->contextHotspots().empty());
        QCOMPARE(screen->sphereView()->panoramaFile(), qs(folder() / "panoramas" / "lobby.png"));

        // A third of the way across and 40 pixels above the middle, so the spot is off the view's
        // centre.
        const QPoint spot(screen->sphereView()->width() / 3, screen->sphereView()->height() / 2 - 40);
        // The direction is read from the view before the click, so the expected position comes
        // from the same screen-to-sphere mapping the screen uses.
        const Vec3 direction = screen->sphereView()->directionForScreenPoint(QPointF(spot));
        QTest::mouseClick(screen->sphereView(), Qt::LeftButton, {}, spot);
        QTest::keyClicks(screen->findChild<QLineEdit*>("nameField"), typed);
        QTest::mouseClick(screen->findChild<QPushButton*>("addHotspotButton"), Qt::LeftButton);
        // After adding, the navigator pops back to the editor page at index 1.
        QTRY_COMPARE(m_shell->navigator()->top(), m_shell->navigator()->widget(1));

        // The new entry: a panorama entry for lobby.png is created for it.
        const Json list = storedHotspots("lobby.png");
        // storedHotspots finds the new entry, so adding to lobby.png created its panorama entry.
        QCOMPARE(list.size(), std::size_t(1));
        const Json& entry = list[0];
        QCOMPARE(QString::fromStdString(entry["title"].get<std::string>()), title);
        QCOMPARE(entry["position"].get<std::string>(),
                 PanoramaMath::positionToString(PanoramaMath::positionForDirection(direction)));
        QCOMPARE(entry["icon"].get<std::string>(), std::string("default.png"));
        JSON_EQ(entry["actions"], Json::array());
        // Only the id's length of five is checked, not its characters.
        QCOMPARE(entry["hotspotid"].get<std::string>().size(), std::size_t(5));

        QCOMPARE(currentNotice(tab), QString("Hotspot \"%1\" added.").arg(title));
        QCOMPARE(currentNoticeKind(tab), QString("success"));
        QCOMPARE(chipTitles(card(tab, "lobby.png")), QStringList({title}));
        QCOMPARE(subtitleOf(card(tab, "lobby.png")), QString("1 hotspot"));
        // The badge goes from 2 to 3 and the lobby subtitle uses the singular.
        QCOMPARE(tab->findChild<QLabel*>("countBadge")->text(), QString("3"));
    }

    void cancellingThePlacementWritesNothing()
    {
        HotspotsTab* tab = openTab();
        const std::string before = readText(kvr());
        QTest::mouseClick(card(tab, "hall.png")->findChild<QPushButton*>("addHotspotButton"), Qt::LeftButton);
        HotspotPlacementScreen* screen = placementPage();
        QVERIFY(screen);
        // The hall screen shows both of its existing hotspots as context markers.
        QCOMPARE(screen->contextHotspots().size(), std::size_t(2));
        // The tap gives a pending spot, but closing must drop it.
        QTest::mouseClick(screen->sphereView(), Qt::LeftButton, {}, QPoint(300, 300));
        QTest::mouseClick(screen->findChild<QPushButton*>("closeButton"), Qt::LeftButton);
        QTRY_COMPARE(m_shell->navigator()->depth(), 2);
        // The file is compared byte for byte, and no notice may appear.
        QCOMPARE(readText(kvr()), before);
        QVERIFY(notices().isEmpty());
    }

    void repositionMovesTheHotspot()
    {
        HotspotsTab* tab = openTab();
        // Kitchen, bbbbb, is the hotspot being moved.
        QTest::mouseClick(chipButton(tab, "bbbbb", "repositionButton"), Qt::LeftButton);
        HotspotPlacementScreen* screen = placementPage();
        QVERIFY(screen);
        QVERIFY(screen->isRepositioning());
        // Its old marker is gone, the other hotspot is there, and the view faces it.
        QCOMPARE(screen->contextHotspots().size(), std::size_t(1));
        QCOMPARE(screen->contextHotspots()[0].hotspotId, std::string("aaaaa"));
        QCOMPARE(screen->sphereView()->markers().size(), std::size_t(1));
        // Kitchen was stored at yaw -0.5, pitch -0.2; the tolerance allows for its position having
        // passed through its text form.
        QVERIFY(std::abs(screen->sphereView()->yaw() - -0.5) < 1e-3);
        QVERIFY(std::abs(screen->sphereView()->pitch() - -0.2) < 1e-3);
        QCOMPARE(screen->findChild<QLabel*>("instructionLabel")->text(),
                 QString("Drag to look around, then tap the new spot for \"Kitchen\"."));

        // 120 pixels right and 60 below the centre, so the new spot clearly differs from the old
        // one.
        const QPoint spot(screen->sphereView()->width() / 2 + 120, screen->sphereView()->height() / 2 + 60);
        const Vec3 direction = screen->sphereView()->directionForScreenPoint(QPointF(spot));
        QTest::mouseClick(screen->sphereView(), Qt::LeftButton, {}, spot);
        QTest::mouseClick(screen->findChild<QPushButton*>("savePositionButton"), Qt::LeftButton);
        QTRY_COMPARE(m_shell->navigator()->depth(), 2);

        const Json list = storedHotspots("hall.png");
        // The moved hotspot keeps its index, id and title, and only its position changes; Front
        // Door's position stays as written.
        QCOMPARE(list[1]["hotspotid"].get<std::string>(), std::string("bbbbb"));
        QCOMPARE(list[1]["position"].get<std::string>(),
                 PanoramaMath::positionToString(PanoramaMath::positionForDirection(direction)));
        QCOMPARE(list[1]["title"].get<std::string>(), std::string("Kitchen"));
        QCOMPARE(list[0]["position"].get<std::string>(), PanoramaMath::positionToString(at(0.4, 0.1)));
        QCOMPARE(currentNotice(tab), QString("\"Kitchen\" repositioned."));
        QCOMPARE(currentNoticeKind(tab), QString("success"));
    }

    void repositionFacesAHotspotStraightAbove()
    {
        Json doc = stored();
        // A position with only a vertical component puts the hotspot straight above the viewer.
        doc["panoramas"][0]["hotspots"][0]["position"] = "0.0000,400.0000,0.0000";
        writeText(kvr(), encodeProjectJson(doc));
        HotspotsTab* tab = openTab();
        QTest::mouseClick(chipButton(tab, "aaaaa", "repositionButton"), Qt::LeftButton);
        HotspotPlacementScreen* screen = placementPage();
        QVERIFY(screen);
        // A pitch above 1.4 radians, about 80°, shows the view tilted up to face it rather than
        // staying level.
        QVERIFY(screen->sphereView()->pitch() > 1.4);
        QTest::mouseClick(screen->findChild<QPushButton*>("closeButton"), Qt::LeftButton);
        QTRY_COMPARE(m_shell->navigator()->depth(), 2);
    }

    void renameStoresTheTrimmedTitle_data()
    {
        // A blank name made only of spaces trims to empty and is stored as Untitled, the same as
        // an empty one.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::newRow("spaces around") << "  Back Door  "
                                       << "Back Door";
        QTest::newRow("empty") << ""
                               << "Untitled";
        QTest::newRow("blank") << "   "
                               << "Untitled";
    }
    void renameStoresTheTrimmedTitle()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        HotspotsTab* tab = openTab();
        QString prefilled;
        bool focused = false;
        // The dialog is modal and the click below blocks until it closes, so its handling is set
        // up first and runs once the dialog shows.
        whenShown<QDialog>([&](QDialog* dialog) {
            auto* field = dialog->findChild<QLineEdit*>("titleField");
            prefilled = field->text();
            // The field takes the keyboard whenever the dialog window is active.
            focused = dialog->focusWidget() == field;
            QCOMPARE(dialog->windowTitle(), QString("Rename hotspot"));
            // setText replaces the pre-filled title instead of appending to it.
            field->setText(typed);
            findButton(dialog, "Save")->click();
        });
        QTest::mouseClick(chipButton(tab, "aaaaa", "renameButton"), Qt::LeftButton);
        QCOMPARE(prefilled, QString("Front Door"));
        // The title is pre-filled and has focus, so typing replaces it right away.
        QVERIFY(focused);
        QCOMPARE(QString::fromStdString(storedHotspots("hall.png")[0]["title"].get<std::string>()), stored);
        QCOMPARE(chipTitles(card(tab, "hall.png")), QStringList({stored, "Kitchen"}));
        // A rename updates the chip and the file but shows no notice.
        QVERIFY(notices().isEmpty());
    }

    void renameWithEnterAndCancel()
    {
        HotspotsTab* tab = openTab();
        const std::string before = readText(kvr());
        // Cancel must discard text already typed into the field.
        whenShown<QDialog>([](QDialog* dialog) {
            dialog->findChild<QLineEdit*>("titleField")->setText("Ignored");
            findButton(dialog, "Cancel")->click();
        });
        QTest::mouseClick(chipButton(tab, "aaaaa", "renameButton"), Qt::LeftButton);
        QCOMPARE(readText(kvr()), before);

        whenShown<QDialog>([](QDialog* dialog) {
            auto* field = dialog->findChild<QLineEdit*>("titleField");
            field->setText("Porch");
            // Return in the field accepts the dialog like Save.
            QTest::keyClick(field, Qt::Key_Return);
        });
        QTest::mouseClick(chipButton(tab, "aaaaa", "renameButton"), Qt::LeftButton);
        QCOMPARE(storedHotspots("hall.png")[0]["title"].get<std::string>(), std::string("Porch"));
    }

    void changeIconStoresTheChosenPicture()
    {
        HotspotsTab* tab = openTab();
        QStringList current;
        // The second callback holds the handler back until the picker has finished loading, so the
        // tiles exist when it looks at them.
        whenShown<HotspotIconPickerDialog>(
            [&](HotspotIconPickerDialog* dialog) {
                // Collects each tile marked as the current icon; only default.png may be marked.
                for (auto* tile : dialog->findChildren<QWidget*>("iconTile"))
                    if (tile->property("current").toBool())
                        current << tile->property("fileName").toString();
                dialog->choose("pin.png");
            },
            [](HotspotIconPickerDialog* d) { return !d->isLoading(); });
        QTest::mouseClick(chipButton(tab, "aaaaa", "changeIconButton"), Qt::LeftButton);
        QCOMPARE(current, QStringList({"default.png"}));
        QCOMPARE(storedHotspots("hall.png")[0]["icon"].get<std::string>(), std::string("pin.png"));
        // The notice names the hotspot and the chosen file.
        QCOMPARE(currentNotice(tab), QString("\"Front Door\" icon updated to \"pin.png\"."));
        QCOMPARE(currentNoticeKind(tab), QString("success"));
    }

    void choosingTheSameIconOrClosingWritesNothing()
    {
        HotspotsTab* tab = openTab();
        const std::string before = readText(kvr());
        // The file's write time is kept as well, to prove the file was not rewritten with the same
        // bytes.
        const auto modified = fs::last_write_time(kvr());
        // bbbbb already uses pin.png, so choosing it again is no change.
        whenShown<HotspotIconPickerDialog>([](HotspotIconPickerDialog* d) { d->choose("pin.png"); },
                                           [](HotspotIconPickerDialog* d) { return !d->isLoading(); });
        QTest::mouseClick(chipButton(tab, "bbbbb", "changeIconButton"), Qt::LeftButton);
        whenShown<HotspotIconPickerDialog>(
            [](HotspotIconPickerDialog* d) { QTest::mouseClick(d->closeButton(), Qt::LeftButton); });
        QTest::mouseClick(chipButton(tab, "bbbbb", "changeIconButton"), Qt::LeftButton);
        QCOMPARE(readText(kvr()), before);
        QCOMPARE(fs::last_write_time(kvr()), modified);
        QVERIFY(notices().isEmpty());
    }

    void removeAsksFirst()
    {
        HotspotsTab* tab = openTab();
        const std::string before = readText(kvr());
        // Each answer object records whether a dialog was seen and what it said, so the test can
        // check the question even when the removal is refused.
        auto answer = answerNextDialog("Cancel");
        QTest::mouseClick(chipButton(tab, "aaaaa", "removeButton"), Qt::LeftButton);
        QVERIFY(answer->seen);
        QCOMPARE(answer->title, QString("Remove hotspot?"));
        QCOMPARE(answer->message,
                 QString("\"Front Door\" will be removed from this panorama. Undo brings it back."));
        QCOMPARE(readText(kvr()), before);

        // An empty answer picks no button, and it must remove nothing either.
        answer = answerNextDialog("");
        QTest::mouseClick(chipButton(tab, "aaaaa", "removeButton"), Qt::LeftButton);
        QVERIFY(answer->seen);
        QCOMPARE(readText(kvr()), before);

        // Only the Remove answer deletes, leaving bbbbb as the only entry.
        answer = answerNextDialog("Remove");
        QTest::mouseClick(chipButton(tab, "aaaaa", "removeButton"), Qt::LeftButton);
        const Json list = storedHotspots("hall.png");
        QCOMPARE(list.size(), std::size_t(1));
        QCOMPARE(list[0]["hotspotid"].get<std::string>(), std::string("bbbbb"));
        QCOMPARE(currentNotice(tab), QString("\"Front Door\" removed."));
        // Removal is reported as an info notice, not a success.
        QCOMPARE(currentNoticeKind(tab), QString("info"));
        QCOMPARE(chipTitles(card(tab, "hall.png")), QStringList({"Kitchen"}));
        QCOMPARE(subtitleOf(card(tab, "hall.png")), QString("1 hotspot"));
    }

    void titlesAreShownAsTyped()
    {
        Json doc = stored();
        // A title made of markup must be shown as these characters, never rendered as formatting.
        doc["panoramas"][0]["hotspots"][0]["title"] = "<b>Hall</b> & <i>co</i>";
        writeText(kvr(), encodeProjectJson(doc));
        HotspotsTab* tab = openTab();
        QCOMPARE(chipTitles(card(tab, "hall.png")).first(), QString("<b>Hall</b> & <i>co</i>"));
        QCOMPARE(shownToolTip(chip(tab, "aaaaa")->findChild<QWidget*>("hotspotTitle")),
                 QString("<b>Hall</b> & <i>co</i>"));
        // Starts as rich text, so the check fails if the dialog handler never runs.
        Qt::TextFormat confirmFormat = Qt::RichText;
        whenShown<QDialog>([&](QDialog* dialog) {
            confirmFormat = dialog->findChild<QLabel*>("confirmMessage")->textFormat();
            findButton(dialog, "Remove")->click();
        });
        QTest::mouseClick(chipButton(tab, "aaaaa", "removeButton"), Qt::LeftButton);
        // The confirm message and the notice bar both use plain text, so the markup stays literal
        // there too.
        QCOMPARE(confirmFormat, Qt::PlainText);
        QCOMPARE(currentNotice(tab), QString("\"<b>Hall</b> & <i>co</i>\" removed."));
        QCOMPARE(m_shell->noticeBar()->findChild<QLabel*>("noticeText")->textFormat(), Qt::PlainText);
    }

    void startViewIsSetOnThePageClearedAndOpenedAt()
    {
        HotspotsTab* tab = openTab();
        // Kept to prove later that clearing the start view puts the document back exactly as it
        // was.
        const Json before = stored();
        auto startText = [&] {
            return card(tab, "hall.png")->findChild<QLabel*>("startViewText")->text();
        };
        QCOMPARE(startText(), QString("Opens facing the photo's centre"));
        // Before a start view exists, the card offers no clear button.
        QVERIFY(!card(tab, "hall.png")->findChild<QPushButton*>("clearStartViewButton"));

        // From the card: a page to look around on, where a tap places nothing.
        QTest::mouseClick(card(tab, "hall.png")->findChild<QPushButton*>("startViewButton"), Qt::LeftButton);
        HotspotPlacementScreen* screen = placementPage();
        QVERIFY(screen);
        QTest::mouseClick(screen->sphereView(), Qt::LeftButton, {}, QPoint(300, 300));
        // On this page a tap sets no pending direction, so nothing can be placed.
        QVERIFY(!screen->pendingDirection());
        QVERIFY(!screen->findChild<QPushButton*>("clearStartViewButton")->isVisible());
        PanoramaCamera camera = screen->sphereView()->camera();
        // 0.7 rad is 40.107° and -0.2 rad is -11.459°, which the file stores as 40.1 and -11.5.
        camera.yaw = 0.7;
        camera.pitch = -0.2;
        camera.fieldOfView = 60;
        screen->sphereView()->setCamera(camera);
        QTest::mouseClick(screen->findChild<QPushButton*>("setStartViewButton"), Qt::LeftButton);

        // Stored in degrees, one decimal, in the frame of hotspot positions.
        const Json expected = {{"yaw", 40.1}, {"pitch", -11.5}, {"fov", 60.0}};
        JSON_EQ(stored()["panoramas"][0]["startview"], expected);
        QCOMPARE(currentNotice(tab), QString("\"hall.png\" now opens facing this view."));
        QCOMPARE(currentNoticeKind(tab), QString("success"));
        QVERIFY(screen->findChild<QPushButton*>("clearStartViewButton")->isVisible());
        QTest::mouseClick(screen->findChild<QPushButton*>("closeButton"), Qt::LeftButton);
        QTRY_COMPARE(m_shell->navigator()->depth(), 2);
        QCOMPARE(startText(), QString("Opens facing yaw 40.1°, pitch -11.5°, zoom 60°"));

        // Adding a hotspot opens the panorama at its start view; moving one still faces that hotspot.
        QTest::mouseClick(card(tab, "hall.png")->findChild<QPushButton*>("addHotspotButton"), Qt::LeftButton);
        screen = placementPage();
        QVERIFY(screen);
        // The view opens at the stored, rounded degrees converted back to radians (40.1°, not 0.7
        // rad), hence the tight 1e-9 tolerance.
        QVERIFY(std::abs(screen->sphereView()->yaw() - 40.1 * M_PI / 180) < 1e-9);
        QVERIFY(std::abs(screen->sphereView()->pitch() - -11.5 * M_PI / 180) < 1e-9);
        QCOMPARE(screen->sphereView()->fieldOfView(), 60.0);
        // Cleared from the placement page: the entry is as it was before.
        QTest::mouseClick(screen->findChild<QPushButton*>("clearStartViewButton"), Qt::LeftButton);
        // Clearing takes the start view out of the entry again, so the whole document equals the
        // copy taken at the start.
        JSON_EQ(stored(), before);
        QCOMPARE(currentNotice(tab), QString("\"hall.png\" now opens facing the photo's centre."));
        QVERIFY(!screen->findChild<QPushButton*>("clearStartViewButton")->isVisible());
        QTest::mouseClick(screen->findChild<QPushButton*>("closeButton"), Qt::LeftButton);
        QTRY_COMPARE(m_shell->navigator()->depth(), 2);
        QCOMPARE(startText(), QString("Opens facing the photo's centre"));

        // A start view far from Kitchen's direction, so facing the hotspot can be told apart from
        // opening at the start view.
        QVERIFY(KvrService::setStartView(folder(), "hall.png", StartView{-170, 20, 90}));
        tab->loadAll();
        waitLoaded(tab);
        QTest::mouseClick(chipButton(tab, "bbbbb", "repositionButton"), Qt::LeftButton);
        screen = placementPage();
        QVERIFY(screen);
        // Repositioning still faces Kitchen at yaw -0.5, not the stored -170°.
        QVERIFY(std::abs(screen->sphereView()->yaw() - -0.5) < 1e-3);
        // Set while moving a hotspot: the view shown then; the card's own clear button clears it.
        QTest::mouseClick(screen->findChild<QPushButton*>("setStartViewButton"), Qt::LeftButton);
        // Setting the start view here stores the current view: -0.5 rad is -28.65°, kept as -28.6.
        QCOMPARE(stored()["panoramas"][0]["startview"]["yaw"].get<double>(), -28.6);
        QTest::mouseClick(screen->findChild<QPushButton*>("closeButton"), Qt::LeftButton);
        QTRY_COMPARE(m_shell->navigator()->depth(), 2);
        // The card's clear button, reached without the placement page, removes it too.
        QTest::mouseClick(card(tab, "hall.png")->findChild<QPushButton*>("clearStartViewButton"),
                          Qt::LeftButton);
        JSON_EQ(stored(), before);
    }

    void northIsSetOnTheStartViewPageAndItsMapTurnsTheConeWithTheView()
    {
        Json doc = stored();
        // A tour map with one pin whose destination is hall.png; lobby.png gets no pin.
        doc["tourmap"] = Json::parse(R"({"image": "images/default.png", "hotspots": [
            {"image": "images/pin.png", "posX": 25, "posY": 75, "destpano": "hall.png", "name": "Entrance"}]})");
        writeText(kvr(), encodeProjectJson(doc));
        const Json before = stored();
        HotspotsTab* tab = openTab();
        QTest::mouseClick(card(tab, "hall.png")->findChild<QPushButton*>("startViewButton"), Qt::LeftButton);
        HotspotPlacementScreen* screen = placementPage();
        QVERIFY(screen);
        QCOMPARE(screen->findChild<QLabel*>("northHint")->text(),
                 QString("Turn until you face the top of the tour map, then choose Set north here."));
        QVERIFY(screen->findChild<QWidget*>("northPanel")->isVisible());
        QVERIFY(screen->findChild<QPushButton*>("setNorthButton")->isVisible());
        QVERIFY(!screen->findChild<QPushButton*>("clearNorthButton")->isVisible());
        NorthMapView* map = screen->northMap();
        QVERIFY(map && map->isVisible());
        QCOMPARE(map->toolTip(), QString("Entrance"));
        // Until north is set, the map shows the pin with no cone direction.
        QVERIFY(!map->coneDirection()); // no north yet: the pin without a cone
        saveShot(screen->window(), "editor-north-unset.png");

        PanoramaCamera camera = screen->sphereView()->camera();
        camera.yaw = 0.7;
        camera.fieldOfView = 60;
        screen->sphereView()->setCamera(camera);
        // North is taken from the camera yaw: 0.7 rad is 40.107°, stored as 40.1.
        QTest::mouseClick(screen->findChild<QPushButton*>("setNorthButton"), Qt::LeftButton);
        // Stored in degrees, one decimal, in the frame of start views.
        QCOMPARE(stored()["panoramas"][0]["north"].get<double>(), 40.1);
        QCOMPARE(currentNotice(tab), QString("North of \"hall.png\" set."));
        QVERIFY(screen->findChild<QPushButton*>("clearNorthButton")->isVisible());
        QCOMPARE(screen->findChild<QLabel*>("northState")->text(), QString("North: 40.1°"));
        // Facing north: the cone points to the top of the map, as wide as the view.
        QCOMPARE(map->coneDirection().value_or(-1), 0.0);
        // The cone's width follows the view's horizontal field of view rounded to one decimal,
        // which here is wider than the 60° set on the camera.
        QCOMPARE(map->coneWidth(), std::round(screen->horizontalFieldOfView() * 10) / 10);
        QVERIFY(map->coneWidth() > 60);

        // Turning right a quarter and zooming in turns and narrows the cone.
        camera = screen->sphereView()->camera();
        camera.yaw = 0.7 + M_PI / 2;
        camera.fieldOfView = 40;
        screen->sphereView()->setCamera(camera);
        // A quarter turn to the right adds π/2, so the cone points 90° from the top of the map.
        QCOMPARE(map->coneDirection().value_or(-1), 90.0);
        saveShot(screen->window(), "editor-north-turned.png");
        QCOMPARE(map->coneWidth(), std::round(screen->horizontalFieldOfView() * 10) / 10);
        // Half a turn the other way is -180° from north, which the cone reports as 180.
        camera.yaw = 0.7 - M_PI;
        screen->sphereView()->setCamera(camera);
        QCOMPARE(map->coneDirection().value_or(-1), 180.0);

        // Clearing north restores the document, hides the cone and hides the clear button.
        QTest::mouseClick(screen->findChild<QPushButton*>("clearNorthButton"), Qt::LeftButton);
        JSON_EQ(stored(), before);
        QVERIFY(!map->coneDirection());
        QVERIFY(!screen->findChild<QPushButton*>("clearNorthButton")->isVisible());
        QTest::mouseClick(screen->findChild<QPushButton*>("closeButton"), Qt::LeftButton);
        QTRY_COMPARE(m_shell->navigator()->depth(), 2);

        // No pin leads to the lobby: north is offered without a map.
        QTest::mouseClick(card(tab, "lobby.png")->findChild<QPushButton*>("startViewButton"), Qt::LeftButton);
        screen = placementPage();
        QVERIFY(screen);
        // With no pin for lobby.png there is no map, yet setting north is still offered.
        QVERIFY(!screen->northMap());
        QVERIFY(screen->findChild<QPushButton*>("setNorthButton")->isVisible());
        QTest::mouseClick(screen->findChild<QPushButton*>("closeButton"), Qt::LeftButton);
        QTRY_COMPARE(m_shell->navigator()->depth(), 2);

        // Placing a hotspot is not about north.
        QTest::mouseClick(card(tab, "hall.png")->findChild<QPushButton*>("addHotspotButton"), Qt::LeftButton);
        screen = placementPage();
        QVERIFY(screen);
        // In add mode both the north button and its panel are hidden.
        QVERIFY(!screen->findChild<QPushButton*>("setNorthButton")->isVisible());
        QVERIFY(!screen->findChild<QWidget*>("northPanel")->isVisible());
    }

    void aFailedWriteShowsTheErrorNotice()
    {
        HotspotsTab* tab = openTab();
        // The project file turned into something that cannot be read.
        writeText(kvr(), "[1, 2");
        auto answer = answerNextDialog("Remove");
        QTest::mouseClick(chipButton(tab, "aaaaa", "removeButton"), Qt::LeftButton);
        // The error notice starts with the failed action, then the file name.
        QVERIFY(currentNotice(tab).startsWith("Failed to remove hotspot:\nKVRProject.kvr"));
        QCOMPARE(currentNoticeKind(tab), QString("error"));
        // What the tab shows stays as it was.
        QCOMPARE(chipTitles(card(tab, "hall.png")), QStringList({"Front Door", "Kitchen"}));
    }

    void closingTheActionDialogAfterAChangeRereadsTheFile()
    {
        HotspotsTab* tab = openTab();
        // Dismissed with Escape after a change: the chip still follows.
        whenShown<HotspotActionDialog>([](HotspotActionDialog* d) {
            d->startAdding(HotspotActionType::openUrl);
            d->findChild<QLineEdit*>("urlField")->setText("https://a.example");
            d->saveUrl();
            QTest::keyClick(d, Qt::Key_Escape);
        });
        QTest::mouseClick(chipButton(tab, "aaaaa", "actionsButton"), Qt::LeftButton);
        QCOMPARE(storedHotspots("hall.png")[0]["url"].get<std::string>(), std::string("https://a.example"));
        QCOMPARE(chipButton(tab, "aaaaa", "actionsButton")->toolTip(), QString("Actions (1)"));
        QCOMPARE(chipButton(tab, "aaaaa", "actionsButton")->property("accent").toBool(), true);

        // Dismissed without a change: nothing to show, the chip stays.
        whenShown<HotspotActionDialog>([](HotspotActionDialog* d) { QTest::keyClick(d, Qt::Key_Escape); });
        QTest::mouseClick(chipButton(tab, "aaaaa", "actionsButton"), Qt::LeftButton);
        QCOMPARE(chipButton(tab, "aaaaa", "actionsButton")->toolTip(), QString("Actions (1)"));

        // Dismissed by a click outside it after removing the URL.
        whenShown<HotspotActionDialog>([](HotspotActionDialog* d) {
            d->removeUrl();
            // (-20, -20) lies above and left of the dialog, so the click lands outside it.
            QTest::mouseClick(d, Qt::LeftButton, {}, QPoint(-20, -20));
        });
        QTest::mouseClick(chipButton(tab, "aaaaa", "actionsButton"), Qt::LeftButton);
        // Removing the URL deletes the url key instead of leaving it empty, and the tooltip goes
        // back to Add action.
        QVERIFY(!storedHotspots("hall.png")[0].contains("url"));
        QCOMPARE(chipButton(tab, "aaaaa", "actionsButton")->toolTip(), QString("Add action"));

        // Closed with its close button after a change: the count follows.
        QString subtitle;
        whenShown<HotspotActionDialog>([&](HotspotActionDialog* d) {
            // The dialog's subtitle names the hotspot it edits.
            subtitle = d->subtitleLabel()->text();
            d->startAdding(HotspotActionType::executeJs);
            d->findChild<QPlainTextEdit*>("jsField")->setPlainText("alert(1)");
            d->saveJs();
            QTest::mouseClick(d->closeButton(), Qt::LeftButton);
        });
        QTest::mouseClick(chipButton(tab, "aaaaa", "actionsButton"), Qt::LeftButton);
        QCOMPARE(subtitle, QString("Front Door"));
        // The URL was removed earlier, so the script is the only action and the count reads one
        // again.
        QCOMPARE(chipButton(tab, "aaaaa", "actionsButton")->toolTip(), QString("Actions (1)"));
        QCOMPARE(chipButton(tab, "aaaaa", "actionsButton")->property("accent").toBool(), true);
    }
    // With KIVRA_SHOTS=<dir>: pictures of the section and its dialogs, to look at.
    void screenshots()
    {
        // Without the folder variable the slot is skipped, so normal runs take no pictures.
        const QString shots = qEnvironmentVariable("KIVRA_SHOTS");
        if (shots.isEmpty())
            QSKIP("set KIVRA_SHOTS to a folder to take screenshots");
        QDir().mkpath(shots);
        theme::apply(*qApp);
        // A larger hall panorama and a drawn pin icon make the pictures closer to real use.
        savePicture(roomPanorama(2048), qs(folder() / "panoramas"), "hall.png");
        QImage pin(64, 64, QImage::Format_ARGB32);
        pin.fill(Qt::transparent);
        {
            QPainter p(&pin);
            p.setRenderHint(QPainter::Antialiasing);
            p.setBrush(QColor(255, 140, 0));
            p.setPen(Qt::NoPen);
            p.drawEllipse(QRectF(4, 4, 56, 56));
            p.setBrush(Qt::white);
            p.drawEllipse(QRectF(22, 22, 20, 20));
        }
        pin.save(qs(folder() / "images" / "pin.png"));
        savePicture(sectorPanorama(256), qs(folder() / "images"), "menu.png");
        savePicture(roomPanorama(256), qs(folder() / "panoramas"), "kitchen.jpg");
        Json doc = stored();
        Json& hall = doc["panoramas"][0]["hotspots"];
        // Front Door gets three actions plus a script and a URL, so the action dialog has content
        // on every page.
        hall[0]["actions"] = Json::array({{{"type", 0}, {"target", "kitchen.jpg"}},
                                          {{"type", 1}, {"target", "images/menu.png"}},
                                          {{"type", 5}, {"target", "3dscene:garden"}}});
        hall[0]["js"] = "console.log('door');\nswitchPanorama('kitchen.jpg');";
        hall[0]["url"] = "https://example.org/front-door";
        // A third hall hotspot has a long title to show truncation and an icon file that does not
        // exist to show the fallback.
        hall.push_back({{"hotspotid", "ccccc"},
                        {"title", "A window with a very long name that is cut short"},
                        {"position", PanoramaMath::positionToString(at(1.2, 0.3))},
                        {"icon", "missing.png"},
                        {"actions", Json::array()}});
        // A third panorama entry, for lobby.png, with one hotspot, so the lobby card is not empty.
        doc["panoramas"][2]["hotspots"] =
            Json::array({{{"hotspotid", "ddddd"},
                          {"title", "Reception"},
                          {"position", PanoramaMath::positionToString(at(0, 0))},
                          {"icon", "pin.png"},
                          {"actions", Json::array()}}});
        doc["panoramas"][2]["panofile"] = "lobby.png";
        writeText(kvr(), encodeProjectJson(doc));

        HotspotsTab* tab = openTab();
        // Fixed waits give the thumbnails and dialogs time to paint before each grab.
        QTest::qWait(1500);
        m_shell->grab().save(shots + "/hotspots-tab.png");

        auto grabDialog = [&](const char* name) {
            // Saves every visible dialog window, since the dialogs are separate top-level windows.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (qobject_cast<QDialog*>(w) && w->isVisible())
                    w->grab().save(shots + "/" + name);
        };
        // One open of the action dialog steps through its home page, the picture picker, the
        // script editor and the scene picker, waiting for each picker to load before the grab.
        whenShown<HotspotActionDialog>([&](HotspotActionDialog* d) {
            QTest::qWait(200);
            grabDialog("action-dialog-home.png");
            d->startAdding(HotspotActionType::showImage);
            QVERIFY(QTest::qWaitFor([d] { return !d->isPickerLoading(); }, 5000));
            QTest::qWait(600);
            grabDialog("action-dialog-files.png");
            d->startAdding(HotspotActionType::executeJs);
            QTest::qWait(200);
            grabDialog("action-dialog-js.png");
            d->cancelAdding();
            d->startAdding(HotspotActionType::open3DScene);
            QVERIFY(QTest::qWaitFor([d] { return !d->isPickerLoading(); }, 5000));
            QTest::qWait(100);
            grabDialog("action-dialog-scenes.png");
            d->reject();
        });
        QTest::mouseClick(chipButton(tab, "aaaaa", "actionsButton"), Qt::LeftButton);
        whenShown<HotspotActionDialog>([&](HotspotActionDialog* d) {
            QTest::qWait(200);
            grabDialog("action-dialog-empty.png");
            d->reject();
        });
        // ccccc has no actions, so its dialog shows the empty state.
        QTest::mouseClick(chipButton(tab, "ccccc", "actionsButton"), Qt::LeftButton);
        whenShown<HotspotIconPickerDialog>(
            [&](HotspotIconPickerDialog* d) {
                QTest::qWait(800);
                grabDialog("icon-picker.png");
                d->reject();
            },
            [](HotspotIconPickerDialog* d) { return !d->isLoading(); });
        QTest::mouseClick(chipButton(tab, "bbbbb", "changeIconButton"), Qt::LeftButton);
        whenShown<QDialog>([&](QDialog* d) {
            QTest::qWait(100);
            grabDialog("rename-dialog.png");
            d->reject();
        });
        QTest::mouseClick(chipButton(tab, "bbbbb", "renameButton"), Qt::LeftButton);

        // The start view page, once set.
        QTest::mouseClick(card(tab, "hall.png")->findChild<QPushButton*>("startViewButton"), Qt::LeftButton);
        HotspotPlacementScreen* screen = placementPage();
        QTest::mouseClick(screen->findChild<QPushButton*>("setStartViewButton"), Qt::LeftButton);
        QTest::qWait(300);
        m_shell->grab().save(shots + "/start-view-page.png");
        QTest::mouseClick(screen->findChild<QPushButton*>("closeButton"), Qt::LeftButton);
        QTRY_COMPARE(m_shell->navigator()->depth(), 2);
        QTest::qWait(600);
        m_shell->grab().save(shots + "/hotspots-tab-start-view.png");
    }
};

QTEST_MAIN(HotspotsTabTest)
#include "hotspots_tab_test.moc"
