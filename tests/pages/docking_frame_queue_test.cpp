// The docking depth buffer: bounded by count and bytes, the newest frame always kept, looked up newest first.

#include "live/DockingFrameQueue.h"

#include <gtest/gtest.h>

using namespace rq6ui;
namespace gt = algPlatform::GrpcTypes;

namespace {

// The payload is zero bytes of the requested length, since these tests look only at its size and
// the timestamp.
gt::DepthFrame frameAt(std::uint64_t timestamp, std::size_t bytes) {
    gt::DepthFrame frame;
    frame.timestamp = timestamp;
    frame.data.assign(bytes, '\0');
    return frame;
}

} // namespace

TEST(DockingFrameQueue, KeepsTheNewest32) {
    DockingFrameQueue queue;
    // The 33rd push goes one over the count bound and drops timestamp 10, leaving 32 × 100 = 3200
    // bytes. The sequence still counts all 33 pushes, so the frame at 20 keeps sequence 2.
    for (std::uint64_t t = 1; t <= 33; ++t) queue.push(frameAt(t * 10, 100), 5);
    EXPECT_EQ(queue.size(), 32u);
    EXPECT_EQ(queue.dockingQueueBytes, 3200u);
    EXPECT_EQ(queue.dockingFrameSequence, 33u);
    EXPECT_EQ(queue.newestDockingTimestamp, 330u);
    EXPECT_EQ(queue.findByTimestamp(10), nullptr);
    const DockingQueuedFrame *second = queue.findByTimestamp(20);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->sequence, 2u);
    EXPECT_EQ(second->generation, 5u);
}

TEST(DockingFrameQueue, AFrameOverTheByteBoundStaysAlone) {
    DockingFrameQueue queue;
    queue.push(frameAt(1, 1000), 0);
    // This push evicts the 1000-byte frame but cannot evict itself. The next push makes it old, so
    // it goes and 10 bytes remain.
    queue.push(frameAt(2, DockingFrameQueue::kMaxBytes + 1), 0);
    EXPECT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue.dockingQueueBytes, DockingFrameQueue::kMaxBytes + 1);
    ASSERT_NE(queue.findByTimestamp(2), nullptr);
    queue.push(frameAt(3, 10), 0);
    EXPECT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue.dockingQueueBytes, 10u);
}

TEST(DockingFrameQueue, LooksUpNewestFirstAndClears) {
    DockingFrameQueue queue;
    queue.push(frameAt(7, 1), 1);
    queue.push(frameAt(7, 1), 2);
    ASSERT_NE(queue.findByTimestamp(7), nullptr);
    EXPECT_EQ(queue.findByTimestamp(7)->generation, 2u);
    // Clearing with false drops frames and bytes but lets the sequence run on from 2; true resets
    // the sequence as well.
    queue.clear(false);
    EXPECT_EQ(queue.size(), 0u);
    EXPECT_EQ(queue.dockingQueueBytes, 0u);
    EXPECT_EQ(queue.dockingFrameSequence, 2u);
    queue.clear(true);
    EXPECT_EQ(queue.dockingFrameSequence, 0u);
    EXPECT_EQ(queue.newestDockingTimestamp, 0u);
}
