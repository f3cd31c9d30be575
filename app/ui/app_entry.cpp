#include "ui/app_entry.h"

#include "core/cli/cli.h"
#include "core/util/debug_log.h"
#include "ui/shell/app_window.h"
#include "ui/shell/app_shell.h"

#include <QApplication>
#include <QDebug>

int kivra_app_main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (auto code = kivra::cli::run(args))
        return *code;

    QApplication app(argc, argv);
    QApplication::setApplicationName("Kivra");
    QApplication::setOrganizationName("Kivra");
    QApplication::setApplicationVersion(KIVRA_VERSION);
    kivra::setDebugLogSink([](std::string_view line) {
        qDebug().noquote() << QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
    });

    kivra::ui::prepareApplication(app);
    auto* shell = kivra::ui::createMainWindow();
    kivra::ui::showMainWindow(shell);
    const int code = app.exec();
    delete shell;
    return code;
}
