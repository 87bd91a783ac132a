// The correction matrix, its rigid inverse and the world boxes that keep boxes fixed while the view turns.
#include "editors/OverheadGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Label, class ids, mode and colours stay at their defaults, so a test sets only what it checks.
// Bounds are stored as given, neither sorted nor checked, which lets a NaN bound reach the code
// under test.
OverheadBox makeBox(double x0, double x1, double y0, double y1, double z0, double z1, const QString &name = {})
{
    OverheadBox box;
    box.name = name;
    box.xMin = x0;
    box.xMax = x1;
    box.yMin = y0;
    box.yMax = y1;
    box.zMin = z0;
    box.zMax = z1;
    return box;
}

} // namespace

TEST(OverheadRecords, DefaultsAndCopies)
{
    OverheadBox box;
    EXPECT_EQ(box.r, 255);
    EXPECT_EQ(box.g, 120);
    EXPECT_EQ(box.b, 0);
    EXPECT_EQ(box.mode, -1);
    box.label = QStringLiteral("7");
    box.classIds = {3, 1};
    // Copied after label and class ids were filled, so the checks below cover the changed values
    // and not the defaults.
    const OverheadBox copy = box;
    EXPECT_EQ(copy.label, QStringLiteral("7"));
    EXPECT_EQ(copy.classIds, (std::vector<int>{3, 1}));
    const OverheadViewData data;
    EXPECT_TRUE(data.image.isNull());
    EXPECT_EQ(data.xMin, -1000.0);
    EXPECT_EQ(data.xMax, 1000.0);
    EXPECT_EQ(data.yMin, -1000.0);
    EXPECT_EQ(data.yMax, 1000.0);
}

TEST(OverheadCorrection, RollAboutPivotAndIdentity)
{
    OverheadViewCorrection c;
    c.pivotX = 100;
    c.rx = 90;
    OverheadPoint3 out;
    // Relative to the pivot the point is (0, 0, 10). A 90 degree turn about X gives y = 0 - 10 =
    // -10 and z = 0, while x returns to 100 once the pivot is added back.
    ASSERT_TRUE(transformPoint(overheadCorrectionMatrix(c), {100, 0, 10}, out));
    EXPECT_NEAR(out[0], 100, 1e-9);
    EXPECT_NEAR(out[1], -10, 1e-9);
    EXPECT_NEAR(out[2], 0, 1e-9);

    // No angles and no offsets: the identity whatever the pivot.
    OverheadViewCorrection zero;
    zero.pivotX = 35;
    zero.pivotY = -12;
    zero.pivotZ = 900;
    // Compared exactly, without a tolerance, so taking the pivot off and adding it back must leave
    // no rounding residue.
    EXPECT_EQ(overheadCorrectionMatrix(zero), overheadIdentityMatrix());

    // Offsets translate after the rotation.
    c.offsetZ = 5;
    // The 90 degree roll is still set and brings the point to height 0, so the offset alone gives
    // 5. Applied before the roll, it would end up in y instead.
    ASSERT_TRUE(transformPoint(overheadCorrectionMatrix(c), {100, 0, 10}, out));
    EXPECT_NEAR(out[2], 5, 1e-9);
}

TEST(OverheadCorrection, RigidInverseChecksEveryCondition)
{
    // Three different angles with a pivot and an offset, so that a wrong multiplication order or a
    // dropped translation shows in the product.
    OverheadViewCorrection c;
    c.pivotX = 20;
    c.pivotY = -40;
    c.rx = 3;
    c.ry = -7;
    c.rz = 33;
    c.offsetZ = 12;
    const OverheadMatrix m = overheadCorrectionMatrix(c);
    OverheadMatrix inverse;
    ASSERT_TRUE(rigidInverse(m, inverse));
    const OverheadMatrix product = multiplyOverheadMatrices(m, inverse);
    const OverheadMatrix identity = overheadIdentityMatrix();
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(product[i], identity[i], 1e-12) << i;

    // Each case changes a single entry of the identity. Entries run row by row: 3 is the X
    // translation, 12 to 15 the last row.
    struct Case {
        const char *what;
        int index;
        double value;
        bool accepted;
    };
    // The two last-row cases bracket the tolerance between 1e-9 and 1e-7. NaN needs its own case
    // because every ordered comparison with it is false, so a plain "deviation too large" test
    // would let it through.
    const Case cases[] = {
        {"last row 1e-7", 14, 1e-7, false},
        {"last row 1e-9", 14, 1e-9, true},
        {"corner off one", 15, 1.0 + 1e-7, false},
        {"scaled rotation", 0, 1.001, false},
        {"sheared rotation", 1, 0.01, false},
        {"infinite translation", 3, std::numeric_limits<double>::infinity(), false},
        {"NaN", 6, std::nan(""), false},
    };
    for (const Case &k : cases) {
        OverheadMatrix bad = overheadIdentityMatrix();
        bad[k.index] = k.value;
        // Starts as a matrix that differs from the identity and from the bad input, so a write
        // before the refusal would be noticed.
        OverheadMatrix out = m;
        EXPECT_EQ(rigidInverse(bad, out), k.accepted) << k.what;
        if (!k.accepted) {
            EXPECT_EQ(out, m) << k.what << ": a refusal leaves the output alone";
        }
    }
}

TEST(OverheadWorldBoxes, RotationRoundTripRestoresBounds)
{
    OverheadViewCorrection c;
    c.pivotX = 50;
    c.pivotY = 50;
    c.rz = 45;
    const OverheadMatrix m = overheadCorrectionMatrix(c);
    std::vector<OverheadWorldBox> world;
    // The square is centred on the pivot, so a 45 degree turn makes it a diamond reaching half its
    // diagonal, 70.71, to each side of 50.
    OverheadBox box = makeBox(0, 100, 0, 100, 10, 20, QStringLiteral("A1"));
    box.label = QStringLiteral("old");
    box.classIds = {4};
    box.mode = 2;
    // The bounds are given in the turned view; the matrix tells which view that is, so the corners
    // can be stored in world coordinates.
    ASSERT_TRUE(appendWorldBox(world, box, m));

    const std::vector<OverheadBox> plain = boxesFromWorldBoxes(world, overheadIdentityMatrix());
    ASSERT_EQ(plain.size(), 1u);
    const double reach = 50 * std::sqrt(2.0);
    EXPECT_NEAR(plain[0].xMin, 50 - reach, 1e-9);  // -20.71
    EXPECT_NEAR(plain[0].xMax, 50 + reach, 1e-9);  // 120.71
    EXPECT_NEAR(plain[0].yMin, 50 - reach, 1e-9);
    EXPECT_NEAR(plain[0].yMax, 50 + reach, 1e-9);
    EXPECT_NEAR(plain[0].zMin, 10, 1e-9);
    EXPECT_EQ(plain[0].name, QStringLiteral("A1"));
    EXPECT_EQ(plain[0].label, QStringLiteral("old"));
    EXPECT_EQ(plain[0].classIds, std::vector<int>{4});
    EXPECT_EQ(plain[0].mode, 2);

    // Turning repeatedly never grows the box: it is always derived from the stored world corners.
    for (int i = 0; i < 5; ++i) {
        // Turning the enclosing bounds instead of the corners would widen the box with each step:
        // 100, 141.42, 200.
        const std::vector<OverheadBox> back = boxesFromWorldBoxes(world, m);
        ASSERT_EQ(back.size(), 1u);
        EXPECT_NEAR(back[0].xMin, 0, 1e-9);
        EXPECT_NEAR(back[0].xMax, 100, 1e-9);
        EXPECT_NEAR(back[0].yMin, 0, 1e-9);
        EXPECT_NEAR(back[0].yMax, 100, 1e-9);
        // The result is dropped on purpose: the call stands for turning the view back, and must
        // not disturb the stored corners.
        boxesFromWorldBoxes(world, overheadIdentityMatrix());
    }
}

TEST(OverheadWorldBoxes, ListOperationsRefuseBadInput)
{
    const OverheadMatrix identity = overheadIdentityMatrix();
    std::vector<OverheadBox> boxes;
    for (int i = 0; i < 5; ++i)
        boxes.push_back(makeBox(i, i + 1, 0, 1, 0, 1, QString::number(i)));
    OverheadBox broken = makeBox(0, std::nan(""), 0, 1, 0, 1, QStringLiteral("nan"));
    // Put in the middle, so the box after it must close the gap: six boxes go in and five come
    // out, in their old order.
    boxes.insert(boxes.begin() + 2, broken);
    std::vector<OverheadWorldBox> world = buildWorldBoxes(boxes);
    ASSERT_EQ(world.size(), 5u) << "a box with a NaN bound has no world box";

    EXPECT_FALSE(appendWorldBox(world, broken, identity));
    OverheadMatrix sheared = identity;
    sheared[1] = 0.5;
    EXPECT_FALSE(appendWorldBox(world, boxes[0], sheared));
    // With five entries, insertion accepts positions up to 5, the end, while replacement needs an
    // existing entry and stops at 4.
    EXPECT_FALSE(insertWorldBox(world, 6, boxes[0], identity));
    EXPECT_FALSE(replaceWorldBox(world, 5, boxes[0], identity));
    EXPECT_FALSE(updateWorldBoxAttributes(world, -1, boxes[0]));
    EXPECT_EQ(world.size(), 5u);

    ASSERT_TRUE(insertWorldBox(world, 5, makeBox(0, 1, 0, 1, 0, 1, QStringLiteral("end")), identity));
    EXPECT_EQ(world.back().name, QStringLiteral("end"));

    // Indices refer to the list before anything is removed; the repeated 3 and the out-of-range -1
    // and 99 have no effect. Removing 1 first and then 3 from the shortened list would take "4"
    // instead of "3".
    removeWorldBoxes(world, {3, 1, 3, -1, 99});
    std::vector<QString> names;
    for (const OverheadWorldBox &w : world)
        names.push_back(w.name);
    EXPECT_EQ(names, (std::vector<QString>{QStringLiteral("0"), QStringLiteral("2"), QStringLiteral("4"),
                                           QStringLiteral("end")}));
}

TEST(OverheadWorldBoxes, NonFiniteMappingGivesNothing)
{
    std::vector<OverheadWorldBox> world = buildWorldBoxes({makeBox(0, 1, 0, 1, 0, 1)});
    OverheadMatrix huge = overheadIdentityMatrix();
    // The stored corners are finite here; only the view matrix spoils the result, and the box is
    // left out instead of coming back with infinite bounds.
    huge[3] = std::numeric_limits<double>::infinity();
    EXPECT_TRUE(boxesFromWorldBoxes(world, huge).empty());
}
