/*
 * Converts hotspot positions between "x,y,z" text with four decimals and Vec3, and maps between
 * yaw/pitch angles, unit directions and points on the hotspot sphere. Parsing is strict: a
 * position needs exactly three comma-separated plain decimal numbers, each trimmed and finite,
 * with hex and named values refused.
 */
#include "core/services/panorama_math.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kivra {
namespace {

// Returns an empty view when the input is all whitespace; otherwise strips both ends.
std::string_view trim(std::string_view s)
{
    const char* ws = " \t\n\r\f\v";
    auto b = s.find_first_not_of(ws);
    if (b == std::string_view::npos)
        return {};
    auto e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

std::optional<double> parseNumber(std::string_view piece)
{
    const std::string text(trim(piece));
    if (text.empty())
        return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    // Trailing text after the number, as in "1.5x", leaves end short of the string's end and
    // fails.
    if (end != text.c_str() + text.size())
        return std::nullopt;
    // strtod also reads hex, "inf" and "nan"; a stored position is plain decimal.
    for (char c : text)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E'))
            return std::nullopt;
    // An overflow such as "1e400" reads as infinity and is refused here.
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

std::string PanoramaMath::fmt(double value)
{
    // Big enough for the largest double in fixed notation.
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%.4f", value);
    std::string text = buffer;
    // A tiny negative such as -0.00004 prints as "-0.0000"; it is stored as plain zero instead.
    if (text == "-0.0000")
        text = "0.0000";
    return text;
}

std::string PanoramaMath::positionToString(const Vec3& p)
{
    return fmt(p.x) + "," + fmt(p.y) + "," + fmt(p.z);
}

std::optional<Vec3> PanoramaMath::positionFromString(std::string_view text)
{
    double values[3];
    int count = 0;
    std::size_t start = 0;
    while (true) {
        auto comma = text.find(',', start);
        auto piece = text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        // A fourth piece fails before it is parsed, so "1,2,3," is refused as well as "1,2,3,4".
        if (count == 3)
            return std::nullopt;
        auto value = parseNumber(piece);
        if (!value)
            return std::nullopt;
        values[count++] = *value;
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    if (count != 3)
        return std::nullopt;
    return Vec3{values[0], values[1], values[2]};
}

Vec3 PanoramaMath::directionFromYawPitch(double yaw, double pitch)
{
    // Yaw 0 and pitch 0 look along -x, and pitch π/2 gives (0,1,0).
    return {-std::cos(yaw) * std::cos(pitch), std::sin(pitch), -std::sin(yaw) * std::cos(pitch)};
}

YawPitch PanoramaMath::yawPitchFromDirection(const Vec3& direction)
{
    const Vec3 n = direction.normalized();
    // The clamp keeps asin defined when rounding leaves y a hair past ±1.
    return {std::atan2(-n.z, -n.x), std::asin(std::clamp(n.y, -1.0, 1.0))};
}

Vec3 PanoramaMath::positionForDirection(const Vec3& direction) { return direction.normalized() * hotspotRadius; }

} // namespace kivra
