/*
 * Checks the readers that turn JSON text from a center into plain values. Text is parsed under a
 * nesting limit and unwrapped from its "result" and "results" layers; from there it is read as a
 * header, as volume regions with their boxes, or as storage slots. Odd input is part of the
 * contract: a value of the wrong kind, out of range or not finite is skipped, limited or replaced
 * by a fallback, as each test spells out.
 */
#include "live/ResultReaders.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

using namespace rq6ui;

namespace {

TEST(ResultUnwrap, ArrayLevelOfEachWrapping) {
    struct Case {
        const char *text;
        const char *expected; // compact JSON of the value found; "discarded" for unparsed
    };
    // Unwrapping ends at an object that holds a "results" array and returns that object, while an
    // array directly under "result" is returned bare. A "result" that is a number or unparsable
    // text stays where it is. Expected texts list members in key order, not input order, which is
    // why "result" comes before "results" in the third row.
    const Case cases[] = {
        {R"({"results":[1]})", R"({"results":[1]})"},
        // a string "result" holding an object with a "results" array: read through the string
        {R"({"result":"{\"results\":[2],\"ret_code\":0}"})", R"({"results":[2],"ret_code":0})"},
        // a string "results" holding an array replaces the member and ends the unwrapping at once
        {R"({"results":"[3]","result":{"x":1}})", R"({"result":{"x":1},"results":[3]})"},
        // a string "results" holding an object is descended into
        {R"({"results":"{\"result\":[4]}"})", R"([4])"},
        {R"({"result":[5]})", R"([5])"},
        {R"({"result":"not json"})", R"({"result":"not json"})"},
        {R"({"result":7})", R"({"result":7})"},
        // four levels at most: the fifth "result" is left in place
        {R"({"result":{"result":{"result":{"result":{"result":{"leaf":1}}}}}})", R"({"result":{"leaf":1}})"},
        {R"({"result":{"result":{"result":{"result":{"leaf":1}}}}})", R"({"leaf":1})"},
        {"[1,2", "discarded"},
        {"// comment\n{}", "discarded"},
    };
    for (const Case &c : cases) {
        const json value = resultArrayOf(c.text);
        EXPECT_EQ(value.is_discarded() ? std::string("discarded") : compactJson(value), c.expected) << c.text;
    }
}

TEST(ResultUnwrap, TooDeepANestingIsUnparsed) {
    // The limit is inclusive: exactly kMaxResultNesting levels still parse, one more does not. The
    // last check puts an escaped quote after 1000 brackets, so the depth count must not take that
    // quote for the end of the string.
    const std::string deep = std::string(kMaxResultNesting + 1, '[') + std::string(kMaxResultNesting + 1, ']');
    EXPECT_TRUE(parseResultJson(deep).is_discarded());
    const std::string fine = std::string(kMaxResultNesting, '[') + std::string(kMaxResultNesting, ']');
    EXPECT_TRUE(parseResultJson(fine).is_array());
    // brackets inside strings do not count
    EXPECT_TRUE(parseResultJson("[\"" + std::string(1000, '[') + "\\\"\"]").is_array());
}

TEST(ResultUnwrap, VolumeDocumentStopsAtItsMarkers) {
    // resultArrayOf() would descend into both of these objects. Here the wrapper is kept, and with
    // it any members standing beside "result", such as a failure code.
    EXPECT_EQ(compactJson(volumeResultDocumentOf(R"({"algo":"vx","result":{"a":1}})")),
              R"({"algo":"vx","result":{"a":1}})");
    EXPECT_EQ(compactJson(volumeResultDocumentOf(R"({"result":{"1":{"count":2}}})")),
              R"({"result":{"1":{"count":2}}})");
    EXPECT_EQ(compactJson(volumeResultDocumentOf(R"({"result":"{\"result\":[1]}"})")), "[1]");
}

TEST(ResultHeader, DocumentOverridesOnlyACleanRecord) {
    algPlatform::GrpcTypes::AlgoResult record;
    record.error_str = "record error";
    // A record is clean when its code is 0, even if it has an error text: code and text are then
    // both taken from the document. With code 9 below, both come from the record.
    ResultHeader h = resultHeaderOf(record, json::parse(R"({"ret_code":4,"error_str":"doc error"})"));
    EXPECT_EQ(h.ret_code, 4);
    EXPECT_EQ(h.error_text, QStringLiteral("doc error"));
    EXPECT_FALSE(h.unusable);

    record.ret_code = 9;
    h = resultHeaderOf(record, json::parse(R"({"ret_code":4,"error_str":"doc error"})"));
    EXPECT_EQ(h.ret_code, 9);
    EXPECT_EQ(h.error_text, QStringLiteral("record error"));

    record.ret_code = 0;
    // any number but 0 is a failure, a fraction too, and keeps its own text
    h = resultHeaderOf(record, json::parse(R"({"ret_code":1.5})"));
    EXPECT_EQ(h.ret_code.text(), QStringLiteral("1.5"));
    // A code sent as a string does not count as a failure.
    EXPECT_FALSE(resultHeaderOf(record, json::parse(R"({"ret_code":"1"})")).ret_code.failed());
    EXPECT_TRUE(resultHeaderOf(record, parseResultJson("oops")).unusable);
    // Neither unparsed text nor a bare number can be used as a result, but an empty array can.
    EXPECT_TRUE(resultHeaderOf(record, json(3)).unusable);
    EXPECT_FALSE(resultHeaderOf(record, json::array()).unusable);
}

TEST(VolumeResult, RegionsInNameOrderWithoutMetaMembers) {
    // Names that are numbers sort by value and come before other names, where plain text order
    // would put "10" before "2". The top-level ret_code of 0 is not a region, and being 0 it lets
    // the code 3 of region "2" through.
    const VolumeResult r = parseVolumeResult(
        R"({"result":{"A":{"count":1},"10":{"VX":[[0,0,0,1,1,1]]},"2":{"ret_code":3},"ret_code":0}})", 0, "");
    ASSERT_TRUE(r.valid);
    ASSERT_EQ(r.regions.size(), 3u);
    EXPECT_EQ(r.regions[0].name, QStringLiteral("2"));
    EXPECT_EQ(r.regions[1].name, QStringLiteral("10"));
    EXPECT_EQ(r.regions[2].name, QStringLiteral("A"));
    EXPECT_EQ(r.ret_code, 3); // the first failing region in that order
}

TEST(VolumeResult, TopLevelShapes) {
    // A bare array becomes a single region named "1". An object with a box list of its own is also
    // one region, and its error text is trimmed.
    const VolumeResult arrays = parseVolumeResult(R"([[1,2,3,10,20,30],[4,5,6]])", 0, "");
    ASSERT_EQ(arrays.regions.size(), 1u);
    EXPECT_EQ(arrays.regions[0].name, QStringLiteral("1"));
    EXPECT_EQ(arrays.regions[0].boxes.size(), 2u);

    const VolumeResult object = parseVolumeResult(R"({"objects":[{"l":1,"w":2,"h":3}],"error_str":" busy "})", 0, "");
    ASSERT_EQ(object.regions.size(), 1u);
    EXPECT_EQ(object.error_text, QStringLiteral("busy"));

    const VolumeResult none = parseVolumeResult(R"({"something":1})", 0, "");
    EXPECT_TRUE(none.valid);
    EXPECT_TRUE(none.regions.empty());
}

TEST(VolumeResult, UnparsedTextIsValidOnlyWithAKnownFailure) {
    // An error text of spaces alone counts as no error. With code 7 there is a failure to show, so
    // the result is valid although it has no regions.
    EXPECT_FALSE(parseVolumeResult("{", 0, "").valid);
    EXPECT_FALSE(parseVolumeResult("{", 0, "   ").valid);
    const VolumeResult failed = parseVolumeResult("{", 7, "");
    EXPECT_TRUE(failed.valid);
    EXPECT_EQ(failed.ret_code, 7);
    EXPECT_TRUE(failed.regions.empty());
}

TEST(VolumeResult, RegionCountAndKeptBoxes) {
    struct Case {
        const char *region;
        int count;
        std::size_t boxes;
    };
    // The count sent is kept even when it differs from the number of boxes, as with 5 against 2. A
    // negative or absent count is replaced by the number of boxes kept, and one too large for int
    // is limited to 2147483647.
    const Case cases[] = {
        {R"({"count":5,"VX":[[1,2,3],[1,2,3]]})", 5, 2},
        {R"({"count":-3,"VX":[[1,2,3],[1,2,3]]})", 2, 2},
        {R"({"count":18446744073709551615})", 2147483647, 0},
        {R"({"boxes":[{"angle":4},{"w":1,"l":2,"h":3}]})", 1, 1}, // an angle alone does not keep a box
        {R"({"VX":"no","objects":[[1,2,3]]})", 1, 1},             // a key of another kind is passed over
    };
    for (const Case &c : cases) {
        const VolumeResultRegion region = parseVolumeRegion(QStringLiteral("r"), json::parse(c.region));
        EXPECT_EQ(region.count, c.count) << c.region;
        EXPECT_EQ(region.boxes.size(), c.boxes) << c.region;
    }
}

TEST(VolumeResult, BoxLayouts) {
    // Elements 0 to 2 are the centre and 3 to 5 the sides. With no volume sent it is computed:
    // 100*200*300 = 6000000.
    VolumeResultBox b = parseVolumeBox(json::parse("[1,2,3,100,200,300]"));
    EXPECT_TRUE(b.has_center && b.has_size && b.has_volume);
    EXPECT_EQ(b.center_y, 2);
    EXPECT_EQ(b.volume, 6000000);
    EXPECT_FALSE(b.has_angle);

    // Element 6 is the angle and element 8 the volume, which wins over the computed 4*5*6 = 120.
    b = parseVolumeBox(json::parse("[1,2,3,4,5,6,7,9,5]"));
    EXPECT_EQ(b.volume, 5); // element 7 is never read
    EXPECT_EQ(b.angle, 7);

    // Element 9 is the real volume; a negative one is treated as not sent.
    b = parseVolumeBox(json::parse("[1,2,3,4,5,6,7,9,5,-1]"));
    EXPECT_FALSE(b.has_real_volume);
    // One bad element spoils its whole group: the text "3" costs the centre and infinity costs the
    // size. The array is built in code because JSON text cannot express infinity.
    b = parseVolumeBox(json{1, 2, "3", 4, 5, std::numeric_limits<double>::infinity()});
    EXPECT_FALSE(b.has_center);
    EXPECT_FALSE(b.has_size); // infinity is no size

    // Key spellings may be mixed within one box. The volume is computed as 2*3*4 = 24, and the
    // negative real volume is dropped.
    b = parseVolumeBox(json::parse(R"({"w":2,"l":3,"h":4,"real_volume_mm3":-1,"cx":1,"y":2,"center_z":3})"));
    EXPECT_EQ(b.volume, 24);
    EXPECT_FALSE(b.has_real_volume);
    EXPECT_TRUE(b.has_center);

    // The text under "length" is passed over in favour of "l", and the volume sent, 9, wins over
    // the computed 6*1*1 = 6.
    b = parseVolumeBox(json::parse(R"({"length":"5","l":6,"w":1,"h":1,"volume_mm3":9,"exact_volume_mm3":8})"));
    EXPECT_EQ(b.length, 6);
    EXPECT_EQ(b.volume, 9);
    EXPECT_EQ(b.real_volume, 8);

    // sides that multiply past the double range (a fuzzing finding): kept for its centre, without a volume
    b = parseVolumeBox(json::parse("[5,5,6,1e308,45,0]"));
    // 1e308*45 is already infinity, and infinity times 0 is not a number, so the test has to be
    // for a finite product rather than for infinity alone.
    EXPECT_TRUE(b.has_size);
    EXPECT_FALSE(b.has_volume);
    EXPECT_EQ(b.volume, 0);

    b = parseVolumeBox(json("text"));
    EXPECT_FALSE(b.has_size || b.has_center || b.has_volume);
}

TEST(ResultReaders, SmallHelpers) {
    // Numbers compare by value and precede other names, which compare as text.
    EXPECT_TRUE(numericStringLess(QStringLiteral("2"), QStringLiteral("10")));
    EXPECT_TRUE(numericStringLess(QStringLiteral("10"), QStringLiteral("A")));
    EXPECT_FALSE(numericStringLess(QStringLiteral("A"), QStringLiteral("10")));
    EXPECT_TRUE(numericStringLess(QStringLiteral("A"), QStringLiteral("B")));

    for (const char *key : {"", "ret_code", "error_str", "a__occupancy", "__occupancy", "__detail__info",
                            "b__detailed_info"})
        EXPECT_TRUE(isResultMetaKey(key)) << key;
    for (const char *key : {"ret_code_2", "A", "occupancy"}) EXPECT_FALSE(isResultMetaKey(key)) << key;

    // The suffix alone leaves no name in front of it, so nothing is returned rather than an empty
    // name.
    EXPECT_EQ(stripKeySuffix("A__occupancy", "__occupancy"), std::optional<std::string>("A"));
    EXPECT_EQ(stripKeySuffix("__occupancy", "__occupancy"), std::nullopt);

    // 2.0 is a floating-point number in JSON and does not pass as an integer, so the fallback 7 is
    // returned, as it is when the container is not an object.
    EXPECT_EQ(intValueOr(json::parse(R"({"a":2.0})"), "a", 7), 7);
    EXPECT_EQ(intValueOr(json::parse(R"({"a":-2})"), "a", 7), -2);
    EXPECT_EQ(intValueOr(json::array(), "a", 7), 7);

    int v = -9;
    // The text under "value" is skipped and "occupied" is read instead, with true as 1. A fraction
    // is no status.
    EXPECT_TRUE(slotStatusValue(json::parse(R"({"value":"x","occupied":true})"), v));
    EXPECT_EQ(v, 1);
    EXPECT_FALSE(slotStatusValue(json(1.5), v));
    double d = 0;
    // The first key holding a number decides: since "a" is not finite, the call fails without
    // trying "b".
    EXPECT_FALSE(firstFiniteNumberOf(json{{"a", std::numeric_limits<double>::quiet_NaN()}, {"b", 2}}, {"a", "b"}, d));
    EXPECT_FALSE(arrayNumberAt(json::parse("[1]"), 1, d));
}

TEST(StorageSlots, CodesStatusTextsAndCoverage) {
    // With status 1 the quality refines the code: 3 gives 4 (A), 4 gives 2 (F), and the unknown 5
    // leaves 1 (D). Other integers are kept as sent, such as -4 (E). The fraction under G gives no
    // code.
    const json document = json::parse(R"({
        "A": {"status": 1, "quality": 3, "coverage_percent": 40, "name": "区"},
        "A__occupancy": 55,
        "B": true,
        "C": {"state": 0},
        "D": {"status": 1, "quality": 5},
        "E": {"status": -4},
        "F": {"status": 1, "quality": 4, "coverage_percent": 12.5},
        "G": 3.5,
        "x__detail__info": [[1]],
        "ret_code": 0
    })");
    const StorageSlotResult slotResult = readStorageSlotResult(document);
    const QHash<QString, int> codes{{"A", 4}, {"B", 1}, {"C", 0}, {"D", 1}, {"E", -4}, {"F", 2}};
    // The whole map is compared, so this also proves that G and the meta members did not become
    // slots.
    EXPECT_EQ(slotResult.codes, codes);
    // The separate "A__occupancy" value 55 wins over the 40 inside A.
    EXPECT_EQ(slotResult.coverage.value(QStringLiteral("A")), 55);
    EXPECT_EQ(slotResult.coverage.value(QStringLiteral("F")), 12.5);
    EXPECT_EQ(slotResult.statusJson.size(), 4); // A, D, E and F: objects with an integer status
    EXPECT_EQ(slotResult.statusJson.value(QStringLiteral("A")),
              R"({"coverage_percent":40,"name":"区","quality":3,"status":1})");
    EXPECT_TRUE(readStorageSlotResult(json::array()).codes.isEmpty());
}

TEST(StorageSlots, StatusObject) {
    // The reverse of reading a slot: code 3 is written as status 1 with quality 2, and below, 4
    // becomes quality 3 and 2 becomes quality 4.
    EXPECT_EQ(compactJson(stockSlotStatusObject(3, nullptr, 1)),
              R"({"count":null,"coverage_percent":null,"detail__info":[],"is_target":-1,"quality":2,)"
              R"("semantic":[],"status":1,"type":1})");
    // An empty slot cannot hold goods, so the count of 12 becomes 0 and the type becomes null.
    const json empty = stockSlotStatusObject(0, 12, 5);
    EXPECT_EQ(empty["status"], 0);
    EXPECT_EQ(empty["quality"], 0);
    EXPECT_EQ(empty["count"], 0);
    EXPECT_TRUE(empty["type"].is_null());
    EXPECT_EQ(stockSlotStatusObject(-1, nullptr, 0)["status"], -1);
    EXPECT_EQ(stockSlotStatusObject(4, nullptr, 0)["quality"], 3);
    EXPECT_EQ(stockSlotStatusObject(2, nullptr, 0)["quality"], 4);
}

} // namespace
