// The colour picker: how the square, the hue strip, the HEX and channel fields
// and the palette move the colour, and what the caller hears.
#include "ui/support/ui_fixture.h"
#include "ui/scenes/color_picker_dialog.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

using namespace kivra;
using namespace kivra::ui;

namespace {

// Types into a field as a user does: every key is one edit.
void typeInto(QLineEdit* field, const QString& text, bool clearFirst = true)
{
    // Focus first so the key clicks land in this field; with clearFirst, select-all then Backspace
    // empties it in one edit, so the dialog sees empty text before any new character arrives.
    field->setFocus();
    if (clearFirst) {
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
    }
    // keyClicks sends one key per character, so each prefix of the text reaches the dialog as its
    // own edit; the tests below depend on this to see values such as "3" and then "30".
    QTest::keyClicks(field, text);
}

// Owns the dialog under test and records, in order, every colour the dialog reports through its
// callback.
struct Picker {
    // Tests compare the whole sequence, so they check both which colours were reported and how
    // many times.
    std::vector<std::int64_t> changes;
    // Declared after changes, so it is destroyed first and the callback can never push into a
    // destroyed vector.
    std::unique_ptr<ColorPickerDialog> dialog;
    explicit Picker(std::int64_t initial)
    {
        dialog = std::make_unique<ColorPickerDialog>(
            nullptr, initial, [this](std::int64_t c) { changes.push_back(c); }, QStringLiteral("Pick Color"));
        // The dialog is shown without a modal loop, so the test keeps control and drives it with
        // synthetic events.
        dialog->show();
        // Waits until the window is exposed so that mouse and key events reach widgets that have
        // been laid out.
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    }
};

} // namespace

class ColorPickerDialogTest : public QObject {
    Q_OBJECT

  private slots:
    // Converts each case to HSV and back, then checks that the round trip is exact and that the
    // hue lies near the expected degrees.
    void conversionsRoundTrip()
    {
        // Grey and black have no saturation; their cases expect hue 0 from the conversion.
        const struct {
            std::int64_t rgb;
            double hue;
        } cases[] = {{0xFF0000, 0},     {0x00FF00, 120}, {0x0000FF, 240},
                     {0x00B16D, 157.0}, {0x808080, 0},   {0, 0}};
        for (const auto& c : cases) {
            const Hsv hsv = rgbToHsv(c.rgb);
            // The round trip must return the same 24-bit value exactly, not merely a close one.
            QCOMPARE(hsvToRgb(hsv), c.rgb);
            // The tolerance allows for hue rounding from 8-bit channels: 0x00B16D has max 177 and
            // delta 177, so hue is 120 + 60*109/177, about 156.95.
            QVERIFY2(std::abs(hsv.h - c.hue) < 0.6, qPrintable(QString::number(hsv.h)));
        }
        // Bits above the low 24 are ignored.
        QCOMPARE(hsvToRgb(rgbToHsv(0x7F123456 & 0xFFFFFF)), 0x123456);
    }

    void opensWithTheGivenColourAndReportsNothingYet()
    {
        // The top byte 0xFF is dropped, so initialColor and currentColor keep only the low 24
        // bits.
        Picker p(0xFF00B16D);
        QCOMPARE(p.dialog->initialColor(), 0x00B16D);
        QCOMPARE(p.dialog->currentColor(), 0x00B16D);
        // The HEX field shows lowercase digits after a "#", and each channel field shows a
        // decimal: 0xB1 is 177 and 0x6D is 109.
        QCOMPARE(p.dialog->hexField()->text(), QStringLiteral("#00b16d"));
        QCOMPARE(p.dialog->redField()->text(), QStringLiteral("0"));
        QCOMPARE(p.dialog->greenField()->text(), QStringLiteral("177"));
        QCOMPARE(p.dialog->blueField()->text(), QStringLiteral("109"));
        // Opening the dialog reports nothing; only edits make the callback fire.
        QVERIFY(p.changes.empty());
        QCOMPARE(p.dialog->windowTitle(), QStringLiteral("Pick Color"));
    }

    void hexFieldWaitsForThreeOrSixDigitsAndKeepsTheTypedText()
    {
        Picker p(0x00B16D);
        QLineEdit* hex = p.dialog->hexField();
        // A single digit is not yet a colour, so the colour and the report list stay as they were.
        typeInto(hex, QStringLiteral("1"));
        QCOMPARE(p.dialog->currentColor(), 0x00B16D);
        QVERIFY(p.changes.empty());
        QTest::keyClicks(hex, QStringLiteral("2"));
        QVERIFY(p.changes.empty());
        QTest::keyClicks(hex, QStringLiteral("3"));
        // A three-digit value doubles each digit: "123" gives 0x112233, which is 17, 34 and 51 in
        // the channel fields below.
        QCOMPARE(p.dialog->currentColor(), 0x112233);
        // Only one report: the partial texts "1" and "12" reported nothing.
        QCOMPARE(p.changes, std::vector<std::int64_t>{0x112233});
        QCOMPARE(hex->text(), QStringLiteral("123")); // as typed, not "#112233"
        QCOMPARE(p.dialog->redField()->text(), QStringLiteral("17"));
        QCOMPARE(p.dialog->greenField()->text(), QStringLiteral("34"));
        QCOMPARE(p.dialog->blueField()->text(), QStringLiteral("51"));
        QTest::keyClicks(hex, QStringLiteral("4")); // four digits: nothing
        QCOMPARE(p.dialog->currentColor(), 0x112233);
        // Typing "5" and then "6" gives five and then six digits; only the six-digit text yields a
        // colour.
        QTest::keyClicks(hex, QStringLiteral("56"));
        QCOMPARE(p.dialog->currentColor(), 0x123456);
        QCOMPARE(hex->text(), QStringLiteral("123456"));
        // Only hex digits and "#" get in, at most seven characters.
        typeInto(hex, QStringLiteral("#zz12#ab34"));
        QVERIFY(hex->text().size() <= 7);
        QVERIFY(!hex->text().contains(QLatin1Char('z')));
    }

    void channelFieldsIgnoreEmptyAndTooLargeValues()
    {
        Picker p(0x336699);
        // Empty channel text is not read as zero: the colour is unchanged and nothing is reported.
        typeInto(p.dialog->redField(), QString());
        QCOMPARE(p.dialog->currentColor(), 0x336699);
        QVERIFY(p.changes.empty());
        // 3, 30, then 300: the last step is above 255 and changes nothing.
        typeInto(p.dialog->redField(), QStringLiteral("30"));
        // 30 is 0x1E, so red becomes 0x1E while green 0x66 and blue 0x99 stay the same.
        QCOMPARE(p.dialog->currentColor(), 0x1E6699);
        // Two reports: "3" gave 0x036699 and "30" gave 0x1E6699.
        QCOMPARE(p.changes.size(), std::size_t(2));
        QTest::keyClicks(p.dialog->redField(), QStringLiteral("0"));
        // The rejected text stays in the field even though the colour ignores it.
        QCOMPARE(p.dialog->redField()->text(), QStringLiteral("300"));
        QCOMPARE(p.dialog->currentColor(), 0x1E6699);
        QCOMPARE(p.changes.size(), std::size_t(2));
        // The HEX field still shows the last accepted colour, not anything taken from "300".
        QCOMPARE(p.dialog->hexField()->text(), QStringLiteral("#1e6699"));
        // Typed as 2, 25 and 255; each step is in range, and 255 is the largest value accepted.
        typeInto(p.dialog->redField(), QStringLiteral("255"));
        QCOMPARE(p.dialog->currentColor(), 0xFF6699);
        QCOMPARE(p.dialog->hexField()->text(), QStringLiteral("#ff6699"));
        QCOMPARE(p.dialog->redField()->text(), QStringLiteral("255"));
        // Letters never get into a channel field.
        typeInto(p.dialog->greenField(), QStringLiteral("a1b"));
        // Filtering "a1b" leaves only the digit.
        QCOMPARE(p.dialog->greenField()->text(), QStringLiteral("1"));
    }

    void blackFromTheChannelsKeepsTheHue()
    {
        Picker p(0x00FF00);
        QCOMPARE(qRound(p.dialog->hsv().h), 120);
        // At black, saturation and value carry no hue, yet the dialog keeps hue 120 instead of
        // taking hue 0 from the RGB value.
        typeInto(p.dialog->redField(), QStringLiteral("0"));
        typeInto(p.dialog->greenField(), QStringLiteral("0"));
        typeInto(p.dialog->blueField(), QStringLiteral("0"));
        QCOMPARE(p.dialog->currentColor(), 0);
        QCOMPARE(qRound(p.dialog->hsv().h), 120);
        QCOMPARE(p.dialog->hexField()->text(), QStringLiteral("#000000"));
    }

    void neutralSwatchesKeepTheHueColouredOnesMoveIt()
    {
        // 0x1E88E5 has r 30, g 136, b 229, so its hue is 240 + 60*(30-136)/199, about 208.
        Picker p(0x1E88E5);
        const double blueHue = p.dialog->hsv().h;
        QVERIFY(blueHue > 200 && blueHue < 215);
        const auto& palette = colorPickerPalette();
        QCOMPARE(palette.size(), std::size_t(18));
        QCOMPARE(palette[0], 0xFFFFFF);
        // White has no hue of its own, so the exact blue hue is kept; the check below uses
        // equality, not a tolerance.
        QTest::mouseClick(p.dialog->swatch(0), Qt::LeftButton); // white
        QCOMPARE(p.dialog->currentColor(), 0xFFFFFF);
        QCOMPARE(p.dialog->hsv().h, blueHue);
        QCOMPARE(p.dialog->hexField()->text(), QStringLiteral("#ffffff"));
        QTest::mouseClick(p.dialog->swatch(5), Qt::LeftButton); // black
        QCOMPARE(p.dialog->currentColor(), 0);
        QCOMPARE(p.dialog->hsv().h, blueHue);
        // A coloured swatch brings its own hue: for 0xE53935 that is 60*(57-53)/176, about 1.4
        // degrees.
        QTest::mouseClick(p.dialog->swatch(6), Qt::LeftButton); // 0xE53935, a red
        QCOMPARE(p.dialog->currentColor(), 0xE53935);
        QVERIFY(p.dialog->hsv().h < 10);
        // Each swatch click reports once, in click order.
        QCOMPARE(p.changes, (std::vector<std::int64_t>{0xFFFFFF, 0, 0xE53935}));
    }

    void squareAndStripPinTheirValuesAtTheEdges()
    {
        Picker p(0xFF0000);
        QWidget* square = p.dialog->square();
        // Builds the move event by hand so it carries LeftButton as held while moving, as a drag
        // does.
        auto dragTo = [](QWidget* target, QPointF local) {
            QMouseEvent move(QEvent::MouseMove, local, target->mapToGlobal(local), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &move);
        };
        // Pressing in the middle starts a drag on the square; the moves that follow fall outside
        // the widget and are still handled.
        QTest::mousePress(square, Qt::LeftButton, {}, QPoint(square->width() / 2, square->height() / 2));
        // Dragged off the top right corner: full saturation and value, hue kept.
        dragTo(square, QPointF(square->width() + 80, -40));
        QCOMPARE(p.dialog->hsv().s, 1.0);
        QCOMPARE(p.dialog->hsv().v, 1.0);
        // Pinned at s 1 and v 1 with hue 0, the colour is pure red.
        QCOMPARE(p.dialog->currentColor(), 0xFF0000);
        dragTo(square, QPointF(-30, square->height() + 50));
        QCOMPARE(p.dialog->hsv().s, 0.0);
        QCOMPARE(p.dialog->hsv().v, 0.0);
        // The hue is still the 0 of the starting red, because the corner sets only saturation and
        // value.
        QCOMPARE(p.dialog->hsv().h, 0.0);
        QTest::mouseRelease(square, Qt::LeftButton, {}, QPoint(0, square->height() - 1));

        QWidget* strip = p.dialog->hueStrip();
        // Puts saturation and value back to 1 directly, so the strip checks below act on a fully
        // saturated colour.
        p.dialog->takeSquarePoint(QPointF(square->width(), 0), QSizeF(square->size()));
        QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(strip->width() / 3, strip->height() / 2));
        // Hue is the x fraction of the strip's width times 360: on a strip 300 wide, x 100 gives
        // 120 degrees.
        QCOMPARE(p.dialog->hsv().h, (strip->width() / 3) / double(strip->width()) * 360.0);
        QCOMPARE(p.dialog->hsv().s, 1.0);
        dragTo(strip, QPointF(strip->width() + 100, 5));
        // Past the right end the hue clamps to 360 rather than wrapping to 0.
        QCOMPARE(p.dialog->hsv().h, 360.0);
        QCOMPARE(p.dialog->currentColor(), 0xFF0000); // 360 degrees is red again
        QCOMPARE(p.dialog->hexField()->text(), QStringLiteral("#ff0000"));
    }

    void applyAnswersTheColourCancelAnswersNothing()
    {
        std::vector<std::int64_t> changes;
        auto pickThenPress = [&](const QString& button) {
            // showColorPickerDialog blocks in its own modal loop, so the clicks are queued and run
            // once that loop is running and the dialog is the active modal widget.
            QTimer::singleShot(0, [button] {
                auto* dialog = qobject_cast<ColorPickerDialog*>(QApplication::activeModalWidget());
                QVERIFY(dialog);
                QTest::mouseClick(dialog->swatch(9), Qt::LeftButton); // 0x43A047
                test::findButton(dialog, button)->click();
            });
            // The result holds the picked colour after Apply and is empty after Cancel, as the two
            // checks below show.
            return showColorPickerDialog(
                nullptr, 0x123456, [&](std::int64_t c) { changes.push_back(c); },
                QStringLiteral("Pick Sky Color"));
        };
        QCOMPARE(pickThenPress(QStringLiteral("Apply")), std::optional<std::int64_t>(0x43A047));
        QCOMPARE(pickThenPress(QStringLiteral("Cancel")), std::optional<std::int64_t>());
        // The swatch click was reported in both runs, Cancel included; cancelling does not take
        // back a report already made.
        QCOMPARE(changes, (std::vector<std::int64_t>{0x43A047, 0x43A047}));
    }
};

QTEST_MAIN(ColorPickerDialogTest)
#include "color_picker_dialog_test.moc"
