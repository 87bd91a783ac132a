#pragma once

// Switching a camera group to another algorithm: the checks and the record (widget-free), and the background call
// that sends it. The call checks the stream epoch under the camera client's mutex, so that a switch queued behind
// another call never reaches a camera group selected in the meantime.

#include "live/RunState.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

namespace algPlatformGrpc {
class CameraClient;
}

namespace rq6ui {

struct AlgorithmSwitchPlan {
    enum class Kind {
        Refuse,        // log `logLine` (and show `warning` when set)
        AlreadyActive, // log `logLine`
        EnableCurrent, // the current algorithm is only disabled: enable it
        Send,          // send `record`
    };
    Kind kind = Kind::Refuse;
    QString logLine;
    QString warningTitle;
    QString warning;
    algPlatform::GrpcTypes::ParamWithPose record;
};

// Why a switch to type 0 or below (the generic type, or no selection) does nothing, for the record.
QString algorithmSwitchNeedsAType();

// The checks after the permission check: connection, type (a type of 0 or less is refused with its reason), the
// current algorithm, the volume region limit; then
// the record with every known type switched off but the target, and the target's cached parameters. The volume
// document is counted and sent in the form `volumeWireText` gives it (normalised, without local offsets) when set.
AlgorithmSwitchPlan planAlgorithmSwitch(int target, int currentType, bool cameraConnected,
                                        const AlgorithmRunFlags &flags, const QHash<int, QByteArray> &paramsByAlgorithm,
                                        const std::vector<int> &knownTypes,
                                        const std::function<QByteArray(const QByteArray &)> &volumeWireText = {});

struct AlgorithmSwitchOutcome {
    algPlatform::GrpcTypes::Status status{-1, "not connected"};
    bool stale = false; // another camera group was selected before the call could be made: nothing was sent
};

// Background body: under the client's mutex, sends the record unless the stream epoch moved away from `epoch`.
AlgorithmSwitchOutcome runAlgorithmSwitch(algPlatformGrpc::CameraClient &client, std::mutex &clientMutex,
                                          const std::atomic<std::uint64_t> &streamEpoch, std::uint64_t epoch,
                                          bool connected, const algPlatform::GrpcTypes::ParamWithPose &record,
                                          int timeoutMs = 90000);

} // namespace rq6ui
