#pragma once
// Export for publishing: the tour's files written into a folder or a ZIP
// archive that the user picks, with progress, then what was written, what was
// left out and which files the tour refers to are missing.
#include "core/publish/tour_export_service.h"
#include "ui/widgets/dialog.h"

#include <QFutureWatcher>
#include <QPointer>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace kivra::ui {

class ExportDialog : public Dialog {
    Q_OBJECT
  public:
    ExportDialog(const std::filesystem::path& folder, QWidget* parent = nullptr);
    ~ExportDialog() override;

    // Exports to `target` as the two buttons do once a place is picked: asks
    // before replacing a non-empty folder or an existing archive, refuses a
    // place inside the project, then writes on a worker thread.
    void exportTo(const QString& target);
    bool isRunning() const { return m_watcher != nullptr; }

    QLabel* warningsLabel() const { return m_warnings; }
    QLabel* statusLabel() const { return m_status; }
    QProgressBar* progressBar() const { return m_progress; }
    QPushButton* folderButton() const { return m_toFolder; }
    QPushButton* zipButton() const { return m_toZip; }
    QPushButton* cancelButton() const { return m_cancel; }

  signals:
    // After an export ended; `ok` is false when it failed or was cancelled.
    void exportEnded(bool ok);

  protected:
    void reject() override;

  private:
    struct Outcome {
        std::optional<ExportPlan> plan;
        QString error;
    };
    void pickFolder();
    void pickZip();
    void showMissing();
    void setRunning(bool running);
    void fitContent();
    void finish(const Outcome& outcome, const QString& target);

    std::filesystem::path m_folder;
    QLabel* m_intro = nullptr;
    QLabel* m_warnings = nullptr;
    QLabel* m_status = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_toFolder = nullptr;
    QPushButton* m_toZip = nullptr;
    QPushButton* m_showFiles = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_close = nullptr;
    QString m_lastTarget;
    QFutureWatcher<Outcome>* m_watcher = nullptr;
    std::shared_ptr<std::atomic<bool>> m_cancelled;
};

// Opens the export dialog of the project over `parent` and returns when it is closed.
void showExportDialog(QWidget* parent, const std::filesystem::path& folder);

} // namespace kivra::ui
