#pragma once
// A modal dialog that lists the media files of one kind the project already
// holds and lets the user pick one. It never adds files. The tour template's
// hotspot icons are the tour's, not the user's pictures: they are offered only
// where asked for (a tour map pin), under a heading of their own.
#include "core/project/project_media_service.h"

#include <QDialog>
#include <QString>

#include <filesystem>
#include <optional>
#include <vector>

class QLabel;
class QStackedWidget;

namespace kivra::ui {

class ThumbnailCache;
class TileGrid;

// Which files of the kind are offered.
enum class AssetOffer {
    userFiles,               // the user's own files only
    userFilesAndHotspotIcons // and, after them, the template's hotspot icons
};

// The chosen file (absolute path inside the kind's folder), or nothing when the
// dialog was closed (close button, Escape, a click outside it).
std::optional<std::filesystem::path> showAssetChooserDialog(QWidget* context, MediaKind kind,
                                                            const std::filesystem::path& projectFolder,
                                                            const QString& title,
                                                            AssetOffer offer = AssetOffer::userFiles);

class AssetChooserDialog : public QDialog {
    Q_OBJECT
  public:
    AssetChooserDialog(QWidget* context, MediaKind kind, std::filesystem::path projectFolder,
                       const QString& title, AssetOffer offer = AssetOffer::userFiles);

    const std::optional<std::filesystem::path>& chosen() const { return m_chosen; }
    bool isLoading() const { return m_loading; }
    // The user's files, and the hotspot icons when they are offered.
    const std::vector<std::filesystem::path>& files() const { return m_files; }
    const std::vector<std::filesystem::path>& hotspotIcons() const { return m_icons; }
    // Chooses `file` and closes, as a click on its tile does.
    void choose(const std::filesystem::path& file);

  signals:
    void loaded();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    struct Listing {
        std::vector<std::filesystem::path> files;
        std::vector<std::filesystem::path> icons;
        std::optional<QString> error;
    };
    void loadFiles();
    void applyListing(const Listing& listing);
    void refreshBody();
    void placeOverContext();

    QWidget* m_context;
    MediaKind m_kind;
    std::filesystem::path m_projectFolder;
    AssetOffer m_offer;
    std::vector<std::filesystem::path> m_files;
    std::vector<std::filesystem::path> m_icons;
    bool m_loading = true;
    std::optional<QString> m_error;
    std::optional<std::filesystem::path> m_chosen;

    QStackedWidget* m_body = nullptr;
    QLabel* m_errorLabel = nullptr;
    TileGrid* m_grid = nullptr;
    QLabel* m_iconsHeading = nullptr;
    TileGrid* m_iconGrid = nullptr;
    ThumbnailCache* m_thumbnails = nullptr;
};

} // namespace kivra::ui
