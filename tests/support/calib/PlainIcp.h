#pragma once
// PCL's own point-to-point ICP as a caller of plain PCL sets it up: the reference the library's alignments are
// checked and measured against. Compiled once here, with the build's own optimisation, because PCL's registration
// templates take several seconds to compile in every unit that uses them.
#include <Eigen/Core>

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <limits>

namespace rq6test {

struct PlainIcpSettings {
    double maxCorrespondenceDistance = 0.0;
    double transformationEpsilon = 0.0;
    double euclideanFitnessEpsilon = -std::numeric_limits<double>::max(); // PCL's own default: never the reason to stop
    int maxIterations = 0;
    bool scoreFitness = false; // also compute PCL's fitness score (a search per point), as a caller who reports it does
};

struct PlainIcpRun {
    bool converged = false;
    Eigen::Matrix4f transform = Eigen::Matrix4f::Identity();
    double fitness = 0.0; // getFitnessScore() over every pair, when asked for
};

PlainIcpRun plainIcp(const pcl::PointCloud<pcl::PointXYZ>::ConstPtr &source,
                     const pcl::PointCloud<pcl::PointXYZ>::ConstPtr &target, const PlainIcpSettings &settings,
                     pcl::PointCloud<pcl::PointXYZ> &aligned);
PlainIcpRun plainIcp(const pcl::PointCloud<pcl::PointXYZRGB>::ConstPtr &source,
                     const pcl::PointCloud<pcl::PointXYZRGB>::ConstPtr &target, const PlainIcpSettings &settings,
                     pcl::PointCloud<pcl::PointXYZRGB> &aligned);

} // namespace rq6test
