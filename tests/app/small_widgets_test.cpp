#include "app/widgets/DragPadWidget.h"
#include "app/widgets/ElidingLabel.h"
#include "app/widgets/ElidingTabWidget.h"
#include "app/widgets/FlowLayout.h"
#include "app/widgets/RoomForOptional.h"
#include "app/widgets/Rq6ToggleSwitch.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalSpy>
#include <QtTest/QTest>

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int kGenerousMs = 5000;

// A narrow label shows the start of its text and the whole as its tool tip; with room again, the whole text.
TEST(ElidingLabelTest, ElidesToItsWidthAndCarriesTheWholeTextAsToolTip) {
    const QString whole = QStringLiteral("vc_5eed0000-0000-4000-8000-000000000000");
    QWidget window;
    auto *row = new QHBoxLayout(&window);
    auto *label = new rq6ui::ElidingLabel(whole, &window);
    row->addWidget(label);
    EXPECT_EQ(label->text(), whole); // not shown yet: nothing to fit
    window.resize(80, 30);
    window.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(label->text().endsWith(QChar(0x2026))) << label->text().toStdString();
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width());
    EXPECT_EQ(label->toolTip(), whole);
    EXPECT_EQ(label->fullText(), whole);
    window.resize(label->sizeHint().width() + 40, 30);
    QCoreApplication::processEvents();
    EXPECT_EQ(label->text(), whole);
    EXPECT_TRUE(label->toolTip().isEmpty());
}

// The optional hint of a row goes when the row is too narrow for it and comes back with the room.
TEST(RoomForOptionalTest, TheHintGivesWayToTheRestOfTheRow) {
    QWidget window;
    auto *row = new QHBoxLayout(&window);
    auto *fixed = new QLabel(QStringLiteral("a text that must stay whole"), &window);
    auto *hint = new QLabel(QStringLiteral("an optional hint"), &window);
    row->addWidget(fixed);
    row->addWidget(hint);
    rq6ui::showOnlyWithRoom(&window, hint);
    window.setMinimumSize(0, 0);
    window.show();
    window.resize(fixed->sizeHint().width() + hint->sizeHint().width() + 60, 30);
    QCoreApplication::processEvents();
    EXPECT_FALSE(hint->isHidden());
    window.setMinimumWidth(0);
    window.resize(fixed->sizeHint().width() + 30, 30);
    QCoreApplication::processEvents();
    EXPECT_TRUE(hint->isHidden());
    window.resize(fixed->sizeHint().width() + hint->sizeHint().width() + 60, 30);
    QCoreApplication::processEvents();
    EXPECT_FALSE(hint->isHidden());
}

// Check boxes flow onto a second row when the row is too narrow for all of them, whole and apart, and back onto
// one row with room; the height the layout asks for follows the width.
TEST(FlowLayoutTest, ItemsWrapInsteadOfShrinking) {
    QWidget window;
    auto *flow = new rq6ui::FlowLayout(&window, 8, 4);
    std::vector<QCheckBox *> boxes;
    for (const char *text : {"Raw RGB", "Result RGB", "Result cloud", "Depth cloud"}) {
        boxes.push_back(new QCheckBox(QString::fromLatin1(text), &window));
        flow->addWidget(boxes.back());
    }
    const int oneRow = flow->sizeHint().width();
    const int rowHeight = flow->heightForWidth(oneRow);
    window.resize(oneRow, rowHeight);
    window.show();
    QCoreApplication::processEvents();
    for (QCheckBox *box : boxes) {
        EXPECT_EQ(box->y(), boxes.front()->y());
        EXPECT_EQ(box->width(), box->sizeHint().width());
    }

    const int narrow = oneRow / 2 + 10;
    EXPECT_GT(flow->heightForWidth(narrow), 2 * rowHeight);
    window.resize(narrow, flow->heightForWidth(narrow));
    QCoreApplication::processEvents();
    EXPECT_GT(boxes.back()->y(), boxes.front()->y());
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        EXPECT_EQ(boxes[i]->width(), boxes[i]->sizeHint().width());
        EXPECT_LE(boxes[i]->geometry().right(), narrow - 1);
        for (std::size_t j = i + 1; j < boxes.size(); ++j) EXPECT_FALSE(boxes[i]->geometry().intersects(boxes[j]->geometry()));
    }
    // One box wider than the row still gets its own row and its whole width.
    EXPECT_EQ(flow->minimumSize().width(), boxes[2]->sizeHint().width());
}

// Tabs of a narrow tab widget stay inside the bar with shortened titles, each with its whole title as tool tip, also
// after a title changes.
TEST(ElidingTabWidgetTest, TabsStayInTheBarAndCarryTheirWholeTitles) {
    rq6ui::ElidingTabWidget tabs;
    for (const char *title : {"Storage slot configuration", "Parameter configuration", "Extrinsics", "Logs/export"})
        tabs.addTab(new QWidget, QString::fromLatin1(title));
    tabs.resize(330, 120);
    tabs.show();
    QCoreApplication::processEvents();
    const QTabBar *bar = tabs.tabBar();
    ASSERT_GT(bar->sizeHint().width(), bar->width()); // the whole titles would not fit
    for (int i = 0; i < bar->count(); ++i) {
        EXPECT_TRUE(bar->rect().contains(bar->tabRect(i))) << i;
        EXPECT_EQ(bar->tabToolTip(i), bar->tabText(i));
    }
    tabs.setTabText(2, QStringLiteral("External parameters"));
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->tabToolTip(2), QStringLiteral("External parameters"));
    EXPECT_TRUE(bar->rect().contains(bar->tabRect(3)));
}

TEST(Rq6ToggleSwitchTest, KnobSlidesToTheNewStateAndTheTextIsClickable) {
    rq6ui::Rq6ToggleSwitch toggle;
    toggle.setText(QStringLiteral("仅触发"));
    toggle.resize(toggle.sizeHint());
    toggle.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&toggle));
    EXPECT_EQ(toggle.knobPos(), 0.0);
    EXPECT_EQ(toggle.sizeHint().width(), toggle.fontMetrics().horizontalAdvance(toggle.text()) + 50);

    // Set in code: the knob slides over instead of jumping.
    toggle.setChecked(true);
    EXPECT_LT(toggle.knobPos(), 1.0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return toggle.knobPos() == 1.0; }, kGenerousMs));

    // A click on the text, far right of the track, toggles like a click on the switch.
    QSignalSpy toggled(&toggle, &QAbstractButton::toggled);
    QTest::mouseClick(&toggle, Qt::LeftButton, {}, QPoint(toggle.width() - 3, toggle.height() / 2));
    ASSERT_EQ(toggled.count(), 1);
    EXPECT_FALSE(toggle.isChecked());
    EXPECT_TRUE(QTest::qWaitFor([&] { return toggle.knobPos() == 0.0; }, kGenerousMs));
}

// Drags are delivered through the window, as the window system would, so the pad sees real moves with buttons held.
class DragPadTest : public ::testing::Test {
protected:
    void SetUp() override {
        pad.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&pad));
    }

    void drag(Qt::MouseButton button, QPoint from, const std::vector<QPoint> &path) {
        QTest::mousePress(pad.windowHandle(), button, {}, from);
        for (const QPoint &point : path) QTest::mouseMove(pad.windowHandle(), point);
        QTest::mouseRelease(pad.windowHandle(), button, {}, path.back());
    }

    DragPadWidget pad;
};

TEST_F(DragPadTest, LeftDragMovesInThePlaneInSteps) {
    QSignalSpy planar(&pad, &DragPadWidget::dragDelta);
    QSignalSpy vertical(&pad, &DragPadWidget::dragDeltaZ);
    drag(Qt::LeftButton, {50, 50}, {{53, 51}, {57, 53}, {60, 55}});

    ASSERT_EQ(planar.count(), 3);
    QPointF sum;
    for (const QList<QVariant> &step : planar) sum += step.at(0).toPointF();
    EXPECT_EQ(sum, QPointF(10, 5));
    EXPECT_EQ(vertical.count(), 0);
}

TEST_F(DragPadTest, RightDragUpwardRaises) {
    QSignalSpy planar(&pad, &DragPadWidget::dragDelta);
    QSignalSpy vertical(&pad, &DragPadWidget::dragDeltaZ);
    drag(Qt::RightButton, {70, 80}, {{71, 77}, {70, 72}});

    ASSERT_EQ(vertical.count(), 2);
    EXPECT_DOUBLE_EQ(vertical.at(0).at(0).toDouble() + vertical.at(1).at(0).toDouble(), 8.0);
    EXPECT_EQ(planar.count(), 0);

    // Released: a move without a button held moves nothing.
    QTest::mouseMove(pad.windowHandle(), {40, 40});
    EXPECT_EQ(vertical.count(), 2);
}

} // namespace
