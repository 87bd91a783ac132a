// Levelling the ground and the owner's side profile of the uncorrected points.
#include "OverheadTestApp.h"

#include "editors/OverheadGeometry.h"
#include "editors/OverheadGroundLevel.h"
#include "editors/OverheadSideProfile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

constexpr double kPi = 3.14159265358979323846;

OverheadProfilePoint at(double x, double y, double z)
{
    OverheadProfilePoint p;
    p.x = x;
    p.y = y;
    p.z = z;
    return p;
}

// A floor about 3 m x 2 m around z = 500 tilted by `tiltX`/`tiltY` degrees, 1 mm of noise, with crates standing on
// it that make up `clutter` of the points.
struct TiltedFloor {
    // Holds floor and crate points mixed, as the levelling receives them; the second list repeats
    // just the floor points, so the result can be measured without the crates.
    OverheadPointList points;
    std::vector<OverheadProfilePoint> floor;
    double normal[3];
};

// With tilts 3 and -2 the slopes are about -0.0349 in x and -0.0524 in y, so the floor at (1500,
// 1000) lies near 500 - 52.4 - 52.4 = 395.2.
TiltedFloor tiltedFloor(double tiltX, double tiltY, double clutter, int count)
{
    TiltedFloor scene;
    const double ax = tiltX * kPi / 180.0, ay = tiltY * kPi / 180.0;
    // Height of the floor at (x, y): z = 500 + x tan(ay) - y tan(ax).
    const double sx = std::tan(ay), sy = -std::tan(ax);
    const double length = std::sqrt(sx * sx + sy * sy + 1.0);
    scene.normal[0] = -sx / length;
    scene.normal[1] = -sy / length;
    scene.normal[2] = 1.0 / length;
    // A fixed seed gives the same scene for the same arguments on each run, so a failure can be
    // repeated.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> across(-1500.0, 1500.0), along(-1000.0, 1000.0), noise(-1.0, 1.0),
        unit(0.0, 1.0), crate(50.0, 700.0);
    for (int i = 0; i < count; ++i) {
        const double x = across(random), y = along(random);
        const double ground = 500.0 + x * sx + y * sy;
        // Crates only ever add height, 50 to 700 above the floor, so they do not average out: at a
        // share of 0.35 a plain mean would sit about 130 mm too high.
        if (unit(random) < clutter) {
            scene.points.push_back(at(x, y, ground + crate(random)));
        } else {
            scene.points.push_back(at(x, y, ground + noise(random)));
            scene.floor.push_back(scene.points.back());
        }
    }
    return scene;
}

// Values that differ from a default correction, so a test can tell an untouched correction from
// one that was reset.
OverheadViewCorrection marker()
{
    OverheadViewCorrection c;
    c.pivotX = 11;
    c.rz = 33;
    return c;
}

// Exact comparison of all nine fields: the tests ask for an unchanged or identically repeated
// result, not a close one.
bool sameCorrection(const OverheadViewCorrection &a, const OverheadViewCorrection &b)
{
    return a.pivotX == b.pivotX && a.pivotY == b.pivotY && a.pivotZ == b.pivotZ && a.offsetX == b.offsetX &&
           a.offsetY == b.offsetY && a.offsetZ == b.offsetZ && a.rx == b.rx && a.ry == b.ry && a.rz == b.rz;
}

} // namespace

TEST(OverheadGroundLevel, TiltedClutteredFloorComesOutLevelAndRepeatable)
{
    overheadTestApp();
    // The last pair is a floor that is already level, which must pass the same checks.
    for (const auto &tilt : {std::pair<double, double>{3.0, -2.0}, {-6.0, 4.5}, {0.0, 0.0}}) {
        SCOPED_TRACE(testing::Message() << "tilt " << tilt.first << ", " << tilt.second);
        const TiltedFloor scene = tiltedFloor(tilt.first, tilt.second, 0.35, 60000);
        OverheadViewCorrection c = marker();
        QString message;
        ASSERT_TRUE(autoLevelOverheadGround(scene.points, c, message)) << message.toStdString();
        // The marker came in with rz = 33, so levelling has to clear the heading and not merely
        // leave it.
        EXPECT_EQ(c.rz, 0.0);
        EXPECT_EQ(c.offsetX, 0.0);
        EXPECT_EQ(c.offsetY, 0.0);
        // The rotation keeps the pivot in place, so this offset puts the pivot itself at height 0;
        // the pivot therefore has to lie on the fitted floor.
        EXPECT_DOUBLE_EQ(c.offsetZ, -c.pivotZ);
        EXPECT_TRUE(message.contains(QStringLiteral("自动找平："))) << message.toStdString();

        // Through the correction every floor point lies at height 0, whatever the crates.
        const OverheadMatrix m = overheadCorrectionMatrix(c);
        double worst = 0.0;
        for (const OverheadProfilePoint &p : scene.floor) {
            OverheadPoint3 out;
            ASSERT_TRUE(transformPoint(m, OverheadPoint3{p.x, p.y, p.z}, out));
            worst = std::max(worst, std::abs(out[2]));
        }
        // Noise alone accounts for up to about 1 mm. The remaining 5 mm at a corner some 1800 mm
        // from the centre allow a tilt error of roughly 0.16 degrees.
        EXPECT_LT(worst, 6.0) << "floor still tilted after levelling";

        // Same points and same starting correction: any sampling inside the fit must be
        // deterministic for the exact comparison to hold.
        OverheadViewCorrection again = marker();
        QString secondMessage;
        ASSERT_TRUE(autoLevelOverheadGround(scene.points, again, secondMessage));
        EXPECT_TRUE(sameCorrection(c, again));
        EXPECT_EQ(message, secondMessage);
    }
}

TEST(OverheadGroundLevel, TooFewPointsOrNoGroundLeaveTheCorrection)
{
    overheadTestApp();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char *what;
        int finite;
        int broken;
        bool levels;
    };
    // 100 is the smallest count that levels. The third case also has 100 entries but only 99
    // finite ones, so the limit applies to usable points.
    for (const Case &k : {Case{"99 points", 99, 0, false}, Case{"100 points", 100, 0, true},
                          Case{"100 points, one not finite", 99, 1, false}, Case{"none", 0, 0, false}}) {
        SCOPED_TRACE(k.what);
        OverheadPointList points;
        // A level grid with ten points per row, 30 mm apart, at height 250; hence the expected
        // offset of -250 and zero angles.
        for (int i = 0; i < k.finite; ++i)
            points.push_back(at(i % 10 * 30.0, i / 10 * 30.0, 250.0));
        for (int i = 0; i < k.broken; ++i)
            points.push_back(at(1.0, nan, 250.0));
        OverheadViewCorrection c = marker();
        QString message;
        EXPECT_EQ(autoLevelOverheadGround(points, c, message), k.levels);
        if (k.levels) {
            EXPECT_NEAR(c.offsetZ, -250.0, 1e-9);
            EXPECT_NEAR(c.rx, 0.0, 1e-9);
            EXPECT_NEAR(c.ry, 0.0, 1e-9);
        } else {
            EXPECT_TRUE(sameCorrection(c, marker()));
            EXPECT_EQ(message, QStringLiteral("自动找平失败：有效点云不足 100 点"));
        }
    }

    // Two walls and nothing else: planes flat enough to be ground catch only a few points of them.
    OverheadPointList walls;
    // Odd points stand on the plane x = 0 and even ones on y = 0, with heights cycling up to 960
    // and 880, so no level plane gathers many of them.
    for (int i = 0; i < 2000; ++i)
        walls.push_back(i % 2 ? at(0.0, i * 1.0, i % 97 * 10.0) : at(i * 1.0, 0.0, i % 89 * 10.0));
    OverheadViewCorrection c = marker();
    QString message;
    EXPECT_FALSE(autoLevelOverheadGround(walls, c, message));
    EXPECT_TRUE(sameCorrection(c, marker()));
    // Only the start is compared, because the number that follows depends on the fit.
    EXPECT_TRUE(message.startsWith(QStringLiteral("自动找平失败：地面内点仅 "))) << message.toStdString();
}

TEST(OverheadGroundLevel, OwnerProfileThinsLargeSelections)
{
    overheadTestApp();
    // Even points red at z 100, odd points blue at z 800: when every second point is skipped no blue is drawn.
    auto countBlue = [](int count) {
        OverheadPointList points;
        for (int i = 0; i < count; ++i) {
            // x repeats from 0 to 99.9 and y is constant, so all points fall inside the footprint
            // below and the count alone decides what is thinned.
            OverheadProfilePoint p = at(i % 1000 * 0.1, 5.0, i % 2 ? 800.0 : 100.0);
            (i % 2 ? p.b : p.r) = 255;
            points.push_back(p);
        }
        OverheadBox box;
        box.xMax = 100;
        box.yMax = 10;
        const QImage image = renderOverheadSideProfile(points, box, true);
        // A pixel counts only when it is strongly blue with little red, so the red points and pale
        // frame colours stay out.
        int blue = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                blue += qBlue(image.pixel(x, y)) > 150 && qRed(image.pixel(x, y)) < 60 ? 1 : 0;
        return blue;
    };
    // Taking every second point from index 0 keeps only even, red ones. A step of 3 would reach
    // index 3 and draw blue again, so the second check also pins the step.
    EXPECT_GT(countBlue(23998), 0) << "below 24000 every point is drawn";
    EXPECT_EQ(countBlue(30000), 0) << "above it every second one";

    // A footprint holding nothing keeps only the frame; a zero-width one is still drawn.
    OverheadPointList one{at(10, 10, 300)};
    OverheadBox away;
    // Far from the single point at x = 10, so nothing falls inside.
    away.xMin = away.xMax = 500;
    const QImage empty = renderOverheadSideProfile(one, away, false);
    EXPECT_EQ(empty.size(), QSize(360, 170));
    OverheadBox line;
    // The point sits exactly on both x bounds, so it is found only if the bounds are inclusive.
    line.xMin = line.xMax = 10;
    line.yMax = 20;
    EXPECT_NE(renderOverheadSideProfile(one, line, true), empty);
}
