#pragma once
// The box the editor derives from a depth cloud: the 2 % and 98 % percentiles of each axis over at most about
// 100000 sampled points, widened by 4 % of the extent (at least 50 mm) on both sides.
#include "editors/DepthBox3D.h"
#include "live/render/ColorCloudFwd.h"

#include <optional>
#include <vector>

struct DepthBoxFit {
    DepthBox3D box; // not normalised
    double sceneScale = 50.0; // half the diagonal of the box, at least 50 mm
};

// The value at index floor((count - 1) x q) of the sorted list, found by partial sorting of the given copy.
// 0 for an empty list.
double depthBoxPercentile(std::vector<double> values, double q);

// Nothing for a null or empty cloud, or one without a finite point other than (0, 0, 0).
std::optional<DepthBoxFit> fitDepthBoxToCloud(const tarNel::ColorCloudPtr &cloud);

// Half the diagonal of `box`, at least 50 mm: the scene size used for dragging and camera distance.
double depthBoxSceneScale(const DepthBox3D &box);
