// The near/far docking calibration: generated truth returns through the solve, every plausibility boundary, the
// state record's transitions and the freshness test.

#include "pages/docking/BerthwiseCalibration.h"
#include "pages/docking/BerthwiseReadback.h"
#include "support/BerthwiseDocuments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace rq6ui;
using rq6test::BerthwiseRig;

namespace {

// Pairs the pose level written into the result documents with the frozen settings that go with it,
// so a test can run the same rig through both kinds of sample.
struct Level {
    const char *poseLevel;
    std::string params;
};

const Level kLevels[] = {{"legacy_p3d", rq6test::frozenP3dSettings()}, {"p3d_mask", R"({"pipeline":"ai"})"}};

// Builds both samples from the same rig, near with pallet(false) and far with pallet(true). The
// default centre distance of 350 has to match the one passed to truthOf, or the forward
// translation will differ.
BerthwiseNearFarInput inputOf(const BerthwiseRig &rig, const Level &level, float centerDistance = 350.0f) {
    BerthwiseNearFarInput input;
    input.nearResultJson = rq6test::berthwiseV3Document(rig.pallet(false), level.poseLevel).dump();
    input.farResultJson = rq6test::berthwiseV3Document(rig.pallet(true), level.poseLevel).dump();
    input.rotationCenterDistance = centerDistance;
    input.frozenParamsJson = level.params;
    return input;
}

// The truth in the solve's frame: the rig's camera-to-vehicle rotation, the near pallet centred laterally, no
// vertical offset, the forward axis shifted by the rotation-centre distance.
Transform4 truthOf(const BerthwiseRig &rig, double centerDistance) {
    const auto &r = rig.cameraToVehicle;
    const rq6test::Vec3 p = rig.pallet(false).reference;
    // The near reference point's sideways coordinate after the rotation. Its negative becomes the
    // translation, which brings the near pallet to zero: without rotation, a point at 35 mm gives
    // -35.
    const double placedX = r[0] * p[0] + r[1] * p[1] + r[2] * p[2];
    return composeTransform(r, {-placedX, 0.0, -centerDistance});
}

// Takes two tolerances because rotation entries have no unit while the translation is in
// millimetres. Compares the upper three rows; the bottom row is left to isRigidTransform.
void expectTransformNear(const Transform4 &actual, const Transform4 &expected, double rotationTolerance,
                         double translationTolerance, const std::string &label) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(actual(i, j), expected(i, j), rotationTolerance) << label;
        EXPECT_NEAR(actual(i, 3), expected(i, 3), translationTolerance) << label;
    }
}

} // namespace

TEST(BerthwiseSolve, GeneratedMountsReturnTheirTruth) {
    struct Mount {
        double pitch, yaw, roll;
    };
    const Mount mounts[] = {{0, 0, 0},   {25, 0, 0},   {-25, 0, 0}, {0, 10, 0},  {0, -10, 0},
                            {25, 10, 0}, {-25, -10, 0}, {12, -7, 0}, {0, 0, 15}, {0, 0, -20}};
    for (const Level &level : kLevels) {
        for (const Mount &mount : mounts) {
            BerthwiseRig rig;
            // A roll other than zero replaces pitch and yaw instead of joining them, so a table
            // row must not set roll together with the others. Their combination is not solved
            // exactly and has its own test below.
            rig.cameraToVehicle = mount.roll != 0.0 ? rq6test::rotationZ(mount.roll)
                                                    : rq6test::multiply(rq6test::rotationX(mount.pitch),
                                                                        rq6test::rotationY(mount.yaw));
            rig.lateralMm = 35.0;
            // The drift stays under the 30 mm at which a warning begins, which is why the message
            // is expected to be empty; it still has to appear in the diagnostics as the lateral
            // difference.
            rig.driftMm = 12.0;
            rig.retreatMm = 650.0;
            const std::string label = std::string(level.poseLevel) + " pitch " + std::to_string(mount.pitch) +
                                      " yaw " + std::to_string(mount.yaw) + " roll " + std::to_string(mount.roll);

            BerthwiseNearFarDiagnostics diagnostics;
            const BerthwiseCalibrationSolution solution = solveBerthwiseNearFar(inputOf(rig, level), &diagnostics);
            ASSERT_EQ(solution.status, 0) << label << ": " << solution.message;
            EXPECT_EQ(solution.message, "") << label;
            expectTransformNear(solution.transform, truthOf(rig, 350.0), 1e-6, 0.01, label);
            EXPECT_NEAR(diagnostics.spanMm, 650.0, 1e-6) << label;
            EXPECT_NEAR(diagnostics.lateralMm, 12.0, 1e-6) << label;
            // Only the size of the correction is compared, so this check does not fix its sign.
            EXPECT_NEAR(std::fabs(diagnostics.pitchCorrectionDeg), std::fabs(mount.pitch), 1e-6) << label;
            EXPECT_EQ(diagnostics.nearGround.p3dGround, std::string(level.poseLevel) == "legacy_p3d") << label;

            // On to the wire and back, in both wire units and every mounting turn.
            for (bool radians : {false, true}) {
                for (int orientation : {-1, 0, 1, 2, 3, 4}) {
                    const Transform4 mounted = applyMountOrientation(solution.transform, orientation);
                    const std::vector<float> pose = transformToExtrinsicPose(mounted, radians);
                    ASSERT_EQ(pose.size(), 6u) << label;
                    // The pose passes through single-precision floats, so the rotation tolerance
                    // is ten times wider than the one used on the solved transform itself.
                    expectTransformNear(poseToTransform(pose, radians), mounted, 1e-5, 0.01, label);
                }
            }
        }
    }
}

TEST(BerthwiseSolve, PitchWithRollIsApproximate) {
    // The normal comes from the yaw alone, so a mount with pitch and roll is not solved exactly; the size of the
    // error at 20° pitch and 2° roll is what the closing note of this method quotes.
    BerthwiseRig rig;
    rig.cameraToVehicle = rq6test::multiply(rq6test::rotationX(20.0), rq6test::rotationZ(2.0));
    const BerthwiseCalibrationSolution solution = solveBerthwiseNearFar(inputOf(rig, kLevels[1]));
    ASSERT_EQ(solution.status, 0) << solution.message;
    const Transform4 truth = truthOf(rig, 350.0);
    // Summing the products of matching entries gives the trace of the rotation between the two,
    // which is 1 + 2 cos(angle). A trace of 3 therefore means no difference at all.
    double trace = 0.0;
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) trace += solution.transform(i, k) * truth(i, k);
    // Rounding can lift the cosine slightly above 1, where acos would return NaN; the minimum
    // prevents that.
    const double angleDeg = std::acos(std::min(1.0, (trace - 1.0) / 2.0)) * 180.0 / M_PI;
    const double shift = std::fabs(solution.transform(0, 3) - truth(0, 3));
    // The lower limit is deliberate: if the solve ever handled pitch with roll exactly, this would
    // fail and call for the description above to be updated.
    EXPECT_GT(angleDeg, 0.1);
    EXPECT_LT(angleDeg, 2.0);
    RecordProperty("rotation_error_deg", std::to_string(angleDeg));
    RecordProperty("lateral_error_mm", std::to_string(shift));
    std::printf("pitch 20, roll 2: rotation error %.3f deg, lateral translation error %.2f mm\n", angleDeg, shift);
}

TEST(BerthwiseSolve, PlausibilityBoundaries) {
    struct Case {
        const char *name;
        void (*change)(BerthwiseRig &);
        const char *expected; // status 0 when empty; the warning as message where it applies
        bool success;
    };
    const char *retreat = "near/far retreat distance must be within 400-800 mm";
    const char *warn = "near/far lateral Y difference is at least 30 mm; align with the pallet and retreat straight";
    // Retreat accepts both of its ends. Drift goes by size regardless of sign, warns from 30 mm
    // and blocks from 50 mm. The spans are compared relative to the larger one: 110 / 1110 is 9.9
    // % and passes, 112 / 1112 is 10.07 % and fails, whereas dividing by 1000 would refuse both.
    const Case cases[] = {
        {"retreat 400", [](BerthwiseRig &r) { r.retreatMm = 400.0; }, "", true},
        {"retreat 800", [](BerthwiseRig &r) { r.retreatMm = 800.0; }, "", true},
        {"retreat 399.9", [](BerthwiseRig &r) { r.retreatMm = 399.9; }, retreat, false},
        {"retreat 800.1", [](BerthwiseRig &r) { r.retreatMm = 800.1; }, retreat, false},
        {"drift 30", [](BerthwiseRig &r) { r.driftMm = 30.0; }, warn, true},
        {"drift -49", [](BerthwiseRig &r) { r.driftMm = -49.0; }, warn, true},
        {"drift 50", [](BerthwiseRig &r) { r.driftMm = 50.0; },
         "near/far lateral Y difference is at least 50 mm; calibration blocked", false},
        {"spans 1000/1110", [](BerthwiseRig &r) { r.farLegSpanMm = 1110.0; }, "", true},
        {"spans 1000/1112", [](BerthwiseRig &r) { r.farLegSpanMm = 1112.0; },
         "near/far leg spans differ by more than 10%", false},
        {"transverse 2.9", [](BerthwiseRig &r) { r.farYawOffsetDeg = 2.9; }, "", true},
        {"transverse 3.1", [](BerthwiseRig &r) { r.farYawOffsetDeg = 3.1; },
         "near/far transverse directions differ by more than 3 degrees", false},
        {"far nearer", [](BerthwiseRig &r) { r.retreatMm = -600.0; },
         "far sample must be farther away; near/far baseline is degenerate", false},
        {"straight down", [](BerthwiseRig &r) { r.retreatMm = 0.0; r.verticalRetreatMm = 500.0; },
         "far sample must be farther away; near/far baseline is degenerate", false},
    };
    // Every row starts from a fresh default rig and changes one aspect, so the defaults must
    // themselves pass every check. In the last row the camera moves 500 mm vertically and none
    // along the ground, and that does not count as a retreat.
    for (const Case &c : cases) {
        BerthwiseRig rig;
        c.change(rig);
        BerthwiseNearFarDiagnostics diagnostics;
        const BerthwiseCalibrationSolution solution = solveBerthwiseNearFar(inputOf(rig, kLevels[0]), &diagnostics);
        // A warning still counts as success: status 0 with a message. Callers have to judge by the
        // status and not by whether the message is empty.
        EXPECT_EQ(solution.status, c.success ? 0 : -3) << c.name;
        EXPECT_EQ(solution.message, c.expected) << c.name;
        if (!c.success) {
            EXPECT_TRUE(isRigidTransform(solution.transform, 1e-12)) << c.name; // the identity
        }
        if (std::string(c.name) == "drift -49") {
            // The limit looks at the size of the drift, but the diagnostics keep its sign, so the
            // side can still be told.
            EXPECT_NEAR(diagnostics.lateralMm, -49.0, 1e-6);
        }
    }

    // A NaN offset fails before any text is read.
    BerthwiseNearFarInput input;
    // Both inputs are unusable in the first call, and the message proves that the offset is
    // checked first. Once the offset is finite, the same text leads to a refusal with status -3.
    input.nearResultJson = "not json";
    input.rotationCenterDistance = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(solveBerthwiseNearFar(input).message, "installation offset must be finite");
    input.rotationCenterDistance = 0.0f;
    EXPECT_EQ(solveBerthwiseNearFar(input).status, -3);

    // Samples from two sources, and two pallet kinds.
    BerthwiseRig rig;
    BerthwiseNearFarInput mixed = inputOf(rig, kLevels[1]);
    // With the frozen settings cleared, the solve must still notice that the two samples disagree
    // with each other, one p3d_mask and one legacy_p3d.
    mixed.frozenParamsJson = "";
    mixed.farResultJson = rq6test::berthwiseV3Document(rig.pallet(true), "legacy_p3d").dump();
    EXPECT_EQ(solveBerthwiseNearFar(mixed).message, "near/far detection sources differ; keep the same calibration mode");
    BerthwiseNearFarInput kinds = inputOf(rig, kLevels[1]);
    auto farPallet = rig.pallet(true);
    // Only the far pallet's class is changed; the near document keeps the rig's default, so the
    // samples describe different pallets.
    farPallet.classIndex = 2;
    kinds.farResultJson = rq6test::berthwiseV3Document(farPallet, "p3d_mask").dump();
    EXPECT_EQ(solveBerthwiseNearFar(kinds).message, "near/far pallet types differ; capture the same pallet");
}

TEST(BerthwiseSolve, NearSampleCheck) {
    BerthwiseRig rig;
    rig.cameraToVehicle = rq6test::rotationZ(10.0);
    BerthwiseGroundInfo ground;
    // A leftover value shows that the check overwrites the ground information, both when it
    // succeeds and when it fails.
    ground.heightReference = "stale";
    const auto ok = checkBerthwiseNearSample(rq6test::berthwiseV3Document(rig.pallet(false), "legacy_p3d").dump(),
                                             rq6test::frozenP3dSettings(), &ground);
    ASSERT_EQ(ok.status, 0) << ok.message;
    EXPECT_TRUE(ground.p3dGround);
    EXPECT_EQ(ground.heightReference, "lower_edge");
    // For a mount with roll alone the near sample is enough to recover the rotation. The rig keeps
    // its matrix row by row, so entry (i, j) is at i * 3 + j.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(ok.transform(i, j), rig.cameraToVehicle[std::size_t(i * 3 + j)], 1e-9);

    const auto bad = checkBerthwiseNearSample("{", "", &ground);
    EXPECT_EQ(bad.status, -3);
    EXPECT_FALSE(bad.message.empty());
    // After a failed check the earlier lower_edge must be gone, or the ground of a previous sample
    // could be taken for this one.
    EXPECT_EQ(ground.heightReference, "");
    EXPECT_EQ(checkBerthwiseNearSample(R"({"valid":"yes"})", "").status, -3); // the library's type error, caught
}

TEST(BerthwiseTransforms, RigidityAndComposition) {
    Transform4 scaled = identityTransform();
    EXPECT_TRUE(isRigidTransform(scaled, 0.001));
    // The square of 1.0004 is 1.0008, off by less than 0.001. With 1.002 the square is 1.004, four
    // times the tolerance, and the matrix is refused.
    scaled(0, 0) = 1.0004; // within the tolerance on R·Rᵀ and on the determinant
    EXPECT_TRUE(isRigidTransform(scaled, 0.001));
    scaled(0, 0) = 1.002;
    EXPECT_FALSE(isRigidTransform(scaled, 0.001));
    Transform4 mirrored = identityTransform();
    // A mirror still gives the identity for R·Rᵀ; only its determinant of -1 shows that it is no
    // rotation.
    mirrored(2, 2) = -1.0;
    EXPECT_FALSE(isRigidTransform(mirrored, 0.001));
    Transform4 projective = identityTransform();
    // The bottom row has to be 0 0 0 1, so a matrix with a perfect rotation part can still be
    // refused.
    projective(3, 1) = 0.01;
    EXPECT_FALSE(isRigidTransform(projective, 0.001));
    // The tolerance itself has to be a positive number: with zero or NaN even the exact identity
    // is refused.
    EXPECT_FALSE(isRigidTransform(identityTransform(), 0.0));
    EXPECT_FALSE(isRigidTransform(identityTransform(), std::numeric_limits<double>::quiet_NaN()));

    EXPECT_THROW(composeTransform({1, 0, 0, 0, 1, 0, 0, 0, std::numeric_limits<double>::infinity()}, {0, 0, 0}),
                 std::exception);
    try {
        composeTransform({1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, std::nan(""), 0});
        FAIL();
    } catch (const std::exception &error) {
        EXPECT_STREQ(error.what(), "calibration produced non-finite transform");
    }
}

TEST(BerthwiseState, TransitionsAndFreshness) {
    BerthwiseCalibrationState state;
    // A new record is idle and cannot be marked prepared; reset has to start the preparation
    // first.
    EXPECT_FALSE(state.markPrepared({1, 2, 3, 4}));
    EXPECT_TRUE(state.reset());
    EXPECT_EQ(state.state, BerthwiseCalibrationState::Preparing);
    EXPECT_TRUE(state.markPrepared({10, 20, 30, 7}));
    EXPECT_EQ(state.frozenEpoch, 7u);
    // The fourth number is the configuration epoch, frozen at 7 by the preparation. A refused
    // request leaves the state at ReadyNear, so it can be repeated.
    EXPECT_FALSE(state.requestCapture({11, 21, 31, 8})) << "the configuration moved since the preparation";
    EXPECT_EQ(state.state, BerthwiseCalibrationState::ReadyNear);
    // The accepted request becomes the baseline for the next arrival: result 11, frame 21, time
    // 100.
    EXPECT_TRUE(state.requestCapture({11, 21, 100, 7}));
    EXPECT_EQ(state.state, BerthwiseCalibrationState::NearRequested);

    // Passes every condition against that baseline: result 12 follows 11, frame 22 follows 21,
    // time 150 is later than 100, result and frame share the same time, and the epoch is still 7.
    const CaptureArrival fresh{12, 150, 22, 150, 7};
    struct Case {
        const char *name;
        CaptureArrival arrival;
    };
    // Each row breaks at least one of those conditions. A refused arrival must not move the state,
    // so the fresh one can still be accepted after all of them.
    const Case stale[] = {
        {"timestamp zero", {12, 0, 22, 0, 7}},
        {"no matching frame", {12, 150, 22, 149, 7}},
        {"no new result", {11, 150, 22, 150, 7}},
        {"frame from before", {12, 150, 21, 150, 7}},
        {"not newer than seen", {12, 100, 22, 100, 7}},
        {"other epoch", {12, 150, 22, 150, 6}},
    };
    for (const Case &c : stale) {
        EXPECT_FALSE(state.acceptArrival(c.arrival)) << c.name;
        EXPECT_EQ(state.state, BerthwiseCalibrationState::NearRequested) << c.name;
    }
    EXPECT_TRUE(state.acceptArrival(fresh));
    // Undo drops the accepted near sample and returns to ReadyNear. The next request then starts
    // from the numbers already seen, so the same arrival cannot be accepted twice.
    EXPECT_TRUE(state.undoCapture());
    EXPECT_EQ(state.state, BerthwiseCalibrationState::ReadyNear);
    EXPECT_TRUE(state.requestCapture({12, 22, 150, 7}));
    EXPECT_TRUE(state.acceptArrival({13, 160, 23, 160, 7}));
    EXPECT_TRUE(state.completeCapture());
    EXPECT_EQ(state.state, BerthwiseCalibrationState::ReadyFar);
    // One completed capture is not enough to apply; the far sample has to go through the same
    // request, arrival and completion first.
    EXPECT_FALSE(state.beginApply());
    EXPECT_TRUE(state.requestCapture({13, 23, 160, 7}));
    EXPECT_TRUE(state.acceptArrival({14, 170, 24, 170, 7}));
    EXPECT_TRUE(state.completeCapture());
    EXPECT_EQ(state.state, BerthwiseCalibrationState::Solved);
    // Once both samples are in and the state is Solved, a capture can no longer be taken back.
    EXPECT_FALSE(state.undoCapture());
    EXPECT_TRUE(state.beginApply());
    // A late preparation answer during the apply is refused and leaves the state alone, so
    // markApplied still succeeds afterwards.
    EXPECT_FALSE(state.markPrepared({0, 0, 0, 7}));
    EXPECT_TRUE(state.markApplied());
    EXPECT_EQ(state.state, BerthwiseCalibrationState::Applied);
}
