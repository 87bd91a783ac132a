// The top-view editor road in the whole window against a fake center: waiting for a cloud, opening on the world
// points, and writing the result back into the document current at OK.
#include "../app/TopViewCloud.h"
#include "../app/WindowTestEnvironment.h"

#include "app/Rq6MainWindow.h"
#include "app/Rq6MainWindowForm.h"
#include "app/WindowQuestions.h"
#include "app/widgets/Rq6ToggleSwitch.h"
#include "editors/OverheadAnnotateDialog.h"
#include "live/LiveConnection.h"
#include "live/LiveViewState.h"
#include "support/FakeCenter.h"
#include "live/StreamDisplayPanel.h"
#include "live/ZoomableImageView.h"
#include "pages/stock/TallyformPages.h"
#include "support/FakeCenterState.h"

#include "msg.pb.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QPointer>
#include <QDoubleSpinBox>

#include <nlohmann/json.hpp>
#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <gtest/gtest.h>

using namespace rq6ui;
using nlohmann::json;
using rq6test::FakeCenter;

namespace {

// The region has neither an install height nor an offset of its own, so the editor must work out
// its floor from box_min: 100 less 80 gives 20. The "filter" key has no counterpart among the box
// fields, which lets a test see whether a region's other settings survive the write-back.
const char *kVolumeDoc = R"({"regions": {"1": {"box_min": [0, 0, 100], "box_max": [500, 400, 900], "filter": "a"}}})";
// Slot "A" has a full 3D box and is drawn by the editor; "P" has just a 2D rectangle, so it is not
// drawn, yet its name stays taken. "P" also lacks semantic classes, which is enough for a deploy
// to be refused.
const char *kStorageDoc = R"({"storage_targets": {
    "A": {"rule": 1, "coord3d": [0, 100, 0, 100, 0, 50], "coord2d": [1, 2, 3, 4]},
    "P": {"rule": 0, "coord2d": [5, 6, 7, 8]}}})";
// The same with the classes a semantic slot needs before it may be deployed.
const char *kDeployableStorageDoc = R"({"storage_targets": {
    "A": {"rule": 1, "coord3d": [0, 100, 0, 100, 0, 50], "coord2d": [1, 2, 3, 4]},
    "P": {"rule": 0, "coord2d": [5, 6, 7, 8], "target_semantic_types": [1]}}})";

// Each test gets its own fake center and a real main window connected to it. Answers to message
// boxes and the wait timeout are under the test's control, so nothing blocks on a modal box and a
// timeout happens when the test calls it. What a test checks is read from the log text, the
// connection's parameter cache and the calls the center recorded.
struct OverheadWindow : ::testing::Test {
    std::unique_ptr<FakeCenter> center;
    std::unique_ptr<Rq6MainWindow> window;
    // Callbacks of the cloud wait, in the order the window asked for them. They are stored instead
    // of scheduled: calling an entry is the timeout, and the size tells how many waits were
    // started.
    std::vector<std::function<void()>> timers;
    QStringList warnings;  // titles of the warning boxes, in order

    // The host and port overrides have to be in the environment before the window is constructed
    // and are removed right after it. The permission override stays set for the whole test and is
    // removed in TearDown.
    void SetUp() override {
        clearWindowSettings();
        rq6test::FakeCenterOptions o;
        o.groups = 2;
        o.camerasPerGroup = 2;
        o.stream.intervalMs = 200;
        center = std::make_unique<FakeCenter>(o);
        ASSERT_TRUE(center->start());
        qputenv("RQ6_CENTER_HOST_OVERRIDE", QByteArray::fromStdString(center->host()));
        qputenv("RQ6_CENTER_PORT_OVERRIDE", QByteArray::number(center->port()));
        qputenv("RQ6_PERMISSION_LEVEL_OVERRIDE", "3");
        window = std::make_unique<Rq6MainWindow>();
        qunsetenv("RQ6_CENTER_HOST_OVERRIDE");
        qunsetenv("RQ6_CENTER_PORT_OVERRIDE");
        // Every question is answered without a user: warnings leave their title for the test to
        // compare, information boxes vanish, and confirmations are accepted. A test that needs
        // another answer installs its own set afterwards.
        WindowQuestions q;
        q.warning = [this](QWidget *, const QString &title, const QString &) { warnings << title; };
        q.information = [](QWidget *, const QString &, const QString &) {};
        q.confirm = [](QWidget *, const QString &, const QString &, bool) { return true; };
        window->setWindowQuestions(q);
        window->overheadWaitTimer = [this](int, std::function<void()> call) { timers.push_back(std::move(call)); };
        // The first fetch has to be in the log before a test starts, otherwise its late line could
        // be mistaken for the result of the fetch that run() triggers.
        ASSERT_TRUE(processEventsUntil([&] { return count(QStringLiteral("[INFO] 已获取参数:")) >= 1; }));
    }
    // The window goes first, while the center it talks to still exists. Its callbacks also write
    // to the timers and warnings members, which are declared after it and would otherwise be
    // destroyed before it.
    void TearDown() override {
        window.reset();
        qunsetenv("RQ6_PERMISSION_LEVEL_OVERRIDE");
    }

    QString log() const { return window->ui()->logView->recordText(); }
    // Counts over the whole log since the window was created, so numbers add up across the steps
    // of a test. Where an earlier step may have logged the same text, compare against a count
    // taken before the action.
    int count(const QString &text) const { return log().count(text); }
    LiveConnection &c() { return window->liveConnection(); }

    // Makes the given algorithm the single one configured for the first camera at the center, then
    // has the window fetch it. The cache, the panels and the selected algorithm thus come in by
    // the regular fetch and are not poked in from outside. The tests use type 5 for storage slots
    // and 6 for volume regions.
    void run(int type, const char *doc) {
        // Parameters and switches are both cleared first, so a second run() in the same test
        // leaves no trace of the algorithm before it.
        center->editState([type, doc](rq6test::FakeCenterState &s) {
            auto *pose = s.groups[0].info.mutable_param_with_pose();
            pose->clear_params();
            pose->clear_switches();
            auto *p = pose->add_params();
            p->set_algorithm_type(algPlatformGrpc::AlgorithmType(type));
            p->set_param_json(doc);
            auto *sw = pose->add_switches();
            sw->set_algorithm_type(algPlatformGrpc::AlgorithmType(type));
            sw->set_enable(true);
        });
        // Taken before the fetch because SetUp has already produced one such line; waiting for "at
        // least one" would return at once with the old parameters.
        const int before = count(QStringLiteral("[INFO] 已获取参数:"));
        window->fetchParams();
        ASSERT_TRUE(processEventsUntil([&] { return count(QStringLiteral("[INFO] 已获取参数:")) > before; }));
        ASSERT_EQ(window->algorithmType(), type);
    }
    void giveCloud() { giveTopViewCloud(*window); }
    // Returns null when no editor came up, for instance because the request is waiting for a cloud
    // or was refused. The call does not block while the editor is open, so a test can go on to
    // change its boxes directly.
    OverheadAnnotateDialog *open() {
        window->openOverhead();
        return window->openOverheadDialog();
    }
    // Reads the window's local copy, which may differ from what the center holds. Text that is
    // missing or not JSON throws, and the test then fails there.
    json cached(int type) { return json::parse(c().paramsByAlgorithm.value(type).toStdString()); }

    // Every parameter record the center received, in arrival order.
    std::vector<algPlatformGrpc::ParamWithPose> records() const {
        std::vector<algPlatformGrpc::ParamWithPose> out;
        for (const rq6test::RecordedCall &call : center->calls(FakeCenter::cameraMethod("SetParamWithPose")))
            out.push_back(call.request<algPlatformGrpc::ParamWithPose>());
        return out;
    }
    // The storage slots a record carries; null when it carries no storage parameters.
    static json slotsOf(const algPlatformGrpc::ParamWithPose &record) {
        for (const auto &param : record.params())
            if (param.algorithm_type() == 5) {
                // Parsing without exceptions turns broken text into a discarded value, which is no
                // object, so the loop just moves on to the next parameter.
                const json doc = json::parse(param.param_json(), nullptr, false);
                if (doc.is_object() && doc.contains("storage_targets")) return doc["storage_targets"];
            }
        // A JSON null answers contains() with false, so callers can ask for a slot in a record
        // that carries only a pose without checking for null first.
        return nullptr;
    }
    // The floats are copied as they were sent, so a test can compare them exactly with the
    // connection's global pose.
    std::vector<float> poseOf(const algPlatformGrpc::ParamWithPose &record) const {
        const auto &m = record.global_matrix().matrix();
        return {m.begin(), m.end()};
    }
    // Slot "A" renamed to "B" with a rolled view: the correction must go into the global pose.
    void acceptRolledStorageResult(const char *doc = kDeployableStorageDoc) {
        // The assertions in this helper end the helper, not the test that called it. Callers
        // therefore check HasFatalFailure() before they look at results that may not exist.
        run(5, doc);
        ASSERT_TRUE(processEventsUntil([&] { return c().cameraConnected; }));
        giveCloud();
        OverheadAnnotateDialog *dialog = open();
        ASSERT_TRUE(dialog);
        // Cleared right before the accept, so that the first record and the call count belong to
        // the accept and to nothing earlier.
        center->clearCalls();
        dialog->boxes[0].name = QStringLiteral("B");
        // A roll of 5 degrees about Z is a real move, so accepting has two things to deliver: the
        // changed global pose and the renamed slot, whose bounds are measured in that pose.
        dialog->correction.rz = 5.0;
        dialog->accept();
    }
    // The result stays in the cache, marked unsaved, and the center never got the new slots.
    void expectSlotsOnlyLocal(int sentRecords) {
        // There is no event to wait for when something must not happen. The loop runs for a full
        // second so that a deploy that starts late is still counted.
        processEventsFor(1000);
        EXPECT_EQ(center->callCount(FakeCenter::cameraMethod("SetParamWithPose")), sentRecords);
        EXPECT_TRUE(cached(5)["storage_targets"].contains("B"));
        const Ui_TallyformConfigPage &page = *window->storageConfigForm();
        EXPECT_TRUE(page.stkSaveStateLabel->property("storageDirty").toBool());
        EXPECT_EQ(page.stkSaveStateLabel->text(), QStringLiteral("未保存"));
        // Compares the center's own text, not the recorded calls. The search includes the
        // quotation marks, so it matches the slot id "B" and not a letter inside some other word.
        const rq6test::FakeCenterState state = center->state();
        for (const auto &param : state.groups[0].info.param_with_pose().params())
            if (param.algorithm_type() == 5) {
                EXPECT_EQ(param.param_json().find("\"B\""), std::string::npos);
            }
    }
};

// Whether a drag over the colour view reports a rectangle, i.e. the view is in rectangle-draw mode.
bool dragDrawsRectangle(ZoomableImageView *view) {
    if (view->image().isNull()) view->setImage(QImage(64, 48, QImage::Format_RGB32));
    view->resize(640, 480);
    view->resetView();
    QSignalSpy drawn(view, &ZoomableImageView::regionSelected);
    const auto send = [view](QEvent::Type type, QPoint at, Qt::MouseButtons held) {
        // Qt reports no causing button for a move, just the buttons held, and a release no longer
        // lists the released button as held. The synthetic events follow both rules.
        QMouseEvent event(type, at, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, Qt::NoModifier);
        QCoreApplication::sendEvent(view, &event);
    };
    send(QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton);
    send(QEvent::MouseMove, {600, 400}, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, {600, 400}, Qt::NoButton);
    return drawn.count() > 0;
}

} // namespace

TEST_F(OverheadWindow, WaitsForACloudOnceAndTimesOut) {
    run(6, kVolumeDoc);
    // A cloud may already have come in from the stream. Volume looks at the clouds per camera and
    // storage at the newest one, so both are emptied to force the wait.
    window->liveViewState().rawCloudByCamera.clear();
    window->liveViewState().latestRawCloud.reset();
    window->openOverhead();
    EXPECT_TRUE(window->overheadWaiting());
    EXPECT_EQ(count(QStringLiteral("首帧到达后将自动打开俯视画框")), 1);
    window->openOverhead();  // a second call only logs
    EXPECT_EQ(count(QStringLiteral("[INFO] 正在等待深度点云，请稍候")), 1);
    // One timer for two requests: the second call joined the running wait and did not start its
    // own.
    ASSERT_EQ(timers.size(), 1u);
    timers[0]();
    EXPECT_FALSE(window->overheadWaiting());
    EXPECT_EQ(count(QStringLiteral("[WARN] 等待深度点云超时")), 1);

    // A request served by a cloud: the later timer of the same values has nothing left to end.
    window->openOverhead();
    giveCloud();
    window->serveWaitingOverhead();
    EXPECT_TRUE(processEventsUntil([&] { return window->openOverheadDialog() != nullptr; }, 10000));
    // This is the callback of the second request. The editor has opened by now, so firing it must
    // leave the count at the 1 that came from the first timeout.
    timers.back()();
    EXPECT_EQ(count(QStringLiteral("[WARN] 等待深度点云超时")), 1);
    window->openOverheadDialog()->reject();
}

TEST_F(OverheadWindow, AnAlgorithmSwitchLeavesTheDrawModeAndAGroupSwitchSaysItDroppedTheWait) {
    QPushButton *draw = window->ui()->regionSelectBtn;
    ZoomableImageView *view = window->ui()->display->imageView(0);
    ASSERT_EQ(window->algorithmType(), 1);
    draw->setChecked(true);
    // Shows that the drag does draw in this state; without it the negative checks below could pass
    // for a view that never reacts.
    ASSERT_TRUE(dragDrawsRectangle(view));
    window->applyAlgorithmType(6, true);
    EXPECT_FALSE(draw->isChecked());
    EXPECT_FALSE(dragDrawsRectangle(view)) << "a drag must not rewrite the volume region";
    draw->setChecked(true);
    window->applyAlgorithmType(6, true); // the same algorithm again: the mode stays
    EXPECT_TRUE(draw->isChecked());
    // Switched off by hand so that the second half, about the wait, starts without a draw mode
    // left over.
    draw->setChecked(false);

    run(6, kVolumeDoc);
    window->liveViewState().rawCloudByCamera.clear();
    window->liveViewState().latestRawCloud.reset();
    window->openOverhead();
    ASSERT_TRUE(window->overheadWaiting());
    window->selectCamera(1);
    EXPECT_FALSE(window->overheadWaiting());
    EXPECT_EQ(count(QStringLiteral("[WARN] 相机已切换，已取消等待深度点云的俯视画框")), 1);
    ASSERT_EQ(timers.size(), 1u);
    // The timer of the cancelled wait still fires later. It must find that its request is gone, or
    // the user would read a timeout after having been told about the cancellation.
    timers[0]();
    EXPECT_EQ(count(QStringLiteral("[WARN] 等待深度点云超时")), 0) << "one line, not two";
    window->selectCamera(0);
    EXPECT_EQ(count(QStringLiteral("[WARN] 相机已切换，已取消等待深度点云的俯视画框")), 1) << "nothing was waiting";
}

TEST_F(OverheadWindow, VolumeResultTrimsIdsAndKeepsSettings) {
    run(6, kVolumeDoc);
    giveCloud();
    OverheadAnnotateDialog *dialog = open();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(count(QStringLiteral("全局坐标系")), 1);
    ASSERT_EQ(dialog->boxes.size(), 1u);
    EXPECT_EQ(dialog->boxes[0].zMin, 20.0);  // standing on the install height, 80 mm below box_min
    // A copy of the existing box, so it can be changed and appended without touching the first
    // one. The blanks around its name must not reach the stored id: " 3 " becomes "3".
    OverheadBox added = dialog->boxes[0];
    added.name = QStringLiteral(" 3 ");
    added.zMin = 40.0;
    dialog->boxes.push_back(added);
    dialog->accept();
    const json regions = cached(6)["regions"];
    ASSERT_TRUE(regions.contains("3"));
    // Region "3" did not exist before, so its filter can only come from the region that was
    // already there.
    EXPECT_EQ(regions["3"]["filter"], "a");
    EXPECT_EQ(regions["3"]["install_height"].get<double>(), 40.0);
    EXPECT_EQ(count(QStringLiteral("[INFO] 已更新 2 个体积检测区域")), 1);
    EXPECT_EQ(window->openOverheadDialog(), nullptr);
}

TEST_F(OverheadWindow, ReselectWhileOpenWritesNothing) {
    run(6, kVolumeDoc);
    giveCloud();
    OverheadAnnotateDialog *dialog = open();
    ASSERT_TRUE(dialog);
    const QByteArray before = c().paramsByAlgorithm.value(6);
    // Both results are recorded beforehand, and the edits below touch both: a wider box would
    // change the parameters and the roll would change the pose. Neither may be written once the
    // stream epoch differs from the one the editor was opened with.
    const std::vector<float> pose = c().globalExtrinsic;
    dialog->boxes[0].xMax = 4000.0;
    dialog->correction.rz = 5.0;
    c().streamEpoch.fetch_add(1);  // what a reselect of the group does to the stream
    dialog->accept();
    EXPECT_EQ(c().paramsByAlgorithm.value(6), before);
    EXPECT_EQ(c().globalExtrinsic, pose);
}

TEST_F(OverheadWindow, StorageRenameKeepsTheSlotsOtherKeys) {
    run(5, kStorageDoc);
    giveCloud();
    OverheadAnnotateDialog *dialog = open();
    ASSERT_TRUE(dialog);
    ASSERT_EQ(dialog->boxes.size(), 1u);
    // The 2D slot has no box in the editor, but a box renamed to "P" would overwrite it, so the
    // editor is told the name is in use.
    EXPECT_EQ(dialog->takenNames, QStringList{QStringLiteral("P")});
    dialog->boxes[0].name = QStringLiteral("B");
    dialog->accept();
    const json targets = cached(5)["storage_targets"];
    EXPECT_FALSE(targets.contains("A"));
    ASSERT_TRUE(targets.contains("B"));
    // The 2D rectangle is not shown in the top view, so its presence under "B" proves that the old
    // entry was carried over to the new name and not built afresh from the box.
    EXPECT_EQ(targets["B"]["coord2d"], json::parse("[1, 2, 3, 4]"));
    EXPECT_EQ(targets["P"]["rule"], 0);
}

TEST_F(OverheadWindow, AnAcceptWithoutEditsGivesTheSlotsBackAsTheyCame) {
    // Each value is one the editor cannot show as stored: the rule is 2^32 + 1 and would become 1
    // if cut to 32 bits, the class is beyond int, the first two bounds are in reverse order and
    // the red value is above 255. All must come back exactly, not in the form the box displays.
    const json a3 = json::parse(R"({"rule": 4294967297, "coord3d": [100, 0, 0, 100, 0, 50], "color": [300, 0, 0],
        "target_semantic_types": [5000000000, 1], "flip_result": false, "position_validate": true})");
    json doc = json::parse(kStorageDoc);
    doc["storage_targets"]["A3"] = a3;
    run(5, doc.dump().c_str());
    giveCloud();
    const QString named = QStringLiteral("[WARN] 库位 A3：类别 5000000000 无法在此编辑，将按原样保留");
    // The count is taken first because the same line may have been logged before the editor was
    // opened.
    const int before = count(named);
    OverheadAnnotateDialog *dialog = open();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(count(named), before + 1) << "the editor names what it cannot show when it opens on it";
    dialog->accept();
    EXPECT_EQ(cached(5)["storage_targets"]["A3"], a3);
}

// Slots the center sent as no object: an accept without edits writes them back as they came, not as an empty object.
TEST_F(OverheadWindow, AnAcceptWithoutEditsKeepsStorageTargetsThatAreNoObject) {
    const json stored = json::parse(R"([{"rule": 1}])");
    // The text is a temporary that lives until run() returns, which covers the edit at the center
    // as well as the fetch.
    run(5, json{{"storage_targets", stored}}.dump().c_str());
    giveCloud();
    OverheadAnnotateDialog *dialog = open();
    ASSERT_TRUE(dialog);
    dialog->accept();
    EXPECT_EQ(cached(5)["storage_targets"], stored);
}

// Typed into the slot or region editor and not handed back, the change is not thrown away unasked: Escape and the
// close button ask (the default keeps the editor open with what was typed), an untouched editor closes at once.
TEST_F(OverheadWindow, EscapeOrCloseOverTypedChangesAsksAndKeepsTheEditorOpenByDefault) {
    const struct {
        const char *name;
        int type;
        const char *doc;
    } editors[] = {{"storage slots", 5, kStorageDoc}, {"volume regions", 6, kVolumeDoc}};
    // Two editors and two ways of leaving give four passes. Each begins with a fresh fetch, so the
    // edits of one pass cannot reach the next.
    for (const auto &e : editors) {
        for (const bool escape : {true, false}) {
            SCOPED_TRACE(std::string(e.name) + (escape ? ", Escape" : ", close button"));
            run(e.type, e.doc);
            giveCloud();
            int asked = 0;
            QString title;
            window->setWindowQuestions(replaceTypedEditsQuestions(false, asked, &title));
            // A guarded pointer, because closing may delete the dialog; the checks below accept
            // either a deleted or a hidden one.
            QPointer<OverheadAnnotateDialog> dialog = open();
            ASSERT_TRUE(dialog);
            const auto leave = [&] {
                // The key goes to the focused field, as it would for a user, so it also covers a
                // field that might swallow Escape for itself.
                if (escape) QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog.data(), Qt::Key_Escape);
                else dialog->close();
            };
            auto *xMax = dialog->findChild<QDoubleSpinBox *>(QStringLiteral("stockBounds1"));
            ASSERT_TRUE(xMax);
            xMax->setFocus();
            // With the old number selected, the typed 450 replaces it. It differs from the stored
            // maximum in both documents, 100 for the slot and 500 for the region, so it counts as
            // a change either way.
            xMax->selectAll();
            // Typed, not yet confirmed with Return or by leaving the field.
            QTest::keyClicks(xMax, QStringLiteral("450"));
            leave();
            EXPECT_EQ(asked, 1);
            EXPECT_EQ(title.toStdString(), "未下发的参数修改");
            ASSERT_FALSE(dialog.isNull());
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_EQ(xMax->value(), 450.0);

            // The same counter is used on, so the second question brings it to 2 and the untouched
            // close further down must leave it there.
            window->setWindowQuestions(replaceTypedEditsQuestions(true, asked));
            const QByteArray before = c().paramsByAlgorithm.value(e.type);
            leave();
            EXPECT_EQ(asked, 2);
            EXPECT_TRUE(dialog.isNull() || !dialog->isVisible()) << "closed when the user goes on";
            EXPECT_EQ(window->openOverheadDialog(), nullptr);
            EXPECT_EQ(c().paramsByAlgorithm.value(e.type), before) << "nothing written back";

            dialog = open();
            ASSERT_TRUE(dialog);
            dialog->close();
            EXPECT_EQ(asked, 2) << "an untouched editor closes without a word";
            EXPECT_EQ(window->openOverheadDialog(), nullptr);
        }
    }
}

TEST_F(OverheadWindow, ParameterTextThatIsNoObjectIsRefused) {
    run(6, kVolumeDoc);
    giveCloud();
    // Cache and raw text get the same array, so whichever of them the editor road reads, it finds
    // valid JSON that is not an object.
    c().paramsByAlgorithm.insert(6, QByteArray("[1, 2]"));
    window->ui()->rawJson->setPlainText(QStringLiteral("[1, 2]"));
    window->openOverhead();
    EXPECT_EQ(window->openOverheadDialog(), nullptr);
    EXPECT_GE(count(QStringLiteral("[WARN] 当前参数不是 JSON 对象")), 1);
}

TEST_F(OverheadWindow, TheTopViewEndsTheLiveDrawModeWhenItOpensAndCloses) {
    run(6, kVolumeDoc);
    giveCloud();
    QPushButton *draw = window->ui()->regionSelectBtn;
    ZoomableImageView *view = window->ui()->display->imageView(0);
    draw->setChecked(true);
    ASSERT_TRUE(dragDrawsRectangle(view));

    OverheadAnnotateDialog *dialog = open();
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(draw->isChecked());
    EXPECT_FALSE(dragDrawsRectangle(view));

    // Switched on again while the editor is open: closing it, even by Cancel, leaves the mode.
    draw->setChecked(true);
    ASSERT_TRUE(dragDrawsRectangle(view));
    dialog->reject();
    EXPECT_FALSE(draw->isChecked());
    EXPECT_FALSE(dragDrawsRectangle(view));
}

TEST_F(OverheadWindow, NewRenderSettingsReachTheOpenEditor) {
    run(5, kStorageDoc);
    giveCloud();
    OverheadAnnotateDialog *dialog = open();
    ASSERT_TRUE(dialog);
    bool answered = false;
    // Queued before the settings are opened because that call stays in its own event loop until
    // the dialog is closed; the timer runs inside that loop. The flag shows afterwards that the
    // values were really entered.
    QTimer::singleShot(0, window.get(), [&] {
        auto *settings = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        ASSERT_TRUE(settings);
        settings->findChild<QSpinBox *>(QStringLiteral("renderPointSizeSpin"))->setValue(7);
        settings->findChild<QComboBox *>(QStringLiteral("renderDownsampleCombo"))->setCurrentIndex(1);
        settings->findChild<QSpinBox *>(QStringLiteral("renderLeafSizeSpin"))->setValue(120);
        answered = true;
        settings->accept();
    });
    window->openCloudRenderSettings();
    ASSERT_TRUE(answered);
    EXPECT_EQ(window->ui()->display->pointSize(), 7);
    EXPECT_EQ(dialog->canvas->pointSizeSetting(), 7);
    EXPECT_EQ(dialog->canvas->leafSetting(), 120);
}

TEST_F(OverheadWindow, PanelEditsMadeWhileTheEditorIsOpenSurvive) {
    // Volume: a region's own setting and a top-level key typed into the raw text meanwhile.
    run(6, kVolumeDoc);
    giveCloud();
    OverheadAnnotateDialog *dialog = open();
    ASSERT_TRUE(dialog);
    // Typed after the editor took its boxes, so the accept has to merge them into the current
    // text. Writing back the document from the opening would lose "note" and turn the filter back
    // to "a".
    window->ui()->rawJson->setPlainText(QStringLiteral(
        R"({"note": 7, "regions": {"1": {"box_min": [0, 0, 100], "box_max": [500, 400, 900], "filter": "b"}}})"));
    dialog->accept();
    json doc = cached(6);
    EXPECT_EQ(doc["note"], 7);
    EXPECT_EQ(doc["regions"]["1"]["filter"], "b");

    // Storage: a slot flag switched in the slot panel meanwhile.
    run(5, kStorageDoc);
    giveCloud();
    dialog = open();
    ASSERT_TRUE(dialog);
    Ui_TallyformConfigPage &page = *window->storageConfigForm();
    QListWidget *list = page.stkTargetList;
    // Selecting a row that is already current gives no change signal. Clearing the selection first
    // makes the pick below load the slot into the panel in any case.
    list->setCurrentRow(-1);  // a fresh pick, as a click on the slot does
    for (int row = 0; row < list->count(); ++row)
        if (list->item(row)->data(Qt::UserRole).toString() == QStringLiteral("A")) list->setCurrentRow(row);
    ASSERT_TRUE(list->currentItem());
    ASSERT_EQ(list->currentItem()->data(Qt::UserRole).toString(), QStringLiteral("A"));
    // Makes sure the flag starts out off, so that the true found at the end stems from this click.
    ASSERT_FALSE(page.stkFlipCheck->isChecked());
    page.stkFlipCheck->setChecked(true);
    page.stkUpdateBtn->click();
    ASSERT_EQ(count(QStringLiteral("[INFO] 库位「A」已更新")), 1) << log().toStdString();
    dialog->accept();
    doc = cached(5);
    EXPECT_EQ(doc["storage_targets"]["A"]["flip_result"], true) << doc.dump();
    // The box was not touched, so the bounds stay as stored while the flag comes from the panel:
    // both edits end up in one entry.
    EXPECT_EQ(doc["storage_targets"]["A"]["coord3d"], json::parse("[0, 100, 0, 100, 0, 50]"));
}

TEST_F(OverheadWindow, ACorrectedStorageResultReachesTheCenterAfterItsPose) {
    acceptRolledStorageResult();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(processEventsUntil([&] { return count(QStringLiteral("[INFO] 参数下发成功")) == 1; }, 30000))
        << log().toStdString();
    ASSERT_TRUE(slotsOf(records().back()).contains("B")) << "the slots are deployed";
    const std::vector<float> pose = c().globalExtrinsic;
    ASSERT_EQ(pose.size(), 6u);
    EXPECT_NE(pose[5], 0.0f) << "the roll went into the global pose";
    // No record carries the new slots before the center has the pose they are measured in.
    bool poseKnown = false;
    for (const algPlatformGrpc::ParamWithPose &record : records()) {
        poseKnown = poseKnown || poseOf(record) == pose;
        if (slotsOf(record).contains("B")) {
            EXPECT_TRUE(poseKnown);
        }
    }
    EXPECT_EQ(poseOf(records().front()), pose) << "the pose is deployed first";
}

TEST_F(OverheadWindow, AFailedPoseDeployKeepsTheSlotsLocal) {
    rq6test::InjectedFailure failure;
    failure.code = 13;
    failure.message = "unreachable";
    // One failure hits the first call, which is the pose. A later call would succeed, so slots
    // sent in spite of the failure would show up at the center. It has to be set before the
    // accept, since that starts the sending.
    failure.times = 1;
    center->injectFailure(FakeCenter::cameraMethod("SetParamWithPose"), failure);
    acceptRolledStorageResult();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(processEventsUntil([&] { return count(QStringLiteral("[WARN] 全局外参未下发")) == 1; }, 30000))
        << log().toStdString();
    expectSlotsOnlyLocal(1);  // the refused pose
}

TEST_F(OverheadWindow, SlotsTheDeployWouldRefuseDoNotTravelWithThePose) {
    acceptRolledStorageResult(kStorageDoc);  // the semantic slot "P" has no classes
    if (HasFatalFailure()) return;
    // The whole list is compared, so this is the one warning of the entire test. The check comes
    // before the pose is sent, hence no record at all below.
    EXPECT_EQ(warnings, QStringList{QStringLiteral("检测物体")});
    expectSlotsOnlyLocal(0);
}

TEST_F(OverheadWindow, StorageBatchFromTheWaitingEditorReachesTheCenter) {
    run(5, R"({"storage_targets": {}})");
    ASSERT_TRUE(processEventsUntil([&] { return c().cameraConnected; }));
    // No depth stream and no cloud yet: the editor has to wait for the first one.
    window->ui()->chipDepthCloud->setChecked(false);
    processEventsFor(600);
    window->liveViewState().rawCloudByCamera.clear();
    window->liveViewState().latestRawCloud.reset();
    window->openOverhead();
    ASSERT_TRUE(window->overheadWaiting());
    ASSERT_EQ(window->openOverheadDialog(), nullptr);
    EXPECT_TRUE(window->ui()->chipDepthCloud->isChecked()) << "the request subscribes the depth stream";

    ASSERT_TRUE(processEventsUntil([&] { return window->openOverheadDialog() != nullptr; }, 30000))
        << log().toStdString();
    OverheadAnnotateDialog *dialog = window->openOverheadDialog();
    EXPECT_FALSE(window->overheadWaiting());
    ASSERT_TRUE(processEventsUntil([&] { return window->liveViewState().rawCloudByCamera.size() >= 2; }, 30000))
        << "both cameras stream";

    // Two rows by three columns must give six slots, which is the number checked both in the
    // editor and in the record at the center.
    dialog->findChild<QSpinBox *>(QStringLiteral("overheadBatchRows"))->setValue(2);
    dialog->findChild<QSpinBox *>(QStringLiteral("overheadBatchCols"))->setValue(3);
    auto *batch = dialog->findChild<QPushButton *>(QStringLiteral("overheadBatchButton"));
    batch->click();  // the preview grid
    batch->click();  // the slots
    ASSERT_EQ(dialog->boxes.size(), 6u);
    center->clearCalls();
    QDialogButtonBox *buttons = dialog->findChild<QDialogButtonBox *>();
    // Presses the real button, found by its role, so the wiring from the button to the write-back
    // is covered too and not just accept() itself.
    for (QAbstractButton *button : buttons->buttons())
        if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole) button->click();
    ASSERT_EQ(window->openOverheadDialog(), nullptr);

    // A record without slots may come first, so the wait ends when the latest one carries them and
    // not at the first call.
    ASSERT_TRUE(processEventsUntil([&] {
        const auto sent = records();
        return !sent.empty() && slotsOf(sent.back()).is_object();
    }, 30000)) << log().toStdString();
    const json targets = slotsOf(records().back());
    ASSERT_EQ(targets.size(), 6u) << targets.dump();
    for (const auto &[id, slot] : targets.items()) {
        ASSERT_EQ(slot["coord3d"].size(), 6u) << id;
        EXPECT_LT(slot["coord3d"][0].get<double>(), slot["coord3d"][1].get<double>()) << id;
    }
}
