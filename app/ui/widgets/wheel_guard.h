#pragma once
// Keeps the mouse wheel from editing values by accident. A closed drop-down, a
// slider or a spin box takes the wheel only while it has the keyboard focus;
// otherwise the wheel goes on to what holds it, so the page scrolls. Such
// controls no longer take the focus from the wheel itself either (a click or
// Tab gives it). Installed once on the application; it covers every window.
#include <QObject>

class QApplication;
class QWidget;

namespace kivra::ui {

class WheelGuard : public QObject {
    Q_OBJECT
  public:
    // Installs the guard on `app` (once; later calls do nothing).
    static void install(QApplication& app);
    // Whether `widget` is a control the guard keeps from taking stray wheel turns.
    static bool guards(const QWidget* widget);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    explicit WheelGuard(QObject* parent) : QObject(parent) {}
};

} // namespace kivra::ui
