/*
 * Builds the welcome page: a hero heading, the create and open cards, and the recent-projects list
 * inside a stacked widget that shows a spinner until the stored list is read on the first pass of
 * the event loop. Every action that changes the list goes through changeRecent. It runs one
 * storage call that returns the new list and puts that list into both m_recent and the panel. If
 * the call throws, it shows an error notice and the action stops there. Opening a project asks the
 * ProjectPage factory for a page and pushes it onto the Navigator found from this page.
 * applyLayout rebuilds the page's container whenever the width crosses wideLayoutMinWidth or the
 * window height crosses roomyWindowHeight, keeping the four shared widgets alive across rebuilds.
 */
#include "ui/welcome/welcome_page.h"

#include "core/project/project_folder.h"
#include "core/util/file_io.h"
#include "ui/platform/app_preferences.h"
#include "ui/theme/theme.h"
#include "ui/welcome/create_project_card.h"
#include "ui/welcome/open_project_card.h"
#include "ui/welcome/recent_projects_panel.h"
#include "ui/widgets/dialog.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/notice_bar.h"
#include "ui/widgets/spinner.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QRadialGradient>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace kivra::ui {
namespace {

// QString::fromStdString reads the bytes as UTF-8.
QString qs(const std::string& s)
{
    return QString::fromStdString(s);
}
// For example, My Tour becomes "My Tour", with the quotes included, as used in notices and
// confirmation texts.
QString quoted(const QString& s)
{
    return QStringLiteral("\"") + s + QStringLiteral("\"");
}

// Added to both confirmation messages through QString::fromLatin1, so it must stay Latin-1 text.
constexpr const char* kNotDeleted = "The project files on disk will NOT be deleted.";

} // namespace

// m_projectPage may be empty. openProject then opens nothing and returns nullptr.
WelcomePage::WelcomePage(ProjectPage projectPage, QWidget* parent)
    : QWidget(parent), m_projectPage(std::move(projectPage))
{
    setObjectName(QStringLiteral("welcomePage"));

    // Hero: glowing dot with the product name, headline, one line.
    m_hero = new QWidget(this);
    auto* heroLayout = new QVBoxLayout(m_hero);
    heroLayout->setContentsMargins(0, 0, 0, 0);
    heroLayout->setSpacing(10);
    m_brand = new QWidget(m_hero);
    auto* brandRow = new QHBoxLayout(m_brand);
    brandRow->setContentsMargins(0, 0, 0, 0);
    brandRow->setSpacing(8);
    auto* dot = new QLabel(m_brand);
    dot->setFixedSize(8, 8);
    // A 4px radius on an 8×8 box draws a circle.
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg(theme::css(theme::accent)));
    // A shadow with zero offset spreads evenly on all sides, which makes it a glow rather than a
    // drop shadow.
    auto* glow = new QGraphicsDropShadowEffect(dot);
    glow->setColor(QColor::fromRgb(theme::accent));
    glow->setBlurRadius(12);
    glow->setOffset(0, 0);
    dot->setGraphicsEffect(glow);
    auto* brand = new QLabel(QStringLiteral("KIVRA"), m_brand);
    brand->setFont(theme::font(12.5, QFont::ExtraBold));
    brand->setStyleSheet(QStringLiteral("color: %1; letter-spacing: 2px;").arg(theme::css(theme::accent)));
    brandRow->addWidget(dot);
    brandRow->addWidget(brand);
    brandRow->addStretch(1);
    heroLayout->addWidget(m_brand);
    m_headline = new QLabel(QStringLiteral("Build stunning 360° virtual tours"), m_hero);
    m_headline->setObjectName(QStringLiteral("heroHeadline"));
    m_headline->setWordWrap(true);
    heroLayout->addWidget(m_headline);
    auto* line = new QLabel(
        QStringLiteral("Start a new project, open an existing one, or jump back into your recent work."),
        m_hero);
    line->setWordWrap(true);
    line->setStyleSheet(QStringLiteral("color: %1; font-size: 15px;").arg(theme::css(theme::textSecondary)));
    heroLayout->addWidget(line);

    // The lambdas capture this. The cards are children of the page, so they are destroyed with it.
    m_createCard = new CreateProjectCard(
        [this](const QString& name, const std::filesystem::path& folder) { handleCreate(name, folder); },
        this);
    m_openCard = new OpenProjectCard(
        [this](const QString& title, const std::filesystem::path& folder) {
            handleOpenExisting(title, folder);
        },
        this);

    // Index 0 is the spinner and index 1 is the panel. This order is fixed by the addWidget calls
    // below, and loadRecentProjects relies on it.
    m_recentHolder = new QStackedWidget(this);
    auto* spinnerBox = new QWidget(m_recentHolder);
    auto* spinnerLayout = new QVBoxLayout(spinnerBox);
    spinnerLayout->addWidget(new Spinner(36, QColor::fromRgb(theme::accent), spinnerBox), 0, Qt::AlignCenter);
    m_recentPanel =
        new RecentProjectsPanel({.open = [this](const RecentProject& p) { handleOpenProject(p); },
                                 .remove = [this](const RecentProject& p) { handleDeleteProject(p); },
                                 .clearAll = [this] { handleClearAll(); }},
                                m_recentHolder);
    m_recentHolder->addWidget(spinnerBox);
    m_recentHolder->addWidget(m_recentPanel);

    // m_layoutBuilt is still false here, so this first call always builds the wide, roomy layout.
    // The first resizeEvent then switches to the layout that fits.
    applyLayout(false, false);
    // Load after the first paint so the spinner shows until the list is there.
    QTimer::singleShot(0, this, &WelcomePage::loadRecentProjects);
}

// Reads storage, fills the panel, clears m_loading and shows the panel. If openProjectFolder runs
// before the timer, this happens twice, and the second run reads the stored list again.
void WelcomePage::loadRecentProjects()
{
    setRecent(RecentProjectsStorage::load(appPreferences()));
    m_loading = false;
    m_recentHolder->setCurrentIndex(1);
}

// Keeps m_recent and the panel in step. Every change to the list ends here.
void WelcomePage::setRecent(RecentProjectList list)
{
    m_recent = std::move(list);
    m_recentPanel->setProjects(m_recent);
}

// change must return the complete new list. If it throws a std::exception, setRecent is never
// reached, so m_recent and the panel keep the old list and the caller gets false.
template <typename Change> bool WelcomePage::changeRecent(Change change)
{
    try {
        setRecent(change());
        return true;
    } catch (const std::exception& e) {
        showNotice(this, QStringLiteral("Failed to update recent projects:\n") + QString::fromUtf8(e.what()),
                   NoticeKind::error);
        return false;
    }
}

// The record is stored before the project page opens. If storing fails, the user sees the error
// notice and the project is not opened.
void WelcomePage::handleCreate(const QString& name, const std::filesystem::path& folder)
{
    const std::string path = pathText(folder);
    const bool stored = changeRecent([&] {
        return RecentProjectsStorage::addProject(appPreferences(), m_recent,
                                                 RecentProjectsStorage::newRecord(name.toStdString(), path));
    });
    if (!stored)
        return;
    // Shown on the page it opens: the welcome page's notices end when it is left.
    QWidget* opened = openProject(name, folder);
    showNotice(opened ? opened : this, QStringLiteral("Project %1 created at:\n%2").arg(quoted(name), qs(path)),
               NoticeKind::success);
}

// The project opens only when adding it to the recent list succeeded.
void WelcomePage::handleOpenExisting(const QString& title, const std::filesystem::path& folder)
{
    const bool stored = changeRecent([&] {
        return RecentProjectsStorage::addByPath(appPreferences(), m_recent, title.toStdString(),
                                                pathText(folder));
    });
    if (stored)
        openProject(title, folder);
}

void WelcomePage::openProjectFolder(const std::filesystem::path& folder)
{
    // The list is recorded on top of what is stored: read it first if that has not happened yet.
    if (m_loading)
        loadRecentProjects();
    // Empty when the folder holds no project file. Otherwise it holds the project's title, which
    // is used as the list entry's name.
    const auto title = validateProjectFolder(folder);
    if (!title) {
        showNotice(this, QStringLiteral("Invalid project path.\nNo Kivra project file found in:\n") + qs(pathText(folder)),
                   NoticeKind::error);
        return;
    }
    handleOpenExisting(qs(*title), folder);
}

void WelcomePage::handleOpenProject(const RecentProject& project)
{
    // Covers a record with no path at all and one with an empty path. In both cases the list is
    // left as it is.
    if (!project.path || project.path->empty()) {
        showNotice(this, QStringLiteral("This project has no valid folder path."),
                   NoticeKind::warning);
        return;
    }
    // Copied so the record stays valid after setRecent replaces m_recent and the panel's projects,
    // whatever `project` referred to.
    const RecentProject record = project;
    const bool stored =
        changeRecent([&] { return RecentProjectsStorage::bumpToTop(appPreferences(), m_recent, record); });
    if (stored)
        openProject(qs(record.name), std::filesystem::path(*record.path));
}

void WelcomePage::handleDeleteProject(const RecentProject& project)
{
    const RecentProject record = project;
    const QString name = quoted(qs(record.name));
    // The QPointer becomes null if the page is destroyed while the confirmation is open, so
    // nothing below touches a deleted page.
    QPointer<WelcomePage> self(this);
    const bool yes = confirm(this, QStringLiteral("Remove from list?"),
                             name + QStringLiteral(" will be removed from recent projects.\n\n") +
                                 QString::fromLatin1(kNotDeleted),
                             QStringLiteral("Remove"));
    if (!yes || !self)
        return;
    if (changeRecent(
            [&] { return RecentProjectsStorage::removeProject(appPreferences(), m_recent, record); }))
        showNotice(this, name + QStringLiteral(" removed from list."), NoticeKind::info);
}

void WelcomePage::handleClearAll()
{
    // With nothing to clear, no dialog is shown.
    if (m_recent.empty())
        return;
    QPointer<WelcomePage> self(this);
    const bool yes = confirm(
        this, QStringLiteral("Clear all?"),
        QStringLiteral("All (%1) projects will be removed from recent projects.\n\n").arg(m_recent.size()) +
            QString::fromLatin1(kNotDeleted),
        QStringLiteral("Clear"));
    if (!yes || !self)
        return;
    // If clear throws, the notice shows and the list is kept. Otherwise the empty list becomes the
    // new state.
    const bool cleared = changeRecent([] {
        RecentProjectsStorage::clear(appPreferences());
        return RecentProjectList{};
    });
    if (cleared)
        showNotice(this, QStringLiteral("Recent projects cleared."), NoticeKind::info);
}

// Returns null when no Navigator is found, when no factory was given, or when the factory returns
// null. A page is pushed only when it exists.
QWidget* WelcomePage::openProject(const QString& name, const std::filesystem::path& folder)
{
    auto* nav = Navigator::of(this);
    if (!nav || !m_projectPage)
        return nullptr;
    QWidget* page = m_projectPage(name, folder);
    if (page)
        nav->push(page);
    return page;
}

void WelcomePage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // For example, a page 880 wide is compact and a window 700 high is tight. Both together give
    // the single scrolling column with a 24 pt headline.
    const bool compact = width() < wideLayoutMinWidth;
    // Judged on the window, not the page: a notice that takes room for a few
    // seconds must not rearrange the page.
    const bool tight = window()->height() < roomyWindowHeight;
    // The container is rebuilt only when one of the two flags actually flips, not on every resize.
    if (compact != m_compact || tight != m_tight)
        applyLayout(compact, tight);
}

void WelcomePage::applyLayout(bool compact, bool tight)
{
    // The m_layoutBuilt check lets the first call through even though (false, false) matches the
    // default flags.
    if (m_layoutBuilt && compact == m_compact && tight == m_tight)
        return;
    m_compact = compact;
    m_tight = tight;
    m_layoutBuilt = true;
    // 24 pt when either flag is set, 32 pt only for a wide, roomy page.
    m_headline->setFont(theme::font(compact || tight ? 24 : 32, QFont::ExtraBold));
    // On short windows the cards get the height: the title bar names the product already.
    m_brand->setVisible(!tight || compact);
    m_hero->layout()->setSpacing(tight ? 6 : 10);
    m_createCard->setTight(tight);

    // Move the shared pieces out of the old container before it goes.
    for (QWidget* w : {m_hero, static_cast<QWidget*>(m_createCard), static_cast<QWidget*>(m_openCard),
                       static_cast<QWidget*>(m_recentHolder)}) {
        // Deleting the old container also deletes its children. Moving these widgets onto the page
        // first keeps them alive.
        w->setParent(this);
    }
    if (m_content)
        delete m_content;
    // The page's own layout is created once. Later calls add the new container to it, and the
    // deleted old container leaves it on its own.
    if (!layout()) {
        auto* pageLayout = new QVBoxLayout(this);
        pageLayout->setContentsMargins(0, 0, 0, 0);
    }

    if (compact) {
        auto* scroll = new QScrollArea(this);
        scroll->setObjectName(QStringLiteral("welcomeCompact"));
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* column = new QWidget(scroll);
        auto* v = new QVBoxLayout(column);
        v->setContentsMargins(20, 22, 20, 24);
        v->setSpacing(18);
        v->addWidget(m_hero);
        v->addWidget(m_createCard);
        v->addWidget(m_openCard);
        // Inside the scroll column the list has no height to fill, so it gets a fixed one. The
        // wide layout undoes this by resetting both the minimum and maximum height.
        m_recentHolder->setFixedHeight(380);
        v->addWidget(m_recentHolder);
        v->addStretch(1);
        scroll->setWidget(column);
        m_content = scroll;
    } else {
        // Content at most 1240 wide, centred at the top; the cards scroll, the list fills the height.
        auto* outer = new QWidget(this);
        outer->setObjectName(QStringLiteral("welcomeWide"));
        auto* centre = new QHBoxLayout(outer);
        centre->setContentsMargins(32, tight ? 16 : 28, 32, tight ? 12 : 24);
        centre->addStretch(0);
        auto* inner = new QWidget(outer);
        inner->setMaximumWidth(1240);
        auto* innerLayout = new QVBoxLayout(inner);
        innerLayout->setContentsMargins(0, 0, 0, 0);
        innerLayout->setSpacing(tight ? 14 : 24);
        innerLayout->addWidget(m_hero);
        auto* row = new QHBoxLayout;
        row->setSpacing(24);
        auto* leftScroll = new QScrollArea(inner);
        leftScroll->setWidgetResizable(true);
        leftScroll->setFrameShape(QFrame::NoFrame);
        leftScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* left = new QWidget(leftScroll);
        auto* leftLayout = new QVBoxLayout(left);
        // Room for the cards' shadows.
        leftLayout->setContentsMargins(6, 2, 6, tight ? 4 : 16);
        leftLayout->setSpacing(tight ? 12 : 18);
        leftLayout->addWidget(m_createCard);
        // A short window has no room for both cards in one column: Open goes
        // on top of the recent list, where it sits beside the projects it adds to.
        if (!tight)
            leftLayout->addWidget(m_openCard);
        leftLayout->addStretch(1);
        leftScroll->setWidget(left);
        // The cards are never cut at the side: the column is at least as wide as they need.
        leftScroll->setMinimumWidth(
            std::max(m_createCard->minimumSizeHint().width(), tight ? 0 : m_openCard->minimumSizeHint().width()) +
            12);
        // Together with the 9 on the right, this splits the row width about 11:9. For example,
        // 1000px minus 24px spacing gives roughly 537 and 439.
        row->addWidget(leftScroll, 11);
        m_recentHolder->setMinimumHeight(0);
        m_recentHolder->setMaximumHeight(QWIDGETSIZE_MAX);
        auto* right = new QWidget(inner);
        auto* rightLayout = new QVBoxLayout(right);
        rightLayout->setContentsMargins(6, 2, 6, 6);
        if (tight) {
            rightLayout->addWidget(m_openCard);
            rightLayout->addSpacing(12);
        }
        rightLayout->addWidget(m_recentHolder);
        row->addWidget(right, 9);
        // Stretch 1 gives the row all the height below the hero, so the list can fill it.
        innerLayout->addLayout(row, 1);
        centre->addWidget(inner, 1);
        centre->addStretch(0);
        m_content = outer;
    }
    layout()->addWidget(m_content);
    // setParent hides a widget, so every shared widget has to be shown again after being moved.
    for (QWidget* w : {m_hero, static_cast<QWidget*>(m_createCard), static_cast<QWidget*>(m_openCard),
                       static_cast<QWidget*>(m_recentHolder)})
        w->show();
}

void WelcomePage::paintEvent(QPaintEvent*)
{
    // The whole rect is repainted each time, and the bottom-right centre follows width() and
    // height(), so the glows track the page size. The top-left glow runs from 20% accent over a
    // 640px radius, the bottom-right from 12% over 700px.
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgb(theme::pageBackground));
    // Two soft accent glows reaching in from the top-left and bottom-right corners.
    QRadialGradient topLeft(QPointF(0, 0), 640);
    topLeft.setColorAt(0, theme::withOpacity(theme::accent, 0.20));
    topLeft.setColorAt(1, theme::withOpacity(theme::accent, 0.0));
    p.fillRect(rect(), topLeft);
    QRadialGradient bottomRight(QPointF(width(), height()), 700);
    bottomRight.setColorAt(0, theme::withOpacity(theme::accent, 0.12));
    bottomRight.setColorAt(1, theme::withOpacity(theme::accent, 0.0));
    p.fillRect(rect(), bottomRight);
}

} // namespace kivra::ui
