#pragma once
// A modal dialog for choosing a 24-bit RGB colour: a saturation/value square, a
// hue strip, HEX and R/G/B fields, a palette and a before/after preview. Every
// change is reported at once, so whatever shows the colour can follow live.
#include "ui/widgets/dialog.h"

#include <QColor>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

class QLineEdit;
class QAbstractButton;

namespace kivra::ui {

// A colour as hue (degrees 0..360), saturation and value (0..1).
struct Hsv {
    double h = 0, s = 0, v = 0;
};

// Standard conversions; channels are rounded to the nearest 0..255. Grey and
// black give hue 0.
std::int64_t hsvToRgb(const Hsv& hsv);
Hsv rgbToHsv(std::int64_t rgb);

// The 18 preset colours of the palette, in order.
const std::array<std::int64_t, 18>& colorPickerPalette();

// The chosen colour when the user presses "Apply"; nothing for "Cancel" or when
// the dialog is dismissed. `onChange` gets the current colour after every
// change inside the dialog (not when it opens). With `beside`, the dialog opens
// next to that widget (to its left when there is room) instead of over the
// middle of the window.
std::optional<std::int64_t> showColorPickerDialog(QWidget* context, std::int64_t initial,
                                                  std::function<void(std::int64_t)> onChange,
                                                  const QString& title, QWidget* beside = nullptr);

class ColorPickerDialog : public Dialog {
    Q_OBJECT
  public:
    ColorPickerDialog(QWidget* parent, std::int64_t initial, std::function<void(std::int64_t)> onChange,
                      const QString& title);

    std::int64_t initialColor() const { return m_initial; }
    std::int64_t currentColor() const { return hsvToRgb(m_hsv); }
    const Hsv& hsv() const { return m_hsv; }
    // What "Apply" answered, once it was pressed.
    const std::optional<std::int64_t>& result() const { return m_result; }

    QLineEdit* hexField() const { return m_hex; }
    QLineEdit* redField() const { return m_channels[0]; }
    QLineEdit* greenField() const { return m_channels[1]; }
    QLineEdit* blueField() const { return m_channels[2]; }
    // The palette swatch of preset `index`.
    QAbstractButton* swatch(int index) const { return m_swatches[static_cast<std::size_t>(index)]; }
    QWidget* square() const { return m_square; }
    QWidget* hueStrip() const { return m_hueStrip; }

    // The square and the strip report pointer positions here.
    void takeSquarePoint(QPointF local, QSizeF size);
    void takeHuePoint(double x, double width);

  private:
    enum class Source { none, hex, channels };
    void setHsv(const Hsv& hsv);
    void setRgb(std::int64_t rgb, Source source);
    void syncTexts(Source source);
    void onHexTyped(const QString& text);
    void onChannelTyped();
    void refreshViews();

    std::int64_t m_initial;
    Hsv m_hsv;
    std::function<void(std::int64_t)> m_onChange;
    std::optional<std::int64_t> m_result;

    QWidget* m_square = nullptr;
    QWidget* m_hueStrip = nullptr;
    QWidget* m_preview = nullptr;
    QLineEdit* m_hex = nullptr;
    std::array<QLineEdit*, 3> m_channels{};
    std::array<QAbstractButton*, 18> m_swatches{};
};

} // namespace kivra::ui
