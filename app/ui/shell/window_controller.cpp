#include "ui/shell/window_controller.h"

#include <QEvent>
#include <QWindow>

namespace kivra::ui {

static const char* controllerProperty = "kivraWindowController";

WindowController::WindowController(QWidget* window) : QObject(window), m_window(window)
{
    window->setProperty(controllerProperty, QVariant::fromValue(static_cast<QObject*>(this)));
    window->installEventFilter(this);
    m_lastMaximized = window->isMaximized();
}

WindowController* WindowController::of(const QWidget* widget)
{
    if (!widget)
        return nullptr;
    const QWidget* top = widget->window();
    // Dialogs are their own windows: look through their parents.
    while (top) {
        if (auto* obj = top->property(controllerProperty).value<QObject*>())
            return qobject_cast<WindowController*>(obj);
        top = top->parentWidget() ? top->parentWidget()->window() : nullptr;
    }
    return nullptr;
}

bool WindowController::isMaximized() const { return m_window && m_window->isMaximized(); }

void WindowController::maximize()
{
    if (m_window)
        m_window->showMaximized();
}

void WindowController::unmaximize()
{
    if (m_window)
        m_window->showNormal();
}

void WindowController::toggleMaximize()
{
    if (isMaximized())
        unmaximize();
    else
        maximize();
}

void WindowController::minimize()
{
    if (m_window)
        m_window->showMinimized();
}

void WindowController::close()
{
    if (m_window)
        m_window->close();
}

bool WindowController::startDragging()
{
    if (!m_window || !m_window->windowHandle())
        return false;
    return m_window->windowHandle()->startSystemMove();
}

bool WindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::WindowStateChange) {
        const bool maximized = m_window->isMaximized();
        if (maximized != m_lastMaximized) {
            m_lastMaximized = maximized;
            emit maximizedChanged(maximized);
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace kivra::ui
