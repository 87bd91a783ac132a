#pragma once
// Multi-camera extrinsic calibration from a data set of board captures: root/<pose>/<camera>/*.pcd.
#include <string>
#include <vector>

#include "calib/CalibRecords.h"

namespace trivance {

// Finds the board in every frame, links the cameras through the poses they share, and solves every camera's
// T_cam_to_ref jointly. Blocks until done; expected failures come back in the result ("failed" with a code).
CalibrationResult calibrate(const std::string &root_dir, const std::string &params_json, const CalibOptions &options);

namespace detail {

// How well the cameras agree on the board in each pose: one entry per pose name, in name order.
std::vector<CalibPoseResidual> computePoseResiduals(const std::vector<PoseResidualObservation> &observations);

} // namespace detail
} // namespace trivance
