#pragma once

#include <QList>

#include <optional>

namespace rq6ui {

// The arithmetic of the three-pane body (camera dock, centre, parameter dock), kept apart from the widgets.

// The narrowest the docks may be; stored widths below these are raised when read.
constexpr int kLeftDockFloor = 210;
constexpr int kRightDockFloor = 360;
constexpr int kLeftDockDefaultWidth = 236;
constexpr int kRightDockDefaultWidth = 406;
// The centre keeps at least this much when a dock is shown, and this much when the right dock is fitted.
constexpr int kCenterFloorOnShow = 260;
constexpr int kCenterFloorOnFit = 420;

// Splitter sizes [left, centre, right] when a dock is shown again: each visible dock gets its remembered width (a
// hidden one 0), the centre the rest of the splitter after two handles, at least kCenterFloorOnShow.
QList<int> dockShowSizes(int splitterWidth, int handleWidth, int left, int right);

// New sizes that give the right dock the width its content needs, or nothing when the current sizes are close
// enough or the centre cannot keep kCenterFloorOnFit. `sizes` are the splitter's current sizes; the fit never goes
// below kRightDockFloor, the floor the splitter itself enforces on the right dock.
std::optional<QList<int>> fitRightDockSizes(const QList<int> &sizes, int leftFloor, int need);

// The narrowest the right dock may be dragged while its content needs `need`: that need, as far as the room beside
// the left floor and kCenterFloorOnFit allows, never below kRightDockFloor. The fit gives the dock this width.
int rightDockFloorFor(const QList<int> &sizes, int leftFloor, int need);

} // namespace rq6ui
