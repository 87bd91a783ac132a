/*
 * Lets a user list, open, edit, validate, dry-run, save and delete the center's protocol rules in
 * one dialog. An action copies what it needs from the widgets and starts a job on worker; the job
 * calls client and hands the answer through ctx.post to a function that updates the widgets.
 * currentFile names the open file, loadedText and loadedBytes keep the content as loaded, listing
 * holds the last list received, and dirty marks unsaved edits. refreshList has to succeed in
 * connecting before the other jobs call the center, because it alone sets connected.
 */
#include "protocols/RuleProtocolEditorDialog.h"

#include "app/i18n/BackendErrors.h"
#include "app/i18n/LanguageManager.h"
#include "app/i18n/TextForms.h"
#include "protocols/FeatureDialogs.h"
#include "protocols/ProtocolRuleFileName.h"
#include "protocols/ProtocolRuleText.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTextEdit>
#include <QVBoxLayout>

using rq6protocols::escapeRuleHtml;

namespace {

// Deadlines in milliseconds for the client calls. A job that saves and then lists uses two of
// them, 5000 + 3000 = 8000, and validation shares kSaveDeadlineMs because it goes through the same
// client call as saving.
constexpr int kListDeadlineMs = 3000;
constexpr int kOpenDeadlineMs = 3000;
constexpr int kSaveDeadlineMs = 5000;
constexpr int kDeleteDeadlineMs = 3000;
constexpr int kDryRunDeadlineMs = 5000;
// A row's text is built for display and may be translated, so the raw file name is kept under this
// role; opening, deleting and reselecting a row read it from there.
constexpr int kFileNameRole = Qt::UserRole + 1;

// A text the center sent in an answer (a name, a description, a rule's error).
QString localized(const std::string &text) {
    return localizeBackendError(QString::fromStdString(text), Awaited::Nothing);
}
// What a failed call says, its timeout told by what was awaited.
QString callFailure(const std::string &text, Awaited awaited) {
    return localizeBackendError(QString::fromStdString(text), awaited);
}

// The caption is decoded as UTF-8 because the callers pass Chinese literals. The button has no
// parent yet: the caller must add it to a layout, whose widget then owns it.
QPushButton *makeButton(const char *objectName, const char *text, const char *role)
{
    auto *button = new QPushButton(QString::fromUtf8(text));
    button->setObjectName(QString::fromLatin1(objectName));
    button->setProperty("role", QString::fromLatin1(role));
    return button;
}

QFont fixedFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // pointSizeF gives -1 for a font whose size is set in pixels; such a font gets 10 points
    // instead.
    if (font.pointSizeF() < 1)
        font.setPointSize(10);
    return font;
}

QPlainTextEdit *monoEditor(const QString &placeholder)
{
    auto *edit = new QPlainTextEdit;
    edit->setProperty("role", QStringLiteral("mono"));
    edit->setFont(fixedFont());
    edit->setPlaceholderText(placeholder);
    return edit;
}

// The name is the first of display_name, id and file_name that is not empty. An enabled, loaded
// rule named "Foo" with the id "foo" that both forwards and triggers reads "Foo (foo)  · 转发/触发";
// the id is left out when it equals the name shown.
QString ruleItemText(const algPlatform::GrpcTypes::ProtocolRuleFileInfo &rule)
{
    const std::string &raw = !rule.display_name.empty() ? rule.display_name : !rule.id.empty() ? rule.id : rule.file_name;
    const QString name = localized(raw);
    QString text = rule.loaded ? name : QStringLiteral("✗ ") + name;
    if (!rule.id.empty() && QString::fromStdString(rule.id) != name)
        text += QStringLiteral(" (%1)").arg(QString::fromStdString(rule.id));
    QStringList tags;
    if (rule.has_forward)
        tags << uiText("转发");
    if (rule.has_trigger)
        tags << uiText("触发");
    if (!rule.enabled)
        tags << uiText("已停用");
    if (!tags.isEmpty())
        text += QStringLiteral("  · %1").arg(tags.join(QLatin1Char('/')));
    return text;
}

} // namespace

RuleProtocolEditorDialog::RuleProtocolEditorDialog(const QString &host, int port, QWidget *parent)
    : QDialog(parent), host(host), port(port), confirmation(&RuleProtocolEditorDialog::confirmAction), worker(this)
{
    // The widgets must exist first, because the busy callback and the banner set by refreshList
    // use them. The cancel query and onBusyChanged are in place before refreshList starts the
    // first job, so that they apply to that job too.
    buildUi();
    client.setCancelQuery([this] { return worker.isCancelled(); });
    worker.onBusyChanged = [this](bool busy) { onBusyChanged(busy); };
    refreshList();
}

RuleProtocolEditorDialog::~RuleProtocolEditorDialog()
{
    // A call under way ends at once instead of at its deadline.
    client.cancelCalls();
    // The jobs capture this and use client, so the running one has to end before the members are
    // destroyed.
    worker.cancelAndJoin();
}

void RuleProtocolEditorDialog::setConfirmation(Confirmation value)
{
    // An empty value brings back the built-in question dialog, so confirm can call confirmation
    // without testing it first.
    confirmation = value ? std::move(value) : Confirmation(&RuleProtocolEditorDialog::confirmAction);
}

void RuleProtocolEditorDialog::buildUi()
{
    setObjectName(QStringLiteral("ruleProtocolEditorDialog"));
    setProperty("role", QStringLiteral("featureDialog"));
    setWindowTitle(QStringLiteral("自定义协议"));
    // The title bar hints are named one by one, so that only a title, a system menu and a close
    // button are asked for.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // Only the parent window and the windows above it are blocked; the application's other windows
    // stay usable.
    setWindowModality(Qt::WindowModal);
    setMinimumSize(960, 660);
    resize(1120, 700); // within a 1366x768 screen less its task bar and the title bar
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 14);
    layout->setSpacing(12);

    // The widgets here are created without a parent. Adding them to the dialog's layouts, the
    // splitter or the tabs makes them part of the dialog's object tree, which deletes them with
    // the dialog.
    banner = new QLabel;
    banner->setObjectName(QStringLiteral("protocolRuleStatusBanner"));
    banner->setProperty("role", QStringLiteral("bannerMuted"));
    // Banner texts can carry file names and center messages, so markup in them must show as plain
    // characters.
    banner->setTextFormat(Qt::PlainText);
    banner->setWordWrap(true);
    banner->setMinimumHeight(42);
    layout->addWidget(banner);
    directoryHint = new QLabel;
    directoryHint->setObjectName(QStringLiteral("protocolRuleDirectoryHint"));
    directoryHint->setProperty("role", QStringLiteral("faint"));
    directoryHint->setTextFormat(Qt::PlainText);
    directoryHint->setWordWrap(true);
    directoryHint->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(directoryHint);

    auto *splitter = new QSplitter(Qt::Horizontal);
    splitter->setHandleWidth(8);
    splitter->setChildrenCollapsible(false);
    layout->addWidget(splitter, 1);

    auto *listCard = new QGroupBox(QStringLiteral("协议列表"));
    listCard->setObjectName(QStringLiteral("protocolRuleListCard"));
    listCard->setProperty("role", QStringLiteral("card"));
    auto *listLayout = new QVBoxLayout(listCard);
    listLayout->setContentsMargins(12, 16, 12, 12);
    listLayout->setSpacing(10);
    ruleList = new QListWidget;
    ruleList->setObjectName(QStringLiteral("protocolRuleList"));
    ruleList->setAlternatingRowColors(true);
    ruleList->setMinimumWidth(286);
    listLayout->addWidget(ruleList, 1);
    auto *templateRow = new QHBoxLayout;
    templateCombo = new QComboBox;
    templateCombo->setObjectName(QStringLiteral("protocolRuleTemplateCombo"));
    templateCombo->setToolTip(QStringLiteral("选择与目标协议最接近的模板，新建后按需修改其中字段"));
    newButton = makeButton("protocolRuleNewButton", "新建", "secondary");
    templateRow->addWidget(templateCombo, 1);
    templateRow->addWidget(newButton);
    listLayout->addLayout(templateRow);
    auto *listButtons = new QHBoxLayout;
    refreshButton = makeButton("protocolRuleRefreshButton", "刷新", "secondary");
    deleteButton = makeButton("protocolRuleDeleteButton", "删除", "destructive");
    listButtons->addWidget(refreshButton);
    listButtons->addWidget(deleteButton);
    listLayout->addLayout(listButtons);
    splitter->addWidget(listCard);

    auto *right = new QWidget;
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(10, 0, 0, 0);
    rightLayout->setSpacing(8);
    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(QStringLiteral("文件名")));
    fileNameEdit = new QLineEdit;
    fileNameEdit->setObjectName(QStringLiteral("protocolRuleFileNameEdit"));
    fileNameEdit->setPlaceholderText(QStringLiteral("my_robot.json（仅支持字母、数字、下划线与连字符）"));
    nameRow->addWidget(fileNameEdit, 1);
    rightLayout->addLayout(nameRow);

    tabs = new QTabWidget;
    tabs->setObjectName(QStringLiteral("protocolRuleEditorTabs"));
    auto *contentTab = new QWidget;
    auto *contentLayout = new QVBoxLayout(contentTab);
    contentLayout->setContentsMargins(12, 12, 12, 12);
    contentLayout->setSpacing(10);
    contentEdit = monoEditor(QStringLiteral("在左侧选择一份规则进行编辑，或选择模板后点击「新建」。\n\n"
                                            "语法说明见 docs/protocols/custom_rule.md；\n"
                                            "各算法的输出字段与配置方式见 docs/protocols/algorithm_results.md。"));
    contentEdit->setObjectName(QStringLiteral("protocolRuleContentEdit"));
    // A tab is as wide as four spaces of the editor's own font, so this must come after monoEditor
    // has set that font; a later font change would need it again.
    contentEdit->setTabStopDistance(4 * QFontMetricsF(contentEdit->font()).horizontalAdvance(QLatin1Char(' ')));
    contentLayout->addWidget(contentEdit, 3);
    auto *diagnosticsCard = new QGroupBox(QStringLiteral("校验结果"));
    diagnosticsCard->setObjectName(QStringLiteral("protocolRuleDiagnosticsCard"));
    auto *diagnosticsLayout = new QVBoxLayout(diagnosticsCard);
    diagnosticsView = new QTextEdit;
    diagnosticsView->setObjectName(QStringLiteral("protocolRuleDiagnosticsView"));
    diagnosticsView->setReadOnly(true);
    diagnosticsView->setMinimumHeight(110);
    diagnosticsLayout->addWidget(diagnosticsView);
    contentLayout->addWidget(diagnosticsCard, 1);
    tabs->addTab(contentTab, QStringLiteral("规则内容"));

    auto *dryRunTab = new QWidget;
    auto *dryRunLayout = new QVBoxLayout(dryRunTab);
    dryRunLayout->setContentsMargins(12, 12, 12, 12);
    dryRunLayout->setSpacing(8);
    auto *form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setVerticalSpacing(10);
    directionCombo = new QComboBox;
    directionCombo->setObjectName(QStringLiteral("protocolRuleDryRunDirection"));
    // The second argument is the item data, "forward" or "trigger". onDirectionChanged compares it
    // and runDryRun sends it as the mode, so it must not be translated, unlike the visible text.
    directionCombo->addItem(QStringLiteral("结果转发（算法结果 → 外部系统）"), QStringLiteral("forward"));
    directionCombo->addItem(QStringLiteral("外部触发（接收报文 → 应答）"), QStringLiteral("trigger"));
    form->addRow(QStringLiteral("方向"), directionCombo);
    algoEdit = new QLineEdit(QStringLiteral("Skidlens"));
    algoEdit->setObjectName(QStringLiteral("protocolRuleDryRunAlgorithm"));
    form->addRow(QStringLiteral("算法名称"), algoEdit);
    sourceEdit = new QLineEdit(QStringLiteral("virt_0"));
    sourceEdit->setObjectName(QStringLiteral("protocolRuleDryRunSource"));
    form->addRow(QStringLiteral("虚拟相机"), sourceEdit);
    codeLabel = new QLabel(QStringLiteral("算法返回码"));
    codeSpin = new QSpinBox;
    codeSpin->setObjectName(QStringLiteral("protocolRuleDryRunCode"));
    codeSpin->setRange(-999, 999);
    form->addRow(codeLabel, codeSpin);
    requestLabel = new QLabel(QStringLiteral("外部请求报文"));
    requestEdit = monoEditor(QStringLiteral("{\"cmd\":\"SHOT\",\"camera\":\"virt_0\"}"));
    requestEdit->setObjectName(QStringLiteral("protocolRuleDryRunRequest"));
    requestEdit->setProperty("rq6_i18n_ignore", true);
    requestEdit->setMaximumHeight(80);
    form->addRow(requestLabel, requestEdit);
    resultEdit = monoEditor(QStringLiteral("{\"ret_code\":0,\"error_str\":\"成功\",\"results\":\"[...]\"}\n"
                                           "各算法的结果样例见 examples/algorithms/samples/"));
    resultEdit->setObjectName(QStringLiteral("protocolRuleDryRunResult"));
    resultEdit->setMaximumHeight(110);
    form->addRow(QStringLiteral("模拟算法结果"), resultEdit);
    dryRunLayout->addLayout(form);
    auto *dryRunRow = new QHBoxLayout;
    dryRunRow->addStretch(1);
    dryRunButton = makeButton("protocolRuleDryRunButton", "执行试运行", "primary");
    dryRunRow->addWidget(dryRunButton);
    dryRunLayout->addLayout(dryRunRow);
    dryRunLayout->addWidget(new QLabel(QStringLiteral("实际收发报文")));
    dryRunOutput = new QTextEdit;
    dryRunOutput->setObjectName(QStringLiteral("protocolRuleDryRunOutput"));
    dryRunOutput->setProperty("role", QStringLiteral("mono"));
    dryRunOutput->setReadOnly(true);
    dryRunOutput->setFont(fixedFont());
    dryRunLayout->addWidget(dryRunOutput, 1);
    tabs->addTab(dryRunTab, QStringLiteral("试运行"));
    rightLayout->addWidget(tabs, 1);
    splitter->addWidget(right);
    // The list keeps its width when the dialog grows and the editor side takes the extra room. The
    // starting sizes below, 320 + 800, add up to the 1120 pixels the dialog opens with.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({320, 800});

    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(0, 2, 0, 0);
    bottom->setSpacing(8);
    bottom->addStretch(1);
    validateButton = makeButton("protocolRuleValidateButton", "校验", "secondary");
    saveButton = makeButton("protocolRuleSaveButton", "保存并生效", "primary");
    // As the dialog's default button, this is also pressed by Enter in a line edit such as the
    // file name, so saveCurrent can start from there.
    saveButton->setDefault(true);
    closeButton = makeButton("protocolRuleCloseButton", "关闭", "secondary");
    bottom->addWidget(validateButton);
    bottom->addWidget(saveButton);
    bottom->addWidget(closeButton);
    layout->addLayout(bottom);

    // currentItemChanged also fires when code changes the current row. The functions that move the
    // row themselves therefore block the list's signals, or they would start opening a file.
    connect(ruleList, &QListWidget::currentItemChanged, this, &RuleProtocolEditorDialog::onRuleSelectionChanged);
    connect(refreshButton, &QPushButton::clicked, this, &RuleProtocolEditorDialog::refreshList);
    connect(newButton, &QPushButton::clicked, this, &RuleProtocolEditorDialog::createFromTemplate);
    connect(deleteButton, &QPushButton::clicked, this, &RuleProtocolEditorDialog::deleteCurrent);
    connect(validateButton, &QPushButton::clicked, this, &RuleProtocolEditorDialog::validateCurrent);
    connect(saveButton, &QPushButton::clicked, this, &RuleProtocolEditorDialog::saveCurrent);
    connect(dryRunButton, &QPushButton::clicked, this, &RuleProtocolEditorDialog::runDryRun);
    connect(closeButton, &QPushButton::clicked, this, &RuleProtocolEditorDialog::accept);
    // setText and setPlainText emit textChanged before they return, so loading, set around them in
    // clearEditor and loadEditor, is enough to keep a programmed change from counting as an edit.
    connect(fileNameEdit, &QLineEdit::textChanged, this, [this] {
        if (!loading)
            setDirty(true);
    });
    connect(contentEdit, &QPlainTextEdit::textChanged, this, [this] {
        if (!loading)
            setDirty(true);
    });
    connect(directionCombo, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &RuleProtocolEditorDialog::onDirectionChanged);
    // The combo box got its first item before the signal was connected, so the trigger fields are
    // hidden by this direct call.
    onDirectionChanged();
    clearEditor();
    // With this as the context object, the connection ends with the dialog and no language change
    // reaches a destroyed one.
    connect(&LanguageManager::instance(), &LanguageManager::languageChanged, this, [this] { retranslate(); });
    LanguageManager::retranslateTree(this);
}

void RuleProtocolEditorDialog::retranslate()
{
    LanguageManager::retranslateTree(this);
    // Before a first listing has arrived there is nothing to render, and renderListing would claim
    // that the rule directory does not exist. Once there is one, the rows, tooltips and the hint
    // are built again, since their texts are put together from center data.
    if (!listing.rules.empty() || !listing.templates.empty() || !listing.rules_dir.empty() ||
        !listing.searched_dirs.empty())
        renderListing();
    // The value does not change; the call rebuilds the button text in the new language together
    // with its star.
    setDirty(dirty);
}

void RuleProtocolEditorDialog::setBanner(const QString &text, bool ok, bool inProgress)
{
    banner->setText(LanguageManager::translate(text));
    // An error wins over inProgress: with ok false the banner takes the error style whatever the
    // third argument is. inProgress only chooses between the muted and the success style.
    rq6protocols::setStyleRole(banner, !ok ? "bannerErr" : inProgress ? "bannerMuted" : "bannerOk");
}

void RuleProtocolEditorDialog::setDirty(bool value)
{
    dirty = value;
    saveButton->setText(uiText("保存并生效") + (dirty ? QStringLiteral(" *") : QString()));
}

void RuleProtocolEditorDialog::clearEditor()
{
    // While loading is true, the textChanged handlers do not mark the text as changed. It is reset
    // before setDirty(false), which then puts the button text and the flag into their clean state.
    loading = true;
    currentFile.clear();
    fileNameEdit->clear();
    contentEdit->clear();
    loadedBytes.clear();
    loadedText.clear();
    loading = false;
    setDirty(false);
    diagnosticsView->clear();
}

void RuleProtocolEditorDialog::loadEditor(const QString &name, const std::string &content)
{
    loading = true;
    // The order matters little to the handlers, as loading holds them off, but all four values
    // must be set together: fileNameText relies on currentFile, and contentBytes on loadedText
    // belonging to loadedBytes.
    currentFile = name;
    fileNameEdit->setText(name);
    contentEdit->setPlainText(rq6protocols::ruleTextForEditor(content));
    loadedBytes = content;
    // The text is read back from the editor instead of being kept as it was set, because the
    // editor may hand it out differently, for example with line feeds for CRLF. Only then does an
    // untouched text compare equal in contentBytes.
    loadedText = contentEdit->toPlainText();
    loading = false;
    setDirty(false);
    diagnosticsView->clear();
    dryRunOutput->clear();
}

bool RuleProtocolEditorDialog::confirmDiscardChanges()
{
    // Without unsaved edits this is true and no question is shown. A yes does not reset dirty;
    // that is left to the load that follows, so a failed open keeps the edits and their mark.
    return !dirty || confirm(uiText("未保存的修改"), uiText("当前规则存在未保存的修改，继续后将丢失。是否继续？"), true);
}

bool RuleProtocolEditorDialog::confirm(const QString &title, const QString &text, bool destructive)
{
    // Every question of the dialog goes through this call, so a function given to setConfirmation
    // answers all of them.
    return confirmation(this, title, text, destructive);
}

bool RuleProtocolEditorDialog::confirmAction(QWidget *parent, const QString &title, const QString &text,
                                             bool destructive)
{
    return rq6protocols::confirmFeatureAction(parent, QStringLiteral("protocolRuleConfirmationDialog"), title, text, destructive);
}

QString RuleProtocolEditorDialog::fileNameText() const
{
    // A listed name left as it was opened names that file, blanks and all; only a typed name is trimmed.
    const QString text = fileNameEdit->text();
    // With " a.json" listed and open, the untouched field gives " a.json" back, while a typed "
    // b.json " gives "b.json".
    return text == currentFile && isListedFile(text) ? text : text.trimmed();
}

QString RuleProtocolEditorDialog::contentText() const { return contentEdit->toPlainText(); }

// An unchanged text gives the loaded bytes themselves, so a look at a rule followed by a save
// alters nothing in it, not even mixed line ends. A changed text is encoded again with the line
// end of the loaded first line: "a\r\nb" edited to "a\nbc" becomes "a\r\nbc".
std::string RuleProtocolEditorDialog::contentBytes() const
{
    const QString text = contentText();
    return text == loadedText ? loadedBytes : rq6protocols::ruleBytesForText(text, rq6protocols::ruleUsesCrlf(loadedBytes));
}

bool RuleProtocolEditorDialog::mayNameToCenter(const QString &name) const
{
    // The center's own listed name of the open file is written back as it is.
    return rq6protocols::isValidProtocolRuleFileName(name) || (name == currentFile && isListedFile(name));
}

bool RuleProtocolEditorDialog::isListedFile(const QString &name) const
{
    // This is an exact, case-sensitive match against the last listing received, unlike the
    // overwrite check in saveCurrent, which ignores letter case.
    for (const auto &rule : listing.rules) {
        if (QString::fromStdString(rule.file_name) == name)
            return true;
    }
    return false;
}

// The request text and the return code are shown for the trigger direction only. Hiding them does
// not clear them: runDryRun sends both fields in either direction.
void RuleProtocolEditorDialog::onDirectionChanged()
{
    const bool trigger = directionCombo->currentData().toString() == QLatin1String("trigger");
    requestLabel->setVisible(trigger);
    requestEdit->setVisible(trigger);
    codeLabel->setVisible(trigger);
    codeSpin->setVisible(trigger);
}

void RuleProtocolEditorDialog::onBusyChanged(bool busy)
{
    // The whole tab widget is disabled, and with it the rule text and the dry-run fields, so the
    // user cannot edit between the start of a job and its answer. That is why onSaved may clear
    // the dirty mark. The close button is left enabled; mayClose tells the user to wait.
    for (QWidget *widget : std::initializer_list<QWidget *>{refreshButton, newButton, deleteButton, validateButton,
                                                            saveButton, dryRunButton, ruleList, templateCombo,
                                                            fileNameEdit, tabs})
        widget->setEnabled(!busy);
}

void RuleProtocolEditorDialog::renderListing()
{
    if (!listing.rules_dir.empty()) {
        directoryHint->setText(uiText("规则目录：%1").arg(QString::fromStdString(listing.rules_dir)));
    } else {
        QStringList searched;
        for (const auto &dir : listing.searched_dirs)
            searched << QString::fromStdString(dir);
        directoryHint->setText(
            uiText("规则目录尚不存在，保存时将自动创建。已检索路径：%1").arg(searched.join(QStringLiteral("  "))));
    }

    // The chosen template is remembered by its key, as clear drops the items and a new listing may
    // order them differently. If the key is gone, findData gives -1 and the choice the combo box
    // made by itself stays.
    const QString rememberedKey = templateCombo->currentData().toString();
    templateCombo->clear();
    for (const auto &t : listing.templates) {
        templateCombo->addItem(localized(t.name), QString::fromStdString(t.key));
        templateCombo->setItemData(templateCombo->count() - 1, localized(t.description), Qt::ToolTipRole);
    }
    LanguageManager::resetComboItems(templateCombo);
    const int remembered = templateCombo->findData(rememberedKey);
    if (remembered >= 0)
        templateCombo->setCurrentIndex(remembered);

    // Clearing and refilling the list can change its current row. With the signals let through,
    // that could run onRuleSelectionChanged, which may ask about unsaved edits or open a file.
    const QSignalBlocker blocker(ruleList);
    ruleList->clear();
    for (const auto &rule : listing.rules) {
        auto *item = new QListWidgetItem(ruleItemText(rule), ruleList);
        item->setData(kFileNameRole, QString::fromStdString(rule.file_name));
        QString tip = QString::fromStdString(rule.file_name);
        if (!rule.description.empty())
            tip += QLatin1Char('\n') + localized(rule.description);
        // A rule that did not load is red and its tooltip lists the errors. A loaded rule with
        // warnings is only coloured amber; its warnings appear in the diagnostics once it is
        // validated.
        if (!rule.loaded) {
            item->setForeground(QColor(QStringLiteral("#F87171")));
            tip += QStringLiteral("\n\n") + uiText("该规则存在错误，当前不可用：") + QLatin1Char('\n');
            for (const auto &error : rule.errors)
                tip += QStringLiteral("• ") + localized(error) + QLatin1Char('\n');
        } else if (!rule.warnings.empty()) {
            item->setForeground(QColor(QStringLiteral("#FBBF24")));
        }
        // Center texts stay literal in the tooltip.
        item->setToolTip(Qt::convertFromPlainText(tip));
        // currentFile decides which row is marked, so callers that change the open file set it
        // before they render. A draft has no file yet, and no row is chosen for it here.
        if (QString::fromStdString(rule.file_name) == currentFile)
            ruleList->setCurrentItem(item);
    }
}

void RuleProtocolEditorDialog::selectListedFile(const QString &name)
{
    // Only the mark in the list moves here; the blocked signals keep the row from being opened. A
    // name that is not in the list, such as the empty one of a draft, leaves no row current.
    const QSignalBlocker blocker(ruleList);
    ruleList->setCurrentItem(nullptr);
    for (int i = 0; i < ruleList->count(); ++i) {
        if (ruleList->item(i)->data(kFileNameRole).toString() == name) {
            ruleList->setCurrentRow(i);
            break;
        }
    }
}

void RuleProtocolEditorDialog::onRuleSelectionChanged(QListWidgetItem *current, QListWidgetItem *previous)
{
    // The current item is null when the list has lost its current row; there is nothing to open
    // then, and the editor keeps its text.
    if (!current)
        return;
    const QString name = current->data(kFileNameRole).toString();
    // Coming back to the file that is already open must neither ask about its edits nor load it
    // over them.
    if (name == currentFile)
        return;
    if (confirmDiscardChanges()) {
        openRule(name);
        return;
    }
    // The user wants to keep the edits, but the list has already moved on. The mark goes back to
    // the earlier row, or to none if previous is null, without starting this handler again.
    const QSignalBlocker blocker(ruleList);
    ruleList->setCurrentItem(previous);
}

void RuleProtocolEditorDialog::createFromTemplate()
{
    if (!confirmDiscardChanges())
        return;
    const QString key = templateCombo->currentData().toString();
    const algPlatform::GrpcTypes::ProtocolRuleTemplateInfo *chosen = nullptr;
    for (const auto &t : listing.templates) {
        // An empty combo box has the index -1 and an empty key; the index test keeps that from
        // matching a template whose own key is empty.
        if (templateCombo->currentIndex() >= 0 && QString::fromStdString(t.key) == key) {
            // The pointer leads into listing.templates and would dangle once listing is replaced,
            // so it is used within this call only and not kept.
            chosen = &t;
            break;
        }
    }
    if (!chosen) {
        setBanner(uiText("暂无可用模板，请先点击「刷新」连接中台"), false);
        return;
    }
    const QString proposal = rq6protocols::proposeRuleFileName(QString::fromStdString(chosen->key), listing.rules);
    {
        // No listed file belongs to the draft, so the list loses its mark. A later click on any
        // row then counts as a change and leads to the question about unsaved edits.
        const QSignalBlocker blocker(ruleList);
        ruleList->setCurrentItem(nullptr);
    }
    loadEditor(proposal, chosen->content);
    // loadEditor has just stored the proposed name as the open file. Clearing it marks the text as
    // a draft: saveCurrent then checks the name against the listing and asks for no rename.
    // setDirty(true) must also follow loadEditor, which ends with a clean state, so that closing
    // asks before the draft is lost.
    currentFile.clear();
    setDirty(true);
    tabs->setCurrentIndex(0);
    contentEdit->setFocus();
    setBanner(uiText("已基于模板「%1」生成草稿，编辑完成后点击「保存并生效」").arg(localized(chosen->name)), true);
}

void RuleProtocolEditorDialog::refreshList()
{
    // Host and port are copied so that the job works with values of its own. The editor is not
    // touched by a refresh, which is why it needs no question about unsaved edits.
    const std::string hostText = host.toStdString();
    const auto portValue = static_cast<uint16_t>(port);
    const bool started = worker.start([this, hostText, portValue](DialogWorker::Ctx &ctx) {
        const bool connectedNow = client.connect(hostText, portValue);
        // The later jobs do not connect by themselves; they read this value and skip their call
        // when it is false.
        connected = connectedNow;
        // Code -1 is the status for a call that was not made or not completed. It stays in place
        // when the connection failed or the job was cancelled, and onValidated and onSaved tell it
        // from an answer about the rule.
        Status status{-1, "not connected"};
        ProtocolRuleListInfo newListing;
        if (connectedNow && !ctx.isCancelled())
            status = client.listProtocolRules(newListing, kListDeadlineMs);
        ctx.post([this, connectedNow, status, newListing] { onListed(connectedNow, status, newListing); });
    });
    // The progress text appears only if the job was accepted; otherwise the banner keeps what it
    // said.
    if (started)
        setBanner(uiText("正在读取中台协议配置…"), true, true);
}

void RuleProtocolEditorDialog::onListed(bool connectedNow, const Status &status, const ProtocolRuleListInfo &newListing)
{
    // On either failure below, listing and the rows stay as they were, so a lost connection does
    // not empty the list.
    if (!connectedNow) {
        setBanner(uiText("连接中台失败：%1:%2").arg(host).arg(port), false);
        return;
    }
    if (status.code != 0) {
        setBanner(uiText("读取自定义协议失败：%1").arg(callFailure(status.message, Awaited::Listing)), false);
        return;
    }
    // renderListing reads the member and not the argument, so the new listing has to be stored
    // first.
    listing = newListing;
    renderListing();
    setBanner(translatePlural(QStringLiteral("自定义协议共 %n 份"), int(listing.rules.size())), true);
}

void RuleProtocolEditorDialog::openRule(const QString &fileName)
{
    const std::string name = fileName.toStdString();
    worker.start([this, name](DialogWorker::Ctx &ctx) {
        Status status{-1, "not connected"};
        std::string content;
        if (connected && !ctx.isCancelled())
            status = client.getProtocolRule(name, content, kOpenDeadlineMs);
        const QString qname = QString::fromStdString(name);
        ctx.post([this, status, content, qname] { onOpened(status, content, qname); });
        // The rule is validated after a successful open, but as a later step put into
        // ctx.deferred, since it starts a job of its own. It receives the name and the bytes
        // because the editor may show something else by then.
        if (status.code == 0 && !ctx.isCancelled() && ctx.deferred)
            ctx.deferred->push_back([this, qname, content] { validateIfUnchanged(qname, content); });
    });
}

void RuleProtocolEditorDialog::onOpened(const Status &status, const std::string &content, const QString &fileName)
{
    if (status.code != 0) {
        // The click has already moved the list to the file that failed to open, while the editor
        // still shows the earlier one. The mark returns to that one.
        selectListedFile(currentFile);
        setBanner(uiText("打开失败：%1").arg(callFailure(status.message, Awaited::Listing)), false);
        return;
    }
    loadEditor(fileName, content);
}

void RuleProtocolEditorDialog::validateIfUnchanged(const QString &name, const std::string &content)
{
    // Three things must still hold: the same file is open, it was loaded with the same bytes, and
    // the text has not been edited. Otherwise the result would describe a text the user did not
    // just open, and the validation is dropped.
    if (currentFile == name && loadedBytes == content && contentText() == loadedText)
        validateCurrent();
}

// Goes through the same client call as saveCurrent, but with true as the third argument and no
// name to rename from. The text sent is the one in the editor, edits included, and onValidated
// leaves dirty, currentFile and listing alone.
void RuleProtocolEditorDialog::validateCurrent()
{
    const QString content = contentText();
    if (content.trimmed().isEmpty()) {
        setBanner(uiText("规则内容为空"), false);
        return;
    }
    // An unusable name is not sent at all; the rule is still validated on its own.
    QString name = fileNameText();
    if (!mayNameToCenter(name))
        name.clear();
    const std::string nameText = name.toStdString();
    const std::string contentUtf8 = contentBytes();
    worker.start([this, nameText, contentUtf8](DialogWorker::Ctx &ctx) {
        Status status{-1, "not connected"};
        SaveProtocolRuleResult result;
        if (connected && !ctx.isCancelled())
            status = client.saveProtocolRule(nameText, contentUtf8, true, std::string(), result, kSaveDeadlineMs);
        ctx.post([this, status, result] { onValidated(status, result); });
    });
}

void RuleProtocolEditorDialog::onValidated(const Status &status, const SaveProtocolRuleResult &result)
{
    const bool ok = status.code == 0;
    if (status.code == -1) {
        // The call did not complete: nothing is known about the rule itself.
        const QString text = uiText("校验失败：%1").arg(callFailure(status.message, Awaited::Request));
        renderDiagnostics({}, {}, text, false);
        setBanner(text, false);
    } else {
        // Any other code than -1 is an answer about the rule, so the errors and warnings in result
        // belong to this text. Warnings are shown even when the rule passed.
        const QString summary = ok ? uiText("校验通过：协议 id = %1").arg(QString::fromStdString(result.id))
                                   : uiText("校验未通过，请先修正以下问题");
        renderDiagnostics(result.errors, result.warnings, summary, ok);
        setBanner(ok ? uiText("校验通过") : uiText("校验不通过"), ok);
    }
    // The diagnostics are on the first tab, so it is brought to the front. This also happens after
    // a rule is opened, as that ends in a validation.
    tabs->setCurrentIndex(0);
}

// The checks run from cheap to costly: name given, content not blank, name usable, and only then
// the overwrite question, so the user is not asked about a save that could not start.
void RuleProtocolEditorDialog::saveCurrent()
{
    const QString name = fileNameText();
    if (name.isEmpty()) {
        setBanner(uiText("请先填写文件名"), false);
        fileNameEdit->setFocus();
        return;
    }
    const QString content = contentText();
    if (content.trimmed().isEmpty()) {
        setBanner(uiText("规则内容为空"), false);
        return;
    }
    if (!mayNameToCenter(name)) {
        setBanner(LanguageManager::translate(rq6protocols::invalidProtocolRuleFileNameText()).arg(name), false);
        return;
    }
    // Saving to the open file itself needs no question. For another name the listing is searched
    // without regard to letter case, as in proposeRuleFileName, so going from a.json to A.json
    // asks as well.
    if (name != currentFile) {
        bool exists = false;
        for (const auto &rule : listing.rules)
            exists = exists || QString::fromStdString(rule.file_name).compare(name, Qt::CaseInsensitive) == 0;
        if (exists && !confirm(uiText("覆盖确认"),
                               uiText("%1 已存在，保存将覆盖该文件（原文件保留 .bak 备份）。是否继续？").arg(name), true))
            return;
    }
    // Only a file the center listed is renamed.
    const QString renameFrom =
        !currentFile.isEmpty() && currentFile != name && isListedFile(currentFile) ? currentFile : QString();
    const std::string nameText = name.toStdString();
    const std::string contentUtf8 = contentBytes();
    const std::string renameText = renameFrom.toStdString();
    worker.start([this, nameText, contentUtf8, renameText](DialogWorker::Ctx &ctx) {
        Status status{-1, "not connected"};
        SaveProtocolRuleResult result;
        ProtocolRuleListInfo newListing;
        bool reloaded = false;
        if (connected && !ctx.isCancelled()) {
            status = client.saveProtocolRule(nameText, contentUtf8, false, renameText, result, kSaveDeadlineMs);
            if (status.code == 0 && !ctx.isCancelled())
                reloaded = client.listProtocolRules(newListing, kListDeadlineMs).code == 0;
        }
        const QString saved = QString::fromStdString(nameText);
        ctx.post([this, status, result, newListing, reloaded, saved] {
            onSaved(status, result, newListing, reloaded, saved);
        });
    });
}

void RuleProtocolEditorDialog::onSaved(const Status &status, const SaveProtocolRuleResult &result,
                                       const ProtocolRuleListInfo &newListing, bool reloaded, const QString &fileName)
{
    // Nothing else is changed on failure: the text stays marked as unsaved and currentFile keeps
    // its name, so the user can correct the rule and save again.
    if (status.code != 0) {
        const QString failure = uiText("保存失败：%1").arg(callFailure(status.message, Awaited::Request));
        // A call that did not complete says nothing about errors in the rule.
        renderDiagnostics(result.errors, result.warnings, status.code == -1 ? failure : uiText("未保存：规则存在错误"),
                          false);
        setBanner(failure, false);
        tabs->setCurrentIndex(0);
        return;
    }
    // This comes before renderListing, which marks the row of currentFile; after a save under a
    // new name that is the new row. loadedText and loadedBytes stay as loaded, and contentBytes
    // goes on giving the same bytes for the same text.
    currentFile = fileName;
    setDirty(false);
    renderDiagnostics({}, result.warnings,
                      uiText("已保存：协议 id = %1，可在「通讯方式」下拉中选用").arg(QString::fromStdString(result.id)), true);
    if (reloaded) {
        listing = newListing;
        renderListing();
    }
    setBanner(uiText("已保存到 %1").arg(QString::fromStdString(result.saved_path)), true);
    // Sent last, when the dialog's own state and list are up to date, so that a receiver which
    // looks at the dialog finds the result of the save.
    emit rulesChanged();
}

void RuleProtocolEditorDialog::deleteCurrent()
{
    // The row chosen in the list decides what is deleted, not the file name field, which may hold
    // a name the user is still typing.
    QListWidgetItem *item = ruleList->currentItem();
    if (!item) {
        setBanner(uiText("先在左边选一份要删的协议"), false);
        return;
    }
    const QString name = item->data(kFileNameRole).toString();
    // The name is compared with the listing once more, so that a delete request carries a name
    // from the center's last list.
    if (!isListedFile(name))
        return;
    if (!confirm(uiText("删除确认"),
                 uiText("删除 %1？\n\n文件会留一份 .bak 在规则目录里，但正在用这个协议的转发/触发条目会失效。").arg(name),
                 true))
        return;
    const std::string nameText = name.toStdString();
    worker.start([this, nameText](DialogWorker::Ctx &ctx) {
        Status status{-1, "not connected"};
        ProtocolRuleListInfo newListing;
        bool reloaded = false;
        if (connected && !ctx.isCancelled()) {
            status = client.deleteProtocolRule(nameText, kDeleteDeadlineMs);
            if (status.code == 0 && !ctx.isCancelled())
                reloaded = client.listProtocolRules(newListing, kListDeadlineMs).code == 0;
        }
        ctx.post([this, status, newListing, reloaded] { onDeleted(status, newListing, reloaded); });
    });
}

void RuleProtocolEditorDialog::onDeleted(const Status &status, const ProtocolRuleListInfo &newListing, bool reloaded)
{
    if (status.code != 0) {
        setBanner(uiText("删除失败：%1").arg(callFailure(status.message, Awaited::Request)), false);
        return;
    }
    // Clearing the editor empties currentFile first, so the renderListing that follows does not
    // look for the deleted file.
    clearEditor();
    if (reloaded) {
        listing = newListing;
        renderListing();
    }
    setBanner(uiText("已删除（规则目录里留有 .bak）"), true);
    emit rulesChanged();
}

void RuleProtocolEditorDialog::runDryRun()
{
    const QString content = contentText();
    if (content.trimmed().isEmpty()) {
        setBanner(uiText("规则内容为空"), false);
        return;
    }
    TestProtocolRuleRequestInfo request;
    // The text in the editor is tested, saved or not, and no file name goes with it. The two short
    // names are trimmed, while result and request are sent exactly as typed, because blanks and
    // line ends can be part of a message.
    request.content = contentBytes();
    request.mode = directionCombo->currentData().toString().toStdString();
    request.algo = algoEdit->text().trimmed().toStdString();
    request.source = sourceEdit->text().trimmed().toStdString();
    request.result = resultEdit->toPlainText().toStdString();
    request.request = requestEdit->toPlainText().toStdString();
    request.code = codeSpin->value();
    worker.start([this, request](DialogWorker::Ctx &ctx) {
        Status status{-1, "not connected"};
        TestProtocolRuleResult result;
        if (connected && !ctx.isCancelled())
            status = client.testProtocolRule(request, result, kDryRunDeadlineMs);
        ctx.post([this, status, result] { showDryRunResult(status, result); });
    });
}

// The answer is read in a fixed order: rule errors first, whatever the status says; then anything
// that counts as a completed run; and last the failure of the call. Center texts are localized
// before they are escaped, so that the escaping does not alter the text to be translated.
void RuleProtocolEditorDialog::showDryRunResult(const Status &status, const TestProtocolRuleResult &result)
{
    auto escaped = [](const QString &text) { return escapeRuleHtml(text); };
    QString html;
    if (!result.errors.empty()) {
        html = QStringLiteral("<div style='color:#F87171;'><b>%1</b></div><ul>").arg(escaped(uiText("规则有错，没法干跑：")));
        for (const auto &error : result.errors)
            html += QStringLiteral("<li style='color:#F87171;'>%1</li>").arg(escaped(localized(error)));
        html += QStringLiteral("</ul>");
        dryRunOutput->setHtml(html);
        setBanner(uiText("干跑失败：规则有错"), false);
        return;
    }
    // Output or a suppressed run is shown even if the status is not 0, so the user still sees what
    // the rule produced.
    if (status.code == 0 || !result.output.empty() || result.suppressed) {
        if (!result.notes.empty()) {
            html += QStringLiteral("<div style='color:#94A3B8;'><b>%1</b></div><ul style='margin:2px 0 8px 0;'>")
                        .arg(escaped(uiText("解析出的触发请求：")));
            for (const auto &note : result.notes)
                html += QStringLiteral("<li>%1</li>").arg(escaped(localized(note)));
            html += QStringLiteral("</ul>");
        }
        const QString message = localized(result.message);
        // Nothing would be sent in this run, so the message takes the place of the output and the
        // banner reports a success, not a failure.
        if (result.suppressed) {
            html += QStringLiteral("<div style='color:#FBBF24;'><b>%1</b></div>").arg(escaped(message));
            dryRunOutput->setHtml(html);
            setBanner(uiText("干跑完成：本次不发送"), true);
            return;
        }
        html += QStringLiteral("<div style='color:#4ADE80;'><b>%1</b></div>").arg(escaped(message));
        // The pre block keeps the blanks and line ends of the output, and pre-wrap breaks long
        // lines so that they fit the view.
        html += QStringLiteral("<pre style='white-space:pre-wrap;'>%1</pre>").arg(escaped(QString::fromStdString(result.output)));
        if (!result.output_hex.empty()) {
            html += QStringLiteral("<div style='color:#94A3B8;margin-top:6px;'>%1</div>")
                        .arg(escaped(uiText("十六进制（含不可见字节）：")));
            // The line breaks that formatHexDump puts after every sixteen pairs need the pre
            // block; in plain HTML they would run together into one line.
            html += QStringLiteral("<pre>%1</pre>").arg(escaped(rq6protocols::formatHexDump(QString::fromStdString(result.output_hex))));
        }
        dryRunOutput->setHtml(html);
        // The banner takes the unescaped message because it shows plain text; the escaped form
        // would appear there as "&lt;" and the like.
        setBanner(uiText("干跑完成：%1").arg(message), true);
        return;
    }
    const QString message = callFailure(status.message, Awaited::Request);
    dryRunOutput->setHtml(QStringLiteral("<div style='color:#F87171;'>%1</div>").arg(escaped(message)));
    setBanner(uiText("干跑失败：%1").arg(message), false);
}

QString RuleProtocolEditorDialog::renderDiagnosticsHtml(const std::vector<std::string> &errors,
                                                        const std::vector<std::string> &warnings,
                                                        const QString &summary, bool ok)
{
    // Colour and summary are filled in by one arg call with two values. Two calls in a row would
    // also replace a "%2" or similar that came in with the first value; here a "%1" inside the
    // summary stays as it is.
    QString html = QStringLiteral("<div style='color:%1;'><b>%2</b></div>")
                       .arg(ok ? QStringLiteral("#4ADE80") : QStringLiteral("#F87171"), escapeRuleHtml(summary));
    if (!errors.empty()) {
        html += QStringLiteral("<ul style='margin:4px 0 0 0;'>");
        for (const auto &error : errors)
            html += QStringLiteral("<li style='color:#F87171;'>%1</li>").arg(escapeRuleHtml(localized(error)));
        html += QStringLiteral("</ul>");
    }
    if (!warnings.empty()) {
        html += QStringLiteral("<div style='margin-top:6px;color:#FBBF24;'>%1</div>")
                    .arg(escapeRuleHtml(uiText("警告（不影响保存，但通常意味着配置有误）：")));
        html += QStringLiteral("<ul style='margin:2px 0 0 0;'>");
        for (const auto &warning : warnings)
            html += QStringLiteral("<li style='color:#FBBF24;'>%1</li>").arg(escapeRuleHtml(localized(warning)));
        html += QStringLiteral("</ul>");
    }
    // The result depends on the arguments and the current language alone; an empty list leaves out
    // its whole section, heading included.
    return html;
}

void RuleProtocolEditorDialog::renderDiagnostics(const std::vector<std::string> &errors,
                                                 const std::vector<std::string> &warnings, const QString &summary,
                                                 bool ok)
{
    // setHtml replaces the earlier report, so results of two checks do not mix.
    diagnosticsView->setHtml(renderDiagnosticsHtml(errors, warnings, summary, ok));
}

bool RuleProtocolEditorDialog::mayClose()
{
    // A running job is tested before the unsaved edits, so the user is not asked to discard them
    // for a close that would be refused anyway.
    if (worker.isBusy()) {
        setBanner(uiText("中台操作尚未完成，请稍候再关闭"), false);
        return false;
    }
    return confirmDiscardChanges();
}

// The close button ends here. Without this override QDialog would close at once and the edits
// would be lost without a question.
void RuleProtocolEditorDialog::accept()
{
    if (mayClose())
        QDialog::accept();
}

// Escape and the title bar's close button arrive here, as QDialog turns both into reject, so they
// pass the same test as the close button.
void RuleProtocolEditorDialog::reject()
{
    if (mayClose())
        QDialog::reject();
}
