/*
 * Fits a plane to the points of one or several camera clouds and derives the pose that brings this
 * plane level to z = 0. collectGroundPoints moves the clouds by their extrinsics into one set and
 * averages the camera positions. fitGroundPlaneInPoints samples random planes, keeps the one with
 * most points close to it, rates it, uses the camera position to choose the side its normal faces,
 * and writes a height and two angles. Points and camera position travel in one set because that
 * choice needs both in the same frame. The text functions only format the resulting figures.
 */
#include "calibration/GroundFit.h"

#include "app/PoseConversions.h"
#include "app/i18n/LanguageManager.h"
#include "app/i18n/Placeholders.h"
#include "outside/CheckedNumbers.h"

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <thread>

namespace rq6ui {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr unsigned kSeed = 20260617u;
// If half the points lie on the ground, one triple falls entirely on it with a chance of 1/8, and
// 200 triples all miss with a chance near 2.5e-12. A smaller ground share lowers the odds quickly,
// since it enters cubed.
constexpr int kIterations = 200;
constexpr std::size_t kMinimumPoints = 50;
// Below this a second thread costs more than it saves.
constexpr std::size_t kSplitFrom = 100000;

GroundMatrix identityMatrix() {
    GroundMatrix m{};
    m[0] = m[5] = m[10] = m[15] = 1.0;
    return m;
}

// Matrices are row-major, so the translation is the fourth column, at 3, 7 and 11.
GroundPoint translationOf(const GroundMatrix &m) { return {{m[3], m[7], m[11]}}; }

double dot(const GroundPoint &a, const GroundPoint &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// u must have unit length, since only then is the expression a distance comparable with tau. The
// comparison is strict, as in the pass that computes the statistics.
std::size_t countRange(const GroundPoint *begin, const GroundPoint *end, const GroundPoint &u, double d, double tau) {
    std::size_t count = 0;
    for (const GroundPoint *p = begin; p != end; ++p)
        count += std::fabs(u[0] * (*p)[0] + u[1] * (*p)[1] + u[2] * (*p)[2] + d) < tau ? 1 : 0;
    return count;
}

// Counts are integers, so splitting the pass between threads changes no result.
std::size_t countWithin(const std::vector<GroundPoint> &points, const GroundPoint &u, double d, double tau,
                        int threads) {
    const GroundPoint *begin = points.data(), *end = begin + points.size();
    // A value of 2 or more gives exactly two threads, this one and one helper, however large it
    // is.
    if (threads < 2 || points.size() < kSplitFrom)
        return countRange(begin, end, u, d, tau);
    const GroundPoint *middle = begin + points.size() / 2;
    std::size_t upper = 0;
    std::thread helper;
    try {
        helper = std::thread([&] { upper = countRange(middle, end, u, d, tau); });
    } catch (const std::exception &) {
        return countRange(begin, end, u, d, tau); // no thread to be had: count alone
    }
    const std::size_t lower = countRange(begin, middle, u, d, tau);
    // The helper writes upper and reads this function's locals by reference, so it must be joined
    // before upper is read and before the function returns.
    helper.join();
    return lower + upper;
}

} // namespace

// The angles are in degrees. A point is turned about x, then y, then z, and only then shifted.
// With rz = 90 and the other angles zero, (1, 0, 0) turns to (0, 1, 0).
GroundMatrix extrinsicVectorToMatrix(const std::vector<float> &values, int wireUnit) {
    const Pose6 pose = poseFromVector(values, wireUnit);
    const double rx = pose.rx * kPi / 180.0, ry = pose.ry * kPi / 180.0, rz = pose.rz * kPi / 180.0;
    const double cx = std::cos(rx), sx = std::sin(rx), cy = std::cos(ry), sy = std::sin(ry);
    const double cz = std::cos(rz), sz = std::sin(rz);
    // Rz·Ry·Rx written out.
    return {{cz * cy, cz * sy * sx - sz * cx, cz * sy * cx + sz * sx, double(pose.x),
             sz * cy, sz * sy * sx + cz * cx, sz * sy * cx - cz * sx, double(pose.y),
             -sy, cy * sx, cy * cx, double(pose.z),
             0.0, 0.0, 0.0, 1.0}};
}

// The identity fallback leaves a camera's points in its own frame and puts its position at the
// origin. The size check also keeps short vectors away from the conversion.
GroundMatrix cameraExtrinsicMatrix(const std::map<int, std::vector<float>> &extrinsics, int camera, int wireUnit) {
    const auto it = extrinsics.find(camera);
    if (it == extrinsics.end() || it->second.size() < 6)
        return identityMatrix();
    return extrinsicVectorToMatrix(it->second, wireUnit);
}

void appendTransformedPoints(std::vector<GroundPoint> &points, const tarNel::ColorCloud *cloud,
                             const GroundMatrix &m) {
    if (!cloud)
        return;
    points.reserve(points.size() + cloud->size());
    for (const pcl::PointXYZRGB &q : cloud->points) {
        if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z))
            continue;
        // Moved by the extrinsic, invalid all-zero points would pile up at the camera position and
        // count as real points in the fit.
        if (q.x == 0.0f && q.y == 0.0f && q.z == 0.0f)
            continue;
        const double x = q.x, y = q.y, z = q.z;
        const GroundPoint placed{{m[0] * x + m[1] * y + m[2] * z + m[3], m[4] * x + m[5] * y + m[6] * z + m[7],
                                  m[8] * x + m[9] * y + m[10] * z + m[11]}};
        // A pose holding a NaN places every point at NaN, and the fit's sort needs an order among its distances.
        if (!std::isfinite(placed[0]) || !std::isfinite(placed[1]) || !std::isfinite(placed[2]))
            continue;
        points.push_back(placed);
    }
}

// A negative index means unset: shown = -1 and selected = 2 gives 2. buildGroundSnapshot asks here
// too, so the preview and the fit place a single cloud with the same extrinsic.
int groundReferenceCamera(const GroundFitSources &sources) {
    return sources.shownCamera >= 0      ? sources.shownCamera
           : sources.selectedCamera >= 0 ? sources.selectedCamera
                                         : sources.fallbackCamera;
}

GroundPointSet collectGroundPoints(const GroundFitSources &sources) {
    GroundPointSet set;
    if (sources.cameraClouds.size() < 2) {
        const int camera = groundReferenceCamera(sources);
        tarNel::ColorCloudPtr cloud = sources.shownCloud;
        if (!cloud) {
            const auto it = sources.cameraClouds.find(camera);
            if (it != sources.cameraClouds.end())
                cloud = it->second;
        }
        const GroundMatrix m = cameraExtrinsicMatrix(sources.extrinsics, camera, sources.wireUnit);
        appendTransformedPoints(set.points, cloud.get(), m);
        set.cameraPosition = translationOf(m);
        return set;
    }
    GroundPoint sum{{0, 0, 0}};
    std::size_t placed = 0;
    for (const auto &entry : sources.cameraClouds) {
        // A camera without extrinsic adds its points in its own frame and its origin to the mean position.
        const GroundMatrix m = cameraExtrinsicMatrix(sources.extrinsics, entry.first, sources.wireUnit);
        appendTransformedPoints(set.points, entry.second.get(), m);
        const GroundPoint t = translationOf(m);
        // A pose that is not finite places no point, and its position would make the mean a NaN.
        if (!std::isfinite(t[0]) || !std::isfinite(t[1]) || !std::isfinite(t[2]))
            continue;
        for (int a = 0; a < 3; ++a)
            sum[a] += t[a];
        ++placed;
    }
    // Cameras at heights 1000 and 1200 give a mean of 1100. The minimum of 1 avoids 0 / 0 when no
    // pose was finite, and the position is then the origin.
    const double b = double(std::max<std::size_t>(placed, 1));
    set.cameraPosition = {{sum[0] / b, sum[1] / b, sum[2] / b}};
    return set;
}

// Each failure returns false with error set, stats at their defaults and pose untouched; pose is
// written only on success.
bool fitGroundPlaneInPoints(const GroundPointSet &set, int mode, int wireUnit, std::vector<float> &pose,
                            GroundFitStats &stats, QString &error, int countingThreads) {
    stats = GroundFitStats{};
    const std::vector<GroundPoint> &points = set.points;
    const std::size_t n = points.size();
    // Besides demanding enough data, this keeps n - 1 below from wrapping around on an empty set.
    if (n < kMinimumPoints) {
        error = uiText("暂无足够点云,请先勾选深度点云面板取云");
        return false;
    }

    GroundPoint lo{{1e30, 1e30, 1e30}}, hi{{-1e30, -1e30, -1e30}};
    for (const GroundPoint &p : points)
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], p[a]);
            hi[a] = std::max(hi[a], p[a]);
        }
    const double diagonal =
        std::sqrt((hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1]) + (hi[2] - lo[2]) * (hi[2] - lo[2]));
    // The inlier distance grows with the scene: half a percent of the bounding box diagonal, so
    // 2000 gives 10. The floor keeps the strict comparison usable for a tiny cloud.
    const double tau = std::max(0.005 * diagonal, 1e-4);

    // A fresh generator per fit: the same clouds always give the same plane.
    std::mt19937 generator(kSeed);
    std::uniform_int_distribution<std::size_t> pick(0, n - 1);
    std::size_t bestCount = 0;
    GroundPoint u{{0, 0, 0}};
    double d = 0.0;
    for (int iteration = 0; iteration < kIterations; ++iteration) {
        const std::size_t i0 = pick(generator);
        const std::size_t i1 = pick(generator);
        const std::size_t i2 = pick(generator);
        const GroundPoint &p0 = points[i0], &p1 = points[i1], &p2 = points[i2];
        const GroundPoint a{{p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]}};
        const GroundPoint b{{p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]}};
        const GroundPoint c{{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}};
        const double length = std::sqrt(dot(c, c));
        // The length is twice the triangle's area. It is about zero when the same index was drawn
        // twice or the three points lie on a line, and then no normal can be derived.
        if (length < 1e-9)
            continue;
        const GroundPoint candidate{{c[0] / length, c[1] / length, c[2] / length}};
        const double offset = -dot(candidate, p0);
        const std::size_t count = countWithin(points, candidate, offset, tau, countingThreads);
        // A tie keeps the earlier plane, which leaves the result dependent only on the points and
        // the seed.
        if (count > bestCount) {
            bestCount = count;
            u = candidate;
            d = offset;
        }
    }
    // For 1000 points the best plane needs at least 100 inliers.
    const std::size_t limit = static_cast<std::size_t>(0.1 * double(n));
    if (bestCount == 0 || bestCount < limit) {
        error = uiText("未拟合到明显的地面平面,请确保画面中地面占比足够");
        return false;
    }

    std::vector<double> distances(n);
    std::size_t k = 0;
    double squares = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        // The statistics describe the winning sample's plane itself; u and d are not refined from
        // the inliers.
        const double e = std::fabs(dot(u, points[i]) + d);
        distances[i] = e;
        if (e < tau) {
            ++k;
            squares += e * e;
        }
    }
    std::sort(distances.begin(), distances.end());
    // Truncates: 549 inliers of 1000 give 54, which is already below the warning limit of 55.
    stats.inlierPercent = int(k * 100 / n);
    // The absolute value makes the tilt independent of which way the normal points. The clamp
    // matters because rounding can push the component just over 1, where acos returns NaN.
    stats.tiltDeg = std::acos(std::min(std::max(std::fabs(u[2]), 0.0), 1.0)) * 180.0 / kPi;
    stats.rms = k >= 1 ? std::sqrt(squares / double(k)) : 0.0;
    // Nearest rank on the sorted distances: 50 points give ceil(47.5) = 48, so the element at
    // index 47 is taken.
    const std::size_t rank = std::min<std::size_t>(static_cast<std::size_t>(std::ceil(0.95 * double(n))), n);
    stats.p95 = distances[std::max<std::size_t>(rank, 1) - 1];
    stats.threshold = tau;
    // One condition is enough. With a threshold of 10, an RMS above 3.5 or a P95 above 30 raises
    // the warning even when the inlier share is high.
    stats.warning = stats.inlierPercent < 55 || stats.rms > 0.35 * tau || stats.p95 > 3.0 * tau;

    // Put the cameras on the positive side; when they sit on the plane, make the dominant component positive.
    const double s = dot(u, set.cameraPosition) + d;
    const double h = std::max(diagonal * 1e-6, 1e-8);
    bool flip = false;
    if (std::fabs(s) <= h) {
        const double ax = std::fabs(u[0]), ay = std::fabs(u[1]), az = std::fabs(u[2]);
        const int dominant = az > std::max(ax, ay) ? 2 : (ay > ax ? 1 : 0);
        flip = u[dominant] < 0.0;
    } else {
        flip = s < -h;
    }
    // Negating u and d together describes the same plane. With the camera at the origin, u = (0,
    // 0, 1) and d = -1000, s is -1000, so they become (0, 0, -1) and 1000.
    if (flip) {
        u = {{-u[0], -u[1], -u[2]}};
        d = -d;
    }

    // The normal faces the cameras, so they end up above the ground at positive z, or at negative
    // z in mode 1.
    const double target[3] = {0.0, 0.0, mode == 1 ? -1.0 : 1.0};
    const double normal[3] = {u[0], u[1], u[2]};
    double r[9];
    rotationBetweenVectors(normal, target, r);
    double rx = 0.0, ry = 0.0, rz = 0.0;
    rotationToEulerZyxDeg(r, rx, ry, rz);
    // The point of the plane nearest the origin; once turned, its z is the height to cancel.
    // Continuing the example outside mode 1, the foot (0, 0, 1000) turns to z = -1000 and tz
    // becomes 1000.
    const GroundPoint foot{{-d * u[0], -d * u[1], -d * u[2]}};
    const double tz = -(r[6] * foot[0] + r[7] * foot[1] + r[8] * foot[2]);
    // The pose travels as floats: a ground farther away than a float reaches has no pose to hand back.
    const std::optional<float> height = rq6outside::floatOf(tz);
    if (!height) {
        stats = GroundFitStats{};
        error = uiText("地面位置超出外参可表示的范围");
        return false;
    }

    // rz is left out on purpose of levelling: it is the last turn, about the vertical, and changes
    // neither the tilt nor the third row of r used for tz. A shift in x or y would likewise only
    // slide the plane along itself.
    Pose6 result;
    result.z = *height;
    result.rx = float(rx);
    result.ry = float(ry);
    pose = poseToVector(result, wireUnit);
    return true;
}

QString groundFitSummaryText(const GroundFitStats &stats) {
    return fillPlaceholders(uiText("地面拟合：内点 %1%，倾斜 %2°，RMS %3，P95 %4，阈值 %5"),
                            {QString::number(stats.inlierPercent), QString::number(stats.tiltDeg, 'f', 2),
                             QString::number(stats.rms, 'f', 2), QString::number(stats.p95, 'f', 2),
                             QString::number(stats.threshold, 'f', 2)});
}

// Callers test for the empty string to decide whether to append a warning.
QString groundFitWarningText(const GroundFitStats &stats) {
    return stats.warning ? uiText("可能存在起伏/斜坡或遮挡，建议在局部无遮挡地面复核") : QString();
}

} // namespace rq6ui
