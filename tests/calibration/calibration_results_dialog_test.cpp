// The formal result in the dialog: result.json, matrices taken over element by element, boxes and banners, stale
// results, the operator's gate, quick alignment refusals and the verification's refusals.
#include "CalibrationTestSupport.h"

#include "calibration/CalibrationQuestions.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QLineEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

using namespace calibtest;
using namespace rq6ui;

namespace {

QString banner(Dialog *d) { return d->findChild<QLabel *>("algorithmStatus")->text(); }

trivance::CalibCameraResult camera(const char *name, bool calibrated, int code = 0) {
    trivance::CalibCameraResult c;
    c.camera = name;
    c.calibrated = calibrated;
    c.error_code = code;
    // The results in these tests carry no edges, so this is the error they are judged by. At 3 mm
    // it lies below the 20 mm limit, which lets a full result pass the gate.
    c.worst_edge_error_mm = 3.0f;
    return c;
}

// Runs the dialog against a fake backend and a temporary data directory. Warning and critical
// boxes go into the boxes list, so no modal window holds up a test and each can check how many
// came and what they said.
struct ResultsTest : ::testing::Test {
    void SetUp() override {
        // Level 1 is the operator mode, in which the calibrate button can turn into the finishing
        // one. The test of the quick alignment switches to advanced mode itself.
        resetStoredState(1);
        backend = std::make_shared<LatchBackend>();
        backend->latched = false;
        scope = std::make_unique<BackendScope>(backend);
        CalibrationQuestions q;
        q.warning = [this](QWidget *, const QString &, const QString &t) { boxes << t; };
        q.critical = [this](QWidget *, const QString &, const QString &t) { boxes << t; };
        setCalibrationQuestions(q);
        dialog = openDialog();
        dialog->findChild<QLineEdit *>("dataDirEdit")->setText(tmp.path());
        dialog->refreshWorkDirectory(false);
        dialog->setCameras(threeCameras());
    }
    void TearDown() override {
        // The order counts. Worker tasks end first, then their queued results are delivered while
        // the dialog still exists, and the backend scope goes after the dialog that used it.
        QThreadPool::globalInstance()->waitForDone(20000);
        QCoreApplication::processEvents();
        if (dialog) delete dialog.data();
        setCalibrationQuestions({});
        scope.reset();
    }
    // An ASSERT in here returns from this helper and not from the calling test, which goes on with
    // its own checks.
    void calibrate(trivance::CalibrationResult r, bool stale = false) {
        backend->calibration = std::move(r);
        dialog->setBusyState(true, "…");
        // Read before the optional invalidation, so with stale set the task runs under a
        // generation that is already out of date, as when the data change during a run.
        const auto generation = dialog->generation();
        if (stale) dialog->invalidateResults();
        ASSERT_TRUE(dialog->runCalibrationTask(tmp.path(), "{}", "", {}, generation));
        ASSERT_TRUE(waitUntil([&] { return !dialog->isBusy(); }));
    }
    QTemporaryDir tmp;
    std::shared_ptr<LatchBackend> backend;
    std::unique_ptr<BackendScope> scope;
    QPointer<Dialog> dialog;
    QStringList boxes;
};

} // namespace

TEST_F(ResultsTest, ASuccessWritesResultJsonAndTakesTheMatricesRowByRow) {
    trivance::CalibrationResult r;
    r.status = "success";
    r.ref_camera = "SN-L";
    r.cameras = {camera("SN-L", true), camera("SN-M", true), camera("SN-R", true), camera("ghost", true)};
    // Fills the matrix column by column: i = 4 sets (0, 1) to 5, which must arrive as element 1. A
    // transposed copy would put 2 there. These numbers form no rigid transform, so a formal result
    // is not held to the rigidity rule that loaded extrinsics must meet.
    for (int i = 0; i < 16; ++i) r.cameras[1].T_cam_to_ref(i % 4, i / 4) = float(i + 1); // distinct elements
    // One infinite element costs SN-R its matrix and ghost belongs to no camera, so four
    // calibrated entries leave two matrices, the count the banner gives.
    r.cameras[2].T_cam_to_ref(0, 3) = std::numeric_limits<float>::infinity();
    calibrate(r);
    QFile file(QDir(tmp.path()).filePath("result.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file holds the whole result as the backend gave it, with the cameras that were skipped
    // for the preview.
    EXPECT_EQ(file.readAll().toStdString(), r.toJson());
    ASSERT_EQ(dialog->matrices().size(), 2u) << "non-finite and unknown cameras are skipped";
    const CalibrationMatrix &m = dialog->matrices().at(1);
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) EXPECT_EQ(m[std::size_t(row * 4 + col)], r.cameras[1].T_cam_to_ref(row, col));
    EXPECT_EQ(banner(dialog), "正式标定完成：成功，参考相机 SN-L，2 路结果已写入预览。");
}

TEST_F(ResultsTest, PartialAndFailedResultsExplainTheirCameras) {
    trivance::CalibrationResult partial;
    partial.status = "partial";
    partial.ref_camera = "SN-L";
    partial.cameras = {camera("SN-L", true), camera("SN-M", false, 206), camera("SN-R", true)};
    calibrate(partial);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].endsWith("· #1 · SN-M — 相机未连通")) << boxes[0].toStdString();
    EXPECT_EQ(dialog->findChild<QLabel *>("algorithmStatus")->property("role").toString(), "bannerWarn");

    trivance::CalibrationResult failed;
    failed.status = "failed";
    failed.error_code = 203;
    failed.error_msg = "no poses";
    // Clears the way for the check below: a file left by the partial run would hide whether the
    // failed run wrote one.
    QFile::remove(QDir(tmp.path()).filePath("result.json"));
    calibrate(failed);
    ASSERT_EQ(boxes.size(), 2);
    // No camera is listed in this result, so the top-level code and message are the only line
    // under the heading.
    EXPECT_EQ(boxes[1], "正式标定失败（错误码 203）。\n以下相机未标定成功：\n顶层错误码 203：no poses");
    EXPECT_FALSE(QFile::exists(QDir(tmp.path()).filePath("result.json")));
    // The flag stays set after a failed run, so it does not vouch for usable matrices. Look at the
    // matrices or the gate for that.
    EXPECT_TRUE(dialog->hasFormalCalibration());
}

TEST_F(ResultsTest, AStaleResultWritesNothing) {
    trivance::CalibrationResult r;
    r.status = "success";
    r.cameras = {camera("SN-L", true), camera("SN-M", true)};
    // The same result without the stale flag would have given two matrices and a result.json, so
    // the refusal comes from the generation.
    calibrate(r, true);
    EXPECT_FALSE(QFile::exists(QDir(tmp.path()).filePath("result.json")));
    EXPECT_TRUE(dialog->matrices().empty());
    EXPECT_EQ(banner(dialog), "数据已变化，本次标定结果已忽略。");
}

TEST_F(ResultsTest, TheOperatorFinishesOnlyAPassingFullResult) {
    CalibrationMatrixMap handed;
    dialog->setResultApplier([&](const CalibrationMatrixMap &m) { handed = m; });
    auto *button = dialog->findChild<QPushButton *>("calibrateButton");
    trivance::CalibrationResult twoOfThree;
    twoOfThree.status = "success";
    twoOfThree.cameras = {camera("SN-L", true), camera("SN-M", true)};
    calibrate(twoOfThree);
    EXPECT_EQ(button->text(), "开始标定") << "a camera without a matrix keeps the gate shut";
    trivance::CalibrationResult full = twoOfThree;
    full.cameras.push_back(camera("SN-R", true));
    calibrate(full);
    // The clouds arrive after the result. Formal matrices outlive new frames, so the button must
    // still offer to finish.
    dialog->setLatestClouds({{0, gridCloud(20)}, {1, gridCloud(20)}, {2, gridCloud(20)}});
    EXPECT_EQ(button->text(), "完成标定");
    dialog->show();
    emit button->clicked(); // enabled only with poses on disk, which this story has none of
    EXPECT_EQ(handed.size(), 3u);
}

TEST_F(ResultsTest, QuickAlignmentAndVerificationRefusals) {
    int runs = 0;
    CalibrationMatrixMap answer;
    // The runner reports success with whatever answer holds at the time, and runs tells a refusal
    // before the call from one made after it.
    dialog->setQuickAlignRunner([&](const Dialog::CloudMap &, int, CalibrationMatrixMap &out, QString &) {
        ++runs;
        out = answer;
        return true;
    });
    dialog->setLatestClouds({{0, gridCloud(20)}, {1, gridCloud(0)}, {2, gridCloud(20)}});
    dialog->setAdvancedMode(true);
    // Emitting the signal reaches the handler even when the button is disabled, so the handler's
    // own refusals are tested and not just the enabled state.
    auto quick = [&] { dialog->findChild<QPushButton *>("quickPreviewButton")->clicked(); };
    quick();
    EXPECT_EQ(banner(dialog), "当前相机组缺少点云：C2");
    EXPECT_EQ(runs, 0) << "refused before the runner";
    dialog->setLatestClouds({{0, gridCloud(20)}, {1, gridCloud(20)}, {2, gridCloud(20)}});
    // The answer comes back as a success, but index 7 is no camera of the group. The whole answer
    // is refused and no matrix is stored.
    answer = {{7, identityCalibrationMatrix()}};
    quick();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(banner(dialog), "快速对齐结果包含未知索引或非有限矩阵，已拒绝应用。");
    EXPECT_TRUE(dialog->matrices().empty());
    answer = {{1, identityCalibrationMatrix()}, {2, identityCalibrationMatrix()}};
    quick();
    EXPECT_EQ(dialog->matrices().size(), 3u) << "the identity is added for the reference";

    // Three matrices are present by now, but they come from the quick alignment. Verification asks
    // for a formal result and refuses them.
    dialog->findChild<QPushButton *>("verifyButton")->clicked();
    EXPECT_EQ(banner(dialog), "请先运行正式标定，再用当前实时点云进行现场验证。");
    trivance::CalibrationResult two;
    two.status = "partial";
    two.cameras = {camera("SN-L", true), camera("SN-M", true), camera("SN-R", false, 206)};
    calibrate(two);
    dialog->findChild<QPushButton *>("verifyButton")->clicked();
    EXPECT_EQ(banner(dialog), "当前相机组缺少可验证外参：C3");
}
