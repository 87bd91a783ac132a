#include "calibration/QuickAlignment.h"

#include "app/PoseConversions.h"
#include "app/i18n/LanguageManager.h"

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>
#include <pcl/registration/icp.h>

#include <algorithm>
#include <cmath>

namespace rq6ui {

namespace {

constexpr std::size_t kAlignmentPoints = 18000;
constexpr std::size_t kMinimumPoints = 30;
constexpr int kIcpIterations = 80;
constexpr double kIcpCorrespondenceMm = 1200.0;
constexpr double kIcpEpsilon = 1e-6;

QString uiText(const char *source) { return LanguageManager::translate(QString::fromUtf8(source)); }

constexpr double kPi = 3.14159265358979323846;

} // namespace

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
        const std::size_t stride = std::max<std::size_t>(1, n / kAlignmentPoints);
        out->points.reserve(std::min(n, kAlignmentPoints));
        for (std::size_t i = 0; i < n; i += stride) {
            const auto &q = cloud->points[i];
            // Points at the origin stay: only what ICP cannot use at all goes.
            if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z)) continue;
            out->points.emplace_back(q.x, q.y, q.z);
        }
    }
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
    matrices.clear();
    matrices[referenceIndex] = identityCalibrationMatrix();
    for (const auto &[camera, cloud] : clouds) {
        if (camera == referenceIndex) continue;
        const auto source = thinCloudForAlignment(cloud);
        if (source->points.size() < kMinimumPoints) {
            message = uiText("相机 #%1 点云数量不足").arg(camera);
            return false;
        }
        pcl::IterativeClosestPoint<pcl::PointXYZ, pcl::PointXYZ> icp;
        icp.setInputSource(source);
        icp.setInputTarget(target);
        icp.setMaximumIterations(kIcpIterations);
        icp.setMaxCorrespondenceDistance(kIcpCorrespondenceMm);
        icp.setTransformationEpsilon(kIcpEpsilon);
        pcl::PointCloud<pcl::PointXYZ> aligned;
        icp.align(aligned);
        if (!icp.hasConverged()) {
            message = uiText("相机 #%1 ICP 未收敛").arg(camera);
            return false;
        }
        const Eigen::Matrix4f t = icp.getFinalTransformation();
        CalibrationMatrix m{};
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 4; ++col) m[row * 4 + col] = t(row, col);
        matrices[camera] = m;
    }
    return true;
}

} // namespace rq6ui
