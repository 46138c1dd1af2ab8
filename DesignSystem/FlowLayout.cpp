/*
 * A wrapping row layout in which measuring and placing share one routine. arrange gathers visible
 * items into a row and flushes it when the next item does not fit; heightForWidth runs it without
 * moving anything, and setGeometry runs it to place the items, so the reported height and the
 * actual rows agree.
 */
#include "DesignSystem/FlowLayout.h"

#include <QWidget>

#include <algorithm>

namespace vessa {

FlowLayout::FlowLayout(QWidget* parent, int itemSpacing, int rowSpacing)
    : QLayout(parent), itemSpacing_(itemSpacing), rowSpacing_(rowSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items. takeAt returns null once the list is empty, which ends the loop.
FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.append(item); }

QLayoutItem* FlowLayout::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

int FlowLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

// Items can wrap, so the minimum is the largest single item in each direction, not their sum.
QSize FlowLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem* item : items_) size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const {
    // One row of everything: what the layout would like when given room.
    int width = 0, height = 0, visible = 0;
    for (const QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        const QSize s = item->sizeHint();
        width += s.width() + (visible++ > 0 ? itemSpacing_ : 0);
        height = std::max(height, s.height());
    }
    const QMargins m = contentsMargins();
    return QSize(width + m.left() + m.right(), height + m.top() + m.bottom()).expandedTo(minimumSize());
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

// With width 100, gaps of 6 and three items of 40 by 20, the widths needed are 40, 86 and 132; the
// third item wraps and the height is 20 + 6 + 20 = 46.
int FlowLayout::arrange(const QRect& rect, bool place) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    const QMargins m = contentsMargins();
    int y = area.y();
    int used = 0;
    QList<QLayoutItem*> row;
    int rowWidth = 0, rowHeight = 0;
    const auto flush = [&] {
        if (row.isEmpty()) return;
        if (place) {
            int x = area.x();
            for (QLayoutItem* item : row) {
                const QSize s = item->sizeHint();
                // An item 20 high in a row 30 high is moved down by 5.
                item->setGeometry(QRect(QPoint(x, y + (rowHeight - s.height()) / 2), s));
                x += s.width() + itemSpacing_;
            }
        }
        // Taken before the row gap is added, so no gap is counted below the last row.
        used = y + rowHeight - area.y();
        y += rowHeight + rowSpacing_;
        row.clear();
        rowWidth = rowHeight = 0;
    };
    for (QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        const QSize s = item->sizeHint();
        const int needed = row.isEmpty() ? s.width() : rowWidth + itemSpacing_ + s.width();
        // An item wider than the whole row still gets a row of its own.
        if (!row.isEmpty() && needed > area.width()) flush();
        rowWidth = row.isEmpty() ? s.width() : rowWidth + itemSpacing_ + s.width();
        rowHeight = std::max(rowHeight, s.height());
        row.append(item);
    }
    flush();
    return used + m.top() + m.bottom();
}

} // namespace vessa
