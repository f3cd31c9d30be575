/*
 * Lays out tiles in a grid that fills its width. columnsFor picks the column count from the inner
 * width, and tileSizeFor shares that width among the columns and takes the height from the ratio.
 * heightForWidth adds up the rows so an enclosing layout can size the grid, and placeTiles
 * positions each tile row by row whenever the tiles change or the widget is resized.
 */
#include "ui/widgets/tile_grid.h"

#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace kivra::ui {

TileGrid::TileGrid(int maxTileWidth, int spacing, qreal ratio, QMargins margins, QWidget* parent)
    : QWidget(parent), m_maxTileWidth(maxTileWidth), m_spacing(spacing), m_ratio(ratio), m_margins(margins)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Makes layouts ask heightForWidth, so the grid grows taller as rows are added.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void TileGrid::setTiles(const QList<QWidget*>& tiles)
{
    // Tiles that are also in the new list are kept. The others are deleted later, after the
    // current event.
    for (QWidget* old : std::as_const(m_tiles))
        if (!tiles.contains(old))
            old->deleteLater();
    m_tiles = tiles;
    for (QWidget* tile : std::as_const(m_tiles)) {
        tile->setParent(this);
        tile->show();
    }
    placeTiles();
    // The row count may have changed, so the layout must ask for the height again.
    updateGeometry();
}

int TileGrid::columnsFor(int width) const
{
    // For example, with an inner width of 1000, a maximum tile width of 300 and spacing of 20:
    // 1000 / 320 = 3.125, which rounds up to 4 columns.
    const int inner = std::max(1, width - m_margins.left() - m_margins.right());
    // Enough columns that no tile grows past the largest width.
    return std::max(1, int(std::ceil(double(inner) / double(m_maxTileWidth + m_spacing))));
}

QSizeF TileGrid::tileSizeFor(int width) const
{
    const int inner = std::max(1, width - m_margins.left() - m_margins.right());
    const int columns = columnsFor(width);
    // Continuing the example: (1000 − 3×20) / 4 = 235 wide, and a ratio of 1.5 gives about 156.7
    // tall.
    const double tileWidth = std::max(1.0, double(inner - m_spacing * (columns - 1)) / columns);
    return {tileWidth, tileWidth / m_ratio};
}

int TileGrid::heightForWidth(int width) const
{
    if (m_tiles.isEmpty())
        return m_margins.top() + m_margins.bottom();
    const int columns = columnsFor(width);
    // Rounds up, so 5 tiles in 4 columns take 2 rows.
    const int rows = int((m_tiles.size() + columns - 1) / columns);
    const double tileHeight = tileSizeFor(width).height();
    // Spacing is counted only between rows, and the total is rounded up to whole pixels.
    return m_margins.top() + m_margins.bottom() + int(std::ceil(rows * tileHeight + (rows - 1) * m_spacing));
}

QSize TileGrid::sizeHint() const
{
    // Wide enough for exactly four tiles at the maximum width: (4m + 3s) / (m + s) lies between 3
    // and 4, so columnsFor gives 4.
    const int width = m_margins.left() + m_margins.right() + 4 * m_maxTileWidth + 3 * m_spacing;
    return {width, heightForWidth(width)};
}

void TileGrid::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeTiles();
}

void TileGrid::placeTiles()
{
    const int columns = columnsFor(width());
    const QSizeF tile = tileSizeFor(width());
    for (int i = 0; i < m_tiles.size(); ++i) {
        const int row = i / columns;
        const int column = i % columns;
        const double x = m_margins.left() + column * (tile.width() + m_spacing);
        const double y = m_margins.top() + row * (tile.height() + m_spacing);
        // toRect rounds each edge, so neighbouring tiles can differ by a pixel.
        m_tiles[i]->setGeometry(QRectF(x, y, tile.width(), tile.height()).toRect());
    }
}

} // namespace kivra::ui
