#pragma once

// The client of one camera group's camera service: blocking unary calls with a deadline, and the depth, colour and
// result streams, each on a thread of its own that hands every message as a record to a callback.
//
// Every operation may be called from any thread. Starts and stops hold one control lock while they join a stream
// thread, so a callback may stop its own stream (its thread is then left to end by itself) but must never wait for
// another thread that starts or stops streams of the same client.

#include "client/GrpcTypes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace algPlatformGrpc {

class CameraClient {
public:
    using Status = algPlatform::GrpcTypes::Status;
    using RgbCallback = std::function<void(const algPlatform::GrpcTypes::RGBFrame &)>;
    using DepthCallback = std::function<void(const algPlatform::GrpcTypes::DepthFrame &)>;
    using AlgoResultCallback = std::function<void(const algPlatform::GrpcTypes::AlgoResult &)>;

    // What the owner asks of the result stream; compared field by field, chunk_bytes as given (0 and 2097152
    // differ).
    struct AlgoResultRequest {
        bool pointcloud = true;
        bool rgb = true;
        bool algorithm = true;
        uint32_t chunk_bytes = 0; // 0 means kDefaultChunkBytes; above kMaxChunkBytes is cut to it

        friend bool operator==(const AlgoResultRequest &a, const AlgoResultRequest &b) {
            return a.pointcloud == b.pointcloud && a.rgb == b.rgb && a.algorithm == b.algorithm &&
                   a.chunk_bytes == b.chunk_bytes;
        }
        friend bool operator!=(const AlgoResultRequest &a, const AlgoResultRequest &b) { return !(a == b); }
    };

    // Whole depth frames and unchunked results travel as single messages, in both directions.
    static constexpr int kMaxMessageBytes = 209715200;
    static constexpr uint32_t kDefaultChunkBytes = 2097152;
    static constexpr uint32_t kMaxChunkBytes = 8388608;
    // Bounds of one chunked result held while it is reassembled.
    static constexpr uint64_t kMaxResultBytes = 536870912;
    static constexpr uint32_t kMaxResultChunks = 4096;

    // The chunk size the stream asks the camera group for.
    static uint32_t effectiveChunkBytes(uint32_t requested);

    CameraClient();
    // Stops every stream: joins their threads, or leaves the one whose callback destroys the client to end by
    // itself. The threads keep the private state alive until they are gone.
    ~CameraClient();
    CameraClient(const CameraClient &) = delete;
    CameraClient &operator=(const CameraClient &) = delete;

    // Stops the streams and replaces channel and stub with new ones for host:port. Nothing is sent, so an
    // unreachable address still gives true; calls made on the previous stub finish on the previous channel. The log
    // says "CameraClient connected" once the first reply arrives on the new channel, not here.
    bool connect(const std::string &host, uint16_t port);

    // Cancels every unary call under way, from any thread: each returns {-1, "cancelled"} at once, and so does every
    // later one until the next connect. A dialog that closes and a window that shuts down call it.
    void cancelCalls();
    // Asked, from any thread, before each unary call and every few milliseconds while one waits; true refuses or
    // cancels the call with {-1, "cancelled"}. A dialog feeds it from its worker's cancel flag. Empty: none.
    void setCancelQuery(std::function<bool()> query);

    // Unary calls. Timeouts in milliseconds, zero or less waits without deadline. {-1, "stub not ready"} before
    // connect, {-1, transport text} on a transport failure (outputs untouched), otherwise the reply's status with
    // the outputs filled whatever its code.
    Status cameraPing(algPlatform::GrpcTypes::CameraPingInfo &info, int32_t timeoutMs, bool includeBaseStatus);
    Status getAlgorithmStatus(std::vector<algPlatform::GrpcTypes::AlgorithmRuntimeStatus> &statuses, int32_t timeoutMs);
    // {0, "ok"} on success.
    Status getParamWithPose(algPlatform::GrpcTypes::ParamWithPose &params, int32_t timeoutMs);
    Status setParamWithPose(const algPlatform::GrpcTypes::ParamWithPose &params, int32_t timeoutMs);
    Status setWorkId(int32_t algorithmType, int32_t workId, int32_t timeoutMs);
    Status triggerAlgorithmOnce(int32_t algorithmType, const std::string &paramJson, bool cameraSoftTrigger,
                                int32_t timeoutMs);

    // Called on the stream's thread with no lock held; a replacement takes effect with the next message, an empty
    // function drops the messages.
    void setRgbCallback(RgbCallback callback);
    void setDepthCallback(DepthCallback callback);
    void setAlgoResultCallback(AlgoResultCallback callback);

    // Starts return whether the stream runs afterwards: false without a stub, or when its thread could not be
    // created (then logged and nothing is left claimed). A stream that runs with an equal request is kept; one
    // with another request is restarted; one that ended by itself is opened anew.
    // The colour list is sorted and made duplicate-free; empty means every camera.
    bool startRgbStream(const std::vector<int32_t> &cameraIndices);
    bool startDepthStream();
    bool startAlgoResultStream(const AlgoResultRequest &request);

    void stopRgbStream();
    void stopDepthStream();
    void stopAlgoResultStream();
    // Colour, then depth, then result.
    void stopAllStreams();

    // Whether the stream is started and its call has not ended: false after a stop and after the camera group
    // or the transport ended the stream, which the owner then starts again.
    bool isRgbStreamRunning() const;
    bool isDepthStreamRunning() const;
    bool isAlgoResultStreamRunning() const;

    struct Impl;

private:
    friend struct CameraClientTestAccess;
    std::shared_ptr<Impl> d;
};

} // namespace algPlatformGrpc
