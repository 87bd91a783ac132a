#pragma once

// The camera-groups dialog: the connected center's groups in a table, with refresh, delete, the creation dialog
// and each group's configuration.

#include "client/CenterTypes.h"

#include <QDialog>

#include <functional>
#include <vector>

class QPushButton;
class QTableWidget;

namespace rq6ui {

class CameraGroupMaintenance;
class LiveConnection;

struct CameraGroupsDialogHooks {
    std::function<int()> permissionLevel;
    std::function<QString(int algorithmType)> algorithmDisplayName;
    // The type a group shows (the remembered one first).
    std::function<int(const algPlatform::GrpcTypes::VirtualCameraInfo &)> preferredAlgorithmType;
    // The text of the id column: the group's id, or "virtual_cam" for a group without one.
    std::function<void(const QString &idText)> openConfig;
    std::function<void()> openCreate;
    // Yes/no question; tests answer it.
    std::function<bool(QWidget *parent, const QString &title, const QString &text)> confirm;
    std::function<void(const QString &line)> appendLog;
};

// The IP column: distinct trimmed base-camera addresses, else the group's own, else the center's; "—" for none,
// the first with "  +N 台" for several. `all` receives every address for the tool tip.
QString cameraGroupIpSummary(const algPlatform::GrpcTypes::VirtualCameraInfo &group, const QString &centerHost,
                             QStringList *all = nullptr);

class CameraGroupsDialog : public QDialog {
    Q_OBJECT
public:
    CameraGroupsDialog(LiveConnection &connection, CameraGroupMaintenance &maintenance, CameraGroupsDialogHooks hooks,
                       QWidget *parent = nullptr);

    QTableWidget *table() const { return vcamTable; }
    void fillCameraGroupTable();
    void onRemoveCameraGroupClicked();
    // A list refresh whose completion refills the table while the dialog exists.
    void refreshGroups();
    // Hides the id column at permission level 1.
    void applyPermissionLevel();

private:
    void buildForm();
    void retranslate();

    LiveConnection &connection;
    CameraGroupMaintenance &maintenance;
    CameraGroupsDialogHooks hooks;
    QTableWidget *vcamTable = nullptr;
    QPushButton *refreshBtn = nullptr;
    QPushButton *removeBtn = nullptr;
    QPushButton *newBtn = nullptr;
};

} // namespace rq6ui
