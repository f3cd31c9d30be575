#include "core/models/panorama_math.h"

#include "core/util/text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

namespace kivra {
namespace {

// Whether a plain decimal number that does not fit a double is below the
// smallest one (rather than above the largest): the power of ten of its first
// significant digit is negative.
bool isBelowSmallest(std::string_view body)
{
    const auto e = body.find_first_of("eE");
    const std::string_view mantissa = body.substr(0, e);
    long long exponent = 0;
    if (e != std::string_view::npos) {
        std::string_view digits = body.substr(e + 1);
        const bool negative = !digits.empty() && digits.front() == '-';
        if (!digits.empty() && (digits.front() == '-' || digits.front() == '+'))
            digits.remove_prefix(1);
        for (char c : digits)
            exponent = std::min(exponent * 10 + (c - '0'), 1'000'000'000LL);
        if (negative)
            exponent = -exponent;
    }
    const auto point = std::min(mantissa.find('.'), mantissa.size());
    const auto first = mantissa.find_first_of("123456789");
    if (first == std::string_view::npos)
        return true;
    const long long lead = first < point ? static_cast<long long>(point - first) - 1
                                         : -static_cast<long long>(first - point);
    return lead + exponent < 0;
}

// A plain decimal number ("-12.5", "+3", ".5", "1e-3"), read the same way in
// every locale.
std::optional<double> parseNumber(std::string_view piece)
{
    const std::string_view text = trimAsciiSpace(piece);
    if (text.empty())
        return std::nullopt;
    // A stored position is plain decimal: no hex, "inf" or "nan".
    for (char c : text)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E'))
            return std::nullopt;
    std::string_view body = text;
    if (body.front() == '+') {
        body.remove_prefix(1);
        if (body.empty() || body.front() == '+' || body.front() == '-')
            return std::nullopt;
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
    if (end != body.data() + body.size())
        return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Too small rounds to zero; too large is refused.
        if (!isBelowSmallest(body.front() == '-' ? body.substr(1) : body))
            return std::nullopt;
        value = body.front() == '-' ? -0.0 : 0.0;
    } else if (ec != std::errc{}) {
        return std::nullopt;
    }
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

std::string PanoramaMath::fmt(double value)
{
    // Four decimals in fixed notation, as "%.4f" in the C locale writes them,
    // whatever the user's locale. Big enough for the largest double.
    char buffer[400];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 4).ptr;
    std::string text(buffer, end);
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
    return {-std::cos(yaw) * std::cos(pitch), std::sin(pitch), -std::sin(yaw) * std::cos(pitch)};
}

YawPitch PanoramaMath::yawPitchFromDirection(const Vec3& direction)
{
    const Vec3 n = direction.normalized();
    return {std::atan2(-n.z, -n.x), std::asin(std::clamp(n.y, -1.0, 1.0))};
}

Vec3 PanoramaMath::positionForDirection(const Vec3& direction) { return direction.normalized() * hotspotRadius; }

} // namespace kivra
