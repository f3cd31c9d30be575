/*
 * Tests PanoramaCamera against the direction convention of PanoramaMath: its view basis, the focal
 * length used for projection, and the mapping between screen points and view directions in both
 * directions. It also tests how drag, pinch, wheel and lookAt change yaw, pitch and field of view.
 * Each case starts from a fresh camera at yaw 0, pitch 0 and the default 90-degree field of view
 * unless the case sets them.
 */
#include "core/models/panorama_camera.h"
#include "core/models/panorama_math.h"

#include <cmath>
#include <gtest/gtest.h>
#include <tuple>
#include <vector>

using namespace kivra;

namespace {

double dot(const Vec3& a, const Vec3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Compares component by component within 1e-9 and names the vector in any failure.
void expectNear(const Vec3& a, const Vec3& b, const char* what)
{
    EXPECT_NEAR(a.x, b.x, 1e-9) << what;
    EXPECT_NEAR(a.y, b.y, 1e-9) << what;
    EXPECT_NEAR(a.z, b.z, 1e-9) << what;
}

} // namespace

TEST(PanoramaCamera, BasisAtStartLooksAlongMinusXWithRightOnMinusZ)
{
    auto b = PanoramaCamera{}.cameraBasis();
    expectNear(b.forward, {-1, 0, 0}, "forward");
    // Turning right increases yaw, and yaw 90° looks along −z.
    expectNear(b.right, {0, 0, -1}, "right");
    expectNear(b.up, {0, 1, 0}, "up");
}

// At pitch 90 degrees the camera looks along world up. Right is then expected to fall back to +x
// even at a nonzero yaw, with up still a unit vector at right angles to forward.
TEST(PanoramaCamera, BasisStraightUpFallsBackToPlusXRight)
{
    auto b = PanoramaCamera::basisFor(0.3, M_PI / 2);
    expectNear(b.right, {1, 0, 0}, "right");
    EXPECT_NEAR(b.up.length(), 1, 1e-9);
    EXPECT_NEAR(dot(b.up, b.forward), 0, 1e-9);
}

// The scale is half the given size over the tangent of half the field of view. At 90 degrees, 800
// gives 400; at 60 degrees, 600 gives 300 / tan 30° ≈ 519.6.
TEST(PanoramaCamera, ProjectionScaleIsVerticalFocalLength)
{
    PanoramaCamera cam;
    EXPECT_NEAR(cam.projectionScale(800), 400, 1e-9); // tan 45° = 1
    cam.fieldOfView = 60;
    EXPECT_NEAR(cam.projectionScale(600), 300 / std::tan(M_PI / 6), 1e-9);
}

TEST(PanoramaCamera, ScreenPointDirections)
{
    struct Case {
        const char* name;
        double yaw, pitch, fov, x, y;
        double expectYaw, expectPitch;
    };
    // With h = 600 and a 90-degree field the focal length is 300 pixels. A point 300 pixels above
    // centre is therefore 45 degrees up, and the right edge, 500 pixels right, is atan(500/300) ≈
    // 1.03 rad of yaw.
    const double w = 1000, h = 600;
    const Case cases[] = {
        {"centre at start", 0, 0, 90, 500, 300, 0, 0},
        {"centre when turned", 1.2, -0.4, 70, 500, 300, 1.2, -0.4},
        {"top edge centre tilts up by half the fov", 0, 0, 90, 500, 0, 0, M_PI / 4},
        {"top edge centre at fov 60", 0, 0, 60, 500, 0, 0, M_PI / 6},
        {"bottom edge centre", 0, 0, 90, 500, 600, 0, -M_PI / 4},
        // Right of centre turns right: yaw grows.
        {"right edge middle", 0, 0, 90, 1000, 300, std::atan(500.0 / 300.0), 0},
    };
    for (const auto& c : cases) {
        PanoramaCamera cam;
        cam.yaw = c.yaw;
        cam.pitch = c.pitch;
        cam.fieldOfView = c.fov;
        Vec3 d = cam.directionForScreenPoint(c.x, c.y, w, h);
        EXPECT_NEAR(d.length(), 1, 1e-12) << c.name;
        expectNear(d, PanoramaMath::directionFromYawPitch(c.expectYaw, c.expectPitch), c.name);
    }
}

TEST(PanoramaCamera, ProjectInvertsScreenPointAndDropsPointsBehind)
{
    PanoramaCamera cam;
    cam.yaw = 2.9;
    cam.pitch = 0.7;
    cam.fieldOfView = 55;
    for (auto [x, y] : {std::pair{10.0, 20.0}, {640.0, 400.0}, {1270.0, 790.0}}) {
        // Scaling the direction by 400 checks that project accepts any distance along the ray, not
        // only unit vectors.
        auto p = cam.project(cam.directionForScreenPoint(x, y, 1280, 800) * 400, 1280, 800);
        ASSERT_TRUE(p);
        EXPECT_NEAR(p->x, x, 1e-6);
        EXPECT_NEAR(p->y, y, 1e-6);
    }
    auto behind = cam.cameraBasis().forward * -1;
    EXPECT_FALSE(cam.project(behind, 1280, 800));
    // Exactly 90° off axis has depth 0, which is not in front.
    EXPECT_FALSE(cam.project(cam.cameraBasis().right, 1280, 800));
}

// Yaw changes by −dx × 0.006 × fov / 90 and pitch by +dy × 0.006 × fov / 90, clamped to
// pitchLimit. At fov 110 a drag of −50 turns by about 0.367 rad, and the field of view itself
// stays as it was.
TEST(PanoramaCamera, DragTurnsInProportionToFieldOfView)
{
    struct Case {
        double fov, dx, dy, expectYaw, expectPitch;
    };
    const Case cases[] = {
        {90, 100, 0, -0.6, 0},
        {45, 100, 0, -0.3, 0},
        {110, -50, 0, 50 * 0.006 * 110 / 90, 0},
        {90, 0, 100, 0, 0.6},                         // dragging down looks up
        {90, 0, 1000, 0, PanoramaCamera::pitchLimit}, // far down stops at the limit
        {90, 0, -1000, 0, -PanoramaCamera::pitchLimit},
    };
    for (const auto& c : cases) {
        PanoramaCamera cam;
        cam.fieldOfView = c.fov;
        cam.onScaleStart();
        cam.onScaleUpdate(c.dx, c.dy, 1);
        EXPECT_NEAR(cam.yaw, c.expectYaw, 1e-12) << c.fov << " " << c.dx;
        EXPECT_NEAR(cam.pitch, c.expectPitch, 1e-12) << c.fov << " " << c.dy;
        EXPECT_EQ(cam.fieldOfView, c.fov);
    }
}

TEST(PanoramaCamera, PinchScalesFromGestureStartWithinLimits)
{
    struct Case {
        double startFov;
        std::vector<double> scales;
        double expectFov;
    };
    const Case cases[] = {
        {90, {2}, 45},
        {90, {0.5}, 110}, // 180 clamped
        {90, {3}, 40},    // 30 clamped
        {90, {1.5, 2}, 45},
        // Scale exactly 1 leaves the zoom where an earlier update of the same gesture put it.
        {90, {2, 1}, 45},
    };
    for (const auto& c : cases) {
        PanoramaCamera cam;
        cam.fieldOfView = c.startFov;
        cam.onScaleStart();
        for (double s : c.scales)
            cam.onScaleUpdate(0, 0, s);
        EXPECT_DOUBLE_EQ(cam.fieldOfView, c.expectFov) << c.scales.size();
        EXPECT_EQ(cam.yaw, 0);
        EXPECT_EQ(cam.pitch, 0);
    }
}

// Each case is the field of view, the scroll delta and the result. The field grows by 0.04 degrees
// per unit, so 90 + 100 gives 94 and 90 − 250 gives 80, while 120 is clamped to 110 and 30 to 40.
TEST(PanoramaCamera, WheelWidensOnScrollDownWithinLimits)
{
    const std::tuple<double, double, double> cases[] = {
        {100, 500, 110}, {90, -1500, 40}, {90, 100, 94}, {90, -250, 80}};
    for (auto [fov, dy, expected] : cases) {
        PanoramaCamera cam;
        cam.fieldOfView = fov;
        cam.onScroll(dy);
        EXPECT_NEAR(cam.fieldOfView, expected, 1e-12) << fov << " " << dy;
    }
}

TEST(PanoramaCamera, LookAtFacesTheDirectionEvenStraightUp)
{
    PanoramaCamera cam;
    // lookAt takes a point, not a unit vector; at distance 400 it still recovers yaw 2.0 and pitch
    // 0.3.
    cam.lookAt(PanoramaMath::directionFromYawPitch(2.0, 0.3) * 400);
    EXPECT_NEAR(cam.yaw, 2.0, 1e-12);
    EXPECT_NEAR(cam.pitch, 0.3, 1e-12);
    cam.lookAt({0, 400, 0});
    EXPECT_NEAR(cam.pitch, M_PI / 2, 1e-12);
    // Looking straight up uses the fallback basis, yet the screen centre must still map to +y and
    // +y must project back to the centre.
    auto centre = cam.directionForScreenPoint(320, 240, 640, 480);
    expectNear(centre, {0, 1, 0}, "straight up");
    auto p = cam.project({0, 1, 0}, 640, 480);
    ASSERT_TRUE(p);
    EXPECT_NEAR(p->x, 320, 1e-9);
    EXPECT_NEAR(p->y, 240, 1e-9);
}
