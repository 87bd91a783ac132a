/*
 * Each depth frame is turned into a coloured cloud, moved by the poses last set, thinned into a
 * per-camera cache and sent out, merged with the other cameras' recent clouds when there are any.
 * Result images and clouds are only decoded and passed on, without touching poses or cache. The
 * cache and the poses are the state kept between calls, so poses set now affect later frames and
 * not clouds already cached. Each processing slot takes its hand-over first and opens a new one
 * just before it emits. The epoch goes from call to signal unchanged.
 */
#include "live/Rq6DepthWorker.h"

#include "app/QueuedHandOver.h"
#include "live/FrameDecoding.h"
#include "live/render/CloudBuild.h"

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <cmath>
#include <unordered_set>

namespace rq6ui {

// Queued connections copy their arguments through the meta-type system, which needs these names
// registered before the first delivery; the worker's constructor therefore calls this. Registering
// again is harmless.
void registerLiveMetaTypes() {
    qRegisterMetaType<algPlatform::GrpcTypes::DepthFrame>("algPlatform::GrpcTypes::DepthFrame");
    qRegisterMetaType<algPlatform::GrpcTypes::RGBFrame>("algPlatform::GrpcTypes::RGBFrame");
    qRegisterMetaType<algPlatform::GrpcTypes::PointCloudFrame>("algPlatform::GrpcTypes::PointCloudFrame");
    qRegisterMetaType<tarNel::ColorCloudPtr>("tarNel::ColorCloudPtr");
    qRegisterMetaType<Rq6DepthWorker::ExtrinsicMap>("rq6ui::Rq6DepthWorker::ExtrinsicMap");
}

namespace {

constexpr double kDegToRad = 0.017453292519943295;

// Sums into `m`, so its zero initialisation is needed. With column vectors, a·b applies b to a
// point first and then a.
PoseMatrix multiply(const PoseMatrix &a, const PoseMatrix &b) {
    PoseMatrix m{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k) m[4 * r + c] += a[4 * r + k] * b[4 * k + c];
    return m;
}

// An exact (0, 0, 0) counts as no measurement. Such points are skipped by the placement too, since
// moving one by the translation would make it look like a real point.
bool isValidPoint(const pcl::PointXYZRGB &p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && !(p.x == 0.0f && p.y == 0.0f && p.z == 0.0f);
}

} // namespace

// The angles are taken as a = rz, b = ry, g = rx. With rz = 90 and the others 0, the rows start
// (0, -1, 0) and (1, 0, 0), so the point (1, 0, 0) lands at (0, 1, 0) plus the translation.
PoseMatrix poseMatrix(const ExtrinsicPose &p) {
    const double a = p.rz * kDegToRad, b = p.ry * kDegToRad, g = p.rx * kDegToRad;
    const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b), cg = std::cos(g),
                 sg = std::sin(g);
    return {ca * cb, ca * sb * sg - sa * cg, ca * sb * cg + sa * sg, p.tx,
            sa * cb, sa * sb * sg + ca * cg, sa * sb * cg - ca * sg, p.ty,
            -sb,     cb * sg,                cb * cg,                p.tz,
            0,       0,                      0,                      1};
}

PoseMatrix composeExtrinsicPoses(const ExtrinsicPose &global, const ExtrinsicPose &camera) {
    return multiply(poseMatrix(global), poseMatrix(camera));
}

tarNel::ColorCloudPtr thinCloudByVoxel(const tarNel::ColorCloudPtr &cloud, float leafSize) {
    // Written as a negated comparison so that a NaN leaf size also returns the input.
    if (!cloud || !(leafSize > 0.0f) || cloud->points.empty()) return cloud;
    const std::size_t n = cloud->points.size();
    auto out = std::make_shared<tarNel::ColorCloud>();
    // A starting guess for the surviving points, 314 for 1000 inputs; the vector grows if more
    // remain.
    out->points.reserve(n / 4 + 64);
    std::unordered_set<std::uint64_t> seen;
    seen.reserve(n);
    const int leaf = int(leafSize);
    for (const auto &p : cloud->points) {
        if (!isValidPoint(p)) continue;
        // `insert` reports true just for the first point of a voxel, so the input order decides
        // which point stands for it, with its own position and colour rather than an average.
        if (seen.insert(voxelKey(p.x, p.y, p.z, leaf)).second) out->points.push_back(p);
    }
    out->width = std::uint32_t(out->points.size());
    out->height = 1;
    out->is_dense = true;
    return out;
}

Rq6DepthWorker::Rq6DepthWorker(std::function<std::int64_t()> clock) : clock(std::move(clock)) {
    registerLiveMetaTypes();
    elapsed.start();
}

std::int64_t Rq6DepthWorker::now() const { return clock ? clock() : elapsed.elapsed(); }

// An undecodable or empty frame is answered with two null clouds, before the cache is touched.
// Otherwise `disp` carries the placed cloud and `raw` the one in camera coordinates. Without a
// pose and with no other camera cached, both are the same object.
void Rq6DepthWorker::processDepthFrame(algPlatform::GrpcTypes::DepthFrame depth, algPlatform::GrpcTypes::RGBFrame rgb,
                                       bool has_rgb, bool colorize, qulonglong epoch) {
    takeQueuedHandOver(this);
    const int camera = depth.camera_index;
    const tarNel::ColorCloudPtr raw = depthFrameToColorCloud(depth, rgb, has_rgb, colorize);
    if (!raw || raw->points.empty()) {
        const QueuedHandOver handOver(this);
        emit pointCloudReady(nullptr, nullptr, camera, epoch);
        return;
    }

    bool placedByPose = false;
    PoseMatrix m{};
    // A camera with its own pose gets it, under the global one if set; a camera without one gets
    // the global pose alone, and with neither it stays in its own coordinates.
    if (extrinsics.enabled) {
        const auto found = extrinsics.perCamera.constFind(camera);
        if (found != extrinsics.perCamera.constEnd()) {
            m = extrinsics.hasGlobal ? composeExtrinsicPoses(extrinsics.global, *found) : poseMatrix(*found);
            placedByPose = true;
        } else if (extrinsics.hasGlobal) {
            m = poseMatrix(extrinsics.global);
            placedByPose = true;
        }
    }
    tarNel::ColorCloudPtr placed = raw;
    if (placedByPose) {
        // `raw` is emitted as well, so the transform has to work on a copy.
        placed = makeRecycledCloud(raw->points.size());
        std::copy(raw->points.begin(), raw->points.end(), placed->points.begin());
        placed->header = raw->header;
        placed->width = raw->width;
        placed->height = raw->height;
        placed->is_dense = raw->is_dense;
        placed->sensor_origin_ = raw->sensor_origin_;
        placed->sensor_orientation_ = raw->sensor_orientation_;
        for (auto &p : placed->points) {
            if (!isValidPoint(p)) continue;
            // All three coordinates are read before the first is written, as each row needs the
            // old values.
            const double x = p.x, y = p.y, z = p.z;
            p.x = float(m[0] * x + m[1] * y + m[2] * z + m[3]);
            p.y = float(m[4] * x + m[5] * y + m[6] * z + m[7]);
            p.z = float(m[8] * x + m[9] * y + m[10] * z + m[11]);
        }
    }

    const std::int64_t t = now();
    // Replaces this camera's previous cloud, so the cache holds at most one per camera.
    cache.insert(camera, {thinCloudByVoxel(placed, kThinLeafSize), t});
    for (auto it = cache.begin(); it != cache.end();) {
        // With a 3000 ms lifetime, an entry stamped 1000 survives at 4000 and goes at 4001. The
        // entry just inserted has age 0 and always stays.
        if (t - it->timeMs > kCacheLifetimeMs) it = cache.erase(it);
        else ++it;
    }

    tarNel::ColorCloudPtr disp = placed;
    // A lone camera is shown at full density. With several, the thinned clouds are joined, this
    // camera's included, which bounds the size of the merged cloud.
    if (cache.size() > 1) {
        disp = std::make_shared<tarNel::ColorCloud>();
        std::size_t total = 0;
        for (const auto &entry : cache) total += entry.cloud ? entry.cloud->points.size() : 0;
        disp->points.reserve(total);
        for (const auto &entry : cache)
            if (entry.cloud) disp->points.insert(disp->points.end(), entry.cloud->points.begin(), entry.cloud->points.end());
        disp->width = std::uint32_t(disp->points.size());
        disp->height = 1;
        disp->is_dense = false;
    }
    const QueuedHandOver handOver(this);
    emit pointCloudReady(disp, raw, camera, epoch);
}

void Rq6DepthWorker::processResultRgb(algPlatform::GrpcTypes::RGBFrame frame, qulonglong epoch) {
    takeQueuedHandOver(this);
    QImage image = decodeRgbFrameToImage(frame);
    const QueuedHandOver handOver(this);
    emit resultRgbReady(image, epoch);
}

void Rq6DepthWorker::processResultCloud(algPlatform::GrpcTypes::PointCloudFrame frame, qulonglong epoch) {
    takeQueuedHandOver(this);
    const tarNel::ColorCloudPtr cloud = decodeResultCloud(frame, kMaxResultCloudPoints);
    const QueuedHandOver handOver(this);
    emit resultCloudReady(cloud, epoch);
}

void Rq6DepthWorker::setExtrinsics(ExtrinsicMap m) { extrinsics = std::move(m); }

void Rq6DepthWorker::clearCloudCache() { cache.clear(); }

} // namespace rq6ui
