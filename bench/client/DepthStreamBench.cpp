// Depth frames of 1280x1024 16-bit pixels from the fake center, through the camera client into a callback, against
// a bare read loop on the generated stub in the same process. The client's goal is to cost less than 10% over the
// bare loop: its thread, the checks before each message and the record handed to the callback.

#include "RateComparison.h"
#include "client/CameraClient.h"

#include "msg.grpc.pb.h"
#include "support/FakeCenter.h"

#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>
#include <grpcpp/support/channel_arguments.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

namespace pb = algPlatformGrpc;
namespace gt = algPlatform::GrpcTypes;

namespace {

constexpr int kFramesPerIteration = 10; // per stream

// One camera group streaming as fast as it can, shared by every benchmark of the run.
struct DepthSource {
    DepthSource() {
        rq6test::FakeCenterOptions options;
        options.stream.width = 1280;
        options.stream.height = 1024;
        options.stream.depthFormat = "depth16";
        options.stream.intervalMs = 1;
        options.stream.stillScene = true;
        center = std::make_unique<rq6test::FakeCenter>(options);
        if (!center->start()) std::abort();
        group = center->groupIndices().at(0);
        port = uint16_t(center->groupPort(group));
        warmUp();
    }

    // The first seconds of a stream pay for connections and for growing the allocators' heaps on both sides; no
    // benchmark should be charged for them.
    void warmUp() const;
    std::unique_ptr<rq6test::FakeCenter> center;
    int group = -1;
    uint16_t port = 0;
};

DepthSource &source() {
    static DepthSource instance;
    return instance;
}

int64_t threadCpuNs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// What every consumer does with a frame: count it and look at its bytes once. It also sums the processor time its
// thread spent from one frame to the next (reading, parsing and, for the client, its own work), which on a loaded
// machine says more about the client's cost than the wall-clock rate, that the server and the neighbours share.
struct Tally {
    std::atomic<int64_t> frames{0};
    std::atomic<int64_t> bytes{0};
    std::atomic<int64_t> consumerCpuNs{0};
    std::atomic<int64_t> timedFrames{0};

    void add(const std::string &data) {
        benchmark::DoNotOptimize(data.data()[data.size() / 2]);
        thread_local int64_t previous = -1;
        thread_local const Tally *owner = nullptr;
        const int64_t now = threadCpuNs();
        if (owner == this && previous >= 0) {
            consumerCpuNs += now - previous;
            ++timedFrames;
        }
        owner = this;
        previous = now;
        bytes += int64_t(data.size());
        ++frames;
    }
};

// Times whole batches of frames while the consumers run on their own threads.
void measure(benchmark::State &state, Tally &tally, int streams) {
    const auto waitFor = [&](int64_t frames) {
        while (tally.frames.load() < frames) std::this_thread::sleep_for(std::chrono::microseconds(200));
    };
    waitFor(streams); // connected and flowing before the clock starts
    const int64_t startFrames = tally.frames.load();
    const int64_t startBytes = tally.bytes.load();
    int64_t target = startFrames;
    for (auto _ : state) {
        target += int64_t(kFramesPerIteration) * streams;
        waitFor(target);
    }
    state.SetItemsProcessed(tally.frames.load() - startFrames);
    state.SetBytesProcessed(tally.bytes.load() - startBytes);
    state.counters["consumer_cpu_us_per_frame"] =
        double(tally.consumerCpuNs.load()) / 1000.0 / double(std::max<int64_t>(1, tally.timedFrames.load()));
}

void DepthSource::warmUp() const {
    std::atomic<int> frames{0};
    pb::CameraClient client;
    client.connect("127.0.0.1", port);
    client.setDepthCallback([&frames](const gt::DepthFrame &) { ++frames; });
    client.startDepthStream();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (frames < 200 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void BM_CameraClientDepth(benchmark::State &state) {
    const int streams = int(state.range(0));
    Tally tally;
    std::vector<std::unique_ptr<pb::CameraClient>> clients;
    for (int i = 0; i < streams; ++i) {
        auto client = std::make_unique<pb::CameraClient>();
        client->connect("127.0.0.1", source().port);
        client->setDepthCallback([&tally](const gt::DepthFrame &frame) { tally.add(frame.data); });
        client->startDepthStream();
        clients.push_back(std::move(client));
    }
    measure(state, tally, streams);
    clients.clear();
}

// The reference: the generated stub read in a loop into one reused message, nothing else.
void BM_BareReadLoopDepth(benchmark::State &state) {
    const int streams = int(state.range(0));
    Tally tally;
    std::atomic<bool> running{true};
    std::vector<std::shared_ptr<grpc::ClientContext>> contexts;
    std::vector<std::thread> readers;
    for (int i = 0; i < streams; ++i) {
        grpc::ChannelArguments arguments;
        arguments.SetMaxReceiveMessageSize(pb::CameraClient::kMaxMessageBytes);
        auto channel = grpc::CreateCustomChannel("127.0.0.1:" + std::to_string(source().port),
                                                 grpc::InsecureChannelCredentials(), arguments);
        auto context = std::make_shared<grpc::ClientContext>();
        contexts.push_back(context);
        readers.emplace_back([&tally, &running, channel, context] {
            auto stub = pb::CameraService::NewStub(channel);
            auto reader = stub->StreamDepthFrames(context.get(), pb::Empty{});
            pb::DepthFrame frame;
            while (running.load() && reader->Read(&frame)) tally.add(frame.data());
            context->TryCancel();
            reader->Finish();
        });
    }
    measure(state, tally, streams);
    running = false;
    for (auto &context : contexts) context->TryCancel();
    for (auto &reader : readers) reader.join();
}

} // namespace

BENCHMARK(BM_BareReadLoopDepth)->ArgName("streams")->Arg(1)->Arg(4)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_CameraClientDepth)->ArgName("streams")->Arg(1)->Arg(4)->UseRealTime()->MinTime(2.0);

int main(int argc, char **argv) {
    // The machine's load drifts during a run: repetitions in random order let both sides see the same drift, and
    // their medians are compared.
    return rq6bench::runComparing(argc, argv,
                                  {{"BM_CameraClientDepth/streams:1/min_time:2.000/real_time",
                                    "BM_BareReadLoopDepth/streams:1/min_time:2.000/real_time"},
                                   {"BM_CameraClientDepth/streams:4/min_time:2.000/real_time",
                                    "BM_BareReadLoopDepth/streams:4/min_time:2.000/real_time"}},
                                  {"--benchmark_repetitions=5", "--benchmark_enable_random_interleaving=true",
                                   "--benchmark_report_aggregates_only=true"},
                                  {"consumer_cpu_us_per_frame"});
}
