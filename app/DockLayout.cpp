/*
 * Width arithmetic for a three-pane splitter, free of widgets. A fit first asks rightDockFloorFor
 * how much of the wanted width the window can give, then takes the difference from the centre, and
 * from the left dock only when the centre would drop below its floor.
 */
#include "app/DockLayout.h"

#include <algorithm>
#include <cstdlib>

namespace rq6ui {

QList<int> dockShowSizes(int splitterWidth, int handleWidth, int left, int right) {
    const int room = std::max(1, splitterWidth - 2 * handleWidth);
    return {left, std::max(kCenterFloorOnShow, room - left - right), right};
}

int rightDockFloorFor(const QList<int> &sizes, int leftFloor, int need) {
    if (sizes.size() != 3) return kRightDockFloor;
    const int room = std::max(0, sizes[0] + sizes[1] + sizes[2] - leftFloor - kCenterFloorOnFit);
    // A window too small for both floors would otherwise fit the dock to 0 and remember that width.
    return std::max(kRightDockFloor, std::min(need, room));
}

std::optional<QList<int>> fitRightDockSizes(const QList<int> &sizes, int leftFloor, int need) {
    if (sizes.size() != 3) return std::nullopt;
    const int total = sizes[0] + sizes[1] + sizes[2];
    need = rightDockFloorFor(sizes, leftFloor, need);
    if (std::abs(need - sizes[2]) <= 2) return std::nullopt;
    int left = sizes[0];
    int center = total - need - left;
    if (center < kCenterFloorOnFit) {
        // With sizes 236, 558, 406, a left floor of 210 and a need of 560, the centre would get
        // 404, so the left dock shrinks to 220 and the result is 220, 420, 560.
        left = std::max(leftFloor, total - need - kCenterFloorOnFit);
        center = total - need - left;
        if (center < kCenterFloorOnFit) return std::nullopt;
    }
    return QList<int>{left, center, need};
}

} // namespace rq6ui
