#pragma once
// The grid of a media section as a list view: one model row per file (the
// user's files, then the template's hotspot icons under their heading), laid
// out left to right in rows that fill the width. A tile widget is made only
// for the files on screen (and one line either side, so Tab can walk on); the
// rest are only a size, painted as a plain tile when scrolled to before their
// widget is made.
#include <QAbstractListModel>
#include <QHash>
#include <QListView>
#include <QStyledItemDelegate>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <vector>

namespace kivra::ui {

class MediaTileModel : public QAbstractListModel {
    Q_OBJECT
  public:
    enum class Kind {
        file,    // one of the user's files
        icon,    // one of the template's hotspot icons
        note,    // the line saying there is nothing of the user's own yet
        heading, // the hotspot icons' heading
    };
    struct Row {
        Kind kind = Kind::file;
        std::filesystem::path file;
        int place = 0; // among the tiles of its kind, counted by setRows
    };

    using QAbstractListModel::QAbstractListModel;

    void setRows(std::vector<Row> rows);
    const Row& row(int r) const { return m_rows[std::size_t(r)]; }
    int rowOf(const QString& file) const { return m_rowOf.value(file, -1); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

  private:
    std::vector<Row> m_rows;
    QHash<QString, int> m_rowOf; // file path → row
};

class MediaTileView : public QListView {
    Q_OBJECT
  public:
    // The widest a tile of the user's files and of the icons grows, the gap
    // between tiles, and how much wider than tall a tile is.
    MediaTileView(int fileMaxWidth, int iconMaxWidth, int gap, qreal ratio, QWidget* parent = nullptr);

    // How to make the tile of a row; the widgets shown for the note and the
    // heading rows (kept by the caller, placed by the view).
    void setTileMaker(std::function<QWidget*(int row)> make);
    void setLineWidgets(QWidget* note, QWidget* heading);
    // How a tile looks before its widget is made.
    void setPlaceholderPainter(std::function<void(QPainter*, const QRect&, int row)> paint);
    void paintPlaceholder(QPainter* painter, const QRect& tile, int row) const;

    // After the rows changed: lets go of every tile, lays the rows out and
    // makes the tiles on screen, keeping the scroll position.
    void rebuild();
    // Tiles on screen wait to be made.
    bool isFilling() const { return m_filling; }
    QWidget* tileAt(int row) const;
    // Every tile made now, by row.
    std::vector<std::pair<int, QWidget*>> tiles() const;

    QSize cellSize(int row) const;
    QRect tileRect(const QRect& cell, int row) const;

  protected:
    void scrollContentsBy(int dx, int dy) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void updateGeometries() override;
    bool focusNextPrevChild(bool next) override;
    void changeEvent(QEvent* event) override;

  private:
    MediaTileModel* rows() const;
    // Makes the tiles on screen and lets go of those far from it.
    void syncTiles();
    void placeLineWidgets();
    void chainTabOrder();
    int lineWidth() const;
    struct Metrics {
        int width = -1; // the line width they are for
        int fileColumns = 1, iconColumns = 1;
        QSize fileTile, iconTile;
    };
    const Metrics& metrics() const;

    int m_fileMaxWidth;
    int m_iconMaxWidth;
    int m_gap;
    qreal m_ratio;
    std::function<QWidget*(int)> m_make;
    std::function<void(QPainter*, const QRect&, int)> m_paint;
    QWidget* m_note = nullptr;
    QWidget* m_heading = nullptr;
    int m_laidOutWidth = -1;
    mutable int m_scrollBarRoom = -1; // the scroll bar's width, or none when it overlaps
    mutable Metrics m_metrics;
    bool m_syncing = false;
    bool m_filling = false;
    QTimer m_fillTimer;
};

class MediaTileDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    explicit MediaTileDelegate(MediaTileView* view);
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

  private:
    MediaTileView* m_view;
};

} // namespace kivra::ui
