#include "core/project/undo_history.h"

#include "core/project/project_store.h"

#include <atomic>

namespace kivra {
namespace {

namespace fs = std::filesystem;

std::uint64_t nextActionId()
{
    static std::atomic<std::uint64_t> counter{0};
    return ++counter;
}

} // namespace

UndoHistory::UndoHistory(fs::path folder, std::size_t limit, std::function<void()> onArrival)
    : m_folder(std::move(folder)), m_key(ProjectStore::keyFor(m_folder)), m_limit(limit == 0 ? 1 : limit),
      m_onArrival(std::move(onArrival))
{
}

UndoHistory::Action::Action(std::shared_ptr<UndoHistory> history, std::string label)
    : m_history(std::move(history)), m_id(nextActionId()), m_label(std::move(label)),
      m_recorder([history = m_history.get(), id = m_id, label = m_label](ProjectStore::Step step) {
          if (history->sameProject(step.folder))
              history->arrive({id, label, std::move(step), std::nullopt});
      })
{
}

TrashedFile UndoHistory::Action::moveToTrash(const fs::path& file)
{
    TrashedFile trashed = Trash::moveToTrash(file, m_history->folder());
    m_history->arrive({m_id, m_label, std::nullopt, trashed});
    return trashed;
}

bool UndoHistory::sameProject(const fs::path& folder) const
{
    return folder == m_folder || ProjectStore::keyFor(folder) == m_key;
}

void UndoHistory::arrive(Arrival arrival)
{
    {
        const std::lock_guard lock(m_inboxMutex);
        m_inbox.push_back(std::move(arrival));
    }
    if (m_onArrival)
        m_onArrival();
}

void UndoHistory::takeArrivals()
{
    std::vector<Arrival> arrived;
    {
        const std::lock_guard lock(m_inboxMutex);
        arrived.swap(m_inbox);
    }
    for (Arrival& arrival : arrived) {
        if (arrival.file) {
            m_redo.clear();
            // A removed file joins the step its action wrote, or is a step of its own.
            if (!m_undo.empty() && m_undo.back().action == arrival.action) {
                m_undo.back().files.push_back(std::move(*arrival.file));
                continue;
            }
            m_undo.push_back({arrival.action, std::move(arrival.label), nullptr, nullptr, {std::move(*arrival.file)}});
            while (m_undo.size() > m_limit)
                m_undo.pop_front();
            continue;
        }
        if (!arrival.step)
            continue;
        // A step from no document cannot be undone (the file is never
        // removed), and one that changed nothing has nothing to undo.
        if (!arrival.step->before || *arrival.step->before == arrival.step->after)
            continue;
        auto before = std::make_shared<const std::string>(arrival.step->before->dump());
        auto after = std::make_shared<const std::string>(arrival.step->after.dump());
        m_redo.clear();
        if (!m_undo.empty()) {
            Entry& top = m_undo.back();
            if (top.action == arrival.action && !top.after) {
                // The action removed files first and now writes the document.
                top.before = std::move(before);
                top.after = std::move(after);
                continue;
            }
            if (top.after && *top.after == *before) {
                if (top.action == arrival.action) {
                    top.after = std::move(after); // the same action goes on
                    continue;
                }
                before = top.after; // share the text
            }
        }
        m_undo.push_back({arrival.action, std::move(arrival.label), std::move(before), std::move(after), {}});
        while (m_undo.size() > m_limit)
            m_undo.pop_front();
    }
}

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
}

UndoHistory::Result UndoHistory::undo()
{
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
            entry = undo ? m_undo.back() : m_redo.back();
        }
        bool replaced = true;
        if (entry.before && entry.after) {
            const Json expected = Json::parse(undo ? *entry.after : *entry.before);
            const Json replacement = Json::parse(undo ? *entry.before : *entry.after);
            // Never under m_mutex: a writer on another thread hands its step over
            // while it holds the project's lock.
            replaced = ProjectStore::replaceIf(m_folder, expected, replacement);
        }
        Result result{Status::done, entry.label, {}, {}};
        if (replaced)
            moveFiles(entry, undo, result);

        const std::lock_guard lock(m_mutex);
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
            if (!m_inbox.empty())
                continue;
        }
        if (undo)
            m_undo.clear();
        else
            m_redo.clear();
        return {Status::changedElsewhere, std::move(label), {}, {}};
    }
}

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
            file = Trash::moveToTrash(file.original, m_folder);
            result.files.push_back(file.original);
        } catch (const std::exception& error) {
            result.fileProblems.emplace_back(error.what());
        }
    }
}

} // namespace kivra
