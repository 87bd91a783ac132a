/*
 * Runs a CameraClient against a fake center and checks its unary calls and its colour, depth and
 * result streams from both ends. On the client side the tests look at return values, callbacks and
 * log lines; on the other side they look at the calls the fake recorded and the streams it has
 * open. Callbacks run on the client's stream threads, so tests collect data through locked
 * containers or atomics. They poll up to a deadline for what must happen, and sleep a fixed time
 * where nothing may happen. What a callback touches has to outlive the client, whose destructor
 * waits for running callbacks.
 */
#include "client/CameraClient.h"
#include "client/CameraClientImpl.h"
#include "client/Logger.h"

#include "msg.pb.h"
#include "support/FakeCenter.h"
#include "support/FakeCenterState.h"
#include "support/SyntheticFrames.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace gt = algPlatform::GrpcTypes;
namespace pb = algPlatformGrpc;
using pb::CameraClient;
using rq6test::FakeCenter;
using rq6test::StreamKind;

namespace algPlatformGrpc {
// Reaches the private state to replace how stream threads are made.
struct CameraClientTestAccess {
    // The reference must not be used after the client is destroyed.
    static CameraClient::Impl &impl(CameraClient &client) { return *client.d; }
};
} // namespace algPlatformGrpc

namespace {

// An upper bound, not a delay: a wait returns as soon as its condition holds, so the full time is
// spent only when a test fails.
constexpr int kWaitMs = 20000;

// The condition runs on the calling thread while stream threads change what it reads, so it has to
// read atomics or take a lock itself.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = kWaitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The condition is tested before the deadline, so it is evaluated at least once even with a
    // timeout of zero.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Every line of the logger "rq6", so that the tests can see what the client reports.
class CapturedLog : public spdlog::sinks::base_sink<std::mutex> {
public:
    // Installed on first use, before any stream thread of the test process logs.
    static CapturedLog &instance() {
        // The static's initialisation runs once, even with several threads. The logger's sink list
        // is a plain vector without a lock of its own, hence the early installation. The logger
        // and this pointer share ownership of the sink.
        static const std::shared_ptr<CapturedLog> sink = [] {
            auto made = std::make_shared<CapturedLog>();
            rq6log::getDefaultLogger()->sinks().push_back(made);
            return made;
        }();
        return *sink;
    }

    // Lines that contain `text`, or that are exactly `text`.
    int count(const std::string &text, bool exact = false) {
        // `mutex_` comes from base_sink, which also holds it around sink_it_, so lines are not
        // added while they are counted.
        std::lock_guard<std::mutex> lock(mutex_);
        int n = 0;
        // `exact` is needed where one message begins another: "CameraClient RGB stream stopped" is
        // also contained in "CameraClient RGB stream stopped from its callback thread".
        for (const std::string &line : lines_) n += exact ? line == text : line.find(text) != std::string::npos;
        return n;
    }

    // Counts from the last clear(), so lines logged before this call count as well.
    bool waitFor(const std::string &text, int times = 1, bool exact = false) {
        return waitUntil([&] { return count(text, exact) >= times; });
    }

    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.clear();
    }

protected:
    // base_sink calls this with `mutex_` already held, so it must not lock again. The payload is
    // only a view that is valid during the call and is therefore copied. It is the bare message
    // without time or level, which makes exact comparison possible.
    void sink_it_(const spdlog::details::log_msg &message) override {
        lines_.emplace_back(message.payload.data(), message.payload.size());
    }
    void flush_() override {}

private:
    std::vector<std::string> lines_;
};

// What a callback received, readable from the test thread.
template <class Record> class Received {
public:
    // Runs on a stream thread and stores a copy, since the record is passed by reference and need
    // not exist after the callback.
    void add(const Record &record) {
        std::lock_guard<std::mutex> lock(mutex_);
        records_.push_back(record);
    }
    std::size_t size() {
        std::lock_guard<std::mutex> lock(mutex_);
        return records_.size();
    }
    // Returns a copy, so a test can go through the records while the stream keeps adding more.
    std::vector<Record> all() {
        std::lock_guard<std::mutex> lock(mutex_);
        return records_;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        records_.clear();
    }
    // The lock is taken anew for each poll and not held while sleeping, otherwise the callback
    // could not add the records being waited for.
    bool waitFor(std::size_t n) {
        return waitUntil([&] { return size() >= n; });
    }

private:
    std::mutex mutex_;
    std::vector<Record> records_;
};

// Turns the repeated field into a vector that can be compared with an expected list, order
// included.
std::vector<int32_t> cameraIndices(const pb::RGBStreamRequest &request) {
    return {request.camera_indices().begin(), request.camera_indices().end()};
}

class CameraClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The sink is shared by all tests of the process, so old lines have to go before a test
        // counts its own.
        CapturedLog::instance().clear();
        rq6test::FakeCenterOptions options;
        // Four cameras, indices 0 to 3. The expected sizes of the ping's status list and of the
        // fetched poses come from this number.
        options.camerasPerGroup = 4;
        options.stream.intervalMs = 10;
        center = std::make_unique<FakeCenter>(options);
        ASSERT_TRUE(center->start());
        group = center->groupIndices().at(0);
        ASSERT_GT(center->groupPort(group), 0);
    }

    // A client of the group. Tests make it after everything its callbacks touch, so that it goes first and its
    // stream threads never see a destroyed object.
    std::unique_ptr<CameraClient> makeClient() {
        auto made = std::make_unique<CameraClient>();
        EXPECT_TRUE(connect(*made));
        return made;
    }

    // Uses the group's own port, not the center's. Calling it on a client with running streams
    // stops them first.
    bool connect(CameraClient &c) { return c.connect(center->host(), uint16_t(center->groupPort(group))); }

    // Looks the group up by its camera index, not by its position in the list.
    void editGroup(const std::function<void(rq6test::FakeCameraGroup &)> &edit) {
        center->editState([&](rq6test::FakeCenterState &state) {
            for (auto &g : state.groups)
                if (g.info.camera_index() == group) edit(g);
        });
    }

    // Counts streams ever opened, including those that ended, whereas waitActive looks at those
    // open now. A stream that was stopped and started again gives 2 here and 1 there.
    int opened(StreamKind kind) { return center->streamsOpened(group, kind); }
    // A count of 0 waits until the server side has seen the streams close.
    bool waitActive(StreamKind kind, int count) { return center->waitForStreamsActive(group, kind, count, kWaitMs); }
    std::vector<rq6test::RecordedCall> streamCalls(const char *method) {
        return center->calls(FakeCenter::cameraMethod(method));
    }

    CapturedLog &log = CapturedLog::instance();
    std::unique_ptr<FakeCenter> center;
    int group = -1;
};

// ---- Unary calls

TEST(CameraClientWithoutStub, CallsFailAndStartsDoNothing) {
    // Never connected, so there is no stub to call.
    CameraClient client;
    gt::CameraPingInfo ping;
    // The outputs start non-empty, so that a failing call which cleared them would be noticed
    // below.
    std::vector<gt::AlgorithmRuntimeStatus> statuses{{}};
    gt::ParamWithPose params;
    params.params = {{1, "{}"}};
    const std::vector<gt::Status> results = {
        client.cameraPing(ping, 100, true),   client.getAlgorithmStatus(statuses, 100),
        client.getParamWithPose(params, 100), client.setParamWithPose(params, 100),
        client.setWorkId(1, 2, 100),          client.triggerAlgorithmOnce(1, "{}", false, 100),
    };
    for (const gt::Status &status : results) {
        EXPECT_EQ(status.code, -1);
        EXPECT_EQ(status.message, "stub not ready");
    }
    EXPECT_EQ(statuses.size(), 1u);
    EXPECT_EQ(params.params.size(), 1u);
    EXPECT_FALSE(client.startRgbStream({}));
    EXPECT_FALSE(client.startDepthStream());
    EXPECT_FALSE(client.startAlgoResultStream({}));
    EXPECT_FALSE(client.isRgbStreamRunning() || client.isDepthStreamRunning() || client.isAlgoResultStreamRunning());
}

TEST_F(CameraClientTest, UnaryCallsCarryRequestsAndFillOutputs) {
    auto client = makeClient();
    gt::CameraPingInfo ping;
    // Nine stale entries are more than the reply brings. Appending would give 13 and overwriting
    // in place would leave 9; only replacing the list gives 4.
    ping.status_list.resize(9);
    gt::Status status = client->cameraPing(ping, 5000, true);
    EXPECT_EQ(status.code, 0) << status.message;
    EXPECT_TRUE(ping.camera_running);
    EXPECT_GT(ping.server_time_ms, 0u);
    EXPECT_EQ(ping.status_list.size(), 4u);
    ping.status_list.resize(9);
    ASSERT_EQ(client->cameraPing(ping, 5000, false).code, 0);
    EXPECT_TRUE(ping.status_list.empty()) << "the list is cleared whenever the reply arrived";

    gt::ParamWithPose deploy;
    deploy.global_matrix = {0, {1, 2, 3, 4, 5, 6}};
    deploy.extrinsics = {{1, {10, 20, 30, 0, 0, 90}}};
    deploy.params = {{1, R"({"enable":true})"}};
    deploy.switches = {{1, true, false, 0}};
    // Filled in only to show that the client leaves base parameters out of the request.
    deploy.base_params = {{0, "never sent", "{}", true}};
    ASSERT_EQ(client->setParamWithPose(deploy, 5000).code, 0);
    const auto setCalls = center->calls(FakeCenter::cameraMethod("SetParamWithPose"));
    ASSERT_EQ(setCalls.size(), 1u);
    const auto sent = setCalls[0].request<pb::ParamWithPose>();
    EXPECT_EQ(sent.params(0).param_json(), R"({"enable":true})");
    EXPECT_EQ(sent.base_params_size(), 0);

    gt::ParamWithPose fetched;
    // Five stale poses against four in the reply, again to show that the list is replaced.
    fetched.extrinsics.resize(5);
    status = client->getParamWithPose(fetched, 5000);
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(status.message, "ok");
    EXPECT_EQ(fetched.global_matrix.matrix, deploy.global_matrix.matrix);
    // The group keeps a pose per base camera; the deployed one replaced that of camera 1.
    ASSERT_EQ(fetched.extrinsics.size(), 4u);
    EXPECT_EQ(fetched.extrinsics[1].camera_index, 1);
    // The deployed pose was the first in its list but belongs to camera 1, so it comes back at
    // position 1.
    EXPECT_EQ(fetched.extrinsics[1].matrix, deploy.extrinsics[0].matrix);
    ASSERT_FALSE(fetched.switches.empty());

    std::vector<gt::AlgorithmRuntimeStatus> statuses(7);
    ASSERT_EQ(client->getAlgorithmStatus(statuses, 5000).code, 0);
    ASSERT_FALSE(statuses.empty());
    // Fewer than the seven stale entries means the list was replaced, not extended.
    EXPECT_LT(statuses.size(), 7u);

    // Different values for the two arguments, so that swapping them would show in the request.
    ASSERT_EQ(client->setWorkId(6, 1, 5000).code, 0);
    const auto work = center->calls(FakeCenter::cameraMethod("SetWorkId")).at(0).request<pb::SetWorkIdRequest>();
    EXPECT_EQ(work.algorithm_type(), 6);
    EXPECT_EQ(work.work_id(), 1);

    ASSERT_EQ(client->triggerAlgorithmOnce(1, R"({"active_template":"t"})", true, 5000).code, 0);
    const auto trigger = center->calls(FakeCenter::cameraMethod("TriggerAlgorithmOnce"))
                             .at(0)
                             .request<pb::TriggerAlgorithmOnceRequest>();
    EXPECT_EQ(trigger.algorithm_type(), 1);
    EXPECT_EQ(trigger.param_json(), R"({"active_template":"t"})");
    EXPECT_TRUE(trigger.camera_soft_trigger());
}

TEST_F(CameraClientTest, ReplyStatusesAndTransportFailures) {
    auto client = makeClient();
    // A reply with a failure code still fills the outputs.
    center->setReplyStatus(FakeCenter::cameraMethod("GetAlgorithmStatus"), 5, "busy");
    std::vector<gt::AlgorithmRuntimeStatus> statuses;
    gt::Status status = client->getAlgorithmStatus(statuses, 5000);
    // The server answered, so its own code and message are passed on unchanged.
    EXPECT_EQ(status.code, 5);
    EXPECT_EQ(status.message, "busy");
    ASSERT_FALSE(statuses.empty());
    const std::size_t filled = statuses.size();

    // A transport failure leaves them alone.
    rq6test::InjectedFailure failure;
    // Here the call itself fails instead of returning a reply. The client reports -1 whatever the
    // code was and keeps the message.
    failure.code = 14;
    failure.message = "group restarting";
    center->injectFailure(FakeCenter::cameraMethod("GetAlgorithmStatus"), failure);
    status = client->getAlgorithmStatus(statuses, 5000);
    EXPECT_EQ(status.code, -1);
    EXPECT_EQ(status.message, "group restarting");
    EXPECT_EQ(statuses.size(), filled);

    // Back to the defaults, so that the code and message above do not carry over into the delayed
    // call.
    failure = {};
    // The reply would take 3000 ms, but the call below allows 200 ms and so ends on its timeout.
    failure.delayMs = 3000;
    center->injectFailure(FakeCenter::cameraMethod("CameraPing"), failure);
    gt::CameraPingInfo ping;
    // A marker value: if it is still there after the timeout, the output was not touched.
    ping.server_time_ms = 77;
    status = client->cameraPing(ping, 200, true);
    EXPECT_EQ(status.code, -1);
    EXPECT_FALSE(status.message.empty());
    EXPECT_EQ(ping.server_time_ms, 77u);
}

TEST_F(CameraClientTest, NothingListeningConnectsButCallsAndStreamsFail) {
    // The port has to be read first, because the center that knows it is destroyed on the next
    // line.
    const uint16_t port = uint16_t(center->groupPort(group));
    center.reset(); // the port is free again and nothing answers on it
    CameraClient lonely;
    // Success of connect says nothing about a server being there; the first call finds out.
    ASSERT_TRUE(lonely.connect("127.0.0.1", port));
    gt::CameraPingInfo ping;
    const gt::Status status = lonely.cameraPing(ping, 500, true);
    EXPECT_EQ(status.code, -1);
    EXPECT_FALSE(status.message.empty());
    // The stream's call fails at once and the stream ends by itself.
    EXPECT_TRUE(lonely.startDepthStream());
    EXPECT_TRUE(waitUntil([&] { return !lonely.isDepthStreamRunning(); }));
}

// ---- Streams: start, keep, restart

TEST_F(CameraClientTest, ColourListIsNormalisedAndAnEqualStartKeepsTheCall) {
    Received<gt::RGBFrame> frames;
    auto client = makeClient();
    client->setRgbCallback([&](const gt::RGBFrame &frame) { frames.add(frame); });

    // Sorting and removing duplicates turns {3, 1, 3} into {1, 3}. The next start asks for the
    // same set and therefore keeps the running call.
    ASSERT_TRUE(client->startRgbStream({3, 1, 3}));
    ASSERT_TRUE(waitActive(StreamKind::Rgb, 1));
    ASSERT_TRUE(client->startRgbStream({1, 3}));
    ASSERT_TRUE(frames.waitFor(10));
    std::set<int32_t> cameras;
    for (const auto &frame : frames.all()) cameras.insert(frame.camera_index);
    EXPECT_EQ(cameras, (std::set<int32_t>{1, 3}));

    // Another list restarts: the old call is gone before the start returns, so its frames stop at once.
    ASSERT_TRUE(client->startRgbStream({1}));
    // Cleared only after the restart returned. From here on, a frame of camera 3 could only come
    // from the old call.
    frames.clear();
    ASSERT_TRUE(frames.waitFor(5));
    for (const auto &frame : frames.all()) EXPECT_EQ(frame.camera_index, 1);

    const auto calls = streamCalls("StreamRGBFrames");
    ASSERT_EQ(calls.size(), 2u) << "the equal start opened no call";
    EXPECT_EQ(cameraIndices(calls[0].request<pb::RGBStreamRequest>()), (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(cameraIndices(calls[1].request<pb::RGBStreamRequest>()), (std::vector<int32_t>{1}));
    EXPECT_TRUE(waitActive(StreamKind::Rgb, 1));
    EXPECT_TRUE(client->isRgbStreamRunning());
}

TEST_F(CameraClientTest, ResultRequestChunkSizeAndDepthStartedOnce) {
    auto client = makeClient();
    // Each start that opens a call waits until the call reached the camera group, so that no restart cancels
    // a call before it was sent.
    const std::string method = FakeCenter::cameraMethod("StreamAlgoResult");
    int expectedCalls = 0;
    // An ASSERT in the lambda leaves only the lambda, not the test. `opens` says whether a new
    // call is expected; without one there is nothing to wait for, and the total below shows that
    // none came.
    auto start = [&](const CameraClient::AlgoResultRequest &request, bool opens) {
        ASSERT_TRUE(client->startAlgoResultStream(request));
        if (opens) {
            ASSERT_TRUE(center->waitForCalls(method, ++expectedCalls, kWaitMs));
        }
    };
    CameraClient::AlgoResultRequest request;
    request.chunk_bytes = 0;
    start(request, true);
    start(request, false);
    request.chunk_bytes = 2097152; // the same effective size, but another request
    start(request, true);
    request.chunk_bytes = 20000000;
    start(request, true);
    request.rgb = false;
    start(request, true);
    ASSERT_TRUE(waitActive(StreamKind::AlgoResult, 1));

    const auto calls = streamCalls("StreamAlgoResult");
    // Five starts but four calls: the second start repeated the first request and was ignored.
    ASSERT_EQ(calls.size(), 4u);
    // A size of 0 is sent as 2097152, and 20000000 is cut to 8388608. Requests are compared as
    // given, before this adjustment, which is why 0 followed by 2097152 opens a new call although
    // both send the same number.
    const uint32_t expectedChunks[] = {2097152, 2097152, 8388608, 8388608};
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const auto config = calls[i].request<pb::AlgoResultChannelConfig>();
        EXPECT_EQ(config.chunk_bytes(), expectedChunks[i]) << "call " << i;
        EXPECT_TRUE(config.send_result_pointcloud());
        EXPECT_TRUE(config.send_algorithm_result());
        // The image was switched off only for the last of the four requests.
        EXPECT_EQ(config.send_result_rgb(), i < 3);
    }

    ASSERT_TRUE(client->startDepthStream());
    ASSERT_TRUE(waitActive(StreamKind::Depth, 1));
    ASSERT_TRUE(client->startDepthStream());
    // The stop makes the next start open a call again, so three starts give two calls.
    client->stopDepthStream();
    ASSERT_TRUE(client->startDepthStream());
    ASSERT_TRUE(center->waitForCalls(FakeCenter::cameraMethod("StreamDepthFrames"), 2, kWaitMs));
    EXPECT_EQ(streamCalls("StreamDepthFrames").size(), 2u) << "the second start of a running stream opened no call";
}

TEST_F(CameraClientTest, EveryFrameCarriesItsOwnBytes) {
    // The stream hands each message's bytes to the record without copying them; a frame must never show the bytes
    // of the frame before it. The synthetic scene repeats every 40 frames and differs between cameras.
    Received<gt::DepthFrame> frames;
    auto client = makeClient();
    client->setDepthCallback([&](const gt::DepthFrame &frame) { frames.add(frame); });
    ASSERT_TRUE(client->startDepthStream());
    ASSERT_TRUE(frames.waitFor(12));
    // Destroying the client ends its stream thread, so no more frames are added while they are
    // examined.
    client.reset();

    const rq6test::FakeStreamConfig config = center->state().groups.at(0).stream;
    for (const gt::DepthFrame &frame : frames.all()) {
        SCOPED_TRACE("camera " + std::to_string(frame.camera_index) + " at " + std::to_string(frame.timestamp));
        // Two bytes per depth pixel.
        ASSERT_EQ(frame.data.size(), std::size_t(frame.intr.width) * std::size_t(frame.intr.height) * 2);
        bool drawn = false;
        // The frame's sequence number is not known here, so all 40 pictures of this camera are
        // tried. The timestamp can be 0, since only the bytes are compared.
        for (uint64_t sequence = 0; sequence < 40 && !drawn; ++sequence)
            drawn = rq6test::syntheticDepthFrame(config, frame.camera_index, sequence, 0).data() == frame.data;
        EXPECT_TRUE(drawn) << "the bytes are not a picture of this camera";
    }
}

// ---- Results

TEST_F(CameraClientTest, ChunkedResultsArriveWholeLikeWholeOnes) {
    rq6test::FakeStreamConfig config;
    // `config` starts from the defaults, so the short interval chosen in SetUp has to be given
    // again.
    config.intervalMs = 10;
    config.resultMode = rq6test::FakeStreamConfig::ResultMode::Alternate;
    center->setStreamConfig(group, config);
    Received<gt::AlgoResult> results;
    auto client = makeClient();
    client->setAlgoResultCallback([&](const gt::AlgoResult &result) { results.add(result); });
    CameraClient::AlgoResultRequest request;
    request.chunk_bytes = 1000; // many pieces per result
    ASSERT_TRUE(client->startAlgoResultStream(request));
    ASSERT_TRUE(results.waitFor(6));

    // Every other result came in pieces; all arrive alike, bytes complete.
    for (const gt::AlgoResult &result : results.all()) {
        EXPECT_TRUE(result.has_result_cloud);
        EXPECT_TRUE(result.has_result_rgb);
        // More than 1000 bytes means the cloud needed at least two pieces whenever its result was
        // sent in chunks.
        EXPECT_GT(result.result_cloud.data.size(), 1000u);
        // Only whole point records: a lost piece would normally leave a broken one at the end.
        EXPECT_EQ(result.result_cloud.data.size() % config.cloudRecordBytes, 0u);
        // Three bytes per pixel, so the image has to be complete as well.
        EXPECT_EQ(result.result_rgb.data.size(),
                  std::size_t(result.result_rgb.intr.width) * std::size_t(result.result_rgb.intr.height) * 3);
        EXPECT_FALSE(result.result_json.empty());
        EXPECT_EQ(result.algorithm_name, "Skidlens");
    }
    EXPECT_EQ(log.count("chunk stream reset"), 0);
}

TEST_F(CameraClientTest, BrokenAndInterruptedChunkedResultsAreDroppedAndTheStreamGoesOn) {
    rq6test::FakeStreamConfig config;
    // Without periodic results only the scripted messages below arrive, so the number and order of
    // deliveries are known.
    config.periodicResults = false;
    center->setStreamConfig(group, config);
    Received<gt::AlgoResult> results;
    auto client = makeClient();
    client->setAlgoResultCallback([&](const gt::AlgoResult &result) { results.add(result); });
    ASSERT_TRUE(client->startAlgoResultStream({}));
    ASSERT_TRUE(waitActive(StreamKind::AlgoResult, 1));

    // Timestamps tell the messages apart: 500 is the first whole result, 600 the one in chunks,
    // 700 the stray piece and 800 the last whole result.
    pb::AlgoResult whole = rq6test::syntheticAlgoResult(config, 0, 500);
    std::vector<pb::AlgoResult> chunked = rq6test::chunkAlgoResult(rq6test::syntheticAlgoResult(config, 1, 600), 1000);
    // Guarantees that the header and first piece sent below are not already the complete result,
    // and that index 2 is another data piece.
    ASSERT_GT(chunked.size(), 3u);
    pb::AlgoResult stray = chunked[2];
    stray.set_timestamp(700);
    pb::AlgoResult after = whole;
    after.set_timestamp(800);
    // A header and one piece, then a whole result; a piece without header; then a whole result again.
    editGroup([&](rq6test::FakeCameraGroup &g) { g.scriptedResults = {chunked[0], chunked[1], whole, stray, after}; });

    // The stream is read in order and the last scripted message is a whole result, so once two
    // have arrived the broken ones before it have been dealt with.
    ASSERT_TRUE(results.waitFor(2));
    const auto delivered = results.all();
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[0].timestamp, 500u);
    EXPECT_EQ(delivered[0].result_cloud.data, whole.result_cloud().data());
    EXPECT_EQ(delivered[1].timestamp, 800u);
    // The timestamp in this line is that of the whole result that arrived, not the 600 of the one
    // discarded.
    EXPECT_EQ(log.count("CameraClient discarded incomplete chunked result before whole result timestamp=500"), 1);
    EXPECT_EQ(log.count("CameraClient chunk stream reset timestamp=700 part=cloud reason=data chunk has no active "
                        "header"),
              1);
    EXPECT_TRUE(client->isAlgoResultStreamRunning());
}

TEST_F(CameraClientTest, ResultsWithoutCallbackAreDroppedWithAWarning) {
    Received<gt::AlgoResult> results;
    auto client = makeClient();
    ASSERT_TRUE(client->startAlgoResultStream({}));
    // Three warnings show that the stream goes on reading after a drop. The callback set next
    // takes effect without a restart.
    ASSERT_TRUE(log.waitFor("CameraClient dropped algo result because callback is not set", 3));
    client->setAlgoResultCallback([&](const gt::AlgoResult &result) { results.add(result); });
    EXPECT_TRUE(results.waitFor(2)) << "the stream kept reading";
}

// ---- Callbacks and the lifetime of the client

TEST_F(CameraClientTest, ThrowingCallbacksAreLoggedAndTheStreamsGoOn) {
    std::atomic<int> depthCalls{0}, rgbCalls{0};
    auto client = makeClient();
    client->setDepthCallback([&](const gt::DepthFrame &) {
        ++depthCalls;
        throw std::runtime_error("no room");
    });
    client->setRgbCallback([&](const gt::RGBFrame &) {
        ++rgbCalls;
        // Not derived from std::exception, so it has no message to log and takes the handler for
        // unknown exceptions.
        throw 42;
    });
    ASSERT_TRUE(client->startDepthStream());
    ASSERT_TRUE(client->startRgbStream({}));
    EXPECT_TRUE(waitUntil([&] { return depthCalls >= 3 && rgbCalls >= 3; }));
    // At least two, although three calls were awaited: the counter rises before the throw, so the
    // third exception may not be logged yet.
    EXPECT_GE(log.count("CameraClient depth callback threw: no room"), 2);
    EXPECT_GE(log.count("CameraClient RGB callback threw an unknown exception"), 2);
    EXPECT_TRUE(client->isDepthStreamRunning());
}

TEST_F(CameraClientTest, CallbackStopsItsOwnStream) {
    std::atomic<int> calls{0};
    auto client = makeClient();
    client->setRgbCallback([&](const gt::RGBFrame &) {
        ++calls;
        // A thread cannot join itself, so a stop from the stream's own callback detaches the
        // thread and lets it end after the callback returns.
        client->stopRgbStream();
    });
    ASSERT_TRUE(client->startRgbStream({}));
    ASSERT_TRUE(log.waitFor("CameraClient RGB stream stopped from its callback thread"));
    EXPECT_FALSE(client->isRgbStreamRunning());
    EXPECT_TRUE(waitActive(StreamKind::Rgb, 0));
    // Exact, because the line awaited above contains this text too and would satisfy the check
    // before the thread has really finished.
    EXPECT_TRUE(log.waitFor("CameraClient RGB stream stopped", 1, true));
    // No further frame may be delivered once the callback has asked for the stop.
    EXPECT_EQ(calls, 1);

    // The detached thread is gone from the client's books: the stream starts again.
    client->setRgbCallback({});
    // The callback was removed just before, so the new stream does not stop itself again.
    ASSERT_TRUE(client->startRgbStream({}));
    EXPECT_TRUE(waitActive(StreamKind::Rgb, 1));
    EXPECT_EQ(opened(StreamKind::Rgb), 2);
}

TEST_F(CameraClientTest, DestroyingTheClientWaitsForARunningCallback) {
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> first{true}, callbackDone{false};
    std::atomic<bool> destroyed{false};
    auto client = makeClient();
    client->setDepthCallback([&, released](const gt::DepthFrame &) {
        // Later frames return at once. Setting the promise a second time would throw.
        if (!first.exchange(false)) return;
        entered.set_value();
        released.wait();
        callbackDone = true;
    });
    ASSERT_TRUE(client->startDepthStream());
    // The destruction must begin while the callback is running, otherwise there would be nothing
    // to wait for.
    entered.get_future().wait();

    // The reset blocks until the callback returns, so it needs its own thread; on the test thread
    // the release below would never be reached.
    std::thread destroyer([&] {
        client.reset();
        destroyed = true;
    });
    // Gives a destructor that does not wait enough time to return and set the flag.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(destroyed) << "the destructor returned while the callback still ran";
    release.set_value();
    destroyer.join();
    // The flag is the last thing the callback sets, so seeing it after the join shows that the
    // destructor waited for the callback's end.
    EXPECT_TRUE(callbackDone);
    EXPECT_TRUE(waitActive(StreamKind::Depth, 0));
}

TEST_F(CameraClientTest, CallbackMayDestroyItsClient) {
    std::atomic<bool> deleted{false};
    Received<gt::RGBFrame> frames;
    // Taken out of its unique_ptr because the callback deletes it, and a second owner would delete
    // it again.
    auto *owned = makeClient().release();
    owned->setDepthCallback([&, owned](const gt::DepthFrame &) {
        if (!deleted.exchange(true)) delete owned;
    });
    owned->setRgbCallback([&](const gt::RGBFrame &frame) { frames.add(frame); });
    ASSERT_TRUE(owned->startRgbStream({}));
    // The colour stream has to be running, so that the deletion on the depth thread has another
    // stream to join.
    ASSERT_TRUE(frames.waitFor(1));
    // The first depth frame deletes the client, so from here on the test looks only at the log and
    // the center and no longer uses `owned`.
    ASSERT_TRUE(owned->startDepthStream());

    ASSERT_TRUE(log.waitFor("CameraClient depth stream stopped from its callback thread"));
    // The other stream was joined; the depth thread ends by itself once its callback returned.
    EXPECT_TRUE(log.waitFor("CameraClient depth stream stopped", 1, true));
    EXPECT_TRUE(waitActive(StreamKind::Depth, 0));
    EXPECT_TRUE(waitActive(StreamKind::Rgb, 0));
}

// ---- Streams that end, and connect

TEST_F(CameraClientTest, StreamEndedByTheServerIsReportedAndOpenedByTheNextStart) {
    Received<gt::DepthFrame> frames;
    auto client = makeClient();
    client->setDepthCallback([&](const gt::DepthFrame &frame) { frames.add(frame); });
    ASSERT_TRUE(client->startDepthStream());
    // A delivered frame proves that the call is open on the server before it is ended there.
    ASSERT_TRUE(frames.waitFor(1));
    ASSERT_TRUE(client->isDepthStreamRunning());

    center->endStreams(group, StreamKind::Depth);
    ASSERT_TRUE(waitUntil([&] { return !client->isDepthStreamRunning(); }));
    EXPECT_TRUE(log.waitFor("CameraClient depth stream stopped", 1, true));

    // No stop is needed in between: a stream that ended by itself counts as not running, so the
    // same start opens a new call.
    ASSERT_TRUE(client->startDepthStream());
    EXPECT_TRUE(client->isDepthStreamRunning());
    frames.clear();
    EXPECT_TRUE(frames.waitFor(2));
    EXPECT_EQ(opened(StreamKind::Depth), 2);
}

TEST_F(CameraClientTest, ConnectStopsRunningStreams) {
    // One counter for all three streams, so a late callback from whichever stream would show.
    std::atomic<int> delivered{0};
    auto client = makeClient();
    client->setDepthCallback([&](const gt::DepthFrame &) { ++delivered; });
    client->setRgbCallback([&](const gt::RGBFrame &) { ++delivered; });
    client->setAlgoResultCallback([&](const gt::AlgoResult &) { ++delivered; });
    ASSERT_TRUE(client->startDepthStream());
    ASSERT_TRUE(client->startRgbStream({0}));
    ASSERT_TRUE(client->startAlgoResultStream({}));
    ASSERT_TRUE(waitActive(StreamKind::Depth, 1) && waitActive(StreamKind::Rgb, 1) &&
                waitActive(StreamKind::AlgoResult, 1));

    // The target is the same group as before, and the streams are stopped all the same.
    ASSERT_TRUE(connect(*client));
    EXPECT_FALSE(client->isDepthStreamRunning());
    EXPECT_FALSE(client->isRgbStreamRunning());
    EXPECT_FALSE(client->isAlgoResultStreamRunning());
    // Read after connect returned; from this point the number must not change until a stream is
    // started again.
    const int atConnect = delivered;
    EXPECT_TRUE(waitActive(StreamKind::Depth, 0) && waitActive(StreamKind::Rgb, 0) &&
                waitActive(StreamKind::AlgoResult, 0));
    // Ten frame intervals of 10 ms, enough for a stream still running to deliver something.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(delivered, atConnect) << "no callback after connect returned";

    // They stay stopped until started again, on the new channel.
    ASSERT_TRUE(client->startRgbStream({0}));
    EXPECT_TRUE(waitUntil([&] { return delivered > atConnect; }));
    // One call from before the second connect and one from after it.
    EXPECT_EQ(streamCalls("StreamRGBFrames").size(), 2u);
}

TEST_F(CameraClientTest, FailedThreadCreationLeavesTheStreamStartable) {
    auto client = makeClient();
    CameraClient::Impl &impl = pb::CameraClientTestAccess::impl(*client);
    // Keeps the real factory so that it can be put back below.
    const auto makeThread = impl.makeThread;
    impl.makeThread = [](std::function<void()>) -> std::thread {
        // The exception std::thread itself throws when the system cannot provide another thread.
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "no threads");
    };
    // The start has to catch the exception and report failure through its return value.
    EXPECT_FALSE(client->startRgbStream({2}));
    EXPECT_FALSE(client->startAlgoResultStream({}));
    EXPECT_FALSE(client->isRgbStreamRunning());
    EXPECT_FALSE(client->isAlgoResultStreamRunning());
    EXPECT_EQ(log.count("CameraClient RGB stream thread could not be created"), 1);

    impl.makeThread = makeThread;
    // Repeats the requests that failed. Had the failed start been recorded as running, an equal
    // request would be taken as already served and no call would reach the group.
    EXPECT_TRUE(client->startRgbStream({2}));
    EXPECT_TRUE(client->startAlgoResultStream({}));
    EXPECT_TRUE(waitActive(StreamKind::Rgb, 1));
    EXPECT_TRUE(waitActive(StreamKind::AlgoResult, 1));
}

} // namespace
