#pragma once

// Creating a camera group on one center: its managed base cameras and the cameras a network search finds, the
// ticked ones registered and grouped in one background job, with a name and port that collide with no group.

#include "app/DialogWorker.h"
#include "client/CenterTypes.h"
#include "client/GrpcTypes.h"

#include <QByteArray>
#include <QColor>
#include <QDialog>
#include <QHash>
#include <QSet>

#include <functional>
#include <string>
#include <vector>

class QDialogButtonBox;
class QGroupBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTableWidgetItem;

namespace rq6ui {

QString baseCameraStatusText(const algPlatform::GrpcTypes::BaseCameraStatus &status);
QColor baseCameraStatusColor(int state);
// camera_id, else ip, else the decimal camera_index.
QByteArray baseCameraRowKey(const algPlatform::GrpcTypes::BaseCameraStatus &status);

class VirtualCameraCreateDialog : public QDialog {
    Q_OBJECT
public:
    VirtualCameraCreateDialog(const QString &centerHost, quint16 centerPort,
                              std::vector<algPlatform::GrpcTypes::AlgorithmDescriptor> catalog,
                              QWidget *parent = nullptr);
    ~VirtualCameraCreateDialog() override;

    void applyDefaultNameAndPort(const std::vector<algPlatform::GrpcTypes::VirtualCameraInfo> &groups);
    void loadManagedBaseCameras();
    void searchNetwork();
    void toggleSelectAll();
    void onCreateClicked();
    // Out: the ticked keys in row order, the configuration text and the name. False after showing why not.
    bool buildCreateRequest(std::vector<QByteArray> &keys, std::string &config, QString &name);
    static QString createErrorText(const std::string &message);
    // Cancel, Escape and the close button: a name the user typed is not thrown away unasked.
    void reject() override;

    // Asked before the dialog closes over a typed name; true closes (the default answer keeps the dialog open).
    // Tests answer it.
    std::function<bool(QWidget *parent, const QString &title, const QString &text)> confirmDiscardName;

    bool isBusy() const { return worker.isBusy(); }
    QTableWidget *table() const { return baseCameraTableWidget; }
    const std::vector<algPlatform::GrpcTypes::BaseCameraStatus> &rows() const { return displayRows; }

    // Deadlines of the center calls, in milliseconds.
    static constexpr int kStatusTimeoutMs = 1200;
    static constexpr int kIndexMapTimeoutMs = 1200;
    static constexpr int kSearchTimeoutMs = 5000;
    static constexpr int kRegisterTimeoutMs = 30000;
    static constexpr int kCreateTimeoutMs = 3000;

signals:
    void virtualCameraCreated(int index, const QString &name, int algorithmType);
    void baseCamerasCreated(int count);

private:
    void buildForm();
    void fillAlgorithmCombo();
    void retranslate();
    void rebuildBaseCameraRows();
    void applyBaseCameraFilter();
    void updateSelectionSummary();
    // Every row, hidden ones included, is ticked (and there is at least one).
    bool allRowsTicked() const;
    void setStatus(const QString &text, bool ok);
    void onBaseCameraItemChanged(QTableWidgetItem *item);
    void onNameChanged();
    void onManagedCamerasLoaded(const algPlatform::GrpcTypes::Status &statusCall,
                                const algPlatform::GrpcTypes::Status &listCall,
                                const std::vector<algPlatform::GrpcTypes::BaseCameraStatus> &records,
                                const std::vector<algPlatform::GrpcTypes::VirtualCameraInfo> &groups);
    void onBaseCamerasSearched(const algPlatform::GrpcTypes::Status &status,
                               const std::vector<algPlatform::GrpcTypes::DeviceInfo> &devices);
    void onCameraGroupCreateFinished(bool connected, const algPlatform::GrpcTypes::Status &status, int groupIndex,
                                     const QString &name, int algorithmType, int registered);
    bool centerEndpoint(std::string &host, quint16 &port);

    std::vector<algPlatform::GrpcTypes::AlgorithmDescriptor> catalog;
    std::vector<algPlatform::GrpcTypes::BaseCameraStatus> managedRows;
    std::vector<algPlatform::GrpcTypes::BaseCameraStatus> displayRows;
    QHash<QByteArray, algPlatform::GrpcTypes::DeviceInfo> discoveredDevices;
    QSet<QByteArray> pendingRegistrationKeys;
    QSet<QByteArray> tickedKeys;
    bool fillingTable = false;
    bool nameAuto = true;
    bool portAuto = true;
    bool applyingDefaults = false;
    bool cursorOverridden = false;

    QLineEdit *centerHostEdit = nullptr;
    QSpinBox *centerPortSpinBox = nullptr;
    QLineEdit *virtualCameraNameEdit = nullptr;
    QSpinBox *virtualCameraPortSpinBox = nullptr;
    QLabel *baseCameraSummaryLabel = nullptr;
    QPushButton *selectAllBaseCameraButton = nullptr;
    QPushButton *searchBaseCameraButton = nullptr;
    QLineEdit *baseCameraFilterEdit = nullptr;
    QTableWidget *baseCameraTableWidget = nullptr;
    QComboBox *algorithmComboBox = nullptr;
    QGroupBox *advancedGroupBox = nullptr;
    QPlainTextEdit *virtualCameraConfigEdit = nullptr;
    QLabel *statusLabel = nullptr;
    QDialogButtonBox *buttonBox = nullptr;

    // Last: destroyed (cancelled and joined) first, before anything its jobs' results would touch.
    DialogWorker worker{this};
};

} // namespace rq6ui
