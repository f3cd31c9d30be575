#pragma once
#include "core/models/hotspot.h"
#include "core/models/tour_view.h"
#include "core/models/vec3.h"

#include <QPointF>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QFrame;
class QPushButton;
class QLabel;
class QLineEdit;

namespace kivra::ui {

class NorthMapView;
class PanoramaSphereView;

// Where the user put a hotspot: a point on the hotspot sphere (radius 400)
// and, for a new hotspot, its name ("Untitled" when none was typed).
struct HotspotPlacementResult {
    Vec3 position;
    std::optional<std::string> name;
};

// The panorama's start view as the page offers it: the stored one, and how to
// store a new one or clear it (nothing = clear). `store` answers whether it was
// stored; it tells the user itself when not.
// The tour map as the north check shows it: the map picture and the pin that
// leads to the panorama.
struct NorthMap {
    QString image;  // the picture file
    QPointF pin;    // the pin's place, percent of the picture
    QString pinName; // the name visitors see
};

struct StartViewChoice {
    std::optional<StartView> current;
    std::function<bool(const std::optional<StartView>&)> store;
    // The panorama's north (the yaw that faces the top of the tour map) and
    // how to store or clear it (nothing = clear); without `storeNorth` north
    // is not offered.
    std::optional<double> north{};
    std::function<bool(const std::optional<double>&)> storeNorth{};
    // Shown beside the north controls when a pin of the tour map leads here.
    std::optional<NorthMap> map{};
};

// Full-window page to pick a hotspot's spot on a panorama: look around, tap,
// then confirm (naming a new hotspot) or tap again. In reposition mode the
// moved hotspot's old marker is hidden and the view opens facing it.
// Writes nothing itself; the result goes to whoever opened it. With a start view
// choice it also opens facing the start view (unless a hotspot is moved) and
// offers "Set start view" (the view as it is now) and "Clear start view"; in
// look-only mode a tap places nothing.
class HotspotPlacementScreen : public QWidget {
    Q_OBJECT
  public:
    HotspotPlacementScreen(const QString& panoramaFile, std::vector<Hotspot> hotspots,
                           std::optional<Hotspot> repositioning = std::nullopt, QWidget* parent = nullptr);

    PanoramaSphereView* sphereView() const { return m_view; }
    QFrame* confirmationCard() const { return m_card; }

    void setStartViewChoice(StartViewChoice choice);
    // Taps place nothing: the page is for choosing the start view.
    void setLookOnly();
    const std::optional<StartView>& startView() const { return m_startView; }
    const std::optional<double>& north() const { return m_north; }
    // The small map of the north check; nullptr when no pin leads here.
    NorthMapView* northMap() const { return m_northMap; }
    // The view's width from side to side, in degrees.
    double horizontalFieldOfView() const;
    // The sphere view's camera as a start view (degrees, normalised).
    StartView currentView() const;
    std::optional<Vec3> pendingDirection() const { return m_pending; }
    bool isRepositioning() const { return m_repositioning.has_value(); }
    // The hotspots drawn as markers: all but the one being moved.
    const std::vector<Hotspot>& contextHotspots() const { return m_contextHotspots; }

  signals:
    // The screen is done: a result when confirmed, nothing when closed.
    void finished(const std::optional<kivra::ui::HotspotPlacementResult>& result);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void handlePlace(const Vec3& direction);
    void cancelPending();
    void confirmNewHotspot();
    void confirmReposition();
    void close(const std::optional<HotspotPlacementResult>& result);
    void updatePending();
    void layoutOverlays();
    // Where the confirmation card goes: never over the pending point.
    QRect cardRect(const QSize& card, int barHeight) const;
    void storeStartView(const std::optional<StartView>& view);
    void updateStartViewControls();
    void storeNorth(const std::optional<double>& north);
    void updateNorthControls();

    std::vector<Hotspot> m_contextHotspots;
    std::optional<Hotspot> m_repositioning;
    std::optional<Vec3> m_pending;
    bool m_closed = false;
    bool m_lookOnly = false;
    std::optional<StartView> m_startView;
    std::function<bool(const std::optional<StartView>&)> m_storeStartView;
    std::optional<double> m_north;
    std::function<bool(const std::optional<double>&)> m_storeNorth;

    PanoramaSphereView* m_view = nullptr;
    QWidget* m_topBar = nullptr;
    QLabel* m_instruction = nullptr;
    QPushButton* m_closeButton = nullptr;
    QFrame* m_card = nullptr;
    QLineEdit* m_nameField = nullptr;
    QPushButton* m_setStartButton = nullptr;
    QPushButton* m_clearStartButton = nullptr;
    QPushButton* m_setNorthButton = nullptr;
    QPushButton* m_clearNorthButton = nullptr;
    QFrame* m_northPanel = nullptr;
    QLabel* m_northState = nullptr;
    NorthMapView* m_northMap = nullptr;
};

using HotspotPlacementDone = std::function<void(const std::optional<HotspotPlacementResult>& result)>;

// Pushes the placement page on the page stack that shows `context` and calls
// `done` once it is gone: with the result when the user confirmed, with
// nothing when the page was left any other way. `done` is not called when the
// page stack itself goes away. Without a page stack (a bare widget), the page
// covers the window of `context` instead.
void showHotspotPlacementDialog(QWidget* context, const std::vector<Hotspot>& hotspots,
                                const QString& panoramaFile, const std::optional<Hotspot>& repositioning,
                                HotspotPlacementDone done,
                                std::optional<StartViewChoice> startView = std::nullopt);

// The same page in look-only mode, for choosing the panorama's start view.
void showStartViewPage(QWidget* context, const std::vector<Hotspot>& hotspots, const QString& panoramaFile,
                       StartViewChoice startView);

} // namespace kivra::ui
