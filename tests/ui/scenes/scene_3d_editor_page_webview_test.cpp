// The scene editor page as the user gets it: the 3D editor web page in Qt
// WebEngine, fed by the page's own local web server, talking back through the
// web channel. Set KIVRA_SCREENSHOT_DIR to keep a picture of the editor.
#include "core/project/scene_3d_service.h"
#include "ui/shell/app_shell.h"
#include "ui/widgets/navigator.h"
#include "ui/support/ui_fixture.h"
#include "ui/theme/theme.h"
#include "ui/scenes/scene_3d_editor_page.h"
#include "ui/scenes/scene_3d_inspector.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

using namespace kivra;
using namespace kivra::ui;

namespace {

// Returns null until the page has a viewport. It also returns null when the viewport's host view
// is not a QWebEngineView, so callers must check the result with QVERIFY before they use it.
QWebEngineView* webViewOf(Scene3DEditorPage* page)
{
    return page->viewport() ? qobject_cast<QWebEngineView*>(page->viewport()->host()->view()) : nullptr;
}

// runJavaScript is asynchronous. The callback fills result and done, and qWaitFor runs the event
// loop for up to 10 s until the callback has fired. If it never fires, an invalid QVariant comes
// back, which reads as false, empty or 0.
QVariant evaluate(QWebEngineView* view, const QString& script)
{
    QVariant result;
    bool done = false;
    view->page()->runJavaScript(script, [&](const QVariant& value) {
        result = value;
        done = true;
    });
    QTest::qWaitFor([&] { return done; }, 10000);
    return result;
}

// Polls by running the expression again on each try. One try can itself wait up to 10 s inside
// evaluate, so a slow page can make the whole wait run past timeoutMs.
bool waitForTrue(QWebEngineView* view, const QString& expression, int timeoutMs = 30000)
{
    return QTest::qWaitFor([&] { return evaluate(view, expression).toBool(); }, timeoutMs);
}

void clickInPage(QWebEngineView* view, QPoint point)
{
    // Mouse events go to the view's focus proxy when it has one, and to the view itself otherwise.
    QWidget* target = view->focusProxy() ? view->focusProxy() : view;
    // The mouse moves first, with short waits before the press and before the release, so the page
    // gets move, down and up as separate events instead of one burst.
    QTest::mouseMove(target, point);
    QTest::qWait(50);
    QTest::mousePress(target, Qt::LeftButton, {}, point);
    QTest::qWait(30);
    QTest::mouseRelease(target, Qt::LeftButton, {}, point);
}

void writePng(const std::filesystem::path& file, QColor a, QColor b)
{
    // The parent folders are created first, so saving into a project folder that does not exist
    // yet can succeed.
    std::filesystem::create_directories(file.parent_path());
    // The image is a 64×64 checkerboard of 16-pixel squares. (x/16 + y/16) % 2 picks a on odd
    // squares: pixel (20,3) gives 1+0=1, so a; pixel (20,20) gives 1+1=2, so b.
    QImage image(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            image.setPixelColor(x, y, ((x / 16 + y / 16) % 2) ? a : b);
    image.save(QString::fromStdString(file.string()), "PNG");
}

} // namespace

class Scene3DEditorPageWebViewTest : public QObject {
    Q_OBJECT

  private slots:
    // Runs once, before every test slot, so all widgets are built under the application theme.
    void initTestCase() { theme::apply(*qApp); }

    void clickingTheCubeFillsTheInspectorAndEditsReachThePage()
    {
        test::UiFixture fixture;
        test::TempDir project;
        const Scene3D stored = Scene3DService::add(
            project.path(), Scene3D::createDefault({}).copyWith({.name = "Bob's \\ lobby"}));
        AppShell* shell = test::makeShell();
        shell->resize(1600, 950);
        auto* page = new Scene3DEditorPage(project.path(), stored);
        shell->navigator()->push(page);
        QSignalSpy ready(page, &Scene3DEditorPage::viewportReady);
        // The spy is created after the push. If the viewport already exists, the first operand
        // passes; otherwise the test waits up to 20 s for viewportReady.
        QVERIFY(page->viewport() || ready.wait(20000));
        QWebEngineView* view = webViewOf(page);
        QVERIFY(view);
        QVERIFY(!page->serverError());
        // Checking that __kivraEditor exists first keeps the expression false, instead of a script
        // error, until the editor script has loaded. The default scene holds two objects, and
        // objects[1] is the cube that the next steps use.
        QVERIFY2(waitForTrue(view, "!!window.__kivraEditor && window.__kivraEditor.objects().length === 2"),
                 "the editor page did not show the scene");
        QCOMPARE(evaluate(view, "window.__kivraEditor.state.sceneName").toString(),
                 QStringLiteral("Bob's \\ lobby"));

        // A click on the cube in the page selects it in the application.
        const std::string cubeId = stored.objects[1].id;
        // The page answers with a map holding x and y in view pixels. A timed-out evaluate or a
        // null answer turns into an empty map, which the next line rejects.
        const QVariantMap point =
            evaluate(
                view,
                QStringLiteral("window.__kivraEditor.screenPoint('%1')").arg(QString::fromStdString(cubeId)))
                .toMap();
        QVERIFY(!point.isEmpty());
        clickInPage(view, QPoint(qRound(point.value("x").toDouble()), qRound(point.value("y").toDouble())));
        // The selection comes back from the page through the web channel asynchronously, so this
        // comparison retries for up to 10 s.
        QTRY_COMPARE_WITH_TIMEOUT(page->selectedId(), std::optional<std::string>(cubeId), 10000);
        // Selecting an object alone must not mark the scene as changed.
        QVERIFY(!page->isDirty());
        auto* name = page->inspector()->findChild<QLineEdit*>("nameField");
        QCOMPARE(name->text(), QStringLiteral("Cube"));
        // The inspector shows numbers with two decimals, so the cube's Y of 0.5 reads "0.50".
        QCOMPARE(page->inspector()->findChild<QLineEdit*>("posY")->text(), QStringLiteral("0.50"));

        // An edit in the inspector reaches the page.
        auto* posX = page->inspector()->findChild<QLineEdit*>("posX");
        posX->setText(QStringLiteral("1.25"));
        // Return confirms the typed value; from then on the page counts as changed.
        QTest::keyClick(posX, Qt::Key_Return);
        QVERIFY(page->isDirty());
        // 1.25 is exact in binary floating point, so the strict === comparison in the page is
        // reliable.
        QVERIFY(waitForTrue(
            view, QStringLiteral("window.__kivraEditor.objects().find(o => o.id === '%1').posX === 1.25")
                      .arg(QString::fromStdString(cubeId))));
        // The edit must not drop the selection in the page.
        QVERIFY(waitForTrue(view, QStringLiteral("window.__kivraEditor.state.selectedId === '%1'")
                                      .arg(QString::fromStdString(cubeId))));

        // Pictures are only taken when the environment variable is set. The steps inside put X
        // back and wait, so the picture shows the scene's original layout.
        if (const QByteArray dir = qgetenv("KIVRA_SCREENSHOT_DIR"); !dir.isEmpty()) {
            // Back where it was, for the picture.
            posX->setText(QStringLiteral("0"));
            QTest::keyClick(posX, Qt::Key_Return);
            QTest::qWait(1500);
            shell->grab().save(QString::fromUtf8(dir) + QStringLiteral("/scene_editor.png"));
            // The colour picker over the editor, and the scene tab.
            QTimer::singleShot(300, [shell, dir] {
                auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                if (!dialog)
                    return;
                dialog->grab().save(QString::fromUtf8(dir) + QStringLiteral("/color_picker.png"));
                shell->grab().save(QString::fromUtf8(dir) + QStringLiteral("/color_picker_over_editor.png"));
                test::findButton(dialog, QStringLiteral("Cancel"))->click();
            });
            page->inspector()
                ->findChild<QWidget*>("objectColor")
                ->findChild<QAbstractButton*>("colorSwatch")
                ->click();
            // Tab 1 is the scene tab. Tab 0 is restored afterwards so the rest of the test works
            // on the object fields again.
            page->inspector()->setCurrentTab(1);
            QTest::qWait(300);
            shell->grab().save(QString::fromUtf8(dir) + QStringLiteral("/scene_tab.png"));
            page->inspector()->setCurrentTab(0);
        }

        // Adding a sphere: it appears in the page and is selected there.
        page->findChild<QPushButton*>("add_sphere")->click();
        // The new sphere is the last object in the page's working scene; the page is then expected
        // to select it.
        const std::string sphereId = page->workingScene().objects.back().id;
        QVERIFY(waitForTrue(view, QStringLiteral("window.__kivraEditor.state.selectedId === '%1'")
                                      .arg(QString::fromStdString(sphereId))));
        QCOMPARE(evaluate(view, "window.__kivraEditor.objects().length").toInt(), 3);

        // Save writes the scene to the project. It is the only scene stored, so at(0) is this
        // scene, now with three objects.
        page->findChild<QPushButton*>("saveButton")->click();
        QCOMPARE(Scene3DService::readAll(project.path()).at(0).objects.size(), std::size_t(3));
        delete shell;
    }

    void texturesComeFromThePagesOwnServer()
    {
        test::UiFixture fixture;
        test::TempDir project;
        // The texture file name contains a space, and the page must still load it from the page's
        // server.
        writePng(project / "images" / "brick tile.png", QColor(180, 60, 40), QColor(230, 200, 180));
        Scene3D scene = Scene3D::createDefault({});
        // Only the second default object, the cube, switches to a texture material; the first
        // object is kept as it was.
        scene = scene.copyWith(
            {.objects = std::vector<Scene3DObject>{
                 scene.objects[0],
                 scene.objects[1].copyWith({.materialType = "texture", .texture = "brick tile.png"})}});
        const Scene3D stored = Scene3DService::add(project.path(), scene);
        AppShell* shell = test::makeShell();
        auto* page = new Scene3DEditorPage(project.path(), stored);
        shell->navigator()->push(page);
        QSignalSpy ready(page, &Scene3DEditorPage::viewportReady);
        QVERIFY(page->viewport() || ready.wait(20000));
        QWebEngineView* view = webViewOf(page);
        QVERIFY(view);
        // baseUrl is optional; it must be set and point at a plain-HTTP loopback address, which is
        // the page's own server.
        QVERIFY(page->baseUrl() && page->baseUrl()->startsWith(QStringLiteral("http://127.0.0.1:")));
        // If the wait fails, the failure message is the texture status the page reports at that
        // moment.
        QVERIFY2(
            waitForTrue(view,
                        "!!window.__kivraEditor && window.__kivraEditor.textureStatus('brick tile.png') === "
                        "'loaded'"),
            qPrintable(
                evaluate(view, "window.__kivraEditor && window.__kivraEditor.textureStatus('brick tile.png')")
                    .toString()));
        delete shell;
    }
};

QTEST_MAIN(Scene3DEditorPageWebViewTest)
#include "scene_3d_editor_page_webview_test.moc"
