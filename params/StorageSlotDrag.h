#pragma once

// A storage slot moved with the drag pad: a left drag moves it in its plane (its rectangle for the 2D rule, its box
// for the 3D rules), a right drag raises or lowers its box. Offsets are step × pad pixels, computed in double and
// rounded to float once per coordinate, so that many small drags add up the way one long drag does.

#include <array>

namespace rq6ui {

struct DraggedSlot {
    int rule = 1; // 0 2D semantic, 1 3D, 2 semantic and 3D
    bool has2d = false;
    bool has3d = false;
    std::array<float, 4> rect{}; // x0, y0, x1, y1 in image pixels
    std::array<float, 6> box{};  // x min, x max, y min, y max, z min, z max in mm
};

// Planar move by (dx, dy) pad pixels; pad y grows downwards while the box's y grows upwards. Returns whether the
// slot moved.
bool dragSlotInPlane(DraggedSlot &slot, double step2d, double step3d, double dx, double dy);
// Vertical move of the box by `dz` pad pixels (upwards positive), whatever the rule. Returns whether it moved.
bool dragSlotVertically(DraggedSlot &slot, double step3d, double dz);

} // namespace rq6ui
