/*
 * Rejects a photo meant as a panorama when the size its header claims breaks a limit. It returns
 * an empty string when the photo passes or cannot be judged, and otherwise one sentence naming the
 * file, its size and the reason. The header is read through libvips from an opened descriptor,
 * without decoding pixels. The checks run in a fixed order, and the first one that fails gives the
 * reason.
 */
#include "core/publish/panorama_limits.h"

#include "core/publish/panorama_tiles.h"
#include "core/util/debug_log.h"
#include "core/util/file_io.h"
#include "core/util/vips_ready.h"

#include <vips/vips.h>

#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace kivra {

namespace fs = std::filesystem;

namespace {

// Rounds to the nearest unit: 15,000 bytes gives (15000 + 512) / 1024 = 15 KB, while 10,239 stays
// "10239 bytes".
std::string sizeText(std::uint64_t bytes)
{
    if (bytes < 10 * 1024)
        return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    if (bytes < 10 * 1024 * 1024)
        return std::to_string((bytes + 512) / 1024) + " KB";
    return std::to_string((bytes + 512 * 1024) / (1024 * 1024)) + " MB";
}

struct Header {
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool jpeg = false;
};

// The pixel size the header claims, read the way the photo is read later (by
// content, not by name). Nothing is decoded: the library reads pixels only
// when they are asked for.
std::optional<Header> readHeader(int fd)
{
    VipsSource* source = vips_source_new_from_descriptor(fd);
    if (!source)
        return std::nullopt;
    VipsImage* image = vips_image_new_from_source(source, "", nullptr);
    g_object_unref(source);
    if (!image) {
        // Clears the library's error buffer so this failed read leaves no message behind.
        vips_error_clear();
        return std::nullopt;
    }
    Header header{vips_image_get_width(image), vips_image_get_height(image), false};
    const char* loader = nullptr;
    if (vips_image_get_typeof(image, VIPS_META_LOADER) &&
        vips_image_get_string(image, VIPS_META_LOADER, &loader) == 0 && loader)
        header.jpeg = std::string_view(loader).starts_with("jpegload");
    g_object_unref(image);
    return header;
}

} // namespace

std::string checkPanoramaPlausible(const fs::path& photo, std::string_view label)
{
    // Opened here rather than by name: the library reads "[...]" in a name as load options.
    const int fd = ::open(photo.c_str(), O_RDONLY | O_CLOEXEC);
    // A file that cannot be opened, is not a regular file, or has an unreadable header is not
    // refused here.
    if (fd < 0)
        return {};
    struct stat status {};
    const bool isFile = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    std::optional<Header> header;
    if (isFile && vipsReady())
        header = readHeader(fd);
    ::close(fd); // the library's source keeps its own copy of the descriptor
    if (!header || header->width <= 0 || header->height <= 0)
        return {};

    const auto bytes = static_cast<std::uint64_t>(status.st_size);
    const std::int64_t width = header->width;
    const std::int64_t height = header->height;
    const double megapixels = double(width) * double(height) / 1e6;
    std::string why;
    // Checked in order, so a photo both too wide and too large is reported as too wide.
    if (width > PanoramaLimits::maxWidth) {
        why =
            "wider than a panorama can be (at most " + std::to_string(PanoramaLimits::maxWidth) + " pixels)";
    } else if (width * height > PanoramaLimits::maxPixels) {
        why = "more pixels than a panorama can have (at most " + std::to_string(PanoramaLimits::maxWidth) +
              " × " + std::to_string(PanoramaLimits::maxWidth / 2) + ")";
    } else if (width >= PanoramaTileService::minimumWidth &&
               width > height * PanoramaLimits::maxTiledWidthPerHeight) {
        why = "too far from a panorama's 2:1 shape to be cut into tiles (at most " +
              std::to_string(PanoramaLimits::maxTiledWidthPerHeight) + " times as wide as it is tall)";
    } else if (double(bytes) < megapixels * (header->jpeg ? PanoramaLimits::minJpegBytesPerMegapixel
                                                          : PanoramaLimits::minBytesPerMegapixel)) {
        why = "far more than a file of this size can hold; it is damaged or made to look larger than it is";
    }
    if (why.empty())
        return {};
    // The caller's label, when given, names the photo instead of its file name.
    const std::string name = label.empty() ? pathText(photo.filename()) : std::string(label);
    const std::string text = name + " (" + sizeText(bytes) + ") claims " + std::to_string(width) + " × " +
                             std::to_string(height) + " pixels: " + why;
    debugLog("[Panorama] Refused: " + text);
    return text;
}

} // namespace kivra
