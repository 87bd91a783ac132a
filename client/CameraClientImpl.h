#pragma once

// Internal to the camera client's sources: the private state shared by the client and its stream threads.

#include "client/CameraClient.h"
#include "client/UnaryCall.h"

#include "msg.grpc.pb.h"

#include <grpcpp/channel.h>
#include <grpcpp/client_context.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace algPlatformGrpc {

struct CameraClient::Impl {
    using Stub = CameraService::Stub;

    enum class Kind { Rgb, Depth, Result };

    struct StreamState {
        explicit StreamState(Kind kind)
            : kind(kind) {}
        const Kind kind;
        // Whether the stream is wanted: claimed by a start, cleared by a stop and by the current thread's end.
        std::atomic<bool> running{false};
        std::thread thread;                           // control mutex
        std::shared_ptr<grpc::ClientContext> context; // context mutex; the call of the current thread
    };

    // What a stream thread owns: its reference keeps the private state, the stub and the call alive while the
    // thread runs, also after the client is gone.
    struct StreamPack {
        std::shared_ptr<Impl> impl;
        std::shared_ptr<Stub> stub;
        std::shared_ptr<grpc::ClientContext> context;
        Kind kind = Kind::Depth;
        std::vector<int32_t> cameras;
        AlgoResultRequest request;
    };

    using ThreadFactory = std::function<std::thread(std::function<void()>)>;

    std::shared_ptr<grpc::Channel> channel; // stub mutex
    std::shared_ptr<Stub> stub;             // stub mutex
    std::mutex stubMutex;
    // A channel is made without contacting anyone: the client says it is connected once a reply arrived on it.
    std::atomic<bool> announcePending{false};
    std::string target; // stub mutex
    void noteAnswered();
    RunningCalls calls;
    // Serialises connect and every start and stop; recursive because stop-all, a restart and connect run the single
    // stops under it.
    std::recursive_mutex controlMutex;

    RgbCallback rgbCallback;               // callback mutex
    DepthCallback depthCallback;           // callback mutex
    AlgoResultCallback algoResultCallback; // callback mutex
    std::mutex callbackMutex;

    StreamState rgb{Kind::Rgb};
    StreamState depth{Kind::Depth};
    StreamState result{Kind::Result};

    std::vector<int32_t> rgbCameras; // context mutex; the list of the running colour stream
    AlgoResultRequest resultRequest; // context mutex
    bool resultRequestSet = false;   // context mutex; the request describes a running stream
    std::mutex contextMutex;

    // How stream threads are made; replaceable so that a failed thread creation can be shown.
    ThreadFactory makeThread = [](std::function<void()> body) { return std::thread(std::move(body)); };

    std::shared_ptr<Stub> currentStub() {
        std::lock_guard<std::mutex> lock(stubMutex);
        return stub;
    }

    template <class Request, class Reply>
    using Method = grpc::Status (Stub::*)(grpc::ClientContext *, const Request &, Reply *);

    // One unary call on the current stub; `onReply(reply, status)` runs only when the reply arrived.
    template <class Request, class Reply, class OnReply>
    Status call(Method<Request, Reply> method, const Request &request, int32_t timeoutMs, OnReply &&onReply) {
        const std::shared_ptr<Stub> callStub = currentStub();
        return callUnary(
            callStub.get(), method, request, timeoutMs,
            [&](const Reply &reply, const Status &status) {
                noteAnswered();
                onReply(reply, status);
            },
            &calls);
    }

    template <class Request, class Reply>
    Status call(Method<Request, Reply> method, const Request &request, int32_t timeoutMs) {
        return call(method, request, timeoutMs, [](const Reply &, const Status &) {});
    }

    StreamState &state(Kind kind);
    bool start(const std::shared_ptr<Impl> &self, Kind kind, std::vector<int32_t> cameras,
               const AlgoResultRequest &request);
    void stop(Kind kind);
    void stopAll();
    // Waits for the stream's thread; on that very thread (a callback stopping its own stream) detaches it instead.
    void joinStreamThread(StreamState &stream);

    // The body of a stream thread. Static: the pack may hold the last reference to the private state.
    static void runStream(StreamPack pack);
    static void readRgb(const StreamPack &pack);
    static void readDepth(const StreamPack &pack);
    static void readAlgoResults(const StreamPack &pack);
    bool isCurrent(const StreamState &stream, const std::shared_ptr<grpc::ClientContext> &context);
};

} // namespace algPlatformGrpc
