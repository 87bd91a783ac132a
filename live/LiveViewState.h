#pragma once

// What the live view of the main window keeps between the camera client's stream threads, the depth worker and the
// views: the newest frames per camera, the frames waiting for the worker, the result mailbox and the epochs that
// keep stale work out. The window's live-view code fills it; resetStreamViews empties everything that belongs to
// the connection.

#include "live/DockingFrameQueue.h"
#include "live/FrameAges.h"
#include "client/GrpcTypes.h"
#include "live/render/ColorCloudFwd.h" // PCL stays out of this widely included header

#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

class QObject;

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

// What the routing asks of the window, the views and the depth worker. Every hook may be empty.
struct LiveRoutingHooks {
    using DepthFrame = algPlatform::GrpcTypes::DepthFrame;
    using RGBFrame = algPlatform::GrpcTypes::RGBFrame;
    using PointCloudFrame = algPlatform::GrpcTypes::PointCloudFrame;
    using AlgoResult = algPlatform::GrpcTypes::AlgoResult;

    // Streaming is on and `epoch` is the connection's epoch. Any thread.
    std::function<bool(std::uint64_t epoch)> isStreamCurrent;
    std::function<int()> currentAlgorithmType;
    std::function<bool()> colorizeChecked;
    // The window's monotonic milliseconds: when a frame arrived, which a redraw of it keeps.
    std::function<std::int64_t()> clock;
    std::function<bool(int view)> isViewEnabled; // 0 colour, 1 result image, 2 depth cloud, 3 result cloud
    // Queued to the depth worker.
    std::function<void(const DepthFrame &, const RGBFrame &, bool hasRgb, bool colorize, std::uint64_t epoch)>
        depthFrameArrived;
    std::function<void(const RGBFrame &, std::uint64_t epoch)> resultRgbFrameArrived;
    std::function<void(const PointCloudFrame &, std::uint64_t epoch)> resultCloudFrameArrived;
    // Views: set the cloud under the name and refresh the engine; false when there is no engine.
    std::function<bool(const QString &name, const tarNel::ColorCloudPtr &cloud)> setDepthCloud;
    std::function<bool(const QString &name, const tarNel::ColorCloudPtr &cloud)> setResultCloud;
    // `arrivedMs` is the shown frame's arrival on the hooks' clock, also when an older frame is drawn again.
    std::function<void(const QImage &image, const QString &toolTip, std::int64_t arrivedMs)> showColourImage;
    std::function<void(const QImage &image)> showResultImage;
    std::function<void(int camera)> ensureRgbCameraOption;
    // The storage-slot page draws its rectangles into the colour image; the slot tables follow a size change.
    std::function<void(QImage &image)> decorateColourImage;
    std::function<void()> colourImageSizeChanged;
    std::function<void(const DepthFrame &)> bufferDockingDepthFrame;
    std::function<void(const std::shared_ptr<AlgoResult> &)> refreshResultDisplay;
    std::function<void(const std::shared_ptr<AlgoResult> &)> dockingResultTaken;
    // What waits for depth clouds (top-view editor, ground calibration, hand-eye tool) after a new one is kept.
    std::function<void(int camera)> depthCloudKept;
    std::function<void()> clearWorkerCloudCache;
    // The depth slot's cost once a second: a figure for the records and the log file, not an answer to show.
    std::function<void(const QString &line)> logMeasurement;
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
    QHash<int, std::int64_t> depthArrivedMs; // by camera
    // Arrival of the depth frame behind the cloud being shown: a cloud made again from a kept frame is as old as it.
    std::int64_t shownDepthArrivedMs = -1;
    SpacingClock depthDispatchClock;
    bool depthInFlight = false;
    std::map<int, DepthFrame> pendingDepthByCamera;
    int lastDispatchedCamera = -1;
    std::uint64_t depthDisplayEpoch = 0;

    // Colour road.
    QHash<int, RGBFrame> latestRgbByCamera;
    QHash<int, std::int64_t> rgbArrivedMs; // by camera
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
    // Largest timestamp of docking results and buffered docking depth frames.
    std::uint64_t newestDockingTimestamp = 0;
    // The docking calibration matches its results against these depth frames of the selected camera.
    DockingFrameQueue dockingFrames;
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
    // Camera whose organised cloud is kept as the latest raw one; negative: any.
    int shownCameraIndex = -1;
    // When each view last got a picture (the window notes it where it hands them over).
    FrameAges frameAges;

    // Spacing of the live roads, in milliseconds.
    static constexpr int kDepthDispatchGapMs = 66;
    static constexpr int kResultPollGapMs = 100;
    static constexpr int kResultDisplayGapMs = 250;
    static constexpr int kResultCloudGapMs = 200;

    LiveViewState();
    ~LiveViewState();
    LiveViewState(const LiveViewState &) = delete;
    LiveViewState &operator=(const LiveViewState &) = delete;

    void setRoutingHooks(LiveRoutingHooks hooks);

    // GUI thread, the frames that the stream threads posted with the epoch they read.
    void acceptDepthFrame(const DepthFrame &frame, std::uint64_t epoch);
    void acceptRgbFrame(const RGBFrame &frame, std::uint64_t epoch);
    void submitDepthFrame(const DepthFrame &frame);
    void onPointCloudReady(const tarNel::ColorCloudPtr &disp, const tarNel::ColorCloudPtr &raw, int camera,
                           std::uint64_t epoch);
    void onDepthColorizeToggled();
    void renderStockRgbFrame(const RGBFrame &frame);
    // Stream thread: a result for the mailbox. True when the caller must post pollResultFrames(epoch).
    bool storeLatestAlgoResult(const AlgoResult &result, std::uint64_t epoch);
    void pollResultFrames(std::uint64_t epoch);
    void fetchResultCloud(const PointCloudFrame &frame);
    void onResultRgbReady(const QImage &image, std::uint64_t epoch);
    void onResultCloudReady(const tarNel::ColorCloudPtr &cloud, std::uint64_t epoch);

    // Stream thread: puts the newest result into the one-slot mailbox, replacing an untaken one. True when the
    // caller must post a poll to the GUI thread (none was scheduled); the flag is then set.
    bool offerResult(std::shared_ptr<AlgoResult> result, const std::function<bool()> &stillCurrent = {});
    // GUI thread: takes the waiting result, or null, which also clears the poll flag.
    std::shared_ptr<AlgoResult> takeResult();

    // GUI thread: empties the views and every frame, cloud and result cached for them, and advances both epochs so
    // that work still under way when it runs is dropped when it comes back.
    void resetStreamViews(const LiveViewSurfaces &surfaces);

private:
    void dispatchNextPendingDepth();
    void scheduleDepthGapEnd(int delayMs);
    void displayResult(const std::shared_ptr<AlgoResult> &result);
    void reportSlotCost(std::int64_t startNs);

    LiveRoutingHooks hooks;
    // Context of the single shots of the roads; they die with the state.
    std::unique_ptr<QObject> timers;
    bool depthGapTimerArmed = false;
    bool trailingDisplayArmed = false;
    bool trailingCloudArmed = false;
    std::shared_ptr<PointCloudFrame> trailingCloud;
    std::shared_ptr<AlgoResult> displayedResult;
    // Cost of the depth-cloud slot, reported once a second.
    std::int64_t costCount = 0, costTotalUs = 0, costMaxUs = 0, lastCostReportNs = -1;
};

} // namespace rq6ui
