#include "pointcloud/Neighbours.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <cmath>

#include <opencv2/core.hpp>
#include <pcl/common/centroid.h>
#include <pcl/common/common.h>
#include <pcl/common/point_tests.h>
#include <pcl/common/io.h>
#include <pcl/features/normal_3d_omp.h>
#include <pcl/kdtree/kdtree_flann.h>
#include <pcl/octree/octree_search.h>
#include <pcl/search/kdtree.h>

#include "pointcloud/KNearest.h"
#include "pointcloud/Threads.h"

namespace tarNel {

namespace {

// Coordinate clouds returned by finished calls, for the next ones (see HeldMemory.h).
struct HeldClouds {
    std::mutex lock;
    std::vector<XyzCloudPtr> free;
};

HeldClouds &heldClouds() {
    static auto *held = new HeldClouds(); // never destroyed: clouds may come back after the end of main
    return *held;
}

// A colour cloud's coordinates, copied into a cloud held between calls: its points are written over, not faulted in
// fresh on every call. The cloud goes back to be held when this ends.
class HeldXyz {
public:
    explicit HeldXyz(const ColorCloud &from) {
        const std::size_t n = from.size();
        std::vector<XyzCloudPtr> dropped;
        {
            HeldClouds &held = heldClouds();
            std::lock_guard<std::mutex> guard(held.lock);
            auto fits = held.free.end();
            for (auto it = held.free.begin(); it != held.free.end(); ++it)
                if ((*it)->points.capacity() >= n &&
                    (fits == held.free.end() || (*it)->points.capacity() < (*fits)->points.capacity()))
                    fits = it;
            if (fits != held.free.end() && n >= (*fits)->points.capacity() / 4) {
                cloud_ = *fits;
                held.free.erase(fits);
            } else {
                // As with the search buffers: a cloud more than four times this one, or smaller than it, goes.
                const XyzCloud *large = fits != held.free.end() ? fits->get() : nullptr;
                const auto keep = std::stable_partition(held.free.begin(), held.free.end(), [&](const XyzCloudPtr &c) {
                    return c.get() != large && c->points.capacity() >= n;
                });
                dropped.assign(keep, held.free.end());
                held.free.erase(keep, held.free.end());
            }
        }
        if (!cloud_) {
            cloud_ = std::make_shared<XyzCloud>();
            if (n * sizeof(pcl::PointXYZ) >= detail::kHeldMinimumBytes) cloud_->points.reserve(n + n / 8);
        }
        pcl::copyPointCloud(from, *cloud_);
    }

    ~HeldXyz() {
        if (cloud_.use_count() != 1 || cloud_->points.capacity() * sizeof(pcl::PointXYZ) < detail::kHeldMinimumBytes)
            return;
        XyzCloudPtr unwanted;
        HeldClouds &held = heldClouds();
        std::lock_guard<std::mutex> guard(held.lock);
        held.free.push_back(std::move(cloud_));
        if (held.free.size() > detail::kHeldBlocksPerKind) {
            const auto smallest = std::min_element(held.free.begin(), held.free.end(), [](const auto &a, const auto &b) {
                return a->points.capacity() < b->points.capacity();
            });
            unwanted = std::move(*smallest);
            held.free.erase(smallest);
        }
    }

    HeldXyz(const HeldXyz &) = delete;
    HeldXyz &operator=(const HeldXyz &) = delete;

    const XyzCloudPtr &cloud() const { return cloud_; }

private:
    XyzCloudPtr cloud_;
};

// Sizes the normals as PCL's normal estimation does for the cloud.
void prepareNormals(const XyzCloud &cloud, NormalCloud &normals) {
    normals.header = cloud.header;
    normals.resize(cloud.size());
    if (cloud.width * cloud.height == 0) {
        normals.width = static_cast<std::uint32_t>(cloud.size());
        normals.height = 1;
    } else {
        normals.width = cloud.width;
        normals.height = cloud.height;
    }
}

// PCL's normal of one point from its neighbours (nearest first): the plane fit, turned towards the sensor origin.
// False, with the normal not a number, where PCL gives none.
bool normalFromNeighbours(const XyzCloud &cloud, std::size_t i, const int *neighbours, int count, pcl::Normal &out) {
    thread_local pcl::Indices found;
    found.assign(neighbours, neighbours + count);
    Eigen::Vector4f plane;
    if (count == 0 || !pcl::computePointNormal(cloud, found, plane, out.curvature)) {
        out.normal_x = out.normal_y = out.normal_z = out.curvature = std::numeric_limits<float>::quiet_NaN();
        return false;
    }
    out.normal_x = plane[0];
    out.normal_y = plane[1];
    out.normal_z = plane[2];
    const Eigen::Vector4f &viewpoint = cloud.sensor_origin_;
    pcl::flipNormalTowardsViewpoint(cloud[i], viewpoint[0], viewpoint[1], viewpoint[2], out.normal_x, out.normal_y,
                                    out.normal_z);
    return true;
}

// The normals of the listed points (every point when empty) from their k nearest neighbours on the grid.
void searchedNormals(const XyzCloud &cloud, NormalCloud &normals, int k, const IndexVector &points,
                     std::atomic<bool> &dense) {
    detail::forEachKNearest(cloud, IndexVector(), points, k,
                            [&](std::size_t q, const int *neighbours, const float *, int count) {
                                const std::size_t i = points.empty() ? q : static_cast<std::size_t>(points[q]);
                                if (!normalFromNeighbours(cloud, i, neighbours, count, normals[i]))
                                    dense.store(false, std::memory_order_relaxed);
                            });
}

// PCL's normal estimation from the k nearest neighbours, point for point (the same plane fit on the same
// neighbours, turned towards the sensor origin), with the searches on the grid. Organised and empty clouds, which
// PCL searches differently or refuses, are left to PCL: returns false for them.
bool gridNormals(const XyzCloud &cloud, NormalCloud &normals, int k) {
    if (cloud.empty() || cloud.isOrganized()) return false;
    prepareNormals(cloud, normals);
    std::atomic<bool> dense{true};
    searchedNormals(cloud, normals, k, IndexVector(), dense);
    normals.is_dense = dense.load();
    return true;
}

// Whether lists searched in a larger cloud serve a cloud of its points `kept`: enough entries per point and kept
// positions ascending within that cloud.
bool listsServe(const NeighbourLists &lists, const IndexVector &kept, std::size_t cloudSize, int k) {
    if (lists.k < k || kept.size() != cloudSize || lists.count.size() != lists.points) return false;
    for (std::size_t j = 0; j < kept.size(); ++j)
        if (kept[j] < 0 || static_cast<std::size_t>(kept[j]) >= lists.points || (j > 0 && kept[j] <= kept[j - 1]))
            return false;
    return true;
}

std::size_t queryCount(const ColorCloud &cloud, const IndexVector &indices) {
    return indices.empty() ? cloud.size() : indices.size();
}

// The search set is the subset when one is given, so neighbours come from it only; lists are nearest first either
// way. A query without coordinates has an empty neighbourhood (PCL's tree would abort on it).
void kNearest(const ColorCloudPtr &cloud, int k, Neighbourhoods &neighbours, NeighbourDistances *sqrDistances,
              const IndexVector &indices) {
    const auto n = queryCount(*cloud, indices);
    neighbours.assign(n, {});
    if (sqrDistances) sqrDistances->assign(n, {});
    if (k < 1) return;
    detail::forEachKNearest(*cloud, indices, indices, k,
                            [&](std::size_t i, const int *found, const float *distances, int count) {
                                neighbours[i].assign(found, found + count);
                                if (sqrDistances) (*sqrDistances)[i].assign(distances, distances + count);
                            });
}

void withinRadius(const ColorCloudPtr &cloud, float radius, Neighbourhoods &neighbours,
                  NeighbourDistances *sqrDistances, int maxNeighbours, const IndexVector &indices) {
    pcl::octree::OctreePointCloudSearch<pcl::PointXYZRGB> octree(static_cast<double>(2.f * radius));
    if (indices.empty())
        octree.setInputCloud(cloud);
    else
        octree.setInputCloud(cloud, std::make_shared<const pcl::Indices>(indices));
    octree.addPointsFromInputCloud();

    const auto n = queryCount(*cloud, indices);
    neighbours.resize(n);
    if (sqrDistances) sqrDistances->resize(n);
    const auto limit = static_cast<pcl::uindex_t>(std::max(maxNeighbours, 0));
    detail::parallelFor(cv::Range(0, static_cast<int>(n)), [&](const cv::Range &range) {
        // The search grows its vectors step by step; growing scratch vectors once per stripe and copying the result
        // gives each entry a single allocation of its exact size.
        pcl::Indices found;
        std::vector<float> distances;
        for (int i = range.start; i < range.end; ++i) {
            found.clear();
            distances.clear();
            const auto &query = (*cloud)[indices.empty() ? i : indices[i]];
            // A point that could not enter the octree has no neighbourhood, not even itself.
            if (pcl::isFinite(query)) octree.radiusSearch(query, static_cast<double>(radius), found, distances, limit);
            neighbours[i].assign(found.begin(), found.end());
            if (sqrDistances) (*sqrDistances)[i].assign(distances.begin(), distances.end());
        }
    });
}

} // namespace

namespace detail {

void releaseHeldClouds() {
    std::vector<XyzCloudPtr> clouds;
    HeldClouds &held = heldClouds();
    std::lock_guard<std::mutex> guard(held.lock);
    clouds.swap(held.free);
}

std::size_t heldCloudBytes() {
    HeldClouds &held = heldClouds();
    std::lock_guard<std::mutex> guard(held.lock);
    std::size_t total = 0;
    for (const auto &c : held.free) total += c->points.capacity() * sizeof(pcl::PointXYZ);
    return total;
}

} // namespace detail

void calculateAdjacentPoints(const ColorCloudPtr &cloud, int k, Neighbourhoods &neighbours,
                             NeighbourDistances &sqrDistances, const IndexVector &indices) {
    kNearest(cloud, k, neighbours, &sqrDistances, indices);
}

void calculateAdjacentPoints(const ColorCloudPtr &cloud, int k, Neighbourhoods &neighbours,
                             const IndexVector &indices) {
    kNearest(cloud, k, neighbours, nullptr, indices);
}

void calculateAdjacentPoints(const ColorCloudPtr &cloud, float radius, Neighbourhoods &neighbours,
                             NeighbourDistances &sqrDistances, int maxNeighbours, const IndexVector &indices) {
    withinRadius(cloud, radius, neighbours, &sqrDistances, maxNeighbours, indices);
}

void calculateAdjacentPoints(const ColorCloudPtr &cloud, float radius, Neighbourhoods &neighbours, int maxNeighbours,
                             const IndexVector &indices) {
    withinRadius(cloud, radius, neighbours, nullptr, maxNeighbours, indices);
}

float computeCloudResolution(const ColorCloudPtr &cloud) {
    if (cloud->size() < 2) return 0.f;
    pcl::KdTreeFLANN<pcl::PointXYZRGB> tree(false);
    tree.setInputCloud(cloud);

    std::vector<float> spacing(cloud->size(), -1.f);
    detail::parallelFor(cv::Range(0, static_cast<int>(cloud->size())), [&](const cv::Range &range) {
        pcl::Indices found(2);
        std::vector<float> distances(2);
        for (int i = range.start; i < range.end; ++i) {
            const auto &p = (*cloud)[i];
            // The origin is where sensors put pixels without depth; such points get no spacing of their own.
            if (!pcl::isFinite(p) || (p.x == 0.f && p.y == 0.f && p.z == 0.f)) continue;
            if (tree.nearestKSearch(p, 2, found, distances) == 2) spacing[i] = std::sqrt(distances[1]);
        }
    });

    float sum = 0.f;
    int counted = 0;
    for (float s : spacing) {
        if (s >= 0.f) {
            sum += s;
            ++counted;
        }
    }
    return counted > 0 ? sum / static_cast<float>(counted) : 0.f;
}

Eigen::Vector3f computeCentroid(const ColorCloud &cloud, const IndexVector &indices) {
    Eigen::Vector4f centroid = Eigen::Vector4f::Zero();
    if (indices.empty())
        pcl::compute3DCentroid(cloud, centroid);
    else
        pcl::compute3DCentroid(cloud, indices, centroid);
    return centroid.head<3>();
}

void getMinMax3D(const ColorCloud &cloud, Eigen::Vector3f &min, Eigen::Vector3f &max, const IndexVector &indices) {
    Eigen::Vector4f lo, hi;
    if (indices.empty())
        pcl::getMinMax3D(cloud, lo, hi);
    else
        pcl::getMinMax3D(cloud, indices, lo, hi);
    min = lo.head<3>();
    max = hi.head<3>();
}

NormalCloud estimateNormals(const ColorCloudPtr &cloud, int k, float radius, const PointIndicesPtr &indices,
                            const ColorCloudPtr &surface, const pcl::PointXYZ &viewpoint) {
    NormalCloud normals;
    pcl::NormalEstimationOMP<pcl::PointXYZRGB, pcl::Normal> estimator(0);
    // Setting a viewpoint also stops the estimator from using the sensor origin.
    estimator.setViewPoint(viewpoint.x, viewpoint.y, viewpoint.z);
    estimator.setInputCloud(cloud);
    estimator.setSearchMethod(std::make_shared<pcl::search::KdTree<pcl::PointXYZRGB>>(true));
    if (k >= 1)
        estimator.setKSearch(k);
    else if (radius > 0.f)
        estimator.setRadiusSearch(static_cast<double>(radius));
    else
        return normals;
    if (indices) estimator.setIndices(indices);
    if (surface) estimator.setSearchSurface(surface);
    estimator.compute(normals);
    return normals;
}

void computeNormals(const XyzCloudPtr &cloud, NormalCloud &normals, float radius, int k) {
    if (k > 2 && gridNormals(*cloud, normals, k)) return;
    pcl::NormalEstimationOMP<pcl::PointXYZ, pcl::Normal> estimator(0);
    estimator.setInputCloud(cloud);
    if (k > 2)
        estimator.setKSearch(k);
    else
        estimator.setRadiusSearch(static_cast<double>(radius));
    estimator.compute(normals);
}

void computeNormals(const ColorCloudPtr &cloud, NormalCloud &normals, float radius, int k) {
    const HeldXyz held(*cloud);
    computeNormals(held.cloud(), normals, radius, k);
}

void computeNormals(const ColorCloudPtr &cloud, NormalCloud &normals, int k, const IndexVector &kept,
                    const NeighbourLists &lists) {
    const HeldXyz held(*cloud);
    const XyzCloudPtr &xyz = held.cloud();
    if (k <= 2 || xyz->empty() || xyz->isOrganized() || !listsServe(lists, kept, xyz->size(), k)) {
        computeNormals(xyz, normals, 0.f, k);
        return;
    }
    prepareNormals(*xyz, normals);

    // A kept point's nearest kept neighbours are its list less the dropped points, in the same order (kept points
    // keep their relative order, so ties still go to the lower position), as long as k of them remain or the list
    // already held every point there was.
    detail::HeldVector<int, detail::HeldKind::Renumbered> renumbered(lists.points, -1);
    for (std::size_t j = 0; j < kept.size(); ++j) renumbered[kept[j]] = static_cast<int>(j);
    const auto width = static_cast<std::size_t>(lists.k);
    detail::HeldVector<char, detail::HeldKind::Settled> settled;
    settled.resize(kept.size());
    std::atomic<bool> dense{true};
    detail::parallelFor(cv::Range(0, static_cast<int>(kept.size())), [&](const cv::Range &range) {
        std::vector<int> neighbours;
        for (int j = range.start; j < range.end; ++j) {
            const std::size_t old = static_cast<std::size_t>(kept[j]);
            const int count = lists.count[old];
            neighbours.clear();
            for (int e = 0; e < count && static_cast<int>(neighbours.size()) < k; ++e) {
                const int now = renumbered[lists.neighbours[old * width + e]];
                if (now >= 0) neighbours.push_back(now);
            }
            const bool complete = static_cast<int>(neighbours.size()) == k || (count > 0 && count < lists.k);
            settled[j] = complete;
            if (!complete) continue;
            if (!normalFromNeighbours(*xyz, j, neighbours.data(), static_cast<int>(neighbours.size()), normals[j]))
                dense.store(false, std::memory_order_relaxed);
        }
    });
    IndexVector again;
    for (std::size_t j = 0; j < kept.size(); ++j)
        if (!settled[j]) again.push_back(static_cast<int>(j));
    if (!again.empty()) searchedNormals(*xyz, normals, k, again, dense);
    normals.is_dense = dense.load();
}

} // namespace tarNel
