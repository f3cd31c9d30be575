#include "ui/support/sphere_fixtures.h"

#include <QDir>
#include <QPainter>
#include <cstdlib>

namespace kivra::test {

namespace {
const QColor kUpper[4] = {QColor(220, 40, 40), QColor(40, 60, 230), QColor(240, 230, 40), QColor(230, 40, 230)};
}

QColor SectorColours::upper(int sector) { return kUpper[sector]; }
QColor SectorColours::lower(int sector) { return kUpper[sector].darker(250); }

QImage sectorPanorama(int width)
{
    QImage img(width, width / 2, QImage::Format_RGB32);
    QPainter p(&img);
    for (int s = 0; s < 4; ++s) {
        p.fillRect(s * width / 4, 0, width / 4, width / 4, SectorColours::upper(s));
        p.fillRect(s * width / 4, width / 4, width / 4, width / 4, SectorColours::lower(s));
    }
    return img;
}

QString savePicture(const QImage& image, const QString& dir, const QString& fileName)
{
    const QString path = QDir(dir).filePath(fileName);
    if (!image.save(path))
        qFatal("could not write %s", qPrintable(path));
    return path;
}

bool closeColour(QColor a, QColor b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace kivra::test
