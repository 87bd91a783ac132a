#pragma once
// Euclidean clusters from a hash grid and a union-find, for the library's own clustering functions; not installed.
#include <cstdint>

#include "pointcloud/Types.h"

namespace tarNel::detail {

// Sizes a cluster may have, both ends included.
struct ClusterSizeRange {
    std::uint64_t min = 0;
    std::uint64_t max = UINT64_MAX;
};

// The clusters PCL's Euclidean cluster extraction finds with a sorted kd-tree: two points join when their squared
// distance, summed in single precision as FLANN sums it, lies strictly below the squared tolerance. Each cluster
// lists its cloud indices ascending and carries the cloud's header; clusters come largest first, ties in PCL's own
// order. Points with a non-finite coordinate and subset entries outside the cloud never join or form a cluster.
// The cost does not depend on how many points lie within the tolerance of each other.
ClusterList euclideanComponents(const ColorCloud &cloud, float tolerance, ClusterSizeRange sizes,
                                const IndexVector &indices);

} // namespace tarNel::detail
