#pragma once

// Qt's INI text, read and written in memory: what QSettings(IniFormat) reads from a file, and byte for byte what it
// writes for the same values set in key order. The settings stores use it so that reading or writing a store needs
// nothing but the store's own bytes (no scratch file elsewhere that another program could fill).

#include <QByteArray>
#include <QSettings>

namespace rq6ui {

struct IniReading {
    // Every key that QSettings can address (a key Qt's reader makes from a line without a name, such as "=x" or
    // "a/=x" or a "[]" header, is left out: no call could read, change or remove it, and writing it back would
    // give a store that never reads the same).
    QSettings::SettingsMap values;
    int linesLeftOut = 0;
    // The text stops inside its last line (no line end, and the line does not read whole: an open quote, a
    // trailing backslash, a header without its bracket, a name without a value, an @-value without its end).
    // Qt always ends a line it writes, so this is a store cut short, not a hand edit.
    bool cut = false;
    // A value in Qt's stream form claims more than its bytes hold (a list of 2^31-1 elements in eight bytes), or has
    // a form whose counts cannot be checked. Qt's own reader would abort or take the memory on it, so the text is
    // damaged: it is not read as a store.
    bool damaged = false;
};

IniReading readIniText(const QByteArray &text);

// The text QSettings(IniFormat) writes for `values` (sections and keys in name order, "\n" line ends, no byte-order
// mark).
QByteArray iniText(const QSettings::SettingsMap &values);

// One value as two readers of the same text give it: equal with the same type, or the same bytes in Qt's own
// stream (a value that compares unequal with itself, such as an invalid one or a NaN, is still the same).
bool sameIniValue(const QVariant &a, const QVariant &b);

// A key as QSettings keeps it: no slash at either end and none doubled ("" for a key without a name).
QString addressableKey(const QString &key);

} // namespace rq6ui
