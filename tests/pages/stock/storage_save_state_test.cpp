// The save state of the storage pages as plain decisions: the fetch gate, fetched records, discards, the snapshot
// after a deploy and the slot-table texts.
#include "pages/stock/StorageSaveState.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <limits>

using namespace rq6ui;
using nlohmann::json;
namespace gt = algPlatform::GrpcTypes;

namespace {

// Checks the decisions behind fetching, discarding and deploying the storage settings, and the
// texts of the slot table, with plain values and no widgets. Fetch tests get their input from
// record(), which puts the storage text under id 5 beside an unrelated entry 1, and can leave out
// the switch that carries the interval. Table tests pass a text function along with the slots;
// source() returns each text unchanged, so the expectations are the untranslated strings. No state
// is shared between the tests.
gt::ParamWithPose record(const std::string &storageText, std::uint32_t interval, bool withSwitch = true) {
    gt::ParamWithPose r;
    r.params.push_back({1, "{}"});
    r.params.push_back({5, storageText});
    if (withSwitch) r.switches.push_back({5, true, true, interval});
    return r;
}

QString source(const char *text) { return QString::fromUtf8(text); }

} // namespace

// The gate remembers the connection number of the open fetch. The same number is refused until
// finish(), while another number takes over at once.
TEST(StorageSaveState, OneFetchPerConnection) {
    StorageFetchGate gate;
    EXPECT_TRUE(gate.tryBegin(4));
    EXPECT_FALSE(gate.tryBegin(4)) << "entering twice while the first fetch is out";
    EXPECT_TRUE(gate.tryBegin(5)) << "a new connection is not held up by an answer that will be dropped";
    gate.finish();
    EXPECT_TRUE(gate.tryBegin(5));
}

TEST(StorageSaveState, FetchedRecords) {
    using K = FetchedStorageAction::Kind;
    // Replace needs the second argument true and the page not dirty; changing either one turns the
    // same record into MergeModel.
    const std::string doc = R"({"storage_targets":{"A":{}}})";
    const FetchedStorageAction clean = decideFetchedStorage(record(doc, 0), true, false);
    EXPECT_EQ(clean.kind, K::Replace);
    EXPECT_EQ(clean.text, QByteArray::fromStdString(doc)) << "the text as received";
    // Asserted because the next lines dereference the optional.
    ASSERT_TRUE(clean.runSettings);
    EXPECT_EQ(clean.runSettings->intervalMs, 1000) << "interval 0 shows 1000";
    EXPECT_TRUE(clean.runSettings->triggerOnly);
    EXPECT_EQ(decideFetchedStorage(record(doc, 250), true, false).runSettings->intervalMs, 250);
    // Without a switch for id 5 there is nothing to read the interval from, so the run settings
    // stay empty while the storage text is still handled.
    EXPECT_FALSE(decideFetchedStorage(record(doc, 0, false), true, false).runSettings);
    EXPECT_EQ(decideFetchedStorage(record(doc, 0), true, true).kind, K::MergeModel) << "a dirty page merges";
    EXPECT_EQ(decideFetchedStorage(record(doc, 0), false, false).kind, K::MergeModel);
    // Valid JSON, but an array and not an object, so the page is left alone.
    EXPECT_EQ(decideFetchedStorage(record("[1]", 0), true, false).kind, K::Nothing);
    gt::ParamWithPose none;
    // The same usable document under id 1 is ignored: the id picks the storage text, not its
    // content.
    none.params.push_back({1, doc});
    EXPECT_EQ(decideFetchedStorage(none, true, false).kind, K::Nothing);
}

TEST(StorageSaveState, DiscardAndSnapshotAfterDeploy) {
    const DiscardPlan restore = planStorageDiscard(R"({"b":1,"a":{"x":2}})");
    EXPECT_TRUE(restore.restore);
    // The text is parsed and printed again with two-space indents. The keys come out sorted, so
    // "a" precedes "b" although it was stored second.
    EXPECT_EQ(restore.text, QByteArray("{\n  \"a\": {\n    \"x\": 2\n  },\n  \"b\": 1\n}"));
    EXPECT_FALSE(planStorageDiscard("").restore);
    EXPECT_FALSE(planStorageDiscard("[]").restore);

    const QByteArray sent = R"({"damping":3,"storage_targets":{"A":{"rule":1}}})";
    // The page text holds the same values in another key order and is not dirty, so the comparison
    // is by content and not by bytes. The snapshot is still the text that was sent.
    const DeploySnapshot same = snapshotAfterDeploy(sent, R"({"storage_targets":{"A":{"rule":1}},"damping":3})", false);
    EXPECT_EQ(same.snapshot, sent);
    EXPECT_FALSE(same.dirty);
    EXPECT_TRUE(snapshotAfterDeploy(sent, R"({"damping":4,"storage_targets":{"A":{"rule":1}}})", false).dirty)
        << "an edit made while the deploy was under way";
    EXPECT_FALSE(snapshotAfterDeploy(sent, R"({"damping":4,"storage_targets":{"A":{"rule":1}}})", true).dirty)
        << "a deploy that kept the deployed slotList compares slotList only";
    // With the flag set a changed damping no longer counts, but the slots do: slot A was sent and
    // the page now has none.
    EXPECT_TRUE(snapshotAfterDeploy(sent, R"({"storage_targets":{}})", true).dirty);
}

TEST(StorageSaveState, SlotTableTexts) {
    std::vector<StorageTarget> slotList(4);
    slotList[0].id = QStringLiteral("T3");
    slotList[0].rule = 1;
    slotList[0].has3d = true;
    // The box is three pairs, one per axis, in either order. 100 to -150.4 spans 250.4 and shows
    // as 250, 0 to 200 gives 200, and 10 to 10 gives 0.
    slotList[0].coord3d = {100, -150.4f, 0, 200, 10, 10};
    slotList[1].id = QStringLiteral("S2");
    slotList[1].rule = 2;
    slotList[1].targetSemanticTypes = {4, 1};
    slotList[2].id = QStringLiteral("F1");
    slotList[2].rule = 0;
    slotList[2].has2d = true;
    slotList[2].coord2d = {100, 50, 300, 200};
    slotList[3].id = QStringLiteral("F2");
    slotList[3].rule = 0;
    // True selects the slots of rules 1 and 2, false those of rule 0; both keep the list order.
    const auto three = storageTableRows(slotList, true, 0, 0, source);
    ASSERT_EQ(three.size(), 2u);
    EXPECT_EQ(three[0].mode, QStringLiteral("3D"));
    EXPECT_EQ(three[0].classes, QStringLiteral("—"));
    EXPECT_EQ(three[0].size, QStringLiteral("250 × 200 × 0"));
    EXPECT_EQ(three[1].mode, QStringLiteral("3D（语义）"));
    // The classes appear in their stored order, 4 before 1, and are not sorted.
    EXPECT_EQ(three[1].classes, QStringLiteral("4、1"));
    EXPECT_EQ(three[1].size, QStringLiteral("—"));
    const auto flatNoFrame = storageTableRows(slotList, false, 0, 0, source);
    ASSERT_EQ(flatNoFrame.size(), 2u);
    EXPECT_EQ(flatNoFrame[0].size, QStringLiteral("—")) << "no colour frame held";
    EXPECT_EQ(flatNoFrame[1].classes, QStringLiteral("未选择"));
    // With a frame of 1000 by 400 the size is a percentage: x 100 to 300 is 20.0, y 50 to 200 is
    // 37.5, and a flat slot has no third extent.
    const auto flat = storageTableRows(slotList, false, 1000, 400, source);
    EXPECT_EQ(flat[0].size, QStringLiteral("20.0 × 37.5 × —"));
    // The target classes are a list in the table's language.
    const auto english = [](const char *text) {
        return QString::fromUtf8(text) == QStringLiteral("、") ? QStringLiteral(", ") : QString::fromUtf8(text);
    };
    // The separator between classes goes through the text function as well, so a translation can
    // replace it.
    EXPECT_EQ(storageTableRows(slotList, true, 0, 0, english)[1].classes, QStringLiteral("4, 1"));
}

// Extents past any integer (the sum of two large floats) show the short exponent form, never a wrapped number.
TEST(StorageSaveState, SlotExtentsBeyondAnIntegerStayReadable) {
    const float big = std::numeric_limits<float>::max(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        std::array<float, 6> box;
        const char *size;
    };
    // The first extent is twice the largest float, which only a wider type can hold. 2^62 fits a
    // signed 64-bit integer and prints in full, while 2^63 is one too large and switches to the
    // exponent form. An extent of 0.5 rounds up to 1, and an infinite one shows a dash.
    const Case cases[] = {
        {{-big, big, -3e38f, 3e38f, 0, 1e19f}, "6.80565e+38 × 6e+38 × 1e+19"},
        {{0, 0x1p62f, -0x1p62f, 0x1p62f, 0.5f, 0}, "4611686018427387904 × 9.22337e+18 × 1"}, // 2^62, 2^63
        {{0, inf, -inf, 0, 0, 0}, "— × — × 0"},
    };
    for (const Case &c : cases) {
        std::vector<StorageTarget> slotList(1);
        slotList[0].id = QStringLiteral("T");
        slotList[0].rule = 1;
        slotList[0].has3d = true;
        slotList[0].coord3d = c.box;
        const auto rows = storageTableRows(slotList, true, 0, 0, source);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].size, QString::fromUtf8(c.size));
    }
}
