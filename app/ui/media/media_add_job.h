#pragma once
// Copying picked or dropped files into a project, on a worker. The copy belongs
// to the application, not to the section that started it: leaving the section
// lets it go on until it is done or the user cancels it, and its result is told
// in the window the user is in, whatever screen is shown there. A media
// section opened while its copy runs shows its progress again.
#include "core/project/project_media_service.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace kivra::ui {

class MediaAddJob : public QObject {
    Q_OBJECT
  public:
    struct Outcome {
        int added = 0;
        // Files refused for their content (a text file named .jpg or .mp4).
        QStringList wrongContent;
        // Panoramas refused for the size their header claims, each with the reason.
        QStringList refused;
        // The added panorama that took over as the main one from the
        // template's test panorama.
        std::optional<QString> newMain;
        QStringList projectFileWarnings;
        std::optional<QString> error;
        bool cancelled = false;
    };

    // The copy running for that project and kind, or nullptr.
    static MediaAddJob* running(const std::filesystem::path& folder, MediaKind kind);
    // Starts copying `sources` (already checked for their extension). `window`
    // is the window whose notice bar tells the result.
    static MediaAddJob* start(const std::filesystem::path& folder, MediaKind kind,
                              std::vector<std::filesystem::path> sources, QWidget* window);

    const std::filesystem::path& folder() const { return m_folder; }
    MediaKind kind() const { return m_kind; }
    int total() const { return m_total; }
    // Files finished so far.
    int done() const { return m_done; }
    // Files not started yet are not copied; the one being copied finishes.
    void cancel();
    bool isCancelling() const;

  signals:
    void progressed(int done);
    // After the result was told; the job is deleted afterwards.
    void finished(const kivra::ui::MediaAddJob::Outcome& outcome);

  private:
    MediaAddJob(const std::filesystem::path& folder, MediaKind kind, int total, QWidget* window);
    void finish(const Outcome& outcome);
    void tellResult(const Outcome& outcome) const;

    std::filesystem::path m_folder;
    MediaKind m_kind;
    int m_total = 0;
    int m_done = 0;
    QPointer<QWidget> m_window;
    std::shared_ptr<std::atomic_bool> m_cancel = std::make_shared<std::atomic_bool>(false);
    QFuture<Outcome> m_future;
};

} // namespace kivra::ui
