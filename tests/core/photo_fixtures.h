#pragma once
// Small photos with camera metadata for the tests: pixels made by the picture
// library, tags written by exiftool as cameras and stitching programs write them.
#include <gtest/gtest.h>
#include <vips/vips.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace kivra::test {

struct Patch {
    int left, top, width, height;
    double r, g, b;
};

// A JPEG of `width` × `height` of one colour with coloured patches on it.
inline void makeJpeg(const std::filesystem::path& file, int width, int height, double r, double g, double b,
                     const std::vector<Patch>& patches = {})
{
    static const bool ready = vips_init("kivra-tests") == 0;
    ASSERT_TRUE(ready);
    VipsImage* black = nullptr;
    ASSERT_EQ(vips_black(&black, width, height, "bands", 3, nullptr), 0) << vips_error_buffer();
    VipsImage* canvas = nullptr;
    ASSERT_EQ(vips_copy(black, &canvas, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr), 0);
    g_object_unref(black);
    double ink[3] = {r, g, b};
    ASSERT_EQ(vips_draw_rect(canvas, ink, 3, 0, 0, width, height, "fill", TRUE, nullptr), 0);
    for (const Patch& p : patches) {
        double c[3] = {p.r, p.g, p.b};
        ASSERT_EQ(vips_draw_rect(canvas, c, 3, p.left, p.top, p.width, p.height, "fill", TRUE, nullptr), 0);
    }
    const int saved = vips_jpegsave(canvas, file.c_str(), "Q", 95, nullptr);
    g_object_unref(canvas);
    ASSERT_EQ(saved, 0) << vips_error_buffer();
}

// Writes tags into `file` with exiftool, e.g. {"-XMP-GPano:PoseHeadingDegrees=90"}.
inline void writeTags(const std::filesystem::path& file, const std::vector<std::string>& tags)
{
    std::string command = "exiftool -q -q -m -overwrite_original";
    for (const std::string& t : tags)
        command += " '" + t + "'";
    command += " '" + file.string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command << " (exiftool is installed by scripts/install-deps.sh)";
}

// The tags of a partial photo sphere: `width` × `height` pixels lying at
// (left, top) of a full panorama of fullWidth × fullWidth / 2.
inline std::vector<std::string> cropTags(int width, int height, int left, int top, int fullWidth)
{
    return {"-XMP-GPano:ProjectionType=equirectangular",
            "-XMP-GPano:FullPanoWidthPixels=" + std::to_string(fullWidth),
            "-XMP-GPano:FullPanoHeightPixels=" + std::to_string(fullWidth / 2),
            "-XMP-GPano:CroppedAreaImageWidthPixels=" + std::to_string(width),
            "-XMP-GPano:CroppedAreaImageHeightPixels=" + std::to_string(height),
            "-XMP-GPano:CroppedAreaLeftPixels=" + std::to_string(left),
            "-XMP-GPano:CroppedAreaTopPixels=" + std::to_string(top)};
}

} // namespace kivra::test
