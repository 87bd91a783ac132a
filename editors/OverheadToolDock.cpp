// The tool dock beside the top view: edit modes, the box list, the name and XYZ fields, the storage-slot classes,
// the batch-creation grid and OK/Cancel; and what the name, bound and class fields write into the boxes.
#include "editors/OverheadAnnotateDialog.h"
#include "app/Repolish.h"

#include "app/i18n/LanguageManager.h"
#include "editors/OverheadClassSelector.h"
#include "live/ResultReaders.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QSpinBox>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <set>

using rq6ui::setStyleRole;

namespace {

// Makes one of the six bound fields. The index only goes into the object name, stockBounds0 to
// stockBounds5 in the order X min, X max, Y min, Y max, Z min, Z max. The value is set before the
// caller connects anything, so the starting value runs no handler.
QDoubleSpinBox *makeBoundSpin(QWidget *parent, int index, double value)
{
    auto *spin = new QDoubleSpinBox(parent);
    // The range has to come before setValue: a fresh QDoubleSpinBox stops at 99.99, so a Z maximum
    // of 3000 would be cut down to that.
    spin->setRange(-100000, 100000);
    spin->setDecimals(1);
    spin->setSingleStep(10);
    spin->setSuffix(QStringLiteral(" mm"));
    // With tracking off, a typed number is reported once, when Enter is pressed or the field loses
    // focus. Otherwise typing 1200 would apply 1, 12, 120 and 1200 to the box, each with its own
    // undo step.
    spin->setKeyboardTracking(false);
    spin->setObjectName(QStringLiteral("stockBounds%1").arg(index));
    spin->setValue(value);
    // Down to the width its longest value needs, not its roomier size hint: two pairs side by side in the
    // longer languages were wider than the fixed-width dock.
    spin->setSizePolicy(QSizePolicy::Preferred, spin->sizePolicy().verticalPolicy());
    return spin;
}

QDoubleSpinBox *makeCellSpin(QWidget *parent)
{
    auto *spin = new QDoubleSpinBox(parent);
    spin->setRange(0, 100000);
    spin->setDecimals(1);
    spin->setSingleStep(10);
    // Qt shows this text in place of the lowest value, so a cell size of 0 reads as automatic.
    // Raising the lower end of the range would tie the text to another value.
    spin->setSpecialValueText(uiText("自动"));
    spin->setKeyboardTracking(false);
    return spin;
}

} // namespace

// Builds the dock from top to bottom and fills the member pointers that the handlers below use.
// The title row and the OK/Cancel box sit outside the scroll area, so they stay in view while the
// rest scrolls. viewRecompute and batchAllowed are read here, so they must be set before the call.
QWidget *OverheadAnnotateDialog::buildRightDock(double defaultZMin, double defaultZMax)
{
    rightDock = new QWidget(this);
    rightDock->setObjectName(QStringLiteral("rightDock"));
    rightDock->setFixedWidth(420);
    auto *dockLayout = new QVBoxLayout(rightDock);
    dockLayout->setContentsMargins(0, 0, 0, 0);
    dockLayout->setSpacing(6);

    auto *header = new QHBoxLayout;
    dockTitle = new QLabel(uiText("%1标注工具").arg(noun()), rightDock);
    setStyleRole(dockTitle, "headTitle");
    header->addWidget(dockTitle);
    header->addStretch();
    dockToggle = new QToolButton(rightDock);
    dockToggle->setCheckable(true);
    dockToggle->setAutoRaise(true);
    setStyleRole(dockToggle, "dockToggle");
    dockToggle->setIcon(style()->standardIcon(QStyle::SP_TitleBarMaxButton));
    dockToggle->setIconSize(QSize(18, 18));
    dockToggle->setToolTip(uiText("全屏"));
    dockToggle->setAccessibleName(uiText("全屏"));
    connect(dockToggle, &QToolButton::toggled, this, [this](bool on) { setDialogFullScreen(on); });
    header->addWidget(dockToggle);
    dockLayout->addLayout(header);

    auto *scroll = new QScrollArea(rightDock);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The bar is shown even when nothing needs scrolling, so the fields keep their width when the
    // hidden class panel appears and the column grows taller than the dock.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *content = new QWidget(scroll);
    content->setStyleSheet(QStringLiteral("background:transparent;"));
    content->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto *layout = new QVBoxLayout(content);
    // Points at the layout of the whole scrolling column, not at a separate one for the classes.
    classLayout = layout;
    layout->setContentsMargins(8, 8, 8, 12);
    layout->setSpacing(8);

    auto *modeTitle = new QLabel(uiText("操作模式"), content);
    setStyleRole(modeTitle, "headTitle");
    layout->addWidget(modeTitle);
    auto *modeRow = new QHBoxLayout;
    editModeButton = new QPushButton(uiText("编辑"), content);
    addModeButton = new QPushButton(uiText("编辑/添加"), content);
    editModeGroup = new QButtonGroup(this);
    editModeGroup->setExclusive(true);
    for (QPushButton *button : {editModeButton, addModeButton}) {
        button->setCheckable(true);
        button->setAutoExclusive(true);
        modeRow->addWidget(button, 1);
    }
    // The IDs 0 and 1 are what idClicked hands to onEditModeChanged. That signal follows a click
    // and not setChecked, so checking the edit button below does not run the handler.
    editModeGroup->addButton(editModeButton, 0);
    editModeGroup->addButton(addModeButton, 1);
    editModeButton->setChecked(true);
    connect(editModeGroup, &QButtonGroup::idClicked, this,
            &OverheadAnnotateDialog::onEditModeChanged);
    layout->addLayout(modeRow);
    modeHintLabel = new QLabel(content);
    modeHintLabel->setWordWrap(true);
    modeHintLabel->setTextFormat(Qt::PlainText);
    setStyleRole(modeHintLabel, "faint");
    layout->addWidget(modeHintLabel);
    if (viewRecompute)
        layout->addWidget(buildCorrectionPanel(content));
    hintLabel = new QLabel(defaultHintText(), content);
    hintLabel->setWordWrap(true);
    hintLabel->setTextFormat(Qt::PlainText);
    setStyleRole(hintLabel, "faint");
    layout->addWidget(hintLabel);

    auto *listRow = new QHBoxLayout;
    auto *listTitle = new QLabel(uiText("区域列表"), content);
    setStyleRole(listTitle, "headTitle");
    listRow->addWidget(listTitle);
    listRow->addStretch();
    previewAllCheck = new QCheckBox(uiText("预览全部"), content);
    setStyleRole(previewAllCheck, "viewOption");
    previewAllCheck->setToolTip(uiText("在右侧 3D 视图中显示全部区域；关闭后编辑当前选中区域"));
    connect(previewAllCheck, &QCheckBox::toggled, this, &OverheadAnnotateDialog::syncDepthPreviewMode);
    listRow->addWidget(previewAllCheck);
    layout->addLayout(listRow);

    // A row number doubles as an index into boxes: onTableSelectionChanged passes rows to the
    // canvas as its selection, and onClassToggled indexes boxes with that selection. Sorting the
    // table on its own would make edits land on the wrong box.
    boxTable = new QTableWidget(0, 2, content);
    boxTable->setHorizontalHeaderLabels({noun(), uiText("操作")});
    boxTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    boxTable->setSelectionMode(QAbstractItemView::SingleSelection);
    boxTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    boxTable->verticalHeader()->hide();
    boxTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    boxTable->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    boxTable->setAlternatingRowColors(true);
    boxTable->setMinimumHeight(160);
    connect(boxTable, &QTableWidget::itemSelectionChanged, this, [this] { onTableSelectionChanged(); });
    // This reports the one current row in every mode, while the connection above passes the full
    // set of selected rows on in storage mode only.
    connect(boxTable, &QTableWidget::currentCellChanged, this,
            [this](int row, int, int, int) { onListRowChanged(row); });
    layout->addWidget(boxTable, 1);

    auto *nameForm = new QFormLayout;
    nameEdit = new QLineEdit(content);
    // The pattern wants at least one character, so while the field is empty Qt holds back both
    // signals connected below and the box keeps its name.
    nameEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[A-Za-z0-9_-]+")), nameEdit));
    nameEdit->setPlaceholderText(QStringLiteral("1 / 2 / A01 ..."));
    nameRowLabel = new QLabel(uiText("%1名称").arg(noun()), content);
    nameForm->addRow(nameRowLabel, nameEdit);
    // Enter sends returnPressed and then editingFinished, so commitNameEdit runs twice. After a
    // successful rename the second run finds the name unchanged and returns. With nothing selected
    // only the first run says so, and merely leaving the field stays silent.
    connect(nameEdit, &QLineEdit::returnPressed, this, [this] { commitNameEdit(true); });
    connect(nameEdit, &QLineEdit::editingFinished, this, [this] { commitNameEdit(false); });
    layout->addLayout(nameForm);

    // A panel supplied through overheadEditorParts() takes the place of the built-in selector.
    // Either one reports through the same callback and starts hidden.
    classSelector = overheadEditorParts().classPanel ? overheadEditorParts().classPanel(content)
                                                     : std::make_unique<OverheadClassSelector>(content);
    classSelector->setToggleCallback([this](int classId, bool on) { onClassToggled(classId, on); });
    classSelector->widget()->hide();
    layout->addWidget(classSelector->widget());

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(6);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    auto *rangeTitle = new QLabel(uiText("XYZ 检测范围"), content);
    setStyleRole(rangeTitle, "headTitle");
    grid->addWidget(rangeTitle, 0, 0, 1, 4);
    // X and Y start at zero because no box is selected yet; only Z has defaults from the caller.
    const double initial[6] = {0, 0, 0, 0, defaultZMin, defaultZMax};
    std::array<QDoubleSpinBox *, 6> spins{};
    for (int i = 0; i < 6; ++i)
        spins[i] = makeBoundSpin(content, i, initial[i]);
    xMinSpin = spins[0];
    xMaxSpin = spins[1];
    yMinSpin = spins[2];
    yMaxSpin = spins[3];
    zMinSpin = spins[4];
    zMaxSpin = spins[5];
    const char *labels[6] = {"X 最小值", "X 最大值", "Y 最小值", "Y 最大值", "Z 最小值", "Z 最大值"};
    for (int i = 0; i < 6; ++i) {
        // Two label and field pairs to a row, below the title in row 0. For i = 3, Y max, the
        // label goes to row 2, column 2 and the field to row 2, column 3.
        grid->addWidget(new QLabel(uiText(labels[i]), content), 1 + i / 2, (i % 2) * 2);
        grid->addWidget(spins[i], 1 + i / 2, (i % 2) * 2 + 1);
    }
    // updatingControls is set while code fills the fields. Without the check, showing a box would
    // write it straight back and record an undo step for an edit nobody made.
    for (QDoubleSpinBox *spin : {xMinSpin, xMaxSpin, yMinSpin, yMaxSpin})
        connect(spin, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, [this] {
            if (!updatingControls)
                applyBoundSpinsToSelection();
        });
    // Z has its own handler because its fields also feed the canvas values for new boxes, even
    // when nothing is selected.
    for (QDoubleSpinBox *spin : {zMinSpin, zMaxSpin})
        connect(spin, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, [this] { onZBoundsEdited(); });
    layout->addLayout(grid);

    // Built even when batches are not allowed and then only hidden, so batchRowsSpin and the other
    // pointers are valid in both cases.
    batchPanel = buildBatchPanel();
    batchPanel->setVisible(batchAllowed);
    layout->addWidget(batchPanel);
    scroll->setWidget(content);
    dockLayout->addWidget(scroll, 1);

    buttonBox = new QDialogButtonBox(rightDock);
    QPushButton *ok = buttonBox->addButton(uiText("确定"), QDialogButtonBox::AcceptRole);
    QPushButton *cancel = buttonBox->addButton(uiText("取消"), QDialogButtonBox::RejectRole);
    setStyleRole(ok, "primary");
    setStyleRole(cancel, "secondary");
    // In a QDialog, Enter presses the default button. Without this, confirming a name or a bound
    // with Enter could also accept and close the dialog.
    for (QPushButton *button : {ok, cancel}) {
        button->setDefault(false);
        button->setAutoDefault(false);
    }
    connect(buttonBox, &QDialogButtonBox::accepted, this, [this] { onAccept(); });
    connect(buttonBox, &QDialogButtonBox::rejected, this, &OverheadAnnotateDialog::reject);
    dockLayout->addWidget(buttonBox);
    return rightDock;
}

// Makes the grid fields and the two batch buttons. Starting values are set before the connections
// at the end, so building the panel runs no batch handler.
QWidget *OverheadAnnotateDialog::buildBatchPanel()
{
    auto *panel = new QWidget(this);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto *form = new QFormLayout;
    const QString countTip = uiText("行数×列数决定批量创建的区域数量");
    batchRowsSpin = new QSpinBox(panel);
    batchRowsSpin->setObjectName(QStringLiteral("overheadBatchRows"));
    // With 50 as the limit on both sides a batch holds at most 2500 regions; it starts at 2 x 3 =
    // 6.
    batchRowsSpin->setRange(1, 50);
    batchRowsSpin->setValue(2);
    batchRowsSpin->setToolTip(countTip);
    batchColsSpin = new QSpinBox(panel);
    batchColsSpin->setObjectName(QStringLiteral("overheadBatchCols"));
    batchColsSpin->setRange(1, 50);
    batchColsSpin->setValue(3);
    batchColsSpin->setToolTip(countTip);
    cellWidthSpin = makeCellSpin(panel);
    cellWidthSpin->setToolTip(
        uiText("单个区域沿 X 方向的尺寸（毫米）；输入后整体范围按 行/列×尺寸+间隔 自动扩大；0=自动均分"));
    cellHeightSpin = makeCellSpin(panel);
    cellHeightSpin->setToolTip(
        uiText("单个区域沿 Y 方向的尺寸（毫米）；输入后整体范围按 行/列×尺寸+间隔 自动扩大；0=自动均分"));
    batchSpacingSpin = new QDoubleSpinBox(panel);
    batchSpacingSpin->setRange(0, 100000);
    batchSpacingSpin->setDecimals(1);
    batchSpacingSpin->setToolTip(uiText("相邻区域之间留出的间隙（0=紧挨）"));
    form->addRow(uiText("行数"), batchRowsSpin);
    form->addRow(uiText("列数"), batchColsSpin);
    form->addRow(uiText("区域 X 尺寸"), cellWidthSpin);
    form->addRow(uiText("区域 Y 尺寸"), cellHeightSpin);
    form->addRow(uiText("区域间距"), batchSpacingSpin);
    layout->addLayout(form);
    auto *buttons = new QHBoxLayout;
    batchButton = new QPushButton(uiText("进入批量创建"), panel);
    batchButton->setObjectName(QStringLiteral("overheadBatchButton"));
    setStyleRole(batchButton, "primary");
    batchButton->setToolTip(uiText("先设好行/列/间隔，进入后在画布上拖动或用四角缩放整体网格，再点「完成批量创建」"));
    batchCancelButton = new QPushButton(uiText("取消批量"), panel);
    setStyleRole(batchCancelButton, "secondary");
    batchCancelButton->setEnabled(false);
    buttons->addWidget(batchButton, 1);
    buttons->addWidget(batchCancelButton);
    layout->addLayout(buttons);
    connect(batchButton, &QPushButton::clicked, this, &OverheadAnnotateDialog::toggleBatchCreate);
    connect(batchCancelButton, &QPushButton::clicked, this, &OverheadAnnotateDialog::cancelBatchCreate);
    // Rows, columns and spacing keep keyboard tracking on, so the handler runs while the user
    // types: 12 arrives as 1 and then as 12. The cell sizes below have it off and report the
    // finished number.
    for (QSpinBox *spin : {batchRowsSpin, batchColsSpin})
        connect(spin, QOverload<int>::of(&QSpinBox::valueChanged), this, &OverheadAnnotateDialog::onBatchParamChanged);
    connect(batchSpacingSpin, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &OverheadAnnotateDialog::onBatchParamChanged);
    for (QDoubleSpinBox *spin : {cellWidthSpin, cellHeightSpin})
        connect(spin, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
                &OverheadAnnotateDialog::onCellSizeEdited);
    return panel;
}

// ---- names, bounds and classes ----

void OverheadAnnotateDialog::commitNameEdit(bool reportNoSelection)
{
    // A negative index means that no box is selected.
    const int c = currentIndex();
    if (c < 0) {
        if (reportNoSelection)
            hintLabel->setText(uiText("请先选中一个%1").arg(noun()));
        return;
    }
    const QString text = nameEdit->text().trimmed();
    OverheadBox &box = boxes[static_cast<std::size_t>(c)];
    // An unchanged name stops here, so leaving the field without an edit records no undo step.
    if (text.isEmpty() || text == box.name)
        return;
    // The volume write-back keys regions by their names, and its normalisation would silently drop a name that is
    // not a region ID and put a default region in its place.
    if (volumeMode && !isOverheadRegionId(text)) {
        hintLabel->setText(uiText("%1名称必须是不带前导零的正整数（1～2147483647）").arg(noun()));
        return;
    }
    // takenNames is compared with case, so a01 and A01 count as two names there. Storage mode also
    // refuses more than 64 characters and the keys that isResultMetaKey knows. On refusal the box
    // keeps its old name, while the field still shows the text that was typed.
    const bool refused = takenNames.contains(text, Qt::CaseSensitive)
        || (storageMode && (text.size() > 64 || rq6ui::isResultMetaKey(text.toStdString())))
        || boxNameTaken(boxes, text, c);
    if (refused) {
        hintLabel->setText(uiText("%1「%2」已存在，请换一个名称").arg(noun(), text));
        return;
    }
    // Only the name changes. The label keeps the slot ID the box was read under, and
    // writeOverheadStorageTargets uses it to find the stored slot after a rename; changing it here
    // would lose that slot's other settings.
    box.name = text;
    updateWorldBoxAttributes(worldBoxes, c, box);
    // Recorded after boxes and worldBoxes both carry the new name, so the step does not hold one
    // without the other.
    recordUndoStep();
    rebuildBoxTable();
    canvas->update();
    syncDepthEditorFromSelection();
    hintLabel->setText(uiText("%1名称已更新").arg(noun()));
}

// Writes all six fields into the current box, not just the edited one, so the fields must already
// show that box when this runs.
void OverheadAnnotateDialog::applyBoundSpinsToSelection()
{
    const int c = currentIndex();
    if (c < 0)
        return;
    OverheadBox &box = boxes[static_cast<std::size_t>(c)];
    // A pair entered the wrong way round is sorted, not refused: 500 and 200 become xMin 200 and
    // xMax 500. The box therefore keeps min <= max on every axis.
    box.xMin = std::min(xMinSpin->value(), xMaxSpin->value());
    box.xMax = std::max(xMinSpin->value(), xMaxSpin->value());
    box.yMin = std::min(yMinSpin->value(), yMaxSpin->value());
    box.yMax = std::max(yMinSpin->value(), yMaxSpin->value());
    box.zMin = std::min(zMinSpin->value(), zMaxSpin->value());
    box.zMax = std::max(zMinSpin->value(), zMaxSpin->value());
    // Noted from the raw fields at this point, because onSelectionChanged below refills them in
    // sorted order and the swap could no longer be seen.
    QStringList swapped;
    if (xMinSpin->value() > xMaxSpin->value())
        swapped << QStringLiteral("X");
    if (yMinSpin->value() > yMaxSpin->value())
        swapped << QStringLiteral("Y");
    if (zMinSpin->value() > zMaxSpin->value())
        swapped << QStringLiteral("Z");
    // The geometry changed, so the world copy is replaced with the help of the correction matrix.
    // Renames and class changes leave the bounds alone and use updateWorldBoxAttributes instead.
    replaceWorldBox(worldBoxes, c, box, correctionMatrix);
    recordUndoStep();
    rebuildBoxTable();
    canvas->update();
    onSelectionChanged();
    // The fields now show the pair the other way round; the user is told why rather than left to notice it.
    if (!swapped.isEmpty())
        hintLabel->setText(uiText("%1 的最小值大于最大值，已互换").arg(swapped.join(QLatin1Char('/'))));
}

// The Z fields serve two ends: they set the canvas's newBoxZMin and newBoxZMax, and they edit the
// selected box. The null check covers a change that arrives before there is a canvas.
void OverheadAnnotateDialog::onZBoundsEdited()
{
    if (updatingControls || !canvas)
        return;
    canvas->newBoxZMin = zMinSpin->value();
    canvas->newBoxZMax = zMaxSpin->value();
    // While a batch is active the fields speak for the batch, so the box that happens to be
    // selected keeps its Z range.
    if (!canvas->batchActive)
        applyBoundSpinsToSelection();
}

// Passes the table's selected rows to the canvas. Other modes return at once, and so does a
// selection that code makes while updatingControls is set.
void OverheadAnnotateDialog::onTableSelectionChanged()
{
    if (!storageMode || updatingControls)
        return;
    std::vector<int> rows;
    for (const QModelIndex &index : boxTable->selectionModel()->selectedRows())
        rows.push_back(index.row());
    // Puts the rows in ascending order and then moves the current one to the end: rows 4, 1, 2
    // with current row 2 become 1, 4, 2. If the current row is not selected, the plain ascending
    // order stays.
    std::sort(rows.begin(), rows.end());
    const int current = boxTable->currentRow();
    auto it = std::find(rows.begin(), rows.end(), current);
    if (it != rows.end()) {
        rows.erase(it);
        rows.push_back(current);
    }
    canvas->setSelection(rows);
}

// Switches one class on or off in each selected box, so a multi-selection is edited together. An
// index that no longer fits boxes is skipped.
void OverheadAnnotateDialog::onClassToggled(int classId, bool on)
{
    for (int index : canvas->currentSelection()) {
        if (index < 0 || static_cast<std::size_t>(index) >= boxes.size())
            continue;
        OverheadBox &box = boxes[static_cast<std::size_t>(index)];
        // Boxes whose effective mode is 1 keep their classes, even when they are selected together
        // with others.
        if (effectiveMode(box) == 1)
            continue;
        // The set drops duplicates and sorts: 5, 2, 5 with 3 switched on becomes 2, 3, 5.
        std::set<int> ids(box.classIds.begin(), box.classIds.end());
        if (on)
            ids.insert(classId);
        else
            ids.erase(classId);
        box.classIds.assign(ids.begin(), ids.end());
        updateWorldBoxAttributes(worldBoxes, index, box);
    }
    // One step for the whole selection, so a single undo takes the class change back from all its
    // boxes.
    recordUndoStep();
    // The refresh waits for the event loop, so it does not run inside the selector's own toggle
    // callback. With this as context, Qt drops the call if the dialog is destroyed first.
    QTimer::singleShot(0, this, &OverheadAnnotateDialog::onSelectionChanged);
}
