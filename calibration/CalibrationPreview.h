#pragma once
// The merged preview of the multi-camera calibration dialog as a cloud, apart from any widget so that it can be
// measured and checked alone.
#include "calibration/CalibrationRules.h"
#include "live/render/ColorCloudFwd.h"

#include <map>

namespace rq6ui {

// Every camera's finite, non-origin points placed by its row-major matrix (identity when it has none) and painted in
// the camera's palette colour, cameras in ascending index order. An empty cloud when no camera has such a point.
tarNel::ColorCloudPtr mergedPreviewCloud(const std::map<int, tarNel::ColorCloudPtr> &clouds,
                                         const CalibrationMatrixMap &matrices);

} // namespace rq6ui
