// The ground calibration from the main window against a fake center, clouds delivered as the depth worker delivers
// them: the refusal without a connection, the wait for every camera of the group and the dialog that opens by
// itself, the single dialog, the camera-frame deploy, fit / edit / deploy, zeroing, and the dialog going inert after
// a group switch and closing on another algorithm.
#include "../app/WindowTestEnvironment.h"

#include "app/PoseConversions.h"
#include "app/Rq6MainWindow.h"
#include "app/Rq6MainWindowForm.h"
#include "app/WindowQuestions.h"
#include "calibration/Rq6GroundCalibDialog.h"
#include "live/LiveConnection.h"
#include "live/LiveViewState.h"
#include "params/ExtrinsicWireUnit.h"
#include "params/Rq6ExtrinsicPage.h"
#include "support/FakeCenter.h"

#include "msg.pb.h"

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace rq6ui;
using rq6test::FakeCenter;

namespace {

// Global poses reach the center through this method. Its call count shows whether a deploy
// happened, and its last request shows what was deployed.
const std::string kSet = FakeCenter::cameraMethod("SetParamWithPose");

// With RQ6_TEST_WIRE_RADIANS set (a second run of this program's tests), radians go on the wire through the working
// folder's configuration (the test environment's temporary folder). The setting is read once per process, so it is
// written before the first window.
bool radiansOnTheWire() { return qEnvironmentVariableIsSet("RQ6_TEST_WIRE_RADIANS"); }

// Has to run before anything asks for the wire unit, because the value read first stays for the
// whole process. The file is flushed and closed when it goes out of scope.
void putRadiansOnTheWire() {
    QDir().mkpath(QStringLiteral("config"));
    QFile file(QStringLiteral("config/frontend_ui_config.json"));
    if (file.open(QIODevice::WriteOnly)) file.write(R"({"extrinsic_wire_unit":"rad"})");
}
// Taken from the environment alone, so it can be held against the unit the program actually read.
const int kExpectedWireUnit = radiansOnTheWire() ? 1 : 0;

// A level floor `depth` mm in front of the camera, 40 x 40 points 20 mm apart, with an invalid point at the origin.
tarNel::ColorCloudPtr floorCloud(float depth) {
    auto cloud = std::make_shared<tarNel::ColorCloud>();
    // x and y run from -400 (index 0) to 380 (index 39), which gives 1600 floor points, and the
    // extra one below makes 1601.
    for (int i = 0; i < 40; ++i)
        for (int j = 0; j < 40; ++j) {
            pcl::PointXYZRGB p;
            p.x = float(i * 20 - 400);
            p.y = float(j * 20 - 400);
            p.z = depth;
            p.r = p.g = p.b = 200;
            cloud->push_back(p);
        }
    cloud->push_back(pcl::PointXYZRGB());
    return cloud;
}

// Takes the latest recorded request and returns its global pose in degrees. At least one call must
// have arrived, so callers wait for the count to rise before they use it.
Pose6 sentGlobalPose(const FakeCenter &center) {
    const auto sent = center.calls(kSet).back().request<algPlatformGrpc::ParamWithPose>();
    const std::vector<float> m(sent.global_matrix().matrix().begin(), sent.global_matrix().matrix().end());
    // An EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a value.
    EXPECT_EQ(m.size(), 6u);
    return poseFromVector(m, extrinsicWireUnit());
}

// Two camera groups of two base cameras; the window connected to the first, algorithm 1. Every box is recorded.
struct GroundWindow : ::testing::Test {
    // Comes before the window, so it outlives it on destruction.
    std::unique_ptr<FakeCenter> center;
    std::unique_ptr<Rq6MainWindow> window;
    // Holds one "title|text" entry per notice or question, in order of appearance. An empty list
    // therefore shows that nothing was put to the user through the window's questions.
    QStringList boxes;
    // Read when a question is asked, not when the handlers are installed, so a test can change the
    // answer between two clicks.
    bool confirmAnswer = true;

    void SetUp() override {
        if (radiansOnTheWire()) putRadiansOnTheWire();
        clearWindowSettings();
        rq6test::FakeCenterOptions o;
        // The second group gives the group switch a target, and two cameras per group make it
        // possible to have one cloud and still miss another.
        o.groups = 2;
        o.camerasPerGroup = 2;
        o.stream.intervalMs = 200;
        center = std::make_unique<FakeCenter>(o);
        ASSERT_TRUE(center->start());
        // The address is needed only while the window is being constructed and is removed straight
        // after; the permission level remains until TearDown.
        qputenv("RQ6_CENTER_HOST_OVERRIDE", QByteArray::fromStdString(center->host()));
        qputenv("RQ6_CENTER_PORT_OVERRIDE", QByteArray::number(center->port()));
        qputenv("RQ6_PERMISSION_LEVEL_OVERRIDE", "3");
        window = std::make_unique<Rq6MainWindow>();
        qunsetenv("RQ6_CENTER_HOST_OVERRIDE");
        qunsetenv("RQ6_CENTER_PORT_OVERRIDE");
        WindowQuestions q;
        // Serves both notices, which share a signature. The question handler is separate because
        // it takes a further argument and returns the answer.
        auto record = [this](QWidget *, const QString &title, const QString &text) { boxes << title + "|" + text; };
        q.warning = record;
        q.information = record;
        q.confirm = [this](QWidget *, const QString &title, const QString &text, bool) {
            boxes << title + "|" + text;
            return confirmAnswer;
        };
        window->setWindowQuestions(q);
        // The connection is made through the event loop, so SetUp waits for the fetched parameters
        // first and then for the algorithm and the connected state.
        ASSERT_TRUE(processEventsUntil([&] { return log().contains(QStringLiteral("[INFO] 已获取参数:")); }));
        ASSERT_TRUE(processEventsUntil([&] { return window->algorithmType() == 1 && c().cameraConnected; }));
        ASSERT_EQ(extrinsicWireUnit(), kExpectedWireUnit);
        // The fit and the snapshot work in each camera's own frame unless the test places a camera.
        c().cameraExtrinsics.clear();
        // Cleared only after the parameter fetch was logged, so the tests start from these empty
        // values. The cloud status that reports 0 of 2 extrinsics depends on it.
        c().globalExtrinsic.clear();
    }
    void TearDown() override {
        // Ends the window while its center still answers; the fixture's destructor removes the
        // center afterwards.
        window.reset();
        qunsetenv("RQ6_PERMISSION_LEVEL_OVERRIDE");
    }

    LiveConnection &c() { return window->liveConnection(); }
    LiveViewState &live() { return window->liveViewState(); }
    QString log() const { return window->ui()->logView->recordText(); }
    // Calls the window's handler directly on this thread, so its immediate effects can be checked
    // in the next statement. The display epoch is read at each call, which keeps a cloud current
    // even after a switch has moved the epoch on.
    void deliver(int camera, const tarNel::ColorCloudPtr &cloud) {
        window->onPointCloudReady(cloud, cloud, camera, live().depthDisplayEpoch);
    }
    // The window's note that the calibration waits for clouds, while it stands.
    QMessageBox *waitNote() const {
        // The visibility test matters because a closed note can remain a child of the window until
        // it is deleted. Returns null when no note is showing.
        for (QMessageBox *box : window->findChildren<QMessageBox *>(QStringLiteral("groundCalibrationWaitNote")))
            if (box->isVisible()) return box;
        return nullptr;
    }
    // Both clouds are there before the calibration is started, so the dialog opens within the call
    // and there is no wait. The result may be null, so callers check it before use; the window
    // keeps the dialog, and the pointer must not be used after it closes.
    Rq6GroundCalibDialog *openOnFloor() {
        deliver(0, floorCloud(1500));
        deliver(1, floorCloud(1500));
        window->calibrateGround();
        return window->groundCalibrationDialog();
    }
    // Delivers deferred deletions by hand, since processEvents does not do so outside a running
    // event loop. It gives up after five seconds without failing the test, so callers check the
    // dialog themselves afterwards.
    void waitUntilClosed() {
        processEventsUntil(
            [&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return window->groundCalibrationDialog() == nullptr;
            },
            5000);
    }
};

} // namespace

TEST_F(GroundWindow, RefusesWithoutAConnectedCamera) {
    // Ends the connection for real instead of flipping the flag, and then waits, because the state
    // changes only as events are processed.
    window->stopCameraConnection();
    ASSERT_TRUE(processEventsUntil([&] { return !c().cameraConnected; }, 10000));
    window->calibrateGround();
    EXPECT_EQ(window->groundCalibrationDialog(), nullptr);
    EXPECT_TRUE(boxes.contains(QStringLiteral("地面标定|请先选择并连接相机"))) << boxes.join('\n').toStdString();
    EXPECT_TRUE(log().contains(QStringLiteral("[WARN] 请先选择并连接相机")));
    // A wait left pending here would open a dialog on its own once clouds arrived, although the
    // request had been refused.
    EXPECT_FALSE(live().pendingGroundCalibration);
}

TEST_F(GroundWindow, WaitsForEveryCameraOpensByItselfAndRaisesTheOpenDialog) {
    // Makes sure the depth cloud starts switched off, so that finding it on later can be put down
    // to the wait.
    ASSERT_FALSE(window->ui()->chipDepthCloud->isChecked());
    deliver(0, floorCloud(1500));
    window->calibrateGround();
    EXPECT_EQ(window->groundCalibrationDialog(), nullptr);
    EXPECT_TRUE(live().pendingGroundCalibration);
    EXPECT_TRUE(window->ui()->chipDepthCloud->isChecked()) << "the depth cloud is subscribed for the wait";
    // A note the user may read while working on, not a box that waits for an answer.
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
    // Held in a QPointer because the note may be deleted, not just hidden, by the time it is
    // looked at again.
    const QPointer<QMessageBox> note = waitNote();
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->windowModality(), Qt::NonModal);
    EXPECT_EQ(note->windowTitle(), QStringLiteral("正在准备地面标定"));
    // Only the start of the text is compared: two clouds needed, one received, which matches the
    // single delivery above.
    EXPECT_TRUE(note->text().startsWith(QStringLiteral("全局地面标定需要当前相机组的全部 2 路点云，当前仅收到 1 路。\n")))
        << note->text().toStdString();

    deliver(1, floorCloud(1500));
    // The wait must end inside the delivery of the last cloud, before any events run. The dialog
    // itself is then awaited through the event loop.
    EXPECT_FALSE(live().pendingGroundCalibration);
    EXPECT_TRUE(log().contains(QStringLiteral("[INFO] 地面标定所需 2 路点云已到齐，正在打开标定窗口")));
    ASSERT_TRUE(processEventsUntil([&] { return window->groundCalibrationDialog() != nullptr; }, 10000));
    Rq6GroundCalibDialog *dialog = window->groundCalibrationDialog();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(!note || !note->isVisible()) << "the note that the clouds are missing does not stay over the dialog";
    EXPECT_TRUE(dialog->form().cloudStatus->text().startsWith(QStringLiteral("已合并 2 路相机点云 · ")))
        << dialog->form().cloudStatus->text().toStdString();
    // Neither camera has an extrinsic, because SetUp cleared them, so the status counts 0 of 2.
    EXPECT_TRUE(dialog->form().cloudStatus->text().endsWith(QStringLiteral("相机外参 0/2（未配置路按相机系预览）")));
    EXPECT_FALSE(dialog->form().applyBtn->isEnabled());

    // Minimizing first makes the second request do visible work: it must restore the same dialog,
    // and the search by object name confirms that no second one was created.
    dialog->showMinimized();
    window->calibrateGround();
    EXPECT_EQ(window->groundCalibrationDialog(), dialog);
    EXPECT_FALSE(dialog->isMinimized());
    EXPECT_EQ(window->findChildren<QDialog *>(QStringLiteral("Rq6GroundCalibDialog")).size(), 1);
}

// The wait called off takes its note along: another camera group, or another algorithm.
TEST_F(GroundWindow, TheWaitNoteClosesWhenTheWaitIsCalledOff) {
    // Two independent ways to end a wait, run one after the other on the same window.
    const std::function<void()> callOffs[] = {
        [&] { window->selectCamera(1); },
        [&] { window->switchAlgorithm(2); },
    };
    for (const auto &callOff : callOffs) {
        // The first round switches the camera group, so the second must wait for the new
        // connection, or its request would be refused.
        ASSERT_TRUE(processEventsUntil([&] { return c().cameraConnected; }));
        // Clouds already received are dropped; with a full set the calibration would open its
        // dialog and there would be no wait to call off.
        live().rawCloudByCamera.clear();
        live().latestRawCloud.reset();
        window->calibrateGround();
        const QPointer<QMessageBox> note = waitNote();
        ASSERT_TRUE(note && note->isVisible());
        ASSERT_TRUE(live().pendingGroundCalibration);
        callOff();
        // Both must happen: the pending flag falls, and the note is hidden or deleted. A note left
        // standing would announce a wait that no longer exists.
        EXPECT_TRUE(processEventsUntil([&] { return !live().pendingGroundCalibration && (!note || !note->isVisible()); },
                                       20000));
    }
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
}

TEST_F(GroundWindow, CameraFrameModeDeploysTheInverseOfTheCameraExtrinsicWithoutADialog) {
    Rq6ExtrinsicPage *page = window->extrinsicPage();
    ASSERT_NE(page, nullptr);
    // Index 2 selects the mode that adopts the camera's own frame. It involves no plane fit, so no
    // dialog is expected.
    page->groundDirCombo->setCurrentIndex(2);
    c().cameraExtrinsics[0] = poseToVector(Pose6{100, 0, 0, 0, 0, 90}, extrinsicWireUnit());
    deliver(1, floorCloud(1500));
    deliver(0, floorCloud(1500)); // the newest shown camera is the one adopted
    const int sets = center->callCount(kSet);
    window->calibrateGround();
    EXPECT_EQ(window->groundCalibrationDialog(), nullptr);
    EXPECT_TRUE(log().contains(QStringLiteral("[INFO] 已设为当前相机坐标系:全局外参已抵消 C[0]")));
    // The log line appears during the call while the transfer runs in the background, so the
    // request has to be waited for before it is read.
    ASSERT_TRUE(center->waitForCalls(kSet, sets + 1, 20000));
    const Pose6 p = sentGlobalPose(*center);
    EXPECT_NEAR(p.x, 0.0, 1e-3);
    // The camera sits at x = 100 and is turned by 90 degrees about z. The inverse turns by -90 and
    // moves by the negated position in the turned frame: (-100, 0) rotated by -90 degrees is (0,
    // 100). Hence y = 100 and rz = -90.
    EXPECT_NEAR(p.y, 100.0, 1e-3);
    EXPECT_NEAR(p.z, 0.0, 1e-3);
    EXPECT_NEAR(p.rx, 0.0, 1e-3);
    EXPECT_NEAR(p.ry, 0.0, 1e-3);
    EXPECT_NEAR(p.rz, -90.0, 1e-3);
}

TEST_F(GroundWindow, AFitEnablesApplyAndTheEditedPoseIsDeployed) {
    Rq6GroundCalibDialog *dialog = openOnFloor();
    ASSERT_NE(dialog, nullptr);
    Ui_Rq6GroundCalibDialog &ui = dialog->form();
    EXPECT_FALSE(ui.applyBtn->isEnabled());
    EXPECT_EQ(ui.applyBtn->toolTip(), QStringLiteral("先点击「开始地面标定」，自动标定成功后才能应用并下发"))
        << "the disabled button says what it waits for";
    EXPECT_EQ(ui.calibBanner->property("role").toString(), QStringLiteral("bannerMuted"));

    // The fit runs inside the click, so its outcome can be read directly. State 2 is a successful
    // fit, and state 3 is what the failing test sees.
    ui.recalibBtn->click();
    ASSERT_EQ(dialog->session().text.state, 2) << dialog->session().text.error.toStdString();
    EXPECT_TRUE(ui.applyBtn->isEnabled());
    EXPECT_TRUE(ui.applyBtn->toolTip().isEmpty());
    EXPECT_TRUE(ui.recalibBtn->isEnabled());
    EXPECT_EQ(ui.calibBanner->property("role").toString(), QStringLiteral("bannerOk"));
    EXPECT_TRUE(ui.calibBanner->text().startsWith(QStringLiteral("标定完成 · 内点占比 100%")));
    EXPECT_EQ(ui.poseStatus->text(), QStringLiteral("自动标定姿态已加载，可继续手动微调"));
    // Copied, because the second fit further down writes the session's pose again.
    const std::vector<float> fitted = dialog->session().previewPose;
    const Pose6 f = poseFromVector(fitted, extrinsicWireUnit());
    // A turn of 180 degrees about x takes a floor point from z = 1500 to -1500, and a shift of
    // 1500 brings it to 0. Absolute values are compared since +180 and -180 are the same rotation.
    EXPECT_NEAR(std::abs(f.z), 1500.0, 1.0) << "the floor 1500 mm below the camera goes to z = 0";
    EXPECT_NEAR(std::abs(f.rx), 180.0, 1e-2);
    EXPECT_NEAR(ui.poseTz->value(), f.z, 1e-3) << "the boxes show the fitted pose";
    EXPECT_NEAR(ui.poseRx->value(), f.rx, 1e-3);

    // The direction chosen on the page after opening does not reach this dialog's fits.
    window->extrinsicPage()->groundDirCombo->setCurrentIndex(1);
    ui.recalibBtn->click();
    // Exact equality: the same clouds and the direction fixed at opening must give the same floats
    // again, while the new choice on the page would lead to a different pose if it were read.
    EXPECT_EQ(dialog->session().previewPose, fitted);

    // Setting the value emits the same change signal as typing. An edit made after a good fit
    // leaves Apply enabled and only changes the status text.
    ui.poseRz->setValue(12.5);
    EXPECT_TRUE(ui.applyBtn->isEnabled());
    EXPECT_EQ(ui.poseStatus->text(), QStringLiteral("已手动调整预览姿态，应用按钮将下发当前六轴"));
    const int sets = center->callCount(kSet);
    ui.applyBtn->click();
    EXPECT_TRUE(log().contains(QStringLiteral("[INFO] 地面标定全局外参已下发,可在「外参设置」查看/微调")));
    ASSERT_TRUE(center->waitForCalls(kSet, sets + 1, 20000));
    // Only rz was edited, so it must arrive as 12.5 while z, rx and ry arrive as fitted.
    const Pose6 sent = sentGlobalPose(*center);
    EXPECT_NEAR(sent.z, f.z, 1e-2);
    EXPECT_NEAR(sent.rx, f.rx, 1e-3);
    EXPECT_NEAR(sent.ry, f.ry, 1e-3);
    EXPECT_NEAR(sent.rz, 12.5, 1e-3);
    waitUntilClosed();
    EXPECT_EQ(window->groundCalibrationDialog(), nullptr) << "applying closes the dialog";
}

TEST_F(GroundWindow, AFailedFitKeepsApplyDisabledAndShowsTheReason) {
    // 2 x 20 points: too few to fit, enough to show.
    auto few = std::make_shared<tarNel::ColorCloud>();
    // Twenty points at one depth, spread so that they do not lie on one line: index 5 gives x = 50
    // and y = 10. They form a perfect plane, so their small number is what makes the fit fail.
    for (int i = 0; i < 20; ++i) {
        pcl::PointXYZRGB p;
        p.x = float(i * 10);
        p.y = float(i % 4) * 10.0f;
        p.z = 1500;
        few->push_back(p);
    }
    deliver(0, few);
    deliver(1, few);
    window->calibrateGround();
    Rq6GroundCalibDialog *dialog = window->groundCalibrationDialog();
    ASSERT_NE(dialog, nullptr);
    Ui_Rq6GroundCalibDialog &ui = dialog->form();
    ui.recalibBtn->click();
    // The fit failed, so the session must not count as automatically fitted; the later checks on
    // Apply build on that.
    EXPECT_EQ(dialog->session().text.state, 3);
    EXPECT_FALSE(dialog->session().autoFit);
    EXPECT_EQ(ui.calibBanner->property("role").toString(), QStringLiteral("bannerErr"));
    EXPECT_FALSE(ui.calibBanner->text().isEmpty());
    EXPECT_EQ(ui.resultDetail->text(), QStringLiteral("—"));
    EXPECT_EQ(ui.poseStatus->text(), QStringLiteral("自动标定失败，仍可输入六轴观察点云变化"));
    EXPECT_FALSE(ui.applyBtn->isEnabled());
    EXPECT_TRUE(ui.recalibBtn->isEnabled()) << "another attempt stays possible";
    // A typed pose changes the preview and the status text, but Apply depends on a successful fit
    // and must stay disabled.
    ui.poseTz->setValue(10.0);
    EXPECT_FALSE(ui.applyBtn->isEnabled()) << "editing by hand does not enable deploying before a fit";
    EXPECT_EQ(ui.poseStatus->text(), QStringLiteral("当前为手动预览姿态，尚未得到有效自动标定结果"));
}

TEST_F(GroundWindow, ZeroingAsksAndDeploysNothing) {
    Rq6GroundCalibDialog *dialog = openOnFloor();
    ASSERT_NE(dialog, nullptr);
    Ui_Rq6GroundCalibDialog &ui = dialog->form();
    // Two boxes on different axes get values, so that zeroing has both a translation and a
    // rotation to undo.
    ui.poseTx->setValue(5.0);
    ui.poseRy->setValue(-3.0);
    const int sets = center->callCount(kSet);

    confirmAnswer = false;
    ui.zeroPoseBtn->click();
    // Asserted before the first entry is read, because indexing an empty list would crash the
    // test.
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("确认外参归零|确定将当前预览的六轴外参全部归零吗？")));
    EXPECT_EQ(ui.poseTx->value(), 5.0);
    // The pose exists twice, in the boxes and in the session's preview, and a declined question
    // must leave both alone.
    EXPECT_EQ(poseFromVector(dialog->session().previewPose, extrinsicWireUnit()).x, 5.0f);

    confirmAnswer = true;
    ui.zeroPoseBtn->click();
    for (QDoubleSpinBox *box : {ui.poseTx, ui.poseTy, ui.poseTz, ui.poseRx, ui.poseRy, ui.poseRz})
        EXPECT_EQ(box->value(), 0.0) << box->objectName().toStdString();
    // Zeroing writes exact zeros, so no tolerance is needed; zero also reads the same in degrees
    // and radians.
    EXPECT_EQ(dialog->session().previewPose, std::vector<float>(6, 0.0f));
    // Gives a transfer started by mistake time to reach the center before the calls are counted.
    processEventsFor(300);
    EXPECT_EQ(center->callCount(kSet), sets);
    EXPECT_EQ(window->groundCalibrationDialog(), dialog);
}

// The real question box: Return answers its default, No, and the preview keeps its pose.
TEST_F(GroundWindow, ReturnOnTheZeroQuestionKeepsThePreview) {
    Rq6GroundCalibDialog *dialog = openOnFloor();
    ASSERT_NE(dialog, nullptr);
    Ui_Rq6GroundCalibDialog &ui = dialog->form();
    ui.poseTx->setValue(5.0);
    // Brings back the real confirmation box, which this test is about. The two notices stay
    // silent, because a real one would block the run.
    WindowQuestions q = defaultWindowQuestions();
    q.warning = q.information = [](QWidget *, const QString &, const QString &) {};
    window->setWindowQuestions(q);

    // Starts as NoButton, so the comparison with No also fails if no box appeared at all.
    QMessageBox::StandardButton pressed = QMessageBox::NoButton;
    // Must be armed before the click: the box runs its own event loop inside click(), which does
    // not return until the box is answered.
    pressReturnInNextMessageBox(&pressed);
    ui.zeroPoseBtn->click();
    EXPECT_EQ(pressed, QMessageBox::No);
    EXPECT_EQ(ui.poseTx->value(), 5.0);
    EXPECT_EQ(poseFromVector(dialog->session().previewPose, extrinsicWireUnit()).x, 5.0f);
}

TEST_F(GroundWindow, AfterAGroupSwitchFitAndApplyDoNothing) {
    Rq6GroundCalibDialog *dialog = openOnFloor();
    ASSERT_NE(dialog, nullptr);
    Ui_Rq6GroundCalibDialog &ui = dialog->form();
    ui.recalibBtn->click();
    ASSERT_EQ(dialog->session().text.state, 2);
    const QString banner = ui.calibBanner->text();
    // Serves as a marker. A fit that ran after the switch would overwrite the 30 with its own
    // angle.
    ui.poseRz->setValue(30.0);

    // The old connection may still report itself as connected just after the switch, so the wait
    // also asks for a changed epoch.
    const std::uint64_t epoch = c().streamEpoch.load();
    window->selectCamera(1);
    ASSERT_TRUE(processEventsUntil([&] { return c().streamEpoch.load() != epoch && c().cameraConnected; }, 20000));
    ASSERT_EQ(window->groundCalibrationDialog(), dialog) << "the dialog stays open";
    // Counted after the new group is connected, so calls made by the switch itself are not blamed
    // on the dialog.
    const int sets = center->callCount(kSet);
    ui.recalibBtn->click();
    // State, banner and rz are all left over from the fit before the switch. If they are
    // unchanged, the second click had no effect.
    EXPECT_EQ(dialog->session().text.state, 2);
    EXPECT_EQ(ui.calibBanner->text(), banner);
    EXPECT_NEAR(ui.poseRz->value(), 30.0, 1e-9);
    ui.applyBtn->click();
    processEventsFor(500);
    EXPECT_EQ(center->callCount(kSet), sets);
    // A successful Apply closes the dialog, so one that is still open confirms that the click was
    // ignored.
    EXPECT_EQ(window->groundCalibrationDialog(), dialog);
}

TEST_F(GroundWindow, AnotherAlgorithmClosesTheDialog) {
    Rq6GroundCalibDialog *dialog = openOnFloor();
    ASSERT_NE(dialog, nullptr);
    // Set by hand next to an open dialog, so that one algorithm change has to clean up both the
    // dialog and a pending wait.
    live().pendingGroundCalibration = true;
    window->applyAlgorithmType(5);
    waitUntilClosed();
    EXPECT_EQ(window->groundCalibrationDialog(), nullptr);
    EXPECT_FALSE(live().pendingGroundCalibration);
}

// A fitted pose not yet deployed, or a pose typed into the six boxes without a fit, is not dropped by Cancel, Escape
// or the close button without the window's question, and keeping it keeps the dialog with its pose; with nothing
// fitted or typed, and when the window ends a dialog whose algorithm went away, nothing is asked.
TEST_F(GroundWindow, ClosingOverAFittedPoseAsksAndKeepsItByDefault) {
    // Recorded boxes have the form "title|text", so a prefix ending in the bar pins down the whole
    // title and leaves the text open.
    const QString question = QStringLiteral("未下发的参数修改|");
    Rq6GroundCalibDialog *dialog = openOnFloor();
    ASSERT_NE(dialog, nullptr);
    // Nothing has been fitted or typed yet, so Escape must close the dialog without a question.
    QTest::keyClick(dialog, Qt::Key_Escape);
    waitUntilClosed();
    EXPECT_EQ(window->groundCalibrationDialog(), nullptr);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();

    // The three ways a user can leave the dialog. They take it as a parameter because every round
    // opens a new one.
    const std::function<void(Rq6GroundCalibDialog &)> roads[] = {
        [](Rq6GroundCalibDialog &d) { d.form().cancelBtn->click(); },
        [](Rq6GroundCalibDialog &d) { QTest::keyClick(&d, Qt::Key_Escape); },
        [](Rq6GroundCalibDialog &d) { d.close(); },
    };
    const int sets = center->callCount(kSet);
    // Two kinds of unsaved pose times three ways out make six rounds, and each round tries the way
    // out twice: first declined, then confirmed.
    for (const bool fitted : {true, false}) {
        for (const auto &road : roads) {
            SCOPED_TRACE(fitted ? "fitted" : "typed without a fit");
            // Emptied per round, so the expected sizes of 1 and 2 count this round's questions
            // alone.
            boxes.clear();
            dialog = openOnFloor();
            ASSERT_NE(dialog, nullptr);
            if (fitted) {
                dialog->form().recalibBtn->click();
                ASSERT_EQ(dialog->session().text.state, 2);
            }
            // In the rounds without a fit this is the only change and must be enough to raise the
            // question. In the others it sits on top of the fitted pose.
            dialog->form().poseRz->setValue(7.5);
            confirmAnswer = false;
            road(*dialog);
            ASSERT_EQ(boxes.size(), 1);
            EXPECT_TRUE(boxes[0].startsWith(question)) << boxes[0].toStdString();
            // Declining must keep this very dialog, visible and with the typed 7.5 still in its
            // box, not a fresh one.
            ASSERT_EQ(window->groundCalibrationDialog(), dialog);
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_EQ(dialog->form().poseRz->value(), 7.5);
            confirmAnswer = true;
            road(*dialog);
            waitUntilClosed();
            EXPECT_EQ(window->groundCalibrationDialog(), nullptr);
            // The second attempt asks once more: an earlier answer is not remembered, and closing
            // does not ask twice.
            EXPECT_EQ(boxes.size(), 2);
        }
    }
    // Closing in any of the six rounds discards the pose; none of them may deploy it.
    EXPECT_EQ(center->callCount(kSet), sets);

    boxes.clear();
    dialog = openOnFloor();
    ASSERT_NE(dialog, nullptr);
    dialog->form().recalibBtn->click();
    // There is a fitted pose that was not deployed, yet here the window closes the dialog itself,
    // so the user must not be asked.
    window->applyAlgorithmType(5);
    waitUntilClosed();
    EXPECT_EQ(window->groundCalibrationDialog(), nullptr);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
}
