#pragma once
// The first page: create a project, open a project folder, or reopen a recent one.
#include "core/project/recent_projects_storage.h"

#include <QWidget>

#include <filesystem>
#include <functional>

class QLabel;
class QScrollArea;
class QStackedWidget;

namespace kivra::ui {

class CreateProjectCard;
class OpenProjectCard;
class RecentProjectsPanel;

class WelcomePage : public QWidget {
    Q_OBJECT
  public:
    // Below this width the page shows one scrolling column.
    static constexpr int wideLayoutMinWidth = 900;
    // In windows lower than this the page packs tighter, so the cards fit
    // without scrolling at the smallest window (900 × 600).
    static constexpr int roomyWindowHeight = 760;

    // Makes the page that shows a project the user opened (created, picked or
    // recent), to be pushed on the page stack; the application's entry hands
    // in the tour editor.
    using ProjectPage = std::function<QWidget*(const QString& name, const std::filesystem::path& folder)>;

    explicit WelcomePage(ProjectPage projectPage, QWidget* parent = nullptr);

    const RecentProjectList& recentProjects() const { return m_recent; }
    bool loading() const { return m_loading; }
    bool compact() const { return m_compact; }

    CreateProjectCard* createCard() const { return m_createCard; }
    OpenProjectCard* openCard() const { return m_openCard; }
    RecentProjectsPanel* recentPanel() const { return m_recentPanel; }

    void handleCreate(const QString& name, const std::filesystem::path& folder);
    void handleOpenExisting(const QString& title, const std::filesystem::path& folder);
    // Opens `folder` as the Open card does (checked, recorded in the recent
    // list, the project's page pushed), e.g. for a folder named on the command line.
    void openProjectFolder(const std::filesystem::path& folder);
    void handleOpenProject(const RecentProject& project);
    void handleDeleteProject(const RecentProject& project);
    void handleClearAll();

  protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

  private:
    void loadRecentProjects();
    void setRecent(RecentProjectList list);
    // The project's page it pushed (nullptr outside a page stack).
    QWidget* openProject(const QString& name, const std::filesystem::path& folder);
    void applyLayout(bool compact, bool tight);
    // Runs a change of the stored list; false (with a notice) when storing failed.
    template <typename Change> bool changeRecent(Change change);

    ProjectPage m_projectPage;
    RecentProjectList m_recent;
    bool m_loading = true;
    bool m_compact = false;
    bool m_tight = false;
    bool m_layoutBuilt = false;

    QWidget* m_content = nullptr; // the current layout's container
    QWidget* m_hero;
    QWidget* m_brand;
    QLabel* m_headline;
    CreateProjectCard* m_createCard;
    OpenProjectCard* m_openCard;
    QStackedWidget* m_recentHolder; // spinner, then the panel
    RecentProjectsPanel* m_recentPanel;
};

} // namespace kivra::ui
