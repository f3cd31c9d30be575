#include "core/util/text.h"

#include <array>

namespace kivra {
namespace {

// UTF-8 forms of the non-ASCII white space characters.
constexpr std::array<std::string_view, 19> unicodeSpaces = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
    "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
    "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE3\x80\x80", "\xEF\xBB\xBF"};

bool isAsciiSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Length of the white space character at the start (or end) of `text`, 0 if none.
std::size_t spaceAtFront(std::string_view text)
{
    if (text.empty())
        return 0;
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

std::string trimText(std::string_view text)
{
    while (std::size_t n = spaceAtFront(text))
        text.remove_prefix(n);
    while (std::size_t n = spaceAtBack(text))
        text.remove_suffix(n);
    return std::string(text);
}

} // namespace kivra
