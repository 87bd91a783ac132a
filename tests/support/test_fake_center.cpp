// The fake center as the clients meet it: through the generated stubs over real loopback connections.
#include "support/FakeCenter.h"
#include "support/FakeCenterState.h"
#include "support/SyntheticFrames.h"

#include "msg.grpc.pb.h"

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <cstring>
#include <thread>

namespace {

using namespace algPlatformGrpc;
using rq6test::FakeCenter;
using rq6test::StreamKind;

// Drives the fake center through generated client stubs and checks what arrives on either side.
// The fixture starts a small, fast center for each test and connects one stub to the center's
// address and one to the camera group's own port. Tests change its behaviour through editState,
// injectFailure and setReplyStatus, and read back what it saw through calls, state and the stream
// counters. Streams are read until Read returns false and only then finished. The lifecycle tests
// build their own centers and watch ports, threads and file descriptors instead. A context made
// here carries a deadline, so a call that hangs fails and does not block the run; it serves one
// call only.
std::unique_ptr<grpc::ClientContext> contextWithin(int ms) {
    auto ctx = std::make_unique<grpc::ClientContext>();
    ctx->set_deadline(std::chrono::system_clock::now() + std::chrono::milliseconds(ms));
    return ctx;
}

// 209715200 bytes are 200 MiB. gRPC refuses received messages above 4 MB unless told otherwise,
// which large frames and clouds would exceed.
std::shared_ptr<grpc::Channel> channelTo(const std::string &address) {
    grpc::ChannelArguments args;
    args.SetMaxReceiveMessageSize(209715200);
    return grpc::CreateCustomChannel(address, grpc::InsecureChannelCredentials(), args);
}

// GoogleTest builds a new fixture for each test, so the call log, the restart count and the edited
// state start fresh and the tests may run in any order.
class FakeCenterTest : public ::testing::Test {
protected:
    void SetUp() override {
        rq6test::FakeCenterOptions options;
        options.camerasPerGroup = 2;
        // A 5 ms period and 32 x 24 pixels keep the stream tests short. Sizes expected further
        // down follow from this: 1536 bytes for 16-bit depth and 2304 for three-byte colour.
        options.stream.intervalMs = 5;
        options.stream.width = 32;
        options.stream.height = 24;
        center = std::make_unique<FakeCenter>(options);
        // The addresses used below exist only after a successful start. A failure here also keeps
        // the test body from running with null stubs.
        ASSERT_TRUE(center->start());
        group = center->groupIndices().at(0);
        centerStub = CenterService::NewStub(channelTo(center->address()));
        cameraStub = CameraService::NewStub(channelTo(center->groupAddress(group)));
    }

    // Members are destroyed in reverse order, so the stubs go before the center they talk to.
    std::unique_ptr<FakeCenter> center;
    // The group's camera index as the center reports it, which is what its methods expect, and not
    // a position in a list.
    int group = -1;
    std::unique_ptr<CenterService::Stub> centerStub;
    std::unique_ptr<CameraService::Stub> cameraStub;
};

TEST_F(FakeCenterTest, CallsArriveOnTheirExactPathWithTheirRequest) {
    {
        Empty request;
        Response reply;
        // The temporary context lives until the end of the full expression, which is long enough
        // because the call blocks until its reply is there.
        ASSERT_TRUE(centerStub->RestartCenter(contextWithin(5000).get(), request, &reply).ok());
        EXPECT_TRUE(reply.has_status());
        EXPECT_EQ(reply.status().code(), 0);
    }
    {
        GetBaseCameraStatusRequest request;
        // The group has two cameras and only one is asked for, so a single entry with index 1
        // shows that the request was really read.
        request.add_camera_indices(1);
        GetBaseCameraStatusResponse reply;
        ASSERT_TRUE(centerStub->GetBaseCameraStatus(contextWithin(5000).get(), request, &reply).ok());
        ASSERT_EQ(reply.status_list_size(), 1);
        EXPECT_EQ(reply.status_list(0).camera_index(), 1);
    }
    {
        CameraPingRequest request;
        request.set_include_base_status(true);
        CameraPingResponse reply;
        ASSERT_TRUE(cameraStub->CameraPing(contextWithin(5000).get(), request, &reply).ok());
        EXPECT_TRUE(reply.camera_running());
        // One status for each of the two cameras that SetUp asked for.
        EXPECT_EQ(reply.status_list_size(), 2);
    }

    // The calls were made one after another, each waiting for its reply, so the log must hold them
    // in exactly this order.
    const auto calls = center->calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].method, "/algPlatformGrpc.CenterService/RestartCenter");
    // Calls to CenterService belong to no group and are logged with -1; those to CameraService
    // carry the index of the group that took them.
    EXPECT_EQ(calls[0].group, -1);
    ASSERT_EQ(calls[0].requests.size(), 1u);
    EXPECT_TRUE(calls[0].requests[0].empty()); // an Empty request
    EXPECT_EQ(calls[1].method, "/algPlatformGrpc.CenterService/GetBaseCameraStatus");
    EXPECT_EQ(calls[1].request<GetBaseCameraStatusRequest>().camera_indices_size(), 1);
    EXPECT_EQ(calls[2].method, "/algPlatformGrpc.CameraService/CameraPing");
    EXPECT_EQ(calls[2].group, group);
    EXPECT_TRUE(calls[2].request<CameraPingRequest>().include_base_status());
    EXPECT_EQ(center->state().restartCount, 1);
}

// Walks through three ways a call can fail, and after each one calls again to show that the center
// has recovered.
TEST_F(FakeCenterTest, InjectedFailuresReachTheCaller) {
    const std::string path = FakeCenter::centerMethod("RestartCenter");
    // The initialisers give code, message, delay and drop in that order. 14 is gRPC's number for
    // UNAVAILABLE. In the second case the center waits 3000 ms against a deadline of 200 ms, so
    // the client gives up by itself.
    struct Case {
        const char *name;
        rq6test::InjectedFailure failure;
        int deadlineMs;
        grpc::StatusCode expected;
    } cases[] = {
        {"status code", {14, "center busy"}, 5000, grpc::StatusCode::UNAVAILABLE},
        {"delay past the deadline", {0, "", 3000}, 200, grpc::StatusCode::DEADLINE_EXCEEDED},
        {"dropped call", {0, "", 0, true}, 5000, grpc::StatusCode::CANCELLED},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto failure = c.failure;
        // Limits the failure to one call. Without it the healthy call at the end of each round
        // could meet the failure again.
        failure.times = 1;
        center->injectFailure(path, failure);
        Response reply;
        const grpc::Status failed = centerStub->RestartCenter(contextWithin(c.deadlineMs).get(), Empty(), &reply);
        EXPECT_EQ(failed.error_code(), c.expected);
        // Only an injected code brings the injected text along; for the deadline and the dropped
        // call the message is not the test's own.
        if (c.failure.code != 0) {
            EXPECT_EQ(failed.error_message(), c.failure.message);
        }
        // The failure was for one call only.
        EXPECT_TRUE(centerStub->RestartCenter(contextWithin(5000).get(), Empty(), &reply).ok());
    }

    // Another layer than the failures above: the call itself succeeds, and the 409 travels in the
    // status field of the reply. A client has to look at both.
    center->setReplyStatus(path, 409, "revision conflict");
    Response reply;
    ASSERT_TRUE(centerStub->RestartCenter(contextWithin(5000).get(), Empty(), &reply).ok());
    EXPECT_EQ(reply.status().code(), 409);
    EXPECT_EQ(reply.status().message(), "revision conflict");
}

TEST_F(FakeCenterTest, DepthStreamDeliversFramesInOrderAndEndsOnDemand) {
    // Set before the stream is opened. Six messages from two cameras make three ticks, after which
    // the server ends the stream by itself.
    center->editState([&](rq6test::FakeCenterState &s) { s.groups.front().stream.maxMessages = 6; });
    auto ctx = contextWithin(10000);
    auto reader = cameraStub->StreamDepthFrames(ctx.get(), Empty());
    std::vector<DepthFrame> frames;
    DepthFrame frame;
    while (reader->Read(&frame)) frames.push_back(frame);
    ASSERT_TRUE(reader->Finish().ok());

    ASSERT_EQ(frames.size(), 6u);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        // One frame per base camera and tick, cameras in order, time moving forward tick by tick.
        EXPECT_EQ(frames[i].camera_index(), static_cast<int>(i % 2));
        // Frame i - 2 is the same camera one tick earlier: frame 4 is compared with frame 2, both
        // from camera 0. Frames of one tick are not compared with each other.
        if (i >= 2) {
            EXPECT_GT(frames[i].timestamp(), frames[i - 2].timestamp());
        }
        EXPECT_EQ(frames[i].format(), "depth16");
        EXPECT_EQ(frames[i].data().size(), 2u * 32 * 24);
    }
    EXPECT_EQ(center->streamsOpened(group, StreamKind::Depth), 1);

    // An open-ended colour stream runs until the server ends it.
    center->editState([&](rq6test::FakeCenterState &s) { s.groups.front().stream.maxMessages = 0; });
    auto rgbCtx = contextWithin(10000);
    RGBStreamRequest request;
    // Asks for camera 1 alone, so the first colour frame must not come from camera 0.
    request.add_camera_indices(1);
    auto rgb = cameraStub->StreamRGBFrames(rgbCtx.get(), request);
    RGBFrame colour;
    ASSERT_TRUE(rgb->Read(&colour));
    EXPECT_EQ(colour.camera_index(), 1);
    EXPECT_EQ(colour.data().size(), 3u * 32 * 24);
    // Waits until the server counts the stream as active, so that endStreams has a running stream
    // to end.
    ASSERT_TRUE(center->waitForStreamsActive(group, StreamKind::Rgb, 1, 5000));
    center->endStreams(group, StreamKind::Rgb);
    // Frames sent before the end may still be on their way. They have to be read off until Read
    // returns false before Finish is called.
    while (rgb->Read(&colour)) {
    }
    EXPECT_TRUE(rgb->Finish().ok());
    // The active count falls back to 0 while the opened count stays at 1: one follows the present,
    // the other adds up.
    EXPECT_TRUE(center->waitForStreamsActive(group, StreamKind::Rgb, 0, 5000));
    EXPECT_EQ(center->streamsOpened(group, StreamKind::Rgb), 1);
}

TEST(SyntheticFrames, FloorWithBoxesInEachDepthFormat) {
    // The cases fix who decides the pixel type. A known name wins over the flag (depth16 stays
    // 16-bit with floatDepth true), upper case is accepted, and only the empty name leaves the
    // choice to the flag. The scale turns stored values into metres: 0.001 for millimetres, 1 for
    // floats that are metres already.
    struct Case {
        const char *format;
        bool floatDepth;
        std::size_t bytesPerPixel;
        float scale;
    } cases[] = {
        {"depth16", true, 2, 0.001f}, {"DEPTH32F", false, 4, 1.0f}, {"", false, 2, 0.001f}, {"", true, 4, 1.0f}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.format << '"' << c.floatDepth);
        rq6test::FakeStreamConfig config;
        config.depthFormat = c.format;
        config.floatDepth = c.floatDepth;
        const DepthFrame frame = rq6test::syntheticDepthFrame(config, 0, 0, 1);
        const std::size_t pixels = std::size_t(config.width) * config.height;
        ASSERT_EQ(frame.data().size(), pixels * c.bytesPerPixel);
        EXPECT_FLOAT_EQ(frame.depth_scale(), c.scale);
        std::vector<float> mm(pixels);
        for (std::size_t i = 0; i < pixels; ++i) {
            if (c.bytesPerPixel == 2) {
                uint16_t v;
                // Copied byte by byte because the frame's data is a string, which does not promise
                // the alignment of a wider type.
                std::memcpy(&v, frame.data().data() + 2 * i, 2);
                mm[i] = v;
            } else {
                float v;
                std::memcpy(&v, frame.data().data() + 4 * i, 4);
                // Both formats are brought to millimetres, so the checks below are the same for
                // all cases.
                mm[i] = v * 1000.0f;
            }
        }
        EXPECT_EQ(mm[0], 0.0f); // no measurement
        // The floor is the farthest surface, and pixels without a measurement are 0, so they
        // cannot win the maximum.
        const float floorMm = *std::max_element(mm.begin(), mm.end());
        // Half a millimetre allows for rounding on the way through metres. The box tops below fit
        // a floor at 2000 mm: 2000 - 250 = 1750, 2000 - 400 = 1600 and 2000 - 600 = 1400.
        EXPECT_NEAR(floorMm, rq6test::kFloorDepthMm, 0.5f);
        // The boxes stand 250, 400 and 600 mm tall.
        for (float top : {1750.0f, 1600.0f, 1400.0f})
            EXPECT_NE(std::find_if(mm.begin(), mm.end(), [&](float v) { return std::abs(v - top) < 0.5f; }), mm.end())
                << top;
    }
}

TEST_F(FakeCenterTest, ChunkedResultArrivesAsHeaderThenSlicesOfEachPart) {
    center->editState([&](rq6test::FakeCenterState &s) {
        s.groups.front().stream.resultMode = rq6test::FakeStreamConfig::ResultMode::Chunked;
    });
    struct Case {
        bool cloud, rgb, json;
    } cases[] = {{true, true, true}, {true, false, false}, {false, true, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.cloud << c.rgb << c.json);
        AlgoResultChannelConfig request;
        request.set_send_result_pointcloud(c.cloud);
        request.set_send_result_rgb(c.rgb);
        request.set_send_algorithm_result(c.json);
        // Small enough to force slicing: the 2304 colour bytes need at least four slices of up to
        // 700.
        request.set_chunk_bytes(700);
        auto ctx = contextWithin(10000);
        auto reader = cameraStub->StreamAlgoResult(ctx.get(), request);

        AlgoResult header;
        ASSERT_TRUE(reader->Read(&header));
        ASSERT_TRUE(header.has_chunk());
        EXPECT_EQ(header.chunk().part(), "header");
        EXPECT_EQ(header.chunk().index(), 0u);
        EXPECT_TRUE(header.chunk().data().empty());
        EXPECT_EQ(header.has_result_cloud(), c.cloud);
        EXPECT_EQ(header.has_result_rgb(), c.rgb);
        EXPECT_EQ(!header.result_json().empty(), c.json);
        // The header describes cloud and image through their fields but holds none of their bytes;
        // those come in the slices.
        EXPECT_TRUE(header.result_cloud().data().empty());
        EXPECT_TRUE(header.result_rgb().data().empty());
        EXPECT_EQ(header.algorithm_type(), 1);
        if (c.rgb) {
            EXPECT_EQ(header.result_rgb().intr().width(), 32);
        }

        // Every part's slices in index order, 1 to chunk_bytes long, under one count; the counts add up to the
        // header's.
        const uint32_t total = header.chunk().count();
        // Collected per part name: the bytes put together, the count each part declares, and the
        // number of slices seen so far.
        std::map<std::string, std::string> joined;
        std::map<std::string, uint32_t> counts, slices;
        std::vector<std::string> order;
        // Reads exactly as many messages as the header announced. One slice too few or too many
        // would show at the end, where the next message must be a header again.
        for (uint32_t n = 0; n < total; ++n) {
            AlgoResult piece;
            ASSERT_TRUE(reader->Read(&piece));
            EXPECT_EQ(piece.timestamp(), header.timestamp());
            EXPECT_TRUE(piece.result_json().empty());
            EXPECT_FALSE(piece.has_result_cloud() || piece.has_result_rgb());
            // Slices leave the type at 0, the default of an unset field; a client must take it
            // from the header.
            EXPECT_EQ(piece.algorithm_type(), 0);
            const auto &chunk = piece.chunk();
            // A name is noted only when it differs from the one before. Parts mixed together would
            // give cloud, rgb, cloud and fail the comparison with the expected order.
            if (order.empty() || order.back() != chunk.part()) order.push_back(chunk.part());
            // The first slice of a part sets the count that its other slices have to repeat.
            if (!counts.count(chunk.part())) counts[chunk.part()] = chunk.count();
            EXPECT_EQ(chunk.count(), counts[chunk.part()]);
            // A new map entry starts at 0, so the first index must be 0, and each slice must
            // follow the one before without a gap or a repeat.
            EXPECT_EQ(chunk.index(), slices[chunk.part()]++);
            EXPECT_GE(chunk.data().size(), 1u);
            EXPECT_LE(chunk.data().size(), 700u);
            joined[chunk.part()] += chunk.data();
        }
        // Closes the check from the other side: as many slices arrived as the part had declared.
        for (const auto &[part, count] : counts) EXPECT_EQ(slices[part], count) << part;
        std::vector<std::string> expectedOrder;
        if (c.cloud) expectedOrder.push_back("cloud");
        if (c.rgb) expectedOrder.push_back("rgb");
        EXPECT_EQ(order, expectedOrder);
        if (c.cloud) {
            // 16-byte records whose total cannot be taken for 32-byte ones.
            EXPECT_EQ(joined["cloud"].size() % 16, 0u);
            // 48 bytes would pass both checks, 64 would not, since 64 could be read as four
            // 16-byte records or two 32-byte ones.
            EXPECT_NE(joined["cloud"].size() % 32, 0u);
        }
        if (c.rgb) {
            EXPECT_EQ(joined["rgb"].size(), 3u * 32 * 24);
        }

        // The next message starts the next result.
        AlgoResult next;
        ASSERT_TRUE(reader->Read(&next));
        EXPECT_EQ(next.chunk().part(), "header");
        // The test has seen enough and ends the stream from the client's side. The reads that
        // follow run out what is still on its way, and the final status is not checked because the
        // call was cancelled on purpose.
        ctx->TryCancel();
        while (reader->Read(&next)) {
        }
        reader->Finish();
    }
}

// The count includes "." and "..", and for /proc/self/fd also the descriptor that opendir itself
// holds. That surplus is the same every time, so only differences between two counts mean
// something. A directory that cannot be opened gives 0.
int countEntries(const char *dir) {
    int n = 0;
    if (DIR *d = opendir(dir)) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}

bool portIsFree(int port) {
    // Connections that the server closed may linger in TIME_WAIT on the port; only a listener may not.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Both steps must succeed. The socket is closed before returning, so the probe does not keep
    // the port from whoever binds it next.
    const bool bound = bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 && listen(fd, 1) == 0;
    close(fd);
    return bound;
}

// Waits for gRPC's own threads to wind down after the last server of a round is gone.
bool settlesAtOrBelow(int threads, int fds) {
    // The steady clock keeps the 20 seconds right even if the system time is changed during the
    // wait.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
        // Both counts must be low enough in the same look, repeated every 50 ms. /proc/self makes
        // this check depend on Linux.
        if (countEntries("/proc/self/task") <= threads && countEntries("/proc/self/fd") <= fds) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Hands the ports back through references because GoogleTest's ASSERT macros need a function that
// returns void.
void runOneRound(int &centerPort, int &groupPort) {
    rq6test::FakeCenterOptions options;
    options.groups = 2;
    options.stream.intervalMs = 5;
    options.stream.width = 16;
    options.stream.height = 12;
    FakeCenter center(options);
    ASSERT_TRUE(center.start());
    centerPort = center.port();
    // Takes the second group, so the test covers a port beyond the first group's; this is why two
    // groups are asked for.
    groupPort = center.groupPort(center.groupIndices().at(1));
    auto stub = CameraService::NewStub(channelTo(center.groupAddress(center.groupIndices().at(1))));
    grpc::ClientContext ctx;
    auto reader = stub->StreamDepthFrames(&ctx, Empty());
    DepthFrame frame;
    // One frame must have arrived before the stop, otherwise the stream might not be running yet
    // and the stop would prove nothing.
    ASSERT_TRUE(reader->Read(&frame));
    // Stopping while the stream is open must end it, not wait for the client.
    center.stop();
    // Ends only because the server closes the stream: this context has no deadline. What status
    // the client then gets does not matter here.
    while (reader->Read(&frame)) {
    }
    reader->Finish();
}

TEST(FakeCenterLifecycle, StartsAndStopsRepeatedlyWithoutLeakingThreadsOrPorts) {
    int centerPort = 0;
    int groupPort = 0;
    runOneRound(centerPort, groupPort); // lets gRPC start its process-wide threads once
    ASSERT_TRUE(settlesAtOrBelow(1 << 20, 1 << 20));
    // The baseline is taken after the first round, when the threads and descriptors that gRPC
    // keeps for the whole process already exist.
    const int threads = countEntries("/proc/self/task");
    const int fds = countEntries("/proc/self/fd");

    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        runOneRound(centerPort, groupPort);
        EXPECT_TRUE(portIsFree(centerPort));
        EXPECT_TRUE(portIsFree(groupPort));
    }
    // Four rounds make a small leak add up: one thread left behind by each would end four above
    // the baseline.
    EXPECT_TRUE(settlesAtOrBelow(threads, fds)) << "threads " << countEntries("/proc/self/task") << " (was " << threads
                                                << "), fds " << countEntries("/proc/self/fd") << " (was " << fds << ")";

    // The same object starts again on the port it had, and a second center cannot share it.
    rq6test::FakeCenterOptions options;
    // Reuses the port of the last round, which the loop has just found free.
    options.port = centerPort;
    FakeCenter first(options);
    ASSERT_TRUE(first.start());
    first.stop();
    ASSERT_TRUE(first.start());
    EXPECT_EQ(first.port(), centerPort);
    // The first center is still running here. On Linux gRPC lets servers share a port by default,
    // so the refusal has to be tested and does not follow by itself.
    FakeCenter second(options);
    EXPECT_FALSE(second.start());
}

// Fixed group ports: the groups are served there, in list order, also after a restart; a group beyond the list gets
// a free port.
TEST(FakeCenterLifecycle, GroupPortsAreKeptAcrossARestart) {
    // A throwaway center finds a port that is free on this machine, so that the test does not
    // depend on a fixed number.
    rq6test::FakeCenterOptions probe;
    probe.groups = 2;
    int wanted = 0;
    {
        FakeCenter free(probe);
        ASSERT_TRUE(free.start());
        wanted = free.groupPort(free.groupIndices().at(0)); // free again once this center is gone
    }
    rq6test::FakeCenterOptions options;
    options.groups = 2;
    // One port for two groups: the first group must get it and the second must fall back to a free
    // one.
    options.groupPorts = {wanted};
    FakeCenter center(options);
    ASSERT_TRUE(center.start());
    // Read once and used again after the restart, so the groups must also keep their indices.
    const int first = center.groupIndices().at(0);
    const int second = center.groupIndices().at(1);
    EXPECT_EQ(center.groupPort(first), wanted);
    EXPECT_GT(center.groupPort(second), 0);
    EXPECT_NE(center.groupPort(second), wanted);
    center.stop();
    ASSERT_TRUE(center.start());
    EXPECT_EQ(center.groupPort(first), wanted);

    // The port number alone would not show that anything listens there; the ping proves that the
    // restarted group answers.
    auto stub = CameraService::NewStub(channelTo(center.groupAddress(first)));
    CameraPingRequest request;
    CameraPingResponse reply;
    EXPECT_TRUE(stub->CameraPing(contextWithin(5000).get(), request, &reply).ok());
}

} // namespace


namespace {

// A docking result scripted without a timestamp leaves stamped with the group's newest depth frame, so a client
// can match it to a frame it buffered; one with its own timestamp keeps it.
TEST_F(FakeCenterTest, ScriptedResultWithoutTimestampTakesTheNewestDepthFrames) {
    center->editState([&](rq6test::FakeCenterState &s) {
        // Four messages are two ticks of both cameras. Periodic results are switched off so that
        // the scripted ones below are the only results to arrive.
        s.groups.front().stream.maxMessages = 4;
        s.groups.front().stream.periodicResults = false;
    });
    auto depthCtx = contextWithin(10000);
    auto depth = cameraStub->StreamDepthFrames(depthCtx.get(), Empty());
    DepthFrame frame;
    std::uint64_t newest = 0;
    while (depth->Read(&frame)) newest = std::max<std::uint64_t>(newest, frame.timestamp());
    ASSERT_TRUE(depth->Finish().ok());
    // A newest timestamp of 0 would look the same as an unset one, and the comparison at the end
    // would prove nothing.
    ASSERT_GT(newest, 0u);

    AlgoResult unstamped, stamped;
    unstamped.set_algorithm_type(3);
    stamped.set_algorithm_type(3);
    stamped.set_timestamp(42);
    // Scripted only after the depth stream has ended, so the newest timestamp can no longer move
    // on. Two messages end the result stream right after the two results.
    center->editState([&](rq6test::FakeCenterState &s) {
        s.groups.front().stream.maxMessages = 2;
        s.groups.front().scriptedResults = {unstamped, stamped};
    });
    auto resultCtx = contextWithin(10000);
    auto results = cameraStub->StreamAlgoResult(resultCtx.get(), AlgoResultChannelConfig());
    std::vector<std::uint64_t> timestamps;
    AlgoResult result;
    while (results->Read(&result)) timestamps.push_back(result.timestamp());
    ASSERT_TRUE(results->Finish().ok());
    EXPECT_EQ(timestamps, (std::vector<std::uint64_t>{newest, 42u}));
}

TEST_F(FakeCenterTest, EachAlgorithmTypeKeepsItsOwnDocumentAcrossSwitches) {
    // Sends a switch for each of the types 0 to 6 with only the target enabled. A document goes
    // along only when changedType is 0 or more, and it may belong to a type other than the target.
    const auto sendSwitches = [&](int target, int changedType = -1, const std::string &changedDoc = {}) {
        ParamWithPose request;
        for (int type = 0; type <= 6; ++type) {
            auto *sw = request.add_switches();
            sw->set_algorithm_type(static_cast<AlgorithmType>(type));
            sw->set_enable(type == target);
        }
        if (changedType >= 0) {
            auto *param = request.add_params();
            param->set_algorithm_type(static_cast<AlgorithmType>(changedType));
            param->set_param_json(changedDoc);
        }
        Response reply;
        ASSERT_TRUE(cameraStub->SetParamWithPose(contextWithin(5000).get(), request, &reply).ok());
        ASSERT_EQ(reply.status().code(), 0);
    };
    // Types missing from the reply are missing from the map too, so count can tell "not reported"
    // from "empty document".
    const auto documents = [&] {
        ParamWithPose record;
        EXPECT_TRUE(cameraStub->GetParamWithPose(contextWithin(5000).get(), Empty(), &record).ok());
        std::map<int, std::string> byType;
        for (const auto &p : record.params()) byType[p.algorithm_type()] = p.param_json();
        return byType;
    };
    // Read from the center's catalogue and not through a call. An unknown type gives an empty
    // string, which is why the test below also checks that docking's document is not empty.
    const auto defaults = [&](int type) {
        for (const auto &d : center->state().catalog)
            if (d.algorithm_id() == type) return d.schema().default_param_json();
        return std::string();
    };

    // The group runs depalletizing; its document is edited, then the group switches to docking without sending a
    // docking document: docking starts from its default and depalletizing keeps the edit.
    sendSwitches(1, 1, R"({"edited":1})");
    sendSwitches(3);
    std::map<int, std::string> kept = documents();
    // Must come before kept[3] is used: the index operator adds an empty entry for a missing key
    // and would hide that nothing was reported.
    ASSERT_EQ(kept.count(3), 1u) << "the switched-on type has a document to fetch";
    EXPECT_EQ(kept[3], defaults(3));
    EXPECT_FALSE(kept[3].empty());
    EXPECT_EQ(kept[1], R"({"edited":1})");
    EXPECT_EQ(kept.count(6), 0u) << "types never switched on are not reported";

    // Back and forth: each type finds what it was left with.
    sendSwitches(6, 3, R"({"docking":2})");
    // Sent without a document. The edit for type 3 came in the request before, the same one that
    // switched to 6, so it has to survive being switched off and on again.
    sendSwitches(3);
    kept = documents();
    EXPECT_EQ(kept[3], R"({"docking":2})");
    // Type 6 was switched on once and never given a document, so it holds its default.
    EXPECT_EQ(kept[6], defaults(6));
    EXPECT_EQ(kept[1], R"({"edited":1})");
}

} // namespace
