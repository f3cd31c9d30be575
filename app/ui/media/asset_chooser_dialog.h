#pragma once
// A modal dialog that lists the media files of one kind the project already
// holds and lets the user pick one. It never adds files.
#include "core/services/project_media_service.h"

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

// The chosen file (absolute path inside the kind's folder), or nothing when the
// dialog was closed (close button, Escape, a click outside it).
std::optional<std::filesystem::path> showAssetChooserDialog(QWidget* context, MediaKind kind,
                                                            const std::filesystem::path& projectFolder,
                                                            const QString& title);

class AssetChooserDialog : public QDialog {
    Q_OBJECT
  public:
    AssetChooserDialog(QWidget* context, MediaKind kind, std::filesystem::path projectFolder,
                       const QString& title);

    const std::optional<std::filesystem::path>& chosen() const { return m_chosen; }
    bool isLoading() const { return m_loading; }
    const std::vector<std::filesystem::path>& files() const { return m_files; }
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
        std::optional<QString> error;
    };
    void loadFiles();
    void applyListing(const Listing& listing);
    void refreshBody();
    void placeOverContext();

    QWidget* m_context;
    MediaKind m_kind;
    std::filesystem::path m_projectFolder;
    std::vector<std::filesystem::path> m_files;
    bool m_loading = true;
    std::optional<QString> m_error;
    std::optional<std::filesystem::path> m_chosen;

    QStackedWidget* m_body = nullptr;
    QLabel* m_errorLabel = nullptr;
    TileGrid* m_grid = nullptr;
    ThumbnailCache* m_thumbnails = nullptr;
};

} // namespace kivra::ui
