/*
 * Tests the full-screen page for placing hotspots on a panorama. A new hotspot is placed by
 * tapping the panorama, naming it in a card and adding it; an existing one is moved by tapping and
 * saving. Each test opens a HotspotPlacementScreen on a generated sector panorama with three fixed
 * hotspots and waits for the sphere view to finish loading. It then drives the page with mouse,
 * key and wheel events and reads the finished signal, whose payload is an optional
 * HotspotPlacementResult: empty when closed, otherwise a position 400 units out along the tapped
 * direction and, for new hotspots, a trimmed name. The last tests cover
 * showHotspotPlacementDialog, which reports through a callback, and an opt-in screenshot run.
 */
#include "core/models/hotspot.h"
#include "core/models/panorama_math.h"
#include "ui/hotspots/hotspot_placement_screen.h"
#include "ui/hotspots/panorama_sphere_view.h"
#include "ui/shell/app_shell.h"
#include "ui/widgets/navigator.h"
#include "ui/support/sphere_fixtures.h"
#include "ui/theme/theme.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

using namespace kivra;
using namespace kivra::ui;
using namespace kivra::test;

using Result = std::optional<HotspotPlacementResult>;
// Registering the optional result type lets the tests pull the finished payload out of a
// QSignalSpy's QVariant with value<Result>().
Q_DECLARE_METATYPE(Result)

namespace {

// The position comes from PanoramaMath's mapping of the unit direction for the given yaw and
// pitch, so the tests never write coordinates by hand.
Hotspot hotspot(const std::string& id, const std::string& title, double yaw, double pitch)
{
    Hotspot h;
    h.hotspotId = id;
    h.title = title;
    h.position = PanoramaMath::positionForDirection(PanoramaMath::directionFromYawPitch(yaw, pitch));
    return h;
}

// Compares each component against an absolute tolerance, 1e-9 by default, because directions and
// positions pass through floating-point projection.
bool near(const Vec3& a, const Vec3& b, double eps = 1e-9)
{
    return std::abs(a.x - b.x) < eps && std::abs(a.y - b.y) < eps && std::abs(a.z - b.z) < eps;
}

// Looks a widget up by object name and aborts the run if it is missing, so a renamed widget gives
// a named failure instead of a null dereference.
template <typename T> T* child(QWidget* w, const char* name)
{
    T* c = w->findChild<T*>(QString::fromLatin1(name));
    if (!c)
        qFatal("no child %s", name);
    return c;
}

} // namespace

class HotspotPlacementScreenTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_panorama;
    std::vector<Hotspot> m_hotspots;

    // An empty file falls back to the shared panorama, and a repositioning hotspot switches the
    // page to move mode. The fixed 800x600 size is what every pixel coordinate in the tests
    // assumes, with the centre at (400, 300). Loading may take up to 20 s before the run aborts.
    std::unique_ptr<HotspotPlacementScreen> open(std::optional<Hotspot> repositioning = std::nullopt,
                                                 const QString& file = {})
    {
        auto screen = std::make_unique<HotspotPlacementScreen>(file.isEmpty() ? m_panorama : file, m_hotspots,
                                                               repositioning);
        screen->resize(800, 600);
        screen->show();
        if (!QTest::qWaitFor([&] { return !screen->sphereView()->isLoading(); }, 20000))
            qFatal("panorama did not load");
        return screen;
    }

    static void tap(HotspotPlacementScreen& s, QPoint at)
    {
        // The point is in sphere-view coordinates, which match the screen's coordinates because
        // the view fills the page.
        QTest::mouseClick(s.sphereView(), Qt::LeftButton, {}, at);
    }

    static bool cardShown(HotspotPlacementScreen& s)
    {
        return child<QWidget>(&s, "placementCard")->isVisible();
    }

  private slots:
    // Runs once before all tests. The third hotspot sits at pitch π/2, straight up, so the
    // reposition test also covers the pole, where yaw is degenerate.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_panorama = savePicture(sectorPanorama(1024), m_dir.path(), "hall.png");
        m_hotspots = {hotspot("aaaaa", "Front Door", 0.2, 0.1), hotspot("bbbbb", "Kitchen", -0.3, -0.05),
                      hotspot("ccccc", "Skylight", 0, M_PI / 2)};
    }

    void newHotspotFlow()
    {
        auto s = open();
        QSignalSpy finished(s.get(), &HotspotPlacementScreen::finished);
        QCOMPARE(child<QLabel>(s.get(), "instructionLabel")->text(),
                 QString("Drag to look around. Tap anywhere on the panorama to place a new hotspot."));
        QCOMPARE(child<QPushButton>(s.get(), "closeButton")->toolTip(), QString("Close"));
        QVERIFY(!cardShown(*s));
        // In new-hotspot mode all three existing hotspots show as markers, and the camera starts
        // level at yaw 0.
        QCOMPARE(s->sphereView()->markers().size(), std::size_t(3));
        QCOMPARE(s->sphereView()->yaw(), 0.0);
        QCOMPARE(s->sphereView()->pitch(), 0.0);

        // A tap leaves a pending point: amber marker, card with a focused name field.
        tap(*s, {500, 250});
        // The expected direction is computed after the tap with the same camera, which works only
        // because a tap does not turn the view.
        const Vec3 tapped = s->sphereView()->directionForScreenPoint(QPointF(500, 250));
        QVERIFY(s->pendingDirection() && near(*s->pendingDirection(), tapped));
        QVERIFY(s->sphereView()->pendingDirection() && near(*s->sphereView()->pendingDirection(), tapped));
        // Placement is switched off while a point is pending, which is why the later tap at (100,
        // 100) leaves the point where it was.
        QVERIFY(!s->sphereView()->placementEnabled());
        QVERIFY(cardShown(*s));
        auto* name = child<QLineEdit>(s.get(), "nameField");
        QVERIFY(name->hasFocus());
        QCOMPARE(name->placeholderText(), QString("Hotspot name (e.g. \"Front Door\")"));
        QCOMPARE(child<QLabel>(s.get(), "placementHeading")->text(), QString("Give the hotspot a name"));
        QCOMPARE(child<QPushButton>(s.get(), "tapAgainButton")->text(), QString("Tap again"));
        auto* add = child<QPushButton>(s.get(), "addHotspotButton");
        QCOMPARE(add->text(), QString("Add Hotspot"));
        // The card is centred across, at most 380 wide, and leaves the tapped point free.
        const QRect card = child<QWidget>(s.get(), "placementCard")->geometry();
        // A 380-wide card centred on x 400 spans x 210 to 590, so it covers x 500 horizontally and
        // must sit above or below y 250 to stay clear of the tap.
        QCOMPARE(card.width(), 380);
        QVERIFY(std::abs(card.center().x() - 400) <= 1);
        QVERIFY(!card.contains(QPoint(500, 250)));

        // Taps while the card is shown do not move the point.
        tap(*s, {100, 100});
        QVERIFY(near(*s->pendingDirection(), tapped));

        // The name is typed with surrounding spaces; the result below shows it trimmed to "Lobby".
        QTest::keyClicks(name, "  Lobby  ");
        QTest::mouseClick(add, Qt::LeftButton);
        QCOMPARE(finished.size(), 1);
        const auto result = finished.at(0).at(0).value<Result>();
        QVERIFY(result);
        // The result is the unit direction scaled to radius 400, checked both componentwise and by
        // length.
        QVERIFY(near(result->position, tapped * 400));
        QVERIFY(std::abs(result->position.length() - 400) < 1e-9);
        QCOMPARE(result->name, std::optional<std::string>("Lobby"));
    }

    // The rows include points near the bottom edge (y 590 of 600) and high up, so the card has to
    // pick the side that leaves the point free.
    void theCardNeverCoversTheTappedPoint_data()
    {
        QTest::addColumn<QPoint>("at");
        QTest::newRow("centre") << QPoint(400, 300);
        QTest::newRow("low in the middle") << QPoint(400, 520);
        QTest::newRow("bottom edge") << QPoint(400, 590);
        QTest::newRow("high in the middle") << QPoint(400, 90);
        QTest::newRow("low left") << QPoint(220, 540);
    }

    void theCardNeverCoversTheTappedPoint()
    {
        QFETCH(QPoint, at);
        auto s = open();
        tap(*s, at);
        QVERIFY(cardShown(*s));
        // The card's rectangle is grown by the pending marker's radius on every side, so the whole
        // marker circle, not only its centre, must stay outside the card.
        const int clearance = int(PanoramaSphereView::pendingMarkerRadius);
        auto clear = [&] {
            const auto point = s->sphereView()->screenPointForDirection(*s->pendingDirection());
            // When the point turns off screen, screenPointForDirection gives nothing and there is
            // nothing left to cover.
            return !point || !s->confirmationCard()
                                  ->geometry()
                                  .adjusted(-clearance, -clearance, clearance, clearance)
                                  .contains(point->toPoint());
        };
        QVERIFY(clear());
        // Looking around moves the point; the card keeps out of its way.
        for (int step = 0; step < 8; ++step) {
            PanoramaCamera camera = s->sphereView()->camera();
            camera.pitch += 0.12;
            s->sphereView()->setCamera(camera);
            QVERIFY2(clear(), qPrintable(QStringLiteral("step %1").arg(step)));
        }
    }

    void tapAgainKeepsTheNameAndTakesTheSecondPoint()
    {
        auto s = open();
        QSignalSpy finished(s.get(), &HotspotPlacementScreen::finished);
        tap(*s, {100, 100});
        auto* name = child<QLineEdit>(s.get(), "nameField");
        QTest::keyClicks(name, "Stairs");
        QTest::mouseClick(child<QPushButton>(s.get(), "tapAgainButton"), Qt::LeftButton);
        // Tap again clears the pending point on both the screen and the view, turns placement back
        // on and hides the card, but keeps the typed name.
        QVERIFY(!s->pendingDirection());
        QVERIFY(!s->sphereView()->pendingDirection());
        QVERIFY(s->sphereView()->placementEnabled());
        QVERIFY(!cardShown(*s));
        QCOMPARE(name->text(), QString("Stairs"));

        // Zoomed in, then a second tap; Enter in the field confirms.
        QWheelEvent wheel(QPointF(400, 300), QPointF(400, 300), QPoint(0, 800), QPoint(), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(s->sphereView(), &wheel);
        QCOMPARE(s->sphereView()->fieldOfView(), 58.0);
        tap(*s, {650, 420});
        const Vec3 second = s->sphereView()->directionForScreenPoint(QPointF(650, 420));
        // Return in the name field confirms just as the Add button does, and the second tap's
        // direction is the one reported.
        QTest::keyClick(name, Qt::Key_Return);
        QCOMPARE(finished.size(), 1);
        const auto result = finished.at(0).at(0).value<Result>();
        QVERIFY(result && near(result->position, second * 400));
        QVERIFY(std::abs(result->position.length() - 400) < 1e-9);
        QCOMPARE(result->name, std::optional<std::string>("Stairs"));
    }

    // An empty field and a field of spaces both end as "Untitled", so trimming happens before the
    // emptiness check.
    void emptyNamesBecomeUntitled_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("empty") << "";
        QTest::newRow("spaces") << "   ";
    }
    void emptyNamesBecomeUntitled()
    {
        QFETCH(QString, typed);
        auto s = open();
        QSignalSpy finished(s.get(), &HotspotPlacementScreen::finished);
        tap(*s, {400, 300});
        QTest::keyClicks(child<QLineEdit>(s.get(), "nameField"), typed);
        QTest::mouseClick(child<QPushButton>(s.get(), "addHotspotButton"), Qt::LeftButton);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).value<Result>()->name, std::optional<std::string>("Untitled"));
    }

    // With no pending point, neither the Add button nor Return in the field emits finished.
    void confirmingWithoutAPointDoesNothing()
    {
        auto s = open();
        QSignalSpy finished(s.get(), &HotspotPlacementScreen::finished);
        child<QPushButton>(s.get(), "addHotspotButton")->click();
        QTest::keyClick(child<QLineEdit>(s.get(), "nameField"), Qt::Key_Return);
        QCOMPARE(finished.size(), 0);
    }

    // Closing with a point pending still reports nothing. The later Add click checks that no
    // second finished signal follows.
    void closingReturnsNothing()
    {
        auto s = open();
        QSignalSpy finished(s.get(), &HotspotPlacementScreen::finished);
        tap(*s, {400, 300});
        QTest::mouseClick(child<QPushButton>(s.get(), "closeButton"), Qt::LeftButton);
        QCOMPARE(finished.size(), 1);
        QVERIFY(!finished.at(0).at(0).value<Result>());
        // Once closed, nothing more comes out.
        QTest::mouseClick(child<QPushButton>(s.get(), "addHotspotButton"), Qt::LeftButton);
        QCOMPARE(finished.size(), 1);
    }

    void repositionFlow_data()
    {
        // Row 1 is the Kitchen hotspot, slightly off centre; row 2 is the Skylight at the pole.
        QTest::addColumn<int>("index");
        QTest::newRow("ahead") << 1;
        QTest::newRow("straight above") << 2;
    }
    void repositionFlow()
    {
        QFETCH(int, index);
        const Hotspot moved = m_hotspots[std::size_t(index)];
        auto s = open(moved);
        QSignalSpy finished(s.get(), &HotspotPlacementScreen::finished);
        QCOMPARE(child<QLabel>(s.get(), "instructionLabel")->text(),
                 QString("Drag to look around, then tap the new spot for \"%1\".").arg(moved.title.c_str()));
        // Its old marker is gone; the others are there.
        QCOMPARE(s->sphereView()->markers().size(), std::size_t(2));
        for (const SphereMarker& m : s->sphereView()->markers())
            QVERIFY(m.label != QString::fromStdString(moved.title));
        // The view faces the hotspot: it is in the middle.
        const auto yp = PanoramaMath::yawPitchFromDirection(moved.position);
        QVERIFY(std::abs(s->sphereView()->yaw() - yp.yaw) < 1e-12);
        QVERIFY(std::abs(s->sphereView()->pitch() - yp.pitch) < 1e-12);
        const auto centre = s->sphereView()->screenPointForDirection(moved.position);
        QVERIFY(centre && std::abs(centre->x() - 400) < 1e-6 && std::abs(centre->y() - 300) < 1e-6);

        tap(*s, {420, 310});
        const Vec3 tapped = s->sphereView()->directionForScreenPoint(QPointF(420, 310));
        QCOMPARE(child<QLabel>(s.get(), "placementHeading")->text(),
                 QString("Use this spot as the new position?"));
        // Move mode has no name field; findChild is used directly because child() would abort the
        // run when the field is absent.
        QVERIFY(!s->findChild<QLineEdit*>("nameField"));
        auto* save = child<QPushButton>(s.get(), "savePositionButton");
        QCOMPARE(save->text(), QString("Save Position"));
        QTest::mouseClick(save, Qt::LeftButton);
        QCOMPARE(finished.size(), 1);
        const auto result = finished.at(0).at(0).value<Result>();
        QVERIFY(result && near(result->position, tapped * 400));
        // A move carries no name, so the hotspot keeps its existing title.
        QVERIFY(!result->name);
    }

    void undecodablePanoramaStillCloses()
    {
        const QString broken = m_dir.filePath("broken.jpg");
        QFile f(broken);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("\xff\xd8 not really");
        f.close();
        auto s = open(std::nullopt, broken);
        // A panorama that fails to decode still finishes loading, with an error prefixed by the
        // file name. Taps then set no point, and close still reports nothing.
        QVERIFY(s->sphereView()->loadError().startsWith("broken.jpg: "));
        QSignalSpy finished(s.get(), &HotspotPlacementScreen::finished);
        tap(*s, {400, 300});
        QVERIFY(!s->pendingDirection());
        QTest::mouseClick(child<QPushButton>(s.get(), "closeButton"), Qt::LeftButton);
        QCOMPARE(finished.size(), 1);
        QVERIFY(!finished.at(0).at(0).value<Result>());
    }

    // The page goes on the page stack of the opener and its result comes back
    // once it has left the stack.
    void dialogFunctionPushesAPageAndHandsBackTheResult()
    {
        // The opener is a nested child of the Navigator's home page, so the function has to find
        // the page stack through the opener's ancestors.
        auto* home = new QWidget;
        auto* inner = new QWidget(home);
        Navigator nav(home);
        nav.resize(900, 640);
        nav.show();
        QVERIFY(QTest::qWaitForWindowExposed(&nav));

        std::vector<Result> results;
        auto done = [&](const Result& r) { results.push_back(r); };
        showHotspotPlacementDialog(inner, m_hotspots, m_panorama, std::nullopt, done);
        auto* page = qobject_cast<HotspotPlacementScreen*>(nav.top());
        QVERIFY(page);
        // Depth 2 is the home page plus the placement page. The callback has not run yet, because
        // pushing alone reports nothing.
        QCOMPARE(nav.depth(), 2);
        QVERIFY(results.empty());
        QVERIFY(QTest::qWaitFor([&] { return !page->sphereView()->isLoading(); }, 20000));
        // The pushed page fills the navigator, so its sphere view is the navigator's size.
        QCOMPARE(page->sphereView()->size(), nav.size());
        QTest::mouseClick(page->sphereView(), Qt::LeftButton, {}, QPoint(300, 200));
        const Vec3 expected = page->sphereView()->directionForScreenPoint(QPointF(300, 200));
        QTest::keyClicks(page->findChild<QLineEdit*>("nameField"), "Front Door");
        // The keypad Enter key confirms as well as Return. Confirming calls the callback once and
        // pops the page, leaving depth 1.
        QTest::keyClick(page->findChild<QLineEdit*>("nameField"), Qt::Key_Enter);
        QCOMPARE(results.size(), std::size_t(1));
        QVERIFY(results[0] && near(results[0]->position, expected * 400));
        QCOMPARE(results[0]->name, std::optional<std::string>("Front Door"));
        QCOMPARE(nav.depth(), 1);

        // Escape leaves without a result; so does being popped by someone else.
        showHotspotPlacementDialog(inner, m_hotspots, m_panorama, m_hotspots[0], done);
        QTest::keyClick(nav.top(), Qt::Key_Escape);
        QCOMPARE(results.size(), std::size_t(2));
        QVERIFY(!results[1]);
        showHotspotPlacementDialog(inner, m_hotspots, m_panorama, std::nullopt, done);
        // A pop made directly on the Navigator still runs the callback, with an empty result.
        nav.pop();
        QCOMPARE(results.size(), std::size_t(3));
        QVERIFY(!results[2]);
        QCOMPARE(nav.depth(), 1);

        // Without a page stack the page covers the opener's window.
        QWidget window;
        window.resize(700, 500);
        auto* button = new QWidget(&window);
        window.show();
        showHotspotPlacementDialog(button, m_hotspots, m_panorama, std::nullopt, done);
        auto* cover = window.findChild<HotspotPlacementScreen*>();
        QVERIFY(cover);
        QCOMPARE(cover->geometry(), window.rect());
        QTest::mouseClick(cover->findChild<QPushButton*>("closeButton"), Qt::LeftButton);
        QCOMPARE(results.size(), std::size_t(4));
        QVERIFY(!results[3]);
        QTRY_VERIFY(!window.findChild<HotspotPlacementScreen*>());
    }

    // With KIVRA_SHOTS=<dir>: pictures of the page on a room panorama, to look at.
    void screenshots()
    {
        // Skipped unless KIVRA_SHOTS names a folder, so normal runs write nothing.
        const QString shots = qEnvironmentVariable("KIVRA_SHOTS");
        if (shots.isEmpty())
            QSKIP("set KIVRA_SHOTS to a folder to take screenshots");
        QDir().mkpath(shots);
        const QString room = savePicture(roomPanorama(4096), m_dir.path(), "room.jpg");
        double dx, dy, dz;
        // frontDoorDirection fills the three components through its out-parameters; the door is
        // placed 400 out along that direction, the same radius the results use.
        frontDoorDirection(dx, dy, dz);
        Hotspot door;
        door.hotspotId = "door1";
        door.title = "Front Door";
        door.position = Vec3{dx, dy, dz} * 400;
        std::vector<Hotspot> hotspots{door, hotspot("win01", "Garden Window", M_PI / 2 + 0.45, 0.05),
                                      hotspot("lamp1", "Ceiling Lamp", -0.6, 0.9)};
        // The application theme and a full AppShell are set up so the grabs look like the running
        // app; the page is reached through the shell's navigator.
        theme::apply(*qApp);
        auto* home = new QWidget;
        AppShell shell(home);
        shell.resize(1280, 800);
        shell.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shell));
        // No callback is passed, since this run only takes pictures and never reads a result.
        showHotspotPlacementDialog(home, hotspots, room, std::nullopt, {});
        auto& s = *qobject_cast<HotspotPlacementScreen*>(shell.navigator()->top());
        QVERIFY(QTest::qWaitFor([&] { return !s.sphereView()->isLoading(); }, 20000));
        // The short waits give painting time to settle before each grab.
        QTest::qWait(100);
        shell.grab().save(shots + "/placement-start.png");
        QTest::mouseClick(s.sphereView(), Qt::LeftButton, {}, QPoint(900, 500));
        QTest::keyClicks(s.findChild<QLineEdit*>("nameField"), "Reading Corner");
        QTest::qWait(50);
        shell.grab().save(shots + "/placement-pending.png");
        PanoramaCamera cam;
        // A yaw of π - 0.3 looks toward yaw ±π, where the panorama's left and right edges meet,
        // with a wide 100 field of view.
        cam.yaw = M_PI - 0.3;
        cam.pitch = 0.5;
        cam.fieldOfView = 100;
        s.sphereView()->setCamera(cam);
        shell.grab().save(shots + "/placement-seam.png");
        cam.yaw = 0.3;
        // A pitch of -1.45 rad looks almost straight down at the floor.
        cam.pitch = -1.45;
        s.sphereView()->setCamera(cam);
        shell.grab().save(shots + "/placement-floor.png");
        QFile::copy(room, shots + "/room-panorama.jpg");
        const QString broken = m_dir.filePath("broken-room.jpg");
        QFile f(broken);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a picture");
        f.close();
        // A panorama that cannot be decoded is pushed on top, so the last picture shows the
        // load-failure state.
        showHotspotPlacementDialog(home, hotspots, broken, std::nullopt, {});
        auto* failed = qobject_cast<HotspotPlacementScreen*>(shell.navigator()->top());
        QVERIFY(QTest::qWaitFor([&] { return !failed->sphereView()->isLoading(); }, 20000));
        shell.grab().save(shots + "/placement-failed.png");
    }
};

// QTEST_MAIN creates the application and runs the private slots in order. The moc include is
// needed because the Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(HotspotPlacementScreenTest)
#include "hotspot_placement_screen_test.moc"
