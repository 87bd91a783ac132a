/*
 * Converts between text and point values for typed points, stored tables and robot JSON. The
 * readers differ in strictness: parsePointText pads and zero-fills and leaves the verdict to
 * isFinitePoint and pointNorm, while parseStoredRows drops a line that does not fit.
 * readRobotPoint reports bad JSON through its outcome and error text instead of throwing. Nothing
 * is kept between calls except one compiled expression.
 */
#include "handeye/HandEyePoints.h"

#include "live/ResultReaders.h"
#include "outside/CheckedNumbers.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>

namespace rq6handeye {

namespace {

const QRegularExpression &blanks() {
    static const QRegularExpression re(QStringLiteral("\\s+"));
    return re;
}

// Each separator becomes a blank and runs of blanks count as one gap, so "1,,2" gives two fields,
// not three with an empty one in the middle.
QStringList fieldsOf(QString text, const QStringList &separators) {
    for (const QString &s : separators) text.replace(s, QStringLiteral(" "));
    return text.split(blanks(), Qt::SkipEmptyParts);
}

} // namespace

// All separators are folded into line feeds and split once: "1,2,3；4,5,6" gives the items "1,2,3"
// and "4,5,6". Commas stay for parsePointText.
QStringList splitPointItems(const QString &text) {
    QString t = text;
    t.replace(QStringLiteral("；"), QStringLiteral(";"));
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    t.replace(QLatin1Char(';'), QLatin1Char('\n'));
    QStringList items;
    for (const QString &part : t.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString trimmed = part.trimmed();
        if (!trimmed.isEmpty()) items << trimmed;
    }
    return items;
}

PointValues parsePointText(const QString &text) {
    const QStringList fields =
        fieldsOf(text, {QStringLiteral(","), QStringLiteral("，"), QStringLiteral(";"), QStringLiteral("；")});
    PointValues values{};
    // The all-zero result has norm 0, so both acceptance tests refuse it.
    if (fields.size() < 3) return values;
    const int used = std::min(static_cast<int>(fields.size()), 6);
    // "1,2,3,4" becomes 1, 2, 3, 4, 0, 0, and "1,x,3" becomes 1, 0, 3, 0, 0, 0.
    for (int i = 0; i < used; ++i) values[static_cast<std::size_t>(i)] = fields[i].toFloat();
    return values;
}

bool isFinitePoint(const PointValues &values) {
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

// Positions and angles are summed alike, so a point at the origin passes the threshold if its
// angles are large enough.
float pointNorm(const PointValues &values) {
    float sum = 0.0f;
    for (float v : values) sum += v * v;
    return std::sqrt(sum);
}

// 1234.5678 becomes "1234.57" and 1234567 becomes "1.23457e+06", so a value with more digits does
// not read back exactly.
QString formatNumber(double value) { return QString::number(value, 'g', 6); }

QStringList splitCoordinateFields(const QString &text) {
    return fieldsOf(text, {QStringLiteral(","), QStringLiteral("，")});
}

// A row holding an infinity or NaN is still written here, but parseStoredRows skips it when the
// text is read back.
QString formatStoredRows(const QVector<PointValues> &rows) {
    QStringList lines;
    for (const PointValues &row : rows) {
        QStringList values;
        for (float v : row) values << formatNumber(v);
        lines << values.join(QLatin1Char(','));
    }
    return lines.join(QLatin1Char('\n'));
}

QVector<QVector<float>> parseStoredRows(const QString &text) {
    QVector<QVector<float>> rows;
    if (text.isEmpty()) return rows;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QStringList fields = fieldsOf(line, {QStringLiteral(",")});
        // No padding here, unlike parsePointText: a line of four or five fields is dropped, not
        // filled up with zeros.
        if (fields.size() != 3 && fields.size() != 6) continue;
        QVector<float> row;
        for (const QString &f : fields) row << f.toFloat();
        if (std::all_of(row.begin(), row.end(), [](float v) { return std::isfinite(v); })) rows << row;
    }
    return rows;
}

RobotPointReading readRobotPoint(const QString &json) {
    RobotPointReading reading;
    const std::string text = json.toStdString();
    const nlohmann::json doc = rq6ui::parseResultJson(text);
    if (doc.is_discarded()) {
        // Parsed again only for the library's own words; the first parse already refused too deep a nesting.
        reading.error = QStringLiteral("nesting too deep");
        try {
            // The parser calls this at its parse events. Throwing stops the parse at the depth
            // limit, and since std::length_error is not a JSON exception, the text set beforehand
            // stays as the error.
            const auto shallow = [](int depth, nlohmann::json::parse_event_t, nlohmann::json &) {
                if (depth > rq6ui::kMaxResultNesting) throw std::length_error("nesting too deep");
                return true;
            };
            (void)nlohmann::json::parse(text, shallow, true, false);
        } catch (const nlohmann::json::exception &e) {
            reading.error = QString::fromUtf8(e.what());
        } catch (const std::length_error &) {
        }
        return reading;
    }
    // Checked before any access, so a missing key is a FormatError; a key with an unusable value
    // later leaves the outcome at ParseError with a text.
    if (!doc.is_object() || !doc.contains("type") || !doc.contains("x") || !doc.contains("y") || !doc.contains("z")) {
        reading.outcome = RobotPointReading::Outcome::FormatError;
        return reading;
    }
    std::array<float, 3> point{};
    const char *const axes[3] = {"x", "y", "z"};
    try {
        for (std::size_t i = 0; i < 3; ++i) {
            const nlohmann::json &value = doc.at(axes[i]);
            // get<double> refuses a boolean, which the tool always took as 0 or 1.
            const double number = value.is_boolean() ? double(value.get<bool>()) : value.get<double>();
            // JSON numbers arrive as double: 1e39 is valid there but above the largest float,
            // about 3.4e38.
            const std::optional<float> v = rq6outside::floatOf(number);
            if (!v) {
                reading.error = QStringLiteral("%1 = %2 is beyond the float range")
                                    .arg(QLatin1String(axes[i]), QString::fromStdString(rq6outside::valueText(value)));
                return reading;
            }
            point[i] = *v;
        }
    } catch (const nlohmann::json::exception &e) {
        reading.error = QString::fromUtf8(e.what());
        return reading;
    }
    // Stored only after all three axes converted, so a failed reading keeps its zero point instead
    // of a half-filled one.
    reading.point = point;
    reading.outcome = RobotPointReading::Outcome::Point;
    return reading;
}

} // namespace rq6handeye
