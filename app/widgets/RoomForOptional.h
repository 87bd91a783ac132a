#pragma once

class QWidget;

namespace rq6ui {

// Shows `optional`, an extra of a row such as a hint, only while `row` is wide enough for it beside the row's other
// widgets at their minimum widths; a narrow row drops the extra instead of cutting the texts of the rest.
// `optional` must be a child widget in `row`'s layout; the watcher lives as long as `row`.
void showOnlyWithRoom(QWidget *row, QWidget *optional);

} // namespace rq6ui
