#pragma once
// Answers a modal window that a click is about to open (the click blocks in its
// own event loop until the window closes).
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace kivra::test {

// Once a visible top-level window of type T satisfies `ready`, runs `act` on it
// (once). Polls the event loop every 10 ms.
template <typename T>
void whenShown(
    std::function<void(T*)> act, std::function<bool(T*)> ready = [](T*) { return true; })
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act, ready] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* window = qobject_cast<T*>(w);
            if (window && window->isVisible() && ready(window)) {
                timer->stop();
                timer->deleteLater();
                act(window);
                return;
            }
        }
    });
    timer->start();
}

} // namespace kivra::test
