#pragma once

// The blocking unary call that every platform client shares. Only client sources include this header: it pulls in
// gRPC.

#include "client/CallCancel.h"
#include "client/GrpcTypes.h"

#include <grpcpp/client_context.h>
#include <grpcpp/support/status.h>

#include <chrono>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace algPlatformGrpc {

// A deadline only for a positive timeout: zero or less waits until the peer answers or the transport gives up.
inline void applyTimeout(grpc::ClientContext &context, int32_t timeoutMs) {
    if (timeoutMs > 0) context.set_deadline(std::chrono::system_clock::now() + std::chrono::milliseconds(timeoutMs));
}

// The text of a call that was cancelled through its client, before it was sent or while it ran.
constexpr char kCallCancelled[] = "cancelled";

// {-1, "stub not ready"} without a stub, {-1, "cancelled"} when `calls` refused or cancelled it, {-1, the transport's
// text} when the call failed in transport (its own code is not passed on), otherwise {0, ""}: the reply arrived,
// whatever its own status says.
template <class Stub, class Request, class Reply>
algPlatform::GrpcTypes::Status
invokeUnary(Stub *stub, grpc::Status (Stub::*method)(grpc::ClientContext *, const Request &, Reply *),
            const Request &request, Reply &reply, int32_t timeoutMs, RunningCalls *calls = nullptr) {
    if (!stub) return {-1, "stub not ready"};
    grpc::ClientContext context;
    applyTimeout(context, timeoutMs);
    RunningCalls::Scope scope(calls, context);
    if (scope.refused()) return {-1, kCallCancelled};
    const grpc::Status transport = (stub->*method)(&context, request, &reply);
    if (!transport.ok()) return {-1, scope.cancelled() ? kCallCancelled : transport.error_message()};
    return {0, ""};
}

template <class Reply, class = void> struct ReplyHasStatus : std::false_type {};
template <class Reply>
struct ReplyHasStatus<Reply, std::void_t<decltype(std::declval<const Reply &>().status().code())>> : std::true_type {};

// The outcome of a reply that arrived: its status, {0, ""} when the status is absent or the reply has none.
template <class Reply> algPlatform::GrpcTypes::Status replyStatus(const Reply &reply) {
    if constexpr (ReplyHasStatus<Reply>::value)
        return {reply.status().code(), reply.status().message()};
    else
        return {0, ""};
}

// The whole convention of one unary operation: call, and when the reply arrived, hand it with its outcome to
// `onReply` to fill the outputs. Outputs cleared at entry are cleared by the caller before this.
template <class Stub, class Request, class Reply, class OnReply>
algPlatform::GrpcTypes::Status callUnary(Stub *stub,
                                         grpc::Status (Stub::*method)(grpc::ClientContext *, const Request &, Reply *),
                                         const Request &request, int32_t timeoutMs, OnReply &&onReply,
                                         RunningCalls *calls = nullptr) {
    Reply reply;
    algPlatform::GrpcTypes::Status status = invokeUnary(stub, method, request, reply, timeoutMs, calls);
    if (status.code != 0) return status;
    status = replyStatus(reply);
    onReply(static_cast<const Reply &>(reply), status);
    return status;
}

} // namespace algPlatformGrpc
