#include "support/PalletScene.h"

#include "support/FakeCenterState.h"
#include "support/ParamFixtures.h"
#include "support/SyntheticFrames.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include "client/AlgorithmIds.h"

namespace rq6test {

namespace {

// The floor lies this far below the pallet's reference point (vehicle y points down), and the pallet's face reaches
// from the floor up to this height above it.
constexpr double kFloorBelowReference = 150.0;
constexpr double kFaceHeight = 250.0;
// The pallet's reference point lies this far below the vehicle's reference (as the rig's documents place it).
constexpr double kReferenceY = 250.0;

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
    const double referenceY = kReferenceY + (isFar ? r.verticalRetreatMm : 0.0);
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

void PalletScene::servePureThreeD(FakeCenterState &state) {
    const std::string document = pureThreeDDocking(nlohmann::json::parse(fixtureParams(kDocking))).dump(2);
    for (auto &descriptor : state.catalog)
        if (descriptor.algorithm_id() == kDocking) descriptor.mutable_schema()->set_default_param_json(document);
    for (auto &group : state.groups) {
        const auto &pose = group.info.param_with_pose();
        runDockingOnly(group, document, {pose.global_matrix().matrix().begin(), pose.global_matrix().matrix().end()});
        group.stream.algorithmType = kDocking;
        group.stream.algorithmName = "Berthwise";
    }
}

double PalletScene::floorBelowCameraMm() const {
    return kReferenceY + kFloorBelowReference - mounting.cameraInVehicle[1];
}

nlohmann::json PalletScene::resultDocument(bool far, const std::string &docking) const {
    const nlohmann::json d = nlohmann::json::parse(docking, nullptr, false);
    const auto member = [&d](const char *key) { return d.is_object() && d.contains(key) ? d[key] : nlohmann::json(); };
    if (member("pipeline") != "p3d") return berthwiseV3Document(mounting.pallet(far), "p3d_mask");

    const nlohmann::json p3d = member("p3d").is_object() ? member("p3d") : nlohmann::json::object();
    const auto number = [&p3d](const char *key) {
        const nlohmann::json v = p3d.contains(key) ? p3d[key] : nlohmann::json();
        return v.is_boolean() ? (v.get<bool>() ? 1.0 : 0.0) : v.is_number() ? v.get<double>() : 0.0;
    };
    nlohmann::json document = berthwiseV3Document(mounting.pallet(far), "legacy_p3d");
    auto &pallet = document["pallets"][0];
    pallet["crossbeam"]["height_reference"] = number("height_method") != 0.0 ? "upper_edge" : "lower_edge";
    // With the automatic ground the floor in view is measured and used; without it the configured height is used
    // and nothing is estimated.
    const bool autoGround = number("auto_ground") != 0.0;
    const double floor = std::round(floorBelowCameraMm() * 10.0) / 10.0;
    document["ground_estimation"] = {{"enabled", autoGround},
                                     {"valid", autoGround},
                                     {"estimated_y_mm", autoGround ? floor : 0.0},
                                     {"used_y_mm", autoGround ? std::round(floor) : number("ground_y")}};
    return document;
}

bool PalletScene::algoResult(const FakeStreamConfig &config, const std::string &algorithmParams,
                             std::uint64_t sequence, std::uint64_t timestamp, algPlatformGrpc::AlgoResult &result) {
    if (config.algorithmType != kDocking) return false;
    nlohmann::json document = resultDocument(far(), algorithmParams);
    document["frame"] = sequence;
    result.set_timestamp(timestamp);
    result.set_algorithm_type(kDocking);
    result.set_algorithm_name(config.algorithmName);
    result.set_ret_code(0);
    result.set_result_json(document.dump());
    return true;
}

} // namespace rq6test
