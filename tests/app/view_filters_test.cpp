/*
 * Checks the view helpers on values and widgets built in memory: the text of a JSON number, the
 * rows a filter leaves visible, the rule given to selected slots and the set-up of a millimetre
 * spin box. The number and filter tests run tables of input and expected result. The filter, slot
 * and spin box tests reuse one object across calls, so their steps depend on the order.
 */
#include "app/ViewFilters.h"

#include <QDoubleSpinBox>
#include <QJsonValue>
#include <QListWidget>

#include <gtest/gtest.h>

#include <limits>

using namespace rq6ui;

namespace {

TEST(ViewFilters, FormatJsonNumber) {
    // Expected is one decimal at most, without a trailing zero: 12.46 gives 12.5 and 12.0 gives
    // 12, while -0.04 rounds to zero but keeps its sign.
    const struct {
        QJsonValue value;
        const char *text;
    } cases[] = {
        {7, "7"},
        {12.0, "12"},
        {12.5, "12.5"},
        {12.46, "12.5"},
        {-0.04, "-0"},
        {-3.24, "-3.2"},
        {1e6, "1000000"},
        {QString("12"), "—"},
        {QJsonValue(), "—"},
        {true, "—"},
        {std::numeric_limits<double>::infinity(), "—"},
    };
    for (const auto &c : cases) EXPECT_EQ(formatJsonNumber(c.value), QString::fromUtf8(c.text)) << c.text;
    EXPECT_EQ(formatJsonNumber(std::numeric_limits<double>::quiet_NaN()), "—");
}

// Two centers with two groups each; rows before the first header only set their own visibility.
TEST(ViewFilters, CameraListFilterHidesCentersWithoutMatches) {
    QListWidget list;
    const auto group = [&](const char *search) {
        auto *item = new QListWidgetItem(QString::fromUtf8(search), &list);
        // Only group rows carry these two roles; a header leaves them unset, which is what sets
        // the two kinds of row apart. The list passed as parent owns both.
        item->setData(Qt::UserRole, 1);
        item->setData(Qt::UserRole + 1, QString::fromUtf8(search));
    };
    const auto header = [&](const char *name) { new QListWidgetItem(QString::fromUtf8(name), &list); };
    group("orphan 10.0.0.9");
    header("center a");
    group("dock left 10.0.0.1");
    group("dock right 10.0.0.2");
    header("center b");
    group("volume 10.0.1.1");
    group("stock 10.0.1.2");

    // Flags follow row order, with the headers at 1 and 4. "10.0.0" matches rows 0, 2 and 3, so
    // header 1 stays and header 4 goes with its 10.0.1.x groups.
    const struct {
        const char *filter;
        std::vector<bool> visible;
    } cases[] = {
        {"", {true, true, true, true, true, true, true}},
        {"   ", {true, true, true, true, true, true, true}},
        {" VOLUME ", {false, false, false, false, true, true, false}},
        {"10.0.0", {true, true, true, true, false, false, false}},
        {"dock right", {false, true, false, true, false, false, false}},
        {"nothing", {false, false, false, false, false, false, false}},
    };
    for (const auto &c : cases) {
        // The list keeps its state between cases, so a filter must also show again what the last
        // one hid: "10.0.0" brings back rows 0 to 3 after " VOLUME ".
        filterCameraList(&list, c.filter);
        std::vector<bool> visible;
        for (int i = 0; i < list.count(); ++i) visible.push_back(!list.item(i)->isHidden());
        EXPECT_EQ(visible, c.visible) << '"' << c.filter << '"';
    }
}

TEST(ViewFilters, RuleSelectorChangesOnlyThreeDimensionalSlots) {
    struct Slot {
        QString id;
        int rule;
    };
    std::vector<Slot> targets = {{"A", 0}, {"B", 1}, {"C", 1}, {"D", 2}};
    // The result is true because B goes from 1 to 2, although A is selected too and stays at 0.
    EXPECT_TRUE(applyRuleToSlots(targets, {"A", "B"}, 2));
    EXPECT_EQ(targets[0].rule, 0) << "2D semantic targets never change here";
    EXPECT_EQ(targets[1].rule, 2);
    EXPECT_EQ(targets[2].rule, 1) << "not selected";
    EXPECT_FALSE(applyRuleToSlots(targets, {"D"}, 2)) << "already that rule";
    EXPECT_FALSE(applyRuleToSlots(targets, {"C"}, -1)) << "the mixed entry applies nothing";
    // Rule 0 is refused as well, so C keeps its 1.
    EXPECT_FALSE(applyRuleToSlots(targets, {"C"}, 0));
    EXPECT_EQ(targets[2].rule, 1);
}

TEST(ViewFilters, MillimetreSpin) {
    QDoubleSpinBox spin;
    spin.setRange(0, 1000);
    configureMillimetreSpin(&spin);
    spin.setValue(12.34);
    EXPECT_EQ(spin.text(), "12.3 mm");
    // The spin box rounded 12.34 to 12.3 when it was set, so one step of 1 gives 13.3, not 13.34.
    spin.stepBy(1);
    EXPECT_DOUBLE_EQ(spin.value(), 13.3);
    EXPECT_EQ(spin.minimumWidth(), 116);
}

} // namespace
