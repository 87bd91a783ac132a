#pragma once
// Least-median-of-squares plane fits that give PCL's own result in a fraction of its time; not installed.
//
// PCL scores every drawn plane by the median distance of all points, which needs every distance and a selection
// per plane. Here the planes are drawn by PCL's own model object in PCL's order, and a counting pass over the
// distances (computed exactly as PCL computes them) decides whether a plane can still beat the best median so far;
// it stops as soon as the answer is known, so only the few planes that win get a full median. Planes are scored on
// the library's threads; a tie goes to the plane drawn first, as in PCL's loop. The final inliers, the refit and the
// refined inliers stay PCL's own calls.
#include <pcl/sample_consensus/lmeds.h>
#include <pcl/segmentation/sac_segmentation.h>

namespace tarNel::detail {

template <typename PointT> class EarlyExitLmeds : public pcl::LeastMedianSquares<PointT> {
public:
    using pcl::LeastMedianSquares<PointT>::LeastMedianSquares;
    // Other models than PCL's plain plane, and clouds holding points too far out to bound the distances, run PCL's
    // own loop.
    bool computeModel(int debug_verbosity_level = 0) override;
};

// PCL's segmentation with the early-exit loop in place of its least-median-of-squares method; every other method and
// every setting stays PCL's.
template <typename PointT> class Segmentation : public pcl::SACSegmentation<PointT> {
public:
    explicit Segmentation(bool random = false) : pcl::SACSegmentation<PointT>(random) {}

protected:
    void initSAC(const int method_type) override;
};

} // namespace tarNel::detail
