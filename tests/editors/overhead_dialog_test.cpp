// The top-view dialog with recording stand-ins for its two embedded editors and stub callbacks, under Xvfb.
#include "OverheadTestApp.h"

#include "editors/DepthBoxEditorWidget.h"
#include "editors/OverheadAnnotateDialog.h"
#include "editors/OverheadDepthEditor.h"
#include "editors/OverheadSideProfile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>
#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <cmath>
#include <functional>
#include <memory>

// Reaches the dialog's state the way its own slots do.
struct OverheadAnnotateDialogProbe {
    // The probe only borrows the dialog, which therefore has to outlive it.
    OverheadAnnotateDialog &d;
    QLineEdit *nameEdit() const { return d.nameEdit; }
    QLabel *hint() const { return d.hintLabel; }
    QTableWidget *table() const { return d.boxTable; }
    QPushButton *editButton() const { return d.editModeButton; }
    QSpinBox *rows() const { return d.batchRowsSpin; }
    QSpinBox *cols() const { return d.batchColsSpin; }
    QDoubleSpinBox *cellWidth() const { return d.cellWidthSpin; }
    QDoubleSpinBox *spacing() const { return d.batchSpacingSpin; }
    QDoubleSpinBox *xMin() const { return d.xMinSpin; }
    QDoubleSpinBox *xMax() const { return d.xMaxSpin; }
    QDoubleSpinBox *zMin() const { return d.zMinSpin; }
    QDoubleSpinBox *zMax() const { return d.zMaxSpin; }
    QLabel *sideXZ() const { return d.sideViewXZ; }
    QWidget *group3d() const { return d.group3d; }
    QWidget *dock() const { return d.rightDock; }
    std::size_t undoDepth() const { return d.undoStack.size(); }
    const std::vector<OverheadUndoSnapshot> &undoStack() const { return d.undoStack; }
    const std::vector<OverheadWorldBox> &worldBoxes() const { return d.worldBoxes; }
    int pointSize() const { return d.pointSize; }
    int leaf() const { return d.displayLeaf; }
    OverheadPointsPtr viewPoints() const { return d.points; }
    QLabel *sideYZ() const { return d.sideViewYZ; }
    OverheadBoxEditor *boxEditor() const { return d.depthEditor.get(); }
    bool depthEditInProgress() const { return d.depthEditInProgress; }
    void commitName(const QString &text)
    {
        d.nameEdit->setText(text);
        d.commitNameEdit(true);
    }
    void ok() { d.onAccept(); }
    void editMode(int index) { d.onEditModeChanged(index); }
    void undo() { d.undoLastEdit(); }
    void recordUndoStep() { d.recordUndoStep(); }
    void toggleBatch() { d.toggleBatchCreate(); }
    // Runs the timer's step at once, so a test can place it in the middle of a drag instead of
    // waiting for the interval.
    void fireSideViewTimer() { d.sideViewTimerStep(); }
    bool sideViewTimerActive() const { return d.sideViewTimer->isActive(); }
    QDoubleSpinBox *rx() const { return d.rxSpin; }
    QDoubleSpinBox *height() const { return d.heightSpin; }
    QComboBox *projection() const { return d.projectionCombo; }
    QLabel *correctionText() const { return d.correctionLabel; }
    QPushButton *autoLevel() const { return d.autoLevelButton; }
    QPushButton *resetCorrection() const { return d.resetCorrectionButton; }
    QPushButton *batchBounds() const { return d.batchHeightButton; }
};

namespace {

// Stands in for the 3D box editor in both directions: it keeps the last values the dialog pushed
// into it, and through the stored callback it reports box changes as a user's edit would.
struct RecordingBoxEditor : OverheadBoxEditor {
    QWidget *view;
    std::function<void(const OverheadEditorBox &)> callback;
    OverheadEditorBox box;
    OverheadPointsPtr cloud;
    int setBoxCalls = 0;
    // The clamped ranges are 1 to 12 for the point size and 0 to 1000 for the leaf, so -1 can only
    // mean that the setter was never called.
    int pointSizeSeen = -1;
    int leafSeen = -1;
    bool preview = false;
    bool dragging = false;

    // The widget belongs to its Qt parent, which deletes it; this struct keeps a plain pointer and
    // must not delete it as well.
    explicit RecordingBoxEditor(QWidget *parent) : view(new QWidget(parent)) {}
    QWidget *widget() override { return view; }
    void setCloud(const OverheadPointsPtr &points) override { cloud = points; }
    void setBox(const OverheadEditorBox &b) override
    {
        box = b;
        ++setBoxCalls;
        // A box may arrive before a callback is registered, and calling an empty std::function
        // throws.
        if (callback)
            callback(box);  // the real editor reports its own setBox too; the dialog must ignore it
    }
    void setPointSize(int size) override { pointSizeSeen = size; }
    void setDisplayLeafSize(int leaf) override { leafSeen = leaf; }
    void setHint(const QString &) override {}
    void setCompactMode(bool) override {}
    void setBoxChangedCallback(std::function<void(const OverheadEditorBox &)> c) override { callback = std::move(c); }
    void setPreviewBoxes(const std::vector<OverheadEditorPreview> &) override {}
    void setPreviewMode(bool on) override { preview = on; }
    bool isDragging() const override { return dragging; }

    // One step of a face drag: the editor moves its box and reports it.
    void dragStep(double zMax)
    {
        // The flag is raised before the report, so a dialog that asks isDragging() from inside the
        // callback sees a drag in progress. Nothing here lowers it again: the test does that
        // itself to end the drag.
        dragging = true;
        box.zMax = zMax;
        callback(box);
    }
};

// Keeps the class lists of the last selection it was given. Tests call the stored toggle to act as
// a user ticking or clearing a class.
struct RecordingClassPanel : OverheadClassPanel {
    QWidget *view;
    std::vector<std::vector<int>> selected;
    std::function<void(int, bool)> toggle;
    explicit RecordingClassPanel(QWidget *parent) : view(new QWidget(parent)) {}
    QWidget *widget() override { return view; }
    void setClasses(const QList<QPair<int, QString>> &) override {}
    void setSelectedSlotClasses(const std::vector<std::vector<int>> &s) override { selected = s; }
    void setToggleCallback(std::function<void(int, bool)> c) override { toggle = std::move(c); }
    void rebuild() override {}
};

// These point at the parts made most recently and do not own them. The factories in SetUp
// overwrite them for each new dialog, so they are valid only while the owner of that part lives.
RecordingBoxEditor *g_editor = nullptr;
RecordingClassPanel *g_classes = nullptr;
QStringList g_warnings;

// Arguments run axis by axis, minimum first, and are stored as given without sorting or checking,
// so a test can build a box that the dialog should refuse.
OverheadBox makeBox(const QString &name, double x0, double x1, double y0, double y1, double z0 = 0, double z1 = 500)
{
    OverheadBox box;
    box.name = name;
    box.xMin = x0;
    box.xMax = x1;
    box.yMin = y0;
    box.yMax = y1;
    box.zMin = z0;
    box.zMax = z1;
    return box;
}

// Runs the event loop for at least the given time, so that posted refreshes, timers and window
// changes take effect before the next check. The do-while makes one pass even for zero
// milliseconds.
void settle(int ms = 30)
{
    QElapsedTimer timer;
    timer.start();
    do
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    while (timer.elapsed() < ms);
}

// Shown and active, so that focus and window shortcuts behave as for a user; Xvfb runs no window manager.
void showActive(QWidget &dialog)
{
    dialog.show();
    dialog.activateWindow();
    QApplication::setActiveWindow(&dialog);
    // A window that does not become active within 3 s is recorded as a failure, but the calling
    // test still runs on.
    EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog, 3000));
    settle();
}

class OverheadDialog : public ::testing::Test {
protected:
    // The warning handler and the editor factories are shared by all dialogs, and some tests
    // replace the factories with an empty set. Installing both before every test keeps one test's
    // choice from leaking into the next.
    void SetUp() override
    {
        overheadTestApp();
        g_warnings.clear();
        // Warnings are collected as "title|text". A real message box would wait for a user and
        // block the test.
        OverheadAnnotateDialog::setWarningBox(
            [](QWidget *, const QString &title, const QString &text) { g_warnings << title + QLatin1Char('|') + text; });
        OverheadEditorParts parts;
        // The raw pointer is noted before the unique_ptr, and with it the ownership, goes back to
        // the caller.
        parts.boxEditor = [](QWidget *parent) {
            auto editor = std::make_unique<RecordingBoxEditor>(parent);
            g_editor = editor.get();
            return editor;
        };
        parts.classPanel = [](QWidget *parent) {
            auto panel = std::make_unique<RecordingClassPanel>(parent);
            g_classes = panel.get();
            return panel;
        };
        setOverheadEditorParts(parts);
    }

    // Returns the dialog without showing it; tests that depend on visibility, focus or shortcuts
    // show it themselves. Left empty, the recompute gives a dialog without a correction panel, and
    // the leveler gives one that cannot level automatically.
    std::unique_ptr<OverheadAnnotateDialog> open(const std::vector<OverheadBox> &boxes, const QString &noun,
                                                 OverheadAnnotateDialog::ViewRecompute recompute = {},
                                                 OverheadAnnotateDialog::AutoLeveler leveler = {})
    {
        auto dialog = std::make_unique<OverheadAnnotateDialog>(nullptr, QImage(), 0, 1000, 0, 1000, boxes, 100, 600,
                                                               OverheadColor{10, 20, 30}, noun, nullptr,
                                                               std::move(recompute), std::move(leveler));
        return dialog;
    }

    // Offers the classes 0 and 3. The 2 is the mode that the batch test later expects on newly
    // created slots.
    static void storage(OverheadAnnotateDialog &dialog) { dialog.configureStorageMode({{0, "box"}, {3, "bag"}}, 2); }
};

// The two nouns appear in the dialog's messages. The tests with the second one check the limit of
// five regions and whole-number names, while the slot rules, such as free text ids, are tested
// with the first one after storage() has run.
const QString kStorage = QStringLiteral("库位");
const QString kVolume = QStringLiteral("检测区域");

} // namespace

TEST_F(OverheadDialog, SevenVolumeRegionsWarnOnceAndRefuseOk)
{
    std::vector<OverheadBox> seven;
    for (int i = 1; i <= 7; ++i)
        seven.push_back(makeBox(QString::number(i), i * 100, i * 100 + 50, 100, 200));
    auto dialog = open(seven, kVolume);
    OverheadAnnotateDialogProbe probe{*dialog};
    dialog->show();
    settle();
    // ASSERT, because the next line indexes the list and would read past its end if no warning had
    // come.
    ASSERT_EQ(g_warnings.size(), 1);
    EXPECT_TRUE(g_warnings[0].contains(QStringLiteral("当前回填了 7 个检测区域，已超过最多 5 个的限制。")));
    EXPECT_EQ(dialog->boxes.size(), 7u) << "nothing is cut";
    EXPECT_EQ(dialog->boxes[6].r, 0);
    EXPECT_EQ(dialog->boxes[6].b, 255) << "positions past the fifth take the last palette colour";

    probe.ok();
    ASSERT_EQ(g_warnings.size(), 2);
    EXPECT_TRUE(g_warnings[1].contains(QStringLiteral("当前配置包含 7 个检测区域，系统最多支持 5 个。")));
    EXPECT_TRUE(dialog->isVisible());
    for (int i = 0; i < 2; ++i) {
        // The button is looked up again on each pass because row 0 belongs to the next region
        // after a deletion. Regions 1 and 2 go, five remain, and region 3 moves to the front.
        auto *remove = qobject_cast<QPushButton *>(probe.table()->cellWidget(0, 1));
        ASSERT_NE(remove, nullptr);
        remove->click();
        settle(5);
    }
    EXPECT_EQ(dialog->boxes.size(), 5u);
    EXPECT_EQ(probe.worldBoxes().size(), 5u);
    EXPECT_EQ(dialog->boxes[0].name, QStringLiteral("3"));
    EXPECT_EQ(dialog->boxes[0].r, 255) << "the palette follows the new positions";
    probe.ok();
    EXPECT_EQ(g_warnings.size(), 2);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

// Each case gets a fresh dialog with the boxes 1 and 2 and renames the first. An accepted name
// must reach the box and its world copy and add one undo step; a refused one must leave all three
// as they were.
TEST_F(OverheadDialog, RenameRules)
{
    struct Case {
        bool volume;
        QString text;
        bool accepted;
        const char *hint;
    };
    const QString long64(64, QLatin1Char('a'));
    const QString long65(65, QLatin1Char('a'));
    // T1 is in takenNames, 2 is the other box, and ret_code is refused although neither holds it.
    // A slot id may have 64 characters but not 65, and the longer one gets the same hint as a
    // duplicate. Region names are positive integers without a leading zero, up to 2147483647, the
    // largest 32-bit signed value; one more is refused.
    const Case cases[] = {
        {false, "T1", false, "已存在"},
        {false, "2", false, "已存在"},
        {false, "ret_code", false, "已存在"},
        {false, long65, false, "已存在"},
        {false, long64, true, "名称已更新"},
        {false, "A01", true, "名称已更新"},
        {true, "A", false, "正整数"},
        {true, "01", false, "正整数"},
        {true, "2147483648", false, "正整数"},
        {true, "2", false, "已存在"},
        {true, "2147483647", true, "名称已更新"},
        {true, "7", true, "名称已更新"},
    };
    for (const Case &k : cases) {
        auto dialog = open({makeBox("1", 0, 100, 0, 100), makeBox("2", 200, 300, 0, 100)}, k.volume ? kVolume : kStorage);
        dialog->takenNames = QStringList{QStringLiteral("T1")};
        if (!k.volume)
            storage(*dialog);
        dialog->canvas->selectIndex(0);
        OverheadAnnotateDialogProbe probe{*dialog};
        probe.commitName(k.text);
        EXPECT_EQ(dialog->boxes[0].name, k.accepted ? k.text : QStringLiteral("1")) << k.text.toStdString();
        EXPECT_TRUE(probe.hint()->text().contains(QString::fromUtf8(k.hint))) << k.text.toStdString() << ": "
                                                                                 << probe.hint()->text().toStdString();
        // The dialog keeps a second list of boxes in world coordinates, and the name has to stay
        // the same in both.
        EXPECT_EQ(probe.worldBoxes()[0].name, dialog->boxes[0].name);
        EXPECT_EQ(probe.undoDepth(), k.accepted ? 1u : 0u);
    }
}

// The box starts at X 100 to 200. Typing 50 as the maximum gives the pair 100 and 50, which is
// stored as 50 to 100 and not refused.
TEST_F(OverheadDialog, InvertedRangeFieldsAreSwappedAndTheHintSaysSo)
{
    auto dialog = open({makeBox("1", 100, 200, 0, 100, 0, 500)}, kVolume);
    dialog->canvas->selectIndex(0);
    OverheadAnnotateDialogProbe probe{*dialog};
    probe.xMax()->setValue(50);
    EXPECT_EQ(dialog->boxes[0].xMin, 50);
    EXPECT_EQ(dialog->boxes[0].xMax, 100);
    EXPECT_EQ(probe.xMin()->value(), 50) << "the fields show the swapped pair";
    EXPECT_EQ(probe.xMax()->value(), 100);
    EXPECT_EQ(probe.hint()->text(), QStringLiteral("X 的最小值大于最大值，已互换"));

    // Z was 0 to 500, so a minimum of 900 swaps into 500 to 900, and the old maximum becomes the
    // new minimum.
    probe.zMin()->setValue(900);
    EXPECT_EQ(dialog->boxes[0].zMin, 500);
    EXPECT_EQ(probe.hint()->text(), QStringLiteral("Z 的最小值大于最大值，已互换"));

    // Cleared by hand so that the message of the previous swap cannot be taken for a new one.
    probe.hint()->clear();
    probe.xMax()->setValue(150); // in order: nothing to report
    EXPECT_EQ(dialog->boxes[0].xMax, 150);
    EXPECT_TRUE(probe.hint()->text().isEmpty());
}

TEST_F(OverheadDialog, StorageOkChecksNameAndHeight)
{
    auto dialog = open({makeBox("1", 0, 100, 0, 100), makeBox("S7", 200, 300, 0, 100, 100, 100.5)}, kStorage);
    storage(*dialog);
    OverheadAnnotateDialogProbe probe{*dialog};
    // The check on keyboard focus further down only works in an active window.
    showActive(*dialog);
    probe.ok();
    EXPECT_EQ(probe.hint()->text(), QStringLiteral("库位 S7 的高度范围无效"));
    EXPECT_NE(dialog->result(), QDialog::Accepted);

    // Return on an empty field leaves the stored name alone, but the field stays empty, and that
    // is what the next OK complains about.
    probe.nameEdit()->clear();
    QTest::keyClick(probe.nameEdit(), Qt::Key_Return);
    EXPECT_EQ(dialog->boxes[0].name, QStringLiteral("1")) << "an empty name changes nothing";
    // Slot S7 is still only 0.5 mm high, yet the message is now about the name, so the name check
    // comes before the height check.
    probe.ok();
    EXPECT_EQ(probe.hint()->text(), QStringLiteral("库位 ID 为空或重复，请修改后保存。"));
    EXPECT_TRUE(probe.nameEdit()->hasFocus());

    // Return in the name field commits it and keeps the dialog open.
    probe.nameEdit()->setText(QStringLiteral("A5"));
    QTest::keyClick(probe.nameEdit(), Qt::Key_Return);
    EXPECT_EQ(dialog->boxes[0].name, QStringLiteral("A5"));
    // In a QDialog the Return key can press the default button, so the test makes sure that
    // committing a name did not also accept the dialog.
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_NE(dialog->result(), QDialog::Accepted);

    // Selecting S7 first loads its range into the fields, so a maximum of 300 makes it 100 to 300
    // and OK goes through.
    dialog->canvas->selectIndex(1);
    probe.zMax()->setValue(300);
    probe.ok();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

TEST_F(OverheadDialog, FaceDragIsOneUndoStep)
{
    auto dialog = open({makeBox("1", 0, 100, 0, 100, 0, 500)}, kStorage);
    OverheadAnnotateDialogProbe probe{*dialog};
    ASSERT_NE(g_editor, nullptr);
    EXPECT_EQ(probe.undoDepth(), 0u) << "filling the editor from the selection records nothing";
    // Ten reports, 510 to 600; adding 10 to a whole double is exact, so 600 is reached. The first
    // report opens a run and records the undo step, and the other nine join that run.
    for (double z = 510; z <= 600; z += 10)
        g_editor->dragStep(z);
    EXPECT_EQ(dialog->boxes[0].zMax, 600);
    EXPECT_EQ(probe.undoDepth(), 1u);
    EXPECT_TRUE(probe.sideViewTimerActive());

    // Still dragging when the timer fires: the run goes on.
    probe.fireSideViewTimer();
    EXPECT_TRUE(probe.depthEditInProgress());
    g_editor->dragStep(650);
    // With the drag over, the next timer step may close the run, and the wait below gives it time
    // to fire.
    g_editor->dragging = false;
    settle(250);
    EXPECT_FALSE(probe.depthEditInProgress());
    EXPECT_EQ(probe.undoDepth(), 1u);
    // Corner 1 carries the upper Z in its third coordinate. It shows 650, so the world copy also
    // took the report that came after the timer step.
    EXPECT_NEAR(probe.worldBoxes()[0].corners[1][2], 650, 1e-9);

    // One undo goes back past all eleven reports to the 500 from before the drag. The second finds
    // no history and only sets the hint.
    probe.undo();
    EXPECT_EQ(dialog->boxes[0].zMax, 500);
    EXPECT_EQ(probe.undoDepth(), 0u);
    probe.undo();
    EXPECT_EQ(probe.hint()->text(), QStringLiteral("没有可撤回的画框操作"));
}

TEST_F(OverheadDialog, UndoHistoryCaps)
{
    // A dialog in storage mode keeps 30 steps, any other keeps 100, even under the same noun.
    for (bool storageSlots : {true, false}) {
        auto dialog = open({makeBox("1", 0, 100, 0, 100)}, kStorage);
        if (storageSlots)
            storage(*dialog);
        OverheadAnnotateDialogProbe probe{*dialog};
        const std::size_t cap = storageSlots ? 30 : 100;
        // Each call stores the state before the edit, so step 1 stores an xMax of 100 and step 31
        // stores 130. That is 31 states for a cap of 30, so the 100 is dropped and 101 becomes the
        // oldest.
        for (std::size_t step = 1; step <= cap + 1; ++step) {
            dialog->boxes[0].xMax = 100 + double(step);
            probe.recordUndoStep();
        }
        ASSERT_EQ(probe.undoDepth(), cap);
        EXPECT_EQ(probe.undoStack().front().boxes[0].xMax, 101) << "the state before the first step was dropped";
    }
}

TEST_F(OverheadDialog, BatchSkipsUsedAndTakenNamesAndUndoesAsOne)
{
    auto dialog = open({makeBox("1", 0, 50, 0, 50), makeBox("3", 900, 950, 900, 950)}, kStorage);
    storage(*dialog);
    dialog->takenNames = QStringList{QStringLiteral("2")};
    // The canvas has a list of its own, so both are set; otherwise one side would still take the
    // name 2 for free.
    dialog->canvas->takenNames = dialog->takenNames;
    OverheadAnnotateDialogProbe probe{*dialog};
    // With nothing selected the Z fields keep what was typed and feed the batch, reversed or not.
    dialog->canvas->selectIndex(-1);
    probe.zMin()->setValue(700);  // entered reversed: the batch orders them
    probe.zMax()->setValue(200);
    probe.rows()->setValue(2);
    probe.cols()->setValue(3);
    probe.toggleBatch();
    // The first toggle only opens a preview on the canvas; the second one turns it into boxes.
    ASSERT_TRUE(dialog->canvas->batchActive);
    probe.toggleBatch();
    ASSERT_FALSE(dialog->canvas->batchActive);
    ASSERT_EQ(dialog->boxes.size(), 8u);
    QStringList names;
    // New boxes are appended after the two that existed, so they sit at 2 to 7. Two rows of three
    // need six names: 1 and 3 are in use and 2 is taken, which leaves 4 to 9.
    for (std::size_t i = 2; i < 8; ++i)
        names << dialog->boxes[i].name;
    EXPECT_EQ(names, (QStringList{"4", "5", "6", "7", "8", "9"}));
    EXPECT_EQ(dialog->boxes[2].zMin, 200);
    EXPECT_EQ(dialog->boxes[2].zMax, 700);
    EXPECT_EQ(dialog->boxes[2].mode, 2);
    // The new slots end up selected, so they can be edited together straight away.
    EXPECT_EQ(dialog->canvas->currentSelection(), (std::vector<int>{2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(probe.worldBoxes().size(), 8u);
    EXPECT_EQ(probe.hint()->text(), QStringLiteral("已批量创建 6 个库位"));

    probe.undo();
    // A single undo removes all six slots, and the world copies have to shrink with the boxes.
    EXPECT_EQ(dialog->boxes.size(), 2u);
    EXPECT_EQ(probe.worldBoxes().size(), 2u);
}

TEST_F(OverheadDialog, CellSizeSetsTheRegionAndEditModeCancels)
{
    auto dialog = open({}, kStorage);
    storage(*dialog);
    OverheadAnnotateDialogProbe probe{*dialog};
    // The cell width sets the size of the whole region: three columns of 200 with two gaps of 50
    // make 3 * 200 + 2 * 50 = 700, placed around the middle of the visible X range.
    probe.cols()->setValue(3);
    probe.spacing()->setValue(50);
    probe.cellWidth()->setValue(200);
    probe.toggleBatch();
    ASSERT_TRUE(dialog->canvas->batchActive);
    const double centre = (dialog->canvas->viewXMinimum() + dialog->canvas->viewXMaximum()) / 2;
    EXPECT_NEAR(dialog->canvas->batchXMax - dialog->canvas->batchXMin, 700, 1e-9);
    EXPECT_NEAR((dialog->canvas->batchXMin + dialog->canvas->batchXMax) / 2, centre, 1e-9);
    // Reading the width back from the region gives (700 - 2 * 50) / 3 = 200, so the preview does
    // not alter what was typed.
    EXPECT_NEAR(probe.cellWidth()->value(), 200, 1e-9);

    // The mode buttons are disabled during the preview; switching to edit mode by any other way ends it.
    EXPECT_FALSE(probe.editButton()->isEnabled());
    probe.editMode(0);
    EXPECT_FALSE(dialog->canvas->batchActive);
    EXPECT_EQ(dialog->canvas->createEnabled, 0);
    EXPECT_TRUE(probe.hint()->text().startsWith(QStringLiteral("空白处拖拽新建库位")));
    // Leaving the preview by changing the mode discards it, whereas a second toggle would have
    // created the boxes.
    EXPECT_TRUE(dialog->boxes.empty());
}

TEST_F(OverheadDialog, FullScreenModes)
{
    auto dialog = open({makeBox("1", 0, 100, 0, 100)}, kStorage);
    OverheadAnnotateDialogProbe probe{*dialog};
    // F11 reaches the dialog as a window shortcut, which needs an active window.
    showActive(*dialog);
    QTest::keyClick(dialog.get(), Qt::Key_F11);
    settle();
    EXPECT_TRUE(dialog->windowState() & Qt::WindowFullScreen);
    EXPECT_FALSE(probe.group3d()->isVisible());
    EXPECT_FALSE(probe.dock()->isVisible());
    QTest::keyClick(dialog.get(), Qt::Key_F11);
    settle();
    // The dialog was neither maximised nor full screen before the first F11, so leaving full
    // screen must set neither state. The second half starts maximised, so the earlier state has to
    // be remembered and not assumed.
    EXPECT_FALSE(dialog->windowState() & Qt::WindowFullScreen);
    EXPECT_FALSE(dialog->windowState() & Qt::WindowMaximized);
    EXPECT_TRUE(probe.dock()->isVisible());

    dialog->showMaximized();
    settle();
    QTest::keyClick(dialog.get(), Qt::Key_F11);
    settle();
    EXPECT_TRUE(dialog->windowState() & Qt::WindowFullScreen);
    QTest::keyClick(dialog.get(), Qt::Key_F11);
    settle();
    EXPECT_TRUE(dialog->windowState() & Qt::WindowMaximized) << "a maximised dialog returns maximised";
}

TEST_F(OverheadDialog, RenderSettingsAreClamped)
{
    auto dialog = open({makeBox("1", 0, 100, 0, 100)}, kStorage);
    OverheadAnnotateDialogProbe probe{*dialog};
    struct Case {
        int size, leaf, wantSize, wantLeaf;
    };
    // Point sizes are held to 1..12 and leaves to 0..1000: 0 and 20 become 1 and 12, 5000 and -3
    // become 1000 and 0, and the last pair passes unchanged. Dialog, canvas and editor must all
    // see the clamped values, or their pictures would differ.
    for (const Case &k : {Case{0, 5000, 1, 1000}, Case{20, -3, 12, 0}, Case{5, 40, 5, 40}}) {
        dialog->setRenderSettings(k.size, k.leaf);
        EXPECT_EQ(probe.pointSize(), k.wantSize);
        EXPECT_EQ(probe.leaf(), k.wantLeaf);
        EXPECT_EQ(dialog->canvas->pointSizeSetting(), k.wantSize);
        EXPECT_EQ(dialog->canvas->leafSetting(), k.wantLeaf);
        EXPECT_EQ(g_editor->pointSizeSeen, k.wantSize);
        EXPECT_EQ(g_editor->leafSeen, k.wantLeaf);
    }
}

TEST_F(OverheadDialog, FetchedNamesAreEscapedInToolTips)
{
    auto dialog = open({makeBox("<b>x</b>", 0, 100, 0, 100)}, kStorage);
    OverheadAnnotateDialogProbe probe{*dialog};
    auto *remove = qobject_cast<QPushButton *>(probe.table()->cellWidget(0, 1));
    ASSERT_NE(remove, nullptr);
    // Qt shows a tool tip that looks like markup as rich text, so an unescaped name would appear
    // in bold without its tags.
    EXPECT_EQ(remove->toolTip(), QStringLiteral("删除库位“&lt;b&gt;x&lt;/b&gt;”"));
}

TEST_F(OverheadDialog, CorrectionKeepsBoxesInTheWorld)
{
    int calls = 0;
    auto recompute = [&calls](const OverheadViewCorrection &) {
        ++calls;
        auto points = std::make_shared<OverheadPointList>();
        // A column of 20 points at X and Y 50 with Z from 100 to 290, all inside the box, so that
        // the side profile has something to draw.
        for (int i = 0; i < 20; ++i) {
            OverheadProfilePoint p;
            p.x = 50;
            p.y = 50;
            p.z = 100 + i * 10;
            points->push_back(p);
        }
        OverheadViewData data;
        data.xMin = 0;
        data.xMax = 1000;
        data.yMin = 0;
        data.yMax = 1000;
        data.points = points;
        return data;
    };
    auto dialog = open({makeBox("1", 0, 100, 0, 100, 10, 400)}, kVolume, recompute);
    OverheadAnnotateDialogProbe probe{*dialog};
    EXPECT_EQ(calls, 1) << "construction shows the recomputed view";
    ASSERT_NE(g_editor->cloud, nullptr);
    EXPECT_EQ(g_editor->cloud->size(), 20u);
    ASSERT_NE(probe.sideXZ(), nullptr);
    EXPECT_FALSE(probe.sideXZ()->pixmap(Qt::ReturnByValue).isNull());

    dialog->boxes[0].name = QStringLiteral("1");
    // Starting from a copy of the current correction keeps the fields that are not set here.
    OverheadViewCorrection rolled = dialog->correction;
    rolled.pivotX = 500;
    rolled.rx = 5;
    dialog->applyViewCorrection(rolled, true);
    EXPECT_EQ(calls, 2);
    EXPECT_GT(dialog->boxes[0].zMax, 400) << "a rolled view encloses the tilted box";
    EXPECT_EQ(probe.undoDepth(), 0u);
    // The upright box has grown to enclose the tilted one, so turning that grown box back would
    // make it larger with every roll. Getting the first values back shows that the boxes are
    // derived from their stored world corners.
    rolled.rx = 0;
    dialog->applyViewCorrection(rolled, true);
    EXPECT_NEAR(dialog->boxes[0].yMin, 0, 1e-9);
    EXPECT_NEAR(dialog->boxes[0].yMax, 100, 1e-9);
    EXPECT_NEAR(dialog->boxes[0].zMin, 10, 1e-9);
    EXPECT_NEAR(dialog->boxes[0].zMax, 400, 1e-9);
    EXPECT_EQ(dialog->correction.rx, 0);
}

// The profiles draw the canvas's thinned points; after each correction and each new leaf they are the very pictures
// a fresh thinning of the current view gives.
TEST_F(OverheadDialog, SideProfilesMatchAFreshThinningOfTheCurrentView)
{
    auto recompute = [](const OverheadViewCorrection &c) {
        // A fresh list per call, shifted by the roll so every correction shows other points: a 6 mm grid of two
        // heights, several points to a 30 mm voxel.
        auto points = std::make_shared<OverheadPointList>();
        // X and Y run from 20 to 374 before the roll's shift, so the grid reaches past the box,
        // which ends at 300.
        for (int i = 0; i < 60; ++i) {
            for (int j = 0; j < 60; ++j) {
                OverheadProfilePoint p;
                p.x = 20 + i * 6 + c.rx * 3;
                p.y = 20 + j * 6;
                p.z = (i + j) % 7 == 0 ? 300 : 40 + i;
                p.r = 40 + i * 3;
                p.g = 200 - j * 3;
                p.b = 90;
                points->push_back(p);
            }
        }
        OverheadViewData data;
        data.xMin = 0;
        data.xMax = 1000;
        data.yMin = 0;
        data.yMax = 1000;
        data.points = points;
        return data;
    };
    auto dialog = open({makeBox("1", 0, 300, 0, 300, 10, 400)}, kVolume, recompute);
    OverheadAnnotateDialogProbe probe{*dialog};
    dialog->canvas->selectIndex(0);
    // Draws both profiles again from the dialog's present points, box, point size and leaf, and
    // compares them with what the labels show. An ASSERT in here leaves only this lambda, so the
    // later steps still run.
    auto expectFreshProfiles = [&](const char *step) {
        const OverheadPointsPtr view = probe.viewPoints();
        ASSERT_NE(view, nullptr) << step;
        for (bool alongX : {true, false}) {
            QLabel *label = alongX ? probe.sideXZ() : probe.sideYZ();
            const QImage fresh =
                renderSideProfile(view, dialog->boxes[0], alongX, probe.pointSize(), probe.leaf());
            ASSERT_FALSE(fresh.isNull()) << step;
            // The fresh image goes through QPixmap and back as the label's picture did. Without
            // that trip a difference in pixel format alone could make equal pictures compare
            // unequal.
            EXPECT_EQ(label->pixmap(Qt::ReturnByValue).toImage(), QPixmap::fromImage(fresh).toImage())
                << step << (alongX ? " X-Z" : " Y-Z");
        }
    };
    // The steps change one source at a time: the leaf, then the points under the same leaf, then
    // leaf 0, which keeps every point, then another leaf. A thinning kept from an earlier step
    // would show as a different picture.
    dialog->setRenderSettings(2, 30);
    expectFreshProfiles("leaf 30");
    OverheadViewCorrection rolled = dialog->correction;
    rolled.rx = 4;
    dialog->applyViewCorrection(rolled, true);
    expectFreshProfiles("after a correction");
    dialog->setRenderSettings(3, 0);
    expectFreshProfiles("every point");
    dialog->setRenderSettings(3, 12);
    expectFreshProfiles("leaf 12");
}

TEST_F(OverheadDialog, EmbeddedBoxEditorFollowsAndEdits)
{
    // This has to come before open(), since the dialog builds its editors from the parts set at
    // that time.
    setOverheadEditorParts({});  // the dialog's own editors: the six-face editor on a real OpenGL context
    auto dialog = open({makeBox("1", 0, 100, 0, 100, 0, 500), makeBox("2", 300, 400, 300, 400, 50, 250)}, kStorage);
    OverheadAnnotateDialogProbe probe{*dialog};
    showActive(*dialog);
    auto *embedded = dynamic_cast<OverheadDepthEditor *>(probe.boxEditor());
    ASSERT_NE(embedded, nullptr);
    DepthBoxEditorWidget *editor = embedded->editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->box().maxZ, 500);

    dialog->canvas->selectIndex(1);
    EXPECT_EQ(editor->box().minX, 300);
    EXPECT_EQ(editor->box().maxZ, 250);
    EXPECT_EQ(probe.undoDepth(), 0u) << "following the selection is no edit";

    // Spin 5 is the upper Z and spin 0 the lower X, as the box fields checked after each edit
    // show.
    editor->axisSpin(5)->setValue(320);
    EXPECT_EQ(dialog->boxes[1].zMax, 320);
    editor->axisSpin(5)->setValue(340);
    EXPECT_EQ(probe.undoDepth(), 1u) << "one run of edits is one step";
    // The pause lets the timer close the run. Without it the next edit would join the same undo
    // step.
    settle(300);
    EXPECT_FALSE(probe.depthEditInProgress());
    editor->axisSpin(0)->setValue(310);
    EXPECT_EQ(dialog->boxes[1].xMin, 310);
    EXPECT_EQ(probe.undoDepth(), 2u);
    // The first undo takes back the X edit, the second both Z edits at once, from 340 to the
    // original 250.
    probe.undo();
    probe.undo();
    EXPECT_EQ(dialog->boxes[1].zMax, 250);
    EXPECT_EQ(editor->box().maxZ, 250);
}

TEST_F(OverheadDialog, ClassToggleSkipsThreeDOnlySlots)
{
    OverheadBox both = makeBox("1", 0, 100, 0, 100);
    // The ids are unsorted and hold a duplicate on purpose: adding 3 to 5, 2, 5 has to give 2, 3,
    // 5.
    both.classIds = {5, 2, 5};
    OverheadBox threeD = makeBox("2", 200, 300, 0, 100);
    // Mode 1 marks a slot as 3D only. The third box keeps the default mode and does take part in
    // class changes.
    threeD.mode = 1;
    OverheadBox byDefault = makeBox("3", 400, 500, 0, 100);
    auto dialog = open({both, threeD, byDefault}, kStorage);
    storage(*dialog);
    OverheadAnnotateDialogProbe probe{*dialog};
    dialog->canvas->setSelection({0, 1, 2});
    // The class panel is refreshed by a posted event, so it still shows the old selection until
    // the event loop has run.
    settle(5);
    EXPECT_EQ(g_classes->selected.size(), 2u) << "the 3D-only slot has no classes to show";
    ASSERT_TRUE(g_classes->toggle);
    g_classes->toggle(3, true);
    EXPECT_EQ(dialog->boxes[0].classIds, (std::vector<int>{2, 3, 5}));
    EXPECT_TRUE(dialog->boxes[1].classIds.empty());
    EXPECT_EQ(dialog->boxes[2].classIds, std::vector<int>{3});
    EXPECT_EQ(probe.worldBoxes()[0].classIds, (std::vector<int>{2, 3, 5}));
    // One tick changed two slots but counts as one undo step.
    EXPECT_EQ(probe.undoDepth(), 1u);
    settle(5);
    EXPECT_EQ(g_classes->selected.front(), (std::vector<int>{2, 3, 5})) << "the posted refresh shows the new classes";
}

TEST_F(OverheadDialog, EmbeddedClassSelectorAssignsClasses)
{
    setOverheadEditorParts({});
    OverheadBox slot = makeBox("1", 0, 100, 0, 100);
    slot.classIds = {4};
    auto dialog = open({slot, makeBox("2", 200, 300, 0, 100)}, kStorage);
    // Replaces the class list of storage() with one that has a negative id. Once -1 is dropped,
    // row 0 is class 0 and row 1 is class 4.
    dialog->configureStorageMode({{0, QStringLiteral("box")}, {4, QStringLiteral("bag")}, {-1, QStringLiteral("x")}}, 2);
    dialog->canvas->setSelection({0, 1});
    settle(5);
    auto *list = dialog->findChild<QListWidget *>();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 2) << "negative ids are dropped";
    EXPECT_EQ(list->item(1)->checkState(), Qt::PartiallyChecked) << "one of two selected slots carries class 4";
    // Changing the state in code sends the same item signal as a click. The slot that already had
    // class 4 must not get it twice, and the other one gains it.
    list->item(1)->setCheckState(Qt::Checked);  // the user ticks "bag" for both
    EXPECT_EQ(dialog->boxes[0].classIds, std::vector<int>{4});
    EXPECT_EQ(dialog->boxes[1].classIds, std::vector<int>{4});
    settle(5);
    EXPECT_EQ(list->item(1)->checkState(), Qt::Checked);
}

namespace {

// A recompute that counts its calls and returns an empty view of 1 m x 1 m.
OverheadAnnotateDialog::ViewRecompute countingRecompute(int &calls)
{
    // The counter is captured by reference, so the caller's variable has to outlive the dialog
    // that keeps this function.
    return [&calls](const OverheadViewCorrection &) {
        ++calls;
        OverheadViewData data;
        data.xMin = 0;
        data.xMax = 1000;
        data.yMin = 0;
        data.yMax = 1000;
        data.points = std::make_shared<OverheadPointList>();
        return data;
    };
}

// The pivot is left out on purpose: without any rotation it moves nothing, and the tests expect it
// to survive a reset.
bool isZeroCorrection(const OverheadViewCorrection &c)
{
    return c.offsetX == 0 && c.offsetY == 0 && c.offsetZ == 0 && c.rx == 0 && c.ry == 0 && c.rz == 0;
}

} // namespace

TEST_F(OverheadDialog, CorrectionFieldsFoldBurstsAndKeepBoxes)
{
    int calls = 0;
    const OverheadBox original = makeBox("1", 0, 100, 0, 100, 10, 400);
    auto dialog = open({original}, kVolume, countingRecompute(calls));
    OverheadAnnotateDialogProbe probe{*dialog};
    // These fields are null in a dialog without a recompute, so this is checked before they are
    // used.
    ASSERT_NE(probe.rx(), nullptr);
    dialog->setCorrectionPivot(500, 0, 0);
    // The one call is from construction; setting the pivot while all angles are zero does not
    // recompute the view.
    ASSERT_EQ(calls, 1);

    // Three quick steps: one recompute, 80 ms after the last.
    for (double rx : {1.0, 2.0, 3.0})
        probe.rx()->setValue(rx);
    EXPECT_EQ(calls, 1);
    // Well beyond the 80 ms delay, so the pending recompute has surely run.
    settle(250);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(dialog->correction.rx, 3);
    EXPECT_EQ(dialog->correction.pivotX, 500);

    // Leaving a field applies at once; the timer it started adds nothing.
    probe.rx()->setValue(0);
    // Sent by hand, because setValue() reports only the new value, while the dialog applies a
    // correction at once when the user leaves the field.
    emit probe.rx()->editingFinished();
    EXPECT_EQ(calls, 3);
    settle(250);
    EXPECT_EQ(calls, 3);

    // An edit in the level view, then a roll of 5 degrees and back.
    probe.zMax()->setValue(450);
    // The edit goes to the first box although the test selected none, so the dialog starts with it
    // selected.
    ASSERT_EQ(probe.undoDepth(), 1u);
    probe.rx()->setValue(5);
    emit probe.rx()->editingFinished();
    EXPECT_EQ(calls, 4);
    EXPECT_EQ(probe.undoDepth(), 0u) << "a new view empties the undo history";
    // With the pivot at Y 0 and Z 0, the top far edge at Y 100 and Z 450 turns to 450 * cos 5° +
    // 100 * sin 5°, about 448.3 + 8.7 = 457.
    EXPECT_GT(dialog->boxes[0].zMax, 450);

    probe.rx()->setValue(0);
    emit probe.rx()->editingFinished();
    // Exact comparisons: at zero angle the box returns without rounding error, and the upper Z is
    // the edited 450, not the 400 it was opened with.
    EXPECT_EQ(dialog->boxes[0].xMin, 0);
    EXPECT_EQ(dialog->boxes[0].xMax, 100);
    EXPECT_EQ(dialog->boxes[0].yMin, 0);
    EXPECT_EQ(dialog->boxes[0].yMax, 100);
    EXPECT_EQ(dialog->boxes[0].zMin, 10);
    EXPECT_EQ(dialog->boxes[0].zMax, 450);
    // The edit was recorded before the view changed, so undo must now find nothing and leave 450
    // in place. A state from the old view would no longer fit the new one.
    probe.undo();
    EXPECT_EQ(probe.hint()->text(), QStringLiteral("没有可撤回的画框操作"));
    EXPECT_EQ(dialog->boxes[0].zMax, 450);
    EXPECT_TRUE(probe.correctionText()->text().startsWith(QStringLiteral("预览校正 Rx 0.00°")));

    // A dialog without a recompute has no panel and no correction.
    auto plain = open({original}, kVolume);
    OverheadAnnotateDialogProbe plainProbe{*plain};
    EXPECT_EQ(plainProbe.rx(), nullptr);
    EXPECT_EQ(plainProbe.correctionText(), nullptr);
    EXPECT_TRUE(isZeroCorrection(plain->correction));
}

TEST_F(OverheadDialog, AutoLevelAndResets)
{
    // One row for each pairing of the leveler's answer with an empty or filled message. A message
    // from the leveler is shown as it is; without one the dialog shows its own text.
    struct Case {
        const char *what;
        bool levels;
        QString message;
        QString shown;  // empty: the preview text of the new correction
    };
    const Case cases[] = {
        {"levels quietly", true, QString(), QString()},
        {"levels with a summary", true, QStringLiteral("自动找平：内点 90%"), QStringLiteral("自动找平：内点 90%")},
        {"fails quietly", false, QString(), QStringLiteral("自动找平失败，请在侧视图中手动调整")},
        {"fails with a reason", false, QStringLiteral("自动找平失败：有效点云不足 100 点"),
         QStringLiteral("自动找平失败：有效点云不足 100 点")},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        int calls = 0, levellings = 0;
        // Fills the message in both outcomes but touches the correction only on success, so a
        // failed levelling must leave every angle and offset at zero.
        auto leveler = [&](OverheadViewCorrection &c, QString &message) {
            ++levellings;
            message = k.message;
            if (!k.levels)
                return false;
            c.rx = 2.5;
            c.offsetZ = -480;
            return true;
        };
        auto dialog = open({makeBox("1", 0, 100, 0, 100)}, kVolume, countingRecompute(calls), leveler);
        OverheadAnnotateDialogProbe probe{*dialog};
        dialog->setCorrectionPivot(10, 20, 30);
        probe.autoLevel()->click();
        EXPECT_EQ(levellings, 1) << "switching the basis to levelling does not level twice";
        // Data 1 is the levelling basis. The click switches to it by itself, and it stays selected
        // even when levelling fails.
        EXPECT_EQ(probe.projection()->currentData().toInt(), 1);
        EXPECT_TRUE(probe.autoLevel()->isEnabled());
        // Construction costs one recompute and a successful levelling one more; a failed one does
        // not touch the view.
        EXPECT_EQ(calls, k.levels ? 2 : 1);
        EXPECT_EQ(dialog->correction.rx, k.levels ? 2.5 : 0);
        EXPECT_EQ(probe.rx()->value(), k.levels ? 2.5 : 0);
        EXPECT_EQ(probe.height()->value(), k.levels ? -480 : 0);
        EXPECT_EQ(probe.correctionText()->text(),
                  k.shown.isEmpty() ? QStringLiteral("预览校正 Rx 2.50°  Ry 0.00°  Rz 0.00°  高度 -480.0 mm；确定后同步坐标")
                                    : k.shown);
        // Changing a correction field normally starts the 80 ms delay, so 150 ms is long enough to
        // catch a recompute caused by writing the results into the fields.
        settle(150);
        EXPECT_EQ(calls, k.levels ? 2 : 1) << "filling the fields does not recompute again";

        // Back to the calibrated axis: zero angles and offsets about the same pivot.
        probe.projection()->setCurrentIndex(0);
        // Index 0 is the calibrated axis. The pivot stays at the 10, 20, 30 set above, since only
        // angles and offsets are reset.
        EXPECT_TRUE(isZeroCorrection(dialog->correction));
        EXPECT_EQ(dialog->correction.pivotZ, 30);
        EXPECT_EQ(probe.correctionText()->text(), QStringLiteral("当前使用已经标定好的世界 Z 轴投影，不重新拟合地面"));
        // A roll is applied first so that the reset button has something to clear.
        probe.rx()->setValue(4);
        emit probe.rx()->editingFinished();
        probe.resetCorrection()->click();
        EXPECT_TRUE(isZeroCorrection(dialog->correction));
        EXPECT_EQ(probe.rx()->value(), 0);
        EXPECT_EQ(dialog->correction.pivotX, 10);
    }

    int calls = 0;
    auto noLeveler = open({}, kVolume, countingRecompute(calls));
    OverheadAnnotateDialogProbe probe{*noLeveler};
    // Without a leveler the click only explains itself; the count stays at the one recompute from
    // construction.
    probe.autoLevel()->click();
    EXPECT_EQ(probe.correctionText()->text(), QStringLiteral("当前点云没有可用的自动找平数据"));
    EXPECT_EQ(calls, 1);
}

namespace {

// Runs `steps` on the batch bounds dialog while its exec is up, then closes it if the steps left it open.
void withBatchBounds(QPushButton *opener, const std::function<void(QDialog &)> &steps)
{
    // The timer keeps ticking while the dialog is open, and the flag makes sure that the steps run
    // only once.
    bool ran = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        // The object name is checked so that the steps never run on some other modal window.
        auto *modal = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (ran || !modal || modal->objectName() != QStringLiteral("stockBatchHeightDialog"))
            return;
        ran = true;
        steps(*modal);
        // click() returns only after the dialog has closed, so one that the steps left open is
        // cancelled here; otherwise the test would hang.
        if (modal->isVisible())
            modal->reject();
    });
    // Started before the click, because the click blocks inside the dialog's own event loop, and
    // this timer is what gets the steps run there.
    poll.start();
    opener->click();
    poll.stop();
    EXPECT_TRUE(ran) << "the batch bounds dialog did not open";
}

QListWidget *slotList(QDialog &d) { return d.findChild<QListWidget *>(); }
// The fields are numbered 0 for the lower Z, 1 for the upper Z, 2 for the lower X and 3 for the
// upper X, as the test below uses them.
QCheckBox *boundCheck(QDialog &d, int field)
{
    return d.findChild<QCheckBox *>(QStringLiteral("stockBatchHeightEnable%1").arg(field));
}
QDoubleSpinBox *boundValue(QDialog &d, int field)
{
    return d.findChild<QDoubleSpinBox *>(QStringLiteral("stockBatchHeightValue%1").arg(field));
}
// Found by its standard role, because its text changes with the number of ticked slots.
QPushButton *applyButton(QDialog &d)
{
    return d.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Apply);
}
// Gives the text of the warning banner, or an empty string while it is hidden, which includes a
// closed dialog. A dialog without such a label gives a fixed phrase, so a missing banner is not
// taken for one with nothing to say.
QString warningText(QDialog &d)
{
    for (QLabel *label : d.findChildren<QLabel *>())
        if (label->property("role").toString() == QStringLiteral("bannerWarn"))
            return label->isVisible() ? label->text() : QString();
    return QStringLiteral("no warning label");
}

} // namespace

TEST_F(OverheadDialog, BatchBoundsRefuseABadSlotAndApplyAsOneStep)
{
    const std::vector<OverheadBox> slots3{makeBox("A", 0, 50, 0, 50, 0, 500), makeBox("B", 100, 150, 0, 50, 0, 500),
                                          makeBox("C", 200, 250, 0, 50, 300, 500)};
    auto dialog = open(slots3, kStorage);
    storage(*dialog);
    OverheadAnnotateDialogProbe probe{*dialog};
    showActive(*dialog);
    ASSERT_NE(probe.batchBounds(), nullptr);

    // Nothing selected: nothing ticked, Apply says 0 and is off, the fields show slot A.
    dialog->canvas->selectIndex(-1);
    withBatchBounds(probe.batchBounds(), [](QDialog &d) {
        EXPECT_EQ(applyButton(d)->text(), QStringLiteral("应用到 0 个库位"));
        EXPECT_FALSE(applyButton(d)->isEnabled());
        EXPECT_EQ(boundValue(d, 0)->value(), 0);
        EXPECT_FALSE(boundValue(d, 0)->isEnabled());
        // A search without a name returns the first check box in the dialog, which is the one that
        // ticks every slot.
        auto *all = d.findChild<QCheckBox *>();
        all->setChecked(true);
        EXPECT_EQ(applyButton(d)->text(), QStringLiteral("应用到 3 个库位"));
        slotList(d)->item(1)->setCheckState(Qt::Unchecked);
        // Unticking one slot clears the box for all, but that must not in turn untick the other
        // two.
        EXPECT_FALSE(all->isChecked());
        EXPECT_EQ(slotList(d)->item(0)->checkState(), Qt::Checked);
        EXPECT_EQ(slotList(d)->item(2)->checkState(), Qt::Checked);
    });

    // Z max 300.5 suits A and B but leaves C 0.5 mm: the batch is refused as a whole.
    dialog->canvas->selectIndex(2);
    withBatchBounds(probe.batchBounds(), [](QDialog &d) {
        EXPECT_EQ(boundValue(d, 0)->value(), 300) << "filled from the current slot";
        // All slots are ticked but no bound is, so Apply has nothing to change and asks for one.
        d.findChild<QCheckBox *>()->setChecked(true);
        applyButton(d)->click();
        EXPECT_EQ(warningText(d), QStringLiteral("请勾选要修改的范围项"));
        boundCheck(d, 1)->setChecked(true);
        boundValue(d, 1)->setValue(300.5);
        applyButton(d)->click();
        EXPECT_EQ(warningText(d), QStringLiteral("库位 C 的 Z 轴范围无效"));
        EXPECT_TRUE(d.isVisible());
    });
    // The steps left the dialog open, so it was cancelled; A and B must not have kept a bound that
    // would have fitted them.
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(dialog->boxes[i].zMax, 500) << "slot " << i;
    EXPECT_EQ(probe.undoDepth(), 0u);

    // X 100..600 on every slot; Y and Z stay; one Ctrl+Z brings all three back.
    withBatchBounds(probe.batchBounds(), [](QDialog &d) {
        d.findChild<QCheckBox *>()->setChecked(true);
        // Only the two X bounds are ticked. The other fields still show values of the current
        // slot, and those must not be written to the rest.
        boundCheck(d, 2)->setChecked(true);
        boundCheck(d, 3)->setChecked(true);
        boundValue(d, 2)->setValue(100);
        boundValue(d, 3)->setValue(600);
        applyButton(d)->click();
        EXPECT_FALSE(d.isVisible()) << warningText(d).toStdString();
    });
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(dialog->boxes[i].xMin, 100);
        EXPECT_EQ(dialog->boxes[i].xMax, 600);
        EXPECT_EQ(dialog->boxes[i].yMax, 50);
        // Slot C, whose lower Z is 300, filled the fields; A and B keep their own 0 because that
        // bound was not ticked.
        EXPECT_EQ(dialog->boxes[i].zMin, slots3[i].zMin);
        // Corner 7 carries the upper X in its first coordinate, so the world copies were updated
        // together with the boxes.
        EXPECT_NEAR(probe.worldBoxes()[i].corners[7][0], 600, 1e-9);
    }
    EXPECT_EQ(probe.table()->rowCount(), 3);
    // The modal dialog took the activation, and the undo shortcut needs this window active again.
    showActive(*dialog);
    QTest::keyClick(dialog.get(), Qt::Key_Z, Qt::ControlModifier);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(dialog->boxes[i].xMin, slots3[i].xMin);
        EXPECT_EQ(dialog->boxes[i].xMax, slots3[i].xMax);
    }
    EXPECT_EQ(probe.undoDepth(), 0u);
}
