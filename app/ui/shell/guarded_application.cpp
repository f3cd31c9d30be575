/*
 * Wraps every event delivery so that an exception thrown by any handler is caught, logged and
 * shown as an error notice in the nearest visible window, instead of leaving the event loop.
 */
#include "ui/shell/guarded_application.h"

#include "core/util/debug_log.h"
#include "ui/widgets/notice_bar.h"

#include <QWidget>
#include <exception>
#include <new>

namespace kivra::ui {

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool GuardedApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::bad_alloc&) {
        reportEscapedError(receiver, QStringLiteral("not enough memory"));
    } catch (const std::exception& e) {
        reportEscapedError(receiver, QString::fromUtf8(e.what()));
    } catch (...) {
        reportEscapedError(receiver, QStringLiteral("an unknown error"));
    }
    // An event whose handler threw is reported as not handled.
    return false;
}

void reportEscapedError(QObject* receiver, const QString& what)
{
    kivra::debugLog("[App] unexpected error: " + what.toStdString());
    const QWidget* from = qobject_cast<QWidget*>(receiver);
    // The receiver's own window is used only while it is visible. Otherwise the active window is
    // used, then the first visible top-level window; with none of these, showNotice only writes
    // the debug log.
    if (!from || !from->window() || !from->window()->isVisible())
        from = QApplication::activeWindow();
    if (!from) {
        const auto windows = QApplication::topLevelWidgets();
        for (const QWidget* window : windows)
            if (window->isVisible()) {
                from = window;
                break;
            }
    }
    showNotice(from, QStringLiteral("Something went wrong: ") + what,
               NoticeKind::error, 8);
}

} // namespace kivra::ui
