/*
 * The dialog's whole state is one Hsv value; every other view is derived from it. The square, hue
 * strip and preview read that value through the picker's accessors when they paint. The square and
 * strip report pointer positions back through takeSquarePoint and takeHuePoint, which go through
 * setHsv. HEX text, R/G/B text and swatch clicks go through setRgb instead. Both setters rewrite
 * the text fields, repaint the views and swatches, and call onChange. "Apply" copies currentColor
 * into m_result, and showColorPickerDialog runs the dialog modally and returns that value.
 */
#include "ui/scenes/color_picker_dialog.h"

#include "core/models/color.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kivra::ui {

namespace {

constexpr int kDialogWidth = 340;
constexpr int kSquareHeight = 160;
constexpr int kStripHeight = 16;
constexpr int kSwatchSize = 22;
constexpr int kSwatchGap = 6;

// Forces full alpha and drops any bits above the low 24, so 0x1FF0000 becomes opaque red
// (0xFFFF0000).
QColor qcolor(std::int64_t rgb)
{
    return QColor::fromRgb(static_cast<QRgb>(0xFF000000u | (rgb & 0xFFFFFF)));
}

// Full saturation and value, so 120 gives pure green 0x00FF00 and 360 wraps to red.
QColor pureHue(double hue)
{
    return qcolor(hsvToRgb({hue, 1, 1}));
}

// The saturation/value square: white to the pure hue from left to right, fading
// to black from top to bottom, with a ring at the current colour.
class SvSquare : public QWidget {
  public:
    explicit SvSquare(ColorPickerDialog* picker) : QWidget(picker), m_picker(picker)
    {
        setObjectName(QStringLiteral("svSquare"));
        setFixedHeight(kSquareHeight);
        setCursor(Qt::CrossCursor);
    }

  protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = rect();
        const Hsv& hsv = m_picker->hsv();
        // Three layers: the pure hue, then white fading out to the right, then black fading in
        // downwards. This makes the top left white, the top right the pure hue and the bottom edge
        // black.
        p.fillRect(r, pureHue(hsv.h));
        QLinearGradient white(r.topLeft(), r.topRight());
        white.setColorAt(0, Qt::white);
        white.setColorAt(1, QColor(255, 255, 255, 0));
        p.fillRect(r, white);
        QLinearGradient black(r.topLeft(), r.bottomLeft());
        black.setColorAt(0, QColor(0, 0, 0, 0));
        black.setColorAt(1, Qt::black);
        p.fillRect(r, black);
        // Saturation runs along x and value runs inverted along y: s=0.5 and v=0.25 on a 300x160
        // square put the ring at (150, 120).
        const QPointF centre(hsv.s * width(), (1 - hsv.v) * height());
        p.setBrush(qcolor(m_picker->currentColor()));
        p.setPen(QPen(Qt::white, 2));
        p.drawEllipse(centre, 7, 7);
        p.setBrush(Qt::NoBrush);
        // The thin dark ring outside the white one keeps the marker visible over white areas.
        p.setPen(QPen(QColor(0, 0, 0, 90), 1));
        p.drawEllipse(centre, 8.5, 8.5);
    }
    void mousePressEvent(QMouseEvent* e) override { take(e); }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        // Moves only count while the left button is held; hovering changes nothing.
        if (e->buttons() & Qt::LeftButton)
            take(e);
    }

  private:
    void take(QMouseEvent* e)
    {
        // takeSquarePoint divides by the size, so a zero-sized square reports nothing.
        if (width() > 0 && height() > 0)
            m_picker->takeSquarePoint(e->position(), QSizeF(size()));
    }
    ColorPickerDialog* m_picker;
};

// The hue strip: red, yellow, green, cyan, blue, magenta, red, with a marker
// filled with the current pure hue.
class HueStrip : public QWidget {
  public:
    explicit HueStrip(ColorPickerDialog* picker) : QWidget(picker), m_picker(picker)
    {
        setObjectName(QStringLiteral("hueStrip"));
        setFixedHeight(18);
        setCursor(Qt::PointingHandCursor);
    }

  protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The 16px strip is centred in the 18px widget, starting at y = (18 - 16) / 2 = 1.
        const QRectF strip(0, (height() - kStripHeight) / 2.0, width(), kStripHeight);
        QLinearGradient g(strip.topLeft(), strip.topRight());
        // Seven stops at 0, 60 … 360 degrees; the last one is red again because hsvToRgb wraps 360
        // to 0.
        for (int i = 0; i <= 6; ++i)
            g.setColorAt(i / 6.0, pureHue(i * 60.0));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(strip, 4, 4);
        // Maps hue 0..360 onto 0..width: hue 180 on a 300px strip puts the 14px marker's centre at
        // x=150.
        const double x = m_picker->hsv().h / 360.0 * width();
        const QRectF marker(x - 7, 0, 14, 18);
        p.setBrush(pureHue(m_picker->hsv().h));
        p.setPen(QPen(Qt::white, 2));
        p.drawRoundedRect(marker.adjusted(1, 1, -1, -1), 3, 3);
    }
    // A press takes the hue at once, with no button check, so a single click jumps the hue.
    void mousePressEvent(QMouseEvent* e) override { m_picker->takeHuePoint(e->position().x(), width()); }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        if (e->buttons() & Qt::LeftButton)
            m_picker->takeHuePoint(e->position().x(), width());
    }

  private:
    ColorPickerDialog* m_picker;
};

// Left half the colour the dialog opened with, right half the current one.
class Preview : public QWidget {
  public:
    explicit Preview(ColorPickerDialog* picker) : QWidget(picker), m_picker(picker)
    {
        setObjectName(QStringLiteral("colorPreview"));
        setFixedSize(64, 40);
        setToolTip(QStringLiteral("Previous  |  New"));
    }

  protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        // The rounded path is inset half a pixel and reused as the 1px outline, so the outline
        // stays inside the widget.
        clip.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        p.setClipPath(clip);
        p.fillRect(QRect(0, 0, width() / 2, height()), qcolor(m_picker->initialColor()));
        // The right half is width - width/2 wide, so the two halves cover an odd width without a
        // gap.
        p.fillRect(QRect(width() / 2, 0, width() - width() / 2, height()), qcolor(m_picker->currentColor()));
        p.setClipping(false);
        p.setPen(QPen(QColor::fromRgb(theme::outline), 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(clip);
    }

  private:
    ColorPickerDialog* m_picker;
};

// One preset colour; the one equal to the current colour gets a thicker accent border.
class Swatch : public QAbstractButton {
  public:
    Swatch(std::int64_t rgb, QWidget* parent) : QAbstractButton(parent), m_rgb(rgb)
    {
        // Drops the first character of the hex text for the object name; the tooltip keeps the
        // full text.
        setObjectName(QStringLiteral("swatch_") + QString::fromStdString(colorToHex(rgb)).mid(1));
        setFixedSize(kSwatchSize, kSwatchSize);
        setCursor(Qt::PointingHandCursor);
        setToolTip(QString::fromStdString(colorToHex(rgb)));
    }
    void setCurrent(bool current)
    {
        // Repaints only when the state actually flips, since refreshViews sets all 18 swatches on
        // every change.
        if (current != m_current) {
            m_current = current;
            update();
        }
    }
    bool isCurrent() const { return m_current; }

  protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal border = m_current ? 2.5 : 1.0;
        p.setPen(QPen(m_current ? QColor::fromRgb(theme::accent) : QColor::fromRgb(theme::outline), border));
        p.setBrush(qcolor(m_rgb));
        // The stroke is inset by half its width (1.25 or 0.5) so the whole border stays inside the
        // 22px square.
        const qreal inset = border / 2;
        p.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 5, 5);
    }

  private:
    std::int64_t m_rgb;
    bool m_current = false;
};

QLabel* smallLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(theme::font(11, QFont::DemiBold));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::textSecondary)));
    return label;
}

} // namespace

std::int64_t hsvToRgb(const Hsv& hsv)
{
    // Clamps to 0..360 and then wraps, so 360 lands in sector 0 and h/60 stays in [0, 6). Example
    // {210, 0.5, 0.8}: h=3.5, c=0.4, x=0.2, sector 3 gives g=0.2 and b=0.4, and adding m=0.4 gives
    // 102, 153, 204, which is 0x6699CC.
    const double h = std::fmod(std::clamp(hsv.h, 0.0, 360.0), 360.0) / 60.0;
    const double s = std::clamp(hsv.s, 0.0, 1.0);
    const double v = std::clamp(hsv.v, 0.0, 1.0);
    const double c = v * s;
    const double x = c * (1 - std::abs(std::fmod(h, 2.0) - 1));
    double r = 0, g = 0, b = 0;
    // Truncation picks the sector 0..5; sector 5 (magenta to red) takes the default branch.
    switch (static_cast<int>(h)) {
    case 0:
        r = c, g = x;
        break;
    case 1:
        r = x, g = c;
        break;
    case 2:
        g = c, b = x;
        break;
    case 3:
        g = x, b = c;
        break;
    case 4:
        r = x, b = c;
        break;
    default:
        r = c, b = x;
        break;
    }
    const double m = v - c;
    auto channel = [m](double value) {
        // Rounds to the nearest integer and clamps to 0..255 before the channels are packed.
        return static_cast<std::int64_t>(std::clamp(std::lround((value + m) * 255.0), 0L, 255L));
    };
    // Packed as 0xRRGGBB with no alpha.
    return (channel(r) << 16) | (channel(g) << 8) | channel(b);
}

Hsv rgbToHsv(std::int64_t rgb)
{
    // Example 0x6699CC: r=0.4, g=0.6, b=0.8, so max=0.8 (blue), delta=0.4, h = 60*((0.4-0.6)/0.4 +
    // 4) = 210, s=0.5 and v=0.8. This matches the hsvToRgb example.
    const double r = ((rgb >> 16) & 0xFF) / 255.0;
    const double g = ((rgb >> 8) & 0xFF) / 255.0;
    const double b = (rgb & 0xFF) / 255.0;
    const double max = std::max({r, g, b});
    const double min = std::min({r, g, b});
    const double delta = max - min;
    double h = 0;
    // With delta 0 (grey, white, black) the hue stays 0.
    if (delta > 0) {
        if (max == r)
            h = 60 * std::fmod((g - b) / delta, 6.0);
        else if (max == g)
            h = 60 * ((b - r) / delta + 2);
        else
            h = 60 * ((r - g) / delta + 4);
        // When red is the max and blue exceeds green, fmod is negative: 0xFF0080 gives about
        // -30.1, which is moved to about 329.9.
        if (h < 0)
            h += 360;
    }
    // Black has max 0; saturation is set to 0 rather than dividing by zero.
    return {h, max == 0 ? 0 : delta / max, max};
}

const std::array<std::int64_t, 18>& colorPickerPalette()
{
    // The order here is the grid order and the index into m_swatches.
    static const std::array<std::int64_t, 18> palette = {
        0xFFFFFF, 0xC5CED8, 0x8E9AA8, 0x4A5765, 0x1E242C, 0x000000, 0xE53935, 0xFB8C00, 0xFDD835,
        0x43A047, 0x00B16D, 0x00ACC1, 0x1E88E5, 0x3949AB, 0x8E24AA, 0xD81B60, 0x795548, 0xF5DEB3,
    };
    return palette;
}

ColorPickerDialog::ColorPickerDialog(QWidget* parent, std::int64_t initial,
                                     std::function<void(std::int64_t)> onChange, const QString& title)
    : Dialog(parent, title), m_initial(initial & 0xFFFFFF), m_hsv(rgbToHsv(m_initial)),
      m_onChange(std::move(onChange))
{
    setObjectName(QStringLiteral("colorPickerDialog"));
    setMinimumWidth(0);
    setFixedWidth(kDialogWidth);

    // A palette icon beside the title.
    titleLabel()->hide();
    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(icons::label(icons::palette, 22, QColor::fromRgb(theme::accent), this));
    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("colorPickerTitle"));
    heading->setFont(theme::font(18, QFont::Bold));
    header->addWidget(heading, 1);
    body()->addLayout(header);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    m_square = new SvSquare(this);
    column->addWidget(m_square);
    m_hueStrip = new HueStrip(this);
    column->addWidget(m_hueStrip);

    auto* previewRow = new QHBoxLayout;
    previewRow->setSpacing(12);
    m_preview = new Preview(this);
    previewRow->addWidget(m_preview);
    auto* hexColumn = new QVBoxLayout;
    hexColumn->setSpacing(4);
    hexColumn->addWidget(smallLabel(QStringLiteral("HEX"), content));
    m_hex = new QLineEdit(content);
    m_hex->setObjectName(QStringLiteral("hexField"));
    // Seven characters allow "#" plus six digits. The validator allows hex digits and "#" in any
    // order, and parseHexColor in onHexTyped decides what counts.
    m_hex->setMaxLength(7);
    m_hex->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9a-fA-F#]{0,7}")), m_hex));
    hexColumn->addWidget(m_hex);
    previewRow->addLayout(hexColumn, 1);
    column->addLayout(previewRow);

    auto* channelRow = new QHBoxLayout;
    channelRow->setSpacing(8);
    const std::array<const char*, 3> names = {"R", "G", "B"};
    for (std::size_t i = 0; i < 3; ++i) {
        auto* cell = new QVBoxLayout;
        cell->setSpacing(4);
        cell->addWidget(smallLabel(QString::fromLatin1(names[i]), content));
        auto* field = new QLineEdit(content);
        field->setObjectName(QStringLiteral("channel") + QString::fromLatin1(names[i]));
        field->setMaxLength(3);
        field->setInputMethodHints(Qt::ImhDigitsOnly);
        field->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), field));
        // textEdited fires only for user edits, not for setText, so syncTexts rewriting the fields
        // does not loop back here.
        connect(field, &QLineEdit::textEdited, this, [this] { onChannelTyped(); });
        m_channels[i] = field;
        cell->addWidget(field);
        channelRow->addLayout(cell, 1);
    }
    column->addLayout(channelRow);
    connect(m_hex, &QLineEdit::textEdited, this, &ColorPickerDialog::onHexTyped);

    // 18 swatches wrapping in rows across the dialog's inner width.
    auto* palette = new QWidget(content);
    palette->setObjectName(QStringLiteral("palette"));
    auto* grid = new QGridLayout(palette);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(kSwatchGap);
    grid->setVerticalSpacing(kSwatchGap);
    // 340 - 48 = 292 and (292 + 6) / (22 + 6) = 10, so the 18 swatches form rows of 10 and 8.
    const int innerWidth = kDialogWidth - 48;
    const int perRow = std::max(1, (innerWidth + kSwatchGap) / (kSwatchSize + kSwatchGap));
    const auto& presets = colorPickerPalette();
    for (std::size_t i = 0; i < presets.size(); ++i) {
        auto* swatch = new Swatch(presets[i], palette);
        const std::int64_t rgb = presets[i];
        // Source::none makes setRgb rewrite both the HEX and R/G/B fields.
        connect(swatch, &QAbstractButton::clicked, this, [this, rgb] { setRgb(rgb, Source::none); });
        m_swatches[i] = swatch;
        grid->addWidget(swatch, static_cast<int>(i) / perRow, static_cast<int>(i) % perRow);
    }
    // A stretching empty column after the last swatch column keeps the swatches packed to the
    // left.
    grid->setColumnStretch(perRow, 1);
    column->addWidget(palette);
    column->addStretch(1);

    scroll->setWidget(content);
    body()->addWidget(scroll, 1);

    QPushButton* cancel = addButton(QStringLiteral("Cancel"), "text");
    QPushButton* apply = addButton(QStringLiteral("Apply"), "primary");
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(apply, &QPushButton::clicked, this, [this] {
        // Only Apply sets m_result; Cancel or closing leaves it empty.
        m_result = currentColor();
        accept();
    });

    // Taller than the window: the content scrolls.
    int available = 800;
    if (QWidget* window = parent ? parent->window() : nullptr)
        available = window->height();
    else if (QScreen* screen = this->screen())
        available = screen->availableGeometry().height();
    content->adjustSize();
    const int wanted = content->sizeHint().height();
    // The scroll area asks for the content height, capped at the room left minus 170 and never
    // below 120. With a 600px window the cap is 430, so 500px of content scrolls; with a 200px
    // window the cap is 120.
    scroll->setMinimumHeight(std::min(wanted, std::max(120, available - 170)));

    // Fields and views are filled without calling onChange, so opening the dialog reports nothing.
    syncTexts(Source::none);
    refreshViews();
}

void ColorPickerDialog::takeSquarePoint(QPointF local, QSizeF size)
{
    Hsv next = m_hsv;
    // A point at (75, 40) on a 300x160 square gives s=0.25 and v=0.75; drags outside the square
    // clamp to its edges.
    next.s = std::clamp(local.x() / size.width(), 0.0, 1.0);
    next.v = 1 - std::clamp(local.y() / size.height(), 0.0, 1.0);
    setHsv(next);
}

void ColorPickerDialog::takeHuePoint(double x, double width)
{
    if (width <= 0)
        return;
    Hsv next = m_hsv;
    // x=150 on a 300px strip gives hue 180; positions past either end clamp to 0 or 360.
    next.h = std::clamp(x / width, 0.0, 1.0) * 360.0;
    setHsv(next);
}

void ColorPickerDialog::setHsv(const Hsv& hsv)
{
    // The HSV is stored as given, so the hue survives even while s or v is 0.
    m_hsv = hsv;
    syncTexts(Source::none);
    refreshViews();
    if (m_onChange)
        m_onChange(currentColor());
}

void ColorPickerDialog::setRgb(std::int64_t rgb, Source source)
{
    // Source names the field the user is typing in; syncTexts leaves that one alone so the text
    // being edited is not rewritten.
    Hsv next = rgbToHsv(rgb & 0xFFFFFF);
    // Grey, white and black have no hue of their own: keep the strip where it was.
    if (next.s == 0 || next.v == 0)
        next.h = m_hsv.h;
    m_hsv = next;
    syncTexts(source);
    refreshViews();
    if (m_onChange)
        m_onChange(currentColor());
}

void ColorPickerDialog::syncTexts(Source source)
{
    const std::int64_t rgb = currentColor();
    if (source != Source::hex)
        m_hex->setText(QString::fromStdString(colorToHex(rgb)));
    if (source != Source::channels) {
        m_channels[0]->setText(QString::number((rgb >> 16) & 0xFF));
        m_channels[1]->setText(QString::number((rgb >> 8) & 0xFF));
        m_channels[2]->setText(QString::number(rgb & 0xFF));
    }
}

void ColorPickerDialog::onHexTyped(const QString& text)
{
    // Text that parseHexColor does not accept changes nothing, so partial input leaves the colour
    // as it was.
    if (const auto rgb = parseHexColor(text.toStdString()))
        setRgb(*rgb, Source::hex);
}

void ColorPickerDialog::onChannelTyped()
{
    std::int64_t rgb = 0;
    for (QLineEdit* field : m_channels) {
        bool ok = false;
        const int value = field->text().toInt(&ok);
        // An empty field, non-number or value over 255 in any field aborts, and nothing changes
        // until all three are valid.
        if (field->text().isEmpty() || !ok || value < 0 || value > 255)
            return;
        // 102, 153, 204 are packed in order as ((102 << 8 | 153) << 8) | 204 = 0x6699CC.
        rgb = (rgb << 8) | value;
    }
    setRgb(rgb, Source::channels);
}

void ColorPickerDialog::refreshViews()
{
    const std::int64_t rgb = currentColor();
    const auto& presets = colorPickerPalette();
    for (std::size_t i = 0; i < presets.size(); ++i)
        static_cast<Swatch*>(m_swatches[i])->setCurrent(presets[i] == rgb);
    // update() only schedules repaints; the widgets read the new HSV when they paint.
    m_square->update();
    m_hueStrip->update();
    m_preview->update();
}

std::optional<std::int64_t> showColorPickerDialog(QWidget* context, std::int64_t initial,
                                                  std::function<void(std::int64_t)> onChange,
                                                  const QString& title, QWidget* beside)
{
    // The dialog lives on this stack frame and is gone once the result is copied out.
    ColorPickerDialog dialog(context, initial, std::move(onChange), title);
    if (beside) {
        dialog.adjustSize();
        const QSize size = dialog.size();
        const QRect next(beside->mapToGlobal(QPoint(0, 0)), beside->size());
        const QRect area = beside->window()->geometry();
        const int gap = 12;
        // Tries the left side first. Example: a window spanning 0..1200 and a 340px dialog beside
        // a widget spanning 100..300. Here x = -252 is past the window's left edge plus 12, so the
        // right side is tried: 312 + 340 = 652 fits, and x becomes 312.
        int x = next.left() - gap - size.width();
        if (x < area.left() + gap)
            x = next.right() + gap + size.width() <= area.right() - gap ? next.right() + gap
                                                                        : area.left() + gap;
        // Level with what opened it, inside the window.
        const QPoint from = context ? context->mapToGlobal(QPoint(0, 0)) : next.topLeft();
        // Sixty pixels above the context's top, kept within the window. The max keeps the clamp's
        // lower bound no greater than its upper bound when the dialog is taller than the window.
        const int y = std::clamp(from.y() - 60, area.top() + gap,
                                 std::max(area.top() + gap, area.bottom() - gap - size.height()));
        dialog.move(x, y);
    }
    // exec blocks until Apply, Cancel or close; the result is empty unless Apply was pressed.
    dialog.exec();
    return dialog.result();
}

} // namespace kivra::ui
