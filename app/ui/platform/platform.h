#pragma once
// Opening things outside the application: the default browser, the file manager.
#include <QString>
#include <QUrl>

#include <filesystem>
#include <functional>

class QObject;

namespace kivra::ui::platform {

// Each returns false when the desktop refused; nothing is shown to the user here.
bool openUrl(const QUrl& url);
bool openFolder(const std::filesystem::path& folder);
// Shows the file selected in the file manager (FileManager1 over D-Bus, `open -R`
// on macOS); falls back to opening its folder.
bool revealFile(const std::filesystem::path& file);

// Shows the file selected in the file manager without waiting for the desktop:
// FileManager1 "ShowItems" over D-Bus (`open -R` on macOS), else its folder
// opened. `done` receives "" once the desktop took the request, otherwise a
// readable reason; it is not called once `context` is gone.
void revealInFileManager(const std::filesystem::path& file, QObject* context,
                         std::function<void(const QString& error)> done);

// What the desktop calls showing a file in its file manager: "Reveal in Finder"
// on macOS, "Show in Explorer" on Windows, "Show in Files" elsewhere.
QString revealInFileManagerLabel();

// Tests replace what would launch a browser or file manager; the hook receives the
// URL (file:// for folders) and answers whether it "opened". Empty restores.
void setOpenHook(std::function<bool(const QUrl&)> hook);

} // namespace kivra::ui::platform
