// The algorithm hosts with their extrinsic pages, the arrangement of the algorithm tabs, and the poses between the
// current extrinsic page, the docking editor, the depth worker and the camera group. The rules live in params/
// (AlgorithmTabsLayout, ExtrinsicRoad, ExtrinsicWireUnit); this file applies them to the widgets.
#include "app/Rq6MainWindow.h"

#include "app/BackgroundRunner.h"
#include "app/QueuedCall.h"
#include "app/Rq6MainWindowForm.h"
#include "app/WindowQuestions.h"
#include "app/i18n/LanguageManager.h"
#include "app/i18n/Placeholders.h"
#include "app/widgets/Rq6ToggleSwitch.h"
#include "devices/BaseCameraIdentity.h"
#include "live/ConnectionTexts.h"
#include "live/LiveConnection.h"
#include "live/ResultsState.h"
#include "live/Rq6DepthWorker.h"
#include "pages/docking/Rq6BerthwiseParams.h"
#include "params/AlgorithmTabsLayout.h"
#include "params/ExtrinsicRoad.h"
#include "params/ExtrinsicWireUnit.h"
#include "params/ParameterSeams.h"
#include "params/ParameterTasks.h"
#include "params/Rq6ExtrinsicPage.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>
#include "client/AlgorithmIds.h"

namespace rq6ui {

namespace gt = algPlatform::GrpcTypes;

// What an extrinsic deploy carries to its continuation.
struct ExtrinsicDeployCarry {
    // The type, camera group, epoch and generation record the situation at the time of the
    // request. onExtrinsicDeployed compares them with the current ones and drops an answer that no
    // longer fits, so they must be filled before the background work starts.
    int type = 0;
    // The enabled state that setAlgorithmEnabled receives once the deploy has succeeded; a docking
    // deploy does not use it.
    bool enable = true;
    bool perCamera = false;
    bool dockingGlobal = false;
    int cameraGroupIndex = -1;
    std::uint64_t epoch = 0;
    // Compared for docking alone, where a configuration changed during the deploy makes the
    // returned text out of date.
    qint64 generation = 0;
    // May be empty. onExtrinsicDeployed tests it before the call, and runs it on failure as well
    // as on success.
    std::function<void(const gt::Status &)> done;
};

namespace {


// Does nothing for a null argument or for a page that is not a tab of this widget at the moment,
// so callers need not know which pages the current arrangement shows.
void setTabTitleOf(QTabWidget *tabs, QWidget *page, const QString &title) {
    if (!tabs || !page) return;
    const int index = tabs->indexOf(page);
    if (index >= 0) tabs->setTabText(index, title);
}

// The new tab widget is a child of the parent but not one of its tabs. It stays hidden so that it
// is not painted over the expert tabs, until arrangeAlgorithmTabs adds it as the host.
QTabWidget *hiddenTabs(QWidget *parent, const char *name) {
    auto *tabs = new QTabWidget(parent);
    tabs->setObjectName(QLatin1String(name));
    tabs->setDocumentMode(true);
    tabs->setUsesScrollButtons(true);
    tabs->hide();
    return tabs;
}

// Returns 1 for the per-camera scope and 0 for the global one. A missing page counts as global, so
// the result can go straight into storeExtrinsic and shownExtrinsicPose.
int pageScope(const Rq6ExtrinsicPage *page) { return page && page->extTypeCombo->currentIndex() == 1 ? 1 : 0; }

// The item data is the camera's position in the group's base_cameras, put there by
// refreshBaseCameraCombo, and not the camera's ID. A missing page or an item without data gives 0,
// the first camera.
int pageCamera(const Rq6ExtrinsicPage *page) { return page ? page->extCamCombo->currentData().toInt() : 0; }

// Unlike the two helpers above, this one needs a page that is not null. The values are narrowed
// from double to float but keep the unit shown in the editors; conversion to the wire unit is the
// caller's step, through poseToVector.
Pose6 pageEditors(const Rq6ExtrinsicPage *page) {
    Pose6 pose;
    pose.x = float(page->extTx->value());
    pose.y = float(page->extTy->value());
    pose.z = float(page->extTz->value());
    pose.rx = float(page->extRx->value());
    pose.ry = float(page->extRy->value());
    pose.rz = float(page->extRz->value());
    return pose;
}

// Just renames the fields for the depth worker. No unit is converted, so the pose has to be in the
// unit of the snapshot already.
ExtrinsicPose workerPose(const Pose6 &p) {
    ExtrinsicPose pose;
    pose.tx = p.x, pose.ty = p.y, pose.tz = p.z, pose.rx = p.rx, pose.ry = p.ry, pose.rz = p.rz;
    return pose;
}

} // namespace

// ---- Pages and tabs

void Rq6MainWindow::setupExpertPages() {
    Ui::Rq6MainWindow &ui = *form;
    QTabWidget *tabs = ui.expertTabs;
    volumeExpertPage = hiddenTabs(tabs, "volumeExpertPage");
    skidlensExpertPage = hiddenTabs(tabs, "skidlensExpertPage");
    genericExpertPage = hiddenTabs(tabs, "genericExpertPage");
    // buildExpertPages took these two pages out of the expert tabs. Here they move into hosts of
    // their own, so that each can sit beside an extrinsic page and, when it is its turn, the log
    // page.
    volumeExpertPage->addTab(ui.tabVolume, uiText("体积检测"));
    skidlensExpertPage->addTab(ui.tabSkidlens, uiText("软包拆垛"));

    // The map is keyed by algorithm type, with 0 for the generic page that arrangeAlgorithmTabs
    // falls back on. The parent given to each page is the tab widget it is to appear in, which the
    // loop below relies on.
    extrinsicPages[0] = new Rq6ExtrinsicPage(0, genericExpertPage);
    extrinsicPages[1] = new SkidlensExtrinsicPage(skidlensExpertPage);
    extrinsicPages[kStorage] = new TallyformExtrinsicPage(stockParameterTabs);
    extrinsicPages[6] = new VolumeExtrinsicPage(volumeExpertPage);
    for (const auto &[type, page] : extrinsicPages) {
        page->setObjectName(type == 0 ? QStringLiteral("extrinsicPage")
                                      : QStringLiteral("algorithmExtrinsicPage_%1").arg(type));
        if (auto *host = qobject_cast<QTabWidget *>(page->parentWidget())) host->addTab(page, uiText("外参标定"));
        connectExtrinsicPage(page);
    }
    // Set directly, without a reload. arrangeAlgorithmTabs reloads when the page changes, so it
    // needs a page to compare with from the first call on.
    currentExtrinsicPage = extrinsicPages[0];
    // The log page is not tied to one place: it travels between the hosts. It is taken out here,
    // and the first arrangeAlgorithmTabs call puts it into the host it selects.
    if (const int index = tabs->indexOf(ui.tabExport); index >= 0) tabs->removeTab(index);
    ui.tabExport->hide();

    // Opening another tab of the visible host shows what the camera group holds now.
    for (QTabWidget *expert : {volumeExpertPage.data(), skidlensExpertPage.data(), genericExpertPage.data()}) {
        connect(expert, &QTabWidget::currentChanged, this, [this, expert](int index) {
            // A hidden host can change its tab as well, so the handler asks whether this host is
            // the one on show. The log page needs no parameters, and without a connected camera
            // there is nothing to fetch.
            if (form->expertTabs->currentWidget() == expert && connection->cameraConnected &&
                expert->widget(index) != form->tabExport)
                fetchParams();
        });
    }
    if (stockParameterTabs) {
        // Stricter than the handler above: under the storage algorithm, opening the extrinsic page
        // fetches, while the other storage tabs do not.
        connect(stockParameterTabs, &QTabWidget::currentChanged, this, [this](int index) {
            if (connection->cameraConnected && currentAlgorithmType == kStorage &&
                stockParameterTabs->widget(index) == extrinsicPages[kStorage])
                fetchParams();
        });
    }
    if (QTabWidget *docking = dockingEditorTabs()) {
        connect(docking, &QTabWidget::currentChanged, this, [this, docking](int index) {
            // A fetch during a running docking calibration is held back here, as it is after a
            // deploy in onExtrinsicDeployed.
            if (connection->cameraConnected && currentAlgorithmType == kDocking && !berthwiseCalibrationRunning() &&
                docking->widget(index) != form->tabExport)
                fetchParams();
        });
    }
    arrangeAlgorithmTabs(false);
}

// Finds the tab widget by type, not by name, anywhere below the docking editor. A second
// QTabWidget added inside that editor could change which one is returned, and with it the place of
// the log page.
QTabWidget *Rq6MainWindow::dockingEditorTabs() const {
    return berthwiseParams ? berthwiseParams->findChild<QTabWidget *>() : nullptr;
}

void Rq6MainWindow::connectExtrinsicPage(Rq6ExtrinsicPage *page) {
    // Only the page of the current algorithm acts; under docking the generic page is current but hidden and the
    // docking editor holds the pose.
    const auto acting = [this, page] { return page == currentExtrinsicPage && currentAlgorithmType != kDocking; };
    connect(page, &Rq6ExtrinsicPage::groundCalibrationRequested, this, [this, acting] {
        if (acting()) calibrateGround();
    });
    connect(page, &Rq6ExtrinsicPage::multiCameraCalibrationRequested, this, [this, acting] {
        if (acting()) openMultiCameraCalibration();
    });
    connect(page, &Rq6ExtrinsicPage::scopeChanged, this, [this, acting] {
        // The test runs when the signal arrives, not when it is connected, so a page that has
        // become current or stopped being so since then is judged correctly.
        if (!acting()) return;
        reloadExtrinsicPage();
        pushExtrinsicsToDepthWorker();
    });
    connect(page, &Rq6ExtrinsicPage::edited, this, [this, acting] {
        if (!acting()) return;
        // Storing comes first, because the push reads the poses from the connection and not from
        // the editors. In the opposite order the depth worker would receive the pose from before
        // the edit.
        storeExtrinsicFromPage();
        pushExtrinsicsToDepthWorker();
    });
    connect(page, &Rq6ExtrinsicPage::deployRequested, this, [this, acting] {
        if (acting()) deployExtrinsicFromPage();
    });
    connect(page, &Rq6ExtrinsicPage::resetRequested, this, [this, page] { confirmExtrinsicReset(page); });
}

Rq6ExtrinsicPage *Rq6MainWindow::extrinsicPage() const { return currentExtrinsicPage; }

// A type without a page of its own gives null, which arrangeAlgorithmTabs answers with the generic
// page. find is used so that a lookup does not add an empty entry.
Rq6ExtrinsicPage *Rq6MainWindow::extrinsicPageOfType(int type) const {
    const auto it = extrinsicPages.find(type);
    return it == extrinsicPages.end() ? nullptr : it->second.data();
}

// Leaves in the expert tabs the host of the current algorithm and, where the layout allows it, the
// deploy page. It then moves the log page to that host and switches the extrinsic page. It can be
// called repeatedly: tabs that already fit are left in place.
void Rq6MainWindow::arrangeAlgorithmTabs(bool keepCurrentTab) {
    // The hosts are made by setupExpertPages; a call before that has nothing to arrange.
    if (!genericExpertPage) return;
    const int type = currentAlgorithmType;
    const AlgorithmTabsLayout layout = algorithmTabsLayout(permissionLevel, type);
    QWidget *host = genericExpertPage;
    switch (layout.host) {
    case AlgorithmHost::Volume: host = volumeExpertPage; break;
    case AlgorithmHost::Depalletizing: host = skidlensExpertPage; break;
    case AlgorithmHost::Storage: host = stockParameterTabs; break;
    case AlgorithmHost::Docking: host = berthwiseTab; break;
    case AlgorithmHost::Generic: break;
    }
    if (!host) host = genericExpertPage;
    // The docking host is a plain widget and not a tab widget, so the log page goes into the
    // docking editor's own tabs when the layout asks for it. Where neither way yields a tab
    // widget, logHost is null and the log page stays where it is.
    QTabWidget *logHost = layout.logInDockingEditor ? dockingEditorTabs() : qobject_cast<QTabWidget *>(host);

    QTabWidget *tabs = form->expertTabs;
    const QSignalBlocker blocker(tabs);
    // Read before the loop, since removing tabs changes which one is current. The pointer serves
    // later to decide whether the user's tab is still there to be kept.
    QWidget *remembered = tabs->currentWidget();
    QWidget *deployPage = layout.deployPageShown ? form->tabParam : nullptr;
    // Runs from the end because removeTab shifts the tabs after it. Going forward over three tabs,
    // removing tab 1 would move tab 2 to index 1 and the loop would step past it.
    for (int i = tabs->count() - 1; i >= 0; --i) {
        QWidget *page = tabs->widget(i);
        if (page == host || page == deployPage) continue;
        tabs->removeTab(i);
        page->hide();
    }
    if (deployPage && tabs->indexOf(deployPage) < 0) tabs->insertTab(0, deployPage, uiText("参数下发"));
    // The title can stay empty here, since the next line sets it for a host just added and for one
    // that was there already.
    if (tabs->indexOf(host) < 0) tabs->addTab(host, QString());
    setTabTitleOf(tabs, host, algorithmDisplayName(type));
    // The user's tab survives when the caller asks for it, the permission level is not 1 and the
    // tab is still present. In the remaining cases the host comes to the front.
    if (!keepCurrentTab || permissionLevel == 1 || tabs->indexOf(remembered) < 0) tabs->setCurrentWidget(host);
    tabs->tabBar()->setVisible(layout.tabBarVisible);

    if (logHost && logHost != logHolder) {
        // Both tab widgets are silenced during the move. Adding or removing the log page can
        // change the current tab, and the handlers from setupExpertPages would take that for the
        // user opening a tab and fetch parameters.
        const QSignalBlocker newHolder(logHost);
        if (logHolder) {
            const QSignalBlocker oldHolder(logHolder.data());
            if (const int index = logHolder->indexOf(form->tabExport); index >= 0) logHolder->removeTab(index);
        }
        form->tabExport->hide();
        logHost->addTab(form->tabExport, uiText("日志/导出"));
        logHolder = logHost;
        logHost->tabBar()->show();
    }

    Rq6ExtrinsicPage *page = extrinsicPageOfType(layout.extrinsicPageType);
    if (!page) page = extrinsicPageOfType(0);
    if (page != currentExtrinsicPage) {
        currentExtrinsicPage = page;
        page->retranslate();
        // The camera list is rebuilt before the reload, because reloadExtrinsicPage reads the
        // camera position from this combo box to choose the pose it shows.
        refreshBaseCameraCombo();
        reloadExtrinsicPage();
    }
}

void Rq6MainWindow::retranslateExpertTabs() {
    for (const auto &[type, page] : extrinsicPages) {
        if (!page) continue;
        page->retranslate();
        setTabTitleOf(qobject_cast<QTabWidget *>(page->parentWidget()), page, uiText("外参标定"));
    }
    setTabTitleOf(volumeExpertPage, form->tabVolume, uiText("体积检测"));
    setTabTitleOf(skidlensExpertPage, form->tabSkidlens, uiText("软包拆垛"));
    if (logHolder) setTabTitleOf(logHolder, form->tabExport, uiText("日志/导出"));
    // The host's title is the current algorithm's name in the new language.
    QTabWidget *tabs = form->expertTabs;
    // arrangeAlgorithmTabs leaves at most the deploy page and one host in these tabs, so a tab
    // that is not tabParam can take the algorithm's name.
    for (int i = 0; i < tabs->count(); ++i)
        tabs->setTabText(i, tabs->widget(i) == form->tabParam ? uiText("参数下发") : algorithmDisplayName(currentAlgorithmType));
}

// Rebuilds the list from the current camera group with signals blocked, so that refilling is not
// taken for a choice by the user. The earlier selection is not restored: the first item added to
// the emptied box becomes current.
void Rq6MainWindow::refreshBaseCameraCombo() {
    Rq6ExtrinsicPage *page = currentExtrinsicPage;
    if (!page) return;
    QComboBox *combo = page->extCamCombo;
    const QSignalBlocker blocker(combo);
    combo->clear();
    const int index = connection->currentCameraGroupIndex;
    // The group index can be -1 or point past a list that has become shorter. In both cases no
    // camera is added and the fallback entry below is used.
    if (index >= 0 && index < int(connection->cameraGroups.size())) {
        const auto &cameras = connection->cameraGroups[std::size_t(index)].base_cameras;
        for (std::size_t i = 0; i < cameras.size(); ++i) {
            const auto &camera = cameras[i];
            QString text = QString::fromStdString(camera.id).trimmed();
            // The shown number counts from 1, while the item data keeps the position from 0. The
            // third camera with a blank ID reads "#3" and carries 2; its name and address follow
            // where they are not empty.
            if (text.isEmpty()) text = QStringLiteral("#%1").arg(i + 1);
            const QString name = normalizeDeviceName(camera);
            if (!name.isEmpty()) text += QStringLiteral(" · ") + name;
            const QString ip = QString::fromStdString(camera.ip).trimmed();
            if (!ip.isEmpty()) text += QStringLiteral(" · ") + ip;
            combo->addItem(text, int(i));
        }
    }
    // Keeps one entry in the box when there are no cameras, so that pageCamera still has a
    // position to read, here 0.
    if (combo->count() == 0) combo->addItem(QStringLiteral("#0"), 0);
}

// The docking pose is one global pose: its page offers no per-camera scope while docking is current. The generic
// page serves docking and the generic, safety and picking types alike and is not rebuilt between them, so any
// other type hands the selectors back to the page.
void Rq6MainWindow::lockExtrinsicScopeToGlobal() {
    if (!currentExtrinsicPage) return;
    Rq6ExtrinsicPage *page = currentExtrinsicPage;
    if (currentAlgorithmType != kDocking) {
        page->releaseScope();
        return;
    }
    {
        // Blocked because the switch to the global scope is made by the program; the handler for a
        // scope change would reload the page in response.
        const QSignalBlocker blocker(page->extTypeCombo);
        page->extTypeCombo->setCurrentIndex(0);
    }
    page->extTypeCombo->setEnabled(false);
    page->extCamCombo->setEnabled(false);
}

bool Rq6MainWindow::extrinsicSwitchOn() const {
    return currentExtrinsicPage && currentExtrinsicPage->extEnableSwitch->isChecked();
}

void Rq6MainWindow::confirmExtrinsicReset(Rq6ExtrinsicPage *page) {
    // The reset signal is connected without the acting test of the other signals, so the same two
    // conditions are checked here, before the user is asked.
    if (page != currentExtrinsicPage || currentAlgorithmType == kDocking) return;
    const bool yes = questionsOf(windowQuestions)
                         .confirm(this, uiText("确认外参归零"),
                                  uiText("确定将当前作用域的平移和旋转全部归零吗？\n归零后仍需点击“下发当前外参”才会发送到设备。"),
                                  true);
    if (!yes) return;
    // Showing a pose neither stores it nor reports it as an edit, since showExtrinsicPose blocks
    // the editors' signals. That is why the zeros are stored explicitly and then pushed. Nothing
    // is deployed by these steps.
    showExtrinsicPose(std::vector<float>(6, 0.0f));
    storeExtrinsicFromPage();
    pushExtrinsicsToDepthWorker();
}

// ---- Poses

void Rq6MainWindow::showExtrinsicPose(const std::vector<float> &pose) {
    // The incoming vector is in the wire unit and is converted for display. A vector with fewer
    // than six values, such as an empty one, is shown as a default pose instead of being read past
    // its end.
    const Pose6 shown = pose.size() < 6 ? Pose6{} : poseFromVector(pose, extrinsicWireUnit());
    if (Rq6ExtrinsicPage *page = currentExtrinsicPage) {
        const QSignalBlocker bx(page->extTx), by(page->extTy), bz(page->extTz);
        const QSignalBlocker brz(page->extRz), bry(page->extRy), brx(page->extRx);
        page->extTx->setValue(shown.x);
        page->extTy->setValue(shown.y);
        page->extTz->setValue(shown.z);
        page->extRz->setValue(shown.rz);
        page->extRy->setValue(shown.ry);
        page->extRx->setValue(shown.rx);
    }
    if (currentAlgorithmType == kDocking && berthwiseParams)
        berthwiseParams->setExtrinsicPose({shown.x, shown.y, shown.z, shown.rx, shown.ry, shown.rz});
    // Sends what the connection holds, not what was just shown. Callers that store a pose after
    // showing it, as deployExtrinsic and confirmExtrinsicReset do, therefore push once more.
    pushExtrinsicsToDepthWorker();
}

void Rq6MainWindow::storeExtrinsicFromPage() {
    Rq6ExtrinsicPage *page = currentExtrinsicPage;
    if (!page) return;
    // The reverse of showExtrinsicPose: the editors' values go back to the wire unit. Both
    // directions have to use the same extrinsicWireUnit, or a pose would change each time it is
    // shown and stored.
    storeExtrinsic(*connection, pageScope(page), pageCamera(page), poseToVector(pageEditors(page), extrinsicWireUnit()));
    // A pose deploy sends one scope only: the fetch after it settles the mark where the center holds what was typed.
    noteUndeployedPoses();
}

void Rq6MainWindow::reloadExtrinsicPage() {
    Rq6ExtrinsicPage *page = currentExtrinsicPage;
    if (!page) return;
    const int type = currentAlgorithmType;
    // For these two algorithms the scope is set to global before it is read below, so a per-camera
    // choice left on the page cannot select the pose to show.
    if (type == kStorage || type == kDocking) {
        const QSignalBlocker blocker(page->extTypeCombo);
        page->extTypeCombo->setCurrentIndex(0);
    }
    const int scope = pageScope(page);
    page->extCamCombo->setEnabled(scope == 1);
    showExtrinsicPose(shownExtrinsicPose(*connection, type, scope, pageCamera(page)));
}

ExtrinsicSnapshot Rq6MainWindow::extrinsicSnapshot() const {
    // The qualification is needed: without it the name would resolve to this method, which takes
    // no arguments, and not to the free function.
    return rq6ui::extrinsicSnapshot(*connection, extrinsicWireUnit());
}

// Copies the poses into a map of its own and hands that to the worker as a queued call, so edits
// made in the meantime do not touch it. The worker pointer is tested again when the call runs, as
// the worker may have gone by then.
void Rq6MainWindow::pushExtrinsicsToDepthWorker() {
    if (!depthWorker) return;
    const ExtrinsicSnapshot s = extrinsicSnapshot();
    Rq6DepthWorker::ExtrinsicMap m;
    m.enabled = s.enabled;
    m.hasGlobal = s.hasDefault;
    m.global = workerPose(s.defaultPose);
    for (const auto &[index, pose] : s.perCamera) m.perCamera.insert(index, workerPose(pose));
    postQueued(depthWorker, [worker = depthWorker, m] {
        if (worker) worker->setExtrinsics(m);
    });
}

// ---- Deploy

void Rq6MainWindow::deployExtrinsicFromPage() {
    Rq6ExtrinsicPage *page = currentExtrinsicPage;
    if (!connection->cameraConnected || currentAlgorithmType <= 0 || !page) {
        appendLog(uiText("[WARN] 相机未连接/未知算法,无法下发外参"));
        return;
    }
    deployExtrinsic(poseToVector(pageEditors(page), extrinsicWireUnit()), pageScope(page) == 1);
}

// Takes the pose in the wire unit. A plan is made first; if it is accepted, the page and the
// stored pose are updated at once, the sending runs in the background, and the answer returns to
// onExtrinsicDeployed through a queued call.
void Rq6MainWindow::deployExtrinsic(const std::vector<float> &pose, bool perCamera,
                                    std::function<void(const gt::Status &)> done) {
    Rq6ExtrinsicPage *page = currentExtrinsicPage;
    LiveConnection *c = connection.get();
    ExtrinsicDeployRequest request;
    request.type = currentAlgorithmType;
    request.cameraConnected = c->cameraConnected;
    request.dockingCalibrationRunning = berthwiseCalibrationRunning();
    request.pose = pose;
    request.perCamera = perCamera;
    request.cameraIndex = pageCamera(page);
    // Docking deploys without this text. For the other types it is gathered only when a camera is
    // connected and the type is known; otherwise the plan is made with an empty text.
    if (request.type != kDocking && request.cameraConnected && request.type > 0) request.paramText = currentParamsJson();
    ExtrinsicDeployPlan plan = planExtrinsicDeploy(request, results->run, paramSeams->volume);
    // A refusal comes before anything is shown or stored, so the page keeps its state. The log
    // line may be empty, and done is called directly, before this method returns.
    if (plan.refused) {
        if (!plan.logLine.isEmpty()) appendLog(plan.logLine);
        if (done) done(plan.refusal);
        return;
    }

    if (page) {
        {
            // The selector follows the scope being sent. If the change were reported, the scope
            // handler would reload the stored pose over the one about to be deployed.
            const QSignalBlocker blocker(page->extTypeCombo);
            page->extTypeCombo->setCurrentIndex(perCamera ? 1 : 0);
        }
        page->extCamCombo->setEnabled(perCamera);
        page->extEnableSwitch->setChecked(true);
    }
    showExtrinsicPose(pose);
    storeExtrinsic(*c, perCamera ? 1 : 0, request.cameraIndex, plan.storedPose);
    if (plan.dockingGlobal) c->berthwiseTranslation = plan.translation;
    pushExtrinsicsToDepthWorker();
    appendLog(extrinsicDeployStartLine(plan.dockingGlobal));

    ExtrinsicDeployCarry carry;
    carry.type = request.type;
    carry.enable = plan.enable;
    carry.perCamera = perCamera;
    carry.dockingGlobal = plan.dockingGlobal;
    carry.cameraGroupIndex = c->currentCameraGroupIndex;
    // Read before the background work starts. The worker call receives both this value and the
    // live epoch, and the same value decides later whether the answer still belongs to the current
    // stream.
    carry.epoch = c->streamEpoch.load();
    carry.generation = results->berthwiseRequestGeneration;
    carry.done = std::move(done);
    // The lambda holds its own copies of the carry and the translation and takes over the record,
    // so plan must not be relied on after this line. Widgets are left alone here; the queued call
    // brings the result back to the window.
    runBackground(QString(), [this, c, carry, record = std::move(plan.record), translation = plan.translation] {
        const ExtrinsicDeployOutcome outcome = runExtrinsicDeploy(c->cameraClient, c->cameraClientMutex, c->streamEpoch,
                                                                  carry.epoch, record, carry.dockingGlobal, carry.type,
                                                                  translation);
        postQueued(this, [this, outcome, carry] { onExtrinsicDeployed(outcome.status, outcome.sentDockingText, carry); });
    });
}

void Rq6MainWindow::onExtrinsicDeployed(const gt::Status &status, const QByteArray &sentDockingText,
                                        const ExtrinsicDeployCarry &carry) {
    // An answer for another group, algorithm or stream, or for a docking configuration changed since, says nothing
    // about what is shown now.
    if (carry.cameraGroupIndex != connection->currentCameraGroupIndex || carry.type != currentAlgorithmType ||
        carry.epoch != connection->streamEpoch.load())
        return;
    if (carry.type == kDocking && carry.generation != results->berthwiseRequestGeneration) return;
    if (status.code != 0) {
        appendLog(fillPlaceholders(uiText("[ERR] 外参下发失败:%1"),
                                   {backendErrorText(QByteArray::fromStdString(status.message), Awaited::Request)}));
    } else {
        // A successful deploy sets the enabled state for the other algorithms. For docking, the
        // text that was sent replaces the kept parameters and is loaded into the editor, so the
        // two agree; an empty text leaves both as they were.
        if (carry.type != kDocking) {
            setAlgorithmEnabled(carry.type, carry.enable);
        } else if (!sentDockingText.isEmpty()) {
            connection->paramsByAlgorithm.insert(kDocking, sentDockingText);
            if (berthwiseParams) berthwiseParams->loadParamsJson(sentDockingText);
        }
        if (!carry.perCamera) ++globalExtrinsicGenerationValue;
        appendLog(carry.dockingGlobal ? uiText("[INFO] 托盘对接 R 已下发到全局，t 已写入算法")
                                      : uiText("[INFO] 外参已下发到中台"));
    }
    // Runs before the fetch below, so the continuation sees the state as the deploy left it. The
    // fetch then reads the parameters again after a success; it is left out after a failure or
    // while a docking calibration is running.
    if (carry.done) carry.done(status);
    if (status.code == 0 && !berthwiseCalibrationRunning()) fetchParams();
}

} // namespace rq6ui
