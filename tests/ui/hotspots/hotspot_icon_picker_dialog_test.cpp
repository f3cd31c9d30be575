// The hotspot icon picker: its grid of project pictures, the current icon's
// mark, the empty and error states, and what it returns.
#include "ui/support/ui_fixture.h"
#include "ui/support/when_shown.h"
#include "ui/hotspots/hotspot_icon_picker_dialog.h"
#include "ui/widgets/tile_grid.h"

#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include <fstream>

using namespace kivra;
using namespace kivra::test;
using namespace kivra::ui;
namespace fs = std::filesystem;

namespace {

// Creates any missing parent folders, then saves a 48x48 solid-colour image. QImage picks the
// format from the file suffix. A failed save aborts the whole run.
void writePicture(const fs::path& file, QColor colour)
{
    fs::create_directories(file.parent_path());
    QImage image(48, 48, QImage::Format_RGB32);
    image.fill(colour);
    if (!image.save(QString::fromStdString(file.string())))
        qFatal("could not write %s", file.string().c_str());
}

} // namespace

// Each test gets a fresh temporary project folder in init and drops it in cleanup, so files a test
// adds or removes never reach the next test.
class HotspotIconPickerDialogTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempDir> m_dir;
    // The pictures live in images/ under the temporary root; the dialog itself is given the root.
    fs::path images() const { return m_dir->path() / "images"; }

    // Builds the dialog for the temporary project with `current` as the icon to mark, then waits
    // up to 10 s for listing. A window that is never exposed only warns, but a listing that never
    // ends aborts. The final processEvents lets updates queued at the end of loading land before
    // the test inspects tiles.
    std::unique_ptr<HotspotIconPickerDialog> open(const std::string& current)
    {
        auto d = std::make_unique<HotspotIconPickerDialog>(nullptr, m_dir->path(), current);
        d->show();
        if (!QTest::qWaitForWindowExposed(d.get()))
            qWarning("the dialog was not exposed");
        if (!QTest::qWaitFor([&] { return !d->isLoading(); }, 10000))
            qFatal("the pictures were not listed");
        QCoreApplication::processEvents();
        return d;
    }
    static QList<QWidget*> tiles(HotspotIconPickerDialog* d)
    {
        // Requires the dialog to contain a TileGrid named iconGrid.
        return d->findChild<TileGrid*>("iconGrid")->tiles();
    }
    // Collects every tile flagged current, so a second mark would show up as an extra name rather
    // than being missed.
    static QStringList marked(HotspotIconPickerDialog* d)
    {
        QStringList names;
        for (QWidget* tile : tiles(d))
            if (tile->property("current").toBool())
                names << tile->property("fileName").toString();
        return names;
    }
    static QWidget* currentPage(HotspotIconPickerDialog* d)
    {
        // pickerBody shows one page at a time: iconScroll for the grid, emptyState when there are
        // no pictures, or errorText when listing fails.
        return d->findChild<QStackedWidget*>("pickerBody")->currentWidget();
    }

  private slots:
    void init()
    {
        m_dir = std::make_unique<TempDir>();
        writePicture(images() / "default.png", Qt::yellow);
        writePicture(images() / "Arrow.jpg", Qt::blue);
        writePicture(images() / "pin.png", Qt::red);
        // A file that is not a picture; the expected tile list leaves it out.
        std::ofstream(images() / "notes.txt") << "not a picture";
    }
    void cleanup() { m_dir.reset(); }

    void showsTheFolderAndMarksTheCurrentIcon()
    {
        auto d = open("default.png");
        QCOMPARE(d->titleLabel()->text(), QString("Choose hotspot icon"));
        QCOMPARE(d->closeButton()->toolTip(), QString("Close"));
        QCOMPARE(d->findChild<QLabel*>("pickerNote")->text(),
                 QString("Images from the project's images/ folder."));
        QCOMPARE(currentPage(d.get())->objectName(), QString("iconScroll"));
        QStringList names;
        for (QWidget* tile : tiles(d.get()))
            names << tile->property("fileName").toString();
        // Tiles are in name order, and the text file gets no tile.
        QCOMPARE(names, QStringList({"Arrow.jpg", "default.png", "pin.png"}));
        QCOMPARE(marked(d.get()), QStringList({"default.png"}));
        QVERIFY(d->width() <= 620 && d->height() <= 560);
        // Tiles are at most 110 wide, 0.85 as wide as tall.
        const QSize tile = tiles(d.get()).first()->size();
        QVERIFY(tile.width() <= 110);
        // The aspect ratio must lie within 0.02 of 0.85, so a 110-wide tile passes for heights of
        // about 127 to 132.
        QVERIFY(std::abs(tile.width() / double(tile.height()) - 0.85) < 0.02);
    }

    void aMissingCurrentIconMarksNothing()
    {
        // A current icon that is not in the folder leaves every tile unmarked and causes no error.
        auto d = open("gone.png");
        QVERIFY(marked(d.get()).isEmpty());
    }

    void clickingATileReturnsItsName_data()
    {
        QTest::addColumn<QString>("name");
        // Choosing the icon that is already current still returns its name rather than nothing.
        QTest::newRow("another picture") << "pin.png";
        QTest::newRow("the current icon") << "default.png";
    }
    void clickingATileReturnsItsName()
    {
        QFETCH(QString, name);
        // showHotspotIconPickerDialog only returns once the dialog is done, so the click is handed
        // to whenShown, to run on the dialog after its listing has finished.
        whenShown<HotspotIconPickerDialog>(
            [name](HotspotIconPickerDialog* d) {
                for (QWidget* tile : d->findChild<TileGrid*>("iconGrid")->tiles())
                    if (tile->property("fileName").toString() == name)
                        QTest::mouseClick(tile, Qt::LeftButton, {}, tile->rect().center());
            },
            [](HotspotIconPickerDialog* d) { return !d->isLoading(); });
        // This function takes the current icon before the project folder, the reverse of the
        // constructor used in open().
        const auto chosen = showHotspotIconPickerDialog(nullptr, "default.png", m_dir->path());
        QCOMPARE(chosen, std::optional<std::string>(name.toStdString()));
    }

    void closingReturnsNothing_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("close button") << false;
        QTest::newRow("escape") << true;
    }
    void closingReturnsNothing()
    {
        QFETCH(bool, escape);
        // No readiness condition is given, because closing does not depend on the listing.
        whenShown<HotspotIconPickerDialog>([escape](HotspotIconPickerDialog* d) {
            if (escape)
                QTest::keyClick(d, Qt::Key_Escape);
            else
                QTest::mouseClick(d->closeButton(), Qt::LeftButton);
        });
        QVERIFY(!showHotspotIconPickerDialog(nullptr, "default.png", m_dir->path()));
    }

    void anUndecodablePictureShowsAPlaceholderAndCanBeChosen()
    {
        // A file with a picture suffix but content that is not a picture.
        std::ofstream(images() / "bad.png") << "not png data";
        auto d = open("default.png");
        QWidget* bad = nullptr;
        for (QWidget* tile : tiles(d.get()))
            if (tile->property("fileName").toString() == "bad.png")
                bad = tile;
        QVERIFY(bad);
        // The tile is listed at once, but its preview becomes "broken" later, hence the retrying
        // compare.
        QTRY_COMPARE(bad->property("preview").toString(), QString("broken"));
        QTest::mouseClick(bad, Qt::LeftButton, {}, bad->rect().center());
        // The dialog here was made directly, so the choice is read from chosen() instead of a
        // return value.
        QCOMPARE(d->chosen(), std::optional<std::string>("bad.png"));
    }

    void hoveringLightsUpTheBorder()
    {
        auto d = open("default.png");
        // In name order the last tile is pin.png.
        QWidget* pin = tiles(d.get()).last();
        hover(pin, true);
        QTRY_COMPARE(pin->property("hovered").toBool(), true);
        // The border turns green (0xFF009158) over 120 ms.
        const auto borderIsGreen = [pin] {
            // Samples the top-middle pixel of a grab of the tile, a pixel on its border.
            const QColor c = pin->grab().toImage().pixelColor(pin->width() / 2, 0);
            // The test is relative (green beats red by more than 60 and beats blue), and QTRY
            // retries until the animation gets there.
            return c.green() > c.red() + 60 && c.green() > c.blue();
        };
        QTRY_VERIFY(borderIsGreen());
        QCOMPARE(pin->cursor().shape(), Qt::PointingHandCursor);
    }

    void anEmptyFolderShowsTheMessage()
    {
        // Removing the folder itself gives an empty project; afterwards the folder exists again,
        // so opening the picker creates it.
        fs::remove_all(images());
        auto d = open("default.png");
        QCOMPARE(currentPage(d.get())->objectName(), QString("emptyState"));
        QCOMPARE(d->findChild<QLabel*>("emptyTitle")->text(), QString("No images in this project"));
        QCOMPARE(d->findChild<QLabel*>("emptyHint")->text(),
                 QString("Add images from the Image Assets tab first."));
        QVERIFY(fs::is_directory(images()));
    }

    void aListingErrorShowsTheMessage()
    {
        // A file where the folder should be cannot be listed.
        fs::remove_all(images());
        // A regular file named images stands where the folder would be.
        std::ofstream(images()) << "in the way";
        auto d = open("default.png");
        QCOMPARE(currentPage(d.get())->objectName(), QString("errorText"));
        QVERIFY(d->error());
        // Only the fixed prefix and its newline are checked; the text after it is not compared.
        QVERIFY(d->findChild<QLabel*>("errorText")->text().startsWith("Failed to load images:\n"));
    }
};

// QTEST_MAIN creates the application and runs the private slots. The moc include is needed because
// the Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(HotspotIconPickerDialogTest)
#include "hotspot_icon_picker_dialog_test.moc"
