#pragma once
// The "Support Us" pill at the right end of the title bar: above every page,
// over none of them.
#include <QAbstractButton>
#include <QVariantAnimation>

namespace kivra::ui {

class SupportButton : public QAbstractButton {
    Q_OBJECT
  public:
    // The QSettings key of the support page's address and its default.
    static constexpr const char* urlSettingKey = "support_url";
    static constexpr const char* defaultUrl = "https://kivra.app/support";

    // The pill's height, inside the title bar's.
    static constexpr int pillHeight = 28;

    explicit SupportButton(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    bool hovered() const { return m_hovered; }

    // The configured support page address.
    static QUrl supportUrl();
    // Opens the support page in the default browser; a failure is only logged.
    static void openSupportPage();

  protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

  private:
    void setHovered(bool hovered);
    bool m_hovered = false;
    qreal m_progress = 0; // 0 = resting look, 1 = hovered look
    QVariantAnimation m_animation;
};

} // namespace kivra::ui
