#pragma once

// The depth frames a docking calibration matches its results against: the newest frames of the selected camera,
// each numbered and stamped with the configuration generation it was taken under. Bounded by count and by bytes;
// the newest frame always stays, however large.

#include "client/GrpcTypes.h"

#include <cstdint>
#include <deque>

namespace rq6ui {

struct DockingQueuedFrame {
    algPlatform::GrpcTypes::DepthFrame frame;
    std::uint64_t sequence = 0;
    std::uint64_t generation = 0;
    std::size_t bytes = 0;
};

class DockingFrameQueue {
public:
    static constexpr std::size_t kMaxFrames = 32;
    static constexpr std::size_t kMaxBytes = 64u * 1024u * 1024u;

    // Appends a copy under the next sequence number and drops the oldest frames beyond the bounds.
    void push(const algPlatform::GrpcTypes::DepthFrame &frame, std::uint64_t generation);
    // The newest buffered frame with this timestamp, or null.
    const DockingQueuedFrame *findByTimestamp(std::uint64_t timestamp) const;
    // Frames and bytes gone; the sequence and the newest timestamp kept unless `counters` too.
    void clear(bool counters);

    std::size_t size() const { return dockingFrameQueue.size(); }
    std::uint64_t dockingFrameSequence = 0;
    std::uint64_t dockingQueueBytes = 0;
    std::uint64_t newestDockingTimestamp = 0;

private:
    std::deque<DockingQueuedFrame> dockingFrameQueue;
};

} // namespace rq6ui
