#pragma once

// Internal to the center client's sources: the channel, the stub and the shared call.

#include "client/CenterClient.h"
#include "client/UnaryCall.h"

#include "msg.grpc.pb.h"

#include <grpcpp/channel.h>

#include <memory>

namespace algPlatformGrpc {

struct CenterClient::Impl {
    int maxReceiveBytes = 0; // 0: the channel's default
    // Declared in this order so that the stub goes before the channel it was made on.
    std::shared_ptr<grpc::Channel> channel;
    std::unique_ptr<CenterService::Stub> stub;
    RunningCalls calls;

    template <class Request, class Reply>
    using Method = grpc::Status (CenterService::Stub::*)(grpc::ClientContext *, const Request &, Reply *);

    // One unary operation: the call, then `onReply(reply, status)` only when the reply arrived.
    template <class Request, class Reply, class OnReply>
    Status call(Method<Request, Reply> method, const Request &request, int32_t timeoutMs, OnReply &&onReply) {
        return callUnary(stub.get(), method, request, timeoutMs, std::forward<OnReply>(onReply), &calls);
    }

    // For operations whose only output is the reply's status.
    template <class Request, class Reply>
    Status call(Method<Request, Reply> method, const Request &request, int32_t timeoutMs) {
        return call(method, request, timeoutMs, [](const Reply &, const Status &) {});
    }
};

} // namespace algPlatformGrpc
