/*
 * Sets up the whole application, builds the frameless shell window around the first page, and
 * shows it. The intended order is prepareApplication before any window exists, then
 * createShellWindow, then showMainWindow.
 */
#include "ui/shell/app_window.h"

#include "ui/platform/web_engine.h"

#include "ui/shell/app_shell.h"
#include "ui/shell/window_controller.h"
#include "ui/theme/theme.h"
#include "ui/widgets/modal_dimmer.h"
#include "ui/widgets/wheel_guard.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>

namespace kivra::ui {

void prepareApplication(QApplication& app)
{
    platform::prepareWebEngine();
    theme::apply(app);
    WheelGuard::install(app);
    installModalDimmer(app);
    // Closing the only window ends the process.
    app.setQuitOnLastWindowClosed(true);
}

AppShell* createShellWindow(QWidget* home)
{
    auto* shell = new AppShell(home);
    shell->setWindowFlag(Qt::FramelessWindowHint);
    shell->setWindowTitle(QStringLiteral("Kivra"));
    shell->setMinimumSize(900, 600);
    shell->resize(1280, 800);
    return shell;
}

void showMainWindow(AppShell* window)
{
    // The screen under the pointer is preferred, then the primary screen; with neither, the window
    // is shown wherever the system places it.
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        QRect frame(QPoint(0, 0), window->size());
        frame.moveCenter(area.center());
        window->move(frame.topLeft());
    }
    window->show();
    window->raise();
    window->activateWindow();
    // The pointer is checked again when the timer fires, so a window destroyed within that second
    // is not maximized.
    QPointer<AppShell> alive(window);
    QTimer::singleShot(1000, window, [alive] {
        if (alive)
            alive->windowController()->maximize();
    });
}

} // namespace kivra::ui
