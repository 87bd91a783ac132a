#pragma once

#include "app/widgets/RecordView.h"

#include "batch/BatchPrompts.h"
#include "batch/BatchRun.h"
#include "batch/BatchTargets.h"
#include "batch/CameraTemplates.h"
#include "batch/ParameterReplace.h"
#include "batch/ParameterRuns.h"
#include "batch/SshUpgrade.h"
#include "batch/UpgradeRun.h"

#include <QDialog>
#include <QSize>
#include <QStringList>
#include <QTime>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class QWidget;

namespace rq6batch {

class HostKeyStore;

enum class BatchOperation {
    None = 0,
    CenterUpgrade = 1,
    ProtocolUpload = 2,
    CameraParameters = 3,
    ParameterScan = 4,
    ParameterApply = 5,
    ParameterRollback = 6,
};

// The window size and minimum size for a screen's available area.
struct BatchDialogGeometry {
    QSize size;
    QSize minimum;
};
BatchDialogGeometry batchDialogGeometry(const QSize &available);

// "RQ6 批量工具": one operation at a time over many centers, each center's result in its own row. The run's
// threads never touch a widget; they report through the BatchReporter side, which posts to this dialog's thread.
class BatchCenterUpgradeDialog : public QDialog, public BatchReporter {
public:
    explicit BatchCenterUpgradeDialog(int initialPage, QWidget *parent = nullptr,
                                      BatchPrompts prompts = defaultBatchPrompts());
    ~BatchCenterUpgradeDialog() override;

    // Test seams: the clock of log lines and the way threads are started.
    void setClock(std::function<QTime()> clock);
    void setThreadStarter(ThreadStarter starter);
    // The deadlines of parameter reads and writes, and the folder under which parameter backups go (by default the
    // documents folder, else the application data folder).
    void setParameterDeadlines(const ParameterDeadlines &deadlines);
    void setBackupBaseFolder(std::function<QString()> folder);

    // Frame.
    void addCommonParameter(const QString &label, const QString &key, const QString &hint);
    void updateActionButtons();
    void setInputsLocked(bool locked);
    void requestCancel();
    std::vector<BatchTarget> parseBatchTargets(QString *error = nullptr) const;

    // Display of a run (GUI thread).
    void logMessage(const QString &text); // from any thread
    void resetTargetRows(const std::vector<BatchTarget> &targets);
    void updateTargetRow(int index, const QString &status, int percent, const QString &detail);
    void setRowPercent(int index, int percent);
    void refreshDetailToolTip(int index);
    void finishBatchRun(const BatchRunResult &result);

    // BatchReporter: safe from any thread.
    void postRow(int index, const QString &status, int percent, const QString &detail) override;
    void postRowToolTip(int index, const QString &text) override;
    void log(const QString &text) override { logMessage(text); }
    void postProgress(const QString &phase, const BatchCounts &counts, int total) override;
    void postTargetEnded(int index) override;
    bool cancelled() const override { return cancelRequested.load(); }

    // Parameter page.
    void updateValueTypeLabel();
    void updateKeyHint(const QString &text);
    void invalidateParameterPreview();
    // The notice that the preview was dropped speaks of the parameter page: it takes the summary only while that
    // page is in front, and the summary it covered comes back on the other pages.
    void showPreviewNotice();
    bool readParameterReplacement(ParameterReplacement &request, QString &error) const;
    void startParameterScan();
    void finishParameterScan(const ParameterScanResult &result);
    void fillParameterPreviewTable(const std::vector<ParameterChange> &items);
    void confirmParameterApply();
    void confirmParameterRollback();
    void finishParameterDeploy(const ParameterDeployResult &result);

    // Upgrade page.
    void updateUpgradeModeTexts();
    void chooseUpgradePackage();
    // A package is chosen for the mode shown at the time: the other mode's start would hand it to devices that
    // cannot use it (a full device image sent as an incremental package, or the reverse), so a mode change drops it.
    void forgetPackageOfOtherMode();
    void startCenterUpgrade();
    void showUpgradeProgress(const UpgradeProgress &progress);
    // Test seams of the upgrade: the pace of the health wait and the SSH programs, folders and host keys.
    void setUpgradeSeams(const HealthWaitTiming &timing, std::function<SshContext()> sshContext);

    // Protocol page.
    void chooseProtocolRuleFiles();
    void startProtocolUpload();

    // Camera parameter page.
    void loadCameraTemplate(const QString &text);
    void importCameraTemplate();
    void onCameraTemplateEdited();
    void startCameraParameterBatch();

    bool isRunning() const { return running.load(); }
    BatchOperation currentOperation() const { return operation; }

    // Widgets, in the order of the window's description.
    QPlainTextEdit *targetsEdit = nullptr;
    QSpinBox *centerPortSpin = nullptr;
    QSpinBox *concurrencySpin = nullptr;
    QTabWidget *pageTabs = nullptr;
    QComboBox *algorithmCombo = nullptr;
    QComboBox *keyCombo = nullptr;
    QLabel *commonKeyHint = nullptr;
    QLineEdit *valueEdit = nullptr;
    QLabel *valuePreviewLabel = nullptr;
    QTableWidget *previewTable = nullptr;
    QComboBox *upgradeModeCombo = nullptr;
    QLineEdit *packageEdit = nullptr;
    QPushButton *choosePackageButton = nullptr;
    QWidget *sshBox = nullptr;
    QSpinBox *sshPortSpin = nullptr;
    QLineEdit *sshPasswordEdit = nullptr;
    QCheckBox *rememberCredentialCheck = nullptr;
    QLabel *upgradeHintLabel = nullptr;
    QLabel *upgradeStepsLabel = nullptr;
    QLabel *upgradeNoteLabel = nullptr;
    QPlainTextEdit *protocolFilesView = nullptr;
    QPushButton *chooseProtocolFilesButton = nullptr;
    QPushButton *startButton = nullptr;
    QPushButton *applyButton = nullptr;
    QPushButton *rollbackButton = nullptr;
    QPushButton *cancelButton = nullptr;
    QPushButton *closeButton = nullptr;
    QLabel *applyNoteLabel = nullptr;
    QLabel *statusValueLabel = nullptr;
    QLabel *summaryLabel = nullptr;
    QProgressBar *overallBar = nullptr;
    QProgressBar *currentBar = nullptr;
    QTableWidget *targetTable = nullptr;
    rq6ui::RecordView *logView = nullptr;
    QComboBox *cameraPresetCombo = nullptr;
    QComboBox *cameraTypeCombo = nullptr;
    QLineEdit *cameraIdEdit = nullptr;
    QCheckBox *resetStreamCheck = nullptr;
    QPlainTextEdit *cameraTemplateEdit = nullptr;
    QPushButton *importTemplateButton = nullptr;
    QPushButton *expandKeysButton = nullptr;

    // State.
    std::vector<int> rowPercents;
    std::vector<ParameterChange> previewItems;
    ParameterReplacement lastScanRequest;
    bool scanHadFailures = false;
    std::vector<ParameterChange> rollbackItems;
    std::vector<BatchTarget> rollbackTargets;
    ParameterReplacement lastApplyRequest;
    QString packagePath;
    QString rememberedSshPassword;
    QStringList protocolFiles;
    bool previewOutdated = false;
    std::vector<QString> rowOutputs; // what the program under a row's run said (an SSH tool's output), by row
    bool previewScanned = false; // a scan finished and gave a preview (maybe empty)
    QString summaryUnderNotice;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildLayout();
    // Room for three rows of the device table and the log, and for the words of the interface language.
    void fitToLanguage();
    QWidget *buildTargetPanel();
    QWidget *buildParameterPage();
    QWidget *buildUpgradePage();
    QWidget *buildProtocolPage();
    QWidget *buildCameraPage();
    QWidget *buildStatusPanel();
    QWidget *buildDevicePanel();
    QWidget *buildLogPanel();
    void connectSignals();
    void fillCommonParameters();
    void fillPresets();
    void loadRememberedSshPassword();
    // Saves the typed password in the keyring before the run starts; a failure is told and the start goes on.
    void rememberTypedSshPassword();

    // The shared start of a run: state, locked inputs, fresh rows and bars.
    void beginRun(BatchOperation kind, const std::vector<BatchTarget> &targets, bool clearLog = true);
    // Starts the coordinator; a refused thread returns the dialog to idle with a warning.
    void launchCoordinator(std::function<void()> body);
    void startParameterDeploy(ParameterDeployMode mode, std::vector<ParameterChange> items,
                              std::vector<BatchTarget> targets, ParameterReplacement request);
    // A run whose coordinator ends with the shared finish step.
    void launchBatchRun(std::function<BatchRunResult()> run);
    void endRun();
    // The overall bar at the end of a run: value of total.
    void showFinalProgress(int total, int value);
    // The parsed target list, or false after the warning "地址无效".
    bool readTargets(std::vector<BatchTarget> &targets);
    // parseCameraTemplate, or false after the warning "模板无效".
    bool checkCameraTemplate(const QString &text, std::string &paramJson, bool &reset);
    void joinBatchThread();
    int workerCountFor(std::size_t targets) const;

    BatchPrompts prompts;
    std::function<QTime()> clock;
    ThreadStarter threadStarter;
    ParameterDeadlines deadlines;
    std::function<QString()> backupBaseFolder;
    BatchOperation operation = BatchOperation::None;
    std::atomic<bool> running{false};
    std::atomic<bool> cancelRequested{false};
    bool closeWhenFinished = false;
    std::thread batchThread;
    HealthWaitTiming upgradeHealthTiming;
    std::function<SshContext()> sshContextFactory;
    std::shared_ptr<HostKeyStore> hostKeys;
};

// Queues the closure onto the dialog's thread; it runs later in its event loop, and is dropped with the dialog if
// the dialog is destroyed first.
void postToGui(QObject *dialog, std::function<void()> closure);

// Creates the tool on the given page (clamped to the pages there are), deleted when closed.
QWidget *createBatchManagerDialog(QWidget *parent, int initialPage);

// What the main window's menu does: shows, raises and activates the window's open tool, on whatever page it is,
// or creates one on the camera parameter page. Returns the tool.
QWidget *showBatchManager(QWidget *mainWindow);

} // namespace rq6batch
