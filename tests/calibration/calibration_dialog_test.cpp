// The dialog offscreen: modes, inputs, camera table, tiles and the remembered state.
#include "CalibrationTestSupport.h"

#include "calibration/CalibrationDialogState.h"
#include "calibration/CalibrationQuestions.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QRegularExpression>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace calibtest;
using rq6ui::CalibrationMatrix;
using rq6ui::CalibrationMatrixMap;

namespace {

// A missing child is recorded as a failure under its name, but EXPECT_NE lets the function go on
// and null still reaches the caller. ASSERT_NE cannot stand here, since it returns without a
// value. Pass the exact object name, and give W where the caller needs more than a QWidget.
template <class W = QWidget> W *find(QWidget *root, const char *name) {
    auto *w = root->findChild<W *>(QLatin1String(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// The keys are camera indices, not positions in a list, so a test may ask for 4 or 11 directly.
// The index also goes into gridCloud's second argument times 100, so index 2 passes 200.0f and the
// clouds of two cameras are built from different values.
Dialog::CloudMap cloudsFor(std::initializer_list<int> indices, int points = 50) {
    Dialog::CloudMap clouds;
    for (int i : indices) clouds[i] = gridCloud(points, float(i) * 100.0f);
    return clouds;
}

// The matrix is row-major, so element 3 closes the first row and holds the x translation. The
// rotation stays the identity, which keeps the result rigid for any finite x.
CalibrationMatrix shifted(float x) {
    CalibrationMatrix m = rq6ui::identityCalibrationMatrix();
    m[3] = x;
    return m;
}

class CalibrationDialogTest : public ::testing::Test {
protected:
    // QPointer turns null once the dialog is gone, so a test may delete it half-way, or the dialog
    // may delete itself on closing, and this does not delete it twice.
    void TearDown() override {
        if (dialog) delete dialog.data();
    }
    QPointer<Dialog> dialog;
};

} // namespace

TEST_F(CalibrationDialogTest, OperatorAndAdvancedModesShowTheirControls) {
    // Levels 2 and 3 must look the same, as the expectation is level >= 2. The stored level is
    // reset before the dialog opens, so each round starts from its own level.
    for (int level : {1, 2, 3}) {
        resetStoredState(level);
        dialog = openDialog();
        const bool advanced = level >= 2;
        EXPECT_EQ(dialog->isAdvancedMode(), advanced) << level;
        // isVisibleTo asks whether the widget would show if the dialog did, so these checks hold
        // for a dialog that is not on the screen.
        for (const char *name : {"settingsButton", "advancedToggle", "moreButton", "finishButton"})
            EXPECT_EQ(find(dialog, name)->isVisibleTo(dialog), advanced) << name << " at level " << level;
        for (const char *name : {"resetButton", "captureButton", "calibrateButton"})
            EXPECT_TRUE(find(dialog, name)->isVisibleTo(dialog)) << name;
        // These stay hidden at opening even for the advanced levels. The reopening test finds
        // resultTabs visible once advancedToggle is checked.
        for (const char *name : {"recheckButton", "coverageButton", "verifyButton", "quickPreviewButton",
                                 "dataDirEdit", "paramsEdit", "resultTabs"})
            EXPECT_FALSE(find(dialog, name)->isVisibleTo(dialog)) << name;
        EXPECT_EQ(find<QLabel>(dialog, "algorithmStatus")->property("role").toString(), "bannerMuted");
        // Without this the next openDialog would overwrite the pointer, and TearDown could delete
        // just the last of the three dialogs.
        delete dialog.data();
    }
    // The setter overrides the stored level; the same value changes nothing.
    resetStoredState(1);
    dialog = openDialog();
    dialog->setAdvancedMode(true);
    EXPECT_TRUE(find(dialog, "moreButton")->isVisibleTo(dialog));
    dialog->setAdvancedMode(false);
    EXPECT_FALSE(find(dialog, "moreButton")->isVisibleTo(dialog));
}

// "Start calibration" with no pose is shut, and says why under the pointer; a group of one camera shuts capture too.
TEST_F(CalibrationDialogTest, AShutStepSaysWhyInItsToolTip) {
    resetStoredState();
    dialog = openDialog();
    dialog->setCameras(threeCameras());
    auto *calibrate = find<QPushButton>(dialog, "calibrateButton");
    EXPECT_FALSE(calibrate->isEnabled());
    // The tooltip keeps its usual description first and puts the reason after a line break, so the
    // trailing \n in this prefix proves that a reason follows.
    EXPECT_TRUE(calibrate->toolTip().startsWith(QStringLiteral("使用采集记录运行正式多相机标定\n")));
    EXPECT_TRUE(calibrate->toolTip().contains(QStringLiteral("放好标定板"))) << calibrate->toolTip().toStdString();

    // Below two cameras the reason changes from the missing pose to the group size, and it shuts
    // capture, the step that a missing pose leaves open.
    dialog->setCameras({threeCameras()[0]});
    auto *capture = find<QPushButton>(dialog, "captureButton");
    EXPECT_FALSE(capture->isEnabled());
    EXPECT_TRUE(capture->toolTip().endsWith(QStringLiteral("当前相机组至少需要两台相机。"))) << capture->toolTip().toStdString();
}

TEST_F(CalibrationDialogTest, SameCamerasKeepTheGenerationAndAnIpChangeBumpsIt) {
    resetStoredState();
    dialog = openDialog();
    dialog->setCameras(threeCameras());
    // The value is read after the first list has arrived, so opening and the first setCameras are
    // left out of the comparison.
    const auto afterFirst = dialog->generation();
    dialog->setCameras(threeCameras());
    EXPECT_EQ(dialog->generation(), afterFirst);
    auto changed = threeCameras();
    // The index and the count stay as they were, so the single step of the generation comes from
    // the address alone. Work started under the old generation can then be told apart as stale.
    changed[1].ip = "10.0.0.99";
    dialog->setCameras(changed);
    EXPECT_EQ(dialog->generation(), afterFirst + 1);
    // A focused camera that leaves the list moves to the first one; an empty list leaves none.
    auto *table = find<QTableWidget>(dialog, "cameraTable");
    // Row 2 carries camera index 2 here. Shrinking the list to indices 0 and 1 takes that camera
    // away, so the focus falls back to 0, and -1 stands for no camera at all.
    table->selectRow(2);
    EXPECT_EQ(dialog->focusedCameraIndex(), 2);
    dialog->setCameras({threeCameras()[0], threeCameras()[1]});
    EXPECT_EQ(dialog->focusedCameraIndex(), 0);
    dialog->setCameras({});
    EXPECT_EQ(dialog->focusedCameraIndex(), -1);
}

TEST_F(CalibrationDialogTest, CameraTableRowsAndStates) {
    resetStoredState();
    dialog = openDialog();
    auto cams = threeCameras();
    // With no address the third column falls back to the detail text. The row made from a cloud
    // alone has neither, and shows a dash.
    cams[2].ip.clear();
    cams[2].detail = "id=R only";
    dialog->setCameras(cams);
    // Index 4 has a cloud but no camera entry. It lands in row 3 and is still called C5, because
    // the C number is the index plus one and not the row plus one.
    auto clouds = cloudsFor({0, 4});
    clouds[1] = gridCloud(0); // a zero-point cloud is still waiting
    dialog->setLatestClouds(clouds);
    auto *table = find<QTableWidget>(dialog, "cameraTable");
    ASSERT_EQ(table->rowCount(), 4) << "a cloud without camera entry adds a row";
    EXPECT_EQ(table->item(3, 1)->text(), "C5");
    EXPECT_EQ(table->item(3, 2)->text(), "—");
    EXPECT_EQ(table->item(2, 2)->text(), "id=R only");
    EXPECT_EQ(table->item(0, 3)->text(), "已就绪");
    EXPECT_EQ(table->item(1, 3)->text(), "等待中");
    auto *combo = find<QComboBox>(dialog, "referenceCombo");
    ASSERT_EQ(combo->count(), 4);
    EXPECT_EQ(combo->itemText(3), "C5 · 相机 #4");
    EXPECT_EQ(combo->currentData().toInt(), 0);
    // C2 has a cloud without points and C3 has none, and both count as waiting. C5 is ready and so
    // is not named.
    EXPECT_EQ(find<QLabel>(dialog, "hintLabel")->text(), "等待 C2、C3 的点云数据；采集时会自动获取最新快照。");
}

TEST_F(CalibrationDialogTest, NewCloudsDropPreviewMatricesAndKeepFormalOnes) {
    resetStoredState();
    auto backend = std::make_shared<LatchBackend>();
    backend->latched = false;
    backend->calibration.status = "success";
    for (const char *name : {"SN-L", "SN-M", "SN-R"}) {
        // The names match the list given to runCalibrationTask below, and these three calibrated
        // cameras become the three matrices expected after the run.
        trivance::CalibCameraResult c;
        c.camera = name;
        c.calibrated = true;
        backend->calibration.cameras.push_back(c);
    }
    BackendScope scope(backend);
    dialog = openDialog();
    dialog->setCameras(threeCameras());
    dialog->setLatestClouds(cloudsFor({0, 1, 2}));

    // Matrices that are not rigid or belong to no camera are dropped without a word.
    CalibrationMatrix notRigid = shifted(5);
    // This stretches the first row to a squared length of 4 where a rigid matrix needs about 1.
    // Index 7 has no camera, so of the three entries handed over just index 0 is left.
    notRigid[0] = 2.0f;
    dialog->setCurrentExtrinsics({{0, shifted(1)}, {1, notRigid}, {7, shifted(3)}});
    ASSERT_EQ(dialog->matrices().size(), 1u);
    EXPECT_EQ(find<QLabel>(dialog, "algorithmStatus")->text(), "已加载 1 路现有标定参数，并应用到点云预览。");
    // The clouds are built with the same arguments as before, yet the preview goes: a new delivery
    // is enough, whether or not its points differ.
    dialog->setLatestClouds(cloudsFor({0, 1, 2}));
    EXPECT_TRUE(dialog->matrices().empty()) << "a preview does not outlive its frames";

    // The task is called directly and not through its button, so busy is raised by hand. The wait
    // below relies on the finished task clearing it, and the generation is read here so that the
    // result counts as current.
    dialog->setBusyState(true, "…");
    ASSERT_TRUE(dialog->runCalibrationTask(QDir::currentPath(), "{}", "", {"SN-L", "SN-M", "SN-R"},
                                           dialog->generation()));
    ASSERT_TRUE(waitUntil([&] { return !dialog->isBusy(); }));
    ASSERT_TRUE(dialog->hasFormalCalibration());
    EXPECT_EQ(dialog->matrices().size(), 3u);
    dialog->setLatestClouds(cloudsFor({0, 1, 2}));
    EXPECT_EQ(dialog->matrices().size(), 3u) << "a formal result survives new frames";
    const auto before = dialog->generation();
    // Entries and clouds both add to the camera indices. Dropping the cloud of camera 2 leaves {0,
    // 1, 2} through the entries, so nothing that a running task depends on has changed.
    dialog->setLatestClouds(cloudsFor({0, 1}));
    EXPECT_EQ(dialog->generation(), before) << "the camera entries still name three indices";
}

TEST_F(CalibrationDialogTest, TilesFollowTheShownCameras) {
    resetStoredState();
    dialog = openDialog();
    auto *grid = find(dialog, "cameraViewGrid");
    auto tiles = [&] {
        // A tile released with deleteLater remains a child until its deferred delete is handled.
        // Flushing those events first keeps discarded tiles out of the count.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return grid->findChildren<QFrame *>(QRegularExpression("^rgbTile")).size();
    };
    auto placeholder = [&]() -> QString {
        auto *label = grid->findChild<QLabel *>("rgbPlaceholder");
        return label ? label->text() : QString();
    };
    dialog->setCameras({});
    EXPECT_EQ(tiles(), 0);
    EXPECT_EQ(placeholder(), "当前相机组没有可用相机。");

    auto cams = threeCameras();
    // Index 11 sits in row 2, which tells the two numberings apart: tiles are named and coloured
    // by index, while the table below is addressed by row.
    cams[2].index = 11;
    dialog->setCameras(cams);
    EXPECT_EQ(tiles(), 3);
    auto *tile11 = grid->findChild<QFrame *>("rgbTile11");
    ASSERT_NE(tile11, nullptr);
    EXPECT_TRUE(tile11->styleSheet().contains("#ff5c5c"));

    // Unchecking hides the tile, not the camera.
    auto *table = find<QTableWidget>(dialog, "cameraTable");
    for (int row = 0; row < 3; ++row)
        if (row != 1) table->item(row, 0)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(tiles(), 1);
    EXPECT_EQ(dialog->cameraIndices(), (std::vector<int>{0, 1, 11}));
    // With cameras present but none checked the placeholder asks the user to check one, a
    // different text from the one for an empty group.
    table->item(1, 0)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(tiles(), 0);
    EXPECT_EQ(placeholder(), "请在左侧勾选需要显示的 RGB 画面。");

    // Pictures go to the shown tiles; a provider counts every camera it delivers.
    table->item(0, 0)->setCheckState(Qt::Checked);
    QImage picture(640, 480, QImage::Format_RGB888);
    picture.fill(Qt::green);
    // Row 0 alone is checked, so there is one tile, yet three pictures are delivered. The status
    // further down must read 3/3 and not 1/3.
    dialog->setRgbFrameProvider([&] { return Dialog::ImageMap{{0, picture}, {1, picture}, {11, picture}}; });
    auto *label = grid->findChild<QLabel *>("rgbPicture0");
    ASSERT_NE(label, nullptr);
    ASSERT_FALSE(label->pixmap(Qt::ReturnByValue).isNull());
    EXPECT_LE(label->pixmap(Qt::ReturnByValue).width(), 640);
    dialog->setLatestClouds(cloudsFor({0, 1, 11}));
    EXPECT_EQ(find<QLabel>(dialog, "integrationStatusLabel")->text(),
              "当前联调状态：采集链路已就绪 · 深度点云 3/3 · RGB 帧 3/3");
    // An empty function means that no provider is connected. It also drops the lambda, which
    // refers to the local picture, before that goes out of scope; the dialog itself lives on until
    // TearDown.
    dialog->setRgbFrameProvider({});
    EXPECT_EQ(find<QLabel>(dialog, "integrationStatusLabel")->toolTip(), "当前未接入 RGB 帧提供器");
}

TEST_F(CalibrationDialogTest, ReopeningRestoresTheStateAndTheGeometryBeforeFullScreen) {
    // Level 2 is needed because the advanced toggle, one of the things restored here, is not shown
    // to an operator.
    resetStoredState(2);
    dialog = openDialog();
    dialog->setCameras(threeCameras());
    find<QTableWidget>(dialog, "cameraTable")->item(1, 0)->setCheckState(Qt::Unchecked);
    find<QTableWidget>(dialog, "cameraTable")->selectRow(2);
    find<QLineEdit>(dialog, "dataDirEdit")->setText(QDir::current().filePath("elsewhere"));
    find<QPlainTextEdit>(dialog, "paramsEdit")->setPlainText("{\"a\": 1}");
    find<QTabWidget>(dialog, "viewTabs")->setCurrentIndex(find<QTabWidget>(dialog, "viewTabs")->count() - 1);
    find<QToolButton>(dialog, "advancedToggle")->setChecked(true);
    // Taken from the first dialog while it is still a normal window. The second one goes to full
    // screen, and the third must open with this size.
    const QSize firstSize = dialog->size();
    delete dialog.data();

    dialog = openDialog();
    dialog->showFullScreen();
    EXPECT_TRUE(find<QLineEdit>(dialog, "dataDirEdit")->text().endsWith("elsewhere"));
    EXPECT_EQ(find<QPlainTextEdit>(dialog, "paramsEdit")->toPlainText(), "{\"a\": 1}");
    // No cameras have been set on this dialog yet, so the focus comes from the stored state alone.
    EXPECT_EQ(dialog->focusedCameraIndex(), 2);
    EXPECT_TRUE(find<QToolButton>(dialog, "advancedToggle")->isChecked());
    EXPECT_TRUE(find(dialog, "resultTabs")->isVisibleTo(dialog));
    auto *tabs = find<QTabWidget>(dialog, "viewTabs");
    EXPECT_EQ(tabs->currentIndex(), tabs->count() - 1);
    // The hidden row 1 must survive a list that arrives after the restore. The cameras carry the
    // same identity as before, so index 1 is not taken for a new camera and shown again.
    dialog->setCameras(threeCameras());
    EXPECT_EQ(dialog->displaySelection().shownCameras, (std::set<int>{0, 2})) << "the hidden camera stays hidden";
    delete dialog.data();

    dialog = openDialog();
    EXPECT_EQ(dialog->size(), firstSize) << "a full-screen close keeps the geometry from before";
    EXPECT_TRUE(rq6ui::calibrationDialogState().saved);
}

TEST_F(CalibrationDialogTest, FinishingHandsTheMatricesOnlyWithAnApplier) {
    resetStoredState(2);
    dialog = openDialog();
    dialog->setCameras(threeCameras());
    dialog->setLatestClouds(cloudsFor({0, 1, 2}));
    dialog->setCurrentExtrinsics({{0, shifted(1)}, {1, shifted(2)}});
    auto *finish = find<QAbstractButton>(dialog, "finishButton");
    EXPECT_FALSE(finish->isEnabled()) << "no applier";
    // QAbstractButton::click does nothing on a disabled button, so the dialog must not be accepted
    // here.
    QMetaObject::invokeMethod(finish, "click");
    EXPECT_NE(dialog->result(), QDialog::Accepted);
    CalibrationMatrixMap handed;
    dialog->setResultApplier([&](const CalibrationMatrixMap &m) { handed = m; });
    dialog->show();
    // The loaded extrinsics are no passing formal result: the engineer is asked first, with what would be handed
    // back named; No keeps the dialog open.
    QStringList asked;
    bool yes = false;
    rq6ui::CalibrationQuestions questions;
    // The answer is read through the reference at each call, so setting yes later changes the
    // reply without installing the questions again.
    questions.confirm = [&](QWidget *, const QString &, const QString &text) {
        asked << text;
        return yes;
    };
    rq6ui::setCalibrationQuestions(questions);
    finish->click();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0], "当前结果未通过验收（已加载的现有外参，未经本次标定）；没有外参的相机：C3。\n仍要回填并下发吗？");
    EXPECT_TRUE(handed.empty());
    // With a matrix for every camera the question names no camera, rather than an empty list.
    dialog->setCurrentExtrinsics({{0, shifted(1)}, {1, shifted(2)}, {2, shifted(3)}});
    finish->click();
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[1], "当前结果未通过验收（已加载的现有外参，未经本次标定）。\n仍要回填并下发吗？");
    yes = true;
    finish->click();
    // The callback refers to locals of this test, so it is taken out before the assertion below,
    // which may leave the function early.
    rq6ui::setCalibrationQuestions({});
    EXPECT_EQ(handed.size(), 3u);
    ASSERT_TRUE(waitUntil([&] { return dialog.isNull(); })) << "accepted and deleted on close";
}
