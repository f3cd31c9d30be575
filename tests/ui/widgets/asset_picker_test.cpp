// The project-file picker inside a page of its own (the list of rows a dialog
// embeds): what each row shows, what a click picks, several picked together,
// and the empty note it is given.
#include "core/project/project_media_service.h"
#include "ui/shell/app_window.h"
#include "ui/support/ui_fixture.h"
#include "ui/theme/icons.h"
#include "ui/widgets/asset_picker.h"

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QVBoxLayout>

#include <memory>

using namespace kivra;
using namespace kivra::test;
using namespace kivra::ui;
namespace fs = std::filesystem;

namespace {

QWidget* visibleChild(QWidget* root, const QString& name)
{
    // Returns the first visible widget of that name, or nullptr. Hidden pages may hold widgets of
    // the same name, so visibility picks the one on screen.
    for (auto* w : root->findChildren<QWidget*>(name))
        if (w->isVisible())
            return w;
    return nullptr;
}

} // namespace

class AssetPickerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempDir> m_dir;
    // Owning the page means each open() replaces, and so destroys, the previous page together with
    // its picker.
    std::unique_ptr<QWidget> m_page;

    fs::path project() const { return m_dir->path() / "Tour"; }

    // A shown page holding a picker of `options`, once it has listed its files.
    AssetPicker* open(AssetPickerOptions options)
    {
        // Resetting here destroys the picker from the previous open() call, so a pointer it
        // returned must not be used after this.
        m_page = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(m_page.get());
        auto* picker = new AssetPicker(project(), std::move(options), m_page.get());
        layout->addWidget(picker);
        layout->addStretch(1);
        m_page->resize(480, 600);
        m_page->show();
        if (!QTest::qWaitForWindowExposed(m_page.get()))
            qWarning("the page was not exposed");
        // Waits up to 10 s for the listing. The run stops if it does not finish, since every test
        // reads the rows straight away.
        if (!QTest::qWaitFor([picker] { return !picker->isLoading(); }, 10000))
            qFatal("the files were not listed");
        return picker;
    }

    static AssetPickerOptions listOf(MediaKind kind)
    {
        AssetPickerOptions options;
        options.kind = kind;
        options.layout = AssetLayout::list;
        // Tiles are named from this prefix, and are found below as "pickableFileTile", so the two
        // must change together.
        options.names = QStringLiteral("pickableFile");
        options.intro = QStringLiteral("Choose a file:");
        return options;
    }

    static QStringList rowNames(AssetPicker* picker)
    {
        QStringList names;
        // Only visible rows count, in the order findChildren returns them.
        for (auto* row : picker->findChildren<QWidget*>("pickableFileTile"))
            if (row->isVisible())
                names << row->property("fileName").toString();
        return names;
    }

  private slots:
    void initTestCase() { prepareApplication(*qApp); }

    void init()
    {
        m_dir = std::make_unique<TempDir>();
        fs::create_directories(project());
    }

    void cleanup()
    {
        m_page.reset();
        QThreadPool::globalInstance()->waitForDone();
        m_dir.reset();
    }

    void aListShowsPicturesOrAGlyphAndAClickPicksTheFile()
    {
        writePicture(project() / "images" / "menu.png");
        test::writeText(project() / "images" / "broken.jpg", "not a picture");
        // pin.png is written among the user's images, yet it must not be listed.
        writePicture(project() / "images" / "pin.png"); // the template's icon: not offered
        test::writeText(project() / "videos" / "clip.mp4", "video");

        AssetPicker* images = open(listOf(MediaKind::image));
        // broken.jpg is listed despite its text content; only its preview fails.
        QCOMPARE(rowNames(images), QStringList({"broken.jpg", "menu.png"}));
        QVERIFY(visibleChild(images, "pickerList"));
        QCOMPARE(qobject_cast<QLabel*>(visibleChild(images, "pickerIntro"))->text(),
                 QString("Choose a file:"));
        // The previews arrive after the rows do, so the check waits up to 10 s for menu.png to
        // show a picture and broken.jpg a broken state.
        QVERIFY(QTest::qWaitFor(
            [&] {
                QMap<QString, QString> states;
                for (auto* row : images->findChildren<QWidget*>("pickableFileTile"))
                    if (auto* thumb = row->findChild<QWidget*>("fileThumb"))
                        states[row->property("fileName").toString()] = thumb->property("preview").toString();
                return states.value("menu.png") == "picture" && states.value("broken.jpg") == "broken";
            },
            10000));
        std::vector<fs::path> picked;
        connect(images, &AssetPicker::picked, this, [&](const fs::path& file) { picked.push_back(file); });
        // Index 1 is menu.png, relying on findChildren giving the tiles in listing order, after
        // broken.jpg.
        QWidget* menu = images->findChildren<QWidget*>("pickableFileTile").at(1);
        // Clicked at its centre, so the press lands on the row itself.
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->rect().center());
        QCOMPARE(picked, std::vector<fs::path>{project() / "images" / "menu.png"});

        AssetPicker* videos = open(listOf(MediaKind::video));
        QCOMPARE(rowNames(videos), QStringList({"clip.mp4"}));
        // Video rows get no thumbnail widget at all, not even an empty one.
        QVERIFY(!videos->findChild<QWidget*>("fileThumb"));
    }

    void aLongListScrollsAndAShortOneTakesItsRoom()
    {
        // Twelve PDF files, more than the list shows at once, so that it has to scroll.
        for (int i = 0; i < 12; ++i)
            test::writeText(project() / "pdf" / ("guide " + std::to_string(i) + ".pdf"), "%PDF");
        AssetPicker* many = open(listOf(MediaKind::pdf));
        // With many rows, the list is capped at 320 pixels tall.
        QCOMPARE(many->findChild<QScrollArea*>("pickerList")->height(), 320);
        // The folder is emptied and one file written before reopening, so the second picker lists
        // a single row.
        fs::remove_all(project() / "pdf");
        test::writeText(project() / "pdf" / "guide.pdf", "%PDF");
        AssetPicker* one = open(listOf(MediaKind::pdf));
        auto* row = one->findChild<QWidget*>("pickableFileTile");
        // With one row, the list is exactly as tall as that row's size hint.
        QCOMPARE(one->findChild<QScrollArea*>("pickerList")->height(), row->sizeHint().height());
    }

    void nothingToPickShowsTheNoteItWasGiven()
    {
        AssetPickerOptions options = listOf(MediaKind::video);
        // The empty note comes from the caller: its object name, glyph, title and hint.
        options.empty = PageState::Empty{.name = QStringLiteral("pickerEmpty"),
                                         .glyph = icons::folderOpen,
                                         .title = QStringLiteral("No files in \"videos/\" yet"),
                                         .hint = QStringLiteral("Add video files first.")};
        AssetPicker* picker = open(options);
        QVERIFY(visibleChild(picker, "pickerEmpty"));
        QCOMPARE(qobject_cast<QLabel*>(visibleChild(picker, "emptyTitle"))->text(),
                 QString("No files in \"videos/\" yet"));
        QCOMPARE(qobject_cast<QLabel*>(visibleChild(picker, "emptyHint"))->text(),
                 QString("Add video files first."));
        // The list is hidden while the note shows.
        QVERIFY(!visibleChild(picker, "pickerList"));
        // Compact: the note takes only its own room.
        QVERIFY(picker->height() < 300);
    }

    void severalFilesArePickedOneClickAtATime()
    {
        for (const char* name : {"a.pdf", "b.pdf", "c.pdf"})
            test::writeText(project() / "pdf" / name, "%PDF");
        // The same clicks are checked in both the list and the grid layout.
        for (AssetLayout layout : {AssetLayout::list, AssetLayout::grid}) {
            AssetPickerOptions options = listOf(MediaKind::pdf);
            options.layout = layout;
            options.multiple = true;
            AssetPicker* picker = open(options);
            QSignalSpy changed(picker, &AssetPicker::selectionChanged);
            int picked = 0;
            connect(picker, &AssetPicker::picked, this, [&] { ++picked; });
            const QList<QWidget*> rows = picker->findChildren<QWidget*>("pickableFileTile");
            QCOMPARE(rows.size(), 3);
            // Clicks c, a, b, then c again: four selection changes, leaving a and b picked.
            for (int i : {2, 0, 1, 2})
                QTest::mouseClick(rows.at(i), Qt::LeftButton, {}, rows.at(i)->rect().center());
            QCOMPARE(changed.size(), 4);
            // In multiple mode these clicks only change the selection; the single-pick signal does
            // not fire.
            QCOMPARE(picked, 0);
            // c.pdf was clicked twice: picked and let go again. Listing order.
            QCOMPARE(picker->selection(),
                     (std::vector<fs::path>{project() / "pdf" / "a.pdf", project() / "pdf" / "b.pdf"}));
            QStringList marked;
            for (auto* row : rows)
                if (row->property("selected").toBool())
                    marked << row->property("fileName").toString();
            QCOMPARE(marked, QStringList({"a.pdf", "b.pdf"}));
        }
    }
};

QTEST_MAIN(AssetPickerTest)
#include "asset_picker_test.moc"
