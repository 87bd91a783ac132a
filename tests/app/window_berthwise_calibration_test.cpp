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

using namespace rq6ui;
using nlohmann::json;
using rq6test::FakeCenter;
using S = BerthwiseCalibrationState;

namespace {

const std::string kGet = FakeCenter::cameraMethod("GetParamWithPose");
const std::string kSet = FakeCenter::cameraMethod("SetParamWithPose");
const std::string kTrigger = FakeCenter::cameraMethod("TriggerAlgorithmOnce");
constexpr float kDistance = 350.0f;
const QString kResetOffer = QStringLiteral("点击“重置相机外参”可将本相机组的全部相机外参重置为单位矩阵并下发。");

json dockingOf(const algPlatformGrpc::ParamWithPose &record) {
    for (const auto &entry : record.params())
        if (entry.algorithm_type() == 3) return json::parse(entry.param_json());
    return json();
}

// The fake center's docking document as a docking camera keeps it: its own keys, `save`, and `common.R` as three
// angles.
std::string deviceDocument() { return rq6test::fixtureParams(3); }

std::vector<float> globalOf(const algPlatformGrpc::ParamWithPose &record) {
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

} // namespace

TEST_F(CalibrationWindow, RunsFromStartToAppliedWithTheRigsTruth) {
    const std::uint64_t generation = window->globalExtrinsicGeneration();
    const qint64 requests = window->resultsState().berthwiseRequestGeneration;
    runToNearRequested();
    EXPECT_GT(window->resultsState().berthwiseRequestGeneration, requests);
    EXPECT_EQ(cameraCalls(), (std::vector<std::string>{"get", "set", "get"})) << "read, capture settings, readback";
    const auto temporary = sets().at(0);
    EXPECT_EQ(globalOf(temporary), std::vector<float>(6, 0.0f));
    EXPECT_EQ(dockingOf(temporary)["save"], false);
    EXPECT_EQ(temporary.params(0).param_json().find('\n'), std::string::npos) << "written compactly";
    EXPECT_EQ(window->globalExtrinsicGeneration(), generation + 1);
    EXPECT_EQ(center->callCount(kTrigger), 0) << "continuous results need no trigger";

    deliver(false);
    ASSERT_TRUE(waitState(S::ReadyFar)) << banner().toStdString();
    EXPECT_TRUE(banner().startsWith(QStringLiteral("近端已保存。"))) << banner().toStdString();
    emit editor()->calibrateRequested();
    deliver(true);
    ASSERT_TRUE(waitState(S::Solved)) << banner().toStdString();
    EXPECT_TRUE(banner().startsWith(QStringLiteral("待应用：RX="))) << banner().toStdString();
    EXPECT_FALSE(window->close()) << "a candidate waits";

    emit editor()->calibrateRequested();
    ASSERT_TRUE(waitState(S::Applied)) << banner().toStdString();
    EXPECT_EQ(banner(), QStringLiteral("近远端标定完成。旋转和平移已下发并回读确认。"));
    EXPECT_TRUE(log().contains(QStringLiteral("[INFO] 托盘近远端标定已完成")));
    EXPECT_EQ(window->globalExtrinsicGeneration(), generation + 2) << "one per verified deploy";

    const auto applied = sets().back();
    const json docking = dockingOf(applied);
    EXPECT_EQ(docking["save"], true);
    std::vector<float> pose = globalOf(applied);
    ASSERT_EQ(pose.size(), 6u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pose[static_cast<std::size_t>(i)], 0.0f) << "the global pose carries the rotation only";
        pose[static_cast<std::size_t>(i)] = docking["common"]["t"][i].get<float>();
    }
    const Transform4 actual = poseToTransform(pose, extrinsicWireUsesRadians());
    const auto &r = rig.cameraToVehicle;
    const rq6test::Vec3 p = rig.pallet(false).reference;
    const Transform4 truth = composeTransform(r, {-(r[0] * p[0] + r[1] * p[1] + r[2] * p[2]), 0.0, -kDistance});
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(actual(i, j), truth(i, j), 1e-4 * 3.14159265358979 / 180.0);
        EXPECT_NEAR(actual(i, 3), truth(i, 3), 0.01);
    }
    // The editor and the cache follow the readback; the window may close again.
    EXPECT_EQ(json::parse(editor()->buildParamsJson().toStdString())["common"]["t"], docking["common"]["t"]);
    EXPECT_EQ(window->liveConnection().globalExtrinsic, globalOf(applied));
    EXPECT_TRUE(window->close());
}

// Each of the docking editor's changes under a running calibration aborts it and restores the original.
TEST_F(CalibrationWindow, EditorChangesAbortAndRestore) {
    struct Row {
        const char *reason;
        std::function<void(Rq6BerthwiseParams &)> change;
    };
    const Row rows[] = {
        {"已取消近远端标定。", [](Rq6BerthwiseParams &e) { emit e.calibrationCancelRequested(); }},
        {"重新标定前先恢复原配置。", [](Rq6BerthwiseParams &e) { emit e.calibrationRestartRequested(); }},
        {"标定期间参数发生变化，请重新开始。", [](Rq6BerthwiseParams &e) { emit e.edited(); }},
        {"标定期间外参被修改，请重新开始。", [](Rq6BerthwiseParams &e) { emit e.extrinsicEdited(); }},
        {"安装偏移发生变化，请重新开始。", [](Rq6BerthwiseParams &e) { e.ui().rotationCenterDistance->setValue(90.0); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.reason);
        runToNearRequested();
        const std::size_t before = sets().size();
        row.change(*editor());
        expectRestored(QString::fromUtf8(row.reason));
        ASSERT_EQ(sets().size(), before + 1);
        EXPECT_EQ(dockingOf(sets().back())["save"], false) << "a restore after capture settings is not saved";
        EXPECT_EQ(globalOf(sets().back()), originalPose);
    }
}

TEST_F(CalibrationWindow, CancelDuringTheCaptureSettingsWaitsForTheDeploy) {
    center->holdReplies(kSet);
    start();
    ASSERT_TRUE(processEventsUntil([&] { return center->heldReplies(kSet) == 1; }));
    emit editor()->calibrationCancelRequested();
    EXPECT_EQ(banner(), QStringLiteral("已取消近远端标定。 等待当前请求结束后恢复原配置…"));
    EXPECT_EQ(sets().size(), 1u) << "no second deploy while one is in flight";
    center->releaseReplies(kSet);
    expectRestored(QStringLiteral("已取消近远端标定。"));
    ASSERT_TRUE(center->waitForCalls(kGet, 4, 10000));
    EXPECT_EQ(cameraCalls(), (std::vector<std::string>{"get", "set", "get", "set", "get", "get"}))
        << "read, capture settings and readback, restore and readback, then the parameters again";
}

// The camera accepted the saved apply but reads back something else: the restore must be saved as well, or the
// device would come back with the rejected candidate at its next restart.
TEST_F(CalibrationWindow, ARestoreAfterAnAcceptedSavedApplyIsSaved) {
    runToCandidate();
    // The editor owns its count: the window reads the parameters again after the restore, and a read still under way
    // when this body returns runs the editor on the center's thread while the fixture closes the window, after the
    // locals here are gone.
    const auto readbacks = std::make_shared<std::atomic<int>>(0);
    center->setReplyEditor(kGet, [readbacks](google::protobuf::Message &reply) {
        if ((*readbacks)++ > 0) return;
        auto &record = static_cast<algPlatformGrpc::ParamWithPose &>(reply);
        record.mutable_global_matrix()->set_matrix(3, record.global_matrix().matrix(3) + 1.0f);
    });
    emit editor()->calibrateRequested();
    ASSERT_TRUE(processEventsUntil([&] { return state() == S::Ended; })) << banner().toStdString();
    EXPECT_TRUE(banner().startsWith(QStringLiteral("标定下发或回读失败："))) << banner().toStdString();
    EXPECT_TRUE(banner().endsWith(QStringLiteral(" 原配置已恢复并回读确认。"))) << banner().toStdString();
    EXPECT_EQ(dockingOf(sets().back())["save"], true);
    EXPECT_EQ(globalOf(groupRecord()), originalPose);
}

// A document without `pipeline` is the device's own: the restore sends it back as it was and is proven.
TEST_F(CalibrationWindow, ADeviceDocumentWithoutPipelineIsRestored) {
    json document = json::parse(deviceDocument());
    document.erase("pipeline");
    serveDocking(document.dump());
    window->fetchParams();
    ASSERT_TRUE(dockingLoaded());
    runToNearRequested();
    emit editor()->calibrationCancelRequested();
    expectRestored(QStringLiteral("已取消近远端标定。"));
    EXPECT_FALSE(dockingOf(groupRecord()).contains("pipeline"));
}

// The connection ends under a running calibration: the view resets without the camera, the original stays flagged
// and the window stays open; another group cannot start, and back on the original group a click restores it.
TEST_F(CalibrationWindow, ALostConnectionKeepsTheOriginalFlaggedUntilRestored) {
    runToNearRequested();
    closeAnyway = false;
    EXPECT_FALSE(window->close());
    EXPECT_EQ(closeBoxes, 1);
    EXPECT_FALSE(closeBoxOffered) << "the original group is connected: restore it from here";

    const std::size_t before = sets().size();
    window->disconnectCenter();
    EXPECT_EQ(state(), S::Idle);
    EXPECT_FALSE(run().berthwiseCalibrationRunning);
    EXPECT_TRUE(run().calibrationOriginalSaved);
    EXPECT_TRUE(banner().endsWith(QStringLiteral(" 原相机标定外参尚未恢复；重新连接原相机后点击恢复。")));
    EXPECT_TRUE(log().contains(QStringLiteral("[WARN] 相机未连接，请连接后再执行标定。")));
    EXPECT_FALSE(window->close());
    EXPECT_EQ(closeBoxes, 2);
    EXPECT_TRUE(closeBoxOffered) << "not connected to the original group: closing anyway is offered";
    EXPECT_TRUE(window->isVisible());

    const QString other = QString::fromStdString(center->state().groups.at(1).info.camera_id());
    window->connectCenter(QString::fromStdString(center->host()), quint16(center->port()), other);
    ASSERT_TRUE(processEventsUntil([&] {
        const LiveConnection &c = window->liveConnection();
        return c.cameraConnected && c.currentCameraGroupIndex >= 0 &&
               QString::fromStdString(c.cameraGroups[std::size_t(c.currentCameraGroupIndex)].camera_id) == other;
    }));
    ASSERT_TRUE(dockingLoaded());
    emit editor()->calibrateRequested();
    EXPECT_EQ(banner(), QStringLiteral("请先连接上一轮标定的原相机并恢复外参。"));
    EXPECT_EQ(sets().size(), before);

    const QString original = QString::fromStdString(run().calibrationCameraId);
    for (int k = 0; k < int(window->liveConnection().cameraGroups.size()); ++k)
        if (QString::fromStdString(window->liveConnection().cameraGroups[std::size_t(k)].camera_id) == original)
            window->selectCamera(k);
    ASSERT_TRUE(processEventsUntil([&] { return window->liveConnection().cameraConnected; }));
    ASSERT_TRUE(dockingLoaded());
    emit editor()->calibrateRequested();
    expectRestored(QStringLiteral("恢复上一轮标定前的配置。"));
    EXPECT_EQ(sets().size(), before + 1);
    EXPECT_TRUE(window->close());
    EXPECT_EQ(closeBoxes, 2);
}

TEST_F(CalibrationWindow, ClosingAnywayLogsTheUnrestoredOriginal) {
    runToNearRequested();
    window->disconnectCenter();
    closeAnyway = true;
    EXPECT_TRUE(window->close());
    const QString groupId = QString::fromStdString(center->state().groups.at(0).info.camera_id());
    EXPECT_TRUE(log().contains(QStringLiteral("[WARN] 窗口已关闭，相机组 %1 的原配置尚未恢复").arg(groupId)))
        << log().toStdString();
}

// A capture-settings deploy held 2 s while the connection ends: its late answer changes nothing.
TEST_F(CalibrationWindow, ALateDeployAnswerAfterTheConnectionEndedChangesNothing) {
    rq6test::InjectedFailure slow;
    slow.delayMs = 2000;
    slow.times = 1;
    center->injectFailure(kSet, slow);
    start();
    ASSERT_TRUE(processEventsUntil([&] { return center->callCount(kSet) == 1; }));
    const std::uint64_t generation = window->globalExtrinsicGeneration();
    window->disconnectCenter();
    ASSERT_TRUE(processEventsUntil(
        [&] { return log().contains(QStringLiteral("[WARN] 托盘标定：过期的下发结果已丢弃")); }, 10000));
    processEventsFor(300);
    EXPECT_EQ(state(), S::Idle);
    EXPECT_FALSE(run().berthwiseCalibrationRunning);
    EXPECT_FALSE(run().calibrationRequestBusy);
    EXPECT_TRUE(run().calibrationOriginalSaved);
    EXPECT_EQ(window->globalExtrinsicGeneration(), generation);
    EXPECT_EQ(center->callCount(kSet), 1);
}

// The docking frame queue: only the selected camera's frames while docking is current, the newest result checked
// against them; a request that no matching result answers times out back to the operator.
TEST_F(CalibrationWindow, ResultsMatchBufferedFramesOrTimeOut) {
    runToNearRequested();
    const LiveViewState &live = window->liveViewState();
    ASSERT_TRUE(processEventsUntil([&] { return live.dockingFrames.size() >= 2; }));
    EXPECT_LE(live.dockingFrames.size(), DockingFrameQueue::kMaxFrames);

    // A result whose time stamp matches no buffered frame is not this capture's sample.
    algPlatformGrpc::AlgoResult stray;
    stray.set_algorithm_type(3);
    stray.set_timestamp(7);
    stray.set_result_json(rq6test::berthwiseV3Document(rig.pallet(false), "p3d_mask").dump());
    const std::uint64_t results = live.dockingResultCount;
    center->editState([&](rq6test::FakeCenterState &s) { s.groups[0].scriptedResults.push_back(stray); });
    ASSERT_TRUE(processEventsUntil([&] { return live.dockingResultCount > results; }));
    processEventsFor(200);
    EXPECT_EQ(state(), S::NearRequested);

    ASSERT_FALSE(timers.empty());
    timers.back()();
    EXPECT_EQ(state(), S::ReadyNear);
    EXPECT_EQ(banner(), QStringLiteral("等待本端有效数据超时，请检查识别结果后重采。"));
    emit editor()->calibrateRequested();
    EXPECT_EQ(state(), S::NearRequested);
    deliver(false);
    EXPECT_TRUE(waitState(S::ReadyFar)) << banner().toStdString();
}

// Temporary P3D calibration settings stay on the camera group until other work needs the group's own parameters:
// the fetch, the parameter deploy and the work-mode switch each restore the original first, and a restore that
// fails keeps the settings pending and the work undone.
TEST_F(CalibrationWindow, TemporaryP3dSettingsAreRestoredBeforeOtherWork) {
    const json document = serveP3dDocking();
    ASSERT_FALSE(HasFailure());
    struct Row {
        const char *work;
        std::function<void()> start;
        std::vector<std::string> calls;
    };
    const Row rows[] = {
        {"fetch", [&] { window->fetchParams(); }, {"set", "get", "get"}},
        {"deploy", [&] { window->deployParameters(true, false); }, {"set", "get", "set"}},
        {"work-mode switch", [&] { emit editor()->pipelineSwitchRequested(QStringLiteral("ai")); },
         {"set", "get", "get", "set"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.work);
        const json own = dockingOf(groupRecord());
        deployPalletSettings();
        row.start();
        ASSERT_TRUE(processEventsUntil([&] { return cameraCalls().size() >= row.calls.size(); }, 20000))
            << banner().toStdString();
        processEventsFor(300);
        EXPECT_EQ(cameraCalls(), row.calls);
        EXPECT_FALSE(run().temporaryCalibrationSettingsActive);
        EXPECT_EQ(dockingOf(sets().front())["p3d"], own["p3d"]) << "the original goes back first";
    }

    serveDocking(document.dump());
    window->fetchParams();
    ASSERT_TRUE(processEventsUntil([&] { return editor()->pipelineMode() == QLatin1String("p3d"); }));
    deployPalletSettings();
    rq6test::InjectedFailure refused;
    refused.code = 14;
    refused.message = "peer gone";
    refused.times = 1;
    center->injectFailure(kSet, refused);
    window->fetchParams();
    ASSERT_TRUE(processEventsUntil([&] { return banner().contains(QStringLiteral("恢复未完成")); }))
        << banner().toStdString();
    processEventsFor(300);
    EXPECT_EQ(cameraCalls(), (std::vector<std::string>{"set"})) << "no fetch after a failed restore";
    EXPECT_TRUE(run().temporaryCalibrationSettingsActive);
    EXPECT_TRUE(run().calibrationOriginalSaved);
}

// Temporary pallet settings on the connected camera: what the banner and the close question ask for is what the panel
// offers now (its restore button), never a reconnect or a result that does not exist.
TEST_F(CalibrationWindow, TemporaryPalletSettingsAreNamedAsWhatWaits) {
    serveP3dDocking();
    ASSERT_FALSE(HasFailure());
    deployPalletSettings();
    ASSERT_FALSE(HasFailure());
    editor()->ui().rotationCenterDistance->setValue(kDistance + 100);
    emit editor()->calibrationReferenceChanged();
    // No near data was taken yet: nothing to take again.
    EXPECT_EQ(banner(), QStringLiteral("先近端，后远端。 标定托盘设置仍为临时下发；点击“恢复原配置”可恢复。"));
    EXPECT_EQ(editor()->ui().calibrationCancelButton->text(), QStringLiteral("恢复原配置"));
    EXPECT_FALSE(window->close());
    EXPECT_EQ(closeText, QStringLiteral("标定托盘设置仍为临时下发；请先恢复原配置，再关闭窗口。"));
    EXPECT_TRUE(closeRestoreOffered);

    // Away from the group the same settings wait for a reconnect.
    window->disconnectCenter();
    emit editor()->calibrationReferenceChanged();
    EXPECT_TRUE(banner().endsWith(QStringLiteral(" 标定托盘设置仍为临时下发；重新连接原相机组后点击“恢复原配置”。")))
        << banner().toStdString();
    closeAnyway = true;
}

// The center's own docking document, `common.R` as three angles and `save` included, goes back on a cancel and its
// readback proves it: the run ends restored and the window closes without a question.
TEST_F(CalibrationWindow, ACancelledRunRestoresTheDevicesOwnDocumentAndTheWindowCloses) {
    const json own = dockingOf(groupRecord());
    ASSERT_EQ(own["common"]["R"].size(), 3u);
    runToNearRequested();
    emit editor()->calibrationCancelRequested();
    expectRestored(QStringLiteral("已取消近远端标定。"));
    json restored = dockingOf(groupRecord());
    EXPECT_EQ(restored["common"]["R"], own["common"]["R"]);
    EXPECT_EQ(restored["common"]["t"], own["common"]["t"]);
    EXPECT_TRUE(window->close());
    EXPECT_EQ(closeBoxes, 0);
}

// A camera that reads back something else every time: each restore fails with the reason in the operator's words,
// the English sentence goes to the log, and the window may be closed all the same, which is logged.
TEST_F(CalibrationWindow, ARestoreThatKeepsFailingMayBeClosedAnyway) {
    runToNearRequested();
    center->setReplyEditor(kGet, [](google::protobuf::Message &reply) {
        auto &record = static_cast<algPlatformGrpc::ParamWithPose &>(reply);
        record.mutable_global_matrix()->set_matrix(3, record.global_matrix().matrix(3) + 1.0f);
    });
    const QString reason = QStringLiteral("calibration transform readback does not match the request");
    const QString failed = QStringLiteral(" 恢复未完成：%1。请点击恢复重试。").arg(localizeCalibrationError(reason));
    emit editor()->calibrationCancelRequested();
    ASSERT_TRUE(processEventsUntil([&] { return state() == S::Ended && !run().berthwiseCalibrationRunning; }));
    EXPECT_EQ(banner(), QStringLiteral("已取消近远端标定。") + failed);
    EXPECT_TRUE(log().contains(QStringLiteral("[WARN] Berthwise calibration: ") + reason)) << log().toStdString();
    EXPECT_FALSE(window->close());
    EXPECT_EQ(closeBoxes, 1);
    EXPECT_TRUE(closeBoxOffered) << "one failed restore is enough to offer closing anyway";

    emit editor()->calibrateRequested(); // the retry fails the same way
    EXPECT_FALSE(window->close());
    EXPECT_FALSE(closeBoxOffered) << "a retry under way gets its answer first";
    ASSERT_TRUE(processEventsUntil([&] { return !run().berthwiseCalibrationRunning; }));
    EXPECT_EQ(banner(), QStringLiteral("恢复上一轮标定前的配置。") + failed);
    EXPECT_TRUE(run().calibrationOriginalSaved);

    closeAnyway = true;
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(closeBoxOffered);
    const QString groupId = QString::fromStdString(center->state().groups.at(0).info.camera_id());
    EXPECT_TRUE(log().contains(QStringLiteral("[WARN] 窗口已关闭，相机组 %1 的原配置尚未恢复").arg(groupId)))
        << log().toStdString();
}

// After a cancel, whether its restore was proven or not, a deploy sends the pose and translation the page shows,
// not the zero ones of the capture settings, and the page keeps showing them.
TEST_F(CalibrationWindow, ADeployAfterACancelSendsWhatThePageShows) {
    const std::vector<float> shown = editor()->extrinsicPose();
    ASSERT_EQ(shown[0], 12.5f);
    ASSERT_EQ(shown[2], 150.0f);
    for (const bool restoreProven : {true, false}) {
        SCOPED_TRACE(restoreProven ? "restored" : "restore failed");
        runToNearRequested();
        if (!restoreProven) {
            center->setReplyEditor(kGet, [](google::protobuf::Message &reply) {
                static_cast<algPlatformGrpc::ParamWithPose &>(reply).mutable_global_matrix()->set_matrix(5, 9.0f);
            });
        }
        const int fetched = log().count(QStringLiteral("[INFO] 已获取参数:"));
        emit editor()->calibrationCancelRequested();
        ASSERT_TRUE(processEventsUntil([&] { return state() == S::Ended && !run().berthwiseCalibrationRunning; }));
        ASSERT_EQ(banner().contains(QStringLiteral("恢复未完成")), !restoreProven) << banner().toStdString();
        center->clearReplyEdits();
        if (restoreProven) // a proven restore fetches the parameters again
            ASSERT_TRUE(processEventsUntil([&] { return log().count(QStringLiteral("[INFO] 已获取参数:")) > fetched; }));
        EXPECT_EQ(editor()->extrinsicPose(), shown);
        const LiveConnection &c = window->liveConnection();
        EXPECT_EQ(c.berthwiseTranslation, (std::array<float, 3>{shown[0], shown[1], shown[2]}));
        EXPECT_EQ(c.globalExtrinsic, originalPose);

        center->clearCalls();
        const int deployed = log().count(QStringLiteral("[INFO] 参数下发成功"));
        emit editor()->deployRequested();
        ASSERT_TRUE(center->waitForCalls(kSet, 1, 20000));
        const auto sent = sets().front();
        EXPECT_EQ(dockingOf(sent)["common"]["t"], json::array({12.5, -3.25, 150.0}));
        EXPECT_EQ(globalOf(sent), originalPose);
        ASSERT_TRUE(processEventsUntil([&] { return log().count(QStringLiteral("[INFO] 参数下发成功")) > deployed; }))
            << log().toStdString();
        EXPECT_EQ(editor()->extrinsicPose(), shown);
    }
}

// Temporary pallet settings on group A hold back only A's own parameters: group B, selected meanwhile, loads its own
// on connecting and on every fetch, and nothing is deployed to either group.
TEST_F(CalibrationWindow, AnotherGroupFetchesWhileTemporarySettingsWaitOnTheFirst) {
    json document = json::parse(deviceDocument());
    document["pipeline"] = "p3d";
    document["p3d"] = {{"ground_y", 100}};
    json other = document;
    other["common"]["t"] = {1.0, 2.0, 3.0};
    serveDocking(document.dump());
    center->editState([&](rq6test::FakeCenterState &s) {
        s.groups.at(1).info.mutable_param_with_pose()->mutable_params(0)->set_param_json(other.dump());
    });
    window->fetchParams();
    ASSERT_TRUE(processEventsUntil([&] { return editor()->pipelineMode() == QLatin1String("p3d"); }));
    emit editor()->calibrationSettingsDeployRequested();
    ASSERT_TRUE(processEventsUntil([&] { return !run().berthwiseCalibrationRunning; }));
    ASSERT_EQ(banner(), QStringLiteral("标定托盘设置已临时下发。"));

    center->clearCalls();
    const std::string otherId = center->state().groups.at(1).info.camera_id();
    const auto &groups = window->liveConnection().cameraGroups;
    for (int k = 0; k < int(groups.size()); ++k)
        if (groups[std::size_t(k)].camera_id == otherId) window->selectCamera(k);
    const auto showsOther = [&] {
        const std::vector<float> pose = editor()->extrinsicPose();
        return window->liveConnection().cameraConnected && pose[0] == 1.0f && pose[1] == 2.0f && pose[2] == 3.0f;
    };
    ASSERT_TRUE(processEventsUntil(showsOther)) << log().toStdString();

    editor()->setExtrinsicPose({7, 7, 7, 0, 0, 0});
    const int fetched = log().count(QStringLiteral("[INFO] 已获取参数:"));
    window->fetchParams();
    ASSERT_TRUE(processEventsUntil([&] { return log().count(QStringLiteral("[INFO] 已获取参数:")) > fetched; }));
    EXPECT_TRUE(showsOther());
    EXPECT_EQ(center->callCount(kSet), 0);
    EXPECT_TRUE(run().temporaryCalibrationSettingsActive) << "A's original still waits for its restore";
}

// A refused start, or a near sample refused during a run, leaves a red banner that belongs to the group it was
// refused on: whichever way the selected group changes, the page then speaks of the group it shows now. A running
// calibration keeps the selector and the algorithm, so only the center and the connection move it.
// A pure-3D near capture from a camera that reports no floor is refused, and the log and the footer say why as the
// panel does, in the operator's words; the checks' own sentence goes only to the program's record.
TEST_F(CalibrationWindow, AnInvalidCaptureIsLoggedInTheOperatorsWords) {
    serveP3dDocking();
    ASSERT_FALSE(HasFailure());
    runToNearRequested();
    deliver(false, "p3d_mask");
    ASSERT_TRUE(processEventsUntil([&] { return banner().startsWith(QStringLiteral("本次采集无效")); }));
    const QString reason = QStringLiteral("P3D ground diagnostics are missing; update the device software");
    const QString said = QStringLiteral("本次采集无效，请停稳后重采：") + localizeCalibrationError(reason);
    EXPECT_EQ(banner(), said);
    EXPECT_TRUE(log().contains(QStringLiteral("[WARN] ") + said)) << log().toStdString();
    EXPECT_FALSE(log().contains(QStringLiteral("Berthwise calibration:"))) << log().toStdString();
    EXPECT_EQ(state(), S::ReadyNear);
}

TEST_F(CalibrationWindow, ARefusedNearCalibrationsBannerGoesWithTheGroup) {
    const QString startRefusal = QStringLiteral("%1 %2").arg(
        QString::fromUtf8(kCameraExtrinsicsNotIdentity), kResetOffer);
    const auto refuseStart = [&] {
        start();
        ASSERT_EQ(banner(), startRefusal);
        EXPECT_EQ(state(), S::Idle);
        EXPECT_TRUE(center->calls(kSet).empty()) << "a refused start sends nothing";
    };
    const auto refuseNearSample = [&] {
        runToNearRequested();
        deliver(false, "p3d_mask", 1); // the camera reports a failed run
        ASSERT_TRUE(processEventsUntil([&] { return banner().startsWith(QStringLiteral("本次采集无效")); }));
        EXPECT_EQ(state(), S::ReadyNear);
    };
    const auto selectedId = [this] {
        const LiveConnection &c = window->liveConnection();
        return c.cameraGroups.at(std::size_t(c.currentCameraGroupIndex)).camera_id;
    };
    const auto reselect = [this](const std::string &id) {
        return processEventsUntil([&] {
            const LiveConnection &c = window->liveConnection();
            return c.cameraConnected && c.currentCameraGroupIndex >= 0 &&
                   c.cameraGroups[std::size_t(c.currentCameraGroupIndex)].camera_id == id;
        }) && dockingLoaded();
    };
    const auto anotherGroup = [&](const std::string &) {
        window->selectCamera(1);
        ASSERT_TRUE(reselect(center->state().groups.at(1).info.camera_id()));
    };
    const auto groupGoesAway = [&](const std::string &refusedOn) {
        LiveConnection &c = window->liveConnection();
        c.heartbeatTimer.setInterval(100);
        c.groupCheckAfterMs = 300;
        c.groupCheckEveryMs = 300;
        const bool wasRunning = run().berthwiseCalibrationRunning;
        center->editState([&](rq6test::FakeCenterState &s) {
            s.groups.erase(std::remove_if(s.groups.begin(), s.groups.end(),
                                          [&](const auto &g) { return g.info.camera_id() == refusedOn; }),
                           s.groups.end());
        });
        ASSERT_TRUE(processEventsUntil([&] { return log().contains(QStringLiteral("[WARN] 中台已不再提供相机组")); }));
        // A running calibration is not carried over to the remaining group: the window lets the group go instead.
        if (wasRunning) {
            ASSERT_TRUE(processEventsUntil([&] { return c.currentCameraGroupIndex < 0 && !c.cameraConnected; }));
            EXPECT_FALSE(run().berthwiseCalibrationRunning);
        } else {
            ASSERT_TRUE(reselect(center->state().groups.at(0).info.camera_id()));
        }
    };
    const auto reconnect = [&](const std::string &refusedOn) {
        window->disconnectCenter();
        window->connectCenter(QString::fromStdString(center->host()), quint16(center->port()),
                              QString::fromStdString(refusedOn));
        ASSERT_TRUE(reselect(refusedOn));
    };
    const auto algorithmAndBack = [&](const std::string &refusedOn) {
        window->switchAlgorithm(1);
        ASSERT_TRUE(processEventsUntil([&] { return window->algorithmType() == 1; }));
        window->switchAlgorithm(3);
        ASSERT_TRUE(reselect(refusedOn));
    };
    struct Path {
        const char *name;
        bool refusesStart;
        std::function<void()> refuse;
        std::function<void(const std::string &refusedOn)> change;
    };
    const std::vector<Path> paths{
        {"refused start, another docking group from the selector", true, refuseStart, anotherGroup},
        {"refused start, the group goes away at the center", true, refuseStart, groupGoesAway},
        {"refused start, a reconnect to the same group", true, refuseStart, reconnect},
        {"refused start, another algorithm and back", true, refuseStart, algorithmAndBack},
        {"refused near sample, the group goes away at the center", false, refuseNearSample, groupGoesAway},
        {"refused near sample, a reconnect to the same group", false, refuseNearSample, reconnect},
    };
    for (const Path &path : paths) {
        SCOPED_TRACE(path.name);
        TearDown();
        // The start is refused for a camera pose the docking calibration cannot work under.
        firstGroupCameraPose.clear();
        if (path.refusesStart) firstGroupCameraPose = {10.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
        SetUp();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(window->liveConnection().currentCameraGroupIndex, 0);
        const std::string refusedOn = selectedId();
        path.refuse();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(editor()->ui().calibrationStatus->property("role").toString(), QStringLiteral("bannerErr"));

        path.change(refusedOn);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_NE(editor()->ui().calibrationStatus->property("role").toString(), QStringLiteral("bannerErr"))
            << banner().toStdString();
        EXPECT_FALSE(banner().startsWith(QStringLiteral("本次采集无效"))) << banner().toStdString();
        EXPECT_NE(banner(), startRefusal);
    }
}

// The operator clicks the panel's buttons: each step disables or hides the button that has the focus, and the page
// must not jump away from the panel when the focus moves on.
TEST_F(CalibrationWindow, ThePageStaysOnThePanelThroughTheSteps) {
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(processEventsUntil([&] { return window->isActiveWindow(); }));
    auto *scroll = window->findChild<QScrollArea *>(QStringLiteral("berthwiseScroll"));
    ASSERT_TRUE(scroll);
    window->ui()->expBtn->click();
    window->ui()->expertTabs->setCurrentWidget(scroll->parentWidget());
    ASSERT_TRUE(processEventsUntil([&] { return editor()->ui().calibrateButton->isVisible(); }));
    editor()->ui().rotationCenterDistance->setValue(kDistance);
    window->ui()->chipDepthCloud->setChecked(false); // the run turns the depth view on, which moves the layout
    // The start question is a real modal box: closing it hands the window its focus back.
    window->berthwiseCalibration().questions.confirmStart = [](QWidget *parent, const QString &title,
                                                               const QString &text) {
        QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
        QTimer::singleShot(0, &box, [&box] { box.button(QMessageBox::Yes)->click(); });
        return box.exec() == QMessageBox::Yes;
    };
    // Scrolled down to the button as far as the page goes, so that the top of the page is out of view.
    const auto click = [&](QPushButton *button) {
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        scroll->ensureWidgetVisible(button);
        ASSERT_GT(scroll->verticalScrollBar()->value(), 0);
        button->setFocus(Qt::MouseFocusReason); // as a real click gives it
        QTest::mouseClick(button, Qt::LeftButton);
    };
    const auto panelInView = [&] {
        QLabel *panel = editor()->ui().calibrationStatus;
        const QRect shown(panel->mapTo(scroll->viewport(), QPoint(0, 0)), panel->size());
        return scroll->verticalScrollBar()->value() > 0 && scroll->viewport()->rect().contains(shown);
    };
    click(editor()->ui().calibrateButton);
    ASSERT_TRUE(waitState(S::NearRequested)) << banner().toStdString();
    EXPECT_TRUE(panelInView()) << "after starting";
    const int fetched = log().count(QStringLiteral("[INFO] 已获取参数:"));
    click(editor()->ui().calibrationCancelButton);
    ASSERT_TRUE(processEventsUntil([&] { return state() == S::Ended && !run().berthwiseCalibrationRunning; }));
    // The fetch that follows a proven restore reloads the page.
    ASSERT_TRUE(processEventsUntil([&] { return log().count(QStringLiteral("[INFO] 已获取参数:")) > fetched; }));
    EXPECT_TRUE(panelInView()) << "after the restore";
}

// Temporary calibration pallet settings keep the window open until the original is back: the panel offers the
// restore, and so does the close question, which closes once the readback confirmed it. A restore that fails there
// leaves the window open with its reason, and the next close question offers to close anyway as well.
TEST_F(CalibrationWindow, TemporaryPalletSettingsAreRestoredFromThePanelOrTheCloseQuestion) {
    serveP3dDocking();
    ASSERT_FALSE(HasFailure());
    const json own = dockingOf(groupRecord());
    QPushButton *restore = editor()->ui().calibrationCancelButton;
    EXPECT_TRUE(restore->isHidden());

    deployPalletSettings();
    ASSERT_FALSE(HasFailure());
    EXPECT_FALSE(restore->isHidden());
    EXPECT_TRUE(restore->isEnabled());
    EXPECT_EQ(restore->text(), QStringLiteral("恢复原配置"));
    EXPECT_FALSE(window->close());
    EXPECT_EQ(closeBoxes, 1);
    EXPECT_TRUE(closeRestoreOffered);
    EXPECT_FALSE(closeBoxOffered) << "the restore can go from here";

    const int fetched = log().count(QStringLiteral("[INFO] 已获取参数:"));
    restore->click();
    ASSERT_TRUE(processEventsUntil([&] { return log().count(QStringLiteral("[INFO] 已获取参数:")) > fetched; }))
        << banner().toStdString();
    EXPECT_EQ(banner(), QStringLiteral("原配置已恢复并回读确认。")) << "the withdrawal is done, not under way";
    EXPECT_FALSE(run().temporaryCalibrationSettingsActive);
    EXPECT_EQ(dockingOf(groupRecord())["p3d"], own["p3d"]);
    EXPECT_TRUE(restore->isHidden());
    EXPECT_TRUE(run().mayClose());

    deployPalletSettings();
    ASSERT_FALSE(HasFailure());
    rq6test::InjectedFailure refused;
    refused.code = 14;
    refused.message = "peer gone";
    refused.times = 1;
    center->injectFailure(kSet, refused);
    restoreAndClose = true;
    EXPECT_FALSE(window->close());
    ASSERT_TRUE(processEventsUntil([&] { return banner().contains(QStringLiteral("恢复未完成")); }))
        << banner().toStdString();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(run().temporaryCalibrationSettingsActive);

    EXPECT_FALSE(window->close()) << "closed only once the restore is confirmed";
    EXPECT_EQ(closeBoxes, 3);
    EXPECT_TRUE(closeBoxOffered) << "after a failed restore closing anyway is offered too";
    EXPECT_TRUE(closeRestoreOffered);
    ASSERT_TRUE(processEventsUntil([&] { return !window->isVisible(); })) << banner().toStdString();
    EXPECT_FALSE(run().temporaryCalibrationSettingsActive);
    EXPECT_EQ(dockingOf(groupRecord())["p3d"], own["p3d"]);
}

// Camera extrinsics other than the identity refuse a near/far calibration. Where the level may deploy extrinsics the
// refusal offers their reset, which asks first (No by default), sends the group's record with every camera extrinsic
// at the identity and the rest as held, and says so; the calibration then starts. Below that level the refusal names
// who may reset them.
TEST_F(CalibrationWindow, CameraExtrinsicsInTheWayAreResetFromTheRefusal) {
    // The window's cache is clean, the group's own record is not: the readback at the start refuses.
    firstGroupCameraPose = {150.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    serveDocking(deviceDocument());
    const json ownDocking = dockingOf(groupRecord());
    QPushButton *reset = editor()->ui().calibrationResetCameraExtrinsicsButton;
    start();
    ASSERT_TRUE(processEventsUntil([&] { return state() == S::Ended; })) << banner().toStdString();
    EXPECT_EQ(banner(), QStringLiteral("%1 %2").arg(QString::fromUtf8(kCameraExtrinsicsReadBackNotIdentity), kResetOffer));
    EXPECT_FALSE(reset->isHidden());

    bool yes = false;
    QStringList asked;
    WindowQuestions q;
    q.warning = [](QWidget *, const QString &, const QString &) {};
    q.information = [](QWidget *, const QString &, const QString &) {};
    q.confirm = [&](QWidget *, const QString &title, const QString &, bool defaultNo) {
        asked << title + (defaultNo ? "|No" : "|Yes");
        return yes;
    };
    window->setWindowQuestions(q);
    center->clearCalls();
    reset->click();
    EXPECT_EQ(asked, QStringList{QStringLiteral("重置相机外参|No")});
    EXPECT_TRUE(center->calls(kSet).empty()) << "No sends nothing";

    yes = true;
    reset->click();
    ASSERT_TRUE(processEventsUntil(
        [&] { return banner() == QStringLiteral("相机外参已重置为单位矩阵并下发，可以开始近远端标定。"); }))
        << banner().toStdString();
    EXPECT_TRUE(reset->isHidden());
    const auto held = groupRecord();
    ASSERT_EQ(held.extrinsics_size(), 1);
    EXPECT_EQ(std::vector<float>(held.extrinsics(0).matrix().begin(), held.extrinsics(0).matrix().end()),
              std::vector<float>(6, 0.0f));
    EXPECT_EQ(globalOf(held), originalPose) << "the global installation extrinsics stay";
    EXPECT_EQ(dockingOf(held), ownDocking);
    EXPECT_TRUE(log().contains(QStringLiteral("[INFO] 相机外参已重置为单位矩阵并下发")));
    runToNearRequested();
    ASSERT_FALSE(HasFatalFailure());

    // An operator is told who may do it; the window's own cache refuses before anything is read.
    TearDown();
    level = "1";
    SetUp();
    ASSERT_FALSE(HasFatalFailure());
    start();
    EXPECT_EQ(banner(), QStringLiteral("%1 %2").arg(
                            QString::fromUtf8(kCameraExtrinsicsNotIdentity),
                            fillPlaceholders(QStringLiteral("重置相机外参需要%1或更高权限，请联系管理员。"),
                                             {permissionLevelName(2)})));
    EXPECT_TRUE(editor()->ui().calibrationResetCameraExtrinsicsButton->isHidden());
    EXPECT_TRUE(center->calls(kSet).empty());
}

// Each answer of the docking calibration panel reaches the footer as well, marked with its level: the refused
// calibration pallet save, the near capture's verdict (invalid, then saved) and the refused near/far start.
TEST_F(CalibrationWindow, ThePanelsAnswersReachTheFooterWithTheirMark) {
    const auto footer = [&] { return window->ui()->statusLog->property("rq6_status_full_text").toString(); };
    emit editor()->calibrationSettingsDeployRequested(); // the group runs the AI pipeline: no pure 3D original
    const QString noOriginal = QStringLiteral("未获取有效的纯 3D 原参数，未下发标定设置。");
    ASSERT_TRUE(processEventsUntil([&] { return banner() == noOriginal; })) << banner().toStdString();
    EXPECT_EQ(footer(), QStringLiteral("[WARN] ") + noOriginal);

    runToNearRequested();
    ASSERT_FALSE(HasFatalFailure());
    deliver(false, "coarse"); // a pose too rough to calibrate from
    ASSERT_TRUE(waitState(S::ReadyNear)) << banner().toStdString();
    EXPECT_TRUE(banner().startsWith(QStringLiteral("本次采集无效，请停稳后重采："))) << banner().toStdString();
    EXPECT_EQ(footer(), QStringLiteral("[WARN] ") + banner());
    emit editor()->calibrateRequested();
    deliver(false);
    ASSERT_TRUE(waitState(S::ReadyFar)) << banner().toStdString();
    EXPECT_TRUE(banner().startsWith(QStringLiteral("近端已保存。"))) << banner().toStdString();
    EXPECT_EQ(footer(), QStringLiteral("[INFO] ") + banner());
    emit editor()->calibrationCancelRequested();
    expectRestored(QStringLiteral("已取消近远端标定。"));
    EXPECT_EQ(footer(), QStringLiteral("[INFO] 已取消近远端标定。"));

    // A camera extrinsic other than the identity in the group's record refuses the start.
    firstGroupCameraPose = {150.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    serveDocking(deviceDocument());
    start();
    ASSERT_TRUE(processEventsUntil([&] { return state() == S::Ended && banner().endsWith(kResetOffer); }))
        << banner().toStdString();
    EXPECT_EQ(footer(), QStringLiteral("[WARN] ") + banner());
}

// A group switch refused during a near/far calibration leaves the selected card on the group the window shows, and
// puts the refusal where the operator looks: the footer and the banner.
TEST_F(CalibrationWindow, ARefusedGroupSwitchKeepsTheCardOfTheGroupShown) {
    runToNearRequested();
    ASSERT_FALSE(HasFatalFailure());
    QListWidget *list = window->ui()->camList;
    const auto cardOf = [list](int index) -> QListWidgetItem * {
        for (int row = 0; row < list->count(); ++row) {
            const QVariant data = list->item(row)->data(kCameraIndexRole);
            if (data.isValid() && data.toInt() == index) return list->item(row);
        }
        return nullptr;
    };
    QListWidgetItem *shown = cardOf(0);
    QListWidgetItem *other = cardOf(1);
    ASSERT_TRUE(shown && other);
    ASSERT_EQ(list->currentItem(), shown);

    list->setCurrentItem(other); // what a click on the other card does
    EXPECT_EQ(window->liveConnection().currentCameraGroupIndex, 0);
    EXPECT_EQ(state(), S::NearRequested);
    EXPECT_EQ(list->currentItem(), shown);
    EXPECT_EQ(list->itemWidget(shown)->styleSheet(), cameraCardStyleSheet(kCameraCardHighlight));
    EXPECT_EQ(list->itemWidget(other)->styleSheet(), cameraCardStyleSheet(kCameraCardPlain));
    const QString refusal = QStringLiteral("标定正在进行，请先应用或取消标定再切换相机或算法。");
    EXPECT_EQ(window->ui()->statusLog->property("rq6_status_full_text").toString(), QStringLiteral("[WARN] ") + refusal);
    EXPECT_EQ(window->ui()->banner->text(), refusal);
}

// After a switch to another docking group the panel asks to wait for the group's parameters, and once they came it
// says what the operator can do now.
TEST_F(CalibrationWindow, AfterAGroupSwitchThePanelSaysWhenTheParametersCame) {
    const int fetched = log().count(QStringLiteral("[INFO] 已获取参数:"));
    window->selectCamera(1);
    EXPECT_EQ(banner(), QStringLiteral("相机已切换，请等待参数回读后再执行标定。"));
    ASSERT_TRUE(processEventsUntil([&] {
        return log().count(QStringLiteral("[INFO] 已获取参数:")) > fetched && window->liveConnection().cameraConnected;
    }));
    ASSERT_TRUE(dockingLoaded());
    EXPECT_EQ(banner(), QStringLiteral("等待采集近端；托盘需居中摆正，保持门架不变。"));
}
