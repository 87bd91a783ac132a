// The device dialog's center search: the broadcast search and its settings, the table of the centers it found, and
// each row's connection state following the center connected now.
#include "devices/DeviceDialogs.h"

#include "app/SettingsStore.h"
#include "app/i18n/LanguageManager.h"
#include "app/i18n/Placeholders.h"
#include "app/i18n/TextForms.h"
#include "devices/CenterDiscoveryService.h"
#include "live/LiveConnection.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTableWidget>

#include <algorithm>

namespace rq6ui {

namespace gt = algPlatform::GrpcTypes;

namespace {

} // namespace

void DeviceDialogs::setUpCenterTable(DeviceDialogForm &f) {
    f.centerTable->horizontalHeader()->setStretchLastSection(true);
    f.centerTable->verticalHeader()->hide();
    // Row n of the table stands for element n of this list, which the selection and status code
    // both rely on.
    discoveredCenters = std::make_shared<std::vector<gt::CenterInfo>>();
    // The handler reaches the form through the member and checks the dialog first, because it is
    // bound to this object and not to the form passed in.
    connect(f.centerTable, &QTableWidget::itemSelectionChanged, this, [this] {
        if (!deviceDlg) return;
        const int row = deviceFormPtr->centerTable->currentRow();
        // The current row is -1 when there is none, and a row beyond the list has no center to
        // copy from.
        if (row < 0 || row >= int(discoveredCenters->size())) return;
        const gt::CenterInfo &c = (*discoveredCenters)[std::size_t(row)];
        deviceFormPtr->hostEdit->setText(QString::fromStdString(c.ip));
        // A center that reports no usable port gets 50051 filled in.
        deviceFormPtr->portSpin->setValue(c.grpc_port > 0 ? c.grpc_port : 50051);
    });
    connect(f.broadcastBtn, &QPushButton::clicked, this, &DeviceDialogs::onDiscoverCentersClicked);
}

// A search row says "connected" only while that center is the one connected now.
void DeviceDialogs::refreshCenterTableStatus() {
    if (!deviceDlg) return;
    QTableWidget *table = deviceFormPtr->centerTable;
    // The smaller count keeps the index valid in both the table and the list, whichever is
    // shorter.
    const int rows = std::min(table->rowCount(), int(discoveredCenters->size()));
    for (int row = 0; row < rows; ++row) {
        QTableWidgetItem *item = table->item(row, 0);
        if (!item) continue;
        // Uses the same function that filled the row, so the wording agrees. Changing the item's
        // text leaves the selection alone, so the host and port fields are not overwritten.
        item->setText(centerTableRow((*discoveredCenters)[std::size_t(row)], connection.centerConnected,
                                     connection.centerHost, connection.centerPort)
                          .front());
    }
}

void DeviceDialogs::onDiscoverCentersClicked() {
    if (!deviceDlg) return;
    log(tr_("[INFO] 正在广播搜索中台…"));
    DeviceDialogForm &f = *deviceFormPtr;
    f.discoveryResult->hide();
    const QString address = f.discAddrEdit->text().trimmed();
    const quint16 port = quint16(f.discPortSpin->value());
    const int timeout = f.discTimeoutSpin->value();
    QSettings settings;
    // All three values are stored as this search uses them, the address already trimmed.
    settings.setValue(QStringLiteral("discovery/address"), address);
    settings.setValue(QStringLiteral("discovery/port"), port);
    settings.setValue(QStringLiteral("discovery/timeout_ms"), timeout);
    // Does nothing when already listening on this port; otherwise it moves the listener or tries a
    // refused port again.
    discovery.startAnnouncementListener(port);
    discovery.search(address, port, timeout, [this](const std::vector<gt::CenterInfo> &centers) {
        onCentersDiscovered(centers);
    });
}

void DeviceDialogs::onCentersDiscovered(const std::vector<gt::CenterInfo> &centers) {
    // The cameras of the centers found were already asked for by the search, dialog or not.
    if (!deviceDlg) return;
    DeviceDialogForm &f = *deviceFormPtr;
    if (centers.empty()) {
        f.centerTable->hide();
        setLabelText(f.discoveryResult, QStringLiteral("未搜索到中台，请检查广播地址和端口，或手动填写 IP/端口"), {});
        f.discoveryResult->show();
        log(tr_("[WARN] 未搜索到中台,请手动填写 IP/端口"));
        return;
    }
    f.discoveryResult->hide();
    *discoveredCenters = centers;
    // The list is replaced before the rows change, because removing rows can change the selection,
    // and its handler reads the list.
    f.centerTable->setRowCount(int(centers.size()));
    for (int row = 0; row < int(centers.size()); ++row) {
        const QStringList cells = centerTableRow(centers[std::size_t(row)], connection.centerConnected,
                                                 connection.centerHost, connection.centerPort);
        for (int col = 0; col < cells.size(); ++col) {
            auto *item = new QTableWidgetItem(cells[col]);
            // Cells are for choosing a center; edited text would no longer match the list behind
            // it.
            item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            // The table takes ownership of the item and deletes the one it replaces, so repeated
            // searches leave nothing to free here.
            f.centerTable->setItem(row, col, item);
        }
    }
    f.centerTable->show();
    // When this changes the selection, the handler from setUpCenterTable copies the first center's
    // address and port into the connect fields.
    f.centerTable->selectRow(0);
    log(fillPlaceholders(tr_("[INFO] 搜索到 %1,点击列表行选择,再按「连接」"),
                         {translatePlural(QStringLiteral("%n 个中台"), int(centers.size()))}));
}

// A failed save is only logged. The field keeps its value and the next search still uses it, since
// searches read the fields and not the settings.
void DeviceDialogs::keepSearchSetting(const QString &key, const QVariant &value) {
    QSettings settings;
    SaveFailure failure;
    if (!keepSetting(settings, key, value, &failure)) log(settingNotKeptLine("搜索设置", failure));
}

void DeviceDialogs::onDiscoveryAddressChanged() {
    if (deviceDlg) keepSearchSetting(QStringLiteral("discovery/address"), deviceFormPtr->discAddrEdit->text().trimmed());
}

void DeviceDialogs::onDiscoveryPortChanged() {
    if (!deviceDlg) return;
    const quint16 port = quint16(deviceFormPtr->discPortSpin->value());
    keepSearchSetting(QStringLiteral("discovery/port"), port);
    // The listener follows the port at once, without waiting for a search.
    discovery.startAnnouncementListener(port);
}

// Only stored here; a search under way keeps the timeout it started with.
void DeviceDialogs::onDiscoveryTimeoutChanged() {
    if (deviceDlg) keepSearchSetting(QStringLiteral("discovery/timeout_ms"), deviceFormPtr->discTimeoutSpin->value());
}

} // namespace rq6ui
