#include "app/BusyDialogGate.h"

#include <QLineEdit>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using rq6ui::BusyDialogGate;

namespace {

// The gate with its timer held by the test, the dialog as a record of what it showed, and the keyboard as a pointer
// the test moves the way clicks would.
struct GateFixture {
    std::vector<std::function<void()>> timers;
    std::vector<int> delays;
    QStringList shown;
    int hides = 0;
    QWidget *keyboard = nullptr;
    std::vector<QWidget *> givenBack;
    BusyDialogGate gate{{[this](int ms, std::function<void()> fired) {
                             delays.push_back(ms);
                             timers.push_back(std::move(fired));
                         },
                         [this](const QString &text) { shown << text; }, [this] { ++hides; },
                         [this] { return keyboard; },
                         [this](QWidget *widget) {
                             givenBack.push_back(widget);
                             keyboard = widget;
                         }}};
};

} // namespace

// A work the center answers at once shows nothing and leaves the keyboard where the user put it meanwhile; its timer,
// firing afterwards, shows nothing either. Nothing holding the keyboard at the end, it goes back where it was.
TEST(BusyDialogGate, AShortWorkShowsNothingAndLeavesTheKeyboardAlone) {
    GateFixture f;
    QLineEdit field, clicked;
    f.keyboard = &field;
    f.gate.begin(QStringLiteral("正在下发参数…"));
    ASSERT_EQ(f.delays, std::vector<int>{BusyDialogGate::kDelayMs});
    f.keyboard = &clicked;
    f.gate.end();
    f.timers.at(0)();
    EXPECT_TRUE(f.shown.isEmpty());
    EXPECT_EQ(f.hides, 0);
    EXPECT_TRUE(f.givenBack.empty()) << "a click made during the work stands";
    EXPECT_FALSE(f.gate.shown());

    f.gate.begin(QStringLiteral("正在下发参数…"));
    f.keyboard = nullptr;
    f.gate.end();
    EXPECT_EQ(f.givenBack, std::vector<QWidget *>{&clicked});
}

// A work still running after the delay shows the dialog; its end hides it and gives the keyboard back to the widget
// that had it, or to the window (null) when that widget is gone.
TEST(BusyDialogGate, ALongWorkShowsTheDialogAndItsEndGivesTheKeyboardBack) {
    GateFixture f;
    auto field = std::make_unique<QLineEdit>();
    f.keyboard = field.get();
    f.gate.begin(QStringLiteral("正在切换工作模式…"));
    f.timers.at(0)();
    EXPECT_EQ(f.shown, QStringList{QStringLiteral("正在切换工作模式…")});
    EXPECT_TRUE(f.gate.shown());
    f.keyboard = nullptr; // the dialog took it
    f.gate.end();
    EXPECT_EQ(f.hides, 1);
    EXPECT_EQ(f.givenBack, std::vector<QWidget *>{field.get()});
    EXPECT_FALSE(f.gate.shown());

    f.gate.begin(QStringLiteral("正在下发参数…"));
    f.timers.at(1)();
    field.reset();
    f.gate.end();
    EXPECT_EQ(f.hides, 2);
    EXPECT_EQ(f.givenBack.back(), nullptr);
}

// Works that overlap share the dialog: it shows the newest text and hides with the last of them; a timer left from an
// earlier round never shows the dialog of a later one before its own delay; an end without a work does nothing.
TEST(BusyDialogGate, OverlappingWorksShareOneDialog) {
    GateFixture f;
    QLineEdit field;
    f.keyboard = &field;
    f.gate.begin(QStringLiteral("一"));
    f.gate.begin(QStringLiteral("二"));
    EXPECT_EQ(f.timers.size(), 1u) << "one delay for the works under way";
    f.timers.at(0)();
    EXPECT_EQ(f.shown, QStringList{QStringLiteral("二")});
    f.gate.begin(QStringLiteral("三"));
    EXPECT_EQ(f.shown.back(), QStringLiteral("三")) << "the dialog shows the newest text";
    f.gate.end();
    f.gate.end();
    EXPECT_EQ(f.hides, 0);
    EXPECT_EQ(f.gate.running(), 1);
    f.gate.end();
    EXPECT_EQ(f.hides, 1);
    f.gate.end();
    EXPECT_EQ(f.hides, 1);
    EXPECT_EQ(f.gate.running(), 0);

    f.gate.begin(QStringLiteral("四"));
    f.gate.end();
    f.gate.begin(QStringLiteral("五"));
    const int shownBefore = f.shown.size();
    f.timers.at(1)(); // the first of these two rounds
    EXPECT_EQ(f.shown.size(), shownBefore);
    f.timers.at(2)();
    EXPECT_EQ(f.shown.back(), QStringLiteral("五"));
    f.gate.end();
    EXPECT_EQ(f.hides, 2);
}
