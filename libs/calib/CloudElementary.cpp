#include "calib/CloudElementary.h"

#include <cmath>

#include <pcl/common/centroid.h>
#include <pcl/common/common.h>

namespace trivance {

namespace {

// Summed in double: a float sum over tens of thousands of points at two metres rounds the same way again and again
// and moves the plate's centre along its normal by most of a millimetre.
Eigen::Vector4f centroidOf(const tarNel::ColorCloud &cloud, const std::vector<int> &indices) {
    Eigen::Vector4d centroid(0.0, 0.0, 0.0, 1.0);
    pcl::compute3DCentroid(cloud, indices, centroid);
    return centroid.cast<float>();
}

} // namespace

CloudElementary::CloudElementary(tarNel::ColorCloudPtr cloud_in, const pcl::PointIndices &indices_in)
    : cloud(std::move(cloud_in))
    , indices(indices_in) {
    name = cloud ? cloud->header.frame_id : std::string();
    count = static_cast<std::int32_t>(indices.indices.size());
    if (!cloud || indices.indices.empty()) return;
    pcl::getMinMax3D(*cloud, indices.indices, min_pt, max_pt);
    extent = max_pt - min_pt;
    centroid = centroidOf(*cloud, indices.indices);
}

CloudElementary::CloudElementary(tarNel::ColorCloudPtr cloud_in, const std::string &name_in)
    : name(name_in) {
    compute(std::move(cloud_in));
}

void CloudElementary::compute(tarNel::ColorCloudPtr cloud_in) {
    cloud = std::move(cloud_in);
    indices.indices.clear();
    min_pt = max_pt = extent = centroid = Eigen::Vector4f(0.0f, 0.0f, 0.0f, 1.0f);
    if (!cloud) {
        width = height = 0;
        count = 0;
        return;
    }
    width = cloud->width;
    height = cloud->height;
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(width) * height, cloud->size());
    for (std::size_t i = 0; i < n; ++i) {
        if (std::abs(cloud->points[i].z) > 1e-6f) indices.indices.push_back(static_cast<int>(i));
    }
    count = static_cast<std::int32_t>(indices.indices.size());
    if (count == 0) return;
    pcl::getMinMax3D(*cloud, indices.indices, min_pt, max_pt);
    extent = max_pt - min_pt;
    centroid = centroidOf(*cloud, indices.indices);
}

} // namespace trivance
