// The depalletizing editor: documents to controls and back, template switches, range ordering and key words.
#include "pages/docking/Rq6SkidlensParams.h"

#include "app/widgets/Rq6ToggleSwitch.h"

#include <gtest/gtest.h>

#include <functional>

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QSpinBox>
#include <QTest>

using namespace rq6ui;

namespace {

// The parse throws on invalid JSON, so a malformed build fails the test that asked for it.
SkidlensJson built(const Rq6SkidlensParams &editor) { return SkidlensJson::parse(editor.buildParamsJson()); }

// Counts the edited signals sent while the action runs. The connection must be cut before
// returning, because the lambda refers to the local counter.
int editedCount(Rq6SkidlensParams &editor, const std::function<void()> &action) {
    int count = 0;
    auto c = QObject::connect(&editor, &Rq6SkidlensParams::edited, [&count] { ++count; });
    action();
    QObject::disconnect(c);
    return count;
}

} // namespace

TEST(SkidlensEditor, DocumentsFillTheControls) {
    Rq6SkidlensParams editor;
    const auto &ui = editor.form();
    EXPECT_EQ(editor.objectName(), QStringLiteral("Rq6SkidlensParams"));

    const struct {
        const char *doc;
        int sortIndex;
    } sorts[] = {{R"({"sort_method":7})", 4}, {R"({"sort_method":-3})", 0}, {R"({"sort_method":2})", 2}};
    for (const auto &c : sorts) {
        // Filling the controls must not send edited, since a listener could not tell a load from a
        // change by the user.
        EXPECT_EQ(editedCount(editor, [&] { editor.loadParamsJson(std::string(c.doc)); }), 0);
        EXPECT_EQ(ui.sortMethodCombo->currentIndex(), c.sortIndex) << c.doc;
        // An index outside the list is moved to its nearest end, and the build writes that index:
        // 7 comes back as 4 and -3 as 0.
        EXPECT_EQ(built(editor)["sort_method"], c.sortIndex);
    }

    // No templates: an empty combo, no name, and a build of the six root keys beside the unknown one.
    editor.loadParamsJson(std::string(R"({"model_path":"m.onnx"})"));
    EXPECT_EQ(ui.templateSelect->count(), 0);
    EXPECT_TRUE(editor.currentTemplateName().isEmpty());
    SkidlensJson doc = built(editor);
    EXPECT_EQ(doc.size(), 7u);
    EXPECT_EQ(doc["model_path"], "m.onnx");
    EXPECT_EQ(doc["safety_distance"], 100.0);
    // The text itself is searched because the JSON comparison treats 100 and 100.0 as equal and
    // would not notice an integer.
    EXPECT_NE(editor.buildParamsJson().find("\"safety_distance\": 100.0"), std::string::npos);

    // Corners as floating numbers come in truncated and go out as integers; unknown keys stay at both levels.
    editor.loadParamsJson(std::string(R"({"active_template":"nothing","extra":{"k":[1,2]},
        "templates":{"A":{},"B":{"level_height":120,"target_box_min":[12.7,-12.7,0],"own":"kept","transf":{"R":[1,2,3],"note":"x"}}}})"));
    // "nothing" names no template, so the first one is shown instead.
    EXPECT_EQ(editor.currentTemplateName(), QStringLiteral("A"));
    EXPECT_EQ(ui.templateSelect->currentText(), QStringLiteral("A"));
    editor.loadParamsJson(std::string(R"({"active_template":"B","extra":{"k":[1,2]},
        "templates":{"A":{},"B":{"level_height":120,"target_box_min":[12.7,-12.7,0],"own":"kept","transf":{"R":[1,2,3],"note":"x"}}}})"));
    EXPECT_EQ(ui.layerSpin->value(), 120);
    EXPECT_EQ(ui.minXSpin->value(), 12);
    EXPECT_EQ(ui.minYSpin->value(), -12);
    // The Euler spins show "R" of "transf"; Y is its second element.
    EXPECT_EQ(ui.eulerYSpin->value(), 2);
    doc = built(editor);
    const SkidlensJson &b = doc["templates"]["B"];
    EXPECT_EQ(b["target_box_min"], SkidlensJson::array({12, -12, 0}));
    // The array comparison above would also accept 12.0, so the integer type is checked
    // separately.
    EXPECT_TRUE(b["target_box_min"][0].is_number_integer());
    EXPECT_EQ(b["own"], "kept");
    EXPECT_EQ(b["transf"]["note"], "x");
    // A missing free_mode is added as false to the template being edited.
    EXPECT_EQ(b["free_mode"], false);
    // B had none of these keys. The build writes the shown template out in full, while A, which
    // was not opened after this load, stays an empty object.
    for (const char *key : {"fill_rate_thr", "aspect_ratio_thr", "length_limit", "width_limit", "standard_size",
                            "level_height", "key_word", "enable_merge", "enable_pca_pose", "offset", "tool",
                            "target_box_max"})
        EXPECT_TRUE(b.contains(key)) << key;
    EXPECT_EQ(doc["templates"]["A"], SkidlensJson::object());
    EXPECT_EQ(doc["extra"]["k"], SkidlensJson::array({1, 2}));
    EXPECT_EQ(doc["active_template"], "B");
    // The document comes back with its keys in byte order and two-space indentation.
    EXPECT_EQ(editor.buildParamsJson().rfind("{\n  \"active_template\": \"B\",\n", 0), 0u);

    // A free_mode already present is never changed.
    editor.loadParamsJson(std::string(R"({"templates":{"A":{"free_mode":true}}})"));
    EXPECT_EQ(built(editor)["templates"]["A"]["free_mode"], true);
}

TEST(SkidlensEditor, SwitchingTemplatesKeepsTheEditsLeftBehind) {
    Rq6SkidlensParams editor;
    const auto &ui = editor.form();
    editor.loadParamsJson(std::string(R"({"active_template":"A","templates":{"A":{"level_height":1},"B":{"level_height":2}}})"));
    ui.layerSpin->setValue(55);
    // Index 1 is B. The switch reports one edit, so filling the controls with B's values adds no
    // reports of its own.
    const int edits = editedCount(editor, [&] { ui.templateSelect->setCurrentIndex(1); });
    EXPECT_EQ(edits, 1);
    EXPECT_EQ(editor.currentTemplateName(), QStringLiteral("B"));
    EXPECT_EQ(ui.layerSpin->value(), 2);
    const SkidlensJson doc = built(editor);
    // The 55 was still only in the control when the template changed, so the switch has to store
    // it under A before B's 2 replaces it.
    EXPECT_EQ(doc["templates"]["A"]["level_height"], 55.0);
    EXPECT_EQ(doc["active_template"], "B");
}

TEST(SkidlensEditor, RangesAreOrderedBeforeTheEditIsReported) {
    Rq6SkidlensParams editor;
    const auto &ui = editor.form();
    editor.loadParamsJson(std::string(R"({"templates":{"A":{"length_limit":[0,300],"target_box_max":[5,5,5]}}})"));
    // The minimum 500 passes the maximum 300 and pulls it up to 500. Two controls change, yet the
    // listener hears of one edit.
    EXPECT_EQ(editedCount(editor, [&] { ui.lenMinSpin->setValue(500); }), 1);
    EXPECT_EQ(ui.lenMaxSpin->value(), 500);
    // The maximum goes first: from [0, 100], typing the minimum 150 then has to raise the maximum
    // to 150.
    ui.widMaxSpin->setValue(100);
    ui.widMinSpin->setValue(150);
    EXPECT_EQ(ui.widMaxSpin->value(), 150);
    ui.minYSpin->setValue(9);
    EXPECT_EQ(ui.maxYSpin->value(), 9);
    ui.minXSpin->setValue(50); // X and Z stay as typed
    EXPECT_EQ(ui.maxXSpin->value(), 5);
}

TEST(SkidlensEditor, TypedRangeBoundsAreOrderedWhenTheNumberIsComplete) {
    Rq6SkidlensParams editor;
    const auto &ui = editor.form();
    // The table mixes floating and integer spin boxes behind their common base class. The static
    // cast holds only as long as these are the two kinds in it.
    const auto value = [](QAbstractSpinBox *spin) {
        if (auto *d = qobject_cast<QDoubleSpinBox *>(spin)) return d->value();
        return double(static_cast<QSpinBox *>(spin)->value());
    };
    // Every pair starts at [500, 600].
    const struct {
        const char *name;
        QAbstractSpinBox *min, *max, *typedInto;
        const char *typed;
        double min_, max_; // after Return
    } cases[] = {
        {"length, a larger maximum", ui.lenMinSpin, ui.lenMaxSpin, ui.lenMaxSpin, "1000", 500, 1000},
        {"width, a larger maximum", ui.widMinSpin, ui.widMaxSpin, ui.widMaxSpin, "1000", 500, 1000},
        {"region Y, a larger maximum", ui.minYSpin, ui.maxYSpin, ui.maxYSpin, "1000", 500, 1000},
        {"length, a maximum below the minimum", ui.lenMinSpin, ui.lenMaxSpin, ui.lenMaxSpin, "30", 500, 500},
        {"region Y, a maximum below the minimum", ui.minYSpin, ui.maxYSpin, ui.maxYSpin, "30", 500, 500},
        {"width, a minimum above the maximum", ui.widMinSpin, ui.widMaxSpin, ui.widMinSpin, "700", 700, 700},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Loading again puts every pair back to [500, 600], so no case depends on the one before
        // it.
        editor.loadParamsJson(std::string(R"({"templates":{"A":{"length_limit":[500,600],"width_limit":[500,600],)"
                                          R"("target_box_min":[0,500,0],"target_box_max":[0,600,0]}}})"));
        const int edits = editedCount(editor, [&] {
            // With the old number selected, the typed digits replace it instead of being added to
            // it.
            c.typedInto->selectAll();
            QTest::keyClicks(c.typedInto, QString::fromLatin1(c.typed));
            EXPECT_EQ(value(c.min), 500) << "nothing is taken before the number is complete";
            EXPECT_EQ(value(c.max), 600);
            QTest::keyClick(c.typedInto, Qt::Key_Return);
        });
        // Return reports the completed number once, even where the ordering changed a bound as
        // well.
        EXPECT_EQ(edits, 1);
        EXPECT_EQ(value(c.min), c.min_);
        EXPECT_EQ(value(c.max), c.max_);
    }
}

TEST(SkidlensEditor, KeyWordsOutsideThePresetsAreMarkedAndKept) {
    Rq6SkidlensParams editor;
    const auto &ui = editor.form();
    editor.loadParamsJson(std::string(R"({"templates":{"A":{"key_word":"pouch"}}})"));
    EXPECT_EQ(ui.keyWordCombo->currentText(), QStringLiteral("pouch"));
    // A word outside the list gets a hint and a style of its own, but is still built as it stands.
    EXPECT_EQ(ui.keyWordHint->text(), QStringLiteral("非预置项"));
    EXPECT_FALSE(ui.keyWordCombo->styleSheet().isEmpty());
    EXPECT_EQ(built(editor)["templates"]["A"]["key_word"], "pouch");
    // An empty key word counts as one edit and is not marked as unknown.
    EXPECT_EQ(editedCount(editor, [&] { ui.keyWordCombo->setCurrentText(QString()); }), 1);
    EXPECT_TRUE(ui.keyWordHint->text().isEmpty());
    EXPECT_TRUE(ui.keyWordCombo->styleSheet().isEmpty());
    // The blanks are dropped both when the word is compared with the presets and when it is
    // written.
    ui.keyWordCombo->setCurrentText(QStringLiteral(" box "));
    EXPECT_TRUE(ui.keyWordHint->text().isEmpty());
    EXPECT_EQ(built(editor)["templates"]["A"]["key_word"], "box");
    EXPECT_EQ(ui.keyWordCombo->count(), 2); // typed text is not inserted
}

TEST(SkidlensEditor, ApplyToOthersAndSizeChecks) {
    Rq6SkidlensParams editor;
    const auto &ui = editor.form();
    editor.loadParamsJson(std::string(R"({"active_template":"A","templates":{"A":{},"B":{"key_word":"box"},"C":3}})"));
    ui.vecXSpin->setValue(12.3456);
    ui.maxZSpin->setValue(800);
    // Starts at a value no count can have, so the 1 below must have been written by the call.
    int changed = -1;
    const SkidlensJson doc = SkidlensJson::parse(editor.applyCurrentTemplateToOthers(&changed));
    // Only B is changed: A is the current template and C is a number, which is left alone.
    EXPECT_EQ(changed, 1);
    // The offset typed as 12.3456 arrives rounded to three decimals.
    EXPECT_EQ(doc["templates"]["B"]["transf"]["t"][0], 12.346);
    EXPECT_EQ(doc["templates"]["B"]["target_box_max"][2], 800);
    EXPECT_EQ(doc["templates"]["B"]["key_word"], "box");
    EXPECT_EQ(doc["templates"]["C"], 3);

    // The old entry must disappear: the call replaces the list's contents on failure and empties
    // it on success.
    QStringList faults{"stale"};
    // With the maximum still at 0, this also raises it to 100; the next line then widens the range
    // to [100, 200], which leaves out the standard width 0.
    ui.widMinSpin->setValue(100);
    ui.widMaxSpin->setValue(200);
    EXPECT_FALSE(editor.validateTemplateSizes(&faults));
    EXPECT_EQ(faults, QStringList{"标准宽度 0 超出宽度范围 [100, 200]"});
    ui.stdWidSpin->setValue(150);
    EXPECT_TRUE(editor.validateTemplateSizes(&faults));
    EXPECT_TRUE(faults.isEmpty());
}
