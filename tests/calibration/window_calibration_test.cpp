// The multi-camera calibration dialog from the main window against a fake center: the launch and its refusals,
// the single dialog, and the backfill of an accepted result into the cache, the extrinsic page and the camera group
// (one call carrying the group's record as the center holds it), with its stale and disconnected cases.
#include "../app/WindowTestEnvironment.h"

#include "app/PoseConversions.h"
#include "app/Rq6MainWindow.h"
#include "app/Rq6MainWindowForm.h"
#include "app/WindowQuestions.h"
#include "calibration/Rq6MultiCameraCalibrationDialog.h"
#include "live/LiveConnection.h"
#include "params/ExtrinsicWireUnit.h"
#include "params/Rq6ExtrinsicPage.h"
#include "support/FakeCenter.h"
#include "support/FakeCenterState.h"
#include "support/ParamFixtures.h"

#include "msg.pb.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPlainTextEdit>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>

using namespace rq6ui;
using rq6test::FakeCenter;

namespace {

// The fake center files its call counts, recorded requests and forced replies under these method
// names. The tests compare a count taken before an action with one taken after it, so traffic from
// connecting the window does not matter.
const std::string kGet = FakeCenter::cameraMethod("GetParamWithPose");
const std::string kSet = FakeCenter::cameraMethod("SetParamWithPose");
constexpr double kPi = 3.14159265358979323846;

// With RQ6_TEST_WIRE_RADIANS set (a second run of this program's tests), radians go on the wire through the working
// folder's configuration (the test environment's temporary folder). The setting is read once per process, so it is
// written before the first window.
bool radiansOnTheWire() { return qEnvironmentVariableIsSet("RQ6_TEST_WIRE_RADIANS"); }

// The relative path resolves against the process's working folder. QFile closes and flushes when
// it leaves scope, so the setting is on disk when this returns. A file that cannot be opened is
// passed over here and shows up later, where the unit in use is compared with kExpectedWireUnit.
void putRadiansOnTheWire() {
    QDir().mkpath(QStringLiteral("config"));
    QFile file(QStringLiteral("config/frontend_ui_config.json"));
    if (file.open(QIODevice::WriteOnly)) file.write(R"({"extrinsic_wire_unit":"rad"})");
}
// 1 stands for radians and 0 for degrees. It comes from the environment variable and not from
// extrinsicWireUnit(), so a configuration that was not picked up makes the comparison fail instead
// of agreeing with itself.
const int kExpectedWireUnit = radiansOnTheWire() ? 1 : 0;

// Runs this thread's event loop in passes until the condition holds or the time is up; results
// queued to the window could not arrive if the test merely slept. The condition is evaluated once
// more at the end, so one that comes true in the last pass still counts, and it must tolerate
// being called many times.
bool waitFor(const std::function<bool()> &done, int timeoutMs = 60000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Lets the whole time pass with events running and has no early exit. It precedes checks that
// nothing was sent, since an absence cannot be waited for.
void settle(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// A rigid matrix of R = Rz·Ry·Rx (degrees) and t (mm), row-major.
CalibrationMatrix matrixOf(const Pose6 &p) {
    // The sines and cosines are computed in double and rounded to float only in the finished
    // matrix, which keeps the error far below the 1e-3 that expectPose allows.
    const double d = kPi / 180.0;
    const double cx = std::cos(p.rx * d), sx = std::sin(p.rx * d), cy = std::cos(p.ry * d), sy = std::sin(p.ry * d),
                 cz = std::cos(p.rz * d), sz = std::sin(p.rz * d);
    // For pose1 (rx 0, ry -30, rz 90) cy is 0.866, sy is -0.5, cz is 0 and sz is 1. The rows
    // become 0, -1, 0, -400, then 0.866, 0, -0.5, 5, then 0.5, 0, 0.866, 60.
    return {float(cz * cy), float(cz * sy * sx - sz * cx), float(cz * sy * cx + sz * sx), p.x,
            float(sz * cy), float(sz * sy * sx + cz * cx), float(sz * sy * cx - cz * sx), p.y,
            float(-sy),     float(cy * sx),                float(cy * cx),                p.z,
            0, 0, 0, 1};
}

// Converts the vector back with the unit in force, so one expected pose in degrees serves both the
// degree run and the radian run. An error shared by both directions of the conversion would cancel
// out here, so the backfill test also looks at a raw wire value. A failed ASSERT leaves this
// helper only; the calling test goes on.
void expectPose(const std::vector<float> &wire, const Pose6 &expected) {
    const Pose6 got = poseFromVector(wire, extrinsicWireUnit());
    ASSERT_EQ(wire.size(), 6u);
    EXPECT_NEAR(got.x, expected.x, 1e-3);
    EXPECT_NEAR(got.y, expected.y, 1e-3);
    EXPECT_NEAR(got.z, expected.z, 1e-3);
    EXPECT_NEAR(got.rx, expected.rx, 1e-3);
    EXPECT_NEAR(got.ry, expected.ry, 1e-3);
    EXPECT_NEAR(got.rz, expected.rz, 1e-3);
}

// Two camera groups of three base cameras, the first running depalletizing with a global pose, its document and
// its switch; the center replaces whole records on SetParamWithPose.
struct CalibrationWindow : ::testing::Test {
    // Declared before the window so that it is destroyed after it, also when a failed SetUp leaves
    // objects behind.
    std::unique_ptr<FakeCenter> center;
    std::unique_ptr<Rq6MainWindow> window;
    // Six different values, so swapped axes would show. Both poses keep ry away from 90 and -90
    // degrees, where a matrix no longer determines rx and rz separately.
    const Pose6 pose0{10, 20, 30, 1, 2, 3};
    const Pose6 pose1{-400, 5, 60, 0, -30, 90};

    void SetUp() override {
        if (radiansOnTheWire()) putRadiansOnTheWire();
        clearWindowSettings();
        rq6test::FakeCenterOptions o;
        o.groups = 2;
        o.camerasPerGroup = 3;
        o.stream.intervalMs = 200;
        center = std::make_unique<FakeCenter>(o);
        ASSERT_TRUE(center->start());
        center->editState([](rq6test::FakeCenterState &s) {
            // With whole records replaced, anything a request leaves out is lost at the center.
            // That is what gives the checks on the record after the backfill their force.
            s.setParamReplacesRecord = true;
            auto *pose = s.groups[0].info.mutable_param_with_pose();
            // The record is emptied first so that it holds exactly what is written below, whatever
            // the fake center filled in by itself.
            pose->clear_params();
            pose->clear_switches();
            pose->clear_extrinsics();
            pose->mutable_global_matrix()->clear_matrix();
            for (float v : {1.0f, 2.0f, 3.0f, 0.0f, 0.0f, 0.5f}) pose->mutable_global_matrix()->add_matrix(v);
            auto *e = pose->add_extrinsics();
            // Camera 2 is in the group but not in the calibration result, so its entry has to
            // survive the backfill. Its angles are zero and therefore read the same in degrees and
            // radians.
            e->set_camera_index(2);
            for (float v : {7.0f, 7.0f, 7.0f, 0.0f, 0.0f, 0.0f}) e->add_matrix(v);
            auto *p = pose->add_params();
            p->set_algorithm_type(algPlatformGrpc::AlgorithmType(1));
            p->set_param_json(rq6test::fixtureParams(1));
            auto *sw = pose->add_switches();
            sw->set_algorithm_type(algPlatformGrpc::AlgorithmType(1));
            sw->set_enable(true);
        });
        // The address has to be in the environment while the window is constructed; it is removed
        // right afterwards so that it does not leak into later code. The permission level stays
        // set until TearDown.
        qputenv("RQ6_CENTER_HOST_OVERRIDE", QByteArray::fromStdString(center->host()));
        qputenv("RQ6_CENTER_PORT_OVERRIDE", QByteArray::number(center->port()));
        qputenv("RQ6_PERMISSION_LEVEL_OVERRIDE", "3");
        window = std::make_unique<Rq6MainWindow>();
        qunsetenv("RQ6_CENTER_HOST_OVERRIDE");
        qunsetenv("RQ6_CENTER_PORT_OVERRIDE");
        // Real message boxes would stop an unattended run, so notices are swallowed and
        // confirmations are answered with yes.
        WindowQuestions q;
        q.warning = [](QWidget *, const QString &, const QString &) {};
        q.information = [](QWidget *, const QString &, const QString &) {};
        q.confirm = [](QWidget *, const QString &, const QString &, bool) { return true; };
        window->setWindowQuestions(q);
        // The tests read the group index, the epoch and the algorithm from the live connection, so
        // none may start before the parameters are fetched, algorithm 1 is selected and the camera
        // is connected.
        ASSERT_TRUE(waitFor([&] { return log().contains(QStringLiteral("[INFO] 已获取参数:")); }));
        ASSERT_TRUE(waitFor([&] { return window->algorithmType() == 1 && c().cameraConnected; }));
    }
    void TearDown() override {
        // The window goes while the center is still running, so its connection is not cut from the
        // other side during teardown.
        window.reset();
        qunsetenv("RQ6_PERMISSION_LEVEL_OVERRIDE");
    }

    LiveConnection &c() { return window->liveConnection(); }
    QString log() const { return window->ui()->logView->recordText(); }
    // Stamps the result with the algorithm, group and epoch of this moment, which makes it a
    // current one. The stale cases call the window directly with one of the three shifted.
    void apply(const CalibrationMatrixMap &m) {
        window->applyMultiCameraExtrinsics(m, window->algorithmType(), c().currentCameraGroupIndex,
                                           c().streamEpoch.load());
    }
    // Index 7 does not exist in a group of three cameras, so a correct backfill counts two cameras
    // and drops the third entry.
    CalibrationMatrixMap result() const {
        return {{0, matrixOf(pose0)}, {1, matrixOf(pose1)}, {7, matrixOf(Pose6{1, 1, 1, 0, 0, 0})}};
    }
};

} // namespace

TEST_F(CalibrationWindow, BackfillSendsTheRecordAsHeldWithTheCalibratedCamerasReplaced) {
    // A copy, not a reference, because the center's own record is replaced during the test.
    const auto before = center->state().groups[0].info.param_with_pose();
    const int sets = center->callCount(kSet);
    apply(result());

    // Cache and page at once, before the center answers.
    ASSERT_EQ(c().cameraExtrinsics.count(7), 0u);
    expectPose(c().cameraExtrinsics.at(0), pose0);
    expectPose(c().cameraExtrinsics.at(1), pose1);
    Rq6ExtrinsicPage *page = window->extrinsicPage();
    ASSERT_NE(page, nullptr);
    // No events have run since apply, so the page must have been updated inside the call. The
    // camera is compared by its item data, the camera index, and not by its position in the list.
    EXPECT_EQ(page->extTypeCombo->currentIndex(), 1);
    EXPECT_EQ(page->extCamCombo->currentData().toInt(), 0);
    EXPECT_TRUE(page->extCamCombo->isEnabled());
    EXPECT_TRUE(log().contains(QStringLiteral("[INFO] 已回填 2 路相机外参，正在按索引批量下发…")));

    ASSERT_TRUE(waitFor([&] { return log().contains(QStringLiteral("[INFO] 2 路相机外参已按索引批量下发到中台")); }));
    ASSERT_EQ(center->callCount(kSet), sets + 1) << "one call for every camera";
    const auto sent = center->calls(kSet).back().request<algPlatformGrpc::ParamWithPose>();
    // Keyed by camera index, so the checks do not depend on the order in which the request lists
    // the cameras.
    std::map<int, std::vector<float>> extrinsics;
    for (const auto &e : sent.extrinsics()) extrinsics[e.camera_index()] = {e.matrix().begin(), e.matrix().end()};
    ASSERT_EQ(extrinsics.size(), 3u) << "cameras 0 and 1 replaced, camera 2 as held, 7 left out";
    expectPose(extrinsics.at(0), pose0);
    expectPose(extrinsics.at(1), pose1);
    ASSERT_EQ(extrinsicWireUnit(), kExpectedWireUnit);
    // Reads the raw float without converting it: the 90 degrees of pose1 must travel as 90 in the
    // degree run and as about 1.5708 in the radian run.
    EXPECT_NEAR(extrinsics.at(1)[5], kExpectedWireUnit == 1 ? kPi / 2 : 90.0, 1e-4) << "rz on the wire";
    // Compared exactly, since a held entry should be passed on unchanged and not converted back
    // and forth.
    EXPECT_EQ(extrinsics.at(2), (std::vector<float>{7, 7, 7, 0, 0, 0}));
    EXPECT_EQ(sent.global_matrix().SerializeAsString(), before.global_matrix().SerializeAsString());
    ASSERT_EQ(sent.params_size(), before.params_size());
    EXPECT_EQ(sent.params(0).param_json(), before.params(0).param_json());
    ASSERT_EQ(sent.switches_size(), before.switches_size());
    EXPECT_EQ(sent.switches(0).enable(), before.switches(0).enable());
    EXPECT_EQ(sent.base_params_size(), 0);

    // The center replaced its whole record and still holds the pose, the document and the switch.
    const auto after = center->state().groups[0].info.param_with_pose();
    EXPECT_EQ(after.global_matrix().SerializeAsString(), before.global_matrix().SerializeAsString());
    EXPECT_EQ(after.params_size(), before.params_size());
    EXPECT_EQ(after.switches_size(), before.switches_size());
}

TEST_F(CalibrationWindow, StaleOrEmptyResultsChangeNothing) {
    const auto cached = c().cameraExtrinsics;
    const int sets = center->callCount(kSet);
    // Three results, each with a single stamp shifted: first the epoch, then the group, then the
    // algorithm. Three refusals in the log show that each mismatch is enough by itself.
    window->applyMultiCameraExtrinsics(result(), window->algorithmType(), c().currentCameraGroupIndex,
                                       c().streamEpoch.load() + 1);
    window->applyMultiCameraExtrinsics(result(), window->algorithmType(), c().currentCameraGroupIndex + 1,
                                       c().streamEpoch.load());
    window->applyMultiCameraExtrinsics(result(), window->algorithmType() + 1, c().currentCameraGroupIndex,
                                       c().streamEpoch.load());
    EXPECT_EQ(log().count(QStringLiteral("相机组已切换，已拒绝旧标定结果回填。")), 3);
    // The group has indices 0 to 2, so 3 and -1 lie just outside at both ends. The stamps are
    // current here, which means the result gets past the stale check and fails for want of a
    // usable camera.
    apply({{3, matrixOf(pose0)}, {-1, matrixOf(pose0)}});
    EXPECT_TRUE(log().contains(QStringLiteral("[WARN] 标定结果没有可写入的相机索引")));
    EXPECT_EQ(c().cameraExtrinsics, cached);
    settle(500);
    EXPECT_EQ(center->callCount(kSet), sets);
}

TEST_F(CalibrationWindow, DisconnectedKeepsTheValuesUnsent) {
    const int sets = center->callCount(kSet);
    // Only the flag is changed, and it is restored right after the call. The decision not to send
    // must fall inside the call, and the flag coming back must not set off a late transfer.
    c().cameraConnected = false;
    apply(result());
    c().cameraConnected = true;
    EXPECT_TRUE(log().contains(QStringLiteral("[WARN] 已回填 2 路相机外参，但相机未连接，暂未下发")));
    expectPose(c().cameraExtrinsics.at(1), pose1);
    settle(500);
    EXPECT_EQ(center->callCount(kSet), sets);
}

TEST_F(CalibrationWindow, AMovedEpochSendsNothingAndSaysNothing) {
    const int sets = center->callCount(kSet);
    const int gets = center->callCount(kGet);
    {
        // The job waits for the client while the connection moves on.
        std::unique_lock<std::mutex> lock(c().cameraClientMutex);
        apply(result());
        // Must happen before the lock is released; otherwise the job could get the client and send
        // under the old epoch.
        ++c().streamEpoch;
    }
    settle(1500);
    EXPECT_EQ(center->callCount(kSet), sets);
    // The reads are counted too: a job that finds the epoch moved has to stop before it even
    // fetches the record.
    EXPECT_EQ(center->callCount(kGet), gets);
    EXPECT_FALSE(log().contains(QStringLiteral("已按索引批量下发到中台")));
    EXPECT_FALSE(log().contains(QStringLiteral("[ERR] 多相机外参批量下发失败")));
}

TEST_F(CalibrationWindow, AFailedTransferKeepsTheResult) {
    // Set before the backfill so that the transfer meets the error status.
    center->setReplyStatus(kSet, 3, "disk full");
    apply(result());
    ASSERT_TRUE(waitFor([&] { return log().contains(QStringLiteral("[ERR] 多相机外参批量下发失败")); }));
    // The cache was filled before the transfer, and the failure must not roll it back, or the user
    // would lose the calibration.
    expectPose(c().cameraExtrinsics.at(0), pose0);
}

TEST_F(CalibrationWindow, OpensOneDialogForTheGroupAndRejectsIt) {
    // Switched off first, so finding it on afterwards proves that opening the dialog switched it
    // on.
    window->ui()->chipDepthCloud->setChecked(false);
    // One complete extrinsic, one with a NaN and one with three values instead of six. The dialog
    // must open with any of them and still list all three cameras.
    c().cameraExtrinsics[0] = {1, 2, 3, 0, 0, 0};
    c().cameraExtrinsics[1] = {1, 2, 3, std::numeric_limits<float>::quiet_NaN(), 0, 0};
    c().cameraExtrinsics[2] = {1, 2, 3};
    window->openMultiCameraCalibration();
    // A QPointer turns null when the dialog is deleted, which the wait at the end of the test
    // relies on.
    QPointer<Rq6MultiCameraCalibrationDialog> dialog = window->multiCameraCalibrationDialog();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(window->ui()->chipDepthCloud->isChecked()) << "the depth clouds stream";
    EXPECT_TRUE(dialog->isAdvancedMode());
    EXPECT_EQ(dialog->cameraIndices(), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->cameraFolderName(0).isEmpty(), false);

    window->openMultiCameraCalibration();
    EXPECT_EQ(window->multiCameraCalibrationDialog(), dialog.data()) << "the same dialog comes back";

    window->rejectCalibrationDialogs();
    // Outside a running event loop processEvents leaves deleteLater requests pending, so they are
    // delivered explicitly; without this the dialog would never go away.
    ASSERT_TRUE(waitFor([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return dialog.isNull();
    }, 5000));
    EXPECT_EQ(window->multiCameraCalibrationDialog(), nullptr);
}

TEST_F(CalibrationWindow, RefusesWithoutAConnectedGroup) {
    c().cameraConnected = false;
    window->openMultiCameraCalibration();
    c().cameraConnected = true;
    EXPECT_TRUE(log().contains(QStringLiteral("[WARN] 请先连接当前相机组，连接后才能获取各真实相机的标定数据")));
    EXPECT_EQ(window->multiCameraCalibrationDialog(), nullptr);

    // One base camera only.
    auto &cameras = c().cameraGroups[static_cast<std::size_t>(c().currentCameraGroupIndex)].base_cameras;
    // Shrinks the live group to one camera, below the two that a calibration between cameras
    // needs. The connection is up again, so this refusal cannot be mistaken for the previous one.
    cameras.resize(1);
    window->openMultiCameraCalibration();
    EXPECT_TRUE(log().contains(QStringLiteral("[WARN] 当前相机组少于两台真实相机，无法进行多相机标定")));
    EXPECT_EQ(window->multiCameraCalibrationDialog(), nullptr);

    // The index is saved and put back after the call, so that the window does not go on to its
    // teardown with -1 as its current group.
    const int group = c().currentCameraGroupIndex;
    c().currentCameraGroupIndex = -1;
    window->openMultiCameraCalibration();
    c().currentCameraGroupIndex = group;
    EXPECT_TRUE(log().contains(QStringLiteral("[WARN] 请先创建并选择一个相机组，再从外参标定进入多相机标定")));
    EXPECT_EQ(window->multiCameraCalibrationDialog(), nullptr);
}
