/*
 * Tests an algorithm switch in its two halves: planning, which decides from the run flags, the
 * cached parameters and the available types, and running, which sends the planned record through a
 * camera client. The planning test needs no server, while the others look at the calls that
 * reached a fake center. The run shares a mutex and an epoch counter with its caller. It is handed
 * the epoch it was planned for, and it must send nothing once the counter has moved on.
 */
#include "live/AlgorithmSwitchTask.h"

#include "client/CameraClient.h"
#include "support/FakeCenter.h"

#include "msg.pb.h"

#include <gtest/gtest.h>

#include <thread>

using namespace rq6ui;
using rq6test::FakeCenter;
using rq6test::FakeCenterOptions;

namespace {

const std::string kSetParams = FakeCenter::cameraMethod("SetParamWithPose");

TEST(AlgorithmSwitchPlan, Checks) {
    AlgorithmRunFlags flags;
    QHash<int, QByteArray> cache;
    using Kind = AlgorithmSwitchPlan::Kind;
    // The third argument alone decides here: the same type 5 is planned as a send in a later test
    // where it is true.
    EXPECT_EQ(planAlgorithmSwitch(5, 1, false, flags, cache, {}).kind, Kind::Refuse);
    for (int generic : {0, -1}) { // refused with its reason, never silently
        const AlgorithmSwitchPlan plan = planAlgorithmSwitch(generic, 1, true, flags, cache, {1});
        EXPECT_EQ(plan.kind, Kind::Refuse);
        EXPECT_EQ(plan.logLine, QStringLiteral("[WARN] 请选择具体算法再切换并启用:通用算法不能单独运行"));
    }
    EXPECT_EQ(planAlgorithmSwitch(1, 1, true, flags, cache, {}).kind, Kind::EnableCurrent);
    // The arguments stay the same as in the call before; only this flag turns the result from
    // enabling the current type into nothing to do.
    flags.enabled[1] = true;
    const AlgorithmSwitchPlan already = planAlgorithmSwitch(1, 1, true, flags, cache, {});
    EXPECT_EQ(already.kind, Kind::AlreadyActive);
    EXPECT_EQ(already.logLine, QStringLiteral("[INFO] 已是该算法"));

    // Regions may be an object or an array, and both are counted: six keys exceed the limit of 5,
    // while the array of five below just fits.
    cache[6] = R"({"regions":{"1":{},"2":{},"3":{},"4":{},"5":{},"6":{}}})";
    const AlgorithmSwitchPlan refused = planAlgorithmSwitch(6, 1, true, flags, cache, {1});
    EXPECT_EQ(refused.kind, Kind::Refuse);
    EXPECT_EQ(refused.warningTitle, QStringLiteral("检测区域超限"));
    EXPECT_TRUE(refused.logLine.startsWith(QStringLiteral("[ERR] 体积检测最多支持 5 个区域；缓存参数包含 6 个")));
    cache[6] = R"({"regions":[1,2,3,4,5]})";
    EXPECT_EQ(planAlgorithmSwitch(6, 1, true, flags, cache, {1}).kind, Kind::Send);
    cache[6] = "not json"; // a text that does not parse is not checked
    EXPECT_EQ(planAlgorithmSwitch(6, 1, true, flags, cache, {1}).kind, Kind::Send);
}

class AlgorithmSwitchCall : public ::testing::Test {
protected:
    // Two groups are started so that a test can move the client from the first to the second. A
    // failed assertion here keeps the test body from running.
    void SetUp() override {
        FakeCenterOptions options;
        options.groups = 2;
        center = std::make_unique<FakeCenter>(options);
        ASSERT_TRUE(center->start());
        ASSERT_TRUE(client.connect(center->host(), std::uint16_t(center->groupPort(center->groupIndices()[0]))));
    }

    std::unique_ptr<FakeCenter> center;
    algPlatformGrpc::CameraClient client;
    std::mutex mutex;
    // Starts at 4, the value the tests pass as the planned epoch, so a run counts as current until
    // a test raises it. It is atomic because the run may read it on another thread.
    std::atomic<std::uint64_t> epoch{4};
};

TEST_F(AlgorithmSwitchCall, SendsOneEnabledTypeWithItsParameters) {
    AlgorithmRunFlags flags;
    flags.intervalMs[5] = 250;
    QHash<int, QByteArray> cache{{5, R"({"slots":[]})"}};
    const AlgorithmSwitchPlan plan = planAlgorithmSwitch(5, 1, true, flags, cache, {1, 5, 6});
    ASSERT_EQ(plan.kind, AlgorithmSwitchPlan::Kind::Send);
    const AlgorithmSwitchOutcome outcome = runAlgorithmSwitch(client, mutex, epoch, 4, true, plan.record, 20000);
    EXPECT_FALSE(outcome.stale);
    EXPECT_EQ(outcome.status.code, 0) << outcome.status.message;

    const auto calls = center->calls(kSetParams);
    ASSERT_EQ(calls.size(), 1u);
    const auto sent = calls[0].request<algPlatformGrpc::ParamWithPose>();
    // One switch is sent for each available type, 1, 5 and 6, so the types not chosen are turned
    // off explicitly by the same call.
    ASSERT_EQ(sent.switches_size(), 3);
    int enabled = 0;
    for (const auto &s : sent.switches()) {
        if (s.enable()) {
            ++enabled;
            EXPECT_EQ(s.algorithm_type(), 5);
            EXPECT_EQ(s.detection_interval_ms(), 250u);
        }
    }
    EXPECT_EQ(enabled, 1);
    ASSERT_EQ(sent.params_size(), 1);
    EXPECT_EQ(sent.params(0).param_json(), R"({"slots":[]})");
}

// The mutex is taken before the thread starts, so the run cannot use the client until the epoch is
// 5 and the client points at the second group. With 4 as its planned epoch it must then report
// stale, or the old parameters would reach the wrong group.
TEST_F(AlgorithmSwitchCall, AReselectWhileWaitingLeavesTheNewGroupUntouched) {
    const AlgorithmSwitchPlan plan = planAlgorithmSwitch(5, 1, true, {}, {}, {1, 5});
    AlgorithmSwitchOutcome outcome;
    std::unique_lock<std::mutex> busy(mutex); // another call of the window holds the client
    std::thread task([&] { outcome = runAlgorithmSwitch(client, mutex, epoch, 4, true, plan.record, 20000); });
    // the operator selects the second group: the epoch moves and the client is pointed at it
    ++epoch;
    client.connect(center->host(), std::uint16_t(center->groupPort(center->groupIndices()[1])));
    busy.unlock();
    // The join also makes the outcome safe to read, since the thread writes it without a lock.
    task.join();
    EXPECT_TRUE(outcome.stale);
    EXPECT_EQ(center->callCount(kSetParams), 0);
}

TEST_F(AlgorithmSwitchCall, NotConnectedMakesNoCall) {
    // The epoch matches and the mutex is free, so only the false argument can cause the failure.
    const AlgorithmSwitchOutcome outcome = runAlgorithmSwitch(client, mutex, epoch, 4, false, {}, 20000);
    EXPECT_EQ(outcome.status.code, -1);
    EXPECT_EQ(outcome.status.message, "not connected");
    EXPECT_EQ(center->callCount(kSetParams), 0);
}

} // namespace
