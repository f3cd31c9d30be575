/*
 * Runs the tour preview as a chain of background steps: upgrade the project template, build the
 * tour while cutting panorama tiles, start a local web server on the folder, then show the built
 * index.html in a web view. Each step is started by the callback of the previous one
 * (afterUpgrade, afterBuild, afterStart), and any error goes to fail, whose Try again button
 * restarts at run. setPhase switches the stacked layout between the progress view, the failed view
 * and a freshly made web view. A shared atomic flag, set once by markClosed, is read by both the
 * UI callbacks and the worker lambdas. Work that ends after the page closed is therefore dropped,
 * and a server it started is stopped.
 */
#include "ui/preview/tour_preview_page.h"

#include "core/http/local_web_server_service.h"
#include "core/publish/template_upgrader.h"
#include "core/publish/tour_build_service.h"
#include "core/util/debug_log.h"
#include "ui/platform/web_engine.h"
#include "ui/preview/preview_web_page.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"
#include "ui/util/background.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/notice_bar.h"
#include "ui/widgets/panel_card.h"
#include "ui/widgets/spinner.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <QtConcurrent/QtConcurrentRun>

namespace kivra::ui {
namespace {

// Used as the side margin of both the bar and the footer; the footer adds 4 px to it.
constexpr int kBackMargin = 14;
constexpr int kBackSize = 36;
// The page's own controls sit in a bar above the tour, never over it: the tour
// has controls in every corner (its info button, the tour map, the walk pad).
constexpr int kBarHeight = 52;
// A strip below the tour with a hint about links.
constexpr int kFooterHeight = 36;
// Caps the error box width so that long messages wrap instead of stretching across the window.
constexpr int kFailedMaxWidth = 520;

// Joins with ", "; for example, {"intro", "map"} gives "intro, map", and an empty list gives an
// empty string.
QString joined(const std::vector<std::string>& labels)
{
    QStringList parts;
    for (const auto& label : labels)
        parts << QString::fromStdString(label);
    return parts.join(QStringLiteral(", "));
}

// The exception is rethrown to read what(). Anything that is not a std::exception gives empty
// text, which the failed view shows as "Unknown error.".
QString messageOf(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QString();
    }
}

} // namespace

// m_server and m_closed are shared pointers, so worker lambdas and the detached stop in markClosed
// keep them alive after the page is gone.
TourPreviewPage::TourPreviewPage(const std::filesystem::path& folder, QWidget* parent)
    : QWidget(parent), m_folder(folder), m_server(std::make_shared<LocalWebServerService>()),
      m_closed(std::make_shared<std::atomic_bool>(false))
{
    setObjectName(QStringLiteral("tourPreviewPage"));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildBar());
    m_views = new QStackedLayout;
    m_views->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_views, 1);
    column->addWidget(buildFooter());
    // Every 150 ms this timer copies the shared tile counters into the progress text. The build's
    // progress callback only writes those counters and never touches widgets.
    m_tileTimer = new QTimer(this);
    m_tileTimer->setInterval(150);
    connect(m_tileTimer, &QTimer::timeout, this, &TourPreviewPage::showTileProgress);
    m_progressView = buildProgressView();
    m_failedView = buildFailedView();
    m_views->addWidget(m_progressView);
    m_views->addWidget(m_failedView);

    // The progress view shows its first text before run starts.
    setPhase(PreviewPhase::upgrading);
    // Started once the constructor is done, so that whoever pushes the page
    // sees every phase.
    QTimer::singleShot(0, this, &TourPreviewPage::run);
}

// Destroying the page counts as closing it, in case no hide or close event did; markClosed ignores
// repeat calls.
TourPreviewPage::~TourPreviewPage()
{
    markClosed();
}

// Only the three working phases have text; ready and failed show their own views.
QString TourPreviewPage::phaseText(PreviewPhase phase)
{
    switch (phase) {
    case PreviewPhase::upgrading:
        return QStringLiteral("Checking project template\u2026");
    case PreviewPhase::building:
        return QStringLiteral("Building tour\u2026");
    case PreviewPhase::startingServer:
        return QStringLiteral("Starting preview server\u2026");
    case PreviewPhase::ready:
    case PreviewPhase::failed:
        break;
    }
    return QString();
}

QWidget* TourPreviewPage::buildBar()
{
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("previewBar"));
    bar->setFixedHeight(kBarHeight);
    bar->setAttribute(Qt::WA_StyledBackground, true);
    bar->setStyleSheet(QStringLiteral("#previewBar { background: %1; border-bottom: 1px solid %2; }")
                           .arg(theme::css(theme::cardSurface), theme::css(theme::outline)));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(kBackMargin, 0, kBackMargin, 0);
    row->setSpacing(12);

    m_back = new QPushButton(bar);
    m_back->setObjectName(QStringLiteral("previewBack"));
    m_back->setFixedSize(kBackSize, kBackSize);
    m_back->setIcon(icons::icon(icons::arrowBack, Qt::white, 20));
    m_back->setIconSize(QSize(20, 20));
    m_back->setToolTip(QStringLiteral("Back"));
    m_back->setCursor(Qt::PointingHandCursor);
    // Keys belong to the tour (looking around); the button is for the pointer.
    m_back->setFocusPolicy(Qt::NoFocus);
    // A border radius of half the button size makes it round: 36 / 2 = 18 px.
    m_back->setStyleSheet(
        QStringLiteral("QPushButton { background: rgba(0, 0, 0, 110); border: 1px solid %2; border-radius: %1px; }"
                       "QPushButton:hover { background: rgba(0, 0, 0, 190); border-color: %3; }")
            .arg(kBackSize / 2)
            .arg(theme::css(theme::outline), theme::css(theme::accent)));
    connect(m_back, &QPushButton::clicked, this, &TourPreviewPage::handleBack);
    row->addWidget(m_back);

    auto* title = new QLabel(QStringLiteral("Preview"), bar);
    title->setObjectName(QStringLiteral("previewTitle"));
    title->setFont(theme::font(15, QFont::Bold));
    title->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(theme::css(theme::text)));
    row->addWidget(title);
    // The tour's own title once it has loaded, cut short when long.
    m_tourTitle = new ElidedLabel(QString(), Qt::ElideRight, bar);
    m_tourTitle->setObjectName(QStringLiteral("previewTourTitle"));
    m_tourTitle->setFont(theme::font(14));
    m_tourTitle->setColor(QColor::fromRgb(theme::textSecondary));
    // A stretch of 1 gives the tour title the rest of the row, and it is cut short from there.
    row->addWidget(m_tourTitle, 1);
    return bar;
}

QWidget* TourPreviewPage::buildFooter()
{
    auto* footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("previewFooter"));
    footer->setFixedHeight(kFooterHeight);
    footer->setAttribute(Qt::WA_StyledBackground, true);
    footer->setStyleSheet(QStringLiteral("#previewFooter { background: %1; border-top: 1px solid %2; }")
                              .arg(theme::css(theme::cardSurface), theme::css(theme::outline)));
    auto* row = new QHBoxLayout(footer);
    // The hint sits 4 px further in than the bar's content: 18 px against 14 px.
    row->setContentsMargins(kBackMargin + 4, 0, kBackMargin, 0);
    auto* hint = new QLabel(QStringLiteral("Links to other pages open in your browser"), footer);
    hint->setObjectName(QStringLiteral("previewHint"));
    hint->setFont(theme::font(12.5));
    hint->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(theme::css(theme::textHint)));
    row->addWidget(hint, 1);
    return footer;
}

QWidget* TourPreviewPage::buildProgressView()
{
    auto* view = new QWidget(this);
    view->setObjectName(QStringLiteral("previewProgress"));
    auto* layout = new QVBoxLayout(view);
    layout->addStretch(1);
    auto* spinner = new Spinner(40, QColor::fromRgb(theme::accent), view);
    layout->addWidget(spinner, 0, Qt::AlignHCenter);
    layout->addSpacing(14);
    m_progressText = new QLabel(view);
    m_progressText->setObjectName(QStringLiteral("previewPhaseText"));
    m_progressText->setAlignment(Qt::AlignCenter);
    m_progressText->setFont(theme::font(13));
    m_progressText->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(theme::css(theme::textSecondary)));
    layout->addWidget(m_progressText, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return view;
}

QWidget* TourPreviewPage::buildFailedView()
{
    auto* view = new QWidget(this);
    view->setObjectName(QStringLiteral("previewFailed"));
    auto* outer = new QVBoxLayout(view);
    outer->addStretch(1);

    auto* box = new QWidget(view);
    box->setMaximumWidth(kFailedMaxWidth);
    auto* layout = new QVBoxLayout(box);
    layout->setSpacing(12);
    layout->addWidget(icons::label(icons::errorOutline, 48, QColor::fromRgb(theme::orange), box), 0,
                      Qt::AlignHCenter);

    auto* title = new QLabel(QStringLiteral("Failed to start preview"), box);
    title->setObjectName(QStringLiteral("previewFailedTitle"));
    title->setFont(theme::font(18, QFont::Bold));
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(theme::css(theme::text)));
    layout->addWidget(title);

    m_errorLabel = new QLabel(box);
    m_errorLabel->setObjectName(QStringLiteral("previewError"));
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setAlignment(Qt::AlignCenter);
    // Plain text keeps error messages containing angle brackets as written, instead of reading
    // them as rich text.
    m_errorLabel->setTextFormat(Qt::PlainText);
    // The error is selectable so that it can be copied.
    m_errorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_errorLabel->setFont(theme::font(14));
    m_errorLabel->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(theme::css(theme::textSecondary)));
    layout->addWidget(m_errorLabel);

    layout->addSpacing(6);
    auto* retryButton = new QPushButton(QStringLiteral("Try again"), box);
    retryButton->setObjectName(QStringLiteral("previewRetry"));
    retryButton->setProperty(theme::kindProperty, QStringLiteral("primary"));
    retryButton->setIcon(icons::icon(icons::refresh, Qt::white, 20));
    retryButton->setIconSize(QSize(20, 20));
    retryButton->setCursor(Qt::PointingHandCursor);
    retryButton->setMinimumHeight(40);
    connect(retryButton, &QPushButton::clicked, this, &TourPreviewPage::retry);
    layout->addWidget(retryButton, 0, Qt::AlignHCenter);

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    // Stretches of 1:100:1 centre the box, which can grow to at most kFailedMaxWidth.
    row->addWidget(box, 100);
    row->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);
    return view;
}

// Stores the phase first, because showTileProgress and retry read m_phase. phaseChanged is emitted
// only after the views have switched.
void TourPreviewPage::setPhase(PreviewPhase phase)
{
    m_phase = phase;
    switch (phase) {
    case PreviewPhase::upgrading:
    case PreviewPhase::building:
    case PreviewPhase::startingServer:
        m_progressText->setText(phaseText(phase));
        m_views->setCurrentWidget(m_progressView);
        break;
    case PreviewPhase::ready: {
        // A fresh view for every address.
        if (m_webView) {
            m_views->removeWidget(m_webView);
            m_webView->deleteLater();
        }
        m_webView = new QWebEngineView(this);
        m_webView->setObjectName(QStringLiteral("previewWebView"));
        // The page is parented to the view, so it is deleted with it. It gets the tour URL so that
        // loads of that page stay in the view.
        m_webView->setPage(new PreviewWebPage(QUrl(m_tourUrl), m_webView));
        connect(m_webView, &QWebEngineView::titleChanged, m_tourTitle, &ElidedLabel::setText);
        // The static_cast holds because the page was set on the line above.
        auto* page = static_cast<PreviewWebPage*>(m_webView->page());
        // A page whose web process cannot start or ends is said, and the app stays.
        connect(page, &QWebEnginePage::renderProcessTerminated, this,
                [this](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                    debugLog("[TourPreview] web page ended: " + platform::webPageEndedText(status, exitCode).toStdString());
                    showNotice(this,
                               QStringLiteral("The preview could not be shown:\n") +
                                   platform::webPageEndedText(status, exitCode),
                               NoticeKind::error, 8);
                });
        connect(page, &PreviewWebPage::leftForDesktop, this, [this](const QUrl& url, bool opened) {
            if (!opened)
                showNotice(this, QStringLiteral("Could not open in your browser:\n") + url.toDisplayString(),
                           NoticeKind::error);
        });
        connect(page, &PreviewWebPage::refused, this, [this](const QUrl& url) {
            showNotice(this,
                       QStringLiteral("The preview opens only web, mail and phone links in your browser:\n") +
                           url.toDisplayString(),
                       NoticeKind::warning);
        });
        m_views->addWidget(m_webView);
        m_views->setCurrentWidget(m_webView);
        // The load starts only after the view is in the layout and current.
        m_webView->load(QUrl(m_tourUrl));
        // Focus goes to the view so that the keys drive the tour.
        m_webView->setFocus();
        break;
    }
    case PreviewPhase::failed:
        m_errorLabel->setText(m_error.isEmpty() ? QStringLiteral("Unknown error.") : m_error);
        m_views->setCurrentWidget(m_failedView);
        break;
    }
    emit phaseChanged(phase);
}

void TourPreviewPage::run()
{
    if (isClosed())
        return;
    // The upgrade runs in the background. The callback checks the closed flag again, since the
    // page may have closed while the upgrade ran.
    runInBackground(
        this, [folder = m_folder] { return TemplateUpgrader::upgradeIfNeeded(folder); },
        [this](BackgroundResult<bool> result) {
            if (isClosed())
                return;
            if (result.error)
                return fail(messageOf(result.error));
            // The value is read only when no exception was captured.
            afterUpgrade(*result.value);
        });
}

void TourPreviewPage::afterUpgrade(bool upgraded)
{
    if (upgraded)
        debugLog("[TourPreview] Template upgraded.");
    setPhase(PreviewPhase::building);
    debugLog("[TourPreview] Building index.html from KVR...");
    if (isClosed())
        return;
    // Fresh counters for each build, so a previous attempt's numbers never show.
    m_tileProgress = std::make_shared<TileProgressState>();
    m_tileTimer->start();
    runInBackground(
        this,
        [folder = m_folder, progress = m_tileProgress, closed = m_closed] {
            // Cutting stops when the page closes; the old tiles stay as they were.
            return TourBuildService::build(folder, [progress, closed](const TileProgress& p) {
                // Only the starting and cutting steps update the counters; other steps keep the
                // last values.
                if (p.step == TileProgress::Step::starting || p.step == TileProgress::Step::cutting) {
                    std::lock_guard lock(progress->mutex);
                    progress->number = p.number;
                    progress->count = p.count;
                }
                // Returning false once the page is closed tells the build to stop cutting.
                return !closed->load();
            });
        },
        [this, upgraded](BackgroundResult<TourBuildResult> result) {
            // The timer is stopped before the closed check, so it stops on every outcome.
            m_tileTimer->stop();
            if (isClosed())
                return;
            if (result.error)
                return fail(messageOf(result.error));
            afterBuild(*result.value, upgraded);
        });
}

void TourPreviewPage::showTileProgress()
{
    if (!m_tileProgress || m_phase != PreviewPhase::building || isClosed())
        return;
    int number = 0, count = 0;
    {
        std::lock_guard lock(m_tileProgress->mutex);
        number = m_tileProgress->number;
        count = m_tileProgress->count;
    }
    // With a count of 0 the "Building tour…" text stays; number 3 and count 12 show "Preparing
    // panoramas… 3 of 12".
    if (count > 0)
        m_progressText->setText(QStringLiteral("Preparing panoramas\u2026 %1 of %2").arg(number).arg(count));
}

void TourPreviewPage::afterBuild(const TourBuildResult& build, bool upgraded)
{
    // A failure the build reports, as opposed to one it throws; both end in fail.
    if (build.error)
        return fail(QStringLiteral("Build failed:\n") + QString::fromStdString(*build.error));
    debugLog("[TourPreview] Build OK. Skipped markers: [" + joined(build.skippedMarkers).toStdString() + "]");
    // Tile errors are only logged: those panoramas are shown as a single picture.
    for (const auto& error : build.tileErrors)
        debugLog("[TourPreview] Shown as one picture: " + error);

    setPhase(PreviewPhase::startingServer);
    if (isClosed())
        return;
    runInBackground(
        this,
        [server = m_server, closed = m_closed, folder = m_folder]() -> std::optional<std::string> {
            // If start throws, the exception reaches the callback as result.error.
            server->start(folder);
            // The page may have closed while the server came up; its own stop
            // may have run before this start, so stop here too.
            if (closed->load()) {
                server->stop();
                return std::nullopt;
            }
            return server->baseUrl();
        },
        [this, skipped = build.skippedMarkers,
         upgraded](BackgroundResult<std::optional<std::string>> result) {
            if (isClosed())
                return; // closing stopped the server
            if (result.error)
                return fail(messageOf(result.error));
            afterStart(*result.value, skipped, upgraded);
        });
}

void TourPreviewPage::afterStart(const std::optional<std::string>& baseUrl,
                                 const std::vector<std::string>& skipped, bool upgraded)
{
    if (!baseUrl)
        return fail(QStringLiteral("Preview server did not start."));
    m_tourUrl = QString::fromStdString(*baseUrl) + QStringLiteral("index.html");
    m_error.clear();
    setPhase(PreviewPhase::ready);
    showNotices(skipped, upgraded);
}

// The message is logged even when the page has closed, but the views change only while it is open.
void TourPreviewPage::fail(const QString& message)
{
    debugLog("[TourPreview] FAILED: " + message.toStdString());
    if (isClosed())
        return;
    m_error = message;
    setPhase(PreviewPhase::failed);
}

// Acts only from the failed phase, so a second click cannot start a second chain of steps.
void TourPreviewPage::retry()
{
    if (m_phase != PreviewPhase::failed || isClosed())
        return;
    // Nothing from the failed attempt carries over into the new one.
    m_tourUrl.clear();
    m_error.clear();
    setPhase(PreviewPhase::upgrading);
    run();
}

void TourPreviewPage::showNotices(const std::vector<std::string>& skipped, bool upgraded)
{
    // The warning is built up front so that the delayed lambda holds its own copy.
    const QString warning =
        QStringLiteral("Some template sections were not found and were skipped:\n") + joined(skipped);
    if (upgraded) {
        showNotice(this,
                   QStringLiteral("Project template was upgraded to the latest version.\n"
                                  "A backup of the previous index.html was saved in the project folder."),
                   NoticeKind::success, upgradeNoticeSeconds);
    }
    if (skipped.empty())
        return;
    if (upgraded) {
        // The bar shows one notice at a time: the warning waits for the first to
        // go, and is dropped with the page when the user has left it by then.
        QTimer::singleShot(upgradeNoticeSeconds * 1000, this, [this, warning] {
            if (!isClosed())
                showNotice(this, warning, NoticeKind::warning, skippedNoticeSeconds);
        });
        return;
    }
    showNotice(this, warning, NoticeKind::warning, skippedNoticeSeconds);
}

// Inside a navigator the page is popped. Shown as its own window, it is closed instead, and
// closeEvent then marks it closed.
void TourPreviewPage::handleBack()
{
    if (auto* nav = Navigator::of(this)) {
        nav->popPage(this);
        return;
    }
    close();
}

void TourPreviewPage::markClosed()
{
    // exchange returns the old value, so only the first call stops the server; later calls return
    // here.
    if (m_closed->exchange(true))
        return;
    // Stopping waits for open connections to drop; the UI does not wait for it.
    (void)QtConcurrent::run([server = m_server] { server->stop(); });
}

// Black is painted behind the stacked views, so any gap around them shows black.
void TourPreviewPage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
}

// A page that is hidden while still in the stack (covered by another page) keeps running.
void TourPreviewPage::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Taken off the page stack: the page is closing, not just covered.
    if (auto* stack = qobject_cast<QStackedWidget*>(parentWidget()); stack && stack->indexOf(this) < 0)
        markClosed();
}

// Only a page that is its own window is marked closed here. An embedded page is marked by
// hideEvent or by its destructor.
void TourPreviewPage::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    if (event->isAccepted() && isWindow())
        markClosed();
}

} // namespace kivra::ui
