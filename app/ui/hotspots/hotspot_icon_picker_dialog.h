#pragma once
// Picks a hotspot's icon among the pictures of the project's images folder.
#include "ui/widgets/popup_dialog.h"

#include <QString>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QStackedWidget;

namespace kivra::ui {

class ThumbnailCache;
class TileGrid;

// The base name of the clicked picture (also when it is the current icon), or
// nothing when the dialog was closed without a choice.
std::optional<std::string> showHotspotIconPickerDialog(QWidget* context, const std::string& currentIcon,
                                                       const std::filesystem::path& projectFolder);

class HotspotIconPickerDialog : public PopupDialog {
    Q_OBJECT
  public:
    HotspotIconPickerDialog(QWidget* context, std::filesystem::path projectFolder, std::string currentIcon);

    bool isLoading() const { return m_loading; }
    const std::vector<std::filesystem::path>& images() const { return m_images; }
    const std::optional<QString>& error() const { return m_error; }
    const std::optional<std::string>& chosen() const { return m_chosen; }
    // Closes with `baseName`, as a click on its tile does.
    void choose(const std::string& baseName);

  signals:
    void loaded();

  private:
    struct Listing {
        std::vector<std::filesystem::path> images;
        std::optional<QString> error;
    };
    void loadImages();
    void applyListing(const Listing& listing);
    void refreshBody();

    std::filesystem::path m_projectFolder;
    std::string m_currentIcon;
    std::vector<std::filesystem::path> m_images;
    bool m_loading = true;
    std::optional<QString> m_error;
    std::optional<std::string> m_chosen;

    QStackedWidget* m_body = nullptr;
    QLabel* m_errorLabel = nullptr;
    TileGrid* m_grid = nullptr;
    ThumbnailCache* m_thumbnails = nullptr;
};

} // namespace kivra::ui
