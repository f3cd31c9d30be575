#pragma once
#include "core/models/panorama_camera.h"

#include <QImage>

#include <vector>

namespace kivra::ui {

// An equirectangular photo ready for sampling: the decoded picture plus
// successively halved copies, so a zoomed-out view reads a level whose texels
// are about the size of a screen pixel instead of skipping most of them.
class SphereTexture {
  public:
    SphereTexture() = default;
    // Takes the decoded photo (any format; converted in place where possible).
    explicit SphereTexture(QImage image);

    bool isNull() const { return m_levels.empty(); }
    QSize size() const { return isNull() ? QSize() : m_levels.front().size(); }
    int levelCount() const { return int(m_levels.size()); }
    const QImage& level(int index) const { return m_levels[std::size_t(index)]; }
    // Bytes held by all levels together.
    qint64 byteCount() const;

  private:
    std::vector<QImage> m_levels;
};

// Draws the inside of the panorama sphere as a pinhole camera sees it: every
// pixel's ray is turned into yaw and pitch and the photo is sampled there
// (bilinear, wrapping at the ±180° seam, clamped at the poles). Row bands are
// drawn on the thread pool and the calling thread together.
class SphereRenderer {
  public:
    // Fills `target` (any size, Format_RGB32) for the camera. The camera's
    // field of view spans the target's height.
    static void render(const SphereTexture& texture, const PanoramaCamera& camera, QImage& target,
                       bool parallel = true);
    // The level render() samples for a target of this height: the largest one
    // whose texels are not much smaller than a pixel.
    static int levelFor(const SphereTexture& texture, const PanoramaCamera& camera, int targetHeight);
};

} // namespace kivra::ui
