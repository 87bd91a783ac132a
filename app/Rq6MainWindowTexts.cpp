// The window's pass over every text that code wrote into widgets, run after the widget tree was translated again.
#include "app/Rq6MainWindow.h"

#include "app/PlainText.h"
#include "app/Rq6MainWindowForm.h"
#include "app/RuntimeText.h"
#include "app/StatusFooter.h"
#include "app/i18n/LanguageManager.h"
#include "app/i18n/Placeholders.h"
#include "live/LiveConnection.h"

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>

namespace rq6ui {
namespace {


// Sets a tab title only while the page is a tab of that widget; pages the current algorithm does not use are out.
void setTabTitle(QTabWidget *tabs, QWidget *page, const char *title) {
    if (!tabs || !page) return;
    const int index = tabs->indexOf(page);
    if (index >= 0) tabs->setTabText(index, uiText(title));
}

void setButtonTexts(QObject *root, const char *name, const char *text, const char *toolTip) {
    if (auto *button = root->findChild<QToolButton *>(QString::fromLatin1(name))) {
        button->setText(uiText(text));
        button->setToolTip(uiText(toolTip));
    }
}

} // namespace

void Rq6MainWindow::retranslateRuntimeTexts() {
    Ui::Rq6MainWindow &ui = *form;

    updateModelManageAction();
    retranslateExpertTabs();

    // The cards and section heads compose the algorithm's catalogue name, which the tree walk cannot lead back to
    // a source; building them again in the new language keeps the selected card.
    if (!cameraCache.empty()) rebuildCameraCards(true);

    fillAlgorithmSwitchCombo();
    fillAlgorithmFilterCombo();
    syncTriggerControls();
    refreshViewChipTexts();
    refreshStorageSlotList();

    if (currentAlgorithmType > 0) {
        const QString name = algorithmDisplayName(currentAlgorithmType);
        ui.algoName->setText(name);
        ui.statusAlgo->setProperty("rq6_status_footer_full_text", name);
        elideStatusText(ui.statusAlgo, "rq6_status_footer_full_text");
    }

    const QString cameraState = ui.statusCam->property("rq6_status_camera_state_source").toString();
    if (!cameraState.isEmpty()) {
        setCameraStatusText(cameraState, ui.statusCam->property("rq6_status_camera_level").toInt(),
                            ui.statusCam->property("rq6_status_camera_state_count").toInt());
    }

    reapplyRuntimeText(ui.algoVersionLabel);
    reapplyRuntimeText(ui.leftHead);
    reapplyRuntimeText(ui.handeyeStatus);
    reapplyRuntimeText(ui.banner);
    if (auto *saveState = findChild<QLabel *>(QStringLiteral("stkSaveStateLabel"))) {
        reapplyRuntimeText(saveState);
        const QVariant dirty = saveState->property("storageDirty");
        if (dirty.isValid()) setStorageDirty(dirty.toBool());
    }

    auto *stockTabs = findChild<QTabWidget *>(QStringLiteral("stockParameterPage"));
    setTabTitle(ui.expertTabs, ui.tabParam, "参数下发");
    setTabTitle(ui.expertTabs, ui.tabSkidlens, "软包拆垛");
    setTabTitle(ui.expertTabs, stockTabs, "库位配置");
    if (stockTabs) {
        setTabTitle(stockTabs, stockTabs->widget(0), "库位配置");
        setTabTitle(stockTabs, stockTabs->findChild<QWidget *>(QStringLiteral("stockGlobalPage")), "参数配置");
    }
    setTabTitle(ui.expertTabs, ui.tabVolume, "体积检测");
    setTabTitle(ui.expertTabs, findChild<QWidget *>(QStringLiteral("tabBerthwise")), "托盘对接");

    if (auto *rules = findChild<QComboBox *>(QStringLiteral("stkRuleCombo"))) {
        const char *texts[] = {"仅语义 (2D)", "仅深度 (3D)", "深度+语义 (3D)"};
        for (int i = 0; i < 3 && i < rules->count(); ++i) rules->setItemText(i, uiText(texts[i]));
    }

    lockExtrinsicScopeToGlobal();
    setDockingResultMode(currentAlgorithmType == 3);
    updateVolumeTableHeaders();

    setButtonTexts(this, "vxEditRegionIdButton", "重命名", "重命名当前区域 ID");
    setButtonTexts(this, "vxRemoveRegionButton", "删除", "删除当前区域");
    if (auto *card = findChild<QGroupBox *>(QStringLiteral("vxDetectionConfigCard"))) {
        card->setTitle(uiText("检测配置"));
        if (auto *grid = qobject_cast<QGridLayout *>(card->layout())) {
            // One caption a row, in the first column.
            const char *captions[] = {"最小点数量", "检测频率", "邻域点阈值", "邻域距离阈值"};
            for (int row = 0; row < 4; ++row) {
                QLayoutItem *item = grid->itemAtPosition(row, 0);
                if (auto *label = item ? qobject_cast<QLabel *>(item->widget()) : nullptr) label->setText(uiText(captions[row]));
            }
        }
    }

    if (auto *menu = findChild<QMenu *>(QStringLiteral("maintenanceToolsMenu"))) menu->setTitle(uiText("维护工具"));
    if (auto *action = findChild<QAction *>(QStringLiteral("modelManageAction")))
        action->setToolTip(uiText("查看并上传所有算法共用的模型目录"));
    if (auto *action = findChild<QAction *>(QStringLiteral("exportCurrentFrameAction"))) {
        action->setText(uiText("当前数据导出"));
        action->setToolTip(uiText("把当前缓存的各路 RGB、深度、点云和算法结果导出到本地目录"));
    }

    // A status line that came from a log entry stays as it was logged; the start text follows the language.
    QString status = ui.statusLog->property("rq6_status_full_text").toString();
    if (lastLogLine.isEmpty()) {
        status = LanguageManager::translate(status);
        ui.statusLog->setProperty("rq6_status_full_text", status);
    }
    elideStatusText(ui.statusLog, "rq6_status_full_text");
    ui.statusLog->setToolTip(plainToolTip(fillPlaceholders(uiText("最近操作：%1"), {status})));

    setOperationLogPanelVisible(ui.operationLogPanel->isVisibleTo(this));

    if (auto *action = findChild<QAction *>(QStringLiteral("permissionAction"))) action->setText(uiText("权限切换"));

    updateMonitorHeader();
    applyPermissionLevel();
    if (!liveConnection().cameraConnected) resetStatusFooter();
}

} // namespace rq6ui
