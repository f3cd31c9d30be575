#include "ui/shell/notice_bar.h"

#include "core/util/debug_log.h"
#include "ui/shell/navigator.h"
#include "ui/theme/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace kivra::ui {
namespace {

NoticeBar* findBar(const QWidget* from)
{
    for (const QWidget* w = from; w; w = w->parentWidget()) {
        if (auto* bar = w->findChild<NoticeBar*>(QString(), Qt::FindDirectChildrenOnly))
            return bar;
    }
    return nullptr;
}

constexpr int kMaxWidth = 640;
constexpr int kMargin = 16;
// Room above the bubble, between it and the page.
constexpr int kGap = 10;

// The page of a navigator that holds `widget` (a dialog's widgets count for the
// page the dialog belongs to), or nullptr.
QWidget* pageOf(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (qobject_cast<Navigator*>(w->parentWidget()))
            return const_cast<QWidget*>(w);
    }
    return nullptr;
}

} // namespace

void showNotice(const QWidget* from, const QString& text, NoticeKind kind, int seconds)
{
    if (NoticeBar* bar = findBar(from)) {
        bar->showNotice(text, kind, seconds, pageOf(from));
        return;
    }
    kivra::debugLog("[Notice] " + text.toStdString());
}

NoticeBar::NoticeBar(QWidget* host) : QWidget(host), m_label(new QLabel(this))
{
    setObjectName(QStringLiteral("noticeBar"));
    setAttribute(Qt::WA_StyledBackground, false);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(18, 14 + kGap, 18, 14 + kMargin);
    m_label->setWordWrap(true);
    m_label->setObjectName(QStringLiteral("noticeText"));
    // Notices quote names the user typed; they are shown as typed, never as markup.
    m_label->setTextFormat(Qt::PlainText);
    m_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_label->setStyleSheet(QStringLiteral("color: white; font-size: 14px;"));
    layout->addWidget(m_label, 1);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &NoticeBar::dismiss);
    host->installEventFilter(this);
    hide();
}

QColor NoticeBar::colorFor(NoticeKind kind)
{
    switch (kind) {
    case NoticeKind::success:
        return QColor::fromRgb(theme::accent);
    case NoticeKind::info:
        return QColor::fromRgb(theme::inputSurface);
    case NoticeKind::warning:
        return QColor::fromRgb(theme::orange700);
    case NoticeKind::error:
        return QColor::fromRgb(theme::red700);
    }
    return QColor::fromRgb(theme::inputSurface);
}

void NoticeBar::showNotice(const QString& text, NoticeKind kind, int seconds, QWidget* page)
{
    m_page = page;
    m_forPage = page != nullptr;
    m_kind = kind;
    m_label->setText(text);
    m_history << text;
    reposition();
    show();
    raise();
    m_timer.start(std::max(1, seconds) * 1000);
}

void NoticeBar::dismiss()
{
    m_timer.stop();
    hide();
}

void NoticeBar::pageShown(QWidget* top)
{
    // A page that is gone (m_page reset) has been left too.
    if (m_forPage && m_page != top)
        dismiss();
}

QString NoticeBar::text() const
{
    return isVisible() ? m_label->text() : QString();
}

void NoticeBar::setRightReserve(int pixels)
{
    m_rightReserve = pixels;
    reposition();
}

void NoticeBar::reposition()
{
    QWidget* host = parentWidget();
    if (!host)
        return;
    const int side = std::max(kMargin, m_rightReserve);
    const int width = std::min(kMaxWidth, host->width() - 2 * side);
    setFixedWidth(std::max(200, width));
    const int height =
        layout()->hasHeightForWidth() ? layout()->heightForWidth(this->width()) : sizeHint().height();
    // The host's layout places the bar (centred, below the page stack).
    setFixedHeight(height);
}

bool NoticeBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        reposition();
    return QWidget::eventFilter(watched, event);
}

void NoticeBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, kGap + 0.5, -0.5, -kMargin - 0.5), 10, 10);
    p.fillPath(path, colorFor(m_kind));
    if (m_kind == NoticeKind::info) {
        // The grey is close to the page colour: outline it so it stands out.
        p.setPen(QPen(QColor::fromRgb(theme::outline), 1));
        p.drawPath(path);
    }
}

} // namespace kivra::ui
