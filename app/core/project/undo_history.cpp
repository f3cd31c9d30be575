/*
 * Turns each write of the project file into a patch holding only what changed, and applies those
 * patches backward to undo or forward to redo. The recorder each Action builds hands every write
 * to written() on the writing thread. written() diffs the documents, gives each document state a
 * number under m_knownMutex and queues an Arrival. takeArrivals(), run under m_mutex by every
 * public member, folds the queue into undo entries and merges consecutive writes of one action.
 * apply() copies the top entry, writes it through ProjectStore::updateVersioned only if the file
 * is still the state the entry expects, then moves the entry to the other stack and moves its
 * files.
 */
#include "core/project/undo_history.h"

#include "core/models/project.h"
#include "core/project/project_store.h"
#include "core/util/error.h"

#include <algorithm>
#include <atomic>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kivra {

// What one write changed in a value, with the value before and after of every
// part it changed, so it can be applied either way: forward (redo) turns the
// value before into the one after, backward (undo) the other way round.
struct UndoHistory::Patch {
    // Chosen by diff: object when both sides are objects, one of the array kinds when both are
    // arrays, replace for anything else.
    enum class Kind {
        replace, // the whole value: `before` became `after`
        object,  // members: changed ones (`children` under `keys`), removed and added ones
        items,   // an array of the same length: changed items (`children` at `indices`)
        splice,  // an array: from `start`, `beforeItems` became `afterItems`
        rotate,  // an array: of the `count` items from `start`, the first went last (or the last first)
    };
    Kind kind = Kind::replace;
    // Only replace patches fill before and after; the other kinds keep just the changed parts.
    Json before;
    Json after;
    // children[i] applies to member keys[i] for object patches, or to item indices[i] for items
    // patches.
    std::vector<Patch> children;
    std::vector<std::string> keys;
    std::vector<std::size_t> indices;
    // Objects whose members were added, removed or reordered: both key orders,
    // and the values of the members only one side has.
    bool reordered = false;
    std::vector<std::string> beforeKeys;
    std::vector<std::string> afterKeys;
    std::vector<Json> beforeValues; // of the members only `before` has, in beforeKeys' order
    std::vector<Json> afterValues;  // of the members only `after` has, in afterKeys' order
    // Used by splice and rotate; count is used only by rotate.
    std::size_t start = 0;
    std::size_t count = 0;
    // True when, going forward, the last item of the run moved to the front; false when the first
    // moved to the end.
    bool lastToFront = false;
    std::vector<Json> beforeItems;
    std::vector<Json> afterItems;
};

namespace {

namespace fs = std::filesystem;
using Patch = UndoHistory::Patch;

// Ids start at 1 and increase across every history in the process, so no two Actions share one;
// atomic because Actions are made on any thread.
std::uint64_t nextActionId()
{
    static std::atomic<std::uint64_t> counter{0};
    return ++counter;
}

// Declared ahead because diff, diffObject and diffArray call one another for nested values.
bool diff(const Json& before, const Json& after, Patch& patch);

// With the same keys in the same order, only changed members are recorded, and the result is false
// when none changed. Otherwise every member is recorded in both orders and the result is always
// true, even for a pure reorder: {"a":1,"b":2} to {"b":2,"a":1} gives no children and no stored
// values, only the two key orders.
bool diffObject(const Json& before, const Json& after, Patch& patch)
{
    bool sameKeys = before.size() == after.size();
    // Walks both objects in step and stops at the first position where the keys differ.
    for (auto b = before.begin(), a = after.begin(); sameKeys && b != before.end(); ++b, ++a)
        sameKeys = b.key() == a.key();
    patch.kind = Patch::Kind::object;
    if (sameKeys) {
        for (auto b = before.begin(), a = after.begin(); b != before.end(); ++b, ++a) {
            Patch child;
            if (diff(b.value(), a.value(), child)) {
                patch.keys.push_back(b.key());
                patch.children.push_back(std::move(child));
            }
        }
        return !patch.children.empty();
    }
    // Members both sides share get child patches, as in the same-key case. Members on only one
    // side keep their whole value, so apply can restore them.
    patch.reordered = true;
    for (auto b = before.begin(); b != before.end(); ++b) {
        patch.beforeKeys.push_back(b.key());
        const auto a = after.find(b.key());
        if (a == after.end()) {
            patch.beforeValues.push_back(b.value());
            continue;
        }
        Patch child;
        if (diff(b.value(), a.value(), child)) {
            patch.keys.push_back(b.key());
            patch.children.push_back(std::move(child));
        }
    }
    for (auto a = after.begin(); a != after.end(); ++a) {
        patch.afterKeys.push_back(a.key());
        if (!before.contains(a.key()))
            patch.afterValues.push_back(a.value());
    }
    return true;
}

// Trims the common prefix and suffix, then classifies the changed middle run of m old and n new
// items. For example, [A,B,C,D] to [A,C,D,B] gives prefix 1, suffix 0 and m = n = 3. Since
// after[3] == before[1] and the rest shift left by one, it becomes a rotate at start 1, count 3,
// first to last.
bool diffArray(const Json& before, const Json& after, Patch& patch)
{
    const std::size_t nb = before.size(), na = after.size();
    std::size_t prefix = 0;
    while (prefix < nb && prefix < na && before[prefix] == after[prefix])
        ++prefix;
    std::size_t suffix = 0;
    // The bound min(nb, na) - prefix keeps the suffix from overlapping the prefix. prefix never
    // exceeds the smaller size, so it cannot underflow.
    while (suffix < std::min(nb, na) - prefix && before[nb - 1 - suffix] == after[na - 1 - suffix])
        ++suffix;
    const std::size_t m = nb - prefix - suffix, n = na - prefix - suffix;
    // Identical arrays: nothing to record.
    if (m == 0 && n == 0)
        return false;
    // A run of one item cannot be rotated. For m == 2, a swap matches firstWentLast first, so that
    // case wins.
    if (m == n && m >= 2) {
        // One item moved from one end of the changed run to the other.
        bool firstWentLast = after[prefix + m - 1] == before[prefix];
        for (std::size_t i = 0; firstWentLast && i + 1 < m; ++i)
            firstWentLast = after[prefix + i] == before[prefix + i + 1];
        bool lastWentFirst = !firstWentLast && after[prefix] == before[prefix + m - 1];
        for (std::size_t i = 0; lastWentFirst && i + 1 < m; ++i)
            lastWentFirst = after[prefix + i + 1] == before[prefix + i];
        if (firstWentLast || lastWentFirst) {
            patch.kind = Patch::Kind::rotate;
            patch.start = prefix;
            patch.count = m;
            patch.lastToFront = lastWentFirst;
            return true;
        }
    }
    // Same length but no single move: one child patch per changed position in the run.
    if (m == n) {
        patch.kind = Patch::Kind::items;
        for (std::size_t i = prefix; i < prefix + m; ++i) {
            Patch child;
            if (diff(before[i], after[i], child)) {
                patch.indices.push_back(i);
                patch.children.push_back(std::move(child));
            }
        }
        return true;
    }
    // Lengths differ, so the whole runs are kept. [A,B,C] to [A,X,Y,C] gives start 1, beforeItems
    // [B], afterItems [X,Y].
    patch.kind = Patch::Kind::splice;
    patch.start = prefix;
    patch.beforeItems.assign(before.begin() + static_cast<std::ptrdiff_t>(prefix),
                             before.begin() + static_cast<std::ptrdiff_t>(prefix + m));
    patch.afterItems.assign(after.begin() + static_cast<std::ptrdiff_t>(prefix),
                            after.begin() + static_cast<std::ptrdiff_t>(prefix + n));
    return true;
}

// Fills `patch` with what turned `before` into `after`; false when they are equal.
bool diff(const Json& before, const Json& after, Patch& patch)
{
    if (before.is_object() && after.is_object())
        return diffObject(before, after, patch);
    if (before.is_array() && after.is_array())
        return diffArray(before, after, patch);
    // Scalars, or values of different types, are compared whole.
    if (before == after)
        return false;
    patch.kind = Patch::Kind::replace;
    patch.before = before;
    patch.after = after;
    return true;
}

// Thrown when the document does not have the shape a patch expects. In apply it is raised inside
// the update callback.
[[noreturn]] void misfit()
{
    throw Error(std::string(projectFileLabel) + ": the undo step no longer fits the project file");
}

void applyPatch(Json& value, const Patch& patch, bool forward);

// Without reordering, each changed member is patched where it stands. With reordering, a new
// object is built in the target side's key order. Shared members are moved over and patched if
// they changed. Members only the target side has take their stored values. Members only the side
// being left has are dropped by not being copied.
void applyObject(Json& value, const Patch& patch, bool forward)
{
    if (!value.is_object())
        misfit();
    if (!patch.reordered) {
        for (std::size_t i = 0; i < patch.children.size(); ++i) {
            const auto member = value.find(patch.keys[i]);
            if (member == value.end())
                misfit();
            applyPatch(member.value(), patch.children[i], forward);
        }
        return;
    }
    const auto& targetKeys = forward ? patch.afterKeys : patch.beforeKeys;
    const auto& otherKeys = forward ? patch.beforeKeys : patch.afterKeys;
    const auto& newValues = forward ? patch.afterValues : patch.beforeValues;
    // The document must have as many members as the side being left; otherwise it is not the
    // document this patch started from.
    if (value.size() != otherKeys.size())
        misfit();
    Json result = Json::object();
    // Stored values were recorded in their side's key order, so walking targetKeys consumes them
    // in the same sequence.
    std::size_t nextNew = 0;
    for (const std::string& key : targetKeys) {
        const auto member = value.find(key);
        const bool shared = std::find(otherKeys.begin(), otherKeys.end(), key) != otherKeys.end();
        if (!shared) {
            if (nextNew >= newValues.size())
                misfit();
            result[key] = newValues[nextNew++];
            continue;
        }
        if (member == value.end())
            misfit();
        // Moving out of value is harmless because value is replaced whole at the end.
        Json moved = std::move(member.value());
        const auto child = std::find(patch.keys.begin(), patch.keys.end(), key);
        if (child != patch.keys.end())
            applyPatch(moved, patch.children[static_cast<std::size_t>(child - patch.keys.begin())], forward);
        result[key] = std::move(moved);
    }
    value = std::move(result);
}

void applyArray(Json& value, const Patch& patch, bool forward)
{
    if (!value.is_array())
        misfit();
    auto& items = value.get_ref<Json::array_t&>();
    switch (patch.kind) {
    case Patch::Kind::items:
        for (std::size_t i = 0; i < patch.children.size(); ++i) {
            if (patch.indices[i] >= items.size())
                misfit();
            applyPatch(items[patch.indices[i]], patch.children[i], forward);
        }
        return;
    case Patch::Kind::splice: {
        const auto& removed = forward ? patch.beforeItems : patch.afterItems;
        const auto& inserted = forward ? patch.afterItems : patch.beforeItems;
        // Removes the run the side being left holds and inserts the other side's items at the same
        // start. Undoing the [A,X,Y,C] splice above removes [X,Y] at 1 and inserts [B], giving
        // [A,B,C]. Only bounds are checked, not the removed items' contents.
        if (patch.start + removed.size() > items.size())
            misfit();
        const auto at = items.begin() + static_cast<std::ptrdiff_t>(patch.start);
        const auto rest = items.erase(at, at + static_cast<std::ptrdiff_t>(removed.size()));
        items.insert(rest, inserted.begin(), inserted.end());
        return;
    }
    case Patch::Kind::rotate: {
        if (patch.count < 2 || patch.start + patch.count > items.size())
            misfit();
        // Forward with lastToFront false: [A,B,C] rotated by one from first gives [B,C,A].
        // Backward, the opposite rotate restores [A,B,C].
        const auto first = items.begin() + static_cast<std::ptrdiff_t>(patch.start);
        const auto last = first + static_cast<std::ptrdiff_t>(patch.count);
        // Forward, the first goes last (or the last first); backward the other way.
        if (patch.lastToFront == forward)
            std::rotate(first, last - 1, last);
        else
            std::rotate(first, first + 1, last);
        return;
    }
    // applyPatch sends replace and object patches elsewhere; an unexpected kind still fails
    // instead of leaving the document half done.
    default:
        misfit();
    }
}

// forward is true for redo, turning before into after; false for undo.
void applyPatch(Json& value, const Patch& patch, bool forward)
{
    switch (patch.kind) {
    case Patch::Kind::replace:
        value = forward ? patch.after : patch.before;
        return;
    case Patch::Kind::object:
        applyObject(value, patch, forward);
        return;
    default:
        applyArray(value, patch, forward);
    }
}

} // namespace

// A limit of 0 is raised to 1, so the newest step is always kept. The key is computed once for
// sameProject.
UndoHistory::UndoHistory(fs::path folder, std::size_t limit, std::function<void()> onArrival)
    : m_folder(std::move(folder)), m_key(ProjectStore::keyFor(m_folder)), m_limit(limit == 0 ? 1 : limit),
      m_onArrival(std::move(onArrival))
{
}

// The recorder holds a raw pointer. m_recorder is declared after m_history, so it is destroyed
// first, and the pointer never outlives the shared_ptr that keeps the history alive. The label is
// copied into the lambda because it runs on the writing thread.
UndoHistory::Action::Action(std::shared_ptr<UndoHistory> history, std::string label)
    : m_history(std::move(history)), m_id(nextActionId()), m_label(std::move(label)),
      m_recorder([history = m_history.get(), id = m_id, label = m_label](const ProjectStore::Write& write) {
          history->written(write, id, label);
      })
{
}

TrashedFile UndoHistory::Action::moveToTrash(const fs::path& file)
{
    TrashedFile trashed = Trash::moveToTrash(file, m_history->folder());
    // A file arrival has no patch and state numbers 0. If Trash throws, nothing arrives.
    m_history->arrive({m_id, m_label, nullptr, 0, 0, trashed});
    return trashed;
}

void UndoHistory::written(const ProjectStore::Write& write, std::uint64_t action, const std::string& label)
{
    if (!sameProject(write.folder))
        return;
    // A write from no document cannot be undone (the file is never removed),
    // and one that changed nothing has nothing to undo.
    std::shared_ptr<Patch> patch;
    if (write.before) {
        patch = std::make_shared<Patch>();
        // An unchanged document gives no patch, but the known state below is still updated.
        if (!diff(*write.before, write.after, *patch))
            patch.reset();
    }
    std::uint64_t before = 0, after = 0;
    {
        const std::lock_guard lock(m_knownMutex);
        if (write.before)
            before = isKnown(write.before, write.beforeVersion) ? m_known.state : ++m_lastState;
        // A write that changed nothing keeps the same number. A write with no previous document
        // still gets a fresh one, so a later undo never expects state 0.
        after = patch || !before ? ++m_lastState : before;
        m_known = {after, write.afterVersion, write.text};
    }
    arrive({action, label, std::move(patch), before, after, std::nullopt});
}

bool UndoHistory::isKnown(const std::optional<Json>& document, std::uint64_t version) const
{
    if (m_known.state == 0 || !document)
        return false;
    // Version 0 means the store gave no version, so it never vouches.
    if (version != 0 && version == m_known.version)
        return true; // the store vouches it is the document known
    if (!m_known.text)
        return false;
    try {
        // Falls back to comparing documents, so the same content written again by someone else
        // still counts as known.
        return *document == Json::parse(*m_known.text);
    } catch (const Json::exception&) {
        return false;
    }
}

bool UndoHistory::sameProject(const fs::path& folder) const
{
    // The cheap path comparison comes first; keyFor is called only when the paths differ.
    return folder == m_folder || ProjectStore::keyFor(folder) == m_key;
}

void UndoHistory::arrive(Arrival arrival)
{
    {
        const std::lock_guard lock(m_inboxMutex);
        m_inbox.push_back(std::move(arrival));
    }
    // Called after the inbox lock is released, so the callback may call back into the history.
    if (m_onArrival)
        m_onArrival();
}

void UndoHistory::takeArrivals()
{
    std::vector<Arrival> arrived;
    {
        const std::lock_guard lock(m_inboxMutex);
        // Swapping keeps the inbox lock short; arrivals are processed afterwards under the
        // caller's m_mutex only.
        arrived.swap(m_inbox);
    }
    for (Arrival& arrival : arrived) {
        if (arrival.file) {
            // Any recorded change ends the redo steps, as any new edit does.
            m_redo.clear();
            // A removed file joins the step its action wrote, or is a step of its own.
            if (!m_undo.empty() && m_undo.back().action == arrival.action) {
                m_undo.back().files.push_back(std::move(*arrival.file));
                continue;
            }
            m_undo.push_back({arrival.action, std::move(arrival.label), {}, 0, 0, {std::move(*arrival.file)}});
            while (m_undo.size() > m_limit)
                m_undo.pop_front();
            continue;
        }
        if (!arrival.patch)
            continue; // nothing to undo
        m_redo.clear();
        if (!m_undo.empty()) {
            Entry& top = m_undo.back();
            // A step holding only files gets its first document write and takes that write's state
            // numbers.
            if (top.action == arrival.action && top.patches.empty()) {
                // The action removed files first and now writes the document.
                top.patches.push_back(std::move(arrival.patch));
                top.before = arrival.before;
                top.after = arrival.after;
                continue;
            }
            // The same action continues only if this write starts from the document its previous
            // write left. A write from a state that changed in between starts a new step.
            if (top.action == arrival.action && top.after == arrival.before) {
                top.patches.push_back(std::move(arrival.patch)); // the same action goes on
                top.after = arrival.after;
                continue;
            }
        }
        m_undo.push_back(
            {arrival.action, std::move(arrival.label), {std::move(arrival.patch)}, arrival.before, arrival.after, {}});
        while (m_undo.size() > m_limit)
            m_undo.pop_front();
    }
}

// Each query takes arrivals in first, so its answer counts writes already handed over.
bool UndoHistory::canUndo()
{
    const std::lock_guard lock(m_mutex);
    takeArrivals();
    return !m_undo.empty();
}

bool UndoHistory::canRedo()
{
    const std::lock_guard lock(m_mutex);
    takeArrivals();
    return !m_redo.empty();
}

std::string UndoHistory::undoLabel()
{
    const std::lock_guard lock(m_mutex);
    takeArrivals();
    return m_undo.empty() ? std::string() : m_undo.back().label;
}

std::string UndoHistory::redoLabel()
{
    const std::lock_guard lock(m_mutex);
    takeArrivals();
    return m_redo.empty() ? std::string() : m_redo.back().label;
}

std::size_t UndoHistory::undoCount()
{
    const std::lock_guard lock(m_mutex);
    takeArrivals();
    return m_undo.size();
}

std::size_t UndoHistory::redoCount()
{
    const std::lock_guard lock(m_mutex);
    takeArrivals();
    return m_redo.size();
}

void UndoHistory::clear()
{
    const std::lock_guard lock(m_mutex);
    takeArrivals();
    m_undo.clear();
    m_redo.clear();
    {
        const std::lock_guard known(m_knownMutex);
        // Resetting the known state makes the next write start from an unknown document, so no
        // later write can link to a forgotten step.
        m_known = {};
    }
#if defined(__GLIBC__)
    malloc_trim(0); // the steps' memory goes back to the system
#endif
}

UndoHistory::Result UndoHistory::undo()
{
    // Undo applies the entry's patches backward, newest first.
    return apply(true);
}

UndoHistory::Result UndoHistory::redo()
{
    return apply(false);
}

UndoHistory::Result UndoHistory::apply(bool undo)
{
    for (;;) {
        Entry entry;
        {
            const std::lock_guard lock(m_mutex);
            takeArrivals();
            if (undo ? m_undo.empty() : m_redo.empty())
                return {Status::nothingToDo, {}, {}, {}};
            // Copied because the lock is released during the write. Patches are shared pointers,
            // so only the pointers are copied.
            entry = undo ? m_undo.back() : m_redo.back();
        }
        bool replaced = true;
        if (!entry.patches.empty()) {
            // Undo expects the file at the entry's after state and leaves it at before; redo the
            // reverse.
            const std::uint64_t from = undo ? entry.after : entry.before;
            const std::uint64_t to = undo ? entry.before : entry.after;
            // Never under m_mutex: a writer on another thread hands its step over
            // while it holds the project's lock.
            replaced = ProjectStore::updateVersioned(
                m_folder,
                [&](std::optional<Json>& document, std::uint64_t version) {
                    {
                        const std::lock_guard known(m_knownMutex);
                        // Refuses when the history's last known document is not the one this entry
                        // left, or the file is no longer that document.
                        if (m_known.state != from || !isKnown(document, version))
                            return false;
                    }
                    if (undo) {
                        for (auto patch = entry.patches.rbegin(); patch != entry.patches.rend(); ++patch)
                            applyPatch(*document, **patch, false);
                    } else {
                        for (const PatchPtr& patch : entry.patches)
                            applyPatch(*document, *patch, true);
                    }
                    return true;
                },
                [&](std::uint64_t version, std::shared_ptr<const std::string> text) {
                    const std::lock_guard known(m_knownMutex);
                    // Records the written document as known under the target state, so the next
                    // undo, redo or write continues from it.
                    m_known = {to, version, std::move(text)};
                });
        }
        Result result{Status::done, entry.label, {}, {}};
        // Files move only once the document step succeeded, or when the step has none, so they
        // follow the document.
        if (replaced)
            moveFiles(entry, undo, result);

        const std::lock_guard lock(m_mutex);
        // Copied because entry may be moved into the other stack below.
        std::string label = entry.label;
        if (replaced) {
            // Only this thread takes arrivals in, so the entry is still on top.
            if (undo) {
                m_undo.pop_back();
                m_redo.push_back(std::move(entry));
            } else {
                m_redo.pop_back();
                m_undo.push_back(std::move(entry));
            }
            // Steps written after this one are new actions: they end the redo.
            takeArrivals();
            return result;
        }
        {
            // A step of this app written meanwhile moved the file on: the
            // next try undoes that one first.
            const std::lock_guard inbox(m_inboxMutex);
            // Pending arrivals may be this app's own newer write. On the next pass, takeArrivals
            // puts it on top of undo, so it is undone first. For a redo, the arrival clears the
            // redo steps, and the next pass answers nothingToDo.
            if (!m_inbox.empty())
                continue;
        }
        // The file was changed from outside: every entry on this stack leads from a state that no
        // longer exists.
        if (undo)
            m_undo.clear();
        else
            m_redo.clear();
        return {Status::changedElsewhere, std::move(label), {}, {}};
    }
}

// Failures become messages rather than exceptions, so one failing file does not stop the others.
void UndoHistory::moveFiles(Entry& entry, bool undo, Result& result)
{
    if (undo) {
        // Put back in the reverse order of their removal.
        for (auto it = entry.files.rbegin(); it != entry.files.rend(); ++it) {
            try {
                Trash::restore(*it);
                result.files.push_back(it->original);
            } catch (const std::exception& error) {
                result.fileProblems.emplace_back(error.what());
            }
        }
        return;
    }
    for (TrashedFile& file : entry.files) {
        try {
            // The stored record is replaced with the new trash entry, so a later undo of this step
            // restores from where the file now is.
            file = Trash::moveToTrash(file.original, m_folder);
            result.files.push_back(file.original);
        } catch (const std::exception& error) {
            result.fileProblems.emplace_back(error.what());
        }
    }
}

} // namespace kivra
