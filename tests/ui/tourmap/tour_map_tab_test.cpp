// The Tour Map section against real project files: creating and deleting the
// map, placing, dragging and removing pins, destinations, and the write queue.
#include "core/project/kvr_service.h"
#include "core/publish/tour_build_service.h"
#include "core/project/tour_map_service.h"
#include "ui/widgets/asset_chooser_dialog.h"
#include "ui/shell/app_shell.h"
#include "ui/shell/app_window.h"
#include "ui/widgets/navigator.h"
#include "ui/support/ui_fixture.h"
#include "ui/tourmap/tour_map_canvas.h"
#include "ui/tourmap/tour_map_tab.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

using namespace kivra;
using namespace kivra::test;
using namespace kivra::ui;
namespace fs = std::filesystem;

// Lets QVariant hold the pin list that pinsWritten carries, so the signal spy in
// quickDragsAreWrittenInOrderAndTheLastOneWins can record it and read it back with
// value<std::vector<TourMapHotspot>>(). It works together with the qRegisterMetaType call in
// initTestCase.
Q_DECLARE_METATYPE(std::vector<kivra::TourMapHotspot>)

namespace {

// Converts a filesystem path through its narrow string() form, so that Qt APIs such as
// QImage::save can take it.
QString qs(const fs::path& p)
{
    return QString::fromStdString(p.string());
}

// Creates the parent folders first, so a path like Tour/images/plan.png works in a fresh temporary
// folder. QImage::save picks the format from the file extension. A failed save ends the whole run
// with qFatal, because every later check would otherwise fail on a missing file.
void writeImage(const fs::path& file, QSize size, QColor color = Qt::darkCyan)
{
    fs::create_directories(file.parent_path());
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    if (!image.save(qs(file)))
        qFatal("could not write %s", file.string().c_str());
}

// A project file whose "tourmap" is `tourmap` (JSON text).
void writeProject(const fs::path& folder, const std::string& tourmap)
{
    // Starts from the default project document, so every other key is valid, and replaces only
    // "tourmap". The tests pass the JSON text "" (an empty string) for a project with no map, and
    // an object for a real map.
    Json document = KvrService::defaultKvr();
    document["tourmap"] = Json::parse(tourmap);
    // Writes the document to the folder's project file, which later reads through tourmapOnDisk
    // see.
    KvrService::write(folder, document);
}

// Reads the project file from disk again on every call, so the checks see what the tab actually
// wrote and not its in-memory map.
Json tourmapOnDisk(const fs::path& folder)
{
    return KvrService::read(folder).value()["tourmap"];
}

// Picks the file named `name` in the asset chooser once it has listed its
// files (closes it when `name` is empty); remembers the chooser's title.
std::shared_ptr<QString> chooseNextAsset(const QString& name)
{
    // The chooser is modal, so the button's click() blocks until it closes. A parentless timer
    // therefore polls every 10 ms from inside the dialog's own event loop. The title lives in a
    // shared_ptr because the lambda fills it after this function has returned, and the caller
    // reads it once click() comes back. The timer keeps polling until a matching chooser shows up.
    auto title = std::make_shared<QString>();
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, name, title] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<AssetChooserDialog*>(w);
            // Skips other top-level widgets and any chooser that is hidden or still listing its
            // files, so the tiles searched below exist.
            if (!dialog || !dialog->isVisible() || dialog->isLoading())
                continue;
            // Stops and frees the timer before acting on the dialog, so this tick is the only one
            // that handles the dialog. deleteLater is the only thing that frees the parentless
            // timer.
            timer->stop();
            timer->deleteLater();
            *title = dialog->windowTitle();
            // Tiles are found by the object name "assetTile" and matched on their "fileName"
            // property. Clicking the matching tile is what chooses it.
            for (QWidget* tile : dialog->findChildren<QWidget*>(QStringLiteral("assetTile"))) {
                if (tile->property("fileName").toString() == name) {
                    QTest::mouseClick(tile, Qt::LeftButton);
                    return;
                }
            }
            // No tile matches, which is always so when name is empty. Rejecting closes the chooser
            // with nothing picked.
            dialog->reject();
            return;
        }
    });
    timer->start();
    return title;
}

// Runs `act` on the next modal dialog of the application's own kind once it shows.
void whenDialogShown(std::function<void(QDialog*)> act)
{
    // Uses the same polling as chooseNextAsset, but takes whatever QApplication reports as the
    // active modal widget and acts on it only if it is a visible QDialog. The act callback runs
    // inside that dialog's event loop. It must close the dialog itself, or the call that opened
    // the dialog never returns.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        act(dialog);
    });
    timer->start();
}

// Delivers the event straight to the given widget with sendEvent. This skips the window's hit
// testing, so the widget gets the event even if a child lies under the point. The global position
// comes from mapToGlobal of the local point.
void sendMouse(QWidget* widget, QEvent::Type type, QPointF local, Qt::MouseButton button,
               Qt::MouseButtons buttons)
{
    QMouseEvent event(type, local, widget->mapToGlobal(local), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Drags `pin` by `delta` pixels in a few steps, as a pointer would.
void drag(QWidget* pin, QPointF delta)
{
    // The pointer moves on the screen; the pin moves under it.
    const QPointF start = QPointF(pin->mapToGlobal(QPointF(pin->width() / 2.0, pin->height() / 2.0)));
    // Recomputes the local position from the pin's current place on every event. The pin moves
    // while it is dragged, so a fixed local point would not match the pointer's real position.
    auto send = [pin](QEvent::Type type, QPointF global, Qt::MouseButton button, Qt::MouseButtons buttons) {
        const QPointF local = global - QPointF(pin->mapToGlobal(QPointF(0, 0)));
        QMouseEvent event(type, local, global, button, buttons, Qt::NoModifier);
        QApplication::sendEvent(pin, &event);
    };
    // A press, four moves of a quarter of delta each, and a release. For a delta of (40, 0), the
    // moves land at start +10, +20, +30 and +40 px. The left button stays held through the moves
    // (buttons = LeftButton) and is released at start + delta.
    send(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    for (int step = 1; step <= 4; ++step)
        send(QEvent::MouseMove, start + delta * step / 4.0, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, start + delta, Qt::LeftButton, Qt::NoButton);
}

// With KIVRA_SHOTS=<folder>: a picture of `widget` as it is now, to look at.
void saveShot(QWidget* widget, const char* name)
{
    // Does nothing unless KIVRA_SHOTS is set. Otherwise it saves the widget's current rendering
    // under that folder, using the given file name.
    const QString folder = qEnvironmentVariable("KIVRA_SHOTS");
    if (!folder.isEmpty())
        widget->grab().save(folder + QLatin1Char('/') + QLatin1String(name));
}

QStringList labelTexts(QWidget* root, const char* name)
{
    // Collects the texts of the descendant labels with this object name, keeping only those
    // visible relative to root. Hidden tiles therefore do not count, and the order is the order
    // findChildren returns.
    QStringList texts;
    for (auto* label : root->findChildren<QLabel*>(QString::fromLatin1(name)))
        if (label->isVisibleTo(root))
            texts << label->text();
    return texts;
}

} // namespace

// Each test gets a fresh fixture, temporary folder and shell from init(), and cleanup() tears them
// down in reverse. The project always lives in the "Tour" subfolder, and every map test writes its
// files there before opening the tab.
class TourMapTabTest : public QObject {
    Q_OBJECT

    std::unique_ptr<UiFixture> m_fixture;
    // The temporary folder that holds the project. It is reset only after background work has
    // finished.
    std::unique_ptr<TempDir> m_dir;
    // Owned by the test and deleted in cleanup() before anything else.
    AppShell* m_shell = nullptr;

    fs::path folder() const { return m_dir->path() / "Tour"; }

    // Pushes a new tab for the project folder onto the shell's navigator and blocks until its load
    // finishes. Checks right after openTab therefore see the loaded state.
    TourMapTab* openTab()
    {
        auto* tab = new TourMapTab(folder());
        m_shell->navigator()->push(tab);
        waitLoaded(tab);
        return tab;
    }

    // Processes events while it polls, for at most 10 seconds, until the tab reports that it is no
    // longer loading.
    static void waitLoaded(TourMapTab* tab) { QTRY_VERIFY_WITH_TIMEOUT(!tab->isLoading(), 10000); }

    // Names the page the first QStackedWidget in the tab shows. The tests expect "tourMapEmpty",
    // "tourMapEditor" or "tourMapError".
    static QString bodyName(TourMapTab* tab)
    {
        return tab->findChild<QStackedWidget*>()->currentWidget()->objectName();
    }

    // A map of an 800 × 400 plan with the given pins, and two panoramas.
    void writeMapWithPins(const std::string& pins, bool withPanoramas = true)
    {
        // The plan is 800 × 400, a 2 : 1 ratio, so the fitted surface is twice as wide as it is
        // high. The pin image is 32 × 48 and red.
        writeImage(folder() / "images" / "plan.png", QSize(800, 400));
        writeImage(folder() / "images" / "pin.png", QSize(32, 48), Qt::red);
        // Without panoramas, the destination dialog has nothing to offer.
        // withoutPanoramasADoubleClickWarnsAndOpensNoDialog passes false to test exactly that.
        if (withPanoramas) {
            writeImage(folder() / "panoramas" / "hall.jpg", QSize(64, 32));
            writeImage(folder() / "panoramas" / "kitchen.jpg", QSize(64, 32));
        }
        // The pins text is spliced in verbatim as the "hotspots" array, so it must be valid JSON.
        // Scale 0.75 and anchor "center" match the values the tab writes for a newly created map.
        writeProject(folder(),
                     R"({"image": "images/plan.png", "scale": 0.75, "anchor": "center", "hotspots": )" +
                         pins + "}");
    }

  private slots:
    void initTestCase()
    {
        // Registers the pin list type at run time. The signal spy needs this to store pinsWritten
        // arguments.
        qRegisterMetaType<std::vector<kivra::TourMapHotspot>>();
        prepareApplication(*qApp);
    }

    void init()
    {
        // The fixture comes first so the folder and shell are made under it. cleanup() removes
        // them in the reverse order.
        m_fixture = std::make_unique<UiFixture>();
        m_dir = std::make_unique<TempDir>();
        fs::create_directories(folder());
        m_shell = makeShell();
    }

    void cleanup()
    {
        delete m_shell;
        m_shell = nullptr;
        // Lets any task still running on the global thread pool finish before the project folder
        // it may touch is deleted.
        QThreadPool::globalInstance()->waitForDone();
        m_dir.reset();
        m_fixture.reset();
    }

    void noMapShowsTheEmptyStateAndCreatingOneWritesACentredMap()
    {
        // A "tourmap" that is the empty string means no map, which selects the empty-state page.
        writeProject(folder(), R"("")");
        writeImage(folder() / "images" / "plan.png", QSize(800, 400));
        auto* tab = openTab();
        QCOMPARE(bodyName(tab), QStringLiteral("tourMapEmpty"));
        QCOMPARE(tab->findChild<QLabel*>(QStringLiteral("emptyTitle"))->text(),
                 QStringLiteral("You don't have any tour map yet"));
        QCOMPARE(tab->findChild<QLabel*>(QStringLiteral("emptyHint"))->text(),
                 QStringLiteral("Pick an image from images/ as your map background."));

        // Closing the chooser changes nothing.
        auto title = chooseNextAsset(QString());
        // The chooser is handled inside click(), so its title is already set when the next line
        // reads it. Closing it without a pick must leave the file exactly as it was.
        findButton(tab, QStringLiteral("Create Tour Map"))->click();
        QCOMPARE(*title, QStringLiteral("Choose an image as your map"));
        QCOMPARE(tourmapOnDisk(folder()).dump(), std::string(R"("")"));

        chooseNextAsset(QStringLiteral("plan.png"));
        findButton(tab, QStringLiteral("Create Tour Map"))->click();
        // The switch to the editor happens after the click returns, so the check retries until it
        // sees the editor. The disk comparison is on the exact dump text, so key order and
        // formatting matter too.
        QTRY_COMPARE(bodyName(tab), QStringLiteral("tourMapEditor"));
        QCOMPARE(tourmapOnDisk(folder()).dump(),
                 std::string(R"({"image":"images/plan.png","scale":0.75,"anchor":"center","hotspots":[]})"));
        QCOMPARE(tab->canvas()->pinCount(), 0);
        QCOMPARE(tab->imageSize().value_or(QSize()), QSize(800, 400));
        QCOMPARE(labelTexts(tab, "pinListEmpty"),
                 QStringList{QStringLiteral("No pins yet.\nClick \"Add Pin\" to place one.")});
        QCOMPARE(tab->findChild<QLabel*>(QStringLiteral("pinCount"))->text(), QStringLiteral("0"));
        QVERIFY(!tab->canvas()->showsMissingImage());
    }

    // The margin is 20 px on each side. For a wide image in a tall canvas, the space is 400 × 600
    // and the scale is min(400/800, 600/400) = 0.5, giving 400 × 200 centred at top (640 − 200)/2
    // = 220. For a tall image, min(1000/300, 400/600) = 2/3 gives 200 × 400 at left (1040 − 200)/2
    // = 420. A 40 px wide canvas leaves no width, and a zero-width image gives an empty rect.
    void theSurfaceKeepsTheImageProportionsInsideTheCanvas_data()
    {
        QTest::addColumn<QSizeF>("natural");
        QTest::addColumn<QSizeF>("canvas");
        QTest::addColumn<QRectF>("surface");
        QTest::newRow("wide image, tall canvas")
            << QSizeF(800, 400) << QSizeF(440, 640) << QRectF(20, 220, 400, 200);
        QTest::newRow("tall image, wide canvas")
            << QSizeF(300, 600) << QSizeF(1040, 440) << QRectF(420, 20, 200, 400);
        QTest::newRow("exact fit") << QSizeF(800, 400) << QSizeF(840, 440) << QRectF(20, 20, 800, 400);
        QTest::newRow("no room left") << QSizeF(800, 400) << QSizeF(40, 300) << QRectF();
        QTest::newRow("zero image") << QSizeF(0, 400) << QSizeF(800, 600) << QRectF();
    }
    void theSurfaceKeepsTheImageProportionsInsideTheCanvas()
    {
        QFETCH(QSizeF, natural);
        QFETCH(QSizeF, canvas);
        QFETCH(QRectF, surface);
        QCOMPARE(fitMapSurface(natural, QRectF(QPointF(0, 0), canvas), 20), surface);
    }

    void placingAtTheCentreStoresFiftyPercentAndAsksForTheDestination()
    {
        writeMapWithPins("[]");
        auto* tab = openTab();
        // Choosing pin.png in the chooser starts placing mode. In that mode, the banner replaces
        // the hint, "Add Pin" is disabled and the surface shows a cross cursor.
        auto title = chooseNextAsset(QStringLiteral("pin.png"));
        findButton(tab, QStringLiteral("Add Pin"))->click();
        QCOMPARE(*title, QStringLiteral("Choose an image as your hotspot pin"));
        QCOMPARE(tab->placingImage().value_or(""), std::string("images/pin.png"));
        auto* banner = tab->findChild<QWidget*>(QStringLiteral("placingBanner"));
        QVERIFY(banner->isVisible());
        QCOMPARE(tab->findChild<QLabel*>(QStringLiteral("placingText"))->text(),
                 QStringLiteral("Click on the map where the pin should go."));
        QVERIFY(!tab->findChild<QLabel*>(QStringLiteral("tourMapHint"))->isVisible());
        QVERIFY(!findButton(tab, QStringLiteral("Add Pin"))->isEnabled());
        QCOMPARE(tab->canvas()->surface()->cursor().shape(), Qt::CrossCursor);

        // The spy counts every pin-list write the tab reports. This lets the test check that one
        // click produces exactly one write.
        QSignalSpy writes(tab, &TourMapTab::pinsWritten);
        QString dialogTitle;
        QStringList offered;
        // Records the dialog's title and offered rows, then cancels it. The rows are listed by
        // file name.
        whenDialogShown([&](QDialog* dialog) {
            dialogTitle = dialog->windowTitle();
            for (auto* row : dialog->findChildren<QAbstractButton*>(QStringLiteral("destinationRow")))
                offered << row->text();
            findButton(dialog, QStringLiteral("Cancel"))->click();
        });
        QWidget* surface = tab->canvas()->surface();
        // The press and release are sent straight to the surface at its centre, which must be
        // stored as 50 % / 50 %.
        sendMouse(surface, QEvent::MouseButtonPress, QPointF(surface->width() / 2.0, surface->height() / 2.0),
                  Qt::LeftButton, Qt::LeftButton);
        sendMouse(surface, QEvent::MouseButtonRelease,
                  QPointF(surface->width() / 2.0, surface->height() / 2.0), Qt::LeftButton, Qt::NoButton);
        QTRY_COMPARE(dialogTitle, QStringLiteral("Choose Destination Panorama"));
        QCOMPARE(offered, (QStringList{QStringLiteral("hall.jpg"), QStringLiteral("kitchen.jpg")}));
        // The pin is written once even though the destination was cancelled, with empty "actions"
        // and destpano "".
        QTRY_COMPARE(writes.count(), 1);
        QCOMPARE(tourmapOnDisk(folder())["hotspots"].dump(),
                 std::string(
                     R"([{"image":"images/pin.png","posX":50.0,"posY":50.0,"actions":[],"destpano":""}])"));

        // Cancelled: the pin stays without destination and is selected.
        QCOMPARE(tab->selectedPin().value_or(-1), 0);
        QVERIFY(!tab->placingImage());
        QVERIFY(!banner->isVisible());
        QCOMPARE(labelTexts(tab, "pinDestination"), QStringList{QStringLiteral("No destination")});
        QCOMPARE(labelTexts(tab, "pinTitle"), QStringList{QStringLiteral("Pin 1")});
        TourMapPin* pin = tab->canvas()->pinWidget(0);
        QVERIFY(!pin->hasDestination());
        QVERIFY(pin->isSelected());
        QCOMPARE(pin->toolTip(), QStringLiteral("No destination set (double-click to set)"));
        // Anchor "center": the pin's centre sits on the point; it is 5 % of the surface wide.
        QCOMPARE(pin->pinRect().center(), QRectF(tab->canvas()->surfaceRect()).center());
        QCOMPARE(pin->pinRect().width(), surface->width() * 0.05);
        // The count is still 1, so cancelling the destination dialog caused no second write.
        QCOMPARE(writes.count(), 1);
    }

    void cancelInTheBannerPlacesNothing()
    {
        writeMapWithPins("[]");
        auto* tab = openTab();
        chooseNextAsset(QStringLiteral("pin.png"));
        findButton(tab, QStringLiteral("Add Pin"))->click();
        QVERIFY(tab->placingImage());
        // This "Cancel" is the placing banner's button, which exists while placing. It ends
        // placing mode before any click reaches the map.
        findButton(tab, QStringLiteral("Cancel"))->click();
        QVERIFY(!tab->placingImage());
        QVERIFY(findButton(tab, QStringLiteral("Add Pin"))->isEnabled());
        QWidget* surface = tab->canvas()->surface();
        QTest::mouseClick(surface, Qt::LeftButton, {}, surface->rect().center());
        // Gives any queued handling of the click time to run before the test checks that no pin
        // was added in memory or on disk.
        QTest::qWait(20);
        QCOMPARE(tab->map()->hotspots.size(), std::size_t(0));
        QCOMPARE(tourmapOnDisk(folder())["hotspots"].size(), std::size_t(0));
    }

    void whilePlacingAClickOnAPinReachesTheMap()
    {
        writeMapWithPins(R"([{"image": "images/pin.png", "posX": 50, "posY": 50, "destpano": "hall.jpg"}])");
        auto* tab = openTab();
        chooseNextAsset(QStringLiteral("pin.png"));
        findButton(tab, QStringLiteral("Add Pin"))->click();
        QVERIFY(tab->placingImage());
        // A real click through the window at the pin's centre.
        TourMapPin* pin = tab->canvas()->pinWidget(0);
        // The click goes through the window handle, so Qt's own hit testing delivers it to the pin
        // under the point. sendEvent to the surface would not test this. The Cancel answer closes
        // the destination dialog that follows the placement.
        const QPoint inWindow = pin->mapTo(pin->window(), pin->rect().center());
        auto answer = answerNextDialog(QStringLiteral("Cancel"));
        QTest::mouseClick(pin->window()->windowHandle(), Qt::LeftButton, {}, inWindow);
        QTRY_VERIFY(answer->seen);
        // The click on the existing pin still placed a new pin, and the new pin at index 1 is
        // selected.
        QCOMPARE(tab->map()->hotspots.size(), std::size_t(2));
        QCOMPARE(tab->selectedPin().value_or(-1), 1);
        QTRY_COMPARE(tourmapOnDisk(folder())["hotspots"].size(), std::size_t(2));
    }

    void clickingAnEmptySpotClearsTheSelectionInTheListToo()
    {
        writeMapWithPins(R"([{"image": "images/pin.png", "posX": 20, "posY": 20},
                              {"image": "images/pin.png", "posX": 70, "posY": 40}])");
        auto* tab = openTab();
        // Reads the selection from the visible list tiles' "selected" and "index" properties,
        // which are how the list marks the selected row.
        auto selectedRows = [&] {
            QList<int> rows;
            for (QWidget* tile : tab->findChildren<QWidget*>(QStringLiteral("pinListTile")))
                if (tile->isVisibleTo(tab) && tile->property("selected").toBool())
                    rows << tile->property("index").toInt();
            return rows;
        };
        QTest::mouseClick(tab->canvas()->pinWidget(1), Qt::LeftButton);
        QCOMPARE(tab->selectedPin().value_or(-1), 1);
        QTRY_COMPARE(selectedRows(), QList<int>{1});
        // A spot of the map far from both pins.
        QWidget* surface = tab->canvas()->surface();
        // The pins sit at 20 %/20 % and 70 %/40 %, so the point at 45 % across and 90 % down is
        // clear of both. The list clears its selection after the canvas does, hence the retried
        // check.
        QTest::mouseClick(surface, Qt::LeftButton, {},
                          QPoint(surface->width() * 45 / 100, surface->height() * 90 / 100));
        QVERIFY(!tab->selectedPin());
        QTRY_COMPARE(selectedRows(), QList<int>{});
    }

    void pinsUseTheirTopLeftCornerWithoutTheCentreAnchor()
    {
        writeImage(folder() / "images" / "plan.png", QSize(800, 400));
        // This map has no "anchor" key, and its pin image images/gone.png does not exist.
        writeProject(
            folder(),
            R"({"image": "images/plan.png", "hotspots": [{"image": "images/gone.png", "posX": 25, "posY": 75}]})");
        auto* tab = openTab();
        const QRectF surface(tab->canvas()->surfaceRect());
        TourMapPin* pin = tab->canvas()->pinWidget(0);
        // Without the centre anchor, the pin's top-left corner sits on its point: 25 % across and
        // 75 % down the surface.
        QCOMPARE(pin->pinRect().topLeft(),
                 QPointF(surface.left() + surface.width() * 0.25, surface.top() + surface.height() * 0.75));
        // A picture that cannot be decoded is drawn as the round marker.
        QTRY_COMPARE(pin->look(), QStringLiteral("marker"));
        // The marker is square, 5 % of the surface width on both sides.
        QCOMPARE(pin->pinRect().size(), QSizeF(surface.width() * 0.05, surface.width() * 0.05));
    }

    void draggingBeyondTheEdgeStopsAtTheEdgeAndSavesOnce()
    {
        writeMapWithPins(
            R"([{"image": "images/pin.png", "posX": 90, "posY": 10, "actions": [], "destpano": "hall.jpg"}])");
        auto* tab = openTab();
        QSignalSpy writes(tab, &TourMapTab::pinsWritten);
        TourMapPin* pin = tab->canvas()->pinWidget(0);
        QCOMPARE(pin->cursor().shape(), Qt::SizeAllCursor);
        QCOMPARE(pin->toolTip(), QStringLiteral("Go to: hall.jpg"));
        // A drag of 3000 px right and 900 px up, from 90 %/10 %, goes far past the edges. It must
        // stop at posX 100 and posY 0.
        drag(pin, QPointF(3000, -900));
        QCOMPARE(tab->selectedPin().value_or(-1), 0); // dragging selects
        QCOMPARE(tab->map()->hotspots[0].posX, 100.0);
        QCOMPARE(tab->map()->hotspots[0].posY, 0.0);
        QTRY_COMPARE(writes.count(), 1);
        // Waits a little longer to show that the four moves of the drag led to one write, not one
        // per move.
        QTest::qWait(50);
        QCOMPARE(writes.count(), 1);
        const Json stored = tourmapOnDisk(folder())["hotspots"][0];
        QCOMPARE(stored["posX"].get<double>(), 100.0);
        QCOMPARE(stored["posY"].get<double>(), 0.0);
        // Moving the pin leaves its destination unchanged on disk.
        QCOMPARE(stored.value("destpano", std::string()), std::string("hall.jpg"));
    }

    void quickDragsAreWrittenInOrderAndTheLastOneWins()
    {
        writeMapWithPins(R"([{"image": "images/pin.png", "posX": 10, "posY": 50}])");
        auto* tab = openTab();
        QSignalSpy writes(tab, &TourMapTab::pinsWritten);
        // Ten per cent of the surface width is one drag of 10 points, so the position goes from 10
        // to 20, 30 and 40.
        const qreal width = tab->canvas()->surfaceRect().width();
        // Three drags of 10 % each, without waiting between them.
        for (int i = 0; i < 3; ++i)
            drag(tab->canvas()->pinWidget(0), QPointF(width * 0.1, 0));
        QTRY_COMPARE(writes.count(), 3);
        QList<double> written;
        for (const auto& args : writes)
            written << args.at(0).value<std::vector<TourMapHotspot>>().at(0).posX;
        QCOMPARE(written.size(), 3);
        QVERIFY(qAbs(written[0] - 20) < 0.01 && qAbs(written[1] - 30) < 0.01 && qAbs(written[2] - 40) < 0.01);
        const double onDisk = tourmapOnDisk(folder())["hotspots"][0]["posX"].get<double>();
        QVERIFY(qAbs(onDisk - written[2]) < 0.001);
    }

    void clearDestinationIsOfferedOnlyForAPinThatHasOne()
    {
        writeMapWithPins(R"([{"image": "images/pin.png", "posX": 20, "posY": 20, "destpano": "kitchen.jpg"},
                              {"image": "images/pin.png", "posX": 60, "posY": 60}])");
        auto* tab = openTab();
        QCOMPARE(labelTexts(tab, "pinDestination"),
                 (QStringList{QStringLiteral("kitchen.jpg"), QStringLiteral("No destination")}));
        // Finds the visible tile for the given row and clicks its button whose tooltip is "Set
        // destination".
        auto setDestination = [&](int row) {
            auto tiles = tab->findChildren<QWidget*>(QStringLiteral("pinListTile"));
            for (QWidget* tile : tiles)
                if (tile->isVisibleTo(tab) && tile->property("index").toInt() == row)
                    for (auto* button : tile->findChildren<QPushButton*>())
                        if (button->toolTip() == QStringLiteral("Set destination"))
                            return button->click();
            QFAIL("no Set destination button");
        };

        // The pin without destination: no "Clear destination"; choosing a name stores it.
        bool offersClear = true;
        whenDialogShown([&](QDialog* dialog) {
            offersClear = findButton(dialog, QStringLiteral("Clear destination")) != nullptr;
            // Clicking a panorama's row chooses it as the destination and closes the dialog.
            findButton(dialog, QStringLiteral("hall.jpg"))->click();
        });
        setDestination(1);
        QVERIFY(!offersClear);
        QTRY_COMPARE(tourmapOnDisk(folder())["hotspots"][1].value("destpano", std::string()),
                     std::string("hall.jpg"));

        // The pin with one: its name is marked and "Clear destination" stores "".
        QStringList current;
        // The row of the pin's current destination has its "current" property set. "Clear
        // destination" is offered only because this pin already has a destination.
        whenDialogShown([&](QDialog* dialog) {
            for (auto* row : dialog->findChildren<QAbstractButton*>(QStringLiteral("destinationRow")))
                if (row->property("current").toBool())
                    current << row->text();
            findButton(dialog, QStringLiteral("Clear destination"))->click();
        });
        setDestination(0);
        QCOMPARE(current, QStringList{QStringLiteral("kitchen.jpg")});
        // The default "?" makes a missing key fail the check. So this passes only if destpano is
        // stored as an empty string.
        QTRY_COMPARE(tourmapOnDisk(folder())["hotspots"][0].value("destpano", std::string("?")),
                     std::string());
        QCOMPARE(labelTexts(tab, "pinDestination"),
                 (QStringList{QStringLiteral("No destination"), QStringLiteral("hall.jpg")}));
        QVERIFY(!tab->canvas()->pinWidget(0)->hasDestination());
        QVERIFY(tab->canvas()->pinWidget(1)->hasDestination());
    }

    void destinationsShowPanoramaTitlesAndStoreFileNames()
    {
        writeMapWithPins(R"([{"image": "images/pin.png", "posX": 20, "posY": 20, "destpano": "hall.jpg"},
                              {"image": "images/pin.png", "posX": 60, "posY": 60, "destpano": "cellar.jpg"}])");
        // cellar.jpg and pantry.jpg are added after writeMapWithPins, and the project's
        // "panoramas" list is then rewritten so that each file has its own title.
        writeImage(folder() / "panoramas" / "pantry.jpg", QSize(64, 32));
        writeImage(folder() / "panoramas" / "cellar.jpg", QSize(64, 32));
        Json document = KvrService::read(folder()).value();
        // " Kitchen " matches "Kitchen" once its spaces are trimmed, which makes the title
        // ambiguous. The title "  " is blank, so cellar.jpg counts as untitled.
        document["panoramas"] = Json::parse(R"([{"panofile": "hall.jpg", "title": "Great Hall"},
                                                {"panofile": "kitchen.jpg", "title": "Kitchen"},
                                                {"panofile": "pantry.jpg", "title": " Kitchen "},
                                                {"panofile": "cellar.jpg", "title": "  "}])");
        KvrService::write(folder(), document);
        auto* tab = openTab();

        // The pin list and the canvas name the destination by its title; an
        // untitled panorama goes by its file name.
        QCOMPARE(labelTexts(tab, "pinDestination"),
                 (QStringList{QStringLiteral("Great Hall"), QStringLiteral("cellar.jpg")}));
        QCOMPARE(tab->canvas()->pinWidget(0)->toolTip(), QStringLiteral("Go to: Great Hall"));
        QCOMPARE(tab->canvas()->pinWidget(1)->toolTip(), QStringLiteral("Go to: cellar.jpg"));

        // The dialog: titles first; the file name below only for the two
        // "Kitchen"s and the untitled one.
        struct Row {
            QString file, title, detail;
            bool current;
        };
        QList<Row> rows;
        whenDialogShown([&](QDialog* dialog) {
            saveShot(dialog, "editor-destination-dialog.png");
            for (auto* row : dialog->findChildren<QAbstractButton*>(QStringLiteral("destinationRow")))
                rows << Row{row->property("fileName").toString(), row->property("title").toString(),
                            row->property("detail").toString(), row->property("current").toBool()};
            for (auto* row : dialog->findChildren<QAbstractButton*>(QStringLiteral("destinationRow")))
                if (row->property("fileName").toString() == QStringLiteral("pantry.jpg"))
                    return row->click();
        });
        // Opens the destination dialog for pin 0 directly, without going through its row's button.
        tab->handleSetDestination(0);
        QCOMPARE(rows.size(), 4);
        // The rows are sorted by file name. An untitled panorama shows its file name without the
        // extension as its title. The detail line holds the file name only when the title is
        // shared or missing, and only hall.jpg, pin 0's destination, is current.
        const QList<QStringList> expected = {
            {"cellar.jpg", "cellar", "cellar.jpg"},
            {"hall.jpg", "Great Hall", ""},
            {"kitchen.jpg", "Kitchen", "kitchen.jpg"},
            {"pantry.jpg", "Kitchen", "pantry.jpg"},
        };
        for (qsizetype i = 0; i < rows.size(); ++i) {
            QCOMPARE((QStringList{rows[i].file, rows[i].title, rows[i].detail}), expected[i]);
            QCOMPARE(rows[i].current, rows[i].file == QStringLiteral("hall.jpg"));
        }

        // What is stored is the file name; the list shows the title with the file.
        QTRY_COMPARE(tourmapOnDisk(folder())["hotspots"][0].value("destpano", std::string()),
                     std::string("pantry.jpg"));
        // The chosen title "Kitchen" is shared, so the pin list and the tooltip add the file name
        // in brackets.
        QCOMPARE(labelTexts(tab, "pinDestination"),
                 (QStringList{QStringLiteral("Kitchen (pantry.jpg)"), QStringLiteral("cellar.jpg")}));
        QCOMPARE(tab->canvas()->pinWidget(0)->toolTip(), QStringLiteral("Go to: Kitchen (pantry.jpg)"));
    }

    void aPinIsNamedInItsRowAndABlankNameFallsBackToTheTitle()
    {
        // "later" is a key the editor does not know. It must survive the rewrite unchanged.
        writeMapWithPins(R"([{"image": "images/pin.png", "posX": 20, "posY": 20, "destpano": "hall.jpg",
                               "later": {"kept": true}},
                              {"image": "images/pin.png", "posX": 60, "posY": 60}])");
        Json document = KvrService::read(folder()).value();
        document["panoramas"] = Json::parse(R"([{"panofile": "hall.jpg", "title": "Great Hall"}])");
        KvrService::write(folder(), document);
        auto* tab = openTab();
        QSignalSpy writes(tab, &TourMapTab::pinsWritten);
        auto nameField = [tab](int index) {
            for (auto* tile : tab->findChildren<QWidget*>(QStringLiteral("pinListTile")))
                if (tile->isVisibleTo(tab) && tile->property("index").toInt() == index)
                    return tile->findChild<QLineEdit*>(QStringLiteral("pinName"));
            return static_cast<QLineEdit*>(nullptr);
        };
        // Empty fields show what visitors see without a name.
        QCOMPARE(nameField(0)->text(), QString());
        // The placeholder is what visitors see without a name: the destination's title, or "Pin N"
        // (counting from 1) for a pin without a destination.
        QCOMPARE(nameField(0)->placeholderText(), QStringLiteral("Great Hall"));
        QCOMPARE(nameField(1)->placeholderText(), QStringLiteral("Pin 2"));

        QLineEdit* field = nameField(0);
        field->setFocus();
        // The typed "  Ballroom " is stored trimmed as "Ballroom". Only pin 0 gets a "name" key.
        QTest::keyClicks(field, QStringLiteral("  Ballroom "));
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_COMPARE(writes.count(), 1);
        const Json stored = tourmapOnDisk(folder())["hotspots"][0];
        QCOMPARE(stored.value("name", std::string()), std::string("Ballroom"));
        QCOMPARE(stored.value("destpano", std::string()), std::string("hall.jpg"));
        QVERIFY(stored["later"] == Json::parse(R"({"kept": true})"));
        QVERIFY(!tourmapOnDisk(folder())["hotspots"][1].contains("name"));
        QCOMPARE(nameField(0)->text(), QStringLiteral("Ballroom"));
        // A named pin's tooltip puts the name on the first line and the destination on the second.
        QCOMPARE(tab->canvas()->pinWidget(0)->toolTip(), QStringLiteral("Ballroom\nGo to: Great Hall"));
        saveShot(tab->window(), "editor-tourmap-pin-names.png");

        // The same name again writes nothing; a blank one removes it.
        emit nameField(0)->editingFinished();
        nameField(0)->setText(QStringLiteral("   "));
        emit nameField(0)->editingFinished();
        QTRY_COMPARE(writes.count(), 2);
        QVERIFY(!tourmapOnDisk(folder())["hotspots"][0].contains("name"));
        QCOMPARE(tab->canvas()->pinWidget(0)->toolTip(), QStringLiteral("Go to: Great Hall"));
        QCOMPARE(nameField(0)->placeholderText(), QStringLiteral("Great Hall"));
    }

    void namesThatLookLikeMarkupShowAsTyped()
    {
        writeMapWithPins(
            R"([{"image": "images/pin.png", "posX": 50, "posY": 50, "destpano": "<i>Lobby</i>.jpg"}])");
        auto* tab = openTab();
        auto* label = tab->findChild<QLabel*>(QStringLiteral("pinDestination"));
        // A destination file name containing tags is shown as plain text in the label. In the
        // tooltip it appears with the angle brackets escaped as entities.
        QCOMPARE(label->text(), QStringLiteral("<i>Lobby</i>.jpg"));
        QCOMPARE(label->textFormat(), Qt::PlainText);
        const QString tip = tab->canvas()->pinWidget(0)->toolTip();
        QVERIFY(tip.contains(QStringLiteral("Go to: &lt;i&gt;Lobby&lt;/i&gt;.jpg")));
    }

    void withoutPanoramasADoubleClickWarnsAndOpensNoDialog()
    {
        // false leaves the panoramas folder empty, so no destination can be offered.
        writeMapWithPins(R"([{"image": "images/pin.png", "posX": 50, "posY": 50}])", false);
        auto* tab = openTab();
        auto* pin = tab->canvas()->pinWidget(0);
        QTest::mouseDClick(pin, Qt::LeftButton, {}, pin->rect().center());
        QTRY_COMPARE(currentNotice(tab), QStringLiteral("No panoramas in this project yet."));
        QCOMPARE(currentNoticeKind(tab), QStringLiteral("warning"));
        // Gives any dialog time to appear before the test checks that none is open.
        QTest::qWait(30);
        QVERIFY(!QApplication::activeModalWidget());
    }

    void aMissingMapImageShowsItsTextAndThePinListStillWorks()
    {
        writeMapWithPins(R"([{"image": "images/pin.png", "posX": 20, "posY": 20},
                              {"image": "images/pin.png", "posX": 70, "posY": 40, "destpano": "hall.jpg"}])");
        // The map image is deleted after writing, so the tab loads a map whose image cannot be
        // read.
        fs::remove(folder() / "images" / "plan.png");
        auto* tab = openTab();
        QCOMPARE(bodyName(tab), QStringLiteral("tourMapEditor"));
        QVERIFY(tab->canvas()->showsMissingImage());
        QVERIFY(!tab->imageSize());
        // Without a readable image there is no surface, which is why placing pins is disabled.
        QCOMPARE(tab->canvas()->surfaceRect(), QRect());
        // Nothing to place pins on: "Add Pin" waits for the image and says why.
        QAbstractButton* addPin = findButton(tab, QStringLiteral("Add Pin"));
        QVERIFY(!addPin->isEnabled());
        // shownToolTip reads the tooltip as it is shown for the disabled button, which explains
        // how to make adding pins possible again.
        QCOMPARE(
            shownToolTip(addPin),
            QStringLiteral("The map image \"images/plan.png\" is missing or cannot be read. Choose it again "
                           "with \"Change Map Image\" to add pins."));

        // Selecting by row, setting a destination and removing through the list.
        auto rowButton = [&](int row, const QString& tooltip) -> QPushButton* {
            for (QWidget* tile : tab->findChildren<QWidget*>(QStringLiteral("pinListTile")))
                if (tile->isVisibleTo(tab) && tile->property("index").toInt() == row)
                    for (auto* button : tile->findChildren<QPushButton*>())
                        if (button->toolTip() == tooltip)
                            return button;
            return nullptr;
        };
        // The click lands at (4, 4), near the tile's corner, so it selects the row rather than
        // hitting a button or the name field inside the tile.
        for (QWidget* tile : tab->findChildren<QWidget*>(QStringLiteral("pinListTile")))
            if (tile->isVisibleTo(tab) && tile->property("index").toInt() == 1)
                QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(4, 4));
        QCOMPARE(tab->selectedPin().value_or(-1), 1);

        whenDialogShown([](QDialog* dialog) { findButton(dialog, QStringLiteral("kitchen.jpg"))->click(); });
        rowButton(0, QStringLiteral("Set destination"))->click();
        QTRY_COMPARE(tourmapOnDisk(folder())["hotspots"][0].value("destpano", std::string()),
                     std::string("kitchen.jpg"));

        auto answer = answerNextDialog(QStringLiteral("Remove"));
        rowButton(1, QStringLiteral("Remove"))->click();
        // The confirmation's title and message are already recorded when click() returns.
        QCOMPARE(answer->title, QStringLiteral("Remove this pin?"));
        QCOMPARE(answer->message, QStringLiteral("The pin will be removed from the tour map."));
        QTRY_COMPARE(tourmapOnDisk(folder())["hotspots"].size(), std::size_t(1));
        // After pin 2 is removed, the remaining pin keeps the default name "Pin 1" and the count
        // label drops to 1.
        QCOMPARE(labelTexts(tab, "pinTitle"), QStringList{QStringLiteral("Pin 1")});
        QCOMPARE(tab->findChild<QLabel*>(QStringLiteral("pinCount"))->text(), QStringLiteral("1"));
    }

    void rightClickRemovesAPinOnlyWhenConfirmed()
    {
        writeMapWithPins(R"([{"image": "images/pin.png", "posX": 20, "posY": 20},
                              {"image": "images/pin.png", "posX": 70, "posY": 40}])");
        auto* tab = openTab();
        auto answer = answerNextDialog(QStringLiteral("Cancel"));
        auto* second = tab->canvas()->pinWidget(1);
        // A right-click on a pin asks for confirmation. Cancelling keeps both pins, so the same
        // widget pointer is used again for the second try.
        QTest::mouseClick(second, Qt::RightButton, {}, second->rect().center());
        QTRY_VERIFY(answer->seen);
        QCOMPARE(answer->title, QStringLiteral("Remove this pin?"));
        QCOMPARE(tab->map()->hotspots.size(), std::size_t(2));

        answer = answerNextDialog(QStringLiteral("Remove"));
        QTest::mouseClick(second, Qt::RightButton, {}, second->rect().center());
        QTRY_VERIFY(answer->seen);
        QTRY_COMPARE(tourmapOnDisk(folder())["hotspots"].size(), std::size_t(1));
        // The pin that remains on disk is the first one, at posX 20.
        QCOMPARE(tourmapOnDisk(folder())["hotspots"][0]["posX"].get<double>(), 20.0);
        QCOMPARE(tab->canvas()->pinCount(), 1);
    }

    void changingTheMapImageKeepsThePins()
    {
        writeMapWithPins(
            R"([{"image": "images/pin.png", "posX": 12.5, "posY": 87.5, "destpano": "hall.jpg"}])");
        // The new image is 300 × 600, a 1 : 2 ratio, the reverse of the plan's.
        writeImage(folder() / "images" / "upper.png", QSize(300, 600));
        auto* tab = openTab();
        const Json before = tourmapOnDisk(folder())["hotspots"];
        auto title = chooseNextAsset(QStringLiteral("upper.png"));
        findButton(tab, QStringLiteral("Change Map Image"))->click();
        QCOMPARE(*title, QStringLiteral("Choose an image as your map"));
        QTRY_COMPARE(tab->imageSize().value_or(QSize()), QSize(300, 600));
        // The new image's size arrives before loading ends, so the test waits for the load before
        // it reads the file.
        waitLoaded(tab);
        const Json map = tourmapOnDisk(folder());
        QCOMPARE(map["image"].get<std::string>(), std::string("images/upper.png"));
        QCOMPARE(map["anchor"].get<std::string>(), std::string("center"));
        // The hotspots are kept exactly as they were. With the centre anchor, the pin's centre
        // moves to 12.5 % of the new surface width.
        QCOMPARE(map["hotspots"].dump(), before.dump());
        const QRectF surface(tab->canvas()->surfaceRect());
        // The surface is half as wide as it is high, within 1 px of rounding.
        QVERIFY(qAbs(surface.width() - surface.height() * 0.5) <= 1);
        QCOMPARE(tab->canvas()->pinWidget(0)->pinRect().center().x(),
                 surface.left() + surface.width() * 0.125);
    }

    void deletingTheMapKeepsTheImageFile()
    {
        writeMapWithPins(R"([{"image": "images/pin.png", "posX": 20, "posY": 20}])");
        auto* tab = openTab();
        auto answer = answerNextDialog(QStringLiteral("Cancel"));
        findButton(tab, QStringLiteral("Delete Tour Map"))->click();
        QCOMPARE(answer->title, QStringLiteral("Delete Tour Map?"));
        QCOMPARE(answer->message,
                 QStringLiteral("The tour map and all its pins will be removed. The background "
                                "image file will stay in images/."));
        // Cancelling leaves the map object in place.
        QVERIFY(tourmapOnDisk(folder()).is_object());

        // The second confirmation is answered "Remove". The map is then stored as "" again, and
        // both image files stay on disk.
        answerNextDialog(QStringLiteral("Remove"));
        findButton(tab, QStringLiteral("Delete Tour Map"))->click();
        QTRY_COMPARE(bodyName(tab), QStringLiteral("tourMapEmpty"));
        QCOMPARE(tourmapOnDisk(folder()).dump(), std::string(R"("")"));
        QVERIFY(fs::exists(folder() / "images" / "plan.png"));
        QVERIFY(fs::exists(folder() / "images" / "pin.png"));
    }

    void aPinWriteThatFailsShowsItsErrorAndKeepsTheScreen()
    {
        writeMapWithPins(R"([{"image": "images/pin.png", "posX": 20, "posY": 20}])");
        auto* tab = openTab();
        // The project file turns into something that cannot be read.
        fs::remove(folder() / "KVRProject.kvr");
        test::writeText(folder() / "KVRProject.kvr", "{ broken");
        drag(tab->canvas()->pinWidget(0), QPointF(40, 0));
        QTRY_VERIFY(currentNotice(tab).startsWith(QStringLiteral("Failed to save tour map:\n")));
        QCOMPARE(currentNoticeKind(tab), QStringLiteral("error"));
        QVERIFY(currentNotice(tab).contains(QStringLiteral("KVRProject.kvr")));
        // The move is kept in memory, and the broken file is left exactly as it was.
        QVERIFY(tab->map()->hotspots[0].posX > 20);
        QCOMPARE(test::readText(folder() / "KVRProject.kvr"), std::string("{ broken"));
    }

    void aLoadThatFailsShowsItsErrorInsteadOfTheEditor()
    {
        // "image" is a number here, not a file path, so loading the map fails and the error page
        // is shown.
        test::writeText(folder() / "KVRProject.kvr", R"({"tourmap": {"image": 5}})");
        auto* tab = openTab();
        QCOMPARE(bodyName(tab), QStringLiteral("tourMapError"));
        QVERIFY(tab->errorText()->startsWith(QStringLiteral("Failed to load tour map:\n")));
        QVERIFY(tab->errorText()->contains(QStringLiteral("KVRProject.kvr")));

        // Reload after the file was mended shows the map.
        writeMapWithPins("[]");
        // The same reload button works from the error page once the file holds a valid map.
        findChildReload(tab)->click();
        waitLoaded(tab);
        QCOMPARE(bodyName(tab), QStringLiteral("tourMapEditor"));
    }

    void aReloadWaitsForThePendingWrites()
    {
        writeMapWithPins(R"([{"image": "images/pin.png", "posX": 20, "posY": 20}])");
        auto* tab = openTab();
        drag(tab->canvas()->pinWidget(0), QPointF(tab->canvas()->surfaceRect().width() * 0.3, 0));
        const double moved = tab->map()->hotspots[0].posX;
        // The reload starts right after the drag. The position it loads equals the moved one, so
        // the load reads the file only after the pending write has landed.
        findChildReload(tab)->click(); // no waiting for the write
        waitLoaded(tab);
        QVERIFY(qAbs(tab->map()->hotspots[0].posX - moved) < 0.001);
    }

    void aTourBuildWaitsForThePendingPinWrites()
    {
        writeMapWithPins(R"([{"image": "images/pin.png", "posX": 20, "posY": 20}])");
        auto* tab = openTab();
        for (int i = 0; i < 3; ++i)
            drag(tab->canvas()->pinWidget(0), QPointF(tab->canvas()->surfaceRect().width() * 0.1, 0));
        const double moved = tab->map()->hotspots[0].posX;
        // What Run does first, without waiting for the writes: the build sees the last move.
        TourBuildService::build(folder());
        QVERIFY(qAbs(tourmapOnDisk(folder())["hotspots"][0]["posX"].get<double>() - moved) < 0.001);
    }

  private:
    // Returns the first descendant push button named "tourMapReload". The tests press it both from
    // the error page and from the editor.
    static QPushButton* findChildReload(TourMapTab* tab)
    {
        return tab->findChild<QPushButton*>(QStringLiteral("tourMapReload"));
    }
};

// Creates the application object, runs every private slot as a test with init() and cleanup()
// around each one, and returns the result. The .moc include is needed because the Q_OBJECT class
// is declared in this .cpp file.
QTEST_MAIN(TourMapTabTest)
#include "tour_map_tab_test.moc"
