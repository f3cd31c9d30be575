#pragma once
// The full-window preview of a project's tour: brings index.html up to the
// current template, rebuilds it from the project file, serves the folder on
// 127.0.0.1 and shows the tour in a web view. The server lives as long as the page.
#include <QString>
#include <QWidget>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QTimer;
class QPushButton;
class QStackedLayout;
class QWebEngineView;

namespace kivra {
class LocalWebServerService;
struct TourBuildResult;
} // namespace kivra

namespace kivra::ui {

class ElidedLabel;
class Spinner;

class TourPreviewPage : public QWidget {
    Q_OBJECT
  public:
    enum class PreviewPhase { upgrading, building, startingServer, ready, failed };
    Q_ENUM(PreviewPhase)

    static constexpr int upgradeNoticeSeconds = 6;
    static constexpr int skippedNoticeSeconds = 8;

    explicit TourPreviewPage(const std::filesystem::path& folder, QWidget* parent = nullptr);
    ~TourPreviewPage() override;

    const std::filesystem::path& folder() const { return m_folder; }
    PreviewPhase phase() const { return m_phase; }
    // The address the web view was opened at (empty until ready).
    QString tourUrl() const { return m_tourUrl; }
    // The text shown in the failed phase.
    QString errorText() const { return m_error; }
    // The web view of the ready phase (nullptr before).
    QWebEngineView* webView() const { return m_webView; }
    // Whether the page was closed; a run under way stops at its next step.
    bool isClosed() const { return m_closed->load(); }

    // The progress text of a working phase ("" for ready and failed).
    static QString phaseText(PreviewPhase phase);

  signals:
    void phaseChanged(kivra::ui::TourPreviewPage::PreviewPhase phase);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void run();
    void afterUpgrade(bool upgraded);
    void afterBuild(const TourBuildResult& result, bool upgraded);
    void afterStart(const std::optional<std::string>& baseUrl, const std::vector<std::string>& skipped,
                    bool upgraded);
    void fail(const QString& message);
    void retry();
    void showNotices(const std::vector<std::string>& skipped, bool upgraded);
    void handleBack();

    void setPhase(PreviewPhase phase);
    // Marks the page closed once and stops its server without waiting.
    void markClosed();

    QWidget* buildBar();
    QWidget* buildFooter();
    QWidget* buildProgressView();
    QWidget* buildFailedView();

    std::filesystem::path m_folder;
    PreviewPhase m_phase = PreviewPhase::upgrading;
    QString m_tourUrl;
    QString m_error;
    // Shared with the worker that starts the server: a server that comes up
    // after the page closed is stopped there.
    std::shared_ptr<LocalWebServerService> m_server;
    std::shared_ptr<std::atomic_bool> m_closed;

    // Where the build's worker reports the panorama it is cutting into tiles; a timer
    // shows it as "Preparing panoramas… 3 of 12" while the build runs.
    struct TileProgressState {
        std::mutex mutex;
        int number = 0;
        int count = 0;
    };
    std::shared_ptr<TileProgressState> m_tileProgress;
    QTimer* m_tileTimer = nullptr;
    void showTileProgress();

    QStackedLayout* m_views = nullptr;
    QWidget* m_progressView = nullptr;
    QLabel* m_progressText = nullptr;
    QWidget* m_failedView = nullptr;
    QLabel* m_errorLabel = nullptr;
    QWebEngineView* m_webView = nullptr;
    QPushButton* m_back = nullptr;
    ElidedLabel* m_tourTitle = nullptr;
};

} // namespace kivra::ui
