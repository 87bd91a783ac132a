// The live roads of the view state: depth frames to the worker in camera rotation, colour frames to view 0, and
// results through the one-slot mailbox to the result views, each at a bounded rate.
#include "live/LiveViewState.h"

#include "app/i18n/LanguageManager.h"
#include "live/FrameDecoding.h"

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <QObject>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace rq6ui {
namespace {

// Counts from the first call, so a value is never negative, which lets reportSlotCost read a
// negative lastCostReportNs as "no report yet".
std::int64_t monotonicNs() {
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
}

// Milliseconds still to wait until `gapMs` passed on the clock; 0 when it has (or never started).
int remainingGap(const SpacingClock &clock, int gapMs) {
    // A clock that has not started lets the first item through at once. With a gap of 50 ms and 20
    // ms elapsed, the caller gets 30 to wait; at 50 ms or later it gets 0, which the callers' `if
    // (const int wait = ...)` takes as free to go.
    if (!clock.started) return 0;
    const qint64 left = gapMs - clock.timer.elapsed();
    return left > 0 ? int(left) : 0;
}

void restart(SpacingClock &clock) {
    clock.timer.restart();
    clock.started = true;
}

} // namespace

// `timers` is the context object of each single shot below. Destroying it cancels the shots still
// waiting, whose callbacks capture `this`.
LiveViewState::LiveViewState() : timers(std::make_unique<QObject>()) {}

LiveViewState::~LiveViewState() = default;

// Each hook is tested before it is called in these roads, so a hook may stay empty and its step is
// skipped.
void LiveViewState::setRoutingHooks(LiveRoutingHooks h) { hooks = std::move(h); }

// ---- Depth road ----

void LiveViewState::acceptDepthFrame(const DepthFrame &frame, std::uint64_t epoch) {
    // A frame read under an epoch that is no longer current is dropped before it touches any
    // stored state.
    if (hooks.isStreamCurrent && !hooks.isStreamCurrent(epoch)) return;
    // Called ahead of the gap check, so this buffer gets the frames that the rate limit below
    // holds back or replaces.
    if (hooks.bufferDockingDepthFrame) hooks.bufferDockingDepthFrame(frame);
    latestDepthFrame = frame;
    haveDepthFrame = true;
    latestDepthByCamera.insert(frame.camera_index, frame);
    depthArrivedMs.insert(frame.camera_index, hooks.clock ? hooks.clock() : -1);
    if (const int wait = remainingGap(depthDispatchClock, kDepthDispatchGapMs)) {
        // Inside the gap the frame waits instead of being lost: with several cameras a frame dropped here may be
        // the only one its camera sends before the next gap.
        pendingDepthByCamera[frame.camera_index] = frame;
        // Only the newest frame per camera waits; an earlier one from the same camera is
        // overwritten.
        scheduleDepthGapEnd(wait);
        return;
    }
    restart(depthDispatchClock);
    submitDepthFrame(frame);
}

void LiveViewState::scheduleDepthGapEnd(int delayMs) {
    // One timer serves all waiting cameras: it sends one frame, and each finished cloud then pulls
    // the next from onPointCloudReady.
    if (depthGapTimerArmed) return;
    depthGapTimerArmed = true;
    const std::uint64_t epoch = depthDisplayEpoch;
    QTimer::singleShot(delayMs, timers.get(), [this, epoch] {
        depthGapTimerArmed = false;
        // With a frame still at the worker there is nothing to do here, because onPointCloudReady
        // sends the next one. A changed epoch means that onDepthColorizeToggled has refilled and
        // restarted the queue itself.
        if (epoch != depthDisplayEpoch || depthInFlight || pendingDepthByCamera.empty()) return;
        restart(depthDispatchClock);
        dispatchNextPendingDepth();
    });
}

// Keeps at most one depth frame at the worker. A frame that comes meanwhile waits in its camera's
// slot, and onPointCloudReady lowers depthInFlight and sends it on.
void LiveViewState::submitDepthFrame(const DepthFrame &frame) {
    if (depthInFlight) {
        pendingDepthByCamera[frame.camera_index] = frame;
        return;
    }
    depthInFlight = true;
    // The colour partner is the last frame stored for the same camera; without one the hook gets
    // an empty RGBFrame and hasRgb false.
    const auto rgb = latestRgbByCamera.constFind(frame.camera_index);
    const bool hasRgb = rgb != latestRgbByCamera.constEnd();
    const bool colorize = hooks.colorizeChecked && hooks.colorizeChecked();
    if (hooks.depthFrameArrived) hooks.depthFrameArrived(frame, hasRgb ? *rgb : RGBFrame{}, hasRgb, colorize, depthDisplayEpoch);
}

void LiveViewState::dispatchNextPendingDepth() {
    if (pendingDepthByCamera.empty()) return;
    // Round robin by camera index: the next higher index than the last one sent, else the lowest.
    // After camera 1, with 0 and 2 waiting, camera 2 goes first and then 0, so a fast camera
    // cannot starve the others.
    auto next = pendingDepthByCamera.upper_bound(lastDispatchedCamera);
    if (next == pendingDepthByCamera.end()) next = pendingDepthByCamera.begin();
    lastDispatchedCamera = next->first;
    // Moved out and erased before submitting, since submitDepthFrame may write to the same map.
    const DepthFrame frame = std::move(next->second);
    pendingDepthByCamera.erase(next);
    submitDepthFrame(frame);
}

void LiveViewState::onPointCloudReady(const tarNel::ColorCloudPtr &disp, const tarNel::ColorCloudPtr &raw, int camera,
                                      std::uint64_t epoch) {
    const std::int64_t t0 = monotonicNs();
    // The flag is lowered and the next frame sent before the checks below. A stale or empty cloud
    // must free the worker too, otherwise the waiting frames would never leave.
    depthInFlight = false;
    dispatchNextPendingDepth();
    if (epoch != depthDisplayEpoch || !raw || raw->empty()) return;
    // A negative shownCameraIndex accepts the cloud of any camera as the latest raw one; otherwise
    // only the shown camera's cloud replaces it.
    if (shownCameraIndex < 0 || shownCameraIndex == camera) {
        latestRawCloud = raw;
        latestRawCamera = camera;
    }
    rawCloudByCamera[camera] = raw;
    // Without a usable display cloud the raw one is shown, so latestShownCloud is not empty from
    // here on.
    latestShownCloud = disp && !disp->empty() ? disp : raw;
    shownDepthArrivedMs = depthArrivedMs.value(camera, -1);
    if (hooks.depthCloudKept) hooks.depthCloudKept(camera);
    if (hooks.setDepthCloud && hooks.isViewEnabled && hooks.isViewEnabled(2))
        hooks.setDepthCloud(kStreamCloudName, latestShownCloud);
    reportSlotCost(t0);
}

// Sums the cost of onPointCloudReady and logs it once at least a second has passed since the last
// report. The first call only opens the window: it logs nothing and its own cost is discarded. For
// example, 20 calls of 5000 µs in total give an average of 250.0 µs.
void LiveViewState::reportSlotCost(std::int64_t startNs) {
    const std::int64_t now = monotonicNs();
    const std::int64_t cost = (now - startNs) / 1000;
    ++costCount;
    costTotalUs += cost;
    costMaxUs = std::max(costMaxUs, cost);
    if (lastCostReportNs >= 0 && now - lastCostReportNs < 1000000000) return;
    if (lastCostReportNs >= 0 && costCount > 0 && hooks.logMeasurement) {
        hooks.logMeasurement(LanguageManager::translate(
                            QStringLiteral("[PERF] 深度槽 onPointCloudReady: 到达 %1 次/s · 槽平均 %2 µs · 最大 %3 µs"))
                            .arg(costCount)
                            .arg(double(costTotalUs) / double(costCount), 0, 'f', 1)
                            .arg(costMaxUs));
    }
    costCount = costTotalUs = costMaxUs = 0;
    lastCostReportNs = now;
}

void LiveViewState::onDepthColorizeToggled() {
    // Makes a cloud still being computed with the old setting stale, so onPointCloudReady discards
    // it when it arrives.
    ++depthDisplayEpoch;
    pendingDepthByCamera.clear();
    // Queues the last frame of each camera again, so the new setting shows even for a camera that
    // sends nothing more.
    for (auto it = latestDepthByCamera.constBegin(); it != latestDepthByCamera.constEnd(); ++it)
        pendingDepthByCamera[it.key()] = it.value();
    if (hooks.clearWorkerCloudCache) hooks.clearWorkerCloudCache();
    // If a frame is at the worker, its return starts the refilled queue; otherwise nothing would,
    // so the first one is sent here.
    if (!depthInFlight && !pendingDepthByCamera.empty()) {
        const auto first = pendingDepthByCamera.begin();
        const DepthFrame frame = std::move(first->second);
        pendingDepthByCamera.erase(first);
        submitDepthFrame(frame);
    }
}

// ---- Colour road ----

void LiveViewState::acceptRgbFrame(const RGBFrame &frame, std::uint64_t epoch) {
    if (hooks.isStreamCurrent && !hooks.isStreamCurrent(epoch)) return;
    rgbArrivedMs.insert(frame.camera_index, hooks.clock ? hooks.clock() : -1);
    renderStockRgbFrame(frame);
}

void LiveViewState::renderStockRgbFrame(const RGBFrame &frame) {
    // Stored before the camera filter, because submitDepthFrame needs the colour frames of cameras
    // that are not selected as well.
    latestRgbByCamera.insert(frame.camera_index, frame);
    if (hooks.ensureRgbCameraOption) hooks.ensureRgbCameraOption(frame.camera_index);
    if (selectedRgbCamera >= 0 && selectedRgbCamera != frame.camera_index) return;
    const bool sameSize = haveShownRgb && frame.intr.width == lastShownRgbFrame.intr.width &&
                          frame.intr.height == lastShownRgbFrame.intr.height;
    // Updated before the size hook runs, so that the hook finds the new size here. The first frame
    // counts as a size change.
    lastShownRgbFrame = frame;
    haveShownRgb = true;
    if (!sameSize && hooks.currentAlgorithmType && hooks.currentAlgorithmType() == 5 && hooks.colourImageSizeChanged)
        hooks.colourImageSizeChanged();
    QImage image = decodeRgbFrameToImage(frame);
    // A frame that cannot be decoded leaves the picture on screen as it was.
    if (image.isNull()) return;
    if (hooks.decorateColourImage) hooks.decorateColourImage(image);
    if (hooks.showColourImage)
        hooks.showColourImage(image, QStringLiteral("camera=%1 format=%2 bytes=%3")
                                         .arg(frame.camera_index)
                                         .arg(QString::fromStdString(frame.format))
                                         .arg(frame.data.size()),
                              rgbArrivedMs.value(frame.camera_index, -1));
}

// ---- Result road ----

bool LiveViewState::storeLatestAlgoResult(const AlgoResult &result, std::uint64_t epoch) {
    // The check is made once before the result is copied and is also handed to offerResult along
    // with the copy.
    const auto current = [this, epoch] { return !hooks.isStreamCurrent || hooks.isStreamCurrent(epoch); };
    if (!current()) return false;
    return offerResult(std::make_shared<AlgoResult>(result), current);
}

// Every display passes through here, which restarts the gap and remembers the pointer that the
// trailing timer compares against.
void LiveViewState::displayResult(const std::shared_ptr<AlgoResult> &result) {
    restart(resultDisplayClock);
    displayedResult = result;
    if (hooks.refreshResultDisplay) hooks.refreshResultDisplay(result);
}

// Takes one result from the mailbox, passes it to the result views and schedules itself again
// while another waits. Inside the poll gap it only postpones itself, leaving the mailbox
// untouched, so a newer result can still replace the waiting one.
void LiveViewState::pollResultFrames(std::uint64_t epoch) {
    const auto current = [this, epoch] { return !hooks.isStreamCurrent || hooks.isStreamCurrent(epoch); };
    if (!current()) return;
    if (const int wait = remainingGap(resultPollClock, kResultPollGapMs)) {
        QTimer::singleShot(wait, timers.get(), [this, epoch] { pollResultFrames(epoch); });
        return;
    }
    const std::shared_ptr<AlgoResult> result = takeResult();
    if (!result) return;

    latestResult = result;
    // A result that carries no positive type counts as one of the current algorithm, or as 0
    // without that hook.
    const int type = result->algorithm_type > 0 ? result->algorithm_type
                                                : (hooks.currentAlgorithmType ? hooks.currentAlgorithmType() : 0);
    if (type == 3) {
        latestDockingResult = result;
        ++dockingResultCount;
        // The maximum keeps a late, older result from moving the timestamp back.
        newestDockingTimestamp = std::max(newestDockingTimestamp, result->timestamp);
        if (hooks.dockingResultTaken) hooks.dockingResultTaken(result);
    }
    // Restarted only after a result was taken, so an empty poll does not use up the gap.
    restart(resultPollClock);

    if (const int wait = remainingGap(resultDisplayClock, kResultDisplayGapMs)) {
        // The last result of a burst is shown once the gap is over, not left behind a shown older one.
        if (!trailingDisplayArmed) {
            trailingDisplayArmed = true;
            // With a gap of, say, 100 ms and results at 0, 30 and 60 ms, the first is shown at
            // once, the second arms this timer for 70 ms, and at 100 ms the third is shown.
            // latestResult is read when the timer fires; the pointer comparison skips one that was
            // displayed meanwhile.
            QTimer::singleShot(wait, timers.get(), [this, current] {
                trailingDisplayArmed = false;
                if (current() && latestResult && latestResult != displayedResult) displayResult(latestResult);
            });
        }
    } else {
        displayResult(result);
    }

    const auto enabled = [this](int view) { return !hooks.isViewEnabled || hooks.isViewEnabled(view); };
    // Type 3 passes whatever the filter says, and a negative filter passes everything. With a
    // filter of 5, types 3 and 5 go on to the image and cloud views.
    if (type == 3 || resultFilterType < 0 || type == resultFilterType) {
        if (result->has_result_rgb && enabled(1)) {
            pendingResultRgb = std::make_shared<RGBFrame>(result->result_rgb);
            // While an image is being decoded the newest one waits in pendingResultRgb, replacing
            // an older one, until onResultRgbReady sends it.
            if (!resultRgbInFlight) {
                resultRgbInFlight = true;
                const auto frame = std::move(pendingResultRgb);
                if (hooks.resultRgbFrameArrived) hooks.resultRgbFrameArrived(*frame, resultEpoch);
            }
        }
        if (result->has_result_cloud) {
            if (const int wait = remainingGap(resultCloudClock, kResultCloudGapMs)) {
                // Likewise the last cloud of a burst is fetched at the end of the gap.
                trailingCloud = std::make_shared<PointCloudFrame>(result->result_cloud);
                if (!trailingCloudArmed) {
                    trailingCloudArmed = true;
                    QTimer::singleShot(wait, timers.get(), [this, current] {
                        trailingCloudArmed = false;
                        // trailingCloud is empty here when a newer cloud was fetched directly
                        // before this timer fired.
                        if (!current() || !trailingCloud) return;
                        restart(resultCloudClock);
                        const auto frame = std::move(trailingCloud);
                        fetchResultCloud(*frame);
                    });
                }
            } else {
                restart(resultCloudClock);
                // Drops an older waiting cloud, which the armed timer would otherwise fetch after
                // this newer one.
                trailingCloud.reset();
                fetchResultCloud(result->result_cloud);
            }
        }
    }

    bool more = false;
    {
        // Looking into the mailbox and lowering the flag share one lock, so a result stored under
        // this mutex is either seen here or finds the flag already lowered.
        std::lock_guard lock(resultMailboxMutex);
        more = resultMailbox != nullptr;
        if (!more) resultPollScheduled = false;
    }
    // Goes through the event loop instead of calling itself, so other events get their turn
    // between results.
    if (more) QTimer::singleShot(0, timers.get(), [this, epoch] { pollResultFrames(epoch); });
}

void LiveViewState::fetchResultCloud(const PointCloudFrame &frame) {
    // With view 3 off no cloud is requested and none is queued.
    if (!hooks.setResultCloud || (hooks.isViewEnabled && !hooks.isViewEnabled(3))) return;
    pendingResultCloud = std::make_shared<PointCloudFrame>(frame);
    if (resultCloudInFlight) return;
    resultCloudInFlight = true;
    const auto next = std::move(pendingResultCloud);
    if (hooks.resultCloudFrameArrived) hooks.resultCloudFrameArrived(*next, resultEpoch);
}

void LiveViewState::onResultRgbReady(const QImage &image, std::uint64_t epoch) {
    // A stale answer leaves resultRgbInFlight alone, unlike on the depth road: the flag may
    // already stand for a request of the newer epoch.
    if (epoch != resultEpoch) return;
    const bool on = !hooks.isViewEnabled || hooks.isViewEnabled(1);
    if (!image.isNull() && on && hooks.showResultImage) hooks.showResultImage(image);
    resultRgbInFlight = false;
    if (pendingResultRgb && on) {
        resultRgbInFlight = true;
        const auto next = std::move(pendingResultRgb);
        if (hooks.resultRgbFrameArrived) hooks.resultRgbFrameArrived(*next, resultEpoch);
    } else {
        // With the view off the waiting image is discarded rather than decoded for nobody.
        pendingResultRgb.reset();
    }
}

void LiveViewState::onResultCloudReady(const tarNel::ColorCloudPtr &cloud, std::uint64_t epoch) {
    if (epoch != resultEpoch) return;
    const bool on = !hooks.isViewEnabled || hooks.isViewEnabled(3);
    if (cloud && !cloud->empty()) {
        // Kept even while view 3 is off; only the drawing depends on the view.
        latestResultCloud = cloud;
        if (on && hooks.setResultCloud) hooks.setResultCloud(kResultCloudName, cloud);
    }
    // Lowered for an empty cloud as well, so that one empty answer does not block the clouds after
    // it.
    resultCloudInFlight = false;
    if (pendingResultCloud && on) {
        resultCloudInFlight = true;
        const auto next = std::move(pendingResultCloud);
        if (hooks.resultCloudFrameArrived) hooks.resultCloudFrameArrived(*next, resultEpoch);
    } else {
        pendingResultCloud.reset();
    }
}

} // namespace rq6ui
