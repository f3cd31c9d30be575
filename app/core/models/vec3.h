#pragma once
#include <cmath>

namespace kivra {

// A point or direction in the tour player's frame: y up, yaw 0 looks along −x.
struct Vec3 {
    double x = 0;
    double y = 0;
    double z = 0;

    Vec3 operator+(const Vec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vec3 operator-(const Vec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vec3 operator*(double s) const { return {x * s, y * s, z * s}; }
    bool operator==(const Vec3&) const = default;
    double length() const { return std::sqrt(x * x + y * y + z * z); }
    // A zero vector has no direction; it stands for "straight ahead in the file's frame".
    Vec3 normalized() const
    {
        const double len = length();
        if (len == 0)
            return {0, 0, -1};
        return {x / len, y / len, z / len};
    }
    Vec3 cross(const Vec3& b) const { return {y * b.z - z * b.y, z * b.x - x * b.z, x * b.y - y * b.x}; }
};

} // namespace kivra
