#pragma once
// The calibration board in the fake center: a rig of three or four depth cameras with known poses (camera 0 is the
// world) looking at a common work area, and the generated plate standing at one placement of a fixed list. Every
// camera's depth frame shows the plate from its own pose; advancing (by hand through the test, or every few seconds
// in the fake-center program) moves the plate to the next placement, so that a multi-camera calibration can capture
// pose after pose and be checked against the rig's true extrinsics.
#include "support/FakeScene.h"

#include "BoardRigs.h"

#include <Eigen/Core>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace rq6test {

class BoardScene : public FakeScene {
public:
    // `width` x `height` must be the stream size of the groups the scene is given to.
    BoardScene(int cameras, int width, int height, std::vector<calibtest::Placement> placements);

    // Boards turned between neighbouring cameras and one in front of each end camera.
    static std::vector<calibtest::Placement> defaultPlacements(int cameras);
    // One placement a line: "anchor distance tilt tilt_axis spin offset_x offset_y" (camera index, millimetres and
    // degrees as calibtest::Placement holds them); blank lines and lines starting with '#' are skipped. False with
    // `error` set on the first line that is not such a placement for a rig of `cameras`.
    static bool parsePlacements(const std::string &text, int cameras, std::vector<calibtest::Placement> &placements,
                                std::string &error);

    // With a dwell, the plate moves on by itself every `ms` milliseconds (0: only advance() moves it).
    void setDwellMs(int ms);
    void advance();
    int placement() const;
    int placementCount() const { return int(rig.placements.size()); }
    int cameraCount() const { return int(rig.cameras.size()); }

    // The true transform from camera `camera` to camera `reference` (millimetres).
    Eigen::Matrix4f truth(int camera, int reference) const;
    // Camera `camera`'s depth image at a placement, row by row in millimetres, 0 where nothing is hit.
    std::shared_ptr<const std::vector<float>> depthImage(int camera, int placement) const;
    // Whether the camera sees all three holes of the plate's front at a placement.
    bool seesPlate(int camera, int placement) const;

    algPlatformGrpc::DepthFrame depthFrame(const FakeStreamConfig &config, int cameraIndex,
                                           std::uint64_t timestamp) override;
    bool rgbFrame(const FakeStreamConfig &config, int cameraIndex, std::uint64_t timestamp,
                  algPlatformGrpc::RGBFrame &frame) override;

private:
    boardgen::DataSetSpec rig;
    int width = 0;
    int height = 0;
    mutable std::mutex lock;
    int current = 0;
    int dwellMs = 0;
    std::chrono::steady_clock::time_point dwellStart;
    struct View {
        std::shared_ptr<const std::vector<float>> depth;
        bool plateVisible = false;
    };
    View view(int camera, int placement) const;
    mutable std::map<std::pair<int, int>, View> rendered;
};

} // namespace rq6test
