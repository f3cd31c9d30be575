/*
 * Paints file tiles: a rounded card with a picture area above a name. paintFileTile fills the
 * card, paints the picture clipped to the rounded shape through paintPicture, writes the name
 * wrapped and elided to a set number of lines, then strokes the border last so it lies over the
 * picture. paintPicture chooses a cover-cropped picture, a glyph or a plain ground from the
 * PictureState that pictureStateOf reads from a preview string.
 */
#include "ui/widgets/file_tile.h"

#include "ui/theme/icons.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>
#include <QTextLayout>

#include <algorithm>

namespace kivra::ui::tiles {

void paintCover(QPainter& painter, const QRectF& area, const QPixmap& image)
{
    if (image.isNull() || area.isEmpty())
        return;
    const QSizeF source = image.size();
    // The larger scale fills the area and crops the overflow from the centre: a 400×200 image in
    // 100×80 scales by 0.4, showing a 250×200 cut starting at x 75.
    const double scale = std::max(area.width() / source.width(), area.height() / source.height());
    const QSizeF shown(area.width() / scale, area.height() / scale);
    const QRectF cut((source.width() - shown.width()) / 2, (source.height() - shown.height()) / 2,
                     shown.width(), shown.height());
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(area, image, cut);
    painter.restore();
}

void paintGlyphGround(QPainter& painter, const QRectF& area, char16_t glyph, int glyphSize,
                      const QColor& color)
{
    painter.fillRect(area, QColor::fromRgb(previewGround));
    painter.save();
    painter.setPen(color);
    painter.setFont(icons::font(glyphSize));
    painter.drawText(area, Qt::AlignCenter, icons::text(glyph));
    painter.restore();
}

QString elideLines(const QString& text, const QFont& font, int width, int maxLines)
{
    // A non-positive width or line count yields an empty string.
    if (width <= 0 || maxLines <= 0)
        return {};
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // The last allowed line takes all remaining text and elides it; with maxLines 1 the whole
        // text goes through elision.
        if (lines.size() == maxLines - 1) {
            // The last line allowed takes the rest, cut with an ellipsis.
            const QString rest = text.mid(line.textStart());
            lines << QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width);
            break;
        }
        // Trimming drops the spaces left at a wrap point.
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines.join(QLatin1Char('\n'));
}

PictureState pictureStateOf(const QString& preview)
{
    if (preview == QLatin1String("picture"))
        return PictureState::picture;
    // An empty string counts as pending; any other unknown string paints the fallback.
    if (preview.isEmpty() || preview == QLatin1String("pending"))
        return PictureState::pending;
    return PictureState::fallback;
}

void paintPicture(QPainter& painter, const QRectF& area, PictureState state, const QPixmap& picture,
                  const Fallback& fallback)
{
    switch (state) {
    case PictureState::picture:
        painter.fillRect(area, QColor::fromRgb(previewGround));
        paintCover(painter, area, picture);
        break;
    case PictureState::fallback:
        paintGlyphGround(painter, area, fallback.glyph, fallback.size, fallback.color);
        break;
    case PictureState::pending:
        painter.fillRect(area, QColor::fromRgb(previewGround));
        break;
    }
}

QRectF paintFileTile(QPainter& p, const QRectF& outer, PictureState state, const QPixmap& picture,
                     const QString& name, const FileTileStyle& style)
{
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(outer, style.radius, style.radius);
    p.fillPath(shape, style.ground);

    // The name band is the line spacing times the line count, plus 12 pixels of padding.
    const qreal nameHeight = QFontMetricsF(style.nameFont).lineSpacing() * style.nameLines + 12;
    // The picture height is clamped at 0 for tiles shorter than the name band.
    const QRectF area(outer.left(), outer.top(), outer.width(), std::max<qreal>(0, outer.height() - nameHeight));
    p.save();
    p.setClipPath(shape);
    paintPicture(p, area, state, picture, style.fallback);
    p.restore();

    // The name is inset 6 pixels on each side.
    const int textWidth = std::max(0, int(outer.width()) - 12);
    p.setFont(style.nameFont);
    p.setPen(style.nameColor);
    p.drawText(QRectF(outer.left() + 6, area.bottom() + 6, textWidth, nameHeight - 6), Qt::AlignHCenter | Qt::AlignTop,
               elideLines(name, style.nameFont, textWidth, style.nameLines));

    p.setPen(QPen(style.border, style.borderWidth));
    p.setBrush(Qt::NoBrush);
    // The stroke is inset by half its width and the radius reduced to match, so the border stays
    // inside the outer rectangle.
    const qreal inset = style.borderWidth / 2;
    p.drawRoundedRect(outer.adjusted(inset, inset, -inset, -inset), style.radius - inset, style.radius - inset);
    return area;
}

} // namespace kivra::ui::tiles
