// The configurations a near/far docking calibration deploys: reduced original, temporary capture settings, apply.

#include "client/GrpcTypes.h"
#include "pages/docking/BerthwiseCalibrationConfigs.h"
#include "pages/docking/BerthwiseDocument.h"
#include "pages/docking/BerthwiseReadback.h"
#include "support/BerthwiseDocuments.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QByteArray>

#include <cmath>
#include <limits>

using nlohmann::json;
using namespace rq6ui;
namespace gt = algPlatform::GrpcTypes;

namespace {

// A record as a camera might return it, with entries of another algorithm beside the docking ones.
// The docking entry comes last in params and in switches; the cases that spoil a record through
// back() depend on that order. The global matrix holds three translation values followed by three
// rotation values.
gt::ParamWithPose deviceRecord(const std::string &dockingJson) {
    gt::ParamWithPose record;
    record.global_matrix.matrix = {0.0f, 0.0f, 0.0f, 1.0f, -2.0f, 0.5f};
    record.extrinsics.push_back({0, {0, 0, 0, 0, 0, 0}});
    record.extrinsics.push_back({1, {}});
    record.params.push_back({1, R"({"other":1})"});
    record.params.push_back({kBerthwiseAlgorithmType, dockingJson});
    record.switches.push_back({1, false, false, 0});
    record.switches.push_back({kBerthwiseAlgorithmType, true, true, 0});
    record.base_params.push_back({0, "cam-0", "{}", true});
    return record;
}

// Holds members that must be treated differently later: save is dropped from the apply base, min_x
// and ground_y are changed by the editor document, and t and p3d.keep must survive the merge.
const char *kP3dDevice =
    R"({"pipeline":"p3d","save":true,"common":{"t":[5,6,7],"orientation":1,"min_x":-1},"p3d":{"ground_y":100,"keep":1}})";

// Returns the first docking entry as parsed JSON, or a null value when there is none. Text that is
// not JSON makes the parse throw, so this suits only records whose docking text is expected to be
// sound.
json dockingOf(const gt::ParamWithPose &config) {
    for (const gt::AlgorithmParam &param : config.params) {
        if (param.algorithm_type == kBerthwiseAlgorithmType) return json::parse(param.param_json);
    }
    return json();
}

} // namespace

TEST(BerthwiseCalibrationConfigs, ReducedRecordKeepsOnlyTheDockingEntries) {
    gt::ParamWithPose record = deviceRecord(kP3dDevice);
    // An empty global matrix must come out of the reduction as six zeros rather than stay empty,
    // as the last check of this test shows.
    record.global_matrix.matrix.clear();
    const gt::ParamWithPose reduced = reduceBerthwiseConfig(record);
    ASSERT_EQ(reduced.params.size(), 1u);
    EXPECT_EQ(reduced.params[0].param_json, kP3dDevice);
    ASSERT_EQ(reduced.switches.size(), 1u);
    // Only the docking switch of the record has trigger_only set, so this tells which of the two
    // switches was kept.
    EXPECT_TRUE(reduced.switches[0].trigger_only);
    EXPECT_TRUE(reduced.extrinsics.empty());
    EXPECT_TRUE(reduced.base_params.empty());
    EXPECT_EQ(reduced.global_matrix.matrix, std::vector<float>(6, 0.0f));
}

// Each row either spoils one thing in an otherwise acceptable record or supplies a bad start
// document, and the exact message shows which check refused it.
TEST(BerthwiseCalibrationConfigs, RefusedRecords) {
    struct Case {
        const char *label;
        // The lambdas in the table capture nothing, which is what allows them to be stored as
        // plain function pointers.
        void (*spoil)(gt::ParamWithPose &);
        std::string startDocument;
        const char *failure;
    };
    // The device text [1] is well-formed JSON but not an object, and the last row is an object
    // naming an unknown pipeline; both get the same message as text that does not parse at all.
    const Case cases[] = {
        {"turned camera", [](gt::ParamWithPose &r) { r.extrinsics[0].matrix = {0, 0, 0, 0, 0, 2.0f}; }, "{}",
         kCameraExtrinsicsReadBackNotIdentity},
        {"shifted camera", [](gt::ParamWithPose &r) { r.extrinsics[0].matrix = {0.5f, 0, 0, 0, 0, 0}; }, "{}",
         kCameraExtrinsicsReadBackNotIdentity},
        {"two docking entries", [](gt::ParamWithPose &r) { r.params.push_back(r.params.back()); }, "{}",
         "回读未得到唯一的托盘对接参数。"},
        {"no docking entry", [](gt::ParamWithPose &r) { r.params.pop_back(); }, "{}",
         "回读未得到唯一的托盘对接参数。"},
        {"switch off", [](gt::ParamWithPose &r) { r.switches.back().enable = false; }, "{}",
         "服务端托盘算法未启用，请先启用算法。"},
        {"short global", [](gt::ParamWithPose &r) { r.global_matrix.matrix.resize(5); }, "{}",
         "原全局外参无效，无法保存恢复快照。"},
        {"non-finite global",
         [](gt::ParamWithPose &r) { r.global_matrix.matrix[1] = std::numeric_limits<float>::quiet_NaN(); }, "{}",
         "原全局外参无效，无法保存恢复快照。"},
        {"device text", [](gt::ParamWithPose &r) { r.params.back().param_json = "[1]"; }, "{}", "托盘参数 JSON 无效。"},
        {"start document", [](gt::ParamWithPose &) {}, "not json", "托盘参数 JSON 无效。"},
        {"unknown pipeline", [](gt::ParamWithPose &) {}, R"({"pipeline":"lidar"})", "托盘参数 JSON 无效。"},
    };
    for (const Case &c : cases) {
        gt::ParamWithPose record = deviceRecord(kP3dDevice);
        c.spoil(record);
        const BerthwiseCalibrationConfigs configs =
            prepareBerthwiseCalibrationConfigs(record, c.startDocument, json(), false);
        EXPECT_EQ(configs.failure, c.failure) << c.label;
    }
}

TEST(BerthwiseCalibrationConfigs, P3dRunMergesTheEditorAndRestrictsTheCapture) {
    const gt::ParamWithPose record = deviceRecord(kP3dDevice);
    // keep is 1 on the device and 2 here, so its value later shows which documents the pallet
    // settings reached: 1 in the apply base, 2 in the capture settings.
    const json settings = {{"pallet_width", 1200}, {"keep", 2}};
    const BerthwiseCalibrationConfigs configs = prepareBerthwiseCalibrationConfigs(
        record, R"({"enable":true,"common":{"min_x":-3},"p3d":{"ground_y":null}})", settings, false);
    ASSERT_EQ(configs.failure, "");

    // The original is what the camera held, reduced: its docking text and global extrinsic as read.
    EXPECT_EQ(configs.original.params.size(), 1u);
    EXPECT_EQ(configs.original.params[0].param_json, kP3dDevice);
    EXPECT_EQ(configs.original.global_matrix.matrix, record.global_matrix.matrix);
    EXPECT_TRUE(configs.original.extrinsics.empty());

    // The apply base: the device's document with the editor's merged in (a null member deletes), transient keys
    // gone, the calibration pallet settings not in it.
    const json base = dockingOf(configs.applyBase);
    EXPECT_EQ(base["enable"], true);
    // The editor's -3 replaces the device's -1, while t, which the editor does not mention, stays
    // as the device had it. The merge works member by member inside common instead of replacing
    // the whole section.
    EXPECT_EQ(base["common"]["min_x"], -3);
    EXPECT_EQ(base["common"]["t"], json::array({5, 6, 7}));
    EXPECT_FALSE(base["p3d"].contains("ground_y"));
    EXPECT_FALSE(base.contains("save"));
    EXPECT_EQ(base["p3d"]["keep"], 1);
    EXPECT_FALSE(base["p3d"].contains("pallet_width"));
    EXPECT_EQ(configs.applyBase.global_matrix.matrix, record.global_matrix.matrix);

    // The capture settings: zero global pose, nothing saved, three legs with auto ground and the pallet settings.
    const json temporary = dockingOf(configs.temporary);
    EXPECT_EQ(configs.temporary.global_matrix.matrix, std::vector<float>(6, 0.0f));
    EXPECT_EQ(temporary["save"], false);
    // The JSON library compares integers and floating-point numbers by value, so this holds
    // whether the zeros were written as 0 or 0.0.
    EXPECT_EQ(temporary["common"]["t"], json::array({0.0, 0.0, 0.0}));
    EXPECT_EQ(temporary["p3d"]["auto_ground"], true);
    EXPECT_EQ(temporary["common"]["three_leg"], true);
    EXPECT_EQ(temporary["p3d"]["pallet_width"], 1200);
    EXPECT_EQ(temporary["p3d"]["keep"], 2);
    // Parsing the text and dumping it again gives the identical string, so the deployed parameters
    // are in the library's compact form with sorted keys, free of the device's own formatting.
    EXPECT_EQ(configs.temporary.params[0].param_json, temporary.dump());
    EXPECT_EQ(configs.temporary.switches.size(), 1u);
}

// The pallet settings belong to the p3d section. With the ai pipeline they must not create that
// section, even though a pallet width is passed in.
TEST(BerthwiseCalibrationConfigs, AiRunIgnoresPalletSettings) {
    const BerthwiseCalibrationConfigs configs = prepareBerthwiseCalibrationConfigs(
        deviceRecord(R"({"pipeline":"ai","common":{}})"), "{}", json{{"pallet_width", 1200}}, false);
    ASSERT_EQ(configs.failure, "");
    EXPECT_FALSE(dockingOf(configs.temporary).contains("p3d"));
}

// The whole maths chain of a run: rig samples, solve, wire pose, apply configuration. What is deployed must be the
// rig's mounting: the rotation as the global pose, the translation in `common.t`.
TEST(BerthwiseCalibrationConfigs, AppliedConfigurationCarriesTheRigTruth) {
    rq6test::BerthwiseRig rig;
    rig.cameraToVehicle = rq6test::multiply(rq6test::rotationX(12.0), rq6test::rotationY(-7.0));
    rig.lateralMm = 35.0;
    // The retreat lies inside the 400 to 800 mm the solve accepts; outside that range the chain
    // would stop at the solve.
    rig.retreatMm = 650.0;
    const double centerDistance = 350.0;
    BerthwiseNearFarInput input;
    // pallet(false) is the near position and pallet(true) the far one. Both samples carry the same
    // pose level, since the solve refuses samples from different sources.
    input.nearResultJson = rq6test::berthwiseV3Document(rig.pallet(false), "legacy_p3d").dump();
    input.farResultJson = rq6test::berthwiseV3Document(rig.pallet(true), "legacy_p3d").dump();
    input.rotationCenterDistance = static_cast<float>(centerDistance);
    input.frozenParamsJson = rq6test::frozenP3dSettings();
    const BerthwiseCalibrationSolution solution = solveBerthwiseNearFar(input);
    ASSERT_EQ(solution.status, 0) << solution.message;

    const BerthwiseCalibrationConfigs configs =
        prepareBerthwiseCalibrationConfigs(deviceRecord(kP3dDevice), "{}", json(), false);
    ASSERT_EQ(configs.failure, "");
    // The solved transform first gets mounting orientation 0, then becomes a six-value pose. The
    // false asks for degrees, and poseToTransform below must be given the same unit.
    const std::vector<float> candidate =
        transformToExtrinsicPose(applyMountOrientation(solution.transform, 0), false);
    ASSERT_EQ(candidate.size(), 6u);
    const BerthwiseApplyConfig apply = buildBerthwiseApplyConfig(configs.applyBase, candidate, true, 123.6);
    ASSERT_EQ(apply.failure, "");

    const std::vector<float> &global = apply.config.global_matrix.matrix;
    ASSERT_EQ(global.size(), 6u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(global[static_cast<std::size_t>(i)], 0.0f);
    const json docking = dockingOf(apply.config);
    // The reference height is rounded to a whole number, 123.6 to 124, and it is written because
    // the flag is true and the device runs the p3d pipeline.
    EXPECT_EQ(docking["p3d"]["ground_y"], 124);
    EXPECT_FALSE(docking["common"].contains("R"));

    // Rebuild the deployed transform and compare it with the truth computed here.
    std::vector<float> deployed = global;
    // Puts the translation back into the first three places, which the apply step had set to zero,
    // so that the six values again describe one complete pose.
    for (int i = 0; i < 3; ++i) deployed[static_cast<std::size_t>(i)] = docking["common"]["t"][i].get<float>();
    const Transform4 actual = poseToTransform(deployed, false);
    const rq6test::Vec3 p = rig.pallet(false).reference;
    const auto &r = rig.cameraToVehicle;
    // The first row of the rotation times the near reference point gives that point's sideways
    // position in the vehicle frame; its negative centres the pallet. The second component is zero
    // and the third moves the origin by the 350 mm centre distance.
    const Transform4 truth = composeTransform(r, {-(r[0] * p[0] + r[1] * p[1] + r[2] * p[2]), 0.0, -centerDistance});
    // One ten-thousandth of a degree in radians, about 1.75e-6. For such small angles a rotation
    // changes matrix entries by no more than about its size in radians, so the value serves as a
    // limit for each entry.
    const double rotationTolerance = 1e-4 * 3.14159265358979 / 180.0;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(actual(i, j), truth(i, j), rotationTolerance);
        EXPECT_NEAR(actual(i, 3), truth(i, 3), 0.01);
    }

    // What goes out saved reads back as itself.
    const gt::ParamWithPose sent = withBerthwiseSaveFlag(apply.config, true);
    EXPECT_EQ(dockingOf(sent)["save"], true);
    EXPECT_EQ(verifyBerthwiseCalibrationReadback(sent, sent, false).status, 0);
}

TEST(BerthwiseCalibrationConfigs, ApplyWithoutHeightAndWithBadCandidates) {
    const BerthwiseCalibrationConfigs configs =
        prepareBerthwiseCalibrationConfigs(deviceRecord(R"({"pipeline":"ai","common":{"R":[1,2,3]}})"), "{}",
                                           json(), false);
    ASSERT_EQ(configs.failure, "");
    // The six numbers are exact in binary, so they pass from float to JSON and back without
    // rounding and can be compared for equality. The first three must move to common.t and the
    // last three stay in the global pose.
    const BerthwiseApplyConfig apply =
        buildBerthwiseApplyConfig(configs.applyBase, {12.5f, -900.25f, -300.5f, 1.5f, -2.25f, 0.75f}, true, 88.0);
    ASSERT_EQ(apply.failure, "");
    EXPECT_EQ(apply.config.global_matrix.matrix, (std::vector<float>{0.0f, 0.0f, 0.0f, 1.5f, -2.25f, 0.75f}));
    const json docking = dockingOf(apply.config);
    EXPECT_EQ(docking["common"]["t"], json::array({12.5, -900.25, -300.5}));
    EXPECT_FALSE(docking.contains("p3d")); // no reference height outside the pure 3D pipeline

    // A candidate needs exactly six finite values. Five values and one infinity are both refused
    // with the same message, before any configuration is used.
    EXPECT_EQ(buildBerthwiseApplyConfig(configs.applyBase, {1, 2, 3, 4, 5}, false, 0).failure, "标定候选外参无效。");
    EXPECT_EQ(buildBerthwiseApplyConfig(configs.applyBase,
                                        {1, 2, std::numeric_limits<float>::infinity(), 4, 5, 6}, false, 0)
                  .failure,
              "标定候选外参无效。");
}

TEST(BerthwiseCalibrationConfigs, OnlyTheApplyAndTheRestoreAfterASavedApplyAreSaved) {
    using S = BerthwiseCalibrationState;
    struct Case {
        std::int32_t state;
        bool temporary, savedApply, saves;
    };
    // Columns are the state, whether the deployment is temporary, whether a saved apply went
    // before, and the expected answer. A temporary deployment is not saved in either state; a
    // restore is saved only when it has to undo an apply that was itself saved.
    const Case cases[] = {{S::Preparing, false, false, false}, {S::Applying, false, false, true},
                          {S::Applying, true, false, false},   {S::Restoring, false, false, false},
                          {S::Restoring, false, true, true},   {S::Restoring, true, true, false},
                          {S::Idle, false, true, false}};
    for (const Case &c : cases) {
        EXPECT_EQ(berthwiseDeploySaves(c.state, c.temporary, c.savedApply), c.saves)
            << c.state << " " << c.temporary << " " << c.savedApply;
    }
    gt::ParamWithPose config = deviceRecord(kP3dDevice);
    // Unreadable text in the other algorithm's entry shows that the save flag is written to the
    // docking entry alone and that the rest passes through unparsed.
    config.params[0].param_json = "not json";
    const gt::ParamWithPose unsaved = withBerthwiseSaveFlag(config, false);
    EXPECT_EQ(unsaved.params[0].param_json, "not json");
    EXPECT_EQ(dockingOf(unsaved)["save"], false);
}

TEST(BerthwiseCalibrationConfigs, StartRefusals) {
    const bool off = false, on = true;
    std::string document;
    EXPECT_EQ(berthwiseStartRefusal(&off, {}, "{}", false, document), "请先启用托盘对接算法。");
    // A null switch pointer means the state is not known and does not refuse by itself, as the
    // accepted call below confirms. A rotation of 0.001 in the second camera is already too much,
    // while an empty matrix is allowed.
    EXPECT_EQ(berthwiseStartRefusal(nullptr, {{}, {0, 0, 0, 0, 0, 0.001f}}, "{}", false, document),
              kCameraExtrinsicsNotIdentity);
    EXPECT_EQ(berthwiseStartRefusal(&on, {}, "", false, document), "托盘参数 JSON 无效。");
    EXPECT_EQ(berthwiseStartRefusal(&on, {}, "[1]", false, document), "托盘参数 JSON 无效。");
    // The output document is still empty after the refusals, so a caller finds text in it only
    // once the start was accepted.
    EXPECT_TRUE(document.empty());
    EXPECT_EQ(berthwiseStartRefusal(nullptr, {{}, {0, 0, 0, 0, 0, 0}}, "{\n  \"enable\": false\n}", false, document), "");
    // An accepted start switches enable from false to true and hands back compact text without the
    // line breaks of the input.
    EXPECT_EQ(document, R"({"enable":true})");
}
