#pragma once
// A pallet for the near/far docking calibration in the fake center: a docking camera mounted on a vehicle with a
// known tilt looks at a three-leg pallet squared to the vehicle, first near, then after the vehicle retreated
// straight back. The depth stream shows the pallet's face and the floor; the result stream reports the pallet as a
// docking camera running with the calibration's temporary settings would (camera coordinates), so that a near/far
// calibration can run to its end and be checked against the mounting. The results follow the group's docking
// document as a camera with both pipelines computes them: the 2D semantic pipeline ("ai") measures the pallet from
// its mask, the pure-3D pipeline ("p3d") from the point cloud, with its estimate of the floor and the crossbeam
// edge that the document asks for.
#include "support/BerthwiseDocuments.h"
#include "support/FakeScene.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <mutex>

namespace rq6test {

struct FakeCenterState;

class PalletScene : public FakeScene {
public:
    explicit PalletScene(BerthwiseRig rig = defaultRig());

    // A camera 0.9 m above the vehicle's reference, pitched down 25 degrees and turned 7, the pallet 1.2 m ahead, a
    // retreat of 650 mm.
    static BerthwiseRig defaultRig();

    // Near or far, by hand (a test) or, with a dwell, in turn every `ms` milliseconds (the fake-center program).
    void setFar(bool far);
    void setDwellMs(int ms);
    bool far() const;
    const BerthwiseRig &rig() const { return mounting; }

    // Every camera group of `state` becomes one of a center with the pure-3D pipeline: it runs docking on that
    // pipeline, its document carries the `p3d` object, and a group switched to docking later starts from the same.
    static void servePureThreeD(FakeCenterState &state);

    // The result document of the pallet standing near or far, computed with the docking document `docking`.
    nlohmann::json resultDocument(bool far, const std::string &docking) const;

    // The floor's depth below the camera along the vehicle's vertical (mm): what the pure-3D pipeline estimates.
    double floorBelowCameraMm() const;

    algPlatformGrpc::DepthFrame depthFrame(const FakeStreamConfig &config, int cameraIndex,
                                           std::uint64_t timestamp) override;
    bool algoResult(const FakeStreamConfig &config, const std::string &algorithmParams, std::uint64_t sequence,
                    std::uint64_t timestamp, algPlatformGrpc::AlgoResult &result) override;

private:
    BerthwiseRig mounting;
    mutable std::mutex lock;
    bool farNow = false;
    int dwellMs = 0;
    std::chrono::steady_clock::time_point dwellStart;
};

} // namespace rq6test
