// Texts that reach the hand-eye tool from outside: robot points sent as JSON by a robot link, clipboard and typed
// point lines, and the stored lists of its settings file.
#include "handeye/HandEyePoints.h"

#include "fuzz/FuzzCheck.h"

#include <QString>

#include <cmath>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<int>(size));

    const rq6handeye::RobotPointReading reading = rq6handeye::readRobotPoint(text);
    using Outcome = rq6handeye::RobotPointReading::Outcome;
    if (reading.outcome == Outcome::ParseError) FUZZ_CHECK(!reading.error.isEmpty());
    if (reading.outcome != Outcome::Point) FUZZ_CHECK(reading.point == (std::array<float, 3>{}));
    for (float v : reading.point) FUZZ_CHECK(std::isfinite(v));

    for (const QString &item : rq6handeye::splitPointItems(text)) {
        FUZZ_CHECK(!item.isEmpty() && item == item.trimmed());
        // Only finite values make a point.
        const rq6handeye::PointValues point = rq6handeye::parsePointText(item);
        if (rq6handeye::acceptsTypedPoint(point) || rq6handeye::acceptsPastedPoint(point))
            for (float v : point) FUZZ_CHECK(std::isfinite(v));
    }

    QVector<rq6handeye::PointValues> six;
    for (const QVector<float> &row : rq6handeye::parseStoredRows(text)) {
        FUZZ_CHECK(row.size() == 3 || row.size() == 6);
        for (float v : row) FUZZ_CHECK(std::isfinite(v));
        rq6handeye::PointValues values{};
        for (int i = 0; i < row.size(); ++i) values[static_cast<std::size_t>(i)] = row[i];
        six << values;
    }
    // What the store writes reads back as the same number of rows, each of six values.
    const auto again = rq6handeye::parseStoredRows(rq6handeye::formatStoredRows(six));
    FUZZ_CHECK(again.size() == six.size());
    for (const auto &row : again) FUZZ_CHECK(row.size() == 6);
    return 0;
}
