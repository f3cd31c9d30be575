/*
 * Checks the byte-level text helpers against tables of inputs: which bytes count as ASCII white
 * space, how blank text is detected and trimmed with and without Unicode spaces, hex digit values,
 * strict UTF-8 validation and ASCII-only case folding. The tests are independent of each other.
 * The loops over all 256 byte values compare each helper's result with an expectation the test
 * computes itself, so no byte is left out.
 */
#include "core/util/text.h"
#include "core/util/utf8.h"

#include <gtest/gtest.h>

#include <string>

using namespace kivra;

TEST(Text, AsciiSpaceIsTheSixWhiteSpaceBytes)
{
    // Every char value is tried, bytes 128 to 255 included (negative where char is signed), and
    // all of them must map to false.
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        const bool expected = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
        EXPECT_EQ(isAsciiSpace(c), expected) << "byte " << b;
    }
}

TEST(Text, BlankAndTrimmed)
{
    struct Case {
        std::string text;
        bool blank;
        std::string asciiTrimmed;
        std::string trimmed; // Unicode spaces trimmed too
    };
    // isBlank is false for the rows holding non-ASCII spaces even where trimText empties them, so
    // blank means ASCII white space only. trimAsciiSpace keeps the no-break space in " \xC2\xA0 "
    // because only the outer ASCII spaces are removed.
    const Case cases[] = {
        {"", true, "", ""},
        {" \t\n\r\f\v", true, "", ""},
        {"  Hall  ", false, "Hall", "Hall"},
        {"\tGreat hall\r\n", false, "Great hall", "Great hall"},
        {"a", false, "a", "a"},
        {std::string("\0", 1), false, std::string("\0", 1), std::string("\0", 1)}, // NUL is no white space
        {"\xC2\xA0Hall\xE3\x80\x80", false, "\xC2\xA0Hall\xE3\x80\x80", "Hall"}, // no-break, ideographic
        {"\xEF\xBB\xBF \xE2\x80\x83", false, "\xEF\xBB\xBF \xE2\x80\x83", ""},   // BOM, em space
        {" \xC2\xA0 ", false, "\xC2\xA0", ""},
        {"caf\xC3\xA9 ", false, "caf\xC3\xA9", "caf\xC3\xA9"}, // a letter's last byte is not space
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isBlank(c.text), c.blank) << c.text;
        EXPECT_EQ(trimAsciiSpace(c.text), c.asciiTrimmed) << c.text;
        EXPECT_EQ(trimText(c.text), c.trimmed) << c.text;
    }
}

TEST(Text, HexDigitValues)
{
    const std::string digits = "0123456789abcdef";
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        // Upper-case ASCII letters are folded before the lookup, so 'F' finds index 15; any other
        // byte, those above 127 included, is looked up as it is and is not found.
        const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        const auto at = c == '\0' ? std::string::npos : digits.find(lower);
        const int expected = at == std::string::npos ? -1 : static_cast<int>(at);
        EXPECT_EQ(hexDigitValue(c), expected) << "byte " << b;
    }
    EXPECT_EQ(hexDigitValue('F'), 15);
    EXPECT_EQ(hexDigitValue('g'), -1);
    EXPECT_EQ(hexDigitValue('-'), -1);
}

TEST(Text, Utf8IsCheckedStrictly)
{
    struct Case {
        std::string bytes;
        bool valid;
        const char* what;
    };
    // The valid rows sit at the edges of the accepted ranges. The invalid rows cover truncation,
    // stray or missing continuation bytes, overlong forms, the surrogate range and values beyond
    // U+10FFFF.
    const Case cases[] = {
        {"", true, "empty"},
        {"plain", true, "ASCII"},
        {"caf\xC3\xA9", true, "two bytes"},
        {"\xE2\x82\xAC", true, "three bytes"},
        {"\xF0\x9F\x98\x80", true, "four bytes"},
        {"\xED\x9F\xBF", true, "U+D7FF, just below the surrogates"},
        {"\xF4\x8F\xBF\xBF", true, "U+10FFFF, the last code point"},
        {"\xC3", false, "cut short"},
        {"\xE2\x82", false, "cut short"},
        {"\x80", false, "lone continuation byte"},
        {"\xC3\x28", false, "not a continuation byte"},
        {"\xC0\xAF", false, "overlong two bytes"},
        {"\xC1\xBF", false, "overlong two bytes"},
        {"\xE0\x80\xAF", false, "overlong three bytes"},
        {"\xF0\x80\x80\xAF", false, "overlong four bytes"},
        {"\xED\xA0\x80", false, "surrogate U+D800"},
        {"\xED\xBF\xBF", false, "surrogate U+DFFF"},
        {"\xF4\x90\x80\x80", false, "beyond U+10FFFF"},
        {"\xF5\x80\x80\x80", false, "lead byte F5"},
        {"\xFF", false, "byte FF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << c.what;
}

TEST(Text, AsciiCaseOnly)
{
    // Only A-Z change: bytes of UTF-8 letters stay, whatever the locale.
    EXPECT_EQ(lowerAscii("Content-Length"), "content-length");
    EXPECT_EQ(lowerAscii("HTTP://X.JPG"), "http://x.jpg");
    // Only the ASCII T becomes t; the two-byte letters around it are left untouched.
    EXPECT_EQ(lowerAscii("\xC3\x89T\xC3\x89"), "\xC3\x89t\xC3\x89");
    // These bytes lie just outside A-Z and a-z, so none of them changes.
    EXPECT_EQ(lowerAscii("@[`{"), "@[`{");
    EXPECT_TRUE(equalsIgnoringAsciiCase("Chunked", "chunked"));
    EXPECT_TRUE(equalsIgnoringAsciiCase("", ""));
    EXPECT_FALSE(equalsIgnoringAsciiCase("chunked", "chunke"));
    EXPECT_FALSE(equalsIgnoringAsciiCase("@", "`")); // 0x40 and 0x60 differ by the case bit but are not letters
}
