#pragma once

#include "app/DialogWorker.h"
#include "client/CenterClient.h"

#include <QDialog>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

// Upgrades one center: checksum, upload in 1 MiB pieces, apply with restart, then a health wait that polls the
// center's version until it is healthy on the expected version, fails, rolls back or the wait runs out. Between
// upgrades it shows the version the center last confirmed. All network work runs on the dialog's worker with the
// dialog's own client.
class CenterUpgradeDialog : public QDialog {
    Q_OBJECT

public:
    // The waits of the upgrade; tests shorten them.
    struct Timings {
        std::chrono::milliseconds pollInterval{2000};
        // Counted from a successful apply, so that a slow upload still leaves the whole wait.
        std::chrono::milliseconds waitBudget{360000};
        int versionDeadlineMs = 2000;
        int applyDeadlineMs = 5000;
    };
    // Modal questions and the file dialog, replaceable so that tests can answer them.
    using Question = std::function<bool(QWidget *parent, const QString &title, const QString &text)>;
    using PackagePicker = std::function<QString(QWidget *parent, const QString &title, const QString &filter)>;

    explicit CenterUpgradeDialog(QWidget *parent = nullptr);
    ~CenterUpgradeDialog() override;

    // Ignored while a job runs; a changed endpoint drops the connection.
    void setCenterEndpoint(const QString &host, quint16 port);
    void setTimings(const Timings &timings) { m_timings = timings; }
    void setQuestion(Question question) { m_question = std::move(question); }
    void setPackagePicker(PackagePicker picker) { m_picker = std::move(picker); }

    void queryVersion();
    void choosePackage();
    void startUpgrade();
    void retranslate();
    void setPhase(const QString &text);
    void showEnded(const QString &phase, const QString &status, qint64 seconds);

    bool isBusy() const { return m_worker.isBusy(); }

protected:
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    struct Form;
    struct UpgradeInput {
        QString packagePath;
        QString fileName;
        QString targetVersion;
        QString previousVersion;
    };
    struct Outcome;

    void buildForm();
    void onBusyChanged(bool busy);
    bool ensureConnected();
    void upgradeJob(DialogWorker::Ctx &ctx, const UpgradeInput &input);
    void showOutcome(const Outcome &outcome);
    void updateTitle();
    void updateTargetVersionText();
    void showConfirmedVersion(const QString &version);
    QString endpointText() const;
    // The waited line counts every second the user waits from `from`, also while the worker sits in a slow call.
    void startCounting(std::chrono::steady_clock::time_point from, bool withBudget);
    void stopCounting();
    void showElapsed();

    std::unique_ptr<Form> m_form;
    QString m_host;
    quint16 m_port = 50051;
    algPlatformGrpc::CenterClient m_client;
    bool m_connected = false;
    QString m_packagePath;
    QString m_targetVersion;
    // Empty while the center has not told it: the line then reads "unknown" in the window's language.
    QString m_confirmedVersion;
    Timings m_timings;
    Question m_question;
    PackagePicker m_picker;
    QTimer m_elapsedTicker;
    std::chrono::steady_clock::time_point m_countFrom;
    bool m_countWithBudget = false;
    // Last: destroyed first, so that no job outlives the client it uses.
    DialogWorker m_worker{this};
};
