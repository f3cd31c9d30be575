// The tour preview page in a real shell: the editor's Run builds a real project
// folder, serves it on 127.0.0.1 and shows the tour in Qt WebEngine.
#include "core/services/project_creator.h"
#include "core/services/template_upgrader.h"
#include "core/services/tour_build_service.h"
#include "ui/editor/tour_editor_page.h"
#include "ui/preview/tour_preview_page.h"
#include "ui/shell/app_shell.h"
#include "ui/shell/navigator.h"
#include "ui/shell/notice_bar.h"
#include "ui/support/ui_fixture.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTcpSocket>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

using namespace kivra;
using namespace kivra::test;
using namespace kivra::ui;
namespace fs = std::filesystem;
using Phase = TourPreviewPage::PreviewPhase;

namespace {

constexpr int kLongWait = 60000;

// Evaluates `script` in the page and waits for its value.
QVariant evalJs(QWebEngineView* view, const QString& script)
{
    QVariant value;
    bool done = false;
    view->page()->runJavaScript(script, [&](const QVariant& v) {
        value = v;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, 20000))
        qWarning("no answer from the page for %s", qPrintable(script));
    return value;
}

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
    QSet<QString> inodes;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& name : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = QFile::symLinkTarget(fds.filePath(name));
        static const QRegularExpression socketLink(QStringLiteral("socket:\\[(\\d+)\\]"));
        if (auto m = socketLink.match(target); m.hasMatch())
            inodes << m.captured(1);
    }
    QSet<quint16> ports;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> cols = lines[i].simplified().split(' ');
            if (cols.size() < 10 || cols[3] != "0A") // 0A: listening
                continue;
            if (!inodes.contains(QString::fromLatin1(cols[9])))
                continue;
            ports << quint16(cols[1].split(':').value(1).toUInt(nullptr, 16));
        }
    }
    return ports;
}

void replaceInFile(const fs::path& file, const std::string& from, const std::string& to)
{
    std::string text = readText(file);
    const auto at = text.find(from);
    QVERIFY2(at != std::string::npos, from.c_str());
    text.replace(at, from.size(), to);
    writeText(file, text);
}

} // namespace

class TourPreviewPageWebViewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<UiFixture> m_fixture;
    std::unique_ptr<TempDir> m_dir;
    AppShell* m_shell = nullptr;
    fs::path m_folder;
    TourEditorPage* m_editor = nullptr;
    QStringList m_texts; // progress texts in the order they were shown

    fs::path index() const { return m_folder / "index.html"; }

    // A new project called "Hall Tour", open in the editor.
    void openNewProject()
    {
        m_folder = ProjectCreator::create(m_dir->path(), "Hall Tour").folder;
        m_editor = new TourEditorPage(QStringLiteral("Hall Tour"), m_folder);
        m_shell->navigator()->push(m_editor);
    }

    // Presses Run and returns the pushed page, recording the texts it shows.
    TourPreviewPage* run(std::function<void(TourPreviewPage*, Phase)> onPhase = {})
    {
        m_editor->findChild<QPushButton*>(QStringLiteral("editorRun"))->click();
        auto* page = qobject_cast<TourPreviewPage*>(m_shell->navigator()->top());
        if (!page)
            qFatal("Run did not push the preview page");
        m_texts.clear();
        m_texts << shownText(page);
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
        if (auto* view = page->webView(); view && view->isVisible())
            return QStringLiteral("tour");
        auto* failed = page->findChild<QWidget*>(QStringLiteral("previewFailed"));
        if (failed->isVisible())
            return page->findChild<QLabel*>(QStringLiteral("previewFailedTitle"))->text();
        return page->findChild<QLabel*>(QStringLiteral("previewPhaseText"))->text();
    }

    static QString errorShown(TourPreviewPage* page)
    {
        return page->findChild<QLabel*>(QStringLiteral("previewError"))->text();
    }

    // Waits for the tour page to have loaded from the page's server with the
    // project's title and its panorama on screen.
    static void expectTourShown(TourPreviewPage* page, const QString& title)
    {
        QTRY_COMPARE_WITH_TIMEOUT(page->phase(), Phase::ready, kLongWait);
        static const QRegularExpression address(QStringLiteral("^http://127\\.0\\.0\\.1:\\d+/index\\.html$"));
        QVERIFY2(address.match(page->tourUrl()).hasMatch(), qPrintable(page->tourUrl()));
        QWebEngineView* view = page->webView();
        QVERIFY(view && view->isVisible());
        QCOMPARE(view->geometry(), page->rect());
        QTRY_COMPARE_WITH_TIMEOUT(view->url().toString(), page->tourUrl(), kLongWait);
        QTRY_COMPARE_WITH_TIMEOUT(evalJs(view, QStringLiteral("document.readyState")).toString(),
                                  QStringLiteral("complete"), kLongWait);
        QCOMPARE(evalJs(view, QStringLiteral("document.title")).toString(), title);
        // The player took down its loading screen: the start-up panorama loaded.
        QTRY_VERIFY_WITH_TIMEOUT(evalJs(view, QStringLiteral("document.getElementById('overlay').className"))
                                     .toString()
                                     .contains(QStringLiteral("kv-done")),
                                 kLongWait);
        QCOMPARE(evalJs(view, QStringLiteral("kivraPlayer.current()")).toString(),
                 QStringLiteral("testpanorama.jpg"));
    }

    // Waits until the page is gone and every worker it started has finished.
    static void waitUntilGone(QPointer<TourPreviewPage> page)
    {
        QTRY_VERIFY_WITH_TIMEOUT(page.isNull(), kLongWait);
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }

  private slots:
    void init()
    {
        m_fixture = std::make_unique<UiFixture>();
        m_dir = std::make_unique<TempDir>();
        m_shell = makeShell();
        openNewProject();
    }

    void cleanup()
    {
        delete m_shell;
        m_shell = nullptr;
        QThreadPool::globalInstance()->waitForDone();
        m_dir.reset();
        m_fixture.reset();
    }

    void newProjectShowsTheTourAndBackStopsTheServer()
    {
        const QString before = QString::fromStdString(readText(index()));
        QVERIFY(!before.contains(QStringLiteral("<title>Hall Tour</title>")));
        QPointer<TourPreviewPage> page = run();
        expectTourShown(page, QStringLiteral("Hall Tour"));
        QCOMPARE(m_texts,
                 (QStringList{QStringLiteral("Checking project template\u2026"),
                              QStringLiteral("Building tour\u2026"),
                              QStringLiteral("Starting preview server\u2026"), QStringLiteral("tour")}));
        // Built in place; a current page is not upgraded and nothing is reported.
        QVERIFY(
            QString::fromStdString(readText(index())).contains(QStringLiteral("<title>Hall Tour</title>")));
        QVERIFY(!fs::exists(m_folder / std::string(TemplateUpgrader::backupFileName)));
        QCOMPARE(m_shell->noticeBar()->history(), QStringList());

        // The back button sits over the web view in the top-left corner.
        auto* back = page->findChild<QPushButton*>(QStringLiteral("previewBack"));
        QVERIFY(back->isVisible());
        QCOMPARE(back->pos(), QPoint(14, 14));
        QCOMPARE(page->childAt(back->geometry().center()), back);

        const quint16 port = QUrl(page->tourUrl()).port();
        QVERIFY(acceptsConnections(port));
        QVERIFY(listeningPorts().contains(port));
        QTest::mouseClick(back, Qt::LeftButton);
        QCOMPARE(m_shell->navigator()->top(), m_editor);
        waitUntilGone(page);
        QVERIFY(!listeningPorts().contains(port));
        QVERIFY(!acceptsConnections(port));
    }

    void failures_data()
    {
        QTest::addColumn<QString>("kvr");
        QTest::addColumn<bool>("removeIndex");
        QTest::addColumn<QString>("error");
        QTest::newRow("no index.html")
            << QString() << true
            << QStringLiteral("Build failed:\n") + QString::fromUtf8(TourBuildService::missingPageError);
        QTest::newRow("blank project file")
            << QStringLiteral("  \n") << false
            << QStringLiteral("Build failed:\nKVRProject.kvr not found or invalid.");
        QTest::newRow("title of the wrong kind") << QStringLiteral(R"({"title": 5, "panoramas": []})")
                                                 << false << QStringLiteral("KVRProject.kvr: ");
    }

    void failures()
    {
        QFETCH(QString, kvr);
        QFETCH(bool, removeIndex);
        QFETCH(QString, error);
        const fs::path kept = m_folder / "kept.bin";
        const fs::path broken = removeIndex ? index() : m_folder / "KVRProject.kvr";
        fs::rename(broken, kept);
        if (!removeIndex)
            writeText(broken, kvr.toStdString());

        QPointer<TourPreviewPage> page = run();
        QTRY_COMPARE_WITH_TIMEOUT(page->phase(), Phase::failed, kLongWait);
        QCOMPARE(m_texts.last(), QStringLiteral("Failed to start preview"));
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
        fs::rename(kept, broken);
        QTest::mouseClick(retry, Qt::LeftButton);
        expectTourShown(page, QStringLiteral("Hall Tour"));
        QCOMPARE(m_texts.mid(m_texts.indexOf(QStringLiteral("Failed to start preview")) + 1),
                 (QStringList{QStringLiteral("Checking project template\u2026"),
                              QStringLiteral("Building tour\u2026"),
                              QStringLiteral("Starting preview server\u2026"), QStringLiteral("tour")}));
    }

    void leavingWhileWorking_data()
    {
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
        QPointer<TourPreviewPage> page = run([&](TourPreviewPage* p, Phase phase) {
            phases << phase;
            if (phase == leaveAt) {
                // Once this step's work is on its way.
                QTimer::singleShot(
                    0, p, [p] { p->findChild<QPushButton*>(QStringLiteral("previewBack"))->click(); });
            }
        });
        QTRY_COMPARE_WITH_TIMEOUT(m_shell->navigator()->top(), static_cast<QWidget*>(m_editor), kLongWait);
        waitUntilGone(page);
        QCOMPARE(phases.last(), leaveAt);
        QCOMPARE(listeningPorts() - portsBefore, QSet<quint16>());
        QCOMPARE(m_shell->noticeBar()->history(), QStringList());
        // The build itself ran to the end and left a whole page.
        QTRY_VERIFY_WITH_TIMEOUT(
            QString::fromStdString(readText(index())).contains(QStringLiteral("<title>Hall Tour</title>")),
            kLongWait);
    }

    void oldTemplatePageIsUpgradedWithANotice()
    {
        replaceInFile(index(), std::string(TemplateUpgrader::stamp), "kivra-input-v2");
        replaceInFile(index(), "<!--customhtml--><!--customhtml-end-->",
                      "<!--customhtml--><div id=\"mine\">kept</div><!--customhtml-end-->");
        const std::string oldPage = readText(index());
        QPointer<TourPreviewPage> page = run();
        QTRY_COMPARE_WITH_TIMEOUT(page->phase(), Phase::ready, kLongWait);
        // Shown with the tour (the notice goes after a few seconds).
        QCOMPARE(m_shell->noticeBar()->history().size(), 1);
        QCOMPARE(currentNotice(page),
                 QStringLiteral("Project template was upgraded to the latest version.\n"
                                "A backup of the previous index.html was saved in the project folder."));
        QCOMPARE(currentNoticeKind(page), QStringLiteral("success"));
        expectTourShown(page, QStringLiteral("Hall Tour"));
        QCOMPARE(readText(m_folder / std::string(TemplateUpgrader::backupFileName)), oldPage);
        QVERIFY(readText(index()).find(TemplateUpgrader::stamp) != std::string::npos);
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
        page.erase(start, end + endMarker.size() - start);
        writeText(index(), page);

        QPointer<TourPreviewPage> preview = run();
        QTRY_COMPARE_WITH_TIMEOUT(preview->phase(), Phase::ready, kLongWait);
        QCOMPARE(m_shell->noticeBar()->history().size(), 1);
        QCOMPARE(
            currentNotice(preview),
            QStringLiteral("Some template sections were not found and were skipped:\nproject description"));
        QCOMPARE(currentNoticeKind(preview), QStringLiteral("warning"));
        expectTourShown(preview, QStringLiteral("Hall Tour"));
        QVERIFY(!fs::exists(m_folder / std::string(TemplateUpgrader::backupFileName)));
    }
};

QTEST_MAIN(TourPreviewPageWebViewTest)
#include "tour_preview_page_webview_test.moc"
