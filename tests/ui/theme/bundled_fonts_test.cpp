// The fonts the application brings in its resources: with no font of the
// machine visible (fontconfig pointed at an empty configuration), Inter and
// the Material Icons font still load, and every icon glyph the screens use
// resolves and draws.
#include "ui/theme/fonts.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

using namespace kivra::ui;

namespace {

int inkedPixels(const QPixmap& pixmap)
{
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    int inked = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            inked += qAlpha(image.pixel(x, y)) > 128;
    return inked;
}

} // namespace

class BundledFontsTest : public QObject {
    Q_OBJECT

  private slots:
    void theMachinesFontsAreOutOfSight()
    {
        // Checked before anything is loaded: without the app's own fonts there is neither.
        const QStringList families = QFontDatabase::families();
        QVERIFY2(!families.contains(QStringLiteral("Material Icons")), qPrintable(families.join(", ")));
        QVERIFY2(!families.contains(QStringLiteral("Inter")), qPrintable(families.join(", ")));
    }

    void bothFontsLoadFromTheResources()
    {
        const QStringList loaded = theme::loadBundledFonts();
        QVERIFY2(loaded.contains(QStringLiteral("Inter")), qPrintable(loaded.join(", ")));
        QVERIFY2(loaded.contains(QStringLiteral("Material Icons")), qPrintable(loaded.join(", ")));
        QCOMPARE(theme::loadBundledFonts(), loaded); // once is enough; again changes nothing
        QCOMPARE(QFontInfo(icons::font(24)).family(), QStringLiteral("Material Icons"));
        QCOMPARE(QFontInfo(theme::font(14)).family(), QStringLiteral("Inter"));
        for (const QFont::Weight weight : {QFont::Normal, QFont::Medium, QFont::DemiBold, QFont::Bold})
            QCOMPARE(QFontInfo(theme::font(14, weight)).weight(), int(weight));
        // The licences travel with the fonts.
        for (const char* licence : {":/kivra/fonts/Inter-LICENSE.txt", ":/kivra/fonts/MaterialIcons-LICENSE.txt"})
            QVERIFY2(QFile(QString::fromLatin1(licence)).size() > 1000, licence);
    }

    void everyIconGlyphResolvesAndDraws_data()
    {
        QTest::addColumn<int>("codePoint");
        // Every glyph of the icon table the screens draw from.
        const std::vector<char16_t> glyphs = {icons::add, icons::addLocation, icons::arrowBack, icons::arrowForward, icons::audiotrack, icons::bolt, icons::briefcase, icons::brokenImage, icons::centerFocusStrong, icons::check, icons::chevronLeft, icons::chevronRight, icons::circle, icons::close, icons::code, icons::colorize, icons::cropLandscape, icons::cropSquare, icons::cube, icons::delete_, icons::deleteOutline, icons::edit, icons::errorOutline, icons::expandMore, icons::favorite, icons::fileUpload, icons::folder, icons::folderOff, icons::folderOpen, icons::helpOutline, icons::history, icons::home, icons::image, icons::inbox, icons::info, icons::infoOutline, icons::insertDriveFile, icons::link, icons::locationOff, icons::map, icons::minus, icons::movie, icons::musicNote, icons::myLocation, icons::nearMe, icons::palette, icons::panorama, icons::photoCamera, icons::photoLibrary, icons::pictureAsPdf, icons::place, icons::playArrow, icons::playCircle, icons::refresh, icons::rocketLaunch, icons::save, icons::settings, icons::sweep, icons::theaters, icons::touchApp, icons::videocam, icons::videoLibrary, icons::warning};
        for (const char16_t glyph : glyphs)
            QTest::addRow("U+%04X", unsigned(glyph)) << int(glyph);
    }

    void everyIconGlyphResolvesAndDraws()
    {
        QFETCH(int, codePoint);
        theme::loadBundledFonts();
        QVERIFY(icons::hasGlyph(char16_t(codePoint)));
        QVERIFY(QRawFont::fromFont(icons::font(24)).supportsCharacter(char32_t(codePoint)));
        // Drawn, not blank: a solid glyph covers a fair part of its square.
        QVERIFY(inkedPixels(icons::pixmap(char16_t(codePoint), Qt::white, 24, 1.0)) > 20);
    }
};

int main(int argc, char** argv)
{
    // fontconfig with no font folder at all: only fonts the application adds exist.
    std::random_device rd;
    const auto dir = std::filesystem::temp_directory_path() / ("kivra-fonts-" + std::to_string(rd()));
    std::filesystem::create_directories(dir);
    const auto config = dir / "fonts.conf";
    std::ofstream(config) << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                             "<fontconfig><cachedir>"
                          << (dir / "cache").string() << "</cachedir></fontconfig>\n";
    qputenv("FONTCONFIG_FILE", QByteArray::fromStdString(config.string()));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int code = 0;
    {
        QApplication app(argc, argv);
        BundledFontsTest test;
        code = QTest::qExec(&test, argc, argv);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return code;
}

#include "bundled_fonts_test.moc"
