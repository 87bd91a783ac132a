#pragma once
// The multi-camera calibration on the fake center's board scene, as the window tests on it drive it: a center that
// streams a rig of three cameras looking at the calibration board, and poses captured, one a placement, until the
// coverage check links every camera.
#include "CalibrationWindowChecks.h"

#include "live/LiveViewState.h"
#include "support/BoardScene.h"
#include "support/FakeCenter.h"

#include <cmath>
#include <memory>
#include <vector>

namespace calibtest {

// Sets `options` up to stream the board scene to one group of three cameras (millimetre depth at 384x320 every
// 150 ms) and returns the scene, which the test moves from placement to placement.
inline std::shared_ptr<rq6test::BoardScene> streamBoardScene(rq6test::FakeCenterOptions &options) {
    options.camerasPerGroup = 3;
    options.stream.intervalMs = 150;
    options.stream.width = 384;
    options.stream.height = 320;
    options.stream.depthFormat = "depth16"; // millimetres, as the client builds its clouds in
    auto scene = std::make_shared<rq6test::BoardScene>(3, options.stream.width, options.stream.height,
                                                       rq6test::BoardScene::defaultPlacements(3));
    options.stream.scene = scene;
    return scene;
}

// Whether the window's raw cloud of a camera is the scene's depth image (to the whole millimetre the stream sends).
inline bool showsDepth(const tarNel::ColorCloudPtr &cloud, const std::vector<float> &depth) {
    if (!cloud || cloud->size() != depth.size()) return false;
    for (std::size_t i = 0; i < depth.size(); ++i)
        if (std::fabs((*cloud)[i].z - std::round(depth[i])) > 0.01f) return false;
    return true;
}

// Whether the last coverage check links every camera and suggests nothing more.
inline bool covered(const rq6ui::Rq6MultiCameraCalibrationDialog &dialog) {
    const trivance::CoverageReport &r = dialog.lastCoverage();
    return r.ok && r.all_connected && r.suggestions.empty();
}

// Captures a pose at each placement of the board in turn, each once every camera's cloud in the window shows the
// board where it now stands, until the coverage check links every camera and at least `atLeast` poses are captured;
// `captured` counts the poses.
inline void captureUntilCovered(rq6ui::Rq6MainWindow &window, const QPointer<rq6ui::Rq6MultiCameraCalibrationDialog> &dialog,
                                QPushButton *capture, rq6test::BoardScene &scene, int &captured, int atLeast = 0) {
    captured = 0;
    for (int p = 0; p < scene.placementCount() && (!covered(*dialog) || captured < atLeast); ++p) {
        if (p > 0) scene.advance();
        ASSERT_EQ(scene.placement(), p);
        ASSERT_TRUE(waitFor(
            [&] {
                const auto &clouds = window.liveViewState().rawCloudByCamera;
                for (int cam = 0; cam < scene.cameraCount(); ++cam) {
                    const auto found = clouds.find(cam);
                    if (found == clouds.end() || !showsDepth(found->second, *scene.depthImage(cam, p))) return false;
                }
                return true;
            },
            60000))
            << "placement " << p;
        capture->click();
        ASSERT_TRUE(dialogIdle(dialog, 240000)) << "capture " << p;
        ASSERT_TRUE(dialog);
        ++captured;
    }
    ASSERT_TRUE(covered(*dialog)) << captured << " poses captured";
    ASSERT_GE(captured, atLeast) << "the scene has only " << scene.placementCount() << " placements";
}

} // namespace calibtest
