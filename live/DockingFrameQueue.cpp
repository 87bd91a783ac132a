/*
 * Keeps a sliding window of recent depth frames: push appends at the back and trims from the
 * front, while lookup and clear work on the same deque and its running byte total.
 */
#include "live/DockingFrameQueue.h"

#include <algorithm>

namespace rq6ui {

void DockingFrameQueue::push(const algPlatform::GrpcTypes::DepthFrame &frame, std::uint64_t generation) {
    ++dockingFrameSequence;
    dockingFrameQueue.push_back({frame, dockingFrameSequence, generation, frame.data.size()});
    newestDockingTimestamp = std::max(newestDockingTimestamp, frame.timestamp);
    dockingQueueBytes += frame.data.size();
    while (dockingFrameQueue.size() > 1 &&
           (dockingFrameQueue.size() > kMaxFrames || dockingQueueBytes > kMaxBytes)) {
        dockingQueueBytes -= dockingFrameQueue.front().bytes;
        dockingFrameQueue.pop_front();
    }
}

const DockingQueuedFrame *DockingFrameQueue::findByTimestamp(std::uint64_t timestamp) const {
    // Scanning from the back makes the newest of several equal timestamps win. The pointer refers
    // into the deque, so it lasts until push or clear drops that entry.
    for (auto entry = dockingFrameQueue.rbegin(); entry != dockingFrameQueue.rend(); ++entry) {
        if (entry->frame.timestamp == timestamp) return &*entry;
    }
    return nullptr;
}

void DockingFrameQueue::clear(bool counters) {
    dockingFrameQueue.clear();
    dockingQueueBytes = 0;
    if (counters) {
        dockingFrameSequence = 0;
        newestDockingTimestamp = 0;
    }
}

} // namespace rq6ui
