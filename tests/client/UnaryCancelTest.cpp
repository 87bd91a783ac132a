// Cancelling unary calls of both platform clients from another thread, against a center that holds the call.

#include "client/CameraClient.h"
#include "client/CenterClient.h"

#include "support/FakeCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace gt = algPlatform::GrpcTypes;
using algPlatformGrpc::CameraClient;
using algPlatformGrpc::CenterClient;
using rq6test::FakeCenter;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kHeldMs = 30000;    // the center answers only after this long
constexpr int kCallTimeoutMs = 60000; // the call's own deadline never ends these tests
// A cancel ends a held call within a poll of the cancel query; waiting for the center would take the whole hold.
// The bound is a tenth of that hold, so a cancel that does not reach the call fails, and a loaded or sanitized
// machine that runs gRPC's threads late does not.
constexpr auto kCancelBound = std::chrono::milliseconds(kHeldMs / 10);

// One client as the tests drive it.
struct Target {
    const char *name;
    std::string method; // the fake center's path of the call below
    std::function<bool()> connect;
    std::function<gt::Status()> call;
    std::function<void()> cancelCalls;
    std::function<void(std::function<bool()>)> setCancelQuery;
};

class UnaryCancel : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(center.start());
        const int group = center.groupIndices().at(0);
        targets = {
            {"center client", FakeCenter::centerMethod("GetCenterVersion"),
             [this] { return centerClient.connect(center.host(), uint16_t(center.port())); },
             [this] {
                 std::string version, state, lastError;
                 return centerClient.getCenterVersion(version, state, lastError, kCallTimeoutMs);
             },
             [this] { centerClient.cancelCalls(); },
             [this](std::function<bool()> query) { centerClient.setCancelQuery(std::move(query)); }},
            {"camera client", FakeCenter::cameraMethod("CameraPing"),
             [this, group] { return cameraClient.connect(center.host(), uint16_t(center.groupPort(group))); },
             [this] {
                 gt::CameraPingInfo info;
                 return cameraClient.cameraPing(info, kCallTimeoutMs, false);
             },
             [this] { cameraClient.cancelCalls(); },
             [this](std::function<bool()> query) { cameraClient.setCancelQuery(std::move(query)); }},
        };
    }

    // Runs the target's call on a thread of its own while the center holds it, cancels it through `cancel` once the
    // center has it, and reports the outcome and how long the call took to return after the cancel.
    std::pair<gt::Status, Clock::duration> cancelHeldCall(const Target &t, const std::function<void()> &cancel) {
        rq6test::InjectedFailure hold;
        hold.delayMs = kHeldMs;
        hold.times = 1;
        center.injectFailure(t.method, hold);
        const int before = center.callCount(t.method);
        gt::Status status;
        Clock::time_point returned;
        std::thread caller([&] {
            status = t.call();
            returned = Clock::now();
        });
        const bool arrived = center.waitForCalls(t.method, before + 1, 20000);
        const Clock::time_point cancelled = Clock::now();
        cancel();
        caller.join();
        EXPECT_TRUE(arrived);
        return {status, returned - cancelled};
    }

    FakeCenter center;
    CenterClient centerClient;
    CameraClient cameraClient;
    std::vector<Target> targets;
};

TEST_F(UnaryCancel, CancelCallsEndsTheRunningCallAndRefusesLaterOnesUntilTheNextConnect) {
    for (const Target &t : targets) {
        SCOPED_TRACE(t.name);
        ASSERT_TRUE(t.connect());
        const auto [status, waited] = cancelHeldCall(t, t.cancelCalls);
        EXPECT_EQ(status.code, -1);
        EXPECT_EQ(status.message, "cancelled");
        EXPECT_LT(waited, kCancelBound);

        const int sent = center.callCount(t.method);
        const gt::Status refused = t.call();
        EXPECT_EQ(refused.code, -1);
        EXPECT_EQ(refused.message, "cancelled");
        EXPECT_EQ(center.callCount(t.method), sent) << "a refused call must not reach the center";

        ASSERT_TRUE(t.connect());
        EXPECT_EQ(t.call().code, 0);
    }
}

TEST_F(UnaryCancel, CancelQueryEndsTheRunningCallAndRefusesCallsWhileItHolds) {
    for (const Target &t : targets) {
        SCOPED_TRACE(t.name);
        ASSERT_TRUE(t.connect());
        std::atomic<bool> flag{false};
        t.setCancelQuery([&flag] { return flag.load(); });
        const auto [status, waited] = cancelHeldCall(t, [&flag] { flag = true; });
        EXPECT_EQ(status.code, -1);
        EXPECT_EQ(status.message, "cancelled");
        EXPECT_LT(waited, kCancelBound);

        const int sent = center.callCount(t.method);
        EXPECT_EQ(t.call().message, "cancelled");
        EXPECT_EQ(center.callCount(t.method), sent);

        flag = false; // the next job of the dialog: no connect needed
        EXPECT_EQ(t.call().code, 0);
        t.setCancelQuery({});
    }
}

} // namespace
