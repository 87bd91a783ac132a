/*
 * Checks the window's side panes from the arithmetic up to real mouse input. The first tests call
 * free functions with plain numbers: the natural string order, the splitter sizes for showing or
 * fitting a dock, and the minimum width of a layout. The fixture tests then build real windows and
 * compare splitter sizes, remembered widths and stored settings after docks are hidden, shown,
 * fitted and dragged. Those windows share one settings store, which is why it is cleared around
 * each fixture test. Tests that read laid-out sizes first wait until the window is exposed.
 */
#include "WindowTestEnvironment.h"

#include "app/DockLayout.h"
#include "app/LayoutMetrics.h"
#include "app/NaturalOrder.h"
#include "app/Rq6MainWindow.h"
#include "app/Rq6MainWindowForm.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSettings>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace rq6ui;

namespace {

// Digit runs compare by value, so 2 comes before 10 and 99 before 100 whatever follows. Leading
// zeros break a tie only when nothing else differs: A2 precedes A02, yet A007b precedes A7c
// because b and c decide first. A hyphen is an ordinary character and not a minus sign, so S1-10
// does not precede S1-9.
TEST(NaturalOrder, Cases) {
    const struct {
        const char *a;
        const char *b;
        bool less;
    } cases[] = {
        {"A2", "A10", true},    {"A10", "A2", false},  {"A2", "A02", true},  {"A02", "A2", false},
        {"bay", "bay1", true},  {"bay1", "bay", false}, {"B1", "A9", false}, {"A9", "B1", true},
        {"A2", "A2", false},    {"", "a", true},       {"a", "", false},     {"A007b", "A7c", true},
        {"x99y", "x100", true}, {"A0", "A", false},    {"A", "A0", true},    {"S1-10", "S1-9", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(naturalLessThan(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.less) << c.a << " < " << c.b;
}

TEST(NaturalOrder, SortsShuffledSlotsAsAStrictWeakOrder) {
    const QStringList expected = {"", "0", "00", "1", "01", "2", "10", "A", "A0", "A00", "A1", "A01", "A001",
                                  "A2", "A9", "A10", "A10b", "A011b", "A100", "B", "B1", "b", "bay", "bay2", "bay10"};
    QStringList shuffled = expected;
    // The fixed seed gives the same shuffle on each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    std::sort(shuffled.begin(), shuffled.end(), naturalLessThan);
    // Comparing whole lists works although std::sort is not stable, because the entries are
    // distinct and the order must separate neighbours such as 1 and 01.
    EXPECT_EQ(shuffled, expected);

    // std::sort has undefined behaviour with an inconsistent comparison, so the loops check that
    // no entry precedes itself, that no pair precedes both ways, and that the order carries across
    // all 25 * 25 * 25 triples.
    for (const QString &a : expected) {
        EXPECT_FALSE(naturalLessThan(a, a)) << a.toStdString();
        for (const QString &b : expected) {
            if (naturalLessThan(a, b)) {
                EXPECT_FALSE(naturalLessThan(b, a)) << a.toStdString() << " " << b.toStdString();
            }
            for (const QString &c : expected) {
                if (naturalLessThan(a, b) && naturalLessThan(b, c)) {
                    EXPECT_TRUE(naturalLessThan(a, c)) << a.toStdString() << " " << b.toStdString() << " " << c.toStdString();
                }
            }
        }
    }
}

TEST(DockLayout, ShowingADockKeepsTheCentreAtLeast260) {
    // Both 10 pixel handles come off the total first: 1400 - 20 - 236 - 406 leaves 738 for the
    // centre. In the next case the right dock is 0 wide, but two handles are still deducted,
    // giving 1144.
    EXPECT_EQ(dockShowSizes(1400, 10, 236, 406), (QList<int>{236, 738, 406}));
    EXPECT_EQ(dockShowSizes(1400, 10, 236, 0), (QList<int>{236, 1144, 0}));
    // Narrower than both docks and the centre floor: the splitter shrinks the panes, the centre asks for 260.
    EXPECT_EQ(dockShowSizes(700, 10, 236, 406), (QList<int>{236, 260, 406}));
    EXPECT_EQ(dockShowSizes(0, 10, 236, 406), (QList<int>{236, 260, 406}));
}

TEST(DockLayout, FittingTheRightDock) {
    // Sizes are left, centre and right, and a fit keeps their sum. In the first row it is 1542, so
    // giving the right dock 500 leaves 1542 - 236 - 500 = 806 for the centre. In the fifth it is
    // 1142, and the floors of 210 and 420 leave 512 of the 700 asked for.
    const struct {
        QList<int> sizes;
        int leftFloor;
        int need;
        // No value means the splitter stays as it is. The last row gets that because it has two
        // panes and so no right dock to fit.
        std::optional<QList<int>> fitted;
    } cases[] = {
        {{236, 900, 406}, 210, 500, QList<int>{236, 806, 500}},
        // One or two pixels off is left alone.
        {{236, 900, 406}, 210, 408, std::nullopt},
        {{236, 900, 406}, 210, 404, std::nullopt},
        // The centre keeps 420: first the left pane gives way down to its floor.
        {{300, 500, 360}, 210, 500, QList<int>{240, 420, 500}},
        {{236, 500, 406}, 210, 700, QList<int>{210, 420, 512}},
        // Need is capped by what is left after both floors.
        {{236, 900, 406}, 210, 5000, QList<int>{210, 420, 912}},
        // A small window leaves too little room: rather than squeeze the dock below its floor of 360 (here to
        // 210), the fit changes nothing.
        {{240, 500, 100}, 210, 500, std::nullopt},
        {{210, 300, 100}, 210, 500, std::nullopt},
        {{236, 900}, 210, 500, std::nullopt},
    };
    for (const auto &c : cases) {
        const std::optional<QList<int>> fitted = fitRightDockSizes(c.sizes, c.leftFloor, c.need);
        EXPECT_EQ(fitted.has_value(), c.fitted.has_value()) << c.need;
        // A mismatch in has_value() is already reported above without ending the test, so both are
        // checked before being dereferenced.
        if (fitted && c.fitted) {
            EXPECT_EQ(*fitted, *c.fitted) << c.need;
            // The floor the user can drag the dock down to is the fitted width.
            EXPECT_EQ(rightDockFloorFor(c.sizes, c.leftFloor, c.need), c.fitted->at(2)) << c.need;
        }
    }
}

// The row is never shown, yet a and b must count, so the measurement has to go by explicit hiding
// and not by actual visibility. The hidden widget also takes its gap with it: a, the 20 pixel
// spacer and b have two gaps, for 194 in total. Once it is shown there are three gaps and the
// total is 1200.
TEST(LayoutMetrics, HiddenWidgetsAndExpandingSpacersAddNothing) {
    QWidget row;
    auto *layout = new QHBoxLayout(&row);
    layout->setContentsMargins(5, 0, 7, 0);
    layout->setSpacing(6);
    auto *a = new QWidget;
    a->setMinimumWidth(100);
    auto *b = new QWidget;
    b->setMinimumWidth(50);
    auto *hidden = new QWidget;
    hidden->setMinimumWidth(1000);
    layout->addWidget(a);
    layout->addStretch();
    layout->addWidget(hidden);
    layout->addSpacing(20);
    layout->addWidget(b);
    hidden->hide();
    EXPECT_EQ(layoutMinimumWidth(layout), 5 + 100 + 20 + 50 + 2 * 6 + 7);
    EXPECT_EQ(widgetMinimumWidth(&row), 5 + 100 + 20 + 50 + 2 * 6 + 7);
    hidden->show();
    EXPECT_EQ(layoutMinimumWidth(layout), 5 + 100 + 1000 + 20 + 50 + 3 * 6 + 7);
    EXPECT_EQ(widgetMinimumWidth(nullptr), 0);
    EXPECT_EQ(layoutMinimumWidth(nullptr), 0);
}

TEST(LayoutMetrics, GridSpansAndGroupTitles) {
    QGroupBox box(QStringLiteral("一个相当长的分组标题，比内容宽得多"));
    auto *grid = new QGridLayout(&box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(10);
    // The widgets have no parent when created; addWidget hands them to the box, which deletes
    // them.
    const auto fixed = [](int width) {
        auto *w = new QWidget;
        w->setMinimumWidth(width);
        return w;
    };
    grid->addWidget(fixed(40), 0, 0);
    grid->addWidget(fixed(60), 0, 1);
    grid->addWidget(fixed(30), 0, 2);
    // Spans the three columns: 40 + 10 + 60 + 10 + 30 = 150 covered, 51 missing, spread 17 + 17 + 17.
    grid->addWidget(fixed(201), 1, 0, 1, 3);
    // The widened columns add up to 181, and two gaps of 10 bring that to 201, exactly what the
    // spanning widget needs.
    EXPECT_EQ(layoutMinimumWidth(grid), 57 + 77 + 47 + 2 * 10);

    // The title is measured at run time because its width depends on the font in use. The box must
    // be wide enough for the larger of title and content.
    const int titleWidth = QFontMetrics(box.font()).horizontalAdvance(box.title()) + 28;
    EXPECT_EQ(widgetMinimumWidth(&box), std::max(titleWidth, 57 + 77 + 47 + 2 * 10));
}

// Drags the handle before the right dock `dx` pixels to the right, as the mouse would.
void dragRightDockEdgeBy(QSplitter *splitter, int dx) {
    // Handle 0 lies before the first pane and is not usable, so index 2 is the one between the
    // centre and the right dock.
    QSplitterHandle *handle = splitter->handle(2);
    const QPoint from = handle->rect().center();
    const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, handle->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(handle, &event);
    };
    // The left button has to be reported as held during the moves, or the handle ignores them; the
    // release then reports no button. For dx = 300 the moves are offset by 75, 150, 225 and 300
    // from the press point.
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    for (int step = 1; step <= 4; ++step) send(QEvent::MouseMove, from + QPoint(dx * step / 4, 0), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, from + QPoint(dx, 0), Qt::NoButton);
    QCoreApplication::processEvents();
}

// Clearing on both sides keeps a width or visibility stored by an earlier test or run from
// becoming a window's starting state.
class WindowDocksTest : public ::testing::Test {
protected:
    void SetUp() override { clearWindowSettings(); }
    void TearDown() override { clearWindowSettings(); }
};

TEST_F(WindowDocksTest, StoredWidthsAreRaisedToTheFloors) {
    // An invalid QVariant leaves the key unwritten, so the second row shows the defaults of 236
    // and 406. Stored values below 210 and 360 are raised, and larger ones are kept.
    const struct {
        QVariant left, right;
        int expectedLeft, expectedRight;
    } cases[] = {
        {150, 300, 210, 360},
        {QVariant(), QVariant(), 236, 406},
        {260, 500, 260, 500},
    };
    for (const auto &c : cases) {
        clearWindowSettings();
        QSettings settings;
        if (c.left.isValid()) settings.setValue(QStringLiteral("layout/left_dock_width"), c.left);
        if (c.right.isValid()) settings.setValue(QStringLiteral("layout/right_dock_width"), c.right);
        // The values must be stored before the window is constructed, since it is asked for its
        // widths straight afterwards.
        settings.sync();
        Rq6MainWindow window;
        EXPECT_EQ(window.rememberedLeftDockWidth(), c.expectedLeft);
        EXPECT_EQ(window.rememberedRightDockWidth(), c.expectedRight);
    }
}

TEST_F(WindowDocksTest, HidingRemembersOnlyAPositiveWidthAndShowingRestoresIt) {
    Rq6MainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    Ui::Rq6MainWindow &ui = *window.ui();
    QSplitter *splitter = ui.bodySplitter;
    splitter->setSizes({300, 700, 420});
    QCoreApplication::processEvents();
    // The splitter scales requested sizes to the room it has, so the real width is read back
    // instead of assuming 300. It must exceed the 210 floor, or a restored width could not be told
    // from a fallback to that floor.
    const int leftWidth = splitter->sizes()[0];
    ASSERT_GT(leftWidth, 210);

    window.setLeftDockVisible(false);
    EXPECT_TRUE(ui.leftDock->isHidden());
    EXPECT_EQ(window.rememberedLeftDockWidth(), leftWidth);
    QSettings settings;
    EXPECT_FALSE(settings.value(QStringLiteral("layout/left_dock_visible")).toBool());
    EXPECT_EQ(settings.value(QStringLiteral("layout/left_dock_width")).toInt(), leftWidth);
    EXPECT_EQ(ui.leftDockToggle->arrowType(), Qt::RightArrow);

    // Already hidden: its size reads 0 and must not replace the remembered width.
    window.setLeftDockVisible(false);
    EXPECT_EQ(window.rememberedLeftDockWidth(), leftWidth);

    window.setLeftDockVisible(true);
    // Showing the dock may finish its resizing from the event loop, so that gets a turn before the
    // sizes are read.
    QTest::qWait(1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(ui.leftDock->isHidden());
    EXPECT_EQ(splitter->sizes()[0], leftWidth);
    EXPECT_GE(splitter->sizes()[1], 260);
    EXPECT_TRUE(settings.value(QStringLiteral("layout/left_dock_visible")).toBool());
    EXPECT_EQ(ui.leftDockToggle->arrowType(), Qt::LeftArrow);

    // The visibility survives into the next window.
    window.setRightDockVisible(false);
    // The second window is built while the first still exists, so it takes the visibility from the
    // stored settings: right hidden, left shown.
    Rq6MainWindow next;
    EXPECT_TRUE(next.ui()->rightDock->isHidden());
    EXPECT_FALSE(next.ui()->leftDock->isHidden());
}

TEST_F(WindowDocksTest, FitLeavesTheCentre420AndDraggingAHiddenDockChangesNothing) {
    Rq6MainWindow window;
    window.resize(1440, 900);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    Ui::Rq6MainWindow &ui = *window.ui();
    // The right dock starts far too wide at the centre's expense, so the fit has to give width
    // back to reach 420.
    ui.bodySplitter->setSizes({236, 500, 900});
    window.fitRightDockToContent();
    const QList<int> sizes = ui.bodySplitter->sizes();
    EXPECT_GE(sizes[1], 420);
    EXPECT_GE(sizes[2], 360);
    EXPECT_EQ(window.rememberedRightDockWidth(), sizes[2]);

    window.setRightDockVisible(false);
    const int remembered = window.rememberedRightDockWidth();
    ui.bodySplitter->setSizes({300, 900, 0});
    // setSizes() does not emit splitterMoved, so the signal is raised by hand to stand for a drag.
    // The visible left dock takes its new width, while the hidden right dock keeps the remembered
    // one.
    emit ui.bodySplitter->splitterMoved(300, 1);
    EXPECT_EQ(window.rememberedRightDockWidth(), remembered);
    EXPECT_EQ(window.rememberedLeftDockWidth(), ui.bodySplitter->sizes()[0]);
}

// The dock is fitted to the widest of its pages, whichever is in front: going from Monitor to Expert and back moves
// nothing under the pointer, and neither page scrolls sideways.
TEST_F(WindowDocksTest, TheRightDockKeepsOneWidthForMonitorAndExpert) {
    Rq6MainWindow window;
    // This width can hold the wide page: 1366 less the floors of 210 and 420 leaves 736 before the
    // handles, more than the 560 needed below.
    window.resize(1366, 728);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    Ui::Rq6MainWindow &ui = *window.ui();
    auto *wide = new QWidget;
    wide->setObjectName(QStringLiteral("wideExpertRow"));
    wide->setMinimumWidth(560);
    ui.expertPage->layout()->addWidget(wide);
    // Monitor is brought to the front although the wide row sits on the Expert page, so reaching
    // 560 proves that a page in the background counts too. The fit may come later, hence the wait.
    ui.monBtn->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ui.rightDock->width() >= 560; }, 5000)) << ui.rightDock->width();
    const int monitorWidth = ui.rightDock->width();
    const auto scrollsSideways = [&] { return ui.rightScroll->widget()->width() > ui.rightScroll->viewport()->width(); };
    EXPECT_FALSE(scrollsSideways());

    ui.expBtn->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ui.rightStack->currentWidget() == ui.expertPage; }, 5000));
    QTest::qWait(1);
    QCoreApplication::processEvents();
    EXPECT_EQ(ui.rightDock->width(), monitorWidth);
    EXPECT_FALSE(scrollsSideways());
    ui.monBtn->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(ui.rightDock->width(), monitorWidth);

    // Nor can the user drag the dock narrower than its widest page; once that page asks less, it can be.
    dragRightDockEdgeBy(ui.bodySplitter, 300);
    EXPECT_EQ(ui.rightDock->width(), monitorWidth);
    EXPECT_FALSE(scrollsSideways());
    // Deleting the widget also removes it from the page's layout, which lowers what the page asks
    // for. The test then waits for the dock's minimum to drop, because until then a drag would
    // still stop at the old width.
    delete wide;
    ui.monBtn->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ui.rightDock->minimumWidth() < 560; }, 5000));
    dragRightDockEdgeBy(ui.bodySplitter, 300);
    EXPECT_LT(ui.rightDock->width(), 560);
    EXPECT_GE(ui.rightDock->width(), kRightDockFloor);
    EXPECT_FALSE(scrollsSideways());
}

TEST_F(WindowDocksTest, OperationLogPanelFollowsItsToggle) {
    Rq6MainWindow window;
    Ui::Rq6MainWindow &ui = *window.ui();
    EXPECT_TRUE(ui.operationLogPanel->isHidden());
    ui.statusLogToggle->click();
    EXPECT_FALSE(ui.operationLogPanel->isHidden());
    EXPECT_TRUE(ui.statusLogToggle->isChecked());
    EXPECT_EQ(ui.statusLogToggle->toolTip(), QStringLiteral("收起操作记录"));
    // The setter is called directly here, so the toggle's check mark and tooltip must follow the
    // panel as well as drive it.
    window.setOperationLogPanelVisible(false);
    EXPECT_TRUE(ui.operationLogPanel->isHidden());
    EXPECT_FALSE(ui.statusLogToggle->isChecked());
    EXPECT_EQ(ui.statusLogToggle->toolTip(), QStringLiteral("展开操作记录"));
}

} // namespace
