#include "batch/BatchCenterUpgradeDialog.h"

#include "app/i18n/LanguageManager.h"
#include "app/widgets/RecordView.h"

#include "batch/BatchStyle.h"
#include "batch/BatchText.h"
#include "params/SdkPresets.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QScreen>
#include <QSpinBox>
#include <QStandardPaths>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace rq6batch {
namespace {

constexpr int kLogBlocks = 3000;

QLabel *makeLabel(const QString &text, const char *objectName, bool wrap = false) {
    auto *label = new QLabel(text);
    if (objectName) label->setObjectName(QLatin1String(objectName));
    label->setWordWrap(wrap);
    return label;
}

QFrame *makePanel(const char *objectName) {
    auto *frame = new QFrame;
    frame->setObjectName(QLatin1String(objectName));
    return frame;
}

void setupTable(QTableWidget *table, const QStringList &headers, int rowHeight, bool selectable) {
    table->setColumnCount(headers.size());
    table->setHorizontalHeaderLabels(headers);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    if (selectable) {
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        table->setSelectionMode(QAbstractItemView::SingleSelection);
    } else {
        table->setSelectionMode(QAbstractItemView::NoSelection);
    }
    table->setAlternatingRowColors(true);
    table->setShowGrid(false);
    table->setWordWrap(false);
    table->verticalHeader()->setVisible(false);
    table->verticalHeader()->setDefaultSectionSize(rowHeight);
    auto *header = table->horizontalHeader();
    for (int c = 0; c < 3; ++c) header->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(3, QHeaderView::Stretch);
}

} // namespace

BatchDialogGeometry batchDialogGeometry(const QSize &available) {
    const int width = std::clamp(available.width() - 48, 900, 1180);
    const int height = std::clamp(available.height() - 48, 640, 780);
    return {QSize(width, height), QSize(std::min(width, 920), 640)};
}

BatchCenterUpgradeDialog::BatchCenterUpgradeDialog(int initialPage, QWidget *parent, BatchPrompts prompts_)
    : QDialog(parent)
    , prompts(std::move(prompts_))
    , clock([] { return QTime::currentTime(); })
    , threadStarter(startThread)
    , backupBaseFolder([] {
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        return documents.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) : documents;
    }) {
    setWindowTitle(QStringLiteral("RQ6 批量工具"));
    setObjectName(QStringLiteral("batchManagerDialog"));
    const QScreen *screen = QGuiApplication::primaryScreen();
    const BatchDialogGeometry geometry = batchDialogGeometry(screen ? screen->availableGeometry().size() : QSize());
    setMinimumSize(geometry.minimum);
    resize(geometry.size);
    setStyleSheet(batchDialogStyleSheet());
    buildLayout();
    fitToLanguage();
    fillCommonParameters();
    fillPresets();
    loadRememberedSshPassword();
    connectSignals();
    pageTabs->setCurrentIndex(std::clamp(initialPage, 0, pageTabs->count() - 1));
    updateValueTypeLabel();
    updateUpgradeModeTexts();
    updateActionButtons();
}

BatchCenterUpgradeDialog::~BatchCenterUpgradeDialog() {
    requestCancel();
    joinBatchThread();
}

void BatchCenterUpgradeDialog::setClock(std::function<QTime()> c) {
    clock = std::move(c);
}

void BatchCenterUpgradeDialog::setThreadStarter(ThreadStarter starter) {
    threadStarter = starter ? std::move(starter) : ThreadStarter(startThread);
}

void BatchCenterUpgradeDialog::setParameterDeadlines(const ParameterDeadlines &d) {
    deadlines = d;
}

void BatchCenterUpgradeDialog::setBackupBaseFolder(std::function<QString()> folder) {
    backupBaseFolder = std::move(folder);
}

namespace {

// What a choice box of a page asks for, in characters.
constexpr int kChoiceBoxCharacters = 14;

// A page that scrolls down, never sideways: it asks its splitter for the width its page needs whole, so that on a
// narrow dialog the target panel beside it gives way instead of the page's right edge being cut.
class PageScrollArea : public QScrollArea {
public:
    QSize minimumSizeHint() const override {
        const QWidget *content = widget();
        if (!content) return QScrollArea::minimumSizeHint();
        const int width = std::max(content->minimumWidth(), content->minimumSizeHint().width()) +
                          verticalScrollBar()->sizeHint().width() + 2 * frameWidth();
        return QSize(width, QScrollArea::minimumSizeHint().height());
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        // A text of the page changed (a translation, a mode's texts): its width may have changed with it.
        if (watched == widget() && event->type() == QEvent::LayoutRequest) updateGeometry();
        return QScrollArea::eventFilter(watched, event);
    }
};

// On a 768-pixel screen the dialog is shorter than a page's content: the page scrolls instead of squeezing its
// fields and notes on top of each other.
QScrollArea *scrolled(QWidget *content) {
    // A page scrolls down, never sideways: its choice boxes ask for the width of a few characters instead of their
    // longest entry (the entries of the longer languages made a page wider than its area), and the open list still
    // shows every entry whole.
    for (QComboBox *combo : content->findChildren<QComboBox *>()) {
        // A box that was built to show every entry whole (the algorithm) keeps asking for its longest one.
        if (combo->sizeAdjustPolicy() == QComboBox::AdjustToContents) continue;
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        combo->setMinimumContentsLength(std::max(combo->minimumContentsLength(), kChoiceBoxCharacters));
    }
    auto *area = new PageScrollArea;
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setMaximumWidth(content->maximumWidth());
    area->setWidget(content);
    return area;
}

// A list that asks for no more height than its minimum and takes the room that is left: at the usual taller wish of
// an editor the target panel outgrew the room above the splitter, and the hint under the list was scrolled out of
// sight on a 768-pixel screen.
class ShortListEdit : public QPlainTextEdit {
public:
    QSize sizeHint() const override { return QSize(QPlainTextEdit::sizeHint().width(), minimumHeight()); }
};

// A table as wide as its column titles at least, each whole: a page narrower than them cut the last title at the
// table's edge ("Tar"). Titles change with the language after the table was built.
void keepTitlesWhole(QTableWidget *table) {
    const auto fit = [table] {
        const QHeaderView *header = table->horizontalHeader();
        int width = 2 * table->frameWidth();
        for (int c = 0; c < header->count(); ++c) width += header->sectionSizeHint(c);
        table->setMinimumWidth(width);
    };
    QObject::connect(table->model(), &QAbstractItemModel::headerDataChanged, table, fit);
    fit();
}

// A table that asks for no more height than its minimum: the page it sits on gives it the room that is left, and
// the page's fields above it stay in sight.
class ShortTable : public QTableWidget {
public:
    QSize sizeHint() const override { return QSize(QTableWidget::sizeHint().width(), minimumHeight()); }
};

// The height of a table with room for `rows` rows, with everything the style sheet puts around them and a sideways
// scroll bar.
int heightForRows(const QTableWidget *table, int rows) {
    const QHeaderView *header = table->horizontalHeader();
    const int headerHeight = std::max(header->sizeHint().height(), header->fontMetrics().height() + 8);
    return headerHeight + rows * table->verticalHeader()->defaultSectionSize() +
           table->horizontalScrollBar()->sizeHint().height() + 2 * table->frameWidth() + 2;
}

// The device table and the log below the page ask for no more height than their minimum (room for three rows):
// when the window is short they are what gives way, and the page keeps its fields and rows in sight.
class RowsBelowSplitter : public QSplitter {
public:
    using QSplitter::QSplitter;
    QSize sizeHint() const override { return QSize(QSplitter::sizeHint().width(), minimumSizeHint().height()); }
};

} // namespace

void BatchCenterUpgradeDialog::buildLayout() {
    auto *root = new QVBoxLayout(this);
    // On a 768-pixel screen the height is what runs short, so the frame keeps its margins and gaps small, and the
    // title heads the left column, whose list needs less height than the page beside it.
    root->setContentsMargins(18, 10, 18, 8);
    root->setSpacing(6);

    auto *header = new QVBoxLayout;
    header->setContentsMargins(2, 0, 2, 0);
    header->setSpacing(2);
    header->addWidget(makeLabel(QStringLiteral("批量工具"), "pageTitle"));
    header->addWidget(makeLabel(QStringLiteral("集中完成相机参数、算法参数、协议文件下发与中台升级"), "pageSubtitle", true));
    header->addSpacing(4);
    header->addWidget(makeLabel(QStringLiteral("●  批量操作 · 逐台记录结果"), "securityBadge"), 0, Qt::AlignLeft);

    pageTabs = new QTabWidget;
    pageTabs->setDocumentMode(true);
    // Every tab title in sight: the bar asks for the room of all of them instead of scrolling some out of sight.
    pageTabs->tabBar()->setUsesScrollButtons(false);
    pageTabs->tabBar()->setElideMode(Qt::ElideNone);
    // The titles' weight is the bar's own font, not a style sheet rule of its tabs: the bar sizes each tab with its
    // own font, and drew bold titles cut at both ends in tabs measured for regular ones.
    QFont tabTitles = pageTabs->tabBar()->font();
    tabTitles.setWeight(QFont::DemiBold);
    pageTabs->tabBar()->setFont(tabTitles);
    pageTabs->addTab(scrolled(buildParameterPage()), QStringLiteral("算法参数管理"));
    pageTabs->addTab(scrolled(buildUpgradePage()), QStringLiteral("中台批量升级"));
    pageTabs->addTab(scrolled(buildProtocolPage()), QStringLiteral("协议文件上传"));
    pageTabs->addTab(scrolled(buildCameraPage()), QStringLiteral("相机参数"));

    // The target list and the run's status share the left column, so that every field of the list is in sight, and
    // the page gets the height the status panel took beside the device table. Below the page, the device table and
    // the log keep room for three rows and give the rest to the page.
    auto *left = new QWidget;
    auto *leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    leftColumn->setSpacing(8);
    leftColumn->addLayout(header);
    leftColumn->addWidget(scrolled(buildTargetPanel()), 1);
    leftColumn->addWidget(buildStatusPanel());

    auto *bottom = new RowsBelowSplitter(Qt::Horizontal);
    bottom->setChildrenCollapsible(false);
    bottom->addWidget(buildDevicePanel());
    bottom->addWidget(buildLogPanel());
    bottom->setStretchFactor(0, 3);
    bottom->setStretchFactor(1, 2);
    bottom->setSizes({480, 320});
    auto *right = new QWidget;
    auto *rightColumn = new QVBoxLayout(right);
    rightColumn->setContentsMargins(0, 0, 0, 0);
    rightColumn->setSpacing(10);
    rightColumn->addWidget(pageTabs, 7);
    rightColumn->addWidget(bottom, 2);

    auto *middle = new QSplitter(Qt::Horizontal);
    middle->setChildrenCollapsible(false);
    middle->addWidget(left);
    middle->addWidget(right);
    middle->setStretchFactor(0, 0);
    middle->setStretchFactor(1, 1);
    middle->setSizes({330, 820});
    root->addWidget(middle, 1);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 1, 0, 0);
    buttons->setSpacing(8);
    startButton = new QPushButton;
    startButton->setObjectName(QStringLiteral("primaryButton"));
    startButton->setDefault(true);
    applyButton = new QPushButton(QStringLiteral("确认下发"));
    applyButton->setObjectName(QStringLiteral("successButton"));
    rollbackButton = new QPushButton(QStringLiteral("回滚本次下发"));
    cancelButton = new QPushButton(QStringLiteral("取消任务"));
    cancelButton->setObjectName(QStringLiteral("dangerButton"));
    closeButton = new QPushButton(QStringLiteral("关闭"));
    closeButton->setObjectName(QStringLiteral("ghostButton"));
    closeButton->setAutoDefault(false);
    for (QPushButton *b : {startButton, applyButton, rollbackButton, cancelButton}) buttons->addWidget(b);
    // The note speaks of the apply and the rollback, so it stands beside their buttons (and leaves with them) rather
    // than above the preview, whose rows it pushed out of sight.
    applyNoteLabel =
        makeLabel(QStringLiteral("下发前自动备份并校验配置；完成后自动回读，可随时回滚。"), "applyNote", true);
    buttons->addWidget(applyNoteLabel, 1);
    buttons->addStretch();
    buttons->addWidget(closeButton);
    applyButton->setEnabled(false);
    rollbackButton->setEnabled(false);
    cancelButton->hide();
    root->addLayout(buttons);
}

QWidget *BatchCenterUpgradeDialog::buildTargetPanel() {
    QFrame *panel = makePanel("panel");
    panel->setMinimumWidth(285);
    panel->setMaximumWidth(390);
    auto *v = new QVBoxLayout(panel);
    v->setContentsMargins(16, 15, 16, 14);
    v->setSpacing(9);
    auto *row = new QHBoxLayout;
    row->addWidget(makeLabel(QStringLiteral("管理目标"), "sectionTitle"));
    row->addStretch();
    row->addWidget(makeLabel(QStringLiteral("支持批量范围"), "microBadge"));
    v->addLayout(row);
    v->addWidget(makeLabel(QStringLiteral("每行填写一个中台地址，也可填写连续 IP 范围。"), "sectionHint", true));
    targetsEdit = new ShortListEdit;
    targetsEdit->setPlaceholderText(QStringLiteral("192.168.1.10\n192.168.1.11:50051\n192.168.1.10-30"));
    v->addWidget(targetsEdit, 1);
    v->addWidget(makeLabel(QStringLiteral("换行、逗号、分号均可分隔；# 后内容作为注释忽略"), "fieldHint", true));
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(5);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    // Two columns of half the panel: the longer languages wrap these captions instead of cutting them.
    grid->addWidget(makeLabel(QStringLiteral("中台默认端口"), "fieldLabel", true), 0, 0, Qt::AlignBottom);
    grid->addWidget(makeLabel(QStringLiteral("并发设备数"), "fieldLabel", true), 0, 1, Qt::AlignBottom);
    centerPortSpin = new QSpinBox;
    centerPortSpin->setRange(1, 65535);
    centerPortSpin->setValue(50051);
    centerPortSpin->setToolTip(QStringLiteral("中台 gRPC 端口；虚拟相机端口由中台自动获取，无需填写"));
    concurrencySpin = new QSpinBox;
    concurrencySpin->setRange(1, 32);
    concurrencySpin->setValue(4);
    concurrencySpin->setToolTip(QStringLiteral("同时连接和处理的中台数量"));
    grid->addWidget(centerPortSpin, 1, 0);
    grid->addWidget(concurrencySpin, 1, 1);
    v->addLayout(grid);
    return panel;
}

QWidget *BatchCenterUpgradeDialog::buildParameterPage() {
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("parameterPage"));
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(12, 6, 12, 6);
    v->setSpacing(5);
    // Each caption before its field, each note under it: captions above the fields and notes beside each other
    // pushed the preview's rows out of sight on a 768-pixel screen. The algorithm has the whole width of its row (a
    // third of the page cut its longer names, "Stock slot detection Tallyf"), and the page's hint the rest of it.
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(5);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    grid->addWidget(makeLabel(QStringLiteral("目标算法"), "fieldLabel"), 0, 0);
    grid->addWidget(makeLabel(QStringLiteral("参数名"), "fieldLabel"), 1, 0);
    grid->addWidget(makeLabel(QStringLiteral("替换后的值"), "fieldLabel"), 1, 2);
    auto *algorithmRow = new QHBoxLayout;
    algorithmRow->setSpacing(12);
    algorithmCombo = new QComboBox;
    algorithmCombo->addItem(QStringLiteral("全部算法（谨慎使用）"), -1);
    for (int type = 1; type <= 6; ++type) algorithmCombo->addItem(batchAlgorithmLabel(type), type);
    algorithmCombo->setCurrentIndex(algorithmCombo->findData(5));
    // Every algorithm's name whole in the field, not only the one chosen: the user compares them before choosing.
    algorithmCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    algorithmCombo->setToolTip(QStringLiteral("只修改所选算法；默认库位检测，避免误改其它算法的同名参数"));
    // The field takes the width of its longest name first, in whatever language the names are put; the wrapping
    // hint has what is left. Qt's fitted width leaves the text no room for the pixel the label is drawn in from each
    // side, so the field keeps a few more.
    const auto fitAlgorithmNames = [combo = algorithmCombo] {
        combo->setMinimumWidth(0);
        combo->setMinimumWidth(combo->sizeHint().width() + 4);
    };
    fitAlgorithmNames();
    connect(algorithmCombo->model(), &QAbstractItemModel::dataChanged, algorithmCombo, fitAlgorithmNames);
    algorithmRow->addWidget(algorithmCombo);
    algorithmRow->addWidget(makeLabel(QStringLiteral("精确匹配参数名，并递归修改实际发生变化的值。"), "sectionHint", true), 1);
    grid->addLayout(algorithmRow, 0, 1, 1, 3);
    keyCombo = new QComboBox;
    keyCombo->setEditable(true);
    keyCombo->setInsertPolicy(QComboBox::NoInsert);
    keyCombo->setMaxVisibleItems(12);
    keyCombo->view()->setMinimumWidth(440);
    // The field is as narrow as a key: the placeholder says what to do in a few words, the tool tip says what the
    // list holds.
    keyCombo->lineEdit()->setPlaceholderText(QStringLiteral("选择或输入"));
    keyCombo->setToolTip(QStringLiteral("下拉选择常用库位参数；也可直接输入任意参数名"));
    expandKeysButton = new QPushButton(QStringLiteral("展开"));
    expandKeysButton->setObjectName(QStringLiteral("compactButton"));
    expandKeysButton->setFixedWidth(52);
    expandKeysButton->setToolTip(QStringLiteral("展开常用库位参数"));
    expandKeysButton->setAccessibleName(QStringLiteral("展开常用库位参数"));
    auto *keyRow = new QHBoxLayout;
    keyRow->setSpacing(5);
    keyRow->addWidget(keyCombo, 1);
    keyRow->addWidget(expandKeysButton);
    grid->addLayout(keyRow, 1, 1);
    valueEdit = new QLineEdit;
    // As narrow as the key beside it: one example in the field, all of them and the rule under the pointer.
    valueEdit->setPlaceholderText(QStringLiteral("例如：3 或 \"A01\""));
    valueEdit->setToolTip(QStringLiteral("例如：3、true、\"A01\"、[1,2]。普通未加引号文本按字符串处理"));
    grid->addWidget(valueEdit, 1, 3);
    commonKeyHint = makeLabel(QStringLiteral("常用参数仅列出库位检测项；选择后仍可修改参数名。"), "fieldHint", true);
    grid->addWidget(commonKeyHint, 2, 0, 1, 2, Qt::AlignTop);
    valuePreviewLabel = makeLabel(QString(), "valuePreview", true);
    grid->addWidget(valuePreviewLabel, 2, 2, 1, 2, Qt::AlignTop);
    v->addLayout(grid);
    auto *previewRow = new QHBoxLayout;
    previewRow->addWidget(makeLabel(QStringLiteral("变更预览"), "fieldLabel"));
    previewRow->addStretch();
    previewRow->addWidget(makeLabel(QStringLiteral("扫描后才可确认下发"), "fieldHint"));
    v->addLayout(previewRow);
    previewTable = new ShortTable;
    setupTable(previewTable,
               {QStringLiteral("中台地址"), QStringLiteral("虚拟相机"), QStringLiteral("算法"),
                QStringLiteral("JSON 路径"), QStringLiteral("原值"), QStringLiteral("目标值")},
               29, true);
    // The old value as wide as its title or cells, the new one taking the rest: at a fixed width the two did not
    // fit beside the path and the target's title was cut at the table's edge.
    previewTable->horizontalHeader()->setSectionResizeMode(4, QHeaderView::ResizeToContents);
    // The path takes its title's width at least (stretched, it was squeezed under it on a narrow page); the values'
    // columns beside it keep their width and the table scrolls sideways instead.
    previewTable->horizontalHeader()->setSectionResizeMode(3, QHeaderView::ResizeToContents);
    previewTable->horizontalHeader()->setStretchLastSection(true);
    // Stretched, the target's column never shrinks below the size it was last given, at first the header's default
    // (over 100 px), which ran past the edge of a narrow page and cut its centred title: its title's width instead,
    // in the language shown.
    QHeaderView *previewHeader = previewTable->horizontalHeader();
    const auto fitTargetColumn = [previewHeader] { previewHeader->resizeSection(5, previewHeader->sectionSizeHint(5)); };
    fitTargetColumn();
    connect(previewTable->model(), &QAbstractItemModel::headerDataChanged, previewTable, fitTargetColumn);
    keepTitlesWhole(previewTable);
    v->addWidget(previewTable, 1);
    return page;
}

QWidget *BatchCenterUpgradeDialog::buildUpgradePage() {
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("upgradePage"));
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(16, 10, 16, 10);
    v->setSpacing(6);
    v->addWidget(makeLabel(QStringLiteral("中台批量升级"), "sectionTitle"));
    upgradeHintLabel =
        makeLabel(QStringLiteral("通过 SSH 上传 .bin 全量升级包，校验后重启设备完成更新。"), "sectionHint", true);
    v->addWidget(upgradeHintLabel);
    auto *modeRow = new QHBoxLayout;
    modeRow->setSpacing(8);
    modeRow->addWidget(makeLabel(QStringLiteral("升级方式"), "fieldLabel"));
    upgradeModeCombo = new QComboBox;
    upgradeModeCombo->addItem(QStringLiteral("gRPC 中台增量升级（.tar.gz）"), 0);
    upgradeModeCombo->addItem(QStringLiteral("SSH 设备全量升级（.bin）"), 1);
    modeRow->addWidget(upgradeModeCombo, 1);
    v->addLayout(modeRow);
    auto *packageRow = new QHBoxLayout;
    packageRow->setSpacing(8);
    packageRow->addWidget(makeLabel(QStringLiteral("升级包"), "fieldLabel"));
    packageEdit = new QLineEdit;
    packageEdit->setReadOnly(true);
    packageEdit->setPlaceholderText(QStringLiteral("选择设备全量升级包（.bin）"));
    packageRow->addWidget(packageEdit, 1);
    choosePackageButton = new QPushButton(QStringLiteral("选择文件"));
    packageRow->addWidget(choosePackageButton);
    v->addLayout(packageRow);
    sshBox = new QWidget;
    auto *ssh = new QGridLayout(sshBox);
    ssh->setContentsMargins(0, 0, 0, 0);
    ssh->setHorizontalSpacing(10);
    ssh->setVerticalSpacing(5);
    ssh->setColumnStretch(4, 1);
    ssh->addWidget(makeLabel(QStringLiteral("SSH 账号  root"), nullptr), 0, 0);
    ssh->addWidget(makeLabel(QStringLiteral("SSH 端口"), nullptr), 0, 1);
    sshPortSpin = new QSpinBox;
    sshPortSpin->setRange(1, 65535);
    sshPortSpin->setValue(22);
    ssh->addWidget(sshPortSpin, 0, 2);
    // The password has a row of its own: its hint (a saved credential is used when it stays empty) is a sentence,
    // and the end of the account's row cut it ("…空欄のま").
    ssh->addWidget(makeLabel(QStringLiteral("SSH 密码"), nullptr), 1, 0);
    sshPasswordEdit = new QLineEdit;
    sshPasswordEdit->setEchoMode(QLineEdit::Password);
    sshPasswordEdit->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    ssh->addWidget(sshPasswordEdit, 1, 1, 1, 4);
    rememberCredentialCheck = new QCheckBox(QStringLiteral("记住到系统密钥环（不写配置文件和日志）"));
    rememberCredentialCheck->setChecked(true);
    ssh->addWidget(rememberCredentialCheck, 2, 0, 1, 5);
    v->addWidget(sshBox);
    upgradeStepsLabel =
        makeLabel(QStringLiteral("① SSH 上传    →    ② 校验并重命名    →    ③ 重启与健康确认"), "valuePreview");
    upgradeStepsLabel->setAlignment(Qt::AlignCenter);
    // The three steps take more than a line of a narrow page in the longer languages.
    upgradeStepsLabel->setWordWrap(true);
    v->addWidget(upgradeStepsLabel);
    upgradeNoteLabel = makeLabel(
        QStringLiteral(".bin 全量包上传后会自动改名为 /userdata/update.tar.gz，无需手动改名；请勿选择 gRPC 增量包。"),
        "upgradeNote", true);
    v->addWidget(upgradeNoteLabel);
    v->addStretch();
    return page;
}

QWidget *BatchCenterUpgradeDialog::buildProtocolPage() {
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("protocolPage"));
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(16, 15, 16, 14);
    v->setSpacing(10);
    v->addWidget(makeLabel(QStringLiteral("协议文件批量上传"), "sectionTitle"));
    v->addWidget(
        makeLabel(QStringLiteral("选择一份或多份协议规则 JSON，按原文件名上传到所有目标中台；每台中台都会逐份校验，"
                                 "成功后立即刷新可用协议目录。"),
                  "sectionHint", true));
    v->addWidget(makeLabel(QStringLiteral("协议规则文件"), "fieldLabel"));
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    protocolFilesView = new QPlainTextEdit;
    protocolFilesView->setReadOnly(true);
    protocolFilesView->setMinimumHeight(120);
    protocolFilesView->setPlaceholderText(QStringLiteral("可一次选择多份 .json 协议文件"));
    row->addWidget(protocolFilesView, 1);
    chooseProtocolFilesButton = new QPushButton(QStringLiteral("选择协议文件"));
    row->addWidget(chooseProtocolFilesButton, 0, Qt::AlignTop);
    v->addLayout(row);
    v->addWidget(makeLabel(
        QStringLiteral("同名文件会被覆盖，中台会保留 .bak 备份；校验失败的文件不会落盘。上传只刷新协议能力目录，"
                       "不会自动重启已在运行的协议实例。"),
        "safetyNote", true));
    v->addStretch();
    return page;
}

QWidget *BatchCenterUpgradeDialog::buildCameraPage() {
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("cameraParamsPage"));
    auto *v = new QVBoxLayout(page);
    v->addWidget(makeLabel(QStringLiteral("向左侧中台地址下发基础相机参数；按类型和相机 ID 匹配目标，逐台显示结果。"),
                           nullptr, true));
    auto *presetRow = new QHBoxLayout;
    cameraPresetCombo = new QComboBox;
    cameraPresetCombo->setObjectName(QStringLiteral("cameraPresetCombo"));
    presetRow->addWidget(cameraPresetCombo, 1);
    importTemplateButton = new QPushButton(QStringLiteral("导入 JSON 模板"));
    presetRow->addWidget(importTemplateButton);
    v->addLayout(presetRow);
    auto *filterRow = new QHBoxLayout;
    cameraTypeCombo = new QComboBox;
    for (const CameraKind &kind : kCameraKinds) cameraTypeCombo->addItem(QString::fromUtf8(kind.name), kind.type);
    cameraTypeCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    filterRow->addWidget(cameraTypeCombo);
    cameraIdEdit = new QLineEdit;
    // The field shares its row with the kind and a check box: the placeholder is short, the tool tip says it whole.
    cameraIdEdit->setPlaceholderText(QStringLiteral("相机 ID（留空为全部）"));
    cameraIdEdit->setToolTip(QStringLiteral("相机 ID；留空时匹配所选类型的全部相机"));
    filterRow->addWidget(cameraIdEdit, 1);
    resetStreamCheck = new QCheckBox(QStringLiteral("重置流后应用"));
    resetStreamCheck->setChecked(true);
    filterRow->addWidget(resetStreamCheck);
    v->addLayout(filterRow);
    cameraTemplateEdit = new QPlainTextEdit;
    cameraTemplateEdit->setObjectName(QStringLiteral("cameraTemplateJson"));
    cameraTemplateEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
    v->addWidget(cameraTemplateEdit, 1);
    v->addWidget(makeLabel(
        QStringLiteral(
            "QDS SDK 模板会执行打开、停流、参数下发、起流、关闭；成功表示设备接口返回成功。取消不会撤销已下发参数。"),
        nullptr, true));
    return page;
}

QWidget *BatchCenterUpgradeDialog::buildStatusPanel() {
    QFrame *panel = makePanel("statusPanel");
    panel->setMaximumWidth(390);
    // Caption beside value, one pair a row: the panel sits under the target list, as narrow as it.
    auto *grid = new QGridLayout(panel);
    grid->setContentsMargins(14, 9, 14, 10);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(5);
    grid->setColumnStretch(1, 1);
    const QStringList captions{QStringLiteral("任务状态"), QStringLiteral("总体完成"), QStringLiteral("当前进度"),
                               QStringLiteral("执行汇总")};
    statusValueLabel = makeLabel(QStringLiteral("尚未开始"), "statusValue", true);
    overallBar = new QProgressBar;
    overallBar->setRange(0, 1);
    overallBar->setValue(0);
    overallBar->setFormat(QStringLiteral("0 / 0"));
    currentBar = new QProgressBar;
    currentBar->setRange(0, 100);
    currentBar->setValue(0);
    currentBar->setFormat(QStringLiteral("%p%"));
    summaryLabel = makeLabel(QStringLiteral("待机"), "statusValue", true);
    const QList<QWidget *> values{statusValueLabel, overallBar, currentBar, summaryLabel};
    for (int r = 0; r < 4; ++r) {
        grid->addWidget(makeLabel(captions[r], "statusCaption"), r, 0, Qt::AlignLeft | Qt::AlignVCenter);
        grid->addWidget(values[r], r, 1);
    }
    return panel;
}

QWidget *BatchCenterUpgradeDialog::buildDevicePanel() {
    QFrame *panel = makePanel("panel");
    auto *v = new QVBoxLayout(panel);
    v->setContentsMargins(12, 6, 12, 6);
    v->setSpacing(4);
    auto *row = new QHBoxLayout;
    row->addWidget(makeLabel(QStringLiteral("设备状态"), "sectionTitle"));
    row->addStretch();
    row->addWidget(makeLabel(QStringLiteral("逐台显示执行结果"), "sectionHint"));
    v->addLayout(row);
    targetTable = new QTableWidget;
    setupTable(targetTable,
               {QStringLiteral("中台"), QStringLiteral("状态"), QStringLiteral("进度"), QStringLiteral("详情")}, 28,
               false);
    v->addWidget(targetTable);
    return panel;
}

QWidget *BatchCenterUpgradeDialog::buildLogPanel() {
    QFrame *panel = makePanel("panel");
    auto *v = new QVBoxLayout(panel);
    v->setContentsMargins(12, 6, 12, 6);
    v->setSpacing(4);
    v->addWidget(makeLabel(QStringLiteral("操作日志"), "sectionTitle"));
    logView = new rq6ui::RecordView;
    logView->setMaximumBlockCount(kLogBlocks);
    logView->setPlaceholderText(QStringLiteral("任务日志会显示在这里"));
    v->addWidget(logView);
    return panel;
}

void BatchCenterUpgradeDialog::fitToLanguage() {
    // The pages above scroll; the device table and the log below do not, and a table of one row cannot be read.
    // Each keeps room for three rows with everything the style sheet puts around them.
    constexpr int kRows = 3;
    ensurePolished();
    targetTable->setMinimumHeight(heightForRows(targetTable, kRows));
    // The preview too: a scan's rows are what the apply button writes.
    previewTable->setMinimumHeight(heightForRows(previewTable, kRows));
    const QFontMetrics lines = logView->fontMetrics();
    const int documentMargin = static_cast<int>(std::ceil(logView->document()->documentMargin()));
    // 6 pixels of padding and a 1-pixel border above and below, as the style sheet has them for editors.
    const int threeLines = kRows * lines.lineSpacing() + 2 * documentMargin + 2 * (6 + 1) + 4;
    logView->setMinimumHeight(threeLines);
    // The address list as tall as the three lines of its example at least (it grows with the column): at a fixed
    // 118 pixels the fields under it fell out of sight on a short screen in the longer languages.
    targetsEdit->setMinimumHeight(threeLines);
    // 52 wide, or as wide as the language's word for it with the button's padding and border: English "More" did not
    // fit.
    const int word = expandKeysButton->fontMetrics().horizontalAdvance(batchText("展开"));
    expandKeysButton->setFixedWidth(std::max(52, word + 2 * (4 + 1) + 4));
}

void BatchCenterUpgradeDialog::addCommonParameter(const QString &label, const QString &key, const QString &hint) {
    keyCombo->addItem(LanguageManager::translate(QStringLiteral("%1（%2）")).arg(LanguageManager::translate(label), key), key);
    keyCombo->setItemData(keyCombo->count() - 1, hint, Qt::UserRole + 1);
}

void BatchCenterUpgradeDialog::fillCommonParameters() {
    const QString rows[][3] = {
        {QStringLiteral("最小点数量"), QStringLiteral("3d_pt_count_thresh"),
         QStringLiteral("深度点数判定阈值；-1=关闭，默认 50")},
        {QStringLiteral("XY 占用比例阈值(%)"), QStringLiteral("3d_occupancy_ratio"),
         QStringLiteral("XY 网格占用达到该百分比才判为占用；0=不限制，范围 0~100，默认 0")},
        {QStringLiteral("2D 语义占用阈值"), QStringLiteral("2d_thresh"),
         QStringLiteral("2D 语义区域占比阈值；范围 0~1，默认 0.7")},
        {QStringLiteral("时域滤波帧数"), QStringLiteral("damping"), QStringLiteral("连续多帧稳定结果；最小 1，默认 3")},
        {QStringLiteral("角度偏差报警开关"), QStringLiteral("align_detection"),
         QStringLiteral("是否检测库位物体角度偏差；true=开启，false=关闭，默认 false")},
        {QStringLiteral("角度偏差阈值(°)"), QStringLiteral("align_angle_thresh"),
         QStringLiteral("允许的最大角度偏差；范围 0~45，默认 8")},
        {QStringLiteral("地面过滤高度(mm)"), QStringLiteral("filter_ground"),
         QStringLiteral("过滤低于该 Z 高度的点云；默认 80 mm")},
        {QStringLiteral("AI 点云去除"), QStringLiteral("ai_removal"),
         QStringLiteral("是否移除 AI 识别目标点云；true=开启，false=关闭，默认 false")},
    };
    for (const auto &r : rows) addCommonParameter(r[0], r[1], r[2]);
    keyCombo->setCurrentIndex(-1);
}

void BatchCenterUpgradeDialog::fillPresets() {
    const auto presets = rq6ui::loadSdkPresets();
    for (const auto &p : presets) {
        cameraPresetCombo->addItem(p.name, p.json);
        cameraPresetCombo->setItemData(cameraPresetCombo->count() - 1, p.path, Qt::ToolTipRole);
    }
    for (int i = 0; i < presets.size(); ++i)
        if (presets[i].id == QLatin1String("qds_prepare_once")) cameraPresetCombo->setCurrentIndex(i);
    if (!presets.isEmpty()) {
        loadCameraTemplate(cameraPresetCombo->currentData().toString());
        return;
    }
    // An empty list reads like a fault; the entry says why it is empty, short enough for the field of a narrow page,
    // and its tool tip what to do. It carries no template, and the first imported file takes its place.
    cameraPresetCombo->addItem(QStringLiteral("没有相机参数预设"));
    cameraPresetCombo->setItemData(0, batchText("没有相机参数预设，请导入 JSON 模板"), Qt::ToolTipRole);
}

void BatchCenterUpgradeDialog::connectSignals() {
    connect(startButton, &QPushButton::clicked, this, [this] {
        switch (pageTabs->currentIndex()) {
        case 0:
            startParameterScan();
            break;
        case 1:
            startCenterUpgrade();
            break;
        case 2:
            startProtocolUpload();
            break;
        default:
            startCameraParameterBatch();
            break;
        }
    });
    connect(applyButton, &QPushButton::clicked, this, [this] { confirmParameterApply(); });
    connect(rollbackButton, &QPushButton::clicked, this, [this] { confirmParameterRollback(); });
    connect(cancelButton, &QPushButton::clicked, this, [this] { requestCancel(); });
    connect(closeButton, &QPushButton::clicked, this, [this] { close(); });
    connect(pageTabs, &QTabWidget::currentChanged, this, [this] { updateActionButtons(); });
    connect(targetsEdit, &QPlainTextEdit::textChanged, this, [this] { invalidateParameterPreview(); });
    connect(centerPortSpin, qOverload<int>(&QSpinBox::valueChanged), this, [this] { invalidateParameterPreview(); });
    connect(algorithmCombo, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this] { invalidateParameterPreview(); });
    connect(keyCombo, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        const QString key = keyCombo->itemData(index).toString();
        if (!key.isEmpty()) keyCombo->setEditText(key);
    });
    connect(keyCombo, &QComboBox::editTextChanged, this, [this](const QString &text) { updateKeyHint(text); });
    connect(valueEdit, &QLineEdit::textChanged, this, [this] {
        updateValueTypeLabel();
        invalidateParameterPreview();
    });
    connect(expandKeysButton, &QPushButton::clicked, this, [this] { keyCombo->showPopup(); });
    connect(upgradeModeCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] {
        updateUpgradeModeTexts();
        forgetPackageOfOtherMode();
    });
    connect(choosePackageButton, &QPushButton::clicked, this, [this] { chooseUpgradePackage(); });
    connect(chooseProtocolFilesButton, &QPushButton::clicked, this, [this] { chooseProtocolRuleFiles(); });
    connect(cameraPresetCombo, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this] {
                if (cameraPresetCombo->currentData().isValid())
                    loadCameraTemplate(cameraPresetCombo->currentData().toString());
            });
    connect(importTemplateButton, &QPushButton::clicked, this, [this] { importCameraTemplate(); });
    connect(cameraTemplateEdit, &QPlainTextEdit::textChanged, this, [this] { onCameraTemplateEdited(); });
}

void BatchCenterUpgradeDialog::updateActionButtons() {
    static const char *const texts[] = {"扫描参数", "开始批量升级", "上传协议文件", "批量下发相机参数"};
    const int tab = pageTabs->currentIndex();
    startButton->setText(batchText(texts[std::clamp(tab, 0, 3)]));
    applyButton->setVisible(tab == 0);
    rollbackButton->setVisible(tab == 0);
    applyNoteLabel->setVisible(tab == 0);
    if (running) return;
    showPreviewNotice();
    startButton->setEnabled(!(tab == 2 && protocolFiles.isEmpty()));
    applyButton->setEnabled(tab == 0 && !previewItems.empty());
    rollbackButton->setEnabled(tab == 0 && !rollbackItems.empty());
}

void BatchCenterUpgradeDialog::setInputsLocked(bool locked) {
    for (QWidget *w : std::initializer_list<QWidget *>{targetsEdit, centerPortSpin, concurrencySpin, pageTabs,
                                                       upgradeModeCombo, sshPortSpin, sshPasswordEdit,
                                                       rememberCredentialCheck, startButton, closeButton})
        w->setDisabled(locked);
    applyButton->setEnabled(!locked && !previewItems.empty());
    rollbackButton->setEnabled(!locked && !rollbackItems.empty());
    cancelButton->setVisible(locked);
}

void BatchCenterUpgradeDialog::requestCancel() {
    if (!running) return;
    cancelRequested.exchange(true);
    const char *text = nullptr;
    switch (operation) {
    case BatchOperation::CenterUpgrade:
        text = "已请求取消，正在运行的网络操作结束后停止；已触发重启的设备仍可能继续升级。";
        break;
    case BatchOperation::ProtocolUpload:
        text = "已请求取消，当前协议文件保存完成后停止；已经成功上传的文件不会自动撤销。";
        break;
    case BatchOperation::CameraParameters:
        text = "已请求取消，当前调用结束后停止；已下发参数不会自动撤销，超时调用需到设备端核对。";
        break;
    case BatchOperation::ParameterScan:
        text = "已请求取消，正在运行的读取结束后停止；扫描不会修改设备。";
        break;
    case BatchOperation::ParameterRollback:
        text = "已请求取消，正在运行的网络操作结束后停止；未恢复的项目会保留，可再次点击回滚。";
        break;
    default:
        text = "已请求取消，正在运行的网络操作结束后停止；已经成功下发的参数不会自动撤销，可在任务结束后回滚。";
        break;
    }
    logMessage(batchText(text));
}

std::vector<BatchTarget> BatchCenterUpgradeDialog::parseBatchTargets(QString *error) const {
    return parseBatchTargetText(targetsEdit->toPlainText(), static_cast<quint16>(centerPortSpin->value()), error);
}

void BatchCenterUpgradeDialog::updateValueTypeLabel() {
    nlohmann::json value;
    QString valueText;
    parseReplacementValue(valueEdit->text(), value, valueText);
    // Translated before the values go in: a composed text has no entry of its own.
    valuePreviewLabel->setText(batchText("值类型：%1  ·  %2").arg(replacementKindName(value), valueText));
}

void BatchCenterUpgradeDialog::updateKeyHint(const QString &text) {
    const QString key = text.trimmed();
    QString hint = batchText("自定义参数名；将精确匹配并递归查找对象和数组。");
    for (int i = 0; i < keyCombo->count(); ++i) {
        if (keyCombo->itemData(i).toString() == key) {
            hint = LanguageManager::translate(keyCombo->itemData(i, Qt::UserRole + 1).toString());
            break;
        }
    }
    commonKeyHint->setText(hint);
    invalidateParameterPreview();
}

void BatchCenterUpgradeDialog::invalidateParameterPreview() {
    if (running) return;
    previewItems.clear();
    applyButton->setEnabled(false);
    previewTable->setRowCount(0);
    // Before the first scan there is no preview that the change could have made stale.
    previewOutdated = previewScanned;
    showPreviewNotice();
}

void BatchCenterUpgradeDialog::showPreviewNotice() {
    const QString notice = batchText("参数条件已变化，请重新扫描预览");
    const bool shown = summaryLabel->text() == notice;
    const bool wanted = previewOutdated && pageTabs->currentIndex() == 0;
    if (wanted && !shown) {
        summaryUnderNotice = summaryLabel->text();
        summaryLabel->setText(notice);
    } else if (!wanted && shown) {
        summaryLabel->setText(summaryUnderNotice);
    }
}

void BatchCenterUpgradeDialog::updateUpgradeModeTexts() {
    const bool grpc = upgradeModeCombo->currentData().toInt() != 1;
    sshBox->setVisible(!grpc);
    packageEdit->setPlaceholderText(grpc ? batchText("选择中台增量升级包（.tar.gz）")
                                         : batchText("选择设备全量升级包（.bin）"));
    upgradeHintLabel->setText(grpc ? batchText("通过中台服务下发增量包，并逐台确认重启后的健康状态。")
                                   : batchText("通过 SSH 上传 .bin 全量升级包，校验后重启设备完成更新。"));
    upgradeStepsLabel->setText(grpc ? batchText("① gRPC 上传    →    ② 应用增量包    →    ③ 重启与健康确认")
                                    : batchText("① SSH 上传    →    ② 校验并重命名    →    ③ 重启与健康确认"));
    upgradeNoteLabel->setText(
        grpc ? batchText("增量升级由当前中台服务校验和应用；任务过程中可查看每台设备的结果。")
             : batchText(".bin 全量包上传后会自动改名为 /userdata/update.tar.gz，无需手动改名；请勿选择 gRPC 增量包。"));
}

QWidget *createBatchManagerDialog(QWidget *parent, int initialPage) {
    auto *dialog = new BatchCenterUpgradeDialog(initialPage, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    return dialog;
}

QWidget *showBatchManager(QWidget *mainWindow) {
    const QString name = QStringLiteral("batchManagerDialog");
    QDialog *dialog = mainWindow->findChild<QDialog *>(name, Qt::FindChildrenRecursively);
    if (!dialog) {
        dialog = static_cast<QDialog *>(createBatchManagerDialog(mainWindow, 3));
        dialog->setObjectName(name);
    }
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return dialog;
}

} // namespace rq6batch
