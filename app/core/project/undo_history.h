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
// transactions of one action in a row become one step). It keeps only what
// the action changed: the members and array items it added, removed, moved
// or set, each with its value before and after (the rest of the document is
// not copied), so undo and redo put back exactly what the action found or
// left, in the same key order, unknown members included.
//
// Either one writes only when the file's document is still the one the step
// left (or its undo left); when something else changed the file since
// (another program, an edit made outside any action) nothing is written and
// the answer says so. The refused step and every older one (they all lead to
// the state that is gone) are then dropped for undo; a refused redo drops the
// redo steps. The history knows the document it last wrote or saw written
// (its version, from the store, and its bytes): while the store vouches that
// the file is still that version nothing is compared; otherwise the file's
// document is compared with those bytes decoded, so a file rewritten with the
// same document by someone else still undoes.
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

    // What one write changed in the document (defined in the source file).
    struct Patch;

  private:
    using PatchPtr = std::shared_ptr<const Patch>;
    struct Entry {
        std::uint64_t action = 0;
        std::string label;
        // The writes of the step, oldest first; empty for a step that only
        // removed files.
        std::vector<PatchPtr> patches;
        // The documents before and after, as numbers of this history: equal
        // numbers, equal documents.
        std::uint64_t before = 0;
        std::uint64_t after = 0;
        std::vector<TrashedFile> files;
    };
    struct Arrival {
        std::uint64_t action = 0;
        std::string label;
        PatchPtr patch;
        std::uint64_t before = 0;
        std::uint64_t after = 0;
        std::optional<TrashedFile> file;
    };
    // The document the history last wrote or saw written.
    struct Known {
        std::uint64_t state = 0;   // its number in this history; 0: none
        std::uint64_t version = 0; // the store's version of it
        std::shared_ptr<const std::string> text;
    };

    void written(const ProjectStore::Write& write, std::uint64_t action, const std::string& label);
    // Whether `document` (of store version `version`) is the known one; call
    // with m_knownMutex held.
    bool isKnown(const std::optional<Json>& document, std::uint64_t version) const;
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

    // Changed inside the project's transactions (so in the order the file
    // was written) and by clear(); never held into a transaction.
    std::mutex m_knownMutex;
    Known m_known;
    std::uint64_t m_lastState = 0;

    std::mutex m_mutex;        // the stacks; never held into a transaction
    std::deque<Entry> m_undo;     // oldest first
    std::vector<Entry> m_redo;    // next redo last
};

} // namespace kivra
