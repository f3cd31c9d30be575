#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kivra {

// Colours are integers 0xRRGGBB; bits above the low 24 are ignored wherever a
// colour is taken in.

// "#" and the low 24 bits as six lower-case hex digits: 0x00FF88 → "#00ff88".
std::string colorToHex(std::int64_t color);

// Reads a colour the user typed: white space around it and the first "#"
// (wherever it stands) are dropped; three hex digits are doubled ("abc" reads
// as "aabbcc"); six hex digits give their value; anything else gives nothing.
std::optional<std::int64_t> parseHexColor(std::string_view text);

} // namespace kivra
