#pragma once

#include "app/DialogWorker.h"
#include "client/CenterClient.h"
#include "client/CenterTypes.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTextEdit;
class QWidget;

// The window in which an engineer manages the custom protocol rule files of one center: list, open, validate, save
// (also under a new name), delete and dry-run. Every call to the center runs as a job of the dialog's own worker.
class RuleProtocolEditorDialog : public QDialog {
    Q_OBJECT

public:
    using ProtocolRuleListInfo = algPlatform::GrpcTypes::ProtocolRuleListInfo;
    using SaveProtocolRuleResult = algPlatform::GrpcTypes::SaveProtocolRuleResult;
    using TestProtocolRuleRequestInfo = algPlatform::GrpcTypes::TestProtocolRuleRequestInfo;
    using TestProtocolRuleResult = algPlatform::GrpcTypes::TestProtocolRuleResult;
    using Status = algPlatform::GrpcTypes::Status;
    // A yes/no question to the user (title, text, destructive); true only for "确定".
    using Confirmation = std::function<bool(QWidget *parent, const QString &title, const QString &text, bool destructive)>;

    RuleProtocolEditorDialog(const QString &host, int port, QWidget *parent = nullptr);
    ~RuleProtocolEditorDialog() override;

    // Replaces the modal question box, for instance in tests.
    void setConfirmation(Confirmation confirmation);
    static bool confirmAction(QWidget *parent, const QString &title, const QString &text, bool destructive);

    bool isDirty() const { return dirty; }
    QString currentFileName() const { return currentFile; }
    bool isBusy() const { return worker.isBusy(); }

    // The validation report: a coloured summary, then the errors in red and the warnings in amber.
    static QString renderDiagnosticsHtml(const std::vector<std::string> &errors, const std::vector<std::string> &warnings,
                                         const QString &summary, bool ok);

signals:
    void rulesChanged();

public slots:
    void accept() override;
    void reject() override;
    void refreshList();
    void createFromTemplate();
    void saveCurrent();
    void validateCurrent();
    void deleteCurrent();
    void runDryRun();
    void onRuleSelectionChanged(QListWidgetItem *current, QListWidgetItem *previous);

private:
    void buildUi();
    void retranslate();
    // `inProgress` shows the banner muted, whatever the text says.
    void setBanner(const QString &text, bool ok, bool inProgress = false);
    void setDirty(bool value);
    void clearEditor();
    void loadEditor(const QString &name, const std::string &content);
    bool confirmDiscardChanges();
    bool mayClose();
    bool confirm(const QString &title, const QString &text, bool destructive);
    QString fileNameText() const;
    QString contentText() const;
    std::string contentBytes() const;
    bool mayNameToCenter(const QString &name) const;
    bool isListedFile(const QString &name) const;
    void openRule(const QString &fileName);
    void onDirectionChanged();
    void onBusyChanged(bool busy);
    void renderListing();
    void selectListedFile(const QString &name);
    void renderDiagnostics(const std::vector<std::string> &errors, const std::vector<std::string> &warnings,
                           const QString &summary, bool ok);

    void onListed(bool connectedNow, const Status &status, const ProtocolRuleListInfo &newListing);
    void onOpened(const Status &status, const std::string &content, const QString &fileName);
    void onValidated(const Status &status, const SaveProtocolRuleResult &result);
    void onSaved(const Status &status, const SaveProtocolRuleResult &result, const ProtocolRuleListInfo &newListing,
                 bool reloaded, const QString &fileName);
    void onDeleted(const Status &status, const ProtocolRuleListInfo &newListing, bool reloaded);
    void showDryRunResult(const Status &status, const TestProtocolRuleResult &result);
    void validateIfUnchanged(const QString &name, const std::string &content);

    const QString host;
    const int port;
    bool connected = false;
    bool loading = false;
    bool dirty = false;
    QString currentFile;
    // The rule as it came and as the editor showed it after loading: an unedited text is sent back as those bytes.
    std::string loadedBytes;
    QString loadedText;
    algPlatformGrpc::CenterClient client;
    ProtocolRuleListInfo listing;
    Confirmation confirmation;

    QLabel *banner = nullptr;
    QLabel *directoryHint = nullptr;
    QListWidget *ruleList = nullptr;
    QComboBox *templateCombo = nullptr;
    QPushButton *newButton = nullptr;
    QPushButton *refreshButton = nullptr;
    QPushButton *deleteButton = nullptr;
    QLineEdit *fileNameEdit = nullptr;
    QTabWidget *tabs = nullptr;
    QPlainTextEdit *contentEdit = nullptr;
    QTextEdit *diagnosticsView = nullptr;
    QComboBox *directionCombo = nullptr;
    QLineEdit *algoEdit = nullptr;
    QLineEdit *sourceEdit = nullptr;
    QLabel *codeLabel = nullptr;
    QSpinBox *codeSpin = nullptr;
    QLabel *requestLabel = nullptr;
    QPlainTextEdit *requestEdit = nullptr;
    QPlainTextEdit *resultEdit = nullptr;
    QPushButton *dryRunButton = nullptr;
    QTextEdit *dryRunOutput = nullptr;
    QPushButton *validateButton = nullptr;
    QPushButton *saveButton = nullptr;
    QPushButton *closeButton = nullptr;

    // Declared last: destroyed first, so a running job is joined while the client still exists.
    DialogWorker worker;
};
