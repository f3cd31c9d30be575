/*
 * Builds the small JPEG previews for the tour's panorama list. update() goes through the wanted
 * panoramas one by one: it checks the name, checks that the file is there and inside the project,
 * and skips any preview that is not older than its photo. For the rest it refuses implausible
 * headers, then calls makePreview(). makePreview() shrinks the photo to a whole sphere of three
 * preview widths, wraps it so the start yaw sits in the middle, and cuts a 240 × 160 JPEG around
 * the start pitch. Afterwards, every preview-named file not kept in this run is removed from the
 * previews folder.
 */
#include "core/publish/panorama_preview_service.h"

#include "core/project/photo_metadata.h"
#include "core/publish/panorama_limits.h"
#include "core/publish/panorama_tiles.h"
#include "core/util/error.h"
#include "core/util/file_io.h"
#include "core/util/media_name.h"
#include "core/util/vips_ready.h"

#include <vips/vips.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <set>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace kivra {
namespace fs = std::filesystem;

namespace {

// Clears the library's error buffer so the next failure does not carry this message. Keeps only
// the first line, without trailing blanks, and gives a fixed text when the library left nothing.
std::string vipsError()
{
    std::string text = vips_error_buffer();
    vips_error_clear();
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    if (const auto nl = text.find('\n'); nl != std::string::npos)
        text = text.substr(0, nl);
    return text.empty() ? "the picture could not be read" : text;
}

// Releases a VipsObject when it goes out of scope.
struct Ref {
    VipsImage* image = nullptr;
    ~Ref()
    {
        if (image)
            g_object_unref(image);
    }
};

// The JPEG bytes of the preview; throws std::runtime_error with the reason.
std::string makePreview(const fs::path& source, double yaw, double pitch)
{
    // 240 × 3 = 720 by 360: the whole sphere at the preview's scale.
    constexpr int fullWidth = PanoramaPreviewService::width * 3; // 360° at 120° per preview width
    constexpr int fullHeight = fullWidth / 2;
    // Opened here rather than by name: vips reads "[...]" in a name as load options.
    const int fd = ::open(source.c_str(), O_RDONLY);
    if (fd < 0)
        throw std::runtime_error("cannot be opened");
    VipsSource* input = vips_source_new_from_descriptor(fd);
    ::close(fd); // the source keeps its own copy of the descriptor
    if (!input)
        throw std::runtime_error(vipsError());
    // A partial photo sphere is shrunk to its share of the whole and placed where
    // it belongs, as the tour shows it.
    std::optional<PanoramaPlacement> placement;
    int thumbWidth = fullWidth, thumbHeight = fullHeight;
    // Only a photo whose metadata names a full panorama width has its header read for its pixel
    // size. When that header cannot be read, the error is cleared and the photo is shrunk as a
    // whole sphere.
    if (const auto metadata = PhotoMetadataReader::read(source); metadata && metadata->fullPanoWidth) {
        if (VipsImage* header = vips_image_new_from_file(source.c_str(), nullptr)) {
            const int w = vips_image_get_width(header), h = vips_image_get_height(header);
            g_object_unref(header);
            placement = PhotoMetadataReader::fit(*metadata, w, h, "").placement;
            if (placement) {
                // Example: a 4000 × 1000 photo of an 8000-wide sphere gives scale 0.09 and a 360 ×
                // 90 thumbnail. The clamps keep each side between 1 and the full size.
                const double scale = double(fullWidth) / double(placement->fullWidth);
                thumbWidth = std::clamp(int(std::lround(w * scale)), 1, fullWidth);
                thumbHeight = std::clamp(int(std::lround(h * scale)), 1, fullHeight);
            }
        } else {
            vips_error_clear();
        }
    }
    Ref thumb;
    // VIPS_SIZE_FORCE gives exactly thumbWidth × thumbHeight, aspect ratio aside. The source is
    // released before the result is checked, so it is freed on failure too.
    const int failed = vips_thumbnail_source(input, &thumb.image, thumbWidth, "height", thumbHeight, "size",
                                             VIPS_SIZE_FORCE, nullptr);
    g_object_unref(input);
    if (failed)
        throw std::runtime_error(vipsError());
    if (placement) {
        const double scale = double(fullWidth) / double(placement->fullWidth);
        // Scaled like the size and clamped so that the thumbnail lies wholly inside the 720 × 360
        // ground.
        const int left = std::clamp(int(std::lround(placement->left * scale)), 0, fullWidth - thumbWidth);
        const int top = std::clamp(int(std::lround(placement->top * scale)), 0, fullHeight - thumbHeight);
        // One grey value per band; an alpha band is made opaque so the uncovered part shows.
        std::vector<double> ground(std::size_t(thumb.image->Bands), PanoramaTileService::uncoveredGrey);
        if (vips_image_hasalpha(thumb.image))
            ground.back() = 255;
        VipsArrayDouble* background = vips_array_double_new(ground.data(), int(ground.size()));
        Ref padded;
        const int notPadded = vips_embed(thumb.image, &padded.image, left, top, fullWidth, fullHeight, "extend",
                                         VIPS_EXTEND_BACKGROUND, "background", background, nullptr);
        vips_area_unref(VIPS_AREA(background));
        if (notPadded)
            throw std::runtime_error(vipsError());
        // thumb now holds the padded sphere, and padded's Ref releases the unpadded thumbnail.
        std::swap(thumb.image, padded.image);
    }

    // Column u of the picture lies at yaw (u - 0.5) * 360°: bring the start view's
    // column to the middle, wrapping round, then cut the preview out around it.
    const int centre = static_cast<int>(std::lround((0.5 + yaw / 360.0) * fullWidth));
    const int shift = ((fullWidth / 2 - centre) % fullWidth + fullWidth) % fullWidth;
    Ref wrapped;
    if (vips_wrap(thumb.image, &wrapped.image, "x", shift, "y", 0, nullptr))
        throw std::runtime_error(vipsError());
    // Pitch 0 gives row 180 and top 100. The clamp to [0, 200] keeps the cut inside the picture at
    // the poles; pitch 90 gives top 0.
    const int centreRow = static_cast<int>(std::lround((0.5 - pitch / 180.0) * fullHeight));
    const int top = std::clamp(centreRow - PanoramaPreviewService::height / 2, 0,
                               fullHeight - PanoramaPreviewService::height);
    Ref cut;
    // Left edge (720 − 240) / 2 = 240, so the cut is centred on the wrapped middle column.
    if (vips_extract_area(wrapped.image, &cut.image, (fullWidth - PanoramaPreviewService::width) / 2, top,
                          PanoramaPreviewService::width, PanoramaPreviewService::height, nullptr))
        throw std::runtime_error(vipsError());
    Ref flat;
    VipsImage* current = cut.image;
    // JPEG has no alpha, so a transparent cut is flattened first.
    if (vips_image_hasalpha(current)) {
        if (vips_flatten(current, &flat.image, nullptr))
            throw std::runtime_error(vipsError());
        current = flat.image;
    }
    Ref srgb;
    if (vips_colourspace(current, &srgb.image, VIPS_INTERPRETATION_sRGB, nullptr))
        throw std::runtime_error(vipsError());
    void* buffer = nullptr;
    size_t length = 0;
    // The buffer belongs to the library; it is copied into the string and freed with g_free.
    if (vips_jpegsave_buffer(srgb.image, &buffer, &length, "Q", 80, "strip", TRUE, nullptr))
        throw std::runtime_error(vipsError());
    std::string bytes(static_cast<const char*>(buffer), length);
    g_free(buffer);
    return bytes;
}

// Recognises the names fileNameFor() makes: "hall.jpg-y-45.jpg" has its last "-y" at 8, leaving
// "-45", then the digits "45". A name starting with "-y", or with no digits before ".jpg", is not
// ours.
bool isOurPreview(const std::string& name)
{
    // "<panofile>-y<integer>.jpg"
    if (!name.ends_with(".jpg"))
        return false;
    const auto y = name.rfind("-y");
    if (y == std::string::npos || y == 0)
        return false;
    std::string_view digits(name.data() + y + 2, name.size() - y - 2 - 4);
    if (!digits.empty() && digits.front() == '-')
        digits.remove_prefix(1);
    return !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The same text is used whether the listing lacks the panorama or the path is not a regular file.
constexpr std::string_view missingPanorama = "the panorama file is missing";

// The names in the project's panorama folder; nothing when the folder cannot be
// listed (then each panorama is looked at on its own). No folder: no names.
std::optional<std::unordered_set<std::string>> panoramaFileNames(const fs::path& folder)
{
    // A folder that is absent or not a folder gives an empty set, so every panorama counts as
    // missing. Any other open failure gives nullopt.
    const fs::path dir = folder / fs::path(std::string(panoramaFolderName));
    std::unordered_set<std::string> names;
    DIR* listing = ::opendir(dir.c_str());
    if (!listing) {
        if (errno == ENOENT || errno == ENOTDIR)
            return names;
        return std::nullopt;
    }
    // readdir returns null both at the end and on an error; errno, set to zero first, tells the
    // two apart.
    errno = 0;
    while (const dirent* entry = ::readdir(listing))
        names.emplace(entry->d_name);
    const bool complete = errno == 0;
    ::closedir(listing);
    if (!complete)
        return std::nullopt;
    return names;
}

} // namespace

std::string PanoramaPreviewService::fileNameFor(const std::string& panofile, double yaw)
{
    // Rounded to whole degrees, so 44.6 and 45.2 share "-y45"; NaN and infinities are named as 0.
    long degrees = std::isfinite(yaw) ? std::lround(yaw) : 0;
    return panofile + "-y" + std::to_string(degrees) + ".jpg";
}

PanoramaPreviewService::Result PanoramaPreviewService::update(const fs::path& folder,
                                                              const std::vector<Wanted>& panoramas)
{
    Result result;
    const fs::path dir = folder / folderName;
    // A previews folder that is a link to elsewhere is neither written nor cleaned.
    if (!staysInside(dir, folder)) {
        result.errors.push_back(std::string(folderName) +
                                ": leads outside the project folder (through a link); no pictures are made");
        return result;
    }
    std::set<std::string> keep;
    std::error_code ec;
    const auto present = panoramaFileNames(folder);
    for (const auto& wanted : panoramas) {
        // Only a panofile already given a path is skipped; one that failed is tried again for each
        // later entry.
        if (result.paths.count(wanted.panofile))
            continue;
        if (auto problem = mediaNameProblem(wanted.panofile)) {
            result.errors.push_back("\"" + wanted.panofile + "\" " + *problem);
            continue;
        }
        std::string name = fileNameFor(wanted.panofile, wanted.yaw);
        // A panorama not in its folder at all (a tour laid out before its photos
        // are there) is named without a look at the disk.
        if (present && !present->count(wanted.panofile)) {
            // The name is kept so that an existing preview survives until its photo arrives.
            keep.insert(std::move(name));
            result.errors.push_back(wanted.panofile + ": " + std::string(missingPanorama));
            continue;
        }
        const fs::path source = mediaPathFor(folder, panoramaFolderName, wanted.panofile);
        const fs::path target = dir / fs::path(name);
        // Kept before any attempt, so a failed or refused remake leaves the old preview in place.
        keep.insert(name);
        try {
            if (!fs::is_regular_file(source, ec))
                throw std::runtime_error(std::string(missingPanorama));
            if (!staysInside(source, folder))
                throw std::runtime_error("the panorama file is a link to a place outside the project folder");
            // Fresh only when the preview exists, is not older than the photo, and neither time
            // could be read with an error. A yaw change alters the name, so a turned view is never
            // fresh.
            const bool fresh = fs::is_regular_file(target, ec) &&
                               fs::last_write_time(target, ec) >= fs::last_write_time(source, ec) && !ec;
            if (!fresh) {
                // A header that claims more pixels than the file can hold is never decoded.
                if (std::string refused = checkPanoramaPlausible(source, wanted.panofile); !refused.empty()) {
                    result.errors.push_back(std::move(refused));
                    continue;
                }
                if (!vipsReady())
                    throw std::runtime_error("the image library could not start");
                const std::string bytes = makePreview(source, wanted.yaw, wanted.pitch);
                fs::create_directories(dir, ec);
                writeFileAtomic(target, bytes, folder);
            }
            // Recorded for fresh previews as well as newly written ones.
            result.paths[wanted.panofile] = std::string(folderName) + "/" + name;
        } catch (const std::exception& e) {
            result.errors.push_back(wanted.panofile + ": " + e.what());
        }
    }
    // Previews of panoramas that are gone or turned.
    if (fs::is_directory(dir, ec)) {
        for (const auto& item : fs::directory_iterator(dir, ec)) {
            const std::string name = item.path().filename().string();
            if (item.is_regular_file(ec) && isOurPreview(name) && !keep.count(name))
                fs::remove(item.path(), ec);
        }
    }
    return result;
}

} // namespace kivra
