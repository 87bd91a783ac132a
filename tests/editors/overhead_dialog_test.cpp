// The top-view dialog with recording stand-ins for its two embedded editors and stub callbacks, under Xvfb.
#include "OverheadTestApp.h"

#include "editors/DepthBoxEditorWidget.h"
#include "editors/OverheadAnnotateDialog.h"
#include "editors/OverheadDepthEditor.h"

#include <QCheckBox>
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

#include <memory>

// Reaches the dialog's state the way its own slots do.
struct OverheadAnnotateDialogProbe {
    OverheadAnnotateDialog &d;
    QLineEdit *nameEdit() const { return d.nameEdit; }
    QLabel *hint() const { return d.hintLabel; }
    QTableWidget *table() const { return d.boxTable; }
    QPushButton *editButton() const { return d.editModeButton; }
    QSpinBox *rows() const { return d.batchRowsSpin; }
    QSpinBox *cols() const { return d.batchColsSpin; }
    QDoubleSpinBox *cellWidth() const { return d.cellWidthSpin; }
    QDoubleSpinBox *spacing() const { return d.batchSpacingSpin; }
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
    void fireSideViewTimer() { d.sideViewTimerStep(); }
    bool sideViewTimerActive() const { return d.sideViewTimer->isActive(); }
};

namespace {

struct RecordingBoxEditor : OverheadBoxEditor {
    QWidget *view;
    std::function<void(const OverheadEditorBox &)> callback;
    OverheadEditorBox box;
    OverheadPointsPtr cloud;
    int setBoxCalls = 0;
    int pointSizeSeen = -1;
    int leafSeen = -1;
    bool preview = false;
    bool dragging = false;

    explicit RecordingBoxEditor(QWidget *parent) : view(new QWidget(parent)) {}
    QWidget *widget() override { return view; }
    void setCloud(const OverheadPointsPtr &points) override { cloud = points; }
    void setBox(const OverheadEditorBox &b) override
    {
        box = b;
        ++setBoxCalls;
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
        dragging = true;
        box.zMax = zMax;
        callback(box);
    }
};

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

RecordingBoxEditor *g_editor = nullptr;
RecordingClassPanel *g_classes = nullptr;
QStringList g_warnings;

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
    EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog, 3000));
    settle();
}

class OverheadDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        overheadTestApp();
        g_warnings.clear();
        OverheadAnnotateDialog::setWarningBox(
            [](QWidget *, const QString &title, const QString &text) { g_warnings << title + QLatin1Char('|') + text; });
        OverheadEditorParts parts;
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

    std::unique_ptr<OverheadAnnotateDialog> open(const std::vector<OverheadBox> &boxes, const QString &noun,
                                                 OverheadAnnotateDialog::ViewRecompute recompute = {})
    {
        auto dialog = std::make_unique<OverheadAnnotateDialog>(nullptr, QImage(), 0, 1000, 0, 1000, boxes, 100, 600,
                                                               OverheadColor{10, 20, 30}, noun, nullptr,
                                                               std::move(recompute), nullptr);
        return dialog;
    }

    static void storage(OverheadAnnotateDialog &dialog) { dialog.configureStorageMode({{0, "box"}, {3, "bag"}}, 2); }
};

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
        EXPECT_EQ(probe.worldBoxes()[0].name, dialog->boxes[0].name);
        EXPECT_EQ(probe.undoDepth(), k.accepted ? 1u : 0u);
    }
}

TEST_F(OverheadDialog, StorageOkChecksNameAndHeight)
{
    auto dialog = open({makeBox("1", 0, 100, 0, 100), makeBox("S7", 200, 300, 0, 100, 100, 100.5)}, kStorage);
    storage(*dialog);
    OverheadAnnotateDialogProbe probe{*dialog};
    showActive(*dialog);
    probe.ok();
    EXPECT_EQ(probe.hint()->text(), QStringLiteral("库位 S7 的高度范围无效"));
    EXPECT_NE(dialog->result(), QDialog::Accepted);

    probe.nameEdit()->clear();
    QTest::keyClick(probe.nameEdit(), Qt::Key_Return);
    EXPECT_EQ(dialog->boxes[0].name, QStringLiteral("1")) << "an empty name changes nothing";
    probe.ok();
    EXPECT_EQ(probe.hint()->text(), QStringLiteral("库位 ID 为空或重复，请修改后保存。"));
    EXPECT_TRUE(probe.nameEdit()->hasFocus());

    // Return in the name field commits it and keeps the dialog open.
    probe.nameEdit()->setText(QStringLiteral("A5"));
    QTest::keyClick(probe.nameEdit(), Qt::Key_Return);
    EXPECT_EQ(dialog->boxes[0].name, QStringLiteral("A5"));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_NE(dialog->result(), QDialog::Accepted);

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
    for (double z = 510; z <= 600; z += 10)
        g_editor->dragStep(z);
    EXPECT_EQ(dialog->boxes[0].zMax, 600);
    EXPECT_EQ(probe.undoDepth(), 1u);
    EXPECT_TRUE(probe.sideViewTimerActive());

    // Still dragging when the timer fires: the run goes on.
    probe.fireSideViewTimer();
    EXPECT_TRUE(probe.depthEditInProgress());
    g_editor->dragStep(650);
    g_editor->dragging = false;
    settle(250);
    EXPECT_FALSE(probe.depthEditInProgress());
    EXPECT_EQ(probe.undoDepth(), 1u);
    EXPECT_NEAR(probe.worldBoxes()[0].corners[1][2], 650, 1e-9);

    probe.undo();
    EXPECT_EQ(dialog->boxes[0].zMax, 500);
    EXPECT_EQ(probe.undoDepth(), 0u);
    probe.undo();
    EXPECT_EQ(probe.hint()->text(), QStringLiteral("没有可撤回的画框操作"));
}

TEST_F(OverheadDialog, UndoHistoryCaps)
{
    for (bool storageSlots : {true, false}) {
        auto dialog = open({makeBox("1", 0, 100, 0, 100)}, kStorage);
        if (storageSlots)
            storage(*dialog);
        OverheadAnnotateDialogProbe probe{*dialog};
        const std::size_t cap = storageSlots ? 30 : 100;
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
    dialog->canvas->takenNames = dialog->takenNames;
    OverheadAnnotateDialogProbe probe{*dialog};
    // With nothing selected the Z fields keep what was typed and feed the batch, reversed or not.
    dialog->canvas->selectIndex(-1);
    probe.zMin()->setValue(700);  // entered reversed: the batch orders them
    probe.zMax()->setValue(200);
    probe.rows()->setValue(2);
    probe.cols()->setValue(3);
    probe.toggleBatch();
    ASSERT_TRUE(dialog->canvas->batchActive);
    probe.toggleBatch();
    ASSERT_FALSE(dialog->canvas->batchActive);
    ASSERT_EQ(dialog->boxes.size(), 8u);
    QStringList names;
    for (std::size_t i = 2; i < 8; ++i)
        names << dialog->boxes[i].name;
    EXPECT_EQ(names, (QStringList{"4", "5", "6", "7", "8", "9"}));
    EXPECT_EQ(dialog->boxes[2].zMin, 200);
    EXPECT_EQ(dialog->boxes[2].zMax, 700);
    EXPECT_EQ(dialog->boxes[2].mode, 2);
    EXPECT_EQ(dialog->canvas->currentSelection(), (std::vector<int>{2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(probe.worldBoxes().size(), 8u);
    EXPECT_EQ(probe.hint()->text(), QStringLiteral("已批量创建 6 个库位"));

    probe.undo();
    EXPECT_EQ(dialog->boxes.size(), 2u);
    EXPECT_EQ(probe.worldBoxes().size(), 2u);
}

TEST_F(OverheadDialog, CellSizeSetsTheRegionAndEditModeCancels)
{
    auto dialog = open({}, kStorage);
    storage(*dialog);
    OverheadAnnotateDialogProbe probe{*dialog};
    probe.cols()->setValue(3);
    probe.spacing()->setValue(50);
    probe.cellWidth()->setValue(200);
    probe.toggleBatch();
    ASSERT_TRUE(dialog->canvas->batchActive);
    const double centre = (dialog->canvas->viewXMinimum() + dialog->canvas->viewXMaximum()) / 2;
    EXPECT_NEAR(dialog->canvas->batchXMax - dialog->canvas->batchXMin, 700, 1e-9);
    EXPECT_NEAR((dialog->canvas->batchXMin + dialog->canvas->batchXMax) / 2, centre, 1e-9);
    EXPECT_NEAR(probe.cellWidth()->value(), 200, 1e-9);

    // The mode buttons are disabled during the preview; switching to edit mode by any other way ends it.
    EXPECT_FALSE(probe.editButton()->isEnabled());
    probe.editMode(0);
    EXPECT_FALSE(dialog->canvas->batchActive);
    EXPECT_EQ(dialog->canvas->createEnabled, 0);
    EXPECT_TRUE(probe.hint()->text().startsWith(QStringLiteral("空白处拖拽新建库位")));
    EXPECT_TRUE(dialog->boxes.empty());
}

TEST_F(OverheadDialog, FullScreenModes)
{
    auto dialog = open({makeBox("1", 0, 100, 0, 100)}, kStorage);
    OverheadAnnotateDialogProbe probe{*dialog};
    showActive(*dialog);
    QTest::keyClick(dialog.get(), Qt::Key_F11);
    settle();
    EXPECT_TRUE(dialog->windowState() & Qt::WindowFullScreen);
    EXPECT_FALSE(probe.group3d()->isVisible());
    EXPECT_FALSE(probe.dock()->isVisible());
    QTest::keyClick(dialog.get(), Qt::Key_F11);
    settle();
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
    EXPECT_EQ(remove->toolTip(), QStringLiteral("删除库位“&lt;b&gt;x&lt;/b&gt;”"));
}

TEST_F(OverheadDialog, CorrectionKeepsBoxesInTheWorld)
{
    int calls = 0;
    auto recompute = [&calls](const OverheadViewCorrection &) {
        ++calls;
        auto points = std::make_shared<OverheadPointList>();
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
    OverheadViewCorrection rolled = dialog->correction;
    rolled.pivotX = 500;
    rolled.rx = 5;
    dialog->applyViewCorrection(rolled, true);
    EXPECT_EQ(calls, 2);
    EXPECT_GT(dialog->boxes[0].zMax, 400) << "a rolled view encloses the tilted box";
    EXPECT_EQ(probe.undoDepth(), 0u);
    rolled.rx = 0;
    dialog->applyViewCorrection(rolled, true);
    EXPECT_NEAR(dialog->boxes[0].yMin, 0, 1e-9);
    EXPECT_NEAR(dialog->boxes[0].yMax, 100, 1e-9);
    EXPECT_NEAR(dialog->boxes[0].zMin, 10, 1e-9);
    EXPECT_NEAR(dialog->boxes[0].zMax, 400, 1e-9);
    EXPECT_EQ(dialog->correction.rx, 0);
}

TEST_F(OverheadDialog, EmbeddedBoxEditorFollowsAndEdits)
{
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

    editor->axisSpin(5)->setValue(320);
    EXPECT_EQ(dialog->boxes[1].zMax, 320);
    editor->axisSpin(5)->setValue(340);
    EXPECT_EQ(probe.undoDepth(), 1u) << "one run of edits is one step";
    settle(300);
    EXPECT_FALSE(probe.depthEditInProgress());
    editor->axisSpin(0)->setValue(310);
    EXPECT_EQ(dialog->boxes[1].xMin, 310);
    EXPECT_EQ(probe.undoDepth(), 2u);
    probe.undo();
    probe.undo();
    EXPECT_EQ(dialog->boxes[1].zMax, 250);
    EXPECT_EQ(editor->box().maxZ, 250);
}

TEST_F(OverheadDialog, ClassToggleSkipsThreeDOnlySlots)
{
    OverheadBox both = makeBox("1", 0, 100, 0, 100);
    both.classIds = {5, 2, 5};
    OverheadBox threeD = makeBox("2", 200, 300, 0, 100);
    threeD.mode = 1;
    OverheadBox byDefault = makeBox("3", 400, 500, 0, 100);
    auto dialog = open({both, threeD, byDefault}, kStorage);
    storage(*dialog);
    OverheadAnnotateDialogProbe probe{*dialog};
    dialog->canvas->setSelection({0, 1, 2});
    settle(5);
    EXPECT_EQ(g_classes->selected.size(), 2u) << "the 3D-only slot has no classes to show";
    ASSERT_TRUE(g_classes->toggle);
    g_classes->toggle(3, true);
    EXPECT_EQ(dialog->boxes[0].classIds, (std::vector<int>{2, 3, 5}));
    EXPECT_TRUE(dialog->boxes[1].classIds.empty());
    EXPECT_EQ(dialog->boxes[2].classIds, std::vector<int>{3});
    EXPECT_EQ(probe.worldBoxes()[0].classIds, (std::vector<int>{2, 3, 5}));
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
    dialog->configureStorageMode({{0, QStringLiteral("box")}, {4, QStringLiteral("bag")}, {-1, QStringLiteral("x")}}, 2);
    dialog->canvas->setSelection({0, 1});
    settle(5);
    auto *list = dialog->findChild<QListWidget *>();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 2) << "negative ids are dropped";
    EXPECT_EQ(list->item(1)->checkState(), Qt::PartiallyChecked) << "one of two selected slots carries class 4";
    list->item(1)->setCheckState(Qt::Checked);  // the user ticks "bag" for both
    EXPECT_EQ(dialog->boxes[0].classIds, std::vector<int>{4});
    EXPECT_EQ(dialog->boxes[1].classIds, std::vector<int>{4});
    settle(5);
    EXPECT_EQ(list->item(1)->checkState(), Qt::Checked);
}
