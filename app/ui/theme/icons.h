#pragma once
// Icons from the "Material Icons" font, by code point.
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QString>

class QLabel;
class QWidget;

namespace kivra::ui::icons {

// Code points of the Material Icons font used in the application.
enum Glyph : char16_t {
    add = 0xe145,
    arrowBack = 0xe5c4,
    arrowForward = 0xe5c8,
    audiotrack = 0xe3a1,
    briefcase = 0xe8f9, // "work"
    check = 0xe5ca,
    chevronLeft = 0xe5cb,
    chevronRight = 0xe5cc,
    close = 0xe5cd,
    cube = 0xe9fe, // "view_in_ar"
    delete_ = 0xe872,
    deleteOutline = 0xe92e,
    edit = 0xe3c9,
    errorOutline = 0xe001,
    expandMore = 0xe5cf,
    favorite = 0xe87d,
    folder = 0xe2c7,
    folderOpen = 0xe2c8,
    history = 0xe889,
    image = 0xe3f4,
    inbox = 0xe156,
    info = 0xe88e,
    map = 0xe55b,
    minus = 0xe15b, // "remove"
    panorama = 0xe40b,
    photoLibrary = 0xe413,
    pictureAsPdf = 0xe415,
    place = 0xe55f,
    playArrow = 0xe037,
    refresh = 0xe5d5,
    rocketLaunch = 0xeb9b,
    save = 0xe161,
    settings = 0xe8b8,
    sweep = 0xf0ff, // "cleaning_services"
    touchApp = 0xe913,
    videocam = 0xe04b,
    videoLibrary = 0xe04a,
    warning = 0xe002,
};

inline constexpr const char* fontFamily = "Material Icons";

QFont font(int pixelSize);
// The glyph as text, to be shown in a widget using font().
QString text(char16_t codePoint);
// The glyph drawn in `color` on a transparent square of `size` logical pixels.
QPixmap pixmap(char16_t codePoint, const QColor& color, int size, qreal devicePixelRatio = 2.0);
// An icon of the glyph; disabled state drawn in the hint colour.
QIcon icon(char16_t codePoint, const QColor& color, int size = 24);
// A label showing only the glyph.
QLabel* label(char16_t codePoint, int pixelSize, const QColor& color, QWidget* parent = nullptr);
// Whether the icon font has a glyph for the code point.
bool hasGlyph(char16_t codePoint);

} // namespace kivra::ui::icons
