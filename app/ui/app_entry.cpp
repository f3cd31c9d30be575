#include "ui/app_entry.h"

#include "core/cli/cli.h"
#include "core/util/debug_log.h"

#include <QApplication>
#include <QDebug>
#include <QWidget>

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

    QWidget window;
    window.setWindowTitle("Kivra");
    window.resize(1280, 800);
    window.show();
    return app.exec();
}
