#pragma once
// The small tour map beside the start view controls: the map picture, the pin
// that leads to the panorama on show, and at that pin the cone of what the
// visitor sees (its direction from the panorama's north, its width the
// horizontal field of view), so the user can check a north before keeping it.
#include <QImage>
#include <QPointF>
#include <QWidget>

#include <optional>

namespace kivra::ui {

class NorthMapView : public QWidget {
    Q_OBJECT
  public:
    explicit NorthMapView(QWidget* parent = nullptr);

    // The map picture (a null image draws a plain ground) and the pin's place in
    // percent of it.
    void setMap(const QImage& picture, QPointF pinPercent);
    // The cone: its direction in degrees clockwise from the map's top, its
    // width in degrees; nothing hides it. Repaints only on a change.
    void setCone(std::optional<double> direction, double width);

    std::optional<double> coneDirection() const { return m_direction; }
    double coneWidth() const { return m_width; }
    // Where the pin is drawn, in the widget.
    QPointF pinPoint() const;

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QRectF pictureRect() const;

    QImage m_picture;
    QPointF m_pin;
    std::optional<double> m_direction;
    double m_width = 0;
};

} // namespace kivra::ui
