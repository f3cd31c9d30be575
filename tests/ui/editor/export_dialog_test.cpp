// The editor's export dialog against a real project: folder and ZIP targets
// picked through the (faked) pickers, what lands on disk, what the dialog says,
// missing files named, refusals and the question before replacing.
#include "core/project/kvr_service.h"
#include "core/project/project_creator.h"
#include "ui/editor/export_dialog.h"
#include "ui/editor/tour_editor_page.h"
#include "ui/shell/app_shell.h"
#include "ui/widgets/navigator.h"
#include "ui/support/ui_fixture.h"
#include "ui/support/when_shown.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <zip.h>

using namespace kivra;
using namespace kivra::test;
using namespace kivra::ui;
namespace fs = std::filesystem;

class ExportDialogTest : public QObject {
    Q_OBJECT

    std::unique_ptr<UiFixture> m_fixture;
    std::unique_ptr<TempDir> m_dir;
    fs::path m_project;

    QString qs(const fs::path& p) { return QString::fromStdString(p.string()); }

    // Clicks an export button and blocks until exportEnded fires, then returns that signal's first
    // argument, which the tests treat as success. It returns false if nothing arrives in time. The
    // spy is made before the click, so an emission that happens during the click itself is still
    // recorded.
    bool runExport(ExportDialog& dialog, QPushButton* button)
    {
        QSignalSpy ended(&dialog, &ExportDialog::exportEnded);
        QTest::mouseClick(button, Qt::LeftButton);
        // The isEmpty check matters: if the export already ended inside the click, wait() would
        // sit out the full 60000 ms looking for a second emission.
        if (ended.isEmpty() && !ended.wait(60000))
            return false;
        // Reads the first argument of the first recorded emission. This is only reached once at
        // least one emission exists.
        return ended.at(0).at(0).toBool();
    }

    // Whether every shown text of the dialog fits its label: nothing cut off at
    // the bottom once the dialog has laid itself out.
    static bool everyLabelShownWhole(ExportDialog& dialog)
    {
        // Runs pending layout and resize events first. Without this, the labels would still have
        // their sizes from before the new text was set.
        QCoreApplication::processEvents();
        // Only visible labels are checked. heightForWidth gives the height the wrapped text needs
        // at the label's current width, so an actual height below it means the bottom lines are
        // cut off.
        for (QLabel* label : {dialog.warningsLabel(), dialog.statusLabel()})
            if (label->isVisible() && label->height() < label->heightForWidth(label->width()))
                return false;
        return true;
    }

  private slots:
    // Gives every test a fresh project named "Tour" with two images. door.png becomes a hotspot
    // icon below. unused.png is referenced by nothing, so an export can be checked for taking one
    // and leaving out the other.
    void init()
    {
        m_fixture = std::make_unique<UiFixture>();
        m_dir = std::make_unique<TempDir>();
        m_project = ProjectCreator::create(m_dir->path(), "Tour").folder;
        writeText(m_project / "images/door.png", "door icon");
        // "never used" is 10 bytes, which is the "(10 B)" the status text is expected to list for
        // this file.
        writeText(m_project / "images/unused.png", "never used");
        // value() is taken without a check, since the creator has just written this project.
        Json doc = KvrService::read(m_project).value();
        // Gives the first panorama one hotspot titled "Door" using door.png as its icon. The
        // missing-file warning is later expected to name this hotspot by its title and its
        // panorama's file.
        doc["panoramas"][0]["hotspots"] = Json::parse(
            R"([{"hotspotid": "h1", "title": "Door", "position": "0,0,-400", "icon": "door.png", "actions": []}])");
        KvrService::write(m_project, doc);
    }
    void cleanup()
    {
        // Drops the temporary folder, with the project and all export targets in it, before the
        // fixture. This is the reverse of the order in which init made them.
        m_dir.reset();
        m_fixture.reset();
    }

    void exportsIntoAPickedFolderAndSaysWhatItWrote()
    {
        ExportDialog dialog(m_project);
        dialog.setModal(false); // so the questions it asks are the modal dialogs the test answers
        dialog.show();
        QVERIFY(dialog.warningsLabel()->isHidden());
        const fs::path site = m_dir->path() / "site";
        // The faked picker will answer the next folder question with "site", a folder under the
        // temporary root that does not exist yet.
        m_fixture->dialogs.answerFolder(site);
        QVERIFY(runExport(dialog, dialog.folderButton()));
        // The picker is asked to label its confirm button "Export Here", which tells a folder
        // export apart from a ZIP export.
        QCOMPARE(m_fixture->dialogs.targetFolderConfirmTexts, QStringList{QStringLiteral("Export Here")});

        // Only what the tour uses lands on disk, plus the viewer's script library. The unused
        // image and the project file itself are left out.
        QVERIFY(fs::is_regular_file(site / "index.html"));
        QCOMPARE(readText(site / "images/door.png"), std::string("door icon"));
        QVERIFY(fs::is_regular_file(site / "panoramas/testpanorama.jpg"));
        QVERIFY(fs::is_regular_file(site / "lib/three/three.min.js"));
        QVERIFY(!fs::exists(site / "images/unused.png"));
        QVERIFY(!fs::exists(site / "KVRProject.kvr"));

        // The status names the target path followed by a full stop, and lists each left-out file
        // with its size.
        const QString status = dialog.statusLabel()->text();
        QVERIFY2(status.startsWith(QStringLiteral("Exported ")), qPrintable(status));
        QVERIFY2(status.contains(QStringLiteral(" to ") + qs(site) + QStringLiteral(".")), qPrintable(status));
        QVERIFY2(status.contains(QStringLiteral("Left out, not used by the tour:")), qPrintable(status));
        QVERIFY2(status.contains(QStringLiteral("• images/unused.png (10 B)")), qPrintable(status));
        QVERIFY(everyLabelShownWhole(dialog));
        // Once the export has ended, the progress bar is hidden and the buttons can be used again.
        QVERIFY(dialog.progressBar()->isHidden());
        QVERIFY(dialog.folderButton()->isEnabled());
        QVERIFY(!dialog.findChild<QPushButton*>(QStringLiteral("exportShowFiles"))->isHidden());
    }

    // The archive takes the project's name as its file name, so "Tour" gives Tour.zip in the
    // picked folder.
    void exportsAZipArchiveNamedAfterTheProject()
    {
        ExportDialog dialog(m_project);
        dialog.setModal(false);
        dialog.show();
        const fs::path uploads = m_dir->path() / "uploads";
        // The target folder exists beforehand here. Folders the export has to create are covered
        // by the data-driven picker test.
        fs::create_directories(uploads);
        m_fixture->dialogs.answerFolder(uploads);
        QVERIFY(runExport(dialog, dialog.zipButton()));
        QCOMPARE(m_fixture->dialogs.targetFolderConfirmTexts, QStringList{QStringLiteral("Save ZIP Here")});
        const fs::path archive = uploads / "Tour.zip";
        int error = 0;
        // Opens the archive read-only with libzip. On failure it returns null and leaves the
        // reason in error.
        zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, &error);
        QVERIFY(zip);
        // zip_name_locate returns an entry's index, 0 or more, when the name is present and -1
        // when it is absent.
        QVERIFY(zip_name_locate(zip, "index.html", 0) >= 0);
        QVERIFY(zip_name_locate(zip, "images/door.png", 0) >= 0);
        QVERIFY(zip_name_locate(zip, "images/unused.png", 0) < 0);
        zip_close(zip);

        // A cancelled picker writes nothing and says nothing.
        ExportDialog again(m_project);
        // A second dialog for the cancelled case, so the first dialog's status text cannot leak
        // into it.
        again.setModal(false);
        again.show();
        m_fixture->dialogs.answerCancel();
        QTest::mouseClick(again.zipButton(), Qt::LeftButton);
        // Nothing has to be awaited here: with the picker cancelled, no export starts during the
        // click.
        QVERIFY(!again.isRunning());
        QVERIFY(again.statusLabel()->isHidden());
    }

    void namesMissingFilesBeforeExporting()
    {
        // The icon is removed before the dialog is built, so the warning has to appear as soon as
        // the dialog shows, before any export.
        fs::remove(m_project / "images/door.png");
        ExportDialog dialog(m_project);
        dialog.setModal(false); // so the questions it asks are the modal dialogs the test answers
        dialog.show();
        QVERIFY(!dialog.warningsLabel()->isHidden());
        const QString warnings = dialog.warningsLabel()->text();
        // The count is worded in the singular for exactly one missing file.
        QVERIFY2(warnings.startsWith(QStringLiteral("The tour refers to 1 file that visitors will miss:")),
                 qPrintable(warnings));
        QVERIFY2(warnings.contains(
                     QStringLiteral("• images/door.png is missing (icon of hotspot \"Door\" on testpanorama.jpg)")),
                 qPrintable(warnings));
        // The export still runs and names them again.
        m_fixture->dialogs.answerFolder(m_dir->path() / "site");
        QVERIFY(runExport(dialog, dialog.folderButton()));
        // After the run the warnings label still names the missing file, and the label must still
        // show in full beside the status.
        QVERIFY(dialog.warningsLabel()->text().contains(QStringLiteral("images/door.png is missing")));
        QVERIFY(everyLabelShownWhole(dialog));
    }

    // A target inside the project folder is refused before anything runs. A plain click is used
    // because no exportEnded is expected.
    void refusesAPlaceInsideTheProject()
    {
        ExportDialog dialog(m_project);
        dialog.setModal(false); // so the questions it asks are the modal dialogs the test answers
        dialog.show();
        m_fixture->dialogs.answerFolder(m_project / "site");
        QTest::mouseClick(dialog.folderButton(), Qt::LeftButton);
        QVERIFY(!dialog.isRunning());
        QVERIFY2(dialog.statusLabel()->text().contains(QStringLiteral("is inside the project folder")),
                 qPrintable(dialog.statusLabel()->text()));
        QVERIFY(everyLabelShownWhole(dialog));
        // The refusal happens before the target folder would be made, so no "site" folder appears
        // inside the project.
        QVERIFY(!fs::exists(m_project / "site"));
    }

    // The target already holds a user's file. The first attempt is answered Cancel, the second
    // Replace.
    void asksBeforeReplacingAFolderThatHoldsFiles()
    {
        const fs::path site = m_dir->path() / "site";
        writeText(site / "mine.txt", "keep");
        ExportDialog dialog(m_project);
        dialog.setModal(false); // so the questions it asks are the modal dialogs the test answers
        dialog.show();

        m_fixture->dialogs.answerFolder(site);
        // The answer is armed before the click because the question is modal and is asked during
        // the click. The returned record tells whether a dialog was seen and what its title was.
        auto no = answerNextDialog(QStringLiteral("Cancel"));
        QTest::mouseClick(dialog.folderButton(), Qt::LeftButton);
        QVERIFY(no->seen);
        QCOMPARE(no->title, QStringLiteral("Replace \"site\"?"));
        QVERIFY(!dialog.isRunning());
        // After Cancel, the existing folder and its file are left exactly as they were.
        QCOMPARE(readText(site / "mine.txt"), std::string("keep"));

        m_fixture->dialogs.answerFolder(site);
        auto yes = answerNextDialog(QStringLiteral("Replace"));
        QVERIFY(runExport(dialog, dialog.folderButton()));
        QVERIFY(yes->seen);
        // After Replace, the export replaces the folder's content: the user's file is gone and the
        // tour's index.html is there.
        QVERIFY(!fs::exists(site / "mine.txt"));
        QVERIFY(fs::is_regular_file(site / "index.html"));
    }

    // The editor page's Export button sits on the same row as Run. Both are mapped to page
    // coordinates so their tops can be compared. Clicking it opens the dialog titled after the
    // project, which is then closed.
    void theEditorOffersExportBesideRun()
    {
        auto* shell = makeShell();
        auto* page = new TourEditorPage(QStringLiteral("Tour"), m_project);
        shell->navigator()->push(page);
        auto* run = page->findChild<QPushButton*>(QStringLiteral("editorRun"));
        auto* exportButton = page->findChild<QPushButton*>(QStringLiteral("editorExport"));
        QVERIFY(run && exportButton);
        QCOMPARE(exportButton->text(), QStringLiteral("Export…"));
        QVERIFY(exportButton->isVisible());
        // Equal y values of the two buttons' top-left corners in the page's coordinates mean the
        // two buttons share a row.
        QCOMPARE(exportButton->mapTo(page, QPoint(0, 0)).y(), run->mapTo(page, QPoint(0, 0)).y());
        auto closed = answerNextDialog(QStringLiteral("Close"));
        QTest::mouseClick(exportButton, Qt::LeftButton);
        QVERIFY(closed->seen);
        QCOMPARE(closed->title, QStringLiteral("Export Tour"));
        delete shell;
    }

    // The real folder picker: the name of a folder that is not there yet is a
    // fine place to export to, and the export makes it. What can never be a
    // folder is still refused by the picker and nothing is written.
    void thePickerTakesTheNameOfANewFolder_data()
    {
        // Each row gives the kind of export, the name typed into the picker, and the file expected
        // under the temporary root. An empty expected path means the picker must refuse.
        QTest::addColumn<bool>("zip");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written"); // under the temporary folder; empty: refused
        QTest::newRow("new folder") << false << "new-site"
                                    << "new-site/index.html";
        QTest::newRow("two new levels") << false << "web/new-site"
                                        << "web/new-site/index.html";
        QTest::newRow("existing empty folder") << false << "empty"
                                               << "empty/index.html";
        QTest::newRow("ZIP into a new folder") << true << "zips"
                                               << "zips/Tour.zip";
        // notes.txt is a regular file made by the test, so "notes.txt/site" can never become a
        // folder.
        QTest::newRow("below a file") << false << "notes.txt/site"
                                      << "";
    }

    void thePickerTakesTheNameOfANewFolder()
    {
        QFETCH(bool, zip);
        QFETCH(QString, typed);
        QFETCH(QString, written);
        const fs::path root = m_dir->path();
        // Fixtures for the rows: an existing empty folder, and a plain file to type a path below.
        fs::create_directories(root / "empty");
        writeText(root / "notes.txt", "a file, not a folder");
        FileDialogs::setInstance(nullptr); // Qt's own picker, as the user gets it

        ExportDialog dialog(m_project);
        dialog.setModal(false);
        dialog.show();
        bool acceptEnabled = false;
        QString refusal;
        // Runs when Qt's picker appears. It points the picker at the temporary root, types the
        // row's name into the file name field, notes whether Open is enabled, and clicks Open.
        whenShown<QFileDialog>([&](QFileDialog* picker) {
            picker->setDirectory(qs(root));
            auto* name = picker->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(name);
            QTest::keyClicks(name, typed);
            // The picker's Open button is its accept button, even though it chooses a folder.
            QPushButton* accept = picker->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open);
            QVERIFY(accept);
            acceptEnabled = accept->isEnabled();
            // The picker's own refusal ("Directory not found") is a message box
            // over it; it is read and closed, and the picker then cancelled.
            auto* refusals = new QTimer(picker);
            // The lambda captures refusal by reference. Any modal message box found while the
            // picker is up has its text recorded and is then accepted.
            connect(refusals, &QTimer::timeout, picker, [&] {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                    refusal = box->text();
                    box->accept();
                }
            });
            // Polling every 10 ms is needed because such a box is modal and would block inside
            // accept->click() with nothing else to close it.
            refusals->start(10);
            accept->click();
            // A picker still open after the click has refused the place. Rejecting it ends the
            // picker so the export click can return.
            if (picker->isVisible())
                picker->reject();
        });
        // The spy exists before the click, since a started export may already end while the click
        // is being handled.
        QSignalSpy ended(&dialog, &ExportDialog::exportEnded);
        // The click returns once the picker is closed and the export has started (or not).
        QTest::mouseClick(zip ? dialog.zipButton() : dialog.folderButton(), Qt::LeftButton);
        if (written.isEmpty()) {
            QVERIFY(!dialog.isRunning());
            QVERIFY(ended.isEmpty());
            // A refusal shows either as a disabled Open button or as the picker's own message box.
            // Either way, no export may start and notes.txt stays unchanged.
            QVERIFY2(!acceptEnabled || !refusal.isEmpty(), "the picker took a place below a file");
            QVERIFY(!fs::exists(root / "notes.txt/site"));
            QCOMPARE(readText(root / "notes.txt"), std::string("a file, not a folder"));
            return;
        }
        QVERIFY(acceptEnabled);
        QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
        // Waits up to one minute unless the export has already ended during the click.
        QVERIFY(!ended.isEmpty() || ended.wait(60000));
        const bool ok = ended.at(0).at(0).toBool();
        QVERIFY2(ok, qPrintable(dialog.statusLabel()->text() + refusal));
        QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
        QVERIFY(fs::is_regular_file(root / written.toStdString()));
        // The status names the folder for a folder export and the archive for a ZIP. For example,
        // root/new-site/index.html is cut after its second-to-last slash to root/new-site, while
        // root/zips/Tour.zip is kept whole.
        const QString target = qs(root / written.toStdString()).section(QLatin1Char('/'), 0, zip ? -1 : -2);
        QVERIFY2(dialog.statusLabel()->text().contains(QStringLiteral(" to ") + target + QStringLiteral(".")),
                 qPrintable(dialog.statusLabel()->text()));
    }
};

// Builds the application and runs each private slot in declaration order, with init and cleanup
// around every test.
QTEST_MAIN(ExportDialogTest)
#include "export_dialog_test.moc"
