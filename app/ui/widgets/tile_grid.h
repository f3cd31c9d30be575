#pragma once
// A grid of equally sized tiles that fills its width: as many columns as fit
// tiles of at most `maxTileWidth`, the tiles stretched to share the row, each
// `ratio` times as wide as it is tall. Meant to sit in a resizable QScrollArea.
#include <QList>
#include <QMargins>
#include <QPointer>
#include <QWidget>

namespace kivra::ui {

class TileGrid : public QWidget {
    Q_OBJECT
  public:
    TileGrid(int maxTileWidth, int spacing, qreal ratio, QMargins margins, QWidget* parent = nullptr);

    // Takes the tiles (reparented to the grid) in display order; the previous
    // tiles are deleted.
    void setTiles(const QList<QWidget*>& tiles);
    const QList<QWidget*>& tiles() const { return m_tiles; }

    // Columns and tile size for a given width.
    int columnsFor(int width) const;
    QSizeF tileSizeFor(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void placeTiles();

    int m_maxTileWidth;
    int m_spacing;
    qreal m_ratio;
    QMargins m_margins;
    QList<QWidget*> m_tiles;
};

} // namespace kivra::ui
