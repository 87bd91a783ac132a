/*
 * Exercises the preset loader and the template reader against real files in temporary folders.
 * Tests first write JSON files with writeFile, then load the folder and check which presets come
 * back, in what order, and with which normalised document. Most tests share a fixture that
 * supplies one fresh preset root per test. The template test instead switches the process's
 * working folder and has to switch it back before its own folder is deleted.
 */
#include "params/SdkPresets.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using nlohmann::json;
using rq6ui::SdkPreset;

namespace {

// Returns void because ASSERT_TRUE needs it; a failed open leaves only this helper, not the
// calling test. The QFile closes when it goes out of scope, so the bytes are on disk before a
// loader runs.
void writeFile(const QString &path, const QByteArray &content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

// The pointer points into the given vector, so the vector must outlive it and stay unchanged. The
// first match wins; an unknown id gives nullptr.
const SdkPreset *findId(const QVector<SdkPreset> &presets, const QString &id) {
    for (const auto &p : presets)
        if (p.id == id) return &p;
    return nullptr;
}

// Parsing lets tests compare by value, whatever the spacing or member order. Text that is not JSON
// throws and fails the test.
json doc(const SdkPreset &p) {
    return json::parse(p.json.toStdString());
}

class SdkPresets : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so every test starts with an empty folder,
    // and files of one cannot reach another.
    QTemporaryDir dir;
    QString root() const { return dir.path() + "/sdk_presets"; }
    QVector<SdkPreset> load() const { return rq6ui::loadSdkPresetsFrom({root()}); }
};

} // namespace

TEST_F(SdkPresets, BareSdkEntryIsWrappedWithTheFolderPriority) {
    // Neither id nor name is given, so both come from the file name "cam".
    writeFile(root() + "/cam.json", R"({"type": 4, "sdk": {"calls": [1]}})");
    writeFile(root() + "/default/kcam.json", R"({"type": 0, "sdk": {}})");
    const auto presets = load();
    ASSERT_EQ(presets.size(), 2);
    const SdkPreset &cam = presets[0];
    EXPECT_EQ(cam.id, "cam");
    EXPECT_EQ(cam.name, "cam");
    EXPECT_EQ(cam.order, 100);
    EXPECT_EQ(cam.priority, 0);
    EXPECT_EQ(cam.path, QFileInfo(root() + "/cam.json").canonicalFilePath());
    // json::array keeps the list of pairs as one element of an array, and the inner {1} becomes
    // the array [1]. The whole source file ends up under param_json.
    const json expected = {{"base_params", json::array({{{"camera_index", -1},
                                                         {"param_json", {{"type", 4}, {"sdk", {{"calls", {1}}}}}},
                                                         {"reset", true}}})}};
    EXPECT_EQ(doc(cam), expected);
    // Written two-space indented with members sorted by name.
    EXPECT_EQ(cam.json.toStdString(), expected.dump(2));
    // The root itself gives priority 0 and its "default" subfolder 100, so kcam sorts after cam.
    EXPECT_EQ(presets[1].id, "kcam");
    EXPECT_EQ(presets[1].priority, 100);
}

TEST_F(SdkPresets, DocumentRulesTable) {
    struct Case {
        const char *file;
        const char *content;
        const char *id;      // nullptr: no preset
        const char *docText; // the expected document
    };
    // In "arr" the leading [1] yields nothing, and the second entry's string payload is parsed to
    // [1,2]. In "five" a payload of 5 does not replace the entry, which is kept whole because it
    // has base_params. An object payload without base_params is wrapped, as in "obj"; one that
    // already has the member is used as it stands, as in "objbp".
    const Case cases[] = {
        {"arr.json", R"([[1], {"payload": "[1, 2]"}])", "arr", "[1,2]"},
        {"five.json", R"({"id": "five", "payload": 5, "base_params": []})", "five",
         R"({"id":"five","payload":5,"base_params":[]})"},
        {"obj.json", R"({"id": "obj", "payload": {"type": 1, "x": "量"}})", "obj",
         R"({"base_params":[{"camera_index":-1,"param_json":{"type":1,"x":"量"},"reset":true}]})"},
        {"objbp.json", R"({"id": "objbp", "payload": {"type": 1, "base_params": 2}})", "objbp",
         R"({"type":1,"base_params":2})"},
        {"badpayload.json", R"({"id": "bad", "payload": "{not json"})", nullptr, nullptr},
        {"nothing.json", R"({"id": "nothing", "type": 1})", nullptr, nullptr},
        {"broken.json", R"({"id": )", nullptr, nullptr},
        {"DEFAULT_SDK_PRESETS.JSON", R"({"id": "ignored", "base_params": []})", nullptr, nullptr},
    };
    // The upper-case default_sdk_presets name shows that the skipped file name is matched without
    // regard to case.
    for (const auto &c : cases) writeFile(root() + "/" + c.file, c.content);
    writeFile(root() + "/default/default_sdk_presets.json", R"({"id": "ignored2", "base_params": []})");
    const auto presets = load();
    int expectedCount = 0;
    for (const auto &c : cases) {
        if (!c.id) continue;
        ++expectedCount;
        const SdkPreset *p = findId(presets, c.id);
        ASSERT_NE(p, nullptr) << c.file;
        EXPECT_EQ(doc(*p), json::parse(c.docText)) << c.file;
    }
    // Four rows carry an id, so four presets are expected; one produced by a row with a null id
    // would raise the size and fail here.
    EXPECT_EQ(presets.size(), expectedCount);
}

TEST_F(SdkPresets, ArrayEntriesWithoutIdShareTheFileNameAndTheFirstStays) {
    // Both objects fall back to the id "multi" with equal priority and order, so the one earlier
    // in the array stays. The 7 is not an object and is dropped without spoiling its neighbours.
    writeFile(root() + "/multi.json",
              R"([{"name": "first", "base_params": [1]}, {"name": "second", "base_params": [2]}, 7])");
    const auto presets = load();
    ASSERT_EQ(presets.size(), 1);
    EXPECT_EQ(presets[0].id, "multi");
    EXPECT_EQ(presets[0].name, "first");
}

TEST_F(SdkPresets, WronglyTypedMembersCountAsAbsentAndUpperCaseExtensionsAreRead) {
    // Only the last suffix is cut from the file name, so the fallback id is "odd.name" and not
    // "odd".
    writeFile(root() + "/odd.name.JSON",
              R"({"id": 5, "name": ["x"], "order": "1", "priority": "0", "base_params": []})");
    // The content would make a valid preset, so only the extension keeps it out.
    writeFile(root() + "/notes.txt", R"({"base_params": []})");
    const auto presets = load();
    ASSERT_EQ(presets.size(), 1);
    EXPECT_EQ(presets[0].id, "odd.name");
    EXPECT_EQ(presets[0].name, "odd.name");
    EXPECT_EQ(presets[0].order, 100);
    EXPECT_EQ(presets[0].priority, 0); // the folder's
}

TEST_F(SdkPresets, MergingAndOrderFollowPriorityThenOrderThenName) {
    // "custom" beats "default" whatever the reading order; an entry's own priority can only lower the folder's.
    writeFile(root() + "/default/a.json", R"({"id": "same", "name": "from default", "base_params": []})");
    writeFile(root() + "/custom/z.json", R"({"id": "same", "name": "from custom", "base_params": []})");
    writeFile(root() + "/default/low.json", R"({"id": "low", "priority": -5, "base_params": []})");
    writeFile(root() + "/custom/high.json", R"({"id": "high", "priority": 300, "base_params": []})");
    writeFile(root() + "/b.json", R"({"id": "b", "name": "Bravo", "order": 5, "base_params": []})");
    writeFile(root() + "/c.json", R"({"id": "c", "name": "Alpha", "order": 5, "base_params": []})");
    // Equal priority and order: the lower order in the same id wins.
    writeFile(root() + "/d1.json", R"({"id": "d", "order": 50, "name": "d-late", "base_params": []})");
    // Order 40 beats 50, so "d-early" stays although d1.json comes first by file name.
    writeFile(root() + "/d2.json", R"({"id": "d", "order": 40, "name": "d-early", "base_params": []})");
    const auto presets = load();
    QStringList ids;
    for (const auto &p : presets) ids << p.id;
    // low leads with -5. The rest have priority 0: c and b share order 5 and sort as Alpha before
    // Bravo, d follows with 40, and same and high have the default 100.
    EXPECT_EQ(ids.join(",").toStdString(), "low,c,b,d,same,high"); // "from custom" sorts before "high"
    EXPECT_EQ(findId(presets, "same")->name, "from custom");
    EXPECT_EQ(findId(presets, "low")->priority, -5);
    // The entry asks for 300 but its folder gives 0, and the smaller number is kept.
    EXPECT_EQ(findId(presets, "high")->priority, 0);
    EXPECT_EQ(findId(presets, "d")->name, "d-early");
}

TEST_F(SdkPresets, AFolderNamedTwiceIsReadOnceWithItsFirstPriority) {
    writeFile(root() + "/default/p.json", R"({"id": "p", "base_params": []})");
    // Met first as the "default" folder of a root (priority 100), then as a root of its own (priority 0).
    const auto presets = rq6ui::loadSdkPresetsFrom({dir.path() + "/other/../sdk_presets", root() + "/default"});
    // The folder "other" is never created, yet the first root must still resolve to sdk_presets.
    ASSERT_EQ(presets.size(), 1);
    EXPECT_EQ(presets[0].priority, 100);
    EXPECT_TRUE(rq6ui::loadSdkPresetsFrom({dir.path() + "/missing"}).isEmpty());
}

TEST(TemplateJson, FirstNonBlankFileOfTheCategoryInTheWorkingFolder) {
    int argc = 1;
    char name[] = "test_sdk_presets";
    // QCoreApplication keeps references to argc and argv, so these locals are declared before it
    // and outlive it.
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    // The process id makes the category unlikely to match a folder outside the temporary one.
    const QString category = "batchtest_category_" + QString::number(QCoreApplication::applicationPid());
    const QString folder = dir.path() + "/templates/" + category;
    writeFile(folder + "/A.json", "  \n\t ");
    writeFile(folder + "/b.json", "  not json at all \n");
    // The mixed case matters: in plain byte order "C" (67) comes before "b" (98) and this file
    // would win.
    writeFile(folder + "/C.json", R"({"templates": []})");
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir.path());
    // The text comes back trimmed but is not checked for being JSON.
    EXPECT_EQ(rq6ui::loadTemplateJson(category), "not json at all");
    EXPECT_EQ(rq6ui::loadTemplateJson(category + "_none"), "");
    // Restored before the temporary folder is destroyed, since some platforms refuse to delete a
    // current folder. The checks above are EXPECT, so a failure still reaches this line.
    QDir::setCurrent(previous);
}

// Preset files are outside bytes: numbers beyond int count as absent, and files nested too deep, or with a NUL,
// are skipped like any other unreadable file.
TEST_F(SdkPresets, OutsideNumbersAndNestingTable) {
    struct Case {
        const char *file;
        QByteArray content;
        bool listed;
        int order;
    };
    const QByteArray deep = "{\"id\":\"deep\",\"base_params\":" + QByteArray(200 * 1024, '[') + "}";
    // These 129 brackets are balanced, so the payload text is valid JSON and only its depth can
    // get it refused.
    const QByteArray deepPayload = "{\"id\":\"dp\",\"payload\":\"" + QByteArray(129, '[') + QByteArray(129, ']') + "\"}";
    // The first two orders lie one past each end of a 32-bit int, and 18446744073709551615 is the
    // largest unsigned 64-bit value. All fall back to 100, while -7.9 is cut toward zero to -7.
    // The content is a QByteArray so that the NUL in the last row survives; a reader stopping
    // there would see a valid document.
    const Case cases[] = {
        {"a.json", R"({"id": "a", "order": 2147483648, "base_params": []})", true, 100},
        {"b.json", R"({"id": "b", "order": -2147483649, "base_params": []})", true, 100},
        {"c.json", R"({"id": "c", "order": 1e30, "base_params": []})", true, 100},
        {"d.json", R"({"id": "d", "order": 18446744073709551615, "base_params": []})", true, 100},
        {"e.json", R"({"id": "e", "order": -7.9, "base_params": []})", true, -7},
        {"f.json", R"({"id": "f", "order": true, "base_params": []})", true, 100},
        {"g.json", deep, false, 0},
        {"h.json", deepPayload, false, 0},
        {"i.json", QByteArray(R"({"id": "i", "base_params": []})") + '\0' + "junk", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        // Each row gets its own folder, so the size check speaks for that one file.
        QTemporaryDir own;
        const QString folder = own.path() + "/sdk_presets";
        writeFile(folder + "/" + c.file, c.content);
        const auto presets = rq6ui::loadSdkPresetsFrom({folder});
        ASSERT_EQ(presets.size(), c.listed ? 1 : 0);
        if (c.listed) {
            EXPECT_EQ(presets[0].order, c.order);
        }
    }
}
