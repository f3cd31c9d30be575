/*
 * Tests PanoramaMath's number text (four decimals, never cut short), the parsing of "x,y,z"
 * position text, and the direction convention: yaw 0 looks along −x, yaw 90 degrees along −z,
 * pitch up is +y, and placed points lie 400 units out.
 */
#include "core/models/panorama_math.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace kivra;

TEST(PanoramaMath, FormatsFourDecimals)
{
    const std::pair<double, const char*> cases[] = {
        {0, "0.0000"}, {-400, "-400.0000"}, {12.34567, "12.3457"}, {-0.00001, "0.0000"}, {1e6, "1000000.0000"}};
    for (auto [value, text] : cases)
        EXPECT_EQ(PanoramaMath::fmt(value), text) << value;
    EXPECT_EQ(PanoramaMath::positionToString({0, 0, -400}), "0.0000,0.0000,-400.0000");
    // Huge values are written whole, never cut off.
    EXPECT_EQ(PanoramaMath::fmt(1e300).size(), 301u + 5u);
}

TEST(PanoramaMath, PlacedPointAtYaw135Pitch10)
{
    const double deg = M_PI / 180;
    auto p = PanoramaMath::positionForDirection(PanoramaMath::directionFromYawPitch(135 * deg, 10 * deg));
    // At radius 400, y = 400 sin 10° = 69.4593. The horizontal part, 393.92, times −cos 135° gives
    // x = 278.5457, and times −sin 135° gives z = −278.5457.
    EXPECT_EQ(PanoramaMath::positionToString(p), "278.5457,69.4593,-278.5457");
}

TEST(PanoramaMath, ParsesPositionText)
{
    struct Case {
        const char* text;
        std::optional<Vec3> expected;
    };
    // Exactly three finite numbers are accepted, and spaces around them and exponents are allowed.
    // A missing field, a fourth field, letters or nan are refused.
    const Case cases[] = {
        {"1,2,3", Vec3{1, 2, 3}},
        {" 1.5 , -2e2 ,3 ", Vec3{1.5, -200, 3}},
        {"1,2", std::nullopt},
        {"1,2,3,4", std::nullopt},
        {"1,,3", std::nullopt},
        {"a,b,c", std::nullopt},
        {"1,2,nan", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PanoramaMath::positionFromString(c.text), c.expected) << c.text;
}

TEST(PanoramaMath, DirectionsRoundTrip)
{
    // yaw 0 looks along −x; yaw 90° along −z; pitch up is +y.
    auto ahead = PanoramaMath::directionFromYawPitch(0, 0);
    EXPECT_NEAR(ahead.x, -1, 1e-12);
    auto left = PanoramaMath::directionFromYawPitch(M_PI / 2, 0);
    EXPECT_NEAR(left.z, -1, 1e-12);
    auto up = PanoramaMath::directionFromYawPitch(0, M_PI / 2);
    EXPECT_NEAR(up.y, 1, 1e-12);
    for (double yaw : {-3.0, -1.0, 0.0, 0.5, 2.5})
        for (double pitch : {-1.2, 0.0, 0.7}) {
            auto yp = PanoramaMath::yawPitchFromDirection(PanoramaMath::directionFromYawPitch(yaw, pitch) * 7);
            EXPECT_NEAR(yp.yaw, yaw, 1e-9);
            EXPECT_NEAR(yp.pitch, pitch, 1e-9);
        }
    // A zero vector still yields a unit vector, (0, 0, −1).
    EXPECT_EQ(Vec3{}.normalized(), (Vec3{0, 0, -1}));
    // The input's length, 5 here, does not matter: the point is placed 400 out.
    EXPECT_NEAR(PanoramaMath::positionForDirection({3, 0, 4}).length(), 400, 1e-9);
}
