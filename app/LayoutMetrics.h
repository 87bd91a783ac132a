#pragma once

class QLayout;
class QLayoutItem;
class QWidget;

namespace rq6ui {

// The width in pixels that a widget tree needs so that nothing in it is squeezed: minimum widths, the content of
// the current page of stacks and of every visible page of tabs, the content of scroll areas and the cells of
// tables, taken through nested layouts. Hidden widgets and horizontally expanding spacers add nothing. Used to fit a
// dock to its content. Null gives 0.
int widgetMinimumWidth(const QWidget *widget);
int layoutMinimumWidth(const QLayout *layout);
int itemMinimumWidth(QLayoutItem *item);

} // namespace rq6ui
