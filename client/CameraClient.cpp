/*
 * Reads up to three server streams (colour, depth, algorithm results), each on its own thread, and
 * sends unary calls, all through the shared state in Impl. start gives a stream a new context and
 * a thread that runs runStream; this reads, converts and hands each record to the callback set at
 * that moment. The context pointer identifies the current call: a thread whose context has been
 * replaced or reset stops delivering and leaves the stream's state alone. controlMutex orders
 * start, stop and the switch in connect, while the other mutexes guard short copies and swaps.
 * connect stops the streams, which must then be started again.
 */
#include "client/CameraClient.h"

#include "client/AlgoResultReassembler.h"
#include "client/CameraClientImpl.h"
#include "client/TargetAddress.h"
#include "client/GrpcConversions.h"
#include "client/Logger.h"

#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>
#include <grpcpp/support/channel_arguments.h>
#include <grpcpp/support/sync_stream.h>

#include <algorithm>
#include <exception>
#include <utility>

namespace algPlatformGrpc {
namespace gt = algPlatform::GrpcTypes;
using Impl = CameraClient::Impl;
using Kind = Impl::Kind;
using Stub = Impl::Stub;

namespace {

template <class... Args>
void logAt(spdlog::level::level_enum level, spdlog::format_string_t<Args...> format, Args &&...args) {
    // Messages are dropped while there is no default logger.
    if (const auto logger = rq6log::getDefaultLogger()) logger->log(level, format, std::forward<Args>(args)...);
}

// The stream's name in the stop warnings.
const char *streamName(Kind kind) {
    switch (kind) {
    case Kind::Rgb:
        return "RGB";
    case Kind::Depth:
        return "depth";
    case Kind::Result:
        return "algorithm-result";
    }
    return "";
}

// The stream's name in the start and stop lines and in the callback errors.
const char *lineName(Kind kind) {
    return kind == Kind::Result ? "algo result" : streamName(kind);
}
const char *callbackName(Kind kind) {
    return kind == Kind::Result ? "algo" : streamName(kind);
}

// Runs the callback on the stream's thread and stops its exceptions here, so a callback that
// throws costs one record and the stream reads on.
template <class Record, class Callback> void invokeCallback(const Callback &callback, const Record &record, Kind kind) {
    try {
        callback(record);
    } catch (const std::exception &error) {
        logAt(spdlog::level::err, "CameraClient {} callback threw: {}", callbackName(kind), error.what());
    } catch (...) {
        logAt(spdlog::level::err, "CameraClient {} callback threw an unknown exception", callbackName(kind));
    }
}

// The caller invokes the copy without the lock, so a callback may replace itself or another one
// without a deadlock. A callback replaced in the meantime can therefore still run once more from a
// copy taken earlier.
template <class Callback> Callback copyCallback(Impl &impl, const Callback &callback) {
    std::lock_guard<std::mutex> lock(impl.callbackMutex);
    return callback;
}

template <class Callback> void replaceCallback(Impl &impl, Callback &slot, Callback callback) {
    {
        std::lock_guard<std::mutex> lock(impl.callbackMutex);
        std::swap(slot, callback);
    }
    // The previous callback dies here, outside the lock: its captures may do anything in their destructors.
}

// Reads the call to its end and hands each message of the current call to `deliver`. A loop left for another
// reason than the end of the call cancels the call first, so that finishing it never waits for the peer.
template <class Reply, class Deliver>
void readUntilEnd(Impl &impl, const Impl::StreamPack &pack, grpc::ClientReader<Reply> &reader, Deliver &&deliver) {
    Impl::StreamState &stream = impl.state(pack.kind);
    Reply reply; // reused: the parser keeps its buffers from one message to the next
    bool callEnded = false;
    while (stream.running.load()) {
        // Blocks until a message arrives, the call ends or its context is cancelled; the last two
        // both return false.
        if (!reader.Read(&reply)) {
            callEnded = true;
            break;
        }
        // A callback may stop its own stream and start it again. running is then true for the new
        // thread while this older one still loops, and only the context tells the two apart.
        if (!impl.isCurrent(stream, pack.context)) break;
        try {
            deliver(reply);
        } catch (const std::exception &error) {
            logAt(spdlog::level::err, "CameraClient {} stream dropped a message: {}", streamName(pack.kind),
                  error.what());
        }
    }
    // Finish waits for the end of the call, which a peer that keeps sending might never bring
    // about; the cancel ends it from this side.
    if (!callEnded) pack.context->TryCancel();
    reader.Finish(); // its status is of no use: the end shows as the absence of frames
}

// Converts a message whose payload bytes the record takes over instead of copying them. The message's buffer
// receives the record's old one in exchange, so a record and a reply that are both reused trade two buffers back
// and forth: a frame of several megabytes costs neither a copy nor an allocation.
template <class Message, class Record, class Convert>
void convertTakingBytes(Message &message, std::string &messageBytes, Record &record, std::string &recordBytes,
                        Convert convert) {
    std::string bytes;
    bytes.swap(messageBytes);
    convert(message, record); // copies the now empty payload
    // With payload A in the message and an old buffer B in the record, the swaps end with A in the
    // record and B in the message, where the next Read can fill it.
    recordBytes.swap(bytes);
    messageBytes.swap(bytes);
}

// Colour and depth: one record per message, to the callback when there is one. The record is reused; callbacks copy
// what they keep.
template <class Reply, class Record, class Callback, class Convert>
void readFrames(Impl &impl, const Impl::StreamPack &pack, grpc::ClientReader<Reply> &reader,
                const Callback &callbackSlot, Convert convert) {
    Record record;
    readUntilEnd(impl, pack, reader, [&](Reply &reply) {
        // Fetched for each message, so a callback set while the stream runs takes effect with the
        // next frame. Without one, the frame is read and dropped before any conversion.
        const Callback callback = copyCallback(impl, callbackSlot);
        if (!callback) return;
        convertTakingBytes(reply, *reply.mutable_data(), record, record.data, convert);
        invokeCallback(callback, record, pack.kind);
    });
}

// A whole result: its image and cloud bytes move into the record.
void convertResult(AlgoResult &message, gt::AlgoResult &record) {
    std::string rgb;
    std::string cloud;
    // The bytes leave the message before the conversion and join the record after it, so megabytes
    // are not copied. The has_ checks matter because a mutable_ call creates an absent part, and
    // the converter would then see one that was never sent.
    if (message.has_result_rgb()) rgb.swap(*message.mutable_result_rgb()->mutable_data());
    if (message.has_result_cloud()) cloud.swap(*message.mutable_result_cloud()->mutable_data());
    fromProtoAlgoResult(message, record);
    record.result_rgb.data.swap(rgb);
    record.result_cloud.data.swap(cloud);
}

} // namespace

// Zero selects the default, and a request above the maximum is cut to it. readAlgoResults sends
// the result to the peer and also gives it to the reassembler as its piece limit, so both sides go
// by the same number.
uint32_t CameraClient::effectiveChunkBytes(uint32_t requested) {
    if (requested == 0) return kDefaultChunkBytes;
    return std::min(requested, kMaxChunkBytes);
}

// ---- Private state

Impl::StreamState &Impl::state(Kind kind) {
    switch (kind) {
    case Kind::Rgb:
        return rgb;
    case Kind::Depth:
        return depth;
    case Kind::Result:
        break;
    }
    return result;
}

// Compares pointers, not contents. Each start makes a new context and the thread's pack keeps its
// own alive, so a later context cannot get the same address while the older thread still asks.
bool Impl::isCurrent(const StreamState &stream, const std::shared_ptr<grpc::ClientContext> &context) {
    std::lock_guard<std::mutex> lock(contextMutex);
    return stream.context == context;
}

// Returns true when the stream already runs with the same parameters; with others it is stopped
// and started anew. False means that there is no stub or that the thread could not be created.
// self goes into the pack, so the thread shares ownership of the private state.
bool Impl::start(const std::shared_ptr<Impl> &self, Kind kind, std::vector<int32_t> cameras,
                 const AlgoResultRequest &request) {
    std::lock_guard<std::recursive_mutex> control(controlMutex);
    std::shared_ptr<Stub> startStub = currentStub();
    if (!startStub) return false;
    StreamState &stream = state(kind);
    if (kind == Kind::Rgb) {
        // Order and repeats do not make a different request: {2, 0, 2} becomes {0, 2} and matches
        // a stream that runs with {0, 2}.
        std::sort(cameras.begin(), cameras.end());
        cameras.erase(std::unique(cameras.begin(), cameras.end()), cameras.end());
    }

    if (stream.running.load()) {
        bool same = true;
        {
            std::lock_guard<std::mutex> lock(contextMutex);
            if (kind == Kind::Rgb) same = rgbCameras == cameras;
            if (kind == Kind::Result) same = resultRequestSet && resultRequest == request;
        }
        // Depth has no parameters to compare, so a running depth stream is kept as it is.
        if (same) return true;
        // stop locks controlMutex again, which works because it is recursive.
        stop(kind);
    }
    // A stream that ended by itself leaves its finished thread behind.
    joinStreamThread(stream);

    // running must be true before the thread exists, or its read loop could leave at the first
    // test.
    bool idle = false;
    if (!stream.running.compare_exchange_strong(idle, true)) return true;
    auto context = std::make_shared<grpc::ClientContext>();
    {
        // The context is published before the thread starts; otherwise isCurrent could turn away
        // the first message.
        std::lock_guard<std::mutex> lock(contextMutex);
        stream.context = context;
        if (kind == Kind::Rgb) rgbCameras = cameras;
        if (kind == Kind::Result) {
            resultRequest = request;
            resultRequestSet = true;
        }
    }

    // The thread works on its own stub, context and parameters, so a later connect or start does
    // not change them under it. context is copied, not moved, because the failure path below still
    // compares it.
    StreamPack pack{self, std::move(startStub), context, kind, std::move(cameras), request};
    try {
        stream.thread = makeThread([pack = std::move(pack)]() mutable { runStream(std::move(pack)); });
    } catch (const std::exception &error) {
        // Nothing runs, so nothing may stay claimed: a later start must be able to try again.
        {
            std::lock_guard<std::mutex> lock(contextMutex);
            if (stream.context == context) {
                stream.context.reset();
                if (kind == Kind::Rgb) rgbCameras.clear();
                if (kind == Kind::Result) resultRequestSet = false;
            }
        }
        stream.running.store(false);
        logAt(spdlog::level::err, "CameraClient {} stream thread could not be created: {}", streamName(kind),
              error.what());
        return false;
    }
    return true;
}

// Lowers the flag, cancels the call, waits for the thread and then clears what is left. Stopping a
// stream that does not run is harmless: there is no context to cancel and no thread to join, or
// just a finished one.
void Impl::stop(Kind kind) {
    std::lock_guard<std::recursive_mutex> control(controlMutex);
    StreamState &stream = state(kind);
    stream.running.store(false);
    std::shared_ptr<grpc::ClientContext> context;
    {
        std::lock_guard<std::mutex> lock(contextMutex);
        context = stream.context;
    }
    // A read that waits returns at once.
    if (context) context->TryCancel();
    // contextMutex must be free during the join, since the thread takes it in isCurrent and again
    // at the end of runStream.
    joinStreamThread(stream);
    std::lock_guard<std::mutex> lock(contextMutex);
    // A joined thread has already reset its context in runStream. One detached from its own
    // callback has not, and the reset here makes it stale, so it delivers nothing more and leaves
    // a later start alone.
    if (stream.context == context) {
        stream.context.reset();
        if (kind == Kind::Result) resultRequestSet = false;
    }
    if (kind == Kind::Rgb) rgbCameras.clear();
}

void Impl::stopAll() {
    // Held across all three stops, so that no start from another thread slips in between them.
    std::lock_guard<std::recursive_mutex> control(controlMutex);
    stop(Kind::Rgb);
    stop(Kind::Depth);
    stop(Kind::Result);
}

// Leaves stream.thread not joinable in every case. start relies on this, because assigning to a
// std::thread that is still joinable terminates the process.
void Impl::joinStreamThread(StreamState &stream) {
    if (!stream.thread.joinable()) return;
    if (stream.thread.get_id() == std::this_thread::get_id()) {
        // A callback stopping its own stream: the thread cannot wait for itself, it ends once the callback returns.
        logAt(spdlog::level::warn, "CameraClient {} stream stopped from its callback thread", streamName(stream.kind));
        stream.thread.detach();
        return;
    }
    stream.thread.join();
}

// The body of each stream thread. Exceptions end here, because one that leaves a thread's function
// terminates the process; whichever way the reading ends, the clean-up below runs.
void Impl::runStream(StreamPack pack) {
    Impl &impl = *pack.impl;
    StreamState &stream = impl.state(pack.kind);
    try {
        switch (pack.kind) {
        case Kind::Rgb:
            readRgb(pack);
            break;
        case Kind::Depth:
            readDepth(pack);
            break;
        case Kind::Result:
            readAlgoResults(pack);
            break;
        }
    } catch (const std::exception &error) {
        logAt(spdlog::level::err, "CameraClient {} stream failed: {}", streamName(pack.kind), error.what());
    } catch (...) {
        logAt(spdlog::level::err, "CameraClient {} stream failed", streamName(pack.kind));
    }
    {
        // Only the current thread speaks for the stream; one replaced by a restart leaves the new one alone.
        std::lock_guard<std::mutex> lock(impl.contextMutex);
        if (stream.context == pack.context) {
            stream.context.reset();
            stream.running.store(false);
            if (pack.kind == Kind::Result) impl.resultRequestSet = false;
        }
    }
    logAt(spdlog::level::info, "CameraClient {} stream stopped", lineName(pack.kind));
    // The pack goes with this frame; it may hold the last reference to the private state.
}

void Impl::readRgb(const StreamPack &pack) {
    logAt(spdlog::level::info, "CameraClient RGB stream started");
    RGBStreamRequest request;
    for (int32_t camera : pack.cameras) request.add_camera_indices(camera);
    // gRPC works with the bare context pointer, so the context must outlive the reader. The pack,
    // which runStream holds until it returns, sees to that.
    auto reader = pack.stub->StreamRGBFrames(pack.context.get(), request);
    readFrames<RGBFrame, gt::RGBFrame>(*pack.impl, pack, *reader, pack.impl->rgbCallback, fromProtoRGBFrame);
}

void Impl::readDepth(const StreamPack &pack) {
    logAt(spdlog::level::info, "CameraClient depth stream started");
    auto reader = pack.stub->StreamDepthFrames(pack.context.get(), Empty{});
    readFrames<DepthFrame, gt::DepthFrame>(*pack.impl, pack, *reader, pack.impl->depthCallback, fromProtoDepthFrame);
}

void Impl::readAlgoResults(const StreamPack &pack) {
    Impl &impl = *pack.impl;
    const AlgoResultRequest &wanted = pack.request;
    const uint32_t chunkBytes = effectiveChunkBytes(wanted.chunk_bytes);
    AlgoResultChannelConfig config;
    config.set_send_result_pointcloud(wanted.pointcloud);
    config.set_send_result_rgb(wanted.rgb);
    config.set_send_algorithm_result(wanted.algorithm);
    config.set_chunk_bytes(chunkBytes);
    auto reader = pack.stub->StreamAlgoResult(pack.context.get(), config);
    logAt(spdlog::level::info,
          "CameraClient algo result stream started pointcloud={} rgb={} algorithm={} chunk_bytes={}", wanted.pointcloud,
          wanted.rgb, wanted.algorithm, chunkBytes);
    // Made anew for each call, so pieces left from an earlier stream cannot mix with this one. The
    // limits are given by position, in the order of the fields of Limits.
    AlgoResultReassembler reassembler(
        {wanted.pointcloud, wanted.rgb, wanted.algorithm, chunkBytes, kMaxResultBytes, kMaxResultChunks});

    readUntilEnd(impl, pack, *reader, [&](AlgoResult &reply) {
        // A message without an envelope is a whole result and is delivered from reply itself; a
        // chunk returns early until its result is complete and then continues from assembled.
        AlgoResult *whole = &reply;
        AlgoResult assembled; // fresh per piece, so a delivered result's bytes are not kept for the next one
        if (reply.has_chunk()) {
            const AlgoResultReassembler::Outcome outcome = reassembler.feed(reply, &assembled);
            // A reason can also come with a pending outcome: a header that replaces an incomplete
            // result is accepted, and the loss of the older one is only logged.
            if (!outcome.reason.empty())
                logAt(spdlog::level::warn, "CameraClient chunk stream reset timestamp={} part={} reason={}",
                      reply.timestamp(), reply.chunk().part(), outcome.reason);
            if (outcome.state != AlgoResultReassembler::kComplete) return;
            whole = &assembled;
        } else if (reassembler.hasIncompleteResult()) {
            logAt(spdlog::level::warn,
                  "CameraClient discarded incomplete chunked result before whole result timestamp={}",
                  reply.timestamp());
            // Leftover pieces of the dropped result that still arrive are refused until a new
            // header comes.
            reassembler.clear();
        }
        logAt(spdlog::level::debug,
              "CameraClient received algo result timestamp={} has_result_rgb={} has_result_cloud={}",
              whole->timestamp(), whole->has_result_rgb(), whole->has_result_cloud());
        // Looked up only after reassembly, so a callback set while the pieces are still arriving
        // gets the whole result.
        const AlgoResultCallback callback = copyCallback(impl, impl.algoResultCallback);
        if (!callback) {
            logAt(spdlog::level::warn, "CameraClient dropped algo result because callback is not set");
            return;
        }
        // Fresh for each result, unlike the record in readFrames, so its image and cloud bytes are
        // freed once the callback returns.
        gt::AlgoResult record;
        convertResult(*whole, record);
        invokeCallback(callback, record, Kind::Result);
    });
}

// ---- Client

CameraClient::CameraClient()
    : d(std::make_shared<Impl>()) {}

// Waits for the stream threads, so no callback runs after destruction. When the client is
// destroyed from a stream's own callback, that thread is detached instead and keeps the private
// state alive through its pack.
CameraClient::~CameraClient() {
    d->stopAll();
}

// Creating a channel does not contact the peer, so true means only that a stub exists; an
// unreachable address shows in the calls that follow. On false the earlier connection and its
// streams stay as they were.
bool CameraClient::connect(const std::string &host, uint16_t port) {
    const std::string target = makeTargetAddress(host, port);
    grpc::ChannelArguments arguments;
    arguments.SetMaxReceiveMessageSize(kMaxMessageBytes);
    arguments.SetMaxSendMessageSize(kMaxMessageBytes);
    std::shared_ptr<grpc::Channel> channel =
        grpc::CreateCustomChannel(target, grpc::InsecureChannelCredentials(), arguments);
    std::shared_ptr<Stub> stub;
    if (channel) stub = CameraService::NewStub(channel);
    if (!stub) {
        logAt(spdlog::level::err, "CameraClient connect failed target={}", target);
        return false;
    }

    // Declared before the lock, so the state that owns the mutex outlives the guard.
    const std::shared_ptr<Impl> keep = d;
    std::lock_guard<std::recursive_mutex> control(keep->controlMutex);
    keep->stopAll();
    {
        std::lock_guard<std::mutex> lock(keep->stubMutex);
        // The swaps leave the old channel and stub in the locals, which were declared before the
        // locks and so are destroyed after both are released.
        std::swap(keep->channel, channel);
        std::swap(keep->stub, stub);
        keep->target = target;
    }
    // Without this, an earlier cancelCalls would make the new connection refuse its calls.
    keep->calls.rearm();
    keep->announcePending = true;
    logAt(spdlog::level::debug, "CameraClient channel target={}", target);
    return true;
}

void CameraClient::Impl::noteAnswered() {
    // The exchange lets one caller per connect write the line, even when several answers arrive at
    // the same time.
    if (!announcePending.exchange(false)) return;
    std::string where;
    {
        std::lock_guard<std::mutex> lock(stubMutex);
        where = target;
    }
    logAt(spdlog::level::info, "CameraClient connected target={}", where);
}

// Streams are not affected: their contexts are not registered with calls, and they end through the
// stop methods.
void CameraClient::cancelCalls() {
    d->calls.cancelAll();
}

void CameraClient::setCancelQuery(std::function<bool()> query) {
    d->calls.setCancelQuery(std::move(query));
}

CameraClient::Status CameraClient::cameraPing(gt::CameraPingInfo &info, int32_t timeoutMs, bool includeBaseStatus) {
    CameraPingRequest request;
    request.set_include_base_status(includeBaseStatus);
    return d->call(&Stub::CameraPing, request, timeoutMs, [&](const CameraPingResponse &reply, const Status &status) {
        // Emptied before the resize below, so each entry starts from its defaults and keeps
        // nothing from the previous ping.
        info.status_list.clear();
        info.status = status;
        info.server_time_ms = reply.server_time_ms();
        info.camera_running = reply.camera_running();
        info.status_list.resize(static_cast<std::size_t>(reply.status_list_size()));
        for (int i = 0; i < reply.status_list_size(); ++i)
            fromProtoBaseCameraStatus(reply.status_list(i), info.status_list[static_cast<std::size_t>(i)]);
    });
}

CameraClient::Status CameraClient::getAlgorithmStatus(std::vector<gt::AlgorithmRuntimeStatus> &statuses,
                                                      int32_t timeoutMs) {
    return d->call(&Stub::GetAlgorithmStatus, Empty{}, timeoutMs,
                   [&](const GetAlgorithmStatusResponse &reply, const Status &) {
                       statuses.clear();
                       statuses.reserve(static_cast<std::size_t>(reply.items_size()));
                       // The values are given by position, so their order must follow the members
                       // of the record.
                       for (const AlgorithmRuntimeStatus &item : reply.items())
                           statuses.push_back({item.algorithm_type(), item.enabled(), item.created(),
                                               item.initialized(), item.last_error_code(), item.last_error()});
                   });
}

CameraClient::Status CameraClient::getParamWithPose(gt::ParamWithPose &params, int32_t timeoutMs) {
    Status status =
        d->call(&Stub::GetParamWithPose, Empty{}, timeoutMs, [&](const ParamWithPose &reply, const Status &) {
            fromProtoParamWithPose(reply, params);
            fromProtoBaseCameraParams(reply, params);
        });
    // The reply has no status of its own: arriving is the success.
    if (status.code == 0) status.message = "ok";
    return status;
}

CameraClient::Status CameraClient::setParamWithPose(const gt::ParamWithPose &params, int32_t timeoutMs) {
    ParamWithPose request;
    toProtoParamWithPose(params, &request);
    // No reply handler is passed, so the caller learns the outcome from the status alone.
    return d->call(&Stub::SetParamWithPose, request, timeoutMs);
}

CameraClient::Status CameraClient::setWorkId(int32_t algorithmType, int32_t workId, int32_t timeoutMs) {
    SetWorkIdRequest request;
    request.set_algorithm_type(algorithmType);
    request.set_work_id(workId);
    return d->call(&Stub::SetWorkId, request, timeoutMs);
}

CameraClient::Status CameraClient::triggerAlgorithmOnce(int32_t algorithmType, const std::string &paramJson,
                                                        bool cameraSoftTrigger, int32_t timeoutMs) {
    TriggerAlgorithmOnceRequest request;
    request.set_algorithm_type(algorithmType);
    request.set_param_json(paramJson);
    request.set_camera_soft_trigger(cameraSoftTrigger);
    return d->call(&Stub::TriggerAlgorithmOnce, request, timeoutMs);
}

// May be called while the stream runs, also from a callback. An empty callback ends delivery, but
// the stream goes on reading and dropping frames.
void CameraClient::setRgbCallback(RgbCallback callback) {
    replaceCallback(*d, d->rgbCallback, std::move(callback));
}

void CameraClient::setDepthCallback(DepthCallback callback) {
    replaceCallback(*d, d->depthCallback, std::move(callback));
}

void CameraClient::setAlgoResultCallback(AlgoResultCallback callback) {
    replaceCallback(*d, d->algoResultCallback, std::move(callback));
}

bool CameraClient::startRgbStream(const std::vector<int32_t> &cameraIndices) {
    // Also passed as self, which lets a detached stream thread outlast the client object.
    const std::shared_ptr<Impl> keep = d;
    return keep->start(keep, Kind::Rgb, cameraIndices, {});
}

bool CameraClient::startDepthStream() {
    const std::shared_ptr<Impl> keep = d;
    return keep->start(keep, Kind::Depth, {}, {});
}

bool CameraClient::startAlgoResultStream(const AlgoResultRequest &request) {
    const std::shared_ptr<Impl> keep = d;
    return keep->start(keep, Kind::Result, {}, request);
}

// Returns after the stream's thread has ended, so no colour callback runs afterwards. Called from
// that callback itself, it returns without waiting and the thread ends later.
void CameraClient::stopRgbStream() {
    const std::shared_ptr<Impl> keep = d;
    keep->stop(Kind::Rgb);
}

void CameraClient::stopDepthStream() {
    const std::shared_ptr<Impl> keep = d;
    keep->stop(Kind::Depth);
}

void CameraClient::stopAlgoResultStream() {
    const std::shared_ptr<Impl> keep = d;
    keep->stop(Kind::Result);
}

void CameraClient::stopAllStreams() {
    const std::shared_ptr<Impl> keep = d;
    keep->stopAll();
}

// Reads the flag without controlMutex, so it does not wait for a stop or connect in progress. It
// also turns false when the call ended by itself.
bool CameraClient::isRgbStreamRunning() const {
    return d->rgb.running.load();
}
bool CameraClient::isDepthStreamRunning() const {
    return d->depth.running.load();
}
bool CameraClient::isAlgoResultStreamRunning() const {
    return d->result.running.load();
}

} // namespace algPlatformGrpc
