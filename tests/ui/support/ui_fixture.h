#pragma once
// Shared pieces of the UI tests: answered folder pickers, in-memory preferences,
// a shell with the welcome page, and helpers to read notices and answer dialogs.
#include "core/project/preferences.h"
#include "core/temp_dir.h"
#include "core/util/error.h"
#include "ui/platform/file_dialogs.h"

#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

class QAbstractButton;
class QWidget;

namespace kivra::ui {
class AppShell;
class Navigator;
class WelcomePage;
} // namespace kivra::ui

namespace kivra::test {

// Folder and file pickers that give queued answers and remember what was asked.
class FakeFileDialogs : public ui::FileDialogs {
  public:
    // Next pickFolder or pickTargetFolder answer: a path, nothing (cancelled) or an error to throw.
    using FolderAnswer = std::variant<std::optional<QString>, kivra::Error>;
    std::deque<FolderAnswer> folderAnswers;
    std::deque<QStringList> fileAnswers;
    QStringList folderConfirmTexts;
    QStringList targetFolderConfirmTexts; // the pickers that also take a folder yet to be made
    QList<TypeGroup> fileGroups;

    void answerFolder(const std::filesystem::path& folder)
    {
        folderAnswers.emplace_back(std::optional<QString>(QString::fromStdString(folder.string())));
    }
    void answerCancel() { folderAnswers.emplace_back(std::optional<QString>()); }
    void answerError(const std::string& message) { folderAnswers.emplace_back(kivra::Error(message)); }

    std::optional<QString> pickFolder(QWidget* parent, const QString& confirmText) override;
    std::optional<QString> pickTargetFolder(QWidget* parent, const QString& confirmText) override;
    QStringList pickFiles(QWidget* parent, const TypeGroup& group) override;

  private:
    std::optional<QString> nextFolderAnswer();
};

// Installs fakes for the pickers, the preferences and the desktop opener for
// the lifetime of the object; restores the real ones afterwards.
class UiFixture {
  public:
    UiFixture();
    ~UiFixture();
    UiFixture(const UiFixture&) = delete;
    UiFixture& operator=(const UiFixture&) = delete;

    MemoryPreferences prefs;
    FakeFileDialogs dialogs;
    QList<QUrl> openedUrls; // what would have opened in a browser or file manager
    bool openSucceeds = true;
};

// A shown shell (1280 × 800) whose first page is a fresh welcome page, wired
// as the application wires it (a project it opens opens in the tour editor).
ui::AppShell* makeShell();
ui::WelcomePage* welcomeOf(ui::AppShell* shell);

// The notice shown now in the shell that holds `widget` ("" when none).
QString currentNotice(const QWidget* widget);
// Its colour kind as text: "success", "info", "warning", "error", or "".
QString currentNoticeKind(const QWidget* widget);

// When the next modal dialog opens, records its title and message and clicks
// its button labelled `buttonText` (or closes it with Escape when empty).
struct DialogAnswer {
    QString title;
    QString message;
    bool seen = false;
};
std::shared_ptr<DialogAnswer> answerNextDialog(const QString& buttonText);

// The text a tooltip shows for `widget`: read as rich text when Qt would take
// it for markup, as the tooltip window does.
QString shownToolTip(const QWidget* widget);

// The button child of `root` whose text is `text`, or nullptr.
QAbstractButton* findButton(const QWidget* root, const QString& text);
// Simulates the pointer entering or leaving `widget`.
void hover(QWidget* widget, bool inside = true);
// Left click in the middle of `widget` (or at `pos`).
void click(QWidget* widget);
// Turns the mouse wheel over the middle of `widget` as the window system would
// (negative: towards the user, scrolling down).
void wheel(QWidget* widget, int notches = -1);
// Writes a small picture (40×30, one colour) to `file`, making its folder.
void writePicture(const std::filesystem::path& file);

} // namespace kivra::test
