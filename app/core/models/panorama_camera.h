#pragma once
#include "core/models/vec3.h"

#include <optional>

namespace kivra {

// The pinhole camera of the panorama sphere view: where it looks, how far it
// is zoomed, and how screen points and sphere directions map onto each other.
// Screen sizes and points are in logical pixels; the field of view is vertical.
class PanoramaCamera {
  public:
    // Just short of straight up/down, so dragging never flips the picture over.
    static constexpr double pitchLimit = 1.5507963267948965;
    static constexpr double minFieldOfView = 40;
    static constexpr double maxFieldOfView = 110;
    static constexpr double initialFieldOfView = 90;
    // Radians turned per pixel dragged at a 90° field of view.
    static constexpr double dragRadiansPerPixel = 0.006;
    // Degrees of field of view per pixel scrolled.
    static constexpr double scrollDegreesPerPixel = 0.04;
    // Points closer to the camera plane than this (dot with forward) are not drawn.
    static constexpr double nearDepth = 0.05;

    struct Basis {
        Vec3 forward;
        Vec3 right;
        Vec3 up;
    };
    struct ScreenPoint {
        double x = 0;
        double y = 0;
    };

    double yaw = 0;
    double pitch = 0;
    double fieldOfView = initialFieldOfView;
    double fieldOfViewAtGestureStart = initialFieldOfView;

    static Basis basisFor(double yaw, double pitch);
    Basis cameraBasis() const { return basisFor(yaw, pitch); }
    // Focal length in pixels for a view of the given height.
    double projectionScale(double height) const;
    // Unit direction under a point of a width × height view.
    Vec3 directionForScreenPoint(double x, double y, double width, double height) const;
    // Where a direction lands on a width × height view; nothing when it is not
    // at least nearDepth in front of the camera.
    std::optional<ScreenPoint> project(const Vec3& direction, double width, double height) const;

    // Gestures. A drag is a scale update with factor 1; the factor is relative to
    // the gesture's start, the focal movement (dx, dy) to the previous update.
    void onScaleStart() { fieldOfViewAtGestureStart = fieldOfView; }
    void onScaleUpdate(double dx, double dy, double scale);
    // Scrolling down (positive dy) widens the view.
    void onScroll(double dy);
    // Faces a direction; pitch is not limited, so straight up or down is allowed.
    void lookAt(const Vec3& direction);
};

} // namespace kivra
