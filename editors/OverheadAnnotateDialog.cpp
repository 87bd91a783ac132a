// The top-view dialog as a whole: it puts the view (canvas, side profiles, 3D editor) beside the tool dock, and keeps
// undo, OK, full screen, the warnings, language switches, the view correction and the 3D editor in step.
#include "editors/OverheadAnnotateDialog.h"
#include "app/Repolish.h"

#include "app/i18n/LanguageManager.h"
#include "app/i18n/NumberText.h"
#include "app/widgets/MessageBoxes.h"
#include "editors/OverheadDepthEditor.h"
#include "editors/OverheadSideProfile.h"
#include "live/render/RenderSettings.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QRegularExpression>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdint>
#include <limits>

using rq6ui::setStyleRole;

namespace {

// These untranslated nouns double as mode keys: the constructor compares targetNoun with them to
// choose volume mode and to allow batch creation. Translation happens only in noun(), so the
// comparison does not depend on the interface language.
const char kStorageNoun[] = "库位";
const char kVolumeNoun[] = "检测区域";
constexpr int kVolumeLimit = 5;
// Undo depth in steps. Each step holds a full copy of the box list, not a difference.
constexpr std::size_t kStorageUndoSteps = 30;
constexpr std::size_t kUndoSteps = 100;

// One hook serves the whole process, so a replacement set through setWarningBox affects every
// dialog, including those already open. An empty function silences the warnings, because warn()
// tests the hook before calling it.
OverheadAnnotateDialog::WarningBox &warningBoxHook()
{
    static OverheadAnnotateDialog::WarningBox hook = [](QWidget *parent, const QString &title, const QString &text) {
        rq6ui::warningBox(parent, title, text, QMessageBox::Ok);
    };
    return hook;
}

OverheadEditorBox editorBoxOf(const OverheadBox &box)
{
    OverheadEditorBox out;
    out.xMin = box.xMin;
    out.xMax = box.xMax;
    out.yMin = box.yMin;
    out.yMax = box.yMax;
    out.zMin = box.zMin;
    out.zMax = box.zMax;
    return out;
}

} // namespace

// The position is limited to the palette: with five boxes present the next position is 5, which
// yields the last colour instead of reading past the array.
OverheadColor overheadVolumeColor(int position)
{
    static const OverheadColor palette[kVolumeLimit] = {
        {255, 32, 64}, {0, 230, 100}, {139, 0, 0}, {0, 100, 0}, {0, 80, 255}};
    return palette[std::clamp(position, 0, kVolumeLimit - 1)];
}

bool isOverheadRegionId(const QString &name)
{
    // The pattern refuses zero, signs and leading zeros, and its limit of ten digits keeps
    // toLongLong from overflowing. The range check is still needed: 2147483647 passes, while
    // 2147483648 matches the pattern but does not fit 32 bits.
    static const QRegularExpression canonical(QStringLiteral("^[1-9][0-9]{0,9}$"));
    if (!canonical.match(name).hasMatch())
        return false;
    return name.toLongLong() <= std::numeric_limits<std::int32_t>::max();
}

void OverheadAnnotateDialog::setWarningBox(WarningBox box)
{
    warningBoxHook() = std::move(box);
}

OverheadAnnotateDialog::OverheadAnnotateDialog(QWidget *parent, const QImage &topView, double xMin, double xMax,
                                               double yMin, double yMax, const std::vector<OverheadBox> &initialBoxes,
                                               double defaultZMin, double defaultZMax, OverheadColor color,
                                               const QString &noun, SideViewRenderer renderer,
                                               ViewRecompute recompute, AutoLeveler leveler)
    : QDialog(parent)
{
    setProperty("role", QStringLiteral("featureDialog"));
    boxes = initialBoxes;
    // worldBoxes runs parallel to boxes, index by index, and does not depend on the view
    // correction. Each correction derives boxes from it again, so every edit of one list has to
    // reach the other.
    worldBoxes = buildWorldBoxes(boxes);
    // An empty or reversed range becomes an extent of 1e-6, so both extents are always positive.
    dataWidth = xMax - xMin > 1e-6 ? xMax - xMin : 1e-6;
    dataHeight = yMax - yMin > 1e-6 ? yMax - yMin : 1e-6;
    defaultColor = color;
    targetNoun = noun.trimmed().isEmpty() ? QString::fromUtf8(kStorageNoun) : noun.trimmed();
    sideViewRenderer = std::move(renderer);
    viewRecompute = std::move(recompute);
    autoLeveler = std::move(leveler);

    volumeMode = targetNoun == QString::fromUtf8(kVolumeNoun);
    batchAllowed = targetNoun == QString::fromUtf8(kStorageNoun);
    limitWarningDue = volumeMode && boxes.size() > static_cast<std::size_t>(kVolumeLimit);
    // The canvas does not exist yet, so this call colours only the boxes and their world copies;
    // the colour for new boxes is set below, once the canvas has been created.
    applyVolumePalette();
    setWindowTitle(uiText("%1空间标定与画框").arg(this->noun()));
    placeWindow();

    canvas = new OverheadCanvas(this);
    canvas->setTopView(topView, xMin, xMax, yMin, yMax);
    // The canvas works on the dialog's own vector through this pointer, not on a copy. Its indices
    // are therefore valid for boxes directly.
    canvas->boxes = &boxes;
    const OverheadColor newColor = volumeMode ? overheadVolumeColor(static_cast<int>(boxes.size())) : defaultColor;
    canvas->newBoxR = newColor.r;
    canvas->newBoxG = newColor.g;
    canvas->newBoxB = newColor.b;
    canvas->newBoxZMin = defaultZMin;
    canvas->newBoxZMax = defaultZMax;
    canvas->boxLimit = volumeMode ? kVolumeLimit : -1;

    // A registered factory replaces the standard editor and may return null, which is why uses of
    // depthEditor are guarded.
    depthEditor = overheadEditorParts().boxEditor ? overheadEditorParts().boxEditor(this)
                                                  : std::make_unique<OverheadDepthEditor>(this);
    pointSize = std::clamp(renderPointSize(), 1, 12);
    displayLeaf = std::clamp(renderDownsampleLeafSize(), 0, 1000);
    canvas->setRenderSettings(pointSize, displayLeaf);
    if (depthEditor) {
        depthEditor->setPointSize(pointSize);
        depthEditor->setDisplayLeafSize(displayLeaf);
        depthEditor->setCompactMode(true);
        depthEditor->setHint(uiText("3D 六轴精调：拖动六个方向调整 XYZ 边界；切回俯视可新建、批量和选择。"));
        depthEditor->setBoxChangedCallback([this](const OverheadEditorBox &box) { onDepthBoxChanged(box); });
    }

    // Created before buildWindow, which connects its timeout. Being single-shot, it runs again
    // only when an edit or sideViewTimerStep starts it.
    sideViewTimer = new QTimer(this);
    sideViewTimer->setSingleShot(true);
    sideViewTimer->setInterval(160);

    buildWindow(defaultZMin, defaultZMax);

    rebuildBoxTable();
    if (!boxes.empty() && canvas->currentIndex() < 0)
        canvas->selectIndex(0);
    // With a recompute function the initial correction goes through the full path, which replaces
    // the image and points and refreshes the side views and the 3D editor itself. Otherwise those
    // two are refreshed directly.
    if (viewRecompute) {
        applyViewCorrection(correction, true);
    } else {
        refreshSideViews();
        syncDepthEditorFromSelection();
    }
    // The baselines are taken only now, after the initial correction has rewritten boxes, so
    // opening the window does not itself count as an edit.
    captureUndoBaseline();
    openedBoxes = boxes;
    openedCorrection = correction;
    // Deferred to the event loop so that the message does not interrupt construction; with `this`
    // as context the call is dropped if the dialog is destroyed first.
    if (limitWarningDue)
        QTimer::singleShot(0, this, [this] { warnBoxLimitAtOpen(); });
}

OverheadAnnotateDialog::~OverheadAnnotateDialog()
{
    // The editors' widgets belong to the Qt parent chain; their adapters must not call back while it is torn down.
    if (depthEditor)
        depthEditor->setBoxChangedCallback({});
    if (classSelector)
        classSelector->setToggleCallback({});
}

QString OverheadAnnotateDialog::noun() const
{
    return LanguageManager::translate(targetNoun);
}

void OverheadAnnotateDialog::warn(const QString &title, const QString &text)
{
    if (warningBoxHook())
        warningBoxHook()(this, title, text);
}

void OverheadAnnotateDialog::placeWindow()
{
    setMinimumSize(720, 480);
    QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        setMinimumSize(900, 600);
        resize(1240, 760);
    } else {
        const QRect area = screen->availableGeometry();
        const int w = area.width();
        const int h = area.height();
        // A usable area of 1920 x 1040 gives a minimum of 900 x 600 and a size of 1400 x 900. An
        // area of 800 x 600 gives a minimum of 768 x 568, and the size equals it, because 752 x
        // 552 would fall below.
        const int minW = std::clamp(w - 32, 720, 900);
        const int minH = std::clamp(h - 32, 480, 600);
        setMinimumSize(minW, minH);
        resize(std::min(std::max(minW, w - 48), 1400), std::min(std::max(minH, h - 48), 900));
        // Has to follow resize, because rect() must already have the final size for the window to
        // be centred.
        move(area.center() - rect().center());
    }
    setSizeGripEnabled(true);
}

void OverheadAnnotateDialog::buildWindow(double defaultZMin, double defaultZMax)
{
    // The order matters: the dock is built and its height bounds are applied first, then the left
    // area, which creates leftArea and canvasFullButton. The shortcuts below need both.
    QWidget *dock = buildRightDock(defaultZMin, defaultZMax);
    onZBoundsEdited();
    QWidget *left = buildLeftArea();

    // Select-all and Delete act only while the focus is inside the left area, so text fields in
    // the dock keep their usual meaning for these keys. Undo and F11 below apply to the whole
    // window.
    auto *selectAll = new QShortcut(QKeySequence::SelectAll, leftArea);
    selectAll->setContext(Qt::WidgetWithChildrenShortcut);
    connect(selectAll, &QShortcut::activated, this, [this] {
        if (!canvas->batchActive)
            canvas->selectAll();
    });
    auto *remove = new QShortcut(QKeySequence(Qt::Key_Delete), leftArea);
    remove->setContext(Qt::WidgetWithChildrenShortcut);
    connect(remove, &QShortcut::activated, this, [this] {
        if (!canvas->batchActive)
            canvas->removeSelected();
    });
    auto *undo = new QShortcut(QKeySequence::Undo, this);
    undo->setContext(Qt::WindowShortcut);
    connect(undo, &QShortcut::activated, this, [this] { undoLastEdit(); });
    auto *fullScreen = new QShortcut(QKeySequence(Qt::Key_F11), this);
    fullScreen->setContext(Qt::WindowShortcut);
    connect(fullScreen, &QShortcut::activated, canvasFullButton, &QToolButton::toggle);

    connect(canvas, &OverheadCanvas::boxLimitReached, this, [this](int maximum) { warnBoxLimit(maximum); });
    connect(sideViewTimer, &QTimer::timeout, this, [this] { sideViewTimerStep(); });
    connect(canvas, &OverheadCanvas::selectionChanged, this, &OverheadAnnotateDialog::onSelectionChanged);
    connect(canvas, &OverheadCanvas::boxGeometriesEdited, this, &OverheadAnnotateDialog::onBoxGeometriesEdited);
    connect(canvas, &OverheadCanvas::boxesInserted, this, &OverheadAnnotateDialog::onBoxesInserted);
    connect(canvas, &OverheadCanvas::boxesRemoved, this, &OverheadAnnotateDialog::onBoxesRemoved);
    connect(canvas, &OverheadCanvas::boxesModified, this, &OverheadAnnotateDialog::onCanvasModified);
    // During a canvas drag the number fields and the 3D box follow at once, while the side views
    // wait for the timer.
    connect(canvas, &OverheadCanvas::geometryPreviewChanged, this, [this] {
        refreshSelectedBoxFields();
        syncDepthEditorFromSelection();
        // A running timer is not restarted. Restarting it on each change would postpone the side
        // views until the mouse rests; this way they refresh about every 160 ms during a drag.
        if (!sideViewTimer->isActive())
            sideViewTimer->start();
    });
    connect(canvas, &OverheadCanvas::batchPreviewCanceled, this, &OverheadAnnotateDialog::cancelBatchCreate);
    connect(canvas, &OverheadCanvas::batchRegionChanged, this, &OverheadAnnotateDialog::updateCellSizeSpins);
    connect(&LanguageManager::instance(), &LanguageManager::languageChanged, this, [this] { retranslate(); });
    applyEditModeUi();

    auto *mainLayout = new QHBoxLayout(this);
    mainLayout->setContentsMargins(8, 8, 8, 8);
    mainLayout->setSpacing(8);
    mainLayout->addWidget(left, 1);
    mainLayout->addWidget(dock, 0);
}

QWidget *OverheadAnnotateDialog::buildLeftArea()
{
    leftArea = new QWidget(this);
    leftArea->setStyleSheet(QStringLiteral("background:transparent;"));
    auto *leftLayout = new QVBoxLayout(leftArea);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(8);
    auto *splitter = new QSplitter(Qt::Horizontal, leftArea);
    splitter->setChildrenCollapsible(false);
    leftLayout->addWidget(splitter, 1);

    auto *group2d = new QGroupBox(uiText("俯视标定与画框"), splitter);
    setStyleRole(group2d, "card");
    auto *layout2d = new QVBoxLayout(group2d);
    layout2d->setContentsMargins(0, 0, 0, 0);
    layout2d->setSpacing(8);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(8, 4, 8, 0);
    auto *caption = new QLabel(uiText("2D 视图 · 鼠标滚轮缩放"), group2d);
    setStyleRole(caption, "faint");
    header->addWidget(caption);
    header->addStretch();
    auto tool = [group2d, header](const char *text, const char *tip) {
        auto *button = new QToolButton(group2d);
        button->setText(uiText(text));
        button->setToolTip(uiText(tip));
        button->setAutoRaise(true);
        // Clicking a tool leaves the keyboard focus where it was, so the shortcuts of the left
        // area go on working after a zoom.
        button->setFocusPolicy(Qt::NoFocus);
        header->addWidget(button);
        return button;
    };
    QToolButton *zoomIn = tool("＋", "放大 2D 视图（也可滚轮向上）");
    QToolButton *zoomOut = tool("－", "缩小并扩展点云外可画范围（也可滚轮向下）");
    QToolButton *fit = tool("适应", "恢复到点云投影范围");
    canvasFullButton = tool("2D 全屏", "仅保留俯视画框区域并进入全屏；再次点击或按 F11 恢复");
    canvasFullButton->setCheckable(true);
    connect(zoomIn, &QToolButton::clicked, canvas, &OverheadCanvas::zoomIn);
    connect(zoomOut, &QToolButton::clicked, canvas, &OverheadCanvas::zoomOut);
    connect(fit, &QToolButton::clicked, canvas, &OverheadCanvas::resetView);
    connect(canvasFullButton, &QToolButton::toggled, this, [this](bool on) { setCanvasFullScreen(on); });
    layout2d->addLayout(header);
    // The canvas was created as a child of the dialog because the constructor needs it before this
    // group exists; here it moves to its place.
    canvas->setParent(group2d);
    canvas->setToolTip(uiText("滚轮缩放；中键拖动可左右/上下平移；缩小后可在点云范围外继续创建或扩展区域"));
    layout2d->addWidget(canvas, 1);
    // Without a source for profiles no cards are made and both labels stay null, which
    // refreshSideViews takes as its signal to do nothing.
    if (sideViewRenderer || viewRecompute) {
        auto *row = new QHBoxLayout;
        auto sideCard = [group2d, row](const char *title) {
            auto *card = new QGroupBox(uiText(title), group2d);
            setStyleRole(card, "card");
            auto *cardLayout = new QVBoxLayout(card);
            cardLayout->setContentsMargins(6, 8, 6, 6);
            auto *label = new QLabel(card);
            label->setAlignment(Qt::AlignCenter);
            label->setWordWrap(true);
            label->setMinimumSize(120, 100);
            label->setStyleSheet(QStringLiteral("background:#10151c;color:#9aa4b2;border:1px solid #344154;"));
            cardLayout->addWidget(label);
            row->addWidget(card, 1);
            return label;
        };
        sideViewXZ = sideCard("X-Z 侧视");
        sideViewYZ = sideCard("Y-Z 侧视");
        layout2d->addLayout(row);
    }

    group3d = new QGroupBox(uiText("3D 六轴精调"), splitter);
    setStyleRole(group3d, "card");
    group3d->setToolTip(uiText("对当前选中的%1进行六面和整体位置精调").arg(noun()));
    auto *layout3d = new QVBoxLayout(group3d);
    layout3d->setContentsMargins(4, 6, 4, 4);
    if (depthEditor)
        layout3d->addWidget(depthEditor->widget(), 1);
    splitter->addWidget(group2d);
    splitter->addWidget(group3d);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 1);
    return leftArea;
}

int OverheadAnnotateDialog::currentIndex() const
{
    return canvas ? canvas->currentIndex() : -1;
}

int OverheadAnnotateDialog::effectiveMode(const OverheadBox &box) const
{
    // A negative mode means that the box has none of its own and follows the dialog's default.
    return box.mode < 0 ? defaultMode : box.mode;
}

QString OverheadAnnotateDialog::defaultHintText() const
{
    return uiText("空白处拖拽新建%1；拖动框体移动；拖四角调整 X/Y；右键拖动可多选；Ctrl+A 全选，Delete 删除，Ctrl+Z "
                  "撤回；右侧可编辑 XYZ 范围并同步所选轴")
        .arg(noun());
}

// ---- undo ----

void OverheadAnnotateDialog::recordUndoStep()
{
    // Runs after an edit: boxes already holds the new state and the baseline still the previous
    // one, so the baseline is what gets pushed. Calls that changed nothing, or that come while an
    // undo is being restored, add no step.
    if (restoringUndo || sameOverheadBoxes(boxes, undoBaseBoxes))
        return;
    undoStack.push_back({undoBaseBoxes, undoBaseSelection});
    const std::size_t cap = storageMode ? kStorageUndoSteps : kUndoSteps;
    if (undoStack.size() > cap)
        undoStack.erase(undoStack.begin());
    captureUndoBaseline();
}

void OverheadAnnotateDialog::captureUndoBaseline()
{
    // Boxes and selection are captured together, so that an undo brings back the selection
    // belonging to that state. Every change that should not become a step of its own must end
    // here, or the next recorded step would take it along.
    undoBaseBoxes = boxes;
    undoBaseSelection = canvas ? canvas->currentSelection() : std::vector<int>();
}

void OverheadAnnotateDialog::undoLastEdit()
{
    // A batch preview is not part of the undo history, so undo does nothing until the batch has
    // been finished or cancelled.
    if (canvas->batchActive)
        return;
    if (undoStack.empty()) {
        hintLabel->setText(uiText("没有可撤回的画框操作"));
        return;
    }
    OverheadUndoSnapshot snapshot = std::move(undoStack.back());
    undoStack.pop_back();
    // Blocks recordUndoStep while the canvas selection is being set, so that handlers triggered by
    // it cannot push the state that is just being undone.
    restoringUndo = true;
    boxes = std::move(snapshot.boxes);
    // Snapshots hold only view boxes, so the world copies are derived again with the current
    // matrix. That is valid because applyViewCorrection empties the history: every remaining
    // snapshot was taken under this correction.
    rebuildWorldBoxes();
    canvas->boxes = &boxes;
    canvas->update();
    // Indices outside the restored list are dropped before the selection reaches the canvas.
    std::vector<int> valid;
    for (int index : snapshot.selection)
        if (index >= 0 && static_cast<std::size_t>(index) < boxes.size())
            valid.push_back(index);
    canvas->setSelection(valid);
    restoringUndo = false;
    // The restored state becomes the new baseline. After edits A to B, undo brings back A; were
    // the baseline still B, the next edit would push B and a later undo would lead there.
    captureUndoBaseline();
    rebuildBoxTable();
    onSelectionChanged();
    hintLabel->setText(uiText("已撤回上一步画框操作（Ctrl+Z）"));
}

void OverheadAnnotateDialog::rebuildWorldBoxes()
{
    worldBoxes.clear();
    for (const OverheadBox &box : boxes)
        appendWorldBox(worldBoxes, box, correctionMatrix);
}

// ---- palette, OK, full screen, warnings, languages ----

void OverheadAnnotateDialog::applyVolumePalette()
{
    if (!volumeMode)
        return;
    // Colours belong to positions, not to boxes: after the first region is deleted, the former
    // second one moves to index 0 and takes the first colour. The world copies are updated too, or
    // the next correction would bring the old colours back.
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const OverheadColor c = overheadVolumeColor(static_cast<int>(i));
        boxes[i].r = c.r;
        boxes[i].g = c.g;
        boxes[i].b = c.b;
        updateWorldBoxAttributes(worldBoxes, static_cast<int>(i), boxes[i]);
    }
    if (canvas) {
        const OverheadColor next = overheadVolumeColor(static_cast<int>(boxes.size()));
        canvas->newBoxR = next.r;
        canvas->newBoxG = next.g;
        canvas->newBoxB = next.b;
        canvas->update();
    }
}

void OverheadAnnotateDialog::onAccept()
{
    if (canvas->batchActive) {
        // While a batch is active, toggling asks for it to be completed. If it is still active
        // afterwards, it could not be completed and the dialog stays open.
        toggleBatchCreate();
        if (canvas->batchActive)
            return;
    }
    // The canvas limit concerns new boxes only; a list that was already too long when the dialog
    // opened is stopped here.
    if (volumeMode && boxes.size() > static_cast<std::size_t>(kVolumeLimit)) {
        warn(uiText("检测区域数量超限"),
             uiText("当前配置包含 %1 个检测区域，系统最多支持 %2 个。").arg(boxes.size()).arg(kVolumeLimit)
                 + QLatin1Char('\n')
                 + uiText("为避免丢失已有数据，本窗口不会覆盖保存；请先删除至 %2 个以内。").arg(kVolumeLimit));
        return;
    }
    if (storageMode) {
        // First tries to store the text of the name field. If the stored name still differs from
        // the field, the text was not taken over, and closing now would lose what the user typed.
        commitNameEdit(false);
        const int c = currentIndex();
        const QString field = nameEdit->text().trimmed();
        if (c >= 0 && (field.isEmpty() || boxes[static_cast<std::size_t>(c)].name != field)) {
            hintLabel->setText(uiText("库位 ID 为空或重复，请修改后保存。"));
            nameEdit->setFocus();
            return;
        }
        // Every box is checked, not just the selected one. A height below 1 is refused, which
        // covers reversed bounds as well: 100 to 100.5 fails, 100 to 101 passes.
        for (const OverheadBox &box : boxes)
            if (box.zMax - box.zMin < 1) {
                hintLabel->setText(uiText("库位 %1 的高度范围无效").arg(box.name));
                return;
            }
    }
    // Recolours by final position, so the accepted boxes carry the palette order whatever was
    // added or removed before.
    applyVolumePalette();
    accept();
}

void OverheadAnnotateDialog::setDialogFullScreen(bool on)
{
    if (on)
        showFullScreen();
    else
        showNormal();
    dockToggle->setIcon(style()->standardIcon(on ? QStyle::SP_TitleBarNormalButton : QStyle::SP_TitleBarMaxButton));
    dockToggle->setToolTip(on ? uiText("退出全屏") : uiText("全屏"));
}

void OverheadAnnotateDialog::setCanvasFullScreen(bool on)
{
    if (on) {
        // Read before showFullScreen changes the window state, so that leaving full screen can
        // return to a maximised or a normal window.
        setProperty("rq6_overhead_was_maximized", isMaximized());
        group3d->hide();
        rightDock->hide();
        canvasFullButton->setText(uiText("退出全屏"));
        showFullScreen();
    } else {
        group3d->show();
        rightDock->show();
        canvasFullButton->setText(uiText("2D 全屏"));
        if (property("rq6_overhead_was_maximized").toBool())
            showMaximized();
        else
            showNormal();
    }
}

void OverheadAnnotateDialog::warnBoxLimitAtOpen()
{
    if (!limitWarningDue)
        return;
    // Cleared before the message is shown, so that a further call while the message is open does
    // not show it twice.
    limitWarningDue = false;
    warn(uiText("检测区域数量超限"),
         uiText("当前回填了 %1 个检测区域，已超过最多 %2 个的限制。").arg(boxes.size()).arg(kVolumeLimit)
             + QLatin1Char('\n')
             + uiText("窗口已保留全部原数据，不会静默截断；删除至 %2 个以内后才能保存。").arg(kVolumeLimit));
}

void OverheadAnnotateDialog::warnBoxLimit(int maximum)
{
    warn(uiText("检测区域数量超限"), uiText("体积检测最多只能配置 %1 个检测区域，本次新建已取消。").arg(maximum));
}

void OverheadAnnotateDialog::retranslate()
{
    // The general pass comes first. The composed texts, the batch controls, the table and the hint
    // are set afterwards, so the general pass cannot overwrite them.
    LanguageManager::retranslateTree(this);
    retranslateOwnTexts();
    setBatchUiActive(canvas->batchActive);
    applyEditModeUi();
    rebuildBoxTable();
    onSelectionChanged();
    hintLabel->setText(defaultHintText());
    // Applying the unchanged correction again also renews the correction label in the new language
    // and redraws the side views.
    if (viewRecompute) {
        applyViewCorrection(correction, true);
    } else {
        refreshSideViews();
    }
}

void OverheadAnnotateDialog::retranslateOwnTexts()
{
    // Texts containing the noun are assembled again from their templates, because the noun itself
    // changes with the language.
    setWindowTitle(uiText("%1空间标定与画框").arg(noun()));
    dockTitle->setText(uiText("%1标注工具").arg(noun()));
    boxTable->setHorizontalHeaderLabels({noun(), uiText("操作")});
    nameRowLabel->setText(uiText("%1名称").arg(noun()));
    group3d->setToolTip(uiText("对当前选中的%1进行六面和整体位置精调").arg(noun()));
    if (depthEditor)
        depthEditor->setHint(uiText("3D 六轴精调：拖动六个方向调整 XYZ 边界；切回俯视可新建、批量和选择。"));
    const QList<QAbstractButton *> buttons = buttonBox->buttons();
    // The label is chosen by role, so the order in which the platform arranges the buttons does
    // not matter.
    for (QAbstractButton *button : buttons)
        button->setText(buttonBox->buttonRole(button) == QDialogButtonBox::AcceptRole ? uiText("确定")
                                                                                     : uiText("取消"));
}

// ---- view correction, render settings, side views and the 3D editor ----

void OverheadAnnotateDialog::applyViewCorrection(const OverheadViewCorrection &next, bool updateFields)
{
    if (!viewRecompute)
        return;
    const OverheadMatrix m = overheadCorrectionMatrix(next);
    // Boxes are derived from the world copies, not from the present view boxes, so rounding does
    // not pile up over many small corrections. If not every box can be converted, the function
    // returns before anything has changed.
    std::vector<OverheadBox> candidates = boxesFromWorldBoxes(worldBoxes, m);
    if (candidates.size() != worldBoxes.size())
        return;
    OverheadViewData data = viewRecompute(next);
    boxes = std::move(candidates);
    canvas->setTopView(data.image, data.xMin, data.xMax, data.yMin, data.yMax);
    points = data.points;
    // The points must be in place before rebuildDisplayIndices, which picks the displayed subset
    // from them; the side views later reuse that subset.
    canvas->points = points;
    canvas->rebuildDisplayIndices();
    correctionMatrix = m;
    correction = next;
    refreshDepthEditorCloud();
    if (updateFields && rxSpin && rySpin && rzSpin && heightSpin) {
        // Marks the following setValue calls as coming from the program, so that spin box handlers
        // can tell them from user input and not start another correction.
        updatingCorrectionSpins = true;
        rxSpin->setValue(next.rx);
        rySpin->setValue(next.ry);
        rzSpin->setValue(next.rz);
        heightSpin->setValue(next.offsetZ);
        updatingCorrectionSpins = false;
    }
    rebuildBoxTable();
    canvas->update();
    refreshSideViews();
    syncDepthPreviewMode();
    // Older snapshots hold boxes in the coordinates of the previous view and would be misplaced in
    // this one, so the history starts afresh.
    undoStack.clear();
    captureUndoBaseline();
    if (correctionLabel)
        correctionLabel->setText(uiText("预览校正 Rx %1°  Ry %2°  Rz %3°  高度 %4 mm；确定后同步坐标")
                                     .arg(decimalText(next.rx, 2), decimalText(next.ry, 2),
                                          decimalText(next.rz, 2), decimalText(next.offsetZ, 1)));
}

void OverheadAnnotateDialog::setCorrectionPivot(double x, double y, double z)
{
    // Only stores the pivot; the matrix, boxes and image stay as they are until a correction is
    // applied.
    correction.pivotX = x;
    correction.pivotY = y;
    correction.pivotZ = z;
}

void OverheadAnnotateDialog::setRenderSettings(int size, int leaf)
{
    // Limits the size to 1 to 12 and the leaf to 0 to 1000, the same ranges as in the constructor:
    // size 0 becomes 1 and size 20 becomes 12.
    pointSize = size >= 13 ? 12 : (size > 0 ? size : 1);
    displayLeaf = leaf >= 1001 ? 1000 : (leaf < 0 ? 0 : leaf);
    canvas->setRenderSettings(pointSize, displayLeaf);
    if (depthEditor) {
        depthEditor->setPointSize(pointSize);
        depthEditor->setDisplayLeafSize(displayLeaf);
    }
    refreshSideViews();
}

void OverheadAnnotateDialog::refreshSideViews()
{
    if (!sideViewXZ || !sideViewYZ)
        return;
    const int c = currentIndex();
    if (c >= 0 && (points || sideViewRenderer)) {
        const OverheadBox &box = boxes[static_cast<std::size_t>(c)];
        for (bool alongX : {true, false}) {
            QLabel *label = alongX ? sideViewXZ : sideViewYZ;
            // The canvas has thinned this very list at this leaf already: both profiles draw from its subset.
            const std::vector<std::size_t> *shown = canvas ? canvas->displayedIndicesFor(points, displayLeaf) : nullptr;
            // Points held by the dialog take precedence. The lent renderer is called only without
            // points, and the condition above guarantees that it is set in that case. With points
            // but no matching subset, the profile does its own thinning at displayLeaf.
            const QImage image = !points ? sideViewRenderer(box, alongX)
                : shown                  ? renderSideProfile(points, *shown, box, alongX, pointSize)
                                         : renderSideProfile(points, box, alongX, pointSize, displayLeaf);
            if (image.isNull()) {
                label->setPixmap(QPixmap());
                label->setText(uiText("选区内无有效点云"));
            } else {
                label->setText(QString());
                label->setPixmap(QPixmap::fromImage(image));
            }
        }
        return;
    }
    for (QLabel *label : {sideViewXZ, sideViewYZ}) {
        label->setPixmap(QPixmap());
        label->setText(uiText("选择或新建一个%1").arg(noun()));
    }
}

void OverheadAnnotateDialog::refreshDepthEditorCloud()
{
    if (!depthEditor)
        return;
    // Loading a cloud can make the editor report a box. The flag keeps onDepthBoxChanged from
    // writing it into the selected region, and the sync afterwards gives the editor the real
    // selection again.
    syncingDepthEditor = true;
    depthEditor->setCloud(points);
    syncingDepthEditor = false;
    syncDepthEditorFromSelection();
}

void OverheadAnnotateDialog::syncDepthEditorFromSelection()
{
    if (!depthEditor)
        return;
    // The two sync functions call each other but cannot loop: this one hands over only when the
    // check box is set, the other hands back only when it is clear.
    if (previewAllCheck->isChecked()) {
        syncDepthPreviewMode();
        return;
    }
    const int c = currentIndex();
    // With nothing selected the editor goes into preview mode with an empty list, so there is no
    // box to drag.
    depthEditor->setPreviewMode(c < 0);
    depthEditor->setPreviewBoxes({});
    depthEditor->widget()->setEnabled(true);
    if (c >= 0) {
        // setBox may fire the change callback; without the flag, merely selecting a box would
        // count as an edit and reach the undo history.
        syncingDepthEditor = true;
        depthEditor->setBox(editorBoxOf(boxes[static_cast<std::size_t>(c)]));
        syncingDepthEditor = false;
    }
}

void OverheadAnnotateDialog::syncDepthPreviewMode()
{
    if (!depthEditor)
        return;
    const bool on = previewAllCheck->isChecked();
    depthEditor->setPreviewMode(on);
    if (!on) {
        depthEditor->setPreviewBoxes({});
        syncDepthEditorFromSelection();
        return;
    }
    std::vector<OverheadEditorPreview> previews;
    for (const OverheadBox &box : boxes)
        previews.push_back({editorBoxOf(box), box.name, box.r, box.g, box.b});
    depthEditor->setPreviewBoxes(previews);
    depthEditor->widget()->setEnabled(true);
}

void OverheadAnnotateDialog::onDepthBoxChanged(const OverheadEditorBox &edited)
{
    // Changes made by the dialog itself end here; only those from the user continue.
    if (syncingDepthEditor || !canvas)
        return;
    const int c = currentIndex();
    if (c < 0)
        return;
    OverheadBox &box = boxes[static_cast<std::size_t>(c)];
    // Only the six bounds are taken over; name, colour and mode of the box stay.
    box.xMin = edited.xMin;
    box.xMax = edited.xMax;
    box.yMin = edited.yMin;
    box.yMax = edited.yMax;
    box.zMin = edited.zMin;
    box.zMax = edited.zMax;
    // Without this the next view correction would derive the box from its old world copy and
    // discard the 3D edit.
    replaceWorldBox(worldBoxes, c, box, correctionMatrix);
    // A face drag changes the box many times a second; the whole run is one undo step.
    if (!depthEditInProgress) {
        // With baseline A and a drag through B and C, the first change pushes A and later ones
        // only move the baseline on to C. One undo then returns to A.
        recordUndoStep();
        depthEditInProgress = true;
    } else {
        captureUndoBaseline();
    }
    canvas->update();
    refreshSelectedBoxFields();
    if (!sideViewTimer->isActive())
        sideViewTimer->start();
}

void OverheadAnnotateDialog::sideViewTimerStep()
{
    refreshSideViews();
    // While a face is held the timer rearms itself, which keeps the side views moving and the undo
    // run open even when the mouse pauses.
    if (depthEditor && depthEditor->isDragging()) {
        sideViewTimer->start();
        return;
    }
    // The drag is over: the next 3D change starts a new undo step. The table and the selection
    // views are rebuilt only now, not on every change during the drag.
    depthEditInProgress = false;
    rebuildBoxTable();
    onSelectionChanged();
}
