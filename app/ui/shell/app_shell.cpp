#include "ui/shell/app_shell.h"

#include "assets/assets.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/notice_bar.h"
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
    // The window's own minimum (900 × 600) decides; a page never makes it larger.
    m_navigator->setMinimumSize(1, 1);

    // Notices float in the title bar's free middle: pages keep all of their
    // room and nothing of them is covered while a notice shows.
    m_notices = new NoticeBar(this, m_topBar->dragArea());
    connect(m_navigator, &Navigator::topChanged, m_notices, &NoticeBar::pageShown);
}

AppShell* AppShell::of(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* shell = qobject_cast<const AppShell*>(w))
            return const_cast<AppShell*>(shell);
    }
    return nullptr;
}

SupportButton* AppShell::supportButton() const
{
    return m_topBar->supportButton();
}

void AppShell::closeEvent(QCloseEvent* event)
{
    if (!mayLeaveAll(m_navigator)) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void AppShell::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgb(theme::pageBackground));
}

} // namespace kivra::ui
