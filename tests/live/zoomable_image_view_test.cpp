/*
 * Sends hand-made mouse, wheel and context menu events to a ZoomableImageView and checks its
 * scale, offset, signals and painted pixels. The events are delivered synchronously, so results
 * can be read right after each call. The view is 640 by 480, and pictures are chosen so that scale
 * and offset are easy to work out: one of the same size gives scale 1 and offset 0, which makes
 * widget and image coordinates equal. Painting is checked by grabbing the widget and counting
 * pixels of a given colour.
 */
#include "LiveTestSupport.h"

#include "live/ZoomableImageView.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>

namespace {

void mouse(QWidget *w, QEvent::Type type, QPoint pos, Qt::MouseButton button = Qt::LeftButton) {
    // Qt reports a release with the button no longer held, and a move with no causing button but
    // the held one still set. A drag is recognised from this state.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, pos, w->mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : button, held,
                      Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

void drag(QWidget *w, QPoint from, QPoint to) {
    mouse(w, QEvent::MouseButtonPress, from);
    // The halfway move makes the drag arrive in steps, as a real one does.
    mouse(w, QEvent::MouseMove, (from + to) / 2);
    mouse(w, QEvent::MouseMove, to);
    mouse(w, QEvent::MouseButtonRelease, to);
}

// 120 units are one notch of a usual wheel. The accepted flag tells whether the view used the
// event or left it for a parent.
bool wheel(QWidget *w, QPoint pos, QPoint angle) {
    QWheelEvent event(pos, w->mapToGlobal(pos), QPoint(), angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(w, &event);
    return event.isAccepted();
}

bool rightClick(QWidget *w, QPoint pos) {
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, w->mapToGlobal(pos));
    QApplication::sendEvent(w, &event);
    return event.isAccepted();
}

QImage filled(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::black);
    return image;
}

class ImageView : public ::testing::Test {
protected:
    void SetUp() override { view.resize(640, 480); }
    ZoomableImageView view;
    // Declared after view because members are initialised in that order and the spy needs an
    // existing sender.
    QSignalSpy scaleSpy{&view, &ZoomableImageView::scaleChanged};
};

TEST_F(ImageView, NewImageIsFittedAndCentred) {
    view.setText(QStringLiteral("等待数据"));
    view.setImage(filled(1280, 720));
    // The tighter side decides: 640 / 1280 = 0.5 against 480 / 720 = 0.67. The picture is then 360
    // high, leaving (480 - 360) / 2 = 60 above it.
    EXPECT_DOUBLE_EQ(view.scale(), 0.5);
    EXPECT_EQ(view.offset(), QPointF(0, 60));
    EXPECT_EQ(view.zoomText(), QStringLiteral("50%"));
    EXPECT_TRUE(view.text().isEmpty());
    ASSERT_EQ(scaleSpy.count(), 1);
    EXPECT_DOUBLE_EQ(scaleSpy.at(0).at(0).toDouble(), 0.5);

    // Fitted views follow the widget size.
    view.show();
    view.resize(320, 480);
    EXPECT_DOUBLE_EQ(view.scale(), 0.25);
    // 320 / 1280 = 0.25 makes the picture 180 high, and (480 - 180) / 2 = 150.
    EXPECT_EQ(view.offset(), QPointF(0, 150));
}

TEST_F(ImageView, ZoomKeepsThePointUnderTheCursorAndStopsAtItsLimits) {
    view.setImage(filled(640, 480));
    const QPoint cursor(100, 80);
    ASSERT_TRUE(wheel(&view, cursor, QPoint(0, 120)));
    EXPECT_DOUBLE_EQ(view.scale(), 1.15);
    // Mapping the cursor back through offset and scale must give the image point that was there
    // before, (100, 80). With scale 1.15 the offset becomes (-15, -12).
    EXPECT_NEAR((cursor.x() - view.offset().x()) / view.scale(), 100, 1e-9);
    EXPECT_NEAR((cursor.y() - view.offset().y()) / view.scale(), 80, 1e-9);
    EXPECT_FALSE(view.autoFit());

    // Far more steps than the upper limit needs, so the scale must stop exactly there.
    for (int i = 0; i < 60; ++i) view.zoomIn();
    EXPECT_DOUBLE_EQ(view.scale(), 20.0);
    EXPECT_EQ(view.zoomText(), QStringLiteral("2000%"));
    int emitted = scaleSpy.count();
    view.zoomIn();
    EXPECT_EQ(scaleSpy.count(), emitted) << "nothing is emitted at the limit";

    for (int i = 0; i < 80; ++i) view.zoomOut();
    EXPECT_DOUBLE_EQ(view.scale(), 0.05);
    emitted = scaleSpy.count();
    view.zoomOut();
    EXPECT_EQ(scaleSpy.count(), emitted);

    // A purely horizontal wheel is passed on untouched.
    EXPECT_FALSE(wheel(&view, cursor, QPoint(120, 0)));
    EXPECT_DOUBLE_EQ(view.scale(), 0.05);

    mouse(&view, QEvent::MouseButtonDblClick, cursor);
    // The double click fits the picture again, which is scale 1 for a picture of the widget's
    // size.
    EXPECT_DOUBLE_EQ(view.scale(), 1.0);
    EXPECT_TRUE(view.autoFit());
}

TEST_F(ImageView, SelectionReportsInclusivePixelsEitherWay) {
    QSignalSpy spy(&view, &ZoomableImageView::regionSelected);
    view.setImage(filled(640, 480)); // scale 1, offset 0
    view.setSelectionEnabled(true);
    EXPECT_EQ(view.cursor().shape(), Qt::CrossCursor);

    // The first drag runs right to left and the second left to right over the same area. Both must
    // report the same ordered corners, followed by the picture size.
    drag(&view, QPoint(100, 50), QPoint(40, 90));
    drag(&view, QPoint(40, 50), QPoint(100, 90));
    drag(&view, QPoint(10, 10), QPoint(12, 40)); // 2 pixels wide: a click, not a selection
    drag(&view, QPoint(10, 10), QPoint(40, 12));
    drag(&view, QPoint(600, 400), QPoint(900, 900)); // clamped to the image
    ASSERT_EQ(spy.count(), 3);
    const QVariantList expected = {40, 50, 100, 90, 640, 480};
    EXPECT_EQ(spy.at(0), expected);
    EXPECT_EQ(spy.at(1), expected);
    // The far corner is inclusive, so clamping 900 gives 639 and 479, not 640 and 480.
    EXPECT_EQ(spy.at(2), (QVariantList{600, 400, 639, 479, 640, 480}));

    // Switched off in the middle of a drag: the drag ends without a selection.
    mouse(&view, QEvent::MouseButtonPress, QPoint(10, 10));
    mouse(&view, QEvent::MouseMove, QPoint(200, 200));
    view.setSelectionEnabled(false);
    EXPECT_EQ(view.cursor().shape(), Qt::OpenHandCursor);
    mouse(&view, QEvent::MouseButtonRelease, QPoint(200, 200));
    EXPECT_EQ(spy.count(), 3);
}

TEST_F(ImageView, RightClickPicksPixelsInsideTheImageOnly) {
    QSignalSpy spy(&view, &ZoomableImageView::pixelPicked);
    view.setImage(filled(1280, 720)); // scale 0.5, offset (0, 60)
    EXPECT_FALSE(rightClick(&view, QPoint(100, 100))) << "picking is off";
    view.setPixelPickEnabled(true);
    EXPECT_TRUE(rightClick(&view, QPoint(100, 100)));
    EXPECT_FALSE(rightClick(&view, QPoint(100, 30))); // above the image, in the margin
    // The picture covers rows 60 to 419, so 420 is the first row of the lower margin.
    EXPECT_FALSE(rightClick(&view, QPoint(100, 420)));
    ASSERT_EQ(spy.count(), 1);
    // Image pixel = (widget - offset) / scale: 100 / 0.5 = 200 and (100 - 60) / 0.5 = 80.
    EXPECT_EQ(spy.at(0).mid(0, 4), (QVariantList{200, 80, 1280, 720}));
    EXPECT_EQ(spy.at(0).at(4).toPoint(), view.mapToGlobal(QPoint(100, 100)));
}

TEST_F(ImageView, PannedViewKeepsItsZoomForNewFrames) {
    view.setImage(filled(640, 480));
    // Zooming in first makes the picture larger than the widget, which gives the drag room to move
    // it.
    for (int i = 0; i < 5; ++i) view.zoomIn();
    const double scale = view.scale();
    drag(&view, QPoint(300, 300), QPoint(340, 280));
    const QPointF offset = view.offset();
    EXPECT_FALSE(view.autoFit());

    view.setImage(filled(640, 480));
    EXPECT_DOUBLE_EQ(view.scale(), scale);
    EXPECT_EQ(view.offset(), offset);

    // Another size keeps the scale and is clamped into view: no margin opens on either side.
    view.setImage(filled(200, 100));
    EXPECT_DOUBLE_EQ(view.scale(), scale);
    // The smaller picture no longer fills the widget at this scale, so its space is split evenly
    // and the old pan is given up.
    EXPECT_NEAR(view.offset().x(), (640 - 200 * scale) / 2, 1e-9);
    EXPECT_NEAR(view.offset().y(), (480 - 100 * scale) / 2, 1e-9);

    view.clearImage();
    EXPECT_TRUE(view.image().isNull());
    EXPECT_DOUBLE_EQ(view.scale(), 1.0);
    EXPECT_TRUE(view.autoFit());
}

TEST_F(ImageView, MarkerIsDrawnOnlyWhileItsPixelIsInView) {
    // The colour limits are loose so that blended edge pixels count too; the black picture
    // contributes none.
    const auto magenta = [&] {
        const QImage shot = view.grab().toImage();
        int count = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                count += c.red() > 200 && c.green() < 60 && c.blue() > 150 ? 1 : 0;
            }
        return count;
    };
    view.setImage(filled(640, 480));
    view.setMarker(20, 20);
    EXPECT_GT(magenta(), 10);
    // Ten steps of 1.15 give a scale of about 4.05, which puts the marker near x = 600 - 580 ×
    // 4.05 = -1746, far outside the widget.
    for (int i = 0; i < 10; ++i) view.zoomAt(QPointF(600, 450), 1.15); // (20, 20) leaves the view
    EXPECT_EQ(magenta(), 0);
    view.resetView();
    EXPECT_GT(magenta(), 10);
    view.clearMarker();
    EXPECT_EQ(magenta(), 0);
}

// While drawing, the last rectangle taken stays on the picture and the hint is written over it; ending the draw
// mode takes both away.
TEST_F(ImageView, TakenRectangleAndHintStayVisibleWhileDrawing) {
    const auto count = [&](const std::function<bool(const QColor &)> &match, const QRect &area) {
        const QImage shot = view.grab().toImage();
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) n += match(shot.pixelColor(x, y)) ? 1 : 0;
        return n;
    };
    const auto blue = [](const QColor &c) { return c.blue() > 150 && c.red() < 120; };
    const auto amber = [](const QColor &c) { return c.red() > 180 && c.green() > 120 && c.blue() < 90; };
    // Spans x 200 to 400 and y 150 to 250, which is 20 pixels more on each side than the rectangle
    // dragged below.
    const QRect frameEdge(200, 150, 201, 101); // the taken rectangle's outline and a margin round it
    const QRect hintBand(0, 0, 640, 40);

    view.setImage(filled(640, 480)); // scale 1, offset 0
    view.setSelectionEnabled(true);
    view.setHint(QStringLiteral("Rectangle selection needs depth"), true);
    EXPECT_GT(count(amber, hintBand), 10);
    drag(&view, QPoint(220, 170), QPoint(380, 230));
    EXPECT_EQ(view.keptSelection(), QRect(QPoint(220, 170), QPoint(380, 230)));
    // The outline is about 2 × (160 + 60) = 440 pixels long, so 100 leaves room for blending and
    // for gaps.
    EXPECT_GT(count(blue, frameEdge), 100) << "the rectangle stays drawn after the mouse is released";

    view.setHint(QStringLiteral("written to roi_region_3d"), false);
    EXPECT_EQ(count(amber, hintBand), 0) << "an outcome that is no warning is not amber";
    view.setSelectionEnabled(false);
    EXPECT_TRUE(view.keptSelection().isNull());
    EXPECT_TRUE(view.hint().isEmpty());
    EXPECT_EQ(count(blue, frameEdge), 0);
}

} // namespace
