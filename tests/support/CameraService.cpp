// CameraService of one camera group of the fake center: synthetic live streams and the group's parameters.
#include "support/FakeCenterCore.h"
#include "support/FakeScene.h"
#include "support/SyntheticFrames.h"

#include <algorithm>
#include <set>
#include <utility>

namespace rq6test::detail {
namespace {

using namespace algPlatformGrpc;
using Clock = std::chrono::steady_clock;

// Longest single wait of a stream. A client that goes away does not signal core_.changed, so this
// bounds how late serve notices the cancellation.
constexpr auto kStreamPoll = std::chrono::milliseconds(20);

// What one tick of a stream produces its messages from, taken from the state under the lock.
struct Tick {
    FakeStreamConfig config;
    // At least 1, even for a group without base cameras, so a depth tick still yields a frame.
    int cameras = 1;
    // Counts the ticks of one stream from 0; two streams of the same kind count separately.
    std::uint64_t sequence = 0;
    // Strictly increasing within one stream, even when two ticks fall into the same millisecond.
    std::uint64_t timestamp = 0;
    std::uint64_t depthTimestamp = 0; // of the newest depth frame sent, which a scene's result is computed from
    std::string algorithmParams;      // the group's document of the algorithm it runs, for a scene's result
    // Filled for result streams only. When it is not empty, it goes out in place of a generated
    // result.
    std::vector<AlgoResult> scripted;
};

// Linear search for the first item whose getter returns key; null when there is none. Key is
// deduced from both the argument and the getter, so the two types must agree exactly. The pointer
// refers into the list, so use it before the list grows.
template <typename Item, typename List, typename Key> Item *findByKey(List &list, Key key, Key (Item::*get)() const) {
    for (auto &item : list)
        if ((item.*get)() == key) return &item;
    return nullptr;
}

// Unary calls go through groupCall, which looks the group up, and streams go through serve, which
// owns pacing, ending and counting. Each streaming method supplies just a callback that turns a
// Tick into messages. What the calls and streams of one group share sits in rt_ and core_.state.
class CameraServiceImpl final : public CameraService::Service {
public:
    CameraServiceImpl(FakeCenterCore &core, std::shared_ptr<GroupRuntime> runtime)
        : core_(core)
        , rt_(std::move(runtime)) {}

    grpc::Status StreamDepthFrames(grpc::ServerContext *ctx, const Empty *req,
                                   grpc::ServerWriter<DepthFrame> *writer) override {
        std::vector<DepthFrame> still; // per call, drawn on first use while the scene stands still
        return serve(ctx, *req, StreamKind::Depth, writer, [&still](const Tick &t) {
            std::vector<DepthFrame> frames;
            for (int k = 0; k < t.cameras; ++k) {
                // A scene takes precedence over stillScene, so the cache below stays unused while
                // one is set.
                if (t.config.scene) {
                    frames.push_back(t.config.scene->depthFrame(t.config, k, t.timestamp));
                    continue;
                }
                if (!t.config.stillScene) {
                    frames.push_back(syntheticDepthFrame(t.config, k, t.sequence, t.timestamp));
                    continue;
                }
                // Cameras are visited in ascending order, so one push per missing index puts frame
                // k at position k. If the group grows from two to three cameras during the call,
                // just k = 2 is drawn anew.
                if (static_cast<int>(still.size()) <= k) still.push_back(syntheticDepthFrame(t.config, k, 0, 0));
                frames.push_back(still[static_cast<std::size_t>(k)]);
                // The cached frame was drawn with timestamp 0. Stamping the copy lets time advance
                // while the picture stays the same.
                frames.back().set_timestamp(t.timestamp);
            }
            return frames;
        });
    }

    grpc::Status StreamRGBFrames(grpc::ServerContext *ctx, const RGBStreamRequest *req,
                                 grpc::ServerWriter<RGBFrame> *writer) override {
        // Positions within the group, counted from 0; an empty request means all cameras.
        // Positions past the last camera match nothing, so a tick may produce no frames at all.
        const std::set<int> wanted(req->camera_indices().begin(), req->camera_indices().end());
        return serve(ctx, *req, StreamKind::Rgb, writer, [&wanted](const Tick &t) {
            std::vector<RGBFrame> frames;
            for (int k = 0; k < t.cameras; ++k) {
                if (!wanted.empty() && !wanted.count(k)) continue;
                RGBFrame frame;
                // A scene can decline a camera by returning false; the synthetic frame then fills
                // in.
                if (!t.config.scene || !t.config.scene->rgbFrame(t.config, k, t.timestamp, frame))
                    frame = syntheticRgbFrame(t.config, k, t.sequence, t.timestamp);
                frames.push_back(std::move(frame));
            }
            return frames;
        });
    }

    grpc::Status StreamAlgoResult(grpc::ServerContext *ctx, const AlgoResultChannelConfig *req,
                                  grpc::ServerWriter<AlgoResult> *writer) override {
        return serve(ctx, *req, StreamKind::AlgoResult, writer, [req](Tick &t) {
            // Scripted messages go out as they were given: neither the channel configuration nor
            // chunking touches them. The move is why this callback takes a mutable Tick.
            if (!t.scripted.empty()) return std::move(t.scripted);
            AlgoResult result;
            // A scene's result belongs to the newest depth frame, as a camera computes it from one.
            const std::uint64_t from = t.depthTimestamp ? t.depthTimestamp : t.timestamp;
            if (!t.config.scene || !t.config.scene->algoResult(t.config, t.algorithmParams, t.sequence, from, result))
                result = syntheticAlgoResult(t.config, t.sequence, t.timestamp);
            // Applied to the whole result, before it is cut into chunks.
            applyChannelConfig(result, *req);
            const auto mode = t.config.resultMode;
            // In Alternate mode the sequence decides: ticks 0, 2 and 4 are sent whole, ticks 1 and
            // 3 in chunks.
            const bool chunked = mode == FakeStreamConfig::ResultMode::Chunked ||
                                 (mode == FakeStreamConfig::ResultMode::Alternate && t.sequence % 2 == 1);
            return chunked ? chunkAlgoResult(result, req->chunk_bytes()) : std::vector<AlgoResult>{result};
        });
    }

    grpc::Status TriggerAlgorithmOnce(grpc::ServerContext *ctx, const TriggerAlgorithmOnceRequest *req,
                                      TriggerAlgorithmOnceResponse *rep) override {
        const grpc::Status status = groupCall(ctx, *req, *rep, [&](FakeCameraGroup &) {
            // A trigger makes one extra result on the open result streams.
            if (rt_->active[static_cast<int>(StreamKind::AlgoResult)] > 0) ++rt_->pendingTriggers;
            return setStatus(rep->mutable_status(), 0);
        });
        // Wakes the waiting streams now instead of at their next poll.
        core_.changed.notify_all();
        return status;
    }

    // Acknowledges the id without storing it. A removed group still fails the call through
    // groupCall.
    grpc::Status SetWorkId(grpc::ServerContext *ctx, const SetWorkIdRequest *req, Response *rep) override {
        return groupCall(ctx, *req, *rep, [&](FakeCameraGroup &) { return setStatus(rep->mutable_status(), 0); });
    }

    grpc::Status SetParamWithPose(grpc::ServerContext *ctx, const ParamWithPose *req, Response *rep) override {
        // Depending on the state, the request replaces the stored record outright or is merged
        // into it part by part. The running algorithm and its runtime status are updated by the
        // merge alone.
        return groupCall(ctx, *req, *rep, [&](FakeCameraGroup &g) {
            if (core_.state.setParamReplacesRecord)
                *g.info.mutable_param_with_pose() = *req;
            else
                mergeParamWithPose(g, *req);
            return setStatus(rep->mutable_status(), 0);
        });
    }

    grpc::Status GetParamWithPose(grpc::ServerContext *ctx, const Empty *req, ParamWithPose *rep) override {
        return groupCall(ctx, *req, *rep, [&](FakeCameraGroup &g) {
            *rep = groupView(core_.state, g).param_with_pose();
            return grpc::Status::OK;
        });
    }

    grpc::Status GetBaseCameraStatus(grpc::ServerContext *ctx, const GetBaseCameraStatusRequest *req,
                                     GetBaseCameraStatusResponse *rep) override {
        return groupCall(ctx, *req, *rep, [&](FakeCameraGroup &g) {
            // These are camera indices taken from the statuses, not positions within the group as
            // in StreamRGBFrames. An empty set selects all of them.
            const std::set<int> wanted(req->camera_indices().begin(), req->camera_indices().end());
            for (const auto &status : baseStatuses(g))
                if (wanted.empty() || wanted.count(status.camera_index())) *rep->add_status_list() = status;
            return setStatus(rep->mutable_status(), 0);
        });
    }

    grpc::Status CameraPing(grpc::ServerContext *ctx, const CameraPingRequest *req, CameraPingResponse *rep) override {
        return groupCall(ctx, *req, *rep, [&](FakeCameraGroup &g) {
            rep->set_server_time_ms(core_.nowMs());
            rep->set_camera_running(g.cameraRunning);
            if (req->include_base_status())
                for (const auto &status : baseStatuses(g)) *rep->add_status_list() = status;
            return setStatus(rep->mutable_status(), 0);
        });
    }

    grpc::Status GetAlgorithmStatus(grpc::ServerContext *ctx, const Empty *req,
                                    GetAlgorithmStatusResponse *rep) override {
        return groupCall(ctx, *req, *rep, [&](FakeCameraGroup &g) {
            for (const auto &item : g.algorithmStatus) *rep->add_items() = item;
            return setStatus(rep->mutable_status(), 0);
        });
    }

private:
    // Looks the group up again on each call, because the service can outlive its group; a removed
    // one gives UNAVAILABLE. The body's reference points into the state and must not be kept after
    // the call.
    template <typename Reply, typename Body>
    grpc::Status groupCall(grpc::ServerContext *ctx, const google::protobuf::Message &request, Reply &reply,
                           Body &&body) {
        return core_.unary(ctx, rt_->cameraIndex, request, reply, [&](FakeCenterState &s) {
            FakeCameraGroup *g = findGroup(s, rt_->cameraIndex);
            if (!g) return grpc::Status(grpc::StatusCode::UNAVAILABLE, "camera group removed");
            return body(*g);
        });
    }

    // Follows the order of the group's ids. An id without a base camera is skipped, so the result
    // can be shorter than the id list.
    std::vector<BaseCameraStatus> baseStatuses(const FakeCameraGroup &g) const {
        std::vector<BaseCameraStatus> out;
        for (const auto &id : g.baseCameraIds)
            if (const FakeBaseCamera *c = findBaseCamera(core_.state, id)) out.push_back(statusView(*c, core_.nowMs()));
        return out;
    }

    // The stored document of the algorithm the stream runs now, or an empty string when the group
    // has none for that type.
    static std::string runningParams(const FakeCameraGroup &g) {
        for (const auto &p : g.info.param_with_pose().params())
            if (p.algorithm_type() == g.stream.algorithmType) return p.param_json();
        return std::string();
    }

    // Parts the client leaves out keep their values: a pose travels only with all six values, and parameters and
    // switches replace those of their own algorithm type.
    void mergeParamWithPose(FakeCameraGroup &g, const ParamWithPose &update) {
        auto *pose = g.info.mutable_param_with_pose();
        if (update.global_matrix().matrix_size() == 6) *pose->mutable_global_matrix() = update.global_matrix();
        for (const auto &e : update.extrinsics()) {
            if (auto *old =
                    findByKey<Extrinsic>(*pose->mutable_extrinsics(), e.camera_index(), &Extrinsic::camera_index))
                *old = e;
            else
                *pose->add_extrinsics() = e;
        }
        for (const auto &p : update.params()) {
            if (auto *old = findByKey<AlgorithmParam>(*pose->mutable_params(), p.algorithm_type(),
                                                      &AlgorithmParam::algorithm_type))
                *old = p;
            else
                *pose->add_params() = p;
        }
        for (const auto &sw : update.switches()) {
            if (auto *old = findByKey<AlgorithmSwitch>(*pose->mutable_switches(), sw.algorithm_type(),
                                                       &AlgorithmSwitch::algorithm_type))
                *old = sw;
            else
                *pose->add_switches() = sw;
            // The cast gives findByKey the same key type as the int getter of the runtime status.
            auto *status = findByKey<AlgorithmRuntimeStatus>(g.algorithmStatus, static_cast<int>(sw.algorithm_type()),
                                                             &AlgorithmRuntimeStatus::algorithm_type);
            if (!status) {
                // First switch seen for this type: its status entry starts as created and
                // initialized, and the enabled flag is set below for new and old entries alike.
                g.algorithmStatus.emplace_back();
                status = &g.algorithmStatus.back();
                status->set_algorithm_type(sw.algorithm_type());
                status->set_created(true);
                status->set_initialized(true);
            }
            status->set_enabled(sw.enable());
            // A center keeps one document per algorithm type of the group: a type switched on for the first time
            // starts from its default, and a type switched off keeps its document for the next time.
            if (sw.enable() && !findByKey<AlgorithmParam>(*pose->mutable_params(), sw.algorithm_type(),
                                                          &AlgorithmParam::algorithm_type)) {
                auto *param = pose->add_params();
                param->set_algorithm_type(sw.algorithm_type());
                param->set_param_json(defaultParamJson(core_.state, sw.algorithm_type()));
            }
        }
        // The first enabled switch in stored order, not in the order of the update, picks the
        // algorithm of the stream. With 3 off, 5 on and 7 on, the stream runs 5. When none is
        // enabled, the previous algorithm stays.
        for (const auto &sw : pose->switches()) {
            if (sw.enable() && sw.algorithm_type() > 0) {
                g.stream.algorithmType = sw.algorithm_type();
                g.stream.algorithmName = algorithmKey(sw.algorithm_type());
                break;
            }
        }
    }

    // One server stream: every tick produces the messages of one moment until the client leaves, the server ends
    // the stream, or the configured message count is reached.
    template <typename Request, typename Message, typename Produce>
    grpc::Status serve(grpc::ServerContext *ctx, const Request &request, StreamKind kind,
                       grpc::ServerWriter<Message> *writer, Produce &&produce) {
        CallScope call = core_.beginCall(ctx, rt_->cameraIndex, &request);
        if (auto failed = core_.preamble(ctx, call)) return *failed;
        const int k = static_cast<int>(kind);
        // Epoch of this kind at the time of opening. Once rt_->epoch[k] differs, the loop ends the
        // stream with OK, so raising it ends the open streams and leaves later ones alone.
        int epoch = 0;
        {
            std::lock_guard lock(core_.mutex);
            ++rt_->opened[k];
            ++rt_->active[k];
            epoch = rt_->epoch[k];
        }
        core_.changed.notify_all();
        // Lowers the active count on every way out of serve. The loop takes its lock in an inner
        // block, so that lock is already released when this destructor takes the mutex again.
        struct Closer {
            FakeCenterCore &core;
            GroupRuntime &rt;
            int k;
            ~Closer() {
                {
                    std::lock_guard lock(core.mutex);
                    --rt.active[k];
                }
                core.changed.notify_all();
            }
        } closer{core_, *rt_, k};

        int sent = 0;
        std::uint64_t sequence = 0;
        std::uint64_t lastTimestamp = 0;
        // Already due, so a periodic stream sends its first tick without waiting an interval.
        auto due = Clock::now();
        for (;;) {
            Tick tick;
            {
                std::unique_lock lock(core_.mutex);
                for (;;) {
                    // An end from the server side is checked first and reports OK, even if the
                    // client has cancelled as well.
                    if (core_.stopping || rt_->closing || rt_->epoch[k] != epoch) return grpc::Status::OK;
                    if (ctx->IsCancelled()) return grpc::Status(grpc::StatusCode::CANCELLED, "stream cancelled");
                    // Looked up on each pass, since the group may be removed while the stream
                    // waits or writes.
                    FakeCameraGroup *g = findGroup(core_.state, rt_->cameraIndex);
                    if (!g) return grpc::Status(grpc::StatusCode::UNAVAILABLE, "camera group removed");
                    const bool results = kind == StreamKind::AlgoResult;
                    // Depth and colour streams run on the interval; a result stream does so only
                    // with periodicResults, and otherwise waits for scripts and triggers.
                    const bool periodic = !results || g->stream.periodicResults;
                    const bool scripted = results && !g->scriptedResults.empty();
                    const bool triggered = results && rt_->pendingTriggers > 0;
                    const auto now = Clock::now();
                    if (scripted || triggered || (periodic && now >= due)) {
                        // A copy, so that producing and writing need no lock and a change of the
                        // configuration takes effect from the next tick.
                        tick.config = g->stream;
                        if (results && g->stream.scene) tick.algorithmParams = runningParams(*g);
                        tick.cameras = std::max<int>(1, static_cast<int>(g->baseCameraIds.size()));
                        // Scripted results come before triggers, and both before the interval.
                        // Emptying the queue hands the whole batch to this one stream. Neither of
                        // the two moves due, so they come in addition to the periodic results.
                        if (scripted)
                            tick.scripted = std::exchange(g->scriptedResults, {});
                        else if (triggered)
                            --rt_->pendingTriggers;
                        else {
                            // Advancing from due rather than from now keeps the pace from
                            // drifting. With an interval of 100, due 1000 and now 1005, the next
                            // tick is due at 1100. At now 1250, due becomes 1250: one tick follows
                            // at once and the missed one is dropped.
                            due += std::chrono::milliseconds(std::max(1, g->stream.intervalMs));
                            if (due < now) due = now; // a slow reader gets the newest scene, not a backlog
                        }
                        // Two ticks at clock time 5000 get 5000 and 5001.
                        tick.timestamp = std::max(core_.nowMs(), lastTimestamp + 1);
                        // Kept in the group's runtime, so result streams can refer to a frame sent
                        // by a separate depth stream. It stays 0 until the first depth tick.
                        if (kind == StreamKind::Depth) rt_->lastDepthTimestamp = tick.timestamp;
                        tick.depthTimestamp = rt_->lastDepthTimestamp;
                        // A scripted whole result without a timestamp is computed from the newest depth frame.
                        for (AlgoResult &result : tick.scripted) {
                            // Chunks are left alone; the timestamp is filled in for whole results
                            // only.
                            if (result.timestamp() == 0 && !result.has_chunk())
                                result.set_timestamp(rt_->lastDepthTimestamp);
                        }
                        break;
                    }
                    auto wake = now + kStreamPoll;
                    if (periodic) wake = std::min(wake, due);
                    core_.changed.wait_until(lock, wake);
                }
            }
            tick.sequence = sequence++;
            lastTimestamp = tick.timestamp;
            // Runs without the lock, so a client that reads slowly does not hold up other calls.
            for (auto &message : produce(tick)) {
                if (auto failed = core_.writeOne(ctx, call, writer, message, sent)) return *failed;
                // Counts messages, not ticks, and may stop within a tick. With three cameras and a
                // limit of 4, the stream ends after the first frame of the second tick.
                if (tick.config.maxMessages > 0 && sent >= tick.config.maxMessages) return grpc::Status::OK;
            }
        }
    }

    FakeCenterCore &core_;
    // Shared ownership keeps the counters alive for as long as this service and its streams use
    // them.
    std::shared_ptr<GroupRuntime> rt_;
};

} // namespace

// The caller owns the service. It keeps a reference to core, which therefore has to outlive it.
std::unique_ptr<grpc::Service> makeCameraService(FakeCenterCore &core, std::shared_ptr<GroupRuntime> runtime) {
    return std::make_unique<CameraServiceImpl>(core, std::move(runtime));
}

} // namespace rq6test::detail
