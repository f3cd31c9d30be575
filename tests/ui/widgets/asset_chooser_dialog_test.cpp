// The asset chooser: what it lists, what it returns, its empty and error texts,
// and the ways of closing it without a choice.
#include "core/project/kvr_service.h"
#include "core/project/project_creator.h"
#include "core/project/project_media_service.h"
#include "ui/shell/app_window.h"
#include "ui/support/ui_fixture.h"
#include "ui/widgets/asset_chooser_dialog.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <functional>

using namespace kivra;
using namespace kivra::test;
using namespace kivra::ui;
namespace fs = std::filesystem;

namespace {

// Turns a filesystem path into the QString the Qt calls take, through its narrow string form.
QString qs(const fs::path& p)
{
    return QString::fromStdString(p.string());
}

void writeImage(const fs::path& file)
{
    // Parent folders are made first, so a test can write into a kind folder such as "images" that
    // does not exist yet.
    fs::create_directories(file.parent_path());
    // A small 40 × 30 picture is enough: the tests only need a file that Qt reads back as an
    // image.
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    // A picture that cannot be written stops the whole run at once, since every later check
    // depends on it.
    if (!image.save(qs(file)))
        qFatal("could not write %s", file.string().c_str());
}

// Runs `act` on the chooser once it is shown and has listed its files.
void whenChooserReady(std::function<void(AssetChooserDialog*)> act)
{
    // The timer has no parent: it is freed by deleteLater once it has found the dialog, not by any
    // owner.
    auto* timer = new QTimer;
    // It polls every 10 ms. It must be armed before the chooser opens, because the tests read what
    // the callback gathered right after the show call returns.
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<AssetChooserDialog*>(w);
            // A dialog still listing its files is skipped, so `act` sees the final tiles and not
            // an empty or partial listing.
            if (dialog && dialog->isVisible() && !dialog->isLoading()) {
                // The timer stops before `act` runs, so the callback fires once even if `act`
                // spins the event loop, as a click or a wait may.
                timer->stop();
                timer->deleteLater();
                act(dialog);
                return;
            }
        }
    });
    timer->start();
}

QList<QWidget*> tilesOf(AssetChooserDialog* dialog)
{
    // Tiles are found by object name anywhere under the dialog, so the tiles of every grid are
    // gathered together.
    QList<QWidget*> tiles = dialog->findChildren<QWidget*>(QStringLiteral("assetTile"));
    // Where they show in the dialog: the tiles sit in more than one grid.
    std::sort(tiles.begin(), tiles.end(), [dialog](QWidget* a, QWidget* b) {
        // Each tile's top-left corner in dialog coordinates. Sorting by row, then by column, gives
        // reading order: tiles at (0,40), (120,40) and (0,200) stay in that order, whichever grid
        // holds them.
        const QPoint pa = a->mapTo(dialog, QPoint()), pb = b->mapTo(dialog, QPoint());
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    return tiles;
}

} // namespace

class AssetChooserDialogTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempDir> m_dir;
    // Parent of each chooser, shown at 1200 × 800 so the dialog fits inside it and a click at its
    // corner lands outside the dialog.
    QWidget* m_window = nullptr;

    // Each test works on a project folder named "Tour" inside its own temporary directory.
    fs::path project() const { return m_dir->path() / "Tour"; }

  private slots:
    void initTestCase() { prepareApplication(*qApp); }

    void init()
    {
        // A fresh temporary directory per test keeps one test's files out of the next.
        m_dir = std::make_unique<TempDir>();
        fs::create_directories(project());
        m_window = new QWidget;
        m_window->resize(1200, 800);
        m_window->show();
        // The window must be exposed before a chooser opens over it, so that positions and clicks
        // are real.
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
    }

    void cleanup()
    {
        // The window goes first, along with any child of it. Tasks still running in the global
        // pool then finish before the temporary directory is removed under them.
        delete m_window;
        QThreadPool::globalInstance()->waitForDone();
        m_dir.reset();
    }

    void listsTheKindsFilesAndReturnsTheChosenOne()
    {
        // notes.txt shows that a file of another kind in the same folder is left out of the list.
        writeImage(project() / "images" / "b.png");
        writeImage(project() / "images" / "A.jpg");
        test::writeText(project() / "images" / "notes.txt", "text");
        QStringList shown;
        QString title;
        whenChooserReady([&](AssetChooserDialog* dialog) {
            title = dialog->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text();
            for (auto* tile : tilesOf(dialog))
                shown << tile->property("fileName").toString();
            // Tile 1 in reading order is b.png, so the returned path proves that the click maps to
            // that tile and not to the first one.
            QTest::mouseClick(tilesOf(dialog).at(1), Qt::LeftButton);
        });
        const auto chosen = showAssetChooserDialog(m_window, MediaKind::image, project(),
                                                   QStringLiteral("Choose an image as your map"));
        QCOMPARE(title, QStringLiteral("Choose an image as your map"));
        // A.jpg is listed before b.png, and notes.txt is absent.
        QCOMPARE(shown, (QStringList{QStringLiteral("A.jpg"), QStringLiteral("b.png")}));
        QVERIFY(chosen.has_value());
        QCOMPARE(*chosen, project() / "images" / "b.png");
        QVERIFY(chosen->is_absolute());
    }

    void panoramasShowTheirTitlesAndTheFileWhereTitlesDoNotTellThemApart()
    {
        for (const char* name : {"hall.jpg", "kitchen.jpg", "pantry.jpg", "cellar.jpg"})
            writeImage(project() / "panoramas" / name);
        // The panorama titles come from the project's kvr document, written here as the default
        // document with four entries.
        Json document = KvrService::defaultKvr();
        // Two entries share the title "Kitchen" and one has no title: the two cases the listing
        // must resolve.
        document["panoramas"] = Json::parse(R"([{"panofile": "hall.jpg", "title": "Entrance Hall"},
                                                {"panofile": "kitchen.jpg", "title": "Kitchen"},
                                                {"panofile": "pantry.jpg", "title": "Kitchen"},
                                                {"panofile": "cellar.jpg"}])");
        KvrService::write(project(), document);
        QStringList shown;
        whenChooserReady([&](AssetChooserDialog* dialog) {
            for (auto* tile : tilesOf(dialog))
                shown << tile->property("fileName").toString() + " = " + tile->property("shownName").toString();
            for (auto* tile : tilesOf(dialog))
                if (tile->property("fileName").toString() == QStringLiteral("pantry.jpg"))
                    QTest::mouseClick(tile, Qt::LeftButton);
        });
        const auto chosen = showAssetChooserDialog(m_window, MediaKind::panorama, project(),
                                                   QStringLiteral("Choose a file for \"Open Panorama\""));
        // Tiles come in file-name order. A missing title falls back to the file name, and a title
        // shared by two panoramas gets the file name in brackets, e.g. "Kitchen (pantry.jpg)".
        QCOMPARE(shown, (QStringList{"cellar.jpg = cellar.jpg", "hall.jpg = Entrance Hall",
                                     "kitchen.jpg = Kitchen (kitchen.jpg)", "pantry.jpg = Kitchen (pantry.jpg)"}));
        // value_or gives an empty path when nothing was chosen, so the compare fails with a
        // readable value instead of throwing.
        QCOMPARE(chosen.value_or(fs::path()), project() / "panoramas" / "pantry.jpg");
    }

    void picturesArePreviewedAndOtherFilesShowADocumentIcon()
    {
        writeImage(project() / "images" / "a.png");
        test::writeText(project() / "images" / "bad.png", "nope");
        test::writeText(project() / "videos" / "clip.mp4", "not a picture");
        QMap<QString, QString> previews;
        // Waits up to 5 s for every tile to leave the "pending" preview state, records each final
        // state by file name, then rejects the dialog. Both chooser runs below fill the same map.
        auto readPreviews = [&](AssetChooserDialog* dialog) {
            QVERIFY(QTest::qWaitFor(
                [&] {
                    for (auto* tile : tilesOf(dialog))
                        if (tile->property("preview").toString() == QLatin1String("pending"))
                            return false;
                    return true;
                },
                5000));
            for (auto* tile : tilesOf(dialog))
                previews[tile->property("fileName").toString()] = tile->property("preview").toString();
            // Rejecting closes the chooser, so the show call returns and the next run can start.
            dialog->reject();
        };
        whenChooserReady(readPreviews);
        showAssetChooserDialog(m_window, MediaKind::image, project(),
                               QStringLiteral("Choose a texture image"));
        // Armed again because each helper timer frees itself after its first dialog.
        whenChooserReady(readPreviews);
        showAssetChooserDialog(m_window, MediaKind::video, project(), QStringLiteral("Choose a file"));
        QCOMPARE(previews.value(QStringLiteral("a.png")), QStringLiteral("picture"));
        // bad.png has a picture's name but text inside. Its preview fails and falls back to the
        // icon, the same icon a video gets.
        QCOMPARE(previews.value(QStringLiteral("bad.png")), QStringLiteral("icon"));
        QCOMPARE(previews.value(QStringLiteral("clip.mp4")), QStringLiteral("icon"));
    }

    // The template's hotspot icons are no pictures of the user's: a map or a
    // texture is chosen among the user's own; a tour map pin may also be an
    // icon, offered under a heading of its own after the user's pictures.
    void theTemplatesHotspotIconsAreOfferedOnlyWhereAskedFor_data()
    {
        QTest::addColumn<int>("offer");
        QTest::addColumn<QStringList>("own");
        QTest::addColumn<QStringList>("icons");
        QTest::newRow("user files") << int(AssetOffer::userFiles) << QStringList{"hall.jpg", "pin (1).png"}
                                    << QStringList{};
        QTest::newRow("with hotspot icons")
            << int(AssetOffer::userFilesAndHotspotIcons) << QStringList{"hall.jpg", "pin (1).png"}
            << QStringList{"arrow.png", "default.png", "info.png", "media.png", "pin.png"};
    }

    void theTemplatesHotspotIconsAreOfferedOnlyWhereAskedFor()
    {
        QFETCH(int, offer);
        QFETCH(QStringList, own);
        QFETCH(QStringList, icons);
        // Extracting the template puts its hotspot icons, arrow.png to pin.png, into the project
        // beside the user's own pictures.
        ProjectCreator::extractPanoTemplate(project());
        writeImage(project() / "images" / "hall.jpg");
        // "pin (1).png" looks like the template's pin.png but is the user's file, so it must stay
        // among the user's own.
        writeImage(project() / "images" / "pin (1).png");
        QStringList shown, ownListed, iconsListed;
        bool headingShown = false;
        whenChooserReady([&](AssetChooserDialog* dialog) {
            for (auto* tile : tilesOf(dialog))
                shown << tile->property("fileName").toString();
            // files() and hotspotIcons() are kept apart here to show which list each name went to,
            // which the tiles alone cannot tell.
            for (const auto& file : dialog->files())
                ownListed << qs(file.filename());
            for (const auto& file : dialog->hotspotIcons())
                iconsListed << qs(file.filename());
            auto* heading = dialog->findChild<QLabel*>(QStringLiteral("hotspotIconsTitle"));
            // The heading counts only if it is visible and carries its text, so a hidden heading
            // in the user-files row gives false.
            headingShown = heading->isVisible() && heading->text() == QLatin1String("Hotspot icons");
            dialog->reject();
        });
        showAssetChooserDialog(m_window, MediaKind::image, project(), QStringLiteral("Choose"),
                               AssetOffer(offer));
        QCOMPARE(ownListed, own);
        QCOMPARE(iconsListed, icons);
        // On the screen: the user's pictures first, then the icons.
        QCOMPARE(shown, own + icons);
        QCOMPARE(headingShown, !icons.isEmpty());
    }

    void aMissingFolderIsCreatedAndTheEmptyTextsPointToItsTab_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("folder");
        // Each kind lists its own folder, e.g. audio lists "audios" but pdf lists "pdf".
        QTest::newRow("image") << int(MediaKind::image) << "images";
        QTest::newRow("panorama") << int(MediaKind::panorama) << "panoramas";
        QTest::newRow("audio") << int(MediaKind::audio) << "audios";
        QTest::newRow("pdf") << int(MediaKind::pdf) << "pdf";
    }

    void aMissingFolderIsCreatedAndTheEmptyTextsPointToItsTab()
    {
        QFETCH(int, kind);
        QFETCH(QString, folder);
        QString line, hint;
        bool emptyShown = false;
        // No kind folder is made before opening, so each row starts with that folder missing.
        whenChooserReady([&](AssetChooserDialog* dialog) {
            auto* empty = dialog->findChild<QWidget*>(QStringLiteral("emptyState"));
            emptyShown = empty->isVisible();
            line = empty->findChild<QLabel*>(QStringLiteral("emptyTitle"))->text();
            hint = empty->findChild<QLabel*>(QStringLiteral("emptyHint"))->text();
            // Closing through the button leaves no choice, which the next checks rely on.
            dialog->findChild<QPushButton*>(QStringLiteral("closeButton"))->click();
        });
        const auto chosen =
            showAssetChooserDialog(m_window, MediaKind(kind), project(), QStringLiteral("Choose"));
        QVERIFY(!chosen);
        QVERIFY(emptyShown);
        QCOMPARE(line, QStringLiteral("No files in \"%1/\" yet").arg(folder));
        QCOMPARE(hint, QStringLiteral("Add files from the %1 tab first.").arg(folder));
        // The folder the chooser lists now exists, even though it was shown empty.
        QVERIFY(fs::is_directory(project() / folder.toStdString()));
    }

    void closingWithoutAChoiceReturnsNothing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("close button") << "button";
        QTest::newRow("escape") << "escape";
        QTest::newRow("click outside") << "outside";
    }

    void closingWithoutAChoiceReturnsNothing()
    {
        QFETCH(QString, how);
        // One file is present, so each way of closing happens over a listed grid and not over the
        // empty note.
        writeImage(project() / "images" / "a.png");
        QString tooltip;
        whenChooserReady([&](AssetChooserDialog* dialog) {
            auto* close = dialog->findChild<QPushButton*>(QStringLiteral("closeButton"));
            tooltip = close->toolTip();
            if (how == QLatin1String("button")) {
                close->click();
            } else if (how == QLatin1String("escape")) {
                QTest::keyClick(dialog, Qt::Key_Escape);
            } else {
                // A point of the window that the dialog does not cover.
                QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, {}, QPoint(10, 10));
            }
        });
        const auto chosen =
            showAssetChooserDialog(m_window, MediaKind::image, project(), QStringLiteral("Choose"));
        QVERIFY(!chosen);
        QCOMPARE(tooltip, QStringLiteral("Close"));
        // Closing removes nothing: the listed file is still on disk.
        QVERIFY(fs::exists(project() / "images" / "a.png"));
    }

    // Several files: each click picks one or lets it go; Choose takes them, in
    // listing order; closing takes none.
    void severalFilesAreTakenTogetherWithChoose_data()
    {
        QTest::addColumn<bool>("choose");
        QTest::newRow("choose") << true;
        QTest::newRow("close") << false;
    }

    void severalFilesAreTakenTogetherWithChoose()
    {
        QFETCH(bool, choose);
        for (const char* name : {"a.png", "b.png", "c.png"})
            writeImage(project() / "images" / name);
        // Multiple picking is set on the picker's options. chooseAssets returns a vector, empty
        // when nothing is taken.
        AssetChooserOptions options;
        options.title = QStringLiteral("Choose pictures");
        options.picker.multiple = true;
        bool disabledFirst = false;
        QStringList marked;
        whenChooserReady([&](AssetChooserDialog* dialog) {
            auto* button = dialog->findChild<QPushButton*>(QStringLiteral("chooseButton"));
            // Before any click, the Choose button is shown but disabled.
            disabledFirst = button->isVisible() && !button->isEnabled();
            const QList<QWidget*> tiles = tilesOf(dialog);
            // Clicks c.png, a.png, then b.png twice: b is picked and let go again, leaving a and c
            // marked.
            for (int i : {2, 0, 1, 1})
                QTest::mouseClick(tiles.at(i), Qt::LeftButton);
            for (auto* tile : tiles)
                if (tile->property("selected").toBool())
                    marked << tile->property("fileName").toString();
            if (choose)
                QTest::mouseClick(button, Qt::LeftButton);
            else
                dialog->findChild<QPushButton*>(QStringLiteral("closeButton"))->click();
        });
        // The result is in listing order, a before c, although c was clicked first.
        const std::vector<fs::path> chosen = chooseAssets(m_window, project(), options);
        QVERIFY(disabledFirst);
        QCOMPARE(marked, QStringList({"a.png", "c.png"}));
        if (choose)
            QCOMPARE(chosen,
                     (std::vector<fs::path>{project() / "images" / "a.png", project() / "images" / "c.png"}));
        else
            QVERIFY(chosen.empty());
    }

    void aListingFailureShowsItsText()
    {
        // "images" is a file, so the folder cannot be listed.
        test::writeText(project() / "images", "in the way");
        QString text;
        whenChooserReady([&](AssetChooserDialog* dialog) {
            auto* label = dialog->findChild<QLabel*>(QStringLiteral("errorText"));
            // The label's text counts only while it is visible, so a hidden error label reads as
            // empty and fails the prefix check.
            text = label->isVisible() ? label->text() : QString();
            dialog->reject();
        });
        QVERIFY(!showAssetChooserDialog(m_window, MediaKind::image, project(), QStringLiteral("Choose")));
        QVERIFY2(text.startsWith(QStringLiteral("Failed to load files:\n")), qPrintable(text));
        // Beyond the fixed prefix, the text must also carry the failure's own reason.
        QVERIFY(text.size() > QStringLiteral("Failed to load files:\n").size());
    }
};

QTEST_MAIN(AssetChooserDialogTest)
#include "asset_chooser_dialog_test.moc"
