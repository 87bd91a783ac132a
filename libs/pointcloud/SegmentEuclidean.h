#pragma once
#include <vector>

#include "pointcloud/Types.h"

namespace tarNel {

// Euclidean clusters between a minimum and a maximum size. Copies share the input cloud with their source.
class SegmentEuclidean {
public:
    int min_cluster_size = 20;
    int max_cluster_size = 20000;
    float tolerance = 0.01f; // largest gap between neighbouring points of one cluster
    ColorCloudPtr input_cloud{new ColorCloud};
    ClusterList clusters;

    void setParameter(int min, int max, float tolerance);
    // Takes the geometry only; colours that input_cloud already held stay.
    void setInputCloud(const XyzCloudPtr &cloud);
    void setInputCloud(const ColorCloudPtr &cloud);

    // Largest first; clusters above max_cluster_size are dropped.
    ClusterList getClusters();
    // A grey copy of the input with every cluster of the last getClusters in a random colour.
    void getRenderResult(ColorCloud &out);
    // The same drawing appended to `out` (as `out += ` that copy would), without the intermediate copy.
    void appendRenderResult(ColorCloud &out);
};

} // namespace tarNel
