// A partial photo sphere in the built tour: placed where its metadata says on a
// neutral ground, in the tiles and the previews alike; a photo whose metadata
// does not fit it is shown whole, with a warning.
#include "core/publish/panorama_preview_service.h"
#include "core/publish/panorama_tiles.h"

#include "photo_fixtures.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <vips/vips.h>

#include <cmath>

using namespace kivra;
using kivra::test::TempDir;
namespace fs = std::filesystem;

namespace {

struct Rgb {
    int r = -1, g = -1, b = -1;
};

Rgb pixelOf(const fs::path& picture, double fx, double fy)
{
    VipsImage* image = vips_image_new_from_file(picture.c_str(), nullptr);
    EXPECT_NE(image, nullptr) << picture;
    if (!image)
        return {};
    const int x = std::clamp(int(fx * vips_image_get_width(image)), 0, vips_image_get_width(image) - 1);
    const int y = std::clamp(int(fy * vips_image_get_height(image)), 0, vips_image_get_height(image) - 1);
    double* values = nullptr;
    int n = 0;
    EXPECT_EQ(vips_getpoint(image, &values, &n, x, y, nullptr), 0);
    const Rgb c{int(std::lround(values[0])), int(std::lround(values[1])), int(std::lround(values[2]))};
    g_free(values);
    g_object_unref(image);
    return c;
}

::testing::AssertionResult looksLike(Rgb seen, Rgb wanted)
{
    if (std::abs(seen.r - wanted.r) < 24 && std::abs(seen.g - wanted.g) < 24 && std::abs(seen.b - wanted.b) < 24)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "seen " << seen.r << "," << seen.g << "," << seen.b << " wanted "
                                         << wanted.r << "," << wanted.g << "," << wanted.b;
}

const Rgb red{220, 30, 30};
const Rgb green{30, 200, 40};
const Rgb grey{128, 128, 128};

// A photo of 1024 × 512 covering yaw -90..90 and pitch 45..-45 of a full panorama
// of 2048 × 1024: red, with a green patch at the right end (yaw 45..90).
void writePartial(const fs::path& photo)
{
    kivra::test::makeJpeg(photo, 1024, 512, red.r, red.g, red.b, {{768, 0, 256, 512, double(green.r), double(green.g), double(green.b)}});
    kivra::test::writeTags(photo, kivra::test::cropTags(1024, 512, 512, 256, 2048));
}

} // namespace

TEST(PartialPanorama, TilesPlaceThePhotoOnItsFullPanorama)
{
    TempDir dir;
    const fs::path panoramas = dir / "panoramas";
    fs::create_directories(panoramas);
    writePartial(panoramas / "partial.jpg");
    // Says it is 3000 × 1000 pixels of a panorama: it is not.
    kivra::test::makeJpeg(panoramas / "wrong.jpg", 1024, 512, 90, 90, 90);
    kivra::test::writeTags(panoramas / "wrong.jpg", kivra::test::cropTags(3000, 1000, 0, 0, 4000));
    kivra::test::makeJpeg(panoramas / "plain.jpg", 1024, 512, 90, 90, 90);

    const TileUpdateResult r = PanoramaTileService::update(dir.path());
    EXPECT_TRUE(r.errors.empty());
    ASSERT_EQ(r.sets.size(), 1u);  // small photos without a crop stay one picture
    EXPECT_EQ(r.sets[0].panorama, "partial.jpg");
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_NE(r.warnings[0].find("panoramas/wrong.jpg: the photo says its pixels are 3000 × 1000 but it has 1024 × 512"),
              std::string::npos)
        << r.warnings[0];

    const fs::path set = dir.path() / r.sets[0].folder;
    const Json d = r.sets[0].description;
    EXPECT_EQ(d["width"], 2048);
    EXPECT_EQ(d["height"], 1024);
    // The coarsest level, one tile a face: the front (yaw 0) and the right (yaw
    // 90) look into the photo; the back, up and down into the uncovered part.
    auto face = [&](const std::string& name, double fx, double fy) {
        return pixelOf(set / (name + "_files") / "0" / "0_0.jpg", fx, fy);
    };
    ASSERT_EQ(d["levels"][0]["tiles"], 1);
    EXPECT_TRUE(looksLike(face("f", 0.9, 0.9), red));     // yaw ~ 39, pitch ~ -32
    EXPECT_TRUE(looksLike(face("f", 0.1, 0.1), red));     // yaw ~ -39, pitch ~ 32
    EXPECT_TRUE(looksLike(face("r", 0.2, 0.9), green));   // yaw ~ 59, pitch ~ -34
    EXPECT_TRUE(looksLike(face("b", 0.5, 0.5), grey));
    EXPECT_TRUE(looksLike(face("u", 0.5, 0.5), grey));
    EXPECT_TRUE(looksLike(face("d", 0.5, 0.5), grey));
}

TEST(PartialPanorama, PreviewsShowThePhotoWhereItBelongs)
{
    TempDir dir;
    fs::create_directories(dir / "panoramas");
    writePartial(dir / "panoramas" / "partial.jpg");
    const auto r = PanoramaPreviewService::update(dir.path(), {{"partial.jpg", 0, 0}});
    ASSERT_TRUE(r.errors.empty());
    const fs::path front = dir.path() / r.paths.at("partial.jpg");
    EXPECT_TRUE(looksLike(pixelOf(front, 0.5, 0.5), red));
    // 120° across: the left and right sixths look past the photo's edge to yaw -60 and +60.
    EXPECT_TRUE(looksLike(pixelOf(front, 0.9, 0.5), green));
    EXPECT_TRUE(looksLike(pixelOf(front, 0.5, 0.02), red)); // pitch ~ 20 in the photo still

    const auto back = PanoramaPreviewService::update(dir.path(), {{"partial.jpg", 180, 0}});
    ASSERT_TRUE(back.errors.empty());
    EXPECT_TRUE(looksLike(pixelOf(dir.path() / back.paths.at("partial.jpg"), 0.5, 0.5), grey));
}
