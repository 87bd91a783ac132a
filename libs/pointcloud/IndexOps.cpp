/*
 * Multiset arithmetic on index lists and clusters, and rotation of coloured clouds, written as
 * operators. Differences, intersections and unions sort their operands first, so results come back
 * in ascending order, not in the order of the input. Where a difference involves clusters, they
 * are flattened into one list, and the grouping is lost. Adding clusters, by contrast, keeps each
 * group whole and in order.
 */
#include "pointcloud/IndexOps.h"

#include <algorithm>
#include <iterator>

#include <pcl/common/transforms.h>

namespace {

using Indices = std::vector<int>;
using Clusters = std::vector<pcl::PointIndices>;

Indices flatten(const Clusters &clusters) {
    Indices all;
    // An index present in two clusters is listed twice, so it takes two equal entries on the other
    // side to cancel it.
    for (const auto &cluster : clusters) all.insert(all.end(), cluster.indices.begin(), cluster.indices.end());
    return all;
}

Indices sorted(Indices values) {
    std::sort(values.begin(), values.end());
    return values;
}

// The standard algorithms already treat sorted ranges as multisets: each right element cancels at most one equal
// left element.
Indices difference(const Indices &left, const Indices &right) {
    // Sorted copies leave the operands untouched. {3, 1, 3} minus {3} gives {1, 3}.
    const Indices a = sorted(left), b = sorted(right);
    Indices result;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(result));
    return result;
}

Eigen::Matrix4f rotationOnly(const Eigen::Matrix3f &r) {
    Eigen::Matrix4f transform = Eigen::Matrix4f::Identity();
    transform.block<3, 3>(0, 0) = r;
    return transform;
}

} // namespace

Indices operator-(const Indices &left, const Indices &right) {
    return difference(left, right);
}

Indices operator-(const Indices &left, const Clusters &right) {
    return difference(left, flatten(right));
}

Indices operator-(const Clusters &left, const Clusters &right) {
    return difference(flatten(left), flatten(right));
}

Indices operator-(const Clusters &left, const Indices &right) {
    return difference(flatten(left), right);
}

Indices &operator-=(Indices &left, const Indices &right) {
    // The result is complete before it is assigned, so subtracting a list from itself is fine and
    // empties it. Even an empty `right` leaves `left` sorted.
    left = difference(left, right);
    return left;
}

Indices &operator-=(Indices &left, const Clusters &right) {
    left = difference(left, flatten(right));
    return left;
}

// Taken by value so that sorting stays local. A repeated index survives as often as in the operand
// holding fewer: {2, 2, 5} & {2, 2, 2} is {2, 2}.
Indices operator&(Indices left, Indices right) {
    std::sort(left.begin(), left.end());
    std::sort(right.begin(), right.end());
    Indices result;
    std::set_intersection(left.begin(), left.end(), right.begin(), right.end(), std::back_inserter(result));
    return result;
}

// Union keeping the larger count of each index: {1, 1, 2} || {1, 3} is {1, 1, 2, 3}. Being
// overloaded, it evaluates both operands, without the built-in short circuit.
Indices operator||(Indices left, Indices right) {
    std::sort(left.begin(), left.end());
    std::sort(right.begin(), right.end());
    Indices result;
    std::set_union(left.begin(), left.end(), right.begin(), right.end(), std::back_inserter(result));
    return result;
}

// Clusters sharing indices are not merged; those of `right` are numbered from left.size() on.
Clusters operator+(const Clusters &left, const Clusters &right) {
    Clusters result = left;
    result.insert(result.end(), right.begin(), right.end());
    return result;
}

Clusters &operator+=(Clusters &left, const Clusters &right) {
    // Copy first: right may be left itself.
    const Clusters appended = right;
    left.insert(left.end(), appended.begin(), appended.end());
    return left;
}

// Each point p becomes r * p, about the origin, although the matrix stands on the right; cloud * a
// * b therefore turns by a first, then by b. The final `true` carries the colours over with the
// coordinates.
pcl::PointCloud<pcl::PointXYZRGB> operator*(const pcl::PointCloud<pcl::PointXYZRGB> &cloud, const Eigen::Matrix3f &r) {
    pcl::PointCloud<pcl::PointXYZRGB> rotated;
    pcl::transformPointCloud(cloud, rotated, rotationOnly(r), true);
    return rotated;
}

pcl::PointCloud<pcl::PointXYZRGB> &operator*=(pcl::PointCloud<pcl::PointXYZRGB> &cloud, const Eigen::Matrix3f &r) {
    pcl::transformPointCloud(cloud, cloud, rotationOnly(r), true);
    return cloud;
}
