/*
 * Draws synthetic panoramas and provides helpers for checking them. sectorPanorama paints flat
 * colour blocks from one table. roomPanorama casts a ray from the camera for each pixel of an
 * equirectangular picture into a box-shaped room and samples the texture of the surface it meets.
 * Those textures come from wallTexture and gridTexture at a shared pixels-per-metre scale.
 * frontDoorDirection derives a direction from the same room constants, and savePicture and
 * closeColour serve tests that write and compare images.
 */
#include "ui/support/sphere_fixtures.h"

#include <QDir>
#include <QFont>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kivra::test {

namespace {
const QColor kUpper[4] = {QColor(220, 40, 40), QColor(40, 60, 230), QColor(240, 230, 40),
                          QColor(230, 40, 230)};
}

// sector must be 0 to 3, because the table is indexed without a check.
QColor SectorColours::upper(int sector)
{
    return kUpper[sector];
}
QColor SectorColours::lower(int sector)
{
    // darker(250) divides the brightness by 2.5, so each lower half is a dimmer shade of its upper
    // colour.
    return kUpper[sector].darker(250);
}

QImage sectorPanorama(int width)
{
    QImage img(width, width / 2, QImage::Format_RGB32);
    QPainter p(&img);
    // Upper colours fill rows 0 to W/4 and lower ones rows W/4 to W/2; with W = 1024, sector 1
    // covers columns 256 to 511.
    for (int s = 0; s < 4; ++s) {
        p.fillRect(s * width / 4, 0, width / 4, width / 4, SectorColours::upper(s));
        p.fillRect(s * width / 4, width / 4, width / 4, width / 4, SectorColours::lower(s));
    }
    return img;
}

namespace {

// Room half-extents in metres; the camera stands in the middle at eye height.
constexpr double kHalfX = 4.0, kHalfZ = 5.0, kFloor = -1.6, kCeiling = 1.4;
// At 160 px per metre, the 3 m high walls are 480 px tall and the 10 m front wall is 1600 px wide.
constexpr int kPxPerMetre = 160;

QImage wallTexture(double widthM, const QString& word, QColor paint, bool door, bool windows)
{
    const double heightM = kCeiling - kFloor;
    QImage img(int(widthM * kPxPerMetre), int(heightM * kPxPerMetre), QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(img.rect(), paint);
    auto rect = [&](double x, double y, double w, double h) {
        // x from the wall's left edge, y from the floor up, in metres.
        return QRectF(x * kPxPerMetre, (heightM - y - h) * kPxPerMetre, w * kPxPerMetre, h * kPxPerMetre);
    };
    // Skirting board and a picture rail.
    p.fillRect(rect(0, 0, widthM, 0.12), paint.darker(170));
    // With the flip in rect, the rail at 2.3 m and 0.05 m tall starts (3.0 − 2.35) × 160 = 104 px
    // from the top.
    p.fillRect(rect(0, 2.3, widthM, 0.05), paint.darker(130));
    if (windows) {
        // Two 1.4 m windows with equal 0.8 m margins from either end; on an 8 m wall they start at
        // 0.8 m and 5.8 m.
        for (double x : {0.8, widthM - 2.2}) {
            QLinearGradient sky(rect(x, 0.9, 1.4, 1.3).topLeft(), rect(x, 0.9, 1.4, 1.3).bottomLeft());
            sky.setColorAt(0, QColor(90, 150, 230));
            sky.setColorAt(1, QColor(200, 225, 250));
            p.fillRect(rect(x, 0.9, 1.4, 1.3), sky);
            p.setPen(QPen(QColor(250, 250, 245), 10));
            p.drawRect(rect(x, 0.9, 1.4, 1.3));
            // The mullion splits each window at its middle, 0.7 m in.
            p.drawLine(rect(x + 0.7, 0.9, 0, 1.3).topLeft(), rect(x + 0.7, 0.9, 0, 1.3).bottomLeft());
        }
    }
    if (door) {
        // The door is 0.9 m by 2.05 m and centred on the wall, with its knob 0.3 m right of centre
        // at 1 m up.
        const QRectF d = rect(widthM / 2 - 0.45, 0, 0.9, 2.05);
        p.fillRect(d, QColor(120, 72, 40));
        p.setPen(QPen(QColor(70, 40, 20), 8));
        p.drawRect(d);
        p.setBrush(QColor(230, 200, 80));
        p.drawEllipse(rect(widthM / 2 + 0.3, 1.0, 0.08, 0.08));
    }
    QFont font(QStringLiteral("Inter"));
    font.setPixelSize(int(0.45 * kPxPerMetre));
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(40, 40, 50));
    // The word sits in a 0.6 m band above the picture rail, in 72 px bold type.
    p.drawText(rect(0, 2.35, widthM, 0.6), Qt::AlignCenter, word);
    return img;
}

QImage gridTexture(double wM, double dM, QColor a, QColor b, double tile)
{
    // Floor and ceiling use half the wall scale, 80 px per metre, so the 8 × 10 m floor is 640 ×
    // 800 px.
    QImage img(int(wM * kPxPerMetre / 2), int(dM * kPxPerMetre / 2), QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const int tx = int(x / (tile * kPxPerMetre / 2));
            const int ty = int(y / (tile * kPxPerMetre / 2));
            // The first 2 px of each tile along either axis are grout. A 0.5 m floor tile is 40
            // px, and tiles alternate between a and b like a chessboard.
            const bool grout =
                std::fmod(x, tile * kPxPerMetre / 2) < 2 || std::fmod(y, tile * kPxPerMetre / 2) < 2;
            img.setPixelColor(x, y, grout ? a.darker(200) : ((tx + ty) % 2 ? a : b));
        }
    return img;
}

QRgb sample(const QImage& img, double s, double t)
{
    // Clamping keeps an s or t of exactly 1 on the last pixel rather than one past it.
    const int x = std::clamp(int(s * img.width()), 0, img.width() - 1);
    const int y = std::clamp(int(t * img.height()), 0, img.height() - 1);
    return img.pixel(x, y);
}

} // namespace

void frontDoorDirection(double& x, double& y, double& z)
{
    // The door's middle: on the front wall (x = −kHalfX), centred, 1 m up from the floor.
    const double px = -kHalfX, py = kFloor + 1.0, pz = 0;
    // The point (−4, −0.6, 0) has length √16.36 ≈ 4.045, which gives a direction of about (−0.989,
    // −0.148, 0).
    const double len = std::sqrt(px * px + py * py + pz * pz);
    x = px / len;
    y = py / len;
    z = pz / len;
}

QImage roomPanorama(int width)
{
    const int height = width / 2;
    // Walls as seen from inside, each with its own "right" direction.
    const QImage front = wallTexture(2 * kHalfZ, "FRONT", QColor(214, 196, 170), true, false);
    const QImage right = wallTexture(2 * kHalfX, "RIGHT", QColor(170, 196, 186), false, true);
    const QImage back = wallTexture(2 * kHalfZ, "BACK", QColor(200, 180, 200), false, true);
    const QImage left = wallTexture(2 * kHalfX, "LEFT", QColor(196, 200, 160), false, false);
    const QImage floor =
        gridTexture(2 * kHalfX, 2 * kHalfZ, QColor(150, 110, 70), QColor(190, 150, 100), 0.5);
    const QImage ceiling =
        gridTexture(2 * kHalfX, 2 * kHalfZ, QColor(235, 235, 230), QColor(245, 245, 240), 1.0);

    QImage img(width, height, QImage::Format_RGB32);
    const double wallH = kCeiling - kFloor;
    for (int row = 0; row < height; ++row) {
        // Row centres map pitch from near +π/2 at the top to near −π/2 at the bottom, and column
        // centres map yaw from −π to π.
        const double pitch = (0.5 - (row + 0.5) / height) * M_PI;
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(row));
        for (int col = 0; col < width; ++col) {
            const double yaw = ((col + 0.5) / width - 0.5) * 2 * M_PI;
            // Yaw 0 looks along −x at the front wall, and yaw +π/2 looks along −z at the right
            // wall.
            const double dx = -std::cos(yaw) * std::cos(pitch);
            const double dy = std::sin(pitch);
            const double dz = -std::sin(yaw) * std::cos(pitch);
            double t = 1e9;
            int face = -1;
            // The camera is inside the box, so along each axis only the plane on the ray's side
            // gives a positive distance; the smallest positive distance marks the surface the ray
            // meets first.
            auto hit = [&](double bound, double d, int f) {
                if (d != 0 && bound / d > 0 && bound / d < t) {
                    t = bound / d;
                    face = f;
                }
            };
            hit(-kHalfX, dx, 0); // front
            hit(kHalfX, dx, 2);  // back
            hit(-kHalfZ, dz, 1); // right
            hit(kHalfZ, dz, 3);  // left
            hit(kFloor, dy, 4);
            hit(kCeiling, dy, 5);
            const double px = dx * t, py = dy * t, pz = dz * t;
            // Straight ahead at the horizon, t = 4 with pz = 0 and py = 0, so up = 1.4 / 3.0 ≈
            // 0.47 and the front texture is sampled at column 800, row 224 of 480.
            const double up = (kCeiling - py) / wallH; // 0 at the ceiling
            QRgb c = 0;
            switch (face) {
            case 0:
                // Each wall's horizontal coordinate runs so that its texture reads left to right
                // when seen from inside; on the front wall, a ray turned right has a negative pz
                // and lands right of centre.
                c = sample(front, (-pz + kHalfZ) / (2 * kHalfZ), up);
                break;
            case 1:
                c = sample(right, (px + kHalfX) / (2 * kHalfX), up);
                break;
            case 2:
                c = sample(back, (pz + kHalfZ) / (2 * kHalfZ), up);
                break;
            case 3:
                c = sample(left, (-px + kHalfX) / (2 * kHalfX), up);
                break;
            case 4:
                c = sample(floor, (px + kHalfX) / (2 * kHalfX), (pz + kHalfZ) / (2 * kHalfZ));
                break;
            default:
                c = sample(ceiling, (px + kHalfX) / (2 * kHalfX), (pz + kHalfZ) / (2 * kHalfZ));
                break;
            }
            line[col] = c;
        }
    }
    return img;
}

QString savePicture(const QImage& image, const QString& dir, const QString& fileName)
{
    const QString path = QDir(dir).filePath(fileName);
    // With no format given, QImage::save picks the format from the file name's suffix; a failed
    // write ends the run through qFatal.
    if (!image.save(path))
        qFatal("could not write %s", qPrintable(path));
    return path;
}

bool closeColour(QColor a, QColor b, int tolerance)
{
    // Alpha is not compared.
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace kivra::test
