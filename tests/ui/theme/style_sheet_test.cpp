// The application's style sheet as the user sees it: the number fields' step
// buttons show an up and a down arrow, bright where a step is possible and
// dim where it is not (at the end of the range, or the field disabled).
#include "ui/theme/theme.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QImage>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTest>

#include <algorithm>
#include <tuple>

using namespace kivra::ui;

namespace {

// The colours of the arrow images (images/arrow_*.svg).
const QColor kBright(0xC5, 0xCE, 0xD8);
const QColor kDim(0x6B, 0x76, 0x84);

class SpinBox : public QDoubleSpinBox {
  public:
    using QDoubleSpinBox::QDoubleSpinBox;
    QRect buttonRect(QStyle::SubControl control)
    {
        QStyleOptionSpinBox option;
        initStyleOption(&option);
        return style()->subControlRect(QStyle::CC_SpinBox, &option, control, this);
    }
};

bool near(QRgb pixel, const QColor& colour)
{
    return qAbs(qRed(pixel) - colour.red()) + qAbs(qGreen(pixel) - colour.green()) +
               qAbs(qBlue(pixel) - colour.blue()) <
           36;
}

struct Arrow {
    int bright = 0;
    int dim = 0;
    // How far apart the ink lies in the top and in the bottom rows of the arrow:
    // an up arrow is narrow at its top, a down arrow at its bottom.
    int topSpread = 0;
    int bottomSpread = 0;
};

Arrow arrowIn(const QImage& image, const QRect& rect)
{
    Arrow arrow;
    int firstRow = -1, lastRow = -1;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            const bool bright = near(pixel, kBright), dim = near(pixel, kDim);
            arrow.bright += bright;
            arrow.dim += dim;
            if (bright || dim) {
                if (firstRow < 0)
                    firstRow = y;
                lastRow = y;
            }
        }
    const auto spread = [&](int y) {
        int left = rect.right(), right = rect.left();
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (near(image.pixel(x, y), kBright) || near(image.pixel(x, y), kDim)) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        return std::max(0, right - left);
    };
    if (firstRow >= 0) {
        arrow.topSpread = spread(firstRow);
        arrow.bottomSpread = spread(lastRow);
    }
    return arrow;
}

} // namespace

class StyleSheetTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { theme::apply(*qApp); }

    void numberFieldsShowTheirStepArrows_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("upOn");
        QTest::addColumn<bool>("downOn");
        QTest::newRow("inside the range") << 5.0 << true << true << true;
        QTest::newRow("at the top") << 10.0 << true << false << true;
        QTest::newRow("at the bottom") << 0.0 << true << true << false;
        QTest::newRow("disabled") << 5.0 << false << false << false;
    }

    void numberFieldsShowTheirStepArrows()
    {
        QFETCH(double, value);
        QFETCH(bool, enabled);
        QFETCH(bool, upOn);
        QFETCH(bool, downOn);
        SpinBox box;
        box.setRange(0, 10);
        box.setValue(value);
        box.setEnabled(enabled);
        box.resize(180, box.sizeHint().height());
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        const QImage image = box.grab().toImage().convertToFormat(QImage::Format_RGB32);

        const QRect upRect = box.buttonRect(QStyle::SC_SpinBoxUp);
        const QRect downRect = box.buttonRect(QStyle::SC_SpinBoxDown);
        QVERIFY(upRect.isValid() && downRect.isValid());
        QVERIFY2(upRect.bottom() <= downRect.top(), "the up button sits above the down button");
        QVERIFY2(upRect.width() >= 16, "room for an arrow");

        for (const auto& [name, rect, on, pointsUp] :
             {std::tuple{"up", upRect, upOn, true}, std::tuple{"down", downRect, downOn, false}}) {
            const Arrow arrow = arrowIn(image, rect);
            const QByteArray what = QByteArray(name) + " arrow: bright " + QByteArray::number(arrow.bright) +
                                    ", dim " + QByteArray::number(arrow.dim);
            if (on) {
                QVERIFY2(arrow.bright >= 12, what.constData());
            } else {
                QVERIFY2(arrow.dim >= 12, what.constData());
                QVERIFY2(arrow.bright <= 2, what.constData());
            }
            // Its point is where it steps to.
            if (pointsUp)
                QVERIFY2(arrow.topSpread < arrow.bottomSpread, what.constData());
            else
                QVERIFY2(arrow.topSpread > arrow.bottomSpread, what.constData());
        }
    }
};

QTEST_MAIN(StyleSheetTest)
#include "style_sheet_test.moc"
