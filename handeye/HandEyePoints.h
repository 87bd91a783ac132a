#pragma once
// The texts of the hand-eye tool's point lists, free of widgets: typed and pasted points, the stored lists and the
// robot points that a robot link sends as JSON. Numbers go through QString::toFloat, so a field that is not a number
// counts as 0, as the tool always read them.
#include <QString>
#include <QStringList>
#include <QVector>

#include <array>

namespace rq6handeye {

using PointValues = std::array<float, 6>; // X, Y, Z, RX, RY, RZ

// Several points typed into one line: "；" and ";" and line breaks separate them; parts are trimmed, empty ones
// dropped.
QStringList splitPointItems(const QString &text);

// One point: ",", "，", ";", "；" and blanks separate the fields. Six or more fields fill all six values (the rest is
// ignored), three to five fill the first ones, fewer than three give all zeros.
PointValues parsePointText(const QString &text);

// The Euclidean norm of all six values, in single precision.
float pointNorm(const PointValues &values);
// Only finite values make a point: toFloat reads "nan", "inf" and a number past the float range as values no
// solve can use. Typed points are refused below 0.1; pasted lines are taken only above it, so a norm of exactly 0.1
// is typed but not pasted.
constexpr float kPointAcceptanceNorm = 0.1f;
bool isFinitePoint(const PointValues &v);
inline bool acceptsTypedPoint(const PointValues &v) {
    return isFinitePoint(v) && !(pointNorm(v) < kPointAcceptanceNorm);
}
inline bool acceptsPastedPoint(const PointValues &v) { return isFinitePoint(v) && pointNorm(v) > kPointAcceptanceNorm; }

// Six significant digits, the shorter of fixed and exponent form: what a cell shows and the store keeps.
QString formatNumber(double value);

// Teach and convert inputs: "," and "，" and blanks separate the fields.
QStringList splitCoordinateFields(const QString &text);

// The stored form of a table: six values a row joined by ",", rows by "\n", no trailing line break.
QString formatStoredRows(const QVector<PointValues> &rows);
// Lines of exactly three or six fields, all finite, become rows of that many values; other lines are skipped.
QVector<QVector<float>> parseStoredRows(const QString &text);

// A robot point sent as JSON: an object with "type", "x", "y" and "z" (the type is not read); the coordinates are
// numbers or booleans. A number no float holds is a conversion error like a coordinate of another kind.
struct RobotPointReading {
    enum class Outcome { Point, ParseError, FormatError };
    Outcome outcome = Outcome::ParseError;
    std::array<float, 3> point{};
    QString error; // the JSON library's text for a parse or conversion error
};
RobotPointReading readRobotPoint(const QString &json);

} // namespace rq6handeye
