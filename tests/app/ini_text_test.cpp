// The settings stores' INI text against Qt's own: what QSettings(IniFormat) writes for the same values is the same
// bytes, and what it reads from any text (the fuzz corpus and a table of tricky ones) reads the same.
#include "app/IniText.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QLine>
#include <QFile>
#include <QPoint>
#include <QRect>
#include <QSettings>
#include <QSize>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

using namespace rq6ui;

namespace {

// The reference side of the comparisons: written() turns values into the bytes QSettings puts in a
// file, read() turns bytes into the values QSettings finds there. Both go through real files in
// one temporary directory, so a test keeps one object for all its cases.
class QtsOwn {
public:
    // Qt caches what it read per path, so every file gets a name of its own.
    QString freshPath() { return dir.filePath(QStringLiteral("%1.ini").arg(++count)); }

    // A file that cannot be opened gives empty bytes, the same as an empty file. A failure here
    // therefore shows only when the caller compares the result.
    QByteArray written(const QSettings::SettingsMap &values) {
        const QString path = freshPath();
        {
            QSettings ini(path, QSettings::IniFormat);
            for (auto it = values.cbegin(); it != values.cend(); ++it) ini.setValue(it.key(), it.value());
            // setValue() changes the settings in memory; sync() puts them in the file, which is
            // read back below.
            ini.sync();
        }
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The keys a program can address, with their values.
    QSettings::SettingsMap read(const QByteArray &text) {
        const QString path = freshPath();
        {
            // The block closes the file, and so flushes what was written, before QSettings opens
            // the same path.
            QFile file(path);
            // An ASSERT_ macro returns without a value, so it cannot stand in a function that
            // returns a map; after a failure here the reading goes on.
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(text);
        }
        QSettings ini(path, QSettings::IniFormat);
        QSettings::SettingsMap values;
        // Keys that are empty, or that addressableKey() would change, are dropped from Qt's side,
        // so a text holding such a key must not yield it on the other side either.
        for (const QString &key : ini.allKeys())
            if (!key.isEmpty() && addressableKey(key) == key) values.insert(key, ini.value(key));
        return values;
    }

private:
    // Removes the directory and its files when the object goes.
    QTemporaryDir dir;
    int count = 0;
};

// Takes the store's values first and the reference second. The key lists are compared whole, which
// catches a surplus key on either side; the loop then walks the reference only, and a key missing
// from ours compares as an invalid QVariant.
void expectSameValues(const QSettings::SettingsMap &ours, const QSettings::SettingsMap &qts) {
    EXPECT_EQ(ours.keys(), qts.keys());
    for (auto it = qts.cbegin(); it != qts.cend(); ++it)
        EXPECT_TRUE(sameIniValue(ours.value(it.key()), it.value()))
            << it.key().toStdString() << ": " << ours.value(it.key()).toString().toStdString() << " / "
            << it.value().toString().toStdString();
}

// Qt's bytes serve twice: as what iniText() must produce and as the input of readIniText(). The
// values read are compared with Qt's reading, not with the table, because the format loses types:
// the int 1 comes back as text.
TEST(IniText, WritesTheBytesQtWritesAndReadsThemBack) {
    // Each entry is one whole store. The "general" spellings lie close to the section Qt keeps for
    // keys without a group. The text "@Rect(1 2 3 4)" must stay text though a real QRect is
    // written with that prefix. In "hex", the control character is followed by f, a hex digit that
    // must not be taken into the escape.
    const QSettings::SettingsMap tricky[] = {
        {{QStringLiteral("a"), 1}},
        {{QStringLiteral("b"), QStringLiteral("top")}, {QStringLiteral("a/x"), 2}, {QStringLiteral("z/y"), 3}},
        {{QStringLiteral("general/x"), 1}, {QStringLiteral("General/y"), 2}, {QStringLiteral("%general/z"), 3}},
        {{QStringLiteral("list"), QStringList{QStringLiteral("a, b"), QStringLiteral(" c "), QString()}},
         {QStringLiteral("empty"), QStringList{}},
         {QStringLiteral("one"), QStringList{QStringLiteral("only")}},
         {QStringLiteral("mixed"), QVariantList{1, QStringLiteral("@x"), QByteArray("\x01\xff", 2)}},
         {QStringLiteral("single"), QVariantList{QRect(1, 2, 3, 4)}}},
        {{QStringLiteral("bytes"), QByteArray::fromHex("00ff10200a0d5c22")},
         {QStringLiteral("rect"), QRect(-1, 2, 30, 40)},
         {QStringLiteral("size"), QSize(5, 6)},
         {QStringLiteral("point"), QPoint(-7, 8)},
         {QStringLiteral("when"), QDateTime(QDate(2026, 12, 17), QTime(11, 49, 34), Qt::UTC)},
         {QStringLiteral("map"), QVariantMap{{QStringLiteral("k"), 1.5}}},
         {QStringLiteral("none"), QVariant()},
         {QStringLiteral("flag"), true},
         {QStringLiteral("real"), 0.1},
         {QStringLiteral("big"), qint64(1) << 60}},
        {{QStringLiteral("text"), QStringLiteral("line\n\"quoted\"=;中文\t\\end")},
         {QStringLiteral("spaces"), QStringLiteral("  both  ")},
         {QStringLiteral("at"), QStringLiteral("@Rect(1 2 3 4)")},
         {QStringLiteral("nul"), QString::fromUtf16(u"a\u0000b1", 4)},
         {QStringLiteral("hex"), QStringLiteral("\x01" "f\x7f" "A")},
         {QStringLiteral("json"), QStringLiteral(R"({"Euro":{"len":1200,"wid":800},"US":[1,2]})")}},
        {{QStringLiteral("key with spaces/and%signs"), 1},
         {QStringLiteral("ключ/子/é"), QStringLiteral("v")},
         {QStringLiteral("a.b-c_d/e/f/g"), 2}},
    };
    QtsOwn qt;
    for (const QSettings::SettingsMap &values : tricky) {
        const QByteArray expected = qt.written(values);
        SCOPED_TRACE(expected.toStdString());
        EXPECT_EQ(iniText(values), expected);
        const IniReading reading = readIniText(expected);
        EXPECT_FALSE(reading.cut);
        expectSameValues(reading.values, qt.read(expected));
    }
}

TEST(IniText, ReadsEveryCorpusTextAsQtDoesAndWritesItBackAsQtWould) {
    QtsOwn qt;
    // Counts only the texts compared with Qt. A missing folder gives the loop nothing to do, and
    // without the check at the end the test would pass having compared nothing.
    int texts = 0;
    // Without the Subdirectories flag only the files directly in the folder are visited.
    QDirIterator it(QStringLiteral(RQ6_SETTINGS_CORPUS), QDir::Files);
    while (it.hasNext()) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        SCOPED_TRACE(it.fileName().toStdString());
        const IniReading reading = readIniText(text);
        // Qt's own reader aborts on a value that claims more than its bytes hold; the store's reader refuses it.
        if (it.fileName().startsWith(QLatin1String("overclaimed"))) {
            // The continue must come before qt.read(), which would bring the whole test run down.
            EXPECT_TRUE(reading.damaged);
            continue;
        }
        EXPECT_FALSE(reading.damaged);
        expectSameValues(reading.values, qt.read(text));
        // Both writers start from the values just read, not from the raw text, whose comments and
        // layout are not part of the values.
        EXPECT_EQ(iniText(reading.values), qt.written(reading.values));
        ++texts;
    }
    EXPECT_GT(texts, 0) << "no corpus at " << RQ6_SETTINGS_CORPUS;
}

// Each text holds one fault beside a good ui/language entry. In the last two the header is at
// fault and the key under it goes too, yet the count is 1, not 2.
TEST(IniText, ALineWithoutANameIsLeftOutAndTheRestRead) {
    for (const char *text : {"=x\n[ui]\nlanguage=ja-JP\n", "[ui]\n=x\nlanguage=ja-JP\n", " =x\n[ui]\nlanguage=ja-JP\n",
                             "a/=x\n[ui]\nlanguage=ja-JP\n", "[ui/]\na=1\n[ui]\nlanguage=ja-JP\n",
                             "[]\na=1\n[ui]\nlanguage=ja-JP\n"}) {
        SCOPED_TRACE(text);
        const IniReading reading = readIniText(text);
        EXPECT_EQ(reading.values.keys(), QStringList{QStringLiteral("ui/language")});
        EXPECT_EQ(reading.linesLeftOut, 1);
        EXPECT_FALSE(reading.cut);
        // Writing the values back gives the good section alone, so what was left out does not
        // return.
        EXPECT_EQ(iniText(reading.values), QByteArray("[ui]\nlanguage=ja-JP\n"));
    }
}

TEST(IniText, OnlyATextStoppedInsideItsLastLineIsCut) {
    // A missing line end alone is not a cut: "language=ja-JP" is whole, while "language=" with
    // nothing after it is cut.
    const struct {
        const char *text;
        bool cut;
    } cases[] = {
        {"[ui]\nlanguage=ja-JP\n", false},
        {"[ui]\nlanguage=ja-JP", false},       // a hand edit without the last line end
        {"[ui]\nlanguage=ja-JP\n; note", false}, // a comment at the end
        {"[ui]\nlanguage=ja-JP\n\n  \n", false},
        {"a=\"x, y\"", false},
        {"a=@ByteArray(xy)", false},
        {"[berthwise]\np3dTemplatesV1=\"{\\\"Euro\\\":{\\\"len", true}, // inside quotes
        {"[ui]\nlanguage=ja\\", true},                                 // a lone backslash
        {"[ui]\nlanguage=ja-JP\n[lay", true},                          // a header without its bracket
        {"[ui]\nlanguage=ja-JP\nleft_dock_wi", true},                  // a name without its value
        {"[ui]\nlanguage=", true},
        {"[layout]\nstate=@ByteArray(\\0\\x1", true},
        {"[layout]\nstate=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\aQRegion", true},
        {"[layout]\nstate=@Rect(1 2", true},
        {"a=@Variant(\\0\\0\\0\\x2)", true}, // an int without its bytes
        {"a=1\r", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(readIniText(c.text).cut, c.cut);
    }
}

// Qt's stream reader reserves room for every element a count claims before it reads one: a count is believed only
// when the bytes behind it can hold that many elements.
TEST(IniText, AValueClaimingMoreThanItsBytesHoldIsDamage) {
    // The bytes start with a four-byte type, then a four-byte count or length, high byte first. In
    // "a string 2 bytes past its end" the length is 4 but only \0 and x follow. In "a list of one
    // int" the count is 1, and type 2 with value 5 fill the eight bytes behind it.
    const struct {
        const char *name;
        const char *line;
        bool damaged;
    } cases[] = {
        {"a list of 2^31-1", "a=@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)", true},
        {"a string list of 2^31-1", "a=@Variant(\\0\\0\\0\\v\\x7f\\xff\\xff\\xff)", true},
        {"a map of 2^31-1", "a=@Variant(\\0\\0\\0\\b\\x7f\\xff\\xff\\xff)", true},
        {"a string of 2 GiB", "a=@Variant(\\0\\0\\0\\n\\x7f\\xff\\xff\\xfe)", true},
        {"bytes of 2 GiB", "a=@Variant(\\0\\0\\0\\f\\x7f\\xff\\xff\\xff)", true},
        {"a string 2 bytes past its end", "a=@Variant(\\0\\0\\0\\n\\0\\0\\0\\x4\\0x)", true},
        {"a list of lists, the inner one too long",
         "a=@Variant(\\0\\0\\0\\t\\0\\0\\0\\x1\\0\\0\\0\\t\\0\\0\\x1\\0)", true},
        {"a map holding a list too long",
         "a=@Variant(\\0\\0\\0\\t\\0\\0\\0\\x1\\0\\0\\0\\b\\0\\0\\0\\x1\\0\\0\\0\\x2\\0k"
         "\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)",
         true},
        {"a date and time in a zone whose name is too long",
         "a=@DateTime(\\0\\0\\0\\x10\\0\\0\\0\\0\\0\\0\\x25\\x8e\\xd0\\0\\x38\\xc3\\x40\\x3\\x7f\\xff\\xff\\xfe)",
         true},
        {"a type whose counts cannot be checked", "a=@Variant(\\0\\0\\0G\\0\\0\\0\\x1)", true},
        {"a list of one int", "a=@Variant(\\0\\0\\0\\t\\0\\0\\0\\x1\\0\\0\\0\\x2\\0\\0\\0\\x5)", false},
        {"an empty string list", "a=@Variant(\\0\\0\\0\\v\\0\\0\\0\\0)", false},
        {"an int without its bytes (Qt reads nothing)", "a=@Variant(\\0\\0\\0\\x2)", false},
    };
    for (const auto &c : cases) {
        // The verdict must not depend on the line end. The int without its bytes stays undamaged
        // in both forms, although the test above expects a text ending in it to be cut; the two
        // flags are separate.
        for (const char *end : {"\n", ""}) {
            SCOPED_TRACE(std::string(c.name) + (*end ? "" : ", on a last line without a line end"));
            const QByteArray text = QByteArray("[ui]\nlanguage=ja-JP\n") + c.line + end;
            EXPECT_EQ(readIniText(text).damaged, c.damaged);
        }
    }
    // What Qt writes for every kind of value a store holds passes the check, in both of Qt's forms.
    QtsOwn qt;
    // Containers are nested here so that the check has to follow counts inside counts: a list in a
    // list holding a string list, and a hash in a map. A check stricter than Qt's own output would
    // fail on these.
    const QSettings::SettingsMap values{
        {QStringLiteral("list"), QVariantList{1, QStringLiteral("x"), QVariantList{QStringList{QStringLiteral("y")}}}},
        {QStringLiteral("map"), QVariantMap{{QStringLiteral("k"), QVariantHash{{QStringLiteral("h"), QByteArray("b")}}}}},
        {QStringLiteral("when"), QDateTime(QDate(2026, 12, 17), QTime(11, 49, 34), Qt::OffsetFromUTC, 3600)},
        {QStringLiteral("local"), QDateTime(QDate(2026, 12, 17), QTime(11, 49, 34))},
        {QStringLiteral("shapes"), QVariantList{QRectF(1, 2, 3, 4), QSizeF(1, 2), QPointF(1, 2), QLine(1, 2, 3, 4)}},
        {QStringLiteral("none"), QVariantList{QVariant(), QString(), QByteArray(), QDate(2026, 1, 2), QTime(3, 4)}},
        {QStringLiteral("numbers"), QVariantList{qint64(1) << 40, 1.5, QVariant::fromValue(2.5f), QChar(0x4e2d)}},
    };
    const IniReading reading = readIniText(qt.written(values));
    EXPECT_FALSE(reading.damaged);
    // The reference is the original map this time, not Qt's reading of the file, so the values
    // have to survive the whole way from Qt's writer through readIniText().
    expectSameValues(reading.values, values);
}

} // namespace

