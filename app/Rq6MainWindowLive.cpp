// The live side of the window: the center and camera-group connection, the stream routing and the depth worker.
// The state and the logic live in LiveConnection, LiveViewState and Rq6DepthWorker; this file ties them to the form
// and keeps the window's names for the operations that other parts of the program call.
#include "app/Rq6MainWindow.h"

#include "app/BackgroundRunner.h"
#include "app/CenterAddress.h"
#include "app/OperationLog.h"
#include "app/QueuedCall.h"
#include "app/QueuedHandOver.h"
#include "app/Rq6MainWindowForm.h"
#include "app/i18n/LanguageManager.h"
#include "handeye/Brisklynx.h"
#include "devices/CameraCards.h"
#include "devices/CameraGroupMaintenance.h"
#include "live/LiveConnection.h"
#include "live/LiveViewState.h"
#include "live/Rq6DepthWorker.h"
#include "live/StreamDisplayPanel.h"
#include "live/StreamPanelSurfaces.h"
#include "live/ZoomableImageView.h"
#include "live/render/CloudEngineInterface.h"
#include "pages/docking/Rq6BerthwiseParams.h"

#include <QCheckBox>
#include <QListWidget>
#include <QSettings>
#include <QStackedWidget>
#include <QThread>
#include <QTimer>

namespace rq6ui {

namespace {
// Connection banners are general ones: only the health indicator marks its banner as its own (owner 1), so that
// it clears only that one when the group is healthy again.
constexpr int kCameraBannerOwner = 0;
constexpr int kRoleCameraIndex = Qt::UserRole;
constexpr int kRoleCenterKey = Qt::UserRole + 2;
constexpr int kRoleGroupId = Qt::UserRole + 3;
constexpr int kRoleCenterHost = Qt::UserRole + 4;
constexpr int kRoleCenterPort = Qt::UserRole + 5;
} // namespace

int Rq6MainWindow::selectedRgbCameraIndex() const { return liveView->selectedRgbCamera; }

void Rq6MainWindow::createLiveConnection() {
    LiveConnection::Hooks h;
    h.appendLog = [this](const QString &line) { appendLog(line); };
    h.appendProgramLog = [this](const std::function<QString()> &line) { appendLog(line, LogOrigin::Program); };
    h.setBanner = [this](int level, const QString &text) { setBanner(level, text, kCameraBannerOwner); };
    h.setCameraStatusText = [this](const QString &source, int level, int count) {
        setCameraStatusText(source, level, count);
    };
    h.resetStatusFooter = [this] { resetStatusFooter(); };
    h.resetStreamViews = [this] { resetStreamViews(); };
    h.updateAlgorithmControls = [this](bool enabled) {
        updateAlgorithmControls(enabled ? QStringLiteral("enabled") : QStringLiteral("disabled"));
    };
    h.applyAlgorithmType = [this](int type) { applyAlgorithmType(type, true); };
    h.forgetGroupCaches = [this](bool keepTypedValues) {
        // Overlays the window added to the depth view belong to the previous group.
        if (CloudEngineInterface *engine = form->display->cloudEngine(2)) {
            for (const QString &name : liveView->overlayCloudNames) engine->removeCloud(name, false);
            engine->refresh();
        }
        liveView->overlayCloudNames.clear();
        liveView->selectedRgbCamera = 0;
        form->display->clearRgbCameraOptions();
        resetBerthwiseCalibrationUi(LanguageManager::translate(QStringLiteral("相机已切换，请等待参数回读后再执行标定。")));
        if (berthwiseParams) berthwiseParams->markCalibrationBannerWaitsForParameters();
        // The installation offset was measured for the previous group's camera.
        if (berthwiseParams && !keepTypedValues) berthwiseParams->resetRotationCenterDistance();
        forgetGroupResults(keepTypedValues);
        closeSoftpackDialog();
        // The storage slots and their deployed snapshot belong to the previous group too.
        forgetStorageSlots();
        // A top-view request waiting for a cloud was made for the previous group.
        cancelWaitingOverhead();
    };
    h.refreshBaseCameraCombo = [this] { refreshBaseCameraCombo(); };
    h.centerStatusLabel = [this](bool connected, const QString &text, bool backendText) {
        showCenterConnectStatus(connected, text, backendText);
    };
    h.rebuildCameraCards = [this] { refreshCameraList(); };
    h.berthwiseCalibrationRunning = [this] { return berthwiseCalibrationRunning(); };
    h.wantedStreams = [this] {
        StreamWants w;
        const StreamDisplayPanel *panel = form->display;
        const bool calibrating = berthwiseCalibrationRunning();
        w.depth = panel->isViewEnabled(2) || calibrating;
        w.colour = panel->isViewEnabled(0) || (w.depth && form->depthColorizeCheck->isChecked());
        w.result = isMonitorPageCurrent() || calibrating || panel->isViewEnabled(1) || panel->isViewEnabled(3);
        w.request.pointcloud = panel->isViewEnabled(3);
        w.request.rgb = panel->isViewEnabled(1);
        w.request.algorithm = true;
        w.request.chunk_bytes = 0;
        return w;
    };
    h.requestParams = [this] { fetchParams(); };
    h.applyAlgorithmCatalog = [this](const std::vector<algPlatform::GrpcTypes::AlgorithmDescriptor> &catalog) {
        applyAlgorithmCatalog(catalog);
    };
    // Results, run state, footer, health and the camera-group list (Rq6MainWindowResults.cpp).
    h.updateAcquisitionFooter = [this](const algPlatform::GrpcTypes::CameraPingInfo &ping) { updateAcquisitionFooter(ping); };
    h.refreshConnectionState = [this] { refreshConnectionState(); };
    h.highlightCameraCard = [this](const QByteArray &key, const QString &id) { return selectCenterCard(key, id); };
    h.algorithmStatusFetched = [this](const algPlatform::GrpcTypes::Status &status,
                                      const std::vector<algPlatform::GrpcTypes::AlgorithmRuntimeStatus> &statuses) {
        onAlgorithmStatusFetched(status, statuses);
    };
    h.refreshAlgorithmStatusBadge = [this] { updateAlgorithmStatusBadge(); };
    h.pollBaseCameraStatus = [this](std::int64_t generation) { pollBaseCameraStatus(generation); };
    h.linkStateChanged = [this] { onLinkStateChanged(); };
    h.applyCameraGroupList = [this](const std::vector<algPlatform::GrpcTypes::VirtualCameraInfo> &groups) {
        cameraGroupMaintenance().applyCameraGroupList(groups);
    };
    // Stream threads: hand a copy to the GUI thread, which checks the epoch again.
    h.depthFrameArrived = [this](const algPlatform::GrpcTypes::DepthFrame &frame, std::uint64_t epoch) {
        postQueued(this, [this, frame, epoch] { liveView->acceptDepthFrame(frame, epoch); });
    };
    h.rgbFrameArrived = [this](const algPlatform::GrpcTypes::RGBFrame &frame, std::uint64_t epoch) {
        postQueued(this, [this, frame, epoch] { liveView->acceptRgbFrame(frame, epoch); });
    };
    h.algoResultArrived = [this](const algPlatform::GrpcTypes::AlgoResult &result, std::uint64_t epoch) {
        if (liveView->storeLatestAlgoResult(result, epoch)) postQueued(this, [this, epoch] { pollResultFrames(epoch); });
    };
    connection = std::make_unique<LiveConnection>(*runner, std::move(h), this);
    const QString hostOverride = qEnvironmentVariable("RQ6_CENTER_HOST_OVERRIDE");
    const QString portOverride = qEnvironmentVariable("RQ6_CENTER_PORT_OVERRIDE");
    QSettings settings;
    const CenterEndpoint endpoint = resolveCenterEndpoint(hostOverride, portOverride, settings.value("center/host"),
                                                          settings.value("center/port"), connection->centerHost);
    connection->setCenterEndpoint(endpoint.host, endpoint.port, !hostOverride.isEmpty() || !portOverride.isEmpty(),
                                  endpoint.chosen);
    for (const QString &warning : endpoint.warnings) appendLog(warning);

    LiveRoutingHooks r;
    LiveConnection *const c = connection.get();
    r.isStreamCurrent = [c](std::uint64_t epoch) { return c->streaming.load() && c->streamEpoch.load() == epoch; };
    r.currentAlgorithmType = [this] { return currentAlgorithmType; };
    r.colorizeChecked = [this] { return form->depthColorizeCheck->isChecked(); };
    r.clock = [c] { return c->clock(); };
    r.isViewEnabled = [this](int view) { return form->display->isViewEnabled(view); };
    r.depthFrameArrived = [this](const algPlatform::GrpcTypes::DepthFrame &d, const algPlatform::GrpcTypes::RGBFrame &rgb,
                                 bool hasRgb, bool colorize, std::uint64_t epoch) {
        const QueuedHandOver handOver(depthWorker.data());
        emit depthFrameArrived(d, rgb, hasRgb, colorize, epoch);
    };
    r.resultRgbFrameArrived = [this](const algPlatform::GrpcTypes::RGBFrame &f, std::uint64_t epoch) {
        const QueuedHandOver handOver(depthWorker.data());
        emit resultRgbFrameArrived(f, epoch);
    };
    r.resultCloudFrameArrived = [this](const algPlatform::GrpcTypes::PointCloudFrame &f, std::uint64_t epoch) {
        const QueuedHandOver handOver(depthWorker.data());
        emit resultCloudFrameArrived(f, epoch);
    };
    const auto setCloud = [this](int view) {
        return [this, view](const QString &name, const tarNel::ColorCloudPtr &cloud) {
            CloudEngineInterface *engine = form->display->cloudEngine(view);
            if (!engine) return false;
            engine->setCloud(cloud, name);
            engine->refresh();
            liveView->frameAges.shown(view, view == 2 ? liveView->shownDepthArrivedMs : connection->clock());
            return true;
        };
    };
    r.setDepthCloud = setCloud(2);
    r.setResultCloud = setCloud(3);
    r.showColourImage = [this](const QImage &image, const QString &tip, std::int64_t arrivedMs) {
        form->display->setViewImage(0, image, tip);
        liveView->frameAges.shown(0, arrivedMs);
    };
    r.showResultImage = [this](const QImage &image) {
        form->display->setViewImage(1, image, QString());
        liveView->frameAges.shown(1, connection->clock());
    };
    r.ensureRgbCameraOption = [this](int camera) { form->display->ensureRgbCameraOption(camera); };
    r.clearWorkerCloudCache = [this] {
        if (depthWorker) postQueued(depthWorker, [worker = depthWorker] { if (worker) worker->clearCloudCache(); });
    };
    r.logMeasurement = [this](const QString &line) { appendLog(line, LogOrigin::Measurement); };
    r.decorateColourImage = [this](QImage &image) { drawStorageSlotRectangles(image); };
    r.colourImageSizeChanged = [this] { refreshStorageSlotTables(); };
    r.refreshResultDisplay = [this](const std::shared_ptr<algPlatform::GrpcTypes::AlgoResult> &result) {
        if (result) displayAlgorithmResult(*result);
    };
    r.depthCloudKept = [this](int camera) { onDepthCloudKept(camera); };
    r.bufferDockingDepthFrame = [this](const algPlatform::GrpcTypes::DepthFrame &frame) { bufferDockingDepthFrame(frame); };
    r.dockingResultTaken = [this](const std::shared_ptr<algPlatform::GrpcTypes::AlgoResult> &) {
        handleBerthwiseCalibrationResult();
    };
    liveView->setRoutingHooks(std::move(r));
}

void Rq6MainWindow::onDepthCloudKept(int) {
    openWaitingOverhead();
    openWaitingGroundCalibration();
    // The hand-eye tool's preview follows the stream while it is open; its clouds stay in the view.
    if (handEyeToolWindow && handEyeToolWindow->isVisible()) feedHandEyeTool(false);
}

void Rq6MainWindow::startDepthWorker() {
    registerLiveMetaTypes();
    depthThread = new QThread(this);
    auto *worker = new Rq6DepthWorker();
    worker->moveToThread(depthThread);
    depthWorker = worker;
    // Runs on the worker's thread once its loop has ended: what the worker did is handed to stopDepthWorker.
    connect(depthThread, &QThread::finished, [thread = depthThread] { const QueuedHandOver ended(thread); });
    // Both ways go through postQueued from the sending thread rather than through queued connections: Qt copies a
    // queued slot's arguments on the receiving thread before the slot can take the hand-over, where the thread
    // sanitizer sees them unordered; a posted closure holds its copies inside the hand-over. It costs no extra copy.
    using algPlatform::GrpcTypes::DepthFrame;
    using algPlatform::GrpcTypes::PointCloudFrame;
    using algPlatform::GrpcTypes::RGBFrame;
    connect(
        this, &Rq6MainWindow::depthFrameArrived, worker,
        [worker](const DepthFrame &depth, const RGBFrame &rgb, bool hasRgb, bool colorize, qulonglong epoch) {
            postQueued(worker, [worker, depth, rgb, hasRgb, colorize, epoch]() mutable {
                worker->processDepthFrame(std::move(depth), std::move(rgb), hasRgb, colorize, epoch);
            });
        },
        Qt::DirectConnection);
    connect(
        this, &Rq6MainWindow::resultRgbFrameArrived, worker,
        [worker](const RGBFrame &frame, qulonglong epoch) {
            postQueued(worker, [worker, frame, epoch]() mutable { worker->processResultRgb(std::move(frame), epoch); });
        },
        Qt::DirectConnection);
    connect(
        this, &Rq6MainWindow::resultCloudFrameArrived, worker,
        [worker](const PointCloudFrame &frame, qulonglong epoch) {
            postQueued(worker, [worker, frame, epoch]() mutable { worker->processResultCloud(std::move(frame), epoch); });
        },
        Qt::DirectConnection);
    connect(
        worker, &Rq6DepthWorker::pointCloudReady, this,
        [this](const tarNel::ColorCloudPtr &disp, const tarNel::ColorCloudPtr &raw, int camera, qulonglong epoch) {
            postQueued(this, [this, disp, raw, camera, epoch] { onPointCloudReady(disp, raw, camera, epoch); });
        },
        Qt::DirectConnection);
    connect(
        worker, &Rq6DepthWorker::resultRgbReady, this,
        [this](const QImage &image, qulonglong epoch) {
            postQueued(this, [this, image, epoch] { onResultRgbReady(image, epoch); });
        },
        Qt::DirectConnection);
    connect(
        worker, &Rq6DepthWorker::resultCloudReady, this,
        [this](const tarNel::ColorCloudPtr &cloud, qulonglong epoch) {
            postQueued(this, [this, cloud, epoch] { onResultCloudReady(cloud, epoch); });
        },
        Qt::DirectConnection);
    depthThread->start(QThread::InheritPriority);
}

void Rq6MainWindow::stopDepthWorker() {
    if (!depthThread) return;
    {
        // quit() wakes the thread through its event dispatcher's descriptor, which the thread closes as it ends;
        // Qt orders the two under locks the thread sanitizer cannot see.
        const QueuedHandOver handOver(depthThread);
        depthThread->quit();
    }
    depthThread->wait();
    takeQueuedHandOver(depthThread);
    // Deleted here, after its thread has ended, so that nothing of the worker's teardown runs beside the window's.
    delete depthWorker.data();
}

void Rq6MainWindow::startLiveConnection() {
    startConnectionTruth();
    connect(form->rightStack, &QStackedWidget::currentChanged, this, [this] {
        if (connection->cameraConnected) updateStreamSubscriptions();
    });
    QTimer::singleShot(0, this, [this] {
        if (!connection->centerConnected) connection->connectStartEndpoint();
    });
}

void Rq6MainWindow::stopLiveConnection() {
    // A 30 s trigger or a slow connect must not hold the closing window.
    connection->cancelCalls();
    connection->streaming = false;
}

void Rq6MainWindow::resetStreamViews() {
    closeGroundCalibrationWaitNote(); // the wait ends with the views it waited on
    liveView->resetStreamViews(streamPanelSurfaces(form->display, [this] {
        if (depthWorker) postQueued(depthWorker, [worker = depthWorker] { if (worker) worker->clearCloudCache(); });
    }));
}

void Rq6MainWindow::connectCenter(const QString &host, quint16 port, const QString &preferredGroupId) {
    connection->connectCenter(host, port, preferredGroupId);
}

void Rq6MainWindow::disconnectCenter() { connection->disconnectCenter(); }

void Rq6MainWindow::selectCamera(int index) { connection->selectCamera(index); }

quint64 Rq6MainWindow::stopCameraConnection() {
    const quint64 epoch = connection->stopCameraConnection();
    form->display->clearRgbCameraOptions();
    return epoch;
}

void Rq6MainWindow::removeCameraGroup(const QString &cameraId, std::function<void()> done) {
    // The group upkeep does the whole removal (it also removes groups listed without an id, by their index).
    CameraGroupRef group;
    group.id = cameraId.toStdString();
    cameraGroupMaintenance().removeCameraGroup(group, std::move(done));
}

bool Rq6MainWindow::isMonitorPageCurrent() const {
    return form->rightStack && form->rightStack->currentWidget() == form->monitorPage;
}

void Rq6MainWindow::updateStreamSubscriptions() { connection->updateStreamSubscriptions(); }

void Rq6MainWindow::submitDepthFrame(const algPlatform::GrpcTypes::DepthFrame &frame) { liveView->submitDepthFrame(frame); }

void Rq6MainWindow::pollResultFrames(quint64 epoch) { liveView->pollResultFrames(epoch); }

void Rq6MainWindow::onPointCloudReady(tarNel::ColorCloudPtr disp, tarNel::ColorCloudPtr raw, int cameraIndex,
                                      qulonglong epoch) {
    takeQueuedHandOver(depthWorker.data());
    liveView->onPointCloudReady(disp, raw, cameraIndex, epoch);
}

void Rq6MainWindow::onResultRgbReady(QImage image, qulonglong epoch) {
    takeQueuedHandOver(depthWorker.data());
    liveView->onResultRgbReady(image, epoch);
}

void Rq6MainWindow::onResultCloudReady(tarNel::ColorCloudPtr cloud, qulonglong epoch) {
    takeQueuedHandOver(depthWorker.data());
    liveView->onResultCloudReady(cloud, epoch);
}

void Rq6MainWindow::onDepthColorizeToggled(bool) {
    liveView->onDepthColorizeToggled();
    refreshViewChipTexts();
    if (connection->cameraConnected) updateStreamSubscriptions();
}

void Rq6MainWindow::refreshStreamCloudViews() {
    StreamDisplayPanel *panel = form->display;
    CloudEngineInterface *depth = panel->cloudEngine(2);
    CloudEngineInterface *result = panel->cloudEngine(3);
    const tarNel::ColorCloudPtr cloud = liveView->latestShownCloud ? liveView->latestShownCloud : liveView->latestRawCloud;
    if (depth && cloud && panel->isViewEnabled(2)) {
        depth->setCloud(cloud, kStreamCloudName);
        depth->refresh();
    }
    // The engines keep their clouds across this refresh, so the overlay list keeps their names: a later group switch
    // removes them through it. The slot and region overlays replace their own entries.
    refreshStorageRoiOverlays();
    refreshVolumeRegionOverlay(QString());
    if (result && liveView->latestResultCloud && panel->isViewEnabled(3)) {
        result->setCloud(liveView->latestResultCloud, kResultCloudName);
        result->refresh();
    }
}

void Rq6MainWindow::showCachedRgbFrame(int cameraIndex) {
    const auto found = liveView->latestRgbByCamera.constFind(cameraIndex);
    if (found != liveView->latestRgbByCamera.constEnd()) liveView->renderStockRgbFrame(*found);
}

void Rq6MainWindow::onCameraCardActivated(QListWidgetItem *current, QListWidgetItem *previous) {
    const QString sheet = QStringLiteral("QWidget#camCard{background:#1B2536;border:1px solid %1;border-radius:5px;}");
    if (previous)
        if (QWidget *w = form->camList->itemWidget(previous)) w->setStyleSheet(sheet.arg(QStringLiteral("#1B2536")));
    if (!current) return;
    if (QWidget *w = form->camList->itemWidget(current)) w->setStyleSheet(sheet.arg(QStringLiteral("#3B82F6")));
    const auto keepShownCard = [this] {
        const LiveConnection &c = *connection;
        const int shown = c.currentCameraGroupIndex;
        if (shown < 0 || shown >= int(c.cameraGroups.size())) return;
        ::highlightCameraCard(form->camList, QString::fromUtf8(c.currentCenterKey),
                              QString::fromStdString(c.cameraGroups[std::size_t(shown)].camera_id), c.cameraGroups, {});
    };
    const auto stayOnShownGroup = [this, keepShownCard] {
        keepShownCard();
        // The release of the click that pressed the other card selects that card again after this returns.
        QTimer::singleShot(0, this, keepShownCard);
    };
    const QByteArray key = current->data(kRoleCenterKey).toByteArray();
    bool ok = false;
    const int index = current->data(kRoleCameraIndex).toInt(&ok);
    const bool otherCenter = !key.isEmpty() && key != connection->currentCenterKey;
    // Another group forgets the cache, the typed edits with it.
    if ((otherCenter || (ok && index >= 0 && index != connection->currentCameraGroupIndex)) &&
        !mayDropUndeployedEdits("参数页上有尚未下发的修改（%1），切换相机组会丢失这些修改。\n仍要切换相机组吗？")) {
        stayOnShownGroup();
        return;
    }
    if (otherCenter) {
        const QString host = current->data(kRoleCenterHost).toString();
        const int port = current->data(kRoleCenterPort).toInt();
        if (!host.isEmpty() && port >= 1 && port <= 65535)
            connectCenter(host, quint16(port), current->data(kRoleGroupId).toString());
        return;
    }
    if (!ok || index < 0) return;
    selectCamera(index);
    // A refused switch (a calibration runs) leaves the window on its group: the list must go on naming that group.
    if (connection->currentCameraGroupIndex == index) return;
    stayOnShownGroup();
}

} // namespace rq6ui
