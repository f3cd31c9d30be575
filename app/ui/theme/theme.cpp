/*
 * Builds the application's dark look from the colour constants in the header. styleSheet() fills a
 * template whose @name tokens are replaced with rgba() text made by css(). apply() then registers
 * the bundled fonts and installs the Fusion style, a palette, the default Inter font and that
 * sheet on the application. repolish lets widgets whose kind or role property changed after
 * polishing pick up the matching rules.
 */
#include "ui/theme/theme.h"

#include "ui/theme/fonts.h"

#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QPalette>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QWidget>

namespace kivra::ui::theme {

// fromRgb forces alpha to 255, so any alpha already in `rgb` is ignored and only `opacity` counts.
QColor withOpacity(QRgb rgb, qreal opacity)
{
    QColor color = QColor::fromRgb(rgb);
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

// Alpha is written as 0–255, like the other channels. For example, accent 0xFF00B16D becomes
// "rgba(0,177,109,255)".
QString css(const QColor& color)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

// fromRgba keeps the constant's own alpha: selectionHighlight 0x3300B16D becomes
// "rgba(0,177,109,51)".
QString css(QRgb rgb)
{
    return css(QColor::fromRgba(rgb));
}

QFont font(qreal pixelSize, QFont::Weight weight)
{
    QFont f(QString::fromLatin1(fontFamily));
    // Pixel sizes are rounded to whole pixels: 12.5 becomes 13 and 11.5 becomes 12.
    f.setPixelSize(qRound(pixelSize));
    f.setWeight(weight);
    return f;
}

void styleDropDown(QComboBox* comboBox)
{
    // The list's rows follow the style sheet only through a styled delegate.
    comboBox->setItemDelegate(new QStyledItemDelegate(comboBox));
    comboBox->setCursor(Qt::PointingHandCursor);
}

void repolish(QWidget* widget)
{
    // Unpolish followed by polish makes the style re-match property selectors such as
    // [kind="primary"]; update() then repaints with the new rules.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

QString styleSheet()
{
    // Colours appear as @name tokens, so the rules stay readable and every colour comes from one
    // constant. Font sizes and radii are written in literally.
    QString sheet = QStringLiteral(R"(
QWidget { color: @text; }
QToolTip { background: @card; color: @text; border: 1px solid @outline; padding: 5px 8px; border-radius: 6px; font-size: 12px; }

QLabel { background: transparent; }
QLabel[role="title"] { font-size: 18px; font-weight: 700; }
QLabel[role="subtitle"] { font-size: 12.5px; color: @secondary; }
QLabel[role="secondary"] { color: @secondary; }
QLabel[role="hint"] { color: @hint; font-size: 12.5px; }
QLabel[role="warning"] { color: @orange; font-weight: 600; }
QLabel[role="error"] { color: @red; }

QLineEdit, QPlainTextEdit, QTextEdit, QSpinBox, QDoubleSpinBox {
  background: @input; border: 1px solid @outline; border-radius: 10px; padding: 10px 12px;
  selection-background-color: @selection; selection-color: @text; color: @text;
}
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QSpinBox:focus, QDoubleSpinBox:focus { border: 1.5px solid @accent; }
QLineEdit:disabled, QPlainTextEdit:disabled { color: @hint; }
QSpinBox, QDoubleSpinBox { padding-right: 30px; }
QSpinBox:disabled, QDoubleSpinBox:disabled { color: @hint; }
QSpinBox::up-button, QDoubleSpinBox::up-button, QSpinBox::down-button, QDoubleSpinBox::down-button {
  subcontrol-origin: border; width: 26px; border: none; border-left: 1px solid @outline; background: transparent;
}
QSpinBox::up-button, QDoubleSpinBox::up-button { subcontrol-position: top right; border-top-right-radius: 10px; }
QSpinBox::down-button, QDoubleSpinBox::down-button { subcontrol-position: bottom right; border-bottom-right-radius: 10px; }
QSpinBox::up-button:hover, QDoubleSpinBox::up-button:hover, QSpinBox::down-button:hover, QDoubleSpinBox::down-button:hover {
  background: @whiteFaint;
}
QSpinBox::up-arrow, QDoubleSpinBox::up-arrow { image: url(:/kivra/theme/step_up.svg); width: 18px; height: 18px; }
QSpinBox::down-arrow, QDoubleSpinBox::down-arrow { image: url(:/kivra/theme/step_down.svg); width: 18px; height: 18px; }
QSpinBox::up-arrow:disabled, QDoubleSpinBox::up-arrow:disabled, QSpinBox::up-arrow:off, QDoubleSpinBox::up-arrow:off {
  image: url(:/kivra/theme/step_up_disabled.svg);
}
QSpinBox::down-arrow:disabled, QDoubleSpinBox::down-arrow:disabled, QSpinBox::down-arrow:off, QDoubleSpinBox::down-arrow:off {
  image: url(:/kivra/theme/step_down_disabled.svg);
}

QComboBox {
  background: @input; border: 1px solid @outline; border-radius: 10px; padding: 9px 12px; color: @text;
  combobox-popup: 0;
}
QComboBox:focus, QComboBox:on { border: 1.5px solid @accent; }
QComboBox::drop-down { border: none; width: 30px; }
QComboBox::down-arrow { image: url(:/kivra/theme/arrow_down.svg); width: 20px; height: 20px; }
QComboBox::down-arrow:disabled { image: url(:/kivra/theme/arrow_down_disabled.svg); }
QComboBox QAbstractItemView {
  background: @card; border: 1px solid @outline; selection-background-color: @accentFaint;
  selection-color: @text; outline: none; padding: 4px;
}
QComboBox QAbstractItemView::item { min-height: 32px; padding: 0 10px; border-radius: 6px; color: @text; }
QComboBox QAbstractItemView::item:hover { background: @whiteFaint; }
QComboBox QAbstractItemView::item:selected { background: @accentFaint; color: @text; }

QPushButton {
  background: @input; border: 1px solid @outline; border-radius: 10px; padding: 9px 16px; color: @text; font-weight: 600;
}
QPushButton:hover { border-color: @accent; }
QPushButton:disabled { color: @hint; }
QPushButton[kind="primary"] { background: @accent; border: none; color: white; }
QPushButton[kind="primary"]:hover { background: @accentHover; }
QPushButton[kind="primary"]:disabled { background: @disabledFill; color: @hint; }
QPushButton[kind="danger"] { background: @red; border: none; color: white; }
QPushButton[kind="danger"]:hover { background: @redHover; }
QPushButton[kind="outlined"] { background: transparent; border: 1px solid @outline; color: @text; }
QPushButton[kind="outlined"]:hover { border-color: @accent; color: @accent; }
QPushButton[kind="text"] { background: transparent; border: none; color: @accent; padding: 6px 10px; }
QPushButton[kind="text"]:hover { background: @accentFaint; }
QPushButton[kind="icon"] { background: transparent; border: none; border-radius: 18px; padding: 6px; }
QPushButton[kind="icon"]:hover { background: @whiteFaint; }

QScrollArea { background: transparent; border: none; }
QScrollArea > QWidget > QWidget { background: transparent; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }
QScrollBar::handle:vertical { background: @outline; border-radius: 3px; min-height: 30px; }
QScrollBar::handle:vertical:hover { background: @hint; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; }
QScrollBar::handle:horizontal { background: @outline; border-radius: 3px; min-width: 30px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }

QMenu { background: @card; border: 1px solid @outline; padding: 6px; border-radius: 8px; }
QMenu::item { padding: 8px 18px; border-radius: 6px; }
QMenu::item:selected { background: @accentFaint; }
QCheckBox, QRadioButton { spacing: 8px; }
QSlider::groove:horizontal { height: 4px; background: @outline; border-radius: 2px; }
QSlider::handle:horizontal { background: @accent; width: 14px; height: 14px; margin: -5px 0; border-radius: 7px; }
QSlider::sub-page:horizontal { background: @accent; border-radius: 2px; }
)");
    // Replacement is a plain substring replace applied in array order. Longer tokens must
    // therefore come before their prefixes. "@accentFaint" and "@accentHover" precede "@accent",
    // and "@redHover" precedes "@red". Otherwise "@accent" would rewrite the start of
    // "@accentFaint" and leave "Faint" behind.
    const std::pair<const char*, QString> colours[] = {
        {"@text", css(text)},
        {"@secondary", css(textSecondary)},
        {"@hint", css(textHint)},
        {"@input", css(inputSurface)},
        {"@card", css(cardSurface)},
        {"@outline", css(outline)},
        {"@accentFaint", css(withOpacity(accent, 0.16))},
        {"@accentHover", css(QColor::fromRgb(accent).lighter(112))},
        {"@accent", css(accent)},
        {"@selection", css(QColor::fromRgba(selectionHighlight))},
        {"@orange", css(orange)},
        {"@redHover", css(QColor::fromRgb(red700).lighter(112))},
        {"@red", css(red700)},
        {"@disabledFill", css(withOpacity(0xFFFFFFFF, 0.08))},
        {"@whiteFaint", css(withOpacity(0xFFFFFFFF, 0.08))},
    };
    // Every occurrence of each token is replaced, so a token may appear in any number of rules.
    for (const auto& [name, value] : colours)
        sheet.replace(QLatin1String(name), value);
    return sheet;
}

// Fonts are registered first so that the Inter family exists when app.setFont asks for it.
void apply(QApplication& app)
{
    loadBundledFonts();
    // Fusion draws with the palette below, so parts the style sheet does not cover still follow
    // the dark colours.
    app.setStyle(QStringLiteral("Fusion"));
    // The palette covers widgets and states the sheet does not style, such as placeholders, links
    // and highlighted text.
    QPalette palette;
    palette.setColor(QPalette::Window, QColor::fromRgb(pageBackground));
    palette.setColor(QPalette::WindowText, QColor::fromRgb(text));
    palette.setColor(QPalette::Base, QColor::fromRgb(inputSurface));
    palette.setColor(QPalette::AlternateBase, QColor::fromRgb(cardSurface));
    palette.setColor(QPalette::Text, QColor::fromRgb(text));
    palette.setColor(QPalette::PlaceholderText, QColor::fromRgb(textHint));
    palette.setColor(QPalette::Button, QColor::fromRgb(inputSurface));
    palette.setColor(QPalette::ButtonText, QColor::fromRgb(text));
    palette.setColor(QPalette::ToolTipBase, QColor::fromRgb(cardSurface));
    palette.setColor(QPalette::ToolTipText, QColor::fromRgb(text));
    palette.setColor(QPalette::Highlight, QColor::fromRgba(selectionHighlight));
    palette.setColor(QPalette::HighlightedText, QColor::fromRgb(text));
    palette.setColor(QPalette::Link, QColor::fromRgb(accent));
    // Disabled text in all three text roles uses the hint colour, in line with the sheet's
    // :disabled rules.
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor::fromRgb(textHint));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor::fromRgb(textHint));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor::fromRgb(textHint));
    app.setPalette(palette);
    // Every widget starts from 14-pixel Inter; the sheet only overrides sizes and weights where a
    // rule sets them.
    app.setFont(font(14));
    // The sheet goes last, so its rules win over the palette wherever both apply.
    app.setStyleSheet(styleSheet());
}

} // namespace kivra::ui::theme
