#pragma once
// Bounds, extent and centroid of a cloud or of a set of its points.
#include <cstdint>
#include <string>

#include <Eigen/Core>

#include "pointcloud/Types.h"

namespace trivance {

class CloudElementary {
public:
    // Over the listed points.
    CloudElementary(tarNel::ColorCloudPtr cloud, const pcl::PointIndices &indices);
    // Over every point whose |z| exceeds 1e-6: points at the origin depth are no measurement.
    CloudElementary(tarNel::ColorCloudPtr cloud, const std::string &name);

    void compute(tarNel::ColorCloudPtr cloud);
    Eigen::Vector3f getCenter() const { return centroid.head<3>(); }

    tarNel::ColorCloudPtr cloud;
    Eigen::Vector4f min_pt{0.0f, 0.0f, 0.0f, 1.0f};
    Eigen::Vector4f max_pt{0.0f, 0.0f, 0.0f, 1.0f};
    Eigen::Vector4f extent{0.0f, 0.0f, 0.0f, 1.0f};
    Eigen::Vector4f centroid{0.0f, 0.0f, 0.0f, 1.0f};
    std::string name;
    pcl::PointIndices indices;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t count = 0;
};

} // namespace trivance
