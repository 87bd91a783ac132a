// The top-view dialog between its canvas and the rest of the window: selection, list, fields, undo-relevant
// reactions, edit modes, batch creation, the storage-slot set-up and the keys.
#include "editors/OverheadAnnotateDialog.h"
#include "app/Repolish.h"
#include "app/widgets/TypedNumber.h"

#include "app/i18n/LanguageManager.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The role is a dynamic property; style sheet rules that select on it are matched when a widget is
// polished, so without the repolish the button would keep its old look.
void setRoleAndPolish(QWidget *widget, const char *role)
{
    widget->setProperty("role", QString::fromLatin1(role));
    rq6ui::repolish(widget);
}

} // namespace

// Bounds are rounded to whole units for display only: an xMin of 12.6 shows as 13 while the box
// keeps 12.6.
QString OverheadAnnotateDialog::boxRowText(const OverheadBox &box) const
{
    return QStringLiteral("%1  [x %2~%3, y %4~%5, z %6~%7]")
        .arg(box.name)
        .arg(box.xMin, 0, 'f', 0)
        .arg(box.xMax, 0, 'f', 0)
        .arg(box.yMin, 0, 'f', 0)
        .arg(box.yMax, 0, 'f', 0)
        .arg(box.zMin, 0, 'f', 0)
        .arg(box.zMax, 0, 'f', 0);
}

// Brings the fields, table, class panel and toggle in line with the canvas selection. Handlers
// that change boxes or the edit mode also call it directly, since what is enabled depends on both.
// updatingControls stays set while the widgets are written, so handlers that check it ignore these
// changes; it is cleared at the end, not restored.
void OverheadAnnotateDialog::onSelectionChanged()
{
    const int c = currentIndex();
    updatingControls = true;
    const std::array<QDoubleSpinBox *, 6> spins = {xMinSpin, xMaxSpin, yMinSpin, yMaxSpin, zMinSpin, zMaxSpin};
    if (c >= 0) {
        const OverheadBox &box = boxes[static_cast<std::size_t>(c)];
        nameEdit->setText(box.name);
        // Same order as spins: x, y, then z. The loops that stop at 4 rely on the z pair coming
        // last.
        const double values[6] = {box.xMin, box.xMax, box.yMin, box.yMax, box.zMin, box.zMax};
        for (int i = 0; i < 6; ++i)
            spins[i]->setValue(values[i]);
        // Storage mode skips selectRow, because several rows can be selected there and they are
        // mirrored one by one further down.
        if (!storageMode && c < boxTable->rowCount())
            boxTable->selectRow(c);
    } else {
        boxTable->clearSelection();
        nameEdit->clear();
        // Only the x and y fields are zeroed. The z fields keep their values with nothing
        // selected, because toggleBatchCreate takes the height range of new boxes from them.
        for (int i = 0; i < 4; ++i)
            spins[i]->setValue(0);
    }
    if (storageMode) {
        // Rebuilds the row highlight from the canvas selection. Stale indices and rows the table
        // does not have yet are skipped.
        boxTable->clearSelection();
        std::vector<std::vector<int>> classLists;
        for (int index : canvas->currentSelection()) {
            if (index < 0 || static_cast<std::size_t>(index) >= boxes.size())
                continue;
            if (index < boxTable->rowCount())
                boxTable->selectionModel()->select(boxTable->model()->index(index, 0),
                                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
            const OverheadBox &box = boxes[static_cast<std::size_t>(index)];
            // Slots whose effective mode is 1 contribute no class list. With one slot of mode 1
            // and one of mode 2 selected, the panel gets a single list.
            if (effectiveMode(box) != 1)
                classLists.push_back(box.classIds);
        }
        if (classSelector) {
            classSelector->setSelectedSlotClasses(classLists);
            classSelector->rebuild();
            // Shown when at least one selected slot contributes a class list, or while there are
            // no boxes at all and the default mode is 2. With boxes present but none selected it
            // is hidden.
            classSelector->widget()->setVisible(!classLists.empty() || (boxes.empty() && defaultMode == 2));
        }
    }
    syncSemanticToggle();
    // NoUpdate moves the current cell without touching the highlighted rows, so a multiple
    // selection survives.
    if (c >= 0 && c < boxTable->rowCount())
        boxTable->setCurrentCell(c, 0, QItemSelectionModel::NoUpdate);
    const bool batch = canvas->batchActive;
    nameEdit->setEnabled(c >= 0);
    for (int i = 0; i < 4; ++i)
        spins[i]->setEnabled(c >= 0 && !batch);
    // In add mode the z fields stay usable without a selection, as the height range for boxes
    // still to be created.
    zMinSpin->setEnabled(c >= 0 || canvas->createEnabled == 1);
    zMaxSpin->setEnabled(c >= 0 || canvas->createEnabled == 1);
    if (batchHeightButton)
        batchHeightButton->setEnabled(!boxes.empty() && !batch);
    updatingControls = false;
    // While the boxes still equal the undo baseline, only the selection has moved, so the baseline
    // takes over the new selection without a new undo step. This is skipped while restoringUndo is
    // set.
    if (!restoringUndo && sameOverheadBoxes(boxes, undoBaseBoxes))
        undoBaseSelection = canvas->currentSelection();
    refreshSideViews();
    syncDepthEditorFromSelection();
}

// The toggle shows the state of the current box only, although switching it writes to the whole
// selection. It does nothing until configureStorageMode has built the panel.
void OverheadAnnotateDialog::syncSemanticToggle()
{
    if (!storageToolsPanel || !semanticToggle)
        return;
    const int c = currentIndex();
    // Without the blocker, setChecked could run onSemanticToggled and write the current box's mode
    // into every selected box.
    const QSignalBlocker block(semanticToggle);
    semanticToggle->setEnabled(c >= 0 && !canvas->batchActive && semanticToggle->property("modelAvailable").toBool());
    semanticToggle->setChecked(c >= 0 && effectiveMode(boxes[static_cast<std::size_t>(c)]) == 2);
}

// Writes mode 2 (on) or 1 (off) to each valid selected box, then records one undo step for them
// together. The closing onSelectionChanged refreshes the class panel, since slots now in mode 1
// drop out of its lists.
void OverheadAnnotateDialog::onSemanticToggled(bool on)
{
    if (updatingControls)
        return;
    for (int index : canvas->currentSelection()) {
        if (index < 0 || static_cast<std::size_t>(index) >= boxes.size())
            continue;
        boxes[static_cast<std::size_t>(index)].mode = on ? 2 : 1;
        // Only attributes changed, so the world corners are left alone and no correction matrix is
        // needed.
        updateWorldBoxAttributes(worldBoxes, index, boxes[static_cast<std::size_t>(index)]);
    }
    recordUndoStep();
    onSelectionChanged();
}

// The table is rebuilt before onSelectionChanged, because that method can only highlight rows that
// already exist.
void OverheadAnnotateDialog::onCanvasModified()
{
    applyVolumePalette();
    recordUndoStep();
    rebuildBoxTable();
    onSelectionChanged();
}

// Derives the world entry again from each edited box under the current correction. worldBoxes runs
// parallel to boxes by index, and a missed update would bring the old geometry back at the next
// view correction.
void OverheadAnnotateDialog::onBoxGeometriesEdited(const QVector<int> &indices)
{
    for (int index : indices)
        if (index >= 0 && static_cast<std::size_t>(index) < boxes.size())
            replaceWorldBox(worldBoxes, index, boxes[static_cast<std::size_t>(index)], correctionMatrix);
}

void OverheadAnnotateDialog::onBoxesInserted(int first, int count)
{
    // A range that does not fit inside boxes is refused as a whole, not clipped. The sum is formed
    // in size_t so that it cannot overflow int.
    if (first < 0 || count <= 0 || static_cast<std::size_t>(first) + static_cast<std::size_t>(count) > boxes.size())
        return;
    // Ascending order matters: each insertion makes room for the next index, so worldBoxes lines
    // up with boxes again at the end.
    for (int i = first; i < first + count; ++i)
        insertWorldBox(worldBoxes, i, boxes[static_cast<std::size_t>(i)], correctionMatrix);
    applyVolumePalette();
}

// Must run once for every removal from boxes; otherwise later indices would pair a box with the
// world corners of another one.
void OverheadAnnotateDialog::onBoxesRemoved(const QVector<int> &indices)
{
    removeWorldBoxes(worldBoxes, std::vector<int>(indices.begin(), indices.end()));
    applyVolumePalette();
}

void OverheadAnnotateDialog::onListRowChanged(int row)
{
    if (updatingControls)
        return;
    if (storageMode) {
        // The last index in the selection is the current box, so the clicked row is moved to the
        // end and the others stay selected. With {1, 4, 6} and row 4 the result is {1, 6, 4}. A
        // row outside the selection changes nothing.
        std::vector<int> order = canvas->currentSelection();
        auto it = std::find(order.begin(), order.end(), row);
        if (it == order.end())
            return;
        order.erase(it);
        order.push_back(row);
        canvas->setSelection(order);
        return;
    }
    canvas->selectIndex(row);
    canvas->setFocus();
}

// Index 1 is add mode, and other values mean edit only. A running batch preview needs add mode, so
// it is cancelled before the mode changes. onSelectionChanged follows because the z fields are
// enabled according to createEnabled.
void OverheadAnnotateDialog::onEditModeChanged(int index)
{
    if (canvas->batchActive && index != 1)
        cancelBatchCreate();
    canvas->createEnabled = index == 1 ? 1 : 0;
    applyEditModeUi();
    onSelectionChanged();
}

void OverheadAnnotateDialog::applyEditModeUi()
{
    const bool add = canvas->createEnabled == 1;
    {
        // The check marks merely follow createEnabled here, so the buttons' own signals are held
        // back.
        const QSignalBlocker blockEdit(editModeButton);
        const QSignalBlocker blockAdd(addModeButton);
        (add ? addModeButton : editModeButton)->setChecked(true);
    }
    setRoleAndPolish(editModeButton, add ? "secondary" : "primary");
    setRoleAndPolish(addModeButton, add ? "primary" : "secondary");
    modeHintLabel->setText(add ? uiText("选择、移动或调整已有框，并可在 2D 空白处拖动创建新库位。")
                               : uiText("仅编辑已有框；可选择、移动或拖动四角调整框大小。"));
    // Stays enabled in edit mode too, because toggleBatchCreate switches to add mode by itself.
    batchButton->setEnabled(batchAllowed);
    batchCancelButton->setEnabled(batchAllowed && add && canvas->batchActive);
    for (QWidget *field : std::initializer_list<QWidget *>{batchRowsSpin, batchColsSpin, cellWidthSpin,
                                                           cellHeightSpin, batchSpacingSpin})
        field->setEnabled(batchAllowed && add);
}

// Locks the table, the x and y bounds, the mode buttons and the slot tools while a batch preview
// runs, and leaves the batch parameters editable. Callers set canvas->batchActive first, since
// applyEditModeUi reads it when the lock is lifted.
void OverheadAnnotateDialog::setBatchUiActive(bool active)
{
    if (classSelector)
        classSelector->widget()->setEnabled(!active);
    if (semanticToggle)
        semanticToggle->setEnabled(!active && semanticToggle->property("modelAvailable").toBool());
    if (batchHeightButton)
        batchHeightButton->setEnabled(!active);
    batchButton->setText(active ? uiText("完成批量创建") : uiText("进入批量创建"));
    batchButton->setEnabled(batchAllowed);
    batchCancelButton->setEnabled(active);
    const bool add = canvas->createEnabled == 1;
    for (QWidget *widget :
         std::initializer_list<QWidget *>{boxTable, xMinSpin, xMaxSpin, yMinSpin, yMaxSpin, editModeButton,
                                          addModeButton})
        widget->setEnabled(!active);
    for (QWidget *field : std::initializer_list<QWidget *>{batchRowsSpin, batchColsSpin, cellWidthSpin,
                                                           cellHeightSpin, batchSpacingSpin})
        field->setEnabled(batchAllowed && add);
    if (!active)
        applyEditModeUi();
}

// Copies the grid parameters to the canvas during a preview, with at least one row and column and
// no negative spacing. The region's bounds are left as they are, so the resulting cell size is
// read back into the size fields.
void OverheadAnnotateDialog::onBatchParamChanged()
{
    if (updatingControls || !canvas || !canvas->batchActive)
        return;
    canvas->batchRows = std::max(batchRowsSpin->value(), 1);
    canvas->batchCols = std::max(batchColsSpin->value(), 1);
    canvas->batchSpacing = batchSpacingSpin->value() > 0 ? batchSpacingSpin->value() : 0.0;
    canvas->update();
    updateCellSizeSpins();
}

// Shows the first cell's size for the whole grid. updatingControls keeps setValue from reaching
// onCellSizeEdited, which would resize the region from values the spin boxes have rounded. The
// earlier flag value is restored because a caller may already have set it.
void OverheadAnnotateDialog::updateCellSizeSpins()
{
    if (!canvas || !canvas->batchActive)
        return;
    const QVector<QRectF> cells = canvas->batchCells();
    if (cells.isEmpty())
        return;
    const bool was = updatingControls;
    updatingControls = true;
    cellWidthSpin->setValue(cells.first().width());
    cellHeightSpin->setValue(cells.first().height());
    updatingControls = was;
}

// The reverse of onBatchParamChanged: the cell size is given and the region is resized around its
// centre to fit. With 3 columns of width 100 and spacing 10, totalW is 2 * 10 + 3 * 100 = 320, so
// a region centred on x = 500 runs from 340 to 660.
void OverheadAnnotateDialog::onCellSizeEdited()
{
    if (updatingControls || !canvas || !canvas->batchActive)
        return;
    const QVector<QRectF> cells = canvas->batchCells();
    if (cells.isEmpty())
        return;
    // A size field at 0 means no wish, so the current cell size is used for that direction.
    const double cellW = cellWidthSpin->value() > 0 ? cellWidthSpin->value() : cells.first().width();
    const double cellH = cellHeightSpin->value() > 0 ? cellHeightSpin->value() : cells.first().height();
    const double spacing = std::max(batchSpacingSpin->value(), 0.0);
    const int rows = batchRowsSpin->value();
    const int cols = batchColsSpin->value();
    const double totalW = (cols - 1) * spacing + cols * cellW;
    const double totalH = (rows - 1) * spacing + rows * cellH;
    // Written as a negated comparison so that NaN is refused along with zero and negative totals.
    if (!(totalW > 0) || !(totalH > 0))
        return;
    const double cx = (canvas->batchXMin + canvas->batchXMax) / 2.0;
    const double cy = (canvas->batchYMin + canvas->batchYMax) / 2.0;
    canvas->batchXMin = cx - totalW / 2.0;
    canvas->batchXMax = cx + totalW / 2.0;
    canvas->batchYMin = cy - totalH / 2.0;
    canvas->batchYMax = cy + totalH / 2.0;
    canvas->update();
    // The bounds were written directly into the canvas, so its change signal is raised here for
    // whoever listens to it.
    emit canvas->batchRegionChanged();
}

// The first call opens the preview, the next one turns its cells into boxes. When the grid is
// empty or too small, the second call only shows a hint and leaves the preview running, so the
// user can enlarge it and try again.
void OverheadAnnotateDialog::toggleBatchCreate()
{
    if (!batchAllowed || !canvas)
        return;
    if (!canvas->batchActive) {
        if (canvas->createEnabled != 1) {
            canvas->createEnabled = 1;
            applyEditModeUi();
            onSelectionChanged();
        }
        canvas->batchRows = std::max(batchRowsSpin->value(), 1);
        canvas->batchCols = std::max(batchColsSpin->value(), 1);
        canvas->batchSpacing = batchSpacingSpin->value() > 0 ? batchSpacingSpin->value() : 0.0;
        // The starting region is the middle half of the visible area in each direction: a view
        // from 0 to 1000 gives 250 to 750.
        const double spanX = canvas->viewXMaximum() - canvas->viewXMinimum();
        const double spanY = canvas->viewYMaximum() - canvas->viewYMinimum();
        canvas->batchXMin = canvas->viewXMinimum() + spanX / 4.0;
        canvas->batchXMax = canvas->viewXMaximum() - spanX / 4.0;
        canvas->batchYMin = canvas->viewYMinimum() + spanY / 4.0;
        canvas->batchYMax = canvas->viewYMaximum() - spanY / 4.0;
        // Must be set before the size methods below, which return at once when no batch is active.
        canvas->batchActive = true;
        canvas->resetDrag();
        if (!canvas->currentSelection().empty())
            canvas->setSelection({});
        canvas->update();
        // Cell sizes left in the fields from before shape the new region. Only when both are 0
        // does the region determine the sizes instead.
        if (cellWidthSpin->value() > 0 || cellHeightSpin->value() > 0)
            onCellSizeEdited();
        else
            updateCellSizeSpins();
        setBatchUiActive(true);
        hintLabel->setText(uiText("批量预览中：拖网格=整体移动；拖四角=整体缩放；空白拖拽=重画区域；行/列/间隔实时生效；Esc "
                                  "或「取消批量」退出"));
        canvas->setFocus();
        return;
    }
    const QVector<QRectF> cells = canvas->batchCells();
    if (cells.isEmpty()) {
        hintLabel->setText(uiText("批量区域太小，请先拖大一些"));
        return;
    }
    const double gridW = cells.last().right() - cells.first().left();
    // World y grows upwards while QRectF calls its smaller y "top", so bottom() is a cell's upper
    // edge. With two rows of height 100 and spacing 10 over y 0 to 210, the first cell ends at 210
    // and the last starts at 0, giving 210.
    const double gridH = cells.first().bottom() - cells.last().top();  // upper edge of the first, lower of the last
    // The grid must span at least 2 percent of the data in both directions; for data 10000 wide,
    // anything narrower than 200 is refused.
    if (gridW < 0.02 * dataWidth || gridH < 0.02 * dataHeight) {
        hintLabel->setText(uiText("批量区域太小，请先拖大一些"));
        return;
    }
    // The two z fields may hold their values in either order, so they are sorted to keep zMin at
    // or below zMax.
    const double zLow = std::min(zMinSpin->value(), zMaxSpin->value());
    const double zHigh = std::max(zMinSpin->value(), zMaxSpin->value());
    std::vector<int> created;
    int counter = 1;
    for (const QRectF &cell : cells) {
        OverheadBox box;
        box.xMin = cell.left();
        box.xMax = cell.right();
        box.yMin = cell.top();
        box.yMax = cell.bottom();
        box.zMin = zLow;
        box.zMax = zHigh;
        box.r = defaultColor.r;
        box.g = defaultColor.g;
        box.b = defaultColor.b;
        // Slots get the default mode explicitly; outside storage mode the value is -1.
        box.mode = storageMode ? defaultMode : -1;
        // Each box is appended before the next name is sought, so names within one batch cannot
        // clash. The search resumes after the number just given: after "7" it starts at 8.
        box.name = nextFreeBoxName(boxes, counter, takenNames);
        counter = box.name.toInt() + 1;
        created.push_back(static_cast<int>(boxes.size()));
        boxes.push_back(box);
        appendWorldBox(worldBoxes, box, correctionMatrix);
    }
    // Recorded once after the loop, so the whole grid forms a single undo step.
    recordUndoStep();
    canvas->batchActive = false;
    canvas->resetDrag();
    canvas->update();
    setBatchUiActive(false);
    // The new rows have to exist before setSelection, so that the created boxes can be highlighted
    // in the table.
    rebuildBoxTable();
    canvas->setSelection(created);
    hintLabel->setText(uiText("已批量创建 %1 个%2").arg(cells.size()).arg(noun()));
    canvas->update();
    canvas->setFocus();
}

// Drops the preview without creating boxes. With no batch running it still resets the controls and
// the hint.
void OverheadAnnotateDialog::cancelBatchCreate()
{
    if (canvas->batchActive) {
        canvas->batchActive = false;
        canvas->resetDrag();
        canvas->update();
    }
    setBatchUiActive(false);
    hintLabel->setText(defaultHintText());
}

// Recreates all rows from boxes, which discards the table's scroll position and highlight. The
// scroll value is saved beforehand, while the highlight is taken from the canvas, which holds the
// real selection.
void OverheadAnnotateDialog::rebuildBoxTable()
{
    const int scroll = boxTable->verticalScrollBar()->value();
    const bool was = updatingControls;
    updatingControls = true;
    {
        // The blocker silences the table widget itself; updatingControls covers handlers reached
        // in other ways, such as through the selection model.
        const QSignalBlocker block(boxTable);
        boxTable->setRowCount(0);
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            const int row = static_cast<int>(i);
            boxTable->insertRow(row);
            auto *item = new QTableWidgetItem(boxRowText(boxes[i]));
            // The row doubles as the box index for onDeleteRowClicked. It is valid only until
            // boxes are added or removed, so such a change needs another rebuild.
            item->setData(Qt::UserRole, row);
            boxTable->setItem(row, 0, item);
            auto *remove = new QPushButton(uiText("删除"));
            remove->setProperty("role", QStringLiteral("danger"));
            // Names may come from a fetched document; a tool tip would take markup in them as rich text.
            remove->setToolTip(uiText("删除%1“%2”").arg(noun(), boxes[i].name.toHtmlEscaped()));
            connect(remove, &QPushButton::clicked, this, [this, item] { onDeleteRowClicked(item); });
            boxTable->setCellWidget(row, 1, remove);
        }
        for (int index : canvas->currentSelection())
            if (index >= 0 && index < boxTable->rowCount())
                boxTable->selectionModel()->select(boxTable->model()->index(index, 0),
                                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
        const int c = currentIndex();
        if (c >= 0 && c < boxTable->rowCount())
            boxTable->setCurrentCell(c, 0, QItemSelectionModel::NoUpdate);
        boxTable->verticalScrollBar()->setValue(scroll);
    }
    updatingControls = was;
}

// Updates values in place and keeps the rows, so highlight and scroll position survive. It cannot
// follow a change in the number of boxes; rebuildBoxTable does that.
void OverheadAnnotateDialog::refreshSelectedBoxFields()
{
    const int c = currentIndex();
    if (c < 0)
        return;
    const OverheadBox &box = boxes[static_cast<std::size_t>(c)];
    const std::array<QDoubleSpinBox *, 6> spins = {xMinSpin, xMaxSpin, yMinSpin, yMaxSpin, zMinSpin, zMaxSpin};
    const double values[6] = {box.xMin, box.xMax, box.yMin, box.yMax, box.zMin, box.zMax};
    for (int i = 0; i < 6; ++i) {
        const QSignalBlocker block(spins[i]);
        spins[i]->setValue(values[i]);
    }
    const QSignalBlocker block(boxTable);
    // All rows get new text, not just the current one, since several boxes can change together.
    // The loop stops at the shorter of table and boxes.
    for (int row = 0; row < boxTable->rowCount() && static_cast<std::size_t>(row) < boxes.size(); ++row)
        if (QTableWidgetItem *item = boxTable->item(row, 0))
            item->setText(boxRowText(boxes[static_cast<std::size_t>(row)]));
}

// Removes the box through the canvas, not by erasing it here, so that selection, world boxes and
// undo follow the same path as other removals.
void OverheadAnnotateDialog::onDeleteRowClicked(QTableWidgetItem *item)
{
    if (!item)
        return;
    const int index = item->data(Qt::UserRole).toInt();
    if (index < 0 || static_cast<std::size_t>(index) >= boxes.size())
        return;
    canvas->selectIndex(index);
    canvas->removeSelected();
}

// May be called again with another class list: the tools panel is built once, the rest is
// refreshed. Without classes the default becomes 1 whatever mode was passed, because recognition
// by class has nothing to work with.
void OverheadAnnotateDialog::configureStorageMode(const QList<QPair<int, QString>> &classes, int mode)
{
    defaultMode = classes.isEmpty() ? 1 : mode;
    batchRowsSpin->setRange(1, 20);
    batchColsSpin->setRange(1, 20);
    batchSpacingSpin->setRange(0, 2000);
    if (!storageToolsPanel) {
        storageToolsPanel = new QWidget(this);
        auto *form = new QFormLayout(storageToolsPanel);
        form->setContentsMargins(0, 0, 0, 0);
        semanticToggle = new QCheckBox(uiText("语义识别"), storageToolsPanel);
        semanticToggle->setObjectName(QStringLiteral("stock3dSemanticToggle"));
        batchHeightButton = new QPushButton(uiText("批量操作"), storageToolsPanel);
        batchHeightButton->setObjectName(QStringLiteral("stockBatchHeight"));
        form->addRow(semanticToggle);
        form->addRow(batchHeightButton);
        connect(batchHeightButton, &QPushButton::clicked, this, [this] { openBatchHeightDialog(); });
        connect(semanticToggle, &QCheckBox::toggled, this, [this](bool on) { onSemanticToggled(on); });
        // The panel goes directly above the class panel, or above the name field if there is none.
        // indexOf gives -1 for a widget not in this layout, and the panel is then appended at the
        // end.
        const int at = classSelector ? classLayout->indexOf(classSelector->widget()) : classLayout->indexOf(nameEdit);
        classLayout->insertWidget(at >= 0 ? at : classLayout->count(), storageToolsPanel);
    }
    // Kept as a property on the toggle so that syncSemanticToggle and setBatchUiActive do not
    // enable it again when there is no model.
    semanticToggle->setProperty("modelAvailable", !classes.isEmpty());
    semanticToggle->setEnabled(!classes.isEmpty());
    semanticToggle->setToolTip(classes.isEmpty() ? uiText("请先导入模型") : QString());
    // Has to be set before the closing onSelectionChanged, which picks its storage branch by this
    // flag.
    storageMode = true;
    nameEdit->setObjectName(QStringLiteral("stock3dName"));
    if (classSelector) {
        QList<QPair<int, QString>> kept;
        for (const auto &entry : classes)
            if (entry.first >= 0)
                kept.append(entry);
        classSelector->setClasses(kept);
        classSelector->rebuild();
        classSelector->widget()->show();
    }
    boxTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
    onSelectionChanged();
}

// Enter confirms the field being edited and goes no further; passed on to QDialog, it would press
// the default button and could close the window in the middle of typing.
void OverheadAnnotateDialog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (nameEdit->hasFocus())
            commitNameEdit(true);
        // Losing focus makes a spin box interpret its text and emit editingFinished, which commits
        // the typed value.
        if (QWidget *focused = focusWidget(); qobject_cast<QAbstractSpinBox *>(focused))
            focused->clearFocus();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Compares exactly, without tolerance, against the state kept from opening. Of the correction,
// only the three offsets and three angles count.
bool OverheadAnnotateDialog::hasUnsavedChanges() const
{
    const OverheadViewCorrection &a = correction, &b = openedCorrection;
    const bool corrected = a.offsetX != b.offsetX || a.offsetY != b.offsetY || a.offsetZ != b.offsetZ || a.rx != b.rx
                           || a.ry != b.ry || a.rz != b.rz;
    return corrected || !sameOverheadBoxes(boxes, openedBoxes);
}

void OverheadAnnotateDialog::reject()
{
    // During a batch preview the first Escape ends only the preview and keeps the dialog open; a
    // further one gets to the question about unsaved changes.
    if (canvas && canvas->batchActive) {
        cancelBatchCreate();
        return;
    }
    // Escape and the close button come here: drawn or typed boxes are not thrown away unasked, a bound typed and
    // not yet confirmed among them.
    rq6ui::interpretTypedNumber(this);
    if (hasUnsavedChanges() && mayDiscardEdits && !mayDiscardEdits(this))
        return;
    QDialog::reject();
}
