#pragma once
// While a modal dialog is open, the window behind it is dimmed, so the eye goes
// to the dialog. One shade per window however many dialogs are stacked on it.
// Once it closes, that window has the keyboard again.
class QApplication;
class QWidget;

namespace kivra::ui {

// Watches every dialog of the application from now on.
void installModalDimmer(QApplication& app);

// The shade over `window` while a modal dialog is open on it, else nullptr.
QWidget* modalShadeOf(const QWidget* window);

} // namespace kivra::ui
