// The near/far docking calibration against the fake center's pallet scene, as a newcomer tries it: the center's
// docking camera streams depth frames and computes the pallet from each, near first and far after the vehicle
// retreated. From "Calibrate near" to "apply" the calibration takes the results off the real stream, and what it
// deploys at the end is the rig's mounting, with every temporary calibration setting gone again.
#include "WindowTestEnvironment.h"

#include "app/BerthwiseCalibrationWindowPort.h"
#include "app/Rq6MainWindow.h"
#include "live/LiveConnection.h"
#include "pages/docking/Rq6BerthwiseParams.h"
#include "pages/docking/Rq6BerthwiseParamsForm.h"
#include "params/ExtrinsicWireUnit.h"
#include "support/FakeCenter.h"
#include "support/FakeCenterState.h"
#include "support/PalletScene.h"
#include "support/ParamFixtures.h"

#include "msg.pb.h"

#include <QDoubleSpinBox>
#include <QLabel>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace rq6ui;
using nlohmann::json;
using rq6test::FakeCenter;
using S = BerthwiseCalibrationState;

namespace {

constexpr float kDistance = 350.0f;

json dockingOf(const algPlatformGrpc::ParamWithPose &record) {
    for (const auto &entry : record.params())
        if (entry.algorithm_type() == 3) return json::parse(entry.param_json());
    return json();
}

std::vector<float> globalOf(const algPlatformGrpc::ParamWithPose &record) {
    return {record.global_matrix().matrix().begin(), record.global_matrix().matrix().end()};
}

} // namespace

TEST(NearFarOnThePalletScene, FromCalibrateNearToApplyTheGroupHoldsTheMountingAndNoTemporarySetting) {
    clearWindowSettings();
    rq6test::FakeCenterOptions o;
    o.stream.intervalMs = 60;
    o.stream.width = 160;
    o.stream.height = 120;
    o.stream.algorithmType = 3;
    auto scene = std::make_shared<rq6test::PalletScene>();
    o.stream.scene = scene;
    FakeCenter center(o);
    ASSERT_TRUE(center.start());
    // The device runs docking with its own document (without a 3x3 `common.R`, which a readback could not prove)
    // under a global pose of its own.
    json original = json::parse(rq6test::fixtureParams(3));
    original["common"].erase("R");
    const std::vector<float> originalPose{0.0f, 0.0f, 0.0f, 1.5f, -2.0f, 0.5f};
    center.editState(
        [&](rq6test::FakeCenterState &s) { rq6test::runDockingOnly(s.groups.front(), original.dump(), originalPose); });

    std::unique_ptr<Rq6MainWindow> window = openWindowOnCenter(center.host(), center.port(), nullptr);
    window->show();
    BerthwiseCalibrationWindowPort &side = window->berthwiseCalibration();
    side.questions.confirmStart = [](QWidget *, const QString &, const QString &) { return true; };
    side.timer = [](int, std::function<void()>) {}; // the 60 s time-out never fires here
    const auto editor = [&] { return window->findChild<Rq6BerthwiseParams *>(); };
    ASSERT_TRUE(processEventsUntil([&] {
        return window->algorithmType() == 3 && editor() && editor()->hasLoadedParams() &&
               window->liveConnection().currentCameraGroupIndex >= 0;
    }));
    const auto state = [&] { return side.workflow.berthwiseCalibration.state; };
    const auto banner = [&] { return editor()->ui().calibrationStatus->text().toStdString(); };
    const auto reach = [&](std::int32_t wanted) { return processEventsUntil([&] { return state() == wanted; }, 60000); };

    // "Calibrate near": the near pallet comes with the next results of the stream.
    editor()->ui().rotationCenterDistance->setValue(kDistance);
    emit editor()->calibrateRequested();
    ASSERT_TRUE(reach(S::ReadyFar)) << banner();
    // The vehicle retreats; "Calibrate far".
    scene->setFar(true);
    emit editor()->calibrateRequested();
    ASSERT_TRUE(reach(S::Solved)) << banner();
    // "Apply".
    emit editor()->calibrateRequested();
    ASSERT_TRUE(reach(S::Applied)) << banner();

    // The group holds the mounting: the rotation in the global pose, the translation in the document.
    const algPlatformGrpc::ParamWithPose held = center.state().groups.front().info.param_with_pose();
    const json docking = dockingOf(held);
    std::vector<float> pose = globalOf(held);
    ASSERT_EQ(pose.size(), 6u);
    for (int i = 0; i < 3; ++i) pose[std::size_t(i)] = docking["common"]["t"][i].get<float>();
    const Transform4 actual = poseToTransform(pose, extrinsicWireUsesRadians());
    const auto &r = scene->rig().cameraToVehicle;
    const rq6test::Vec3 p = scene->rig().pallet(false).reference;
    const Transform4 truth = composeTransform(r, {-(r[0] * p[0] + r[1] * p[1] + r[2] * p[2]), 0.0, -kDistance});
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(actual(i, j), truth(i, j), 1e-4 * 3.14159265358979 / 180.0);
        EXPECT_NEAR(actual(i, 3), truth(i, 3), 0.01);
    }
    // Nothing of the temporary settings stays: the device's document comes back but for the calibrated
    // translation, saved as usual.
    // The device's own document is the base of the run as a merge patch, so its null members fall away, and the
    // transient calibration keys are not kept.
    json expected = json::object();
    expected.merge_patch(original);
    if (expected.contains("extrinsic_calibration") && expected["extrinsic_calibration"].is_object()) {
        expected["extrinsic_calibration"].erase("reference_forward_mm");
        expected["extrinsic_calibration"].erase("reference_vertical_mm");
        if (expected["extrinsic_calibration"].empty()) expected.erase("extrinsic_calibration");
    }
    expected["common"]["t"] = docking["common"]["t"];
    json got = docking;
    got.erase("save");
    expected.erase("save");
    got.erase("enable");
    expected.erase("enable");
    if (got["common"].contains("R") && !original["common"].contains("R")) got["common"].erase("R");
    EXPECT_EQ(got, expected);
    EXPECT_EQ(docking["save"], true);
    EXPECT_TRUE(window->close()) << "nothing left to restore";
}
