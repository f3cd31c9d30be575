/*
 * Builds the welcome screen's list of recent projects: one tile per project inside a scroll area,
 * or an empty-state page when there are none. setProjects rebuilds every tile from the list it is
 * given and updates the header subtitle, the Clear all button and the page the stack shows. Each
 * tile keeps its own copy of the project; a click on the tile calls open and its delete button
 * calls remove. The panel's callbacks are read at click time, so a missing callback makes the
 * click do nothing. The delete button fades in only while the pointer is over its tile.
 */
#include "ui/welcome/recent_projects_panel.h"

#include "ui/theme/icons.h"
#include "ui/theme/theme.h"
#include "ui/widgets/panel_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kivra::ui {
namespace {

// The record's glyph where the icon font has it; the cube otherwise.
char16_t glyphFor(const IconGlyph& icon)
{
    // An unset family counts as the app's icon font, as do the two names checked here; any other
    // family falls back to the cube.
    const bool materialFamily =
        !icon.fontFamily || *icon.fontFamily == "MaterialIcons" || *icon.fontFamily == icons::fontFamily;
    // A code point must fit in one char16_t and the font must have it; 0, negatives and values
    // such as 0x10000 fall back to the cube.
    if (materialFamily && icon.codePoint > 0 && icon.codePoint <= 0xFFFF &&
        icons::hasGlyph(static_cast<char16_t>(icon.codePoint)))
        return static_cast<char16_t>(icon.codePoint);
    return icons::cube;
}

// Page 1 of the panel's stack. The stretches above and below centre the content vertically.
QWidget* emptyProjects(QWidget* parent)
{
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("emptyProjects"));
    auto* layout = new QVBoxLayout(box);
    layout->setSpacing(6);
    layout->addStretch(1);
    auto* icon = icons::label(icons::inbox, 30, QColor::fromRgb(theme::textHint), box);
    // The 30 px glyph sits in a 64 px rounded square.
    icon->setFixedSize(64, 64);
    icon->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 16px;")
                            .arg(theme::css(theme::textHint), theme::css(theme::inputSurface)));
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    layout->addSpacing(8);
    auto* title = new QLabel(QStringLiteral("No recent projects"), box);
    title->setFont(theme::font(15, QFont::DemiBold));
    layout->addWidget(title, 0, Qt::AlignHCenter);
    auto* hint = new QLabel(
        QStringLiteral("Create a new project or open an existing one\nand it will show up here."), box);
    hint->setAlignment(Qt::AlignCenter);
    hint->setStyleSheet(QStringLiteral("color: %1; font-size: 12.5px;").arg(theme::css(theme::textHint)));
    layout->addWidget(hint, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return box;
}

} // namespace

// --- RecentProjectTile ----------------------------------------------------------

RecentProjectTile::RecentProjectTile(const RecentProject& project, std::function<void()> onOpen,
                                     std::function<void()> onRemove, QWidget* parent)
    : QWidget(parent), m_project(project), m_onOpen(std::move(onOpen))
{
    setObjectName(QStringLiteral("recentProjectTile"));
    setCursor(Qt::PointingHandCursor);
    // A fixed height keeps every tile the same size, however long the name or the path is.
    setFixedHeight(68);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(12);

    auto* icon = icons::label(glyphFor(project.icon), 22, QColor::fromRgb(theme::accent), this);
    icon->setFixedSize(42, 42);
    icon->setStyleSheet(
        QStringLiteral("color: %1; background: %2; border-radius: 10px;")
            .arg(theme::css(theme::accent), theme::css(theme::withOpacity(theme::accent, 0.14))));
    row->addWidget(icon);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* name = new ElidedLabel(QString::fromStdString(project.name), Qt::ElideRight, this);
    name->setObjectName(QStringLiteral("tileName"));
    name->setFont(theme::font(14.5, QFont::Bold));
    // A missing path and an empty path both show the placeholder text.
    const bool hasPath = project.path && !project.path->empty();
    auto* path =
        new ElidedLabel(hasPath ? QString::fromStdString(*project.path) : QStringLiteral("No folder path"),
                        Qt::ElideMiddle, this);
    path->setObjectName(QStringLiteral("tilePath"));
    path->setFont(theme::font(12));
    path->setColor(QColor::fromRgb(theme::textHint));
    texts->addStretch(1);
    texts->addWidget(name);
    texts->addWidget(path);
    texts->addStretch(1);
    row->addLayout(texts, 1);

    m_remove = new QPushButton(this);
    m_remove->setObjectName(QStringLiteral("tileRemove"));
    m_remove->setProperty(theme::kindProperty, QStringLiteral("icon"));
    m_remove->setIcon(icons::icon(icons::deleteOutline, QColor::fromRgb(0xFFEF5350), 20));
    m_remove->setIconSize(QSize(20, 20));
    m_remove->setToolTip(QStringLiteral("Remove from list"));
    m_remove->setFixedSize(34, 34);
    // The callback moves into the lambda; a null callback makes the click do nothing.
    connect(m_remove, &QPushButton::clicked, this, [onRemove = std::move(onRemove)] {
        if (onRemove)
            onRemove();
    });
    // The button starts fully transparent. An opacity effect does not change layout, so the button
    // keeps its space and the texts do not reflow on hover.
    m_removeOpacity = new QGraphicsOpacityEffect(m_remove);
    m_removeOpacity->setOpacity(0);
    m_remove->setGraphicsEffect(m_removeOpacity);
    m_remove->setEnabled(false); // clickable only while the tile is hovered
    // The animation is parented to the tile, so it is destroyed with the tile.
    m_fade = new QPropertyAnimation(m_removeOpacity, "opacity", this);
    m_fade->setDuration(150);
    row->addWidget(m_remove);
    row->addWidget(icons::label(icons::chevronRight, 22, QColor::fromRgb(theme::textHint), this));
}

void RecentProjectTile::setHovered(bool hovered)
{
    // Ignores repeated calls, so an animation already running is not restarted toward the same
    // end.
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    m_remove->setEnabled(hovered);
    // Each fade starts from the current opacity, so reversing mid-fade continues smoothly: leaving
    // at 0.6 fades from 0.6 to 0 over 150 ms.
    m_fade->stop();
    m_fade->setStartValue(m_removeOpacity->opacity());
    m_fade->setEndValue(hovered ? 1.0 : 0.0);
    m_fade->start();
    // Repaints the border and fill, which change with the hover state.
    update();
}

void RecentProjectTile::enterEvent(QEnterEvent* e)
{
    setHovered(true);
    QWidget::enterEvent(e);
}

void RecentProjectTile::leaveEvent(QEvent* e)
{
    setHovered(false);
    QWidget::leaveEvent(e);
}

void RecentProjectTile::mouseReleaseEvent(QMouseEvent* e)
{
    // Opens only when the left button is released inside the tile, so a press dragged off the tile
    // does nothing.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && m_onOpen)
        m_onOpen();
}

void RecentProjectTile::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset keeps the 1 px border inside the tile, drawn with 14 px corners.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    // A lighter fill and an accent border mark the hovered tile.
    p.fillPath(path, m_hovered ? QColor(0x34, 0x40, 0x4E) : QColor::fromRgb(0xFF303A48));
    p.setPen(QPen(m_hovered ? QColor::fromRgb(theme::accent) : QColor::fromRgb(theme::outline), 1));
    p.drawPath(path);
}

// --- RecentProjectsPanel ----------------------------------------------------------

RecentProjectsPanel::RecentProjectsPanel(Callbacks callbacks, QWidget* parent)
    : QWidget(parent), m_callbacks(std::move(callbacks))
{
    setObjectName(QStringLiteral("recentProjectsPanel"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new PanelCard(false, {22, 22, 22, 18}, this);
    outer->addWidget(card);
    auto* layout = card->content();

    // Shown only while the list has projects; setProjects toggles it.
    m_clearAll = new QPushButton(QStringLiteral("Clear all"));
    m_clearAll->setObjectName(QStringLiteral("clearAllButton"));
    m_clearAll->setProperty(theme::kindProperty, QStringLiteral("text"));
    m_clearAll->setIcon(icons::icon(icons::sweep, QColor::fromRgb(theme::accent), 18));
    m_clearAll->setCursor(Qt::PointingHandCursor);
    connect(m_clearAll, &QPushButton::clicked, this, [this] {
        if (m_callbacks.clearAll)
            m_callbacks.clearAll();
    });
    m_header =
        new PanelHeader(icons::history, QStringLiteral("Recent Projects"), QString(), m_clearAll, card);
    layout->addWidget(m_header);
    layout->addSpacing(16);
    layout->addWidget(makeDivider(card));
    layout->addSpacing(14);

    // Page 0 of the stack is the scrolling list and page 1 the empty state; setProjects picks the
    // page by project count.
    m_body = new QStackedWidget(card);
    auto* scroll = new QScrollArea(m_body);
    // The list always takes the viewport's width, and with no horizontal bar long names and paths
    // elide instead of scrolling.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list = new QWidget(scroll);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 4, 0);
    m_listLayout->setSpacing(10);
    // The trailing stretch keeps the tiles packed at the top; tiles are inserted before it.
    m_listLayout->addStretch(1);
    scroll->setWidget(m_list);
    m_body->addWidget(scroll);
    m_body->addWidget(emptyProjects(m_body));
    layout->addWidget(m_body, 1);
    // Starts in the empty state until a list is given.
    setProjects({});
}

QString RecentProjectsPanel::subtitle() const
{
    return m_header->subtitleLabel()->text();
}

QList<RecentProjectTile*> RecentProjectsPanel::tiles() const
{
    // Only direct children are searched, and tiles are made as children of m_list, so these are
    // exactly the live tiles.
    return m_list->findChildren<RecentProjectTile*>(QString(), Qt::FindDirectChildrenOnly);
}

void RecentProjectsPanel::setProjects(const RecentProjectList& projects)
{
    // Each old tile is taken out of the layout and hidden at once, and deleted later.
    for (auto* tile : tiles()) {
        m_listLayout->removeWidget(tile);
        tile->hide();
        tile->deleteLater();
        // Unparenting right away means tiles() no longer finds the old tile, even before
        // deleteLater runs.
        tile->setParent(nullptr);
    }
    for (const auto& project : projects) {
        auto* tile = new RecentProjectTile(
            project,
            [this, project] {
                // project was captured by value, so the callback gets this tile's own copy even
                // after the list passed in is gone.
                if (m_callbacks.open)
                    m_callbacks.open(project);
            },
            [this, project] {
                if (m_callbacks.remove)
                    m_callbacks.remove(project);
            },
            m_list);
        // Inserts before the stretch: with two tiles and the stretch, count() is 3, so the next
        // tile goes in at index 2.
        m_listLayout->insertWidget(m_listLayout->count() - 1, tile);
    }
    const auto n = projects.size();
    // For example, n = 1 reads "1 project • click to continue" and n = 3 reads "3 projects • click
    // to continue".
    m_header->subtitleLabel()->setText(
        n == 0 ? QStringLiteral("Your latest work will appear here")
               : QStringLiteral("%1 project%2 • click to continue").arg(n).arg(n == 1 ? "" : "s"));
    m_clearAll->setVisible(n > 0);
    // The stack switches to the empty page when there are no projects.
    m_body->setCurrentIndex(n == 0 ? 1 : 0);
}

} // namespace kivra::ui
