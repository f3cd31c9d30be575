// The tour editor page: sidebar, sections, Run, and the settings form against
// real project files.
#include "core/project/kvr_service.h"
#include "ui/editor/editor_sections.h"
#include "ui/editor/settings_section.h"
#include "ui/editor/tour_editor_page.h"
#include "ui/shell/app_shell.h"
#include "ui/shell/app_window.h"
#include "ui/widgets/navigator.h"
#include "ui/support/ui_fixture.h"
#include "ui/welcome/welcome_page.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

using namespace kivra;
using namespace kivra::test;
using namespace kivra::ui;
namespace fs = std::filesystem;

namespace {

// kProject mixes panorama entries. Only the three objects with a text panofile (a.jpg, b.jpg,
// c.jpg) become main-panorama choices; null, the number 5 and the entry without panofile are
// passed over. The untouched members (custom, threedeescenes, tourmap, zzz_unknown) must survive a
// save unchanged. The title's outer spaces are trimmed on save.
const char* kProject = R"({
  "title": "  My Tour  ",
  "panoramas": [
    {"panofile": "a.jpg", "hotspots": [{"name": "h1"}]},
    {"panofile": null},
    5,
    {"hotspots": []},
    {"panofile": "b.jpg", "hotspots": []},
    {"panofile": "c.jpg", "hotspots": []}
  ],
  "threedeescenes": [{"id": "s1"}],
  "tourmap": {"image": "map.png"},
  "settings": {"description": "Old description", "loadingtext": "Wait", "firstpanorama": "b.jpg", "custom": 1},
  "zzz_unknown": {"keep": [1, 2.5, "x"]}
})";

} // namespace

// Each test gets a fresh fixture, a temporary folder holding an empty Tour folder, and a new
// shell. The project file exists only if the test writes it, which the missing-file test relies
// on.
class TourEditorPageTest : public QObject {
    Q_OBJECT

    std::unique_ptr<UiFixture> m_fixture;
    std::unique_ptr<TempDir> m_dir;
    // m_shell is owned here and deleted in cleanup before the temporary folder goes, taking the
    // pages pushed onto its navigator with it.
    AppShell* m_shell = nullptr;

    // The project folder. kvr() below is the project file inside it that the settings section
    // reads and writes.
    fs::path folder() const { return m_dir->path() / "Tour"; }
    fs::path kvr() const { return folder() / "KVRProject.kvr"; }

    // Pushes a new editor page for the Tour folder onto the shell's navigator and returns it, so
    // tests can find its widgets.
    TourEditorPage* openEditor()
    {
        auto* page = new TourEditorPage(QStringLiteral("Tour"), folder());
        m_shell->navigator()->push(page);
        return page;
    }
    // Ends the whole run with qFatal instead of returning null. This lets callers chain on the
    // result without checks, at the cost of stopping every later test.
    template <typename T> T* find(QWidget* root, const char* name)
    {
        auto* w = root->findChild<T*>(QString::fromLatin1(name));
        if (!w)
            qFatal("no widget named %s", name);
        return w;
    }
    // Sidebar buttons are named "sidebarEntry_" followed by the tab's integer value. For example,
    // a tab whose value is 3 gives "sidebarEntry_3".
    QAbstractButton* entry(TourEditorPage* page, EditorTab tab)
    {
        return find<QAbstractButton>(page,
                                     QStringLiteral("sidebarEntry_%1").arg(int(tab)).toLatin1().constData());
    }
    // Clicks the settings entry and expects the page's section body to be a SettingsSection. If a
    // leave question is armed, it is answered during this click.
    SettingsSection* openSettings(TourEditorPage* page)
    {
        entry(page, EditorTab::settings)->click();
        auto* section = qobject_cast<SettingsSection*>(page->sectionBody());
        if (!section)
            qFatal("the settings section is not shown");
        return section;
    }

  private slots:
    void initTestCase()
    {
        // prepareApplication is applied once to the shared application before any test runs.
        prepareApplication(*qApp);
        // Windows closed by the tests must not end the test program's loop.
        qApp->setQuitOnLastWindowClosed(false);
    }

    void init()
    {
        m_fixture = std::make_unique<UiFixture>();
        m_dir = std::make_unique<TempDir>();
        fs::create_directories(folder());
        // A fresh shell per test keeps each test's navigator stack, closing and window state apart
        // from the others.
        m_shell = makeShell();
    }

    void cleanup()
    {
        // The shell goes first, so no page still holds the project folder when it is removed.
        delete m_shell;
        m_shell = nullptr;
        m_dir.reset();
        m_fixture.reset();
    }

    void opensOnPanoramasAndSwitchesSections()
    {
        // The editor opens on the panoramas section, and the project name field shows the name
        // passed to the page.
        auto* page = openEditor();
        QCOMPARE(page->selectedTab(), EditorTab::panoramas);
        QVERIFY(entry(page, EditorTab::panoramas)->isChecked());
        QCOMPARE(find<QLabel>(page->sectionBody(), "sectionTitle")->text(),
                 QStringLiteral("Panorama Images"));
        QCOMPARE(find<QWidget>(page, "editorProjectName")->property("text").toString(),
                 QStringLiteral("Tour"));

        // Every section in editorSections() is visited. Exactly its own entry must be checked, and
        // the body's title label must match the section's title.
        for (const auto& info : editorSections()) {
            entry(page, info.tab)->click();
            QCOMPARE(page->selectedTab(), info.tab);
            for (const auto& other : editorSections())
                QCOMPARE(entry(page, other.tab)->isChecked(), other.tab == info.tab);
            QCOMPARE(find<QLabel>(page->sectionBody(), "sectionTitle")->text(),
                     QString::fromUtf8(info.title));
        }
        // Reselecting a media section keeps its body; another section gives a fresh one.
        entry(page, EditorTab::imageAssets)->click();
        QPointer<QWidget> images = page->sectionBody();
        entry(page, EditorTab::imageAssets)->click();
        QCOMPARE(page->sectionBody(), images.data());
        entry(page, EditorTab::videoFiles)->click();
        QVERIFY(images.isNull());
    }

    void loadsEditsAndSavesTheSettings()
    {
        test::writeText(kvr(), kProject);
        auto* page = openEditor();
        auto* section = openSettings(page);
        // An empty error text means kProject loaded without complaint, despite the odd panorama
        // entries.
        QCOMPARE(section->errorText(), QString());
        auto* title = find<QLineEdit>(section, "titleField");
        auto* description = find<QPlainTextEdit>(section, "descriptionField");
        auto* loading = find<QLineEdit>(section, "loadingTextField");
        auto* main = find<QComboBox>(section, "mainPanoramaField");
        auto* unsaved = find<QLabel>(section, "unsavedLabel");
        QCOMPARE(title->text(), QStringLiteral("  My Tour  "));
        QCOMPARE(description->toPlainText(), QStringLiteral("Old description"));
        QCOMPARE(loading->text(), QStringLiteral("Wait"));
        QStringList names;
        for (int i = 0; i < main->count(); ++i)
            names << main->itemText(i);
        // Only the entries with a text panofile are listed, in file order.
        QCOMPARE(names, (QStringList{"a.jpg", "b.jpg", "c.jpg"}));
        QCOMPARE(main->currentText(), QStringLiteral("b.jpg"));
        QVERIFY(unsaved->isHidden());

        description->selectAll();
        QTest::keyClicks(description, QStringLiteral("  A tour of the villa  "));
        QVERIFY(unsaved->isVisible());
        loading->selectAll();
        QTest::keyClicks(loading, QStringLiteral("  Please wait  "));
        // Down moves from the stored b.jpg to the next entry, c.jpg.
        QTest::keyClick(main, Qt::Key_Down);
        QCOMPARE(main->currentText(), QStringLiteral("c.jpg"));

        find<QPushButton>(section, "settingsSave")->click();
        QCOMPARE(currentNotice(section), QStringLiteral("Project file saved successfully."));
        QCOMPARE(currentNoticeKind(section), QStringLiteral("success"));
        QVERIFY(unsaved->isHidden());

        // The expected file is kProject with trimmed text and the new main panorama. For example,
        // "  My Tour  " becomes "My Tour". The comparison is on the encoded text, so member order
        // and the untouched members must match exactly.
        Json expected = Json::parse(kProject);
        expected["title"] = "My Tour";
        expected["settings"]["description"] = "A tour of the villa";
        expected["settings"]["loadingtext"] = "Please wait";
        expected["settings"]["firstpanorama"] = "c.jpg";
        QCOMPARE(QString::fromStdString(readText(kvr())),
                 QString::fromStdString(encodeProjectJson(expected)));
    }

    // Panoramas are shown by title and stored by file. "Garden" on a.jpg and " Garden " on c.jpg
    // (entry 5) count as the same title after trimming, so both add their file name. The untitled
    // b.jpg shows its file name, and the appended d.jpg shows "Roof Terrace".
    void theMainPanoramaIsChosenByTitleAndStoredByFileName()
    {
        Json project = Json::parse(kProject);
        project["panoramas"][0]["title"] = "Garden";
        project["panoramas"][5]["title"] = " Garden ";
        project["panoramas"].push_back({{"panofile", "d.jpg"}, {"title", "Roof Terrace"}});
        test::writeText(kvr(), encodeProjectJson(project));
        auto* section = openSettings(openEditor());
        auto* main = find<QComboBox>(section, "mainPanoramaField");
        QStringList shown, stored;
        for (int i = 0; i < main->count(); ++i) {
            shown << main->itemText(i);
            // Each item's data holds the file name that will be saved, whatever text the item
            // shows.
            stored << main->itemData(i).toString();
        }
        // Two "Garden"s show their files; the untitled one goes by its file name.
        QCOMPARE(shown, (QStringList{"Garden (a.jpg)", "b.jpg", "Garden (c.jpg)", "Roof Terrace"}));
        QCOMPARE(stored, (QStringList{"a.jpg", "b.jpg", "c.jpg", "d.jpg"}));
        QCOMPARE(main->currentText(), QStringLiteral("b.jpg"));

        // Two steps down from b.jpg pass "Garden (c.jpg)" and land on "Roof Terrace", which must
        // be saved as d.jpg.
        QTest::keyClick(main, Qt::Key_Down);
        QTest::keyClick(main, Qt::Key_Down);
        QCOMPARE(main->currentText(), QStringLiteral("Roof Terrace"));
        find<QPushButton>(section, "settingsSave")->click();
        QCOMPARE(currentNotice(section), QStringLiteral("Project file saved successfully."));
        QVERIFY(Json::parse(readText(kvr()))["settings"]["firstpanorama"] == Json("d.jpg"));
    }

    // A save writes only the form's own fields onto the file as it is at that moment. Changes made
    // to the file meanwhile through KvrService, such as an added panorama and another main
    // panorama, survive as long as the form did not touch them.
    void saveChangesOnlyItsOwnFieldsOnTheFileAsItIsNow()
    {
        test::writeText(kvr(), kProject);
        auto* section = openSettings(openEditor());
        auto* description = find<QPlainTextEdit>(section, "descriptionField");
        description->selectAll();
        QTest::keyClicks(description, QStringLiteral("Edited here"));
        // Meanwhile the media section lists a panorama and makes another one the main one.
        KvrService::addPanorama(folder(), "d.jpg");
        KvrService::setFirstPanorama(folder(), "a.jpg");
        find<QPushButton>(section, "settingsSave")->click();
        QCOMPARE(currentNotice(section), QStringLiteral("Project file saved successfully."));
        Json saved = Json::parse(readText(kvr()));
        QVERIFY(saved["settings"]["description"] == Json("Edited here"));
        QVERIFY(saved["settings"]["firstpanorama"] == Json("a.jpg"));
        QVERIFY(saved["panoramas"].back()["panofile"] == Json("d.jpg"));

        // A main panorama picked in the form is saved.
        auto* main = find<QComboBox>(section, "mainPanoramaField");
        QTest::keyClick(main, Qt::Key_Down);
        QCOMPARE(main->currentText(), QStringLiteral("c.jpg"));
        KvrService::addPanorama(folder(), "e.jpg");
        find<QPushButton>(section, "settingsSave")->click();
        saved = Json::parse(readText(kvr()));
        QVERIFY(saved["settings"]["firstpanorama"] == Json("c.jpg"));
        QVERIFY(saved["panoramas"].back()["panofile"] == Json("e.jpg"));
    }

    void autorotateAndHotspotLabelsAreSavedOnlyWhenChanged()
    {
        Json project = Json::parse(kProject);
        // easing is not a form field. It is there to show that members of autorotate the form does
        // not know are kept.
        project["settings"]["autorotate"] = {{"speed", 3}, {"idle", 8}, {"easing", "soft"}};
        test::writeText(kvr(), encodeProjectJson(project));
        auto* section = openSettings(openEditor());
        auto* speed = find<QDoubleSpinBox>(section, "autorotateSpeedField");
        auto* idle = find<QDoubleSpinBox>(section, "autorotateIdleField");
        auto* labels = find<QComboBox>(section, "hotspotLabelsField");
        QCOMPARE(speed->value(), 3.0);
        QCOMPARE(idle->value(), 8.0);
        QVERIFY(idle->isEnabled());
        QCOMPARE(labels->currentText(), QStringLiteral("On hover"));
        // Hotspot labels offer exactly two choices, "On hover" and "Always". "On hover" is shown
        // when the file sets nothing.
        QCOMPARE(labels->count(), 2);
        QCOMPARE(labels->itemText(1), QStringLiteral("Always"));
        auto settingsOnDisk = [&] { return Json::parse(readText(kvr()))["settings"]; };

        // Another field saved: these members are not written.
        auto* loading = find<QLineEdit>(section, "loadingTextField");
        loading->selectAll();
        QTest::keyClicks(loading, QStringLiteral("Hold on"));
        find<QPushButton>(section, "settingsSave")->click();
        QCOMPARE(settingsOnDisk()["autorotate"].dump(), project["settings"]["autorotate"].dump());
        QVERIFY(!settingsOnDisk().contains("hotspotlabels"));

        // Changed here, saved on the file as it is now, other members kept in place.
        QTest::keyClick(labels, Qt::Key_Down);
        QCOMPARE(labels->currentText(), QStringLiteral("Always"));
        QVERIFY(find<QLabel>(section, "unsavedLabel")->isVisible());
        // 12.54 ends up stored as 12.5, as the expected text below shows.
        speed->setValue(12.54);
        idle->setValue(2);
        // A change made on disk in the meantime: custom and easing must survive the save, while
        // speed, idle and labels come from the form.
        Json meanwhile = Json::parse(readText(kvr()));
        meanwhile["settings"]["custom"] = 2;
        meanwhile["settings"]["autorotate"]["easing"] = "hard";
        test::writeText(kvr(), encodeProjectJson(meanwhile));
        find<QPushButton>(section, "settingsSave")->click();
        QCOMPARE(currentNotice(section), QStringLiteral("Project file saved successfully."));
        QCOMPARE(settingsOnDisk()["autorotate"].dump(), std::string(R"({"speed":12.5,"idle":2.0,"easing":"hard"})"));
        QCOMPARE(settingsOnDisk()["hotspotlabels"].dump(), std::string(R"("always")"));
        QCOMPARE(settingsOnDisk()["custom"].dump(), std::string("2"));

        // Off: the idle delay waits; with nothing else in it, "autorotate" goes.
        speed->setValue(0);
        QVERIFY(!idle->isEnabled());
        find<QPushButton>(section, "settingsSave")->click();
        QCOMPARE(settingsOnDisk()["autorotate"].dump(), std::string(R"({"speed":0.0,"idle":2.0,"easing":"hard"})"));
        // With easing removed on disk and the form reloaded, speed is stepped to 1 and back to 0.
        // This marks it as changed, and a zero speed with only speed and idle members drops the
        // whole autorotate object. Labels go back up to "On hover", saved as "hover".
        meanwhile = Json::parse(readText(kvr()));
        meanwhile["settings"]["autorotate"].erase("easing");
        test::writeText(kvr(), encodeProjectJson(meanwhile));
        find<QPushButton>(section, "settingsReload")->click();
        QCOMPARE(speed->value(), 0.0);
        speed->setValue(1);
        speed->setValue(0);
        QTest::keyClick(labels, Qt::Key_Up);
        find<QPushButton>(section, "settingsSave")->click();
        QVERIFY(!settingsOnDisk().contains("autorotate"));
        QCOMPARE(settingsOnDisk()["hotspotlabels"].dump(), std::string(R"("hover")"));
        // The tour reads what was written.
        const TourViewSettings read = TourViewSettings::fromSettings(settingsOnDisk());
        QCOMPARE(read.autorotateSpeed, 0.0);
        QVERIFY(read.hotspotLabels == TourViewSettings::Labels::hover);
    }

    void saveAddsMissingSettingsMembersAsEmptyText()
    {
        // The file has no settings object and no panoramas. Saving adds settings after the
        // existing members, with empty description and loading text and no firstpanorama, because
        // no main panorama was chosen.
        test::writeText(kvr(), R"({"title": "T", "panoramas": [], "extra": true})");
        auto* section = openSettings(openEditor());
        QCOMPARE(find<QLineEdit>(section, "loadingTextField")->text(), QString());
        auto* main = find<QComboBox>(section, "mainPanoramaField");
        // Index -1 means no selection. The placeholder text says why.
        QCOMPARE(main->currentIndex(), -1);
        QCOMPARE(main->placeholderText(), QStringLiteral("No panoramas in this project yet"));
        find<QPushButton>(section, "settingsSave")->click();
        // The exact text checks two-space indentation and that the new settings member is appended
        // after "extra".
        QCOMPARE(readText(kvr()),
                 std::string("{\n  \"title\": \"T\",\n  \"panoramas\": [],\n  \"extra\": true,\n"
                             "  \"settings\": {\n    \"description\": \"\",\n"
                             "    \"loadingtext\": \"\"\n  }\n}"));
    }

    void unknownMainPanoramaShowsNoSelection()
    {
        // firstpanorama names a file that is not among the panoramas. The field shows no
        // selection, with a different placeholder from the one for an empty project.
        test::writeText(
            kvr(), R"({"panoramas": [{"panofile": "a.jpg"}], "settings": {"firstpanorama": "gone.jpg"}})");
        auto* main = find<QComboBox>(openSettings(openEditor()), "mainPanoramaField");
        QCOMPARE(main->currentIndex(), -1);
        QCOMPARE(main->placeholderText(), QStringLiteral("Choose a panorama..."));
    }

    void failedSaveKeepsTheEdits()
    {
        test::writeText(kvr(), kProject);
        auto* section = openSettings(openEditor());
        auto* loading = find<QLineEdit>(section, "loadingTextField");
        loading->selectAll();
        QTest::keyClicks(loading, QStringLiteral("Edited"));
        // The file's place is taken by a folder: the write cannot replace it.
        fs::remove(kvr());
        // A non-empty folder takes the project file's path, so writing the file there fails.
        fs::create_directories(kvr() / "blocker");
        find<QPushButton>(section, "settingsSave")->click();
        // The notice names the file after a line break. The typed text, the unsaved label and the
        // Save button all stay, so the save can be retried.
        QVERIFY2(currentNotice(section).startsWith(
                     QStringLiteral("Failed to save the project file:\nKVRProject.kvr: ")),
                 qPrintable(currentNotice(section)));
        QCOMPARE(currentNoticeKind(section), QStringLiteral("error"));
        QVERIFY(find<QLabel>(section, "unsavedLabel")->isVisible());
        QCOMPARE(loading->text(), QStringLiteral("Edited"));
        QVERIFY(find<QPushButton>(section, "settingsSave")->isEnabled());
    }

    void reselectingSettingsRereadsTheFile()
    {
        test::writeText(kvr(), kProject);
        auto* page = openEditor();
        auto* section = openSettings(page);
        auto* loading = find<QLineEdit>(section, "loadingTextField");
        // The text is appended to "Wait", so the form holds a change.
        QTest::keyClicks(loading, QStringLiteral(" more"));
        QVERIFY(section->hasChanges());
        // Reopening the section asks about the unsaved change. Answering Discard makes the new
        // section read the file again, giving back "Wait".
        auto asked = answerNextDialog(QStringLiteral("Discard"));
        section = openSettings(page);
        QVERIFY(asked->seen);
        QVERIFY(!section->hasChanges());
        QCOMPARE(find<QLineEdit>(section, "loadingTextField")->text(), QStringLiteral("Wait"));
        QVERIFY(find<QLabel>(section, "unsavedLabel")->isHidden());
    }

    // Leaving edited settings (another section, Back, Reload, closing the
    // window) asks; Cancel keeps the form and its edits, Discard leaves the file
    // as it was, Save writes the edits first.
    void leavingEditedSettingsAsksFirst_data()
    {
        // Four ways of leaving times three answers gives twelve rows.
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("answer");
        for (const char* how : {"section", "back", "reload", "window"})
            for (const char* answer : {"Cancel", "Discard", "Save"})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(how, answer)))
                    << QString::fromLatin1(how) << QString::fromLatin1(answer);
    }

    void leavingEditedSettingsAsksFirst()
    {
        QFETCH(QString, how);
        QFETCH(QString, answer);
        test::writeText(kvr(), kProject);
        auto* page = openEditor();
        QPointer<SettingsSection> section = openSettings(page);
        auto* title = find<QLineEdit>(section, "titleField");
        title->selectAll();
        QTest::keyClicks(title, QStringLiteral("Villa"));
        // A snapshot of the file before leaving, to prove that Cancel and Discard write nothing.
        const std::string before = readText(kvr());

        // Armed before the action, since the question is modal and is asked during it.
        auto asked = answerNextDialog(answer);
        bool closed = false;
        if (how == QLatin1String("section"))
            entry(page, EditorTab::hotspots)->click();
        else if (how == QLatin1String("back"))
            find<QPushButton>(page, "editorBack")->click();
        else if (how == QLatin1String("reload"))
            find<QPushButton>(section, "settingsReload")->click();
        else
            closed = m_shell->close();
        QVERIFY(asked->seen);
        QCOMPARE(asked->title, QStringLiteral("Unsaved changes"));
        QCOMPARE(asked->message,
                 QStringLiteral("You have unsaved changes to the settings. Save them before leaving?"));

        // Cancel undoes the attempt to leave: same page, same section object, settings still
        // selected, edits kept, file unchanged.
        if (answer == QLatin1String("Cancel")) {
            QVERIFY(!closed);
            QVERIFY(m_shell->isVisible());
            QCOMPARE(m_shell->navigator()->top(), page);
            QCOMPARE(page->sectionBody(), section.data());
            QVERIFY(entry(page, EditorTab::settings)->isChecked());
            QVERIFY(!entry(page, EditorTab::hotspots)->isChecked());
            QCOMPARE(title->text(), QStringLiteral("Villa"));
            QVERIFY(section->hasChanges());
            QCOMPARE(readText(kvr()), before);
            return;
        }
        // Discard leaves the file as it was. Save writes the edited title first, untrimmed "Villa"
        // being already trimmed.
        if (answer == QLatin1String("Discard"))
            QCOMPARE(readText(kvr()), before);
        else
            QCOMPARE(KvrService::read(folder())->at("title").get<std::string>(), std::string("Villa"));
        // After Discard or Save, the action that asked goes through.
        if (how == QLatin1String("section")) {
            QCOMPARE(page->selectedTab(), EditorTab::hotspots);
        } else if (how == QLatin1String("back")) {
            QCOMPARE(m_shell->navigator()->depth(), 1);
        } else if (how == QLatin1String("reload")) {
            QVERIFY(!section->hasChanges());
            // Reload shows the file: "Villa" after Save, or the stored "  My Tour  " with its
            // spaces after Discard.
            QCOMPARE(title->text(), answer == QLatin1String("Save") ? QStringLiteral("Villa")
                                                                    : QStringLiteral("  My Tour  "));
        } else {
            QVERIFY(closed);
            QVERIFY(!m_shell->isVisible());
        }
    }

    // A field typed into and brought back to its stored text, by its own undo
    // or by typing, leaves nothing unsaved and nothing to ask about.
    void settingsBackAtTheirStoredTextAreNotUnsaved_data()
    {
        // Three text fields times undo or typing gives six rows.
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("byUndo");
        for (const char* field : {"titleField", "loadingTextField", "descriptionField"})
            for (bool byUndo : {true, false})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(field, byUndo ? "undo" : "typing")))
                    << QString::fromLatin1(field) << byUndo;
    }

    void settingsBackAtTheirStoredTextAreNotUnsaved()
    {
        QFETCH(QString, field);
        QFETCH(bool, byUndo);
        test::writeText(kvr(), kProject);
        auto* page = openEditor();
        // The shell must be the active window for key clicks and the undo shortcut to reach the
        // focused field.
        QApplication::setActiveWindow(m_shell);
        auto* section = openSettings(page);
        auto* input = section->findChild<QWidget*>(field);
        QVERIFY(input);
        auto text = [input] {
            if (auto* line = qobject_cast<QLineEdit*>(input))
                return line->text();
            return qobject_cast<QPlainTextEdit*>(input)->toPlainText();
        };
        const QString stored = text();
        auto* unsaved = find<QLabel>(section, "unsavedLabel");
        input->setFocus();
        // End puts the cursor after the stored text, so "xy" is appended.
        QTest::keyClick(input, Qt::Key_End);
        QTest::keyClicks(input, QStringLiteral("xy"));
        QCOMPARE(text(), stored + QStringLiteral("xy"));
        QVERIFY(section->hasUnsavedChanges());
        QVERIFY(unsaved->isVisible());

        if (byUndo) {
            // The field's own Ctrl+Z, pressed until the typing is gone.
            for (int i = 0; i < 2 && text() != stored; ++i)
                QTest::keySequence(input, QKeySequence::Undo);
        } else {
            // One backspace leaves the stored text plus "x", which must still count as a change.
            QTest::keyClick(input, Qt::Key_Backspace);
            QVERIFY(section->hasUnsavedChanges());
            QTest::keyClick(input, Qt::Key_Backspace);
        }
        QCOMPARE(text(), stored);
        QVERIFY(!section->hasUnsavedChanges());
        QVERIFY(unsaved->isHidden());

        // Leaving asks nothing.
        entry(page, EditorTab::hotspots)->click();
        QCOMPARE(page->selectedTab(), EditorTab::hotspots);
        // No modal dialog is open, so switching sections asked nothing.
        QVERIFY(!qobject_cast<QDialog*>(QApplication::activeModalWidget()));
    }

    // Opening settings, switching away, reopening and closing the window must all pass without a
    // question, because nothing was edited.
    void leavingUntouchedSettingsAsksNothing()
    {
        test::writeText(kvr(), kProject);
        auto* page = openEditor();
        openSettings(page);
        entry(page, EditorTab::panoramas)->click();
        QCOMPARE(page->selectedTab(), EditorTab::panoramas);
        openSettings(page);
        QVERIFY(m_shell->close());
        QVERIFY(!qobject_cast<QDialog*>(QApplication::activeModalWidget()));
    }

    void saveShortcutSavesTheSettings()
    {
        test::writeText(kvr(), kProject);
        auto* section = openSettings(openEditor());
        auto* loading = find<QLineEdit>(section, "loadingTextField");
        loading->setFocus();
        loading->selectAll();
        QTest::keyClicks(loading, QStringLiteral("One moment"));
        // The shell is made active so that the Save key sequence reaches the focused field's
        // window.
        QApplication::setActiveWindow(m_shell);
        QTest::keySequence(loading, QKeySequence::Save);
        // The shortcut saves the settings to the file, just as the Save button does.
        QCOMPARE(KvrService::read(folder())->at("settings").at("loadingtext").get<std::string>(),
                 std::string("One moment"));
        QVERIFY(!section->hasChanges());
        QCOMPARE(currentNotice(section), QStringLiteral("Project file saved successfully."));
    }

    void missingFileShowsItsPathAndReloadRecovers()
    {
        // No project file exists here. The error label shows the file's full path.
        auto* page = openEditor();
        auto* section = openSettings(page);
        auto* error = find<QLabel>(section, "settingsError");
        QVERIFY(error->isVisible());
        QCOMPARE(error->text(), QStringLiteral("File not found:\n") + QString::fromStdString(kvr().string()));
        // Save with nothing loaded must not create a file.
        find<QPushButton>(section, "settingsSave")->click(); // nothing held: nothing written
        QVERIFY(!fs::exists(kvr()));

        test::writeText(kvr(), kProject);
        auto* reload = find<QPushButton>(section, "settingsReload");
        // Reload stays enabled while the file is missing. Once the file is written, a reload
        // clears the error and fills the form.
        QVERIFY(reload->isEnabled());
        reload->click();
        QVERIFY(error->isHidden());
        QCOMPARE(find<QLineEdit>(section, "loadingTextField")->text(), QStringLiteral("Wait"));

        entry(page, EditorTab::hotspots)->click(); // the other sections still open
        QCOMPARE(page->selectedTab(), EditorTab::hotspots);
    }

    void unreadableFilesShowTheReadError_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("detail");
        QTest::newRow("empty") << QString() << QStringLiteral("KVRProject.kvr: not valid JSON at line 1");
        QTest::newRow("blank") << QStringLiteral("  \n") << QStringLiteral("KVRProject.kvr: not valid JSON");
        QTest::newRow("broken") << QStringLiteral("{\"title\": ")
                                << QStringLiteral("KVRProject.kvr: not valid JSON");
        QTest::newRow("array")
            << QStringLiteral("[1, 2]")
            << QStringLiteral("KVRProject.kvr: the project file must hold a JSON object, found an array");
        QTest::newRow("settings not an object")
            << QStringLiteral(R"({"settings": "x"})")
            << QStringLiteral("KVRProject.kvr: \"settings\" must be an object");
        QTest::newRow("title a number")
            << QStringLiteral(R"({"title": 3})") << QStringLiteral("KVRProject.kvr: \"title\" must be text");
        QTest::newRow("autorotate not an object")
            << QStringLiteral(R"({"settings": {"autorotate": 5}})")
            << QStringLiteral("KVRProject.kvr: \"autorotate\" must be an object");
        QTest::newRow("autorotate speed as text")
            << QStringLiteral(R"({"settings": {"autorotate": {"speed": "fast"}}})")
            << QStringLiteral("KVRProject.kvr: \"speed\" must be a number");
        QTest::newRow("panofile a number") << QStringLiteral(R"({"panoramas": [{"panofile": 1}]})")
                                           << QStringLiteral("KVRProject.kvr: \"panofile\" must be text");
        QTest::newRow("loading text a number")
            << QStringLiteral(R"({"settings": {"loadingtext": 2}})")
            << QStringLiteral("KVRProject.kvr: \"loadingtext\" must be text");
    }

    void unreadableFilesShowTheReadError()
    {
        QFETCH(QString, content);
        QFETCH(QString, detail);
        // Whatever the content, the section shows the read error and leaves the file byte for byte
        // as it was.
        test::writeText(kvr(), content.toStdString());
        auto* section = openSettings(openEditor());
        const QString text = find<QLabel>(section, "settingsError")->text();
        QVERIFY2(text.startsWith(QStringLiteral("Failed to read file:\n") + detail), qPrintable(text));
        QCOMPARE(QString::fromStdString(readText(kvr())), content);
    }

    void damageOutsideTheTourDetailsKeepsTheFormOpen_data()
    {
        QTest::addColumn<QString>("damaged");
        // Each row damages a panorama in a way the settings form does not read.
        QTest::newRow("a hotspot") << QStringLiteral(R"([{"panofile": "a.jpg", "hotspots": [{"actions": {}}]}])");
        QTest::newRow("a start view") << QStringLiteral(R"([{"panofile": "a.jpg", "startview": "x"}])");
        QTest::newRow("a panorama title") << QStringLiteral(R"([{"panofile": "a.jpg", "title": []}])");
    }

    void damageOutsideTheTourDetailsKeepsTheFormOpen()
    {
        QFETCH(QString, damaged);
        // Besides the row's panorama damage, the scene name and the map's hotspots also have wrong
        // types. None of this touches title, loading text or settings, so the form opens without
        // error and writes nothing.
        const std::string content = R"({"title": "Harbour", "panoramas": )" + damaged.toStdString() +
                                    R"(, "threedeescenes": [{"id": "s", "name": 3}], "tourmap": {"hotspots": 1},)"
                                    R"( "settings": {"loadingtext": "Wait", "firstpanorama": "a.jpg"}})";
        test::writeText(kvr(), content);
        auto* section = openSettings(openEditor());
        QCOMPARE(section->errorText(), QString());
        QCOMPARE(find<QLineEdit>(section, "titleField")->text(), QStringLiteral("Harbour"));
        QCOMPARE(find<QLineEdit>(section, "loadingTextField")->text(), QStringLiteral("Wait"));
        QCOMPARE(QString::fromStdString(readText(kvr())), QString::fromStdString(content));
    }

    void runPushesThePreviewAndBackReturns()
    {
        auto* page = openEditor();
        auto* nav = m_shell->navigator();
        find<QPushButton>(page, "editorRun")->click();
        // Depth 3 is the welcome page, the editor and the preview. Back from the preview returns
        // to the editor, and the editor's Back returns to the welcome page at depth 1.
        QCOMPARE(nav->depth(), 3);
        QCOMPARE(nav->top()->objectName(), QStringLiteral("tourPreviewPage"));
        find<QPushButton>(nav->top(), "previewBack")->click();
        QCOMPARE(nav->top(), page);
        find<QPushButton>(page, "editorBack")->click();
        QCOMPARE(nav->depth(), 1);
        QCOMPARE(nav->top(), welcomeOf(m_shell));
    }

    void nameAndFolderTooltipsShowTheTextAsTyped()
    {
        // Markup in a name or folder must appear as literal text in the tooltip, not rendered.
        const QString name = QStringLiteral("<b>x</b> & <i>y</i>");
        const fs::path markupFolder = m_dir->path() / "<b>dir</b>";
        fs::create_directories(markupFolder);
        auto* page = new TourEditorPage(name, markupFolder);
        m_shell->navigator()->push(page);
        QCOMPARE(shownToolTip(find<QWidget>(page, "editorProjectName")), name);
        QVERIFY(
            shownToolTip(find<QWidget>(page, "editorFolderPath")).endsWith(QStringLiteral("/<b>dir</b>")));
    }

    void folderPathOpensTheFolder()
    {
        auto* page = openEditor();
        // The fixture records opened URLs, so the click's result is checked as the project
        // folder's local file URL.
        click(find<QWidget>(page, "editorFolderPath"));
        QCOMPARE(m_fixture->openedUrls,
                 (QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(folder().string()))}));
    }
};

// Builds the application and runs each private slot in declaration order, with init and cleanup
// around every test and initTestCase once before all.
QTEST_MAIN(TourEditorPageTest)
#include "tour_editor_page_test.moc"
