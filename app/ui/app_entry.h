#pragma once

// The application library's entry point, called by the host executable.
extern "C" __attribute__((visibility("default"))) int kivra_app_main(int argc, char** argv);

// Where the screens are put together: the shell, the welcome page and the tour
// editor know nothing of each other; the pieces below join them.
namespace kivra::ui {

class AppShell;
class WelcomePage;

// The welcome page as the application shows it: a project it opens (created,
// picked or recent) opens in the tour editor, pushed on the page stack.
WelcomePage* createWelcomePage();
// The main window as the application starts: the shell on the welcome page.
AppShell* createMainWindow();

} // namespace kivra::ui
