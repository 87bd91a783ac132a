// The storage-slot document: load then write, compared byte for byte with the text the pages must produce.
#include "pages/stock/StorageDocument.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <tuple>

using namespace rq6ui;
using nlohmann::json;

namespace {

// The global keys a write adds to a document that had none, at permission level 3 (model path empty).
json withDefaults(json doc) {
    // The expected texts in the table list only slots and changed keys, so a change to a written
    // default has to be repeated here or every table case fails.
    const json defaults = json::parse(R"({"2d_thresh": 0.7, "3d_occupancy_ratio": 0, "3d_pt_count_thresh": 50,
        "ai_removal": false, "ai_resolution": [320, 192], "align_angle_thresh": 8, "align_detection": false,
        "damping": 3, "filter_ground": 80, "model_path": "", "storage_targets": {}, "volume_detection": false,
        "volume_expand_ratio": 0.5,
        "volume_merge": false})");
    // Only absent top-level keys are filled in. A case that states storage_targets keeps its own
    // value whole, even when that is an array, and nothing is merged inside it.
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        if (!doc.contains(it.key())) doc[it.key()] = it.value();
    return doc;
}

// Comparing text is stricter than comparing JSON values, where 2 and 2.0 are equal. The last
// argument turns off ASCII escaping, so Chinese names stay as raw UTF-8, and the library's default
// object type sorts the keys.
std::string indented(const json &doc) { return doc.dump(2, ' ', false); }

// The input serves twice: it is read into options and slots, and it is also the base text for the
// write, which is how unknown keys and values no control holds get back into the result. A failed
// read returns a marker that no JSON dump can equal.
std::string roundTrip(const std::string &text, int level = 3) {
    const auto doc = readStorageDocument(text);
    if (!doc) return "<not read>";
    return writeStorageDocument(text, doc->options, doc->slotList, level);
}

struct Case {
    const char *name;
    const char *input;
    const char *expected; // slots and changed keys; the rest are the defaults
};

// Some cases turn on whether a key is present at all. A stored volume_detection of false switches
// merge and align off; with the key absent, align switches detection on and merge survives. In the
// last case 150 is held at 100, 2.7 is cut to 2 and -9 is raised to -1, while the text "0.3" is no
// number, so 2d_thresh falls back to 0.7.
const Case kCases[] = {
    {"coord2d only reads as a 2D slot of rule 0",
     R"({"storage_targets":{"A1":{"coord2d":[10,20,110,220]}}})",
     R"({"storage_targets":{"A1":{"color":[255,120,0],"coord2d":[10,20,110,220],"flip_result":false,
        "position_validate":true,"rule":0,"target_semantic_types":[]}}})"},
    {"no rule with both geometries and with neither reads as rule 1",
     R"({"storage_targets":{"B1":{"coord2d":[1,2,3,4],"coord3d":[0,100,0,200,0,50]},"B2":{"color":[1.9,2,3]}}})",
     R"({"storage_targets":{"B1":{"color":[255,120,0],"coord2d":[1,2,3,4],"coord3d":[0,100,0,200,0,50],
        "flip_result":false,"position_validate":true,"rule":1,"target_semantic_types":[]},
        "B2":{"color":[1.9,2,3],"flip_result":false,"position_validate":true,"rule":0,"target_semantic_types":[]}}})"},
    {"a floating rule 2.0 reads as the inferred rule; untouched, it and the classes go back as they came",
     R"({"storage_targets":{"C1":{"coord3d":[0,10,0,10,0,10],"rule":2.0,"target_semantic_types":[3,"x",1.5,5]}}})",
     R"({"storage_targets":{"C1":{"color":[255,120,0],"coord3d":[0,10,0,10,0,10],"flip_result":false,
        "position_validate":true,"rule":2.0,"target_semantic_types":[3,"x",1.5,5]}}})"},
    {"values no control holds go back as they came",
     R"({"storage_targets":{"A3":{"coord3d":[1e40,12.345678901234,0,10,10,0],"rule":4294967297,"color":[300,-5,7],
        "target_semantic_types":[5000000000,2,-9223372036854775808],"flip_result":1,"position_validate":"yes"}}})",
     R"({"storage_targets":{"A3":{"coord3d":[1e40,12.345678901234,0,10,10,0],"rule":4294967297,"color":[300,-5,7],
        "target_semantic_types":[5000000000,2,-9223372036854775808],"flip_result":1,"position_validate":"yes"}}})"},
    {"a three-element coord2d is not taken and stays as stored",
     R"({"storage_targets":{"D1":{"coord2d":[1,2,3],"coord3d":[-5,5,-5,5,0,12.5],"rule":2}}})",
     R"({"storage_targets":{"D1":{"color":[255,120,0],"coord2d":[1,2,3],"coord3d":[-5,5,-5,5,0,12.5],
        "flip_result":false,"position_validate":true,"rule":2,"target_semantic_types":[]}}})"},
    {"an untouched rule 2 with a zero box keeps its rule; without a stored rule a boxless slot is written as 0",
     R"({"storage_targets":{"E1":{"coord3d":[0,0,0,0,0,0],"rule":2,"flip_result":true,"position_validate":false},
        "E2":{"coord3d":[0,0,0,0,0,0]}}})",
     R"({"storage_targets":{"E1":{"color":[255,120,0],"coord3d":[0,0,0,0,0,0],"flip_result":true,
        "position_validate":false,"rule":2,"target_semantic_types":[]},
        "E2":{"color":[255,120,0],"coord3d":[0,0,0,0,0,0],"flip_result":false,
        "position_validate":true,"rule":0,"target_semantic_types":[]}}})"},
    {"an existing ai_resolution stays",
     R"({"ai_resolution":[640,384],"storage_targets":[]})",
     R"({"ai_resolution":[640,384],"storage_targets":[]})"},
    {"merge without volume detection is off; align alone turns volume detection on",
     R"({"volume_merge":true,"volume_detection":false,"align_detection":true})",
     R"({"volume_merge":false,"volume_detection":false,"align_detection":false})"},
    {"align detection alone loads volume detection on",
     R"({"align_detection":true,"volume_merge":true})",
     R"({"align_detection":true,"volume_detection":true,"volume_merge":true})"},
    {"unknown keys and entries that are no slot survive at both levels, UTF-8 unescaped",
     R"({"extra":{"名称":"库位"},"storage_targets":{"F1":{"coord2d":[0.5,0,100,50],"custom":[1,{"a":null}]},"bad":3}})",
     R"({"extra":{"名称":"库位"},"storage_targets":{"F1":{"color":[255,120,0],"coord2d":[0.5,0,100,50],
        "custom":[1,{"a":null}],"flip_result":false,"position_validate":true,"rule":0,"target_semantic_types":[]},
        "bad":3}})"},
    {"values out of the controls' ranges are held inside them",
     R"({"3d_occupancy_ratio":150,"damping":2.7,"filter_ground":-40,"2d_thresh":"0.3","3d_pt_count_thresh":-9})",
     R"({"3d_occupancy_ratio":100,"damping":2,"filter_ground":0,"3d_pt_count_thresh":-1})"},
};

} // namespace

TEST(StorageDocument, LoadThenWriteTable) {
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        // The expected text is parsed and dumped again, so line breaks and key order in the table
        // do not matter, but number spellings such as 2.0 do.
        EXPECT_EQ(roundTrip(c.input), indented(withDefaults(json::parse(c.expected))));
    }
}

TEST(StorageDocument, WrittenTextIsSortedIndentedAndKeepsDecimalPoints) {
    // The slot is built in code instead of being read, so every field comes from the editor side
    // and the base text contributes only the unknown key z.
    StorageTarget slot;
    slot.id = QStringLiteral("A1");
    slot.rule = 0;
    slot.has2d = true;
    // Coordinates are floats, and 12.3f widened to double would print as 12.300000190734863. The
    // expected text wants the short 12.3, and 120.0 with its decimal point.
    slot.coord2d = {120.0f, 12.3f, 300.0f, 200.0f};
    slot.targetSemanticTypes = {7};
    // Level 1 is used here, so the expected text has neither model_path nor volume_expand_ratio.
    const std::string text = writeStorageDocument(R"({"z":"库"})", StorageOptions{}, {slot}, 1);
    EXPECT_EQ(text, R"({
  "2d_thresh": 0.7,
  "3d_occupancy_ratio": 0,
  "3d_pt_count_thresh": 50,
  "ai_removal": false,
  "ai_resolution": [
    320,
    192
  ],
  "align_angle_thresh": 8,
  "align_detection": false,
  "damping": 3,
  "filter_ground": 80,
  "storage_targets": {
    "A1": {
      "color": [
        255,
        120,
        0
      ],
      "coord2d": [
        120.0,
        12.3,
        300.0,
        200.0
      ],
      "flip_result": false,
      "position_validate": true,
      "rule": 0,
      "target_semantic_types": [
        7
      ]
    }
  },
  "volume_detection": false,
  "volume_merge": false,
  "z": "库"
})");
}

TEST(StorageDocument, ModelPathByPermissionLevel) {
    const std::string base = R"({"model_path":"m1","model_classes":[{"index":0,"name":"box"}],"model_version":"v",
        "model_config_path":"c","model_config_error":""})";
    // The options start from the stored document, so the path is the only thing that differs
    // between the variants below.
    StorageOptions changed = readStorageDocument(base)->options;
    // The surrounding blanks check trimming: this path must be written as m2, and "m1 " must count
    // as equal to the stored m1.
    changed.modelPath = QStringLiteral("  m2 ");
    StorageOptions same = changed;
    same.modelPath = QStringLiteral("m1 ");
    // At level 1 the edited path is ignored: the stored one stays, and so do the keys that go with
    // it.
    const json level1 = json::parse(writeStorageDocument(base, changed, {}, 1));
    EXPECT_EQ(level1["model_path"], "m1");
    EXPECT_TRUE(level1.contains("model_classes"));
    EXPECT_FALSE(level1.contains("volume_expand_ratio")) << "only level 3 writes the expand ratio";
    // From level 2 on the new path is written, and the four other model keys of the base are
    // removed with the change.
    const json level2 = json::parse(writeStorageDocument(base, changed, {}, 2));
    EXPECT_EQ(level2["model_path"], "m2");
    for (const char *key : {"model_classes", "model_version", "model_config_path", "model_config_error"})
        EXPECT_FALSE(level2.contains(key)) << key;
    EXPECT_FALSE(level2.contains("volume_expand_ratio"));
    // Level 3 could write a new path, but after trimming this one matches the stored path, so
    // model_version must survive.
    const json level3 = json::parse(writeStorageDocument(base, same, {}, 3));
    EXPECT_EQ(level3["model_path"], "m1");
    EXPECT_EQ(level3["model_version"], "v") << "an unchanged path keeps the model keys";
    EXPECT_EQ(level3["volume_expand_ratio"], 0.5);
    // A stored path that is not text counts as changed; writing does not fail.
    const json odd = json::parse(writeStorageDocument(R"({"model_path":5,"model_version":"v"})", same, {}, 2));
    // The base here stores the number 5 as its path. It is replaced by the trimmed m1, and
    // model_version goes as it does for any changed path.
    EXPECT_EQ(odd["model_path"], "m1");
    EXPECT_FALSE(odd.contains("model_version"));
}

TEST(StorageDocument, BoxRuleAndReading) {
    StorageTarget nanBox;
    nanBox.id = QStringLiteral("N");
    nanBox.rule = 2;
    nanBox.has3d = true;
    // NaN compares unequal to zero, so a box is present even if every other coordinate is zero,
    // and rule 2 is kept.
    nanBox.coord3d[0] = std::numeric_limits<float>::quiet_NaN();
    StorageTarget noBox;
    // This slot has no geometry at all, so the rule 1 it asks for is written as 0 and no coord3d
    // key appears.
    noBox.id = QStringLiteral("M");
    noBox.rule = 1;
    // An empty base text is accepted and treated as a document without keys.
    const json doc = json::parse(writeStorageDocument("", StorageOptions{}, {nanBox, noBox}, 3));
    EXPECT_EQ(doc["storage_targets"]["N"]["rule"], 2) << "a NaN counts as a box";
    EXPECT_EQ(doc["storage_targets"]["M"]["rule"], 0);
    EXPECT_FALSE(doc["storage_targets"]["M"].contains("coord3d"));

    // A2 comes first in the text, yet A1 is expected at index 0 and A2 at index 1. The empty
    // object A1 still counts as a slot.
    const auto read = readStorageDocument(R"({"storage_targets":{"A2":{"coord2d":[10,20,110,220]},"A1":{}}})");
    ASSERT_TRUE(read);
    ASSERT_EQ(read->slotList.size(), 2u);
    EXPECT_EQ(read->slotList[0].id, QStringLiteral("A1")) << "byte order of the IDs";
    const StorageTarget &a2 = read->slotList[1];
    EXPECT_TRUE(a2.has2d);
    EXPECT_FALSE(a2.has3d);
    // The stored slot has nothing but coord2d, so the rule is inferred from the geometry and the
    // remaining checks show the values given to absent keys.
    EXPECT_EQ(a2.rule, 0);
    EXPECT_EQ(a2.color, (std::array<int, 3>{255, 120, 0}));
    EXPECT_TRUE(a2.positionValidate);
    EXPECT_FALSE(a2.flipResult);
    EXPECT_TRUE(a2.targetSemanticTypes.empty());
    // A root that is no object and text that does not parse both give no result, whereas an empty
    // object is a valid document without slots. Callers have to tell these two outcomes apart.
    EXPECT_FALSE(readStorageDocument("[1]"));
    EXPECT_FALSE(readStorageDocument("{bad"));
    EXPECT_TRUE(readStorageDocument("{}")->slotList.empty());
}

TEST(StorageDocument, AnEditWritesWhatChangedAndKeepsWhatNoEditorShows) {
    // Both the rule and the class 5000000000 are beyond int, so the slot can carry neither of
    // them; they exist only in the text that is handed to the write again.
    const std::string text = R"({"storage_targets":{"A3":{"coord3d":[0,10,0,10,0,10],"rule":4294967297,
        "target_semantic_types":[5000000000,2]}}})";
    auto read = readStorageDocument(text);
    ASSERT_TRUE(read);
    // This is a reference into the document that was read, so the edits below reach the slot list
    // passed to both writes and add up.
    StorageTarget &slot = read->slotList.at(0);
    EXPECT_EQ(slot.targetSemanticTypes, std::vector<int>{2});
    // Replacing 2 by 4 must not cost the hidden class: the write puts the edited classes first and
    // appends 5000000000 from the base text.
    slot.targetSemanticTypes = {4};
    slot.coord3d[1] = 20.0f;
    const json a3 = json::parse(writeStorageDocument(text, read->options, read->slotList, 3))["storage_targets"]["A3"];
    EXPECT_EQ(a3["target_semantic_types"], json::parse("[4,5000000000]")) << "the class no editor holds stays";
    EXPECT_EQ(a3["coord3d"], json::parse("[0.0,20.0,0.0,10.0,0.0,10.0]"));
    // The rule was not edited, so it stays as stored although other fields of the slot changed.
    // Comparing its text shows that it was neither shortened nor turned into a floating number.
    EXPECT_EQ(a3["rule"].dump(), "4294967297");

    // A rule counts as chosen when it differs from the one that reading produced; only then does
    // the stored 4294967297 give way.
    slot.rule = 2;
    const json ruled = json::parse(writeStorageDocument(text, read->options, read->slotList, 3));
    EXPECT_EQ(ruled["storage_targets"]["A3"]["rule"], 2) << "a rule the user chose replaces the stored one";
}

TEST(StorageDocument, ValuesNoEditorShowsAreNamed) {
    using Kind = UneditableSlotValue::Kind;
    // The values sit on both sides of the limits. 2147483647 still fits an int and is not named,
    // while -2147483649 is one too low. 1e40 and -1e39 exceed what a float can hold. The coord3d
    // of C1 also has 1e40, but with two elements it is no box and is not named.
    const auto values = uneditableSlotValues(R"({"storage_targets":{"A3":{"rule":4294967297,
        "target_semantic_types":[5000000000,2,-2147483649]},"B1":{"rule":2,"target_semantic_types":[2147483647],
        "coord3d":[0,1e40,0,10,0,-1e39,1e40]},"C1":{"rule":2.0,"coord2d":[1e40,0,1,1],"coord3d":[1e40,0]},
        "D1":7,"D2":"shelf"}})");
    // Results go by slot ID, and within a slot the rule comes first, then the classes, then the
    // coordinates. A box is named whole but only with its first six numbers, so the seventh value
    // of B1 is missing here.
    const std::tuple<const char *, Kind, const char *> expected[] = {
        {"A3", Kind::Rule, "4294967297"},
        {"A3", Kind::Class, "5000000000"},
        {"A3", Kind::Class, "-2147483649"},
        {"B1", Kind::Coordinate, "[0,1e+40,0,10,0,-1e+39]"},
        {"C1", Kind::Rule, "2.0"},
        {"C1", Kind::Coordinate, "[1e+40,0,1,1]"},
        {"D1", Kind::Entry, "7"},
        {"D2", Kind::Entry, "\"shelf\""}};
    // The sizes must match before the loop, which indexes both lists with the same counter.
    ASSERT_EQ(values.size(), std::size(expected));
    for (std::size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(values[i].slotId, QString::fromUtf8(std::get<0>(expected[i])));
        EXPECT_EQ(values[i].kind, std::get<1>(expected[i]));
        EXPECT_EQ(values[i].value, QString::fromUtf8(std::get<2>(expected[i])));
    }
    // A document that cannot be read as an object names nothing and causes no error.
    EXPECT_TRUE(uneditableSlotValues("[1]").empty());
}

// Slots held as an object are the editors'; in another shape they are kept whole and named once, until a slot is
// added.
TEST(StorageDocument, SlotsInEveryShapeComeBackAsTheyCame) {
    // The array case lists its keys in sorted order in the expected name, because the name is a
    // dump of the parsed value and not a copy of the input text.
    const struct {
        const char *shape;
        const char *targets;
        const char *named; // empty: nothing named
    } cases[] = {
        {"object", R"({"A1":{"coord2d":[1,2,3,4],"rule":0,"color":[1,2,3]}})", ""},
        {"array of slot objects", R"([{"id":"A1","coord2d":[1,2,3,4],"rule":0},{"id":"A2","coord3d":[0,1,0,1,0,1]}])",
         R"([{"coord2d":[1,2,3,4],"id":"A1","rule":0},{"coord3d":[0,1,0,1,0,1],"id":"A2"}])"},
        {"string", R"("abc")", R"("abc")"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shape);
        const json targets = json::parse(c.targets);
        // The damping key gives the document a readable option next to the slots, so reading
        // succeeds whatever shape the slots have.
        const std::string text = json{{"storage_targets", targets}, {"damping", 4}}.dump();
        const auto read = readStorageDocument(text);
        ASSERT_TRUE(read);
        const json written = json::parse(writeStorageDocument(text, read->options, read->slotList, 3));
        if (targets.is_object()) {
            ASSERT_EQ(read->slotList.size(), 1u);
            // Only the keys that were sent are compared, since the write adds others to a slot,
            // such as flip_result.
            for (auto it = targets["A1"].begin(); it != targets["A1"].end(); ++it)
                EXPECT_EQ(written["storage_targets"]["A1"][it.key()], it.value()) << it.key();
        } else {
            EXPECT_TRUE(read->slotList.empty());
            // With no slots loaded and none added, the write must not mistake the empty list for a
            // deletion; the array or string stays exactly as it came.
            EXPECT_EQ(written["storage_targets"], targets);
        }
        const auto named = uneditableSlotValues(text);
        if (*c.named == '\0') {
            EXPECT_TRUE(named.empty());
        } else {
            ASSERT_EQ(named.size(), 1u);
            EXPECT_EQ(named[0].kind, UneditableSlotValue::Kind::Targets);
            // The entry concerns storage_targets as a whole, so there is no slot ID to report.
            EXPECT_TRUE(named[0].slotId.isEmpty());
            EXPECT_EQ(named[0].value, QString::fromUtf8(c.named));
        }

        // A slot added on the page is written as the editors write slots, over whatever shape came.
        StorageTarget added;
        added.id = QStringLiteral("N1");
        added.has2d = true;
        added.rule = 0;
        // The slot is added to a copy, which leaves the list that was read unchanged.
        std::vector<StorageTarget> slotList = read->slotList;
        slotList.push_back(added);
        const json withSlot = json::parse(writeStorageDocument(text, read->options, slotList, 3));
        ASSERT_TRUE(withSlot["storage_targets"].is_object());
        // For the object shape the result holds A1 and N1. For the array and the string it holds
        // N1 alone: their former content is replaced, not converted into slots.
        EXPECT_EQ(withSlot["storage_targets"].size(), slotList.size());
        EXPECT_TRUE(withSlot["storage_targets"].contains("N1"));
    }
    // A long value is named by its first line's worth.
    const std::string longText = R"({"storage_targets":")" + std::string(200, 'x') + R"("})";
    const auto named = uneditableSlotValues(longText);
    ASSERT_EQ(named.size(), 1u);
    // The dump of the string begins with a quote, so the first 80 characters are that quote and 79
    // of the 200 x, followed by three dots in place of the rest.
    EXPECT_EQ(named[0].value, QLatin1Char('"') + QString(79, QLatin1Char('x')) + QStringLiteral("..."));
}

TEST(StorageDocument, DeployedTargetsAndDifferences) {
    // Slot L starts as an empty object and is written out with its defaults, which gives the
    // edited side real content to be replaced or compared.
    const std::string edited = writeStorageDocument(R"({"storage_targets":{"L":{}}})", StorageOptions{},
                                                    readStorageDocument(R"({"storage_targets":{"L":{}}})")->slotList, 3);
    // Empty text means no result. It is returned both when there is no deployed document and when
    // that document has no storage_targets, so a caller must check for it before parsing.
    EXPECT_EQ(withDeployedTargets(edited, ""), "");
    EXPECT_EQ(withDeployedTargets(edited, R"({"damping":3})"), "");
    // The targets come from the deployed document and replace the edited ones entirely, so L is
    // gone and D stays without added defaults. Everything else, such as damping 3, comes from the
    // edited document.
    const json merged = json::parse(withDeployedTargets(edited, R"({"storage_targets":{"D":{"rule":1}}})"));
    EXPECT_EQ(merged["storage_targets"], json::parse(R"({"D":{"rule":1}})"));
    EXPECT_EQ(merged["damping"], 3);
    // Only storage_targets is compared, so the extra key a makes no difference.
    EXPECT_FALSE(storageTargetsDiffer(R"({"a":1})", R"({"storage_targets":{}})")) << "absent counts as empty";
    EXPECT_TRUE(storageTargetsDiffer(edited, R"({"storage_targets":{}})"));
}

TEST(StorageDocument, SlotIdsAndClassTexts) {
    // An ID is refused when it equals a reserved name or ends like a key derived from another
    // slot, as in A1__occupancy. Single underscores and hyphens are allowed, while blanks and
    // Chinese characters are not.
    const std::pair<const char *, SlotIdProblem> ids[] = {
        {"", SlotIdProblem::Empty},
        {"ret_code", SlotIdProblem::Reserved},
        {"A1__occupancy", SlotIdProblem::Reserved},
        {"A1__detail__info", SlotIdProblem::Reserved},
        {"A 1", SlotIdProblem::BadCharacter},
        {"库位1", SlotIdProblem::BadCharacter},
        {"A-1_b9", SlotIdProblem::None},
    };
    for (const auto &[id, problem] : ids) EXPECT_EQ(checkSlotId(QString::fromUtf8(id)), problem) << id;
    // Commas, semicolons and blanks all separate, in runs as well, and the x that is no number is
    // skipped without losing the rest. Order and the repeated 5 are kept.
    EXPECT_EQ(parseClassIds(QStringLiteral(" 3,5; 5  7,x")), (std::vector<int>{3, 5, 5, 7}));
    EXPECT_TRUE(parseClassIds(QStringLiteral(" ;, ")).empty());
}
