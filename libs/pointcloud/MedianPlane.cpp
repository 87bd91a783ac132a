#include "pointcloud/MedianPlane.h"

#include <cmath>
#include <limits>
#include <mutex>
#include <typeinfo>
#include <vector>

#include <opencv2/core.hpp>
#include <pcl/common/common.h>
#include <pcl/sample_consensus/sac_model_plane.h>

#include "pointcloud/Threads.h"

namespace tarNel::detail {

namespace {

using Points = std::vector<Eigen::Vector4f, Eigen::aligned_allocator<Eigen::Vector4f>>;

// Beyond this a plane's distance could overflow to infinity, and infinity minus infinity is the NaN that PCL's
// loop sets apart; such clouds keep PCL's loop.
constexpr float kLargestCoordinate = 1e18f;

// The distance exactly as PCL's plane model computes it: the same expression on the same types.
inline float planeDistance(const Eigen::VectorXf &coefficients, const Eigen::Vector4f &point) {
    return std::abs(coefficients.dot(point));
}

// The largest double whose square root is at most `best`: PCL scores by the root of the median distance, and the
// bound lets the counting pass compare plain distances.
double largestWithRootAtMost(double best) {
    const double infinity = std::numeric_limits<double>::infinity();
    if (!(best < infinity)) return infinity;
    double b = best * best;
    while (b > 0.0 && std::sqrt(b) > best) b = std::nextafter(b, 0.0);
    for (double up = std::nextafter(b, infinity); std::sqrt(up) <= best; up = std::nextafter(b, infinity)) b = up;
    return b;
}

// The largest float that is at most `bound` once widened to double.
float largestFloatAtMost(double bound) {
    float f = static_cast<float>(bound);
    if (static_cast<double>(f) > bound) f = std::nextafter(f, -std::numeric_limits<float>::infinity());
    return f;
}

// Whether at least `needed` of the distances are at most `bound`, stopping as soon as that is settled.
bool enoughWithin(const Eigen::VectorXf &coefficients, const Points &points, float bound, std::size_t needed) {
    const std::size_t n = points.size();
    std::size_t count = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (planeDistance(coefficients, points[i]) <= bound && ++count >= needed) return true;
        if (count + (n - 1 - i) < needed) return false;
    }
    return count >= needed;
}

double medianPenalty(const Eigen::VectorXf &coefficients, const Points &points, std::vector<double> &distances) {
    distances.resize(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) distances[i] = planeDistance(coefficients, points[i]);
    return pcl::computeMedian(distances.begin(), distances.end(), static_cast<double (*)(double)>(std::sqrt));
}

} // namespace

template <typename PointT> bool EarlyExitLmeds<PointT>::computeModel(int debug_verbosity_level) {
    using Base = pcl::LeastMedianSquares<PointT>;
    const auto &model = this->sac_model_;
    if (this->threshold_ == std::numeric_limits<double>::max() || !model ||
        model->getModelType() != pcl::SACMODEL_PLANE ||
        typeid(*model) != typeid(pcl::SampleConsensusModelPlane<PointT>) || !model->getIndices())
        return Base::computeModel(debug_verbosity_level);

    const pcl::PointCloud<PointT> &cloud = *model->getInputCloud();
    const pcl::Indices &indices = *model->getIndices();
    Points points;
    points.reserve(indices.size());
    for (const auto index : indices) {
        const PointT &p = cloud[index];
        if (!(std::abs(p.x) <= kLargestCoordinate && std::abs(p.y) <= kLargestCoordinate &&
              std::abs(p.z) <= kLargestCoordinate))
            return Base::computeModel(debug_verbosity_level);
        points.emplace_back(p.x, p.y, p.z, 1.0f);
    }

    // The planes in PCL's order: drawing depends on nothing a score decides, so all are drawn first.
    std::vector<Eigen::VectorXf> planes;
    std::vector<pcl::Indices> samples;
    this->iterations_ = 0;
    unsigned skipped = 0;
    const unsigned max_skip = this->max_iterations_ * 10;
    pcl::Indices selection;
    Eigen::VectorXf coefficients(model->getModelSize());
    while (this->iterations_ < this->max_iterations_ && skipped < max_skip) {
        model->getSamples(this->iterations_, selection);
        if (selection.empty()) {
            PCL_ERROR("[pcl::LeastMedianSquares::computeModel] No samples could be selected!\n");
            break;
        }
        if (!model->computeModelCoefficients(selection, coefficients)) {
            ++skipped;
            continue;
        }
        planes.push_back(coefficients);
        samples.push_back(selection);
        ++this->iterations_;
    }

    // A plane beats the best so far only when at least half the distances (rounded up) have roots at most the best
    // median: exact for an odd count, and for an even count the mean of the two middle roots is never below the
    // lower one. Ties count as possible so that the earlier plane can win them whatever order threads finish in.
    const std::size_t needed = (points.size() + 1) / 2;
    std::mutex mutex;
    double best = std::numeric_limits<double>::infinity();
    int bestPlane = -1;
    detail::parallelFor(cv::Range(0, static_cast<int>(planes.size())), [&](const cv::Range &range) {
        std::vector<double> distances;
        for (int s = range.start; s < range.end; ++s) {
            double bound;
            {
                std::lock_guard<std::mutex> lock(mutex);
                bound = best;
            }
            if (bound < std::numeric_limits<double>::infinity() &&
                !enoughWithin(planes[s], points, largestFloatAtMost(largestWithRootAtMost(bound)), needed))
                continue;
            const double penalty = medianPenalty(planes[s], points, distances);
            std::lock_guard<std::mutex> lock(mutex);
            if (penalty < best || (penalty == best && s < bestPlane)) {
                best = penalty;
                bestPlane = s;
            }
        }
    });

    if (bestPlane < 0) return false;
    this->model_ = samples[bestPlane];
    this->model_coefficients_ = planes[bestPlane];

    // The inliers of the best plane, as PCL selects them.
    std::vector<double> distances;
    model->getDistancesToModel(this->model_coefficients_, distances);
    if (distances.empty() || distances.size() != indices.size()) return false;
    this->inliers_.resize(distances.size());
    std::size_t count = 0;
    for (std::size_t i = 0; i < distances.size(); ++i)
        if (distances[i] <= this->threshold_) this->inliers_[count++] = indices[i];
    this->inliers_.resize(count);
    return true;
}

template <typename PointT> void Segmentation<PointT>::initSAC(const int method_type) {
    pcl::SACSegmentation<PointT>::initSAC(method_type);
    if (method_type != pcl::SAC_LMEDS) return;
    auto &sac = this->sac_;
    auto replacement = std::make_shared<EarlyExitLmeds<PointT>>(this->model_, this->threshold_);
    replacement->setMaxIterations(sac->getMaxIterations());
    replacement->setProbability(sac->getProbability());
    replacement->setNumberOfThreads(sac->getNumberOfThreads());
    sac = replacement;
}

template class EarlyExitLmeds<pcl::PointXYZ>;
template class EarlyExitLmeds<pcl::PointXYZRGB>;
template class Segmentation<pcl::PointXYZ>;
template class Segmentation<pcl::PointXYZRGB>;

} // namespace tarNel::detail
