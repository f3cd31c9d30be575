#pragma once
// Starting the embedded web views (the preview and the 3D scene editor).
#include <QString>
#include <QWebEnginePage>

namespace kivra::ui::platform {

// Chromium's sandbox refuses to start in a process that runs as root, and
// takes the whole application down with it. When this process runs as root,
// the web views run without the sandbox (one line on standard error says
// why); for every other user the sandbox stays on. Call before the first web
// view; later calls do nothing.
void prepareWebEngine();

// What the user reads when a web page's process ended or never started.
QString webPageEndedText(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode);

} // namespace kivra::ui::platform
