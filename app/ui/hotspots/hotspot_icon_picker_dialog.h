#pragma once
// Picks a hotspot's icon among the pictures of the project's images folder:
// the asset chooser, with the current icon marked.
#include "ui/widgets/asset_chooser_dialog.h"

#include <QString>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kivra::ui {

// The base name of the clicked picture (also when it is the current icon), or
// nothing when the dialog was closed without a choice.
std::optional<std::string> showHotspotIconPickerDialog(QWidget* context, const std::string& currentIcon,
                                                       const std::filesystem::path& projectFolder);

class HotspotIconPickerDialog : public AssetChooserDialog {
    Q_OBJECT
  public:
    HotspotIconPickerDialog(QWidget* context, std::filesystem::path projectFolder, std::string currentIcon);

    const std::vector<std::filesystem::path>& images() const { return files(); }
    std::optional<std::string> chosen() const;
    // Closes with `baseName`, as a click on its tile does.
    void choose(const std::string& baseName);

  private:
    std::filesystem::path m_imagesFolder;
};

} // namespace kivra::ui
