// The web views as the app starts them, without any sandbox setting from the
// test's environment: run as root (as CI, a container or a kiosk runs it), the
// preview and the 3D scene editor open and show their pages; the app never ends.
#include "core/project/project_creator.h"
#include "core/project/scene_3d_service.h"
#include "ui/editor/tour_editor_page.h"
#include "ui/preview/tour_preview_page.h"
#include "ui/scenes/scene_3d_editor_page.h"
#include "ui/shell/app_shell.h"
#include "ui/shell/app_window.h"
#include "ui/widgets/navigator.h"
#include "ui/support/ui_fixture.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <unistd.h>

using namespace kivra;
using namespace kivra::ui;
namespace fs = std::filesystem;

namespace {

constexpr int kLongWait = 60000;

QVariant evaluate(QWebEngineView* view, const QString& script)
{
    QVariant result;
    bool done = false;
    view->page()->runJavaScript(script, [&](const QVariant& value) {
        result = value;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, 20000))
        qWarning("no answer from the page for %s", qPrintable(script));
    return result;
}

bool waitForTrue(QWebEngineView* view, const QString& expression)
{
    return QTest::qWaitFor([&] { return evaluate(view, expression).toBool(); }, kLongWait);
}

} // namespace

class WebViewsAsRootTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase()
    {
        // The test runs with no sandbox setting of its own: the app decides.
        QVERIFY2(qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"),
                 "the test must start without QTWEBENGINE_DISABLE_SANDBOX");
        prepareApplication(*qApp);
        if (::geteuid() == 0)
            QCOMPARE(qgetenv("QTWEBENGINE_DISABLE_SANDBOX"), QByteArray("1"));
        else
            QVERIFY(qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")); // a normal user keeps it
    }

    void thePreviewAndTheSceneEditorShowTheirPages()
    {
        if (::geteuid() != 0)
            QSKIP("as a normal user the sandbox stays on; this checks the app as root");
        test::UiFixture fixture;
        test::TempDir dir;
        const fs::path folder = ProjectCreator::create(dir.path(), "Root Tour").folder;
        AppShell* shell = test::makeShell();

        // Run: the tour shows in the preview.
        auto* editor = new TourEditorPage(QStringLiteral("Root Tour"), folder);
        shell->navigator()->push(editor);
        editor->findChild<QPushButton*>(QStringLiteral("editorRun"))->click();
        auto* preview = qobject_cast<TourPreviewPage*>(shell->navigator()->top());
        QVERIFY(preview);
        QTRY_COMPARE_WITH_TIMEOUT(preview->phase(), TourPreviewPage::PreviewPhase::ready, kLongWait);
        QWebEngineView* tour = preview->webView();
        QVERIFY(tour);
        QVERIFY2(waitForTrue(tour, QStringLiteral("document.readyState === 'complete' && "
                                                  "document.title === 'Root Tour'")),
                 "the preview did not show the tour");
        QVERIFY(test::currentNotice(shell).isEmpty());
        shell->navigator()->popPage(preview);

        // 3D Scenes → Edit: the editor page shows the scene.
        const Scene3D scene = Scene3DService::add(folder, Scene3D::createDefault({}));
        auto* page = new Scene3DEditorPage(folder, scene);
        shell->navigator()->push(page);
        QSignalSpy ready(page, &Scene3DEditorPage::viewportReady);
        QVERIFY(page->viewport() || ready.wait(kLongWait));
        auto* view = qobject_cast<QWebEngineView*>(page->viewport()->host()->view());
        QVERIFY(view);
        QVERIFY2(waitForTrue(view, QStringLiteral("!!window.__kivraEditor && "
                                                  "window.__kivraEditor.objects().length === 2")),
                 "the 3D scene editor did not show the scene");
        QVERIFY(test::currentNotice(shell).isEmpty());

        delete shell;
        QThreadPool::globalInstance()->waitForDone();
    }
};

QTEST_MAIN(WebViewsAsRootTest)
#include "web_views_as_root_webview_test.moc"
