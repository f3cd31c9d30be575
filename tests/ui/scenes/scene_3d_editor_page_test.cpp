// The scene editor page against the real project file and its own local web
// server, with a stand-in for the web page: what reaches the page, what comes
// back, the working copy, saving and leaving.
#include "core/http/local_web_server_service.h"
#include "core/project/scene_3d_service.h"
#include "ui/scenes/color_picker_dialog.h"
#include "ui/scenes/scene_3d_editor_page.h"
#include "ui/scenes/scene_3d_inspector.h"
#include "ui/shell/app_shell.h"
#include "ui/widgets/navigator.h"
#include "ui/support/fake_scene_page_host.h"
#include "ui/support/ui_fixture.h"
#include "ui/support/when_shown.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTcpSocket>
#include <QTest>
#include <QThreadPool>
#include <QUrl>

using namespace kivra;
using namespace kivra::ui;
using kivra::test::FakeScenePageHost;

namespace {

// Tests below rely on this scene holding a floor plane at index 0 and a cube at index 1, named
// "Floor" and "Cube".
Scene3D twoObjectScene(const std::string& name = "Lobby")
{
    Scene3D scene = Scene3D::createDefault({});
    return scene.copyWith({.name = name});
}

// Sets up a temporary project with the scene stored in it and a shell whose navigator holds the
// editor page, and keeps the factory that records each page host the editor creates.
struct EditorFixture {
    test::UiFixture ui;
    test::TempDir project;
    test::FakeHostFactory hosts;
    AppShell* shell = nullptr;
    QPointer<Scene3DEditorPage> page;
    // The scene as Scene3DService::add returned it; tests take its ids and objects as the saved
    // state.
    Scene3D stored;

    explicit EditorFixture(const Scene3D& scene = twoObjectScene(), Scene3DEditorPage::Options options = {})
    {
        // The stored copy, not the argument, is handed to the page, so the page edits what the
        // file holds.
        stored = Scene3DService::add(project.path(), scene);
        shell = test::makeShell();
        // Every host the page makes comes from this factory, which lets tests reach the newest one
        // through hosts.last.
        options.makeHost = hosts.factory();
        // Held through a QPointer, which becomes null once the page is deleted; the test of the
        // back button checks exactly that.
        page = new Scene3DEditorPage(project.path(), stored, options);
        shell->navigator()->push(page);
    }
    // Only the shell is deleted here; the page is never deleted directly through the QPointer.
    ~EditorFixture() { delete shell; }

    // Waits for the server start and the viewport, then lets the page load.
    FakeScenePageHost* loadedHost()
    {
        // A viewport means the host already exists; otherwise wait up to ten seconds for
        // viewportReady.
        if (!page->viewport()) {
            QSignalSpy ready(page.data(), &Scene3DEditorPage::viewportReady);
            // Returns nullptr on timeout, and every caller checks the result with QVERIFY.
            if (!ready.wait(10000))
                return nullptr;
        }
        FakeScenePageHost* host = hosts.last;
        // Tells the page its load finished; loadScene is sent in response to that, as the first
        // test shows.
        host->finishLoading();
        return host;
    }
    // Reads the project file directly rather than through the service, so tests see the bytes on
    // disk.
    std::string fileText() const { return test::readText(project / "KVRProject.kvr"); }
    QLabel* label(const char* name) const { return page->findChild<QLabel*>(QString::fromLatin1(name)); }
    QPushButton* button(const char* name) const
    {
        return page->findChild<QPushButton*>(QString::fromLatin1(name));
    }
    // isVisibleTo(page) judges visibility relative to the page, whatever state the top-level
    // window is in.
    bool unsavedShown() const { return page->findChild<QLabel*>("unsavedLabel")->isVisibleTo(page); }
};

Json objectJson(const Scene3DObject& object)
{
    return object.toJson();
}

} // namespace

class Scene3DEditorPageTest : public QObject {
    Q_OBJECT

  private slots:
    void sceneNameWithQuoteAndBackslashReachesThePageIntact()
    {
        // Quotes, backslashes, a non-ASCII letter and markup check that the name is neither
        // escaped twice nor read as rich text on its way to the page and the label.
        const std::string name = "Bob's \\ \"hall\" \\' é <b>x</b>";
        EditorFixture f(twoObjectScene(name));
        // The server starts asynchronously, so before loadedHost waits there is no base URL yet.
        QVERIFY(!f.page->baseUrl()); // the server is still starting
        FakeScenePageHost* host = f.loadedHost();
        QVERIFY(host);
        // Exactly one load was requested, even though the server finished starting in the
        // meantime.
        QCOMPARE(host->loadRequests, 1);

        const auto load = host->lastCommand("loadScene");
        // On failure, the message lists every script sent, to help find what went wrong.
        QVERIFY2(load, qPrintable(host->scripts.join('\n')));
        QCOMPARE(load->payload.at("name").get<std::string>(), name);
        QCOMPARE(load->payload.at("objects").size(), std::size_t(2));
        // Every scene key, and the base URL of the page's own server last.
        Json expected = f.stored.toJson();
        expected["baseUrl"] = f.page->baseUrl()->toStdString();
        // Comparing dumped text checks every key and value of the payload at once against the
        // stored scene plus baseUrl.
        QCOMPARE(load->payload.dump(), expected.dump());
        QCOMPARE(f.label("sceneName")->text(), QString::fromStdString(name));
        // PlainText makes the "<b>" in the name show literally instead of as bold.
        QCOMPARE(f.label("sceneName")->textFormat(), Qt::PlainText);
        QCOMPARE(test::shownToolTip(f.label("sceneName")), QString::fromStdString(name));

        // The server serves the project folder although it holds no index.html.
        const QUrl base(*f.page->baseUrl());
        // The server listens on the loopback address only.
        QCOMPARE(base.host(), QStringLiteral("127.0.0.1"));
        // A trailing slash makes relative asset paths resolve inside the served folder.
        QVERIFY(base.path().endsWith('/'));
        QVERIFY(!f.page->serverError());
        QVERIFY(!f.page->findChild<QWidget*>("serverWarning")->isVisibleTo(f.page));

        // Every finished load sends the scene again.
        host->clear();
        host->finishLoading();
        QCOMPARE(host->commandNames(), QStringList{"loadScene"});
    }

    void addingAPlaneNextToAFloorMakesPlane2AndSelectsIt()
    {
        EditorFixture f;
        FakeScenePageHost* host = f.loadedHost();
        QVERIFY(host);
        host->clear();
        f.button("add_plane")->click();

        const Scene3D& scene = f.page->workingScene();
        // The two default objects plus the new plane.
        QCOMPARE(scene.objects.size(), std::size_t(3));
        const Scene3DObject& plane = scene.objects.back();
        // Numbered within its kind: the scene holds one plane (the floor) and a cube.
        QCOMPARE(plane.name, std::string("Plane 2"));
        QCOMPARE(plane.type, std::string("plane"));
        QVERIFY(plane.id.starts_with("obj_") && plane.id.ends_with("_plane"));
        QCOMPARE(plane.posX, 0.0); // laid on the floor, the cube standing on it
        QCOMPARE(plane.posY, 0.01);
        QCOMPARE(plane.posZ, 0.0);
        QCOMPARE(plane.rotX, -90.0);
        QCOMPARE(plane.rotY, 0.0);
        QCOMPARE(plane.scaleX, 1.0);
        QCOMPARE(plane.color, std::int64_t(0xAAAAAA));
        QCOMPARE(plane.width, std::optional<double>(20));
        QCOMPARE(plane.height, std::optional<double>(20));
        QVERIFY(!plane.depth && !plane.radius && !plane.texture);
        QCOMPARE(plane.materialType, std::string("color"));
        QCOMPARE(plane.opacity, 1.0);
        QVERIFY(plane.actions.empty());
        // A new object becomes the selection and makes the scene unsaved, which enables Save.
        QCOMPARE(f.page->selectedId(), std::optional<std::string>(plane.id));
        QVERIFY(f.page->isDirty());
        QVERIFY(f.unsavedShown());
        QVERIFY(f.button("saveButton")->isEnabled());
        QVERIFY(f.button("deleteSelectedButton")->isVisibleTo(f.page));
        QCOMPARE(f.page->inspector()->findChild<QLineEdit*>("nameField")->text(), QStringLiteral("Plane 2"));

        // The object goes first; the selection once the page has taken it.
        QCOMPARE(host->commandNames(), QStringList{"updateObject"});
        // QTRY_COMPARE spins the event loop until selectObject arrives, since it is sent after
        // updateObject.
        QTRY_COMPARE(host->commandNames(), (QStringList{"updateObject", "selectObject"}));
        const auto commands = host->commands();
        // The updateObject payload is the object's full JSON, the same form used by the page's
        // events.
        QCOMPARE(commands[0].payload.dump(), plane.toJson().dump());
        QCOMPARE(commands[1].payload.dump(), Json({{"id", plane.id}}).dump());

        // A sphere and a cube follow with their own defaults, each on the
        // floor beside what is already there, never inside it.
        f.button("add_sphere")->click();
        f.button("add_cube")->click();
        const auto& objects = f.page->workingScene().objects;
        QCOMPARE(objects[3].name, std::string("Sphere 1"));
        QCOMPARE(objects[3].radius, std::optional<double>(0.7));
        QCOMPARE(objects[3].posY, 0.7);
        QCOMPARE(objects[3].posX, 1.7); // half a unit right of the cube
        QCOMPARE(objects[3].color, std::int64_t(0x00FF88));
        QCOMPARE(objects[4].name, std::string("Cube 2"));
        QCOMPARE(objects[4].depth, std::optional<double>(1));
        // 3.4 places the new cube after the sphere; the loop below checks that no two objects'
        // bounds meet.
        QCOMPARE(objects[4].posX, 3.4); // past the cube and the sphere
        QVERIFY(objects[3].id != objects[4].id);
        // Checks each pair once, j below i, so every two objects are compared for overlap.
        for (std::size_t i = 1; i < objects.size(); ++i)
            for (std::size_t j = 0; j < i; ++j)
                QVERIFY2(!objects[i].bounds()->overlaps(*objects[j].bounds()),
                         (objects[i].name + " / " + objects[j].name).c_str());
        // The view is sent each object where it was placed.
        QCOMPARE(host->lastCommand("updateObject")->payload.dump(), objects[4].toJson().dump());

        // A name still in use is skipped: with "Sphere 1" gone, two spheres
        // would make "Sphere 2" twice.
        f.button("add_sphere")->click();
        QCOMPARE(f.page->workingScene().objects.back().name, std::string("Sphere 2"));
        const std::string firstSphere = f.page->workingScene().objects[3].id;
        // Only "Sphere 2" is left, and the next sphere is named "Sphere 3": the freed "Sphere 1"
        // is not reused.
        f.page->removeObject(firstSphere);
        f.button("add_sphere")->click();
        QCOMPARE(f.page->workingScene().objects.back().name, std::string("Sphere 3"));
    }

    void pageEventsChangeTheWorkingCopy()
    {
        EditorFixture f;
        FakeScenePageHost* host = f.loadedHost();
        QVERIFY(host);
        // The cube is the second stored object, at index 1.
        const Scene3DObject cube = f.stored.objects[1];

        // Selecting never marks the scene unsaved.
        host->post("objectSelected", {{"data", objectJson(cube)}});
        QCOMPARE(f.page->selectedId(), std::optional<std::string>(cube.id));
        QCOMPARE(f.page->inspector()->findChild<QLineEdit*>("nameField")->text(), QStringLiteral("Cube"));
        host->post("objectSelected", {{"data", objectJson(f.stored.objects[0])}});
        QCOMPARE(f.page->inspector()->findChild<QLineEdit*>("nameField")->text(), QStringLiteral("Floor"));
        host->post("objectDeselected", Json::object());
        QVERIFY(!f.page->selectedId());
        host->post("objectSelected", {{"data", objectJson(cube)}});
        // A payload without data clears the selection rather than keeping the previous one.
        host->post("objectSelected", Json::object()); // no data: cleared
        QVERIFY(!f.page->selectedId());
        QVERIFY(!f.page->selectedObject());
        // None of these selection events changed the dirty state, so Save stays disabled.
        QVERIFY(!f.page->isDirty());
        QVERIFY(!f.unsavedShown());
        QVERIFY(!f.button("saveButton")->isEnabled());
        QVERIFY(f.page->inspector()->findChild<QLabel*>("noSelectionNote")->isVisibleTo(f.page->inspector()));

        // A duplicate with a new id is appended and selected.
        host->clear();
        Json copy = objectJson(cube);
        copy["id"] = "obj_copy";
        copy["posX"] = 1.5;
        // An action list comes along with the duplicate and is kept on the appended copy.
        copy["actions"] = Json::array({{{"type", 6}, {"target", "https://example.org/"}}});
        host->post("objectDuplicated", {{"data", copy}});
        QCOMPARE(f.page->workingScene().objects.size(), std::size_t(3));
        QCOMPARE(f.page->workingScene().objects.back().id, std::string("obj_copy"));
        QCOMPARE(f.page->workingScene().objects.back().actions.size(), std::size_t(1));
        QCOMPARE(f.page->selectedId(), std::optional<std::string>("obj_copy"));
        QVERIFY(f.page->isDirty());
        // Only updateObject so far; this check is made without waiting for a later selection
        // command.
        QCOMPARE(host->commandNames(), QStringList{"updateObject"});

        // The same id again replaces it in place.
        copy["posX"] = -2.0;
        // The same id replaces the copy in place, so the count stays at three.
        host->post("objectDuplicated", {{"data", copy}});
        QCOMPARE(f.page->workingScene().objects.size(), std::size_t(3));
        QCOMPARE(f.page->workingScene().objects.back().posX, -2.0);
        // objectChanged replaces the object with that id; the selection stays on the cube and the
        // inspector refreshes its fields.
        host->post("objectChanged", {{"data", objectJson(cube.copyWith({.posZ = 4.0}))}});
        QCOMPARE(f.page->workingScene().objects[1].posZ, 4.0);
        QCOMPARE(f.page->selectedId(), std::optional<std::string>(cube.id));
        // The inspector shows positions with two decimals.
        QCOMPARE(f.page->inspector()->findChild<QLineEdit*>("posZ")->text(), QStringLiteral("4.00"));

        // Malformed events change nothing.
        const Scene3D before = f.page->workingScene();
        // Each text is wrong in shape: empty, not an object, a non-string event, a missing event
        // or payload, data of the wrong type or a wrong field type, an unknown event, and an error
        // report; none may change the scene or the selection.
        for (const char* text :
             {"", "[]", "{\"event\": 3}", "{\"payload\": {}}", "{\"event\": \"objectChanged\"}",
              "{\"event\": \"objectChanged\", \"payload\": {\"data\": 5}}",
              "{\"event\": \"objectChanged\", \"payload\": {\"data\": {\"posX\": \"far\"}}}",
              "{\"event\": \"objectSelected\", \"payload\": 7}", "{\"event\": \"whatever\"}",
              "{\"event\": \"error\", \"payload\": {\"message\": \"a test error\"}}"})
            host->postText(QString::fromUtf8(text));
        QCOMPARE(f.page->workingScene(), before);
        QCOMPARE(f.page->selectedId(), std::optional<std::string>(cube.id));
        // The duplicate lives only in the working copy until the scene is saved.
        QVERIFY(f.fileText().find("obj_copy") == std::string::npos); // nothing written before saving
    }

    void deleteRequestsAskFirst()
    {
        EditorFixture f;
        FakeScenePageHost* host = f.loadedHost();
        QVERIFY(host);
        const std::string cubeId = f.stored.objects[1].id;
        host->post("objectSelected", {{"data", objectJson(f.stored.objects[1])}});
        host->clear();

        // Arranges the reply to the next dialog and records whether one appeared and what its
        // title was.
        auto answer = test::answerNextDialog(QStringLiteral("Cancel"));
        host->post("deleteRequest", {{"id", cubeId}});
        QVERIFY(answer->seen);
        QCOMPARE(answer->title, QStringLiteral("Delete object?"));
        QCOMPARE(f.page->workingScene().objects.size(), std::size_t(2));
        // Cancel leaves the object in place and the scene not dirty.
        QVERIFY(!f.page->isDirty());

        // Posted before the next answer is armed, so this request must not open a dialog.
        host->post("deleteRequest", Json::object()); // no id: no question
        answer = test::answerNextDialog(QStringLiteral("Delete"));
        host->post("deleteRequest", {{"id", cubeId}});
        QVERIFY(answer->seen);
        QCOMPARE(f.page->workingScene().objects.size(), std::size_t(1));
        // Deleting the selected object clears the selection.
        QVERIFY(!f.page->selectedId());
        QVERIFY(f.page->isDirty());
        const auto removed = host->lastCommand("removeObject");
        QVERIFY(removed);
        // The view is told to remove the object, by id only.
        QCOMPARE(removed->payload.dump(), Json({{"id", cubeId}}).dump());

        // The toolbar removes the selection at once.
        host->post("objectSelected", {{"data", objectJson(f.stored.objects[0])}});
        QVERIFY(f.button("deleteSelectedButton")->isVisibleTo(f.page));
        // No answer is armed, so the toolbar delete must not ask.
        f.button("deleteSelectedButton")->click();
        QVERIFY(f.page->workingScene().objects.empty());
        // The button is hidden once nothing is selected.
        QVERIFY(!f.button("deleteSelectedButton")->isVisibleTo(f.page));
    }

    void inspectorEditsReachThePageAndTheView()
    {
        EditorFixture f;
        FakeScenePageHost* host = f.loadedHost();
        QVERIFY(host);
        host->post("objectSelected", {{"data", objectJson(f.stored.objects[1])}});
        host->clear();
        auto* posY = f.page->inspector()->findChild<QLineEdit*>("posY");
        posY->setText(QStringLiteral("2.25"));
        // The typed value is applied when Return is pressed.
        QTest::keyClick(posY, Qt::Key_Return);
        QCOMPARE(f.page->workingScene().objects[1].posY, 2.25);
        // selectedObject reflects the same edited object as the working scene.
        QCOMPARE(f.page->selectedObject()->posY, 2.25);
        QVERIFY(f.page->isDirty());
        QCOMPARE(host->lastCommand("updateObject")->payload.at("posY").get<double>(), 2.25);

        // The sky goes to the page as the environment's JSON.
        auto* skybox = f.page->inspector()->findChild<QComboBox*>("skyboxType");
        QVERIFY(skybox);
        // Emits the activated signal directly, as a user choosing index 1 would; the check below
        // shows that index 1 is "color".
        skybox->activated(1);
        QCOMPARE(f.page->workingScene().environment.skyboxType, std::string("color"));
        QCOMPARE(host->lastCommand("updateEnvironment")->payload.dump(),
                 f.page->workingScene().environment.toJson().dump());

        f.page->findChild<QPushButton*>("resetCameraButton")->click();
        // resetCamera is sent with an empty JSON object as its payload.
        QCOMPARE(host->lastCommand("resetCamera")->payload.dump(), std::string("{}"));
    }

    void cancellingTheColourPickerChangesNothing()
    {
        Scene3D scene = twoObjectScene();
        Scene3DEnvironment environment = scene.environment;
        environment.skyboxType = "color";
        environment.skyboxColor = "navy"; // a name, as other tools write it
        EditorFixture f(scene.copyWith({.environment = environment}));
        FakeScenePageHost* host = f.loadedHost();
        QVERIFY(host);
        host->clear();
        // Tab 1 holds the environment fields, including the sky colour.
        f.page->inspector()->setCurrentTab(1);
        QRect pickerFrame;
        // The swatch click below opens the picker modally and blocks, so its actions are arranged
        // in advance to run once it is shown.
        test::whenShown<ColorPickerDialog>([&](ColorPickerDialog* picker) {
            pickerFrame = picker->frameGeometry();
            // Swatch 6 is 0xE53935, so the view receives "#e53935" as a live preview while the
            // picker is open.
            QTest::mouseClick(picker->swatch(6), Qt::LeftButton);
            test::findButton(picker, QStringLiteral("Cancel"))->click();
        });
        f.page->inspector()
            ->findChild<QWidget*>("skyColor")
            ->findChild<QAbstractButton*>("colorSwatch")
            ->click();
        // The view showed the live colour, then the sky as it was.
        QStringList skies;
        for (const test::HostCommand& command : host->commands())
            if (command.cmd == "updateEnvironment")
                skies << QString::fromStdString(command.payload.at("skyboxColor").get<std::string>());
        // Two environment updates: the preview, then the original restored on Cancel, with the
        // name kept as written rather than turned into hex.
        QCOMPARE(skies, (QStringList{QStringLiteral("#e53935"), QStringLiteral("navy")}));
        QVERIFY(!f.page->isDirty());
        QVERIFY(!f.unsavedShown());
        QCOMPARE(f.page->workingScene().environment.skyboxColor, std::optional<std::string>("navy"));
        // It opened beside the inspector, clear of the view's middle.
        const QRect inspector(f.page->inspector()->mapToGlobal(QPoint(0, 0)), f.page->inspector()->size());
        // The picker's right edge lies left of the inspector's left edge.
        QVERIFY(pickerFrame.right() < inspector.left());
        const QRect view(f.page->viewport()->mapToGlobal(QPoint(0, 0)), f.page->viewport()->size());
        QVERIFY(!pickerFrame.contains(view.center()));
    }

    void savingWritesTheWorkingSceneAndClearsTheMark()
    {
        EditorFixture f;
        FakeScenePageHost* host = f.loadedHost();
        QVERIFY(host);
        f.button("add_sphere")->click();
        QVERIFY(f.button("saveButton")->isEnabled());
        f.button("saveButton")->click();
        QVERIFY(!f.page->isDirty());
        QVERIFY(!f.unsavedShown());
        QVERIFY(!f.button("saveButton")->isEnabled());
        QCOMPARE(test::currentNotice(f.page), QStringLiteral("3D Scene saved."));
        QCOMPARE(test::currentNoticeKind(f.page), QStringLiteral("success"));
        // Reading back through the service checks that the file now holds the working scene
        // exactly.
        const auto scenes = Scene3DService::readAll(f.project.path());
        QCOMPARE(scenes.size(), std::size_t(1));
        QCOMPARE(scenes[0], f.page->workingScene());
        QCOMPARE(scenes[0].objects.back().name, std::string("Sphere 1"));
    }

    void savingASceneThatIsGoneFromTheFileSaysSo()
    {
        EditorFixture f;
        QVERIFY(f.loadedHost());
        f.button("add_cube")->click();
        // Removing the scene from the file behind the page's back leaves the save nothing to
        // replace.
        Scene3DService::remove(f.project.path(), f.stored.id);
        const std::string before = f.fileText();
        f.button("saveButton")->click();
        // On failure the scene stays dirty and Save stays enabled, so the user can try again.
        QVERIFY(f.page->isDirty());
        QVERIFY(f.button("saveButton")->isEnabled());
        QCOMPARE(test::currentNoticeKind(f.page), QStringLiteral("error"));
        QVERIFY(test::currentNotice(f.page).startsWith(QStringLiteral("Failed to save 3D scene:\n")));
        // The file is left byte for byte as it was before the failed save.
        QCOMPARE(f.fileText(), before);

        // A broken project file: the error is shown and the work is kept.
        test::writeText(f.project / "KVRProject.kvr", "{ broken");
        f.button("saveButton")->click();
        QVERIFY(f.page->isDirty());
        // The error names the project file that could not be read.
        QVERIFY(test::currentNotice(f.page).contains(QStringLiteral("KVRProject.kvr")));
        QCOMPARE(f.fileText(), std::string("{ broken"));
    }

    void backWithUnsavedChangesLeavesTheFileUntouched()
    {
        EditorFixture f;
        FakeScenePageHost* host = f.loadedHost();
        QVERIFY(host);
        const std::string before = f.fileText();
        f.button("add_cube")->click();
        host->post("objectChanged", {{"data", objectJson(f.stored.objects[0].copyWith({.name = "Moved"}))}});
        QVERIFY(f.page->isDirty());
        const QUrl base(*f.page->baseUrl());
        QSignalSpy closed(f.page.data(), &Scene3DEditorPage::closed);
        auto asked = test::answerNextDialog(QStringLiteral("Discard"));
        f.button("backButton")->click();
        QVERIFY(asked->seen);
        QCOMPARE(closed.size(), 1);
        // The page is popped, and only the root page remains.
        QCOMPARE(f.shell->navigator()->depth(), 1);
        // The page is deleted later, so QTRY waits until the QPointer becomes null.
        QTRY_VERIFY(f.page.isNull());
        QCOMPARE(f.fileText(), before);

        // Its server is stopped.
        QThreadPool::globalInstance()->waitForDone(10000);
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(base.port()));
        // Nothing should be listening on the old port, so the connection must fail within two
        // seconds.
        QVERIFY(!socket.waitForConnected(2000));
    }

    // Leaving an edited scene (the back arrow, closing the window) asks;
    // Cancel stays with the edits, Discard leaves the file as it was, Save
    // writes the working scene first.
    void leavingAnEditedSceneAsksFirst_data()
    {
        // Six rows: two ways of leaving times three answers.
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("answer");
        for (const char* how : {"back", "window"})
            for (const char* answer : {"Cancel", "Discard", "Save"})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(how, answer)))
                    << QString::fromLatin1(how) << QString::fromLatin1(answer);
    }

    void leavingAnEditedSceneAsksFirst()
    {
        QFETCH(QString, how);
        QFETCH(QString, answer);
        // Without this, closing the shell would quit the application once its last window closed,
        // ending the test run.
        qApp->setQuitOnLastWindowClosed(false);
        EditorFixture f;
        QVERIFY(f.loadedHost());
        const std::string before = f.fileText();
        f.button("add_sphere")->click();
        QVERIFY(f.page->isDirty());

        auto asked = test::answerNextDialog(answer);
        bool closed = false;
        if (how == QLatin1String("back"))
            f.button("backButton")->click();
        else
            closed = f.shell->close();
        QVERIFY(asked->seen);
        QCOMPARE(asked->title, QStringLiteral("Unsaved changes"));
        QCOMPARE(asked->message, QStringLiteral("You have unsaved changes to the 3D scene \"Lobby\". "
                                                "Save them before leaving?"));
        if (answer == QLatin1String("Cancel")) {
            QVERIFY(!closed);
            QVERIFY(f.shell->isVisible());
            QCOMPARE(f.shell->navigator()->top(), f.page.data());
            QVERIFY(f.page->isDirty());
            QCOMPARE(f.fileText(), before);
            return;
        }
        const std::vector<Scene3D> scenes = Scene3DService::readAll(f.project.path());
        QCOMPARE(scenes.size(), std::size_t(1));
        // Save wrote three objects; Discard leaves the two originally stored.
        QCOMPARE(scenes[0].objects.size(), answer == QLatin1String("Save") ? std::size_t(3) : std::size_t(2));
        if (answer == QLatin1String("Discard"))
            QCOMPARE(f.fileText(), before);
        if (how == QLatin1String("back")) {
            QCOMPARE(f.shell->navigator()->depth(), 1);
        } else {
            QVERIFY(closed);
            QVERIFY(!f.shell->isVisible());
        }
    }

    void saveShortcutSavesTheScene()
    {
        EditorFixture f;
        QVERIFY(f.loadedHost());
        f.button("add_cube")->click();
        // Shortcuts fire only in the active window, so the shell is made active first.
        QApplication::setActiveWindow(f.shell);
        f.button("saveButton")->setFocus();
        // QKeySequence::Save sends the platform's standard save keys.
        QTest::keySequence(f.button("saveButton"), QKeySequence::Save);
        QVERIFY(!f.page->isDirty());
        QCOMPARE(Scene3DService::readAll(f.project.path())[0].objects.size(), std::size_t(3));
        QCOMPARE(test::currentNotice(f.page), QStringLiteral("3D Scene saved."));
    }

    void aFailedServerStartStillOpensTheEditor()
    {
        Scene3DEditorPage::Options options;
        // Replaces the server start with one that throws, so the page goes down its failure path.
        options.startServer = [](LocalWebServerService&, const std::filesystem::path&) -> std::string {
            throw Error("Could not listen on 127.0.0.1: address in use");
        };
        EditorFixture f(twoObjectScene(), options);
        FakeScenePageHost* host = f.loadedHost();
        QVERIFY(host);
        // The base URL is set but empty, unlike the unset value seen while the server starts.
        QCOMPARE(f.page->baseUrl(), std::optional<QString>(QString()));
        // loadScene is still sent, carrying an empty baseUrl.
        QCOMPARE(host->lastCommand("loadScene")->payload.at("baseUrl").get<std::string>(), std::string());
        auto* warning = f.page->findChild<QWidget*>("serverWarning");
        QVERIFY(warning->isVisibleTo(f.page));
        // The tooltip carries the thrown message word for word.
        QCOMPARE(warning->toolTip(), QStringLiteral("Could not listen on 127.0.0.1: address in use"));
        QCOMPARE(f.page->findChild<QLabel*>("serverWarningText")->text(),
                 QStringLiteral("Textures & skybox preview unavailable"));
        // Editing works as before.
        f.button("add_cube")->click();
        QCOMPARE(f.page->workingScene().objects.size(), std::size_t(3));
    }

    void commandsBeforeThePageExistsAreDropped()
    {
        EditorFixture f;
        // No viewport yet: nothing is sent, nothing breaks.
        f.page->controller()->resetCamera();
        f.button("add_cube")->click();
        FakeScenePageHost* host = f.loadedHost();
        QVERIFY(host);
        // Only loadScene arrives; the earlier camera reset and cube update are not replayed.
        QCOMPARE(host->commandNames(), QStringList{"loadScene"});
        // The scene sent holds the cube added before.
        QCOMPARE(host->lastCommand("loadScene")->payload.at("objects").size(), std::size_t(3));
    }
};

QTEST_MAIN(Scene3DEditorPageTest)
#include "scene_3d_editor_page_test.moc"
