#include "WindowWalk.h"


#include "app/DialogWorker.h"
#include "app/Rq6MainWindow.h"
#include "app/Rq6MainWindowForm.h"
#include "app/StatusFooter.h"
#include "app/i18n/LanguageManager.h"
#include "batch/BatchCenterUpgradeDialog.h"
#include "calibration/CalibrationRules.h"
#include "calibration/Rq6MultiCameraCalibrationDialog.h"
#include "editors/OverheadAnnotateDialog.h"
#include "live/LiveConnection.h"
#include "live/LiveViewState.h"
#include "maintenance/CenterUpgradeDialog.h"
#include "pages/stock/TallyformPages.h"
#include "protocols/ProtocolConfigDialog.h"
#include "support/FakeCenter.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QSettings>
#include <QTimer>
#include <QToolButton>

using rq6ui::Rq6MainWindow;

namespace rq6test {

namespace {

ProtocolConfigDialog *protocolDialogOf(Rq6MainWindow &window) {
    return window.findChild<ProtocolConfigDialog *>(QStringLiteral("protocolConfigDialog"));
}

// In passes: a layout that settles may ask its parent's for another round.
void carryOutLayoutRequests() {
    for (int pass = 0; pass < 4; ++pass) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

QSet<QWidget *> visibleWindowsBut(const QWidget *main) {
    QSet<QWidget *> found;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w != main) found.insert(w);
    }
    return found;
}

// The window once it is laid out and its first answers from the center are in, then it is closed.
void visitAndClose(QWidget *shown, const QString &name, const DialogVisitor &visitor) {
    QPointer<QWidget> guard(shown);
    waitForSettledDialog(shown);
    if (!guard) return;
    visitor.visit(guard, name);
    if (auto *d = qobject_cast<QDialog *>(guard.data())) d->reject();
    if (guard) guard->close();
}

// The top-view editor as its opener shows it: storage slots with detection classes, side views and two boxes. The
// window opens it from the live cloud; here it gets an empty view so that the walk does not wait for clouds.
void showTopViewDialog(QWidget *parent) {
    OverheadBox first;
    first.name = QStringLiteral("1");
    first.xMin = -400, first.xMax = -100, first.yMin = -200, first.yMax = 200, first.zMax = 500;
    OverheadBox second = first;
    second.name = QStringLiteral("2");
    second.xMin = 100, second.xMax = 400;
    auto *dialog = new OverheadAnnotateDialog(
        parent, QImage(), -1000, 1000, -1000, 1000, {first, second}, 0, 500, OverheadColor{}, QStringLiteral("库位"),
        nullptr, [](const OverheadViewCorrection &) { return OverheadViewData(); }, nullptr);
    dialog->configureStorageMode({{0, QStringLiteral("box")}}, 2);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->resize(1318, 680);  // what it takes of a 1366x728 screen; the offscreen screen is smaller
    dialog->show();
}

} // namespace

// Every window and dialog that the interface checks (translations, layout) walk through, in opening order.
// To cover a new dialog, add ONE line here: a name for failure messages and how the main window opens it, e.g.
//     {"storage slots", [](Rq6MainWindow &w) { w.openStorageSlotDialog(); }},
// A dialog opened from another one follows it in the list; the protocol dialog is kept open for the lines after
// it and closed last. Modal dialogs, and the questions they ask, are visited while they are up.
const std::vector<DialogOpener> &windowDialogs() {
    static const std::vector<DialogOpener> dialogs = {
        {"device connection", [](Rq6MainWindow &w) { w.openDeviceConnect(); }},
        {"device connection, advanced open",
         [](Rq6MainWindow &w) {
             w.openDeviceConnect();
             if (auto *advanced = w.findChild<QToolButton *>(QStringLiteral("advToggle"))) advanced->setChecked(true);
         }},
        {"device connection, a long connect error",
         [](Rq6MainWindow &w) {
             w.openDeviceConnect();
             w.showCenterConnectStatus(false, QStringLiteral("failed to connect to all addresses; last error: UNKNOWN: "
                                                             "ipv4:192.168.100.201:50051: Failed to connect to remote "
                                                             "host: Connection refused"),
                                       true);
         }},
        {"camera groups", [](Rq6MainWindow &w) { w.openCameraGroupsDialog(); }},
        {"new camera group", [](Rq6MainWindow &w) { w.openCameraGroupCreateDialog(); }},
        {"virtual camera configuration",
         [](Rq6MainWindow &w) {
             const auto &groups = w.liveConnection().cameraGroups;
             if (!groups.empty()) w.openVcamConfigDialog(QString::fromStdString(groups.front().camera_id));
         }},
        {"base camera IP",
         [](Rq6MainWindow &w) {
             const auto &groups = w.liveConnection().cameraGroups;
             if (!groups.empty() && !groups.front().base_cameras.empty())
                 w.openCameraIpEditor(groups.front().base_cameras.front());
         }},
        {"base camera template", [](Rq6MainWindow &w) { w.openCameraTemplateDialog(); }},
        {"protocols", [](Rq6MainWindow &w) { w.openProtocolConfigDialog(); }},
        {"new trigger protocol",
         [](Rq6MainWindow &w) {
             if (ProtocolConfigDialog *d = protocolDialogOf(w)) d->addTrigger();
         }},
        {"new forwarding protocol",
         [](Rq6MainWindow &w) {
             if (ProtocolConfigDialog *d = protocolDialogOf(w)) d->addPublisher();
         }},
        {"custom protocols",
         [](Rq6MainWindow &w) {
             if (ProtocolConfigDialog *d = protocolDialogOf(w)) d->openRuleEditor();
         }},
        {"export", [](Rq6MainWindow &w) { w.openExportDialog(); }},
        {"result browser", [](Rq6MainWindow &w) { w.openResultBrowserDialog(); }},
        {"center upgrade", [](Rq6MainWindow &w) { w.openCenterUpgrade(); }},
        {"center upgrade, uploading a package without a version",
         [](Rq6MainWindow &w) {
             w.openCenterUpgrade();
             auto *upgrade = w.findChild<CenterUpgradeDialog *>();
             // The version query of its opening ends by taking the busy look away: it goes first.
             if (!upgrade || !waitUntil([upgrade] { return !upgrade->isBusy(); }, 60000)) return;
             // The look of an upload under way, without one: a running job would keep the walk from settling.
             upgrade->setPackagePicker([](QWidget *, const QString &, const QString &) {
                 return QStringLiteral("/userdata/update.tar.gz");
             });
             upgrade->choosePackage();
             upgrade->setPhase(LanguageManager::translate(QStringLiteral("上传升级包")));
             if (auto *waited = upgrade->findChild<QLabel *>(QStringLiteral("elapsedValue")))
                 waited->setText(LanguageManager::translate(QStringLiteral("%1 秒 / 最长约 360 秒")).arg(12));
             if (auto *bar = upgrade->findChild<QProgressBar *>(QStringLiteral("progressBar"))) {
                 bar->setValue(40);
                 bar->show();
             }
             if (auto *cancel = upgrade->findChild<QPushButton *>(QStringLiteral("cancelButton"))) cancel->show();
             if (auto *status = upgrade->findChild<QLabel *>(QStringLiteral("statusLabel")))
                 status->setText(LanguageManager::translate(QStringLiteral("正在上传升级包…")) +
                                 QStringLiteral(" 19.2 MiB / 48.0 MiB"));
         }},
        {"batch tool",
         [](Rq6MainWindow &w) {
             w.openBatchManager();
             // What it takes of a 1366x728 screen; the offscreen screen is smaller.
             if (auto *batch = w.findChild<QDialog *>(QStringLiteral("batchManagerDialog")))
                 batch->resize(rq6batch::batchDialogGeometry(QSize(1366, 728)).size);
         }},
        {"point cloud rendering", [](Rq6MainWindow &w) { w.openCloudRenderSettings(); }},
        {"permission", [](Rq6MainWindow &w) { w.openPermissionDialog(); }},
        {"expert password", [](Rq6MainWindow &w) { w.openExpertPasswordSettings(); }},
        {"softpack templates", [](Rq6MainWindow &w) { w.openSoftpackDialog(); }},
        {"top-view editor", [](Rq6MainWindow &w) { showTopViewDialog(&w); }},
        {"hand-eye tool", [](Rq6MainWindow &w) { w.openHandEyeTool(); }},
        {"multi-camera calibration",
         [](Rq6MainWindow &w) {
             w.openMultiCameraCalibration();
             // What it takes of a 1366x728 screen; the offscreen screen is smaller.
             if (QDialog *calibration = w.multiCameraCalibrationDialog())
                 calibration->resize(rq6ui::calibrationDialogSizeFor(QSize(1366, 728)).size);
         }},
        {"ground calibration",
         [](Rq6MainWindow &w) {
             waitUntil([&w] { return w.liveViewState().rawCloudByCamera.size() >= 2; }, 60000);
             w.calibrateGround();
         }},
        {"model library", [](Rq6MainWindow &w) { w.openModelLibraryDialog(); }},
        {"2D slot editor",
         [](Rq6MainWindow &w) {
             // Storage algorithm for the editor, then back to the one shown, as for the box editor below.
             const int shown = w.algorithmType();
             w.applyAlgorithmType(5, true);
             w.storageConfigForm()->stkCreateRule->setCurrentIndex(0);
             // The editor itself, not the box that says no colour image has come yet.
             waitUntil([&w] { return w.liveViewState().haveShownRgb; }, 60000);
             w.openRgbSlotEditor();
             w.applyAlgorithmType(shown, true);
         }},
        {"box editor",
         [](Rq6MainWindow &w) {
             // The volume road needs the volume algorithm; the window goes back to the one it showed, so the
             // checks after the walk see the same window as before.
             const int shown = w.algorithmType();
             w.applyAlgorithmType(6, true);
             waitUntil([&w] { return w.liveViewState().latestShownCloud != nullptr; }, 60000);
             w.openDepthBoxEditor();
             w.applyAlgorithmType(shown, true);
         }},
    };
    return dialogs;
}

bool runQueuedCalls(int timeoutMs) {
    // Shared with the call: it may still come after a wait that gave up.
    auto reached = std::make_shared<bool>(false);
    QTimer::singleShot(0, QCoreApplication::instance(), [reached] { *reached = true; });
    if (!waitUntil([reached] { return *reached; }, timeoutMs)) return false;
    carryOutLayoutRequests();
    return true;
}

bool waitForSettledWindow(Rq6MainWindow &window, int timeoutMs) {
    const auto *footer = window.findChild<rq6ui::StatusFooterWidthController *>();
    const rq6ui::LiveConnection &connection = window.liveConnection();
    // A parameter answer fills the pages (and may bring other ones); the dock fits what they then need, and the
    // footer shares out what the dock leaves it.
    const auto settled = [&] {
        carryOutLayoutRequests();
        return connection.paramFetchesInFlight == 0 && !window.rightDockFitPending() &&
               !(footer && footer->refitPending());
    };
    return runQueuedCalls(timeoutMs) && waitUntil(settled, timeoutMs);
}

bool waitForSettledDialog(QWidget *shown, int timeoutMs) {
    QPointer<QWidget> guard(shown);
    // The dialogs that ask the center through a worker of their own have their answers in once every worker is idle.
    waitUntil([&] { return !guard || (guard->isVisible() && DialogWorker::busyWorkers() == 0); }, timeoutMs);
    return guard && guard->isVisible() && DialogWorker::busyWorkers() == 0 && runQueuedCalls(timeoutMs);
}

LiveWindow::LiveWindow() = default;

LiveWindow::~LiveWindow() {
    m_window.reset();
    qunsetenv("RQ6_CENTER_HOST_OVERRIDE");
    qunsetenv("RQ6_CENTER_PORT_OVERRIDE");
    qunsetenv("RQ6_PERMISSION_LEVEL_OVERRIDE");
    m_center.reset();
}

bool LiveWindow::start() {
    QSettings().clear();
    FakeCenterOptions options;
    options.camerasPerGroup = 2;
    options.stream.intervalMs = 50;
    options.stream.algorithmType = 1;
    m_center = std::make_unique<FakeCenter>(options);
    if (!m_center->start()) return false;
    qputenv("RQ6_CENTER_HOST_OVERRIDE", QByteArray::fromStdString(m_center->host()));
    qputenv("RQ6_CENTER_PORT_OVERRIDE", QByteArray::number(m_center->port()));
    qputenv("RQ6_PERMISSION_LEVEL_OVERRIDE", "3");
    m_window = std::make_unique<Rq6MainWindow>();
    m_window->resize(1366, 728);
    m_window->show();
    showEveryView();
    Rq6MainWindow *window = m_window.get();
    return waitUntil(
        [window] {
            const rq6ui::LiveViewState &live = window->liveViewState();
            return live.latestDepthByCamera.size() == 2 && live.latestResult != nullptr;
        },
        60000);
}

bool LiveWindow::runAlgorithm(int type) {
    if (m_window->algorithmType() == type) return true;
    const rq6ui::LiveConnection &connection = m_window->liveConnection();
    const std::uint64_t switchesBefore = connection.algorithmSwitchGeneration;
    m_window->switchAlgorithm(type);
    // The window applies the switch once the center has answered it, then asks for the parameters: both answered.
    const bool switched = waitUntil(
        [&] { return connection.algorithmSwitchGeneration > switchesBefore && connection.paramFetchesInFlight == 0; },
        60000);
    showEveryView();
    return switched && waitForSettledWindow(*m_window) && m_window->algorithmType() == type;
}

void LiveWindow::showEveryView() {
    for (QCheckBox *chip : {m_window->ui()->chipRaw, m_window->ui()->chipResultRgb, m_window->ui()->chipDepthCloud,
                            m_window->ui()->chipResultCloud})
        chip->setChecked(true);
}

LiveWindow *LiveWindowSuite::live = nullptr;
Rq6MainWindow *LiveWindowSuite::window = nullptr;

void LiveWindowSuite::SetUpTestSuite() {
    live = new LiveWindow;
    ASSERT_TRUE(live->start()) << "the fake center did not start or sent no result";
    window = &live->window();
}

void LiveWindowSuite::TearDownTestSuite() {
    delete live;
    live = nullptr;
    window = nullptr;
    LanguageManager::instance().setLanguage(QStringLiteral("zh-CN"));
}

void walkDialogs(Rq6MainWindow &window, const DialogVisitor &visitor) {
    QString current;
    // Marked on the object itself: a dialog on the stack may take the address of one closed before.
    const char *visited = "_rq6_window_walk_visited";
    int modalsVisited = 0;
    QTimer modalWatcher;
    modalWatcher.setInterval(50);
    QObject::connect(&modalWatcher, &QTimer::timeout, &modalWatcher, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal->property(visited).toBool()) return;
        modal->setProperty(visited, true);
        ++modalsVisited;
        visitAndClose(modal, current, visitor);
    });
    modalWatcher.start();

    for (const DialogOpener &dialog : windowDialogs()) {
        current = QString::fromLatin1(dialog.name);
        if (visitor.entering) visitor.entering(current);
        const QSet<QWidget *> before = visibleWindowsBut(&window);
        const int modalsBefore = modalsVisited;
        dialog.open(window);
        // Up once the opener returns, or (a modal one) visited while it was up.
        QSet<QWidget *> shown;
        waitUntil(
            [&] {
                shown = visibleWindowsBut(&window) - before;
                return !shown.isEmpty() || modalsVisited > modalsBefore;
            },
            60000);
        // A window the first one raises at once (a question, a message) is walked with it.
        runQueuedCalls();
        shown = visibleWindowsBut(&window) - before;
        QList<QPointer<QWidget>> opened;
        for (QWidget *w : shown) opened << w;
        for (const QPointer<QWidget> &w : opened) {
            // The protocol dialog stays open for its sub-dialogs that follow; it is visited and closed last.
            if (w && !qobject_cast<ProtocolConfigDialog *>(w.data())) visitAndClose(w, current, visitor);
        }
    }
    modalWatcher.stop();
    if (ProtocolConfigDialog *protocols = protocolDialogOf(window)) {
        current = QStringLiteral("protocols");
        if (visitor.entering) visitor.entering(current);
        QPointer<ProtocolConfigDialog> closing(protocols);
        visitAndClose(protocols, current, visitor);
        // Gone before the next walk opens it again: the window would otherwise bring back the closed one.
        waitUntil(
            [&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return closing.isNull();
            },
            5000);
    }
}

} // namespace rq6test
