/*
 * Builds coloured point clouds in which each line is a row of single points. The axis helpers
 * reduce a pose or a position to an origin and a rotation and end in three drawRay calls. Drawn
 * points pass through appendOverlayPoint, which keeps the cloud's size fields in step with its
 * points. buildHandEyeScene combines these pieces with the camera model, moving the model into the
 * robot frame before merging it. No state is kept between calls.
 */
#include "handeye/OverlayDrawing.h"

#include <pcl/console/print.h>

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace rq6handeye {

namespace {

// Clamped before the cast because a bare cast would wrap: 300 would become 44 instead of 255.
std::uint8_t channel(int value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 255)); }

pcl::PointXYZRGB overlayPoint(const Eigen::Vector3f &p, const Eigen::Vector3i &colour) {
    pcl::PointXYZRGB point;
    point.x = p.x();
    point.y = p.y();
    point.z = p.z();
    point.r = channel(colour.x());
    point.g = channel(colour.y());
    point.b = channel(colour.z());
    return point;
}

} // namespace

// The cloud must not be null. Width and height are rewritten after each push because pushing onto
// the inner vector leaves them unchanged. The caller's point is not modified, as the alpha and the
// fourth coordinate are set on a copy.
void appendOverlayPoint(const tarNel::ColorCloudPtr &cloud, const pcl::PointXYZRGB &point) {
    pcl::PointXYZRGB p = point;
    p.data[3] = 1.0f;
    p.a = 255;
    cloud->points.push_back(p);
    cloud->width = static_cast<std::uint32_t>(cloud->points.size());
    cloud->height = 1;
}

void drawRay(const tarNel::ColorCloudPtr &cloud, const Eigen::Vector3f &origin, const Eigen::Vector3f &direction,
             float length, float step, const Eigen::Vector3i &colour) {
    if (!cloud) return;
    if (!origin.allFinite() || !direction.allFinite() || !std::isfinite(length) || !std::isfinite(step)) return;
    if (!(step > 0.0f) || direction.squaredNorm() <= 1e-12f) return;
    const Eigen::Vector3f unit = direction.normalized();
    // The sign is split off so that the loop can count upwards for negative lengths too.
    const float sign = length < 0.0f ? -1.0f : 1.0f;
    const float total = std::fabs(length);
    // The small slack keeps the end point when the summed steps land just above the length through
    // rounding.
    const float bound = total + 0.0001f;
    // Length 1.0 with step 0.4 gives points at 0.4 and 0.8, since 1.2 passes the bound. Length 0.3
    // starts at 0.3, and the next value, 0.7, ends the loop after one point.
    for (float t = std::min(total, step); t <= bound;) {
        appendOverlayPoint(cloud, overlayPoint(origin + sign * t * unit, colour));
        const float next = t + step;
        if (next == t) break; // a step below the sum's precision would never reach the end
        t = next;
    }
}

void drawAxes(const tarNel::ColorCloudPtr &cloud, const Eigen::Vector3f &origin, const Eigen::Matrix3f &rotation,
              float length, float step) {
    drawRay(cloud, origin, rotation.col(0), length, step, kAxisX);
    drawRay(cloud, origin, rotation.col(1), length, step, kAxisY);
    drawRay(cloud, origin, rotation.col(2), length, step, kAxisZ);
}

void drawAxesAt(const tarNel::ColorCloudPtr &cloud, const Eigen::Vector3f &point, float length, float step) {
    drawAxes(cloud, point, Eigen::Matrix3f::Identity(), length, step);
}

// The origin is the pose's last column and the axes are its upper-left block. drawRay normalises
// each column, so a scale in the pose does not stretch the axes.
void drawPoseAxes(const tarNel::ColorCloudPtr &cloud, const Eigen::Matrix4f &pose, float length, float step) {
    drawAxes(cloud, pose.block<3, 1>(0, 3), pose.block<3, 3>(0, 0), length, step);
}

tarNel::ColorCloudPtr cloudFromPointTable(const ModelPoint *table, int count) {
    QElapsedTimer timer;
    timer.start();
    std::printf("== Start to convert short-ptr to cloud.\n");
    auto cloud = std::make_shared<tarNel::ColorCloud>();
    // A negative count is raised to 0 here, since converted to an unsigned size it would ask for
    // an enormous reservation. A null table also gives an empty cloud, through the loop's
    // condition.
    cloud->points.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; table && i < count; ++i) {
        const ModelPoint &e = table[i];
        pcl::PointXYZRGB p;
        p.x = e.x * 0.1f;
        p.y = e.y * 0.1f;
        p.z = e.z * 0.1f;
        p.r = e.r;
        p.g = e.g;
        p.b = e.b;
        appendOverlayPoint(cloud, p);
    }
    std::printf("== Finished. Total: %d points.\n", static_cast<int>(cloud->size()));
    std::fflush(stdout);
    pcl::console::print_value("%g", timer.nsecsElapsed() / 1e6);
    pcl::console::print_info(" ms\n");
    return cloud;
}

tarNel::ColorCloudPtr buildHandEyeScene(const Eigen::Matrix4f &T) {
    auto scene = std::make_shared<tarNel::ColorCloud>();
    drawPoseAxes(scene, Eigen::Matrix4f::Identity(), 1000.0f, 0.4f);

    const Eigen::Vector3f t = T.block<3, 1>(0, 3);
    // A translation shorter than 0.1 mm, as in an identity transform, leaves out the housing, bar
    // and posts; the base axes and floor grid are still drawn.
    if (t.norm() >= 0.1f) {
        auto model = cloudFromPointTable(cameraModelPoints, kCameraModelPointCount);
        for (auto &p : model->points) { // a half turn about z
            p.x = -p.x;
            p.y = -p.y;
        }
        // Added after the half turn and before the pose, so these axes show the camera's own
        // directions and still move with the housing.
        drawAxesAt(model, Eigen::Vector3f::Zero(), 120.0f, 0.4f);
        const Eigen::Matrix3f R = T.block<3, 3>(0, 0);
        for (auto &p : model->points) {
            const Eigen::Vector3f q = R * p.getVector3fMap() + t;
            p.x = q.x();
            p.y = q.y();
            p.z = q.z();
        }
        *scene += *model; // PCL's rule: the later stamp, dense only if both were

        // The camera's x axis flattened to the horizontal gives the bar's direction. When that
        // axis is exactly vertical, d stays zero instead of being divided by zero, and the bar
        // collapses onto the camera's position.
        Eigen::Vector3f d(T(0, 0), T(1, 0), 0.0f);
        if (d.norm() > 0.0f) d.normalize();
        const Eigen::Vector3i bar(220, 220, 220);
        for (int u = -660; u <= 660; u += 2) appendOverlayPoint(scene, overlayPoint(t + float(u) * d, bar));
        const Eigen::Vector3i post(180, 180, 180);
        // Posts every 2 mm up to the camera; the sum stops growing past 2^25, so a runaway height ends there.
        for (float z = 0.0f; z < t.z() && z + 2.0f != z; z += 2.0f) {
            // One post stands under each end of the bar. A camera at height 0 or below gets none.
            appendOverlayPoint(scene, overlayPoint({t.x() + 660.0f * d.x(), t.y() + 660.0f * d.y(), z}, post));
            appendOverlayPoint(scene, overlayPoint({t.x() - 660.0f * d.x(), t.y() - 660.0f * d.y(), z}, post));
        }
    }

    const Eigen::Vector3i lineA(200, 200, 200);
    // The extra 0.1 includes the last line and its last point: 13 lines of 241 points each. The
    // loop below draws the crossing 11 lines of 301 points.
    for (float x = -3000.0f; x < 3000.0f + 0.1f; x += 500.0f)
        for (float y = -2400.0f; y < 2400.0f + 0.1f; y += 20.0f) appendOverlayPoint(scene, overlayPoint({x, y, 0}, lineA));
    const Eigen::Vector3i lineB(170, 170, 170);
    for (float y = -2400.0f; y < 2400.0f + 0.1f; y += 480.0f)
        for (float x = -3000.0f; x < 3000.0f + 0.1f; x += 20.0f) appendOverlayPoint(scene, overlayPoint({x, y, 0}, lineB));
    return scene;
}

} // namespace rq6handeye
