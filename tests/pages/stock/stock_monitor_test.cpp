// The stock monitor offscreen: what a feed shows, reuse of the table on a status-only feed, the two linked tables
// and the detail rows.
#include "app/TranslationTestEnvironment.h"

#include "app/i18n/LanguageManager.h"
#include "pages/stock/StockMonitorWidget.h"

#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>

#include <gtest/gtest.h>

using nlohmann::json;

namespace {

const FixtureText kTexts[] = {{"空位", "Empty", "空き"}};

// The status is given as JSON text so that a test controls the exact spelling of a number: 1.0 and
// 1 parse to different JSON types, and the monitor treats them differently.
StockSlotRow row(const char *id, int rule, const char *status) {
    return {QString::fromUtf8(id), rule, json::parse(status)};
}

// What a cell shows. Where a widget of the cell paints the text (a tag, or the class list of the object cell), the
// item keeps it for tool tips and screen readers only: the table would paint it a second time under the widget.
QString cellText(QTableWidget *t, int r, int c) {
    const QTableWidgetItem *item = t->item(r, c);
    // A missing item yields a marker that no expectation uses, so the comparison fails with a
    // readable message instead of a null access.
    if (!item) return QStringLiteral("<none>");
    QWidget *cell = t->cellWidget(r, c);
    const QLabel *shown = qobject_cast<QLabel *>(cell);
    // The object cell holds a container with several labels, so the class list is found by its
    // object name; a plain tag cell is itself the label.
    if (!shown && cell) shown = cell->findChild<QLabel *>(QStringLiteral("stockCategoryIds"));
    if (!shown) return item->text();
    // Returning a marker instead of the text makes the caller's comparison fail and puts the
    // doubled text in the failure message.
    if (!item->text().isEmpty()) return QStringLiteral("<painted twice: %1>").arg(item->text());
    // Each read of a painted cell also checks that the item carries the same text for screen
    // readers and has a tool tip.
    EXPECT_EQ(item->data(Qt::AccessibleTextRole).toString(), shown->text());
    EXPECT_FALSE(item->toolTip().isEmpty());
    return shown->text();
}

// Columns are looked up by their visible header, so the tests do not depend on column order, only
// on the Chinese texts. An absent header gives -1, which callers must check before using it as an
// index.
int column(QTableWidget *t, const char *header) {
    for (int c = 0; c < t->columnCount(); ++c)
        if (t->horizontalHeaderItem(c)->text() == QString::fromUtf8(header)) return c;
    return -1;
}

// The slot ID sits in the user role of column 0. Detail rows have no item there, so the null check
// skips them, and the row after a found slot is its detail row.
int rowOf(QTableWidget *t, const QString &id) {
    for (int r = 0; r < t->rowCount(); ++r)
        if (t->item(r, 0) && t->item(r, 0)->data(Qt::UserRole).toString() == id) return r;
    return -1;
}

// The text colour a status tag paints with.
QString tagColour(QTableWidget *t, int r, int c) {
    // The colour is read from the label's dynamic property, not from rendered pixels. A cell
    // without a label gives an empty string, which matches no expected colour.
    auto *label = qobject_cast<QLabel *>(t->cellWidget(r, c));
    return label ? label->property("tagColor").toString() : QString();
}

// Each test gets a new monitor, so no selection or table content carries over. It is shown at a
// fixed size because the click test needs laid-out cells to aim at.
struct StockMonitor : ::testing::Test {
    StockMonitorWidget monitor{nullptr, false};
    void SetUp() override {
        monitor.resize(420, 700);
        monitor.show();
    }
};

} // namespace

TEST_F(StockMonitor, FeedTable) {
    // The rows come unsorted and each takes a different path. A10 sends its status as the floating
    // 1.0, which reads as invalid and blanks its count and coverage although both were sent. A01
    // has a count of -1 and an unknown quality 7, which both show a dash. B1 has rule 0 and
    // belongs to the 2D table.
    monitor.setSlots({row("A10", 1, R"({"status":1.0,"count":3,"coverage_percent":45})"),
                      row("A2", 1, R"({"status":0,"count":0,"coverage_percent":45})"),
                      row("A01", 2, R"({"status":1,"count":-1,"coverage_percent":12.36,"quality":7,"is_target":2,
                                        "semantic":[3,[4]]})"),
                      row("A1", 1, R"({"status":1,"quality":1,"count":2})"),
                      row("B1", 0, R"({"status":0})")},
                     true, true, false);
    QTableWidget *t = monitor.slotTable();
    QStringList order;
    for (int r = 0; r < t->rowCount(); ++r)
        if (t->item(r, 0)) order << t->item(r, 0)->data(Qt::UserRole).toString();
    // Digits compare as numbers, so A2 comes before A10; A1 and A01 tie at 1, and A1 goes first.
    EXPECT_EQ(order, (QStringList{"A1", "A01", "A2", "A10"})) << "natural order; the 2D slot went to the nested monitor";
    const int status = column(t, "状态"), quality = column(t, "质量"), coverage = column(t, "占比"),
              count = column(t, "数量"), objects = column(t, "识别物");
    // A missing column would be -1, so the lookups are asserted before cells are read through
    // them.
    ASSERT_GE(quality, 0);
    ASSERT_GE(objects, 0);
    ASSERT_GE(column(t, "详情"), 0);
    struct Expect {
        const char *id, *status, *quality, *coverage, *count;
        const char *qualityColour;
    } const expected[] = {
        {"A10", "检测无效", "—", "—", "—", "#94a3b8"},
        {"A2", "空位", "—", "45.0%", "0", "#94a3b8"},
        {"A01", "在位", "—", "12.4%", "—", "#facc15"},
        {"A1", "在位", "正常", "—", "2", "#4ade80"},
    };
    // The quality text alone does not tell the cases apart: A01 and A10 both show a dash, but the
    // unknown quality 7 of an occupied slot is painted #facc15, while a slot with no quality to
    // show gets #94a3b8. Coverage is rounded to one decimal, so 12.36 shows as 12.4%.
    for (const Expect &e : expected) {
        SCOPED_TRACE(e.id);
        const int r = rowOf(t, QString::fromUtf8(e.id));
        ASSERT_GE(r, 0);
        EXPECT_EQ(cellText(t, r, status), QString::fromUtf8(e.status));
        EXPECT_EQ(cellText(t, r, quality), QString::fromUtf8(e.quality));
        EXPECT_EQ(tagColour(t, r, quality), QLatin1String(e.qualityColour));
        EXPECT_EQ(cellText(t, r, coverage), QString::fromUtf8(e.coverage));
        EXPECT_EQ(cellText(t, r, count), QString::fromUtf8(e.count));
        EXPECT_TRUE(t->isRowHidden(r + 1)) << "detail rows start closed";
    }
    const int a01 = rowOf(t, QStringLiteral("A01"));
    // The nested array in [3,[4]] is flattened into one list, and is_target 2 selects the
    // partial-target tag beside it.
    EXPECT_EQ(cellText(t, a01, objects), QStringLiteral("3、4"));
    auto *tag = t->cellWidget(a01, objects)->findChild<QLabel *>(QStringLiteral("stockTargetTag"));
    EXPECT_EQ(tag->text(), QStringLiteral("部分目标"));
    EXPECT_EQ(cellText(t, rowOf(t, QStringLiteral("A1")), objects), QStringLiteral("—")) << "rule 1 shows no classes";
    // A1 and A01 are occupied. The invalid A10 still counts in the total of 4, while the 2D slot
    // B1 does not.
    EXPECT_EQ(monitor.findChild<QLabel *>(QStringLiteral("stockMonitorCounter"))->text(), QStringLiteral("2 / 4 在位"));
    // The property counts slots, not table rows, which also include a detail row for each slot.
    EXPECT_EQ(t->property("slotCount").toInt(), 4);
    EXPECT_TRUE(monitor.nestedMonitor()->isVisibleTo(&monitor));

    // Only 2D slots: the 3D section and state label hide, the nested monitor and the class section show.
    monitor.setSlots({row("B1", 0, R"({"status":-1})")}, false, false, false);
    EXPECT_FALSE(monitor.findChild<QFrame *>(QStringLiteral("stockMonitorBox"))->isVisibleTo(&monitor));
    EXPECT_FALSE(monitor.findChild<QLabel *>(QStringLiteral("stockMonitorState"))->isVisibleTo(&monitor));
    EXPECT_TRUE(monitor.nestedMonitor()->isVisibleTo(&monitor));
    EXPECT_TRUE(monitor.findChild<QFrame *>(QStringLiteral("stockMonitorClassReference"))->isVisibleTo(&monitor));
    auto *flatCounter = monitor.nestedMonitor()->findChild<QLabel *>(QStringLiteral("stockMonitorCounter2D"));
    // The only 2D slot has status -1, so no occupied number can be given and a dash stands in for
    // it, while the total still shows 1.
    EXPECT_EQ(flatCounter->text(), QStringLiteral("— / 1 在位"));
    EXPECT_TRUE(monitor.nestedMonitor()->findChild<QLabel *>(QStringLiteral("stockMonitorState2D"))->isVisibleTo(&monitor));

    // Nothing configured.
    monitor.setSlots({}, false, false, false);
    EXPECT_EQ(monitor.findChild<QLabel *>(QStringLiteral("stockMonitorState"))->text(), QStringLiteral("暂无库位配置"));
}

// A state, count or quality beyond int is unreadable: never held at an end, where 2^32 read "occupied".
TEST_F(StockMonitor, NumbersBeyondIntAreUnreadable) {
    QTableWidget *t = monitor.slotTable();
    // Cutting these to 32 bits would give believable states: 4294967296 becomes 0, which is empty,
    // and 4294967297 becomes 1, which is occupied. The next two lie beyond signed 64 bits, and
    // -2147483649 is one below the smallest int.
    for (const std::string sent : {"4294967296", "4294967297", "9223372036854775808", "18446744073709551615",
                                   "-2147483649"}) {
        SCOPED_TRACE(sent);
        // S carries the number as its status and T as its quality, both also as count. An invalid
        // status blanks the count by itself, so only T, with a good status of 1, shows that the
        // count is rejected on its own.
        monitor.setSlots({row("S", 1, (R"({"status":)" + sent + R"(,"count":)" + sent + "}").c_str()),
                          row("T", 1, (R"({"status":1,"quality":)" + sent + R"(,"count":)" + sent + "}").c_str())},
                         true, true, false);
        const int status = column(t, "状态"), quality = column(t, "质量"), count = column(t, "数量");
        const int s = rowOf(t, QStringLiteral("S")), o = rowOf(t, QStringLiteral("T"));
        ASSERT_GE(s, 0);
        ASSERT_GE(o, 0);
        EXPECT_EQ(cellText(t, s, status), QStringLiteral("检测无效"));
        EXPECT_EQ(cellText(t, s, count), QStringLiteral("—"));
        EXPECT_EQ(cellText(t, o, status), QStringLiteral("在位"));
        EXPECT_EQ(cellText(t, o, quality), QStringLiteral("—"));
        EXPECT_EQ(cellText(t, o, count), QStringLiteral("—"));
    }
}

TEST_F(StockMonitor, AStatusOnlyFeedReusesItemsAndWidgets) {
    // Only the two status values vary between calls. IDs, rules, classes and the target flag stay
    // the same, which is the condition for the table to be reused.
    auto feed = [&](int a, int b) {
        monitor.setSlots({row("S1", 2, (R"({"status":)" + std::to_string(a) + R"(,"semantic":[1],"is_target":1})").c_str()),
                          row("S2", 1, (R"({"status":)" + std::to_string(b) + "}").c_str())},
                         true, true, false);
    };
    feed(0, 1);
    QTableWidget *t = monitor.slotTable();
    // The addresses of each cell's item and widget are recorded, nulls included. An item is no
    // QObject, so the cast serves only to hold both kinds in one vector; the pointers are compared
    // and never dereferenced.
    std::vector<QObject *> before;
    for (int r = 0; r < t->rowCount(); ++r)
        for (int c = 0; c < t->columnCount(); ++c) {
            before.push_back(reinterpret_cast<QObject *>(t->item(r, c)));
            before.push_back(t->cellWidget(r, c));
        }
    feed(1, -1);
    std::vector<QObject *> after;
    for (int r = 0; r < t->rowCount(); ++r)
        for (int c = 0; c < t->columnCount(); ++c) {
            after.push_back(reinterpret_cast<QObject *>(t->item(r, c)));
            after.push_back(t->cellWidget(r, c));
        }
    // Equal vectors prove that nothing was recreated and that the number of cells stayed the same.
    EXPECT_EQ(before, after);
    // Reuse must not leave old content behind: S1 went from status 0 to 1, and the kept cell in
    // column 1 has to show the new state.
    EXPECT_EQ(cellText(t, rowOf(t, QStringLiteral("S1")), 1), QStringLiteral("在位"));
    // A new slot ID rebuilds.
    monitor.setSlots({row("S3", 1, "{}")}, true, true, false);
    EXPECT_EQ(rowOf(t, QStringLiteral("S1")), -1);
}

TEST_F(StockMonitor, AClickSelectsInBothTablesAndReachesTheOwnerOnce) {
    QStringList heard;
    // The callback collects every report, so the later comparison with a single F1 catches a click
    // passed on twice, once by each monitor.
    monitor.slotActivated = [&](const QString &id) { heard << id; };
    monitor.setSlots({row("D1", 1, R"({"status":0})"), row("F1", 0, R"({"status":0})")}, false, false, false);
    QTableWidget *flat = monitor.nestedMonitor()->slotTable();
    QTableWidget *deep = monitor.slotTable();
    // Selecting from code gives the 3D table a selection that the click below must remove. It does
    // not call slotActivated, since D1 is absent from the heard list.
    monitor.setCurrentSlot(QStringLiteral("D1"));
    EXPECT_EQ(deep->selectionModel()->selectedRows().size(), 1);
    const int r = rowOf(flat, QStringLiteral("F1"));
    // The click is sent to the viewport, which is the widget that handles mouse input in an item
    // view and whose coordinates visualItemRect uses.
    QTest::mouseClick(flat->viewport(), Qt::LeftButton, {}, flat->visualItemRect(flat->item(r, 0)).center());
    EXPECT_EQ(heard, QStringList{"F1"});
    EXPECT_EQ(monitor.currentSlotId(), QStringLiteral("F1"));
    EXPECT_EQ(monitor.nestedMonitor()->currentSlotId(), QStringLiteral("F1"));
    EXPECT_TRUE(deep->selectionModel()->selectedRows().isEmpty()) << "the 3D table lacks the ID";
    EXPECT_EQ(flat->selectionModel()->selectedRows().size(), 1);
    // Removing the current slot from the configuration clears it.
    monitor.setSlots({row("D1", 1, R"({"status":0})")}, false, false, false);
    EXPECT_TRUE(monitor.currentSlotId().isEmpty());
    EXPECT_TRUE(monitor.nestedMonitor()->currentSlotId().isEmpty());
}

TEST_F(StockMonitor, DetailRowsAndClassTable) {
    monitor.setSlots({row("D1", 1, R"({"status":1,"detail__info":[{},{},{}]})")}, true, false, false);
    QTableWidget *t = monitor.slotTable();
    const int r = rowOf(t, QStringLiteral("D1"));
    EXPECT_TRUE(t->isRowHidden(r + 1));
    // The detail button sits in the last column of the slot row, and the row it opens is the next
    // one.
    auto *button = qobject_cast<QToolButton *>(t->cellWidget(r, t->columnCount() - 1));
    ASSERT_NE(button, nullptr);
    button->click();
    EXPECT_FALSE(t->isRowHidden(r + 1));
    EXPECT_EQ(t->rowHeight(r + 1), 132);
    // The button is fetched again, so the check reads whichever widget the cell holds after the
    // click.
    EXPECT_EQ(qobject_cast<QToolButton *>(t->cellWidget(r, t->columnCount() - 1))->arrowType(), Qt::DownArrow);

    EXPECT_EQ(monitor.classTable()->height(), 62) << "no classes";
    // Setting modelClasses alone does not update the table; refreshClassReference has to follow.
    // Of the seven entries, the one with index 6 has no name and gets no row, which leaves six.
    // The floating index 5.0 is shown as 5.
    monitor.modelClasses = json::parse(R"([{"index":0,"name":"a"},{"index":1,"name":"b"},{"index":2,"name":"c"},
        {"index":3,"name":"d"},{"index":4,"name":"e"},{"index":5.0,"name":"<b>f</b>"},{"index":6}])");
    monitor.refreshClassReference();
    EXPECT_EQ(monitor.classTable()->rowCount(), 6);
    EXPECT_EQ(monitor.classTable()->height(), 210);
    EXPECT_EQ(monitor.classTable()->item(5, 0)->text(), QStringLiteral("5"));
    // The tool tip may contain the literal tag only if Qt would treat the whole text as plain;
    // otherwise the class name would be rendered as formatting.
    EXPECT_FALSE(Qt::mightBeRichText(monitor.classTable()->item(5, 1)->toolTip()) &&
                 monitor.classTable()->item(5, 1)->toolTip().contains(QStringLiteral("<b>")))
        << "a name from the center is no markup";
    // integer ids read as sent, never through a double
    monitor.modelClasses = json::parse(R"([{"index":18446744073709551615,"name":"a"},{"index":4294967297,"name":"b"}])");
    monitor.refreshClassReference();
    // A double cannot hold 18446744073709551615 and would round it up to 18446744073709551616, so
    // the last digit shows which path the number took.
    EXPECT_EQ(monitor.classTable()->item(0, 0)->text(), QStringLiteral("18446744073709551615"));
    EXPECT_EQ(monitor.classTable()->item(1, 0)->text(), QStringLiteral("4294967297"));
}

// Initialising this variable registers the environment before the tests run, and GoogleTest takes
// ownership of the object, so nothing deletes it here. The language is zh-CN, which the expected
// Chinese texts rely on.
[[maybe_unused]] ::testing::Environment *const environment = ::testing::AddGlobalTestEnvironment(
    new TranslationTestEnvironment({"pages_stock_monitor_test", QStringLiteral("stock-monitor-test"), kTexts,
                                    int(sizeof(kTexts) / sizeof(kTexts[0])), QStringLiteral("zh-CN"), {}}));
