#pragma once

// The device dialogs of the window: the device connection dialog, the camera-group configuration dialog, the
// base-camera address dialog and the base-camera template dialog. One of each at most; every reaction runs here,
// the network work on the window's pool under the connection's center lock.

#include "client/CenterTypes.h"
#include "params/SdkPresets.h"

#include <QDialog>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QToolButton;
class QWidget;

namespace rq6ui {

class BackgroundRunner;
class BaseCameraPanel;
struct BaseCameraPanelHooks;
class CenterControl;
class CenterDiscoveryService;
class LiveConnection;

struct DeviceDialogForm {
    QGroupBox *centerBox, *baseCamBox;
    QLineEdit *hostEdit, *discAddrEdit;
    QSpinBox *portSpin, *discPortSpin, *discTimeoutSpin;
    QLabel *centerStatus;
    QToolButton *advToggle;
    QWidget *advPanel;
    QPushButton *broadcastBtn, *shutdownCenterBtn, *restartCenterBtn, *disconnectBtn, *connectBtn, *closeBtn;
    QTableWidget *centerTable;
    // What the last broadcast search found when it found nothing: the footer alone is easy to miss.
    QLabel *discoveryResult;
};
// Builds the device dialog's widgets into `dialog` (object names, texts, roles and ranges of the form).
DeviceDialogForm buildDeviceDialogForm(QDialog *dialog);

struct VcamConfigForm {
    QLineEdit *vcDisplayNameEdit;
    QLabel *vcIdLbl, *vcNameVal, *vcEndpointVal, *vcBaseVal, *vcHint, *vcNotice;
    QPlainTextEdit *vcJsonEdit;
    QPushButton *reloadBtn, *restartBtn, *applyBtn, *closeBtn;
};
VcamConfigForm buildVcamConfigForm(QDialog *dialog);

struct CameraIpForm {
    QLineEdit *modelEdit, *ipEdit, *maskEdit, *gatewayEdit;
    QLabel *notice, *footerHint;
    QPushButton *closeBtn, *applyBtn;
};
CameraIpForm buildCameraIpForm(QDialog *dialog);

struct CameraTemplateForm {
    QComboBox *tplPresetCombo;
    QCheckBox *tplResetCheck;
    QListWidget *tplTargetList;
    QLabel *targetHint, *tplNotice;
    QPushButton *selectAllBtn, *refreshTargetsBtn, *tplDispatchBtn, *closeBtn;
    QPlainTextEdit *tplJsonEdit;
};
CameraTemplateForm buildCameraTemplateForm(QDialog *dialog);

class DeviceDialogs : public QObject {
    Q_OBJECT

public:
    struct Hooks {
        std::function<void(const QString &line)> appendLog;
        std::function<int()> permissionLevel;
        std::function<bool(const QString &feature)> requireSuperAdmin;
        // A Yes/No question (`defaultNo`: No is the default button); true for Yes. Tests answer it.
        std::function<bool(QWidget *parent, const QString &title, const QString &text, bool defaultNo)> askYesNo;
        std::function<void(const QString &logText, std::function<void()> task)> runBackground;
        // The groups read again by reconnecting; `typedEditsAnswered`: the question before the action already named
        // the typed values that the reconnect loses, and the user chose to go on.
        std::function<void(bool typedEditsAnswered)> refreshCameraIndexMap;
        // The base-camera panel of the device dialog (rows, search, add, replace, remove): set up by its owner.
        std::function<void(QDialog *dialog, DeviceDialogForm &form)> setUpBaseCameraPanel;
        // Label texts composed from a source and arguments, kept for a change of language; empty: set translated.
        std::function<void(QLabel *label, const QString &source, const QStringList &arguments)> setRuntimeText;
        // Before Connect or Disconnect ends the shown camera group: true when nothing typed would be lost or the
        // user chose to go on. `question` names the action; the question sits on `parent`.
        // `question` takes the pages with typed values as %1 and `more` as %2 onwards.
        std::function<bool(const char *question, QWidget *parent, const QStringList &more)> mayDropTypedEdits;
        // Whether any page holds values typed and not yet deployed.
        std::function<bool()> holdsTypedEdits;
        // Presets for the template dialog; empty: loadSdkPresets.
        std::function<QVector<SdkPreset>()> loadPresets;
    };

    // `connection`, `discovery` and `control` live as long as this object; the runner's owner shuts it down first.
    DeviceDialogs(QWidget *window, LiveConnection &connection, CenterDiscoveryService &discovery,
                  CenterControl &control, Hooks hooks);
    ~DeviceDialogs() override;

    // Cool-down of the template dispatch button.
    int templateCooldownMs = 12000;
    // Minimum time the configuration buttons stay disabled after a confirmed deploy.
    int vcamBusyMs = 12000;

    // Device connection dialog.
    void openDeviceConnect();
    QDialog *deviceDialog() const { return deviceDlg; }
    const DeviceDialogForm *deviceForm() const { return deviceDlg ? deviceFormPtr.get() : nullptr; }
    void onCenterConnecting();
    // `detail` (the raw failure text behind `text`, when it is not the same) becomes the label's tool tip.
    void updateCenterStatusLabel(QLabel *label, bool connected, const QString &text, const QString &detail = {});
    QLabel *centerStatusLabel() const { return statusLabel; }
    void onDiscoverCentersClicked();
    void onCentersDiscovered(const std::vector<algPlatform::GrpcTypes::CenterInfo> &centers);
    void onDiscoveryAddressChanged();
    void onDiscoveryPortChanged();
    void onDiscoveryTimeoutChanged();
    void keepSearchSetting(const QString &key, const QVariant &value);
    // Puts the base-camera panel into the device dialog's card; its address and template buttons open this
    // object's dialogs (whatever `panelHooks` says for them).
    BaseCameraPanel *addBaseCameraPanel(DeviceDialogForm &form, BackgroundRunner &runner, BaseCameraPanelHooks panelHooks);

    // Camera-group configuration.
    void openVcamConfigDialog(const QString &cameraId);
    QDialog *vcamConfigDialog() const { return vcamDlg; }
    const VcamConfigForm *vcamConfigForm() const { return vcamDlg ? vcamFormPtr.get() : nullptr; }
    void fetchVirtualCameraConfigAsync();
    void onApplyVcamConfigClicked();
    void deployVcamConfig(const QString &document);

    // Base-camera address change.
    void openCameraIpEditor(const algPlatform::GrpcTypes::DeviceInfo &device);
    QDialog *cameraIpDialog() const { return ipDlg; }
    const CameraIpForm *cameraIpForm() const { return ipDlg ? ipFormPtr.get() : nullptr; }
    void onApplyCameraIpClicked();

    // Base-camera templates.
    void openCameraTemplateDialog();
    QDialog *cameraTemplateDialog() const { return templateDlg; }
    const CameraTemplateForm *cameraTemplateForm() const { return templateDlg ? templateFormPtr.get() : nullptr; }
    void fetchTemplateTargets();
    void onDispatchBaseTemplateClicked();
    void onTemplatePresetSelected(int index);

private:
    struct IpState;
    void log(const QString &line) const;
    bool ask(QWidget *parent, const QString &title, const QString &text, bool defaultNo) const;
    void run(const QString &logText, std::function<void()> task);
    void setStatusText(const QString &source);
    void setLabelText(QLabel *label, const QString &source, const QStringList &arguments);
    // The center search table (CenterSearchTable.cpp): its header, the choice of a row, the search button.
    void setUpCenterTable(DeviceDialogForm &form);
    void refreshCenterTableStatus();
    void onVcamConfigFetched(const algPlatform::GrpcTypes::Status &status, const QString &document);
    void onCameraGroupReopened(const QString &name, const algPlatform::GrpcTypes::Status &status, const QString &ip,
                               int port, std::shared_ptr<int> pending, QPointer<QPushButton> apply,
                               QPointer<QPushButton> restart, bool typedEditsAnswered);
    void releaseVcamBusy(std::shared_ptr<int> pending, QPointer<QPushButton> apply, QPointer<QPushButton> restart);
    void updateCameraIpNotice();
    void validateCameraIpForm();
    void onCameraIpChanged(const algPlatform::GrpcTypes::Status &status, const QString &newIp,
                           const algPlatform::GrpcTypes::DeviceInfo &updated);
    void fillTemplateCombo();
    void fillTemplateTargetList();
    void onTemplateTargetsFetched(const std::vector<algPlatform::GrpcTypes::BaseCameraStatus> &statuses);

    QWidget *window;
    LiveConnection &connection;
    CenterDiscoveryService &discovery;
    CenterControl &control;
    Hooks hooks;

    QPointer<QDialog> deviceDlg;
    std::unique_ptr<DeviceDialogForm> deviceFormPtr;
    QPointer<QLabel> statusLabel;
    std::shared_ptr<std::vector<algPlatform::GrpcTypes::CenterInfo>> discoveredCenters;

    QPointer<QDialog> vcamDlg;
    std::unique_ptr<VcamConfigForm> vcamFormPtr;
    QString vcamCameraId;

    QPointer<QDialog> ipDlg;
    std::unique_ptr<CameraIpForm> ipFormPtr;
    std::shared_ptr<IpState> ipState;

    QPointer<QDialog> templateDlg;
    std::unique_ptr<CameraTemplateForm> templateFormPtr;
    QVector<SdkPreset> templatePresets;
    std::shared_ptr<std::vector<algPlatform::GrpcTypes::BaseCameraStatus>> templateTargets;
};

} // namespace rq6ui
