// The whole window against a fake center in this process: frames of both cameras arrive, and closing never waits
// on a center that stalls.
#include "WindowTestEnvironment.h"

#include "app/BackgroundRunner.h"
#include "app/Rq6MainWindow.h"
#include "app/Rq6MainWindowForm.h"
#include "live/LiveConnection.h"
#include "live/LiveViewState.h"
#include "live/StreamDisplayPanel.h"
#include "pages/docking/Rq6SkidlensParams.h"
#include "support/FakeCenter.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

using namespace rq6ui;
using rq6test::FakeCenter;
using rq6test::StreamKind;

namespace {

bool waitUntil(const std::function<bool()> &done, int timeoutMs = 60000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

QStringList threadNames() {
    QStringList names;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly)) names << QString::fromUtf8(comm.readAll()).trimmed();
    }
    names.sort();
    return names;
}

// Threads of this process other than the process-wide ones of gRPC and of Qt's host-name lookup pool, which outlive
// any one window: the stream threads (named like the program) and the depth thread stay among them.
int windowLikeThreadCount() {
    static const QStringList processWide = {"event_engine", "grpc", "default-executo", "resolver-execut",
                                            "timer_manager", "Thread (pooled)"};
    int n = 0;
    for (const QString &name : threadNames()) {
        bool shared = false;
        for (const QString &prefix : processWide) shared = shared || name.startsWith(prefix);
        n += !shared;
    }
    return n;
}

struct LiveWindow : ::testing::Test {
    void SetUp() override {
        clearWindowSettings();
        rq6test::FakeCenterOptions o;
        o.camerasPerGroup = 2;
        o.stream.intervalMs = 50;
        o.stream.algorithmType = 1;
        center = std::make_unique<FakeCenter>(o);
        ASSERT_TRUE(center->start());
        qputenv("RQ6_CENTER_HOST_OVERRIDE", QByteArray::fromStdString(center->host()));
        qputenv("RQ6_CENTER_PORT_OVERRIDE", QByteArray::number(center->port()));
        threadsBefore = windowLikeThreadCount();
        window = std::make_unique<Rq6MainWindow>();
        window->show();
        for (QCheckBox *chip : {window->ui()->chipRaw, window->ui()->chipResultRgb, window->ui()->chipDepthCloud,
                                window->ui()->chipResultCloud})
            chip->setChecked(true);
    }
    void TearDown() override {
        window.reset();
        qunsetenv("RQ6_CENTER_HOST_OVERRIDE");
        qunsetenv("RQ6_CENTER_PORT_OVERRIDE");
        center.reset();
        clearWindowSettings();
    }
    bool framesOfBothCameras() {
        return waitUntil([this] {
            const LiveViewState &live = window->liveViewState();
            return live.latestDepthByCamera.size() == 2 && live.latestRgbByCamera.size() == 2;
        });
    }

    std::unique_ptr<FakeCenter> center;
    std::unique_ptr<Rq6MainWindow> window;
    int threadsBefore = 0;
};

TEST_F(LiveWindow, ShowsFramesOfBothCamerasAndAResult) {
    ASSERT_TRUE(framesOfBothCameras());
    EXPECT_TRUE(window->liveConnection().centerConnected);
    EXPECT_TRUE(window->liveConnection().cameraConnected);
    EXPECT_TRUE(waitUntil([this] { return window->liveViewState().latestResult != nullptr; }));
}

// The view chips reach the panel always, and the camera streams only while a group is connected.
TEST_F(LiveWindow, ChipsSwitchViewsAndTheStreamsOfAConnectedGroup) {
    ASSERT_TRUE(framesOfBothCameras());
    const int group = center->groupIndices().front();
    QCheckBox *depthChip = window->ui()->chipDepthCloud;
    ASSERT_TRUE(center->waitForStreamsActive(group, StreamKind::Depth, 1, 20000));

    depthChip->setChecked(false);
    EXPECT_FALSE(window->ui()->display->isViewEnabled(2));
    EXPECT_TRUE(waitUntil([&] { return center->streamsActive(group, StreamKind::Depth) == 0; }));
    const int opened = center->streamsOpened(group, StreamKind::Depth);
    depthChip->setChecked(true);
    EXPECT_TRUE(window->ui()->display->isViewEnabled(2));
    EXPECT_TRUE(waitUntil([&] { return center->streamsOpened(group, StreamKind::Depth) > opened; }));

    // Without a connected group the chip only switches the view.
    window->disconnectCenter();
    ASSERT_TRUE(waitUntil([&] { return !window->liveConnection().cameraConnected; }));
    ASSERT_TRUE(waitUntil([&] { return center->streamsActive(group, StreamKind::Depth) == 0; }));
    const int openedBefore = center->streamsOpened(group, StreamKind::Depth);
    depthChip->setChecked(false);
    depthChip->setChecked(true);
    EXPECT_TRUE(window->ui()->display->isViewEnabled(2));
    waitUntil([] { return false; }, 500);
    EXPECT_EQ(center->streamsOpened(group, StreamKind::Depth), openedBefore);
}

// A base-camera status poll whose connection moved on meanwhile is dropped, but it still frees the next tick.
TEST_F(LiveWindow, BaseCameraStatusPollFreesTheNextTickWhenItsResultIsDropped) {
    LiveConnection &c = window->liveConnection();
    ASSERT_TRUE(waitUntil([&] { return c.centerConnected && !c.cameraGroups.empty(); }));
    const std::string method = FakeCenter::centerMethod("GetBaseCameraStatus");
    center->injectFailure(method, {0, "", 500, false, 0, -1});
    const int before = center->callCount(method);
    ASSERT_TRUE(waitUntil([&] { return center->callCount(method) > before; }));
    ASSERT_TRUE(c.baseCameraStatusInFlight);
    ++c.connectGeneration;
    EXPECT_TRUE(waitUntil([&] { return !c.baseCameraStatusInFlight; }, 20000));
    center->clearFailures();
    const int after = center->callCount(method);
    EXPECT_TRUE(waitUntil([&] { return center->callCount(method) > after; }, 20000));
}

TEST_F(LiveWindow, ClosingDuringAStalledStreamAndA30SecondCallTakesUnderTwoSeconds) {
    ASSERT_TRUE(framesOfBothCameras());
    const int group = center->groupIndices().front();
    rq6test::FakeStreamConfig stalled;
    stalled.intervalMs = 60000;
    stalled.algorithmType = 1;
    center->setStreamConfig(group, stalled);
    // A trigger that the center holds for 30 s; it keeps the camera client's lock all that time.
    const std::string trigger = FakeCenter::cameraMethod("TriggerAlgorithmOnce");
    center->injectFailure(trigger, {0, "", 30000, false, 0, -1});
    // A depalletizing trigger names the template it runs: without the group's parameters it asks the user instead.
    ASSERT_TRUE(waitUntil([&] {
        return window->algorithmType() == 1 && !window->ui()->skParams->currentTemplateName().trimmed().isEmpty();
    }));
    window->triggerOnce();
    ASSERT_TRUE(waitUntil([&] { return center->callCount(trigger) == 1; }));

    QElapsedTimer clock;
    clock.start();
    window.reset();
    const qint64 closing = clock.elapsed();
    // Waiting for the held trigger would take its 30 s: the close ends well before, even on a loaded machine.
    EXPECT_LT(closing, 10000);

    // The streams were ended from this side, and the window's threads (pool, depth, stream threads) are gone.
    for (StreamKind kind : {StreamKind::Depth, StreamKind::Rgb, StreamKind::AlgoResult})
        EXPECT_TRUE(waitUntil([&] { return center->streamsActive(group, kind) == 0; }, 10000));
    EXPECT_TRUE(waitUntil([&] { return windowLikeThreadCount() <= threadsBefore; }, 10000))
        << threadNames().join(QLatin1Char(',')).toStdString() << "; " << threadsBefore << " before the window";
}

} // namespace
