// The schema-driven parameter form: rows, values and tool tips from a schema and a document, what an edit writes
// back (and what it leaves as the document had it), repeated schemas, the wheel guard, and a form edit deployed.
#include "../app/TranslationTestEnvironment.h"

#include "app/widgets/Rq6ToggleSwitch.h"
#include "params/AlgorithmParamTreeWidget.h"
#include "params/ParameterRoad.h"
#include "support/ParamFixtures.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QWheelEvent>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <climits>
#include <set>

using nlohmann::json;

namespace {

// Source text first, then its English and Japanese versions. The environment at the end of the
// file takes the array together with a count worked out by sizeof, so a further row needs no
// change there.
const FixtureText kTexts[] = {{"算法参数", "Algorithm parameters", "アルゴリズムパラメータ"}};

// Goes from a label to its editor through the buddy link, so a label that belongs to no row is
// passed over. If two rows share a text the first in child order wins, and a text without a row
// gives null.
QWidget *editorOf(const AlgorithmParamTreeWidget &tree, const QString &label) {
    for (QLabel *l : tree.findChildren<QLabel *>())
        if (l->text() == label && l->buddy()) return l->buddy();
    return nullptr;
}

// A label counts as a row when it has a buddy, which keeps the header and the hint out of the
// list. The order is that of findChildren(), so the lists expected below check the order of the
// rows as well as their texts.
QStringList rowLabels(const AlgorithmParamTreeWidget &tree) {
    QStringList out;
    for (QLabel *l : tree.findChildren<QLabel *>())
        if (l->buddy()) out << l->text();
    return out;
}

// Needs at least one emission, because last() on an empty spy is not allowed; the tests check the
// count first where a load or a single edit is in question. Text that is not JSON throws here and
// fails the test.
json lastEmitted(const QSignalSpy &spy) { return json::parse(spy.last().at(0).toString().toStdString()); }

// Each property stands for one case: `speed` and `fine` have no bounds, `count` has a bound beyond
// int, `ratio` and `common` show a title in place of the key, `mode` has item titles beside its
// values, and `broken` is a number where an object belongs, so it gets no row.
const char kSchema[] = R"({
  "title": "测试参数",
  "properties": {
    "speed": {"type": "integer"},
    "ratio": {"type": "number", "minimum": 0, "maximum": 1, "decimals": 2, "step": 0.05, "title": "比例"},
    "fine": {"type": "number"},
    "mode": {"type": "string", "enum": ["fast", "slow"], "enumTitles": ["快", "慢"]},
    "name": {"type": "string"},
    "flag": {"type": "boolean", "default": true},
    "count": {"type": "integer", "minimum": 1, "maximum": 1e12, "default": 3},
    "common": {"type": "object", "title": "通用"},
    "model": {"type": "string"},
    "broken": 5
  }
})";

// Chosen against the schema above: `speed`, `ratio` and `mode` hold values the form cannot show,
// `fine` has more digits than four decimals keep, `flag` and `count` are absent so their defaults
// apply, and `extra`, `list` and `nothing` are unknown to the schema.
const char kDocument[] = R"({
  "enable": true, "model": "m1", "model_classes": ["a"],
  "speed": 5000000000, "ratio": 1.5, "fine": 0.000125, "mode": "medium", "name": "甲",
  "common": {"a": 1}, "extra": 0.125, "list": [1, 2], "nothing": null
})";

} // namespace

TEST(ParamTree, EmptyShowsTheHint) {
    AlgorithmParamTreeWidget tree;
    tree.setSchemaJson("");
    tree.setParamsJson("   ");
    EXPECT_EQ(tree.findChild<QLabel *>(QStringLiteral("paramHeader"))->text(), QStringLiteral("算法参数"));
    auto *hint = tree.findChild<QLabel *>(QStringLiteral("paramEmpty"));
    // The tree is not shown in this test, so isVisible() would be false in either state.
    // isHidden() tells whether the widget itself was hidden, which is what the form switches.
    EXPECT_FALSE(hint->isHidden());
    EXPECT_EQ(hint->text(), QStringLiteral("无可视化参数，请在上方 JSON 中直接编辑/下发"));
    EXPECT_EQ(tree.objectName(), QStringLiteral("algorithmParameterEditor"));

    // Without a schema an array document clears the form to the hint; invalid text keeps the last document.
    tree.setParamsJson(R"({"a": 1})");
    EXPECT_TRUE(hint->isHidden());
    tree.setParamsJson("{broken");
    // The row for `a` comes from the document set before the broken text, so its presence proves
    // that the failed parse left the form alone.
    EXPECT_EQ(rowLabels(tree), QStringList{QStringLiteral("a")});
    tree.setParamsJson("[1,2]");
    EXPECT_FALSE(hint->isHidden());
}

TEST(ParamTree, RowsValuesAndToolTips) {
    AlgorithmParamTreeWidget tree;
    tree.setSchemaJson(kSchema);
    tree.setParamsJson(kDocument);
    EXPECT_EQ(tree.findChild<QLabel *>(QStringLiteral("paramHeader"))->text(), QStringLiteral("测试参数"));
    // The sorting goes by key and not by the text shown: 通用 stands first as `common`, and 比例
    // stands between `name` and `speed` as `ratio`. The three keys the schema lacks follow after
    // `speed`, sorted among themselves.
    EXPECT_EQ(rowLabels(tree),
              (QStringList{"通用", "count", "fine", "flag", "mode", "name", "比例", "speed", "extra", "list", "nothing"}))
        << "schema rows by key, then extension rows; no model keys, no enable, no broken property";

    auto *speed = qobject_cast<QSpinBox *>(editorOf(tree, "speed"));
    ASSERT_TRUE(speed);
    // The schema gives `speed` no maximum, yet 5000000000 does not fit an int, so the form falls
    // back on its own limit of 1000000000. The tool tip then has the line about the loaded value
    // and no range line.
    EXPECT_EQ(speed->value(), 1000000000);
    EXPECT_EQ(speed->toolTip(), QStringLiteral("载入值 5e+09 超出范围，已自动收敛为 1000000000"));
    auto *count = qobject_cast<QSpinBox *>(editorOf(tree, "count"));
    // 1e12 is far above INT_MAX, 2147483647, and converting such a double to int is undefined
    // behaviour, so the limit has to be applied while the bound is still a double.
    EXPECT_EQ(count->maximum(), INT_MAX) << "a bound beyond int is clamped before it becomes one";
    EXPECT_EQ(count->value(), 3);
    EXPECT_EQ(count->toolTip(), QStringLiteral("取值范围 [1, 2147483647]"));
    auto *ratio = qobject_cast<QDoubleSpinBox *>(editorOf(tree, "比例"));
    EXPECT_DOUBLE_EQ(ratio->value(), 1.0);
    EXPECT_EQ(ratio->decimals(), 2);
    EXPECT_DOUBLE_EQ(ratio->singleStep(), 0.05);
    // Both lines appear here because the schema states a range and the loaded 1.5 lies outside it;
    // `count` above has the range line alone, since its default 3 lies within its bounds.
    EXPECT_EQ(ratio->toolTip(), QStringLiteral("取值范围 [0, 1]\n载入值 1.5 超出范围，已自动收敛为 1"));
    auto *mode = qobject_cast<QComboBox *>(editorOf(tree, "mode"));
    EXPECT_EQ(mode->currentIndex(), 0) << "a value not listed shows the first item";
    EXPECT_EQ(mode->itemText(1), QStringLiteral("慢"));
    EXPECT_EQ(mode->itemData(1).toString(), QStringLiteral("slow"));
    EXPECT_TRUE(qobject_cast<rq6ui::Rq6ToggleSwitch *>(editorOf(tree, "flag"))->isChecked()) << "absent: the default";
    EXPECT_EQ(qobject_cast<QLineEdit *>(editorOf(tree, "name"))->text(), QStringLiteral("甲"));
    // No schema entry describes `extra`, so its editor follows from the value 0.125 in the
    // document, with four decimals as the form's own choice.
    EXPECT_EQ(qobject_cast<QDoubleSpinBox *>(editorOf(tree, "extra"))->decimals(), 4);
    // An object, an array and a null have no editor. The buddy of such a row is itself a label
    // with the notice, so editorOf() finds it like any other editor.
    for (const char *complex : {"通用", "list", "nothing"})
        EXPECT_EQ(qobject_cast<QLabel *>(editorOf(tree, complex))->text(), QStringLiteral("（复杂字段，请用上方 JSON 编辑）"))
            << complex;
    // StrongFocus takes focus by Tab and by click but not by the wheel. With WheelFocus, turning
    // the wheel over a spin box would focus it first, and the guard tested further down would have
    // nothing to hold back.
    EXPECT_EQ(speed->focusPolicy(), Qt::StrongFocus);
}

// A QLabel left at its default text format guesses whether a text is rich text, so a name with
// tags would be rendered and an image tag could make it load something. The name goes in three
// ways: as form title, as property title and as a document key without a schema entry.
TEST(ParamTree, TitlesAndKeysThatLookLikeMarkupAreShownAsWritten) {
    for (const std::string name : {"<b>x</b>", "<img src=x>"}) {
        SCOPED_TRACE(name);
        AlgorithmParamTreeWidget tree;
        const json schema = {{"title", name}, {"properties", {{"a", {{"type", "integer"}, {"title", name}}}}}};
        tree.setSchemaJson(schema.dump());
        tree.setParamsJson(json{{"a", 1}, {name, 2}}.dump());
        const QString shown = QString::fromStdString(name);
        auto *header = tree.findChild<QLabel *>(QStringLiteral("paramHeader"));
        EXPECT_EQ(header->text(), shown);
        EXPECT_EQ(header->textFormat(), Qt::PlainText);
        EXPECT_EQ(rowLabels(tree), (QStringList{shown, shown})) << "the property's title, then the document's key";
        for (QLabel *l : tree.findChildren<QLabel *>())
            if (l->buddy()) {
                EXPECT_EQ(l->textFormat(), Qt::PlainText);
            }
    }
}

TEST(ParamTree, AnEditWritesTheTouchedRowAndWhatTheFormConverged) {
    AlgorithmParamTreeWidget tree;
    // The spy is attached before the schema and the document are set, so a signal sent during
    // loading would be counted by the check below.
    QSignalSpy spy(&tree, &AlgorithmParamTreeWidget::jsonEdited);
    tree.setSchemaJson(kSchema);
    tree.setParamsJson(kDocument);
    EXPECT_EQ(spy.count(), 0) << "loading is no edit";

    qobject_cast<QLineEdit *>(editorOf(tree, "name"))->setText(QStringLiteral("乙"));
    // setText() does not emit editingFinished, which Qt sends on Return or loss of focus, so the
    // test emits it. The count of one shows that changing the text and finishing the edit report a
    // single time together.
    emit qobject_cast<QLineEdit *>(editorOf(tree, "name"))->editingFinished();
    ASSERT_EQ(spy.count(), 1);
    json expected = json::parse(kDocument);
    expected["name"] = "乙";
    expected["speed"] = 1000000000; // clamped, the tool tip says so
    expected["ratio"] = 1.0;        // clamped
    expected["mode"] = "fast";      // not listed: the first item
    expected["flag"] = true;        // absent: the default
    expected["count"] = 3;          // absent: the default
    // Untouched and shown as they are: fine keeps 0.000125 (4 decimals would send 0.0001), extra and the complex
    // rows keep their values and types.
    EXPECT_EQ(lastEmitted(spy), expected);
    // The two spaces after the line break pin the indentation of the emitted text, which a
    // comparison of parsed JSON cannot see.
    EXPECT_TRUE(spy.last().at(0).toString().contains(QStringLiteral("\n  \"common\"")));

    // An extension row goes out once it is touched.
    qobject_cast<QDoubleSpinBox *>(editorOf(tree, "extra"))->setValue(0.5);
    // `expected` still holds the changes from the first edit, so this also checks that a second
    // edit keeps the earlier name and the converged values.
    expected["extra"] = 0.5;
    EXPECT_EQ(lastEmitted(spy), expected);
}

TEST(ParamTree, AChoiceGoesBackAsTheEnumsOwnValue) {
    // An enum without a type: numbers, a boolean and a text in one list.
    const char schema[] = R"({"properties": {"mode": {"enum": [0, 1, 2]}, "on": {"type": "boolean"},
                                             "pick": {"enum": [true, 2.5, "x"]}}})";
    // The first document has a listed value for both enums. The second has 7, which is not in [0,
    // 1, 2], and leaves `pick` out, so both boxes fall back to their first entry.
    for (const char *document : {R"({"mode": 1, "on": false, "pick": 2.5})", R"({"mode": 7, "on": false})"}) {
        SCOPED_TRACE(document);
        AlgorithmParamTreeWidget tree;
        QSignalSpy spy(&tree, &AlgorithmParamTreeWidget::jsonEdited);
        tree.setSchemaJson(schema);
        tree.setParamsJson(document);
        const json loaded = json::parse(document);

        // Touches a row that has nothing to do with the enums. The document sent for it shows what
        // the form does with `mode` and `pick` when nobody has chosen anything in them.
        qobject_cast<QCheckBox *>(editorOf(tree, "on"))->setChecked(true);
        ASSERT_EQ(spy.count(), 1);
        json edited = lastEmitted(spy);
        EXPECT_EQ(edited["on"], true);
        // A listed value stays as the document had it; one not listed becomes the first entry, as a number.
        EXPECT_EQ(edited["mode"], loaded["mode"] == 7 ? json(0) : loaded["mode"]);
        // The comparison above would accept 0.0 for 0, since nlohmann compares numbers by value
        // across types; the integer type needs its own check.
        EXPECT_TRUE(edited["mode"].is_number_integer());
        EXPECT_EQ(edited["pick"], loaded.contains("pick") ? json(2.5) : json(true));

        qobject_cast<QComboBox *>(editorOf(tree, "mode"))->setCurrentIndex(2);
        qobject_cast<QComboBox *>(editorOf(tree, "pick"))->setCurrentIndex(2);
        edited = lastEmitted(spy);
        EXPECT_EQ(edited["mode"], json(2));
        EXPECT_EQ(edited["pick"], json("x"));
        // Index 2 gave 2 and "x"; index 0 must give the boolean true and not the text "true". The
        // box has just stood at index 2, so the index changes and a signal goes out in both runs.
        qobject_cast<QComboBox *>(editorOf(tree, "pick"))->setCurrentIndex(0);
        EXPECT_EQ(lastEmitted(spy)["pick"], json(true));
    }
}

TEST(ParamTree, ARepeatedSchemaDoesNotRebuild) {
    AlgorithmParamTreeWidget tree;
    QSignalSpy spy(&tree, &AlgorithmParamTreeWidget::jsonEdited);
    tree.setSchemaJson(R"({"properties":{"a":{"type":"integer"},"b":{"type":"integer"}}})");
    tree.setParamsJson(R"({"a":1,"b":2})");
    // A QPointer turns null when its widget is destroyed, so it tells a kept editor from a rebuilt
    // one that looks the same.
    QPointer<QWidget> a = editorOf(tree, "a");
    qobject_cast<QSpinBox *>(a.data())->setValue(7);
    tree.setSchemaJson(R"({"properties":{"a":{"type":"integer"},"b":{"type":"integer"}}})");
    ASSERT_TRUE(a) << "the same schema text leaves the rows";
    qobject_cast<QSpinBox *>(editorOf(tree, "b"))->setValue(9);
    // The 7 typed into `a` before the schema was repeated is still there beside the new 9, so the
    // repeat lost neither the widget nor the edit.
    EXPECT_EQ(lastEmitted(spy), json::parse(R"({"a":7,"b":9})"));
    tree.setSchemaJson(R"({"properties":{"a":{"type":"integer"}}})");
    // No events are processed since the schema changed, so the old editor must be destroyed within
    // the call; one merely queued by deleteLater() would still be alive here.
    EXPECT_FALSE(a) << "another schema rebuilds";
}

TEST(ParamTree, TheWheelOverAnUnfocusedEditorScrollsThePage) {
    QScrollArea area;
    auto *tree = new AlgorithmParamTreeWidget;
    json schema = {{"properties", json::object()}};
    json doc = json::object();
    // Forty rows are more than an area 200 pixels high can show, which gives the scroll bar a
    // range to move in. Key k110 holds 10, the value checked below.
    for (int i = 0; i < 40; ++i) {
        const std::string key = "k" + std::to_string(100 + i);
        schema["properties"][key] = {{"type", "integer"}};
        doc[key] = i;
    }
    tree->setSchemaJson(schema.dump());
    tree->setParamsJson(doc.dump());
    area.setWidget(tree);
    area.setWidgetResizable(true);
    area.resize(300, 200);
    area.show();
    // Lets the layout settle, so that the scroll bar has its range before its value is read.
    QApplication::processEvents();
    auto *spin = qobject_cast<QSpinBox *>(editorOf(*tree, "k110"));
    ASSERT_TRUE(spin);
    ASSERT_FALSE(spin->hasFocus());
    const int before = area.verticalScrollBar()->value();
    const QPoint at = spin->rect().center();
    QWheelEvent wheel(at, spin->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // One notch downwards would take the spin box from 10 to 9 if it accepted the event. When it
    // ignores it, Qt passes the event on to the parents until the scroll area takes it.
    QApplication::sendEvent(spin, &wheel);
    EXPECT_EQ(spin->value(), 10);
    EXPECT_GT(area.verticalScrollBar()->value(), before);

    spin->setFocus();
    // Whether setFocus() succeeds depends on the window being active, which not every test
    // platform grants, so this half runs when the focus is really there. A notch upwards then
    // takes 10 to 11.
    if (spin->hasFocus()) {
        QWheelEvent focused(at, spin->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                            Qt::NoScrollPhase, false);
        QApplication::sendEvent(spin, &focused);
        EXPECT_EQ(spin->value(), 11) << "a focused editor takes the wheel";
    }
}

// A form edit of a fetched fixture, deployed: only the edited key and `enable` differ from what the center sent.
TEST(ParamTree, AFormEditDeploysOnlyThatKey) {
    for (int type = 1; type <= 6; ++type) {
        SCOPED_TRACE(type);
        rq6ui::AlgorithmParameterCache cache;
        rq6ui::AlgorithmRunFlags flags;
        algPlatform::GrpcTypes::ParamWithPose fetched;
        fetched.params.push_back({type, rq6test::fixtureParams(type)});
        fetched.switches.push_back({type, true, false, 0});
        rq6ui::applyFetchedParameters(cache, flags, fetched, 0, {});

        AlgorithmParamTreeWidget tree;
        QSignalSpy spy(&tree, &AlgorithmParamTreeWidget::jsonEdited);
        tree.setSchemaJson(rq6test::fixtureSchema(type));
        tree.setParamsJson(cache.paramsByAlgorithm.value(type).toStdString());
        // The first number row the form offers.
        QString editedKey;
        for (QLabel *label : tree.findChildren<QLabel *>()) {
            if (auto *spin = qobject_cast<QDoubleSpinBox *>(label->buddy())) {
                // Setting the value a spin box already has emits nothing, so the edit goes to the
                // end of the range where the value is not yet: a box at its maximum goes to its
                // minimum, any other to its maximum.
                spin->setValue(spin->value() == spin->maximum() ? spin->minimum() : spin->maximum());
                editedKey = label->text();
                break;
            }
            if (auto *spin = qobject_cast<QSpinBox *>(label->buddy())) {
                spin->setValue(spin->value() == spin->maximum() ? spin->minimum() : spin->maximum());
                editedKey = label->text();
                break;
            }
        }
        if (editedKey.isEmpty()) continue; // a form without a number row
        ASSERT_EQ(spy.count(), 1);

        rq6ui::DeployRequest request;
        request.type = type;
        request.source = spy.last().at(0).toString().toUtf8(); // as the window takes it into the JSON view
        request.permissionLevel = 3;
        const rq6ui::DeployPlan plan = rq6ui::planParameterDeploy(request, cache, flags, {});
        ASSERT_FALSE(plan.refused);
        std::set<std::string> changed;
        for (const auto &op : json::diff(json::parse(rq6test::fixtureParams(type)), json::parse(plan.sentText.toStdString()))) {
            // Cuts a JSON Patch path down to its top-level key: "/a/b/0" becomes "/a". For "/a"
            // find() gives npos and substr() keeps the whole path. The set then counts several
            // changes below one key once.
            const std::string path = op["path"];
            changed.insert(path.substr(0, path.find('/', 1)));
        }
        changed.erase("/enable");
        // For docking the road itself rewrites these keys between fetch and deploy, so they say
        // nothing about the edit.
        if (type == 3) changed.erase("/save"), changed.erase("/common"), changed.erase("/extrinsic_calibration");
        // A row that the form had clamped or filled with a default would appear as a second key
        // and fail here.
        EXPECT_EQ(changed.size(), 1u) << editedKey.toStdString();
    }
}

// Initialising this variable registers the environment before main() starts the tests, as
// GoogleTest requires. GoogleTest takes ownership of the object, and nothing reads the pointer
// afterwards, hence the attribute.
[[maybe_unused]] ::testing::Environment *const environment = ::testing::AddGlobalTestEnvironment(
    new TranslationTestEnvironment({"params_tree_test", QStringLiteral("param-tree-test"), kTexts,
                                    int(sizeof(kTexts) / sizeof(kTexts[0])), QStringLiteral("zh-CN"), {}}));
