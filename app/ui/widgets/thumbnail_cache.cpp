#include "ui/widgets/thumbnail_cache.h"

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
        p->setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
        p->setExpiryTimeout(10000);
        return p;
    }();
    return *pool;
}

// A format without reduced-size decoding holds the whole picture in memory for
// a moment; only one such picture is decoded at a time, and none above this size.
constexpr int wholeDecodeLimitMb = 1100; // 16384 × 16384 × 4 bytes is 1024 MB
constexpr qint64 largeDecodeBytes = 64ll * 1024 * 1024;

QMutex& largeDecodeMutex()
{
    static QMutex mutex;
    return mutex;
}

} // namespace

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

std::optional<QImage> ThumbnailCache::cached(const QString& file) const
{
    const auto it = m_done.constFind(file);
    if (it == m_done.constEnd() || !(it->first == keyOf(file)))
        return std::nullopt;
    return it->second;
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
        emit ready(file, image);
    });
    const QSize box = m_box;
    watcher->setFuture(QtConcurrent::run(&decodePool(), [alive = m_alive, file, box]() -> QImage {
        if (!alive->load())
            return {};
        return decodeCovering(file, box);
    }));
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
