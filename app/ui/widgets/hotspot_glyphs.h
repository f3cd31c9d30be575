/*
 * Names the glyphs the hotspot screens draw and picks the icon for each hotspot action type.
 */
#pragma once
// Material Icons code points of the hotspot screens, and the icon of each
// action type.
#include "core/models/hotspot_action.h"

namespace kivra::ui::hotspot_glyphs {

// The enum is unscoped with char16_t underneath, so enumerators convert to char16_t implicitly, as
// forAction's return statements rely on.
enum Glyph : char16_t {
    bolt = 0xea0b,
    editTitle = 0xe3c9, // "edit"
    image = 0xe3f4,
    reposition = 0xe55c, // "my_location"
    deleteOutline = 0xe92e,
    add = 0xe145,
    addLocation = 0xe567,
    refresh = 0xe5d5,
    panorama = 0xe40b,
    movie = 0xe02c,
    musicNote = 0xe405,
    pdf = 0xe415,
    cube = 0xe9fe, // "view_in_ar"
    link = 0xe157,
    code = 0xe86f,
    brokenImage = 0xe3ad,
    file = 0xe24d, // "insert_drive_file"
    chevronRight = 0xe5cc,
    folderOpen = 0xe2c8,
    arrowBack = 0xe5c4,
    photoLibrary = 0xe413,
};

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
        return pdf;
    case HotspotActionType::open3DScene:
        return cube;
    case HotspotActionType::openUrl:
        return link;
    case HotspotActionType::executeJs:
        return code;
    }
    // This is reached only for a value outside the listed enumerators, for example one cast from
    // an unknown number. Such an action gets the bolt icon.
    return bolt;
}

} // namespace kivra::ui::hotspot_glyphs
