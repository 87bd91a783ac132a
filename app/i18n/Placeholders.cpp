/*
 * Splices arguments into the numbered markers of a text: one scan records where each marker
 * stands, the distinct numbers are ranked, and a single copy pass joins the stretches between
 * markers with the arguments.
 */
#include "app/i18n/Placeholders.h"

#include <map>
#include <vector>

namespace {

struct Marker {
    int start = 0;
    int length = 0;
    int number = 0;
};

int asciiDigit(QChar c) {
    const ushort u = c.unicode();
    return u >= '0' && u <= '9' ? int(u - '0') : -1;
}

// The marker grammar of QString::arg: '%', an optional 'L', then one or two ASCII digits.
std::vector<Marker> findMarkers(const QString &text) {
    std::vector<Marker> markers;
    const int size = text.size();
    for (int i = 0; i < size; ++i) {
        if (text.at(i) != QLatin1Char('%')) continue;
        int j = i + 1;
        if (j < size && text.at(j) == QLatin1Char('L')) ++j;
        if (j >= size || asciiDigit(text.at(j)) < 0) continue;
        int number = asciiDigit(text.at(j++));
        // At most two digits are taken, so "%123" is marker 12 followed by a plain "3".
        if (j < size && asciiDigit(text.at(j)) >= 0) number = number * 10 + asciiDigit(text.at(j++));
        // "%0" and "%00" are no markers and stay plain text.
        if (number < 1) continue;
        markers.push_back({i, j - i, number});
        i = j - 1;
    }
    return markers;
}

} // namespace

QString fillPlaceholders(const QString &text, const QStringList &arguments) {
    const std::vector<Marker> markers = findMarkers(text);
    if (markers.empty() || arguments.isEmpty()) return text;

    // Distinct marker numbers in ascending order take the arguments in list order.
    std::map<int, int> argumentOfNumber;
    for (const Marker &m : markers) argumentOfNumber.emplace(m.number, 0);
    int next = 0;
    // Ranks follow the map's sorted keys: in "%3 of %1", 1 gets rank 0 and 3 gets rank 1, so {"a",
    // "b"} yields "b of a".
    for (auto &entry : argumentOfNumber) entry.second = next++;

    QString result;
    result.reserve(text.size());
    int copied = 0;
    for (const Marker &m : markers) {
        const int index = argumentOfNumber[m.number];
        // copied stays put here, so the unfilled marker goes out with the next stretch.
        if (index >= arguments.size()) continue;
        result += text.midRef(copied, m.start - copied);
        result += arguments.at(index);
        copied = m.start + m.length;
    }
    result += text.midRef(copied);
    return result;
}
