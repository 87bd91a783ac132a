#pragma once

// The pallet docking parameter editor: the docking document of the selected camera group as controls on two tabs
// (position and detection), the switch between the 2D semantic and the pure 3D work mode, the six-axis installation
// extrinsic, the P3D editor and the near/far calibration panel. It never talks to a center: every action leaves as
// a signal, and the main window drives it through the setters. Loading fills the controls under a flag, so only a
// user's change reports an edit; building writes the controls over the loaded document and leaves every other key
// as it came.

#include <QByteArray>
#include <QString>
#include <QWidget>

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <utility>
#include <vector>

class QDoubleSpinBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QVBoxLayout;
class QWidget;

namespace Ui {
class Rq6BerthwiseParams;
}

namespace rq6ui {

class Rq6BerthwiseP3dParams;

// Empties the grid (its widgets stay) and lays out each label/field pair as one row: labels wrap at 112 px, fields
// take the rest.
void relayoutFieldGrid(QGridLayout *grid, const std::vector<std::pair<QWidget *, QWidget *>> &pairs);

// The user's wording of a failure reason of the calibration solve, the sample checks or the apply readback.
QString localizeCalibrationError(const QString &reason);

class Rq6BerthwiseParams : public QWidget {
    Q_OBJECT

public:
    explicit Rq6BerthwiseParams(QWidget *parent = nullptr);
    ~Rq6BerthwiseParams() override;

    // Document in and out.
    void loadParamsJson(const QByteArray &json);
    QByteArray buildParamsJson() const;
    // The first problem (translated), empty when the editor's document may be deployed.
    QString validate() const;
    bool hasLoadedParams() const { return loaded; }

    void setModelPath(const QString &path);
    void setCameraIdentity(const QString &identity);
    void resetRotationCenterDistance();
    // The fetch and deploy controls; hidden for an operator below the administrator level.
    void showAdvancedGroups(bool show = true);
    void setSuperAdministrator(bool on);
    bool isSuperAdministrator() const { return superAdministrator; }
    void setBusy(bool on);
    bool isBusy() const { return busy; }
    void setDeployed(bool on);
    bool isDeployed() const { return deployed; }
    void resetDeployState();

    // [tx, ty, tz, rx, ry, rz] in millimetres and degrees.
    std::vector<float> extrinsicPose() const;
    // True when the fields, rounded to their decimals, show `pose` (x, y, z mm, rx, ry, rz degrees) as they stand.
    bool showsExtrinsicPose(const std::vector<float> &pose) const;
    void setExtrinsicPose(const std::vector<float> &pose);
    void commitExtrinsicEditors();
    void syncLegCheckBoxes();

    double rotationCenterDistance() const;
    nlohmann::json calibrationSettings() const;
    QString calibrationPrecheck() const;

    // The calibration panel.
    void setCalibrationLocked(bool locked);
    // With `temporarySettings` the cancel button restores the configuration the calibration pallet settings replaced.
    void setCalibrationState(int state, bool restoreAvailable, bool actionsEnabled, bool temporarySettings = false);
    // Every banner ends the camera-extrinsic reset offer and the wait for parameters of the one before.
    void setCalibrationBanner(const QString &text, const QString &role);
    // The banner speaks of the group's parameters not read back yet, until the next banner.
    void markCalibrationBannerWaitsForParameters() { bannerWaitsForParameters = true; }
    bool calibrationBannerWaitsForParameters() const { return bannerWaitsForParameters; }
    // The refusal for camera extrinsics other than the identity, with the reset button when `resetOffered`.
    void showCameraExtrinsicRefusal(const QString &text, bool resetOffered);
    void showInvalidCapture(const QString &reason);

    QString pipelineMode() const { return pipeline; }
    Rq6BerthwiseP3dParams *p3dParams() const { return p3dEditor; }
    const Ui::Rq6BerthwiseParams &ui() const { return *form; }

signals:
    void edited();
    void fetchRequested();
    void deployRequested();
    void calibrationSettingsDeployRequested();
    void pipelineSwitchRequested(const QString &pipeline);
    void calibrateRequested();
    void calibrationCancelRequested();
    void cameraExtrinsicResetRequested();
    void calibrationRestartRequested();
    void calibrationReferenceChanged();
    void extrinsicEdited();
    void modelManageRequested();

private:
    void connectEditors();
    void markEdited();
    void onLegCountToggled(QObject *box);
    void storeModelPath(const QString &path);
    void refreshModeUi();
    void refreshTabs();
    void refreshCalibrationSteps();
    void retranslateDynamicTexts();
    void onCalibrationSettingsClicked();
    void showStateLabel(const char *text, const char *role);
    QString modeText() const;

    std::unique_ptr<Ui::Rq6BerthwiseParams> form;
    QString pipeline = QStringLiteral("ai");
    QString modelFilePath;
    QLabel *currentModeLabel = nullptr;
    QPushButton *switch2dButton = nullptr;
    QPushButton *switch3dButton = nullptr;
    bool busy = false;
    bool superAdministrator = false;
    QGroupBox *aiLimitsGroup = nullptr;
    QDoubleSpinBox *maxPalletWidth = nullptr;
    QDoubleSpinBox *maxPalletHeight = nullptr;
    Rq6BerthwiseP3dParams *p3dEditor = nullptr;
    QGroupBox *pipelineGroup = nullptr;
    QTabWidget *tabs = nullptr;
    QWidget *positionPage = nullptr;
    QWidget *detectPage = nullptr;
    QVBoxLayout *positionLayout = nullptr;
    QVBoxLayout *detectLayout = nullptr;
    QLabel *detectionModeLabel = nullptr;
    std::unique_ptr<nlohmann::json> document;
    bool loading = false;
    bool loaded = false;
    // Whether the loaded document names a mounting orientation: then it is written back only after an edit.
    bool orientationStored = false;
    bool deployed = false;
    bool calibrationLocked = false;
    bool extrinsicFilling = false;
    bool advancedShown = true;
    int calibrationState = 0;
    bool restoreAvailable = false;
    bool actionsEnabled = false;
    bool temporarySettingsActive = false;
    bool bannerWaitsForParameters = false;
    QString invalidCaptureReason;
};

} // namespace rq6ui
