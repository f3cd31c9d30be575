#pragma once
// The desktop side of a project's media: choosing files in the native open
// dialog and showing a file in the system file manager.
#include "core/project/project_media_service.h"
#include "ui/platform/platform.h"

#include <QStringList>

class QWidget;

namespace kivra::ui {

// Files chosen in the open dialog, offered under one type group: the kind's
// label ("Images") and its extensions. Empty when the user cancels.
QStringList pickFiles(QWidget* parent, MediaKind kind);

using platform::revealInFileManager;

} // namespace kivra::ui
