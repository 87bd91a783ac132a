// Scan, apply and rollback against fake centers, without a window.
#include "FakeDocuments.h"
#include "RecordingReporter.h"

#include "batch/ParameterRuns.h"

#include "msg.pb.h"
#include "support/FakeCenter.h"
#include "support/FakeCenterState.h"

#include <gtest/gtest.h>

#include <memory>

using namespace rq6batch;
using rq6batch::test::RecordingReporter;
using rq6batch::test::setDocuments;
using rq6test::FakeCenter;
using json = nlohmann::json;

namespace {

std::string str(const QString &s) {
    return s.toStdString();
}

const std::string kSetParam = FakeCenter::cameraMethod("SetParamWithPose");
const std::string kGetParam = FakeCenter::cameraMethod("GetParamWithPose");

// Returns null when the center does not start, so each caller asserts the pointer before using it.
std::unique_ptr<FakeCenter> startCenter(int groups) {
    rq6test::FakeCenterOptions options;
    options.groups = groups;
    auto center = std::make_unique<FakeCenter>(options);
    if (!center->start()) return nullptr;
    return center;
}

// Looks the group up by its camera index, not by its position in the list, and takes the first
// document of that type. The fallback text is not valid JSON, so a missing document fails a
// comparison and makes json::parse throw instead of passing for an empty one.
std::string documentOf(const FakeCenter &center, int group, int type) {
    for (const auto &g : center.state().groups) {
        if (g.info.camera_index() != group) continue;
        for (const auto &p : g.info.param_with_pose().params())
            if (p.algorithm_type() == type) return p.param_json();
    }
    return "<none>";
}

BatchTarget targetOf(const FakeCenter &center) {
    return {QString::fromStdString(center.address()), center.host(), quint16(center.port())};
}

// Derives valueText from the same JSON value, so the two cannot disagree. The default algorithm 5
// is the type under which these tests store the document to be changed; -1 selects every
// algorithm.
ParameterReplacement replacement(const char *key, const json &value, int algorithm = 5) {
    ParameterReplacement r;
    r.key = key;
    r.value = value;
    r.valueText = QString::fromStdString(compactJson(value));
    r.algorithmType = algorithm;
    return r;
}

// For tests that need just the preview as input to a deploy: the rows and log lines go to a
// reporter that is dropped on return.
ParameterScanResult scan(const std::vector<BatchTarget> &targets, const ParameterReplacement &request) {
    RecordingReporter reporter;
    return runParameterScan(reporter, targets, request, 4);
}

// Takes the change list in the form its caller has it: a scan's preview for Apply, the results or
// remaining records of an earlier deploy for Rollback. The reporter comes from the caller because
// the tests read its rows and lines afterwards.
ParameterDeployResult deploy(RecordingReporter &reporter, const std::vector<ParameterChange> &preview,
                             const ParameterReplacement &request, ParameterDeployMode mode,
                             const ParameterDeadlines &deadlines = {}) {
    std::vector<ParameterChange> items;
    std::vector<BatchTarget> targets;
    if (mode == ParameterDeployMode::Apply) {
        splitChangesByCenter(preview, items, targets);
    } else {
        // A rollback sends the records as they are and rebuilds the targets from them. A target is
        // added when the list is still too short for the record's index: indices 0, 0, 1 add one,
        // none, one. This needs records in ascending targetIndex order without gaps, or an index
        // would point at the wrong center.
        items = preview;
        for (const auto &i : preview)
            if (int(targets.size()) <= i.targetIndex) targets.push_back({i.centerLabel, i.centerHost, i.centerPort});
    }
    return runParameterDeploy(reporter, items, targets, request, 4, mode, deadlines);
}

} // namespace

TEST(ParameterScan, TwoCentersSortedPreviewAndAnUnreadableGroup) {
    auto a = startCenter(2);
    auto b = startCenter(2);
    ASSERT_TRUE(a && b);
    // Every group of both centers gets the same three documents. The one under type 5 holds the
    // key twice, at the top and nested in x, so one document yields two hits.
    for (FakeCenter *c : {a.get(), b.get()})
        setDocuments(*c, {{1, R"({"k":1})"}, {5, R"({"b":1,"k":1,"x":{"k":2}})"}, {6, "[1]"}});
    // Fails a single read, so one group of the second center is lost while its other group still
    // answers. That mix is what the partly failed row below needs.
    rq6test::InjectedFailure unreadable;
    unreadable.code = 14;
    unreadable.message = "group offline";
    unreadable.times = 1;
    b->injectFailure(kGetParam, unreadable);
    RecordingReporter reporter;
    const auto result = runParameterScan(reporter, {targetOf(*a), targetOf(*b)}, replacement("k", 7), 2);
    EXPECT_FALSE(result.cancelled);
    // The counts are per center, not per group: the second center counts as failed although one of
    // its groups still contributes a change.
    EXPECT_EQ(result.counts.success, 1);
    EXPECT_EQ(result.counts.failed, 1);
    // Two readable groups on the first center and one on the second make three documents of type
    // 5, with two hits each: 6.
    EXPECT_EQ(result.totalMatches, 6);
    ASSERT_EQ(result.changes.size(), 3u);
    // The preview is ordered by center first and by virtual camera within a center, so the three
    // changes belong to centers 0, 0 and 1.
    EXPECT_EQ(result.changes[0].targetIndex, 0);
    EXPECT_LT(result.changes[0].virtualCameraId, result.changes[1].virtualCameraId);
    EXPECT_EQ(result.changes[2].targetIndex, 1);
    for (const auto &c : result.changes) {
        EXPECT_EQ(c.algorithmType, 5);
        EXPECT_EQ(c.matchCount, 2);
        // The original is compared as text because it must be kept exactly as read; the updated
        // document is compared as parsed JSON, where member order and blanks do not matter.
        EXPECT_EQ(c.originalJson, R"({"b":1,"k":1,"x":{"k":2}})");
        EXPECT_EQ(json::parse(c.updatedJson), json::parse(R"({"b":1,"k":7,"x":{"k":7}})"));
        EXPECT_EQ(c.cameraHost, "127.0.0.1");
    }
    EXPECT_EQ(str(reporter.rows[0].status), "已扫描");
    EXPECT_EQ(str(reporter.rows[0].detail), "2 个 JSON 中 2 个有命中，共 4 处");
    EXPECT_EQ(str(reporter.rows[1].status), "部分失败");
    EXPECT_EQ(str(reporter.rows[1].detail), "1 个 JSON 中 1 个有命中，共 2 处，1 项读取异常");
    EXPECT_TRUE(std::any_of(reporter.lines.begin(), reporter.lines.end(),
                            [](const QString &l) { return l.endsWith("读取参数失败：group offline"); }));
    // The rows, the closing log line and the result count the same documents and hits the same way.
    EXPECT_EQ(result.documentsRead, 3);
    EXPECT_EQ(str(reporter.lines.back()), "参数扫描完成：3 个 JSON 中 3 个有命中，共 6 处；1 台中台存在异常。");

    // With every algorithm the other documents count too; a bare array without the key is read but unchanged.
    RecordingReporter all;
    // Two groups with three documents each give 6 read. Types 1 and 5 contain the key, so 4
    // documents change, and the hits are 2 × (1 + 2) = 6.
    const auto everything = runParameterScan(all, {targetOf(*a)}, replacement("k", 7, -1), 1);
    EXPECT_EQ(everything.changes.size(), 4u);
    EXPECT_EQ(str(all.rows[0].detail), "6 个 JSON 中 4 个有命中，共 6 处");
}

TEST(ParameterScan, ACancelledScanLeavesEveryCenterUntouched) {
    auto a = startCenter(1);
    ASSERT_TRUE(a);
    RecordingReporter reporter;
    reporter.cancel = true;
    // Cancel is already set when the scan starts. The same center is listed twice to get two
    // targets, and both must be counted as cancelled without a single read reaching it.
    const auto result = runParameterScan(reporter, {targetOf(*a), targetOf(*a)}, replacement("k", 1), 2);
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.counts.cancelled, 2);
    EXPECT_EQ(a->callCount(kGetParam), 0);
    EXPECT_TRUE(reporter.lines.contains("参数扫描已取消，预览结果已丢弃。"));
}

// A center where nothing went through says so; "partly failed" would promise a part that is not there.
TEST(ParameterRuns, NothingThroughIsAllFailed) {
    auto c = startCenter(2);
    ASSERT_TRUE(c);
    setDocuments(*c, {{5, R"({"k":1})"}});
    // No number of times is set here, so the failure hits the reads of both groups and lasts until
    // clearFailures. The scan after that call needs working reads, or the preview would be empty.
    rq6test::InjectedFailure unreadable;
    unreadable.code = 14;
    unreadable.message = "group offline";
    c->injectFailure(kGetParam, unreadable);
    RecordingReporter scanned;
    const auto none = runParameterScan(scanned, {targetOf(*c)}, replacement("k", 2), 1);
    EXPECT_EQ(none.counts.failed, 1);
    EXPECT_EQ(str(scanned.rows[0].status), "全部失败");
    EXPECT_EQ(str(scanned.rows[0].detail), "0 个 JSON 中 0 个有命中，共 0 处，2 项读取异常");

    // The center goes away between the scan and the deploy.
    c->clearFailures();
    const auto preview = scan({targetOf(*c)}, replacement("k", 2));
    ASSERT_EQ(preview.changes.size(), 2u);
    // The preview was taken while the center was up, so the deploy has two changes to send and
    // finds nobody to answer.
    c->stop();
    RecordingReporter reporter;
    ParameterDeadlines deadlines;
    // Bounds how long the deploy may wait for a read from the stopped center.
    deadlines.readMs = 2000;
    const auto result = deploy(reporter, preview.changes, preview.request, ParameterDeployMode::Apply, deadlines);
    EXPECT_EQ(result.counts.failed, 1);
    EXPECT_EQ(str(reporter.rows[0].status), "全部失败");
    EXPECT_EQ(str(reporter.rows[0].detail), "校验成功 0 个，失败/跳过 2 个");
}

TEST(ParameterApply, GuardNormalisingCenterAndWritesWithoutAnAnswer) {
    const std::string original = R"({"b":1,"k":1})";
    // A document edited on the center after the scan is skipped and stays as it is.
    {
        auto c = startCenter(1);
        ASSERT_TRUE(c);
        setDocuments(*c, {{5, original}});
        const auto preview = scan({targetOf(*c)}, replacement("k", 2));
        ASSERT_EQ(preview.changes.size(), 1u);
        // The value under k is still 1, and just another member was added. The guard compares the
        // whole document, so this counts as an edit too.
        setDocuments(*c, {{5, R"({"b":1,"k":1,"new":true})"}});
        RecordingReporter reporter;
        const auto result = deploy(reporter, preview.changes, preview.request, ParameterDeployMode::Apply);
        EXPECT_TRUE(result.results.empty());
        // The skip has to come before the write: no call may reach the center, not even one that
        // would store the same text.
        EXPECT_EQ(c->callCount(kSetParam), 0);
        EXPECT_EQ(documentOf(*c, 0, 5), R"({"b":1,"k":1,"new":true})");
        EXPECT_EQ(str(reporter.rows[0].status), "全部失败");
        EXPECT_TRUE(reporter.lines.back().contains("可回滚 0 个"));
    }
    // Member order and blanks of the stored text do not count as a change; the center's normalised read-back
    // verifies and is what the rollback record keeps.
    {
        auto c = startCenter(1);
        ASSERT_TRUE(c);
        setDocuments(*c, {{5, original}});
        const auto preview = scan({targetOf(*c)}, replacement("k", 2));
        // The order is swapped, blanks are added and 1 is written as 1.0, yet the parsed value
        // equals the scanned one, so the guard lets the write through.
        setDocuments(*c, {{5, "{ \"k\" : 1.0,\n \"b\" : 1 }"}});
        // Differs from what was sent by a tiny rounding of 2 and by an added member; the
        // verification has to accept both.
        const std::string normalised = R"({"k":2.0000000001,"b":1,"zz_default":0})";
        FakeCenter *center = c.get();
        // Until the first write, reads pass unedited so that the guard sees the stored document;
        // afterwards they return the normalised text. The cast holds because the editor is
        // registered for the read method, and params(0) exists because the group was given one
        // document.
        c->setReplyEditor(kGetParam, [center, normalised](google::protobuf::Message &m) {
            if (center->callCount(kSetParam) == 0) return;
            auto &reply = static_cast<algPlatformGrpc::ParamWithPose &>(m);
            reply.mutable_params(0)->set_param_json(normalised);
        });
        RecordingReporter reporter;
        const auto result = deploy(reporter, preview.changes, preview.request, ParameterDeployMode::Apply);
        ASSERT_EQ(result.results.size(), 1u);
        // Rollback compares the center's document with this text, so it has to be what the center
        // reports, not what was sent.
        EXPECT_EQ(result.results[0].updatedJson, normalised);
        EXPECT_EQ(result.counts.success, 1);
        EXPECT_EQ(str(reporter.rows[0].status), "已下发");
        EXPECT_EQ(str(reporter.rows[0].detail), "校验成功 1 个，失败/跳过 0 个");
    }
    // A write the center applied but answered after the deadline: failed, and still in the rollback record. One
    // it never applied is not.
    for (bool applied : {true, false}) {
        auto c = startCenter(1);
        ASSERT_TRUE(c);
        setDocuments(*c, {{5, original}});
        const auto preview = scan({targetOf(*c)}, replacement("k", 2));
        // Both delays outlast the 300 ms write deadline, so the caller sees the same timeout
        // twice. What differs is whether the 1500 ms pass after the center stored the document or
        // before.
        rq6test::InjectedFailure late;
        (applied ? late.delayAfterMs : late.delayMs) = 1500;
        late.times = 1;
        c->injectFailure(kSetParam, late);
        RecordingReporter reporter;
        ParameterDeadlines deadlines;
        // Only the write deadline is shortened. The read-back that finds out whether the write
        // took effect keeps its default time.
        deadlines.writeMs = 300;
        const auto result = deploy(reporter, preview.changes, preview.request, ParameterDeployMode::Apply, deadlines);
        EXPECT_EQ(result.counts.failed, 1) << applied;
        EXPECT_EQ(result.results.size(), applied ? 1u : 0u);
        EXPECT_EQ(json::parse(documentOf(*c, 0, 5))["k"], applied ? 2 : 1);
        EXPECT_EQ(std::any_of(reporter.lines.begin(), reporter.lines.end(),
                              [](const QString &l) { return l.contains("回读显示已生效"); }),
                  applied);
    }
}

TEST(ParameterApply, AReplacingCenterKeepsPoseSwitchesAndOtherDocuments) {
    auto c = startCenter(1);
    ASSERT_TRUE(c);
    const std::string original = "{ \"k\" : 1 ,\n\t\"a\": [1, 2] }";
    c->editState([&](rq6test::FakeCenterState &s) {
        // With this set, a write replaces the group's whole record, so anything the deploy left
        // out of its request would be lost.
        s.setParamReplacesRecord = true;
        auto *pose = s.groups[0].info.mutable_param_with_pose();
        pose->clear_params();
        auto *other = pose->add_params();
        other->set_algorithm_type(static_cast<algPlatformGrpc::AlgorithmType>(1));
        // This document contains k as well, so a change that ignored the algorithm type would show
        // up here.
        other->set_param_json(R"({"k":5,"depal":true})");
        auto *mine = pose->add_params();
        mine->set_algorithm_type(static_cast<algPlatformGrpc::AlgorithmType>(5));
        mine->set_param_json(original);
        pose->mutable_global_matrix()->clear_matrix();
        for (float v : {10.f, 20.f, 30.f, 1.5f, 2.5f, 3.5f}) pose->mutable_global_matrix()->add_matrix(v);
        pose->clear_switches();
        for (int type : {1, 5}) {
            auto *sw = pose->add_switches();
            sw->set_algorithm_type(static_cast<algPlatformGrpc::AlgorithmType>(type));
            sw->set_enable(true);
            // The two switches differ in this flag, so swapping or merging them would be noticed.
            sw->set_trigger_only(type == 5);
            sw->set_detection_interval_ms(250);
        }
    });
    // A copy taken before any write, so later changes on the center do not reach it.
    const auto before = c->state().groups[0].info.param_with_pose();
    // Without extrinsics in the record, the comparisons below could not show that they survive.
    ASSERT_GT(before.extrinsics_size(), 0);
    const auto preview = scan({targetOf(*c)}, replacement("k", 9));
    ASSERT_EQ(preview.changes.size(), 1u);

    RecordingReporter applying;
    const auto applied = deploy(applying, preview.changes, preview.request, ParameterDeployMode::Apply);
    ASSERT_EQ(applied.results.size(), 1u);
    auto expected = before;
    // Index 1 is the type 5 document, added second above. It is the one field allowed to differ;
    // comparing the serialized messages covers all the others.
    expected.mutable_params(1)->set_param_json(preview.changes[0].updatedJson);
    EXPECT_EQ(c->state().groups[0].info.param_with_pose().SerializeAsString(), expected.SerializeAsString());

    RecordingReporter rolling;
    const auto rolled = deploy(rolling, applied.results, applied.request, ParameterDeployMode::Rollback);
    EXPECT_TRUE(rolled.remaining.empty());
    EXPECT_EQ(str(rolling.rows[0].status), "已回滚");
    EXPECT_EQ(c->state().groups[0].info.param_with_pose().SerializeAsString(), before.SerializeAsString());
    EXPECT_EQ(documentOf(*c, 0, 5), original); // byte for byte, blanks and order as first read
}

TEST(ParameterRollback, ASecondPressRetriesOnlyWhatWasNotRestored) {
    auto c = startCenter(2);
    ASSERT_TRUE(c);
    const std::string original = R"({ "z": 0, "k": 1 })";
    setDocuments(*c, {{5, original}});
    const auto preview = scan({targetOf(*c)}, replacement("k", 3));
    ASSERT_EQ(preview.changes.size(), 2u);
    RecordingReporter applying;
    const auto applied = deploy(applying, preview.changes, preview.request, ParameterDeployMode::Apply);
    ASSERT_EQ(applied.results.size(), 2u);

    // Someone changes the second group after the apply: its rollback is skipped and stays in the record.
    const int second = c->state().groups[1].info.camera_index();
    // Keeps the text the center holds after the apply, so that the second group can later be put
    // back into the state its rollback expects.
    const std::string applyText = documentOf(*c, second, 5);
    // The third argument limits the edit to one group; the first group still holds the applied
    // text and can be restored.
    setDocuments(*c, {{5, R"({"z":0,"k":4})"}}, second);
    RecordingReporter first;
    const auto once = deploy(first, applied.results, applied.request, ParameterDeployMode::Rollback);
    ASSERT_EQ(once.remaining.size(), 1u);
    EXPECT_EQ(once.remaining[0].virtualCameraId, applied.results[1].virtualCameraId);
    EXPECT_EQ(documentOf(*c, c->state().groups[0].info.camera_index(), 5), original);
    EXPECT_TRUE(first.lines.back().contains("仍待回滚 1 个"));

    // With the applied text back in place the guard matches again, and the record left over from
    // the first press can go through.
    setDocuments(*c, {{5, applyText}}, second);
    const int writesBefore = c->callCount(kSetParam);
    RecordingReporter again;
    const auto twice = deploy(again, once.remaining, applied.request, ParameterDeployMode::Rollback);
    EXPECT_TRUE(twice.remaining.empty());
    // Exactly one more write: the group restored by the first press is not written again.
    EXPECT_EQ(c->callCount(kSetParam), writesBefore + 1);
    EXPECT_EQ(documentOf(*c, second, 5), original);
}
