#pragma once
// The cloud and index types that cross Dorasel's interface.
#include <memory>
#include <vector>

#include <pcl/PointIndices.h>
#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

namespace tarNel {

using ColorCloud = pcl::PointCloud<pcl::PointXYZRGB>;
using ColorCloudPtr = ColorCloud::Ptr;
using XyzCloud = pcl::PointCloud<pcl::PointXYZ>;
using XyzCloudPtr = XyzCloud::Ptr;
using NormalCloud = pcl::PointCloud<pcl::Normal>;
using NormalCloudPtr = NormalCloud::Ptr;

// An empty index vector, or a null PointIndices pointer, stands for every point of the cloud.
using IndexVector = std::vector<int>;
using PointIndicesPtr = pcl::PointIndices::Ptr;
using ClusterList = std::vector<pcl::PointIndices>;
using Neighbourhoods = std::vector<std::vector<int>>;
using NeighbourDistances = std::vector<std::vector<float>>;

} // namespace tarNel

// Declared outside tarNel: callers look it up by this plain name.
const char *getDoraselVersion();
