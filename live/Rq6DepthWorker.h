#pragma once

// Depth frames to placed, thinned, cached and merged point clouds, and result images and clouds decoded, on a
// thread of its own. It takes work only through queued calls and answers only through queued signals; both ways
// carry a QueuedHandOver keyed by the worker (app/QueuedHandOver.h).

#include "live/LiveMetaTypes.h"

#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QObject>

#include <array>
#include <cstdint>
#include <functional>

namespace rq6ui {

// Translation in millimetres and angles in degrees, stored in the order tx, ty, tz, rz, ry, rx; the rotation is
// R = Rz(rz)·Ry(ry)·Rx(rx).
struct ExtrinsicPose {
    double tx = 0, ty = 0, tz = 0, rz = 0, ry = 0, rx = 0;
};

// Row-major 4x4 transform [R t; 0 0 0 1].
using PoseMatrix = std::array<double, 16>;

PoseMatrix poseMatrix(const ExtrinsicPose &pose);
// T(global)·T(camera). The placement uses this product directly: going back through Euler angles loses the turn
// about the vertical at pitch ±90°.
PoseMatrix composeExtrinsicPoses(const ExtrinsicPose &global, const ExtrinsicPose &camera);

// First point per voxel of edge `leafSize`; invalid points (not finite, or exactly at the origin) are dropped.
// A null or empty cloud, or a leaf size of 0 or less, comes back as the same pointer.
tarNel::ColorCloudPtr thinCloudByVoxel(const tarNel::ColorCloudPtr &cloud, float leafSize);

class Rq6DepthWorker : public QObject {
    Q_OBJECT

public:
    struct ExtrinsicMap {
        bool enabled = false;
        bool hasGlobal = false;
        ExtrinsicPose global;
        QHash<int, ExtrinsicPose> perCamera;
    };

    static constexpr float kThinLeafSize = 30.0f;
    static constexpr std::int64_t kCacheLifetimeMs = 3000;

    // `clock` gives "now" in milliseconds; by default the time since construction.
    explicit Rq6DepthWorker(std::function<std::int64_t()> clock = {});

signals:
    void pointCloudReady(tarNel::ColorCloudPtr disp, tarNel::ColorCloudPtr raw, int camera_index, qulonglong epoch);
    void resultRgbReady(QImage image, qulonglong epoch);
    void resultCloudReady(tarNel::ColorCloudPtr cloud, qulonglong epoch);

public slots:
    void processDepthFrame(algPlatform::GrpcTypes::DepthFrame depth, algPlatform::GrpcTypes::RGBFrame rgb,
                           bool has_rgb, bool colorize, qulonglong epoch);
    void processResultRgb(algPlatform::GrpcTypes::RGBFrame frame, qulonglong epoch);
    void processResultCloud(algPlatform::GrpcTypes::PointCloudFrame frame, qulonglong epoch);
    void setExtrinsics(rq6ui::Rq6DepthWorker::ExtrinsicMap m);
    void clearCloudCache();

private:
    struct CachedCloud {
        tarNel::ColorCloudPtr cloud;
        std::int64_t timeMs = 0;
    };

    std::int64_t now() const;

    ExtrinsicMap extrinsics;
    QHash<int, CachedCloud> cache;
    QElapsedTimer elapsed;
    std::function<std::int64_t()> clock;
};

} // namespace rq6ui

Q_DECLARE_METATYPE(rq6ui::Rq6DepthWorker::ExtrinsicMap)
