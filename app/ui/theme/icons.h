#pragma once
// Icons from the "Material Icons" font, by code point: the one table of the
// glyphs every screen uses.
#include "core/models/hotspot_action.h"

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
    addLocation = 0xe567, // "add_location"
    arrowBack = 0xe5c4,
    arrowForward = 0xe5c8,
    audiotrack = 0xe3a1,
    bolt = 0xea0b,
    briefcase = 0xe8f9, // "work"
    brokenImage = 0xe3ad,
    centerFocusStrong = 0xe3b4,
    check = 0xe5ca,
    chevronLeft = 0xe5cb,
    chevronRight = 0xe5cc,
    circle = 0xef4a,
    close = 0xe5cd,
    code = 0xe86f,
    colorize = 0xe3b8,
    cropLandscape = 0xe3c1,
    cropSquare = 0xe8b9,
    cube = 0xe9fe, // "view_in_ar"
    delete_ = 0xe872,
    deleteOutline = 0xe92e,
    edit = 0xe3c9,
    errorOutline = 0xe001,
    expandMore = 0xe5cf,
    favorite = 0xe87d,
    fileUpload = 0xe2c6,
    folder = 0xe2c7,
    folderOff = 0xeb83,
    folderOpen = 0xe2c8,
    helpOutline = 0xe8fd,
    history = 0xe889,
    home = 0xe88a,
    image = 0xe3f4,
    inbox = 0xe156,
    info = 0xe88e,
    infoOutline = 0xe88f,
    insertDriveFile = 0xe24d,
    link = 0xe157,
    locationOff = 0xe0c7,
    map = 0xe55b,
    minus = 0xe15b, // "remove"
    movie = 0xe02c,
    musicNote = 0xe405,
    myLocation = 0xe55c,
    nearMe = 0xe569,
    palette = 0xe40a,
    panorama = 0xe40b,
    photoCamera = 0xe412,
    photoLibrary = 0xe413,
    pictureAsPdf = 0xe415,
    place = 0xe55f,
    playArrow = 0xe037,
    playCircle = 0xe038,
    refresh = 0xe5d5,
    rocketLaunch = 0xeb9b,
    save = 0xe161,
    settings = 0xe8b8,
    sweep = 0xf0ff, // "cleaning_services"
    theaters = 0xe8da, // a film strip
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

// The icon of an action type, as hotspot chips and 3D object actions show it.
inline char16_t forAction(HotspotActionType type)
{
    switch (type) {
    case HotspotActionType::openPanorama:
        return panorama;
    case HotspotActionType::showImage:
        return image;
    case HotspotActionType::playVideo:
        return movie;
    case HotspotActionType::playAudio:
        return musicNote;
    case HotspotActionType::openPdf:
        return pictureAsPdf;
    case HotspotActionType::open3DScene:
        return cube;
    case HotspotActionType::openUrl:
        return link;
    case HotspotActionType::executeJs:
        return code;
    }
    return bolt;
}

} // namespace kivra::ui::icons
