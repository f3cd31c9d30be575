/*
 * Reads a photo's panorama metadata through Exiv2 and turns it into tour values. The values are
 * the GPano XMP members and the EXIF orientation. PhotoMetadataReader::read fills a PhotoMetadata
 * record. fit checks whether its crop members place the photo inside a full 2:1 equirectangular
 * panorama, and gives either a placement for padding or a warning. north and startView turn
 * headings, pitch and field of view into the yaw and view the tour stores.
 * PhotoViewService::takeViewFromPhoto chains read, north and startView, then stores the results in
 * the project file. prepareLibrary runs once before any read touches the library.
 */
#include "core/project/photo_metadata.h"

#include "core/project/kvr_service.h"
#include "core/project/project_media_service.h"
#include "core/project/project_store.h"
#include "core/util/json_access.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>
#include <numbers>

namespace kivra {
namespace {

// Widest full panorama a photo may ask to be padded to: the widest photo a
// tour takes (PanoramaLimits::maxWidth of the builder).
constexpr std::int64_t widestFullPanorama = 32768;

// Registered under the prefix "GPano", so that keys of the form "Xmp.GPano.<name>" resolve in
// xmpText.
constexpr const char* gpanoNamespace = "http://ns.google.com/photos/1.0/panorama/";

// The library keeps process-wide tables (XMP namespaces, its log handler) that
// must be set up once before threads read photos.
void prepareLibrary()
{
    // std::call_once makes concurrent first callers wait until setup is done; later calls skip it.
    static std::once_flag once;
    std::call_once(once, [] {
        // Its messages about damaged files would go to the user's terminal;
        // a damaged file is simply a photo without metadata here.
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::LogMsg::setHandler(nullptr);
        Exiv2::XmpParser::initialize();
        try {
            Exiv2::XmpProperties::registerNs(gpanoNamespace, "GPano");
        } catch (...) {
            // Known to the library already.
        }
    });
}

// Only space, tab, CR and LF count as blanks: " 12 \n" gives "12", and an all-blank text gives "".
std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// A number as XMP writes it (C locale, whatever the user's), finite, or nothing.
std::optional<double> number(const std::string& raw)
{
    const std::string text = trimmed(raw);
    if (text.empty())
        return std::nullopt;
    // std::from_chars does not accept a leading '+', so one is skipped before parsing.
    const char* begin = text.data() + (text.front() == '+' ? 1 : 0);
    double value = 0;
    const auto [end, ec] = std::from_chars(begin, text.data() + text.size(), value);
    // The whole trimmed text must be consumed. "12px" or "1,5" give nothing rather than 12 or 1,
    // and "inf" or "nan" are refused by the finiteness check.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// A whole number of pixels within what a photo could be, or nothing.
std::optional<std::int64_t> pixels(const std::string& raw)
{
    const auto value = number(raw);
    // Fractions such as "4000.5" are refused, while "4000.0" gives 4000. The 1e12 bound keeps the
    // cast to int64 in range.
    if (!value || *value != std::floor(*value) || std::abs(*value) > 1e12)
        return std::nullopt;
    return static_cast<std::int64_t>(*value);
}

std::optional<std::string> xmpText(const Exiv2::XmpData& xmp, const char* name)
{
    // The key relies on the GPano prefix registered in prepareLibrary. An absent member gives
    // nothing, as does an unparsable one in px and deg below.
    const auto it = xmp.findKey(Exiv2::XmpKey(std::string("Xmp.GPano.") + name));
    if (it == xmp.end())
        return std::nullopt;
    return it->toString();
}

PhotoMetadata readOpened(Exiv2::Image& image)
{
    // readMetadata throws on damaged files; read catches it.
    image.readMetadata();
    PhotoMetadata m;
    const Exiv2::XmpData& xmp = image.xmpData();
    // A blank ProjectionType is treated as absent.
    if (auto t = xmpText(xmp, "ProjectionType")) {
        const std::string type = trimmed(*t);
        if (!type.empty())
            m.projectionType = type;
    }
    auto px = [&](const char* name) -> std::optional<std::int64_t> {
        const auto t = xmpText(xmp, name);
        return t ? pixels(*t) : std::nullopt;
    };
    auto deg = [&](const char* name) -> std::optional<double> {
        const auto t = xmpText(xmp, name);
        return t ? number(*t) : std::nullopt;
    };
    m.fullPanoWidth = px("FullPanoWidthPixels");
    m.fullPanoHeight = px("FullPanoHeightPixels");
    m.croppedAreaWidth = px("CroppedAreaImageWidthPixels");
    m.croppedAreaHeight = px("CroppedAreaImageHeightPixels");
    m.croppedAreaLeft = px("CroppedAreaLeftPixels");
    m.croppedAreaTop = px("CroppedAreaTopPixels");
    m.poseHeading = deg("PoseHeadingDegrees");
    m.initialViewHeading = deg("InitialViewHeadingDegrees");
    m.initialViewPitch = deg("InitialViewPitchDegrees");
    m.initialHorizontalFov = deg("InitialHorizontalFOVDegrees");

    const Exiv2::ExifData& exif = image.exifData();
    const auto o = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    // Only EXIF orientations 1 to 8 are kept. Any other value, or a missing tag, leaves
    // orientation unset.
    if (o != exif.end() && o->count() > 0) {
        const long value = o->toLong(0);
        if (value >= 1 && value <= 8)
            m.orientation = static_cast<int>(value);
    }
    return m;
}

std::string pixelText(std::int64_t value)
{
    return std::to_string(value);
}

} // namespace

std::optional<PhotoMetadata> PhotoMetadataReader::read(const std::filesystem::path& photo)
{
    prepareLibrary();
    try {
        std::error_code ec;
        // Checked with an error_code, so a missing path or a folder gives nothing without
        // throwing, before Exiv2 sees the path.
        if (!std::filesystem::is_regular_file(photo, ec))
            return std::nullopt;
        auto image = Exiv2::ImageFactory::open(photo.string());
        if (!image.get())
            return std::nullopt;
        return readOpened(*image);
    } catch (...) {
        // The library throws on files it cannot parse (truncated, foreign,
        // crafted); such a photo simply has no metadata.
        return std::nullopt;
    }
}

PanoramaFit PhotoMetadataReader::fit(const PhotoMetadata& m, std::int64_t width, std::int64_t height,
                                     const std::string& label)
{
    PanoramaFit result;
    // With none of the six crop members set, the result has neither placement nor warning, and the
    // photo is used as it is.
    const bool saysCrop = m.fullPanoWidth || m.fullPanoHeight || m.croppedAreaWidth || m.croppedAreaHeight ||
                          m.croppedAreaLeft || m.croppedAreaTop;
    if (!saysCrop)
        return result;
    // Returns the result with only the warning set; its placement stays empty, so the photo is not
    // padded.
    auto plain = [&](const std::string& why) {
        result.warning = label + ": " + why + "; it is used as it is, stretched over the whole sphere";
        return result;
    };
    if (m.projectionType) {
        std::string type = *m.projectionType;
        // Compared ignoring case, so "Equirectangular" passes; an absent projection type is not
        // checked at all.
        std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::tolower(c); });
        if (type != "equirectangular")
            return plain("the photo says its projection is \"" + *m.projectionType + "\", not equirectangular");
    }
    if (!m.fullPanoWidth || !m.fullPanoHeight)
        return plain("the photo says it is cropped but not from what full panorama");
    const std::int64_t fullW = *m.fullPanoWidth;
    const std::int64_t fullH = *m.fullPanoHeight;
    // A missing crop size defaults to the photo's own size and a missing offset to 0, so only the
    // full size must be present.
    const std::int64_t cropW = m.croppedAreaWidth.value_or(width);
    const std::int64_t cropH = m.croppedAreaHeight.value_or(height);
    const std::int64_t left = m.croppedAreaLeft.value_or(0);
    const std::int64_t top = m.croppedAreaTop.value_or(0);
    const std::string photoSize = pixelText(width) + " × " + pixelText(height);
    // The crop size must equal the photo's real pixels. A 3000 × 1500 photo claiming 6000 × 3000
    // is refused.
    if (cropW != width || cropH != height)
        return plain("the photo says its pixels are " + pixelText(cropW) + " × " + pixelText(cropH) + " but it has " +
                     photoSize);
    // One pixel off 2:1 is allowed: 8001 × 4000 passes (|8001 − 8000| = 1), but 8002 × 4000 does
    // not.
    if (fullW <= 0 || fullH <= 0 || std::abs(fullW - 2 * fullH) > 1)
        return plain("the full panorama the photo names (" + pixelText(fullW) + " × " + pixelText(fullH) +
                     ") is not twice as wide as high");
    // The crop must lie wholly inside the full panorama. With full width 8000 and crop width 7000,
    // left 1000 passes (1000 + 7000 = 8000) and left 1001 does not.
    if (left < 0 || top < 0 || left + cropW > fullW || top + cropH > fullH)
        return plain("the photo's place (" + pixelText(left) + ", " + pixelText(top) + ") lies outside the full panorama (" +
                     pixelText(fullW) + " × " + pixelText(fullH) + ")");
    // 32768 itself still passes.
    if (fullW > widestFullPanorama)
        return plain("the full panorama the photo names is " + pixelText(fullW) +
                     " pixels wide, wider than a panorama can be (at most " + pixelText(widestFullPanorama) + ")");
    // A crop covering the whole panorama needs no padding, so only a partial crop gets a
    // placement.
    if (cropW == fullW && cropH == fullH)
        return result;  // the whole panorama: nothing to pad
    result.placement = PanoramaPlacement{fullW, fullH, left, top};
    return result;
}

std::optional<double> PhotoMetadataReader::north(const PhotoMetadata& m)
{
    if (!m.poseHeading)
        return std::nullopt;
    // Stored as start view yaws are: in (-180, 180], one decimal.
    return StartView{.yaw = -*m.poseHeading}.normalised().yaw;
}

std::optional<StartView> PhotoMetadataReader::startView(const PhotoMetadata& m)
{
    if (!m.initialViewHeading && !m.initialViewPitch && !m.initialHorizontalFov)
        return std::nullopt;
    StartView v;
    // The yaw is taken relative to the pose heading: initial heading 120 with pose heading 90
    // gives 30. Without an initial heading the yaw is 0, and an absent pose heading counts as 0.
    v.yaw = m.initialViewHeading.value_or(m.poseHeading.value_or(0)) - m.poseHeading.value_or(0);
    v.pitch = m.initialViewPitch.value_or(0);
    // A field of view outside (0, 360) is ignored, and the default fov stays. Values are clamped
    // to 179 so the tangent stays finite. The tangent of the half angle is halved: 90° gives
    // atan(0.5) doubled, about 53.13°.
    if (m.initialHorizontalFov && *m.initialHorizontalFov > 0 && *m.initialHorizontalFov < 360) {
        const double h = std::min(*m.initialHorizontalFov, 179.0) * std::numbers::pi / 180;
        v.fov = 2 * std::atan(std::tan(h / 2) / 2) * 180 / std::numbers::pi;
    }
    return v.normalised();
}

bool PhotoViewService::takeViewFromPhoto(const std::filesystem::path& folder, const std::string& panofile)
{
    // The photo is looked up in the project's panorama media folder under its panofile name.
    const std::filesystem::path photo = ProjectMediaService::folderFor(MediaKind::panorama, folder) / panofile;
    const std::optional<PhotoMetadata> metadata = PhotoMetadataReader::read(photo);
    if (!metadata)
        return false;
    const std::optional<double> north = PhotoMetadataReader::north(*metadata);
    const std::optional<StartView> view = PhotoMetadataReader::startView(*metadata);
    // With nothing to store, it returns before the project file is read.
    if (!north && !view)
        return false;
    return ProjectStore::update(folder, [&](std::optional<Json>& document) {
        if (!document)
            return false;
        Json* panoramas = json::findArray(*document, "panoramas", KvrService::fileName);
        if (!panoramas)
            return false;
        for (Json& entry : *panoramas) {
            if (!entry.is_object() || !json::hasText(entry, "panofile", panofile))
                continue;
            // A member that is absent or null counts as unset. Values already stored, for instance
            // by setStartView, are never overwritten, so taking the view again changes nothing.
            auto unset = [&](const char* key) { return !entry.contains(key) || entry[key].is_null(); };
            bool changed = false;
            if (view && unset("startview")) {
                entry["startview"] = view->toJson();
                changed = true;
            }
            if (north && unset("north")) {
                entry["north"] = *north;
                changed = true;
            }
            // Only the first matching object entry is considered. Its change flag decides whether
            // the file is written.
            return changed;
        }
        return false;
    });
}

} // namespace kivra
