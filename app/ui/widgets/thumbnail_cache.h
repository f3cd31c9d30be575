#pragma once
// Small previews of image files, decoded on worker threads and kept for the
// life of their owner (a media grid or the asset chooser).
#include <QFutureWatcher>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>

namespace kivra::ui {

class ThumbnailCache : public QObject {
    Q_OBJECT
  public:
    // Previews are decoded to cover `box` (device pixels): at least as wide and
    // as tall as the box, in the image's own proportions.
    explicit ThumbnailCache(QSize box, QObject* parent = nullptr);
    ~ThumbnailCache() override;

    // Nothing while the file has not been decoded yet; a null image when it
    // could not be decoded; otherwise the preview. A file changed on disk since
    // it was decoded counts as not decoded. Previews decoded by an earlier
    // cache of the same box size are found too, while they fit the process's
    // shared budget, so coming back to a section shows them at once.
    std::optional<QImage> cached(const QString& file);
    // Starts decoding `file` unless it is decoded or under way; `ready` follows.
    void request(const QString& file);
    // Files asked for and not answered yet.
    int pending() const { return static_cast<int>(m_pending.size()); }

    // The preview of `file` for `box` through the desktop's thumbnail cache
    // (desktop_thumbnails.h): a valid thumbnail there, large enough for the
    // box, is used as it is; otherwise the picture is decoded small once and
    // its thumbnail stored for the next start (and the file manager). Pictures
    // no larger than a thumbnail are decoded directly. What request() uses.
    static QImage previewFor(const QString& file, QSize box);

    // Decodes `file` to cover `box` without ever holding the whole picture when
    // the format can decode at a reduced size (JPEG, PNG). Formats that cannot
    // are decoded whole, one large picture at a time across the process, up to
    // a fixed memory limit. A null image when the file cannot be decoded.
    static QImage decodeCovering(const QString& file, QSize box);

  signals:
    // `image` is null when the file could not be decoded.
    void ready(const QString& file, const QImage& image);

  private:
    struct Key {
        QString file;
        qint64 modified = 0;
        qint64 size = 0;
        bool operator==(const Key& other) const = default;
    };
    static Key keyOf(const QString& file);
    friend class SharedPreviews;

    QSize m_box;
    QHash<QString, std::pair<Key, QImage>> m_done;
    QHash<QString, QFutureWatcher<QImage>*> m_pending;
    // Cleared when the owner goes away, so decodes still queued are skipped.
    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);
};

} // namespace kivra::ui
