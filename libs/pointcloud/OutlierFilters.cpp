#include "pointcloud/OutlierFilters.h"

#include <cmath>
#include <limits>

#include <opencv2/core.hpp>
#include <pcl/common/common.h>
#include <pcl/common/point_tests.h>
#include <pcl/filters/radius_outlier_removal.h>
#include <pcl/filters/statistical_outlier_removal.h>
#include <pcl/kdtree/kdtree_flann.h>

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
    auto filter = statisticalRemoval(meanK, stddevMul);
    return filterToCloud(filter, cloud, indices);
}

void statisticalFilter(const ColorCloudPtr &cloud, int meanK, float stddevMul, IndexVector &output,
                       IndexVector indices) {
    auto filter = statisticalRemoval(meanK, stddevMul);
    filterToIndices(filter, cloud, output, std::move(indices));
}

ColorCloud radiusFilter(const ColorCloudPtr &cloud, float radius, int minNeighbours, const PointIndicesPtr &indices) {
    auto filter = radiusRemoval(radius, minNeighbours);
    return filterToCloud(filter, cloud, indices);
}

void radiusFilter(const ColorCloudPtr &cloud, float radius, int minNeighbours, IndexVector &output,
                  IndexVector indices) {
    auto filter = radiusRemoval(radius, minNeighbours);
    filterToIndices(filter, cloud, output, std::move(indices));
}

void parallel_statisticalFilter(const ColorCloudPtr &cloud, int meanK, float stddevMul, IndexVector &output,
                                IndexVector indices) {
    output.clear();
    if (meanK < 1 || stddevMul <= 0.f) return;
    const std::size_t n = indices.empty() ? cloud->size() : indices.size();
    if (n < static_cast<std::size_t>(meanK) + 1) return;

    pcl::KdTreeFLANN<pcl::PointXYZRGB> tree(true);
    if (indices.empty())
        tree.setInputCloud(cloud);
    else
        tree.setInputCloud(cloud, std::make_shared<const pcl::Indices>(indices));

    std::vector<float> meanDistances(n, 0.f);
    std::vector<char> searched(n, 0);
    cv::parallel_for_(cv::Range(0, static_cast<int>(n)), [&](const cv::Range &range) {
        pcl::Indices found(meanK + 1);
        std::vector<float> sqrDistances(meanK + 1);
        for (int i = range.start; i < range.end; ++i) {
            // PCL aborts on a query that is not finite; such a point keeps the value 0, as in PCL's own filter.
            const auto &query = (*cloud)[indices.empty() ? i : indices[i]];
            if (!pcl::isFinite(query)) continue;
            const int count = tree.nearestKSearch(query, meanK + 1, found, sqrDistances);
            double sum = 0.0;
            // Result 0 is the query point itself.
            for (int j = 1; j < count; ++j) sum += std::sqrt(sqrDistances[j]);
            meanDistances[i] = static_cast<float>(sum / meanK);
            searched[i] = 1;
        }
    });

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
