/*
 * Holds the view's yaw, pitch and field of view, and turns them into a camera basis, a focal
 * length in pixels and mappings between screen points and sphere directions. The gesture handlers
 * change those three fields; onScaleStart must run before a gesture's updates so each pinch scales
 * from the field of view it started at.
 */
#include "core/models/panorama_camera.h"

#include "core/models/panorama_math.h"

#include <algorithm>
#include <cmath>

namespace kivra {
namespace {

double dot(const Vec3& a, const Vec3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

} // namespace

PanoramaCamera::Basis PanoramaCamera::basisFor(double yaw, double pitch)
{
    const Vec3 forward = PanoramaMath::directionFromYawPitch(yaw, pitch);
    // The cross product with world up has length cos(pitch), which vanishes at ±90°.
    const Vec3 c = forward.cross({0, 1, 0});
    // Looking straight up or down leaves no horizon to take "right" from.
    const Vec3 right = c.length() >= 0.000001 ? c.normalized() : Vec3{1, 0, 0};
    const Vec3 up = right.cross(forward).normalized();
    return {forward, right, up};
}

double PanoramaCamera::projectionScale(double height) const
{
    // At 90°, tan(45°) is 1, so a view 800 pixels high gets a focal length of 400.
    return height / (2 * std::tan(fieldOfView * M_PI / 180 / 2));
}

Vec3 PanoramaCamera::directionForScreenPoint(double x, double y, double width, double height) const
{
    const Basis b = cameraBasis();
    const double f = projectionScale(height);
    const double a = (x - width / 2) / f;
    const double v = (height / 2 - y) / f;
    return (b.right * a + b.up * v + b.forward * 1.0).normalized();
}

std::optional<PanoramaCamera::ScreenPoint> PanoramaCamera::project(const Vec3& direction, double width,
                                                                   double height) const
{
    const Basis b = cameraBasis();
    const double depth = dot(direction, b.forward);
    // The negated test also turns away a NaN depth.
    if (!(depth > nearDepth))
        return std::nullopt;
    const double f = projectionScale(height);
    return ScreenPoint{width / 2 + dot(b.right, direction) / depth * f,
                       height / 2 - dot(b.up, direction) / depth * f};
}

void PanoramaCamera::onScaleUpdate(double dx, double dy, double scale)
{
    // Drags turn slower when zoomed in: at 45°, k is 0.5, and 100 pixels turn 0.3 radians.
    const double k = fieldOfView / 90;
    yaw -= dx * dragRadiansPerPixel * k;
    pitch = std::clamp(pitch + dy * dragRadiansPerPixel * k, -pitchLimit, pitchLimit);
    // A pinch from 90° with factor 2 gives 45°; factor 1 (a drag) and non-positive factors leave
    // the zoom alone.
    if (scale != 1 && scale > 0)
        fieldOfView = std::clamp(fieldOfViewAtGestureStart / scale, minFieldOfView, maxFieldOfView);
}

void PanoramaCamera::onScroll(double dy)
{
    fieldOfView = std::clamp(fieldOfView + dy * scrollDegreesPerPixel, minFieldOfView, maxFieldOfView);
}

void PanoramaCamera::lookAt(const Vec3& direction)
{
    const YawPitch yp = PanoramaMath::yawPitchFromDirection(direction);
    yaw = yp.yaw;
    pitch = yp.pitch;
}

} // namespace kivra
