#pragma once
// The welcome screen's card that opens an existing project folder.
#include <QAbstractButton>

#include <filesystem>
#include <functional>

class QLabel;

namespace kivra::ui {

class PanelCard;
class Spinner;

class OpenProjectCard : public QAbstractButton {
    Q_OBJECT
  public:
    // Called with the project's title and folder once a valid folder was chosen.
    using Opened = std::function<void(const QString& title, const std::filesystem::path& folder)>;
    explicit OpenProjectCard(Opened onOpened, QWidget* parent = nullptr);

    bool busy() const { return m_busy; }
    void handleBrowse();
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override {}
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void resizeEvent(QResizeEvent*) override;

  private:
    void setBusy(bool busy);
    void setHovered(bool hovered);

    Opened m_onOpened;
    bool m_busy = false;
    bool m_hovered = false;
    PanelCard* m_card;
    QWidget* m_pill;
    QLabel* m_pillIcon;
    QLabel* m_pillText;
    Spinner* m_pillSpinner;
};

} // namespace kivra::ui
