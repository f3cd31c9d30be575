#pragma once
// The one place that moves, maximises, minimises and closes the frameless window.
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace kivra::ui {

class WindowController : public QObject {
    Q_OBJECT
  public:
    explicit WindowController(QWidget* window);
    ~WindowController() override;

    // The controller of the window that holds `widget`, or nullptr.
    static WindowController* of(const QWidget* widget);

    QWidget* window() const { return m_window; }
    bool isMaximized() const;
    void maximize();
    void unmaximize();
    void toggleMaximize();
    void minimize();
    void close();
    // Hands the window to the system's move loop; false where the platform has none
    // (the caller then moves the window itself).
    bool startDragging();

    // A frameless window has no system border: the outer pixels of the window
    // resize it (hand-over to the system's resize loop).
    static constexpr int resizeMargin = 6;
    Qt::Edges edgesAt(const QPoint& windowPos) const;

  signals:
    // After any maximise or restore, whoever caused it.
    void maximizedChanged(bool maximized);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void watchNativeWindow();
    void setEdgeCursor(Qt::Edges edges);
    QPointer<QWidget> m_window;
    QPointer<QWindow> m_native;
    Qt::Edges m_cursorEdges;
    bool m_lastMaximized = false;
};

} // namespace kivra::ui
