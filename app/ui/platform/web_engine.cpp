/*
 * Sets up the process before Qt WebEngine starts, and turns the ways a page's render process can
 * end into sentences for the user.
 */
#include "ui/platform/web_engine.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace kivra::ui::platform {

void prepareWebEngine()
{
    // The static flag makes every call after the first return at once, even when the first call
    // changed nothing.
    static bool prepared = false;
    if (prepared)
        return;
    prepared = true;
    // Only a root effective user who has not already set the variable gets the change; any value
    // the user set, whatever it is, is left alone.
    if (::geteuid() != 0 || std::getenv("QTWEBENGINE_DISABLE_SANDBOX"))
        return;
    ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    std::fputs("kivra: running as root, so the preview and the 3D editor run without Chromium's sandbox "
               "(it does not start as root)\n",
               stderr);
}

QString webPageEndedText(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode)
{
    switch (status) {
    case QWebEnginePage::NormalTerminationStatus:
        return QStringLiteral("The page's web process ended (exit code %1).").arg(exitCode);
    case QWebEnginePage::AbnormalTerminationStatus:
        return QStringLiteral("The page's web process could not start or stopped with an error (exit code %1).")
            .arg(exitCode);
    case QWebEnginePage::CrashedTerminationStatus:
        return QStringLiteral("The page's web process crashed.");
    case QWebEnginePage::KilledTerminationStatus:
        return QStringLiteral("The page's web process was stopped by the system (perhaps short of memory).");
    }
    // Reached only for a status value outside the four cases above.
    return QStringLiteral("The page's web process ended.");
}

} // namespace kivra::ui::platform
