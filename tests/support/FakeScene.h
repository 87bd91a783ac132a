#pragma once
// A scene that a camera group of the fake center shows in place of its sliding boxes: the calibration board seen by
// a rig of cameras, or a pallet for docking. It draws each camera's depth frame and may answer the group's results.
#include "msg.pb.h"
#include "support/FakeStreamConfig.h"

#include <cstdint>
#include <string>

namespace rq6test {

class FakeScene {
public:
    virtual ~FakeScene() = default;

    // Camera `cameraIndex`'s depth frame of the scene as it stands now, in the configured size and format. Called on
    // the stream threads of every group: implementations lock what they change.
    virtual algPlatformGrpc::DepthFrame depthFrame(const FakeStreamConfig &config, int cameraIndex,
                                                   std::uint64_t timestamp) = 0;

    // Camera `cameraIndex`'s colour frame of the scene; false keeps the boxes' colour frame.
    virtual bool rgbFrame(const FakeStreamConfig &, int /*cameraIndex*/, std::uint64_t /*timestamp*/,
                          algPlatformGrpc::RGBFrame &) {
        return false;
    }

    // A result of the scene in place of the boxes' result; false keeps the boxes' result. `algorithmParams` is the
    // group's parameter document of the algorithm it runs, which a camera computes its results with.
    virtual bool algoResult(const FakeStreamConfig &, const std::string & /*algorithmParams*/,
                            std::uint64_t /*sequence*/, std::uint64_t /*timestamp*/, algPlatformGrpc::AlgoResult &) {
        return false;
    }
};

} // namespace rq6test
