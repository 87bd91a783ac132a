#pragma once
// Fixed configurations of PCL's sample consensus, region growing and ICP over coloured clouds. Sample consensus runs
// without random seeding, so a repeated call on the same input gives the same model.
#include <cstdint>

#include <Eigen/Core>
#include <pcl/ModelCoefficients.h>

#include "pointcloud/Types.h"

namespace tarNel {

struct FITTING_Param {
    std::int32_t reserved = 0;
    float distance_threshold = 0.f;
    int max_iterations = 0;
    float normal_distance_weight = 0.f; // sphere, cylinder and cone only
    int model_type = 0;     // PCL model number 0..6: plane, line, circle 2D, circle 3D, sphere, cylinder, cone
    int method_type = 0;    // PCL method number 0..6; anything else keeps RANSAC
    float radius_min = 0.f; // cylinder only
    float radius_max = 0.f;
};

struct CLUSTER_Param {
    int normal_k = 0;
    float smoothness_deg = 0.f;
    int min_cluster_size = 0;
    int max_cluster_size = 0;
    int neighbours = 0;
    int curvature_threshold = 0;
};

struct ICP_Param {
    float max_correspondence_distance = 0.f;
    float transformation_epsilon = 0.f;
    float euclidean_fitness_epsilon = 0.f;
    int max_iterations = 0;
};

// Plane by least median of squares. Iterations of 0 or less take PCL's default of 50; a null `indices` uses every
// point.
void extractPlane(const ColorCloudPtr &cloud, float threshold, int iterations, pcl::PointIndices &inliers,
                  pcl::ModelCoefficients &coefficients, const pcl::PointIndices::Ptr &indices);
// Line by RANSAC, configured like extractPlane.
void extractLine(const ColorCloudPtr &cloud, float threshold, int iterations, pcl::PointIndices &inliers,
                 pcl::ModelCoefficients &coefficients, const pcl::PointIndices::Ptr &indices);

// False for a model number outside 0..6.
bool sacModelFit(const ColorCloudPtr &cloud, const FITTING_Param &param, pcl::PointIndices &inliers,
                 pcl::ModelCoefficients &coefficients);

// Returns the number of regions.
int regionGrowCluster(const ColorCloudPtr &cloud, const CLUSTER_Param &param, ClusterList &clusters);

// Aligns source onto target from the identity. `transform` is written only when ICP converged; `aligned` (which must
// point to a cloud) receives the moved source, tinted green.
bool icpMatch(const ColorCloudPtr &source, const ColorCloudPtr &target, const ICP_Param &param,
              Eigen::Matrix4f &transform, float &score, ColorCloudPtr aligned);
// icpMatch's alignment without its console report and its moved copy, for callers that only need the transform,
// which is written only when ICP converged. A fitness epsilon of -FLT_MAX leaves the fitness change out of the
// convergence test, as PCL's own default does.
bool icpAlign(const ColorCloudPtr &source, const ColorCloudPtr &target, const ICP_Param &param,
              Eigen::Matrix4f &transform);

} // namespace tarNel
