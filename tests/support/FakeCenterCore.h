#pragma once

// Inside of the fake center, shared by its service implementations; tests use FakeCenter.h instead.

#include "support/FakeCenter.h"
#include "support/FakeCenterState.h"

#include "msg.grpc.pb.h"

#include <grpcpp/grpcpp.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace rq6test::detail {

// Live bookkeeping of one camera group's endpoint, guarded by the core's mutex.
struct GroupRuntime {
    explicit GroupRuntime(int index)
        : cameraIndex(index) {}
    const int cameraIndex;
    std::array<int, 3> opened{};
    std::array<int, 3> active{};
    std::array<int, 3> epoch{}; // bumped to end the open calls of one stream kind
    int pendingTriggers = 0;
    std::uint64_t lastDepthTimestamp = 0; // of the group's last depth tick; scripted results with 0 take it
    bool closing = false;
};

// One received call while its handler runs.
struct CallScope {
    std::string method;
    std::size_t record = 0;
    std::optional<InjectedFailure> failure;
};

class FakeCenterCore {
public:
    explicit FakeCenterCore(FakeCenterOptions options);
    ~FakeCenterCore();

    bool start();
    void stop();
    void syncEndpoints();

    // Call plumbing for the services.
    CallScope beginCall(grpc::ServerContext *ctx, int group, const google::protobuf::Message *request);
    void appendRequest(const CallScope &call, const google::protobuf::Message &request);
    std::optional<grpc::Status> preamble(grpc::ServerContext *ctx, const CallScope &call);
    std::optional<grpc::Status> failAfter(grpc::ServerContext *ctx, const CallScope &call, int messages);
    void editReply(const std::string &method, google::protobuf::Message &reply);
    std::uint64_t nowMs() const; // callers hold the mutex
    // Holds the answer of a call that already took effect while its method is held, the client cancels or the
    // center stops.
    void waitWhileHeld(grpc::ServerContext *ctx, const std::string &method);
    // Stops the center shortly after the current reply went out and starts it again on the same port after downMs.
    void scheduleOutage(int downMs);

    template <typename Reply, typename Body>
    grpc::Status unary(grpc::ServerContext *ctx, int group, const google::protobuf::Message &request, Reply &reply,
                       Body &&body) {
        CallScope call = beginCall(ctx, group, &request);
        if (auto failed = preamble(ctx, call)) return *failed;
        grpc::Status status;
        {
            std::lock_guard lock(mutex);
            status = body(state);
        }
        if (status.ok()) editReply(call.method, reply);
        waitWhileHeld(ctx, call.method);
        if (call.failure && call.failure->delayAfterMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(call.failure->delayAfterMs));
        return status;
    }

    // A client stream of the center: every message is recorded, a failure may end the call early, and the whole
    // upload is stored under the lock once the client has finished.
    template <typename Chunk, typename Reply, typename Store>
    grpc::Status upload(grpc::ServerContext *ctx, grpc::ServerReader<Chunk> *reader, Reply &reply, Store &&store) {
        CallScope call = beginCall(ctx, -1, nullptr);
        if (auto failed = preamble(ctx, call)) return *failed;
        std::vector<Chunk> chunks;
        Chunk chunk;
        while (reader->Read(&chunk)) {
            appendRequest(call, chunk);
            chunks.push_back(chunk);
            if (auto failed = failAfter(ctx, call, static_cast<int>(chunks.size()))) return *failed;
        }
        if (ctx->IsCancelled()) return grpc::Status(grpc::StatusCode::CANCELLED, "upload cancelled");
        {
            std::lock_guard lock(mutex);
            store(state, chunks, reply);
        }
        editReply(call.method, reply);
        return grpc::Status::OK;
    }

    // Sends one stream message after the reply edits; `sent` counts the messages that went out.
    template <typename Message>
    std::optional<grpc::Status> writeOne(grpc::ServerContext *ctx, const CallScope &call,
                                         grpc::ServerWriter<Message> *writer, Message &message, int &sent) {
        editReply(call.method, message);
        if (auto failed = failAfter(ctx, call, sent)) return failed;
        if (!writer->Write(message)) return grpc::Status(grpc::StatusCode::CANCELLED, "stream closed by the client");
        ++sent;
        return std::nullopt;
    }

    std::string groupHostFor(const FakeCameraGroup &group) const;

    const FakeCenterOptions options;
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    FakeCenterState state;
    std::vector<RecordedCall> calls;
    std::map<std::string, InjectedFailure> failures;
    std::map<std::string, std::function<void(google::protobuf::Message &)>> replyEditors;
    std::map<std::string, int> held; // method path -> replies held back (taken effect, not yet answered)
    std::map<int, std::shared_ptr<GroupRuntime>> groups;
    std::atomic<bool> stopping{false};
    int port = -1;
    bool running = false;

    // Method paths of the calls in flight, recorded from the wire by an interceptor.
    std::mutex pathMutex;
    std::map<const grpc::ServerContextBase *, std::pair<std::string, const void *>> paths; // path, recorder

private:
    struct Endpoint;
    std::unique_ptr<grpc::Server> buildServer(const std::string &host, int port, grpc::Service &service,
                                              int &boundPort, const std::vector<std::string> &extraHosts = {});
    void closeEndpoint(Endpoint &endpoint);

    std::mutex endpointMutex; // serialises opening and closing of servers
    std::unique_ptr<grpc::Service> centerService;
    std::unique_ptr<grpc::Server> centerServer;
    std::map<int, std::unique_ptr<Endpoint>> endpoints;
    std::mutex outageMutex;
    std::thread outage;
    int lastPort = 0;            // a restart comes back where the center was
    bool closingForGood = false; // guarded by mutex: no outage comes back once the center is being destroyed
};

std::unique_ptr<grpc::Service> makeCenterService(FakeCenterCore &core);
std::unique_ptr<grpc::Service> makeCameraService(FakeCenterCore &core, std::shared_ptr<GroupRuntime> runtime);

FakeCameraGroup *findGroup(FakeCenterState &state, int cameraIndex);
FakeBaseCamera *findBaseCamera(FakeCenterState &state, const std::string &cameraId);
// The slot as a status query reports it: a live camera's times read as now.
algPlatformGrpc::BaseCameraStatus statusView(const FakeBaseCamera &camera, std::uint64_t now);
// The group as GetCameraIndexMap reports it, with its base cameras and their parameters filled from the slots.
algPlatformGrpc::VirtualCameraInfo groupView(const FakeCenterState &state, const FakeCameraGroup &group);

inline grpc::Status setStatus(algPlatformGrpc::Status *status, int code, const std::string &message = {}) {
    status->set_code(code);
    status->set_message(message);
    return grpc::Status::OK;
}

// Codes the fake center answers failures with (a center's own choice, except the revision conflict).
enum FakeCode { kInvalid = 2, kNotFound = 5, kExists = 6, kRefused = 9, kRevisionConflict = 409 };

} // namespace rq6test::detail

namespace rq6test::detail {

// Built-in key of an algorithm type: also the name of its model folder where it has one.
std::string algorithmKey(int type);
std::string modelFolder(int type); // empty for types without a model library
// The parameter document a group starts an algorithm type with: the catalogue's default, or "{}" without one.
std::string defaultParamJson(const FakeCenterState &state, int type);

// A new group of the given base cameras, configured by a JSON object with the keys a client sends at creation;
// takes the next group index and makes a "vc_" identifier.
FakeCameraGroup makeGroup(FakeCenterState &state, const std::vector<std::string> &baseCameraIds,
                          const std::string &configJson, const std::string &host, const FakeStreamConfig &stream);

} // namespace rq6test::detail
