#pragma once
// The application's own title bar: window buttons, logo, name, version, the
// area that moves the window and, at its right end, the "Support Us" pill.
#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

namespace kivra::ui {

class SupportButton;
class WindowController;

// One round window button; its glyph shows only while the pointer is over it.
class TrafficLight : public QAbstractButton {
    Q_OBJECT
  public:
    enum class Glyph { close, minimize, maximize, restore };
    TrafficLight(QRgb color, Glyph glyph, QWidget* parent = nullptr);
    void setGlyph(Glyph glyph);
    Glyph glyph() const { return m_glyph; }
    bool glyphShown() const { return m_hovered; }
    QSize sizeHint() const override { return {12, 12}; }

  protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

  private:
    QRgb m_color;
    Glyph m_glyph;
    bool m_hovered = false;
};

// Close, minimise and maximise/restore; the green one follows the window's state.
class TrafficLights : public QWidget {
    Q_OBJECT
  public:
    TrafficLights(WindowController* window, QWidget* parent = nullptr);
    TrafficLight* closeButton() const { return m_close; }
    TrafficLight* minimizeButton() const { return m_minimize; }
    TrafficLight* maximizeButton() const { return m_maximize; }
    bool maximized() const { return m_maximized; }

  private:
    void setMaximized(bool maximized);
    QPointer<WindowController> m_window;
    TrafficLight* m_close;
    TrafficLight* m_minimize;
    TrafficLight* m_maximize;
    bool m_maximized = false;
};

// The empty part of the bar: dragging moves the window, a double click toggles maximise.
class DragArea : public QWidget {
    Q_OBJECT
  public:
    DragArea(WindowController* window, QWidget* parent = nullptr);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    QPointer<WindowController> m_window;
    bool m_pressed = false;
    bool m_manualMove = false;
    QPoint m_pressGlobal;
    QPoint m_windowStart;
};

class TopBar : public QWidget {
    Q_OBJECT
  public:
    static constexpr int height = 44;
    // `logoPng` empty (or not an image) shows the "360" badge instead of the logo.
    TopBar(WindowController* window, const QByteArray& logoPng, QWidget* parent = nullptr);
    TrafficLights* trafficLights() const { return m_lights; }
    DragArea* dragArea() const { return m_drag; }
    SupportButton* supportButton() const { return m_support; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    TrafficLights* m_lights;
    DragArea* m_drag;
    SupportButton* m_support;
};

} // namespace kivra::ui
