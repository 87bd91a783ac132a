/*
 * Prepares what a ground calibration dialog shows and deploys, without touching a widget: a merged
 * colour cloud, label texts and a camera-frame pose. buildGroundSnapshot picks the clouds and
 * passes them to addCameraCloud, which moves the points by the camera's extrinsic and keeps the
 * two camera counts that groundSnapshotSummaryText reads later. groundStatusTexts maps a state
 * number and the fit figures to label texts. cameraFrameGlobalPose stands apart and inverts one
 * camera's extrinsic. No state is kept between calls.
 */
#include "calibration/GroundCalibration.h"

#include "app/PoseConversions.h"
#include "app/i18n/LanguageManager.h"
#include "app/i18n/TextForms.h"
#include "app/i18n/NumberText.h"
#include "app/i18n/Placeholders.h"
#include "outside/CheckedNumbers.h"

#include <algorithm>
#include <climits>
#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <cmath>
#include <optional>

namespace rq6ui {

namespace {

// Must stay the same test as in cameraExtrinsicMatrix, which falls back to the identity for a
// missing or short vector. Otherwise the placed count would disagree with the poses really
// applied. A vector of 5 values counts as no extrinsic.
bool hasExtrinsic(const std::map<int, std::vector<float>> &extrinsics, int camera) {
    const auto it = extrinsics.find(camera);
    return it != extrinsics.end() && it->second.size() >= 6;
}

void addCameraCloud(GroundSnapshot &snapshot, const GroundFitSources &sources, int camera,
                    const tarNel::ColorCloudPtr &cloud) {
    // Returning before the counters means a camera without points is neither contributing nor
    // placed.
    if (!cloud || cloud->empty())
        return;
    ++snapshot.cameras;
    const bool placed = hasExtrinsic(sources.extrinsics, camera);
    if (placed)
        ++snapshot.placedCameras;
    const GroundMatrix m = cameraExtrinsicMatrix(sources.extrinsics, camera, sources.wireUnit);
    snapshot.cloud->reserve(snapshot.cloud->size() + cloud->size());
    // q is a copy, so the source cloud, which others may share, keeps its own coordinates.
    for (pcl::PointXYZRGB q : cloud->points) {
        // Invalid points stay as they are: the views skip them.
        const bool valid = std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) &&
                           !(q.x == 0.0f && q.y == 0.0f && q.z == 0.0f);
        // An all-zero point must not be moved: with a translation of (0, 0, 500) it would become
        // (0, 0, 500) and no longer be recognisable as invalid.
        if (placed && valid) {
            const double x = q.x, y = q.y, z = q.z;
            q.x = float(m[0] * x + m[1] * y + m[2] * z + m[3]);
            q.y = float(m[4] * x + m[5] * y + m[6] * z + m[7]);
            q.z = float(m[8] * x + m[9] * y + m[10] * z + m[11]);
        }
        snapshot.cloud->points.push_back(q);
    }
    // The points went straight into the vector, so width and height are set by hand to keep their
    // product equal to the point count. The cloud is not dense because NaN points may have been
    // copied into it.
    snapshot.cloud->width = std::uint32_t(snapshot.cloud->points.size());
    snapshot.cloud->height = 1;
    snapshot.cloud->is_dense = false;
}

} // namespace

std::size_t GroundSnapshot::points() const { return cloud ? cloud->size() : 0; }

GroundSnapshot buildGroundSnapshot(const GroundFitSources &sources) {
    GroundSnapshot snapshot;
    snapshot.cloud = std::make_shared<tarNel::ColorCloud>();
    snapshot.cloud->height = 1;
    snapshot.cloud->is_dense = false;
    if (sources.cameraClouds.size() < 2) {
        const int camera = groundReferenceCamera(sources);
        tarNel::ColorCloudPtr cloud = sources.shownCloud;
        // A shown cloud that is null or empty gives way to the one stored under the reference
        // camera. If that is missing too, the snapshot stays empty with zero cameras.
        if (!cloud || cloud->empty()) {
            const auto it = sources.cameraClouds.find(camera);
            cloud = it != sources.cameraClouds.end() ? it->second : nullptr;
        }
        addCameraCloud(snapshot, sources, camera, cloud);
        return snapshot;
    }
    for (const auto &entry : sources.cameraClouds)
        addCameraCloud(snapshot, sources, entry.first, entry.second);
    return snapshot;
}

QString groundSnapshotSummaryText(const GroundSnapshot &snapshot) {
    const int points = int(std::min<std::size_t>(snapshot.points(), INT_MAX));
    QString text = snapshot.cameras < 2
                       ? translatePlural(QStringLiteral("已备份当前相机点云 · %n 点 · RGB"), points)
                       : fillPlaceholders(translatePlural(QStringLiteral("已合并 %1 路相机点云 · %n 点 · RGB"), points),
                                          {QString::number(snapshot.cameras)});
    text += QStringLiteral(" · ") + fillPlaceholders(uiText("相机外参 %1/%2"),
                             {QString::number(snapshot.placedCameras), QString::number(snapshot.cameras)});
    // With 3 cameras of which 2 have an extrinsic, the text reads 2/3 and gains this note.
    if (snapshot.placedCameras < snapshot.cameras)
        text += uiText("（未配置路按相机系预览）");
    return text;
}

GroundStatusTexts groundStatusTexts(const GroundTextState &text) {
    GroundStatusTexts out;
    switch (text.state) {
    case 0:
        out.bannerRole = QStringLiteral("bannerMuted");
        out.banner = uiText("已加载点云快照 · 等待开始地面标定");
        out.detail = uiText("点云快照已加载。请确认承载面无遮挡后，点击“开始地面标定”。");
        break;
    case 1:
        out.bannerRole = QStringLiteral("bannerMuted");
        out.banner = uiText("正在拟合地面，请稍候…");
        out.detailChanges = false;
        break;
    case 2: {
        const QString warning = groundFitWarningText(text.stats);
        out.bannerRole = text.stats.warning ? QStringLiteral("bannerWarn") : QStringLiteral("bannerOk");
        out.banner = fillPlaceholders(uiText("标定完成 · 内点占比 %1%"), {QString::number(text.stats.inlierPercent)});
        // The warning text is empty unless stats.warning is set, so the banner role and the
        // appended text agree. The same text also closes the detail label.
        if (!warning.isEmpty())
            out.banner += QStringLiteral(" · ") + warning;
        QString summary = groundFitSummaryText(text.stats);
        if (!warning.isEmpty())
            summary += QStringLiteral("\n") + warning;
        out.detail = fillPlaceholders(uiText("平移 z = %1\n旋转(度) Rx = %2   Ry = %3   Rz = %4\n%5"),
                                      {decimalText(text.tz, 1), decimalText(text.rx, 2), decimalText(text.ry, 2),
                                       decimalText(text.rz, 2), summary});
        break;
    }
    default:
        out.bannerRole = QStringLiteral("bannerErr");
        out.banner = LanguageManager::translate(text.error);
        out.detail = QStringLiteral("—");
        break;
    }
    return out;
}

// Without an extrinsic the matrix is the identity and the result is a zero pose. An unrotated
// camera at (0, 0, 500) gives a translation of (0, 0, -500).
std::vector<float> cameraFrameGlobalPose(const std::map<int, std::vector<float>> &extrinsics, int camera,
                                         int wireUnit) {
    const GroundMatrix m = cameraExtrinsicMatrix(extrinsics, camera, wireUnit);
    // The inverse of [R | t]: rotation Rᵀ, translation -Rᵀ·t.
    const double rt[9] = {m[0], m[4], m[8], m[1], m[5], m[9], m[2], m[6], m[10]};
    double rx = 0.0, ry = 0.0, rz = 0.0;
    rotationToEulerZyxDeg(rt, rx, ry, rz);
    // A translation near the float range can leave it once turned; such a pose has no float form to deploy.
    const std::optional<float> values[6] = {rq6outside::floatOf(-(rt[0] * m[3] + rt[1] * m[7] + rt[2] * m[11])),
                                            rq6outside::floatOf(-(rt[3] * m[3] + rt[4] * m[7] + rt[5] * m[11])),
                                            rq6outside::floatOf(-(rt[6] * m[3] + rt[7] * m[7] + rt[8] * m[11])),
                                            rq6outside::floatOf(rx), rq6outside::floatOf(ry), rq6outside::floatOf(rz)};
    // One value without a float form drops the whole pose, and the empty vector is the caller's
    // sign of failure. The dereferences below rely on this loop having passed.
    for (const std::optional<float> &v : values)
        if (!v) return {};
    const Pose6 pose{*values[0], *values[1], *values[2], *values[3], *values[4], *values[5]};
    return poseToVector(pose, wireUnit);
}

} // namespace rq6ui
