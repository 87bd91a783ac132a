/*
 * Runs a real gRPC server for the center and one more for each camera group, and gives tests a
 * front to script and inspect them. start opens the center's server, then syncEndpoints opens the
 * group servers, as it does again after every state edit. A call's path is noted by the
 * interceptor, picked up by beginCall with any injected failure, and then passes through preamble,
 * the handler's work, editReply and waitWhileHeld. Tests and handlers share the state, records and
 * counters under mutex, with changed to wake waiters. Code that needs both takes endpointMutex
 * before mutex, and servers are shut down with mutex free, because handlers need it to finish.
 */
#include "support/FakeCenter.h"

#include "support/ClosedPort.h"
#include "support/FakeCenterCore.h"

#include <grpcpp/support/server_interceptor.h>

#include <map>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <thread>

namespace rq6test {
namespace detail {
namespace {

// Time open calls get to finish by themselves after a shutdown begins; gRPC cancels those still
// running after it.
constexpr auto kShutdownGrace = std::chrono::seconds(2);
// Longest single wait in preamble, and so about how late it notices that a client has cancelled.
constexpr auto kPollStep = std::chrono::milliseconds(20);

// Notes the path every call arrived on, so that the records show what went over the wire.
class PathRecorder : public grpc::experimental::Interceptor {
public:
    // The context's address is the key because beginCall gets the same context and can look the
    // path up by it. Assigning replaces an entry left by an earlier call at the same address.
    PathRecorder(FakeCenterCore &core, grpc::experimental::ServerRpcInfo *info)
        : core_(core)
        , ctx_(info->server_context()) {
        std::lock_guard lock(core_.pathMutex);
        core_.paths[ctx_] = {info->method(), this};
    }
    ~PathRecorder() override {
        // A finished call's recorder can outlive its context, whose address a new call may already have taken
        // over: only the recorder that wrote the entry removes it.
        std::lock_guard lock(core_.pathMutex);
        auto it = core_.paths.find(ctx_);
        if (it != core_.paths.end() && it->second.second == this) core_.paths.erase(it);
    }
    // An interceptor has to pass every batch on; without Proceed the call would hang.
    void Intercept(grpc::experimental::InterceptorBatchMethods *methods) override { methods->Proceed(); }

private:
    FakeCenterCore &core_;
    const grpc::ServerContextBase *ctx_;
};

class PathRecorderFactory : public grpc::experimental::ServerInterceptorFactoryInterface {
public:
    explicit PathRecorderFactory(FakeCenterCore &core)
        : core_(core) {}
    // gRPC asks for one interceptor per call and takes ownership of it, so its destructor runs
    // when gRPC is done with that call.
    grpc::experimental::Interceptor *CreateServerInterceptor(grpc::experimental::ServerRpcInfo *info) override {
        return new PathRecorder(core_, info);
    }

private:
    FakeCenterCore &core_;
};

std::uint64_t systemMs() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

// A port that is free on host right now and stays out of the kernel's own choices (see portBelowEphemeralRange), or
// -1: a center that stops and starts again finds its port as it left it, whatever else the machine is running.
int freeLoopbackPort(const std::string &host) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) return -1;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return -1;
        const int port = rq6test::portBelowEphemeralRange();
        addr.sin_port = htons(static_cast<uint16_t>(port));
        // The bind is only a probe. The socket is closed at once, since the server has to bind the
        // port itself, so the answer can be out of date by the time it is used.
        const bool free = ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) == 0;
        ::close(fd);
        if (free) return port;
    }
    return -1;
}

} // namespace

// One camera group's server with what it runs on. The service is declared before the server so
// that it is destroyed after it, because the server keeps a plain pointer to it.
struct FakeCenterCore::Endpoint {
    std::shared_ptr<GroupRuntime> runtime;
    std::unique_ptr<grpc::Service> service;
    std::unique_ptr<grpc::Server> server;
};

// The state is built from options, not from opts, which has been moved from by then. This relies
// on options being declared before state in the class.
FakeCenterCore::FakeCenterCore(FakeCenterOptions opts)
    : options(std::move(opts))
    , state(makeDefaultState(options.groups, options.camerasPerGroup, options.stream, options.host)) {}

// The flag goes up before outageMutex is taken. A concurrent scheduleOutage therefore either sees
// the flag and starts nothing, or has already stored its thread for the join below.
FakeCenterCore::~FakeCenterCore() {
    {
        std::lock_guard lock(mutex);
        closingForGood = true;
    }
    // Moved out so that the join runs without outageMutex. The outage thread may be inside stop,
    // waiting for a handler that itself wants that mutex in scheduleOutage.
    std::thread pending;
    {
        std::lock_guard lock(outageMutex);
        pending = std::move(outage);
    }
    if (pending.joinable()) pending.join();
    // Comes after the join because the outage thread may have got past its last check of the flag
    // and started the center again.
    stop();
}

// Builds and starts one server for the service, or returns null when it cannot listen on every
// address under one port. boundPort receives the real port, which matters when wantedPort is 0.
// The caller keeps ownership of the service and must destroy it after the server.
std::unique_ptr<grpc::Server> FakeCenterCore::buildServer(const std::string &host, int wantedPort,
                                                          grpc::Service &service, int &boundPort,
                                                          const std::vector<std::string> &extraHosts) {
    grpc::ServerBuilder builder;
    boundPort = 0;
    builder.AddListeningPort(host + ":" + std::to_string(wantedPort), grpc::InsecureServerCredentials(), &boundPort);
    // Sized in full before the loop because the builder keeps pointers to the elements and fills
    // them in BuildAndStart; growing the vector in between would leave them dangling.
    std::vector<int> extraPorts(extraHosts.size(), 0);
    for (std::size_t i = 0; i < extraHosts.size(); ++i)
        builder.AddListeningPort(extraHosts[i] + ":" + std::to_string(wantedPort), grpc::InsecureServerCredentials(),
                                 &extraPorts[i]);
    // A port that is in use must fail to bind instead of being shared with another process.
    builder.AddChannelArgument(GRPC_ARG_ALLOW_REUSEPORT, 0);
    // The camera channel of the client allows messages of this size; whole results travel in one.
    builder.SetMaxReceiveMessageSize(209715200);
    builder.SetMaxSendMessageSize(209715200);
    builder.SetSyncServerOption(grpc::ServerBuilder::NUM_CQS, 1);
    builder.SetSyncServerOption(grpc::ServerBuilder::MIN_POLLERS, 1);
    // Limits the threads that wait for new work, not the handlers that run, so calls held in
    // waitWhileHeld do not keep later calls from being accepted.
    builder.SetSyncServerOption(grpc::ServerBuilder::MAX_POLLERS, 2);
    builder.RegisterService(&service);
    std::vector<std::unique_ptr<grpc::experimental::ServerInterceptorFactoryInterface>> interceptors;
    interceptors.push_back(std::make_unique<PathRecorderFactory>(*this));
    builder.experimental().SetInterceptorCreators(std::move(interceptors));
    auto server = builder.BuildAndStart();
    // With no extra hosts the list is empty and this is true. With one, wanted port 20000 must
    // give 20000 for both addresses; had the kernel chosen for each, the numbers could differ and
    // the server would be dropped.
    const bool allBound = std::all_of(extraPorts.begin(), extraPorts.end(), [&](int p) { return p == boundPort; });
    if (server && (boundPort == 0 || !allBound)) {
        server->Shutdown();
        server.reset();
    }
    return server;
}

// Opens the center and its group endpoints, and returns true at once if it is already running.
// endpointMutex is released before syncEndpoints, which locks the same non-recursive mutex.
bool FakeCenterCore::start() {
    {
        std::lock_guard ops(endpointMutex);
        // Read without mutex, which is enough here: running is only written with endpointMutex
        // held as well.
        if (running) return true;
        stopping = false;
        int bound = 0;
        // A port of its own, unless told one: picked free (another test may take it in between, hence the retries)
        // and kept for a restart. Every address of the center gets the same one.
        const int known = options.port != 0 ? options.port : options.extraHosts.empty() ? lastPort : 0;
        // A known port gets a single try, as another number would not do. For example, with no
        // port in the options, no extra hosts and a last port of 21000, a restart tries 21000 once
        // and fails if it is taken; a first start tries up to five picks.
        for (int attempt = 0; attempt < (known != 0 ? 1 : 5) && !centerServer; ++attempt) {
            int wanted = known != 0 ? known : freeLoopbackPort(options.host);
            if (wanted <= 0 && !options.extraHosts.empty()) continue; // every address needs one port, known first
            wanted = std::max(wanted, 0);                             // not an IPv4 address: the kernel's choice
            centerService = makeCenterService(*this); // a service joins one server only, built or not
            centerServer = buildServer(options.host, wanted, *centerService, bound, options.extraHosts);
        }
        if (!centerServer) {
            centerService.reset();
            return false;
        }
        std::lock_guard lock(mutex);
        port = bound;
        lastPort = bound;
        // Has to be set before syncEndpoints, which does nothing while the center is not running.
        running = true;
    }
    syncEndpoints();
    bool complete = true;
    {
        std::lock_guard lock(mutex);
        // syncEndpoints reports no error; a group it could not open is simply absent from groups.
        for (const auto &g : state.groups) complete = complete && groups.count(g.info.camera_index());
    }
    // A group whose endpoint cannot open fails the whole start rather than serve half an installation.
    if (!complete) stop();
    return complete;
}

// Ends every call and closes all servers, and does nothing when the center is not running. It
// blocks until the handlers have returned, so a handler must not call it directly.
void FakeCenterCore::stop() {
    std::unique_ptr<grpc::Server> server;
    std::unique_ptr<grpc::Service> service;
    {
        std::lock_guard ops(endpointMutex);
        {
            std::lock_guard lock(mutex);
            if (!running) return;
            running = false;
            // Set under mutex, although it is atomic, so that a handler cannot check it, miss the
            // notification and then go to sleep.
            stopping = true;
            for (auto &[index, runtime] : groups) runtime->closing = true;
        }
        changed.notify_all();
        for (auto &[index, endpoint] : endpoints) closeEndpoint(*endpoint);
        endpoints.clear();
        // Taken out under the lock and shut down after it. A center call that reaches
        // syncEndpoints meanwhile gets the lock, finds running false and returns.
        server = std::move(centerServer);
        service = std::move(centerService);
    }
    // Outside the endpoint lock: a center call that opens or closes a group endpoint must be able to finish.
    server->Shutdown(std::chrono::system_clock::now() + kShutdownGrace);
    server->Wait();
    // Only after Wait, when no handler uses the service any more, and server first because it
    // still points to the service.
    server.reset();
    service.reset();
    std::lock_guard lock(mutex);
    // Cleared last, so handlers that were finishing still found their group. The next start makes
    // new runtimes, so stream counts begin at zero again.
    groups.clear();
    port = -1;
}

// Call with endpointMutex held and mutex free: the function locks mutex itself, and the handlers
// it waits for may need it too. The endpoint must have a server, which holds for those in
// endpoints, since syncEndpoints stores no other.
void FakeCenterCore::closeEndpoint(Endpoint &endpoint) {
    {
        std::lock_guard lock(mutex);
        endpoint.runtime->closing = true;
    }
    changed.notify_all();
    endpoint.server->Shutdown(std::chrono::system_clock::now() + kShutdownGrace);
    endpoint.server->Wait();
    endpoint.server.reset();
    endpoint.service.reset();
}

// Makes the open endpoints match the groups in the state: closes those whose group is gone and
// opens the missing ones. Groups that stay keep their server, port and streams. What is wanted is
// copied under mutex first, because closing and opening need it free.
void FakeCenterCore::syncEndpoints() {
    std::lock_guard ops(endpointMutex);
    std::set<int> wanted;
    std::map<int, int> fixedPorts; // camera_index -> port asked for in the options
    {
        std::lock_guard lock(mutex);
        if (!running) return;
        std::size_t position = 0;
        for (const auto &g : state.groups) {
            wanted.insert(g.info.camera_index());
            // Ports go by list position, not by index. With groupPorts {7001, 0} and groups 3, 5
            // and 8, group 3 gets 7001, group 5 gets 0 and group 8 no entry; the last two both end
            // up with a port from the kernel.
            if (position < options.groupPorts.size()) fixedPorts[g.info.camera_index()] = options.groupPorts[position];
            ++position;
        }
    }
    for (auto it = endpoints.begin(); it != endpoints.end();) {
        if (wanted.count(it->first)) {
            ++it;
            continue;
        }
        // Closed before its runtime leaves groups, so the calls that are ending can still be
        // counted there.
        closeEndpoint(*it->second);
        {
            std::lock_guard lock(mutex);
            groups.erase(it->first);
        }
        it = endpoints.erase(it);
    }
    for (int index : wanted) {
        if (endpoints.count(index)) continue;
        auto endpoint = std::make_unique<Endpoint>();
        endpoint->runtime = std::make_shared<GroupRuntime>(index);
        endpoint->service = makeCameraService(*this, endpoint->runtime);
        int bound = 0;
        const auto fixed = fixedPorts.find(index);
        endpoint->server = buildServer(options.host, fixed == fixedPorts.end() ? 0 : fixed->second, *endpoint->service, bound);
        // The group stays without an endpoint and the others go on. start treats this as a
        // failure; after an edit it shows as groupPort returning -1, and the next sync tries
        // again.
        if (!endpoint->server) continue;
        {
            std::lock_guard lock(mutex);
            groups[index] = endpoint->runtime;
            // Looked up again because an edit may have removed the group while the server was
            // being built. In that case the sync that follows the edit closes this endpoint.
            if (auto *g = findGroup(state, index)) g->info.set_port(bound);
        }
        endpoints[index] = std::move(endpoint);
    }
}

// Records the call and takes its injected failure, if one is set. This happens on arrival, before
// the call has any effect. The two mutexes are taken one after the other, never nested.
CallScope FakeCenterCore::beginCall(grpc::ServerContext *ctx, int group, const google::protobuf::Message *request) {
    CallScope call;
    {
        std::lock_guard lock(pathMutex);
        auto it = paths.find(ctx);
        if (it != paths.end()) call.method = it->second.first;
    }
    {
        std::lock_guard lock(mutex);
        RecordedCall record;
        record.method = call.method;
        record.group = group;
        // Client streams pass null, and their messages are added later through appendRequest.
        if (request) record.requests.push_back(request->SerializeAsString());
        // An index rather than a pointer, because calls may reallocate as other calls arrive.
        call.record = calls.size();
        calls.push_back(std::move(record));
        auto f = failures.find(call.method);
        if (f != failures.end()) {
            call.failure = f->second;
            // With times 2, the first call leaves 1, the second reaches 0 and removes the entry,
            // and the third runs normally. A negative count is not touched, so it lasts until it
            // is cleared or replaced.
            if (f->second.times > 0 && --f->second.times == 0) failures.erase(f);
        }
    }
    changed.notify_all();
    return call;
}

void FakeCenterCore::appendRequest(const CallScope &call, const google::protobuf::Message &request) {
    std::lock_guard lock(mutex);
    if (call.record < calls.size()) calls[call.record].requests.push_back(request.SerializeAsString());
}

// Waits out the injected delay, then fails the call if it is to fail before the first message. An
// empty result means the handler goes on. A unary call fails here before its body runs, so the
// state is unchanged; with afterMessages above 0 it does not fail at all.
std::optional<grpc::Status> FakeCenterCore::preamble(grpc::ServerContext *ctx, const CallScope &call) {
    if (!call.failure) return std::nullopt;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(call.failure->delayMs);
    std::unique_lock lock(mutex);
    while (std::chrono::steady_clock::now() < until) {
        if (stopping) return grpc::Status(grpc::StatusCode::UNAVAILABLE, "center is stopping");
        if (ctx->IsCancelled()) return grpc::Status(grpc::StatusCode::CANCELLED, "call cancelled");
        // Waits in slices, since a client's cancel sends no notification: a delay of 50 ms is
        // roughly 20, 20 and 10 unless something wakes it earlier.
        changed.wait_for(
            lock, std::min<std::chrono::steady_clock::duration>(kPollStep, until - std::chrono::steady_clock::now()));
    }
    lock.unlock();
    return call.failure->afterMessages == 0 ? failAfter(ctx, call, 0) : std::nullopt;
}

// Fires only when the count equals afterMessages. With 2, an upload ends right after its second
// chunk is recorded, while writeOne lets two messages out and fails on the third. Drop wins over
// code, and a code of 0 without drop lets the call continue.
std::optional<grpc::Status> FakeCenterCore::failAfter(grpc::ServerContext *ctx, const CallScope &call, int messages) {
    if (!call.failure || messages != call.failure->afterMessages) return std::nullopt;
    if (call.failure->drop) {
        ctx->TryCancel();
        return grpc::Status(grpc::StatusCode::CANCELLED, "connection dropped");
    }
    if (call.failure->code != 0) {
        return grpc::Status(static_cast<grpc::StatusCode>(call.failure->code), call.failure->message);
    }
    return std::nullopt;
}

void FakeCenterCore::editReply(const std::string &method, google::protobuf::Message &reply) {
    std::function<void(google::protobuf::Message &)> editor;
    {
        std::lock_guard lock(mutex);
        auto it = replyEditors.find(method);
        if (it == replyEditors.end()) return;
        // Copied so that it runs without the lock. An editor may then call FakeCenter methods that
        // lock mutex, and replacing it meanwhile does not disturb this run.
        editor = it->second;
    }
    editor(reply);
}

// Returns at once unless the method is held when the call gets here. unary calls it after the
// body, so the state already shows the change while the client still waits.
void FakeCenterCore::waitWhileHeld(grpc::ServerContext *ctx, const std::string &method) {
    std::unique_lock lock(mutex);
    auto it = held.find(method);
    if (it == held.end()) return;
    ++it->second;
    // Polled as well: a client's cancel does not notify this condition.
    while (held.count(method) && !stopping.load() && !ctx->IsCancelled())
        changed.wait_for(lock, std::chrono::milliseconds(20));
    // Looked up again because releaseReplies may have erased the entry during the wait, and its
    // count with it.
    it = held.find(method);
    if (it != held.end()) --it->second;
}

// A non-zero fixedTimeMs freezes the center's clock at that value; 0 means the system's time.
std::uint64_t FakeCenterCore::nowMs() const {
    return state.fixedTimeMs ? state.fixedTimeMs : systemMs();
}

// The outage runs on a thread of its own because stop waits for running handlers, and a handler
// that called it would wait for itself.
void FakeCenterCore::scheduleOutage(int downMs) {
    std::lock_guard lock(outageMutex);
    {
        std::lock_guard stateLock(mutex);
        if (closingForGood) return;
    }
    if (outage.joinable()) outage.join();
    outage = std::thread([this, downMs] {
        // Let the reply leave before the server goes.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop();
        // Counted from the end of stop, so the time spent on shutting down comes on top of downMs.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(downMs);
        while (std::chrono::steady_clock::now() < until) {
            {
                std::lock_guard lock(mutex);
                if (closingForGood) return;
            }
            // Short sleeps let the destructor, which joins this thread, end a long outage early.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        start();
    });
}

// An ip in the group's info changes only the address that is reported; the group's server still
// listens on options.host.
std::string FakeCenterCore::groupHostFor(const FakeCameraGroup &group) const {
    return group.info.ip().empty() ? options.host : group.info.ip();
}

} // namespace detail

FakeCenter::FakeCenter(FakeCenterOptions options)
    : d(std::make_unique<detail::FakeCenterCore>(std::move(options))) {}

// Defined here, where FakeCenterCore is a complete type, as the unique_ptr needs to delete it.
FakeCenter::~FakeCenter() = default;

bool FakeCenter::start() {
    return d->start();
}
void FakeCenter::stop() {
    d->stop();
}

bool FakeCenter::running() const {
    std::lock_guard lock(d->mutex);
    return d->running;
}

// -1 before the first start and after a stop has finished.
int FakeCenter::port() const {
    std::lock_guard lock(d->mutex);
    return d->port;
}

std::string FakeCenter::host() const {
    return d->options.host;
}
std::string FakeCenter::address() const {
    return host() + ":" + std::to_string(port());
}

// The result is the key under which calls, failures, holds and reply edits are filed, so it must
// equal the path that arrives on the wire.
std::string FakeCenter::centerMethod(const std::string &name) {
    return "/algPlatformGrpc.CenterService/" + name;
}
std::string FakeCenter::cameraMethod(const std::string &name) {
    return "/algPlatformGrpc.CameraService/" + name;
}

// The edit runs with mutex held, so it must not call FakeCenter methods that lock it, such as
// state or port. Endpoints are brought in line before this returns, which can take as long as a
// removed group's calls need to end.
void FakeCenter::editState(const std::function<void(FakeCenterState &)> &edit) {
    {
        std::lock_guard lock(d->mutex);
        edit(d->state);
    }
    d->changed.notify_all();
    d->syncEndpoints();
}

FakeCenterState FakeCenter::state() const {
    std::lock_guard lock(d->mutex);
    return d->state;
}

std::vector<int> FakeCenter::groupIndices() const {
    std::lock_guard lock(d->mutex);
    std::vector<int> out;
    for (const auto &g : d->state.groups) out.push_back(g.info.camera_index());
    return out;
}

int FakeCenter::groupPort(int cameraIndex) const {
    std::lock_guard lock(d->mutex);
    const auto *g = detail::findGroup(d->state, cameraIndex);
    // The state keeps a group's last port after its endpoint has closed, so the number counts only
    // while the group is in groups.
    return g && d->groups.count(cameraIndex) ? g->info.port() : -1;
}

std::string FakeCenter::groupAddress(int cameraIndex) const {
    // Asked for before locking, because groupPort takes the same non-recursive mutex. A group
    // without an endpoint gives "host:-1", an unknown one an empty string.
    const int p = groupPort(cameraIndex);
    std::lock_guard lock(d->mutex);
    const auto *g = detail::findGroup(d->state, cameraIndex);
    return g ? d->groupHostFor(*g) + ":" + std::to_string(p) : std::string();
}

void FakeCenter::setStreamConfig(int cameraIndex, const FakeStreamConfig &config) {
    editState([&](FakeCenterState &s) {
        if (auto *g = detail::findGroup(s, cameraIndex)) g->stream = config;
    });
}

std::vector<RecordedCall> FakeCenter::calls() const {
    std::lock_guard lock(d->mutex);
    return d->calls;
}

std::vector<RecordedCall> FakeCenter::calls(const std::string &method) const {
    std::lock_guard lock(d->mutex);
    std::vector<RecordedCall> out;
    std::copy_if(d->calls.begin(), d->calls.end(), std::back_inserter(out),
                 [&](const RecordedCall &c) { return c.method == method; });
    return out;
}

int FakeCenter::callCount(const std::string &method) const {
    std::lock_guard lock(d->mutex);
    return static_cast<int>(
        std::count_if(d->calls.begin(), d->calls.end(), [&](const RecordedCall &c) { return c.method == method; }));
}

// True once at least count calls are on record, including those from before the wait, and false on
// timeout. Calls are recorded on arrival, so true does not mean that they have taken effect.
bool FakeCenter::waitForCalls(const std::string &method, int count, int timeoutMs) const {
    std::unique_lock lock(d->mutex);
    return d->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return std::count_if(d->calls.begin(), d->calls.end(),
                             [&](const RecordedCall &c) { return c.method == method; }) >= count;
    });
}

void FakeCenter::clearCalls() {
    std::lock_guard lock(d->mutex);
    d->calls.clear();
}

// Replaces an earlier failure of the method along with its remaining count, and times 0 removes
// it. Calls that have already begun keep the copy they took.
void FakeCenter::injectFailure(const std::string &method, const InjectedFailure &failure) {
    std::lock_guard lock(d->mutex);
    if (failure.times == 0)
        d->failures.erase(method);
    else
        d->failures[method] = failure;
}

void FakeCenter::holdReplies(const std::string &method) {
    std::lock_guard lock(d->mutex);
    // emplace leaves an existing entry alone, so holding a method twice keeps the count of waiting
    // replies.
    d->held.emplace(method, 0);
}

void FakeCenter::releaseReplies(const std::string &method) {
    {
        std::lock_guard lock(d->mutex);
        d->held.erase(method);
    }
    d->changed.notify_all();
}

int FakeCenter::heldReplies(const std::string &method) const {
    std::lock_guard lock(d->mutex);
    const auto it = d->held.find(method);
    // 0 both when the method is not held and when no call is waiting yet.
    return it == d->held.end() ? 0 : it->second;
}

void FakeCenter::clearFailures() {
    std::lock_guard lock(d->mutex);
    d->failures.clear();
}

// Sets the status field inside the reply, not the gRPC status, which stays OK. It is itself a
// reply editor, so it replaces one set with setReplyEditor for the same method, and the other way
// round.
void FakeCenter::setReplyStatus(const std::string &method, int code, const std::string &message) {
    setReplyEditor(method, [code, message](google::protobuf::Message &reply) {
        const auto *field = reply.GetDescriptor()->FindFieldByName("status");
        // Replies without such a field pass unchanged. Comparing descriptors also makes the cast
        // below valid.
        if (!field || field->message_type() != algPlatformGrpc::Status::descriptor()) return;
        auto *status = static_cast<algPlatformGrpc::Status *>(reply.GetReflection()->MutableMessage(&reply, field));
        status->set_code(code);
        status->set_message(message);
    });
}

void FakeCenter::setReplyEditor(const std::string &method, std::function<void(google::protobuf::Message &)> editor) {
    std::lock_guard lock(d->mutex);
    d->replyEditors[method] = std::move(editor);
}

void FakeCenter::clearReplyEdits() {
    std::lock_guard lock(d->mutex);
    d->replyEditors.clear();
}

// Counts for the group's current endpoint only: 0 without one, and from zero again after a
// restart.
int FakeCenter::streamsOpened(int cameraIndex, StreamKind kind) const {
    std::lock_guard lock(d->mutex);
    auto it = d->groups.find(cameraIndex);
    return it == d->groups.end() ? 0 : it->second->opened[static_cast<int>(kind)];
}

int FakeCenter::streamsActive(int cameraIndex, StreamKind kind) const {
    std::lock_guard lock(d->mutex);
    auto it = d->groups.find(cameraIndex);
    return it == d->groups.end() ? 0 : it->second->active[static_cast<int>(kind)];
}

// Waits for exactly count, unlike waitForCalls. A count of 0 is also met by a group that has no
// endpoint.
bool FakeCenter::waitForStreamsActive(int cameraIndex, StreamKind kind, int count, int timeoutMs) const {
    std::unique_lock lock(d->mutex);
    return d->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        auto it = d->groups.find(cameraIndex);
        return (it == d->groups.end() ? 0 : it->second->active[static_cast<int>(kind)]) == count;
    });
}

void FakeCenter::endStreams(int cameraIndex, StreamKind kind) {
    {
        std::lock_guard lock(d->mutex);
        auto it = d->groups.find(cameraIndex);
        // Raised under mutex before the notification, so a stream that compares it under the lock
        // cannot miss the change. A group without an endpoint is ignored.
        if (it != d->groups.end()) ++it->second->epoch[static_cast<int>(kind)];
    }
    d->changed.notify_all();
}

} // namespace rq6test
