#include "support/PalletScene.h"

#include "support/SyntheticFrames.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace rq6test {

namespace {

// The floor lies this far below the pallet's reference point (vehicle y points down), and the pallet's face reaches
// from the floor up to this height above it.
constexpr double kFloorBelowReference = 150.0;
constexpr double kFaceHeight = 250.0;

} // namespace

PalletScene::PalletScene(BerthwiseRig rig) : mounting(rig) {}

BerthwiseRig PalletScene::defaultRig() {
    BerthwiseRig rig;
    rig.cameraToVehicle = multiply(rotationX(-25.0), rotationY(-7.0));
    rig.retreatMm = 650.0;
    return rig;
}

void PalletScene::setFar(bool far) {
    const std::lock_guard<std::mutex> guard(lock);
    farNow = far;
    dwellMs = 0;
}

void PalletScene::setDwellMs(int ms) {
    const std::lock_guard<std::mutex> guard(lock);
    dwellMs = std::max(ms, 0);
    dwellStart = std::chrono::steady_clock::now();
}

bool PalletScene::far() const {
    const std::lock_guard<std::mutex> guard(lock);
    if (dwellMs <= 0) return farNow;
    const auto held = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - dwellStart);
    return ((held.count() / dwellMs) % 2 == 1) != farNow;
}

algPlatformGrpc::DepthFrame PalletScene::depthFrame(const FakeStreamConfig &config, int cameraIndex,
                                                    std::uint64_t timestamp) {
    // Each pixel's ray in the vehicle frame, met with the pallet's face (a plane square to the vehicle's forward
    // axis) and with the floor; the nearer hit gives the depth along the camera's axis.
    const BerthwiseRig &r = mounting;
    const bool isFar = far();
    const double forward = r.nearDistanceMm + (isFar ? r.retreatMm : 0.0);
    const double side = r.lateralMm + (isFar ? r.driftMm : 0.0);
    const double referenceY = 250.0 + (isFar ? r.verticalRetreatMm : 0.0);
    const double floorY = referenceY + kFloorBelowReference;
    const double halfSpan = (isFar && r.farLegSpanMm > 0.0 ? r.farLegSpanMm : r.legSpanMm) / 2.0 + 100.0;
    const algPlatformGrpc::CameraIntrinsics intr = syntheticIntrinsics(config.width, config.height);
    const Mat3 &m = r.cameraToVehicle;
    const Vec3 &o = r.cameraInVehicle;
    std::vector<float> depth(std::size_t(config.width) * std::size_t(config.height), 0.0f);
    for (int v = 0; v < config.height; ++v)
        for (int u = 0; u < config.width; ++u) {
            const double cx = (u - intr.cx()) / intr.fx(), cy = (v - intr.cy()) / intr.fy();
            const Vec3 d{m[0] * cx + m[1] * cy + m[2], m[3] * cx + m[4] * cy + m[5], m[6] * cx + m[7] * cy + m[8]};
            double best = std::numeric_limits<double>::infinity();
            if (std::fabs(d[2]) > 1e-9) {
                const double t = (forward - o[2]) / d[2];
                const double x = o[0] + t * d[0] - side, y = o[1] + t * d[1];
                if (t > 0.0 && std::fabs(x) <= halfSpan && y <= floorY && y >= floorY - kFaceHeight) best = t;
            }
            if (std::fabs(d[1]) > 1e-9) {
                const double t = (floorY - o[1]) / d[1];
                const double z = o[2] + t * d[2];
                if (t > 0.0 && t < best && z < forward + 3000.0) best = t;
            }
            // The ray's camera z is 1, so the ray parameter is the depth; the camera sees up to 6 m.
            if (best <= 6000.0) depth[std::size_t(v) * std::size_t(config.width) + std::size_t(u)] = float(best);
        }
    return depthFrameOf(config, cameraIndex, timestamp, depth);
}

bool PalletScene::algoResult(const FakeStreamConfig &config, std::uint64_t sequence, std::uint64_t timestamp,
                             algPlatformGrpc::AlgoResult &result) {
    if (config.algorithmType != 3) return false;
    nlohmann::json document = berthwiseV3Document(mounting.pallet(far()), "p3d_mask");
    document["frame"] = sequence;
    result.set_timestamp(timestamp);
    result.set_algorithm_type(3);
    result.set_algorithm_name(config.algorithmName);
    result.set_ret_code(0);
    result.set_result_json(document.dump());
    return true;
}

} // namespace rq6test
