/*
 * Arranges layout items in rows that wrap at the available width. Items are kept in insertion
 * order in m_items, which the layout owns and deletes. doLayout is the one placement routine:
 * heightForWidth runs it only to measure, and setGeometry runs it to place, so the height reported
 * for a width matches the placement that follows. sizeHint assumes a single row, and minimumSize
 * only covers the largest item.
 */
#include "ui/widgets/flow_layout.h"

#include <QWidget>

#include <algorithm>

namespace kivra::ui {

FlowLayout::FlowLayout(QWidget* parent, int horizontalSpacing, int verticalSpacing)
    : QLayout(parent), m_hSpacing(horizontalSpacing), m_vSpacing(verticalSpacing)
{
    // With zero margins, items start at the layout's edge unless a caller sets margins later.
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // takeAt removes the item from the list, so taking index 0 repeatedly empties it; each item is
    // deleted here.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
}

QLayoutItem* FlowLayout::itemAt(int index) const
{
    // Out-of-range indexes return nullptr, which ends QLayout's iteration over the items.
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

int FlowLayout::heightForWidth(int width) const
{
    // A zero height is enough because doLayout ignores the rect's height; with apply false it only
    // measures.
    return doLayout(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const
{
    QSize size;
    for (const QLayoutItem* item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const
{
    // One row of everything; heightForWidth gives the wrapped height.
    int width = 0;
    int height = 0;
    for (const QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        // Spacing goes only between items: hints 40 and 60 wide with spacing 8 give 40 + 8 + 60 =
        // 108.
        width += (width > 0 ? m_hSpacing : 0) + hint.width();
        height = std::max(height, hint.height());
    }
    const QMargins m = contentsMargins();
    return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    doLayout(rect, true);
}

int FlowLayout::doLayout(const QRect& rect, bool apply) const
{
    const QMargins m = contentsMargins();
    const QRect area = rect.marginsRemoved(m);
    int x = area.x();
    int y = area.y();
    int rowHeight = 0;
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        QSize size = item->sizeHint();
        // An item wider than the area is narrowed to the area's width, so it takes a row of its
        // own. A negative width becomes 0.
        size.setWidth(std::min(size.width(), std::max(0, area.width())));
        // A row wraps only once it already holds an item. With x at 0, width 200, spacing 8 and
        // items 90 wide, the items land at 0 and 98; the third would end at 286, so it starts the
        // next row.
        if (x > area.x() && x + size.width() > area.x() + area.width()) {
            x = area.x();
            y += rowHeight + m_vSpacing;
            rowHeight = 0;
        }
        if (apply)
            item->setGeometry(QRect(QPoint(x, y), size));
        x += size.width() + m_hSpacing;
        rowHeight = std::max(rowHeight, size.height());
    }
    // y - rect.y() already includes the top margin. With no visible items, the result is the top
    // margin plus the bottom margin.
    return y + rowHeight - rect.y() + m.bottom();
}

} // namespace kivra::ui
