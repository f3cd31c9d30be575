#include "core/publish/panorama_tiles.h"

#include "core/publish/panorama_limits.h"
#include "core/project/project_media_service.h"
#include "core/util/debug_log.h"
#include "core/util/error.h"
#include "core/util/file_io.h"
#include "core/util/vips_ready.h"

#include <vips/vips.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <mutex>
#include <random>
#include <set>

namespace kivra {

namespace fs = std::filesystem;

namespace {

constexpr double pi = 3.14159265358979323846;

// ---- pixel size and decoding -----------------------------------------------------------

void ensureVips()
{
    if (!vipsReady())
        throw Error("The picture library (libvips) could not start.");
}

// Unrefs a VipsImage when it goes out of scope.
struct ImageRef {
    VipsImage* image = nullptr;
    ImageRef() = default;
    explicit ImageRef(VipsImage* i) : image(i) {}
    ImageRef(const ImageRef&) = delete;
    ImageRef& operator=(const ImageRef&) = delete;
    ~ImageRef()
    {
        if (image)
            g_object_unref(image);
    }
    void reset(VipsImage* i)
    {
        if (image)
            g_object_unref(image);
        image = i;
    }
};

std::string libraryMessage()
{
    std::string text = vips_error_buffer();
    vips_error_clear();
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// A readable reason from the library's message; the raw text only goes to the log.
std::string reasonFrom(const std::string& message)
{
    auto has = [&](const char* word) { return message.find(word) != std::string::npos; };
    if (has("Premature end") || has("truncated") || has("end of file") || has("out of data"))
        return "the file is cut short (damaged or not fully copied)";
    if (has("is not a known file format") || has("not a known"))
        return "it is not a picture this program can read";
    if (has("No space left"))
        return "the disk is full";
    if (has("ermission"))
        return "it cannot be written (permission denied)";
    return "the picture data is damaged";
}

std::string photoLabel(const fs::path& photo)
{
    return "panoramas/" + pathText(photo.filename());
}

[[noreturn]] void failPhoto(const fs::path& photo, const std::string& what)
{
    const std::string raw = libraryMessage();
    debugLog("[Tiles] " + pathText(photo) + ": " + raw);
    throw Error(photoLabel(photo) + ": " + what + ": " + reasonFrom(raw) + ".");
}

// ---- cube faces --------------------------------------------------------------------------

struct Vec {
    double x, y, z;
};
struct FaceBasis {
    Vec forward, right, up;
};

// In the tour's frame: y up, yaw 0 looks along -x and yaw grows to the right
// (yaw pi/2 looks along -z). Each face as seen from the centre, upright.
const FaceBasis faceBases[6] = {
    {{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, // front
    {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}},  // right
    {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},   // back
    {{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}},  // left
    {{0, 1, 0}, {0, 0, -1}, {1, 0, 0}},  // up: the top of the face points to the back
    {{0, -1, 0}, {0, 0, -1}, {-1, 0, 0}}, // down: the top of the face points to the front
};

// atan for |z| <= 1, within 1e-5 rad (a hundredth of a pixel even at 30000 px wide).
inline float atanUnit(float z)
{
    const float z2 = z * z;
    return z * (0.99997726f +
                z2 * (-0.33262347f + z2 * (0.19354346f + z2 * (-0.11643287f + z2 * (0.05265332f + z2 * -0.01172120f)))));
}

inline float fastAtan2(float y, float x)
{
    const float ax = std::fabs(x), ay = std::fabs(y);
    if (ax == 0 && ay == 0)
        return 0;
    float a = ax >= ay ? atanUnit(ay / ax) : float(pi / 2) - atanUnit(ax / ay);
    if (x < 0)
        a = float(pi) - a;
    return y < 0 ? -a : a;
}

struct FaceMap {
    FaceBasis basis;
    int faceSize;
    int width, height; // the photo
};

// Fills a region of the index image: for each face pixel, the photo position it
// shows (pixel centres at whole numbers), clamped inside the photo.
int generateIndex(VipsRegion* out, void*, void* a, void*, gboolean*)
{
    const auto* map = static_cast<const FaceMap*>(a);
    const VipsRect* r = &out->valid;
    const double n = map->faceSize;
    const FaceBasis& f = map->basis;
    const float maxX = float(map->width - 1), maxY = float(map->height - 1);
    const double uScale = map->width / (2 * pi), vScale = map->height / pi;
    // The four faces around the horizon: the direction's height is the face's row and
    // its heading the column, so the heading (u) and the level length are worked out
    // once per column, the same numbers as below.
    if (f.up.y == 1 && f.forward.y == 0 && f.right.y == 0) {
        std::vector<float> us(std::size_t(r->width)), levels(std::size_t(r->width));
        for (int i = 0; i < r->width; ++i) {
            const double a = 2 * (r->left + i + 0.5) / n - 1;
            const double dx = f.forward.x + a * f.right.x;
            const double dz = f.forward.z + a * f.right.z;
            const float yaw = fastAtan2(float(-dz), float(-dx));
            us[std::size_t(i)] = std::clamp(float((yaw + pi) * uScale) - 0.5f, 0.0f, maxX);
            levels[std::size_t(i)] = float(std::sqrt(dx * dx + dz * dz));
        }
        for (int y = r->top; y < VIPS_RECT_BOTTOM(r); ++y) {
            auto* q = reinterpret_cast<float*>(VIPS_REGION_ADDR(out, r->left, y));
            const float b = float(1 - 2 * (y + 0.5) / n);
            for (int i = 0; i < r->width; ++i) {
                const float pitch = fastAtan2(b, levels[std::size_t(i)]);
                q[0] = us[std::size_t(i)];
                q[1] = std::clamp(float((pi / 2 - pitch) * vScale) - 0.5f, 0.0f, maxY);
                q += 2;
            }
        }
        return 0;
    }
    for (int y = r->top; y < VIPS_RECT_BOTTOM(r); ++y) {
        auto* q = reinterpret_cast<float*>(VIPS_REGION_ADDR(out, r->left, y));
        const double b = 1 - 2 * (y + 0.5) / n;
        for (int x = r->left; x < VIPS_RECT_RIGHT(r); ++x) {
            const double a = 2 * (x + 0.5) / n - 1;
            const double dx = f.forward.x + a * f.right.x + b * f.up.x;
            const double dy = f.forward.y + a * f.right.y + b * f.up.y;
            const double dz = f.forward.z + a * f.right.z + b * f.up.z;
            const float yaw = fastAtan2(float(-dz), float(-dx));
            const float pitch = fastAtan2(float(dy), float(std::sqrt(dx * dx + dz * dz)));
            const float u = float((yaw + pi) * uScale) - 0.5f;
            const float v = float((pi / 2 - pitch) * vScale) - 0.5f;
            q[0] = std::clamp(u, 0.0f, maxX);
            q[1] = std::clamp(v, 0.0f, maxY);
            q += 2;
        }
    }
    return 0;
}

// A lazily computed two-band float image of photo positions for one face.
VipsImage* faceIndex(FaceMap* map)
{
    VipsImage* index = vips_image_new();
    vips_image_init_fields(index, map->faceSize, map->faceSize, 2, VIPS_FORMAT_FLOAT, VIPS_CODING_NONE,
                           VIPS_INTERPRETATION_MULTIBAND, 1.0, 1.0);
    if (vips_image_pipelinev(index, VIPS_DEMAND_STYLE_SMALLTILE, nullptr) ||
        vips_image_generate(index, nullptr, generateIndex, nullptr, map, nullptr)) {
        g_object_unref(index);
        return nullptr;
    }
    return index;
}

// Decoded photos up to this size are held in memory while their faces are cut (a
// 16384 x 8192 photo takes 400 MB); larger ones go to a temporary file, read back
// piece by piece, which is about half as fast.
constexpr double inMemoryBytes = 1024.0 * 1024 * 1024;

// The photo as 8-bit RGB or grey, opened for random access: the library decodes
// it once, into memory or into a temporary file, and reads only the parts each
// face needs.
VipsImage* openPhoto(const fs::path& photo)
{
    VipsImage* header = vips_image_new_from_file(photo.c_str(), nullptr);
    if (!header)
        return nullptr;
    const double decoded = double(vips_image_get_width(header)) * vips_image_get_height(header) *
                           vips_image_get_bands(header) * double(vips_format_sizeof(header->BandFmt));
    g_object_unref(header);
    VipsImage* in = vips_image_new_from_file(photo.c_str(), "access", VIPS_ACCESS_RANDOM, "memory",
                                             decoded <= inMemoryBytes, "fail_on", VIPS_FAIL_ON_TRUNCATED, nullptr);
    if (!in)
        return nullptr;
    ImageRef image(in);
    if (vips_image_hasalpha(image.image)) {
        VipsImage* flat = nullptr;
        if (vips_flatten(image.image, &flat, nullptr))
            return nullptr;
        image.reset(flat);
    }
    const VipsInterpretation kind = vips_image_guess_interpretation(image.image);
    const bool grey = kind == VIPS_INTERPRETATION_B_W || kind == VIPS_INTERPRETATION_GREY16;
    if (image.image->BandFmt != VIPS_FORMAT_UCHAR ||
        (kind != VIPS_INTERPRETATION_sRGB && kind != VIPS_INTERPRETATION_B_W)) {
        VipsImage* rgb = nullptr;
        if (vips_colourspace(image.image, &rgb, grey ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB,
                             nullptr))
            return nullptr;
        image.reset(rgb);
        if (image.image->BandFmt != VIPS_FORMAT_UCHAR) {
            VipsImage* u8 = nullptr;
            if (vips_cast(image.image, &u8, VIPS_FORMAT_UCHAR, nullptr))
                return nullptr;
            image.reset(u8);
        }
    }
    VipsImage* result = image.image;
    image.image = nullptr;
    return result;
}

// ---- hashing and names -------------------------------------------------------------------

std::string hexOf(const unsigned char* data, std::size_t size)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 15]);
    }
    return out;
}

std::int64_t modifiedStamp(const fs::path& file)
{
    std::error_code ec;
    const auto t = fs::last_write_time(file, ec);
    if (ec)
        return 0;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

std::string randomSuffix()
{
    std::random_device rd;
    std::uniform_int_distribution<unsigned> pick(0, 15);
    std::string s;
    for (int i = 0; i < 8; ++i)
        s.push_back("0123456789abcdef"[pick(rd)]);
    return s;
}

constexpr std::string_view partialPrefix = ".partial-";

bool isOurSet(const fs::path& dir)
{
    std::error_code ec;
    const fs::path desc = dir / PanoramaTileService::descriptionFile;
    if (!fs::is_regular_file(desc, ec))
        return false;
    try {
        const Json d = Json::parse(readFile(desc));
        return d.is_object() && d.value("format", std::string()) == PanoramaTileService::format;
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<Json> readDescription(const fs::path& dir)
{
    std::error_code ec;
    const fs::path desc = dir / PanoramaTileService::descriptionFile;
    if (!fs::is_regular_file(desc, ec))
        return std::nullopt;
    try {
        Json d = Json::parse(readFile(desc));
        if (d.is_object() && d.value("format", std::string()) == PanoramaTileService::format)
            return d;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

} // namespace

// ---- pyramid arithmetic --------------------------------------------------------------------

int CubePyramid::nativeFaceSize(int width)
{
    if (width <= 0)
        return 0;
    const int size = int(std::ceil(width / pi));
    return size + (size & 1);
}

int CubePyramid::tilesAcross(int faceSize, int tileSize)
{
    return tileSize <= 0 ? 0 : (faceSize + tileSize - 1) / tileSize;
}

CubePyramid CubePyramid::forPhoto(int width, int /*height*/, int tileSize)
{
    CubePyramid p;
    p.tileSize = tileSize;
    int size = nativeFaceSize(width);
    if (size <= 0 || tileSize <= 0)
        return p;
    std::vector<Level> finestFirst;
    for (;;) {
        finestFirst.push_back({size, tilesAcross(size, tileSize)});
        if (size <= tileSize)
            break;
        size = (size + 1) / 2;
    }
    p.levels.assign(finestFirst.rbegin(), finestFirst.rend());
    return p;
}

// ---- the service ---------------------------------------------------------------------------

const std::vector<std::string>& PanoramaTileService::faceNames()
{
    static const std::vector<std::string> names{"f", "r", "b", "l", "u", "d"};
    return names;
}

std::pair<int, int> PanoramaTileService::photoSize(const fs::path& photo)
{
    ensureVips();
    VipsImage* image = vips_image_new_from_file(photo.c_str(), nullptr);
    if (!image) {
        debugLog("[Tiles] " + pathText(photo) + ": " + libraryMessage());
        return {0, 0};
    }
    const std::pair<int, int> size{vips_image_get_width(image), vips_image_get_height(image)};
    g_object_unref(image);
    return size;
}

std::string PanoramaTileService::contentHash(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw Error(photoLabel(file) + ": the file cannot be read.");
    GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
    std::vector<char> buffer(1 << 20);
    while (in) {
        in.read(buffer.data(), std::streamsize(buffer.size()));
        if (in.gcount() > 0)
            g_checksum_update(sum, reinterpret_cast<const guchar*>(buffer.data()), gsize(in.gcount()));
    }
    const bool failed = in.bad();
    unsigned char digest[32];
    gsize length = sizeof digest;
    g_checksum_get_digest(sum, digest, &length);
    g_checksum_free(sum);
    if (failed)
        throw Error(photoLabel(file) + ": the file cannot be read.");
    return hexOf(digest, length);
}

std::string PanoramaTileService::folderFor(const std::string& panorama, const std::string& hash)
{
    std::string stem = pathText(fs::path(panorama).stem());
    std::string safe;
    for (unsigned char c : stem) {
        if (safe.size() >= 40)
            break;
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_';
        safe.push_back(ok ? char(c) : '_');
    }
    if (safe.empty())
        safe = "panorama";
    return std::string(folderName) + "/" + safe + "-" + hash.substr(0, 16);
}

Json PanoramaTileService::cut(const fs::path& photo, const fs::path& target,
                              const std::function<bool(double)>& progress)
{
    ensureVips();
    // A header that claims more than the file can hold is refused before any decoding or disk use.
    if (const std::string refused = checkPanoramaPlausible(photo, photoLabel(photo)); !refused.empty())
        throw Error(refused + ".");
    std::error_code ec;
    if (fs::exists(target, ec))
        throw Error(pathText(target) + ": already exists.");
    fs::create_directories(target, ec);
    if (ec)
        throw Error(pathText(target) + ": the folder cannot be created (" + ec.message() + ").");

    ImageRef in(openPhoto(photo));
    if (!in.image)
        failPhoto(photo, "the photo could not be read");
    const int width = vips_image_get_width(in.image);
    const int height = vips_image_get_height(in.image);
    const CubePyramid pyramid = CubePyramid::forPhoto(width, height);
    const int n = pyramid.finestFaceSize();

    VipsInterpolate* bilinear = vips_interpolate_new("bilinear");
    const std::string suffix = ".jpg[Q=85,strip]";
    for (int face = 0; face < 6; ++face) {
        if (progress && !progress(face / 6.0)) {
            g_object_unref(bilinear);
            throw Error(photoLabel(photo) + ": stopped.");
        }
        FaceMap map{faceBases[face], n, width, height};
        ImageRef index(faceIndex(&map));
        VipsImage* faceImage = nullptr;
        if (!index.image ||
            vips_mapim(in.image, &faceImage, index.image, "interpolate", bilinear, nullptr)) {
            g_object_unref(bilinear);
            failPhoto(photo, "the photo could not be read");
        }
        ImageRef faceRef(faceImage);
        const std::string base = pathText(target / faceNames()[size_t(face)]);
        if (vips_dzsave(faceImage, base.c_str(), "layout", VIPS_FOREIGN_DZ_LAYOUT_DZ, "tile_size",
                        pyramid.tileSize, "overlap", 1, "depth", VIPS_FOREIGN_DZ_DEPTH_ONETILE, "suffix",
                        suffix.c_str(), nullptr)) {
            g_object_unref(bilinear);
            failPhoto(photo, "the tiles could not be made");
        }
        fs::remove(base + ".dzi", ec);
        fs::remove(fs::path(base + "_files") / "vips-properties.xml", ec);
    }
    g_object_unref(bilinear);

    Json levels = Json::array();
    for (const auto& level : pyramid.levels)
        levels.push_back(Json{{"size", level.faceSize}, {"tiles", level.tiles}});
    // Every tile the description promises must be there.
    for (std::size_t l = 0; l < pyramid.levels.size(); ++l)
        for (const auto& face : faceNames())
            for (int row : {0, pyramid.levels[l].tiles - 1})
                for (int col : {0, pyramid.levels[l].tiles - 1}) {
                    const fs::path tile = target / (face + "_files") / std::to_string(l) /
                                          (std::to_string(col) + "_" + std::to_string(row) + ".jpg");
                    if (!fs::is_regular_file(tile, ec))
                        throw Error(photoLabel(photo) + ": a tile is missing after cutting (" + pathText(tile) + ").");
                }
    Json description{{"format", format},
                     {"version", 1},
                     {"width", width},
                     {"height", height},
                     {"tileSize", pyramid.tileSize},
                     {"overlap", 1},
                     {"faces", faceNames()},
                     {"levels", levels}};
    if (progress)
        progress(1.0);
    return description;
}

TileUpdateResult PanoramaTileService::update(const fs::path& projectFolder, const Progress& progress)
{
    TileUpdateResult result;
    const fs::path panoramas = ProjectMediaService::folderFor(MediaKind::panorama, projectFolder);
    const fs::path tilesRoot = projectFolder / folderName;
    std::error_code ec;
    // A tiles folder that is a link to elsewhere is neither written nor cleaned.
    if (!staysInside(tilesRoot, projectFolder)) {
        result.errors.push_back(std::string(folderName) +
                                ": leads outside the project folder (through a link); no tiles are made.");
        return result;
    }

    std::vector<fs::path> photos;
    if (fs::is_directory(panoramas, ec)) {
        for (const auto& entry : fs::directory_iterator(panoramas, ec))
            if (entry.is_regular_file(ec) && ProjectMediaService::accepts(MediaKind::panorama, entry.path()))
                photos.push_back(entry.path());
    }
    std::sort(photos.begin(), photos.end());

    // The sets already there, by the photo they were cut from: a photo whose size
    // and time stamp are unchanged keeps its set without being read again.
    struct Known {
        std::string folder;
        Json description;
    };
    std::vector<Known> known;
    if (fs::is_directory(tilesRoot, ec)) {
        for (const auto& entry : fs::directory_iterator(tilesRoot, ec)) {
            const std::string name = pathText(entry.path().filename());
            if (!entry.is_directory(ec) || name.rfind(partialPrefix, 0) == 0)
                continue;
            if (auto d = readDescription(entry.path()))
                known.push_back({std::string(folderName) + "/" + name, std::move(*d)});
        }
    }

    // Only wide photos get tiles; reading the header is quick.
    std::vector<std::pair<fs::path, std::pair<int, int>>> wide;
    for (const auto& photo : photos) {
        ensureVips();
        const auto size = photoSize(photo);
        if (size.first == 0) {
            result.errors.push_back(photoLabel(photo) + ": it is not a picture this program can read.");
            continue;
        }
        if (size.first < minimumWidth)
            continue;
        // The work of cutting follows the size the header claims: a claim the file
        // cannot back is refused before anything is hashed, decoded or written.
        if (const std::string refused = checkPanoramaPlausible(photo, photoLabel(photo)); !refused.empty()) {
            result.errors.push_back(refused + ".");
            continue;
        }
        wide.emplace_back(photo, size);
    }

    const int count = int(wide.size());
    int number = 0;
    for (const auto& [photo, size] : wide) {
        ++number;
        const std::string name = pathText(photo.filename());
        TileProgress p;
        p.number = number;
        p.count = count;
        p.panorama = name;
        const auto bytes = std::int64_t(fs::file_size(photo, ec));
        const auto stamp = modifiedStamp(photo);
        try {
            std::optional<PanoramaTileSet> found;
            for (const auto& k : known) {
                const Json& src = k.description.value("source", Json::object());
                if (src.value("file", std::string()) == name && src.value("bytes", std::int64_t(-1)) == bytes &&
                    src.value("modified", std::int64_t(-1)) == stamp) {
                    found = PanoramaTileSet{name, k.folder, k.description};
                    break;
                }
            }
            std::string hash;
            if (!found) {
                hash = contentHash(photo);
                const std::string folder = folderFor(name, hash);
                if (auto d = readDescription(projectFolder / folder)) {
                    // Same content under a new time stamp: note the new stamp, keep the tiles.
                    (*d)["source"]["bytes"] = bytes;
                    (*d)["source"]["modified"] = stamp;
                    writeFileAtomic(projectFolder / folder / descriptionFile, d->dump(2) + "\n", projectFolder);
                    found = PanoramaTileSet{name, folder, *d};
                }
            }
            if (found) {
                ++result.unchanged;
                p.step = TileProgress::Step::unchanged;
                if (progress)
                    progress(p);
                result.sets.push_back(std::move(*found));
                continue;
            }

            const std::string folder = folderFor(name, hash);
            p.step = TileProgress::Step::starting;
            if (progress && !progress(p)) {
                result.cancelled = true;
                break;
            }
            const auto started = std::chrono::steady_clock::now();
            fs::create_directories(tilesRoot, ec);
            const fs::path partial =
                tilesRoot / (std::string(partialPrefix) + pathText(fs::path(folder).filename()) + "-" + randomSuffix());
            bool stopped = false;
            Json description;
            try {
                description = cut(photo, partial, [&](double f) {
                    TileProgress q = p;
                    q.step = TileProgress::Step::cutting;
                    q.fraction = f;
                    if (progress && !progress(q))
                        stopped = true;
                    return !stopped;
                });
            } catch (...) {
                fs::remove_all(partial, ec);
                if (stopped) {
                    result.cancelled = true;
                    break;
                }
                throw;
            }
            description["source"] = Json{{"file", name}, {"bytes", bytes}, {"modified", stamp}, {"sha256", hash}};
            writeFileAtomic(partial / descriptionFile, description.dump(2) + "\n", projectFolder);
            const fs::path final = projectFolder / folder;
            if (fs::exists(final, ec))
                fs::remove_all(final, ec); // an incomplete set of the same content
            fs::rename(partial, final, ec);
            if (ec) {
                fs::remove_all(partial, ec);
                throw Error(pathText(final) + ": the tiles could not be put in place.");
            }
            ++result.cut;
            p.step = TileProgress::Step::cut;
            p.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            if (progress)
                progress(p);
            result.sets.push_back({name, folder, description});
        } catch (const Error& e) {
            result.errors.push_back(e.what());
            p.step = TileProgress::Step::failed;
            p.error = e.what();
            if (progress)
                progress(p);
        }
    }
    // The library's per-thread buffers of this (worker) thread; only once the library runs.
    if (!photos.empty())
        vips_thread_shutdown();
    return result;
}

int PanoramaTileService::removeStale(const fs::path& projectFolder, const std::vector<PanoramaTileSet>& keep)
{
    const fs::path tilesRoot = projectFolder / folderName;
    std::error_code ec;
    if (!fs::is_directory(tilesRoot, ec) || !staysInside(tilesRoot, projectFolder))
        return 0;
    std::set<std::string> kept;
    for (const auto& set : keep)
        kept.insert(pathText(fs::path(set.folder).filename()));
    int removed = 0;
    std::vector<fs::path> doomed;
    for (const auto& entry : fs::directory_iterator(tilesRoot, ec)) {
        const std::string name = pathText(entry.path().filename());
        if (!entry.is_directory(ec) || kept.count(name))
            continue;
        if (name.rfind(partialPrefix, 0) == 0 || isOurSet(entry.path()))
            doomed.push_back(entry.path());
    }
    for (const auto& dir : doomed) {
        fs::remove_all(dir, ec);
        if (!ec)
            ++removed;
    }
    if (fs::is_empty(tilesRoot, ec))
        fs::remove(tilesRoot, ec);
    return removed;
}

Json PanoramaTileService::pageData(const std::vector<PanoramaTileSet>& sets)
{
    Json data = Json::object();
    for (const auto& set : sets) {
        const Json& d = set.description;
        Json levels = Json::array();
        for (const auto& level : d.value("levels", Json::array()))
            levels.push_back(Json::array({level.value("size", 0), level.value("tiles", 0)}));
        data[set.panorama] = Json{{"path", set.folder + "/"},
                                  {"tileSize", d.value("tileSize", CubePyramid::defaultTileSize)},
                                  {"overlap", d.value("overlap", 0)},
                                  {"width", d.value("width", 0)},
                                  {"levels", levels}};
    }
    return data;
}

} // namespace kivra
