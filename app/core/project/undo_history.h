#pragma once
#include "core/project/project_store.h"
#include "core/util/trash.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kivra {

// The undo and redo steps of one project.
//
// A step is one user action: every transaction that wrote the project file
// while the action's UndoHistory::Action lived on its thread (several
// transactions of one action in a row become one step). It keeps the whole
// document before and after, so undo and redo put back exactly what the
// action found or left:
//   undo = ProjectStore::replaceIf(folder, step.after, step.before)
//   redo = ProjectStore::replaceIf(folder, step.before, step.after)
// Either one writes only when the file is still as the step left it (or as
// its undo left it); when something else changed the file since (another
// program, an edit made outside any action) nothing is written and the
// answer says so. The refused step and every older one (they all lead to the
// state that is gone) are then dropped for undo; a refused redo drops the
// redo steps.
//
// Files an action removed through Action::moveToTrash belong to its step: the
// undo puts them back where they were (after the document, when the step has
// one), the redo moves them to the trash again. A removal that wrote no
// document (a picture no part of the tour uses) is a step of its own.
//
// Actions may run on any thread. Their steps arrive in the order the file was
// written (they are handed over under the project's lock) and are taken into
// the history by the next call of any other member; those members, undo and
// redo included, belong to one thread (the window thread in the app).
class UndoHistory : public std::enable_shared_from_this<UndoHistory> {
  public:
    static constexpr std::size_t defaultLimit = 200;

    // `onArrival` is called on the writing thread after a step arrived (not
    // under any lock of the history); the app uses it to refresh its controls.
    explicit UndoHistory(std::filesystem::path folder, std::size_t limit = defaultLimit,
                         std::function<void()> onArrival = {});
    UndoHistory(const UndoHistory&) = delete;
    UndoHistory& operator=(const UndoHistory&) = delete;

    const std::filesystem::path& folder() const { return m_folder; }
    std::size_t limit() const { return m_limit; }

    // Records the project's writes on this thread as one step named `label`
    // (a phrase such as `add hotspot "Door"`) while it lives. Writes of other
    // projects are not recorded. Keeps the history alive.
    class Action {
      public:
        Action(std::shared_ptr<UndoHistory> history, std::string label);
        ~Action() = default;
        Action(const Action&) = delete;
        Action& operator=(const Action&) = delete;

        // Moves a file of the project to the trash (see core/util/trash.h) as
        // part of this step. Throws kivra::Error when it cannot; nothing is
        // recorded then.
        TrashedFile moveToTrash(const std::filesystem::path& file);

      private:
        std::shared_ptr<UndoHistory> m_history;
        std::uint64_t m_id;
        std::string m_label;
        ProjectStore::Recorder m_recorder;
    };

    bool canUndo();
    bool canRedo();
    // The label of the step the next undo / redo would take back / make
    // again; empty when there is none.
    std::string undoLabel();
    std::string redoLabel();
    std::size_t undoCount();
    std::size_t redoCount();

    enum class Status {
        done,             // the file is as before (undo) / after (redo) the step
        nothingToDo,      // no step to undo / redo
        changedElsewhere, // the file changed since: nothing written, steps dropped
    };
    struct Result {
        Status status = Status::nothingToDo;
        std::string label; // the step's label
        // Files the step put back (undo) or moved to the trash again (redo).
        std::vector<std::filesystem::path> files;
        // Files it could not: one sentence each, naming the file.
        std::vector<std::string> fileProblems;
    };
    // Reading or writing errors propagate as kivra::Error; the file and the
    // history are then as they were.
    Result undo();
    Result redo();

    // Forgets every step (e.g. when the project was replaced as a whole).
    void clear();

  private:
    // A document as compact JSON text (smaller than the parsed tree).
    using State = std::shared_ptr<const std::string>;
    struct Entry {
        std::uint64_t action = 0;
        std::string label;
        State before; // both empty for a step that only removed files
        State after;
        std::vector<TrashedFile> files;
    };
    struct Arrival {
        std::uint64_t action = 0;
        std::string label;
        std::optional<ProjectStore::Step> step;
        std::optional<TrashedFile> file;
    };

    void arrive(Arrival arrival);
    // Takes arrived steps into the history; call with m_mutex held.
    void takeArrivals();
    bool sameProject(const std::filesystem::path& folder) const;
    Result apply(bool undo);
    // Puts the step's files back (undo) or moves them to the trash again (redo).
    void moveFiles(Entry& entry, bool undo, Result& result);

    const std::filesystem::path m_folder;
    const std::string m_key;
    const std::size_t m_limit;
    const std::function<void()> m_onArrival;

    std::mutex m_inboxMutex; // only around m_inbox; never held into a transaction
    std::vector<Arrival> m_inbox;

    std::mutex m_mutex;        // the stacks; never held into a transaction
    std::deque<Entry> m_undo;     // oldest first
    std::vector<Entry> m_redo;    // next redo last
};

} // namespace kivra
