#pragma once
#include <string>
#include <string_view>

namespace kivra {

// True for the ASCII white space bytes: space, tab, line feed, carriage
// return, form feed and vertical tab (what std::isspace gives in the C locale,
// whatever locale the app runs in).
bool isAsciiSpace(char c);

// True when `text` is empty or holds only ASCII white space.
bool isBlank(std::string_view text);

// `text` without the ASCII white space at both ends.
std::string_view trimAsciiSpace(std::string_view text);

// Trims white space at both ends of UTF-8 text: ASCII white space and the
// Unicode space characters (no-break space, ideographic space, BOM, …).
std::string trimText(std::string_view text);

// The value of a hexadecimal digit ('0'-'9', 'a'-'f', 'A'-'F'), -1 for any
// other character.
int hexDigitValue(char c);

// `text` with the ASCII capitals A-Z made small; every other byte as it is
// (the same under every locale).
std::string lowerAscii(std::string_view text);

// True when `a` and `b` differ at most in the case of ASCII letters.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

} // namespace kivra
