// The 3D scenes section against real project files: the list, creating,
// opening and deleting scenes, and the reload when the editor closes.
#include "core/http/local_web_server_service.h"
#include "core/project/scene_3d_service.h"
#include "ui/editor/editor_sections.h"
#include "ui/editor/tour_editor_page.h"
#include "ui/shell/app_shell.h"
#include "ui/widgets/navigator.h"
#include "ui/support/fake_scene_page_host.h"
#include "ui/support/ui_fixture.h"
#include "ui/scenes/scene_3d_editor_page.h"
#include "ui/scenes/scenes_3d_tab.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

using namespace kivra;
using namespace kivra::ui;

namespace {

// Each test builds its own fixture, so every test starts with a fresh shell, project folder and
// fake hosts. The destructor deletes the shell before the members are destroyed, so the section
// goes away while the temp folder and UI fixture still exist. `tab` is a QPointer, so it reads
// null once the shell or navigator deletes the section.
struct TabFixture {
    test::UiFixture ui;
    test::TempDir project;
    test::FakeHostFactory hosts;
    AppShell* shell = nullptr;
    QPointer<Scenes3DTab> tab;

    TabFixture() { shell = test::makeShell(); }
    ~TabFixture() { delete shell; }

    // Shows the section as the editor does: a fresh body, pushed as a page here.
    void open()
    {
        // The section body is built the way the editor builds it, for this fixture's project
        // folder. A failed cast makes QVERIFY return from open() only, so the calling test goes on
        // with a null `tab`.
        auto* body = createSection(EditorTab::scenes3d, project.path());
        tab = qobject_cast<Scenes3DTab*>(body);
        QVERIFY(tab);
        Scene3DEditorPage::Options options;
        // Scene editors that open from this section get their hosts from the fake factory, and
        // `startServer` starts nothing and hands back an empty string.
        options.makeHost = hosts.factory();
        options.startServer = [](LocalWebServerService&, const std::filesystem::path&) {
            return std::string();
        };
        // The options are set before any Edit or create click, so every scene editor page this
        // section pushes uses the fakes above.
        tab->setEditorOptions(options);
        shell->navigator()->push(tab);
        // The test polls until the first read of the project file has finished. Card names,
        // subtitles, errors and the empty state are only checked after that.
        QTRY_VERIFY(!tab->isLoading());
    }
    // Returns the visible card titles in findChildren order. The tests compare them with the order
    // in which the scenes were saved. isVisibleTo(tab) leaves out hidden or stale cards, and it
    // works whether or not the shell is on screen.
    QStringList cardNames() const
    {
        QStringList names;
        for (auto* label : tab->findChildren<QLabel*>("sceneCardName"))
            if (label->isVisibleTo(tab))
                names << label->text();
        return names;
    }
    // Returns the visible card subtitles in the same way as cardNames, for example "1 object" or
    // "2 objects".
    QStringList cardSubtitles() const
    {
        QStringList lines;
        for (auto* label : tab->findChildren<QLabel*>("sceneCardSubtitle"))
            if (label->isVisibleTo(tab))
                lines << label->text();
        return lines;
    }
    // The raw project file lets tests prove that a cancelled, dismissed or failed action left its
    // bytes exactly as they were.
    std::string fileText() const { return test::readText(project / "KVRProject.kvr"); }
    bool emptyShown() const { return tab->findChild<QWidget*>("emptyState")->isVisibleTo(tab); }
};

// Types `name` into the naming dialog when it opens and presses `button`
// (Enter when empty).
void answerNamingDialog(const QString& name, const QString& button)
{
    // The click that opens the naming dialog blocks in the dialog's modal loop until it closes, so
    // the answer has to come from the event loop. The timer has no parent and polls every 10 ms.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, name, button] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // Ticks that come before the dialog is up keep the timer running.
        if (!dialog || !dialog->isVisible())
            return;
        // The timer stops and is scheduled for deletion before any check. A failing QCOMPARE
        // returns from the lambda, and this way it can't fire again.
        timer->stop();
        timer->deleteLater();
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Name Your 3D Scene"));
        auto* field = dialog->findChild<QLineEdit*>("sceneNameField");
        QCOMPARE(field->text(), QStringLiteral("New 3D Scene"));
        QCOMPARE(QApplication::focusWidget(), field);
        // Selecting all makes the typed text replace the default "New 3D Scene" rather than append
        // to it. Typing "   " leaves just three spaces.
        field->selectAll();
        QTest::keyClicks(field, name);
        // An empty button name presses Return in the field, which tests that Enter alone confirms
        // the dialog.
        if (button.isEmpty())
            QTest::keyClick(field, Qt::Key_Return);
        else
            test::findButton(dialog, button)->click();
    });
    timer->start();
}

} // namespace

class Scenes3DTabTest : public QObject {
    Q_OBJECT

  private slots:
    void emptyProjectShowsTheEmptyStateAndCreatesIntoTheEditor()
    {
        TabFixture f;
        test::writeText(f.project / "KVRProject.kvr", R"({"title": "T", "other": [1, 2]})");
        f.open();
        QVERIFY(f.emptyShown());
        QVERIFY(test::findButton(f.tab, QStringLiteral("Create First 3D Scene")));

        // Spaces only: the name becomes "Untitled Scene".
        answerNamingDialog(QStringLiteral("   "), QStringLiteral("Create"));
        // The click runs the modal naming dialog answered above. It returns only after the dialog
        // has closed and the scene has been stored.
        test::findButton(f.tab, QStringLiteral("Create First 3D Scene"))->click();
        const auto scenes = Scene3DService::readAll(f.project.path());
        QCOMPARE(scenes.size(), std::size_t(1));
        QCOMPARE(scenes[0].name, std::string("Untitled Scene"));
        // The created scene holds two objects, the same count that "Two" shows in
        // cardsCountObjects as a default scene.
        QCOMPARE(scenes[0].objects.size(), std::size_t(2));
        QVERIFY(f.fileText().find("\"other\"") != std::string::npos);

        // The list was read again before the editor opened on the new scene.
        auto* editor = qobject_cast<Scene3DEditorPage*>(f.shell->navigator()->top());
        // The editor now on top of the navigator works on exactly the scene that was read back
        // from disk.
        QVERIFY(editor);
        QCOMPARE(editor->workingScene(), scenes[0]);
        QCOMPARE(f.tab->scenes().size(), std::size_t(1));
    }

    void cancellingTheNamingDialogStoresNothing()
    {
        TabFixture f;
        f.open();
        answerNamingDialog(QStringLiteral("Kept?"), QStringLiteral("Cancel"));
        test::findButton(f.tab, QStringLiteral("New 3D Scene"))->click();
        // Cancelling doesn't even create the project file.
        QVERIFY(!std::filesystem::exists(f.project / "KVRProject.kvr"));
        QCOMPARE(f.shell->navigator()->top(), f.tab.data());

        // Enter in the field creates, with the text trimmed.
        answerNamingDialog(QStringLiteral("  Garden  "), QString());
        test::findButton(f.tab, QStringLiteral("New 3D Scene"))->click();
        // at(0) is the only scene, and its name is "Garden" with both surrounding spaces trimmed.
        QCOMPARE(Scene3DService::readAll(f.project.path()).at(0).name, std::string("Garden"));
    }

    void cardsCountObjects()
    {
        TabFixture f;
        // Each later scene is created with the ids of the scenes made before it. The objects are
        // then set to give 0, 1 and 2.
        Scene3D empty =
            Scene3D::createDefault({}).copyWith({.name = "Empty", .objects = std::vector<Scene3DObject>{}});
        Scene3D one = Scene3D::createDefault({empty.id});
        // Keeping only the first default object gives the single count.
        one = one.copyWith({.name = "One", .objects = std::vector<Scene3DObject>{one.objects[0]}});
        Scene3D two = Scene3D::createDefault({empty.id, one.id}).copyWith({.name = "Two"});
        Scene3DService::saveAll(f.project.path(), {empty, one, two});
        f.open();
        QCOMPARE(f.cardNames(), (QStringList{"Empty", "One", "Two"}));
        // The counts come from the objects themselves, and the subtitle uses the singular form for
        // exactly one.
        QCOMPARE(f.cardSubtitles(), (QStringList{"0 objects", "1 object", "2 objects"}));
        // The scenes' internal ids are the store's business, never shown.
        for (const QLabel* label : f.tab->findChildren<QLabel*>())
            for (const Scene3D& scene : {empty, one, two})
                QVERIFY2(!label->text().contains(QString::fromStdString(scene.id)) &&
                             !label->toolTip().contains(QString::fromStdString(scene.id)),
                         qPrintable(label->text()));
    }

    void deletingAsksFirst()
    {
        TabFixture f;
        Scene3D a = Scene3D::createDefault({}).copyWith({.name = "Alpha"});
        Scene3D b = Scene3D::createDefault({a.id}).copyWith({.name = "Beta"});
        Scene3DService::saveAll(f.project.path(), {a, b});
        f.open();
        const std::string before = f.fileText();
        // The buttons are found again before each click, so every click hits the buttons present
        // at that moment. The first one belongs to "Alpha", the first scene saved.
        auto deleteButtons = [&] { return f.tab->findChildren<QPushButton*>("deleteSceneButton"); };
        QCOMPARE(deleteButtons().first()->toolTip(), QStringLiteral("Delete"));

        // The returned record fills in the dialog's title, message and whether it was seen, once
        // the dialog appears.
        auto answer = test::answerNextDialog(QStringLiteral("Cancel"));
        deleteButtons().first()->click();
        QCOMPARE(answer->title, QStringLiteral("Delete 3D Scene?"));
        QCOMPARE(answer->message, QStringLiteral("\"Alpha\" will be removed. Undo brings it back."));
        QCOMPARE(f.fileText(), before);
        answer = test::answerNextDialog(QString()); // Escape
        deleteButtons().first()->click();
        QVERIFY(answer->seen);
        QCOMPARE(f.fileText(), before);

        answer = test::answerNextDialog(QStringLiteral("Delete"));
        deleteButtons().first()->click();
        // After confirming, "Alpha" is gone both from the cards and from the file.
        QCOMPARE(f.cardNames(), QStringList{"Beta"});
        QCOMPARE(Scene3DService::readAll(f.project.path()).size(), std::size_t(1));
    }

    void closingTheEditorReloadsTheStoredState()
    {
        TabFixture f;
        Scene3D a = Scene3D::createDefault({}).copyWith({.name = "Alpha"});
        Scene3DService::saveAll(f.project.path(), {a});
        f.open();
        test::findButton(f.tab, QStringLiteral("Edit"))->click();
        auto* editor = qobject_cast<Scene3DEditorPage*>(f.shell->navigator()->top());
        QVERIFY(editor);
        // Objects are added only once the viewport exists.
        QTRY_VERIFY(editor->viewport());
        // Alpha's two default objects plus cube and sphere make 4 saved objects. The plane added
        // afterwards stays unsaved.
        editor->addObject("cube");
        editor->addObject("sphere");
        editor->save();
        editor->addObject("plane"); // never saved
        // Closing with an unsaved change asks first, and "Discard" drops the plane.
        auto discarded = test::answerNextDialog(QStringLiteral("Discard"));
        editor->close();
        QVERIFY(discarded->seen);
        QCOMPARE(f.shell->navigator()->top(), f.tab.data());
        // The card is reloaded from the file: 4 objects, not the 5 the editor last held.
        QCOMPARE(f.cardSubtitles(), QStringList{"4 objects"});
    }

    void theEditorShowsTheSectionAndGetsItBackAfterTheSceneEditor()
    {
        TabFixture f;
        Scene3DService::saveAll(f.project.path(), {Scene3D::createDefault({}).copyWith({.name = "Hall"})});
        auto* editor = new TourEditorPage(QStringLiteral("Tour"), f.project.path());
        f.shell->navigator()->push(editor);
        // The sidebar button's object name is built from the integer value of EditorTab::scenes3d.
        editor->findChild<QAbstractButton*>(QStringLiteral("sidebarEntry_%1").arg(int(EditorTab::scenes3d)))
            ->click();
        auto* tab = qobject_cast<Scenes3DTab*>(editor->sectionBody());
        QVERIFY(tab);
        QTRY_VERIFY(!tab->isLoading());
        QCOMPARE(tab->scenes().size(), std::size_t(1));
        Scene3DEditorPage::Options options;
        options.makeHost = f.hosts.factory();
        // Here only makeHost is replaced, and the options are set after loading but before Edit.
        tab->setEditorOptions(options);
        test::findButton(tab, QStringLiteral("Edit"))->click();
        auto* sceneEditor = qobject_cast<Scene3DEditorPage*>(f.shell->navigator()->top());
        QVERIFY(sceneEditor);
        QCOMPARE(sceneEditor->findChild<QLabel*>("sceneName")->text(), QStringLiteral("Hall"));
        sceneEditor->findChild<QAbstractButton*>("backButton")->click();
        QCOMPARE(f.shell->navigator()->top(), editor);
        // After going back, the tour editor still shows the same section object, not a rebuilt
        // one.
        QCOMPARE(editor->sectionBody(), tab);
    }

    void aBrokenFileShowsItsErrorAndReloadTriesAgain()
    {
        TabFixture f;
        // "objects" holds a number where the scene's objects go, and the test expects the read to
        // fail.
        test::writeText(f.project / "KVRProject.kvr", R"({"threedeescenes": [{"id": "x", "objects": 5}]})");
        f.open();
        QVERIFY(f.tab->error());
        auto* error = f.tab->findChild<QLabel*>("errorText");
        QVERIFY(error->isVisibleTo(f.tab));
        // The error text names the file and doesn't begin with "Failed".
        QVERIFY(error->text().contains(QStringLiteral("KVRProject.kvr")));
        QVERIFY(!error->text().startsWith(QStringLiteral("Failed")));

        // Creating fails with a notice and keeps the file as it is.
        const std::string broken = f.fileText();
        test::findButton(f.tab, QStringLiteral("New 3D Scene"))->click();
        QCOMPARE(test::currentNoticeKind(f.tab), QStringLiteral("error"));
        QCOMPARE(f.fileText(), broken);

        // After the file is fixed, Reload clears the error and shows the empty state.
        test::writeText(f.project / "KVRProject.kvr", R"({"threedeescenes": []})");
        auto* reload = f.tab->findChild<QPushButton*>("reloadButton");
        QCOMPARE(reload->toolTip(), QStringLiteral("Reload"));
        reload->click();
        QVERIFY(!f.tab->error());
        QVERIFY(f.emptyShown());
    }
};

// QTEST_MAIN supplies main(). The .moc include is needed because the Q_OBJECT test class lives in
// this .cpp.
QTEST_MAIN(Scenes3DTabTest)
#include "scenes_3d_tab_test.moc"
