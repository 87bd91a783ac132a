/*
 * Checks the rules behind the calibration dialog as plain functions, without opening a window. The
 * tests of texts, banners and buttons start from the facts of three ready cameras, change the few
 * that matter and compare what is derived from them. Guidance, blocked reason and control states
 * read the same facts, and one test holds the reason against the other two. The rest uses fixed
 * examples for rigid matrices, window sizes, the choice of shown cameras, identity keys, folder
 * names and colours. Expected texts are compared whole, so a new wording needs a new table entry.
 */
#include "calibration/CalibrationRules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace rq6ui;

namespace {

// What is not set here keeps its default, and the tests rely on that: no poses, no result, no RGB
// provider, operator mode, not busy. A case that changes nothing therefore stands for a group
// waiting for its first pose.
CalibrationDialogFacts threeReady() {
    CalibrationDialogFacts f;
    f.indices = {0, 1, 2};
    f.readyCameras = {0, 1, 2};
    f.shownCount = 3;
    return f;
}

} // namespace

TEST(CalibrationRules, GuidanceFollowsTheFirstMatchingRule) {
    struct Case {
        const char *name;
        std::function<void(CalibrationDialogFacts &)> change;
        QString expected;
    };
    // The order of the rules matters. The first case is both busy and down to one camera, and
    // expects the busy text. Each later case meets the conditions before it, so moving a rule in
    // guidanceFor shows up as another case's text.
    const std::vector<Case> cases = {
        {"busy wins", [](auto &f) { f.busy = true; f.indices = {0}; }, "正在执行当前步骤，请稍候…"},
        {"one camera", [](auto &f) { f.indices = {0}; }, "当前相机组至少需要两台相机。"},
        {"zero-point cloud counts as missing", [](auto &f) { f.readyCameras = {1}; },
         "等待 C1、C3 的点云数据；采集时会自动获取最新快照。"},
        {"no pose", [](auto &) {}, "放好标定板并点击“采集标定板”；按钮会自动获取最新点云。"},
        {"poses, no coverage", [](auto &f) { f.poses = 4; }, "已采集 4 个点位；可继续采集，或直接开始对齐。"},
        {"coverage incomplete", [](auto &f) { f.poses = 4; f.coverageOk = true; },
         "共视关系未完整；请补拍未连通相机的重叠板位。"},
        {"coverage complete", [](auto &f) { f.poses = 4; f.coverageOk = f.coverageAllConnected = true; },
         "共视关系完整，可以开始对齐。"},
        {"formal with matrices",
         [](auto &f) {
             // Three matrices for three cameras and the gate passed, so an operator is told to
             // finish. The next case has two matrices and no pass, and asks for more poses
             // instead.
             f.poses = 4;
             f.coverageOk = f.coverageAllConnected = f.hasFormalResult = f.fullPass = true;
             f.matrixCount = 3;
         },
         "外参已生成；点击“完成”回填并下发结果。"},
        {"formal result that fails the gate",
         [](auto &f) { f.poses = 4; f.coverageOk = f.coverageAllConnected = f.hasFormalResult = true; f.matrixCount = 2; },
         "正式标定未达标或缺少相机外参，请补拍后重新标定。"},
        {"the gate does not hold back an engineer",
         [](auto &f) {
             f.poses = 4;
             // The same two matrices for three cameras as in the case before. Advanced mode alone
             // switches the text to finishing.
             f.coverageOk = f.coverageAllConnected = f.hasFormalResult = f.advancedMode = true;
             f.matrixCount = 2;
         },
         "外参已生成；点击“完成”回填并下发结果。"},
        {"formal without matrices",
         [](auto &f) { f.poses = 4; f.coverageOk = f.coverageAllConnected = f.hasFormalResult = true; },
         "对齐未产生可用外参，请检查结果和采集数据。"},
    };
    for (const auto &c : cases) {
        CalibrationDialogFacts f = threeReady();
        c.change(f);
        EXPECT_EQ(guidanceFor(f).text(), c.expected) << c.name;
    }
}

// A shut calibration step always has a reason to show, and an open one none.
TEST(CalibrationRules, AShutStepSaysWhy) {
    // Covers both sides: the first four cases shut calibration and the two with poses and three
    // cameras open it. Three poses do not make up for a group of one camera.
    const std::vector<std::pair<const char *, std::function<void(CalibrationDialogFacts &)>>> cases = {
        {"busy", [](auto &f) { f.busy = true; f.poses = 3; }},
        {"one camera with poses", [](auto &f) { f.indices = {0}; f.poses = 3; }},
        {"no pose", [](auto &) {}},
        {"no pose, a cloud missing", [](auto &f) { f.readyCameras = {1}; }},
        {"poses", [](auto &f) { f.poses = 2; }},
        {"poses and a result", [](auto &f) { f.poses = 2; f.hasFormalResult = true; f.matrixCount = 3; }},
    };
    for (const auto &[name, change] : cases) {
        CalibrationDialogFacts f = threeReady();
        change(f);
        const CalibrationControlStates states = controlStatesFor(f);
        const UiText reason = stepBlockedReason(f);
        // Checked in both directions: a shut step without a reason fails, and so does an open step
        // that still shows one.
        EXPECT_EQ(reason.source.isEmpty(), states.calibrate) << name;
        if (!states.capture) {
            EXPECT_FALSE(reason.source.isEmpty()) << name;
        }
    }
    CalibrationDialogFacts none = threeReady();
    // With the pose missing, the reason is the guidance text itself, so the hint and the tooltip
    // agree.
    EXPECT_EQ(stepBlockedReason(none).text(), guidanceFor(none).text());
}

TEST(CalibrationRules, IntegrationBannerTable) {
    struct Case {
        const char *name;
        std::function<void(CalibrationDialogFacts &)> change;
        QString text, tooltip, role;
    };
    // Clouds are judged before pictures. The case with cameras 0 and 2 ready lacks two pictures as
    // well, but its tooltip names just the missing cloud, C2. Without a provider the tooltip says
    // so and does not list every camera.
    const std::vector<Case> cases = {
        {"no cameras", [](auto &f) { f.indices.clear(); f.readyCameras.clear(); }, "当前联调状态：等待相机组配置", "",
         "bannerMuted"},
        {"one camera", [](auto &f) { f.indices = {0}; }, "当前联调状态：至少需要 2 路相机，当前 1 路", "", "bannerWarn"},
        {"a cloud missing", [](auto &f) { f.readyCameras = {0, 2}; f.rgbCameras = {0}; },
         "当前联调状态：等待深度点云 2/3 · RGB 帧 1/3", "缺少深度点云：C2", "bannerWarn"},
        {"clouds without RGB provider", [](auto &) {}, "当前联调状态：深度点云已就绪 3/3 · 等待 RGB 帧 0/3",
         "当前未接入 RGB 帧提供器", "bannerWarn"},
        {"provider missing one picture", [](auto &f) { f.rgbProvider = true; f.rgbCameras = {0, 1}; },
         "当前联调状态：深度点云已就绪 3/3 · 等待 RGB 帧 2/3", "缺少 RGB 帧：C3", "bannerWarn"},
        {"everything ready", [](auto &f) { f.rgbProvider = true; f.rgbCameras = {0, 1, 2}; },
         "当前联调状态：采集链路已就绪 · 深度点云 3/3 · RGB 帧 3/3", "", "bannerOk"},
    };
    for (const auto &c : cases) {
        CalibrationDialogFacts f = threeReady();
        c.change(f);
        const BannerState b = integrationBannerFor(f);
        EXPECT_EQ(b.text.text(), c.text) << c.name;
        EXPECT_EQ(b.tooltip.text(), c.tooltip) << c.name;
        EXPECT_EQ(b.role, c.role) << c.name;
    }
}

TEST(CalibrationRules, CountersAndTitles) {
    CalibrationDialogFacts f = threeReady();
    f.readyCameras = {0, 1};
    // The RGB figure here counts the cameras shown, not the frames received: rgbCameras is empty
    // in this test and the text still reads 2/3.
    f.shownCount = 2;
    f.poses = 5;
    EXPECT_EQ(cameraReadyText(f).text(), "RGB 2/3 · 点云就绪 2/3");
    EXPECT_EQ(inputSummaryText(f).text(), "当前组 3 台 · 点云就绪 2/3 · RGB 显示 2/3");
    EXPECT_EQ(poseGroupTitle(f).text(), "采集点位 · 5 个    点云就绪 2/3");
    f.indices.clear();
    EXPECT_EQ(inputSummaryText(f).text(), "当前相机组没有已配置相机");
}

TEST(CalibrationRules, EnabledControls) {
    // One camera: capture, coverage, calibration and quick alignment are all off.
    CalibrationDialogFacts one = threeReady();
    // The three clouds, three poses and the runner are all still there, so the group size alone
    // shuts these four controls.
    one.indices = {0};
    one.poses = 3;
    one.quickAlignRunner = true;
    auto s = controlStatesFor(one);
    EXPECT_FALSE(s.capture);
    EXPECT_FALSE(s.coverage);
    EXPECT_FALSE(s.calibrate);
    EXPECT_FALSE(s.quickPreview);

    CalibrationDialogFacts f = threeReady();
    f.poses = 2;
    f.quickAlignRunner = true;
    s = controlStatesFor(f);
    EXPECT_TRUE(s.capture && s.coverage && s.calibrate && s.quickPreview && s.advancedToggle);
    // The quick alignment needs a cloud from every camera of the group, so two out of three are
    // not enough.
    f.readyCameras = {0, 1}; // a zero-point cloud is a missing cloud
    EXPECT_FALSE(controlStatesFor(f).quickPreview);

    // Verification needs two matrices of a formal result.
    f.hasFormalResult = true;
    // Camera 2 still has no cloud at this point, and that does not shut verification. The matrix
    // count decides: 1 is too few, 2 will do.
    f.matrixCount = 1;
    EXPECT_FALSE(controlStatesFor(f).verify);
    f.matrixCount = 2;
    EXPECT_TRUE(controlStatesFor(f).verify);

    // Only the operator's button turns into "完成标定", and only for a result that passes the gate.
    EXPECT_FALSE(controlStatesFor(f).calibrateFinishes);
    // Set by hand although there are two matrices for three cameras. controlStatesFor takes the
    // flag as given and does not work the gate out again, so whoever fills in the facts must keep
    // it right.
    f.fullPass = true;
    EXPECT_TRUE(controlStatesFor(f).calibrateFinishes);
    f.advancedMode = true;
    EXPECT_FALSE(controlStatesFor(f).calibrateFinishes);

    // Busy overrides conditions that had just been met, verification among them.
    f.busy = true;
    s = controlStatesFor(f);
    EXPECT_FALSE(s.capture || s.coverage || s.calibrate || s.verify || s.more || s.finish);
}

TEST(CalibrationRules, RigidTransformTolerances) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The argument is the squared length of the first row, hence the root. 1.004 is accepted and
    // 1.006 refused, which puts the tolerance between 0.004 and 0.006.
    auto scaledRows = [](float squaredLength) {
        CalibrationMatrix m = identityCalibrationMatrix();
        m[0] = std::sqrt(squaredLength);
        return m;
    };
    CalibrationMatrix m15 = identityCalibrationMatrix();
    // Off by just 0.002, which a row's squared length would be allowed. The last element is held
    // to a tighter limit.
    m15[15] = 1.002f;
    CalibrationMatrix mirror = identityCalibrationMatrix();
    // The rows still have unit length and stand at right angles, so the determinant of -1 is what
    // tells a reflection from a rotation.
    mirror[0] = -1.0f;
    CalibrationMatrix withNan = identityCalibrationMatrix();
    withNan[3] = nan;
    // A quarter turn about z with a translation of 10, 20, 30: far from the identity and still
    // rigid.
    CalibrationMatrix turned = {0, -1, 0, 10, 1, 0, 0, 20, 0, 0, 1, 30, 0, 0, 0, 1};
    const std::vector<std::pair<CalibrationMatrix, bool>> cases = {
        {identityCalibrationMatrix(), true}, {turned, true},   {scaledRows(1.004f), true}, {scaledRows(1.006f), false},
        {m15, false},                        {mirror, false}, {withNan, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(isRigidTransform(cases[i].first), cases[i].second) << i;
}

TEST(CalibrationRules, SizeRule) {
    struct Case {
        QSize available, minimum, size;
        bool narrow;
    };
    // A margin of 24 is taken off the available area: 1000x600 leaves 976x576, and 728 leaves a
    // height of 704. The usual size is 1220x760 with a minimum of 1060x680. A small screen lowers
    // the minimum, but not below 480x420, even if the window is then larger than the screen. An
    // empty size gives a height of 696.
    for (const Case &c : {Case{{1000, 600}, {976, 576}, {976, 576}, true},
                          Case{{400, 300}, {480, 420}, {480, 420}, true},
                          Case{{1920, 1080}, {1060, 680}, {1220, 760}, false},
                          Case{{1366, 728}, {1060, 680}, {1220, 704}, false},
                          Case{{}, {1060, 680}, {1220, 696}, false}}) {
        const auto s = calibrationDialogSizeFor(c.available);
        EXPECT_EQ(s.minimum, c.minimum) << c.available.width();
        EXPECT_EQ(s.size, c.size) << c.available.width();
        EXPECT_EQ(s.narrow, c.narrow) << c.available.width();
    }
}

TEST(CalibrationRules, DisplaySelectionKeepsHiddenAndShowsReplaced) {
    CameraDisplaySelection sel;
    // An empty list must not count as the first selection. Otherwise the cameras that come next
    // would be treated as additions to a choice nobody made.
    updateDisplaySelection(sel, {});
    EXPECT_FALSE(sel.selectionInitialised);
    updateDisplaySelection(sel, {{0, "A"}, {1, "B"}, {2, "C"}});
    EXPECT_TRUE(sel.selectionInitialised);
    EXPECT_EQ(sel.shownCameras, (std::set<int>{0, 1, 2}));
    sel.shownCameras.erase(1); // the user hides C2
    sel.shownCameras.erase(2); // and C3
    // Index 2 was hidden as "C" and now has another signature, so it is taken for a different
    // camera and shown. Index 1 keeps "B" and stays hidden, and index 3 is new.
    updateDisplaySelection(sel, {{0, "A"}, {1, "B"}, {2, "C2-new"}, {3, "D"}});
    EXPECT_EQ(sel.shownCameras, (std::set<int>{0, 2, 3})) << "hidden stays hidden, replaced and new reappear";
    EXPECT_EQ(shownCameraIndices({0, 1, 2, 3}, sel), (std::vector<int>{0, 2, 3}));
}

TEST(CalibrationRules, IdentityKeysAndNames) {
    std::vector<CalibrationCameraEntry> cams(3);
    // Entries 0 and 2 share index 0, so three cameras give two keys. A key joins a name, the
    // address and the first text field; where the name is empty, as in the second entry, "camera"
    // takes its place.
    cams[0] = {0, "left", "", "Cam 1/A", "10.0.0.1", ""};
    cams[1] = {1, "right", "", "", "10.0.0.2", ""};
    cams[2] = {0, "later", "", "X", "10.0.0.9", ""};
    const auto keys = cameraIdentityKeysOf(cams);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys.at(0), "X|10.0.0.9|later") << "a later entry of an index wins";
    EXPECT_EQ(keys.at(1), "camera|10.0.0.2|right");
    // Outer spaces are trimmed first and give no underscore; the inner space and the slash become
    // one each. Dots, hyphens and Chinese letters are kept, and a name with nothing left becomes
    // "camera".
    EXPECT_EQ(sanitizeFolderName(" Cam 1/A "), "Cam_1_A");
    EXPECT_EQ(sanitizeFolderName("相机.1-b"), "相机.1-b");
    EXPECT_EQ(sanitizeFolderName("  "), "camera");
    // Outside the basic plane: a letter stays whole, a symbol becomes one '_'.
    EXPECT_EQ(sanitizeFolderName(QString::fromUtf8("\xf0\xa0\x80\x80-1")), QString::fromUtf8("\xf0\xa0\x80\x80-1"));
    // The literal is split before A because A is a hex digit and would be read as part of the
    // escape in front of it.
    EXPECT_EQ(sanitizeFolderName(QString::fromUtf8("cam\xf0\x9f\x93\xb7" "A")), "cam_A");
    EXPECT_EQ(cameraSignature(cams[1]), "10.0.0.2");
    EXPECT_EQ(cameraPaletteColor(11), "#ff5c5c");
    // The colours repeat, so 13 shares the colour of 3. A negative index also gets a colour and
    // does not reach outside the palette.
    EXPECT_EQ(cameraPaletteColor(13), cameraPaletteColor(3));
    EXPECT_EQ(cameraPaletteColor(-4), "#b570ff");
}
