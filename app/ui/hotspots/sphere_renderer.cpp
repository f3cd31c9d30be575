/*
 * Draws an equirectangular panorama, as seen from inside its sphere, into an RGB32 image.
 * SphereTexture converts the photo to RGB32, or to premultiplied ARGB32 if it has alpha, and keeps
 * a chain of successively halved levels; levelFor picks the level whose texel density is close to
 * one per pixel. render builds each column's ray offset along the camera's right axis, splits the
 * target into horizontal bands and hands them to renderBand. renderBand turns each row's rays into
 * fixed-point texel coordinates and samples bilinearly. Bands only read the shared Frame and write
 * their own rows, so blockingMap can run them on several cores at once.
 */
#include "ui/hotspots/sphere_renderer.h"

#include <QtConcurrent/QtConcurrentMap>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace kivra::ui {
namespace {

constexpr float kPi = 3.14159265358979323846f;

// atan2 within about 1e-5 rad: on an 8192-pixel-wide photo a hundredth of a texel.
inline float fastAtan2(float y, float x)
{
    const float ax = std::fabs(x);
    const float ay = std::fabs(y);
    const float mx = std::max(ax, ay);
    const float mn = std::min(ax, ay);
    // Dividing by at least 1e-30 keeps x = y = 0 from giving 0/0; the result there is 0.
    const float a = mn / std::max(mx, 1e-30f);
    const float s = a * a;
    // The polynomial approximates atan(a) for a in 0..1; at a = 1 it gives 0.7852, close to π/4.
    float r = ((-0.0464964749f * s + 0.15931422f) * s - 0.327622764f) * s * a + a;
    // Reflects the first-octant angle into the right quadrant, e.g. y = 1, x = -1: r = 0.785, no
    // swap, x < 0 gives π − 0.785 = 2.356, y > 0 keeps it, so the result is 3π/4.
    r = ay > ax ? 1.57079637f - r : r;
    r = x < 0 ? kPi - r : r;
    return y < 0 ? -r : r;
}

#if defined(__SSE2__)
// fastAtan2 on four lanes at once.
inline __m128 fastAtan2x4(__m128 y, __m128 x)
{
    // Only the sign bit is set, so andnot with it gives absolute values.
    const __m128 signMask = _mm_set1_ps(-0.0f);
    const __m128 ax = _mm_andnot_ps(signMask, x);
    const __m128 ay = _mm_andnot_ps(signMask, y);
    const __m128 mx = _mm_max_ps(ax, ay);
    const __m128 mn = _mm_min_ps(ax, ay);
    const __m128 a = _mm_div_ps(mn, _mm_max_ps(mx, _mm_set1_ps(1e-30f)));
    const __m128 s = _mm_mul_ps(a, a);
    __m128 r = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(-0.0464964749f), s), _mm_set1_ps(0.15931422f));
    r = _mm_add_ps(_mm_mul_ps(r, s), _mm_set1_ps(-0.327622764f));
    r = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(r, s), a), a);
    // Compares yield all-ones or all-zero lanes; and/andnot/or then pick per lane what the scalar
    // version picks with ?:.
    const __m128 swap = _mm_cmpgt_ps(ay, ax);
    r = _mm_or_ps(_mm_and_ps(swap, _mm_sub_ps(_mm_set1_ps(1.57079637f), r)), _mm_andnot_ps(swap, r));
    const __m128 xNeg = _mm_cmplt_ps(x, _mm_setzero_ps());
    r = _mm_or_ps(_mm_and_ps(xNeg, _mm_sub_ps(_mm_set1_ps(kPi), r)), _mm_andnot_ps(xNeg, r));
    // r is never negative here, so OR-ing in y's sign bit negates exactly the lanes where y is
    // negative.
    return _mm_or_ps(r, _mm_and_ps(y, signMask));
}
#endif

// Mixes two pixels, w in 0..256 being the share of b. All four channels.
inline uint32_t mix(uint32_t a, uint32_t b, uint32_t w)
{
    // Red/blue and alpha/green are mixed two channels per word; each channel times a weight up to
    // 256 stays below 65536, so no lane carries into the next. Example: w = 128, channel 0 in a
    // and 200 in b gives 100.
    const uint32_t iw = 256 - w;
    const uint32_t rb = (((a & 0x00FF00FFu) * iw + (b & 0x00FF00FFu) * w) >> 8) & 0x00FF00FFu;
    // The products already sit in the high byte of each 16-bit lane, which is where alpha and
    // green belong, so masking replaces the shift.
    const uint32_t ag = (((a >> 8) & 0x00FF00FFu) * iw + ((b >> 8) & 0x00FF00FFu) * w) & 0xFF00FF00u;
    return rb | ag;
}

// 2×2 box filter. An odd last row or column is dropped; the min clamps only matter when the source
// is one pixel wide or high.
QImage halve(const QImage& src)
{
    const int w = std::max(1, src.width() / 2);
    const int h = std::max(1, src.height() / 2);
    // A null image here is returned as is; the SphereTexture constructor then stops adding levels.
    QImage dst(w, h, src.format());
    if (dst.isNull())
        return dst;
    for (int y = 0; y < h; ++y) {
        const auto* r0 =
            reinterpret_cast<const uint32_t*>(src.constScanLine(std::min(2 * y, src.height() - 1)));
        const auto* r1 =
            reinterpret_cast<const uint32_t*>(src.constScanLine(std::min(2 * y + 1, src.height() - 1)));
        auto* out = reinterpret_cast<uint32_t*>(dst.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int x0 = std::min(2 * x, src.width() - 1);
            const int x1 = std::min(2 * x + 1, src.width() - 1);
            const uint32_t p[4] = {r0[x0], r0[x1], r1[x0], r1[x1]};
            uint32_t rb = 0, ag = 0;
            for (uint32_t v : p) {
                rb += v & 0x00FF00FFu;
                ag += (v >> 8) & 0x00FF00FFu;
            }
            // Each 10-bit lane holds a sum of four bytes; +2 rounds the quarter.
            rb = ((rb + 0x00020002u) >> 2) & 0x00FF00FFu;
            // The alpha/green lanes were taken shifted down by 8, so they are shifted back into
            // place.
            ag = (((ag + 0x00020002u) >> 2) & 0x00FF00FFu) << 8;
            out[x] = rb | ag;
        }
    }
    return dst;
}

// Target rows y0 (included) to y1 (excluded) drawn by one renderBand call.
struct Band {
    int y0;
    int y1;
};

// Everything a band needs, built once by render and only read by the bands, except for their own
// rows of target.
struct Frame {
    const QImage* level;
    QImage* target;
    // Per pixel column: the ray's offset along "right".
    std::vector<float> rx, ry, rz;
    // The same at every fourth column (0, 4, 8, …), reaching past the last pixel.
    std::vector<float> sx, sy, sz;
    float fwd[3];
    float up[3];
    // Pixels per unit offset from the view centre. A pixel's ray is fwd + up·b + right·a, with a
    // and b its offsets from the centre divided by focal.
    float focal;
};

// Pixels between exactly mapped columns; an 8-pixel span is filled by linear
// interpolation when its exactly mapped middle agrees with it.
constexpr int kSpan = 8;
// Largest allowed difference at a span's middle, in 1/256 texel.
constexpr int kSpanTolerance = 26;

// Maps ray directions to texel coordinates for one row; b is the row's ray without the column
// offset.
struct RowMapper {
    float bx, by, bz;
    float uScale, uOffset, vScale, vOffset, maxV;

    // Texel coordinates in 24.8 fixed point of the rays (b + r[i]) for i < count;
    // x is shifted by one turn so it is never negative, y is clamped to the
    // first and last rows.
    void map(const float* rx, const float* ry, const float* rz, int count, int32_t* fu, int32_t* fv) const
    {
        int i = 0;
#if defined(__SSE2__)
        const __m128 vbx = _mm_set1_ps(bx), vby = _mm_set1_ps(by), vbz = _mm_set1_ps(bz);
        const __m128 signMask = _mm_set1_ps(-0.0f);
        const __m128 vuScale = _mm_set1_ps(uScale), vuOffset = _mm_set1_ps(uOffset);
        const __m128 vvScale = _mm_set1_ps(vScale), vvOffset = _mm_set1_ps(vOffset);
        const __m128 vMaxV = _mm_set1_ps(maxV);
        // Four rays at a time; the scalar loop below handles the rest. Truncation equals floor
        // because u and v are never negative.
        for (; i + 4 <= count; i += 4) {
            const __m128 dx = _mm_add_ps(vbx, _mm_loadu_ps(rx + i));
            const __m128 dy = _mm_add_ps(vby, _mm_loadu_ps(ry + i));
            const __m128 dz = _mm_add_ps(vbz, _mm_loadu_ps(rz + i));
            const __m128 horiz = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dz, dz)));
            const __m128 yaw = fastAtan2x4(_mm_xor_ps(dz, signMask), _mm_xor_ps(dx, signMask));
            const __m128 pitch = fastAtan2x4(dy, horiz);
            const __m128 u = _mm_add_ps(_mm_mul_ps(yaw, vuScale), vuOffset);
            const __m128 v = _mm_min_ps(
                _mm_max_ps(_mm_add_ps(_mm_mul_ps(pitch, vvScale), vvOffset), _mm_setzero_ps()), vMaxV);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(fu + i), _mm_cvttps_epi32(u));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(fv + i), _mm_cvttps_epi32(v));
        }
#endif
        for (; i < count; ++i) {
            const float dx = bx + rx[i];
            const float dy = by + ry[i];
            const float dz = bz + rz[i];
            const float horiz = std::sqrt(dx * dx + dz * dz);
            const float u = fastAtan2(-dz, -dx) * uScale + uOffset;
            const float v = std::clamp(fastAtan2(dy, horiz) * vScale + vOffset, 0.0f, maxV);
            fu[i] = int32_t(u);
            fv[i] = int32_t(v);
        }
    }
};

void renderBand(const Frame& fr, const Band& band)
{
    const QImage& tex = *fr.level;
    const int tw = fr.target->width();
    const int th = fr.target->height();
    const int lw = tex.width();
    const int lh = tex.height();
    const auto* texBits = reinterpret_cast<const uint32_t*>(tex.constBits());
    const qsizetype texStride = tex.bytesPerLine() / 4;
    // One full turn of u in 24.8 fixed point.
    const int32_t turn = lw * 256;

    const int samples = int(fr.sx.size());
    // Padded by kSpan because a straight span always writes eight entries, even when the last span
    // is shorter.
    std::vector<int32_t> fxs(std::size_t(tw) + kSpan), fys(std::size_t(tw) + kSpan);
    std::vector<int32_t> sus(static_cast<std::size_t>(samples)), svs(static_cast<std::size_t>(samples));
    int32_t* fx = fxs.data();
    int32_t* fy = fys.data();
    int32_t* su = sus.data();
    int32_t* sv = svs.data();

    RowMapper m;
    // yaw in −π..π becomes −lw/2..lw/2 texels; the offset adds 1.5·lw − 0.5, giving lw − 0.5 to
    // 2·lw − 0.5. The −0.5 puts texel centres on whole coordinates.
    m.uScale = float(lw) / (2 * kPi) * 256.0f;
    m.uOffset = (float(lw) * 1.5f - 0.5f) * 256.0f;
    // Pitch +π/2 (straight up) gives row −0.5, clamped to 0; pitch 0 with lh = 4096 gives row
    // 2047.5, or 524160 in fixed point.
    m.vScale = -float(lh) / kPi * 256.0f;
    m.vOffset = (0.5f * float(lh) - 0.5f) * 256.0f;
    m.maxV = float(lh - 1) * 256.0f;

    for (int y = band.y0; y < band.y1; ++y) {
        // Height of this row's pixel centre above the middle, over focal; e.g. th = 100, y = 0
        // gives 49.5 / focal.
        const float b = (float(th) * 0.5f - (float(y) + 0.5f)) / fr.focal;
        m.bx = fr.fwd[0] + fr.up[0] * b;
        m.by = fr.fwd[1] + fr.up[1] * b;
        m.bz = fr.fwd[2] + fr.up[2] * b;
        m.map(fr.sx.data(), fr.sy.data(), fr.sz.data(), samples, su, sv);
        // Span k uses samples 2k, 2k+1 and 2k+2, at columns 8k, 8k+4 and 8k+8.
        for (int x0 = 0, k = 0; x0 < tw; x0 += kSpan, k += 2) {
            const int32_t ua = su[k];
            int32_t um = su[k + 1];
            int32_t ub = su[k + 2];
            // Across the ±180° seam: continue past it instead of jumping back.
            um += um - ua > turn / 2 ? -turn : (ua - um > turn / 2 ? turn : 0);
            // If u differs from ua by more than half a turn, the ray crossed the seam. Adding or
            // subtracting one turn lets the values run on past it, up to almost three turns, and
            // texels() folds them back.
            ub += ub - ua > turn / 2 ? -turn : (ua - ub > turn / 2 ? turn : 0);
            const int32_t va = sv[k];
            const int32_t vb = sv[k + 2];
            // 2·middle − ends is twice the middle's distance from the straight line, so it is
            // tested against twice the tolerance, about 0.1 texel.
            const bool straight = std::abs(2 * um - ua - ub) <= 2 * kSpanTolerance &&
                                  std::abs(2 * sv[k + 1] - va - vb) <= 2 * kSpanTolerance;
            const int n = std::min(kSpan, tw - x0);
            if (straight) {
                for (int j = 0; j < kSpan; ++j) {
                    // >> 3 divides by kSpan; an arithmetic shift floors negative steps.
                    fx[x0 + j] = ua + (((ub - ua) * j) >> 3);
                    fy[x0 + j] = va + (((vb - va) * j) >> 3);
                }
            } else {
                // Near a pole the mapping bends too much: map every pixel.
                m.map(fr.rx.data() + x0, fr.ry.data() + x0, fr.rz.data() + x0, n, fx + x0, fy + x0);
            }
        }
        auto* out = reinterpret_cast<uint32_t*>(fr.target->scanLine(y));
        // The four texels around each sample point and their weights.
        auto texels = [&](int x, uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, uint32_t& wx,
                          uint32_t& wy) {
            int c0 = fx[x] >> 8;
            wx = uint32_t(fx[x] & 255);
            // u can reach almost three turns, so two conditional subtractions bring the column
            // into 0..lw−1.
            c0 -= c0 >= lw ? lw : 0;
            c0 -= c0 >= lw ? lw : 0;
            int c1 = c0 + 1;
            // The right neighbour of the last column is column 0, so sampling blends across the
            // seam.
            c1 -= c1 >= lw ? lw : 0;
            const int r = fy[x] >> 8;
            wy = uint32_t(fy[x] & 255);
            const uint32_t* r0 = texBits + r * texStride;
            // The last row has no row below it and is blended with itself.
            const uint32_t* r1 = r + 1 < lh ? r0 + texStride : r0;
            a = r0[c0];
            b = r0[c1];
            c = r1[c0];
            d = r1[c1];
        };
        int x = 0;
#if defined(__SSE2__)
        // Two pixels at a time, channels widened to 16 bits.
        const __m128i zero = _mm_setzero_si128();
        const __m128i full = _mm_set1_epi16(256);
        const __m128i opaque = _mm_set1_epi32(int(0xFF000000u));
        // top holds a0, b0, a1, b1 from low to high; unpacking the low and high halves widens
        // pixel 0's and pixel 1's texels to 16-bit channels.
        for (; x + 2 <= tw; x += 2) {
            uint32_t a0, b0, c0, d0, wx0, wy0, a1, b1, c1, d1, wx1, wy1;
            texels(x, a0, b0, c0, d0, wx0, wy0);
            texels(x + 1, a1, b1, c1, d1, wx1, wy1);
            const __m128i top = _mm_set_epi32(int(b1), int(a1), int(b0), int(a0));
            const __m128i bottom = _mm_set_epi32(int(d1), int(c1), int(d0), int(c0));
            const __m128i wy = _mm_set1_epi16(short(wy1));
            const __m128i wy0v = _mm_set1_epi16(short(wy0));
            // Pixel 0: rows mixed by wy0; pixel 1 by wy1.
            const __m128i v0 = _mm_srli_epi16(
                _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(top, zero), _mm_sub_epi16(full, wy0v)),
                              _mm_mullo_epi16(_mm_unpacklo_epi8(bottom, zero), wy0v)),
                8);
            // Sums stay at or below 255·256, so the signed mullo and add keep the right bits and
            // the logical shift reads them as unsigned.
            const __m128i v1 = _mm_srli_epi16(
                _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(top, zero), _mm_sub_epi16(full, wy)),
                              _mm_mullo_epi16(_mm_unpackhi_epi8(bottom, zero), wy)),
                8);
            // Left texels of both pixels, then right texels, mixed by wx.
            const __m128i left = _mm_unpacklo_epi64(v0, v1);
            // left holds both pixels' vertically mixed left texels, right their right texels.
            const __m128i right = _mm_unpackhi_epi64(v0, v1);
            const __m128i wx = _mm_set_epi16(short(wx1), short(wx1), short(wx1), short(wx1), short(wx0),
                                             short(wx0), short(wx0), short(wx0));
            const __m128i h = _mm_srli_epi16(
                _mm_add_epi16(_mm_mullo_epi16(left, _mm_sub_epi16(full, wx)), _mm_mullo_epi16(right, wx)), 8);
            // Transparent parts of a photo show the black behind the sphere.
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x),
                             _mm_or_si128(_mm_packus_epi16(h, h), opaque));
        }
#endif
        for (; x < tw; ++x) {
            uint32_t a, b, c, d, wx, wy;
            texels(x, a, b, c, d, wx, wy);
            // Alpha is forced to 255, as in the SSE path.
            out[x] = mix(mix(a, b, wx), mix(c, d, wx), wy) | 0xFF000000u;
        }
    }
}

} // namespace

SphereTexture::SphereTexture(QImage image)
{
    if (image.isNull())
        return;
    // Premultiplied pixels mixed and shown opaque are the photo over black.
    const QImage::Format format =
        image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    if (image.format() != format)
        image.convertTo(format);
    if (image.isNull())
        return;
    m_levels.push_back(std::move(image));
    // Halves while larger than 256×128; e.g. 8192×4096 gives six levels, the last 256×128.
    while (m_levels.back().width() > 256 && m_levels.back().height() > 128) {
        QImage next = halve(m_levels.back());
        if (next.isNull())
            break;
        m_levels.push_back(std::move(next));
    }
}

qint64 SphereTexture::byteCount() const
{
    qint64 total = 0;
    for (const QImage& level : m_levels)
        total += level.sizeInBytes();
    return total;
}

int SphereRenderer::levelFor(const SphereTexture& texture, const PanoramaCamera& camera, int targetHeight)
{
    if (texture.isNull() || targetHeight <= 0)
        return 0;
    // Texels per pixel along the horizon in the middle of the view.
    const double focal = camera.projectionScale(targetHeight);
    // e.g. width 8192 and focal 800 give 1.63 texels per pixel; that is above 1.5, so level 1 is
    // used, at 0.815.
    double ratio = texture.size().width() / (2 * M_PI) / focal;
    int level = 0;
    // Stay on a level until it is more than 1.5 texels per pixel: bilinear
    // sampling still blends every texel then, and the picture stays sharp.
    while (ratio > 1.5 && level + 1 < texture.levelCount()) {
        ratio /= 2;
        ++level;
    }
    return level;
}

void SphereRenderer::render(const SphereTexture& texture, const PanoramaCamera& camera, QImage& target,
                            bool parallel)
{
    if (target.isNull())
        return;
    // renderBand writes 32-bit opaque pixels straight into the scan lines, so the target must be
    // RGB32.
    if (target.format() != QImage::Format_RGB32)
        target.convertTo(QImage::Format_RGB32);
    if (texture.isNull()) {
        target.fill(Qt::black);
        return;
    }
    Frame fr;
    fr.level = &texture.level(levelFor(texture, camera, target.height()));
    fr.target = &target;
    const auto basis = camera.cameraBasis();
    fr.focal = float(camera.projectionScale(target.height()));
    fr.fwd[0] = float(basis.forward.x);
    fr.fwd[1] = float(basis.forward.y);
    fr.fwd[2] = float(basis.forward.z);
    fr.up[0] = float(basis.up.x);
    fr.up[1] = float(basis.up.y);
    fr.up[2] = float(basis.up.z);
    const int tw = target.width();
    auto columnRays = [&](int count, int step, std::vector<float>& rx, std::vector<float>& ry,
                          std::vector<float>& rz) {
        rx.resize(std::size_t(count));
        ry.resize(std::size_t(count));
        rz.resize(std::size_t(count));
        for (int i = 0; i < count; ++i) {
            // The column's horizontal offset from the view centre, over focal.
            const double a = (i * step + 0.5 - tw / 2.0) / fr.focal;
            rx[std::size_t(i)] = float(basis.right.x * a);
            ry[std::size_t(i)] = float(basis.right.y * a);
            rz[std::size_t(i)] = float(basis.right.z * a);
        }
    };
    columnRays(tw, 1, fr.rx, fr.ry, fr.rz);
    const int spans = (tw + kSpan - 1) / kSpan;
    // Every fourth column from 0, 2·spans + 1 of them, so the last span's right end exists even
    // past tw; e.g. tw = 10 gives 5 samples covering columns 0 to 16.
    columnRays(2 * spans + 1, kSpan / 2, fr.sx, fr.sy, fr.sz);

    const int th = target.height();
    // More bands than cores, so a slow band does not leave a core idle.
    const int bandCount = parallel ? std::clamp(th / 32, 1, 32) : 1;
    std::vector<Band> bands;
    for (int i = 0; i < bandCount; ++i)
        bands.push_back({th * i / bandCount, th * (i + 1) / bandCount});
    if (bandCount == 1)
        renderBand(fr, bands.front());
    else
        QtConcurrent::blockingMap(bands, [&fr](const Band& band) { renderBand(fr, band); });
}

} // namespace kivra::ui
