// The storage-slot pages in the whole window against a fake center in this process: slot editing on the page,
// the fetch on entering the pages, the save state against the deployed snapshot, discards and deploys, the monitor
// feed and the storage banner.
#include "../../app/WindowTestEnvironment.h"

#include "app/Rq6MainWindow.h"
#include "app/Rq6MainWindowForm.h"
#include "app/PermissionDialogs.h"
#include "app/WindowQuestions.h"
#include "app/widgets/Rq6ToggleSwitch.h"
#include "live/LiveConnection.h"
#include "live/ResultsState.h"
#include "pages/stock/StockMonitorWidget.h"
#include "pages/stock/StorageDocument.h"
#include "pages/stock/TallyformPages.h"
#include "support/FakeCenter.h"
#include "support/FakeCenterState.h"

#include "msg.pb.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace rq6ui;
using nlohmann::json;
using rq6test::FakeCenter;

namespace {

// These names key every hold, release and count on the fake center, so a test can stop one kind of
// call and let the others through.
const std::string kGet = FakeCenter::cameraMethod("GetParamWithPose");
const std::string kSet = FakeCenter::cameraMethod("SetParamWithPose");

// B1 has rule 2 and a 3D box, F1 has rule 0 and a 2D rectangle, so each slot table starts with one
// row. "vendor" stands for a key that the editors do not handle and must carry through.
const char kDocument[] = R"({"damping":4,"model_classes":[{"index":1,"name":"box"}],"model_path":"m1",
    "storage_targets":{"B1":{"coord3d":[0,100,0,100,0,50],"rule":2,"target_semantic_types":[1]},
    "F1":{"coord2d":[10,10,50,60],"rule":0,"target_semantic_types":[1]}},"vendor":"x"})";

// Pumps the Qt event loop in slices of up to 20 ms, because the window and its answers make
// progress only while events run on this thread. The condition is tested once more after the
// deadline, so a change made in the last slice still counts.
bool waitFor(const std::function<bool()> &done, int timeoutMs = 60000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Runs events for the whole time given. Tests use it before checking that something did not
// happen, since an absence offers no condition to wait for.
void settle(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Two camera groups running the storage algorithm; group k's document carries "group": k.
struct StockWindow : ::testing::Test {
    // Declared before the window so that it is destroyed after it: the window must not outlive the
    // center it is connected to.
    std::unique_ptr<FakeCenter> center;
    std::unique_ptr<Rq6MainWindow> window;
    // The window's message boxes end up here as "title|text" entries, so no test has to close a
    // real box.
    QStringList warnings;

    void SetUp() override {
        // Settings left by an earlier test must go before the window is built, or it could start
        // from them.
        clearWindowSettings();
        rq6test::FakeCenterOptions o;
        o.groups = 2;
        o.stream.intervalMs = 400;
        o.stream.algorithmType = 5;
        center = std::make_unique<FakeCenter>(o);
        ASSERT_TRUE(center->start());
        // The documents are put in place before the window opens, so its very first fetch already
        // brings B1 and F1. The "group" key later tells whose document is in the cache.
        editStorage([](json &doc, int k) {
            doc = json::parse(kDocument);
            doc["group"] = k;
        });
        window = openWindowOnCenter(center->host(), center->port(), &warnings);
        // Two slots mean that the first document has arrived and been read. Tests that count calls
        // or compare slots rely on starting from here.
        ASSERT_TRUE(waitFor([&] { return window->storageSlots().size() == 2; })) << log().toStdString();
        ASSERT_EQ(window->algorithmType(), 5);
    }
    // Closes the window while the center is still running.
    void TearDown() override { window.reset(); }

    // Edits the storage document (and its switch) of every group on the center.
    void editStorage(const std::function<void(json &, int)> &edit,
                     const std::function<void(algPlatformGrpc::AlgorithmSwitch &)> &editSwitch = {}) {
        center->editState([&](rq6test::FakeCenterState &s) {
            for (std::size_t k = 0; k < s.groups.size(); ++k) {
                auto *pose = s.groups[k].info.mutable_param_with_pose();
                for (auto &p : *pose->mutable_params()) {
                    // Entries of other algorithms stay untouched.
                    if (p.algorithm_type() != 5) continue;
                    // An empty text is read as an empty object, because json::parse throws on an
                    // empty string.
                    json doc = json::parse(p.param_json().empty() ? std::string("{}") : p.param_json());
                    // The callback changes the parsed document in place, and the result is written
                    // back as text on the next line.
                    edit(doc, int(k));
                    p.set_param_json(doc.dump());
                }
                for (auto &sw : *pose->mutable_switches())
                    if (sw.algorithm_type() == 5 && editSwitch) editSwitch(sw);
            }
        });
    }

    LiveConnection &c() { return window->liveConnection(); }
    Ui::Rq6MainWindow &ui() { return *window->ui(); }
    Ui_TallyformConfigPage &page() { return *window->storageConfigForm(); }
    Ui_TallyformGlobalPage &global() { return *window->storageGlobalForm(); }
    QString log() const { return window->ui()->logView->recordText(); }
    // Throws when no entry for algorithm 5 is cached, since the empty text does not parse. Where
    // the entry may be missing, check paramsByAlgorithm.contains(5) first.
    json cached() { return json::parse(c().paramsByAlgorithm.value(5).toStdString()); }
    // Reads the dynamic property instead of the label's text. A property that was never set reads
    // as false, that is, as clean.
    bool dirty() { return page().stkSaveStateLabel->property("storageDirty").toBool(); }
    // Keeps the window's own order, so comparisons against a list also check the position of each
    // slot.
    QStringList slotIds() {
        QStringList ids;
        for (const StorageTarget &s : window->storageSlots()) ids << s.id;
        return ids;
    }
    // The storage tabs are found by position: 0 holds the slots, 1 the global options.
    QWidget *configPage() { return window->findChild<QTabWidget *>(QStringLiteral("stockParameterPage"))->widget(0); }
    QWidget *globalPage() { return window->findChild<QTabWidget *>(QStringLiteral("stockParameterPage"))->widget(1); }
    // Level 3 keeps the deploy page beside the storage tabs, so there is another expert tab to go to.
    void raiseToLevel3() {
        PermissionQuestions ask;
        // Answers the level question directly, so no modal dialog blocks the test.
        ask.chooseLevel = [](QWidget *, int) {
            return std::make_optional(std::make_pair(3, QStringLiteral("qv7stark")));
        };
        // A refused level would show a warning, which fails the test here with its text instead of
        // leaving a puzzling failure later on.
        ask.warn = [](QWidget *, const QString &, const QString &text) { ADD_FAILURE() << text.toStdString(); };
        // Must come before the dialog is opened, as that call asks through these functions.
        window->setPermissionQuestions(ask);
        window->openPermissionDialog();
    }
    // Fills the form and clicks Add, as a user would. The rule number doubles as the combo index.
    // The 2D spins are left alone, so a test that wants a certain rectangle sets them first, and
    // the page may still refuse the ID.
    void addSlot(const char *id, int rule) {
        page().stkIdEdit->setText(QString::fromUtf8(id));
        page().stkRuleCombo->setCurrentIndex(rule);
        page().stkSemEdit->setText(QStringLiteral("1"));
        // Gives the box an extent on all three axes. The minimum spins keep whatever they held.
        for (QSpinBox *spin : {page().stk3dMaxX, page().stk3dMaxY, page().stk3dMaxZ}) spin->setValue(100);
        page().stkAddBtn->click();
    }
};

} // namespace

// One window goes through adding, refusing, renaming and deleting in turn. Each step builds on the
// slots the one before it left, so the order of the blocks matters.
TEST_F(StockWindow, EditingSlotsOnThePage) {
    EXPECT_FALSE(dirty());
    EXPECT_EQ(page().stockConfig3DTable->item(0, 0)->text(), QStringLiteral("B1"));
    EXPECT_EQ(page().stockConfig3DTable->item(0, 1)->text(), QStringLiteral("3D（语义）"));
    // The size is maximum minus minimum per axis: coord3d [0,100,0,100,0,50] gives 100, 100 and
    // 50.
    EXPECT_EQ(page().stockConfig3DTable->item(0, 3)->text(), QStringLiteral("100 × 100 × 50"));
    EXPECT_EQ(page().stockConfig2DCount->text(), QStringLiteral("1"));

    // Refused IDs leave the list as it was.
    const struct {
        const char *id;
        const char *line;
    } refused[] = {{"ret_code", "[WARN] 库位 ID 使用了结果协议保留名或保留后缀"},
                   {"A1__occupancy", "[WARN] 库位 ID 使用了结果协议保留名或保留后缀"},
                   {"A 1", "[WARN] 库位 ID 仅允许字母/数字/下划线/短横线"},
                   {"", "[WARN] 请先填写库位 ID"}};
    // The cases cover a reserved name, a reserved suffix, a forbidden character and an empty ID.
    // The list and the save state are checked after the loop, so they speak for all four.
    for (const auto &r : refused) {
        addSlot(r.id, 0);
        EXPECT_TRUE(log().contains(QString::fromUtf8(r.line))) << r.id;
    }
    EXPECT_EQ(slotIds(), (QStringList{"B1", "F1"}));
    EXPECT_FALSE(dirty());

    // Inverted 2D spins store an ordered rectangle and no box.
    page().stkCreateRule->setCurrentIndex(0);
    // X is entered backwards, 300 to 100, and Y in order, 50 to 200. Sorting each axis gives the
    // stored min x, min y, max x, max y: 100, 50, 300, 200.
    page().stk2dMinX->setValue(300);
    page().stk2dMaxX->setValue(100);
    page().stk2dMinY->setValue(50);
    page().stk2dMaxY->setValue(200);
    addSlot("A1", 0);
    EXPECT_EQ(cached()["storage_targets"]["A1"]["coord2d"], json::parse("[100.0, 50.0, 300.0, 200.0]"));
    // addSlot also filled the 3D maximum spins, yet a rule 0 slot must not carry a box made from
    // them.
    EXPECT_FALSE(cached()["storage_targets"]["A1"].contains("coord3d"));
    EXPECT_TRUE(dirty());
    EXPECT_EQ(page().stkSaveStateLabel->text(), QStringLiteral("未保存"));
    // isVisibleTo asks whether the button would show if its page did, so the check holds even when
    // the page is not on screen.
    EXPECT_TRUE(page().stockConfigDeploy->isVisibleTo(configPage()));
    EXPECT_EQ(cached()["vendor"], "x") << "keys the editors do not handle stay";

    // Rename onto a taken ID: the box, nothing changes.
    window->resultsState().slotStatusCodes.insert(QStringLiteral("A1"), 1);
    // Results are planted by hand in three separate maps, so the rename below has something to
    // carry over in each of them.
    window->resultsState().slotStatusJson.insert(QStringLiteral("A1"), "{\"status\":1}");
    window->resultsState().slotCoverage.insert(QStringLiteral("A1"), 40.0);
    // Update works on the current slot, not on the ID in the edit field. The slot just added must
    // be current, or the new name would land on another one.
    ASSERT_EQ(window->currentStorageSlotId(), QStringLiteral("A1"));
    page().stkIdEdit->setText(QStringLiteral("F1"));
    page().stkUpdateBtn->click();
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings[0], QStringLiteral("库位改名|库位「F1」已存在,请换一个 ID。"));
    EXPECT_EQ(slotIds(), (QStringList{"B1", "F1", "A1"}));

    // Onto a free one: same place, result keys follow.
    page().stkIdEdit->setText(QStringLiteral("A9"));
    page().stkUpdateBtn->click();
    // A9 stands where A1 stood. A rename done as remove and add could move a slot that is not the
    // last.
    EXPECT_EQ(slotIds(), (QStringList{"B1", "F1", "A9"}));
    // A reference to the live state, not a copy: the check after the deletions below reads through
    // it again.
    const ResultsState &r = window->resultsState();
    EXPECT_EQ(r.slotStatusCodes.value(QStringLiteral("A9")), 1);
    // The old key has to go as well, otherwise a later slot named A1 would inherit this result.
    EXPECT_FALSE(r.slotStatusCodes.contains(QStringLiteral("A1")));
    EXPECT_TRUE(r.slotStatusJson.contains(QStringLiteral("A9")));
    EXPECT_EQ(r.slotCoverage.value(QStringLiteral("A9")), 40.0);

    // Deleting every slot: both tables read "暂无库位" and the document holds none.
    for (const char *id : {"A9", "F1", "B1"}) {
        // Remove goes by the ID in the edit field, so typing it is enough and no table row has to
        // be selected.
        page().stkIdEdit->setText(QString::fromUtf8(id));
        page().stkRemoveBtn->click();
    }
    EXPECT_TRUE(window->storageSlots().empty());
    // Deleting a slot also drops its result, which had moved to A9 with the rename.
    EXPECT_FALSE(r.slotStatusCodes.contains(QStringLiteral("A9")));
    for (QTableWidget *table : {page().stockConfig3DTable, page().stockConfig2DTable}) {
        // The one row left is a placeholder spanning four columns, so a row count of 1 does not
        // mean one slot. The count label is what reads 0.
        ASSERT_EQ(table->rowCount(), 1);
        EXPECT_EQ(table->item(0, 0)->text(), QStringLiteral("暂无库位"));
        EXPECT_EQ(table->columnSpan(0, 0), 4);
        EXPECT_EQ(table->rowHeight(0), 34);
    }
    EXPECT_EQ(page().stockConfig3DCount->text(), QStringLiteral("0"));
    // The key stays as an empty object; it is neither removed nor set to null.
    EXPECT_EQ(cached()["storage_targets"], json::object());
}

TEST_F(StockWindow, EnteringFetchesOnceAndStaleAnswersAreDropped) {
    center->clearCalls();
    // The request reaches the center but its answer is kept back, so the second page is entered
    // while the first fetch is still pending.
    center->holdReplies(kGet);
    window->onAlgorithmPageChanged(configPage());
    window->onAlgorithmPageChanged(globalPage());
    ASSERT_TRUE(waitFor([&] { return center->heldReplies(kGet) == 1; }));
    // Gives a second request time to arrive before the calls are counted.
    settle(200);
    EXPECT_EQ(center->callCount(kGet), 1) << "entering twice sends one fetch";

    // An answer asked under another epoch changes nothing.
    ParamFetchAnswer stale;
    // Status and camera group are both valid here, so the differing epoch is the one reason left
    // to drop the answer.
    stale.status = {0, "ok"};
    stale.record.params.push_back({5, R"({"storage_targets":{"Z9":{}}})"});
    stale.cameraGroupIndex = c().currentCameraGroupIndex;
    // Any value other than the current epoch would do; the offset just makes a mismatch certain.
    stale.epoch = c().streamEpoch.load() + 7;
    window->onStockParamsFetched(stale, true);
    EXPECT_EQ(slotIds(), (QStringList{"B1", "F1"}));

    // The held answer arrives after another group was selected: group 1's document is what stays.
    window->selectCamera(1);
    // This answer was asked for group 0, which is no longer selected when it comes in.
    center->releaseReplies(kGet);
    // contains() comes first because cached() throws while the cache has no entry for algorithm 5.
    ASSERT_TRUE(waitFor([&] { return c().paramsByAlgorithm.contains(5) && cached().value("group", -1) == 1; }));
    // Leaves time for a late answer of group 0 to overwrite the cache. The slots are the same in
    // both groups, so "group" is what tells them apart.
    settle(300);
    EXPECT_EQ(cached()["group"], 1);
    EXPECT_EQ(slotIds(), (QStringList{"B1", "F1"}));
}

// Each case makes the page unsaved, leaves it one way and checks for one discard, then for one
// fetch once a storage page is shown again.
TEST_F(StockWindow, LeavingTheStoragePagesDiscardsAndEnteringFetches) {
    raiseToLevel3();
    ASSERT_EQ(window->uiPermissionLevel(), 3);
    auto *tabs = window->findChild<QTabWidget *>(QStringLiteral("stockParameterPage"));
    // Without this tab the "another expert tab" case would have nowhere to go.
    ASSERT_GE(ui().expertTabs->indexOf(ui().tabParam), 0);

    // The pending mark is read from the global page whichever tab started the fetch.
    const auto fetchDone = [&] { return !globalPage()->property("requestPending").toBool(); };
    ui().rightStack->setCurrentWidget(ui().expertPage);
    ui().expertTabs->setCurrentWidget(tabs);
    tabs->setCurrentWidget(configPage());
    // The fetch of this first entry must be over, or its answer could arrive in the middle of the
    // first case.
    ASSERT_TRUE(waitFor(fetchDone));

    const struct {
        const char *name;
        std::function<void()> leave;
        bool fetches;                // leaving lands on another storage page
        std::function<void()> back;  // nullptr: already back on a storage page
    } cases[] = {
        {"monitor page", [&] { ui().rightStack->setCurrentWidget(ui().monitorPage); }, false,
         [&] { ui().rightStack->setCurrentWidget(ui().expertPage); }},
        {"another expert tab", [&] { ui().expertTabs->setCurrentWidget(ui().tabParam); }, false,
         [&] { ui().expertTabs->setCurrentWidget(tabs); }},
        {"the other storage tab", [&] { tabs->setCurrentWidget(globalPage()); }, true, nullptr},
        {"back to the slots tab", [&] { tabs->setCurrentWidget(configPage()); }, true, nullptr},
    };
    // The order matters: the third case ends on the global tab, and the fourth starts there and
    // goes back to the slots tab.
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        // In the last case the slots tab is not the current one. That is fine, as addSlot drives
        // the form's widgets directly.
        addSlot("N1", 1);
        ASSERT_TRUE(dirty());
        // Compared as a difference, so a discard done twice for one move fails as well as a
        // missing one.
        const quint64 discards = window->storageDiscardCounter();
        // Cleared right before leaving, so the counts below belong to this case alone.
        center->clearCalls();
        k.leave();
        EXPECT_EQ(window->storageDiscardCounter(), discards + 1);
        EXPECT_EQ(slotIds(), (QStringList{"B1", "F1"})) << "the unsaved slot is dropped";
        EXPECT_FALSE(dirty());
        if (k.fetches) {
            EXPECT_TRUE(waitFor([&] { return center->callCount(kGet) == 1; }));
        } else {
            settle(300);
            EXPECT_EQ(center->callCount(kGet), 0) << "nothing fetched while away";
            k.back();
            EXPECT_TRUE(waitFor([&] { return center->callCount(kGet) == 1; })) << "coming back fetches";
        }
        // The call count rises when the request arrives, before its answer is applied. Waiting for
        // the answer keeps it from wiping the next case's new slot.
        ASSERT_TRUE(waitFor(fetchDone));
        EXPECT_EQ(slotIds(), (QStringList{"B1", "F1"}));
    }
}

// Edits typed into the parameter text outlive the fetch of entering the storage pages (the page is unsaved), but
// leaving the pages would put the center's document back over them: the window asks first, and the default keeps
// them. A text that says what the center runs asks nothing.
TEST_F(StockWindow, EnteringThePagesAsksBeforeTheCentersDocumentReplacesTypedEdits) {
    raiseToLevel3();
    ASSERT_EQ(window->uiPermissionLevel(), 3);
    auto *tabs = window->findChild<QTabWidget *>(QStringLiteral("stockParameterPage"));
    const auto fetchDone = [&] { return !globalPage()->property("requestPending").toBool(); };
    ui().rightStack->setCurrentWidget(ui().expertPage);
    ui().expertTabs->setCurrentWidget(tabs);
    tabs->setCurrentWidget(configPage());
    ASSERT_TRUE(waitFor(fetchDone));
    // The snapshot of what the center runs is the base for every typed text below, so an edit kept
    // by one case does not leak into the next.
    const json running = json::parse(window->deployedStorageParams().toStdString());
    ASSERT_EQ(running["model_path"], "m1");

    const struct {
        const char *name;
        const char *modelPath; // typed into the parameter text
        bool viaMonitor;       // leave through the monitor page, not another expert tab
        bool answer;           // to "replace them?"
        bool asked, kept;
    } cases[] = {
        {"keep editing (the default)", "shelf_v9", false, false, true, true},
        {"take the center's document", "shelf_v7", false, true, true, false},
        {"the text says what the center runs", "m1", false, true, false, false},
        {"keep, leaving for the monitor", "shelf_v8", true, false, true, true}, // last: it leaves the expert pages
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.name);
        // Counts the questions asked in this case; a question that comes twice fails too.
        int asked = 0;
        QString title;
        window->setWindowQuestions(replaceTypedEditsQuestions(t.answer, asked, &title));
        // Go to the text's own tab first, so that returning to the storage tabs counts as entering
        // them.
        ui().expertTabs->setCurrentWidget(ui().tabParam);
        json typed = running;
        typed["model_path"] = t.modelPath;
        ui().rawJson->setPlainText(QString::fromStdString(typed.dump(4)));
        // Confirms that the typed text reached the cache. Otherwise the checks after the fetch
        // would say nothing about typed edits.
        ASSERT_EQ(cached()["model_path"], t.modelPath);
        center->clearCalls();
        ui().expertTabs->setCurrentWidget(tabs);
        // Both parts are needed: the pending mark is also clear before the request goes out, and
        // the count alone rises before the answer is applied.
        ASSERT_TRUE(waitFor([&] { return center->callCount(kGet) == 1 && fetchDone(); }));
        EXPECT_EQ(cached()["model_path"], t.modelPath) << "entering merges only the model into unsaved work";
        if (t.viaMonitor) ui().rightStack->setCurrentWidget(ui().monitorPage);
        else ui().expertTabs->setCurrentWidget(ui().tabParam);
        EXPECT_EQ(asked, t.asked ? 1 : 0);
        if (t.asked) EXPECT_EQ(title, QStringLiteral("未下发的参数修改")) << "asked on leaving, not on a fetch";
        // In the third case both choices are "m1", since the text never differed from what the
        // center runs.
        const std::string shown = t.kept ? t.modelPath : "m1";
        EXPECT_EQ(cached()["model_path"], shown);
        EXPECT_EQ(json::parse(ui().rawJson->toPlainText().toStdString())["model_path"], shown)
            << "the text shows what the cache holds";
        EXPECT_EQ(dirty(), t.kept);
        EXPECT_EQ(log().contains(QStringLiteral("[WARN] 已保留尚未下发的参数修改")), t.kept);
        // The log is emptied so that the next case's check for the warning does not find this one.
        ui().logView->clear();
    }
}

// The same refresh runs twice with different rules: a clean page takes over the whole document, an
// unsaved one just the model information.
TEST_F(StockWindow, FetchReplacesACleanPageAndMergesModelKeysIntoADirtyOne) {
    editStorage([](json &doc, int) { doc["damping"] = 7; }, [](algPlatformGrpc::AlgorithmSwitch &sw) {
        sw.set_detection_interval_ms(0);
        sw.set_trigger_only(true);
    });
    window->requestStorageParamsRefresh(true);
    ASSERT_TRUE(waitFor([&] { return global().stkDamping->value() == 7; }));
    EXPECT_FALSE(dirty());
    EXPECT_EQ(ui().algoIntervalSpin->value(), 1000) << "interval 0 shows 1000";
    EXPECT_TRUE(ui().algoTriggerOnlySwitch->isChecked());
    // The interval appears on two pages, and both have to show the replacement for 0.
    EXPECT_EQ(global().stockInterval->value(), 1000);

    addSlot("N1", 1);
    ASSERT_TRUE(dirty());
    editStorage([](json &doc, int) {
        // The center now differs in three ways: damping 9, another class and no slots. Just the
        // class may get through to the unsaved page.
        doc["damping"] = 9;
        doc["model_classes"] = json::parse(R"([{"index":2,"name":"can"}])");
        doc["storage_targets"] = json::object();
    });
    window->requestStorageParamsRefresh(true);
    // The new class name is the visible sign that the answer was applied, as everything else is
    // expected to stay as it was.
    ASSERT_TRUE(waitFor([&] { return cached()["model_classes"][0]["name"] == "can"; }));
    EXPECT_EQ(global().stkDamping->value(), 7) << "options stay as the user left them";
    EXPECT_EQ(slotIds(), (QStringList{"B1", "F1", "N1"}));
    EXPECT_TRUE(dirty());

    // A discard restores slots, options and trigger settings of the snapshot.
    ui().algoTriggerOnlySwitch->setChecked(false);
    // Three values are now in play: 12 on the page, 9 on the center and 7 in the snapshot. Getting
    // 7 back shows that the discard restores the snapshot and neither keeps the edit nor takes the
    // center's newer value.
    global().stkDamping->setValue(12);
    window->discardStorageEdits();
    EXPECT_EQ(slotIds(), (QStringList{"B1", "F1"}));
    EXPECT_EQ(global().stkDamping->value(), 7);
    EXPECT_TRUE(ui().algoTriggerOnlySwitch->isChecked());
    EXPECT_EQ(ui().algoIntervalSpin->value(), 1000);
    EXPECT_FALSE(dirty());
    EXPECT_EQ(page().stkSaveStateLabel->text(), QStringLiteral("已下发"));
    EXPECT_EQ(window->storageDiscardCounter(), 1u);
    EXPECT_EQ(cached()["model_classes"][0]["name"], "can") << "the model information fetched meanwhile is kept";
}

TEST_F(StockWindow, ValuesThePageCannotShowAreNamedOnceAndGoBackAsTheyCame) {
    // Both numbers exceed 32 bits. 4294967297 is 2^32 + 1, so cutting it down would quietly turn
    // it into rule 1, a valid but different rule.
    const json a3 = json::parse(R"({"color":[1,2,3],"coord3d":[0,100,0,100,0,50],"flip_result":false,
        "position_validate":true,"rule":4294967297,"target_semantic_types":[5000000000,1]})");
    // 1e40 lies beyond the range of a float, about 3.4e38, so a pass through single precision
    // would not bring it back.
    const json b4 = json::parse(R"({"color":[1,2,3],"coord3d":[-1e40,1e40,-1e40,1e40,-1e40,1e40],"flip_result":false,
        "position_validate":true,"rule":2,"target_semantic_types":[1]})");
    editStorage([&](json &doc, int) {
        doc["storage_targets"]["A3"] = a3;
        doc["storage_targets"]["B4"] = b4;
        // A bare number in place of a slot object: it has no fields to show, yet it must survive
        // under its key.
        doc["storage_targets"]["D1"] = 7;
    });
    window->requestStorageParamsRefresh(true);
    ASSERT_TRUE(waitFor([&] { return slotIds().contains(QStringLiteral("A3")); }));
    const QString classLine = QStringLiteral("[WARN] 库位 A3：类别 5000000000 无法在此编辑，将按原样保留");
    const QString ruleLine = QStringLiteral("[WARN] 库位 A3：规则 4294967297 无法在此编辑，将按原样保留");
    const QString coordinateLine =
        QStringLiteral("[WARN] 库位 B4：坐标 [-1e+40,1e+40,-1e+40,1e+40,-1e+40,1e+40] 无法在此编辑，将按原样保留");
    const QString entryLine = QStringLiteral("[WARN] 库位 D1：条目 7 不是库位对象，无法在此编辑，将按原样保留");
    // Counting instead of just searching also catches a line logged twice during one read.
    EXPECT_EQ(log().count(classLine), 1) << log().toStdString();
    EXPECT_EQ(log().count(ruleLine), 1);
    EXPECT_EQ(log().count(coordinateLine), 1);
    EXPECT_EQ(log().count(entryLine), 1);

    // The page read and written back without an edit: the slots are what the center sent.
    const json written = json::parse(window->buildStorageParamsJson());
    EXPECT_EQ(written["storage_targets"]["A3"], a3);
    EXPECT_EQ(written["storage_targets"]["B4"], b4);
    // The entry goes back as the number 7, not wrapped into a slot object.
    EXPECT_EQ(written["storage_targets"]["D1"], 7);

    // The page's own fetch logs nothing of its own: its answer has come once none is pending any more.
    const int gets = center->callCount(kGet);
    window->requestStorageParamsRefresh(true);
    // The call count shows that a new request went out, and the cleared pending mark that its
    // answer has been handled.
    ASSERT_TRUE(waitFor([&] {
        return center->callCount(kGet) > gets && !globalPage()->property("requestPending").toBool();
    }));
    EXPECT_EQ(log().count(classLine), 1) << "the same values are named once, not at every fetch";
}

TEST_F(StockWindow, SlotsInAnotherShapeAreNamedOnceAndGoBackAsTheyCame) {
    // Here the whole collection has the wrong type, first an array and then a plain string, where
    // the previous test had single bad entries.
    const json shapes[] = {json::parse(R"([{"id":"A1","coord2d":[1,2,3,4],"rule":0}])"), json("abc")};
    // The keys appear in another order than in the input because nlohmann::json sorts object keys
    // when it dumps: coord2d, id, rule.
    const QString lines[] = {
        QStringLiteral("[WARN] 库位集合 storage_targets [{\"coord2d\":[1,2,3,4],\"id\":\"A1\",\"rule\":0}] 不是对象，"
                       "无法在此编辑，新增库位前将按原样保留"),
        QStringLiteral("[WARN] 库位集合 storage_targets \"abc\" 不是对象，无法在此编辑，新增库位前将按原样保留")};
    // The second round replaces the array with the string in the same window, so a new bad value
    // has to be named even after another one was.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        editStorage([&](json &doc, int) { doc["storage_targets"] = shapes[i]; });
        window->requestStorageParamsRefresh(true);
        ASSERT_TRUE(waitFor([&] { return log().contains(lines[i]); })) << log().toStdString();
        EXPECT_TRUE(window->storageSlots().empty());
        // No slot has been added, so the original value is written back instead of an empty
        // object.
        EXPECT_EQ(json::parse(window->buildStorageParamsJson())["storage_targets"], shapes[i]);

        const int gets = center->callCount(kGet);
        window->requestStorageParamsRefresh(true);
        ASSERT_TRUE(waitFor([&] {
            return center->callCount(kGet) > gets && !globalPage()->property("requestPending").toBool();
        }));
        EXPECT_EQ(log().count(lines[i]), 1) << "named once, not at every fetch";
    }
}

TEST_F(StockWindow, ADeploySnapshotsTheSentTextAndEditsMeanwhileStayUnsaved) {
    // Holding the answer keeps the deploy under way long enough to edit the page in the middle of
    // it.
    center->holdReplies(kSet);
    addSlot("N1", 2);
    page().stkSaveDeployBtn->click();
    ASSERT_TRUE(waitFor([&] { return center->heldReplies(kSet) == 1; }));
    addSlot("N2", 1); // while the deploy is under way
    // Earlier fetches logged the same line, so the count before the release is the mark to get
    // past.
    const int fetches = log().count(QStringLiteral("[INFO] 已获取参数:"));
    center->releaseReplies(kSet);
    ASSERT_TRUE(waitFor([&] { return log().contains(QStringLiteral("[INFO] 参数下发成功")); }));
    // The deploy is followed by a fetch of what was sent.
    ASSERT_TRUE(waitFor([&] { return log().count(QStringLiteral("[INFO] 已获取参数:")) > fetches; }));
    // The request as the center received it is the reference here, not the text the window
    // believes it sent.
    const auto sent = center->calls(kSet).back().request<algPlatformGrpc::ParamWithPose>();
    std::string sentText;
    for (const auto &p : sent.params())
        if (p.algorithm_type() == 5) sentText = p.param_json();
    // Compared as parsed JSON, so spacing and key order do not matter.
    EXPECT_EQ(json::parse(window->deployedStorageParams().toStdString()), json::parse(sentText));
    EXPECT_EQ(slotIds(), (QStringList{"B1", "F1", "N1", "N2"})) << "the edit made meanwhile stays";
    EXPECT_TRUE(json::parse(sentText)["storage_targets"].contains("N1"));
    EXPECT_FALSE(json::parse(sentText)["storage_targets"].contains("N2"));
    EXPECT_TRUE(dirty()) << "N2 was added after the text was sent";

    // The monitor shows the deployed slots.
    StockMonitorWidget *monitor = window->stockMonitorWidget();
    QStringList shown;
    // The rows of the 3D table come first and those of the nested 2D table after, hence B1, N1, F1
    // and not the page's order. N2 is missing because it was never deployed.
    for (const StockSlotRow &row : monitor->rows()) shown << row.id;
    for (const StockSlotRow &row : monitor->nestedMonitor()->rows()) shown << row.id;
    EXPECT_EQ(shown, (QStringList{"B1", "N1", "F1"}));

    // A semantic slot without classes refuses the deploy.
    page().stkIdEdit->setText(QStringLiteral("N3"));
    // Filled in by hand, because addSlot would set class 1 and this slot must have none.
    page().stkRuleCombo->setCurrentIndex(2);
    page().stkSemEdit->clear();
    page().stkAddBtn->click();
    const int sets = center->callCount(kSet);
    page().stkSaveDeployBtn->click();
    // Guards the back() below, which must not be called on an empty list.
    ASSERT_FALSE(warnings.isEmpty());
    EXPECT_EQ(warnings.back(), QStringLiteral("检测物体|请先为库位 N3 选择需要检测的物体。"));
    // Time for a deploy that should have been refused to reach the center before the calls are
    // compared.
    settle(200);
    EXPECT_EQ(center->callCount(kSet), sets);
    EXPECT_TRUE(dirty());
}

TEST_F(StockWindow, ADiscardWithoutSnapshotShowsTheCleanStateAndTakesNone) {
    // Drops the slots together with the deployed snapshot, so the discard below has nothing to
    // restore.
    window->forgetStorageSlots();
    addSlot("N1", 1);
    ASSERT_TRUE(dirty());
    window->discardStorageEdits();
    EXPECT_TRUE(window->storageSlots().empty());
    EXPECT_FALSE(dirty());
    EXPECT_EQ(page().stkSaveStateLabel->text(), QStringLiteral("已下发"));
    EXPECT_FALSE(page().stockConfigDeploy->isVisibleTo(configPage()));
    // The discard must not make a snapshot out of the emptied page, which would pass for something
    // the center runs.
    EXPECT_TRUE(window->deployedStorageParams().isEmpty());
    // Asked through contains(), as cached() would throw on the missing entry.
    EXPECT_FALSE(c().paramsByAlgorithm.contains(5));
    // The center's document says 4, so 3 shows that the page went back to the defaults and not to
    // an old document.
    EXPECT_EQ(global().stkDamping->value(), 3) << "read defaults";
}

TEST_F(StockWindow, TheBannerCountsTheConfiguredSlots) {
    // The page now has three slots: B1, F1 and X1.
    addSlot("X1", 1);
    algPlatform::GrpcTypes::AlgoResult result;
    result.algorithm_type = 5;
    // B1 counts as empty (0) and F1 as occupied (1). Q7 is not configured, so occupied stays at 1
    // and not 2. X1 has no result and is the one unknown, which brings the sum to the 3 slots.
    result.result_json = R"({"B1":0,"F1":1,"Q7":1})";
    window->displayAlgorithmResult(result);
    EXPECT_EQ(ui().banner->text(), QStringLiteral("库位 3 个 · 空 1 / 占用 1 / 未对齐 0 / 边界 0 / 语义 0 / 未知 1"));
}

// Each slot stands in the monitor table of its rule on the page (3D table for rules 1 and 2, the nested 2D table for
// rule 0): for the fake center's own storage document, whose results report A1's occupancy (a depth slot) and A2 as
// a semantic one, and for a document with a semantic-and-depth slot beside a 2D one.
TEST(StockMonitorRules, EverySlotStandsInTheMonitorTableOfItsRule) {
    // Every case needs its own center and window, so this test does without the fixture and builds
    // both inside the loop.
    struct Case {
        const char *name;
        const char *document; // nullptr: the fake center's own
        QStringList threeD, twoD;
    };
    const Case cases[] = {
        {"the fake center's document", nullptr, {"A1"}, {"A2"}},
        {"a semantic-and-depth slot and a 2D slot", kDocument, {"B1"}, {"F1"}},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.name);
        clearWindowSettings();
        rq6test::FakeCenterOptions o;
        o.stream.intervalMs = 400;
        o.stream.algorithmType = 5;
        FakeCenter center(o);
        ASSERT_TRUE(center.start());
        // The document has to be replaced before the window opens, so the first fetch brings it.
        if (t.document) {
            center.editState([&](rq6test::FakeCenterState &s) {
                for (auto &p : *s.groups.front().info.mutable_param_with_pose()->mutable_params())
                    if (p.algorithm_type() == 5) p.set_param_json(t.document);
            });
        }
        // Declared after the center, so at the end of each round the window is destroyed first.
        std::unique_ptr<Rq6MainWindow> window = openWindowOnCenter(center.host(), center.port(), nullptr);
        auto *monitor = window->findChild<StockMonitorWidget *>(QStringLiteral("stockMonitorPage"));
        ASSERT_TRUE(monitor);
        ASSERT_TRUE(monitor->nestedMonitor());
        const auto ids = [](const StockMonitorWidget *m) {
            QStringList list;
            for (const StockSlotRow &r : m->rows()) list << r.id;
            return list;
        };
        // The page and the monitor are waited for together, since slots on the page do not yet
        // mean rows in the monitor. On a timeout the message lists the rows of both tables.
        ASSERT_TRUE(waitFor([&] { return window->storageSlots().size() == 2 && ids(monitor).size() + ids(monitor->nestedMonitor()).size() == 2; }))
            << ids(monitor).join(',').toStdString() << " / " << ids(monitor->nestedMonitor()).join(',').toStdString();
        QStringList pageThreeD, pageTwoD;
        // The expected split is worked out from each slot's rule, so the monitor is compared with
        // the page as well as with the fixed lists: rule 0 goes to 2D, any other rule to 3D.
        for (const StorageTarget &slot : window->storageSlots()) (slot.rule == 0 ? pageTwoD : pageThreeD) << slot.id;
        EXPECT_EQ(pageThreeD, t.threeD);
        EXPECT_EQ(pageTwoD, t.twoD);
        EXPECT_EQ(ids(monitor), t.threeD);
        EXPECT_EQ(ids(monitor->nestedMonitor()), t.twoD);
    }
}
