// As a new operator would calibrate: the main window connected to a fake center with a group of three cameras whose
// poses are known, the multi-camera calibration opened from the window, six board placements captured from the
// window's raw clouds (generated board scenes), the real library calibrating them, "完成标定" in operator mode, and
// the three extrinsics arriving at the center in one call, each within 2 mm and 0.2 degrees of the truth.
#include "../app/WindowTestEnvironment.h"

#include "BoardRigs.h"
#include "CalibrationWindowChecks.h"

#include "app/Rq6MainWindow.h"
#include "calibration/Rq6MultiCameraCalibrationDialog.h"
#include "live/LiveViewState.h"
#include "support/FakeCenter.h"
#include "support/FakeCenterState.h"

#include "msg.pb.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <Eigen/Geometry>

#include <gtest/gtest.h>

#include <cmath>

using namespace rq6ui;
using namespace calibtest;
using rq6test::FakeCenter;

namespace {

const std::string kSet = FakeCenter::cameraMethod("SetParamWithPose");

boardgen::DepthCamera rigCamera() {
    boardgen::DepthCamera camera = boardgen::DepthCamera::withFieldOfView(384, 320, 65.0f);
    camera.organised = true;
    return camera;
}

// Boards turned between neighbouring cameras and one in front of each end camera: every camera sees several, and
// some are seen by a part of the rig only.
std::vector<Placement> sixPlacements() {
    return {{0, 1224.0f, -10.0f, 90.0f, 5.0f, {150.0f, 0.0f}},  {0, 1368.0f, -15.0f, 80.0f, -10.0f, {250.0f, -120.0f}},
            {1, 1224.0f, -10.0f, 90.0f, 5.0f, {150.0f, 0.0f}},  {1, 1368.0f, -15.0f, 80.0f, -10.0f, {250.0f, -120.0f}},
            {0, 1224.0f, 10.0f, 0.0f, 0.0f, {0.0f, -100.0f}},   {2, 1224.0f, 10.0f, 0.0f, 0.0f, {0.0f, -100.0f}}};
}

Eigen::Matrix4f fromRowMajor(const CalibrationMatrix &m) {
    Eigen::Matrix4f out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out(r, c) = m[std::size_t(4 * r + c)];
    return out;
}

} // namespace

TEST(CalibrationAsANewUserWould, ThreeCamerasCalibrateAndTheirExtrinsicsReachTheCenter) {
    clearWindowSettings();
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QuietCalibrationQuestions quiet;

    // The center streams nothing of its own during the test: the window's raw clouds are the rig's.
    rq6test::FakeCenterOptions o;
    o.camerasPerGroup = 3;
    o.stream.intervalMs = 3600000;
    FakeCenter center(o);
    ASSERT_TRUE(center.start());
    center.editState([](rq6test::FakeCenterState &s) { s.setParamReplacesRecord = true; });
    std::unique_ptr<Rq6MainWindow> window;
    OperatorCalibration opened;
    ASSERT_NO_FATAL_FAILURE(openOperatorCalibration(center.host(), center.port(), tmp.filePath("data"), window, opened));
    const QPointer<Rq6MultiCameraCalibrationDialog> &dialog = opened.dialog;
    QPushButton *capture = opened.capture;
    QPushButton *calibrate = opened.calibrate;
    QLabel *banner = opened.banner;

    const boardgen::DataSetSpec spec =
        compactRoom(boardRig({-20.0f, 0.0f, 20.0f}, sixPlacements(), rigCamera(), 1, 1.0f, 11, 1400.0f));
    const auto idle = [&](int timeoutMs) { return dialogIdle(dialog, timeoutMs); };

    for (std::size_t p = 0; p < spec.placements.size(); ++p) {
        boardgen::Scene scene;
        scene.plate = spec.plate;
        scene.plate_pose = spec.placements[p].plate_pose;
        scene.room = spec.room;
        for (std::size_t cam = 0; cam < spec.cameras.size(); ++cam)
            window->liveViewState().rawCloudByCamera[int(cam)] =
                boardgen::render(scene, spec.cameras[cam].camera, spec.cameras[cam].pose, 300 + 10 * std::uint32_t(p) + std::uint32_t(cam))
                    .cloud;
        capture->click();
        ASSERT_TRUE(idle(240000)) << "capture " << p;
        ASSERT_TRUE(dialog);
    }
    for (int cam = 0; cam < 3; ++cam) EXPECT_GT(dialog->usablePoseCount(cam), 0) << "camera " << cam;

    ASSERT_EQ(calibrate->text(), "开始标定");
    calibrate->click();
    ASSERT_TRUE(idle(600000)) << "calibration";
    ASSERT_TRUE(dialog);
    ASSERT_EQ(dialog->lastCalibration().status, "success") << banner->text().toStdString();
    ASSERT_EQ(dialog->matrices().size(), 3u);
    const int ref = dialog->cameraIndexForFolder(QString::fromStdString(dialog->lastCalibration().ref_camera));
    ASSERT_GE(ref, 0);
    for (const auto &[index, m] : dialog->matrices()) {
        const Eigen::Matrix4f truth = rigTruth(spec, index, ref);
        EXPECT_LT(translationMm(fromRowMajor(m), truth), 2.0) << "camera " << index;
        EXPECT_LT(angleDeg(fromRowMajor(m), truth), 0.2) << "camera " << index;
    }

    // A passing full result: the operator's one button now finishes.
    ASSERT_EQ(calibrate->text(), "完成标定");
    const int sets = center.callCount(kSet);
    calibrate->click();
    ASSERT_TRUE(waitFor([&] { return center.callCount(kSet) > sets; }, 30000));
    EXPECT_EQ(center.callCount(kSet), sets + 1) << "one call for the group";
    const auto sent = center.calls(kSet).back().request<algPlatformGrpc::ParamWithPose>();
    ASSERT_EQ(sent.extrinsics_size(), 3);
    for (const auto &e : sent.extrinsics()) {
        const Eigen::Matrix4f truth = rigTruth(spec, e.camera_index(), ref);
        const Eigen::Matrix4f got = fromWire({e.matrix().begin(), e.matrix().end()});
        EXPECT_LT(translationMm(got, truth), 2.0) << "camera " << e.camera_index() << " on the wire";
        EXPECT_LT(angleDeg(got, truth), 0.2) << "camera " << e.camera_index() << " on the wire";
    }
    EXPECT_TRUE(waitFor([&] { return dialog.isNull() || !dialog->isVisible(); }, 5000)) << "the dialog closes";
    window.reset();
}
