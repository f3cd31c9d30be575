#pragma once
// The dialog that picks the panorama a tour map pin leads to.
#include "ui/util/panorama_titles.h"

#include <QWidget>

#include <optional>
#include <string>
#include <vector>

namespace kivra::ui {

// Lists `panoramas` (file names) by their titles in `titles`, with `current`
// marked. Answers the clicked
// name, "" for "Clear destination" (offered only when `current` is set), or
// nothing when the dialog is cancelled or closed.
std::optional<std::string> showDestinationDialog(QWidget* parent, const std::vector<std::string>& panoramas,
                                                 const std::string& current, const PanoramaTitles& titles);

} // namespace kivra::ui
