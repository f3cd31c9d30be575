/*
 * Tests how equirectangular photos are cut into six cube faces of JPEG tiles at several zoom
 * levels and kept up to date in a project. Photos are drawn by writePhoto from a colour function
 * of yaw and pitch, so the colour each view direction should show is known. The quarters photo
 * checks face orientation, and referenceCut rebuilds every face with libvips' own bilinear mapim
 * and dzsave for a pixel-by-pixel comparison. The TileUpdates fixture gives each test a fresh
 * project whose panoramas are cut by update; folders of outdated sets are removed only by a
 * separate removeStale call.
 */
#include "core/publish/panorama_tiles.h"

#include "core/project/kvr_service.h"
#include "core/publish/tour_build_service.h"
#include "core/temp_dir.h"
#include "core/util/error.h"

#include <gtest/gtest.h>
#include <vips/vips.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

using namespace kivra;
using kivra::test::readText;
using kivra::test::TempDir;
using kivra::test::writeText;
namespace fs = std::filesystem;

namespace {

constexpr double pi = 3.14159265358979323846;

struct Rgb {
    unsigned char r, g, b;
};

// Writes an equirectangular JPEG whose colour at each pixel is colour(yaw, pitch).
void writePhoto(const fs::path& file, int width, int height, const std::function<Rgb(double, double)>& colour)
{
    // Initialises libvips once for the whole test run; the static keeps later photos from calling
    // vips_init again.
    static const bool ready = vips_init("kivra-tests") == 0;
    ASSERT_TRUE(ready);
    // The size is computed in size_t so that width × height × 3 cannot overflow int.
    std::vector<unsigned char> pixels(std::size_t(width) * height * 3);
    for (int v = 0; v < height; ++v) {
        // Rows and columns are taken at pixel centres. Row v sits at pitch (0.5 − (v + 0.5) /
        // height) π, so the top row is just under +π/2. Column u sits at yaw ((u + 0.5) / width −
        // 0.5) 2π, running from just over −π on the left to just under +π on the right.
        const double pitch = (0.5 - (v + 0.5) / height) * pi;
        for (int u = 0; u < width; ++u) {
            const double yaw = ((u + 0.5) / width - 0.5) * 2 * pi;
            const Rgb c = colour(yaw, pitch);
            unsigned char* p = &pixels[(std::size_t(v) * width + u) * 3];
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
        }
    }
    fs::create_directories(file.parent_path());
    VipsImage* image = vips_image_new_from_memory(pixels.data(), pixels.size(), width, height, 3, VIPS_FORMAT_UCHAR);
    ASSERT_NE(image, nullptr);
    // Quality 92 keeps the flat colour areas within the 30-level tolerance of near.
    ASSERT_EQ(vips_jpegsave(image, file.c_str(), "Q", 92, nullptr), 0) << vips_error_buffer();
    g_object_unref(image);
}

// Four colours by yaw quarter, brighter above the horizon.
Rgb quarters(double yaw, double pitch)
{
    static const Rgb below[4] = {{0, 0, 160}, {160, 0, 0}, {0, 160, 0}, {160, 160, 0}};
    static const Rgb above[4] = {{60, 60, 255}, {255, 60, 60}, {60, 255, 60}, {255, 255, 60}};
    // The quarter index is (yaw + π) / (π/2), floored. Yaw 0.3 gives 2 (green) and yaw −0.3 gives
    // 1 (red), and the clamp keeps yaw π itself in quarter 3. The front face spans yaw 0, so a
    // mirrored face would swap red and green.
    const int q = std::clamp(int(std::floor((yaw + pi) / (pi / 2))), 0, 3);
    return pitch >= 0 ? above[q] : below[q];
}

// Two flat colours: rewriting a photo from plain to other changes its bytes and so its content
// hash.
Rgb plain(double, double) { return {90, 120, 150}; }
Rgb other(double, double) { return {150, 120, 90}; }

// The pixel of a tile file.
Rgb tilePixel(const fs::path& tile, int x, int y)
{
    VipsImage* image = vips_image_new_from_file(tile.c_str(), nullptr);
    EXPECT_NE(image, nullptr) << tile;
    // After a failed open the test has already failed; black is returned so the caller can go on.
    if (!image)
        return {};
    double* values = nullptr;
    int n = 0;
    EXPECT_EQ(vips_getpoint(image, &values, &n, x, y, nullptr), 0);
    // Each channel is rounded from the doubles vips_getpoint returns, and the array is then freed
    // with g_free.
    Rgb c{(unsigned char)std::lround(values[0]), (unsigned char)std::lround(values[1]),
          (unsigned char)std::lround(values[2])};
    g_free(values);
    g_object_unref(image);
    return c;
}

bool near(Rgb a, Rgb b)
{
    // A tolerance of 30 per channel absorbs JPEG and resampling blur. Neighbouring quarter
    // colours, above or below the horizon, differ by at least 95 in some channel.
    return std::abs(a.r - b.r) < 30 && std::abs(a.g - b.g) < 30 && std::abs(a.b - b.b) < 30;
}

std::map<std::string, fs::file_time_type> fileTimes(const fs::path& dir)
{
    // Maps every file under dir, at any depth, to its last write time, so an equal map means no
    // file was added, removed or rewritten.
    std::map<std::string, fs::file_time_type> times;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file())
            times[e.path().string()] = e.last_write_time();
    return times;
}

std::vector<std::string> tileFolders(const fs::path& project)
{
    std::vector<std::string> names;
    // The error_code form makes a missing tiles folder give an empty list instead of throwing.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(project / "tiles", ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// ---- pyramid arithmetic -----------------------------------------------------------------

TEST(CubePyramid, LevelsFromPreviewToNativeResolution)
{
    struct Case {
        int width;
        std::vector<std::pair<int, int>> levels; // face size, tiles across; coarsest first
    };
    const std::vector<Case> cases{
        // 16384 / pi = 5215.2 -> 5216; halves until one tile holds a face.
        {16384, {{326, 1}, {652, 2}, {1304, 3}, {2608, 6}, {5216, 11}}},
        {8192, {{326, 1}, {652, 2}, {1304, 3}, {2608, 6}}},
        // Odd sizes round up when halved; the native size is made even.
        {4097, {{327, 1}, {653, 2}, {1306, 3}}},
        {30000, {{299, 1}, {597, 2}, {1194, 3}, {2388, 5}, {4775, 10}, {9550, 19}}},
        // A photo whose face fits one tile is its own preview.
        {1500, {{478, 1}}},
    };
    for (const auto& c : cases) {
        // Face sizes halve, rounding up, from the finest, and tiles across is the face size over
        // 512 rounded up: 5216 needs 11 tiles and 2608 needs 6. For 30000 / π = 9549.3 the finest
        // is 9550, then 4775, 2388, 1194, 597 and 299. Halving stops once a face fits in one tile.
        const CubePyramid p = CubePyramid::forPhoto(c.width, c.width / 2);
        ASSERT_EQ(p.levels.size(), c.levels.size()) << c.width;
        for (std::size_t i = 0; i < c.levels.size(); ++i) {
            EXPECT_EQ(p.levels[i].faceSize, c.levels[i].first) << c.width << " level " << i;
            EXPECT_EQ(p.levels[i].tiles, c.levels[i].second) << c.width << " level " << i;
        }
        EXPECT_EQ(p.tileSize, 512);
        EXPECT_EQ(p.finestFaceSize(), c.levels.back().first);
    }
    // A zero-sized photo gives no levels at all.
    EXPECT_TRUE(CubePyramid::forPhoto(0, 0).levels.empty());
    // tilesAcross is a ceiling division that never drops below one tile.
    EXPECT_EQ(CubePyramid::tilesAcross(512, 512), 1);
    EXPECT_EQ(CubePyramid::tilesAcross(513, 512), 2);
    EXPECT_EQ(CubePyramid::tilesAcross(1, 512), 1);
}

TEST(PanoramaTiles, FolderNamesAreSafeAndCarryTheHash)
{
    // Only the first 16 characters of the hash appear in the folder name.
    const std::string hash = "0123456789abcdef0123456789abcdef";
    // The stem loses its extension, and spaces, #, % and ? become underscores. A name that is only
    // ".jpg" keeps its text with the dot replaced, an empty name becomes "panorama", and long
    // stems are cut to 40 characters.
    EXPECT_EQ(PanoramaTileService::folderFor("Hall One.JPG", hash), "tiles/Hall_One-0123456789abcdef");
    EXPECT_EQ(PanoramaTileService::folderFor("a#b%c?.jpg", hash), "tiles/a_b_c_-0123456789abcdef");
    EXPECT_EQ(PanoramaTileService::folderFor(".jpg", hash), "tiles/_jpg-0123456789abcdef");
    EXPECT_EQ(PanoramaTileService::folderFor("", hash), "tiles/panorama-0123456789abcdef");
    EXPECT_EQ(PanoramaTileService::folderFor(std::string(80, 'x') + ".jpg", hash),
              "tiles/" + std::string(40, 'x') + "-0123456789abcdef");
}

// ---- cutting ----------------------------------------------------------------------------

TEST(PanoramaTiles, FacesAreUprightAndNotMirrored)
{
    TempDir dir;
    const fs::path photo = dir / "quarters.jpg";
    writePhoto(photo, 2048, 1024, quarters);
    // 2048 / π = 651.9 rounds up to 652, giving two levels: 652 wide in 2 × 2 tiles, and 326 in a
    // single tile.
    const Json d = PanoramaTileService::cut(photo, dir / "set");
    EXPECT_EQ(d["format"], "kivra-cube-tiles");
    EXPECT_EQ(d["width"], 2048);
    EXPECT_EQ(d["tileSize"], 512);
    ASSERT_EQ(d["levels"].size(), 2u);
    EXPECT_EQ(d["levels"][0]["size"], 326);
    const int n = d["levels"][1]["size"];
    EXPECT_EQ(n, 652);
    EXPECT_EQ(d["levels"][1]["tiles"], 2);

    // Face pixel at (a, b) in [-1, 1] (a to the right, b up) of a face's finest level.
    auto at = [&](const std::string& face, double a, double b) {
        // Level-1 tiles are 512 pixels with a one-pixel overlap, so every tile after the first in
        // a row or column starts one pixel early; x0 and y0 take that into account. For a = 0.5 on
        // the 652-pixel face, x = int(0.75 × 652) = 489, which is in tile column 0.
        const int x = std::clamp(int((a + 1) / 2 * n), 0, n - 1);
        const int y = std::clamp(int((1 - b) / 2 * n), 0, n - 1);
        const int col = x / 512, row = y / 512;
        const int x0 = col * 512 - (col > 0 ? 1 : 0), y0 = row * 512 - (row > 0 ? 1 : 0);
        return tilePixel(dir / "set" / (face + "_files") / "1" / (std::to_string(col) + "_" + std::to_string(row) + ".jpg"),
                         x - x0, y - y0);
    };
    // Front face: yaw 0 at its centre, yaw grows to the right, up is up.
    EXPECT_TRUE(near(at("f", 0.5, 0.5), quarters(0.3, 0.3)));
    EXPECT_TRUE(near(at("f", -0.5, 0.5), quarters(-0.3, 0.3)));
    EXPECT_TRUE(near(at("f", 0.5, -0.5), quarters(0.3, -0.3)));
    // Right face looks at yaw pi/2, back at pi, left at -pi/2.
    EXPECT_TRUE(near(at("r", 0.5, 0.5), quarters(pi / 2 + 0.3, 0.3)));
    EXPECT_TRUE(near(at("r", -0.5, -0.5), quarters(pi / 2 - 0.3, -0.3)));
    EXPECT_TRUE(near(at("b", 0.5, 0.5), quarters(-pi + 0.3, 0.3)));
    EXPECT_TRUE(near(at("b", -0.5, 0.5), quarters(pi - 0.3, 0.3)));
    EXPECT_TRUE(near(at("l", 0.5, -0.5), quarters(-pi / 2 + 0.3, -0.3)));
    // Up: its top edge looks towards the back, its right edge to yaw pi/2.
    EXPECT_TRUE(near(at("u", 0.5, 0.5), quarters(3 * pi / 4, 0.9)));
    EXPECT_TRUE(near(at("u", 0.5, -0.5), quarters(pi / 4, 0.9)));
    EXPECT_TRUE(near(at("u", -0.5, 0.5), quarters(-3 * pi / 4, 0.9)));
    // Down: its top edge looks to the front, its right edge to yaw pi/2.
    EXPECT_TRUE(near(at("d", 0.5, 0.5), quarters(pi / 4, -0.9)));
    EXPECT_TRUE(near(at("d", 0.5, -0.5), quarters(3 * pi / 4, -0.9)));
    EXPECT_TRUE(near(at("d", -0.5, 0.5), quarters(-pi / 4, -0.9)));
}

// A photo with smooth waves and sharp edges in every direction.
Rgb waves(double yaw, double pitch)
{
    const auto level = [](double v) { return (unsigned char)std::lround(127.5 + 127 * v); };
    // The checkerboard cells are an eighth of a radian wide. For a negative odd sum % gives −1,
    // which also counts as no cell, so the pattern keeps alternating across yaw 0 and the horizon.
    const bool cell = (int(std::floor(yaw * 8)) + int(std::floor(pitch * 8))) % 2 == 0;
    return {level(std::sin(5 * yaw) * std::cos(3 * pitch)), level(std::sin(7 * pitch)),
            cell ? (unsigned char)40 : (unsigned char)215};
}

// The angle of (x, y) with the polynomial the tiles' photo positions have always
// been worked out with (within 1e-5 rad of the exact one).
double tileAtan2(float y, float x)
{
    // A polynomial for atan on [0, 1], computed in float so the result rounds as the tiles'
    // positions do. For z = 1 it gives 0.7853965, against π/4 = 0.7853982.
    const auto unit = [](float z) {
        const float z2 = z * z;
        return z * (0.99997726f + z2 * (-0.33262347f + z2 * (0.19354346f + z2 * (-0.11643287f +
                                                                            z2 * (0.05265332f + z2 * -0.01172120f)))));
    };
    const float ax = std::fabs(x), ay = std::fabs(y);
    if (ax == 0 && ay == 0)
        return 0;
    // The ratio is kept in [0, 1]: when |y| > |x| the angle is π/2 minus atan(|x| / |y|). Then x <
    // 0 reflects the angle into the left half, and y < 0 makes it negative, as atan2 does.
    float a = ax >= ay ? unit(ay / ax) : float(pi / 2) - unit(ax / ay);
    if (x < 0)
        a = float(pi) - a;
    return y < 0 ? -a : a;
}

// The cube faces the way the library itself remaps a photo: an index image of the
// photo positions (pixel centres at whole numbers, kept inside the photo) given to
// its bilinear `mapim`, each face cut by `dzsave` as the tiles are.
void referenceCut(const fs::path& photo, const fs::path& target, int faceSize)
{
    struct Vec {
        double x, y, z;
    };
    // For each face, in the order of faceNames(), these are the vectors towards its centre, its
    // right edge and its top edge. The first face looks along −x with right on −z, which is yaw 0
    // with yaw growing to the right.
    const Vec bases[6][3] = {
        {{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}},  {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
        {{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}},  {{0, 1, 0}, {0, 0, -1}, {1, 0, 0}}, {{0, -1, 0}, {0, 0, -1}, {-1, 0, 0}},
    };
    // Random access is needed because mapim reads the photo at positions in no fixed order.
    VipsImage* in = vips_image_new_from_file(photo.c_str(), "access", VIPS_ACCESS_RANDOM, nullptr);
    ASSERT_NE(in, nullptr);
    const int width = in->Xsize, height = in->Ysize, n = faceSize;
    // Two floats per face pixel hold the photo x and y to sample, and the same buffer is refilled
    // for each face.
    std::vector<float> index(std::size_t(n) * n * 2);
    VipsInterpolate* bilinear = vips_interpolate_new("bilinear");
    fs::create_directories(target);
    for (int face = 0; face < 6; ++face) {
        const Vec& f = bases[face][0];
        const Vec& r = bases[face][1];
        const Vec& u = bases[face][2];
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                // a and b are the pixel centre on the face in [−1, 1], with b growing upward. The
                // direction need not be unit length because only its angles are used.
                const double a = 2 * (x + 0.5) / n - 1, b = 1 - 2 * (y + 0.5) / n;
                const double dx = f.x + a * r.x + b * u.x, dy = f.y + a * r.y + b * u.y, dz = f.z + a * r.z + b * u.z;
                // Yaw from (−dz, −dx) puts −x at yaw 0 and −z at yaw π/2. Pitch is the angle above
                // the direction's horizontal length.
                const double yaw = tileAtan2(float(-dz), float(-dx));
                const double pitch = tileAtan2(float(dy), float(std::sqrt(dx * dx + dz * dz)));
                float* q = &index[(std::size_t(y) * n + x) * 2];
                // Photo pixel centres lie at whole numbers, hence the −0.5: on a 4200-pixel photo,
                // yaw 0 maps to x = 2099.5. The clamp keeps positions inside the photo at its side
                // edges and at the poles.
                q[0] = std::clamp(float((yaw + pi) * width / (2 * pi)) - 0.5f, 0.0f, float(width - 1));
                q[1] = std::clamp(float((pi / 2 - pitch) * height / pi) - 0.5f, 0.0f, float(height - 1));
            }
        VipsImage* map = vips_image_new_from_memory(index.data(), index.size() * sizeof(float), n, n, 2,
                                                    VIPS_FORMAT_FLOAT);
        VipsImage* out = nullptr;
        ASSERT_EQ(vips_mapim(in, &out, map, "interpolate", bilinear, nullptr), 0) << vips_error_buffer();
        const std::string base = (target / PanoramaTileService::faceNames()[std::size_t(face)]).string();
        // The tiling uses 512-pixel tiles with one pixel of overlap, levels down to one tile per
        // face, and JPEG quality 85 without metadata, so the two sets line up file for file.
        ASSERT_EQ(vips_dzsave(out, base.c_str(), "layout", VIPS_FOREIGN_DZ_LAYOUT_DZ, "tile_size", 512, "overlap", 1,
                              "depth", VIPS_FOREIGN_DZ_DEPTH_ONETILE, "suffix", ".jpg[Q=85,strip]", nullptr),
                  0)
            << vips_error_buffer();
        g_object_unref(out);
        g_object_unref(map);
    }
    g_object_unref(bilinear);
    g_object_unref(in);
}

TEST(PanoramaTiles, TilesAreTheLibrarysBilinearRemapOfThePhoto)
{
    // Every tile of every level and face, pixel by pixel, against the library's own
    // remapping of the same photo. Both are JPEG tiles of the same quality; the
    // allowance covers positions rounded differently in the last bit (a pixel's
    // neighbours mixed in a slightly other share) and what the encoder makes of
    // that: no pixel further than 2 levels of 255, on average under a hundredth.
    TempDir dir;
    const fs::path photo = dir / "waves.jpg";
    writePhoto(photo, 4200, 2100, waves);
    // 4200 / π = 1336.9 rounds up to 1337 and is made even, 1338. Halving gives 669 and 335, so
    // there are three levels with 3, 2 and 1 tiles across.
    const Json d = PanoramaTileService::cut(photo, dir / "set");
    ASSERT_EQ(d["levels"].size(), 3u);
    referenceCut(photo, dir / "ref", d["levels"][2]["size"]);

    int tiles = 0;
    double worst = 0, total = 0, pixels = 0;
    std::string worstTile;
    for (const auto& e : fs::recursive_directory_iterator(dir / "ref")) {
        if (e.path().extension() != ".jpg")
            continue;
        // Each reference tile is matched by the file at the same relative path in our set.
        const fs::path ours = dir / "set" / fs::relative(e.path(), dir / "ref");
        ASSERT_TRUE(fs::is_regular_file(ours)) << ours;
        VipsImage* a = vips_image_new_from_file(e.path().c_str(), nullptr);
        VipsImage* b = vips_image_new_from_file(ours.c_str(), nullptr);
        ASSERT_TRUE(a && b);
        ASSERT_EQ(a->Xsize, b->Xsize) << ours;
        ASSERT_EQ(a->Ysize, b->Ysize) << ours;
        VipsImage* diff = nullptr;
        VipsImage* size = nullptr;
        ASSERT_EQ(vips_subtract(a, b, &diff, nullptr), 0);
        ASSERT_EQ(vips_abs(diff, &size, nullptr), 0);
        double most = 0, mean = 0;
        vips_max(size, &most, nullptr);
        vips_avg(size, &mean, nullptr);
        // The tile is noted before worst is raised, so the failure message names the tile with the
        // largest difference.
        if (most > worst)
            worstTile = ours.string();
        worst = std::max(worst, most);
        const double count = double(a->Xsize) * a->Ysize;
        // Tile means are weighted by pixel count so that smaller edge tiles do not skew the
        // overall average.
        total += mean * count;
        pixels += count;
        ++tiles;
        for (VipsImage* i : {a, b, diff, size})
            g_object_unref(i);
    }
    // 9 + 4 + 1 tiles on each of six faces, and not one more on our side.
    EXPECT_EQ(tiles, 6 * 14);
    int ours = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir / "set"))
        ours += e.path().extension() == ".jpg";
    // Every tile we wrote must have a reference counterpart, so no extra level or tile can slip
    // in.
    EXPECT_EQ(ours, tiles);
    EXPECT_LE(worst, 2) << worstTile;
    EXPECT_LT(total / pixels, 0.01);
}

TEST(PanoramaTiles, DamagedPhotoNamesTheFileAndLeavesNoFolder)
{
    TempDir dir;
    const fs::path photo = dir / "panoramas" / "broken.jpg";
    writePhoto(photo, 4200, 2100, plain);
    const std::string bytes = readText(photo);
    // Keeping only the first third leaves a file that starts as a JPEG but whose image data stops
    // early.
    writeText(photo, bytes.substr(0, bytes.size() / 3));
    try {
        PanoramaTileService::cut(photo, dir / "set");
        FAIL() << "a cut-short photo was cut";
    } catch (const Error& e) {
        // The error must name the photo by its path under the project folder, leave out the
        // library's own class name, and give a plain reason.
        EXPECT_NE(std::string(e.what()).find("panoramas/broken.jpg"), std::string::npos) << e.what();
        EXPECT_EQ(std::string(e.what()).find("VipsJpeg"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("the photo could not be read"), std::string::npos) << e.what();
    }
}

// ---- incremental rules ------------------------------------------------------------------

class TileUpdates : public ::testing::Test {
  protected:
    // Each test gets a fresh project folder, with its photos in the panoramas folder inside it.
    fs::path project() const { return m_dir.path(); }
    fs::path photo(const std::string& name) const { return m_dir / "panoramas" / name; }

    TempDir m_dir;
};

TEST_F(TileUpdates, OnlyWidePanoramasGetTiles)
{
    // A 4200-wide photo is cut and a 4096-wide one is not, so the minimum width for tiles lies
    // above 4096.
    writePhoto(photo("wide.jpg"), 4200, 2100, plain);
    writePhoto(photo("small.jpg"), 4096, 2048, plain);
    const TileUpdateResult r = PanoramaTileService::update(project());
    ASSERT_EQ(r.sets.size(), 1u);
    EXPECT_EQ(r.sets[0].panorama, "wide.jpg");
    EXPECT_EQ(r.sets[0].folder, PanoramaTileService::folderFor("wide.jpg", PanoramaTileService::contentHash(photo("wide.jpg"))));
    EXPECT_EQ(r.cut, 1);
    EXPECT_TRUE(r.errors.empty());
    const fs::path set = project() / r.sets[0].folder;
    const Json d = Json::parse(readText(set / "tiles.json"));
    EXPECT_EQ(d["source"]["file"], "wide.jpg");
    EXPECT_EQ(d["levels"].size(), 3u);
    for (const auto& face : PanoramaTileService::faceNames()) {
        // There are three levels and the finest is 3 × 3 tiles, so 2_2 exists and no fourth level
        // is made.
        EXPECT_TRUE(fs::is_regular_file(set / (face + "_files") / "0" / "0_0.jpg")) << face;
        EXPECT_TRUE(fs::is_regular_file(set / (face + "_files") / "2" / "2_2.jpg")) << face;
        EXPECT_FALSE(fs::exists(set / (face + "_files") / "3")) << face;
    }
}

TEST_F(TileUpdates, UnchangedIsUntouchedChangedIsRedoneRemovedIsCleaned)
{
    writePhoto(photo("hall.jpg"), 4200, 2100, plain);
    writePhoto(photo("yard.jpg"), 4200, 2100, other);
    TileUpdateResult first = PanoramaTileService::update(project());
    ASSERT_EQ(first.sets.size(), 2u);
    // update only makes sets; removing folders no longer listed is the separate removeStale step.
    PanoramaTileService::removeStale(project(), first.sets);
    const std::string hallSet = first.sets[0].folder, yardSet = first.sets[1].folder;
    const auto hallTimes = fileTimes(project() / hallSet);

    // Unchanged: nothing is cut or written.
    TileUpdateResult again = PanoramaTileService::update(project());
    // Unchanged photos are recognised by content, so no file under the set is rewritten.
    EXPECT_EQ(again.cut, 0);
    EXPECT_EQ(again.unchanged, 2);
    EXPECT_EQ(fileTimes(project() / hallSet), hallTimes);

    // Same bytes, new time stamp (copied again): still not cut.
    fs::last_write_time(photo("hall.jpg"), fs::last_write_time(photo("hall.jpg")) + std::chrono::seconds(5));
    again = PanoramaTileService::update(project());
    EXPECT_EQ(again.cut, 0);
    EXPECT_EQ(again.sets[0].folder, hallSet);

    // Changed: a new set under a new name; the old one goes once the page moved on.
    writePhoto(photo("hall.jpg"), 4200, 2100, other);
    again = PanoramaTileService::update(project());
    EXPECT_EQ(again.cut, 1);
    ASSERT_EQ(again.sets.size(), 2u);
    // New bytes give a new hash and folder name. The old folder stays until removeStale, which
    // reports one folder removed.
    EXPECT_NE(again.sets[0].folder, hallSet);
    EXPECT_TRUE(fs::exists(project() / hallSet)) << "removed before the page was switched over";
    EXPECT_EQ(PanoramaTileService::removeStale(project(), again.sets), 1);
    EXPECT_FALSE(fs::exists(project() / hallSet));
    EXPECT_TRUE(fs::exists(project() / again.sets[0].folder / "tiles.json"));

    // Removed: its set is cleaned away.
    fs::remove(photo("yard.jpg"));
    again = PanoramaTileService::update(project());
    ASSERT_EQ(again.sets.size(), 1u);
    PanoramaTileService::removeStale(project(), again.sets);
    EXPECT_EQ(tileFolders(project()), std::vector<std::string>{fs::path(again.sets[0].folder).filename().string()});

    // No wide panorama left: no tiles folder.
    fs::remove(photo("hall.jpg"));
    again = PanoramaTileService::update(project());
    PanoramaTileService::removeStale(project(), again.sets);
    // With no set left, removeStale removes the tiles folder itself.
    EXPECT_FALSE(fs::exists(project() / "tiles"));
}

TEST_F(TileUpdates, InterruptedRunKeepsTheOldSet)
{
    writePhoto(photo("hall.jpg"), 4200, 2100, plain);
    const TileUpdateResult first = PanoramaTileService::update(project());
    ASSERT_EQ(first.sets.size(), 1u);
    const std::string oldSet = first.sets[0].folder;
    const auto oldTimes = fileTimes(project() / oldSet);

    // Stopped in the middle of cutting the changed photo.
    writePhoto(photo("hall.jpg"), 4200, 2100, other);
    // Returning false from the progress callback once cutting is past 30% stops the update.
    // cancelled is set, no new folder remains, and the old set's files keep their times.
    const TileUpdateResult stopped = PanoramaTileService::update(project(), [](const TileProgress& p) {
        return !(p.step == TileProgress::Step::cutting && p.fraction > 0.3);
    });
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_EQ(tileFolders(project()), std::vector<std::string>{fs::path(oldSet).filename().string()});
    EXPECT_EQ(fileTimes(project() / oldSet), oldTimes);

    // A run killed outright leaves a partial folder; it is never used and goes next time.
    fs::create_directories(project() / "tiles" / ".partial-hall-123-abcdef01" / "f_files" / "0");
    writeText(project() / "tiles" / ".partial-hall-123-abcdef01" / "f_files" / "0" / "0_0.jpg", "half");
    const TileUpdateResult next = PanoramaTileService::update(project());
    EXPECT_EQ(next.cut, 1);
    PanoramaTileService::removeStale(project(), next.sets);
    EXPECT_EQ(tileFolders(project()), std::vector<std::string>{fs::path(next.sets[0].folder).filename().string()});
}

TEST_F(TileUpdates, DamagedPhotoIsReportedAndTheOthersGoOn)
{
    writePhoto(photo("a-broken.jpg"), 4200, 2100, plain);
    const std::string bytes = readText(photo("a-broken.jpg"));
    // Three photos are set up: one cut short, one that is text and one good; the good one must
    // still be cut.
    writeText(photo("a-broken.jpg"), bytes.substr(0, bytes.size() / 2));
    writeText(photo("b-not-a-photo.jpg"), "this is text");
    writePhoto(photo("c-good.jpg"), 4200, 2100, other);
    std::vector<std::string> failed;
    const TileUpdateResult r = PanoramaTileService::update(project(), [&](const TileProgress& p) {
        if (p.step == TileProgress::Step::failed)
            failed.push_back(p.panorama);
        return true;
    });
    ASSERT_EQ(r.sets.size(), 1u);
    EXPECT_EQ(r.sets[0].panorama, "c-good.jpg");
    ASSERT_EQ(r.errors.size(), 2u);
    // Errors start with the photo's path under the project. The text file's error comes first, and
    // only the cut-short photo reports a failed progress step.
    EXPECT_EQ(r.errors[0].rfind("panoramas/b-not-a-photo.jpg: ", 0), 0u) << r.errors[0];
    EXPECT_EQ(r.errors[1].rfind("panoramas/a-broken.jpg: ", 0), 0u) << r.errors[1];
    EXPECT_EQ(failed, std::vector<std::string>{"a-broken.jpg"});
    PanoramaTileService::removeStale(project(), r.sets);
    EXPECT_EQ(tileFolders(project()).size(), 1u);
}

// ---- the built page ---------------------------------------------------------------------

TEST_F(TileUpdates, TheBuiltPageNamesEachTileSet)
{
    const std::string page = "<html><!--kivra-cube-tiles--><script>/*customjs*/old/*customjs-end*/</script></html>";
    writeText(project() / "index.html", page);
    KvrService::write(project(), Json{{"title", "T"}, {"panoramas", Json::array()}});
    writePhoto(photo("big's.jpg"), 4200, 2100, plain);
    // small.jpg, 2000 wide, is below the tile minimum and gets no entry.
    writePhoto(photo("small.jpg"), 2000, 1000, plain);

    const TourBuildResult r = TourBuildService::build(project());
    EXPECT_FALSE(r.error);
    EXPECT_TRUE(r.tileErrors.empty());
    const std::string built = readText(project() / "index.html");
    const auto at = built.find("window.__kivraPanoramaTiles = ");
    ASSERT_NE(at, std::string::npos);
    const auto end = built.find(";\n", at);
    // 30 is the length of "window.__kivraPanoramaTiles = ", and the data runs up to the ";\n" that
    // ends the statement.
    const Json data = Json::parse(built.substr(at + 30, end - at - 30));
    ASSERT_EQ(data.size(), 1u);
    const Json& set = data["big's.jpg"];
    // The apostrophe in big's becomes an underscore in the folder name. The path ends with a
    // slash, so tiles.json can be appended directly.
    EXPECT_EQ(set["path"].get<std::string>().rfind("tiles/big_s-", 0), 0u);
    EXPECT_TRUE(fs::is_regular_file(project() / (set["path"].get<std::string>() + "tiles.json")));
    EXPECT_EQ(set["tileSize"], 512);
    EXPECT_EQ(set["overlap"], 1);
    // Each level is [face size, tiles across], coarsest first, matching 335, 669 and 1338 for the
    // 4200-wide photo.
    EXPECT_EQ(set["levels"], Json::parse("[[335,1],[669,2],[1338,3]]"));

    // A page whose player shows single pictures only: nothing is cut, old sets go.
    writeText(project() / "index.html", "<html><script>/*customjs*/old/*customjs-end*/</script></html>");
    const TourBuildResult plainBuild = TourBuildService::build(project());
    EXPECT_EQ(readText(project() / "index.html").find("__kivraPanoramaTiles"), std::string::npos);
    EXPECT_FALSE(fs::exists(project() / "tiles"));
    EXPECT_TRUE(plainBuild.tileErrors.empty());
}
