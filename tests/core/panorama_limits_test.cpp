// Photos whose header claims more than any panorama has, or more than the file
// can hold, are refused before anything is decoded or written: by the tiles,
// by the panorama list's pictures, and by the add.
#include "core/publish/panorama_limits.h"

#include "core/publish/panorama_preview_service.h"
#include "core/publish/panorama_tiles.h"
#include "core/hostile_pictures.h"
#include "core/temp_dir.h"
#include "core/util/error.h"

#include <gtest/gtest.h>
#include <vips/vips.h>

#include <algorithm>
#include <cstdint>
#include <fstream>

using namespace kivra;
using kivra::test::TempDir;
using namespace kivra::test;
namespace fs = std::filesystem;

namespace {

// A real picture made by the picture library: two colours side by side.
void writePicture(const fs::path& file, int width, int height, int bands = 3)
{
    ASSERT_EQ(VIPS_INIT("kivra-tests"), 0);
    VipsImage* canvas = nullptr;
    ASSERT_EQ(vips_black(&canvas, width, height, "bands", bands, nullptr), 0);
    const double colour[3] = {200, 120, 40};
    ASSERT_EQ(vips_draw_rect(canvas, const_cast<double*>(colour), bands, 0, 0, width / 2, height, "fill",
                             TRUE, nullptr),
              0);
    fs::create_directories(file.parent_path());
    ASSERT_EQ(vips_image_write_to_file(canvas, file.c_str(), nullptr), 0) << vips_error_buffer();
    g_object_unref(canvas);
}

std::string bytesOf(const fs::path& file)
{
    return std::to_string(fs::file_size(file)) + " bytes";
}

std::vector<std::string> entries(const fs::path& dir)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct Hostile {
    std::string name;
    std::uint32_t width, height;
    std::string reason;
};

// Each limit, with what the hostile files claimed.
const std::vector<Hostile>& hostiles()
{
    static const std::vector<Hostile> all{
        {"huge.jpg", 60000, 30000, "wider than a panorama can be (at most 32768 pixels)"},
        {"huge.png", 100000, 50000, "wider than a panorama can be (at most 32768 pixels)"},
        {"line.png", 65535, 1, "wider than a panorama can be (at most 32768 pixels)"},
        {"square.png", 32768, 32768, "more pixels than a panorama can have (at most 32768 × 16384)"},
        {"strip.png", 32768, 1,
         "too far from a panorama's 2:1 shape to be cut into tiles (at most 8 times as wide as it is tall)"},
        {"hollow.jpg", 30000, 15000,
         "far more than a file of this size can hold; it is damaged or made to look larger than it is"},
        {"hollow.png", 16384, 8192,
         "far more than a file of this size can hold; it is damaged or made to look larger than it is"},
    };
    return all;
}

void writeHostile(const fs::path& file, const Hostile& h)
{
    if (file.extension() == ".jpg")
        writeJpegHeader(file, h.width, h.height);
    else
        writePngHeader(file, h.width, h.height);
}

std::string refusal(const std::string& label, const fs::path& file, const Hostile& h)
{
    return label + " (" + bytesOf(file) + ") claims " + std::to_string(h.width) + " × " +
           std::to_string(h.height) + " pixels: " + h.reason;
}

} // namespace

TEST(PanoramaLimits, HeadersClaimingMoreThanAPanoramaOrTheFileHoldsAreRefused)
{
    TempDir dir;
    for (const auto& h : hostiles()) {
        SCOPED_TRACE(h.name);
        const fs::path file = dir / h.name;
        writeHostile(file, h);
        ASSERT_LT(fs::file_size(file), 200u);
        EXPECT_EQ(checkPanoramaPlausible(file), refusal(h.name, file, h));
        EXPECT_EQ(checkPanoramaPlausible(file, "panoramas/" + h.name),
                  refusal("panoramas/" + h.name, file, h));
    }
}

TEST(PanoramaLimits, RealPicturesPass)
{
    struct Case {
        std::string name;
        int width, height, bands;
    };
    const std::vector<Case> cases{
        // A blank grey picture packs as small as a picture gets.
        {"blank.png", 8192, 4096, 1},
        {"blank.jpg", 8192, 4096, 1},
        {"full.jpg", 4098, 2049, 3},
        // A strip of one turn: stretched, but allowed.
        {"strip.jpg", 8192, 1024, 3},
        // Too small to be cut into tiles: its shape does not matter.
        {"line.png", 4000, 1, 3},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writePicture(dir / c.name, c.width, c.height, c.bands);
        EXPECT_EQ(checkPanoramaPlausible(dir / c.name), "");
    }
    // What is no picture is left to the reading that follows.
    test::writeText(dir / "notes.jpg", "just text");
    EXPECT_EQ(checkPanoramaPlausible(dir / "notes.jpg"), "");
    EXPECT_EQ(checkPanoramaPlausible(dir / "missing.jpg"), "");
}

TEST(PanoramaLimits, TilesAndListPicturesRefuseThemBeforeWritingAnything)
{
    TempDir project;
    const fs::path panoramas = project / "panoramas";
    std::vector<PanoramaPreviewService::Wanted> wanted;
    for (const auto& h : hostiles()) {
        writeHostile(panoramas / h.name, h);
        wanted.push_back({h.name, 0, 0});
    }
    // A real 2:1 panorama beside them is still cut.
    writePicture(panoramas / "real.jpg", 4098, 2049);
    wanted.push_back({"real.jpg", 0, 0});

    const TileUpdateResult tiles = PanoramaTileService::update(project.path());
    EXPECT_EQ(tiles.cut, 1);
    ASSERT_EQ(tiles.sets.size(), 1u);
    EXPECT_EQ(tiles.sets.front().panorama, "real.jpg");
    std::vector<std::string> expected;
    for (const auto& h : hostiles()) {
        // Those too narrow to be cut are not looked at by the tiles.
        if (h.width >= std::uint32_t(PanoramaTileService::minimumWidth))
            expected.push_back(refusal("panoramas/" + h.name, panoramas / h.name, h) + ".");
    }
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> errors = tiles.errors;
    std::sort(errors.begin(), errors.end());
    EXPECT_EQ(errors, expected);
    // Only the real panorama's set: nothing was started for the others.
    const std::vector<std::string> sets = entries(project / "tiles");
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets.front().rfind("real-", 0), 0u) << sets.front();

    const auto previews = PanoramaPreviewService::update(project.path(), wanted);
    expected.clear();
    for (const auto& h : hostiles())
        expected.push_back(refusal(h.name, panoramas / h.name, h));
    EXPECT_EQ(previews.errors, expected);
    EXPECT_EQ(previews.paths.size(), 1u);
    EXPECT_EQ(previews.paths.count("real.jpg"), 1u);
    EXPECT_EQ(entries(project / "previews"), std::vector<std::string>{"real.jpg-y0.jpg"});

    // Cutting one directly is refused the same way, and the target is not made.
    const Hostile& huge = hostiles()[1];
    try {
        PanoramaTileService::cut(panoramas / huge.name, project / "cut");
        FAIL() << "cut a picture that claims 100000 × 50000 pixels";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()),
                  refusal("panoramas/" + huge.name, panoramas / huge.name, huge) + ".");
    }
    EXPECT_FALSE(fs::exists(project / "cut"));
}
