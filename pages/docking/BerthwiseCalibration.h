#pragma once

// The core of the near/far docking calibration, free of widgets and of the network: the state record with its
// guarded transitions and the freshness test of an arriving result, the near-sample check and the two-sample solve,
// and the small transform functions they use. The failure sentences are fixed: the calibration panel translates by
// them.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace rq6ui {

// Row-major 4x4 rigid transform, camera to vehicle (p' = R p + t), millimetres.
struct Transform4 {
    std::array<double, 16> m{};
    double operator()(int row, int column) const { return m[static_cast<std::size_t>(row * 4 + column)]; }
    double &operator()(int row, int column) { return m[static_cast<std::size_t>(row * 4 + column)]; }
};

// The window's counters at one moment.
struct CaptureMark {
    std::uint64_t resultCount = 0;
    std::uint64_t frameSeq = 0;
    std::uint64_t newestTimestamp = 0;
    std::uint64_t configEpoch = 0;
};

// An arriving docking result and the buffered depth frame it was computed from.
struct CaptureArrival {
    std::uint64_t resultCount = 0;
    std::uint64_t resultTimestamp = 0;
    std::uint64_t frameSeq = 0;
    std::uint64_t frameTimestamp = 0;
    std::uint64_t frameEpoch = 0;
};

struct BerthwiseCalibrationState {
    enum State : std::int32_t {
        Idle = 0,
        Preparing = 1,
        ReadyNear = 2,
        NearRequested = 3,
        NearReceived = 4,
        ReadyFar = 5,
        FarRequested = 6,
        FarReceived = 7,
        Solved = 8,
        Applying = 9,
        Restoring = 10,
        Applied = 11,
        Ended = 12,
    };

    std::int32_t state = Idle;
    std::uint64_t resultCountAtClick = 0;
    std::uint64_t frameSeqAtClick = 0;
    std::uint64_t newestTimestampAtClick = 0;
    std::uint64_t epochAtClick = 0;
    std::uint64_t frozenEpoch = 0;

    // Each returns whether the transition happened; a refused one changes nothing.
    bool reset();
    bool markPrepared(const CaptureMark &mark);
    bool requestCapture(const CaptureMark &mark);
    bool acceptArrival(const CaptureArrival &arrival);
    bool completeCapture();
    bool beginApply();
    bool markApplied();
    bool undoCapture();
    // Whether the arrival is the sample of the latest capture request (the five freshness conditions).
    bool isFresh(const CaptureArrival &arrival) const;

private:
    void copyClick(const CaptureMark &mark);
};

struct BerthwiseNearFarInput {
    std::string nearResultJson;
    std::string farResultJson;
    float rotationCenterDistance = 0.0f;
    std::string frozenParamsJson;
};

struct BerthwiseCalibrationSolution {
    std::int32_t status = 0; // 0 success, -3 failure (-2: readback mismatch of a deploy)
    Transform4 transform;
    std::string message;
};

struct BerthwiseGroundInfo {
    bool p3dGround = false;
    double estimatedYMm = 0.0;
    double usedYMm = 0.0;
    std::string heightReference;
};

struct BerthwiseNearFarDiagnostics {
    double spanMm = 0.0;
    double lateralMm = 0.0;
    double pitchCorrectionDeg = 0.0;
    BerthwiseGroundInfo nearGround;
    BerthwiseGroundInfo farGround;
};

// Nothing escapes these two: every failure, the JSON library's included, becomes status -3 with its text.
BerthwiseCalibrationSolution solveBerthwiseNearFar(const BerthwiseNearFarInput &input,
                                                   BerthwiseNearFarDiagnostics *diagnostics = nullptr);
BerthwiseCalibrationSolution checkBerthwiseNearSample(const std::string &nearResultJson,
                                                      const std::string &frozenParamsJson,
                                                      BerthwiseGroundInfo *ground = nullptr);

Transform4 poseToTransform(const std::vector<float> &pose, bool wireRadians);
Transform4 identityTransform();
bool isRigidTransform(const Transform4 &transform, double tolerance);
// Throws BerthwiseError "calibration produced non-finite transform" for a non-finite input.
Transform4 composeTransform(const std::array<double, 9> &rotation, const std::array<double, 3> &translation);
// 3D distance between the first and third leg centre of the selected pallet; throws on a missing or bad number.
double berthwiseLegSpan(const nlohmann::json &pallet);

} // namespace rq6ui
