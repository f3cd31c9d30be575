#include "ui/widgets/wheel_guard.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QScrollBar>
#include <QWheelEvent>

namespace kivra::ui {

void WheelGuard::install(QApplication& app)
{
    if (app.findChild<WheelGuard*>(QString(), Qt::FindDirectChildrenOnly))
        return;
    app.installEventFilter(new WheelGuard(&app));
}

bool WheelGuard::guards(const QWidget* widget)
{
    if (!widget)
        return false;
    // Scroll bars are there to take the wheel.
    if (qobject_cast<const QScrollBar*>(widget))
        return false;
    return qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSlider*>(widget) ||
           qobject_cast<const QAbstractSpinBox*>(widget);
}

bool WheelGuard::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::Wheel && type != QEvent::Polish)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!guards(widget))
        return false;
    if (type == QEvent::Polish) {
        // Qt gives drop-downs and spin boxes the focus on a wheel turn before
        // they see it; without that they keep Tab and click focus.
        if ((widget->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus)
            widget->setFocusPolicy(Qt::StrongFocus);
        return false;
    }
    if (widget->hasFocus())
        return false;
    // Handed up the parents, as if the control were not there, until one takes
    // it (the scroll area around the control).
    auto* wheel = static_cast<QWheelEvent*>(event);
    QPointF position = wheel->position();
    for (QWidget* w = widget; !w->isWindow() && w->parentWidget();) {
        position += w->pos();
        w = w->parentWidget();
        QWheelEvent copy(position, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(),
                         wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted(),
                         wheel->source(), wheel->pointingDevice());
        copy.setTimestamp(wheel->timestamp());
        copy.ignore();
        QCoreApplication::sendEvent(w, &copy);
        if (copy.isAccepted())
            break;
    }
    event->accept();
    return true;
}

} // namespace kivra::ui
