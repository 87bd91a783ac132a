/*
 * Checks the text and JSON readers that turn typed, pasted, stored and robot-sent points into
 * numbers. Texts are split into items and fields, and the fields become a fixed set of six values,
 * which the typed and the pasted acceptance checks then judge by their norm. Stored rows keep
 * their own length of three or six. The tests share only the small builder of expected values, so
 * they can run in any order.
 */
#include "handeye/HandEyePoints.h"

#include <gtest/gtest.h>

#include <string>

using namespace rq6handeye;

namespace {

// Fills the values from the front and leaves the rest at zero, so values({1, 2, 3}) equals a point
// with three zero angles. The index is not checked, so the list must not be longer than
// PointValues.
PointValues values(std::initializer_list<float> list) {
    PointValues v{};
    std::size_t i = 0;
    for (float f : list) v[i++] = f;
    return v;
}

} // namespace

TEST(PointTexts, ItemsAndFields) {
    // The full-width semicolon and comma of Chinese keyboards must separate just as the ASCII ones
    // do.
    EXPECT_EQ(splitPointItems(QStringLiteral("1；2；3")), (QStringList{"1", "2", "3"}));
    EXPECT_EQ(splitPointItems(QStringLiteral("1,2,3; 4,5,6")), (QStringList{"1,2,3", "4,5,6"}));
    // A line end in any style ends an item, blanks around an item are cut, and items left empty
    // are dropped.
    EXPECT_EQ(splitPointItems(QStringLiteral(" a \r\nb\rc\n\n ; ")), (QStringList{"a", "b", "c"}));
    EXPECT_TRUE(splitPointItems(QStringLiteral(" ;\n ")).isEmpty());

    // Fewer than three readable positions give no point at all: "1,2" is all zeros, not 1 and 2.
    // From three on, missing fields stay zero, fields past the sixth are ignored, and an
    // unreadable field such as "x" counts as 0 without moving its neighbours.
    const struct {
        const char *text;
        PointValues expected;
    } cases[] = {
        {"1", values({})},
        {"1,2", values({})},
        {"1,2,3", values({1, 2, 3})},
        {"1，2；3;4 5", values({1, 2, 3, 4, 5})},
        {"1,2,3; 4,5,6", values({1, 2, 3, 4, 5, 6})},
        {"1 2 3 4 5 6 7 8", values({1, 2, 3, 4, 5, 6})},
        {"x, 2, 3", values({0, 2, 3})},
        {"1\t2\t3", values({1, 2, 3})},
    };
    for (const auto &c : cases) EXPECT_EQ(parsePointText(QString::fromUtf8(c.text)), c.expected) << c.text;

    EXPECT_EQ(splitCoordinateFields(QStringLiteral("1，2, 3")), (QStringList{"1", "2", "3"}));
}

TEST(PointTexts, AcceptanceNormIsTakenBySinglePrecision) {
    // The norm is 0.05 times the root of 3, about 0.087, which is too short for both checks.
    const PointValues tiny = values({0.05f, 0.05f, 0.05f});
    EXPECT_FALSE(acceptsTypedPoint(tiny));
    EXPECT_FALSE(acceptsPastedPoint(tiny));
    // Right at 0.1f the two checks differ: the typed point passes and the pasted one does not.
    // Making them share one comparison would break one of these lines.
    const PointValues edge = values({0.1f, 0, 0});
    EXPECT_TRUE(acceptsTypedPoint(edge));
    EXPECT_FALSE(acceptsPastedPoint(edge));
    // The pasted check takes in the angles too, so a row with nothing but a sixth value of 0.2
    // passes.
    EXPECT_TRUE(acceptsPastedPoint(values({0, 0, 0, 0, 0, 0.2f})));
    EXPECT_FALSE(acceptsTypedPoint(values({})));
}

TEST(PointTexts, StoredRows) {
    // The empty line and the row of four fields are dropped, since a stored row has three or six
    // fields. The last row keeps its place for "x" as a 0, which leaves three rows.
    const auto rows = parseStoredRows(QStringLiteral("1,2,3\n\n4,5,6,7,8,9\n1,2,3,4\n 10 , x ,12"));
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0], (QVector<float>{1, 2, 3}));
    EXPECT_EQ(rows[1], (QVector<float>{4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(rows[2], (QVector<float>{10, 0, 12}));
    EXPECT_TRUE(parseStoredRows(QString()).isEmpty());

    // Values are written with six significant digits and no trailing zeros, so 12.3456789 becomes
    // 12.3457. All six fields are written, even when the angles are zero.
    EXPECT_EQ(formatStoredRows({values({12.3456789f, 0.0000123f, 3}), values({-1, 0, 0, 0, 0, 1e7f})}),
              QStringLiteral("12.3457,1.23e-05,3,0,0,0\n-1,0,0,0,0,1e+07"));
    EXPECT_EQ(formatStoredRows({}), QString());
}

// Only finite values are points: a field that reads as a NaN or an infinity (also a number past the float range)
// makes the whole point fail, typed, pasted and stored alike.
TEST(PointTexts, NonFiniteFieldsMakeNoPoint) {
    // The largest float is about 3.4e38, so 1e39 and 1e300 are ordinary doubles that turn infinite
    // only in single precision.
    for (const char *bad : {"nan", "inf", "-inf", "1e39", "-1e39", "1e300"}) {
        // The bad text visits each of the six positions, because a check on the coordinates alone
        // would let a broken angle through. Positions 0 to 2 are tried in a three-field row as
        // well.
        for (int field = 0; field < 6; ++field) {
            QStringList six = {"100", "200", "300", "1", "2", "3"};
            six[field] = QString::fromLatin1(bad);
            SCOPED_TRACE(six.join(',').toStdString());
            EXPECT_FALSE(acceptsTypedPoint(parsePointText(six.join(QStringLiteral(", ")))));
            EXPECT_FALSE(acceptsPastedPoint(parsePointText(six.join(QStringLiteral("\t")))));
            EXPECT_TRUE(parseStoredRows(six.join(',')).isEmpty());
            if (field < 3) {
                EXPECT_TRUE(parseStoredRows(six.mid(0, 3).join(',')).isEmpty());
            }
        }
    }
    // The rows beside a broken one still load; the largest float is a value.
    const auto rows = parseStoredRows(QStringLiteral("1,2,3\nnan,2,3\n3.4e38,0,0"));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1], (QVector<float>{3.4e38f, 0, 0}));
    EXPECT_TRUE(acceptsTypedPoint(parsePointText(QStringLiteral("3.4e38 0 0"))));
}

TEST(PointTexts, RobotPointsAsJson) {
    using Outcome = RobotPointReading::Outcome;
    // A "type" member must be there, but its value may be anything, even a string; without it, or
    // with an array on top, the outcome is FormatError. Booleans read as 1 and 0, while strings
    // and null are refused. Numbers are checked against the float range: 1e39 fails by name of the
    // field, and 1e400 already fails in the JSON parser because it overflows a double.
    const struct {
        const char *json;
        Outcome outcome;
        std::array<float, 3> point;
        const char *errorPart;
    } cases[] = {
        {R"({"type":1,"x":1.5,"y":-2,"z":3})", Outcome::Point, {1.5f, -2, 3}, ""},
        {R"({"type":"any","x":true,"y":false,"z":18446744073709551615})", Outcome::Point, {1, 0, 1.8446744e19f}, ""},
        {R"({"x":1,"y":2,"z":3})", Outcome::FormatError, {}, ""},
        {R"([1,2,3])", Outcome::FormatError, {}, ""},
        {R"({"type":1,"x":"1","y":2,"z":3})", Outcome::ParseError, {}, "type must be number, but is string"},
        {R"({"type":1,"x":null,"y":2,"z":3})", Outcome::ParseError, {}, "type must be number, but is null"},
        {R"({"type":1,"x":1,)", Outcome::ParseError, {}, "parse error"},
        {R"({"type":1,"x":1e39,"y":2,"z":3})", Outcome::ParseError, {}, "x = 1e+39 is beyond the float range"},
        {R"({"type":1,"x":1,"y":-1e300,"z":3})", Outcome::ParseError, {}, "y = -1e+300 is beyond the float range"},
        {R"({"type":1,"x":1,"y":2,"z":1e400})", Outcome::ParseError, {}, "number overflow"},
        {R"({"type":1,"x":-3.4e38,"y":2,"z":3})", Outcome::Point, {-3.4e38f, 2, 3}, ""},
        {R"({"type":1, /* no comments */ "x":1,"y":2,"z":3})", Outcome::ParseError, {}, "parse error"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        const RobotPointReading r = readRobotPoint(QString::fromUtf8(c.json));
        EXPECT_EQ(r.outcome, c.outcome);
        if (c.outcome == Outcome::Point) {
            EXPECT_EQ(r.point, c.point);
        }
        EXPECT_TRUE(r.error.contains(QString::fromUtf8(c.errorPart))) << r.error.toStdString();
    }
    // Nesting 100000 deep must come back as an ordinary ParseError with a text, not use up the
    // stack.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const RobotPointReading r = readRobotPoint(QString::fromStdString(deep));
    EXPECT_EQ(r.outcome, Outcome::ParseError);
    EXPECT_FALSE(r.error.isEmpty());
}
