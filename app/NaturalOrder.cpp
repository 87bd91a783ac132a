/*
 * Walks both texts with one index each, taking a digit run on both sides as one step and otherwise
 * a single character, until a difference decides or a text ends.
 */
#include "app/NaturalOrder.h"

namespace rq6ui {
namespace {

bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

} // namespace

bool naturalLessThan(const QString &a, const QString &b) {
    int i = 0;
    int j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            int endA = i;
            while (endA < a.size() && isDigit(a[endA])) ++endA;
            int endB = j;
            while (endB < b.size() && isDigit(b[endB])) ++endB;
            while (i < endA && a[i] == QLatin1Char('0')) ++i;
            while (j < endB && b[j] == QLatin1Char('0')) ++j;
            const int lengthA = endA - i;
            const int lengthB = endB - j;
            // With zeros skipped, the longer run is the larger number ("10" over "9"); no run is
            // converted, so none can overflow.
            if (lengthA != lengthB) return lengthA < lengthB;
            const int order = QStringRef(&a, i, lengthA).compare(QStringRef(&b, j, lengthB));
            if (order != 0) return order < 0;
            i = endA;
            j = endB;
            continue;
        }
        if (a[i] != b[j]) return a[i].unicode() < b[j].unicode();
        ++i;
        ++j;
    }
    if (i >= a.size() && j >= b.size()) {
        if (a.size() != b.size()) return a.size() < b.size();
        return a < b;
    }
    // One text ran out first: the shorter one, a prefix by this order, sorts first.
    return i >= a.size();
}

} // namespace rq6ui
