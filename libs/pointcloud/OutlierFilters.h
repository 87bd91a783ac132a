#pragma once
// Outlier removal and selection by normal direction.
#include <Eigen/Core>

#include "pointcloud/Neighbours.h"
#include "pointcloud/Types.h"

namespace tarNel {

// PCL's statistical outlier removal; a null or empty subset means the whole cloud.
ColorCloud statisticalFilter(const ColorCloudPtr &cloud, int meanK, float stddevMul, const PointIndicesPtr &indices);
void statisticalFilter(const ColorCloudPtr &cloud, int meanK, float stddevMul, IndexVector &output,
                       IndexVector indices);
// The same filter over the whole cloud, keeping the neighbour lists it searched (meanK + 1 per point, the point
// itself among them) for the normals of what it keeps; `lists` is left empty where PCL's own filter runs.
void statisticalFilter(const ColorCloudPtr &cloud, int meanK, float stddevMul, IndexVector &output,
                       NeighbourLists &lists);

// PCL's radius outlier removal: a point stays when more than minNeighbours points (itself included) lie within the
// radius.
ColorCloud radiusFilter(const ColorCloudPtr &cloud, float radius, int minNeighbours, const PointIndicesPtr &indices);
void radiusFilter(const ColorCloudPtr &cloud, float radius, int minNeighbours, IndexVector &output,
                  IndexVector indices);

// The same filters with the neighbour searches run in parallel. With a subset, neighbours are searched among the
// subset only.
void parallel_statisticalFilter(const ColorCloudPtr &cloud, int meanK, float stddevMul, IndexVector &output,
                                IndexVector indices);
void parallel_radiusFilter(const ColorCloudPtr &cloud, float radius, int minNeighbours, IndexVector &output,
                           const IndexVector &indices);

// Positions of the normals within maxAngle degrees of the reference or of its opposite (with negative: the others).
// Returns the output's size.
int normalFilter(const NormalCloudPtr &normals, IndexVector &output, float maxAngle, Eigen::Vector3f reference,
                 bool negative);
// The cloud's points whose normals pass the cone above; normals correspond to the cloud point for point.
int normalFilter(const ColorCloudPtr &cloud, const NormalCloudPtr &normals, ColorCloud &output, float maxAngle,
                 Eigen::Vector3f reference, bool negative);
// Points whose signed angle to the reference lies within [lower, upper] degrees (with negative: outside it).
ColorCloud normalFilter(const ColorCloudPtr &cloud, const NormalCloudPtr &normals, float lower, float upper,
                        Eigen::Vector3f reference, bool negative);

} // namespace tarNel
