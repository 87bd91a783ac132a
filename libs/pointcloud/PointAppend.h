#pragma once
// Internal to Dorasel: growing an output cloud point by point keeps it unorganised and its width current.
#include <cstdint>

#include <pcl/point_cloud.h>

namespace tarNel::detail {

template <typename PointT> void appendPoint(pcl::PointCloud<PointT> &output, const PointT &point) {
    output.points.push_back(point);
    output.width = static_cast<std::uint32_t>(output.points.size());
    output.height = 1;
}

// Empties the points and the dimensions; header, is_dense and sensor pose stay as they were.
template <typename PointT> void clearPoints(pcl::PointCloud<PointT> &output) {
    output.points.clear();
    output.width = 0;
    output.height = 0;
}

} // namespace tarNel::detail
