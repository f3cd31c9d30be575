/*
 * Byte-level text helpers that behave the same under any locale: ASCII white space tests and
 * trimming, a trim that also drops the multi-byte white space characters listed in unicodeSpaces,
 * hex digit values and ASCII-only lowercasing. trimText relies on the two private scanners. They
 * report how many bytes of white space sit at one end, so a whole UTF-8 sequence is removed in one
 * step.
 */
#include "core/util/text.h"

#include <algorithm>
#include <array>

namespace kivra {
namespace {

// UTF-8 forms of the non-ASCII white space characters.
constexpr std::array<std::string_view, 19> unicodeSpaces = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
    "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
    "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE3\x80\x80", "\xEF\xBB\xBF"};

// Length of the white space character at the start (or end) of `text`, 0 if none.
std::size_t spaceAtFront(std::string_view text)
{
    if (text.empty())
        return 0;
    // ASCII is tested first. No table entry starts or ends with an ASCII byte, so this order does
    // not change the result.
    if (isAsciiSpace(text.front()))
        return 1;
    for (auto space : unicodeSpaces) {
        if (text.starts_with(space))
            return space.size();
    }
    return 0;
}

std::size_t spaceAtBack(std::string_view text)
{
    if (text.empty())
        return 0;
    if (isAsciiSpace(text.back()))
        return 1;
    for (auto space : unicodeSpaces) {
        if (text.ends_with(space))
            return space.size();
    }
    return 0;
}

} // namespace

bool isAsciiSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool isBlank(std::string_view text)
{
    // An empty text counts as blank, since all_of holds on an empty range.
    return std::all_of(text.begin(), text.end(), isAsciiSpace);
}

std::string_view trimAsciiSpace(std::string_view text)
{
    while (!text.empty() && isAsciiSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isAsciiSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string trimText(std::string_view text)
{
    // Loops because several white space characters can follow each other: a tab and then a
    // three-byte table entry before "ab" are removed as 1 byte, then 3 bytes, and the scan stops
    // at 'a'.
    while (std::size_t n = spaceAtFront(text))
        text.remove_prefix(n);
    while (std::size_t n = spaceAtBack(text))
        text.remove_suffix(n);
    return std::string(text);
}

int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string lowerAscii(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return result;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    // Comparing lengths first skips building the two lowered copies when the texts cannot match.
    return a.size() == b.size() && lowerAscii(a) == lowerAscii(b);
}

} // namespace kivra
