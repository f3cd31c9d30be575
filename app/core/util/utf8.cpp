/*
 * Validates and repairs UTF-8 by the standard's rules. sequenceAt classifies one sequence from its
 * lead byte and the allowed range of each following byte. isValidUtf8 stops at the first negative
 * result. repairUtf8 writes one replacement character per rejected subpart and resumes right after
 * it.
 */
#include "core/util/utf8.h"

#include <cstdint>
#include <cstring>

namespace kivra {
namespace {

// Length of the well-formed sequence starting at `i`, or the length of its
// maximal ill-formed subpart negated (at least 1).
int sequenceAt(std::string_view s, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    if (b0 < 0x80)
        return 1;
    int need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    // Lead bytes 0x80–0xC1 and 0xF5–0xFF are never valid, so they reach the final else. The
    // narrowed second-byte ranges reject overlong forms (after E0 and F0), surrogates (after ED)
    // and code points above U+10FFFF (after F4).
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        if (b0 == 0xE0)
            lo = 0xA0;
        else if (b0 == 0xED)
            hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        if (b0 == 0xF0)
            lo = 0x90;
        else if (b0 == 0xF4)
            hi = 0x8F;
    } else {
        return -1;
    }
    for (int k = 1; k <= need; ++k) {
        // Running out of input makes the bytes seen so far one ill-formed subpart: E2 82 at the
        // very end yields -2.
        if (i + k >= s.size())
            return -k;
        const unsigned char b = byte(i + k);
        const unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
        if (b < l || b > h)
            return -k;
    }
    return need + 1;
}

} // namespace

bool isValidUtf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        // Plain ASCII, the bulk of a page, eight bytes at a time.
        if (std::uint64_t word; i + 8 <= text.size()) {
            // memcpy reads the eight bytes without an unaligned load. The mask keeps each byte's
            // top bit, and the result is zero only when all eight bytes are ASCII.
            std::memcpy(&word, text.data() + i, 8);
            if ((word & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        const int n = sequenceAt(text, i);
        if (n < 0)
            return false;
        i += static_cast<std::size_t>(n);
    }
    return true;
}

std::string repairUtf8(std::string_view text)
{
    std::string out;
    // The output may be longer than the input, because a single bad byte becomes the three-byte
    // replacement sequence.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const int n = sequenceAt(text, i);
        if (n > 0) {
            out.append(text.substr(i, static_cast<std::size_t>(n)));
            i += static_cast<std::size_t>(n);
        } else {
            out.append("\xEF\xBF\xBD");
            i += static_cast<std::size_t>(-n);
        }
    }
    return out;
}

} // namespace kivra
