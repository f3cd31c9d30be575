#pragma once
#include "core/models/tour_view.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace kivra {

// What a camera or a stitching program wrote into a photo about the panorama it
// holds (XMP GPano) and about how it is to be turned (EXIF). Every member is
// nothing when the photo does not say it or says it in a form that is not a
// number.
struct PhotoMetadata {
    std::optional<std::string> projectionType;  // "equirectangular" for the panoramas a tour shows
    // The full panorama the photo is (part of), and where the photo's pixels lie in it.
    std::optional<std::int64_t> fullPanoWidth;
    std::optional<std::int64_t> fullPanoHeight;
    std::optional<std::int64_t> croppedAreaWidth;
    std::optional<std::int64_t> croppedAreaHeight;
    std::optional<std::int64_t> croppedAreaLeft;
    std::optional<std::int64_t> croppedAreaTop;
    // Compass heading (degrees clockwise from north) of the centre of the full panorama.
    std::optional<double> poseHeading;
    // The view to open with: compass heading, pitch above the horizon, horizontal field of view.
    std::optional<double> initialViewHeading;
    std::optional<double> initialViewPitch;
    std::optional<double> initialHorizontalFov;
    // EXIF orientation 1..8 (1: as stored); nothing when absent or out of range.
    std::optional<int> orientation;

    bool operator==(const PhotoMetadata&) const = default;
};

// Where a partial panorama's pixels lie on the full 2:1 panorama it belongs to.
struct PanoramaPlacement {
    std::int64_t fullWidth = 0;
    std::int64_t fullHeight = 0;
    std::int64_t left = 0;
    std::int64_t top = 0;

    bool operator==(const PanoramaPlacement&) const = default;
};

// How a photo is to be laid on the sphere: `placement` when it is a partial
// panorama to be padded to its full form; nothing to use it as it is. `warning`
// (no final full stop) when the photo's own description of itself does not fit
// it, so that it is used as it is.
struct PanoramaFit {
    std::optional<PanoramaPlacement> placement;
    std::string warning;
};

class PhotoMetadataReader {
public:
    // The photo's metadata; nothing when the file cannot be read or holds no
    // metadata that can be read (a damaged or foreign file is not an error
    // here: it is used as a photo without metadata). Never throws; safe to call
    // from any thread.
    static std::optional<PhotoMetadata> read(const std::filesystem::path& photo);

    // The GPano cropped area of a photo of `width` × `height` pixels, checked
    // against the photo: a placement when it is a partial equirectangular
    // panorama that fits its full 2:1 form; nothing without a warning when the
    // photo says nothing of a crop or covers the whole panorama; nothing with a
    // warning naming `label` when what it says does not fit.
    static PanoramaFit fit(const PhotoMetadata& metadata, std::int64_t width, std::int64_t height,
                           const std::string& label);

    // The north (yaw in the frame of hotspot positions, stored form) from the
    // pose heading: yaw 0 is the centre of the full panorama, which faces the
    // pose heading, and the yaw grows clockwise as the heading does.
    static std::optional<double> north(const PhotoMetadata& metadata);

    // The start view from the initial view: nothing when the photo names none.
    // The heading is a compass heading, so it is taken relative to the pose
    // heading (0 without one); the horizontal field of view becomes the view's
    // vertical one for a window twice as wide as high.
    static std::optional<StartView> startView(const PhotoMetadata& metadata);
};

// The panorama's north and start view taken from what its camera wrote, for a
// panorama just added to a project.
class PhotoViewService {
public:
    // Reads the photo `panofile` of the project's panoramas folder and, in one
    // store transaction, gives its entry a "north" and a "startview" from the
    // photo where the entry has none (never replacing what the user set).
    // True when the project file changed; a photo without metadata, or one
    // that cannot be read, changes nothing. Reads the photo: call it off the
    // window thread. Throws kivra::Error only as the store does.
    static bool takeViewFromPhoto(const std::filesystem::path& folder, const std::string& panofile);
};

} // namespace kivra
