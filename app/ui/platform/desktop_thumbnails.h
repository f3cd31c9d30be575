#pragma once
// The desktop's shared thumbnail cache, as file managers keep it (the
// freedesktop.org thumbnail standard): $XDG_CACHE_HOME/thumbnails/<size>/
// <md5 of the file's URI>.png, each PNG carrying Thumb::URI and Thumb::MTime.
// Kivra reads the thumbnails that are there and adds the ones it makes; an
// entry whose MTime differs from the file's is stale and made again. On macOS
// the same layout lives under the user's cache folder (Library/Caches/Kivra).
#include <QImage>
#include <QSize>
#include <QString>

namespace kivra::ui::thumbnails {

// The size classes of the standard: the longest side of a thumbnail.
inline constexpr int normalSize = 128;
inline constexpr int largeSize = 256;
inline constexpr int xLargeSize = 512;
inline constexpr int xxLargeSize = 1024;

// The cache's root folder ("…/thumbnails").
QString cacheRoot();
// "normal", "large", "x-large", "xx-large" for a size class.
QString folderName(int sizeClass);
// file:///… of the file's absolute path, percent-encoded.
QString uriFor(const QString& file);
// Where the thumbnail of `file` of the class is kept.
QString pathFor(const QString& file, int sizeClass);

// The smallest class whose thumbnail of a picture of `picture` pixels still
// covers `box` (its longest side shrunk to the class); 0 when no class does
// or the picture is no larger than the class (such pictures are decoded as
// they are, a thumbnail would not be smaller).
int sizeClassFor(QSize picture, QSize box);

// A valid thumbnail of `file` of class `sizeClass` or a larger one: its
// Thumb::URI names the file and its Thumb::MTime equals the file's modification
// time. A null image when there is none (or only stale ones).
QImage find(const QString& file, int sizeClass);

// Stores `thumbnail` (already shrunk to the class) for `file`, written to a
// temporary file and renamed into place, readable by the user only. Returns
// false when the cache cannot be written; the caller goes on without it.
bool store(const QString& file, int sizeClass, const QImage& thumbnail, QSize picture);

} // namespace kivra::ui::thumbnails
