#include "ui/shell/support_button.h"

#include "core/util/debug_log.h"
#include "ui/platform/platform.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>
#include <QSettings>
#include <QUrl>

namespace kivra::ui {
namespace {

QColor mix(const QColor& a, const QColor& b, qreal t)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t,
                            a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

const QString kLabel = QStringLiteral("Support Us");

} // namespace

SupportButton::SupportButton(QWidget* parent)
    : QAbstractButton(parent), m_shadow(new QGraphicsDropShadowEffect(this))
{
    setObjectName(QStringLiteral("supportButton"));
    setText(kLabel);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setFont(theme::font(12.5, QFont::Bold));
    m_shadow->setColor(theme::withOpacity(0xFF000000, 0.25));
    m_shadow->setBlurRadius(10);
    m_shadow->setOffset(0, 4);
    setGraphicsEffect(m_shadow);
    m_animation.setDuration(150);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_progress = v.toReal();
        m_shadow->setBlurRadius(10 + 6 * m_progress);
        m_shadow->setColor(theme::withOpacity(0xFF000000, 0.25 + 0.15 * m_progress));
        update();
    });
    connect(this, &QAbstractButton::clicked, this, &SupportButton::openSupportPage);
    resize(sizeHint());
}

QSize SupportButton::sizeHint() const
{
    const QFontMetrics fm(font());
    return {16 + 15 + 8 + fm.horizontalAdvance(kLabel) + 18, pillHeight};
}

QUrl SupportButton::supportUrl()
{
    QSettings settings;
    return QUrl(settings.value(QLatin1String(urlSettingKey), QLatin1String(defaultUrl)).toString());
}

void SupportButton::openSupportPage()
{
    const QUrl url = supportUrl();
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
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent = QColor::fromRgb(theme::accent);
    const QColor fill = mix(theme::withOpacity(theme::cardSurface, 0.92), accent, m_progress);
    const QColor border = mix(QColor::fromRgb(theme::outline), accent, m_progress);
    const QColor iconColor = mix(accent, Qt::black, m_progress);
    const QColor textColor = mix(QColor::fromRgb(theme::text), Qt::black, m_progress);

    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath pill;
    pill.addRoundedRect(r, 24, 24);
    p.fillPath(pill, fill);
    p.setPen(QPen(border, 1));
    p.drawPath(pill);

    p.setPen(iconColor);
    p.setFont(icons::font(15));
    p.drawText(QRectF(16, 0, 15, height()), Qt::AlignCenter, icons::text(icons::favorite));
    p.setPen(textColor);
    p.setFont(font());
    p.drawText(QRectF(16 + 15 + 8, 0, width() - 39, height()), Qt::AlignVCenter | Qt::AlignLeft, kLabel);
}

} // namespace kivra::ui
