#pragma once
// The undo history of each project while the app runs, shared by every
// screen and window that edits it.
//
// Every edit that writes the project file runs inside an action named for the
// user ("add hotspot "Door"", as the Undo tooltip reads it):
//
//   ProjectUndo::record(m_folder, tr("add hotspot %1").arg(quoted(name)), [&] {
//       KvrService::addHotspot(m_folder, panofile, position, name);
//   });
//
// An edit that removes a file takes the action and moves the file to the
// trash through it, so Undo brings the file back:
//
//   ProjectUndo::record(m_folder, label, [&](UndoHistory::Action& action) {
//       KvrService::removePanorama(m_folder, name);
//       action.moveToTrash(file);
//   });
//
// Work on a worker thread makes its own action there, from the history taken
// on the window thread:
//
//   auto history = ProjectUndo::historyOf(m_folder);
//   QtConcurrent::run([history] { UndoHistory::Action action(history, "…"); … });
//
// The steps (see core/project/undo_history.h) are taken in on the window
// thread; `changed` tells the Undo and Redo controls.
#include "core/project/undo_history.h"

#include <QObject>
#include <QString>

#include <filesystem>
#include <memory>
#include <type_traits>
#include <utility>

namespace kivra::ui {

class ProjectUndo : public QObject {
    Q_OBJECT
  public:
    // The project's history object (created on first use, owned by the
    // application). Window thread only.
    static ProjectUndo* of(const std::filesystem::path& folder);
    // The project's history itself; any thread.
    static std::shared_ptr<UndoHistory> historyOf(const std::filesystem::path& folder);

    // Runs `edit` on this thread as one undo step named `label`.
    template <typename Edit>
    static auto record(const std::filesystem::path& folder, const QString& label, Edit&& edit)
    {
        struct Done {
            std::filesystem::path folder;
            ~Done() { ProjectUndo::stepTaken(folder); }
        } done{folder};
        UndoHistory::Action action(historyOf(folder), label.toStdString());
        // An edit that removes files takes the action, to move them to the
        // trash as part of the step.
        if constexpr (std::is_invocable_v<Edit, UndoHistory::Action&>)
            return std::forward<Edit>(edit)(action);
        else
            return std::forward<Edit>(edit)();
    }

    std::shared_ptr<UndoHistory> history() const { return m_history; }
    const std::filesystem::path& folder() const { return m_history->folder(); }

  signals:
    // Steps arrived, or an undo or redo happened: refresh the controls.
    void changed();

  private:
    explicit ProjectUndo(std::shared_ptr<UndoHistory> history);
    static void stepTaken(const std::filesystem::path& folder);
    friend struct ProjectUndoRegistry;

    std::shared_ptr<UndoHistory> m_history;
};

} // namespace kivra::ui
