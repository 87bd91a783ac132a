/*
 * Shows the base cameras of the connected center in a table and lets the user add, replace or
 * delete them. Status reads and searches both end in BaseRow lists, which fillBaseCameraTable
 * stores in the shared state and draws; the buttons then follow the current row. Each call to the
 * center runs as a background job under centerClientMutex and posts its outcome back through the
 * connection, where the panel may be gone already. A successful change ends with a new status read
 * instead of editing the rows in place. The searchShown flag keeps the timer from replacing search
 * results.
 */
#include "devices/BaseCameraPanel.h"

#include "app/BackgroundRunner.h"
#include "app/QueuedCall.h"
#include "app/i18n/BackendErrors.h"
#include "app/i18n/LanguageManager.h"
#include "app/i18n/Placeholders.h"
#include "app/i18n/TextForms.h"
#include "app/widgets/FlowLayout.h"
#include "devices/BaseCameraIdentity.h"
#include "devices/DeviceForms.h"
#include "live/LiveConnection.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace rq6ui {

namespace gt = algPlatform::GrpcTypes;
using gt::Status;

namespace {

// Milliseconds. The calls hold centerClientMutex while they run, so a larger value here also lets
// other users of the client wait longer.
constexpr int kSearchTimeoutMs = 5000;
constexpr int kStatusTimeoutMs = 1200;
constexpr int kRegisterTimeoutMs = 30000;
constexpr int kRemoveTimeoutMs = 10000;
// Cameras of this type are recognised by type and host alone, see isSlotOwnCamera.
constexpr int kQdsCamera = 4;

QString rates(const gt::BaseCameraStatus &s) {
    return QStringLiteral("RGB %1  D %2  All %3")
        .arg(frameRateText(s.rgb_fps), frameRateText(s.depth_fps), frameRateText(s.fps));
}

QString message(const Status &status) { return QString::fromStdString(status.message); }

} // namespace

// Gives a registered camera the same shape as a found one, so that the slot can be compared with
// search results and handed to the address editor. Two fields change their names on the way:
// camera_id becomes id, discovery_handle becomes handle.
gt::DeviceInfo slotDevice(const gt::BaseCameraStatus &s) {
    gt::DeviceInfo d;
    d.type = s.type;
    d.type_name = s.type_name;
    d.name = s.name;
    d.ip = s.ip;
    d.serial = s.serial;
    d.mac = s.mac;
    d.netmask = s.netmask;
    d.gateway = s.gateway;
    d.ip_change_allowed = s.ip_change_allowed;
    d.ip_change_block_reason = s.ip_change_block_reason;
    d.id = s.camera_id;
    d.handle = s.discovery_handle;
    return d;
}

BaseRow baseRowFromStatus(const gt::BaseCameraStatus &s) {
    BaseRow row;
    row.state = s.state;
    // Without a text from the center the bare number stands in, so state 2 reads "2" before it is
    // localized.
    const QString sentState = s.state_text.empty() ? QString::number(s.state) : QString::fromStdString(s.state_text);
    row.stateText = localizeBackendError(sentState, Awaited::Nothing);
    row.addressText = QString::fromStdString(s.ip);
    row.nameText = QString::fromStdString(s.name.empty() ? s.camera_id : s.name);
    row.rateText = rates(s);
    row.tooltip = QStringLiteral("RGB %1 | Depth %2 | All %3 fps\nlast_frame_ts=%4\nlast_rgb_ts=%5\nlast_depth_ts=%6\n"
                                 "last_success_ms=%7\nlast_update_ms=%8")
                      .arg(frameRateText(s.rgb_fps), frameRateText(s.depth_fps), frameRateText(s.fps))
                      .arg(s.last_frame_ts)
                      .arg(s.last_rgb_ts)
                      .arg(s.last_depth_ts)
                      .arg(s.last_success_ms)
                      .arg(s.last_update_ms);
    // The state as the center wrote it stays at hand where the table shows it in the window's language.
    if (row.stateText != sentState) row.tooltip = QStringLiteral("state=%1\n").arg(sentState) + row.tooltip;
    row.device = slotDevice(s);
    row.slotId = QString::fromStdString(s.camera_id);
    // The short name is made from row.device, so the device has to be filled before this.
    row.displayName = normalizeDeviceName(row.device);
    row.registered = true;
    return row;
}

// A found device has no state, rates or slot yet: -1 and a dash fill those columns, and slotId and
// registered are left untouched. updateButtons relies on registered to offer adding for such a row
// and replacing or deleting for the others.
BaseRow baseRowFromDevice(const gt::DeviceInfo &d) {
    BaseRow row;
    row.state = -1;
    row.stateText = uiText("发现");
    row.addressText = QString::fromStdString(d.ip);
    row.nameText = QString::fromStdString(d.name);
    row.rateText = QStringLiteral("—");
    row.device = d;
    row.displayName = normalizeDeviceName(d);
    return row;
}

bool isSlotOwnCamera(const gt::DeviceInfo &slot, const gt::DeviceInfo &device) {
    if (device.type != slot.type || hostWithoutPort(device.ip) != hostWithoutPort(slot.ip)) return false;
    // Empty serials and MACs prove nothing and are skipped. Either one is enough when it is equal,
    // even if the other differs.
    return (!slot.serial.empty() && slot.serial == device.serial) || (!slot.mac.empty() && slot.mac == device.mac) ||
           device.type == kQdsCamera;
}

std::vector<std::pair<QString, gt::DeviceInfo>> replacementCandidates(const gt::DeviceInfo &slot,
                                                                      const std::vector<gt::DeviceInfo> &devices) {
    std::vector<std::pair<QString, gt::DeviceInfo>> candidates;
    for (const auto &d : devices) {
        if (isSlotOwnCamera(slot, d)) continue;
        const QString label = QStringLiteral("%1 · %2 · %3")
                                  .arg(QString::fromStdString(d.ip), normalizeDeviceName(d),
                                       QString::fromStdString(d.serial.empty() ? d.id : d.serial));
        candidates.emplace_back(label, d);
    }
    return candidates;
}

BaseCameraPanel::BaseCameraPanel(LiveConnection &connection, BackgroundRunner &runner, BaseCameraPanelHooks hooks,
                                 QWidget *parent)
    : QWidget(parent)
    , connection(connection)
    , runner(runner)
    , hooks(std::move(hooks)) {
    // The buttons get only their object names here; their texts come from
    // retranslateBaseCameraPanel, which runs again on each change of language.
    const auto button = [this](const char *name) {
        auto *b = new QPushButton(this);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *manage = new QHBoxLayout;
    auto *manageHint = new QLabel(this);
    // retranslateBaseCameraPanel finds this label by its name and uses the result without a check,
    // so both places must keep the same text. The same holds for baseCamHint.
    manageHint->setObjectName(QStringLiteral("baseManageHint"));
    manage->addWidget(manageHint);
    // Each row's buttons wrap onto another row where the dialog is too narrow for them, instead of being cut.
    const auto buttonFlow = [this](const char *name, std::initializer_list<QPushButton *> buttons) {
        auto *row = new QWidget(this);
        row->setObjectName(QString::fromLatin1(name));
        auto *flow = new FlowLayout(row, 8, 6);
        for (QPushButton *b : buttons) flow->addWidget(b);
        return row;
    };
    addBaseBtn = button("addBaseBtn");
    replaceBaseBtn = button("replaceBaseBtn");
    deleteBaseBtn = button("deleteBaseBtn");
    manage->addWidget(buttonFlow("baseManageButtons", {addBaseBtn, replaceBaseBtn, deleteBaseBtn}), 1, Qt::AlignRight);
    layout->addLayout(manage);
    auto *tools = new QHBoxLayout;
    auto *hint = new QLabel(this);
    hint->setObjectName(QStringLiteral("baseCamHint"));
    hint->setWordWrap(true);
    tools->addWidget(hint, 1);
    tplDispatchBtn = button("tplDispatchBtn");
    refreshBaseBtn = button("refreshBaseBtn");
    searchBaseBtn = button("searchBaseBtn");
    tools->addWidget(buttonFlow("baseToolButtons", {tplDispatchBtn, refreshBaseBtn, searchBaseBtn}));
    layout->addLayout(tools);
    baseCamTable = new QTableWidget(0, 6, this);
    baseCamTable->setObjectName(QStringLiteral("baseCamTable"));
    baseCamTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    baseCamTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The header and about five cameras stay in view; the dialog scrolls rather than squeezing the table.
    baseCamTable->setMinimumHeight(180);
    layout->addWidget(new LastResultNotice(&rowsRead, this));
    layout->addWidget(baseCamTable);

    // Needs the two labels, all the buttons and the table to exist, since it sets the text of each
    // of them.
    retranslateBaseCameraPanel();
    QHeaderView *header = baseCamTable->horizontalHeader();
    for (int c : {0, 1, 4, 5}) header->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(2, QHeaderView::Interactive);
    header->setSectionResizeMode(3, QHeaderView::Stretch);
    header->setStretchLastSection(false);
    // Column 2 holds the address and can be dragged by the user; fillBaseCameraTable brings it
    // back to at least this width.
    baseCamTable->setColumnWidth(2, 142);
    baseCamTable->verticalHeader()->hide();

    connect(baseCamTable, &QTableWidget::itemSelectionChanged, this, &BaseCameraPanel::updateButtons);
    // updateButtons looks at the current row, which can move without a change of the selection, so
    // both signals are connected.
    connect(baseCamTable, &QTableWidget::currentCellChanged, this, &BaseCameraPanel::updateButtons);
    connect(addBaseBtn, &QPushButton::clicked, this, &BaseCameraPanel::onAddBaseCameraClicked);
    connect(replaceBaseBtn, &QPushButton::clicked, this, &BaseCameraPanel::onReplaceBaseCameraClicked);
    connect(deleteBaseBtn, &QPushButton::clicked, this, &BaseCameraPanel::onRemoveBaseCameraClicked);
    connect(refreshBaseBtn, &QPushButton::clicked, this, [this] { searchBaseCameras(false); });
    connect(searchBaseBtn, &QPushButton::clicked, this, [this] { searchBaseCameras(true); });
    connect(tplDispatchBtn, &QPushButton::clicked, this, [this] {
        // The member needs "this->" here: the plain name would mean the constructor's parameter,
        // whose contents have been moved into the member.
        if (this->hooks.openCameraTemplateDialog) this->hooks.openCameraTemplateDialog();
    });
    applyDevicePermission();
    // No row is current in the empty table, so none of the three actions has a target yet.
    for (QPushButton *b : {addBaseBtn, replaceBaseBtn, deleteBaseBtn}) b->setEnabled(false);

    // The states shown stop being current the moment the rest of the window knows the link is down, not when a
    // read of this panel's own fails seconds later.
    const auto followLink = [this] {
        if (this->connection.cameraLinkLost() || this->connection.centerUnreachable()) rowsRead.connectionLost();
    };
    connect(&connection, &LiveConnection::linkChanged, this, followLink);
    // Whether the rows count as old is decided while the table is drawn, so a change of that mark
    // needs a redraw of the same rows.
    connect(&rowsRead, &LastResult::changed, this, [this] { fillBaseCameraTable(*shared->rows); });

    timer = new QTimer(this);
    timer->setInterval(kRefreshIntervalMs);
    connect(timer, &QTimer::timeout, this, [this] {
        // Checking the link first keeps the timer from logging the "connect first" warning at
        // every tick. Search results stay until the user refreshes, a change succeeds or
        // forgetRows runs; a status read would wipe them out.
        if (this->connection.centerConnected && !*shared->searchShown) searchBaseCameras(false);
    });
    timer->start();
    connect(&LanguageManager::instance(), &LanguageManager::languageChanged, this, [this] {
        LanguageManager::retranslateTree(this);
        retranslateBaseCameraPanel();
        fillBaseCameraTable(*shared->rows);
    });
    // The first read waits for the event loop, so it starts after the constructor has returned.
    // With the panel as context it is dropped if the panel goes before that.
    if (connection.centerConnected) QTimer::singleShot(0, this, [this] { searchBaseCameras(false); });
}

void BaseCameraPanel::log(const QString &line) const {
    if (hooks.appendLog) hooks.appendLog(line);
}

void BaseCameraPanel::retranslateBaseCameraPanel() {
    findChild<QLabel *>(QStringLiteral("baseManageHint"))->setText(uiText("真实相机管理"));
    addBaseBtn->setText(uiText("添加真实相机"));
    replaceBaseBtn->setText(uiText("更换真实相机"));
    deleteBaseBtn->setText(uiText("删除真实相机"));
    findChild<QLabel *>(QStringLiteral("baseCamHint"))
        ->setText(uiText("稳定槽位不会因改 IP 或换机而改变；型号仅用于显示，“搜索基础相机”可发现待添加/替换设备"));
    tplDispatchBtn->setText(uiText("模板下发"));
    refreshBaseBtn->setText(uiText("刷新状态"));
    searchBaseBtn->setText(uiText("搜索基础相机"));
    baseCamTable->setHorizontalHeaderLabels({uiText("槽位 / 型号"), uiText("状态"), uiText("相机 IP"), uiText("名称"),
                                             uiText("帧率 RGB / Depth / All"), uiText("操作")});
}

void BaseCameraPanel::applyDevicePermission() {
    // Without a permission hook the buttons are shown; only level 1 hides them. Whether they are
    // enabled is a separate matter that updateButtons settles from the current row.
    const bool show = !hooks.permissionLevel || hooks.permissionLevel() != 1;
    for (QPushButton *b : {addBaseBtn, replaceBaseBtn, deleteBaseBtn}) b->setVisible(show);
    tplDispatchBtn->setVisible(show);
}

// With announce set, this looks for devices on the network and logs its progress; without it, this
// quietly reads the states of the registered cameras. Both replace the whole table when they
// succeed.
void BaseCameraPanel::searchBaseCameras(bool announce) {
    if (!connection.centerConnected) {
        log(uiText("[WARN] 请先连接中台"));
        return;
    }
    // One query at a time: a request made during another is dropped, not queued. A timer tick that
    // meets a slow read is thus skipped, and the next one tries again.
    if (*shared->queryBusy) return;
    *shared->queryBusy = true;
    if (announce) log(uiText("[INFO] 正在广播搜索基础相机…"));
    // The job gets copies of what it needs and no bare `this`, because the panel can be closed
    // while the center is still answering.
    LiveConnection *c = &connection;
    auto busy = shared->queryBusy;
    QPointer<BaseCameraPanel> self(this);
    // Remembered from the start of the query, so that the answer can be compared with the center
    // connected when it arrives.
    const QByteArray center = connection.currentCenterKey;
    runner.runBackground(QString(), [c, busy, self, announce, center] {
        Status status{-1, "not connected"};
        std::vector<BaseRow> rows;
        {
            // The inner scope ends before the answer is posted, so the client is held for the call
            // and the building of the rows only.
            std::lock_guard lock(c->centerClientMutex);
            if (announce) {
                std::vector<gt::DeviceInfo> devices;
                status = c->centerClient.searchBaseCameras(devices, kSearchTimeoutMs);
                for (const auto &d : devices) rows.push_back(baseRowFromDevice(d));
            } else {
                std::vector<gt::BaseCameraStatus> statuses;
                status = c->centerClient.getBaseCameraStatus({}, statuses, kStatusTimeoutMs);
                for (const auto &s : statuses) rows.push_back(baseRowFromStatus(s));
            }
        }
        // The connection outlives every panel: the busy flag is cleared even when the panel has gone.
        postQueued(c, [c, busy, self, status, rows, announce, center] {
            *busy = false;
            // Rows of a center that went away meanwhile are not this dialog's.
            if (!self || !c->centerConnected || c->currentCenterKey != center) return;
            // A failure returns before rows, searchShown and rowsRead are touched, so the table
            // keeps what it had. It goes to the log and not to a message box, since the timer can
            // cause it again and again.
            if (status.code != 0) {
                // The user's words, as the dialog's own warnings give them; the layer's text is not for the panel.
                self->log(fillPlaceholders(uiText("[ERR] 基础相机操作失败：%1"),
                                           {localizeBackendError(message(status), Awaited::Listing)}));
                return;
            }
            *self->shared->searchShown = announce;
            // A search lists devices, not states: only a status read is current as of its answer.
            if (announce) self->rowsRead.forget();
            else self->rowsRead.arrived(QDateTime::currentDateTime());
            // Comes after rowsRead has been updated, because drawing asks it whether the rows are
            // old.
            self->fillBaseCameraTable(rows);
            if (announce)
                self->log(
                    translatePlural(QStringLiteral("[INFO] 搜索到 %n 台基础相机"), int(rows.size())));
        });
    });
}

// Clearing searchShown as well lets the timer read states again; otherwise a search shown before
// would keep it waiting.
void BaseCameraPanel::forgetRows() {
    *shared->searchShown = false;
    rowsRead.forget();
    if (!shared->rows->empty()) fillBaseCameraTable({});
}

// Takes the rows by value: some callers pass *shared->rows itself, and the list is then refilled
// from a copy and not from its own contents.
void BaseCameraPanel::fillBaseCameraTable(std::vector<BaseRow> rows) {
    *shared->rows = std::move(rows);
    const auto &list = *shared->rows;
    baseCamTable->setRowCount(int(list.size()));
    // Stricter than applyDevicePermission: editing needs a permission hook that answers exactly 3,
    // and a missing hook hides the button.
    const bool editable = hooks.permissionLevel && hooks.permissionLevel() == 3;
    for (int i = 0; i < int(list.size()); ++i) {
        const BaseRow &row = list[std::size_t(i)];
        auto *slot = new QTableWidgetItem(row.registered
                                              ? QStringLiteral("%1 · %2").arg(row.slotId, row.displayName)
                                              : QStringLiteral("%1 · %2").arg(uiText("待添加"), row.displayName));
        slot->setToolTip(row.registered ? uiText("稳定槽位：%1；型号仅用于显示").arg(row.slotId)
                                        : uiText("搜索到但尚未添加的真实相机"));
        slot->setTextAlignment(Qt::AlignCenter);
        baseCamTable->setItem(i, 0, slot);
        // A state read before the link went down is not shown as the camera's state now, nor its rates as running.
        const bool old = rowsRead.stale() && row.registered;
        const QString texts[] = {old ? uiText("最后收到") : row.stateText, row.addressText, row.nameText,
                                 old ? QStringLiteral("—") : row.rateText};
        // Columns 1 to 4 take texts[0] to texts[3]; column 0 is the slot and column 5 the button.
        for (int c = 1; c <= 4; ++c) {
            auto *item = new QTableWidgetItem(texts[c - 1]);
            // The address column can be narrower than its text, so its tooltip repeats the
            // address; the others show the details of the row.
            item->setToolTip(c == 2 ? texts[1] : row.tooltip);
            baseCamTable->setItem(i, c, item);
        }
        // The cell now reads "last received", so the state itself moves into the tooltip, below
        // the mark of the last read.
        if (old)
            baseCamTable->item(i, 1)->setToolTip(rowsRead.markText() + QLatin1Char('\n') + row.stateText);
        baseCamTable->item(i, 1)->setForeground(old ? QColor(QStringLiteral("#94A3B8"))
                                                    : QColor(baseCameraStateColor(row.state)));
        auto *edit = new QPushButton(uiText("编辑"));
        edit->setProperty("role", QStringLiteral("secondary"));
        edit->setVisible(editable);
        // Only the tooltip depends on the flag here. The flag and its reason also travel inside
        // the device that the editor hook receives.
        if (!row.device.ip_change_allowed)
            edit->setToolTip(row.device.ip_change_block_reason.empty()
                                 ? uiText("中台未确认该设备可修改，请重新搜索基础相机")
                                 : localizeBackendError(QString::fromStdString(row.device.ip_change_block_reason),
                                                        Awaited::Nothing));
        // The click handler keeps its own copy, so it opens the device of the drawn row and does
        // not look into a list that may have been replaced.
        const gt::DeviceInfo device = row.device;
        connect(edit, &QPushButton::clicked, this, [this, device] {
            if (hooks.openCameraIpEditor) hooks.openCameraIpEditor(device);
        });
        // The table takes ownership of the button and drops the one that was in this cell before.
        baseCamTable->setCellWidget(i, 5, edit);
    }
    // A column dragged to 100 goes back to 142 at the next fill, while one of 200 stays.
    if (baseCamTable->columnWidth(2) < 142) baseCamTable->setColumnWidth(2, 142);
    // The row number can stay the same while another camera moves into it, so the buttons are
    // worked out anew.
    updateButtons();
}

void BaseCameraPanel::updateButtons() {
    const int r = baseCamTable->currentRow();
    const auto &list = *shared->rows;
    // -1 means no current row. The upper bound matters during a refill: the list is replaced
    // before the table is resized, so a signal in between can carry a row that the new list lacks.
    if (r < 0 || r >= int(list.size())) {
        for (QPushButton *b : {addBaseBtn, replaceBaseBtn, deleteBaseBtn}) b->setEnabled(false);
        return;
    }
    const bool registered = list[std::size_t(r)].registered;
    addBaseBtn->setEnabled(!registered);
    replaceBaseBtn->setEnabled(registered);
    deleteBaseBtn->setEnabled(registered);
}

void BaseCameraPanel::onAddBaseCameraClicked() {
    const int r = baseCamTable->currentRow();
    if (r < 0 || r >= int(shared->rows->size())) return;
    // A copy, because a refresh can replace the list while the job is running.
    const BaseRow row = (*shared->rows)[std::size_t(r)];
    if (row.registered) return;
    addBaseBtn->setEnabled(false);
    LiveConnection *c = &connection;
    QPointer<BaseCameraPanel> self(this);
    runner.runBackground(QString(), [c, self, row] {
        Status status;
        {
            std::lock_guard lock(c->centerClientMutex);
            std::vector<gt::BaseCameraStatus> unused;
            status = c->centerClient.createBaseCamera({row.device}, "{}", false, unused, kRegisterTimeoutMs);
        }
        postQueued(c, [self, status] {
            if (!self) return;
            // Enabled again before the outcome is looked at, so a failed attempt can be repeated
            // at once. After a success the refill sets the button to suit the current row.
            self->addBaseBtn->setEnabled(true);
            if (status.code != 0) {
                if (self->hooks.warning) self->hooks.warning(uiText("添加真实相机"), message(status));
                return;
            }
            *self->shared->searchShown = false;
            self->log(uiText("[INFO] 已添加真实相机，稳定槽位由中台分配"));
            // Brings in the new slot. If a query is already running this one is dropped, and the
            // timer reads the states later.
            self->searchBaseCameras(false);
        });
    });
}

// Works in two jobs with a choice in between: the first searches for devices, the user picks one,
// and the second puts it into the slot. The search feeds only the chooser, so the table and
// searchShown stay as they are until the replacement has succeeded.
void BaseCameraPanel::onReplaceBaseCameraClicked() {
    const int r = baseCamTable->currentRow();
    if (r < 0 || r >= int(shared->rows->size())) return;
    const BaseRow row = (*shared->rows)[std::size_t(r)];
    // The slot id is what the center is asked to change, so a row without one cannot be replaced.
    if (!row.registered || row.slotId.isEmpty()) return;
    replaceBaseBtn->setEnabled(false);
    LiveConnection *c = &connection;
    QPointer<BaseCameraPanel> self(this);
    runner.runBackground(QString(), [c, self, row] {
        Status status;
        std::vector<gt::DeviceInfo> devices;
        {
            std::lock_guard lock(c->centerClientMutex);
            status = c->centerClient.searchBaseCameras(devices, kSearchTimeoutMs);
        }
        postQueued(c, [c, self, row, status, devices] {
            if (!self) return;
            const QString title = uiText("更换真实相机");
            if (status.code != 0) {
                // The button was disabled for the whole sequence, so each way out has to enable it
                // again: failed search, no candidate, no choice and the final answer.
                self->replaceBaseBtn->setEnabled(true);
                if (self->hooks.warning) self->hooks.warning(title, message(status));
                return;
            }
            const auto candidates = replacementCandidates(row.device, devices);
            if (candidates.empty()) {
                self->replaceBaseBtn->setEnabled(true);
                if (self->hooks.information) self->hooks.information(title, uiText("未发现可用于替换的其他真实相机。"));
                return;
            }
            QStringList labels;
            for (const auto &candidate : candidates) labels << candidate.first;
            // A missing chooser hook counts as a cancelled choice.
            const std::optional<QString> chosen =
                self->hooks.chooseItem ? self->hooks.chooseItem(title, uiText("将新设备接入稳定槽位 %1：").arg(row.slotId), labels)
                                       : std::nullopt;
            // The panel is checked a second time, because it can be closed while the chooser is
            // open.
            if (!chosen || !self) {
                if (self) self->replaceBaseBtn->setEnabled(true);
                return;
            }
            const gt::DeviceInfo device = candidates[std::size_t(std::max(0, int(labels.indexOf(*chosen))))].second;
            self->runner.runBackground(QString(), [c, self, row, device] {
                Status replaced;
                {
                    // The lock is taken anew: it was released after the search, so the client
                    // stays free for others while the user is choosing.
                    std::lock_guard lock(c->centerClientMutex);
                    std::vector<gt::BaseCameraStatus> unused;
                    replaced = c->centerClient.replaceBaseCamera(row.slotId.toStdString(), device, unused,
                                                                 kRegisterTimeoutMs);
                }
                postQueued(c, [self, row, replaced] {
                    if (!self) return;
                    self->replaceBaseBtn->setEnabled(true);
                    if (replaced.code != 0) {
                        if (self->hooks.warning) self->hooks.warning(uiText("更换真实相机"), message(replaced));
                        return;
                    }
                    *self->shared->searchShown = false;
                    self->log(uiText("[INFO] 槽位 %1 已更换真实相机，组绑定保持不变").arg(row.slotId));
                    self->searchBaseCameras(false);
                });
            });
        });
    });
}

void BaseCameraPanel::onRemoveBaseCameraClicked() {
    const int r = baseCamTable->currentRow();
    if (r < 0 || r >= int(shared->rows->size())) return;
    const BaseRow row = (*shared->rows)[std::size_t(r)];
    if (!row.registered || row.slotId.isEmpty()) return;
    // Without a confirm hook nothing is deleted, because nobody could have agreed to it.
    if (!hooks.confirm ||
        !hooks.confirm(uiText("删除真实相机"), uiText("确认删除槽位 %1？若仍被相机组引用，中台会拒绝删除。").arg(row.slotId),
                       true))
        return;
    deleteBaseBtn->setEnabled(false);
    LiveConnection *c = &connection;
    QPointer<BaseCameraPanel> self(this);
    runner.runBackground(QString(), [c, self, row] {
        Status status;
        {
            std::lock_guard lock(c->centerClientMutex);
            // Only the slot id is sent. A refusal by the center comes back as a nonzero code and
            // ends in the warning below, with the row still in the table.
            status = c->centerClient.removeBaseCamera(row.slotId.toStdString(), kRemoveTimeoutMs);
        }
        postQueued(c, [self, row, status] {
            if (!self) return;
            self->deleteBaseBtn->setEnabled(true);
            if (status.code != 0) {
                if (self->hooks.warning) self->hooks.warning(uiText("删除真实相机"), message(status));
                return;
            }
            *self->shared->searchShown = false;
            self->log(uiText("[INFO] 已删除真实相机槽位 %1").arg(row.slotId));
            // The row disappears through this read, not by being taken out of the list here.
            self->searchBaseCameras(false);
        });
    });
}

} // namespace rq6ui
