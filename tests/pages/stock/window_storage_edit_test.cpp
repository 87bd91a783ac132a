// The storage editors in the whole window against a fake center: the 2D slot road with a scripted editor, the
// storage box road by slot ID, the model classes of the global page, the edits of the parameter text and tree (the
// volume panel's among them), the run row mirrored on the storage page and the dressing of the slot cards.
#include "../../app/WindowTestEnvironment.h"

#include "app/Rq6MainWindow.h"
#include "app/Rq6MainWindowForm.h"
#include "app/StorageEditorSeams.h"
#include "app/PermissionDialogs.h"
#include "app/WindowQuestions.h"
#include "app/widgets/CheckableComboBox.h"
#include "app/widgets/Rq6ToggleSwitch.h"
#include "editors/RgbRoiEditorDialog.h"
#include "live/LiveConnection.h"
#include "live/LiveViewState.h"
#include "pages/docking/BerthwiseDocument.h"
#include "pages/stock/StorageDocument.h"
#include "pages/stock/TallyformPages.h"
#include "support/FakeCenter.h"
#include "support/FakeCenterState.h"

#include "msg.pb.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace rq6ui;
using nlohmann::json;
using rq6test::FakeCenter;

namespace {

// Each slot is here for a contrast. B1 and B2 are 3D slots with different rules, 1 and 2, so
// selecting both yields the mixed entry of the rule selector. F1 is the 2D slot, and its flip flag
// has to survive a rename. Class 1 is the sole model class, and both B2 and F1 refer to it. SetUp
// waits for exactly three slots, so adding or removing one here means changing that wait too.
const char kDocument[] = R"({"model_classes":[{"index":1,"name":"box"}],"model_path":"m1",
    "storage_targets":{"B1":{"coord3d":[0,100,0,100,0,50],"rule":1},"B2":{"coord3d":[0,10,0,10,0,5],"rule":2,
    "target_semantic_types":[1]},"F1":{"coord2d":[10,10,50,60],"rule":0,"target_semantic_types":[1],
    "flip_result":true}}})";

// Pumps the event loop of the calling thread until the condition holds, since queued signals and
// answers reach the window only while events are processed. The timeout is an upper bound, not a
// delay: the loop ends as soon as done() is true. The condition is evaluated many times, so it
// must bear repeated calls.
bool waitFor(const std::function<bool()> &done, int timeoutMs = 60000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked once more after the loop, so a condition that came true in the last round before the
    // deadline still counts.
    return done();
}

// A real window on a fake center, with the modal editors replaced by seams. The seams capture the
// fixture and read script and box at the moment of the call, so a test may assign new answers
// between two clicks without installing the seams again.
struct StorageEditWindow : ::testing::Test {
    std::unique_ptr<FakeCenter> center;
    std::unique_ptr<Rq6MainWindow> window;
    QStringList warnings;
    // Has to be set before anything opens the 2D editor: calling an empty std::function throws.
    std::function<int(RgbRoiEditorDialog &)> script;
    // What the box editor hands back; an empty value means that no box was returned.
    std::optional<DepthBoxValues> box;

    // The order matters: the center must run before its host and port are used, and it must hold
    // kDocument before the window connects, because the slots awaited below come from there.
    void SetUp() override {
        clearWindowSettings();
        rq6test::FakeCenterOptions o;
        o.groups = 1;
        o.stream.intervalMs = 400;
        o.stream.algorithmType = 5;
        center = std::make_unique<FakeCenter>(o);
        ASSERT_TRUE(center->start());
        center->editState([&](rq6test::FakeCenterState &s) {
            // Replaces the text of an entry that is already there and adds none. Without an entry
            // of algorithm 5 the document would never reach the window, and the wait for three
            // slots would time out.
            for (auto &p : *s.groups[0].info.mutable_param_with_pose()->mutable_params())
                if (p.algorithm_type() == 5) p.set_param_json(kDocument);
        });
        window = openWindowOnCenter(center->host(), center->port(), &warnings);
        // Three slots show that kDocument has arrived and was parsed; before that the tests would
        // work on an empty list.
        ASSERT_TRUE(waitFor([&] { return window->storageSlots().size() == 3; }));
        StorageEditorSeams seams;
        seams.execRgbEditor = [this](RgbRoiEditorDialog &dialog) { return script(dialog); };
        seams.runBoxEditor = [this](QWidget *, const DepthBoxEditRequest &, tarNel::ColorCloudPtr) { return box; };
        seams.askText = [](QWidget *, const QString &, const QString &, const QString &) {
            return std::optional<QString>(QStringLiteral("N1"));
        };
        window->setStorageEditorSeams(seams);
        LiveViewState &live = window->liveViewState();
        // A shown frame put in by hand, so the tests need not wait for the stream to deliver one.
        // The byte count has to fit the format and size: rgb8 takes three bytes a pixel, 640 * 480
        // * 3 = 921600.
        live.lastShownRgbFrame.format = "rgb8";
        live.lastShownRgbFrame.intr.width = 640;
        live.lastShownRgbFrame.intr.height = 480;
        live.lastShownRgbFrame.data.assign(640 * 480 * 3, '\x40');
        live.haveShownRgb = true;
    }
    // Members die in reverse order of declaration, so without this reset the warnings, script and
    // box would be gone before the window, which was opened with a pointer to warnings and has
    // seams reading the other two.
    void TearDown() override { window.reset(); }

    Ui_TallyformConfigPage &page() { return *window->storageConfigForm(); }
    // Keeps the order of the window's list, so comparing the result checks the order of the slots
    // as well as their IDs.
    QStringList slotIds() {
        QStringList ids;
        for (const StorageTarget &s : window->storageSlots()) ids << s.id;
        return ids;
    }
    // The pointer leads into the window's own list and may dangle once an edit replaces the slots,
    // so look the slot up again after each edit. An unknown ID gives null.
    const StorageTarget *slotOf(const char *id) {
        for (const StorageTarget &s : window->storageSlots())
            if (s.id == QLatin1String(id)) return &s;
        return nullptr;
    }
};

} // namespace

TEST_F(StorageEditWindow, RgbRoadRenamesKeepsFlagsAndOrdersTheSlots) {
    // Entry 0 of this selector brings up the 2D slots; F1 is the sole one and becomes current.
    page().stkCreateRule->setCurrentIndex(0);
    ASSERT_EQ(window->currentStorageSlotId(), QStringLiteral("F1"));
    std::vector<RgbRoiRegion> offered;
    // Runs inside click(), in place of the modal loop, so the locals captured by reference are
    // still alive and the results can be checked right after the click.
    script = [&](RgbRoiEditorDialog &dialog) {
        offered = dialog.regions();
        std::vector<RgbRoiRegion> edited = offered;
        // Just the ID changes and the rest of the region stays as offered, which makes this a
        // rename of F1 and not a deletion followed by a new slot.
        edited[0].id = QStringLiteral("G1");
        edited.push_back({QStringLiteral("G2"), QString(), QRect(1, 1, 5, 5), Qt::green, {1}});
        dialog.setRegions(edited, {});
        return int(QDialog::Accepted);
    };
    page().stkDraw2dBtn->click();
    ASSERT_EQ(offered.size(), 1u);
    // The four numbers of coord2d are two corners, and QRect counts both corner pixels as inside:
    // 10,10 to 50,60 is 41 wide and 51 high.
    EXPECT_EQ(offered[0].rect, QRect(QPoint(10, 10), QPoint(50, 60)));
    EXPECT_EQ(slotIds(), (QStringList{"B1", "B2", "G1", "G2"}));
    ASSERT_TRUE(slotOf("G1"));
    // The script never touched the flag, so finding it on G1 shows that the renamed region was
    // matched to its old slot.
    EXPECT_TRUE(slotOf("G1")->flipResult);
    EXPECT_EQ(window->currentStorageSlotId(), QStringLiteral("G1"));

    // An ID of a 3D slot, and a closed connection meanwhile, change nothing.
    script = [&](RgbRoiEditorDialog &dialog) {
        std::vector<RgbRoiRegion> edited = dialog.regions();
        // B1 belongs to a 3D slot, and IDs are shared between both kinds. The whole result is
        // refused with one warning, even though the dialog was accepted.
        edited[0].id = QStringLiteral("B1");
        dialog.setRegions(edited, {});
        return int(QDialog::Accepted);
    };
    page().stkDraw2dBtn->click();
    EXPECT_EQ(warnings.size(), 1);
    script = [&](RgbRoiEditorDialog &dialog) {
        std::vector<RgbRoiRegion> edited = dialog.regions();
        // Would drop G2 if the result were taken, so the list below tells whether it was.
        edited.pop_back();
        dialog.setRegions(edited, {});
        // Raised while the editor is still open, as if the connection had changed under it. The
        // accepted result then belongs to an older epoch and must not be written.
        ++window->liveConnection().streamEpoch;
        return int(QDialog::Accepted);
    };
    page().stkDraw2dBtn->click();
    // One check for both refusals: G1 was not renamed to B1, and G2 was not removed.
    EXPECT_EQ(slotIds(), (QStringList{"B1", "B2", "G1", "G2"}));
}

TEST_F(StorageEditWindow, BoxRoadWritesTheSlotChosenById) {
    page().stkCreateRule->setCurrentIndex(1);
    QListWidget *list = page().stkTargetList;
    // The row is found by the ID kept in its UserRole data, so the test depends neither on the row
    // order nor on the shown text.
    for (int row = 0; row < list->count(); ++row)
        if (list->item(row)->data(Qt::UserRole).toString() == QLatin1String("B2")) list->setCurrentRow(row);
    ASSERT_EQ(window->currentStorageSlotId(), QStringLiteral("B2"));
    // No cloud yet: the depth chip goes on, nothing is edited.
    box = DepthBoxValues{1, 2, 3, 4, 5, 6};
    // The box set above differs from B2's coordinates in all but none of the places that matter
    // here: had the editor been run, B2 would have changed visibly.
    window->liveViewState().latestShownCloud.reset();
    window->openDepthBoxEditor();
    EXPECT_TRUE(window->ui()->chipDepthCloud->isChecked());
    EXPECT_EQ(slotOf("B2")->coord3d, (std::array<float, 6>{0, 10, 0, 10, 0, 5}));
}

TEST_F(StorageEditWindow, ModelClassesFromAMalformedList) {
    // Written straight into the cache, past the parameter text and its signals, hence the explicit
    // refresh afterwards.
    window->liveConnection().paramsByAlgorithm.insert(
        5, QByteArray(R"({"model_path":"<b>x</b>/pallet_v2","model_classes":[{"index":0,"name":"box"},
                      {"index":1.5,"name":"bag"},"tray"]})"));
    window->refreshModelClasses();
    Ui_TallyformGlobalPage &g = *window->storageGlobalForm();
    // One entry of three becomes a row: an index of 1.5 is no integer, and "tray" is no object.
    // Bad entries are skipped without losing the good one.
    ASSERT_EQ(g.stkClassReferenceTable->rowCount(), 1);
    EXPECT_EQ(g.stkClassReferenceTable->item(0, 3)->text(), QStringLiteral("{}"));
    // The status counts the entries of the list as received, 3, and not the rows that could be
    // shown, 1.
    EXPECT_EQ(g.stkModelConfigStatus->text(), QString::fromUtf8("已读取 3 个类别"));
    // Just the part after the last slash is shown. The path carries markup on purpose, and the
    // plain text format below keeps a label from rendering what a center sends.
    EXPECT_EQ(g.stkModelPathLabel->text(), QStringLiteral("pallet_v2"));
    EXPECT_EQ(g.stkModelPathLabel->textFormat(), Qt::PlainText);
}

TEST_F(StorageEditWindow, ParameterTextAndTreeEditsPerAlgorithm) {
    const QByteArray before("{\"before\":1}");
    const QByteArray docking(R"({"common":{"t":[1,2,3]}})");
    // One text typed for one algorithm and what the cache holds afterwards.
    struct Case {
        int type;
        const char *text;
        QByteArray cached; // empty: the entry is gone
    };
    // The rows spell out how the algorithms differ. Type 0 never touches the cache, whatever is
    // typed. Types 1, 5 and 6 store the text as typed, even when it is broken. Type 3 stores the
    // sanitized form and loses its entry on broken text. An empty text removes the entry for all
    // of these but type 0.
    const Case cases[] = {
        {0, R"({"a":1})", before},         {0, "", before},
        {1, R"({"templates":{}})", R"({"templates":{}})"}, {1, "{broken", "{broken"}, {1, "", {}},
        {3, docking.constData(), sanitizeBerthwiseParams(docking)}, {3, "{broken", {}}, {3, "", {}},
        {5, R"({"storage_targets":{}})", R"({"storage_targets":{}})"}, {5, "{broken", "{broken"}, {5, "", {}},
        {6, R"({"regions":{}})", R"({"regions":{}})"}, {6, "{broken", "{broken"}, {6, "", {}},
    };
    for (const Case &c : cases) {
        window->applyAlgorithmType(c.type, true);
        auto &cache = window->liveConnection().paramsByAlgorithm;
        // Seeded after the switch of algorithm and anew for each row, so neither the switch nor
        // the row before can supply the expected value.
        cache.insert(c.type, before);
        window->ui()->rawJson->setPlainText(QString::fromUtf8(c.text));
        EXPECT_EQ(cache.value(c.type), c.cached) << c.type << " " << c.text;
        // Needed beside the comparison above, because value() returns an empty array for a missing
        // key just as it does for an entry that holds an empty text.
        EXPECT_EQ(cache.contains(c.type), !c.cached.isEmpty()) << c.type << " " << c.text;
    }
    // Storage: a typed object replaces the slots and leaves the page unsaved; a tree edit does not.
    window->applyAlgorithmType(5, true);
    window->ui()->rawJson->setPlainText(QString::fromUtf8(kDocument));
    EXPECT_EQ(window->storageSlots().size(), 3u);
    EXPECT_TRUE(page().stkSaveStateLabel->property("storageDirty").toBool());
    // The tree hands over the whole document, not a difference: T1 replaces all three slots, and
    // the text takes the new document over unchanged.
    window->onParamTreeEdited(QStringLiteral(R"({"storage_targets":{"T1":{"coord3d":[0,1,0,1,0,1]}}})"));
    EXPECT_EQ(window->storageSlots().size(), 1u);
    EXPECT_EQ(window->ui()->rawJson->toPlainText(), QStringLiteral(R"({"storage_targets":{"T1":{"coord3d":[0,1,0,1,0,1]}}})"));
    // Generic algorithm: the tree edit only rewrites the text.
    window->applyAlgorithmType(0, true);
    // The loop left an entry for type 0 behind; with it gone, a tree edit that wrote to the cache
    // would show.
    window->liveConnection().paramsByAlgorithm.remove(0);
    window->onParamTreeEdited(QStringLiteral("{\"a\":1}"));
    EXPECT_FALSE(window->liveConnection().paramsByAlgorithm.contains(0));
    EXPECT_EQ(window->ui()->rawJson->toPlainText(), QStringLiteral("{\"a\":1}"));
}

TEST_F(StorageEditWindow, OptionCouplingsPermissionRulesAndHintHeights) {
    Ui_TallyformGlobalPage &g = *window->storageGlobalForm();
    // Starts with detection off, so that the check after setting merge can pass only through the
    // coupling.
    g.stkVolumeCheck->setChecked(false);
    g.stkVolumeMerge->setChecked(true);
    EXPECT_TRUE(g.stkVolumeCheck->isChecked()) << "object merge turns volume detection on";
    g.stkVolumeCheck->setChecked(false);
    EXPECT_FALSE(g.stkVolumeMerge->isChecked()) << "and volume detection off turns merge off";
    // click() toggles, so the box needs a known state first: from off, the first click switches it
    // on and the second off again. Volume detection is off at this point as well, left so by the
    // step above.
    g.stkAlignCheck->setChecked(false);
    g.stkAlignCheck->click();
    EXPECT_TRUE(g.stkVolumeCheck->isChecked()) << "the quality check needs volume detection";
    g.stkAlignCheck->click();
    EXPECT_TRUE(g.stkVolumeCheck->isChecked()) << "turning it off leaves volume detection";

    // Goes through the real permission dialog road with scripted answers. An ASSERT in a lambda
    // leaves just the lambda, so after a failed switch the test goes on with the old level.
    const auto switchTo = [&](int level, const char *password) {
        PermissionQuestions ask;
        // Level and password are captured by value because the window keeps these questions after
        // switchTo has returned.
        ask.chooseLevel = [level, password](QWidget *, int) {
            return std::make_optional(std::make_pair(level, QString::fromLatin1(password)));
        };
        ask.warn = [](QWidget *, const QString &, const QString &text) { ADD_FAILURE() << text.toStdString(); };
        window->setPermissionQuestions(ask);
        window->openPermissionDialog();
        ASSERT_EQ(window->uiPermissionLevel(), level);
    };
    switchTo(3, "qv7stark");
    EXPECT_TRUE(g.stkModelManage->isEnabled());
    EXPECT_EQ(g.stkModelManage->toolTip(), QString::fromUtf8("上传模型目录并管理服务端模型"));
    // isHidden() reports the widget's own hidden state. isVisible() would also be false whenever a
    // parent or the page is not shown, and could not tell the two levels apart.
    EXPECT_FALSE(g.stockAdvancedBox->isHidden());
    EXPECT_FALSE(window->ui()->paramBtnBar->isHidden());
    switchTo(1, "");
    EXPECT_FALSE(g.stkModelManage->isEnabled());
    EXPECT_EQ(g.stkModelManage->toolTip(), QString::fromUtf8("模型上传需要管理员权限"));
    EXPECT_TRUE(g.stockAdvancedBox->isHidden());
    EXPECT_TRUE(window->ui()->paramBtnBar->isHidden());

    // An empty hint keeps one line plus margins; a long one grows when the label narrows. Shown on its own so that
    // its resize and layout events arrive while the storage page is not the current one.
    QLabel *hint = page().stkTargetHint;
    // Without a parent the label is a window of its own and nobody owns it, so it must be handed
    // back before the test ends.
    hint->setParent(nullptr);
    hint->resize(600, 60);
    hint->show();
    hint->setText(QString());
    // The height follows from resize and layout events, which are delivered here; read earlier, it
    // would still be the old value.
    QCoreApplication::processEvents();
    EXPECT_EQ(hint->minimumHeight(), QFontMetrics(hint->font()).height() + 8);
    hint->setText(QString(40, QChar(0x5e93)));
    QCoreApplication::processEvents();
    const int wide = hint->minimumHeight();
    // Same text in a fifth of the width, 120 instead of 600, so it wraps into more lines and needs
    // more height.
    hint->resize(120, 60);
    QCoreApplication::processEvents();
    EXPECT_GT(hint->minimumHeight(), wide);
    hint->hide();
    hint->setParent(window.get()); // the window still refers to it
}

TEST_F(StorageEditWindow, RuleSelectorChangesOnlyDepthSlots) {
    auto *rule = window->findChild<QComboBox *>(QStringLiteral("stockSelectedRule"));
    ASSERT_TRUE(rule);
    page().stkCreateRule->setCurrentIndex(1);
    page().stkTargetList->selectAll();
    window->refreshTargetClassSelector();
    EXPECT_EQ(rule->currentData().toInt(), -1) << "rules 1 and 2 selected: the mixed entry";
    // Looked up by rule number, since the mixed entry with data -1 sits in the same selector and
    // positions say little.
    rule->setCurrentIndex(rule->findData(2));
    EXPECT_EQ(slotOf("B1")->rule, 2);
    EXPECT_EQ(slotOf("B2")->rule, 2);
    // F1 is not in the list while the 3D slots are shown, so selecting all rows does not reach it.
    EXPECT_EQ(slotOf("F1")->rule, 0);
}

TEST_F(StorageEditWindow, SlotPanelReadsTopDownAndItsMultiSelectsDriveTheLists) {
    // Looks at direct children only: a nested layout counts as one entry under its own name, and
    // spacers are left out.
    const auto namesIn = [](QLayout *layout) {
        QStringList names;
        for (int i = 0; i < layout->count(); ++i) {
            QLayoutItem *item = layout->itemAt(i);
            if (item->widget()) names << item->widget()->objectName();
            else if (item->layout()) names << item->layout()->objectName();
        }
        return names;
    };
    QVBoxLayout *panel = page().regionTfBoxLayout;
    // The full sequence is compared, so a new, moved or renamed row of the panel has to be entered
    // here. Hidden widgets count too, since they keep their place in the layout.
    EXPECT_EQ(namesIn(panel),
              (QStringList{"stockModeRow", "stkCreateRule", "regionTfNote", "stkDrawRoiCheck", "stkTargetSelectLabel",
                           "stkTargetSelect", "stkTargetList", "stockSelectedRuleLabel", "stockSelectedRule",
                           "stkXySummaryLabel", "stkSummaryXyGrid", "stkZSummaryLabel", "stkSummaryZRow",
                           "stkProjectionLabel", "stkProjection", "stkProjectionHint", "stkObjectBox", "stkDraw2dBtn",
                           "stkSaveDeployBtn"}));
    QLayout *modeRow = panel->itemAt(0)->layout();
    ASSERT_TRUE(modeRow);
    EXPECT_EQ(modeRow->itemAt(0)->widget()->objectName(), QStringLiteral("stockModeLabel"));
    EXPECT_EQ(modeRow->itemAt(modeRow->count() - 1)->widget(), page().stkSaveStateLabel);
    EXPECT_EQ(page().stkObjectLayout->itemAt(0)->widget()->objectName(), QStringLiteral("stockClassSelect"));
    // The list type is spelled out because the pointers are of different classes and would not
    // deduce to one. Hidden does not mean idle: stkTargetList still holds the selection, and
    // stkTargetChoices still carries the class ticks checked below.
    for (QWidget *hidden : std::initializer_list<QWidget *>{page().stkTargetList, page().stkTargetChoices,
                                                            page().stkTargetSearch, page().stkTargetsDeploy,
                                                            page().stkDepthBoxBtn, page().overheadBtn})
        EXPECT_TRUE(hidden->isHidden()) << hidden->objectName().toStdString();

    // Ticking slots in the multi-select selects them in the list behind it, the first ticked one current.
    auto *slotSelect = window->findChild<CheckableComboBox *>(QStringLiteral("stkTargetSelect"));
    auto *classSelect = window->findChild<CheckableComboBox *>(QStringLiteral("stockClassSelect"));
    ASSERT_TRUE(slotSelect && classSelect);
    page().stkCreateRule->setCurrentIndex(1);
    QListWidget *list = page().stkTargetList;
    ASSERT_EQ(list->count(), 2);
    // Clears any selection left from filling the list, so exactly B1 is selected before the second
    // slot is ticked.
    list->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(slotSelect->selectedValues(), (std::vector<std::string>{"B1"}));
    EXPECT_FALSE(classSelect->isEnabled()) << "a 3D slot has no classes to choose";
    slotSelect->toggleRow(1);
    QStringList picked;
    for (const QListWidgetItem *item : list->selectedItems()) picked << item->data(Qt::UserRole).toString();
    // selectedItems() promises no order, so the IDs are sorted before the comparison.
    picked.sort();
    EXPECT_EQ(picked, (QStringList{"B1", "B2"}));
    EXPECT_EQ(list->currentItem()->data(Qt::UserRole).toString(), QStringLiteral("B1"));
    EXPECT_EQ(window->findChild<QComboBox *>(QStringLiteral("stockSelectedRule"))->currentData().toInt(), -1)
        << "two rules selected: the mixed entry";

    // The class multi-select offers the semantic slot's class ticked; unticking takes it from B2 only.
    ASSERT_TRUE(classSelect->isEnabled());
    EXPECT_EQ(classSelect->selectedValues(), (std::vector<std::string>{"1"}));
    // B1 and B2 are both selected here, but B1 has no classes, so B2 is the slot that loses its
    // entry.
    classSelect->toggleRow(0);
    EXPECT_TRUE(slotOf("B2")->targetSemanticTypes.empty());
    EXPECT_EQ(page().stkTargetChoices->item(0)->checkState(), Qt::Unchecked);
    // Ticking again must bring the class back as the number 1, though the multi-select itself
    // deals in the string "1".
    classSelect->toggleRow(0);
    EXPECT_EQ(slotOf("B2")->targetSemanticTypes, (std::vector<int>{1}));
    EXPECT_TRUE(slotOf("F1")) << "the 2D slot outside the selection stays";
}

TEST_F(StorageEditWindow, VolumeTextAndTreeEditsReachThePanel) {
    window->applyAlgorithmType(6, true);
    Ui::Rq6MainWindow &ui = *window->ui();
    // Builds a document with one region whose upper X bound is the parameter. Braced pairs that
    // start with a string become object members in nlohmann, while the lists of numbers stay
    // arrays.
    const auto document = [](double maxX) {
        return QString::fromStdString(
            json{{"regions", {{"1", {{"box_min", {100.0, 100.0, 300.0}}, {"box_max", {maxX, 900.0, 1051.0}}}}}}}.dump());
    };
    ui.rawJson->setPlainText(document(1500));
    EXPECT_DOUBLE_EQ(ui.vxBoxMaxX->value(), 1500.0);
    // The next panel edit starts from what was typed, not from what the panel showed before.
    auto *minPoints = window->findChild<QSpinBox *>(QStringLiteral("vxMinSizeSpin"));
    ASSERT_TRUE(minPoints);
    // A change relative to the current value, because a spin box emits nothing when set to what it
    // already shows. The write covers the whole region, so a stale panel would put its old upper X
    // bound back into the document.
    minPoints->setValue(minPoints->value() + 5);
    const json written = json::parse(window->liveConnection().paramsByAlgorithm.value(6).toStdString());
    EXPECT_DOUBLE_EQ(written["regions"]["1"]["box_max"][0].get<double>(), 1500.0);

    window->onParamTreeEdited(document(1200));
    EXPECT_DOUBLE_EQ(ui.vxBoxMaxX->value(), 1200.0);
    // A text that is no object is kept as typed; the panel keeps what it could read last.
    ui.rawJson->setPlainText(QStringLiteral("{\"regions\":"));
    EXPECT_DOUBLE_EQ(ui.vxBoxMaxX->value(), 1200.0);
    EXPECT_EQ(window->liveConnection().paramsByAlgorithm.value(6), QByteArray("{\"regions\":"));
}

TEST_F(StorageEditWindow, TheRunRowAndTheStoragePageFollowEachOther) {
    Ui::Rq6MainWindow &ui = *window->ui();
    Ui_TallyformGlobalPage &g = *window->storageGlobalForm();
    // The unsaved state is read from the property on the label, so the check does not depend on
    // its wording.
    const auto dirty = [&] { return page().stkSaveStateLabel->property("storageDirty").toBool(); };
    const auto clean = [&] {
        // Reset before each step; otherwise the mark set by one change would satisfy the check of
        // the next.
        window->setStorageDirty(false);
        ASSERT_FALSE(dirty());
    };
    clean();
    // Run row to storage page first, page to run row further down. The values are shifted or
    // inverted instead of fixed, since Qt reports no change when the same value is set again.
    ui.algoIntervalSpin->setValue(ui.algoIntervalSpin->value() + 250);
    EXPECT_EQ(g.stockInterval->value(), ui.algoIntervalSpin->value());
    EXPECT_TRUE(dirty()) << "a new interval is not deployed yet";
    clean();
    ui.algoTriggerOnlySwitch->setChecked(!ui.algoTriggerOnlySwitch->isChecked());
    EXPECT_EQ(g.stockTriggerOnly->isChecked(), ui.algoTriggerOnlySwitch->isChecked());
    EXPECT_TRUE(dirty());
    clean();
    g.stockInterval->setValue(g.stockInterval->value() + 100);
    EXPECT_EQ(ui.algoIntervalSpin->value(), g.stockInterval->value());
    EXPECT_TRUE(dirty());
    clean();
    g.stockTriggerOnly->setChecked(!g.stockTriggerOnly->isChecked());
    EXPECT_EQ(ui.algoTriggerOnlySwitch->isChecked(), g.stockTriggerOnly->isChecked());
    EXPECT_TRUE(dirty());
}

TEST_F(StorageEditWindow, SlotCardsAndGlobalFieldsAreDressed) {
    Ui_TallyformGlobalPage &g = *window->storageGlobalForm();
    for (QWidget *primary : std::initializer_list<QWidget *>{page().stockOpen3d, page().stockConfigDeploy, g.stockParamDeploy})
        EXPECT_EQ(primary->property("role").toString(), QStringLiteral("primary")) << primary->objectName().toStdString();
    for (QFrame *card : {page().stockConfig3DCard, page().stockConfig2DCard}) {
        SCOPED_TRACE(card->objectName().toStdString());
        EXPECT_EQ(card->property("role").toString(), QStringLiteral("card"));
        // Maximum makes the size hint the upper limit, so a card does not stretch to fill spare
        // height.
        EXPECT_EQ(card->sizePolicy().verticalPolicy(), QSizePolicy::Maximum);
        // The rule names the card by its object name. A bare QFrame rule would also reach the
        // labels inside it, because QLabel derives from QFrame.
        EXPECT_TRUE(card->styleSheet().startsWith(QStringLiteral("QFrame#%1 {").arg(card->objectName())));
    }
    for (QTableWidget *table : {page().stockConfig3DTable, page().stockConfig2DTable}) {
        SCOPED_TRACE(table->objectName().toStdString());
        EXPECT_FALSE(table->wordWrap());
        EXPECT_TRUE(table->styleSheet().contains(QStringLiteral("QTableWidget::item:selected")));
        EXPECT_EQ(table->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        EXPECT_EQ(table->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
        QHeaderView *header = table->horizontalHeader();
        // Three columns take the width of their contents and the last one the remainder, which
        // fits with the horizontal scroll bar being switched off above.
        for (int col = 0; col < 3; ++col) EXPECT_EQ(header->sectionResizeMode(col), QHeaderView::ResizeToContents);
        EXPECT_EQ(header->sectionResizeMode(3), QHeaderView::Stretch);
    }
    const std::pair<QFormLayout *, int> rightAligned[] = {
        {g.stkVolumeAdminBoxForm, 0}, {g.stkVolumeAdminBoxForm, 3}, {g.stockAdvancedBoxForm, 1}, {g.stockModelBoxForm, 0}};
    for (const auto &[form, row] : rightAligned) {
        // Null when the row has no field, so a removed or moved form row fails here with its form
        // and number instead of crashing.
        QLayoutItem *field = form->itemAt(row, QFormLayout::FieldRole);
        ASSERT_TRUE(field) << form->objectName().toStdString() << " " << row;
        // Tested as a bit, because the alignment may carry a vertical flag as well.
        EXPECT_TRUE(field->alignment() & Qt::AlignRight) << form->objectName().toStdString() << " " << row;
    }
}

TEST_F(StorageEditWindow, ATypedDocumentRefreshesTheModelClasses) {
    window->applyAlgorithmType(5, true);
    Ui_TallyformGlobalPage &g = *window->storageGlobalForm();
    // The one class of kDocument; the baseline for the two edits that follow.
    ASSERT_EQ(g.stkClassReferenceTable->rowCount(), 1);
    QPlainTextEdit *raw = window->ui()->rawJson;
    // A document without model_classes empties the table; the classes shown before are not carried
    // over.
    raw->setPlainText(QStringLiteral(R"({"storage_targets":{}})"));
    EXPECT_EQ(g.stkClassReferenceTable->rowCount(), 0);
    EXPECT_FALSE(page().stockOpen2d->isEnabled()) << "no classes, no 2D slots";
    raw->setPlainText(QStringLiteral(R"({"model_classes":[{"index":0,"name":"bag"},{"index":1,"name":"box"}],
                                         "storage_targets":{}})"));
    // Both come back from typing alone, without an explicit refresh call: two rows for two
    // classes, and 2D slots can be opened again.
    EXPECT_EQ(g.stkClassReferenceTable->rowCount(), 2);
    EXPECT_TRUE(page().stockOpen2d->isEnabled());
}
