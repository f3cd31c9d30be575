#pragma once
// The frame of the hotspot dialogs: a dark card over the window with a header
// (accent icon, title, optional subtitle, close button) and a divider. It closes
// on Escape and on a click outside it, which counts as dismissing it; only the
// dialog's own controls give a result.
#include <QDialog>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kivra::ui {

class ElidedLabel;

class PopupDialog : public QDialog {
    Q_OBJECT
  public:
    PopupDialog(QWidget* context, char16_t glyph, const QString& title, const QString& subtitle = {});

    QLabel* titleLabel() const { return m_title; }
    ElidedLabel* subtitleLabel() const { return m_subtitle; }
    QPushButton* closeButton() const { return m_close; }
    // Everything under the divider goes here.
    QVBoxLayout* content() const { return m_content; }

    // Width range and height limit of the card; it stays inside its window.
    void setBoxLimits(int minWidth, int maxWidth, int maxHeight);
    // Resizes to `height` (within the limits) and centres the card over its window.
    void fitHeight(int height);
    void placeOverContext();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    QRect contextArea() const;

    QWidget* m_context;
    QLabel* m_title;
    ElidedLabel* m_subtitle;
    QPushButton* m_close;
    QVBoxLayout* m_content;
    int m_minWidth = 440;
    int m_maxWidth = 560;
    int m_maxHeight = 620;
    int m_height = 0;
};

} // namespace kivra::ui
