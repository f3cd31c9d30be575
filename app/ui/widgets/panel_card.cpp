/*
 * Paints card pieces by hand. PanelCard fills and strokes one rounded path and can clip a fading
 * accent stripe to its top. PanelIconBadge draws a gradient square with a centred glyph.
 * PanelHeader sets a badge, a title and subtitle column and an optional trailing widget in a row.
 * StepLabel and makeDivider are styled labels and frames. ElidedLabel paints its own text so that
 * it can be narrower than that text.
 */
#include "ui/widgets/panel_card.h"

#include "ui/theme/icons.h"
#include "ui/theme/theme.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace kivra::ui {

// --- PanelCard ------------------------------------------------------------------

PanelCard::PanelCard(bool accentStripe, const QMargins& insets, QWidget* parent)
    : QFrame(parent), m_stripe(accentStripe), m_surface(QColor::fromRgb(theme::cardSurface))
{
    // Callers fill this layout through content(); the insets become its margins, and spacing 0
    // leaves gaps to the callers.
    m_content = new QVBoxLayout(this);
    m_content->setContentsMargins(insets);
    m_content->setSpacing(0);
    // The card owns the effect: a shadow offset 8 pixels down with a 24-pixel blur.
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(theme::withOpacity(0xFF000000, 0.22));
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 8);
    setGraphicsEffect(shadow);
}

void PanelCard::setHighlighted(bool highlighted)
{
    // Skips the repaint when the state is unchanged.
    if (m_highlighted == highlighted)
        return;
    m_highlighted = highlighted;
    update();
}

void PanelCard::setSurface(const QColor& surface)
{
    m_surface = surface;
    update();
}

void PanelCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel so the 1-pixel outline falls on pixel centres and is not cut at the
    // edges.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    // The same path is filled, clips the stripe and is stroked, so all three share one edge.
    path.addRoundedRect(r, 20, 20);
    p.fillPath(path, m_surface);
    if (m_stripe) {
        p.save();
        // The clip makes the stripe follow the rounded top corners instead of painting square over
        // them.
        p.setClipPath(path);
        // Left to right: full accent, 35% at 60% of the width, transparent at the right edge.
        QLinearGradient g(r.topLeft(), r.topRight());
        g.setColorAt(0, QColor::fromRgb(theme::accent));
        g.setColorAt(0.6, theme::withOpacity(theme::accent, 0.35));
        g.setColorAt(1, theme::withOpacity(theme::accent, 0.0));
        p.fillRect(QRectF(r.left(), r.top(), r.width(), 3), g);
        // Drops the clip before the outline is stroked.
        p.restore();
    }
    p.setPen(QPen(m_highlighted ? QColor::fromRgb(theme::accent) : QColor::fromRgb(theme::outline), 1));
    p.drawPath(path);
}

// --- PanelIconBadge ---------------------------------------------------------------

PanelIconBadge::PanelIconBadge(char16_t icon, int size, QWidget* parent) : QWidget(parent), m_icon(icon)
{
    // paintEvent scales the glyph font to half this size.
    setFixedSize(size, size);
}

void PanelIconBadge::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A diagonal gradient from 24% accent at the top left to 8% at the bottom right.
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, theme::withOpacity(theme::accent, 0.24));
    g.setColorAt(1, theme::withOpacity(theme::accent, 0.08));
    QPainterPath path;
    path.addRoundedRect(r, 12, 12);
    p.fillPath(path, g);
    p.setPen(QPen(theme::withOpacity(theme::accent, 0.25), 1));
    p.drawPath(path);
    p.setPen(QColor::fromRgb(theme::accent));
    // Half the width: 22 for the default 44-pixel badge.
    p.setFont(icons::font(width() / 2));
    p.drawText(rect(), Qt::AlignCenter, icons::text(m_icon));
}

// --- PanelHeader ------------------------------------------------------------------

PanelHeader::PanelHeader(char16_t icon, const QString& title, const QString& subtitle, QWidget* trailing,
                         QWidget* parent)
    : QWidget(parent)
{
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(14);
    // The badge stays top-aligned when a wrapped subtitle makes the text column taller than 44.
    m_row->addWidget(new PanelIconBadge(icon, 44, this), 0, Qt::AlignTop);
    // The stretches above and below centre the title and subtitle vertically in the row.
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    m_title = new QLabel(title, this);
    m_title->setObjectName(QStringLiteral("panelTitle"));
    m_title->setFont(theme::font(18, QFont::Bold));
    m_subtitle = new QLabel(subtitle, this);
    m_subtitle->setObjectName(QStringLiteral("panelSubtitle"));
    m_subtitle->setFont(theme::font(12.5));
    m_subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::textSecondary)));
    m_subtitle->setWordWrap(true);
    // Caps the subtitle at two lines plus 2 pixels; a longer wrapped text is cut off instead of
    // growing the header.
    m_subtitle->setMaximumHeight(QFontMetrics(m_subtitle->font()).lineSpacing() * 2 + 2);
    texts->addStretch(1);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    texts->addStretch(1);
    m_row->addLayout(texts, 1);
    // m_trailing is still null here, so setTrailing only adds the widget.
    setTrailing(trailing);
}

// Removes the previous trailing widget, then reparents the new one and appends it at the end of
// the row. A null argument only removes.
void PanelHeader::setTrailing(QWidget* trailing)
{
    if (m_trailing) {
        m_row->removeWidget(m_trailing);
        // Deleted once control returns to the event loop, not during this call.
        m_trailing->deleteLater();
    }
    m_trailing = trailing;
    if (trailing) {
        trailing->setParent(this);
        m_row->addWidget(trailing, 0, Qt::AlignVCenter);
    }
}

// --- StepLabel --------------------------------------------------------------------

StepLabel::StepLabel(int number, const QString& label, QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* badge = new QLabel(QString::number(number), this);
    // A fixed 22-pixel square; the label after it takes the remaining width through stretch 1.
    badge->setFixedSize(22, 22);
    badge->setAlignment(Qt::AlignCenter);
    badge->setFont(theme::font(12, QFont::Bold));
    // Accent text on a 14% accent fill with a 35% accent border and 6-pixel corners.
    badge->setStyleSheet(
        QStringLiteral("color: %1; background: %2; border: 1px solid %3; border-radius: 6px;")
            .arg(theme::css(theme::accent), theme::css(theme::withOpacity(theme::accent, 0.14)),
                 theme::css(theme::withOpacity(theme::accent, 0.35))));
    auto* text = new QLabel(label, this);
    text->setFont(theme::font(14, QFont::DemiBold));
    row->addWidget(badge);
    row->addWidget(text, 1);
}

// --- helpers ----------------------------------------------------------------------

QFrame* makeDivider(QWidget* parent, Qt::Orientation orientation)
{
    auto* line = new QFrame(parent);
    line->setObjectName(QStringLiteral("divider"));
    // One pixel across the given orientation; the other dimension is left to the layout.
    if (orientation == Qt::Horizontal)
        line->setFixedHeight(1);
    else
        line->setFixedWidth(1);
    // border: none leaves only the background colour visible.
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(theme::css(theme::outline)));
    return line;
}

ElidedLabel::ElidedLabel(const QString& text, Qt::TextElideMode mode, QWidget* parent)
    : QWidget(parent), m_text(text), m_mode(mode), m_color(QColor::fromRgb(theme::text))
{
    // With Ignored, layouts may give it any width, even below its hint, and the text elides to
    // fit. Fixed keeps the height to one line.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text)
{
    m_text = text;
    // The width hint follows the text, so the layout is told to ask again.
    updateGeometry();
    update();
}

void ElidedLabel::setColor(const QColor& color)
{
    m_color = color;
    update();
}

QSize ElidedLabel::sizeHint() const
{
    // Rounded up: a hint a fraction of a pixel short would cut the text.
    const QFontMetricsF fm(font());
    // Example: an advance of 120.3 gives ceil 121, plus 1, so 122.
    return {int(std::ceil(fm.horizontalAdvance(m_text))) + 1, QFontMetrics(font()).height()};
}

QSize ElidedLabel::minimumSizeHint() const
{
    // Zero width is allowed; the text elides instead of demanding room.
    return {0, QFontMetrics(font()).height()};
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(m_color);
    const QFontMetrics fm(font());
    // Elided to the current width on each paint, so a resize needs no other update.
    p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, fm.elidedText(m_text, m_mode, width()));
}

} // namespace kivra::ui
