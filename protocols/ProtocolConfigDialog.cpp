/*
 * Edits the center's trigger and publisher protocols as one JSON draft, shown both as a form and
 * as full text. Center calls run as worker jobs that post their results back to the dialog, where
 * a loaded or read-back snapshot replaces the draft. The draft records which editor holds
 * uncommitted changes, and these must be committed before the tab changes, the form reloads or
 * anything is sent. A draft that cannot be normalized is confined to the JSON tab and is not sent.
 * Writes carry the snapshot's revision, so a change made elsewhere comes back as conflict 409.
 */
#include "protocols/ProtocolConfigDialog.h"

#include "app/i18n/BackendErrors.h"
#include "app/i18n/LanguageManager.h"
#include "app/i18n/TextForms.h"
#include "protocols/FeatureDialogs.h"
#include "protocols/ProtocolCreation.h"
#include "protocols/ProtocolCreationDialog.h"
#include "protocols/ProtocolJson.h"
#include "protocols/ProtocolOptionField.h"
#include "protocols/RuleProtocolEditorDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSplitter>
#include <QStringListModel>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

#include <set>

using namespace rq6protocols;
using nlohmann::json;

namespace {

// What a failed call says, its timeout told by what was awaited.
QString localized(const std::string &text, Awaited awaited) {
    return localizeBackendError(QString::fromStdString(text), awaited);
}

// The widget starts without a parent; adding it to a layout is what gives it an owner, so whoever
// calls this must place the result.
QPushButton *button(const char *text, const char *role)
{
    auto *b = new QPushButton(QString::fromUtf8(text));
    b->setProperty("role", QString::fromLatin1(role));
    return b;
}

QGroupBox *card(const char *title, const char *objectName)
{
    auto *box = new QGroupBox(QString::fromUtf8(title));
    box->setObjectName(QString::fromLatin1(objectName));
    box->setProperty("role", QStringLiteral("card"));
    return box;
}

QFormLayout *cardForm(QWidget *parent)
{
    auto *form = new QFormLayout(parent);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setVerticalSpacing(10);
    return form;
}

} // namespace

// An algorithm type below 1 becomes -1, meaning no filter, so 0 and -5 both act like -1. The
// widgets must exist before setBusy runs, because it touches them without null checks, and the
// busy callback is in place before the first refresh can start a job.
ProtocolConfigDialog::ProtocolConfigDialog(const QString &host, quint16 port, QWidget *parent, bool refreshOnOpen,
                                           int algorithmType)
    : QDialog(parent), host(host), port(port), algorithmType(algorithmType < 1 ? -1 : algorithmType),
      confirmation(&ProtocolConfigDialog::confirmProtocolAction),
      creationRunner(&ProtocolConfigDialog::runCreationDialog), worker(this)
{
    buildUi();
    client.setCancelQuery([this] { return worker.isCancelled(); });
    worker.onBusyChanged = [this](bool value) { setBusy(value); };
    setBusy(false);
    if (refreshOnOpen)
        refreshFromCenter();
}

ProtocolConfigDialog::~ProtocolConfigDialog()
{
    // A call under way ends at once instead of at its deadline.
    client.cancelCalls();
    // Jobs use the client, the connected flag and the dialog itself, so the thread has to end
    // before those members are destroyed. Joining without the cancel above could hold up closing
    // for as long as a call's deadline, for example 3000 ms for an apply.
    worker.cancelAndJoin();
}

// An empty function restores the standard message dialog, so confirm() can call the member without
// checking it.
void ProtocolConfigDialog::setConfirmation(Confirmation value)
{
    confirmation = value ? std::move(value) : Confirmation(&ProtocolConfigDialog::confirmProtocolAction);
}

bool ProtocolConfigDialog::confirm(const QString &title, const QString &text, bool destructive)
{
    return confirmation(this, title, text, destructive);
}

bool ProtocolConfigDialog::confirmProtocolAction(QWidget *parent, const QString &title, const QString &text,
                                                 bool destructive)
{
    return rq6protocols::confirmFeatureAction(parent, QStringLiteral("protocolConfirmationDialog"), title, text, destructive);
}

// Creates the widgets, connects them, then fills the combos and clears the form. The connections
// near the end decide which edits mark the draft, so a new input field needs one there or its
// changes go unnoticed.
void ProtocolConfigDialog::buildUi()
{
    setObjectName(QStringLiteral("protocolConfigDialog"));
    setProperty("role", QStringLiteral("featureDialog"));
    setWindowTitle(QStringLiteral("触发与转发协议"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    resize(1180, 700); // within a 1366x768 screen less its task bar and the title bar
    setMinimumSize(980, 680);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 14);
    layout->setSpacing(12);

    statusBanner = new QLabel(QStringLiteral("正在读取中台协议配置…"));
    statusBanner->setObjectName(QStringLiteral("protocolStatusBanner"));
    statusBanner->setProperty("role", QStringLiteral("bannerMuted"));
    statusBanner->setTextFormat(Qt::PlainText);
    statusBanner->setWordWrap(true);
    statusBanner->setMinimumHeight(42);
    layout->addWidget(statusBanner);

    auto *splitter = new QSplitter(Qt::Horizontal);
    splitter->setChildrenCollapsible(false);
    splitter->setHandleWidth(8);
    layout->addWidget(splitter, 1);

    auto *listCard = card("协议列表", "protocolListCard");
    auto *listLayout = new QVBoxLayout(listCard);
    listLayout->setContentsMargins(12, 16, 12, 12);
    listLayout->setSpacing(10);
    filterHint = new QLabel;
    filterHint->setObjectName(QStringLiteral("protocolAlgorithmFilterHint"));
    filterHint->setProperty("role", QStringLiteral("faint"));
    filterHint->setTextFormat(Qt::PlainText);
    filterHint->setWordWrap(true);
    filterHint->setText(algorithmType == -1
                            ? uiText("触发监听与结果转发分开管理；新增时再选择模板或自定义类型。")
                            : uiText("当前仅显示 %1 支持的协议；通用 TCP / UDP / HTTP 结果转发保留。完整 JSON 仍保留全部配置。")
                                  .arg(algorithmDisplayName(algorithmType)));
    listLayout->addWidget(filterHint);
    protocolList = new QListWidget;
    protocolList->setObjectName(QStringLiteral("protocolList"));
    protocolList->setUniformItemSizes(true);
    protocolList->setAlternatingRowColors(true);
    protocolList->setMinimumWidth(286);
    listLayout->addWidget(protocolList, 1);
    auto *addRow = new QHBoxLayout;
    addTriggerButton = button("+ 触发监听", "secondary");
    addPublisherButton = button("+ 结果转发", "secondary");
    addRow->addWidget(addTriggerButton, 1);
    addRow->addWidget(addPublisherButton, 1);
    listLayout->addLayout(addRow);
    removeButton = button("移除当前协议", "destructive");
    listLayout->addWidget(removeButton);
    splitter->addWidget(listCard);

    auto *editor = new QWidget;
    auto *editorLayout = new QVBoxLayout(editor);
    editorLayout->setContentsMargins(10, 0, 0, 0);
    editorLayout->setSpacing(8);
    chainSummary = new QLabel(QStringLiteral("选择左侧协议进行编辑。模板只负责创建，不会覆盖后续自定义参数。"));
    chainSummary->setObjectName(QStringLiteral("protocolChainSummary"));
    chainSummary->setProperty("role", QStringLiteral("bannerMuted"));
    chainSummary->setTextFormat(Qt::PlainText);
    chainSummary->setWordWrap(true);
    editorLayout->addWidget(chainSummary);
    editorTabs = new QTabWidget;
    editorTabs->setObjectName(QStringLiteral("protocolEditorTabs"));
    editorLayout->addWidget(editorTabs, 1);
    splitter->addWidget(editor);
    // Stretch 0 against 1 gives extra window width to the editor, while the list stays near its
    // initial 320 pixels.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({320, 800});

    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The form is resized to the viewport's width, so it only needs to scroll vertically.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *formPage = new QWidget;
    formPage->setObjectName(QStringLiteral("protocolFormPage"));
    auto *formLayout = new QVBoxLayout(formPage);
    formLayout->setContentsMargins(6, 6, 10, 10);
    formLayout->setSpacing(12);

    auto *basic = card("基本信息", "protocolBasicCard");
    auto *basicForm = cardForm(basic);
    directionLabel = new QLabel(QStringLiteral("触发监听"));
    directionLabel->setProperty("role", QStringLiteral("accent"));
    directionLabel->setToolTip(QStringLiteral("协议方向在创建时确定；如需更换方向，请新建对应协议。"));
    basicForm->addRow(QStringLiteral("固定方向"), directionLabel);
    nameEdit = new QLineEdit;
    nameEdit->setObjectName(QStringLiteral("protocolNameEdit"));
    basicForm->addRow(QStringLiteral("名称"), nameEdit);
    typeCombo = new QComboBox;
    typeCombo->setObjectName(QStringLiteral("protocolTypeCombo"));
    basicForm->addRow(QStringLiteral("协议类型"), typeCombo);
    timeoutSpin = new QSpinBox;
    // A spin box clamps what it is given: a timeout of 0 would show as 1, and 90000 as 60000.
    timeoutSpin->setRange(1, 60000);
    timeoutSpin->setSuffix(QStringLiteral(" ms"));
    basicForm->addRow(QStringLiteral("超时"), timeoutSpin);
    enabledCheck = new QCheckBox(QStringLiteral("启用此协议"));
    basicForm->addRow(QStringLiteral("运行状态"), enabledCheck);
    formLayout->addWidget(basic);

    endpointCard = card("网络端点", "protocolEndpointCard");
    endpointForm = cardForm(endpointCard);
    endpointHost = new QLineEdit;
    endpointHost->setObjectName(QStringLiteral("protocolEndpointHost"));
    endpointForm->addRow(QStringLiteral("地址"), endpointHost);
    endpointPort = new QSpinBox;
    endpointPort->setObjectName(QStringLiteral("protocolEndpointPort"));
    endpointPort->setRange(1, 65535);
    endpointForm->addRow(QStringLiteral("端口"), endpointPort);
    formLayout->addWidget(endpointCard);

    triggerCard = card("触发设置", "protocolTriggerCard");
    auto *triggerForm = cardForm(triggerCard);
    targetNameEdit = new QLineEdit;
    targetNameEdit->setObjectName(QStringLiteral("protocolTargetNameEdit"));
    targetNameEdit->setPlaceholderText(QStringLiteral("填写相机组名称"));
    targetNameEdit->setToolTip(QStringLiteral("使用同一中台内唯一的相机组名称触发；留空仅适用于只有一个相机组。"));
    triggerForm->addRow(QStringLiteral("默认目标"), targetNameEdit);
    algorithmCombo = new QComboBox;
    algorithmCombo->setObjectName(QStringLiteral("protocolAlgorithmCombo"));
    triggerForm->addRow(QStringLiteral("算法"), algorithmCombo);
    codecCombo = new QComboBox;
    codecCombo->setObjectName(QStringLiteral("protocolCodecCombo"));
    codecCombo->setEditable(true);
    triggerForm->addRow(QStringLiteral("报文编解码"), codecCombo);
    formLayout->addWidget(triggerCard);

    optionsCard = card("协议参数", "protocolOptionsCard");
    auto *optionsLayout = new QVBoxLayout(optionsCard);
    optionsHint =
        new QLabel(QStringLiteral("已注册参数使用独立控件；取消“使用”即可删除该字段。未注册字段保留在高级 JSON 中。"));
    optionsHint->setObjectName(QStringLiteral("protocolOptionsHint"));
    optionsHint->setProperty("role", QStringLiteral("faint"));
    optionsHint->setTextFormat(Qt::PlainText);
    optionsHint->setWordWrap(true);
    optionsLayout->addWidget(optionsHint);
    auto *rowsHolder = new QWidget;
    optionRowsForm = cardForm(rowsHolder);
    optionRowsForm->setContentsMargins(0, 0, 0, 0);
    optionsLayout->addWidget(rowsHolder);
    auto *extraLabel = new QLabel(QStringLiteral("高级 / 未注册 Options JSON"));
    extraLabel->setProperty("role", QStringLiteral("faint"));
    optionsLayout->addWidget(extraLabel);
    extraOptions = new QPlainTextEdit;
    extraOptions->setObjectName(QStringLiteral("protocolExtraOptions"));
    extraOptions->setProperty("role", QStringLiteral("mono"));
    extraOptions->setMinimumHeight(120);
    extraOptions->setPlaceholderText(QStringLiteral("{\n  \"custom_key\": \"value\"\n}"));
    optionsLayout->addWidget(extraOptions);
    formLayout->addWidget(optionsCard);
    formLayout->addStretch(1);
    scroll->setWidget(formPage);
    editorTabs->addTab(scroll, QStringLiteral("可视化配置"));

    auto *rawPage = new QWidget;
    auto *rawLayout = new QVBoxLayout(rawPage);
    rawLayout->setContentsMargins(12, 12, 12, 12);
    rawLayout->setSpacing(10);
    auto *rawHint = new QLabel(QStringLiteral("高级模式会编辑整份配置。切回可视化模式前必须通过 JSON 校验。"));
    rawHint->setProperty("role", QStringLiteral("bannerMuted"));
    rawHint->setWordWrap(true);
    rawLayout->addWidget(rawHint);
    rawJson = new QPlainTextEdit;
    rawJson->setObjectName(QStringLiteral("protocolRawJson"));
    rawJson->setProperty("role", QStringLiteral("mono"));
    rawJson->setPlaceholderText(QStringLiteral("{\n  \"publishers\": [],\n  \"triggers\": []\n}"));
    rawLayout->addWidget(rawJson, 1);
    editorTabs->addTab(rawPage, QStringLiteral("完整 JSON（高级）"));

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 2, 0, 0);
    buttons->setSpacing(8);
    refreshButton = button("刷新", "secondary");
    ruleEditorButton = button("管理自定义协议类型…", "secondary");
    ruleEditorButton->setToolTip(QStringLiteral("接客户没做过的私有协议：新建一份规则文件，不用改代码、不用重新编译"));
    resetButton = button("重置运行时", "secondary");
    saveButton = button("保存并应用", "primary");
    // Pressing Enter in a line edit triggers the dialog's default button, so it saves when the
    // button is enabled.
    saveButton->setDefault(true);
    closeButton = button("关闭", "secondary");
    closeButton->setObjectName(QStringLiteral("protocolCloseButton"));
    buttons->addWidget(refreshButton);
    buttons->addWidget(ruleEditorButton);
    buttons->addStretch(1);
    buttons->addWidget(resetButton);
    buttons->addWidget(saveButton);
    buttons->addWidget(closeButton);
    layout->addLayout(buttons);

    connect(protocolList, &QListWidget::currentItemChanged, this, &ProtocolConfigDialog::onProtocolSelectionChanged);
    connect(addTriggerButton, &QPushButton::clicked, this, &ProtocolConfigDialog::addTrigger);
    connect(addPublisherButton, &QPushButton::clicked, this, &ProtocolConfigDialog::addPublisher);
    connect(removeButton, &QPushButton::clicked, this, &ProtocolConfigDialog::deleteSelected);
    connect(refreshButton, &QPushButton::clicked, this, &ProtocolConfigDialog::refreshFromCenter);
    connect(ruleEditorButton, &QPushButton::clicked, this, &ProtocolConfigDialog::openRuleEditor);
    connect(resetButton, &QPushButton::clicked, this, &ProtocolConfigDialog::resetRuntime);
    connect(saveButton, &QPushButton::clicked, this, &ProtocolConfigDialog::saveAndApply);
    connect(closeButton, &QPushButton::clicked, this, &ProtocolConfigDialog::reject);
    // Typing here makes the full text the newest source: with editSource at 2, commitPending
    // parses this editor instead of reading the form. Text set by the program has to block this
    // signal or it would count as a user edit.
    connect(rawJson, &QPlainTextEdit::textChanged, this, [this] {
        if (updatingForm)
            return;
        ++draft.generation;
        draft.editSource = 2;
        draft.dirty = true;
    });
    connect(nameEdit, &QLineEdit::textChanged, this, &ProtocolConfigDialog::onFormEdited);
    connect(typeCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &ProtocolConfigDialog::onFormEdited);
    connect(endpointHost, &QLineEdit::textChanged, this, &ProtocolConfigDialog::onFormEdited);
    connect(endpointPort, QOverload<int>::of(&QSpinBox::valueChanged), this, &ProtocolConfigDialog::onFormEdited);
    connect(targetNameEdit, &QLineEdit::textChanged, this, &ProtocolConfigDialog::onFormEdited);
    connect(algorithmCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ProtocolConfigDialog::onAlgorithmChanged);
    connect(timeoutSpin, QOverload<int>::of(&QSpinBox::valueChanged), this, &ProtocolConfigDialog::onFormEdited);
    connect(enabledCheck, &QCheckBox::toggled, this, &ProtocolConfigDialog::onFormEdited);
    connect(codecCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &ProtocolConfigDialog::onCodecChanged);
    connect(codecCombo, &QComboBox::currentTextChanged, this, &ProtocolConfigDialog::onFormEdited);
    // Typing a codec that is not in the list need not change the combo's index, so the end of
    // editing is a second way into onCodecChanged.
    if (codecCombo->lineEdit())
        connect(codecCombo->lineEdit(), &QLineEdit::editingFinished, this, &ProtocolConfigDialog::onCodecChanged,
                Qt::UniqueConnection);
    connect(extraOptions, &QPlainTextEdit::textChanged, this, &ProtocolConfigDialog::onFormEdited);
    connect(editorTabs, &QTabWidget::currentChanged, this, &ProtocolConfigDialog::onEditorTabChanged);
    // activated comes from a user's choice and not from filling the combo in code, so the
    // type-change handling does not run when the list is rebuilt. The currentIndexChanged
    // connection above covers the general edit tracking.
    connect(typeCombo, QOverload<int>::of(&QComboBox::activated), this, &ProtocolConfigDialog::onTypeChanged);
    connect(&LanguageManager::instance(), &LanguageManager::languageChanged, this, [this] { retranslate(); });

    fillAlgorithmCombo();
    fillTypeCombo(QString());
    clearForm();
    LanguageManager::retranslateTree(this);
}

// Combines what is known about the algorithm. For id 3 with name "A" and key "b" the result is "A
// b (3)"; with the key alone it is "b (3)"; with neither, the generic label followed by 3.
QString ProtocolConfigDialog::algorithmDisplayName(int id) const
{
    const auto view = capabilities();
    // The name every window gives the algorithm; the library key beside it is the one the center files it under.
    const QString name = shownAlgorithmName(id, view.algorithmName(id), view.algorithmEnglishName(id));
    const QString key = view.algorithmKey(id);
    if (!name.isEmpty() && !key.isEmpty())
        return QStringLiteral("%1 %2 (%3)").arg(name, key).arg(id);
    if (!name.isEmpty() || !key.isEmpty())
        return QStringLiteral("%1 (%2)").arg(name.isEmpty() ? key : name).arg(id);
    return uiText("算法 %1").arg(id);
}

bool ProtocolConfigDialog::isUdpTrigger(const QString &type) const { return capabilities().isUdpTrigger(type); }

// A failure outranks progress: ok=false gives the error style whatever inProgress says. The
// tooltip is cleared each time, so a caller that wants one must set it after this call.
void ProtocolConfigDialog::showBanner(const QString &text, bool ok, bool inProgress)
{
    if (!statusBanner)
        return;
    statusBanner->setToolTip(QString());
    statusBanner->setText(LanguageManager::translate(text));
    rq6protocols::setStyleRole(statusBanner, !ok ? "bannerErr" : inProgress ? "bannerMuted" : "bannerOk");
}

// Saving and resetting need a snapshot as well as an idle worker, since both send its revision.
// The tabs are locked during a job so that the draft cannot change between being sent and being
// replaced by the result.
void ProtocolConfigDialog::setBusy(bool value)
{
    busy = value;
    for (QWidget *w : std::initializer_list<QWidget *>{refreshButton, ruleEditorButton, editorTabs, closeButton})
        w->setEnabled(!busy);
    saveButton->setEnabled(!busy && hasSnapshot);
    resetButton->setEnabled(!busy && hasSnapshot);
    updateEditingEnabled();
}

// Adding, removing and selecting work on entries of the normalized document, so they are off while
// the draft is invalid. Removing also needs a selection, where an index below 0 means none.
void ProtocolConfigDialog::updateEditingEnabled()
{
    const bool editable = !busy && !draftInvalid;
    protocolList->setEnabled(editable);
    addTriggerButton->setEnabled(editable);
    addPublisherButton->setEnabled(editable);
    removeButton->setEnabled(editable && selectedIndex >= 0);
}

// An invalid draft moves the user to the JSON tab; a valid one leaves the current tab alone. The
// form page itself stays enabled, because onEditorTabChanged is what turns the user back while the
// draft is invalid.
void ProtocolConfigDialog::setDraftValid(bool valid, const QString &error)
{
    draftInvalid = !valid;
    draftError = error;
    editorTabs->widget(0)->setEnabled(true);
    if (!valid) {
        // Without the blocker this switch would enter onEditorTabChanged and could start a commit
        // in the middle of a state change.
        const QSignalBlocker blocker(editorTabs);
        editorTabs->setCurrentIndex(1);
    }
    updateEditingEnabled();
}

// Signals are blocked because setPlainText would otherwise fire textChanged, marking the draft
// dirty and the raw text as pending. Text not yet parsed is overwritten here, so commit it first.
void ProtocolConfigDialog::syncRawJsonEditor()
{
    const QSignalBlocker blocker(rawJson);
    rawJson->setPlainText(QString::fromStdString(draftJsonText(draft.document)));
}

// The center's catalogue when it sent one, else the built-in algorithms.
std::vector<int> ProtocolConfigDialog::algorithmIds() const
{
    std::vector<int> ids;
    if (!algorithmCatalog.empty()) {
        for (const auto &entry : algorithmCatalog)
            ids.push_back(entry.algorithm_id);
    } else {
        for (const auto &row : builtinAlgorithms())
            ids.push_back(row.type);
    }
    return ids;
}

// Refills the combo while keeping the selected id, or 1 when nothing was selected. Signals are
// blocked so that the refill does not pass for an algorithm change by the user.
void ProtocolConfigDialog::fillAlgorithmCombo()
{
    const int remembered = algorithmCombo->currentData().isValid() ? algorithmCombo->currentData().toInt() : 1;
    const std::vector<int> ids = algorithmIds();
    {
        const QSignalBlocker blocker(algorithmCombo);
        algorithmCombo->clear();
        for (int id : ids)
            algorithmCombo->addItem(algorithmDisplayName(id), id);
        LanguageManager::resetComboItems(algorithmCombo);
        int index = algorithmCombo->findData(remembered);
        // A remembered id missing from the new catalogue is appended rather than dropped. With ids
        // 1, 2, 3 and a remembered 7, the entry for 7 lands at index 3 and stays selected, so a
        // catalogue change does not silently switch the algorithm.
        if (index < 0) {
            algorithmCombo->addItem(algorithmDisplayName(remembered), remembered);
            index = algorithmCombo->count() - 1;
        }
        algorithmCombo->setCurrentIndex(index);
    }
}

// Maps camera ids to the names used as targets; saving hands this map to resolveDefaultTargets. A
// camera without a display name goes by its id, and one with neither is skipped. If an id occurs
// twice, the later entry wins. The same names, without duplicates and sorted, feed the target
// field's completer.
void ProtocolConfigDialog::rebuildTargetIndex(const std::vector<VirtualCameraInfo> &cameras)
{
    targetIndex.clear();
    QStringList names;
    for (const auto &camera : cameras) {
        const std::string name = !camera.display_name.empty() ? camera.display_name : camera.camera_id;
        if (name.empty())
            continue;
        targetIndex[camera.camera_id] = name;
        names << QString::fromStdString(name);
    }
    names.removeDuplicates();
    names.sort(Qt::CaseSensitive);
    if (QCompleter *old = targetNameEdit->completer())
        old->deleteLater();
    auto *completer = new QCompleter(names, targetNameEdit);
    completer->setCaseSensitivity(Qt::CaseSensitive);
    targetNameEdit->setCompleter(completer);
}

// Brings the draft up to date with whichever editor was changed last. The raw text goes first: it
// may be pending without any typing when the center's text could not be parsed. False means the
// edits could not be taken over and the caller must stop; true does not promise a valid draft, so
// check draftInvalid too.
bool ProtocolConfigDialog::commitPending()
{
    if (rawJsonPending || draft.editSource == 2)
        return applyFullJson();
    if (draft.editSource == 1)
        return commitForm();
    return true;
}

// Works on a copy because normalizing can fail halfway; on failure the draft keeps the document
// exactly as it was and reason holds the text to show.
bool ProtocolConfigDialog::normalizeDraft(QString &reason)
{
    json copy = draft.document;
    std::string error;
    if (!rq6protocols::normalizeConfigRoot(copy, error)) {
        reason = uiText("当前配置只能在完整 JSON 中安全编辑：%1")
                     .arg(localizeBackendError(QString::fromStdString(error), Awaited::Nothing));
        return false;
    }
    canonicalizeDraftEntries(copy);
    draft.document = std::move(copy);
    reason.clear();
    return true;
}

// Parses the full text into the draft. False means the text is not a JSON object, for example
// "[]", and nothing has changed, so the edit stays pending for another try. An object that cannot
// be normalized still returns true: it becomes the draft, marked invalid. Callers that need a
// usable form must therefore also test draftInvalid.
bool ProtocolConfigDialog::applyFullJson()
{
    if (draft.editSource != 2 && !rawJsonPending)
        return true;
    json parsed;
    if (!parseProtocolJson(rawJson->toPlainText().trimmed().toStdString(), parsed) || !parsed.is_object()) {
        showBanner(uiText("完整 JSON 必须是合法的 JSON 对象"), false);
        return false;
    }
    // The parsed document replaces the draft before it is normalized, so a structure the form
    // cannot handle is still kept for editing as text.
    draft.document = std::move(parsed);
    draft.editSource = 0;
    rawJsonPending = false;
    QString reason;
    if (normalizeDraft(reason)) {
        draftInvalid = false;
        draftError.clear();
        editorTabs->widget(0)->setEnabled(true);
        updateEditingEnabled();
        syncRawJsonEditor();
        rebuildProtocolList();
    } else {
        setDraftValid(false, reason);
        syncRawJsonEditor();
        // The list and form would otherwise still show entries of the previous document.
        protocolList->clear();
        clearForm();
        showBanner(reason, false);
    }
    return true;
}

// Takes a center snapshot as the new draft, with three outcomes. A normalizable object fills both
// editors and returns true. An object that fails to normalize is kept as text in the JSON tab, and
// text that is no JSON object is shown verbatim; both return false with their own error banner
// already shown.
bool ProtocolConfigDialog::adoptSnapshot(const ProtocolConfigSnapshotInfo &value)
{
    // Set even for unreadable content: the revision is known, so a text repaired by hand can still
    // be saved against it.
    hasSnapshot = true;
    snapshot = value;
    json parsed;
    if (parseProtocolJson(value.config_json, parsed) && parsed.is_object()) {
        // The parsed original is kept beside the copy so that a failed normalization can fall back
        // to the content as the center sent it.
        json copy = parsed;
        std::string error;
        if (rq6protocols::normalizeConfigRoot(copy, error)) {
            draft.assign(std::move(copy));
            canonicalizeDraftEntries(draft.document);
            draftInvalid = false;
            rawJsonPending = false;
            draftError.clear();
            // Refilling the combos emits change signals; the flag lets the edit handlers tell them
            // from user input.
            updatingForm = true;
            refreshTypeAndCodecCombos();
            updatingForm = false;
            setDraftValid(true, QString());
            syncRawJsonEditor();
            rebuildProtocolList();
            return true;
        }
        draft.assign(std::move(parsed));
        draftInvalid = true;
        rawJsonPending = false;
        draftError = uiText("当前配置只能在完整 JSON 中安全编辑：%1")
                         .arg(localizeBackendError(QString::fromStdString(error), Awaited::Nothing));
        updatingForm = true;
        refreshTypeAndCodecCombos();
        updatingForm = false;
        syncRawJsonEditor();
        protocolList->clear();
        clearForm();
        setDraftValid(false, draftError);
        showBanner(draftError, false);
        return false;
    }
    draftInvalid = true;
    // Marks the editor's text as uncommitted although nobody typed in it, so the next commit
    // parses it instead of relying on the older draft document.
    rawJsonPending = true;
    draftError = uiText("中台返回的配置不是合法 JSON 对象");
    {
        const QSignalBlocker blocker(rawJson);
        rawJson->setPlainText(QString::fromStdString(value.config_json));
    }
    protocolList->clear();
    clearForm();
    setDraftValid(false, draftError);
    showBanner(uiText("中台配置解析失败：已保留原文，禁止可视化保存；请在“完整 JSON”中修复"), false);
    return false;
}

// Commits the editor being left before the other is shown. Going to the JSON tab needs a
// successful form commit; going back needs text that parses and normalizes. Otherwise the previous
// tab is restored, with signals blocked so that the restoration does not call this method again.
void ProtocolConfigDialog::onEditorTabChanged(int index)
{
    if (updatingForm)
        return;
    if (index == 1) {
        if (draft.editSource == 1 && !commitForm()) {
            const QSignalBlocker blocker(editorTabs);
            editorTabs->setCurrentIndex(0);
        }
        return;
    }
    // Unchanged text over a valid draft needs no parsing, so the form and its selection are left
    // as they are.
    if (draft.editSource != 2 && !rawJsonPending && !draftInvalid)
        return;
    if (!applyFullJson() || draftInvalid) {
        const QSignalBlocker blocker(editorTabs);
        editorTabs->setCurrentIndex(1);
    }
}

// Shares one load job between a full refresh and a capability refresh, which differ just in the
// continuation. Host and port are copied for the worker, and the shared pointer keeps the result
// alive until the posted continuation has run. False means that no job started, so callers then
// leave the banner alone.
bool ProtocolConfigDialog::startLoadJob(void (ProtocolConfigDialog::*continuation)(const ProtocolLoadResultPtr &))
{
    const std::string hostText = host.toStdString();
    const quint16 portValue = port;
    return worker.start([this, hostText, portValue, continuation](DialogWorker::Ctx &ctx) {
        auto result = std::make_shared<ProtocolLoadResult>(
            loadProtocolConfig(client, connected, hostText, portValue, [&ctx] { return ctx.isCancelled(); }));
        // The posted function must not capture ctx, which is a reference belonging to the running
        // job.
        ctx.post([this, result, continuation] { (this->*continuation)(result); });
    });
}

// The load replaces the draft, so unsaved edits need consent first. Declining leaves both the
// draft and the banner untouched.
void ProtocolConfigDialog::refreshFromCenter()
{
    if (draft.dirty &&
        !confirm(uiText("放弃未保存修改"), uiText("刷新会放弃当前未保存的协议配置，是否继续？"), true))
        return;
    if (startLoadJob(&ProtocolConfigDialog::onConfigLoaded))
        showBanner(uiText("正在加载协议配置…"), true, true);
}

void ProtocolConfigDialog::onConfigLoaded(const ProtocolLoadResultPtr &result)
{
    if (!result->connected) {
        showBanner(uiText("连接中台失败：%1:%2").arg(host).arg(port), false);
        return;
    }
    if (result->status.code != 0) {
        // A path in the snapshot shows that the center sent content despite the error, so that
        // content is adopted for repair. The failure banner comes after adoptSnapshot because that
        // call may set a banner of its own.
        if (!result->snapshot.config_path.empty()) {
            adoptSnapshot(result->snapshot);
            showBanner(
                uiText("获取协议配置失败，原文已保护：%1").arg(localized(result->status.message, Awaited::Listing)),
                false);
        } else {
            showBanner(uiText("连接中台失败：%1:%2").arg(host).arg(port), false);
            // Set after showBanner, which clears the tooltip. The conversion escapes the message,
            // so a "<" in it appears as a character and is not read as markup.
            statusBanner->setToolTip(Qt::convertFromPlainText(localized(result->status.message, Awaited::Listing)));
        }
        return;
    }
    // When the camera call failed, the earlier names stay usable for completion and for resolving
    // targets.
    if (result->camerasGood)
        rebuildTargetIndex(result->cameras);
    algorithmCatalog = result->catalog;
    fillAlgorithmCombo();
    // No banner on false: adoptSnapshot has already shown why the configuration is limited to the
    // JSON tab.
    if (adoptSnapshot(result->snapshot))
        showBanner(uiText("已加载 %1:%2 的协议配置").arg(host).arg(port), true);
}

// Pending edits are committed before the job starts, because its continuation reloads the form
// from the draft and would discard them.
void ProtocolConfigDialog::refreshCapabilities()
{
    if (worker.isBusy() || !commitPending())
        return;
    if (startLoadJob(&ProtocolConfigDialog::onCapabilitiesRefreshed))
        showBanner(uiText("正在刷新协议能力目录…"), true, true);
}

void ProtocolConfigDialog::onCapabilitiesRefreshed(const ProtocolLoadResultPtr &result)
{
    if (result->status.code != 0) {
        showBanner(uiText("刷新协议能力失败：%1").arg(localized(result->status.message, Awaited::Listing)), false);
        return;
    }
    // Just the capability lists are taken over. The revision must stay the one the draft is based
    // on; adopting the newer one would let a later save overwrite somebody else's change without a
    // conflict.
    snapshot.trigger_protocols = result->snapshot.trigger_protocols;
    snapshot.publisher_protocols = result->snapshot.publisher_protocols;
    snapshot.interceptors = result->snapshot.interceptors;
    if (result->camerasGood)
        rebuildTargetIndex(result->cameras);
    algorithmCatalog = result->catalog;
    updatingForm = true;
    fillAlgorithmCombo();
    refreshTypeAndCodecCombos();
    updatingForm = false;
    // Reloading makes the selected entry's form follow the new lists; without a selection there is
    // nothing to reload.
    if (selectedIndex >= 0)
        loadEntryForm(selectedDirection, selectedIndex);
    showBanner(uiText("协议能力目录已刷新，当前草稿保持不变"), true);
}

// Prepares the text for a save or reset and returns false, with text unset, when nothing may be
// sent. The order matters: committing comes before the validity check, since parsing the raw text
// can itself turn the draft invalid while still reporting success.
bool ProtocolConfigDialog::prepareWrite(const char *noSnapshotText, bool resolveTargets, std::string &text)
{
    if (worker.isBusy())
        return false;
    if (!hasSnapshot) {
        showBanner(uiText(noSnapshotText), false);
        return false;
    }
    if (!commitPending())
        return false;
    // A center drives a robot cell from what it stores: a draft this dialog itself finds wrong never leaves it.
    if (draftInvalid) {
        showBanner(uiText("当前草稿无效，未发送到中台：%1").arg(draftError), false);
        return false;
    }
    // Committed form edits may have altered entries since the last normalization, so they are
    // canonicalized again. Target resolution then changes the draft itself, not just the outgoing
    // text, and the JSON editor is refreshed to match.
    canonicalizeDraftEntries(draft.document);
    if (resolveTargets)
        resolveDefaultTargets(draft.document, targetIndex);
    syncRawJsonEditor();
    text = dumpProtocolJson(draft.document);
    return true;
}

// Text and revision are copied before the job starts, so the worker does not read the draft or the
// snapshot. Sending the revision of the loaded snapshot is what lets the center answer 409 when
// its configuration has moved on.
void ProtocolConfigDialog::saveAndApply()
{
    std::string text;
    if (!prepareWrite("尚未读取到服务端协议快照，请先刷新后再保存，避免覆盖现有配置。", true, text))
        return;
    const std::string revision = snapshot.revision;
    const std::string hostText = host.toStdString();
    const quint16 portValue = port;
    worker.start([this, text, revision, hostText, portValue](DialogWorker::Ctx &ctx) {
        auto result = std::make_shared<ProtocolSaveResult>(saveProtocolConfig(
            client, connected, hostText, portValue, text, revision, [&ctx] { return ctx.isCancelled(); }));
        ctx.post([this, result] { onConfigSaved(result->status, result->readBack, result->readBackGood); });
    });
}

// Failures return before the draft or its flags are touched, so the user can correct it and try
// again. After a success the read-back becomes the new draft, bringing the revision needed for the
// next save.
void ProtocolConfigDialog::onConfigSaved(const Status &status, const ProtocolConfigSnapshotInfo &readBack,
                                         bool readBackGood)
{
    if (status.code == 409) {
        showBanner(uiText("保存冲突：服务端协议配置已被其他窗口或进程更新。当前草稿已完整保留；请先备份完整 JSON，再刷新并合并。"),
                   false);
        return;
    }
    if (status.code != 0) {
        showBanner(uiText("保存并应用失败：%1").arg(localized(status.message, Awaited::Request)), false);
        return;
    }
    // The save itself worked, so the edits no longer count as unsaved and closing will not ask.
    // The snapshot still holds the revision from before the save, which is why the banner asks for
    // a refresh before further changes.
    if (!readBackGood) {
        draft.editSource = 0;
        draft.dirty = false;
        showBanner(uiText("协议配置已保存并重新注册；回读快照失败，旧版本令牌已保留。继续修改前请先刷新。"), true);
        return;
    }
    if (adoptSnapshot(readBack))
        showBanner(uiText("协议配置已保存并重新注册"), true);
    else
        showBanner(uiText("协议配置已保存并重新注册；回读的配置只能在完整 JSON 中编辑：%1").arg(draftError), false);
}

// Goes through the same checks as a save but leaves default targets unresolved, so the draft's
// target entries are sent as the user left them.
void ProtocolConfigDialog::resetRuntime()
{
    std::string text;
    if (!prepareWrite("尚未读取到服务端协议快照，请先刷新后再重置运行时。", false, text))
        return;
    const std::string revision = snapshot.revision;
    const std::string hostText = host.toStdString();
    const quint16 portValue = port;
    worker.start([this, text, revision, hostText, portValue](DialogWorker::Ctx &ctx) {
        const Status status = resetProtocolRuntime(client, connected, hostText, portValue, text, revision,
                                                   [&ctx] { return ctx.isCancelled(); });
        ctx.post([this, status] { onRuntimeReset(status); });
    });
}

// Nothing was stored, so even a success leaves the snapshot and the dirty flag alone, and closing
// with unsaved edits still asks.
void ProtocolConfigDialog::onRuntimeReset(const Status &status)
{
    if (status.code == 409)
        showBanner(uiText("重置冲突：服务端协议配置已被其他窗口或进程更新。当前草稿已完整保留；请先备份完整 JSON，再刷新并合并。"),
                   false);
    else if (status.code != 0)
        showBanner(uiText("重置运行时失败：%1").arg(localized(status.message, Awaited::Request)), false);
    else
        showBanner(uiText("已按当前配置重置运行时转发协议"), true);
}

// Escape and the title bar's close button arrive here too, so disabling the close button alone
// would not stop the dialog from closing during a job.
void ProtocolConfigDialog::reject()
{
    if (busy) {
        showBanner(uiText("后台操作正在进行，完成后才能关闭此窗口。"), true, true);
        return;
    }
    if (draft.dirty &&
        !confirm(uiText("放弃未保存修改"), uiText("当前协议草稿尚未保存，确定关闭并放弃修改吗？"), true))
        return;
    QDialog::reject();
}

void ProtocolConfigDialog::retranslate()
{
    const QString endpoint = QStringLiteral("%1:%2").arg(host).arg(port);
    // Decided before the texts change. The success style together with "host:port" in the text
    // identifies the loaded banner; the one shown after a save is also a success but names no
    // endpoint, so it is not replaced.
    const bool loadedBanner = hasSnapshot && !busy && statusBanner->property("role").toString() == "bannerOk" &&
                              statusBanner->text().contains(endpoint);
    LanguageManager::retranslateTree(this);
    fillAlgorithmCombo();
    // The list lines are rebuilt from the draft, which reloads the form: pending form edits go into the draft first,
    // and a form that cannot be written back keeps its edits and its old texts.
    const bool formKept = draft.editSource == 1 && !commitForm();
    if (!draftInvalid && !formKept)
        rebuildProtocolList();
    if (loadedBanner)
        showBanner(uiText("已加载 %1:%2 的协议配置").arg(host).arg(port), true);
}
