/*
 * Reads and writes the text of a settings store in the INI format of QSettings, working on bytes
 * in memory. readIniText first walks the text with nextLine to gather the raw lines of each
 * section, then readSection splits every line into key and value, undoes the escapes and turns
 * Qt's @-forms into typed values. Along the way it counts lines it left out and notes damaged
 * streams and a last line that breaks off. iniText goes the other way, with escapes that the
 * reading half undoes.
 */
#include "app/IniText.h"

#include "outside/StreamedValue.h"

#include <QDataStream>
#include <QMap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <QTextCodec>
#include <QVector>

#include <string_view>
#include <utility>

// Qt's reader is followed step by step, quirks included (a section read twice is joined before its lines are read,
// a ')' inside @Rect(...) ends an argument without starting a new one), so that a store reads here exactly as it
// reads in any other program that opens it with QSettings; the round-trip test holds the two together.

namespace rq6ui {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isSpecial(char c) {
    return c == '\n' || c == '\r' || c == '"' || c == ';' || c == '=' || c == '\\';
}

struct Line {
    int start = 0;
    int length = 0;
    // Position in the scanned text, not in the line, of the first '=' outside quotes; -1 when
    // there is none.
    int equals = -1;
    // How the line ended, for telling a cut store: at the end of the text, inside quotes, after a lone backslash.
    bool atEnd = false;
    bool inQuotes = false;
    bool openEscape = false;
};

// One logical line: a quoted line end does not end it, a ';' outside quotes does, comment lines are skipped.
bool nextLine(const QByteArray &data, int &pos, Line &line) {
    const int size = data.size();
    line = Line{};
    int start = pos;
    while (start < size && isSpace(data.at(start))) ++start;
    int i = start;
    bool inQuotes = false;
    bool openEscape = false;
    bool stopped = false;
    while (i < size && !stopped) {
        while (i < size && !isSpecial(data.at(i))) ++i;
        if (i == size) break;
        const char c = data.at(i++);
        openEscape = false;
        if (c == '=') {
            // Only the first one counts: a=b=c has the key a and the value b=c.
            if (!inQuotes && line.equals == -1) line.equals = i - 1;
        } else if (c == '\n' || c == '\r') {
            if (i == start + 1) {
                ++start;
            } else if (!inQuotes) {
                // The line end stays outside the length; the next call passes over it as leading
                // space.
                --i;
                stopped = true;
            }
        } else if (c == '\\') {
            if (i < size) {
                const char escaped = data.at(i++);
                if (i < size) {
                    const char next = data.at(i);
                    // A line end of two characters after a backslash is taken as one, so the
                    // logical line goes on behind both.
                    if ((escaped == '\n' && next == '\r') || (escaped == '\r' && next == '\n')) ++i;
                }
            } else {
                openEscape = true;
            }
        } else if (c == '"') {
            inQuotes = !inQuotes;
        } else { // ';'
            if (i == start + 1) {
                while (i < size && data.at(i) != '\n' && data.at(i) != '\r') ++i;
                while (i < size && isSpace(data.at(i))) ++i; // the next line's indent, as at the start
                start = i;
            } else if (!inQuotes) {
                // The ';' is left for the next call, which finds it at the start of its line and
                // skips the rest as a comment.
                --i;
                stopped = true;
            }
        }
    }
    pos = i;
    line.start = start;
    line.length = i - start;
    line.atEnd = i == size;
    line.inQuotes = inQuotes;
    line.openEscape = openEscape;
    // A length of zero comes only when the text is used up, so callers can loop on the result.
    return line.length > 0;
}

// Undoes the escapes of the key bytes from `from` up to `to` and appends the characters to
// `result`: a backslash stands for '/', %20 for a blank, %U4E2D for the character U+4E2D. A '%'
// whose digits are missing or do not parse stays as it is, so a%zz reads as a%zz.
void appendUnescapedKey(const QByteArray &key, int from, int to, QString &result) {
    int i = from;
    while (i < to) {
        const char c = key.at(i);
        if (c == '\\') {
            result += QLatin1Char('/');
            ++i;
            continue;
        }
        if (c != '%' || i == to - 1) {
            result += QLatin1Char(c);
            ++i;
            continue;
        }
        int digits = 2;
        int first = i + 1;
        if (key.at(i + 1) == 'U') {
            ++first;
            digits = 4;
        }
        bool ok = false;
        // The bound keeps the digits from being taken from the bytes behind the key, such as the
        // '=' and the value.
        const int code = first + digits > to ? 0 : key.mid(first, digits).toInt(&ok, 16);
        if (!ok) {
            result += QLatin1Char('%');
            ++i;
            continue;
        }
        result += QChar(code);
        i = first + digits;
    }
}

// Never cuts below `limit`, so blanks that came from an escape or from inside quotes survive.
void chopTrailingSpaces(QString &text, int limit) {
    int n = text.size() - 1;
    while (n >= limit && (text.at(n) == QLatin1Char(' ') || text.at(n) == QLatin1Char('\t'))) text.truncate(n--);
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A value as one string, or as a list when an unquoted comma parts it. `codec` is UTF-8 after a byte-order mark.
bool unescapeValue(const QByteArray &data, int from, int to, QString &text, QStringList &list, QTextCodec *codec) {
    static const char escapes[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'},  {'r', '\r'},  {'t', '\t'},
                                      {'v', '\v'}, {'"', '"'},  {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
    bool isList = false;
    bool inQuotes = false;
    // Belongs to the current item: once any part of it stood in quotes, its trailing blanks are no
    // longer cut.
    bool quoted = false;
    int i = from;
    auto skipSpaces = [&] {
        while (i < to && (data.at(i) == ' ' || data.at(i) == '\t')) ++i;
    };
    skipSpaces();
    // Trailing blanks are cut back to this length at most. It moves up after each escape, so a
    // value ending in \x20 keeps that blank.
    int chopLimit = text.size();
    // A numeric escape runs as long as its digits do; it ends the value when the text ends.
    auto numericEscape = [&](uint value, uint base) {
        while (i < to) {
            const char d = data.at(i);
            const int digit = base == 16 ? hexValue(d) : (d >= '0' && d <= '7' ? d - '0' : -1);
            if (digit < 0) break;
            // For \x41 the value goes 0, 4, 65 and gives 'A'.
            value = value * base + uint(digit);
            ++i;
        }
        // A QChar holds one UTF-16 unit, so only the low 16 bits of a longer run of digits count.
        text += QChar(ushort(value & 0xffff));
        return i < to;
    };
    while (i < to) {
        const char c = data.at(i);
        if (c == '\\') {
            ++i;
            // A lone backslash at the end finishes the value at once, past the trimming of
            // trailing blanks; a list still gets its last item.
            if (i >= to) goto done;
            const char e = data.at(i++);
            bool simple = false;
            for (const auto &pair : escapes)
                if (e == pair[0]) {
                    text += QLatin1Char(pair[1]);
                    simple = true;
                    break;
                }
            if (simple) {
                chopLimit = text.size();
                continue;
            }
            if (e == 'x') {
                if (i >= to) goto done;
                if (hexValue(data.at(i)) >= 0) {
                    if (!numericEscape(0, 16)) goto done;
                    chopLimit = text.size();
                    continue;
                }
            } else if (e >= '0' && e <= '7') {
                if (!numericEscape(e - '0', 8)) goto done;
                chopLimit = text.size();
                continue;
            } else if (e == '\n' || e == '\r') {
                if (i < to) {
                    const char next = data.at(i);
                    // A second line-end character is swallowed only when it differs from the
                    // first: CR LF is one line end, LF LF is two.
                    if ((next == '\n' || next == '\r') && next != e) ++i;
                }
            }
            // Reached by an escaped line end, which joins two lines, and by an escape not known
            // above, which adds nothing: \q loses both its characters.
            chopLimit = text.size();
        } else if (c == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes) {
                skipSpaces();
                chopLimit = text.size();
            }
        } else if (c == ',' && !inQuotes) {
            if (!quoted) chopTrailingSpaces(text, chopLimit);
            // The first comma outside quotes makes the value a list. The item behind the last
            // comma is added at the end, so "a," gives two items, the second one empty.
            if (!isList) {
                isList = true;
                list.clear();
            }
            list.append(text);
            text.clear();
            quoted = false;
            ++i;
            skipSpaces();
            chopLimit = text.size();
        } else {
            // Starting one past `i` takes the current character whatever it is: a comma inside
            // quotes comes here too, and would otherwise never be passed.
            int j = i + 1;
            while (j < to && data.at(j) != '\\' && data.at(j) != '"' && data.at(j) != ',') ++j;
            // A run breaks only at ASCII characters, none of which occurs inside a UTF-8 sequence,
            // so the codec gets each sequence whole.
            if (codec)
                text += codec->toUnicode(data.constData() + i, j - i);
            else
                text += QString::fromLatin1(data.constData() + i, j - i);
            i = j;
        }
    }
    if (!quoted) chopTrailingSpaces(text, chopLimit);
done:
    if (isList) list.append(text);
    return isList;
}

// The arguments of "@Rect(1 2 3 4)": a space parts them, a ')' adds the one so far.
QStringList splitArguments(const QString &text, int open) {
    QStringList arguments;
    QString item;
    for (int i = open + 1; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char(')')) {
            arguments.append(item);
        } else if (c == QLatin1Char(' ')) {
            arguments.append(item);
            item.clear();
        } else {
            item.append(c);
        }
    }
    return arguments;
}

// Qt's stream believes every count it reads, so the bytes are checked first: a value that claims more than it holds
// is never handed over (`damaged`), and reads as nothing.
QVariant streamed(const QString &text, int offset, QDataStream::Version version, bool &damaged, bool *whole = nullptr) {
    // The stream was stored with one Latin-1 character for each byte, so this gives the bytes
    // back, with the closing bracket still at the end.
    QByteArray bytes = text.midRef(offset).toLatin1();
    if (whole) *whole = false;
    if (!rq6outside::streamedVariantFits(std::string_view(bytes.constData(), std::size_t(bytes.size())), version)) {
        damaged = true;
        return QVariant();
    }
    QDataStream stream(&bytes, QIODevice::ReadOnly);
    // Must be the version textOf writes the same form with, since the layout of streamed values
    // depends on it.
    stream.setVersion(version);
    QVariant value;
    stream >> value;
    // What follows the stream is only the closing bracket.
    if (whole) *whole = stream.status() == QDataStream::Ok && bytes.size() - stream.device()->pos() == 1;
    return value;
}

// Turns one unescaped value into a variant. Text without a leading '@' stays a string, so numbers
// and booleans come back as text. An @-form that is unknown, lacks its bracket or has the wrong
// number of arguments falls through and is returned as it stands.
QVariant valueOf(const QString &s, bool &damaged) {
    if (!s.startsWith(QLatin1Char('@'))) return s;
    if (s.endsWith(QLatin1Char(')'))) {
        // 11 is the length of the prefix; 12 adds the closing bracket.
        if (s.startsWith(QLatin1String("@ByteArray("))) return s.midRef(11, s.size() - 12).toLatin1();
        if (s.startsWith(QLatin1String("@String("))) return s.mid(8, s.size() - 9);
        if (s.startsWith(QLatin1String("@Variant("))) return streamed(s, 9, QDataStream::Qt_4_0, damaged);
        if (s.startsWith(QLatin1String("@DateTime("))) return streamed(s, 10, QDataStream::Qt_5_6, damaged);
        if (s.startsWith(QLatin1String("@Rect("))) {
            const QStringList a = splitArguments(s, 5);
            if (a.size() == 4) return QRect(a[0].toInt(), a[1].toInt(), a[2].toInt(), a[3].toInt());
        } else if (s.startsWith(QLatin1String("@Size("))) {
            const QStringList a = splitArguments(s, 5);
            if (a.size() == 2) return QSize(a[0].toInt(), a[1].toInt());
        } else if (s.startsWith(QLatin1String("@Point("))) {
            const QStringList a = splitArguments(s, 6);
            if (a.size() == 2) return QPoint(a[0].toInt(), a[1].toInt());
        } else if (s == QLatin1String("@Invalid()")) {
            return QVariant();
        }
    }
    // textOf doubles a leading '@' of ordinary text, so "@@home" is the string "@home".
    if (s.startsWith(QLatin1String("@@"))) return s.mid(1);
    return s;
}

// The result is a string list unless some item begins with a single '@'. The first such item makes
// the whole list a QVariantList, with each item read through valueOf.
QVariant listValueOf(const QStringList &list, bool &damaged) {
    QStringList strings = list;
    for (int i = 0; i < strings.size(); ++i) {
        if (!strings.at(i).startsWith(QLatin1Char('@'))) continue;
        if (strings.at(i).size() >= 2 && strings.at(i).at(1) == QLatin1Char('@')) {
            strings[i].remove(0, 1);
            continue;
        }
        QVariantList values;
        // Goes over the untouched input, because items already visited in `strings` may have lost
        // one '@' and would be read wrongly a second time.
        for (const QString &item : list) values.append(valueOf(item, damaged));
        return values;
    }
    return strings;
}

// Whether a value begun as one of Qt's @-forms is there to its end.
bool wholeValue(const QString &s) {
    static const char *const forms[] = {"@ByteArray(", "@String(", "@Variant(", "@DateTime(",
                                        "@Rect(",      "@Size(",   "@Point(",   "@Invalid("};
    for (const char *form : forms) {
        if (!s.startsWith(QLatin1String(form))) continue;
        if (!s.endsWith(QLatin1Char(')'))) return false;
        // For the two streamed forms the final bracket proves little, as a stream may contain that
        // byte itself. They count as whole only when the stream ends exactly one byte before the
        // text does.
        bool whole = true;
        bool damaged = false;
        if (s.startsWith(QLatin1String("@Variant(")))
            streamed(s, 9, QDataStream::Qt_4_0, damaged, &whole);
        else if (s.startsWith(QLatin1String("@DateTime(")))
            streamed(s, 10, QDataStream::Qt_5_6, damaged, &whole);
        return whole;
    }
    return true;
}

// Reads the lines of one section into `reading`. `section` is empty or ends in '/', so it goes
// straight in front of each key. A key met twice keeps its last value, since insert replaces the
// earlier one.
void readSection(const QString &section, const QByteArray &data, QTextCodec *codec, IniReading &reading) {
    int pos = 0;
    Line line;
    while (nextLine(data, pos, line)) {
        if (line.equals == -1) {
            if (data.at(line.start) != ';') ++reading.linesLeftOut;
            continue;
        }
        int keyEnd = line.equals;
        while (keyEnd > line.start && (data.at(keyEnd - 1) == ' ' || data.at(keyEnd - 1) == '\t')) --keyEnd;
        QString key = section;
        appendUnescapedKey(data, line.start, keyEnd, key);
        QString text;
        QStringList list;
        const bool isList = unescapeValue(data, line.equals + 1, line.start + line.length, text, list, codec);
        // addressableKey turns a//b into a/b, so such a key is counted as left out instead of
        // being stored under a name that does not ask for it.
        if (addressableKey(key) != key || key.isEmpty()) {
            ++reading.linesLeftOut;
            continue;
        }
        reading.values.insert(key, isList ? listValueOf(list, reading.damaged) : valueOf(text, reading.damaged));
    }
}

// Whether the text's last line stops short: it has no line end and does not read whole.
bool cutShort(const QByteArray &data, const Line &last, QTextCodec *codec) {
    if (!last.atEnd) return false;
    if (last.inQuotes || last.openEscape) return true;
    if (data.at(last.start) == '[') {
        const int close = data.indexOf(']', last.start);
        // A bracket found beyond the line's end belongs to later text, so the header itself is
        // still open.
        return close == -1 || close >= last.start + last.length;
    }
    const int end = last.start + last.length;
    // At the very end of the text both "key" and "key=" count as cut. An empty value written by
    // iniText is followed by a line end and has already returned above.
    if (last.equals == -1 || last.equals + 1 == end) return true;
    QString text;
    QStringList list;
    // Lists pass untested, and so does plain text: in key=val nothing shows whether more was to
    // come. Only an @-form without its proper end gives a single value away.
    return !unescapeValue(data, last.equals + 1, end, text, list, codec) && !wholeValue(text);
}

// The reverse of appendUnescapedKey: letters, digits, '_', '-' and '.' stay, '/' becomes a
// backslash, a blank %20, and characters above U+00FF take %U with four digits.
void appendEscapedKey(const QString &key, QByteArray &out) {
    for (const QChar qc : key) {
        uint c = qc.unicode();
        if (c == '/') {
            out += '\\';
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                   c == '-' || c == '.') {
            out += char(c);
        } else if (c <= 0xFF) {
            out += '%';
            out += kHexDigits[c / 16];
            out += kHexDigits[c % 16];
        } else {
            out += "%U";
            char hex[4];
            // The digits come from the low end, so the buffer is filled backwards and keeps
            // leading zeros: U+0416 gives 0416.
            for (int i = 3; i >= 0; --i, c >>= 4) hex[i] = kHexDigits[c % 16];
            out.append(hex, 4);
        }
    }
}

void appendEscapedString(const QString &text, QByteArray &out) {
    // `out` already holds the key or earlier list items; the quotes must enclose only what is
    // added from here.
    const int start = out.size();
    bool needsQuotes = false;
    bool escapeNextIfHex = false;
    for (const QChar qc : text) {
        const uint c = qc.unicode();
        // Outside quotes a ';' would end the line and a ',' would make the value a list when it is
        // read.
        if (c == ';' || c == ',' || c == '=') needsQuotes = true;
        // A digit right after a numeric escape would be read as part of it.
        if (escapeNextIfHex && c < 0x80 && hexValue(char(c)) >= 0) {
            // U+0001 followed by 'b' goes out as \x1\x62; a plain b would read back as the single
            // character U+001B. The flag stays set, because the text now ends in a numeric escape
            // again.
            out += "\\x" + QByteArray::number(c, 16);
            continue;
        }
        escapeNextIfHex = false;
        switch (c) {
        case '\0': out += "\\0"; escapeNextIfHex = true; break;
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        case '"':
        case '\\':
            out += '\\';
            out += char(c);
            break;
        default:
            // Everything outside printable ASCII becomes an escape, so the written value reads the
            // same with or without a byte-order mark.
            if (c <= 0x1F || c >= 0x7F) {
                out += "\\x" + QByteArray::number(c, 16);
                escapeNextIfHex = true;
            } else {
                out += char(c);
            }
        }
    }
    // Blanks at either end would be stripped on reading, so they need quotes as well. The size
    // test keeps the character checks off an empty text, which is written as nothing.
    if (needsQuotes || (start < out.size() && (out.at(start) == ' ' || out.at(out.size() - 1) == ' '))) {
        out.insert(start, '"');
        out += '"';
    }
}

// Gives the text form that valueOf reads. Numbers, booleans and key sequences become plain text
// and so lose their type; rectangles, sizes and points get a readable form, and types without a
// case of their own are streamed.
QString textOf(const QVariant &v) {
    switch (int(v.type())) {
    case QVariant::Invalid: return QStringLiteral("@Invalid()");
    case QVariant::ByteArray: {
        const QByteArray a = v.toByteArray();
        // Each byte becomes one Latin-1 character, which lets the bytes pass through the string
        // escaping and back unchanged.
        return QLatin1String("@ByteArray(") + QLatin1String(a.constData(), a.size()) + QLatin1Char(')');
    }
    case QVariant::String:
    case QVariant::LongLong:
    case QVariant::ULongLong:
    case QVariant::Int:
    case QVariant::UInt:
    case QVariant::Bool:
    case QVariant::Double:
    case QVariant::KeySequence: {
        QString s = v.toString();
        if (s.contains(QChar::Null)) return QLatin1String("@String(") + s + QLatin1Char(')');
        // Without the doubling, ordinary text such as "@Size(1 2)" would come back as a size.
        if (s.startsWith(QLatin1Char('@'))) s.prepend(QLatin1Char('@'));
        return s;
    }
    case QVariant::Rect: {
        const QRect r = v.toRect();
        return QString::asprintf("@Rect(%d %d %d %d)", r.x(), r.y(), r.width(), r.height());
    }
    case QVariant::Size: {
        const QSize s = v.toSize();
        return QString::asprintf("@Size(%d %d)", s.width(), s.height());
    }
    case QVariant::Point: {
        const QPoint p = v.toPoint();
        return QString::asprintf("@Point(%d %d)", p.x(), p.y());
    }
    default: {
        const bool dateTime = v.type() == QVariant::DateTime;
        QByteArray a;
        {
            QDataStream s(&a, QIODevice::WriteOnly);
            // Dates have a tag and a stream version of their own; valueOf picks the version by the
            // tag, so the two must change together.
            s.setVersion(dateTime ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
            s << v;
        }
        return QLatin1String(dateTime ? "@DateTime(" : "@Variant(") + QLatin1String(a.constData(), a.size()) +
               QLatin1Char(')');
    }
    }
}

} // namespace

// Drops the empty parts of a key, so /a//b/ becomes a/b. A key that comes back unchanged is one
// that can be asked for.
QString addressableKey(const QString &key) {
    return key.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
}

IniReading readIniText(const QByteArray &data) {
    IniReading reading;
    QTextCodec *codec = nullptr;
    int pos = 0;
    // Only a byte-order mark sets a codec; without one unescapeValue takes the bytes as Latin-1.
    if (data.startsWith("\xEF\xBB\xBF")) {
        codec = QTextCodec::codecForName("UTF-8");
        pos = 3;
    }
    // Sections by name, a name met twice joined, read in name order as Qt reads them.
    QMap<QString, QByteArray> sections;
    QString section;
    int sectionStart = 0;
    Line line;
    Line last;
    bool any = false;
    // Adds the text since `sectionStart` to the section still named by `section`, so it has to run
    // before a header changes that name. Text ahead of the first header goes under the empty name,
    // together with [General].
    auto flush = [&](int end) {
        QByteArray &text = sections[section];
        // Keeps the last line of the earlier block from running into the first line of this one.
        if (!text.isEmpty()) text.append('\n');
        text += data.mid(sectionStart, end - sectionStart);
    };
    while (nextLine(data, pos, line)) {
        last = line;
        any = true;
        if (data.at(line.start) != '[') continue;
        flush(line.start);
        const int close = data.indexOf(']', line.start);
        QByteArray name;
        if (close == -1 || close >= line.start + line.length) {
            ++reading.linesLeftOut;
            // A header without its bracket still opens a section, named by the rest of the line.
            name = data.mid(line.start + 1, line.length - 1);
        } else {
            name = data.mid(line.start + 1, close - line.start - 1);
        }
        name = name.trimmed();
        if (qstricmp(name.constData(), "general") == 0) {
            section.clear();
        } else {
            if (qstricmp(name.constData(), "%general") == 0) {
                // A group really called General is stored as [%General], because [General] means
                // the keys without a group; the + 1 drops the percent sign.
                section = QLatin1String(name.constData() + 1);
            } else {
                section.clear();
                appendUnescapedKey(name, 0, name.size(), section);
            }
            section += QLatin1Char('/');
        }
        sectionStart = pos;
    }
    // No header follows the last section, so it is handed over here.
    flush(data.size());
    for (auto it = sections.cbegin(); it != sections.cend(); ++it) readSection(it.key(), it.value(), codec, reading);
    // `last` comes from the first pass, so its positions fit the whole text and not a section's
    // copy. Without `any` an empty text would be looked up at a position it does not have.
    reading.cut = any && cutShort(data, last, codec);
    return reading;
}

// QVariant's == may convert, so the number 1 and the text "1" can pass it; the type test tells
// them apart. Values that == calls different still count as the same when they stream to identical
// bytes.
bool sameIniValue(const QVariant &a, const QVariant &b) {
    if (a == b && a.type() == b.type()) return true;
    const auto bytesOf = [](const QVariant &value) {
        QByteArray bytes;
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream << value;
        return bytes;
    };
    return bytesOf(a) == bytesOf(b);
}

QByteArray iniText(const QSettings::SettingsMap &values) {
    // Sections and their keys in name order, as Qt writes values it did not read from the file.
    QMap<QString, QVector<std::pair<QString, QVariant>>> sections;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        // Only the first slash parts section from key: a/b/c goes into section a as b/c, which is
        // written b\c.
        const int slash = it.key().indexOf(QLatin1Char('/'));
        const QString section = slash == -1 ? QString() : it.key().left(slash);
        sections[section].append({slash == -1 ? it.key() : it.key().mid(slash + 1), it.value()});
    }
    // The empty name sorts first, so keys without a section open the text.
    const QList<QString> order = sections.keys();
    QByteArray out;
    for (int n = 0; n < order.size(); ++n) {
        QByteArray header;
        appendEscapedKey(order.at(n), header);
        if (header.isEmpty())
            header = "[General]";
        else if (qstricmp(header.constData(), "general") == 0)
            header = "[%General]";
        else
            header = '[' + header + ']';
        if (n != 0) out += '\n';
        out += header + '\n';
        for (const auto &[key, value] : sections.value(order.at(n))) {
            appendEscapedKey(key, out);
            out += '=';
            // A QVariantList of one item goes to textOf as a stream instead, since without a comma
            // it would read back as a single value.
            if (value.type() == QVariant::StringList || (value.type() == QVariant::List && value.toList().size() != 1)) {
                const QVariantList list = value.toList();
                // Reads back as an invalid variant, not as an empty list; the loop below then adds
                // nothing.
                if (list.isEmpty()) out += "@Invalid()";
                for (int i = 0; i < list.size(); ++i) {
                    if (i != 0) out += ", ";
                    appendEscapedString(textOf(list.at(i)), out);
                }
            } else {
                appendEscapedString(textOf(value), out);
            }
            out += '\n';
        }
    }
    return out;
}

} // namespace rq6ui
