#pragma once
// What the media screens show of a media kind (its glyphs, whether its files
// get a picture preview), and conversions between Qt text and the core's paths.
#include "core/project/project_media_service.h"

#include <QString>

#include <filesystem>

namespace kivra::ui::media {

// Whether the kind's files are pictures that get a decoded preview.
bool isPictureKind(MediaKind kind);
// The icon of the kind's empty state: camera, picture, film strip, note, PDF.
char16_t emptyStateGlyph(MediaKind kind);
// The icon a tile shows in place of a picture: play, note, PDF document.
char16_t tileGlyph(MediaKind kind);

// Conversions between Qt text and the core's paths (UTF-8).
QString toQString(const std::filesystem::path& path);
std::filesystem::path toPath(const QString& text);

} // namespace kivra::ui::media
