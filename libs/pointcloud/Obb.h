#pragma once
#include <Eigen/Core>
#include <pcl/point_types.h>

namespace tarNel {

// An oriented box: a point p lies inside when rotation^T * (p - position) is between min_point and max_point.
struct OBB {
    pcl::PointXYZ min_point{0.f, 0.f, 0.f};
    pcl::PointXYZ max_point{0.f, 0.f, 0.f};
    pcl::PointXYZ position{0.f, 0.f, 0.f};
    Eigen::Matrix3f rotation; // columns: the box's x, y and z axes in the cloud's frame
};

} // namespace tarNel
