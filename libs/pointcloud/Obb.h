#pragma once
#include <Eigen/Core>
#include <pcl/point_types.h>

#include "pointcloud/Types.h"

namespace tarNel {

// An oriented box: a point p lies inside when rotation^T * (p - position) is between min_point and max_point.
struct OBB {
    pcl::PointXYZ min_point{0.f, 0.f, 0.f};
    pcl::PointXYZ max_point{0.f, 0.f, 0.f};
    pcl::PointXYZ position{0.f, 0.f, 0.f};
    Eigen::Matrix3f rotation; // columns: the box's x, y and z axes in the cloud's frame
};

// The box whose z axis is the reference direction and whose x and y axes follow the minimum-area rectangle of the
// selected points seen along it; x runs along the rectangle's longer side. A null selection means the whole cloud,
// which must hold at least one finite point; the reference must not be zero. The int is not used.
OBB getOBB(const ColorCloudPtr &cloud, int unused, const PointIndicesPtr &indices, const Eigen::Vector3f &reference);

} // namespace tarNel
