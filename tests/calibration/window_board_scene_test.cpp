// The multi-camera calibration against the fake center's board scene, as a newcomer tries it: the center streams
// a rig of three cameras looking at the calibration board, the window turns the depth frames into its raw clouds,
// and each pose is captured once every camera's cloud shows the board at its new placement. Poses are captured
// until the coverage check links every camera; the real library calibrates, the operator finishes, and the
// extrinsics that reach the group equal the rig's within 1 mm and 0.1 degree.
#include "../app/WindowTestEnvironment.h"

#include "BoardSceneCalibration.h"

#include "app/Rq6MainWindow.h"
#include "calibration/Rq6MultiCameraCalibrationDialog.h"
#include "live/LiveViewState.h"
#include "support/BoardScene.h"
#include "support/FakeCenter.h"
#include "support/FakeCenterState.h"

#include "msg.pb.h"

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace rq6ui;
using rq6test::FakeCenter;
using calibtest::angleDeg;
using calibtest::fromWire;
using calibtest::translationMm;
using calibtest::waitFor;

namespace {

const std::string kSet = FakeCenter::cameraMethod("SetParamWithPose");

QString millimetres(double value) { return QStringLiteral("%1 mm").arg(value, 0, 'f', 2); }

// The summary's two maxima are over different things, each named beside its figure: the camera pairs' errors (each a
// pair's mean over its shared poses, the one the verdict judges) and the poses' own errors (the pose table's rows),
// so that the largest pose row is found again among them even where it lies above every pair's mean.
void expectFiguresSayWhatTheyAreOver(const Rq6MultiCameraCalibrationDialog &dialog) {
    const trivance::CalibrationResult &result = dialog.lastCalibration();
    float worstPair = -1.0f;
    const auto takePair = [&](float first, float fallback) {
        const float v = std::isfinite(first) && first >= 0.0f ? first : fallback;
        if (std::isfinite(v) && v >= 0.0f) worstPair = std::max(worstPair, v);
    };
    for (const auto &c : result.cameras) takePair(c.worst_edge_error_mm, c.edge_error_mm);
    for (const auto &e : result.edges) takePair(e.global_error_mm, e.pairwise_error_mm);
    float worstPose = -1.0f;
    for (const auto &p : result.pose_residuals)
        if (std::isfinite(p.rms_residual_mm) && p.rms_residual_mm >= 0.0f) worstPose = std::max(worstPose, p.rms_residual_mm);
    ASSERT_GE(worstPair, 0.0f);
    ASSERT_GE(worstPose, 0.0f);

    QStringList titles;
    for (const QLabel *label : dialog.findChildren<QLabel *>()) titles << label->text();
    EXPECT_TRUE(titles.contains(QStringLiteral("相机对误差（最大）"))) << titles.join('|').toStdString();
    EXPECT_TRUE(titles.contains(QStringLiteral("点位误差（最大）"))) << titles.join('|').toStdString();
    const auto *pairFigure = dialog.findChild<QLabel *>("maxErrorLabel");
    const auto *poseFigure = dialog.findChild<QLabel *>("poseErrorLabel");
    const auto *verdict = dialog.findChild<QLabel *>("passLabel");
    ASSERT_TRUE(pairFigure && poseFigure && verdict);
    EXPECT_EQ(pairFigure->text(), millimetres(worstPair));
    EXPECT_EQ(poseFigure->text(), millimetres(worstPose));
    EXPECT_EQ(verdict->text(), QStringLiteral("达标（相机对最大误差 %1，要求 < 20.00 mm）").arg(millimetres(worstPair)));

    const auto *poses = dialog.findChild<QTableWidget *>("poseTable");
    ASSERT_TRUE(poses);
    ASSERT_EQ(poses->horizontalHeaderItem(3)->text(), QStringLiteral("点位误差"));
    double worstRow = -1.0;
    for (int row = 0; row < poses->rowCount(); ++row) {
        bool number = false;
        const double v = poses->item(row, 3)->text().section(QLatin1Char(' '), 0, 0).toDouble(&number);
        if (number) worstRow = std::max(worstRow, v);
    }
    EXPECT_EQ(millimetres(worstRow), poseFigure->text()) << "the largest pose row is the poses' maximum";
}

} // namespace

TEST(CalibrationOnTheBoardScene, CapturedUntilCoveredCalibratedAndFinishedTheGroupHoldsTheRigsExtrinsics) {
    clearWindowSettings();
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const calibtest::QuietCalibrationQuestions quiet;

    rq6test::FakeCenterOptions o;
    const auto scene = calibtest::streamBoardScene(o);
    FakeCenter center(o);
    ASSERT_TRUE(center.start());
    center.editState([](rq6test::FakeCenterState &s) { s.setParamReplacesRecord = true; });
    std::unique_ptr<Rq6MainWindow> window;
    calibtest::OperatorCalibration opened;
    ASSERT_NO_FATAL_FAILURE(calibtest::openOperatorCalibration(center.host(), center.port(), tmp.filePath("data"), window, opened));
    const QPointer<Rq6MultiCameraCalibrationDialog> &dialog = opened.dialog;
    QPushButton *capture = opened.capture;
    QPushButton *calibrate = opened.calibrate;
    QLabel *banner = opened.banner;
    const auto idle = [&](int timeoutMs) { return calibtest::dialogIdle(dialog, timeoutMs); };

    int captured = 0;
    ASSERT_NO_FATAL_FAILURE(calibtest::captureUntilCovered(*window, dialog, capture, *scene, captured));

    ASSERT_EQ(calibrate->text(), "开始标定");
    calibrate->click();
    ASSERT_TRUE(idle(600000)) << "calibration";
    ASSERT_TRUE(dialog);
    ASSERT_EQ(dialog->lastCalibration().status, "success") << banner->text().toStdString();
    ASSERT_NO_FATAL_FAILURE(expectFiguresSayWhatTheyAreOver(*dialog));
    const int ref = dialog->cameraIndexForFolder(QString::fromStdString(dialog->lastCalibration().ref_camera));
    ASSERT_GE(ref, 0);

    ASSERT_EQ(calibrate->text(), "完成标定") << "a passing full result";
    const int sets = center.callCount(kSet);
    calibrate->click();
    ASSERT_TRUE(waitFor([&] { return center.callCount(kSet) > sets; }, 30000));
    const auto sent = center.calls(kSet).back().request<algPlatformGrpc::ParamWithPose>();
    ASSERT_EQ(sent.extrinsics_size(), 3);
    for (const auto &e : sent.extrinsics()) {
        const Eigen::Matrix4f truth = scene->truth(e.camera_index(), ref);
        const Eigen::Matrix4f got = fromWire({e.matrix().begin(), e.matrix().end()});
        EXPECT_LT(translationMm(got, truth), 1.0) << "camera " << e.camera_index();
        EXPECT_LT(angleDeg(got, truth), 0.1) << "camera " << e.camera_index();
    }
    // The group holds them.
    algPlatformGrpc::ParamWithPose held;
    center.editState([&](rq6test::FakeCenterState &s) { held = s.groups.front().info.param_with_pose(); });
    EXPECT_EQ(held.extrinsics_size(), 3);
    window.reset();
}

// A capture that shows no board: the pose is dropped, and the board-links card says what is on disk now instead of
// waiting for a coverage result that no check will bring.
TEST(CalibrationOnTheBoardScene, ACaptureWithoutTheBoardLeavesTheLinksCardSayingSo) {
    clearWindowSettings();
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const calibtest::QuietCalibrationQuestions quiet;
    rq6test::FakeCenterOptions o;
    o.camerasPerGroup = 3;
    o.stream.intervalMs = 150;
    FakeCenter center(o); // its synthetic depth holds no board
    ASSERT_TRUE(center.start());
    std::unique_ptr<Rq6MainWindow> window;
    calibtest::OperatorCalibration opened;
    ASSERT_NO_FATAL_FAILURE(
        calibtest::openOperatorCalibration(center.host(), center.port(), tmp.filePath("data"), window, opened));
    ASSERT_TRUE(waitFor([&] { return window->liveViewState().rawCloudByCamera.size() == 3; }, 60000));

    opened.capture->click();
    ASSERT_TRUE(calibtest::dialogIdle(opened.dialog, 240000));
    ASSERT_TRUE(opened.dialog);
    ASSERT_EQ(opened.banner->text(), "未识别到标定板，点位未保存。");
    EXPECT_EQ(opened.dialog->findChild<QLabel *>("coverageSummaryLabel")->text(), "标定板联通 · 暂无数据（0/3 路）");
    EXPECT_EQ(opened.dialog->findChild<QLabel *>("coverageDetailLabel")->text(), "采集标定板点位后将自动更新。");
    window.reset();
}
