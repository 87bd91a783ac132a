// The volume panel in the whole window against a fake center in this process: panel writes with the install-height
// rule, refusals, rename and delete, a preset on a region too small, the save-image command and the box editor road.
#include "../../app/WindowTestEnvironment.h"

#include "app/Rq6MainWindow.h"
#include "app/Rq6MainWindowForm.h"
#include "app/StorageEditorSeams.h"
#include "app/WindowQuestions.h"
#include "live/LiveViewState.h"
#include "live/LiveConnection.h"
#include "pages/stock/PageWidgets.h"
#include "pages/stock/VolumeDocument.h"
#include "pages/stock/VolumeSurfacePresets.h"
#include "support/FakeCenter.h"
#include "support/FakeCenterState.h"

#include "msg.pb.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QToolButton>

#include <nlohmann/json.hpp>
#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <gtest/gtest.h>

using namespace rq6ui;
using nlohmann::json;
using rq6test::FakeCenter;

namespace {

// The fake center counts calls and injects failures under these names. No call of kSet is how the
// tests below tell that nothing was deployed.
const std::string kSet = FakeCenter::cameraMethod("SetParamWithPose");
const std::string kWork = FakeCenter::cameraMethod("SetWorkId");

// In both regions the lower Z bound lies 80 above the install height: 300 + 80 = 380 and 20 + 80 =
// 100. Region 2 is just 40 deep in Y, too little for a surface preset. The top-level interval is
// there to see whether a panel write keeps it.
json twoRegions() {
    json r1 = {{"box_min", {0.0, 0.0, 380.0}}, {"box_max", {500.0, 500.0, 900.0}}, {"install_height", 300.0}};
    json r2 = {{"box_min", {0.0, 0.0, 100.0}}, {"box_max", {300.0, 40.0, 600.0}}, {"install_height", 20.0}};
    return json{{"regions", {{"1", r1}, {"2", r2}}}, {"interval", 250}};
}

// Window and fake center with two volume regions. The window is opened with a pointer to warnings,
// which is declared after it and would be destroyed first, so TearDown closes the window
// explicitly.
struct VolumeWindow : ::testing::Test {
    std::unique_ptr<FakeCenter> center;
    std::unique_ptr<Rq6MainWindow> window;
    QStringList warnings;

    void SetUp() override {
        clearWindowSettings();
        rq6test::FakeCenterOptions o;
        o.stream.intervalMs = 400;
        o.stream.algorithmType = 6;
        center = std::make_unique<FakeCenter>(o);
        ASSERT_TRUE(center->start());
        center->editState([](rq6test::FakeCenterState &s) {
            auto *pose = s.groups[0].info.mutable_param_with_pose();
            bool found = false;
            for (auto &p : *pose->mutable_params())
                if (p.algorithm_type() == 6) p.set_param_json(twoRegions().dump()), found = true;
            // Adds the entry when the center's state has none for algorithm 6; a second entry of
            // the same type would leave open which one counts.
            if (!found) {
                auto *p = pose->add_params();
                p->set_algorithm_type(static_cast<algPlatformGrpc::AlgorithmType>(6));
                p->set_param_json(twoRegions().dump());
            }
        });
        window = openWindowOnCenter(center->host(), center->port(), &warnings);
        // Both are needed: the algorithm may be switched before its parameters have arrived, and
        // the line after this one reads them from the cache.
        ASSERT_TRUE(processEventsUntil([&] { return window->algorithmType() == 6 && c().paramsByAlgorithm.contains(6); }))
            << log().toStdString();
        // Fills the panel explicitly, so the tests start from both regions however far the
        // window's own refresh has come.
        window->syncVolumePanelFromParams(c().paramsByAlgorithm.value(6).toStdString());
    }
    void TearDown() override { window.reset(); }

    LiveConnection &c() { return window->liveConnection(); }
    Ui::Rq6MainWindow &ui() { return *window->ui(); }
    QString log() const { return window->ui()->logView->recordText(); }
    // Parsed anew on each call, so a kept result is a snapshot and not a view. It throws when the
    // cache holds no valid JSON, so after broken text is typed the tests look at the text or the
    // log.
    json cached() { return json::parse(c().paramsByAlgorithm.value(6).toStdString()); }
    QComboBox *regionCombo() { return ui().regionVoxanta->findChild<QComboBox *>(QStringLiteral("vxRegionCombo")); }
    QLineEdit *idEdit() { return ui().regionVoxanta->findChild<QLineEdit *>(QStringLiteral("vxRegionIdEdit")); }
    QDoubleSpinBox *offsetSpin() {
        return ui().regionVoxanta->findChild<QDoubleSpinBox *>(QStringLiteral("vxInstallHeightOffsetSpin"));
    }
    // An unknown ID gives index -1, which clears the selection instead of keeping the old one.
    void select(const char *id) { regionCombo()->setCurrentIndex(regionCombo()->findData(QString::fromLatin1(id))); }
    // Opens the ID field, types and commits, the steps a user would take. Whether the name is
    // accepted shows in the document afterwards.
    void rename(const QString &to) {
        idEdit()->setReadOnly(false);
        idEdit()->setText(to);
        window->onVolumeRegionIdEdited();
    }
};

} // namespace

TEST_F(VolumeWindow, TheLowerZBoundLiesTheOffsetAboveTheShownZMinimum) {
    EXPECT_EQ(regionCombo()->count(), 2);
    // The field shows the install height of region 1, 300, and not the stored lower Z bound of
    // 380.
    EXPECT_EQ(ui().vxBoxMinZ->value(), 300);
    // The upper bound of 900 less 10 gives 890.
    EXPECT_EQ(ui().vxBoxMinZ->maximum(), 890) << "the Z pair keeps 10 mm apart";
    ui().vxBoxMinZ->setValue(310);
    EXPECT_EQ(cached()["regions"]["1"]["install_height"], 310.0);
    // 310 + 80: moving the install height takes the lower bound along, with the offset unchanged.
    EXPECT_EQ(cached()["regions"]["1"]["box_min"][2], 390.0);
    EXPECT_FALSE(cached().contains("interval")) << "the panel write drops the older interval";
    offsetSpin()->setValue(100);
    // 310 + 100: a new offset moves the lower bound and leaves the install height alone.
    EXPECT_EQ(cached()["regions"]["1"]["box_min"][2], 410.0);
    EXPECT_TRUE(offsetSpin()->toolTip().contains(QString::fromUtf8("安装高度 + 此差值")))
        << "the tool tip tells the rule just seen: " << offsetSpin()->toolTip().toStdString();

    // A 5 mm Z extent (410 .. 415 after the offset) is refused and stores nothing.
    const json before = cached();
    // The spin boxes allow this, since 415 is 105 above the shown minimum of 310. The stored box
    // would be 415 - 410 = 5 mm high, so the range has to be checked with the offset included.
    ui().vxBoxMaxZ->setValue(415);
    EXPECT_EQ(cached(), before);
    EXPECT_TRUE(window->volumePanelError.contains(QStringLiteral("Z"))) << window->volumePanelError.toStdString();
    EXPECT_EQ(ui().vxBoxMaxZ->value(), 415) << "the typed value stays";
    EXPECT_FALSE(window->validateVolumeParams());
    EXPECT_TRUE(log().contains(QStringLiteral("[ERR] 区域 1 的 Z 轴范围至少需要 10 mm")));
}

TEST_F(VolumeWindow, AVanishedRegionFallsBackToTheFirst) {
    json three = cached();
    three["regions"]["3"] = three["regions"]["1"];
    // The cache and the panel are set separately here, as the sync is given its text and is not
    // relied on to store it.
    c().paramsByAlgorithm.insert(6, QByteArray::fromStdString(three.dump(2)));
    window->syncVolumePanelFromParams(three.dump());
    select("3");
    EXPECT_EQ(currentVolumeRegionId(ui().regionVoxanta), QStringLiteral("3"));
    // The selected region 3 is missing from this document. Both the selector and the ID field must
    // move to region 1, or the next panel edit would go to a region that no longer exists.
    window->syncVolumePanelFromParams(twoRegions().dump());
    EXPECT_EQ(regionCombo()->count(), 2);
    EXPECT_EQ(regionCombo()->currentData().toString(), QStringLiteral("1"));
    EXPECT_EQ(idEdit()->text(), QStringLiteral("1"));
}

TEST_F(VolumeWindow, RenameAndDeleteKeepTheDocumentSound) {
    rename(QStringLiteral("02"));
    // A refused name leaves no trace: the field shows the old ID again and is locked.
    EXPECT_EQ(idEdit()->text(), QStringLiteral("1"));
    EXPECT_TRUE(idEdit()->isReadOnly());
    rename(QStringLiteral("2")); // taken
    EXPECT_TRUE(cached()["regions"].contains("1"));
    rename(QStringLiteral("7"));
    EXPECT_FALSE(cached()["regions"].contains("1"));
    // The whole region moves to the new key, with its values, and the old key disappears.
    EXPECT_EQ(cached()["regions"]["7"]["install_height"], 300.0);
    EXPECT_EQ(regionCombo()->currentData().toString(), QStringLiteral("7"));

    // Removes the selected region, which is 7 after the rename, and leaves 2.
    window->deleteVolumeRegion();
    EXPECT_EQ(cached()["regions"].size(), 1u);
    EXPECT_TRUE(cached()["regions"].contains("2"));
    window->deleteVolumeRegion();
    EXPECT_EQ(cached()["regions"].size(), 1u) << "the last region stays";

    // A parameter text that is no JSON object is refused, not overwritten.
    ui().rawJson->setPlainText(QStringLiteral("{ broken"));
    rename(QStringLiteral("9"));
    EXPECT_EQ(ui().rawJson->toPlainText(), QStringLiteral("{ broken"));
    EXPECT_TRUE(log().contains(QStringLiteral("[WARN] 体积检测参数不是有效的 JSON 对象")));
}

TEST_F(VolumeWindow, APresetOnARegionTooSmallIsReportedAndNotDeployed) {
    select("2"); // Y extent 40
    auto *presets = ui().regionVoxanta->findChild<QComboBox *>(QStringLiteral("vxSurfacePresetCombo"));
    presets->addItem(QStringLiteral("平面"), QStringLiteral("flat"));
    // The preset is put together here, independent of what the center offers. Its values must be
    // in place before the entry becomes current, because selecting it is what applies it.
    const int index = presets->count() - 1;
    presets->setItemData(index, true, kPresetHeightRecoveryRole);
    presets->setItemData(index, 8.0, kPresetToleranceRole);
    presets->setItemData(index, 20.0, kPresetNormalDistRole);
    presets->setItemData(index, 30.0, kPresetNormalThreshRole);
    center->clearCalls();
    presets->setCurrentIndex(index);
    // A call that must not happen cannot be waited for, so the loop runs for a while to give a
    // wrong deployment time to reach the center.
    processEventsFor(300);
    EXPECT_EQ(center->callCount(kSet), 0);
    ASSERT_FALSE(warnings.isEmpty());
    // Region 2 has 40 mm in Y and needs 50. A recorded warning is its title and text joined by a
    // bar.
    EXPECT_EQ(warnings.last(), QStringLiteral("检测区域错误|区域 2 的 Y 轴范围至少需要 50 mm"));
}

TEST_F(VolumeWindow, SaveImageLogsTheAnswerOfTheCenter) {
    auto *button = window->findChild<QPushButton *>(QStringLiteral("vxSaveImagesButton"));
    ASSERT_NE(button, nullptr);
    button->click();
    ASSERT_TRUE(processEventsUntil([&] { return log().contains(QStringLiteral("[INFO] 体积算法存图指令已下发")); }));
    const auto request = center->calls(kWork).back().request<algPlatformGrpc::SetWorkIdRequest>(0);
    EXPECT_EQ(request.algorithm_type(), 6);
    EXPECT_EQ(request.work_id(), 1);

    rq6test::InjectedFailure refused;
    refused.code = 9;
    refused.message = "algorithm not enabled";
    center->injectFailure(kWork, refused);
    button->click();
    ASSERT_TRUE(processEventsUntil([&] { return log().contains(QStringLiteral("[ERR] 体积算法存图指令下发失败")); }));

    center->clearFailures();
    rq6test::InjectedFailure late;
    // Longer than the 5000 ms deadline of the call, so the client gives up before the answer
    // comes. The wait below allows 20 s, well beyond both.
    late.delayMs = 6500;
    center->injectFailure(kWork, late);
    // Counted, because the refusal above has already logged the same words and a plain search
    // would succeed at once.
    const int errors = log().count(QStringLiteral("存图指令下发失败"));
    button->click();
    ASSERT_TRUE(processEventsUntil([&] { return log().count(QStringLiteral("存图指令下发失败")) > errors; }, 20000))
        << "a call past its 5000 ms deadline fails";
    center->clearFailures();
}

TEST_F(VolumeWindow, ACommandOfAnotherCameraGroupIsDropped) {
    auto *button = window->findChild<QPushButton *>(QStringLiteral("vxSaveImagesButton"));
    center->clearCalls();
    {
        // The task waits for the client; meanwhile another group is selected.
        std::unique_lock<std::mutex> lock(c().cameraClientMutex);
        button->click();
        // Long enough for the task to start and block on the mutex held here. The loop keeps
        // running meanwhile, so the task must be waiting on another thread.
        processEventsFor(200);
        // Raised while the lock is still held: once the task gets the client, it has to find that
        // its epoch is over. Releasing the lock first would let the command through.
        c().streamEpoch.fetch_add(1);
    }
    processEventsFor(800);
    EXPECT_EQ(center->callCount(kWork), 0);
    EXPECT_FALSE(log().contains(QStringLiteral("存图指令已下发")));
}

TEST_F(VolumeWindow, SaveWithoutAConnectionOnlyWarns) {
    c().cameraConnected = false;
    window->requestVolumeSaveImage();
    EXPECT_TRUE(log().contains(QStringLiteral("[WARN] 相机未连接，无法下发存图指令")));
    c().cameraConnected = true;
}

TEST_F(VolumeWindow, TheBoxEditorWritesTheSelectedRegionAndThePanelFollows) {
    // A single point is enough; what counts is that the editor receives this very cloud, compared
    // by pointer below.
    auto cloud = std::make_shared<pcl::PointCloud<pcl::PointXYZRGB>>();
    cloud->push_back(pcl::PointXYZRGB());
    window->liveViewState().latestShownCloud = cloud;
    std::optional<DepthBoxEditRequest> asked;
    // Lower and upper bound for X, Y and Z in turn: 10 to 400, 20 to 300, 250 to 800. Seam and
    // test share the variable, so a later change is what the next run returns.
    std::optional<DepthBoxValues> answer = DepthBoxValues{10, 400, 20, 300, 250, 800};
    StorageEditorSeams seams;
    seams.runBoxEditor = [&](QWidget *, const DepthBoxEditRequest &request, tarNel::ColorCloudPtr shown) {
        asked = request;
        EXPECT_EQ(shown, cloud);
        return answer;
    };
    window->setStorageEditorSeams(seams);
    select("2");
    center->clearCalls();

    window->openDepthBoxEditor();
    ASSERT_TRUE(asked);
    ASSERT_TRUE(asked->box);
    // The low Z face offered is the install height, 20, and not the stored box_min of 100.
    EXPECT_EQ(*asked->box, (DepthBoxValues{0, 300, 0, 40, 20, 600})) << "shown from the install height up";
    const json region = cached()["regions"]["2"];
    EXPECT_EQ(region["box_max"], json::parse("[400.0, 300.0, 800.0]"));
    EXPECT_EQ(region["install_height"], 250.0);
    // The way back applies the same rule: the low face of 250 becomes the install height, and the
    // stored bound is placed the offset above it.
    EXPECT_EQ(region["box_min"][2].get<double>(), 250.0 + volumeInstallHeightOffset(region, kDefaultInstallHeightOffset));
    for (const char *key : {"box_min", "box_max", "install_height"})
        EXPECT_EQ(cached()["regions"]["1"][key], twoRegions()["regions"]["1"][key]) << "the other region stays";
    EXPECT_EQ(regionCombo()->currentData().toString(), QStringLiteral("2"));
    EXPECT_EQ(ui().vxBoxMinX->value(), 10);
    EXPECT_EQ(ui().vxBoxMaxY->value(), 300);
    EXPECT_EQ(ui().vxBoxMinZ->value(), 250);
    EXPECT_EQ(ui().vxBoxMaxZ->value(), 800);
    EXPECT_TRUE(log().contains(QStringLiteral("[INFO] 已从合并深度点云更新体积检测区域“2”")));
    EXPECT_EQ(center->callCount(kSet), 0) << "nothing is deployed";

    // Cancel changes nothing; a typed text that is no object is refused, not replaced.
    const json before = cached();
    // An empty answer is a cancelled editor.
    answer.reset();
    window->openDepthBoxEditor();
    EXPECT_EQ(cached(), before);
    answer = DepthBoxValues{1, 2, 3, 4, 5, 6};
    // Clears the earlier request, so a value found below can only come from a new run of the
    // editor.
    asked.reset();
    {
        // Keeps the window from hearing of the new text, so the cache still holds the sound
        // document. The refusal must therefore rest on the text itself, and the comparison of the
        // cache below stays meaningful.
        const QSignalBlocker typing(ui().rawJson);
        ui().rawJson->setPlainText(QStringLiteral("[1, 2]"));
    }
    window->openDepthBoxEditor();
    EXPECT_FALSE(asked);
    EXPECT_EQ(cached(), before);
    EXPECT_TRUE(log().contains(QStringLiteral("[WARN] 当前体积检测参数不是 JSON 对象")));
    EXPECT_FALSE(warnings.isEmpty());
}

// Edits typed into the parameter text and not deployed meet the fetch that entering the volume page starts: the
// window asks before the center's document replaces them (the default keeps them, and says the center differs);
// a center that already holds what was typed asks nothing.
TEST_F(VolumeWindow, EnteringThePageAsksBeforeTheCentersDocumentReplacesTypedEdits) {
    const std::string kGet = FakeCenter::cameraMethod("GetParamWithPose");
    auto *page = window->findChild<QTabWidget *>(QStringLiteral("volumeExpertPage"));
    ASSERT_TRUE(page);
    // One round per row. The row that changes the center's document comes last, so the two before
    // it still meet the original install height of 20.
    struct Case {
        const char *name;
        bool centerHoldsTheEdit;
        bool answer; // to "replace them?"
        bool asked, kept;
    };
    const Case cases[] = {
        {"keep editing (the default)", false, false, true, true},
        {"take the center's document", false, true, true, false},
        {"the center already holds the edit", true, false, false, false},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.name);
        json typed = twoRegions();
        // A value of its own for each round, 33, 34 and 25, so that a leftover from the round
        // before cannot pass for the expected result.
        typed["regions"]["2"]["install_height"] = t.centerHoldsTheEdit ? 25.0 : 33.0 + int(&t - cases);
        if (t.centerHoldsTheEdit) {
            center->editState([&](rq6test::FakeCenterState &s) {
                for (auto &p : *s.groups[0].info.mutable_param_with_pose()->mutable_params())
                    if (p.algorithm_type() == 6) p.set_param_json(typed.dump());
            });
        }
        int asked = 0;
        window->setWindowQuestions(replaceTypedEditsQuestions(t.answer, asked));
        // The parameter tab must be current first: the fetch starts on entering the volume page,
        // and selecting a tab that is already current changes nothing. The earlier rounds end on
        // that page.
        ui().expertTabs->setCurrentWidget(ui().tabParam);
        ui().rawJson->setPlainText(QString::fromStdString(typed.dump(2)));
        ASSERT_EQ(cached(), typed);
        // Both counters are taken before the switch. The call count tells that the request reached
        // the center, the log line that the window has handled the answer; checking after the
        // first alone would be too early.
        const int gets = center->callCount(kGet);
        const int answers = log().count(QStringLiteral("[INFO] 已获取参数"));
        ui().expertTabs->setCurrentWidget(page);
        ASSERT_TRUE(processEventsUntil([&] {
            return center->callCount(kGet) > gets && log().count(QStringLiteral("[INFO] 已获取参数")) > answers;
        })) << log().toStdString();
        EXPECT_EQ(asked, t.asked ? 1 : 0);
        // Read back from the center, so the expected value is what it really holds in this round:
        // 20 at first, 25 in the last one.
        json held;
        center->editState([&](rq6test::FakeCenterState &s) {
            for (auto &p : *s.groups[0].info.mutable_param_with_pose()->mutable_params())
                if (p.algorithm_type() == 6) held = json::parse(p.param_json());
        });
        EXPECT_EQ(cached()["regions"]["2"]["install_height"],
                  t.kept ? typed["regions"]["2"]["install_height"] : held["regions"]["2"]["install_height"]);
        EXPECT_EQ(json::parse(ui().rawJson->toPlainText().toStdString())["regions"]["2"]["install_height"],
                  cached()["regions"]["2"]["install_height"])
            << "the text shows what the cache holds";
        // The notice appears exactly when the typed edit was kept, so taking over the center's
        // document stays silent.
        EXPECT_EQ(log().contains(QStringLiteral("[WARN] 已保留尚未下发的参数修改")), t.kept);
        // The log is searched as a whole, so a notice from this round would otherwise be found
        // again in the next.
        ui().logView->clear();
    }
}
