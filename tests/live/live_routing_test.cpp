#include "LiveTestSupport.h"

#include "live/LiveViewState.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace rq6ui;
using Frame = LiveViewState::DepthFrame;
using Result = LiveViewState::AlgoResult;

namespace {

Frame depthOf(int camera, std::uint64_t stamp = 0) {
    Frame f;
    f.camera_index = camera;
    f.timestamp = stamp;
    return f;
}

// The state with a recording worker: what reached it, and the results and clouds shown.
struct RoutingFixture : ::testing::Test {
    QObject context; // single shots of the test die with it
    LiveViewState state;
    std::vector<int> dispatched;
    std::vector<std::uint64_t> dispatchedEpochs;
    std::vector<std::uint64_t> shownResults;
    std::vector<std::uint64_t> fetchedClouds;
    std::vector<std::uint64_t> sentImages;
    int shownClouds = 0;
    bool workerAnswersClouds = false; // the worker hands every fetched result cloud back, as the window's does

    void SetUp() override {
        LiveRoutingHooks h;
        h.isViewEnabled = [](int) { return true; };
        h.depthFrameArrived = [this](const Frame &f, const LiveViewState::RGBFrame &, bool, bool, std::uint64_t e) {
            dispatched.push_back(f.camera_index);
            dispatchedEpochs.push_back(e);
        };
        h.refreshResultDisplay = [this](const std::shared_ptr<Result> &r) { shownResults.push_back(r->timestamp); };
        h.resultCloudFrameArrived = [this](const LiveViewState::PointCloudFrame &f, std::uint64_t epoch) {
            fetchedClouds.push_back(f.timestamp);
            if (workerAnswersClouds)
                QTimer::singleShot(0, &context, [this, epoch] { state.onResultCloudReady(makeCloud({{1, 1, 1}}), epoch); });
        };
        h.resultRgbFrameArrived = [this](const LiveViewState::RGBFrame &f, std::uint64_t) { sentImages.push_back(f.timestamp); };
        h.setResultCloud = [](const QString &, const tarNel::ColorCloudPtr &) { return true; };
        h.setDepthCloud = [this](const QString &, const tarNel::ColorCloudPtr &) { return ++shownClouds > 0; };
        state.setRoutingHooks(h);
    }
    // The worker gives the cloud back for the frame at its head.
    void workerReturns(int camera, std::uint64_t epoch) {
        state.onPointCloudReady(makeCloud({{1, 2, 3}}), makeCloud({{1, 2, 3}}), camera, epoch);
    }
    Result result(std::uint64_t stamp, int type = 1) {
        Result r;
        r.timestamp = stamp;
        r.algorithm_type = type;
        r.has_result_cloud = true;
        r.result_cloud.timestamp = stamp;
        r.has_result_rgb = true;
        r.result_rgb.timestamp = stamp;
        return r;
    }
    void offer(const Result &r) {
        if (state.storeLatestAlgoResult(r, 0)) QTimer::singleShot(0, &context, [this] { state.pollResultFrames(0); });
    }
};

} // namespace

TEST_F(RoutingFixture, PendingCamerasAreServedInRotation) {
    state.submitDepthFrame(depthOf(5)); // at the worker
    for (int camera : {0, 1, 2}) state.submitDepthFrame(depthOf(camera));
    state.submitDepthFrame(depthOf(1, 99)); // newer frame of camera 1 replaces the older
    state.lastDispatchedCamera = 1;
    for (int i = 0; i < 3; ++i) workerReturns(dispatched.back(), state.depthDisplayEpoch);
    EXPECT_EQ(dispatched, (std::vector<int>{5, 2, 0, 1}));
    EXPECT_TRUE(state.pendingDepthByCamera.empty());
    EXPECT_EQ(shownClouds, 3);
}

TEST_F(RoutingFixture, AFrameInsideTheGapWaitsAndGoesAtItsEnd) {
    state.acceptDepthFrame(depthOf(0), 0);
    workerReturns(0, state.depthDisplayEpoch);
    state.acceptDepthFrame(depthOf(1), 0); // inside the 66 ms gap
    EXPECT_EQ(dispatched, std::vector<int>{0});
    EXPECT_EQ(state.latestDepthByCamera.size(), 2);
    EXPECT_TRUE(waitUntil([&] { return dispatched.size() == 2; }));
    EXPECT_EQ(dispatched.back(), 1);
}

TEST_F(RoutingFixture, EveryCameraReachesTheWorkerAtThirtyFramesPerSecond) {
    // Four cameras at 30 fps; the worker needs 20 ms per frame.
    std::map<int, int> served;
    QTimer cameras;
    std::uint64_t tick = 0;
    QObject::connect(&cameras, &QTimer::timeout, &context, [&] {
        for (int c = 0; c < 4; ++c) state.acceptDepthFrame(depthOf(c, tick), 0);
        ++tick;
    });
    const auto serve = [&] {
        const int camera = dispatched.back();
        ++served[camera];
        const std::uint64_t epoch = dispatchedEpochs.back();
        QTimer::singleShot(20, &context, [this, camera, epoch] { workerReturns(camera, epoch); });
    };
    std::size_t seen = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &context, [&] {
        while (seen < dispatched.size()) {
            ++seen;
            serve();
        }
    });
    cameras.start(33);
    watch.start(1);
    waitUntil([&] { return tick >= 45; }, 20000);
    cameras.stop();
    watch.stop();
    ASSERT_EQ(served.size(), 4u);
    int least = 1 << 30, most = 0;
    for (const auto &[camera, n] : served) least = std::min(least, n), most = std::max(most, n);
    EXPECT_GE(least, 3);
    EXPECT_LE(most - least, 2); // rotation: no camera runs ahead of the others
}

TEST_F(RoutingFixture, TheColourSwitchRequeuesEveryCameraAndDropsCloudsOnTheirWay) {
    state.acceptDepthFrame(depthOf(0), 0);
    state.latestDepthByCamera.insert(1, depthOf(1));
    const std::uint64_t old = state.depthDisplayEpoch;
    state.onDepthColorizeToggled();
    EXPECT_EQ(state.pendingDepthByCamera.size(), 2u); // the worker is busy: both wait
    const int before = shownClouds;
    workerReturns(0, old); // the cloud of the old epoch is not shown, but the next frame goes
    EXPECT_EQ(shownClouds, before);
    EXPECT_EQ(dispatched.back(), 0);
    EXPECT_EQ(dispatchedEpochs.back(), old + 1);
    workerReturns(0, old + 1);
    EXPECT_EQ(shownClouds, before + 1);
    EXPECT_EQ(dispatched.back(), 1);
}

TEST_F(RoutingFixture, ABurstOfResultsShowsAndFetchesItsLast) {
    workerAnswersClouds = true;
    QElapsedTimer span;
    span.start();
    for (std::uint64_t i = 1; i <= 10; ++i) offer(result(i));
    waitUntil([&] { return !shownResults.empty(); });
    for (std::uint64_t i = 11; i <= 14; ++i) {
        offer(result(i));
        waitUntil([] { return false; }, 30);
    }
    // Silence: the last result is shown and its cloud fetched once the gaps are over.
    EXPECT_TRUE(waitUntil([&] { return !shownResults.empty() && shownResults.back() == 14; }));
    const qint64 spanMs = span.elapsed();
    EXPECT_EQ(shownResults.front(), 10u);
    EXPECT_TRUE(waitUntil([&] { return !fetchedClouds.empty() && fetchedClouds.back() == 14; }));
    EXPECT_EQ(fetchedClouds.front(), 10u);
    EXPECT_TRUE(std::is_sorted(fetchedClouds.begin(), fetchedClouds.end())) << "an older cloud fetched after a newer";
    // Shown at most once a display gap: a slow machine stretches the burst and may show more of it, never more
    // often than the gap allows. On a quick one the 14 results come down to a few.
    EXPECT_LE(qint64(shownResults.size()), 1 + spanMs / LiveViewState::kResultDisplayGapMs)
        << shownResults.size() << " shown in " << spanMs << " ms";
}

TEST_F(RoutingFixture, AFilteredOutResultIsShownButItsImageAndCloudStay) {
    state.resultFilterType = 2;
    offer(result(1, 5));
    ASSERT_TRUE(waitUntil([&] { return shownResults.size() == 1; }));
    EXPECT_TRUE(sentImages.empty());
    EXPECT_TRUE(fetchedClouds.empty());
    waitUntil([] { return false; }, 300);
    offer(result(2, 3)); // docking passes whatever the filter
    ASSERT_TRUE(waitUntil([&] { return sentImages.size() == 1; }));
    EXPECT_EQ(state.dockingResultCount, 1u);
}
