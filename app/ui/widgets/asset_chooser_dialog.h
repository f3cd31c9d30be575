#pragma once
// The asset chooser: a modal dialog that lists the files of one media folder
// of the project (asset_picker.h) and lets the user choose one, or several. It
// never adds files. It closes on Escape, its close button and a click outside
// it, without a choice.
//
//   // One picture of images/, the user's own:
//   auto file = showAssetChooserDialog(this, MediaKind::image, folder, "Choose an image as your map");
//
//   // Configured: several PDFs, say.
//   AssetChooserOptions options;
//   options.title = "Choose documents";
//   options.picker.kind = MediaKind::pdf;
//   options.picker.multiple = true;
//   std::vector<std::filesystem::path> files = chooseAssets(this, folder, options);
#include "ui/widgets/asset_picker.h"
#include "ui/widgets/popup_dialog.h"

#include <QString>

#include <filesystem>
#include <optional>
#include <vector>

class QPushButton;

namespace kivra::ui {

struct AssetChooserOptions {
    QString title;
    // A line under the title ("Images from the project's images/ folder."), or none.
    QString note;
    AssetPickerOptions picker;
    QString dialogName = QStringLiteral("assetChooserDialog");
    // The card's width range and height limit; it stays inside its window.
    int minWidth = 320;
    int maxWidth = 640;
    int maxHeight = 580;
};

// The chosen file (absolute path inside the kind's folder), or nothing when the
// dialog was closed without a choice.
std::optional<std::filesystem::path> showAssetChooserDialog(QWidget* context, MediaKind kind,
                                                            const std::filesystem::path& projectFolder,
                                                            const QString& title,
                                                            AssetOffer offer = AssetOffer::userFiles);

// The chosen files (one unless several may be picked), in listing order; none
// when the dialog was closed without a choice.
std::vector<std::filesystem::path> chooseAssets(QWidget* context, const std::filesystem::path& projectFolder,
                                                const AssetChooserOptions& options);

class AssetChooserDialog : public PopupDialog {
    Q_OBJECT
  public:
    AssetChooserDialog(QWidget* context, std::filesystem::path projectFolder, AssetChooserOptions options);
    AssetChooserDialog(QWidget* context, MediaKind kind, std::filesystem::path projectFolder,
                       const QString& title, AssetOffer offer = AssetOffer::userFiles);

    AssetPicker* picker() const { return m_picker; }
    bool isLoading() const { return m_picker->isLoading(); }
    const std::optional<QString>& error() const { return m_picker->error(); }
    // The files offered, and the hotspot icons when they are offered apart.
    const std::vector<std::filesystem::path>& files() const { return m_picker->files(); }
    const std::vector<std::filesystem::path>& hotspotIcons() const { return m_picker->hotspotIcons(); }
    // What the dialog closed with (nothing yet, or when closed without a choice).
    const std::vector<std::filesystem::path>& chosenFiles() const { return m_chosen; }

    // As a click on the file's tile: closes with it, or (several) adds it to
    // the picked files or takes it out.
    void choose(const std::filesystem::path& file);
    // Closes with the picked files (the Choose button when several are picked).
    void chooseSelection();

  signals:
    void loaded();

  private:
    void finish(std::vector<std::filesystem::path> files);

    AssetPicker* m_picker = nullptr;
    QPushButton* m_chooseButton = nullptr;
    std::vector<std::filesystem::path> m_chosen;
};

} // namespace kivra::ui
