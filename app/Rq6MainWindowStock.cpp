// The storage-slot pages in the window: the slot list and its editor, the document between the editors and the
// cached parameters, the save state against the deployed snapshot, the fetch on entering the pages, the stock
// monitor feed and the slot rectangles of the colour view. The document, the slot rules and the save-state decisions
// are plain functions of pages/stock; this file applies them to the widgets.
#include "app/Rq6MainWindow.h"
#include "app/PlainText.h"

#include "params/AlgorithmParamTreeWidget.h"
#include "app/Rq6MainWindowForm.h"
#include "app/RuntimeText.h"
#include "app/Theme.h"
#include "app/WindowQuestions.h"
#include "app/i18n/LanguageManager.h"
#include "app/i18n/Placeholders.h"
#include "app/widgets/DragPadWidget.h"
#include "app/widgets/Rq6ToggleSwitch.h"
#include "live/ConnectionTexts.h"
#include "live/LiveConnection.h"
#include "live/LiveViewState.h"
#include "live/ResultReaders.h"
#include "live/ResultsState.h"
#include "pages/stock/StockMonitorWidget.h"
#include "pages/stock/StorageDocument.h"
#include "pages/stock/StorageOverlay.h"
#include "pages/stock/StorageSaveState.h"
#include "pages/stock/TallyformPages.h"
#include "params/ParameterSeams.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>

#include <algorithm>
#include <cmath>
#include <set>
#include "client/AlgorithmIds.h"

namespace rq6ui {

namespace {

constexpr int kSlotTableRowHeight = 34;
constexpr int kSlotTableMaxHeight = 360;

// The view does not own the bytes. A temporary array may be passed only where the view is used up
// within the same expression, as in the call to writeStorageDocument.
std::string_view viewOf(const QByteArray &bytes) { return {bytes.constData(), std::size_t(bytes.size())}; }

// Texts that came from a document are shown as text: in a tooltip, markup is escaped.
QString plainTip(const QString &text) {
    // Text that Qt would take for markup is escaped and wrapped, so its characters appear as
    // typed. Ordinary text is returned as it is, because escaping it would put entities such as
    // the one for an ampersand into the tooltip.
    return Qt::mightBeRichText(text) ? QStringLiteral("<qt>%1</qt>").arg(text.toHtmlEscaped()) : text;
}

// The state row: unsaved, or deployed.
void showSaveState(Ui_TallyformConfigPage &c, bool dirty) {
    // This property is the page's record of unsaved work: discarding, leaving and fetching read it
    // back from the label. The function changes the display and the property alone; the deployed
    // snapshot is the business of setStorageDirty.
    c.stkSaveStateLabel->setProperty("storageDirty", dirty);
    c.stockConfigDeploy->setVisible(dirty);
    c.stockConfigState->setVisible(dirty);
    c.stockConfigState->setText(uiText("未保存"));
    setRuntimeText(c.stkSaveStateLabel, dirty ? QStringLiteral("未保存") : QStringLiteral("已下发"));
    c.stkSaveStateLabel->setToolTip(dirty
                                        ? uiText("当前库位配置只在本地缓存中，点击“保存并下发”后才会在算法端生效。")
                                        : uiText("当前库位配置已成功下发到算法端。"));
    c.stkSaveStateLabel->setStyleSheet(statusBadgeStyleSheet(dirty ? 1 : 0));
}

// Returns the first slot with exactly this id, or null. The pointer leads into the vector and is
// good only until slots are added or removed, so use it at once and do not keep it.
StorageTarget *findSlot(std::vector<StorageTarget> &slotList, const QString &id) {
    const auto it = std::find_if(slotList.begin(), slotList.end(), [&id](const StorageTarget &s) { return s.id == id; });
    return it == slotList.end() ? nullptr : &*it;
}

} // namespace

// ---- Document

const std::vector<StorageTarget> &Rq6MainWindow::storageSlots() const {
    // A static empty list makes the returned reference valid even before the storage page has been
    // built.
    static const std::vector<StorageTarget> none;
    return storage ? storage->slotList : none;
}

QByteArray Rq6MainWindow::deployedStorageParams() const { return storage ? storage->deployedParams : QByteArray(); }

// Rises with each discard. A caller that reads it before and after some waiting can tell whether
// the edits were thrown away in between, even if the page looks the same.
quint64 Rq6MainWindow::storageDiscardCounter() const { return storage ? storage->discardCounter : 0; }

void Rq6MainWindow::loadStorageParamsIntoEditors(const std::string &text) {
    if (!storage || !stockGlobalForm) return;
    Ui_TallyformGlobalPage &g = *stockGlobalForm;
    // The limits come from the spin box itself, so the reader and the editor agree on the range.
    // buildStorageParamPage sets the minimum to 0, and it has to do so before a document is
    // loaded.
    StorageOptionRanges ranges;
    ranges.filterGroundMin = g.stkFilterGround->minimum();
    ranges.filterGroundMax = g.stkFilterGround->maximum();
    const std::optional<StorageDocument> doc = readStorageDocument(text, ranges);
    // Text that cannot be read as a storage document leaves the editors and the slot list as they
    // were.
    if (!doc) return;
    reportUneditableStorageValues(text, false);
    const StorageOptions &o = doc->options;
    {
        // The twelve controls are silenced together while they are filled. Otherwise the first
        // changed value would run storeStorageParamsFromEditors, which would build a document from
        // half-filled editors, put it over the cached one and mark the page unsaved.
        QWidget *const controls[] = {g.stk2dThresh,       g.stkPtCount,     g.stkDamping,     g.stkAlignCheck,
                                     g.stkAlignAngle,     g.stkAiRemoval,   g.stkFilterGround, g.stkOccupancyRatio,
                                     g.stkVolumeCheck,    g.stkVolumeMerge, g.stkVolumeExpand, g.stkModelPath};
        std::vector<std::unique_ptr<QSignalBlocker>> blockers;
        for (QWidget *w : controls) blockers.push_back(std::make_unique<QSignalBlocker>(w));
        g.stkVolumeCheck->setChecked(o.volumeDetection);
        g.stkVolumeMerge->setChecked(o.volumeMerge);
        g.stkVolumeExpand->setValue(o.volumeExpand);
        g.stkModelPath->setText(o.modelPath);
        g.stk2dThresh->setValue(o.thresh2d);
        g.stkPtCount->setValue(o.ptCount);
        g.stkOccupancyRatio->setValue(o.occupancyRatio);
        g.stkDamping->setValue(o.damping);
        g.stkAlignCheck->setChecked(o.alignDetection);
        g.stkAlignAngle->setValue(o.alignAngle);
        g.stkAiRemoval->setChecked(o.aiRemoval);
        g.stkFilterGround->setValue(o.filterGround);
    }
    // A loaded document may bring its own model and classes, and the switches their couplings.
    updateStockOptionTooltips();
    // Comes before the slot list is refreshed, because the slot tables look at the number of class
    // rows to decide whether 2D slots can be added.
    refreshModelClasses();
    storage->slotList = doc->slotList;
    refreshStorageSlotList();
    refreshStorageRoiOverlays();
    // Draws the last colour frame once more, so that the new slots show without waiting for the
    // next frame.
    if (liveView->haveShownRgb) liveView->renderStockRgbFrame(liveView->lastShownRgbFrame);
}

// Tells the user which values the editors cannot show. Loading a document passes always as false,
// and a report equal to the last one then stays silent. With always set, the lines are logged in
// any case and the remembered report is left alone.
void Rq6MainWindow::reportUneditableStorageValues(const std::string &text, bool always) {
    const auto templateOf = [](UneditableSlotValue::Kind kind) {
        switch (kind) {
        case UneditableSlotValue::Kind::Rule: return uiText("库位 %1：规则 %2 无法在此编辑，将按原样保留");
        case UneditableSlotValue::Kind::Class: return uiText("库位 %1：类别 %2 无法在此编辑，将按原样保留");
        case UneditableSlotValue::Kind::Coordinate: return uiText("库位 %1：坐标 %2 无法在此编辑，将按原样保留");
        // Falls through to the text after the switch, which takes a slot id and a value like the
        // first three. The text for Targets has one placeholder only, which is why the loop below
        // fills it separately.
        case UneditableSlotValue::Kind::Entry: break;
        case UneditableSlotValue::Kind::Targets:
            return uiText("库位集合 storage_targets %1 不是对象，无法在此编辑，新增库位前将按原样保留");
        }
        return uiText("库位 %1：条目 %2 不是库位对象，无法在此编辑，将按原样保留");
    };
    QStringList lines;
    for (const UneditableSlotValue &v : uneditableSlotValues(text))
        lines << QStringLiteral("[WARN] ") + (v.kind == UneditableSlotValue::Kind::Targets
                                                  ? templateOf(v.kind).arg(v.value)
                                                  : templateOf(v.kind).arg(v.slotId, v.value));
    const QString report = lines.join(QLatin1Char('\n'));
    if (!always && (!storage || report == storage->uneditableReported)) return;
    // An empty report is remembered too. If a document with a bad rule is followed by a good one
    // and then by the bad one again, the third load differs from the second and the warning
    // appears again.
    if (storage && !always) storage->uneditableReported = report;
    for (const QString &line : lines) appendLog(line);
}

// Collects the options from the widgets and the slots from storage, and returns the text without
// storing it; callers put it into the cache themselves. The result is empty while the pages do not
// exist.
std::string Rq6MainWindow::buildStorageParamsJson() const {
    if (!storage || !stockGlobalForm) return {};
    const Ui_TallyformGlobalPage &g = *stockGlobalForm;
    StorageOptions o;
    o.thresh2d = g.stk2dThresh->value();
    o.ptCount = g.stkPtCount->value();
    o.occupancyRatio = g.stkOccupancyRatio->value();
    o.volumeDetection = g.stkVolumeCheck->isChecked();
    o.alignDetection = g.stkAlignCheck->isChecked();
    o.volumeMerge = g.stkVolumeMerge->isChecked();
    o.volumeExpand = g.stkVolumeExpand->value();
    o.modelPath = g.stkModelPath->text();
    o.alignAngle = g.stkAlignAngle->value();
    o.aiRemoval = g.stkAiRemoval->isChecked();
    o.damping = g.stkDamping->value();
    o.filterGround = g.stkFilterGround->value();
    // The cached document is the base the options and slots are written into, so what the editors
    // cannot show has a source to be kept from. Clearing the cache entry before this call would
    // lose it.
    return writeStorageDocument(viewOf(connection->paramsByAlgorithm.value(kStorage)), o, storage->slotList,
                                permissionLevel);
}

// Takes the options from the editors but the slots from the last deployed document.
// storageDeploySource uses it when the deployed slots are to be kept, so that unfinished slot
// edits do not go out with a change of the global options.
std::string Rq6MainWindow::buildStorageParamsJsonWithDeployedTargets() const {
    if (!storage) return {};
    return withDeployedTargets(buildStorageParamsJson(), viewOf(storage->deployedParams));
}

// ---- Slot list, tables and editor

QString Rq6MainWindow::currentStorageSlotId() const {
    if (!stockConfigForm) return {};
    const QListWidgetItem *item = stockConfigForm->stkTargetList->currentItem();
    // The id is read from the item's data, because the visible text also carries the rule's name.
    return item ? item->data(Qt::UserRole).toString() : QString();
}

// Rebuilds the list for the slot kind now chosen, then the monitor and the tables. The list's
// signals are blocked throughout, so the editor fields are not reloaded from here; a caller that
// needs them fresh must call loadSelectedSlotIntoEditor, as onSlotKindChanged does.
void Rq6MainWindow::refreshStorageSlotList() {
    if (!storage || !stockConfigForm) return;
    Ui_TallyformConfigPage &c = *stockConfigForm;
    QListWidget *list = c.stkTargetList;
    // Current slot and selection are remembered by id, since clear destroys the items.
    const QString current = currentStorageSlotId();
    QSet<QString> selected;
    for (const QListWidgetItem *item : list->selectedItems()) selected.insert(item->data(Qt::UserRole).toString());
    {
        const QSignalBlocker blocker(list);
        list->clear();
        const int kind = c.stkCreateRule->currentIndex();
        for (const StorageTarget &slot : storage->slotList) {
            // Kind 0 lists the slots of rule 0, and the other kind lists the rest. With kind 1
            // chosen, a slot of rule 2 stays because both sides are false, while a slot of rule 0
            // is skipped.
            if ((slot.rule == 0) != (kind == 0)) continue;
            const QString ruleText = slot.rule == 0 ? uiText("2D 语义") : slot.rule == 2 ? uiText("语义＋3D") : QStringLiteral("3D");
            auto *item = new QListWidgetItem(slot.id + QStringLiteral(" · ") + ruleText, list);
            item->setData(Qt::UserRole, slot.id);
            item->setToolTip(plainTip(item->text()));
        }
        for (int row = 0; row < list->count(); ++row) {
            QListWidgetItem *item = list->item(row);
            const QString id = item->data(Qt::UserRole).toString();
            // NoUpdate moves the current row without touching the selection, which the next line
            // restores row by row. A plain setCurrentItem would select the row and spoil a
            // multiple selection.
            if (id == current) list->setCurrentItem(item, QItemSelectionModel::NoUpdate);
            item->setSelected(selected.contains(id));
        }
        // If the former slot is not of this kind, the first row becomes current but not selected.
        // The editor then has a slot to show, while applyTargetClassesToSelectedSlots, which goes
        // by the selection, still has nothing to change.
        if (!list->currentItem() && list->count() > 0) list->setCurrentRow(0, QItemSelectionModel::NoUpdate);
        refreshStockMonitorConfig();
        refreshStorageSlotTables();
    }
}

void Rq6MainWindow::refreshStorageSlotTables() {
    if (!storage || !stockConfigForm) return;
    Ui_TallyformConfigPage &c = *stockConfigForm;
    c.stockRegionTitle->setText(uiText("检测区域"));
    c.stockOpen3d->setText(uiText("3D 编辑 / 增加"));
    c.stockOpen2d->setText(uiText("2D 编辑 / 增加"));
    c.stockConfig3DTitle->setText(uiText("3D 库位表"));
    c.stockConfig2DTitle->setText(uiText("2D 库位表"));
    c.stockConfigDeploy->setText(uiText("保存并下发"));
    // Slots with a 2D rule need classes to look for, so the button waits until the class table has
    // rows, and its tooltip says why.
    const bool haveClasses = stockGlobalForm && stockGlobalForm->stkClassReferenceTable->rowCount() > 0;
    c.stockOpen2d->setEnabled(haveClasses);
    c.stockOpen2d->setToolTip(haveClasses ? QString() : uiText("请先导入模型"));

    // The 2D table gives sizes in percent, for which the frame size is needed; 0 by 0 stands for
    // no frame shown yet.
    const int frameWidth = liveView->haveShownRgb ? int(liveView->lastShownRgbFrame.intr.width) : 0;
    const int frameHeight = liveView->haveShownRgb ? int(liveView->lastShownRgbFrame.intr.height) : 0;
    const QString current = currentStorageSlotId();
    const auto fill = [&](QTableWidget *table, QLabel *count, bool threeD) {
        // Rows are selected in code below; without the blocker this would look like the user
        // picking a slot.
        const QSignalBlocker blocker(table);
        // An empty table leaves behind a placeholder cell spanning four columns, and that span
        // must not lie over real rows.
        table->clearSpans();
        table->setRowCount(0);
        table->setColumnCount(4);
        table->setHorizontalHeaderLabels({uiText("库位"), uiText("识别模式"), uiText("目标类别"),
                                          threeD ? QStringLiteral("X × Y × Z (mm)") : QStringLiteral("X × Y × Z (%)")});
        // Four columns share a narrow dock: a title that does not fit ends in "…" and shows whole under the pointer.
        table->horizontalHeader()->setTextElideMode(Qt::ElideRight);
        for (int col = 0; col < 4; ++col)
            if (QTableWidgetItem *title = table->horizontalHeaderItem(col)) title->setToolTip(title->text());
        const std::vector<StorageTableRow> rows = storageTableRows(storage->slotList, threeD, frameWidth, frameHeight,
                                                                   [](const char *s) { return uiText(s); });
        for (const StorageTableRow &r : rows) {
            const int row = table->rowCount();
            table->insertRow(row);
            const QString texts[] = {r.id, r.mode, r.classes, r.size};
            for (int col = 0; col < 4; ++col) {
                auto *item = new QTableWidgetItem(texts[col]);
                item->setTextAlignment(Qt::AlignCenter);
                item->setToolTip(plainTip(texts[col]));
                // Only the first column carries the id, and onSlotTableSelectionChanged reads it
                // from there whichever cell was clicked.
                if (col == 0) item->setData(Qt::UserRole, r.id);
                table->setItem(row, col, item);
            }
            if (r.id == current) table->selectRow(row);
        }
        count->setText(QString::number(rows.size()));
        // The placeholder row carries no id and is enabled but not selectable, so it cannot become
        // the current slot. The count above was taken from the real rows and shows 0.
        if (rows.empty()) {
            table->insertRow(0);
            auto *item = new QTableWidgetItem(uiText("暂无库位"));
            item->setTextAlignment(Qt::AlignCenter);
            item->setFlags(Qt::ItemIsEnabled);
            table->setItem(0, 0, item);
            table->setSpan(0, 0, 1, 4);
        }
        int height = 2 * table->frameWidth() + table->horizontalHeader()->sizeHint().height();
        for (int row = 0; row < table->rowCount(); ++row) {
            table->setRowHeight(row, kSlotTableRowHeight);
            height += kSlotTableRowHeight;
        }
        // The table grows with its rows up to the limit and scrolls from there. With a header of
        // 30 pixels and no frame, 9 rows give 30 + 306 = 336, while 10 rows would give 370 and are
        // cut to 360.
        table->setFixedHeight(std::min(height, kSlotTableMaxHeight));
    };
    fill(c.stockConfig3DTable, c.stockConfig3DCount, true);
    fill(c.stockConfig2DTable, c.stockConfig2DCount, false);
}

// A row picked in a table becomes the current slot, shown in the slot kind it belongs to.
void Rq6MainWindow::onSlotTableSelectionChanged(QTableWidget *table) {
    const QList<QTableWidgetItem *> picked = table->selectedItems();
    if (picked.isEmpty() || !storage || !stockConfigForm) return;
    const QTableWidgetItem *first = table->item(picked.first()->row(), 0);
    // A copy of the id is needed: changing the kind below rebuilds the tables and destroys the
    // item it came from.
    const QString id = first ? first->data(Qt::UserRole).toString() : QString();
    const StorageTarget *slot = findSlot(storage->slotList, id);
    if (!slot) return;
    QComboBox *kind = stockConfigForm->stkCreateRule;
    // Rules 1 and 2 share the second entry of the box. Changing it runs onSlotKindChanged, which
    // rebuilds the list, so the row can be looked for only afterwards; before that the slot might
    // not be listed at all.
    if ((slot->rule == 0) != (kind->currentIndex() == 0)) kind->setCurrentIndex(slot->rule == 0 ? 0 : 1);
    QListWidget *list = stockConfigForm->stkTargetList;
    // Making the row current fires currentItemChanged, and that loads the slot into the editor.
    for (int row = 0; row < list->count(); ++row)
        if (list->item(row)->data(Qt::UserRole).toString() == id) list->setCurrentRow(row);
}

// Fills the editor from the current slot. With no current slot the fields keep what they hold, but
// the overlays and the colour frame are still redrawn, so that an old highlight does not remain.
void Rq6MainWindow::loadSelectedSlotIntoEditor() {
    if (!storage || !stockConfigForm) return;
    Ui_TallyformConfigPage &c = *stockConfigForm;
    if (const StorageTarget *slot = findSlot(storage->slotList, currentStorageSlotId())) {
        c.stkIdEdit->setText(slot->id);
        {
            const QSignalBlocker blocker(c.stkRuleCombo);
            // A document may hold a rule number outside the three entries. It is shown as the
            // nearest one, so 7 appears as 2; the slot itself is not changed by showing it.
            c.stkRuleCombo->setCurrentIndex(std::clamp(slot->rule, 0, 2));
        }
        QStringList ids;
        for (int t : slot->targetSemanticTypes) ids << QString::number(t);
        // Comma-separated ids are what addOrUpdateStorageSlot later hands to parseClassIds, so a
        // slot that is loaded and saved keeps its classes.
        c.stkSemEdit->setText(ids.join(QLatin1Char(',')));
        // The spin boxes hold whole numbers. Infinite and undefined values become 0, and the clamp
        // keeps the cast inside the range of int, where the result would otherwise be undefined.
        // Fractions are cut towards zero, so -12.7 becomes -12.
        const auto whole = [](float v) { return std::isfinite(v) ? int(std::trunc(std::clamp(v, -2.0e9f, 2.0e9f))) : 0; };
        const auto &b = slot->coord3d;
        const bool box = slot->has3d;
        const std::pair<QSpinBox *, QSpinBox *> axes[] = {
            {c.stk3dMinX, c.stk3dMaxX}, {c.stk3dMinY, c.stk3dMaxY}, {c.stk3dMinZ, c.stk3dMaxZ}};
        for (int axis = 0; axis < 3; ++axis) {
            // The box is stored as lower and upper bound per axis, so axis 1 reads entries 2 and
            // 3. Taking the smaller and the larger value accepts documents that have the two the
            // wrong way round, and a slot without a box shows zeros.
            const float lo = box ? std::min(b[2 * axis], b[2 * axis + 1]) : 0.0f;
            const float hi = box ? std::max(b[2 * axis], b[2 * axis + 1]) : 0.0f;
            axes[axis].first->setValue(whole(lo));
            axes[axis].second->setValue(whole(hi));
        }
        const auto &r = slot->coord2d;
        const bool rect = slot->has2d;
        // The rectangle is ordered differently from the box: x and y of one corner, then x and y
        // of the other. The x values are therefore entries 0 and 2, and the y values entries 1 and
        // 3.
        c.stk2dMinX->setValue(rect ? whole(std::min(r[0], r[2])) : 0);
        c.stk2dMaxX->setValue(rect ? whole(std::max(r[0], r[2])) : 0);
        c.stk2dMinY->setValue(rect ? whole(std::min(r[1], r[3])) : 0);
        c.stk2dMaxY->setValue(rect ? whole(std::max(r[1], r[3])) : 0);
        c.stkColorR->setValue(slot->color[0]);
        c.stkColorG->setValue(slot->color[1]);
        c.stkColorB->setValue(slot->color[2]);
        c.stkFlipCheck->setChecked(slot->flipResult);
        c.stkPosvCheck->setChecked(slot->positionValidate);
    }
    refreshStorageRoiOverlays();
    if (liveView->haveShownRgb) liveView->renderStockRgbFrame(liveView->lastShownRgbFrame);
}

// Builds a complete slot from the editor fields and puts it into the list, either over an existing
// entry or at the end. No document is touched before commitStorageSlots, and each refusal returns
// before the list changes.
void Rq6MainWindow::addOrUpdateStorageSlot(bool update) {
    if (!storage || !stockConfigForm) return;
    Ui_TallyformConfigPage &c = *stockConfigForm;
    const QString id = c.stkIdEdit->text().trimmed();
    switch (checkSlotId(id)) {
    case SlotIdProblem::Empty:
        appendLog(uiText("[WARN] 请先填写库位 ID"));
        return;
    case SlotIdProblem::BadCharacter:
        appendLog(uiText("[WARN] 库位 ID 仅允许字母/数字/下划线/短横线"));
        return;
    case SlotIdProblem::Reserved:
        appendLog(uiText("[WARN] 库位 ID 使用了结果协议保留名或保留后缀"));
        return;
    case SlotIdProblem::None:
        break;
    }
    StorageTarget slot;
    slot.id = id;
    slot.rule = c.stkRuleCombo->currentIndex();
    slot.targetSemanticTypes = parseClassIds(c.stkSemEdit->text());
    // Only the region that belongs to the rule is read: rules 1 and 2 take the box, rule 0 the
    // rectangle.
    if (slot.rule != 0) {
        const std::pair<QSpinBox *, QSpinBox *> axes[] = {
            {c.stk3dMinX, c.stk3dMaxX}, {c.stk3dMinY, c.stk3dMaxY}, {c.stk3dMinZ, c.stk3dMaxZ}};
        for (int axis = 0; axis < 3; ++axis) {
            const int a = axes[axis].first->value(), b = axes[axis].second->value();
            // Bounds may be typed in either order. For axis 2, 800 and 200 are stored as entry 4 =
            // 200 and entry 5 = 800.
            slot.coord3d[std::size_t(2 * axis)] = float(std::min(a, b));
            slot.coord3d[std::size_t(2 * axis + 1)] = float(std::max(a, b));
        }
        slot.has3d = true;
    } else {
        const int x0 = c.stk2dMinX->value(), x1 = c.stk2dMaxX->value();
        const int y0 = c.stk2dMinY->value(), y1 = c.stk2dMaxY->value();
        slot.coord2d = {float(std::min(x0, x1)), float(std::min(y0, y1)), float(std::max(x0, x1)),
                        float(std::max(y0, y1))};
        slot.has2d = true;
    }
    slot.color = {c.stkColorR->value(), c.stkColorG->value(), c.stkColorB->value()};
    slot.flipResult = c.stkFlipCheck->isChecked();
    slot.positionValidate = c.stkPosvCheck->isChecked();

    // Set only for an update with a current slot. Adding leaves it empty, so the rename check
    // below does not apply to it.
    const QString oldId = update ? currentStorageSlotId() : QString();
    if (!oldId.isEmpty() && oldId != id) {
        // Renaming to an id in use is refused, because two slots with one id could not be told
        // apart by findSlot or by the document, whose slots are keyed by id.
        if (findSlot(storage->slotList, id)) {
            questionsOf(windowQuestions)
                .warning(this, uiText("库位改名"), fillPlaceholders(uiText("库位「%1」已存在,请换一个 ID。"), {id}));
            return;
        }
        // The results are kept per id. Moving them with the rename lets the slot keep its last
        // status and coverage and does not make it look unseen.
        moveSlotKey(results->slotStatusCodes, oldId, id);
        moveSlotKey(results->slotStatusJson, oldId, id);
        moveSlotKey(results->slotCoverage, oldId, id);
    }
    // An update of the current slot A1 with the id changed to B2 replaces the entry of A1 in
    // place. Without a current slot, or when adding, the typed id decides: a known id is
    // overwritten and an unknown one is appended.
    if (StorageTarget *existing = findSlot(storage->slotList, update && !oldId.isEmpty() ? oldId : id)) *existing = slot;
    else storage->slotList.push_back(slot);
    commitStorageSlots();
    QListWidget *list = c.stkTargetList;
    // Done after the commit, which rebuilds the list. A slot whose rule belongs to the other kind
    // is not listed, and the loop then changes nothing.
    for (int row = 0; row < list->count(); ++row)
        if (list->item(row)->data(Qt::UserRole).toString() == id) list->setCurrentRow(row);
    appendLog(fillPlaceholders(uiText("[INFO] 库位「%1」已%2(记得「下发参数」生效)"),
                               {id, update ? uiText("更新") : uiText("添加")}));
}

void Rq6MainWindow::deleteStorageSlot() {
    if (!storage || !stockConfigForm) return;
    // The typed id comes before the current slot, so a slot can be removed by name even if the
    // list does not show it.
    QString id = stockConfigForm->stkIdEdit->text().trimmed();
    if (id.isEmpty()) id = currentStorageSlotId();
    if (id.isEmpty()) {
        appendLog(uiText("[WARN] 请先选中/填写要删除的库位"));
        return;
    }
    auto &slotList = storage->slotList;
    const auto it = std::find_if(slotList.begin(), slotList.end(), [&id](const StorageTarget &s) { return s.id == id; });
    if (it == slotList.end()) {
        appendLog(fillPlaceholders(uiText("[WARN] 未找到库位「%1」"), {id}));
        return;
    }
    slotList.erase(it);
    // The helper that moves results on a rename gets an empty new key here, since a deleted slot
    // has no successor to take them over.
    moveSlotKey(results->slotStatusCodes, id, QString());
    moveSlotKey(results->slotStatusJson, id, QString());
    moveSlotKey(results->slotCoverage, id, QString());
    commitStorageSlots();
    appendLog(fillPlaceholders(uiText("[INFO] 库位「%1」已删除(记得「下发参数」生效)"), {id}));
}

// The common end of slot changes: the caller edits storage->slotList first, and this method
// carries the list into the cached document, the pages, the list widget and the overlays, and
// marks the page unsaved. Nothing is sent.
void Rq6MainWindow::commitStorageSlots() {
    if (!storage) return;
    const QByteArray text = QByteArray::fromStdString(buildStorageParamsJson());
    connection->paramsByAlgorithm.insert(kStorage, text);
    // The pages shown belong to the current algorithm, so the text is applied to them only while
    // that is the storage algorithm; the cache is updated either way.
    if (currentAlgorithmType == kStorage) applyCachedParams(text);
    refreshStorageSlotList();
    refreshStorageRoiOverlays();
    if (liveView->haveShownRgb) liveView->renderStockRgbFrame(liveView->lastShownRgbFrame);
    setStorageDirty(true);
}

void Rq6MainWindow::onSlotKindChanged(int) {
    if (!stockConfigForm) return;
    QComboBox *kind = stockConfigForm->stkCreateRule;
    // The property stays true for the whole rebuild, so that handlers it sets off can tell a
    // change of kind from an edit by the user. It must be reset on each way out of this method.
    kind->setProperty("applyingMode", true);
    // The list goes first, so that the current slot is one of the new kind when the editor is
    // loaded. The load is explicit because the rebuild blocks the list's signals.
    refreshStorageSlotList();
    loadSelectedSlotIntoEditor();
    refreshStorageRoiOverlays();
    retranslateStoragePages();
    kind->setProperty("applyingMode", false);
}

void Rq6MainWindow::applyTargetClassesToSelectedSlots(bool deploy) {
    if (!storage || !stockConfigForm || currentAlgorithmType != kStorage) return;
    QSet<QString> ids;
    // Works on the selected rows, which may be several, and not on the current one. With nothing
    // selected the method ends without marking the page unsaved.
    for (const QListWidgetItem *item : stockConfigForm->stkTargetList->selectedItems())
        ids.insert(item->data(Qt::UserRole).toString());
    if (ids.isEmpty()) return;
    QListWidget *choices = stockConfigForm->stkTargetChoices;
    for (StorageTarget &slot : storage->slotList) {
        // Slots of rule 1 take no classes and are left out, just as storageDeploySource does not
        // ask for classes there.
        if (!ids.contains(slot.id) || slot.rule == 1) continue;
        // A checked class is added to each slot, an unchecked one is removed, and a partly checked
        // one is left as each slot has it. Take slots with classes 1, 3 and with 3 alone: with 1
        // partly checked, 3 unchecked and 5 checked they end as 1, 5 and as 5. The set also sorts
        // the ids and drops duplicates.
        std::set<int> classes(slot.targetSemanticTypes.begin(), slot.targetSemanticTypes.end());
        for (int row = 0; row < choices->count(); ++row) {
            const QListWidgetItem *item = choices->item(row);
            const int id = item->data(Qt::UserRole).toInt();
            if (item->checkState() == Qt::Checked) classes.insert(id);
            else if (item->checkState() == Qt::Unchecked) classes.erase(id);
        }
        slot.targetSemanticTypes.assign(classes.begin(), classes.end());
    }
    commitStorageSlots();
    if (deploy) deployParameters(true, false);
}

void Rq6MainWindow::onMonitorSlotActivated(const QString &slotId) {
    if (!storage || currentAlgorithmType != kStorage) return;
    // Read from the deployed document and not from the edited slots, because that is what the
    // monitor lists.
    const json doc = parseResultJson(viewOf(storage->deployedParams));
    if (doc.is_object()) {
        const auto targets = doc.find("storage_targets");
        if (targets != doc.end() && targets->is_object()) {
            const auto entry = targets->find(slotId.toStdString());
            if (entry != targets->end() && entry->is_object()) {
                const auto rule = entry->find("rule");
                // A missing rule, or one that is not a number, counts as depth, matching the
                // default of 1 in refreshStockMonitorConfig. The depth view is only ever switched
                // on here; picking a slot of rule 0 does not take it away.
                const bool depth = rule == entry->end() || !rule->is_number() || rule->get<double>() != 0.0;
                if (depth) form->chipDepthCloud->setChecked(true);
            }
        }
    }
    refreshStorageRoiOverlays();
    if (liveView->haveShownRgb) liveView->renderStockRgbFrame(liveView->lastShownRgbFrame);
}

void Rq6MainWindow::onStockMonitorSlotSelected(const QString &slotId) { onMonitorSlotActivated(slotId); }

void Rq6MainWindow::drawStorageSlotRectangles(QImage &image) const {
    if (!storage || currentAlgorithmType != kStorage || storage->slotList.empty()) return;
    // The highlight follows the page in front: the monitor's slot on the monitor page, otherwise
    // the slot chosen in the editor. The rectangles come from the edited list, so changes show
    // before they are deployed.
    QString highlighted;
    if (form->rightStack->currentWidget() == form->monitorPage && stockMonitor) highlighted = stockMonitor->currentSlotId();
    else highlighted = currentStorageSlotId();
    rq6ui::drawStorageSlotRectangles(image, storage->slotList, highlighted);
}

StockMonitorWidget *Rq6MainWindow::stockMonitorWidget() const { return stockMonitor.data(); }

QStringList Rq6MainWindow::storageSlotIds() const {
    QStringList ids;
    for (const StorageTarget &slot : storageSlots()) ids << slot.id;
    return ids;
}

// Empties the slots, the deployed document and a snapshot that still waits. The clean state is
// shown directly, because setStorageDirty(false) would take whatever the editors hold as the new
// deployed document.
void Rq6MainWindow::forgetStorageSlots() {
    if (!storage) return;
    storage->slotList.clear();
    storage->deployedParams.clear();
    storage->deployedSnapshot.reset();
    if (stockConfigForm) showSaveState(*stockConfigForm, false);
    refreshStorageSlotList();
}

void Rq6MainWindow::rememberStoragePage() {
    // onAlgorithmPageChanged compares against this page. Recording it when the algorithm is
    // entered keeps a later change event for the same tab from being taken as leaving it.
    if (storage && stockParameterTabs) storage->lastStoragePage = stockParameterTabs->currentWidget();
}

// ---- Stock monitor feed

void Rq6MainWindow::refreshStockMonitorConfig() {
    auto *monitor = findChild<StockMonitorWidget *>(QStringLiteral("stockMonitorPage"));
    if (!monitor || !storage) return;
    // The monitor is fed from the deployed document, so a slot that was added but not sent does
    // not appear. If nothing was deployed, the rows stay empty and the monitor is cleared below.
    const json doc = parseResultJson(viewOf(storage->deployedParams));
    std::vector<StockSlotRow> rows;
    if (doc.is_object()) {
        const auto targets = doc.find("storage_targets");
        if (targets != doc.end() && targets->is_object()) {
            for (auto it = targets->begin(); it != targets->end(); ++it) {
                // An entry that is no object, or a rule that is no number, reads as a depth slot.
                int rule = 1;
                if (it->is_object()) {
                    const auto r = it->find("rule");
                    // Clamped before the cast, since a number in the document may be larger than
                    // an int can hold.
                    if (r != it->end() && r->is_number()) rule = int(std::clamp(r->get<double>(), -1.0e9, 1.0e9));
                }
                const QString id = QString::fromStdString(it.key());
                const auto text = results->slotStatusJson.constFind(id);
                json status = parseResultJson(text == results->slotStatusJson.constEnd() ? std::string_view("{}")
                                                                                          : std::string_view(*text));
                // A slot's stored status object is used as it came. If there is none, or it lacks
                // a status, one is made from the last numeric code, with -1 standing for no code
                // yet. Coverage is put on top afterwards and so wins over a value in the status.
                if (!status.is_object() || !status.contains("status"))
                    status = stockSlotStatusObject(results->slotStatusCodes.value(id, -1), json(), rule);
                const auto coverage = results->slotCoverage.constFind(id);
                if (coverage != results->slotCoverage.constEnd()) status["coverage_percent"] = *coverage;
                rows.push_back({id, rule, std::move(status)});
            }
        }
    }
    monitor->modelClasses = doc.is_object() && doc.contains("model_classes") ? doc["model_classes"] : json::array();
    monitor->refreshClassReference();
    bool volume = false, align = false, merge = false;
    if (doc.is_object()) {
        // Keeps a missing or wrongly typed key apart from a plain false, which the fallbacks below
        // depend on.
        const auto flag = [&doc](const char *key) -> std::optional<bool> {
            const auto it = doc.find(key);
            if (it == doc.end() || !it->is_boolean()) return std::nullopt;
            return it->get<bool>();
        };
        // Without its own key, volume detection follows align detection, so a document with only
        // align_detection set to true gives both. With volume_detection false and align_detection
        // true, both come out false, because alignment counts only together with volume.
        volume = flag("volume_detection").value_or(flag("align_detection").value_or(false));
        align = volume && flag("align_detection").value_or(false);
        merge = flag("volume_merge").value_or(false);
    }
    const QString before = monitor->currentSlotId();
    monitor->setSlots(std::move(rows), volume, align, merge);
    const QString configuration = QString::fromUtf8(storage->deployedParams);
    // The last configuration is kept as a property of the monitor. Fresh results alone leave it
    // equal, so the overlays are rebuilt only when the deployed text or the selected slot has
    // changed, and only while the monitor page is in front.
    const bool changed = monitor->property("roiConfiguration").toString() != configuration;
    monitor->setProperty("roiConfiguration", configuration);
    if (form->rightStack->currentWidget() == form->monitorPage && (changed || monitor->currentSlotId() != before))
        refreshStorageRoiOverlays();
}

// ---- Save state

void Rq6MainWindow::setStorageDirty(bool dirty) {
    if (!storage || !stockConfigForm) return;
    Ui_TallyformConfigPage &c = *stockConfigForm;
    // Unsaved storage work is the user's edit like a typed one: leaving the pages or a fetch asks before it goes.
    if (dirty) noteUndeployedEdits(kStorage);
    // False means that the present state is the deployed one, and it moves the reference that
    // discarding returns to. It must not be used merely to clear the badge; showSaveState does
    // that.
    if (!dirty) {
        // After a deploy the snapshot is the text sent; edits made meanwhile keep the page unsaved.
        if (storage->deployedSnapshot) {
            storage->deployedParams = storage->deployedSnapshot->snapshot;
            dirty = storage->deployedSnapshot->dirty;
            // The snapshot serves once. Left in place, it would be taken again by the next clean
            // state, for instance after a fetch, and bring back an older document.
            storage->deployedSnapshot.reset();
        } else {
            // With no deploy behind the call, the editors' own document becomes the reference.
            // They must therefore hold the fetched or restored text before this method is called
            // with false.
            storage->deployedParams = QByteArray::fromStdString(buildStorageParamsJson());
        }
        // Interval and trigger switch are not part of the document, so they are remembered beside
        // it; discardStorageEdits puts them back.
        storage->deployedIntervalMs = form->algoIntervalSpin->value();
        storage->deployedTriggerOnly = form->algoTriggerOnlySwitch->isChecked();
        // Has to follow the new deployedParams, from which the monitor is filled.
        refreshStockMonitorConfig();
    }
    showSaveState(c, dirty);
}

void Rq6MainWindow::discardStorageEdits() {
    if (!storage || !stockConfigForm) return;
    // Counted before the early return, so leaving a clean page counts as a discard too.
    ++storage->discardCounter;
    // Leaving the storage pages throws the unsaved work away, typed edits included.
    if (connection) connection->undeployedEdits.remove(kStorage);
    QLabel *state = stockConfigForm->stkSaveStateLabel;
    if (currentAlgorithmType != kStorage || !state->property("storageDirty").toBool()) return;
    // The plan says whether there is a deployed document to go back to. If so, its text goes to
    // the cache first, then to the raw view, the pages and the editors, because building a
    // document from the editors starts from the cached one.
    const DiscardPlan plan = planStorageDiscard(storage->deployedParams);
    if (plan.restore) {
        connection->paramsByAlgorithm.insert(kStorage, plan.text);
        setPlainSilently(form->rawJson, plan.text);
        applyCachedParams(plan.text);
        loadStorageParamsIntoEditors(plan.text.toStdString());
        {
            // Blocked, since the handlers of these controls would note a new edit and mark the
            // page unsaved in the middle of the discard. Mirroring also works through those
            // signals, so the page's own pair is set by hand below.
            const QSignalBlocker a(form->algoTriggerOnlySwitch), b(form->algoIntervalSpin);
            form->algoTriggerOnlySwitch->setChecked(storage->deployedTriggerOnly);
            form->algoIntervalSpin->setValue(storage->deployedIntervalMs);
            if (stockGlobalForm) {
                const QSignalBlocker c(stockGlobalForm->stockTriggerOnly), d(stockGlobalForm->stockInterval);
                stockGlobalForm->stockTriggerOnly->setChecked(storage->deployedTriggerOnly);
                stockGlobalForm->stockInterval->setValue(storage->deployedIntervalMs);
            }
        }
        // The switch's handler did not run, so the run state has to be written here.
        results->run.triggerOnly[kStorage] = storage->deployedTriggerOnly;
        results->run.intervalMs[kStorage] = storage->deployedIntervalMs;
        // No snapshot is waiting normally, so this takes the document just restored to the editors
        // as the deployed one and clears the badge.
        setStorageDirty(false);
        return;
    }
    // Without a deployed document the cache entry goes entirely, and an empty object is loaded, so
    // the editors get the values the reader gives when no key is present.
    connection->paramsByAlgorithm.remove(kStorage);
    setPlainSilently(form->rawJson, QByteArray());
    loadStorageParamsIntoEditors("{}");
    // Nothing was deployed to compare with: the page shows the clean state without taking a snapshot.
    showSaveState(*stockConfigForm, false);
}

void Rq6MainWindow::leaveStoragePages() {
    // Typed into the parameter text, the edits would give way to the deployed snapshot (the center's document)
    // without a word; a center that already runs them loses nothing and is not asked about.
    if (storage && stockConfigForm && connection && connection->undeployedEdits.contains(kStorage) &&
        currentAlgorithmType == kStorage && stockConfigForm->stkSaveStateLabel->property("storageDirty").toBool()) {
        // A center that does not answer has nothing to replace them with.
        if (connection->centerUnreachable()) return;
        // Both sides are compared as parsed values, so spacing and the order of keys make no
        // difference.
        const json mine = parseResultJson(buildStorageParamsJson());
        const json deployed = parseResultJson(viewOf(storage->deployedParams));
        // The detection interval and the trigger switch are typed beside the document and go out with it.
        const int interval = results->run.intervalMs.value(kStorage, storage->deployedIntervalMs);
        const bool triggerOnly = results->run.triggerOnly.value(kStorage, storage->deployedTriggerOnly);
        const bool sameRun = interval == storage->deployedIntervalMs && triggerOnly == storage->deployedTriggerOnly;
        if (mine != deployed || !sameRun) {
            // Weighed as the fetch that read the center's values weighed them, so that edits kept there are not
            // asked about again here.
            const AlgorithmParameterCache *noPoses = nullptr;
            QByteArray centerValues = connection->centerValuesRead.value(kStorage);
            // If no fetch has noted the center's values, the key is made from the deployed
            // document and run settings in the same form, so that the two keys can be compared.
            if (centerValues.isEmpty())
                centerValues =
                    typedValuesKey(deployed.dump(), storage->deployedTriggerOnly, storage->deployedIntervalMs, noPoses);
            // The answer has three forms: replace, keep, or none at all. Only a clear replace
            // reaches the discard at the end of the method; the other two return with the edits in
            // place.
            const std::optional<bool> replace = askToReplaceTypedEdits(
                kStorage, typedValuesKey(mine.dump(), triggerOnly, interval, noPoses), centerValues);
            // Kept, the page stays unsaved and the next entry merges only the model, as for any unsaved work.
            if (replace && !*replace) tellTypedEditsKept();
            if (!replace || !*replace) return;
        }
    }
    // Reached when the user agreed, when nothing differs from the deployed state, and when there
    // was no unsaved typed work to ask about.
    discardStorageEdits();
}

void Rq6MainWindow::requestStorageParamsRefresh(bool fullReload) {
    if (!storage || !stockGlobalPage || !connection->cameraConnected || connection->currentCameraGroupIndex < 0 ||
        currentAlgorithmType != kStorage)
        return;
    const std::uint64_t epoch = connection->streamEpoch.load();
    // The gate lets one fetch per connection epoch through, so entering the page by two signals at
    // once asks the center only once. An answer of the same connection opens it again, and a new
    // epoch is not held up by the old request.
    if (!storage->fetch.tryBegin(epoch)) return;
    stockGlobalPage->setProperty("requestPending", true);
    stockGlobalPage->setProperty("requestGeneration", QVariant::fromValue<qulonglong>(epoch));
    // fullReload travels in the callback, because the decision what to do with the answer falls
    // only when it arrives.
    connection->fetchParams([this, fullReload](const ParamFetchAnswer &answer) { onStockParamsFetched(answer, fullReload); });
}

void Rq6MainWindow::onStockParamsFetched(const ParamFetchAnswer &answer, bool fullReload) {
    if (!storage) return;
    // An answer for another connection is dropped; the gate stays set for that epoch only.
    if (answer.cameraGroupIndex != connection->currentCameraGroupIndex || answer.epoch != connection->streamEpoch.load())
        return;
    // The gate is released before the algorithm is checked. Returning first would leave it shut
    // after a switch to another algorithm, and coming back to the storage page would fetch
    // nothing.
    storage->fetch.finish();
    if (stockGlobalPage) stockGlobalPage->setProperty("requestPending", false);
    if (currentAlgorithmType != kStorage) return;
    // A failed fetch is logged and leaves the cache, the editors and the save state as they were.
    if (answer.status.code != 0) {
        appendLog(
            fillPlaceholders(uiText("[ERR] 获取参数失败:%1"),
                             {backendErrorText(QByteArray::fromStdString(answer.status.message), Awaited::Listing)}));
        return;
    }
    applyFetchedStorageParams(answer.record, fullReload);
}

void Rq6MainWindow::applyFetchedStorageParams(const algPlatform::GrpcTypes::ParamWithPose &record, bool fullReload) {
    if (!storage || !stockConfigForm) return;
    const bool dirty = stockConfigForm->stkSaveStateLabel->property("storageDirty").toBool();
    // The record, the wish for a full reload and the unsaved state decide together: do nothing,
    // take only the model information, or replace the document. The unsaved state is read before
    // anything below can change it.
    const FetchedStorageAction action = decideFetchedStorage(record, fullReload, dirty);
    if (action.kind == FetchedStorageAction::Kind::Nothing) return;
    // Only the document: this fetch leaves the poses alone.
    TypedEdits typed = TypedEdits::of(*connection, kStorage);
    typed.poses = false;
    if (action.kind == FetchedStorageAction::Kind::MergeModel) {
        // Unsaved edits stay; only the model information comes in, into the editors' document and the snapshot.
        writeModelInfoToParams(action.text);
        return;
    }
    // The typed edits were taken above, before this insert puts the center's text in the place of
    // the user's.
    connection->paramsByAlgorithm.insert(kStorage, action.text);
    // The center's run settings come in beside its document, so that a typed interval or trigger switch is
    // compared with them and, kept, put back over them.
    const AlgorithmRunFlags typedRun = results->run;
    if (action.runSettings) {
        results->run.enabled[kStorage] = action.runSettings->enable;
        results->run.triggerOnly[kStorage] = action.runSettings->triggerOnly;
        results->run.intervalMs[kStorage] = action.runSettings->intervalMs;
    }
    const int index = connection->currentCameraGroupIndex;
    const std::uint64_t epoch = connection->streamEpoch.load();
    // Must stand between the two: the cache and the run settings hold the center's values now, and
    // the next line may put the user's back over them. leaveStoragePages later compares against
    // what is noted here.
    noteCenterValuesRead(kStorage);
    // Without a typed document the second part is not evaluated, so no question is asked and the
    // center's values simply stay.
    const bool kept = typed.document && keepUndeployedEdits(typed, typedRun);
    // The question runs its own event loop: another group, connection or algorithm may have come meanwhile.
    if (index != connection->currentCameraGroupIndex || epoch != connection->streamEpoch.load() ||
        currentAlgorithmType != kStorage)
        return;
    if (kept) {
        // Read again from the cache, because keeping the edits has changed the text inserted
        // above. The editors are filled from it and the page is marked unsaved.
        const QByteArray text = connection->paramsByAlgorithm.value(kStorage);
        setPlainSilently(form->rawJson, text);
        applyCachedParams(text);
        loadStorageParamsIntoEditors(text.toStdString());
        syncTriggerControls();
        setStorageDirty(true);
        tellTypedEditsKept();
        return;
    }
    setPlainSilently(form->rawJson, action.text);
    applyCachedParams(action.text);
    loadStorageParamsIntoEditors(action.text.toStdString());
    if (action.runSettings) {
        const StorageRunSettings &run = *action.runSettings;
        // Set silently, as in discardStorageEdits: a value from the center is no edit. Both pairs
        // of controls are written, since the mirroring does not run while their signals are
        // blocked.
        const QSignalBlocker a(form->algoTriggerOnlySwitch), b(form->algoIntervalSpin);
        form->algoTriggerOnlySwitch->setChecked(run.triggerOnly);
        form->algoIntervalSpin->setValue(run.intervalMs);
        if (stockGlobalForm) {
            const QSignalBlocker c(stockGlobalForm->stockTriggerOnly), d(stockGlobalForm->stockInterval);
            stockGlobalForm->stockTriggerOnly->setChecked(run.triggerOnly);
            stockGlobalForm->stockInterval->setValue(run.intervalMs);
        }
    }
    // Comes last, because it takes the deployed document, the interval and the switch from the
    // widgets filled just above.
    setStorageDirty(false);
}

void Rq6MainWindow::onAlgorithmPageChanged(QWidget *page) {
    if (!storage) return;
    // The test for null comes first: before the global page exists its pointer is null too, and a
    // missing page would otherwise pass for a storage page.
    const auto isStoragePage = [this](const QObject *p) {
        return p && (p == stockConfigPage.data() || p == stockGlobalPage.data());
    };
    QObject *last = storage->lastStoragePage.data();
    // Leaving is handled before the new page is recorded and before its fetch starts. Going from
    // one storage page to the other counts as leaving as well, so unsaved work is settled before
    // the fetch for the second page.
    if (last != page && isStoragePage(last)) leaveStoragePages();
    storage->lastStoragePage = page;
    if (isStoragePage(page)) requestStorageParamsRefresh(true);
}

void Rq6MainWindow::onStorageExpertTabChanged() {
    // Inside the storage tab widget the page that counts is its current tab.
    QWidget *page = form->expertTabs->currentWidget();
    // The storage tab widget is itself a page of the expert tabs. Passing it on unchanged would
    // match neither storage page, and entering would not fetch.
    onAlgorithmPageChanged(page && page == stockParameterTabs.data() ? stockParameterTabs->currentWidget() : page);
}

// Copies the stored run settings of the current algorithm into the four controls. The signals are
// blocked, and the flag tells the handlers from buildStorageParamPage to stand back as well, so a
// display update is not recorded as an edit.
void Rq6MainWindow::syncTriggerControls() {
    if (!storage) return;
    storage->syncingTriggerControls = true;
    {
        const QSignalBlocker a(form->algoTriggerOnlySwitch), b(form->algoIntervalSpin);
        form->algoTriggerOnlySwitch->setChecked(results->run.triggerOnly.value(currentAlgorithmType, false));
        // A lookup is used here so that a stored interval of 0 is kept apart from no entry.
        // Without an entry the storage algorithm shows 1000 and the others 0.
        const auto interval = results->run.intervalMs.constFind(currentAlgorithmType);
        form->algoIntervalSpin->setValue(interval != results->run.intervalMs.constEnd() ? *interval
                                         : currentAlgorithmType == kStorage             ? 1000
                                                                                        : 0);
        if (stockGlobalForm) {
            const QSignalBlocker c(stockGlobalForm->stockTriggerOnly), d(stockGlobalForm->stockInterval);
            // Taken from the main form's controls and not from the state, so both pairs show the
            // same value even if a spin box has limited it to its range.
            stockGlobalForm->stockTriggerOnly->setChecked(form->algoTriggerOnlySwitch->isChecked());
            stockGlobalForm->stockInterval->setValue(form->algoIntervalSpin->value());
        }
    }
    storage->syncingTriggerControls = false;
    updateAlgorithmStatusBadge();
}

void Rq6MainWindow::storeStorageParamsFromEditors() {
    if (!storage) return;
    // With no cached document and no slots there is nothing to edit yet. Storing now would turn
    // the editors' initial values into a document that nobody entered.
    if (connection->paramsByAlgorithm.value(kStorage).isEmpty() && storage->slotList.empty()) return;
    const QByteArray text = QByteArray::fromStdString(buildStorageParamsJson());
    connection->paramsByAlgorithm.insert(kStorage, text);
    if (currentAlgorithmType == kStorage) {
        // The raw view and the parameter tree belong to the current algorithm, so they are left
        // alone while another one is shown; the cache and the unsaved mark are updated in either
        // case.
        setPlainSilently(form->rawJson, text);
        form->paramTree->setParamsJson(QString::fromUtf8(text));
    }
    setStorageDirty(true);
}

void Rq6MainWindow::saveAndDeployStorage() {
    if (!storage || currentAlgorithmType != kStorage) return;
    // Commits first, so that the cache and the views hold the latest slots before the deploy
    // starts. The commit has already marked the page unsaved, and a deploy that answers false
    // leaves it so.
    commitStorageSlots();
    if (!deployParameters(true, false)) setStorageDirty(true);
}

void Rq6MainWindow::deployStorageGlobalOptions() {
    if (!storage) return;
    // Stored before the deploy, so that the options sent are also the ones in the cache.
    storeStorageParamsFromEditors();
    deployParameters(true, true);
}

// ---- Construction

void Rq6MainWindow::buildStorageParamPage() {
    // Comes before the rest because most storage methods do nothing without this object. The tab
    // widget and the configuration form are used below without a test and must already exist.
    storage = std::make_unique<StoragePageState>();
    stockGlobalPage = new QWidget(stockParameterTabs);
    stockGlobalForm = std::make_unique<Ui_TallyformGlobalPage>();
    stockGlobalForm->setupUi(stockGlobalPage);
    stockParameterTabs->addTab(stockGlobalPage, uiText("参数配置"));
    Ui_TallyformGlobalPage &g = *stockGlobalForm;
    Ui_TallyformConfigPage &c = *stockConfigForm;
    g.stkFilterGround->setMinimum(0);

    // Global options: every change is stored in the cached document and leaves the page unsaved.
    const auto store = [this] { storeStorageParamsFromEditors(); };
    // These signals come from code as well as from the user, which is why
    // loadStorageParamsIntoEditors blocks them while it fills the fields.
    for (QSpinBox *spin : {g.stkDamping, g.stkOccupancyRatio, g.stkFilterGround, g.stkPtCount, g.stkAlignAngle})
        connect(spin, qOverload<int>(&QSpinBox::valueChanged), this, store);
    for (QDoubleSpinBox *spin : {g.stk2dThresh, g.stkVolumeExpand})
        connect(spin, qOverload<double>(&QDoubleSpinBox::valueChanged), this, store);
    for (QCheckBox *box : std::initializer_list<QCheckBox *>{g.stkAlignCheck, g.stkVolumeCheck, g.stkVolumeMerge,
                                                             g.stkAiRemoval})
        connect(box, &QCheckBox::toggled, this, store);
    connect(g.stkModelPath, &QLineEdit::textChanged, this, store);
    connect(g.stockParamDeploy, &QPushButton::clicked, this, [this] { deployStorageGlobalOptions(); });
    // The run row of the main form and the page's own pair mirror each other. No side blocks the other's signals:
    // setting an equal value emits nothing, so a change settles after one echo, and whichever side was edited the
    // page's handler runs and leaves the configuration unsaved.
    connect(g.stockTriggerOnly, &QCheckBox::toggled, this, [this](bool on) {
        if (storage->syncingTriggerControls) return;
        form->algoTriggerOnlySwitch->setChecked(on);
        if (currentAlgorithmType == kStorage) setStorageDirty(true);
    });
    // Changing the page's value from 1000 to 500 sets the main spin box to 500. Its handler writes
    // 500 back here, which is equal and emits nothing, and then this handler goes on to mark the
    // page unsaved.
    connect(g.stockInterval, qOverload<int>(&QSpinBox::valueChanged), this, [this](int ms) {
        if (storage->syncingTriggerControls) return;
        form->algoIntervalSpin->setValue(ms);
        if (currentAlgorithmType == kStorage) setStorageDirty(true);
    });
    connect(form->algoTriggerOnlySwitch, &QCheckBox::toggled, this, [this](bool on) {
        if (storage->syncingTriggerControls) return;
        // Recorded under the current algorithm, since the main switch serves them all and not just
        // storage.
        results->run.triggerOnly[currentAlgorithmType] = on;
        noteUndeployedEdits(currentAlgorithmType);
        if (stockGlobalForm) stockGlobalForm->stockTriggerOnly->setChecked(on);
    });
    // The interval itself is recorded by the run row's own handler.
    connect(form->algoIntervalSpin, qOverload<int>(&QSpinBox::valueChanged), this, [this](int ms) {
        if (storage->syncingTriggerControls) return;
        if (stockGlobalForm) stockGlobalForm->stockInterval->setValue(ms);
    });

    // Slot editing.
    connect(c.stkAddBtn, &QPushButton::clicked, this, [this] { addOrUpdateStorageSlot(false); });
    connect(c.stkUpdateBtn, &QPushButton::clicked, this, [this] { addOrUpdateStorageSlot(true); });
    connect(c.stkRemoveBtn, &QPushButton::clicked, this, [this] { deleteStorageSlot(); });
    connect(c.stkDragPad, &DragPadWidget::dragDelta, this, &Rq6MainWindow::onStorageSlotDragged);
    connect(c.stkDragPad, &DragPadWidget::dragDeltaZ, this, &Rq6MainWindow::onStorageSlotDraggedZ);
    // Selecting a slot loads it, whether the row was clicked or made current in code. Rebuilding
    // the list blocks this signal on purpose.
    connect(c.stkTargetList, &QListWidget::currentItemChanged, this, [this] { loadSelectedSlotIntoEditor(); });
    connect(c.stkCreateRule, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this](int kind) { onSlotKindChanged(kind); });
    connect(c.stkTargetChoices, &QListWidget::itemChanged, this, [this] { applyTargetClassesToSelectedSlots(false); });
    connect(c.stkTargetsDeploy, &QPushButton::clicked, this, [this] { applyTargetClassesToSelectedSlots(true); });
    connect(c.stkSaveDeployBtn, &QPushButton::clicked, this, [this] { saveAndDeployStorage(); });
    // Entering and leaving the pages.
    connect(stockParameterTabs, &QTabWidget::currentChanged, this,
            [this] { onAlgorithmPageChanged(stockParameterTabs->currentWidget()); });
    // The outer expert tabs reach onAlgorithmPageChanged through onExpertTabChanged.
    connect(form->rightStack, &QStackedWidget::currentChanged, this, [this] {
        // Coming to the expert page fetches afresh, and turning to another page settles unsaved
        // work first. The overlays and the frame are redrawn in both cases, because the
        // highlighted slot depends on the page in front.
        if (form->rightStack->currentWidget() == form->expertPage) requestStorageParamsRefresh(true);
        else leaveStoragePages();
        refreshStorageRoiOverlays();
        if (liveView->haveShownRgb) liveView->renderStockRgbFrame(liveView->lastShownRgbFrame);
    });

    // What the parameter road asks of the storage page.
    ParameterSeams &seams = *paramSeams;
    seams.storageDeploySource = [this](bool keepDeployedSlots) -> std::optional<QByteArray> {
        // An empty optional stops the deploy, and the reason has been told before it is returned.
        // Keeping the deployed slots skips the check for classes below, since the edited slots are
        // not part of what is sent.
        if (keepDeployedSlots) {
            const std::string text = buildStorageParamsJsonWithDeployedTargets();
            if (text.empty()) {
                appendLog(uiText("[WARN] 参数为空,请先「获取参数」再下发"));
                return std::nullopt;
            }
            return QByteArray::fromStdString(text);
        }
        // Rules other than 1 need at least one class. The first slot without any is named in the
        // warning and nothing is sent, so with several such slots the user meets them one at a
        // time.
        for (const StorageTarget &slot : storage->slotList) {
            if (slot.rule != 1 && slot.targetSemanticTypes.empty()) {
                questionsOf(windowQuestions)
                    .warning(this, uiText("检测物体"),
                             fillPlaceholders(uiText("请先为库位 %1 选择需要检测的物体。"), {slot.id}));
                return std::nullopt;
            }
        }
        return QByteArray::fromStdString(buildStorageParamsJson());
    };
    seams.storageDeployed = [this](const QByteArray &sentText, bool keepDeployedSlots) {
        // Compares the text that was sent with what the editors hold now. If a slot was changed
        // while the deploy was under way the two differ, and the snapshot says that the page is
        // still unsaved.
        const DeploySnapshot snapshot =
            snapshotAfterDeploy(sentText, QByteArray::fromStdString(buildStorageParamsJson()), keepDeployedSlots);
        if (keepDeployedSlots) {
            // The road refreshes the monitor and fetches next; the state row is decided here.
            storage->deployedParams = snapshot.snapshot;
            setStorageDirty(snapshot.dirty);
        } else {
            storage->deployedSnapshot = snapshot; // taken by the setStorageDirty(false) that follows
            // Tells the load that follows the deploy to leave the editors alone if they have moved
            // on since the text was sent.
            storage->keepEditsOnNextLoad = snapshot.dirty;
        }
    };
    seams.loadStorageParamsIntoEditors = [this](const QByteArray &text) {
        if (!storage->keepEditsOnNextLoad) {
            loadStorageParamsIntoEditors(text.toStdString());
            return;
        }
        // The fetch after a deploy brings what was sent; edits made while it was under way stay, over the fetched
        // document, and the page stays unsaved against it.
        storage->keepEditsOnNextLoad = false;
        // Built from the editors and put back over the cached text, so the cache, the raw view and
        // the editors agree on the user's version.
        const QByteArray local = QByteArray::fromStdString(buildStorageParamsJson());
        connection->paramsByAlgorithm.insert(kStorage, local);
        if (currentAlgorithmType == kStorage) setPlainSilently(form->rawJson, local);
        // The fetched text becomes the reference and the local one is weighed against it. The next
        // setStorageDirty(false) picks this up and keeps the page unsaved if they differ.
        storage->deployedSnapshot = snapshotAfterDeploy(text, local, false);
    };

    // Nothing deployed or fetched yet: clean, without a snapshot.
    showSaveState(c, false);
    // The list is filled once before connectStorageEditors runs, so this first fill does not reach
    // the handlers connected there.
    refreshStorageSlotList();
    connectStorageEditors();
}

} // namespace rq6ui
