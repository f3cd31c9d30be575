/*
 * Draws the small tour map: a dark rounded ground, the map picture fitted inside it with its
 * aspect kept, a pin placed by percent of that picture, and, when a direction is set, a cone
 * starting at the pin. setMap and setCone store state and ask for a repaint. paintEvent and
 * pinPoint both go through pictureRect, so the pin lands on the same fitted picture that is drawn.
 */
#include "ui/hotspots/north_map_view.h"

#include "ui/theme/theme.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace kivra::ui {
namespace {

// The widget's fixed size in pixels, shared by setFixedSize and sizeHint.
constexpr int mapWidth = 240;
constexpr int mapHeight = 170;
constexpr qreal coneRadius = 46;
constexpr qreal pinRadius = 6;

} // namespace

NorthMapView::NorthMapView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("northMap"));
    setFixedSize(mapWidth, mapHeight);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

QSize NorthMapView::sizeHint() const
{
    return {mapWidth, mapHeight};
}

void NorthMapView::setMap(const QImage& picture, QPointF pinPercent)
{
    m_picture = picture;
    m_pin = pinPercent;
    update();
}

void NorthMapView::setCone(std::optional<double> direction, double width)
{
    // Both values are rounded to tenths before the comparison, so 12.34 and 12.31 both become 12.3
    // and count as no change, which means no repaint.
    if (direction)
        direction = std::round(*direction * 10) / 10;
    width = std::round(width * 10) / 10;
    if (direction == m_direction && width == m_width)
        return;
    m_direction = direction;
    m_width = width;
    // The rounded values are also kept as dynamic properties, readable through property().
    setProperty("coneDirection", direction ? QVariant(*direction) : QVariant());
    setProperty("coneWidth", width);
    update();
}

QRectF NorthMapView::pictureRect() const
{
    // The picture sits 4 pixels inside the widget on each side. With no usable picture the whole
    // inset area is used, and the pin is placed across that area.
    const QRectF area = QRectF(rect()).adjusted(4, 4, -4, -4);
    if (m_picture.isNull() || m_picture.width() <= 0 || m_picture.height() <= 0)
        return area;
    // Example: in the 232x162 inset area, a 400x200 picture scales to 232x116 and is centred with
    // 23 pixels above and below it.
    const QSizeF fitted = QSizeF(m_picture.size()).scaled(area.size(), Qt::KeepAspectRatio);
    return QRectF(area.center().x() - fitted.width() / 2, area.center().y() - fitted.height() / 2,
                  fitted.width(), fitted.height());
}

QPointF NorthMapView::pinPoint() const
{
    const QRectF picture = pictureRect();
    // Percentages are clamped to 0..100, so a pin given out of range sits on the picture's edge.
    return {picture.left() + std::clamp(m_pin.x(), 0.0, 100.0) / 100.0 * picture.width(),
            picture.top() + std::clamp(m_pin.y(), 0.0, 100.0) / 100.0 * picture.height()};
}

void NorthMapView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 150));
    p.drawRoundedRect(QRectF(rect()), 10, 10);
    const QRectF picture = pictureRect();
    if (!m_picture.isNull())
        p.drawImage(picture, m_picture);

    const QPointF pin = pinPoint();
    if (m_direction) {
        // Qt counts angles anticlockwise from three o'clock; the cone's
        // direction is clockwise from the map's top.
        const qreal start = 90.0 - *m_direction - m_width / 2.0;
        QPainterPath cone;
        cone.moveTo(pin);
        // Moving to the pin first and closing after the arc makes a pie slice whose point is the
        // pin.
        cone.arcTo(QRectF(pin.x() - coneRadius, pin.y() - coneRadius, 2 * coneRadius, 2 * coneRadius), start,
                   m_width);
        cone.closeSubpath();
        QRadialGradient fill(pin, coneRadius);
        fill.setColorAt(0, theme::withOpacity(theme::accent, 0.75));
        fill.setColorAt(1, theme::withOpacity(theme::accent, 0.15));
        p.setBrush(fill);
        p.setPen(QPen(theme::withOpacity(theme::accent, 0.9), 1));
        p.drawPath(cone);
    }
    // The pin is drawn after the cone so that it sits on top of it.
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(QColor::fromRgb(theme::accent));
    p.drawEllipse(pin, pinRadius, pinRadius);

    // "N" with an arrow at the top: the map's up is north.
    p.setPen(Qt::white);
    p.setFont(theme::font(10, QFont::Bold));
    // The N label and its arrow are fixed to the widget's top-right corner, wherever the picture
    // is fitted.
    p.drawText(QRectF(width() - 26, 6, 20, 14), Qt::AlignCenter, QStringLiteral("N"));
    QPainterPath arrow;
    arrow.moveTo(width() - 16, 20);
    arrow.lineTo(width() - 20, 28);
    arrow.lineTo(width() - 12, 28);
    arrow.closeSubpath();
    p.setBrush(Qt::white);
    p.setPen(Qt::NoPen);
    p.drawPath(arrow);
}

} // namespace kivra::ui
