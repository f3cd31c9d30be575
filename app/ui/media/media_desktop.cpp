/*
 * Builds the open dialog's one type filter from the media service's picker label and allowed
 * extensions for the kind, then hands it to the platform file dialogs.
 */
#include "ui/media/media_desktop.h"

#include "ui/platform/file_dialogs.h"

namespace kivra::ui {

QStringList pickFiles(QWidget* parent, MediaKind kind)
{
    FileDialogs::TypeGroup group;
    const std::string_view label = ProjectMediaService::pickerLabelFor(kind);
    group.label = QString::fromUtf8(label.data(), qsizetype(label.size()));
    for (const std::string& extension : ProjectMediaService::allowedExtensionsFor(kind))
        group.extensions << QString::fromStdString(extension);
    return FileDialogs::instance().pickFiles(parent, group);
}

} // namespace kivra::ui
