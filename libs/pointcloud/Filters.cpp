#include "pointcloud/Filters.h"

#include <pcl/common/io.h>
#include <pcl/common/point_tests.h>
#include <pcl/console/print.h>
#include <pcl/filters/crop_box.h>
#include <pcl/filters/passthrough.h>
#include <pcl/filters/voxel_grid.h>
#include <pcl/kdtree/kdtree_flann.h>

#include "pointcloud/PointAppend.h"

namespace tarNel {

namespace {

template <typename PointT>
std::size_t crop(const typename pcl::PointCloud<PointT>::Ptr &cloud, pcl::PointCloud<PointT> &output,
                 const Eigen::Vector4f &min, const Eigen::Vector4f &max) {
    // A box thinner than this on any axis is a mistyped corner, not a region of interest.
    const float minimumEdge = 0.01f;
    for (int axis = 0; axis < 3; ++axis) {
        if (!(max[axis] > min[axis] + minimumEdge)) {
            PCL_WARN("Invalid bound box!!\n");
            return static_cast<std::size_t>(-1);
        }
    }
    pcl::CropBox<PointT> box;
    box.setMin(min);
    box.setMax(max);
    box.setInputCloud(cloud);
    box.filter(output);
    return output.size();
}

template <typename PointT>
std::size_t passZ(const typename pcl::PointCloud<PointT>::Ptr &cloud, pcl::PointCloud<PointT> &output, float lower,
                  float upper) {
    pcl::PassThrough<PointT> pass;
    pass.setFilterFieldName("z");
    pass.setFilterLimits(lower, upper);
    pass.setInputCloud(cloud);
    pass.filter(output);
    return output.size();
}

template <typename PointT>
std::size_t voxel(const typename pcl::PointCloud<PointT>::Ptr &cloud, pcl::PointCloud<PointT> &output, float leaf) {
    pcl::VoxelGrid<PointT> grid;
    grid.setLeafSize(leaf, leaf, leaf);
    grid.setInputCloud(cloud);
    grid.filter(output);
    return output.size();
}

template <typename PointT>
void subCloud(const pcl::PointCloud<PointT> &cloud, pcl::PointCloud<PointT> &output, const pcl::PointIndices &indices) {
    detail::clearPoints(output);
    for (int index : indices.indices) detail::appendPoint(output, cloud[index]);
}

// Not-below and not-above rather than between, so a coordinate that is not a number passes.
bool withinBounds(float value, float lower, float upper) {
    return !(value < lower) && !(value > upper);
}

bool withinBox(const pcl::PointXYZRGB &p, const Eigen::Vector3f &lower, const Eigen::Vector3f &upper) {
    return withinBounds(p.x, lower.x(), upper.x()) && withinBounds(p.y, lower.y(), upper.y()) &&
           withinBounds(p.z, lower.z(), upper.z());
}

} // namespace

std::size_t cropByMinMax(const XyzCloudPtr &cloud, XyzCloud &output, Eigen::Vector4f min, Eigen::Vector4f max) {
    return crop<pcl::PointXYZ>(cloud, output, min, max);
}

std::size_t cropByMinMax(const ColorCloudPtr &cloud, ColorCloud &output, Eigen::Vector4f min, Eigen::Vector4f max) {
    return crop<pcl::PointXYZRGB>(cloud, output, min, max);
}

std::size_t filterCloudZ(const XyzCloudPtr &cloud, XyzCloud &output, float lower, float upper) {
    return passZ<pcl::PointXYZ>(cloud, output, lower, upper);
}

std::size_t filterCloudZ(const ColorCloudPtr &cloud, ColorCloud &output, float lower, float upper) {
    return passZ<pcl::PointXYZRGB>(cloud, output, lower, upper);
}

std::size_t voxelFilter(const XyzCloudPtr &cloud, XyzCloud &output, float leaf) {
    return voxel<pcl::PointXYZ>(cloud, output, leaf);
}

std::size_t voxelFilter(const ColorCloudPtr &cloud, ColorCloud &output, float leaf) {
    return voxel<pcl::PointXYZRGB>(cloud, output, leaf);
}

ColorCloud downsampling(const ColorCloudPtr &cloud, float leaf, float, float) {
    ColorCloud output;
    if (leaf > 0.f) voxelFilter(cloud, output, leaf);
    return output;
}

int uniformsampling(const ColorCloudPtr &cloud, float radius, ColorCloud &output, IndexVector indices) {
    detail::clearPoints(output);
    if (cloud->empty() && indices.empty()) return 0;

    pcl::KdTreeFLANN<pcl::PointXYZRGB> tree(true);
    tree.setInputCloud(cloud);
    std::vector<char> available(cloud->size(), 1);
    pcl::Indices found;
    std::vector<float> distances;
    auto visit = [&](int candidate) {
        // at() rather than [], so a listed index beyond the cloud raises instead of reading past the flags.
        if (!available.at(candidate)) return;
        const auto &point = cloud->points.at(candidate);
        // A point without coordinates has no neighbours; PCL would abort on the query.
        if (pcl::isFinite(point)) {
            tree.radiusSearch(point, static_cast<double>(radius), found, distances, 0);
            for (int f : found) available[f] = 0;
        }
        detail::appendPoint(output, point);
    };
    if (indices.empty()) {
        for (std::size_t i = 0; i < cloud->size(); ++i) visit(static_cast<int>(i));
    } else {
        for (int candidate : indices) visit(candidate);
    }
    return static_cast<int>(output.size());
}

ColorCloud condFilter(const ColorCloudPtr &cloud, const pcl::PointXYZRGB &lower, const pcl::PointXYZRGB &upper,
                      bool negative) {
    const Eigen::Vector3f lo(lower.x, lower.y, lower.z), hi(upper.x, upper.y, upper.z);
    ColorCloud output;
    for (const auto &p : cloud->points) {
        const bool inside = withinBox(p, lo, hi) && lower.r <= p.r && p.r <= upper.r && lower.g <= p.g &&
                            p.g <= upper.g && lower.b <= p.b && p.b <= upper.b;
        if (inside != negative) detail::appendPoint(output, p);
    }
    return output;
}

IndexVector condFilter(const ColorCloudPtr &cloud, const Eigen::Vector3f &lower, const Eigen::Vector3f &upper,
                       bool negative, const PointIndicesPtr &indices) {
    IndexVector output;
    auto test = [&](int candidate) {
        if (withinBox(cloud->points.at(candidate), lower, upper) != negative) output.push_back(candidate);
    };
    if (indices) {
        for (int candidate : indices->indices) test(candidate);
    } else {
        for (std::size_t i = 0; i < cloud->size(); ++i) test(static_cast<int>(i));
    }
    return output;
}

void getSubCloud(const XyzCloudPtr &cloud, XyzCloud &output, const pcl::PointIndices &indices) {
    subCloud(*cloud, output, indices);
}

void getSubCloud(const ColorCloudPtr &cloud, ColorCloud &output, const pcl::PointIndices &indices) {
    subCloud(*cloud, output, indices);
}

void giveCloudColor(const XyzCloudPtr &cloud, ColorCloud &output, int red, int green, int blue) {
    pcl::copyPointCloud(*cloud, output);
    for (auto &p : output.points) {
        p.r = static_cast<std::uint8_t>(red);
        p.g = static_cast<std::uint8_t>(green);
        p.b = static_cast<std::uint8_t>(blue);
    }
}

} // namespace tarNel
