// The model library's pure side: the repository description, class tables and versions of model configurations,
// what a model choice writes, and the storage slot drag.
#include "params/ModelLibrary.h"
#include "params/StorageSlotDrag.h"

#include <gtest/gtest.h>

#include <QString>

using nlohmann::json;
using namespace rq6ui;

namespace {

// Entries as (head, index, name, parameters) in the order given.
json classes(std::initializer_list<std::tuple<const char *, int, const char *, json>> rows) {
    // Starts as an explicit empty array, because a default json value is null and would not equal
    // the empty table that some cases expect.
    json out = json::array();
    for (const auto &[head, index, name, parameters] : rows)
        out.push_back({{"head", head}, {"index", index}, {"name", name}, {"parameters", parameters}});
    return out;
}

} // namespace

TEST(ModelRepository, UsableOnlyWithAVersionTwoLibraryOfTheFolder) {
    // The version has to be the number 2: the text "2" is refused and 2.5 is not cut down to 2.
    // The models must be an array, but an empty one is enough.
    const struct {
        const char *text;
        bool usable;
    } cases[] = {
        {"", false},
        {"[]", false},
        {"{}", false},
        {R"({"Other":{"repository_version":2,"models":[]}})", false},
        {R"({"Skidlens":[]})", false},
        {R"({"Skidlens":{"repository_version":1,"models":[]}})", false},
        {R"({"Skidlens":{"repository_version":"2","models":[]}})", false},
        {R"({"Skidlens":{"repository_version":2.5,"models":[]}})", false},
        {R"({"Skidlens":{"models":[]}})", false},
        {R"({"Skidlens":{"repository_version":2,"models":{}}})", false},
        {R"({"Skidlens":{"repository_version":2}})", false},
        {R"({"Skidlens":{"repository_version":2,"models":[]}})", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parseModelRepository(c.text, "Skidlens").has_value(), c.usable) << c.text;
    // The part before the zero byte is a usable listing on its own. The refusal shows that the
    // whole string is parsed and that reading does not stop at the zero byte.
    const std::string nul = std::string(R"({"Skidlens":{"repository_version":2,"models":[]}})") + '\0' + "x";
    EXPECT_FALSE(parseModelRepository(nul, "Skidlens").has_value());
    // The brackets balance, so this is 5000 arrays inside one another. It must end in a plain
    // refusal, however deep the nesting goes.
    EXPECT_FALSE(parseModelRepository(std::string(5000, '[') + std::string(5000, ']'), "Skidlens").has_value());
}

TEST(ModelRepository, KeepsObjectEntriesInTheCentersOrder) {
    const auto listing =
        parseModelRepository(R"({"Tallyform":{"repository_version":2,"models":[{"name":"b"},3,{"name":"a"}]}})",
                             "Tallyform");
    ASSERT_TRUE(listing);
    // The number 3 between the two objects is dropped, and b stays ahead of a because nothing is
    // sorted.
    ASSERT_EQ(listing->models.size(), 2u);
    EXPECT_EQ(entryText(listing->models[0], "name"), "b");
    EXPECT_EQ(entryText(listing->models[1], "name"), "a");
    // A member that is not a string reads as empty text, so callers need no type check of their
    // own.
    EXPECT_EQ(entryText(json{{"name", 4}}, "name"), "");
}

TEST(ModelRepository, FoldersByAlgorithm) {
    const char *expected[] = {"", "Skidlens", "Orvale", "Berthwise", "", "Tallyform", "", ""};
    // The position in the array is the algorithm type; types 0, 4, 6 and 7 have no library folder
    // and give an empty text.
    for (int type = 0; type < 8; ++type) EXPECT_EQ(modelLibraryFolder(type), expected[type]) << type;
}

TEST(ModelErrorText, DockingHidesCenterPathsOnly) {
    const QString generic = QStringLiteral("模型操作失败，请检查模型后重试。");
    // For type 3 a message with a path is replaced as a whole, for slashes and backslashes alike,
    // while one without a path stays. Other types show the center's words unchanged, markup
    // characters included.
    const struct {
        int type;
        const char *message;
        QString shown;
    } cases[] = {
        {3, "model directory not found", QStringLiteral("model directory not found")},
        {3, "cannot open /opt/center/models/Berthwise/m", generic},
        {3, "cannot open C:\\models\\m", generic},
        {1, "cannot open /opt/center/models/Skidlens/m", QStringLiteral("cannot open /opt/center/models/Skidlens/m")},
        {5, "<b>in use</b>", QStringLiteral("<b>in use</b>")},
    };
    for (const auto &c : cases) EXPECT_EQ(modelErrorText(c.type, QString::fromUtf8(c.message)), c.shown) << c.message;
}

TEST(ModelClasses, TablesOfConfigurations) {
    // Plain members are copied into every class, and an object is looked up per class by name or
    // by index: thresh gives box 0.3 by its name and bag 0.6 through "2". A null name is skipped
    // but keeps its position, so c stays at index 2 and m from head2 sorts in at 1. Negative,
    // oversized or non-numeric indexes and empty names give no row.
    const struct {
        const char *what;
        const char *config;
        json expected;
    } cases[] = {
        {"array of names beside a numeric member", R"({"class_names":["box","bag"],"score":0.5})",
         classes({{"", 0, "box", {{"score", 0.5}}}, {"", 1, "bag", {{"score", 0.5}}}})},
        {"index2label object with per-class members",
         R"({"index2label":{"0":"box","2":"bag","x":"skip"},"model_type":"yolo","dtype":"f16",
             "thresh":{"box":0.3,"2":0.6,"zzz":1},"flag":true,"list":[1,2]})",
         classes({{"", 0, "box", {{"thresh", 0.3}, {"flag", true}}}, {"", 2, "bag", {{"thresh", 0.6}, {"flag", true}}}})},
        {"names mapped to indexes", R"({"class_names":{"bag":1,"box":0}})",
         classes({{"", 0, "box", json::object()}, {"", 1, "bag", json::object()}})},
        {"top level and a member head, merged by index",
         R"({"class_names":["a",null,"c"],"head2":{"class_names":{"m":1},"k":2}})",
         classes({{"", 0, "a", json::object()}, {"head2", 1, "m", {{"k", 2}}}, {"", 2, "c", json::object()}})},
        {"string and number lists fall through to the next key", R"({"class_names":"x","index2label":7,"index_to_label":["z"]})",
         classes({{"", 0, "z", {{"class_names", "x"}, {"index2label", 7}}}})},
        {"no class list", R"({"version":1})", json::array()},
        {"not an object", R"([["a"]])", json::array()},
        {"unusable members skipped", R"({"class_names":{"neg":-1,"":3,"big":1e30,"05x":"q","-2":"n","3":""}})",
         json::array()},
    };
    for (const auto &c : cases) {
        const json config = json::parse(c.config);
        EXPECT_EQ(extractModelClasses(config), c.expected) << c.what << "\n" << extractModelClasses(config).dump();
    }
}

TEST(ModelClasses, TheTableStaysWithinAFixedMultipleOfTheConfiguration) {
    // n class names, n shared numbers and one member with an entry per class name.
    const auto configuration = [](int n) {
        // Copying every shared number into every class would grow with the square of n: 100 values
        // for n = 10, but a million for n = 1000, while the input grows only about tenfold with
        // each step.
        json config = {{"class_names", json::array()}, {"thresh", json::object()}};
        for (int i = 0; i < n; ++i) {
            const std::string name = "c" + std::to_string(i);
            config["class_names"].push_back(name);
            config["m" + std::to_string(i)] = i;
            config["thresh"][name] = i / 100.0;
        }
        return config;
    };
    for (const int n : {10, 100, 1000}) {
        SCOPED_TRACE(n);
        const json config = configuration(n);
        const std::size_t input = config.dump().size();
        const json table = extractModelClasses(config);
        ASSERT_EQ(table.size(), std::size_t(n));
        EXPECT_LE(table.dump().size(), kModelClassTableFactor * input + kModelClassTableFloor);
        // Values that belong to one class must survive the size limit, so each row is checked
        // against the entry under its own name.
        for (const json &entry : table)
            EXPECT_EQ(entry["parameters"]["thresh"], config["thresh"][entry["name"].get<std::string>()])
                << "what is per class stays";
        // A small configuration keeps its shared members in every class.
        if (n == 10) {
            EXPECT_EQ(table[3]["parameters"]["m7"], 7);
        }
    }

    // Many classes naming one large entry, and a long head name over many classes.
    json repeated = {{"class_names", json::array()}, {"big", {{"a", std::string(4000, 'x')}}}};
    // The head name is repeated in each row: 2000 classes times 4000 characters would be 8
    // million, from an input of roughly 12,000.
    json longHead = {{std::string(4000, 'h'), {{"class_names", json::array()}}}};
    for (int i = 0; i < 2000; ++i) {
        repeated["class_names"].push_back("a");
        longHead.begin()->at("class_names").push_back("n");
    }
    // Names and keys of control characters: each raw byte is six bytes of JSON text wherever it is repeated.
    const std::string control(4000, '\x01');
    // The head fills about 24,000 bytes once escaped, and 2000 rows would make 48 million. A limit
    // that counted raw bytes would be wrong by a factor of six.
    json escapedHead = {{control, {{"class_names", json::array()}}}};
    json escapedKeys = {{"class_names", json::array()}};
    // The lengths run from 40 to 139, which keeps the 100 keys distinct. Together they are 8950
    // raw bytes or 53,700 escaped, and each of the 70 classes could repeat them all.
    for (int i = 0; i < 100; ++i) escapedKeys[std::string(std::size_t(40 + i), '\x02')] = i;
    for (int i = 0; i < 2000; ++i) escapedHead.begin()->at("class_names").push_back("n");
    for (int i = 0; i < 70; ++i) escapedKeys["class_names"].push_back("n");
    for (const json &config : {repeated, longHead, escapedHead, escapedKeys})
        EXPECT_LE(extractModelClasses(config).dump().size(),
                  kModelClassTableFactor * config.dump().size() + kModelClassTableFloor);
}

TEST(ModelClasses, VersionOfConfigurations) {
    // The key version is tried first and model_version second. Numbers turn into text, a boolean
    // or null counts as absent and lets the second key decide, and a document that is no object
    // has no version.
    const struct {
        const char *config;
        const char *version;
    } cases[] = {
        {R"({"version":"2.1","model_version":"x"})", "2.1"},
        {R"({"version":3})", "3"},
        {R"({"version":true,"model_version":"m1"})", "m1"},
        {R"({"model_version":4.5})", "4.5"},
        {R"({"version":null})", ""},
        {R"({})", ""},
        {R"("3")", ""},
    };
    for (const auto &c : cases) EXPECT_EQ(modelVersionFromConfig(json::parse(c.config)), c.version) << c.config;
}

TEST(ModelChoice, GenericDocumentsChangeOnlyModelKeys) {
    // The five members that describe the old model go away and the new path comes in, so no class
    // list or error of the old model stays beside it. The members roi and speed are not touched.
    const auto written = withChosenModelPath(
        R"({"model":{"old":1},"model_classes":[],"model_version":"1","model_config_error":"e","model_config_path":"p","roi":[1,2],"speed":3})",
        "/m/new");
    ASSERT_TRUE(written);
    EXPECT_EQ(json::parse(*written), json::parse(R"({"model_path":"/m/new","roi":[1,2],"speed":3})"));
    // A text that is no JSON object gives no result, so the caller cannot send a document made up
    // of the path alone.
    EXPECT_FALSE(withChosenModelPath("[1]", "/m"));
    EXPECT_FALSE(withChosenModelPath("", "/m"));
}

TEST(ModelChoice, StorageDocumentTakesTheConfiguration) {
    const json params = json::parse(R"({"model_path":" /m/a ","model_config_error":"old","targets":[]})");
    // The path is used exactly as given, blanks included, so the configuration path becomes the
    // same text with /config.json behind it. The old error disappears because this configuration
    // could be read.
    const json chosen = withStorageModelConfig(params, " /m/a ", R"({"class_names":["box"],"version":7})");
    // The version shows up twice: as the number 7 among the shared parameters of the class, and as
    // the text "7" in the document's own member.
    EXPECT_EQ(chosen["model_classes"], classes({{"", 0, "box", {{"version", 7}}}}));
    EXPECT_EQ(chosen["model_version"], "7");
    EXPECT_EQ(chosen["model_config_path"], " /m/a /config.json");
    EXPECT_FALSE(chosen.contains("model_config_error"));
    EXPECT_EQ(chosen["targets"], json::array());

    // An unreadable configuration sets none of the four members and also removes the old error, so
    // nothing stale is left to describe the model.
    const json bare = withStorageModelConfig(params, "/m/a", "not json");
    for (const char *key : {"model_classes", "model_version", "model_config_path", "model_config_error"})
        EXPECT_FALSE(bare.contains(key)) << key;
}

TEST(ModelChoice, RepositoryInformationForTheDocumentsPath) {
    // Two entries share the path /m/a, and the first in the listing wins. Its classes, version and
    // error are taken over under the document's own names, and the configuration path is built
    // from the model path.
    const auto listing = parseModelRepository(
        R"({"Tallyform":{"repository_version":2,"models":[
            {"name":"a","path":"/m/a","classes":[{"index":0}],"version":"v1","error":"bad"},
            {"name":"a2","path":"/m/a","version":"second"}]}})",
        "Tallyform");
    ASSERT_TRUE(listing);
    const auto info = storageModelInfo(json{{"model_path", "/m/a"}, {"x", 1}}, *listing);
    ASSERT_TRUE(info);
    EXPECT_EQ(*info, json::parse(R"({"model_path":"/m/a","x":1,"model_classes":[{"index":0}],"model_version":"v1",
                                     "model_config_error":"bad","model_config_path":"/m/a/config.json"})"));
    // A path that the listing does not know gives no result, which differs from a result with
    // empty members.
    EXPECT_FALSE(storageModelInfo(json{{"model_path", "/m/other"}}, *listing));

    json target = json::parse(R"({"model_path":"/m/a","model_version":"old","model_config_error":"old","keep":1})");
    // The new information has no error, so the old one must be removed and not kept beside the new
    // version. The path and unrelated members stay.
    replaceModelInfo(target, json{{"model_version", "new"}, {"model_classes", json::array()}});
    EXPECT_EQ(target, json::parse(R"({"model_path":"/m/a","model_version":"new","model_classes":[],"keep":1})"));
}

TEST(StorageSlotDrag, RuleDimensionsAndDeltas) {
    // With the default steps (2D 1 px, 3D 5 mm per pad pixel).
    const struct {
        // Every case starts from the same rectangle and box. In the plane, rule 0 moves the
        // rectangle and rules 1 and 2 move the box: 4 px right gives 10 to 14 in the image, but 4
        // times 5 = 20 mm in space. Down adds to the image's y and takes from the box's, so 2 px
        // turn 0 and 100 into -10 and 90.
        const char *what;
        int rule;
        bool has2d, has3d;
        bool vertical;
        double dx, dy;
        bool moved;
        std::array<float, 4> rect;
        std::array<float, 6> box;
    } cases[] = {
        {"rectangle 4 px right", 0, true, false, false, 4, 0, true, {14, 20, 34, 40}, {0, 100, 0, 100, 0, 50}},
        {"rectangle 2 px down", 0, true, true, false, 0, 2, true, {10, 22, 30, 42}, {0, 100, 0, 100, 0, 50}},
        {"box 4 px right", 1, false, true, false, 4, 0, true, {10, 20, 30, 40}, {20, 120, 0, 100, 0, 50}},
        {"box 2 px down", 2, true, true, false, 0, 2, true, {10, 20, 30, 40}, {0, 100, -10, 90, 0, 50}},
        {"3D rule without a box", 1, true, false, false, 4, 4, false, {10, 20, 30, 40}, {0, 100, 0, 100, 0, 50}},
        {"2D rule without a rectangle", 0, false, true, false, 4, 4, false, {10, 20, 30, 40}, {0, 100, 0, 100, 0, 50}},
        {"2D rule raises its box", 0, true, true, true, 3, 0, true, {10, 20, 30, 40}, {0, 100, 0, 100, 15, 65}},
        {"no box to raise", 1, true, false, true, 3, 0, false, {10, 20, 30, 40}, {0, 100, 0, 100, 0, 50}},
    };
    for (const auto &c : cases) {
        DraggedSlot slot{c.rule, c.has2d, c.has3d, {10, 20, 30, 40}, {0, 100, 0, 100, 0, 50}};
        // A vertical drag has a single delta, taken from dx: 3 px times 5 mm lift 0 and 50 to 15
        // and 65. It moves the box under rule 0 too, and reports false when there is none.
        const bool moved = c.vertical ? dragSlotVertically(slot, 5, c.dx) : dragSlotInPlane(slot, 1, 5, c.dx, c.dy);
        EXPECT_EQ(moved, c.moved) << c.what;
        // Both shapes are compared in every case, so a drag that also shifted the other shape, or
        // changed something while reporting false, would fail.
        EXPECT_EQ(slot.rect, c.rect) << c.what;
        EXPECT_EQ(slot.box, c.box) << c.what;
    }
}
