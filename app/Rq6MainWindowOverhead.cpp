// The top-view editor road: the group's newest clouds become world points and a top view, the stored regions or
// slots become boxes, and the dialog's result goes back into the parameter document of the algorithm it was opened
// for, with its view correction folded into the global extrinsic first.
#include "app/Rq6MainWindow.h"
#include "app/PlainText.h"

#include "app/Rq6MainWindowForm.h"
#include "app/WindowQuestions.h"
#include "app/i18n/LanguageManager.h"
#include "app/i18n/TextForms.h"
#include "editors/OverheadAnnotateDialog.h"
#include "editors/OverheadGroundLevel.h"
#include "editors/OverheadSideProfile.h"
#include "editors/OverheadWorld.h"
#include "live/LiveConnection.h"
#include "live/LiveViewState.h"
#include "live/ResultReaders.h"
#include "pages/stock/StorageDocument.h"
#include "pages/stock/TallyformPages.h"
#include "pages/stock/VolumeDocument.h"
#include "params/ExtrinsicWireUnit.h"
#include "params/ParameterSeams.h"
#include "params/Rq6ExtrinsicPage.h"
#include "app/widgets/Rq6ToggleSwitch.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTimer>
#include "client/AlgorithmIds.h"

using nlohmann::json;

namespace rq6ui {

// A snapshot of what the editor was opened for. openOverhead fills it and the finished handler
// keeps a copy, so onOverheadAccepted can compare algorithm, stream epoch and camera group with
// the window's state at that later moment and drop a result that no longer fits.
struct Rq6MainWindow::OverheadRequest {
    int algorithmType = 0;
    bool volume = false;
    int newSlotRule = 1;
    std::uint64_t epoch = 0;
    int cameraGroup = -1;
    OverheadWorldPointsPtr points;  // kept alive with the dialog's callbacks
};

namespace {

// How long an opening request stays pending for its first depth cloud: 8 seconds, after which
// onOverheadCloudTimeout ends the wait.
constexpr int kCloudWaitMs = 8000;

// A parameter text as a document: an empty text is an empty document; anything else that is no object is refused,
// since writing over it would lose what the user typed.
bool readParamDocument(const QByteArray &text, json &doc) {
    // Text made of white space alone counts as empty too. On a refusal doc has already been
    // overwritten with whatever the parse gave, so a caller must stop at false and not go on with
    // it.
    if (text.trimmed().isEmpty()) {
        doc = json::object();
        return true;
    }
    doc = parseResultJson(std::string_view(text.constData(), std::size_t(text.size())));
    return doc.is_object();
}

QByteArray dumpDocument(const json &doc) {
    return QByteArray::fromStdString(doc.dump(2, ' ', false, json::error_handler_t::replace));
}

} // namespace

// Either opens the editor at once, or, when no cloud is there yet, records a pending request and
// returns. The algorithm and document checks come before the test for an open editor, so a
// document that cannot be read is reported even while one is showing.
void Rq6MainWindow::openOverhead() {
    const int type = currentAlgorithmType;
    if (type != kStorage && type != kVolume) {
        appendLog(uiText("[WARN] 当前算法不支持俯视框选"));
        return;
    }
    json doc;
    if (!readParamDocument(currentParamsJson(), doc)) {
        appendLog(QStringLiteral("[WARN] ") + uiText("当前参数不是 JSON 对象，请先修正或重新获取参数。"));
        return;
    }
    if (type == kVolume) {
        // Works on the local copy only; the window's text stays as typed until the editor is
        // accepted. The regions are counted after this step, on the form the editor would get. The
        // limit is also spelled out as 5 in the texts here and in onOverheadAccepted, so they have
        // to change with the constant.
        normalizeVolumeParams(doc);
        const std::size_t count = doc.contains("regions") ? doc["regions"].size() : 0;
        if (count > std::size_t(kVolumeRegionLimit)) {
            const QString msg =
                uiText("当前配置包含 %1 个检测区域，俯视编辑器最多支持 5 个。为避免丢失配置，请先在原始 JSON 中删除多余区域。")
                    .arg(count);
            appendLog(QStringLiteral("[ERR] %1").arg(msg));
            questionsOf(windowQuestions).warning(this, uiText("检测区域超限"), msg);
            return;
        }
    }
    if (overheadDialog) {
        overheadDialog->raise();
        overheadDialog->activateWindow();
        return;
    }
    // A rectangle drawn on the live view while the top view is the editor would write behind its back.
    leaveRoiDrawMode();

    LiveConnection &c = *connection;
    OverheadRequest request;
    request.algorithmType = type;
    request.volume = type == kVolume;
    // Only the third entry of the combo gives rule 2; another entry, no selection or a page that
    // does not exist gives 1. The value is fixed here, so the dialog and the later write-back use
    // the same rule even if the combo changes meanwhile.
    request.newSlotRule = (stockConfigForm && stockConfigForm->stkCreateRule->currentIndex() == 2) ? 2 : 1;
    request.epoch = c.streamEpoch.load();
    request.cameraGroup = c.currentCameraGroupIndex;

    OverheadCloudSources sources;
    sources.byCamera = liveView->rawCloudByCamera;
    sources.latest = liveView->latestRawCloud;
    sources.cameraOfRecord = liveView->latestRawCamera;
    // The camera is looked for in falling order: the one that sent the newest raw cloud, the one
    // shown, then the one picked on the extrinsic page. If it stays negative, the pose lookup
    // below normally finds nothing and the log reports the camera pose as missing.
    if (sources.cameraOfRecord < 0) sources.cameraOfRecord = liveView->shownCameraIndex;
    if (sources.cameraOfRecord < 0 && currentExtrinsicPage && currentExtrinsicPage->extCamCombo)
        sources.cameraOfRecord = currentExtrinsicPage->extCamCombo->currentData().toInt();

    if (!overheadCloudsAvailable(sources)) {
        // A second request during the wait only tells the user to be patient; it neither restarts
        // the timer nor changes what is being waited for.
        if (pendingOverheadOpen) {
            appendLog(uiText("[INFO] 正在等待深度点云，请稍候"));
            return;
        }
        // The request is recorded before the stream is switched on, so whatever reacts to the
        // switch already finds it pending.
        pendingOverheadOpen = true;
        pendingOverheadAlgorithm = type;
        pendingOverheadEpoch = request.epoch;
        // Checking a button that is already checked emits no signal, so in that case the
        // subscriptions are renewed directly, provided a camera is connected.
        if (!form->chipDepthCloud->isChecked()) form->chipDepthCloud->setChecked(true);
        else if (c.cameraConnected) updateStreamSubscriptions();
        appendLog(uiText("[INFO] 正在获取深度点云，首帧到达后将自动打开俯视画框"));
        const std::uint64_t epoch = request.epoch;
        auto timeout = [this, type, epoch] { onOverheadCloudTimeout(type, epoch); };
        // When overheadWaitTimer is set it takes the place of the real timer. The Qt timer has the
        // window as its context, so it does not fire into a destroyed window.
        if (overheadWaitTimer) overheadWaitTimer(kCloudWaitMs, timeout);
        else QTimer::singleShot(kCloudWaitMs, this, timeout);
        return;
    }

    OverheadPoses poses;
    poses.global = c.globalExtrinsic;
    poses.cameras = c.cameraExtrinsics;
    poses.radians = extrinsicWireUsesRadians();
    // The two flags only choose the wording of the log line; the poses go to the point builder as
    // they are, complete or not.
    const bool hasGlobal = hasFullPose(poses.global);
    const auto camera = poses.cameras.find(sources.cameraOfRecord);
    const bool hasCamera = camera != poses.cameras.end() && hasFullPose(camera->second);
    const QString missing = uiText("缺失，按单位矩阵");
    const QString chain = hasGlobal
        ? uiText("[INFO] 俯视坐标链: p_world = G(%1) * C[%2](%3) * p_camera；全局坐标系生效")
        : uiText("[INFO] 俯视坐标链: p_world = G(%1) * C[%2](%3) * p_camera；全局坐标系未生效");
    appendLog(chain.arg(overheadPoseText(poses.global, poses.radians, missing))
                  .arg(sources.cameraOfRecord)
                  .arg(hasCamera ? uiText("已读取") : missing));

    // Shared and const because the dialog is not modal: this function returns while the callbacks
    // still read the points. Each recomputation gets these same unmoved points together with a
    // correction, never the output of the one before.
    auto points = std::make_shared<const OverheadWorldPoints>(buildOverheadWorldPoints(sources, poses, type));
    const OverheadTopView view = rasterizeOverheadTopView(*points);
    if (view.image.isNull()) appendLog(uiText("[WARN] 点云范围无效,俯视标注使用空白画布"));
    const std::vector<OverheadBox> boxes = overheadBoxesFromParams(doc, type);
    if (!request.volume) reportUneditableStorageValues(doc.dump(), true);
    request.points = points;

    // One recycler serves all recomputations of this dialog and lives as long as the callback that
    // holds it.
    auto recycler = std::make_shared<OverheadPointRecycler>();
    auto recompute = [points, recycler](const OverheadViewCorrection &correction) {
        return recomputeOverheadView(points, correction, recycler.get());
    };
    // The height range handed to the dialog comes from the first box: one reaching from 20 to 180
    // gives 20 and 180. Without boxes it is 0 to 100.
    const double zMin = boxes.empty() ? 0.0 : boxes.front().zMin;
    const double zMax = boxes.empty() ? 100.0 : boxes.front().zMax;
    const OverheadColor color = request.volume ? OverheadColor{0, 200, 255} : OverheadColor{255, 120, 0};
    const QString noun = request.volume ? QStringLiteral("检测区域") : QStringLiteral("库位");
    // The side profiles and the auto-levelling read the same world points, uncorrected.
    auto profilePoints = std::make_shared<OverheadPointList>();
    profilePoints->reserve(points->size());
    for (const OverheadPoint &p : *points)
        profilePoints->push_back({p.x, p.y, p.z, p.r, p.g, p.b, p.cameraX, p.cameraY, p.cameraZ});
    auto sideView = [profilePoints](const OverheadBox &box, bool alongX) {
        return renderOverheadSideProfile(*profilePoints, box, alongX);
    };
    auto autoLevel = [profilePoints](OverheadViewCorrection &correction, QString &message) {
        return autoLevelOverheadGround(*profilePoints, correction, message);
    };
    auto *dialog = new OverheadAnnotateDialog(this, view.image, view.xMin, view.xMax, view.yMin, view.yMax, boxes, zMin,
                                              zMax, color, noun, sideView, recompute, autoLevel);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(false);
    // The pivot is the mean of all points: x values 0, 10 and 50 put it at x = 20. An empty cloud
    // is skipped, since the mean would divide by zero.
    if (!points->empty()) {
        double sx = 0.0, sy = 0.0, sz = 0.0;
        for (const OverheadPoint &p : *points) {
            sx += p.x;
            sy += p.y;
            sz += p.z;
        }
        const double n = double(points->size());
        dialog->setCorrectionPivot(sx / n, sy / n, sz / n);
    }
    if (!request.volume) {
        QList<QPair<int, QString>> classes;
        if (stockGlobalForm) {
            QTableWidget *table = stockGlobalForm->stkClassReferenceTable;
            // Column 1 holds the class id and column 2 its name. An id that is no decimal number
            // becomes 0 and a missing name becomes empty, but the row is still passed on: "7"
            // gives 7, "abc" gives 0.
            for (int row = 0; row < table->rowCount(); ++row) {
                const QTableWidgetItem *id = table->item(row, 1);
                const QTableWidgetItem *name = table->item(row, 2);
                bool ok = false;
                const int value = id ? id->text().toInt(&ok, 10) : 0;
                classes.append({ok ? value : 0, name ? name->text() : QString()});
            }
        }
        dialog->configureStorageMode(classes, request.newSlotRule);
        // Ids of slots with rule 0 are announced as taken, to the dialog and its canvas alike.
        // This list is as old as the opening, so onOverheadAccepted checks the names again against
        // the document of that moment.
        QStringList taken;
        for (const StorageTarget &slot : storageSlots())
            if (slot.rule == 0) taken.append(slot.id);
        dialog->takenNames = taken;
        if (dialog->canvas) dialog->canvas->takenNames = taken;
    }
    // The answer comes from the window's shared question: it is no while another such question is
    // open, and yes without asking when the program is ending on a signal.
    dialog->mayDiscardEdits = [this](QWidget *editor) { return mayDropEditorEdits(editor); };
    overheadDialog = dialog;
    // The request is captured by value because the local one is gone by then. The signal also
    // comes for a cancelled dialog, so the handler has to look at the result.
    connect(dialog, &QDialog::finished, this, [this, request](int result) { onOverheadAccepted(request, result); });
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void Rq6MainWindow::onOverheadCloudTimeout(int algorithmType, std::uint64_t epoch) {
    // A started timer is not withdrawn when its wait ends, so it must recognise its own request. A
    // timer from epoch 4 that fires while a wait from epoch 5 is pending finds the numbers differ
    // and leaves that wait alone.
    if (!pendingOverheadOpen || pendingOverheadAlgorithm != algorithmType || pendingOverheadEpoch != epoch) return;
    pendingOverheadOpen = false;
    appendLog(uiText("[WARN] 等待深度点云超时，请检查相机连接后重试俯视画框"));
}

void Rq6MainWindow::serveWaitingOverhead() { openWaitingOverhead(); }

void Rq6MainWindow::cancelWaitingOverhead() {
    if (!pendingOverheadOpen) return;
    pendingOverheadOpen = false;
    // Its time-out will find nothing to end: this is the only word the user gets that the editor will not open.
    appendLog(uiText("[WARN] 相机已切换，已取消等待深度点云的俯视画框"));
}

OverheadAnnotateDialog *Rq6MainWindow::openOverheadDialog() const { return overheadDialog.data(); }

// Checks first, then writes: each early return down to the name clash leaves pose and parameters
// untouched. Volume regions are then only stored locally, while storage slots are also sent to the
// center, after the global pose if that has changed.
void Rq6MainWindow::onOverheadAccepted(const OverheadRequest &request, int result) {
    leaveRoiDrawMode();
    // sender() names the dialog only while its signal is being handled. The pointer is cleared
    // just for that dialog, so that the handler of an old editor cannot forget a newer one.
    QObject *finishing = sender();
    if (!finishing || overheadDialog.data() == finishing) overheadDialog.clear();
    auto *dialog = qobject_cast<OverheadAnnotateDialog *>(finishing);
    if (result != QDialog::Accepted || !dialog) return;
    if (currentAlgorithmType != request.algorithmType) {
        appendLog(uiText("[WARN] 俯视标注关闭时算法已切换，未写回旧算法参数"));
        return;
    }
    LiveConnection &c = *connection;
    // A result made for another group or connection has no place in what is loaded now, the correction included.
    if (c.streamEpoch.load() != request.epoch || c.currentCameraGroupIndex != request.cameraGroup) return;
    const std::vector<OverheadBox> boxes = dialog->boxes;

    // The document current at OK: edits made meanwhile in the panels or the text survive.
    json doc;
    const QByteArray current = request.volume ? currentParamsJson() : QByteArray::fromStdString(buildStorageParamsJson());
    if (!readParamDocument(current, doc)) {
        appendLog(QStringLiteral("[WARN] ") + uiText("当前参数不是 JSON 对象，请先修正或重新获取参数。"));
        return;
    }
    if (!request.volume) {
        const QString clash = overheadBoxNamedLike2dSlot(doc, boxes);
        if (!clash.isEmpty()) {
            questionsOf(windowQuestions).warning(this, uiText("库位 ID 重复"),
                                                 uiText("库位 ID“%1”已被 2D 库位使用，请换一个名称。").arg(clash));
            return;
        }
    }

    const OverheadViewCorrection correction = dialog->correction;
    const bool merged = overheadCorrectionMoves(correction);
    // Comes before the volume checks below, so a view correction is kept even when the editor
    // returns no region.
    if (merged) mergeViewCorrectionIntoGlobalExtrinsic(correction);

    const int n = int(boxes.size());
    if (request.volume) {
        // An empty result does not wipe the volume regions. Storage has no such stop: an empty
        // list goes on to the write-back.
        if (n == 0) {
            appendLog(uiText("[WARN] 未保留检测区域，体积参数未修改"));
            return;
        }
        if (n > kVolumeRegionLimit) {
            const QString msg = uiText("检测区域最多支持 5 个；编辑器返回了 %1 个，本次修改未保存。").arg(n);
            appendLog(QStringLiteral("[ERR] %1").arg(msg));
            questionsOf(windowQuestions).warning(this, uiText("检测区域超限"), msg);
            return;
        }
        writeOverheadVolumeRegions(doc, boxes);
        const QByteArray text = dumpDocument(doc);
        setPlainSilently(form->rawJson, QString::fromUtf8(text));
        applyCachedParams(text);
        c.paramsByAlgorithm.insert(kVolume, text);
        // Nothing is sent for volume here. The mark makes the window name this page when it asks
        // before dropping typed values, until a successful deploy removes it.
        noteUndeployedEdits(kVolume);
        syncVolumePanelFromParams(text.toStdString());
        appendLog(translatePlural(QStringLiteral("[INFO] 已更新 %n 个体积检测区域"), n));
        return;
    }

    writeOverheadStorageTargets(doc, boxes, request.newSlotRule);
    const QByteArray text = dumpDocument(doc);
    setPlainSilently(form->rawJson, QString::fromUtf8(text));
    applyCachedParams(text);
    c.paramsByAlgorithm.insert(kStorage, text);
    loadStorageParamsIntoEditors(text.toStdString());
    // Stays set until the center confirms: onParamsDeployed clears it for a deploy that does not
    // keep the deployed slots.
    setStorageDirty(true);
    appendLog(translatePlural(QStringLiteral("[INFO] 俯视标注已应用,共 %n 个库位"), n));
    if (!merged) {
        // True only means that the sending has started, or that a calibration restore was accepted
        // first; a failure at the center arrives later in onParamsDeployed, which sets the mark
        // again.
        if (!deployParameters(true, false)) setStorageDirty(true);
        return;
    }
    // The pose record carries the parameter text as it stands, the new slots included: slots the parameter deploy
    // would refuse (its warning says why) must not reach the center that way either.
    if (paramSeams->storageDeploySource && !paramSeams->storageDeploySource(false)) return;
    // The slots are in the corrected frame: the center must have the new global pose before it gets them.
    deployExtrinsic(c.globalExtrinsic, false, [this](const algPlatform::GrpcTypes::Status &status) {
        // Code 0 is success. The slots are sent only from this callback; after a failed pose they
        // stay in the editors, marked as unsaved.
        if (status.code != 0) {
            setStorageDirty(true);
            appendLog(QStringLiteral("[WARN] ") + uiText("全局外参未下发，库位保留为未保存，请连接后重新部署"));
            return;
        }
        if (!deployParameters(true, false)) setStorageDirty(true);
    });
}

// Replaces the cached global pose, in the angle unit the wire uses, then brings the extrinsic page
// and the depth worker in line with it. It sends nothing to the center; onOverheadAccepted does
// that for storage.
void Rq6MainWindow::mergeViewCorrectionIntoGlobalExtrinsic(const OverheadViewCorrection &correction) {
    LiveConnection &c = *connection;
    c.globalExtrinsic = mergeCorrectionIntoPose(c.globalExtrinsic, correction, extrinsicWireUsesRadians());
    if (Rq6ExtrinsicPage *page = currentExtrinsicPage) {
        page->extEnableSwitch->setChecked(true);
        {
            // With its signals blocked the combo's own handler does not run on this change, so the
            // camera combo has to be disabled by hand afterwards.
            const QSignalBlocker blocker(page->extTypeCombo);
            page->extTypeCombo->setCurrentIndex(0);
        }
        page->extCamCombo->setEnabled(false);
    }
    // Both calls must follow the change of the cached pose; run earlier, they would work from the
    // old one.
    reloadExtrinsicPage();
    pushExtrinsicsToDepthWorker();
    appendLog(uiText("[INFO] 俯视视角校正已合入全局外参；实时点云与标注使用同一坐标"));
}

} // namespace rq6ui
