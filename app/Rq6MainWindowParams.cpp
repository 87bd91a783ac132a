// The parameter road as the window shows it: the fetch and its continuation, the one parameter deploy, the raw JSON
// road, the docking editor's deploy and work-mode switch, the algorithm catalogue and the version label. The cache
// and its rules live in params/ (ParameterRoad, AlgorithmCatalog, ParameterTasks) and on the connection; this file
// applies them to the form and the pages.
#include "app/Rq6MainWindow.h"
#include "app/PlainText.h"

#include "app/AlgorithmSwitch.h"
#include "app/BackgroundRunner.h"
#include "app/BerthwiseCalibrationWindowPort.h"
#include "app/OperationLog.h"
#include "app/QueuedCall.h"
#include "app/Rq6MainWindowForm.h"
#include "app/RuntimeText.h"
#include "app/WindowQuestions.h"
#include "app/i18n/LanguageManager.h"
#include "app/i18n/Placeholders.h"
#include "app/i18n/TextForms.h"
#include "params/AlgorithmParamTreeWidget.h"
#include "pages/docking/Rq6SkidlensParams.h"
#include "live/ConnectionTexts.h"
#include "live/LiveConnection.h"
#include "live/ResultReaders.h"
#include "live/ResultsState.h"
#include "outside/OutsideJson.h"
#include "pages/docking/BerthwiseDocument.h"
#include "pages/docking/Rq6BerthwiseParams.h"
#include "params/AlgorithmCatalog.h"
#include "params/ParameterRoad.h"
#include "params/ParameterSeams.h"
#include "params/ParameterTasks.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTimer>
#include "client/AlgorithmIds.h"

namespace rq6ui {

namespace gt = algPlatform::GrpcTypes;

namespace {

constexpr int kErrorAlarmLevel = 2;

QString failureText(const gt::Status &status, Awaited awaited) {
    return backendErrorText(QByteArray::fromStdString(status.message), awaited);
}

} // namespace

void Rq6MainWindow::createParameterRoad() {
    catalogue = std::make_unique<AlgorithmCatalogTables>();
    paramSeams = std::make_unique<ParameterSeams>();
}

void Rq6MainWindow::startParameterRoad() {
    connect(form->expertTabs, &QTabWidget::currentChanged, this, &Rq6MainWindow::onExpertTabChanged);
    if (berthwiseParams) {
        connect(berthwiseParams, &Rq6BerthwiseParams::deployRequested, this, &Rq6MainWindow::onBerthwiseDeployRequested);
        connect(berthwiseParams, &Rq6BerthwiseParams::fetchRequested, this, [this] { fetchParams(LogOrigin::UserAction); });
    }
}

// ---- Names

QString Rq6MainWindow::algorithmDisplayName(int type) const { return catalogue->displayName(type); }

std::vector<int> Rq6MainWindow::knownAlgorithmTypes() const {
    std::vector<int> types;
    for (int type : catalogue->algorithmNames.keys()) types.push_back(type);
    return types;
}

// ---- Fetch

void Rq6MainWindow::fetchParams() {
    fetchParams(LogOrigin::Program);
}

void Rq6MainWindow::fetchParams(LogOrigin origin) {
    // Only the calibrated group's own parameters wait for its restore; every other group fetches as usual.
    if (paramSeams->temporaryCalibrationOnSelectedGroup && paramSeams->temporaryCalibrationOnSelectedGroup() &&
        paramSeams->restoreOriginalConfigThen) {
        paramSeams->restoreOriginalConfigThen([this, origin] { fetchParams(origin); });
        return;
    }
    refreshModelLibrary();
    if (!connection->cameraConnected) {
        appendLog(tr_("[WARN] 相机未连接,无法获取参数"), origin);
        return;
    }
    if (currentAlgorithmType == kDocking && berthwiseCalibrationRunning()) {
        appendLog(tr_("[WARN] 托盘标定正在进行，参数获取已暂缓"), origin);
        return;
    }
    const qint64 generation = results->berthwiseRequestGeneration;
    connection->fetchParams(
        [this, generation, origin](const ParamFetchAnswer &answer) { onParamsFetched(answer, generation, origin); });
}

void Rq6MainWindow::onParamsFetched(const ParamFetchAnswer &answer, qint64 generation, LogOrigin origin) {
    LiveConnection &c = *connection;
    if (answer.cameraGroupIndex != c.currentCameraGroupIndex || answer.epoch != c.streamEpoch.load()) return;
    // Read before the user's last algorithm switch was applied: the type it names may be the one the switch left,
    // and taking it would undo the switch. The read the switch asked for brings what the center runs now.
    if (answer.algorithmSwitchGeneration != c.algorithmSwitchGeneration) return;
    if (currentAlgorithmType == kDocking && generation != results->berthwiseRequestGeneration) return;
    if (berthwiseCalibrationRunning()) return;
    if (answer.status.code != 0) {
        appendLog(fillPlaceholders(tr_("[ERR] 获取参数失败:%1"), {failureText(answer.status, Awaited::Listing)}),
                  origin);
        return;
    }
    const int editedType = currentAlgorithmType;
    const TypedEdits typed = TypedEdits::of(c, editedType);
    const AlgorithmRunFlags typedRun = results->run;
    const FetchApplication applied =
        applyFetchedParameters(c, results->run, answer.record, currentAlgorithmType, paramSeams->volume);
    noteCenterValuesRead(editedType);
    const bool keptEdits = typed.any() && keepUndeployedEdits(typed, typedRun);
    // The question runs its own event loop: another group or connection may have come meanwhile.
    if (answer.cameraGroupIndex != c.currentCameraGroupIndex || answer.epoch != c.streamEpoch.load()) return;
    for (const QString &line : applied.warnings) appendLog(line, origin);
    const int reported = applied.reportedType;

    const int index = answer.cameraGroupIndex;
    if (index >= 0 && index < static_cast<int>(c.cameraGroups.size()) &&
        !c.cameraGroups[static_cast<std::size_t>(index)].camera_id.empty()) {
        auto &group = c.cameraGroups[static_cast<std::size_t>(index)];
        group.param_with_pose = answer.record;
        c.cameraAlgorithmTypes.insert(QString::fromStdString(group.camera_id), reported);
        storeCurrentCenterCameras();
        rebuildCameraCards(true);
    }

    if (reported < 1 || reported == currentAlgorithmType)
        applyCachedParams(c.paramsByAlgorithm.value(currentAlgorithmType));
    else
        applyAlgorithmType(reported, true);
    // The editor loaded the kept edits as if fetched; they are still waiting for a deploy.
    if (keptEdits && editedType == kDocking && currentAlgorithmType == kDocking && berthwiseParams)
        berthwiseParams->setDeployed(false);
    reloadExtrinsicPage();
    lockExtrinsicScopeToGlobal();
    // The parameters a camera switch told the operator to wait for are here.
    if (currentAlgorithmType == kDocking && berthwiseParams && berthwiseParams->calibrationBannerWaitsForParameters())
        berthwiseCalibration().showPrompt(QString());

    const QByteArray storage = c.paramsByAlgorithm.value(kStorage);
    if (!storage.isEmpty() && paramSeams->loadStorageParamsIntoEditors) paramSeams->loadStorageParamsIntoEditors(storage);
    if (!storage.isEmpty() && reported == kStorage)
        setStorageDirty(keptEdits && typed.document && editedType == kStorage);
    syncTriggerControls();
    updateAlgorithmStatusBadge();
    // Starts the status query when none is in flight (and refreshes the badge again).
    if (c.cameraConnected) c.onAlgorithmStatusTick();

    if (reported > 0 && !c.paramsByAlgorithm.value(reported).isEmpty())
        appendLog(fillPlaceholders(tr_("[INFO] 已获取参数:%1"), {algorithmDisplayName(reported)}), origin);
    else
        appendLog(tr_("[WARN] 未获取到算法参数(该相机在中台可能未配置算法)"), origin);
    // Last, so that the footer says what the page shows: the kept edits, not the center's parameters.
    if (keptEdits) tellTypedEditsKept();
}

bool Rq6MainWindow::keepUndeployedEdits(const TypedEdits &typed, const AlgorithmRunFlags &typedRun) {
    LiveConnection &c = *connection;
    const int type = typed.type;
    const json mine = parseResultJson(std::string_view(typed.text.constData(), std::size_t(typed.text.size())));
    AlgorithmRunFlags &run = results->run;
    bool sameDocument = true;
    json comparable = mine;
    json theirs;
    if (typed.document) {
        const QByteArray fetched = c.paramsByAlgorithm.value(type);
        theirs = parseResultJson(std::string_view(fetched.constData(), std::size_t(fetched.size())));
        // The center already runs what was typed (deployed from elsewhere, or never changed in substance). A
        // fetched volume document has been normalised against the typed one; the typed one is compared in the
        // same form.
        if (type == kVolume && comparable.is_object() && paramSeams->volume.normalizeFetched)
            paramSeams->volume.normalizeFetched(comparable, &mine);
        // The pages' detection interval and trigger switch are typed beside the document and go out with it.
        sameDocument = comparable == theirs && typedRun.triggerOnly.value(type) == run.triggerOnly.value(type) &&
                       typedRun.intervalMs.value(type) == run.intervalMs.value(type);
        if (sameDocument) c.undeployedEdits.remove(type);
    }
    // Weighed by the document where one was typed (every road that can replace it sees the document, not all of
    // them the poses), else by the poses.
    const bool byPoses = typed.poses && !typed.document;
    const AlgorithmParameterCache &center = c;
    const QByteArray centerValues =
        typedValuesKey(typed.document ? theirs.dump() : std::string(), run.triggerOnly.value(type),
                       run.intervalMs.value(type), byPoses ? &center : nullptr);
    c.centerValuesRead.insert(type, centerValues);
    const bool samePoses = !typed.poses || typed.samePoses(c);
    if (typed.poses && samePoses) c.undeployedPoses = false;
    if (sameDocument && samePoses) return false;
    const QByteArray typedValues = typedValuesKey(typed.document ? comparable.dump() : std::string(),
                                                  typedRun.triggerOnly.value(type), typedRun.intervalMs.value(type),
                                                  byPoses ? &typed : nullptr);
    const std::optional<bool> replace = askToReplaceTypedEdits(type, typedValues, centerValues);
    // The edits belonged to the group shown when the question opened; another one's cache is not theirs.
    if (!replace) return false;
    if (*replace) {
        if (typed.poses) c.undeployedPoses = false;
        return false;
    }
    // Kept: what the fetch did not match goes back, still waiting for a deploy.
    if (!sameDocument) {
        c.paramsByAlgorithm.insert(type, typed.text);
        if (typedRun.triggerOnly.contains(type)) run.triggerOnly.insert(type, typedRun.triggerOnly.value(type));
        if (typedRun.intervalMs.contains(type)) run.intervalMs.insert(type, typedRun.intervalMs.value(type));
        if (type == kVolume && mine.is_object()) {
            c.clearVolumeRegions();
            readVolumeRegionMaps(c, mine, paramSeams->volume);
        }
    }
    if (!samePoses) {
        typed.restorePoses(c);
        // The docking translation is the document's common.t as well, and the editor reads it from there.
        if (type == kDocking && c.paramsByAlgorithm.contains(kDocking)) {
            const QByteArray document = c.paramsByAlgorithm.value(kDocking);
            const QByteArray moved = writeBerthwiseTranslation(document, typed.berthwiseTranslation);
            if (!moved.isEmpty()) c.paramsByAlgorithm.insert(kDocking, moved);
        }
    }
    return true;
}

std::optional<bool> Rq6MainWindow::askToReplaceTypedEdits(int type, const QByteArray &typedValues,
                                                           const QByteArray &centerValues) {
    LiveConnection &c = *connection;
    // A second answer while the question is open keeps the edits: the user has not decided yet.
    if (askingAboutUndeployedEdits) return false;
    // Kept once over these very values of the center: asking again would only repeat the answer.
    const auto kept = c.keptOverCenter.constFind(type);
    if (kept != c.keptOverCenter.constEnd() && kept->first == typedValues && kept->second == centerValues)
        return false;
    const int index = c.currentCameraGroupIndex;
    const std::uint64_t epoch = c.streamEpoch.load();
    const bool replace =
        askAboutTypedEdits(this, tr_("参数页上有尚未下发的修改，中台上的参数与之不同。\n要用中台的参数替换这些修改吗？"));
    if (index != c.currentCameraGroupIndex || epoch != c.streamEpoch.load() || type != currentAlgorithmType)
        return std::nullopt;
    if (replace) {
        c.undeployedEdits.remove(type);
        c.keptOverCenter.remove(type);
    } else {
        c.keptOverCenter.insert(type, {typedValues, centerValues});
    }
    return replace;
}

void Rq6MainWindow::noteCenterValuesRead(int type) {
    LiveConnection &c = *connection;
    const QByteArray fetched = c.paramsByAlgorithm.value(type);
    const AlgorithmParameterCache *noPoses = nullptr;
    c.centerValuesRead.insert(
        type, typedValuesKey(parseResultJson(std::string_view(fetched.constData(), std::size_t(fetched.size()))).dump(),
                             results->run.triggerOnly.value(type), results->run.intervalMs.value(type), noPoses));
}

void Rq6MainWindow::tellTypedEditsKept() {
    appendLog(tr_("[WARN] 已保留尚未下发的参数修改；中台上的参数与之不同，下发后修改才会生效。"));
}

bool Rq6MainWindow::askAboutTypedEdits(QWidget *parent, const QString &text) {
    // Nobody answers while the program ends on a signal: what would be lost is kept, and the ending records it.
    if (endingSignal) return false;
    askingAboutUndeployedEdits = true;
    // A press raises some of these questions (a tab, a camera card). A modal box opened while the button is held
    // takes its release, and the pressed widget keeps the mouse: the user's next click would go to it and be lost.
    // The press ends first.
    QElapsedTimer held;
    held.start();
    while (QGuiApplication::mouseButtons() != Qt::NoButton && !held.hasExpired(2000)) {
        QEventLoop settle;
        QTimer::singleShot(20, &settle, &QEventLoop::quit);
        settle.exec();
    }
    // A stray Return keeps the edits: the answer that loses something is never the default.
    const bool drop = questionsOf(windowQuestions).confirm(parent ? parent : this, tr_("未下发的参数修改"), text, true);
    askingAboutUndeployedEdits = false;
    return drop;
}

bool Rq6MainWindow::mayDropEditorEdits(QWidget *dialog) {
    // The editor closes with the program: its changes are named, since nobody saw a question about them.
    if (endingSignal) {
        appendLog(fillPlaceholders(tr_("[WARN] 程序结束，编辑器“%1”中尚未保存的修改未保存"), {dialog->windowTitle()}));
        return true;
    }
    if (askingAboutUndeployedEdits) return false;
    return mayDropTypedValues(dialog, tr_("编辑器中有尚未下发的修改，关闭编辑器会丢失这些修改。\n仍要关闭编辑器吗？"));
}

bool Rq6MainWindow::mayDropTypedValues(QWidget *parent, const QString &question) {
    if (askAboutTypedEdits(parent, question)) return true;
    // Whatever road asked, a page's or an editor's, the footer answers the "No": the values are still there and the
    // action did not run. A question dismissed by an end signal had no answer: the end's own lines say what became
    // of the values.
    if (!endingSignal) appendLog(tr_("[INFO] 已保留尚未下发的参数修改，未执行该操作。"));
    return false;
}

void Rq6MainWindow::noteUndeployedEdits(int type) {
    if (type > 0 && connection) connection->undeployedEdits.insert(type);
}

void Rq6MainWindow::noteUndeployedPoses() {
    if (connection) connection->undeployedPoses = true;
}

QStringList Rq6MainWindow::pagesWithUndeployedEdits(int onlyType) const {
    QStringList pages;
    if (!connection) return pages;
    for (int type : knownAlgorithmTypes())
        if (connection->undeployedEdits.contains(type) && (onlyType <= 0 || type == onlyType))
            pages << algorithmDisplayName(type);
    if (connection->undeployedPoses) pages << tr_("外参标定");
    return pages;
}

bool Rq6MainWindow::mayDropUndeployedEdits(const char *question, QWidget *parent, int onlyType, const QStringList &more) {
    if (!connection || askingAboutUndeployedEdits) return true;
    const QStringList pages = pagesWithUndeployedEdits(onlyType);
    if (pages.isEmpty()) return true;
    return mayDropTypedValues(parent, fillPlaceholders(tr_(question), QStringList{joinedList(pages)} + more));
}

QByteArray Rq6MainWindow::currentParamsJson() const {
    if (currentAlgorithmType == kDocking && berthwiseParams) return berthwiseParams->buildParamsJson();
    const QByteArray typed = form->rawJson->toPlainText().trimmed().toUtf8();
    if (!typed.isEmpty()) return typed;
    return connection->paramsByAlgorithm.value(currentAlgorithmType);
}

void Rq6MainWindow::applyCachedParams(const QByteArray &json) {
    const int type = currentAlgorithmType;
    QByteArray params = json;
    if (type == kDocking) {
        params = sanitizeBerthwiseParams(json);
        if (params.isEmpty()) {
            connection->paramsByAlgorithm.remove(kDocking);
        } else {
            connection->paramsByAlgorithm.insert(kDocking, params);
            readBerthwiseTranslation(params, connection->berthwiseTranslation);
        }
    }
    form->paramTree->show();
    form->paramTree->setSchemaJson(catalogue->algorithmSchemas.value(type));
    form->paramTree->setParamsJson(params.toStdString());
    if (type == kDocking && berthwiseParams) {
        const int index = connection->currentCameraGroupIndex;
        if (index >= 0 && index < static_cast<int>(connection->cameraGroups.size()))
            berthwiseParams->setCameraIdentity(
                QString::fromUtf8(connection->currentCenterKey) + QLatin1Char('/') +
                QString::fromStdString(connection->cameraGroups[static_cast<std::size_t>(index)].camera_id));
        berthwiseParams->loadParamsJson(params);
    }
    if (type == kDepalletizing) form->skParams->loadParamsJson(params);
    setPlainSilently(form->rawJson, params);
    if (type == kStorage) {
        form->paramTree->hide();
        refreshModelClasses();
    }
    if (type == kVolume) {
        // A group without a volume document leaves the panel as it was: it must not pass for this group's values.
        if (!rq6outside::parseJson(params.toStdString()).is_object()) showVolumePanelFetched(false);
        syncVolumePanelFromParams(params.toStdString());
    }
}

// ---- Deploy

void Rq6MainWindow::appendExtrinsics(gt::ParamWithPose &record) const {
    rq6ui::appendExtrinsics(record, currentAlgorithmType, *connection, extrinsicSwitchOn());
}

void Rq6MainWindow::appendAlgorithmSwitches(gt::ParamWithPose &record, int target, bool enable) const {
    rq6ui::appendAlgorithmSwitches(record, target, enable, currentAlgorithmType, knownAlgorithmTypes(), *connection,
                                   results->run);
}

void Rq6MainWindow::setAlgorithmEnabled(int type, bool enabled) {
    rq6ui::setAlgorithmEnabled(results->run, type, enabled, knownAlgorithmTypes(), *connection);
    updateAlgorithmStatusBadge();
}

bool Rq6MainWindow::deployParameters(bool withExtrinsics, bool keepDeployedSlots) {
    const int type = currentAlgorithmType;
    ParameterSeams &seams = *paramSeams;
    if (type == kDocking && seams.temporaryCalibrationActive && seams.temporaryCalibrationActive() &&
        seams.restoreOriginalConfigThen) {
        // The editor's unsaved state survives the restore and is deployed over the original configuration.
        QPointer<Rq6BerthwiseParams> editor = berthwiseParams;
        const QByteArray document = editor ? editor->buildParamsJson() : QByteArray();
        const std::vector<float> pose = editor ? editor->extrinsicPose() : std::vector<float>();
        return seams.restoreOriginalConfigThen([this, editor, document, pose, withExtrinsics, keepDeployedSlots] {
            if (editor) {
                editor->loadParamsJson(document);
                editor->setExtrinsicPose(pose);
                emit editor->extrinsicEdited();
                editor->setDeployed(false);
            }
            deployParameters(withExtrinsics, keepDeployedSlots);
        });
    }
    const QString refusal = deployRefusal(connection->cameraConnected, type, berthwiseCalibrationRunning());
    if (!refusal.isEmpty()) {
        appendLog(refusal);
        return false;
    }
    if (seams.validateSkidlensTemplate && !seams.validateSkidlensTemplate()) return false;
    if (type == kVolume && seams.validateVolumeParams && !seams.validateVolumeParams()) return false;

    QByteArray source;
    if (type == kDocking && berthwiseParams) {
        QString problem;
        if (!berthwiseParams->hasLoadedParams()) problem = tr_("尚未获取托盘对接参数。请先获取参数。");
        else problem = berthwiseParams->validate();
        if (!problem.isEmpty()) {
            appendLog(QStringLiteral("[WARN] %1").arg(problem));
            questionsOf(windowQuestions).warning(this, tr_("托盘对接参数"), problem);
            return false;
        }
        source = berthwiseParams->buildParamsJson();
        // The pose and `common.t` go out as the page shows them, whatever a calibration left in the cache.
        takeBerthwiseExtrinsicFromEditor(true);
    } else {
        source = form->rawJson->toPlainText().trimmed().toUtf8();
    }
    if (type == kStorage && seams.storageDeploySource) {
        const std::optional<QByteArray> slotText = seams.storageDeploySource(keepDeployedSlots);
        if (!slotText) return false;
        if (!slotText->isEmpty()) {
            source = *slotText;
            if (!keepDeployedSlots) {
                connection->paramsByAlgorithm.insert(kStorage, source);
                setPlainSilently(form->rawJson, source);
            }
        }
    }

    DeployRequest request;
    request.type = type;
    request.source = source;
    request.withExtrinsics = withExtrinsics;
    request.keepDeployedSlots = keepDeployedSlots;
    request.permissionLevel = permissionLevel;
    request.extrinsicSwitchOn = extrinsicSwitchOn();
    DeployPlan plan = planParameterDeploy(request, *connection, results->run, seams.volume);
    if (plan.refused) {
        if (!plan.logLine.isEmpty()) appendLog(plan.logLine);
        if (!plan.warningText.isEmpty()) questionsOf(windowQuestions).warning(this, plan.warningTitle, plan.warningText);
        return false;
    }
    if (!keepDeployedSlots) connection->paramsByAlgorithm.insert(type, plan.cachedText);
    if (type == kVolume) setPlainSilently(form->rawJson, plan.cachedText);
    appendLog(tr_("[INFO] 正在下发参数…"));
    showBusyDialog(plan.busyText);

    LiveConnection *c = connection.get();
    DeployCarry carry;
    carry.type = type;
    carry.sentText = plan.sentText;
    carry.cachedText = plan.cachedText;
    carry.enable = plan.enable;
    carry.keepDeployedSlots = keepDeployedSlots;
    carry.sentPoses = !plan.record.global_matrix.matrix.empty() || !plan.record.extrinsics.empty();
    carry.cameraGroupIndex = c->currentCameraGroupIndex;
    carry.epoch = c->streamEpoch.load();
    carry.generation = results->berthwiseRequestGeneration;
    runBackground(QString(), [this, c, carry, record = std::move(plan.record)] {
        const gt::Status status = runParameterSend(c->cameraClient, c->cameraClientMutex, c->streamEpoch, carry.epoch, record);
        postQueued(this, [this, status, carry] { onParamsDeployed(status, carry); });
    });
    return true;
}

void Rq6MainWindow::onParamsDeployed(const gt::Status &status, const DeployCarry &carry) {
    hideBusyDialog();
    // An answer for a group that is no longer selected only closes the busy dialog.
    if (carry.cameraGroupIndex != connection->currentCameraGroupIndex || carry.epoch != connection->streamEpoch.load())
        return;
    if (carry.type == kDocking &&
        (currentAlgorithmType != kDocking || carry.generation != results->berthwiseRequestGeneration))
        return;
    if (status.code != 0) {
        appendLog(fillPlaceholders(tr_("[ERR] 参数下发失败:%1"), {failureText(status, Awaited::Request)}));
        if (carry.type == kStorage) {
            setStorageDirty(true);
        } else if (carry.type == kDocking && berthwiseParams) {
            berthwiseParams->setDeployed(false);
            berthwiseParams->setCalibrationBanner(tr_("参数下发失败，不能执行外参标定。"), QStringLiteral("bannerErr"));
        } else {
            fetchParams();
        }
        updateAlgorithmStatusBadge();
        return;
    }
    if (carry.type == kVolume) {
        json doc = parseResultJson(std::string_view(carry.cachedText.constData(), std::size_t(carry.cachedText.size())));
        if (doc.is_object()) {
            if (paramSeams->volume.normalize) paramSeams->volume.normalize(doc);
            readVolumeRegionMaps(*connection, doc, paramSeams->volume);
        }
        if (paramSeams->refreshVolumeRegionTable) paramSeams->refreshVolumeRegionTable(carry.sentText);
    }
    setAlgorithmEnabled(carry.type, carry.enable);
    connection->undeployedEdits.remove(carry.type);
    if (carry.sentPoses) connection->undeployedPoses = false;
    appendLog(tr_("[INFO] 参数下发成功"));
    appendDeployRecord(carry.type, carry.sentText);
    if (carry.type == kStorage) {
        if (paramSeams->storageDeployed) paramSeams->storageDeployed(carry.sentText, carry.keepDeployedSlots);
        if (carry.keepDeployedSlots) {
            refreshStockMonitorConfig();
            if (currentAlgorithmType == kStorage) requestStorageParamsRefresh(false);
        } else {
            setStorageDirty(false);
            if (currentAlgorithmType == kStorage) fetchParams();
        }
    }
    if (carry.type == kDocking && berthwiseParams) {
        berthwiseParams->loadParamsJson(carry.cachedText);
        berthwiseParams->setCalibrationBanner(tr_("参数已下发，可以执行外参标定。"), QStringLiteral("bannerOk"));
    }
    updateAlgorithmStatusBadge();
}

void Rq6MainWindow::onDeployRawJsonClicked() {
    if (requireSuperAdmin(tr_("下发参数"))) deployRawJson();
}

bool Rq6MainWindow::deployRawJson() {
    const int type = currentAlgorithmType;
    RawDeployPlan plan = planRawDeploy(permissionLevel, connection->cameraConnected, type, berthwiseCalibrationRunning(),
                                       form->rawJson->toPlainText().toUtf8(), results->run);
    if (plan.refused) {
        if (!plan.logLine.isEmpty()) appendLog(plan.logLine);
        return false;
    }
    appendLog(tr_("[INFO] 正在下发参数…"));
    showBusyDialog(tr_("正在下发参数…"));
    LiveConnection *c = connection.get();
    const std::uint64_t epoch = c->streamEpoch.load();
    const int index = c->currentCameraGroupIndex;
    runBackground(QString(), [this, c, epoch, index, type, text = plan.text, record = std::move(plan.record)] {
        const gt::Status status = runParameterSend(c->cameraClient, c->cameraClientMutex, c->streamEpoch, epoch, record);
        postQueued(this, [this, status, type, text, index, epoch] { onRawParamsDeployed(status, type, text, index, epoch); });
    });
    return true;
}

void Rq6MainWindow::onRawParamsDeployed(const gt::Status &status, int type, const QByteArray &text, int index,
                                        std::uint64_t epoch) {
    hideBusyDialog();
    if (epoch != connection->streamEpoch.load() || index != connection->currentCameraGroupIndex ||
        type != currentAlgorithmType)
        return;
    if (status.code != 0) {
        appendLog(fillPlaceholders(tr_("[ERR] 参数下发失败:%1"), {failureText(status, Awaited::Request)}));
        return;
    }
    connection->paramsByAlgorithm.insert(type, text);
    connection->undeployedEdits.remove(type);
    appendLog(tr_("[INFO] 参数下发成功"));
    appendDeployRecord(type, text);
    fetchParams();
}

void Rq6MainWindow::onBerthwiseDeployRequested() {
    if (!berthwiseParams) return;
    berthwiseParams->commitExtrinsicEditors();
    const QString problem = berthwiseParams->validate();
    if (!problem.isEmpty()) {
        appendLog(QStringLiteral("[WARN] %1").arg(problem));
        questionsOf(windowQuestions).warning(this, tr_("托盘对接参数"), problem);
        return;
    }
    deployParameters(true, false);
}

// ---- Docking work mode

void Rq6MainWindow::switchBerthwisePipeline(const QString &mode) {
    if (paramSeams->temporaryCalibrationActive && paramSeams->temporaryCalibrationActive() &&
        paramSeams->restoreOriginalConfigThen) {
        paramSeams->restoreOriginalConfigThen([this, mode] { switchBerthwisePipeline(mode); });
        return;
    }
    if (!berthwiseParams || currentAlgorithmType != kDocking) return;
    if (mode != QLatin1String("ai") && mode != QLatin1String("p3d")) return;
    // An unrestored original (the camera group was left mid-calibration) is restored by the calibration first.
    if (berthwiseCalibrationRunning() || berthwiseCalibration().workflow.calibrationOriginalSaved ||
        berthwiseParams->isBusy())
        return;
    if (!connection->cameraConnected) {
        const QString refusal = tr_("相机未连接，无法切换工作模式。");
        berthwiseParams->setCalibrationBanner(refusal, QStringLiteral("bannerErr"));
        appendLog(QStringLiteral("[WARN] %1").arg(refusal));
        return;
    }
    // The switch loads the center's docking document and pose into the page: typed values would go unasked.
    if (!mayDropUndeployedEdits("参数页上有尚未下发的修改（%1），切换工作模式会丢失这些修改。\n仍要切换工作模式吗？",
                                nullptr, kDocking))
        return;
    const qint64 generation = ++results->berthwiseRequestGeneration;
    berthwiseParams->setBusy(true);
    showBusyDialog(tr_("正在切换工作模式…"));
    LiveConnection *c = connection.get();
    const std::uint64_t epoch = c->streamEpoch.load();
    const int index = c->currentCameraGroupIndex;
    runBackground(QString(), [this, c, epoch, index, generation, mode = mode.toStdString()] {
        const WorkModeOutcome outcome = runWorkModeSwitch(c->cameraClient, c->cameraClientMutex, c->streamEpoch, epoch, mode);
        postQueued(this, [this, outcome, index, epoch, generation] {
            onCalibrationWorkModeSwitched(outcome.status, outcome.sentText, index, epoch, generation);
        });
    });
}

void Rq6MainWindow::onCalibrationWorkModeSwitched(const gt::Status &status, const QByteArray &sentText, int index,
                                                  std::uint64_t epoch, qint64 generation) {
    hideBusyDialog();
    if (index != connection->currentCameraGroupIndex || epoch != connection->streamEpoch.load() ||
        currentAlgorithmType != kDocking)
        return;
    if (berthwiseParams) berthwiseParams->setBusy(false);
    if (generation != results->berthwiseRequestGeneration) return;
    if (status.code != 0) {
        const QString text = fillPlaceholders(tr_("工作模式切换失败：%1"), {failureText(status, Awaited::Request)});
        if (berthwiseParams) berthwiseParams->setCalibrationBanner(text, QStringLiteral("bannerErr"));
        appendLog(QStringLiteral("[ERR] %1").arg(text));
        return;
    }
    connection->paramsByAlgorithm.insert(kDocking, sentText);
    // The user chose to switch over what was typed: the page now shows the center's values, nothing is pending.
    connection->undeployedEdits.remove(kDocking);
    connection->undeployedPoses = false;
    if (berthwiseParams) berthwiseParams->loadParamsJson(sentText);
    readBerthwiseTranslation(sentText, connection->berthwiseTranslation);
    setPlainSilently(form->rawJson, sentText);
    {
        const QSignalBlocker blocker(form->paramTree);
        form->paramTree->setParamsJson(sentText.toStdString());
    }
    resetBerthwiseCalibrationUi(tr_("工作模式已切换，可以执行外参标定。"));
    appendLog(tr_("[INFO] 工作模式已切换"));
    updateAlgorithmStatusBadge();
}

// ---- Catalogue, switch result, version

void Rq6MainWindow::applyAlgorithmCatalog(const std::vector<gt::AlgorithmDescriptor> &list) {
    for (const CatalogReport &report : rq6ui::applyAlgorithmCatalog(*catalogue, list)) {
        appendLog(report.logLine);
        pushAlarm(kErrorAlarmLevel, report.alarmTitle, report.alarmDetail, report.alarmAgain);
    }
    fillAlgorithmFilterCombo();
    fillAlgorithmSwitchCombo();
    updateAlgorithmStatusBadge();
    if (currentAlgorithmType > 0) applyCachedParams(connection->paramsByAlgorithm.value(currentAlgorithmType));
}

// Only the outcome for the group that asked is applied: a switch answered after another group was selected says
// nothing about the new one.
void Rq6MainWindow::onAlgorithmSwitched(const gt::Status &status, int type, std::uint64_t epoch, int cameraIndex) {
    if (connection->streamEpoch.load() != epoch || connection->currentCameraGroupIndex != cameraIndex) return;
    if (status.code != 0) {
        appendLog(fillPlaceholders(tr_("[ERR] 切换算法失败:%1"), {failureText(status, Awaited::Request)}));
        fetchParams();
        return;
    }
    ++connection->algorithmSwitchGeneration;
    // The user chose to switch over whatever was typed: the fetch below replaces it without another question.
    connection->undeployedEdits.clear();
    connection->undeployedPoses = false;
    setAlgorithmEnabled(type, true);
    applyAlgorithmType(type, false);
    fetchParams();
    appendLog(fillPlaceholders(tr_("[INFO] 已切换算法为 %1"), {algorithmDisplayName(type)}));
}

void Rq6MainWindow::refreshAlgorithmVersion() {
    const int type = currentAlgorithmType;
    if (type <= 0 || !connection->centerConnected) {
        clearRuntimeText(form->algoVersionLabel);
        return;
    }
    LiveConnection *c = connection.get();
    runBackground(QString(), [this, c, type] {
        const VersionOutcome outcome = runAlgorithmVersionQuery(c->centerClient, c->centerClientMutex, type);
        postQueued(this, [this, outcome, type] { onAlgorithmVersionReceived(outcome.status, type, outcome.version); });
    });
}

void Rq6MainWindow::onAlgorithmVersionReceived(const gt::Status &status, int type, const std::string &version) {
    if (type != currentAlgorithmType) return;
    if (status.code == 0 && !version.empty())
        setRuntimeText(form->algoVersionLabel, QStringLiteral("算法版本:%1"), {QString::fromStdString(version)});
    else
        clearRuntimeText(form->algoVersionLabel);
}

void Rq6MainWindow::onExpertTabChanged(int) {
    onStorageExpertTabChanged();
    if (!connection->cameraConnected || currentAlgorithmType != kVolume) return;
    QWidget *page = form->expertTabs->currentWidget();
    if (!page || page->objectName() != QLatin1String("volumeExpertPage")) return;
    refreshVolumeRegionOverlay(QString::fromUtf8(connection->paramsByAlgorithm.value(kVolume)));
    fetchParams();
}

} // namespace rq6ui
