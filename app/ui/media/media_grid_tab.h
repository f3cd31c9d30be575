#pragma once
// The editor section that shows the media files of one kind as a grid of tiles:
// add (picked or dropped files), remove, show in the file manager and, for
// panoramas, choose the main panorama and set the title visitors see. Image
// Assets shows the tour template's hotspot icons apart, under a heading of
// their own, after the user's pictures.
#include "core/project/project_media_service.h"
#include "ui/media/media_add_job.h"

#include <QFutureWatcher>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <filesystem>
#include <optional>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace kivra::ui {

class PageState;
class MediaTileModel;
class MediaTileView;
class ThumbnailCache;

class MediaGridTab : public QWidget {
    Q_OBJECT
  public:
    MediaGridTab(std::filesystem::path projectFolder, MediaKind kind, QString title, QString addLabel,
                 QWidget* parent = nullptr);
    ~MediaGridTab() override;

    MediaKind kind() const { return m_kind; }
    const std::filesystem::path& projectFolder() const { return m_projectFolder; }

    // State as the screen shows it (tests and accessibility read these).
    // The user's files; the template's hotspot icons are listed apart.
    const std::vector<std::filesystem::path>& files() const { return m_files; }
    const std::vector<std::filesystem::path>& hotspotIcons() const { return m_icons; }
    // Also while the tiles on screen are still being made.
    bool isLoading() const;
    bool isAdding() const { return m_adding; }
    const QString& mainPanorama() const { return m_mainPanorama; }
    // A panorama's own title as listed ("" when it shows its file name).
    QString panoramaTitle(const QString& fileName) const { return m_titles.value(fileName); }
    ThumbnailCache* thumbnails() const { return m_thumbnails; }

    // Adds files exactly as if they had been picked in the open dialog: the
    // kind's extensions only, the same questions, free names, the same
    // notices. Ignored while an add is under way.
    void addFiles(const QStringList& paths);

    // Reloads the list from the project folder.
    void reload() { loadFiles(); }

  signals:
    // After each listing was applied (or failed), and after each add ended.
    void loaded();
    void addFinished();

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    struct Listing {
        std::vector<std::filesystem::path> files;
        std::vector<std::filesystem::path> icons; // the template's hotspot icons
        QString mainPanorama;
        QHash<QString, QString> titles; // panorama file name → its own title
        std::optional<QString> error;
    };

    void buildHeader(QVBoxLayout* layout);
    void buildBody(QVBoxLayout* layout);

    void loadFiles();
    void applyListing(const Listing& listing);
    void handleAdd();
    void startAdd(const QStringList& paths);
    // Asks before panoramas that are not 2:1 go in; drops those the user
    // does not want.
    void confirmStretchedPanoramas(std::vector<std::filesystem::path>& sources);
    void attachAdd(MediaAddJob* job);
    void finishAdd(const MediaAddJob::Outcome& outcome);
    // These take values, never references into a tile: a reload while a menu
    // or a question is open deletes the tiles.
    void handleSetMainPanorama(std::filesystem::path file);
    void handleRemoveFile(std::filesystem::path file);
    void handleSetTitle(std::filesystem::path file);
    void refreshTitles();
    bool showConfirmRemoveDialog(const QString& name);
    void showContextMenu(std::filesystem::path file, QPoint globalPos);
    void revealFile(const std::filesystem::path& file);

    void refreshHeader();
    void refreshBody();
    void rebuildTiles();
    // The widget of one file's tile, made when it comes on screen.
    QWidget* makeTile(int row);
    void showTitle(QWidget* tile) const;
    void refreshMainBadges();
    void updateAddProgress(int started);
    void setDropHighlight(bool on);

    std::filesystem::path m_projectFolder;
    MediaKind m_kind;
    QString m_title;
    QString m_addLabel;

    std::vector<std::filesystem::path> m_files;
    std::vector<std::filesystem::path> m_icons;
    bool m_loading = true;
    bool m_adding = false;
    std::optional<QString> m_error;
    QString m_mainPanorama;
    QHash<QString, QString> m_titles;

    int m_loadGeneration = 0;
    int m_addTotal = 0;
    QPointer<MediaAddJob> m_job;

    QLabel* m_countBadge = nullptr;
    QPushButton* m_cancelAdd = nullptr;
    QPushButton* m_reloadButton = nullptr;
    QPushButton* m_addButton = nullptr;
    QTimer* m_addSpin = nullptr;
    int m_addSpinAngle = 0;
    QLabel* m_progressLabel = nullptr;
    QProgressBar* m_progressBar = nullptr;
    PageState* m_body = nullptr;
    MediaTileModel* m_model = nullptr;
    MediaTileView* m_view = nullptr;
    QLabel* m_noOwnFiles = nullptr;
    QWidget* m_iconsHeading = nullptr;
    QWidget* m_dropOverlay = nullptr;
    ThumbnailCache* m_thumbnails = nullptr;
};

} // namespace kivra::ui
