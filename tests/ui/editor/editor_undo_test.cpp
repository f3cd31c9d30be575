// Undo and redo in the tour editor: the Undo and Redo buttons, their tooltips,
// the shortcuts, and what lands in the project file, against real projects.
#include "core/models/scene_3d.h"
#include "core/models/tour_map.h"
#include "core/project/kvr_service.h"
#include "core/project/project_store.h"
#include "core/project/scene_3d_service.h"
#include "core/project/tour_map_service.h"
#include "ui/editor/editor_sections.h"
#include "ui/editor/settings_section.h"
#include "ui/editor/tour_editor_page.h"
#include "ui/hotspots/hotspots_tab.h"
#include "ui/media/media_grid_tab.h"
#include "ui/scenes/scenes_3d_tab.h"
#include "ui/shell/app_shell.h"
#include "ui/shell/app_window.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/notice_bar.h"
#include "ui/support/ui_fixture.h"
#include "ui/support/when_shown.h"
#include "ui/tourmap/tour_map_tab.h"
#include "ui/util/project_undo.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QThreadPool>
#include <QTimer>
#include <QPushButton>
#include <QAbstractScrollArea>
#include <QTest>

#include <functional>

using namespace kivra;
using namespace kivra::test;
using namespace kivra::ui;
namespace fs = std::filesystem;

namespace {

// Converts a filesystem path to a QString through its narrow string, for the Qt calls and the
// sorted file lists below.
QString qs(const fs::path& path) { return QString::fromStdString(path.string()); }

// Creates the missing parent folders, then writes a single-colour PNG. A failed save stops the
// whole run, so a broken setup cannot show up later as a confusing comparison.
void writePicture(const fs::path& file, QSize size, QColor color)
{
    fs::create_directories(file.parent_path());
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    if (!image.save(qs(file), "PNG"))
        qFatal("could not write %s", qPrintable(qs(file)));
}

// Every file of the project but the project file and its lock.
QStringList mediaFiles(const fs::path& folder)
{
    QStringList files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // The two project files are skipped by file name at any depth, so every other regular file
        // under the folder counts as media, including files in subfolders.
        if (entry.is_regular_file() && name != "KVRProject.kvr" && name != ".KVRProject.kvr.lock")
            files << qs(fs::relative(entry.path(), folder));
    }
    // The paths are relative, for example "images/pin.png". Sorting makes the lists equal whatever
    // order the directory walk yields, which the before and after comparison in
    // eachEditorActionIsUndoneAndRedone depends on.
    files.sort();
    return files;
}

// One thing the user does in a section, waiting until it has been written.
struct EditorAction {
    // Also the data row's name, so a failing row reports which action it was.
    const char* name;
    // The section that showSection opens and waits for before `run` is called.
    EditorTab tab;
    // Receives the loaded section body and only starts the change. The caller waits for the
    // project file to differ, because some actions write on a worker thread.
    std::function<void(QWidget* section)> run;
    // Compared as "Undo <label>" and "Redo <label>" in the tooltips, and as "Undone: <label>." and
    // "Redone: <label>." in the notices.
    QString label; // the step's name in the tooltips
};

// The media tile of `name` in a media section.
QWidget* mediaTile(QWidget* section, const QString& name)
{
    // Tiles are matched by their "fileName" property. Only a tile visible within its parent
    // counts, so a hidden tile with the same name is passed over.
    for (auto* tile : section->findChildren<QWidget*>(QStringLiteral("mediaTile")))
        if (tile->property("fileName").toString() == name && tile->isVisibleTo(tile->parentWidget()))
            return tile;
    // qFatal does not return, so no value is needed after it.
    qFatal("no tile %s", qPrintable(name));
}

// Opens the tile's context menu and picks `entry`.
void contextMenu(QWidget* tile, const QString& entry)
{
    // The pick is queued before the event is sent. It runs from the event loop once the popup is
    // up, which also covers a menu opened with exec, where sendEvent returns only after the menu
    // has closed.
    QTimer::singleShot(0, [entry] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            qFatal("no context menu");
        for (auto* action : menu->actions())
            if (action->text() == entry) {
                menu->setActiveAction(action);
                QTest::keyClick(menu, Qt::Key_Return);
                return;
            }
        // With no entry of that text, Escape closes the menu so the run does not hang; the test's
        // later checks then fail instead.
        QTest::keyClick(menu, Qt::Key_Escape);
    });
    // The click point is the tile's centre in its own coordinates, and mapToGlobal gives the
    // matching screen position the menu opens at.
    const QPoint at = tile->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, tile->mapToGlobal(at));
    QApplication::sendEvent(tile, &event);
}

// Returns each "panofile" in the order the project lists them, so a check such as {"hall.png",
// "yard.png"} covers the order as well as membership.
std::vector<std::string> listedPanoramas(const fs::path& folder)
{
    std::vector<std::string> names;
    // The document lives here: a loop over a member of the temporary would dangle.
    const std::optional<Json> document = KvrService::read(folder);
    for (const Json& entry : document->at("panoramas"))
        names.push_back(entry["panofile"].get<std::string>());
    return names;
}

} // namespace

// Each test slot gets a fresh project, fake home and shell from init, and cleanup tears them down.
// The helpers drive the editor page the way a user would and read the project file back from disk
// to check the result.
class EditorUndoTest : public QObject {
    Q_OBJECT

    std::unique_ptr<UiFixture> m_fixture;
    // Holds the "Tour" project and the fake home. Reset last in cleanup, after the widgets and
    // worker threads are finished with its files.
    std::unique_ptr<TempDir> m_dir;
    AppShell* m_shell = nullptr;
    // The id returned when init adds the hotspot. Used to find its chip and to rename it directly
    // through KvrService.
    std::string m_hotspotId;
    // The environment values from before init, put back in cleanup.
    QByteArray m_home, m_dataHome;

    fs::path folder() const { return m_dir->path() / "Tour"; }
    fs::path kvr() const { return folder() / "KVRProject.kvr"; }
    // The whole project file as text. Tests compare it byte for byte to tell whether a step was
    // written or taken back.
    std::string fileText() const { return readText(kvr()); }

    // Pushes a new editor for the "Tour" folder and makes the shell the active window, so its
    // keyboard shortcuts receive key events.
    TourEditorPage* openEditor()
    {
        auto* page = new TourEditorPage(QStringLiteral("Tour"), folder());
        m_shell->navigator()->push(page);
        QApplication::setActiveWindow(m_shell);
        return page;
    }
    // Looks a button up by object name and stops the run if it is missing, so a renamed widget
    // fails loudly.
    static QAbstractButton* button(TourEditorPage* page, const char* name)
    {
        auto* found = page->findChild<QAbstractButton*>(QString::fromLatin1(name));
        if (!found)
            qFatal("no button %s", name);
        return found;
    }
    static QAbstractButton* undoButton(TourEditorPage* page) { return button(page, "editorUndo"); }
    static QAbstractButton* redoButton(TourEditorPage* page) { return button(page, "editorRedo"); }
    // The notice bar's history; last() is the latest message.
    QStringList notices() const { return m_shell->noticeBar()->history(); }

    // Waits up to ten seconds and stops the run rather than letting the test carry on against a
    // section that has not loaded.
    static void waitUntil(const std::function<bool()>& done)
    {
        if (!QTest::qWaitFor(done, 10000))
            qFatal("the section did not load");
    }
    // Shows `tab` and waits until it has read the project.
    static QWidget* showSection(TourEditorPage* page, EditorTab tab)
    {
        // Of the sections selected here, only hotspots, tour map, 3D scenes and media grids report
        // loading and are waited for. Settings is used at once. processEvents then flushes the
        // updates queued by the load.
        page->selectTab(tab);
        QWidget* body = page->sectionBody();
        if (auto* hotspots = qobject_cast<HotspotsTab*>(body))
            waitUntil([hotspots] { return !hotspots->isLoading(); });
        if (auto* map = qobject_cast<TourMapTab*>(body))
            waitUntil([map] { return !map->isLoading(); });
        if (auto* scenes = qobject_cast<Scenes3DTab*>(body))
            waitUntil([scenes] { return !scenes->isLoading(); });
        if (auto* media = qobject_cast<MediaGridTab*>(body))
            waitUntil([media] { return !media->isLoading(); });
        QCoreApplication::processEvents();
        return body;
    }
    // Finds the chip whose "hotspotId" property matches the hotspot created in init and returns
    // its child button of that object name.
    QPushButton* hotspotButton(QWidget* section, const char* name) const
    {
        for (auto* chip : section->findChildren<QWidget*>(QStringLiteral("hotspotChip")))
            if (chip->property("hotspotId").toString() == QString::fromStdString(m_hotspotId))
                return chip->findChild<QPushButton*>(QString::fromLatin1(name));
        qFatal("no hotspot chip");
    }

    // Built afresh on each call, so every test row gets new closures. Tests also pick actions by
    // position: 1 renames the hotspot and 2 removes it, so the order must stay.
    std::vector<EditorAction> actions()
    {
        return {
            {"set the main panorama", EditorTab::panoramas,
             [](QWidget* section) {
                 mediaTile(section, QStringLiteral("yard.png"))
                     ->findChild<QPushButton*>(QStringLiteral("setMainButton"))
                     ->click();
             },
             QStringLiteral("set \"yard.png\" as the main panorama")},
            {"rename a hotspot", EditorTab::hotspots,
             [this](QWidget* section) {
                 // The handler is registered before the click, because the rename dialog may block
                 // inside the click. It sets the title field to "Porch" and saves.
                 whenShown<QDialog>([](QDialog* dialog) {
                     dialog->findChild<QLineEdit*>(QStringLiteral("titleField"))->setText(QStringLiteral("Porch"));
                     findButton(dialog, QStringLiteral("Save"))->click();
                 });
                 QTest::mouseClick(hotspotButton(section, "renameButton"), Qt::LeftButton);
             },
             QStringLiteral("rename hotspot \"Front Door\" to \"Porch\"")},
            {"remove a hotspot", EditorTab::hotspots,
             [this](QWidget* section) {
                 // The answer is queued before the click so the confirmation question is answered
                 // as soon as it appears.
                 answerNextDialog(QStringLiteral("Remove"));
                 QTest::mouseClick(hotspotButton(section, "removeButton"), Qt::LeftButton);
             },
             QStringLiteral("remove hotspot \"Front Door\"")},
            {"save the settings", EditorTab::settings,
             [](QWidget* section) {
                 // Only the title is changed before Save. The label covers the settings as a
                 // whole.
                 auto* title = section->findChild<QLineEdit*>(QStringLiteral("titleField"));
                 title->setText(QStringLiteral("Harbour Museum"));
                 section->findChild<QAbstractButton*>(QStringLiteral("settingsSave"))->click();
             },
             QStringLiteral("change the settings")},
            {"delete a 3D scene", EditorTab::scenes3d,
             [](QWidget* section) {
                 // init adds a single scene, "Alpha", which the label names; the first delete
                 // button is the one pressed.
                 answerNextDialog(QStringLiteral("Delete"));
                 section->findChildren<QPushButton*>(QStringLiteral("deleteSceneButton")).first()->click();
             },
             QStringLiteral("delete 3D scene \"Alpha\"")},
            {"delete the tour map (written on a worker)", EditorTab::tourMap,
             [](QWidget* section) {
                 // The button is found by its text, and the confirmation is answered "Remove".
                 answerNextDialog(QStringLiteral("Remove"));
                 findButton(section, QStringLiteral("Delete Tour Map"))->click();
             },
             QStringLiteral("delete the tour map")},
            {"name a map pin (written on a worker)", EditorTab::tourMap,
             [](QWidget* section) {
                 // setText alone does not emit editingFinished, so the signal is emitted by hand
                 // to commit the pin name the way leaving the field would.
                 auto* name = section->findChild<QLineEdit*>(QStringLiteral("pinName"));
                 name->setText(QStringLiteral("Back Yard"));
                 emit name->editingFinished();
             },
             QStringLiteral("rename a map pin")},
        };
    }

  private slots:
    // Runs once before any test slot.
    void initTestCase() { prepareApplication(*qApp); }

    // Every test starts from the same project on disk: two panoramas, one hotspot on "hall.png",
    // one 3D scene, and a tour map with one pin leading to "yard.png".
    void init()
    {
        m_fixture = std::make_unique<UiFixture>();
        m_dir = std::make_unique<TempDir>();
        // A home of the test's own: its trash takes removed files.
        m_home = qgetenv("HOME");
        m_dataHome = qgetenv("XDG_DATA_HOME");
        // Trash moves go through these variables, so removed files land inside the temporary
        // folder. The data folder is created, but Trash is not, which is the "no trash yet" case.
        qputenv("HOME", QByteArray::fromStdString((m_dir->path() / "home").string()));
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString((m_dir->path() / "home" / "data").string()));
        fs::create_directories(m_dir->path() / "home" / "data");
        const fs::path f = folder();
        // These pictures back the panoramas, the map image and the pin that the project lists
        // below.
        writePicture(f / "panoramas" / "hall.png", QSize(256, 128), Qt::darkCyan);
        writePicture(f / "panoramas" / "yard.png", QSize(256, 128), Qt::darkGreen);
        writePicture(f / "images" / "plan.png", QSize(200, 100), Qt::gray);
        writePicture(f / "images" / "pin.png", QSize(16, 16), Qt::red);
        writePicture(f / "images" / "default.png", QSize(16, 16), Qt::yellow);
        // Written by the app's own writer, as a project the app made.
        KvrService::addPanorama(f, "hall.png");
        KvrService::addPanorama(f, "yard.png");
        // addHotspot returns the new hotspot as JSON; only its "hotspotid" is kept.
        m_hotspotId = KvrService::addHotspot(f, "hall.png", "1.0000,2.0000,3.0000", "Front Door")["hotspotid"];
        Scene3DService::add(f, Scene3D::createDefault().copyWith({.name = "Alpha"}));
        // The map image is set first, then its single pin: 20, 30 on the map, leading to
        // "yard.png".
        TourMapService::setImage(f, "images/plan.png");
        TourMapHotspot pin;
        pin.image = "images/pin.png";
        pin.posX = 20;
        pin.posY = 30;
        pin.destpano = "yard.png";
        TourMapService::saveHotspots(f, {pin});
        // The shell is made only after the project is on disk.
        m_shell = makeShell();
    }

    // Order matters here. Widgets go first, then worker writes (the tour map actions) must finish
    // before the fixture and the folder they write into go away. The temporary folder is removed
    // last.
    void cleanup()
    {
        delete m_shell;
        m_shell = nullptr;
        QThreadPool::globalInstance()->waitForDone();
        m_fixture.reset();
        qputenv("HOME", m_home);
        // A null value means the variable was unset before init, so it is unset again rather than
        // set to an empty string.
        if (m_dataHome.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", m_dataHome);
        m_dir.reset();
    }

    // A row carries only the action's index. The test rebuilds the list and picks by it, so no
    // std::function has to pass through QTest's data columns.
    void eachEditorActionIsUndoneAndRedone_data()
    {
        QTest::addColumn<int>("index");
        int index = 0;
        for (const EditorAction& action : actions())
            QTest::newRow(action.name) << index++;
    }

    // One action, then Undo and Redo. Undo must restore the file exactly and rebuild the section
    // in the same tab. Redo must restore the post-action file. The media files must be untouched
    // throughout.
    void eachEditorActionIsUndoneAndRedone()
    {
        QFETCH(int, index);
        const EditorAction action = actions()[static_cast<std::size_t>(index)];
        auto* page = openEditor();
        // A freshly opened editor has nothing on either stack.
        QVERIFY(!undoButton(page)->isEnabled());
        QVERIFY(!redoButton(page)->isEnabled());
        QCOMPARE(undoButton(page)->toolTip(), QStringLiteral("Nothing to undo"));
        const std::string before = fileText();
        const QStringList media = mediaFiles(folder());

        action.run(showSection(page, action.tab));
        // Some actions write on a worker, so the test waits up to ten seconds for the file to
        // change.
        QTRY_VERIFY_WITH_TIMEOUT(fileText() != before, 10000);
        QTRY_VERIFY(undoButton(page)->isEnabled());
        const std::string after = fileText();
        // For example "Undo delete 3D scene \"Alpha\"".
        QCOMPARE(undoButton(page)->toolTip(), QStringLiteral("Undo ") + action.label);

        // A guarded pointer turns null once the old section widget is deleted; that is how the
        // rebuild is seen.
        QPointer<QWidget> shown = page->sectionBody();
        QTest::mouseClick(undoButton(page), Qt::LeftButton);
        // Undo writes before the click returns: the file is compared at once, with no wait.
        QCOMPARE(fileText(), before);
        QCOMPARE(notices().last(), QStringLiteral("Undone: ") + action.label + QStringLiteral("."));
        QVERIFY(shown.isNull()); // the section shows the file afresh
        QCOMPARE(page->selectedTab(), action.tab);
        QVERIFY(!undoButton(page)->isEnabled());
        QVERIFY(redoButton(page)->isEnabled());
        QCOMPARE(redoButton(page)->toolTip(), QStringLiteral("Redo ") + action.label);

        QTest::mouseClick(redoButton(page), Qt::LeftButton);
        QCOMPARE(fileText(), after);
        QCOMPARE(notices().last(), QStringLiteral("Redone: ") + action.label + QStringLiteral("."));
        QCOMPARE(undoButton(page)->toolTip(), QStringLiteral("Undo ") + action.label);
        QVERIFY(!redoButton(page)->isEnabled());
        // These actions change only the project file, so the media list still matches the one
        // taken before the action.
        QCOMPARE(mediaFiles(folder()), media);
    }

    // An outside change since the step makes Undo refuse. The file stays as the other program left
    // it, a warning explains why, and both stacks are emptied.
    void aChangeMadeElsewhereIsNeverUndone()
    {
        auto* page = openEditor();
        // Index 2 is "remove a hotspot".
        actions()[2].run(showSection(page, EditorTab::hotspots)); // remove a hotspot
        QTRY_VERIFY(undoButton(page)->isEnabled());
        // Another program adds a panorama meanwhile (no undo step of this app).
        KvrService::addPanorama(folder(), "elsewhere.png");
        const std::string changed = fileText();

        QTest::mouseClick(undoButton(page), Qt::LeftButton);
        QCOMPARE(fileText(), changed);
        QCOMPARE(notices().last(),
                 QStringLiteral("Could not undo remove hotspot \"Front Door\": the project file was changed "
                                "elsewhere since (another program or window). Nothing was undone, and older "
                                "steps can no longer be undone."));
        // Shown as a warning rather than a plain notice.
        QCOMPARE(currentNoticeKind(page), QStringLiteral("warning"));
        QVERIFY(!undoButton(page)->isEnabled());
        QVERIFY(!redoButton(page)->isEnabled());
    }

    // 120 steps are recorded and all 120 are undone, so the history holds more than a hundred. Two
    // redos then bring back steps 0 and 1: the title reads "Door 1" and the next redo names step
    // 2.
    void keepsMoreThanAHundredStepsAndTheShortcutsTakeThem()
    {
        auto* page = openEditor();
        const std::string start = fileText();
        for (int i = 0; i < 120; ++i)
            ProjectUndo::record(folder(), QStringLiteral("rename hotspot %1").arg(i), [&] {
                KvrService::updateHotspotTitle(folder(), "hall.png", m_hotspotId, "Door " + std::to_string(i));
            });
        QCOMPARE(undoButton(page)->toolTip(), QStringLiteral("Undo rename hotspot 119"));
        // Focus sits on a button rather than a text field, so Ctrl+Z reaches the project's undo. A
        // focused field keeps its own undo, as aTextFieldKeepsItsOwnUndo shows.
        undoButton(page)->setFocus();
        for (int i = 0; i < 120; ++i)
            QTest::keySequence(page, QKeySequence::Undo);
        QCOMPARE(fileText(), start);
        QVERIFY(!undoButton(page)->isEnabled());
        QCOMPARE(redoButton(page)->toolTip(), QStringLiteral("Redo rename hotspot 0"));
        // Ctrl+Shift+Z and Ctrl+Y both redo.
        QTest::keyClick(page, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QTest::keyClick(page, Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(redoButton(page)->toolTip(), QStringLiteral("Redo rename hotspot 2"));
        QCOMPARE(KvrService::read(folder())->at("panoramas")[0]["hotspots"][0]["title"].get<std::string>(),
                 std::string("Door 1"));
    }

    // Ctrl+Z and the redo keys belong to the editor's window: they take step
    // after step whatever has the focus, also after the section they were
    // pressed in was shown afresh and right after a question was answered.
    void theShortcutsTakeStepAfterStepWhereverTheFocusIs()
    {
        auto* page = openEditor();
        // Three steps leave the title at "Door 2".
        for (int i = 0; i < 3; ++i)
            ProjectUndo::record(folder(), QStringLiteral("rename hotspot %1").arg(i), [&] {
                KvrService::updateHotspotTitle(folder(), "hall.png", m_hotspotId, "Door " + std::to_string(i));
            });
        // Reads the file on every call, so each check sees what is on disk after the key press.
        auto hotspots = [this] { return KvrService::read(folder())->at("panoramas")[0]["hotspots"]; };
        auto title = [&] { return QString::fromStdString(hotspots()[0]["title"].get<std::string>()); };
        // Keys go where the window sends them: to the focused widget, else the window.
        auto press = [this](const QKeySequence& keys) {
            // Mirrors how the window routes keys, so the shortcut must work from whatever holds
            // focus after each step.
            QWidget* focus = QApplication::focusWidget();
            QTest::keySequence(focus ? focus : m_shell->window(), keys);
        };

        // A click on an empty area of the section.
        QWidget* section = showSection(page, EditorTab::hotspots);
        auto* scroll = section->findChild<QAbstractScrollArea*>(QStringLiteral("cardsScroll"));
        QVERIFY(scroll);
        // A point 8 px in from the viewport's bottom-left corner. The check below makes sure
        // nothing focusable sits there, so the click leaves focus on no card.
        const QPoint empty(8, scroll->viewport()->height() - 8);
        QWidget* under = scroll->viewport()->childAt(empty);
        QVERIFY2(!under || under->focusPolicy() == Qt::NoFocus, qPrintable(under ? under->objectName() : QString()));
        QTest::mouseClick(scroll->viewport(), Qt::LeftButton, {}, empty);
        // Door 2 becomes Door 1 on Undo, Door 0 on Undo, then Door 1 and Door 2 on the two redo
        // keys. Redo is then empty.
        press(QKeySequence::Undo);
        QCOMPARE(title(), QStringLiteral("Door 1"));
        press(QKeySequence::Undo);
        QCOMPARE(title(), QStringLiteral("Door 0"));
        press(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
        QCOMPARE(title(), QStringLiteral("Door 1"));
        press(QKeySequence(Qt::CTRL | Qt::Key_Y));
        QCOMPARE(title(), QStringLiteral("Door 2"));
        QVERIFY(!redoButton(page)->isEnabled());

        // Right after the Remove question.
        actions()[2].run(showSection(page, EditorTab::hotspots)); // remove a hotspot
        QTRY_VERIFY_WITH_TIMEOUT(hotspots().empty(), 10000);
        // The closed question hands the keys back to the window, as the user sees it.
        QTRY_VERIFY(QApplication::activeWindow() == m_shell->window());
        // Waits until the removal is the newest step before pressing Undo.
        QTRY_VERIFY(undoButton(page)->toolTip().startsWith(QStringLiteral("Undo remove hotspot")));
        // The first Undo brings the hotspot back as "Door 2". The second goes on into the rename
        // steps and gives "Door 1", so the removal is stacked on top of them.
        press(QKeySequence::Undo);
        QCOMPARE(hotspots().size(), std::size_t(1));
        QCOMPARE(title(), QStringLiteral("Door 2"));
        press(QKeySequence::Undo);
        QCOMPARE(title(), QStringLiteral("Door 1"));
    }

    void aTextFieldKeepsItsOwnUndo()
    {
        // One project step is recorded first, so Ctrl+Z in the field has a project step it could
        // wrongly take back.
        auto* page = openEditor();
        const std::string start = fileText();
        ProjectUndo::record(folder(), QStringLiteral("rename hotspot"), [&] {
            KvrService::updateHotspotTitle(folder(), "hall.png", m_hotspotId, "Porch");
        });
        const std::string renamed = fileText();
        QWidget* settings = showSection(page, EditorTab::settings);
        auto* title = settings->findChild<QLineEdit*>(QStringLiteral("titleField"));
        title->setFocus();
        QTest::keyClicks(title, QStringLiteral(" Extra"));
        QVERIFY(title->text().endsWith(QStringLiteral(" Extra")));
        // The field handles Ctrl+Z itself: the typing goes away, the file stays renamed, and the
        // section is not rebuilt.
        QTest::keySequence(title, QKeySequence::Undo);
        QVERIFY(!title->text().endsWith(QStringLiteral(" Extra"))); // the field's own undo
        QCOMPARE(fileText(), renamed);                                 // not the project's
        QCOMPARE(page->sectionBody(), settings);

        // With a step to redo, the redo keys in the field leave the project alone too.
        // (The field's own undo took the typing back, so the form holds nothing
        // unsaved and the Undo button asks nothing.)
        QVERIFY(!qobject_cast<SettingsSection*>(settings)->hasUnsavedChanges());
        // With the field unfocused and the form clean, the button undoes the rename straight away,
        // leaving a step to redo.
        title->clearFocus();
        QTest::mouseClick(undoButton(page), Qt::LeftButton);
        QCOMPARE(fileText(), start);
        // Undo rebuilt the section, so the field is looked up again.
        title = page->sectionBody()->findChild<QLineEdit*>(QStringLiteral("titleField"));
        title->setFocus();
        // Both redo keys go to the focused field. The file stays at the start and the redo step is
        // still there.
        QTest::keyClick(title, Qt::Key_Y, Qt::ControlModifier);
        QTest::keyClick(title, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(fileText(), start);
        QVERIFY(redoButton(page)->isEnabled());
    }

    // Trash can be created inside the fake home, or it is blocked.
    void undoOfARemovalBringsTheFileBack_data()
    {
        QTest::addColumn<bool>("userTrash");
        QTest::newRow("a home with no trash yet") << true;
        QTest::newRow("no trash can be had") << false;
    }

    // Removing a panorama moves its file to a trash. Undo relists it and moves the file back. Redo
    // moves it out again. An image no part of the tour lists gets its own removal step.
    void undoOfARemovalBringsTheFileBack()
    {
        QFETCH(bool, userTrash);
        const fs::path trash = m_dir->path() / "home" / "data" / "Trash";
        if (!userTrash)
            test::writeText(trash, "a file where the trash folder would be");
        const fs::path trashed =
            userTrash ? trash / "files" / "yard.png" : folder() / ".kivra-trash" / "yard.png";
        // Not listed anywhere in the project, for the last part of the test.
        writePicture(folder() / "images" / "extra.png", QSize(20, 10), Qt::blue);
        auto* page = openEditor();
        const fs::path yard = folder() / "panoramas" / "yard.png";
        // Kept to prove that the file which comes back has the same bytes.
        const std::string yardBytes = test::readText(yard);
        QWidget* grid = showSection(page, EditorTab::panoramas);
        // Queued before the menu opens, for the confirmation the Remove entry asks.
        answerNextDialog(QStringLiteral("Remove"));
        contextMenu(mediaTile(grid, QStringLiteral("yard.png")), QStringLiteral("Remove"));
        QTRY_VERIFY(fs::exists(trashed));
        QVERIFY(!fs::exists(yard));
        QCOMPARE(undoButton(page)->toolTip(), QStringLiteral("Undo remove panorama \"yard.png\""));
        QVERIFY(notices().last().endsWith(QStringLiteral("Undo brings it back.")));
        // Nothing lands in the folder the app was started from.
        QVERIFY(!fs::exists(fs::current_path() / "files"));
        QVERIFY(!fs::exists(fs::current_path() / "info"));
        // Only the user trash writes a ".trashinfo" record beside the file.
        if (userTrash)
            QVERIFY(fs::exists(trash / "info" / "yard.png.trashinfo"));

        // Undo lists the panorama again and puts its file back where it was.
        QTest::mouseClick(undoButton(page), Qt::LeftButton);
        // Undo relists "yard.png" after "hall.png", the order init gave them.
        QCOMPARE(listedPanoramas(folder()), (std::vector<std::string>{"hall.png", "yard.png"}));
        QCOMPARE(test::readText(yard), yardBytes);
        QVERIFY(!fs::exists(trashed));
        QCOMPARE(notices().last(), QStringLiteral("Undone: remove panorama \"yard.png\". \"yard.png\" is back in "
                                                  "the project folder."));
        // The grid reloads after Undo. Once it is done the tile must be there again, or mediaTile
        // stops the run.
        QTRY_VERIFY(!qobject_cast<MediaGridTab*>(page->sectionBody())->isLoading());
        mediaTile(page->sectionBody(), QStringLiteral("yard.png")); // shown again

        // Redo removes it again.
        QTest::mouseClick(redoButton(page), Qt::LeftButton);
        QCOMPARE(listedPanoramas(folder()), std::vector<std::string>{"hall.png"});
        QVERIFY(!fs::exists(yard));
        // Redo moves the same bytes back to the same trash location.
        QCOMPARE(test::readText(trashed), yardBytes);
        QCOMPARE(notices().last(), QStringLiteral("Redone: remove panorama \"yard.png\". \"yard.png\" moved to the "
                                                  "trash again."));

        // A picture no part of the tour lists is an undo step of its own.
        grid = showSection(page, EditorTab::imageAssets);
        answerNextDialog(QStringLiteral("Remove"));
        contextMenu(mediaTile(grid, QStringLiteral("extra.png")), QStringLiteral("Remove"));
        QTRY_VERIFY(!fs::exists(folder() / "images" / "extra.png"));
        QCOMPARE(undoButton(page)->toolTip(), QStringLiteral("Undo remove image \"extra.png\""));
        QTest::mouseClick(undoButton(page), Qt::LeftButton);
        QVERIFY(fs::exists(folder() / "images" / "extra.png"));
    }

    // Adding copies the chosen picture into "panoramas". Undo only takes it off the list and
    // leaves the copy on disk.
    void undoOfAnAddKeepsTheCopiedFile()
    {
        // Undoing an add takes the panorama off the list; its copied file stays.
        auto* page = openEditor();
        const fs::path source = m_dir->path() / "outside" / "garden.png";
        writePicture(source, QSize(256, 128), Qt::darkYellow);
        // The next file dialog answers with this path; it must be queued before Add is clicked.
        m_fixture->dialogs.fileAnswers.push_back({qs(source)});
        QWidget* grid = showSection(page, EditorTab::panoramas);
        grid->findChild<QPushButton*>(QStringLiteral("addButton"))->click();
        QTRY_VERIFY(undoButton(page)->toolTip() == QStringLiteral("Undo add panorama \"garden.png\""));
        // The grid has finished reloading after the add before Undo is clicked.
        QTRY_VERIFY(!qobject_cast<MediaGridTab*>(page->sectionBody())->isLoading());
        QTest::mouseClick(undoButton(page), Qt::LeftButton);
        QCOMPARE(listedPanoramas(folder()), (std::vector<std::string>{"hall.png", "yard.png"}));
        QVERIFY(fs::exists(folder() / "panoramas" / "garden.png"));
    }

    void unsavedSettingsAreAskedAboutFirst_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("cancel") << QStringLiteral("Cancel");
        QTest::newRow("discard") << QStringLiteral("Discard");
        QTest::newRow("save") << QStringLiteral("Save");
    }

    // Typed but unsaved settings make Undo ask first. Cancel keeps everything. Discard drops the
    // typing and undoes the rename. Save writes the settings as a new step that the next Undo
    // takes back.
    void unsavedSettingsAreAskedAboutFirst()
    {
        QFETCH(QString, answer);
        auto* page = openEditor();
        const std::string start = fileText();
        ProjectUndo::record(folder(), QStringLiteral("rename hotspot"), [&] {
            KvrService::updateHotspotTitle(folder(), "hall.png", m_hotspotId, "Porch");
        });
        const std::string renamed = fileText();
        QWidget* settings = showSection(page, EditorTab::settings);
        const QPointer<QWidget> settingsAlive(settings);
        auto* field = settings->findChild<QLineEdit*>(QStringLiteral("titleField"));
        field->setFocus();
        // Selecting everything first means the field holds exactly "Typed".
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("Typed"));
        field->clearFocus();

        // `asked` records whether a dialog came up and its title, checked after the click.
        auto asked = answerNextDialog(answer);
        QTest::mouseClick(undoButton(page), Qt::LeftButton);
        QVERIFY(asked->seen);
        QCOMPARE(asked->title, QStringLiteral("Unsaved changes"));
        // Cancel: no step is taken, and the same section keeps the typed text.
        if (answer == QStringLiteral("Cancel")) {
            QCOMPARE(fileText(), renamed);
            QCOMPARE(page->sectionBody(), settings);
            QCOMPARE(settings->findChild<QLineEdit*>(QStringLiteral("titleField"))->text(), QStringLiteral("Typed"));
        } else if (answer == QStringLiteral("Discard")) {
            QCOMPARE(fileText(), start);
            // A fresh section (the old one may be gone and its address taken again).
            QVERIFY(settingsAlive.isNull() || page->sectionBody() != settings);
            QCOMPARE(page->sectionBody()->findChild<QLineEdit*>(QStringLiteral("titleField"))->text(),
                     QString::fromStdString(KvrService::read(folder())->at("title").get<std::string>()));
        } else {
            // Saved, and that save is the step the next Undo takes back.
            QCOMPARE(KvrService::read(folder())->at("title").get<std::string>(), std::string("Typed"));
            // The rename is still in place, so Undo did not go on after saving.
            QCOMPARE(KvrService::read(folder())->at("panoramas")[0]["hotspots"][0]["title"].get<std::string>(),
                     std::string("Porch"));
            QCOMPARE(undoButton(page)->toolTip(), QStringLiteral("Undo change the settings"));
            QTest::mouseClick(undoButton(page), Qt::LeftButton);
            QCOMPARE(fileText(), renamed);
        }
    }

    // Skipped unless KIVRA_SCREENSHOT_DIR is set. Writes two PNGs there: the editor after a
    // hotspot rename, and the same view with the pointer resting on the Undo button.
    void screenshot()
    {
        const QByteArray dir = qgetenv("KIVRA_SCREENSHOT_DIR");
        if (dir.isEmpty())
            QSKIP("set KIVRA_SCREENSHOT_DIR to write screenshots");
        auto* page = openEditor();
        actions()[1].run(showSection(page, EditorTab::hotspots)); // rename a hotspot
        QTRY_VERIFY(undoButton(page)->isEnabled());
        QTest::qWait(300);
        m_shell->window()->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/editor-undo.png"));
        QTest::mouseMove(undoButton(page));
        // The longer wait lets the hover state, and a tooltip if one shows, appear in the second
        // image.
        QTest::qWait(1200);
        m_shell->window()->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/editor-undo-hover.png"));
    }
};

// Creates the application and runs every private slot. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(EditorUndoTest)
#include "editor_undo_test.moc"
