#pragma once

#include "support/FakeStreamConfig.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace google::protobuf {
class Message;
}

namespace rq6test {

struct FakeCenterState;
namespace detail {
class FakeCenterCore;
}

// One call as the fake center received it.
struct RecordedCall {
    std::string method; // the gRPC path it arrived on, e.g. "/algPlatformGrpc.CenterService/RestartCenter"
    int group = -1;     // camera_index of the camera group for CameraService calls; -1 for the center
    std::vector<std::string> requests; // serialized request messages in arrival order (several for client streams)

    // The i-th request as its message type; include "msg.pb.h" to use it.
    template <typename Message> Message request(std::size_t i = 0) const {
        Message message;
        message.ParseFromString(requests.at(i));
        return message;
    }
};

// A failure the fake center injects into the calls of one method.
struct InjectedFailure {
    int code = 0;          // gRPC status code to fail with; 0 answers normally (after the delay)
    std::string message;   // its text
    int delayMs = 0;       // wait before answering (or before the first stream message)
    bool drop = false;     // the server cancels the call instead of answering, as if the connection broke
    int afterMessages = 0; // streams: fail or drop after this many messages went through
    int times = -1;        // number of calls it applies to; -1 for every call
    int delayAfterMs = 0;  // unary calls: wait after the call took effect, before answering (a late answer)
};

enum class StreamKind { Depth, Rgb, AlgoResult };

struct FakeCenterOptions {
    int port = 0; // 0 picks a free port
    std::string host = "127.0.0.1";
    // Further addresses CenterService also listens on, all on the same port: one center that answers as many
    // (127.0.0.2, 127.0.0.3, ... are loopback addresses too). With port 0 a free port of host is chosen for all.
    std::vector<std::string> extraHosts;
    int groups = 1;
    int camerasPerGroup = 1;
    // Ports of the camera groups' CameraService, by their position in the group list; a group beyond the list, or a
    // 0, gets a free port. Fixed ports let a center that is started again serve its groups where they were.
    std::vector<int> groupPorts;
    FakeStreamConfig stream;
};

// A real gRPC center on the loopback interface: CenterService on port(), and each camera group's CameraService
// on a port of its own, all from the same generated code that the client uses.
class FakeCenter {
public:
    explicit FakeCenter(FakeCenterOptions options = {});
    ~FakeCenter();
    FakeCenter(const FakeCenter &) = delete;
    FakeCenter &operator=(const FakeCenter &) = delete;

    bool start(); // false when a port cannot be bound
    void stop();  // ends every open call; the state survives for another start()
    bool running() const;

    int port() const;
    std::string host() const;
    std::string address() const; // "host:port" of CenterService

    static std::string centerMethod(const std::string &name); // "/algPlatformGrpc.CenterService/<name>"
    static std::string cameraMethod(const std::string &name); // "/algPlatformGrpc.CameraService/<name>"

    // State. Include "support/FakeCenterState.h" to read or change it. Group endpoints follow every edit.
    void editState(const std::function<void(FakeCenterState &)> &edit);
    FakeCenterState state() const;
    std::vector<int> groupIndices() const; // camera_index of every group, in state order
    int groupPort(int cameraIndex) const;  // -1 while the group has no open endpoint
    std::string groupAddress(int cameraIndex) const;
    void setStreamConfig(int cameraIndex, const FakeStreamConfig &config);

    // Requests received, in order.
    std::vector<RecordedCall> calls() const;
    std::vector<RecordedCall> calls(const std::string &method) const;
    int callCount(const std::string &method) const;
    bool waitForCalls(const std::string &method, int count, int timeoutMs) const;
    void clearCalls();

    // Failures and reply edits, per method path.
    void injectFailure(const std::string &method, const InjectedFailure &failure);
    void clearFailures();
    void setReplyStatus(const std::string &method, int code, const std::string &message);
    // Runs on every reply (and every stream message) of the method before it is sent.
    void setReplyEditor(const std::string &method, std::function<void(google::protobuf::Message &reply)> editor);
    void clearReplyEdits();
    // Unary calls of the method take effect but are not answered until released (or cancelled by the client).
    void holdReplies(const std::string &method);
    void releaseReplies(const std::string &method);
    // Calls of the method that took effect and now wait for their release.
    int heldReplies(const std::string &method) const;

    // Streams of one camera group.
    int streamsOpened(int cameraIndex, StreamKind kind) const;
    int streamsActive(int cameraIndex, StreamKind kind) const;
    bool waitForStreamsActive(int cameraIndex, StreamKind kind, int count, int timeoutMs) const;
    void endStreams(int cameraIndex, StreamKind kind); // the server ends the open calls with OK

private:
    std::unique_ptr<detail::FakeCenterCore> d;
};

} // namespace rq6test
