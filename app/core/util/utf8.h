#pragma once
#include <string>
#include <string_view>

namespace kivra {

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or code
// points beyond U+10FFFF).
bool isValidUtf8(std::string_view text);

// `text` with every malformed sequence replaced by U+FFFD, one replacement per
// maximal ill-formed subpart, as browsers decode.
std::string repairUtf8(std::string_view text);

} // namespace kivra
