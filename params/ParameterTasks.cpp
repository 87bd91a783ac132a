/*
 * Runs the blocking client calls and turns every outcome, exceptions included, into a status the
 * caller can inspect. The camera calls follow one pattern: take the client's mutex, compare the
 * stream epoch, then talk to the device. The work mode switch and the docking pose deploy read the
 * device's record and write it back under a single lock, so no other user of that mutex can get in
 * between. The version query goes to the center client and compares no epoch.
 */
#include "params/ParameterTasks.h"

#include "client/CameraClient.h"
#include "client/CenterClient.h"
#include "live/ResultReaders.h"
#include "pages/docking/BerthwiseDocument.h"

#include <exception>
#include "client/AlgorithmIds.h"

namespace rq6ui {

namespace gt = algPlatform::GrpcTypes;

namespace {


// An exception becomes code -1 with its text, so callers have one failure path. The bodies name
// gt::Status as their return type because a braced {-1, "..."} gives a lambda nothing to deduce
// from.
template <typename Body> gt::Status guarded(Body &&body) {
    try {
        return body();
    } catch (const std::exception &e) {
        return {-1, e.what()};
    } catch (...) {
        return {-1, "unknown failure"};
    }
}

} // namespace

ParamFetchOutcome runParameterFetch(algPlatformGrpc::CameraClient &client, std::mutex &clientMutex,
                                    const std::atomic<std::uint64_t> &streamEpoch, std::uint64_t epoch, int timeoutMs) {
    ParamFetchOutcome out;
    out.status = guarded([&]() -> gt::Status {
        const std::lock_guard<std::mutex> lock(clientMutex);
        // Tested after the lock is held, since the wait can outlast a change of group. A fetch
        // queued under epoch 4 behind a long deploy finds epoch 5 and stops here; a test before
        // the lock would have let it through.
        if (streamEpoch.load() != epoch) return {-1, "not connected"};
        gt::ParamWithPose record;
        const gt::Status status = client.getParamWithPose(record, timeoutMs);
        // On failure the outcome keeps its empty record, so a partly filled one does not reach the
        // cache.
        if (status.code == 0) out.record = std::move(record);
        return status;
    });
    return out;
}

gt::Status runParameterSend(algPlatformGrpc::CameraClient &client, std::mutex &clientMutex,
                            const std::atomic<std::uint64_t> &streamEpoch, std::uint64_t epoch,
                            const gt::ParamWithPose &record, int timeoutMs) {
    return guarded([&]() -> gt::Status {
        const std::lock_guard<std::mutex> lock(clientMutex);
        if (streamEpoch.load() != epoch) return {-1, "not connected"};
        return client.setParamWithPose(record, timeoutMs);
    });
}

WorkModeOutcome runWorkModeSwitch(algPlatformGrpc::CameraClient &client, std::mutex &clientMutex,
                                  const std::atomic<std::uint64_t> &streamEpoch, std::uint64_t epoch,
                                  const std::string &mode) {
    WorkModeOutcome out;
    out.status = guarded([&]() -> gt::Status {
        const std::lock_guard<std::mutex> lock(clientMutex);
        if (streamEpoch.load() != epoch) return {-1, "not connected"};
        gt::ParamWithPose read;
        const gt::Status status = client.getParamWithPose(read, kParamFetchTimeoutMs);
        if (status.code != 0) return status;
        // Both pointers refer into `read`, which must outlive them; the first entry of the docking
        // type wins.
        const gt::AlgorithmParam *param = nullptr;
        const gt::AlgorithmSwitch *docking = nullptr;
        for (const auto &p : read.params)
            if (!param && p.algorithm_type == kDocking) param = &p;
        for (const auto &s : read.switches)
            if (!docking && s.algorithm_type == kDocking) docking = &s;
        // A missing entry gives a discarded value, which is not an object, so one check covers
        // missing and malformed documents.
        json doc = param ? parseResultJson(param->param_json) : json(json::value_t::discarded);
        if (!doc.is_object() || !docking) return {-1, "Berthwise parameters or switch state are missing or invalid"};
        doc["pipeline"] = mode;
        const QByteArray text = sanitizeBerthwiseParams(QByteArray::fromStdString(compactJson(doc)));
        gt::ParamWithPose record;
        record.params.push_back({kDocking, text.toStdString()});
        // The switch goes back as it was read, so changing the mode does not turn the algorithm on
        // or off.
        record.switches.push_back(*docking);
        // Set before the call, so it is filled even when the send fails; the status tells whether
        // the device took it.
        out.sentText = text;
        return client.setParamWithPose(record, kParamDeployTimeoutMs);
    });
    return out;
}

ExtrinsicDeployOutcome runExtrinsicDeploy(algPlatformGrpc::CameraClient &client, std::mutex &clientMutex,
                                          const std::atomic<std::uint64_t> &streamEpoch, std::uint64_t epoch,
                                          gt::ParamWithPose record, bool dockingGlobal, int type,
                                          const std::array<float, 3> &translation) {
    ExtrinsicDeployOutcome out;
    out.status = guarded([&]() -> gt::Status {
        const std::lock_guard<std::mutex> lock(clientMutex);
        if (streamEpoch.load() != epoch) return {-1, "not connected"};
        // Starts from the device's own document and not the cached one, so parameter edits not yet
        // deployed do not travel with a pose.
        if (dockingGlobal) {
            gt::ParamWithPose read;
            const gt::Status status = client.getParamWithPose(read, kParamFetchTimeoutMs);
            if (status.code != 0) return status;
            QByteArray text;
            for (const auto &p : read.params)
                if (p.algorithm_type == type) {
                    text = writeBerthwiseTranslation(QByteArray::fromStdString(p.param_json), translation);
                    break;
                }
            // Empty both when the record has no entry of this type and when the translation could
            // not be written into it.
            if (text.isEmpty()) return {-1, "Berthwise device parameters are missing or invalid"};
            record.params.push_back({type, text.toStdString()});
            out.sentDockingText = text;
        }
        return client.setParamWithPose(record, kParamDeployTimeoutMs);
    });
    return out;
}

VersionOutcome runAlgorithmVersionQuery(algPlatformGrpc::CenterClient &client, std::mutex &clientMutex, int type) {
    VersionOutcome out;
    out.status = guarded([&]() -> gt::Status {
        const std::lock_guard<std::mutex> lock(clientMutex);
        // The version is written straight into the outcome, so it should be read only when the
        // status code is 0.
        return client.getAlgorithmVersion(type, out.version, kAlgorithmVersionTimeoutMs);
    });
    return out;
}

} // namespace rq6ui
