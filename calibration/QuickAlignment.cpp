/*
 * Builds camera matrices from cached extrinsic vectors and estimates fresh ones by running ICP for
 * each camera against one reference cloud. An alignment thins the reference once, then thins and
 * aligns the other clouds in turn, all against that same target. Every refusal returns at once
 * with its message, so a caller has to check the result before using the matrices. The functions
 * share no state beyond the constants below.
 */
#include "calibration/QuickAlignment.h"

#include "app/PoseConversions.h"
#include "app/i18n/LanguageManager.h"
#include "pointcloud/Fitting.h"

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace rq6ui {

namespace {

constexpr std::size_t kAlignmentPoints = 18000;
// Compared with the count after thinning and after non-finite points are dropped, so a large cloud
// made mostly of NaN is refused too.
constexpr std::size_t kMinimumPoints = 30;
constexpr int kIcpIterations = 80;
constexpr double kIcpCorrespondenceMm = 1200.0;
constexpr double kIcpEpsilon = 1e-6;

constexpr double kPi = 3.14159265358979323846;

// The library's ICP runs on coloured points; the colour plays no part in it.
tarNel::ColorCloudPtr asColorCloud(const pcl::PointCloud<pcl::PointXYZ> &cloud) {
    auto out = std::make_shared<tarNel::ColorCloud>();
    out->points.resize(cloud.points.size());
    for (std::size_t i = 0; i < cloud.points.size(); ++i) {
        out->points[i].x = cloud.points[i].x;
        out->points[i].y = cloud.points[i].y;
        out->points[i].z = cloud.points[i].z;
    }
    out->width = cloud.width;
    out->height = cloud.height;
    out->is_dense = cloud.is_dense;
    return out;
}

} // namespace

// Only the first six values are tested; a non-finite value after them does not matter.
bool extrinsicIsUsable(const std::vector<float> &values) {
    if (values.size() < 6) return false;
    return std::all_of(values.begin(), values.begin() + 6, [](float v) { return std::isfinite(v); });
}

CalibrationMatrix extrinsicToMatrix(const std::vector<float> &values, int wireUnit) {
    if (!extrinsicIsUsable(values)) return identityCalibrationMatrix();
    const Pose6 p = poseFromVector(values, wireUnit);
    const double rad = kPi / 180.0;
    const double cx = std::cos(p.rx * rad), sx = std::sin(p.rx * rad);
    const double cy = std::cos(p.ry * rad), sy = std::sin(p.ry * rad);
    const double cz = std::cos(p.rz * rad), sz = std::sin(p.rz * rad);
    // Rz·Ry·Rx written out.
    const double r[9] = {cz * cy, cz * sy * sx - sz * cx, cz * sy * cx + sz * sx,
                         sz * cy, sz * sy * sx + cz * cx, sz * sy * cx - cz * sx,
                         -sy,     cy * sx,                cy * cx};
    CalibrationMatrix m = identityCalibrationMatrix();
    // Fills the 3x3 block only, so the bottom row stays 0 0 0 1 from the identity. With rz = 90
    // and rx = ry = 0 the first column becomes (0, 1, 0): the camera's x axis turns onto y.
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) m[row * 4 + col] = static_cast<float>(r[row * 3 + col]);
    m[3] = p.x;
    m[7] = p.y;
    m[11] = p.z;
    return m;
}

std::shared_ptr<pcl::PointCloud<pcl::PointXYZ>> thinCloudForAlignment(const tarNel::ColorCloudPtr &cloud) {
    auto out = std::make_shared<pcl::PointCloud<pcl::PointXYZ>>();
    if (cloud) {
        const std::size_t n = cloud->points.size();
        // Integer division: 35,999 points give stride 1 and all are visited, 36,000 give stride 2
        // and 18,000 are visited.
        const std::size_t stride = std::max<std::size_t>(1, n / kAlignmentPoints);
        out->points.reserve(std::min(n, kAlignmentPoints));
        for (std::size_t i = 0; i < n; i += stride) {
            const auto &q = cloud->points[i];
            // Points at the origin stay: only what ICP cannot use at all goes.
            if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z)) continue;
            out->points.emplace_back(q.x, q.y, q.z);
        }
    }
    // The skipped points break any image grid, so the result is a single row whose width must
    // equal the point count. A null cloud arrives here as an empty, non-null result.
    out->width = static_cast<std::uint32_t>(out->points.size());
    out->height = 1;
    out->is_dense = false;
    return out;
}

bool quickAlignClouds(const std::map<int, tarNel::ColorCloudPtr> &clouds, int referenceIndex,
                      CalibrationMatrixMap &matrices, QString &message) {
    const auto ref = clouds.find(referenceIndex);
    if (ref == clouds.end() || !ref->second || ref->second->points.empty()) {
        message = uiText("基准相机没有有效点云");
        return false;
    }
    const auto target = thinCloudForAlignment(ref->second);
    if (target->points.size() < kMinimumPoints) {
        message = uiText("基准相机点云数量不足");
        return false;
    }
    const tarNel::ColorCloudPtr colorTarget = asColorCloud(*target);
    tarNel::ICP_Param settings;
    settings.max_correspondence_distance = kIcpCorrespondenceMm;
    settings.transformation_epsilon = kIcpEpsilon;
    settings.euclidean_fitness_epsilon = -std::numeric_limits<float>::max();
    settings.max_iterations = kIcpIterations;
    // Cleared only once the reference has passed its checks: a refusal above leaves the caller's
    // map as it was.
    matrices.clear();
    matrices[referenceIndex] = identityCalibrationMatrix();
    // The map runs in ascending camera order. With cameras 0, 1, 2 and reference 1, a failure at 2
    // leaves entries for 0 and 1.
    for (const auto &[camera, cloud] : clouds) {
        if (camera == referenceIndex) continue;
        const auto source = thinCloudForAlignment(cloud);
        // A null cloud is refused here as well, because thinning turns it into zero points.
        if (source->points.size() < kMinimumPoints) {
            message = uiText("相机 #%1 点云数量不足").arg(camera);
            return false;
        }
        Eigen::Matrix4f t;
        if (!tarNel::icpAlign(asColorCloud(*source), colorTarget, settings, t)) {
            message = uiText("相机 #%1 ICP 未收敛").arg(camera);
            return false;
        }
        CalibrationMatrix m{};
        // Copied element by element because Eigen stores column by column by default, while
        // CalibrationMatrix is row by row.
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 4; ++col) m[row * 4 + col] = t(row, col);
        matrices[camera] = m;
    }
    return true;
}

} // namespace rq6ui
