/*
 * Declares the two widgets of the welcome screen's recent-projects list. RecentProjectsPanel takes
 * three callbacks in Callbacks, shows a RecentProjectList through setProjects, and builds its view
 * from a header, a Clear all button, a stacked body and a vertical list layout. RecentProjectTile
 * stands for one project: it keeps its own copy of the RecentProject and an open callback, and
 * tracks hover state. Its remove button is faded through an opacity effect driven by a property
 * animation.
 */
#pragma once
// The welcome screen's list of recent projects.
#include "core/models/recent_project.h"
#include "core/project/recent_projects_storage.h"

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace kivra::ui {

class PanelCard;
class PanelHeader;

// One project: icon, name, folder, a remove button shown while hovered, a chevron.
class RecentProjectTile : public QWidget {
    Q_OBJECT
  public:
    RecentProjectTile(const RecentProject& project, std::function<void()> onOpen,
                      std::function<void()> onRemove, QWidget* parent = nullptr);
    const RecentProject& project() const { return m_project; }
    bool hovered() const { return m_hovered; }
    QPushButton* removeButton() const { return m_remove; }

  protected:
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void paintEvent(QPaintEvent*) override;

  private:
    void setHovered(bool hovered);
    RecentProject m_project;
    std::function<void()> m_onOpen;
    bool m_hovered = false;
    QPushButton* m_remove;
    QGraphicsOpacityEffect* m_removeOpacity;
    // Animates m_removeOpacity so the remove button fades in and out with the hover state, instead
    // of appearing and vanishing at once.
    QPropertyAnimation* m_fade;
};

class RecentProjectsPanel : public QWidget {
    Q_OBJECT
  public:
    // The welcome page fills these with its own handlers. Open and remove receive the project that
    // was acted on. clearAll takes no argument.
    struct Callbacks {
        std::function<void(const RecentProject&)> open;
        std::function<void(const RecentProject&)> remove;
        std::function<void()> clearAll;
    };
    // The callbacks are taken by value and kept in m_callbacks for the panel's lifetime.
    explicit RecentProjectsPanel(Callbacks callbacks, QWidget* parent = nullptr);

    // Takes the whole list each time. The welcome page calls it after every change to its stored
    // list.
    void setProjects(const RecentProjectList& projects);
    QList<RecentProjectTile*> tiles() const;
    QString subtitle() const;

  private:
    Callbacks m_callbacks;
    PanelHeader* m_header;
    QPushButton* m_clearAll;
    QStackedWidget* m_body;
    QWidget* m_list;
    QVBoxLayout* m_listLayout;
};

} // namespace kivra::ui
