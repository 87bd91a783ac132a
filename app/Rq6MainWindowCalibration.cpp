// The multi-camera calibration dialog from the window's side: the launch for the selected camera group, the
// providers that hand the dialog the newest raw clouds and colour pictures, and the backfill of an accepted result
// into the per-camera extrinsics, the extrinsic page, the depth worker and the camera group. The alignment and the
// matrix conversions live in calibration/QuickAlignment; this file applies them to the window.
#include "app/Rq6MainWindow.h"

#include "app/BackgroundRunner.h"
#include "app/PoseConversions.h"
#include "app/QueuedCall.h"
#include "app/Rq6MainWindowForm.h"
#include "app/i18n/LanguageManager.h"
#include "app/i18n/Placeholders.h"
#include "app/i18n/TextForms.h"
#include "app/widgets/Rq6ToggleSwitch.h"
#include "calibration/QuickAlignment.h"
#include "calibration/Rq6MultiCameraCalibrationDialog.h"
#include "devices/BaseCameraIdentity.h"
#include "live/ConnectionTexts.h"
#include "live/FrameDecoding.h"
#include "live/LiveConnection.h"
#include "live/LiveViewState.h"
#include "params/ExtrinsicWireUnit.h"
#include "params/ParameterTasks.h"
#include "params/Rq6ExtrinsicPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QSignalBlocker>

#include <exception>

namespace rq6ui {

namespace gt = algPlatform::GrpcTypes;

namespace {


// One dialog camera entry per base camera, in the group's order.
std::vector<CalibrationCameraEntry> calibrationCameraEntries(const std::vector<gt::DeviceInfo> &cameras) {
    std::vector<CalibrationCameraEntry> out;
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        const gt::DeviceInfo &d = cameras[i];
        CalibrationCameraEntry e;
        // The index is the position in base_cameras. It later keys the calibrated matrices and is
        // checked against the camera count in applyMultiCameraExtrinsics, so entries must not be
        // filtered or reordered here.
        e.index = static_cast<int>(i);
        // The name falls back from name to id to type name; a device with all three empty gets a
        // numbered label, so the third camera shows as "相机 #2".
        e.name = !d.name.empty() ? QString::fromStdString(d.name) : !d.id.empty() ? QString::fromStdString(d.id) : QString::fromStdString(d.type_name);
        if (e.name.isEmpty()) e.name = fillPlaceholders(uiText("相机 #%1"), {QString::number(e.index)});
        e.ip = QString::fromStdString(d.ip);
        e.detail = e.ip;
        // The id is appended only when it adds something to the shown name. A camera named "left"
        // with id "cam7" gets "id=cam7" after its ip, or alone if it has no ip.
        if (!d.id.empty() && QString::fromStdString(d.id) != e.name) {
            if (!e.detail.isEmpty()) e.detail += QStringLiteral(" · ");
            e.detail += QStringLiteral("id=%1").arg(QString::fromStdString(d.id));
        }
        // The id comes before the ip here, and the display name, which may be the numbered label,
        // is the last resort.
        e.folderKey = !d.id.empty() ? QString::fromStdString(d.id) : !d.ip.empty() ? e.ip : e.name;
        e.model = normalizeDeviceName(d);
        out.push_back(e);
    }
    return out;
}

// The record as the camera group holds it, with the calibrated cameras' extrinsics replaced and nothing else
// changed: a center that replaces whole records keeps the global pose, the documents and the switches.
void replaceCameraExtrinsics(gt::ParamWithPose &record, const std::vector<gt::Extrinsic> &calibrated) {
    // The fetched record is sent back with this list empty; apart from the extrinsics it is the
    // one field changed here.
    record.base_params.clear();
    for (const gt::Extrinsic &e : calibrated) {
        // The inner loop runs on after a match, so duplicate entries for one camera all get the
        // new matrix. With 0 and 1 held and 1 and 2 calibrated, 0 stays, 1 is replaced and 2 is
        // appended.
        bool replaced = false;
        for (gt::Extrinsic &held : record.extrinsics)
            if (held.camera_index == e.camera_index) {
                held.matrix = e.matrix;
                replaced = true;
            }
        if (!replaced) record.extrinsics.push_back(e);
    }
}

} // namespace

// Opens the dialog only for a connected group with at least two base cameras; each failed
// precondition logs its own warning and returns before any stream or dialog is touched.
void Rq6MainWindow::openMultiCameraCalibration() {
    LiveConnection &c = *connection;
    const int group = c.currentCameraGroupIndex;
    if (group < 0 || group >= static_cast<int>(c.cameraGroups.size())) {
        appendLog(uiText("[WARN] 请先创建并选择一个相机组，再从外参标定进入多相机标定"));
        return;
    }
    if (!c.cameraConnected) {
        appendLog(uiText("[WARN] 请先连接当前相机组，连接后才能获取各真实相机的标定数据"));
        return;
    }
    const std::vector<gt::DeviceInfo> &baseCameras = c.cameraGroups[static_cast<std::size_t>(group)].base_cameras;
    if (baseCameras.size() < 2) {
        appendLog(uiText("[WARN] 当前相机组少于两台真实相机，无法进行多相机标定"));
        return;
    }
    // Setting a checked box to checked again emits no toggled signal, so when the chip is already
    // on, the subscriptions are refreshed by a direct call.
    if (form->chipDepthCloud->isChecked()) updateStreamSubscriptions();
    else form->chipDepthCloud->setChecked(true);

    // Algorithm type, group and stream epoch are taken at opening and travel by value with the
    // result applier, so applyMultiCameraExtrinsics can tell whether the result still belongs to
    // what is on screen.
    const int type = currentAlgorithmType;
    const std::uint64_t epoch = c.streamEpoch.load();
    // One dialog exists at a time. An open one is brought to the front as it is, keeping its
    // cameras and the type, group and epoch captured when it was created.
    if (multiCameraDialog) {
        if (multiCameraDialog->isMinimized()) multiCameraDialog->showNormal();
        else multiCameraDialog->show();
        multiCameraDialog->raise();
        multiCameraDialog->activateWindow();
        return;
    }

    auto *dialog = new Rq6MultiCameraCalibrationDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    multiCameraDialog = dialog;
    dialog->setAdvancedMode(permissionLevel != 1);
    dialog->setCameras(calibrationCameraEntries(baseCameras));
    dialog->setLatestClouds(calibrationCloudSnapshot());
    CalibrationMatrixMap current;
    const int unit = extrinsicWireUnit();
    // Cameras without usable extrinsics are left out of the map instead of being given an identity
    // matrix, so the dialog can tell them apart.
    for (const auto &[index, values] : c.cameraExtrinsics)
        if (extrinsicIsUsable(values)) current[index] = extrinsicToMatrix(values, unit);
    dialog->setCurrentExtrinsics(current);
    // The providers run at each request and so deliver the newest data, whereas setLatestClouds
    // above passes a single snapshot. They capture the window, which is the dialog's parent and
    // therefore destroys it along with itself.
    dialog->setCloudProvider([this] { return calibrationCloudSnapshot(); });
    dialog->setRgbFrameProvider([this] { return latestCameraImages(); });
    dialog->setQuickAlignRunner(&quickAlignClouds);
    dialog->setResultApplier([this, type, group, epoch](const CalibrationMatrixMap &matrices) {
        applyMultiCameraExtrinsics(matrices, type, group, epoch);
    });
    // Window modality blocks input to the window, but show() returns at once and the event loop
    // keeps running. Frames still arrive and the connection can still change, which is why the
    // result is checked again when applied.
    dialog->setWindowModality(Qt::WindowModal);
    dialog->show();
}

Rq6MultiCameraCalibrationDialog *Rq6MainWindow::multiCameraCalibrationDialog() const { return multiCameraDialog; }

void Rq6MainWindow::rejectCalibrationDialogs() {
    // Its result would belong to the group or algorithm that is going: it ends without one. Rejecting only hides a
    // dialog, so it is closed as well, which ends the instance.
    rejectGroundCalibration();
    if (multiCameraDialog) multiCameraDialog->reject();
    if (multiCameraDialog) multiCameraDialog->close();
}

// Returns a copy of the map, so entries replaced by later frames do not alter a snapshot already
// handed out.
std::map<int, tarNel::ColorCloudPtr> Rq6MainWindow::calibrationCloudSnapshot() const {
    // The raw clouds in each camera's own frame: the shown or merged cloud is already placed by the extrinsics the
    // calibration is about to replace.
    return liveView->rawCloudByCamera;
}

// Pictures are decoded on request, not as frames arrive. A frame that does not decode is left out,
// so a caller must expect cameras to be missing from the map.
std::map<int, QImage> Rq6MainWindow::latestCameraImages() const {
    std::map<int, QImage> out;
    for (auto it = liveView->latestRgbByCamera.cbegin(); it != liveView->latestRgbByCamera.cend(); ++it) {
        QImage image = decodeRgbFrameToImage(it.value());
        if (!image.isNull()) out.emplace(it.key(), std::move(image));
    }
    return out;
}

// Takes an accepted result in two stages: the local extrinsics, page and depth worker are updated
// first, then the record on the center is rewritten in the background. A missing connection or a
// failed dispatch therefore leaves the result in the window.
void Rq6MainWindow::applyMultiCameraExtrinsics(const CalibrationMatrixMap &matrices, int algorithmType,
                                               int cameraGroupIndex, std::uint64_t epoch) {
    LiveConnection *c = connection.get();
    if (algorithmType != currentAlgorithmType || cameraGroupIndex != c->currentCameraGroupIndex ||
        epoch != c->streamEpoch.load()) {
        appendLog(uiText("相机组已切换，已拒绝旧标定结果回填。"));
        return;
    }
    const int group = c->currentCameraGroupIndex;
    // An invalid group gives a count of 0, so every matrix is skipped below and the method ends
    // with the warning about no writable index.
    const int baseCount =
        group >= 0 && group < static_cast<int>(c->cameraGroups.size())
            ? static_cast<int>(c->cameraGroups[static_cast<std::size_t>(group)].base_cameras.size())
            : 0;
    const int unit = extrinsicWireUnit();
    std::vector<gt::Extrinsic> calibrated;
    for (const auto &[camera, m] : matrices) {
        if (camera < 0 || camera >= baseCount) continue;
        // The matrix is row-major 4x4: the rotation sits at 0-2, 4-6 and 8-10, the translation at
        // 3, 7 and 11, and the bottom row is not read.
        const double rotation[9] = {m[0], m[1], m[2], m[4], m[5], m[6], m[8], m[9], m[10]};
        double rx = 0, ry = 0, rz = 0;
        rotationToEulerZyxDeg(rotation, rx, ry, rz);
        const Pose6 pose{m[3], m[7], m[11], static_cast<float>(rx), static_cast<float>(ry), static_cast<float>(rz)};
        const std::vector<float> v = poseToVector(pose, unit);
        c->cameraExtrinsics[camera] = v;
        calibrated.push_back({camera, v});
    }
    if (calibrated.empty()) {
        appendLog(uiText("[WARN] 标定结果没有可写入的相机索引"));
        return;
    }
    if (Rq6ExtrinsicPage *page = currentExtrinsicPage) {
        {
            // The combo's signals are blocked so its handlers do not run while the page is only
            // half set; reloadExtrinsicPage below refreshes it once the camera is chosen too.
            const QSignalBlocker blocker(page->extTypeCombo);
            page->extTypeCombo->setCurrentIndex(1);
        }
        page->extCamCombo->setEnabled(true);
        page->extEnableSwitch->setChecked(true);
        // The page jumps to the first camera written. findData returns -1 when the combo has no
        // such camera, and the selection then stays.
        const int item = page->extCamCombo->findData(calibrated.front().camera_index);
        if (item >= 0) {
            const QSignalBlocker blocker(page->extCamCombo);
            page->extCamCombo->setCurrentIndex(item);
        }
    }
    reloadExtrinsicPage();
    pushExtrinsicsToDepthWorker();

    const int count = static_cast<int>(calibrated.size());
    if (!c->cameraConnected) {
        appendLog(translatePlural(QStringLiteral("[WARN] 已回填 %n 路相机外参，但相机未连接，暂未下发"), count));
        return;
    }
    appendLog(translatePlural(QStringLiteral("[INFO] 已回填 %n 路相机外参，正在按索引批量下发…"), count));
    const std::uint64_t sentEpoch = c->streamEpoch.load();
    // Read again when the task finishes and compared with the snapshot taken at sending. The two
    // middle fields are empty in both, so only the epoch or the group can make the outcome stale.
    const auto current = [c] { return TaskSnapshot{c->streamEpoch.load(), {}, {}, c->currentCameraGroupIndex}; };
    runBackground(QString(), [this, c, calibrated, count, sentEpoch, group, current] {
        // Starts as a failure, so a dispatch skipped because the epoch moved on cannot pass for a
        // success.
        gt::Status status{-1, "camera changed before dispatch"};
        try {
            // The lock spans both the fetch and the write, so no other holder of this mutex can
            // use the client between them. The epoch is tested after locking because the wait
            // itself may outlast the connection.
            const std::lock_guard<std::mutex> lock(c->cameraClientMutex);
            if (c->streamEpoch.load() == sentEpoch) {
                gt::ParamWithPose record;
                status = c->cameraClient.getParamWithPose(record, kParamFetchTimeoutMs);
                // A failed fetch leaves its status for the report and nothing is written; sending
                // an unfilled record would overwrite what the center holds.
                if (status.code == 0) {
                    replaceCameraExtrinsics(record, calibrated);
                    status = c->cameraClient.setParamWithPose(record, kParamDeployTimeoutMs);
                }
            }
        } catch (const std::exception &e) {
            // Exceptions become a status, so a failure in the worker reaches the log the same way
            // as an error returned by the center.
            status = {-1, e.what()};
        } catch (...) {
            status = {-1, "unknown failure"};
        }
        postIfCurrent(this, TaskSnapshot{sentEpoch, {}, {}, group}, current,
                      [this, status, count, sentEpoch] { onMultiCameraExtrinsicsDeployed(status, count, sentEpoch); });
    });
}

// Reports the outcome on the window's side. Success fetches the parameters again from the center;
// failure rolls nothing back, so the values already stored in cameraExtrinsics stay.
void Rq6MainWindow::onMultiCameraExtrinsicsDeployed(const gt::Status &status, int count, std::uint64_t epoch) {
    if (epoch != connection->streamEpoch.load()) return;
    if (status.code == 0) {
        appendLog(translatePlural(QStringLiteral("[INFO] %n 路相机外参已按索引批量下发到中台"), count));
        fetchParams();
        return;
    }
    appendLog(fillPlaceholders(uiText("[ERR] 多相机外参批量下发失败:%1；结果已保留在界面"),
                               {backendErrorText(QByteArray::fromStdString(status.message), Awaited::Request)}));
}

} // namespace rq6ui
