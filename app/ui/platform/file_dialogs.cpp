#include "ui/platform/file_dialogs.h"

#include <QFileDialog>

namespace kivra::ui {
namespace {
FileDialogs* g_override = nullptr;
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
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, confirmText);
    dialog.setWindowTitle(confirmText);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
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
