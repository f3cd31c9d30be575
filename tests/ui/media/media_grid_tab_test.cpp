// The media grid sections against real project folders: adding picked and
// dropped files, the main panorama, removal, previews and the empty and error
// states.
#include "core/hostile_pictures.h"
#include "core/project/kvr_service.h"
#include "core/project/project_creator.h"
#include "core/project/project_media_service.h"
#include "core/project/project_store.h"
#include "ui/editor/editor_sections.h"
#include "ui/editor/tour_editor_page.h"
#include "ui/media/media_add_job.h"
#include "ui/support/when_shown.h"
#include "ui/media/media_grid_tab.h"
#include "ui/widgets/thumbnail_cache.h"
#include "ui/platform/platform.h"
#include "ui/shell/app_shell.h"
#include "ui/shell/app_window.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/notice_bar.h"
#include "ui/support/ui_fixture.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

#include <future>
#include <thread>

using namespace kivra;
using namespace kivra::test;
using namespace kivra::ui;
namespace fs = std::filesystem;

namespace {

// Converts through the path's narrow std::string form; every name these tests build is plain
// ASCII, so nothing depends on the platform's narrow encoding.
QString qs(const fs::path& p)
{
    return QString::fromStdString(p.string());
}

// Writes a solid w×h picture and creates the parent folders first. A null format lets Qt choose
// from the suffix. The default 64×32 is exactly 2:1, so panoramas written with it raise no stretch
// question. A failed save calls qFatal, which aborts the whole run rather than failing one check.
void writeImage(const fs::path& file, int w = 64, int h = 32, const char* format = nullptr)
{
    fs::create_directories(file.parent_path());
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(30, 140, 200));
    if (!image.save(qs(file), format))
        qFatal("could not write %s", file.string().c_str());
}

// Returns the folder's entry names in byte order. Upper case sorts before lower case ("Hall.JPG"
// before "atrium.png"), and "a (1).jpg" sorts before "a.jpg" because a space sorts before a dot. A
// missing folder gives an empty list, so "nothing stored" compares the same whether the folder
// exists or not.
std::vector<std::string> names(const fs::path& dir)
{
    std::vector<std::string> out;
    if (!fs::exists(dir))
        return out;
    for (const auto& entry : fs::directory_iterator(dir))
        out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Lists the "panofile" of each "panoramas" entry in the project file, in stored order and
// unsorted, so tests can check where new entries land. When KvrService::read yields nothing the
// list is empty.
std::vector<std::string> panofiles(const fs::path& folder)
{
    std::vector<std::string> out;
    auto doc = KvrService::read(folder);
    if (!doc)
        return out;
    for (const auto& entry : (*doc)["panoramas"])
        out.push_back(entry["panofile"].get<std::string>());
    return out;
}

// Answers every question that opens while it lives by clicking `button`, and
// records what each one said.
class Questions {
  public:
    // Polls the active modal widget every 10 ms for as long as the object lives. Tests put it in a
    // block, so its timer stops before the later steps. When no button matches `button`, the
    // dialog is rejected, which answers no.
    explicit Questions(const QString& button)
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this, button] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            // A dialog that is hidden, or already carries the "answered" property, is skipped, so
            // each question is recorded once even though the timer keeps firing while it closes.
            if (!dialog || !dialog->isVisible() || dialog->property("answered").toBool())
                return;
            // Marked before anything is read or clicked, so a timeout that arrives while the click
            // is being handled finds the dialog already done.
            dialog->setProperty("answered", true);
            titles << dialog->windowTitle();
            // The message is read from the label named "confirmMessage"; dialogs without one add a
            // title but no message, so the two lists can differ in length.
            if (auto* message = dialog->findChild<QLabel*>(QStringLiteral("confirmMessage")))
                messages << message->text();
            if (QAbstractButton* b = findButton(dialog, button))
                b->click();
            else
                dialog->reject();
        });
        m_timer.start();
    }
    // Window titles of the answered dialogs, in the order they appeared.
    QStringList titles;
    // Texts of their "confirmMessage" labels, in the same order.
    QStringList messages;

  private:
    // Owned by value, so destroying the Questions object also ends the polling.
    QTimer m_timer;
};

// The names of the tiles in one grid of a section ("mediaGrid": the user's
// files, "hotspotIconGrid": the template's icons), in the order shown.
QStringList namesInGrid(QWidget* section, const char* gridName)
{
    // Icon tiles are told apart from the user's files by their boolean "hotspotIcon" property, not
    // by the grid they sit in. Any other grid name aborts the run.
    const bool icons = QByteArray(gridName) == "hotspotIconGrid";
    if (!icons && QByteArray(gridName) != "mediaGrid")
        qFatal("no grid %s", gridName);
    QList<QWidget*> shown;
    // Only tiles visible within the section count, so hidden tiles the section keeps around are
    // left out.
    for (auto* w : section->findChildren<QWidget*>(QStringLiteral("mediaTile")))
        if (w->isVisibleTo(section) && w->property("hotspotIcon").toBool() == icons)
            shown << w;
    // Sorts into reading order: by row (y) first, then by column (x). Tiles at (0,0), (200,0) and
    // (0,150) come out in that order.
    std::sort(shown.begin(), shown.end(), [](QWidget* a, QWidget* b) {
        return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x();
    });
    QStringList out;
    for (QWidget* tile : shown)
        out << tile->property("fileName").toString();
    return out;
}

} // namespace

// Each slot opens its own section over a fresh project folder. init builds the folders and a
// private home for every test function and data row, and cleanup tears them down.
class MediaGridTabTest : public QObject {
    Q_OBJECT

    std::unique_ptr<UiFixture> m_fixture;
    // Holds the project ("Tour") and the private home whose trash takes removed files.
    std::unique_ptr<TempDir> m_dir;
    std::unique_ptr<TempDir> m_outside; // where picked files come from
    // The window that owns the open section. Deleting it deletes the section; it is null when none
    // is open.
    AppShell* m_shell = nullptr;
    // HOME as it was before init, put back by cleanup.
    QByteArray m_home;
    // XDG_DATA_HOME as it was before init. qgetenv gives a null array when the variable is unset,
    // and cleanup then unsets it again.
    QByteArray m_dataHome;

    // With XDG_DATA_HOME pointed here by init, the freedesktop trash stores moved files under
    // Trash/files.
    fs::path trash() const { return m_dir->path() / "home" / "data" / "Trash"; }

    // Twelve real pictures outside the project.
    QStringList twelvePictures()
    {
        // Writes p0.jpg to p11.jpg as 256×128 JPEGs. They are 2:1, so an add of them asks no
        // stretch question and runs long enough to be seen in progress.
        QStringList files;
        for (int i = 0; i < 12; ++i) {
            const std::string name = "p" + std::to_string(i) + ".jpg";
            writeImage(outside(name), 256, 128, "JPG");
            files << qs(outside(name));
        }
        return files;
    }

    // A shell whose page holds the section, so the section can go while the
    // window stays.
    MediaGridTab* openInPage(MediaKind kind, QWidget** page)
    {
        *page = new QWidget;
        // The section sits in a page that the shell owns. Deleting the section later leaves the
        // page and the window alive, so a second section can be put in the same page.
        auto* layout = new QVBoxLayout(*page);
        auto* tab = new MediaGridTab(project(), kind, QStringLiteral("Panorama Images"),
                                     QStringLiteral("Add Panoramas"), *page);
        layout->addWidget(tab);
        m_shell = new AppShell(*page);
        m_shell->resize(1280, 800);
        m_shell->show();
        waitLoaded(tab);
        return tab;
    }

    // The project folder that init creates and that every section is opened on.
    fs::path project() const { return m_dir->path() / "Tour"; }

    // The defaults are the panorama section's own title and button text. The shell takes ownership
    // of the section, and cleanup deletes it.
    MediaGridTab* open(MediaKind kind, const QString& title = QStringLiteral("Panorama Images"),
                       const QString& addLabel = QStringLiteral("Add Panoramas"))
    {
        auto* tab = new MediaGridTab(project(), kind, title, addLabel);
        m_shell = new AppShell(tab);
        m_shell->resize(1280, 800);
        m_shell->show();
        // Visibility checks need a shown window. A window that was never exposed only warns here,
        // and the later checks then fail on their own.
        if (!QTest::qWaitForWindowExposed(m_shell))
            qWarning("the shell was not exposed");
        waitLoaded(tab);
        return tab;
    }

    // Waits up to 10 s until neither the listing nor an add is running. On a timeout qFatal ends
    // the whole run, since no later check could make sense.
    static void waitLoaded(MediaGridTab* tab)
    {
        if (!QTest::qWaitFor([tab] { return !tab->isLoading() && !tab->isAdding(); }, 10000))
            qFatal("the tab did not finish loading");
    }

    // Picks `files` in the open dialog and waits for the add and the reload.
    void addPicked(MediaGridTab* tab, const QStringList& files)
    {
        // The answer must be queued before the click, since the picker takes its answer when it
        // opens. An empty list is how the cancelling test answers with no files.
        m_fixture->dialogs.fileAnswers.push_back(files);
        button(tab, "addButton")->click();
        waitLoaded(tab);
    }

    fs::path outside(const std::string& name) { return m_outside->path() / name; }

    // Finds a button by object name and aborts with that name when it is missing, instead of
    // crashing on null.
    static QPushButton* button(QWidget* root, const char* name)
    {
        auto* b = root->findChild<QPushButton*>(QString::fromLatin1(name));
        if (!b)
            qFatal("no button %s", name);
        return b;
    }

    // Leaves out tiles with no "fileName" and tiles hidden within their parent, so only filled
    // tiles on screen are counted. They are sorted in reading order, the same way as namesInGrid.
    static QList<QWidget*> tiles(MediaGridTab* tab)
    {
        QList<QWidget*> out;
        for (auto* w : tab->findChildren<QWidget*>(QStringLiteral("mediaTile")))
            if (!w->property("fileName").toString().isEmpty() && w->parent() &&
                w->isVisibleTo(w->parentWidget()))
                out << w;
        std::sort(out.begin(), out.end(), [](QWidget* a, QWidget* b) {
            return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x();
        });
        return out;
    }

    static QStringList tileNames(MediaGridTab* tab)
    {
        QStringList out;
        for (auto* t : tiles(tab))
            out << t->property("fileName").toString();
        return out;
    }

    // qFatal does not return, so a missing tile ends the run with its name instead of handing back
    // null.
    static QWidget* tile(MediaGridTab* tab, const QString& name)
    {
        for (auto* t : tiles(tab))
            if (t->property("fileName").toString() == name)
                return t;
        qFatal("no tile %s", qPrintable(name));
    }

    // Reports the first visible body among the three. When none is visible the section is taken to
    // be still loading.
    static QString bodyPage(MediaGridTab* tab)
    {
        for (const char* name : {"emptyState", "errorText", "mediaScroll"}) {
            auto* w = tab->findChild<QWidget*>(QString::fromLatin1(name));
            if (w && w->isVisible())
                return QString::fromLatin1(name);
        }
        return QStringLiteral("loading");
    }

    // The notice bar keeps every notice, and the last entry is the newest, which the tests read
    // with last().
    QStringList notices() const { return m_shell->noticeBar()->history(); }

    // Opens the tile's context menu and picks `entry` ("" dismisses it).
    // Panorama tiles also offer "Set title" first.
    static void contextMenu(QWidget* tile, const QString& entry)
    {
        // Walks up the parents to find the owning section, because the expected menu depends on
        // its kind.
        QWidget* owner = tile;
        while (owner && !qobject_cast<MediaGridTab*>(owner))
            owner = owner->parentWidget();
        const bool panorama = owner && qobject_cast<MediaGridTab*>(owner)->kind() == MediaKind::panorama;
        QStringList expected{platform::revealInFileManagerLabel(), QStringLiteral("Remove")};
        if (panorama)
            expected.prepend(QStringLiteral("Set title"));
        // Queued before the event is sent. The timer can only fire once an event loop runs, and
        // the menu the event opens gives it one, so the lambda finds that menu as the active
        // popup. Any entry list other than the expected one aborts the run.
        QTimer::singleShot(0, [entry, expected] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                qFatal("no context menu");
            QStringList texts;
            for (auto* action : menu->actions())
                texts << action->text();
            if (texts != expected)
                qFatal("unexpected menu entries: %s", qPrintable(texts.join(QLatin1Char(','))));
            // The entry is made active and confirmed with Return. When no entry matches, including
            // an empty `entry`, Escape closes the menu without a choice.
            for (auto* action : menu->actions())
                if (action->text() == entry) {
                    menu->setActiveAction(action);
                    QTest::keyClick(menu, Qt::Key_Return);
                    return;
                }
            QTest::keyClick(menu, Qt::Key_Escape);
        });
        // The event carries the tile's centre both in tile coordinates and in screen coordinates.
        const QPoint at = tile->rect().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, tile->mapToGlobal(at));
        QApplication::sendEvent(tile, &event);
    }

    // Files go into the folder as 64×32 pictures and are listed in the given order. The main
    // panorama is set last, once every entry exists.
    void setUpPanoramas(const std::vector<std::string>& files, const std::string& main)
    {
        for (const auto& f : files) {
            writeImage(project() / "panoramas" / f);
            KvrService::addPanorama(project(), f);
        }
        KvrService::setFirstPanorama(project(), main);
    }

  private slots:
    void initTestCase() { prepareApplication(*qApp); }

    // Runs before every test function and every data row, so no test sees files, notices or
    // answers left over from another.
    void init()
    {
        m_fixture = std::make_unique<UiFixture>();
        m_dir = std::make_unique<TempDir>();
        m_outside = std::make_unique<TempDir>();
        // A home of the test's own, on the project's file system: its trash
        // takes removed files.
        m_home = qgetenv("HOME");
        // The home sits inside m_dir, on the same file system as the project, and removing the
        // temp folder also clears the trash.
        m_dataHome = qgetenv("XDG_DATA_HOME");
        qputenv("HOME", QByteArray::fromStdString((m_dir->path() / "home").string()));
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString((m_dir->path() / "home" / "data").string()));
        fs::create_directories(m_dir->path() / "home" / "data");
        fs::create_directories(project());
    }

    // The order matters. The window and section go first. Background work (adds, previews) must
    // finish before the fixture and folders it uses are destroyed. The environment is restored
    // before the temp folders are deleted last.
    void cleanup()
    {
        delete m_shell;
        m_shell = nullptr;
        QThreadPool::globalInstance()->waitForDone();
        m_fixture.reset();
        qputenv("HOME", m_home);
        if (m_dataHome.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", m_dataHome);
        m_dir.reset();
        m_outside.reset();
    }

    void addingSkipsWrongExtensionsAndMakesTheFirstPanoramaMain()
    {
        auto* tab = open(MediaKind::panorama);
        QCOMPARE(bodyPage(tab), QStringLiteral("emptyState"));
        writeImage(outside("Hall.JPG"), 64, 32, "JPG");
        writeImage(outside("atrium.png"));
        test::writeText(outside("notes.txt"), "not a picture");

        addPicked(tab, {qs(outside("Hall.JPG")), qs(outside("notes.txt")), qs(outside("atrium.png"))});

        // notes.txt is dropped silently here. The count names only the two pictures, and the
        // notice bar shows success, not a warning.
        QCOMPARE(notices().last(), QStringLiteral("2 files added."));
        QCOMPARE(m_shell->noticeBar()->kind(), NoticeKind::success);
        // Folder names are compared in byte order, while panofiles keeps the order of adding; both
        // happen to read Hall then atrium.
        QCOMPARE(names(project() / "panoramas"), (std::vector<std::string>{"Hall.JPG", "atrium.png"}));
        QCOMPARE(panofiles(project()), (std::vector<std::string>{"Hall.JPG", "atrium.png"}));
        QCOMPARE(KvrService::getFirstPanorama(project()), std::string("Hall.JPG"));
        // The grid follows the listing order; the first one added is the main one.
        QCOMPARE(tileNames(tab), (QStringList{QStringLiteral("atrium.png"), QStringLiteral("Hall.JPG")}));
        // isMain follows the project file's first panorama. Only the non-main tile shows a "Set as
        // main" button.
        QCOMPARE(tile(tab, QStringLiteral("Hall.JPG"))->property("isMain").toBool(), true);
        QCOMPARE(tile(tab, QStringLiteral("atrium.png"))->property("isMain").toBool(), false);
        QVERIFY(
            !tile(tab, QStringLiteral("Hall.JPG"))->findChild<QPushButton*>("setMainButton")->isVisible());
        QVERIFY(
            tile(tab, QStringLiteral("atrium.png"))->findChild<QPushButton*>("setMainButton")->isVisible());
        // The badge counts the files in the section: here 2.
        auto* badge = tab->findChild<QLabel*>(QStringLiteral("countBadge"));
        QVERIFY(badge->isVisible());
        QCOMPARE(badge->text(), QStringLiteral("2"));
        // The picker offered the kind's one type group.
        QCOMPARE(m_fixture->dialogs.fileGroups.size(), 1);
        QCOMPARE(m_fixture->dialogs.fileGroups[0].label, QStringLiteral("Images"));
        QCOMPARE(m_fixture->dialogs.fileGroups[0].extensions,
                 (QStringList{QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg")}));
    }

    void onlyWrongFilesAreRefusedWithTheKindsExtensions_data()
    {
        // The kind travels as int, since QTest data columns need a type the meta-type system
        // knows, and the test casts it back.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("notice");
        // The allowed list is given sorted and dotted: ".jpeg, .jpg, .png".
        QTest::newRow("panorama") << int(MediaKind::panorama) << "panoramas"
                                  << "No valid files. Allowed: .jpeg, .jpg, .png";
        QTest::newRow("image") << int(MediaKind::image) << "images"
                               << "No valid files. Allowed: .jpeg, .jpg, .png";
        QTest::newRow("video") << int(MediaKind::video) << "videos"
                               << "No valid files. Allowed: .mp4";
        QTest::newRow("audio") << int(MediaKind::audio) << "audios"
                               << "No valid files. Allowed: .aac, .m4a, .mp3, .ogg, .wav";
        QTest::newRow("pdf") << int(MediaKind::pdf) << "pdf"
                             << "No valid files. Allowed: .pdf";
    }

    // Every row picks three files no kind accepts: a .mov, a name with no extension, and ".png", a
    // name that is only an extension, refused even by the picture kinds.
    void onlyWrongFilesAreRefusedWithTheKindsExtensions()
    {
        QFETCH(int, kind);
        QFETCH(QString, folder);
        QFETCH(QString, notice);
        auto* tab = open(MediaKind(kind));
        test::writeText(outside("clip.mov"), "x");
        test::writeText(outside("README"), "x");
        test::writeText(outside(".png"), "x");
        addPicked(tab, {qs(outside("clip.mov")), qs(outside("README")), qs(outside(".png"))});
        // Exactly one notice, the refusal. There is no "0 files added" message beside it.
        QCOMPARE(notices(), QStringList{notice});
        QCOMPARE(m_shell->noticeBar()->kind(), NoticeKind::warning);
        QVERIFY(names(project() / folder.toStdString()).empty());
        // With nothing added, no project file is written at all.
        QVERIFY(!fs::exists(KvrService::pathFor(project())));
    }

    // An empty pick returns the header to its idle state: original label, enabled, and no notice.
    void cancellingThePickerAddsNothingAndSaysNothing()
    {
        auto* tab = open(MediaKind::image, QStringLiteral("Image Assets"), QStringLiteral("Add Images"));
        addPicked(tab, {});
        QVERIFY(notices().isEmpty());
        QCOMPARE(button(tab, "addButton")->text(), QStringLiteral("Add Images"));
        QVERIFY(button(tab, "addButton")->isEnabled());
    }

    // addFiles is called directly, and the header state is checked before any event runs. The
    // three files give the "1 of 3" progress text.
    void addingShowsItsProgressAndBlocksASecondAdd()
    {
        auto* tab = open(MediaKind::image, QStringLiteral("Image Assets"), QStringLiteral("Add Images"));
        QStringList files;
        for (int i = 0; i < 3; ++i) {
            writeImage(outside("p" + std::to_string(i) + ".png"));
            files << qs(outside("p" + std::to_string(i) + ".png"));
        }
        tab->addFiles(files);
        // Until the worker reports, the header shows the first file of three.
        QCOMPARE(button(tab, "addButton")->text(), QStringLiteral("Adding..."));
        QVERIFY(!button(tab, "addButton")->isEnabled());
        QVERIFY(!button(tab, "reloadButton")->isEnabled());
        auto* progress = tab->findChild<QLabel*>(QStringLiteral("addProgressLabel"));
        QVERIFY(progress->isVisible());
        QCOMPARE(progress->text(), QStringLiteral("File 1 of 3"));
        // The second call is dropped, not queued. The single "3 files added." notice and three
        // stored files prove it.
        tab->addFiles({qs(outside("p0.png"))}); // ignored while adding
        waitLoaded(tab);
        QCOMPARE(notices(), QStringList{QStringLiteral("3 files added.")});
        QVERIFY(!progress->isVisible());
        QCOMPARE(button(tab, "addButton")->text(), QStringLiteral("Add Images"));
        QCOMPARE(names(project() / "images"), (std::vector<std::string>{"p0.png", "p1.png", "p2.png"}));
    }

    // hall.jpg already lies in the folder before the section opens, so the copy is stored as "hall
    // (1).jpg". It tiles before "hall.jpg" because a space sorts before a dot.
    void aTakenNameIsStoredWithACounter()
    {
        writeImage(project() / "images" / "hall.jpg");
        auto* tab = open(MediaKind::image, QStringLiteral("Image Assets"), QStringLiteral("Add Images"));
        writeImage(outside("hall.jpg"), 10, 10);
        addPicked(tab, {qs(outside("hall.jpg"))});
        QCOMPARE(notices().last(), QStringLiteral("1 file added."));
        QCOMPARE(tileNames(tab), (QStringList{QStringLiteral("hall (1).jpg"), QStringLiteral("hall.jpg")}));
        QCOMPARE(tab->findChild<QLabel*>(QStringLiteral("countBadge"))->text(), QStringLiteral("2"));
    }

    // Four dropped entries, of which only a.jpg is accepted. b.gif is a type the kind refuses,
    // folder.jpg is a folder, and the https link is not a local file. The notice reports one file
    // and no refusal.
    void droppedFilesAreAddedLikePickedOnes()
    {
        setUpPanoramas({"a.jpg"}, "a.jpg");
        auto* tab = open(MediaKind::panorama);
        writeImage(outside("a.jpg"));
        test::writeText(outside("b.gif"), "GIF89a");
        fs::create_directories(outside("folder.jpg"));

        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(qs(outside("a.jpg"))), QUrl::fromLocalFile(qs(outside("b.gif"))),
                      QUrl::fromLocalFile(qs(outside("folder.jpg"))),
                      QUrl(QStringLiteral("https://example.com/x.jpg"))});
        const QPoint at = tab->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tab, &enter);
        // Accepting the drag enter is what allows the drop. The overlay appears on enter and goes
        // again on drop.
        QVERIFY(enter.isAccepted());
        QVERIFY(tab->findChild<QWidget*>(QStringLiteral("dropOverlay"))->isVisible());
        QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tab, &drop);
        QVERIFY(!tab->findChild<QWidget*>(QStringLiteral("dropOverlay"))->isVisible());
        // The add runs after the drop returns, so the test waits for its notice and then for the
        // reload.
        QVERIFY(QTest::qWaitFor([&] { return !notices().isEmpty(); }, 10000));
        waitLoaded(tab);

        QCOMPARE(notices(), QStringList{QStringLiteral("1 file added.")});
        // a.jpg is already taken, so the copy becomes "a (1).jpg". It is appended to the listing,
        // and the main panorama stays a.jpg.
        QCOMPARE(names(project() / "panoramas"), (std::vector<std::string>{"a (1).jpg", "a.jpg"}));
        QCOMPARE(panofiles(project()), (std::vector<std::string>{"a.jpg", "a (1).jpg"}));
        QCOMPARE(KvrService::getFirstPanorama(project()), std::string("a.jpg"));

        // Only files of other types: the same refusal as the picker's.
        QMimeData wrong;
        wrong.setUrls({QUrl::fromLocalFile(qs(outside("b.gif")))});
        QDragEnterEvent enterWrong(at, Qt::CopyAction, &wrong, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tab, &enterWrong);
        QDropEvent dropWrong(at, Qt::CopyAction, &wrong, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tab, &dropWrong);
        // The second drop's refusal arrives asynchronously. The wait prints all notices if it
        // times out.
        QVERIFY2(QTest::qWaitFor([&] { return notices().size() == 2; }, 10000),
                 qPrintable(notices().join('|')));
        QCOMPARE(notices().last(), QStringLiteral("No valid files. Allowed: .jpeg, .jpg, .png"));
    }

    void setAsMainMovesTheStrip()
    {
        setUpPanoramas({"a.jpg", "b.jpg"}, "a.jpg");
        auto* tab = open(MediaKind::panorama);
        QCOMPARE(tile(tab, QStringLiteral("a.jpg"))->property("isMain").toBool(), true);
        tile(tab, QStringLiteral("b.jpg"))->findChild<QPushButton*>("setMainButton")->click();
        // Setting the main panorama is synchronous: the notice and the file change are there
        // straight after the click, with no wait.
        QCOMPARE(notices(), QStringList{QStringLiteral("\"b.jpg\" is now the main panorama.")});
        QCOMPARE(KvrService::getFirstPanorama(project()), std::string("b.jpg"));
        QCOMPARE(tile(tab, QStringLiteral("a.jpg"))->property("isMain").toBool(), false);
        QCOMPARE(tile(tab, QStringLiteral("b.jpg"))->property("isMain").toBool(), true);
        QVERIFY(tile(tab, QStringLiteral("a.jpg"))->findChild<QPushButton*>("setMainButton")->isVisible());
    }

    void setAsMainSaysWhenTheProjectFileDidNotChange_data()
    {
        // Two ways the project file changes behind the open section: the entry is removed, or the
        // whole file is deleted.
        QTest::addColumn<bool>("deleteFile");
        QTest::addColumn<QString>("reason");
        QTest::newRow("panorama no longer listed")
            << false
            << QStringLiteral("\"b.jpg\" is not listed in the project file. Reload the list and try again.");
        QTest::newRow("project file gone")
            << true << QStringLiteral("The project file is missing from the project folder.");
    }

    void setAsMainSaysWhenTheProjectFileDidNotChange()
    {
        QFETCH(bool, deleteFile);
        QFETCH(QString, reason);
        setUpPanoramas({"a.jpg", "b.jpg"}, "a.jpg");
        auto* tab = open(MediaKind::panorama);
        // Changed behind the tab's back.
        if (deleteFile) {
            fs::remove(KvrService::pathFor(project()));
        } else {
            KvrService::removePanorama(project(), "b.jpg");
        }
        // Read after the outside change, so the later comparison shows the failed attempt wrote
        // nothing. When the file was deleted, `before` stays empty and only the file's absence is
        // checked.
        const std::string before = fs::exists(KvrService::pathFor(project()))
                                       ? test::readText(KvrService::pathFor(project()))
                                       : std::string();
        tile(tab, QStringLiteral("b.jpg"))->findChild<QPushButton*>("setMainButton")->click();
        // The reason follows a fixed prefix and a line break. The tiles keep their old main flags,
        // and a deleted file is not written again.
        QCOMPARE(notices(), QStringList{QStringLiteral("Failed to set main panorama:\n") + reason});
        QCOMPARE(m_shell->noticeBar()->kind(), NoticeKind::error);
        QCOMPARE(tile(tab, QStringLiteral("a.jpg"))->property("isMain").toBool(), true);
        QCOMPARE(tile(tab, QStringLiteral("b.jpg"))->property("isMain").toBool(), false);
        QCOMPARE(fs::exists(KvrService::pathFor(project())), !deleteFile);
        if (!deleteFile)
            QCOMPARE(test::readText(KvrService::pathFor(project())), before);
    }

    void theCountAndAProjectFileWarningShowInOneNotice()
    {
        auto* tab = open(MediaKind::panorama);
        // The copy works, listing it in the project file does not.
        test::writeText(KvrService::pathFor(project()), R"({"panoramas": 5})");
        writeImage(outside("hall.jpg"));
        addPicked(tab, {qs(outside("hall.jpg"))});
        // One notice carries both the count and the project-file warning, so neither replaces the
        // other. The warning starts with the file's name.
        QCOMPARE(notices().size(), 1);
        QVERIFY2(notices().first().startsWith(QStringLiteral(
                     "1 file added.\nWarning: failed to update the project file:\nKVRProject.kvr")),
                 qPrintable(notices().first()));
        QCOMPARE(m_shell->noticeBar()->kind(), NoticeKind::warning);
        QCOMPARE(names(project() / "panoramas"), std::vector<std::string>{"hall.jpg"});
    }

    // A damaged entry loses only its own title; damage elsewhere in the file loses none.
    void aDamagedEntryLosesOnlyItsOwnTitle()
    {
        setUpPanoramas({"hall.jpg", "lobby.jpg"}, "hall.jpg");
        Json doc = *KvrService::read(project());
        // Damage is spread over the document title, a hotspot title, the second panorama's title
        // and a 3D scene's name. Each holds a number where text is expected.
        doc["title"] = 7;
        doc["panoramas"][0]["title"] = "Great Hall";
        doc["panoramas"][0]["startview"] = "north";
        doc["panoramas"][0]["hotspots"] = Json::array({{{"hotspotid", "h1"}, {"title", 5}}});
        doc["panoramas"][1]["title"] = 5;
        doc["threedeescenes"] = Json::array({{{"id", "s1"}, {"name", 5}}});
        KvrService::write(project(), doc);
        auto* tab = open(MediaKind::panorama);
        // hall.jpg keeps its title and shows it in the tooltip. lobby.jpg, whose own title is a
        // number, reads as having none.
        QCOMPARE(tab->panoramaTitle("hall.jpg"), QString("Great Hall"));
        QVERIFY(tile(tab, "hall.jpg")->toolTip().contains("Title: Great Hall"));
        QCOMPARE(tab->panoramaTitle("lobby.jpg"), QString());
    }

    void setTitleShowsTheCurrentTitleAndStoresTheNewOne()
    {
        // "lobby.v2.jpg" has two dots, which checks that only the last suffix is cut for the
        // placeholder. garden.jpg is in the folder but not in the project file.
        setUpPanoramas({"hall.jpg", "lobby.v2.jpg"}, "hall.jpg");
        // One photo only in the folder, put there by hand.
        writeImage(project() / "panoramas" / "garden.jpg");
        Json doc = *KvrService::read(project());
        doc["panoramas"][0]["title"] = "Great <b>Hall</b>";
        doc["panoramas"][0]["custom"] = {{"kept", true}};
        KvrService::write(project(), doc);
        auto* tab = open(MediaKind::panorama);
        QCOMPARE(tab->panoramaTitle("hall.jpg"), QString("Great <b>Hall</b>"));
        // The tooltip shows the title as text, with its HTML escaped, not rendered.
        QVERIFY(tile(tab, "hall.jpg")->toolTip().contains("Title: Great &lt;b&gt;Hall&lt;/b&gt;"));

        struct Step {
            const char* file;
            QString shown;    // the title the dialog opens with
            QString typed;    // what the user types over it
            const char* button;
            std::optional<std::string> stored; // nothing: no "title" member
            QString notice;   // "" when nothing is said
        };
        // The steps run in order, each from the state the one before left. A saved title is
        // trimmed. Cancel keeps the old one. A blank title removes the member, and the tour then
        // shows the file name without its suffix ("hall"). Saving a title for the unlisted
        // garden.jpg also lists it.
        const Step steps[] = {
            {"hall.jpg", "Great <b>Hall</b>", "  Entrance Hall ", "Save", "Entrance Hall",
             "\"hall.jpg\" shows as \"Entrance Hall\" in the tour."},
            {"hall.jpg", "Entrance Hall", "Something else", "Cancel", "Entrance Hall", ""},
            {"hall.jpg", "Entrance Hall", "   ", "Save", std::nullopt, "\"hall.jpg\" shows as \"hall\" in the tour."},
            {"lobby.v2.jpg", "", "Lobby", "Save", "Lobby", "\"lobby.v2.jpg\" shows as \"Lobby\" in the tour."},
            {"garden.jpg", "", "Garden", "Save", "Garden", "\"garden.jpg\" shows as \"Garden\" in the tour."},
        };
        for (const Step& step : steps) {
            // Only the notices this step adds are compared, so earlier steps do not affect the
            // check.
            const int noticesBefore = int(notices().size());
            QString opened, placeholder, hint;
            // Registered before the menu is used, since the title dialog comes up from the menu
            // entry. The handler records the dialog's starting text, placeholder and hint, then
            // types over the selection and presses the step's button.
            whenShown<QDialog>([&](QDialog* d) {
                auto* field = d->findChild<QLineEdit*>("titleField");
                opened = field->text();
                placeholder = field->placeholderText();
                hint = d->findChild<QLabel*>("titleHint")->text();
                field->selectAll();
                QTest::keyClicks(field, step.typed);
                findButton(d, step.button)->click();
            });
            contextMenu(tile(tab, step.file), "Set title");
            QCOMPARE(opened, step.shown);
            // section('.', 0, -2) drops only the last suffix: "lobby.v2.jpg" gives "lobby.v2".
            QCOMPARE(placeholder, QString(step.file).section('.', 0, -2));
            QVERIFY(hint.contains("Leave it empty to use the file name"));
            const Json stored = *KvrService::read(project());
            std::optional<std::string> title;
            // title stays empty when the file is unlisted or its entry has no "title" member,
            // which matches the steps that expect nothing stored.
            for (const Json& entry : stored["panoramas"])
                if (entry["panofile"] == step.file && entry.contains("title"))
                    title = entry["title"].get<std::string>();
            QCOMPARE(title, step.stored);
            QCOMPARE(notices().mid(noticesBefore), step.notice.isEmpty() ? QStringList() : QStringList{step.notice});
            // The section's idea of the title must agree with the file: an empty string when
            // nothing is stored.
            QCOMPARE(tab->panoramaTitle(step.file), QString::fromStdString(step.stored.value_or("")));
        }
        // Everything else in the file stays: the main panorama, other members, the order.
        const Json stored = *KvrService::read(project());
        // The unknown "custom" member set before the section opened survives every save.
        QCOMPARE(stored["panoramas"][0]["custom"].dump(), std::string("{\"kept\":true}"));
        // garden.jpg, listed by its title save, lands at the end of the listing.
        QCOMPARE(panofiles(project()), (std::vector<std::string>{"hall.jpg", "lobby.v2.jpg", "garden.jpg"}));
        QCOMPARE(KvrService::getFirstPanorama(project()), std::string("hall.jpg"));
        // With the title removed, the tooltip is the bare file name.
        QCOMPARE(tile(tab, "hall.jpg")->toolTip(), QString("hall.jpg"));
    }

    void removingTheMainPanoramaIsRefusedWithoutADialog()
    {
        setUpPanoramas({"a.jpg", "b.jpg"}, "a.jpg");
        const std::string before = test::readText(KvrService::pathFor(project()));
        auto* tab = open(MediaKind::panorama);
        // A dialog, had one opened, is seen and closed here.
        auto dialogSeen = std::make_shared<bool>(false);
        QTimer::singleShot(100, [dialogSeen] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                *dialogSeen = true;
                dialog->reject();
            }
        });
        contextMenu(tile(tab, QStringLiteral("a.jpg")), QStringLiteral("Remove"));
        // 200 ms lets the 100 ms check run before the flag is read.
        QTest::qWait(200);
        QVERIFY(!*dialogSeen);
        // The refusal is a warning notice. The file stays and the project file is unchanged byte
        // for byte.
        QCOMPARE(notices(),
                 QStringList{QStringLiteral(
                     "This is the main panorama. Set another panorama as main first before removing it.")});
        QCOMPARE(m_shell->noticeBar()->kind(), NoticeKind::warning);
        QVERIFY(fs::exists(project() / "panoramas" / "a.jpg"));
        QCOMPARE(test::readText(KvrService::pathFor(project())), before);
    }

    void cancellingRemovalLeavesFileAndProjectFile()
    {
        setUpPanoramas({"a.jpg", "b.jpg"}, "a.jpg");
        const std::string before = test::readText(KvrService::pathFor(project()));
        auto* tab = open(MediaKind::panorama);
        // The returned record says whether a dialog was seen, with its title and message. It is
        // held until the checks below read it.
        auto answer = answerNextDialog(QStringLiteral("Cancel"));
        contextMenu(tile(tab, QStringLiteral("b.jpg")), QStringLiteral("Remove"));
        QVERIFY(answer->seen);
        QCOMPARE(answer->title, QStringLiteral("Remove file?"));
        QCOMPARE(answer->message, QStringLiteral("\"b.jpg\" will be moved from the project folder to the "
                                                 "trash. Undo brings it back."));
        // Cancel leaves the file, the project file text and the notice history as they were.
        QVERIFY(fs::exists(project() / "panoramas" / "b.jpg"));
        QCOMPARE(test::readText(KvrService::pathFor(project())), before);
        QVERIFY(notices().isEmpty());

        // Escape answers no as well.
        auto escaped = answerNextDialog(QString());
        contextMenu(tile(tab, QStringLiteral("b.jpg")), QStringLiteral("Remove"));
        QVERIFY(escaped->seen);
        QVERIFY(fs::exists(project() / "panoramas" / "b.jpg"));
        QCOMPARE(test::readText(KvrService::pathFor(project())), before);
    }

    void confirmedRemovalDeletesFileAndEntry()
    {
        setUpPanoramas({"a.jpg", "b.jpg"}, "a.jpg");
        // A hotspot on b.jpg gives its entry more than a file name, and removal still deletes the
        // entry.
        KvrService::addHotspot(project(), "b.jpg", "1.0000,2.0000,3.0000", "door");
        auto* tab = open(MediaKind::panorama);
        answerNextDialog(QStringLiteral("Remove"));
        contextMenu(tile(tab, QStringLiteral("b.jpg")), QStringLiteral("Remove"));
        waitLoaded(tab);
        // A removal is an info notice, not a success.
        QCOMPARE(notices(), QStringList{QStringLiteral("\"b.jpg\" removed: moved to the trash. Undo brings it back.")});
        QCOMPARE(m_shell->noticeBar()->kind(), NoticeKind::info);
        QVERIFY(!fs::exists(project() / "panoramas" / "b.jpg"));
        // In the user's trash, not gone.
        QVERIFY(fs::exists(trash() / "files" / "b.jpg"));
        // b.jpg's entry is gone, and the tile list follows after the reload.
        QCOMPARE(panofiles(project()), std::vector<std::string>{"a.jpg"});
        QCOMPARE(tileNames(tab), QStringList{QStringLiteral("a.jpg")});
    }

    void showInFilesAsksTheDesktopAndReportsARefusal()
    {
        // The entry uses the desktop's own words; this runs on Linux.
        QCOMPARE(platform::revealInFileManagerLabel(), QStringLiteral("Show in Files"));
        writeImage(project() / "images" / "x.png");
        auto* tab = open(MediaKind::image, QStringLiteral("Image Assets"), QStringLiteral("Add Images"));
        // The fixture records each URL handed to the desktop. The first one must be the file
        // itself as a local file URL.
        contextMenu(tile(tab, QStringLiteral("x.png")), QStringLiteral("Show in Files"));
        QVERIFY(QTest::qWaitFor([&] { return !m_fixture->openedUrls.isEmpty(); }, 5000));
        QCOMPARE(m_fixture->openedUrls.first(), QUrl::fromLocalFile(qs(project() / "images" / "x.png")));
        QVERIFY(notices().isEmpty());

        // From here on opening fails, which must give an error notice starting with a fixed
        // prefix.
        m_fixture->openSucceeds = false;
        contextMenu(tile(tab, QStringLiteral("x.png")), QStringLiteral("Show in Files"));
        QVERIFY(QTest::qWaitFor([&] { return !notices().isEmpty(); }, 5000));
        QVERIFY2(notices().last().startsWith(QStringLiteral("Failed to open file manager:\n")),
                 qPrintable(notices().last()));
        QCOMPARE(m_shell->noticeBar()->kind(), NoticeKind::error);

        // Dismissing the menu does nothing.
        contextMenu(tile(tab, QStringLiteral("x.png")), QString());
        // Still only the one error notice, and the file is untouched.
        QCOMPARE(notices().size(), 1);
        QVERIFY(fs::exists(project() / "images" / "x.png"));
    }

    void previewsShowPicturesAndABrokenIconForDamagedFiles()
    {
        writeImage(project() / "images" / "good.png");
        writeImage(project() / "images" / "photo.jpg", 400, 200, "JPG");
        // Text under a .jpg name cannot be decoded, so its preview must be "broken".
        test::writeText(project() / "images" / "broken.jpg", "this is not a JPEG");
        // A JPEG cut off half way: whatever is decoded, the tab keeps going.
        const std::string whole = test::readText(project() / "images" / "photo.jpg");
        // Keeps the first half of a real JPEG's bytes. The check below only needs its preview to
        // settle on something other than pending.
        test::writeText(project() / "images" / "cut.jpg", whole.substr(0, whole.size() / 2));
        auto* tab = open(MediaKind::image, QStringLiteral("Image Assets"), QStringLiteral("Add Images"));
        // Previews are decoded in the background, so the test waits until no shown tile is still
        // pending.
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (auto* t : tiles(tab))
                    if (t->property("preview").toString() == QLatin1String("pending"))
                        return false;
                return true;
            },
            10000));
        QCOMPARE(tile(tab, QStringLiteral("good.png"))->property("preview").toString(),
                 QStringLiteral("picture"));
        QCOMPARE(tile(tab, QStringLiteral("photo.jpg"))->property("preview").toString(),
                 QStringLiteral("picture"));
        QCOMPARE(tile(tab, QStringLiteral("broken.jpg"))->property("preview").toString(),
                 QStringLiteral("broken"));
        QVERIFY(tile(tab, QStringLiteral("cut.jpg"))->property("preview").toString() !=
                QLatin1String("pending"));

        // Previews are kept: a reload shows them at once.
        button(tab, "reloadButton")->click();
        waitLoaded(tab);
        // No previews are pending right after the reload, so the tiles were filled from the kept
        // previews and nothing was decoded again.
        QCOMPARE(tab->thumbnails()->pending(), 0);
        QCOMPARE(tile(tab, QStringLiteral("good.png"))->property("preview").toString(),
                 QStringLiteral("picture"));
        QCOMPARE(tile(tab, QStringLiteral("broken.jpg"))->property("preview").toString(),
                 QStringLiteral("broken"));

        // The section shown anew: the new grid finds the previews decoded before.
        delete m_shell;
        m_shell = nullptr;
        tab = open(MediaKind::image, QStringLiteral("Image Assets"), QStringLiteral("Add Images"));
        QCOMPARE(tab->thumbnails()->pending(), 0);
        QCOMPARE(tile(tab, QStringLiteral("photo.jpg"))->property("preview").toString(),
                 QStringLiteral("picture"));

        // A file replaced on disk is decoded again.
        test::writeText(project() / "images" / "good.png", "now damaged, and of another size");
        button(tab, "reloadButton")->click();
        waitLoaded(tab);
        QVERIFY(QTest::qWaitFor(
            [&] {
                return tile(tab, QStringLiteral("good.png"))->property("preview").toString() ==
                       QLatin1String("broken");
            },
            10000));
    }

    // A big folder: tiles are made only for the files on screen, and only
    // they ask for previews; scrolled down, the last file's tile shows and
    // works, and its preview comes.
    void aBigGridMakesTilesOnlyForWhatIsOnScreen()
    {
        // 300 entries are built in one document and written once, instead of one call per
        // panorama. The names are zero-padded to three digits, so byte order and number order
        // agree (p000 to p299).
        Json doc = KvrService::defaultKvr();
        const int count = 300;
        for (int i = 0; i < count; ++i) {
            const std::string name = QStringLiteral("p%1.jpg").arg(i, 3, 10, QLatin1Char('0')).toStdString();
            writeImage(project() / "panoramas" / name, 64, 32, "JPG");
            doc["panoramas"].push_back({{"panofile", name}});
        }
        KvrService::write(project(), doc);
        auto* tab = open(MediaKind::panorama);
        const QStringList first = tileNames(tab);
        QVERIFY(!first.isEmpty());
        // Fewer than 150 tile widgets for 300 files shows tiles are made only for part of the
        // grid. The file list and the badge still count all 300.
        QVERIFY2(tab->findChildren<QWidget*>(QStringLiteral("mediaTile")).size() < count / 2,
                 qPrintable(QString::number(tab->findChildren<QWidget*>(QStringLiteral("mediaTile")).size())));
        QCOMPARE(first.first(), QStringLiteral("p000.jpg"));
        QCOMPARE(tab->files().size(), std::size_t(count));
        QCOMPARE(tab->findChild<QLabel*>(QStringLiteral("countBadge"))->text(), QString::number(count));
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (auto* t : tiles(tab))
                    if (t->property("preview").toString() == QLatin1String("pending"))
                        return false;
                return true;
            },
            10000));
        // After the shown tiles settle, no decode is outstanding, and p299, far below, was never
        // requested.
        QCOMPARE(tab->thumbnails()->pending(), 0);
        // The files further down were never asked for.
        const QString last = qs(project() / "panoramas" / "p299.jpg");
        QVERIFY(!tab->thumbnails()->cached(last));

        auto* view = tab->findChild<QAbstractScrollArea*>(QStringLiteral("mediaScroll"));
        // After scrolling to the bottom, p299's tile appears and p000's is gone, so tiles are
        // shown only for the visible rows.
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
        QVERIFY(QTest::qWaitFor([&] { return tileNames(tab).contains(QStringLiteral("p299.jpg")); }, 5000));
        QVERIFY(!tileNames(tab).contains(QStringLiteral("p000.jpg")));
        QVERIFY(QTest::qWaitFor(
            [&] {
                return tile(tab, QStringLiteral("p299.jpg"))->property("preview").toString() ==
                       QLatin1String("picture");
            },
            10000));
        // Setting main from a tile made after scrolling writes to the file and marks the tile.
        tile(tab, QStringLiteral("p299.jpg"))->findChild<QPushButton*>("setMainButton")->click();
        QCOMPARE(KvrService::getFirstPanorama(project()), std::string("p299.jpg"));
        QCOMPARE(tile(tab, QStringLiteral("p299.jpg"))->property("isMain").toBool(), true);

        // Back at the top: the first tiles show again, the main one is elsewhere.
        view->verticalScrollBar()->setValue(0);
        QVERIFY(QTest::qWaitFor([&] { return tileNames(tab).contains(QStringLiteral("p000.jpg")); }, 5000));
        // Back at the top the first three tiles are the same as before. p000 is no longer main and
        // shows its "Set as main" button again.
        QCOMPARE(tileNames(tab).mid(0, 3), first.mid(0, 3));
        QCOMPARE(tile(tab, QStringLiteral("p000.jpg"))->property("isMain").toBool(), false);
        QVERIFY(tile(tab, QStringLiteral("p000.jpg"))->findChild<QPushButton*>("setMainButton")->isVisible());
    }

    void otherKindsShowTheirIcon()
    {
        // Only the name matters for the listing. The content is never checked when the folder is
        // read, and a video shows the kind's icon, not a decoded preview.
        test::writeText(project() / "videos" / "clip.mp4", "not really a video");
        auto* tab = open(MediaKind::video, QStringLiteral("Video Files"), QStringLiteral("Add Videos"));
        QCOMPARE(tile(tab, QStringLiteral("clip.mp4"))->property("preview").toString(),
                 QStringLiteral("icon"));
        // Only panorama tiles have a "Set as main" button.
        QVERIFY(!tile(tab, QStringLiteral("clip.mp4"))->findChild<QPushButton*>("setMainButton"));
    }

    void emptyStateTexts_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("title");
        QTest::newRow("panorama") << int(MediaKind::panorama) << "Panorama Images";
        QTest::newRow("pdf") << int(MediaKind::pdf) << "PDF Documents";
    }

    void emptyStateTexts()
    {
        QFETCH(int, kind);
        QFETCH(QString, title);
        // The empty title is built from the section title given here, so each row checks its own
        // wording.
        auto* tab = open(MediaKind(kind), title, QStringLiteral("Add"));
        QCOMPARE(bodyPage(tab), QStringLiteral("emptyState"));
        // The count badge is hidden while the section is empty.
        QVERIFY(!tab->findChild<QLabel*>(QStringLiteral("countBadge"))->isVisible());
        QCOMPARE(tab->findChild<QLabel*>(QStringLiteral("emptyTitle"))->text(),
                 title + QStringLiteral(" is still empty"));
        QCOMPARE(tab->findChild<QLabel*>(QStringLiteral("emptyHint"))->text(),
                 QStringLiteral("Click Add to add files from your computer."));
        QCOMPARE(tab->findChild<QLabel*>(QStringLiteral("sectionTitle"))->text(), title);
        // The listing created the kind's folder.
        QVERIFY(fs::is_directory(ProjectMediaService::folderFor(MediaKind(kind), project())));
    }

    void aBrokenProjectFileShowsTheLoadErrorAndReloadRecovers()
    {
        writeImage(project() / "panoramas" / "a.jpg");
        // The panorama exists in the folder, yet a project file that is not JSON puts the whole
        // section into the error state.
        test::writeText(KvrService::pathFor(project()), "{ not json");
        auto* tab = open(MediaKind::panorama);
        QCOMPARE(bodyPage(tab), QStringLiteral("errorText"));
        const QString text = tab->findChild<QLabel*>(QStringLiteral("errorText"))->text();
        // The error text starts with a fixed prefix and names the project file.
        QVERIFY2(text.startsWith(QStringLiteral("Failed to load files:\n")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("KVRProject.kvr")));

        // After a valid default file is written, a reload alone recovers and lists the picture.
        KvrService::write(project(), KvrService::defaultKvr());
        button(tab, "reloadButton")->click();
        waitLoaded(tab);
        QCOMPARE(bodyPage(tab), QStringLiteral("mediaScroll"));
        QCOMPARE(tileNames(tab), QStringList{QStringLiteral("a.jpg")});
    }

    void theEditorsMediaSectionsAreGridsOfTheirKind_data()
    {
        // The editor tab, the expected kind, title, button text and object name for each media
        // section.
        QTest::addColumn<int>("tab");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("addLabel");
        QTest::addColumn<QString>("key");
        QTest::newRow("panoramas") << int(EditorTab::panoramas) << int(MediaKind::panorama)
                                   << "Panorama Images"
                                   << "Add Panoramas"
                                   << "tab_panoramas";
        QTest::newRow("images") << int(EditorTab::imageAssets) << int(MediaKind::image) << "Image Assets"
                                << "Add Images"
                                << "tab_images";
        QTest::newRow("videos") << int(EditorTab::videoFiles) << int(MediaKind::video) << "Video Files"
                                << "Add Videos"
                                << "tab_videos";
        QTest::newRow("audios") << int(EditorTab::audioFiles) << int(MediaKind::audio) << "Audio Files"
                                << "Add Audio Files"
                                << "tab_audios";
        QTest::newRow("pdfs") << int(EditorTab::pdfDocuments) << int(MediaKind::pdf) << "PDF Documents"
                              << "Add PDFs"
                              << "tab_pdfs";
    }

    void theEditorsMediaSectionsAreGridsOfTheirKind()
    {
        QFETCH(int, tab);
        QFETCH(int, kind);
        QFETCH(QString, title);
        QFETCH(QString, addLabel);
        QFETCH(QString, key);
        // The section is owned by the unique_ptr and is destroyed at the end of the scope.
        std::unique_ptr<QWidget> section(createSection(EditorTab(tab), project()));
        auto* grid = qobject_cast<MediaGridTab*>(section.get());
        QVERIFY(grid);
        QCOMPARE(int(grid->kind()), kind);
        // The object name is the section's key, for example "tab_images".
        QCOMPARE(grid->objectName(), key);
        QCOMPARE(grid->findChild<QLabel*>(QStringLiteral("sectionTitle"))->text(), title);
        QCOMPARE(button(grid, "addButton")->text(), addLabel);
        // Waited on before the section is destroyed, so its listing has finished first.
        waitLoaded(grid);
    }

    // A text file named .jpg is no picture: refused with a word, the others go in.
    void contentThatIsNoPictureIsRefused_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("folder");
        QTest::newRow("panorama") << int(MediaKind::panorama) << "panoramas";
        QTest::newRow("image") << int(MediaKind::image) << "images";
    }

    // Rows cover both picture kinds. notes.jpg is text, empty.png has zero bytes, and hall.jpg and
    // plan.png are real pictures.
    void contentThatIsNoPictureIsRefused()
    {
        QFETCH(int, kind);
        QFETCH(QString, folder);
        auto* tab = open(MediaKind(kind));
        test::writeText(outside("notes.jpg"), "just some text, not a picture");
        test::writeText(outside("empty.png"), "");
        writeImage(outside("hall.jpg"), 64, 32, "JPG");
        writeImage(outside("plan.png"));

        addPicked(tab, {qs(outside("notes.jpg")), qs(outside("hall.jpg")), qs(outside("plan.png"))});
        // The count and the refusal in one notice, so neither replaces the other.
        QCOMPARE(notices(), (QStringList{QStringLiteral("2 files added.\n\"notes.jpg\" was not added: its content "
                                                        "is not a picture (PNG or JPEG).")}));
        // A partial refusal makes the whole notice a warning, even though two files went in.
        QCOMPARE(m_shell->noticeBar()->kind(), NoticeKind::warning);
        QCOMPARE(names(project() / folder.toStdString()), (std::vector<std::string>{"hall.jpg", "plan.png"}));
        if (MediaKind(kind) == MediaKind::panorama)
            QCOMPARE(panofiles(project()), (std::vector<std::string>{"hall.jpg", "plan.png"}));

        // When every file is refused, a single notice lists the names, in picked order, after the
        // reason. No count notice is shown, so the history grows by exactly one.
        addPicked(tab, {qs(outside("notes.jpg")), qs(outside("empty.png"))});
        QCOMPARE(notices().last(), QStringLiteral("2 files were not added: their content is not a picture "
                                                  "(PNG or JPEG): \"notes.jpg\", \"empty.png\""));
        QCOMPARE(notices().size(), 2);
        QCOMPARE(names(project() / folder.toStdString()), (std::vector<std::string>{"hall.jpg", "plan.png"}));
    }

    // A text file named .mp4, .wav or .pdf is refused with a word, and the
    // real file beside it goes in.
    void contentOfVideosSoundsAndDocumentsIsChecked_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("good");
        // goodBytes is written as the accepted file's whole content. The QByteArray size argument
        // keeps its embedded zero bytes.
        QTest::addColumn<QByteArray>("goodBytes");
        QTest::addColumn<QString>("bad");
        QTest::addColumn<QString>("notice");
        QTest::newRow("video")
            << int(MediaKind::video) << "videos"
            << "tour.mp4"
            << QByteArray("\0\0\0\x18"
                          "ftypmp42\0\0\0\0mp42isom",
                          24)
            << "clip.mp4"
            << "1 file added.\n\"clip.mp4\" was not added: its content is not a video (MP4, "
               "MOV, WebM or Ogg).";
        QTest::newRow("audio")
            << int(MediaKind::audio) << "audios"
            << "song.mp3" << QByteArray("ID3\x03\0\0\0\0\0\0", 10) << "voice.wav"
            << "1 file added.\n\"voice.wav\" was not added: its content is not an audio file "
               "(MP3, AAC, WAV, FLAC, Ogg or M4A).";
        QTest::newRow("pdf")
            << int(MediaKind::pdf) << "pdf"
            << "guide.pdf" << QByteArray("%PDF-1.4\n%%EOF\n") << "notes.pdf"
            << "1 file added.\n\"notes.pdf\" was not added: its content is not a PDF document.";
    }

    void contentOfVideosSoundsAndDocumentsIsChecked()
    {
        QFETCH(int, kind);
        QFETCH(QString, folder);
        QFETCH(QString, good);
        QFETCH(QByteArray, goodBytes);
        QFETCH(QString, bad);
        QFETCH(QString, notice);
        auto* tab = open(MediaKind(kind), QStringLiteral("Media"), QStringLiteral("Add"));
        test::writeText(outside(good.toStdString()), goodBytes.toStdString());
        // The refused file is plain text under the kind's own extension, so it passes the
        // extension check and is stopped only by its content.
        test::writeText(outside(bad.toStdString()), "This is a text file with another name.\n");

        // The bad file is picked first. The notice still starts with the count and then names the
        // refused file.
        addPicked(tab, {qs(outside(bad.toStdString())), qs(outside(good.toStdString()))});
        QCOMPARE(notices(), QStringList{notice});
        QCOMPARE(m_shell->noticeBar()->kind(), NoticeKind::warning);
        // Nothing of the refused file reached the project, not even a partial copy.
        QCOMPARE(names(project() / folder.toStdString()), std::vector<std::string>{good.toStdString()});
        QCOMPARE(tileNames(tab), QStringList{good});
    }

    // A photo that is not 2:1 would look stretched around the sphere: asked
    // about, and added only when the user says so. 2:1 within 1 % is not asked about.
    void aPanoramaThatIsNotTwoToOneIsAddedOnlyWhenConfirmed_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<QString>("notice");
        // Declining keeps the other two files. Confirming adds all three.
        QTest::newRow("declined") << "Cancel" << QStringList{"nearly.jpg", "wide.png"} << "2 files added.";
        QTest::newRow("confirmed") << "Add Anyway" << QStringList{"nearly.jpg", "photo.jpg", "wide.png"}
                                   << "3 files added.";
    }

    void aPanoramaThatIsNotTwoToOneIsAddedOnlyWhenConfirmed()
    {
        QFETCH(QString, answer);
        QFETCH(QStringList, added);
        QFETCH(QString, notice);
        setUpPanoramas({"main.jpg"}, "main.jpg");
        auto* tab = open(MediaKind::panorama);
        // 400×300 is 4:3, the only picked file that triggers the question.
        writeImage(outside("photo.jpg"), 400, 300, "JPG");
        // 256×128 is exactly 2:1 and is never asked about.
        writeImage(outside("wide.png"), 256, 128, "PNG");
        writeImage(outside("nearly.jpg"), 403, 200, "JPG"); // 0.75 % off 2:1
        {
            Questions questions(answer);
            addPicked(tab, {qs(outside("photo.jpg")), qs(outside("wide.png")), qs(outside("nearly.jpg"))});
            // One question in all, for photo.jpg alone. Its message carries the file name and
            // pixel size.
            QCOMPARE(questions.titles, QStringList{QStringLiteral("Add a stretched panorama?")});
            QCOMPARE(
                questions.messages,
                QStringList{QStringLiteral(
                    "\"photo.jpg\" (400 × 300) is not twice as wide as it is tall (2:1).\n\nThe tour wraps "
                    "every panorama around the whole sphere, so it will look stretched. A full 360° "
                    "panorama is 2:1, for example 6000 × 3000.")});
        }
        // The count covers only the files actually added. A declined file is not reported as a
        // refusal.
        QCOMPARE(notices(), QStringList{notice});
        QStringList stored;
        for (const auto& name : names(project() / "panoramas"))
            if (name != "main.jpg")
                stored << QString::fromStdString(name);
        // Stored names other than the main panorama, in byte order, compared with the expected
        // additions.
        QCOMPARE(stored, added);
        std::vector<std::string> listed = panofiles(project());
        std::sort(listed.begin(), listed.end());
        // Sorted listing equals the folder, so a declined file is neither copied nor listed.
        QCOMPARE(listed, names(project() / "panoramas"));

        // Declining the only file adds nothing and says nothing more.
        const int before = int(notices().size());
        writeImage(outside("square.jpg"), 300, 300, "JPG");
        {
            Questions questions(QStringLiteral("Cancel"));
            addPicked(tab, {qs(outside("square.jpg"))});
            // One question for the 300×300 square. Cancelling leaves no file, no notice and an
            // enabled add button.
            QCOMPARE(questions.titles.size(), 1);
        }
        QCOMPARE(int(notices().size()), before);
        QVERIFY(!fs::exists(project() / "panoramas" / "square.jpg"));
        QVERIFY(button(tab, "addButton")->isEnabled());
    }

    // A file of a few hundred bytes whose header claims more pixels than any
    // panorama has is refused by name and size, before any question about its
    // shape and before anything is copied; the other files are added.
    void aTinyFileClaimingAHugePanoramaIsRefusedUnasked()
    {
        setUpPanoramas({"main.jpg"}, "main.jpg");
        auto* tab = open(MediaKind::panorama);
        writePngHeader(outside("line.png"), 65535, 1);
        writeJpegHeader(outside("huge.jpg"), 60000, 30000);
        writeImage(outside("fine.png"), 256, 128, "PNG");
        // Sizes are read from disk, so the expected text uses the real byte counts of the written
        // headers.
        const auto size = [&](const char* name) { return QString::number(fs::file_size(outside(name))); };
        {
            // "Add Anyway" would accept any stretch question. None must be asked, because the
            // claimed sizes are refused first.
            Questions questions(QStringLiteral("Add Anyway"));
            addPicked(tab, {qs(outside("line.png")), qs(outside("huge.jpg")), qs(outside("fine.png"))});
            QVERIFY2(questions.titles.isEmpty(), qPrintable(questions.titles.join(QLatin1Char(','))));
        }
        // All notices are joined, so the checks pass whether the refusals share one notice or come
        // in several.
        const QString notice = notices().join(QLatin1Char('\n'));
        QVERIFY2(notice.contains(QStringLiteral("line.png (%1 bytes) claims 65535 × 1 pixels").arg(size("line.png"))),
                 qPrintable(notice));
        QVERIFY2(notice.contains(QStringLiteral("huge.jpg (%1 bytes) claims 60000 × 30000 pixels").arg(size("huge.jpg"))),
                 qPrintable(notice));
        // Only fine.png was copied, beside the existing main.jpg.
        QCOMPARE(names(project() / "panoramas"), (std::vector<std::string>{"fine.png", "main.jpg"}));
    }

    // In a new project the template's test panorama is main until the user's
    // first panorama arrives; Undo takes back the add and the change together.
    void theFirstOwnPanoramaOfANewProjectBecomesMainAndUndoTakesItBack()
    {
        // A new project from the template, with its test panorama as main. The file text is kept
        // to compare after undo.
        ProjectCreator::extractPanoTemplate(project());
        ProjectCreator::writeKvrFile(project(), "Tour");
        const std::string created = test::readText(KvrService::pathFor(project()));
        m_shell = makeShell();
        auto* page = new TourEditorPage(QStringLiteral("Tour"), project());
        m_shell->navigator()->push(page);
        page->selectTab(EditorTab::panoramas);
        // The editor's current section body is the panorama grid.
        auto* tab = qobject_cast<MediaGridTab*>(page->sectionBody());
        QVERIFY(tab);
        waitLoaded(tab);
        QCOMPARE(tab->mainPanorama(), QStringLiteral("testpanorama.jpg"));

        writeImage(outside("hall.jpg"), 256, 128, "JPG");
        writeImage(outside("yard.jpg"), 256, 128, "JPG");
        addPicked(tab, {qs(outside("hall.jpg")), qs(outside("yard.jpg"))});
        // The first picked file becomes main, and the change is reported in the same notice as the
        // count.
        QCOMPARE(notices().last(), QStringLiteral("2 files added.\n\"hall.jpg\" is now the main panorama."));
        QCOMPARE(KvrService::getFirstPanorama(project()), std::string("hall.jpg"));
        QCOMPARE(tile(tab, QStringLiteral("hall.jpg"))->property("isMain").toBool(), true);
        QCOMPARE(tile(tab, QStringLiteral("testpanorama.jpg"))->property("isMain").toBool(), false);

        // One step: the add and the new main go back together.
        auto* undo = page->findChild<QAbstractButton*>(QStringLiteral("editorUndo"));
        // Undo becomes enabled after the add is recorded, so the check polls. The tooltip names
        // the step: "Undo add 2 panoramas".
        QTRY_VERIFY(undo->isEnabled());
        QCOMPARE(undo->toolTip(), QStringLiteral("Undo add 2 panoramas"));
        QTest::mouseClick(undo, Qt::LeftButton);
        // One undo restores the project file exactly as created, and no further undo step remains.
        QCOMPARE(test::readText(KvrService::pathFor(project())), created);
        QVERIFY(!undo->isEnabled());
        // After undo the section body is fetched again, since the pointer held before is not
        // relied on.
        tab = qobject_cast<MediaGridTab*>(page->sectionBody());
        waitLoaded(tab);
        QCOMPARE(tab->mainPanorama(), QStringLiteral("testpanorama.jpg"));

        // With a panorama of the user's own listed, a later add leaves the main one alone.
        auto* redo = page->findChild<QAbstractButton*>(QStringLiteral("editorRedo"));
        // Redo brings hall.jpg back as main. The body is fetched again and waited on before the
        // next add.
        QTest::mouseClick(redo, Qt::LeftButton);
        tab = qobject_cast<MediaGridTab*>(page->sectionBody());
        waitLoaded(tab);
        writeImage(outside("garden.jpg"), 256, 128, "JPG");
        addPicked(tab, {qs(outside("garden.jpg"))});
        QCOMPARE(notices().last(), QStringLiteral("1 file added."));
        // With an own panorama already listed, garden.jpg only adds to the count, and the main
        // stays hall.jpg.
        QCOMPARE(KvrService::getFirstPanorama(project()), std::string("hall.jpg"));
    }

    // Image Assets shows the user's pictures first and the template's hotspot
    // icons apart, under their own heading.
    void imageAssetsShowTheTemplatesHotspotIconsApart()
    {
        ProjectCreator::extractPanoTemplate(project());
        auto* tab = open(MediaKind::image, QStringLiteral("Image Assets"), QStringLiteral("Add Images"));
        // The template's five icons, in reading order.
        const QStringList icons{"arrow.png", "default.png", "info.png", "media.png", "pin.png"};
        // Only the icons yet: the user is told there is nothing of their own.
        QCOMPARE(bodyPage(tab), QStringLiteral("mediaScroll"));
        // With only template icons present, the scroll body shows and a "noOwnFiles" label stands
        // in the user's grid.
        QVERIFY(tab->findChild<QLabel*>(QStringLiteral("noOwnFiles"))->isVisible());
        QCOMPARE(namesInGrid(tab, "mediaGrid"), QStringList());
        QCOMPARE(namesInGrid(tab, "hotspotIconGrid"), icons);
        QVERIFY(tab->findChild<QWidget*>(QStringLiteral("hotspotIconsHeading"))->isVisible());
        QCOMPARE(tab->findChild<QLabel*>(QStringLiteral("hotspotIconsTitle"))->text(),
                 QStringLiteral("Hotspot icons"));

        writeImage(outside("plan.png"));
        // pin.png clashes with the template icon's name, so the user's copy gets a counter and the
        // icon list is unchanged.
        writeImage(outside("pin.png")); // the user's own, stored as "pin (1).png"
        addPicked(tab, {qs(outside("plan.png")), qs(outside("pin.png"))});
        QCOMPARE(namesInGrid(tab, "mediaGrid"), (QStringList{"pin (1).png", "plan.png"}));
        QCOMPARE(namesInGrid(tab, "hotspotIconGrid"), icons);
        QVERIFY(!tab->findChild<QLabel*>(QStringLiteral("noOwnFiles"))->isVisible());
        // The user's pictures come first on the screen.
        QVERIFY(tile(tab, QStringLiteral("plan.png"))->mapTo(tab, QPoint()).y() <
                tab->findChild<QWidget*>(QStringLiteral("hotspotIconsHeading"))->mapTo(tab, QPoint()).y());
        // The badge counts both grids: 2 own files plus 5 icons give 7.
        QCOMPARE(tab->findChild<QLabel*>(QStringLiteral("countBadge"))->text(), QStringLiteral("7"));
    }

    // Leaving the section lets the copy finish; its result is told in the
    // window, and the section opened again shows the copy still running.
    void anAddGoesOnAfterTheSectionIsLeft()
    {
        QWidget* page = nullptr;
        // A QPointer, so the handle reads as null once the section is deleted.
        QPointer<MediaGridTab> tab = openInPage(MediaKind::panorama, &page);
        tab->addFiles(twelvePictures());
        QVERIFY(tab->isAdding());
        delete tab; // another section was chosen
        // The add is tracked per project and kind, apart from any section, and keeps running after
        // its section is gone.
        QVERIFY(MediaAddJob::running(project(), MediaKind::panorama));

        // Back to the section while it runs: the progress is shown again.
        auto* again = new MediaGridTab(project(), MediaKind::panorama, QStringLiteral("Panorama Images"),
                                       QStringLiteral("Add Panoramas"), page);
        page->layout()->addWidget(again);
        QVERIFY(again->isAdding());
        QCOMPARE(button(again, "addButton")->text(), QStringLiteral("Adding..."));
        QVERIFY(button(again, "cancelAddButton")->isVisibleTo(again));
        delete again; // and away again

        // Up to 20 s for the 12 copies. The result still reaches the window's notice bar with no
        // section open.
        QTRY_VERIFY_WITH_TIMEOUT(!MediaAddJob::running(project(), MediaKind::panorama), 20000);
        QCOMPARE(notices().last(), QStringLiteral("12 files added."));
        QCOMPARE(names(project() / "panoramas").size(), std::size_t(12));
        std::vector<std::string> listed = panofiles(project());
        std::sort(listed.begin(), listed.end());
        // Every copied file is listed and nothing else.
        QCOMPARE(listed, names(project() / "panoramas"));

        // A section open when it ends lists the files.
        auto* third = new MediaGridTab(project(), MediaKind::panorama, QStringLiteral("Panorama Images"),
                                       QStringLiteral("Add Panoramas"), page);
        page->layout()->addWidget(third);
        waitLoaded(third);
        QCOMPARE(tileNames(third).size(), 12);
    }

    void cancellingAnAddStopsItAndSaysHowFarItGot()
    {
        auto* tab = open(MediaKind::panorama);
        const QStringList files = twelvePictures();
        {
            // The first file's listing waits until the cancel was asked for:
            // another thread holds the project's store lock meanwhile.
            std::promise<void> held;
            std::promise<void> release;
            std::shared_future<void> released = release.get_future().share();
            std::thread holder([&, folder = project()] {
                try {
                    // The update callback blocks until release and then returns false. Any
                    // exception is passed to `held`, so the main thread rethrows it instead of
                    // waiting forever.
                    ProjectStore::update(folder, [&](std::optional<Json>&) {
                        held.set_value();
                        released.wait();
                        return false;
                    });
                } catch (...) {
                    held.set_exception(std::current_exception());
                }
            });
            held.get_future().get();
            tab->addFiles(files);
            // The cancel button's state is read while the worker is still blocked, and checked
            // only after join. A failing QVERIFY returns from the function, and destroying a
            // joinable std::thread calls std::terminate.
            const bool visible = button(tab, "cancelAddButton")->isVisible();
            button(tab, "cancelAddButton")->click();
            const QString cancelText = button(tab, "cancelAddButton")->text();
            release.set_value();
            holder.join();
            QVERIFY(visible);
            QCOMPARE(cancelText, QStringLiteral("Cancelling..."));
        }
        waitLoaded(tab);
        // The worker may not have reached the first file before the cancel.
        const std::vector<std::string> copied = names(project() / "panoramas");
        QVERIFY(copied.size() <= 1);
        QCOMPARE(notices(), QStringList{QStringLiteral("Adding cancelled: %1 of 12 files added.")
                                            .arg(copied.size())});
        QCOMPARE(panofiles(project()), copied);
        QCOMPARE(tileNames(tab).size(), int(copied.size()));
        QVERIFY(!button(tab, "cancelAddButton")->isVisible());
        QCOMPARE(button(tab, "addButton")->text(), QStringLiteral("Add Panoramas"));
    }

    // The Remove question is open when an add ends and the grid is rebuilt
    // (its tiles deleted): the removal still takes the file that was chosen.
    void removalAnsweredAfterTheGridWasRebuiltRemovesTheChosenFile()
    {
        setUpPanoramas({"a.jpg", "b.jpg"}, "a.jpg");
        auto* tab = open(MediaKind::panorama);
        writeImage(outside("c.jpg"), 64, 32, "JPG");
        // A QPointer, so the test sees the chosen tile being deleted by the rebuild.
        QPointer<QWidget> chosen = tile(tab, QStringLiteral("b.jpg"));
        bool rebuilt = false;
        auto* timer = new QTimer(this);
        timer->setInterval(10);
        // Polls for the Remove question. Once it appears the timer stops, an add of c.jpg runs to
        // the end, and the test waits until the chosen tile has been deleted before answering
        // Remove. Capturing by reference works because the handler runs inside the nested loop
        // contextMenu opens, while these locals still exist.
        connect(timer, &QTimer::timeout, this, [&, timer] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            timer->stop();
            timer->deleteLater();
            // An add finishes while the question is open.
            tab->addFiles({qs(outside("c.jpg"))});
            rebuilt = QTest::qWaitFor(
                [&] { return !tab->isAdding() && !tab->isLoading() && chosen.isNull(); }, 10000);
            findButton(dialog, QStringLiteral("Remove"))->click();
        });
        timer->start();
        contextMenu(chosen, QStringLiteral("Remove"));
        QVERIFY(rebuilt);
        waitLoaded(tab);
        // The removal acts on b.jpg, chosen before the rebuild, even though its tile no longer
        // exists. c.jpg stays added.
        QCOMPARE(notices().last(), QStringLiteral("\"b.jpg\" removed: moved to the trash. Undo brings it back."));
        QCOMPARE(names(project() / "panoramas"), (std::vector<std::string>{"a.jpg", "c.jpg"}));
        QCOMPARE(panofiles(project()), (std::vector<std::string>{"a.jpg", "c.jpg"}));
        QCOMPARE(tileNames(tab), (QStringList{QStringLiteral("a.jpg"), QStringLiteral("c.jpg")}));
    }

    void closingTheTabDuringAnAddKeepsFolderAndProjectFileInStep()
    {
        auto* tab = open(MediaKind::panorama);
        QStringList files;
        for (int i = 0; i < 12; ++i) {
            const std::string name = "p" + std::to_string(i) + ".jpg";
            writeImage(outside(name), 256, 128, "JPG");
            files << qs(outside(name));
        }
        tab->addFiles(files);
        // Deleting the window mid-add deletes the section with it. The pool is then drained and
        // queued events delivered before the folder and file are compared.
        delete m_shell; // the tab goes with it
        m_shell = nullptr;
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        // Every panorama that reached the folder is listed, and nothing more.
        std::vector<std::string> listed = panofiles(project());
        std::sort(listed.begin(), listed.end());
        // Folder and listing agree however far the add got.
        QCOMPARE(listed, names(project() / "panoramas"));
    }
};

// Creates the application and runs every private slot. The .moc include is needed because the
// Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(MediaGridTabTest)
#include "media_grid_tab_test.moc"
