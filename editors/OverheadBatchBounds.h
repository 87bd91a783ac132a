#pragma once

// Writing chosen bounds into several storage ticked at once: the rule behind the top-view dialog's "批量操作".

#include "editors/OverheadRecords.h"

#include <QString>

#include <array>
#include <vector>

// Field order of the batch bounds: zMin, zMax, xMin, xMax, yMin, yMax.
struct OverheadBatchBound {
    bool enabled = false;
    double value = 0.0;
};
using OverheadBatchBounds = std::array<OverheadBatchBound, 6>;

// Writes every enabled bound, as entered, into the listed ticked (indices out of range are skipped). Refuses the
// whole batch, leaving `boxes` untouched and naming the slot and axis in `error`, as soon as a written slot has an
// enabled axis narrower than 1 mm.
bool applyOverheadBatchBounds(std::vector<OverheadBox> &boxes, const std::vector<int> &ticked,
                              const OverheadBatchBounds &bounds, QString &error);
