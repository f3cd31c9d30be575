// Numbers written and read as text must not depend on the user's locale: the
// app runs with the C locale taken from the environment (Qt sets it at start-up),
// and a comma-decimal locale must change nothing on disk.
//
// The locale runs registered in CTest set KIVRA_TEST_USER_LOCALE=1 with
// LC_ALL=de_DE.UTF-8; the whole program then runs under that locale, as the app would.
#include "core/models/color.h"
#include "core/project/kvr_service.h"
#include "core/models/panorama_math.h"
#include "core/publish/tour_build_service.h"
#include "temp_dir.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

using namespace kivra;

namespace {

bool userLocaleRun() { return std::getenv("KIVRA_TEST_USER_LOCALE") != nullptr; }

class UserLocaleEnvironment : public ::testing::Environment {
  public:
    void SetUp() override
    {
        if (userLocaleRun())
            std::setlocale(LC_ALL, "");
    }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new UserLocaleEnvironment);

// Switches the numeric locale for one scope to the first of `names` that the
// machine has; the previous locale comes back afterwards.
class NumericLocale {
  public:
    explicit NumericLocale(std::initializer_list<const char*> names)
        : m_previous(std::setlocale(LC_NUMERIC, nullptr))
    {
        for (const char* name : names)
            if (std::setlocale(LC_NUMERIC, name))
                break;
    }
    ~NumericLocale() { std::setlocale(LC_NUMERIC, m_previous.c_str()); }
    NumericLocale(const NumericLocale&) = delete;
    NumericLocale& operator=(const NumericLocale&) = delete;
    static bool commaDecimal() { return std::strcmp(std::localeconv()->decimal_point, ",") == 0; }

  private:
    std::string m_previous;
};

NumericLocale commaLocale() { return NumericLocale{"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "id_ID.UTF-8"}; }

} // namespace

TEST(UserLocale, LocaleRunsReallyUseACommaDecimalPoint)
{
    if (!userLocaleRun())
        GTEST_SKIP() << "only checked in the locale runs";
    // Without the locale installed the run would prove nothing.
    EXPECT_STREQ(std::localeconv()->decimal_point, ",")
        << "LC_ALL=" << (std::getenv("LC_ALL") ? std::getenv("LC_ALL") : "") << " is not installed";
}

TEST(NumbersAsText, SameUnderACommaDecimalLocale)
{
    const NumericLocale locale = commaLocale();
    if (!NumericLocale::commaDecimal())
        GTEST_SKIP() << "no comma-decimal locale on this machine";
    EXPECT_EQ(PanoramaMath::positionToString({278.54567, 69.45931, -278.54567}), "278.5457,69.4593,-278.5457");
    EXPECT_EQ(PanoramaMath::fmt(-0.00001), "0.0000");
    EXPECT_EQ(PanoramaMath::positionFromString("278.5457,69.4593,-278.5457"),
              (Vec3{278.5457, 69.4593, -278.5457}));
    EXPECT_EQ(PanoramaMath::positionFromString(" +1.5e2, .5 ,-2."), (Vec3{150, 0.5, -2}));
    // A comma is the separator, never a decimal point.
    EXPECT_EQ(PanoramaMath::positionFromString("278,5457,69,4593,-278,5457"), std::nullopt);
    EXPECT_EQ(colorToHex(0x00B16D), "#00b16d");
    EXPECT_EQ(parseHexColor("#00B16D"), 0x00B16D);
}

TEST(NumbersAsText, StoredAndBuiltTourAreTheSameBytesUnderACommaDecimalLocale)
{
    // The same project built in the C locale and in a comma-decimal one.
    const auto buildOnce = [](bool comma) {
        test::TempDir dir;
        const NumericLocale locale = comma ? commaLocale() : NumericLocale{"C"};
        EXPECT_EQ(NumericLocale::commaDecimal(), comma);
        test::writeText(dir / "index.html",
                        "<html><script>/*panoramas*//*panoramas-end*/ /*customjs*//*customjs-end*/</script></html>");
        const Vec3 position = PanoramaMath::positionForDirection(PanoramaMath::directionFromYawPitch(2.356, 0.1745));
        KvrService::addPanorama(dir.path(), "room.jpg");
        KvrService::addHotspot(dir.path(), "room.jpg", PanoramaMath::positionToString(position), "Door");
        Json document = *KvrService::read(dir.path());
        document["tourmap"] = Json{{"image", "map.png"}, {"scale", 0.5},
                                   {"hotspots", Json::array({Json{{"image", "pin.png"}, {"posX", 12.25}, {"posY", 0.125}}})}};
        KvrService::write(dir.path(), document);
        TourBuildService::build(dir.path());
        // Hotspot ids are random: compare everything else.
        const std::string id = document["panoramas"][0]["hotspots"][0]["hotspotid"];
        const auto withoutId = [&](std::string text) {
            for (auto at = text.find(id); at != std::string::npos; at = text.find(id))
                text.replace(at, id.size(), "xxxxx");
            return text;
        };
        return std::pair{withoutId(test::readText(dir / "KVRProject.kvr")), withoutId(test::readText(dir / "index.html"))};
    };
    {
        const NumericLocale probe = commaLocale();
        if (!NumericLocale::commaDecimal())
            GTEST_SKIP() << "no comma-decimal locale on this machine";
    }
    const auto plain = buildOnce(false);
    const auto comma = buildOnce(true);
    EXPECT_NE(plain.first.find("\"position\": \"278.4931,69.4463,-278.6015\""), std::string::npos) << plain.first;
    EXPECT_NE(plain.second.find("278.4931, 69.4463, -278.6015"), std::string::npos) << plain.second;
    EXPECT_NE(plain.second.find("12.25"), std::string::npos) << plain.second;
    EXPECT_EQ(comma.first, plain.first);
    EXPECT_EQ(comma.second, plain.second);
}
