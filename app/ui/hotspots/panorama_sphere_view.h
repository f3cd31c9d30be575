#pragma once
#include "core/models/vec3.h"
#include "core/models/panorama_camera.h"
#include "ui/hotspots/sphere_renderer.h"

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QHash>
#include <QImage>
#include <QPointF>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <optional>
#include <vector>

class QTouchEvent;
class QNativeGestureEvent;

namespace kivra {
struct Hotspot;
}

namespace kivra::ui {

// A labelled point on the panorama sphere.
struct SphereMarker {
    Vec3 position; // any length; only its direction counts
    QString label;
};

// What decoding a panorama file gave: the picture ready to draw, or why not.
struct DecodedPanorama {
    SphereTexture texture;
    QString error;
    QSize originalSize;
};

// Shows an equirectangular panorama from the inside. Drag to look around,
// pinch or scroll to zoom; in placement mode a tap reports the direction under
// it through placeRequested(). Hotspots are drawn as green markers with their
// titles, the pending point as a larger amber marker on top.
class PanoramaSphereView : public QWidget {
    Q_OBJECT
  public:
    // Photos are decoded at most this large; bigger ones are reduced while decoding.
    static constexpr int maxTextureWidth = 8192;
    static constexpr int maxTextureHeight = 8192;
    static constexpr double hotspotMarkerRadius = 8;
    static constexpr double pendingMarkerRadius = 10;
    // A press that moves less than this far (logical pixels) before release is a tap.
    static constexpr double tapSlop = 4;
    // Logical pixels scrolled by one notch of a mouse wheel.
    static constexpr double pixelsPerWheelNotch = 50;

    explicit PanoramaSphereView(QWidget* parent = nullptr);
    ~PanoramaSphereView() override;

    // Loads the photo when the view is shown (again whenever the path changes);
    // the camera is kept.
    void setPanoramaFile(const QString& path);
    QString panoramaFile() const { return m_file; }

    void setHotspots(const std::vector<Hotspot>& hotspots);
    void setMarkers(std::vector<SphereMarker> markers);
    const std::vector<SphereMarker>& markers() const { return m_markers; }
    void setPendingDirection(const std::optional<Vec3>& direction);
    std::optional<Vec3> pendingDirection() const { return m_pending; }
    void setPlacementEnabled(bool enabled) { m_placementEnabled = enabled; }
    bool placementEnabled() const { return m_placementEnabled; }

    // Turns the view to face a direction (straight up or down included).
    void lookAt(const Vec3& direction);
    const PanoramaCamera& camera() const { return m_camera; }
    void setCamera(const PanoramaCamera& camera);
    double yaw() const { return m_camera.yaw; }
    double pitch() const { return m_camera.pitch; }
    double fieldOfView() const { return m_camera.fieldOfView; }

    bool isLoading() const { return m_loading; }
    // Empty unless loading failed; the text shown is "Failed to load panorama:\n" + this.
    QString loadError() const { return m_loadError; }
    QSize textureSize() const { return m_texture.size(); }
    const SphereTexture& texture() const { return m_texture; }

    // The unit direction under a point of the view (logical pixels).
    Vec3 directionForScreenPoint(const QPointF& point) const;
    // Where a direction is drawn, or nothing when it is not in front of the camera.
    std::optional<QPointF> screenPointForDirection(const Vec3& direction) const;

    // Draws the panorama and markers at full quality into `frame`, whose size
    // in device pixels is the view's size times its device pixel ratio.
    void renderFrame(QImage& frame);

    // Decodes a panorama file for display; safe on any thread.
    static DecodedPanorama decodePanorama(const QString& path);

  signals:
    // A tap in placement mode: the unit direction under it.
    void placeRequested(const kivra::Vec3& direction);
    // Loading finished, with or without a picture.
    void loadFinished();
    // The camera turned or zoomed: points on the sphere moved on screen.
    void viewChanged();

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    void loadImage();
    void startDecode();
    void onLoaded();
    void touchEvent(QTouchEvent* event);
    void nativeGestureEvent(QNativeGestureEvent* event);
    void onScaleStart();
    void onScaleUpdate(double dx, double dy, double scale);
    void onTapUp(const QPointF& position);
    void cameraChanged();
    void paintScene(QPainter& painter, const QSize& logicalSize, double renderScale);
    void drawMarker(QPainter& painter, const QSizeF& size, const Vec3& direction, const QColor& color,
                    const QString& label, double radius);
    const QImage& labelImage(const QString& label);

    QString m_file;
    bool m_shownOnce = false;
    bool m_loading = true;
    QString m_loadError;
    SphereTexture m_texture;
    bool m_reloadQueued = false;
    QFutureWatcher<DecodedPanorama>* m_watcher = nullptr;

    PanoramaCamera m_camera;
    std::vector<SphereMarker> m_markers;
    std::optional<Vec3> m_pending;
    bool m_placementEnabled = false;

    // Pointer drag.
    bool m_pressed = false;
    QPointF m_pressPos;
    QPointF m_lastPos;
    bool m_movedBeyondSlop = false;
    // Touch: one finger drags, two or more also zoom by their spread.
    int m_touchCount = 0;
    QPointF m_touchPress;
    QPointF m_touchFocal;
    double m_touchStartSpan = 0;
    bool m_touchMoved = false;
    bool m_pinching = false;
    bool m_nativeZooming = false;
    double m_nativeScale = 1;

    // While the user moves the view, frames that are slow at full size are
    // drawn smaller and scaled up; a full-size frame follows once they stop.
    bool m_interacting = false;
    double m_lastFullFrameMs = 0;
    QTimer m_settleTimer;
    QImage m_frame;

    QTimer m_spinnerTimer;
    QElapsedTimer m_spinnerClock;
    QHash<QString, QImage> m_labelCache;
    double m_labelCacheDpr = 0;
};

} // namespace kivra::ui
