#pragma once
// Euclidean clustering, and index sets turned into clouds or complements.
#include <cstddef>

#include "pointcloud/Types.h"

namespace tarNel {

// PCL's Euclidean clustering (the same clusters, indices ascending, largest cluster first, ties in PCL's order),
// found on a hash grid so that dense clouds at wide tolerances stay fast. A maximum below the minimum means no upper
// bound. Points without finite coordinates never join a cluster. Prints one "s: <size>" line per cluster.
void euclideanCluster(const ColorCloudPtr &cloud, ClusterList &clusters, float tolerance, int minSize, int maxSize,
                      const IndexVector &indices);

// Breadth-first grouping over neighbour lists given per cloud point or per subset position. A maximum of 0 or below
// means no upper bound.
void euclideanCluster(const ColorCloudPtr &cloud, ClusterList &clusters, const Neighbourhoods &neighbours, int minSize,
                      int maxSize, const IndexVector &indices);

// The clusters of the tolerance overload under this overload's size rule (a maximum of 0 or below sets no bound);
// prints nothing.
void parallel_euclideanCluster(const ColorCloudPtr &cloud, ClusterList &clusters, float tolerance, int minSize,
                               int maxSize, const IndexVector &indices);

// Every cloud index not in exclude, ascending; with within given (it gets sorted in place), only those in within.
IndexVector extractNegativeIndices(const ColorCloudPtr &cloud, const PointIndicesPtr &exclude,
                                   const PointIndicesPtr &within);
// Excludes every cluster but the one at position.
IndexVector extractNegativeIndices(const ColorCloudPtr &cloud, const ClusterList &clusters, std::size_t position,
                                   const PointIndicesPtr &within);

// The points of all clusters, cluster after cluster.
ColorCloud extractPointCloud(const ColorCloudPtr &cloud, ClusterList &clusters);
// The listed points, or with negative all others.
ColorCloud extractPointCloud(const ColorCloudPtr &cloud, const PointIndicesPtr &indices, bool negative);

} // namespace tarNel
