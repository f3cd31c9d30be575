/*
 * Attaches one controller to a top-level widget and carries out its window actions: maximise,
 * restore, minimise, close, and handing a drag to the system move loop. It filters events from
 * both the widget and its native QWindow. Because the native handle may not exist yet, or may be
 * replaced, Show and WinIdChange on the widget re-run watchNativeWindow. On a frameless,
 * non-maximised window, hover moves near the outer margin push an application-wide override
 * cursor, and a left press there hands the window to the system resize loop. Window state changes
 * are compared with the last seen state, so maximizedChanged fires once per real change.
 */
#include "ui/shell/window_controller.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QWindow>

namespace kivra::ui {

// Dynamic property on the window widget that holds this controller as a QObject*; of() reads it
// back from any widget inside that window or its parent windows.
static const char* controllerProperty = "kivraWindowController";

// Parented to the window, so the controller is deleted with it. watchNativeWindow may find no
// handle yet here; the Show and WinIdChange handling in eventFilter picks it up later.
WindowController::WindowController(QWidget* window) : QObject(window), m_window(window)
{
    window->setProperty(controllerProperty, QVariant::fromValue(static_cast<QObject*>(this)));
    window->installEventFilter(this);
    m_lastMaximized = window->isMaximized();
    watchNativeWindow();
}

// setEdgeCursor pops its previous cursor before pushing a new one, so a non-empty m_cursorEdges
// means exactly one override cursor is still on the stack.
WindowController::~WindowController()
{
    if (m_cursorEdges)
        QGuiApplication::restoreOverrideCursor();
}

// Returns early when there is no handle yet or it is the one already watched, so repeated Show
// events never install the filter twice; a new handle takes the filter over from the old one.
void WindowController::watchNativeWindow()
{
    QWindow* native = m_window ? m_window->windowHandle() : nullptr;
    if (!native || native == m_native)
        return;
    if (m_native)
        m_native->removeEventFilter(this);
    m_native = native;
    m_native->installEventFilter(this);
}

// No edges for maximised, full-screen or framed windows, so neither a resize cursor nor a resize
// loop is offered there. With an 800×600 window and a margin of 6, pos (3, 597) gives Left|Bottom,
// because 597 ≥ 594. Pos (400, 300) gives no edges.
Qt::Edges WindowController::edgesAt(const QPoint& pos) const
{
    Qt::Edges edges;
    if (!m_window || m_window->isMaximized() || m_window->isFullScreen() ||
        !m_window->windowFlags().testFlag(Qt::FramelessWindowHint))
        return edges;
    const QRect r = m_window->rect();
    if (pos.x() < resizeMargin)
        edges |= Qt::LeftEdge;
    if (pos.x() >= r.width() - resizeMargin)
        edges |= Qt::RightEdge;
    if (pos.y() < resizeMargin)
        edges |= Qt::TopEdge;
    if (pos.y() >= r.height() - resizeMargin)
        edges |= Qt::BottomEdge;
    return edges;
}

void WindowController::setEdgeCursor(Qt::Edges edges)
{
    // A move within the same zone does nothing, so the override stack grows by at most one.
    if (edges == m_cursorEdges)
        return;
    if (m_cursorEdges)
        QGuiApplication::restoreOverrideCursor();
    m_cursorEdges = edges;
    if (!edges)
        return;
    Qt::CursorShape shape = Qt::SizeAllCursor;
    const bool horizontal = edges & (Qt::LeftEdge | Qt::RightEdge);
    const bool vertical = edges & (Qt::TopEdge | Qt::BottomEdge);
    // The top-left and bottom-right corners share the FDiag cursor; the other two corners get
    // BDiag.
    if (horizontal && vertical)
        shape = (edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge))
                    ? Qt::SizeFDiagCursor
                    : Qt::SizeBDiagCursor;
    else
        shape = horizontal ? Qt::SizeHorCursor : Qt::SizeVerCursor;
    QGuiApplication::setOverrideCursor(shape);
}

// Walks from the widget's window up through its parent windows until one carries the property, so
// a dialog parented to the main window finds the main window's controller.
WindowController* WindowController::of(const QWidget* widget)
{
    if (!widget)
        return nullptr;
    const QWidget* top = widget->window();
    // Dialogs are their own windows: look through their parents.
    while (top) {
        // qobject_cast yields nullptr if the property holds some other kind of QObject.
        if (auto* obj = top->property(controllerProperty).value<QObject*>())
            return qobject_cast<WindowController*>(obj);
        top = top->parentWidget() ? top->parentWidget()->window() : nullptr;
    }
    return nullptr;
}

bool WindowController::isMaximized() const
{
    return m_window && m_window->isMaximized();
}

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

// Fails when the widget has no native handle yet, or when startSystemMove is refused.
bool WindowController::startDragging()
{
    if (!m_window || !m_window->windowHandle())
        return false;
    return m_window->windowHandle()->startSystemMove();
}

bool WindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && (event->type() == QEvent::Show || event->type() == QEvent::WinIdChange))
        watchNativeWindow();
    if (watched == m_native && m_native) {
        switch (event->type()) {
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // Only hover moves update the cursor; while a button is held, the cursor stays as it
            // was.
            if (mouse->buttons() == Qt::NoButton)
                setEdgeCursor(edgesAt(mouse->position().toPoint()));
            break;
        }
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            const Qt::Edges edges = edgesAt(mouse->position().toPoint());
            // The press is consumed only when the system resize really started; otherwise it
            // reaches the widget under the pointer as usual.
            if (mouse->button() == Qt::LeftButton && edges && m_native->startSystemResize(edges)) {
                // The resize loop has taken the press, so the edge override cursor is popped now.
                setEdgeCursor({});
                return true;
            }
            break;
        }
        // Leaving the window clears any resize cursor, so it never stays over other applications.
        case QEvent::Leave:
            setEdgeCursor({});
            break;
        default:
            break;
        }
    }
    if (watched == m_window && event->type() == QEvent::WindowStateChange) {
        const bool maximized = m_window->isMaximized();
        // Qt can send WindowStateChange without the maximised flag changing, for example on
        // minimise; the comparison filters those out.
        if (maximized != m_lastMaximized) {
            m_lastMaximized = maximized;
            emit maximizedChanged(maximized);
        }
    }
    // Never swallows events other than the resize press above.
    return QObject::eventFilter(watched, event);
}

} // namespace kivra::ui
