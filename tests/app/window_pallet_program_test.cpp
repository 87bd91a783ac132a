// The pure-3D near/far calibration as a newcomer tries it on the fake-center program's pallet scene (README's demo):
// the camera starts on pure 3D positioning, a near capture is valid, and the calibration pallet settings go out for a
// while and come back when the window closes, leaving the camera's own document as it was.
#include "E2eSupport.h"
#include "WindowTestEnvironment.h"

#include "app/BerthwiseCalibrationWindowPort.h"
#include "app/Rq6MainWindow.h"
#include "live/LiveConnection.h"
#include "pages/docking/Rq6BerthwiseParams.h"
#include "pages/docking/Rq6BerthwiseParamsForm.h"
#include "support/BerthwiseDocuments.h"

#include "msg.grpc.pb.h"

#include <grpcpp/grpcpp.h>

#include <QDoubleSpinBox>
#include <QLabel>
#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace rq6ui;
using nlohmann::json;
using S = BerthwiseCalibrationState;

namespace {

// The docking document the camera group holds now, read from the program as any client reads it.
json heldDocking(const std::string &groupAddress) {
    auto stub = algPlatformGrpc::CameraService::NewStub(
        grpc::CreateChannel(groupAddress, grpc::InsecureChannelCredentials()));
    grpc::ClientContext ctx;
    ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(20));
    algPlatformGrpc::Empty request;
    algPlatformGrpc::ParamWithPose record;
    if (!stub->GetParamWithPose(&ctx, request, &record).ok()) return json();
    for (const auto &entry : record.params())
        if (entry.algorithm_type() == 3) return json::parse(entry.param_json(), nullptr, false);
    return json();
}

} // namespace

TEST(PalletDemoProgram, ANearCaptureIsValidAndThePalletSettingsComeBackWhenTheWindowCloses) {
    clearWindowSettings();
    e2e::Child center;
    // The pallet stays near for the whole test.
    center.process.start(e2e::fakeCenter(),
                         {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--scene"), QStringLiteral("pallet"),
                          QStringLiteral("--size"), QStringLiteral("160x120"), QStringLiteral("--interval-ms"),
                          QStringLiteral("60"), QStringLiteral("--dwell-ms"), QStringLiteral("3600000")});
    ASSERT_TRUE(center.process.waitForStarted(30000));
    QByteArray seen;
    const QRegularExpressionMatch group = e2e::waitForOutput(
        center.process, seen, QRegularExpression(QStringLiteral("CenterService on (\\S+):(\\d+)\\n(?:.*\\n)*?.*camera "
                                                                "group \\d+ \\(.*\\) on (\\S+)\\n")));
    ASSERT_TRUE(group.hasMatch()) << seen.toStdString() << center.process.readAllStandardError().toStdString();
    const std::string groupAddress = group.captured(3).toStdString();
    // It says which mode its demo runs (printed with the addresses, before its first flush).
    EXPECT_TRUE(seen.contains("docking runs pure 3D positioning (pipeline p3d)")) << seen.toStdString();
    // And where the pallet stands, which nothing in the window says in words.
    EXPECT_TRUE(seen.contains("fake-center: pallet NEAR (1200 mm ahead)\n")) << seen.toStdString();
    const json own = heldDocking(groupAddress);
    ASSERT_TRUE(own.is_object());

    std::unique_ptr<Rq6MainWindow> window =
        openWindowOnCenter(group.captured(1).toStdString(), group.captured(2).toInt(), nullptr);
    window->show();
    BerthwiseCalibrationWindowPort &side = window->berthwiseCalibration();
    side.questions.confirmStart = [](QWidget *, const QString &, const QString &) { return true; };
    int closeQuestions = 0;
    side.questions.refuseClose = [&](QWidget *, const QString &, const QString &, bool restore, bool) {
        ++closeQuestions;
        return restore ? CloseAnswer::RestoreThenClose : CloseAnswer::Stay;
    };
    side.timer = [](int, std::function<void()>) {}; // the 60 s time-out never fires here
    const auto editor = [&] { return window->findChild<Rq6BerthwiseParams *>(); };
    ASSERT_TRUE(processEventsUntil([&] {
        return window->algorithmType() == 3 && editor() && editor()->hasLoadedParams() &&
               window->liveConnection().currentCameraGroupIndex >= 0;
    }));
    EXPECT_EQ(editor()->pipelineMode(), QStringLiteral("p3d"));
    if (editor()->pipelineMode() != QLatin1String("p3d")) { // as a user of a center on 2D positioning would
        emit editor()->pipelineSwitchRequested(QStringLiteral("p3d"));
        ASSERT_TRUE(processEventsUntil([&] { return editor()->pipelineMode() == QLatin1String("p3d"); }));
    }
    BerthwiseCalibrationWorkflow &run = side.workflow;
    const auto banner = [&] { return editor()->ui().calibrationStatus->text().toStdString(); };

    // "Calibrate near": the pure-3D result of the near pallet, with the floor it detects, is a valid sample.
    editor()->ui().rotationCenterDistance->setValue(350.0);
    emit editor()->calibrateRequested();
    ASSERT_TRUE(processEventsUntil([&] {
        return run.berthwiseCalibration.state == S::ReadyFar || editor()->ui().calibrationStatus->text().startsWith(QStringLiteral("本次采集无效"));
    }));
    ASSERT_EQ(run.berthwiseCalibration.state, S::ReadyFar) << banner();
    EXPECT_NE(banner().find("1300.0 mm"), std::string::npos) << "the floor the camera detects: " << banner();
    emit editor()->calibrationCancelRequested();
    ASSERT_TRUE(processEventsUntil([&] { return !run.berthwiseCalibrationRunning && !run.calibrationOriginalSaved; }))
        << banner();

    // "Calibration pallet" -> Save: the original pure-3D parameters are found and the settings go out for a while.
    emit editor()->calibrationSettingsDeployRequested();
    ASSERT_TRUE(processEventsUntil([&] { return !run.berthwiseCalibrationRunning; })) << banner();
    ASSERT_EQ(editor()->ui().calibrationStatus->text(), QStringLiteral("标定托盘设置已临时下发。"));
    ASSERT_TRUE(run.temporaryCalibrationSettingsActive);
    EXPECT_EQ(heldDocking(groupAddress)["save"], false);

    // Closing asks; the answer that restores brings the camera's own document back, then the window closes.
    window->close();
    EXPECT_EQ(closeQuestions, 1);
    ASSERT_TRUE(processEventsUntil([&] { return !window->isVisible(); })) << banner();
    EXPECT_FALSE(run.temporaryCalibrationSettingsActive);
    json restored = heldDocking(groupAddress);
    json expected = own;
    // A restore is not saved on the device.
    restored.erase("save");
    expected.erase("save");
    EXPECT_EQ(restored, expected);
    EXPECT_EQ(restored["p3d"], rq6test::pureThreeDParams());
}
