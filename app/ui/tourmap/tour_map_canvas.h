#pragma once
// The tour map editor's canvas: the map image fitted into a dark frame, with
// the pins drawn on top at their percent positions. It only shows and reports;
// the tour map tab owns the pins and decides what a gesture does.
#include "core/models/tour_map.h"
#include "ui/util/plain_text.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace kivra::ui {

class TourMapPin;

// The rectangle of `natural`'s proportions that fits into `area` shrunk by
// `inset` at every side, centred; empty when no room is left or the size is
// not positive.
QRectF fitMapSurface(const QSizeF& natural, const QRectF& area, qreal inset);

class TourMapCanvas : public QWidget {
    Q_OBJECT
  public:
    // A pin's picture: nothing while it decodes; a null image when it cannot be decoded.
    using PictureLookup = std::function<std::optional<QImage>(const std::string& image)>;

    explicit TourMapCanvas(QWidget* parent = nullptr);

    void setPictureLookup(PictureLookup lookup);
    // What a pin leading somewhere shows on hover after "Go to: " (the
    // destination's file name without one).
    using NameLookup = std::function<QString(const TourMapHotspot& pin, int index)>;
    void setNameLookup(NameLookup lookup);
    // The map's natural size (nothing when it could not be read) and its
    // decoded picture (nothing while decoding; a null image when it cannot be decoded).
    void setMap(std::optional<QSize> naturalSize, std::optional<QImage> picture);
    void setPins(const std::vector<TourMapHotspot>& pins, bool anchorCenter);
    // Shows one pin changed (a drag step) without laying out the others.
    void updatePin(int index, const TourMapHotspot& pin);
    void setSelected(std::optional<int> index);
    void setPlacing(bool placing);
    // Lays the pins out again, e.g. after a pin picture was decoded.
    void refreshPins();

    bool isPlacing() const { return m_placing; }
    // The map surface in canvas coordinates; empty when none is shown.
    QRect surfaceRect() const;
    QWidget* surface() const { return m_surface; }
    int pinCount() const { return static_cast<int>(m_pins.size()); }
    TourMapPin* pinWidget(int index) const;
    // Whether the canvas shows "Map image not found or could not be read."
    bool showsMissingImage() const;

  signals:
    // A click on the map while placing, at `local` on a surface of `surface` size.
    void placeRequested(QPointF local, QSizeF surface);
    // A click on an empty spot of the map while not placing.
    void emptyClicked();
    void pinPressed(int index);
    // A drag step, in percent of the surface.
    void pinMoved(int index, double dxPercent, double dyPercent);
    void pinDragFinished(int index);
    void pinDoubleClicked(int index);
    void pinRightClicked(int index);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    friend class TourMapPin;
    friend class MapSurface;
    void layoutAll();
    void layoutPin(int index);
    void syncPinWidgets();
    QSizeF pinSize(const std::string& image, qreal surfaceWidth) const;

    PictureLookup m_lookup;
    NameLookup m_names;
    std::optional<QSize> m_natural;
    std::optional<QImage> m_picture;
    std::vector<TourMapHotspot> m_pins;
    bool m_anchorCenter = false;
    std::optional<int> m_selected;
    bool m_placing = false;
    QWidget* m_surface;
    std::vector<TourMapPin*> m_pinWidgets;
};

// One pin on the canvas: its picture (or a green marker disc), a frame when
// selected and an orange dot when it leads nowhere yet.
class TourMapPin : public QWidget {
    Q_OBJECT
  public:
    TourMapPin(TourMapCanvas* canvas, int index);

    int index() const { return m_index; }
    // The pin's own rectangle (without the room around it for frame and dot),
    // in canvas coordinates.
    QRectF pinRect() const { return m_pinRect; }
    bool isSelected() const { return m_selected; }
    bool hasDestination() const { return m_hasDestination; }
    // How the picture is drawn: "picture", "marker" (could not be decoded) or "pending".
    QString look() const;

    void setState(const QRectF& pinRect, const std::optional<QImage>& picture, bool selected,
                  bool hasDestination, const QString& tooltip);

    // Room around the pin rectangle for the selection frame and the dot.
    static constexpr int margin = 7;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    TourMapCanvas* m_canvas;
    int m_index;
    QRectF m_pinRect;
    std::optional<QImage> m_picture;
    bool m_selected = false;
    bool m_hasDestination = false;
    // Drag tracking, in global coordinates.
    bool m_pressed = false;
    bool m_dragging = false;
    QPointF m_pressAt;
    QPointF m_lastAt;
};

} // namespace kivra::ui
