/*
 * Picks the glyph each media kind shows, both for an empty list and for a tile without a picture,
 * and converts paths between Qt strings and std::filesystem paths.
 */
#include "ui/widgets/media_preview.h"

#include "ui/theme/icons.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

namespace kivra::ui::media {

bool isPictureKind(MediaKind kind)
{
    // Only panoramas and images get a decoded picture. Video, audio and PDF files show a glyph
    // instead.
    return kind == MediaKind::panorama || kind == MediaKind::image;
}

char16_t emptyStateGlyph(MediaKind kind)
{
    switch (kind) {
    case MediaKind::panorama:
        return icons::photoCamera;
    case MediaKind::image:
        return icons::image;
    case MediaKind::video:
        return icons::theaters;
    case MediaKind::audio:
        return icons::musicNote;
    case MediaKind::pdf:
        return icons::pictureAsPdf;
    }
    // This fallback is for a kind value outside the listed cases.
    return icons::insertDriveFile;
}

char16_t tileGlyph(MediaKind kind)
{
    switch (kind) {
    case MediaKind::video:
        return icons::playCircle;
    case MediaKind::audio:
        return icons::musicNote;
    case MediaKind::pdf:
        return icons::pictureAsPdf;
    case MediaKind::panorama:
    case MediaKind::image:
        // Panoramas share the image glyph on tiles, while their empty state uses the camera.
        return icons::image;
    }
    return icons::insertDriveFile;
}

QString toQString(const std::filesystem::path& path)
{
    // fromStdString decodes the path's narrow string as UTF-8, and toPath encodes it back the same
    // way.
    return QString::fromStdString(path.string());
}

std::filesystem::path toPath(const QString& text)
{
    return std::filesystem::path(text.toStdString());
}

} // namespace kivra::ui::media
