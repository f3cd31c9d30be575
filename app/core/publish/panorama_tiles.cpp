#include "core/publish/panorama_tiles.h"

#include "core/publish/panorama_limits.h"
#include "core/project/project_media_service.h"
#include "core/util/debug_log.h"
#include "core/util/error.h"
#include "core/util/file_io.h"
#include "core/util/vips_ready.h"

#include <vips/vips.h>

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <utility>
#include <atomic>
#include <cstdio>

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

// Four numbers at a time: the positions of neighbouring face pixels are worked
// out together (the same arithmetic for each as for one alone). These helpers
// never leave this file, so how wide vectors are passed does not matter.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
using Float4 = float __attribute__((vector_size(16)));
using Double4 = double __attribute__((vector_size(32)));
using Int4 = int __attribute__((vector_size(16)));

inline Float4 toFloat(Double4 v) { return __builtin_convertvector(v, Float4); }
inline Double4 toDouble(Float4 v) { return __builtin_convertvector(v, Double4); }
inline Float4 splat(float v) { return Float4{v, v, v, v}; }
inline Double4 splat(double v) { return Double4{v, v, v, v}; }
inline Float4 select(Int4 pick, Float4 yes, Float4 no)
{
    return Float4(((Int4)yes & pick) | ((Int4)no & ~pick));
}
inline Float4 abs4(Float4 v) { return Float4((Int4)v & Int4{0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff}); }
inline Float4 min4(Float4 a, Float4 b) { return select(a < b, a, b); }
inline Float4 max4(Float4 a, Float4 b) { return select(a > b, a, b); }

// atan for |z| <= 1, within 1e-5 rad (a hundredth of a pixel even at 30000 px wide).
inline Float4 atanUnit(Float4 z)
{
    const Float4 z2 = z * z;
    return z * (0.99997726f +
                z2 * (-0.33262347f + z2 * (0.19354346f + z2 * (-0.11643287f + z2 * (0.05265332f + z2 * -0.01172120f)))));
}

inline Float4 fastAtan2(Float4 y, Float4 x)
{
    const Float4 ax = abs4(x), ay = abs4(y);
    const Float4 most = max4(ax, ay), least = min4(ax, ay);
    const Float4 safeMost = select(most > 0.0f, most, splat(1.0f));
    Float4 a = atanUnit(select(most > 0.0f, least / safeMost, splat(0.0f)));
    a = select(ay > ax, float(pi / 2) - a, a);
    a = select(x < 0.0f, float(pi) - a, a);
    return select(y < 0.0f, -a, a);
}

// Where the pixels of one face show the photo, for the photo's size.
struct FaceGeometry {
    FaceBasis basis;
    int faceSize;
    int width, height; // the photo

    // For `count` pixels of face row `y` from column `x0`: the photo position each
    // shows (pixel centres at whole numbers), clamped inside the photo. `us` and
    // `vs` hold at least `count` rounded up to four.
    void row(int y, int x0, int count, float* us, float* vs) const
    {
        const double n = faceSize;
        const FaceBasis& f = basis;
        const Float4 maxX = splat(float(width - 1)), maxY = splat(float(height - 1));
        const Double4 uScale = splat(width / (2 * pi)), vScale = splat(height / pi);
        const double b = 1 - 2 * (y + 0.5) / n;
        for (int i = 0; i < count; i += 4) {
            const double x = x0 + i + 0.5;
            const Double4 a = 2 * (Double4{x, x + 1, x + 2, x + 3}) / n - 1;
            const Double4 dx = f.forward.x + a * f.right.x + b * f.up.x;
            const Double4 dy = f.forward.y + a * f.right.y + b * f.up.y;
            const Double4 dz = f.forward.z + a * f.right.z + b * f.up.z;
            const Double4 levelSquared = dx * dx + dz * dz;
            const Double4 level{std::sqrt(levelSquared[0]), std::sqrt(levelSquared[1]), std::sqrt(levelSquared[2]),
                                std::sqrt(levelSquared[3])};
            const Float4 yaw = fastAtan2(toFloat(-dz), toFloat(-dx));
            const Float4 pitch = fastAtan2(toFloat(dy), toFloat(level));
            const Float4 u = toFloat((toDouble(yaw) + pi) * uScale) - 0.5f;
            const Float4 v = toFloat((pi / 2 - toDouble(pitch)) * vScale) - 0.5f;
            const Float4 cu = min4(max4(u, splat(0.0f)), maxX), cv = min4(max4(v, splat(0.0f)), maxY);
            __builtin_memcpy(us + i, &cu, sizeof cu);
            __builtin_memcpy(vs + i, &cv, sizeof cv);
        }
    }

    // The four faces around the horizon: a pixel's height is its row and its heading
    // its column, so the photo column (u) and the level length of the direction are
    // worked out once per column (`us` and `levels`, as in row()) ...
    bool aroundHorizon() const { return basis.up.y == 1 && basis.forward.y == 0 && basis.right.y == 0; }
    void columns(int x0, int count, float* us, float* levels) const
    {
        const double n = faceSize;
        const FaceBasis& f = basis;
        const Float4 maxX = splat(float(width - 1));
        const Double4 uScale = splat(width / (2 * pi));
        for (int i = 0; i < count; i += 4) {
            const double x = x0 + i + 0.5;
            const Double4 a = 2 * (Double4{x, x + 1, x + 2, x + 3}) / n - 1;
            const Double4 dx = f.forward.x + a * f.right.x;
            const Double4 dz = f.forward.z + a * f.right.z;
            const Double4 levelSquared = dx * dx + dz * dz;
            const Float4 level = toFloat(Double4{std::sqrt(levelSquared[0]), std::sqrt(levelSquared[1]),
                                                 std::sqrt(levelSquared[2]), std::sqrt(levelSquared[3])});
            const Float4 yaw = fastAtan2(toFloat(-dz), toFloat(-dx));
            const Float4 u = toFloat((toDouble(yaw) + pi) * uScale) - 0.5f;
            const Float4 cu = min4(max4(u, splat(0.0f)), maxX);
            __builtin_memcpy(us + i, &cu, sizeof cu);
            __builtin_memcpy(levels + i, &level, sizeof level);
        }
    }
    // ... and the photo row per pixel, from the level lengths of the columns. As the
    // level length is at least 1, the height's angle is the arc tangent of a number
    // within [-1, 1] (what fastAtan2 works out then).
    void rowAroundHorizon(int y, int count, const float* levels, float* vs) const
    {
        const Float4 maxY = splat(float(height - 1));
        const Double4 vScale = splat(height / pi);
        const Float4 b = splat(float(1 - 2 * (y + 0.5) / double(faceSize)));
        for (int i = 0; i < count; i += 4) {
            Float4 level;
            __builtin_memcpy(&level, levels + i, sizeof level);
            const Float4 pitch = atanUnit(b / level);
            const Float4 v = toFloat((pi / 2 - toDouble(pitch)) * vScale) - 0.5f;
            const Float4 cv = min4(max4(v, splat(0.0f)), maxY);
            __builtin_memcpy(vs + i, &cv, sizeof cv);
        }
    }
};

// A large buffer taken straight from the system and given straight back, so that
// what one cut used does not stay with the allocator's per-thread pools.
class BigBuffer {
  public:
    BigBuffer() = default;
    explicit BigBuffer(std::size_t bytes) : m_bytes(bytes)
    {
        void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        m_data = static_cast<unsigned char*>(p);
    }
    BigBuffer(BigBuffer&& other) noexcept : m_data(std::exchange(other.m_data, nullptr)), m_bytes(other.m_bytes) {}
    BigBuffer& operator=(BigBuffer&& other) noexcept
    {
        if (this != &other) {
            release();
            m_data = std::exchange(other.m_data, nullptr);
            m_bytes = other.m_bytes;
        }
        return *this;
    }
    BigBuffer(const BigBuffer&) = delete;
    BigBuffer& operator=(const BigBuffer&) = delete;
    ~BigBuffer() { release(); }

    unsigned char* get() const { return m_data; }
    explicit operator bool() const { return m_data != nullptr; }

  private:
    void release()
    {
        if (m_data)
            ::munmap(m_data, m_bytes);
        m_data = nullptr;
    }
    unsigned char* m_data = nullptr;
    std::size_t m_bytes = 0;
};

// The decoded photo: decoded once from top to bottom by one thread, in pieces of
// rows; a piece stays in memory only while a tile still to be made shows it.
class PhotoRows {
  public:
    static constexpr int pieceRows = 16;

    PhotoRows(int width, int height, int bands)
        : width(width), height(height), bands(bands), m_rows(std::size_t(height), nullptr),
          m_pieces(std::size_t((height + pieceRows - 1) / pieceRows))
    {
    }
    PhotoRows(const PhotoRows&) = delete;
    PhotoRows& operator=(const PhotoRows&) = delete;

    const int width, height, bands;

    // A row that is there: one that was waited for and is still needed.
    const unsigned char* row(int y) const { return m_rows[std::size_t(y)]; }
    const unsigned char* const* rows() const { return m_rows.data(); }

    // Decodes the photo while at most `window` rows above the first one still
    // needed are held; false (with the reason kept) when it cannot be read, or
    // when stopped.
    bool decode(VipsImage* in, int window)
    {
        VipsRegion* region = vips_region_new(in);
        const std::size_t rowBytes = std::size_t(width) * std::size_t(bands);
        bool ok = true;
        for (int top = 0; top < height && ok; top += pieceRows) {
            const int rows = std::min(pieceRows, height - top);
            BigBuffer piece;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] {
                    return m_stopped || top + rows - (m_keepFrom / pieceRows) * pieceRows <= window;
                });
                if (m_stopped) {
                    ok = false;
                    break;
                }
                if (!m_spare.empty()) {
                    piece = std::move(m_spare.back());
                    m_spare.pop_back();
                }
            }
            if (!piece)
                piece = BigBuffer(rowBytes * pieceRows);
            VipsRect rect{0, top, width, rows};
            if (vips_region_prepare(region, &rect)) {
                fail(libraryMessage());
                ok = false;
                break;
            }
            for (int y = 0; y < rows; ++y)
                std::memcpy(piece.get() + rowBytes * std::size_t(y), VIPS_REGION_ADDR(region, 0, top + y), rowBytes);
            std::lock_guard lock(m_mutex);
            for (int y = 0; y < rows; ++y)
                m_rows[std::size_t(top + y)] = piece.get() + rowBytes * std::size_t(y);
            m_pieces[std::size_t(top / pieceRows)] = std::move(piece);
            m_decoded = top + rows;
            m_changed.notify_all();
        }
        g_object_unref(region);
        return ok;
    }

    // Under the caller's lock (see lock()): the rows above `first` are no longer needed.
    void keepFrom(int first)
    {
        if (first <= m_keepFrom)
            return;
        for (int p = m_keepFrom / pieceRows; p < first / pieceRows; ++p) {
            auto& piece = m_pieces[std::size_t(p)];
            if (!piece)
                continue;
            for (int y = p * pieceRows; y < std::min(height, (p + 1) * pieceRows); ++y)
                m_rows[std::size_t(y)] = nullptr;
            m_spare.push_back(std::move(piece));
        }
        m_keepFrom = first;
        m_changed.notify_all();
    }

    // Rows [0, decoded()) have been decoded (those still needed are there).
    int decoded() const { return m_decoded; }

    void stop()
    {
        std::lock_guard lock(m_mutex);
        stopLocked();
    }
    // The same, under the lock.
    void stopLocked()
    {
        m_stopped = true;
        m_changed.notify_all();
    }
    void fail(const std::string& reason)
    {
        std::lock_guard lock(m_mutex);
        if (!m_failed)
            m_reason = reason;
        m_failed = true;
        m_stopped = true;
        m_changed.notify_all();
    }
    // Under the lock: stopped, failed or ended.
    bool stopped() const { return m_stopped; }
    // The reason the photo could not be decoded, or empty (under the lock).
    std::string failure() const { return m_failed ? m_reason : std::string(); }

    std::mutex& lock() { return m_mutex; }
    std::condition_variable& changed() { return m_changed; }

  private:
    std::vector<const unsigned char*> m_rows;
    std::vector<BigBuffer> m_pieces;
    std::vector<BigBuffer> m_spare;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_decoded = 0;
    int m_keepFrom = 0;
    bool m_stopped = false;
    bool m_failed = false;
    std::string m_reason;
};

// Encodes 8-bit RGB or grey pixels as the picture library's JPEG writer does with
// its Q option and no metadata (the same library, settings and bytes); false when
// the library fails (out of memory).
struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf back;
};

bool encodeJpeg(const unsigned char* pixels, int width, int height, int bands, std::size_t stride, int quality,
                std::vector<unsigned char>& room, std::size_t& length)
{
    // The library writes into `room`, made large enough for any picture of this
    // size, so it never has to grow its buffer (and never frees one of ours).
    const std::size_t bound =
        std::size_t((width + 15) / 16 * 16) * std::size_t((height + 15) / 16 * 16) * 6 + 2048;
    if (room.size() < bound)
        room.resize(bound);
    jpeg_compress_struct info{};
    JpegErrors errors{};
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = [](j_common_ptr common) {
        std::longjmp(reinterpret_cast<JpegErrors*>(common->err)->back, 1);
    };
    unsigned char* data = room.data();
    unsigned long size = room.size();
    if (setjmp(errors.back)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &data, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = bands;
    info.in_color_space = bands == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    info.write_JFIF_header = FALSE;
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels + std::size_t(info.next_scanline) * stride);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    if (data != room.data()) {
        // Not expected with the room above; kept correct all the same.
        room.assign(data, data + size);
        std::free(data);
    }
    length = size;
    return true;
}

// Makes one photo's tiles: the finest level of each face tile by tile, each from
// the photo rows it shows as soon as they are decoded; the coarser levels from
// the level below the finest, which the finest tiles are shrunk into as they are
// made. Tiles and shrinking are those of the library's Deep Zoom writer: tiles
// overlap their neighbours by one pixel, a coarser pixel is the rounded mean of
// four (the last row and column repeated where a level is odd), and each tile is
// encoded as the library's JPEG writer would (see encodeJpeg).
class TileCutter {
  public:
    TileCutter(VipsImage* photo, const CubePyramid& pyramid, const fs::path& target, int quality)
        : m_photo(photo), m_pyramid(pyramid), m_target(target), m_quality(quality),
          m_rows(photo->Xsize, photo->Ysize, photo->Bands), m_type(photo->Type)
    {
        const int n = pyramid.finestFaceSize();
        const int across = pyramid.levels.back().tiles;
        const int t = pyramid.tileSize;
        std::vector<float> us(std::size_t(t + 8)), vs(std::size_t(t + 8));
        for (int face = 0; face < 6; ++face) {
            m_faces[face].geometry = FaceGeometry{faceBases[face], n, photo->Xsize, photo->Ysize};
            m_faces[face].left = across * across;
            for (int row = 0; row < across; ++row)
                for (int col = 0; col < across; ++col) {
                    // The rows a tile shows: its photo positions are furthest apart on
                    // its edges (and at the face's centre, for a face at a pole).
                    const VipsRect r = tileRect(n, col, row);
                    float lo = float(m_rows.height), hi = 0;
                    const auto take = [&](int y, int x0, int count) {
                        m_faces[face].geometry.row(y, x0, count, us.data(), vs.data());
                        for (int i = 0; i < count; ++i) {
                            lo = std::min(lo, vs[std::size_t(i)]);
                            hi = std::max(hi, vs[std::size_t(i)]);
                        }
                    };
                    take(r.top, r.left, r.width);
                    take(VIPS_RECT_BOTTOM(&r) - 1, r.left, r.width);
                    for (int y = r.top; y < VIPS_RECT_BOTTOM(&r); ++y) {
                        take(y, r.left, 1);
                        take(y, VIPS_RECT_RIGHT(&r) - 1, 1);
                    }
                    for (int y : {n / 2 - 1, n / 2})
                        for (int x : {n / 2 - 1, n / 2})
                            if (vips_rect_includespoint(&r, x, y))
                                take(y, x, 1);
                    m_jobs.push_back({face, col, row, int(lo), std::min(m_rows.height - 1, int(hi) + 1)});
                }
        }
        // In the order the photo rows they need arrive.
        std::sort(m_jobs.begin(), m_jobs.end(),
                  [](const Job& a, const Job& b) { return a.hi != b.hi ? a.hi < b.hi : a.lo < b.lo; });
        m_firstNeeded.assign(m_jobs.size() + 1, m_rows.height);
        for (std::size_t i = m_jobs.size(); i-- > 0;) {
            m_firstNeeded[i] = std::min(m_firstNeeded[i + 1], m_jobs[i].lo);
            m_span = std::max(m_span, m_jobs[i].hi - m_jobs[i].lo + 1);
        }
    }

    // Cuts with `workers` threads besides the decoding one; `progress` is told the
    // share of tiles made, in sixths, on the calling thread and may stop the cut.
    // Returns an empty string, or what failed: "photo: <reason>", "tiles: <reason>"
    // or "stopped".
    std::string run(int workers, const std::function<bool(double)>& progress)
    {
        for (int face = 0; face < 6; ++face)
            for (std::size_t level = 0; level < m_pyramid.levels.size(); ++level) {
                std::error_code ec;
                fs::create_directories(m_target / (PanoramaTileService::faceNames()[std::size_t(face)] + "_files") /
                                           std::to_string(level),
                                       ec);
                if (ec)
                    return "tiles: " + ec.message();
            }
        // Room for the rows of the tallest tile and the decoding running a little ahead.
        const int window = m_span + 4 * PhotoRows::pieceRows;
        // Nothing thrown on a thread of ours may leave it (that would end the
        // app): a failure there stops the cutting and is told like any other.
        std::thread decoder;
        std::vector<std::thread> threads;
        const auto joinAll = [&] {
            for (auto& thread : threads)
                thread.join();
            if (decoder.joinable())
                decoder.join();
        };
        try {
            decoder = std::thread([&] {
                try {
                    m_rows.decode(m_photo, window);
                } catch (const std::exception& e) {
                    m_rows.fail(e.what());
                }
                vips_thread_shutdown();
            });
            for (int i = 0; i < workers; ++i)
                threads.emplace_back([this] {
                    try {
                        work();
                    } catch (const std::exception& e) {
                        workerFailed(e.what());
                    }
                    vips_thread_shutdown();
                });
        } catch (const std::exception& e) {
            m_rows.stop();
            joinAll();
            return std::string("tiles: ") + e.what();
        }
        workers = int(threads.size());

        bool stopped = false;
        std::string progressFailure;
        {
            std::unique_lock lock(m_rows.lock());
            const int total = int(m_jobs.size());
            int told = 0;
            for (;;) {
                m_rows.changed().wait(lock, [&] { return m_workersDone == workers || (m_made * 6) / total > told; });
                if (m_workersDone == workers)
                    break;
                const int step = (m_made * 6) / total;
                while (told < step) {
                    ++told;
                    // The whole is told by the caller once the set is complete.
                    if (told >= 6 || stopped || !progress)
                        continue;
                    lock.unlock();
                    bool goOn = false;
                    try {
                        goOn = progress(told / 6.0);
                    } catch (const std::exception& e) {
                        progressFailure = e.what();
                    }
                    lock.lock();
                    if (!goOn) {
                        stopped = true;
                        m_rows.stopLocked();
                    }
                }
            }
            // The decoder may wait for room that no tile will make now.
            m_rows.stopLocked();
        }
        joinAll();
        if (!progressFailure.empty())
            return "tiles: " + progressFailure;
        if (stopped)
            return "stopped";
        std::lock_guard lock(m_rows.lock());
        if (const std::string reason = m_rows.failure(); !reason.empty())
            return "photo: " + reason;
        if (!m_tileFailure.empty())
            return "tiles: " + m_tileFailure;
        if (m_made < int(m_jobs.size()))
            return "photo: the photo ended early";
        return {};
    }

  private:
    struct Job {
        int face, col, row;
        int lo, hi; // the photo rows it shows, both included
    };
    struct Face {
        FaceGeometry geometry{};
        int left = 0;                          // finest tiles still to be made
        BigBuffer half;                        // the level below the finest
    };
    // Per thread: room for one tile and its photo positions.
    struct Scratch {
        std::vector<unsigned char> pixels, encoded;
        std::vector<float> us, vs, levels;
    };

    static VipsRect tileRect(int size, int col, int row, int tile = CubePyramid::defaultTileSize)
    {
        VipsRect image{0, 0, size, size};
        VipsRect r{col * tile - 1, row * tile - 1, tile + 2, tile + 2};
        vips_rect_intersectrect(&image, &r, &r);
        return r;
    }

    // Under the lock: rows above the first one a tile not yet made shows can go.
    void updateKeep()
    {
        int first = m_firstNeeded[m_next];
        for (int lo : m_inProgress)
            first = std::min(first, lo);
        m_rows.keepFrom(first);
    }

    // A worker that could not go on: the others stop, and it counts as done.
    void workerFailed(const std::string& reason)
    {
        std::lock_guard lock(m_rows.lock());
        if (m_tileFailure.empty())
            m_tileFailure = reason;
        m_rows.stopLocked();
        ++m_workersDone;
        m_rows.changed().notify_all();
    }

    void work()
    {
        Scratch scratch;
        for (;;) {
            Job job{};
            {
                std::unique_lock lock(m_rows.lock());
                m_rows.changed().wait(lock, [&] {
                    return m_rows.stopped() || m_next == m_jobs.size() || m_jobs[m_next].hi < m_rows.decoded();
                });
                if (m_rows.stopped() || m_next == m_jobs.size())
                    break;
                job = m_jobs[m_next++];
                m_inProgress.push_back(job.lo);
                Face& face = m_faces[job.face];
                if (!face.half && m_pyramid.levels.size() > 1) {
                    const auto half = std::size_t(m_pyramid.levels[m_pyramid.levels.size() - 2].faceSize);
                    face.half = BigBuffer(half * half * std::size_t(m_rows.bands));
                }
            }
            std::string failure = makeFinestTile(job, scratch);
            bool faceDone = false;
            {
                std::lock_guard lock(m_rows.lock());
                m_inProgress.erase(std::find(m_inProgress.begin(), m_inProgress.end(), job.lo));
                updateKeep();
                faceDone = --m_faces[job.face].left == 0;
            }
            if (failure.empty() && faceDone)
                failure = makeCoarseLevels(job.face, scratch);
            std::lock_guard lock(m_rows.lock());
            if (!failure.empty()) {
                if (m_tileFailure.empty())
                    m_tileFailure = failure;
                m_rows.stopLocked();
            }
            ++m_made;
            m_rows.changed().notify_all();
        }
        std::lock_guard lock(m_rows.lock());
        ++m_workersDone;
        m_rows.changed().notify_all();
    }

    // One tile of the finest level: each pixel mixed bilinearly from the four photo
    // pixels around its position (the library's fixed-point weights); then shrunk
    // into the level below.
    std::string makeFinestTile(const Job& job, Scratch& scratch)
    {
        const int n = m_pyramid.finestFaceSize();
        const int bands = m_rows.bands;
        const VipsRect r = tileRect(n, job.col, job.row, m_pyramid.tileSize);
        const FaceGeometry& geometry = m_faces[job.face].geometry;
        const std::size_t most = std::size_t(m_pyramid.tileSize + 2);
        if (scratch.pixels.size() < most * most * std::size_t(bands)) {
            scratch.pixels.resize(most * most * std::size_t(bands));
            scratch.us.resize(most + 4);
            scratch.vs.resize(most + 4);
            scratch.levels.resize(most + 4);
        }
        const bool horizon = geometry.aroundHorizon();
        if (horizon)
            geometry.columns(r.left, r.width, scratch.us.data(), scratch.levels.data());
        constexpr int scale = VIPS_INTERPOLATE_SCALE, shift = VIPS_INTERPOLATE_SHIFT;
        const int maxX = m_rows.width - 1, maxY = m_rows.height - 1;
        for (int y = 0; y < r.height; ++y) {
            if (horizon)
                geometry.rowAroundHorizon(r.top + y, r.width, scratch.levels.data(), scratch.vs.data());
            else
                geometry.row(r.top + y, r.left, r.width, scratch.us.data(), scratch.vs.data());

            // Locals only: the pixels written could otherwise be anything the compiler
            // has to read again.
            const float* us = scratch.us.data();
            const float* vs = scratch.vs.data();
            const unsigned char* const* rows = m_rows.rows();
            unsigned char* q = scratch.pixels.data() + std::size_t(y) * std::size_t(r.width) * std::size_t(bands);
            for (int x = 0; x < r.width; ++x, q += bands) {
                const float u = us[x], v = vs[x];
                const int ix = int(u), iy = int(v);
                const int fx = int((u - float(ix)) * scale), fy = int((v - float(iy)) * scale);
                const int c4 = (fy * fx) >> shift;
                const int c2 = ((scale - fy) * fx) >> shift;
                const int c3 = fy - c4;
                const int c1 = (scale - fy) - c2;
                const unsigned char* above = rows[iy];
                const unsigned char* below = rows[iy < maxY ? iy + 1 : iy];
                const std::size_t left = std::size_t(ix) * std::size_t(bands);
                const std::size_t right = ix < maxX ? left + std::size_t(bands) : left;
                const unsigned char *p1 = above + left, *p2 = above + right, *p3 = below + left, *p4 = below + right;
                if (bands == 3) {
                    const unsigned char a0 = p1[0], a1 = p1[1], a2 = p1[2], b0 = p2[0], b1 = p2[1], b2 = p2[2];
                    const unsigned char d0 = p3[0], d1 = p3[1], d2 = p3[2], e0 = p4[0], e1 = p4[1], e2 = p4[2];
                    constexpr int half = 1 << (shift - 1);
                    q[0] = (unsigned char)((c1 * a0 + c2 * b0 + c3 * d0 + c4 * e0 + half) >> shift);
                    q[1] = (unsigned char)((c1 * a1 + c2 * b1 + c3 * d1 + c4 * e1 + half) >> shift);
                    q[2] = (unsigned char)((c1 * a2 + c2 * b2 + c3 * d2 + c4 * e2 + half) >> shift);
                } else {
                    for (int z = 0; z < bands; ++z)
                        q[z] = (unsigned char)((c1 * p1[z] + c2 * p2[z] + c3 * p3[z] + c4 * p4[z] +
                                                (1 << (shift - 1))) >>
                                               shift);
                }
            }
        }
        const int finest = int(m_pyramid.levels.size()) - 1;
        if (std::string failure = writeTile(job.face, finest, job.col, job.row, scratch.pixels.data(), r.width,
                                            r.height, scratch.encoded);
            !failure.empty())
            return failure;
        if (finest == 0)
            return {};

        // The tile's own part (without the overlap) shrunk into the level below.
        const int half = m_pyramid.levels[std::size_t(finest - 1)].faceSize;
        const int t = m_pyramid.tileSize / 2;
        unsigned char* out = m_faces[job.face].half.get();
        const std::size_t stride = std::size_t(r.width) * std::size_t(bands);
        for (int ty = job.row * t; ty < std::min(half, (job.row + 1) * t); ++ty) {
            const unsigned char* row0 = scratch.pixels.data() + std::size_t(2 * ty - r.top) * stride;
            const unsigned char* row1 = scratch.pixels.data() + std::size_t(std::min(2 * ty + 1, n - 1) - r.top) * stride;
            unsigned char* q = out + (std::size_t(ty) * std::size_t(half) + std::size_t(job.col * t)) * std::size_t(bands);
            for (int tx = job.col * t; tx < std::min(half, (job.col + 1) * t); ++tx) {
                const std::size_t a = std::size_t(2 * tx - r.left) * std::size_t(bands);
                const std::size_t b = std::size_t(std::min(2 * tx + 1, n - 1) - r.left) * std::size_t(bands);
                for (int z = 0; z < bands; ++z, ++q)
                    *q = (unsigned char)((row0[a + std::size_t(z)] + row0[b + std::size_t(z)] + row1[a + std::size_t(z)] +
                                          row1[b + std::size_t(z)] + 2) >>
                                         2);
            }
        }
        return {};
    }

    // The levels below the finest of one face, from the level the finest tiles were
    // shrunk into: each written as tiles, then shrunk into the next.
    std::string makeCoarseLevels(int faceIndex, Scratch& scratch)
    {
        Face& face = m_faces[faceIndex];
        const int bands = m_rows.bands;
        BigBuffer level = std::move(face.half);
        for (int l = int(m_pyramid.levels.size()) - 2; l >= 0; --l) {
            const int size = m_pyramid.levels[std::size_t(l)].faceSize;
            const std::size_t stride = std::size_t(size) * std::size_t(bands);
            for (int row = 0; row < m_pyramid.levels[std::size_t(l)].tiles; ++row)
                for (int col = 0; col < m_pyramid.levels[std::size_t(l)].tiles; ++col) {
                    const VipsRect r = tileRect(size, col, row, m_pyramid.tileSize);
                    const std::size_t bytes = std::size_t(r.width) * std::size_t(bands);
                    if (scratch.pixels.size() < bytes * std::size_t(r.height))
                        scratch.pixels.resize(bytes * std::size_t(r.height));
                    for (int y = 0; y < r.height; ++y)
                        std::memcpy(scratch.pixels.data() + bytes * std::size_t(y),
                                    level.get() + std::size_t(r.top + y) * stride + std::size_t(r.left) * std::size_t(bands),
                                    bytes);
                    if (std::string failure = writeTile(faceIndex, l, col, row, scratch.pixels.data(), r.width,
                                                        r.height, scratch.encoded);
                        !failure.empty())
                        return failure;
                }
            if (l == 0)
                break;
            const int next = m_pyramid.levels[std::size_t(l - 1)].faceSize;
            BigBuffer smaller(std::size_t(next) * std::size_t(next) * std::size_t(bands));
            unsigned char* q = smaller.get();
            for (int y = 0; y < next; ++y) {
                const unsigned char* row0 = level.get() + std::size_t(2 * y) * stride;
                const unsigned char* row1 = level.get() + std::size_t(std::min(2 * y + 1, size - 1)) * stride;
                for (int x = 0; x < next; ++x) {
                    const std::size_t a = std::size_t(2 * x) * std::size_t(bands);
                    const std::size_t b = std::size_t(std::min(2 * x + 1, size - 1)) * std::size_t(bands);
                    for (int z = 0; z < bands; ++z, ++q)
                        *q = (unsigned char)((row0[a + std::size_t(z)] + row0[b + std::size_t(z)] +
                                              row1[a + std::size_t(z)] + row1[b + std::size_t(z)] + 2) >>
                                             2);
                }
            }
            level = std::move(smaller);
        }
        return {};
    }

    // Encodes one tile and puts it in its place; the reason when that fails.
    std::string writeTile(int face, int level, int col, int row, const unsigned char* pixels, int width, int height,
                          std::vector<unsigned char>& encoded)
    {
        std::size_t length = 0;
        if (!encodeJpeg(pixels, width, height, m_rows.bands, std::size_t(width) * std::size_t(m_rows.bands),
                        m_quality, encoded, length))
            return "the tile could not be encoded";
        const unsigned char* data = encoded.data();
        const fs::path file = m_target / (PanoramaTileService::faceNames()[std::size_t(face)] + "_files") /
                              std::to_string(level) / (std::to_string(col) + "_" + std::to_string(row) + ".jpg");
        std::string failure;
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            failure = std::strerror(errno);
        } else {
            const auto* bytes = reinterpret_cast<const char*>(data);
            std::size_t written = 0;
            while (written < length) {
                const ssize_t w = ::write(fd, bytes + written, length - written);
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0) {
                    failure = std::strerror(w < 0 ? errno : ENOSPC);
                    break;
                }
                written += std::size_t(w);
            }
            if (::close(fd) != 0 && failure.empty())
                failure = std::strerror(errno);
        }
        return failure;
    }

    VipsImage* m_photo;
    const CubePyramid& m_pyramid;
    const fs::path m_target;
    const int m_quality;
    PhotoRows m_rows;
    const VipsInterpretation m_type;
    Face m_faces[6];
    std::vector<Job> m_jobs;       // in the order they can be made
    std::vector<int> m_firstNeeded; // per place in m_jobs: the first photo row a job from there on shows
    int m_span = 0;                 // the most photo rows one tile shows
    // Under the rows' lock:
    std::size_t m_next = 0;         // the next job to take
    std::vector<int> m_inProgress;  // the first rows the jobs being made show
    int m_made = 0;
    int m_workersDone = 0;
    std::string m_tileFailure;
};

// The photo as 8-bit RGB or grey, read once from top to bottom.
VipsImage* openPhoto(const fs::path& photo)
{
    VipsImage* in = vips_image_new_from_file(photo.c_str(), "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                                             VIPS_FAIL_ON_TRUNCATED, nullptr);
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

PanoramaFit PanoramaTileService::fitOf(const fs::path& photo, int width, int height)
{
    const std::optional<PhotoMetadata> metadata = PhotoMetadataReader::read(photo);
    if (!metadata)
        return {};
    return PhotoMetadataReader::fit(*metadata, width, height, photoLabel(photo));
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
    // A partial photo sphere is placed where it belongs on a neutral ground, row by
    // row as it is decoded.
    if (const PanoramaFit fit = fitOf(photo, vips_image_get_width(in.image), vips_image_get_height(in.image));
        fit.placement) {
        const PanoramaPlacement& at = *fit.placement;
        std::vector<double> ground(std::size_t(in.image->Bands), uncoveredGrey);
        VipsArrayDouble* background = vips_array_double_new(ground.data(), int(ground.size()));
        VipsImage* padded = nullptr;
        const int failed = vips_embed(in.image, &padded, int(at.left), int(at.top), int(at.fullWidth),
                                      int(at.fullHeight), "extend", VIPS_EXTEND_BACKGROUND, "background", background,
                                      nullptr);
        vips_area_unref(VIPS_AREA(background));
        if (failed)
            failPhoto(photo, "the photo could not be placed on its full panorama");
        in.reset(padded);
    }
    const int width = vips_image_get_width(in.image);
    const int height = vips_image_get_height(in.image);
    const CubePyramid pyramid = CubePyramid::forPhoto(width, height);

    if (progress && !progress(0.0))
        throw Error(photoLabel(photo) + ": stopped.");
    // The photo is decoded on a thread of its own while the others make tiles.
    const int workers = int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    TileCutter cutter(in.image, pyramid, target, 85);
    const std::string failure = cutter.run(workers, progress);
    if (failure == "stopped")
        throw Error(photoLabel(photo) + ": stopped.");
    if (!failure.empty()) {
        debugLog("[Tiles] " + pathText(photo) + ": " + failure);
        const bool photoFailed = failure.rfind("photo: ", 0) == 0;
        throw Error(photoLabel(photo) + (photoFailed ? ": the photo could not be read: " : ": the tiles could not be made: ") +
                    reasonFrom(failure) + ".");
    }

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
        const PanoramaFit fit = fitOf(photo, size.first, size.second);
        if (!fit.warning.empty())
            result.warnings.push_back(fit.warning + ".");
        if (size.first < minimumWidth && !fit.placement)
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
