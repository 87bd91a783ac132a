// The docking parameter editor: its fresh state, what it reports, load and build, validation and the calibration
// panel, offscreen under the language manager.
#include "app/TranslationTestEnvironment.h"

#include "app/i18n/LanguageManager.h"
#include "live/ResultReaders.h"
#include "pages/docking/BerthwiseDocument.h"
#include "pages/docking/BerthwiseReadback.h"
#include "pages/docking/P3dParams.h"
#include "pages/docking/Rq6BerthwiseP3dParams.h"
#include "pages/docking/Rq6BerthwiseParams.h"
#include "pages/docking/Rq6BerthwiseParamsForm.h"
#include "pages/docking/Rq6P3dTemplateDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

using namespace rq6ui;

namespace {

// One row holds the source text followed by its English and Japanese forms. The environment
// registered at the end takes the table with its element count. Only the frame around %1 is listed
// here; the reason that fills it is translated separately by localizeCalibrationError.
const FixtureText kTexts[] = {
    {"本次采集无效，请停稳后重采：%1", "Invalid capture, stop and capture again: %1", "無効な取得：%1"},
};

// Expected texts are narrow literals, so they are decoded as UTF-8 explicitly instead of relying
// on an implicit conversion. Plain ASCII expectations such as "1" pass through unchanged.
QString zh(const char *text) {
    return QString::fromUtf8(text);
}

// Comparing parsed documents ignores spacing and treats 4 and 4.0 as equal, so a test that cares
// about bytes or about the number type must check that itself. Malformed text throws, which fails
// the calling test.
json parsed(const QByteArray &text) {
    return json::parse(text.toStdString());
}

// Every signal of the editor, counted.
struct Spies {
    // Counting starts at construction. A Spies made before loadParamsJson also proves that the
    // load is silent, while one made after it sees only what the test does next.
    explicit Spies(Rq6BerthwiseParams &e)
        : edited(&e, &Rq6BerthwiseParams::edited), reference(&e, &Rq6BerthwiseParams::calibrationReferenceChanged),
          extrinsic(&e, &Rq6BerthwiseParams::extrinsicEdited),
          pipeline(&e, &Rq6BerthwiseParams::pipelineSwitchRequested) {}
    QSignalSpy edited, reference, extrinsic, pipeline;
};

// Mixes members the editor edits with ones it does not know ("custom", "zz", "x"), including
// nested null and non-ASCII text, so a round trip shows that foreign members survive. There is no
// rotation beside "t", hence the loaded pose is 1, 2, 3, 0, 0, 0.
const char kDocking[] = R"({
  "ai": {"content_long_edge": 768, "custom": "x", "model_path": "models/pallet.onnx"},
  "common": {"fork_angle": 1.5, "fork_insert": 5, "four_leg": false, "max_x": 900, "max_z": 3000, "min_x": -900,
             "min_z": 400, "orientation": 2, "t": [1.0, 2.0, 3.0], "three_leg": true, "two_leg": false,
             "zz": [1, {"b": null}]},
  "enable": true,
  "pipeline": "ai",
  "x": {"y": "é"}
})";

} // namespace

TEST(BerthwiseEditor, FreshEditor) {
    Rq6BerthwiseParams e;
    const Ui::Rq6BerthwiseParams &f = e.ui();
    EXPECT_EQ(e.objectName(), QStringLiteral("Rq6BerthwiseParams"));
    EXPECT_EQ(f.stateLabel->text(), zh("未获取"));
    EXPECT_EQ(e.findChild<QLabel *>(QStringLiteral("berthwiseCurrentMode"))->text(), zh("当前工作模式：未获取"));
    EXPECT_FALSE(e.findChild<QPushButton *>(QStringLiteral("berthwiseSwitch2D"))->isEnabled());
    EXPECT_FALSE(e.findChild<QPushButton *>(QStringLiteral("berthwiseSwitch3D"))->isEnabled());
    // The editor is never shown in this test, so isVisible() would be false for every child.
    // isHidden() tells whether the widget itself was hidden, which is what the mode and the role
    // decide.
    EXPECT_FALSE(f.modelBox->isHidden());
    EXPECT_TRUE(e.findChild<QGroupBox *>(QStringLiteral("berthwiseAiLimits"))->isHidden());
    EXPECT_TRUE(f.rangeBox->isHidden());
    EXPECT_TRUE(f.recognitionBox->isHidden());
    // These defaults come back elsewhere: a loaded max_x of the wrong type falls back to 980, and
    // validation names 300 and 4000 as the outer bounds of the distance.
    EXPECT_EQ(f.minX->value(), -980);
    EXPECT_EQ(f.maxX->value(), 980);
    EXPECT_EQ(f.minZ->value(), 300);
    EXPECT_EQ(f.maxZ->value(), 4000);
    EXPECT_EQ(e.findChild<QDoubleSpinBox *>(QStringLiteral("maxPalletWidth"))->value(), 9999);
    EXPECT_EQ(e.findChild<QDoubleSpinBox *>(QStringLiteral("maxPalletHeight"))->value(), 9999);
    EXPECT_EQ(f.berthwiseOrientation->currentIndex(), 0);
    EXPECT_EQ(f.berthwiseOrientation->currentText(), zh("正装") + " (0°)");
    EXPECT_FALSE(e.hasLoadedParams());
    // the deploy button spans the editor below the fetch row
    EXPECT_EQ(f.rootLayout->indexOf(f.deployButton), f.rootLayout->count() - 2);
    // Without loaded parameters the precheck stops at this message. Once something is loaded it
    // gives the same answer as validate(), as the validation test shows for each of its rows.
    EXPECT_EQ(e.calibrationPrecheck(), zh("尚未获取托盘对接参数，请先获取参数。"));
}

TEST(BerthwiseEditor, OnlyUserEditsReport) {
    Rq6BerthwiseParams e;
    Spies s(e);
    e.loadParamsJson(kDocking);
    EXPECT_EQ(s.edited.count(), 0);
    EXPECT_EQ(s.extrinsic.count(), 0);
    EXPECT_EQ(s.reference.count(), 0);
    EXPECT_EQ(e.ui().stateLabel->text(), zh("已下发"));
    EXPECT_EQ(e.extrinsicPose(), (std::vector<float>{1, 2, 3, 0, 0, 0}));

    // Outside a load, a programmatic setValue goes through the same change signal as the
    // operator's input, so it counts as an edit and moves the state label from deployed to waiting
    // for deployment.
    e.ui().forkAngle->setValue(2.5);
    EXPECT_EQ(s.edited.count(), 1);
    EXPECT_EQ(e.ui().stateLabel->text(), zh("待下发"));
    EXPECT_EQ(e.ui().calibrationStatus->property("role").toString(), QStringLiteral("bannerWarn"));

    // The rotation centre distance has a signal of its own: reference goes to 1 while edited stays
    // at 1 from the fork angle. The reset below brings the value back to 0 without telling anyone,
    // so reference stays at 1.
    e.ui().rotationCenterDistance->setValue(120);
    EXPECT_EQ(s.reference.count(), 1);
    EXPECT_EQ(s.edited.count(), 1);
    EXPECT_EQ(e.rotationCenterDistance(), 120);
    e.resetRotationCenterDistance();
    EXPECT_EQ(e.rotationCenterDistance(), 0);
    EXPECT_EQ(s.reference.count(), 1);

    // Setting the pose from code is silent but still reaches the build, where common.t takes the
    // first three of the six values. Only the field and the reset button below report a change.
    e.setExtrinsicPose({4, 5, 6, 1, 2, 3});
    EXPECT_EQ(s.extrinsic.count(), 0);
    EXPECT_EQ(parsed(e.buildParamsJson())["common"]["t"], json::array({4.0, 5.0, 6.0}));
    e.ui().berthwiseExtTz->setValue(7);
    EXPECT_EQ(s.extrinsic.count(), 1);
    // The reset clears all six values, here from 4, 5, 7, 1, 2, 3, yet may report only once: the
    // count goes from 1 to 2, not up by one for each field.
    e.ui().berthwiseExtResetButton->click();
    EXPECT_EQ(s.extrinsic.count(), 2);
    EXPECT_EQ(e.extrinsicPose(), (std::vector<float>{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(parsed(e.buildParamsJson())["common"]["t"], json::array({0, 0, 0}));

    // the leg box of four legs writes `quad` into the P3D object
    e.findChild<QCheckBox *>(QStringLiteral("bwLeg4"))->setChecked(true);
    // Second edit after the fork angle. One box feeds two places under two names: common.four_leg
    // becomes true, and the P3D object gets quad = 1 and no four_leg.
    EXPECT_EQ(s.edited.count(), 2);
    EXPECT_EQ(e.p3dParams()->buildParamsJson()["quad"], 1);
    EXPECT_FALSE(e.p3dParams()->buildParamsJson().contains("four_leg"));
    EXPECT_EQ(parsed(e.buildParamsJson())["common"]["four_leg"], true);

    // a P3D edit re-reads the leg boxes
    e.loadParamsJson(R"({"pipeline": "p3d", "p3d": {"two_leg": 1}})");
    EXPECT_TRUE(e.findChild<QCheckBox *>(QStringLiteral("bwLeg2"))->isChecked());
    // Changing a field inside the embedded P3D editor must surface as an edit of the outer one.
    // The count goes from 2 to 3, which also shows that the load just before added nothing.
    e.p3dParams()->findChild<QDoubleSpinBox *>(QStringLiteral("p3d_ground_y"))->setValue(-120);
    EXPECT_EQ(s.edited.count(), 3);
}

// A distance typed digit by digit is one change: the calibration is told once, when the user leaves the field, not
// once a keystroke with every number on the way.
TEST(BerthwiseEditor, ATypedRotationCentreDistanceIsOneChange) {
    Rq6BerthwiseParams e;
    e.loadParamsJson(kDocking);
    Spies s(e);
    QDoubleSpinBox *distance = e.ui().rotationCenterDistance;
    // Selecting the old text makes the digits replace it. Otherwise they would be inserted beside
    // what the field already shows and the committed value would not be 150.
    distance->selectAll();
    QTest::keyClicks(distance, QStringLiteral("150"));
    EXPECT_EQ(s.reference.count(), 0);
    // Return commits the typed text, so the single report already carries the final 150 and not 1
    // or 15.
    QTest::keyClick(distance, Qt::Key_Return);
    EXPECT_EQ(s.reference.count(), 1);
    EXPECT_EQ(e.rotationCenterDistance(), 150);
    // The arrows and the wheel still tell at once.
    distance->stepUp();
    EXPECT_EQ(s.reference.count(), 2);
}

TEST(BerthwiseEditor, ModelPathIsStoredTrimmedAndShownByItsLastFolder) {
    Rq6BerthwiseParams e;
    Spies s(e);
    e.loadParamsJson("{}");
    // A path of blanks is empty after trimming and is ignored, so it neither replaces the stored
    // path nor counts as an edit.
    e.setModelPath(QStringLiteral("   "));
    EXPECT_EQ(s.edited.count(), 0);
    e.setModelPath(QStringLiteral("  D:\\models\\pallet v3\\  "));
    EXPECT_EQ(s.edited.count(), 1);
    // The label shows just the last folder, skipping the trailing backslash, while the build keeps
    // the full trimmed path with that backslash. The label can therefore not serve as the source
    // of the stored path.
    EXPECT_EQ(e.ui().modelPath->text(), QStringLiteral("pallet v3"));
    EXPECT_EQ(parsed(e.buildParamsJson())["ai"]["model_path"], "D:\\models\\pallet v3\\");
    // The calibration lock also covers changes made through the setter, not only the widgets: the
    // count stays at 1.
    e.setCalibrationLocked(true);
    e.setModelPath(QStringLiteral("other"));
    EXPECT_EQ(s.edited.count(), 1);
}

TEST(BerthwiseEditor, SwitchButtonsAndLimitsFollowTheState) {
    // The button for the other mode is on only when parameters are loaded, the editor is not busy,
    // no calibration holds the lock and no restore is pending. Each of the last four rows breaks
    // exactly one of these conditions.
    const struct {
        const char *pipeline;
        bool loaded, busy, locked, restore;
        bool to2d, to3d;
    } cases[] = {
        {"ai", true, false, false, false, false, true},   {"p3d", true, false, false, false, true, false},
        {"ai", false, false, false, false, false, false}, {"ai", true, true, false, false, false, false},
        {"p3d", true, false, true, false, false, false},  {"p3d", true, false, false, true, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.pipeline << c.loaded << c.busy << c.locked << c.restore);
        Rq6BerthwiseParams e;
        Spies s(e);
        // A JSON array is not a parameter object, so loading "[]" stands for the state without
        // parameters, in which both switch buttons must stay off.
        e.loadParamsJson(c.loaded ? QByteArray(R"({"pipeline": ")") + c.pipeline + "\"}" : QByteArray("[]"));
        e.setBusy(c.busy);
        e.setCalibrationLocked(c.locked);
        e.setCalibrationState(0, c.restore, false);
        auto *to2d = e.findChild<QPushButton *>(QStringLiteral("berthwiseSwitch2D"));
        auto *to3d = e.findChild<QPushButton *>(QStringLiteral("berthwiseSwitch3D"));
        EXPECT_EQ(to2d->isEnabled(), c.to2d);
        EXPECT_EQ(to3d->isEnabled(), c.to3d);
        EXPECT_EQ(e.ui().calibrationSettingsButton->isHidden(), QByteArray(c.pipeline) == "ai" || !c.loaded);
        // A click only asks for the switch; the editor keeps its mode until new parameters are
        // loaded. If it switched at once, the 2D button would become enabled, the next line would
        // click it too and the count would be 2.
        if (to3d->isEnabled()) to3d->click();
        if (to2d->isEnabled()) to2d->click();
        EXPECT_EQ(s.pipeline.count(), c.to2d || c.to3d ? 1 : 0);
        if (!s.pipeline.isEmpty()) {
            EXPECT_EQ(s.pipeline.first().first().toString(), c.to3d ? "p3d" : "ai");
        }
    }
    // the 2D limits only for a super administrator in the 2D mode
    for (const char *pipeline : {"ai", "p3d"}) {
        for (bool super : {false, true}) {
            Rq6BerthwiseParams e;
            e.loadParamsJson(QByteArray(R"({"pipeline": ")") + pipeline + "\"}");
            // Here the role arrives after the load, whereas the upper limit and validation tests
            // set it before. The editor has to give the right result for both orders.
            e.setSuperAdministrator(super);
            EXPECT_EQ(e.findChild<QGroupBox *>(QStringLiteral("berthwiseAiLimits"))->isHidden(),
                      !(super && QByteArray(pipeline) == "ai"))
                << pipeline << super;
        }
    }
}

TEST(BerthwiseEditor, TabHeightFollowsTheCurrentPage) {
    Rq6BerthwiseParams e;
    e.resize(420, 800);
    auto *tabs = e.findChild<QTabWidget *>(QStringLiteral("berthwiseSubTabs"));
    ASSERT_NE(tabs, nullptr);
    // The expected height is the tab bar plus 4 pixels plus the current page. A plain QTabWidget
    // takes the largest page for its hint, which would leave empty space under the shorter one.
    const int bar = tabs->tabBar()->sizeHint().height() + 4;
    tabs->setCurrentIndex(0);
    const int position = tabs->sizeHint().height();
    EXPECT_EQ(position, tabs->widget(0)->sizeHint().height() + bar);
    tabs->setCurrentIndex(1);
    const int detection = tabs->sizeHint().height();
    EXPECT_EQ(detection, tabs->widget(1)->sizeHint().height() + bar);
    // Guards the test itself: if both pages were equally high, the two checks above could not tell
    // the current page from the largest one.
    EXPECT_LT(detection, position);
    EXPECT_EQ(tabs->tabText(0), zh("定位配置"));
    EXPECT_EQ(tabs->tabText(1), zh("检测配置"));
}

TEST(BerthwiseEditor, LoadBuildKeepsWhatItDoesNotEdit) {
    Rq6BerthwiseParams e;
    e.loadParamsJson(kDocking);
    // Every value already in the form the build writes: the built text is the loaded one, byte for byte.
    EXPECT_EQ(e.buildParamsJson(), sanitizeBerthwiseParams(kDocking));
    EXPECT_EQ(e.ui().contentLongEdge->currentText(), QStringLiteral("768"));
    EXPECT_EQ(e.ui().berthwiseOrientation->currentIndex(), 2);

    // A single editor takes all rows, so each load must fully replace the one before: "/p3d" has
    // to be gone in the third row although the second loaded it. The rows also show that legs
    // given only in p3d move to common (quad = 1 becomes four_leg = true), that 3999.7 is cut to
    // 3999 and not rounded to 4000, and that a pipeline of the wrong type falls back to "ai".
    const struct {
        const char *loaded;
        const char *expected; // members of the built document, compared as JSON
        const char *absent;   // a JSON pointer that must not exist, or null
    } cases[] = {
        {R"({"common": {"two_leg": true}, "pipeline": "p3d"})",
         R"({"common": {"two_leg": true, "three_leg": true, "four_leg": false}})", "/p3d/two_leg"},
        {R"({"p3d": {"quad": 1, "three_leg": 0}})", R"({"common": {"two_leg": false, "three_leg": false, "four_leg": true}})",
         "/p3d/quad"},
        {R"({"pipeline": "ai"})", R"({"pipeline": "ai"})", "/p3d"},
        {R"({"save": 1, "common": {"R": [1], "min_z": 3999.7}, "extrinsic_calibration": {"reference_forward_mm": 1}})",
         R"({"common": {"min_z": 3999, "orientation": 0}})", "/save"},
        {R"({"pipeline": 7, "common": {"orientation": 2.0, "max_x": "wide"}, "ai": {"content_long_edge": 768.0}})",
         R"({"pipeline": "ai", "common": {"orientation": 2.0, "max_x": 980}})", "/extrinsic_calibration"},
        {R"({"ai": {"max_pallet_width_mm": 1234.5}, "p3d": {"ground_y": -250.4, "zz": {"k": [1]}}})",
         R"({"ai": {"max_pallet_width_mm": 1234.5}, "p3d": {"ground_y": -250.4, "zz": {"k": [1]}}})", "/common/R"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.loaded);
        e.loadParamsJson(c.loaded);
        const json built = parsed(e.buildParamsJson());
        const json expected = json::parse(c.expected);
        // Only the members named in the row are compared, one level deep. The build writes many
        // defaults besides, which a comparison of whole documents would force every row to list.
        for (auto it = expected.begin(); it != expected.end(); ++it) {
            if (it->is_object())
                for (auto member = it->begin(); member != it->end(); ++member)
                    EXPECT_EQ(built[it.key()][member.key()], *member) << it.key() << "." << member.key();
            else
                EXPECT_EQ(built[it.key()], *it) << it.key();
        }
        // The pointer lookup answers false when a parent is absent as well, so "/p3d/quad" passes
        // whether p3d lacks the member or is missing altogether.
        EXPECT_FALSE(built.contains(json::json_pointer(c.absent)));
    }
}

// A whole number counts even when written as 2.0. Values with no entry (7, 2.5, a string, null)
// show the first entry but are built back unchanged, so opening and deploying does not silently
// overwrite them with 0.
TEST(BerthwiseEditor, TheMountingOrientationGoesBackAsLoadedUntilItIsEdited) {
    const struct {
        const char *stored;
        int shown;
    } cases[] = {{"2", 2}, {"2.0", 2}, {"3.0", 3}, {"7", 0}, {R"("2")", 0}, {"2.5", 0}, {"null", 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored);
        Rq6BerthwiseParams e;
        e.loadParamsJson(QByteArray(R"({"common": {"orientation": )") + c.stored + "}}");
        EXPECT_EQ(e.ui().berthwiseOrientation->currentData().toInt(), c.shown);
        EXPECT_EQ(parsed(e.buildParamsJson())["common"]["orientation"], json::parse(c.stored));
        // No row shows entry 1 beforehand, so this is a real change each time. QComboBox emits no
        // index change when the same index is set again, and then the stored value would rightly
        // be kept.
        e.ui().berthwiseOrientation->setCurrentIndex(1);
        EXPECT_EQ(parsed(e.buildParamsJson())["common"]["orientation"], 1);
    }
    EXPECT_EQ(berthwiseOrientation(R"({"common":{"orientation":2.0}})"), 2) << "the calibration reads it alike";
}

// The upper limits are a super administrator's matter: an edit of the width reaches the build only
// with that role, while a loaded height of 777 passes through for both.
TEST(BerthwiseEditor, UpperLimitsAreWrittenOnlyAfterAnEdit) {
    for (bool super : {false, true}) {
        SCOPED_TRACE(super);
        Rq6BerthwiseParams e;
        e.setSuperAdministrator(super);
        e.loadParamsJson(R"({"ai": {"max_pallet_height_mm": 777}})");
        // The field holds a value even though the document has none. Writing it would add a limit
        // that the loaded parameters never had.
        EXPECT_FALSE(parsed(e.buildParamsJson())["ai"].contains("max_pallet_width_mm"));
        e.findChild<QDoubleSpinBox *>(QStringLiteral("maxPalletWidth"))->setValue(2000);
        const json ai = parsed(e.buildParamsJson())["ai"];
        EXPECT_EQ(ai.contains("max_pallet_width_mm"), super);
        if (super) {
            // Type is checked because equality cannot show it: 2000 and 2000.0 compare equal, but
            // the limit has to be written as a floating-point number.
            EXPECT_TRUE(ai["max_pallet_width_mm"].is_number_float());
        }
        EXPECT_EQ(ai["max_pallet_height_mm"], 777);
        // A new load also forgets that the width was edited; otherwise the 2000 typed for the
        // previous document would leak into this one.
        e.loadParamsJson(R"({"ai": {}})");
        EXPECT_FALSE(parsed(e.buildParamsJson())["ai"].contains("max_pallet_width_mm"));
    }
}

// Several rows carry min_x = max_x = 5 beside another error, so the message shows which check
// comes first: size limits, legs, an unreadable entry and the P3D step all precede the X range,
// which precedes the distance. Some checks are conditional: a minimum width of 12000 against the
// default maximum of 9999 fails only for a super administrator, and a level_dist of 0 only in the
// P3D mode.
TEST(BerthwiseEditor, ValidationInItsOrder) {
    const struct {
        const char *loaded;
        bool super;
        std::function<void(Rq6BerthwiseParams &)> edit;
        const char *error;
    } cases[] = {
        {R"({"ai": {"min_pallet_width_mm": 12000}, "common": {"min_x": 5, "max_x": 5}})", true, {},
         "托盘尺寸上限须为正数，且不得小于对应下限"},
        {R"({"ai": {"min_pallet_width_mm": 12000}})", false, {}, ""},
        {R"({"ai": {"min_pallet_height_mm": 50, "max_pallet_height_mm": 60}})", true, {}, ""},
        {R"({"common": {"two_leg": false, "three_leg": false, "min_x": 5, "max_x": 5}})", true, {},
         "至少启用 2 腿、3 腿、4 腿中的一种"},
        {R"({"common": {"min_x": 5, "max_x": 5}})", false,
         [](Rq6BerthwiseParams &e) { e.ui().minZ->findChild<QLineEdit *>()->setText(QString()); }, "请输入有效数值"},
        {R"({"pipeline": "p3d", "p3d": {"level_dist": 0}, "common": {"min_x": 5, "max_x": 5}})", false, {},
         "搜索步长 (mm) 超出允许范围"},
        {R"({"pipeline": "ai", "p3d": {"level_dist": 0}})", false, {}, ""},
        {R"({"common": {"min_x": 5, "max_x": 5, "min_z": 900, "max_z": 900}})", false, {},
         "横向工作范围需满足最小 X < 最大 X"},
        {R"({"common": {"min_z": 900, "max_z": 900}})", false, {}, "检测距离需满足 300 ≤ 最近距离 < 最远距离 ≤ 4000 mm"},
        {R"({"common": {"min_z": 300, "max_z": 4000}})", false, {}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.loaded);
        Rq6BerthwiseParams e;
        e.setSuperAdministrator(c.super);
        e.loadParamsJson(c.loaded);
        // An emptied field cannot come from a loaded document, since a load always puts a number
        // into the spin box. The row that needs one clears the inner line edit; the other rows
        // leave the function empty, which tests as false.
        if (c.edit) c.edit(e);
        EXPECT_EQ(e.validate(), zh(c.error));
        EXPECT_EQ(e.calibrationPrecheck(), zh(c.error));
    }
}

// ---- The calibration panel

TEST(BerthwisePanel, EveryStateShowsWhatItMeans) {
    // The first four members are the input, the rest what the panel must show for it. In all rows
    // the cancel button is visible exactly when locked is set and enabled exactly when actions is
    // set.
    struct Row {
        int state;
        bool locked, restore, actions;
        const char *nearNumber, *farNumber, *nearStatus, *farStatus, *nearButton, *farButton;
        bool nearEnabled, farEnabled, restartEnabled, applyVisible, applyEnabled;
        const char *applyText;
        bool cancelVisible, cancelEnabled;
        const char *nearStep, *farStep;
    };
    // The state alone does not decide. State 5 enables the far capture only while locked with
    // actions allowed; unlocked, its far step is merely pending. A pending restore turns the apply
    // button into the restore button and blocks a new start or restart, but only outside a run: in
    // state 2 the lock wins and the button stays hidden.
    const Row rows[] = {
        {0, false, false, false, "1", "2", "待标定", "等待近端完成", "标定近端", "标定远端", true, false, false, false,
         false, "应用标定结果", false, false, "current", "pending"},
        {0, false, true, false, "1", "2", "待标定", "等待近端完成", "标定近端", "标定远端", false, false, false, true,
         true, "恢复原标定外参", false, false, "pending", "pending"},
        {1, true, false, false, "1", "2", "采集中…", "等待近端完成", "采集中…", "标定远端", false, false, false, false,
         false, "应用标定结果", true, false, "current", "pending"},
        {2, true, true, true, "1", "2", "待标定", "等待近端完成", "标定近端", "标定远端", true, false, false, false,
         false, "应用标定结果", true, true, "current", "pending"},
        {4, true, false, true, "1", "2", "采集中…", "等待近端完成", "采集中…", "标定远端", false, false, false, false,
         false, "应用标定结果", true, true, "current", "pending"},
        {5, true, false, true, "✓", "2", "已采集", "待标定", "近端已完成", "标定远端", false, true, true, false, false,
         "应用标定结果", true, true, "done", "current"},
        {5, false, false, false, "✓", "2", "已采集", "待标定", "近端已完成", "标定远端", false, false, false, false,
         false, "应用标定结果", false, false, "done", "pending"},
        {6, true, false, true, "✓", "2", "已采集", "采集中…", "近端已完成", "采集中…", false, false, true, false, false,
         "应用标定结果", true, true, "done", "current"},
        {8, true, false, true, "✓", "✓", "已采集", "已采集", "近端已完成", "远端已完成", false, false, true, true, true,
         "应用标定结果", true, true, "done", "done"},
        {9, true, false, false, "✓", "✓", "已采集", "已采集", "近端已完成", "远端已完成", false, false, false, true,
         false, "正在应用…", true, false, "done", "done"},
        {10, true, false, false, "1", "2", "待标定", "等待近端完成", "标定近端", "标定远端", false, false, false, false,
         false, "应用标定结果", true, false, "pending", "pending"},
        {11, false, false, false, "✓", "✓", "已采集", "已采集", "近端已完成", "远端已完成", false, false, true, false,
         false, "应用标定结果", false, false, "done", "done"},
        {11, false, true, false, "✓", "✓", "已采集", "已采集", "近端已完成", "远端已完成", false, false, false, true,
         true, "恢复原标定外参", false, false, "done", "done"},
        {12, false, false, false, "1", "2", "待标定", "等待近端完成", "标定近端", "标定远端", true, false, false, false,
         false, "应用标定结果", false, false, "current", "pending"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.state << r.locked << r.restore << r.actions);
        // A new editor for each row keeps a button text or step mark of the previous state from
        // hiding one that the current state fails to set.
        Rq6BerthwiseParams e;
        e.loadParamsJson("{}");
        e.setCalibrationLocked(r.locked);
        e.setCalibrationState(r.state, r.restore, r.actions);
        const Ui::Rq6BerthwiseParams &f = e.ui();
        EXPECT_EQ(f.calibrationNearNumber->text(), zh(r.nearNumber));
        EXPECT_EQ(f.calibrationFarNumber->text(), zh(r.farNumber));
        EXPECT_EQ(f.calibrationNearStatus->text(), zh(r.nearStatus));
        EXPECT_EQ(f.calibrationFarStatus->text(), zh(r.farStatus));
        EXPECT_EQ(f.calibrateButton->text(), zh(r.nearButton));
        EXPECT_EQ(f.calibrationFarButton->text(), zh(r.farButton));
        EXPECT_EQ(f.calibrateButton->isEnabled(), r.nearEnabled);
        EXPECT_EQ(f.calibrationFarButton->isEnabled(), r.farEnabled);
        EXPECT_EQ(f.calibrationRestartButton->isEnabled(), r.restartEnabled);
        EXPECT_EQ(f.calibrationApplyButton->isHidden(), !r.applyVisible);
        EXPECT_EQ(f.calibrationApplyButton->isEnabled(), r.applyEnabled);
        EXPECT_EQ(f.calibrationApplyButton->text(), zh(r.applyText));
        EXPECT_EQ(f.calibrationCancelButton->isHidden(), !r.cancelVisible);
        EXPECT_EQ(f.calibrationCancelButton->isEnabled(), r.cancelEnabled);
        EXPECT_EQ(f.calibrationNearNumber->property("stepState").toString(), r.nearStep);
        EXPECT_EQ(f.calibrationNearTitle->property("stepState").toString(), r.nearStep);
        EXPECT_EQ(f.calibrationFarTitle->property("stepState").toString(), r.farStep);
        // a run locks the parameters and the work-mode switch, never the panel
        EXPECT_EQ(f.berthwiseExtrinsicBox->isEnabled(), !r.locked);
        EXPECT_EQ(f.fetchButton->isEnabled(), !r.locked);
        EXPECT_EQ(f.deployButton->isEnabled(), !r.locked);
        EXPECT_EQ(e.findChild<QGroupBox *>(QStringLiteral("berthwisePipelineBox"))->isEnabled(), !r.locked);
        EXPECT_TRUE(f.calibrationBox->isEnabled());
        // In a locked row the whole work-mode box is off already. The pending restore is checked
        // where the lock cannot be the reason for the disabled button.
        if (r.restore && !r.locked) {
            EXPECT_FALSE(e.findChild<QPushButton *>(QStringLiteral("berthwiseSwitch3D"))->isEnabled());
        }
    }
}

// A refresh of the calibration panel leaves a field the operator is typing in alone (taking its focus away, even for
// a moment, would take the half-typed value); a button the refresh disables hands its focus to the panel.
TEST(BerthwisePanel, ARefreshLeavesTheFocusWhereItCanStay) {
    Rq6BerthwiseParams e;
    Spies s(e);
    e.loadParamsJson(kDocking);
    e.show();
    // hasFocus() is true only inside the active window, so the editor has to be shown and
    // activated before any focus check means something.
    QApplication::setActiveWindow(&e);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&e));
    QDoubleSpinBox *field = e.ui().berthwiseExtTx;
    field->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(field->hasFocus());
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("42"));
    // Read after the typing and before the refresh, so it is the committed pose without the 42.
    // The spy must stay at 0 through both, which shows that the digits are still uncommitted text.
    const std::vector<float> before = e.extrinsicPose();
    e.setCalibrationState(0, false, false);
    e.setCalibrationLocked(false);
    e.setBusy(false);
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(s.extrinsic.count(), 0) << "the typed value was taken";
    EXPECT_EQ(e.extrinsicPose(), before);

    QPushButton *start = e.ui().calibrateButton;
    ASSERT_TRUE(start->isEnabled() && start->isVisible());
    start->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(start->hasFocus());
    e.setBusy(true);
    e.setCalibrationLocked(true);
    e.setCalibrationState(1, false, false);
    // Makes sure the refresh really took the button away; otherwise the focus check below would
    // prove nothing. By default Qt passes the focus of a disabled widget to the next one in the
    // tab order, which could be a parameter field.
    ASSERT_FALSE(start->isEnabled() && start->isVisible());
    EXPECT_EQ(e.window()->focusWidget(), e.ui().calibrationBox);
}

TEST(BerthwisePanel, ButtonsReachTheirSignals) {
    Rq6BerthwiseParams e;
    QSignalSpy calibrate(&e, &Rq6BerthwiseParams::calibrateRequested);
    QSignalSpy restart(&e, &Rq6BerthwiseParams::calibrationRestartRequested);
    QSignalSpy cancel(&e, &Rq6BerthwiseParams::calibrationCancelRequested);
    QSignalSpy settings(&e, &Rq6BerthwiseParams::calibrationSettingsDeployRequested);
    QSignalSpy fetch(&e, &Rq6BerthwiseParams::fetchRequested);
    QSignalSpy deploy(&e, &Rq6BerthwiseParams::deployRequested);
    e.loadParamsJson(R"({"pipeline": "p3d"})");
    // the P3D editor's calibrate button presses the panel's start button
    e.findChild<QPushButton *>(QStringLiteral("p3dGroundCalibrate"))->click();
    EXPECT_EQ(calibrate.count(), 1);
    e.setCalibrationLocked(true);
    // State 5 under a lock with actions allowed is the one combination in the panel table that
    // enables far, restart and cancel together. click() does nothing on a disabled button, so
    // another state would leave the counts unchanged.
    e.setCalibrationState(5, false, true);
    e.ui().calibrationFarButton->click();
    e.ui().calibrationRestartButton->click();
    e.ui().calibrationCancelButton->click();
    // Near and far capture share one signal: one request from the P3D editor's button through the
    // start button, one from the far button.
    EXPECT_EQ(calibrate.count(), 2);
    EXPECT_EQ(restart.count(), 1);
    EXPECT_EQ(cancel.count(), 1);
    // the calibration settings dialog only outside a run; accepted, it asks for the deploy
    int opened = 0;
    // The hook replaces the way the dialog is run, so no modal loop waits for a user. It also
    // counts the openings, which shows that the click during the run opened nothing.
    e.p3dParams()->runDialog = [&](QDialog &dialog) {
        ++opened;
        dialog.accept();
        return int(QDialog::Accepted);
    };
    e.ui().calibrationSettingsButton->click();
    EXPECT_EQ(opened, 0);
    e.setCalibrationLocked(false);
    e.setCalibrationState(0, false, false);
    e.ui().calibrationSettingsButton->click();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(settings.count(), 0); // accepted without a save is no save
    e.p3dParams()->runDialog = [&](QDialog &dialog) {
        ++opened;
        // save() supplies the result, so the deploy request depends on a real save. The cast to a
        // reference throws if any other kind of dialog is opened, which fails the test.
        return static_cast<int>(dynamic_cast<Rq6P3dTemplateDialog &>(dialog).save());
    };
    e.ui().calibrationSettingsButton->click();
    EXPECT_EQ(settings.count(), 1);
    e.ui().fetchButton->click();
    e.ui().deployButton->click();
    EXPECT_EQ(fetch.count(), 1);
    EXPECT_EQ(deploy.count(), 1);
}

TEST(BerthwisePanel, ReasonsAreLocalised) {
    // Fixed reasons match as a whole, others by their beginning with the rest carried over:
    // "pallets[0].x" or the 2 of count=2 is kept. The prefix includes its blank and its letter
    // case, so "missing numeric field:x" and "Missing numeric field: x" get the general message,
    // while an empty rest after the full prefix is accepted.
    const struct {
        const char *reason;
        const char *shown;
    } cases[] = {
        {"near/far leg spans differ by more than 10%", "近远端腿跨距相差超过 10%"},
        {"missing numeric field: pallets[0].x", "缺少数值字段：pallets[0].x"},
        {"calibration requires exactly one valid pallet, count=2", "标定需要画面中恰好一个有效托盘，当前数量=2"},
        {"missing numeric field: ", "缺少数值字段："},
        {"calibration transform readback does not match the request", "标定外参回读与下发内容不一致"},
        {"missing numeric field:x", "标定数据无效，请检查检测结果；详细原因见操作记录。"},
        {"Missing numeric field: x", "标定数据无效，请检查检测结果；详细原因见操作记录。"},
        {"something else", "标定数据无效，请检查检测结果；详细原因见操作记录。"},
    };
    for (const auto &c : cases) EXPECT_EQ(localizeCalibrationError(zh(c.reason)), zh(c.shown)) << c.reason;
}

// A center without the pure-3D floor report is told in what the operator sees and does, in every language, not in
// the checks' names.
TEST(BerthwisePanel, AMissingFloorReportIsSaidInTheUsersWords) {
    const QString reason = QStringLiteral("P3D ground diagnostics are missing; update the device software");
    EXPECT_EQ(localizeCalibrationError(reason), zh("设备未报告纯 3D 定位检测到的地面，请升级设备软件"));
    for (const char *language : {"en-US", "ja-JP", "vi-VN"}) {
        SCOPED_TRACE(language);
        LanguageManager::instance().setLanguage(QString::fromLatin1(language));
        const QString said = localizeCalibrationError(reason);
        // An unchanged reason would mean that the lookup fell through and the operator sees the
        // raw device text.
        EXPECT_NE(said, reason);
        EXPECT_FALSE(said.contains(QStringLiteral("P3D"))) << said.toStdString();
        EXPECT_FALSE(said.contains(QStringLiteral("诊断")) || said.contains(QStringLiteral("診断")) ||
                     said.contains(QStringLiteral("diagnos"), Qt::CaseInsensitive) ||
                     said.contains(QStringLiteral("chẩn đoán"), Qt::CaseInsensitive))
            << said.toStdString();
    }
    LanguageManager::instance().setLanguage(QStringLiteral("en-US"));
    EXPECT_EQ(localizeCalibrationError(reason),
              QStringLiteral("The device does not report the ground it detects in pure 3D positioning; upgrade the device "
                             "software"));
    // The language manager is one instance for the whole program, and the other tests compare
    // Chinese texts, so the language has to be put back before the test ends.
    LanguageManager::instance().setLanguage(QStringLiteral("zh-CN"));
}

TEST(BerthwisePanel, AnInvalidCaptureFollowsTheLanguageUntilTheNextBanner) {
    Rq6BerthwiseParams e;
    const QString reason = QStringLiteral("near/far leg spans differ by more than 10%");
    e.showInvalidCapture(reason);
    EXPECT_EQ(e.ui().calibrationStatus->text(), zh("本次采集无效，请停稳后重采：近远端腿跨距相差超过 10%"));
    EXPECT_EQ(e.ui().calibrationStatus->property("role").toString(), QStringLiteral("bannerErr"));
    EXPECT_EQ(e.ui().calibrationStatus->textFormat(), Qt::PlainText);
    LanguageManager::instance().setLanguage(QStringLiteral("en-US"));
    // The editor has to remember the reason rather than the finished sentence: on a language
    // change both the frame and the reason inside it are translated anew, without another call to
    // showInvalidCapture.
    EXPECT_EQ(e.ui().calibrationStatus->text(),
              QStringLiteral("Invalid capture, stop and capture again: Near and far leg spans differ by more than 10%"));
    // A banner given as text replaces the remembered reason, so the language change below must
    // leave it alone instead of bringing the invalid capture back. The plain text format makes the
    // tags appear as typed, not as markup. That same change also restores the language for later
    // tests.
    e.setCalibrationBanner(QStringLiteral("<b>device</b> said so"), QStringLiteral("bannerOk"));
    LanguageManager::instance().setLanguage(QStringLiteral("zh-CN"));
    EXPECT_EQ(e.ui().calibrationStatus->text(), QStringLiteral("<b>device</b> said so"));
    EXPECT_EQ(e.ui().calibrationStatus->property("role").toString(), QStringLiteral("bannerOk"));
}

// Initialising this variable registers the environment before main() starts the tests. GoogleTest
// takes ownership of the object, so it must not be deleted here. The element count is computed
// from kTexts, so a new row needs no change here; RQ6_I18N_DIR has to be a string literal from the
// build, as it is joined to the file name.
[[maybe_unused]] ::testing::Environment *const environment = ::testing::AddGlobalTestEnvironment(
    new TranslationTestEnvironment({"pages_docking_editor_test", QStringLiteral("berthwise-editor-test"), kTexts,
                                    int(sizeof(kTexts) / sizeof(kTexts[0])), QStringLiteral("zh-CN"), {},
                                    {QStringLiteral(RQ6_I18N_DIR "/berthwise_calibration_reasons.json")}}));
