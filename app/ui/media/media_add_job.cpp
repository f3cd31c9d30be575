/*
 * Runs a media add on a worker thread and reports the result back on the window thread. start()
 * records the job in a process-wide list that running() searches by folder and kind, runs the copy
 * loop with QtConcurrent, and connects a QFutureWatcher whose progress updates m_done and whose
 * finish calls finish(). finish() takes the job off the list, puts the whole outcome in one notice
 * through tellResult(), emits finished and schedules the job's deletion. Cancelling works through
 * a shared atomic flag that the worker checks before each file.
 */
#include "ui/media/media_add_job.h"
#include "ui/util/project_undo.h"

#include "core/project/kvr_service.h"
#include "core/project/media_content.h"
#include "core/project/photo_metadata.h"
#include "core/publish/panorama_limits.h"
#include "ui/widgets/media_preview.h"
#include "ui/widgets/notice_bar.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace kivra::ui {
namespace {

// A function-local static, so the list exists on first use; a QPointer entry turns null once its
// job is deleted, so readers must skip null entries.
std::vector<QPointer<MediaAddJob>>& jobs()
{
    static std::vector<QPointer<MediaAddJob>> all;
    return all;
}

// Wraps each name in double quotes and joins them with a comma and a space: ["a.jpg", "b.mp4"]
// gives "a.jpg", "b.mp4" with each name in quotes.
QString quotedList(const QStringList& names)
{
    QStringList quoted;
    for (const QString& name : names)
        quoted << QStringLiteral("\"") + name + QStringLiteral("\"");
    return quoted.join(QStringLiteral(", "));
}

} // namespace

// Returns the first live job whose kind and folder both match; null entries are passed over.
MediaAddJob* MediaAddJob::running(const std::filesystem::path& folder, MediaKind kind)
{
    for (const QPointer<MediaAddJob>& job : jobs())
        if (job && job->m_kind == kind && job->m_folder == folder)
            return job;
    return nullptr;
}

// Parented to the application object, so the job outlives the section and window that started it;
// m_window is a QPointer and turns null if that window goes.
MediaAddJob::MediaAddJob(const std::filesystem::path& folder, MediaKind kind, int total, QWidget* window)
    : QObject(QCoreApplication::instance()), m_folder(folder), m_kind(kind), m_total(total), m_window(window)
{
}

MediaAddJob* MediaAddJob::start(const std::filesystem::path& folder, MediaKind kind,
                                std::vector<std::filesystem::path> sources, QWidget* window)
{
    // The total is read from `sources` here, before the vector is moved into the worker lambda
    // below.
    auto* job = new MediaAddJob(folder, kind, int(sources.size()), window);
    auto& all = jobs();
    // Drops the null entries left by deleted jobs before adding the new one, so the list does not
    // grow with every add.
    all.erase(std::remove_if(all.begin(), all.end(), [](const QPointer<MediaAddJob>& j) { return !j; }),
              all.end());
    all.push_back(job);

    // Cancelling goes through a flag of its own: a cancelled QFuture drops the
    // result, and the outcome (what was copied so far) must still be told.
    // The panoramas listed by this add are one undo step (the copied files stay on undo).
    std::shared_ptr<UndoHistory> history;
    std::string label;
    // Only panoramas get an undo history and a label. One source "hall.jpg" gives: add panorama
    // "hall.jpg". Three sources give: add 3 panoramas.
    if (kind == MediaKind::panorama) {
        history = ProjectUndo::historyOf(folder);
        label = sources.size() == 1 ? "add panorama \"" + sources.front().filename().string() + "\""
                                    : "add " + std::to_string(sources.size()) + " panoramas";
    }
    // The lambda captures the cancel flag as a shared_ptr copy, so the flag stays valid for the
    // worker even after the job object is deleted.
    job->m_future = QtConcurrent::run(
        [folder, kind, sources = std::move(sources), cancel = job->m_cancel, history,
         label](QPromise<Outcome>& promise) {
            // The action is built on the worker and lives until the lambda returns, so it spans
            // every project change the loop makes.
            std::optional<UndoHistory::Action> step;
            if (history)
                step.emplace(history, label);
            Outcome outcome;
            // Progress runs from 0 to the source count; value i is set before file i is handled,
            // so it counts the files already dealt with.
            promise.setProgressRange(0, int(sources.size()));
            for (std::size_t i = 0; i < sources.size(); ++i) {
                // Checked only between files: a file already being copied always completes.
                if (cancel->load()) {
                    outcome.cancelled = true;
                    break;
                }
                promise.setProgressValue(int(i));
                // Nothing is copied of a file that is not what its name says.
                if (!MediaContent::isOfKind(kind, sources[i])) {
                    outcome.wrongContent << media::toQString(sources[i].filename());
                    continue;
                }
                // Nor of a panorama whose header claims more than the file can hold.
                if (kind == MediaKind::panorama) {
                    // A non-empty string is the refusal reason; an empty one means the header is
                    // plausible.
                    if (const std::string refused = checkPanoramaPlausible(sources[i]); !refused.empty()) {
                        outcome.refused << QString::fromStdString(refused);
                        continue;
                    }
                }
                std::string stored;
                // A copy failure ends the whole loop; files copied before it stay in the folder
                // and remain counted in `added`.
                try {
                    stored = ProjectMediaService::copyIntoProject(kind, folder, sources[i]);
                } catch (const std::exception& e) {
                    outcome.error = QString::fromUtf8(e.what());
                    break;
                }
                if (kind == MediaKind::panorama) {
                    try {
                        // One project-store transaction: it takes turns with the
                        // window thread's changes and with other processes.
                        KvrService::addPanorama(folder, stored);
                        // The north and first view the camera wrote into the photo.
                        PhotoViewService::takeViewFromPhoto(folder, stored);
                        // In the same undo step as the add.
                        if (!outcome.newMain && KvrService::takeMainFromTemplatePanorama(folder, stored))
                            outcome.newMain = QString::fromStdString(stored);
                    } catch (const std::exception& e) {
                        // The file stays and counts as added.
                        outcome.projectFileWarnings << QString::fromUtf8(e.what());
                    }
                }
                // Also counts a file whose project-file update failed, because the copy itself
                // succeeded.
                ++outcome.added;
            }
            // Sets the final value even after a break, so the watcher reports the job as complete.
            promise.setProgressValue(int(sources.size()));
            // The result is added on every path (done, cancelled, failed), because cancelling uses
            // the flag and never cancels the QFuture.
            promise.addResult(outcome);
        });
    // Parented to the job, so the watcher is deleted along with it.
    auto* watcher = new QFutureWatcher<Outcome>(job);
    // The job is the context object, so this handler runs on the job's thread and not on the
    // worker.
    connect(watcher, &QFutureWatcher<Outcome>::progressValueChanged, job, [job](int value) {
        job->m_done = value;
        emit job->progressed(value);
    });
    connect(watcher, &QFutureWatcher<Outcome>::finished, job, [job, watcher] {
        Outcome outcome;
        // Without a result there is nothing to report, so a generic error stands in for the
        // outcome.
        if (watcher->future().resultCount() > 0)
            outcome = watcher->result();
        else
            outcome.error = QStringLiteral("the copy ended without a result");
        job->finish(outcome);
    });
    watcher->setFuture(job->m_future);
    return job;
}

void MediaAddJob::cancel()
{
    // Only raises the flag; the worker sees it before its next file.
    m_cancel->store(true);
}

bool MediaAddJob::isCancelling() const
{
    return m_cancel->load();
}

void MediaAddJob::tellResult(const Outcome& outcome) const
{
    // The window the add started in; without it the notices go to the log.
    const QWidget* where = m_window.data();
    // Every fact in one notice: a second notice would replace the first at
    // once. The notice takes the colour of what went worst.
    QStringList parts;
    // Starts at success; the first branch below can set error, info or warning outright.
    NoticeKind kind = NoticeKind::success;
    // Raises the severity unless it is already error. A cancelled add (info) that also met a file
    // with the wrong content ends up as warning.
    auto worsen = [&kind](NoticeKind to) {
        if (kind != NoticeKind::error)
            kind = to;
    };
    // Exactly one headline is chosen: the failure, the cancel, nothing valid at all (nothing
    // added, wrong or refused), or the count added.
    if (outcome.error) {
        parts << QStringLiteral("Failed to add files:\n") + *outcome.error;
        kind = NoticeKind::error;
    } else if (outcome.cancelled) {
        parts << QStringLiteral("Adding cancelled: %1 of %2 files added.").arg(outcome.added).arg(m_total);
        kind = NoticeKind::info;
    } else if (outcome.added == 0 && outcome.wrongContent.isEmpty() && outcome.refused.isEmpty()) {
        parts << QStringLiteral("No valid files. Allowed: ") +
                     QString::fromStdString(ProjectMediaService::allowedLabelFor(m_kind));
        kind = NoticeKind::warning;
    } else if (outcome.added > 0) {
        parts << (outcome.added == 1 ? QStringLiteral("1 file added.")
                                     : QStringLiteral("%1 files added.").arg(outcome.added));
    }
    if (outcome.newMain)
        parts << QStringLiteral("\"%1\" is now the main panorama.").arg(*outcome.newMain);
    if (!outcome.wrongContent.isEmpty()) {
        // describe() gives a view with an explicit length, so it is converted with data() and
        // size() rather than read as a terminated string.
        const QString what = QString::fromUtf8(MediaContent::describe(m_kind).data(),
                                               qsizetype(MediaContent::describe(m_kind).size()));
        parts << (outcome.wrongContent.size() == 1
                      ? QStringLiteral("\"%1\" was not added: its content is not %2.")
                            .arg(outcome.wrongContent.front(), what)
                      : QStringLiteral("%1 files were not added: their content is not %2: %3")
                            .arg(outcome.wrongContent.size())
                            .arg(what, quotedList(outcome.wrongContent)));
        worsen(NoticeKind::warning);
    }
    for (const QString& refused : outcome.refused) {
        parts << QStringLiteral("Not added: ") + refused + QLatin1Char('.');
        worsen(NoticeKind::warning);
    }
    if (!outcome.projectFileWarnings.isEmpty()) {
        // Only the first project-file warning is shown, however many files hit one.
        parts << QStringLiteral("Warning: failed to update the project file:\n") + outcome.projectFileWarnings.front();
        worsen(NoticeKind::warning);
    }
    if (!parts.isEmpty())
        showNotice(where, parts.join(QLatin1Char('\n')), kind);
}

void MediaAddJob::finish(const Outcome& outcome)
{
    // Done is set to the total even after a cancel or an error, so done() reads as complete to
    // anything that still asks.
    m_done = m_total;
    auto& all = jobs();
    // Removed from the list before the signal, so a handler that calls running() no longer finds
    // this job and does not attach to it again.
    all.erase(std::remove(all.begin(), all.end(), QPointer<MediaAddJob>(this)), all.end());
    tellResult(outcome);
    emit finished(outcome);
    // Deferred because finish() runs inside a signal of the job's own watcher.
    deleteLater();
}

} // namespace kivra::ui
