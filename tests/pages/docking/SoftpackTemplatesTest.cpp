/*
 * Tests the softpack template functions on a plain JSON document, without the dialog. Text first
 * becomes a working document whose "templates" is always an object. Rows for the table are read
 * from that document, while adding, copying, choosing and deleting change it in place and answer
 * with a SoftpackEdit. The edit steps share one document, so each starts from what the steps
 * before it left, and their order matters.
 */
#include "pages/docking/SoftpackTemplates.h"

#include <gtest/gtest.h>

using namespace rq6ui;

TEST(SoftpackTemplates, RowsShowSizeLayerAndTheActiveOne) {
    const SkidlensJson doc = softpackWorkingDocument(R"({"active_template":"b","templates":{
        "b":{"standard_size":[300,400],"level_height":120.4},
        "B":{"layer_height":150},
        "a":{"standard_size":[1]},
        "c":"odd"}})");
    const QVector<SoftpackRow> rows = softpackRows(doc);
    // A template that is not an object still gets its row, so "c" is listed too.
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0].name, QStringLiteral("B")); // byte order: upper case first
    // B has no "level_height", so the height comes from its "layer_height".
    EXPECT_EQ(rows[0].layerHeight, QStringLiteral("150"));
    EXPECT_EQ(rows[0].standardSize, QStringLiteral("—"));
    EXPECT_EQ(rows[1].name, QStringLiteral("a"));
    // A size needs both numbers; [1] is shown like a missing one.
    EXPECT_EQ(rows[1].standardSize, QStringLiteral("—"));
    // Stored as [300, 400], shown with the second number first.
    EXPECT_EQ(rows[2].standardSize, QStringLiteral("400 × 300"));
    // The height is shown without decimals: 120.4 becomes 120.
    EXPECT_EQ(rows[2].layerHeight, QStringLiteral("120"));
    EXPECT_TRUE(rows[2].active);
    EXPECT_FALSE(rows[0].active);
    EXPECT_EQ(rows[3].layerHeight, QStringLiteral("0"));

    const SkidlensJson arrayTemplates = softpackWorkingDocument(R"({"templates":[1,2]})");
    EXPECT_TRUE(softpackRows(arrayTemplates).isEmpty());
    // An array under "templates" is replaced by an empty object, so later edits can add names to
    // it.
    EXPECT_EQ(arrayTemplates["templates"], SkidlensJson::object());
    EXPECT_EQ(softpackWorkingDocument("not json"), (SkidlensJson{{"templates", SkidlensJson::object()}}));
}

TEST(SoftpackTemplates, EditsOfTheTemplateSet) {
    SkidlensJson doc = softpackWorkingDocument("{}");
    // The expected active name and count describe the document after the step. Refused edits must
    // leave both as they were; adding and copying make the new template active. Deleting the
    // active "a" passes the role to "A". An unknown name is reported as not selected even when a
    // single template is left, so that check comes before the one for the last template.
    const struct {
        const char *step;
        std::function<SoftpackEdit()> edit;
        SoftpackEdit expected;
        const char *active;
        int count;
    } steps[] = {
        {"blank name", [&] { return addSoftpack(doc, QStringLiteral("  ")); }, SoftpackEdit::EmptyName, "", 0},
        {"first template is the default", [&] { return addSoftpack(doc, QStringLiteral(" A ")); }, SoftpackEdit::Done, "A", 1},
        {"same name trimmed", [&] { return addSoftpack(doc, QStringLiteral("A ")); }, SoftpackEdit::Exists, "A", 1},
        {"names differ by case", [&] { return addSoftpack(doc, QStringLiteral("a")); }, SoftpackEdit::Done, "a", 2},
        {"copy of nothing", [&] { return copySoftpack(doc, QStringLiteral("Z"), QStringLiteral("Y")); }, SoftpackEdit::NoSource, "a", 2},
        {"copy onto a name", [&] { return copySoftpack(doc, QStringLiteral("A"), QStringLiteral("a")); }, SoftpackEdit::Exists, "a", 2},
        {"copy", [&] { return copySoftpack(doc, QStringLiteral("A"), QStringLiteral("A_copy")); }, SoftpackEdit::Done, "A_copy", 3},
        {"set current of nothing", [&] { return setCurrentSoftpack(doc, QString()); }, SoftpackEdit::NotSelected, "A_copy", 3},
        {"set current", [&] { return setCurrentSoftpack(doc, QStringLiteral("a")); }, SoftpackEdit::Done, "a", 3},
        {"delete another", [&] { return deleteSoftpack(doc, QStringLiteral("A_copy")); }, SoftpackEdit::Done, "a", 2},
        {"delete the active", [&] { return deleteSoftpack(doc, QStringLiteral("a")); }, SoftpackEdit::Done, "A", 1},
        {"delete the last", [&] { return deleteSoftpack(doc, QStringLiteral("A")); }, SoftpackEdit::LastOne, "A", 1},
        {"delete unknown", [&] { return deleteSoftpack(doc, QStringLiteral("Q")); }, SoftpackEdit::NotSelected, "A", 1},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.step);
        EXPECT_EQ(s.edit(), s.expected);
        // The fallback covers the first step, where a refused name leaves no "active_template" key
        // at all.
        EXPECT_EQ(QString::fromStdString(doc.value("active_template", std::string())), QString::fromUtf8(s.active));
        EXPECT_EQ(softpackCount(doc), s.count);
    }
    // A was added when nothing was active, so it still has the fields of a fresh template.
    EXPECT_EQ(doc["templates"]["A"], (SkidlensJson{{"key_word", "bag"}, {"level_height", 0.0},
                                                   {"standard_size", SkidlensJson::array({0, 0})}}));
    // Comparing 0 with 0.0 succeeds, so the floating type is checked on its own.
    EXPECT_TRUE(doc["templates"]["A"]["level_height"].is_number_float());

    // A new template while one is active starts as its copy.
    doc["templates"]["A"]["key_word"] = "box";
    EXPECT_EQ(addSoftpack(doc, QStringLiteral("N")), SoftpackEdit::Done);
    EXPECT_EQ(doc["templates"]["N"]["key_word"], "box");
    // An empty selection means the active template, which is N because it was added last; a
    // selected name is taken as it is.
    EXPECT_EQ(softpackCopySource(doc, QString()), QStringLiteral("N"));
    EXPECT_EQ(softpackCopySource(doc, QStringLiteral("A")), QStringLiteral("A"));
}
