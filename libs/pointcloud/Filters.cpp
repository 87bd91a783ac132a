#include "pointcloud/Filters.h"

#include <pcl/common/io.h>
#include <pcl/common/point_tests.h>
#include <pcl/console/print.h>
#include <pcl/filters/crop_box.h>
#include <pcl/filters/passthrough.h>
#include <pcl/filters/voxel_grid.h>
#include <pcl/kdtree/kdtree_flann.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "pointcloud/PointAppend.h"
#include "pointcloud/Threads.h"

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

// PCL's voxel grid numbers its cells with 32-bit integers and, when the cloud's extent holds more cells than that,
// warns and hands the input back unchanged. A depth frame of a room at a few millimetres per cell does exceed it, and
// the detection chain would then run on the full frame. Such clouds are cut into slabs along cell boundaries (z first,
// then y, then x, the order of PCL's cell index), each slab is gridded alone and the results are joined: every cell
// lies wholly in one slab, so the centroids and their order are those of one grid without the limit. This collects
// the slabs, in that order, as lists of the cloud's indices.
template <typename PointT>
void voxelSlabs(const pcl::PointCloud<PointT> &cloud, pcl::Indices indices, float leaf,
                std::vector<pcl::Indices> &slabs_out) {
    const float inverse = 1.0f / leaf;
    Eigen::Vector3f lower = Eigen::Vector3f::Constant(std::numeric_limits<float>::max());
    Eigen::Vector3f upper = Eigen::Vector3f::Constant(std::numeric_limits<float>::lowest());
    for (const auto index : indices) {
        const Eigen::Vector3f p = cloud[index].getVector3fMap();
        lower = lower.cwiseMin(p);
        upper = upper.cwiseMax(p);
    }
    if (indices.empty()) return;
    std::int64_t cells[3];
    for (int axis = 0; axis < 3; ++axis)
        cells[axis] = static_cast<std::int64_t>((upper[axis] - lower[axis]) * inverse) + 1;
    const std::int64_t limit = std::numeric_limits<std::int32_t>::max();
    if (cells[0] * cells[1] * cells[2] <= limit) {
        slabs_out.push_back(std::move(indices));
        return;
    }
    int axis = 2;
    while (axis > 0 && std::floor(upper[axis] * inverse) == std::floor(lower[axis] * inverse)) --axis;
    std::int64_t across = 1;
    for (int other = 0; other < 3; ++other)
        if (other != axis) across *= cells[other];
    const std::int64_t perSlab = std::max<std::int64_t>(1, limit / across - 1);
    const auto first = static_cast<std::int64_t>(std::floor(lower[axis] * inverse));
    const auto last = static_cast<std::int64_t>(std::floor(upper[axis] * inverse));
    auto slabOf = [&](pcl::index_t index) {
        const auto cell = static_cast<std::int64_t>(std::floor(cloud[index].getVector3fMap()[axis] * inverse));
        return static_cast<std::size_t>((cell - first) / perSlab);
    };
    std::vector<pcl::Indices> slabs(static_cast<std::size_t>((last - first) / perSlab + 1));
    std::vector<std::size_t> sizes(slabs.size(), 0);
    for (const auto index : indices) ++sizes[slabOf(index)];
    for (std::size_t s = 0; s < slabs.size(); ++s) slabs[s].reserve(sizes[s]);
    for (const auto index : indices) slabs[slabOf(index)].push_back(index);
    indices = pcl::Indices();
    for (auto &slab : slabs) voxelSlabs<PointT>(cloud, std::move(slab), leaf, slabs_out);
}

template <typename PointT>
std::size_t voxel(const typename pcl::PointCloud<PointT>::Ptr &cloud, pcl::PointCloud<PointT> &output, float leaf) {
    pcl::VoxelGrid<PointT> grid;
    grid.setLeafSize(leaf, leaf, leaf);
    grid.setInputCloud(cloud);
    Eigen::Vector4f lower, upper;
    pcl::getMinMax3D(*cloud, lower, upper);
    // Counted in double: a cloud with no finite point has an inverted extent (+max..-max) and a tiny leaf a huge one,
    // either of which overflows an integer count. An extent that is not a finite span is one cell.
    double cells = 1.0;
    for (int axis = 0; axis < 3; ++axis) {
        const double span = (static_cast<double>(upper[axis]) - static_cast<double>(lower[axis])) / leaf;
        if (std::isfinite(span) && span > 0.0) cells *= std::floor(span) + 1.0;
    }
    if (!(leaf > 0.f) || cloud->empty() || cells <= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        grid.filter(output);
        return output.size();
    }
    pcl::Indices finite;
    finite.reserve(cloud->size());
    for (std::size_t i = 0; i < cloud->size(); ++i)
        if (pcl::isXYZFinite((*cloud)[i])) finite.push_back(static_cast<pcl::index_t>(i));
    std::vector<pcl::Indices> slabs;
    voxelSlabs<PointT>(*cloud, std::move(finite), leaf, slabs);
    // Each slab is a grid of its own, so they run side by side; the parts are joined in slab order once all are done,
    // and the joined cloud is sized once instead of growing part by part.
    std::vector<pcl::PointCloud<PointT>> parts(slabs.size());
    detail::parallelFor(cv::Range(0, static_cast<int>(slabs.size())), [&](const cv::Range &range) {
        for (int s = range.start; s < range.end; ++s) {
            pcl::VoxelGrid<PointT> slab_grid;
            slab_grid.setLeafSize(leaf, leaf, leaf);
            slab_grid.setInputCloud(cloud);
            slab_grid.setIndices(std::make_shared<pcl::Indices>(std::move(slabs[static_cast<std::size_t>(s)])));
            slab_grid.filter(parts[static_cast<std::size_t>(s)]);
        }
    });
    pcl::PointCloud<PointT> joined;
    joined.header = cloud->header;
    std::size_t total = 0;
    for (const auto &part : parts) total += part.size();
    joined.reserve(total);
    for (const auto &part : parts) joined += part;
    output = std::move(joined);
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
