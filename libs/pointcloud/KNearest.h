#pragma once
// Exact k-nearest-neighbour searches on a uniform grid, for the library's own filters; not installed.
#include <cstddef>
#include <functional>

#include "pointcloud/Types.h"

namespace tarNel::detail {

// The k nearest neighbours of one query: cloud indices nearest first (equal distances by position in the search
// set) and their squared distances. count is below k when the search set holds fewer points, and 0 for a query
// without finite coordinates.
using NeighbourVisitor =
    std::function<void(std::size_t query, const int *neighbours, const float *sqrDistances, int count)>;

// The k nearest neighbours of each query point (every cloud point when queries is empty) among the finite points of
// searchSet (the whole cloud when empty; an index listed twice is found twice, as in PCL's kd-tree), with the
// squared distances summed in single precision as FLANN sums them: the neighbours PCL's kd-tree finds, ties aside,
// and the same distances. Runs in stripes on the library's threads (cv::parallel_for_); visit is called once per
// query, from any of them.
// Built for PointXYZ and PointXYZRGB clouds.
template <typename PointT>
void forEachKNearest(const pcl::PointCloud<PointT> &cloud, const IndexVector &searchSet, const IndexVector &queries,
                     int k, const NeighbourVisitor &visit);

} // namespace tarNel::detail
