#pragma once
// Drawing pieces shared by the media tiles of the media grid and the asset
// chooser: a picture scaled to cover its area, an icon on a dark plain ground,
// and a file name cut to a few lines.
#include "core/services/project_media_service.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPixmap>
#include <QRectF>
#include <QString>

#include <filesystem>

class QPainter;

namespace kivra::ui::media {

// Dark plain ground behind icons and while a preview is decoding.
inline constexpr QRgb previewGround = 0xFF222A34;

// Material Icons code points used by the media screens.
enum MediaGlyph : char16_t {
    home = 0xe88a,
    brokenImage = 0xe3ad,
    photoCamera = 0xe412,
    image = 0xe3f4,
    theaters = 0xe8da, // a film strip
    musicNote = 0xe405,
    pictureAsPdf = 0xe415,
    playCircle = 0xe038,
    insertDriveFile = 0xe24d,
    folderOff = 0xeb83,
    fileUpload = 0xe2c6,
    add = 0xe145,
    refresh = 0xe5d5,
    close = 0xe5cd,
};

// Whether the kind's files are pictures that get a decoded preview.
bool isPictureKind(MediaKind kind);
// The icon of the kind's empty state: camera, picture, film strip, note, PDF.
char16_t emptyStateGlyph(MediaKind kind);
// The icon a tile shows in place of a picture: play, note, PDF document.
char16_t tileGlyph(MediaKind kind);

// `image` scaled to fill `area` completely, cut evenly at the sides that overflow.
void paintCover(QPainter& painter, const QRectF& area, const QPixmap& image);
// `glyph` centred in `area` on the dark plain ground.
void paintGlyphGround(QPainter& painter, const QRectF& area, char16_t glyph, int glyphSize,
                      const QColor& color);

// `text` broken into at most `maxLines` lines of `width` pixels (anywhere when a
// word is too long), the last one cut with "…" when it does not fit.
QString elideLines(const QString& text, const QFont& font, int width, int maxLines);

// Conversions between Qt text and the core's paths (UTF-8).
QString toQString(const std::filesystem::path& path);
std::filesystem::path toPath(const QString& text);

} // namespace kivra::ui::media
