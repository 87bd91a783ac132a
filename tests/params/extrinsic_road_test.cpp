// The poses between page, depth worker and camera as plain functions: the snapshot, what a scope shows, the record
// one pose deploy sends and its refusals, the docking read-and-write task against a fake center, and the tab table.
#include "client/CameraClient.h"
#include "params/AlgorithmTabsLayout.h"
#include "params/ExtrinsicRoad.h"
#include "params/ParameterRoad.h"
#include "params/ParameterTasks.h"
#include "support/FakeCenter.h"
#include "support/FakeCenterState.h"
#include "support/ParamFixtures.h"

#include "msg.pb.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <limits>

using namespace rq6ui;
namespace gt = algPlatform::GrpcTypes;
using nlohmann::json;
using rq6test::FakeCenter;

namespace {

// Full method names under which the fake center counts calls, hands out recorded requests and
// takes injected failures.
const std::string kGet = FakeCenter::cameraMethod("GetParamWithPose");
const std::string kSet = FakeCenter::cameraMethod("SetParamWithPose");

// Documents are compared as parsed JSON, so key order and blanks do not matter. A text that does
// not parse throws and fails the test.
json parsed(const std::string &text) { return json::parse(text); }

} // namespace

TEST(ExtrinsicSnapshot, FollowsTheCacheInDegrees) {
    AlgorithmParameterCache cache;
    EXPECT_FALSE(extrinsicSnapshot(cache, 0).enabled) << "no poses: clouds stay in camera coordinates";

    // With unit 1 the cached angles are radians: 0.5 becomes about 28.648 degrees in the snapshot.
    // The entry for camera 4 has three values instead of six and must vanish without disturbing
    // camera 2.
    cache.cameraExtrinsics[2] = {1, 2, 3, 0.5f, 0, 0};
    cache.cameraExtrinsics[4] = {1, 2, 3}; // short: no pose
    ExtrinsicSnapshot s = extrinsicSnapshot(cache, 1);
    // One camera pose is enough to enable the snapshot, even with no default for the other
    // cameras.
    EXPECT_TRUE(s.enabled);
    EXPECT_FALSE(s.hasDefault);
    ASSERT_EQ(s.perCamera.size(), 1u);
    EXPECT_NEAR(s.perCamera.at(2).rx, 0.5 * 57.29578, 1e-4);

    // Unit 0 means that the cache already holds degrees, so the angle 3 comes out as 3.
    cache.globalExtrinsic = {10, 20, 30, 1, 2, 3};
    s = extrinsicSnapshot(cache, 0);
    EXPECT_TRUE(s.hasDefault);
    EXPECT_FLOAT_EQ(s.defaultPose.x, 10);
    EXPECT_FLOAT_EQ(s.defaultPose.rz, 3);
}

// The depth worker never gets a pose it would place every point at NaN with: a NaN or an infinity in any place, and
// a finite angle in radians whose degrees leave the float range, leave that camera (or the default) out.
TEST(ExtrinsicSnapshot, LeavesOutPosesThatAreNotFinite) {
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    // Six places times three bad values make 18 cases. The same bad pose goes in as the default
    // and as camera 1, while camera 2 stays good, so dropping one pose must neither drop its
    // neighbour nor disable the snapshot.
    for (int place = 0; place < 6; ++place)
        for (float v : bad) {
            SCOPED_TRACE(testing::Message() << "place " << place << " value " << v);
            AlgorithmParameterCache cache;
            std::vector<float> pose = {1, 2, 3, 4, 5, 6};
            pose[std::size_t(place)] = v;
            cache.globalExtrinsic = pose;
            cache.cameraExtrinsics[1] = pose;
            cache.cameraExtrinsics[2] = {1, 2, 3, 4, 5, 6};
            const ExtrinsicSnapshot s = extrinsicSnapshot(cache, 0);
            EXPECT_FALSE(s.hasDefault);
            ASSERT_EQ(s.perCamera.size(), 1u);
            EXPECT_EQ(s.perCamera.begin()->first, 2);
            EXPECT_TRUE(s.enabled);
        }
    AlgorithmParameterCache cache;
    // 1e37 times 57.29578 is about 5.7e38, above the largest float of about 3.4e38, so the check
    // has to look at the converted value and not just at the cached one.
    cache.cameraExtrinsics[3] = {0, 0, 0, 1e37f, 0, 0}; // finite radians, beyond the float range in degrees
    EXPECT_EQ(extrinsicSnapshot(cache, 0).perCamera.size(), 1u) << "in degrees the same value is a pose";
    EXPECT_FALSE(extrinsicSnapshot(cache, 1).enabled);
}

TEST(ExtrinsicScopes, ShowAndStore) {
    AlgorithmParameterCache cache;
    cache.globalExtrinsic = {0, 0, 0, 1, 2, 3};
    cache.berthwiseTranslation = {7, 8, 9};
    // The arguments after the cache are algorithm type, scope and camera index. For type 3 the
    // global scope takes its first three values from the separate translation and its last three
    // from the global pose; type 6 shows the global pose unchanged.
    EXPECT_EQ(shownExtrinsicPose(cache, 3, 0, 0), (std::vector<float>{7, 8, 9, 1, 2, 3})) << "docking joins t";
    EXPECT_EQ(shownExtrinsicPose(cache, 6, 0, 0), cache.globalExtrinsic);
    // A camera without a stored pose gives an empty vector, not zeros and not the global pose.
    EXPECT_TRUE(shownExtrinsicPose(cache, 6, 1, 1).empty());

    storeExtrinsic(cache, 1, 1, {1, 1, 1, 1, 1, 1});
    EXPECT_EQ(shownExtrinsicPose(cache, 6, 1, 1), (std::vector<float>{1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(cache.globalExtrinsic, (std::vector<float>{0, 0, 0, 1, 2, 3}));
    // Scope 0 writes the global pose and pays no heed to the camera index, which is 1 here as in
    // the call before.
    storeExtrinsic(cache, 0, 1, {2, 2, 2, 2, 2, 2});
    EXPECT_EQ(cache.globalExtrinsic, (std::vector<float>{2, 2, 2, 2, 2, 2}));
}

TEST(ExtrinsicDeployPlan, RefusalsInTheirOrder) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each case breaks one condition and keeps the others valid, so the message tells which check
    // refused. A running calibration is the one refusal with an empty log line; its reason travels
    // in the status alone.
    struct Case {
        const char *name;
        bool connected;
        bool calibrating;
        int type;
        std::vector<float> pose;
        const char *log;
        const char *reason;
    } cases[] = {
        {"calibration running", true, true, 6, {0, 0, 0, 0, 0, 0}, "", "near/far calibration is in progress"},
        {"disconnected", false, false, 6, {0, 0, 0, 0, 0, 0}, "[WARN] 相机未连接/未知算法,无法下发外参",
         "camera disconnected or algorithm unknown"},
        {"type 0", true, false, 0, {0, 0, 0, 0, 0, 0}, "[WARN] 相机未连接/未知算法,无法下发外参",
         "camera disconnected or algorithm unknown"},
        {"NaN", true, false, 6, {0, nan, 0, 0, 0, 0}, "[WARN] 外参无效,未下发", "invalid extrinsic"},
        {"short", true, false, 6, {0, 0, 0}, "[WARN] 外参无效,未下发", "invalid extrinsic"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ExtrinsicDeployRequest r;
        r.cameraConnected = c.connected;
        r.dockingCalibrationRunning = c.calibrating;
        r.type = c.type;
        r.pose = c.pose;
        // The flags and the last argument stay empty, since a refusal must not depend on them.
        const ExtrinsicDeployPlan plan = planExtrinsicDeploy(r, {}, {});
        EXPECT_TRUE(plan.refused);
        EXPECT_EQ(plan.logLine, QString::fromUtf8(c.log));
        EXPECT_EQ(plan.refusal.code, -1);
        EXPECT_EQ(plan.refusal.message, c.reason);
    }
}

TEST(ExtrinsicDeployPlan, RecordsByScope) {
    AlgorithmRunFlags flags;
    // The cached switch is off while the document below says on. The plan has to let the cached
    // switch win, both inside the document and in the switch record.
    flags.enabled[6] = false;
    ExtrinsicDeployRequest r;
    r.cameraConnected = true;
    r.type = 6;
    r.pose = {1, 2, 3, 4, 5, 6};
    r.perCamera = true;
    r.cameraIndex = 2;
    r.paramText = R"({"regions":{},"enable":true})";
    ExtrinsicDeployPlan plan = planExtrinsicDeploy(r, flags, {});
    ASSERT_FALSE(plan.refused);
    // An empty matrix stands for no global pose in this record, so a deploy for camera 2 must
    // leave it empty instead of filling in zeros.
    EXPECT_TRUE(plan.record.global_matrix.matrix.empty()) << "the global pose is untouched";
    ASSERT_EQ(plan.record.extrinsics.size(), 1u);
    EXPECT_EQ(plan.record.extrinsics[0].camera_index, 2);
    EXPECT_EQ(plan.record.extrinsics[0].matrix, r.pose);
    ASSERT_EQ(plan.record.params.size(), 1u);
    EXPECT_EQ(parsed(plan.record.params[0].param_json), parsed(R"({"regions":{},"enable":false})"));
    ASSERT_EQ(plan.record.switches.size(), 1u);
    EXPECT_EQ(plan.record.switches[0].algorithm_type, 6);
    EXPECT_FALSE(plan.record.switches[0].enable);

    // A text that is no object goes as it is; no enable state cached means on.
    r.type = 2;
    r.perCamera = false;
    r.paramText = "not json";
    // The flags hold an entry for type 6 only, so type 2 takes the default of on. The document
    // cannot be parsed, so there is no place to write that state and the text travels untouched.
    plan = planExtrinsicDeploy(r, flags, {});
    EXPECT_EQ(plan.record.global_matrix.matrix, r.pose);
    EXPECT_TRUE(plan.record.extrinsics.empty());
    EXPECT_EQ(plan.record.params[0].param_json, "not json");
    EXPECT_TRUE(plan.record.switches[0].enable);

    // Docking global: the rotation on the pose, the translation for common.t, no document and no switch yet.
    r.type = 3;
    r.paramText = R"({"common":{}})";
    // The pose 1 to 6 is split: 4, 5, 6 stay in the matrix behind three zeros, and 1, 2, 3 leave
    // through the translation. The document given in the request is not used, because the deploy
    // task reads the device's own one first.
    plan = planExtrinsicDeploy(r, flags, {});
    EXPECT_TRUE(plan.dockingGlobal);
    EXPECT_EQ(plan.record.global_matrix.matrix, (std::vector<float>{0, 0, 0, 4, 5, 6}));
    EXPECT_EQ(plan.translation, (std::array<float, 3>{1, 2, 3}));
    EXPECT_TRUE(plan.record.params.empty());
    EXPECT_TRUE(plan.record.switches.empty());
}

// A fetched fixture deployed with a pose differs from what the center sent only by `enable`.
TEST(ExtrinsicDeployPlan, FixturesGoBackWithOnlyEnable) {
    // Type 3 is missing because its global deploy plans no document at all.
    for (int type : {1, 2, 4, 5, 6}) {
        SCOPED_TRACE(type);
        AlgorithmParameterCache cache;
        AlgorithmRunFlags flags;
        gt::ParamWithPose fetched;
        fetched.params.push_back({type, rq6test::fixtureParams(type)});
        fetched.switches.push_back({type, true, false, 0});
        // The fetched record passes through the cache as it does in use, so a change made while
        // storing it would show up in the difference below as well.
        applyFetchedParameters(cache, flags, fetched, 0, {});
        ExtrinsicDeployRequest r;
        r.cameraConnected = true;
        r.type = type;
        r.pose = {1, 2, 3, 4, 5, 6};
        r.paramText = cache.paramsByAlgorithm.value(type);
        const ExtrinsicDeployPlan plan = planExtrinsicDeploy(r, flags, {});
        ASSERT_EQ(plan.record.params.size(), 1u);
        // The difference is a list of patch operations, each with the path it touches. An empty
        // list passes too, which is right when the document already held the same state.
        for (const auto &op : json::diff(parsed(rq6test::fixtureParams(type)), parsed(plan.record.params[0].param_json)))
            EXPECT_EQ(op["path"], "/enable");
    }
}

TEST(AlgorithmTabs, LevelAndTypeDecide) {
    using H = AlgorithmHost;
    // In these rows level 1 hides the tab bar and the deploy page. Types 3 and 5 get their deploy
    // page at level 3 only, type 6 from level 2 on. The extrinsic page number equals the type for
    // 1, 5 and 6, and is 0 for docking and the generic host.
    struct Case {
        int level, type;
        H host;
        bool deployPage, tabBar, logInDocking;
        int page;
    } cases[] = {
        {1, 6, H::Volume, false, false, false, 6},     {2, 6, H::Volume, true, true, false, 6},
        {3, 6, H::Volume, true, true, false, 6},       {2, 5, H::Storage, false, true, false, 5},
        {3, 5, H::Storage, true, true, false, 5},      {2, 3, H::Docking, false, true, true, 0},
        {3, 3, H::Docking, true, true, true, 0},       {1, 1, H::Depalletizing, false, false, false, 1},
        {2, 0, H::Generic, true, true, false, 0},      {2, 2, H::Generic, true, true, false, 0},
        {3, 4, H::Generic, true, true, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " type " << c.type);
        const AlgorithmTabsLayout l = algorithmTabsLayout(c.level, c.type);
        EXPECT_EQ(l.host, c.host);
        EXPECT_EQ(l.deployPageShown, c.deployPage);
        EXPECT_EQ(l.tabBarVisible, c.tabBar);
        EXPECT_EQ(l.logInDockingEditor, c.logInDocking);
        EXPECT_EQ(l.extrinsicPageType, c.page);
    }
}

// Runs the deploy task over a real client connection to a fake center. Members are destroyed in
// reverse order, so the client goes before the center it is connected to.
class ExtrinsicDeployTask : public ::testing::Test {
protected:
    // Every test gets its own center, so call counts start fresh. A failed assertion here keeps
    // the test body from running.
    void SetUp() override {
        center = std::make_unique<FakeCenter>();
        ASSERT_TRUE(center->start());
        group = center->groupIndices()[0];
        ASSERT_TRUE(client.connect(center->host(), std::uint16_t(center->groupPort(group))));
    }
    // Without the docking document the center still answers with one for type 1. The task must
    // therefore look at the type and not take whatever document comes first.
    void serveDocking(bool withDocument) {
        center->editState([withDocument](rq6test::FakeCenterState &s) {
            auto *pose = s.groups[0].info.mutable_param_with_pose();
            pose->clear_params();
            auto *p = pose->add_params();
            p->set_algorithm_type(algPlatformGrpc::AlgorithmType(withDocument ? 3 : 1));
            p->set_param_json(rq6test::fixtureParams(withDocument ? 3 : 1));
        });
    }
    // The fourth deploy argument is the epoch the request was made under, fixed at 4. The record
    // carries the rotation and the translation goes beside it, in the split form a docking plan
    // produces.
    ExtrinsicDeployOutcome deployDockingGlobal() {
        gt::ParamWithPose record;
        record.global_matrix.matrix = {0, 0, 0, 1, 2, 3};
        return runExtrinsicDeploy(client, mutex, epoch, 4, record, true, 3, {11, 22, 33});
    }

    std::unique_ptr<FakeCenter> center;
    int group = 0;
    algPlatformGrpc::CameraClient client;
    std::mutex mutex;
    // Starts equal to the epoch that the deploy helper passes; a test changes it to make the
    // request stale.
    std::atomic<std::uint64_t> epoch{4};
};

TEST_F(ExtrinsicDeployTask, DockingGlobalWritesTheDevicesDocument) {
    serveDocking(true);
    const ExtrinsicDeployOutcome out = deployDockingGlobal();
    ASSERT_EQ(out.status.code, 0) << out.status.message;
    // One read comes before the write, because the translation has to go into a document that the
    // center supplies.
    ASSERT_EQ(center->callCount(kGet), 1);
    const auto sent = center->calls(kSet).at(0).request<algPlatformGrpc::ParamWithPose>();
    ASSERT_EQ(sent.global_matrix().matrix_size(), 6);
    EXPECT_EQ(sent.global_matrix().matrix(0), 0.0f);
    EXPECT_EQ(sent.global_matrix().matrix(5), 3.0f);
    ASSERT_EQ(sent.params_size(), 1);
    const json doc = parsed(sent.params(0).param_json());
    // The translation 11, 22, 33 lands in common.t, while the lane label shows that the rest was
    // taken from the fetched document.
    EXPECT_EQ(doc["common"]["t"], json::parse("[11.0, 22.0, 33.0]"));
    EXPECT_EQ(doc["common"]["lane_label"], "三号泊位") << "the device's own document";
    // The outcome hands back the text that was sent, so the caller can keep the very document the
    // center received.
    EXPECT_EQ(parsed(out.sentDockingText.toStdString()), doc);
}

TEST_F(ExtrinsicDeployTask, NoDockingDocumentSendsNothing) {
    serveDocking(false);
    const ExtrinsicDeployOutcome out = deployDockingGlobal();
    EXPECT_EQ(out.status.code, -1);
    EXPECT_EQ(out.status.message, "Berthwise device parameters are missing or invalid");
    EXPECT_EQ(center->callCount(kSet), 0);

    // This read fails, unlike the one above that succeeded without a usable document. The two must
    // stay apart in the message, and neither may lead to a write.
    center->injectFailure(kGet, {14, "gone", 0, false, 0, 1});
    const ExtrinsicDeployOutcome failedRead = deployDockingGlobal();
    EXPECT_NE(failedRead.status.code, 0) << "a failed read is the result";
    EXPECT_NE(failedRead.status.message, "Berthwise device parameters are missing or invalid");
    EXPECT_EQ(center->callCount(kSet), 0);

    epoch = 5; // another group was selected meanwhile
    // Clearing the record makes the next count cover the stale request alone. It carries epoch 4
    // against a current 5 and has to stop before the read, not just before the write.
    center->clearCalls();
    EXPECT_EQ(deployDockingGlobal().status.message, "not connected");
    EXPECT_EQ(center->calls().size(), 0u);
}
