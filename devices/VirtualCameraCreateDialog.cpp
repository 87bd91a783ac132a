/*
 * Lets the user pick base cameras, a name, a port and one algorithm, and asks the center to create
 * a camera group from them. Network work runs as DialogWorker jobs with their own client, and each
 * job posts its result back to an on...Loaded, on...Searched or on...Finished handler. Managed
 * records and search results merge into displayRows, from which the table is redrawn. Ticks live
 * in tickedKeys, not in the table, so filtering keeps them. Creating first registers ticked
 * cameras that are still pending, then sends the group request with the resulting ids.
 */
#include "devices/VirtualCameraCreateDialog.h"

#include "outside/OutsideJson.h"
#include "app/AlgorithmNames.h"
#include "app/i18n/BackendErrors.h"
#include "app/i18n/LanguageManager.h"
#include "app/i18n/TextForms.h"
#include "app/widgets/MessageBoxes.h"
#include "client/CenterClient.h"
#include "devices/BaseCameraIdentity.h"
#include "devices/BaseCameraMatching.h"
#include "devices/CameraGroupNames.h"
#include "devices/DeviceForms.h"

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace rq6ui {

namespace gt = algPlatform::GrpcTypes;
using gt::Status;

namespace {

// Not "tr": inside the dialog's members that name would be QObject::tr, which knows none of these texts.
const char *const kPendingText = "未连接（待注册）";
const char *const kIdleText = "请选择真实相机后创建相机组";
// The jobs start their results from this value, so a failed connect, which returns before any
// call, reports a missing center without further code.
const Status kNoCenter{-1, "连接中台失败"};

// The first rule matches by object name, so the dialog's background depends on the setObjectName
// call in the constructor. The role selector matches the dynamic property that buildForm sets on
// the status label.
const char kStyleSheet[] =
    "QDialog#virtualCameraCreateDialog{background:#111827;}"
    "QGroupBox{border:1px solid #334155;border-radius:5px;margin-top:8px;padding:10px 8px 8px;color:#e5e7eb;}"
    "QGroupBox::title{subcontrol-origin:margin;left:10px;padding:0 4px;color:#cbd5e1;}"
    "QLineEdit,QSpinBox,QComboBox,QPlainTextEdit,QListWidget,QTableWidget{background:#0f172a;border:1px solid "
    "#334155;border-radius:4px;color:#e5e7eb;padding:4px;}"
    "QLineEdit:focus,QSpinBox:focus,QComboBox:focus,QTableWidget:focus{border-color:#3b82f6;}"
    "QTableWidget{padding:0;alternate-background-color:#172236;}"
    "QTableWidget::item{padding:5px 6px;}"
    "QTableWidget::item:selected{background:#1d4ed8;color:white;}"
    "QHeaderView::section{background:#22324a;color:#cbd5e1;border:0;border-right:1px solid #334155;padding:6px;}"
    "QListWidget{padding:2px;}"
    "QListWidget::item{padding:5px;}"
    "QListWidget::item:hover{background:#1e3a5f;}"
    "QPushButton{min-height:28px;padding:4px 12px;border:1px solid #475569;border-radius:4px;background:#1e293b;"
    "color:#e5e7eb;}"
    "QPushButton:hover{background:#334155;}"
    "QDialogButtonBox QPushButton{min-width:96px;}"
    "QLabel{color:#cbd5e1;}"
    "QLabel[role=\"faint\"]{color:#8aa0bd;font-size:11px;}"
    "QCheckBox{spacing:6px;color:#e5e7eb;}";

// A job's own client: connected, and cancelled from the dialog's close through the worker's flag.
struct JobClient {
    algPlatformGrpc::CenterClient client;
    bool connected = false;
    JobClient(const DialogWorker::Ctx &ctx, const std::string &host, quint16 port) {
        // The query holds its own copy of the worker handle and tolerates a null one. It is
        // installed before connect, so it is already in place when the first network call starts.
        client.setCancelQuery([worker = ctx.worker] { return worker && worker->isCancelled(); });
        connected = client.connect(host, port);
    }
};

// Results leave the body through its reference captures, so the job posts whatever was assigned
// before an exception. In the loading job, a throw in the second call keeps the camera records and
// leaves the group listing failed.
template <class Body> void guarded(Body &&body) {
    try {
        body();
    } catch (...) {
        // A job never lets an exception out; its result stays the failure it started as.
    }
}

// The label falls back from name to camera id to index, so a record with neither name nor id and
// index 3 shows as "#3" rather than as a blank cell.
QString rowName(const gt::BaseCameraStatus &row) {
    if (!row.name.empty()) return QString::fromStdString(row.name);
    if (!row.camera_id.empty()) return QString::fromStdString(row.camera_id);
    return QStringLiteral("#%1").arg(row.camera_index);
}

} // namespace

// Text sent by the center wins over the word for the numeric state, because it can say more than
// the few known states. The number is used only when that text is empty.
QString baseCameraStatusText(const gt::BaseCameraStatus &status) {
    if (!status.state_text.empty())
        return localizeBackendError(QString::fromStdString(status.state_text), Awaited::Nothing);
    return LanguageManager::translate(baseCameraStateWord(status.state));
}

// Only states 1 to 3 have a colour of their own; stopped (4) and unknown numbers share the grey.
// Pending rows carry state 0, but the table paints them amber itself.
QColor baseCameraStatusColor(int state) {
    switch (state) {
    case 1: return QColor(QStringLiteral("#4ade80"));
    case 2: return QColor(QStringLiteral("#fbbf24"));
    case 3: return QColor(QStringLiteral("#f87171"));
    default: return QColor(QStringLiteral("#94a3b8"));
    }
}

// This key is a row's identity throughout the dialog: ticks, the pending set and the table's user
// data all use it. For managed rows it is also what onCreateClicked sends as the camera id. The
// order of the fallbacks matters, since changing it would give existing rows different keys and
// lose their ticks.
QByteArray baseCameraRowKey(const gt::BaseCameraStatus &status) {
    if (!status.camera_id.empty()) return QByteArray::fromStdString(status.camera_id);
    if (!status.ip.empty()) return QByteArray::fromStdString(status.ip);
    return QByteArray::number(status.camera_index);
}

// The order here matters. buildForm creates the widgets the rest uses, and the starting values are
// set before the signals are connected, so the initial 60061 does not count as a port chosen by
// the user.
VirtualCameraCreateDialog::VirtualCameraCreateDialog(const QString &centerHost, quint16 centerPort,
                                                     std::vector<gt::AlgorithmDescriptor> catalogIn, QWidget *parent)
    : QDialog(parent)
    , catalog(std::move(catalogIn)) {
    buildForm();
    setObjectName(QStringLiteral("virtualCameraCreateDialog"));
    setProperty("role", QStringLiteral("featureDialog"));
    resize(760, 660);
    setMinimumSize(680, 580);
    const int widths[] = {42, 180, 160, 110};
    // Four widths for five columns: the last one, the state, stretches over what is left.
    for (int c = 0; c < 4; ++c) baseCameraTableWidget->setColumnWidth(c, widths[c]);
    baseCameraTableWidget->horizontalHeader()->setStretchLastSection(true);
    baseCameraTableWidget->verticalHeader()->hide();
    baseCameraTableWidget->setShowGrid(true);
    setStyleSheet(QString::fromUtf8(kStyleSheet));

    const QString host = centerHost.trimmed();
    centerHostEdit->setText(host.isEmpty() ? QStringLiteral("127.0.0.1") : host);
    // Port 0 means the caller has none and becomes 50051; the spin box would otherwise clamp it to
    // its minimum of 1.
    centerPortSpinBox->setValue(centerPort > 0 ? centerPort : 50051);
    virtualCameraNameEdit->setText(QStringLiteral("virt_1"));
    virtualCameraPortSpinBox->setValue(60061);
    // Filled before retranslate, which reads the current entry, refills the box and selects that
    // entry again.
    fillAlgorithmCombo();
    retranslate();

    // The whole dialog is disabled while a job runs, so a second one cannot be started from its
    // buttons. Override cursors form a stack in QApplication, and the flag makes sure one push is
    // matched by one restore, even if the same busy state is reported twice.
    worker.onBusyChanged = [this](bool busy) {
        setEnabled(!busy);
        if (busy && !cursorOverridden) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            cursorOverridden = true;
        } else if (!busy && cursorOverridden) {
            QApplication::restoreOverrideCursor();
            cursorOverridden = false;
        }
    };

    connect(searchBaseCameraButton, &QPushButton::clicked, this, &VirtualCameraCreateDialog::searchNetwork);
    connect(selectAllBaseCameraButton, &QPushButton::clicked, this, &VirtualCameraCreateDialog::toggleSelectAll);
    connect(baseCameraFilterEdit, &QLineEdit::textChanged, this, &VirtualCameraCreateDialog::applyBaseCameraFilter);
    connect(baseCameraTableWidget, &QTableWidget::itemChanged, this,
            &VirtualCameraCreateDialog::onBaseCameraItemChanged);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &VirtualCameraCreateDialog::onCreateClicked);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(virtualCameraNameEdit, &QLineEdit::textChanged, this, &VirtualCameraCreateDialog::onNameChanged);
    // textEdited fires for typing only, not for setText, so filling in a default name leaves
    // nameAuto set.
    connect(virtualCameraNameEdit, &QLineEdit::textEdited, this, [this] { nameAuto = false; });
    // A spin box has no such signal for user input alone: valueChanged also fires for setValue.
    // applyingDefaults tells the two apart.
    connect(virtualCameraPortSpinBox, qOverload<int>(&QSpinBox::valueChanged), this, [this] {
        if (!applyingDefaults) portAuto = false;
    });
    connect(&LanguageManager::instance(), &LanguageManager::languageChanged, this,
            &VirtualCameraCreateDialog::retranslate);
    // A zero timer delays the first load until the event loop runs, so the constructor returns
    // before the job starts and its creator can still connect signals.
    QTimer::singleShot(0, this, &VirtualCameraCreateDialog::loadManagedBaseCameras);
}

// The jobs' posted closures capture this dialog, so the worker has to end before the members go
// away.
VirtualCameraCreateDialog::~VirtualCameraCreateDialog() {
    // The cancel flag also cancels the job's call under way, so this join returns at once.
    worker.cancelAndJoin();
    if (cursorOverridden) {
        while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
    }
}

// The object names are not decoration. retranslate looks up the group boxes and labels by name and
// uses the result without a null check, so a name changed here must be changed there too.
void VirtualCameraCreateDialog::buildForm() {
    auto *dialogLayout = new QVBoxLayout(this);
    dialogLayout->setObjectName(QStringLiteral("dialogLayout"));
    dialogLayout->setSpacing(10);
    dialogLayout->setContentsMargins(16, 16, 16, 16);
    const auto named = [](QObject *o, const char *name) { o->setObjectName(QString::fromLatin1(name)); };

    auto *info = new QGroupBox(this);
    named(info, "virtualCameraInfoGroupBox");
    info->setFlat(true);
    auto *grid = new QGridLayout(info);
    named(grid, "cameraInfoGridLayout");
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(4);
    const char *labels[] = {"centerEndpointLabel", "virtualCameraNameLabel", "virtualCameraPortLabel"};
    for (int c = 0; c < 3; ++c) {
        auto *l = new QLabel(info);
        named(l, labels[c]);
        grid->addWidget(l, 0, c);
    }
    auto *endpoint = new QHBoxLayout;
    named(endpoint, "centerEndpointLayout");
    endpoint->setSpacing(6);
    centerHostEdit = new QLineEdit(info);
    named(centerHostEdit, "centerHostEdit");
    // The endpoint is shown for information only; it comes from the constructor's arguments, and
    // centerEndpoint reads it back from these two fields.
    centerHostEdit->setReadOnly(true);
    centerPortSpinBox = new QSpinBox(info);
    named(centerPortSpinBox, "centerPortSpinBox");
    centerPortSpinBox->setRange(1, 65535);
    centerPortSpinBox->setValue(50051);
    centerPortSpinBox->setReadOnly(true);
    endpoint->addWidget(centerHostEdit);
    endpoint->addWidget(centerPortSpinBox);
    grid->addLayout(endpoint, 1, 0);
    virtualCameraNameEdit = new QLineEdit(info);
    named(virtualCameraNameEdit, "virtualCameraNameEdit");
    virtualCameraNameEdit->setPlaceholderText(QStringLiteral("virt_1"));
    grid->addWidget(virtualCameraNameEdit, 1, 1);
    virtualCameraPortSpinBox = new QSpinBox(info);
    named(virtualCameraPortSpinBox, "virtualCameraPortSpinBox");
    // 0 is a real choice here: it is the minimum, so the box shows its special text for automatic
    // assignment, and buildCreateRequest then writes no grpc_bind.
    virtualCameraPortSpinBox->setRange(0, 65535);
    virtualCameraPortSpinBox->setValue(60061);
    grid->addWidget(virtualCameraPortSpinBox, 1, 2);
    dialogLayout->addWidget(info);

    auto *base = new QGroupBox(this);
    named(base, "baseCameraGroupBox");
    auto *baseLayout = new QVBoxLayout(base);
    named(baseLayout, "baseCameraLayout");
    baseLayout->setSpacing(7);
    auto *header = new QHBoxLayout;
    named(header, "baseCameraHeaderLayout");
    baseCameraSummaryLabel = new QLabel(base);
    named(baseCameraSummaryLabel, "baseCameraSummaryLabel");
    header->addWidget(baseCameraSummaryLabel);
    header->addSpacerItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    auto *actions = new QHBoxLayout;
    named(actions, "baseCameraRefreshActionsLayout");
    actions->setSpacing(6);
    selectAllBaseCameraButton = new QPushButton(base);
    named(selectAllBaseCameraButton, "selectAllBaseCameraButton");
    selectAllBaseCameraButton->setProperty("role", QStringLiteral("secondary"));
    searchBaseCameraButton = new QPushButton(base);
    named(searchBaseCameraButton, "searchBaseCameraButton");
    searchBaseCameraButton->setProperty("role", QStringLiteral("secondary"));
    actions->addWidget(selectAllBaseCameraButton);
    actions->addWidget(searchBaseCameraButton);
    header->addLayout(actions);
    baseLayout->addLayout(header);
    baseCameraFilterEdit = new QLineEdit(base);
    named(baseCameraFilterEdit, "baseCameraFilterEdit");
    baseCameraFilterEdit->setClearButtonEnabled(true);
    baseLayout->addWidget(baseCameraFilterEdit);
    // Column 0 holds the check box, followed by name, IP, model and state. applyBaseCameraFilter
    // and onBaseCameraItemChanged rely on this order.
    baseCameraTableWidget = new QTableWidget(0, 5, base);
    named(baseCameraTableWidget, "baseCameraTableWidget");
    baseCameraTableWidget->setMinimumHeight(150);
    baseCameraTableWidget->setSelectionMode(QAbstractItemView::SingleSelection);
    baseCameraTableWidget->setSelectionBehavior(QAbstractItemView::SelectRows);
    // This blocks text editing only; the check boxes in column 0 still react to clicks, because
    // they depend on the item's flags.
    baseCameraTableWidget->setEditTriggers(QAbstractItemView::NoEditTriggers);
    baseCameraTableWidget->setAlternatingRowColors(true);
    baseLayout->addWidget(baseCameraTableWidget);
    dialogLayout->addWidget(base);

    auto *algorithm = new QGroupBox(this);
    named(algorithm, "algorithmGroupBox");
    auto *algorithmLayout = new QVBoxLayout(algorithm);
    named(algorithmLayout, "algorithmLayout");
    auto *algorithmLabel = new QLabel(algorithm);
    named(algorithmLabel, "algorithmLabel");
    algorithmComboBox = new QComboBox(algorithm);
    named(algorithmComboBox, "algorithmComboBox");
    algorithmLayout->addWidget(algorithmLabel);
    algorithmLayout->addWidget(algorithmComboBox);
    dialogLayout->addWidget(algorithm);

    advancedGroupBox = new QGroupBox(this);
    named(advancedGroupBox, "advancedGroupBox");
    // Visibility doubles as the switch for the expert settings: buildCreateRequest reads the
    // editor only while this box is visible.
    advancedGroupBox->hide();
    auto *advancedLayout = new QVBoxLayout(advancedGroupBox);
    named(advancedLayout, "advancedLayout");
    virtualCameraConfigEdit = new QPlainTextEdit(advancedGroupBox);
    named(virtualCameraConfigEdit, "virtualCameraConfigEdit");
    virtualCameraConfigEdit->setMinimumHeight(100);
    // A valid empty object, so showing the box without typing anything adds nothing to the
    // request.
    virtualCameraConfigEdit->setPlainText(QStringLiteral("{\n}"));
    advancedLayout->addWidget(virtualCameraConfigEdit);
    dialogLayout->addWidget(advancedGroupBox);

    statusLabel = new QLabel(this);
    named(statusLabel, "statusLabel");
    statusLabel->setProperty("role", QStringLiteral("faint"));
    statusLabel->setWordWrap(true);
    dialogLayout->addWidget(statusLabel);
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    named(buttonBox, "buttonBox");
    dialogLayout->addWidget(buttonBox);
}

// Runs once from the constructor and again on each language change. Refilling the algorithm box
// would lose the selection, so its algorithm id is remembered first; the position or the text
// could differ after the refill.
void VirtualCameraCreateDialog::retranslate() {
    const QVariant remembered = algorithmComboBox->currentData();
    setWindowTitle(uiText("新建 / 编辑相机组"));
    findChild<QGroupBox *>(QStringLiteral("virtualCameraInfoGroupBox"))->setTitle(uiText("相机组信息"));
    findChild<QLabel *>(QStringLiteral("centerEndpointLabel"))->setText(uiText("中台"));
    findChild<QLabel *>(QStringLiteral("virtualCameraNameLabel"))->setText(uiText("显示名称"));
    findChild<QLabel *>(QStringLiteral("virtualCameraPortLabel"))->setText(uiText("gRPC 端口"));
    findChild<QGroupBox *>(QStringLiteral("baseCameraGroupBox"))->setTitle(uiText("真实相机（可多选；与合并标定同步）"));
    searchBaseCameraButton->setText(uiText("搜索网络"));
    baseCameraFilterEdit->setPlaceholderText(uiText("过滤相机名称或 IP"));
    baseCameraTableWidget->setHorizontalHeaderLabels({uiText("选"), uiText("名称"), uiText("IP"), uiText("型号"), uiText("状态")});
    // Never narrower than a column's title: the check column's is a word in the longer languages.
    QHeaderView *header = baseCameraTableWidget->horizontalHeader();
    // The last column is skipped because it stretches. Others only grow: a 42 pixel check column
    // whose title needs 60 becomes 60 and stays so when a shorter language follows.
    for (int c = 0; c + 1 < header->count(); ++c) {
        if (header->sectionSize(c) < header->sectionSizeHint(c))
            baseCameraTableWidget->setColumnWidth(c, header->sectionSizeHint(c));
    }
    baseCameraTableWidget->setToolTip(
        uiText("列表来自中台已管理的基础相机；过滤只影响显示，不会清除已勾选项。"));
    findChild<QGroupBox *>(QStringLiteral("algorithmGroupBox"))->setTitle(uiText("算法"));
    findChild<QLabel *>(QStringLiteral("algorithmLabel"))->setText(uiText("运行算法"));
    algorithmComboBox->setToolTip(uiText("创建时启用的唯一算法；创建后可在专家页切换"));
    advancedGroupBox->setTitle(uiText("高级配置（超级管理员）"));
    LanguageManager::retranslateTree(this);
    virtualCameraPortSpinBox->setSpecialValueText(uiText("自动分配"));
    buttonBox->button(QDialogButtonBox::Ok)->setText(uiText("创建相机组"));
    buttonBox->button(QDialogButtonBox::Cancel)->setText(uiText("取消"));
    fillAlgorithmCombo();
    const int index = algorithmComboBox->findData(remembered);
    // If the remembered id is no longer offered, findData gives -1 and the selection from the
    // refill stays.
    if (remembered.isValid() && index >= 0) algorithmComboBox->setCurrentIndex(index);
    // State words and the summary are translated while the rows are drawn, so the table has to be
    // drawn again.
    applyBaseCameraFilter();
    // A running job's progress text is left alone; otherwise the prompt replaces whatever result
    // was shown.
    if (!worker.isBusy()) setStatus(QString::fromUtf8(kIdleText), true);
}

// Each entry carries its algorithm id as item data, and that id, not the text, is what the request
// is built from. Names are tried in order: the catalog's shown name, its key, the built-in key,
// then a generic numbered label.
void VirtualCameraCreateDialog::fillAlgorithmCombo() {
    algorithmComboBox->clear();
    for (const auto &entry : catalog) {
        // Algorithms without a positive id or whose registration failed are not offered, since a
        // group could not be created with them here.
        if (entry.algorithm_id <= 0 || entry.registration_failed) continue;
        QString name = shownAlgorithmName(entry.algorithm_id, QString::fromStdString(entry.name_zh),
                                          QString::fromStdString(entry.name_en));
        if (name.isEmpty()) {
            name = QString::fromStdString(entry.key);
            // A key that merely repeats the id says nothing: for id 7, a key of "7" is passed over
            // for the built-in key.
            if (name.isEmpty() || name == QString::number(entry.algorithm_id))
                name = algorithmKeyForType(entry.algorithm_id);
        }
        name =
            name.isEmpty() ? uiText("算法 %1").arg(entry.algorithm_id) : localizeBackendError(name, Awaited::Nothing);
        algorithmComboBox->addItem(QStringLiteral("%1 (%2)").arg(name).arg(entry.algorithm_id), entry.algorithm_id);
    }
    // The built-in families 1 to 6 stand in only when no catalog was given. A catalog whose
    // entries were all skipped does not bring them back, and the box then holds the placeholder
    // below.
    if (algorithmComboBox->count() == 0 && catalog.empty()) {
        for (int type = 1; type <= 6; ++type)
            algorithmComboBox->addItem(
                QStringLiteral("%1 (%2)").arg(LanguageManager::translate(rq6ui::algorithmFamilyName(type))).arg(type),
                type);
    }
    // The placeholder's id 0 is what makes buildCreateRequest refuse to go on.
    if (algorithmComboBox->count() == 0) algorithmComboBox->addItem(uiText("无可用算法"), 0);
}

// Callers pass both source texts, such as kIdleText, and texts already put together; both go
// through translate. The colour set on the label overrides that of the dialog's style sheet: green
// for ok, red otherwise.
void VirtualCameraCreateDialog::setStatus(const QString &text, bool ok) {
    statusLabel->setText(LanguageManager::translate(text));
    statusLabel->setStyleSheet(ok ? QStringLiteral("color:#4ade80;") : QStringLiteral("color:#f87171;"));
}

// host and port are written only on success. On false the status line already gives the reason, so
// callers simply return.
bool VirtualCameraCreateDialog::centerEndpoint(std::string &host, quint16 &port) {
    const QString text = centerHostEdit->text().trimmed();
    if (text.isEmpty()) {
        setStatus(QStringLiteral("中台地址不能为空"), false);
        return false;
    }
    host = text.toStdString();
    port = quint16(centerPortSpinBox->value());
    return true;
}

// Only fields the user has not touched are overwritten, each judged by its own flag: a typed name
// stays while the port still moves to a free default.
void VirtualCameraCreateDialog::applyDefaultNameAndPort(const std::vector<gt::VirtualCameraInfo> &groups) {
    const CameraGroupDefaults defaults = cameraGroupDefaults(groups, centerPortSpinBox->value());
    // valueChanged fires inside setValue, so the flag must be up around that call; without it the
    // default port would clear portAuto and count as the user's choice.
    applyingDefaults = true;
    if (nameAuto) virtualCameraNameEdit->setText(defaults.name);
    if (portAuto) virtualCameraPortSpinBox->setValue(defaults.port);
    applyingDefaults = false;
}

// Reads the managed cameras and the existing groups over one connection. The job body works on
// locals and touches no widget; this is used only in the posted closure.
void VirtualCameraCreateDialog::loadManagedBaseCameras() {
    std::string host;
    quint16 port = 0;
    if (!centerEndpoint(host, port)) return;
    setStatus(uiText("正在读取中台已管理的基础相机…"), true);
    worker.start([this, host, port](DialogWorker::Ctx &ctx) {
        // Two separate results, because the camera list is still useful when the group list cannot
        // be read.
        Status statusCall = kNoCenter, listCall = kNoCenter;
        std::vector<gt::BaseCameraStatus> records;
        std::vector<gt::VirtualCameraInfo> groups;
        guarded([&] {
            JobClient job(ctx, host, port);
            if (!job.connected) return;
            statusCall = job.client.getBaseCameraStatus({}, records, kStatusTimeoutMs);
            // Stops between the two calls once the dialog is closing, rather than starting a
            // request whose answer has no use.
            if (ctx.isCancelled()) return;
            listCall = job.client.getCameraIndexMap(groups, kIndexMapTimeoutMs);
        });
        ctx.post([this, statusCall, listCall, records, groups] {
            onManagedCamerasLoaded(statusCall, listCall, records, groups);
        });
    });
}

// The two results are judged on their own: defaults need only the group list, the table only the
// camera records.
void VirtualCameraCreateDialog::onManagedCamerasLoaded(const Status &statusCall, const Status &listCall,
                                                       const std::vector<gt::BaseCameraStatus> &records,
                                                       const std::vector<gt::VirtualCameraInfo> &groups) {
    if (listCall.code == 0) applyDefaultNameAndPort(groups);
    if (statusCall.code != 0) {
        // Managed rows are dropped on failure, but search results stay. The rebuild then has
        // nothing to match them against, so all of them show as pending.
        managedRows.clear();
        rebuildBaseCameraRows();
        setStatus(uiText("读取已管理基础相机失败: %1")
                      .arg(localizeBackendError(QString::fromStdString(statusCall.message), Awaited::Listing)),
                  false);
        return;
    }
    managedRows = records;
    rebuildBaseCameraRows();
    const int n = int(managedRows.size());
    // Without the group list the name and port could clash with an existing group, so that message
    // is shown in the error colour although the cameras were read.
    if (listCall.code == 0)
        setStatus(translatePlural(QStringLiteral("已读取基础相机 %n 台；默认名称和端口已避开现有相机组"), n), true);
    else
        setStatus(translatePlural(QStringLiteral("已读取基础相机 %n 台；暂时无法检查相机组名称和端口冲突"), n), false);
}

// Searches through the center, not from this machine. Found cameras are only listed; registering
// them waits until a group is created.
void VirtualCameraCreateDialog::searchNetwork() {
    std::string host;
    quint16 port = 0;
    if (!centerEndpoint(host, port)) return;
    setStatus(uiText("正在搜索网络中的真实相机…"), true);
    worker.start([this, host, port](DialogWorker::Ctx &ctx) {
        Status status = kNoCenter;
        std::vector<gt::DeviceInfo> devices;
        guarded([&] {
            JobClient job(ctx, host, port);
            if (job.connected) status = job.client.searchBaseCameras(devices, kSearchTimeoutMs);
        });
        ctx.post([this, status, devices] { onBaseCamerasSearched(status, devices); });
    });
}

// A failed search returns before the old results are cleared, so devices found earlier stay listed
// and ticked.
void VirtualCameraCreateDialog::onBaseCamerasSearched(const Status &status, const std::vector<gt::DeviceInfo> &devices) {
    if (status.code != 0) {
        setStatus(uiText("搜索真实相机失败: %1")
                      .arg(localizeBackendError(QString::fromStdString(status.message), Awaited::Listing)),
                  false);
        return;
    }
    discoveredDevices.clear();
    for (const auto &device : devices) {
        // With neither id nor address there is nothing to recognise the device by, so it gets no
        // row.
        if (device.id.empty() && device.ip.empty()) continue;
        // Two devices with the same key end up as one entry, the later one.
        discoveredDevices.insert(QByteArray::fromStdString(discoveredDeviceKey(device)), device);
    }
    rebuildBaseCameraRows();
    // The number is what the search returned, including cameras that are already managed, so it
    // can be larger than the number of pending rows.
    setStatus(translatePlural(QStringLiteral("网络搜索到 %n 台相机；未纳管项标为“未连接（待注册）”"), int(devices.size())), true);
}

// Builds displayRows as the managed records followed by the discovered devices that match none of
// them. It must run after each change to managedRows or discoveredDevices, as the pending set and
// the ticks are brought in line here too.
void VirtualCameraCreateDialog::rebuildBaseCameraRows() {
    displayRows = managedRows;
    pendingRegistrationKeys.clear();
    for (auto it = discoveredDevices.cbegin(); it != discoveredDevices.cend(); ++it) {
        const gt::DeviceInfo &device = it.value();
        bool managed = false;
        // Only devices with an address are compared, and a score of 1 or less is too weak to call
        // them the same camera. A device that matches is left out, so it does not appear twice.
        if (!hostWithoutPort(device.ip).isEmpty())
            managed = std::any_of(managedRows.begin(), managedRows.end(),
                                  [&](const gt::BaseCameraStatus &row) { return deviceMatchScore(device, row) > 1; });
        if (managed) continue;
        gt::BaseCameraStatus row;
        // The discovery key takes the place of the id the center has not given yet.
        // baseCameraRowKey then returns the same key, which is how onCreateClicked finds the
        // device again.
        row.camera_id = it.key().toStdString();
        row.name = !device.name.empty() ? device.name : !device.id.empty() ? device.id : device.ip;
        row.ip = device.ip;
        row.type_name = device.type_name;
        row.type = device.type;
        row.serial = device.serial;
        row.mac = device.mac;
        row.discovery_handle = device.handle;
        row.state = 0;
        row.state_text = kPendingText;
        displayRows.push_back(row);
        pendingRegistrationKeys.insert(it.key());
    }
    QSet<QByteArray> present;
    for (const auto &row : displayRows) present.insert(baseCameraRowKey(row));
    // Ticks for rows that are gone are dropped: with A and B ticked and rows B and C left, only B
    // stays ticked. The check is against displayRows, so rows hidden by the filter keep theirs.
    tickedKeys.intersect(present);
    applyBaseCameraFilter();
}

// Redraws the table from displayRows, which makes it the general refresh after a rebuild, a
// select-all or a language change as well as after typing a filter.
void VirtualCameraCreateDialog::applyBaseCameraFilter() {
    const QString filter = baseCameraFilterEdit->text().trimmed().toLower();
    // While this is set, onBaseCameraItemChanged ignores changes, so filling cells is not taken
    // for the user ticking them.
    fillingTable = true;
    baseCameraTableWidget->setRowCount(0);
    for (const auto &row : displayRows) {
        const QByteArray key = baseCameraRowKey(row);
        const QString name = rowName(row);
        const QString ip = QString::fromStdString(row.ip);
        const QString typeName = QString::fromStdString(row.type_name);
        // One lower-case string per row, so a filter can match any field or run across two: name
        // "Cam1" with key "SN9" is found by "cam1 sn9".
        const QString search =
            QStringList{name, QString::fromUtf8(key), ip, typeName}.join(QLatin1Char(' ')).toLower();
        if (!filter.isEmpty() && !search.contains(filter)) continue;
        const int r = baseCameraTableWidget->rowCount();
        baseCameraTableWidget->insertRow(r);
        auto *tick = new QTableWidgetItem;
        tick->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        tick->setCheckState(tickedKeys.contains(key) ? Qt::Checked : Qt::Unchecked);
        // Pending rows get their own word and amber colour instead of those for state 0, which
        // would look like an unknown state.
        const bool pending = pendingRegistrationKeys.contains(key);
        auto *state = new QTableWidgetItem(pending ? uiText(kPendingText) : baseCameraStatusText(row));
        state->setForeground(pending ? QColor(QStringLiteral("#fbbf24")) : baseCameraStatusColor(row.state));
        QTableWidgetItem *items[] = {tick, new QTableWidgetItem(name), new QTableWidgetItem(ip),
                                     new QTableWidgetItem(typeName.isEmpty() ? QStringLiteral("—") : typeName),
                                     state};
        for (int c = 0; c < 5; ++c) {
            // The key goes into the cells because a table row number says nothing about
            // displayRows once a filter is active.
            items[c]->setData(Qt::UserRole, QString::fromUtf8(key));
            baseCameraTableWidget->setItem(r, c, items[c]);
        }
    }
    fillingTable = false;
    updateSelectionSummary();
}

// Carries a click on a check box over to tickedKeys. Changes in other columns and those made
// during a refill are ignored.
void VirtualCameraCreateDialog::onBaseCameraItemChanged(QTableWidgetItem *item) {
    if (fillingTable || !item || !item->tableWidget() || item->column() != 0) return;
    const QByteArray key = item->data(Qt::UserRole).toString().toUtf8();
    if (key.isEmpty()) return;
    if (item->checkState() == Qt::Checked) tickedKeys.insert(key);
    else tickedKeys.remove(key);
    updateSelectionSummary();
}

// Looks at all rows, also those the filter hides. An empty list counts as not ticked, so the
// button does not offer to clear nothing.
bool VirtualCameraCreateDialog::allRowsTicked() const {
    return !displayRows.empty() && std::all_of(displayRows.begin(), displayRows.end(), [&](const auto &row) {
               return tickedKeys.contains(baseCameraRowKey(row));
           });
}

void VirtualCameraCreateDialog::updateSelectionSummary() {
    // Both numbers ignore the filter: two ticks among five cameras read as 2 of 5 even when one
    // row is visible.
    baseCameraSummaryLabel->setText(uiText("已选 %1 台 / 共 %2 台").arg(tickedKeys.size()).arg(int(displayRows.size())));
    const bool all = allRowsTicked();
    selectAllBaseCameraButton->setText(all ? uiText("取消全选") : uiText("全选基础相机"));
    selectAllBaseCameraButton->setEnabled(!displayRows.empty());
}

void VirtualCameraCreateDialog::toggleSelectAll() {
    // Decided once before the loop, since the loop changes the ticks it depends on. With two of
    // three ticked, the first click ticks the third and the next clears all three, rows hidden by
    // the filter included.
    const bool all = allRowsTicked();
    for (const auto &row : displayRows) {
        if (all) tickedKeys.remove(baseCameraRowKey(row));
        else tickedKeys.insert(baseCameraRowKey(row));
    }
    applyBaseCameraFilter();
}

// Cancel, Escape and the window's close button end up here, so a name the user typed is not lost
// without a question. A default name is no loss and closes at once. accept does not come through
// here, so a successful creation asks nothing.
void VirtualCameraCreateDialog::reject() {
    const QString typed = virtualCameraNameEdit->text().trimmed();
    if (!nameAuto && !typed.isEmpty()) {
        const QString title = uiText("创建相机组");
        const QString text = uiText("已输入的相机组名称“%1”尚未创建，关闭后会丢失。\n仍要关闭吗？").arg(typed);
        // confirmDiscardName, when set, answers in place of the message box. The box defaults to
        // No, so pressing Enter by habit keeps the dialog open.
        const bool close = confirmDiscardName ? confirmDiscardName(this, title, text)
                                              : questionBox(this, title, text, QMessageBox::Yes | QMessageBox::No,
                                                            QMessageBox::No) == QMessageBox::Yes;
        if (!close) return;
    }
    QDialog::reject();
}

void VirtualCameraCreateDialog::onNameChanged() {
    // An error about the old name would mislead once the name changes, so the prompt returns; a
    // running job's progress text is kept.
    if (!worker.isBusy()) setStatus(QString::fromUtf8(kIdleText), true);
}

// Checks the form and writes the request without any network call. The first failed check sets the
// status and returns false, and the outputs may then be partly filled, so they are valid only on
// true.
bool VirtualCameraCreateDialog::buildCreateRequest(std::vector<QByteArray> &keys, std::string &config, QString &name) {
    name = virtualCameraNameEdit->text();
    const int code = validateCameraGroupName(name);
    if (code != 0) {
        setStatus(cameraGroupNameMessage(code), false);
        return false;
    }
    if (tickedKeys.isEmpty()) {
        setStatus(QStringLiteral("请至少勾选一台真实相机"), false);
        return false;
    }
    keys.clear();
    // Walking displayRows instead of the tick set gives the keys in row order, managed cameras
    // first, and leaves out ticks that have no row.
    for (const auto &row : displayRows) {
        const QByteArray key = baseCameraRowKey(row);
        if (tickedKeys.contains(key)) keys.push_back(key);
    }
    if (keys.empty()) {
        setStatus(QStringLiteral("已勾选的基础相机不在当前中台列表中，请刷新后重试"), false);
        return false;
    }
    const int type = algorithmComboBox->currentData().toInt();
    if (type <= 0) {
        setStatus(QStringLiteral("请选择可用算法"), false);
        return false;
    }
    nlohmann::json object = nlohmann::json::object();
    if (advancedGroupBox->isVisible()) {
        const std::string text = virtualCameraConfigEdit->toPlainText().trimmed().toStdString();
        if (!text.empty()) {
            object = rq6outside::parseJson(text);
            // Valid JSON of another kind, such as [1], is refused too, because the fields below
            // can only be set on an object.
            if (!object.is_object()) {
                setStatus(QStringLiteral("高级配置 JSON 必须是合法对象"), false);
                return false;
            }
            // Directories belong to the center, so these keys are removed even when the user typed
            // them.
            for (const char *key : {"work_dir", "params_dir", "log_dir", "data_dir"}) object.erase(key);
        }
    }
    // Written after the expert text was read, so the name field wins over a typed camera_name.
    object["camera_name"] = name.toStdString();
    const std::string builtIn = algorithmKeyForType(type).toStdString();
    std::string algorithmName = builtIn;
    // The first catalog entry with this id and a key decides. For type 3, a key "3" gives way to a
    // built-in key if there is one, while any other key is used. Without a built-in key even "3"
    // is kept, and with no key at all the name becomes "algo_3".
    for (const auto &entry : catalog) {
        if (entry.algorithm_id != type || entry.key.empty()) continue;
        if (!(entry.key == std::to_string(type) && !builtIn.empty())) algorithmName = entry.key;
        break;
    }
    if (algorithmName.empty()) algorithmName = "algo_" + std::to_string(type);
    // Replaces any alg_params from the expert text with a single enabled algorithm. The nested
    // braces matter: the inner list of name and value pairs becomes one object, the outer one the
    // array around it. Type 5 alone gets a detection interval of 1000 ms.
    object["alg_params"] = nlohmann::json::array({{{"name", algorithmName},
                                                   {"type", type},
                                                   {"enabled", true},
                                                   {"trigger_only", false},
                                                   {"detection_interval_ms", type == 5 ? 1000 : 0}}});
    if (virtualCameraPortSpinBox->value() > 0)
        object["grpc_bind"] = "0.0.0.0:" + std::to_string(virtualCameraPortSpinBox->value());
    config = object.dump();
    return true;
}

// Splits the ticked cameras into managed ids and devices still to be registered, then runs
// registration, pairing and group creation in one job, each step only if the one before succeeded.
void VirtualCameraCreateDialog::onCreateClicked() {
    std::vector<QByteArray> keys;
    std::string config;
    QString name;
    if (!buildCreateRequest(keys, config, name)) return;
    std::vector<std::string> managedIds;
    std::vector<gt::DeviceInfo> devices;
    for (const QByteArray &key : keys) {
        if (pendingRegistrationKeys.contains(key)) {
            const auto it = discoveredDevices.constFind(key);
            if (it == discoveredDevices.cend()) {
                setStatus(uiText("待注册相机 %1 已不在搜索结果中，请重新搜索").arg(QString::fromUtf8(key)), false);
                return;
            }
            devices.push_back(it.value());
        } else {
            managedIds.push_back(key.toStdString());
        }
    }
    const int type = algorithmComboBox->currentData().toInt();
    std::string host;
    quint16 port = 0;
    if (!centerEndpoint(host, port)) return;
    // Disabled only after the last early return, because nothing but onCameraGroupCreateFinished
    // enables it again.
    buttonBox->setEnabled(false);
    worker.start([this, host, port, managedIds, devices, config, name, type](DialogWorker::Ctx &ctx) {
        Status status = kNoCenter;
        bool connected = false;
        int registered = 0;
        int32_t groupIndex = 0;
        guarded([&] {
            JobClient job(ctx, host, port);
            if (!job.connected) return;
            connected = true;
            status = {0, "ok"};
            std::vector<std::string> ids = managedIds;
            if (!devices.empty()) {
                std::vector<gt::BaseCameraStatus> records;
                status = job.client.createBaseCamera(devices, "{}", false, records, kRegisterTimeoutMs);
                if (status.code == 0) {
                    // Counted before the pairing, so the finish handler can report the new cameras
                    // even when a later step fails.
                    registered = int(records.size());
                    std::vector<std::string> paired;
                    std::string error;
                    // The center's records have to be paired with the chosen devices before their
                    // ids are used. If that fails, -2 keeps createVirtualCamera from running, so
                    // no group is made of the wrong cameras.
                    if (matchRegisteredCameras(devices, records, paired, error)) {
                        for (const auto &id : paired)
                            if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
                    } else {
                        status = {-2, error};
                    }
                }
            }
            // A dialog closed meanwhile must not create a group nobody asked for any more.
            if (status.code == 0 && ctx.isCancelled()) status = {-1, "cancelled"};
            if (status.code == 0) status = job.client.createVirtualCamera(ids, config, groupIndex, kCreateTimeoutMs);
        });
        ctx.post([this, connected, status, groupIndex, name, type, registered] {
            onCameraGroupCreateFinished(connected, status, groupIndex, name, type, registered);
        });
    });
}

void VirtualCameraCreateDialog::onCameraGroupCreateFinished(bool, const Status &status, int groupIndex,
                                                            const QString &name, int algorithmType, int registered) {
    // Enabled in both cases, so after a failure the user can correct the form and try again.
    buttonBox->setEnabled(true);
    if (status.code == 0) {
        setStatus(registered == 0
                      ? uiText("相机组已创建，编号 %1").arg(groupIndex)
                      : translatePlural(QStringLiteral("已注册 %n 台基础相机并创建相机组，编号 %2"), registered)
                            .arg(groupIndex),
                  true);
        // Sent before accept, so listeners hear of the group while the dialog is still open.
        emit virtualCameraCreated(groupIndex, name, algorithmType);
        accept();
        return;
    }
    // These cameras are registered although the group failed, so listeners are told in order to
    // show them. The dialog stays open with the error.
    if (registered > 0) emit baseCamerasCreated(registered);
    setStatus(uiText("创建相机组失败: %1").arg(createErrorText(status.message)), false);
}

// Two known center messages get their own wording, and the part after the prefix is kept as
// detail: "virtual camera name already exists: virt_1" becomes the translated sentence ending in
// virt_1. Anything else goes to the general error translation. A changed prefix on the center's
// side would end up there as well.
QString VirtualCameraCreateDialog::createErrorText(const std::string &message) {
    const QString text = QString::fromStdString(message).trimmed();
    const QString nameTaken = QStringLiteral("virtual camera name already exists:");
    const QString mismatch = QStringLiteral("base camera registration identity mismatch:");
    if (text.startsWith(nameTaken, Qt::CaseInsensitive))
        return uiText("相机组名称已存在: %1").arg(text.mid(nameTaken.size()).trimmed());
    if (text.startsWith(mismatch))
        return uiText("基础相机注册结果与所选设备不一致（%1），已取消创建相机组。请刷新中台后重试。")
            .arg(text.mid(mismatch.size()).trimmed());
    return localizeBackendError(text, Awaited::Request);
}

} // namespace rq6ui
