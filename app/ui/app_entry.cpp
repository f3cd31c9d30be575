#include "ui/app_entry.h"

#include "core/cli/cli.h"
#include "core/util/debug_log.h"
#include "ui/editor/tour_editor_page.h"
#include "ui/platform/web_engine.h"
#include "ui/shell/app_shell.h"
#include "ui/shell/app_window.h"
#include "ui/shell/guarded_application.h"
#include "ui/welcome/welcome_page.h"

#include <QApplication>
#include <QDebug>

#include <cstdio>
#include <exception>

namespace kivra::ui {

WelcomePage* createWelcomePage()
{
    return new WelcomePage([](const QString& name, const std::filesystem::path& folder) -> QWidget* {
        return new TourEditorPage(name, folder);
    });
}

AppShell* createMainWindow()
{
    return createShellWindow(createWelcomePage());
}

} // namespace kivra::ui

int kivra_app_main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    const kivra::cli::Launch launch = kivra::cli::launch(args);
    if (launch.exitCode)
        return *launch.exitCode;

    try {
        // Before Qt starts: the web views read their sandbox setting once.
        kivra::ui::platform::prepareWebEngine();
        // Every event is delivered inside a guard: an exception that escapes a
        // screen becomes an error notice, never an abort.
        kivra::ui::GuardedApplication app(argc, argv);
        QApplication::setApplicationName("Kivra");
        QApplication::setOrganizationName("Kivra");
        QApplication::setApplicationVersion(KIVRA_VERSION);
        kivra::setDebugLogSink([](std::string_view line) {
            qDebug().noquote() << QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
        });

        kivra::ui::prepareApplication(app);
        auto* welcome = kivra::ui::createWelcomePage();
        auto* shell = kivra::ui::createShellWindow(welcome);
        // `kivra <project-folder>`: the window opens on that project, as Open on the welcome page does.
        if (launch.project)
            welcome->openProjectFolder(*launch.project);
        kivra::ui::showMainWindow(shell);
        const int code = app.exec();
        delete shell;
        return code;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kivra: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "kivra: an unexpected error stopped the application\n");
    }
    return 1;
}
