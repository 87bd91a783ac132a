#pragma once

// What the live view of the main window keeps between the camera client's stream threads, the depth worker and the
// views: the newest frames per camera, the frames waiting for the worker, the result mailbox and the epochs that
// keep stale work out. The window's live-view code fills it; resetStreamViews empties everything that belongs to
// the connection.

#include "client/GrpcTypes.h"
#include "live/render/ColorCloudFwd.h" // PCL stays out of this widely included header

#include <QElapsedTimer>
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace rq6ui {

// Names of the clouds that the window puts into the two cloud views.
inline const QString kStreamCloudName = QStringLiteral("stream_cloud");
inline const QString kPickMarkerName = QStringLiteral("pick_marker");
inline const QString kVolumeBoxesName = QStringLiteral("voxanta_result_boxes");
inline const QString kResultCloudName = QStringLiteral("algo_result_cloud");

// What a reset touches outside the state: the render engines of views 2 and 3, the image views 0 and 1 and the
// depth worker. Each may be empty, as when OpenGL is unavailable or a view is off.
struct LiveViewSurfaces {
    std::function<void(const QString &name)> removeDepthCloud; // without the immediate buffer release
    std::function<void()> refreshDepthCloud;
    std::function<void(const QString &name)> removeResultCloud;
    std::function<void()> refreshResultCloud;
    std::function<void()> clearColourView;       // image and pixel marker of view 0
    std::function<void()> clearResultImageView;  // image of view 1
    std::function<void()> clearWorkerCloudCache; // a queued call of the depth worker's clearCloudCache
};

// A clock that may not have started yet.
struct SpacingClock {
    QElapsedTimer timer;
    bool started = false;
};

struct PickMarker {
    bool shown = false;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

class LiveViewState {
public:
    using DepthFrame = algPlatform::GrpcTypes::DepthFrame;
    using RGBFrame = algPlatform::GrpcTypes::RGBFrame;
    using PointCloudFrame = algPlatform::GrpcTypes::PointCloudFrame;
    using AlgoResult = algPlatform::GrpcTypes::AlgoResult;

    // Depth road.
    DepthFrame latestDepthFrame;
    bool haveDepthFrame = false;
    QHash<int, DepthFrame> latestDepthByCamera;
    SpacingClock depthDispatchClock;
    bool depthInFlight = false;
    std::map<int, DepthFrame> pendingDepthByCamera;
    int lastDispatchedCamera = -1;
    std::uint64_t depthDisplayEpoch = 0;

    // Colour road.
    QHash<int, RGBFrame> latestRgbByCamera;
    RGBFrame lastShownRgbFrame;
    bool haveShownRgb = false;
    int selectedRgbCamera = 0;

    // Result road. The mailbox and its poll flag are the only members shared with a stream thread.
    std::shared_ptr<AlgoResult> resultMailbox;     // resultMailboxMutex
    bool resultPollScheduled = false;              // resultMailboxMutex
    std::mutex resultMailboxMutex;
    SpacingClock resultPollClock, resultDisplayClock, resultCloudClock;
    std::shared_ptr<AlgoResult> latestResult;
    std::shared_ptr<AlgoResult> latestDockingResult;
    std::uint64_t dockingResultCount = 0;
    std::uint64_t newestDockingTimestamp = 0;
    std::shared_ptr<RGBFrame> pendingResultRgb;
    bool resultRgbInFlight = false;
    std::shared_ptr<PointCloudFrame> pendingResultCloud;
    bool resultCloudInFlight = false;
    std::uint64_t resultEpoch = 0;
    tarNel::ColorCloudPtr latestResultCloud;
    int resultFilterType = -1;

    // Clouds kept for the views.
    tarNel::ColorCloudPtr latestCloud;
    tarNel::ColorCloudPtr latestRawCloud;
    int latestRawCamera = -1;
    std::map<int, tarNel::ColorCloudPtr> rawCloudByCamera;
    tarNel::ColorCloudPtr latestShownCloud;
    PickMarker pickMarker;
    QStringList overlayCloudNames;
    // A ground calibration waits for the next depth clouds.
    bool pendingGroundCalibration = false;

    // Stream thread: puts the newest result into the one-slot mailbox, replacing an untaken one. True when the
    // caller must post a poll to the GUI thread (none was scheduled); the flag is then set.
    bool offerResult(std::shared_ptr<AlgoResult> result);
    // GUI thread: takes the waiting result, or null, which also clears the poll flag.
    std::shared_ptr<AlgoResult> takeResult();

    // GUI thread: empties the views and every frame, cloud and result cached for them, and advances both epochs so
    // that work still under way when it runs is dropped when it comes back.
    void resetStreamViews(const LiveViewSurfaces &surfaces);
};

} // namespace rq6ui
