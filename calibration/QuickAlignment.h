#pragma once
// The main window's side of the multi-camera calibration dialog that needs no window: the cached extrinsic vectors
// as matrices, and the quick single-frame alignment of every camera's raw cloud onto a reference camera's with ICP.
// Matrices are 16 floats row by row, R = Rz·Ry·Rx, translation in mm. GUI thread (the dialog waits for the runner).
#include "calibration/CalibrationRules.h"
#include "live/render/ColorCloudFwd.h"

#include <QString>

#include <map>
#include <memory>
#include <vector>

namespace pcl {
struct PointXYZ;
template <typename PointT> class PointCloud;
} // namespace pcl

namespace rq6ui {

// A cached extrinsic (wire units: angles in radians when `wireUnit` is 1, else degrees) as a matrix: the identity
// when it holds fewer than six values or a non-finite one.
CalibrationMatrix extrinsicToMatrix(const std::vector<float> &values, int wireUnit);
// Whether extrinsicToMatrix reads `values` as a pose rather than falling back to the identity.
bool extrinsicIsUsable(const std::vector<float> &values);

// At most about 18,000 finite points of `cloud` for ICP: every k-th point with k = n / 18000 (at least 1).
std::shared_ptr<pcl::PointCloud<pcl::PointXYZ>> thinCloudForAlignment(const tarNel::ColorCloudPtr &cloud);

// Aligns every camera's cloud onto the reference camera's; on success `matrices` maps each camera into the
// reference frame (the reference itself to the identity). False with `message` set (translated) on the first
// refusal; `matrices` then holds what was aligned before it.
bool quickAlignClouds(const std::map<int, tarNel::ColorCloudPtr> &clouds, int referenceIndex,
                      CalibrationMatrixMap &matrices, QString &message);

} // namespace rq6ui
