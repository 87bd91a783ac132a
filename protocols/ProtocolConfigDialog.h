/*
 * Declares the window that edits one center's protocol configuration, and the small records it
 * works with. A ProtocolDraft holds the JSON being edited and notes which editor has pending
 * input, while the snapshot beside it also supplies the registered capabilities to choose from. An
 * entry is addressed by direction and index, not by a stored pointer, so the address does not
 * dangle when the document is replaced. The rules of the document format live in rq6protocols; the
 * static functions here only forward to them. The questions to the user, the creation dialog and
 * the rule editor go through replaceable std::function members.
 */
#pragma once

#include "app/DialogWorker.h"
#include "client/CenterClient.h"
#include "client/CenterTypes.h"
#include "protocols/ProtocolAliases.h"
#include "protocols/ProtocolCapabilities.h"
#include "protocols/ProtocolCatalogue.h"
#include "protocols/ProtocolCenterJobs.h"
#include "protocols/ProtocolDocument.h"
#include "protocols/ProtocolDraftOps.h"
#include "protocols/ProtocolEntryRules.h"
#include "protocols/ProtocolOptionField.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

// Forward declarations are enough because this header only uses pointers to these classes. A
// source file that calls into one of them has to include its header.
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFormLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class RuleProtocolEditorDialog;

// One row of the options form: its schema, its "使用" box, its editor and the widget that holds both.
struct ProtocolOptionRow {
    // The schema is held by value, so a row keeps its own copy; the three widget pointers beside
    // it are plain pointers, and destroying a row deletes no widget.
    rq6protocols::ProtocolOptionField field;
    QCheckBox *use = nullptr;
    QWidget *editor = nullptr;
    QWidget *row = nullptr;
};

// What the user chose in the creation dialog.
struct ProtocolCreationChoice {
    QString name;
    QString type;
    // Decides whether templateId means anything: ProtocolCreationDialog returns an empty template
    // id while the registered types are the chosen tab.
    bool usesTemplate = false;
    QString templateId;
};

// The local draft of a center's protocol configuration.
struct ProtocolDraft {
    // Starts as an empty object instead of JSON null, so a check such as is_object() in
    // uniqueProtocolName already holds before anything is loaded.
    nlohmann::json document = nlohmann::json::object();
    // One number for both editors, so the form and the JSON text can never both be recorded as
    // pending.
    int editSource = 0; // 0 nothing pending, 1 the entry form, 2 the full JSON editor
    bool dirty = false;
    // Compare it for equality: the same value before and after a job means that assign has not run
    // in between. Nothing in this struct raises it for an edit made in place.
    std::uint64_t generation = 0;

    // Replaces the whole document and resets the edit state with it. With generation 4, dirty true
    // and editSource 2, a call leaves 5, false and 0. The value is taken by copy and moved in, so
    // passing a temporary avoids a deep copy. Pointers and references into the old document are
    // invalid afterwards.
    void assign(nlohmann::json value)
    {
        document = std::move(value);
        editSource = 0;
        dirty = false;
        ++generation;
    }
};

// Edits one center's trigger and publisher protocols as a local draft and writes it back with the revision it came
// from, so that a change made elsewhere meanwhile is refused (409) instead of overwritten.
class ProtocolConfigDialog : public QDialog {
    Q_OBJECT

public:
    using Status = algPlatform::GrpcTypes::Status;
    using ProtocolConfigSnapshotInfo = algPlatform::GrpcTypes::ProtocolConfigSnapshotInfo;
    using ProtocolCapabilityInfo = algPlatform::GrpcTypes::ProtocolCapabilityInfo;
    using AlgorithmDescriptor = algPlatform::GrpcTypes::AlgorithmDescriptor;
    using VirtualCameraInfo = algPlatform::GrpcTypes::VirtualCameraInfo;
    // A yes/no question (title, text, destructive); true only for "确定".
    using Confirmation = std::function<bool(QWidget *parent, const QString &title, const QString &text, bool destructive)>;

    // algorithmType comes last, so a caller that passes it must also spell out parent and
    // refreshOnOpen.
    ProtocolConfigDialog(const QString &host, quint16 port, QWidget *parent = nullptr, bool refreshOnOpen = true,
                         int algorithmType = -1);
    // After the body the members are destroyed in reverse order, the worker first. Child widgets
    // go later still, in the QWidget base, so they briefly outlive the members.
    ~ProtocolConfigDialog() override;

    // Runs the creation dialog (direction, capabilities to offer, draft, parent, filter active); false when the user
    // did not create anything.
    using CreationRunner = std::function<bool(int direction, const ProtocolConfigSnapshotInfo &capabilities,
                                              const nlohmann::json &draft, QWidget *parent, bool filterActive,
                                              ProtocolCreationChoice &choice)>;
    using RuleEditorFactory = std::function<RuleProtocolEditorDialog *(const QString &host, quint16 port, QWidget *parent)>;

    // confirmProtocolAction has exactly this signature and can be passed as it stands; another
    // function can answer without showing a window.
    void setConfirmation(Confirmation value);
    // runCreationDialog fits this type directly. A replacement must fill `choice` before it
    // returns true.
    void setCreationRunner(CreationRunner value);
    void setRuleEditorFactory(RuleEditorFactory value);
    // `choice` is an output: read it only after a true result, since false means that nothing was
    // chosen.
    static bool runCreationDialog(int direction, const ProtocolConfigSnapshotInfo &capabilities,
                                  const nlohmann::json &draft, QWidget *parent, bool filterActive,
                                  ProtocolCreationChoice &choice);
    static bool confirmProtocolAction(QWidget *parent, const QString &title, const QString &text, bool destructive);

    // The document format and the built-in catalogue, under the names the window's code uses.
    static bool normalizeConfigRoot(nlohmann::json &root, std::string &error) { return rq6protocols::normalizeConfigRoot(root, error); }
    // Changes the document in place, as normalizeEntry does with a single entry; pass a copy if
    // the original is still needed.
    static void normalizeCollections(nlohmann::json &document) { rq6protocols::normalizeCollections(document); }
    static void normalizeEntry(nlohmann::json &entry, int direction) { rq6protocols::normalizeEntry(entry, direction); }
    // Takes the entry as const, so it can only report a problem through `error`; bringing an entry
    // into shape is the separate job of normalizeEntry.
    static bool validateEntry(const nlohmann::json &entry, int direction, std::string &error) { return rq6protocols::validateEntry(entry, direction, error); }
    static rq6protocols::ProtocolTransportInfo resolveTransport(const nlohmann::json &entry) { return rq6protocols::resolveTransport(entry); }
    static bool isWildcardHost(const QString &host) { return rq6protocols::isWildcardHost(host); }
    static QString normalizeTransportType(const QString &type) { return rq6protocols::normalizeTransportType(type); }
    static QString normalizeCodecType(const QString &codec) { return rq6protocols::normalizeCodecType(codec); }
    static QString codecFromLegacyType(const QString &type) { return rq6protocols::codecFromLegacyType(type); }
    static bool isBusinessCodec(const QString &codec) { return rq6protocols::isBusinessCodec(codec); }
    static QString transportDisplayName(const QString &type) { return rq6protocols::transportDisplayName(type); }
    static const std::vector<rq6protocols::ProtocolTemplate> &builtinTemplates() { return rq6protocols::builtinTemplates(); }
    static const std::vector<rq6protocols::BuiltinAlgorithm> &builtinAlgorithms() { return rq6protocols::builtinAlgorithms(); }

    // A reference to the live draft: later edits show through it, so copy it to compare before and
    // after.
    const ProtocolDraft &currentDraft() const { return draft; }
    const ProtocolConfigSnapshotInfo &currentSnapshot() const { return snapshot; }
    bool isDraftInvalid() const { return draftInvalid; }
    bool isRawJsonPending() const { return rawJsonPending; }
    // Asks the worker itself and not the `busy` member, which is a separate flag.
    bool isBusy() const { return worker.isBusy(); }
    int selectedEntryDirection() const { return selectedDirection; }
    int selectedEntryIndex() const { return selectedIndex; }

    // The value a combo box stands for: typed text of an editable combo, else the current item's canonical data.
    static QString comboValue(const QComboBox *combo);

    QString algorithmDisplayName(int id) const;
    bool isUdpTrigger(const QString &type) const;
    std::vector<int> algorithmIds() const;
    // Built anew at each call from the snapshot, the catalogue and the algorithm type. Ask for it
    // again after a load instead of keeping an old one.
    rq6protocols::CapabilityView capabilities() const { return {snapshot, algorithmCatalog, algorithmType}; }

public slots:
    // QDialog sends both Escape and the title bar's close button through reject(), so this one
    // override covers each way of dismissing the window.
    void reject() override;
    void setBusy(bool busy);
    void refreshFromCenter();
    void addTrigger();
    void addPublisher();
    void deleteSelected();
    void resetRuntime();
    void saveAndApply();
    void openRuleEditor();
    // Has the parameters of QListWidget::currentItemChanged, which passes a null `current` when
    // the list is emptied.
    void onProtocolSelectionChanged(QListWidgetItem *current, QListWidgetItem *previous);

private:
    void buildUi();
    void clearForm();
    bool applyFullJson();
    bool commitForm();
    bool commitPending();
    // The checks and draft preparation shared by save and reset; false when nothing is to be sent.
    bool prepareWrite(const char *noSnapshotText, bool resolveTargets, std::string &text);
    bool normalizeDraft(QString &reason);
    bool adoptSnapshot(const ProtocolConfigSnapshotInfo &value);
    // QTabWidget::currentChanged reports -1 when no page is left, so an index is not always a
    // valid page.
    void onEditorTabChanged(int index);
    // `inProgress` shows the banner muted in every language.
    void showBanner(const QString &text, bool ok, bool inProgress = false);
    void setDraftValid(bool valid, const QString &error);
    void syncRawJsonEditor();
    void rebuildTargetIndex(const std::vector<VirtualCameraInfo> &cameras);
    void rebuildProtocolList();
    void fillAlgorithmCombo();
    void refreshTypeAndCodecCombos();
    void loadEntryForm(int direction, int index);
    void appendProtocolItems(const char *collection, int direction, const QString &title);
    void selectListRow(int direction, int index);
    void selectAlgorithm(int id);
    int currentAlgorithm() const;
    QString capabilityLabel(const ProtocolCapabilityInfo &capability) const;
    void fillTypeCombo(const QString &type);
    void fillCodecCombo(const QString &codec);
    void onTypeChanged();
    void onCodecChanged();
    void switchOptionPair(const nlohmann::json &collected, const QString &transport, const QString &codec);
    void onFormEdited();
    void onAlgorithmChanged();
    void markOptionEdit();
    void updateChainSummary();
    void updateOptionVisibility();
    QString formOptionValue(const std::string &key, const QString &fallback) const;
    bool collectOptions(nlohmann::json &options);
    bool parseJsonObjectText(const QString &text, nlohmann::json &value, const QString &fieldName);
    void clearOptionRows();
    std::vector<rq6protocols::ProtocolOptionField> registeredOptionFields(const QString &transport,
                                                                          const QString &codec) const;
    void buildOptionForm(const QString &transport, const QString &codec, const nlohmann::json &options);
    bool isListeningPublisher(const QString &type) const;
    rq6protocols::ProtocolFormState formState() const;
    bool findFormConflict(QString &message) const;
    // The result is a raw pointer. JSON arrays are stored as vectors, so do not keep it while
    // entries are added or removed, or across ProtocolDraft::assign.
    nlohmann::json *selectedDraftEntry();
    QString listItemText(bool valid, bool enabled, const QString &title, const QString &name, const QString &typeText,
                         bool listening, const QString &host, int port) const;
    void refreshCapabilities();
    void retranslate();
    void updateEditingEnabled();
    void addEntry(int direction);
    bool confirm(const QString &title, const QString &text, bool destructive);

    // The load job (snapshot, catalogue, camera groups); false when the worker is busy.
    bool startLoadJob(void (ProtocolConfigDialog::*continuation)(const rq6protocols::ProtocolLoadResultPtr &));
    // This and onCapabilitiesRefreshed both fit the continuation type of startLoadJob, so one load
    // job can end in either of them.
    void onConfigLoaded(const rq6protocols::ProtocolLoadResultPtr &result);
    void onCapabilitiesRefreshed(const rq6protocols::ProtocolLoadResultPtr &result);
    // The write and the read-back are reported apart; look at `readBackGood` before using
    // `readBack`, whatever `status` says.
    void onConfigSaved(const Status &status, const ProtocolConfigSnapshotInfo &readBack, bool readBackGood);
    void onRuntimeReset(const Status &status);

    // Const together with the port: a dialog stays bound to one center for its whole life, and
    // another center needs another dialog.
    const QString host;
    const quint16 port;
    int algorithmType = -1;
    rq6protocols::TargetIndex targetIndex;
    bool connected = false;
    bool busy = false;
    // Needed because `snapshot` is a plain value: a default-constructed one looks the same as a
    // center that reported nothing.
    bool hasSnapshot = false;
    // Qt emits signals such as textChanged and currentIndexChanged for values set by code as well
    // as for the user's input; this flag can tell the two apart.
    bool updatingForm = false;
    bool draftInvalid = false;
    bool rawJsonPending = false;
    QString draftError;
    // Zero is also a real direction, that of the triggers, so only the index of -1 below says that
    // no entry is selected.
    int selectedDirection = 0;
    int selectedIndex = -1;
    ProtocolDraft draft;
    algPlatformGrpc::CenterClient client;
    // Besides the configuration it carries trigger_protocols, publisher_protocols and
    // interceptors, the lists from which the creation dialog works out what it can offer.
    ProtocolConfigSnapshotInfo snapshot;
    std::vector<AlgorithmDescriptor> algorithmCatalog;
    Confirmation confirmation;
    CreationRunner creationRunner;
    RuleEditorFactory ruleEditorFactory;
    QString currentTransport;
    QString currentCodec;
    // The map has a single string as its key, so both names must go into it; with the transport
    // alone, two codecs would overwrite each other's options.
    std::map<std::string, nlohmann::json> optionsCache; // options per transport and codec while one entry is edited
    // These pointers do not turn null when a widget is deleted, as a QPointer would, so rows must
    // leave the vector together with their widgets.
    std::vector<ProtocolOptionRow> optionRows;
    bool algorithmInEntry = false;
    bool algorithmTouched = false;
    bool codecInEntry = false;
    bool codecTouched = false;

    // The widget pointers start as null, so code that can run before the widgets are made has to
    // check them. Widgets with a parent are deleted by that parent.
    QLabel *statusBanner = nullptr;
    QLabel *filterHint = nullptr;
    QListWidget *protocolList = nullptr;
    QPushButton *addTriggerButton = nullptr;
    QPushButton *addPublisherButton = nullptr;
    QPushButton *removeButton = nullptr;
    QLabel *chainSummary = nullptr;
    QTabWidget *editorTabs = nullptr;
    QLabel *directionLabel = nullptr;
    QLineEdit *nameEdit = nullptr;
    QComboBox *typeCombo = nullptr;
    QSpinBox *timeoutSpin = nullptr;
    QCheckBox *enabledCheck = nullptr;
    QLineEdit *endpointHost = nullptr;
    // A QSpinBox starts with the range 0 to 99 and clamps to it, so the range must be set before a
    // port: 8080 would otherwise become 99.
    QSpinBox *endpointPort = nullptr;
    QLineEdit *targetNameEdit = nullptr;
    QComboBox *algorithmCombo = nullptr;
    QComboBox *codecCombo = nullptr;
    QGroupBox *endpointCard = nullptr;
    QFormLayout *endpointForm = nullptr;
    QGroupBox *triggerCard = nullptr;
    QGroupBox *optionsCard = nullptr;
    QLabel *optionsHint = nullptr;
    QFormLayout *optionRowsForm = nullptr;
    QPlainTextEdit *extraOptions = nullptr;
    QPlainTextEdit *rawJson = nullptr;
    QPushButton *refreshButton = nullptr;
    QPushButton *ruleEditorButton = nullptr;
    QPushButton *resetButton = nullptr;
    QPushButton *saveButton = nullptr;
    QPushButton *closeButton = nullptr;

    // Declared last: destroyed first, so a running job is joined while the client still exists.
    DialogWorker worker;
};
