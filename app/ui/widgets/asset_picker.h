#pragma once
// The project-file picker: lists the files of one media folder of a project
// (images/, videos/, …) on a worker thread and lets the user pick one, or
// several, as a grid of tiles or a list of rows. It never adds files. While it
// lists, fails or finds nothing it shows the page states (page_state.h).
//
// The asset chooser (asset_chooser_dialog.h) shows one in a dialog; a dialog
// that picks inside its own page embeds one:
//
//   AssetPickerOptions options;
//   options.kind = MediaKind::video;
//   options.layout = AssetLayout::list;
//   auto* picker = new AssetPicker(projectFolder, options, parent);
//   connect(picker, &AssetPicker::picked, this, [this](const std::filesystem::path& file) { … });
#include "core/project/project_media_service.h"
#include "ui/util/panorama_titles.h"
#include "ui/widgets/page_state.h"

#include <QString>
#include <QWidget>

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QScrollArea;
class QVBoxLayout;

namespace kivra::ui {

class ThumbnailCache;
class TileGrid;

// Which files of the folder are offered. The tour template's hotspot icons are
// the tour's, not the user's pictures.
enum class AssetOffer {
    userFiles,                // the user's own files only
    userFilesAndHotspotIcons, // and, after them, the template's hotspot icons under a heading
    allFiles                  // every file of the folder, the icons among the user's
};

enum class AssetLayout {
    grid, // tiles with the picture above the name, filling the width
    list  // rows with a small picture before the name, at most 320 pixels high, then scrolling
};

struct AssetPickerOptions {
    MediaKind kind = MediaKind::image; // the folder and the file types offered
    AssetOffer offer = AssetOffer::userFiles;
    AssetLayout layout = AssetLayout::grid;
    // Picture files show their picture; off, every file shows a document glyph.
    bool previews = true;
    // A picture that cannot be decoded shows as broken ("broken"); otherwise
    // as a plain file ("icon"), like files that are no pictures.
    bool markBroken = false;
    // Each click adds or removes a file from the picked ones (taken together
    // afterwards); otherwise a click picks its file at once.
    bool multiple = false;
    // The base name of the file to mark as the current choice ("" for none).
    std::string current;
    // The grid's tiles are at most this wide (0.85 as wide as tall).
    int tileWidth = 120;
    // Object names: "<names>Tile", "<names>Grid", "<names>Scroll".
    QString names = QStringLiteral("asset");
    // What shows with nothing to pick; nothing: "No files in "<folder>/" yet",
    // "Add files from the <folder> tab first."
    std::optional<PageState::Empty> empty;
    // Put before the reason when the folder cannot be listed.
    QString errorPrefix = QStringLiteral("Failed to load files:\n");
    // A line above the list ("Choose a file:"), or none.
    QString intro;
};

class AssetPicker : public QWidget {
    Q_OBJECT
  public:
    AssetPicker(std::filesystem::path projectFolder, AssetPickerOptions options, QWidget* parent = nullptr);

    const AssetPickerOptions& options() const { return m_options; }
    bool isLoading() const { return m_loading; }
    const std::optional<QString>& error() const { return m_error; }
    // The files offered (absolute paths, in listing order); the hotspot icons
    // apart when they are offered under their heading.
    const std::vector<std::filesystem::path>& files() const { return m_files; }
    const std::vector<std::filesystem::path>& hotspotIcons() const { return m_icons; }
    // The files picked so far when several are picked, in listing order.
    std::vector<std::filesystem::path> selection() const;
    PageState* body() const { return m_body; }

    // Lists the folder again.
    void reload();
    // As a click on the file's tile does.
    void pick(const std::filesystem::path& file);

  signals:
    // After each listing was shown (or failed).
    void loaded();
    // One file was picked (single choice).
    void picked(const std::filesystem::path& file);
    // The picked files changed (several).
    void selectionChanged();

  private:
    struct Listing {
        std::vector<std::filesystem::path> files;
        std::vector<std::filesystem::path> icons;
        PanoramaTitles titles;
    };
    // How the file shows: its title and, where needed, its file name (the
    // panoramas by the titles the project gives them; other files by name).
    PanoramaLabel labelOf(const std::filesystem::path& file) const;
    void buildGrid();
    void buildList();
    void applyListing(const Listing& listing);
    QWidget* makeTile(const std::filesystem::path& file);
    QWidget* makeRow(const std::filesystem::path& file);
    void showPreview(const QString& file, const QImage& image);
    void refreshMarks();

    std::filesystem::path m_projectFolder;
    AssetPickerOptions m_options;
    std::vector<std::filesystem::path> m_files;
    std::vector<std::filesystem::path> m_icons;
    std::vector<std::filesystem::path> m_selection;
    std::unordered_map<std::string, PanoramaLabel> m_labels;
    bool m_loading = true;
    std::optional<QString> m_error;
    int m_generation = 0;

    PageState* m_body = nullptr;
    TileGrid* m_grid = nullptr;
    QWidget* m_iconsHeading = nullptr;
    TileGrid* m_iconGrid = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QScrollArea* m_list = nullptr;
    QList<QWidget*> m_tiles;
    ThumbnailCache* m_thumbnails = nullptr;
};

} // namespace kivra::ui
