/*
 * Reads and writes thumbnails in a cache laid out by size class and by the MD5 of each file's URI.
 * pathFor joins cacheRoot, the class folder and that hash. sizeClassFor picks the smallest class
 * whose shrunk picture still covers a box. find returns the first cached PNG, at that class or
 * larger, whose recorded URI and times match the file. store writes such an entry, with those
 * texts, through QSaveFile.
 */
#include "ui/platform/desktop_thumbnails.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>

namespace kivra::ui::thumbnails {

namespace {

// Ascending, so find and sizeClassFor try the smaller classes first.
constexpr int sizeClasses[] = {normalSize, largeSize, xLargeSize, xxLargeSize};

QString mtimeText(const QFileInfo& info)
{
    // Whole seconds since the epoch, as the standard has it.
    return QString::number(info.lastModified().toSecsSinceEpoch());
}

} // namespace

QString cacheRoot()
{
#ifdef Q_OS_MACOS
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/Kivra/thumbnails");
#else
    // An empty or relative XDG_CACHE_HOME is passed over for ~/.cache.
    QString base = qEnvironmentVariable("XDG_CACHE_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.cache");
    return base + QStringLiteral("/thumbnails");
#endif
}

QString folderName(int sizeClass)
{
    switch (sizeClass) {
    case normalSize:
        return QStringLiteral("normal");
    case largeSize:
        return QStringLiteral("large");
    case xLargeSize:
        return QStringLiteral("x-large");
    // Any value but the first three classes, 0 included, lands in xx-large.
    default:
        return QStringLiteral("xx-large");
    }
}

QString uriFor(const QString& file)
{
    // The path is made absolute first, so one file gives one URI, and one hash, from any working
    // directory.
    return QString::fromLatin1(QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()).toEncoded());
}

QString pathFor(const QString& file, int sizeClass)
{
    const QByteArray hash = QCryptographicHash::hash(uriFor(file).toUtf8(), QCryptographicHash::Md5).toHex();
    return cacheRoot() + QLatin1Char('/') + folderName(sizeClass) + QLatin1Char('/') +
           QString::fromLatin1(hash) + QStringLiteral(".png");
}

int sizeClassFor(QSize picture, QSize box)
{
    if (picture.isEmpty() || box.isEmpty())
        return 0;
    const int longest = std::max(picture.width(), picture.height());
    for (int size : sizeClasses) {
        // A picture no larger than this class gains nothing here, and the later classes are larger
        // still, so none helps.
        if (longest <= size)
            return 0;
        // The picture shrunk so its longest side is `size`.
        const double f = double(size) / longest;
        // For a 4000×3000 picture and a 300×200 box: 128 gives 128×96 and 256 gives 256×192, both
        // too short, while 512 gives 512×384, which covers the box, so 512.
        if (picture.width() * f + 0.5 >= box.width() && picture.height() * f + 0.5 >= box.height())
            return size;
    }
    return 0;
}

QImage find(const QString& file, int sizeClass)
{
    const QFileInfo info(file);
    if (!info.isFile())
        return {};
    const QString uri = uriFor(file);
    const QString mtime = mtimeText(info);
    for (int size : sizeClasses) {
        // A larger cached class can stand in for the one asked; smaller ones would be too coarse.
        if (size < sizeClass)
            continue;
        QImage image(pathFor(file, size), "png");
        if (image.isNull())
            continue;
        if (image.text(QStringLiteral("Thumb::URI")) != uri || image.text(QStringLiteral("Thumb::MTime")) != mtime)
            continue;
        // The file changed within the same second: a different size, or (in
        // Kivra's own entries) a different modification time in milliseconds.
        const QString recordedSize = image.text(QStringLiteral("Thumb::Size"));
        // Entries without these keys pass on URI and MTime alone.
        if (!recordedSize.isEmpty() && recordedSize != QString::number(info.size()))
            continue;
        const QString recordedMs = image.text(QStringLiteral("Kivra::MTimeMs"));
        if (!recordedMs.isEmpty() && recordedMs != QString::number(info.lastModified().toMSecsSinceEpoch()))
            continue;
        return image;
    }
    return {};
}

bool store(const QString& file, int sizeClass, const QImage& thumbnail, QSize picture)
{
    const QFileInfo info(file);
    if (thumbnail.isNull() || !info.isFile())
        return false;
    const QString target = pathFor(file, sizeClass);
    const QString folder = QFileInfo(target).absolutePath();
    if (!QDir().mkpath(folder))
        return false;
    // Owner-only access on the root and the class folder; failures here are ignored.
    QFile::setPermissions(cacheRoot(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QImage image = thumbnail;
    image.setText(QStringLiteral("Thumb::URI"), uriFor(file));
    image.setText(QStringLiteral("Thumb::MTime"), mtimeText(info));
    image.setText(QStringLiteral("Thumb::Size"), QString::number(info.size()));
    image.setText(QStringLiteral("Thumb::Image::Width"), QString::number(picture.width()));
    image.setText(QStringLiteral("Thumb::Image::Height"), QString::number(picture.height()));
    image.setText(QStringLiteral("Kivra::MTimeMs"), QString::number(info.lastModified().toMSecsSinceEpoch()));
    image.setText(QStringLiteral("Software"), QStringLiteral("Kivra"));

    // A temporary file beside the target, renamed over it once complete, so a
    // reader in another process never sees half a thumbnail.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    QImageWriter writer(&out, "png");
    // cancelWriting drops the temporary file, so any existing entry stays as it was.
    if (!writer.write(image)) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

} // namespace kivra::ui::thumbnails
