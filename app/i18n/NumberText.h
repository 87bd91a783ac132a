#pragma once

#include <QString>

#include <cstdio>
#include <string>

// A figure with a fixed count of decimals for a text the user reads. A value that rounds to zero reads "0.00", never
// "-0.00": a pose solved to the reference itself, or a rounding noise below the last decimal, carries no sign.
// Whether a formatted figure is a zero with a sign: "-0", "-0.00".
inline bool signedZero(const std::string &text) {
    return !text.empty() && text[0] == '-' && text.find_first_not_of("0.", 1) == std::string::npos;
}

// The standard library's rounding (a tie goes to the even digit), for texts built without Qt.
inline std::string decimalString(double value, int decimals) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    const std::string text = buffer;
    return signedZero(text) ? text.substr(1) : text;
}

// Qt's rounding, as QString::number gives it (a tie goes away from zero).
inline QString decimalText(double value, int decimals) {
    const QString text = QString::number(value, 'f', decimals);
    return signedZero(text.toStdString()) ? text.mid(1) : text;
}
