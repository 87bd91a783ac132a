#include "pointcloud/SegmentEuclidean.h"

#include <cstdlib>
#include <ctime>

#include <pcl/common/io.h>

#include "pointcloud/ClusterGrid.h"

namespace tarNel {

void SegmentEuclidean::setParameter(int min, int max, float tol) {
    min_cluster_size = min;
    max_cluster_size = max;
    tolerance = tol;
}

void SegmentEuclidean::setInputCloud(const XyzCloudPtr &cloud) {
    pcl::copyPointCloud(*cloud, *input_cloud);
}

void SegmentEuclidean::setInputCloud(const ColorCloudPtr &cloud) {
    *input_cloud = *cloud;
}

ClusterList SegmentEuclidean::getClusters() {
    // The extraction keeps clusters of any size; the limit is applied below so that a large object is dropped
    // whole instead of being cut short.
    detail::ClusterSizeRange sizes;
    sizes.min = static_cast<pcl::uindex_t>(min_cluster_size);
    sizes.max = static_cast<pcl::uindex_t>(input_cloud->size());
    ClusterList found = detail::euclideanComponents(*input_cloud, tolerance, sizes, IndexVector());

    clusters.clear();
    for (pcl::PointIndices &cluster : found)
        if (static_cast<long long>(cluster.indices.size()) <= max_cluster_size) clusters.push_back(std::move(cluster));
    return clusters;
}

void SegmentEuclidean::getRenderResult(ColorCloud &out) {
    out = *input_cloud;
    for (pcl::PointXYZRGB &p : out.points) p.r = p.g = p.b = 48;
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    for (const pcl::PointIndices &cluster : clusters) {
        const int r = std::rand() % 255;
        const int g = std::rand() % 255;
        const int b = std::rand() % 255;
        for (const int i : cluster.indices) {
            pcl::PointXYZRGB &p = out.at(i);
            p.r = static_cast<std::uint8_t>(r);
            p.g = static_cast<std::uint8_t>(g);
            p.b = static_cast<std::uint8_t>(b);
        }
    }
}

} // namespace tarNel
