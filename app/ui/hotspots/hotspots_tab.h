#pragma once
// The editor section for hotspots: every panorama photo of the project with the
// hotspots placed on it, and the way into adding, renaming, re-iconing, moving,
// removing hotspots and editing their actions. It keeps no hotspot data of its
// own: it reads the panorama folder and the project file, changes go through
// the project store, and the file is read again after each change. Only the
// cards on screen are made (see HotspotCardView), so a tour of a thousand
// panoramas opens as quickly as a small one.
#include "core/models/hotspot.h"
#include "core/models/project.h"
#include "core/models/tour_view.h"

#include <QFont>
#include <QHash>
#include <QIcon>
#include <QString>
#include <QWidget>

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kivra::ui {

class HotspotCardModel;
class HotspotCardView;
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
    // Also while the cards of the rows on screen are still being made.
    bool isLoading() const;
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
    // Stores the panorama's north (nothing = clear it); tells the user either way.
    bool storeNorth(const std::string& panofile, const std::optional<double>& north);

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
    // With `north`, the page also offers setting the panorama's north.
    StartViewChoice startViewChoice(const std::string& panofile, bool north = false);
    void placeNewHotspot(const std::string& panofile, const HotspotPlacementResult& result);
    void applyPosition(const std::string& panofile, const Hotspot& hotspot,
                       const HotspotPlacementResult& result);
    // The hotspots to show for a file, or nothing when they cannot be read.
    std::vector<Hotspot> hotspotsOrEmpty(const std::string& panofile) const;
    QString panoramaPath(const std::string& panofile) const;

    // What a card shows of its panorama.
    struct CardContent {
        std::string panofile;
        QString path;
        QString name;
        std::vector<Hotspot> hotspots;
        std::optional<QString> readError;
        std::optional<StartView> start;
    };
    CardContent cardContent(const std::string& panofile) const;

    void buildHeader(QVBoxLayout* layout);
    void buildBody(QVBoxLayout* layout);
    void refresh();
    // `atOnce`: the cards on screen are made before it returns; otherwise a
    // few at a time.
    void rebuildCards(bool atOnce);
    // `measuring`: a card only to take its measure, asking for no pictures.
    QWidget* buildCard(const CardContent& content, bool measuring = false);
    QWidget* buildChip(const std::string& panofile, const Hotspot& hotspot, QWidget* parent,
                       bool measuring = false);
    // How tall the card of a row is at a width, from the measure of cards like it.
    int cardHeight(int row, int width);
    void deliverPreview(const QString& file, const QImage& image);
    QIcon buttonIcon(char16_t glyph, const QColor& color);

    std::filesystem::path m_projectFolder;
    std::vector<std::filesystem::path> m_panoramaFiles;
    std::optional<Project> m_project;
    // The project's entry of each file name (the first one with that name).
    std::unordered_map<std::string, const Panorama*> m_entries;
    bool m_loading = true;
    std::optional<QString> m_loadError;
    int m_loadGeneration = 0;

    QLabel* m_countBadge = nullptr;
    QPushButton* m_reloadButton = nullptr;
    PageState* m_body = nullptr;
    HotspotCardModel* m_model = nullptr;
    HotspotCardView* m_view = nullptr;
    // Measures taken from sample cards at one card width.
    struct CardMeasure {
        int width = -1;
        int head[2] = {0, 0}; // a card without hotspots, without and with a start view
        int chipsWidth = 0;   // the room of the hotspot chips
        int chipBase = 0;     // a chip's width without its title
        int chipHeight = 0;
        QFont titleFont;
        QHash<QString, int> titleWidths; // a chip title's width, cut at the limit
    };
    CardMeasure m_measure;
    QHash<quint64, QIcon> m_buttonIcons;
    ThumbnailCache* m_panoramaThumbs = nullptr;
    ThumbnailCache* m_iconThumbs = nullptr;
};

// Asks for a hotspot's new title; the text trimmed (possibly empty), or nothing
// when cancelled.
std::optional<QString> showRenameHotspotDialog(QWidget* parent, const QString& currentTitle);

} // namespace kivra::ui
