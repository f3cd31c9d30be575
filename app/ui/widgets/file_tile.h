#pragma once
// Painting of the file tiles that the media grid, the asset chooser and the
// hotspot icon picker show: a picture scaled to cover its area (or a glyph on a
// dark plain ground where there is none), the file name cut to a few lines
// under it, and the tile's border.
#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QRectF>
#include <QString>

class QPainter;

namespace kivra::ui::tiles {

// Dark plain ground behind glyphs and while a preview is decoding.
inline constexpr QRgb previewGround = 0xFF222A34;

// What a tile shows where its picture goes.
enum class PictureState { pending, picture, fallback };

// The state a tile's "preview" property names: "picture", "pending", or any
// other word for a file shown by a glyph ("broken", "icon", "fallback").
PictureState pictureStateOf(const QString& preview);

// The glyph a tile shows in place of a picture it has not got.
struct Fallback {
    char16_t glyph = 0;
    int size = 36;
    QColor color;
};

// `image` scaled to fill `area` completely, cut evenly at the sides that overflow.
void paintCover(QPainter& painter, const QRectF& area, const QPixmap& image);
// `glyph` centred in `area` on the dark plain ground.
void paintGlyphGround(QPainter& painter, const QRectF& area, char16_t glyph, int glyphSize,
                      const QColor& color);
// The picture area in its state: the picture covering it, the fallback glyph,
// or the plain ground while the preview is decoding.
void paintPicture(QPainter& painter, const QRectF& area, PictureState state, const QPixmap& picture,
                  const Fallback& fallback);

// `text` broken into at most `maxLines` lines of `width` pixels (anywhere when a
// word is too long), the last one cut with "…" when it does not fit.
QString elideLines(const QString& text, const QFont& font, int width, int maxLines);

// A whole chooser tile: rounded card, picture area above, name below, border.
struct FileTileStyle {
    qreal radius = 8;
    QColor ground;
    QColor border;
    qreal borderWidth = 1;
    Fallback fallback;
    QFont nameFont;
    QColor nameColor;
    int nameLines = 2;
};
// Paints the tile into `outer` and returns its picture area.
QRectF paintFileTile(QPainter& painter, const QRectF& outer, PictureState state, const QPixmap& picture,
                     const QString& name, const FileTileStyle& style);

} // namespace kivra::ui::tiles
