// The storage editors in the window: the 2D slot road through the RGB editor, the six-face box road, the model
// classes of the global page and the edits of the parameter text and tree. What they decide lives in
// pages/stock/StorageSlotRoads and editors/DepthBoxOpener; this file fills widgets and lends the window's actions.
#include "app/Rq6MainWindow.h"
#include "app/PlainText.h"

#include "app/Rq6MainWindowForm.h"
#include "app/StorageEditorSeams.h"
#include "app/WindowQuestions.h"
#include "app/i18n/LanguageManager.h"
#include "app/i18n/TextForms.h"
#include "app/widgets/CheckableComboBox.h"
#include "app/widgets/Rq6ToggleSwitch.h"
#include "editors/DepthBoxEditorDialog.h"
#include "editors/DepthBoxOpener.h"
#include "editors/RgbRoiEditorDialog.h"
#include "editors/StockSemanticSelector.h"
#include "live/FrameDecoding.h"
#include "live/LiveConnection.h"
#include "live/LiveViewState.h"
#include "live/ResultReaders.h"
#include "live/StreamDisplayPanel.h"
#include "live/ZoomableImageView.h"
#include "pages/docking/BerthwiseDocument.h"
#include "pages/docking/Rq6SkidlensParams.h"
#include "live/render/CloudEngineInterface.h"
#include "pages/stock/PageUtilities.h"
#include "pages/stock/PageWidgets.h"
#include "pages/stock/StorageSaveState.h"
#include "pages/stock/VolumeDocument.h"
#include "pages/stock/StorageSlotRoads.h"
#include "pages/stock/StockMonitorWidget.h"
#include "pages/stock/TallyformPages.h"
#include "params/AlgorithmParamTreeWidget.h"

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QInputDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTableWidget>
#include "client/AlgorithmIds.h"

namespace rq6ui {
namespace {

// Index passed to the display's cloudEngine() to reach the view in which refreshStorageRoiOverlays
// draws the slot boxes.
constexpr int kDepthCloudView = 2;

} // namespace

// Creates the seams on first use and fills in only the members that are still empty, so a caller
// may set one seam and keep the real dialogs for the others. Each call returns the same shared
// object. The reference stays good until setStorageEditorSeams puts another object in its place,
// so don't keep it across that call.
const StorageEditorSeams &Rq6MainWindow::storageEditors() {
    if (!storageEditorSeams) storageEditorSeams = std::make_shared<StorageEditorSeams>();
    StorageEditorSeams &s = *storageEditorSeams;
    if (!s.execRgbEditor) s.execRgbEditor = [](RgbRoiEditorDialog &dialog) { return dialog.exec(); };
    if (!s.askText) {
        s.askText = [](QWidget *parent, const QString &title, const QString &label,
                       const QString &text) -> std::optional<QString> {
            bool ok = false;
            const QString answer = QInputDialog::getText(parent, title, label, QLineEdit::Normal, text, &ok);
            // A cancelled dialog gives nullopt, while an accepted empty line gives an empty
            // string. Callers need the two kept apart: only the first means that nothing was
            // answered.
            return ok ? std::optional<QString>(answer) : std::nullopt;
        };
    }
    if (!s.runBoxEditor) {
        s.runBoxEditor = [this](QWidget *parent, const DepthBoxEditRequest &request,
                                tarNel::ColorCloudPtr cloud) -> std::optional<DepthBoxValues> {
            DepthBoxEditorDialog dialog(parent);
            // Point size and leaf size are taken from the live display at the moment of opening,
            // so the editor starts with the same drawing settings as the view the user came from.
            dialog.setPointSize(float(form->display->pointSize()));
            dialog.setDisplayLeafSize(float(form->display->downsampleLeafSize()));
            dialog.setCloud(cloud);
            // Without a stored box the dialog keeps whatever box it starts with; setBox is not
            // called with made-up numbers.
            if (request.box) {
                const DepthBoxValues &b = *request.box;
                // DepthBoxValues runs in pairs per axis: minX, maxX, minY, maxY, minZ, maxZ. The
                // return at the end of this lambda packs the result in the same order, and
                // editVolumeRegionBox relies on it when it splits the values into corners.
                dialog.setBox(DepthBox3D{b[0], b[1], b[2], b[3], b[4], b[5]});
            }
            dialog.setWindowTitle(request.title);
            dialog.setHint(request.hint);
            // The window decides whether unsaved edits may be dropped, and is given the dialog as
            // the widget its question belongs to.
            dialog.mayDiscardEdits = [this](QWidget *editor) { return mayDropEditorEdits(editor); };
            if (dialog.exec() != QDialog::Accepted) return std::nullopt;
            const DepthBox3D b = dialog.box();
            return DepthBoxValues{b.minX, b.maxX, b.minY, b.maxY, b.minZ, b.maxZ};
        };
    }
    return s;
}

// Takes a copy, so later changes to the caller's object have no effect here. Members left empty
// are filled by the next storageEditors() call, not at this point.
void Rq6MainWindow::setStorageEditorSeams(const StorageEditorSeams &seams) {
    storageEditorSeams = std::make_shared<StorageEditorSeams>(seams);
}

// ---- The six-face box road

void Rq6MainWindow::openBoxEditor() { openDepthBoxEditor(); }

// Wraps the window's state and actions in hooks and hands them to the free function of the same
// name, which picks the road for the current algorithm. Most hooks read the window when they are
// called, not when they are built, so they see a slot list or cloud that changed in between.
void Rq6MainWindow::openDepthBoxEditor() {
    const StorageEditorSeams &seams = storageEditors();
    // kSkidlens is edited on the raw cloud, the other algorithms on the cloud as shown. hasCloud
    // and runEditor both go through this choice, so the cloud that was tested is of the same kind
    // as the one that gets edited.
    const auto cloudFor = [this](int type) {
        return type == kSkidlens ? liveView->latestRawCloud : liveView->latestShownCloud;
    };
    DepthBoxOpenerHooks h;
    h.algorithmType = [this] { return currentAlgorithmType; };
    // A null pointer and a cloud without points both count as no cloud.
    h.hasCloud = [cloudFor](int type) {
        const tarNel::ColorCloudPtr cloud = cloudFor(type);
        return cloud && !cloud->empty();
    };
    h.subscribeDepth = [this] {
        if (!form->chipDepthCloud->isChecked()) form->chipDepthCloud->setChecked(true);
    };
    h.leaveRectangleMode = [this] {
        // The buttons are unchecked with their signals blocked, so their toggle handlers don't
        // run; selection is then switched off directly on the image view. The second button exists
        // only once the storage page has been built, hence the null entry in the list.
        for (QPushButton *button : {form->regionSelectBtn, stockConfigForm ? stockConfigForm->stkDraw2dBtn : nullptr}) {
            if (!button) continue;
            const QSignalBlocker blocker(button);
            button->setChecked(false);
        }
        if (ZoomableImageView *view = form->display ? form->display->imageView(0) : nullptr)
            view->setSelectionEnabled(false);
    };
    h.log = [this](const QString &line) { appendLog(line); };
    h.information = [this](const QString &title, const QString &text) {
        questionsOf(windowQuestions).information(this, title, text);
    };
    h.warning = [this](const QString &title, const QString &text) {
        questionsOf(windowQuestions).warning(this, title, text);
    };
    // seams is captured by reference. That holds after this function returns too, because the
    // object belongs to the window's storageEditorSeams and not to this stack frame.
    h.runEditor = [this, &seams, cloudFor](const DepthBoxEditRequest &request) -> std::optional<DepthBoxValues> {
        if (!seams.runBoxEditor) return std::nullopt;
        // Held for the whole edit: a newer cloud replaces the window's pointer, not the editor's.
        const tarNel::ColorCloudPtr cloud = cloudFor(request.algorithmType);
        return seams.runBoxEditor(this, request, cloud);
    };
    h.askText = [this, &seams](const QString &title, const QString &label, const QString &text) {
        return seams.askText(this, title, label, text);
    };
    h.skidlensParamsJson = [this] { return form->skParams->buildParamsJson(); };
    // One text goes to four places: the cache kept per algorithm, the raw text box, the parameter
    // panel and applyCachedParams. Leave one out and the next edit made there would start from the
    // old values.
    h.applySkidlensParams = [this](const std::string &text) {
        const QByteArray bytes = QByteArray::fromStdString(text);
        connection->paramsByAlgorithm.insert(kSkidlens, bytes);
        setPlainSilently(form->rawJson, QString::fromUtf8(bytes));
        form->skParams->loadParamsJson(text);
        applyCachedParams(bytes);
    };
    // Hands out the window's own list, not a copy: what the opener changes through this reference
    // is changed in storage->slotList at once. commitStorageSlots is the separate hook for making
    // such a change known to the rest of the window.
    h.storageSlots = [this]() -> std::vector<StorageTarget> & { return storage->slotList; };
    h.currentStorageSlotId = [this] { return currentStorageSlotId(); };
    h.commitStorageSlots = [this] { commitStorageSlots(); };
    h.selectStorageSlot = [this](const QString &id) { selectStorageSlotInList(id); };
    h.deployStorage = [this] { return deployParameters(true, false); };
    h.markStorageUnsaved = [this] { setStorageDirty(true); };
    h.editVolumeRegion = [this](const DepthBoxOpenerHooks &hooks) { editVolumeRegionBox(hooks); };
    // The storageSlots hook dereferences storage, so it is cleared when there is none. Other
    // algorithms can still open their editor then; kStorage cannot work without the list and
    // returns on the next line.
    if (!storage) h.storageSlots = nullptr;
    if (currentAlgorithmType == kStorage && !storage) return;
    // The qualifier is needed: inside this member the plain name would find the member function
    // itself, not the free function.
    rq6ui::openDepthBoxEditor(h);
}

// Edits one volume region in a local copy of the parameter document and writes the whole document
// back only after the dialog is accepted. Cancelling therefore leaves the text, the cache and the
// panel as they were, and even the normalisation below is dropped with the copy.
void Rq6MainWindow::editVolumeRegionBox(const DepthBoxOpenerHooks &h) {
    const QByteArray current = currentParamsJson().trimmed();
    // No text yet is an empty document: there is nothing the user typed to lose.
    json doc = current.isEmpty() ? json::object() : parseResultJson(current.toStdString());
    // Refused rather than replaced: a text that is no object is what the user typed, and a one-region document
    // written over it would lose it without a word.
    if (!doc.is_object()) {
        const QString text = uiText("当前体积检测参数不是 JSON 对象，请先修正或重新获取参数。");
        h.log(QStringLiteral("[WARN] ") + text);
        h.warning(uiText("体积检测区域画框"), text);
        return;
    }
    // Must come before the regions are read: the lines below take it that doc holds a regions
    // object with at least one entry, since begin().key() on an empty one would be invalid.
    normalizeVolumeParams(doc);
    json &regions = doc["regions"];
    std::string id = currentVolumeRegionId(form->regionVoxanta).toStdString();
    // The region chosen in the panel may no longer be in the typed text. The first region is
    // edited then; indexing with the missing id would quietly create a new one.
    if (!regions.contains(id)) id = regions.begin().key();
    DepthBoxEditRequest request;
    request.algorithmType = kVolume;
    request.title = uiText("体积检测区域画框");
    request.hint = uiText("正在编辑多相机合并点云中的当前检测区域。可切换俯视/正视/侧视，拖动六个方向调整 XYZ 边界。");
    DepthBox3D stored;
    // If no box can be read, request.box stays empty and the editor opens without a preset box.
    if (readDepthBoxFromJson(regions[id], "box_min", "box_max", stored)) {
        // The editor shows the region from its install height (the floor) up, not from box_min z.
        stored.minZ = volumeInstallHeight(regions[id], stored.minZ);
        request.box = DepthBoxValues{stored.minX, stored.maxX, stored.minY, stored.maxY, stored.minZ, stored.maxZ};
    }
    const std::optional<DepthBoxValues> b = h.runEditor(request);
    if (!b) return;
    json &region = regions[id];
    // Splits the axis pairs into two corners. For the values 100, 900, -200, 400, 50, 1500 box_min
    // becomes [100, -200, 50] and box_max [900, 400, 1500].
    region["box_min"] = {(*b)[0], (*b)[2], (*b)[4]};
    region["box_max"] = {(*b)[1], (*b)[3], (*b)[5]};
    // The box was shown from the install height up, so its lower z is the new install height as
    // well. With the values above both box_min z and the install height become 50; writing just
    // one would make the next opening start from a stale floor.
    setVolumeInstallHeight(region, (*b)[4]);
    // The replace handler turns invalid UTF-8 into a replacement character. With the strict
    // default, dump() would throw on such a string, and the edit would be lost.
    const QByteArray text = QByteArray::fromStdString(doc.dump(2, ' ', false, json::error_handler_t::replace));
    setPlainSilently(form->rawJson, QString::fromUtf8(text));
    applyCachedParams(text);
    connection->paramsByAlgorithm.insert(kVolume, text);
    // This road doesn't deploy. The new box is in the window's text and cache, and is noted as an
    // edit still to be sent.
    noteUndeployedEdits(kVolume);
    syncVolumePanelFromParams(text.toStdString());
    h.log(uiText("[INFO] 已从合并深度点云更新体积检测区域“%1”").arg(QString::fromStdString(id)));
}

// Finds the row by the id kept under Qt::UserRole, not by its visible text. An unknown id leaves
// the current selection alone.
void Rq6MainWindow::selectStorageSlotInList(const QString &id) {
    if (!stockConfigForm) return;
    QListWidget *list = stockConfigForm->stkTargetList;
    for (int row = 0; row < list->count(); ++row) {
        if (list->item(row)->data(Qt::UserRole).toString() == id) {
            // The list can have several rows selected, and refreshTargetClassSelector acts on all
            // of them. ClearAndSelect makes this row the only one.
            list->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
            return;
        }
    }
}

// ---- Slot boxes in the depth point-cloud view

void Rq6MainWindow::refreshStorageRoiOverlays() {
    CloudEngineInterface *engine = form->display ? form->display->cloudEngine(kDepthCloudView) : nullptr;
    if (!engine) return;
    for (const QString &name : roiOverlaySources) {
        engine->removeCloud(name, false);
        liveView->overlayCloudNames.removeAll(name);
    }
    roiOverlaySources.clear();
    const bool monitorPage = form->rightStack->currentIndex() == 0;
    QString selected;
    // Each page has its own selection: the monitor page highlights the slot chosen in the monitor,
    // the others the one chosen in the slot list.
    if (monitorPage && stockMonitor) selected = stockMonitor->currentSlotId();
    else selected = currentStorageSlotId();
    std::vector<StorageTarget> shown;
    if (currentAlgorithmType == kStorage && storage) {
        // The monitor page shows the slots as last deployed, the configuration page the list being
        // edited. An edit that hasn't been sent is therefore visible on the second and not on the
        // first. With another algorithm shown stays empty, and the call only clears.
        if (monitorPage) {
            const QByteArray &deployed = storage->deployedParams;
            shown = deployedOverlaySlots(std::string_view(deployed.constData(), std::size_t(deployed.size())));
        } else if (stockConfigForm && stockConfigForm->stkDrawRoiCheck->isChecked() &&
                   stockConfigForm->stkCreateRule->currentIndex() != 0) {
            shown = storage->slotList;
        }
    }
    for (const SlotOverlayBox &box : slotOverlayBoxes(shown, selected)) {
        engine->setCloud(makeBoxWireframeCloud(box.min, box.max, 10.0f, {box.color[0], box.color[1], box.color[2]}),
                         box.source);
        roiOverlaySources << box.source;
        // A group change clears the view's overlays through this list.
        if (!liveView->overlayCloudNames.contains(box.source)) liveView->overlayCloudNames << box.source;
    }
    // One refresh at the end covers both the removals and the new boxes.
    engine->refresh();
}

// ---- The 2D slot road

void Rq6MainWindow::openRgbSlotEditor() {
    if (currentAlgorithmType != kStorage || !storage || !stockConfigForm) {
        appendLog(uiText("[WARN] 2D 库位框选仅用于库位算法"));
        return;
    }
    // Index 0 of the create rule is the 2D mode. In any other mode the same button leads to the
    // overhead road.
    if (stockConfigForm->stkCreateRule->currentIndex() != 0) {
        openOverhead();
        return;
    }
    const QString title = uiText("RGB 2D 库位编辑");
    if (!liveView->haveShownRgb) {
        questionsOf(windowQuestions).information(this, title, uiText("尚未收到普通 RGB 图像，请等待画面出现后再编辑。"));
        return;
    }
    // The frame is decoded once, before the dialog opens, so the user draws on a still picture
    // while the live view goes on.
    const QImage image = decodeRgbFrameToImage(liveView->lastShownRgbFrame);
    if (image.isNull()) {
        questionsOf(windowQuestions).warning(this, title, uiText("当前普通 RGB 图像无法解码，请等待下一帧后重试。"));
        return;
    }
    // Read before the dialog and the commit, since selectionAfterRgbEdit needs the selection that
    // was there when editing began.
    const QString selected = currentStorageSlotId();
    RgbRoiEditorDialog dialog(this);
    dialog.setImage(image);
    dialog.setRegions(rgbRegionsFromSlots(storage->slotList), selected);
    // Gives the dialog the ids it must not hand out. applyRgbRegions tests for them again
    // afterwards and reports TakenBy3d, so the rule doesn't rest on the dialog alone.
    dialog.setTakenIds(threeDimensionalSlotIds(storage->slotList));
    std::vector<std::pair<int, QString>> classes;
    if (stockGlobalForm) {
        const QTableWidget *table = stockGlobalForm->stkClassReferenceTable;
        for (int row = 0; row < table->rowCount(); ++row) {
            const QTableWidgetItem *index = table->item(row, 1);
            const QTableWidgetItem *name = table->item(row, 2);
            // Columns 1 and 2 are index and name, as refreshModelClasses fills them. A missing
            // cell or an index that is no number gives 0.
            classes.emplace_back(index ? index->text().toInt() : 0, name ? name->text() : QString());
        }
    }
    dialog.setModelClasses(classes);
    dialog.mayDiscardEdits = [this](QWidget *editor) { return mayDropEditorEdits(editor); };

    // Taken before the modal loop as a mark of the connection. If it is 7 here and 8 after the
    // dialog, the stream was changed meanwhile and the accepted regions are dropped.
    const std::uint64_t epoch = connection->streamEpoch.load();
    const int result = storageEditors().execRgbEditor(dialog);
    // The dialog is modal but streams and results went on: apply only to the algorithm and connection it was
    // opened for.
    if (result != QDialog::Accepted || currentAlgorithmType != kStorage || connection->streamEpoch.load() != epoch)
        return;
    const std::vector<RgbRoiRegion> regions = dialog.regions();
    // Works out a new list and leaves storage->slotList alone. Both refusals below can thus return
    // without anything to undo.
    const RgbRegionsApplied applied = applyRgbRegions(storage->slotList, regions);
    if (applied.problem == RgbRegionsApplied::Problem::ReservedId) {
        questionsOf(windowQuestions)
            .warning(this, uiText("库位 ID 无效"),
                     uiText("库位 ID“%1”使用了结果协议保留名或保留后缀，请重命名。").arg(applied.badId));
        return;
    }
    if (applied.problem == RgbRegionsApplied::Problem::TakenBy3d) {
        questionsOf(windowQuestions)
            .warning(this, uiText("库位 ID 重复"), uiText("库位 ID“%1”已被 3D 库位使用，请换一个名称。").arg(applied.badId));
        return;
    }
    storage->slotList = applied.slotList;
    commitStorageSlots();
    // An empty id means there is no slot to select, and the list keeps the selection it has.
    const QString next = selectionAfterRgbEdit(selected, regions);
    if (!next.isEmpty()) selectStorageSlotInList(next);
    // When the deployment doesn't go through, the edited slots stay in the window and are marked
    // unsaved, so they don't pass for deployed ones.
    if (!deployParameters(true, false)) setStorageDirty(true);
}

// ---- Model classes of the global page

void Rq6MainWindow::refreshModelClasses() {
    if (!stockGlobalForm) return;
    Ui_TallyformGlobalPage &g = *stockGlobalForm;
    // A local copy on purpose: the string_view on the next line points into it and needs the bytes
    // to stay alive during the read.
    const QByteArray cached = connection->paramsByAlgorithm.value(kStorage);
    const ModelClassInfo info = readModelClassInfo(std::string_view(cached.constData(), std::size_t(cached.size())));

    // Texts from the center are shown as plain text, never as markup.
    g.stkModelPathLabel->setTextFormat(Qt::PlainText);
    g.stkModelPathLabel->setText(info.path.isEmpty()    ? uiText("未导入模型")
                                 : info.version.isEmpty() ? modelFileName(info.path)
                                                          : uiText("模型版本 %1").arg(info.version));
    // A tool tip has no text format setting as the label does, so the path is escaped before it
    // goes into the rich text wrapper. Unescaped, a path with an angle bracket would be read as
    // markup.
    g.stkModelPathLabel->setToolTip(info.path.isEmpty() ? QString()
                                                        : QStringLiteral("<qt>%1</qt>").arg(info.path.toHtmlEscaped()));
    g.stkModelPathLabel->setMinimumWidth(0);
    g.stkModelPathLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // An error takes precedence over the count, so a failed read isn't reported as parameters that
    // have yet to be fetched.
    g.stkModelConfigStatus->setText(!info.error.isEmpty() ? uiText("无法读取模型类别，请检查模型路径并重新获取参数。")
                                    : info.elementCount == 0
                                        ? uiText("获取参数后自动读取模型类别。")
                                        : translatePlural(QStringLiteral("已读取 %n 个类别"), info.elementCount));

    QTableWidget *table = g.stkClassReferenceTable;
    table->setColumnCount(4);
    // Keep the column order: index in column 1 and name in column 2 are read by number elsewhere.
    table->setHorizontalHeaderLabels({uiText("模型头"), uiText("索引"), uiText("类别"), uiText("参数列表")});
    // Dropping all rows deletes the old items; setItem then gives the table ownership of the new
    // ones.
    table->setRowCount(0);
    for (const ModelClassRow &r : info.rows) {
        const int row = table->rowCount();
        table->insertRow(row);
        const QString texts[] = {r.head, r.index, r.name, r.parameters};
        for (int col = 0; col < 4; ++col) {
            auto *item = new QTableWidgetItem(texts[col]);
            item->setToolTip(QStringLiteral("<qt>%1</qt>").arg(texts[col].toHtmlEscaped()));
            table->setItem(row, col, item);
        }
    }
    refreshStockMonitorConfig();
    refreshTargetClassSelector();
    refreshStorageSlotTables();
}

// Rebuilds the class choices for the slots selected in the list. It gathers the rule and the class
// ids of each selected slot, brings the rule controls in line, and then builds the same rows
// twice: as checkable list items and as combo entries. It runs on each selection change and after
// the model classes are read.
void Rq6MainWindow::refreshTargetClassSelector() {
    if (!storage || !stockConfigForm || !stockGlobalForm) return;
    Ui_TallyformConfigPage &c = *stockConfigForm;
    QListWidget *choices = c.stkTargetChoices;
    // Clearing the list and setting check states would otherwise emit change signals, as if the
    // user had ticked classes.
    const QSignalBlocker blocker(choices);
    refreshSlotSelectCombo();
    const auto slotOf = [this](const QString &id) -> const StorageTarget * {
        for (const StorageTarget &s : storage->slotList)
            if (s.id == id) return &s;
        return nullptr;
    };
    std::vector<std::vector<int>> semantic;
    int commonRule = -2; // none seen yet
    for (const QListWidgetItem *item : c.stkTargetList->selectedItems()) {
        const StorageTarget *slot = slotOf(item->data(Qt::UserRole).toString());
        if (!slot) continue;
        // Slots of rule 1 carry no class choice and are left out of semantic, but they still count
        // for the common rule below.
        if (slot->rule != 1) semantic.push_back(slot->targetSemanticTypes);
        // Starts at -2, takes the first rule seen and falls to -1 at the first different one.
        // Rules 2, 2 give 2; rules 0, 2, 2 give 0, then -1, and it stays -1.
        commonRule = commonRule == -2 || commonRule == slot->rule ? slot->rule : -1;
    }
    // Holds the create rule as it was on entry. The switch to the common rule below doesn't change
    // it, while the visibility test for rule 2 reads the combo box afresh.
    const int mode = c.stkCreateRule->currentIndex();
    if (auto *rule = findChild<QComboBox *>(QStringLiteral("stockSelectedRule"))) {
        const QSignalBlocker ruleBlocker(rule);
        // No selection (-2) and mixed rules (-1) both look up the data value -1. If there is no
        // such entry, findData returns -1 and the combo box shows nothing.
        rule->setCurrentIndex(rule->findData(commonRule < -1 ? -1 : commonRule));
        // The create rule follows the selected slots if they share a rule from 0 to 2, except
        // while the applyingMode property is set, so that this refresh doesn't overwrite a mode
        // just being applied. Signals are blocked so that the switch doesn't run the handlers of a
        // user's change.
        if (commonRule >= 0 && commonRule <= 2 && !c.stkCreateRule->property("applyingMode").toBool()) {
            const QSignalBlocker modeBlocker(c.stkCreateRule);
            c.stkCreateRule->setCurrentIndex(commonRule);
        }
        rule->hide();
        rule->setEnabled(commonRule != -2 && mode != 0);
    }
    c.stkObjectBox->setTitle(uiText("目标类别"));
    c.stkObjectBox->setVisible(!semantic.empty() || c.stkCreateRule->currentIndex() == 2 || mode == 0);

    std::map<int, QString> names;
    const QTableWidget *table = stockGlobalForm->stkClassReferenceTable;
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem *index = table->item(row, 1);
        const QTableWidgetItem *name = table->item(row, 2);
        // The map orders the classes by index; if two rows have the same index, the later name
        // wins.
        if (index && name) names[index->text().toInt()] = name->text();
    }
    const std::vector<ClassChoiceRow> rows = classChoiceRows(names, semantic, uiText("未知类别"));
    const QString needle = c.stkTargetSearch->text().trimmed();
    choices->clear();
    for (const ClassChoiceRow &row : rows) {
        auto *item = new QListWidgetItem(row.text, choices);
        item->setData(Qt::UserRole, row.id);
        item->setFlags((item->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsAutoTristate);
        item->setCheckState(row.state);
        // New items start out visible, so the search text has to be applied again here. The test
        // matches the one in connectStorageEditors; change both together.
        item->setHidden(!needle.isEmpty() && !row.text.contains(needle, Qt::CaseInsensitive));
    }
    choices->setEnabled(!semantic.empty());
    if (auto *select = findChild<CheckableComboBox *>(QStringLiteral("stockClassSelect"))) {
        CheckableComboBox::Items items;
        std::vector<QString> ticked;
        for (const ClassChoiceRow &row : rows) {
            items.emplace_back(row.text, QString::number(row.id));
            // A class that is only partly checked, because the selected slots differ on it, is
            // ticked here too: the test is for anything but unchecked.
            if (row.state != Qt::Unchecked) ticked.push_back(QString::number(row.id));
        }
        select->setItems(items, uiText("目标类别 · 未选择"), ticked, false);
        select->setEnabled(!semantic.empty() && !items.empty());
    }
    // 28 pixels a row plus 8, capped at 150: three rows give 92, five give 148, and from six rows
    // on the list scrolls.
    choices->setFixedHeight(std::min(28 * int(rows.size()) + 8, 150));
    // Needs both a semantic slot to write to and class names from a model; the hint below tells
    // the user which of the two is lacking.
    c.stkTargetsDeploy->setEnabled(!semantic.empty() && !names.empty());
    c.stkTargetHint->setText(
        semantic.empty() ? uiText("请选择语义库位；已有 3D 库位可在上方切换为语义 3D。")
        : !names.empty()
            ? translatePlural(QStringLiteral("已选 %n 个语义库位；可批量设置检测物体。"), int(semantic.size()))
            : uiText("暂无模型类别，请在参数配置中导入模型并保存下发。"));
}

// Shows the ranges of the current slot as read-only text. No slot, or one without coordinates for
// the current mode, gives dashes, so a missing range can't be mistaken for zeros.
void Rq6MainWindow::refreshSelectedSlotSummary() {
    if (!storage || !stockConfigForm) return;
    Ui_TallyformConfigPage &c = *stockConfigForm;
    const QString id = currentStorageSlotId();
    const StorageTarget *slot = nullptr;
    for (const StorageTarget &s : storage->slotList)
        if (!id.isEmpty() && s.id == id) {
            slot = &s;
            break;
        }
    const int mode = c.stkCreateRule->currentIndex();
    // The 2D mode needs a pixel rectangle, the other modes a 3D box. A slot may have one without
    // the other.
    const bool range = slot && (mode == 0 ? slot->has2d : slot->has3d);
    const bool height = slot && mode != 0 && slot->has3d;
    c.stkXySummaryLabel->setText(mode == 0 ? uiText("当前库位像素区域") : uiText("XY 平面范围（只读 · mm）"));
    const auto number = [](float v) { return QString::number(double(v), 'f', 1); };
    const QString dash = QStringLiteral("—");
    QLineEdit *fields[] = {c.stkSummaryXMin, c.stkSummaryXMax, c.stkSummaryYMin, c.stkSummaryYMax};
    for (int i = 0; i < 4; ++i) {
        float v = 0;
        // For i = 0 to 3 the 2D index comes to 0, 2, 1, 3. A rectangle stored as 10, 20, 110, 220
        // thus fills the fields with 10, 110, 20, 220: x from 10 to 110, y from 20 to 220.
        if (range) {
            // 2D rectangle x0, y0, x1, y1 shown as x0, x1, y0, y1; the box is stored in that order already.
            v = mode == 0 ? slot->coord2d[(i % 2) * 2 + i / 2] : slot->coord3d[i];
        }
        fields[i]->setText(range ? number(v) : dash);
    }
    for (QWidget *w : std::initializer_list<QWidget *>{c.stkProjectionLabel, c.stkProjection, c.stkProjectionHint})
        w->hide();
    // The list type is spelled out because labels and line edits are different classes, from which
    // the compiler could not deduce a common pointer type.
    for (QWidget *w : std::initializer_list<QWidget *>{c.stkZSummaryLabel, c.stkSummaryZMinLabel, c.stkSummaryZMin,
                                                       c.stkSummaryZMaxLabel, c.stkSummaryZMax})
        w->setVisible(mode != 0);
    // The two z values may be stored in either order, so they are sorted for display: 1500 and 50
    // show as 50.0 and 1500.0. The stored box isn't changed.
    c.stkSummaryZMin->setText(height ? number(std::min(slot->coord3d[4], slot->coord3d[5])) : dash);
    c.stkSummaryZMax->setText(height ? number(std::max(slot->coord3d[4], slot->coord3d[5])) : dash);
    c.stkProjection->setText(uiText("自动 · 俯视"));
}

// ---- Edits of the parameter text and tree

void Rq6MainWindow::storeEditedParams(const QString &text) {
    const int type = currentAlgorithmType;
    QByteArray cacheText = text.toUtf8();
    // Sanitised before the empty test, so a text of which nothing is left also removes the entry.
    if (type == kDocking) cacheText = sanitizeBerthwiseParams(cacheText);
    if (cacheText.isEmpty()) {
        connection->paramsByAlgorithm.remove(type);
        return;
    }
    connection->paramsByAlgorithm.insert(type, cacheText);
    if (type == kDocking) {
        // Set to zero first, so values the text doesn't supply can't survive from the previous
        // one. The extrinsic page is reloaded last, when the cache and the translation are both up
        // to date.
        connection->berthwiseTranslation = {0.0f, 0.0f, 0.0f};
        readBerthwiseTranslation(cacheText, connection->berthwiseTranslation);
        reloadExtrinsicPage();
    }
}

// Carries a tree edit to the cache, the raw text and the editors of the current algorithm. The
// counterpart for typed text is onParamTextEdited; each leaves out the widget the edit came from.
void Rq6MainWindow::onParamTreeEdited(const QString &json) {
    const int type = currentAlgorithmType;
    if (type > 0) storeEditedParams(json);
    noteUndeployedEdits(type);
    setPlainSilently(form->rawJson, json);
    if (type == kStorage) {
        loadStorageParamsIntoEditors(json.toStdString());
    } else if (type == kVolume) {
        syncVolumePanelFromParams(json.toStdString());
    } else if (type == kSkidlens) {
        // Loading fills the panel's fields; with its signals blocked that doesn't come back as an
        // edit made in the panel.
        const QSignalBlocker blocker(form->skParams);
        form->skParams->loadParamsJson(json.toStdString());
    }
}

// Caches the typed text whatever its state, so half-finished JSON isn't lost. The tree and the
// storage and skidlens editors follow only once it parses as an object, and until then they keep
// showing the last good values.
void Rq6MainWindow::onParamTextEdited() {
    const int type = currentAlgorithmType;
    if (type <= 0) return;
    const QString text = form->rawJson->toPlainText().trimmed();
    storeEditedParams(text);
    noteUndeployedEdits(type);
    const std::string bytes = text.toStdString();
    if (parseResultJson(bytes).is_object()) {
        {
            // Without the blocker, filling the tree could return as a tree edit, and
            // onParamTreeEdited would rewrite the text box while the user is typing in it.
            const QSignalBlocker blocker(form->paramTree);
            form->paramTree->setParamsJson(bytes);
        }
        if (type == kSkidlens) {
            const QSignalBlocker blocker(form->skParams);
            form->skParams->loadParamsJson(bytes);
        } else if (type == kStorage) {
            loadStorageParamsIntoEditors(bytes);
            // Set after the load, so the typed change is what the unsaved state ends up reporting.
            setStorageDirty(true);
        }
    }
    // The volume panel writes its values over the current text at its next edit, so it must show what was typed;
    // of a text that is no object it reads what it can and leaves the rest.
    if (type == kVolume) syncVolumePanelFromParams(bytes);
}

// ---- Connections of the storage editors, made once the storage pages exist

void Rq6MainWindow::connectStorageEditors() {
    if (!stockConfigForm) return;
    dressStoragePages();
    connect(stockConfigForm->stkDraw2dBtn, &QPushButton::clicked, this, [this] { openRgbSlotEditor(); });
    connect(stockConfigForm->stkDrawRoiCheck, &QCheckBox::toggled, this, [this] { refreshStorageRoiOverlays(); });
    QListWidget *list = stockConfigForm->stkTargetList;
    // Two signals for two needs: the class selector works on the whole selection, the summary on
    // the single current row. The current row can change without the selection doing so, and the
    // other way round.
    connect(list, &QListWidget::itemSelectionChanged, this, [this] { refreshTargetClassSelector(); });
    connect(list, &QListWidget::currentItemChanged, this, [this] { refreshSelectedSlotSummary(); });
    // Typing only hides or shows existing rows. The list isn't rebuilt, so ticks already set are
    // kept, on hidden rows too.
    connect(stockConfigForm->stkTargetSearch, &QLineEdit::textChanged, this, [this](const QString &text) {
        QListWidget *choices = stockConfigForm->stkTargetChoices;
        for (int row = 0; row < choices->count(); ++row) {
            QListWidgetItem *item = choices->item(row);
            item->setHidden(!text.trimmed().isEmpty() && !item->text().contains(text.trimmed(), Qt::CaseInsensitive));
        }
    });
}

} // namespace rq6ui
