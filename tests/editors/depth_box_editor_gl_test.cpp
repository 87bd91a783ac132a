// The six-face box editor on a real OpenGL context (Xvfb with Mesa): the widget's rules for the box, the dialog's
// OK, preview mode, a handle drag through real mouse events and the handles in a screenshot.
#include "../live/LiveTestSupport.h"

#include "editors/DepthBoxEditorDialog.h"
#include "editors/DepthBoxEditorWidget.h"
#include "editors/DepthBoxGlCanvas.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

namespace {

// Reads the side card in face order: an even index is the lower bound of axis i / 2 and the odd
// index after it the upper bound, so spin 0 is minX and spin 1 is maxX.
std::array<double, 6> spinValues(const DepthBoxEditorWidget &w) {
    std::array<double, 6> out{};
    for (int i = 0; i < 6; ++i) out[std::size_t(i)] = w.axisSpin(i)->value();
    return out;
}

// Uses the order of spinValues() so that the two arrays compare directly. The spin boxes round to
// one decimal, so an exact match needs bounds that survive that rounding.
std::array<double, 6> bounds(const DepthBox3D &b) { return {b.minX, b.maxX, b.minY, b.maxY, b.minZ, b.maxZ}; }

// Delivery is synchronous, so the next statement can check the effect. button is what caused the
// event and buttons what is held afterwards: Left and Left for a press, NoButton and Left for a
// move, Left and NoButton for a release.
void sendMouse(QWidget *target, QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, pos, target->mapToGlobal(pos.toPoint()), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

class BoxEditor : public ::testing::Test {
protected:
    void SetUp() override {
        widget.resize(1000, 640);
        widget.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
        // Registered after show(), so reports made while the widget is built and shown are not
        // counted.
        widget.setBoxChangedCallback([this](const DepthBox3D &b) { reported.push_back(b); });
    }
    DepthBoxGlCanvas *canvas() { return widget.canvas(); }

    DepthBoxEditorWidget widget;
    std::vector<DepthBox3D> reported;
};

} // namespace

// The stages build on each other: a free box follows the first cloud, still follows the second
// after the buttons were used, and stops following once setBox() has been called.
TEST_F(BoxEditor, CloudsSnapTheBoxUntilTheCallerSetsOne) {
    widget.setCloud(makeBlock(100, 200, 1500, 100, 200, 200, 200));
    const DepthBox3D snapped = widget.box();
    // The default box starts at -500 on Z, so passing 1380 already proves that the cloud moved it.
    // An interval is enough here because the fit trims to percentiles and then adds a margin.
    EXPECT_GT(snapped.minZ, 1380);
    EXPECT_LT(snapped.minZ, 1400) << "the fit follows the block";
    EXPECT_EQ(canvas()->editor().restoreBox(), snapped);
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.back(), snapped);
    EXPECT_EQ(bounds(snapped), spinValues(widget)) << "the side card follows the box";
    EXPECT_TRUE(canvas()->isViewInitialised());

    // The fit and restore buttons and a drag keep the box free: a new cloud snaps it again.
    widget.onFitClicked();
    widget.onRestoreClicked();
    // This block lies elsewhere than the first, so a box that merely stayed put would fail the
    // next check.
    widget.setCloud(makeBlock(-400, 0, 900, 50, 200, 200, 200));
    EXPECT_NE(widget.box(), snapped);

    DepthBox3D chosen;
    chosen.minX = 0, chosen.maxX = 300, chosen.minY = -50, chosen.maxY = 50, chosen.minZ = 800, chosen.maxZ = 1000;
    widget.setBox(chosen);
    // The same block as at the start: a box that was still free would go back to snapped.
    widget.setCloud(makeBlock(100, 200, 1500, 100, 200, 200, 200));
    EXPECT_EQ(widget.box(), chosen);
    EXPECT_EQ(canvas()->editor().restoreBox(), chosen);

    // An empty cloud clears the shown one but keeps the box and the camera.
    const Eigen::Vector3d eyeBefore = canvas()->camera().eye;
    widget.setCloud(std::make_shared<tarNel::ColorCloud>());
    EXPECT_EQ(widget.box(), chosen);
    EXPECT_EQ(canvas()->camera().eye, eyeBefore);
    EXPECT_FALSE(canvas()->hasCloudPoints());
    // hasCloudPoints() has to change at once, but the named source on the canvas is polled for, so
    // it may disappear a little later.
    EXPECT_TRUE(waitUntil([&] {
        const auto names = canvas()->cloudNames();
        return std::find(names.begin(), names.end(), DepthBoxGlCanvas::kCloudSourceName) == names.end();
    }));
}

TEST_F(BoxEditor, TypedBoundsComeBackNormalisedAndMakeTheBoxUserSet) {
    widget.axisSpin(1)->setValue(500);
    // Typing 800 while maxX is 500 gives the range 800 to 500, which normalising swaps. Both spin
    // boxes are then rewritten, so the typed 800 ends up in spin 1.
    widget.axisSpin(0)->setValue(800); // minX above maxX
    EXPECT_EQ(widget.box().minX, 500);
    EXPECT_EQ(widget.box().maxX, 800);
    EXPECT_EQ(widget.axisSpin(0)->value(), 500);
    EXPECT_EQ(widget.axisSpin(1)->value(), 800);
    EXPECT_TRUE(canvas()->editor().isBoxUserSet());
    EXPECT_EQ(canvas()->editor().restoreBox(), DepthBox3D{}) << "typing does not move the restore box";
    // The size label is recognised by its whole text: X is 800 - 500 = 300, while Y and Z still
    // span the default -500 to 500.
    bool sizeShown = false;
    for (QLabel *label : widget.findChildren<QLabel *>())
        sizeShown |= label->text() == QString::fromUtf8("当前尺寸\nX 300.0 mm\nY 1000.0 mm\nZ 1000.0 mm");
    EXPECT_TRUE(sizeShown);

    widget.setCloud(makeBlock(0, 0, 1000, 10, 1, 2, 3));
    EXPECT_EQ(widget.box().maxX, 800) << "a typed box is kept when a cloud arrives";
    // Neither typing nor the cloud that came afterwards replaced the restore box, so the button
    // brings back the default one.
    widget.onRestoreClicked();
    EXPECT_EQ(widget.box(), DepthBox3D{});
}

TEST_F(BoxEditor, AHintNamingATemplateShowsTheNameAsWritten) {
    QLabel *banner = nullptr;
    for (QLabel *label : widget.findChildren<QLabel *>())
        if (label->property("role").toString() == QLatin1String("bannerMuted")) banner = label;
    ASSERT_NE(banner, nullptr);
    for (const QString &name : {QStringLiteral("<b>x</b>"), QStringLiteral("<img src=x>")}) {
        widget.setHint(name);
        EXPECT_EQ(banner->text(), name);
        // text() returns the raw string even when a label renders it as rich text, so it is the
        // format check that shows the markup appears literally.
        EXPECT_EQ(banner->textFormat(), Qt::PlainText) << name.toStdString();
    }
}

TEST_F(BoxEditor, BlankHintsKeepTheBannerAndPreviewModeLocksTheSideCard) {
    QLabel *banner = nullptr;
    for (QLabel *label : widget.findChildren<QLabel *>())
        if (label->property("role").toString() == QLatin1String("bannerMuted")) banner = label;
    ASSERT_NE(banner, nullptr);
    widget.setHint(QStringLiteral(" 选框 "));
    EXPECT_EQ(banner->text(), QStringLiteral(" 选框 "));
    // A hint of spaces only is ignored, while the one before it was stored with its outer spaces
    // untrimmed.
    widget.setHint(QStringLiteral("   "));
    EXPECT_EQ(banner->text(), QStringLiteral(" 选框 "));

    const DepthBox3D before = widget.box();
    const std::size_t notified = reported.size();
    widget.setPreviewBoxes({{DepthBox3D{}, QStringLiteral("1"), 300, -5, 40}});
    widget.setPreviewMode(true);
    EXPECT_FALSE(widget.axisSpin(0)->isEnabled());
    EXPECT_EQ(widget.box(), before);
    EXPECT_EQ(reported.size(), notified) << "preview changes do not notify";

    // A press on a handle in preview mode starts no drag.
    canvas()->setViewPreset(DepthBoxInteraction::ObliquePreset);
    // The matrix is the canvas's own, so the press lands on the +X handle and a missing drag is
    // due to preview mode, not to a missed handle.
    const auto handle = canvas()->projectToScreen(widget.box().faceCenter(1), canvas()->viewProjection());
    ASSERT_TRUE(handle.visible);
    sendMouse(canvas(), QEvent::MouseButtonPress, handle.position, Qt::LeftButton, Qt::LeftButton);
    EXPECT_FALSE(widget.isDragging());
    sendMouse(canvas(), QEvent::MouseButtonRelease, handle.position, Qt::LeftButton, Qt::NoButton);
    widget.setPreviewMode(false);
    EXPECT_TRUE(widget.axisSpin(0)->isEnabled());
}

// Recomputes the drag from the outside: project the face centre and the tip of its arm, move the
// mouse, then convert the travel along that screen line back to millimetres.
TEST_F(BoxEditor, ADragOnAProjectedHandleMovesThatFaceAlongItsArm) {
    widget.setCloud(makeBlock(0, 0, 1000, 200, 200, 200, 200));
    canvas()->setViewPreset(DepthBoxInteraction::ObliquePreset);
    const DepthBox3D start = widget.box();
    // The camera must not move between here and the comparison, because the handle, the arm tip
    // and the expected value all rest on this one matrix.
    const QMatrix4x4 vp = canvas()->viewProjection();
    const int face = 0;
    const auto centre = canvas()->projectToScreen(start.faceCenter(face), vp);
    ASSERT_TRUE(centre.visible);
    EXPECT_EQ(canvas()->pickFace(centre.position.toPoint()), face);

    sendMouse(canvas(), QEvent::MouseButtonPress, centre.position, Qt::LeftButton, Qt::LeftButton);
    ASSERT_TRUE(widget.isDragging());
    // Read after the press, since the arm belongs to the drag which that press began.
    const double arm = canvas()->editor().dragArm();
    DepthBoxPoint tipPoint = start.faceCenter(face);
    // The arm points towards +X even for the lower face, so travel along it raises minX.
    tipPoint.x += arm;
    const auto tip = canvas()->projectToScreen(tipPoint, vp);
    const QPointF axis = tip.position - centre.position;
    // At least 3 px of arm on screen (3 * 3 = 9), because the expected value divides by this
    // squared length. An arm seen end-on is dragged by vertical travel instead, and the formula
    // below would not apply.
    ASSERT_GE(QPointF::dotProduct(axis, axis), 9.0);
    const QPoint target = (centre.position + QPointF(30, 10)).toPoint();
    sendMouse(canvas(), QEvent::MouseMove, target, Qt::NoButton, Qt::LeftButton);
    // Measured between whole pixels, as the handle centre is rounded too. With an axis of (20, 0)
    // px, an arm of 90 mm and a travel of (30, 10) px, the face would move 600 / 400 * 90 = 135
    // mm.
    const QPointF d = QPointF(target) - QPointF(centre.position.toPoint());
    const double expected = start.minX + QPointF::dotProduct(d, axis) / QPointF::dotProduct(axis, axis) * arm;
    EXPECT_NEAR(widget.box().minX, expected, 1e-3);
    EXPECT_EQ(widget.box().maxX, start.maxX);
    EXPECT_EQ(widget.axisSpin(0)->value(), std::round(widget.box().minX * 10) / 10);
    sendMouse(canvas(), QEvent::MouseButtonRelease, target, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(widget.isDragging());
    EXPECT_FALSE(canvas()->editor().isBoxUserSet()) << "a drag leaves the box free for the next cloud";
}

TEST_F(BoxEditor, TheScreenshotShowsEachHandleInItsColourAtItsProjectedCentre) {
    widget.setCloud(makeBlock(0, 0, 1000, 200, 40, 40, 40, 6));
    canvas()->setViewPreset(DepthBoxInteraction::ObliquePreset);
    canvas()->editor().setHoveredFace(-1);
    // Runs the event loop so that pending repaints are done before the picture is taken.
    QTest::qWait(50);
    const QImage shot = canvas()->grab().toImage();
    // In face order -X, +X, -Y, +Y, -Z, +Z: red, green and blue pairs with the darker shade on the
    // lower face.
    const QColor fills[6] = {QColor(202, 72, 72),  QColor(255, 105, 105), QColor(58, 177, 105),
                             QColor(92, 224, 139), QColor(71, 139, 224),  QColor(91, 188, 255)};
    const QMatrix4x4 vp = canvas()->viewProjection();
    // Projected positions are in logical pixels and the image is in device pixels: at a ratio of
    // 2, point (101, 50) is read at (202, 100).
    const qreal ratio = shot.devicePixelRatio();
    for (int face = 0; face < 6; ++face) {
        const auto centre = canvas()->projectToScreen(widget.box().faceCenter(face), vp);
        ASSERT_TRUE(centre.visible) << face;
        // Labels sit to the upper right; one pixel left of and below the centre is plain handle fill.
        const QColor got = shot.pixelColor((centre.position + QPointF(-2, 2)).toPoint() * ratio);
        // A tolerance of 12 still tells the two faces of an axis apart: the reds differ by 53 in
        // the red channel, the greens by 47 and the blues by 49 in the green one.
        EXPECT_NEAR(got.red(), fills[face].red(), 12) << face;
        EXPECT_NEAR(got.green(), fills[face].green(), 12) << face;
        EXPECT_NEAR(got.blue(), fills[face].blue(), 12) << face;
    }
}

TEST(BoxEditorDialog, OkNeedsACloudWithPoints) {
    DepthBoxEditorDialog dialog;
    QStringList warnings;
    // Collects each warning as "title|text", which lets one comparison cover both parts.
    dialog.setWarningPresenter([&](QWidget *, const QString &title, const QString &text) {
        warnings << title + QLatin1Char('|') + text;
    });
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.okButton()->text(), QString::fromUtf8("完成画框"));

    dialog.okButton()->click();
    dialog.setCloud(std::make_shared<tarNel::ColorCloud>());
    dialog.okButton()->click();
    ASSERT_EQ(warnings.size(), 2);
    EXPECT_EQ(warnings.front(), QString::fromUtf8("没有点云|当前没有可用于创建检测区域的深度点云。"));
    EXPECT_TRUE(dialog.isVisible());
    // 0 is also QDialog::Rejected, so the visibility check above is what shows that the refused OK
    // did not close the dialog.
    EXPECT_EQ(dialog.result(), 0);

    dialog.setCloud(makeBlock(0, 0, 500, 50, 9, 9, 9));
    DepthBox3D inverted;
    inverted.minX = 100, inverted.maxX = 50;
    dialog.setBox(inverted);
    dialog.okButton()->click();
    EXPECT_EQ(warnings.size(), 2);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.box().minX, 50);
    EXPECT_EQ(dialog.box().maxX, 100);
}

// Escape and the close button over a typed bound ask the owner first; the default answer keeps the editor open with
// the typed bound, an untouched editor closes unasked.
TEST(BoxEditorDialog, ClosingOverATypedBoundAsksFirst) {
    // Both ways out must pass the same question, so each runs through the identical sequence on a
    // fresh dialog.
    const struct {
        const char *name;
        std::function<void(DepthBoxEditorDialog &)> leave;
    } roads[] = {
        {"Escape", [](DepthBoxEditorDialog &d) { QTest::keyClick(&d, Qt::Key_Escape); }},
        {"close button", [](DepthBoxEditorDialog &d) { d.close(); }},
    };
    for (const auto &road : roads) {
        SCOPED_TRACE(road.name);
        DepthBoxEditorDialog dialog;
        DepthBox3D box;
        box.minX = 0, box.maxX = 300, box.minY = -50, box.maxY = 50, box.minZ = 800, box.maxZ = 1000;
        dialog.setBox(box);
        int asked = 0;
        bool answer = false;
        // Returning true lets the dialog close and false keeps it open; the counter shows whether
        // the question was put at all.
        dialog.mayDiscardEdits = [&](QWidget *) {
            ++asked;
            return answer;
        };
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        road.leave(dialog);
        EXPECT_EQ(asked, 0) << "nothing changed";
        EXPECT_FALSE(dialog.isVisible());

        dialog.show();
        QDoubleSpinBox *maxX = dialog.editor()->axisSpin(1);
        maxX->setFocus();
        // Without the selection the digits would be inserted into the old number. No Enter
        // follows, so the bound has to count as an edit while the field still has the focus.
        maxX->selectAll();
        QTest::keyClicks(maxX, QStringLiteral("450"));
        road.leave(dialog);
        EXPECT_EQ(asked, 1);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(dialog.box().maxX, 450);
        // The refusal before this left the edit pending, so leaving again asks a second time and
        // now closes.
        answer = true;
        road.leave(dialog);
        EXPECT_EQ(asked, 2);
        EXPECT_FALSE(dialog.isVisible());
    }
}
