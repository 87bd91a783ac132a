/*
 * Shows the camera groups of the connected center in a table and lets the operator refresh,
 * create, configure or remove them. The rows are rebuilt from connection.cameraGroups by
 * fillCameraGroupTable, which runs at start, on a language change, when groupList signals a change
 * and after a refresh or removal. The center calls are left to CameraGroupMaintenance, and the
 * other actions go through optional hooks. Column 0 carries the group's identity as item data,
 * which selection and removal read back. Widgets have to be built before they are given their
 * texts, because retranslate looks them up by object name.
 */
#include "devices/CameraGroupsDialog.h"

#include "app/i18n/LanguageManager.h"
#include "devices/CameraGroupMaintenance.h"
#include "devices/CameraGroupNames.h"
#include "live/LastResult.h"
#include "live/LiveConnection.h"

#include <QColor>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>

namespace rq6ui {

namespace {

// The id as shown in the table, including the substitute text used for a group that has none.
constexpr int kIdRole = Qt::UserRole + 1;
constexpr int kRawIdRole = Qt::UserRole + 2; // the id as listed, empty for a group without one

// The caption is left empty here and set by retranslate. A null role leaves the style property
// unset.
QPushButton *button(QWidget *parent, const char *name, const char *role) {
    auto *b = new QPushButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    if (role) b->setProperty("role", QString::fromLatin1(role));
    return b;
}

} // namespace

QString cameraGroupIpSummary(const algPlatform::GrpcTypes::VirtualCameraInfo &group, const QString &centerHost,
                             QStringList *all) {
    QStringList ips;
    for (const auto &base : group.base_cameras) {
        const QString ip = QString::fromStdString(base.ip).trimmed();
        // Each address counts once, so several base cameras behind the same address do not raise
        // the number in the summary.
        if (!ip.isEmpty() && !ips.contains(ip)) ips << ip;
    }
    // Only when no base camera gives an address does the group's own one stand in, and failing
    // that the center's host.
    if (ips.isEmpty()) {
        const QString own = QString::fromStdString(group.ip);
        if (!own.isEmpty()) ips << own;
        else if (!centerHost.isEmpty()) ips << centerHost;
    }
    if (all) *all = ips;
    if (ips.isEmpty()) return QStringLiteral("—");
    if (ips.size() == 1) return ips.first();
    // The number covers the addresses beyond the first: three distinct ones show the first
    // followed by "+2 台". The caller gets them all through `all`.
    return ips.first() + uiText("  +%1 台").arg(ips.size() - 1);
}

CameraGroupsDialog::CameraGroupsDialog(LiveConnection &connection, CameraGroupMaintenance &maintenance,
                                       CameraGroupsDialogHooks hooks, QWidget *parent)
    : QDialog(parent)
    , connection(connection)
    , maintenance(maintenance)
    , hooks(std::move(hooks)) {
    setObjectName(QStringLiteral("Rq6CameraGroupsDialog"));
    setProperty("role", QStringLiteral("featureDialog"));
    // The order matters: retranslate uses the results of findChild without a null check, and the
    // header and table code below needs vcamTable to exist.
    buildForm();
    retranslate();

    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 980, 560);
    // Wide enough for the stable ID, the addresses and the algorithm side by side, within a 1366-pixel screen.
    setMinimumSize(960, 460);
    // The screen less a 48-pixel margin, kept between the minimum and 1040 by 560. A 1366 by 768
    // area gives 1040 by 560; the 980 by 560 fallback gives 960 by 512.
    resize(std::max(960, std::min(available.width() - 48, 1040)), std::max(460, std::min(available.height() - 48, 560)));

    QHeaderView *header = vcamTable->horizontalHeader();
    header->setStretchLastSection(false);
    // The stable ID is as wide as it is long: a cut ID cannot be told from its neighbours.
    const QHeaderView::ResizeMode modes[] = {QHeaderView::ResizeToContents, QHeaderView::Interactive,
                                             QHeaderView::ResizeToContents, QHeaderView::Stretch,
                                             QHeaderView::ResizeToContents, QHeaderView::ResizeToContents};
    // Both the array and the loop bound must match the table's six columns. Only the display name
    // can be dragged to a new width; the address column takes up the remaining space.
    for (int c = 0; c < 6; ++c) header->setSectionResizeMode(c, modes[c]);
    vcamTable->setColumnWidth(1, 150);
    vcamTable->verticalHeader()->hide();
    applyPermissionLevel();
    fillCameraGroupTable();

    // The table has to be refilled as well, because its cells hold text that was already
    // translated when the rows were made.
    connect(&LanguageManager::instance(), &LanguageManager::languageChanged, this, [this] {
        LanguageManager::retranslateTree(this);
        retranslate();
        fillCameraGroupTable();
    });
    // Refills the rows whenever the state of the last read changes, so the grey marking of stale
    // rows appears and disappears with it.
    connect(&this->connection.groupList, &LastResult::changed, this, &CameraGroupsDialog::fillCameraGroupTable);
    connect(refreshBtn, &QPushButton::clicked, this, &CameraGroupsDialog::refreshGroups);
    connect(newBtn, &QPushButton::clicked, this, [this] {
        // Written with `this->` because the constructor's parameter of the same name hides the
        // member and has already been moved from.
        if (this->hooks.openCreate) this->hooks.openCreate();
    });
    connect(removeBtn, &QPushButton::clicked, this, &CameraGroupsDialog::onRemoveCameraGroupClicked);
}

void CameraGroupsDialog::buildForm() {
    auto *dlgLayout = new QVBoxLayout(this);
    dlgLayout->setObjectName(QStringLiteral("dlgLayout"));
    dlgLayout->setSpacing(14);
    dlgLayout->setContentsMargins(16, 16, 16, 16);
    auto *vcamBox = new QGroupBox(this);
    vcamBox->setObjectName(QStringLiteral("vcamBox"));
    vcamBox->setProperty("role", QStringLiteral("card"));
    auto *boxLayout = new QVBoxLayout(vcamBox);
    boxLayout->setObjectName(QStringLiteral("vcamBoxLayout"));
    boxLayout->setSpacing(10);
    boxLayout->setContentsMargins(12, 34, 12, 12);
    // A list read before the link went down is not shown as the center's state of now.
    boxLayout->addWidget(new LastResultNotice(&connection.groupList, vcamBox));
    // The column order is fixed in several places: the header labels, the resize modes, the hidden
    // id column and the item positions in fillCameraGroupTable.
    vcamTable = new QTableWidget(0, 6, vcamBox);
    vcamTable->setObjectName(QStringLiteral("vcamTable"));
    vcamTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    vcamTable->setSelectionMode(QAbstractItemView::SingleSelection);
    vcamTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    boxLayout->addWidget(vcamTable);
    auto *row = new QHBoxLayout;
    row->setObjectName(QStringLiteral("vcamBtnRow"));
    row->setSpacing(8);
    auto *hint = new QLabel(vcamBox);
    hint->setObjectName(QStringLiteral("vcamHint"));
    hint->setProperty("role", QStringLiteral("faint"));
    row->addWidget(hint);
    row->addSpacerItem(new QSpacerItem(40, 1, QSizePolicy::Expanding, QSizePolicy::Minimum));
    refreshBtn = button(vcamBox, "refreshBtn", "secondary");
    removeBtn = button(vcamBox, "removeBtn", "secondary");
    newBtn = button(vcamBox, "newBtn", "primary");
    row->addWidget(refreshBtn);
    row->addWidget(removeBtn);
    row->addWidget(newBtn);
    boxLayout->addLayout(row);
    dlgLayout->addWidget(vcamBox);
    auto *footer = new QHBoxLayout;
    footer->setObjectName(QStringLiteral("footerRow"));
    footer->addStretch();
    auto *closeBtn = button(this, "closeBtn", nullptr);
    footer->addWidget(closeBtn);
    dlgLayout->addLayout(footer);
    connect(closeBtn, &QPushButton::clicked, this, &QDialog::accept);
}

// Sets only the fixed texts and the column headers. An object name changed in buildForm must be
// changed here too, or findChild returns null and is dereferenced.
void CameraGroupsDialog::retranslate() {
    setWindowTitle(uiText("相机组"));
    findChild<QGroupBox *>(QStringLiteral("vcamBox"))->setTitle(uiText("相机组列表"));
    findChild<QLabel *>(QStringLiteral("vcamHint"))->setText(uiText("显示名称可在“配置”中随时修改"));
    refreshBtn->setText(uiText("刷新"));
    removeBtn->setText(uiText("删除选中"));
    newBtn->setText(uiText("新建相机组"));
    findChild<QPushButton *>(QStringLiteral("closeBtn"))->setText(uiText("关闭"));
    vcamTable->setHorizontalHeaderLabels(
        {uiText("状态"), uiText("显示名称"), uiText("相机 ID"), uiText("真实相机 IP"), uiText("算法"), uiText("操作")});
}

void CameraGroupsDialog::applyPermissionLevel() {
    // Hides the id column at permission level 1. Its items are still filled in, and without the
    // hook the column stays visible.
    vcamTable->setColumnHidden(2, hooks.permissionLevel && hooks.permissionLevel() == 1);
}

void CameraGroupsDialog::fillCameraGroupTable() {
    const int row = vcamTable->currentRow();
    const QTableWidgetItem *currentItem = row >= 0 ? vcamTable->item(row, 0) : nullptr;
    // The selection is remembered by camera_index and read out before the rows are rebuilt, since
    // setItem deletes the items it replaces.
    const int remembered = currentItem ? currentItem->data(Qt::UserRole).toInt() : -1;

    const auto &groups = connection.cameraGroups;
    const LastResult &read = connection.groupList;
    vcamTable->setRowCount(int(groups.size()));
    for (int r = 0; r < int(groups.size()); ++r) {
        const auto &g = groups[std::size_t(r)];
        // Without the hook the type is 0, and the row then reads as idle. The state column
        // reflects only whether an algorithm type is known, not whether the camera is streaming.
        const int type = hooks.preferredAlgorithmType ? hooks.preferredAlgorithmType(g) : 0;
        const QString idText = g.camera_id.empty() ? QStringLiteral("virtual_cam") : QString::fromStdString(g.camera_id);

        auto *state = new QTableWidgetItem(type > 0 ? uiText("启用") : uiText("空闲"));
        state->setData(Qt::UserRole, g.camera_index);
        state->setData(kIdRole, idText);
        // Kept apart from the shown text so that a removal gets an empty id for a group without
        // one, and CameraGroupRef then matches it by camera_index instead of searching for
        // "virtual_cam".
        state->setData(kRawIdRole, QString::fromStdString(g.camera_id));
        // The state as last read: greyed, its time in the tool tip, never in the colour of a live state.
        if (read.stale()) {
            state->setForeground(QColor(QStringLiteral("#94A3B8")));
            state->setToolTip(read.markText());
        }
        vcamTable->setItem(r, 0, state);
        vcamTable->setItem(r, 1, new QTableWidgetItem(cameraGroupDisplayName(
                                     QString::fromStdString(g.camera_id), QString::fromStdString(g.display_name))));
        auto *id = new QTableWidgetItem(idText);
        id->setToolTip(uiText("创建时生成的稳定 ID，修改显示名称不会改变"));
        vcamTable->setItem(r, 2, id);
        QStringList ips;
        auto *ip = new QTableWidgetItem(cameraGroupIpSummary(g, connection.centerHost, &ips));
        // The cell has room for the first address only, so the tool tip lists them all, one per
        // line.
        ip->setToolTip(ips.isEmpty() ? QStringLiteral("—") : ips.join(QLatin1Char('\n')));
        vcamTable->setItem(r, 3, ip);
        vcamTable->setItem(r, 4, new QTableWidgetItem(hooks.algorithmDisplayName ? hooks.algorithmDisplayName(type)
                                                                                  : QString::number(type)));
        auto *config = new QPushButton(uiText("配置"));
        config->setProperty("role", QStringLiteral("secondary"));
        // The id is captured by value because row numbers can shift with the next list. Each
        // refill makes new buttons, and setCellWidget disposes of the old ones.
        connect(config, &QPushButton::clicked, this, [this, idText] {
            if (hooks.openConfig) hooks.openConfig(idText);
        });
        vcamTable->setCellWidget(r, 5, config);
        // Matching by camera_index keeps the selection on the same group when its row moves, for
        // example from row 2 to row 1 after an earlier group has gone.
        if (g.camera_index == remembered) vcamTable->selectRow(r);
    }
}

void CameraGroupsDialog::refreshGroups() {
    // The refresh may finish after the dialog has been destroyed, so the callback holds a QPointer
    // and does nothing once it is null. A refused refresh calls back at once and merely redraws
    // the present list.
    QPointer<CameraGroupsDialog> self(this);
    maintenance.refreshCameraIndexMap([self] {
        if (self) self->fillCameraGroupTable();
    });
}

void CameraGroupsDialog::onRemoveCameraGroupClicked() {
    const int row = vcamTable->currentRow();
    const QTableWidgetItem *state = row >= 0 ? vcamTable->item(row, 0) : nullptr;
    if (!state) {
        if (hooks.appendLog) hooks.appendLog(uiText("[WARN] 请先选中一个相机组"));
        return;
    }
    // Checked before the question is put, so the operator is not asked to confirm a removal that
    // would be refused.
    if (connection.removalInFlight) return;
    const QTableWidgetItem *nameItem = vcamTable->item(row, 1);
    const QString name = nameItem ? nameItem->text() : uiText("虚拟相机");
    const QString question = uiText("确认删除相机组「%1」？请先导出需要保留的历史日志和数据。").arg(name);
    // Without a confirm hook nothing is removed: a missing hook counts as a no.
    if (!hooks.confirm || !hooks.confirm(parentWidget(), uiText("删除相机组"), question)) return;

    CameraGroupRef group;
    group.id = state->data(kRawIdRole).toString().toStdString();
    group.cameraIndex = state->data(Qt::UserRole).toInt();
    // Must come before the call, because a refused removal runs the callback immediately.
    // Disabling the button afterwards would leave it grey with nothing to enable it again.
    removeBtn->setEnabled(false);
    QPointer<CameraGroupsDialog> self(this);
    maintenance.removeCameraGroup(group, [self] {
        if (!self) return;
        self->removeBtn->setEnabled(true);
        // Redraws from the connection's list whether the removal succeeded or failed. After a
        // failure a new fetch may still be running at this point.
        self->fillCameraGroupTable();
    });
}

} // namespace rq6ui
