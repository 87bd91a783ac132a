#include "pointcloud/SegmentEuclidean.h"

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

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

namespace {

// The input's points sit in `out` from `base` on: all grey, then every cluster in a random colour.
void paintClusters(ColorCloud &out, std::size_t base, std::size_t count, const ClusterList &clusters) {
    for (std::size_t i = base; i < base + count; ++i) out.points[i].r = out.points[i].g = out.points[i].b = 48;
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    for (const pcl::PointIndices &cluster : clusters) {
        const int r = std::rand() % 255;
        const int g = std::rand() % 255;
        const int b = std::rand() % 255;
        for (const int i : cluster.indices) {
            if (static_cast<std::size_t>(i) >= count) throw std::out_of_range("cluster index beyond the cloud");
            pcl::PointXYZRGB &p = out.points[base + static_cast<std::size_t>(i)];
            p.r = static_cast<std::uint8_t>(r);
            p.g = static_cast<std::uint8_t>(g);
            p.b = static_cast<std::uint8_t>(b);
        }
    }
}

} // namespace

void SegmentEuclidean::getRenderResult(ColorCloud &out) {
    out = *input_cloud;
    paintClusters(out, 0, out.size(), clusters);
}

void SegmentEuclidean::appendRenderResult(ColorCloud &out) {
    const std::size_t base = out.size();
    out += *input_cloud;
    paintClusters(out, base, out.size() - base, clusters);
}

} // namespace tarNel
