// The 2D slot editor driven by mouse events on a canvas of fixed size: the smallest drawable rectangle, moving a
// group, resizing by a corner, selecting by drawing over a region, the undo depth, automatic and refused IDs, the
// first region of an empty editor and the last region that cannot be deleted.
#include "editors/RgbRoiEditorDialog.h"

#include <QApplication>
#include <QKeyEvent>
#include <functional>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>

#include <gtest/gtest.h>

using rq6ui::RgbRoiEditorDialog;
using rq6ui::RgbRoiRegion;

namespace {

// Delivers one synthetic mouse event straight to the widget. sendEvent runs the handlers before it
// returns, so a test can check the result on the next line without spinning the event loop.
void send(QWidget *w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::KeyboardModifiers mods = {}) {
    // Qt reports the buttons that are down after the event: a press already includes its button,
    // while a release no longer does.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    // A move is caused by no button, so button() must be NoButton here and the dragging button
    // shows up only in the held set.
    QMouseEvent event(type, pos, w->mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : button, held, mods);
    QApplication::sendEvent(w, &event);
}

// Fixture around one shown dialog. Tests speak in image pixels and at() turns them into canvas
// points; the warning hook captures this, so an Editor has to stay where it was built.
struct Editor {
    RgbRoiEditorDialog dialog;
    std::vector<QString> warnings;

    explicit Editor(QSize image, std::vector<RgbRoiRegion> regions = {}, const QString &select = {}) {
        // Zoom 1 for a 1280 x 720 image: canvas = image + the 8 px margin on each side.
        dialog.canvas()->setFixedSize(1296, 736);
        // Only the title of a warning is kept, which lets a test count the warnings and tell them
        // apart without a message box waiting for an answer.
        dialog.showWarning = [this](const QString &title, const QString &) { warnings.push_back(title); };
        dialog.show();
        QImage picture(image, QImage::Format_RGB32);
        // A QImage built from size and format has uninitialised pixels, so it is filled before
        // use.
        picture.fill(Qt::darkGray);
        dialog.setImage(picture);
        dialog.setRegions(regions, select);
    }
    QPoint at(int x, int y) const { return dialog.canvasPointOfPixel({x, y}); }
    QWidget *canvas() const { return dialog.canvas(); }
    // Plain press, move, release gesture. The extra move to the midpoint gives the canvas an
    // intermediate position, and the release comes at the same point as the last move, so that
    // point decides the final rectangle.
    void drag(QPoint from, QPoint to, Qt::KeyboardModifiers mods = {}) {
        send(canvas(), QEvent::MouseButtonPress, from, Qt::LeftButton, mods);
        send(canvas(), QEvent::MouseMove, (from + to) / 2, Qt::LeftButton, mods);
        send(canvas(), QEvent::MouseMove, to, Qt::LeftButton, mods);
        send(canvas(), QEvent::MouseButtonRelease, to, Qt::LeftButton, mods);
    }
    void click(QPoint p, Qt::KeyboardModifiers mods = {}) {
        send(canvas(), QEvent::MouseButtonPress, p, Qt::LeftButton, mods);
        send(canvas(), QEvent::MouseButtonRelease, p, Qt::LeftButton, mods);
    }
};

// The same text fills the first two fields. It goes through fromLatin1, so pass ASCII only. The
// rectangle is x, y, width, height, unlike the corner pairs used in some expectations below.
RgbRoiRegion region(const char *id, QRect rect) { return {QString::fromLatin1(id), QString::fromLatin1(id), rect, Qt::red, {}}; }

} // namespace

TEST(RgbRoiEditor, SmallestDrawableRectangleInAnEmptyEditor) {
    struct Case {
        QSize image;
        QPoint from, to;
        bool kept;
    };
    // The limit depends on the image size: 52 x 29 is the least for 1280 x 720, yet 3 x 3 is
    // enough for 50 x 50. Each refused row is one pixel short in a single direction, so both
    // directions are pinned separately.
    const Case cases[] = {
        {{1280, 720}, {100, 100}, {151, 128}, true},  // 52 x 29
        {{1280, 720}, {100, 100}, {150, 128}, false}, // 51 wide
        {{1280, 720}, {100, 100}, {151, 127}, false}, // 28 high
        {{50, 50}, {10, 10}, {12, 12}, true},         // 3 x 3
        {{50, 50}, {10, 10}, {11, 12}, false},
    };
    for (const Case &c : cases) {
        // A new editor for each row keeps a rectangle accepted earlier from giving the next row a
        // non-empty start.
        Editor e(c.image);
        e.drag(e.at(c.from.x(), c.from.y()), e.at(c.to.x(), c.to.y()));
        const auto regions = e.dialog.regions();
        // This must be an ASSERT: it leaves the test on a wrong count, before regions[0] is read
        // from a vector that may be empty.
        ASSERT_EQ(regions.size(), c.kept ? 1u : 0u) << c.image.width() << " " << c.to.x();
        if (!c.kept) continue;
        // A QRect made from two points includes both corner pixels, so 100 to 151 is 52 wide, not
        // 51.
        EXPECT_EQ(regions[0].rect, QRect(c.from, c.to));
        EXPECT_EQ(regions[0].id, QStringLiteral("01"));
        EXPECT_EQ(e.dialog.selection(), std::vector<int>{0});
    }
}

TEST(RgbRoiEditor, GroupMoveStopsAtTheBorderForTheWholeGroup) {
    Editor e({1280, 720}, {region("A", {10, 10, 50, 50}), region("B", {100, 10, 50, 50})}, "A");
    // Ctrl adds B to the selection that the constructor started with A, giving a group of two.
    e.click(e.at(120, 30), Qt::ControlModifier);
    ASSERT_EQ(e.dialog.selection(), (std::vector<int>{0, 1}));
    // The drag asks for (-50, -5), but A starts at x = 10 and can go left by 10 only. The whole
    // group therefore moves by (-10, -5), which keeps the 90 pixels between A and B.
    e.drag(e.at(120, 30), e.at(70, 25));
    const auto r = e.dialog.regions();
    EXPECT_EQ(r[0].rect, QRect(0, 5, 50, 50)) << "A reached the left border";
    EXPECT_EQ(r[1].rect, QRect(90, 5, 50, 50)) << "B moved by as much as A could";
    // A Ctrl click takes a selected region out again; with none left the ID field is off.
    e.click(e.at(120, 30), Qt::ControlModifier);
    // After the move B covers x 90 to 139 and A covers 0 to 49, so these two points still hit B
    // and A.
    e.click(e.at(20, 20), Qt::ControlModifier);
    EXPECT_TRUE(e.dialog.selection().empty());
    EXPECT_FALSE(e.dialog.findChild<QLineEdit *>(QStringLiteral("rgbSlotId"))->isEnabled());
}

TEST(RgbRoiEditor, CornerResizeKeepsTheOppositeCornerAndAtLeastThreePixels) {
    Editor e({1280, 720}, {region("A", {100, 100, 100, 100})}, "A");
    // The rectangle covers pixels 100 to 199, so its outer edge lies at 200; at zoom 1 the margin
    // of 8 is added to that. at() is not used because the grip sits on the edge, not on a pixel of
    // the region.
    const QPoint bottomRight(8 + 200, 8 + 200); // the widget corner of the selected rectangle
    // The gesture is sent event by event rather than through drag(), so the rectangle can be
    // checked while the button is still down.
    send(e.canvas(), QEvent::MouseButtonPress, bottomRight, Qt::LeftButton);
    send(e.canvas(), QEvent::MouseMove, e.at(250, 260), Qt::LeftButton);
    EXPECT_EQ(e.dialog.regions()[0].rect, QRect(QPoint(100, 100), QPoint(250, 260)));
    // Pixels 100 to 101 make 2 x 2, below the minimum of 3. The move is ignored and the last valid
    // rectangle stays, rather than being clamped to 3 x 3.
    send(e.canvas(), QEvent::MouseMove, e.at(101, 101), Qt::LeftButton);
    EXPECT_EQ(e.dialog.regions()[0].rect, QRect(QPoint(100, 100), QPoint(250, 260))) << "2 x 2 is refused";
    // The pointer passes the fixed corner at (100, 100), which turns from top left into bottom
    // right; the result spans 40 to 100 by 50 to 100.
    send(e.canvas(), QEvent::MouseMove, e.at(40, 50), Qt::LeftButton);
    send(e.canvas(), QEvent::MouseButtonRelease, e.at(40, 50), Qt::LeftButton);
    EXPECT_EQ(e.dialog.regions()[0].rect, QRect(QPoint(40, 50), QPoint(100, 100))) << "crossing the anchor flips";
}

TEST(RgbRoiEditor, DrawingOverARegionSelectsItInsteadOfDrawing) {
    Editor e({1280, 720}, {region("A", {10, 10, 50, 50}), region("B", {300, 300, 100, 100})}, "A");
    e.dialog.findChild<QPushButton *>(QStringLiteral("rgbAddMode"))->setChecked(true);
    // The press lands inside B with add mode on. It must replace the selection of A by B, at index
    // 1, and leave the region count alone.
    e.click(e.at(350, 350));
    EXPECT_EQ(e.dialog.regions().size(), 2u);
    EXPECT_EQ(e.dialog.selection(), std::vector<int>{1});
    // This start point is over no region, and 101 x 101 is above the drawing minimum, so a third
    // region is expected.
    e.drag(e.at(600, 100), e.at(700, 200));
    EXPECT_EQ(e.dialog.regions().size(), 3u) << "add mode stays on for the next rectangle";
}

TEST(RgbRoiEditor, UndoKeepsTheLastSixtyFourEdits) {
    Editor e({1280, 720}, {region("A", {10, 10, 50, 50})}, "A");
    auto *id = e.dialog.findChild<QLineEdit *>(QStringLiteral("rgbSlotId"));
    for (int i = 1; i <= 70; ++i) {
        id->setText(QStringLiteral("E%1").arg(i));
        // setText does not emit editingFinished, so the signal is raised by hand to commit the
        // text. Each commit is one undo step.
        emit id->editingFinished();
    }
    ASSERT_EQ(e.dialog.regions()[0].id, QStringLiteral("E70"));
    auto *undo = e.dialog.findChild<QPushButton *>(QStringLiteral("rgbUndo"));
    int undone = 0;
    // The button going disabled marks the end of the history. The bound of 100 ends the loop
    // should the button stay enabled.
    while (undo->isEnabled() && undone < 100) {
        undo->click();
        ++undone;
    }
    EXPECT_EQ(undone, RgbRoiEditorDialog::kUndoDepth);
    // 70 edits minus 64 undone steps leads back to E6; the original A and E1 to E5 can no longer
    // be reached.
    EXPECT_EQ(e.dialog.regions()[0].id, QStringLiteral("E6"));
}

TEST(RgbRoiEditor, AutomaticIdsAndRefusedIds) {
    Editor e({1280, 720}, {region("01", {10, 10, 50, 50}), region("02", {100, 10, 50, 50})}, "01");
    // "03" belongs to no region in this editor, yet it counts as used: 01 and 02 are regions and
    // 03 is taken, so the next automatic ID is 04.
    e.dialog.setTakenIds({QStringLiteral("03")});
    EXPECT_EQ(e.dialog.generateSlotId(), QStringLiteral("04"));

    // In order: one character over the limit of 64, a blank inside, two refused names, an ID taken
    // outside the editor, the ID of the other region, and an empty ID.
    const QString refused[] = {QString(65, QLatin1Char('a')), QStringLiteral("a b"), QStringLiteral("ret_code"),
                               QStringLiteral("A1__occupancy"), QStringLiteral("03"), QStringLiteral("02"),
                               QString()};
    // The second argument is the index of the region being named; its own ID does not count as a
    // duplicate, while that of region 1 does.
    for (const QString &id : refused) EXPECT_FALSE(e.dialog.isSlotIdValid(id, 0)) << id.toStdString();
    EXPECT_TRUE(e.dialog.isSlotIdValid(QString(64, QLatin1Char('a')), 0));
    EXPECT_TRUE(e.dialog.isSlotIdValid(QStringLiteral("01"), 0)) << "a region keeps its own ID";

    // The ID field refuses and restores; an empty field takes the automatic ID.
    auto *id = e.dialog.findChild<QLineEdit *>(QStringLiteral("rgbSlotId"));
    id->setText(QStringLiteral("ret_code"));
    emit id->editingFinished();
    EXPECT_EQ(e.dialog.regions()[0].id, QStringLiteral("01"));
    EXPECT_EQ(id->text(), QStringLiteral("01"));
    id->setText(QString());
    // An empty ID is invalid for isSlotIdValid, but in the field it requests an automatic one. The
    // region's current 01 counts as used too, so it becomes 04 instead of getting 01 back.
    emit id->editingFinished();
    EXPECT_EQ(e.dialog.regions()[0].id, QStringLiteral("04"));
}

TEST(RgbRoiEditor, OkRefusesABadIdOrRectangle) {
    struct Case {
        RgbRoiRegion region;
        bool accepted;
    };
    // OK applies a lower limit than drawing does: 3 x 3 passes here in a 1280 x 720 image, where a
    // drawn rectangle needs 52 x 29. A width of 2 fails even though the height is ample.
    const Case cases[] = {
        {region("ret_code", {10, 10, 50, 50}), false},
        {region("A1", {10, 10, 2, 50}), false},
        {region("A1", {10, 10, 3, 3}), true},
    };
    for (const Case &c : cases) {
        Editor e({1280, 720}, {c.region}, {});
        e.dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        EXPECT_EQ(e.dialog.result() == QDialog::Accepted, c.accepted) << c.region.id.toStdString();
        EXPECT_EQ(e.warnings.size(), c.accepted ? 0u : 1u);
        if (!c.accepted) {
            EXPECT_EQ(e.warnings[0], QString::fromUtf8("区域无效"));
        }
    }
}

TEST(RgbRoiEditor, TheLastRegionCannotBeDeleted) {
    Editor e({1280, 720}, {region("A", {10, 10, 50, 50}), region("B", {100, 10, 50, 50})}, "B");
    auto *remove = e.dialog.findChild<QPushButton *>(QStringLiteral("rgbDelete"));
    ASSERT_TRUE(remove->isEnabled());
    remove->click();
    ASSERT_EQ(e.dialog.regions().size(), 1u);
    EXPECT_EQ(e.dialog.regions()[0].id, QStringLiteral("A"));
    // The selection moves to the remaining region, so deletion is disabled because one region is
    // left and not because nothing is selected.
    EXPECT_EQ(e.dialog.selection(), std::vector<int>{0});
    EXPECT_FALSE(remove->isEnabled());
    // Calling the method directly bypasses the disabled button, so the method itself has to
    // refuse.
    e.dialog.deleteSelected();
    EXPECT_EQ(e.dialog.regions().size(), 1u);
}

// Cancel, Escape and the close button over changed regions ask the owner first; the default answer keeps the editor open with the change, an untouched editor closes unasked.
TEST(RgbRoiEditor, ClosingOverChangedRegionsAsksFirst) {
    // Each way out is wrapped in a function taking the dialog, so all of them go through the same
    // three passes below.
    const struct {
        const char *name;
        std::function<void(RgbRoiEditorDialog &)> leave;
    } roads[] = {
        {"Escape", [](RgbRoiEditorDialog &d) {
             QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QApplication::sendEvent(&d, &key);
         }},
        {"close button", [](RgbRoiEditorDialog &d) { d.close(); }},
        {"Cancel", [](RgbRoiEditorDialog &d) {
             d.findChild<QDialogButtonBox *>(QStringLiteral("rgbEditorButtons"))->button(QDialogButtonBox::Cancel)->click();
         }},
    };
    for (const auto &road : roads) {
        SCOPED_TRACE(road.name);
        Editor e({1280, 720}, {region("A", {10, 10, 50, 50})}, "A");
        int asked = 0;
        bool answer = false;
        // Both variables are captured by reference, so changing answer later changes the reply
        // without installing the hook again.
        e.dialog.mayDiscardEdits = [&](QWidget *) {
            ++asked;
            return answer;
        };
        road.leave(e.dialog);
        EXPECT_EQ(asked, 0) << "nothing changed";
        EXPECT_FALSE(e.dialog.isVisible());

        // The first pass hid the dialog. It is shown again so that the visibility checks below
        // tell staying open from closing.
        e.dialog.show();
        auto *id = e.dialog.findChild<QLineEdit *>(QStringLiteral("rgbSlotId"));
        id->setText(QStringLiteral("B"));
        emit id->editingFinished();
        road.leave(e.dialog);
        EXPECT_EQ(asked, 1);
        EXPECT_TRUE(e.dialog.isVisible());
        EXPECT_EQ(e.dialog.regions()[0].id.toStdString(), "B");
        // The refused attempt left the edit in place, so the next one asks again, and this time
        // the dialog closes.
        answer = true;
        road.leave(e.dialog);
        EXPECT_EQ(asked, 2);
        EXPECT_FALSE(e.dialog.isVisible());
    }
}
