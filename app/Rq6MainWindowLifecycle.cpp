// Start-up steps of the window that come after its form and services: where the center is, and the self-check that
// the environment can arm.
#include "app/Rq6MainWindow.h"

#include "app/BackgroundRunner.h"
#include "app/CenterAddress.h"
#include "app/QueuedHandOver.h"
#include "app/Rq6MainWindowForm.h"
#include "app/SelfCheck.h"
#include "app/VisibleTexts.h"
#include "live/LiveConnection.h"
#include "live/LiveViewState.h"

#include <QCheckBox>
#include <QSettings>
#include <QThreadPool>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>

#include <chrono>
#include <mutex>
#include <thread>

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
    hooks.visibleTexts = [this] { return visibleWidgetTexts(this); };
    auto *check = new SelfCheck(config, std::move(hooks), this);
    check->start();
}

// Closing never waits on the center. Every call under way is cancelled first and later ones are refused; a task that
// reconnected meanwhile (a connect re-arms its client) is cancelled again while the window waits for it.
void Rq6MainWindow::shutDown() {
    const auto cancelAgain = [this] {
        connection->cancelCalls();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    windowClosing->store(true);
    connection->cancelCalls();
    connection->streaming = false;
    stopCenterAnnouncementListener();
    {
        std::unique_lock<std::mutex> lock(connection->cameraClientMutex, std::defer_lock);
        while (!lock.try_lock()) cancelAgain();
        connection->cameraClient.stopAllStreams();
    }
    QThreadPool &pool = runner->threadPool();
    pool.clear();
    while (!pool.waitForDone(20)) connection->cancelCalls();
    takeQueuedHandOver(&pool);
    stopDepthWorker();
}

} // namespace rq6ui
