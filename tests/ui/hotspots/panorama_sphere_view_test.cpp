/*
 * Qt Test suite for PanoramaSphereView that writes generated panoramas into a temporary directory
 * and checks the shown widget pixel by pixel, together with its camera, signals and loading state.
 * initTestCase creates the sector picture that loadedView loads by default. loadedView returns a
 * shown 400 × 300 view once loading has stopped, whether it succeeded or failed. referenceFrame is
 * a slow double-precision renderer that the output of SphereRenderer::render is compared against.
 * Input tests send mouse, wheel, native-gesture and touch events, then read yaw, pitch and field
 * of view or count placeRequested emissions.
 */
#include "core/models/hotspot.h"
#include "core/models/panorama_math.h"
#include "ui/support/sphere_fixtures.h"
#include "ui/hotspots/panorama_sphere_view.h"

#include <QFile>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <memory>

using namespace kivra;
using namespace kivra::ui;
using namespace kivra::test;

namespace {

// Colour that markers and the loading spinner are expected in; compared with a tolerance, never
// exactly.
const QColor kAccent(0xFF00B16D);
// Colour the pending marker is expected in, distinct from the accent.
const QColor kAmber(0xFFFFC107);

// The photo as a pinhole camera sees it, worked out pixel by pixel in double
// precision with plain bilinear sampling: what the fast renderer must match.
QImage referenceFrame(const QImage& tex, const PanoramaCamera& cam, QSize size)
{
    // RGB32 output, the same format as the frame the renderer fills in matchesAnExactReference.
    QImage out(size, QImage::Format_RGB32);
    const int w = tex.width(), h = tex.height();
    // Columns wrap because yaw goes all the way round; rows clamp because pitch stops at the
    // poles.
    auto texel = [&](int x, int y) {
        // C++ % keeps the sign of a negative x, so w is added back: with w = 1024, x = -1 gives
        // ((-1 % 1024) + 1024) % 1024 = 1023, the last column.
        x = ((x % w) + w) % w;
        y = std::clamp(y, 0, h - 1);
        return tex.pixelColor(x, y);
    };
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            // Samples through the pixel centre, hence the +0.5 on both axes.
            const Vec3 d = cam.directionForScreenPoint(x + 0.5, y + 0.5, size.width(), size.height());
            const auto yp = PanoramaMath::yawPitchFromDirection(d);
            // Maps yaw -π..π onto 0..w, shifted by half a texel so that texel centres fall on
            // whole numbers: yaw 0 with w = 1024 gives u = 511.5, halfway between columns 511 and
            // 512.
            const double u = (yp.yaw / (2 * M_PI) + 0.5) * w - 0.5;
            // Pitch π/2 gives -0.5, which is clamped to row 0; the clamp keeps v between the first
            // and last row centres, so the pole rows are not blended with anything beyond them.
            const double v = std::clamp((0.5 - yp.pitch / M_PI) * h - 0.5, 0.0, double(h - 1));
            // floor rather than a cast, so yaw near -π (u = -0.5) gives x0 = -1, which texel wraps
            // to the last column.
            const int x0 = int(std::floor(u)), y0 = int(std::floor(v));
            const double fx = u - x0, fy = v - y0;
            double rgb[3] = {0, 0, 0};
            const QColor c00 = texel(x0, y0), c10 = texel(x0 + 1, y0), c01 = texel(x0, y0 + 1),
                         c11 = texel(x0 + 1, y0 + 1);
            // Returns the red, green or blue value of c for ch 0, 1 or 2.
            auto mix = [&](int ch, const QColor& c) {
                return ch == 0 ? c.red() : ch == 1 ? c.green() : c.blue();
            };
            // Bilinear blend: first across x in each of the two rows, then across y between the
            // rows.
            for (int ch = 0; ch < 3; ++ch)
                rgb[ch] = (1 - fy) * ((1 - fx) * mix(ch, c00) + fx * mix(ch, c10)) +
                          fy * ((1 - fx) * mix(ch, c01) + fx * mix(ch, c11));
            // The +0.5 rounds each channel to the nearest integer instead of truncating it.
            out.setPixel(x, y, qRgb(int(rgb[0] + 0.5), int(rgb[1] + 0.5), int(rgb[2] + 0.5)));
        }
    return out;
}

// Builds a Hotspot whose stored position comes from a direction; every hotspot built here has the
// same id.
Hotspot hotspotAt(const Vec3& direction, const std::string& title)
{
    Hotspot h;
    h.hotspotId = "abcde";
    h.title = title;
    h.position = PanoramaMath::positionForDirection(direction);
    return h;
}

} // namespace

// Each private slot is one test. Most tests use the file written by initTestCase, and every helper
// works on a live, shown widget.
class PanoramaSphereViewTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Path of the 1024 × 512 sector panorama, set once in initTestCase.
    QString m_sectors;

    // A shown view of 400 × 300 with the sector panorama loaded.
    std::unique_ptr<PanoramaSphereView> loadedView(const QString& file = {})
    {
        // Each call makes a fresh widget, so camera and hotspot state never carry over from one
        // test to the next.
        auto view = std::make_unique<PanoramaSphereView>();
        view->setPanoramaFile(file.isEmpty() ? m_sectors : file);
        view->resize(400, 300);
        view->show();
        // Waits for loading to stop, not for success, so failing files still come back to the
        // test; only a load that never ends aborts the whole run.
        if (!QTest::qWaitFor([&] { return !view->isLoading(); }, 20000))
            qFatal("panorama did not load");
        return view;
    }

    // Grabs the whole widget on every call, so it renders anew each time.
    static QColor pixel(PanoramaSphereView& view, int x, int y)
    {
        return view.grab().toImage().pixelColor(x, y);
    }

    // A single move between press and release, so the whole offset arrives in one motion event.
    static void drag(QWidget& w, QPoint from, QPoint to)
    {
        QTest::mousePress(&w, Qt::LeftButton, {}, from);
        QTest::mouseMove(&w, to);
        QTest::mouseRelease(&w, Qt::LeftButton, {}, to);
    }

  private slots:
    void initTestCase()
    {
        // QTemporaryDir removes its directory when the test object is destroyed, so the generated
        // pictures do not outlive the run.
        QVERIFY(m_dir.isValid());
        // The sector picture is reused by most tests, so it is written only once.
        m_sectors = savePicture(sectorPanorama(1024), m_dir.path(), "sectors.png");
    }

    void showsSpinnerWhileDecodingThenThePicture()
    {
        PanoramaSphereView view;
        view.setPanoramaFile(m_sectors);
        view.resize(400, 300);
        // The spy is attached before show(), so a loadFinished emitted as soon as the widget
        // appears is still counted.
        QSignalSpy finished(&view, &PanoramaSphereView::loadFinished);
        view.show();
        // Loading must still be running here, or the grab below would show the picture instead of
        // the spinner.
        QVERIFY(view.isLoading());
        // The spinner is an accent-coloured arc around the centre on black.
        const QImage loading = view.grab().toImage();
        int accent = 0;
        // A 40 × 40 box around the view centre (200, 150), where the spinner arc is drawn.
        for (int y = 130; y < 170; ++y)
            for (int x = 180; x < 220; ++x)
                accent += closeColour(loading.pixelColor(x, y), kAccent, 30);
        QVERIFY2(accent > 20, "no spinner drawn");
        // The corner stays clear of the arc, so it shows the plain background.
        QCOMPARE(loading.pixelColor(10, 10), QColor(Qt::black));
        QVERIFY(finished.wait(20000));
        QVERIFY(!view.isLoading());
        QVERIFY(view.loadError().isEmpty());
        // Confirms the texture has the full decoded size of the 1024-wide picture.
        QCOMPARE(view.textureSize(), QSize(1024, 512));
    }

    // Right of the photo's centre column shows right of the view's centre,
    // upper half above: the picture is neither mirrored nor upside down.
    void startsFacingTheCentreColumnUnmirrored()
    {
        auto view = loadedView();
        // Exact comparisons: a freshly loaded view starts at yaw 0, pitch 0, field of view 90.
        QCOMPARE(view->yaw(), 0.0);
        QCOMPARE(view->pitch(), 0.0);
        QCOMPARE(view->fieldOfView(), 90.0);
        const QImage img = view->grab().toImage();
        struct Case {
            QPoint at;
            QColor expected;
        };
        // Points left and right of the centre column and above and below the centre row; for
        // example, (150, 100) is left of and above the centre, so it shows upper sector 1.
        const Case cases[] = {
            {{150, 100}, SectorColours::upper(1)},
            {{250, 100}, SectorColours::upper(2)},
            {{150, 200}, SectorColours::lower(1)},
            {{250, 200}, SectorColours::lower(2)},
            // Yaw ±45° sits at the view's side edges at fov 90 on a 4:3 view:
            // still sectors 1 and 2 there.
            {{5, 150 - 30}, SectorColours::upper(1)},
            {{395, 150 - 30}, SectorColours::upper(2)},
        };
        // The failure message prints both colours as names, which shows a mirrored or flipped
        // picture at a glance.
        for (const auto& c : cases)
            QVERIFY2(closeColour(img.pixelColor(c.at), c.expected),
                     qPrintable(QStringLiteral("at %1,%2: %3 instead of %4")
                                    .arg(c.at.x())
                                    .arg(c.at.y())
                                    .arg(img.pixelColor(c.at).name(), c.expected.name())));
        // The boundary between sectors 1 and 2 (the photo's centre column) is the
        // view's centre column: pixel 199 is still left of it, 200 right of it.
        QVERIFY(closeColour(img.pixelColor(198, 100), SectorColours::upper(1), 40));
        // The checks use 198 and 201 with a wider tolerance, leaving a pixel of margin on each
        // side where bilinear sampling may blend the two sectors.
        QVERIFY(closeColour(img.pixelColor(201, 100), SectorColours::upper(2), 40));
    }

    void turnsAcrossTheSeamAndOverThePolesWithoutTears()
    {
        // The seam is where the last column of the picture meets its first.
        auto view = loadedView();
        // Facing yaw π: the photo's right edge is on the left of the view, its left edge on the right.
        view->lookAt(PanoramaMath::directionFromYawPitch(M_PI, 0));
        QImage img = view->grab().toImage();
        // At yaw π the picture's right edge (sector 3) shows on the left of the view and its left
        // edge (sector 0) on the right.
        QVERIFY(closeColour(img.pixelColor(150, 100), SectorColours::upper(3)));
        QVERIFY(closeColour(img.pixelColor(250, 100), SectorColours::upper(0)));
        // Along a row through the seam every pixel is one of the two sectors or their blend.
        for (int x = 190; x < 210; ++x) {
            const QColor c = img.pixelColor(x, 100);
            // Both sectors next to the seam must pass this red/green test, so a blend of them
            // passes too; a wrong colour or a black gap fails it.
            QVERIFY2(c.red() > 200 && c.green() < 60, qPrintable(c.name()));
        }
        // Straight up and straight down: the pole is not black and rows join up.
        for (double pitch : {M_PI / 2, -M_PI / 2}) {
            // The same yaw is used for both poles; the check below needs only that all four
            // sectors meet at the centre.
            view->lookAt(PanoramaMath::directionFromYawPitch(0.4, pitch));
            img = view->grab().toImage();
            int black = 0;
            // Every third pixel in both directions is enough to catch a black gap or tear.
            for (int y = 0; y < img.height(); y += 3)
                for (int x = 0; x < img.width(); x += 3)
                    black += img.pixelColor(x, y).lightness() < 8;
            // Lightness under 8 counts as black, so even a thin dark tear fails the test.
            QCOMPARE(black, 0);
            // All four sectors meet at the pole in the middle of the view.
            QSet<int> sectors;
            for (int s = 0; s < 4; ++s) {
                const QColor expected = pitch > 0 ? SectorColours::upper(s) : SectorColours::lower(s);
                // Sixteen points 22.5° apart on a circle of radius 40 around the view centre; each
                // sector must show at one of them at least.
                for (int a = 0; a < 16; ++a) {
                    const double t = a * M_PI / 8;
                    if (closeColour(img.pixelColor(200 + int(40 * std::cos(t)), 150 + int(40 * std::sin(t))),
                                    expected))
                        sectors.insert(s);
                }
            }
            QCOMPARE(sectors.size(), 4);
        }
    }

    // Seam, poles, zoomed in and out: every pixel close to the exact picture.
    void matchesAnExactReference()
    {
        // A 2048-wide room picture, which gives the comparison more detail than the four flat
        // sectors.
        const QString room = savePicture(roomPanorama(2048), m_dir.path(), "room.png");
        auto view = loadedView(room);
        struct Pose {
            double yaw, pitch, fov;
        };
        // Poses cover the seam from both sides (π and just above -π), both poles exactly and
        // nearly, and fields of view from 40 to 110.
        const Pose poses[] = {{0, 0, 90},          {M_PI, 0.2, 110},    {-M_PI + 0.01, -0.3, 40},
                              {1.0, 1.5, 90},      {2.0, M_PI / 2, 70}, {-0.5, -1.45, 100},
                              {0.3, -M_PI / 2, 60}};
        const QSize size(320, 200);
        for (const Pose& pose : poses) {
            PanoramaCamera cam;
            cam.yaw = pose.yaw;
            cam.pitch = pose.pitch;
            cam.fieldOfView = pose.fov;
            QImage frame(size, QImage::Format_RGB32);
            // Calls the renderer directly, without the widget, at 320 × 200.
            SphereRenderer::render(view->texture(), cam, frame);
            // The reference samples the same mip level the renderer picks, so both read the same
            // texels.
            const int level = SphereRenderer::levelFor(view->texture(), cam, size.height());
            // Uses the same camera values as the fast render above.
            const QImage expected = referenceFrame(view->texture().level(level), cam, size);
            int off = 0;
            int worst = 0;
            for (int y = 0; y < size.height(); ++y)
                for (int x = 0; x < size.width(); ++x) {
                    const QColor a = frame.pixelColor(x, y), b = expected.pixelColor(x, y);
                    // The largest channel difference for each pixel.
                    const int diff = std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                               std::abs(a.blue() - b.blue())});
                    worst = std::max(worst, diff);
                    // Counts pixels that differ by more than 24 in any channel.
                    off += diff > 24;
                }
            // Sharp edges may land a hundredth of a texel apart; nothing more.
            QVERIFY2(off <= size.width() * size.height() / 500 && worst <= 48,
                     qPrintable(QString("yaw %1 pitch %2 fov %3: %4 pixels off, worst %5")
                                    .arg(pose.yaw)
                                    .arg(pose.pitch)
                                    .arg(pose.fov)
                                    .arg(off)
                                    .arg(worst)));
        }
    }

    // Covers markers, labels, the pending marker and the round trip from a tap's direction back to
    // the screen.
    void drawsMarkersWhereTheirDirectionProjects()
    {
        auto view = loadedView();
        const Vec3 ahead = PanoramaMath::directionFromYawPitch(0.3, 0.2);
        const Vec3 behind = PanoramaMath::directionFromYawPitch(M_PI, 0);
        view->setHotspots({hotspotAt(ahead, "Front Door"), hotspotAt(behind, "Behind")});
        // screenPointForDirection returns an optional: a point for a direction in view, nothing
        // for one behind the camera.
        const auto at = view->screenPointForDirection(ahead);
        QVERIFY(at);
        QVERIFY(!view->screenPointForDirection(behind));
        QImage img = view->grab().toImage();
        // The marker centre is accent coloured.
        QVERIFY(closeColour(img.pixelColor(at->toPoint()), kAccent, 10));
        // The label sits under the marker: white text pixels there.
        int white = 0;
        // A 60 × 14 box starting 12 px below the marker centre, where the label text is expected.
        for (int y = int(at->y()) + 12; y < int(at->y()) + 26; ++y)
            for (int x = int(at->x()) - 30; x < int(at->x()) + 30; ++x)
                white += img.pixelColor(x, y).lightness() > 240;
        QVERIFY2(white > 10, "no label under the marker");

        // The pending marker is amber, bigger, and drawn over a hotspot at the same spot.
        view->setPendingDirection(ahead);
        img = view->grab().toImage();
        QVERIFY(closeColour(img.pixelColor(at->toPoint()), kAmber, 10));
        // Amber also 7 px to the right of the centre, which the test's own comment takes as the
        // pending marker being bigger.
        QVERIFY(closeColour(img.pixelColor(at->toPoint() + QPoint(7, 0)), kAmber, 10));

        // A hotspot straight at the point of a tap is drawn under that tap.
        view->setPendingDirection(std::nullopt);
        view->setPlacementEnabled(true);
        QSignalSpy placed(view.get(), &PanoramaSphereView::placeRequested);
        // In placement mode a click emits placeRequested with the direction under the click as its
        // first argument, a Vec3.
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(321, 87));
        QCOMPARE(placed.size(), 1);
        // Feeding that direction back as a hotspot must put its marker on the same pixel that was
        // clicked.
        view->setHotspots({hotspotAt(placed.at(0).at(0).value<Vec3>(), "")});
        img = view->grab().toImage();
        QVERIFY(closeColour(img.pixelColor(321, 87), kAccent, 10));
        // Empty title: no label.
        int light = 0;
        // Same label box as above, relative to the click point.
        for (int y = 87 + 12; y < 87 + 26; ++y)
            for (int x = 321 - 30; x < 321 + 30; ++x)
                light += img.pixelColor(x, y).lightness() > 240;
        QCOMPARE(light, 0);
    }

    void dragTurnsProportionallyToTheFieldOfView()
    {
        auto view = loadedView();
        // A 100 px drag to the right at fov 90 gives yaw -0.6, i.e. 0.006 rad per pixel, and
        // dragging right lowers yaw.
        drag(*view, {100, 150}, {200, 150});
        QVERIFY(std::abs(view->yaw() - -0.6) < 1e-9);
        PanoramaCamera zoomed;
        zoomed.fieldOfView = 45;
        // setCamera replaces the whole camera, so the -0.3 below is measured from the new camera,
        // not added to the earlier -0.6.
        view->setCamera(zoomed);
        drag(*view, {100, 150}, {200, 150});
        // Half the field of view, half the turn: the same 100 px now gives -0.3.
        QVERIFY(std::abs(view->yaw() - -0.3) < 1e-9);
        // Dragging far down looks up, and stops short of straight up.
        view->setCamera({});
        // Two drags of 280 px each ask for far more pitch than the limit, so the result must be
        // exactly pitchLimit.
        drag(*view, {200, 10}, {200, 290});
        drag(*view, {200, 10}, {200, 290});
        QCOMPARE(view->pitch(), PanoramaCamera::pitchLimit);
    }

    void tapsReportTheDirectionOnlyInPlacementMode()
    {
        auto view = loadedView();
        QSignalSpy placed(view.get(), &PanoramaSphereView::placeRequested);
        // With placement off a click emits nothing.
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(200, 150));
        QCOMPARE(placed.size(), 0);
        // Still turns and zooms with placement off.
        drag(*view, {100, 150}, {150, 150});
        // A drag to the right still lowers yaw with placement off.
        QVERIFY(view->yaw() < 0);

        view->setCamera({});
        view->setPlacementEnabled(true);
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(200, 150));
        // A click on the top edge at the centre column.
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(200, 0));
        QCOMPARE(placed.size(), 2);
        const Vec3 centre = placed.at(0).at(0).value<Vec3>();
        // The view centre at yaw 0 and pitch 0 gives the unit vector (-1, 0, 0).
        QVERIFY(std::abs(centre.x - -1) < 1e-9 && std::abs(centre.y) < 1e-9 && std::abs(centre.z) < 1e-9);
        const auto top = PanoramaMath::yawPitchFromDirection(placed.at(1).at(0).value<Vec3>());
        // At the default fov 90 the top edge must be at pitch π/4 with yaw unchanged at 0.
        QVERIFY(std::abs(top.pitch - M_PI / 4) < 1e-9);
        QVERIFY(std::abs(top.yaw) < 1e-9);
        // A drag is not a tap.
        drag(*view, {100, 150}, {180, 150});
        // The drag turns the camera but does not add a third placement.
        QCOMPARE(placed.size(), 2);
    }

    void wheelZoomsWithinLimits()
    {
        auto view = loadedView();
        struct Case {
            double startFov;
            QPoint pixelDelta;
            QPoint angleDelta;
            double expected;
        };
        // The cases show a range of 40 to 110 degrees and 2 degrees per 120 units of angle delta:
        // -120 from 90 gives 92, +240 gives 86. Negative deltas widen the view, positive ones
        // narrow it.
        const Case cases[] = {
            {100, {0, -500}, {}, 110}, // scrolling down 500 px widens, clamped
            {90, {0, 1500}, {}, 40},   // scrolling up 1500 px narrows, clamped
            {90, {}, {0, -120}, 92},   // one wheel notch down
            {90, {}, {0, 240}, 86},    // two notches up
        };
        for (const auto& c : cases) {
            PanoramaCamera cam;
            cam.fieldOfView = c.startFov;
            view->setCamera(cam);
            // Pixel and angle deltas are passed separately, so each case sets one and leaves the
            // other empty.
            QWheelEvent wheel(QPointF(200, 150), view->mapToGlobal(QPointF(200, 150)), c.pixelDelta,
                              c.angleDelta, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(view.get(), &wheel);
            QVERIFY2(std::abs(view->fieldOfView() - c.expected) < 1e-9,
                     qPrintable(QString::number(view->fieldOfView())));
        }
    }

    void trackpadPinchZoomsFromTheGestureStart()
    {
        auto view = loadedView();
        // Every event is sent at the view centre, so any yaw change would come from the gesture
        // itself.
        auto send = [&](Qt::NativeGestureType type, double value) {
            QNativeGestureEvent e(type, QPointingDevice::primaryPointingDevice(), 2, QPointF(200, 150),
                                  QPointF(200, 150), view->mapToGlobal(QPointF(200, 150)), value, QPointF());
            QCoreApplication::sendEvent(view.get(), &e);
        };
        struct Case {
            double startFov;
            std::vector<double> increments;
            double expected;
        };
        // The cases fit dividing the starting fov by the product of (1 + value) over the gesture:
        // 1.5 × (1 + 1/3) = 2, so 90 / 2 = 45, and 90 / 0.5 = 180 is clamped to 110.
        const Case cases[] = {
            {90, {1.0}, 45},         // spread to twice the distance
            {90, {-0.5}, 110},       // pinch to half: 180, clamped
            {90, {0.5, 1.0 / 3}, 45} // 1.5 then 2 in total
        };
        for (const auto& c : cases) {
            PanoramaCamera cam;
            cam.fieldOfView = c.startFov;
            view->setCamera(cam);
            // Begin marks the start the zoom is measured from.
            send(Qt::BeginNativeGesture, 0);
            for (double v : c.increments)
                send(Qt::ZoomNativeGesture, v);
            send(Qt::EndNativeGesture, 0);
            QVERIFY2(std::abs(view->fieldOfView() - c.expected) < 1e-9,
                     qPrintable(QString::number(view->fieldOfView())));
            // Zooming must not turn the camera.
            QCOMPARE(view->yaw(), 0.0);
        }
    }

    void touchPinchZoomsAndDragsTogether()
    {
        auto view = loadedView();
        QPointingDevice* touch = QTest::createTouchDevice();
        // Two fingers 100 px apart, centred on x 200.
        QTest::touchEvent(view.get(), touch).press(0, {150, 150}).press(1, {250, 150});
        QTest::touchEvent(view.get(), touch).move(0, {130, 150}).move(1, {270, 150});
        // They end 200 px apart, twice the distance, so fov 90 becomes 45; their centre stays at x
        // 200.
        QTest::touchEvent(view.get(), touch).move(0, {100, 150}).move(1, {300, 150});
        QTest::touchEvent(view.get(), touch).release(0, {100, 150}).release(1, {300, 150});
        QVERIFY2(std::abs(view->fieldOfView() - 45) < 1e-6, qPrintable(QString::number(view->fieldOfView())));
        // The fingers' centre did not move: no turn.
        QVERIFY(std::abs(view->yaw()) < 1e-9);

        // One finger drags like the mouse; a touch without movement is a tap.
        QTest::touchEvent(view.get(), touch).press(0, {100, 150});
        QTest::touchEvent(view.get(), touch).move(0, {150, 150});
        QTest::touchEvent(view.get(), touch).move(0, {200, 150});
        QTest::touchEvent(view.get(), touch).release(0, {200, 150});
        // 100 px at fov 45 gives -0.3, the same as the mouse drag at that field of view.
        QVERIFY(std::abs(view->yaw() - -0.3) < 1e-9); // at fov 45
        QCOMPARE(view->fieldOfView(), 45.0);
        view->setPlacementEnabled(true);
        QSignalSpy placed(view.get(), &PanoramaSphereView::placeRequested);
        // Press and release at the same point, with no move in between, counts as a tap.
        QTest::touchEvent(view.get(), touch).press(0, {200, 150});
        QTest::touchEvent(view.get(), touch).release(0, {200, 150});
        QCOMPARE(placed.size(), 1);
    }

    void lookAtStraightUpStillRenders()
    {
        auto view = loadedView();
        // A direction along +y whose length is 400; the expected pitch of exactly π/2 shows lookAt
        // accepts directions that are not unit length.
        view->lookAt({0, 400, 0});
        QVERIFY(std::abs(view->pitch() - M_PI / 2) < 1e-12);
        const QImage img = view->grab().toImage();
        // The centre is not black when looking straight up.
        QVERIFY(img.pixelColor(200, 150).lightness() > 20);
    }

    void failsReadablyOnAFileThatIsNotAnImage()
    {
        const QString path = m_dir.filePath("notes.jpg");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Text content under a .jpg name, so the view must fail to decode it.
        f.write("this is not a picture");
        f.close();
        auto view = loadedView(path);
        // The error message starts with the file name and ": ".
        QVERIFY(view->loadError().startsWith("notes.jpg: "));
        // No texture is kept after a failed load.
        QVERIFY(view->textureSize().isEmpty());
        const QImage img = view->grab().toImage();
        int orange = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                orange += closeColour(img.pixelColor(x, y), QColor(0xFFFF9800), 60);
        QVERIFY2(orange > 30, "failure text not drawn");
        // Taps do nothing without a picture, even in placement mode.
        view->setPlacementEnabled(true);
        QSignalSpy placed(view.get(), &PanoramaSphereView::placeRequested);
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(200, 150));
        QCOMPARE(placed.size(), 0);

        // A missing file too, and a new path loads again keeping the camera.
        view->setPanoramaFile(m_dir.filePath("gone.jpg"));
        QVERIFY(QTest::qWaitFor([&] { return !view->isLoading(); }, 10000));
        QVERIFY(view->loadError().startsWith("gone.jpg: "));
        // The camera is set after the failure; loading a new file must not reset it.
        view->lookAt(PanoramaMath::directionFromYawPitch(1, 0));
        view->setPanoramaFile(m_sectors);
        QVERIFY(view->isLoading());
        QVERIFY(QTest::qWaitFor([&] { return !view->isLoading(); }, 10000));
        QVERIFY(view->loadError().isEmpty());
        // Yaw is still 1 after the successful load.
        QVERIFY(std::abs(view->yaw() - 1) < 1e-12);
    }

    // Switching files while one decodes: the last file wins, decoded one at a time.
    void aNewFileWhileDecodingReplacesIt()
    {
        const QString small = savePicture(sectorPanorama(256), m_dir.path(), "small.png");
        PanoramaSphereView view;
        view.resize(400, 300);
        // The large file is set first and the small one right after show(), while the first is
        // still decoding.
        view.setPanoramaFile(m_sectors);
        QSignalSpy finished(&view, &PanoramaSphereView::loadFinished);
        view.show();
        view.setPanoramaFile(small);
        QVERIFY(view.isLoading());
        QVERIFY(finished.wait(20000));
        // Only one loadFinished: the replaced file reports nothing.
        QCOMPARE(finished.size(), 1);
        // The texture comes from the last file set, 256 × 128.
        QCOMPARE(view.textureSize(), QSize(256, 128));
        // A short wait to catch any late loadFinished for the replaced file.
        QTest::qWait(50);
        QCOMPARE(finished.size(), 1);
    }

    // 16384 × 8192 photos are reduced to 8192 × 4096 while decoding, whatever
    // Qt's allocation limit, and only the reduced picture is kept.
    void reducesHugePanoramas_data()
    {
        // The same test runs once with a JPEG file and once with a PNG file.
        QTest::addColumn<QString>("fileName");
        QTest::newRow("jpeg") << "huge.jpg";
        QTest::newRow("png") << "huge.png";
    }
    void reducesHugePanoramas()
    {
        QFETCH(QString, fileName);
        QString path;
        {
            // 16384 × 8192 × 4 bytes is 512 MiB; the scope frees it before the view loads the
            // file.
            QImage big(16384, 8192, QImage::Format_RGB32);
            big.fill(QColor(90, 120, 200));
            // A red band over the right quarter, to see the reduction keeps the layout.
            for (int y = 0; y < big.height(); ++y) {
                auto* row = reinterpret_cast<QRgb*>(big.scanLine(y));
                // Columns 12288 to 16383 are the right quarter; in the mapping used by
                // referenceFrame that is yaw π/2 to π.
                std::fill(row + 12288, row + 16384, qRgb(220, 30, 30));
            }
            // The file extension chosen for the row decides the format the picture is saved in.
            path = savePicture(big, m_dir.path(), fileName);
        }
        auto view = loadedView(path);
        QVERIFY2(view->loadError().isEmpty(), qPrintable(view->loadError()));
        QCOMPARE(view->textureSize(), QSize(8192, 4096));
        // 8192 × 4096 × 4 = 134,217,728 bytes, one reduced picture.
        const qint64 decodedOnce = qint64(8192) * 4096 * 4;
        // A full chain of halved levels adds about a third (1/4 + 1/16 + …), so the bound allows
        // the reduced picture plus its levels and 1% more, and nothing as large as the original.
        QVERIFY(view->texture().byteCount() < decodedOnce * 4 / 3 + decodedOnce / 100);
        // Yaw 3π/4 maps to u = 0.875 of the width, column 14336, inside the red band.
        view->lookAt(PanoramaMath::directionFromYawPitch(M_PI * 3 / 4, 0));
        QVERIFY(closeColour(pixel(*view, 200, 150), QColor(220, 30, 30), 20));
        // Deletes the huge file as soon as its row is done, instead of leaving it until the
        // temporary directory is removed.
        QFile::remove(path);
    }
};

// Creates the application object and runs the private slots, including both rows of the
// data-driven test.
QTEST_MAIN(PanoramaSphereViewTest)
#include "panorama_sphere_view_test.moc"
