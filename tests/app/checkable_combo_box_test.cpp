/*
 * Drives a combo box whose pop-up list lets several values be ticked, using mouse, key and wheel
 * events and reading back the values, the text and the callback count. The owner fills the list
 * with setItems, and the user's ticks then change the selection and report through the callback.
 * An optional first row stands for no particular selection, and it shifts the values down by one
 * row. Most expectations rest on how that row, the permission to be empty and the owner's
 * selection combine. The last tests cover refreshing, keyboard use, wheel events and the pop-up's
 * place and height.
 */
#include "app/i18n/LanguageManager.h"
#include "app/widgets/CheckableComboBox.h"

#include <QApplication>
#include <QFrame>
#include <QLineEdit>
#include <QListView>
#include <QScreen>
#include <QScrollBar>
#include <QWheelEvent>
#include <QtTest/QSpontaneKeyEvent>
#include <QtTest/QTest>

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using Items = CheckableComboBox::Items;
using Values = std::vector<std::string>;

// Five labels are enough to shorten the text to the first two and a count, whereas three are still
// written out in full.
const Items kFive = {{"A", "a"}, {"B", "b"}, {"C", "c"}, {"D", "d"}, {"E", "e"}};
const Items kThree = {{"A", "a"}, {"B", "b"}, {"C", "c"}};

// A combo on a shown page, driven through its own pop-up with real mouse events.
class ComboFixture {
public:
    // The permission to be empty is set before any items are given, because it decides what an
    // empty selection means when the list is filled. The page owns the combo as its parent and
    // deletes it.
    explicit ComboFixture(bool allowEmpty = false) {
        page.resize(300, 200);
        combo = new CheckableComboBox(&page);
        combo->setGeometry(10, 10, 200, 30);
        combo->allowEmptySelection = allowEmpty;
        combo->setSelectionChangedCallback([this] { ++callbacks; });
        page.show();
    }

    // The pop-up and its list are found by object name, so renaming them in the widget makes these
    // lookups return null.
    QFrame *popup() const { return combo->findChild<QFrame *>(QStringLiteral("checkableComboPopup")); }
    QListView *list() const { return combo->findChild<QListView *>(QStringLiteral("checkableComboList")); }
    QPoint rowCenter(int row) const { return list()->visualRect(list()->model()->index(row, 0)).center(); }

    void openByClick() { QTest::mouseClick(combo->lineEdit(), Qt::LeftButton); }
    // Opens the list only when it is hidden, so successive clicks act on the same open pop-up.
    void clickRow(int row) {
        if (!popup()->isVisible()) openByClick();
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, rowCenter(row));
    }

    QWidget page;
    CheckableComboBox *combo;
    int callbacks = 0;
};

struct ToggleCase {
    const char *name;
    Items items;
    bool hasAllItem;
    bool allowEmpty;
    // When empty, the outcome depends on the two flags: with the all row that row is checked,
    // without it every value starts ticked, and with empty allowed none does.
    std::vector<QString> selected;
    // With the all row, row 0 is that row and the values start at row 1; without it they start at
    // row 0. Owner selection b and c with a click on row 3 therefore unticks c and leaves b.
    std::vector<int> clicks; // rows clicked in the pop-up, in order
    Values expectedValues;
    QString expectedText;
    // Counts changes, not clicks. In the plain list, clicks on rows 0, 1 and 2 clear a and b, but
    // the third is refused because c is the last value, which gives 2.
    int expectedCallbacks;
};

TEST(CheckableComboBoxTest, ToggleSequences) {
    const std::vector<ToggleCase> cases = {
        {"all row stands for no selection", kThree, true, false, {}, {}, {}, "全部", 0},
        {"a value unchecks the all row", kThree, true, false, {}, {1}, {"a"}, "A", 1},
        {"unchecking the last value re-checks all", kThree, true, false, {}, {1, 1}, {}, "全部", 2},
        {"the all row clears every value", kThree, true, false, {}, {1, 2, 0}, {}, "全部", 3},
        {"the checked all row stays checked, no callback", kThree, true, false, {}, {0}, {}, "全部", 0},
        {"plain list starts with everything", kThree, false, false, {}, {}, {"a", "b", "c"}, "A、B、C", 0},
        {"the last value cannot be cleared", kThree, false, false, {}, {0, 1, 2}, {"c"}, "C", 2},
        {"empty selection allowed", kThree, false, true, {}, {0, 0}, {}, "全部", 2},
        {"selection from the owner", kThree, true, false, {"b", "c"}, {3}, {"b"}, "B", 1},
        {"more than three labels", kFive, false, false, {}, {}, {"a", "b", "c", "d", "e"}, "A、B 等 5 项", 0},
        // A label holding a place marker is inserted as it stands, never filled again.
        {"labels with markers",
         {{"%2", "p"}, {"%1", "q"}, {"C", "c"}, {"D", "d"}},
         false,
         false,
         {},
         {},
         {"p", "q", "c", "d"},
         "%2、%1 等 4 项",
         0},
    };

    for (const ToggleCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case starts the callback count at zero. The cases without clicks
        // also show that setItems does not call back.
        ComboFixture fixture(c.allowEmpty);
        fixture.combo->setItems(c.items, QStringLiteral("全部"), c.selected, c.hasAllItem);
        for (int row : c.clicks) fixture.clickRow(row);

        EXPECT_EQ(fixture.combo->selectedValues(), c.expectedValues);
        EXPECT_EQ(fixture.combo->lineEdit()->text(), c.expectedText);
        EXPECT_EQ(fixture.callbacks, c.expectedCallbacks);
        // Without clicks nothing has opened the pop-up, so there is nothing to check.
        if (!c.clicks.empty()) {
            EXPECT_TRUE(fixture.popup()->isVisible()) << "the list stays open while ticking";
        }
    }
}

TEST(CheckableComboBoxTest, ToolTipListsEveryCheckedLabel) {
    ComboFixture fixture;
    fixture.combo->setItems(kFive, QStringLiteral("全部"), {}, false);
    // The tool tip names all five labels even though the text field shortens them.
    EXPECT_EQ(fixture.combo->lineEdit()->toolTip(), QStringLiteral("A、B、C、D、E"));
}

TEST(CheckableComboBoxTest, PressAndReleaseOnDifferentRowsToggleNothing) {
    ComboFixture fixture;
    fixture.combo->setItems(kThree, QStringLiteral("全部"), {}, true);
    fixture.openByClick();
    ASSERT_TRUE(fixture.popup()->isVisible());

    QTest::mousePress(fixture.list()->viewport(), Qt::LeftButton, {}, fixture.rowCenter(1));
    // A toggle needs press and release on the same row: starting on row 1 and ending on row 2
    // changes neither, and the list stays open.
    QTest::mouseRelease(fixture.list()->viewport(), Qt::LeftButton, {}, fixture.rowCenter(2));
    EXPECT_EQ(fixture.combo->selectedValues(), Values{});
    EXPECT_EQ(fixture.callbacks, 0);
    EXPECT_TRUE(fixture.popup()->isVisible());
}

TEST(CheckableComboBoxTest, SetItemsKeepsTheUsersTicksUntilSomethingChanges) {
    ComboFixture fixture;
    fixture.combo->setItems(kThree, QStringLiteral("全部"), {}, true);
    fixture.clickRow(1);
    fixture.clickRow(3);
    // Rows 1 and 3 are a and c because the all row takes row 0.
    ASSERT_EQ(fixture.combo->selectedValues(), (Values{"a", "c"}));

    // The owner refreshes with the selection it last read: nothing is rebuilt and the pop-up stays open.
    fixture.combo->setItems(kThree, QStringLiteral("全部"), {"a", "c"}, true);
    EXPECT_EQ(fixture.combo->selectedValues(), (Values{"a", "c"}));
    EXPECT_TRUE(fixture.popup()->isVisible());

    // One changed label rebuilds from the given selection.
    fixture.combo->setItems({{"A", "a"}, {"B2", "b"}, {"C", "c"}}, QStringLiteral("全部"), {"b"}, true);
    // The given selection replaces the ticks a and c instead of being merged with them, and the
    // rebuild closes the pop-up.
    EXPECT_EQ(fixture.combo->selectedValues(), Values{"b"});
    EXPECT_EQ(fixture.combo->lineEdit()->text(), QStringLiteral("B2"));
    EXPECT_FALSE(fixture.popup()->isVisible());
}

TEST(CheckableComboBoxTest, KeysOpenTheListToggleOnceAndEscapeCloses) {
    ComboFixture fixture;
    fixture.combo->setItems(kThree, QStringLiteral("全部"), {}, true);
    QTest::keyClick(fixture.combo->lineEdit(), Qt::Key_Down);
    ASSERT_TRUE(fixture.popup()->isVisible());
    // The first Down only opens the list, with row 0 current; the next one moves to row 1, so
    // Space ticks a.
    ASSERT_EQ(fixture.list()->currentIndex().row(), 0);

    QTest::keyClick(fixture.list(), Qt::Key_Down);
    QTest::keyClick(fixture.list(), Qt::Key_Space);
    EXPECT_EQ(fixture.combo->selectedValues(), Values{"a"});

    // A held key repeats; the row must not flip back and forth.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
    // Sent by hand because keyClick produces fresh presses, and this event needs its auto-repeat
    // flag, the last constructor argument, set to true.
    QApplication::sendEvent(fixture.list(), &repeat);
    EXPECT_EQ(fixture.combo->selectedValues(), Values{"a"});
    EXPECT_EQ(fixture.callbacks, 1);

    QTest::keyClick(fixture.list(), Qt::Key_Escape);
    EXPECT_FALSE(fixture.popup()->isVisible());
}

TEST(CheckableComboBoxTest, WheelReachesTheParentAndLeavesTheSelection) {
    // Counts and accepts the wheel events that reach it, so the count shows whether the combo
    // passed the event on.
    struct WheelPage : QWidget {
        int wheels = 0;
        void wheelEvent(QWheelEvent *event) override {
            ++wheels;
            event->accept();
        }
    } page;
    auto *combo = new CheckableComboBox(&page);
    combo->setItems(kThree, QStringLiteral("全部"), {"b"}, true);
    page.show();

    // Delivered as the window system would: spontaneous, so unaccepted wheel events climb to the parent.
    QWheelEvent wheel(QPointF(5, 5), combo->mapToGlobal(QPoint(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    // Calls notify directly because sendEvent would clear the spontaneous mark just set.
    QApplication::instance()->notify(combo, &wheel);

    EXPECT_EQ(page.wheels, 1);
    EXPECT_EQ(combo->selectedValues(), Values{"b"});
}

TEST(CheckableComboBoxTest, PopupOpensAboveNearTheBottomAndShowsTwelveRows) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget page(nullptr, Qt::FramelessWindowHint);
    // A height of 60 starting at bottom - 59 puts the page's last pixel row exactly on the bottom
    // of the available area. The frameless window adds no border to upset this.
    page.setGeometry(area.left(), area.bottom() - 59, 300, 60);
    auto *combo = new CheckableComboBox(&page);
    // The combo covers page rows 20 to 49, leaving 10 pixels below it, too few for the list, so
    // the pop-up has to go above.
    combo->setGeometry(0, 20, 200, 30);
    Items many;
    for (int i = 0; i < 20; ++i) many.push_back({QStringLiteral("项 %1").arg(i), QString::number(i)});
    combo->setItems(many, QStringLiteral("全部"), {}, false);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));

    combo->showPopup();
    auto *popup = combo->findChild<QFrame *>(QStringLiteral("checkableComboPopup"));
    auto *list = combo->findChild<QListView *>(QStringLiteral("checkableComboList"));
    ASSERT_TRUE(popup->isVisible());
    EXPECT_LE(popup->geometry().bottom(), combo->mapToGlobal(QPoint(0, 0)).y());
    // Each row counts for at least 30 pixels, or more if its size hint is larger. With hints of 30
    // or less the height is 2 + 12 * 30 = 362.
    int twelveRows = 2;
    for (int row = 0; row < 12; ++row) twelveRows += std::max(30, list->sizeHintForRow(row));
    EXPECT_EQ(popup->height(), twelveRows);
    // Twelve of the twenty rows fit, so the remaining eight need a scroll range above zero.
    EXPECT_TRUE(list->verticalScrollBar()->maximum() > 0) << "the other rows are reached by scrolling";
}

} // namespace
