#pragma once
// The near/far docking calibration through the whole window against a fake center in this process: the docking
// editor's signals start, capture, apply and abort it, the results come down the real result stream and are matched
// to the depth frames the window buffered, and every deploy reaches the center in the order the run needs.
#include "WindowTestEnvironment.h"

#include "app/BerthwiseCalibrationWindowPort.h"
#include "app/Permissions.h"
#include "app/Rq6MainWindow.h"
#include "app/Rq6MainWindowForm.h"
#include "app/WindowQuestions.h"
#include "app/i18n/Placeholders.h"
#include "devices/CameraCards.h"
#include "live/LiveConnection.h"
#include "live/LiveViewState.h"
#include "live/ResultsState.h"
#include "pages/docking/BerthwiseCalibrationConfigs.h"
#include "pages/docking/Rq6BerthwiseParams.h"
#include "pages/docking/Rq6BerthwiseParamsForm.h"
#include "params/ExtrinsicWireUnit.h"
#include "support/BerthwiseDocuments.h"
#include "support/FakeCenter.h"
#include "support/FakeCenterState.h"
#include "support/ParamFixtures.h"

#include "msg.pb.h"

#include <QApplication>
#include <QCheckBox>
#include <QToolButton>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QMessageBox>
#include <QScrollBar>
#include <QTimer>
#include <QTest>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <memory>

#include <gtest/gtest.h>

namespace rq6test {

using namespace rq6ui;
using json = nlohmann::json;
using S = BerthwiseCalibrationState;

inline const std::string kGet = FakeCenter::cameraMethod("GetParamWithPose");
inline const std::string kSet = FakeCenter::cameraMethod("SetParamWithPose");
inline const std::string kTrigger = FakeCenter::cameraMethod("TriggerAlgorithmOnce");
inline constexpr float kDistance = 350.0f;
inline const QString kResetOffer = QStringLiteral("点击“重置相机外参”可将本相机组的全部相机外参重置为单位矩阵并下发。");

inline json dockingOf(const algPlatformGrpc::ParamWithPose &record) {
    for (const auto &entry : record.params())
        if (entry.algorithm_type() == 3) return json::parse(entry.param_json());
    return json();
}

// The fake center's docking document as a docking camera keeps it: its own keys, `save`, and `common.R` as three
// angles.
inline std::string deviceDocument() { return rq6test::fixtureParams(3); }

inline std::vector<float> globalOf(const algPlatformGrpc::ParamWithPose &record) {
    return {record.global_matrix().matrix().begin(), record.global_matrix().matrix().end()};
}

// Two camera groups of one camera each running pallet docking; results come only when the test sends them.
struct CalibrationWindow : ::testing::Test {
    std::unique_ptr<FakeCenter> center;
    std::unique_ptr<Rq6MainWindow> window;
    QStringList warnings;
    rq6test::BerthwiseRig rig;
    const std::vector<float> originalPose{0.0f, 0.0f, 0.0f, 1.5f, -2.0f, 0.5f};
    std::vector<std::function<void()>> timers;
    std::vector<float> firstGroupCameraPose; // a per-camera pose on group 0 when not empty
    int closeBoxes = 0;
    bool closeBoxOffered = false;
    bool closeRestoreOffered = false;
    QString closeText;
    bool closeAnyway = false;
    bool restoreAndClose = false;
    const char *level = "3";

    void SetUp() override {
        clearWindowSettings();
        rq6test::FakeCenterOptions o;
        o.groups = 2;
        o.stream.intervalMs = 40;
        o.stream.periodicResults = false;
        o.stream.algorithmType = 3;
        center = std::make_unique<FakeCenter>(o);
        ASSERT_TRUE(center->start());
        serveDocking(deviceDocument());
        rig.cameraToVehicle = rq6test::multiply(rq6test::rotationX(12.0), rq6test::rotationY(-7.0));
        rig.retreatMm = 650.0;
        window = openWindowOnCenter(center->host(), center->port(), &warnings, level);
        window->show();
        BerthwiseCalibrationWindowPort &side = window->berthwiseCalibration();
        side.questions.confirmStart = [](QWidget *, const QString &, const QString &) { return true; };
        side.questions.refuseClose = [this](QWidget *, const QString &, const QString &text, bool restore, bool offer) {
            ++closeBoxes;
            closeText = text;
            closeBoxOffered = offer;
            closeRestoreOffered = restore;
            return closeAnyway ? CloseAnswer::CloseAnyway : restoreAndClose ? CloseAnswer::RestoreThenClose
                                                                             : CloseAnswer::Stay;
        };
        side.timer = [this](int milliseconds, std::function<void()> fired) {
            EXPECT_EQ(milliseconds, 60000);
            timers.push_back(std::move(fired));
        };
        ASSERT_TRUE(dockingLoaded());
    }
    void TearDown() override { window.reset(); }

    // Both groups run docking with `document`, the global pose as the original to restore.
    void serveDocking(const std::string &document) {
        center->editState([&](rq6test::FakeCenterState &s) {
            for (auto &group : s.groups) rq6test::runDockingOnly(group, document, originalPose);
            if (firstGroupCameraPose.empty()) return;
            auto *camera = s.groups.front().info.mutable_param_with_pose()->mutable_extrinsics();
            camera->Clear();
            auto *first = camera->Add();
            first->set_camera_index(0);
            for (float v : firstGroupCameraPose) first->add_matrix(v);
        });
    }
    bool dockingLoaded() {
        return processEventsUntil([&] {
            return window->algorithmType() == 3 && editor() && editor()->hasLoadedParams() &&
                   window->liveConnection().currentCameraGroupIndex >= 0;
        });
    }

    Rq6BerthwiseParams *editor() { return window->findChild<Rq6BerthwiseParams *>(); }
    BerthwiseCalibrationWorkflow &run() { return window->berthwiseCalibration().workflow; }
    std::int32_t state() { return run().berthwiseCalibration.state; }
    QString banner() { return editor()->ui().calibrationStatus->text(); }
    QString log() { return window->ui()->logView->recordText(); }
    bool waitState(std::int32_t wanted) { return processEventsUntil([&] { return state() == wanted; }, 30000); }
    algPlatformGrpc::ParamWithPose groupRecord(int k = 0) {
        return center->state().groups.at(static_cast<std::size_t>(k)).info.param_with_pose();
    }
    // Get, Set and Trigger at the selected group, in arrival order.
    std::vector<std::string> cameraCalls() {
        std::vector<std::string> out;
        for (const auto &call : center->calls()) {
            if (call.method == kGet) out.push_back("get");
            if (call.method == kSet) out.push_back("set");
            if (call.method == kTrigger) out.push_back("trigger");
        }
        return out;
    }
    std::vector<algPlatformGrpc::ParamWithPose> sets() {
        std::vector<algPlatformGrpc::ParamWithPose> out;
        for (const auto &call : center->calls(kSet)) out.push_back(call.request<algPlatformGrpc::ParamWithPose>());
        return out;
    }

    // Both groups on the pure 3D pipeline, whose calibration pallet settings can be deployed for a while.
    json serveP3dDocking() {
        json document = json::parse(deviceDocument());
        document["pipeline"] = "p3d";
        document["common"]["R"] = {0.0, 0.0, 0.0};
        document["p3d"] = {{"ground_y", 100}};
        serveDocking(document.dump());
        window->fetchParams();
        EXPECT_TRUE(processEventsUntil([&] { return editor()->pipelineMode() == QLatin1String("p3d"); }));
        EXPECT_TRUE(dockingLoaded());
        return document;
    }
    void deployPalletSettings() {
        center->clearCalls();
        emit editor()->calibrationSettingsDeployRequested();
        ASSERT_TRUE(processEventsUntil([&] { return !run().berthwiseCalibrationRunning; }));
        ASSERT_EQ(banner(), QStringLiteral("标定托盘设置已临时下发。"));
        ASSERT_TRUE(run().temporaryCalibrationSettingsActive);
        ASSERT_EQ(cameraCalls(), (std::vector<std::string>{"get", "set", "get"}));
        EXPECT_EQ(dockingOf(sets().back())["save"], false);
        center->clearCalls();
    }

    void start() {
        editor()->ui().rotationCenterDistance->setValue(kDistance);
        center->clearCalls();
        emit editor()->calibrateRequested();
    }
    // The camera computes the rig's near or far pallet from a depth frame it sends after the capture request.
    void deliver(bool far, const std::string &poseLevel = "p3d_mask", int retCode = 0) {
        const LiveViewState &live = window->liveViewState();
        const std::uint64_t requested = live.dockingFrames.dockingFrameSequence;
        ASSERT_TRUE(processEventsUntil([&] { return live.dockingFrames.dockingFrameSequence >= requested + 2; }));
        algPlatformGrpc::AlgoResult result;
        result.set_algorithm_type(3);
        result.set_ret_code(retCode);
        result.set_result_json(rq6test::berthwiseV3Document(rig.pallet(far), poseLevel).dump());
        center->editState([&](rq6test::FakeCenterState &s) { s.groups[0].scriptedResults.push_back(result); });
    }
    void runToNearRequested() {
        start();
        ASSERT_TRUE(waitState(S::NearRequested)) << banner().toStdString();
    }
    void runToCandidate() {
        runToNearRequested();
        deliver(false);
        ASSERT_TRUE(waitState(S::ReadyFar)) << banner().toStdString();
        emit editor()->calibrateRequested();
        ASSERT_EQ(state(), S::FarRequested);
        deliver(true);
        ASSERT_TRUE(waitState(S::Solved)) << banner().toStdString();
    }
    void expectRestored(const QString &reason) {
        ASSERT_TRUE(processEventsUntil([&] { return state() == S::Ended && !run().berthwiseCalibrationRunning; }))
            << banner().toStdString();
        // A reason that is the restore itself is over once it is done: the banner then says only that.
        const QStringList restores{QStringLiteral("重新标定前先恢复原配置。"), QStringLiteral("恢复上一轮标定前的配置。")};
        const QString done = QStringLiteral("原配置已恢复并回读确认。");
        EXPECT_EQ(banner(), restores.contains(reason) ? done : reason + " " + done);
        EXPECT_FALSE(run().calibrationOriginalSaved);
        EXPECT_EQ(globalOf(groupRecord()), originalPose) << "the center is back on its own pose";
    }
};

} // namespace rq6test
