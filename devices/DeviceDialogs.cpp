/*
 * Builds and runs four modeless dialogs: center connection, camera-group configuration, camera
 * address change and template dispatch. Free builder functions lay out the widgets and return a
 * struct of pointers; the DeviceDialogs methods fill them, wire them and guard against a second
 * copy. Requests to the center go through run() to a background task, which holds the connection's
 * client mutex for the call and posts the answer back with postQueued. Answer handlers write the
 * log whether or not the dialog is still open, and check the dialog before they touch its form.
 * Windows, questions, permissions and logging reach the program through optional hooks.
 */
#include "devices/DeviceDialogs.h"
#include "app/Repolish.h"

#include "app/BackgroundRunner.h"
#include "app/PlainText.h"
#include "app/QueuedCall.h"
#include "app/i18n/LanguageManager.h"
#include "app/i18n/TextForms.h"
#include "app/widgets/FlowLayout.h"
#include "devices/BaseCameraIdentity.h"
#include "devices/BaseCameraPanel.h"
#include "devices/CameraGroupNames.h"
#include "devices/CenterControl.h"
#include "devices/CenterDiscoveryService.h"
#include "devices/DeviceForms.h"
#include "live/ConnectionTexts.h"
#include "live/LiveConnection.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QSpinBox>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <mutex>

namespace rq6ui {

namespace gt = algPlatform::GrpcTypes;

namespace {

// The limits are in milliseconds and are passed to the client call while the shared client mutex
// is held, so a long one also bounds how long other users of that mutex may wait. A deploy allows
// 180000 ms, which is three minutes, while reading the target list gets 1.2 seconds.
constexpr int kConfigReadTimeoutMs = 3000;
constexpr int kConfigDeployTimeoutMs = 180000;
constexpr int kIpChangeTimeoutMs = 10000;
constexpr int kTargetsTimeoutMs = 1200;
constexpr int kDispatchTimeoutMs = 90000;
// Third data slot of a template target item: Qt::UserRole holds the camera index, the next role
// the camera id, and this one the key by which a check mark is found again after a refill.
constexpr int kRoleKey = Qt::UserRole + 2;

// Returns the widget it was given with its own type, so creation, naming and assignment fit in one
// expression. Without a role the property stays unset, and a style rule that selects on a role
// does not match the widget.
template <class W> W *named(W *widget, const char *name, const char *role = nullptr) {
    widget->setObjectName(QString::fromLatin1(name));
    if (role) widget->setProperty("role", QString::fromLatin1(role));
    return widget;
}

QLabel *label(const char *name, const char *text, const char *role) {
    return named(new QLabel(QString::fromUtf8(text)), name, role);
}

QPushButton *button(const char *name, const char *text, const char *role) {
    return named(new QPushButton(QString::fromUtf8(text)), name, role);
}

// The range has to be set before the value: a new QSpinBox covers 0 to 99, so setting 50051 first
// would be clamped to 99 and stay there once the range grew.
QSpinBox *spin(const char *name, int low, int high, int value) {
    auto *s = named(new QSpinBox, name);
    s->setRange(low, high);
    s->setValue(value);
    return s;
}

// A negative spacing leaves the style's own spacing in place; the footer of the device dialog and
// the form layouts pass -1 for this. The margins are set in every case, so a default QMargins()
// means zero and not the style's margins.
template <class L> L *layout(L *l, const char *name, int spacing, QMargins margins) {
    l->setObjectName(QString::fromLatin1(name));
    if (spacing >= 0) l->setSpacing(spacing);
    l->setContentsMargins(margins);
    return l;
}

QGroupBox *card(const char *name, const char *title) {
    return named(new QGroupBox(QString::fromUtf8(title)), name, "card");
}

// The order is left, top, right, bottom, so the 34 is the top margin of a card and the other sides
// get 12.
const QMargins kCardMargins(12, 34, 12, 12);

// Changes the look of a widget that is already shown. Qt does not evaluate style sheet rules again
// when a property they select on changes, so the widget has to be polished anew after the property
// is set.
void setRole(QWidget *w, const char *role) {
    w->setProperty("role", QString::fromLatin1(role));
    rq6ui::repolish(w);
}

// A dialog of the window, deleted when closed, styled as a feature dialog.
QDialog *featureDialog(QWidget *window) {
    // The window is the parent and so also deletes a dialog still open when it goes. With
    // WA_DeleteOnClose a closed dialog is destroyed rather than hidden, so each opening builds its
    // widgets from scratch, and a late callback has to check that the dialog still exists.
    auto *d = new QDialog(window);
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->setProperty("role", QStringLiteral("featureDialog"));
    return d;
}

// A minimized dialog needs showNormal(), because show() would leave it minimized. Raising and
// activating come after showing, so that they act on a visible window.
void bringToFront(QDialog *d) {
    if (d->isMinimized())
        d->showNormal();
    else
        d->show();
    d->raise();
    d->activateWindow();
}

} // namespace

// ---- Forms ----

DeviceDialogForm buildDeviceDialogForm(QDialog *dialog) {
    // Only creates and arranges widgets: no signal is connected here, and the host, port and
    // discovery values are starting values that openDeviceConnect() replaces. The returned struct
    // owns nothing; the widgets belong to the dialog through its layouts and die with it, so the
    // struct must not be used after that.
    DeviceDialogForm f{};
    dialog->setObjectName(QStringLiteral("Rq6DeviceDialog"));
    dialog->setWindowTitle(QStringLiteral("设备连接 / 基础相机"));
    dialog->resize(660, 520);
    auto *dlgLayout = layout(new QVBoxLayout(dialog), "dlgLayout", 14, QMargins(16, 16, 16, 16));

    f.centerBox = card("centerBox", "中台连接");
    auto *centerBoxLayout = layout(new QVBoxLayout(f.centerBox), "centerBoxLayout", 10, kCardMargins);
    auto *centerForm = layout(new QHBoxLayout, "centerForm", 8, QMargins());
    centerForm->addWidget(label("hostLbl", "中台 IP", "muted"));
    f.hostEdit = named(new QLineEdit(QStringLiteral("127.0.0.1")), "hostEdit");
    centerForm->addWidget(f.hostEdit);
    centerForm->addWidget(label("portLbl", "端口", "muted"));
    f.portSpin = spin("portSpin", 1, 65535, 50051);
    centerForm->addWidget(f.portSpin);
    centerBoxLayout->addLayout(centerForm);

    // The state has a row of its own and wraps: a long connect error beside the buttons took their width and stacked
    // them in a column.
    f.centerStatus = label("centerStatus", "状态:未连接", "muted");
    // Without word wrap the label would ask for the width of its whole text and widen the dialog
    // with a long message.
    f.centerStatus->setWordWrap(true);
    centerBoxLayout->addWidget(f.centerStatus);
    auto *centerBtnRow = layout(new QHBoxLayout, "centerBtnRow", 8, QMargins());
    f.advToggle = named(new QToolButton, "advToggle", "vchip");
    f.advToggle->setText(QStringLiteral("高级"));
    f.advToggle->setToolTip(QStringLiteral("广播发现参数(地址/端口/超时)"));
    f.advToggle->setCheckable(true);
    f.broadcastBtn = button("broadcastBtn", "广播搜索", "secondary");
    f.shutdownCenterBtn = button("shutdownCenterBtn", "直接关闭中台", "destructive");
    f.shutdownCenterBtn->setToolTip(QStringLiteral("关闭当前连接的中台，正常退出后不自动重启"));
    f.restartCenterBtn = button("restartCenterBtn", "重启当前中台", "destructive");
    f.restartCenterBtn->setToolTip(QStringLiteral("向当前连接的中台发送重启指令，然后自动重连刷新"));
    f.disconnectBtn = button("disconnectBtn", "断开", "secondary");
    f.connectBtn = button("connectBtn", "连接", "primary");
    // The buttons go on as many rows as the dialog's width needs: on one row they were wider than a panel PC's
    // screen, and the scrolled body cut them together with the port field above.
    auto *centerButtons = named(new QWidget, "centerButtons");
    auto *centerButtonFlow = new FlowLayout(centerButtons, 8, 6);
    for (QWidget *b : std::initializer_list<QWidget *>{f.advToggle, f.broadcastBtn, f.shutdownCenterBtn,
                                                       f.restartCenterBtn, f.disconnectBtn, f.connectBtn})
        centerButtonFlow->addWidget(b);
    centerBtnRow->addWidget(centerButtons, 1, Qt::AlignRight);
    centerBoxLayout->addLayout(centerBtnRow);

    f.advPanel = named(new QWidget, "advPanel");
    auto *advRow = layout(new QHBoxLayout(f.advPanel), "advRow", 8, QMargins());
    advRow->addWidget(label("advLbl", "广播发现", "faint"));
    advRow->addWidget(label("discAddrLbl", "地址", "muted"));
    f.discAddrEdit = named(new QLineEdit(QStringLiteral("255.255.255.255")), "discAddrEdit");
    advRow->addWidget(f.discAddrEdit);
    advRow->addWidget(label("discPortLbl", "端口", "muted"));
    f.discPortSpin = spin("discPortSpin", 1, 65535, 50052);
    advRow->addWidget(f.discPortSpin);
    advRow->addWidget(label("discTimeoutLbl", "超时ms", "muted"));
    f.discTimeoutSpin = spin("discTimeoutSpin", 100, 10000, 800);
    advRow->addWidget(f.discTimeoutSpin);
    // Hidden to agree with the toggle button, which starts unchecked. openDeviceConnect() ties the
    // two together, and the toggled signal reports changes only, so both have to start in the same
    // state.
    f.advPanel->hide();
    centerBoxLayout->addWidget(f.advPanel);

    f.centerTable = named(new QTableWidget(0, 5), "centerTable");
    f.centerTable->setHorizontalHeaderLabels({QStringLiteral("状态"), QStringLiteral("设备 ID"), QStringLiteral("IP:端口"),
                                              QStringLiteral("模式"), QStringLiteral("版本")});
    f.centerTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    f.centerTable->setSelectionMode(QAbstractItemView::SingleSelection);
    f.centerTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    f.centerTable->setMaximumHeight(130);
    // Starts out of sight together with the result label below, so that the card takes no room for
    // discovery before there is something to show.
    f.centerTable->hide();
    centerBoxLayout->addWidget(f.centerTable);
    f.discoveryResult = label("discoveryResult", "", "warnBox");
    f.discoveryResult->setWordWrap(true);
    f.discoveryResult->hide();
    centerBoxLayout->addWidget(f.discoveryResult);
    // The two cards scroll together when the advanced row and the found centers take more room than a small screen
    // has: the base-camera table keeps its rows in view instead of being squeezed to one.
    auto *bodyScroll = named(new QScrollArea, "deviceBodyScroll");
    // Lets the body follow the width of the viewport. With the horizontal scroll bar switched off,
    // content wider than that could not be reached, which is why the wide rows in the body have to
    // wrap.
    bodyScroll->setWidgetResizable(true);
    bodyScroll->setFrameShape(QFrame::NoFrame);
    bodyScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *body = named(new QWidget, "deviceBody");
    auto *bodyLayout = layout(new QVBoxLayout(body), "deviceBodyLayout", 14, QMargins());
    bodyLayout->addWidget(f.centerBox);

    f.baseCamBox = card("baseCamBox", "基础相机");
    // The base-camera panel goes in here when the dialog opens.
    layout(new QVBoxLayout(f.baseCamBox), "baseCamBoxLayout", 10, kCardMargins);
    // The stretch of 1 gives spare height to the base-camera card, while the center card keeps the
    // height it needs.
    bodyLayout->addWidget(f.baseCamBox, 1);
    bodyScroll->setWidget(body);
    dlgLayout->addWidget(bodyScroll, 1);

    auto *footerRow = layout(new QHBoxLayout, "footerRow", -1, QMargins());
    footerRow->addStretch(1);
    f.closeBtn = named(new QPushButton(QStringLiteral("关闭")), "closeBtn");
    footerRow->addWidget(f.closeBtn);
    dlgLayout->addLayout(footerRow);
    // Return in the address or port field connects, the dialog's main action; without a default the first button
    // in the focus chain (the broadcast search) takes it. Set once the button is in the dialog, which only then
    // takes it as its own.
    f.connectBtn->setDefault(true);
    return f;
}

VcamConfigForm buildVcamConfigForm(QDialog *dialog) {
    // Lays out the editor for one camera group without any data: the dash stands in the value
    // labels until openVcamConfigDialog() fills them. The identity card, the JSON card and the
    // footer are stacked, and the dialog owns all the widgets that the struct points to.
    VcamConfigForm f{};
    dialog->setObjectName(QStringLiteral("Rq6VcamConfigDialog"));
    dialog->setWindowTitle(QStringLiteral("虚拟相机配置"));
    // Taller than first planned: the wrapped hint under the editor needs its lines in every language.
    dialog->resize(640, 640);
    auto *dlgLayout = layout(new QVBoxLayout(dialog), "dlgLayout", 14, QMargins(16, 16, 16, 16));
    auto *identityBox = card("identityBox", "相机");
    auto *identityForm = layout(new QFormLayout(identityBox), "identityForm", -1, kCardMargins);
    identityForm->setHorizontalSpacing(12);
    identityForm->setVerticalSpacing(8);
    f.vcDisplayNameEdit = named(new QLineEdit, "vcDisplayNameEdit");
    // The limit holds for text set by code as well as for typing: QLineEdit cuts a longer name at
    // 128 characters.
    f.vcDisplayNameEdit->setMaxLength(128);
    f.vcDisplayNameEdit->setPlaceholderText(QStringLiteral("输入便于识别的相机名称"));
    identityForm->addRow(label("vcDisplayNameLbl", "显示名称", "muted"), f.vcDisplayNameEdit);
    // The caption is kept in the form, unlike the other captions, because the opener shows or
    // hides it together with its value depending on the permission level.
    f.vcIdLbl = label("vcIdLbl", "相机 ID", "muted");
    f.vcNameVal = label("vcNameVal", "—", "mono");
    // Lets the user mark the id with the mouse and copy it, which a plain label does not allow.
    f.vcNameVal->setTextInteractionFlags(Qt::TextSelectableByMouse);
    identityForm->addRow(f.vcIdLbl, f.vcNameVal);
    f.vcEndpointVal = label("vcEndpointVal", "—", "mono");
    identityForm->addRow(label("vcEndpointLbl", "流端点", "muted"), f.vcEndpointVal);
    f.vcBaseVal = named(new QLabel(QStringLiteral("—")), "vcBaseVal");
    f.vcBaseVal->setWordWrap(true);
    identityForm->addRow(label("vcBaseLbl", "基础相机", "muted"), f.vcBaseVal);
    dlgLayout->addWidget(identityBox);

    auto *jsonBox = card("jsonBox", "配置 JSON(增量:键覆盖,未包含的键保持不变)");
    auto *jsonBoxLayout = layout(new QVBoxLayout(jsonBox), "jsonBoxLayout", 10, kCardMargins);
    f.vcJsonEdit = named(new QPlainTextEdit, "vcJsonEdit", "mono");
    f.vcJsonEdit->setMinimumHeight(200);
    jsonBoxLayout->addWidget(f.vcJsonEdit);
    f.vcHint = label("vcHint",
                     "显示名称会与配置一同保存。预填已省略标识、算法参数和外参。常用键:grpc_bind、auto_start_stream、"
                     "poll_interval_ms、pop_timeout_ms、base_cameras(句柄数组)。",
                     "faint");
    f.vcHint->setWordWrap(true);
    jsonBoxLayout->addWidget(f.vcHint);
    dlgLayout->addWidget(jsonBox);

    auto *footerRow = layout(new QHBoxLayout, "footerRow", 8, QMargins());
    f.vcNotice = named(new QLabel, "vcNotice", "faint");
    footerRow->addWidget(f.vcNotice);
    footerRow->addStretch(1);
    f.reloadBtn = button("reloadBtn", "重新载入", "secondary");
    f.restartBtn = button("restartBtn", "仅重启", "secondary");
    f.applyBtn = button("applyBtn", "应用并重开", "primary");
    f.closeBtn = named(new QPushButton(QStringLiteral("关闭")), "closeBtn");
    // The order of this list is the order of the buttons from left to right, and also the order in
    // which Tab visits them.
    for (QPushButton *b : {f.reloadBtn, f.restartBtn, f.applyBtn, f.closeBtn}) footerRow->addWidget(b);
    dlgLayout->addLayout(footerRow);
    return f;
}

CameraIpForm buildCameraIpForm(QDialog *dialog) {
    CameraIpForm f{};
    // A name given to the dialog beforehand is kept, so a caller can tell its instance apart;
    // otherwise the default name applies.
    if (dialog->objectName().isEmpty()) dialog->setObjectName(QStringLiteral("Rq6CameraIpDialog"));
    dialog->setWindowTitle(QStringLiteral("基础相机 · 编辑 IP"));
    dialog->resize(460, 360);
    auto *dlgLayout = layout(new QVBoxLayout(dialog), "dlgLayout", 14, QMargins(16, 16, 16, 16));
    auto *ipBox = card("ipBox", "网络配置");
    auto *ipForm = layout(new QFormLayout(ipBox), "ipForm", -1, kCardMargins);
    ipForm->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ipForm->setHorizontalSpacing(10);
    ipForm->setVerticalSpacing(10);
    f.modelEdit = named(new QLineEdit, "modelEdit");
    // The model is shown for recognition and is never part of the input. The three address fields
    // are left writable here; whether they may be edited is decided by the opener for the device
    // at hand.
    f.modelEdit->setReadOnly(true);
    ipForm->addRow(label("modelLbl", "型号", "muted"), f.modelEdit);
    f.ipEdit = named(new QLineEdit, "ipEdit");
    f.ipEdit->setPlaceholderText(QStringLiteral("192.168.1.100"));
    ipForm->addRow(label("ipLbl", "IP 地址", "muted"), f.ipEdit);
    f.maskEdit = named(new QLineEdit, "maskEdit");
    f.maskEdit->setPlaceholderText(QStringLiteral("255.255.255.0"));
    ipForm->addRow(label("maskLbl", "子网掩码", "muted"), f.maskEdit);
    f.gatewayEdit = named(new QLineEdit, "gatewayEdit");
    f.gatewayEdit->setPlaceholderText(QStringLiteral("192.168.1.1"));
    ipForm->addRow(label("gatewayLbl", "网关", "muted"), f.gatewayEdit);
    dlgLayout->addWidget(ipBox);
    // A first text that openCameraIpEditor() replaces through updateCameraIpNotice() before the
    // dialog is shown.
    f.notice = label("notice", "IP 修改仅允许未打开且未被相机组引用的设备；下发前中台会再次校验。", "bannerWarn");
    f.notice->setWordWrap(true);
    dlgLayout->addWidget(f.notice);
    auto *footerRow = layout(new QHBoxLayout, "footerRow", 8, QMargins());
    f.footerHint = label("footerHint", "请输入新的 IPv4、连续子网掩码与网关", "faint");
    footerRow->addWidget(f.footerHint);
    footerRow->addStretch(1);
    f.closeBtn = button("closeBtn", "关闭", "secondary");
    f.applyBtn = button("applyBtn", "应用 / 下发", "primary");
    footerRow->addWidget(f.closeBtn);
    footerRow->addWidget(f.applyBtn);
    dlgLayout->addLayout(footerRow);
    return f;
}

CameraTemplateForm buildCameraTemplateForm(QDialog *dialog) {
    CameraTemplateForm f{};
    // As in the address form, a name set by the caller wins over the default one.
    if (dialog->objectName().isEmpty()) dialog->setObjectName(QStringLiteral("Rq6CameraTemplateDialog"));
    dialog->setWindowTitle(QStringLiteral("基础相机 · 模板下发"));
    dialog->resize(620, 600);
    auto *dlgLayout = layout(new QVBoxLayout(dialog), "dlgLayout", 14, QMargins(16, 16, 16, 16));
    auto *presetBox = card("presetBox", "预设模板");
    auto *presetBoxLayout = layout(new QVBoxLayout(presetBox), "presetBoxLayout", 10, kCardMargins);
    auto *presetRow = layout(new QHBoxLayout, "presetRow", 8, QMargins());
    presetRow->addWidget(label("presetLbl", "模板", "muted"));
    f.tplPresetCombo = named(new QComboBox, "tplPresetCombo");
    f.tplPresetCombo->setMinimumWidth(240);
    presetRow->addWidget(f.tplPresetCombo);
    presetRow->addStretch(1);
    f.tplResetCheck = named(new QCheckBox(QStringLiteral("下发前重置基础相机流")), "tplResetCheck");
    // Resetting is the starting choice. Selecting a preset or editing the JSON may change the box
    // later, and its state at the moment of dispatch is what is sent.
    f.tplResetCheck->setChecked(true);
    presetRow->addWidget(f.tplResetCheck);
    presetBoxLayout->addLayout(presetRow);
    dlgLayout->addWidget(presetBox);

    auto *targetBox = card("targetBox", "目标基础相机");
    auto *targetBoxLayout = layout(new QVBoxLayout(targetBox), "targetBoxLayout", 10, kCardMargins);
    f.tplTargetList = named(new QListWidget, "tplTargetList");
    f.tplTargetList->setMinimumHeight(100); // with the cards, 140 and 150 made the dialog taller than a 768-pixel screen
    // The targets are chosen by their check boxes, so row selection is switched off to leave one
    // visible kind of choice.
    f.tplTargetList->setSelectionMode(QAbstractItemView::NoSelection);
    targetBoxLayout->addWidget(f.tplTargetList);
    auto *targetBtnRow = layout(new QHBoxLayout, "targetBtnRow", 8, QMargins());
    f.targetHint = label("targetHint", "勾选要下发的基础相机;来自已连接虚拟相机", "faint");
    targetBtnRow->addWidget(f.targetHint);
    targetBtnRow->addStretch(1);
    f.selectAllBtn = button("selectAllBtn", "全选 / 全不选", "secondary");
    f.refreshTargetsBtn = button("refreshTargetsBtn", "刷新目标", "secondary");
    targetBtnRow->addWidget(f.selectAllBtn);
    targetBtnRow->addWidget(f.refreshTargetsBtn);
    targetBoxLayout->addLayout(targetBtnRow);
    dlgLayout->addWidget(targetBox);

    auto *jsonBox = card("jsonBox", "模板内容(基础相机 SDK 设置 JSON)");
    auto *jsonBoxLayout = layout(new QVBoxLayout(jsonBox), "jsonBoxLayout", 10, kCardMargins);
    f.tplJsonEdit = named(new QPlainTextEdit, "tplJsonEdit", "mono");
    f.tplJsonEdit->setMinimumHeight(120);
    jsonBoxLayout->addWidget(f.tplJsonEdit);
    dlgLayout->addWidget(jsonBox);

    auto *footerRow = layout(new QHBoxLayout, "footerRow", 8, QMargins());
    f.tplNotice = named(new QLabel, "tplNotice", "faint");
    footerRow->addWidget(f.tplNotice);
    footerRow->addStretch(1);
    f.tplDispatchBtn = button("tplDispatchBtn", "下发", "primary");
    f.closeBtn = named(new QPushButton(QStringLiteral("关闭")), "closeBtn");
    footerRow->addWidget(f.tplDispatchBtn);
    footerRow->addWidget(f.closeBtn);
    dlgLayout->addLayout(footerRow);
    return f;
}

// ---- Dialogs ----

struct DeviceDialogs::IpState {
    // Stage of the dialog: 0 accepts input, 1 is locked from the start, 2 has a request under way,
    // 3 means the address was changed, and 4 that it was changed but the center could not save its
    // configuration. Any other result is logged as a failure.
    int mode = 0;
    // The address that was asked for. It is empty until the user confirms a change, and the notice
    // is composed from it.
    QString text;
    // Holds the reason why the device may not be changed when the dialog opens, nothing while a
    // request runs, and the message of the center afterwards.
    QString detail;
    // Decided once at opening from the connection and the device's own permission flag; it does
    // not follow later changes of either.
    bool editable = false;
    // The address at opening without its port suffix, so that it can be compared with what the
    // user types.
    QString currentAddress;
    // A copy of the device as it was at opening. The change request is built from it, so a list
    // refreshed in the meantime does not alter which device is addressed.
    gt::DeviceInfo device;
};

// The window becomes the parent of this object as well as of the dialogs it opens. The connection
// and the center control are held by reference and must outlive it. Any hook may be left empty,
// and each use checks for that.
DeviceDialogs::DeviceDialogs(QWidget *window, LiveConnection &connection, CenterDiscoveryService &discovery,
                             CenterControl &control, Hooks hooks)
    : QObject(window), window(window), connection(connection), discovery(discovery), control(control),
      hooks(std::move(hooks)) {}

DeviceDialogs::~DeviceDialogs() = default;

void DeviceDialogs::log(const QString &line) const {
    if (hooks.appendLog) hooks.appendLog(line);
}

// Without a hook to ask, the answer counts as no, so an action that needs consent does not happen
// unasked.
bool DeviceDialogs::ask(QWidget *parent, const QString &title, const QString &text, bool defaultNo) const {
    return hooks.askYesNo && hooks.askYesNo(parent, title, text, defaultNo);
}

// Hands the task to the background hook; without one the task is dropped. A task given here must
// not touch widgets: it works on copies of what it needs and sends its result back through
// postQueued.
void DeviceDialogs::run(const QString &logText, std::function<void()> task) {
    if (hooks.runBackground) hooks.runBackground(logText, std::move(task));
}

// Writes a plain state text to the label last registered as the status label, and does nothing
// while there is none. The device dialog registers its label when it opens and again at each
// connect.
void DeviceDialogs::setStatusText(const QString &source) {
    if (statusLabel) setLabelText(statusLabel, source, {});
}

// Takes the untranslated source and its arguments separately, so that the hook receives both and
// not a finished sentence. Without the hook the text is composed here once: each arg() fills the
// lowest placeholder left, so the first argument goes to %1 and the second to %2.
void DeviceDialogs::setLabelText(QLabel *label, const QString &source, const QStringList &arguments) {
    if (hooks.setRuntimeText) {
        hooks.setRuntimeText(label, source, arguments);
        return;
    }
    QString text = LanguageManager::translate(source);
    for (const QString &a : arguments) text = text.arg(a);
    label->setText(text);
}

// ---- Device connection dialog ----

void DeviceDialogs::updateCenterStatusLabel(QLabel *label, bool connected, const QString &text,
                                           const QString &detail) {
    // A null label is allowed and means there is nothing to update, so callers need not check
    // whether the dialog is open.
    if (!label) return;
    // Not connected, the text is why: a sentence of its own after the state, not glued to it.
    QString source = connected        ? QStringLiteral("状态：已连接 %1")
                     : text.isEmpty() ? QStringLiteral("状态：未连接 %1")
                                      : QStringLiteral("状态：未连接。%1");
    // The text fills %1 in every variant. While disconnected, an error such as \"timeout\" gives
    // \"状态：未连接。timeout\", whereas an empty text leaves just the state.
    QStringList arguments{text};
    // Connected to a center that no longer answers: not "connected" as if it were, but when it last answered.
    const bool unanswered = connected && (connection.cameraLinkLost() || connection.centerUnreachable());
    if (unanswered) {
        // An unreachable center takes precedence over a lost camera link when both hold. Both
        // sentences have a second placeholder for the time of the last answer, and a dash fills it
        // if no answer has been recorded.
        source = connection.centerUnreachable() ? QStringLiteral("状态：中台不可达 %1（最后收到应答 %2）")
                                                : QStringLiteral("状态：连接中断 %1（最后收到应答 %2）");
        arguments << (connection.lastAnswerAt.isValid() ? connection.lastAnswerAt.toString(QStringLiteral("HH:mm:ss"))
                                                        : QStringLiteral("—"));
    }
    setLabelText(label, source, arguments);
    // An empty detail clears the tooltip, so that the explanation of an earlier error does not
    // stay on the label.
    label->setToolTip(detail.isEmpty() ? QString() : plainToolTip(detail));
    // The accent look is kept for a center that is connected and answering; a connected one that
    // has gone silent looks the same as a disconnected one.
    setRole(label, connected && !unanswered ? "accent" : "muted");
    // Applies to the label of this dialog alone, not to others passed in. The dialog is checked
    // first because the form points into it. Without a connection the listed cameras no longer
    // describe anything current, so the panel is told to forget them.
    if (deviceDlg && label == deviceFormPtr->centerStatus && !connected)
        if (auto *panel = deviceDlg->findChild<BaseCameraPanel *>(QStringLiteral("baseCameraPanel"))) panel->forgetRows();
    // The connection reports before it has taken its new endpoint: the search table follows once it has.
    if (deviceDlg && label == deviceFormPtr->centerStatus)
        QMetaObject::invokeMethod(this, &DeviceDialogs::refreshCenterTableStatus, Qt::QueuedConnection);
}

// Shows the one device dialog, building it if there is none. The order matters: widgets first,
// then the values from the connection and the settings, then the status label, the signals, the
// found-center table and the camera panel, and show() at the end so that the user sees a finished
// dialog.
void DeviceDialogs::openDeviceConnect() {
    if (deviceDlg) {
        bringToFront(deviceDlg);
        return;
    }
    QDialog *d = featureDialog(window);
    deviceDlg = d;
    deviceFormPtr = std::make_unique<DeviceDialogForm>(buildDeviceDialogForm(d));
    DeviceDialogForm &f = *deviceFormPtr;
    LanguageManager::retranslateTree(d);
    d->setMinimumWidth(900);
    // Widens the dialog beyond the size set by the builder and enforces a least height: the
    // builder's 520 becomes 540, and a taller dialog would keep its height.
    d->resize(940, std::max(d->height(), 540));
    f.hostEdit->setText(connection.centerHost);
    f.portSpin->setValue(connection.centerPort);
    // The stored discovery values fall back to the same defaults as the builder. The spin boxes
    // clamp what they get, so a stored timeout of 20 would appear as 100, the low end of its
    // range.
    QSettings settings;
    f.discAddrEdit->setText(settings.value(QStringLiteral("discovery/address"), QStringLiteral("255.255.255.255")).toString());
    f.discPortSpin->setValue(settings.value(QStringLiteral("discovery/port"), 50052).toInt());
    f.discTimeoutSpin->setValue(settings.value(QStringLiteral("discovery/timeout_ms"), 800).toInt());
    f.discAddrEdit->setToolTip(tr_("可填写全局广播、定向广播或单播地址；多个地址用逗号/分号分隔"));
    // editingFinished arrives on Return or when the field loses focus, not with each key, so the
    // slots do not see a half-typed address.
    connect(f.discAddrEdit, &QLineEdit::editingFinished, this, &DeviceDialogs::onDiscoveryAddressChanged);
    connect(f.discTimeoutSpin, &QSpinBox::editingFinished, this, &DeviceDialogs::onDiscoveryTimeoutChanged);
    connect(f.discPortSpin, &QSpinBox::editingFinished, this, &DeviceDialogs::onDiscoveryPortChanged);

    updateCenterStatusLabel(f.centerStatus, connection.centerConnected,
                            connection.centerConnected ? connection.centerEndpointText() : QString());
    // From here on setStatusText() writes to this dialog's label.
    statusLabel = f.centerStatus;
    connect(f.advToggle, &QToolButton::toggled, f.advPanel, &QWidget::setVisible);
    connect(f.connectBtn, &QPushButton::clicked, this, &DeviceDialogs::onCenterConnecting);
    f.restartCenterBtn->show();
    connect(f.restartCenterBtn, &QPushButton::clicked, &control, &CenterControl::onRestartCenterClicked);
    // Level 1 does not get to see the button for shutting the center down; with no level hook it
    // stays visible. The level is read again on each call, and the language handler calls this
    // too, after it has gone over the widget tree.
    const auto applyShutdownVisibility = [this] {
        if (deviceDlg) deviceFormPtr->shutdownCenterBtn->setVisible(!hooks.permissionLevel || hooks.permissionLevel() != 1);
    };
    applyShutdownVisibility();
    connect(f.shutdownCenterBtn, &QPushButton::clicked, &control, &CenterControl::onShutdownCenterClicked);
    // Disconnecting drops values typed on the parameter pages but not yet sent, so the user is
    // asked first and a refusal leaves the connection as it is. With no hook to ask, it
    // disconnects at once.
    connect(f.disconnectBtn, &QPushButton::clicked, this, [this] {
        if (hooks.mayDropTypedEdits &&
            !hooks.mayDropTypedEdits("参数页上有尚未下发的修改（%1），断开中台会丢失这些修改。\n仍要断开中台吗？", deviceDlg, {}))
            return;
        connection.disconnectCenter();
    });
    setUpCenterTable(f);
    // The base-camera panel (table rows, search, management, refresh timer) belongs to its own owner.
    if (hooks.setUpBaseCameraPanel) hooks.setUpBaseCameraPanel(d, f);
    // Reads the connection at the moment of the call instead of capturing its state, so the
    // language and link handlers below show the current endpoint.
    const auto showCenterState = [this] {
        if (!deviceDlg) return;
        updateCenterStatusLabel(deviceFormPtr->centerStatus, connection.centerConnected,
                                connection.centerConnected ? connection.centerEndpointText() : QString());
    };
    // With the dialog as context object, the connection ends when the dialog is destroyed. The
    // tree is translated first and the state line written last, because that line is composed with
    // arguments and would otherwise keep the old language.
    connect(&LanguageManager::instance(), &LanguageManager::languageChanged, d, [this, applyShutdownVisibility, showCenterState] {
        if (!deviceDlg) return;
        LanguageManager::retranslateTree(deviceDlg);
        applyShutdownVisibility();
        showCenterState();
    });
    // Only a connected center's state follows the link here: a failed connect's label holds why it failed.
    connect(&connection, &LiveConnection::linkChanged, d, [this, showCenterState] {
        if (connection.centerConnected) showCenterState();
    });
    // accept() also deletes the dialog here, since Qt honours WA_DeleteOnClose when a dialog
    // finishes this way.
    connect(f.closeBtn, &QPushButton::clicked, d, &QDialog::accept);
    // Shown without blocking, so the main window stays usable and the connection can change while
    // the dialog is open.
    d->show();
}

BaseCameraPanel *DeviceDialogs::addBaseCameraPanel(DeviceDialogForm &form, BackgroundRunner &runner,
                                                   BaseCameraPanelHooks panelHooks) {
    // Whatever the caller put into these two hooks is replaced: address editing and template
    // dispatch asked for in the panel come back to the dialogs of this class.
    panelHooks.openCameraIpEditor = [this](const gt::DeviceInfo &device) { openCameraIpEditor(device); };
    panelHooks.openCameraTemplateDialog = [this] { openCameraTemplateDialog(); };
    auto *panel = new BaseCameraPanel(connection, runner, std::move(panelHooks), form.baseCamBox);
    // The status update and the connect handler look the panel up by this name. If it changes here
    // alone, they find no panel and its old rows stay.
    panel->setObjectName(QStringLiteral("baseCameraPanel"));
    // Relies on the layout that buildDeviceDialogForm() put into the box, as no null check is
    // made. The box is also the panel's parent, so the panel goes away with the dialog.
    form.baseCamBox->layout()->addWidget(panel);
    return panel;
}

// Starts a connect from the fields of the dialog, both for the button and for Return. The question
// about unsent values comes first, so a refusal leaves label, rows and connection untouched.
void DeviceDialogs::onCenterConnecting() {
    if (!deviceDlg) return;
    DeviceDialogForm &f = *deviceFormPtr;
    // A connect starts the chosen center's group afresh, whichever center it is.
    if (hooks.mayDropTypedEdits &&
        !hooks.mayDropTypedEdits("参数页上有尚未下发的修改（%1），连接中台会丢失这些修改。\n仍要连接中台吗？", deviceDlg, {}))
        return;
    // The label, the rows and the status target are set before connectCenter() is called, so that
    // whatever the connection reports is written over the connecting text and not under it.
    setLabelText(f.centerStatus, QStringLiteral("状态：连接中…"), {});
    if (auto *panel = deviceDlg->findChild<BaseCameraPanel *>(QStringLiteral("baseCameraPanel"))) panel->forgetRows();
    setRole(f.centerStatus, "muted");
    statusLabel = f.centerStatus;
    // The spin box is limited to 1 to 65535, so the cast to 16 bits loses nothing.
    connection.connectCenter(f.hostEdit->text().trimmed(), quint16(f.portSpin->value()), QString());
}

// ---- Camera-group configuration ----

void DeviceDialogs::openVcamConfigDialog(const QString &cameraId) {
    if (vcamDlg) {
        bringToFront(vcamDlg);
        return;
    }
    QDialog *d = featureDialog(window);
    vcamDlg = d;
    vcamFormPtr = std::make_unique<VcamConfigForm>(buildVcamConfigForm(d));
    VcamConfigForm &f = *vcamFormPtr;
    // Fetching and deploying read the id from this member and not from the form, so it has to be
    // set before the first fetch below.
    vcamCameraId = cameraId;
    LanguageManager::retranslateTree(d);
    // Points into the connection's own list and is good only while that list stays unchanged. It
    // is used within this method alone, and the language handler gets a copy of the name instead.
    const gt::VirtualCameraInfo *group = nullptr;
    // The search does not stop at a match, so with duplicate ids the last group wins. Without a
    // match the pointer stays null, and the endpoint and base-camera labels keep their dash.
    for (const auto &g : connection.cameraGroups)
        if (QString::fromStdString(g.camera_id) == cameraId) group = &g;
    const QString name = group ? cameraGroupDisplayName(cameraId, QString::fromStdString(group->display_name))
                               : tr_("虚拟相机");
    d->setWindowTitle(tr_("虚拟相机配置 · %1").arg(name));
    // The title is composed with the name and has to be built again after a language change. The
    // lambda holds copies and has the dialog as context, so it does not run once the dialog is
    // gone.
    connect(&LanguageManager::instance(), &LanguageManager::languageChanged, d, [d, name] {
        LanguageManager::retranslateTree(d);
        d->setWindowTitle(LanguageManager::translate(QStringLiteral("虚拟相机配置 · %1")).arg(name));
    });
    f.vcDisplayNameEdit->setText(name);
    f.vcNameVal->setText(cameraId);
    // Level 1 does not see the internal id. Caption and value are switched together so that no
    // caption is left without a value.
    const bool showId = !hooks.permissionLevel || hooks.permissionLevel() != 1;
    f.vcIdLbl->setVisible(showId);
    f.vcNameVal->setVisible(showId);
    if (group) {
        // A group that reports no address of its own is shown under the host of the center.
        const QString host = group->ip.empty() ? connection.centerHost : QString::fromStdString(group->ip);
        f.vcEndpointVal->setText(QStringLiteral("%1:%2").arg(host).arg(group->port));
        QStringList parts;
        // Counts from 1 and advances for every camera, also those with an id, so the number is the
        // position in the group. A second camera with a blank id is listed as #2, followed by its
        // normalized name and, if known, its address.
        int i = 0;
        for (const auto &b : group->base_cameras) {
            ++i;
            QString entry = QString::fromStdString(b.id).trimmed();
            if (entry.isEmpty()) entry = QStringLiteral("#%1").arg(i);
            entry += QStringLiteral(" · ") + normalizeDeviceName(b);
            const QString ip = QString::fromStdString(b.ip).trimmed();
            if (!ip.isEmpty()) entry += QStringLiteral(" · ") + ip;
            parts << entry;
        }
        f.vcBaseVal->setText(parts.isEmpty() ? QStringLiteral("—") : parts.join(QStringLiteral(" · ")));
    }
    const bool connected = connection.centerConnected;
    // The casts give the list one element type, which the loop needs as buttons and a line edit
    // are mixed. The close button is left out, so the dialog can be closed without a connection.
    for (QWidget *w : {static_cast<QWidget *>(f.reloadBtn), static_cast<QWidget *>(f.restartBtn),
                       static_cast<QWidget *>(f.applyBtn), static_cast<QWidget *>(f.vcDisplayNameEdit)})
        w->setEnabled(connected);
    f.vcNotice->setText(connected ? tr_("重开会中断该相机的流与算法数秒;完成后自动刷新列表重连")
                                  : tr_("未连接中台:虚拟相机配置不可用,请先在「设备连接」连接中台"));
    setRole(f.vcNotice, connected ? "faint" : "bannerWarn");
    connect(f.reloadBtn, &QPushButton::clicked, this, &DeviceDialogs::fetchVirtualCameraConfigAsync);
    connect(f.applyBtn, &QPushButton::clicked, this, &DeviceDialogs::onApplyVcamConfigClicked);
    // An empty document is the agreed sign for a restart without new configuration;
    // deployVcamConfig() picks its questions and log texts by it.
    connect(f.restartBtn, &QPushButton::clicked, this, [this] { deployVcamConfig(QString()); });
    connect(f.closeBtn, &QPushButton::clicked, d, &QDialog::accept);
    // Does not wait for the center: the dialog opens with an empty editor, and the JSON arrives
    // later through onVcamConfigFetched(). Without a connection the call returns at once.
    fetchVirtualCameraConfigAsync();
    d->show();
}

// Serves the first load and the reload button. The id is copied before the task starts, because
// the member belongs to the interface thread and may change while the task waits.
void DeviceDialogs::fetchVirtualCameraConfigAsync() {
    if (!connection.centerConnected) return;
    const std::string id = vcamCameraId.toStdString();
    run(QString(), [this, id] {
        std::string document;
        gt::Status status;
        {
            // The client is shared by the background tasks, so each call takes this mutex. The
            // inner block releases it before the result is posted, which keeps the lock as short
            // as the call.
            std::lock_guard lock(connection.centerClientMutex);
            status = connection.centerClient.getVirtualCameraConfig(id, document, kConfigReadTimeoutMs);
        }
        postQueued(this, [this, status, document] { onVcamConfigFetched(status, QString::fromStdString(document)); });
    });
}

void DeviceDialogs::onVcamConfigFetched(const gt::Status &status, const QString &document) {
    // The dialog may have been closed while the call was running; the form must not be touched
    // then.
    if (!vcamDlg) return;
    // A failed read is logged and leaves the editor as it was, so that text already there is not
    // replaced by nothing.
    if (status.code != 0) {
        log(tr_("[ERR] 读取虚拟相机配置失败: %1")
                .arg(backendErrorText(QByteArray::fromStdString(status.message), Awaited::Listing)));
        return;
    }
    // The editor gets the prepared view and not the raw document. The name field is replaced only
    // if the view carries a name; otherwise it keeps the one from the group list.
    const VcamConfigView view = vcamConfigForEditing(document);
    if (view.cameraName) vcamFormPtr->vcDisplayNameEdit->setText(*view.cameraName);
    vcamFormPtr->vcJsonEdit->setPlainText(view.text);
}

// Checks the form and passes it on to deployVcamConfig(). Each rejected outcome returns before
// anything is sent or asked, and a problem with the name also moves the focus to its field.
void DeviceDialogs::onApplyVcamConfigClicked() {
    if (!vcamDlg) return;
    VcamConfigForm &f = *vcamFormPtr;
    const VcamConfigApply apply = prepareVcamConfig(f.vcJsonEdit->toPlainText(), f.vcDisplayNameEdit->text());
    switch (apply.outcome) {
    case VcamConfigApply::NotObject:
        log(tr_("[WARN] 配置 JSON 为空或非对象,已取消下发(纯重启请用「仅重启」)"));
        return;
    case VcamConfigApply::EmptyName:
        log(tr_("[WARN] 显示名称不能为空"));
        f.vcDisplayNameEdit->setFocus();
        return;
    case VcamConfigApply::BadName:
        log(QStringLiteral("[WARN] ") + LanguageManager::translate(apply.nameMessage));
        f.vcDisplayNameEdit->setFocus();
        return;
    case VcamConfigApply::Ready: break;
    }
    // Keys managed by the center are reported but do not stop the deploy. What goes out is the
    // prepared document, not the text of the editor.
    for (const QString &key : apply.droppedKeys) log(tr_("[WARN] 配置键 %1 由中台管理,已忽略").arg(key));
    deployVcamConfig(apply.document);
}

// Common path for applying a configuration and for a plain restart, the latter with an empty
// document. It asks once, blocks the two buttons, and lets the call run in the background; the
// outcome arrives in onCameraGroupReopened().
void DeviceDialogs::deployVcamConfig(const QString &document) {
    if (!connection.centerConnected) {
        log(tr_("[WARN] 未连接中台,无法下发虚拟相机配置"));
        return;
    }
    // The name serves the questions and log lines; the group itself is addressed by its id. It is
    // taken from the field, so a name just typed is the one shown.
    const QString name = vcamDlg ? vcamFormPtr->vcDisplayNameEdit->text().trimmed() : QString();
    // The reopened group is read again by a reconnect, which forgets what was typed into its pages. Over typed values
    // one question, before anything is done, names both the reopening and that loss, and keeps them by default.
    const bool overTypedEdits = hooks.holdsTypedEdits && hooks.holdsTypedEdits() && hooks.mayDropTypedEdits;
    if (overTypedEdits) {
        // The hook gets the untranslated question with the camera name as an extra argument, so
        // the name belongs to %2 while %1 is left for the hook.
        const char *question =
            document.isEmpty()
                ? "参数页上有尚未下发的修改（%1）。重启相机「%2」后会重新读取相机组，这些修改会丢失，其流与算法也会中断数秒。\n仍要重启吗？"
                : "参数页上有尚未下发的修改（%1）。下发配置并重开相机「%2」后会重新读取相机组，这些修改会丢失，其流与算法也会中断数秒。\n仍要下发并重开吗？";
        QWidget *parent = vcamDlg ? static_cast<QWidget *>(vcamDlg) : window;
        if (!hooks.mayDropTypedEdits(question, parent, {name})) return;
    } else {
        // The ordinary question is for the case without unsent values, or without the hooks to
        // find out or ask about them. Yes is the default here.
        const QString text = document.isEmpty() ? tr_("确认重启相机「%1」?其流与算法会中断数秒。").arg(name)
                                                : tr_("确认下发配置并重开相机「%1」?其流与算法会中断数秒。").arg(name);
        if (!ask(window, tr_("虚拟相机重开"), text, false)) return;
    }
    // Guarded pointers, because the dialog and its buttons may be destroyed before the answer
    // arrives. They are taken after the question, as the dialog could also have been closed while
    // that was open.
    QPointer<QPushButton> apply = vcamDlg ? vcamFormPtr->applyBtn : nullptr;
    QPointer<QPushButton> restart = vcamDlg ? vcamFormPtr->restartBtn : nullptr;
    if (apply) apply->setEnabled(false);
    if (restart) restart->setEnabled(false);
    // Counts the two events that must both pass before the buttons come back: the least busy time
    // and the answer. If the answer comes first, 2 becomes 1 and they stay disabled; the timer
    // then makes it 0 and enables them. A slow answer works the same way round.
    auto pending = std::make_shared<int>(2);
    QTimer::singleShot(vcamBusyMs, this, [this, pending, apply, restart] { releaseVcamBusy(pending, apply, restart); });
    // Copies in the types the client takes, made before the task starts so that it reads neither
    // the member nor the form.
    const std::string id = vcamCameraId.toStdString();
    const std::string doc = document.toStdString();
    run(document.isEmpty() ? tr_("正在重启虚拟相机…") : tr_("正在下发虚拟相机配置并重开…"),
        [this, id, doc, name, pending, apply, restart, overTypedEdits] {
            // The center reports the endpoint of the reopened group through these two. They keep
            // their empty values if the call does not fill them.
            std::string ip;
            int32_t port = 0;
            gt::Status status;
            {
                std::lock_guard lock(connection.centerClientMutex);
                status = connection.centerClient.updateVirtualCamera(id, doc, &ip, &port, kConfigDeployTimeoutMs);
            }
            postQueued(this, [=] {
                onCameraGroupReopened(name, status, QString::fromStdString(ip), port, pending, apply, restart,
                                      overTypedEdits);
            });
        });
}

// Called once by the timer and once by the answer, and acts on the second call. The counter is a
// plain int because both calls arrive on the thread of this object. A button destroyed in the
// meantime is skipped.
void DeviceDialogs::releaseVcamBusy(std::shared_ptr<int> pending, QPointer<QPushButton> apply,
                                    QPointer<QPushButton> restart) {
    if (--*pending > 0) return;
    if (apply) apply->setEnabled(true);
    if (restart) restart->setEnabled(true);
}

void DeviceDialogs::onCameraGroupReopened(const QString &name, const gt::Status &status, const QString &ip, int port,
                                          std::shared_ptr<int> pending, QPointer<QPushButton> apply,
                                          QPointer<QPushButton> restart, bool typedEditsAnswered) {
    // Comes before the result is looked at, so that a failure gives the buttons back just as a
    // success does.
    releaseVcamBusy(pending, apply, restart);
    if (status.code != 0)
        log(tr_("[ERR] 虚拟相机「%1」重开失败: %2")
                .arg(name, backendErrorText(QByteArray::fromStdString(status.message), Awaited::Request)));
    else
        log(tr_("[INFO] 虚拟相机「%1」已重开(端点 %2:%3),正在刷新列表…")
                .arg(name, ip.isEmpty() ? connection.centerHost : ip)
                .arg(port));
    // The list is read again after a failure too, since the state of the group is uncertain then.
    // The flag says whether the user has already agreed to lose typed values, so that the refresh
    // need not put the same question again.
    if (hooks.refreshCameraIndexMap) hooks.refreshCameraIndexMap(typedEditsAnswered);
}

// ---- Base-camera address change ----

void DeviceDialogs::openCameraIpEditor(const gt::DeviceInfo &device) {
    // The permission is asked for before an open editor is raised, so the check applies to each
    // attempt and not just to the first.
    if (hooks.requireSuperAdmin && !hooks.requireSuperAdmin(tr_("修改相机 IP"))) return;
    if (ipDlg) {
        bringToFront(ipDlg);
        return;
    }
    QDialog *d = featureDialog(window);
    ipDlg = d;
    ipFormPtr = std::make_unique<CameraIpForm>(buildCameraIpForm(d));
    CameraIpForm &f = *ipFormPtr;
    LanguageManager::retranslateTree(d);
    // Falls back from the type name to the device name and then to a dash, so the field is never
    // blank.
    QString model = QString::fromStdString(device.type_name);
    if (model.isEmpty()) model = QString::fromStdString(device.name);
    f.modelEdit->setText(model.isEmpty() ? QStringLiteral("—") : model);
    // Each opening starts with a fresh state, so mode and message of an earlier change do not
    // carry over. It has to exist before the notice is composed and the fields are validated.
    ipState = std::make_shared<IpState>();
    ipState->device = device;
    ipState->currentAddress = stripPortSuffix(device.ip);
    f.ipEdit->setText(ipState->currentAddress);
    f.maskEdit->setText(QString::fromStdString(device.netmask));
    f.gatewayEdit->setText(QString::fromStdString(device.gateway));
    // Both conditions are needed: a connection to send the change and a device that the center
    // allows to be changed. Otherwise the fields can be read and copied but not edited, and the
    // notice gives the reason.
    ipState->editable = connection.centerConnected && device.ip_change_allowed;
    for (QLineEdit *e : {f.ipEdit, f.maskEdit, f.gatewayEdit}) e->setReadOnly(!ipState->editable);
    ipState->mode = ipState->editable ? 0 : 1;
    ipState->detail = QString::fromStdString(device.ip_change_block_reason);
    // Marks the notice as text that the tree translation is to leave alone. It is composed from
    // the state, and the language handler writes it anew through updateCameraIpNotice().
    f.notice->setProperty("rq6_i18n_ignore", true);
    updateCameraIpNotice();
    // Connected after the fields are filled, so that filling does not validate three half-complete
    // inputs; the single call below sets the first state of the button and the hint.
    for (QLineEdit *e : {f.ipEdit, f.maskEdit, f.gatewayEdit})
        connect(e, &QLineEdit::textChanged, this, &DeviceDialogs::validateCameraIpForm);
    validateCameraIpForm();
    connect(&LanguageManager::instance(), &LanguageManager::languageChanged, d, [this] {
        if (!ipDlg) return;
        LanguageManager::retranslateTree(ipDlg);
        updateCameraIpNotice();
    });
    connect(f.applyBtn, &QPushButton::clicked, this, &DeviceDialogs::onApplyCameraIpClicked);
    connect(f.closeBtn, &QPushButton::clicked, d, &QDialog::reject);
    d->show();
}

// Composes the banner from the stored mode, address and detail, not from the text on screen. That
// is why the same call serves the opening, a request, its result and a language change.
void DeviceDialogs::updateCameraIpNotice() {
    if (!ipDlg) return;
    const CameraIpNotice n = cameraIpNotice(ipState->mode, ipState->text, ipState->detail);
    ipFormPtr->notice->setText(n.text);
    // The byte array is a temporary that lives until the end of this statement; setRole() turns it
    // into a string of its own before that.
    setRole(ipFormPtr->notice, n.role.toLatin1().constData());
}

// Runs on every edit of the three fields. The check is told whether input is open at all, which
// needs an editable device and mode 0, so typing during a request is not judged as new input.
void DeviceDialogs::validateCameraIpForm() {
    if (!ipDlg) return;
    CameraIpForm &f = *ipFormPtr;
    const CameraIpCheck check = checkCameraIpInput(f.ipEdit->text(), f.maskEdit->text(), f.gatewayEdit->text(),
                                                   ipState->currentAddress, ipState->editable && ipState->mode == 0);
    f.applyBtn->setEnabled(check.applyEnabled);
    // In the other modes the hint is left alone, so the advice that onCameraIpChanged() wrote
    // about the result is not overwritten.
    if (ipState->editable && ipState->mode == 0)
        f.footerHint->setText(LanguageManager::translate(cameraIpHintSource(check.hint)));
}

void DeviceDialogs::onApplyCameraIpClicked() {
    if (!ipDlg || !connection.centerConnected) return;
    CameraIpForm &f = *ipFormPtr;
    // Read before the question, so the values sent are those the user was asked about.
    const QString ip = f.ipEdit->text().trimmed();
    const QString mask = f.maskEdit->text().trimmed();
    const QString gateway = f.gatewayEdit->text().trimmed();
    // No is the default, because the device stops answering at its present address after the
    // change.
    if (!ask(ipDlg, tr_("确认修改相机 IP"), tr_("将相机 IP 修改为 %1。修改后当前地址会失效，是否继续？").arg(ip), true))
        return;
    // The dialog can be closed while the question is open. The form reference taken above would
    // then point to destroyed memory, so this check has to come before its next use.
    if (!ipDlg) return;
    const gt::BaseCameraIpChange change = cameraIpChangeRequest(ipState->device, ip, mask, gateway);
    // The button and the mode change before the task starts, so a second click cannot send the
    // change twice. The old detail is cleared so that the notice does not show it beside the new
    // address.
    f.applyBtn->setEnabled(false);
    ipState->mode = 2;
    ipState->text = ip;
    ipState->detail.clear();
    updateCameraIpNotice();
    // Everything the task needs is copied into it, as the dialog and its state may be gone before
    // the center answers.
    run(QString(), [this, change, ip] {
        gt::DeviceInfo updated;
        gt::Status status;
        {
            std::lock_guard lock(connection.centerClientMutex);
            status = connection.centerClient.setBaseCameraIp(change, updated, kIpChangeTimeoutMs);
        }
        postQueued(this, [this, status, ip, updated] { onCameraIpChanged(status, ip, updated); });
    });
}

void DeviceDialogs::onCameraIpChanged(const gt::Status &status, const QString &newIp, const gt::DeviceInfo &updated) {
    // The outcome is logged whether or not the dialog is still open: an address changed unseen is worse.
    const int mode = cameraIpResultMode(status, updated);
    // The center's message is used twice: in readable form in the log for a failure, and unchanged
    // as the detail of the notice.
    const QString message = QString::fromStdString(status.message);
    if (mode == 4)
        log(tr_("[WARN] 基础相机 IP 已修改但配置保存失败：%1").arg(newIp));
    else if (mode == 3)
        log(tr_("[INFO] 基础相机 IP 已修改为 %1").arg(newIp));
    else
        log(tr_("[ERR] 基础相机 IP 修改失败：%1").arg(backendErrorText(message.toUtf8(), Awaited::Request)));
    // From here on the result goes into the form, so a closed dialog ends the method after the log
    // line.
    if (!ipDlg) return;
    CameraIpForm &f = *ipFormPtr;
    ipState->mode = mode;
    ipState->text = newIp;
    ipState->detail = message;
    updateCameraIpNotice();
    // Input is closed whatever the outcome. The stored device describes the situation before the
    // request, so another change has to start from a newly opened dialog.
    f.applyBtn->setEnabled(false);
    for (QLineEdit *e : {f.ipEdit, f.maskEdit, f.gatewayEdit}) e->setReadOnly(true);
    f.footerHint->setText(mode == 4   ? tr_("请修复配置写入问题，并重新搜索确认设备地址")
                          : mode == 3 ? tr_("设备网络重连可能需要数秒，请稍后重新搜索")
                                      : tr_("设备状态可能已变化，请关闭窗口并重新搜索后再试"));
}

// ---- Base-camera templates ----

void DeviceDialogs::openCameraTemplateDialog() {
    // Templates rewrite camera settings: not for the lowest level, whichever way the dialog is reached.
    if (hooks.permissionLevel && hooks.permissionLevel() == 1) {
        log(tr_("[WARN] 模板下发需要更高权限"));
        return;
    }
    if (templateDlg) {
        bringToFront(templateDlg);
        return;
    }
    QDialog *d = featureDialog(window);
    templateDlg = d;
    templateFormPtr = std::make_unique<CameraTemplateForm>(buildCameraTemplateForm(d));
    CameraTemplateForm &f = *templateFormPtr;
    LanguageManager::retranslateTree(d);
    // The presets are loaded once per opening and kept, so a language change can fill the combo
    // box again without loading them.
    templatePresets = hooks.loadPresets ? hooks.loadPresets() : loadSdkPresets();
    // The combo box and the list are translated by their own fill methods, so the tree translation
    // is told to leave them alone.
    f.tplPresetCombo->setProperty("rq6_i18n_ignore", true);
    f.tplTargetList->setProperty("rq6_i18n_ignore", true);
    // Filling comes before the signal is connected and blocks signals as well, so the first preset
    // does not reach the editor by itself; the explicit call to onTemplatePresetSelected() below
    // does that.
    fillTemplateCombo();
    f.tplJsonEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
    connect(f.tplPresetCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &DeviceDialogs::onTemplatePresetSelected);
    // Whenever the text is one that isQdsTemplate() recognizes, the reset box is checked again,
    // also if the user had cleared it. This runs for typed text and for presets alike.
    connect(f.tplJsonEdit, &QPlainTextEdit::textChanged, this, [this] {
        if (templateDlg && isQdsTemplate(templateFormPtr->tplJsonEdit->toPlainText()))
            templateFormPtr->tplResetCheck->setChecked(true);
    });
    onTemplatePresetSelected(f.tplPresetCombo->currentIndex());
    // Has to exist before the fetch and before a language change, as the list is filled from it
    // without a null check. It starts empty.
    templateTargets = std::make_shared<std::vector<gt::BaseCameraStatus>>();
    // The combo box and the list are filled again after the tree, from the kept presets and
    // targets, so a language change needs no call to the center. Both methods restore the user's
    // choice.
    connect(&LanguageManager::instance(), &LanguageManager::languageChanged, d, [this] {
        if (!templateDlg) return;
        LanguageManager::retranslateTree(templateDlg);
        fillTemplateCombo();
        fillTemplateTargetList();
    });
    connect(f.refreshTargetsBtn, &QPushButton::clicked, this, &DeviceDialogs::fetchTemplateTargets);
    // Unchecks everything only if all targets are checked, and otherwise checks them all. With two
    // of three checked, the first click checks the third and the next one clears all three.
    connect(f.selectAllBtn, &QPushButton::clicked, this, [this] {
        QListWidget *list = templateFormPtr->tplTargetList;
        bool all = true;
        for (int i = 0; i < list->count(); ++i) all = all && list->item(i)->checkState() == Qt::Checked;
        for (int i = 0; i < list->count(); ++i) list->item(i)->setCheckState(all ? Qt::Unchecked : Qt::Checked);
    });
    connect(f.tplDispatchBtn, &QPushButton::clicked, this, &DeviceDialogs::onDispatchBaseTemplateClicked);
    connect(f.closeBtn, &QPushButton::clicked, d, &QDialog::accept);
    const bool connected = connection.centerConnected;
    // Without a connection nothing can be sent or refreshed, but presets can still be picked and
    // read, and the dialog closed.
    for (QPushButton *b : {f.tplDispatchBtn, f.refreshTargetsBtn, f.selectAllBtn}) b->setEnabled(connected);
    f.tplNotice->setText(connected ? tr_("已连接中台 · 勾选目标后「下发」(基础相机独立,无需连虚拟相机)")
                                   : tr_("未连接中台:模板下发不可用,请先在「设备连接」连接中台"));
    setRole(f.tplNotice, connected ? "faint" : "bannerWarn");
    fetchTemplateTargets();
    d->show();
}

// Rebuilds the entries in the current language and keeps the selection. The entry is remembered by
// its JSON and not by its name, because the name changes with the language.
void DeviceDialogs::fillTemplateCombo() {
    QComboBox *combo = templateFormPtr->tplPresetCombo;
    const QString remembered = combo->currentData().toString();
    // clear(), addItem() and setCurrentIndex() would each signal a new index and so overwrite an
    // edited template with the preset. The former blocking state is put back at the end instead of
    // plainly unblocking.
    const bool blocked = combo->blockSignals(true);
    combo->clear();
    for (const SdkPreset &p : templatePresets) {
        combo->addItem(LanguageManager::translate(p.name), p.json);
        combo->setItemData(combo->count() - 1,
                           (p.priority != 0 ? tr_("默认模板: %1") : tr_("定制模板: %1")).arg(p.path), Qt::ToolTipRole);
    }
    // The placeholder carries an empty JSON object, so the selection handler has valid content to
    // work on even without presets.
    if (combo->count() == 0) combo->addItem(tr_("无可用模板"), QStringLiteral("{}"));
    // A selection that is no longer among the presets gives -1, and the first entry is taken
    // instead.
    const int index = combo->findData(remembered, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    combo->setCurrentIndex(index >= 0 ? index : 0);
    combo->blockSignals(blocked);
}

void DeviceDialogs::onTemplatePresetSelected(int index) {
    // Qt reports index -1 when a combo box has no current entry; there is no data to load then.
    if (!templateDlg || index < 0) return;
    CameraTemplateForm &f = *templateFormPtr;
    const TemplateEditorContent content = templateEditorContent(f.tplPresetCombo->itemData(index).toString());
    // The preset may say nothing about the reset, in which case the box keeps its state. It is set
    // before the text, because setting the text triggers the check in textChanged, which thereby
    // has the last word.
    if (content.reset) f.tplResetCheck->setChecked(*content.reset);
    f.tplJsonEdit->setPlainText(content.text);
}

// Reads the base cameras known to the center in the background. Called at opening and by the
// refresh button; without a connection it does nothing and the list stays.
void DeviceDialogs::fetchTemplateTargets() {
    if (!connection.centerConnected) return;
    run(tr_("正在拉取目标基础相机..."), [this] {
        std::vector<gt::BaseCameraStatus> statuses;
        gt::Status status;
        {
            std::lock_guard lock(connection.centerClientMutex);
            status = connection.centerClient.getBaseCameraStatus({}, statuses, kTargetsTimeoutMs);
        }
        const bool failed = status.code != 0;
        // Drops whatever a failed call may have left in the vector, so that no partial list
        // travels with the error.
        if (failed) statuses.clear();
        // The status is copied along with the list, because the message is translated on the
        // interface thread.
        postQueued(this, [this, statuses, failed, status] {
            if (failed) {
                // A failed read is no empty center: say so, and keep what the list shows.
                log(tr_("[ERR] 拉取目标基础相机失败: %1")
                        .arg(backendErrorText(QByteArray::fromStdString(status.message), Awaited::Listing)));
                if (templateDlg) {
                    templateFormPtr->targetHint->setText(tr_("拉取目标失败,列表未更新;请检查中台连接后「刷新目标」"));
                }
                return;
            }
            onTemplateTargetsFetched(statuses);
        });
    });
}

void DeviceDialogs::onTemplateTargetsFetched(const std::vector<gt::BaseCameraStatus> &statuses) {
    // The count is logged even if the dialog has been closed; the list itself is then discarded.
    log(translatePlural(QStringLiteral("[INFO] 已拉取目标基础相机 %n 台"), int(statuses.size())));
    if (!templateDlg) return;
    *templateTargets = statuses;
    fillTemplateTargetList();
}

// Rebuilds the list from the kept targets and carries the check marks over by key. If A was
// unchecked and B checked, a new list of A, B and C shows A unchecked, B checked and C checked, as
// unknown targets start checked.
void DeviceDialogs::fillTemplateTargetList() {
    QListWidget *list = templateFormPtr->tplTargetList;
    QHash<QString, Qt::CheckState> states;
    // The marks have to be collected before clear(), which deletes the items that hold them.
    for (int i = 0; i < list->count(); ++i)
        states.insert(list->item(i)->data(kRoleKey).toString(), list->item(i)->checkState());
    list->clear();
    for (const auto &s : *templateTargets) {
        auto *item = new QListWidgetItem(templateTargetText(s), list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setForeground(QColor(baseCameraStateColor(s.state)));
        item->setToolTip(templateTargetTooltip(s));
        // The dispatch reads index and id back from these two roles, not from the visible text,
        // which depends on the language.
        item->setData(Qt::UserRole, s.camera_index);
        item->setData(Qt::UserRole + 1, QString::fromStdString(s.camera_id));
        const QString key = templateTargetKey(s);
        item->setData(kRoleKey, key);
        // Setting a state is also what makes the check box appear; an item without one shows none.
        item->setCheckState(states.value(key, Qt::Checked));
    }
    templateFormPtr->targetHint->setText(list->count() > 0
                                             ? tr_("勾选要下发的基础相机;来自中台(全局,与虚拟相机无关)")
                                             : tr_("未发现基础相机(中台无已注册基础相机;先在设备连接里搜索/创建)"));
}

// Sends the edited template to the checked cameras. Permission, connection, JSON and targets are
// checked in this order, and each failure leaves a log line and sends nothing.
void DeviceDialogs::onDispatchBaseTemplateClicked() {
    if (!templateDlg) return;
    // Checked again although the opener does so too, because the level may have changed while the
    // dialog was open.
    if (hooks.permissionLevel && hooks.permissionLevel() == 1) {
        log(tr_("[WARN] 模板下发需要更高权限"));
        return;
    }
    if (!connection.centerConnected) {
        log(tr_("[WARN] 未连接中台,无法下发基础相机模板"));
        return;
    }
    CameraTemplateForm &f = *templateFormPtr;
    // The text of the editor counts, not the chosen preset, so changes made by hand are sent.
    const QString text = f.tplJsonEdit->toPlainText().trimmed();
    if (!isDispatchableTemplate(text)) {
        log(tr_("[WARN] 模板 JSON 为空或格式不正确,已取消下发"));
        return;
    }
    std::vector<TemplateTarget> targets;
    for (int i = 0; i < f.tplTargetList->count(); ++i) {
        const QListWidgetItem *item = f.tplTargetList->item(i);
        if (item->checkState() == Qt::Checked)
            targets.push_back({item->data(Qt::UserRole).toInt(), item->data(Qt::UserRole + 1).toString()});
    }
    if (targets.empty()) {
        log(tr_("[WARN] 未勾选任何目标基础相机"));
        return;
    }
    // The button is blocked from the moment of sending for a fixed time. The timer alone gives it
    // back, so an early answer does not shorten the wait and a late one does not lengthen it.
    f.tplDispatchBtn->setEnabled(false);
    f.tplDispatchBtn->setText(tr_("冷却 12s"));
    // The dialog can be closed while the timer runs, so the button is held through a guarded
    // pointer and checked when the time is up.
    QPointer<QPushButton> dispatchBtn = f.tplDispatchBtn;
    QTimer::singleShot(templateCooldownMs, this, [dispatchBtn] {
        if (!dispatchBtn) return;
        dispatchBtn->setEnabled(true);
        // Translated when the timer fires, so the caption is in the language that is current by
        // then.
        dispatchBtn->setText(LanguageManager::translate(QStringLiteral("下发")));
    });
    // The text and the reset box are turned into entries here, before the task starts, so later
    // changes in the dialog do not affect what is sent.
    const auto entries = templateDispatchEntries(targets, text, f.tplResetCheck->isChecked());
    run(tr_("正在下发基础相机模板..."), [this, entries] {
        gt::Status status;
        {
            std::lock_guard lock(connection.centerClientMutex);
            status = connection.centerClient.setBaseCameraParams(entries, kDispatchTimeoutMs);
        }
        const int count = int(entries.size());
        // The result goes to the log alone and touches no widget of the dialog, so no check for an
        // open dialog is needed.
        postQueued(this, [this, status, count] {
            if (status.code == 0)
                log(translatePlural(QStringLiteral("[INFO] 基础相机模板下发成功(%n 台)"), count));
            else
                log(tr_("[ERR] 基础相机模板下发失败: %1")
                        .arg(backendErrorText(QByteArray::fromStdString(status.message), Awaited::Request)));
        });
    });
}

} // namespace rq6ui
