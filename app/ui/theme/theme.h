#pragma once
// The dark theme: colours, fonts and the application's one style sheet.
#include <QColor>
#include <QFont>
#include <QString>

class QApplication;
class QComboBox;

namespace kivra::ui::theme {

// Colours as 0xAARRGGBB; wrap in QColor where a colour is needed.
inline constexpr QRgb accent = 0xFF00B16D;         // seed, success notices, selection, links
inline constexpr QRgb pageBackground = 0xFF3D4855; // every page
inline constexpr QRgb cardSurface = 0xFF2C3643;    // cards, sidebar, dialogs
inline constexpr QRgb inputSurface = 0xFF3A4654;   // text fields, drop-downs; list-change notices
inline constexpr QRgb outline = 0xFF4A5765;        // card and field outlines, dividers
inline constexpr QRgb text = 0xFFF5F7FA;           // primary text
inline constexpr QRgb textSecondary = 0xFFC5CED8;  // secondary text
inline constexpr QRgb textHint = 0xFF8E9AA8;       // hints, placeholders
inline constexpr QRgb red700 = 0xFFD32F2F;         // errors, destructive buttons
inline constexpr QRgb orange700 = 0xFFF57C00;      // warnings
inline constexpr QRgb orange = 0xFFFF9800;         // inline warnings ("Unsaved changes")
inline constexpr QRgb selectionHighlight = 0x3300B16D;

// `rgb` with its alpha replaced by `opacity` (0..1).
QColor withOpacity(QRgb rgb, qreal opacity);
// "#aarrggbb"-free CSS text for style sheets: "rgba(r,g,b,a)".
QString css(QRgb rgb);
QString css(const QColor& color);

inline constexpr const char* fontFamily = "Inter";
// A font of the application's family at a pixel size and weight.
QFont font(qreal pixelSize, QFont::Weight weight = QFont::Normal);

// Palette, default font and style sheet for the whole application.
void apply(QApplication& app);
QString styleSheet();

// Dynamic properties the style sheet reacts to. Set them before the widget is
// shown (or re-polish after changing):
//   QPushButton  "kind": "primary" (filled green), "outlined", "text", "danger"
//                (filled red), "icon" (round icon-only button)
//   QLabel       "role": "title", "subtitle", "hint", "secondary", "warning", "error"
inline constexpr const char* kindProperty = "kind";
inline constexpr const char* roleProperty = "role";

// Makes a drop-down's open list look like the rest of the theme (rows with
// padding, the accent on the current one).
void styleDropDown(QComboBox* comboBox);

// Re-applies the style sheet after a dynamic property changed.
void repolish(class QWidget* widget);

} // namespace kivra::ui::theme
