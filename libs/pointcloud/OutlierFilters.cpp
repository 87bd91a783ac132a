#include "pointcloud/OutlierFilters.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include <opencv2/core.hpp>
#include <pcl/common/common.h>
#include <pcl/common/io.h>
#include <pcl/common/point_tests.h>
#include <pcl/filters/radius_outlier_removal.h>
#include <pcl/filters/statistical_outlier_removal.h>
#include <pcl/kdtree/kdtree_flann.h>

#include "pointcloud/KNearest.h"
#include "pointcloud/Neighbours.h"
#include "pointcloud/PointAppend.h"

namespace tarNel {

namespace {

template <typename Filter>
ColorCloud filterToCloud(Filter &filter, const ColorCloudPtr &cloud, const PointIndicesPtr &indices) {
    filter.setInputCloud(cloud);
    if (indices && !indices->indices.empty()) filter.setIndices(indices);
    ColorCloud output;
    filter.filter(output);
    return output;
}

template <typename Filter>
void filterToIndices(Filter &filter, const ColorCloudPtr &cloud, IndexVector &output, IndexVector indices) {
    output.clear();
    filter.setInputCloud(cloud);
    if (!indices.empty()) filter.setIndices(std::make_shared<pcl::Indices>(std::move(indices)));
    filter.filter(output);
}

pcl::StatisticalOutlierRemoval<pcl::PointXYZRGB> statisticalRemoval(int meanK, float stddevMul) {
    pcl::StatisticalOutlierRemoval<pcl::PointXYZRGB> filter;
    filter.setMeanK(meanK);
    filter.setStddevMulThresh(static_cast<double>(stddevMul));
    return filter;
}

pcl::RadiusOutlierRemoval<pcl::PointXYZRGB> radiusRemoval(float radius, int minNeighbours) {
    pcl::RadiusOutlierRemoval<pcl::PointXYZRGB> filter;
    filter.setRadiusSearch(static_cast<double>(radius));
    filter.setMinNeighborsInRadius(minNeighbours);
    return filter;
}

// Where the grid search may stand in for PCL's kd-tree: PCL searches organised clouds by projection, which is not
// exact, and an index outside the cloud is undefined behaviour in PCL; both keep PCL's own search.
bool gridSearchApplies(const ColorCloud &cloud, const IndexVector &indices) {
    if (cloud.empty() || cloud.isOrganized()) return false;
    for (int index : indices)
        if (index < 0 || static_cast<std::size_t>(index) >= cloud.size()) return false;
    return true;
}

using MeanDistances = detail::HeldVector<float, detail::HeldKind::MeanDistances>;
using Searched = detail::HeldVector<char, detail::HeldKind::Searched>;

// The mean distance of each query to its mean-k nearest other points, as PCL's statistical filter forms it (single
// precision roots summed in double). A query without coordinates keeps 0 and is not marked searched.
// With `lists`, every query's list is kept as well. Nothing is cleared first: the search visits every query once.
void meanNeighbourDistances(const ColorCloud &cloud, const IndexVector &searchSet, const IndexVector &queries,
                            int meanK, MeanDistances &distances, Searched &searched, NeighbourLists *lists = nullptr) {
    const std::size_t n = queries.empty() ? cloud.size() : queries.size();
    distances.resize(n);
    searched.resize(n);
    const std::size_t width = static_cast<std::size_t>(meanK) + 1;
    if (lists) {
        lists->k = meanK + 1;
        lists->points = cloud.size();
        lists->neighbours.resize(n * width);
        lists->sqrDistances.resize(n * width);
        lists->count.resize(n);
    }
    detail::forEachKNearest(cloud, searchSet, queries, meanK + 1,
                            [&](std::size_t q, const int *neighbours, const float *sqrDistances, int count) {
                                if (lists) {
                                    std::copy(neighbours, neighbours + count, lists->neighbours.begin() + q * width);
                                    std::copy(sqrDistances, sqrDistances + count,
                                              lists->sqrDistances.begin() + q * width);
                                    lists->count[q] = count;
                                }
                                distances[q] = 0.f;
                                searched[q] = 0;
                                if (count == 0) return;
                                // Result 0 is the query point; PCL reads neighbours a small cloud lacks as 0.
                                double sum = 0.0;
                                for (int j = 1; j < count; ++j) sum += std::sqrt(sqrDistances[j]);
                                distances[q] = static_cast<float>(sum / meanK);
                                searched[q] = 1;
                            });
}

// PCL's statistical outlier removal step by step, with its searches on the grid: the same distances, statistics
// and verdicts. Points without coordinates keep the value 0 and stay, as in PCL.
IndexVector statisticalKept(const ColorCloud &cloud, int meanK, float stddevMul, const IndexVector &indices,
                            NeighbourLists *lists = nullptr) {
    const std::size_t n = indices.empty() ? cloud.size() : indices.size();
    MeanDistances distances;
    Searched searched;
    meanNeighbourDistances(cloud, IndexVector(), indices, meanK, distances, searched, lists);
    double sum = 0.0, squares = 0.0;
    for (const float &distance : distances) {
        sum += distance;
        squares += distance * distance;
    }
    const auto valid = static_cast<double>(std::count(searched.begin(), searched.end(), 1));
    const double mean = sum / valid;
    const double variance = (squares - sum * sum / valid) / (valid - 1);
    const double threshold = mean + static_cast<double>(stddevMul) * std::sqrt(variance);
    IndexVector kept;
    kept.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        if (!(distances[i] > threshold)) kept.push_back(indices.empty() ? static_cast<int>(i) : indices[i]);
    return kept;
}

// PCL's radius outlier removal, searched on the grid. PCL decides by the (min + 1)-th nearest neighbour in a dense
// cloud (kept within the radius, compared in double) and by counting neighbours strictly within it otherwise; the
// count exceeds the minimum exactly when the (min + 1)-th nearest lies strictly within. Points without coordinates
// have no neighbours and are removed (PCL aborts on them).
IndexVector radiusKept(const ColorCloud &cloud, float radius, int minNeighbours, const IndexVector &indices) {
    const std::size_t n = indices.empty() ? cloud.size() : indices.size();
    std::vector<char> passes(n, 0);
    if (minNeighbours < 0) {
        for (std::size_t i = 0; i < n; ++i)
            passes[i] = pcl::isFinite(cloud[indices.empty() ? i : static_cast<std::size_t>(indices[i])]);
    } else {
        const double denseLimit = static_cast<double>(radius) * static_cast<double>(radius);
        const auto sparseLimit = static_cast<float>(denseLimit);
        detail::forEachKNearest(cloud, IndexVector(), indices, minNeighbours + 1,
                                [&](std::size_t q, const int *, const float *sqrDistances, int count) {
                                    if (count != minNeighbours + 1) return;
                                    const float last = sqrDistances[count - 1];
                                    passes[q] = cloud.is_dense ? !(denseLimit < last) : last < sparseLimit;
                                });
    }
    IndexVector kept;
    for (std::size_t i = 0; i < n; ++i)
        if (passes[i]) kept.push_back(indices.empty() ? static_cast<int>(i) : indices[i]);
    return kept;
}

// The listed points (all when the list is empty) that have finite coordinates, or nothing when that is every one
// of them: PCL's own radius filter aborts on a point without coordinates and must only ever see finite ones.
std::optional<IndexVector> finitePoints(const ColorCloud &cloud, const IndexVector &indices) {
    IndexVector finite;
    bool dropped = false;
    for (std::size_t i = 0, n = indices.empty() ? cloud.size() : indices.size(); i < n; ++i) {
        const int index = indices.empty() ? static_cast<int>(i) : indices[i];
        if (index >= 0 && static_cast<std::size_t>(index) < cloud.size() && !pcl::isFinite(cloud[index]))
            dropped = true;
        else
            finite.push_back(index);
    }
    if (!dropped) return std::nullopt;
    return finite;
}

// Keeps the arc cosine defined when rounding pushes the dot product of two unit vectors just past +-1; a value that
// is not a number stays one.
float clampToUnit(float value) {
    if (value > 1.f) return 1.f;
    if (value < -1.f) return -1.f;
    return value;
}

Eigen::Vector3f normalisedReference(Eigen::Vector3f reference) {
    if (reference.squaredNorm() > 0.f) reference.normalize();
    return reference;
}

float dot(const pcl::Normal &n, const Eigen::Vector3f &reference) {
    return n.normal_x * reference.x() + n.normal_y * reference.y() + n.normal_z * reference.z();
}

} // namespace

ColorCloud statisticalFilter(const ColorCloudPtr &cloud, int meanK, float stddevMul, const PointIndicesPtr &indices) {
    const IndexVector subset = indices ? indices->indices : IndexVector();
    if (meanK >= 1 && gridSearchApplies(*cloud, subset)) {
        ColorCloud output;
        output.is_dense = true;
        pcl::copyPointCloud(*cloud, statisticalKept(*cloud, meanK, stddevMul, subset), output);
        return output;
    }
    auto filter = statisticalRemoval(meanK, stddevMul);
    return filterToCloud(filter, cloud, indices);
}

void statisticalFilter(const ColorCloudPtr &cloud, int meanK, float stddevMul, IndexVector &output,
                       IndexVector indices) {
    if (meanK >= 1 && gridSearchApplies(*cloud, indices)) {
        output = statisticalKept(*cloud, meanK, stddevMul, indices);
        return;
    }
    auto filter = statisticalRemoval(meanK, stddevMul);
    filterToIndices(filter, cloud, output, std::move(indices));
}

void statisticalFilter(const ColorCloudPtr &cloud, int meanK, float stddevMul, IndexVector &output,
                       NeighbourLists &lists) {
    lists = NeighbourLists();
    if (meanK >= 1 && gridSearchApplies(*cloud, IndexVector())) {
        output = statisticalKept(*cloud, meanK, stddevMul, IndexVector(), &lists);
        return;
    }
    statisticalFilter(cloud, meanK, stddevMul, output, IndexVector());
}

ColorCloud radiusFilter(const ColorCloudPtr &cloud, float radius, int minNeighbours, const PointIndicesPtr &indices) {
    const IndexVector subset = indices ? indices->indices : IndexVector();
    if (radius != 0.f && gridSearchApplies(*cloud, subset)) {
        ColorCloud output;
        output.is_dense = true;
        pcl::copyPointCloud(*cloud, radiusKept(*cloud, radius, minNeighbours, subset), output);
        return output;
    }
    auto filter = radiusRemoval(radius, minNeighbours);
    const auto finite = finitePoints(*cloud, subset);
    if (!finite) return filterToCloud(filter, cloud, indices);
    ColorCloud output;
    if (finite->empty()) { // an empty subset would mean the whole cloud to PCL
        pcl::copyPointCloud(*cloud, IndexVector(), output);
        return output;
    }
    auto listed = std::make_shared<pcl::PointIndices>();
    listed->indices = *finite;
    return filterToCloud(filter, cloud, listed);
}

void radiusFilter(const ColorCloudPtr &cloud, float radius, int minNeighbours, IndexVector &output,
                  IndexVector indices) {
    if (radius != 0.f && gridSearchApplies(*cloud, indices)) {
        output = radiusKept(*cloud, radius, minNeighbours, indices);
        return;
    }
    auto filter = radiusRemoval(radius, minNeighbours);
    if (const auto finite = finitePoints(*cloud, indices)) {
        output.clear();
        if (finite->empty()) return;
        indices = *finite;
    }
    filterToIndices(filter, cloud, output, std::move(indices));
}

void parallel_statisticalFilter(const ColorCloudPtr &cloud, int meanK, float stddevMul, IndexVector &output,
                                IndexVector indices) {
    output.clear();
    if (meanK < 1 || stddevMul <= 0.f) return;
    const std::size_t n = indices.empty() ? cloud->size() : indices.size();
    if (n < static_cast<std::size_t>(meanK) + 1) return;

    // The search set is the subset itself, so neighbours come from the subset only.
    MeanDistances meanDistances;
    Searched searched;
    meanNeighbourDistances(*cloud, indices, indices, meanK, meanDistances, searched);

    // The statistics cover the searched points only, so points without coordinates do not pull the mean down.
    std::vector<float> statistics;
    statistics.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        if (searched[i]) statistics.push_back(meanDistances[i]);
    float threshold = std::numeric_limits<float>::infinity();
    if (!statistics.empty()) {
        double mean = 0.0, stddev = 0.0;
        pcl::getMeanStd(statistics, mean, stddev);
        threshold = static_cast<float>(static_cast<double>(stddevMul) * stddev + mean);
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (meanDistances[i] <= threshold) output.push_back(indices.empty() ? static_cast<int>(i) : indices[i]);
    }
}

void parallel_radiusFilter(const ColorCloudPtr &cloud, float radius, int minNeighbours, IndexVector &output,
                           const IndexVector &indices) {
    output.clear();
    Neighbourhoods neighbours;
    calculateAdjacentPoints(cloud, radius, neighbours, minNeighbours + 1, indices);
    for (std::size_t i = 0; i < neighbours.size(); ++i) {
        if (static_cast<long long>(neighbours[i].size()) > minNeighbours)
            output.push_back(indices.empty() ? static_cast<int>(i) : indices[i]);
    }
}

int normalFilter(const NormalCloudPtr &normals, IndexVector &output, float maxAngle, Eigen::Vector3f reference,
                 bool negative) {
    output.clear();
    reference = normalisedReference(reference);
    const float limit = maxAngle * 0.017453292f;
    IndexVector outside;
    for (std::size_t i = 0; i < normals->size(); ++i) {
        // The absolute value makes a normal and its opposite alike: surfaces seen from either side count.
        const float angle = std::acos(clampToUnit(std::fabs(dot((*normals)[i], reference))));
        (limit > angle ? output : outside).push_back(static_cast<int>(i));
    }
    if (negative) output.swap(outside);
    return static_cast<int>(output.size());
}

int normalFilter(const ColorCloudPtr &cloud, const NormalCloudPtr &normals, ColorCloud &output, float maxAngle,
                 Eigen::Vector3f reference, bool negative) {
    detail::clearPoints(output);
    IndexVector selected;
    normalFilter(normals, selected, maxAngle, reference, negative);
    for (int index : selected) detail::appendPoint(output, cloud->points.at(index));
    return static_cast<int>(output.size());
}

ColorCloud normalFilter(const ColorCloudPtr &cloud, const NormalCloudPtr &normals, float lower, float upper,
                        Eigen::Vector3f reference, bool negative) {
    ColorCloud output;
    if (lower > upper) return output;
    reference = normalisedReference(reference);
    const auto lo = static_cast<float>(lower * M_PI / 180.0);
    const auto hi = static_cast<float>(upper * M_PI / 180.0);
    for (std::size_t i = 0; i < normals->size(); ++i) {
        const float angle = std::acos(clampToUnit(dot((*normals)[i], reference)));
        const bool inside = lo <= angle && angle <= hi;
        const bool outsideBand = angle < lo || angle > hi;
        if (negative ? outsideBand : inside) detail::appendPoint(output, cloud->points[i]);
    }
    return output;
}

} // namespace tarNel
