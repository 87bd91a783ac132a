/*
 * Builds the main window in a fixed sequence and ends it through shutDown. The constructor makes
 * the form first, then services, expert pages, depth worker and frame; results, parameters and the
 * live connection start after the texts are set. A language change later repeats the two text
 * calls made during construction.
 */
#include "app/Rq6MainWindow.h"
#include "app/Repolish.h"

#include "live/ResultsState.h"

#include "app/AlgorithmSwitch.h"
#include "app/BerthwiseCalibrationWindowPort.h"
#include "app/BackgroundRunner.h"
#include "app/BusyDialogGate.h"
#include "app/CalibrationSelfCheck.h"
#include "app/OperationLog.h"
#include "app/PermissionDialogs.h"
#include "app/Permissions.h"
#include "app/Rq6MainWindowForm.h"
#include "app/Theme.h"
#include "live/LiveConnection.h"
#include "live/LiveViewState.h"
#include "pages/docking/Rq6BerthwiseMonitor.h"
#include "pages/docking/Rq6BerthwiseParams.h"
#include "pages/stock/StockMonitorWidget.h"
#include "pages/stock/StorageSaveState.h"
#include "pages/stock/TallyformPages.h"
#include "params/AlgorithmCatalog.h"
#include "params/ParameterSeams.h"
#include "app/i18n/LanguageManager.h"
#include "app/i18n/Placeholders.h"
#include "devices/CenterControl.h"
#include "devices/CenterDiscoveryService.h"
#include "devices/DeviceDialogs.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QVBoxLayout>
#include <QLabel>
#include <QStyle>

namespace rq6ui {

Rq6MainWindow::Rq6MainWindow(QWidget *parent) : QMainWindow(parent), form(std::make_unique<Ui::Rq6MainWindow>()) {
    initThemeResources();
    // Creates the widgets behind form; resultBox, its layout and the version label used below do
    // not exist before this call.
    form->setupUi(this);
    createParameterRoad();
    createServices();
    loadPermissionLevel();
    buildExpertPages();
    setupExpertPages();
    // resultBox owns the monitor as its Qt parent; the member is a QPointer and does not delete
    // it.
    berthwiseMonitor = new Rq6BerthwiseMonitor(form->resultBox);
    form->resultBoxLayout->addWidget(berthwiseMonitor);
    setDockingResultMode(false);
    showFrontendVersion();

    startDepthWorker();
    pushExtrinsicsToDepthWorker();
    buildWindowFrame();
    applyPermissionLevel();
    // Role-based rules only reach a widget when it is polished after its role was set.
    repolishChildren();

    // With this as context object, Qt drops the connection when the window is destroyed, so the
    // lambda cannot run on a dead window.
    connect(&LanguageManager::instance(), &LanguageManager::languageChanged, this, [this] {
        LanguageManager::retranslateTree(this);
        retranslateRuntimeTexts();
    });
    // The signal reports later changes only, so the current language is applied here directly.
    LanguageManager::retranslateTree(this);
    retranslateRuntimeTexts();
    startResults();
    startParameterRoad();
    startSkidlensPage();
    startVolumePage();
    // Must precede the listener, which would otherwise start on the member's default port.
    loadDiscoveryPort();
    startCenterAnnouncementListener(discoveryPort);
    startLiveConnection();
    armSelfCheck();
    armCalibrationSelfCheck(*this);
}

Rq6MainWindow::~Rq6MainWindow() {
    // Runs in the destructor body, while the form and the subsystem members still exist.
    shutDown();
}

void Rq6MainWindow::showFrontendVersion() {
    const QString version = QCoreApplication::applicationVersion().trimmed();
    // Cuts at the first parenthesis: "1.2 (abc)" shows as "1.2", while the tool tip keeps the full
    // text.
    const QString base = version.section(QLatin1Char('('), 0, 0).trimmed();
    const QString dash = QStringLiteral("—");
    form->frontendVersionLabel->setText(QStringLiteral("Frontend %1").arg(base.isEmpty() ? dash : base));
    form->frontendVersionLabel->setToolTip(fillPlaceholders(LanguageManager::translate(QStringLiteral("前端完整版本：%1")),
                                                            {version.isEmpty() ? dash : version}));
}

void Rq6MainWindow::repolishChildren() {
    for (QWidget *child : findChildren<QWidget *>()) {
        rq6ui::repolish(child);
    }
}

} // namespace rq6ui
