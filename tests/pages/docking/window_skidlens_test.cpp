// The depalletizing page in the whole window against a fake center in this process: the template check, the editor's
// edits, the softpack dialog, the copy of the calibration to all templates, the area calibration and the one-shot
// trigger, and what happens to each when another camera group is selected while it runs.
#include "../../app/WindowTestEnvironment.h"

#include "app/Rq6MainWindow.h"
#include "app/Rq6MainWindowForm.h"
#include "app/WindowQuestions.h"
#include "app/i18n/LanguageManager.h"
#include "app/widgets/Rq6ToggleSwitch.h"
#include "live/LiveConnection.h"
#include "live/ResultsState.h"
#include "pages/docking/P3dParams.h"
#include "pages/docking/Rq6BerthwiseP3dParams.h"
#include "pages/docking/Rq6SkidlensParams.h"
#include "pages/docking/Rq6SoftpackDialog.h"
#include "support/FakeCenter.h"
#include "support/FakeCenterState.h"

#include "msg.pb.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace rq6ui;
using nlohmann::json;
using rq6test::FakeCenter;

namespace {

// These names are the keys under which the fake center counts calls, holds replies and injects
// failures.
const std::string kGet = FakeCenter::cameraMethod("GetParamWithPose");
const std::string kSet = FakeCenter::cameraMethod("SetParamWithPose");
const std::string kWorkId = FakeCenter::cameraMethod("SetWorkId");
const std::string kTrigger = FakeCenter::cameraMethod("TriggerAlgorithmOnce");

// The depalletizing document of group k: template "  A " (blanks kept in the name) active, template B beside it.
json groupDocument(std::size_t k) {
    return json{{"active_template", "  A "},
                {"group", k},
                {"templates", {{"  A ", {{"level_height", 100}}}, {"B", {{"key_word", "box"}}}}}};
}

// Two camera groups running depalletizing.
struct SkidlensWindow : ::testing::Test {
    // The window talks to the center and reports into warnings, so it must be destroyed while both
    // still exist; TearDown sees to that.
    std::unique_ptr<FakeCenter> center;
    std::unique_ptr<Rq6MainWindow> window;
    std::vector<int> groups;
    QStringList warnings;

    void SetUp() override {
        // Settings are cleared first so that nothing stored by another test decides how this
        // window starts.
        clearWindowSettings();
        rq6test::FakeCenterOptions o;
        o.groups = 2;
        o.stream.intervalMs = 200;
        center = std::make_unique<FakeCenter>(o);
        ASSERT_TRUE(center->start());
        groups = center->groupIndices();
        // The documents are put in place before the window opens, so its first fetch already
        // brings them.
        center->editState([](rq6test::FakeCenterState &s) {
            for (std::size_t k = 0; k < s.groups.size(); ++k)
                s.groups[k].info.mutable_param_with_pose()->mutable_params(0)->set_param_json(groupDocument(k).dump());
        });
        window = openWindowOnCenter(center->host(), center->port(), &warnings);
        // The connection works through the event loop; the tests may rely on the cache only after
        // the first fetch has been logged.
        ASSERT_TRUE(processEventsUntil([&] { return fetchedLines() >= 1; }));
        ASSERT_EQ(window->algorithmType(), 1);
        ASSERT_EQ(editor().currentTemplateName(), QStringLiteral("  A "));
        // The calls made while opening are forgotten, so the tests count deploys and triggers from
        // zero.
        center->clearCalls();
    }
    void TearDown() override { window.reset(); }

    LiveConnection &c() { return window->liveConnection(); }
    Ui::Rq6MainWindow &ui() { return *window->ui(); }
    Rq6SkidlensParams &editor() { return *window->ui()->skParams; }
    QString log() const { return window->ui()->logView->recordText(); }
    int count(const QString &text) const { return log().count(text); }
    int fetchedLines() const { return count(QStringLiteral("[INFO] 已获取参数:")); }
    // Throws if nothing is cached for the type, because an empty text is not valid JSON.
    json cached(int type) { return json::parse(c().paramsByAlgorithm.value(type).toStdString()); }
    json rawView() { return json::parse(ui().rawJson->toPlainText().toStdString()); }
    Rq6SoftpackDialog *softpackDialog() { return window->findChild<Rq6SoftpackDialog *>(); }
    // Decodes the newest call of a method; at least one must have arrived, since back() of an
    // empty list is undefined.
    template <typename Message> Message lastRequest(const std::string &method) {
        return center->calls(method).back().request<Message>();
    }
};

// Makes the row with this name current. An unknown name leaves the current row as it was.
void selectRow(Rq6SoftpackDialog &dialog, const QString &name) {
    QTableWidget *table = dialog.form().softpackTable;
    for (int r = 0; r < table->rowCount(); ++r)
        if (table->item(r, 0)->text() == name) table->setCurrentCell(r, 0);
}

} // namespace

TEST_F(SkidlensWindow, EditsReachTheCacheAndTheRawViewWithoutADeploy) {
    editor().form().layerSpin->setValue(77);
    EXPECT_EQ(cached(1)["templates"]["  A "]["level_height"], 77.0);
    EXPECT_EQ(cached(1)["group"], 0) << "keys the editor does not handle stay";
    EXPECT_EQ(rawView(), cached(1));
    // A deploy would arrive only through the event loop, so it gets time to show up before the
    // count is taken as zero.
    processEventsFor(200);
    EXPECT_EQ(center->callCount(kSet), 0);
}

TEST_F(SkidlensWindow, TheTemplateCheckBlocksDeployTriggerAndAreaCalibration) {
    // The maximum is set first, so the minimum 100 does not push it and the range is exactly [100,
    // 200].
    editor().form().widMaxSpin->setValue(200);
    editor().form().widMinSpin->setValue(100); // the standard width 0 now lies outside [100, 200]
    const QString fault = QStringLiteral("标准宽度 0 超出宽度范围 [100, 200]");
    // Each of these must stop at the template check with one box of its own, before anything is
    // sent.
    const std::function<void()> actions[] = {[&] { EXPECT_FALSE(window->deployParameters(true, false)); },
                                             [&] { window->triggerOnce(); },
                                             [&] { window->calibrateDepalletizingArea(); }};
    for (const auto &action : actions) {
        const int before = warnings.size();
        action();
        ASSERT_EQ(warnings.size(), before + 1);
        EXPECT_EQ(warnings.last(), QStringLiteral("尺寸设置错误|") + fault);
    }
    EXPECT_EQ(count(QStringLiteral("[ERR] 尺寸设置错误:") + fault), 3);

    // A document without a template: nothing is chosen.
    window->applyCachedParams(QByteArrayLiteral(R"({"sort_method":1})"));
    EXPECT_FALSE(window->validateSkidlensTemplate());
    EXPECT_EQ(warnings.last(), QStringLiteral("拆垛算法|请先选择拆垛算法模板"));
    EXPECT_TRUE(log().contains(QStringLiteral("[WARN] 请先选择拆垛算法模板")));

    // A request that stops the algorithm, or another current algorithm, is not checked.
    window->resultsState().skipTemplateCheck = true;
    EXPECT_TRUE(window->validateSkidlensTemplate());
    window->resultsState().skipTemplateCheck = false;
    window->applyAlgorithmType(6, true);
    const int before = warnings.size();
    EXPECT_TRUE(window->validateSkidlensTemplate());
    EXPECT_EQ(warnings.size(), before);

    // Requests are sent asynchronously, so a wrongly started one gets time to reach the center
    // before the counts are checked.
    processEventsFor(300);
    EXPECT_EQ(center->callCount(kSet), 0);
    EXPECT_EQ(center->callCount(kTrigger), 0);
}

TEST_F(SkidlensWindow, AreaCalibrationSendsTheTablesAndTriggersOnceWhenDone) {
    // Switched off beforehand, so that finding it on below proves that the calibration did it.
    ui().chipResultCloud->setChecked(false);
    ui().regionSoftTrigger->setChecked(true);
    const QByteArray text = window->currentParamsJson();
    // Built with the window's own functions, so the expected tables follow the window's state
    // instead of being copied into the test.
    algPlatform::GrpcTypes::ParamWithPose reference; // what a deploy of type 1 would switch and append
    window->appendAlgorithmSwitches(reference, 1, true);
    window->appendExtrinsics(reference);
    // With fewer than two switches the check for ascending order would compare nothing.
    ASSERT_GE(reference.switches.size(), 2u);
    // Taken before the start, because the new fetch at the end is recognized by this number
    // growing.
    const int gets = center->callCount(kGet);

    window->calibrateDepalletizingArea();
    EXPECT_TRUE(log().contains(QStringLiteral("[INFO] 正在执行区域标定…")));
    EXPECT_TRUE(ui().chipResultRgb->isChecked());
    EXPECT_TRUE(ui().chipResultCloud->isChecked());
    // The trigger is the last step after setting the parameters and the work id, so once it has
    // arrived both earlier calls can be checked.
    ASSERT_TRUE(processEventsUntil([&] { return center->callCount(kTrigger) == 1; })) << log().toStdString();
    EXPECT_EQ(count(QStringLiteral("[INFO] 区域标定完成,自动触发一次")), 1);

    ASSERT_EQ(center->callCount(kSet), 1);
    const auto sent = lastRequest<algPlatformGrpc::ParamWithPose>(kSet);
    ASSERT_EQ(sent.params_size(), 1);
    EXPECT_EQ(sent.params(0).algorithm_type(), 1);
    // The parameters go out unchanged, with the blanks in the template name; only the trigger text
    // below uses the trimmed name.
    EXPECT_EQ(sent.params(0).param_json(), text.toStdString());
    ASSERT_EQ(sent.switches_size(), int(reference.switches.size()));
    for (int i = 0; i < sent.switches_size(); ++i) {
        const auto &s = sent.switches(i);
        EXPECT_EQ(int(s.algorithm_type()), reference.switches[std::size_t(i)].algorithm_type);
        // Strictly ascending types also rule out the same algorithm appearing twice.
        if (i > 0) {
            EXPECT_LT(int(sent.switches(i - 1).algorithm_type()), int(s.algorithm_type()));
        }
        // Type 1 is the only one enabled. It becomes trigger-only whatever it was before, while
        // the others keep the flag they would have in a normal deploy.
        EXPECT_EQ(s.enable(), s.algorithm_type() == 1);
        EXPECT_EQ(s.trigger_only(), s.algorithm_type() == 1 || reference.switches[std::size_t(i)].trigger_only);
    }
    EXPECT_EQ(sent.extrinsics_size(), int(reference.extrinsics.size()));

    ASSERT_EQ(center->callCount(kWorkId), 1);
    const auto work = lastRequest<algPlatformGrpc::SetWorkIdRequest>(kWorkId);
    EXPECT_EQ(work.algorithm_type(), 1);
    EXPECT_EQ(work.work_id(), 2);
    EXPECT_EQ(center->calls(kWorkId).back().group, groups[0]);

    const auto trigger = lastRequest<algPlatformGrpc::TriggerAlgorithmOnceRequest>(kTrigger);
    EXPECT_EQ(trigger.algorithm_type(), 1);
    EXPECT_EQ(trigger.param_json(), R"({"active_template":"A","save":false})");
    // This comes from the soft trigger box checked at the start of the test.
    EXPECT_TRUE(trigger.camera_soft_trigger());
    // The window's own run state must follow what was sent, so it does not show the old switches.
    EXPECT_TRUE(window->resultsState().run.enabled.value(1));
    EXPECT_TRUE(window->resultsState().run.triggerOnly.value(1));
    EXPECT_TRUE(processEventsUntil([&] { return center->callCount(kGet) > gets; })) << "the parameters are fetched anew";
    EXPECT_TRUE(processEventsUntil([&] { return log().contains(QStringLiteral("[INFO] 已发送单次触发")); }));
}

TEST_F(SkidlensWindow, AreaCalibrationFailuresAndRefusals) {
    // Each case breaks one step of the sequence. workIdCalls tells how far it got: a failed
    // parameter call must stop before the work id is set, while a refused work id has been sent
    // once.
    const struct {
        const char *name;
        std::function<void()> arrange;
        QString logLine;
        QString box; // empty: no box
        int workIdCalls;
    } cases[] = {
        {"set fails", [&] { center->injectFailure(kSet, {14, "peer gone", 0, false, 0, 1}); },
         QStringLiteral("[ERR] 区域标定下发失败:"), QString(), 0},
        {"code 9", [&] { center->setReplyStatus(kWorkId, 9, "stack near edge"); },
         QStringLiteral("[ERR] 区域标定失败(code=9):垛堆位置过于靠近视野边缘"),
         QStringLiteral("区域标定失败|垛堆位置过于靠近视野边缘"), 1},
        {"code 5", [&] { center->setReplyStatus(kWorkId, 5, "algorithm not enabled"); },
         QStringLiteral("[ERR] 区域标定失败(code=5):拆垛算法区域标定失败（错误码 5）：算法未启用"), QString(), 1},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        // Failures, edited replies and recorded calls of the case before would otherwise carry
        // over into this one.
        center->clearFailures();
        center->clearReplyEdits();
        center->clearCalls();
        k.arrange();
        const int boxes = warnings.size();
        // The log grows across the cases, so the new line is recognized by its count and not by
        // its presence.
        const int lines = count(k.logLine);
        window->calibrateDepalletizingArea();
        ASSERT_TRUE(processEventsUntil([&] { return count(k.logLine) == lines + 1; })) << log().toStdString();
        // A trigger sent in spite of the failure would arrive later than the log line, so it gets
        // time to appear.
        processEventsFor(200);
        EXPECT_EQ(center->callCount(kWorkId), k.workIdCalls);
        EXPECT_EQ(center->callCount(kTrigger), 0);
        // Only code 9 asks the user to act and opens a box; the other failures are just logged.
        if (k.box.isEmpty()) {
            EXPECT_EQ(warnings.size(), boxes);
        } else {
            ASSERT_EQ(warnings.size(), boxes + 1);
            EXPECT_TRUE(warnings.last().startsWith(k.box)) << warnings.last().toStdString();
        }
        // A failed calibration must not mark the algorithm as trigger-only in the window.
        EXPECT_FALSE(window->resultsState().run.triggerOnly.value(1));
    }
    center->clearReplyEdits();
    center->clearCalls();

    // Nothing to send.
    c().paramsByAlgorithm.remove(1);
    ui().rawJson->clear();
    window->calibrateDepalletizingArea();
    EXPECT_TRUE(log().contains(QStringLiteral("[WARN] 请先获取参数")));
    // Not connected.
    c().cameraConnected = false;
    window->calibrateDepalletizingArea();
    EXPECT_TRUE(log().contains(QStringLiteral("[WARN] 请先连接拆垛相机")));
    processEventsFor(200);
    EXPECT_EQ(center->callCount(kSet), 0);
}

TEST_F(SkidlensWindow, AGroupSwitchDuringTheAreaCalibrationReachesNothingOfTheNextGroup) {
    // Holding the reply stops the calibration between its first and second step, which is where
    // the group switch has to fall.
    center->holdReplies(kSet);
    window->calibrateDepalletizingArea();
    ASSERT_TRUE(processEventsUntil([&] { return center->heldReplies(kSet) == 1; }));
    // Taken before the switch, so that the next fetched line must belong to the new group.
    const int fetched = fetchedLines();
    window->selectCamera(1);
    // The late answer now meets a window that already shows the other group, and the calibration
    // must not go on from it.
    center->releaseReplies(kSet);
    ASSERT_TRUE(processEventsUntil([&] { return fetchedLines() == fetched + 1; })) << log().toStdString();
    // Time for a work id or trigger call that wrongly follows the late reply.
    processEventsFor(500);
    ASSERT_EQ(center->callCount(kSet), 1);
    // The one parameter call belongs to the first group; nothing was repeated for the second.
    EXPECT_EQ(center->calls(kSet)[0].group, groups[0]);
    EXPECT_EQ(center->callCount(kWorkId), 0);
    EXPECT_EQ(center->callCount(kTrigger), 0);
    // The abandoned calibration is neither finished nor failed for the user, so the log mentions
    // no outcome.
    EXPECT_FALSE(log().contains(QStringLiteral("区域标定完成")));
    EXPECT_FALSE(log().contains(QStringLiteral("区域标定失败")));
    EXPECT_FALSE(log().contains(QStringLiteral("区域标定下发失败")));
    // The "group" key shows whose document is cached: the second group's has 1.
    EXPECT_EQ(cached(1)["group"], 1);
    EXPECT_FALSE(window->resultsState().run.triggerOnly.value(1));
}

TEST_F(SkidlensWindow, TriggerSendsTheTemplateNameOrTheWholeText) {
    // Only the flag is changed, so it can simply be set back for the rest of the test.
    c().cameraConnected = false;
    window->triggerOnce();
    EXPECT_TRUE(log().contains(QStringLiteral("[WARN] 相机未连接/未知算法")));
    c().cameraConnected = true;

    window->triggerOnce();
    ASSERT_TRUE(processEventsUntil([&] { return log().contains(QStringLiteral("[INFO] 已发送单次触发")); }));
    auto trigger = lastRequest<algPlatformGrpc::TriggerAlgorithmOnceRequest>(kTrigger);
    EXPECT_EQ(trigger.algorithm_type(), 1);
    // Depalletizing sends the trimmed name of the template instead of its parameters.
    EXPECT_EQ(trigger.param_json(), R"({"active_template":"A","save":false})");
    EXPECT_FALSE(trigger.camera_soft_trigger());

    // The volume algorithm gets the whole current text, as typed.
    window->applyAlgorithmType(6, true);
    // The outer blanks are dropped and those inside stay, which shows that the text is not parsed
    // and written again.
    ui().rawJson->setPlainText(QStringLiteral(" {\"regions\": [1, 2]} "));
    ui().regionSoftTrigger->setChecked(true);
    window->triggerOnce();
    // The count includes the depalletizing trigger above, so this one is the second.
    ASSERT_TRUE(processEventsUntil([&] { return center->callCount(kTrigger) == 2; }));
    trigger = lastRequest<algPlatformGrpc::TriggerAlgorithmOnceRequest>(kTrigger);
    EXPECT_EQ(trigger.algorithm_type(), 6);
    EXPECT_EQ(trigger.param_json(), "{\"regions\": [1, 2]}");
    EXPECT_TRUE(trigger.camera_soft_trigger());
}

TEST_F(SkidlensWindow, SoftpackDialogChangesTheWindowOnlyOnDone) {
    // Kept as the state to which a dialog closed without being done must leave everything.
    const json before = cached(1);
    window->openSoftpackDialog();
    QPointer<Rq6SoftpackDialog> dialog = softpackDialog();
    ASSERT_TRUE(dialog);
    window->openSoftpackDialog();
    EXPECT_EQ(window->findChildren<Rq6SoftpackDialog *>().size(), 1) << "one dialog at a time";

    // Changes closed away without "完成" leave everything as it was.
    selectRow(*dialog, QStringLiteral("B"));
    dialog->form().activeBtn->click();
    dialog->close();
    // Lets the deferred deletion of the closed dialog run, so that the pointer becomes null.
    processEventsFor(50);
    ASSERT_TRUE(dialog.isNull());
    EXPECT_EQ(cached(1), before);
    EXPECT_EQ(rawView(), before);
    EXPECT_EQ(editor().currentTemplateName(), QStringLiteral("  A "));

    // "完成" reaches the cache, the raw view and the editor, and nothing is deployed.
    window->openSoftpackDialog();
    dialog = softpackDialog();
    ASSERT_TRUE(dialog);
    selectRow(*dialog, QStringLiteral("  A "));
    dialog->form().removeBtn->click();
    dialog->form().closeBtn->click();
    // Removing the active template makes B active, as the only one left; the rest of the document
    // must be unchanged.
    json expected = before;
    expected["templates"].erase("  A ");
    expected["active_template"] = "B";
    EXPECT_EQ(cached(1), expected);
    EXPECT_EQ(rawView(), expected);
    EXPECT_EQ(editor().currentTemplateName(), QStringLiteral("B"));
    // The number in the text is the count of templates left.
    EXPECT_TRUE(log().contains(QStringLiteral("[INFO] 软包模板已更新(共 1 个),需「下发参数」生效")));

    // Done while another algorithm is current: stored for depalletizing only.
    c().paramsByAlgorithm.insert(1, QByteArray::fromStdString(before.dump()));
    window->applyCachedParams(QByteArray::fromStdString(before.dump()));
    window->openSoftpackDialog();
    dialog = softpackDialog();
    ASSERT_TRUE(dialog);
    selectRow(*dialog, QStringLiteral("  A "));
    dialog->form().removeBtn->click();
    // The algorithm changes while the dialog is still open, so its result no longer belongs to
    // what the window shows.
    window->applyAlgorithmType(6, true);
    ui().rawJson->setPlainText(QStringLiteral("{\"volume\":1}"));
    dialog->form().closeBtn->click();
    EXPECT_EQ(cached(1), expected);
    // The raw view now belongs to the other algorithm and must keep the text typed there.
    EXPECT_EQ(rawView(), json({{"volume", 1}}));
    EXPECT_EQ(editor().currentTemplateName(), QStringLiteral("  A ")) << "the editor is not reloaded";
    processEventsFor(200);
    EXPECT_EQ(center->callCount(kSet), 0);

    // The closed dialog has to be deleted first, or the lookup below would find it instead of
    // proving that no new one was opened.
    processEventsFor(50);
    window->openSoftpackDialog();
    EXPECT_TRUE(log().contains(QStringLiteral("[WARN] 软包模板仅用于拆垛算法")));
    EXPECT_EQ(softpackDialog(), nullptr);
}

TEST_F(SkidlensWindow, TemplateNamesStayAsTypedInAnotherLanguageAndSelectByName) {
    // Restores the language even when an ASSERT leaves the test early, since the language manager
    // is shared by the tests that follow.
    struct LanguageGuard {
        ~LanguageGuard() { LanguageManager::instance().setLanguage(QStringLiteral("zh-CN")); }
    } guard;
    // "工位" is also an interface text of the window ("Station" in English); as a name it is the user's.
    const QString name = QStringLiteral("工位");
    json doc = cached(1);
    doc["templates"][name.toStdString()] = json{{"level_height", 50}};
    // The document goes into the cache, which the dialog works from, and is then applied to the
    // view and the editor.
    c().paramsByAlgorithm.insert(1, QByteArray::fromStdString(doc.dump()));
    window->applyCachedParams(QByteArray::fromStdString(doc.dump()));
    LanguageManager::instance().setLanguage(QStringLiteral("en-US"));
    // Without a translation for this name the test would pass without showing anything.
    ASSERT_EQ(LanguageManager::translate(name), QStringLiteral("Station"));

    window->openSoftpackDialog();
    QPointer<Rq6SoftpackDialog> dialog = softpackDialog();
    ASSERT_TRUE(dialog);
    // Changing the language twice makes the open dialog translate itself again, and its name cells
    // must come through untouched.
    LanguageManager::instance().setLanguage(QStringLiteral("ja-JP"));
    LanguageManager::instance().setLanguage(QStringLiteral("en-US"));
    QStringList shown;
    for (int r = 0; r < dialog->form().softpackTable->rowCount(); ++r)
        shown << dialog->form().softpackTable->item(r, 0)->text();
    // The names are in byte order: a blank sorts before "B", and the bytes of a Chinese character
    // come after both.
    EXPECT_EQ(shown, (QStringList{QStringLiteral("  A "), QStringLiteral("B"), name}));
    selectRow(*dialog, name);
    ASSERT_EQ(dialog->form().softpackTable->currentRow(), 2);
    // The row is found by its name even where its cell shows something else.
    dialog->form().softpackTable->item(2, 0)->setText(QStringLiteral("Station"));
    dialog->form().activeBtn->click();
    EXPECT_FALSE(log().contains(QStringLiteral("[WARN] 请先选中一个软包")));
    dialog->form().closeBtn->click();
    // What is stored is the name itself, neither its translation nor the text put into the cell.
    EXPECT_EQ(cached(1)["active_template"], name.toStdString());

    // A stored P3D template of that name keeps it in the docking editor's selector, beside translated entries.
    QSettings().setValue(QStringLiteral("berthwise/p3dTemplatesV1"),
                         QString::fromStdString(json{{name.toStdString(), p3dTemplateFields(standardP3dParams())}}.dump()));
    auto *p3d = window->findChild<Rq6BerthwiseP3dParams *>();
    ASSERT_NE(p3d, nullptr);
    p3d->reloadTemplates();
    LanguageManager::instance().setLanguage(QStringLiteral("ja-JP"));
    LanguageManager::instance().setLanguage(QStringLiteral("en-US"));
    auto *selector = p3d->findChild<QComboBox *>(QStringLiteral("p3dTemplate"));
    ASSERT_NE(selector, nullptr);
    // Found by the entry's data, because its visible text is what is being tested.
    const int stored = selector->findData(name);
    ASSERT_GE(stored, 0);
    EXPECT_EQ(selector->itemText(stored), name);
    // The first entry is an interface text, so it does follow the language, unlike the stored name
    // beside it.
    EXPECT_EQ(selector->itemText(0), LanguageManager::translate(QStringLiteral("当前设备参数")));
}

TEST_F(SkidlensWindow, AGroupSwitchClosesTheSoftpackDialogAndLeavesBothGroups) {
    window->openSoftpackDialog();
    QPointer<Rq6SoftpackDialog> dialog = softpackDialog();
    ASSERT_TRUE(dialog);
    selectRow(*dialog, QStringLiteral("B"));
    // Leaves an unsaved change in the dialog, so the switch has something to drop and to warn
    // about.
    dialog->form().activeBtn->click();
    const int fetched = fetchedLines();
    window->selectCamera(1);
    // Lets the closed dialog be deleted before the pointer is checked.
    processEventsFor(50);
    EXPECT_TRUE(dialog.isNull());
    EXPECT_EQ(count(QStringLiteral("[WARN] 相机连接已变化,软包模板的修改未写回")), 1);
    ASSERT_TRUE(processEventsUntil([&] { return fetchedLines() == fetched + 1; }));
    // The dropped change must not land in the new group: its cache is exactly what the center
    // delivered.
    EXPECT_EQ(cached(1), groupDocument(1));
    EXPECT_EQ(editor().currentTemplateName(), QStringLiteral("  A "));
    // The old group's document at the center is unchanged too, since the edit was never deployed.
    EXPECT_EQ(json::parse(center->state().groups[0].info.param_with_pose().params(0).param_json()), groupDocument(0));
    EXPECT_EQ(center->callCount(kSet), 0);
}

TEST_F(SkidlensWindow, CalibrationAppliedToAllTemplatesIsDeployed) {
    // 12.5 can be represented exactly, so the comparisons below need no tolerance.
    editor().form().vecXSpin->setValue(12.5);
    editor().form().maxZSpin->setValue(1800);
    window->applyCalibrationToAllTemplates();
    // B is the one other template, hence the 1.
    EXPECT_TRUE(log().contains(QStringLiteral("[INFO] 已把当前模板的标定/区域应用到 1 个其它模板,正在下发…")));
    // The cache and the raw view hold the copied values as soon as the call returns, before the
    // center has answered.
    EXPECT_EQ(cached(1)["templates"]["B"]["transf"]["t"][0], 12.5);
    EXPECT_EQ(rawView()["templates"]["B"]["target_box_max"][2], 1800);
    ASSERT_TRUE(processEventsUntil([&] { return log().contains(QStringLiteral("[INFO] 参数下发成功")); })) << log().toStdString();
    const json sent = json::parse(lastRequest<algPlatformGrpc::ParamWithPose>(kSet).params(0).param_json());
    EXPECT_EQ(sent["templates"]["B"]["transf"]["t"][0], 12.5);
    // Only calibration and region are copied; B keeps its own key word.
    EXPECT_EQ(sent["templates"]["B"]["key_word"], "box");
}
