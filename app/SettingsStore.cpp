#include "app/SettingsStore.h"

#include "app/i18n/LanguageManager.h"
#include "outside/FileWrite.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include <unistd.h>

namespace rq6ui {

namespace {

// Qt's INI text is read and written by Qt itself, on scratch files in memory (tmpfs), so the stores stay byte for
// byte what Qt would write; only the way to the disk is ours.
class Scratch {
public:
    static Scratch &instance() {
        static Scratch scratch;
        return scratch;
    }

    // A path nobody used before: Qt caches what it read per path, so a reused name could answer from the cache.
    QString freshPath() {
        QMutexLocker lock(&mutex);
        if (!folder) {
            for (const QString &base : {QStringLiteral("/dev/shm"), qEnvironmentVariable("XDG_RUNTIME_DIR"),
                                        QDir::tempPath()}) {
                if (base.isEmpty() || !QFileInfo(base).isDir() || !QFileInfo(base).isWritable()) continue;
                auto made = std::make_unique<QTemporaryDir>(base + QStringLiteral("/rq6-settings-XXXXXX"));
                if (made->isValid()) {
                    folder = std::move(made);
                    break;
                }
            }
            if (!folder) return {};
        }
        return folder->filePath(QStringLiteral("%1.ini").arg(++counter));
    }

private:
    QMutex mutex;
    std::unique_ptr<QTemporaryDir> folder;
    quint64 counter = 0;
};

struct ScratchFile {
    QString path = Scratch::instance().freshPath();
    ~ScratchFile() {
        if (!path.isEmpty()) {
            QFile::remove(path);
            QFile::remove(path + QStringLiteral(".lock"));
        }
    }
};

// Stores whose last reading failed: writing one would replace every setting that could not be read.
QMutex unreadLock;
QSet<QString> &unreadStores() {
    static QSet<QString> paths;
    return paths;
}

thread_local SaveFailure lastWriteFailure;
thread_local bool lastWriteFailed = false;
thread_local bool lastWriteLanded = false;

bool readIni(const QString &path, QSettings::SettingsMap &map) {
    QSettings ini(path, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError) return false;
    for (const QString &key : ini.allKeys()) map.insert(key, ini.value(key));
    return true;
}

// Equal as the INI text keeps them: a number or a flag comes back as its text.
bool sameStored(const QVariant &a, const QVariant &b) {
    if (a == b) return true;
    if (a.canConvert<QString>() && b.canConvert<QString>() && a.toString() == b.toString()) return true;
    return a.toStringList() == b.toStringList() && !a.toStringList().isEmpty();
}

bool holdsExactly(const QSettings &store, const QSettings::SettingsMap &values) {
    const QStringList keys = store.allKeys();
    if (keys.size() != values.size()) return false;
    for (const QString &key : keys)
        if (!values.contains(key) || !sameStored(store.value(key), values.value(key))) return false;
    return true;
}

bool readStore(QIODevice &device, QSettings::SettingsMap &map) {
    const QString storePath = qobject_cast<QFileDevice *>(&device) ? qobject_cast<QFileDevice *>(&device)->fileName()
                                                                   : QString();
    const QByteArray bytes = device.readAll();
    bool ok = bytes.isEmpty();
    if (!ok) {
        ScratchFile scratch;
        QFile file(scratch.path);
        ok = !scratch.path.isEmpty() && file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() &&
             file.flush();
        file.close();
        ok = ok && readIni(scratch.path, map);
    }
    QMutexLocker lock(&unreadLock);
    if (ok)
        unreadStores().remove(storePath);
    else
        unreadStores().insert(storePath);
    return ok;
}

bool failWrite(const char *step, const QString &path, int code) {
    rq6outside::FileFailure failure;
    failure.code = code;
    failure.system = ::strerror(code);
    failure.what = std::string(step) + " " + QFile::encodeName(path).toStdString() + ": " + failure.system;
    lastWriteFailure = saveFailureOf(failure);
    lastWriteFailed = true;
    return false;
}

bool writeStore(QIODevice &device, const QSettings::SettingsMap &map) {
    auto *file = qobject_cast<QFileDevice *>(&device);
    const QString storePath = file ? file->fileName() : QString();
    {
        QMutexLocker lock(&unreadLock);
        if (unreadStores().contains(storePath)) return failWrite("cannot read", storePath, EIO);
    }
    QByteArray bytes;
    {
        ScratchFile scratch;
        if (scratch.path.isEmpty()) return failWrite("cannot write", storePath, ENOSPC);
        {
            QSettings ini(scratch.path, QSettings::IniFormat);
            for (auto it = map.cbegin(); it != map.cend(); ++it) ini.setValue(it.key(), it.value());
            ini.sync();
            if (ini.status() != QSettings::NoError) return failWrite("cannot write", storePath, ENOSPC);
        }
        // The scratch text is checked by reading it back under another name (Qt would answer from its cache).
        ScratchFile check;
        QSettings::SettingsMap back;
        if (check.path.isEmpty() || ::link(QFile::encodeName(scratch.path).constData(),
                                           QFile::encodeName(check.path).constData()) != 0 ||
            !readIni(check.path, back) || back.size() != map.size())
            return failWrite("cannot write", storePath, ENOSPC);
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            if (!back.contains(it.key()) || !sameStored(back.value(it.key()), it.value()))
                return failWrite("cannot write", storePath, ENOSPC);
        QFile text(scratch.path);
        if (!text.open(QIODevice::ReadOnly)) return failWrite("cannot write", storePath, EIO);
        bytes = text.readAll();
    }
    // Qt's commit renames whatever reached its temporary; so everything must have reached it, flushed and synced,
    // before this says yes.
    if (device.write(bytes) != bytes.size()) return failWrite("cannot write", storePath, ENOSPC);
    if (file) {
        if (!file->flush()) return failWrite("cannot write", storePath, errno ? errno : ENOSPC);
        if (::fsync(file->handle()) != 0) return failWrite("cannot write", storePath, errno);
    }
    lastWriteLanded = true;
    return true;
}

QSettings::Format registeredFormat() {
    static const QSettings::Format format =
        QSettings::registerFormat(QStringLiteral("conf"), &readStore, &writeStore, Qt::CaseSensitive);
    return format;
}

// What keeps a store from being written when Qt did not get as far as our writer (its lock file, its temporary).
SaveFailure probeFailure(const QString &path) {
    rq6outside::FileReplacer probe(QFile::encodeName(path).toStdString());
    // As much as the store and a page more: what the store's own write would have needed.
    const std::string room(std::size_t(QFileInfo(path).size()) + 4096, '\0');
    if (!probe.open() || !probe.write(room)) return saveFailureOf(probe.failure());
    probe.discard();
    rq6outside::FileFailure failure;
    failure.code = EIO;
    failure.system = ::strerror(EIO);
    failure.what = "cannot write " + QFile::encodeName(path).toStdString();
    return saveFailureOf(failure);
}

void installAtStart() {
    useCheckedSettingsFormat();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installAtStart)

QSettings::Format checkedSettingsFormat() {
    return registeredFormat();
}

void useCheckedSettingsFormat() {
    QSettings::setDefaultFormat(registeredFormat());
}

QSettings settingsStore(const QString &organization, const QString &application) {
    return QSettings(registeredFormat(), QSettings::UserScope, organization, application);
}

QString settingsStorePath(const QString &organization, const QString &application) {
    return settingsStore(organization, application).fileName();
}

bool keepSettings(QSettings &store, const std::function<void(QSettings &)> &change, SaveFailure *failure) {
    QSettings::SettingsMap before;
    for (const QString &key : store.allKeys()) before.insert(key, store.value(key));
    lastWriteFailed = false;
    lastWriteLanded = false;
    const bool earlierError = store.status() != QSettings::NoError;
    change(store);
    // A change that leaves every value as it was asks nothing of the disk, so it cannot fail to be kept.
    if (holdsExactly(store, before)) return true;
    store.sync();
    // QSettings keeps the first error it met for the object's life, so what this write did is told by the writer
    // (and by the status, for Qt's own rename after it, when no earlier error hides it).
    if (lastWriteLanded && !lastWriteFailed && (earlierError || store.status() == QSettings::NoError)) return true;
    if (!lastWriteFailed && store.status() == QSettings::NoError) return true;
    const SaveFailure why = lastWriteFailed ? lastWriteFailure : probeFailure(store.fileName());
    // The file kept its old text; the values in memory follow it, so nothing acts on what was not kept. They stay
    // pending and are written (the same as what is there) once the store can be written again.
    for (const QString &key : store.allKeys())
        if (!before.contains(key)) store.remove(key);
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        if (!sameStored(store.value(it.key()), it.value())) store.setValue(it.key(), it.value());
    if (failure != nullptr) *failure = why;
    return false;
}

bool keepSetting(QSettings &store, const QString &key, const QVariant &value, SaveFailure *failure) {
    return keepSettings(store, [&](QSettings &s) { s.setValue(key, value); }, failure);
}

QMutex setAsideLock;
QList<SetAsideStore> &setAsideList() {
    static QList<SetAsideStore> list;
    return list;
}

QList<SetAsideStore> takeSetAsideStores() {
    QMutexLocker lock(&setAsideLock);
    return std::exchange(setAsideList(), {});
}

QString setAsideStoreLine(const SetAsideStore &store, bool permissionStore) {
    const QString source =
        permissionStore
            ? QStringLiteral("[WARN] 权限设置文件 %1 无法读取，已另存为 %2；在管理员重新设置之前，各级密码为出厂密码")
            : QStringLiteral("[WARN] 设置文件 %1 无法读取，已另存为 %2；其中的设置已恢复默认");
    return LanguageManager::translate(source).arg(QDir::toNativeSeparators(store.path),
                                                  QDir::toNativeSeparators(store.keptAs));
}

QString settingNotKeptLine(const char *settingName, const SaveFailure &failure) {
    return LanguageManager::translate(QStringLiteral("[WARN] %1未能保存（%2），下次启动时不会保留"))
        .arg(LanguageManager::translate(QString::fromUtf8(settingName)), failure.reason);
}

std::optional<SetAsideStore> setAsideDamagedStore(const QString &path) {
    const QFileInfo info(path);
    if (!info.exists() || info.isSymLink() || !info.isFile()) return std::nullopt;
    bool damaged = info.size() == 0;
    if (!damaged) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return std::nullopt; // unreadable rights are not damage
        QSettings::SettingsMap map;
        damaged = file.peek(1 << 20).contains('\0') || !readStore(file, map);
    }
    if (!damaged) return std::nullopt;
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString keptAs = QStringLiteral("%1.damaged-%2").arg(path, stamp);
    for (int n = 2; QFileInfo::exists(keptAs); ++n) keptAs = QStringLiteral("%1.damaged-%2-%3").arg(path, stamp).arg(n);
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(keptAs).constData()) != 0) return std::nullopt;
    {
        QMutexLocker lock(&unreadLock);
        unreadStores().remove(path);
    }
    const SetAsideStore setAside{path, keptAs};
    QMutexLocker lock(&setAsideLock);
    setAsideList().append(setAside);
    return setAside;
}

} // namespace rq6ui
