#include "ui/platform/file_dialogs.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

namespace kivra::ui {
namespace {
FileDialogs* g_override = nullptr;

// Whether `path` names a folder that can be made: nothing is there yet and the
// nearest thing above it that exists is a folder.
bool canBeNewFolder(const QString& path)
{
    const QFileInfo info(path);
    if (info.fileName().isEmpty() || info.exists() || info.isSymLink())
        return false;
    QString above = info.absolutePath();
    while (!QFileInfo::exists(above)) {
        const QString up = QFileInfo(above).absolutePath();
        if (up == above)
            return false;
        above = up;
    }
    return QFileInfo(above).isDir();
}

// Qt's own folder picker refuses a typed name of a folder that does not exist
// yet (its button goes grey, Enter says "Directory not found"); where the
// picked folder is only written into, that name is as good as an existing
// folder. (A desktop's native picker has its own way to make a folder.)
class TargetFolderDialog : public QFileDialog {
  public:
    using QFileDialog::QFileDialog;
    const QString& newFolder() const { return m_newFolder; }

    void accept() override
    {
        if (const QString typed = typedNewFolder(); !typed.isEmpty()) {
            m_newFolder = typed;
            QDialog::accept();
            return;
        }
        QFileDialog::accept();
    }

  protected:
    void showEvent(QShowEvent* event) override
    {
        QFileDialog::showEvent(event);
        if (m_accept)
            return;
        auto* buttons = findChild<QDialogButtonBox*>();
        m_accept = buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
        if (!m_accept)
            return;
        // Qt greys the button whenever the name is no existing folder; a new one may go.
        m_accept->installEventFilter(this);
        if (auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            connect(name, &QLineEdit::textChanged, this, &TargetFolderDialog::allowNewFolder);
        allowNewFolder();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_accept && event->type() == QEvent::EnabledChange)
            allowNewFolder();
        return QFileDialog::eventFilter(watched, event);
    }

  private:
    QString typedNewFolder() const
    {
        const QStringList picked = selectedFiles();
        if (picked.size() != 1 || !canBeNewFolder(picked.front()))
            return QString();
        return QDir::cleanPath(QFileInfo(picked.front()).absoluteFilePath());
    }

    void allowNewFolder()
    {
        if (m_accept && !m_accept->isEnabled() && !typedNewFolder().isEmpty())
            m_accept->setEnabled(true);
    }

    QPointer<QPushButton> m_accept;
    QString m_newFolder;
};

void setUpFolderPicker(QFileDialog& dialog, const QString& confirmText)
{
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, confirmText);
    dialog.setWindowTitle(confirmText);
}

} // namespace

FileDialogs& FileDialogs::instance()
{
    static QtFileDialogs qtDialogs;
    return g_override ? *g_override : qtDialogs;
}

void FileDialogs::setInstance(FileDialogs* dialogs)
{
    g_override = dialogs;
}

std::optional<QString> QtFileDialogs::pickFolder(QWidget* parent, const QString& confirmText)
{
    QFileDialog dialog(parent);
    setUpFolderPicker(dialog, confirmText);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().front();
}

std::optional<QString> QtFileDialogs::pickTargetFolder(QWidget* parent, const QString& confirmText)
{
    TargetFolderDialog dialog(parent);
    setUpFolderPicker(dialog, confirmText);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    if (!dialog.newFolder().isEmpty())
        return dialog.newFolder();
    if (dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().front();
}

QStringList QtFileDialogs::pickFiles(QWidget* parent, const TypeGroup& group)
{
    QStringList patterns;
    for (const auto& ext : group.extensions) {
        patterns << QStringLiteral("*.") + ext.toLower();
        if (ext.toLower() != ext.toUpper())
            patterns << QStringLiteral("*.") + ext.toUpper();
    }
    const QString filter = QStringLiteral("%1 (%2)").arg(group.label, patterns.join(QLatin1Char(' ')));
    return QFileDialog::getOpenFileNames(parent, group.label, QString(), filter);
}

} // namespace kivra::ui
