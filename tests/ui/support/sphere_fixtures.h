#pragma once
#include <QColor>
#include <QImage>
#include <QString>

namespace kivra::test {

// Colours of the synthetic panorama: four yaw sectors (left edge to right
// edge of the photo), each brighter in the upper half than in the lower one.
struct SectorColours {
    static QColor upper(int sector);
    static QColor lower(int sector);
};

// A width × width/2 equirectangular picture: sector s covers the columns
// [s·W/4, (s+1)·W/4), that is yaw from −π + s·π/2 to −π + (s+1)·π/2.
QImage sectorPanorama(int width);

// A photo-like panorama of a room seen from its middle: tiled floor, ceiling
// grid, a door, windows and the words FRONT, RIGHT, BACK and LEFT on the
// walls straight ahead (yaw 0), to the right (yaw 90°), behind and to the left.
// Straight edges in the room must look straight in a correct view.
QImage roomPanorama(int width);
// Where on the front wall the door's middle is, as a direction.
void frontDoorDirection(double& x, double& y, double& z);

// Saves `image` as `fileName` inside `dir` and returns its path.
QString savePicture(const QImage& image, const QString& dir, const QString& fileName);

// True when two colours differ by at most `tolerance` in every channel.
bool closeColour(QColor a, QColor b, int tolerance = 12);

} // namespace kivra::test
