#pragma once
// Geometry drawn into coloured clouds as rows of points, for debug and display clouds. Every step is the spacing of
// the drawn points in cloud units; a step that is not positive draws nothing.
#include <vector>

#include <Eigen/Core>
#include <Eigen/Geometry>
#include <pcl/Vertices.h>
#include <pcl/correspondence.h>

#include "pointcloud/Obb.h"
#include "pointcloud/Types.h"

namespace tarNel {

// Colour components are stored as the low byte of each int.
void add_line(ColorCloudPtr &cloud, Eigen::Vector3f a, Eigen::Vector3f b, Eigen::Vector3i color, float step);

// The tip is at `to`; a head length of 0 or less becomes 5% of the shaft.
void add_arrow(ColorCloudPtr &cloud, Eigen::Vector3f from, Eigen::Vector3f to, Eigen::Vector3i color, float step,
               float head_length, float head_angle_deg);

// Short axis crosses in (255, 1, 1), (1, 255, 1), (1, 1, 255); a negative length mirrors them.
void add_axis(const ColorCloudPtr &cloud, pcl::PointXYZ origin, float length);
// The columns of the pose's linear part, unnormalised, as axes.
void add_axis(const ColorCloudPtr &cloud, const Eigen::Affine3f &pose, float length);
// As the pose overload, in the paler colours (225, 215, 10), (81, 225, 81), (81, 81, 225).
void add_axis2(const ColorCloudPtr &cloud, const Eigen::Affine3f &pose, float length);
// Normalised axes in pure red, green and blue.
void add_axis(ColorCloudPtr &cloud, Eigen::Vector3f x_axis, Eigen::Vector3f y_axis, Eigen::Vector3f z_axis,
              Eigen::Vector3f origin, float length, float step);
void add_axis(ColorCloudPtr &cloud, const Eigen::Matrix3f &axes, Eigen::Vector3f origin, float length, float step);

void add_AABB(ColorCloudPtr &cloud, Eigen::Vector3f min_corner, Eigen::Vector3f max_corner, float step,
              const Eigen::Vector3i &color);
void add_OBB(ColorCloudPtr &cloud, const OBB &box, float step, const Eigen::Vector3i &color);

// Replaces `output` by the wireframe of a box of the given edge lengths centred on the pose.
void createOBBCloud(Eigen::Vector3f edge_lengths, const Eigen::Affine3f &pose, ColorCloud &output, float step);

void add_polygons(ColorCloudPtr &cloud, const std::vector<pcl::Vertices> &polygons, const ColorCloudPtr &vertices,
                  Eigen::Vector3i color, float step);

// Draws every stride-th correspondence (stride of at least 1); the colour (-1, -1, -1) stands for (255, 255, 153).
void addCorrespondences(ColorCloudPtr &output, const ColorCloudPtr &source, const ColorCloudPtr &target,
                        const pcl::Correspondences &correspondences, float step, float stride,
                        const Eigen::Vector3i &color);

// Appends `other`, recoloured unless the colour is (-1, -1, -1).
void addCoverPointCloud(ColorCloudPtr &cloud, const ColorCloudPtr &other, const Eigen::Vector3i &color);

// Colours the listed points, or every point when the list is empty.
void renderCloud(ColorCloudPtr &cloud, Eigen::Vector3i color, const std::vector<int> &indices);

// The first `count` entries of the PASCAL VOC label palette.
void getVOCColor(int count, std::vector<Eigen::Vector3i> &colors);

} // namespace tarNel
