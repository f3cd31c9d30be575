// The tour preview page in a real shell: the editor's Run builds a real project
// folder, serves it on 127.0.0.1 and shows the tour in Qt WebEngine.
#include "core/project/kvr_service.h"
#include "core/project/project_creator.h"
#include "core/publish/template_upgrader.h"
#include "core/publish/tour_build_service.h"
#include "ui/editor/tour_editor_page.h"
#include "ui/preview/tour_preview_page.h"
#include "ui/shell/app_shell.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/notice_bar.h"
#include "ui/shell/support_button.h"
#include "ui/preview/preview_web_page.h"
#include "ui/support/pdf_fixture.h"
#include "ui/support/ui_fixture.h"
#include "ui/widgets/panel_card.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QImage>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

using namespace kivra;
using namespace kivra::test;
using namespace kivra::ui;
namespace fs = std::filesystem;
using Phase = TourPreviewPage::PreviewPhase;

namespace {

// Upper bound in milliseconds for steps that include a full build, a server start or a page load;
// shorter waits in this file use 20000.
constexpr int kLongWait = 60000;

// Evaluates `script` in the page and waits for its value.
QVariant evalJs(QWebEngineView* view, const QString& script)
{
    QVariant value;
    bool done = false;
    // runJavaScript hands its result to the callback later, so the value and a done flag are
    // captured by reference and the event loop is spun until the callback has run.
    view->page()->runJavaScript(script, [&](const QVariant& v) {
        value = v;
        done = true;
    });
    // After 20 s without an answer it only warns and returns the still-invalid QVariant, so the
    // caller's comparison fails instead of the test hanging.
    if (!QTest::qWaitFor([&] { return done; }, 20000))
        qWarning("no answer from the page for %s", qPrintable(script));
    return value;
}

// Probes whether anything accepts a TCP connection on the loopback port within 3 s; abort drops
// the connection at once. Used with listeningPorts to check the preview server before and after
// leaving.
bool acceptsConnections(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    const bool connected = socket.waitForConnected(3000);
    socket.abort();
    return connected;
}

// The TCP ports this process listens on (any address), read from the kernel's
// socket table and this process's open descriptors.
QSet<quint16> listeningPorts()
{
    // First pass collects this process's socket inode numbers: each descriptor under /proc/self/fd
    // that is a socket links to a target of the form socket:[inode].
    QSet<QString> inodes;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // Socket descriptors link to no real file, and QDir lists such entries only when System is
    // set.
    for (const QString& name : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = QFile::symLinkTarget(fds.filePath(name));
        static const QRegularExpression socketLink(QStringLiteral("socket:\\[(\\d+)\\]"));
        if (auto m = socketLink.match(target); m.hasMatch())
            inodes << m.captured(1);
    }
    QSet<quint16> ports;
    // Second pass reads the IPv4 and IPv6 tables; a table that cannot be opened is skipped.
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = file.readAll().split('\n');
        // Starts at 1 to skip the header row; simplified collapses runs of spaces so split gives
        // one field per column: 1 is the local address, 3 the state, 9 the inode. A trailing empty
        // line has fewer than 10 columns and is skipped.
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> cols = lines[i].simplified().split(' ');
            if (cols.size() < 10 || cols[3] != "0A") // 0A: listening
                continue;
            // The table lists sockets of every process, so only inodes found in the first pass
            // count.
            if (!inodes.contains(QString::fromLatin1(cols[9])))
                continue;
            // The local address is hex ADDR:PORT; for example 0100007F:1F90 gives port 0x1F90 =
            // 8080. The address part is ignored, so listeners on any address count.
            ports << quint16(cols[1].split(':').value(1).toUInt(nullptr, 16));
        }
    }
    return ports;
}

// Replaces only the first occurrence of `from`; when it is absent QVERIFY2 fails the test and
// returns before the file is written.
void replaceInFile(const fs::path& file, const std::string& from, const std::string& to)
{
    std::string text = readText(file);
    const auto at = text.find(from);
    QVERIFY2(at != std::string::npos, from.c_str());
    text.replace(at, from.size(), to);
    writeText(file, text);
}


// The rectangle of the first element matching `selector`, in view coordinates.
QRect elementRect(QWebEngineView* view, const QString& selector)
{
    // The script returns an empty array when nothing matches, so the size check below yields a
    // null QRect, which callers detect with isEmpty.
    const QVariantList r =
        evalJs(view, QStringLiteral("(() => { const e = document.querySelector('%1'); if (!e) return []; "
                                    "const b = e.getBoundingClientRect(); "
                                    "return [b.left, b.top, b.width, b.height]; })()")
                         .arg(selector))
            .toList();
    if (r.size() != 4)
        return {};
    // toAlignedRect rounds outward to the smallest integer rectangle covering the box, e.g. left
    // 10.4 and width 5.2 become x 10 and width 6.
    return QRectF(r[0].toDouble(), r[1].toDouble(), r[2].toDouble(), r[3].toDouble()).toAlignedRect();
}

// A click at `point` of `widget` as the user makes it: through the window, so
// whatever lies on top at that point receives it.
void clickThroughWindow(QWidget* widget, QPoint point)
{
    // Events go to the top-level QWindow rather than to the widget, so Qt's own hit testing picks
    // the receiver; this is what lets tests show no page control covers the target.
    QWindow* window = widget->window()->windowHandle();
    const QPoint inWindow = widget->mapTo(widget->window(), point);
    // A hover first, then press and release with short pauses between them, as separate events
    // rather than one synthetic click.
    QTest::mouseMove(window, inWindow);
    QTest::qWait(50);
    QTest::mousePress(window, Qt::LeftButton, {}, inWindow);
    QTest::qWait(30);
    QTest::mouseRelease(window, Qt::LeftButton, {}, inWindow);
}

} // namespace

// init gives each test function a fresh fixture, temporary folder, shell and new project, and
// cleanup tears them down again.
class TourPreviewPageWebViewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<UiFixture> m_fixture;
    // Holds the project folder; it is reset only after the shell is deleted and pool workers have
    // finished.
    std::unique_ptr<TempDir> m_dir;
    // Owned here and deleted in cleanup.
    AppShell* m_shell = nullptr;
    fs::path m_folder;
    TourEditorPage* m_editor = nullptr;
    QStringList m_texts; // progress texts in the order they were shown

    // The built tour page at the project root; the build rewrites it in place, and several tests
    // edit it beforehand.
    fs::path index() const { return m_folder / "index.html"; }

    // A new project called "Hall Tour", open in the editor.
    void openNewProject()
    {
        // The editor is pushed onto the shell's navigator so that Run later pushes the preview
        // page above it.
        m_folder = ProjectCreator::create(m_dir->path(), "Hall Tour").folder;
        m_editor = new TourEditorPage(QStringLiteral("Hall Tour"), m_folder);
        m_shell->navigator()->push(m_editor);
    }

    // Presses Run and returns the pushed page, recording the texts it shows.
    TourPreviewPage* run(std::function<void(TourPreviewPage*, Phase)> onPhase = {})
    {
        // Run is found by object name and clicked directly; the preview page must be the
        // navigator's top right after the click returns.
        m_editor->findChild<QPushButton*>(QStringLiteral("editorRun"))->click();
        auto* page = qobject_cast<TourPreviewPage*>(m_shell->navigator()->top());
        // qFatal aborts the whole test binary, not just this test.
        if (!page)
            qFatal("Run did not push the preview page");
        m_texts.clear();
        // The first entry is the text shown at push time, before any phaseChanged, so m_texts
        // starts with the initial phase.
        m_texts << shownText(page);
        // The page is the sender, so this connection ends when the page is destroyed. The text is
        // recorded before onPhase runs, so a callback that leaves the page finds the list already
        // updated.
        connect(page, &TourPreviewPage::phaseChanged, this, [this, page, onPhase](Phase phase) {
            m_texts << shownText(page);
            if (onPhase)
                onPhase(page, phase);
        });
        return page;
    }

    // The progress text, or the failure title, or "tour" for the web view.
    static QString shownText(TourPreviewPage* page)
    {
        // Checked in order: a visible web view wins, then the failure panel, otherwise the phase
        // label. The view is null until the page creates one, as failures checks.
        if (auto* view = page->webView(); view && view->isVisible())
            return QStringLiteral("tour");
        auto* failed = page->findChild<QWidget*>(QStringLiteral("previewFailed"));
        // findChild results are used without null checks, so the page must own widgets with these
        // object names.
        if (failed->isVisible())
            return page->findChild<QLabel*>(QStringLiteral("previewFailedTitle"))->text();
        return page->findChild<QLabel*>(QStringLiteral("previewPhaseText"))->text();
    }

    // Text of the detailed error label shown under the failure title.
    static QString errorShown(TourPreviewPage* page)
    {
        return page->findChild<QLabel*>(QStringLiteral("previewError"))->text();
    }

    // Waits for the tour page to have loaded from the page's server with the
    // project's title and its panorama on screen.
    static void expectTourShown(TourPreviewPage* page, const QString& title)
    {
        // The ready phase comes first; the URL, layout and document checks follow only once the
        // page reports it.
        QTRY_COMPARE_WITH_TIMEOUT(page->phase(), Phase::ready, kLongWait);
        // Anchored at both ends, so the server must be bound to loopback, on some port, serving
        // index.html at its root.
        static const QRegularExpression address(QStringLiteral("^http://127\\.0\\.0\\.1:\\d+/index\\.html$"));
        QVERIFY2(address.match(page->tourUrl()).hasMatch(), qPrintable(page->tourUrl()));
        QWebEngineView* view = page->webView();
        QVERIFY(view && view->isVisible());
        // The tour fills the page between the page's bar and its footer, and the
        // window's "Support Us" pill lies outside it.
        auto* bar = page->findChild<QWidget*>(QStringLiteral("previewBar"));
        auto* footer = page->findChild<QWidget*>(QStringLiteral("previewFooter"));
        // Full width, with the bar's height cut off the top and the footer's height cut off the
        // bottom.
        QCOMPARE(view->geometry(), page->rect().adjusted(0, bar->height(), 0, -footer->height()));
        // The pill check runs only when of() finds a shell for the page.
        if (AppShell* shell = AppShell::of(page)) {
            // The view's origin is mapped into shell coordinates so it can be compared with the
            // support button's geometry.
            const QRect tour(view->mapTo(shell, QPoint(0, 0)), view->size());
            QVERIFY(!tour.intersects(shell->supportButton()->geometry()));
        }
        // The fragment is stripped so that a fragment added by the tour does not count as leaving
        // it.
        QTRY_COMPARE_WITH_TIMEOUT(view->url().adjusted(QUrl::RemoveFragment).toString(), page->tourUrl(), kLongWait);
        // Each retry runs the script again, so the wait outlasts the page still loading or an
        // early evalJs without an answer.
        QTRY_COMPARE_WITH_TIMEOUT(evalJs(view, QStringLiteral("document.readyState")).toString(),
                                  QStringLiteral("complete"), kLongWait);
        QCOMPARE(evalJs(view, QStringLiteral("document.title")).toString(), title);
        // The player took down its loading screen: the start-up panorama loaded.
        QTRY_VERIFY_WITH_TIMEOUT(evalJs(view, QStringLiteral("document.getElementById('overlay').className"))
                                     .toString()
                                     .contains(QStringLiteral("kv-done")),
                                 kLongWait);
        // The new project's start-up panorama, which every test here expects to be shown.
        QCOMPARE(evalJs(view, QStringLiteral("kivraPlayer.current()")).toString(),
                 QStringLiteral("testpanorama.jpg"));
    }

    // Waits until the page is gone and every worker it started has finished.
    static void waitUntilGone(QPointer<TourPreviewPage> page)
    {
        // QPointer turns null once the page object is deleted, which may happen after the
        // navigator has already moved on.
        QTRY_VERIFY_WITH_TIMEOUT(page.isNull(), kLongWait);
        // Background jobs on the global pool are then drained and posted events delivered, so
        // later port and file checks see the final state.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }

  private slots:
    // Each test body starts with a new project already open in the editor.
    void init()
    {
        m_fixture = std::make_unique<UiFixture>();
        m_dir = std::make_unique<TempDir>();
        m_shell = makeShell();
        openNewProject();
    }

    void cleanup()
    {
        // The shell goes first, and pool workers are waited for before the temporary folder and
        // fixture are reset, so no background job outlives the files it works on.
        delete m_shell;
        m_shell = nullptr;
        QThreadPool::globalInstance()->waitForDone();
        m_dir.reset();
        m_fixture.reset();
    }

    void newProjectShowsTheTourAndBackStopsTheServer()
    {
        // The freshly created page must not yet carry the project title; finding it after Run
        // proves the build rewrote index.html.
        const QString before = QString::fromStdString(readText(index()));
        QVERIFY(!before.contains(QStringLiteral("<title>Hall Tour</title>")));
        QPointer<TourPreviewPage> page = run();
        expectTourShown(page, QStringLiteral("Hall Tour"));
        // The exact sequence: template check, build, server start, then the tour. No panorama step
        // appears, as this project has no panorama wider than 4096 px.
        QCOMPARE(m_texts,
                 (QStringList{QStringLiteral("Checking project template\u2026"),
                              QStringLiteral("Building tour\u2026"),
                              QStringLiteral("Starting preview server\u2026"), QStringLiteral("tour")}));
        // Built in place; a current page is not upgraded and nothing is reported.
        QVERIFY(
            QString::fromStdString(readText(index())).contains(QStringLiteral("<title>Hall Tour</title>")));
        // No backup file and an empty notice history mean the template check found nothing to
        // upgrade.
        QVERIFY(!fs::exists(m_folder / std::string(TemplateUpgrader::backupFileName)));
        QCOMPARE(m_shell->noticeBar()->history(), QStringList());

        // The back button sits at the left of the bar above the tour, never over it.
        auto* back = page->findChild<QPushButton*>(QStringLiteral("previewBack"));
        QVERIFY(back->isVisible());
        const QRect backInPage(back->mapTo(page, QPoint(0, 0)), back->size());
        // 14 px from the page's left edge, measured in page coordinates.
        QCOMPARE(backInPage.left(), 14);
        QVERIFY(!backInPage.intersects(page->webView()->geometry()));
        // childAt confirms the button is the topmost widget at its own centre, not merely placed
        // there.
        QCOMPARE(page->childAt(backInPage.center()), back);
        QCOMPARE(page->findChild<ElidedLabel*>(QStringLiteral("previewTourTitle"))->text(),
                 QStringLiteral("Hall Tour"));

        // The port comes from the served URL, so both the connection probe and the process's
        // listening table can be checked before and after.
        const quint16 port = QUrl(page->tourUrl()).port();
        QVERIFY(acceptsConnections(port));
        QVERIFY(listeningPorts().contains(port));
        // Going back returns to the editor at once, but the page and its server may close later,
        // hence waitUntilGone before the port checks.
        QTest::mouseClick(back, Qt::LeftButton);
        QCOMPARE(m_shell->navigator()->top(), m_editor);
        waitUntilGone(page);
        QVERIFY(!listeningPorts().contains(port));
        QVERIFY(!acceptsConnections(port));
    }


    void theToursInfoButtonOpensItsPanelInsideThePreview()
    {
        QPointer<TourPreviewPage> page = run();
        expectTourShown(page, QStringLiteral("Hall Tour"));
        QWebEngineView* view = page->webView();
        // The computed display of element #tmp is none before the click and block after it, which
        // shows the click reached the tour's own button.
        const QString panelShown =
            QStringLiteral("getComputedStyle(document.getElementById('tmp')).display");
        QCOMPARE(evalJs(view, panelShown).toString(), QStringLiteral("none"));

        // Every control of the tour is the tour's: no control of the page lies on it.
        const QRect info = elementRect(view, QStringLiteral("#kv-info"));
        QVERIFY(!info.isEmpty());
        // elementRect gives view coordinates; mapping them to the shell lets childAt find the
        // topmost widget there, which must be the view or one of its children.
        const QPoint centre = view->mapTo(m_shell, info.center());
        QWidget* hit = m_shell->childAt(centre);
        QVERIFY2(hit == view || view->isAncestorOf(hit), hit ? hit->metaObject()->className() : "nothing");

        // The click goes through the window like the hit test above, so it would land on any page
        // control covering the button.
        clickThroughWindow(view, info.center());
        QTRY_COMPARE_WITH_TIMEOUT(evalJs(view, panelShown).toString(), QStringLiteral("block"), 20000);
        QCOMPARE(evalJs(view, QStringLiteral("document.querySelector('#tmp h1').textContent")).toString(),
                 QStringLiteral("Hall Tour"));
        // Opening the panel must not take the shell away from the preview.
        QCOMPARE(m_shell->navigator()->top(), static_cast<QWidget*>(page));
    }

    // A hotspot's label sits in a button, whose font the page leaves to the
    // browser: the preview shows it in the tour's font, as a browser does,
    // never in the engine's serif default.
    void hotspotLabelsShowInTheToursFont()
    {
        // The hotspot is added before Run so the build includes its label.
        KvrService::addHotspot(m_folder, "testpanorama.jpg", "-400.0000,0.0000,0.0000", "Front door Wg");
        QPointer<TourPreviewPage> page = run();
        expectTourShown(page, QStringLiteral("Hall Tour"));
        QWebEngineView* view = page->webView();
        QTRY_VERIFY_WITH_TIMEOUT(
            evalJs(view, QStringLiteral("!!document.querySelector('.kv-label')")).toBool(), kLongWait);
        // Three widths of the same label text: the rendered box of its contents, the text measured
        // on a canvas in the body's computed font family, and the same text in generic serif, all
        // at the label's font size.
        const QVariantMap widths =
            evalJs(view, QStringLiteral("(() => {"
                                        "  const label = document.querySelector('.kv-label');"
                                        "  const range = document.createRange();"
                                        "  range.selectNodeContents(label);"
                                        "  const size = getComputedStyle(label).fontSize;"
                                        "  const canvas = document.createElement('canvas').getContext('2d');"
                                        "  const width = (family) => {"
                                        "    canvas.font = size + ' ' + family;"
                                        "    return canvas.measureText(label.textContent).width; };"
                                        "  return { label: range.getBoundingClientRect().width,"
                                        "           tour: width(getComputedStyle(document.body).fontFamily),"
                                        "           serif: width('serif') };"
                                        "})()"))
                .toMap();
        const double label = widths.value(QStringLiteral("label")).toDouble();
        const double tour = widths.value(QStringLiteral("tour")).toDouble();
        const double serif = widths.value(QStringLiteral("serif")).toDouble();
        const QByteArray shown =
            QStringLiteral("label %1, tour's font %2, serif %3").arg(label).arg(tour).arg(serif).toUtf8();
        // Within 0.75 px of the tour's font counts as matching; more than 1 px from serif shows
        // the two fonts differ measurably, without which the first check would prove nothing.
        QVERIFY2(label > 0 && qAbs(label - tour) < 0.75, shown.constData());
        QVERIFY2(qAbs(label - serif) > 1, shown.constData());
    }

    void pdfOverlaysShowTheDocument()
    {
        // A one-page PDF is written under pdf/ before Run so the server can serve it.
        writeText(m_folder / "pdf" / "guide.pdf", onePagePdf());
        QPointer<TourPreviewPage> page = run();
        expectTourShown(page, QStringLiteral("Hall Tour"));
        QWebEngineView* view = page->webView();
        // Both plugin and PDF viewer settings must be on, and the page itself must report
        // pdfViewerEnabled.
        QVERIFY(view->settings()->testAttribute(QWebEngineSettings::PluginsEnabled));
        QVERIFY(view->settings()->testAttribute(QWebEngineSettings::PdfViewerEnabled));
        QCOMPARE(evalJs(view, QStringLiteral("navigator.pdfViewerEnabled")), QVariant(true));

        // The trailing true gives the script a plain return value for evalJs to receive.
        evalJs(view, QStringLiteral("__kivraShowOverlay('pdf', 'pdf/guide.pdf'); true"));
        // The frame holds Chromium's PDF viewer, not the placeholder with its "Open" button.
        const QString viewer = QStringLiteral(
            "(() => { const f = document.querySelector('#__kivraOverlay iframe'); "
            "const d = f && f.contentDocument; if (!d || !d.body) return ''; "
            "const e = d.querySelector('embed'); return e ? e.type : d.body.innerText; })()");
        // The script returns the embed's MIME type when the frame holds the viewer, otherwise the
        // frame's body text, or an empty string while the frame's document is not reachable yet.
        QTRY_COMPARE_WITH_TIMEOUT(evalJs(view, viewer).toString(), QStringLiteral("application/pdf"), 20000);
        // No URL was handed to the desktop: the PDF stayed inside the preview.
        QCOMPARE(m_fixture->openedUrls, QList<QUrl>());
        QCOMPARE(view->url().adjusted(QUrl::RemoveFragment).toString(), page->tourUrl());
    }

    // What would leave the tour goes to the desktop (a fake here) and the view
    // keeps the tour; other schemes are refused. One preview for the whole table.
    void addressesLeavingTheTourOpenInTheBrowser()
    {
        // One row per way of leaving; opened is the exact URL the desktop must receive, or empty
        // when the page must refuse it.
        struct Case {
            const char* name;
            QString script;
            QString opened; // "" when refused; %1 is the server's base address
        };
        // The file row passes only if the engine drops the file URL on its own, so the one URL
        // handed out is the later web page.
        const QList<Case> cases = {
            {"open-URL action", QStringLiteral("window.open('https://example.org/tour', '_blank')"),
             QStringLiteral("https://example.org/tour")},
            {"the page moving away", QStringLiteral("location.href = 'http://example.org/away'"),
             QStringLiteral("http://example.org/away")},
            {"a link into a new window",
             QStringLiteral("const a = document.createElement('a'); a.href = 'https://example.org/new'; "
                            "a.target = '_blank'; document.body.appendChild(a); a.click()"),
             QStringLiteral("https://example.org/new")},
            {"another page of the tour's own server", QStringLiteral("window.open('pdf/other.html')"),
             QStringLiteral("%1pdf/other.html")},
            {"mail", QStringLiteral("window.open('mailto:info@example.org')"),
             QStringLiteral("mailto:info@example.org")},
            {"phone", QStringLiteral("window.open('tel:+4930123456')"), QStringLiteral("tel:+4930123456")},
            // The engine stops local files itself; only the web page after it goes out.
            {"a local file, then a web page",
             QStringLiteral("window.open('file:///etc/hostname'); window.open('https://example.org/after')"),
             QStringLiteral("https://example.org/after")},
            {"ftp", QStringLiteral("window.open('ftp://example.org/x')"), QString()},
        };

        QPointer<TourPreviewPage> page = run();
        expectTourShown(page, QStringLiteral("Hall Tour"));
        QWebEngineView* view = page->webView();
        auto* webPage = qobject_cast<PreviewWebPage*>(view->page());
        QVERIFY(webPage);
        evalJs(view, QStringLiteral("window.__stillHere = 'yes'"));
        const QString base = page->tourUrl().chopped(QStringLiteral("index.html").size());
        for (const Case& c : cases) {
            // State from the previous row is cleared and fresh spies are made per row, so each row
            // is judged on its own.
            m_fixture->openedUrls.clear();
            m_shell->noticeBar()->dismiss();
            QSignalSpy handedOut(webPage, &PreviewWebPage::leftForDesktop);
            QSignalSpy refused(webPage, &PreviewWebPage::refused);
            // Each script is wrapped in a function returning true, so statements such as
            // assignments still give evalJs a value.
            evalJs(view, QStringLiteral("(() => { %1; return true; })()").arg(c.script));
            // Waits for either outcome; the branches below check that only the expected one
            // happened.
            QTRY_VERIFY2_WITH_TIMEOUT(handedOut.count() + refused.count() > 0, c.name, 20000);
            if (c.opened.isEmpty()) {
                QVERIFY2(m_fixture->openedUrls.isEmpty(), c.name);
                QCOMPARE(refused.count(), 1);
            } else {
                // Only rows containing %1 are filled with the base, as arg on a string without
                // placeholders would warn and leave it as is.
                const QString expected = c.opened.contains(QLatin1String("%1")) ? c.opened.arg(base) : c.opened;
                QCOMPARE(m_fixture->openedUrls, QList<QUrl>{QUrl(expected)});
                QCOMPARE(refused.count(), 0);
            }
            // The tour is still the page shown, the same document.
            QCOMPARE(view->url().adjusted(QUrl::RemoveFragment).toString(), page->tourUrl());
            // The marker set before the loop survives only if the same document stayed loaded, not
            // a reload of the same URL.
            QCOMPARE(evalJs(view, QStringLiteral("window.__stillHere")).toString(), QStringLiteral("yes"));
            QCOMPARE(m_shell->navigator()->top(), static_cast<QWidget*>(page));
        }
    }

    // A mail link the user clicks opens in the mail program.
    void aClickedMailLinkOpensOnTheDesktop()
    {
        QPointer<TourPreviewPage> page = run();
        expectTourShown(page, QStringLiteral("Hall Tour"));
        QWebEngineView* view = page->webView();
        // The link is fixed near the middle of the viewport, above the tour at z-index 50, with
        // padding so its centre is a clickable target.
        evalJs(view, QStringLiteral(
                         "(() => { const a = document.createElement('a'); a.id = 'mail'; "
                         "a.href = 'mailto:visit@example.org'; a.textContent = 'Write to us'; "
                         "a.style.cssText = 'position:fixed;left:40%;top:40%;z-index:50;padding:20px;"
                         "background:#fff'; document.body.appendChild(a); return true; })()"));
        const QRect link = elementRect(view, QStringLiteral("#mail"));
        QVERIFY(!link.isEmpty());
        clickThroughWindow(view, link.center());
        // A real click on a link, where the table test drove every navigation by script.
        QTRY_COMPARE_WITH_TIMEOUT(m_fixture->openedUrls, QList<QUrl>{QUrl(QStringLiteral("mailto:visit@example.org"))},
                                  20000);
        QCOMPARE(view->url().adjusted(QUrl::RemoveFragment).toString(), page->tourUrl());
    }

    // A panorama wider than 4096 px is cut into tiles while the page shows how far it got.
    void widePanoramaShowsPreparingProgress()
    {
        // 4200 px is just over the 4096 px width limit, so this panorama needs tiles; a solid fill
        // keeps the photo simple.
        QImage photo(4200, 2100, QImage::Format_RGB32);
        photo.fill(QColor(90, 120, 150));
        QVERIFY(photo.save(QString::fromStdString((m_folder / "panoramas" / "wide.jpg").string()), "JPG", 90));
        KvrService::addPanorama(m_folder, "wide.jpg");
        QPointer<TourPreviewPage> page = run();
        auto* text = page->findChild<QLabel*>(QStringLiteral("previewPhaseText"));
        // The label counts the wide panoramas being cut; 1 of 1 as only wide.jpg exceeds the
        // limit.
        QTRY_COMPARE_WITH_TIMEOUT(text->text(), QStringLiteral("Preparing panoramas\u2026 1 of 1"), kLongWait);
        expectTourShown(page, QStringLiteral("Hall Tour"));
        // The built page refers to the tile data, and exactly one entry is created under tiles.
        QVERIFY(QString::fromStdString(readText(index())).contains(QStringLiteral("__kivraPanoramaTiles")));
        std::error_code ec;
        QCOMPARE(std::distance(fs::directory_iterator(m_folder / "tiles", ec), fs::directory_iterator()), 1);
    }

    void failures_data()
    {
        // kvr is the content written as the project file, unused when removeIndex is set; error is
        // the expected message, compared whole or as a prefix.
        QTest::addColumn<QString>("kvr");
        QTest::addColumn<bool>("removeIndex");
        QTest::addColumn<QString>("error");
        QTest::newRow("no index.html")
            << QString() << true
            << QStringLiteral("Build failed:\n") + QString::fromUtf8(TourBuildService::missingPageError);
        QTest::newRow("blank project file")
            << QStringLiteral("  \n") << false
            << QStringLiteral("Build failed:\nThe project file is missing or invalid.");
        // For a title of the wrong type only the prefix naming the file is fixed; the rest must
        // mention title.
        QTest::newRow("title of the wrong kind") << QStringLiteral(R"({"title": 5, "panoramas": []})")
                                                 << false << QStringLiteral("KVRProject.kvr: ");
    }

    void failures()
    {
        QFETCH(QString, kvr);
        QFETCH(bool, removeIndex);
        QFETCH(QString, error);
        // The original is moved aside rather than deleted so it can be put back for the retry.
        const fs::path kept = m_folder / "kept.bin";
        const fs::path broken = removeIndex ? index() : m_folder / "KVRProject.kvr";
        // With removeIndex the page is simply absent; otherwise the project file is rewritten with
        // the row's content.
        fs::rename(broken, kept);
        if (!removeIndex)
            writeText(broken, kvr.toStdString());

        QPointer<TourPreviewPage> page = run();
        QTRY_COMPARE_WITH_TIMEOUT(page->phase(), Phase::failed, kLongWait);
        // The failure title is the last recorded text, and no web view was ever created.
        QCOMPARE(m_texts.last(), QStringLiteral("Failed to start preview"));
        // The missing page and blank file rows are compared in full; the third row's message
        // varies, so only its prefix and the word title are checked.
        if (removeIndex || kvr.trimmed().isEmpty())
            QCOMPARE(errorShown(page), error);
        else
            QVERIFY2(errorShown(page).startsWith(error) && errorShown(page).contains(QStringLiteral("title")),
                     qPrintable(errorShown(page)));
        QVERIFY(page->webView() == nullptr);
        QCOMPARE(m_shell->noticeBar()->history(), QStringList());
        auto* retry = page->findChild<QPushButton*>(QStringLiteral("previewRetry"));
        QCOMPARE(retry->text(), QStringLiteral("Try again"));
        QVERIFY(retry->isVisible());
        QVERIFY(page->findChild<QPushButton*>(QStringLiteral("previewBack"))->isVisible());

        // Put the file back; "Try again" goes through every step again.
        fs::remove(broken);
        // The row's file is removed first so rename can restore the original; for the missing page
        // row there is nothing at that path to remove.
        fs::rename(kept, broken);
        QTest::mouseClick(retry, Qt::LeftButton);
        expectTourShown(page, QStringLiteral("Hall Tour"));
        // Only texts after the failure count: the retry must repeat the full sequence from the
        // template check, not resume midway.
        QCOMPARE(m_texts.mid(m_texts.indexOf(QStringLiteral("Failed to start preview")) + 1),
                 (QStringList{QStringLiteral("Checking project template\u2026"),
                              QStringLiteral("Building tour\u2026"),
                              QStringLiteral("Starting preview server\u2026"), QStringLiteral("tour")}));
    }

    void leavingWhileWorking_data()
    {
        // The phase at which back is pressed.
        QTest::addColumn<Phase>("leaveAt");
        QTest::newRow("while building") << Phase::building;
        QTest::newRow("while the server starts") << Phase::startingServer;
    }

    // Leaving mid-run: the run notices, no server is left listening, and nothing
    // more shows up on screen.
    void leavingWhileWorking()
    {
        QFETCH(Phase, leaveAt);
        const QSet<quint16> portsBefore = listeningPorts();
        QList<Phase> phases;
        // The callback runs inside the phaseChanged handler, and phases records every phase
        // reached.
        QPointer<TourPreviewPage> page = run([&](TourPreviewPage* p, Phase phase) {
            phases << phase;
            if (phase == leaveAt) {
                // Once this step's work is on its way.
                QTimer::singleShot(
                    0, p, [p] { p->findChild<QPushButton*>(QStringLiteral("previewBack"))->click(); });
            }
        });
        // Back pops to the editor; the page object and its work may end later.
        QTRY_COMPARE_WITH_TIMEOUT(m_shell->navigator()->top(), static_cast<QWidget*>(m_editor), kLongWait);
        waitUntilGone(page);
        // No phase after the one at which the user left: the run noticed and stopped reporting.
        QCOMPARE(phases.last(), leaveAt);
        // A set difference against the ports open before the run, so listeners that were already
        // open do not count.
        QCOMPARE(listeningPorts() - portsBefore, QSet<quint16>());
        QCOMPARE(m_shell->noticeBar()->history(), QStringList());
        // The build itself ran to the end and left a whole page.
        QTRY_VERIFY_WITH_TIMEOUT(
            QString::fromStdString(readText(index())).contains(QStringLiteral("<title>Hall Tour</title>")),
            kLongWait);
    }

    void oldTemplatePageIsUpgradedWithANotice()
    {
        // Swapping the template stamp for another marker makes the page look old; custom HTML in
        // the customhtml region checks that the upgrade keeps user content.
        replaceInFile(index(), std::string(TemplateUpgrader::stamp), "kivra-input-v2");
        replaceInFile(index(), "<!--customhtml--><!--customhtml-end-->",
                      "<!--customhtml--><div id=\"mine\">kept</div><!--customhtml-end-->");
        // Kept to compare with the backup byte for byte.
        const std::string oldPage = readText(index());
        QPointer<TourPreviewPage> page = run();
        // The notice is read right after ready and before the longer tour wait, since it does not
        // stay.
        QTRY_COMPARE_WITH_TIMEOUT(page->phase(), Phase::ready, kLongWait);
        // Shown with the tour (the notice goes after a few seconds).
        QCOMPARE(m_shell->noticeBar()->history().size(), 1);
        QCOMPARE(currentNotice(page),
                 QStringLiteral("Project template was upgraded to the latest version.\n"
                                "A backup of the previous index.html was saved in the project folder."));
        QCOMPARE(currentNoticeKind(page), QStringLiteral("success"));
        expectTourShown(page, QStringLiteral("Hall Tour"));
        // The backup holds the exact old page, and the new page carries the current stamp.
        QCOMPARE(readText(m_folder / std::string(TemplateUpgrader::backupFileName)), oldPage);
        QVERIFY(readText(index()).find(TemplateUpgrader::stamp) != std::string::npos);
        // The div from the customhtml region made it into the upgraded, built page.
        QCOMPARE(
            evalJs(page->webView(), QStringLiteral("document.getElementById('mine').textContent")).toString(),
            QStringLiteral("kept"));
    }

    void missingRegionShowsTheTourWithAWarning()
    {
        std::string page = readText(index());
        const auto start = page.find("<!--projectdescription-->");
        const std::string endMarker = "<!--projectdescription-end-->";
        const auto end = page.find(endMarker);
        QVERIFY(start != std::string::npos && end != std::string::npos);
        // Erases from the start marker through the end of the end marker; e.g. start 100, end 200
        // and the 29-character end marker remove 129 characters from 100.
        page.erase(start, end + endMarker.size() - start);
        writeText(index(), page);

        QPointer<TourPreviewPage> preview = run();
        QTRY_COMPARE_WITH_TIMEOUT(preview->phase(), Phase::ready, kLongWait);
        // A missing region is not a failure: one warning notice names the skipped section, and the
        // tour still shows.
        QCOMPARE(m_shell->noticeBar()->history().size(), 1);
        QCOMPARE(
            currentNotice(preview),
            QStringLiteral("Some template sections were not found and were skipped:\nproject description"));
        QCOMPARE(currentNoticeKind(preview), QStringLiteral("warning"));
        expectTourShown(preview, QStringLiteral("Hall Tour"));
        // A missing region alone does not cause an upgrade, so no backup is written.
        QVERIFY(!fs::exists(m_folder / std::string(TemplateUpgrader::backupFileName)));
    }
};

// QTEST_MAIN creates the application object the widgets and web engine need and runs each private
// slot between init and cleanup.
QTEST_MAIN(TourPreviewPageWebViewTest)
#include "tour_preview_page_webview_test.moc"
