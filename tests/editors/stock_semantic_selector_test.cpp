// The detection-class selector: check states over several selected slots, unknown classes, the empty model, the
// search and the toggle report.
#include "app/TranslationTestEnvironment.h"
#include "editors/StockSemanticSelector.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

#include <gtest/gtest.h>

using rq6ui::StockSemanticSelector;

namespace {

// Copy of what one list item shows, so the result of rows() does not depend on items that a later
// rebuild may replace.
struct Row {
    QString text;
    Qt::CheckState state;
};

// Reads the list in display order, hidden items included, so the indexes match the list rows even
// under a search filter.
std::vector<Row> rows(StockSemanticSelector &s) {
    auto *list = s.findChild<QListWidget *>(QStringLiteral("stockSemanticChoices"));
    std::vector<Row> out;
    for (int i = 0; i < list->count(); ++i)
        out.push_back({list->item(i)->text(), list->item(i)->checkState()});
    return out;
}

// Takes the first label findChild meets, without a name; another label placed ahead of it in the
// selector would break these checks.
QString hint(StockSemanticSelector &s) { return s.findChild<QLabel *>()->text(); }

} // namespace

TEST(StockSemanticSelector, CheckStatesOverTheSelectedSlots) {
    const std::vector<std::pair<int, QString>> model{{1, QStringLiteral("box")}, {2, QStringLiteral("bag")},
                                                     {4, QStringLiteral("tray")}};
    struct Case {
        const char *name;
        std::vector<std::vector<int>> selected;
        std::vector<Qt::CheckState> expected; // by row
        int extraRows;                        // unknown classes appended
    };
    // A class is checked when all selected slots have it and partial when only some do: with {1,2}
    // and {2}, class 1 is in one of two slots and class 2 in both. A repeated ID within a slot
    // counts once. Rows run by ascending ID, so unknown class 3 takes the third row, between 2 and
    // 4.
    const Case cases[] = {
        {"{1,2} and {2}", {{1, 2}, {2}}, {Qt::PartiallyChecked, Qt::Checked, Qt::Unchecked}, 0},
        {"{3,3} counts once", {{3, 3}}, {Qt::Unchecked, Qt::Unchecked, Qt::Checked, Qt::Unchecked}, 1},
        {"no slot", {}, {Qt::Unchecked, Qt::Unchecked, Qt::Unchecked}, 0},
    };
    for (const Case &c : cases) {
        StockSemanticSelector s;
        s.setClasses(model);
        s.setSelectedSlotClasses(c.selected);
        const auto r = rows(s);
        // The sizes must match before the loop indexes both vectors with the same i.
        ASSERT_EQ(r.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < r.size(); ++i)
            EXPECT_EQ(r[i].state, c.expected[i]) << c.name << " row " << i;
        // The number in the hint is the count of slots, not of classes: {{3, 3}} gives 1. Without
        // a slot the same text appears with 0.
        EXPECT_EQ(hint(s), QString::fromUtf8("已选 %n 个语义库位；可批量设置检测物体。")
                              .replace(QStringLiteral("%n"), QString::number(c.selected.size())))
            << c.name;
        EXPECT_EQ(s.findChild<QListWidget *>()->isEnabled(), !c.selected.empty()) << c.name;
    }
}

TEST(StockSemanticSelector, UnknownClassAndDroppedIds) {
    StockSemanticSelector s;
    // The negative ID is dropped, and of the two entries for 4 the later name wins, leaving a
    // single model row.
    s.setClasses({{-1, QStringLiteral("neg")}, {4, QStringLiteral("old")}, {4, QStringLiteral("tray")}});
    // Class 7 is not in the model but a slot uses it, so it gets a row of its own, checked because
    // the only selected slot has it.
    s.setSelectedSlotClasses({{7}});
    const auto r = rows(s);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].text, QString::fromUtf8("tray · 4"));
    EXPECT_EQ(r[1].text, QString::fromUtf8("未知类别 · 7"));
    EXPECT_EQ(r[1].state, Qt::Checked);
}

TEST(StockSemanticSelector, NoClassesHidesTheListAndAsksForAModel) {
    StockSemanticSelector s;
    // A child of a window that was never shown is invisible anyway, so without this call the
    // checks below would pass whatever the selector did.
    s.show();
    s.setClasses({});
    s.setSelectedSlotClasses({});
    EXPECT_FALSE(s.findChild<QListWidget *>()->isVisible());
    EXPECT_FALSE(s.findChild<QLineEdit *>()->isVisible());
    EXPECT_EQ(hint(s), QString::fromUtf8("模型未返回类别，请到参数配置上传模型并获取全局配置。"));
}

TEST(StockSemanticSelector, SearchMatchesNamesAndIdsIgnoringBlanks) {
    StockSemanticSelector s;
    s.setClasses({{7, QStringLiteral("Crate")}, {17, QStringLiteral("bin")}, {2, QStringLiteral("box7")},
                  {3, QStringLiteral("tray")}});
    auto *search = s.findChild<QLineEdit *>(QStringLiteral("stockSemanticSearch"));
    auto *list = s.findChild<QListWidget *>();
    const auto visible = [&] {
        // isHidden is the item's own flag and works although the selector is never shown in this
        // test.
        QStringList out;
        for (int i = 0; i < list->count(); ++i)
            if (!list->item(i)->isHidden()) out << list->item(i)->text();
        return out;
    };
    // The blanks around the 7 are ignored. The text may occur anywhere in the name or the ID, so
    // box7, ID 7 and ID 17 all match, listed by ID and not in the order given above.
    search->setText(QStringLiteral(" 7 "));
    EXPECT_EQ(visible(), (QStringList{QString::fromUtf8("box7 · 2"), QString::fromUtf8("Crate · 7"),
                                      QString::fromUtf8("bin · 17")}));
    search->setText(QStringLiteral("CRATE"));
    EXPECT_EQ(visible(), QStringList{QString::fromUtf8("Crate · 7")});
    search->clear();
    EXPECT_EQ(visible().size(), 4);
    // A rebuild keeps the filter.
    search->setText(QStringLiteral("tray"));
    // New slot classes rebuild the rows, and the search text has to be applied to the new items as
    // well.
    s.setSelectedSlotClasses({{3}});
    EXPECT_EQ(visible(), QStringList{QString::fromUtf8("tray · 3")});
}

TEST(StockSemanticSelector, UserToggleReportsButRebuildDoesNot) {
    StockSemanticSelector s;
    std::vector<std::pair<int, bool>> calls;
    s.setToggleCallback([&](int id, bool checked) { calls.emplace_back(id, checked); });
    s.setClasses({{1, QStringLiteral("box")}, {2, QStringLiteral("bag")}});
    s.setSelectedSlotClasses({{1, 2}, {2}});
    // Both setters put check states into the list; these must not be reported as toggles, or
    // loading a selection would look like an edit by the user.
    EXPECT_TRUE(calls.empty());
    auto *list = s.findChild<QListWidget *>();
    // Class 1 is in one of the two slots, so this item starts out partial. The report carries the
    // class ID, not the row: row 0 gives 1 and row 1 gives 2.
    list->item(0)->setCheckState(Qt::Checked); // a click on a partial item checks it
    list->item(1)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(calls, (std::vector<std::pair<int, bool>>{{1, true}, {2, false}}));
}

namespace {
const FixtureText kTexts[] = {{"检测物体", "Detected objects", "検出対象"}};
} // namespace

// Initialising this variable registers the environment before the tests run; nothing reads it
// afterwards, hence maybe_unused. GoogleTest owns the object, so it must not be deleted here.
// kTexts is defined above it at namespace scope and outlives the tests.
[[maybe_unused]] ::testing::Environment *const environment = ::testing::AddGlobalTestEnvironment(
    new TranslationTestEnvironment({"editors_stock_test", QStringLiteral("editors-stock-test"), kTexts,
                                    int(sizeof(kTexts) / sizeof(kTexts[0])), QStringLiteral("zh-CN"), {}}));
