#include "ui/media/media_tile_view.h"

#include "ui/widgets/media_preview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>
#include <cmath>

namespace kivra::ui {

// --- model -------------------------------------------------------------------

void MediaTileModel::setRows(std::vector<Row> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    m_rowOf.clear();
    m_rowOf.reserve(qsizetype(m_rows.size()));
    int files = 0, icons = 0;
    for (std::size_t r = 0; r < m_rows.size(); ++r) {
        Row& row = m_rows[r];
        if (row.kind != Kind::file && row.kind != Kind::icon)
            continue;
        row.place = row.kind == Kind::file ? files++ : icons++;
        m_rowOf.insert(media::toQString(row.file), int(r));
    }
    endResetModel();
}

int MediaTileModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant MediaTileModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const Row& r = m_rows[std::size_t(index.row())];
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return media::toQString(r.file.filename());
    return {};
}

// --- view --------------------------------------------------------------------

namespace {

constexpr int lineGap = 16; // above the heading, below the last line of tiles

} // namespace

MediaTileView::MediaTileView(int fileMaxWidth, int iconMaxWidth, int gap, qreal ratio, QWidget* parent)
    : QListView(parent), m_fileMaxWidth(fileMaxWidth), m_iconMaxWidth(iconMaxWidth), m_gap(gap), m_ratio(ratio)
{
    setItemDelegate(new MediaTileDelegate(this));
    // Rows of tiles that fill the width, one under the other.
    setViewMode(QListView::ListMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setSpacing(0);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragDropMode(QAbstractItemView::NoDragDrop);
    setTabKeyNavigation(false);
    setFrameShape(QFrame::NoFrame);
    // Files dropped on the grid are the section's to take.
    setAcceptDrops(false);
    viewport()->setAcceptDrops(false);
    viewport()->setAutoFillBackground(false);
    m_fillTimer.setSingleShot(true);
    m_fillTimer.setInterval(0);
    connect(&m_fillTimer, &QTimer::timeout, this, [this] { syncTiles(); });
}

void MediaTileView::setTileMaker(std::function<QWidget*(int)> make)
{
    m_make = std::move(make);
}

void MediaTileView::setLineWidgets(QWidget* note, QWidget* heading)
{
    m_note = note;
    m_heading = heading;
    for (QWidget* w : {m_note, m_heading}) {
        w->setParent(viewport());
        w->hide();
    }
}

void MediaTileView::setPlaceholderPainter(std::function<void(QPainter*, const QRect&, int)> paint)
{
    m_paint = std::move(paint);
}

void MediaTileView::paintPlaceholder(QPainter* painter, const QRect& tile, int row) const
{
    if (m_paint)
        m_paint(painter, tile, row);
}

MediaTileModel* MediaTileView::rows() const
{
    return qobject_cast<MediaTileModel*>(model());
}

int MediaTileView::lineWidth() const
{
    // The width the list lays its rows out in: as if the scroll bar were
    // shown, so the tiles do not move when it comes and goes.
    if (m_scrollBarRoom < 0)
        m_scrollBarRoom =
            verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded &&
                    !style()->pixelMetric(QStyle::PM_ScrollView_ScrollBarOverlap, nullptr, verticalScrollBar())
                ? style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar())
                : 0;
    // A row wraps once it reaches the full width.
    return std::max(1, maximumViewportSize().width() - m_scrollBarRoom - 1);
}

const MediaTileView::Metrics& MediaTileView::metrics() const
{
    // Asked for every row at every layout: worked out once per width.
    const int width = lineWidth();
    if (m_metrics.width == width)
        return m_metrics;
    const auto sizeFor = [&](int maxWidth, int& columns, QSize& tile) {
        // Enough columns that no tile grows past the largest width.
        columns = std::max(1, int(std::ceil(double(width) / double(maxWidth + m_gap))));
        const int tileWidth = std::max(1, (width - m_gap * (columns - 1)) / columns);
        tile = QSize(tileWidth, int(std::lround(tileWidth / m_ratio)));
    };
    m_metrics.width = width;
    sizeFor(m_fileMaxWidth, m_metrics.fileColumns, m_metrics.fileTile);
    sizeFor(m_iconMaxWidth, m_metrics.iconColumns, m_metrics.iconTile);
    return m_metrics;
}

void MediaTileView::changeEvent(QEvent* event)
{
    QListView::changeEvent(event);
    if (event->type() == QEvent::StyleChange) {
        m_scrollBarRoom = -1;
        m_metrics.width = -1;
    }
}

QSize MediaTileView::cellSize(int row) const
{
    MediaTileModel* model = rows();
    if (!model || row < 0 || row >= model->rowCount())
        return {};
    const MediaTileModel::Row& r = model->row(row);
    switch (r.kind) {
    case MediaTileModel::Kind::file:
    case MediaTileModel::Kind::icon: {
        // A tile and the gap after it; the last of a line has none.
        const Metrics& m = metrics();
        const bool file = r.kind == MediaTileModel::Kind::file;
        const int columns = file ? m.fileColumns : m.iconColumns;
        const bool last = r.place % columns == columns - 1;
        return (file ? m.fileTile : m.iconTile) + QSize(last ? 0 : m_gap, m_gap);
    }
    case MediaTileModel::Kind::note:
        return {lineWidth(), m_note ? m_note->sizeHint().height() : 0};
    case MediaTileModel::Kind::heading: {
        const int width = lineWidth();
        const int height = !m_heading                     ? 0
                           : m_heading->hasHeightForWidth() ? m_heading->heightForWidth(width)
                                                            : m_heading->sizeHint().height();
        // The user's tiles above it end with a gap of their own.
        const bool afterTiles = row > 0 && model->row(row - 1).kind == MediaTileModel::Kind::file;
        return {width, height + (afterTiles ? lineGap : 0)};
    }
    }
    return {};
}

QRect MediaTileView::tileRect(const QRect& cell, int row) const
{
    const QSize size = cellSize(row);
    MediaTileModel* model = rows();
    if (model && row >= 0 && row < model->rowCount() && model->row(row).kind == MediaTileModel::Kind::heading) {
        const bool afterTiles = row > 0 && model->row(row - 1).kind == MediaTileModel::Kind::file;
        const int top = afterTiles ? lineGap : 0;
        return QRect(cell.left(), cell.top() + top, size.width(), size.height() - top);
    }
    if (model && row >= 0 && row < model->rowCount() && model->row(row).kind == MediaTileModel::Kind::note)
        return QRect(cell.topLeft(), size);
    const bool icon = model && row >= 0 && row < model->rowCount() && model->row(row).kind == MediaTileModel::Kind::icon;
    return QRect(cell.topLeft(), icon ? metrics().iconTile : metrics().fileTile);
}

QWidget* MediaTileView::tileAt(int row) const
{
    return model() && row >= 0 && row < model()->rowCount() ? indexWidget(model()->index(row, 0)) : nullptr;
}

std::vector<std::pair<int, QWidget*>> MediaTileView::tiles() const
{
    std::vector<std::pair<int, QWidget*>> made;
    if (!model())
        return made;
    for (QObject* child : viewport()->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w || w->property("tileRow").isNull())
            continue;
        const int row = w->property("tileRow").toInt();
        if (tileAt(row) == w)
            made.emplace_back(row, w);
    }
    std::sort(made.begin(), made.end());
    return made;
}

void MediaTileView::rebuild()
{
    // The rows were set again: the view let go of the old tiles with them.
    const int scrolled = verticalScrollBar()->value();
    m_syncing = true;
    doItemsLayout();
    m_laidOutWidth = lineWidth();
    verticalScrollBar()->setValue(scrolled);
    m_syncing = false;
    // A hidden list makes its tiles when it shows, at the width it has then.
    if (isVisible())
        syncTiles();
}

void MediaTileView::syncTiles()
{
    MediaTileModel* model = rows();
    if (m_syncing || !model || !m_make || !isVisible()) {
        m_filling = false;
        return;
    }
    m_syncing = true;
    // Another width: other tile sizes (the list lays itself out again only
    // when the viewport changes, not when the scroll bar comes and goes).
    if (m_laidOutWidth != lineWidth()) {
        m_laidOutWidth = lineWidth();
        doItemsLayout();
    }
    placeLineWidgets();
    const int count = model->rowCount();
    if (count == 0) {
        m_syncing = false;
        return;
    }

    const QRect screen = viewport()->rect();
    const int line = metrics().fileTile.height() + m_gap;
    const QRect near = screen.adjusted(0, -line, 0, line);
    const QRect kept = screen.adjusted(0, -3 * line, 0, 3 * line);
    const auto isTile = [model](int row) {
        const auto kind = model->row(row).kind;
        return kind == MediaTileModel::Kind::file || kind == MediaTileModel::Kind::icon;
    };
    // The rows go down the view in order: the first near the screen is found
    // by halving, the rest follow it.
    int low = 0, high = count - 1;
    while (low < high) {
        const int mid = (low + high + 1) / 2;
        if (visualRect(model->index(mid, 0)).top() <= kept.top())
            low = mid;
        else
            high = mid - 1;
    }
    const int scanFrom = std::max(0, low - 64);

    bool changed = false;
    // Tiles well off screen go, except the one holding the focus.
    QWidget* focus = QApplication::focusWidget();
    for (const auto& [row, tile] : tiles()) {
        if (visualRect(model->index(row, 0)).intersects(kept))
            continue;
        if (focus && tile->isAncestorOf(focus))
            continue;
        QPointer<QWidget> gone(tile);
        setIndexWidget(model->index(row, 0), nullptr);
        if (gone) {
            gone->hide();
            gone->deleteLater();
        }
        changed = true;
    }

    // The tiles are made for a short while at a time, so the window keeps
    // answering while a screenful of them comes: those on screen first, then
    // those a line away.
    std::vector<int> onScreen, aside;
    for (int row = scanFrom; row < count; ++row) {
        const QRect cell = visualRect(model->index(row, 0));
        if (cell.top() > near.bottom())
            break;
        if (!isTile(row) || !cell.intersects(near))
            continue;
        (cell.intersects(screen) ? onScreen : aside).push_back(row);
    }
    QElapsedTimer spent;
    spent.start();
    constexpr qint64 screenBudgetMs = 40;
    constexpr qint64 asideBudgetMs = 12;
    bool missing = false;
    m_filling = false;
    for (const auto* wanted : {&onScreen, &aside}) {
        for (int row : *wanted) {
            const QModelIndex index = model->index(row, 0);
            if (indexWidget(index))
                continue;
            if (spent.elapsed() > (wanted == &onScreen ? screenBudgetMs : asideBudgetMs)) {
                missing = true;
                m_filling = m_filling || wanted == &onScreen;
                continue;
            }
            QWidget* tile = m_make(row);
            tile->setProperty("tileRow", row);
            setIndexWidget(index, tile);
            tile->setGeometry(tileRect(visualRect(index), row));
            changed = true;
        }
    }
    if (changed)
        chainTabOrder();
    if (missing)
        m_fillTimer.start();
    m_syncing = false;
}

void MediaTileView::placeLineWidgets()
{
    MediaTileModel* model = rows();
    bool noteShown = false, headingShown = false;
    if (model) {
        for (int row = 0; row < model->rowCount(); ++row) {
            const auto kind = model->row(row).kind;
            if (kind != MediaTileModel::Kind::note && kind != MediaTileModel::Kind::heading)
                continue;
            QWidget* w = kind == MediaTileModel::Kind::note ? m_note : m_heading;
            if (!w)
                continue;
            w->setGeometry(tileRect(visualRect(model->index(row, 0)), row));
            w->show();
            (kind == MediaTileModel::Kind::note ? noteShown : headingShown) = true;
            // Only these few rows: the files come before them or after them.
            if (kind == MediaTileModel::Kind::heading)
                break;
        }
    }
    if (m_note && !noteShown)
        m_note->hide();
    if (m_heading && !headingShown)
        m_heading->hide();
}

void MediaTileView::chainTabOrder()
{
    // Tab walks the tiles in their order, right after the list itself.
    QWidget* previous = this;
    for (const auto& [row, tile] : tiles()) {
        for (QWidget* w : tile->findChildren<QWidget*>()) {
            if (!(w->focusPolicy() & Qt::TabFocus))
                continue;
            QWidget::setTabOrder(previous, w);
            previous = w;
        }
    }
}

void MediaTileView::scrollContentsBy(int dx, int dy)
{
    QListView::scrollContentsBy(dx, dy);
    syncTiles();
}

void MediaTileView::showEvent(QShowEvent* event)
{
    QListView::showEvent(event);
    syncTiles();
}

void MediaTileView::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    syncTiles();
}

void MediaTileView::updateGeometries()
{
    QListView::updateGeometries();
    verticalScrollBar()->setSingleStep(24);
    syncTiles();
}

bool MediaTileView::focusNextPrevChild(bool next)
{
    if (!QListView::focusNextPrevChild(next))
        return false;
    // The control Tab reached comes into view, with some room around it.
    QWidget* focus = QApplication::focusWidget();
    if (focus && viewport()->isAncestorOf(focus)) {
        const QRect r(focus->mapTo(viewport(), QPoint(0, 0)), focus->size());
        const int margin = 24;
        const int height = viewport()->height();
        QScrollBar* bar = verticalScrollBar();
        if (r.bottom() + margin > height)
            bar->setValue(bar->value() + r.bottom() + margin - height);
        else if (r.top() - margin < 0)
            bar->setValue(bar->value() + r.top() - margin);
    }
    return true;
}

// --- delegate ----------------------------------------------------------------

MediaTileDelegate::MediaTileDelegate(MediaTileView* view) : QStyledItemDelegate(view), m_view(view) {}

QSize MediaTileDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    return m_view->cellSize(index.row());
}

void MediaTileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const
{
    // A plain tile until its widget is made over it.
    if (m_view->indexWidget(index))
        return;
    auto* model = qobject_cast<MediaTileModel*>(m_view->model());
    if (!model)
        return;
    const auto kind = model->row(index.row()).kind;
    if (kind != MediaTileModel::Kind::file && kind != MediaTileModel::Kind::icon)
        return;
    m_view->paintPlaceholder(painter, m_view->tileRect(option.rect, index.row()), index.row());
}

void MediaTileDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                             const QModelIndex& index) const
{
    editor->setGeometry(m_view->tileRect(option.rect, index.row()));
}

} // namespace kivra::ui
