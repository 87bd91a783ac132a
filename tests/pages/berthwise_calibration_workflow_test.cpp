// A near/far docking calibration run driven through a scripted port: the camera answers when the test says so,
// timers fire when the test says so, and the rig provides the near and far results.

#include "pages/docking/BerthwiseCalibrationConfigs.h"
#include "pages/docking/BerthwiseCalibrationWorkflow.h"
#include "pages/docking/BerthwiseReadback.h"
#include "support/BerthwiseDocuments.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <deque>
#include <functional>
#include <string>
#include <vector>

using nlohmann::json;
using namespace rq6ui;
namespace gt = algPlatform::GrpcTypes;
using Workflow = BerthwiseCalibrationWorkflow;
using S = BerthwiseCalibrationState;

namespace {

const char *kDevice = R"({"pipeline":"p3d","common":{"t":[5,6,7]},"p3d":{"ground_y":100}})";

gt::ParamWithPose deviceRecord() {
    gt::ParamWithPose record;
    record.global_matrix.matrix = {0, 0, 0, 1.0f, -2.0f, 0.5f};
    record.params.push_back({kBerthwiseAlgorithmType, kDevice});
    record.switches.push_back({kBerthwiseAlgorithmType, true, true, 0});
    return record;
}

// The camera keeps what was deployed and reads it back, unless told to spoil the readback.
struct ScriptedPort : Workflow::Port {
    using Record = gt::ParamWithPose;
    Workflow::Context now;
    gt::ParamWithPose device = deviceRecord();
    std::deque<std::function<void()>> pendingCalls;
    std::vector<std::function<void()>> timers;
    std::vector<std::string> calls, logs, banners;
    std::vector<gt::ParamWithPose> deployed;
    bool spoilReadback = false;
    int applied = 0, finalApplied = 0, staleParameters = 0, unrestored = 0;

    void readConfig(std::function<void(BerthwiseCallStatus, Record)> done) override {
        calls.push_back("get");
        pendingCalls.push_back([this, done] { done({0, "ok"}, device); });
    }
    void deployAndRead(const Record &sent,
                       std::function<void(BerthwiseCallStatus, bool, Record)> done) override {
        calls.push_back("set");
        deployed.push_back(sent);
        pendingCalls.push_back([this, sent, done] {
            device = sent;
            Record readback = sent;
            if (spoilReadback) readback.global_matrix.matrix[3] += 1.0f;
            done({0, "ok"}, true, readback);
        });
    }
    void triggerOnce(std::function<void(BerthwiseCallStatus)> done) override {
        calls.push_back("trigger");
        pendingCalls.push_back([done] { done({0, "ok"}); });
    }
    void runBackground(std::function<std::function<void()>()> work) override {
        pendingCalls.push_back([work] { work()(); });
    }
    void armTimer(int milliseconds, std::function<void()> fired) override {
        EXPECT_EQ(milliseconds, 60000);
        timers.push_back(std::move(fired));
    }
    void banner(const std::string &text, BerthwiseBannerRole) override { banners.push_back(text); }
    void log(const std::string &line) override { logs.push_back(line); }
    void controlsChanged() override {}
    void showInvalidCapture(const std::string &reason) override { banners.push_back("invalid: " + reason); }
    void configurationApplied(const Record &, bool finalApply) override {
        ++applied;
        if (finalApply) ++finalApplied;
    }
    void parametersStale() override { ++staleParameters; }
    void originalLeftUnrestored() override { ++unrestored; }
    std::string localizeReason(const std::string &reason) override { return "<" + reason + ">"; }
    Workflow::Context context() override { return now; }

    void answerNext() {
        auto call = std::move(pendingCalls.front());
        pendingCalls.pop_front();
        call();
    }
    void answerAll() {
        while (!pendingCalls.empty()) {
            auto call = std::move(pendingCalls.front());
            pendingCalls.pop_front();
            call();
        }
    }
};

json dockingOf(const gt::ParamWithPose &config) {
    return json::parse(config.params.front().param_json);
}

struct Run : ::testing::Test {
    ScriptedPort port;
    Workflow workflow{port};
    rq6test::BerthwiseRig rig;
    std::uint64_t frameSeq = 0, timestamp = 1000, results = 0;

    void SetUp() override {
        port.now.connected = true;
        port.now.dockingCurrent = true;
        port.now.selectedIndex = 0;
        port.now.cameraEpoch = 7;
        port.now.cameraId = "group-a";
        port.now.centerKey = "center-1";
        port.now.counters.configEpoch = 3;
        rig.cameraToVehicle = rq6test::multiply(rq6test::rotationX(12.0), rq6test::rotationY(-7.0));
        rig.retreatMm = 650.0;
    }
    void start() {
        workflow.start(R"({"enable":true})", json(), 350.0f, false);
        port.answerAll();
    }
    // A depth frame buffered and the result computed from it.
    void deliver(bool far) {
        ++frameSeq;
        ++results;
        timestamp += 100;
        port.now.counters = {results, frameSeq, timestamp, port.now.counters.configEpoch};
        const CaptureArrival arrival{results, timestamp, frameSeq, timestamp, port.now.counters.configEpoch};
        workflow.handleResult(timestamp, 0, rq6test::berthwiseV3Document(rig.pallet(far), "legacy_p3d").dump(),
                              &arrival);
        port.answerAll();
    }
    void runToCandidate() {
        start();
        deliver(false);
        ASSERT_EQ(workflow.berthwiseCalibration.state, S::ReadyFar) << port.banners.back();
        workflow.click();
        deliver(true);
        ASSERT_EQ(workflow.berthwiseCalibration.state, S::Solved) << port.banners.back();
    }
};

} // namespace

TEST_F(Run, FromStartToAppliedDeploysTheRigTruth) {
    start();
    ASSERT_EQ(port.calls, (std::vector<std::string>{"get", "set", "trigger"}));
    // The capture settings: zero global pose, not saved, three legs with auto ground.
    const json temporary = dockingOf(port.deployed[0]);
    EXPECT_EQ(port.deployed[0].global_matrix.matrix, std::vector<float>(6, 0.0f));
    EXPECT_EQ(temporary["save"], false);
    EXPECT_EQ(temporary["p3d"]["auto_ground"], true);
    EXPECT_EQ(temporary["common"]["three_leg"], true);
    // The near capture was requested without a click.
    EXPECT_EQ(workflow.berthwiseCalibration.state, S::NearRequested);

    deliver(false);
    EXPECT_EQ(workflow.berthwiseCalibration.state, S::ReadyFar);
    workflow.click();
    EXPECT_EQ(workflow.berthwiseCalibration.state, S::FarRequested);
    deliver(true);
    ASSERT_EQ(workflow.berthwiseCalibration.state, S::Solved) << port.banners.back();
    EXPECT_EQ(port.banners.back().rfind("待应用：RX=", 0), 0u) << port.banners.back();
    // The rig's P3D samples carry a ground estimate: the height is written and both grounds are shown.
    EXPECT_NE(port.banners.back().find(" 应用时将写入基准高度 "), std::string::npos);
    EXPECT_NE(port.banners.back().find(" 近端： 地面候选="), std::string::npos) << port.banners.back();

    workflow.click();
    port.answerAll();
    EXPECT_EQ(workflow.berthwiseCalibration.state, S::Applied) << port.banners.back();
    EXPECT_FALSE(workflow.berthwiseCalibrationRunning);
    EXPECT_FALSE(workflow.calibrationOriginalSaved);
    EXPECT_TRUE(workflow.mayClose());
    EXPECT_EQ(port.finalApplied, 1);
    EXPECT_EQ(port.applied, 2); // the capture settings and the apply, each verified
    EXPECT_EQ(port.staleParameters, 1);

    const gt::ParamWithPose &sent = port.deployed.back();
    const json docking = dockingOf(sent);
    EXPECT_EQ(docking["save"], true);
    std::vector<float> pose = sent.global_matrix.matrix;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pose[static_cast<std::size_t>(i)], 0.0f);
        pose[static_cast<std::size_t>(i)] = docking["common"]["t"][i].get<float>();
    }
    const Transform4 actual = poseToTransform(pose, false);
    const auto &r = rig.cameraToVehicle;
    const rq6test::Vec3 p = rig.pallet(false).reference;
    const Transform4 truth = composeTransform(r, {-(r[0] * p[0] + r[1] * p[1] + r[2] * p[2]), 0.0, -350.0});
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(actual(i, j), truth(i, j), 1e-4 * 3.14159265358979 / 180.0);
        EXPECT_NEAR(actual(i, 3), truth(i, 3), 0.01);
    }
}

TEST_F(Run, StaleResultsAndTimeouts) {
    start();
    // A result from a frame buffered before the request is not this capture's sample.
    const CaptureArrival old{1, 900, 0, 900, 3};
    workflow.handleResult(900, 0, "{}", &old);
    EXPECT_EQ(workflow.berthwiseCalibration.state, S::NearRequested);
    // One matching no buffered frame is ignored too.
    workflow.handleResult(5000, 0, "{}", nullptr);
    EXPECT_EQ(workflow.berthwiseCalibration.state, S::NearRequested);

    // The request times out back to the operator; the old timer never fires into the next step.
    auto nearTimeout = port.timers.back();
    nearTimeout();
    EXPECT_EQ(workflow.berthwiseCalibration.state, S::ReadyNear);
    EXPECT_EQ(port.banners.back(), "等待本端有效数据超时，请检查识别结果后重采。");
    workflow.click();
    EXPECT_EQ(workflow.berthwiseCalibration.state, S::NearRequested);
    nearTimeout();
    EXPECT_EQ(workflow.berthwiseCalibration.state, S::NearRequested);

    // The configuration epoch moved since the capture settings took effect: the next click aborts and restores.
    port.timers.back()();
    port.now.counters.configEpoch = 4;
    workflow.click();
    port.answerAll();
    EXPECT_EQ(workflow.berthwiseCalibration.state, S::Ended);
    EXPECT_EQ(port.banners.back(), "外参已变化，请重新开始标定。 原配置已恢复并回读确认。");
    EXPECT_EQ(dockingOf(port.deployed.back())["save"], false);
    EXPECT_EQ(port.deployed.back().global_matrix.matrix, deviceRecord().global_matrix.matrix);
    EXPECT_FALSE(workflow.calibrationOriginalSaved);
}

TEST_F(Run, CancelWhileTheCaptureSettingsAreDeployedIsDeferred) {
    workflow.start(R"({"enable":true})", json(), 350.0f, false);
    port.answerNext(); // the read; the deploy of the capture settings is now in flight
    ASSERT_TRUE(workflow.calibrationRequestBusy);
    bool ran = false;
    workflow.abort("已取消近远端标定。", [&ran] { ran = true; });
    EXPECT_EQ(port.banners.back(), "已取消近远端标定。 等待当前请求结束后恢复原配置…");
    EXPECT_EQ(port.logs.back().rfind("[WARN]", 0), 0u); // the dropped continuation is said
    port.answerAll();
    EXPECT_FALSE(ran);
    EXPECT_EQ(port.calls, (std::vector<std::string>{"get", "set", "set"})); // no trigger: no capture was asked
    EXPECT_EQ(workflow.berthwiseCalibration.state, S::Ended);
    EXPECT_EQ(port.device.global_matrix.matrix, deviceRecord().global_matrix.matrix);
    EXPECT_EQ(json::parse(port.device.params[0].param_json)["common"]["t"], json::array({5, 6, 7}));
    EXPECT_TRUE(workflow.mayClose());
}

TEST_F(Run, ReadbackMismatchOnApplyRestoresSaved) {
    runToCandidate();
    port.spoilReadback = true;
    workflow.click();
    port.answerAll(); // the apply is refused by its readback; the restore reads back spoiled too
    EXPECT_EQ(workflow.berthwiseCalibration.state, S::Ended);
    ASSERT_EQ(port.deployed.size(), 3u);
    // The camera took the saved apply, so the restore is saved as well.
    EXPECT_EQ(dockingOf(port.deployed[2])["save"], true);
    EXPECT_TRUE(workflow.calibrationOriginalSaved);
    EXPECT_FALSE(workflow.mayClose());
    // The banners carry the readback's reason in the operator's words, the log the sentence as written.
    const std::string reason = "calibration transform readback does not match the request";
    EXPECT_EQ(port.banners.back(), "标定下发或回读失败：<" + reason + "> 恢复未完成：<" + reason + ">。请点击恢复重试。");
    EXPECT_EQ(std::count(port.logs.begin(), port.logs.end(), "[WARN] Berthwise calibration: " + reason), 2);
    EXPECT_EQ(port.unrestored, 1);
    // A camera that fails the restore would keep the window open for good: closing anyway is offered.
    EXPECT_EQ(workflow.closeRule(), Workflow::CloseRule::RestoreFailedOrCloseAnyway);

    // The click on the still-saved original restores it again.
    port.spoilReadback = false;
    workflow.click();
    port.answerAll();
    EXPECT_EQ(dockingOf(port.deployed.back())["save"], true);
    EXPECT_FALSE(workflow.calibrationOriginalSaved);
    // The restore is done: the banner no longer says it is under way.
    EXPECT_EQ(port.banners.back(), "原配置已恢复并回读确认。");
    EXPECT_EQ(workflow.closeRule(), Workflow::CloseRule::Close);
    EXPECT_EQ(port.unrestored, 1);
}

TEST_F(Run, TimeoutWhileApplyingAborts) {
    runToCandidate();
    workflow.click();
    port.timers.back()(); // 60 s in state 9, the deploy still in flight
    EXPECT_EQ(workflow.pendingCalibrationAbort, "标定请求超时。");
    port.answerAll();
    EXPECT_EQ(workflow.berthwiseCalibration.state, S::Ended);
    EXPECT_EQ(port.banners.back(), "标定请求超时。 原配置已恢复并回读确认。");
}

TEST_F(Run, DisconnectStopsWithoutRestoreAndRefusesOtherGroups) {
    start();
    port.now.cameraEpoch = 8; // the connection was made again
    deliver(false);
    EXPECT_EQ(workflow.berthwiseCalibration.state, S::Ended);
    EXPECT_EQ(port.banners.back(), "标定期间相机或算法已变化。 原配置尚未恢复，请重连原相机后恢复。");
    EXPECT_TRUE(workflow.calibrationOriginalSaved);
    EXPECT_EQ(port.unrestored, 1) << "the window's cache gives way to the page";
    EXPECT_FALSE(workflow.mayClose());
    workflow.resetView();
    EXPECT_EQ(workflow.berthwiseCalibration.state, S::Idle);
    EXPECT_TRUE(workflow.calibrationOriginalSaved);

    // Not connected to the original group: closing is refused but may be forced, and that is logged.
    EXPECT_EQ(workflow.closeRule(), Workflow::CloseRule::Refuse);
    port.now.cameraId = "group-b";
    EXPECT_EQ(workflow.closeRule(), Workflow::CloseRule::RefuseOrCloseAnyway);
    workflow.closingUnrestored();
    EXPECT_EQ(port.logs.back(), "[WARN] 窗口已关闭，相机组 group-a 的原配置尚未恢复");
    const std::size_t deploys = port.deployed.size();
    workflow.click();
    EXPECT_EQ(port.banners.back(), "请先连接上一轮标定的原相机并恢复外参。");
    EXPECT_EQ(port.deployed.size(), deploys);

    port.now.cameraId = "group-a";
    workflow.click();
    port.answerAll();
    EXPECT_FALSE(workflow.calibrationOriginalSaved);
    EXPECT_EQ(port.device.global_matrix.matrix, deviceRecord().global_matrix.matrix);
    EXPECT_EQ(workflow.closeRule(), Workflow::CloseRule::Close);
}

TEST_F(Run, AnswersAfterAResetChangeNothing) {
    workflow.start(R"({"enable":true})", json(), 350.0f, false);
    port.answerNext(); // the deploy of the capture settings is in flight
    workflow.resetView();
    port.answerAll();
    EXPECT_EQ(workflow.berthwiseCalibration.state, S::Idle);
    EXPECT_EQ(port.applied, 0);
    EXPECT_EQ(port.calls, (std::vector<std::string>{"get", "set"}));
    EXPECT_EQ(port.logs.back().rfind("[WARN]", 0), 0u);
}

TEST_F(Run, RestoreBeforeOtherWork) {
    int ran = 0;
    EXPECT_EQ(workflow.restoreOriginalConfigThen([&ran] { ++ran; }), Workflow::Continuation::Ran);
    EXPECT_EQ(ran, 1);

    // Temporary pallet settings are out: the original comes back first, then the work runs.
    workflow.temporaryCalibrationSettingsActive = true;
    workflow.calibrationOriginalSaved = true;
    workflow.calibrationOriginalConfig = reduceBerthwiseConfig(deviceRecord());
    workflow.calibrationCameraId = "group-a";
    workflow.calibrationCenterKey = "center-1";
    workflow.calibrationCameraIndex = 0;
    workflow.calibrationCameraEpoch = 7;

    port.spoilReadback = true;
    EXPECT_EQ(workflow.restoreOriginalConfigThen([&ran] { ++ran; }), Workflow::Continuation::Waits);
    port.answerAll();
    EXPECT_EQ(ran, 1); // a failed restore keeps the settings pending, and says the work did not run
    EXPECT_EQ(port.logs.back(), "[WARN] 托盘标定：原配置未恢复，后续操作已取消");
    EXPECT_TRUE(workflow.temporaryCalibrationSettingsActive);
    EXPECT_EQ(dockingOf(port.deployed.back())["save"], false);

    port.spoilReadback = false;
    EXPECT_EQ(workflow.restoreOriginalConfigThen([&ran] { ++ran; }), Workflow::Continuation::Waits);
    port.answerAll();
    EXPECT_EQ(ran, 2);
    EXPECT_FALSE(workflow.temporaryCalibrationSettingsActive);

    workflow.temporaryCalibrationSettingsActive = true;
    port.now.centerKey = "center-2";
    EXPECT_EQ(workflow.restoreOriginalConfigThen([&ran] { ++ran; }), Workflow::Continuation::Dropped);
    EXPECT_EQ(port.banners.back(), "请先连接上一轮标定的原相机并恢复外参。");
}

TEST_F(Run, EditorEventsAbortARunningCalibrationAndRestore) {
    struct Case {
        const char *reason;
        std::function<void(Workflow &)> event;
    };
    const Case cases[] = {
        {"已取消近远端标定。", [](Workflow &w) { w.cancelRequested(); }},
        {"重新标定前先恢复原配置。", [](Workflow &w) { w.restartRequested(); }},
        {"安装偏移发生变化，请重新开始。", [](Workflow &w) { w.rotationCenterChanged(); }},
        {"标定期间参数发生变化，请重新开始。", [](Workflow &w) { EXPECT_FALSE(w.paramsEdited()); }},
        {"标定期间外参被修改，请重新开始。", [](Workflow &w) { EXPECT_FALSE(w.extrinsicEdited()); }},
    };
    for (const Case &c : cases) {
        ScriptedPort scripted;
        scripted.now = port.now;
        Workflow run(scripted);
        run.start(R"({"enable":true})", json(), 350.0f, false);
        scripted.answerAll();
        ASSERT_EQ(run.berthwiseCalibration.state, S::NearRequested) << c.reason;
        c.event(run);
        scripted.answerAll();
        EXPECT_EQ(run.berthwiseCalibration.state, S::Ended) << c.reason;
        // A reason that is the restore itself is over once it is done: the banner then says only that.
        const bool restoreWasTheReason = std::string(c.reason) == "重新标定前先恢复原配置。";
        EXPECT_EQ(scripted.banners.back(), restoreWasTheReason ? std::string("原配置已恢复并回读确认。")
                                                               : std::string(c.reason) + " 原配置已恢复并回读确认。");
        EXPECT_EQ(scripted.device.global_matrix.matrix, deviceRecord().global_matrix.matrix) << c.reason;
        EXPECT_FALSE(run.calibrationOriginalSaved) << c.reason;
    }

    // Not running: edits go on, a changed rotation centre or a restart resets the view.
    std::vector<std::string> resets;
    workflow.viewReset = [&resets](const std::string &text) { resets.push_back(text); };
    EXPECT_TRUE(workflow.paramsEdited());
    EXPECT_TRUE(workflow.extrinsicEdited());
    workflow.cancelRequested();
    workflow.rotationCenterChanged();
    workflow.restartRequested();
    // Near data taken against the old distance is what a changed distance asks to take again; before any, nothing is.
    workflow.calibrationNearJson = "{}";
    workflow.rotationCenterChanged();
    EXPECT_EQ(resets, (std::vector<std::string>{"先近端，后远端。", "先近端，后远端。",
                                                "旋转中心距离已更改，请重新采集近端数据。"}));
    EXPECT_TRUE(port.calls.empty());
}

TEST_F(Run, TemporaryPalletSettingsAreRestoredBeforeOtherWork) {
    workflow.deployCalibrationSettings(json{{"pallet_width", 1100}}, false);
    port.answerAll();
    ASSERT_EQ(port.calls, (std::vector<std::string>{"get", "set"}));
    EXPECT_EQ(port.banners.back(), "标定托盘设置已临时下发。");
    const json sent = dockingOf(port.deployed.back());
    EXPECT_EQ(sent["p3d"]["pallet_width"], 1100);
    EXPECT_EQ(sent["save"], false);
    EXPECT_EQ(port.deployed.back().global_matrix.matrix, deviceRecord().global_matrix.matrix);
    EXPECT_TRUE(workflow.temporaryCalibrationSettingsActive);
    EXPECT_FALSE(workflow.mayClose());

    // Again: the kept original is the base, no new read.
    workflow.deployCalibrationSettings(json{{"pallet_width", 1200}}, false);
    port.answerAll();
    EXPECT_EQ(port.calls, (std::vector<std::string>{"get", "set", "set"}));
    EXPECT_EQ(dockingOf(port.deployed.back())["p3d"]["pallet_width"], 1200);
    EXPECT_FALSE(dockingOf(workflow.calibrationOriginalConfig)["p3d"].contains("pallet_width"));

    // A calibration start waits for the restore, which brings back the device's own document.
    bool started = false;
    EXPECT_EQ(workflow.restoreOriginalConfigThen([&started] { started = true; }), Workflow::Continuation::Waits);
    port.answerAll();
    EXPECT_TRUE(started);
    EXPECT_FALSE(json::parse(port.device.params[0].param_json)["p3d"].contains("pallet_width"));
    EXPECT_FALSE(workflow.temporaryCalibrationSettingsActive);
    EXPECT_TRUE(workflow.mayClose());
}

TEST_F(Run, TemporaryPalletSettingsNeedAPureThreeDBase) {
    port.device.params[0].param_json = R"({"pipeline":"ai","p3d":{}})";
    workflow.deployCalibrationSettings(json{{"pallet_width", 1100}}, false);
    port.answerAll();
    EXPECT_EQ(port.calls, (std::vector<std::string>{"get"}));
    EXPECT_EQ(port.banners.back(), "未获取有效的纯 3D 原参数，未下发标定设置。");
    EXPECT_EQ(port.logs.back(), "[WARN] 未获取有效的纯 3D 原参数，未下发标定设置。") << "the footer shows it too";
    EXPECT_FALSE(workflow.berthwiseCalibrationRunning);
    EXPECT_FALSE(workflow.temporaryCalibrationSettingsActive);
}

TEST(BerthwiseGroundText, ShownOnlyForAPureThreeDGround) {
    const auto same = [](const std::string &source) { return source; };
    BerthwiseGroundInfo ground;
    EXPECT_EQ(berthwiseGroundText(ground, same), "");
    ground = {true, 812.26, 800.0, "lower_edge"};
    EXPECT_EQ(berthwiseGroundText(ground, same), " 地面候选=812.3 mm，检测使用=800.0 mm；横梁参考：下边缘。");
    ground.heightReference = "upper";
    EXPECT_EQ(berthwiseGroundText(ground, same), " 地面候选=812.3 mm，检测使用=800.0 mm；横梁参考：上边缘。");
}
