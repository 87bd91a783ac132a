/*
 * Runs PCL's point-to-point ICP with the caller's settings and gathers the outcome in one plain
 * result. Two overloads, for points with and without colour, pass through the same template, so
 * both follow identical steps.
 */
#include "PlainIcp.h"

#include <pcl/registration/icp.h>

namespace rq6test {
namespace {

template <typename Point>
PlainIcpRun run(const typename pcl::PointCloud<Point>::ConstPtr &source,
                const typename pcl::PointCloud<Point>::ConstPtr &target, const PlainIcpSettings &settings,
                pcl::PointCloud<Point> &aligned) {
    pcl::IterativeClosestPoint<Point, Point> icp;
    icp.setInputSource(source);
    icp.setInputTarget(target);
    icp.setMaxCorrespondenceDistance(settings.maxCorrespondenceDistance);
    icp.setTransformationEpsilon(settings.transformationEpsilon);
    icp.setEuclideanFitnessEpsilon(settings.euclideanFitnessEpsilon);
    icp.setMaximumIterations(settings.maxIterations);
    // Starts from the identity, as no guess is passed, and has to run before the results below are
    // read.
    icp.align(aligned);
    PlainIcpRun result;
    // By PCL's default, reaching the iteration limit also counts as converged.
    result.converged = icp.hasConverged();
    result.transform = icp.getFinalTransformation();
    // Mean squared distance to the nearest target points, with no distance cut-off. It takes
    // another neighbour search, hence the switch.
    if (settings.scoreFitness) result.fitness = icp.getFitnessScore(std::numeric_limits<double>::max());
    return result;
}

} // namespace

PlainIcpRun plainIcp(const pcl::PointCloud<pcl::PointXYZ>::ConstPtr &source,
                     const pcl::PointCloud<pcl::PointXYZ>::ConstPtr &target, const PlainIcpSettings &settings,
                     pcl::PointCloud<pcl::PointXYZ> &aligned) {
    return run<pcl::PointXYZ>(source, target, settings, aligned);
}

PlainIcpRun plainIcp(const pcl::PointCloud<pcl::PointXYZRGB>::ConstPtr &source,
                     const pcl::PointCloud<pcl::PointXYZRGB>::ConstPtr &target, const PlainIcpSettings &settings,
                     pcl::PointCloud<pcl::PointXYZRGB> &aligned) {
    return run<pcl::PointXYZRGB>(source, target, settings, aligned);
}

} // namespace rq6test
