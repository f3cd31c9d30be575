// The welcome screen: creating a project through the card, opening a project
// folder, and the recent-projects list, against real folders and files.
#include "core/project/kvr_service.h"
#include "core/project/recent_projects_storage.h"
#include "ui/app_entry.h"
#include "ui/editor/tour_editor_page.h"
#include "ui/shell/app_shell.h"
#include "ui/shell/app_window.h"
#include "ui/widgets/navigator.h"
#include "ui/support/ui_fixture.h"
#include "ui/welcome/create_project_card.h"
#include "ui/welcome/open_project_card.h"
#include "ui/welcome/recent_projects_panel.h"
#include "ui/welcome/welcome_page.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace kivra;
using namespace kivra::test;
using namespace kivra::ui;
namespace fs = std::filesystem;

// Qt Test case class: each private slot is one test, and init and cleanup run around every one of
// them. Every test therefore gets its own preferences fixture, temporary folder and application
// shell, and nothing carries over from one test to the next.
class WelcomePageTest : public QObject {
    Q_OBJECT

    std::unique_ptr<UiFixture> m_fixture;
    // Temporary folder that serves as the parent for created projects and as the home of opened
    // ones; init replaces it before every test.
    std::unique_ptr<TempDir> m_dir;
    // Owned through a raw pointer: cleanup and restartShell delete it before it is replaced, so
    // any widget pointer taken from the old shell is dangling afterwards.
    AppShell* m_shell = nullptr;

    // Looked up again on every call, because restartShell swaps in a new shell with a new welcome
    // page.
    WelcomePage* welcome() const { return welcomeOf(m_shell); }
    Navigator* nav() const { return m_shell->navigator(); }
    // Null while the navigator's top page is not a TourEditorPage, for example when the welcome
    // page is still showing; the tests treat a non-null result as "a project was opened".
    TourEditorPage* editor() const { return qobject_cast<TourEditorPage*>(nav()->top()); }
    // Finds a descendant widget by object name and stops the whole run with qFatal if there is
    // none, so a renamed widget fails loudly instead of causing a null dereference.
    template <typename T> T* find(QWidget* root, const char* name)
    {
        auto* w = root->findChild<T*>(QString::fromLatin1(name));
        if (!w)
            qFatal("no widget named %s", name);
        return w;
    }
    QPushButton* createButton() { return find<QPushButton>(welcome()->createCard(), "createButton"); }
    QLineEdit* nameField() { return find<QLineEdit>(welcome()->createCard(), "projectNameField"); }
    // Returns an empty string while the preview widget is hidden, so QString() stands for "no
    // preview shown". The text is read as a property, so this works for any widget type that
    // exposes "text".
    QString previewLine()
    {
        auto* line = find<QWidget>(welcome()->createCard(), "previewLine");
        return line->isVisible() ? line->property("text").toString() : QString();
    }
    // The folder answer is queued before the browse click because the click opens the picker, and
    // the picker takes the fixture's prepared answer.
    void chooseParent(const fs::path& folder)
    {
        m_fixture->dialogs.answerFolder(folder);
        find<QPushButton>(welcome()->createCard(), "browseButton")->click();
    }
    // Entries come in the order the panel should show them, top first. The loop adds them last to
    // first, and each addition lands on top, so {Alpha, Beta, Gamma} is stored and shown as Alpha,
    // Beta, Gamma.
    void seedRecent(const std::vector<std::pair<std::string, std::optional<std::string>>>& entries)
    {
        RecentProjectList list;
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            // newRecord takes a plain string, so a missing path is passed as "". The next line
            // restores the original optional, so a missing path stays absent instead of becoming
            // an empty string.
            RecentProject r = RecentProjectsStorage::newRecord(it->first, it->second.value_or(""));
            r.path = it->second;
            // A fixed value, so a test can see it change to "Just now" when the project is
            // reopened.
            r.lastOpened = "Last week";
            // The returned list is fed back in, so each addition builds on the one before. The
            // seeded names are then what RecentProjectsStorage::load reads back from prefs.
            list = RecentProjectsStorage::addProject(m_fixture->prefs, list, r);
        }
    }
    // Builds a fresh shell, so the new welcome page reads whatever was stored after init. Earlier
    // welcome, tile or card pointers must not be used after this call.
    void restartShell()
    {
        delete m_shell;
        m_shell = makeShell();
    }
    // What the panel shows. storedNames gives what prefs holds, and the tests compare both to
    // check that the screen and storage agree.
    QStringList tileNames()
    {
        QStringList names;
        for (auto* tile : welcome()->recentPanel()->tiles())
            names << QString::fromStdString(tile->project().name);
        return names;
    }
    QStringList storedNames()
    {
        QStringList names;
        for (const auto& r : RecentProjectsStorage::load(m_fixture->prefs))
            names << QString::fromStdString(r.name);
        return names;
    }
    QString pathOf(const fs::path& p) { return QString::fromStdString(p.string()); }

  private slots:
    // Runs once, before the first test.
    void initTestCase() { prepareApplication(*qApp); }

    void init()
    {
        m_fixture = std::make_unique<UiFixture>();
        m_dir = std::make_unique<TempDir>();
        m_shell = makeShell();
    }

    // Tears down in the reverse of init's order: the shell first, then the folder, then the
    // fixture.
    void cleanup()
    {
        delete m_shell;
        m_shell = nullptr;
        m_dir.reset();
        m_fixture.reset();
    }

    // --- creating ------------------------------------------------------------

    void createsAProjectThroughTheCard()
    {
        // The button is disabled with an empty name, and it stays disabled after a name is typed,
        // until a parent folder has also been chosen.
        QVERIFY(!createButton()->isEnabled());
        // Sanitising trims the outer spaces and turns ':' and '?' into '_'. "  Tour: Day 1? "
        // becomes "Tour: Day 1?", then "Tour_ Day 1_", which is the folder name checked below.
        QTest::keyClicks(nameField(), QStringLiteral("  Tour: Day 1? "));
        QVERIFY(!createButton()->isEnabled());
        chooseParent(m_dir->path());
        // The picker was opened exactly once, with "Select Folder" as its confirm text.
        QCOMPARE(m_fixture->dialogs.folderConfirmTexts, QStringList{"Select Folder"});
        const fs::path folder = m_dir->path() / "Tour_ Day 1_";
        QCOMPARE(previewLine(), QStringLiteral("Will be created at ") + pathOf(folder));
        QVERIFY(createButton()->isEnabled());
        // The arrow follows the label; the text itself reads left to right.
        auto* arrow = find<QWidget>(createButton(), "createArrow");
        QCOMPARE(createButton()->layoutDirection(), Qt::LeftToRight);
        QVERIFY(arrow->isVisible());
        // The arrow's left edge must lie past the centre plus half the label width, less 28 px.
        // With a 200 px button and a 100 px label, that edge must be beyond 100 + 50 − 28 = 122.
        QVERIFY(arrow->geometry().left() >
                createButton()->width() / 2 +
                    createButton()->fontMetrics().horizontalAdvance("Create Project") / 2 - 28);

        // The busy checks right after the click run before the event loop turns, so the busy state
        // is set at once. QTRY_VERIFY then polls the event loop until the editor shows up.
        createButton()->click();
        // While it works: the busy text, left to right, without the arrow.
        QCOMPARE(createButton()->text(), QStringLiteral("Creating project..."));
        QCOMPARE(createButton()->layoutDirection(), Qt::LeftToRight);
        QVERIFY(!arrow->isVisible());
        QTRY_VERIFY(editor() != nullptr);
        QCOMPARE(editor()->projectName(), QStringLiteral("Tour_ Day 1_"));
        QCOMPARE(find<QWidget>(editor(), "editorProjectName")->property("text").toString(),
                 QStringLiteral("Tour_ Day 1_"));
        QCOMPARE(currentNotice(m_shell),
                 QStringLiteral("Project \"Tour_ Day 1_\" created at:\n") + pathOf(folder));
        QCOMPARE(currentNoticeKind(m_shell), QStringLiteral("success"));

        // On disk: the template and the initial project file.
        QVERIFY(fs::is_regular_file(folder / "index.html"));
        // The project file is expected to hold the sanitised name as its title and one panorama
        // with no hotspots, which is also the first panorama.
        QVERIFY(fs::is_regular_file(folder / "panoramas/testpanorama.jpg"));
        const Json doc = *KvrService::read(folder);
        QCOMPARE(doc["title"].get<std::string>(), std::string("Tour_ Day 1_"));
        QCOMPARE(doc["panoramas"].dump(), std::string(R"([{"panofile":"testpanorama.jpg","hotspots":[]}])"));
        QCOMPARE(doc["settings"]["firstpanorama"].get<std::string>(), std::string("testpanorama.jpg"));

        // Recorded first in the recent list.
        const auto stored = RecentProjectsStorage::load(m_fixture->prefs);
        // Exactly one record, pointing at the new folder and carrying the sanitised name.
        QCOMPARE(stored.size(), std::size_t(1));
        QCOMPARE(stored[0].path, std::optional<std::string>(folder.string()));
        QCOMPARE(stored[0].name, std::string("Tour_ Day 1_"));
        QCOMPARE(tileNames(), QStringList{"Tour_ Day 1_"});
        // The card keeps its values.
        QCOMPARE(nameField()->text(), QStringLiteral("  Tour: Day 1? "));
    }

    // Return in the name field takes the same path as the button, and leaves KVRProject.kvr inside
    // the new folder.
    void enterInTheNameFieldCreates()
    {
        chooseParent(m_dir->path());
        QTest::keyClicks(nameField(), QStringLiteral("Villa"));
        QTest::keyClick(nameField(), Qt::Key_Return);
        QTRY_VERIFY(editor() != nullptr);
        QVERIFY(fs::is_regular_file(m_dir->path() / "Villa/KVRProject.kvr"));
    }

    // Only spaces sanitise to nothing, so the button stays disabled and the hint shows. "..."
    // enables the button with no preview shown, but clicking is refused: nothing is written, and
    // navigator depth 1 means only the welcome page is up.
    void refusesNamesThatSanitiseToNothing()
    {
        QTest::keyClicks(nameField(), QStringLiteral("   "));
        chooseParent(m_dir->path());
        QVERIFY(!createButton()->isEnabled());
        QVERIFY(find<QLabel>(welcome()->createCard(), "createHint")->isVisible());

        nameField()->clear();
        QTest::keyClicks(nameField(), QStringLiteral("..."));
        QVERIFY(createButton()->isEnabled());
        QCOMPARE(previewLine(), QString());
        createButton()->click();
        QCOMPARE(currentNotice(m_shell), QStringLiteral("Invalid project name."));
        QCOMPARE(currentNoticeKind(m_shell), QStringLiteral("error"));
        QVERIFY(fs::is_empty(m_dir->path()));
        QCOMPARE(nav()->depth(), 1);
    }

    // "Villa." maps onto the existing "Villa" folder, as the notice shows. The existing file must
    // keep its content, the first entry listed there must still be that file, and nothing is
    // recorded in the recent list.
    void refusesAnExistingFolder()
    {
        fs::create_directories(m_dir->path() / "Villa");
        test::writeText(m_dir->path() / "Villa/KVRProject.kvr", "{\"title\": \"mine\"}");
        QTest::keyClicks(nameField(), QStringLiteral("Villa."));
        chooseParent(m_dir->path());
        createButton()->click();
        // Waits until creating() turns false, meaning the attempt has finished and its notice is
        // up.
        QTRY_VERIFY(!welcome()->createCard()->creating());
        QCOMPARE(currentNotice(m_shell), QStringLiteral("Folder \"Villa\" already exists at that location."));
        QCOMPARE(currentNoticeKind(m_shell), QStringLiteral("warning"));
        QCOMPARE(readText(m_dir->path() / "Villa/KVRProject.kvr"), std::string("{\"title\": \"mine\"}"));
        QCOMPARE(fs::directory_iterator(m_dir->path() / "Villa")->path().filename().string(),
                 std::string("KVRProject.kvr"));
        QCOMPARE(nav()->depth(), 1);
        QVERIFY(storedNames().isEmpty());
    }

    // A regular file is chosen as the parent, so the project folder cannot be made. The notice
    // starts with a fixed prefix followed by the error text, and QVERIFY2 prints the actual notice
    // if the prefix is missing.
    void creationFailureIsReported()
    {
        // The parent is a file: the project folder cannot be made.
        test::writeText(m_dir->path() / "plain-file", "x");
        QTest::keyClicks(nameField(), QStringLiteral("Villa"));
        chooseParent(m_dir->path() / "plain-file");
        createButton()->click();
        QTRY_VERIFY(!welcome()->createCard()->creating());
        QVERIFY2(currentNotice(m_shell).startsWith(QStringLiteral("Failed to create project: ")),
                 qPrintable(currentNotice(m_shell)));
        QCOMPARE(currentNoticeKind(m_shell), QStringLiteral("error"));
        QCOMPARE(nav()->depth(), 1);
        QVERIFY(storedNames().isEmpty());
    }

    // Cancelling keeps the "No folder selected" text and raises no notice. A picker error is shown
    // with its message, and clicking the folder box opens the picker just like the browse button.
    void folderPickerCancelAndFailure()
    {
        m_fixture->dialogs.answerCancel();
        find<QPushButton>(welcome()->createCard(), "browseButton")->click();
        QCOMPARE(find<QWidget>(welcome()->createCard(), "folderText")->property("text").toString(),
                 QStringLiteral("No folder selected"));
        QCOMPARE(currentNotice(m_shell), QString());

        m_fixture->dialogs.answerError("no portal");
        click(find<QWidget>(welcome()->createCard(), "folderBox"));
        QCOMPARE(currentNotice(m_shell), QStringLiteral("Failed to open folder dialog: no portal"));
        QCOMPARE(currentNoticeKind(m_shell), QStringLiteral("error"));
    }

    // --- opening ---------------------------------------------------------------

    void opensAProjectFolder_data()
    {
        // In the rows below, a title column of "Folder Name" means the title was missing or blank
        // and the folder's name was used; a number, a top-level array, or empty or invalid JSON is
        // refused.
        QTest::addColumn<QString>("content"); // "-" = no project file
        QTest::addColumn<QString>("title");   // "" = refused
        // The stored title is trimmed, so "  Villa Sari  " opens as "Villa Sari".
        QTest::newRow("titled") << R"({"title": "  Villa Sari  "})"
                                << "Villa Sari";
        QTest::newRow("no title") << R"({"panoramas": []})"
                                  << "Folder Name";
        QTest::newRow("blank title") << R"({"title": "   "})"
                                     << "Folder Name";
        QTest::newRow("no file") << "-"
                                 << "";
        QTest::newRow("empty file") << ""
                                    << "";
        QTest::newRow("blank file") << " \n\t"
                                    << "";
        QTest::newRow("array top level") << R"([{"title": "x"}])"
                                         << "";
        QTest::newRow("invalid JSON") << R"({"title": )"
                                      << "";
        QTest::newRow("title a number") << R"({"title": 5})"
                                        << "";
    }

    void opensAProjectFolder()
    {
        QFETCH(QString, content);
        QFETCH(QString, title);
        const fs::path folder = m_dir->path() / "Folder Name";
        fs::create_directories(folder);
        if (content != "-")
            test::writeText(folder / "KVRProject.kvr", content.toStdString());
        // The same through the Open card and through `kivra <project-folder>`.
        for (const bool fromCommandLine : {false, true}) {
            restartShell();
            RecentProjectsStorage::clear(m_fixture->prefs);
            if (fromCommandLine) {
                welcome()->openProjectFolder(folder);
            } else {
                m_fixture->dialogs.answerFolder(folder);
                click(welcome()->openCard());
                QCOMPARE(m_fixture->dialogs.folderConfirmTexts.last(), QStringLiteral("Open Project"));
                QVERIFY(!welcome()->openCard()->busy());
            }
            // A missing project file and unusable content both give the same error, naming the
            // folder on a new line.
            if (title.isEmpty()) {
                QCOMPARE(currentNotice(m_shell),
                         QStringLiteral("Invalid project path.\nNo Kivra project file found in:\n") + pathOf(folder));
                QCOMPARE(currentNoticeKind(m_shell), QStringLiteral("error"));
                QCOMPARE(nav()->depth(), 1);
                QVERIFY(storedNames().isEmpty());
            } else {
                QVERIFY(editor());
                QCOMPARE(editor()->projectName(), title);
                QCOMPARE(editor()->folder(), folder);
                QCOMPARE(storedNames(), QStringList{title});
            }
        }
    }

    // Named on the command line, the project opens before the page has read its
    // list: it goes on top of the stored list, which is kept.
    void aCommandLineFolderJoinsTheStoredList()
    {
        seedRecent({{"Older", pathOf(m_dir->path() / "Older").toStdString()}});
        const fs::path folder = m_dir->path() / "Harbour";
        test::writeText(folder / "KVRProject.kvr", R"({"title": "Harbour"})");
        delete m_shell;
        // Built straight from createWelcomePage and not yet shown, unlike makeShell, so the page
        // has not read the stored list when openProjectFolder runs.
        m_shell = new AppShell(createWelcomePage());
        m_shell->resize(1280, 800);
        welcome()->openProjectFolder(folder);
        QVERIFY(editor());
        QCOMPARE(editor()->projectName(), QStringLiteral("Harbour"));
        QCOMPARE(storedNames(), (QStringList{QStringLiteral("Harbour"), QStringLiteral("Older")}));
        // Showing the shell and letting queued events run lets the page read its list. The tiles
        // must then match the stored order, with the opened project on top.
        m_shell->show();
        QTest::qWait(1);
        QCoreApplication::processEvents();
        QCOMPARE(tileNames(), (QStringList{QStringLiteral("Harbour"), QStringLiteral("Older")}));
    }

    // A cancelled picker changes nothing and leaves the card idle. A picker error is shown with
    // its message on a new line, and the card is enabled again.
    void cancellingTheOpenPickerChangesNothing()
    {
        m_fixture->dialogs.answerCancel();
        click(welcome()->openCard());
        QCOMPARE(nav()->depth(), 1);
        QCOMPARE(currentNotice(m_shell), QString());
        QVERIFY(!welcome()->openCard()->busy());

        m_fixture->dialogs.answerError("picker crashed");
        click(welcome()->openCard());
        QCOMPARE(currentNotice(m_shell), QStringLiteral("Failed to open project:\npicker crashed"));
        QVERIFY(welcome()->openCard()->isEnabled());
    }

    // The folder is listed as "Old Title", but its file now says "New Title". Opening it replaces
    // that entry, matched by folder, and moves it to the top instead of adding a second one.
    void openingAListedFolderReplacesItsEntry()
    {
        const fs::path folder = m_dir->path() / "Villa";
        fs::create_directories(folder);
        test::writeText(folder / "KVRProject.kvr", R"({"title": "New Title"})");
        seedRecent({{"Other", "/x/Other"}, {"Old Title", folder.string()}});
        restartShell();
        m_fixture->dialogs.answerFolder(folder);
        click(welcome()->openCard());
        QVERIFY(editor());
        QCOMPARE(storedNames(), (QStringList{"New Title", "Other"}));
    }

    // --- recent list -------------------------------------------------------------

    void recentListReopensAndMovesToTop()
    {
        // The subtitle counts the entries: three give "3 projects".
        seedRecent({{"Alpha", "/t/Alpha"}, {"Beta", "/t/Beta"}, {"Gamma", "/t/Gamma"}});
        restartShell();
        QCOMPARE(tileNames(), (QStringList{"Alpha", "Beta", "Gamma"}));
        QCOMPARE(welcome()->recentPanel()->subtitle(), QStringLiteral("3 projects • click to continue"));

        auto* gamma = welcome()->recentPanel()->tiles().at(2);
        QCOMPARE(find<QWidget>(gamma, "tilePath")->property("text").toString(), QStringLiteral("/t/Gamma"));
        // No folder is created at /t/Gamma, yet the editor opens with the stored name and path.
        // Gamma moves to the top of the list and its lastOpened becomes "Just now".
        click(gamma);
        QVERIFY(editor());
        QCOMPARE(editor()->projectName(), QStringLiteral("Gamma"));
        QCOMPARE(editor()->folder(), fs::path("/t/Gamma"));
        QCOMPARE(storedNames(), (QStringList{"Gamma", "Alpha", "Beta"}));
        QCOMPARE(RecentProjectsStorage::load(m_fixture->prefs)[0].lastOpened, std::string("Just now"));

        // Going back pops the editor, and the welcome page's tiles show the new order.
        find<QPushButton>(editor(), "editorBack")->click();
        QCOMPARE(nav()->depth(), 1);
        QCOMPARE(tileNames(), (QStringList{"Gamma", "Alpha", "Beta"}));
    }

    // A missing path and an empty path are treated alike: the tile shows "No folder path", and a
    // click gives a warning without opening anything. Both entries stay in the list.
    void entryWithoutPathIsRefused()
    {
        seedRecent({{"Loose", std::nullopt}, {"Empty", ""}});
        restartShell();
        const auto tiles = welcome()->recentPanel()->tiles();
        QCOMPARE(find<QWidget>(tiles[0], "tilePath")->property("text").toString(),
                 QStringLiteral("No folder path"));
        QCOMPARE(find<QWidget>(tiles[1], "tilePath")->property("text").toString(),
                 QStringLiteral("No folder path"));
        for (auto* tile : tiles) {
            click(tile);
            QCOMPARE(currentNotice(m_shell),
                     QStringLiteral("This project has no valid folder path."));
            QCOMPARE(currentNoticeKind(m_shell), QStringLiteral("warning"));
            QCOMPARE(nav()->depth(), 1);
        }
        QCOMPARE(storedNames(), (QStringList{"Loose", "Empty"}));
    }

    void removeAsksFirst()
    {
        const fs::path folder = m_dir->path() / "Beta";
        fs::create_directories(folder);
        test::writeText(folder / "KVRProject.kvr", "{}");
        seedRecent({{"Alpha", "/t/Alpha"}, {"Beta", folder.string()}});
        restartShell();

        auto* beta = welcome()->recentPanel()->tiles().at(1);
        // The remove button is disabled until the tile is hovered.
        QVERIFY(!beta->removeButton()->isEnabled()); // only while the pointer is over the tile
        hover(beta);
        QVERIFY(beta->removeButton()->isEnabled());
        QCOMPARE(beta->removeButton()->toolTip(), QStringLiteral("Remove from list"));

        // Sets the answer to the next message box. Cancel, or no answer at all, keeps the entry,
        // and only "Remove" deletes it.
        auto answer = answerNextDialog(QStringLiteral("Cancel"));
        beta->removeButton()->click();
        QVERIFY(answer->seen);
        QCOMPARE(answer->title, QStringLiteral("Remove from list?"));
        QCOMPARE(answer->message, QStringLiteral("\"Beta\" will be removed from recent projects.\n\n"
                                                 "The project files on disk will NOT be deleted."));
        QCOMPARE(storedNames(), (QStringList{"Alpha", "Beta"}));
        QCOMPARE(currentNotice(m_shell), QString());

        answer = answerNextDialog(QString()); // Escape: no answer counts as no
        beta->removeButton()->click();
        QVERIFY(answer->seen);
        QCOMPARE(storedNames(), (QStringList{"Alpha", "Beta"}));

        answer = answerNextDialog(QStringLiteral("Remove"));
        beta->removeButton()->click();
        QVERIFY(answer->seen);
        QCOMPARE(storedNames(), QStringList{"Alpha"});
        QCOMPARE(tileNames(), QStringList{"Alpha"});
        QCOMPARE(currentNotice(m_shell), QStringLiteral("\"Beta\" removed from list."));
        QCOMPARE(currentNoticeKind(m_shell), QStringLiteral("info"));
        // A single remaining entry gives the singular "1 project".
        QCOMPARE(welcome()->recentPanel()->subtitle(), QStringLiteral("1 project • click to continue"));
        QVERIFY(fs::is_regular_file(folder / "KVRProject.kvr")); // files on disk stay
    }

    // Clear All asks first and shows the entry count in its message, "All (2)". Once confirmed,
    // the recent_projects key is gone from prefs altogether instead of holding an empty list. The
    // subtitle switches to its empty text, the button hides and the empty placeholder appears.
    void clearAllAsksFirst()
    {
        seedRecent({{"Alpha", "/t/Alpha"}, {"Beta", "/t/Beta"}});
        restartShell();
        auto* clearAll = find<QPushButton>(welcome()->recentPanel(), "clearAllButton");
        QVERIFY(clearAll->isVisible());

        auto answer = answerNextDialog(QStringLiteral("Cancel"));
        clearAll->click();
        QVERIFY(answer->seen);
        QCOMPARE(answer->title, QStringLiteral("Clear all?"));
        QCOMPARE(answer->message, QStringLiteral("All (2) projects will be removed from recent projects.\n\n"
                                                 "The project files on disk will NOT be deleted."));
        QCOMPARE(tileNames().size(), 2);

        answer = answerNextDialog(QStringLiteral("Clear"));
        clearAll->click();
        QVERIFY(answer->seen);
        QVERIFY(tileNames().isEmpty());
        QVERIFY(!m_fixture->prefs.get("recent_projects"));
        QCOMPARE(currentNotice(m_shell), QStringLiteral("Recent projects cleared."));
        QCOMPARE(currentNoticeKind(m_shell), QStringLiteral("info"));
        QCOMPARE(welcome()->recentPanel()->subtitle(), QStringLiteral("Your latest work will appear here"));
        QVERIFY(!clearAll->isVisible());
        QVERIFY(find<QWidget>(welcome()->recentPanel(), "emptyProjects")->isVisible());
    }

    // A stored entry that cannot be turned into a project shows an empty list, and the page
    // finishes loading. The stored string is left exactly as it was, not rewritten.
    void undecodableStoredListShowsEmpty()
    {
        m_fixture->prefs.set("recent_projects", "[{\"lastOpened\": \"x\"}]");
        restartShell();
        QVERIFY(tileNames().isEmpty());
        QVERIFY(!welcome()->loading());
        QCOMPARE(*m_fixture->prefs.get("recent_projects"), std::string("[{\"lastOpened\": \"x\"}]"));
    }

    // 900 px is the cutoff: at 899 the page is compact and the recent panel's container is 380 px
    // tall, at 900 it is wide again. The compact container is then gone, not just hidden.
    void narrowWindowsGetOneColumn()
    {
        QVERIFY(!welcome()->compact());
        welcome()->resize(899, 700);
        QVERIFY(welcome()->compact());
        QVERIFY(welcome()->findChild<QWidget*>(QStringLiteral("welcomeCompact")));
        QCOMPARE(welcome()->recentPanel()->parentWidget()->height(), 380);
        welcome()->resize(900, 700);
        QVERIFY(!welcome()->compact());
        QVERIFY(welcome()->findChild<QWidget*>(QStringLiteral("welcomeWide")));
        QVERIFY(!welcome()->findChild<QWidget*>(QStringLiteral("welcomeCompact")));
    }
};

// QTEST_MAIN supplies a main that creates the QApplication and runs every test slot. The moc
// include is needed because this Q_OBJECT class lives in a .cpp file.
QTEST_MAIN(WelcomePageTest)
#include "welcome_page_test.moc"
