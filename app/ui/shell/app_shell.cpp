#include "ui/shell/app_shell.h"

#include "assets/assets.h"
#include "ui/shell/navigator.h"
#include "ui/shell/notice_bar.h"
#include "ui/shell/support_button.h"
#include "ui/shell/top_bar.h"
#include "ui/shell/window_controller.h"
#include "ui/theme/theme.h"
#include "ui/widgets/unsaved_changes.h"

#include <QCloseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace kivra::ui {

AppShell::AppShell(QWidget* home, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("appShell"));
    setWindowTitle(QStringLiteral("Kivra"));
    m_window = new WindowController(this);
    const auto logo = assets::iconPng();
    m_topBar = new TopBar(m_window, QByteArray(logo.data(), static_cast<qsizetype>(logo.size())), this);
    m_navigator = new Navigator(home, this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_topBar);
    layout->addWidget(m_navigator, 1);

    m_support = new SupportButton(this);
    m_notices = new NoticeBar(this);
    // Notices take their own room below the pages (the pages get shorter while
    // one shows), so no notice ever covers a page's controls. Pages keep their
    // own minimum to themselves: a notice may squeeze them for a few seconds.
    layout->addWidget(m_notices, 0, Qt::AlignHCenter);
    m_navigator->setMinimumSize(1, 1);
    connect(m_navigator, &Navigator::topChanged, m_notices, &NoticeBar::pageShown);
    m_notices->setRightReserve(m_support->sizeHint().width() + 32);
    m_support->raise();
    placeOverlays();
}

AppShell* AppShell::of(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* shell = qobject_cast<const AppShell*>(w))
            return const_cast<AppShell*>(shell);
    }
    return nullptr;
}

void AppShell::placeOverlays()
{
    const QSize s = m_support->sizeHint();
    const int margin = SupportButton::cornerMargin;
    m_support->setGeometry(width() - margin - s.width(), height() - margin - s.height(), s.width(), s.height());
    m_support->raise();
}

void AppShell::closeEvent(QCloseEvent* event)
{
    if (!mayLeaveAll(m_navigator)) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void AppShell::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeOverlays();
}

void AppShell::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgb(theme::pageBackground));
}

} // namespace kivra::ui
