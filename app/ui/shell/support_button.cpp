/*
 * Draws the "Support Us" pill and, when clicked, opens the support address read from QSettings in
 * the browser. Entering or leaving the button starts a 150 ms animation of m_progress from its
 * current value towards 1 or 0. Every colour painted is a blend between the resting look and the
 * hovered look at that progress.
 */
#include "ui/shell/support_button.h"

#include "core/util/debug_log.h"
#include "ui/platform/platform.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QSettings>
#include <QUrl>

namespace kivra::ui {
namespace {

// Linear blend of each channel, alpha included: t 0 gives a, t 1 gives b, and t 0.5 gives the
// midpoint, so red 0.2 and 0.6 at 0.5 give 0.4.
QColor mix(const QColor& a, const QColor& b, qreal t)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t,
                            a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

const QString kLabel = QStringLiteral("Support Us");

} // namespace

SupportButton::SupportButton(QWidget* parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("supportButton"));
    setText(kLabel);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setFont(theme::font(12.5, QFont::Bold));
    setToolTip(QStringLiteral("Opens the page where you can support Kivra, in your browser"));
    m_animation.setDuration(150);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_progress = v.toReal();
        update();
    });
    connect(this, &QAbstractButton::clicked, this, &SupportButton::openSupportPage);
    resize(sizeHint());
}

QSize SupportButton::sizeHint() const
{
    const QFontMetrics fm(font());
    // The width adds a 12 px left inset, the 15 px icon box, a 7 px gap, the label's advance and
    // 14 px on the right; a label 70 px wide gives 118 px.
    return {12 + 15 + 7 + fm.horizontalAdvance(kLabel) + 14, pillHeight};
}

QUrl SupportButton::supportUrl()
{
    QSettings settings;
    return QUrl(settings.value(QLatin1String(urlSettingKey), QLatin1String(defaultUrl)).toString());
}

void SupportButton::openSupportPage()
{
    const QUrl url = supportUrl();
    // A value with no scheme, such as a bare host typed into the setting, is refused and logged
    // rather than handed to the desktop.
    if (!url.isValid() || url.scheme().isEmpty()) {
        kivra::debugLog("[SupportButton] Failed to open browser: invalid address \"" +
                        url.toString().toStdString() + "\"");
        return;
    }
    if (!platform::openUrl(url))
        kivra::debugLog("[SupportButton] Failed to open browser: the desktop could not open " +
                        url.toString().toStdString());
}

void SupportButton::setHovered(bool hovered)
{
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    // The new run starts from the current progress, so leaving halfway through the fade-in fades
    // back from that point without a jump.
    m_animation.stop();
    m_animation.setStartValue(m_progress);
    m_animation.setEndValue(hovered ? 1.0 : 0.0);
    m_animation.start();
}

void SupportButton::enterEvent(QEnterEvent* e)
{
    setHovered(true);
    QAbstractButton::enterEvent(e);
}

void SupportButton::leaveEvent(QEvent* e)
{
    setHovered(false);
    QAbstractButton::leaveEvent(e);
}

void SupportButton::paintEvent(QPaintEvent*)
{
    // On the title bar's green: a dark pill at rest, a light one under the pointer.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor fill = mix(theme::withOpacity(0xFF000000, 0.22), QColor::fromRgb(theme::text), m_progress);
    const QColor iconColor = mix(QColor::fromRgb(theme::text), QColor::fromRgb(theme::red700), m_progress);
    const QColor textColor =
        mix(QColor::fromRgb(theme::text), QColor::fromRgb(theme::pageBackground), m_progress);

    QPainterPath pill;
    pill.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    p.fillPath(pill, fill);

    p.setPen(iconColor);
    p.setFont(icons::font(15));
    p.drawText(QRectF(12, 0, 15, height()), Qt::AlignCenter, icons::text(icons::favorite));
    p.setPen(textColor);
    p.setFont(font());
    // The label starts after the icon and its gap, at x 34, so its box is the widget's width less
    // those 34 pixels.
    p.drawText(QRectF(12 + 15 + 7, 0, width() - 34, height()), Qt::AlignVCenter | Qt::AlignLeft, kLabel);
}

} // namespace kivra::ui
