#pragma once
#include "core/models/vec3.h"

#include <optional>
#include <string>
#include <string_view>

namespace kivra {

struct YawPitch {
    double yaw = 0;
    double pitch = 0;
};

// Directions on the panorama sphere and the stored text form of a hotspot position.
class PanoramaMath {
public:
    static constexpr double hotspotRadius = 400.0;

    // Fixed-point with exactly four decimals: 0 → "0.0000", −400 → "-400.0000".
    static std::string fmt(double value);
    // "x,y,z" with four decimals each.
    static std::string positionToString(const Vec3& position);
    // Exactly three comma-separated numbers (white space around each allowed), or nothing.
    static std::optional<Vec3> positionFromString(std::string_view text);

    static Vec3 directionFromYawPitch(double yaw, double pitch);
    static YawPitch yawPitchFromDirection(const Vec3& direction);
    static Vec3 positionForDirection(const Vec3& direction);
};

} // namespace kivra
