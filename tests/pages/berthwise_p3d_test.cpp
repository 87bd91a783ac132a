// The P3D editor and its templates: load and build, the template store, apply and delete, control states, and the
// template dialog's Save.
#include "pages/docking/P3dParams.h"
#include "pages/docking/Rq6BerthwiseP3dParams.h"
#include "pages/docking/Rq6P3dTemplateDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

using namespace rq6ui;

namespace {

// No translation environment is registered here, so expected texts are the Chinese source texts
// themselves.
QString zh(const char *text) {
    return QString::fromUtf8(text);
}

// Writes the text as given, without going through saveP3dTemplates, so that tests can also store
// broken JSON or values that are not objects.
void storeRaw(const QString &text) {
    QSettings settings;
    settings.setValue(QString::fromLatin1(kP3dTemplatesKey), text);
    settings.sync();
}

// Settings outlive a test and even the process, so a test that depends on the stored templates
// first clears or overwrites them.
void clearStore() {
    QSettings settings;
    settings.remove(QString::fromLatin1(kP3dTemplatesKey));
    settings.sync();
}

// Spin boxes are named "p3d_" plus the parameter key. A key without a spin box gives null, which
// callers use unchecked, so they must pass existing keys.
QDoubleSpinBox *spin(const QWidget &w, const char *key) {
    return w.findChild<QDoubleSpinBox *>(QStringLiteral("p3d_") + QString::fromLatin1(key));
}

// Only the part of the standard parameters that a template stores: 21 of the 29 values.
json standardTemplate() {
    return p3dTemplateFields(standardP3dParams());
}

// An editor with its callbacks replaced, so tests can count edits and answer the delete question
// without a window. The callbacks capture this, so an object of this type must stay where it was
// built and not be copied.
struct Editor {
    Editor() {
        editor.onEdited = [this] { ++edits; };
        editor.confirmDelete = [this](QWidget *, const QString &, const QString &text) {
            asked << text;
            return answer;
        };
    }
    QString selected() const { return editor.selectedTemplate(); }
    QComboBox *selector() const { return editor.findChild<QComboBox *>(QStringLiteral("p3dTemplate")); }
    Rq6BerthwiseP3dParams editor;
    int edits = 0;
    // Deletion is confirmed unless a test sets this to false.
    bool answer = true;
    QStringList asked;
};

} // namespace

TEST(P3dEditor, FreshEditorShowsTheStandardDeviceValues) {
    clearStore();
    Editor e;
    EXPECT_EQ(spin(e.editor, "ground_y")->value(), -100);
    EXPECT_EQ(spin(e.editor, "ground_extra_h0")->value(), 0);
    EXPECT_EQ(spin(e.editor, "ground_extra_h1")->value(), 0);
    EXPECT_EQ(spin(e.editor, "level_dist")->value(), 30);
    EXPECT_FALSE(e.editor.findChild<QCheckBox *>(QStringLiteral("p3dMultiLevel"))->isChecked());
    // Without a load the first entry stays selected, although the values equal the standard
    // pallet. Matching against the templates happens on loading, where even a null document
    // selects "__standard".
    EXPECT_EQ(e.selector()->currentIndex(), 0);
    EXPECT_EQ(e.selector()->currentText(), zh("当前设备参数"));
    EXPECT_EQ(e.editor.buildParamsJson(), standardP3dParams());
    EXPECT_EQ(e.editor.buildParamsJson().size(), 29u);
}

TEST(P3dEditor, BuildWritesOnlyWhatWasEditedSinceTheLoad) {
    clearStore();
    Editor e;
    // Both numbers are ones the spin boxes cannot hold: -250.4 has a fraction and 0 lies below the
    // minimum of 1. The third key has no control at all.
    e.editor.loadParamsJson(json::parse(R"({"ground_y": -250.4, "level_dist": 0, "extra": "kept"})"));
    EXPECT_EQ(spin(e.editor, "ground_y")->value(), -250);
    EXPECT_EQ(spin(e.editor, "level_dist")->value(), 1); // clamped on screen only
    // The build starts from the loaded document and changes only fields the user touched. Rounding
    // or clamping for display must not alter device values, and unknown keys have to survive.
    json built = e.editor.buildParamsJson();
    EXPECT_EQ(built["ground_y"], -250.4);
    EXPECT_EQ(built["level_dist"], 0);
    EXPECT_EQ(built["extra"], "kept");
    // Filling the controls during a load must not be reported as an edit, although it changes
    // their values.
    EXPECT_EQ(e.edits, 0);
    // The untouched values are what validation reports: a fraction where whole millimetres belong, then the range.
    EXPECT_EQ(e.editor.validate(), zh("%1 超出允许范围").replace("%1", zh("基准高度 (mm)")));
    // A whole number cures the first error, so validation moves on to level_dist, whose loaded 0
    // is still in force although the box shows 1.
    spin(e.editor, "ground_y")->setValue(-251.0);
    EXPECT_EQ(e.editor.validate(), zh("%1 超出允许范围").replace("%1", zh("搜索步长 (mm)")));

    spin(e.editor, "level_dist")->setValue(40.0);
    spin(e.editor, "ground_y")->setValue(-300.7);
    // The three edits are -251, 40 and -301; each setValue changed the shown value and was
    // reported once.
    EXPECT_EQ(e.edits, 3);
    built = e.editor.buildParamsJson();
    // The type is checked separately because the JSON library treats -301 and -301.0 as equal.
    EXPECT_TRUE(built["ground_y"].is_number_integer());
    EXPECT_EQ(built["ground_y"], -301); // the spin box rounds to its decimals; the build truncates that
    EXPECT_EQ(built["level_dist"], 40);
    EXPECT_EQ(e.editor.validate(), QString());

    // A text where a number belongs shows the standard value but stays, and blocks the deploy.
    e.editor.loadParamsJson(json::parse(R"({"ground_extra_h1": "x"})"));
    EXPECT_EQ(spin(e.editor, "ground_extra_h1")->value(), 0);
    EXPECT_EQ(e.editor.buildParamsJson()["ground_extra_h1"], "x");
    // The shown 0 would be acceptable, so this error proves that validation looks at the loaded
    // document and not at the spin box.
    EXPECT_EQ(e.editor.validate(), zh("%1 超出允许范围").replace("%1", zh("高度容差上限 (mm)")));
}

TEST(P3dEditor, LoadSelectsTheMatchingTemplate) {
    const struct {
        const char *stored; // settings text, null for none
        const char *loaded;
        const char *selected;
    } cases[] = {
        {nullptr, "null", "__standard"},
        {nullptr, "[1, 2]", "__standard"},
        {nullptr, R"({"min_leg": 60})", ""},
        // a stored template equal to the standard part wins over the built-in one
        {R"({"Zeta": STD})", "null", "Zeta"},
        // of two equal templates the first in key order; integers equal floating values
        {R"({"b": STD, "a": STD})", "{}", "a"},
        // a stored value 65.0 equals the loaded 65
        {R"({"b": FLOAT, "a": {"min_leg": 65}})", R"({"min_leg": 65})", "b"},
        // a template part is all or nothing
        {R"({"b": {"min_leg": 65}})", "{}", "__standard"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.loaded);
        clearStore();
        if (c.stored) {
            // STD and FLOAT in the table are placeholders, replaced here by complete templates
            // before the text is stored. In FLOAT min_leg is 65.0, the other fields are standard.
            QString text = QString::fromUtf8(c.stored);
            json floating = standardTemplate();
            floating["min_leg"] = 65.0;
            text.replace(QStringLiteral("STD"), QString::fromStdString(standardTemplate().dump()));
            text.replace(QStringLiteral("FLOAT"), QString::fromStdString(floating.dump()));
            storeRaw(text);
        }
        // The templates have to be stored before the editor is created and loaded, since the load
        // selects from them.
        Editor e;
        e.editor.loadParamsJson(json::parse(c.loaded));
        EXPECT_EQ(e.selected(), QString::fromUtf8(c.selected));
    }
}

// Unusable settings text must leave the two fixed entries working instead of failing. Within a
// valid object only the entries that are objects themselves are taken.
TEST(P3dEditor, TemplateStoreIgnoresAnythingButAnObject) {
    for (const char *stored : {"[1,2]", "not json", "\"text\"", "{\"a\": 1, \"b\": {}}"}) {
        SCOPED_TRACE(stored);
        storeRaw(QString::fromUtf8(stored));
        Editor e;
        // "a" is not an object: only "b" is listed after the two fixed entries
        const int expected = QByteArray(stored).startsWith("{") ? 3 : 2;
        EXPECT_EQ(e.selector()->count(), expected);
    }
    clearStore();
    json templates = {{"Euro", standardTemplate()}, {"木托", {{"min_leg", 80}}}};
    saveP3dTemplates(templates);
    // The store is a single settings text with the compact JSON dump, not one settings key for
    // each template.
    EXPECT_EQ(QSettings().value(QString::fromLatin1(kP3dTemplatesKey)).toString(),
              QString::fromStdString(templates.dump()));
    EXPECT_TRUE(QSettings().value(QString::fromLatin1(kP3dTemplatesKey)).toString().contains(zh("木托")));
    Editor second; // another editor reads the store afresh
    // Two fixed entries and two stored ones. The second template has a single field and is listed
    // all the same; completeness matters only when matching.
    EXPECT_EQ(second.selector()->count(), 4);
    EXPECT_EQ(loadP3dTemplates(), templates);
}

TEST(P3dEditor, ApplyingATemplateKeepsTheSuperFieldsOfAnOperator) {
    clearStore();
    json custom = standardTemplate();
    // Each value differs from the standard one, so the result shows for every field whether the
    // template or the earlier value won. The first three are the fields an operator may not
    // change.
    const std::pair<const char *, int> changed[] = {{"level_height", 300}, {"angle_limit", 9},
                                                    {"max_incline", 20},   {"cutting_height", 70},
                                                    {"thickness", 25},     {"space_dist", 40},
                                                    {"max_filter_incline", 5}, {"bar_check_dist", 90},
                                                    {"bar_search_y", 30}};
    for (const auto &[key, value] : changed) custom[key] = value;
    saveP3dTemplates({{"T", custom}});
    for (bool super : {false, true}) {
        SCOPED_TRACE(super);
        Editor e;
        e.editor.setSuperAdministrator(super);
        // ground_y belongs to the device and not to a template, so it must come through the
        // application unchanged.
        e.editor.loadParamsJson(json::parse(R"({"ground_y": -80})"));
        e.editor.selectTemplate(QStringLiteral("T"));
        e.editor.applySelectedTemplate();
        const json built = e.editor.buildParamsJson();
        for (const auto &[key, value] : changed) {
            // For an operator these three keep the standard value, as the loaded document did not
            // set them: level_height stays at its standard instead of becoming 300, while
            // cutting_height does become 70.
            const bool kept = !super && (std::string(key) == "level_height" || std::string(key) == "angle_limit" ||
                                         std::string(key) == "max_incline");
            EXPECT_EQ(built[key], kept ? standardP3dParams()[key] : json(value)) << key;
        }
        EXPECT_EQ(built["ground_y"], -80);
        // The selection stays on T for the operator too, although three of the values now differ
        // from it.
        EXPECT_EQ(e.selected(), QStringLiteral("T"));
        // Applying replaces many fields at once but is reported as one edit, not one for each
        // field.
        EXPECT_EQ(e.edits, 1);
        // The current device values change nothing; re-picking the same template applies it again.
        e.editor.selectTemplate(QString());
        e.editor.applySelectedTemplate();
        EXPECT_EQ(e.edits, 1);
        e.editor.selectTemplate(QStringLiteral("T"));
        e.editor.applySelectedTemplate();
        EXPECT_EQ(e.edits, 2);
    }
}

TEST(P3dEditor, StoredNamesTheDialogRefusesAreNotListedButKept) {
    clearStore();
    json custom = standardTemplate();
    // A value off the standard keeps the built-in pallet from matching, so only the stored
    // templates compete.
    custom["min_leg"] = 90;
    // All five are equal, and the empty name and the blank one sort before "Ok". If refused names
    // took part in the matching, one of them would be selected first.
    const json stored = {{"", custom}, {"__standard", custom}, {"__x", custom}, {" ", custom}, {"Ok", custom}};
    saveP3dTemplates(stored);
    Editor e;
    e.editor.loadParamsJson(custom);
    QStringList listed;
    // The item data holds the template's key, unlike the visible text. "__standard" appears once,
    // so it is the built-in entry and not the stored one of that name.
    for (int i = 0; i < e.selector()->count(); ++i) listed << e.selector()->itemData(i).toString();
    EXPECT_EQ(listed, (QStringList{QString(), QStringLiteral("__standard"), QStringLiteral("Ok")}));
    EXPECT_EQ(e.selected(), QStringLiteral("Ok")) << "the matching template that can be applied";

    // Deleting the listed one leaves the others in the store as they were.
    e.editor.findChild<QPushButton *>(QStringLiteral("p3dDeleteTemplate"))->click();
    json left = stored;
    left.erase("Ok");
    EXPECT_EQ(loadP3dTemplates(), left);
}

TEST(P3dEditor, TheDeleteQuestionShowsATemplateNameAsWritten) {
    for (const char *name : {"<b>x</b>", "<img src=x>"}) {
        SCOPED_TRACE(name);
        clearStore();
        json custom = standardTemplate();
        custom["min_leg"] = 90;
        saveP3dTemplates({{name, custom}});
        // The editor is used directly here because the Editor helper replaces confirmDelete, and
        // with it the message box this test wants to see.
        Rq6BerthwiseP3dParams editor;
        QString text;
        // Starts with a value other than the expected one, so the check fails if the box never
        // appears.
        Qt::TextFormat format = Qt::AutoText;
        // Stands in for the modal loop: the box is read and answered without being run. Anything
        // but a message box is rejected.
        editor.runDialog = [&](QDialog &dialog) {
            auto *box = qobject_cast<QMessageBox *>(&dialog);
            if (!box) return int(QDialog::Rejected);
            text = box->text();
            format = box->textFormat();
            return int(QMessageBox::No);
        };
        editor.loadParamsJson(custom);
        ASSERT_EQ(editor.selectedTemplate(), QString::fromUtf8(name));
        editor.findChild<QPushButton *>(QStringLiteral("p3dDeleteTemplate"))->click();
        EXPECT_EQ(text, zh("删除模板 %1？").replace("%1", QString::fromUtf8(name)));
        // With automatic detection Qt would render such a name as rich text, so the question would
        // not show what is really being deleted.
        EXPECT_EQ(format, Qt::PlainText);
        EXPECT_TRUE(loadP3dTemplates().contains(name)) << "answered No";
    }
}

TEST(P3dEditor, DeletingTheOnlyTemplateAppliesTheStandardOne) {
    clearStore();
    json custom = standardTemplate();
    custom["min_leg"] = 90;
    saveP3dTemplates({{"Only", custom}});
    Editor e;
    e.editor.loadParamsJson(custom);
    ASSERT_EQ(e.selected(), QStringLiteral("Only"));
    auto *remove = e.editor.findChild<QPushButton *>(QStringLiteral("p3dDeleteTemplate"));
    // Delete is available for a stored template; once the built-in pallet is selected at the end,
    // the button is off.
    EXPECT_TRUE(remove->isEnabled());

    // A refusal must leave the store and the parameters alone, and must not count as an edit.
    e.answer = false;
    remove->click();
    EXPECT_EQ(e.asked, QStringList{zh("删除模板 %1？").replace("%1", "Only")});
    EXPECT_TRUE(loadP3dTemplates().contains("Only"));
    EXPECT_EQ(e.edits, 0);

    e.answer = true;
    remove->click();
    // After the last template is gone the standard one is not just selected but applied: min_leg
    // goes from 90 to 65, which is reported as one edit.
    EXPECT_TRUE(loadP3dTemplates().empty());
    EXPECT_EQ(e.selected(), QStringLiteral("__standard"));
    EXPECT_FALSE(remove->isEnabled());
    EXPECT_EQ(e.editor.buildParamsJson()["min_leg"], 65);
    EXPECT_EQ(e.edits, 1);
}

TEST(P3dEditor, ControlStatesFollowTheActiveFlagAndMultiPallet) {
    clearStore();
    Editor e;
    // The spin box itself is not what gets hidden, so this climbs to the nearest ancestor carrying
    // the p3dOnly property. isHidden() reports an explicit hide and so works although the editor
    // is never shown.
    const auto hidden = [&](const char *key) {
        QWidget *w = spin(e.editor, key);
        while (w && w->property("p3dOnly").isNull()) w = w->parentWidget();
        return w->isHidden();
    };
    auto *multi = e.editor.findChild<QCheckBox *>(QStringLiteral("p3dMultiLevel"));
    // The range fields are made outside the editor and handed to it. With the editor as parent
    // they are deleted along with it.
    QWidget *minX = new QDoubleSpinBox(&e.editor);
    e.editor.insertRangeRows(minX, new QDoubleSpinBox(&e.editor), new QDoubleSpinBox(&e.editor),
                             new QDoubleSpinBox(&e.editor));
    // All four combinations run on one editor, so the states must also be right when switching
    // back from multiple pallets to one, not just after construction.
    for (bool active : {false, true}) {
        for (bool multiple : {false, true}) {
            SCOPED_TRACE(testing::Message() << active << multiple);
            e.editor.setP3dActive(active, true);
            multi->setChecked(multiple);
            EXPECT_EQ(e.editor.findChild<QGroupBox *>(QStringLiteral("p3dTemplateGroup"))->isHidden(), !active);
            EXPECT_EQ(multi->parentWidget()->isHidden(), !active);
            EXPECT_EQ(hidden("ground_y"), !active);
            EXPECT_EQ(hidden("ground_extra_h0"), !active);
            EXPECT_EQ(hidden("level_dist"), !active);
            // Load detection and the range rows serve both modes, so they must stay visible when
            // the P3D part is inactive.
            EXPECT_FALSE(e.editor.findChild<QCheckBox *>(QStringLiteral("p3dLoadDetection"))->parentWidget()->isHidden());
            EXPECT_FALSE(minX->parentWidget()->isHidden());
            EXPECT_EQ(multi->isEnabled(), active);
            EXPECT_EQ(spin(e.editor, "ground_y")->isEnabled(), active);
            // With several pallets the step and the upper tolerance are locked, while ground_y
            // stays open. Locked fields remain visible; only the inactive mode hides them.
            EXPECT_EQ(spin(e.editor, "level_dist")->isEnabled(), active && !multiple);
            EXPECT_EQ(spin(e.editor, "ground_extra_h1")->isEnabled(), active && !multiple);
        }
    }
    // The second argument decides about ground calibration: with false the button is off even
    // while P3D is active.
    e.editor.setP3dActive(true, false);
    EXPECT_FALSE(e.editor.findChild<QPushButton *>(QStringLiteral("p3dGroundCalibrate"))->isEnabled());
    // The multi-pallet switch reports as an edit and builds as an integer.
    multi->setChecked(false);
    // The JSON library does not treat false as equal to 0, so this also fails if a boolean were
    // written.
    EXPECT_EQ(e.editor.buildParamsJson()["multi_level"], 0);
    EXPECT_GE(e.edits, 1);
}

TEST(P3dDocument, TemplateRulesAndRanges) {
    // An empty error means the template is accepted. The leg rule comes first: with all three
    // kinds off, its text is reported although the bounds are missing too. The comparison is
    // strict, so 5 to 5 fails, and 1 to 0 for the leg distance fails as well.
    const struct {
        const char *object;
        const char *error;
    } rules[] = {
        // a missing three_leg counts as enabled: only the range rule fails
        {R"({"two_leg": 0, "quad": 0})", "托盘尺寸范围须满足下限 < 上限"},
        {R"({"two_leg": 0, "quad": 0, "max_leg": 2, "max_hole": 2, "leg_dist_max": 2})", ""},
        {R"({"two_leg": 0, "quad": 0, "three_leg": 0})", "至少启用 2 腿、3 腿、4 腿中的一种"},
        {R"({"three_leg": 0, "quad": 1, "min_leg": 5, "max_leg": 5})", "托盘尺寸范围须满足下限 < 上限"},
        {R"({"min_hole": 9, "max_hole": 10, "leg_dist_min": 1, "leg_dist_max": 0})", "托盘尺寸范围须满足下限 < 上限"},
        {R"({"min_leg": 1, "max_leg": 2, "min_hole": 1, "max_hole": 2, "leg_dist_min": 1, "leg_dist_max": 2})", ""},
    };
    for (const auto &r : rules) EXPECT_EQ(validateP3dTemplate(json::parse(r.object)), zh(r.error)) << r.object;

    // The lookup gives a pointer that is used unchecked, so both keys must be among the known
    // fields.
    const P3dFieldSpec &angle = *p3dFieldSpec("angle_limit");
    const P3dFieldSpec &legs = *p3dFieldSpec("min_leg");
    // angle_limit accepts fractions and includes its limit: 90 passes, 90.01 does not. min_leg
    // needs a whole number, but the JSON type may be floating, so 100000.0 passes and 1.5 fails. A
    // missing value, a text or a boolean is out of range.
    const struct {
        const char *object;
        const P3dFieldSpec &field;
        bool inRange;
    } ranges[] = {
        {R"({"angle_limit": 6.5})", angle, true},   {R"({"angle_limit": 90})", angle, true},
        {R"({"angle_limit": 90.01})", angle, false}, {R"({"angle_limit": "6"})", angle, false},
        {R"({})", angle, false},                     {R"({"min_leg": 1})", legs, true},
        {R"({"min_leg": 1.5})", legs, false},        {R"({"min_leg": 0})", legs, false},
        {R"({"min_leg": 100000.0})", legs, true},    {R"({"min_leg": true})", legs, false},
    };
    for (const auto &r : ranges) EXPECT_EQ(p3dValueInRange(json::parse(r.object), r.field), r.inRange) << r.object;
    // The fallback 7 is used when the key holds null or the document is not an object; otherwise
    // the stored number is returned.
    EXPECT_EQ(p3dNumberOr(json::parse(R"({"a": 3})"), "a", 7), 3);
    EXPECT_EQ(p3dNumberOr(json::parse(R"({"a": null})"), "a", 7), 7);
    EXPECT_EQ(p3dNumberOr(json::parse("[]"), "a", 7), 7);
    // Calibration works with seven of the parameters, without leg kinds, leg distance or the
    // fields for super administrators.
    EXPECT_EQ(p3dCalibrationFields(standardP3dParams()),
              json::parse(R"({"min_leg":65,"max_leg":175,"min_hole":335,"max_hole":700,"bar_percent":95,
                              "max_legwidth_diff":75,"max_hole_diff":91})"));
    EXPECT_EQ(standardTemplate().size(), 21u);
    // A document that is not an object gives an empty part, so callers need no check of their own.
    EXPECT_TRUE(p3dTemplateFields(json::array()).empty());
}

// ---- The template dialog

namespace {

struct DialogCase {
    const char *name;
    bool adding;
    bool calibration;
    bool super;
    QString selection;                                  // the editor's selector when the dialog opens
    std::function<void(Rq6P3dTemplateDialog &)> edit;   // what the user does
    const char *error;                                  // expected text in p3dEditorError, empty when saved
    const char *focus;                                  // key whose spin box takes the focus, or null
};

// Empties the text behind the spin box's back. value() still returns the last valid number, so a
// check of the value alone would not notice.
void breakInput(QDoubleSpinBox *spin) {
    spin->findChild<QLineEdit *>()->setText(QString());
}

} // namespace

// Several cases break more than one rule, and the expected text shows which check comes first.
TEST(P3dTemplateDialog, SaveChecksRangeThenNameThenTemplateRules) {
    // Switches off all leg kinds, which breaks the template rule without touching a number or the
    // name.
    const auto clearLegs = [](Rq6P3dTemplateDialog &d) {
        for (const char *key : {"two_leg", "three_leg", "quad"}) d.legBox(key)->setChecked(false);
    };
    // In the first case the name is empty as well, yet the range error wins; in the second the
    // empty name wins over the missing legs. Names are trimmed and compared without regard to
    // case, and the built-in pallet's name is taken too. In the case with min_leg 175 the standard
    // max_leg is also 175, so equal bounds are refused.
    const DialogCase cases[] = {
        {"range before name", true, false, false, {},
         [](Rq6P3dTemplateDialog &d) { breakInput(d.fieldSpin("max_hole")); },
         "相邻腿中心距上限 (mm) 超出允许范围", "max_hole"},
        {"name before legs", true, false, false, {}, clearLegs, "请输入模板名称", nullptr},
        {"reserved prefix", true, false, false, {},
         [](Rq6P3dTemplateDialog &d) { d.nameEdit()->setText("__x"); }, "请输入模板名称", nullptr},
        {"standard name", true, false, false, {},
         [](Rq6P3dTemplateDialog &d) { d.nameEdit()->setText(" 标准托盘 "); }, "模板名称已存在", nullptr},
        {"stored name in other case", true, false, false, {},
         [](Rq6P3dTemplateDialog &d) { d.nameEdit()->setText("EURO"); }, "模板名称已存在", nullptr},
        {"legs", true, false, false, {},
         [&](Rq6P3dTemplateDialog &d) {
             clearLegs(d);
             d.nameEdit()->setText("New");
         },
         "至少启用 2 腿、3 腿、4 腿中的一种", nullptr},
        {"lower not below upper", false, false, false, {},
         [](Rq6P3dTemplateDialog &d) { d.fieldSpin("min_leg")->setValue(175); }, "托盘尺寸范围须满足下限 < 上限",
         nullptr},
        // a hidden super-administrator field is not checked
        {"hidden field", false, false, false, {},
         [](Rq6P3dTemplateDialog &d) { breakInput(d.fieldSpin("bar_check_dist")); }, "", nullptr},
        {"hidden field of a super administrator", false, false, true, {},
         [](Rq6P3dTemplateDialog &d) { breakInput(d.fieldSpin("bar_check_dist")); }, "横梁距离容差 (mm) 超出允许范围",
         "bar_check_dist"},
    };
    for (const DialogCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Overwrites the whole store in each round, so no case sees what an earlier one saved.
        saveP3dTemplates({{"Euro", standardTemplate()}});
        Editor e;
        e.editor.setSuperAdministrator(c.super);
        Rq6P3dTemplateDialog dialog(&e.editor, c.adding, c.calibration);
        dialog.show();
        c.edit(dialog);
        const bool saved = dialog.save();
        // save() returns its outcome directly, so no event loop is needed. A case without an
        // expected error must succeed.
        EXPECT_EQ(saved, QByteArray(c.error).isEmpty());
        EXPECT_EQ(dialog.errorLabel()->isHidden(), saved);
        if (!saved) {
            EXPECT_EQ(dialog.errorLabel()->text(), zh(c.error));
        }
        if (c.focus) {
            // The dialog's own focusWidget() is asked instead of the application's, because it
            // does not depend on the window being active.
            EXPECT_EQ(dialog.focusWidget(), dialog.fieldSpin(c.focus));
        }
        // A refused save must not store anything. The one successful case edits the current device
        // values, which have no stored template to write to.
        EXPECT_EQ(loadP3dTemplates().size(), 1u);
    }
}

TEST(P3dTemplateDialog, SaveWritesTheStoreTheEditorOrTheCalibrationSettings) {
    clearStore();
    // min_leg 80 makes this template differ from the standard pallet, so loading it later selects
    // "Euro".
    json euro = standardTemplate();
    euro["min_leg"] = 80;
    saveP3dTemplates({{"Euro", euro}});

    {   // adding: trimmed name, stored, selected, edited
        Editor e;
        Rq6P3dTemplateDialog dialog(&e.editor, true, false);
        EXPECT_EQ(dialog.objectName(), QStringLiteral("p3dTemplateDialog"));
        EXPECT_EQ(dialog.windowTitle(), zh("添加模板"));
        // Limits what can be typed; setText() cuts longer text to the same length.
        EXPECT_EQ(dialog.nameEdit()->maxLength(), 60);
        dialog.nameEdit()->setText("  Wide  ");
        dialog.legBox("quad")->setChecked(true);
        dialog.fieldSpin("angle_limit")->setValue(12.25); // hidden from an operator: keeps 6.5
        dialog.fieldSpin("max_leg")->setValue(300);
        // An assertion is used because the checks below read the stored template and mean nothing
        // if saving failed.
        ASSERT_TRUE(dialog.save());
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        const json stored = loadP3dTemplates();
        ASSERT_TRUE(stored.contains("Wide"));
        EXPECT_EQ(stored["Wide"]["quad"], 1);
        EXPECT_EQ(stored["Wide"]["max_leg"], 300);
        // Spin boxes deliver floating values, so whole-number fields must be converted before
        // storing; comparing with 300 would not reveal the type.
        EXPECT_TRUE(stored["Wide"]["max_leg"].is_number_integer());
        EXPECT_EQ(stored["Wide"]["angle_limit"], 6.5);
        // The template is stored complete, including fields the user left alone or could not see.
        // An incomplete one would never match on loading.
        EXPECT_EQ(stored["Wide"].size(), 21u);
        // Adding also applies the new template: it is selected, its max_leg of 300 is in the built
        // parameters, and this counts as one edit.
        EXPECT_EQ(e.selected(), QStringLiteral("Wide"));
        EXPECT_EQ(e.editor.buildParamsJson()["max_leg"], 300);
        EXPECT_EQ(e.edits, 1);
        // the same name in another case fails afterwards
        Rq6P3dTemplateDialog again(&e.editor, true, false);
        again.nameEdit()->setText("wide");
        EXPECT_FALSE(again.save());
        EXPECT_EQ(again.errorLabel()->text(), zh("模板名称已存在"));
    }
    {   // editing a stored template overwrites it; a super administrator writes the super fields
        Editor e;
        e.editor.setSuperAdministrator(true);
        // Loading the values is what selects "Euro" here; the dialog then edits the selected
        // template.
        e.editor.loadParamsJson(euro);
        ASSERT_EQ(e.selected(), QStringLiteral("Euro"));
        Rq6P3dTemplateDialog dialog(&e.editor, false, false);
        // Editing cannot rename a template, so the name field is hidden and the stored key stays.
        EXPECT_TRUE(dialog.nameEdit()->isHidden());
        dialog.fieldSpin("angle_limit")->setValue(7.25);
        ASSERT_TRUE(dialog.save());
        EXPECT_EQ(loadP3dTemplates()["Euro"]["angle_limit"], 7.25);
        EXPECT_EQ(e.selected(), QStringLiteral("Euro"));
    }
    {   // editing while the standard pallet is selected stores nothing
        Editor e;
        // A null document stands for the standard values, so the built-in pallet gets selected.
        e.editor.loadParamsJson(json());
        ASSERT_EQ(e.selected(), QStringLiteral("__standard"));
        const json before = loadP3dTemplates();
        Rq6P3dTemplateDialog dialog(&e.editor, false, false);
        dialog.fieldSpin("min_hole")->setValue(300);
        ASSERT_TRUE(dialog.save());
        EXPECT_EQ(loadP3dTemplates(), before);
        // The built-in pallet cannot be overwritten, so the change goes to the current parameters
        // alone. The selection stays on it although min_hole is now 300 instead of 335.
        EXPECT_EQ(e.editor.buildParamsJson()["min_hole"], 300);
        EXPECT_EQ(e.selected(), QStringLiteral("__standard"));
        EXPECT_EQ(e.edits, 1);
    }
    {   // calibration settings: per camera, editor untouched
        Editor e;
        // Calibration settings are kept for each camera identity, so it has to be set before the
        // dialog reads or writes them.
        e.editor.setCameraIdentity("local:50051/A");
        Rq6P3dTemplateDialog dialog(&e.editor, false, true);
        EXPECT_EQ(dialog.objectName(), QStringLiteral("p3dCalibrationSettingsDialog"));
        // These controls do not exist in the calibration dialog, whereas the template dialog
        // creates restricted ones and hides them. Code shared by both must therefore expect null.
        EXPECT_EQ(dialog.fieldSpin("leg_dist_min"), nullptr);
        EXPECT_EQ(dialog.fieldSpin("level_height"), nullptr);
        EXPECT_EQ(dialog.legBox("two_leg"), nullptr);
        EXPECT_EQ(dialog.presetCombo("leg_dist_min"), nullptr);
        dialog.fieldSpin("max_hole_diff")->setValue(50);
        ASSERT_TRUE(dialog.save());
        EXPECT_EQ(e.editor.calibrationSettings()["max_hole_diff"], 50);
        EXPECT_EQ(e.editor.calibrationSettings().size(), 7u);
        // The calibration pallet is separate from the pallet being located, so saving it must not
        // mark the parameters as edited or change what is deployed.
        EXPECT_EQ(e.edits, 0);
        EXPECT_EQ(e.editor.buildParamsJson(), standardP3dParams());
        // Another identity has nothing saved yet and starts from the seven standard values, not
        // from those of camera A.
        e.editor.setCameraIdentity("local:50051/B");
        EXPECT_EQ(e.editor.calibrationSettings(), p3dCalibrationFields(standardP3dParams()));
    }
}

TEST(P3dTemplateDialog, PresetRowsStartFromTheWorkingValues) {
    clearStore();
    Editor e;
    {
        Rq6P3dTemplateDialog dialog(&e.editor, false, false);
        // The standard 65 to 175 is none of the presets, so the row opens as custom. Leg distance
        // and bar percentage equal a preset and open on it.
        EXPECT_EQ(dialog.presetCombo("min_leg")->currentText(), zh("自定义"));
        EXPECT_EQ(dialog.presetCombo("min_hole")->currentText(), zh("自定义"));
        EXPECT_EQ(dialog.presetCombo("leg_dist_min")->currentText(), zh("默认 700～1600"));
        EXPECT_EQ(dialog.presetCombo("bar_percent")->currentText(), zh("标准 95%"));
        // The spin boxes of a row show only while its choice is custom; otherwise the preset says
        // it all.
        EXPECT_FALSE(dialog.fieldSpin("min_leg")->parentWidget()->isHidden());
        EXPECT_TRUE(dialog.fieldSpin("bar_percent")->parentWidget()->isHidden());
        // operators see neither the super groups nor the two super rows of the pallet size
        EXPECT_TRUE(dialog.findChild<QGroupBox *>(QStringLiteral("p3dPositionConstraints"))->isHidden());
        EXPECT_TRUE(dialog.findChild<QGroupBox *>(QStringLiteral("p3dPointCloudProcessing"))->isHidden());
        EXPECT_TRUE(dialog.fieldSpin("bar_search_y")->isHidden());
        // a preset fills the custom editor, which "自定义" then shows with those values
        QComboBox *legs = dialog.presetCombo("min_leg");
        // findText gives -1 for an unknown label, which would clear the selection, so the text
        // must match the entry exactly.
        legs->setCurrentIndex(legs->findText(zh("宽腿 96～310")));
        EXPECT_TRUE(dialog.fieldSpin("min_leg")->parentWidget()->isHidden());
        legs->setCurrentIndex(legs->findText(zh("自定义")));
        EXPECT_FALSE(dialog.fieldSpin("min_leg")->parentWidget()->isHidden());
        // Choosing custom keeps the numbers of the preset, so the user can adjust 96 and 310
        // instead of starting over.
        EXPECT_EQ(dialog.fieldSpin("min_leg")->value(), 96);
        EXPECT_EQ(dialog.fieldSpin("max_leg")->value(), 310);
    }
    json narrow = standardP3dParams();
    // Both bounds must equal the preset's for it to be recognised; 61 with the old 175 would
    // remain custom.
    narrow["min_leg"] = 61;
    narrow["max_leg"] = 199;
    e.editor.loadParamsJson(narrow);
    // A new dialog is needed because the rows are set from the working values when it is built.
    Rq6P3dTemplateDialog dialog(&e.editor, false, false);
    EXPECT_EQ(dialog.presetCombo("min_leg")->currentText(), zh("标准 61～199"));
    EXPECT_TRUE(dialog.fieldSpin("min_leg")->parentWidget()->isHidden());
    Rq6P3dTemplateDialog calibration(&e.editor, false, true);
    EXPECT_EQ(calibration.findChild<QGroupBox *>(QStringLiteral("p3dLegGroup"))->title(), zh("匹配方式"));
}

TEST(P3dTemplateDialog, OpenedThroughTheEditorWithAnInjectedLoop) {
    clearStore();
    Editor e;
    int runs = 0;
    // The replacement receives the finished dialog and takes the place of its modal loop. The cast
    // holds because the add button opens no other type.
    e.editor.runDialog = [&](QDialog &dialog) {
        ++runs;
        auto &d = static_cast<Rq6P3dTemplateDialog &>(dialog);
        d.nameEdit()->setText("Loop");
        d.save();
        // save() has already set the result to accepted, which the editor reads from this return
        // value.
        return dialog.result();
    };
    e.editor.findChild<QPushButton *>(QStringLiteral("p3dAddTemplate"))->click();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(loadP3dTemplates().contains("Loop"));
    // A dialog that was never accepted has the result rejected, so the caller is told that nothing
    // was saved.
    e.editor.runDialog = [](QDialog &dialog) { return dialog.result(); }; // closed without saving
    EXPECT_FALSE(e.editor.openCalibrationSettingsDialog());
}

// Values typed into any of the three dialogs are not thrown away by Cancel, Escape or the close button without a
// question, and keeping them keeps the dialog open with what was typed; an untouched dialog closes unasked.
TEST(P3dTemplateDialog, ClosingOverTypedValuesAsksAndKeepsThemByDefault) {
    clearStore();
    // A way of closing the dialog. The three take different routes through Qt, by button, key
    // press and close event, and each has to reach the same question.
    struct Road {
        const char *name;
        std::function<void(QDialog &)> close;
    };
    const Road roads[] = {
        {"Cancel", [](QDialog &d) { d.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel)->click(); }},
        {"Escape", [](QDialog &d) { QTest::keyClick(&d, Qt::Key_Escape); }},
        {"close button", [](QDialog &d) { d.close(); }},
    };
    // Something the user enters, with the flags of the dialog to open for it.
    struct Typing {
        const char *name;
        bool adding, calibration;
        std::function<void(Rq6P3dTemplateDialog &)> type;
    };
    // Numbers are put into the line edit and not set as values, as typing would do. The name and
    // the leg box are covered separately, since they are other kinds of control.
    const Typing typings[] = {
        {"edit, a typed number", false, false,
         [](Rq6P3dTemplateDialog &d) { d.fieldSpin("min_leg")->findChild<QLineEdit *>()->setText("70"); }},
        {"add, a name", true, false, [](Rq6P3dTemplateDialog &d) { d.nameEdit()->setText("Wide"); }},
        {"edit, a leg", false, false, [](Rq6P3dTemplateDialog &d) { d.legBox("quad")->toggle(); }},
        {"calibration pallet, a typed number", false, true,
         [](Rq6P3dTemplateDialog &d) { d.fieldSpin("max_hole")->findChild<QLineEdit *>()->setText("650"); }},
    };
    // Four entries and three ways of closing make twelve runs, each with a new editor and its own
    // counters.
    for (const Typing &t : typings)
        for (const Road &road : roads) {
            SCOPED_TRACE(std::string(t.name) + " / " + road.name);
            Editor e;
            int asked = 0;
            bool answer = false;
            // Takes the place of the question. False keeps the dialog open and is the first answer
            // given; the test changes it to true later through the captured variable.
            e.editor.mayDiscardTemplateEdits = [&](QWidget *) {
                ++asked;
                return answer;
            };
            QStringList typedTexts;
            bool closedUnasked = false;
            // The whole sequence runs inside the replaced loop, while the dialog exists.
            e.editor.runDialog = [&](QDialog &dialog) {
                auto &d = static_cast<Rq6P3dTemplateDialog &>(dialog);
                d.show();
                // Untouched, it closes without a word.
                road.close(d);
                closedUnasked = !d.isVisible() && asked == 0;
                // The same dialog is opened again after the untouched close, so that first close
                // must not have left it in a state that skips the question.
                d.show();
                t.type(d);
                road.close(d);
                EXPECT_EQ(asked, 1);
                EXPECT_TRUE(d.isVisible()); // kept: still open, the typed value still there
                EXPECT_TRUE(d.hasUnsavedChanges());
                // The refusal must not be remembered: the next attempt asks a second time, and
                // only this answer lets the dialog close.
                answer = true;
                road.close(d);
                EXPECT_EQ(asked, 2);
                EXPECT_FALSE(d.isVisible());
                return dialog.result();
            };
            // Discarding the typed values counts as not saved, so the editor reports false.
            EXPECT_FALSE(e.editor.openTemplateDialog(t.adding, t.calibration));
            EXPECT_TRUE(closedUnasked);
        }
}
