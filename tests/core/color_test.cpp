/*
 * Checks colorToHex and parseHexColor on edge values and round trips, and roundToDecimals on ties,
 * carries through nines, tiny values and the largest and infinite doubles.
 */
#include "core/models/color.h"
#include "core/util/decimal_round.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace kivra;

TEST(Color, HexTextOfLow24Bits)
{
    // Only the low 24 bits are shown: 0x12ABCDEF gives #abcdef, -1 has every bit set and gives
    // #ffffff, and the smallest int64 has its low bits all zero and gives #000000.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0x0000FF, "#0000ff"},   {0x00FF88, "#00ff88"}, {0, "#000000"},
        {0xFFFFFF, "#ffffff"},   {0x00B16D, "#00b16d"}, {0x12ABCDEF, "#abcdef"},
        {0xFF000001, "#000001"}, {-1, "#ffffff"},       {std::numeric_limits<std::int64_t>::min(), "#000000"},
    };
    for (auto [color, text] : cases)
        EXPECT_EQ(colorToHex(color), text) << color;
}

TEST(Color, ParsesTypedHex)
{
    struct Case {
        const char* text;
        std::optional<std::int64_t> expected;
    };
    // Three digits are doubled each, so #0b6 reads as 0x00BB66; whitespace around the text is
    // dropped, one "#" is removed wherever it stands, and only three or six hex digits are
    // accepted.
    const Case cases[] = {
        {"#00B16D", 0x00B16D},      {"00b16d", 0x00B16D},      {"  #0b6  ", 0x00BB66},
        {"\t#0b6\n", 0x00BB66},     {"0b#6", 0x00BB66}, // the first "#" goes wherever it stands
        {"a#bc", 0xAABBCC},         {"#FFFFFF", 0xFFFFFF},     {"000000", 0},
        {"12345", std::nullopt},                               // five digits
        {"#12345", std::nullopt},   {"1234567", std::nullopt}, // seven digits
        {"#1234567", std::nullopt}, {"", std::nullopt},        {"   ", std::nullopt},
        {"#", std::nullopt},        {"##abc", std::nullopt}, // only one "#" is removed
        {"# abc", std::nullopt},    {"xyz", std::nullopt},     {"gg0000", std::nullopt},
        {"-12345", std::nullopt}, // no signs
        {"+abcde", std::nullopt},   {"0x0b6", std::nullopt},   {"ab", std::nullopt},
        {"abcd", std::nullopt},     {"1", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseHexColor(c.text), c.expected) << '"' << c.text << '"';
}

TEST(Color, HexRoundTrip)
{
    // Each value survives the trip to text and back unchanged.
    for (std::int64_t color : {0x000000, 0x0b0b0b, 0x00ff88, 0xabcdef, 0xffffff})
        EXPECT_EQ(parseHexColor(colorToHex(color)), color);
}

TEST(DecimalRound, FixedDecimalsReadBack)
{
    struct Case {
        double value;
        int decimals;
        double expected;
    };
    // Results are compared with EXPECT_EQ, so each must equal exactly the double the expected
    // literal gives.
    const Case cases[] = {
        {12.34567, 3, 12.346},   {50, 3, 50},
        {33.33333, 3, 33.333},   {1.234567, 4, 1.2346},
        {-1.234567, 4, -1.2346}, {1.03125, 4, 1.0313}, // an exact tie rounds away from zero
        {-1.03125, 4, -1.0313},  {9.99996, 4, 10},     // carries through the nines
        {0.99995, 4, 1},                               // stored just above the tie
        {2.00005, 4, 2},                               // stored just below it
        {1e300, 4, 1e300},       {5e-324, 4, 0},
        {0.00004, 4, 0},         {std::numeric_limits<double>::max(), 4, std::numeric_limits<double>::max()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(roundToDecimals(c.value, c.decimals), c.expected) << c.value << " @" << c.decimals;
    // Infinity passes through as infinity.
    EXPECT_TRUE(std::isinf(roundToDecimals(INFINITY, 4)));
}
