#pragma once

#include "client/CenterTypes.h"
#include "client/GrpcTypes.h"
#include "devices/CameraGroupList.h"
#include "live/render/ColorCloudFwd.h"

#include <nlohmann/json_fwd.hpp>

#include <QByteArray>
#include <QImage>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QStringList>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class CenterUpgradeDialog;
class QDialog;
class QMessageBox;
class QPointF;
class ExportDialog;
class ProtocolConfigDialog;
class QCloseEvent;
class QListWidgetItem;
class QPoint;
class QProgressDialog;
class QTabWidget;
class QTableWidget;
class QThread;
class QWidget;
class StockMonitorWidget;
class ResultBrowserDialog;
class Ui_TallyformConfigPage;
class OverheadAnnotateDialog;
struct OverheadViewCorrection;
class Ui_TallyformGlobalPage;
class Brisklynx;

namespace cv {
class Mat;
}

namespace Ui {
class Rq6MainWindow;
}

namespace rq6ui {

class AlgorithmSwitch;
class BerthwiseCalibrationWindowPort;
class BusyDialogGate;
struct AlgorithmCatalogTables;
struct AlgorithmRunFlags;
struct DeployCarry;
struct ParamFetchAnswer;
struct ParameterSeams;
struct TypedEdits;
struct StoragePageState;
struct StorageTarget;
class CameraGroupMaintenance;
class CameraGroupsDialog;
class VirtualCameraCreateDialog;
struct CurrentFrameExportOutcome;
struct WindowQuestions;
class Rq6GroundCalibDialog;
struct GroundFitSources;
struct GroundFitStats;
struct StorageEditorSeams;
struct DepthBoxOpenerHooks;
struct ResultDisplay;
struct ResultDisplayContext;
struct ResultsState;
class BackgroundRunner;
class CenterControl;
class ConnectionWatch;
class CenterDiscoveryService;
class DeviceDialogs;
class LiveConnection;
class LiveViewState;
class OperationLog;
enum class LogOrigin : int;
class Rq6DepthWorker;
class PermissionLevels;
class Rq6BerthwiseMonitor;
class Rq6BerthwiseParams;
class Rq6SoftpackDialog;
struct AreaCalibrationOutcome;
class Rq6ExtrinsicPage;
struct ExtrinsicSnapshot;
struct ExtrinsicDeployCarry;
struct PermissionQuestions;
class Rq6MultiCameraCalibrationDialog;
struct ModelDialogContext;
struct ModelLibraryQuestions;

// The one main window: it builds the form, owns one object per subsystem, wires their signals and forwards. The
// definition is split by concern: construction here, the frame (menus, docks, view chips, footer) in
// Rq6MainWindowFrame.cpp, dock layout in Rq6MainWindowDocks.cpp, texts in Rq6MainWindowTexts.cpp, and the
// operations that later parts of the program provide in Rq6MainWindowOperations.cpp.
class Rq6MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit Rq6MainWindow(QWidget *parent = nullptr);
    ~Rq6MainWindow() override;

    // An end signal (SIGTERM, SIGINT, SIGHUP): nobody is there to answer. The window ends the way a close does,
    // asking nothing and dismissing every dialog; what ends unsaved (the pages' typed values, an open editor's
    // changes, docking calibration settings the center did not restore within `endRestoreBoundMs`) goes to the
    // record. A second signal stops any wait and ends at once.
    void endOnSignal(int signal);
    int endRestoreBoundMs = 3000;
    // How the end leaves every event loop; by default QCoreApplication::exit(0), the code of a close. Tests that
    // run no event loop of the application's own count it instead.
    std::function<void()> endEventLoops;

    Ui::Rq6MainWindow *ui() const { return form.get(); }

    // Docks and the operation-log panel.
    void setLeftDockVisible(bool visible);
    void setRightDockVisible(bool visible);
    // Stores window settings, and tells the user when they could not be kept.
    void keepWindowSettings(const char *settingName, const std::vector<std::pair<QString, QVariant>> &values);
    void fitRightDockToContent();
    // A page, an algorithm or a language that changes asks for a fit on the next turn of the event loop: true until
    // every fit asked for has run, so that whoever measures the dock waits for its width instead of guessing.
    bool rightDockFitPending() const { return pendingRightDockFits > 0; }
    void setOperationLogPanelVisible(bool visible);
    int rememberedLeftDockWidth() const { return leftDockWidth; }
    int rememberedRightDockWidth() const { return rightDockWidth; }

    // Texts.
    void retranslateRuntimeTexts();
    void updateDockToggleTexts();
    void refreshViewChipTexts();

    int resultFilter() const { return resultFilterAlgorithmType; }
    int selectedRgbCameraIndex() const;

    // Operations that later parts of the program fill. The frame connects the controls to them already, so that
    // filling one is all it takes to make its control work.
    // The answer to a user's action; the program's own lines and periodic figures say so with their origin.
    void appendLog(const QString &text);
    void appendLog(const QString &text, LogOrigin origin);
    // A line composed in the language of the moment: an alarm it raises follows a change of language.
    void appendLog(const std::function<QString()> &line, LogOrigin origin);
    // The clock that times how long an answer holds the footer; tests drive it.
    void setOperationLogClock(std::function<qint64()> elapsedMs);
    void openDeviceConnect();
    // The center announcement listener on the discovery port; started by the constructor, stopped at shutdown.
    void startCenterAnnouncementListener(quint16 port);
    void stopCenterAnnouncementListener();
    void openCameraGroupsDialog();
    void openProtocolConfigDialog();
    void openExportDialog();
    void openResultBrowserDialog();
    void openBatchManager();
    void openCloudRenderSettings();
    void openCenterUpgrade();
    void openExpertPasswordSettings();
    void openPermissionDialog();
    void openModelManager();
    void exportCurrentFrame();
    void onExpertButtonClicked();
    void onRegionSelectToggled(bool on);
    void applyDemoState(int state);
    void filterCameraList(const QString &filter);
    void onCameraCardActivated(QListWidgetItem *current, QListWidgetItem *previous);
    void copyRunLogToClipboard();
    void copyOperationLogToClipboard();
    // The fetch the program starts by itself; a fetch the user asks for answers with LogOrigin::UserAction.
    void fetchParams();
    void fetchParams(LogOrigin origin);
    void onDeployRawJsonClicked();
    bool deployParameters(bool withExtrinsics = true, bool keepDeployedSlots = false);
    void switchAlgorithm(int algorithmType);
    void toggleCurrentAlgorithm();
    void onDetectionIntervalChanged(int milliseconds);
    void onParamTreeEdited(const QString &json);
    void onParamTextEdited();
    void onSkidlensParamsEdited();
    void openSoftpackDialog();
    void triggerOnce();
    void calibrateDepalletizingArea();
    void calibrateGround();
    void applyVolumePanelToParams();
    void openOverhead();
    void openBoxEditor();
    // Storage editors (Rq6MainWindowStorageEdit.cpp): the six-face box road, the 2D slot road, the model classes
    // and the edits of the parameter text and tree.
    void openDepthBoxEditor();
    void openRgbSlotEditor();
    void refreshModelClasses();
    void editVolumeRegionBox(const DepthBoxOpenerHooks &hooks);
    void refreshTargetClassSelector();
    // The storage pages dressed for work (Rq6MainWindowStoragePages.cpp).
    void dressStoragePages();
    void setupStorageSlotCards();
    void onSlotTableSelectionChanged(QTableWidget *table);
    void arrangeStorageSlotPanel();
    void refreshSlotSelectCombo();
    void onSlotSelectChanged();
    void onClassSelectChanged();
    void onSelectedRuleChanged(int index);
    void updateStockOptionTooltips();
    void refreshSelectedSlotSummary();
    void selectStorageSlotInList(const QString &id);
    void storeEditedParams(const QString &text);
    void connectStorageEditors();
    const StorageEditorSeams &storageEditors();
    // The modal editors of those roads; tests script them.
    void setStorageEditorSeams(const StorageEditorSeams &seams);
    void applyCalibrationToAllTemplates();
    // The depalletizing template check that deploys, triggers and the area calibration pass first (reports itself).
    bool validateSkidlensTemplate();
    void openHandEyeTool();
    void sendCloudToHandEyeTool();
    void applyHandEyeResult();
    // The hand-eye tool (Rq6MainWindowHandEye.cpp): made once by the opener, connected once, fed the chosen
    // camera's organised colour cloud. A feed on a depth delivery keeps the tool's clouds in the view; the button,
    // the opener and the tool's request remove them first.
    Brisklynx *handEyeTool() const;
    void connectHandEyeTool();
    void onHandEyeMessage(const QString &text, int level);
    void onHandEyeTranslatedMessage(const QString &source, const QStringList &arguments, int level);
    void onHandEyeImage(cv::Mat &image);
    void showHandEyeCloud(tarNel::ColorCloudPtr cloud, const QString &name);
    void onHandEyeResult(const QString &json);
    void onHandEyeCameraRequest(int index);
    void feedHandEyeTool(bool removeOverlays);
    void removeHandEyeClouds();
    const QString &handEyeResult() const { return handEyeResultText; }
    // What waits for each depth cloud kept for the views, in order.
    void onDepthCloudKept(int camera);
    void updateStreamSubscriptions();
    void onDepthColorizeToggled(bool on);
    void updateVolumeTableHeaders();
    void refreshStreamCloudViews();
    void showCachedRgbFrame(int cameraIndex);
    void probeCameraPoint(int u, int v, int sourceWidth, int sourceHeight, const QPoint &globalPosition);
    void applySelectedRegion(int u0, int v0, int u1, int v1, int sourceWidth, int sourceHeight);
    // Regions from the live views (Rq6MainWindowLiveRegions.cpp): the rectangle-draw mode of the colour view, a
    // rectangle as a 2D slot rectangle or a 3D box of the organised depth cloud, and the right-click pick.
    void leaveRoiDrawMode();
    void onRgbRegionSelected(int left, int top, int right, int bottom, int sourceWidth, int sourceHeight);
    void onRgbPixelPicked(int u, int v, int sourceWidth, int sourceHeight, const QPoint &globalPosition);
    void takeSlotRectangle(int left, int top, int right, int bottom, int sourceWidth, int sourceHeight);
    void takeRegionBox(int left, int top, int right, int bottom, int sourceWidth, int sourceHeight);
    // Row-major G·C[camera]: the global pose after the camera's own (identity where a pose is missing).
    std::array<double, 16> regionPlacement(int camera) const;
    // A top-view request made before the first depth cloud: it opens on the first cloud of its algorithm and
    // camera-connection epoch.
    void openWaitingOverhead();
    bool pendingOverheadOpen = false;
    int pendingOverheadAlgorithm = -1;
    std::uint64_t pendingOverheadEpoch = 0;
    void fillAlgorithmFilterCombo();
    void updateModelManageAction();
    void retranslateExpertTabs();
    void refreshCameraList();
    void refreshBaseCameraCombo();
    void reloadExtrinsicPage();
    void fillAlgorithmSwitchCombo();
    void syncTriggerControls();
    void refreshStorageSlotList();
    QString algorithmDisplayName(int algorithmType) const;
    void lockExtrinsicScopeToGlobal();
    void setDockingResultMode(bool docking);
    void updateMonitorHeader();
    void applyPermissionLevel();
    void resetStatusFooter();
    void setCameraStatusText(const QString &source, int level, int count);
    void setStorageDirty(bool dirty);

    // Operation log, banner and alarms (Rq6MainWindowServices.cpp).
    void appendDeployRecord(int algorithmType, const QByteArray &json);
    // `again`: the title and detail composed in the language of the moment, for a row that follows a language change.
    void pushAlarm(int level, const QString &title, const QString &detail,
                   const std::function<std::pair<QString, QString>()> &again = {});
    void setBanner(int level, const QString &text, int owner);
    int bannerOwner() const;
    // Background work on the window's own pool; the start is logged when `logText` is not empty.
    void runBackground(const QString &logText, std::function<void()> work);
    // Permission levels and the expert view.
    void loadPermissionLevel();
    void savePermissionLevel();
    bool requireSuperAdmin(const QString &actionName);
    int uiPermissionLevel() const { return permissionLevel; }
    // The modal questions of the permission flows; tests answer them.
    void setPermissionQuestions(const PermissionQuestions &questions);
    // The modal questions of the camera-group and export commands; tests answer them.
    void setWindowQuestions(const WindowQuestions &questions);
    // Camera groups (Rq6MainWindowGroups.cpp).
    CameraGroupMaintenance &cameraGroupMaintenance();
    CameraGroupsDialog *cameraGroupsDialogInstance() const;
    void refreshCameraIndexMap(std::function<void()> done = {});
    void openCameraGroupCreateDialog();
    // Makes the first visible card of the current center whose group still exists the current one.
    void selectFirstCameraListItem();
    VirtualCameraCreateDialog *cameraGroupCreateDialogInstance() const;
    // A list refresh whose completion refills the camera-groups dialog while it exists.
    void onCameraGroupCreated();
    void onCurrentFrameExported(const CurrentFrameExportOutcome &outcome);
    // The current algorithm.
    void applyAlgorithmType(int algorithmType, bool keepViews = false);
    int algorithmType() const { return currentAlgorithmType; }
    // The live view.
    void resetStreamViews();
    LiveViewState &liveViewState() { return *liveView; }

    // What the window shows while its connection is down, and the connection watch (Rq6MainWindowReconnect.cpp).
    void paintCameraCards();
    void onLinkStateChanged();
    void refreshViewNotices();
    void followLastResult();
    void showLastResultState();
    void markResultView();
    QString currentCardPillText() const;
    QStringList cardPillTexts() const;
    void startConnectionTruth();

    // Center and camera-group connection, stream routing and the depth worker (Rq6MainWindowLive.cpp).
    LiveConnection &liveConnection() { return *connection; }
    void connectCenter(const QString &host, quint16 port, const QString &preferredGroupId);
    void disconnectCenter();
    void selectCamera(int index);
    quint64 stopCameraConnection();
    void removeCameraGroup(const QString &cameraId, std::function<void()> done);
    bool isMonitorPageCurrent() const;
    void submitDepthFrame(const algPlatform::GrpcTypes::DepthFrame &frame);
    void pollResultFrames(quint64 epoch);
    void onPointCloudReady(tarNel::ColorCloudPtr disp, tarNel::ColorCloudPtr raw, int cameraIndex, qulonglong epoch);
    void onResultRgbReady(QImage image, qulonglong epoch);
    void onResultCloudReady(tarNel::ColorCloudPtr cloud, qulonglong epoch);

    // Discovery, restart and shutdown of the center, and the device dialogs (Rq6MainWindowDevices.cpp).
    CenterDiscoveryService &centerDiscovery();
    CenterControl &centerControl();
    DeviceDialogs &deviceDialogs();
    void onCenterAnnounced(const algPlatform::GrpcTypes::CenterInfo &center);
    void fetchCamerasOfCenters(const std::vector<algPlatform::GrpcTypes::CenterInfo> &centers);
    void onDiscoverCentersClicked();
    void onCenterConnecting();
    void onRestartCenterClicked();
    void onShutdownCenterClicked();
    // After a camera group changed on the center: reconnects it for the new list, once typed values may go.
    // `typedEditsAnswered`: the user already chose, in the question of what led here, to lose the typed values.
    void reconnectForCameraGroups(bool typedEditsAnswered = false);
    void openVcamConfigDialog(const QString &cameraId);
    void openCameraIpEditor(const algPlatform::GrpcTypes::DeviceInfo &device);
    void openCameraTemplateDialog();
    void onDispatchBaseTemplateClicked();
    // A connect result for the device dialog's status label, when one is open.
    void showCenterConnectStatus(bool connected, const QString &text, bool backendText);

    // Ground calibration (Rq6MainWindowGround.cpp): the open dialog, the clouds the fit reads, the fit in the
    // current group frame, and the dialog's actions on the window under the context captured at opening.
    Rq6GroundCalibDialog *groundCalibrationDialog() const;
    // The note that the calibration waits for clouds, while it stands (modeless; it closes when the dialog opens or
    // the wait is called off).
    QMessageBox *groundCalibrationWaitNote() const;
    void closeGroundCalibrationWaitNote();
    GroundFitSources groundFitSources() const;
    bool fitGroundPlane(int mode, std::vector<float> &pose, GroundFitStats &stats, QString &error);
    void waitForGroundClouds(const QString &reason);
    void adoptCameraFrameAsGround();
    void openGroundCalibDialog();
    void runGroundFit(Rq6GroundCalibDialog *dialog);
    void applyGroundExtrinsic(Rq6GroundCalibDialog *dialog);
    void zeroGroundPreviewPose(Rq6GroundCalibDialog *dialog);
    bool groundDialogStillCurrent(Rq6GroundCalibDialog *dialog) const;
    // The clouds a waiting ground calibration needs have arrived: it opens.
    void openWaitingGroundCalibration();
    // Closes the open dialog without a result (another algorithm became current).
    void rejectGroundCalibration();

signals:
    void depthFrameArrived(algPlatform::GrpcTypes::DepthFrame depth, algPlatform::GrpcTypes::RGBFrame rgb, bool has_rgb,
                           bool colorize, qulonglong epoch);
    void resultRgbFrameArrived(algPlatform::GrpcTypes::RGBFrame rgb, qulonglong epoch);
    void resultCloudFrameArrived(algPlatform::GrpcTypes::PointCloudFrame cloud, qulonglong epoch);

public:
    // Filled by later parts of the program; the shell's services already call them in their places.
    void discardStorageEdits();
    // Leaving the storage pages: discards the unsaved work, unless typed edits differ from the deployed snapshot and
    // the user keeps them.
    void leaveStoragePages();
    void refreshModelLibrary();
    void arrangeAlgorithmTabs(bool keepCurrentTab);
    void requestStorageParamsRefresh(bool force);
    void retranslateStoragePages();
    void refreshStockMonitorConfig();
    void applyCachedParams(const QByteArray &json);
    void refreshStorageRoiOverlays();
    void refreshVolumeRegionOverlay(const QString &regionJson);
    void refreshAlgorithmVersion();
    void updateAlgorithmControls(const QString &state);
    void resetBerthwiseCalibrationUi(const QString &message);
    void rejectCalibrationDialogs();
    bool berthwiseCalibrationRunning() const;
    void applyDevicePermission();
    void refreshCameraGroupViews();
    void buildStorageParamPage();
    void onStockMonitorSlotSelected(const QString &slotId);

    // Storage-slot pages: document, slot editing, save state and the stock monitor feed (Rq6MainWindowStock.cpp).
    void loadStorageParamsIntoEditors(const std::string &text);
    // Names in the log each slot value the editors cannot show and keep as it is; a page load names them once for
    // each new set, an editor that opens on them every time.
    void reportUneditableStorageValues(const std::string &text, bool always);
    std::string buildStorageParamsJson() const;
    std::string buildStorageParamsJsonWithDeployedTargets() const;
    const std::vector<StorageTarget> &storageSlots() const;
    QByteArray deployedStorageParams() const;
    quint64 storageDiscardCounter() const;
    QString currentStorageSlotId() const;
    void refreshStorageSlotTables();
    void loadSelectedSlotIntoEditor();
    void addOrUpdateStorageSlot(bool update);
    void deleteStorageSlot();
    void commitStorageSlots();
    void onSlotKindChanged(int kind);
    void applyTargetClassesToSelectedSlots(bool deploy);
    void onMonitorSlotActivated(const QString &slotId);
    void onStockParamsFetched(const ParamFetchAnswer &answer, bool fullReload);
    void applyFetchedStorageParams(const algPlatform::GrpcTypes::ParamWithPose &record, bool fullReload);
    void onAlgorithmPageChanged(QWidget *page);
    void onStorageExpertTabChanged();
    void storeStorageParamsFromEditors();
    void saveAndDeployStorage();
    void deployStorageGlobalOptions();
    void drawStorageSlotRectangles(QImage &image) const;
    QStringList storageSlotIds() const;
    // Another camera group: its slots and deployed snapshot go, the slot list is rebuilt.
    void forgetStorageSlots();
    // The storage algorithm became current: the storage tab page shown now is the one shown last.
    void rememberStoragePage();
    Ui_TallyformConfigPage *storageConfigForm() const { return stockConfigForm.get(); }
    Ui_TallyformGlobalPage *storageGlobalForm() const { return stockGlobalForm.get(); }
    StockMonitorWidget *stockMonitorWidget() const;

    // Results, run state, status footer, camera health and the camera-group list (Rq6MainWindowResults.cpp).
    void displayAlgorithmResult(const algPlatform::GrpcTypes::AlgoResult &result);
    void fillVolumeResultTable(const std::string &resultJson);

    // Volume panel, monitor card, region boxes and the save-image command (Rq6MainWindowVolume.cpp).
    void startVolumePage();
    void syncVolumePanelFromParams(const std::string &text);
    bool writeVolumePanelToParams();
    void refreshVolumeRegionCombo(QObject *page, const nlohmann::json &doc, const QString &selectId);
    void storeVolumeDocument(nlohmann::json doc, const QString &selectId);
    void onVolumeRegionIdEdited();
    void deleteVolumeRegion();
    void onSurfacePresetChosen(int index);
    bool validateVolumeParams();
    bool reportRegionError(const QString &message);
    void refreshVolumeRegionTable(const std::string &text);
    void requestVolumeSaveImage();
    void onVolumeSaveImageResult(const algPlatform::GrpcTypes::Status &status);
    QWidget *volumeParameterRoot() const;
    // Before the group's volume document arrives the panel holds the form's own values: they are greyed out under
    // "未获取" instead of passing for the center's settings.
    void showVolumePanelFetched(bool fetched);
    // Error of the last panel write; a deploy is refused with it until the panel is refilled.
    QString volumePanelError;
    void onAlgorithmStatusFetched(const algPlatform::GrpcTypes::Status &status,
                                  const std::vector<algPlatform::GrpcTypes::AlgorithmRuntimeStatus> &statuses);
    // The modal "please wait" dialog of a background work: it shows only while the work is still running after a
    // short delay, and its hide gives the keyboard back. Every show is paired with one hide.
    void showBusyDialog(const QString &text);
    void hideBusyDialog();
    // Tests drive the busy dialog's delay: `timer` gets the delay and what runs when it has passed.
    void setBusyDialogTimer(std::function<void(int milliseconds, std::function<void()> fired)> timer);
    algPlatform::GrpcTypes::AlgorithmSwitch algorithmRunSettings(int algorithmType, bool enabled) const;
    void updateAlgorithmStatusBadge();
    void updateAlgorithmControls(bool enabled);
    void toggleCurrentAlgorithm(bool on);

    // Parameters: fetch, deploy, the raw road, the catalogue and the version (Rq6MainWindowParams.cpp).
    void onParamsFetched(const ParamFetchAnswer &answer, qint64 berthwiseGeneration, LogOrigin origin);
    // After a fetch replaced `typed`, the user's undeployed edits (a document, the poses): asks whether the
    // center's values replace them (default: keep editing); true when they were put back into the cache.
    bool keepUndeployedEdits(const TypedEdits &typed, const AlgorithmRunFlags &typedRun);
    // The question before the center's document replaces typed, undeployed edits of `type` (default: keep them):
    // true replace, false keep, nullopt when another group, connection or algorithm came while it was open. The
    // caller says that they were kept (tellTypedEditsKept) once its own lines are written, so that the footer ends
    // on it.
    std::optional<bool> askToReplaceTypedEdits(int type, const QByteArray &typedValues, const QByteArray &centerValues);
    void tellTypedEditsKept();
    // Just after a fetch put the center's document of `type` into the cache: remembers it as read.
    void noteCenterValuesRead(int type);
    // The one question about typed edits, on every road (a fetch, leaving a page, a switch, a close, an editor
    // dialog): one title, `defaultNo` on the answer that keeps them. True for the answer that drops them.
    bool askAboutTypedEdits(QWidget *parent, const QString &text);
    // An editor dialog with changes it has not handed back is closing (Escape, its close button): true closes.
    bool mayDropEditorEdits(QWidget *dialog);
    // The question over typed values; after its "No" the footer says that they were kept.
    bool mayDropTypedValues(QWidget *parent, const QString &question);
    bool askingAboutUndeployedEdits = false;
    // The names of the pages whose typed values are not deployed (`onlyType` > 0: that algorithm's page and the poses).
    QStringList pagesWithUndeployedEdits(int onlyType = 0) const;
    // Every road by which the user changes a parameter page (its own fields, the tree, the Full JSON) comes here,
    // so that the question above guards each of them alike.
    void noteUndeployedEdits(int type);
    // The same for a pose typed into an extrinsic page or the docking pose box.
    void noteUndeployedPoses();
    // Before the window closes or another camera group, center or work mode replaces the cache: true when nothing
    // typed would be lost or the user chose to go on; `question` names what goes on, its %1 the pages concerned.
    // `onlyType` > 0: only that algorithm's document (and the poses) would be lost. The question sits on `parent`
    // (the window when null).
    // `question` takes the pages with typed values as %1 and `more` as %2 onwards.
    bool mayDropUndeployedEdits(const char *question, QWidget *parent = nullptr, int onlyType = 0,
                                const QStringList &more = {});
    QByteArray currentParamsJson() const;
    bool deployRawJson();
    void onBerthwiseDeployRequested();
    void appendAlgorithmSwitches(algPlatform::GrpcTypes::ParamWithPose &record, int target, bool enable) const;
    void appendExtrinsics(algPlatform::GrpcTypes::ParamWithPose &record) const;
    void setAlgorithmEnabled(int algorithmType, bool enabled);
    void applyAlgorithmCatalog(const std::vector<algPlatform::GrpcTypes::AlgorithmDescriptor> &catalog);
    void onAlgorithmVersionReceived(const algPlatform::GrpcTypes::Status &status, int algorithmType,
                                    const std::string &version);
    void onExpertTabChanged(int index);
    void switchBerthwisePipeline(const QString &mode);
    void onCalibrationWorkModeSwitched(const algPlatform::GrpcTypes::Status &status, const QByteArray &sentText,
                                       int cameraGroupIndex, std::uint64_t epoch, qint64 generation);
    // What the pages of the depalletizing, storage, volume and docking algorithms lend the parameter road.
    ParameterSeams &parameterSeams() { return *paramSeams; }
    const AlgorithmCatalogTables &algorithmCatalog() const { return *catalogue; }
    // The switch of the active extrinsic page; off while there is none.
    bool extrinsicSwitchOn() const;

    // Expert pages and extrinsic poses (Rq6MainWindowExtrinsic.cpp).
    void setupExpertPages();
    void confirmExtrinsicReset(Rq6ExtrinsicPage *page);
    // A pose in wire units onto the current page (and the docking editor); the depth worker follows.
    void showExtrinsicPose(const std::vector<float> &pose);
    void storeExtrinsicFromPage();
    void pushExtrinsicsToDepthWorker();
    // What pushExtrinsicsToDepthWorker sends: the cached poses in mm and degrees.
    ExtrinsicSnapshot extrinsicSnapshot() const;
    void deployExtrinsicFromPage();
    // One pose (wire units) to the camera group: the page camera's pose when `perCamera`, else the global pose.
    void deployExtrinsic(const std::vector<float> &pose, bool perCamera,
                         std::function<void(const algPlatform::GrpcTypes::Status &)> done = {});
    void openMultiCameraCalibration();
    // The multi-camera calibration dialog (Rq6MainWindowCalibration.cpp): the open one, what its providers hand it,
    // and the backfill of an accepted result (row-major matrices) under the context captured at opening.
    Rq6MultiCameraCalibrationDialog *multiCameraCalibrationDialog() const;
    std::map<int, tarNel::ColorCloudPtr> calibrationCloudSnapshot() const;
    std::map<int, QImage> latestCameraImages() const;
    void applyMultiCameraExtrinsics(const std::map<int, std::array<float, 16>> &matrices, int algorithmType,
                                    int cameraGroupIndex, std::uint64_t epoch);
    void onMultiCameraExtrinsicsDeployed(const algPlatform::GrpcTypes::Status &status, int count,
                                         std::uint64_t epoch);
    Rq6ExtrinsicPage *extrinsicPage() const;
    Rq6ExtrinsicPage *extrinsicPageOfType(int algorithmType) const;
    std::uint64_t globalExtrinsicGeneration() const { return globalExtrinsicGenerationValue; }
    void setStatusDot(int level);
    void updateAcquisitionFooter(const algPlatform::GrpcTypes::CameraPingInfo &ping);
    void updateCameraHealth(const std::vector<algPlatform::GrpcTypes::BaseCameraStatus> &statuses);
    void refreshConnectionState();
    void pollBaseCameraStatus(std::int64_t generation);
    void rebuildCameraCards(bool keepSelection);
    bool highlightCameraCard(const QString &centerKey, const QString &groupId);
    void mergeCenterCameraRecord(CenterCameraRecord record);
    ResultsState &resultsState() { return *results; }
    const CenterCameraCache &centerCameraCache() const { return cameraCache; }

    // The near/far docking calibration (Rq6MainWindowBerthwiseCalibration.cpp): the run and what the window lends
    // it, the docking editor's requests, the result check of the docking frame queue and the restore that other
    // work waits for (false when the continuation will not run; the reason was shown or logged).
    BerthwiseCalibrationWindowPort &berthwiseCalibration();
    void handleBerthwiseCalibrationResult();
    bool restoreOriginalConfigThen(std::function<void()> continuation);
    void refreshBerthwiseCalibrationControls();
    void onBerthwiseCalibrateRequested();
    void onBerthwiseCalibrationCancelRequested();
    void onCalibrationRestartRequested();
    void onCalibrationReferenceChanged();
    void onCalibrationSettingsDeployRequested();
    void onBerthwiseParamsEdited();
    void onBerthwiseExtrinsicEdited();
    // The docking rotation and translation of the extrinsic cache become what the docking editor's fields show;
    // with `keepWhatItShows` a cache that the fields show (to their decimals) stays as it is. True when it changed.
    bool takeBerthwiseExtrinsicFromEditor(bool keepWhatItShows);

protected:
    // Refused while a docking calibration runs or its original configuration waits to be restored.
    void closeEvent(QCloseEvent *event) override;

private:
    // The depalletizing page (Rq6MainWindowSkidlens.cpp).
    void startSkidlensPage();
    void onSoftpackDone(const QByteArray &text, int templates, int cameraGroupIndex, std::uint64_t epoch);
    // The open softpack dialog belongs to the group and connection it was opened for; they went.
    void closeSoftpackDialog();
    void runAreaCalibration(const algPlatform::GrpcTypes::ParamWithPose &request, std::uint64_t epoch,
                            int cameraGroupIndex);
    void onAreaCalibrationResult(const AreaCalibrationOutcome &outcome);

    void createParameterRoad();
    void startParameterRoad();
    void onParamsDeployed(const algPlatform::GrpcTypes::Status &status, const DeployCarry &carry);
    void onExtrinsicDeployed(const algPlatform::GrpcTypes::Status &status, const QByteArray &sentDockingText,
                             const ExtrinsicDeployCarry &carry);
    void connectExtrinsicPage(Rq6ExtrinsicPage *page);
    QTabWidget *dockingEditorTabs() const;
    void onRawParamsDeployed(const algPlatform::GrpcTypes::Status &status, int algorithmType, const QByteArray &text,
                             int cameraGroupIndex, std::uint64_t epoch);
    std::vector<int> knownAlgorithmTypes() const;
    void storeCurrentCenterCameras();
    void createResults();
    void startResults();
    // `keepTypedRunSettings`: the detection interval and trigger switch typed beside a kept document stay with it.
    void forgetGroupResults(bool keepTypedRunSettings);
    // The connect continuation's selection: the preferred group's card, else the first card of that center.
    bool selectCenterCard(const QByteArray &centerKey, const QString &groupId);
    void applyResultDisplay(const algPlatform::GrpcTypes::AlgoResult &record, ResultDisplay &display);
    ResultDisplayContext resultDisplayContext(bool fresh) const;
    void onAlgorithmSwitched(const algPlatform::GrpcTypes::Status &status, int algorithmType, std::uint64_t epoch,
                             int cameraIndex);
    // The docking calibration's editor signals, seams and frame buffer (Rq6MainWindowBerthwiseCalibration.cpp).
    friend class BerthwiseCalibrationWindowPort;
    void connectBerthwiseCalibration();
    void startBerthwiseCalibration();
    void bufferDockingDepthFrame(const algPlatform::GrpcTypes::DepthFrame &frame);

private:
    void createServices();
    void createLiveConnection();
    void startDepthWorker();
    void startLiveConnection();
    void stopLiveConnection();
    void stopDepthWorker();
    void buildExpertPages();
    void buildVolumeRegionCard();
    void buildVolumeParameterPanel();
    void buildWindowFrame();
    void buildSettingsMenu();
    void buildVolumeMonitorRegionBox();
    void buildStatusFooter();
    void connectFrameControls();
    void showFrontendVersion();
    void repolishChildren();
    void scheduleRightDockFit();
    // Start-up and shutdown (Rq6MainWindowLifecycle.cpp).
    void loadDiscoveryPort();
    void armSelfCheck();
    // The self-check's deploy, then the digits typed through the display's keyboard into the obstacle field the way a
    // user clicks it and types; `done` learns whether they arrived.
    void typeAfterDeployForSelfCheck(const QString &digits, std::function<void(bool, const QString &)> done);
    // The self-check's pallet template editor, opened by its button, with `name` typed into it and left open.
    void typeTemplateNameForSelfCheck(const QString &name, std::function<void(bool, const QString &)> done);
    void shutDown();
    // The end of `endOnSignal`: the window closes and every event loop ends, with the exit code of a close.
    void finishEnding();
    int endingSignal = 0;
    bool endingFinished = false;

    std::unique_ptr<Ui::Rq6MainWindow> form;

    int permissionLevel = 1;
    int leftDockWidth = 236;
    int rightDockWidth = 406;
    int pendingRightDockFits = 0;
    int currentAlgorithmType = 0;
    int resultFilterAlgorithmType = -1;
    // First line of the newest operation-log entry; empty until something is logged.
    QString lastLogLine;

    // Subsystem objects of the shell; the runner goes first at destruction (see the destructor).
    std::unique_ptr<OperationLog> operationLog;
    std::unique_ptr<PermissionLevels> permissions;
    std::unique_ptr<PermissionQuestions> permissionQuestions;
    std::unique_ptr<AlgorithmSwitch> algorithms;
    std::unique_ptr<LiveViewState> liveView;
    // Goes after the runner, whose tasks use it.
    std::unique_ptr<LiveConnection> connection;
    // Made on first use; they go before the connection they work on.
    std::unique_ptr<CenterDiscoveryService> discoveryService;
    std::unique_ptr<CenterControl> controlService;
    std::unique_ptr<DeviceDialogs> deviceDialogService;
    std::unique_ptr<BackgroundRunner> runner;
    QThread *depthThread = nullptr;
    QPointer<Rq6DepthWorker> depthWorker;
    // Results, run state and health; the cache behind the camera-group list.
    std::unique_ptr<ResultsState> results;
    // The center's algorithm catalogue and what the pages lend the parameter road.
    std::unique_ptr<AlgorithmCatalogTables> catalogue;
    std::unique_ptr<ParameterSeams> paramSeams;
    CenterCameraCache cameraCache;
    QPointer<QProgressDialog> busyDialog;
    std::unique_ptr<BusyDialogGate> busyGate;
    std::function<void(int, std::function<void()>)> busyDialogTimer;

    // Expert pages built by the constructor.
    QPointer<QTabWidget> stockParameterTabs;
    QPointer<QWidget> stockConfigPage;
    std::unique_ptr<Ui_TallyformConfigPage> stockConfigForm;
    QPointer<QWidget> berthwiseTab;
    QPointer<Rq6BerthwiseParams> berthwiseParams;
    QPointer<Rq6BerthwiseMonitor> berthwiseMonitor;
    QPointer<StockMonitorWidget> stockMonitor;
    QPointer<Rq6SoftpackDialog> softpackDialog;
    // The algorithm hosts and their extrinsic pages by algorithm type (0 generic, 1, 5, 6).
    QPointer<QTabWidget> volumeExpertPage;
    QPointer<QTabWidget> skidlensExpertPage;
    QPointer<QTabWidget> genericExpertPage;
    std::map<int, QPointer<Rq6ExtrinsicPage>> extrinsicPages;
    QPointer<Rq6ExtrinsicPage> currentExtrinsicPage;
    // The tab widget that holds the log page; none at first.
    QPointer<QTabWidget> logHolder;
    // The configuration epoch: raised by every successful global pose deploy.
    std::uint64_t globalExtrinsicGenerationValue = 0;
    std::unique_ptr<Ui_TallyformGlobalPage> stockGlobalForm;
    QPointer<QWidget> stockGlobalPage;
    std::unique_ptr<StoragePageState> storage;

    // Single-instance feature dialogs (Rq6MainWindowOpeners.cpp). The result browser is made once and only hidden.
    QPointer<ExportDialog> exportDialog;
    QPointer<ProtocolConfigDialog> protocolConfigDialog;
    QPointer<CenterUpgradeDialog> centerUpgradeDialog;
    ResultBrowserDialog *resultBrowser = nullptr;
    // Camera groups: the list upkeep (a child of the window) and the single camera-groups dialog.
    CameraGroupMaintenance *groupMaintenance = nullptr;
    QPointer<CameraGroupsDialog> cameraGroupsDialog;
    QPointer<VirtualCameraCreateDialog> cameraGroupCreateDialog;
    std::shared_ptr<WindowQuestions> windowQuestions;
    std::shared_ptr<StorageEditorSeams> storageEditorSeams;
    // The slot boxes this window put into the depth point-cloud view.
    QStringList roiOverlaySources;

    // The whole-program watch of the connection, when the environment arms it.
    QPointer<ConnectionWatch> connectionWatch;

    // Port of the center announcement listener, from "discovery/port".
    quint16 discoveryPort = 50052;

    // The hand-eye tool, a child of the window once opened, and the last result text it sent (never cleared).
    QPointer<Brisklynx> handEyeToolWindow;
    bool handEyeToolConnected = false;
    QString handEyeResultText;

    // The ground calibration dialog while it is open (it deletes itself on close).
    QPointer<Rq6GroundCalibDialog> groundCalibDialog;
    QPointer<QMessageBox> groundWaitNote;

    // The multi-camera calibration dialog while it is open (it deletes itself on close).
    QPointer<Rq6MultiCameraCalibrationDialog> multiCameraDialog;

    // The near/far docking calibration; made on first use.
    std::unique_ptr<BerthwiseCalibrationWindowPort> berthwiseCalibrationSide;
public:
    // The model library dialog, model choices and the storage slot drag pad (Rq6MainWindowModels.cpp).
    void openModelLibraryDialog();
    bool applyModelChoice(const ModelDialogContext &context, const nlohmann::json &entry);
    bool applyStorageModelSelection(const QString &modelPath, const QByteArray &configJson);
    bool writeModelInfoToParams(const QByteArray &json);
    void onStorageSlotDragged(const QPointF &delta);
    void onStorageSlotDraggedZ(double up);
    bool modelOperationRunning() const { return modelOperationBusy; }
    bool modelListingRunning() const { return modelListInFlight; }
    // The directory and yes/no questions of the model library; tests answer them.
    void setModelLibraryQuestions(const ModelLibraryQuestions &questions);

private:
    using ModelDialogHandle = std::pair<QPointer<QDialog>, std::shared_ptr<const ModelDialogContext>>;
    void refreshModelDialog(const ModelDialogHandle &dialog);
    void chooseModelInDialog(const ModelDialogHandle &dialog);
    void uploadModelFromDialog(const ModelDialogHandle &dialog);
    void deleteModelFromDialog(const ModelDialogHandle &dialog);
    void applyModelListing(const ModelDialogHandle &dialog, const algPlatform::GrpcTypes::Status &status,
                           const algPlatform::GrpcTypes::ModelListInfo &list);
    void onModelLibrarySynchronised(const algPlatform::GrpcTypes::Status &status,
                                    const algPlatform::GrpcTypes::ModelListInfo &list, const std::string &folder,
                                    std::uint64_t epoch);
    // The parameter views follow a model document without that reload starting another repository listing.
    void applyModelParams(const QByteArray &json);

    bool modelOperationBusy = false;
    bool modelListInFlight = false;
    bool modelParamsApplying = false;
    std::shared_ptr<ModelLibraryQuestions> modelQuestions;
    // Set when the window starts closing: a model upload (which the call cancelling of the shutdown does not reach)
    // stops at its next chunk instead of holding the window.
    std::shared_ptr<std::atomic<bool>> windowClosing = std::make_shared<std::atomic<bool>>(false);

public:
    // The top-view editor road (Rq6MainWindowOverhead.cpp): opening on the group's world points, the wait for the
    // first depth cloud, and the write-back of the result.
    struct OverheadRequest;
    void onOverheadCloudTimeout(int algorithmType, std::uint64_t epoch);
    // A depth cloud arrived: a waiting request of the current algorithm and stream opens the editor.
    void serveWaitingOverhead();
    void cancelWaitingOverhead();
    void onOverheadAccepted(const OverheadRequest &request, int result);
    void mergeViewCorrectionIntoGlobalExtrinsic(const OverheadViewCorrection &correction);
    OverheadAnnotateDialog *openOverheadDialog() const;
    bool overheadWaiting() const { return pendingOverheadOpen; }
    // Starts the wait's single shot; tests replace it to end the wait at once or never.
    std::function<void(int ms, std::function<void()> call)> overheadWaitTimer;

private:
    QPointer<OverheadAnnotateDialog> overheadDialog;
};

// The cloud the hand-eye tool measures in: the chosen colour camera's organised cloud, else the first camera's.
tarNel::ColorCloudPtr handEyeSourceCloud(const LiveViewState &view);

} // namespace rq6ui
