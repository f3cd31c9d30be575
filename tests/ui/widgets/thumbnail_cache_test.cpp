// Preview decoding: the size a preview is decoded to, huge and damaged files,
// the cache's answers, and the desktop's thumbnail cache on disk.
#include "core/temp_dir.h"
#include "ui/platform/desktop_thumbnails.h"
#include "ui/widgets/thumbnail_cache.h"

#include <QColor>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QSignalSpy>
#include <QTest>

#include <cstdlib>

using namespace kivra;
using namespace kivra::ui;
namespace fs = std::filesystem;

namespace {

QString qs(const fs::path& p)
{
    // Turns a filesystem path into the QString the Qt calls take, through its narrow string form.
    return QString::fromStdString(p.string());
}

QByteArray littleEndian(quint32 v)
{
    // Least significant byte first: 0x01020304 gives the bytes 04 03 02 01.
    const char bytes[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    return QByteArray(bytes, 4);
}

// A 32-bit BMP whose header claims `w` × `h` pixels, with a few bytes of pixels.
QByteArray bmpClaiming(quint32 w, quint32 h)
{
    // Ten 4-byte fields, 40 bytes in all; the second and third carry the claimed width and height.
    QByteArray info = littleEndian(40) + littleEndian(w) + littleEndian(h) +
                      QByteArray("\x01\x00\x20\x00", 4) + littleEndian(0) + littleEndian(0) +
                      littleEndian(2835) + littleEndian(2835) + littleEndian(0) + littleEndian(0);
    // "BM" plus three 4-byte fields make 14 bytes. The length field is 14 + 40 + 16 = 70, the
    // whole array, and the last field, 54, is where the 16 filler bytes begin.
    QByteArray bmp = "BM" + littleEndian(14 + 40 + 16) + littleEndian(0) + littleEndian(14 + 40);
    return bmp + info + QByteArray(16, '\x7f');
}

} // namespace

class ThumbnailCacheTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempDir> m_dir;

  private slots:
    void init() { m_dir = std::make_unique<test::TempDir>(); }
    void cleanup() { m_dir.reset(); }

    void previewsCoverTheBoxWithoutGrowing_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("preview");
        // Covering the 180 × 170 box takes the larger of the two scales: 2048 × 1024 needs
        // max(180/2048, 170/1024) ≈ 0.166, giving 340 × 170.
        QTest::newRow("panorama 2:1") << QSize(2048, 1024) << QSize(340, 170);
        // 600 × 1200 takes max(0.3, 0.142) = 0.3, giving 180 × 360.
        QTest::newRow("portrait") << QSize(600, 1200) << QSize(180, 360);
        // A picture already smaller than the box keeps its own size and is not enlarged.
        QTest::newRow("smaller than the box") << QSize(100, 50) << QSize(100, 50);
    }

    void previewsCoverTheBoxWithoutGrowing()
    {
        QFETCH(QSize, picture);
        QFETCH(QSize, preview);
        // PNG and JPEG files of the same picture must give the same preview size.
        for (const char* format : {"PNG", "JPG"}) {
            const fs::path file = m_dir->path() / (std::string("p.") + format);
            QImage image(picture, QImage::Format_RGB32);
            image.fill(Qt::darkGreen);
            QVERIFY(image.save(qs(file), format));
            const QImage decoded = ThumbnailCache::decodeCovering(qs(file), QSize(180, 170));
            QCOMPARE(decoded.size(), preview);
        }
    }

    // A phone photo stored on its side with an EXIF orientation is shown upright,
    // as browsers show it in the tour.
    void aTurnedPhotoIsShownUpright()
    {
        const fs::path file = m_dir->path() / "turned.jpg";
        QImage image(QSize(300, 100), QImage::Format_RGB32);
        image.fill(Qt::blue);
        // The left 100 × 100 square is red; the rest stays blue.
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x)
                image.setPixelColor(x, y, Qt::red);
        QVERIFY(image.save(qs(file), "JPG", 95));
        // 6: turn a quarter clockwise to show it (the stored left edge becomes the top).
        const std::string command =
            "exiftool -q -q -overwrite_original '-EXIF:Orientation#=6' '" + file.string() + "' >/dev/null 2>&1";
        // exiftool must be installed and must succeed, or the test fails here.
        QCOMPARE(std::system(command.c_str()), 0);

        // Upright, the picture is 100 × 300 with red on top. Covering 50 × 150 takes a scale of
        // 0.5 both ways, giving exactly 50 × 150 with red in rows 0 to 49.
        const QImage decoded = ThumbnailCache::decodeCovering(qs(file), QSize(50, 150));
        QCOMPARE(decoded.size(), QSize(50, 150));
        const QColor top = decoded.pixelColor(25, 10), bottom = decoded.pixelColor(25, 140);
        // Sampled at y 10 and y 140, well clear of the colour edge that JPEG compression blurs.
        QVERIFY2(top.red() > 180 && top.blue() < 80, qPrintable(top.name()));
        QVERIFY2(bottom.blue() > 180 && bottom.red() < 80, qPrintable(bottom.name()));
    }

    void aHugePanoramaIsDecodedSmall()
    {
        // 16384 × 8192: far beyond what a whole decode may allocate by default.
        const fs::path file = m_dir->path() / "huge.jpg";
        {
            // Grayscale keeps the picture at 16384 × 8192 bytes, 128 MiB, while it is built and
            // written.
            QImage image(16384, 8192, QImage::Format_Grayscale8);
            image.fill(128);
            QVERIFY(image.save(qs(file), "JPG", 50));
        }
        const QImage decoded = ThumbnailCache::decodeCovering(qs(file), QSize(180, 170));
        // The cover scale is max(180/16384, 170/8192) ≈ 0.0208, giving 340 × 170.
        QCOMPARE(decoded.size(), QSize(340, 170));
    }

    void aPictureTooLargeToHoldIsRefusedWithoutDecoding()
    {
        // Named like a picture of the project, but a BMP, which cannot be decoded
        // at a reduced size: 16384 × 16384 would need 1 GB for 70 bytes of file.
        const fs::path file = m_dir->path() / "giant.png";
        test::writeText(file, bmpClaiming(16384, 16384).toStdString());
        QImageReader probe(qs(file));
        // The probe reads the format from the bytes, not from the .png name. It confirms that the
        // header's size is what a reader sees and that this format offers no scaled read.
        probe.setDecideFormatFromContent(true);
        QCOMPARE(probe.size(), QSize(16384, 16384));
        QVERIFY(!probe.supportsOption(QImageIOHandler::ScaledSize));
        // A null image is the refusal.
        QVERIFY(ThumbnailCache::decodeCovering(qs(file), QSize(180, 170)).isNull());
    }

    void damagedFilesGiveNoPreviewOrAPartialOne()
    {
        const fs::path good = m_dir->path() / "good.jpg";
        QImage image(800, 400, QImage::Format_RGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(qs(good), "JPG"));
        const std::string bytes = test::readText(good);

        test::writeText(m_dir->path() / "text.jpg", "plain text, not a picture");
        test::writeText(m_dir->path() / "empty.jpg", "");
        test::writeText(m_dir->path() / "header-only.jpg", bytes.substr(0, 200));
        test::writeText(m_dir->path() / "half.jpg", bytes.substr(0, bytes.size() / 2));
        // Every seventh byte from offset 300 onward is flipped with 0x5a, leaving the start of the
        // file intact.
        std::string scrambled = bytes;
        for (std::size_t i = 300; i < scrambled.size(); i += 7)
            scrambled[i] = char(scrambled[i] ^ 0x5a);
        test::writeText(m_dir->path() / "scrambled.jpg", scrambled);

        // Text and an empty file hold no picture: both must give a null image.
        for (const char* name : {"text.jpg", "empty.jpg"})
            QVERIFY2(ThumbnailCache::decodeCovering(qs(m_dir->path() / name), QSize(180, 170)).isNull(),
                     name);
        // Whatever comes of the others, it comes back (no crash, no hang).
        for (const char* name : {"header-only.jpg", "half.jpg", "scrambled.jpg"}) {
            const QImage decoded = ThumbnailCache::decodeCovering(qs(m_dir->path() / name), QSize(180, 170));
            // A truncated or scrambled file may decode partly or not at all. Either result is
            // accepted, as long as nothing wider than the 800-pixel original comes back.
            QVERIFY2(decoded.isNull() || decoded.width() <= 800, name);
        }
        // A file that does not exist also gives a null image.
        QVERIFY(ThumbnailCache::decodeCovering(qs(m_dir->path() / "missing.jpg"), QSize(180, 170)).isNull());
    }

    void theCacheAnswersOnceAndKeepsTheAnswer()
    {
        const fs::path file = m_dir->path() / "a.png";
        QImage image(300, 150, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QVERIFY(image.save(qs(file)));
        test::writeText(m_dir->path() / "bad.png", "nope");

        // Previews from this cache cover a 60 × 60 box.
        ThumbnailCache cache(QSize(60, 60));
        QSignalSpy ready(&cache, &ThumbnailCache::ready);
        QVERIFY(!cache.cached(qs(file)));
        cache.request(qs(file));
        // A second request for a file already being decoded is not queued again, so pending counts
        // 2, not 3.
        cache.request(qs(file)); // already under way
        cache.request(qs(m_dir->path() / "bad.png"));
        QCOMPARE(cache.pending(), 2);
        // One ready signal comes for each file, the failed one included.
        QTRY_COMPARE(ready.count(), 2);
        QCOMPARE(cache.pending(), 0);
        // 300 × 150 covering 60 × 60 takes max(0.2, 0.4) = 0.4, giving 120 × 60.
        QCOMPARE(cache.cached(qs(file))->size(), QSize(120, 60));
        // A failed decode is still an answer: the entry exists and holds a null image.
        QVERIFY(cache.cached(qs(m_dir->path() / "bad.png"))->isNull());
        cache.request(qs(file)); // known: no new decode
        QCOMPARE(cache.pending(), 0);
    }

    void aCacheDestroyedWithDecodesQueuedIsSafe()
    {
        QStringList files;
        for (int i = 0; i < 20; ++i) {
            const fs::path file = m_dir->path() / ("p" + std::to_string(i) + ".png");
            QImage image(400, 200, QImage::Format_RGB32);
            image.fill(QColor(i * 10, 100, 100));
            QVERIFY(image.save(qs(file)));
            files << qs(file);
        }
        {
            // The cache is destroyed at the end of this block, while decodes for its 20 requests
            // may still be queued; the wait that follows lets them run.
            ThumbnailCache cache(QSize(50, 50));
            for (const QString& f : files)
                cache.request(f);
        }
        // The queued decodes find their owner gone; nothing arrives anywhere.
        QTest::qWait(200);
    }

    void sizeClassesCoverTheBox_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("box");
        QTest::addColumn<int>("sizeClass");
        // A 2:1 picture covering this box needs a 340 × 170 preview. 340 is over 256, so 512 is
        // the smallest class that covers it.
        QTest::newRow("8K panorama, media tile") << QSize(8192, 4096) << QSize(180, 170) << 512;
        // 100 × 50 on a 2:1 picture needs exactly 100 × 50, which fits within 128.
        QTest::newRow("small box") << QSize(2048, 1024) << QSize(100, 50) << 128;
        // 250 × 120 on 2:1 takes max(0.122, 0.117), i.e. 250 × 125. That is just over 128, so the
        // class is 256.
        QTest::newRow("just over normal") << QSize(2048, 1024) << QSize(250, 120) << 256;
        QTest::newRow("square icon box") << QSize(4096, 4096) << QSize(100, 100) << 128;
        // 0 means no class: the 300-pixel picture is smaller than the 512 class the box would
        // need.
        QTest::newRow("picture smaller than the class") << QSize(300, 150) << QSize(180, 170) << 0;
        // A 3000 × 1500 box needs more than any class holds, so the answer is 0.
        QTest::newRow("box beyond every class") << QSize(20000, 10000) << QSize(3000, 1500) << 0;
    }

    void sizeClassesCoverTheBox()
    {
        QFETCH(QSize, picture);
        QFETCH(QSize, box);
        QFETCH(int, sizeClass);
        QCOMPARE(thumbnails::sizeClassFor(picture, box), sizeClass);
    }

    void previewsGoToTheDesktopThumbnailCacheAndComeBack()
    {
        // The variable is saved and then pointed into the temporary directory, so thumbnails are
        // written there and not into the user's cache.
        const QByteArray savedCache = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", QByteArray::fromStdString((m_dir->path() / "cache").string()));
        const fs::path file = m_dir->path() / "hall.jpg";
        QImage image(2048, 1024, QImage::Format_RGB32);
        image.fill(QColor(0, 128, 255));
        QVERIFY(image.save(qs(file), "JPG"));

        // This first preview decodes the picture and also writes the x-large thumbnail.
        QCOMPARE(ThumbnailCache::previewFor(qs(file), QSize(180, 170)).size(), QSize(340, 170));
        // Named and labelled as file managers expect.
        const QString uri = QStringLiteral("file://") + qs(file);
        QCOMPARE(thumbnails::uriFor(qs(file)), uri);
        // The entry's file name is the hex MD5 of the file URI, as the desktop thumbnail standard
        // names entries.
        const QString md5 = QString::fromLatin1(QCryptographicHash::hash(uri.toUtf8(), QCryptographicHash::Md5).toHex());
        const fs::path stored = m_dir->path() / "cache/thumbnails/x-large" / (md5.toStdString() + ".png");
        QVERIFY(fs::is_regular_file(stored));
        // Only the owner may read and write the stored thumbnail.
        QCOMPARE(fs::status(stored).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
        {
            const QImage thumb(qs(stored));
            QCOMPARE(thumb.text(QStringLiteral("Thumb::URI")), uri);
            QCOMPARE(thumb.text(QStringLiteral("Thumb::MTime")),
                     QString::number(QFileInfo(qs(file)).lastModified().toSecsSinceEpoch()));
            QCOMPARE(thumb.text(QStringLiteral("Thumb::Size")), QString::number(fs::file_size(file)));
            // The x-large class bounds the longest side at 512, so the 2048 × 1024 picture is
            // stored at 512 × 256.
            QCOMPARE(thumb.size(), QSize(512, 256));
        }

        // The next start takes the preview from there (a red thumbnail shows it).
        QImage red(512, 256, QImage::Format_RGB32);
        red.fill(Qt::red);
        // Overwrites the entry with a red picture. A red preview then proves it was taken from the
        // entry, not decoded from the blue file.
        QVERIFY(thumbnails::store(qs(file), thumbnails::xLargeSize, red, QSize(2048, 1024)));
        QCOMPARE(QColor(ThumbnailCache::previewFor(qs(file), QSize(180, 170)).pixel(10, 10)), QColor(Qt::red));

        // A file changed since: the entry is stale, the picture decoded and stored anew.
        fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5));
        // The file's time is now five seconds later, so the entry's MTime no longer matches. The
        // blue original is decoded again and the entry is rewritten with the new time.
        const QImage fresh = ThumbnailCache::previewFor(qs(file), QSize(180, 170));
        QVERIFY(qBlue(fresh.pixel(10, 10)) > 200 && qRed(fresh.pixel(10, 10)) < 60);
        QCOMPARE(QImage(qs(stored)).text(QStringLiteral("Thumb::MTime")),
                 QString::number(QFileInfo(qs(file)).lastModified().toSecsSinceEpoch()));
        // Restores the variable for the tests that follow.
        qputenv("XDG_CACHE_HOME", savedCache);
    }

    void thumbnailsOfTheFileManagerAreUsedWhenTheyAreTheFilesAndLargeEnough()
    {
        const QByteArray savedCache = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", QByteArray::fromStdString((m_dir->path() / "cache").string()));
        const fs::path file = m_dir->path() / "room.png";
        QImage image(4000, 2000, QImage::Format_RGB32);
        image.fill(Qt::white);
        QVERIFY(image.save(qs(file)));
        const QString mtime = QString::number(QFileInfo(qs(file)).lastModified().toSecsSinceEpoch());
        // Writes a solid 2:1 thumbnail of one class, labelled with the given URI, at the path the
        // cache looks in for that class.
        auto plant = [&](int sizeClass, const QString& uri, QColor color) {
            QImage thumb(sizeClass, sizeClass / 2, QImage::Format_RGB32);
            thumb.fill(color);
            thumb.setText(QStringLiteral("Thumb::URI"), uri);
            thumb.setText(QStringLiteral("Thumb::MTime"), mtime);
            const QString path = thumbnails::pathFor(qs(file), sizeClass);
            QDir().mkpath(QFileInfo(path).absolutePath());
            QVERIFY(thumb.save(path, "PNG"));
        };
        const QString uri = thumbnails::uriFor(qs(file));
        // The box needs 340 × 170, beyond the 256 class, and the 512 entry names another file's
        // URI. Only the 1024 entry, the blue one, qualifies.
        plant(thumbnails::largeSize, uri, Qt::green);                         // too small for the box
        plant(thumbnails::xLargeSize, QStringLiteral("file:///elsewhere.png"), Qt::red); // another file's
        plant(thumbnails::xxLargeSize, uri, Qt::blue);                        // the one to use
        const QImage preview = ThumbnailCache::previewFor(qs(file), QSize(180, 170));
        // The preview is still scaled to cover the box, from 1024 × 512 down to 340 × 170.
        QCOMPARE(preview.size(), QSize(340, 170));
        QCOMPARE(QColor(preview.pixel(5, 5)), QColor(Qt::blue));
        qputenv("XDG_CACHE_HOME", savedCache);
    }
};

QTEST_MAIN(ThumbnailCacheTest)
#include "thumbnail_cache_test.moc"
