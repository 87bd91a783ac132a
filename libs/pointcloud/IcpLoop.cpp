#include "pointcloud/IcpLoop.h"

#include <cmath>
#include <limits>
#include <vector>

#include <nanoflann.hpp>
#include <opencv2/core.hpp>
#include <pcl/common/transforms.h>
#include <pcl/correspondence.h>
#include <pcl/registration/default_convergence_criteria.h>
#include <pcl/registration/transformation_estimation_svd.h>

#include "pointcloud/Threads.h"

namespace tarNel::detail {

namespace {

struct TargetAdaptor {
    const ColorCloud &cloud;
    std::size_t kdtree_get_point_count() const { return cloud.size(); }
    float kdtree_get_pt(std::size_t i, std::size_t dim) const { return cloud[i].data[dim]; }
    template <class Box> bool kdtree_get_bbox(Box &) const { return false; }
};
using TargetTree = nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<float, TargetAdaptor, float, unsigned>,
                                                       TargetAdaptor, 3, unsigned>;

constexpr unsigned kNoMatch = std::numeric_limits<unsigned>::max();

// The nearest point found so far, starting from a known candidate; a later point replaces it only when strictly
// nearer.
class NearestSoFar {
public:
    NearestSoFar(float distance, unsigned index) : distance_(distance), index_(index) {}
    bool addPoint(float distance, unsigned index) {
        if (distance < distance_) {
            distance_ = distance;
            index_ = index;
        }
        return true;
    }
    float worstDist() const { return distance_; }
    bool full() const { return true; }
    unsigned index() const { return index_; }

private:
    float distance_;
    unsigned index_;
};

// Summed in single precision from x to z, as FLANN and nanoflann sum it.
inline float squaredDistance(const pcl::PointXYZRGB &a, const pcl::PointXYZRGB &b) {
    float sum = 0.f;
    for (int d = 0; d < 3; ++d) {
        const float diff = a.data[d] - b.data[d];
        sum += diff * diff;
    }
    return sum;
}

bool allFinite(const ColorCloud &cloud) {
    for (const pcl::PointXYZRGB &p : cloud.points)
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
    return true;
}

// The nearest target point to each moving point, starting each search from its previous match; `cap` is the first
// distance that no longer counts (infinity for none).
void nearest(const TargetTree &tree, const ColorCloud &target, const ColorCloud &moving, float cap,
             std::vector<unsigned> &match, std::vector<float> &distance) {
    detail::parallelFor(cv::Range(0, static_cast<int>(moving.size())), [&](const cv::Range &range) {
        const nanoflann::SearchParams params(32, 0.f, false);
        for (int i = range.start; i < range.end; ++i) {
            const pcl::PointXYZRGB &p = moving[i];
            NearestSoFar found(cap, kNoMatch);
            if (match[i] != kNoMatch) {
                const float d = squaredDistance(p, target[match[i]]);
                if (d < cap) found = NearestSoFar(d, match[i]);
            }
            tree.findNeighbors(found, p.data, params);
            match[i] = found.index();
            distance[i] = found.worstDist();
        }
    });
}

// The coordinates moved as PCL's ICP moves them (a 4 x 4 product per point, unlike pcl::transformPointCloud), on
// the library's threads; every other field stays.
void transformInto(const ColorCloud &input, ColorCloud &output, const Eigen::Matrix4f &transform) {
    detail::parallelFor(cv::Range(0, static_cast<int>(input.size())), [&](const cv::Range &range) {
        for (int i = range.start; i < range.end; ++i) {
            const Eigen::Vector4f moved = transform * Eigen::Vector4f(input[i].x, input[i].y, input[i].z, 1.0f);
            output[i].x = moved[0];
            output[i].y = moved[1];
            output[i].z = moved[2];
        }
    });
}

} // namespace

bool runIcp(const ColorCloudPtr &source, const ColorCloudPtr &target, double maxCorrespondenceDistance,
            double transformationEpsilon, double fitnessEpsilon, int maxIterations, IcpRun &run, ColorCloud &aligned) {
    if (!source || !target || source->empty() || target->empty() || !allFinite(*source) || !allFinite(*target))
        return false;
    const std::size_t n = source->size();

    TargetAdaptor adaptor{*target};
    const TargetTree tree(3, adaptor, nanoflann::KDTreeSingleIndexAdaptorParams(10));

    // PCL keeps a match whose squared distance is at most the square of the maximum distance, compared in double.
    const double maxSqr = maxCorrespondenceDistance * maxCorrespondenceDistance;
    float within = static_cast<float>(maxSqr);
    if (static_cast<double>(within) > maxSqr) within = std::nextafter(within, -std::numeric_limits<float>::infinity());
    const float cap = std::nextafter(within, std::numeric_limits<float>::infinity());

    ColorCloud moving = *source; // PCL works on a copy of the source, moved step by step
    std::vector<unsigned> match(n, kNoMatch);
    std::vector<float> distance(n);

    int iterations = 0;
    Eigen::Matrix4f step = Eigen::Matrix4f::Identity();
    Eigen::Matrix4f final_transform = Eigen::Matrix4f::Identity();
    pcl::Correspondences correspondences;
    pcl::registration::DefaultConvergenceCriteria<float> criteria(iterations, step, correspondences);
    criteria.setMaximumIterations(maxIterations);
    criteria.setRelativeMSE(fitnessEpsilon);
    criteria.setTranslationThreshold(transformationEpsilon);
    criteria.setRotationThreshold(1.0 - transformationEpsilon);
    const pcl::registration::TransformationEstimationSVD<pcl::PointXYZRGB, pcl::PointXYZRGB, float> estimation;

    bool converged = false;
    do {
        nearest(tree, *target, moving, cap, match, distance);
        correspondences.clear();
        for (std::size_t i = 0; i < n; ++i)
            if (match[i] != kNoMatch && distance[i] < cap)
                correspondences.emplace_back(static_cast<int>(i), static_cast<int>(match[i]), distance[i]);
        if (correspondences.size() < 3) {
            PCL_ERROR("[pcl::IterativeClosestPoint::computeTransformation] Not enough correspondences found. Relax "
                      "your threshold parameters.\n");
            criteria.setConvergenceState(pcl::registration::DefaultConvergenceCriteria<
                                         float>::CONVERGENCE_CRITERIA_NO_CORRESPONDENCES);
            converged = false;
            break;
        }
        estimation.estimateRigidTransformation(moving, *target, correspondences, step);
        transformInto(moving, moving, step);
        final_transform = step * final_transform;
        ++iterations;
        converged = static_cast<bool>(criteria);
    } while (criteria.getConvergenceState() ==
             pcl::registration::DefaultConvergenceCriteria<float>::CONVERGENCE_CRITERIA_NOT_CONVERGED);

    aligned = *source;
    transformInto(*source, aligned, final_transform);

    // PCL's fitness score: every point's nearest distance, whatever its size, after PCL's cloud transform.
    ColorCloud scored;
    pcl::transformPointCloud(*source, scored, final_transform);
    nearest(tree, *target, scored, std::numeric_limits<float>::infinity(), match, distance);
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) sum += distance[i];

    run.converged = converged;
    run.transform = final_transform;
    run.fitness = sum / static_cast<double>(n);
    return true;
}

} // namespace tarNel::detail
