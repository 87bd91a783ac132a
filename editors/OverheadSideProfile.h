#pragma once

// The side profile of one box: the points inside its footprint seen from the front (X against Z) or from the side
// (Y against Z), on a 360 x 170 picture whose plot area is (38, 18, 310 x 128). The Z axis always contains 0.

#include "editors/OverheadRecords.h"

#include <QImage>

#include <vector>

namespace overheadprofile {
constexpr int kWidth = 360;
constexpr int kHeight = 170;
constexpr int kPlotLeft = 38;
constexpr int kPlotTop = 18;
constexpr int kPlotWidth = 310;
constexpr int kPlotHeight = 128;
} // namespace overheadprofile

// The axes a profile of these points would use: the horizontal range of the footprint and the vertical Z range.
struct OverheadProfileAxes {
    bool hasPoints = false;
    double axisMin = 0.0;
    double axisMax = 0.0;
    double zBottom = 0.0;
    double zTop = 0.0;
};

OverheadProfileAxes overheadProfileAxes(const OverheadPointList &points, const OverheadBox &box, bool alongX);

QImage renderSideProfile(const OverheadPointsPtr &points, const OverheadBox &box, bool alongX, int pointSize,
                         int leaf);
// The same picture from indices the caller has already thinned from these points (overheadVoxelSubset at the leaf
// wanted), so a profile does not thin the whole list again.
QImage renderSideProfile(const OverheadPointsPtr &points, const std::vector<std::size_t> &shown,
                         const OverheadBox &box, bool alongX, int pointSize);

// The profile of the uncorrected world points under a box footprint, drawn by the owner while the dialog has no view
// points of its own: every selected point up to 23999, above that every (n / 12000)-th, in list order.
QImage renderOverheadSideProfile(const OverheadPointList &points, const OverheadBox &box, bool alongX);
