/*
 * Animates a 270° arc that turns while the widget is visible: a 16 ms timer advances the angle and
 * repaints, and the show and hide events start and stop it.
 */
#include "ui/widgets/spinner.h"

#include <QPainter>

namespace kivra::ui {

Spinner::Spinner(int size, QColor color, QWidget* parent) : QWidget(parent), m_color(color)
{
    setObjectName(QStringLiteral("spinner"));
    setFixedSize(size, size);
    m_timer.setInterval(16);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // At 8° per 16 ms tick, one turn takes 45 ticks, about 0.72 s.
        m_angle = (m_angle + 8) % 360;
        update();
    });
}

void Spinner::setColor(const QColor& color)
{
    m_color = color;
    update();
}

void Spinner::showEvent(QShowEvent*)
{
    m_timer.start();
}
void Spinner::hideEvent(QHideEvent*)
{
    m_timer.stop();
}

void Spinner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal stroke = std::max(2.0, width() / 10.0);
    // Inset by a whole stroke, so the round caps stay inside the widget.
    const QRectF r = QRectF(rect()).adjusted(stroke, stroke, -stroke, -stroke);
    p.setPen(QPen(m_color, stroke, Qt::SolidLine, Qt::RoundCap));
    // Angles are in sixteenths of a degree, and the negated start moves the arc clockwise.
    p.drawArc(r, -m_angle * 16, 270 * 16);
}

} // namespace kivra::ui
