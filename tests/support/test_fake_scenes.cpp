// The fake center's scenes through the real streams. The board: each camera's frame is the plate seen from its pose
// of the rig, the plate moves on when told (or after its dwell), and a placement file is read strictly. The pallet:
// the docking results are the rig's near or far pallet, and the depth frame shows the pallet's face at that range.
#include "support/BoardScene.h"
#include "support/FakeCenter.h"
#include "support/PalletScene.h"
#include "support/ParamFixtures.h"

#include "pages/docking/BerthwiseCalibration.h"
#include "pages/docking/BerthwiseReadback.h"

#include <nlohmann/json.hpp>

#include "msg.grpc.pb.h"

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <thread>
#include <tuple>

namespace {

using namespace algPlatformGrpc;

// The next result of a fresh result stream.
AlgoResult nextAlgoResult(CameraService::Stub &stub) {
    grpc::ClientContext ctx;
    ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(30));
    AlgoResultChannelConfig request;
    request.set_send_algorithm_result(true);
    auto reader = stub.StreamAlgoResult(&ctx, request);
    AlgoResult result;
    EXPECT_TRUE(reader->Read(&result));
    ctx.TryCancel();
    return result;
}

// The next frame of each camera from a fresh depth stream, as millimetres (the stream sends float metres).
std::map<int, std::vector<float>> nextFrames(rq6test::FakeCenter &center, int cameras) {
    auto stub = CameraService::NewStub(
        grpc::CreateChannel(center.groupAddress(center.groupIndices().at(0)), grpc::InsecureChannelCredentials()));
    grpc::ClientContext ctx;
    ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(30));
    auto reader = stub->StreamDepthFrames(&ctx, Empty());
    std::map<int, std::vector<float>> frames;
    DepthFrame frame;
    while (int(frames.size()) < cameras && reader->Read(&frame)) {
        std::vector<float> mm(frame.data().size() / 4);
        std::memcpy(mm.data(), frame.data().data(), mm.size() * 4);
        for (float &v : mm) v *= 1000.0f;
        frames[frame.camera_index()] = std::move(mm);
    }
    ctx.TryCancel();
    return frames;
}

bool same(const std::vector<float> &a, const std::vector<float> &b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::fabs(a[i] - b[i]) > 0.01f) return false;
    return true;
}

int platePixels(const std::vector<float> &a, const std::vector<float> &b) {
    int differing = 0;
    for (std::size_t i = 0; i < a.size(); ++i) differing += std::fabs(a[i] - b[i]) > 1.0f ? 1 : 0;
    return differing;
}

} // namespace

TEST(BoardScene, EveryCameraStreamsThePlateFromItsPoseAndThePlateMovesWhenTold) {
    rq6test::FakeCenterOptions o;
    o.camerasPerGroup = 3;
    o.stream.intervalMs = 20;
    o.stream.width = 192;
    o.stream.height = 160;
    o.stream.depthFormat = "depth32f";
    auto scene = std::make_shared<rq6test::BoardScene>(3, 192, 160, rq6test::BoardScene::defaultPlacements(3));
    o.stream.scene = scene;
    rq6test::FakeCenter center(o);
    ASSERT_TRUE(center.start());

    const auto first = nextFrames(center, 3);
    ASSERT_EQ(first.size(), 3u);
    for (int cam = 0; cam < 3; ++cam) EXPECT_TRUE(same(first.at(cam), *scene->depthImage(cam, 0))) << cam;
    EXPECT_FALSE(same(first.at(0), first.at(1))) << "each camera from its own pose";

    scene->advance();
    EXPECT_EQ(scene->placement(), 1);
    const auto second = nextFrames(center, 3);
    for (int cam = 0; cam < 3; ++cam) {
        EXPECT_TRUE(same(second.at(cam), *scene->depthImage(cam, 1))) << cam;
        if (scene->seesPlate(cam, 0) || scene->seesPlate(cam, 1)) {
            EXPECT_GT(platePixels(first.at(cam), second.at(cam)), 100) << "the plate moved in camera " << cam;
        }
    }
    for (int p = 1; p < scene->placementCount(); ++p) scene->advance();
    EXPECT_EQ(scene->placement(), 0) << "the list starts again";

    // The rig's truth: camera 0 is the world, and the transforms chain.
    EXPECT_TRUE(scene->truth(1, 1).isIdentity(1e-6f));
    EXPECT_TRUE((scene->truth(2, 0)).isApprox(scene->truth(1, 0) * scene->truth(2, 1), 1e-4f));
    EXPECT_GT((scene->truth(2, 0).block<3, 1>(0, 3).norm()), 500.0f);
}

// A calibration can cover the rig as the coverage check judges it: over all placements the cameras are linked into
// one group, and no pair of cameras shares a single placement only (a weak link), for three and for four cameras
// at the program's and the window test's sizes.
TEST(BoardScene, TheDefaultPlacementsLinkEveryCameraWithoutWeakLinks) {
    for (const auto &[cameras, width, height] : {std::tuple{3, 640, 480}, {3, 384, 320}, {4, 640, 480}}) {
        SCOPED_TRACE(testing::Message() << cameras << " cameras " << width << "x" << height);
        rq6test::BoardScene scene(cameras, width, height, rq6test::BoardScene::defaultPlacements(cameras));
        std::map<std::pair<int, int>, int> shared;
        for (int p = 0; p < scene.placementCount(); ++p)
            for (int a = 0; a < cameras; ++a)
                for (int b = a + 1; b < cameras; ++b)
                    if (scene.seesPlate(a, p) && scene.seesPlate(b, p)) ++shared[{a, b}];
        std::vector<int> group(static_cast<std::size_t>(cameras));
        for (int c = 0; c < cameras; ++c) group[std::size_t(c)] = c;
        for (const auto &[pair, count] : shared) EXPECT_GE(count, 2) << "cameras " << pair.first << " and " << pair.second;
        for (int round = 0; round < cameras; ++round)
            for (const auto &[pair, count] : shared) {
                const int low = std::min(group[std::size_t(pair.first)], group[std::size_t(pair.second)]);
                group[std::size_t(pair.first)] = group[std::size_t(pair.second)] = low;
            }
        for (int c = 0; c < cameras; ++c) EXPECT_EQ(group[std::size_t(c)], 0) << "camera " << c << " is linked";
    }
}

TEST(BoardScene, TheDwellMovesThePlateByItself) {
    rq6test::BoardScene scene(3, 64, 48, rq6test::BoardScene::defaultPlacements(3));
    scene.setDwellMs(1);
    const int start = scene.placement();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (scene.placement() == start && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_NE(scene.placement(), start);
}

TEST(BoardScene, PlacementFilesAreReadStrictly) {
    struct Case {
        const char *text;
        std::size_t placements;
        const char *error;
    };
    const Case cases[] = {
        {"# anchor distance tilt axis spin x y\n0 1200 10 0 0 0 -100\n\n 2 1300 -5 90 5 150 0\n", 2, ""},
        {"0 1200 10 0 0 0\n", 0, "line 1"},
        {"0 1200 10 0 0 0 -100 7\n", 0, "line 1"},
        {"0 1200 10 0 0 0 -100\n3 1200 10 0 0 0 -100\n", 0, "line 2"},
        {"0 100 10 0 0 0 -100\n", 0, "line 1"},
        {"0 1200 nan 0 0 0 -100\n", 0, "line 1"},
        {"# nothing\n", 0, "no placement"},
    };
    for (const Case &c : cases) {
        std::vector<calibtest::Placement> placements;
        std::string error;
        const bool ok = rq6test::BoardScene::parsePlacements(c.text, 3, placements, error);
        EXPECT_EQ(ok, c.placements > 0) << c.text;
        EXPECT_EQ(placements.size(), c.placements) << c.text;
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << " -> " << error;
    }
    std::vector<calibtest::Placement> placements;
    std::string error;
    ASSERT_TRUE(rq6test::BoardScene::parsePlacements("1 1300 -5 90 5 150 -20", 3, placements, error));
    EXPECT_EQ(placements[0].anchor, 1);
    EXPECT_EQ(placements[0].distance, 1300.0f);
    EXPECT_EQ(placements[0].offset.y(), -20.0f);
}

TEST(PalletScene, ResultsAndDepthFollowTheNearAndFarPallet) {
    rq6test::FakeCenterOptions o;
    o.stream.intervalMs = 20;
    o.stream.width = 160;
    o.stream.height = 120;
    o.stream.depthFormat = "depth32f";
    o.stream.algorithmType = 3;
    auto scene = std::make_shared<rq6test::PalletScene>();
    o.stream.scene = scene;
    rq6test::FakeCenter center(o);
    ASSERT_TRUE(center.start());
    auto stub = CameraService::NewStub(
        grpc::CreateChannel(center.groupAddress(center.groupIndices().at(0)), grpc::InsecureChannelCredentials()));
    const auto nextResult = [&] { return nextAlgoResult(*stub); };
    const auto depthNow = [&] { return nextFrames(center, 1).at(0); };
    for (const bool far : {false, true}) {
        SCOPED_TRACE(far ? "far" : "near");
        scene->setFar(far);
        const AlgoResult result = nextResult();
        EXPECT_EQ(result.algorithm_type(), 3);
        EXPECT_EQ(result.ret_code(), 0);
        const nlohmann::json expected = rq6test::berthwiseV3Document(scene->rig().pallet(far), "p3d_mask");
        nlohmann::json got = nlohmann::json::parse(result.result_json());
        got.erase("frame");
        EXPECT_EQ(got, expected);
    }
    // The floor stays where it is; the pallet's face moves away by the retreat.
    scene->setFar(false);
    const std::vector<float> nearFrame = depthNow();
    scene->setFar(true);
    const std::vector<float> farFrame = depthNow();
    const auto seen = std::count_if(nearFrame.begin(), nearFrame.end(), [](float mm) { return mm > 0.0f; });
    EXPECT_GT(seen, long(nearFrame.size() / 4)) << "face and floor fill the view";
    int movedAway = 0;
    for (std::size_t i = 0; i < nearFrame.size(); ++i)
        movedAway += nearFrame[i] > 0.0f && farFrame[i] - nearFrame[i] > 300.0f ? 1 : 0;
    EXPECT_GT(movedAway, int(nearFrame.size() / 50));
}

// The pallet's results follow the docking pipeline as a camera with both computes them, and the calibration reads
// each as a sample of its own mode: pure 3D with the floor it estimates and the crossbeam edge the document asks for,
// 2D from the mask. A pure-3D calibration on a result without the floor is what a center without the pipeline gave.
TEST(PalletScene, ResultsFollowTheDockingPipelineAsTheCalibrationReadsThem) {
    const rq6test::PalletScene scene;
    const nlohmann::json served = rq6test::pureThreeDDocking(nlohmann::json::parse(rq6test::fixtureParams(3)));
    ASSERT_EQ(served["p3d"].size(), 29u);
    nlohmann::json upper = served;
    upper["p3d"]["height_method"] = 1;
    nlohmann::json ai = served;
    ai["pipeline"] = "ai";
    struct Row {
        const char *name;
        std::string settings; // the temporary settings the calibration deploys for its captures
        std::string poseLevel, edge;
    };
    const Row rows[] = {
        {"pure 3D", rq6ui::buildBerthwiseCalibrationSettings(served.dump()), "legacy_p3d", "lower_edge"},
        {"pure 3D, upper edge", rq6ui::buildBerthwiseCalibrationSettings(upper.dump()), "legacy_p3d", "upper_edge"},
        {"2D semantic", rq6ui::buildBerthwiseCalibrationSettings(ai.dump()), "p3d_mask", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_FALSE(row.settings.empty());
        const std::string nearText = scene.resultDocument(false, row.settings).dump();
        const std::string farText = scene.resultDocument(true, row.settings).dump();
        EXPECT_EQ(nlohmann::json::parse(nearText)["pallets"][0]["pose_level"], row.poseLevel);
        rq6ui::BerthwiseGroundInfo ground;
        const rq6ui::BerthwiseCalibrationSolution nearSample =
            rq6ui::checkBerthwiseNearSample(nearText, row.settings, &ground);
        EXPECT_EQ(nearSample.status, 0) << nearSample.message;
        EXPECT_EQ(ground.p3dGround, row.poseLevel == "legacy_p3d");
        EXPECT_EQ(ground.heightReference, row.edge);
        if (ground.p3dGround) EXPECT_NEAR(ground.estimatedYMm, scene.floorBelowCameraMm(), 0.05);
        const rq6ui::BerthwiseCalibrationSolution solved =
            rq6ui::solveBerthwiseNearFar({nearText, farText, 350.0f, row.settings});
        EXPECT_EQ(solved.status, 0) << solved.message;
    }

    // The 2D result under pure-3D capture settings, and the pure-3D one under a document that estimates no floor.
    const std::string settings = rq6ui::buildBerthwiseCalibrationSettings(served.dump());
    EXPECT_EQ(rq6ui::checkBerthwiseNearSample(scene.resultDocument(false, ai.dump()).dump(), settings).message,
              "P3D ground diagnostics are missing; update the device software");
    const nlohmann::json fixedFloor = scene.resultDocument(false, served.dump());
    EXPECT_EQ(fixedFloor["ground_estimation"]["enabled"], false);
    EXPECT_EQ(fixedFloor["ground_estimation"]["used_y_mm"], served["p3d"]["ground_y"]);
}

// The program's pallet scene: a center with the pure-3D pipeline serves its `p3d` object, and the result stream
// answers with the pure-3D pallet; after a switch to 2D positioning, with the mask's.
TEST(PalletScene, APureThreeDCenterServesItsObjectAndResultsFollowTheSwitch) {
    rq6test::FakeCenterOptions o;
    o.stream.intervalMs = 20;
    o.stream.algorithmType = 3;
    o.stream.scene = std::make_shared<rq6test::PalletScene>();
    rq6test::FakeCenter center(o);
    ASSERT_TRUE(center.start());
    center.editState(rq6test::PalletScene::servePureThreeD);
    auto stub = CameraService::NewStub(
        grpc::CreateChannel(center.groupAddress(center.groupIndices().at(0)), grpc::InsecureChannelCredentials()));
    const auto nextPoseLevel = [&] {
        const nlohmann::json document = nlohmann::json::parse(nextAlgoResult(*stub).result_json());
        return document["pallets"][0]["pose_level"].get<std::string>();
    };
    const auto held = [&] {
        grpc::ClientContext ctx;
        ParamWithPose record;
        EXPECT_TRUE(stub->GetParamWithPose(&ctx, Empty(), &record).ok());
        for (const auto &entry : record.params())
            if (entry.algorithm_type() == 3) return nlohmann::json::parse(entry.param_json());
        return nlohmann::json();
    };
    nlohmann::json docking = held();
    EXPECT_EQ(docking["pipeline"], "p3d");
    EXPECT_EQ(docking["p3d"], rq6test::pureThreeDParams());
    EXPECT_EQ(nextPoseLevel(), "legacy_p3d");

    docking["pipeline"] = "ai";
    ParamWithPose update;
    auto *entry = update.add_params();
    entry->set_algorithm_type(AlgorithmType(3));
    entry->set_param_json(docking.dump());
    grpc::ClientContext ctx;
    Response reply;
    ASSERT_TRUE(stub->SetParamWithPose(&ctx, update, &reply).ok());
    EXPECT_EQ(nextPoseLevel(), "p3d_mask");
}
