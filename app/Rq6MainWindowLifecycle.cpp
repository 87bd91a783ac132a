// Start-up steps of the window that come after its form and services: where the center is, and the self-check that
// the environment can arm.
#include "app/Rq6MainWindow.h"

#include "app/CenterAddress.h"
#include "app/Rq6MainWindowForm.h"
#include "app/SelfCheck.h"
#include "live/LiveConnection.h"
#include "live/LiveViewState.h"

#include <QCheckBox>
#include <QSettings>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>

namespace rq6ui {

void Rq6MainWindow::loadDiscoveryPort() {
    QString warning;
    discoveryPort = storedPortSetting(QSettings().value(QStringLiteral("discovery/port")), kDefaultDiscoveryPort,
                                      QStringLiteral("discovery/port"), &warning);
    if (!warning.isEmpty()) appendLog(warning);
}

void Rq6MainWindow::armSelfCheck() {
    const SelfCheckConfig config = readSelfCheckConfigFromEnvironment();
    if (!config.armed) return;
    SelfCheck::Hooks hooks;
    hooks.state = [this] {
        SelfCheckState s;
        s.centerConnected = connection->centerConnected;
        s.cameraConnected = connection->cameraConnected;
        s.currentAlgorithmType = currentAlgorithmType;
        s.hasRgbFrame = !liveView->latestRgbByCamera.isEmpty();
        s.hasDepthFrame = !liveView->latestDepthByCamera.isEmpty();
        if (const auto &result = liveView->latestResult) {
            s.hasResult = true;
            s.result = {result->algorithm_type, result->ret_code, result->has_result_rgb, result->has_result_cloud};
        }
        return s;
    };
    hooks.switchChipOn = [this](const QString &name) {
        if (auto *chip = findChild<QCheckBox *>(name); chip && !chip->isChecked()) chip->setChecked(true);
    };
    hooks.showRightPage = [this](const QString &page) {
        if (page == QLatin1String("monitor")) {
            form->rightStack->setCurrentIndex(0);
            form->monBtn->setChecked(true);
        } else if (page == QLatin1String("expert")) {
            form->rightStack->setCurrentIndex(1);
            form->expBtn->setChecked(true);
        }
        scheduleRightDockFit();
    };
    hooks.grab = [this] { return grab().toImage(); };
    auto *check = new SelfCheck(config, std::move(hooks), this);
    check->start();
}

} // namespace rq6ui
