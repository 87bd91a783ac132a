/*
 * Splits a cloud into clusters and turns index sets into complements or new clouds. Both
 * tolerance-based functions only translate their size limits and leave the search to
 * detail::euclideanComponents, while the neighbour-list overload walks the given lists itself with
 * a queue. Each of the three clears the caller's list before filling it. The extraction functions
 * then work on such clusters or on plain index lists, and the complement of one cluster is built
 * on the complement of an index set.
 */
#include "pointcloud/Clustering.h"

#include <algorithm>
#include <iostream>
#include <iterator>
#include <unordered_map>

#include <pcl/filters/extract_indices.h>

#include "pointcloud/ClusterGrid.h"
#include "pointcloud/PointAppend.h"

namespace tarNel {

void euclideanCluster(const ColorCloudPtr &cloud, ClusterList &clusters, float tolerance, int minSize, int maxSize,
                      const IndexVector &indices) {
    clusters.clear();
    // PCL keeps its size limits unsigned: a negative minimum admits no cluster.
    detail::ClusterSizeRange sizes;
    sizes.min = static_cast<pcl::uindex_t>(minSize);
    // With a minimum of 10, a maximum of 0 and 500 points the limit becomes 500, which no cluster
    // can exceed because each point is used once.
    sizes.max = static_cast<pcl::uindex_t>(maxSize < minSize ? static_cast<int>(cloud->size()) : maxSize);
    clusters = detail::euclideanComponents(*cloud, tolerance, sizes, indices);
    for (const auto &cluster : clusters) std::cout << "s: " << cluster.indices.size() << std::endl;
}

void euclideanCluster(const ColorCloudPtr &cloud, ClusterList &clusters, const Neighbourhoods &neighbours, int minSize,
                      int maxSize, const IndexVector &indices) {
    clusters.clear();
    const auto pointCount = cloud->size();
    IndexVector candidates = indices;
    if (candidates.empty()) {
        candidates.resize(pointCount);
        for (std::size_t i = 0; i < pointCount; ++i) candidates[i] = static_cast<int>(i);
    }

    // Points outside the candidates start as done, so they never join a cluster.
    std::vector<char> done(pointCount, 1);
    for (int c : candidates) done[c] = 0;

    // Neighbour lists come either per cloud point or per candidate position.
    std::unordered_map<int, std::size_t> positionOf;
    // With 5 points, candidates {4, 2} and two lists, point 4 reads list 0 and point 2 list 1. A
    // count equal to the cloud size is always taken as per cloud point; a count fitting neither
    // layout returns no clusters.
    if (neighbours.size() != pointCount) {
        if (neighbours.size() != candidates.size()) return;
        positionOf.reserve(candidates.size());
        for (std::size_t pos = 0; pos < candidates.size(); ++pos) positionOf[candidates[pos]] = pos;
    }
    const bool byCloudIndex = neighbours.size() == pointCount;
    auto listOf = [&](int point) -> const std::vector<int> & {
        // at() finds every queued point, because only candidates start with done at 0 and so only
        // they are queued.
        return byCloudIndex ? neighbours[point] : neighbours[positionOf.at(point)];
    };

    std::vector<int> queue;
    for (int seed : candidates) {
        if (done[seed]) continue;
        done[seed] = 1;
        queue.assign(1, seed);
        // The queue grows while it is read, hence the index instead of an iterator. When the loop
        // ends it holds the whole cluster in visiting order.
        for (std::size_t head = 0; head < queue.size(); ++head) {
            for (int neighbour : listOf(queue[head])) {
                // Links are followed one way only: if 1 lists 0 but 0 does not list 1, seed 0
                // closes without 1, which then starts its own cluster.
                if (done[neighbour]) continue;
                done[neighbour] = 1;
                queue.push_back(neighbour);
            }
        }
        const auto size = static_cast<long long>(queue.size());
        // Points of a rejected cluster stay done, so no later seed picks them up.
        if (size < minSize || (maxSize > 0 && size > maxSize)) continue;
        pcl::PointIndices cluster;
        cluster.indices = queue;
        clusters.push_back(std::move(cluster));
    }
    // Equal sizes come in no particular order, as std::sort is not stable.
    std::sort(clusters.begin(), clusters.end(), [](const pcl::PointIndices &a, const pcl::PointIndices &b) {
        return a.indices.size() > b.indices.size();
    });
}

void parallel_euclideanCluster(const ColorCloudPtr &cloud, ClusterList &clusters, float tolerance, int minSize,
                               int maxSize, const IndexVector &indices) {
    clusters.clear();
    detail::ClusterSizeRange sizes;
    // A negative minimum is clamped to 0 and admits every cluster, unlike in euclideanCluster. A
    // positive maximum below the minimum, such as 5 against 10, admits none.
    sizes.min = static_cast<std::uint64_t>(std::max(minSize, 0));
    if (maxSize > 0) sizes.max = static_cast<std::uint64_t>(maxSize);
    clusters = detail::euclideanComponents(*cloud, tolerance, sizes, indices);
}

IndexVector extractNegativeIndices(const ColorCloudPtr &cloud, const PointIndicesPtr &exclude,
                                   const PointIndicesPtr &within) {
    pcl::ExtractIndices<pcl::PointXYZRGB> extract;
    extract.setIndices(exclude);
    extract.setInputCloud(cloud);
    extract.setNegative(true);
    IndexVector outside;
    extract.filter(outside);
    if (!within) return outside;

    // set_intersection needs both ranges sorted.
    std::sort(within->indices.begin(), within->indices.end());
    std::sort(outside.begin(), outside.end());
    IndexVector result;
    std::set_intersection(within->indices.begin(), within->indices.end(), outside.begin(), outside.end(),
                          std::back_inserter(result));
    return result;
}

IndexVector extractNegativeIndices(const ColorCloudPtr &cloud, const ClusterList &clusters, std::size_t position,
                                   const PointIndicesPtr &within) {
    // Points in no cluster stay in the result: with clusters {0, 1}, {2}, {3}, position 1 and 5
    // points it is {2, 4}. A position past the end excludes all clusters.
    auto exclude = std::make_shared<pcl::PointIndices>();
    for (std::size_t i = 0; i < clusters.size(); ++i) {
        if (i == position) continue;
        const auto &members = clusters[i].indices;
        exclude->indices.insert(exclude->indices.end(), members.begin(), members.end());
    }
    return extractNegativeIndices(cloud, exclude, within);
}

ColorCloud extractPointCloud(const ColorCloudPtr &cloud, ClusterList &clusters) {
    ColorCloud output;
    for (const auto &cluster : clusters)
        for (int index : cluster.indices) detail::appendPoint(output, cloud->points.at(index));
    return output;
}

ColorCloud extractPointCloud(const ColorCloudPtr &cloud, const PointIndicesPtr &indices, bool negative) {
    pcl::ExtractIndices<pcl::PointXYZRGB> extract;
    extract.setIndices(indices);
    extract.setInputCloud(cloud);
    extract.setNegative(negative);
    ColorCloud output;
    extract.filter(output);
    return output;
}

} // namespace tarNel
