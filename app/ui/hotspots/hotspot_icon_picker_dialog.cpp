/*
 * Sets up the shared asset chooser for hotspot icons and turns its path-based choice into the base
 * name a hotspot stores. The options give the dialog its title, name and size bounds, and list the
 * project's images with the current icon marked. choose() goes the other way, joining a base name
 * onto the images folder before handing it to the chooser. The free function runs the dialog
 * modally and returns a name only when it was accepted.
 */
#include "ui/hotspots/hotspot_icon_picker_dialog.h"

#include "core/project/project_media_service.h"
#include "ui/theme/icons.h"

namespace kivra::ui {
namespace {

AssetChooserOptions iconPickerOptions(std::string currentIcon)
{
    AssetChooserOptions options;
    options.title = QStringLiteral("Choose hotspot icon");
    options.note = QStringLiteral("Images from the project's images/ folder.");
    options.dialogName = QStringLiteral("hotspotIconPickerDialog");
    options.minWidth = 360;
    options.maxWidth = 620;
    options.maxHeight = 560;
    AssetPickerOptions& picker = options.picker;
    picker.kind = MediaKind::image;
    // The template's icons are what hotspots wear first: offered with the user's pictures.
    picker.offer = AssetOffer::allFiles;
    picker.markBroken = true;
    picker.current = std::move(currentIcon);
    picker.tileWidth = 110;
    picker.names = QStringLiteral("icon");
    picker.empty = PageState::Empty{.glyph = icons::image,
                                    .title = QStringLiteral("No images in this project"),
                                    .hint = QStringLiteral("Add images from the Image Assets tab first.")};
    picker.errorPrefix = QStringLiteral("Failed to load images:\n");
    return options;
}

} // namespace

// m_imagesFolder comes from the same project folder the chooser lists, so choose() builds paths in
// the folder whose tiles are shown.
HotspotIconPickerDialog::HotspotIconPickerDialog(QWidget* context, std::filesystem::path projectFolder,
                                                 std::string currentIcon)
    : AssetChooserDialog(context, projectFolder, iconPickerOptions(std::move(currentIcon))),
      m_imagesFolder(ProjectMediaService::folderFor(MediaKind::image, projectFolder))
{
}

// Only the first chosen file counts, and only its file name, which choose() can join back onto
// m_imagesFolder.
std::optional<std::string> HotspotIconPickerDialog::chosen() const
{
    if (chosenFiles().empty())
        return std::nullopt;
    return chosenFiles().front().filename().string();
}

void HotspotIconPickerDialog::choose(const std::string& baseName)
{
    AssetChooserDialog::choose(m_imagesFolder / baseName);
}

std::optional<std::string> showHotspotIconPickerDialog(QWidget* context, const std::string& currentIcon,
                                                       const std::filesystem::path& projectFolder)
{
    HotspotIconPickerDialog dialog(context, projectFolder, currentIcon);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.chosen();
}

} // namespace kivra::ui
