/*
 * Builds a frameless pop-up dialog: a header row with an icon, a title, an eliding subtitle hidden
 * when empty and a close button, then a divider and an empty layout that callers fill through
 * content(). placeOverContext sets its size and centres it over the context's window, or over the
 * screen. setBoxLimits, fitHeight and each showEvent call it, so limits set before showing apply
 * when the dialog appears.
 */
#include "ui/widgets/popup_dialog.h"

#include "ui/theme/icons.h"
#include "ui/theme/theme.h"
#include "ui/widgets/panel_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace kivra::ui {

PopupDialog::PopupDialog(QWidget* context, char16_t glyph, const QString& title, const QString& subtitle)
    // A pop-up window closes on a click outside it, like the dimmed surround
    // of a dialog.
    : QDialog(context, Qt::Popup | Qt::FramelessWindowHint), m_context(context)
{
    setWindowTitle(title);
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    // The 1-pixel margin keeps children off the outline that paintEvent draws.
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("dialogHeader"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(20, 14, 12, 14);
    row->setSpacing(12);
    row->addWidget(icons::label(glyph, 24, QColor::fromRgb(theme::accent), header), 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_title = new QLabel(title, header);
    m_title->setObjectName(QStringLiteral("dialogTitle"));
    m_title->setFont(theme::font(17, QFont::Bold));
    titles->addWidget(m_title);
    // One line; long titles are cut at the end.
    m_subtitle = new ElidedLabel(subtitle, Qt::ElideRight, header);
    m_subtitle->setObjectName(QStringLiteral("dialogSubtitle"));
    m_subtitle->setColor(QColor::fromRgb(theme::textSecondary));
    m_subtitle->setFont(theme::font(12.5));
    m_subtitle->setVisible(!subtitle.isEmpty());
    titles->addWidget(m_subtitle);
    row->addLayout(titles, 1);
    m_close = new QPushButton(header);
    m_close->setObjectName(QStringLiteral("closeButton"));
    m_close->setProperty(theme::kindProperty, QStringLiteral("icon"));
    m_close->setIcon(icons::icon(icons::close, QColor::fromRgb(theme::textSecondary), 20));
    m_close->setIconSize(QSize(20, 20));
    m_close->setToolTip(QStringLiteral("Close"));
    m_close->setCursor(Qt::PointingHandCursor);
    // With autoDefault off, the button does not become the dialog's default button when it has
    // focus.
    m_close->setAutoDefault(false);
    row->addWidget(m_close, 0, Qt::AlignTop);
    layout->addWidget(header);
    layout->addWidget(makeDivider(this));

    m_content = new QVBoxLayout;
    m_content->setContentsMargins(0, 0, 0, 0);
    m_content->setSpacing(0);
    // Stretch 1: the content takes all the height left under the header and divider.
    layout->addLayout(m_content, 1);
}

void PopupDialog::setBoxLimits(int minWidth, int maxWidth, int maxHeight)
{
    m_minWidth = minWidth;
    m_maxWidth = maxWidth;
    m_maxHeight = maxHeight;
    placeOverContext();
}

QRect PopupDialog::contextArea() const
{
    // For a top-level window, geometry is in screen coordinates, the same coordinates move() uses
    // for this top-level pop-up.
    if (QWidget* window = m_context ? m_context->window() : nullptr)
        return window->geometry();
    if (QScreen* s = screen())
        return s->availableGeometry();
    // Last fallback, used when there is neither a context window nor a screen.
    return QRect(0, 0, 1280, 800);
}

void PopupDialog::fitHeight(int height)
{
    m_height = height;
    placeOverContext();
}

void PopupDialog::placeOverContext()
{
    const QRect area = contextArea();
    // Leaves 24 pixels at each side. Width is maxWidth when it fits, else the room, but never
    // under min(minWidth, maxWidth), even when that overflows. Example: a window 400 wide gives
    // room 352 and w = max(352, 440) = 440.
    const int room = std::max(0, area.width() - 48);
    const int w = std::max(std::min(m_maxWidth, room), std::min(m_minWidth, m_maxWidth));
    const int wanted = m_height > 0 ? m_height : m_maxHeight;
    // Height is fitHeight's value, or maxHeight when none was given. It is capped by maxHeight and
    // by the area's height minus 48, and never falls below 160. Example: no fitHeight and a window
    // 600 tall gives min(620, 620, 552) = 552.
    const int h = std::max(160, std::min({wanted, m_maxHeight, std::max(160, area.height() - 48)}));
    resize(w, h);
    move(area.center() - QPoint(w / 2, h / 2));
}

void PopupDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Placed again on each show, so the dialog uses the context window's geometry at that moment.
    placeOverContext();
}

void PopupDialog::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgb(theme::cardSurface));
    p.setPen(QColor::fromRgb(theme::outline));
    // Shrunk by one pixel so the right and bottom lines fall inside the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace kivra::ui
