/*
 * Fits a plane to thinned points by random three-point trials and turns the best one into a view
 * correction. Each trial scores its plane by the number of samples near it, and the winner must
 * hold a minimum share of all samples. Its normal gives the rotation to the vertical, and the mean
 * of its inliers gives the pivot and the height shift. The correction is written only after the
 * last test that can fail.
 */
#include "editors/OverheadGroundLevel.h"

#include "app/PoseConversions.h"
#include "app/i18n/LanguageManager.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

namespace {

constexpr std::size_t kMaxSamples = 40000;
constexpr std::size_t kMinSamples = 100;
constexpr int kIterations = 320;
// Fixed so that levelling the same cloud twice gives the same correction.
constexpr std::uint32_t kSeed = 20260806u;
// Planes steeper than about 75.5 degrees are walls, not ground.
constexpr double kMinNormalZ = 0.25;
constexpr int kMinInlierPercent = 20;

using Vec3 = std::array<double, 3>;

Vec3 sub(const Vec3 &a, const Vec3 &b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double dot(const Vec3 &a, const Vec3 &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 cross(const Vec3 &a, const Vec3 &b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

} // namespace

bool autoLevelOverheadGround(const OverheadPointList &points, OverheadViewCorrection &c, QString &message)
{
    const std::size_t n = points.size();
    // The division rounds down: 100000 points give step 2 and up to 50000 samples.
    const std::size_t step = std::max<std::size_t>(1, n / kMaxSamples);
    std::vector<Vec3> samples;
    samples.reserve(std::min(n, kMaxSamples));
    for (std::size_t i = 0; i < n; i += step) {
        const OverheadProfilePoint &p = points[i];
        if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z))
            samples.push_back({p.x, p.y, p.z});
    }
    const std::size_t m = samples.size();
    if (m < kMinSamples) {
        message = QStringLiteral("自动找平失败：有效点云不足 100 点");
        return false;
    }

    Vec3 low = samples.front(), high = samples.front();
    for (const Vec3 &s : samples) {
        for (int k = 0; k < 3; ++k) {
            low[k] = std::min(low[k], s[k]);
            high[k] = std::max(high[k], s[k]);
        }
    }
    const Vec3 extent = sub(high, low);
    // The inlier distance is 0.4 % of the bounding box diagonal but at least 2 mm: a 5000 mm
    // diagonal gives 20 mm, a 300 mm one gives 2 mm instead of 1.2.
    const double threshold = std::max(0.004 * std::sqrt(dot(extent, extent)), 2.0);

    std::mt19937 random(kSeed);
    std::uniform_int_distribution<std::size_t> pick(0, m - 1);
    std::size_t bestInliers = 0;
    Vec3 bestNormal{0.0, 0.0, 1.0};
    double bestD = 0.0;
    for (int iteration = 0; iteration < kIterations; ++iteration) {
        // Three separate statements: the order of the draws is part of the repeatable result.
        const Vec3 &a = samples[pick(random)];
        const Vec3 &b = samples[pick(random)];
        const Vec3 &cc = samples[pick(random)];
        Vec3 normal = cross(sub(b, a), sub(cc, a));
        const double length = std::sqrt(dot(normal, normal));
        // Repeated draws or points on one line span no plane, and their near-zero normal must not
        // be divided by.
        if (length < 1e-9)
            continue;
        for (double &v : normal)
            v /= length;
        // The sign of the normal depends on the order of the draws, so only its size is tested
        // here; the direction is settled after the search.
        if (std::abs(normal[2]) < kMinNormalZ)
            continue;
        // With a unit normal, dot(normal, s) + d is the signed distance of s from the plane in mm.
        const double d = -dot(normal, a);
        std::size_t inliers = 0;
        for (const Vec3 &s : samples)
            inliers += std::abs(dot(normal, s) + d) < threshold ? 1 : 0;
        // On a tie the earlier plane stays, which keeps the result repeatable.
        if (inliers > bestInliers) {
            bestInliers = inliers;
            bestNormal = normal;
            bestD = d;
        }
    }

    // The share is cut to a whole percent, so 19.9 % counts as 19 and is refused. No inliers at
    // all means that every trial was skipped.
    const int percent = static_cast<int>(bestInliers * 100 / m);
    if (bestInliers == 0 || percent < kMinInlierPercent) {
        message = LanguageManager::translate(QStringLiteral("自动找平失败：地面内点仅 %1%，请框选无遮挡地面后重试"))
                      .arg(percent);
        return false;
    }
    // Negating normal and d together describes the same plane. An upward normal keeps the
    // levelling turn small instead of flipping the view over.
    if (bestNormal[2] < 0.0) {
        for (double &v : bestNormal)
            v = -v;
        bestD = -bestD;
    }

    std::vector<double> residuals(m);
    double squares = 0.0;
    Vec3 mean{0.0, 0.0, 0.0};
    for (std::size_t i = 0; i < m; ++i) {
        residuals[i] = std::abs(dot(bestNormal, samples[i]) + bestD);
        // Same samples and threshold as in the search, so exactly bestInliers samples pass and the
        // divisions below use the right count.
        if (residuals[i] < threshold) {
            squares += residuals[i] * residuals[i];
            for (int k = 0; k < 3; ++k)
                mean[k] += samples[i][k];
        }
    }
    for (double &v : mean)
        v /= static_cast<double>(bestInliers);
    const double rms = std::sqrt(squares / static_cast<double>(bestInliers));
    std::sort(residuals.begin(), residuals.end());
    // Nearest-rank percentile over all samples, outliers included, unlike the RMS: 110 samples
    // give rank 105, read at index 104.
    const std::size_t rank = std::min(static_cast<std::size_t>(std::ceil(0.95 * static_cast<double>(m))), m);
    const double p95 = residuals[rank - 1];
    // Rounding can leave the component just above 1, where acos would return NaN.
    const double tilt = std::acos(std::min(std::abs(bestNormal[2]), 1.0)) * 180.0 / M_PI;

    const double up[3] = {0.0, 0.0, 1.0};
    double rotation[9];
    rotationBetweenVectors(bestNormal.data(), up, rotation);
    double rx = 0.0, ry = 0.0, rz = 0.0;
    rotationToEulerZyxDeg(rotation, rx, ry, rz);
    c.pivotX = mean[0];
    c.pivotY = mean[1];
    c.pivotZ = mean[2];
    c.offsetX = 0.0;
    c.offsetY = 0.0;
    // The pivot is unmoved by the rotation, so this shift alone puts it at height 0: a mean z of
    // -850 gives an offset of 850.
    c.offsetZ = -mean[2];
    c.rx = rx;
    c.ry = ry;
    // The shortest rotation to the vertical may carry a small turn about it; levelling never turns the view.
    c.rz = 0.0;
    message = LanguageManager::translate(QStringLiteral("自动找平：内点 %1%，地面倾角 %2°，RMS %3 mm，P95 %4 mm"))
                  .arg(percent)
                  .arg(tilt, 0, 'f', 2)
                  .arg(rms, 0, 'f', 2)
                  .arg(p95, 0, 'f', 2);
    return true;
}
