#pragma once
// The multi-camera calibration dialog: the engineer captures board poses with every camera of the current camera
// group, checks them, calibrates with Trivance, previews and verifies the result and hands the matrices back to the
// main window. It never talks to a center; everything it works on comes through the setters, and every library call
// runs on the global thread pool with copies of its inputs. A result comes back by a queued call and is dropped when
// the dialog is gone or when the data generation moved meanwhile.
#include "calibration/CalibrationDataSet.h"
#include "calibration/CalibrationRules.h"
#include "live/render/ColorCloudFwd.h"

#include "calib/CalibRecords.h"
#include "calib/Coverage.h"
#include "calib/PoseCheck.h"
#include "calib/Verify.h"

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class CloudEngineInterface;
class QAction;
class QComboBox;
class QDialogButtonBox;
class QFrame;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QScrollArea;
class QPushButton;
class QSplitter;
class QTabWidget;
class QTableWidget;
class QTimer;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace rq6ui {

class CalibrationSettingsDialog;

class WorkDirectoryClaim;

class Rq6MultiCameraCalibrationDialog : public QDialog {
public:
    using CameraEntry = CalibrationCameraEntry;
    using CloudMap = std::map<int, tarNel::ColorCloudPtr>;
    using ImageMap = std::map<int, QImage>;
    using CloudProvider = std::function<CloudMap()>;
    using RgbFrameProvider = std::function<ImageMap()>;
    using QuickAlignRunner =
        std::function<bool(const CloudMap &clouds, int referenceIndex, CalibrationMatrixMap &matrices, QString &message)>;
    using ResultApplier = std::function<void(const CalibrationMatrixMap &matrices)>;

    // What a pose check needs to judge its report when it comes back.
    struct PoseCheckContext {
        QString poseDir;
        std::vector<int> cameraIndices;
        std::set<std::string> cameraFolders;
        bool afterCapture = false;
        std::uint64_t generation = 0;
    };

    explicit Rq6MultiCameraCalibrationDialog(QWidget *parent = nullptr);
    ~Rq6MultiCameraCalibrationDialog() override;

    // Inputs from the main window, in the order it calls them.
    void setAdvancedMode(bool advanced);
    void setCameras(std::vector<CameraEntry> cameras);
    void setLatestClouds(const CloudMap &clouds);
    void setCurrentExtrinsics(const CalibrationMatrixMap &matrices);
    void setCloudProvider(CloudProvider provider);
    void setRgbFrameProvider(RgbFrameProvider provider);
    void setQuickAlignRunner(QuickAlignRunner runner);
    void setResultApplier(ResultApplier applier);

    // Ascending camera indices of the group: those of the camera table, else the entries' and the clouds' indices.
    std::vector<int> cameraIndices() const;
    // The group's cameras whose latest cloud has points.
    CloudMap currentClouds() const;
    std::vector<int> shownCameraIndices() const;

    // Library calls on the global pool. False (with a banner, busy state left) when another task holds the work
    // directory. The calling step has entered the busy state.
    bool runCalibrationTask(const QString &rootDir, const QString &paramsText, const QString &mergedCloudPath,
                            std::vector<std::string> cameraFolders, std::uint64_t generation);
    bool runCoverageTask(const QString &rootDir, const QString &paramsText, std::vector<std::string> cameraFolders,
                         bool quiet, std::uint64_t generation);
    bool runPoseCheckTask(const QString &poseDir, const QString &paramsText, PoseCheckContext context);
    void runVerificationTask(trivance::VerifyCloudMap clouds, trivance::VerifyExtrinsicMap matrices,
                             const QString &paramsText);

    // Read access for the window and for checks.
    bool isBusy() const { return busy; }
    bool isAdvancedMode() const { return advancedMode; }
    std::uint64_t generation() const { return dataGeneration; }
    const CalibrationMatrixMap &matrices() const { return resultMatrices; }
    bool hasFormalCalibration() const { return hasFormalResult; }
    bool formalMatricesAreShown() const { return formalMatricesShown; }
    int focusedCameraIndex() const { return focusedCamera; }
    const CameraDisplaySelection &displaySelection() const { return selection; }
    const trivance::CalibrationResult &lastCalibration() const { return calibrationResult; }
    const trivance::CoverageReport &lastCoverage() const { return coverageReport; }
    const trivance::VerifyReport &lastVerification() const { return verifyReport; }
    // The folder name of a camera index, and the way back (-1 when none).
    QString cameraFolderName(int index) const;
    int cameraIndexForFolder(const QString &text) const;

    // The work directory as typed (absolute, '/' separators; empty when blank) and the parameter text ("{}" when
    // blank). The library gets the text without its debug keys.
    QString workDirectory() const;
    QString detectionParamsText() const;
    // Pose folders in which the camera's board was detected.
    int usablePoseCount(int cameraIndex) const;
    // The writer of captured frames; binary PCD unless replaced.
    void setPcdWriter(PcdWriter writer);
    // Called with the settings dialog before it runs, so that checks can fill and close it.
    std::function<void(CalibrationSettingsDialog *)> settingsOpened;

    void refreshWorkDirectory(bool explicitRequest);
    void capturePose();
    void deletePose(const QString &poseDir);
    void deleteSelectedPose();
    void recheckSelectedPose();
    void resetWorkspace();
    void openSettingsDialog();
    void runCoverageCheck(bool quiet);

    // Drops every analysis made for the old data or cameras.
    void invalidateResults(const QString &reason = QString());
    void setStatusBanner(const QString &text, const QString &role);
    void setBusyState(bool busyNow, const QString &text);
    void refreshGuidance();
    void refreshIntegrationStatus();
    void pullLatestClouds();
    void refreshCloudStates();
    void rebuildRgbTiles();
    void refreshRgbTiles();
    void retranslateAll();

private:
    void buildForm();
    void buildCameraViewTab();
    void buildDialogLayout();
    void buildResultTabs();
    void connectControls();
    void applyAdvancedMode();
    void restoreDialogState();
    void rememberDialogState();

    CalibrationDialogFacts facts() const;
    bool poseSelected() const;
    QString selectedPoseDir() const;
    void refreshCameraTable();
    // The result column never narrower than what it holds (its page scrolls down, never sideways).
    void fitResultColumn();
    void refreshCoverageTable();
    void refreshEdgeTable();
    void updateMoreMenu();
    void onCalibrateClicked();
    // The one way out with a result: "完成" and "完成标定" both end here.
    void finishCalibration();
    // The directory for a task, or null (busy state left, banner shown) when another task holds it.
    std::shared_ptr<WorkDirectoryClaim> claimOrRefuse(const QString &dir);

    // Continuations of the tasks (GUI thread, dialog alive).
    void onCalibrationFinished(const QString &rootDir, std::uint64_t generation, trivance::CalibrationResult result);
    void onCoverageResult(bool quiet, std::uint64_t generation, trivance::CoverageReport report);
    void onPoseCheckResult(const PoseCheckContext &context, trivance::PoseCheckReport report);
    void onVerificationFinished(trivance::VerifyReport report);

    // Steps of the data set, the formal calibration, the preview and the live verification.
    QString libraryParams() const;
    std::vector<std::string> cameraFolderList() const;
    bool refuseWhileHeld(const QString &dir);
    void checkPoseFolder(const QString &poseDir, bool afterCapture);
    void showPoseCheckResult(const QString &poseDir, const trivance::PoseCheckReport &report,
                             const std::vector<int> &indices);
    bool deletePoseFolderNow(const QString &poseDir, QString *error);
    void refreshWorkspaceState();
    void refreshPoseTable();
    // A zero-delay quiet coverage check when the group has two cameras and the work directory a sub-folder.
    void scheduleQuietCoverageCheck();
    void coverageAfterPoseRemoved();
    void renderCoverage();
    void startCalibration();
    void refreshResultTable();
    void rebuildMergedPreview(bool resetView);
    void runQuickAlignment();
    void startLiveVerification();
    void refreshVerificationTable();

    // Camera group inputs.
    std::vector<CameraEntry> cameras;
    CloudMap latestClouds;
    CalibrationMatrixMap resultMatrices;
    int focusedCamera = -1;
    CameraDisplaySelection selection;
    std::set<int> camerasWithRgb;
    CloudProvider cloudProvider;
    QuickAlignRunner quickAlignRunner;
    ResultApplier resultApplier;
    RgbFrameProvider rgbFrameProvider;
    PcdWriter pcdWriter;

    // Flags and counters.
    bool advancedMode = false;
    bool busy = false;
    bool hasFormalResult = false;
    bool formalMatricesShown = false;
    // Outside a formal result: whether resultMatrices are the group's loaded extrinsics, not a quick alignment.
    bool currentExtrinsicsShown = false;
    std::uint64_t dataGeneration = 0;
    std::size_t previewCloudCount = 0;

    // Results.
    std::map<std::string, trivance::PoseCheckReport> poseChecks;
    trivance::CoverageReport coverageReport;
    trivance::CalibrationResult calibrationResult;
    trivance::VerifyReport verifyReport;
    QString currentPoseDir;
    QString activeWorkDirectory;
    UiText guidance;

    // The form.
    QVBoxLayout *rootLayout = nullptr;
    QLabel *titleLabel = nullptr;
    QSplitter *mainSplitter = nullptr;
    // The three columns above the details.
    QSplitter *detailSplitter = nullptr;
    QGroupBox *inputGroup = nullptr;
    QVBoxLayout *inputLayout = nullptr;
    QTableWidget *cameraTable = nullptr;
    QLabel *inputSummary = nullptr;
    QGroupBox *previewGroup = nullptr;
    QVBoxLayout *previewLayout = nullptr;
    QGroupBox *resultGroup = nullptr;
    // The result column scrolls down: poses, verdict, coverage and banner are taller than a 768-pixel screen leaves.
    QScrollArea *resultScroll = nullptr;
    QVBoxLayout *resultLayout = nullptr;
    QLabel *referenceTitle = nullptr;
    QComboBox *referenceCombo = nullptr;
    QPushButton *quickPreviewButton = nullptr;
    QLabel *bannerLabel = nullptr;
    QTableWidget *resultTable = nullptr;
    QPushButton *finishButton = nullptr;
    QDialogButtonBox *buttonBox = nullptr;

    // Controls added to the form.
    QTabWidget *viewTabs = nullptr;
    CloudEngineInterface *engine = nullptr; // its widget belongs to the parent tree
    int cameraViewTabIndex = -1;
    QWidget *cameraViewPage = nullptr;
    QGridLayout *cameraViewGrid = nullptr;
    std::map<int, QPointer<QLabel>> rgbTiles;
    QTimer *rgbRefreshTimer = nullptr;
    QTimer *cloudPollTimer = nullptr;
    QLabel *cameraReadyLabel = nullptr;
    QLabel *integrationStatusLabel = nullptr;
    QPushButton *settingsButton = nullptr;
    QLineEdit *dataDirEdit = nullptr;
    QPlainTextEdit *paramsEdit = nullptr;
    QLabel *statusLabel = nullptr;
    QLineEdit *poseNameEdit = nullptr;
    QPushButton *captureButton = nullptr;
    QPushButton *resetButton = nullptr;
    QPushButton *calibrateButton = nullptr;
    QPushButton *recheckButton = nullptr;
    QPushButton *coverageButton = nullptr;
    QPushButton *verifyButton = nullptr;
    QGroupBox *poseGroup = nullptr;
    QLabel *emptyPoseHint = nullptr;
    QTableWidget *poseTable = nullptr;
    QLabel *maxErrorLabel = nullptr;
    QLabel *poseErrorLabel = nullptr;
    QLabel *passLabel = nullptr;
    QLabel *mergedViewLabel = nullptr;
    QToolButton *advancedToggle = nullptr;
    QToolButton *moreButton = nullptr;
    QMenu *moreMenu = nullptr;
    QAction *recheckAction = nullptr;
    QAction *coverageAction = nullptr;
    QAction *quickAlignAction = nullptr;
    QAction *verifyAction = nullptr;
    QAction *viewMergedAction = nullptr;
    QAction *deleteAction = nullptr;
    QLabel *coverageLabel = nullptr;
    QFrame *coverageCard = nullptr;
    QLabel *coverageSummaryLabel = nullptr;
    QLabel *coverageDetailLabel = nullptr;
    QProgressBar *busyIndicator = nullptr;
    QLabel *hintLabel = nullptr;
    QTabWidget *resultTabs = nullptr;
    QTableWidget *edgeTable = nullptr;
    QTableWidget *coverageTable = nullptr;
    QTableWidget *verifyTable = nullptr;
};

} // namespace rq6ui
