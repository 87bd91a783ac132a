/*
 * Paints GroundCloudView widgets off screen and checks them by counting pixels of exact colours
 * and by reading back scale, centre and angle. Clouds are built point by point, handed over with
 * setCloud and drawn by grabbing the widget, which fills the cached image that the counts use.
 * Mouse and wheel input is sent as synthetic events. The tests that compare scale or centre with
 * the fitted view render once first, so that they start from a finished fit.
 */
#include "calibration/GroundCloudView.h"

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace rq6ui;

namespace {

// Has to equal the view's own background exactly, since the tests for empty views compare whole
// pixels with it.
const QRgb kBackground = qRgb(11, 18, 29);
// Pure colours that match neither background nor grid. Counting them works only while points are
// drawn unblended, without smoothing.
const QRgb kRed = qRgb(255, 0, 0), kGreen = qRgb(0, 255, 0), kBlue = qRgb(0, 0, 255);

class GroundCloudViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A widget needs a QApplication, and a process may hold only one, so an existing one is
        // reused.
        if (!qApp) {
            // QApplication keeps references to argc and argv, so they must live as long as it
            // does; locals on the stack would dangle.
            static int argc = 1;
            static char name[] = "ground_cloud_view_test";
            static char *argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
    }
};

void add(tarNel::ColorCloud &cloud, float x, float y, float z, QRgb colour) {
    pcl::PointXYZRGB p;
    p.x = x;
    p.y = y;
    p.z = z;
    p.r = std::uint8_t(qRed(colour));
    p.g = std::uint8_t(qGreen(colour));
    p.b = std::uint8_t(qBlue(colour));
    cloud.push_back(p);
}

int count(const QImage &image, QRgb colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixel(x, y) == colour ? 1 : 0;
    return n;
}

// Renders the view as a paint event would and returns the cached image.
QImage rendered(GroundCloudView &view) {
    view.grab();
    return view.renderedImage();
}

// Follows Qt's convention for mouse events: a move names no triggering button but lists the held
// one, and a release no longer lists it as held.
void drag(GroundCloudView &view, Qt::MouseButton button, QPoint from, QPoint to) {
    QMouseEvent press(QEvent::MouseButtonPress, from, button, button, Qt::NoModifier);
    QApplication::sendEvent(&view, &press);
    QMouseEvent move(QEvent::MouseMove, to, Qt::NoButton, button, Qt::NoModifier);
    QApplication::sendEvent(&view, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, to, button, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &release);
}

// delta is the angle delta, where 120 is one notch of a common wheel. The pixel delta stays empty.
void wheel(GroundCloudView &view, QPoint delta) {
    QWheelEvent event(QPointF(50, 50), QPointF(50, 50), QPoint(), delta, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &event);
}

} // namespace

TEST_F(GroundCloudViewTest, EmptyCloudShowsOnlyCaptionAndNotice) {
    // A view that never got a cloud and one given an empty cloud must look the same.
    for (bool null : {true, false}) {
        GroundCloudView view(GroundCloudView::Front);
        view.resize(240, 160);
        if (!null)
            view.setCloud(std::make_shared<tarNel::ColorCloud>());
        // The caption and the notice appear in the grabbed widget but not in the cached image, so
        // the two are checked separately. The conversion to RGB32 makes the pixels comparable with
        // the opaque background colour.
        const QImage screen = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage cache = view.renderedImage();
        EXPECT_EQ(count(cache, kBackground), cache.width() * cache.height()); // no grid, no axes
        auto written = [&](QRect area) {
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    if (screen.pixel(x, y) != kBackground)
                        return true;
            return false;
        };
        EXPECT_TRUE(written(QRect(10, 8, 60, 20)));    // caption
        EXPECT_TRUE(written(QRect(60, 70, 120, 30)));  // the notice in the middle
        EXPECT_FALSE(written(QRect(10, 120, 60, 25))); // nothing else below
    }
}

// Two points on one pixel of a view: the nearer to the viewer wins whatever their order.
TEST_F(GroundCloudViewTest, NearestPointWinsPerKind) {
    // The nearer point has the larger value on the axis the view looks along: z for Top, y for
    // Front, x for Side. The other two coordinates are equal, so both points land on one pixel.
    struct Case {
        int kind;
        float near[3], far[3];
    };
    const Case cases[] = {
        {GroundCloudView::Top, {10, 20, 5}, {10, 20, 1}},
        {GroundCloudView::Front, {10, 5, 20}, {10, 1, 20}},
        {GroundCloudView::Side, {5, 10, 20}, {1, 10, 20}},
    };
    for (const Case &c : cases)
        for (bool nearFirst : {true, false}) {
            SCOPED_TRACE(testing::Message() << "kind " << c.kind << " near first " << nearFirst);
            auto cloud = std::make_shared<tarNel::ColorCloud>();
            // The blue corners fix the bounds at ±100 whatever the order of the pair, and they
            // keep the pair well inside the image.
            add(*cloud, -100, -100, -100, kBlue);
            add(*cloud, 100, 100, 100, kBlue);
            if (nearFirst)
                add(*cloud, c.near[0], c.near[1], c.near[2], kRed);
            add(*cloud, c.far[0], c.far[1], c.far[2], kGreen);
            if (!nearFirst)
                add(*cloud, c.near[0], c.near[1], c.near[2], kRed);
            GroundCloudView view(c.kind);
            view.resize(220, 180);
            view.setCloud(cloud);
            const QImage image = rendered(view);
            // A point covers exactly one pixel, so a count of 1 for red and 0 for green means the
            // far point is fully hidden.
            EXPECT_EQ(count(image, kRed), 1);
            EXPECT_EQ(count(image, kGreen), 0);
            EXPECT_EQ(count(image, kBlue), 2);
        }
}

// Points on a grid one unit apart, drawn at a scale just above one pixel per unit: every drawn point owns a pixel.
TEST_F(GroundCloudViewTest, LargeCloudsAreSampled) {
    struct Case {
        // The first case is one point short of a full 300 × 200 grid and is drawn whole. The
        // second fills 400 × 300 and only half of its 120000 points are drawn.
        int cols, rows, points, drawn;
    };
    for (const Case c : {Case{300, 200, 59999, 59999}, Case{400, 300, 120000, 60000}}) {
        auto cloud = std::make_shared<tarNel::ColorCloud>();
        for (int i = 0; i < c.points; ++i)
            add(*cloud, float(i % c.cols), float(i / c.cols), 1.0f, kRed);
        GroundCloudView view(GroundCloudView::Top);
        // The extra 28 pixels allow for a border. 300 columns span 299 units, so the remaining 300
        // pixels give about 1.003 pixels per unit. Below 1, neighbours would share pixels and the
        // count would fall short.
        view.resize(c.cols + 28, c.rows + 28);
        view.setCloud(cloud);
        EXPECT_EQ(count(rendered(view), kRed), c.drawn);
    }
}

TEST_F(GroundCloudViewTest, OriginAndNonFinitePointsAreNeverDrawn) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto cloud = std::make_shared<tarNel::ColorCloud>();
    add(*cloud, 0, 0, 0, kRed);
    add(*cloud, nan, 2, 1, kRed);
    add(*cloud, 3, std::numeric_limits<float>::infinity(), 1, kRed);
    add(*cloud, 1, 1, 1, kBlue);
    add(*cloud, 5, 5, 1, kBlue);
    GroundCloudView view(GroundCloudView::Top);
    view.resize(200, 150);
    view.setCloud(cloud);
    const QImage image = rendered(view);
    EXPECT_EQ(count(image, kRed), 0);
    // Both finite points must show as well: a NaN or an infinity that entered the bounds would
    // spoil the fit for them.
    EXPECT_EQ(count(image, kBlue), 2);
}

TEST_F(GroundCloudViewTest, RollSurvivesPoseChangesUntilReset) {
    auto cloud = std::make_shared<tarNel::ColorCloud>();
    add(*cloud, -100, -50, 10, kRed);
    add(*cloud, 100, 50, 10, kRed);
    GroundCloudView view(GroundCloudView::Top);
    view.resize(300, 200);
    view.setCloud(cloud);
    rendered(view);
    // These values come from the automatic fit to the points in their first pose, and later checks
    // compare against them.
    const double fittedScale = view.viewScale();
    const QPointF fittedCenter = view.viewCenter();
    // 100 pixels to the right turn the view by 1.0, or 0.01 per pixel.
    drag(view, Qt::RightButton, QPoint(50, 50), QPoint(150, 50));
    EXPECT_NEAR(view.viewAngle(), 1.0, 1e-12);
    // The pose moves the points by 500 in x, yet a view the user has turned must not re-fit: scale
    // and centre stay exactly equal.
    view.setPreviewPose(500, 0, 0, 0, 0, 30);
    rendered(view);
    EXPECT_NEAR(view.viewAngle(), 1.0, 1e-12);
    EXPECT_EQ(view.viewScale(), fittedScale);
    EXPECT_EQ(view.viewCenter(), fittedCenter);
    // The reset clears the angle and lets the view fit itself again, this time to the points as
    // the pose has moved them.
    view.resetView();
    rendered(view);
    EXPECT_EQ(view.viewAngle(), 0.0);
    EXPECT_NE(view.viewCenter(), fittedCenter); // re-fitted to the moved points
    // Untouched views follow the pose.
    view.setPreviewPose(0, 0, 0, 0, 0, 0);
    rendered(view);
    // No drag has happened since the reset, so the view re-fits by itself and returns to its first
    // centre.
    EXPECT_EQ(view.viewCenter(), fittedCenter);
    EXPECT_DOUBLE_EQ(view.viewScale(), fittedScale);
}

TEST_F(GroundCloudViewTest, PanMovesTheCentre) {
    auto cloud = std::make_shared<tarNel::ColorCloud>();
    add(*cloud, -100, -50, 10, kRed);
    add(*cloud, 100, 50, 10, kRed);
    GroundCloudView view(GroundCloudView::Top);
    view.resize(300, 200);
    view.setCloud(cloud);
    rendered(view);
    const double scale = view.viewScale();
    const QPointF before = view.viewCenter();
    // The content follows the cursor: 10 pixels right lowers the centre's x by 10 / scale. Screen
    // y grows downwards, so going from 50 to 40 moves the content up and lowers the centre's y
    // too.
    drag(view, Qt::LeftButton, QPoint(50, 50), QPoint(60, 40));
    EXPECT_NEAR(view.viewCenter().x(), before.x() - 10 / scale, 1e-9);
    EXPECT_NEAR(view.viewCenter().y(), before.y() - 10 / scale, 1e-9);
}

TEST_F(GroundCloudViewTest, ZoomStopsAtItsLimitsAndIgnoresHorizontalWheels) {
    auto cloud = std::make_shared<tarNel::ColorCloud>();
    add(*cloud, -1, -1, 1, kRed);
    add(*cloud, 1, 1, 1, kRed);
    GroundCloudView view(GroundCloudView::Side);
    view.resize(200, 150);
    view.setCloud(cloud);
    rendered(view);
    const double fitted = view.viewScale();
    // The vertical part is 0 here, which must not be taken for a step in either direction.
    wheel(view, QPoint(120, 0));
    EXPECT_EQ(view.viewScale(), fitted);
    for (int i = 0; i < 300; ++i)
        wheel(view, QPoint(0, 120));
    EXPECT_EQ(view.viewScale(), 1e7);
    // More notches than before, because the way from 1e7 down to 1e-7 covers 14 powers of ten,
    // against about five from the fitted scale up to the upper limit.
    for (int i = 0; i < 600; ++i)
        wheel(view, QPoint(0, -120));
    EXPECT_EQ(view.viewScale(), 1e-7);
    rendered(view); // the grid at the smallest scale still ends
}

TEST_F(GroundCloudViewTest, TheGridEndsFarFromTheOriginAtAnyZoom) {
    const QRgb grid = qRgb(28, 43, 62);
    // A stray point far away puts the centre where a fine grid step no longer moves a double.
    auto cloud = std::make_shared<tarNel::ColorCloud>();
    add(*cloud, 1, 1, 1, kRed);
    // The fitted centre lies near 5e11, where neighbouring doubles are about 6e-5 apart. At scale
    // 1e7 a pixel is only 1e-7 units wide, so adding a step of a few pixels gives the same number
    // again, and a loop that waits for the sum to grow would never end.
    add(*cloud, 1e12f, 1e12f, 1e12f, kGreen);
    GroundCloudView view(GroundCloudView::Top);
    view.resize(200, 150);
    view.setCloud(cloud);
    EXPECT_GT(count(rendered(view), grid), 0) << "the fitted view shows its grid";
    // 400 notches in a single event, enough to reach the upper limit at once.
    wheel(view, QPoint(0, 120 * 400));
    // Fatal, since the rendering below proves nothing unless the limit was reached.
    ASSERT_EQ(view.viewScale(), 1e7);
    EXPECT_EQ(rendered(view).size(), view.size()) << "the rendering ends";
}
