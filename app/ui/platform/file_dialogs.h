#pragma once
// Native file and folder pickers behind an interface, so tests can answer them.
#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

namespace kivra::ui {

class FileDialogs {
  public:
    // A group of file types for the picker's filter, e.g. {"Images", {"jpg", "png"}}.
    struct TypeGroup {
        QString label;
        QStringList extensions; // without dots
    };

    virtual ~FileDialogs() = default;
    // One folder, with `confirmText` on the confirm button; nothing when cancelled.
    // May throw kivra::Error when the picker cannot be shown.
    virtual std::optional<QString> pickFolder(QWidget* parent, const QString& confirmText) = 0;
    // A folder to write into: an existing one, or the typed name of one that
    // does not exist yet (not made here: whoever writes into it makes it).
    // Nothing when cancelled. May throw kivra::Error like pickFolder.
    virtual std::optional<QString> pickTargetFolder(QWidget* parent, const QString& confirmText) = 0;
    // Several files of one type group; empty when cancelled.
    virtual QStringList pickFiles(QWidget* parent, const TypeGroup& group) = 0;

    // The pickers every screen uses: the Qt ones unless a test installed its own.
    static FileDialogs& instance();
    // Installs `dialogs` (not owned); nullptr restores the Qt pickers.
    static void setInstance(FileDialogs* dialogs);
};

class QtFileDialogs : public FileDialogs {
  public:
    std::optional<QString> pickFolder(QWidget* parent, const QString& confirmText) override;
    std::optional<QString> pickTargetFolder(QWidget* parent, const QString& confirmText) override;
    QStringList pickFiles(QWidget* parent, const TypeGroup& group) override;
};

} // namespace kivra::ui
