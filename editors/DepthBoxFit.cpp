#include "editors/DepthBoxFit.h"

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <algorithm>
#include <cmath>

namespace {
constexpr std::size_t kMaxSampledPoints = 100000;
constexpr double kLowerQuantile = 0.02;
constexpr double kUpperQuantile = 0.98;
} // namespace

double depthBoxPercentile(std::vector<double> values, double q) {
    if (values.empty()) return 0.0;
    const std::size_t last = values.size() - 1;
    const std::size_t index = std::min(last, static_cast<std::size_t>(std::floor(static_cast<double>(last) * q)));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(index), values.end());
    return values[index];
}

double depthBoxSceneScale(const DepthBox3D &box) {
    const DepthBoxPoint s = box.size();
    return std::max(0.5 * std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z), 50.0);
}

std::optional<DepthBoxFit> fitDepthBoxToCloud(const tarNel::ColorCloudPtr &cloud) {
    if (!cloud || cloud->points.empty()) return std::nullopt;
    const std::size_t n = cloud->points.size();
    const std::size_t stride = std::max<std::size_t>(1, (n + kMaxSampledPoints - 1) / kMaxSampledPoints);
    std::vector<double> xs, ys, zs;
    const std::size_t expected = n / stride + 1;
    xs.reserve(expected);
    ys.reserve(expected);
    zs.reserve(expected);
    for (std::size_t i = 0; i < n; i += stride) {
        const pcl::PointXYZRGB &p = cloud->points[i];
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) continue;
        if (p.x == 0.0f && p.y == 0.0f && p.z == 0.0f) continue;
        xs.push_back(p.x);
        ys.push_back(p.y);
        zs.push_back(p.z);
    }
    if (xs.empty()) return std::nullopt;

    DepthBoxFit fit;
    // The sampled lists are ours: each is partially sorted in place, the upper percentile only over the part above
    // the lower one, which gives the same two values as two sorts of separate copies at a fraction of the work.
    const auto axis = [](std::vector<double> &values, double &lo, double &hi) {
        const std::size_t last = values.size() - 1;
        const auto index = [last](double q) {
            return std::min(last, static_cast<std::size_t>(std::floor(static_cast<double>(last) * q)));
        };
        const std::size_t loIndex = index(kLowerQuantile);
        const std::size_t hiIndex = index(kUpperQuantile);
        std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(loIndex), values.end());
        lo = values[loIndex];
        std::nth_element(values.begin() + static_cast<std::ptrdiff_t>(loIndex),
                         values.begin() + static_cast<std::ptrdiff_t>(hiIndex), values.end());
        hi = values[hiIndex];
        const double margin = 0.04 * std::max(hi - lo, 50.0);
        lo -= margin;
        hi += margin;
    };
    axis(xs, fit.box.minX, fit.box.maxX);
    axis(ys, fit.box.minY, fit.box.maxY);
    axis(zs, fit.box.minZ, fit.box.maxZ);
    fit.sceneScale = depthBoxSceneScale(fit.box);
    return fit;
}
