#pragma once
// Crop, pass-through, voxel, sampling and condition filters.
#include <cstddef>

#include <Eigen/Core>

#include "pointcloud/Types.h"

namespace tarNel {

// Returns the output's point count, or size_t(-1) without touching the output when the box is thinner than 0.01 on
// some axis.
std::size_t cropByMinMax(const XyzCloudPtr &cloud, XyzCloud &output, Eigen::Vector4f min, Eigen::Vector4f max);
std::size_t cropByMinMax(const ColorCloudPtr &cloud, ColorCloud &output, Eigen::Vector4f min, Eigen::Vector4f max);

std::size_t filterCloudZ(const XyzCloudPtr &cloud, XyzCloud &output, float lower, float upper);
std::size_t filterCloudZ(const ColorCloudPtr &cloud, ColorCloud &output, float lower, float upper);

std::size_t voxelFilter(const XyzCloudPtr &cloud, XyzCloud &output, float leaf);
std::size_t voxelFilter(const ColorCloudPtr &cloud, ColorCloud &output, float leaf);

// Voxel filter with the first value as leaf edge; empty for a leaf of 0 or below. The other two are not used.
ColorCloud downsampling(const ColorCloudPtr &cloud, float leaf, float unused1, float unused2);

// Greedy thinning: each kept point removes every point within the radius from the candidates that follow.
int uniformsampling(const ColorCloudPtr &cloud, float radius, ColorCloud &output, IndexVector indices);

// Points whose x, y, z and r, g, b lie within [lower, upper], or with negative the others.
ColorCloud condFilter(const ColorCloudPtr &cloud, const pcl::PointXYZRGB &lower, const pcl::PointXYZRGB &upper,
                      bool negative);
// Candidate indices (all points when null) whose point lies within [lower, upper], or with negative the others.
IndexVector condFilter(const ColorCloudPtr &cloud, const Eigen::Vector3f &lower, const Eigen::Vector3f &upper,
                       bool negative, const PointIndicesPtr &indices);

void getSubCloud(const XyzCloudPtr &cloud, XyzCloud &output, const pcl::PointIndices &indices);
void getSubCloud(const ColorCloudPtr &cloud, ColorCloud &output, const pcl::PointIndices &indices);

// Copies the cloud and paints every point with the low bytes of red, green and blue.
void giveCloudColor(const XyzCloudPtr &cloud, ColorCloud &output, int red, int green, int blue);

} // namespace tarNel
