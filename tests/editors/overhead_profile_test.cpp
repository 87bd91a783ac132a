// Side profiles of a box: the Z axis always holds 0 with an 8 % margin, a flat footprint still gets 1 mm of axis.
#include "OverheadTestApp.h"

#include "editors/OverheadSideProfile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

OverheadPointsPtr pointsAtHeights(std::initializer_list<double> heights)
{
    auto list = std::make_shared<OverheadPointList>();
    double x = 10;
    for (double z : heights) {
        OverheadProfilePoint p;
        p.x = x;
        p.y = 20;
        p.z = z;
        p.r = 200;
        list->push_back(p);
        x += 10;
    }
    return list;
}

OverheadBox footprint(double x0, double x1, double y0, double y1)
{
    OverheadBox box;
    box.xMin = x0;
    box.xMax = x1;
    box.yMin = y0;
    box.yMax = y1;
    return box;
}

// The row of a column that is most green: the Z = 0 line.
int greenestRow(const QImage &image, int column)
{
    int best = -1;
    int bestScore = 0;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb c = image.pixel(column, y);
        const int score = qGreen(c) - qRed(c);
        if (score > bestScore) {
            bestScore = score;
            best = y;
        }
    }
    return bestScore > 60 ? best : -1;
}

} // namespace

TEST(OverheadProfile, AxisHoldsZeroWithMargin)
{
    overheadTestApp();
    const OverheadPointsPtr points = pointsAtHeights({100, 400, 900, 5000});
    const OverheadBox box = footprint(0, 35, 0, 100);  // the point at 5000 mm lies outside
    const OverheadProfileAxes axes = overheadProfileAxes(*points, box, true);
    ASSERT_TRUE(axes.hasPoints);
    EXPECT_NEAR(axes.zBottom, -72, 1e-9);
    EXPECT_NEAR(axes.zTop, 972, 1e-9);

    const QImage image = renderSideProfile(points, box, true, 3, 0);
    ASSERT_EQ(image.size(), QSize(360, 170));
    const double zeroY = 145 - (0 - axes.zBottom) / (axes.zTop - axes.zBottom) * 128;
    const int row = greenestRow(image, 300);
    ASSERT_GE(row, 0) << "no Z = 0 line";
    // An antialiased 1 px line on a whole row shares itself with the row above.
    EXPECT_LE(std::abs(row - zeroY), 1.5) << "near the bottom, at " << zeroY;
    EXPECT_GT(row, 130);

    // Points below the ground pull the axis down; a narrow spread keeps the 10 mm minimum margin.
    const OverheadProfileAxes low = overheadProfileAxes(*pointsAtHeights({-50, -45}), footprint(0, 100, 0, 100), false);
    EXPECT_NEAR(low.zBottom, -60, 1e-9);
    EXPECT_NEAR(low.zTop, 10, 1e-9);
}

TEST(OverheadProfile, FlatFootprintAndEmptyFootprint)
{
    overheadTestApp();
    const OverheadPointsPtr points = pointsAtHeights({100});
    const OverheadProfileAxes flat = overheadProfileAxes(*points, footprint(10, 10, 0, 50), true);
    ASSERT_TRUE(flat.hasPoints);
    EXPECT_NEAR(flat.axisMin, 9.5, 1e-12);
    EXPECT_NEAR(flat.axisMax, 10.5, 1e-12);

    const OverheadBox empty = footprint(500, 600, 500, 600);
    EXPECT_FALSE(overheadProfileAxes(*points, empty, true).hasPoints);
    for (bool alongX : {true, false}) {
        const QImage image = renderSideProfile(points, empty, alongX, 2, 0);
        EXPECT_EQ(greenestRow(image, 300), -1) << "no axes without points";
        EXPECT_EQ(image.pixel(5, 5), qRgb(16, 21, 28));
    }
    EXPECT_EQ(greenestRow(renderSideProfile(nullptr, empty, true, 2, 0), 300), -1);
}
