#pragma once
// The application object of the window: every event and queued call is
// delivered inside a guard, so an exception that escapes a screen becomes a
// notice instead of ending the process.
#include <QApplication>

namespace kivra::ui {

class GuardedApplication : public QApplication {
    Q_OBJECT
  public:
    GuardedApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

// What the user is told about an exception that escaped: shown as an error
// notice in the window nearest to `receiver` (or the active one) and logged.
void reportEscapedError(QObject* receiver, const QString& what);

} // namespace kivra::ui
