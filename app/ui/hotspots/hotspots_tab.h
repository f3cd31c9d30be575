#pragma once
// The editor section for hotspots: every panorama photo of the project with the
// hotspots placed on it, and the way into adding, renaming, re-iconing, moving,
// removing hotspots and editing their actions. It keeps no hotspot data of its
// own: it reads the panorama folder and the project file, changes go through
// the project store, and the file is read again after each change.
#include "core/models/hotspot.h"
#include "core/models/project.h"
#include "core/models/tour_view.h"

#include <QString>
#include <QWidget>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace kivra::ui {

class PageState;
struct HotspotPlacementResult;
struct StartViewChoice;
class ThumbnailCache;

class HotspotsTab : public QWidget {
    Q_OBJECT
  public:
    explicit HotspotsTab(std::filesystem::path projectFolder, QWidget* parent = nullptr);

    const std::filesystem::path& projectFolder() const { return m_projectFolder; }

    // State as the tab shows it (tests read these).
    bool isLoading() const { return m_loading; }
    const std::vector<std::filesystem::path>& panoramaFiles() const { return m_panoramaFiles; }
    const std::optional<Project>& project() const { return m_project; }
    const std::optional<QString>& loadError() const { return m_loadError; }
    // The hotspots stored for a panorama file name, in stored order. Throws
    // when an entry holds values of the wrong kind.
    std::vector<Hotspot> hotspotsFor(const std::string& panofile) const;
    // Hotspots of the listed panorama files only.
    int totalHotspotCount() const;
    // The stored start view of a panorama file; nothing when none (or unreadable).
    std::optional<StartView> startViewFor(const std::string& panofile) const;

    // Lists the panorama files and reads the project file again.
    void loadAll();

    // What the buttons of a card and a chip start.
    void handleAddHotspot(const std::string& panofile);
    void handleReposition(const std::string& panofile, const Hotspot& hotspot);
    void handleRename(const std::string& panofile, const Hotspot& hotspot);
    void handleChangeIcon(const std::string& panofile, const Hotspot& hotspot);
    void handleManageActions(const std::string& panofile, const Hotspot& hotspot);
    void handleDelete(const std::string& panofile, const Hotspot& hotspot);
    void handleStartView(const std::string& panofile);
    // Stores (or with nothing, clears) a panorama's start view and says so;
    // false when the write failed.
    bool storeStartView(const std::string& panofile, const std::optional<StartView>& view);

  signals:
    // After a full load was applied or failed, and after each re-read of the file.
    void loaded();

  private:
    // The stored entry of a panorama file (the first one with that name), if any.
    const Panorama* panoramaEntry(const std::string& panofile) const;
    // What the user calls the panorama: its title, or its file name when it has none.
    QString panoramaName(const std::string& panofile) const;
    struct LoadResult {
        std::vector<std::filesystem::path> files;
        std::optional<Project> project;
    };

    void reloadKvrOnly();
    StartViewChoice startViewChoice(const std::string& panofile);
    void placeNewHotspot(const std::string& panofile, const HotspotPlacementResult& result);
    void applyPosition(const std::string& panofile, const Hotspot& hotspot,
                       const HotspotPlacementResult& result);
    // The hotspots to show for a file, or nothing when they cannot be read.
    std::vector<Hotspot> hotspotsOrEmpty(const std::string& panofile) const;
    QString panoramaPath(const std::string& panofile) const;

    void buildHeader(QVBoxLayout* layout);
    void buildBody(QVBoxLayout* layout);
    void refresh();
    void rebuildCards();
    QWidget* buildCard(const std::filesystem::path& file);
    QWidget* buildChip(const std::string& panofile, const Hotspot& hotspot, QWidget* parent);

    std::filesystem::path m_projectFolder;
    std::vector<std::filesystem::path> m_panoramaFiles;
    std::optional<Project> m_project;
    bool m_loading = true;
    std::optional<QString> m_loadError;
    int m_loadGeneration = 0;

    QLabel* m_countBadge = nullptr;
    QPushButton* m_reloadButton = nullptr;
    PageState* m_body = nullptr;
    QScrollArea* m_scroll = nullptr;
    ThumbnailCache* m_panoramaThumbs = nullptr;
    ThumbnailCache* m_iconThumbs = nullptr;
};

// Asks for a hotspot's new title; the text trimmed (possibly empty), or nothing
// when cancelled.
std::optional<QString> showRenameHotspotDialog(QWidget* parent, const QString& currentTitle);

} // namespace kivra::ui
