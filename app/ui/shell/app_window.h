#pragma once
// Start-up of the window: theme, the shell around the first page, and the
// window's first appearance.
class QApplication;
class QWidget;

namespace kivra::ui {

class AppShell;

// Theme, fonts and style sheet for the whole application.
void prepareApplication(QApplication& app);
// The frameless main window: the shell around the page stack, with `home` as
// its first page. 1280 × 800, at least 900 × 600, titled "Kivra".
AppShell* createShellWindow(QWidget* home);
// Centres the window on the screen under the pointer, shows and focuses it,
// and maximises it one second later.
void showMainWindow(AppShell* window);

} // namespace kivra::ui
