/*
 * Keeps one undo history per project folder for the life of the process. A single mutex-guarded
 * registry, keyed by ProjectStore::keyFor, creates each entry on first use through historyOf or
 * of; only of creates the QObject that emits changed. The history is handed a callback that posts
 * at most one queued call at a time to the application object, and that call emits changed on the
 * project's object if one exists. stepTaken emits directly when the caller is already on the
 * window thread.
 */
#include "ui/util/project_undo.h"

#include "core/project/project_store.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <map>
#include <mutex>

namespace kivra::ui {

namespace {

// True only when a QCoreApplication exists and the caller runs on its thread, so it is false
// before the application is made or after it is gone.
bool onWindowThread()
{
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

// Process-wide table of per-project undo state; every access to projects holds mutex.
struct ProjectUndoRegistry {
    // history is shared with any worker that took it. object stays null until of() makes it, and
    // QPointer turns it null again once Qt deletes it.
    struct Project {
        std::shared_ptr<UndoHistory> history;
        QPointer<ProjectUndo> object;
        // One refresh queued at a time, however many steps arrive.
        std::shared_ptr<std::atomic<bool>> refreshQueued = std::make_shared<std::atomic<bool>>(false);
    };
    std::mutex mutex;
    std::map<std::string, Project> projects;

    // A function-local static is built once, on first use, and C++ makes that first construction
    // thread-safe.
    static ProjectUndoRegistry& instance()
    {
        static ProjectUndoRegistry registry;
        return registry;
    }

    // Caller must hold mutex. std::map keeps references valid when other keys are inserted, and
    // nothing here erases entries, so the returned reference stays usable.
    Project& projectLocked(const std::filesystem::path& folder)
    {
        const std::string key = ProjectStore::keyFor(folder);
        Project& project = projects[key];
        // The history and its callback are made once per key; later calls for the same folder get
        // the same shared history.
        if (!project.history) {
            const auto queued = project.refreshQueued;
            project.history = std::make_shared<UndoHistory>(folder, UndoHistory::defaultLimit, [key, queued] {
                // On the writing thread: tell the window thread once.
                if (queued->exchange(true))
                    return;
                auto* app = QCoreApplication::instance();
                // With no application there is nowhere to post to, so the flag is cleared and a
                // later step can try again.
                if (!app) {
                    queued->store(false);
                    return;
                }
                // Queued on the application object, so the lambda runs on the window thread. The
                // flag is cleared first there, so a step that arrives during the refresh queues
                // another call and is not lost.
                QMetaObject::invokeMethod(
                    app,
                    [key, queued] {
                        queued->store(false);
                        ProjectUndo* object = nullptr;
                        {
                            // The object is looked up when the call is delivered, not when it was
                            // posted, so an object made in between is still told.
                            auto& registry = instance();
                            const std::lock_guard lock(registry.mutex);
                            auto found = registry.projects.find(key);
                            if (found != registry.projects.end())
                                object = found->second.object;
                        }
                        // changed is emitted after the lock is released, so a slot that calls of()
                        // or historyOf() does not block on the non-recursive mutex.
                        if (object)
                            emit object->changed();
                    },
                    Qt::QueuedConnection);
            });
        }
        return project;
    }
};

// The application is the parent, so the object lives until the application is destroyed.
ProjectUndo::ProjectUndo(std::shared_ptr<UndoHistory> history)
    : QObject(QCoreApplication::instance()), m_history(std::move(history))
{
}

std::shared_ptr<UndoHistory> ProjectUndo::historyOf(const std::filesystem::path& folder)
{
    auto& registry = ProjectUndoRegistry::instance();
    const std::lock_guard lock(registry.mutex);
    return registry.projectLocked(folder).history;
}

ProjectUndo* ProjectUndo::of(const std::filesystem::path& folder)
{
    auto& registry = ProjectUndoRegistry::instance();
    const std::lock_guard lock(registry.mutex);
    auto& project = registry.projectLocked(folder);
    // Also rebuilds the object if Qt deleted it, because the QPointer then reads as null.
    if (!project.object)
        project.object = new ProjectUndo(project.history);
    return project.object;
}

// Called from the guard in record's destructor, so it runs after every recorded edit, including
// one that throws.
void ProjectUndo::stepTaken(const std::filesystem::path& folder)
{
    if (!onWindowThread())
        return; // the arrival tells the window thread
    // On the window thread the signal goes out at once; of() creates the object if no screen has
    // asked for it yet.
    emit of(folder)->changed();
}

} // namespace kivra::ui
