/*
 * Passes algorithm results from a stream thread to the GUI thread through a one-slot mailbox, and
 * empties the live view's caches on a reset. offerResult fills the slot and says whether a poll
 * must be posted; takeResult empties it. Both work on the poll flag under one mutex, which the
 * reset takes too.
 */
#include "live/LiveViewState.h"

namespace rq6ui {

bool LiveViewState::offerResult(std::shared_ptr<AlgoResult> result, const std::function<bool()> &stillCurrent) {
    std::lock_guard lock(resultMailboxMutex);
    // Runs with the mutex held, so a reset that follows also removes a result that passed this
    // check. The callback must not call back into the mailbox, as std::mutex is not recursive.
    if (stillCurrent && !stillCurrent()) return false;
    resultMailbox = std::move(result);
    // Two offers before a take: the first returns true, the second replaces the result and returns
    // false, so one poll fetches the newer one.
    if (resultPollScheduled) return false;
    resultPollScheduled = true;
    return true;
}

std::shared_ptr<LiveViewState::AlgoResult> LiveViewState::takeResult() {
    std::lock_guard lock(resultMailboxMutex);
    std::shared_ptr<AlgoResult> taken = std::move(resultMailbox);
    resultMailbox.reset();
    // A successful take leaves the flag set, so the poller must go on until it gets null; only
    // then does offerResult ask for a new poll.
    if (!taken) resultPollScheduled = false;
    return taken;
}

void LiveViewState::resetStreamViews(const LiveViewSurfaces &s) {
    frameAges.clear();
    // The volume boxes go after the result cloud: the depth view is refreshed once more for them.
    if (s.removeDepthCloud) {
        s.removeDepthCloud(kStreamCloudName);
        s.removeDepthCloud(kPickMarkerName);
        if (s.refreshDepthCloud) s.refreshDepthCloud();
    }
    if (s.removeResultCloud) {
        s.removeResultCloud(kResultCloudName);
        if (s.refreshResultCloud) s.refreshResultCloud();
    }
    if (s.removeDepthCloud) {
        s.removeDepthCloud(kVolumeBoxesName);
        if (s.refreshDepthCloud) s.refreshDepthCloud();
    }
    pickMarker.shown = false;
    if (s.clearColourView) s.clearColourView();
    if (s.clearResultImageView) s.clearResultImageView();

    latestRawCloud.reset();
    latestRawCamera = -1;
    latestShownCloud.reset();
    latestCloud.reset();
    pendingGroundCalibration = false;

    rawCloudByCamera.clear();
    latestRgbByCamera.clear();
    rgbArrivedMs.clear();
    latestDepthByCamera.clear();
    depthArrivedMs.clear();
    shownDepthArrivedMs = -1;
    haveShownRgb = false;
    haveDepthFrame = false;
    pendingDepthByCamera.clear();
    depthInFlight = false;

    // Clouds the worker is still building come back with the old epoch and are not drawn.
    ++depthDisplayEpoch;
    if (s.clearWorkerCloudCache) s.clearWorkerCloudCache();

    {
        // With the flag left set and no poll running, later offers would return false and their
        // results would stay in the slot.
        std::lock_guard lock(resultMailboxMutex);
        resultMailbox.reset();
        resultPollScheduled = false;
    }

    pendingResultRgb.reset();
    pendingResultCloud.reset();
    trailingCloud.reset();
    resultRgbInFlight = false;
    resultCloudInFlight = false;
    latestResultCloud.reset();
    ++resultEpoch;
    latestResult.reset();
}

} // namespace rq6ui
