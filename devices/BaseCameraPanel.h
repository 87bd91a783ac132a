#pragma once

// The base cameras of the connected center: its stable slots with their live state, or the devices a network search
// found, and adding, exchanging and removing slots. Every center call runs on the window's pool under the center
// client's mutex; results reach the panel only while it lives.

#include "client/CenterTypes.h"
#include "client/GrpcTypes.h"
#include "live/LastResult.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QTableWidget;
class QTimer;

namespace rq6ui {

class BackgroundRunner;
class LiveConnection;

struct BaseRow {
    int state = -1; // -1 for a found device
    QString stateText, addressText, nameText, rateText, tooltip;
    algPlatform::GrpcTypes::DeviceInfo device;
    QString slotId; // empty for a found device
    QString displayName;
    bool registered = false;
};

// The device record of a registered slot, from its status.
algPlatform::GrpcTypes::DeviceInfo slotDevice(const algPlatform::GrpcTypes::BaseCameraStatus &status);
BaseRow baseRowFromStatus(const algPlatform::GrpcTypes::BaseCameraStatus &status);
BaseRow baseRowFromDevice(const algPlatform::GrpcTypes::DeviceInfo &device);
// Same type and host, and the same serial or MAC (QDS cameras: the host alone).
bool isSlotOwnCamera(const algPlatform::GrpcTypes::DeviceInfo &slot, const algPlatform::GrpcTypes::DeviceInfo &device);
// The devices that may go into the slot, in the order found, with their labels "ip · name · serial".
std::vector<std::pair<QString, algPlatform::GrpcTypes::DeviceInfo>>
replacementCandidates(const algPlatform::GrpcTypes::DeviceInfo &slot,
                      const std::vector<algPlatform::GrpcTypes::DeviceInfo> &devices);

struct BaseCameraPanelHooks {
    std::function<void(const QString &line)> appendLog;
    std::function<int()> permissionLevel;
    std::function<void(const algPlatform::GrpcTypes::DeviceInfo &device)> openCameraIpEditor;
    std::function<void()> openCameraTemplateDialog;
    // Modal questions; tests answer them.
    std::function<void(const QString &title, const QString &text)> warning;
    std::function<void(const QString &title, const QString &text)> information;
    // Yes/No, true for Yes; with `defaultNo` Return answers No.
    std::function<bool(const QString &title, const QString &text, bool defaultNo)> confirm;
    std::function<std::optional<QString>(const QString &title, const QString &label, const QStringList &items)> chooseItem;
};

class BaseCameraPanel : public QWidget {
    Q_OBJECT
public:
    BaseCameraPanel(LiveConnection &connection, BackgroundRunner &runner, BaseCameraPanelHooks hooks,
                    QWidget *parent = nullptr);

    // Refresh (false) or network search (true); dropped while another one runs.
    void searchBaseCameras(bool announce);
    void onAddBaseCameraClicked();
    void onReplaceBaseCameraClicked();
    void onRemoveBaseCameraClicked();
    // Management buttons hidden at level 1; the edit buttons follow level 3 at each fill.
    void applyDevicePermission();
    void retranslateBaseCameraPanel();
    // The dialog's center went away or another one is coming: rows of a center the dialog is not connected to are
    // not shown as current.
    void forgetRows();

    QTableWidget *table() const { return baseCamTable; }
    QTimer *refreshTimer() const { return timer; }
    const std::vector<BaseRow> &rows() const { return *shared->rows; }
    bool searchShown() const { return *shared->searchShown; }
    bool queryBusy() const { return *shared->queryBusy; }
    // The cameras' states shown: from the moment the link is down they are the last ones read, with their time.
    const LastResult &statesRead() const { return rowsRead; }

    static constexpr int kRefreshIntervalMs = 2000;

private:
    void fillBaseCameraTable(std::vector<BaseRow> rows);
    void updateButtons();
    void log(const QString &line) const;

    // Shared with the tasks in flight, so that one ending after the panel closed still writes into live memory.
    struct Shared {
        std::shared_ptr<std::vector<BaseRow>> rows = std::make_shared<std::vector<BaseRow>>();
        std::shared_ptr<bool> queryBusy = std::make_shared<bool>(false);
        std::shared_ptr<bool> searchShown = std::make_shared<bool>(false);
    };
    std::unique_ptr<Shared> shared = std::make_unique<Shared>();

    LiveConnection &connection;
    BackgroundRunner &runner;
    BaseCameraPanelHooks hooks;
    LastResult rowsRead{QStringLiteral("最后收到的相机状态（%1），之后未再收到新状态")};
    QTimer *timer = nullptr;
    QTableWidget *baseCamTable = nullptr;
    QPushButton *addBaseBtn = nullptr;
    QPushButton *replaceBaseBtn = nullptr;
    QPushButton *deleteBaseBtn = nullptr;
    QPushButton *tplDispatchBtn = nullptr;
    QPushButton *refreshBaseBtn = nullptr;
    QPushButton *searchBaseBtn = nullptr;
};

} // namespace rq6ui
