// The device side of the window: discovery and announcements, restart and shutdown of the center and the device
// dialogs. The state and the logic live in CenterDiscoveryService, CenterControl and DeviceDialogs (devices/); this
// file makes them on first use, ties them to the window and keeps the window's names for their operations.
#include "app/Rq6MainWindow.h"

#include "app/BackgroundRunner.h"
#include "app/Rq6MainWindowForm.h"
#include "app/RuntimeText.h"
#include "app/WindowQuestions.h"
#include "app/i18n/BackendErrors.h"
#include "app/i18n/LanguageManager.h"
#include "app/widgets/MessageBoxes.h"
#include "devices/BaseCameraIdentity.h"
#include "devices/BaseCameraPanel.h"
#include "devices/CenterControl.h"
#include "devices/CenterDiscoveryService.h"
#include "devices/DeviceDialogs.h"
#include "live/ConnectionTexts.h"
#include "live/LiveConnection.h"

#include <QInputDialog>
#include <QListWidget>
#include <QMessageBox>
#include <QTimer>

namespace rq6ui {

namespace {
// Passed along with each banner that CenterControl sets through its hook.
constexpr int kCenterBannerOwner = 1;
} // namespace

// Builds the service on the first call and returns the same one afterwards. The hooks are its way
// back into the window: they capture the window itself and read the connection when called, so
// they see its current state.
CenterDiscoveryService &Rq6MainWindow::centerDiscovery() {
    if (!discoveryService) {
        CenterDiscoveryService::Hooks h;
        h.appendLog = [this](const QString &line) { appendLog(line); };
        // A center the user chose keeps its place while the back-off retries it; the default address of a fresh
        // installation is only a guess, and the first center that announces itself takes its place.
        h.centerTaken = [this] {
            const LiveConnection &c = *connection;
            // An established connection counts as taken whatever its origin. While connecting or
            // retrying, the origin decides: a center chosen by the user gives true, a guessed
            // address gives false.
            return c.centerConnected || ((c.centerConnecting || c.centerRetryActive()) &&
                                         c.centerChoice() != LiveConnection::CenterChoice::Guess);
        };
        h.retriedChoice = [this] {
            const LiveConnection &c = *connection;
            // Gives the endpoint only while a center chosen by the user is not connected; in the
            // other cases the empty string stands for no such choice.
            return !c.centerConnected && c.centerChoice() == LiveConnection::CenterChoice::User
                       ? c.centerRetryEndpointText()
                       : QString();
        };
        // An announcement is no choice of the user's: the connect it starts remembers nothing.
        h.connectAnnounced = [this](const QString &host, quint16 port) {
            connection->connectCenter(host, port, QString(), false);
        };
        h.centerKey = [](const QString &host, int port) { return centerKeyOf(host, port); };
        h.currentCenterKey = [this] { return connection->currentCenterKey; };
        h.rebuildCameraCards = [this] { rebuildCameraCards(true); };
        h.mergeCameraRecord = [this](const CenterCameraRecord &record) { mergeCenterCameraRecord(record); };
        // The return type is spelled out because a lambda would otherwise deduce a value and copy
        // the whole cache on each call.
        h.cameraCache = [this]() -> const CenterCameraCache & { return cameraCache; };
        discoveryService = std::make_unique<CenterDiscoveryService>(*runner, std::move(h), this);
        // This is a member of the service and not one of its hooks, so it is set after
        // construction. The interface addresses are requested anew for each score.
        discoveryService->subnetScore = [](const QString &ip) { return ::localSubnetScore(ip, localInterfaceAddresses()); };
    }
    return *discoveryService;
}

// Made on first use like the discovery service. Its hooks lead to the window's questions, banner
// and views, so the control logic needs no access to the form.
CenterControl &Rq6MainWindow::centerControl() {
    if (!controlService) {
        CenterControl::Hooks h;
        h.appendLog = [this](const QString &line) { appendLog(line); };
        h.askYesNo = [this](const QString &title, const QString &text) {
            // The last argument is the defaultNo flag, so No is not preselected in these
            // questions.
            return questionsOf(windowQuestions).confirm(this, title, text, false);
        };
        h.mayDropTypedEdits = [this](const char *question) { return mayDropUndeployedEdits(question); };
        // The connection answers whether it holds no typed edits, and the hook asks the opposite,
        // hence the negation.
        h.holdsTypedEdits = [this] { return !connection->holdsNoTypedEdits(); };
        h.permissionLevel = [this] { return permissionLevel; };
        h.setBanner = [this](int level, const QString &text) { setBanner(level, text, kCenterBannerOwner); };
        h.setStatusText = [this](const QString &source) {
            // deviceDialogs() itself calls centerControl() while it is being built, so this hook
            // must not run from the constructor of CenterControl: neither service would be stored
            // yet and the two accessors would call each other again. The label may still be null,
            // and the text is then dropped.
            if (QLabel *label = deviceDialogs().centerStatusLabel()) setRuntimeText(label, source);
        };
        h.resetStreamViews = [this] { resetStreamViews(); };
        h.clearCameraGroups = [this] { form->camList->clear(); };
        h.runBackground = [this](const QString &text, std::function<void()> task) {
            runBackground(text, std::move(task));
        };
        controlService = std::make_unique<CenterControl>(*connection, *runner, std::move(h), this);
    }
    return *controlService;
}

// Builds the dialogs' service on first use, and through its constructor arguments the discovery
// and control services as well if they do not exist yet.
DeviceDialogs &Rq6MainWindow::deviceDialogs() {
    if (!deviceDialogService) {
        DeviceDialogs::Hooks h;
        h.appendLog = [this](const QString &line) { appendLog(line); };
        h.permissionLevel = [this] { return permissionLevel; };
        h.requireSuperAdmin = [this](const QString &feature) { return requireSuperAdmin(feature); };
        // The caller supplies the parent so that the question appears over the dialog that asks
        // it. Any answer other than Yes, including closing the box, counts as no; NoButton leaves
        // the default button to Qt.
        h.askYesNo = [](QWidget *parent, const QString &title, const QString &text, bool defaultNo) {
            return rq6ui::questionBox(parent, title, text, QMessageBox::Yes | QMessageBox::No,
                                         defaultNo ? QMessageBox::No : QMessageBox::NoButton) == QMessageBox::Yes;
        };
        h.runBackground = [this](const QString &text, std::function<void()> task) {
            runBackground(text, std::move(task));
        };
        h.mayDropTypedEdits = [this](const char *question, QWidget *parent, const QStringList &more) {
            return mayDropUndeployedEdits(question, parent, 0, more);
        };
        h.holdsTypedEdits = [this] { return !connection->holdsNoTypedEdits(); };
        // The flag tells whether the user has already agreed to lose typed edits; passing it on
        // keeps reconnectForCameraGroups from asking a second time.
        h.refreshCameraIndexMap = [this](bool typedEditsAnswered) { reconnectForCameraGroups(typedEditsAnswered); };
        h.setRuntimeText = [](QLabel *label, const QString &source, const QStringList &arguments) {
            setRuntimeText(label, source, arguments);
        };
        // The panel's messages and questions are parented to the dialog and not to the window. The
        // hooks hold the dialog as a plain pointer, so they may be called only while it exists.
        h.setUpBaseCameraPanel = [this](QDialog *dialog, DeviceDialogForm &form) {
            BaseCameraPanelHooks p;
            p.appendLog = [this](const QString &line) { appendLog(line); };
            p.permissionLevel = [this] { return permissionLevel; };
            p.warning = [this, dialog](const QString &title, const QString &text) {
                questionsOf(windowQuestions).warning(dialog, title, text);
            };
            p.information = [this, dialog](const QString &title, const QString &text) {
                questionsOf(windowQuestions).information(dialog, title, text);
            };
            p.confirm = [this, dialog](const QString &title, const QString &text, bool defaultNo) {
                return questionsOf(windowQuestions).confirm(dialog, title, text, defaultNo);
            };
            // The list is not editable and starts at its first item. The ok flag is what separates
            // a cancelled dialog, returned as nullopt, from a chosen item.
            p.chooseItem = [dialog](const QString &title, const QString &label,
                                    const QStringList &items) -> std::optional<QString> {
                bool ok = false;
                const QString item = QInputDialog::getItem(dialog, title, label, items, 0, false, &ok);
                if (!ok) return std::nullopt;
                return item;
            };
            // This goes back through the accessor, so the hook may run only after the service
            // below has been stored; during its construction the accessor would start building
            // another one. The form here is the dialog's parameter, which hides the window's own
            // member.
            deviceDialogs().addBaseCameraPanel(form, *runner, std::move(p));
        };
        // The service is given the two others by reference, so both must outlive it.
        deviceDialogService = std::make_unique<DeviceDialogs>(this, *connection, centerDiscovery(), centerControl(),
                                                              std::move(h));
    }
    return *deviceDialogService;
}

// Tests the pointer instead of calling deviceDialogs(), so a status change does not build the
// service just to update a label. A status that comes before the label exists is dropped.
void Rq6MainWindow::showCenterConnectStatus(bool connected, const QString &text, bool backendText) {
    if (!deviceDialogService) return;
    QLabel *label = deviceDialogService->centerStatusLabel();
    if (!label) return;
    // Text from the center is localized, and the original goes along to form the tooltip. The
    // window's own text only has its address kept from breaking across lines and gets an empty
    // tooltip.
    const QString shown = backendText ? localizeBackendError(text, Awaited::Listing) : unbrokenAddress(text);
    deviceDialogService->updateCenterStatusLabel(label, connected, shown, backendText ? failureToolTip(text, shown) : QString());
}

void Rq6MainWindow::openDeviceConnect() { deviceDialogs().openDeviceConnect(); }
// The constructor calls this: the listener comes up with the first turn of the event loop, just before the queued
// start-up connect, so a window that is only built and inspected binds no port.
void Rq6MainWindow::startCenterAnnouncementListener(quint16 port) {
    // The window is the timer's context object, so the call is dropped if the window is destroyed
    // first. The discovery service is not made by this line but when the timer fires, unless
    // something else needs it sooner.
    QTimer::singleShot(0, this, [this, port] { centerDiscovery().startAnnouncementListener(port); });
}
void Rq6MainWindow::stopCenterAnnouncementListener() {
    // Stopping looks at the pointer directly, because the accessor would create a service merely
    // to stop a listener that was never started.
    if (discoveryService) discoveryService->stopAnnouncementListener();
}
void Rq6MainWindow::onCenterAnnounced(const algPlatform::GrpcTypes::CenterInfo &center) {
    centerDiscovery().onCenterAnnounced(center);
}
void Rq6MainWindow::fetchCamerasOfCenters(const std::vector<algPlatform::GrpcTypes::CenterInfo> &centers) {
    centerDiscovery().fetchCamerasOfCenters(centers);
}
void Rq6MainWindow::onDiscoverCentersClicked() { deviceDialogs().onDiscoverCentersClicked(); }
// Unlike showCenterConnectStatus, this goes through the accessor and so builds the dialogs'
// service if it is not there yet.
void Rq6MainWindow::onCenterConnecting() { deviceDialogs().onCenterConnecting(); }
// Refreshes the camera groups by connecting to the current center again. Without a connection it
// returns silently.
void Rq6MainWindow::reconnectForCameraGroups(bool typedEditsAnswered) {
    // The groups come back with the next connect of the same center, which selects a group afresh and forgets what
    // was typed into its pages.
    if (!connection->centerConnected) return;
    // The question is asked only if the caller has not already settled it. If the user declines,
    // the connection is left alone and the log says when the list will be refreshed.
    if (!typedEditsAnswered && !mayDropUndeployedEdits(
            "参数页上有尚未下发的修改（%1），重新连接中台以刷新相机组会丢失这些修改。\n仍要重新连接中台吗？")) {
        appendLog(LanguageManager::translate(
            QStringLiteral("[INFO] 已保留尚未下发的参数修改；相机组列表在下次连接中台时刷新。")));
        return;
    }
    // The announced connect in centerDiscovery() passes false as a fourth argument; here that
    // argument keeps its default.
    connection->connectCenter(connection->centerHost, connection->centerPort, QString());
}

// The forwarders from here on use the accessors, so the first one called also builds the service
// it needs.
void Rq6MainWindow::onRestartCenterClicked() { centerControl().onRestartCenterClicked(); }
void Rq6MainWindow::onShutdownCenterClicked() { centerControl().onShutdownCenterClicked(); }
void Rq6MainWindow::openVcamConfigDialog(const QString &cameraId) { deviceDialogs().openVcamConfigDialog(cameraId); }
void Rq6MainWindow::openCameraIpEditor(const algPlatform::GrpcTypes::DeviceInfo &device) {
    deviceDialogs().openCameraIpEditor(device);
}
void Rq6MainWindow::openCameraTemplateDialog() { deviceDialogs().openCameraTemplateDialog(); }
void Rq6MainWindow::onDispatchBaseTemplateClicked() { deviceDialogs().onDispatchBaseTemplateClicked(); }

} // namespace rq6ui
