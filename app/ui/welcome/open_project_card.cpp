/*
 * Builds the clickable welcome card that picks an existing project folder and hands the folder and
 * its title to the onOpened callback. The card is a QAbstractButton; its visible content is a
 * PanelCard that fills it and lets the mouse through, so a click anywhere runs handleBrowse.
 * m_busy lasts through the folder dialog and the validation. While it is set, the card is disabled
 * and the pill shows a spinner and "Opening..." instead of its icon. Hover highlights the card and
 * the pill only while the card is enabled.
 */
#include "ui/welcome/open_project_card.h"

#include "core/project/project_folder.h"
#include "ui/platform/file_dialogs.h"
#include "ui/widgets/notice_bar.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"
#include "ui/widgets/panel_card.h"
#include "ui/widgets/spinner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace kivra::ui {
namespace {

// The "Browse" pill at the card's right; its outline follows the card's hover.
class BrowsePill : public QWidget {
  public:
    using QWidget::QWidget;
    void setHighlighted(bool highlighted)
    {
        m_highlighted = highlighted;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset keeps the 1 px outline inside the widget.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // The fill is always a faint accent; only the outline follows the highlight.
        p.setBrush(theme::withOpacity(theme::accent, 0.10));
        p.setPen(QPen(QColor::fromRgb(m_highlighted ? theme::accent : theme::outline), 1));
        // A corner radius of half the height gives the pill fully round ends.
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    }

  private:
    bool m_highlighted = false;
};

} // namespace

OpenProjectCard::OpenProjectCard(Opened onOpened, QWidget* parent)
    : QAbstractButton(parent), m_onOpened(std::move(onOpened))
{
    setObjectName(QStringLiteral("openProjectCard"));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    // A button is never narrower than its hint; the card may be, its subtitle wraps.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_card = new PanelCard(false, {24, 20, 20, 20}, this);
    // The button under the card handles clicks and hover, so the card must not take mouse events.
    m_card->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_pill = new BrowsePill(m_card);
    m_pill->setObjectName(QStringLiteral("browsePill"));
    auto* pillLayout = new QHBoxLayout(m_pill);
    pillLayout->setContentsMargins(14, 8, 16, 8);
    pillLayout->setSpacing(6);
    m_pillIcon = icons::label(icons::folderOpen, 16, QColor::fromRgb(theme::accent), m_pill);
    m_pillSpinner = new Spinner(14, QColor::fromRgb(theme::accent), m_pill);
    m_pillText = new QLabel(m_pill);
    m_pillText->setObjectName(QStringLiteral("browsePillText"));
    m_pillText->setFont(theme::font(13, QFont::DemiBold));
    pillLayout->addWidget(m_pillIcon);
    pillLayout->addWidget(m_pillSpinner);
    pillLayout->addWidget(m_pillText);

    m_card->content()->addWidget(new PanelHeader(
        icons::folderOpen, QStringLiteral("Open Existing Project"),
        QStringLiteral("Browse to the folder of a Kivra project."), m_pill, m_card));
    connect(this, &QAbstractButton::clicked, this, &OpenProjectCard::handleBrowse);
    // Puts the pill in its idle state, with the folder icon and "Browse", and clears the
    // highlight.
    setBusy(false);
    setHovered(false);
}

// The button has no content of its own (paintEvent draws nothing), so its size follows the card.
QSize OpenProjectCard::sizeHint() const
{
    return m_card->sizeHint();
}

QSize OpenProjectCard::minimumSizeHint() const
{
    // The subtitle wraps: the card may be narrower than its one-line width.
    return m_card->minimumSizeHint();
}

void OpenProjectCard::resizeEvent(QResizeEvent*)
{
    // The card is not in a layout, so it is resized by hand to cover the whole button.
    m_card->setGeometry(rect());
}

void OpenProjectCard::enterEvent(QEnterEvent* e)
{
    setHovered(true);
    QAbstractButton::enterEvent(e);
}

void OpenProjectCard::leaveEvent(QEvent* e)
{
    setHovered(false);
    QAbstractButton::leaveEvent(e);
}

void OpenProjectCard::setHovered(bool hovered)
{
    m_hovered = hovered;
    // A disabled, busy card shows no highlight even under the pointer. m_hovered is kept, so
    // setBusy(false) restores the highlight if the pointer is still there.
    m_card->setHighlighted(hovered && isEnabled());
    static_cast<BrowsePill*>(m_pill)->setHighlighted(hovered && isEnabled());
}

void OpenProjectCard::setBusy(bool busy)
{
    m_busy = busy;
    setEnabled(!busy);
    m_pillIcon->setVisible(!busy);
    m_pillSpinner->setVisible(busy);
    m_pillText->setText(busy ? QStringLiteral("Opening...") : QStringLiteral("Browse"));
    // Re-applies the hover state under the new enabled state.
    setHovered(m_hovered);
}

void OpenProjectCard::handleBrowse()
{
    // A call that arrives while a pick is already running does nothing.
    if (m_busy)
        return;
    QPointer<OpenProjectCard> self(this);
    setBusy(true);
    try {
        const auto chosen = FileDialogs::instance().pickFolder(this, QStringLiteral("Open Project"));
        // If the card was deleted while the dialog was open, return at once without touching
        // members.
        if (!self)
            return;
        // A cancelled dialog or an empty path just returns the card to idle, with no notice.
        if (!chosen || chosen->isEmpty()) {
            setBusy(false);
            return;
        }
        const auto folder = std::filesystem::path(chosen->toStdString());
        // Yields the project's title, or nothing when the folder holds no project file.
        const auto title = validateProjectFolder(folder);
        if (!title) {
            showNotice(this, QStringLiteral("Invalid project path.\nNo Kivra project file found in:\n") + *chosen,
                       NoticeKind::error);
        } else if (m_onOpened) {
            // The callback runs while the card is still busy; if it deletes the card, the self
            // check below skips the reset.
            m_onOpened(QString::fromStdString(*title), folder);
        }
    } catch (const std::exception& e) {
        if (self)
            showNotice(this, QStringLiteral("Failed to open project:\n") + QString::fromUtf8(e.what()),
                       NoticeKind::error);
    }
    // This single reset covers success, an invalid folder and a caught exception alike.
    if (self)
        setBusy(false);
}

} // namespace kivra::ui
