#pragma once
// Presentational pieces of the welcome screen's cards, reusable elsewhere.
#include <QFrame>
#include <QWidget>

class QLabel;
class QVBoxLayout;
class QHBoxLayout;

namespace kivra::ui {

// A rounded card (radius 20) on the card surface with a grey outline and a soft
// shadow; optionally a 3-pixel accent stripe along its top that fades out to the
// right. Put the content into content().
class PanelCard : public QFrame {
    Q_OBJECT
  public:
    explicit PanelCard(bool accentStripe, const QMargins& insets = {24, 22, 24, 22},
                       QWidget* parent = nullptr);
    QVBoxLayout* content() const { return m_content; }
    // The outline turns accent green, e.g. while the card is hovered.
    void setHighlighted(bool highlighted);
    void setSurface(const QColor& surface);

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QVBoxLayout* m_content;
    bool m_stripe;
    bool m_highlighted = false;
    QColor m_surface;
};

// A 44-pixel rounded square with a faint accent gradient and the icon in accent green.
class PanelIconBadge : public QWidget {
    Q_OBJECT
  public:
    explicit PanelIconBadge(char16_t icon, int size = 44, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    char16_t m_icon;
};

// Icon badge, title (18 px bold, one line), subtitle (12.5 px grey, up to two
// lines) and an optional trailing widget.
class PanelHeader : public QWidget {
    Q_OBJECT
  public:
    PanelHeader(char16_t icon, const QString& title, const QString& subtitle, QWidget* trailing = nullptr,
                QWidget* parent = nullptr);
    QLabel* titleLabel() const { return m_title; }
    QLabel* subtitleLabel() const { return m_subtitle; }
    void setTrailing(QWidget* trailing);

  private:
    QLabel* m_title;
    QLabel* m_subtitle;
    QHBoxLayout* m_row;
    QWidget* m_trailing = nullptr;
};

// A small rounded square with the step number in accent green, then the label.
class StepLabel : public QWidget {
    Q_OBJECT
  public:
    StepLabel(int number, const QString& label, QWidget* parent = nullptr);
};

// A one-pixel line in the outline colour.
QFrame* makeDivider(QWidget* parent = nullptr, Qt::Orientation orientation = Qt::Horizontal);

// Text that elides to one line when the widget is narrower than the text.
class ElidedLabel : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)
  public:
    explicit ElidedLabel(const QString& text = {}, Qt::TextElideMode mode = Qt::ElideRight,
                         QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return m_text; }
    void setColor(const QColor& color);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QString m_text;
    Qt::TextElideMode m_mode;
    QColor m_color;
};

} // namespace kivra::ui
