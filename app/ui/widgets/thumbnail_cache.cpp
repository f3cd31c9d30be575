#include "ui/widgets/thumbnail_cache.h"

#include "ui/platform/desktop_thumbnails.h"

#include <QFileInfo>
#include <QImageReader>
#include <QMutex>
#include <QMutexLocker>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace kivra::ui {
namespace {

// Previews have their own workers, so a long decode never delays a listing or
// a copy queued on the global pool.
QThreadPool& decodePool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        // One core stays free for the window's thread.
        p->setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1));
        p->setExpiryTimeout(10000);
        return p;
    }();
    return *pool;
}

// PNG and JPEG decode straight to the small size. Any other format found
// behind a picture's name is decoded whole: one large picture at a time across
// the process, and none above this size (8192 × 8192).
constexpr int wholeDecodeLimitMb = 256;
constexpr qint64 largeDecodeBytes = 64ll * 1024 * 1024;

QMutex& largeDecodeMutex()
{
    static QMutex mutex;
    return mutex;
}

} // namespace

// Previews kept across caches (the grid is built anew each time its section is
// shown), least recently used dropped first beyond a fixed budget. Used from
// the UI thread only.
class SharedPreviews {
  public:
    static SharedPreviews& instance()
    {
        static SharedPreviews store;
        return store;
    }

    std::optional<QImage> find(const ThumbnailCache::Key& key, QSize box)
    {
        const auto it = m_entries.find(idOf(key.file, box));
        if (it == m_entries.end() || !(it->key == key))
            return std::nullopt;
        it->lastUse = ++m_clock;
        return it->image;
    }

    void insert(const ThumbnailCache::Key& key, QSize box, const QImage& image)
    {
        const QString id = idOf(key.file, box);
        if (auto it = m_entries.find(id); it != m_entries.end()) {
            m_bytes -= it->image.sizeInBytes();
            m_entries.erase(it);
        }
        m_entries.insert(id, {key, image, ++m_clock});
        m_bytes += image.sizeInBytes();
        while (m_bytes > budgetBytes && m_entries.size() > 1) {
            auto oldest = m_entries.begin();
            for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
                if (it->lastUse < oldest->lastUse)
                    oldest = it;
            m_bytes -= oldest->image.sizeInBytes();
            m_entries.erase(oldest);
        }
    }

  private:
    static constexpr qint64 budgetBytes = 96ll * 1024 * 1024;
    struct Entry {
        ThumbnailCache::Key key;
        QImage image;
        quint64 lastUse = 0;
    };
    static QString idOf(const QString& file, QSize box)
    {
        return QStringLiteral("%1x%2:").arg(box.width()).arg(box.height()) + file;
    }
    QHash<QString, Entry> m_entries;
    qint64 m_bytes = 0;
    quint64 m_clock = 0;
};

ThumbnailCache::ThumbnailCache(QSize box, QObject* parent) : QObject(parent), m_box(box) {}

ThumbnailCache::~ThumbnailCache()
{
    m_alive->store(false);
    // Queued decodes see the flag and return at once; a running one finishes on
    // its worker and its result goes nowhere (its watcher dies with us).
}

ThumbnailCache::Key ThumbnailCache::keyOf(const QString& file)
{
    const QFileInfo info(file);
    return {file, info.lastModified().toMSecsSinceEpoch(), info.size()};
}

std::optional<QImage> ThumbnailCache::cached(const QString& file)
{
    const Key key = keyOf(file);
    const auto it = m_done.constFind(file);
    if (it != m_done.constEnd() && it->first == key)
        return it->second;
    if (auto shared = SharedPreviews::instance().find(key, m_box)) {
        m_done.insert(file, {key, *shared});
        return shared;
    }
    return std::nullopt;
}

void ThumbnailCache::request(const QString& file)
{
    if (m_pending.contains(file) || cached(file))
        return;
    const Key key = keyOf(file);
    auto* watcher = new QFutureWatcher<QImage>(this);
    m_pending.insert(file, watcher);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, file, key] {
        m_pending.remove(file);
        watcher->deleteLater();
        const QImage image = watcher->future().resultCount() > 0 ? watcher->result() : QImage();
        m_done.insert(file, {key, image});
        SharedPreviews::instance().insert(key, m_box, image);
        emit ready(file, image);
    });
    const QSize box = m_box;
    watcher->setFuture(QtConcurrent::run(&decodePool(), [alive = m_alive, file, box]() -> QImage {
        if (!alive->load())
            return {};
        return previewFor(file, box);
    }));
}

namespace {

// `image` shrunk until it only just covers `box` (never enlarged), in a format
// that paints without conversion.
QImage covering(const QImage& image, QSize box)
{
    const double factor =
        std::min(1.0, std::max(double(box.width()) / image.width(), double(box.height()) / image.height()));
    QImage out = image;
    if (factor < 1.0)
        out = image.scaled(std::max(1, int(std::ceil(image.width() * factor))),
                           std::max(1, int(std::ceil(image.height() * factor))), Qt::IgnoreAspectRatio,
                           Qt::SmoothTransformation);
    return out.convertToFormat(out.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
}

} // namespace

QImage ThumbnailCache::previewFor(const QString& file, QSize box)
{
    QSize picture;
    {
        QImageReader reader(file);
        reader.setAutoTransform(true);
        reader.setDecideFormatFromContent(true);
        picture = reader.size();
        if (reader.transformation().testFlag(QImageIOHandler::TransformationRotate90))
            picture.transpose();
    }
    const int sizeClass = thumbnails::sizeClassFor(picture, box);
    if (sizeClass == 0)
        return decodeCovering(file, box);

    const QImage stored = thumbnails::find(file, sizeClass);
    if (!stored.isNull())
        return covering(stored, box);

    // The thumbnail: the picture shrunk until its longest side is the class size.
    const double f = double(sizeClass) / std::max(picture.width(), picture.height());
    const QSize classBox(std::max(1, int(std::floor(picture.width() * f))),
                         std::max(1, int(std::floor(picture.height() * f))));
    QImage thumbnail = decodeCovering(file, classBox);
    if (thumbnail.isNull())
        return {};
    if (std::max(thumbnail.width(), thumbnail.height()) > sizeClass)
        thumbnail = thumbnail.scaled(classBox, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    thumbnails::store(file, sizeClass, thumbnail, picture);
    return covering(thumbnail, box);
}

QImage ThumbnailCache::decodeCovering(const QString& file, QSize box)
{
    QImageReader reader(file);
    reader.setAutoTransform(true);
    reader.setDecideFormatFromContent(true);
    const QSize full = reader.size();
    if (!full.isValid() || full.isEmpty()) {
        // No size in the header: read the whole thing under the default limit.
        QImage image;
        if (!reader.read(&image))
            return {};
        return image.scaled(box, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    }

    // The size the reader should produce: the picture shrunk until it only just
    // covers the box (never enlarged). A quarter turn from the orientation tag
    // swaps the sides the box is compared with.
    const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    const QSize target = turned ? box.transposed() : box;
    const double factor = std::min(
        1.0, std::max(double(target.width()) / full.width(), double(target.height()) / full.height()));
    const QSize scaled(std::max(1, int(std::ceil(full.width() * factor))),
                       std::max(1, int(std::ceil(full.height() * factor))));
    if (scaled != full)
        reader.setScaledSize(scaled);

    QImage image;
    if (reader.supportsOption(QImageIOHandler::ScaledSize)) {
        // Decoded at (or near) the small size: the default allocation limit holds.
        if (!reader.read(&image))
            return {};
    } else {
        const qint64 wholeBytes = qint64(full.width()) * full.height() * 4;
        if (wholeBytes > qint64(wholeDecodeLimitMb) * 1024 * 1024)
            return {};
        reader.setAllocationLimit(wholeDecodeLimitMb);
        if (wholeBytes > largeDecodeBytes) {
            QMutexLocker lock(&largeDecodeMutex());
            if (!reader.read(&image))
                return {};
        } else if (!reader.read(&image)) {
            return {};
        }
    }
    if (image.isNull())
        return {};
    if (image.size() != scaled && !turned && factor < 1.0)
        image = image.scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // A format that paints without conversion.
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                         : QImage::Format_RGB32);
}

} // namespace kivra::ui
