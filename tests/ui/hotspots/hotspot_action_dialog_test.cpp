// The hotspot action dialog: what it lists, what each add and remove writes to
// the project file, the URL and script fields, its messages, and what it hands
// back when it closes.
#include "core/project/kvr_service.h"
#include "core/project/project_media_service.h"
#include "ui/hotspots/hotspot_action_dialog.h"
#include "ui/support/ui_fixture.h"
#include "ui/support/when_shown.h"
#include "ui/widgets/panel_card.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <fstream>
#include <sstream>

using namespace kivra;
using namespace kivra::test;
using namespace kivra::ui;
namespace fs = std::filesystem;

// Compares two JSON values by their compact text.
#define JSON_EQ(actual, expected)                                                                            \
    QCOMPARE(QString::fromStdString(Json(actual).dump()), QString::fromStdString(Json(expected).dump()))

namespace {


} // namespace

class HotspotActionDialogTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempDir> m_dir;

    // Root of the temporary project folder; m_dir is set only in init and released in cleanup, so
    // this is valid only while a test slot runs.
    fs::path folder() const { return m_dir->path(); }
    fs::path kvr() const { return folder() / "KVRProject.kvr"; }
    // Reads and parses the project file on every call, so each check sees what the dialog last
    // wrote to disk rather than what it shows. It returns the first hotspot of the first panorama,
    // which is the hs001 entry that init creates.
    Json hotspot() const
    {
        const Json doc = decodeJson(readText(kvr()), "KVRProject.kvr");
        return doc["panoramas"][0]["hotspots"][0];
    }
    // Replaces the whole hs001 entry and writes the project back with encodeProjectJson. Call it
    // before open(), so the dialog loads the edited entry rather than the one from init.
    void setHotspot(const Json& entry)
    {
        Json doc = decodeJson(readText(kvr()), "KVRProject.kvr");
        doc["panoramas"][0]["hotspots"][0] = entry;
        writeText(kvr(), encodeProjectJson(doc));
    }

    // Builds the dialog with no parent, for panorama "hall.jpg" and hotspot "hs001" titled "Front
    // Door", the same ids init writes. If the window is not exposed, this only warns, so the later
    // checks still run and report what went wrong.
    std::unique_ptr<HotspotActionDialog> open()
    {
        auto d = std::make_unique<HotspotActionDialog>(nullptr, folder(), "hall.jpg", "hs001", "Front Door");
        d->show();
        if (!QTest::qWaitForWindowExposed(d.get()))
            qWarning("the dialog was not exposed");
        return d;
    }
    // Polls isPickerLoading for up to 10 seconds. qFatal stops the whole run, because every picker
    // check after this needs loaded tiles.
    static void waitPicker(HotspotActionDialog* d)
    {
        if (!QTest::qWaitFor([d] { return !d->isPickerLoading(); }, 10000))
            qFatal("the picker did not load");
    }
    // Returns one "label: text" string for each visible actionTile, in findChildren order, for
    // example "Open Panorama: kitchen.jpg". Hidden tiles are left out, so the list matches what
    // the user sees.
    static QStringList entryLabels(HotspotActionDialog* d)
    {
        QStringList list;
        for (auto* tile : d->findChildren<QWidget*>("actionTile")) {
            if (!tile->isVisible())
                continue;
            list << tile->findChild<QLabel*>("actionLabel")->text() + ": " +
                        tile->findChild<ElidedLabel*>("actionText")->text();
        }
        return list;
    }
    // Returns the first visible descendant with this object name, or nullptr. Tests use the
    // nullptr to assert that a part of the dialog is hidden or absent.
    static QWidget* visibleChild(QWidget* root, const QString& name)
    {
        for (auto* w : root->findChildren<QWidget*>(name))
            if (w->isVisible())
                return w;
        return nullptr;
    }
    // Add buttons are named "addActionType_" followed by the type's numeric code; code 2, for
    // example, gives "addActionType_2". If no visible button matches, the run stops.
    static void clickType(HotspotActionDialog* d, HotspotActionType type)
    {
        auto* button =
            qobject_cast<QPushButton*>(visibleChild(d, QStringLiteral("addActionType_%1").arg(type.code())));
        if (!button)
            qFatal("no button for type %d", type.code());
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Clicks the centre of the first visible descendant whose dynamic property, "fileName" for
    // file tiles or "sceneId" for scene tiles, equals value. If none matches, the run stops.
    static void pick(HotspotActionDialog* d, const char* property, const QString& value)
    {
        for (auto* tile : d->findChildren<QWidget*>()) {
            if (tile->isVisible() && tile->property(property).toString() == value) {
                QTest::mouseClick(tile, Qt::LeftButton, {}, tile->rect().center());
                return;
            }
        }
        qFatal("no tile %s", qPrintable(value));
    }
    // The index counts only visible remove buttons, in findChildren order. The tests treat that
    // order as the order of the listed entries, so index 1 is the second row shown.
    static void removeEntry(HotspotActionDialog* d, int index)
    {
        QList<QPushButton*> buttons;
        for (auto* b : d->findChildren<QPushButton*>("removeActionButton"))
            if (b->isVisible())
                buttons << b;
        QTest::mouseClick(buttons.at(index), Qt::LeftButton);
    }

  private slots:
    // Each slot starts from this project. It has one panorama, hall.jpg, holding hotspot hs001
    // with an empty actions list, and two 3D scenes with two objects and one object. There is also
    // one media file in each folder the pickers read.
    void init()
    {
        m_dir = std::make_unique<TempDir>();
        Json doc = KvrService::defaultKvr();
        // The actions array starts empty, so a new dialog shows the "nothing happens yet" note.
        doc["panoramas"] = Json::array({{{"panofile", "hall.jpg"},
                                         {"hotspots", Json::array({{{"hotspotid", "hs001"},
                                                                    {"title", "Front Door"},
                                                                    {"position", "0.0000,0.0000,-400.0000"},
                                                                    {"icon", "default.png"},
                                                                    {"actions", Json::array()}}})}}});
        // The object counts, 2 and 1, are what the scene tiles show as "2 objects" and "1 object".
        doc["threedeescenes"] =
            Json::array({{{"id", "scene_a"},
                          {"name", "Garden"},
                          {"objects", Json::array({Json::object(), Json::object()})}},
                         {{"id", "scene_b"}, {"name", "Attic"}, {"objects", Json::array({Json::object()})}}});
        writeText(kvr(), encodeProjectJson(doc));
        // kitchen.jpg is the only other panorama file on disk, so it is the tile that most
        // panorama picks click.
        writePicture(folder() / "panoramas" / "kitchen.jpg");
        writePicture(folder() / "images" / "menu.png");
        // Has a picture extension but text content, so its thumbnail must end in the "broken"
        // state.
        writeText(folder() / "images" / "broken.jpg", "not a picture");
        writeText(folder() / "videos" / "tour.mp4", "video");
        writeText(folder() / "audios" / "voice.mp3", "audio");
        writeText(folder() / "pdf" / "guide.pdf", "%PDF");
    }
    // Drops the TempDir so that the next slot gets a fresh folder.
    void cleanup() { m_dir.reset(); }

    // A fresh hotspot shows the header, the empty-state note, no entries and one add button for
    // each type in HotspotActionType::values() order.
    void aNewHotspotShowsTheNoteAndTheEightTypes()
    {
        auto d = open();
        QCOMPARE(d->titleLabel()->text(), QString("Actions"));
        QCOMPARE(d->subtitleLabel()->text(), QString("Front Door"));
        QCOMPARE(d->closeButton()->toolTip(), QString("Close"));
        QVERIFY(!d->isLoading());
        QVERIFY(entryLabels(d.get()).isEmpty());
        auto* note = qobject_cast<QLabel*>(visibleChild(d.get(), "noActionsNote"));
        QVERIFY(note);
        QCOMPARE(note->text(),
                 QString("Nothing happens yet when this hotspot is clicked. Add an action below."));
        QStringList labels;
        // Reads the button texts in values() order, so the comparison below also checks that the
        // buttons follow that order.
        for (HotspotActionType type : HotspotActionType::values())
            labels << qobject_cast<QPushButton*>(
                          visibleChild(d.get(), QStringLiteral("addActionType_%1").arg(type.code())))
                          ->text();
        QCOMPARE(labels,
                 QStringList({"Open Panorama", "Show Image", "Play a Video", "Play an Audio",
                              "Open a PDF file", "Open 3D Scene", "Open URL", "Execute JavaScript code"}));
        // findChild, not visibleChild, because the banner exists even while hidden and must be
        // found to check that it is hidden.
        QVERIFY(!d->findChild<QLabel*>("errorBanner")->isVisible());
        // The box keeps to its limits.
        QVERIFY(d->width() >= 440 && d->width() <= 560);
        QVERIFY(d->height() <= 620);
    }

    // Columns: the type code, the tile to click, the target stored in the file and the entry text
    // shown. Only the panorama target is the bare file name; the other targets carry their folder,
    // for example menu.png becomes "images/menu.png".
    void eachMediaTypeStoresItsTarget_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("shown");
        QTest::newRow("panorama") << 0 << "kitchen.jpg"
                                  << "kitchen.jpg"
                                  << "Open Panorama: kitchen.jpg";
        QTest::newRow("image") << 1 << "menu.png"
                               << "images/menu.png"
                               << "Show Image: menu.png";
        QTest::newRow("video") << 2 << "tour.mp4"
                               << "videos/tour.mp4"
                               << "Play a Video: tour.mp4";
        QTest::newRow("audio") << 3 << "voice.mp3"
                               << "audios/voice.mp3"
                               << "Play an Audio: voice.mp3";
        QTest::newRow("pdf") << 4 << "guide.pdf"
                             << "pdf/guide.pdf"
                             << "Open a PDF file: guide.pdf";
    }
    // Clicking an add button opens that type's picker, and clicking a file tile writes the action
    // at once and returns to the entry list.
    void eachMediaTypeStoresItsTarget()
    {
        QFETCH(int, code);
        QFETCH(QString, file);
        QFETCH(QString, target);
        QFETCH(QString, shown);
        auto d = open();
        // fromCode returns an optional, which is dereferenced because every data row uses a code
        // from 0 to 4.
        const auto type = *HotspotActionType::fromCode(code);
        clickType(d.get(), type);
        // While the picker is open, addingType holds the chosen type; after the pick it is empty
        // again, as checked further down.
        QCOMPARE(d->addingType(), std::optional<HotspotActionType>(type));
        // The heading repeats the type's own label, which is converted from its UTF-8 data and
        // size.
        QCOMPARE(qobject_cast<QLabel*>(visibleChild(d.get(), "addingHeading"))->text(),
                 QString::fromUtf8(type.label().data(), type.label().size()));
        waitPicker(d.get());
        QVERIFY(visibleChild(d.get(), "pickerList"));
        pick(d.get(), "fileName", file);

        QVERIFY(!d->addingType());
        QVERIFY(d->changed());
        // The stored action is an object with the numeric type and the target string, compared as
        // compact JSON text.
        JSON_EQ(hotspot()["actions"], Json::array({{{"type", code}, {"target", target.toStdString()}}}));
        QCOMPARE(entryLabels(d.get()), QStringList({shown}));
        QVERIFY(!visibleChild(d.get(), "noActionsNote"));
    }

    // Image tiles get a fileThumb whose "preview" property settles as loading finishes, so the
    // state is polled for up to 10 seconds. menu.png must reach "picture" and the text-only
    // broken.jpg must reach "broken". Video tiles get no thumbnail at all.
    void pictureFilesShowThumbnailsAndOthersAnIcon()
    {
        auto d = open();
        clickType(d.get(), HotspotActionType::showImage);
        waitPicker(d.get());
        QVERIFY(QTest::qWaitFor(
            [&] {
                QMap<QString, QString> states;
                for (auto* tile : d->findChildren<QWidget*>("pickableFileTile"))
                    if (auto* thumb = tile->findChild<QWidget*>("fileThumb"))
                        states[tile->property("fileName").toString()] = thumb->property("preview").toString();
                return states.value("menu.png") == "picture" && states.value("broken.jpg") == "broken";
            },
            10000));
        // Back returns to the add buttons, which must be visible again before another type can be
        // clicked.
        QVERIFY(visibleChild(d.get(), "backButton"));
        QTest::mouseClick(qobject_cast<QPushButton*>(visibleChild(d.get(), "backButton")), Qt::LeftButton);
        clickType(d.get(), HotspotActionType::playVideo);
        waitPicker(d.get());
        auto* tile = visibleChild(d.get(), "pickableFileTile");
        QVERIFY(tile && !tile->findChild<QWidget*>("fileThumb"));
    }

    // The template's hotspot icons are not pictures to show.
    void showImageOffersTheUsersPicturesNotTheHotspotIcons()
    {
        // default.png and pin.png must not be offered, while "pin (1).png" is. This shows that
        // exclusion goes by the exact file name, not by a prefix.
        writePicture(folder() / "images" / "default.png");
        writePicture(folder() / "images" / "pin.png");
        writePicture(folder() / "images" / "pin (1).png");
        auto d = open();
        clickType(d.get(), HotspotActionType::showImage);
        waitPicker(d.get());
        QStringList offered;
        for (auto* tile : d->findChildren<QWidget*>("pickableFileTile"))
            if (tile->isVisible())
                offered << tile->property("fileName").toString();
        // Sorted because the order of findChildren is not what is under test here.
        offered.sort();
        QCOMPARE(offered, QStringList({"broken.jpg", "menu.png", "pin (1).png"}));
    }

    // Adding the same panorama twice gives two identical actions; the dialog does not merge
    // duplicates.
    void theSameTypeCanBeAddedTwice()
    {
        auto d = open();
        for (int i = 0; i < 2; ++i) {
            clickType(d.get(), HotspotActionType::openPanorama);
            waitPicker(d.get());
            pick(d.get(), "fileName", "kitchen.jpg");
        }
        QCOMPARE(hotspot()["actions"].size(), std::size_t(2));
        QCOMPARE(entryLabels(d.get()),
                 QStringList({"Open Panorama: kitchen.jpg", "Open Panorama: kitchen.jpg"}));
    }

    // Gives the current panorama a unique title, gives two panoramas the same title "Kitchen", and
    // puts cellar.jpg on disk without any project entry.
    void openPanoramaListsTitlesAndStoresTheFileName()
    {
        Json doc = decodeJson(readText(kvr()), "KVRProject.kvr");
        doc["panoramas"][0]["title"] = "Entrance Hall";
        doc["panoramas"].push_back({{"panofile", "kitchen.jpg"}, {"title", "Kitchen"}});
        doc["panoramas"].push_back({{"panofile", "pantry.jpg"}, {"title", "Kitchen"}});
        writeText(kvr(), encodeProjectJson(doc));
        // hall.jpg is the panorama that owns the hotspot, yet it is still offered as a target.
        writePicture(folder() / "panoramas" / "hall.jpg");
        writePicture(folder() / "panoramas" / "pantry.jpg");
        writePicture(folder() / "panoramas" / "cellar.jpg"); // not in the project's list: no title

        auto d = open();
        clickType(d.get(), HotspotActionType::openPanorama);
        waitPicker(d.get());
        QStringList rows;
        for (auto* tile : d->findChildren<QWidget*>("pickableFileTile"))
            if (tile->isVisible()) {
                // The detail label may be missing from a tile, which the row text shows as an
                // empty part after the slash.
                auto* detail = tile->findChild<ElidedLabel*>("tileDetail");
                rows << tile->property("fileName").toString() + " = " +
                            tile->findChild<ElidedLabel*>("tileTitle")->text() + " / " +
                            (detail ? detail->text() : QString());
            }
        // Expected rows: a panorama with no entry takes its file stem as title ("cellar") plus the
        // file name, and the two "Kitchen" tiles show their file names. The unique "Entrance Hall"
        // gets no detail text.
        rows.sort();
        // The file name only where the title does not tell the panoramas apart.
        QCOMPARE(rows, QStringList({"cellar.jpg = cellar / cellar.jpg", "hall.jpg = Entrance Hall / ",
                                    "kitchen.jpg = Kitchen / kitchen.jpg", "pantry.jpg = Kitchen / pantry.jpg"}));
        pick(d.get(), "fileName", "pantry.jpg");
        // The stored target is the file name, not the title, even though two panoramas share a
        // title.
        JSON_EQ(hotspot()["actions"], Json::array({{{"type", 0}, {"target", "pantry.jpg"}}}));
    }

    // Scene tiles show the scene name and an object count that uses the singular for 1. The stored
    // target is "3dscene:" plus the id, while the entry shows the name again.
    void openSceneListsTheScenesAndStoresItsId()
    {
        auto d = open();
        clickType(d.get(), HotspotActionType::open3DScene);
        waitPicker(d.get());
        QStringList tiles;
        for (auto* tile : d->findChildren<QWidget*>("pickableSceneTile"))
            tiles << tile->findChild<ElidedLabel*>("tileTitle")->text() + " / " +
                         tile->findChild<ElidedLabel*>("tileDetail")->text();
        // Scenes are told apart by their names, never by their ids.
        QCOMPARE(tiles, QStringList({"Garden / 2 objects", "Attic / 1 object"}));
        pick(d.get(), "sceneId", "scene_b");
        JSON_EQ(hotspot()["actions"], Json::array({{{"type", 5}, {"target", "3dscene:scene_b"}}}));
        QCOMPARE(entryLabels(d.get()), QStringList({"Open 3D Scene: Attic"}));
    }

    // The dialog is parented to a 1280×800 window. Its geometry and the close button's global
    // position are recorded once and checked after each step. The check macros return only from
    // the lambda, so the steps after a recorded failure still run.
    void theFrameAndCloseButtonStayStillWhileTheContentChanges()
    {
        QWidget window;
        window.resize(1280, 800);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        HotspotActionDialog d(&window, folder(), "hall.jpg", "hs001", "Front Door");
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        const QRect frame = d.geometry();
        const QPoint close = d.closeButton()->mapToGlobal(QPoint(0, 0));
        auto still = [&](const char* step) {
            QVERIFY2(d.geometry() == frame, step);
            QVERIFY2(d.closeButton()->mapToGlobal(QPoint(0, 0)) == close, step);
        };
        // Rows added one by one, a picker opened and left, a long script: the
        // body scrolls, the frame stays.
        for (int i = 0; i < 8; ++i) {
            clickType(&d, HotspotActionType::openPanorama);
            waitPicker(&d);
            still("picker");
            pick(&d, "fileName", "kitchen.jpg");
            // Processes pending events so that layout changes from the pick are applied before the
            // geometry is compared.
            QCoreApplication::processEvents();
            still("after a pick");
        }
        QCOMPARE(entryLabels(&d).size(), 8);
        clickType(&d, HotspotActionType::executeJs);
        // A seven-line script, so the script panel also grows taller than the space it has.
        d.findChild<QPlainTextEdit*>("jsField")->setPlainText("a();\nb();\nc();\nd();\ne();\nf();\ng();");
        QCoreApplication::processEvents();
        still("script");
        QTest::mouseClick(d.findChild<QPushButton*>("backButton"), Qt::LeftButton);
        QCoreApplication::processEvents();
        still("back home");
        auto* scroll = d.findChild<QScrollArea*>("actionBodyScroll");
        // A maximum above 0 shows that the entry list overflows into the scroll area instead of
        // making the dialog grow.
        QVERIFY(scroll->verticalScrollBar()->maximum() > 0); // the rows scroll inside
        // The frame checked throughout also stays within the same limits as on first open: 440 to
        // 560 wide and at most 620 tall.
        QVERIFY(frame.height() <= 620 && frame.width() >= 440 && frame.width() <= 560);
    }

    // Removing the videos folder and the "threedeescenes" key leaves both pickers with nothing to
    // offer. Each picker must then show where to add items.
    void nothingToPickShowsWhereToAddIt()
    {
        fs::remove_all(folder() / "videos");
        Json doc = decodeJson(readText(kvr()), "KVRProject.kvr");
        doc.erase("threedeescenes");
        writeText(kvr(), encodeProjectJson(doc));
        auto d = open();
        clickType(d.get(), HotspotActionType::playVideo);
        waitPicker(d.get());
        QCOMPARE(qobject_cast<QLabel*>(visibleChild(d.get(), "emptyTitle"))->text(),
                 QString("No files in \"videos/\" yet"));
        // The hint takes its list of file types from ProjectMediaService::allowedLabelFor, so the
        // text follows that service.
        QCOMPARE(qobject_cast<QLabel*>(visibleChild(d.get(), "emptyHint"))->text(),
                 QString("Add ") +
                     QString::fromStdString(ProjectMediaService::allowedLabelFor(MediaKind::video)) +
                     " files from the matching tab first, then come back here.");
        // Back goes home without writing.
        const std::string before = readText(kvr());
        // The raw file text saved above is compared after both empty pickers, which shows that
        // neither one wrote anything.
        QTest::mouseClick(qobject_cast<QPushButton*>(visibleChild(d.get(), "backButton")), Qt::LeftButton);
        QVERIFY(!d->addingType());
        QVERIFY(visibleChild(d.get(), "noActionsNote"));

        clickType(d.get(), HotspotActionType::open3DScene);
        waitPicker(d.get());
        QCOMPARE(qobject_cast<QLabel*>(visibleChild(d.get(), "emptyTitle"))->text(),
                 QString("No 3D scenes in this project yet"));
        QCOMPARE(qobject_cast<QLabel*>(visibleChild(d.get(), "emptyHint"))->text(),
                 QString("Create one from the \"3D Scenes\" tab first, then come back here to link it."));
        QCOMPARE(readText(kvr()), before);
        QVERIFY(!d->changed());
    }

    // A URL lives in the hotspot's own "url" field, not in the actions array, and there is only
    // one. Saving trims surrounding spaces, reopening refills the field, and saving an empty field
    // deletes the key.
    void urlIsSavedReplacedRefilledAndRemoved()
    {
        auto d = open();
        clickType(d.get(), HotspotActionType::openUrl);
        auto* field = qobject_cast<QLineEdit*>(visibleChild(d.get(), "urlField"));
        // Opening the URL panel puts the focus on the field, so the user can type at once.
        QVERIFY(field && field->text().isEmpty() && d->focusWidget() == field);
        QVERIFY(!field->placeholderText().isEmpty());
        QTest::keyClicks(field, "  https://one.example  ");
        QTest::mouseClick(qobject_cast<QPushButton*>(visibleChild(d.get(), "saveButton")), Qt::LeftButton);
        QCOMPARE(hotspot()["url"].get<std::string>(), std::string("https://one.example"));
        QCOMPARE(entryLabels(d.get()), QStringList({"Open URL: https://one.example"}));

        // Opening the panel again shows the stored URL; Enter saves the new one.
        clickType(d.get(), HotspotActionType::openUrl);
        field = qobject_cast<QLineEdit*>(visibleChild(d.get(), "urlField"));
        QCOMPARE(field->text(), QString("https://one.example"));
        field->setText("https://two.example");
        // Return in the field saves just like the save button.
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(hotspot()["url"].get<std::string>(), std::string("https://two.example"));
        QCOMPARE(entryLabels(d.get()), QStringList({"Open URL: https://two.example"}));

        // An empty URL removes it.
        clickType(d.get(), HotspotActionType::openUrl);
        qobject_cast<QLineEdit*>(visibleChild(d.get(), "urlField"))->clear();
        QTest::mouseClick(qobject_cast<QPushButton*>(visibleChild(d.get(), "saveButton")), Qt::LeftButton);
        QVERIFY(!hotspot().contains("url"));
        QVERIFY(entryLabels(d.get()).isEmpty());
    }

    // Each row gives what is typed, what the field holds after focus leaves it, and the start of
    // the refusal message ("" when accepted).
    void urlFieldShowsTheLinkTheTourOpensAndRefusesUnsafeOnes_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");   // in the field after leaving it
        QTest::addColumn<QString>("refusal"); // the start of the message, or ""
        QTest::newRow("host and path") << "www.example.org/menu" << "https://www.example.org/menu" << "";
        QTest::newRow("bare host") << "  example.org " << "https://example.org" << "";
        QTest::newRow("web link kept") << "http://example.org/a?b=1" << "http://example.org/a?b=1" << "";
        QTest::newRow("mail") << "mailto:info@example.org" << "mailto:info@example.org" << "";
        QTest::newRow("phone") << "tel:+3212345" << "tel:+3212345" << "";
        // A relative project path such as "pdf/brochure.pdf" is left as it is.
        QTest::newRow("project file") << "pdf/brochure.pdf" << "pdf/brochure.pdf" << "";
        // Refused schemes are matched regardless of letter case and of leading spaces, and the
        // refused text stays exactly as it was typed.
        QTest::newRow("javascript") << "javascript:alert(1)" << "javascript:alert(1)"
                                    << "Links starting with \"javascript:\" are not allowed";
        QTest::newRow("javascript, any case") << " JaVaScRiPt:alert(1)" << " JaVaScRiPt:alert(1)"
                                              << "Links starting with \"javascript:\" are not allowed";
        QTest::newRow("data") << "data:text/html,<b>x</b>" << "data:text/html,<b>x</b>"
                              << "Links starting with \"data:\" are not allowed";
        QTest::newRow("file") << "file:///etc/passwd" << "file:///etc/passwd"
                              << "Links starting with \"file:\" are not allowed";
        QTest::newRow("vbscript") << "vbscript:msgbox" << "vbscript:msgbox"
                                  << "Links starting with \"vbscript:\" are not allowed";
    }

    void urlFieldShowsTheLinkTheTourOpensAndRefusesUnsafeOnes()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(QString, refusal);
        auto d = open();
        d->show();
        // Waits until the window is active, because the focus checks and the Tab key need real
        // keyboard focus.
        QVERIFY(QTest::qWaitForWindowActive(d.get()));
        clickType(d.get(), HotspotActionType::openUrl);
        auto* field = qobject_cast<QLineEdit*>(visibleChild(d.get(), "urlField"));
        QVERIFY(field && field->hasFocus());
        field->setText(typed);
        // Leaving the field.
        QTest::keyClick(field, Qt::Key_Tab);
        QVERIFY(!field->hasFocus());
        QCOMPARE(field->text(), shown);
        auto* message = d->findChild<QLabel*>("urlMessage");
        QCOMPARE(message->isVisible(), !refusal.isEmpty());
        if (!refusal.isEmpty())
            QVERIFY2(message->text().startsWith(refusal), qPrintable(message->text()));

        const std::string before = readText(kvr());
        QTest::mouseClick(qobject_cast<QPushButton*>(visibleChild(d.get(), "saveButton")), Qt::LeftButton);
        if (refusal.isEmpty()) {
            // Accepted links are stored trimmed, and the entry repeats the stored value.
            QCOMPARE(QString::fromStdString(hotspot()["url"].get<std::string>()), shown.trimmed());
            QCOMPARE(entryLabels(d.get()), QStringList({"Open URL: " + shown.trimmed()}));
            return;
        }
        // Refused: nothing written, the panel stays with the text and the reason.
        QCOMPARE(readText(kvr()), before);
        // After a refusal the panel stays open with the same text and message, and the field keeps
        // focus so the user can correct it.
        QCOMPARE(d->addingType(), std::optional<HotspotActionType>(HotspotActionType::openUrl));
        QCOMPARE(field->text(), shown);
        QVERIFY(message->isVisible());
        QVERIFY(field->hasFocus());
        QVERIFY(!d->changed());
        // Enter refuses it the same way.
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(readText(kvr()), before);
    }

    // A script is stored in the hotspot's "js" field exactly as typed, with its inner spaces and
    // newlines. Its entry shows the first line followed by " …" when more lines follow. A script
    // of only whitespace deletes the key.
    void scriptIsSavedRefilledListedByItsFirstLineAndRemoved()
    {
        auto d = open();
        clickType(d.get(), HotspotActionType::executeJs);
        auto* field = qobject_cast<QPlainTextEdit*>(visibleChild(d.get(), "jsField"));
        QVERIFY(field && d->focusWidget() == field);
        QCOMPARE(field->placeholderText(), QString("console.log('hotspot clicked');"));
        QTest::keyClicks(field, "let a = 1;");
        QTest::keyClick(field, Qt::Key_Return);
        QTest::keyClicks(field, "a++;");
        QTest::keyClick(field, Qt::Key_Return);
        QTest::keyClicks(field, "  console.log(a);  ");
        QTest::mouseClick(qobject_cast<QPushButton*>(visibleChild(d.get(), "saveButton")), Qt::LeftButton);
        // The trailing spaces of the last line survive, because the script is not trimmed.
        const std::string script = "let a = 1;\na++;\n  console.log(a);  ";
        QCOMPARE(hotspot()["js"].get<std::string>(), script);
        QCOMPARE(entryLabels(d.get()), QStringList({"Execute JavaScript code: let a = 1; …"}));

        clickType(d.get(), HotspotActionType::executeJs);
        field = qobject_cast<QPlainTextEdit*>(visibleChild(d.get(), "jsField"));
        // Reopening the panel refills the field with the whole stored script.
        QCOMPARE(field->toPlainText(), QString::fromStdString(script));

        // A blank script removes it.
        field->setPlainText("  \n ");
        QTest::mouseClick(qobject_cast<QPushButton*>(visibleChild(d.get(), "saveButton")), Qt::LeftButton);
        QVERIFY(!hotspot().contains("js"));
    }

    // Entries list the actions in stored order, then the URL, then the script. An action pointing
    // at a missing scene id gets a fallback text instead of a name.
    void entriesListActionsThenUrlThenScript()
    {
        Json entry = hotspot();
        entry["actions"] = Json::array({{{"type", 1}, {"target", "images/a.png"}},
                                        {{"type", 5}, {"target", "3dscene:scene_a"}},
                                        {{"type", 2}, {"target", "videos/b.mp4"}},
                                        {{"type", 5}, {"target", "3dscene:scene_gone"}}});
        entry["url"] = "https://x.example";
        entry["js"] = "run()";
        setHotspot(entry);
        auto d = open();
        QCOMPARE(entryLabels(d.get()),
                 QStringList({"Show Image: a.png", "Open 3D Scene: Garden", "Play a Video: b.mp4",
                              "Open 3D Scene: A 3D scene that is no longer in the project",
                              "Open URL: https://x.example", "Execute JavaScript code: run()"}));
        // Each entry's remove button, the URL's and the script's included, carries the tooltip
        // "Remove".
        for (auto* b : d->findChildren<QPushButton*>("removeActionButton"))
            QCOMPARE(b->toolTip(), QString("Remove"));

        // Removing the second of three removes exactly that one.
        removeEntry(d.get(), 1);
        JSON_EQ(hotspot()["actions"], Json::array({{{"type", 1}, {"target", "images/a.png"}},
                                                   {{"type", 2}, {"target", "videos/b.mp4"}},
                                                   {{"type", 5}, {"target", "3dscene:scene_gone"}}}));
        // The rows are now a.png, b.mp4, the missing scene, the URL and the script, so index 2 is
        // the missing-scene action.
        removeEntry(d.get(), 2);
        JSON_EQ(hotspot()["actions"], Json::array({{{"type", 1}, {"target", "images/a.png"}},
                                                   {{"type", 2}, {"target", "videos/b.mp4"}}}));
        // The URL entry and the script entry remove their own fields.
        removeEntry(d.get(), 2);
        QVERIFY(!hotspot().contains("url"));
        QVERIFY(hotspot().contains("js"));
        // With the URL gone, index 2 is the script row.
        removeEntry(d.get(), 2);
        QVERIFY(!hotspot().contains("js"));
        QCOMPARE(entryLabels(d.get()), QStringList({"Show Image: a.png", "Play a Video: b.mp4"}));
        QVERIFY(d->changed());
    }

    // A non-object value in the actions array is not listed, and it is kept when saving. The entry
    // index counts only real actions: removing entry 1 (b.mp4) deletes array element 2, and
    // "stray" stays at element 0.
    void removingSkipsStoredValuesThatAreNotActions()
    {
        // A hand-edited list with a stray value before the action the user removes.
        Json entry = hotspot();
        entry["actions"] = Json::array(
            {"stray", {{"type", 1}, {"target", "images/a.png"}}, {{"type", 2}, {"target", "videos/b.mp4"}}});
        setHotspot(entry);
        auto d = open();
        QCOMPARE(entryLabels(d.get()), QStringList({"Show Image: a.png", "Play a Video: b.mp4"}));
        removeEntry(d.get(), 1);
        JSON_EQ(hotspot()["actions"], Json::array({"stray", {{"type", 1}, {"target", "images/a.png"}}}));
    }

    // With the hotspots list emptied, hs001 cannot be found. Only the banner shows; the entry list
    // and the add buttons stay hidden.
    void aDeletedHotspotShowsOnlyTheBanner()
    {
        Json doc = decodeJson(readText(kvr()), "KVRProject.kvr");
        doc["panoramas"][0]["hotspots"] = Json::array();
        writeText(kvr(), encodeProjectJson(doc));
        auto d = open();
        auto* banner = d->findChild<QLabel*>("errorBanner");
        QVERIFY(banner->isVisible());
        QCOMPARE(banner->text(), QString("Hotspot not found (it may have been deleted)."));
        QVERIFY(!visibleChild(d.get(), "actionsHome"));
        QVERIFY(!visibleChild(d.get(), "addActionType_0"));
    }

    // An "actions" value that is a string instead of an array makes loading fail. The banner text
    // starts with "Failed to load hotspot:", a newline and the file name.
    void aHotspotOfTheWrongShapeShowsTheLoadError()
    {
        Json entry = hotspot();
        entry["actions"] = "not a list";
        setHotspot(entry);
        auto d = open();
        auto* banner = d->findChild<QLabel*>("errorBanner");
        QVERIFY(banner->isVisible());
        QVERIFY(banner->text().startsWith("Failed to load hotspot:\nKVRProject.kvr"));
        QVERIFY(!visibleChild(d.get(), "actionsHome"));
    }

    // What is damaged elsewhere in the file does not keep this hotspot from loading.
    void damageElsewhereLeavesTheHotspotLoaded_data()
    {
        // Each row gives a JSON pointer into the project and the JSON text to put there. An array
        // index one past the end, like /panoramas/1, adds a new element.
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("value");
        QTest::newRow("another panorama's hotspot of the wrong shape")
            << "/panoramas/1" << R"({"panofile": "kitchen.jpg", "hotspots": [{"hotspotid": "x", "title": 5}]})";
        QTest::newRow("another 3D scene of the wrong shape")
            << "/threedeescenes/2" << R"({"id": "scene_c", "name": 5})";
        QTest::newRow("tour map of the wrong shape") << "/tourmap" << R"({"hotspots": "pins"})";
        QTest::newRow("tour title of the wrong kind") << "/title" << "5";
        QTest::newRow("settings of the wrong kind") << "/settings" << R"("none")";
        QTest::newRow("start view of the wrong kind") << "/panoramas/0/startview" << "[1, 2]";
    }
    void damageElsewhereLeavesTheHotspotLoaded()
    {
        QFETCH(QString, where);
        QFETCH(QString, value);
        Json entry = hotspot();
        entry["actions"] = Json::array({{{"type", 5}, {"target", "3dscene:scene_a"}}});
        setHotspot(entry);
        Json doc = decodeJson(readText(kvr()), "KVRProject.kvr");
        // The damage is written after the valid action is set, so only the pointed-to part of the
        // file is changed.
        doc[Json::json_pointer(where.toStdString())] = Json::parse(value.toStdString());
        writeText(kvr(), encodeProjectJson(doc));
        auto d = open();
        QVERIFY(!d->findChild<QLabel*>("errorBanner")->isVisible());
        QCOMPARE(entryLabels(d.get()), QStringList({"Open 3D Scene: Garden"}));
        // The add buttons remain, which shows the dialog is usable and not only displaying.
        QVERIFY(visibleChild(d.get(), "addActionType_0"));
    }

    // The project file is broken after the URL panel has opened, so the save fails. The banner
    // shows the "Failed to save URL:" prefix, and the panel keeps the typed text.
    void storeFailuresShowTheirPrefix()
    {
        auto d = open();
        clickType(d.get(), HotspotActionType::openUrl);
        qobject_cast<QLineEdit*>(visibleChild(d.get(), "urlField"))->setText("https://x.example");
        writeText(kvr(), "{ broken");
        QTest::mouseClick(qobject_cast<QPushButton*>(visibleChild(d.get(), "saveButton")), Qt::LeftButton);
        auto* banner = d->findChild<QLabel*>("errorBanner");
        QVERIFY(banner->isVisible());
        QVERIFY(banner->text().startsWith("Failed to save URL:\nKVRProject.kvr"));
        // The panel stays with what was typed, and nothing counts as changed.
        QCOMPARE(d->addingType(), std::optional<HotspotActionType>(HotspotActionType::openUrl));
        QCOMPARE(qobject_cast<QLineEdit*>(visibleChild(d.get(), "urlField"))->text(),
                 QString("https://x.example"));
        // A failed save does not mark the dialog as changed.
        QVERIFY(!d->changed());

        QTest::mouseClick(qobject_cast<QPushButton*>(visibleChild(d.get(), "backButton")), Qt::LeftButton);
        // The scene picker reads the same broken file, and the same banner then shows the "Failed
        // to load 3D scenes:" prefix.
        clickType(d.get(), HotspotActionType::open3DScene);
        waitPicker(d.get());
        QVERIFY(banner->text().startsWith("Failed to load 3D scenes:\nKVRProject.kvr"));
    }

    void closingHandsBackTheChangedFlag_data()
    {
        QTest::addColumn<bool>("change");
        QTest::addColumn<bool>("closeButton");
        // The close button hands back the changed flag. Escape hands back no value at all, even
        // after a change.
        QTest::addColumn<int>("expected"); // -1: nothing, 0: false, 1: true
        QTest::newRow("close, no change") << false << true << 0;
        QTest::newRow("close after a change") << true << true << 1;
        QTest::newRow("escape after a change") << true << false << -1;
        QTest::newRow("escape, no change") << false << false << -1;
    }
    void closingHandsBackTheChangedFlag()
    {
        QFETCH(bool, change);
        QFETCH(bool, closeButton);
        QFETCH(int, expected);
        // The lambda is passed to whenShown before the blocking showHotspotActionDialog call, and
        // drives the dialog that call shows. startAdding and saveUrl are called directly instead
        // of through clicks.
        whenShown<HotspotActionDialog>([&](HotspotActionDialog* d) {
            if (change) {
                d->startAdding(HotspotActionType::openUrl);
                qobject_cast<QLineEdit*>(visibleChild(d, "urlField"))->setText("https://x.example");
                d->saveUrl();
            }
            if (closeButton)
                QTest::mouseClick(d->closeButton(), Qt::LeftButton);
            else
                QTest::keyClick(d, Qt::Key_Escape);
        });
        // The id and title match the hotspot written in init, so the dialog finds hs001 in
        // hall.jpg.
        Hotspot h;
        h.hotspotId = "hs001";
        h.title = "Front Door";
        const std::optional<bool> result = showHotspotActionDialog(nullptr, h, "hall.jpg", folder());
        if (expected < 0)
            QVERIFY(!result);
        else
            QCOMPARE(result, std::optional<bool>(expected == 1));
        // The URL is on disk exactly when a change was made, whichever way the dialog was closed,
        // so Escape does not undo saved edits.
        QCOMPARE(hotspot().contains("url"), change);
    }
};

// QTEST_MAIN supplies main() for this class. The .moc include is needed because the Q_OBJECT class
// is declared in this .cpp file.
QTEST_MAIN(HotspotActionDialogTest)
#include "hotspot_action_dialog_test.moc"
