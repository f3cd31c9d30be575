#pragma once
// The small dialogs the scene inspector uses to add a click action to an object:
// the action type, a URL, a script and another 3D scene of the project.
#include "core/models/hotspot_action.h"

#include <QString>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace kivra::ui {

// Material Icons glyph of an action type; a question mark for codes no type has.
char16_t actionTypeGlyph(std::optional<HotspotActionType> type);

// A scene as the scene chooser lists it.
struct SceneRef {
    std::string id;
    std::string name;
};

// The project's scenes as stored in its file (not unsaved edits). The file is
// read leniently: a missing, blank, unreadable or broken file, or one without
// scenes, gives an empty list; a scene that cannot be read and one stored
// without an id (or with an empty one) are left out.
std::vector<SceneRef> loadSceneRefs(const std::filesystem::path& projectFolder);

// "Choose action type": one row per action type; nothing when cancelled.
std::optional<HotspotActionType> showActionTypeDialog(QWidget* parent);
// "Open URL": the typed text ("Save" or Enter); nothing when cancelled.
std::optional<QString> showUrlDialog(QWidget* parent);
// "Execute JavaScript": the typed script ("Save"); nothing when cancelled.
std::optional<QString> showJsDialog(QWidget* parent);
// "Choose 3D Scene": the id of the tapped scene; nothing when cancelled.
std::optional<std::string> showSceneChooserDialog(QWidget* parent, const std::vector<SceneRef>& scenes);

} // namespace kivra::ui
