/*
 * Turns Material Icons code points into fonts, text, pixmaps, icons and labels; every helper draws
 * through font(), so the glyph size equals the requested pixel size.
 */
#include "ui/theme/icons.h"

#include "ui/theme/theme.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPainter>

namespace kivra::ui::icons {

QFont font(int pixelSize)
{
    QFont f(QString::fromLatin1(fontFamily));
    f.setPixelSize(pixelSize);
    // Without merging, Qt cannot draw a missing code point from a fallback font, so hasGlyph's
    // answer matches what is actually drawn.
    f.setStyleStrategy(QFont::NoFontMerging);
    return f;
}

QString text(char16_t codePoint)
{
    return QString(QChar(codePoint));
}

bool hasGlyph(char16_t codePoint)
{
    return QFontMetrics(font(24)).inFont(QChar(codePoint));
}

QPixmap pixmap(char16_t codePoint, const QColor& color, int size, qreal devicePixelRatio)
{
    // The backing store is size × ratio device pixels, rounded up: size 24 gives 48×48 at ratio
    // 2.0 and 36×36 at 1.5, while drawing stays in logical units.
    QPixmap pm(qCeil(size * devicePixelRatio), qCeil(size * devicePixelRatio));
    pm.setDevicePixelRatio(devicePixelRatio);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(color);
    p.setFont(font(size));
    p.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, text(codePoint));
    return pm;
}

QIcon icon(char16_t codePoint, const QColor& color, int size)
{
    QIcon result;
    result.addPixmap(pixmap(codePoint, color, size), QIcon::Normal);
    // The disabled state reuses the glyph, tinted in the hint colour.
    result.addPixmap(pixmap(codePoint, QColor::fromRgb(theme::textHint), size), QIcon::Disabled);
    return result;
}

QLabel* label(char16_t codePoint, int pixelSize, const QColor& color, QWidget* parent)
{
    auto* l = new QLabel(text(codePoint), parent);
    l->setFont(font(pixelSize));
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(theme::css(color)));
    l->setAlignment(Qt::AlignCenter);
    // A fixed square of the pixel size keeps the centred glyph from stretching in layouts.
    l->setFixedSize(pixelSize, pixelSize);
    return l;
}

} // namespace kivra::ui::icons
