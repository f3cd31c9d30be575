// The scene inspector: every edit reaches the page as a copy of the object or
// environment it was given; typed numbers on Enter or on leaving the field,
// the name only on Enter.
#include "core/models/color.h"
#include "core/project/scene_3d_service.h"
#include "ui/widgets/asset_chooser_dialog.h"
#include "ui/scenes/color_picker_dialog.h"
#include "ui/scenes/scene_3d_inspector.h"
#include "ui/support/ui_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace kivra;
using namespace kivra::ui;

namespace {

// The reference object used by most tests. Later results are compared against it to prove that
// only one field changed. Its color shows as "#00ff00" and its opacity 0.8 puts the slider at 800.
// Scale is not given, yet the tests expect 1.00 to be shown.
Scene3DObject cube()
{
    return Scene3DObject::fromJson(Json{{"id", "obj_1_cube"},
                                        {"type", "cube"},
                                        {"name", "Cube"},
                                        {"posX", 1.0},
                                        {"posY", 0.5},
                                        {"posZ", -3.0},
                                        {"rotY", 45.0},
                                        {"color", 0x00FF00},
                                        {"opacity", 0.8},
                                        {"width", 1.0},
                                        {"height", 1.0},
                                        {"depth", 1.0}});
}

// An inspector wired like the page wires it: every change is recorded and
// shown again.
struct Panel {
    // Kept alive for the whole panel; declared first so the inspector is destroyed before it.
    test::UiFixture ui;
    test::TempDir project;
    // Every object the inspector commits, in order. The tests count its entries to know how many
    // writes happened.
    std::vector<Scene3DObject> objects;
    // Every environment the inspector commits, in order.
    std::vector<Scene3DEnvironment> environments;
    // Live previews, such as colours tried in the picker. They are recorded but never change
    // current, so a cancelled pick can be checked separately from commits.
    std::vector<Scene3DObject> objectPreviews;
    std::vector<Scene3DEnvironment> environmentPreviews;
    // How many times the delete callback ran.
    int deletes = 0;
    std::unique_ptr<Scene3DInspector> inspector;
    // The object the inspector is showing; nullopt means nothing is selected.
    std::optional<Scene3DObject> current;
    Scene3DEnvironment environment;

    // The commit callbacks record the value, store it as current or environment, and call show()
    // again. Each change is therefore drawn again from the stored value, as the page does, so a
    // test sees the formatted result such as "2.00".
    explicit Panel(std::optional<Scene3DObject> object = cube(), Scene3DEnvironment env = {})
        : current(std::move(object)), environment(std::move(env))
    {
        inspector = std::make_unique<Scene3DInspector>(
            project.path(),
            [this](const Scene3DObject& o) {
                objects.push_back(o);
                current = o;
                show();
            },
            [this](const Scene3DEnvironment& e) {
                environments.push_back(e);
                environment = e;
                show();
            });
        inspector->setPreviewHandlers(
            [this](const Scene3DObject& o) { objectPreviews.push_back(o); },
            [this](const Scene3DEnvironment& e) { environmentPreviews.push_back(e); });
        inspector->resize(320, 900);
        show();
        inspector->show();
        // Waits until the window is on screen, so focus changes, key presses and mouse clicks
        // reach the fields.
        QVERIFY(QTest::qWaitForWindowExposed(inspector.get()));
    }
    // A delete callback is passed only while an object is selected. An empty DeleteRequested hides
    // the delete button, which the last test checks.
    void show()
    {
        inspector->setState(current, environment,
                            current ? Scene3DInspector::DeleteRequested([this] { ++deletes; })
                                    : Scene3DInspector::DeleteRequested());
    }
    template <typename T = QLineEdit> T* field(const char* name) const
    {
        // Looks a child up by object name. The result is null when no child of type T has that
        // name.
        return inspector->findChild<T*>(QString::fromLatin1(name));
    }
    QLineEdit* hexOf(const char* colorField) const
    {
        // Each colour field is a composite widget; its hex text sits in an inner child named
        // hexField.
        return inspector->findChild<QWidget*>(QString::fromLatin1(colorField))
            ->findChild<QLineEdit*>("hexField");
    }
};

void typeAndEnter(QLineEdit* field, const QString& text)
{
    field->setFocus();
    // Select all and Backspace clear the field, so the typed text replaces the old one. With empty
    // text, Return is still sent on the empty field.
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}

// Runs `answer` on the next modal dialog that opens.
void onNextDialog(std::function<void(QDialog*)> answer)
{
    // Polls every 10 ms because the dialog is opened modally and the call that opens it does not
    // return until the dialog closes; the timer keeps firing inside the dialog's own event loop.
    // It answers the first visible modal dialog, then stops and deletes itself. Nested calls
    // answer a dialog that opens another. If no dialog ever appears, the timer keeps polling.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        answer(dialog);
    });
    timer->start();
}

// Picks the file named `name` in the next asset chooser, after checking its title.
void chooseInNextAssetChooser(const QString& title, const std::string& name)
{
    // Waits until the chooser has finished loading before it lists the files. Only the file name
    // is matched, not the folder. If no file matches, the test fails with that name.
    onNextDialog([title, name](QDialog* dialog) {
        auto* chooser = qobject_cast<AssetChooserDialog*>(dialog);
        QVERIFY(chooser);
        QCOMPARE(chooser->windowTitle(), title);
        QTRY_VERIFY(!chooser->isLoading());
        for (const auto& file : chooser->files()) {
            if (file.filename() == name) {
                chooser->choose(file);
                return;
            }
        }
        QFAIL(("no file " + name).c_str());
    });
}

} // namespace

class Scene3DInspectorTest : public QObject {
    Q_OBJECT

  private slots:
    void showsTheObjectsValues()
    {
        Panel p;
        // Every number is shown with two decimals. Opacity maps 0..1 onto a slider of 0..1000, so
        // 0.8 reads 800. The texture picker stays hidden because the cube uses a colour material.
        QCOMPARE(p.field("nameField")->text(), QStringLiteral("Cube"));
        QCOMPARE(p.field<QLabel>("typeValue")->text(), QStringLiteral("cube"));
        QCOMPARE(p.field("posX")->text(), QStringLiteral("1.00"));
        QCOMPARE(p.field("posZ")->text(), QStringLiteral("-3.00"));
        QCOMPARE(p.field("rotY")->text(), QStringLiteral("45.00"));
        QCOMPARE(p.field("scaleX")->text(), QStringLiteral("1.00"));
        QCOMPARE(p.hexOf("objectColor")->text(), QStringLiteral("#00ff00"));
        QVERIFY(p.field<QWidget>("objectColor")->isVisibleTo(p.inspector.get()));
        QVERIFY(!p.field<QWidget>("textureField")->isVisibleTo(p.inspector.get()));
        QCOMPARE(p.field<QSlider>("opacitySlider")->value(), 800);
        QCOMPARE(p.field<QLabel>("opacityValue")->text(), QStringLiteral("0.80"));
        QCOMPARE(p.field<QLabel>("noActionsNote")->text(), QStringLiteral("No actions yet."));
        QVERIFY(p.field<QPushButton>("deleteObjectButton")->isVisibleTo(p.inspector.get()));
        QCOMPARE(p.inspector->currentTab(), 0);

        // Nothing selected: the note instead of the fields.
        p.current.reset();
        // With current empty, show() passes no object and no delete callback; the note replaces
        // the fields.
        p.show();
        QVERIFY(p.field<QLabel>("noSelectionNote")->isVisibleTo(p.inspector.get()));
        QCOMPARE(p.field<QLabel>("noSelectionNote")->text(),
                 QStringLiteral("Click an object in the viewport\nto edit its properties."));
    }

    void numberFieldsApplyOnEnterAndReadCommasAsZero()
    {
        Panel p;
        // Each case types into one field and presses Enter. Text that does not parse as a whole
        // number reads as 0. A comma is not a decimal mark, so "1,5" gives 0. Surrounding spaces
        // are trimmed, exponents and a bare leading or trailing dot are accepted, and overflow or
        // "Infinity" gives 0, so no non-finite value is stored.
        const struct {
            const char* field;
            QString text;
            double expected;
        } cases[] = {
            {"posY", QStringLiteral("1,5"), 0},    {"posX", QStringLiteral(" -2.5 "), -2.5},
            {"rotX", QStringLiteral("1e3"), 1000}, {"scaleZ", QStringLiteral("abc"), 0},
            {"scaleY", QStringLiteral(".5"), 0.5}, {"rotZ", QStringLiteral("+7."), 7},
            {"posZ", QStringLiteral("1e999"), 0},  {"posZ", QStringLiteral("Infinity"), 0},
        };
        for (const auto& c : cases) {
            // Taken again on every pass, because each commit replaces current; earlier cases have
            // already changed other fields.
            const Scene3DObject before = *p.current;
            typeAndEnter(p.field(c.field), c.text);
            QVERIFY2(!p.objects.empty(), c.field);
            const Scene3DObject& after = p.objects.back();
            const QString name = QString::fromLatin1(c.field);
            // Only the confirmed coordinate changes; the other two are the object's.
            const std::map<QString, double> values = {
                {"posX", after.posX},     {"posY", after.posY},     {"posZ", after.posZ},
                {"rotX", after.rotX},     {"rotY", after.rotY},     {"rotZ", after.rotZ},
                {"scaleX", after.scaleX}, {"scaleY", after.scaleY}, {"scaleZ", after.scaleZ}};
            // Picks the one transform value named by the case out of the committed object.
            QCOMPARE(values.at(name), c.expected);
            // Putting back all nine transform values must give back the object from before, so
            // name, colour, material and actions were left untouched.
            QCOMPARE(after.copyWith({.posX = before.posX,
                                     .posY = before.posY,
                                     .posZ = before.posZ,
                                     .rotX = before.rotX,
                                     .rotY = before.rotY,
                                     .rotZ = before.rotZ,
                                     .scaleX = before.scaleX,
                                     .scaleY = before.scaleY,
                                     .scaleZ = before.scaleZ}),
                     before);
            // The field is drawn again from the stored value with two decimals: "1e3" shows
            // "1000.00" and "abc" shows "0.00".
            QCOMPARE(p.field(c.field)->text(), QString::number(c.expected, 'f', 2));
        }
        // One commit per case. That includes the second posZ case: posZ was already 0, yet Enter
        // after typing "Infinity" still writes.
        QCOMPARE(p.objects.size(), std::size_t(std::size(cases)));
        // The first commit is the posY case, so posX and posZ still hold the cube's values there.
        QCOMPARE(p.objects[0].posX, 1.0);
        QCOMPARE(p.objects[0].posZ, -3.0);
    }

    // X = 2 and then Tab (or a click in another field) moves the object as
    // Enter does, once; a field left as it shows its value writes nothing.
    void numberFieldsApplyWhenLeft()
    {
        // "Enter, then Tab" proves the value is written once: the focus-out after Enter adds no
        // second commit.
        const struct {
            const char* how;
            std::function<void(Panel&, QLineEdit*)> leave;
        } ways[] = {
            {"Tab", [](Panel&, QLineEdit* field) { QTest::keyClick(field, Qt::Key_Tab); }},
            {"a click in another field",
             [](Panel& p, QLineEdit*) { QTest::mouseClick(p.field("scaleY"), Qt::LeftButton); }},
            {"Enter, then Tab",
             [](Panel&, QLineEdit* field) {
                 QTest::keyClick(field, Qt::Key_Return);
                 QTest::keyClick(field, Qt::Key_Tab);
             }},
        };
        for (const auto& way : ways) {
            Panel p;
            // Keyboard focus, and so the focus-out that applies the value, only works in the
            // active window.
            QApplication::setActiveWindow(p.inspector.get());
            QVERIFY(QTest::qWaitForWindowActive(p.inspector.get()));
            QLineEdit* x = p.field("posX");
            x->setFocus();
            x->selectAll();
            // selectAll followed by typing "2" replaces the shown "1.00".
            QTest::keyClicks(x, QStringLiteral("2"));
            way.leave(p, x);
            QVERIFY2(!x->hasFocus(), way.how);
            QVERIFY2(p.objects.size() == 1, way.how);
            QCOMPARE(p.objects.back().posX, 2.0);
            // Setting X back to 1 gives the cube again, so only X was written.
            QCOMPARE(p.objects.back().copyWith({.posX = 1.0}), cube());
            QCOMPARE(x->text(), QStringLiteral("2.00"));

            // Through every number field and out again, typing nothing: nothing written.
            x->setFocus();
            // Nine Tabs from X leave each field they pass without typing. Enter in rotZ, whose
            // text is also unchanged, must not write either.
            for (int i = 0; i < 9; ++i)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QTest::keyClick(p.field("rotZ"), Qt::Key_Return);
            QVERIFY2(p.objects.size() == 1, way.how);
        }
    }

    void nameAppliesOnlyOnEnter()
    {
        Panel p;
        QLineEdit* name = p.field("nameField");
        name->setFocus();
        name->selectAll();
        QTest::keyClicks(name, QStringLiteral("  Big box "));
        // Leaving the name field does not commit it.
        p.field("posX")->setFocus(); // clicking elsewhere
        QVERIFY(p.objects.empty());
        QCOMPARE(name->text(), QStringLiteral("  Big box ")); // the typed text stays in the field
        // Another change of the same object leaves the typed text alone.
        p.field<QSlider>("opacitySlider")->setValue(500);
        // The slider commit carries the stored name. The redraw it triggers keeps the name being
        // typed, because the object shown is the same one.
        QCOMPARE(p.objects.back().name, std::string("Cube"));
        QCOMPARE(name->text(), QStringLiteral("  Big box "));
        name->setFocus();
        // Enter commits the typed name exactly as typed, spaces included. Because current was
        // updated, the commit also keeps the opacity of 0.5 set just before.
        QTest::keyClick(name, Qt::Key_Return);
        QCOMPARE(p.objects.back().name, std::string("  Big box ")); // untrimmed
        QCOMPARE(p.objects.back().opacity, 0.5);
        // An empty name is committed as well.
        typeAndEnter(name, QString());
        QCOMPARE(p.objects.back().name, std::string()); // empty is allowed

        // Another selection replaces every shown value, typed or not.
        name->setText(QStringLiteral("half typed"));
        // Showing a different object replaces even half-typed text. This object was read without a
        // name, and its name field shows "sphere".
        Scene3DObject sphere = Scene3DObject::fromJson(Json{{"id", "s"}, {"type", "sphere"}, {"posY", 2.0}});
        p.current = sphere;
        p.show();
        QCOMPARE(name->text(), QStringLiteral("sphere"));
        QCOMPARE(p.field("posY")->text(), QStringLiteral("2.00"));
        QCOMPARE(p.field<QLabel>("typeValue")->text(), QStringLiteral("sphere"));
    }

    void hexFieldsReadThreeAndSixDigits()
    {
        Panel p;
        QLineEdit* hex = p.hexOf("objectColor");
        // Three hex digits expand by doubling each one, so "abc" becomes aabbcc. The '#' is
        // optional and is dropped wherever it stands: "0b#6" reads as "0b6", which gives 00bb66.
        // Four digits, non-hex characters or an empty field commit nothing.
        const struct {
            QString text;
            std::optional<std::int64_t> applied;
        } cases[] = {
            {QStringLiteral("#abc"), 0xAABBCC},
            {QStringLiteral("abc"), 0xAABBCC},
            {QStringLiteral(" #00B16D "), 0x00B16D},
            {QStringLiteral("#abcd"), {}},
            {QStringLiteral("#ggg"), {}},
            {QString(), {}},
            {QStringLiteral("0b#6"), 0x00BB66},
        };
        for (const auto& c : cases) {
            const std::size_t before = p.objects.size();
            typeAndEnter(hex, c.text);
            if (!c.applied) {
                QCOMPARE(p.objects.size(), before);
                continue;
            }
            QCOMPARE(p.objects.size(), before + 1);
            QCOMPARE(p.objects.back().color, *c.applied);
            // After a commit the field shows the stored colour again through colorToHex, for
            // example " #00B16D " comes back as "#00b16d".
            QCOMPARE(hex->text(), QString::fromStdString(colorToHex(*c.applied)));
        }
    }

    void materialChipsAndTexture()
    {
        // The material chips follow materialType, and the texture field appears only for the
        // texture material.
        Scene3DObject textured = cube().copyWith({.materialType = "texture", .texture = "brick.png"});
        Panel p(textured);
        QVERIFY(p.field<QPushButton>("textureChip")->isChecked());
        QVERIFY(!p.field<QPushButton>("colorChip")->isChecked());
        QVERIFY(p.field<QWidget>("textureField")->isVisibleTo(p.inspector.get()));
        auto* name = p.field<QWidget>("textureField")->findChild<QLabel*>("mediaName");
        // The fullText property holds the whole stored texture name.
        QCOMPARE(name->property("fullText").toString(), QStringLiteral("brick.png"));
        QAbstractButton* clear = test::findButton(p.inspector.get(), QStringLiteral("Clear texture"));
        QVERIFY(clear && clear->isVisibleTo(p.inspector.get()));
        clear->click();
        // Clearing stores an empty string, not an absent texture, and hides the clear button.
        QCOMPARE(p.objects.back().texture, std::optional<std::string>(""));
        QCOMPARE(name->property("fullText").toString(), QStringLiteral("No texture selected"));
        QVERIFY(!clear->isVisibleTo(p.inspector.get()));

        p.field<QPushButton>("colorChip")->click();
        QCOMPARE(p.objects.back().materialType, std::string("color"));
        QCOMPARE(p.objects.back().texture, std::optional<std::string>("")); // kept
        QVERIFY(p.field<QWidget>("objectColor")->isVisibleTo(p.inspector.get()));
        // Clicking the chip that is already selected still commits. That makes three commits in
        // total: clear, switch to colour, and this click.
        p.field<QPushButton>("colorChip")->click(); // also when already set
        QCOMPARE(p.objects.size(), std::size_t(3));
    }

    void colourPickerFollowsLiveAndCancelRestores()
    {
        Panel p;
        // The picker opens with the object's colour. Each swatch click is sent only as a preview;
        // Cancel sends one last preview of the unchanged object and commits nothing.
        onNextDialog([](QDialog* dialog) {
            auto* picker = qobject_cast<ColorPickerDialog*>(dialog);
            QVERIFY(picker);
            QCOMPARE(picker->windowTitle(), QStringLiteral("Pick Color"));
            QCOMPARE(picker->initialColor(), std::int64_t(0x00FF00));
            QTest::mouseClick(picker->swatch(6), Qt::LeftButton);
            QTest::mouseClick(picker->swatch(12), Qt::LeftButton);
            test::findButton(picker, QStringLiteral("Cancel"))->click();
        });
        p.field<QWidget>("objectColor")->findChild<QAbstractButton*>("colorSwatch")->click();
        // The live colours reach the view, then the unchanged object comes back;
        // the object itself never changed.
        std::vector<std::int64_t> colors;
        for (const auto& o : p.objectPreviews)
            colors.push_back(o.color);
        // The two tried swatch colours arrive as previews, followed by the cube's own colour as
        // Cancel puts it back.
        QCOMPARE(colors, (std::vector<std::int64_t>{0xE53935, 0x1E88E5, 0x00FF00}));
        QCOMPARE(p.objectPreviews.back(), cube());
        QVERIFY(p.objects.empty());
        QCOMPARE(p.hexOf("objectColor")->text(), QStringLiteral("#00ff00"));

        // Apply on the colour it had: no change either.
        onNextDialog([](QDialog* dialog) {
            auto* picker = qobject_cast<ColorPickerDialog*>(dialog);
            // The colour ends where it started, so Apply commits nothing even though a swatch was
            // tried on the way.
            QTest::mouseClick(picker->swatch(6), Qt::LeftButton);
            picker->hexField()->selectAll();
            QTest::keyClicks(picker->hexField(), QStringLiteral("#00ff00"));
            QCOMPARE(picker->currentColor(), std::int64_t(0x00FF00));
            test::findButton(picker, QStringLiteral("Apply"))->click();
        });
        p.field<QWidget>("objectColor")->findChild<QAbstractButton*>("colorSwatch")->click();
        QVERIFY(p.objects.empty());

        onNextDialog([](QDialog* dialog) {
            auto* picker = qobject_cast<ColorPickerDialog*>(dialog);
            // Apply with a different colour commits it, and the hex field shows it in lower case.
            QTest::mouseClick(picker->swatch(9), Qt::LeftButton);
            test::findButton(picker, QStringLiteral("Apply"))->click();
        });
        p.field<QWidget>("objectColor")->findChild<QAbstractButton*>("colorSwatch")->click();
        QCOMPARE(p.objects.back().color, std::int64_t(0x43A047));
        QCOMPARE(p.hexOf("objectColor")->text(), QStringLiteral("#43a047"));
    }

    void opacitySliderAppliesEveryMovement()
    {
        Panel p;
        auto* slider = p.field<QSlider>("opacitySlider");
        // Every slider change commits at once: the value divided by 1000, so 250 gives 0.25.
        slider->setValue(0);
        QCOMPARE(p.objects.back().opacity, 0.0);
        QCOMPARE(p.field<QLabel>("opacityValue")->text(), QStringLiteral("0.00"));
        slider->setValue(250);
        QCOMPARE(p.objects.back().opacity, 0.25);
        QCOMPARE(p.objects.size(), std::size_t(2));
        // A stored value outside 0..1 sits at the end of the slider without changing anything.
        p.current = cube().copyWith({.opacity = 3.0});
        // A stored opacity of 3 puts the slider at its end, 1000. Setting the slider from the
        // stored state does not commit anything.
        p.show();
        QCOMPARE(slider->value(), 1000);
        QCOMPARE(p.objects.size(), std::size_t(2));
    }

    void actionsAreListedAddedAndRemoved()
    {
        // Actions are pairs of a type code and a target. Code 9 has no known label. The target
        // label shows the last path segment, such as "a.png", "y" or "p".
        Panel p(cube().copyWith({.actions = std::vector<Scene3DAction>{{1, "images/photos/a.png"},
                                                                       {5, "3dscene:3dscene_abc"},
                                                                       {9, "x/y"},
                                                                       {6, "https://e.org/p"}}}));
        QList<QLabel*> labels = p.inspector->findChildren<QLabel*>("actionLabel");
        QList<QLabel*> targets = p.inspector->findChildren<QLabel*>("actionTarget");
        QCOMPARE(labels.size(), 4);
        QCOMPARE(labels[0]->text(), QStringLiteral("Show Image"));
        QCOMPARE(targets[0]->text(), QStringLiteral("a.png"));
        QCOMPARE(labels[1]->text(), QStringLiteral("Open 3D Scene"));
        // A scene action names its scene; this one is not in the project.
        QCOMPARE(targets[1]->toolTip(), QStringLiteral("A 3D scene that is no longer in the project"));
        QCOMPARE(labels[2]->text(), QStringLiteral("Unknown action"));
        QCOMPARE(targets[2]->text(), QStringLiteral("y"));
        QCOMPARE(targets[3]->text(), QStringLiteral("p"));

        // The unknown one can still be removed, by its position.
        QList<QAbstractButton*> removes = p.inspector->findChildren<QAbstractButton*>("removeAction");
        // Removal is by position in the list, so even the action with the unknown type can go. The
        // order of the rest is kept.
        QCOMPARE(removes[2]->toolTip(), QStringLiteral("Remove"));
        removes[2]->click();
        QCOMPARE(p.objects.back().actions,
                 (std::vector<Scene3DAction>{
                     {1, "images/photos/a.png"}, {5, "3dscene:3dscene_abc"}, {6, "https://e.org/p"}}));
        // The rows are rebuilt after the commit, not at once, so the count is checked with a
        // retry.
        QTRY_COMPARE(p.inspector->findChildren<QLabel*>("actionLabel").size(), 3);

        // A URL is stored trimmed.
        onNextDialog([](QDialog* dialog) {
            // A type dialog opens first. Code 6 then opens a URL dialog with focus already in the
            // field, and Return saves it with the surrounding spaces trimmed.
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Choose action type"));
            dialog->findChild<QPushButton*>("actionType_6")->click();
            onNextDialog([](QDialog* urlDialog) {
                QCOMPARE(urlDialog->windowTitle(), QStringLiteral("Open URL"));
                auto* field = urlDialog->findChild<QLineEdit*>("urlField");
                QVERIFY(field->hasFocus() || QApplication::focusWidget() == field);
                QTest::keyClicks(field, QStringLiteral("  https://kivra.example/tour  "));
                QTest::keyClick(field, Qt::Key_Return);
            });
        });
        QTest::mouseClick(p.field<QPushButton>("addActionButton"), Qt::LeftButton);
        QCOMPARE(p.objects.back().actions.back(), (Scene3DAction{6, "https://kivra.example/tour"}));

        // JavaScript is stored as typed; blank scripts add nothing.
        const std::size_t count = p.objects.size();
        // Code 7 opens a script dialog. A script made only of spaces and newlines is not saved, so
        // the count stays the same.
        onNextDialog([](QDialog* dialog) {
            dialog->findChild<QPushButton*>("actionType_7")->click();
            onNextDialog([](QDialog* jsDialog) {
                QCOMPARE(jsDialog->windowTitle(), QStringLiteral("Execute JavaScript"));
                jsDialog->findChild<QPlainTextEdit*>("jsField")->setPlainText(QStringLiteral("   \n  "));
                test::findButton(jsDialog, QStringLiteral("Save"))->click();
            });
        });
        QTest::mouseClick(p.field<QPushButton>("addActionButton"), Qt::LeftButton);
        QCOMPARE(p.objects.size(), count);
        onNextDialog([](QDialog* dialog) {
            dialog->findChild<QPushButton*>("actionType_7")->click();
            onNextDialog([](QDialog* jsDialog) {
                jsDialog->findChild<QPlainTextEdit*>("jsField")->setPlainText(
                    QStringLiteral("  alert('hi');\n"));
                test::findButton(jsDialog, QStringLiteral("Save"))->click();
            });
        });
        QTest::mouseClick(p.field<QPushButton>("addActionButton"), Qt::LeftButton);
        // A real script is kept exactly as typed, with its leading spaces and trailing newline.
        QCOMPARE(p.objects.back().actions.back(), (Scene3DAction{7, "  alert('hi');\n"}));

        // Cancelling the type dialog adds nothing.
        onNextDialog([](QDialog* dialog) { test::findButton(dialog, QStringLiteral("Cancel"))->click(); });
        // One action was added since count was taken, so Cancel in the type dialog must leave the
        // count at count + 1.
        QTest::mouseClick(p.field<QPushButton>("addActionButton"), Qt::LeftButton);
        QCOMPARE(p.objects.size(), count + 1);
    }

    void urlActionGetsTheLinkTheTourOpensAndRefusesUnsafeOnes()
    {
        Panel p;
        // A host name gets https:// in front, shown as the field is left.
        onNextDialog([](QDialog* dialog) {
            dialog->findChild<QPushButton*>("actionType_6")->click();
            onNextDialog([](QDialog* urlDialog) {
                auto* field = urlDialog->findChild<QLineEdit*>("urlField");
                QTest::keyClicks(field, QStringLiteral("www.example.org/menu"));
                QTest::keyClick(field, Qt::Key_Tab);
                QCOMPARE(field->text(), QStringLiteral("https://www.example.org/menu"));
                QVERIFY(!urlDialog->findChild<QLabel*>("urlMessage")->isVisible());
                test::findButton(urlDialog, QStringLiteral("Save"))->click();
            });
        });
        QTest::mouseClick(p.field<QPushButton>("addActionButton"), Qt::LeftButton);
        QCOMPARE(p.objects.back().actions, (std::vector<Scene3DAction>{{6, "https://www.example.org/menu"}}));

        // A javascript: link is refused with the reason; Save keeps the dialog open.
        const std::size_t count = p.objects.size();
        QString reason;
        bool stillOpen = false;
        onNextDialog([&](QDialog* dialog) {
            dialog->findChild<QPushButton*>("actionType_6")->click();
            onNextDialog([&](QDialog* urlDialog) {
                auto* field = urlDialog->findChild<QLineEdit*>("urlField");
                QTest::keyClicks(field, QStringLiteral("javascript:alert(1)"));
                test::findButton(urlDialog, QStringLiteral("Save"))->click();
                stillOpen = urlDialog->isVisible();
                reason = urlDialog->findChild<QLabel*>("urlMessage")->text();
                test::findButton(urlDialog, QStringLiteral("Cancel"))->click();
            });
        });
        QTest::mouseClick(p.field<QPushButton>("addActionButton"), Qt::LeftButton);
        QVERIFY(stillOpen);
        QVERIFY2(reason.startsWith(QStringLiteral("Links starting with \"javascript:\" are not allowed")),
                 qPrintable(reason));
        QCOMPARE(p.objects.size(), count);
        QCOMPARE(p.objects.back().actions, (std::vector<Scene3DAction>{{6, "https://www.example.org/menu"}}));
    }

    void openSceneActionListsTheStoredScenes()
    {
        Panel p;
        // No scenes in the project: a notice, nothing added.
        onNextDialog([](QDialog* dialog) { dialog->findChild<QPushButton*>("actionType_5")->click(); });
        // With no scenes stored, choosing code 5 adds no action.
        QTest::mouseClick(p.field<QPushButton>("addActionButton"), Qt::LeftButton);
        QVERIFY(p.objects.empty());

        // A scene is stored with "&" in its name to check that the chooser escapes it while the
        // tooltip shows it plainly.
        Scene3DService::add(p.project.path(), Scene3D::createDefault({}).copyWith({.name = "Salt & Pepper"}));
        const std::string id = Scene3DService::readAll(p.project.path()).at(0).id;
        onNextDialog([id](QDialog* dialog) {
            dialog->findChild<QPushButton*>("actionType_5")->click();
            onNextDialog([id](QDialog* chooser) {
                QCOMPARE(chooser->windowTitle(), QStringLiteral("Choose 3D Scene"));
                auto* row =
                    chooser->findChild<QPushButton*>(QStringLiteral("scene_") + QString::fromStdString(id));
                QVERIFY(row);
                // "&&" draws one "&"; a single one would be taken as a shortcut marker and vanish.
                QCOMPARE(row->text(), QStringLiteral("Salt && Pepper"));
                row->click();
            });
        });
        QTest::mouseClick(p.field<QPushButton>("addActionButton"), Qt::LeftButton);
        QCOMPARE(p.objects.back().actions.back(), (Scene3DAction{5, "3dscene:" + id}));
        // The new action row names the scene, not its id.
        QTRY_COMPARE(p.inspector->findChildren<QLabel*>("actionTarget").size(), 1);
        // The tooltip shows the scene's name with a single "&", unlike the button text.
        QCOMPARE(p.inspector->findChildren<QLabel*>("actionTarget").at(0)->toolTip(),
                 QStringLiteral("Salt & Pepper"));
    }

    // The chooser offers every scene stored with an id, a damaged one too; one
    // stored without an id is left out, and damage elsewhere empties nothing.
    void openSceneActionOffersTheReadableStoredScenes()
    {
        // The project file has wrong types in several places. The chooser must still offer the
        // scenes that have an id, in stored order, including the damaged one, and leave out the
        // one without an id.
        Panel p;
        test::writeText(p.project.path() / "KVRProject.kvr", R"({
  "title": 5,
  "panoramas": [{"panofile": "a.jpg", "hotspots": [{"hotspotid": "h1", "title": 5}]}],
  "threedeescenes": [
    {"id": "scene_bad", "name": "Broken", "cameraPos": "here"},
    {"name": "No Id"},
    {"id": "scene_a", "name": "Garden"}
  ],
  "tourmap": {"hotspots": "pins"}
})");
        QStringList offered;
        onNextDialog([&offered](QDialog* dialog) {
            dialog->findChild<QPushButton*>("actionType_5")->click();
            onNextDialog([&offered](QDialog* chooser) {
                QPushButton* garden = nullptr;
                // The row names repeat the prefix, as in "scene_" + "scene_a". garden ends up as
                // the last matching row, which is Garden because it is stored last.
                for (auto* row : chooser->findChildren<QPushButton*>())
                    if (row->objectName().startsWith(QStringLiteral("scene_"))) {
                        offered << row->objectName() + QStringLiteral(": ") + row->text();
                        garden = row;
                    }
                QVERIFY(garden);
                garden->click();
            });
        });
        QTest::mouseClick(p.field<QPushButton>("addActionButton"), Qt::LeftButton);
        QCOMPARE(offered, QStringList({QStringLiteral("scene_scene_bad: Broken"), QStringLiteral("scene_scene_a: Garden")}));
        QCOMPARE(p.objects.back().actions.back(), (Scene3DAction{5, "3dscene:scene_a"}));
        QTRY_COMPARE(p.inspector->findChildren<QLabel*>("actionTarget").size(), 1);
        QCOMPARE(p.inspector->findChildren<QLabel*>("actionTarget").at(0)->toolTip(), QStringLiteral("Garden"));
    }

    void sceneTabEditsTheEnvironment()
    {
        Scene3DEnvironment env;
        env.skyboxType = "color";
        env.skyboxColor = "red"; // not hexadecimal
        // "red" is not a hex colour, so the sky colour field falls back to "#111122". No object is
        // selected, so only the scene tab is in use.
        Panel p(std::nullopt, env);
        p.inspector->setCurrentTab(1);
        auto* skybox = p.field<QComboBox>("skyboxType");
        QCOMPARE(skybox->currentText(), QStringLiteral("Solid Color"));
        QCOMPARE(skybox->count(), 3);
        QCOMPARE(skybox->itemText(0), QStringLiteral("None (dark)"));
        QCOMPARE(skybox->itemText(2), QStringLiteral("360 Panorama"));
        QVERIFY(p.field<QWidget>("skyColor")->isVisibleTo(p.inspector.get()));
        QVERIFY(!p.field<QWidget>("skyPanoramaField")->isVisibleTo(p.inspector.get()));
        QCOMPARE(p.hexOf("skyColor")->text(), QStringLiteral("#111122"));
        // Three digits are expanded before storing: "#0b6" is stored as "#00bb66".
        typeAndEnter(p.hexOf("skyColor"), QStringLiteral("#0b6"));
        QCOMPARE(p.environments.back().skyboxColor, std::optional<std::string>("#00bb66"));

        // The activated signal is emitted directly, as a user choice would emit it;
        // setCurrentIndex would not emit it.
        skybox->activated(2);
        QCOMPARE(p.environments.back().skyboxType, std::string("panorama"));
        QCOMPARE(p.environments.back().skyboxColor, std::optional<std::string>("#00bb66")); // left as it was
        QVERIFY(p.field<QWidget>("skyPanoramaField")->isVisibleTo(p.inspector.get()));
        QVERIFY(!p.field<QWidget>("skyColor")->isVisibleTo(p.inspector.get()));

        // All three lights start on. Each click commits with that light off, so the last commit
        // has all three off.
        for (const char* name : {"ambientLight", "hemisphereLight", "directionalLight"}) {
            auto* toggle = p.field<QAbstractButton>(name);
            QVERIFY(toggle->isChecked());
            toggle->click();
            QVERIFY(!toggle->isChecked());
        }
        const Scene3DEnvironment& last = p.environments.back();
        QVERIFY(!last.ambientLight && !last.hemisphereLight && !last.directionalLight);
        QCOMPARE(p.inspector->currentTab(), 1); // survives the refreshes

        // A type the panel does not know shows "None (dark)".
        p.environment.skyboxType = "stars";
        // A sky type the panel does not know selects the first entry.
        p.show();
        QCOMPARE(skybox->currentIndex(), 0);
    }

    void filesComeFromTheAssetChooser()
    {
        Panel p(cube().copyWith({.materialType = "texture"}));
        test::writeText(p.project / "images" / "a.png", "not decoded here");
        test::writeText(p.project / "panoramas" / "b.jpg", "x");
        test::writeText(p.project / "videos" / "clip one.mp4", "x");

        // The texture chooser stores only the file name, "a.png".
        chooseInNextAssetChooser(QStringLiteral("Choose a texture image"), "a.png");
        test::findButton(p.field<QWidget>("textureField"), QStringLiteral("Browse"))->click();
        QCOMPARE(p.objects.back().texture, std::optional<std::string>("a.png"));

        // Closed without a choice: nothing changes.
        onNextDialog([](QDialog* dialog) { dialog->reject(); });
        // A chooser closed without a choice commits nothing, so the only commit is still the first
        // texture.
        test::findButton(p.field<QWidget>("textureField"), QStringLiteral("Browse"))->click();
        QCOMPARE(p.objects.size(), std::size_t(1));

        // Each action code opens a chooser with its own title. The targets differ by code: the
        // image keeps its "images/" folder, the video keeps its "videos/" folder, and the panorama
        // is stored as the bare file name.
        const struct {
            int code;
            QString title;
            std::string file;
            std::string target;
        } cases[] = {
            {1, QStringLiteral("Choose a file for \"Show Image\""), "a.png", "images/a.png"},
            {0, QStringLiteral("Choose a file for \"Open Panorama\""), "b.jpg", "b.jpg"},
            {2, QStringLiteral("Choose a file for \"Play a Video\""), "clip one.mp4", "videos/clip one.mp4"},
        };
        for (const auto& c : cases) {
            onNextDialog([c](QDialog* dialog) {
                dialog->findChild<QPushButton*>(QStringLiteral("actionType_%1").arg(c.code))->click();
                chooseInNextAssetChooser(c.title, c.file);
            });
            QTest::mouseClick(p.field<QPushButton>("addActionButton"), Qt::LeftButton);
            QCOMPARE(p.objects.back().actions.back(), (Scene3DAction{c.code, c.target}));
        }

        // The sky panorama, from the scene tab.
        p.environment.skyboxType = "panorama";
        // Switching the sky to a panorama shows the panorama field. Clearing it stores an empty
        // string.
        p.show();
        p.inspector->setCurrentTab(1);
        chooseInNextAssetChooser(QStringLiteral("Choose a skybox panorama"), "b.jpg");
        test::findButton(p.field<QWidget>("skyPanoramaField"), QStringLiteral("Browse"))->click();
        QCOMPARE(p.environments.back().skyboxPanorama, std::optional<std::string>("b.jpg"));
        test::findButton(p.field<QWidget>("skyPanoramaField"), QStringLiteral("Clear panorama"))->click();
        QCOMPARE(p.environments.back().skyboxPanorama, std::optional<std::string>(""));
    }

    void deleteButtonOnlyWithACallback()
    {
        Panel p;
        // The button runs the callback passed in by show(), once per click.
        p.field<QPushButton>("deleteObjectButton")->click();
        QCOMPARE(p.deletes, 1);
        // An empty callback hides the delete button, even with an object still selected.
        p.inspector->setState(p.current, p.environment, {});
        QVERIFY(!p.field<QPushButton>("deleteObjectButton")->isVisibleTo(p.inspector.get()));
    }
};

QTEST_MAIN(Scene3DInspectorTest)
#include "scene_3d_inspector_test.moc"
