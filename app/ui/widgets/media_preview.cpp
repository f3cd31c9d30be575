#include "ui/widgets/media_preview.h"

#include "ui/theme/icons.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

namespace kivra::ui::media {

bool isPictureKind(MediaKind kind)
{
    return kind == MediaKind::panorama || kind == MediaKind::image;
}

char16_t emptyStateGlyph(MediaKind kind)
{
    switch (kind) {
    case MediaKind::panorama:
        return photoCamera;
    case MediaKind::image:
        return image;
    case MediaKind::video:
        return theaters;
    case MediaKind::audio:
        return musicNote;
    case MediaKind::pdf:
        return pictureAsPdf;
    }
    return insertDriveFile;
}

char16_t tileGlyph(MediaKind kind)
{
    switch (kind) {
    case MediaKind::video:
        return playCircle;
    case MediaKind::audio:
        return musicNote;
    case MediaKind::pdf:
        return pictureAsPdf;
    case MediaKind::panorama:
    case MediaKind::image:
        return image;
    }
    return insertDriveFile;
}

void paintCover(QPainter& painter, const QRectF& area, const QPixmap& image)
{
    if (image.isNull() || area.isEmpty())
        return;
    const QSizeF source = image.size();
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
        if (lines.size() == maxLines - 1) {
            // The last line allowed takes the rest, cut with an ellipsis.
            const QString rest = text.mid(line.textStart());
            lines << QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width);
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines.join(QLatin1Char('\n'));
}

QString toQString(const std::filesystem::path& path)
{
    return QString::fromStdString(path.string());
}

std::filesystem::path toPath(const QString& text)
{
    return std::filesystem::path(text.toStdString());
}

} // namespace kivra::ui::media
