/*
 * Keeps an ordered list of layout items and wraps them into rows. One routine, arrange, serves
 * both measuring and placing, so the height reported by heightForWidth agrees with what
 * setGeometry produces at that width. Empty items, such as hidden widgets, take no room anywhere.
 */
#include "app/widgets/FlowLayout.h"

#include <QWidget>

#include <algorithm>

namespace rq6ui {

FlowLayout::FlowLayout(QWidget *parent, int horizontalSpacing, int verticalSpacing)
    : QLayout(parent), m_horizontalSpacing(horizontalSpacing), m_verticalSpacing(verticalSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items, so it deletes them until takeAt returns null; the widgets inside
// belong to their parent.
FlowLayout::~FlowLayout() {
    while (QLayoutItem *item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem *item) { m_items.append(item); }

int FlowLayout::count() const { return m_items.size(); }

// QList::value gives null for an index out of range, which is how Qt recognises the end of a
// layout.
QLayoutItem *FlowLayout::itemAt(int index) const { return m_items.value(index); }

QLayoutItem *FlowLayout::takeAt(int index) {
    if (index < 0 || index >= m_items.size()) return nullptr;
    return m_items.takeAt(index);
}

Qt::Orientations FlowLayout::expandingDirections() const { return {}; }

bool FlowLayout::hasHeightForWidth() const { return true; }

int FlowLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize FlowLayout::minimumSize() const {
    // The widest item alone on its row; the height is what heightForWidth gives the width at hand.
    QSize size;
    for (const QLayoutItem *item : m_items) {
        if (!item->isEmpty()) size = size.expandedTo(item->minimumSize());
    }
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const {
    // Everything on one row.
    int width = 0;
    int height = 0;
    int shown = 0;
    for (const QLayoutItem *item : m_items) {
        if (item->isEmpty()) continue;
        width += item->sizeHint().width();
        height = std::max(height, item->sizeHint().height());
        ++shown;
    }
    const QMargins m = contentsMargins();
    // Gaps lie only between shown items: three of width 50 with spacing 8 need 166. The maximum
    // prevents a negative gap when none is shown.
    return QSize(width + std::max(0, shown - 1) * m_horizontalSpacing + m.left() + m.right(),
                 height + m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect &rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

// With a width of 200, spacings 8 and 4 and items 90, 90 and 60 wide and 20 high, the second
// starts at 98 and fits; the third would run from 196 to 256, so it starts a row at y 24 and the
// height is 44.
int FlowLayout::arrange(const QRect &rect, bool place) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x();
    int y = area.y();
    int rowHeight = 0;
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty()) continue;
        const QSize size = item->sizeHint();
        // An item at the start of a row is never wrapped, so one wider than the area does not
        // leave an empty row above it.
        if (x > area.x() && x + size.width() > area.right() + 1) {
            x = area.x();
            y += rowHeight + m_verticalSpacing;
            rowHeight = 0;
        }
        if (place) item->setGeometry(QRect(QPoint(x, y), size));
        x += size.width() + m_horizontalSpacing;
        rowHeight = std::max(rowHeight, size.height());
    }
    const QMargins m = contentsMargins();
    // y already includes the rectangle's origin and the top margin; the origin is taken off and
    // the bottom margin added.
    return y + rowHeight - rect.y() + m.bottom();
}

} // namespace rq6ui
