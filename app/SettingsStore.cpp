#include "app/SettingsStore.h"

#include "app/IniText.h"
#include "app/i18n/LanguageManager.h"
#include "outside/FileWrite.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QHash>
#include <QMetaObject>
#include <QPointer>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QStandardPaths>

#include <cctype>
#include <cerrno>
#include <ctime>
#include <cstring>
#include <memory>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rq6ui {

namespace {

// Stores whose bytes did not read (cut short, damaged): the next write keeps them aside first, so that writing never
// replaces what could not be read. With them, what each store held when it last read or was written: Qt forgets a
// store's values when a later reading fails, and these are the values the program holds in memory.
QMutex unreadLock;
QSet<QString> &unreadStores() {
    static QSet<QString> paths;
    return paths;
}
QHash<QString, QSettings::SettingsMap> &lastKnownStores() {
    static QHash<QString, QSettings::SettingsMap> maps;
    return maps;
}
// The programs have a handful of stores; one that opens store after store (a fuzz run) must not keep them all.
void rememberStore(const QString &path, const QSettings::SettingsMap &map) {
    QHash<QString, QSettings::SettingsMap> &maps = lastKnownStores();
    if (maps.size() >= 64 && !maps.contains(path)) maps.erase(maps.begin());
    maps.insert(path, map);
}

QMutex privateLock;
// The ends of the private stores' paths ("/Tarnel/RQ6 AlgPlatform.conf"): the folder above moves with the
// configuration home, the store's name does not.
QStringList &privateStores() {
    static QStringList ends;
    return ends;
}

bool isPrivateStore(const QString &path) {
    QMutexLocker lock(&privateLock);
    for (const QString &end : privateStores())
        if (path.endsWith(end)) return true;
    return false;
}

thread_local SaveFailure lastWriteFailure;
thread_local bool lastWriteFailed = false;
thread_local bool lastWriteLanded = false;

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

QString storePathOf(QIODevice &device) {
    const auto *file = qobject_cast<QFileDevice *>(&device);
    return file ? file->fileName() : QString();
}

// A store is read from its own bytes alone. It does not read when it was cut short, holds bytes Qt never writes (a NUL)
// or a value that claims more than its bytes hold; a line without a usable name is left out and the rest read.
bool storeBytesRead(QIODevice &device, QSettings::SettingsMap &map) {
    const QByteArray bytes = device.readAll();
    if ((bytes.isEmpty() && device.size() > 0) || bytes.contains('\0')) return false;
    IniReading reading = readIniText(bytes);
    if (reading.cut || reading.damaged) return false;
    map = std::move(reading.values);
    return true;
}

// Qt reads a store again when its file changed since it was last read or written. A store that no longer reads (cut
// while the program runs) keeps the values the program holds, and is kept aside at its next write.
bool readStore(QIODevice &device, QSettings::SettingsMap &map) {
    const QString storePath = storePathOf(device);
    QSettings::SettingsMap read;
    const bool ok = storeBytesRead(device, read);
    QMutexLocker lock(&unreadLock);
    if (ok) {
        unreadStores().remove(storePath);
        rememberStore(storePath, read);
        map = std::move(read);
        return true;
    }
    unreadStores().insert(storePath);
    const auto known = lastKnownStores().constFind(storePath);
    if (known == lastKnownStores().constEnd()) return false;
    map = known.value();
    return true;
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

std::optional<SetAsideStore> keepAside(const QString &path, bool settingsKept, int &code);

// Qt's own writer follows every link to a store; whose links are followed is the one writer's rule. True (and the
// failure kept) when a link on the way belongs to another user.
bool refusesLinkTo(const QString &storePath) {
    std::string followed = QFile::encodeName(storePath).toStdString();
    rq6outside::FileFailure refused;
    if (storePath.isEmpty() || rq6outside::followOwnLinks(followed, true, &refused, "cannot replace")) return false;
    lastWriteFailure = saveFailureOf(refused);
    lastWriteFailed = true;
    return true;
}

bool writeStore(QIODevice &device, const QSettings::SettingsMap &map) {
    auto *file = qobject_cast<QFileDevice *>(&device);
    const QString storePath = storePathOf(device);
    bool unread = false;
    bool known = false;
    {
        QMutexLocker lock(&unreadLock);
        unread = unreadStores().contains(storePath);
        known = lastKnownStores().contains(storePath);
    }
    if (refusesLinkTo(storePath)) return false;
    struct stat existing {};
    const bool replacing = ::stat(QFile::encodeName(storePath).constData(), &existing) == 0;
    // A store its owner made read-only stays as it is, also for root (whom Qt lets replace any file).
    if (replacing && (existing.st_mode & S_IWUSR) == 0) return failWrite("cannot replace", storePath, EACCES);
    // Bytes that did not read are kept aside (and the user told) before anything replaces them.
    int code = 0;
    if (unread && !keepAside(storePath, known, code) && code != ENOENT) return failWrite("cannot keep aside", storePath, code);
    const QByteArray bytes = iniText(map);
    if (file) {
        // Qt made the temporary with the rights it reads for this user (root reads "writable" into any file); the
        // replaced store keeps its owner, group and rights, and a store of secrets is closed to others before its
        // first byte.
        const int fd = file->handle();
        if (replacing && (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) &&
            ::fchown(fd, existing.st_uid, existing.st_gid) != 0 && ::geteuid() == 0)
            return failWrite("cannot replace", storePath, errno);
        const mode_t mode = isPrivateStore(storePath) ? (S_IRUSR | S_IWUSR) : replacing ? (existing.st_mode & 07777) : 0;
        if (mode != 0 && ::fchmod(fd, mode) != 0) return failWrite("cannot write", storePath, errno);
    }
    // Qt's commit renames whatever reached its temporary; so everything must have reached it, flushed and synced,
    // before this says yes.
    if (device.write(bytes) != bytes.size()) return failWrite("cannot write", storePath, ENOSPC);
    if (file) {
        if (!file->flush()) return failWrite("cannot write", storePath, errno ? errno : ENOSPC);
        if (::fsync(file->handle()) != 0) return failWrite("cannot write", storePath, errno);
    }
    {
        QMutexLocker lock(&unreadLock);
        unreadStores().remove(storePath);
        rememberStore(storePath, map);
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

void keepStorePrivate(const QString &organization, const QString &application) {
    const QString end = QStringLiteral("/%1/%2.conf").arg(organization, application);
    {
        QMutexLocker lock(&privateLock);
        if (!privateStores().contains(end)) privateStores().append(end);
    }
    closePrivateStore(settingsStorePath(organization, application));
}

void closePrivateStore(const QString &path) {
    // The store and every copy beside it by name: the dated copies of a damaged one, Qt's temporaries and lock.
    std::string store = QFile::encodeName(path).toStdString();
    const auto closeBeside = [](const std::string &file) {
        const std::size_t slash = file.rfind('/');
        if (slash == std::string::npos)
            rq6outside::closeToOthers(".", file);
        else
            rq6outside::closeToOthers(slash == 0 ? "/" : file.substr(0, slash), file.substr(slash + 1));
    };
    closeBeside(store);
    // A store that is a link (an administrator keeps it elsewhere) is kept aside beside the file the link names.
    const std::string given = store;
    if (rq6outside::followOwnLinks(store, true, nullptr, std::string()) && store != given) closeBeside(store);
}

namespace {

bool isScratchCopyName(const QByteArray &name) {
    QByteArray digits = name;
    if (digits.endsWith(".lock")) digits.chop(5);
    if (!digits.endsWith(".ini")) return false;
    digits.chop(4);
    if (digits.isEmpty()) return false;
    for (const char c : digits)
        if (c < '0' || c > '9') return false;
    return true;
}

bool isScratchFolderName(const QByteArray &name) {
    static const QByteArray prefix("rq6-settings-");
    if (name.size() != prefix.size() + 6 || !name.startsWith(prefix)) return false;
    for (int i = prefix.size(); i < name.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(name.at(i)))) return false;
    return true;
}

// Removes the folder `name` in `base` when it is this user's, holds nothing but the older format's copies, and at
// least one of them, all older than a minute.
void removeAbandonedScratchFolder(int base, const QByteArray &name) {
    struct stat info {};
    if (::fstatat(base, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::geteuid())
        return;
    const int folder = ::openat(base, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) return;
    DIR *entries = ::fdopendir(::dup(folder));
    QList<QByteArray> copies;
    bool onlyOldCopies = entries != nullptr;
    const time_t minuteAgo = ::time(nullptr) - 60;
    while (onlyOldCopies) {
        const dirent *entry = ::readdir(entries);
        if (entry == nullptr) break;
        const QByteArray entryName(entry->d_name);
        if (entryName == "." || entryName == "..") continue;
        struct stat copy {};
        onlyOldCopies = isScratchCopyName(entryName) &&
                        ::fstatat(folder, entry->d_name, &copy, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(copy.st_mode) &&
                        copy.st_uid == ::geteuid() && copy.st_mtime < minuteAgo;
        copies.append(entryName);
    }
    if (entries != nullptr) ::closedir(entries);
    if (onlyOldCopies && !copies.isEmpty()) {
        for (const QByteArray &copy : copies) ::unlinkat(folder, copy.constData(), 0);
        ::unlinkat(base, name.constData(), AT_REMOVEDIR);
    }
    ::close(folder);
}

} // namespace

void removeAbandonedScratchFolders(QStringList bases) {
    if (bases.isEmpty()) bases = QStringList{QStringLiteral("/dev/shm"), qEnvironmentVariable("XDG_RUNTIME_DIR"), QDir::tempPath()};
    for (const QString &path : bases) {
        if (path.isEmpty()) continue;
        const int base = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (base < 0) continue;
        QList<QByteArray> names;
        if (DIR *entries = ::fdopendir(::dup(base))) {
            while (const dirent *entry = ::readdir(entries))
                if (isScratchFolderName(entry->d_name)) names.append(entry->d_name);
            ::closedir(entries);
        }
        for (const QByteArray &name : names) removeAbandonedScratchFolder(base, name);
        ::close(base);
    }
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
    // Refused before Qt makes its lock and temporary where the link leads.
    if (!refusesLinkTo(store.fileName())) store.sync();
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
        store.settingsKept
            ? QStringLiteral("[WARN] 设置文件 %1 无法读取，已另存为 %2；程序当前的设置已重新写入")
        : permissionStore
            ? QStringLiteral("[WARN] 权限设置文件 %1 无法读取，已另存为 %2；在管理员重新设置之前，各级密码为出厂密码")
            : QStringLiteral("[WARN] 设置文件 %1 无法读取，已另存为 %2；其中的设置已恢复默认");
    return LanguageManager::translate(source).arg(QDir::toNativeSeparators(store.path),
                                                  QDir::toNativeSeparators(store.keptAs));
}

QString settingNotKeptLine(const char *settingName, const SaveFailure &failure) {
    return LanguageManager::translate(QStringLiteral("[WARN] %1未能保存（%2），下次启动时不会保留"))
        .arg(LanguageManager::translate(QString::fromUtf8(settingName)), failure.reason);
}

namespace {

QPointer<QObject> setAsideContext;
std::function<void(const SetAsideStore &)> tellSetAside;

// The file a store's path names: the path itself, or the file at the end of its links when every link belongs to
// this user or to root (a link another user planted names nothing of ours). Empty with `code` when there is none.
QString storeFileOf(const QString &path, int &code) {
    std::string followed = QFile::encodeName(path).toStdString();
    rq6outside::FileFailure refused;
    if (!rq6outside::followOwnLinks(followed, true, &refused, "cannot keep aside")) {
        code = refused.code;
        return {};
    }
    return QFile::decodeName(QByteArray::fromStdString(followed));
}

// Moves the bytes of the store at `path` (the file its links name) to a dated copy beside that file; a link stays,
// and the next save lands through it. The user is told: by the window that asked to hear of it, or at start.
std::optional<SetAsideStore> keepAside(const QString &path, bool settingsKept, int &code) {
    const QString file = storeFileOf(path, code);
    if (file.isEmpty()) return std::nullopt;
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString keptAs = QStringLiteral("%1.damaged-%2").arg(file, stamp);
    for (int n = 2; QFileInfo::exists(keptAs) || QFileInfo(keptAs).isSymLink(); ++n)
        keptAs = QStringLiteral("%1.damaged-%2-%3").arg(file, stamp).arg(n);
    if (::rename(QFile::encodeName(file).constData(), QFile::encodeName(keptAs).constData()) != 0) {
        code = errno;
        return std::nullopt;
    }
    {
        QMutexLocker lock(&unreadLock);
        unreadStores().remove(path);
    }
    const SetAsideStore setAside{path, keptAs, settingsKept};
    QMutexLocker lock(&setAsideLock);
    if (setAsideContext) {
        // Queued: this runs inside Qt's write of the store, where reading any setting would wait on Qt's own lock.
        QMetaObject::invokeMethod(setAsideContext, [tell = tellSetAside, setAside] { tell(setAside); },
                                  Qt::QueuedConnection);
    } else {
        setAsideList().append(setAside);
    }
    return setAside;
}

} // namespace

void tellSetAsideStores(QObject *context, std::function<void(const SetAsideStore &)> tell) {
    QMutexLocker lock(&setAsideLock);
    setAsideContext = context;
    tellSetAside = std::move(tell);
}

std::optional<SetAsideStore> setAsideDamagedStore(const QString &path) {
    int code = 0;
    const QString file = storeFileOf(path, code);
    const QFileInfo info(file);
    if (file.isEmpty() || !info.isFile()) return std::nullopt;
    bool damaged = info.size() == 0;
    if (!damaged) {
        QFile bytes(file);
        if (!bytes.open(QIODevice::ReadOnly)) return std::nullopt; // unreadable rights are not damage
        QSettings::SettingsMap map;
        damaged = !storeBytesRead(bytes, map);
    }
    if (!damaged) return std::nullopt;
    return keepAside(path, false, code);
}

} // namespace rq6ui
