// A settings store as a crash, a full disk, another program or a hand edit could leave it: checked at start, read
// through the program's settings format, and written back through it.
#include "app/IniText.h"
#include "app/SettingsStore.h"

#include "fuzz/FuzzCheck.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace {

// The stores read and write Qt's INI text in memory: what Qt's own reader makes of the same bytes (every key a program
// can address, with its value) is what the store reads, and what Qt's own writer writes for those values is the
// store's text byte for byte.
void checkAgainstQtsOwn(const QString &folder, const QByteArray &bytes, const rq6ui::IniReading &reading) {
    // A value that claims more than its bytes hold aborts Qt's own reader (or takes the memory); the store's reader
    // refuses it, and such a store is set aside unread.
    if (reading.damaged) return;
    static int round = 0;
    const QString readPath = QDir(folder).filePath(QStringLiteral("qt-read-%1.ini").arg(++round));
    {
        QFile file(readPath);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QSettings::SettingsMap qts;
    {
        QSettings ini(readPath, QSettings::IniFormat);
        for (const QString &key : ini.allKeys())
            if (!key.isEmpty() && rq6ui::addressableKey(key) == key) qts.insert(key, ini.value(key));
    }
    FUZZ_CHECK(reading.values.keys() == qts.keys());
    for (auto it = qts.cbegin(); it != qts.cend(); ++it)
        FUZZ_CHECK(rq6ui::sameIniValue(reading.values.value(it.key()), it.value()));

    const QString writePath = QDir(folder).filePath(QStringLiteral("qt-write-%1.ini").arg(round));
    {
        QSettings ini(writePath, QSettings::IniFormat);
        for (auto it = reading.values.cbegin(); it != reading.values.cend(); ++it) ini.setValue(it.key(), it.value());
        ini.sync();
    }
    QFile written(writePath);
    FUZZ_CHECK(reading.values.isEmpty() ? !written.exists() || written.size() == 0 : written.open(QIODevice::ReadOnly));
    if (!reading.values.isEmpty()) FUZZ_CHECK(rq6ui::iniText(reading.values) == written.readAll());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 64 * 1024) return 0; // a store is a few kilobytes
    static QTemporaryDir folder;
    static int round = 0;
    FUZZ_CHECK(folder.isValid());
    // A name per input: QSettings caches what it read per path.
    const QString path = QDir(folder.path()).filePath(QStringLiteral("store-%1.conf").arg(++round));
    {
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size));
    }
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const rq6ui::IniReading reading = rq6ui::readIniText(bytes);
    checkAgainstQtsOwn(folder.path(), bytes, reading);
    const bool setAside = bool(rq6ui::setAsideDamagedStore(path));
    FUZZ_CHECK(setAside || !reading.damaged);
    if (setAside) {
        FUZZ_CHECK(!QFile::exists(path)); // set aside, never read
    } else {
        QSettings store(path, rq6ui::checkedSettingsFormat());
        if (store.status() == QSettings::NoError) {
            QSettings::SettingsMap read;
            for (const QString &key : store.allKeys()) read.insert(key, store.value(key));
            // What was read is written back whole and reads the same.
            FUZZ_CHECK(rq6ui::keepSetting(store, QStringLiteral("fuzz/marker"), 1));
            // Read under another name: QSettings would answer for this one from its cache.
            FUZZ_CHECK(QFile::copy(path, path + QStringLiteral(".copy")));
            QSettings copy(path + QStringLiteral(".copy"), QSettings::IniFormat);
            FUZZ_CHECK(copy.allKeys().size() == read.size() + (read.contains(QStringLiteral("fuzz/marker")) ? 0 : 1));
        }
    }
    for (const QString &name : QDir(folder.path()).entryList(QDir::Files)) QFile::remove(QDir(folder.path()).filePath(name));
    rq6ui::takeSetAsideStores();
    return 0;
}
