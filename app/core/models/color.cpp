/*
 * Converts colours between integers and "#rrggbb" text; formatting keeps the low 24 bits, and
 * parsing accepts only six hex digits or three doubled ones.
 */
#include "core/models/color.h"

#include "core/util/text.h"

#include <charconv>
#include <string>

namespace kivra {

std::string colorToHex(std::int64_t color)
{
    // "#rrggbb" in lower case, zero-padded.
    char digits[8];
    const auto end = std::to_chars(digits, digits + sizeof digits, static_cast<unsigned>(color & 0xFFFFFF), 16).ptr;
    std::string text = "#";
    // to_chars writes no leading zeros, so 0x00FF88 gives "ff88" and two "0"s are padded in front.
    text.append(6 - static_cast<std::size_t>(end - digits), '0');
    text.append(digits, end);
    return text;
}

std::optional<std::int64_t> parseHexColor(std::string_view text)
{
    std::string digits(trimAsciiSpace(text));
    // Only one "#" goes, so "##abc" stays four characters and fails the size check.
    if (auto hash = digits.find('#'); hash != std::string::npos)
        digits.erase(hash, 1);
    if (digits.size() == 3)
        digits = {digits[0], digits[0], digits[1], digits[1], digits[2], digits[2]};
    if (digits.size() != 6)
        return std::nullopt;
    std::int64_t value = 0;
    for (char c : digits) {
        const int v = hexDigitValue(c);
        if (v < 0)
            return std::nullopt;
        value = value * 16 + v;
    }
    return value;
}

} // namespace kivra
