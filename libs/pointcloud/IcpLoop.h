#pragma once
// Point-to-point ICP from the identity, taking PCL's steps: PCL's SVD estimation, its incremental transform and its
// convergence criteria, around a nanoflann tree over the target built once. Each correspondence search starts from
// the point's previous match (measured again and capped at the maximum distance), so most searches visit a few
// leaves. Searches and transforms run on the library's threads; the SVD sums stay serial, since parallel sums change
// the last bits. Not installed.
//
// The nearest distances equal those of PCL's kd-tree; where two target points lie at exactly the same distance the
// match may be the other one than FLANN's, which can change the sums and so the last bits of the result.
#include <Eigen/Core>

#include "pointcloud/Types.h"

namespace tarNel::detail {

struct IcpRun {
    bool converged = false;
    Eigen::Matrix4f transform = Eigen::Matrix4f::Identity();
    double fitness = 0.0; // mean squared distance of the aligned source to the target, as PCL's fitness score
};

// False, with nothing computed, for clouds this loop leaves to PCL: an empty one, or points without finite
// coordinates. `aligned` receives the source moved by the final transform.
bool runIcp(const ColorCloudPtr &source, const ColorCloudPtr &target, double maxCorrespondenceDistance,
            double transformationEpsilon, double fitnessEpsilon, int maxIterations, IcpRun &run, ColorCloud &aligned);

} // namespace tarNel::detail
