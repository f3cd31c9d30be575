/*
 * Shows the project's panoramas as a scrolling list of card widgets: the model gives each row a
 * file, a display title and a hotspot count, and the view places a widget made by the caller over
 * each visible row. Row heights come first from the caller's height function, cached per card
 * width, and are replaced by each made card's real height once it exists. The delegate sizes rows
 * from that cache, paints a plain rounded card until the real one is made, and places made cards
 * inside the row minus its gap. Cards are made only near the visible range, within a short time
 * budget. Scrolling, resizing, showing and relayout all feed back into syncCards, which a flag
 * keeps from re-entering.
 */
#include "ui/hotspots/hotspot_card_list.h"

#include "ui/theme/theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>

#include <algorithm>

namespace kivra::ui {

// --- model -------------------------------------------------------------------

void HotspotCardModel::setRows(std::vector<Row> rows)
{
    // A reset rather than row inserts, so attached views drop every index widget along with the
    // old rows; HotspotCardView::rebuild relies on this.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int HotspotCardModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: only the invisible root has children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant HotspotCardModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const Row& r = m_rows[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: {
        // The title the user gave the panorama, where there is one.
        if (r.entry && r.entry->title) {
            const QString title = QString::fromStdString(*r.entry->title).trimmed();
            if (!title.isEmpty())
                return title;
        }
        return QString::fromStdString(r.panofile);
    }
    case FileRole:
        return QString::fromStdString(r.panofile);
    case HotspotCountRole:
        if (!r.entry)
            return 0;
        // -1 marks a panorama whose hotspots could not be read, so it differs from a real count of
        // 0 or a row with no entry.
        return r.entry->hotspotsProblem.empty() ? int(r.entry->hotspots.size()) : -1;
    default:
        return {};
    }
}

// --- view --------------------------------------------------------------------

HotspotCardView::HotspotCardView(QWidget* parent) : QListView(parent)
{
    setItemDelegate(new HotspotCardDelegate(this));
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setResizeMode(QListView::Adjust);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false);
    setUniformItemSizes(false);
    setMouseTracking(false);
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    m_fillTimer.setSingleShot(true);
    m_fillTimer.setInterval(0);
    // A zero-interval single shot runs syncCards again on the next event-loop turn, to go on
    // making cards left over when the time budget ran out.
    connect(&m_fillTimer, &QTimer::timeout, this, [this] { syncCards(); });
}

void HotspotCardView::setCardMaker(std::function<int(int, int)> height, std::function<QWidget*(int)> make)
{
    m_height = std::move(height);
    m_make = std::move(make);
}

int HotspotCardView::cardWidth() const
{
    // The right margin is kept free of cards, and the width never drops below 1, so height
    // functions never get zero or a negative width.
    return std::max(1, viewport()->width() - rightMargin);
}

QRect HotspotCardView::cardRect(const QRect& rowRect, int row) const
{
    // This gap is what rowHeight adds to the card's height, so the card fills exactly the height
    // it was measured at: the last row keeps bottomMargin below it, every other row keeps cardGap.
    const int below = model() && row == model()->rowCount() - 1 ? bottomMargin : cardGap;
    return QRect(rowRect.left(), rowRect.top(), cardWidth(), std::max(1, rowRect.height() - below));
}

void HotspotCardView::ensureHeights() const
{
    const int rows = model() ? model()->rowCount() : 0;
    if (m_heightsWidth != cardWidth() || int(m_heights.size()) != rows) {
        // -1 means not yet measured; the whole cache is dropped when the width or the row count
        // changes, because heights measured at one width are wrong at another.
        m_heights.assign(std::size_t(rows), -1);
        m_heightsWidth = cardWidth();
    }
}

int HotspotCardView::rowHeight(int row) const
{
    ensureHeights();
    if (row < 0 || row >= int(m_heights.size()))
        return 0;
    int& height = m_heights[std::size_t(row)];
    if (height < 0)
        height = m_height ? m_height(row, cardWidth()) : 0;
    // A card measured at 120 px gives a row of 120 + cardGap, or 120 + bottomMargin for the last
    // row.
    return height + (row == int(m_heights.size()) - 1 ? bottomMargin : cardGap);
}

QWidget* HotspotCardView::cardAt(int row) const
{
    return model() ? indexWidget(model()->index(row, 0)) : nullptr;
}

std::vector<std::pair<int, QWidget*>> HotspotCardView::cards() const
{
    std::vector<std::pair<int, QWidget*>> made;
    if (!model())
        return made;
    for (QObject* child : viewport()->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w || w->property("cardRow").isNull())
            continue;
        const int row = w->property("cardRow").toInt();
        // Only widgets still installed for their row count, since a replaced card can stay a
        // viewport child until it is deleted.
        if (indexWidget(model()->index(row, 0)) == w)
            made.emplace_back(row, w);
    }
    // Pairs sort by row first, which gives chainTabOrder its top-to-bottom order.
    std::sort(made.begin(), made.end());
    return made;
}

void HotspotCardView::rebuild(int scrollTo, bool atOnce)
{
    // The rows were set again: the view let go of the old cards with them.
    m_heights.clear();
    m_heightsWidth = -1;
    // doItemsLayout and the scroll bar both call back into updateGeometries and scrollContentsBy;
    // the flag stops those calls from making cards before the scroll position is restored.
    m_syncing = true;
    doItemsLayout();
    verticalScrollBar()->setValue(scrollTo);
    m_syncing = false;
    // A hidden list makes its cards when it shows, at the width it has then.
    if (isVisible())
        syncCards(atOnce);
}

void HotspotCardView::syncCards(bool atOnce)
{
    m_filling = false;
    // Also the re-entry guard: layouts and scrolls started below come back here while m_syncing is
    // set.
    if (m_syncing || !model() || !m_make || !isVisible())
        return;
    const int rows = model()->rowCount();
    if (rows == 0)
        return;
    m_syncing = true;
    // Another width: every row is as tall as its card at that width (the list
    // lays itself out again only when its height changes).
    if (m_heightsWidth != -1 && m_heightsWidth != cardWidth())
        relayoutKeepingTop();
    // Cards are made for a short while at a time, so the window keeps
    // answering while a screenful of them comes; the ones on screen first,
    // then one row either side (for Tab to walk on into).
    QElapsedTimer spent;
    spent.start();
    constexpr qint64 budgetMs = 12;
    bool changedCards = false;
    bool missing = false;
    // Each relayout moves rows, so the visible range is found again; at most three passes keep a
    // chain of height changes from looping.
    for (int pass = 0; pass < 3; ++pass) {
        // x = 1 so the probe point lies inside the row rather than on its edge.
        const QModelIndex top = indexAt(QPoint(1, 0));
        const QModelIndex bottom = indexAt(QPoint(1, std::max(0, viewport()->height() - 1)));
        const int shownFirst = top.isValid() ? top.row() : 0;
        const int shownLast = bottom.isValid() ? bottom.row() : rows - 1;

        // Cards well off screen go, except the one holding the focus.
        QWidget* focus = QApplication::focusWidget();
        for (const auto& [row, card] : cards()) {
            // With rows 4 to 7 on screen, cards for rows 1 to 10 are kept and all others are
            // deleted.
            if (row >= shownFirst - 3 && row <= shownLast + 3)
                continue;
            if (focus && card->isAncestorOf(focus))
                continue;
            // The view may delete a replaced index widget itself, so the QPointer shows whether
            // the card still exists before it is hidden and scheduled for deletion.
            QPointer<QWidget> gone(card);
            setIndexWidget(model()->index(row, 0), nullptr);
            if (gone) {
                gone->hide();
                gone->deleteLater();
            }
            changedCards = true;
        }

        std::vector<int> wanted;
        for (int row = shownFirst; row <= shownLast; ++row)
            wanted.push_back(row);
        // Rows 4 to 7 shown give the order 4, 5, 6, 7, then 8 and 3, so visible cards win when the
        // budget is short.
        if (shownLast + 1 < rows)
            wanted.push_back(shownLast + 1);
        if (shownFirst > 0)
            wanted.push_back(shownFirst - 1);
        missing = false;
        m_filling = false;
        for (int row : wanted) {
            const QModelIndex index = model()->index(row, 0);
            if (indexWidget(index))
                continue;
            const bool shown = row >= shownFirst && row <= shownLast;
            // Once more than 12 ms have gone, remaining rows are left for the fill timer; with
            // atOnce, visible rows are still made, but the rows either side are not.
            if (spent.elapsed() > budgetMs && !(atOnce && shown)) {
                missing = true;
                m_filling = m_filling || shown;
                continue;
            }
            QWidget* card = m_make(row);
            card->setProperty("cardRow", row);
            setIndexWidget(index, card);
            // Placed at once, because the view positions index widgets only on its next geometry
            // update.
            card->setGeometry(cardRect(visualRect(index), row));
            card->ensurePolished();
            changedCards = true;
        }

        // A made card knows its height for sure; a row that was guessed
        // differently is laid out again, keeping the top row where it is.
        ensureHeights();
        bool relayout = false;
        for (const auto& [row, card] : cards()) {
            const int real = card->hasHeightForWidth() ? card->heightForWidth(cardWidth())
                                                       : card->sizeHint().height();
            // A card reporting 0 or less keeps its estimate.
            if (real > 0 && real != m_heights[std::size_t(row)]) {
                m_heights[std::size_t(row)] = real;
                relayout = true;
            }
        }
        if (!relayout)
            break;
        relayoutKeepingTop();
    }
    if (changedCards)
        chainTabOrder();
    // Left-over rows are made on the next turn, and each later pass spends a fresh budget.
    if (missing)
        m_fillTimer.start();
    m_syncing = false;
}

void HotspotCardView::relayoutKeepingTop()
{
    // The row at the top of the viewport and its offset are recorded so it stays at the same
    // screen position after heights above or within it change.
    const QModelIndex anchor = indexAt(QPoint(1, 0));
    const int before = anchor.isValid() ? visualRect(anchor).top() : 0;
    doItemsLayout();
    if (anchor.isValid())
        verticalScrollBar()->setValue(verticalScrollBar()->value() + visualRect(anchor).top() - before);
    for (const auto& [row, card] : cards())
        card->setGeometry(cardRect(visualRect(model()->index(row, 0)), row));
}

void HotspotCardView::chainTabOrder()
{
    // Tab walks the cards in their order, each card's buttons as they were
    // made, right after the list itself.
    QWidget* previous = this;
    for (const auto& [row, card] : cards()) {
        for (QWidget* w : card->findChildren<QWidget*>()) {
            if (!(w->focusPolicy() & Qt::TabFocus))
                continue;
            // Descendants that cannot take Tab focus are skipped; each focusable one is chained
            // after the previous, starting from the list itself.
            QWidget::setTabOrder(previous, w);
            previous = w;
        }
    }
}

void HotspotCardView::scrollContentsBy(int dx, int dy)
{
    QListView::scrollContentsBy(dx, dy);
    // Newly scrolled-in rows get cards, and far-off ones are dropped.
    syncCards();
}

void HotspotCardView::showEvent(QShowEvent* event)
{
    QListView::showEvent(event);
    syncCards();
}

void HotspotCardView::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    syncCards();
}

void HotspotCardView::updateGeometries()
{
    QListView::updateGeometries();
    // Set after the base class has set up the bar, so the 20 px wheel and arrow step is what
    // stays.
    verticalScrollBar()->setSingleStep(20);
    syncCards();
}

bool HotspotCardView::focusNextPrevChild(bool next)
{
    if (!QListView::focusNextPrevChild(next))
        return false;
    // The control Tab reached comes into view, with some room around it.
    QWidget* focus = QApplication::focusWidget();
    if (focus && viewport()->isAncestorOf(focus)) {
        const QRect r(focus->mapTo(viewport(), QPoint(0, 0)), focus->size());
        const int margin = 50;
        const int height = viewport()->height();
        QScrollBar* bar = verticalScrollBar();
        // With a viewport 400 px tall and a 30 px control whose top is at 380, its bottom is 409;
        // 409 + 50 > 400, so the list scrolls down by 59. A control taller than the view minus
        // both margins is centered instead.
        if (r.height() + 2 * margin > height)
            bar->setValue(bar->value() + r.center().y() - height / 2);
        else if (r.bottom() + margin > height)
            bar->setValue(bar->value() + r.bottom() + margin - height);
        else if (r.top() - margin < 0)
            bar->setValue(bar->value() + r.top() - margin);
    }
    return true;
}

// --- delegate ----------------------------------------------------------------

HotspotCardDelegate::HotspotCardDelegate(HotspotCardView* view) : QStyledItemDelegate(view), m_view(view) {}

QSize HotspotCardDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    // Row height comes from the view's cache, so the layout and the cards share one source of
    // heights.
    return QSize(m_view->viewport()->width(), m_view->rowHeight(index.row()));
}

void HotspotCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const
{
    // The card's ground, until its card is made over it.
    if (m_view->indexWidget(index))
        return;
    // The half-pixel inset puts the 1 px outline on pixel centers, so it draws sharp and stays
    // inside the card's rect.
    const QRectF r = QRectF(m_view->cardRect(option.rect, index.row())).adjusted(0.5, 0.5, -0.5, -0.5);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(r, 14, 14);
    painter->fillPath(shape, QColor::fromRgb(theme::cardSurface));
    painter->setPen(QPen(QColor::fromRgb(theme::outline), 1));
    painter->drawPath(shape);
    painter->restore();
}

void HotspotCardDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                               const QModelIndex& index) const
{
    // Index widgets are placed through this call too, so a card keeps the row's gap below it
    // instead of covering the whole row.
    editor->setGeometry(m_view->cardRect(option.rect, index.row()));
}

} // namespace kivra::ui
