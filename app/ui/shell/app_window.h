#pragma once
// Start-up of the window: theme, the shell with the welcome page, and the
// window's first appearance.
class QApplication;

namespace kivra::ui {

class AppShell;

// Theme, fonts and style sheet for the whole application.
void prepareApplication(QApplication& app);
// The frameless main window: the shell around the page stack, with the welcome
// page as its first page. 1280 × 800, at least 900 × 600, titled "Kivra".
AppShell* createMainWindow();
// Centres the window on the screen under the pointer, shows and focuses it,
// and maximises it one second later.
void showMainWindow(AppShell* window);

} // namespace kivra::ui
