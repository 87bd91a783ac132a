// Captures of generated board clouds checked by the real library: three cameras of a rig, organised clouds as a
// depth camera sends them, and the dialog's capture, pose check and pose table on a temporary directory.
#include "CalibrationTestSupport.h"

#include "BoardRigs.h"
#include "calibration/CalibrationQuestions.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace calibtest;

namespace {

// Every camera of the rig shares this small sensor. The organised flag is set here by hand,
// because the dialog has to be fed clouds laid out as a depth camera delivers them.
boardgen::DepthCamera rigCamera() {
    boardgen::DepthCamera camera = boardgen::DepthCamera::withFieldOfView(384, 320, 65.0f);
    camera.organised = true;
    return camera;
}

// The map holds a cloud for each camera, while the set holds only the indices whose frame saw the
// plate. A camera may therefore have a cloud of nothing but the room.
struct Shot {
    Dialog::CloudMap clouds;
    std::set<int> visible;
};

// Each camera gets its own seed, counted up from the one passed in. The first pose uses 100 to
// 102, the second 110 to 112 and the empty shot 500 to 502, so no two renders share a seed.
Shot shoot(const boardgen::DataSetSpec &spec, const Eigen::Isometry3f &platePose, std::uint32_t seed) {
    boardgen::Scene scene;
    scene.plate = spec.plate;
    scene.plate_pose = platePose;
    scene.room = spec.room;
    Shot shot;
    for (std::size_t c = 0; c < spec.cameras.size(); ++c) {
        const boardgen::Frame frame = boardgen::render(scene, spec.cameras[c].camera, spec.cameras[c].pose, seed + c);
        shot.clouds[int(c)] = frame.cloud;
        if (frame.plate_visible) shot.visible.insert(int(c));
    }
    return shot;
}

} // namespace

TEST(BoardCapture, EachCaptureListsTheCamerasThatSawTheBoard) {
    resetStoredState(2);
    QTemporaryDir tmp;
    rq6ui::CalibrationQuestions questions;
    // Answering no keeps a pose that only one camera can use, so its table row is still there to
    // be looked up after the capture.
    questions.deleteSingleCameraPose = [](QWidget *) { return false; };
    rq6ui::setCalibrationQuestions(questions);

    const std::vector<Placement> placements = {{1, 1224.0f, 5.0f, 0.0f, 0.0f, {0.0f, -100.0f}},
                                               {0, 1100.0f, 10.0f, 0.0f, 0.0f, {-350.0f, 0.0f}}};
    const boardgen::DataSetSpec spec =
        compactRoom(boardRig({-20.0f, 0.0f, 20.0f}, placements, rigCamera(), 1, 1.0f, 7, 1400.0f));

    QPointer<Dialog> dialog = openDialog();
    dialog->findChild<QLineEdit *>("dataDirEdit")->setText(tmp.filePath("data"));
    dialog->findChild<QPlainTextEdit *>("paramsEdit")->setPlainText(R"({"tolerance": 15, "max_incline": 45})");
    dialog->refreshWorkDirectory(false);
    std::vector<rq6ui::CalibrationCameraEntry> cams;
    // The index given here must match the key in the cloud map. Index 0 appears in the table as
    // C1, index 2 as C3.
    for (int c = 0; c < 3; ++c) cams.push_back({c, QString("cam%1").arg(c), "", QString("cam%1").arg(c), "", ""});
    dialog->setCameras(cams);
    auto *table = dialog->findChild<QTableWidget *>("poseTable");
    // One wait is not enough: delivering the result of the pose check may start a coverage check.
    // So the dialog goes idle, the pool drains, queued results are delivered, and then it must be
    // idle once more.
    auto settle = [&] {
        ASSERT_TRUE(waitUntil([&] { return !dialog->isBusy(); }, 240000));
        QThreadPool::globalInstance()->waitForDone(240000);
        QCoreApplication::processEvents();
        ASSERT_TRUE(waitUntil([&] { return !dialog->isBusy(); }, 240000));
    };

    for (std::size_t p = 0; p < placements.size(); ++p) {
        const Shot shot = shoot(spec, spec.placements[p].plate_pose, 100 + 10 * std::uint32_t(p));
        // A pose no camera sees would be deleted after its check, and the row lookup below would
        // have nothing to find.
        ASSERT_GE(shot.visible.size(), 1u) << p;
        dialog->setLatestClouds(shot.clouds);
        dialog->capturePose();
        settle();
        const QString pose = QString("pose_%1").arg(p + 1, 3, 10, QLatin1Char('0'));
        // The row is found by name, so the test does not depend on the table's order. It stays -1
        // if the pose was not kept.
        int row = -1;
        for (int r = 0; r < table->rowCount(); ++r)
            if (table->item(r, 0)->text() == pose) row = r;
        ASSERT_GE(row, 0) << pose.toStdString() << " " << dialog->findChild<QLabel *>("algorithmStatus")->text().toStdString();
        const QStringList listed = table->item(row, 1)->text().split(" / ");
        // The check runs one way only. A camera off the board must not be listed, but one that
        // sees the plate may still miss it in detection, so the exact list is demanded only when
        // all three see it.
        for (int c = 0; c < 3; ++c)
            if (!shot.visible.count(c)) {
                EXPECT_FALSE(listed.contains(QString("C%1").arg(c + 1))) << pose.toStdString() << " camera off the board";
            }
        if (shot.visible.size() == 3) {
            EXPECT_EQ(listed, (QStringList{"C1", "C2", "C3"})) << pose.toStdString();
        }
    }
    EXPECT_GT(dialog->usablePoseCount(1), 0);

    // A shot without the board: the new pose goes again.
    Eigen::Isometry3f away = Eigen::Isometry3f::Identity();
    // The plate is moved far off instead of being left out, so shoot() still fills a cloud for
    // each camera and the capture gets as far as the check.
    away.translation() = Eigen::Vector3f(0.0f, 0.0f, -20000.0f);
    const Shot empty = shoot(spec, away, 500);
    dialog->setLatestClouds(empty.clouds);
    dialog->capturePose();
    settle();
    EXPECT_EQ(dialog->findChild<QLabel *>("algorithmStatus")->text(), "未识别到标定板，点位未保存。");
    // With pose_001 and pose_002 on disk, this capture took number 3, and its folder must be gone
    // after the verdict.
    EXPECT_FALSE(QFileInfo(QDir(tmp.filePath("data")).filePath("pose_003")).exists());
    // A QPointer does not own its object, so the dialog has to be deleted by hand, and that
    // happens before its questions are reset.
    delete dialog.data();
    rq6ui::setCalibrationQuestions({});
}
