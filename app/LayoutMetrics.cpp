/*
 * Sums widths from the leaves up through mutual recursion: widgetMinimumWidth chooses a rule by
 * widget class and passes a layout on to layoutMinimumWidth, which measures entries through
 * itemMinimumWidth, which returns to the widget or nested layout inside. Grids, forms and tables
 * have helpers of their own. Nothing is cached or changed, so a result holds only until a text,
 * font, page or visibility changes.
 */
#include "app/LayoutMetrics.h"

#include <QBoxLayout>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>

#include <algorithm>
#include <vector>

namespace rq6ui {
namespace {

// The widget is passed along so that a style that varies by widget, such as a style sheet, answers
// for this one.
int scrollBarExtent(const QWidget *widget) { return widget->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, widget); }

// A column takes the widest of its header, its item texts plus 20 and its cell widgets plus 8: a
// header of 50, a text of 70 and a cell widget of 60 give 90. The widths the columns have now are
// not read, so the result does not depend on an earlier resize.
int tableMinimumWidth(const QTableWidget *table) {
    int width = table->verticalHeader()->isHidden() ? 0 : table->verticalHeader()->width();
    const QFontMetrics metrics(table->font());
    for (int column = 0; column < table->columnCount(); ++column) {
        int columnWidth = table->horizontalHeader()->sectionSizeHint(column);
        for (int row = 0; row < table->rowCount(); ++row) {
            if (const QTableWidgetItem *item = table->item(row, column))
                columnWidth = std::max(columnWidth, metrics.horizontalAdvance(item->text()) + 20);
            if (const QWidget *cell = table->cellWidget(row, column))
                columnWidth = std::max(columnWidth, cell->sizeHint().width() + 8);
        }
        width += columnWidth;
    }
    // Room for the vertical bar is counted even while none shows, so rows added later do not take
    // it from the columns.
    width += scrollBarExtent(table);
    return std::max(table->minimumWidth(), width + 2 * table->frameWidth());
}

// Works in two passes: entries in one column set the column widths first, then entries across
// several columns widen them only by what is still missing.
int gridMinimumWidth(const QGridLayout *grid) {
    const int columns = grid->columnCount();
    std::vector<int> widths(std::max(0, columns), 0);
    struct Span {
        int column;
        int span;
        int width;
    };
    std::vector<Span> spans;
    for (int index = 0; index < grid->count(); ++index) {
        int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
        grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
        if (column < 0 || column >= columns) continue;
        if (columnSpan < 1) columnSpan = columns - column;
        // Keeps column + columnSpan within the grid, which the indexing of widths below relies on.
        columnSpan = std::min(columnSpan, columns - column);
        const int width = itemMinimumWidth(grid->itemAt(index));
        if (columnSpan == 1)
            widths[column] = std::max(widths[column], width);
        else
            spans.push_back({column, columnSpan, width});
    }
    // Qt reports a negative spacing when it has no single value to give; it counts as 0 here.
    const int spacing = std::max(0, grid->horizontalSpacing());
    for (const Span &item : spans) {
        // A spanning entry also covers the gaps between its columns. With spacing 5, columns of
        // 20, 30 and 10 cover 70, so an entry of 110 lacks 40.
        int covered = spacing * (item.span - 1);
        for (int c = item.column; c < item.column + item.span; ++c) covered += widths[c];
        int missing = item.width - covered;
        for (int c = item.column, left = item.span; missing > 0 && left > 0; ++c, --left) {
            // Rounding up leaves no pixel over: 40 missing across three columns is shared as 14,
            // 13 and 13. The widened columns then count for the spans that follow.
            const int share = (missing + left - 1) / left;
            widths[c] += share;
            missing -= share;
        }
    }
    int total = 0;
    for (int width : widths) total += width;
    if (columns > 1) total += spacing * (columns - 1);
    return total;
}

int formMinimumWidth(const QFormLayout *form) {
    const int spacing = std::max(0, form->horizontalSpacing());
    int widest = 0;
    for (int row = 0; row < form->rowCount(); ++row) {
        // A role the row does not fill gives a null item, which measures 0, so none of the three
        // needs a check.
        const int label = itemMinimumWidth(form->itemAt(row, QFormLayout::LabelRole));
        const int field = itemMinimumWidth(form->itemAt(row, QFormLayout::FieldRole));
        const int spanning = itemMinimumWidth(form->itemAt(row, QFormLayout::SpanningRole));
        // The gap counts only when both sides have width; a row with one side hidden needs just
        // the other.
        const int width = label > 0 && field > 0 ? std::max(spanning, label + spacing + field)
                                                 : std::max(spanning, std::max(label, field));
        widest = std::max(widest, width);
    }
    return widest;
}

} // namespace

int itemMinimumWidth(QLayoutItem *item) {
    if (!item) return 0;
    // Tests isHidden, not visibility: children of a window that is not shown yet are invisible but
    // must still be measured.
    if (QWidget *widget = item->widget()) return widget->isHidden() ? 0 : widgetMinimumWidth(widget);
    if (QLayout *layout = item->layout()) return layoutMinimumWidth(layout);
    if (QSpacerItem *spacer = item->spacerItem())
        return (spacer->expandingDirections() & Qt::Horizontal) ? 0 : spacer->sizeHint().width();
    return 0;
}

int layoutMinimumWidth(const QLayout *layout) {
    if (!layout) return 0;
    const QMargins margins = layout->contentsMargins();
    int content = 0;
    if (const auto *box = qobject_cast<const QBoxLayout *>(layout)) {
        const bool horizontal =
            box->direction() == QBoxLayout::LeftToRight || box->direction() == QBoxLayout::RightToLeft;
        // Entries without width bring no gap: widths of 100, 0 and 50 with spacing 6 need 156, not
        // 162.
        int counted = 0;
        for (int index = 0; index < box->count(); ++index) {
            const int width = itemMinimumWidth(box->itemAt(index));
            if (horizontal) {
                if (width > 0) {
                    content += width;
                    ++counted;
                }
            } else {
                content = std::max(content, width);
            }
        }
        if (horizontal && counted > 1) content += std::max(0, box->spacing()) * (counted - 1);
    } else if (const auto *form = qobject_cast<const QFormLayout *>(layout)) {
        content = formMinimumWidth(form);
    } else if (const auto *grid = qobject_cast<const QGridLayout *>(layout)) {
        content = gridMinimumWidth(grid);
    } else {
        // For a layout of another kind the arrangement is unknown, so its widest entry stands for
        // the content.
        for (int index = 0; index < layout->count(); ++index)
            content = std::max(content, itemMinimumWidth(layout->itemAt(index)));
    }
    return margins.left() + margins.right() + content;
}

// The container classes return early with their own frame or bar allowances; other widgets reach
// the general rule at the end. The widget's own minimumWidth is a lower bound in each case.
int widgetMinimumWidth(const QWidget *widget) {
    if (!widget) return 0;
    if (const auto *stack = qobject_cast<const QStackedWidget *>(widget))
        return std::max(stack->minimumWidth(), widgetMinimumWidth(stack->currentWidget()) + 2 * stack->frameWidth());
    if (const auto *tabs = qobject_cast<const QTabWidget *>(widget)) {
        // Every tab a user can bring up, not only the one in front: a dock fitted to the front tab made the next
        // one scroll sideways.
        int width = tabs->minimumWidth();
        for (int i = 0; i < tabs->count(); ++i) {
            if (tabs->isTabVisible(i)) width = std::max(width, widgetMinimumWidth(tabs->widget(i)));
        }
        // Direct children only, or the search could return the bar of a tab widget nested in a
        // page.
        if (const auto *bar = tabs->findChild<QTabBar *>(QString(), Qt::FindDirectChildrenOnly))
            width = std::max(width, bar->sizeHint().width());
        return width + 4;
    }
    if (const auto *area = qobject_cast<const QScrollArea *>(widget)) {
        int width = widgetMinimumWidth(area->widget());
        // The bar is reserved unless it is switched off, so content that grows taller does not
        // start to scroll sideways.
        if (area->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff) width += scrollBarExtent(area);
        return std::max(area->minimumWidth(), width + 2 * area->frameWidth());
    }
    if (const auto *table = qobject_cast<const QTableWidget *>(widget)) return tableMinimumWidth(table);

    int width = widget->minimumWidth();
    // With a layout, the measured content decides and the widget's own hints are not asked; they
    // serve widgets without one.
    if (const QLayout *layout = widget->layout())
        width = std::max(width, layoutMinimumWidth(layout));
    else
        width = std::max(width, std::max(widget->sizeHint().width(), widget->minimumSizeHint().width()));
    // The title is no entry of the layout, so a long one over narrow content has to be measured
    // separately.
    if (const auto *group = qobject_cast<const QGroupBox *>(widget))
        width = std::max(width, QFontMetrics(group->font()).horizontalAdvance(group->title()) + 28);
    return width;
}

} // namespace rq6ui
