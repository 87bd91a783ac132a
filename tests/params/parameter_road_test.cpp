// The parameter road without a window: a fetched record into the cache, a deploy from the cache to the record, the
// raw JSON road, the switches and the catalogue, as tables; and a fetch-deploy round trip over every fixture.
#include "outside/CheckedNumbers.h"
#include "params/AlgorithmCatalog.h"
#include "params/ModelLibrary.h"
#include "params/ParameterRoad.h"
#include "support/ParamFixtures.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <limits>

using namespace rq6ui;
namespace gt = algPlatform::GrpcTypes;
using nlohmann::json;

namespace {

// Leaves `trigger_only` at the default of the struct; a test that needs it sets it on the finished
// record.
gt::AlgorithmSwitch sw(int type, bool enable, std::uint32_t interval = 0) {
    gt::AlgorithmSwitch s;
    s.algorithm_type = type;
    s.enable = enable;
    s.detection_interval_ms = interval;
    return s;
}

// The two defaulted arguments stand for a record that carries neither a global pose nor camera
// poses.
gt::ParamWithPose record(std::vector<gt::AlgorithmParam> params, std::vector<gt::AlgorithmSwitch> switches,
                         std::vector<float> global = {}, std::vector<gt::Extrinsic> extrinsics = {}) {
    gt::ParamWithPose r;
    r.params = std::move(params);
    r.switches = std::move(switches);
    r.global_matrix.matrix = std::move(global);
    r.extrinsics = std::move(extrinsics);
    return r;
}

json parsed(const QByteArray &text) { return json::parse(text.toStdString()); }

} // namespace

TEST(ParameterFetch, RecordsFillTheCache) {
    // Has all three things the fetch must handle: a `t` to take over, and `R` and `save` to strip
    // from the cached document. The variant below it lacks `t`, which is what starts the migration
    // from the global pose.
    const std::string docking = R"({"common":{"t":[10,20,30],"R":[1]},"save":1})";
    const std::string dockingWithoutT = R"({"common":{"min_z":300}})";
    // `current` is the type the page shows before the fetch, and the fields after `in` are what
    // must come out. The reported type comes from a typed parameter or switch: type 0 beside a
    // document for 5 gives 5, type 0 alone keeps the current 1, and without parameters the first
    // switch gives 4.
    struct Case {
        const char *name;
        int current;
        gt::ParamWithPose in;
        int reported;
        std::array<float, 3> t;
        std::vector<float> global;
        QStringList warnings;
    } cases[] = {
        {"generic switch, storage document", 0,
         record({{0, "{}"}, {5, R"({"storage_targets":{}})"}}, {sw(0, true)}), 5, {}, {}, {}},
        {"only generic parameters keep the current type", 1, record({{0, "{}"}}, {}), 1, {}, {}, {}},
        {"a disabled first switch names the type", 0, record({}, {sw(4, false), sw(2, false)}), 4, {}, {}, {}},
        {"docking t and a negligible global translation", 0,
         record({{3, docking}}, {sw(3, true)}, {0, 0, 0.00005f, 1, 2, 3}), 3, {10, 20, 30}, {0, 0, 0.00005f, 1, 2, 3}, {}},
        {"docking t and a global translation", 0, record({{3, docking}}, {sw(3, true)}, {5, 0, 0, 1, 2, 3}), 3,
         {10, 20, 30}, {0, 0, 0, 1, 2, 3},
         {"[WARN] 托盘对接同时存在全局平移和算法 t；页面以算法 t 为准，下次下发将清除全局平移"}},
        {"a legacy global translation moves into t", 0,
         record({{3, dockingWithoutT}}, {sw(3, true)}, {5, 0, 0, 1, 2, 3}), 3, {5, 0, 0}, {0, 0, 0, 1, 2, 3},
         {"[WARN] 检测到旧版托盘对接全局平移，已在页面中迁移为算法 t；下次下发时生效"}},
        {"a short global pose is no pose", 0, record({}, {sw(1, true)}, {1, 2, 3, 4, 5}), 1, {}, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AlgorithmParameterCache cache;
        // Two leftovers with opposite fates: the docking entry must go when the record has none,
        // while the entry of another unreported type must stay.
        cache.paramsByAlgorithm.insert(3, "stale docking");
        cache.paramsByAlgorithm.insert(4, "unreported stays");
        AlgorithmRunFlags flags;
        const FetchApplication out = applyFetchedParameters(cache, flags, c.in, c.current, {});
        EXPECT_EQ(out.reportedType, c.reported);
        EXPECT_EQ(cache.berthwiseTranslation, c.t);
        // A docking pose keeps its rotation and loses its translation: {5, 0, 0, 1, 2, 3} becomes
        // {0, 0, 0, 1, 2, 3}, and the 5 moves into `t` if the document had none. A translation of
        // 0.00005 counts as none, so that pose stays unchanged and no warning is given.
        EXPECT_EQ(cache.globalExtrinsic, c.global);
        EXPECT_EQ(out.warnings, c.warnings);
        EXPECT_EQ(cache.paramsByAlgorithm.value(4), QByteArray("unreported stays"));
        const bool hasDocking = std::any_of(c.in.params.begin(), c.in.params.end(),
                                            [](const gt::AlgorithmParam &p) { return p.algorithm_type == 3; });
        EXPECT_EQ(cache.paramsByAlgorithm.contains(3), hasDocking) << "the stale docking entry goes";
        if (hasDocking) {
            const json doc = parsed(cache.paramsByAlgorithm.value(3));
            EXPECT_FALSE(doc.contains("save"));
            EXPECT_FALSE(doc["common"].contains("R"));
            std::array<float, 3> written{};
            // A missing `t` reads as zeros instead of throwing. The docking rows of the table all
            // expect a `t` other than zero, so the comparison below still catches it.
            for (int k = 0; k < 3; ++k) written[k] = doc["common"].value("t", json::array({0, 0, 0}))[k].get<float>();
            EXPECT_EQ(written, c.t) << "the cached document carries the page's t";
        }
    }
}

TEST(ParameterFetch, SwitchesPosesAndBrokenDockingDocuments) {
    AlgorithmParameterCache cache;
    // Camera 7 and the tolerance of region 9 are leftovers from an earlier fetch. Both must be
    // gone afterwards, although the record mentions neither.
    cache.cameraExtrinsics[7] = {1, 1, 1, 1, 1, 1};
    cache.volumeRegionTolerance.insert("9", 3);
    AlgorithmRunFlags flags;
    // The camera poses come out of order, and camera 2 has three values where a pose needs six, so
    // cameras 0 and 1 remain.
    gt::ParamWithPose in = record({{3, "[not an object]"}, {6, "also not"}}, {sw(5, false, 0), sw(6, true, 0), sw(1, false, 250)},
                                  {}, {{0, {1, 2, 3, 4, 5, 6}}, {2, {1, 2, 3}}, {1, {6, 5, 4, 3, 2, 1}}});
    in.switches[1].trigger_only = true;
    applyFetchedParameters(cache, flags, in, 0, {});
    // An interval of 0 is replaced by 1000 for an ordinary switch. For type 6, which runs on
    // trigger alone, 0 is a real setting and stays; 250 is taken as sent.
    EXPECT_EQ(flags.intervalMs.value(5), 1000);
    EXPECT_EQ(flags.intervalMs.value(6), 0);
    EXPECT_EQ(flags.intervalMs.value(1), 250);
    EXPECT_TRUE(flags.triggerOnly.value(6));
    EXPECT_TRUE(flags.enabled.value(6));
    // Text that is no object is treated differently by type: the docking entry is left out and its
    // `t` falls back to zeros, while the volume text is stored as it came.
    EXPECT_FALSE(cache.paramsByAlgorithm.contains(3));
    EXPECT_EQ(cache.paramsByAlgorithm.value(6), QByteArray("also not")) << "a volume text that is no object as sent";
    EXPECT_EQ(cache.berthwiseTranslation, (std::array<float, 3>{0, 0, 0}));
    EXPECT_TRUE(cache.volumeRegionTolerance.isEmpty());
    ASSERT_EQ(cache.cameraExtrinsics.size(), 2u);
    EXPECT_EQ(cache.cameraExtrinsics.begin()->first, 0);
    EXPECT_EQ(cache.cameraExtrinsics.rbegin()->first, 1);
}

TEST(ParameterFetch, VolumeRegionsFillTheSixMaps) {
    AlgorithmParameterCache cache;
    cache.paramsByAlgorithm.insert(6, R"({"regions":{"1":{"install_height":1500}}})");
    // The pointer is compared with null after the fetch and not followed, as the document it
    // points to may be gone by then. What the test needs to know about that document is read
    // inside the callback.
    const json *previousSeen = nullptr;
    bool previousWasObject = false;
    VolumeParamFunctions volume;
    // Stands in for the volume normaliser. It changes the fetched document in place, and the
    // `normalised` mark shows below that the changed document is the one stored. `previous` is the
    // type 6 document cached before the fetch.
    volume.normalizeFetched = [&](json &doc, const json *previous) {
        previousSeen = previous;
        previousWasObject = previous && previous->is_object();
        doc["normalised"] = true;
    };
    AlgorithmRunFlags flags;
    applyFetchedParameters(
        cache, flags,
        record({{6, R"({"regions":{"1":{"install_height":2000,"tolerance":9,"height_recovery":false},"2":{},"3":7}})"}}, {}),
        0, volume);
    EXPECT_TRUE(previousSeen && previousWasObject);
    EXPECT_TRUE(parsed(cache.paramsByAlgorithm.value(6))["normalised"].get<bool>());
    EXPECT_TRUE(cache.paramsByAlgorithm.value(6).contains("\n  ")) << "stored indented";
    // The fetched 2000 wins over the 1500 of the previously cached document. Region 2 is an empty
    // object and so shows the defaults: height 0, offset 80, recovery on, distance 30 and
    // threshold 45.
    EXPECT_EQ(cache.volumeRegionInstallHeight.value("1"), 2000);
    EXPECT_EQ(cache.volumeRegionInstallHeight.value("2"), 0);
    EXPECT_EQ(cache.volumeRegionInstallOffset.value("2"), 80);
    EXPECT_FALSE(cache.volumeRegionHeightRecovery.value("1"));
    EXPECT_TRUE(cache.volumeRegionHeightRecovery.value("2"));
    EXPECT_EQ(cache.volumeRegionTolerance.value("1"), 9);
    EXPECT_EQ(cache.volumeRegionNormalDist.value("2"), 30);
    EXPECT_EQ(cache.volumeRegionNormalThresh.value("2"), 45);
    EXPECT_FALSE(cache.volumeRegionInstallHeight.contains("3")) << "a region that is no object";
}

namespace {

// One row of input for deploy(). An empty `cachedEnable` means that no enable state is known for
// the type, which is not the same as a known false.
struct DeployCase {
    const char *name;
    int type;
    std::optional<bool> cachedEnable;
    bool withExtrinsics;
    bool switchOn;
    int level;
    QByteArray source;
};

// Takes the cache by value, so a case works on its own copy and cannot affect the next one. The
// flags start empty and get an entry only if the case has an enable state.
DeployPlan deploy(const DeployCase &c, AlgorithmParameterCache cache, const VolumeParamFunctions &volume = {}) {
    AlgorithmRunFlags flags;
    if (c.cachedEnable) flags.enabled.insert(c.type, *c.cachedEnable);
    DeployRequest request;
    request.type = c.type;
    request.source = c.source;
    request.withExtrinsics = c.withExtrinsics;
    request.extrinsicSwitchOn = c.switchOn;
    request.permissionLevel = c.level;
    return planParameterDeploy(request, cache, flags, volume);
}

// Camera 1 is entered before camera 0, and camera 2 has an incomplete pose, so a deploy that sends
// camera poses must list 0 and 1 in that order.
AlgorithmParameterCache posedCache() {
    AlgorithmParameterCache cache;
    cache.globalExtrinsic = {5, 6, 7, 1, 2, 3};
    cache.cameraExtrinsics[1] = {10, 0, 0, 0, 0, 90};
    cache.cameraExtrinsics[0] = {0, 0, 0, 0, 0, 0};
    cache.cameraExtrinsics[2] = {1, 2, 3};
    cache.berthwiseTranslation = {1, 2, 3};
    return cache;
}

} // namespace

TEST(ParameterDeploy, RecordsByTypeSwitchAndPoses) {
    const AlgorithmParameterCache cache = posedCache();
    // An empty `global` or `cameras` means that the record must carry none. `enableInDocument` is
    // false where the text cannot take the key, and `t` is set for the docking rows alone.
    struct Expect {
        std::vector<float> global;
        std::vector<int> cameras;
        bool enableInDocument;
        std::optional<std::array<double, 3>> t;
    };
    // Docking sends the global rotation with its translation set to zero whether the switch is on
    // or off, because the translation travels as `t`; it sends no camera poses. Without extrinsics
    // the pose stays out but `t` still goes. Type 4 follows the switch and sends the full pose and
    // both complete cameras.
    const std::pair<DeployCase, Expect> cases[] = {
        {{"docking, switch off", 3, true, true, false, 3, R"({"common":{"R":[1]},"save":1})"},
         {{0, 0, 0, 1, 2, 3}, {}, true, std::array<double, 3>{1, 2, 3}}},
        {{"docking, switch on", 3, false, true, true, 3, R"({"common":{}})"},
         {{0, 0, 0, 1, 2, 3}, {}, true, std::array<double, 3>{1, 2, 3}}},
        {{"docking without extrinsics keeps t", 3, true, false, true, 3, R"({})"},
         {{}, {}, true, std::array<double, 3>{1, 2, 3}}},
        {{"storage never sends poses", 5, true, true, true, 3, R"({"storage_targets":{}})"}, {{}, {}, true, {}}},
        {{"generic types send both poses while the switch is on", 4, true, true, true, 3, R"({"a":1})"},
         {{5, 6, 7, 1, 2, 3}, {0, 1}, true, {}}},
        {{"and nothing while it is off", 4, true, true, false, 3, R"({"a":1})"}, {{}, {}, true, {}}},
        {{"a text that is no object goes as it is", 2, true, true, false, 3, "zone=1"}, {{}, {}, false, {}}},
    };
    for (const auto &[c, e] : cases) {
        SCOPED_TRACE(c.name);
        const DeployPlan plan = deploy(c, cache);
        ASSERT_FALSE(plan.refused) << plan.logLine.toStdString();
        EXPECT_EQ(plan.record.global_matrix.matrix, e.global);
        std::vector<int> cameras;
        for (const auto &x : plan.record.extrinsics) cameras.push_back(x.camera_index);
        EXPECT_EQ(cameras, e.cameras);
        ASSERT_EQ(plan.record.params.size(), 1u);
        EXPECT_EQ(plan.record.params[0].algorithm_type, c.type);
        ASSERT_EQ(plan.record.switches.size(), 1u);
        EXPECT_EQ(plan.record.switches[0].algorithm_type, c.type);
        // The switch in the record and the `enable` key in the document, checked further down,
        // must both follow the cached state; the second row has it false.
        EXPECT_EQ(plan.record.switches[0].enable, c.cachedEnable.value_or(true));
        EXPECT_EQ(QByteArray::fromStdString(plan.record.params[0].param_json), plan.sentText);
        if (!e.enableInDocument) {
            EXPECT_EQ(plan.sentText, c.source);
            // The remaining checks parse the text, which would throw on "zone=1".
            continue;
        }
        const json doc = parsed(plan.sentText);
        EXPECT_EQ(doc["enable"], c.cachedEnable.value_or(true));
        if (e.t) {
            EXPECT_EQ(doc["common"]["t"], json(*e.t));
            EXPECT_FALSE(doc["common"].contains("R"));
            EXPECT_FALSE(doc.contains("save"));
        }
    }
}

TEST(ParameterDeploy, EnableDefaultsToTrueAndNamesTheModelLoad) {
    // With no known state the algorithm counts as enabled, and the busy text then warns that the
    // first start loads a model. A known false gives the short text.
    const DeployPlan on = deploy({"", 1, std::nullopt, false, false, 3, R"({"k":1})"}, {});
    EXPECT_EQ(parsed(on.sentText)["enable"], true);
    EXPECT_EQ(on.busyText, QStringLiteral("正在下发参数并初始化算法(首次启用需加载模型,请稍候)…"));
    const DeployPlan off = deploy({"", 1, false, false, false, 3, R"({"k":1})"}, {});
    EXPECT_EQ(parsed(off.sentText)["enable"], false);
    EXPECT_EQ(off.busyText, QStringLiteral("正在下发参数…"));
    // For this type the cached text and the sent one are the same. In the volume test below they
    // differ by what the normaliser adds.
    EXPECT_EQ(off.cachedText, off.sentText);
}

TEST(ParameterDeploy, Refusals) {
    EXPECT_EQ(deployRefusal(false, 1, false), QStringLiteral("[WARN] 相机未连接,无法下发"));
    EXPECT_EQ(deployRefusal(true, 0, false), QStringLiteral("[WARN] 未知算法,无法下发"));
    // A running calibration blocks docking, type 3, and not type 1, as the last call shows. An
    // empty string means that nothing stands in the way.
    EXPECT_EQ(deployRefusal(true, 3, true), QStringLiteral("[WARN] 托盘标定正在进行，参数下发已阻止"));
    EXPECT_TRUE(deployRefusal(true, 1, true).isEmpty());

    const DeployPlan empty = deploy({"", 1, true, false, false, 3, ""}, {});
    EXPECT_TRUE(empty.refused);
    EXPECT_EQ(empty.logLine, QStringLiteral("[WARN] 参数为空,请先「获取参数」再下发"));
    AlgorithmParameterCache cached;
    cached.paramsByAlgorithm.insert(1, R"({"from":"cache"})");
    // An empty source falls back to the cached document of the type, and the deploy is refused
    // only if that is missing too. The round trips below rely on this and leave the source unset.
    EXPECT_EQ(parsed(deploy({"", 1, true, false, false, 3, ""}, cached).sentText)["from"], "cache");

    AlgorithmParameterCache broken;
    // JSON has no way to write NaN, so a `t` holding one cannot go into the document and the whole
    // deploy is cancelled.
    broken.berthwiseTranslation = {1, std::numeric_limits<float>::quiet_NaN(), 3};
    const DeployPlan docking = deploy({"", 3, true, true, false, 3, R"({"common":{}})"}, broken);
    EXPECT_TRUE(docking.refused);
    EXPECT_EQ(docking.logLine, QStringLiteral("[WARN] 托盘对接参数不是有效 JSON 对象，已取消下发"));
    // Docking must write `t` into its document and so refuses text it cannot parse, whereas the
    // table above lets type 2 send such text unchanged.
    EXPECT_TRUE(deploy({"", 3, true, true, false, 3, "not json"}, {}).refused);
}

TEST(ParameterDeploy, VolumeRegionsFollowThePermissionLevel) {
    AlgorithmParameterCache cache;
    // The cached values differ from those in the source, so each result tells where it came from:
    // 2400, 60 and 15 are cached, while 1, 12.04 and 12.2 are from the source.
    cache.volumeRegionInstallHeight.insert("1", 2400);
    cache.volumeRegionInstallOffset.insert("1", 60);
    cache.volumeRegionTolerance.insert("1", 15);
    cache.volumeRegionTolerance.insert("2", 15);
    VolumeParamFunctions volume;
    volume.loadSurfacePresets = [] { return std::vector<VolumeSurfacePreset>{{"p", "preset", true, 12, 30, 45}}; };
    // A trailing space leaves the JSON valid but makes the sent text differ from the cached one,
    // so the test can see which of them was normalised.
    volume.normalizeText = [](const QByteArray &text) { return text + " "; };
    const QByteArray source =
        R"({"regions":{"1":{"tolerance":12.04,"install_height":1,"install_height_offset":1},"2":{"tolerance":12.2}}})";
    struct Case {
        int level;
        double tolerance1, tolerance2;
        double height1, offset1;
    } cases[] = {
        {1, 12.04, 15, 2400, 60},
        {2, 12.04, 12.2, 1, 60},
        {3, 12.04, 12.2, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.level);
        const DeployPlan plan = deploy({"", 6, true, false, false, c.level, source}, cache, volume);
        ASSERT_FALSE(plan.refused);
        const json doc = parsed(plan.cachedText);
        EXPECT_DOUBLE_EQ(doc["regions"]["1"]["tolerance"].get<double>(), c.tolerance1);
        EXPECT_DOUBLE_EQ(doc["regions"]["2"]["tolerance"].get<double>(), c.tolerance2);
        EXPECT_DOUBLE_EQ(doc["regions"]["1"]["install_height"].get<double>(), c.height1);
        EXPECT_DOUBLE_EQ(doc["regions"]["1"]["install_height_offset"].get<double>(), c.offset1);
        EXPECT_EQ(plan.sentText, plan.cachedText + " ") << "the volume text goes through its normaliser";
    }
    // Set after the loop, so the deploys above ran without a bounds check. An empty string means
    // the region is in order; one region with an error refuses the whole deploy.
    volume.regionBoundsError = [](const json &, const QString &key) {
        return key == "2" ? QStringLiteral("区域 2 太小") : QString();
    };
    const DeployPlan bad = deploy({"", 6, true, false, false, 3, source}, cache, volume);
    EXPECT_TRUE(bad.refused);
    EXPECT_EQ(bad.logLine, QStringLiteral("[ERR] 区域 2 太小"));
    EXPECT_EQ(bad.warningTitle, QStringLiteral("检测区域错误"));
}

TEST(ParameterDeploy, RawRoad) {
    AlgorithmRunFlags flags;
    EXPECT_TRUE(planRawDeploy(2, true, 1, false, R"({"a":1})", flags).refused);
    EXPECT_TRUE(planRawDeploy(2, true, 1, false, R"({"a":1})", flags).logLine.isEmpty()) << "says nothing below 3";
    // An empty object is refused as well as blank text, an array and plain text, and all four give
    // the same message.
    for (const char *bad : {"{}", " ", "[1]", "zone=1"}) {
        const RawDeployPlan plan = planRawDeploy(3, true, 2, false, bad, flags);
        EXPECT_TRUE(plan.refused) << bad;
        EXPECT_EQ(plan.logLine, QStringLiteral("[WARN] 请输入有效的非空 JSON 对象后再下发。")) << bad;
    }
    EXPECT_EQ(planRawDeploy(3, true, 0, false, R"({"a":1})", flags).logLine, QStringLiteral("[WARN] 未知算法,无法下发"));
    // The text is trimmed at both ends and otherwise sent as typed. Parsing and writing it again
    // would put "a" before "b" and change the spacing.
    const RawDeployPlan typed = planRawDeploy(3, true, 1, false, "  {\"b\" :2, \"a\":1}\n", flags);
    ASSERT_FALSE(typed.refused);
    EXPECT_EQ(typed.text, QByteArray("{\"b\" :2, \"a\":1}"));
    EXPECT_EQ(typed.record.params.at(0).param_json, "{\"b\" :2, \"a\":1}");
    EXPECT_TRUE(typed.record.switches.empty()) << "no switch without a known enable state";
    // A known state adds a switch to the record even when it is false, which separates "off" from
    // "not known" above.
    flags.enabled.insert(1, false);
    const RawDeployPlan known = planRawDeploy(3, true, 1, false, R"({"a":1})", flags);
    ASSERT_EQ(known.record.switches.size(), 1u);
    EXPECT_FALSE(known.record.switches[0].enable);
    EXPECT_TRUE(known.record.global_matrix.matrix.empty());
}

TEST(ParameterDeploy, SwitchesAndTheEnabledType) {
    AlgorithmParameterCache cache;
    cache.paramsByAlgorithm.insert(6, "{}");
    AlgorithmRunFlags flags;
    flags.enabled.insert(1, true);
    flags.intervalMs.insert(2, 40);
    gt::ParamWithPose r;
    // The types are gathered from all the arguments: 5 and 4 directly, 3 from the list, 6 from the
    // cached documents, 1 from the enable flags and 2 from the intervals. Type 0 in the list is
    // left out, and the result is in ascending order.
    appendAlgorithmSwitches(r, 5, true, 4, {3, 0}, cache, flags);
    std::vector<std::pair<int, bool>> got;
    for (const auto &s : r.switches) got.emplace_back(s.algorithm_type, s.enable);
    // Only the type being switched is on. Type 1 was enabled in the flags and is sent as off, so
    // that two algorithms do not run at once.
    EXPECT_EQ(got, (std::vector<std::pair<int, bool>>{{1, false}, {2, false}, {3, false}, {4, false}, {5, true}, {6, false}}));
    // Index 4 is type 5, which has no stored interval and so gets 1000.
    EXPECT_EQ(r.switches[4].detection_interval_ms, 1000u);
    gt::ParamWithPose off;
    appendAlgorithmSwitches(off, 5, false, 4, {}, cache, flags);
    for (const auto &s : off.switches) EXPECT_FALSE(s.enable);

    // Type 1 was on before. Enabling 3 must turn it off, and the sum of 1 below proves that no
    // other type is left on. Types 2 and 6 get entries too, one from the list and one from the
    // cached documents.
    setAlgorithmEnabled(flags, 3, true, {2, 3}, cache);
    int enabled = 0;
    for (auto it = flags.enabled.cbegin(); it != flags.enabled.cend(); ++it) enabled += it.value();
    EXPECT_EQ(enabled, 1);
    EXPECT_TRUE(flags.enabled.value(3));
    EXPECT_TRUE(flags.enabled.contains(6) && flags.enabled.contains(2));
    // For docking the document is parsed, loses `save` and is written indented, and text that does
    // not parse gives an empty result. Type 2 gets its text back untouched.
    EXPECT_EQ(switchDocument(3, R"({"save":1,"a":2})", {}), QByteArray("{\n  \"a\": 2\n}"));
    EXPECT_TRUE(switchDocument(3, "nope", {}).isEmpty());
    EXPECT_EQ(switchDocument(2, "nope", {}), QByteArray("nope"));
}

namespace {

// The defaults describe an algorithm that registered without trouble, so a test states the failure
// flag and the error text only where it needs them.
gt::AlgorithmDescriptor entry(int type, std::string name, std::string schema = "{}", bool failed = false,
                              std::string error = {}) {
    gt::AlgorithmDescriptor d;
    d.algorithm_id = type;
    d.name_zh = std::move(name);
    d.param_schema_json = std::move(schema);
    d.registration_failed = failed;
    d.register_error = std::move(error);
    return d;
}

QStringList logs(const std::vector<CatalogReport> &reports) {
    QStringList out;
    for (const auto &r : reports) out << r.logLine;
    return out;
}

} // namespace

TEST(AlgorithmCatalogue, TablesLogsAndAlarms) {
    const QString empty = QStringLiteral("[ERR] 中台未注册任何算法:请检查后端算法插件是否加载成功");
    AlgorithmCatalogTables t;
    std::vector<CatalogReport> reports = applyAlgorithmCatalog(t, {});
    EXPECT_TRUE(t.catalogReceived);
    EXPECT_EQ(logs(reports), QStringList{empty});
    EXPECT_EQ(reports[0].alarmTitle, QStringLiteral("算法目录为空"));
    EXPECT_EQ(reports[0].alarmDetail, QStringLiteral("中台一个算法都没注册成功,请检查 plugins 目录与依赖库"));

    // Both entries failed, so nothing is registered and the line about the empty catalogue follows
    // the two failures. An empty error text is replaced by a general one, and the client's own
    // name for type 5 is used instead of the one sent.
    reports = applyAlgorithmCatalog(t, {entry(1, "", "", true, ""), entry(5, "库位%2", "", true, "model missing")});
    EXPECT_EQ(logs(reports), (QStringList{QStringLiteral("[ERR] 算法未注册:软包拆垛 — 算法插件加载失败"),
                                          QStringLiteral("[ERR] 算法未注册:库位检测 — model missing"), empty}));
    EXPECT_EQ(reports[1].alarmDetail, QStringLiteral("库位检测 — model missing"));
    EXPECT_EQ(t.algorithmRegisterErrors.value(1), QStringLiteral("算法插件加载失败"));
    // The fallback is true, so the check passes only if false was really stored for type 5.
    EXPECT_FALSE(t.algorithmRegistered.value(5, true));

    // A center name that itself holds a marker stays as it is (a type the client does not name itself).
    reports = applyAlgorithmCatalog(t, {entry(8, "安全%2区"), entry(2 + 2, "")});
    EXPECT_TRUE(reports.empty());
    reports = applyAlgorithmCatalog(t, {entry(8, "", "", true, "%1 broke")});
    // The single entry failed, yet the line about the empty catalogue does not come again, as the
    // catalogue before it had registered types.
    EXPECT_EQ(logs(reports), QStringList{QStringLiteral("[ERR] 算法未注册:安全%2区 — %1 broke")});
    EXPECT_EQ(reports[0].alarmDetail, QStringLiteral("安全%2区 — %1 broke"));
    EXPECT_TRUE(t.algorithmRegisterErrors.contains(8));
    EXPECT_FALSE(t.algorithmRegisterErrors.contains(5)) << "errors are those of the last catalogue";

    // Names persist: a later empty catalogue says nothing, an empty name keeps a known one.
    EXPECT_TRUE(applyAlgorithmCatalog(t, {}).empty());
    // Type 8 comes back without a name and without a failure, so its earlier name must stay and
    // its registered state must return to true. Type 6 has no name in any catalogue and shows the
    // client's.
    applyAlgorithmCatalog(t, {entry(8, ""), entry(6, "")});
    EXPECT_EQ(t.displayName(8), QStringLiteral("安全%2区"));
    EXPECT_EQ(t.displayName(5), QStringLiteral("库位检测")) << "the client's name, not the catalogue's";
    EXPECT_EQ(t.displayName(6), QStringLiteral("体积检测"));
    EXPECT_EQ(t.displayName(4), QStringLiteral("智能抓取"));
    EXPECT_EQ(t.displayName(9), QStringLiteral("未知算法"));
    // Lists the types of the last catalogue in ascending order, although 8 was passed first; 4 and
    // 5 from earlier catalogues are not in it.
    EXPECT_EQ(t.catalogTypes(), (std::vector<int>{6, 8}));
    EXPECT_TRUE(t.algorithmRegistered.value(8));
}

TEST(AlgorithmCatalogue, DockingSchemaLosesRAndOnlyIt) {
    const std::string docking = rq6test::fixtureSchema(3);
    const std::string other = rq6test::fixtureSchema(1);
    // Has `common` but no properties below it, so there is no `R` to remove. Its spaces would
    // vanish if it were written out again, which makes the comparison at the end a check that it
    // is stored untouched.
    const std::string noPath = R"({"properties": {"common": {"type": "object"}}})";
    AlgorithmCatalogTables t;
    applyAlgorithmCatalog(t, {entry(3, "托盘对接", docking), entry(1, "拆垛", other), entry(6, "", "not json")});
    const std::string stored = t.algorithmSchemas.value(3);
    EXPECT_EQ(stored.find('\n'), std::string::npos) << "compact";
    EXPECT_NE(stored.find("托盘对接"), std::string::npos) << "non-ASCII as UTF-8";
    // Built from the fixture by erasing the one key, so any other difference in the stored schema
    // fails the comparison.
    json expected = json::parse(docking);
    expected["properties"]["common"]["properties"].erase("R");
    EXPECT_EQ(json::parse(stored), expected);
    EXPECT_EQ(t.algorithmSchemas.value(1), other) << "byte for byte";
    EXPECT_EQ(t.algorithmSchemas.value(6), "not json");
    applyAlgorithmCatalog(t, {entry(3, "", noPath)});
    EXPECT_EQ(t.algorithmSchemas.value(3), noPath);
}

// Fetch, deploy, fetch, deploy over every fixture: the documents sent differ from the fixture only on the road's
// own paths, and the second round sends what the first one sent.
TEST(ParameterRoundTrip, FixturesSurviveTwoRounds) {
    // Docking has its own list because the road moves `t`, strips `R` and `save` and writes two
    // calibration values. The other types may differ from the fixture in `/enable` alone.
    const std::map<int, std::vector<std::string>> allowed = {
        {3, {"/enable", "/common/t", "/common/R", "/save", "/extrinsic_calibration/reference_forward_mm",
             "/extrinsic_calibration/reference_vertical_mm"}},
    };
    for (int type = 1; type <= 6; ++type) {
        SCOPED_TRACE(type);
        const std::string fixture = rq6test::fixtureParams(type);
        ASSERT_FALSE(fixture.empty());
        AlgorithmParameterCache cache;
        AlgorithmRunFlags flags;
        std::string served = fixture;
        QByteArray firstSent;
        for (int round = 0; round < 2; ++round) {
            // The second round fetches what the first one sent, while the cache and the flags
            // carry over, as they would for a page that stays open.
            applyFetchedParameters(cache, flags, record({{type, served}}, {sw(type, true)}), 0, {});
            DeployRequest request;
            request.type = type;
            request.withExtrinsics = true;
            request.permissionLevel = 3;
            const DeployPlan plan = planParameterDeploy(request, cache, flags, {});
            ASSERT_FALSE(plan.refused);
            // Checks the text sent and the document left in the cache, since a change that reached
            // just one of them would otherwise go unnoticed.
            for (const QByteArray &text : {plan.sentText, cache.paramsByAlgorithm.value(type)}) {
                const json patch = json::diff(json::parse(fixture), parsed(text));
                for (const auto &op : patch) {
                    const std::string path = op["path"];
                    std::vector<std::string> ok = {"/enable"};
                    if (allowed.count(type)) ok = allowed.at(type);
                    // Paths are compared whole, so a patch step on "/common/t/0" would fail even
                    // though "/common/t" is allowed.
                    EXPECT_NE(std::find(ok.begin(), ok.end(), path), ok.end()) << "touched " << path;
                }
            }
            if (round == 0) firstSent = plan.sentText;
            else EXPECT_EQ(parsed(plan.sentText).dump(), parsed(firstSent).dump());
            served = plan.sentText.toStdString(); // what the camera group keeps
        }
    }
}

// A model chosen between fetch and deploy: what the deploy sends differs from the fixture only in the model keys
// (and the road's own switch), and the next round sends the same again.
TEST(ParameterRoundTrip, AModelChoiceChangesOnlyModelKeys) {
    const std::vector<std::string> ok = {"/enable",        "/model_path",         "/model",
                                         "/model_classes", "/model_config_error", "/model_config_path",
                                         "/model_version"};
    for (int type : {1, 2}) {
        SCOPED_TRACE(type);
        const std::string fixture = rq6test::fixtureParams(type);
        AlgorithmParameterCache cache;
        AlgorithmRunFlags flags;
        applyFetchedParameters(cache, flags, record({{type, fixture}}, {sw(type, true)}), 0, {});
        // Returns an optional, which has to be checked before use. The result goes back into the
        // cache, where the deploy picks it up because the request has no source of its own.
        const auto chosen = rq6ui::withChosenModelPath(cache.paramsByAlgorithm.value(type).toStdString(), "/m/new");
        ASSERT_TRUE(chosen);
        cache.paramsByAlgorithm.insert(type, QByteArray::fromStdString(*chosen));
        DeployRequest request;
        request.type = type;
        request.withExtrinsics = true;
        request.permissionLevel = 3;
        const DeployPlan plan = planParameterDeploy(request, cache, flags, {});
        ASSERT_FALSE(plan.refused);
        const json sent = parsed(plan.sentText);
        EXPECT_EQ(sent["model_path"], "/m/new");
        for (const auto &op : json::diff(json::parse(fixture), sent)) {
            const std::string path = op["path"];
            EXPECT_NE(std::find(ok.begin(), ok.end(), path), ok.end()) << "touched " << path;
        }
        applyFetchedParameters(cache, flags, record({{type, plan.sentText.toStdString()}}, {sw(type, true)}), 0, {});
        // Fetching the sent document again and deploying it must change nothing, so the model
        // choice survives the center sending it back.
        EXPECT_EQ(parsed(planParameterDeploy(request, cache, flags, {}).sentText), sent);
    }
}

namespace {
// Kept at file scope because the free function below writes to it. The test clears it before each
// fetch, so the count of lines belongs to one fetch.
std::vector<std::string> droppedLines;
void recordDropped(const std::string &line) { droppedLines.push_back(line); }
} // namespace

// A pose with a NaN or an infinity in any of its six places places every point of its camera at NaN: the fetch drops
// it with one line to the log, and keeps the finite poses beside it.
TEST(ParameterFetch, NonFinitePosesAreDroppedWithALogLine) {
    const float values[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()};
    // The sink is shared by the whole program and stays set until it is replaced, so the test
    // resets it to null at its end.
    rq6outside::setDroppedValueSink(&recordDropped);
    // Six places and three values make 18 runs, so a check that looked at the translation alone,
    // or at NaN alone, would fail.
    for (int place = 0; place < 6; ++place)
        for (float bad : values) {
            SCOPED_TRACE(testing::Message() << "place " << place << " value " << bad);
            std::vector<float> pose = {1, 2, 3, 4, 5, 6};
            pose[std::size_t(place)] = bad;
            AlgorithmParameterCache cache;
            AlgorithmRunFlags flags;
            droppedLines.clear();
            // The same bad pose is sent as the global one and for camera 0. Camera 1 has finite
            // values and a seventh one, which does not stop it from being kept.
            applyFetchedParameters(cache, flags, record({}, {sw(6, true)}, pose, {{0, pose}, {1, {6, 5, 4, 3, 2, 1, 9}}}),
                                   0, {});
            EXPECT_TRUE(cache.globalExtrinsic.empty());
            ASSERT_EQ(cache.cameraExtrinsics.size(), 1u);
            EXPECT_EQ(cache.cameraExtrinsics.begin()->first, 1);
            // One line for each dropped pose, the camera's before the global one; the checks below
            // depend on that order.
            ASSERT_EQ(droppedLines.size(), 2u);
            EXPECT_NE(droppedLines[0].find("camera 0 extrinsic"), std::string::npos) << droppedLines[0];
            EXPECT_NE(droppedLines[1].find("global extrinsic"), std::string::npos) << droppedLines[1];
        }
    // Docking migrates the translation out of the global pose only when that pose is kept.
    AlgorithmParameterCache cache;
    AlgorithmRunFlags flags;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The translation {100, 0, 0} is finite and just one angle is NaN. The pose is dropped as a
    // whole before the migration, so `t` stays at zeros and does not become 100.
    applyFetchedParameters(cache, flags, record({}, {sw(3, true)}, {100, 0, 0, nan, 0, 0}), 0, {});
    EXPECT_TRUE(cache.globalExtrinsic.empty());
    EXPECT_EQ(cache.berthwiseTranslation, (std::array<float, 3>{0, 0, 0}));
    rq6outside::setDroppedValueSink(nullptr);
}
