#include "ui/widgets/sphere_renderer.h"

#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace kivra {
namespace {

constexpr float kPi = 3.14159265358979323846f;

// atan2 within about 1e-5 rad, without branches so the row loop vectorises.
// On an 8192-pixel-wide photo that is a hundredth of a texel.
inline float fastAtan2(float y, float x)
{
    const float ax = std::fabs(x);
    const float ay = std::fabs(y);
    const float mx = std::max(ax, ay);
    const float mn = std::min(ax, ay);
    const float a = mn / std::max(mx, 1e-30f);
    const float s = a * a;
    float r = ((-0.0464964749f * s + 0.15931422f) * s - 0.327622764f) * s * a + a;
    r = ay > ax ? 1.57079637f - r : r;
    r = x < 0 ? kPi - r : r;
    return y < 0 ? -r : r;
}

// Mixes two pixels, w in 0..256 being the share of b. All four channels.
inline uint32_t mix(uint32_t a, uint32_t b, uint32_t w)
{
    const uint32_t iw = 256 - w;
    const uint32_t rb = (((a & 0x00FF00FFu) * iw + (b & 0x00FF00FFu) * w) >> 8) & 0x00FF00FFu;
    const uint32_t ag = (((a >> 8) & 0x00FF00FFu) * iw + ((b >> 8) & 0x00FF00FFu) * w) & 0xFF00FF00u;
    return rb | ag;
}

QImage halve(const QImage& src)
{
    const int w = std::max(1, src.width() / 2);
    const int h = std::max(1, src.height() / 2);
    QImage dst(w, h, src.format());
    if (dst.isNull())
        return dst;
    for (int y = 0; y < h; ++y) {
        const auto* r0 = reinterpret_cast<const uint32_t*>(src.constScanLine(std::min(2 * y, src.height() - 1)));
        const auto* r1 = reinterpret_cast<const uint32_t*>(src.constScanLine(std::min(2 * y + 1, src.height() - 1)));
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
            ag = (((ag + 0x00020002u) >> 2) & 0x00FF00FFu) << 8;
            out[x] = rb | ag;
        }
    }
    return dst;
}

struct Band {
    int y0;
    int y1;
};

struct Frame {
    const QImage* level;
    QImage* target;
    // Per column: the ray's offset along "right".
    std::vector<float> rx, ry, rz;
    float fwd[3];
    float up[3];
    float focal;
};

void renderBand(const Frame& fr, const Band& band)
{
    const QImage& tex = *fr.level;
    const int tw = fr.target->width();
    const int th = fr.target->height();
    const int lw = tex.width();
    const int lh = tex.height();
    const float uScale = float(lw) / (2 * kPi);
    const float maxV = float(lh - 1);
    const auto* texBits = reinterpret_cast<const uint32_t*>(tex.constBits());
    const qsizetype texStride = tex.bytesPerLine() / 4;

    std::vector<int32_t> fxs(std::size_t(tw) + 8), fys(std::size_t(tw) + 8);
    int32_t* fx = fxs.data();
    int32_t* fy = fys.data();
    const float* rx = fr.rx.data();
    const float* ry = fr.ry.data();
    const float* rz = fr.rz.data();

    for (int y = band.y0; y < band.y1; ++y) {
        const float b = (float(th) * 0.5f - (float(y) + 0.5f)) / fr.focal;
        const float bx = fr.fwd[0] + fr.up[0] * b;
        const float by = fr.fwd[1] + fr.up[1] * b;
        const float bz = fr.fwd[2] + fr.up[2] * b;
        // Texel coordinates in 24.8 fixed point; x is shifted by one turn so
        // it is never negative, y is clamped to the first and last rows.
        for (int x = 0; x < tw; ++x) {
            const float dx = bx + rx[x];
            const float dy = by + ry[x];
            const float dz = bz + rz[x];
            const float horiz = std::sqrt(dx * dx + dz * dz);
            const float yaw = fastAtan2(-dz, -dx);
            const float pitch = fastAtan2(dy, horiz);
            const float u = yaw * uScale + float(lw) * 1.5f - 0.5f;
            const float v = std::clamp((0.5f - pitch / kPi) * float(lh) - 0.5f, 0.0f, maxV);
            fx[x] = int32_t(u * 256.0f);
            fy[x] = int32_t(v * 256.0f);
        }
        auto* out = reinterpret_cast<uint32_t*>(fr.target->scanLine(y));
        for (int x = 0; x < tw; ++x) {
            int x0 = fx[x] >> 8;
            const uint32_t wx = uint32_t(fx[x] & 255);
            x0 -= x0 >= lw ? lw : 0;
            x0 -= x0 >= lw ? lw : 0;
            int x1 = x0 + 1;
            x1 -= x1 >= lw ? lw : 0;
            const int y0 = fy[x] >> 8;
            const uint32_t wy = uint32_t(fy[x] & 255);
            const int y1 = std::min(y0 + 1, lh - 1);
            const uint32_t* r0 = texBits + y0 * texStride;
            const uint32_t* r1 = texBits + y1 * texStride;
            const uint32_t top = mix(r0[x0], r0[x1], wx);
            const uint32_t bottom = mix(r1[x0], r1[x1], wx);
            // Transparent parts of a photo show the black behind the sphere.
            out[x] = mix(top, bottom, wy) | 0xFF000000u;
        }
    }
}

} // namespace

SphereTexture::SphereTexture(QImage image)
{
    if (image.isNull())
        return;
    // Premultiplied pixels mixed and shown opaque are the photo over black.
    const QImage::Format format = image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    if (image.format() != format)
        image.convertTo(format);
    if (image.isNull())
        return;
    m_levels.push_back(std::move(image));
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
    fr.rx.resize(std::size_t(tw));
    fr.ry.resize(std::size_t(tw));
    fr.rz.resize(std::size_t(tw));
    for (int x = 0; x < tw; ++x) {
        const double a = (x + 0.5 - tw / 2.0) / fr.focal;
        fr.rx[std::size_t(x)] = float(basis.right.x * a);
        fr.ry[std::size_t(x)] = float(basis.right.y * a);
        fr.rz[std::size_t(x)] = float(basis.right.z * a);
    }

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

} // namespace kivra
