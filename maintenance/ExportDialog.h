#pragma once

#include "app/DialogWorker.h"
#include "client/CenterClient.h"
#include "maintenance/ExportFilters.h"

#include <QDialog>
#include <QHash>
#include <QPoint>
#include <QString>
#include <QTimer>

#include <functional>
#include <vector>

class CheckableComboBox;
class QCheckBox;
class QDateEdit;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QTimeEdit;
class QVBoxLayout;
class QWidget;

// Exports a center's stored logs and data into one local ZIP archive: filters by category, algorithm, extension,
// time range and camera group, shows the expected size and duration, previews the matching files, and streams the
// archive chunk by chunk into a file that replaces the target only once it is complete. A non-modal window of the
// main window; its four jobs run one at a time on the dialog's worker with the dialog's own client.
class ExportDialog : public QDialog {
    Q_OBJECT

public:
    using Question = std::function<bool(QWidget *parent, const QString &title, const QString &text)>;
    using SaveFilePicker =
        std::function<QString(QWidget *parent, const QString &caption, const QString &name, const QString &filter)>;

    explicit ExportDialog(QWidget *parent = nullptr);
    ~ExportDialog() override;

    void setPermissionLevel(int level);
    // Ignored while a job runs; a changed endpoint forgets the connection, the catalogue state and the group names.
    void setCenterEndpoint(const QString &host, quint16 port);
    void setPreferredAlgorithm(int algorithmType);

    void setQuestion(Question question) { m_question = std::move(question); }
    void setSaveFilePicker(SaveFilePicker picker) { m_savePicker = std::move(picker); }
    void setDebounceInterval(int ms) { m_debounceMs = ms; }

    void loadCatalog();
    void startPreview();
    void startStatistics();
    void startExport(bool wholeSpan);
    void scheduleStatistics();
    void retranslate();

    bool isBusy() const { return m_worker.isBusy(); }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct CameraCheck {
        QString id;
        QCheckBox *box = nullptr;
    };
    struct ExportResult;
    struct FileListing {
        algPlatform::GrpcTypes::Status status{-1, "not connected"};
        std::vector<algPlatform::GrpcTypes::ExportFileEntry> files;
        uint64_t total = 0;
        bool truncated = false;
    };
    // On the job thread: the files of the filter, unless the worker was cancelled or no channel exists.
    FileListing listFiles(const DialogWorker::Ctx &ctx, const ExportRequest &request, int deadlineMs);

    void buildWindow();
    QLabel *fieldLabel(const char *text);
    void onWorkerBusyChanged(bool busy);
    void onDetailsToggled(bool checked);
    void cacheCameraNames(const std::vector<algPlatform::GrpcTypes::VirtualCameraInfo> &groups);
    void applyCatalog(const std::vector<algPlatform::GrpcTypes::ExportCategoryInfo> &categories,
                      const std::vector<std::string> &cameraIds);
    void rebuildCategoryFilter(const std::vector<QString> &selection);
    void rebuildAlgorithmFilter(const std::vector<std::string> &keys);
    void rebuildExtensionFilter();
    void onCatalogLoaded(const std::vector<algPlatform::GrpcTypes::ExportCategoryInfo> &categories,
                         const std::vector<std::string> &cameraIds, const std::vector<std::string> &algorithmKeys,
                         const std::vector<algPlatform::GrpcTypes::VirtualCameraInfo> &groups);
    void onPreviewListed(const algPlatform::GrpcTypes::Status &status,
                         const std::vector<algPlatform::GrpcTypes::ExportFileEntry> &files, uint64_t total,
                         bool truncated);
    void onStatisticsReady(uint64_t generation, const algPlatform::GrpcTypes::Status &status, uint64_t received,
                           uint64_t total, bool truncated, uint64_t bytes, uint64_t logs);
    void onExportProgress(uint64_t written, uint64_t totalBytes, qint64 elapsedMs);
    void onExportFinished(const ExportResult &result);
    void exportJob(DialogWorker::Ctx &ctx, const ExportRequest &request,
                   const std::vector<algPlatform::GrpcTypes::ExportCategoryInfo> &categories, const QString &target,
                   bool clearAfter, bool wholeSpan);

    // The filters as the request sends them.
    std::vector<std::string> selectedCategoryKeys() const;
    std::vector<std::string> selectedCameraIds() const;
    bool readTimeRange(uint64_t &startMs, uint64_t &endMs) const;
    ExportRequest filterRequest() const;
    bool ensureConnected();
    void setStatus(const QString &text, bool failed = false);
    void setBarBusy();
    void setBarDone();

    QString m_host;
    quint16 m_port = 50051;
    algPlatformGrpc::CenterClient m_client;
    bool m_connected = false;
    int m_permissionLevel = 1;
    std::vector<algPlatform::GrpcTypes::ExportCategoryInfo> m_categories;
    std::vector<std::string> m_cameraIds;
    std::vector<std::string> m_algorithms;
    QString m_preferredAlgorithm;
    bool m_preferredApplied = false;
    std::vector<CameraCheck> m_cameraChecks;
    bool m_catalogLoaded = false;
    bool m_statisticsPending = false;
    bool m_quietJob = false;
    uint64_t m_generation = 0;
    QHash<QString, QString> m_cameraNames;
    QPoint m_dragOffset;
    bool m_dragging = false;
    QTimer m_debounceTimer;
    int m_debounceMs = 250;
    Question m_question;
    SaveFilePicker m_savePicker;

    // Widgets, owned by the dialog's parent tree.
    QWidget *m_header = nullptr;
    QLabel *m_headerIcon = nullptr;
    QLabel *m_headerTitle = nullptr;
    QPushButton *m_closeButton = nullptr;
    CheckableComboBox *m_algorithmCombo = nullptr;
    CheckableComboBox *m_categoryCombo = nullptr;
    CheckableComboBox *m_extensionCombo = nullptr;
    QDateEdit *m_startDate = nullptr;
    QTimeEdit *m_startTime = nullptr;
    QDateEdit *m_endDate = nullptr;
    QTimeEdit *m_endTime = nullptr;
    std::vector<QLabel *> m_fieldLabels;
    std::vector<QLabel *> m_cardTitles;
    QLabel *m_fileCountValue = nullptr;
    QLabel *m_logCountValue = nullptr;
    QLabel *m_sizeValue = nullptr;
    QLabel *m_hintLabel = nullptr;
    QProgressBar *m_progressBar = nullptr;
    QLabel *m_statusLabel = nullptr;
    QPushButton *m_detailsButton = nullptr;
    QWidget *m_morePanel = nullptr;
    QWidget *m_cameraBlock = nullptr;
    QVBoxLayout *m_cameraList = nullptr;
    QCheckBox *m_clearAfter = nullptr;
    QWidget *m_previewBlock = nullptr;
    QLabel *m_previewTitle = nullptr;
    QPushButton *m_previewButton = nullptr;
    QListWidget *m_previewList = nullptr;
    QLabel *m_warningLabel = nullptr;
    QPushButton *m_refreshButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QPushButton *m_allTimeButton = nullptr;
    QPushButton *m_primaryButton = nullptr;

    // Last: destroyed first, so that no job outlives the client it uses.
    DialogWorker m_worker{this};
};
