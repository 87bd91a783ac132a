// The storage roads' decisions: the 2D editor's regions and their way back into the slot list, the slot boxes of the
// point-cloud view, the model classes of the global page and the new 3D slot of the box editor.
#include "pages/stock/StorageSlotRoads.h"

#include "outside/CheckedNumbers.h"

#include <gtest/gtest.h>

#include <limits>

using namespace rq6ui;

namespace {

// Checks the conversions between the slot list and its editors and views. Slots become 2D editor
// regions through rgbRegionsFromSlots and return through applyRgbRegions, which builds a new list;
// deployed JSON becomes slots and then boxes for the point-cloud view. The remaining tests cover
// the model class list and the ids and boxes of new slots. slot2d() and slot3d() build the inputs,
// where rule 0 marks a flat slot. The tests work on plain values, except that one installs a
// process-wide sink for dropped values and removes it at its end.
StorageTarget slot2d(const char *id, std::array<float, 4> rect, bool has2d = true) {
    StorageTarget s;
    s.id = QString::fromLatin1(id);
    s.rule = 0;
    s.coord2d = rect;
    s.has2d = has2d;
    return s;
}

// An empty box argument means six zeros, but has3d is still set, so such a slot counts as a 3D
// slot with a box.
StorageTarget slot3d(const char *id, std::array<float, 6> box, int rule = 1) {
    StorageTarget s;
    s.id = QString::fromLatin1(id);
    s.rule = rule;
    s.coord3d = box;
    s.has3d = true;
    return s;
}

// Reduces a list to its ids, so that one comparison checks membership and order together.
QStringList ids(const std::vector<StorageTarget> &list) {
    QStringList out;
    for (const StorageTarget &s : list) out << s.id;
    return out;
}

} // namespace

TEST(StorageRgbRoad, RegionsAreTheTruncatedNormalisedRectangles) {
    const std::vector<StorageTarget> list{slot3d("S1", {}), slot2d("A1", {120.9f, 40.2f, 20.5f, 10.7f}),
                                          slot2d("A2", {1, 1, 5, 5}, false)};
    const auto regions = rgbRegionsFromSlots(list);
    ASSERT_EQ(regions.size(), 1u);
    // 120.9 and 20.5 lose their fractions and the corners are sorted, giving 20 to 120 and 10 to
    // 40. A QRect built from two points includes both, so it is 101 pixels wide.
    EXPECT_EQ(regions[0].rect, QRect(QPoint(20, 10), QPoint(120, 40)));
    EXPECT_EQ(regions[0].label, QStringLiteral("A1"));
    // Only S1 is listed: A2 has no rectangle, but its rule 0 still keeps it out of the 3D ids.
    EXPECT_EQ(threeDimensionalSlotIds(list), QStringList{QStringLiteral("S1")});
}

TEST(StorageRgbRoad, CornersAndColoursBeyondTheirRangeAreHeldNotWrapped) {
    // The editor clips a region to its image; what it gets must be a rectangle whose sides fit an int.
    constexpr int kFar = 1 << 24;
    // Converting a float beyond int range to int is undefined in C++, so corners are held at plus
    // or minus 2^24. Even two opposite limits are then only 2^25 apart, which an int holds easily.
    // The values around 2^31 and 2^32 are where a wrapped conversion would show, and 1234.7 is the
    // ordinary case, cut to 1234.
    const struct {
        float corner;
        int pixel;
    } corners[] = {{3e38f, kFar}, {-3e38f, -kFar}, {1e10f, kFar}, {2147483648.0f, kFar},
                   {4294967296.0f, kFar}, {5e9f, kFar}, {-2147483648.0f, -kFar}, {1234.7f, 1234}};
    for (const auto &c : corners) {
        SCOPED_TRACE(c.corner);
        const auto regions = rgbRegionsFromSlots({slot2d("A", {c.corner, c.corner, 10, 10})});
        ASSERT_EQ(regions.size(), 1u);
        // The fixed corner is 10, so a far negative corner becomes the top left and a far positive
        // one the bottom right.
        EXPECT_EQ(regions[0].rect.normalized(), QRect(QPoint(std::min(c.pixel, 10), std::min(c.pixel, 10)),
                                                      QPoint(std::max(c.pixel, 10), std::max(c.pixel, 10))));
    }

    // Colours as read from a document, into the editor and back unchanged: what the spin boxes can show.
    const struct {
        const char *stored;
        std::array<int, 3> read;
    } colours[] = {{"[300, 128, -4]", {255, 128, 0}}, {"[-5, 255.9, 1e10]", {0, 255, 255}},
                   {"[5000000000, -3e38, 2147483648]", {255, 0, 255}}, {"[1, 2, 3]", {1, 2, 3}}};
    for (const auto &c : colours) {
        SCOPED_TRACE(c.stored);
        const std::string text =
            std::string(R"({"storage_targets":{"A":{"rule":0,"coord2d":[1,2,30,40],"color":)") + c.stored + "}}}";
        const std::optional<StorageDocument> doc = readStorageDocument(text);
        ASSERT_TRUE(doc.has_value());
        ASSERT_EQ(doc->slotList.size(), 1u);
        EXPECT_EQ(doc->slotList[0].color, c.read);
        const RgbRegionsApplied back = applyRgbRegions(doc->slotList, rgbRegionsFromSlots(doc->slotList));
        ASSERT_EQ(back.slotList.size(), 1u);
        // The whole slot is compared, so reading, offering and applying it without an edit must
        // not change any field that the comparison covers.
        EXPECT_EQ(back.slotList[0], doc->slotList[0]);
    }
}

TEST(StorageRgbRoad, RenameKeepsFlagsAndOrderAndTheUnofferedSlot) {
    StorageTarget a1 = slot2d("A1", {0, 0, 10, 10});
    // A region carries neither of these flags, so they survive a rename only if the old slot is
    // found through the region's original id.
    a1.flipResult = true;
    a1.positionValidate = false;
    // A9 has no rectangle and is never offered to the editor, so its absence from the regions must
    // not count as a deletion.
    const std::vector<StorageTarget> list{a1, slot3d("S1", {}), slot2d("A9", {}, false), slot3d("S2", {}, 2)};
    // A1 renamed B1, and a new region drawn before it in the editor's order.
    const std::vector<RgbRoiRegion> regions{{QStringLiteral("N1"), QString(), QRect(5, 5, 20, 20), Qt::green, {3}},
                                            {QStringLiteral("B1"), QStringLiteral("A1"), QRect(1, 2, 30, 40), Qt::red, {1}}};
    const RgbRegionsApplied applied = applyRgbRegions(list, regions);
    ASSERT_EQ(applied.problem, RgbRegionsApplied::Problem::None);
    // The new order is the 3D slots first, then the regions in the editor's order, then the flat
    // slots that were not offered.
    EXPECT_EQ(ids(applied.slotList), (QStringList{"S1", "S2", "N1", "B1", "A9"}));
    const StorageTarget &b1 = applied.slotList[3];
    EXPECT_TRUE(b1.flipResult);
    EXPECT_FALSE(b1.positionValidate);
    // The region starts at 1, 2 and is 30 by 40. Its last pixel is included, so the far corner is
    // 1 + 30 - 1 = 30 and 2 + 40 - 1 = 41.
    EXPECT_EQ(b1.coord2d, (std::array<float, 4>{1, 2, 30, 41}));
    EXPECT_EQ(b1.color, (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(b1.targetSemanticTypes, std::vector<int>{1});
    EXPECT_TRUE(applied.slotList[2].positionValidate) << "a drawn region starts from the defaults";
    // The selection follows a slot to its new name, a 3D selection stays as it is, and with
    // nothing selected the first region is taken.
    EXPECT_EQ(selectionAfterRgbEdit(QStringLiteral("A1"), regions), QStringLiteral("B1"));
    EXPECT_EQ(selectionAfterRgbEdit(QStringLiteral("S1"), regions), QStringLiteral("S1"));
    EXPECT_EQ(selectionAfterRgbEdit(QString(), regions), QStringLiteral("N1"));
}

TEST(StorageRgbRoad, ReservedOr3dIdsChangeNothing) {
    const std::vector<StorageTarget> list{slot3d("S1", {}), slot2d("A1", {0, 0, 10, 10})};
    struct Case {
        const char *id;
        RgbRegionsApplied::Problem problem;
    };
    // An empty id is reported as reserved too, so callers get no separate problem value for it
    // here.
    const Case cases[] = {{"ret_code", RgbRegionsApplied::Problem::ReservedId},
                          {"X__occupancy", RgbRegionsApplied::Problem::ReservedId},
                          {"", RgbRegionsApplied::Problem::ReservedId},
                          {"S1", RgbRegionsApplied::Problem::TakenBy3d}};
    for (const Case &c : cases) {
        const std::vector<RgbRoiRegion> regions{{QStringLiteral("A1"), QStringLiteral("A1"), QRect(0, 0, 5, 5), Qt::red, {}},
                                                {QString::fromLatin1(c.id), QString(), QRect(0, 0, 5, 5), Qt::red, {}}};
        const RgbRegionsApplied applied = applyRgbRegions(list, regions);
        EXPECT_EQ(applied.problem, c.problem) << c.id;
        EXPECT_EQ(applied.badId, QString::fromLatin1(c.id));
        // The first region is valid, yet no list comes back at all. A caller has to check the
        // problem before taking over slotList, or it would replace its slots with nothing.
        EXPECT_TRUE(applied.slotList.empty());
    }
}

TEST(StorageOverlayBoxes, BoxesColoursAndSkippedEntries) {
    // The corners are unsorted on purpose: x 500 to 100, y 0 to 200 and z 300 to 50 must come out
    // as a minimum and a maximum per axis.
    StorageTarget a = slot3d("A", {500, 100, 0, 200, 300, 50});
    a.color = {1, 2, 3};
    const std::vector<StorageTarget> list{a, slot3d("B", {0, 1, 0, 1, 0, 1}), slot2d("C", {0, 0, 1, 1})};
    const auto boxes = slotOverlayBoxes(list, QStringLiteral("B"));
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].source, QStringLiteral("roi_A"));
    EXPECT_EQ(boxes[0].min, (std::array<float, 3>{100, 0, 50}));
    EXPECT_EQ(boxes[0].max, (std::array<float, 3>{500, 200, 300}));
    EXPECT_EQ(boxes[0].color, (std::array<int, 3>{1, 2, 3}));
    EXPECT_EQ(boxes[1].color, (std::array<int, 3>{255, 230, 0})) << "the selected box is yellow";

    // An entry needs at least six coordinates, all numbers, and a rule that is missing or a number
    // other than 0. So "five", "text", "flat" and "odd" are dropped, while "float" stays with its
    // seventh number ignored. A colour that is not three whole numbers does not drop the slot; it
    // falls back to 255, 120, 0.
    const auto deployed = deployedOverlaySlots(R"({"storage_targets":{
        "ok":{"coord3d":[1,2,3,4,5,6],"color":[10,20,30]},
        "five":{"coord3d":[1,2,3,4,5]},
        "text":{"coord3d":[1,"2",3,4,5,6]},
        "short":{"coord3d":[1,2,3,4,5,6],"color":[10,20]},
        "float":{"coord3d":[1,2,3,4,5,6,7],"color":[10.5,20,30]},
        "flat":{"rule":0,"coord3d":[1,2,3,4,5,6]},
        "odd":{"rule":"1","coord3d":[1,2,3,4,5,6]}}})");
    // The ids come out in alphabetical order, not in the order of the text, and the indexes below
    // depend on that.
    ASSERT_EQ(ids(deployed), (QStringList{"float", "ok", "short"}));
    EXPECT_EQ(deployed[0].color, (std::array<int, 3>{255, 120, 0}));
    EXPECT_EQ(deployed[1].color, (std::array<int, 3>{10, 20, 30}));
    EXPECT_EQ(deployed[2].color, (std::array<int, 3>{255, 120, 0}));
    EXPECT_TRUE(deployedOverlaySlots("not json").empty());
}

TEST(StorageOverlayBoxes, DeployedRulesAndColoursBeyondIntAreHeldNotWrapped) {
    const auto deployed = deployedOverlaySlots(R"({"storage_targets":{
        "big":{"rule":4294967296,"coord3d":[1,2,3,4,5,6],"color":[300,5000000000,-4]}}})");
    ASSERT_EQ(ids(deployed), QStringList{QStringLiteral("big")}) << "2^32 is no 2D slot";
    // Cut to 32 bits, 2^32 would become 0 and the slot would be taken for a flat one and skipped.
    // Holding it at the largest int keeps it a 3D slot.
    EXPECT_EQ(deployed[0].rule, std::numeric_limits<int>::max());
    EXPECT_EQ(deployed[0].color, (std::array<int, 3>{255, 255, 0}));
}

// A coordinate no float holds is 0 in the monitor's boxes as in the editor's slots (never an infinity, which leaves
// the box undrawn), each with a line to the log.
TEST(StorageOverlayBoxes, CoordinatesBeyondTheFloatRangeAreZeroAsInTheEditor) {
    // Static, so the sink's lambda can reach it without a capture. It keeps its content if the
    // test is repeated in one process, hence the clear that follows.
    static std::vector<std::string> lines;
    lines.clear();
    rq6outside::setDroppedValueSink([](const std::string &line) { lines.push_back(line); });
    for (const char *value : {"1e39", "-1e39", "1e300", "-1e300"}) {
        SCOPED_TRACE(value);
        lines.clear();
        const std::string text = std::string(R"({"storage_targets":{"A":{"coord3d":[1,)") + value + R"(,3,4,5,6]}}})";
        const auto deployed = deployedOverlaySlots(text);
        ASSERT_EQ(deployed.size(), 1u);
        EXPECT_EQ(deployed[0].coord3d, (std::array<float, 6>{1, 0, 3, 4, 5, 6}));
        const auto edited = readStorageDocument(text);
        // The same text goes through the editor's reader, because both paths must give the same
        // box.
        ASSERT_TRUE(edited && edited->slotList.size() == 1u);
        EXPECT_EQ(edited->slotList[0].coord3d, deployed[0].coord3d);
        // One line comes from deployedOverlaySlots and one from readStorageDocument, as each reads
        // the bad value once.
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_NE(lines[0].find("storage slot A: coord3d value"), std::string::npos) << lines[0];
        const auto boxes = slotOverlayBoxes(deployed, {});
        ASSERT_EQ(boxes.size(), 1u);
        // The dropped value became 0, so the x pair 1, 0 sorts to 0 to 1 and the box remains
        // finite.
        EXPECT_EQ(boxes[0].min, (std::array<float, 3>{0, 3, 5}));
        EXPECT_EQ(boxes[0].max, (std::array<float, 3>{1, 4, 6}));
    }
    // The largest float is still a coordinate.
    lines.clear();
    const auto largest = deployedOverlaySlots(R"({"storage_targets":{"A":{"coord3d":[-3.4e38,3.4e38,0,1,0,1]}}})");
    ASSERT_EQ(largest.size(), 1u);
    EXPECT_EQ(largest[0].coord3d[1], 3.4e38f);
    EXPECT_TRUE(lines.empty());
    // The sink outlives this test, so it is removed here; otherwise later tests would go on adding
    // to the list.
    rq6outside::setDroppedValueSink(nullptr);
}

TEST(StorageModelClasses, MalformedClassesGiveOneRowAndTheFullCount) {
    // Only the first element gives a row: 1.5 is not a whole index and "tray" is not an object.
    // The element count still includes all three, so a caller can tell that some were left out.
    const ModelClassInfo info = readModelClassInfo(R"({"model_path":"/srv/models/pallet_v2/","model_classes":[
        {"index":0,"name":"box"},{"index":1.5,"name":"bag"},"tray"]})");
    ASSERT_EQ(info.rows.size(), 1u);
    EXPECT_EQ(info.elementCount, 3);
    EXPECT_EQ(info.rows[0].head, QString());
    EXPECT_EQ(info.rows[0].name, QStringLiteral("box"));
    EXPECT_EQ(info.rows[0].parameters, QStringLiteral("{}"));
    // The path ends in a slash, and the last named part is used rather than an empty string.
    EXPECT_EQ(modelFileName(info.path), QStringLiteral("pallet_v2"));
    const ModelClassInfo none = readModelClassInfo("[1,2]");
    EXPECT_TRUE(none.path.isEmpty());
    EXPECT_EQ(none.elementCount, 0);
    const ModelClassInfo withHead = readModelClassInfo(
        R"({"model_classes":[{"index":7,"name":"箱","head":"h1","parameters":{"z":"中"}}],"model_version":"1.3"})");
    ASSERT_EQ(withHead.rows.size(), 1u);
    EXPECT_EQ(withHead.rows[0].head, QStringLiteral("h1"));
    // The parameters are kept as compact JSON text, with non-ASCII characters left readable and
    // not escaped.
    EXPECT_EQ(withHead.rows[0].parameters, QString::fromUtf8(R"({"z":"中"})"));
    EXPECT_EQ(withHead.version, QStringLiteral("1.3"));

    // indexes read as sent, whatever integer type would hold them
    for (const char *sent : {"4294967296", "4294967297", "9223372036854775808", "18446744073709551615", "-2147483649"}) {
        const ModelClassInfo wide =
            readModelClassInfo(std::string(R"({"model_classes":[{"index":)") + sent + R"(,"name":"n"}]})");
        ASSERT_EQ(wide.rows.size(), 1u) << sent;
        EXPECT_EQ(wide.rows[0].index, QString::fromLatin1(sent));
    }
}

TEST(StorageNewSlot, ProposalAndIdRule) {
    const std::vector<StorageTarget> list{slot3d("S1", {}), slot2d("A1", {}), slot3d("S3", {})};
    // The proposal is the given count plus one, padded to at least three digits; longer numbers
    // are not cut.
    EXPECT_EQ(proposedSlotId(3), QStringLiteral("SLOT_004"));
    EXPECT_EQ(proposedSlotId(1234), QStringLiteral("SLOT_1235"));
    struct Case {
        const char *id;
        NewSlotIdProblem problem;
    };
    // A1 is a flat slot and still blocks the id, so ids are unique across both kinds of slot.
    const Case cases[] = {{"SLOT_004", NewSlotIdProblem::None}, {"A1", NewSlotIdProblem::Taken},
                          {"ret_code", NewSlotIdProblem::Reserved}, {"a b", NewSlotIdProblem::BadCharacter},
                          {"", NewSlotIdProblem::Empty}};
    for (const Case &c : cases) EXPECT_EQ(checkNewSlotId(QString::fromLatin1(c.id), list), c.problem) << c.id;

    StorageTarget flat = slot2d("A1", {});
    writeBoxToSlot(flat, {1, 2, 3, 4, 5, 6});
    // Rule 0 has no 3D box, so writing one moves the slot to rule 1. A slot already on rule 2
    // keeps its rule, as the second case shows.
    EXPECT_EQ(flat.rule, 1);
    EXPECT_TRUE(flat.has3d);
    EXPECT_EQ(flat.coord3d, (std::array<float, 6>{1, 2, 3, 4, 5, 6}));
    StorageTarget both = slot3d("S2", {}, 2);
    writeBoxToSlot(both, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(both.rule, 2);
}
