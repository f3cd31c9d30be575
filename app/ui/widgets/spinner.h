/*
 * Declares a fixed-size spinner widget whose colour can change while it turns; its timer runs only
 * between show and hide.
 */
#pragma once
// A spinning progress arc (indeterminate progress).
#include <QTimer>
#include <QWidget>

namespace kivra::ui {

class Spinner : public QWidget {
    Q_OBJECT
  public:
    explicit Spinner(int size = 32, QColor color = QColor::fromRgb(0xFF00B16D), QWidget* parent = nullptr);
    void setColor(const QColor& color);

  protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

  private:
    QTimer m_timer;
    int m_angle = 0;
    QColor m_color;
};

} // namespace kivra::ui
