/*
 * Checks that resetting a live view state empties it completely, whatever it held and whichever
 * surfaces are attached. One helper fills the state with non-empty values and a second asserts
 * that they are gone, so a field added to the reset belongs in both. The first test resets twice
 * and compares the ordered log of surface calls; the second resets while another thread offers
 * results. Mailbox and poll flag are shared between threads and are read under the state's mutex.
 */
#include "live/LiveViewState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using rq6ui::LiveViewState;
using rq6ui::LiveViewSurfaces;
using AlgoResult = LiveViewState::AlgoResult;

namespace {

// Everything a running connection leaves in the state. Clouds are only compared with null, so a pointer that owns
// nothing stands for one.
void fill(LiveViewState &s) {
    // Static, so the address stays valid in the state after this function returns. The empty
    // deleter is needed because the char was never allocated on the heap.
    static char standIn;
    const tarNel::ColorCloudPtr cloud(reinterpret_cast<tarNel::ColorCloud *>(&standIn), [](tarNel::ColorCloud *) {});
    ASSERT_TRUE(cloud);
    s.latestDepthByCamera[1] = {};
    s.haveDepthFrame = true;
    s.pendingDepthByCamera[2] = {};
    s.depthInFlight = true;
    s.latestRgbByCamera[1] = {};
    s.haveShownRgb = true;
    s.offerResult(std::make_shared<AlgoResult>());
    s.latestResult = std::make_shared<AlgoResult>();
    s.pendingResultRgb = std::make_shared<LiveViewState::RGBFrame>();
    s.pendingResultCloud = std::make_shared<LiveViewState::PointCloudFrame>();
    s.resultRgbInFlight = s.resultCloudInFlight = true;
    s.latestResultCloud = s.latestCloud = s.latestRawCloud = s.latestShownCloud = cloud;
    // Differs from -1, the value expected after a reset, so the check can tell that the field was
    // written.
    s.latestRawCamera = 3;
    s.rawCloudByCamera[3] = cloud;
    s.pickMarker.shown = true;
    s.pendingGroundCalibration = true;
}

void expectEmptied(LiveViewState &s) {
    EXPECT_TRUE(s.latestDepthByCamera.isEmpty());
    EXPECT_FALSE(s.haveDepthFrame);
    EXPECT_TRUE(s.pendingDepthByCamera.empty());
    EXPECT_FALSE(s.depthInFlight);
    EXPECT_TRUE(s.latestRgbByCamera.isEmpty());
    EXPECT_FALSE(s.haveShownRgb);
    EXPECT_FALSE(s.latestResult);
    EXPECT_FALSE(s.pendingResultRgb);
    EXPECT_FALSE(s.pendingResultCloud);
    EXPECT_FALSE(s.resultRgbInFlight);
    EXPECT_FALSE(s.resultCloudInFlight);
    EXPECT_FALSE(s.latestResultCloud);
    EXPECT_FALSE(s.latestCloud);
    EXPECT_FALSE(s.latestRawCloud);
    EXPECT_EQ(s.latestRawCamera, -1);
    EXPECT_TRUE(s.rawCloudByCamera.empty());
    EXPECT_FALSE(s.latestShownCloud);
    EXPECT_FALSE(s.pickMarker.shown);
    EXPECT_FALSE(s.pendingGroundCalibration);
    // Held until the function returns, covering both mailbox checks. The fields above are read
    // without it, so call this from the thread that runs the reset.
    std::lock_guard lock(s.resultMailboxMutex);
    EXPECT_FALSE(s.resultMailbox);
    EXPECT_FALSE(s.resultPollScheduled);
}

TEST(LiveViewReset, TwiceInARowEmptiesEverythingAndAdvancesBothEpochsTwice) {
    struct Case {
        const char *name;
        bool withSurfaces;
        std::vector<std::string> calls;
    };
    // The log of one reset in exact order. The vectors are compared element by element, so the
    // repeated depth-refresh counts and swapping two calls fails the test.
    const std::vector<std::string> once = {
        "depth-remove stream_cloud", "depth-remove pick_marker", "depth-refresh",   "result-remove algo_result_cloud",
        "result-refresh",            "depth-remove voxanta_result_boxes", "depth-refresh", "colour-clear",
        "result-image-clear",        "worker-clear"};
    std::vector<std::string> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    // The second case leaves every surface callback unset: the reset must make no calls, yet still
    // empty the state and advance the epochs.
    const Case cases[] = {{"engines, views and worker present", true, twice},
                          {"no engines, views or worker (no OpenGL)", false, {}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LiveViewState state;
        // Different starting values keep the counters apart: two resets must give 12 here and 22
        // for results.
        state.depthDisplayEpoch = 10;
        state.resultEpoch = 20;
        std::vector<std::string> calls;
        LiveViewSurfaces surfaces;
        if (c.withSurfaces) {
            surfaces.removeDepthCloud = [&](const QString &n) { calls.push_back("depth-remove " + n.toStdString()); };
            surfaces.refreshDepthCloud = [&] { calls.push_back("depth-refresh"); };
            surfaces.removeResultCloud = [&](const QString &n) { calls.push_back("result-remove " + n.toStdString()); };
            surfaces.refreshResultCloud = [&] { calls.push_back("result-refresh"); };
            surfaces.clearColourView = [&] { calls.push_back("colour-clear"); };
            surfaces.clearResultImageView = [&] { calls.push_back("result-image-clear"); };
            surfaces.clearWorkerCloudCache = [&] { calls.push_back("worker-clear"); };
        }
        fill(state);
        state.resetStreamViews(surfaces);
        expectEmptied(state);
        // Not refilled in between: a reset of an already empty state must still make every surface
        // call and advance both epochs.
        state.resetStreamViews(surfaces);
        expectEmptied(state);
        EXPECT_EQ(state.depthDisplayEpoch, 12u);
        EXPECT_EQ(state.resultEpoch, 22u);
        EXPECT_EQ(calls, c.calls);
    }
}

// The result stream thread keeps filling the mailbox while the GUI thread resets: every reset leaves an empty slot
// and a cleared poll flag at the moment it ran, and the next offer asks for a poll again.
TEST(LiveViewReset, MailboxIsEmptiedWhileAStreamThreadKeepsFillingIt) {
    LiveViewState state;
    std::atomic<bool> stop{false};
    std::atomic<int> offers{0};
    std::thread stream([&] {
        while (!stop) {
            state.offerResult(std::make_shared<AlgoResult>());
            ++offers;
        }
    });
    const LiveViewSurfaces none;
    for (int i = 0; i < 2000; ++i) {
        state.resetStreamViews(none);
        // The return value is ignored, since whether an offer landed after the reset depends on
        // thread timing.
        state.takeResult();
    }
    while (offers < 100) std::this_thread::yield();
    // Stopped only after 100 offers, because the loop above may finish before the stream thread
    // has done much.
    stop = true;
    stream.join();

    // Runs after the join, so no late offer can refill the slot before the checks.
    state.resetStreamViews(none);
    {
        // The inner block releases the lock before the offers and takes below use the mailbox
        // again.
        std::lock_guard lock(state.resultMailboxMutex);
        EXPECT_FALSE(state.resultMailbox);
        EXPECT_FALSE(state.resultPollScheduled);
    }
    EXPECT_TRUE(state.offerResult(std::make_shared<AlgoResult>())) << "a poll is asked for after the reset";
    EXPECT_FALSE(state.offerResult(std::make_shared<AlgoResult>())) << "one poll at a time";
    // Two offers went in but only one result comes out: the mailbox holds a single result, not a
    // queue.
    EXPECT_TRUE(state.takeResult());
    EXPECT_FALSE(state.takeResult()) << "an empty take clears the poll flag";
    EXPECT_TRUE(state.offerResult(std::make_shared<AlgoResult>()));
    // 2000 resets in the loop plus the final one, counted from 0; offers and takes leave the epoch
    // alone.
    EXPECT_EQ(state.resultEpoch, 2001u);
}

} // namespace
