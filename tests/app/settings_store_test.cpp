// The settings stores against faults outside their own file and folder, lines Qt's reader makes no key of, stores cut
// short, other users of the machine and an older version's leftovers: a store is set aside only when its own bytes
// cannot be read, and otherwise stays readable and writable.
#include "FileBytes.h"
#include "TestCoreApplication.h"

#include "app/EndSignals.h"
#include "app/Permissions.h"
#include "app/SavedFiles.h"
#include "app/SettingsStore.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace rq6ui;

namespace {

// The program's start-up hooks (the permission store is made private by one) run when the application is made.
void applicationStarted() {
    application();
    // Keeps the permission code, and with it its start-up hook, in the program.
    static volatile auto linkedIn = &permissionSettingsApplication;
    (void)linkedIn;
}

// A store as the program writes it, with an administrator password of the user's own.
QByteArray soundStore(const QString &adminHash) {
    QSettings::SettingsMap values;
    values.insert(QLatin1String(PermissionLevels::kAdminHashKey), adminHash);
    values.insert(QLatin1String(PermissionLevels::kLevelKey), 3);
    values.insert(QStringLiteral("ui/language"), QStringLiteral("ja-JP"));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sound.ini"));
    {
        QSettings ini(path, QSettings::IniFormat);
        for (auto it = values.cbegin(); it != values.cend(); ++it) ini.setValue(it.key(), it.value());
    }
    return readAll(path);
}

// Outside the test's own folder: /dev/shm full, or no scratch place that can be written at all. Run in a child with
// a mount namespace of its own, so that nothing of the machine's /dev/shm is touched.
enum class Elsewhere { ShmFull, NoScratchAnywhere };

[[noreturn]] void storesWithFaultsElsewhere(Elsewhere fault, const QString &folder) {
    auto fail = [](const std::string &why) {
        std::fprintf(stderr, "%s\n", why.c_str());
        std::_Exit(1);
    };
    if (::unshare(CLONE_NEWNS) != 0) std::_Exit(77);
    // Private first: a mount made here must never reach the machine's own /dev/shm.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) fail("cannot make the mounts private");
    if (::mount("tmpfs", "/dev/shm", "tmpfs", 0, "size=8k,mode=1777") != 0) fail("cannot mount /dev/shm");
    if (fault == Elsewhere::ShmFull) {
        const int fd = ::open("/dev/shm/filler", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const QByteArray block(4096, 'f');
        while (::write(fd, block.constData(), size_t(block.size())) > 0) {
        }
        ::close(fd);
    } else {
        // Read-only even for root: /dev/shm, and the runtime and temporary folders the older scratch fell back to.
        const QByteArray nowhere = QFile::encodeName(folder + QStringLiteral("/nowhere"));
        if (::mount(nullptr, "/dev/shm", nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0 ||
            ::mount("tmpfs", nowhere.constData(), "tmpfs", MS_RDONLY, "size=4k") != 0)
            fail("cannot make the scratch places read-only");
        qputenv("TMPDIR", nowhere);
        qputenv("XDG_RUNTIME_DIR", nowhere);
    }
    const QString viewer = folder + QStringLiteral("/Tarnel/RQ6 Viewer.conf");
    const QString permissions = folder + QStringLiteral("/Tarnel/RQ6 AlgPlatform.conf");
    for (const QString &path : {viewer, permissions})
        if (setAsideDamagedStore(path)) fail("set aside: " + path.toStdString());
    QSettings store(permissions, checkedSettingsFormat());
    if (store.value(QLatin1String(PermissionLevels::kAdminHashKey)).toString() != QStringLiteral("pbkdf2-sha256$own"))
        fail("the administrator's own password hash was not read");
    QSettings view(viewer, checkedSettingsFormat());
    if (view.value(QStringLiteral("ui/language")).toString() != QStringLiteral("ja-JP")) fail("the language was not read");
    SaveFailure failure;
    if (!keepSetting(view, QStringLiteral("ui/language"), QStringLiteral("en-US"), &failure))
        fail("not kept: " + failure.reason.toStdString());
    if (QSettings(viewer, QSettings::IniFormat).value(QStringLiteral("ui/language")).toString() != QStringLiteral("en-US"))
        fail("the kept language is not on disk");
    std::_Exit(0);
}

TEST(FailingDisk, AStoreDependsOnNothingButItsOwnFileAndFolder) {
    applicationStarted();
    for (const Elsewhere fault : {Elsewhere::ShmFull, Elsewhere::NoScratchAnywhere}) {
        SCOPED_TRACE(fault == Elsewhere::ShmFull ? "/dev/shm full" : "no scratch place anywhere");
        QTemporaryDir dir;
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("Tarnel")));
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("nowhere")));
        const QByteArray bytes = soundStore(QStringLiteral("pbkdf2-sha256$own"));
        ASSERT_TRUE(writeRaw(dir.filePath(QStringLiteral("Tarnel/RQ6 Viewer.conf")), bytes));
        ASSERT_TRUE(writeRaw(dir.filePath(QStringLiteral("Tarnel/RQ6 AlgPlatform.conf")), bytes));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) storesWithFaultsElsewhere(fault, dir.path());
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace of our own here";
        EXPECT_EQ(WEXITSTATUS(status), 0) << "see the child's line above";
        EXPECT_EQ(QDir(dir.filePath(QStringLiteral("Tarnel"))).entryList(QDir::Files).size(), 2)
            << QDir(dir.filePath(QStringLiteral("Tarnel"))).entryList(QDir::Files).join(QLatin1Char(' ')).toStdString();
    }
}

TEST(FailingDisk, AStoreWithALineWithoutAKeyStaysWritable) {
    applicationStarted();
    for (const char *line : {"=x\n", "[ui]\n=x\n", " =x\n", "a/=x\n", "[ui/]\nb=1\n", "[]\nb=1\n"}) {
        SCOPED_TRACE(line);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("viewer.conf"));
        ASSERT_TRUE(writeRaw(path, QByteArray(line) + "[layout]\nleft_dock_width=260\n[ui]\nlanguage=ja-JP\n"));
        EXPECT_FALSE(setAsideDamagedStore(path));
        QSettings store(path, checkedSettingsFormat());
        EXPECT_EQ(store.value(QStringLiteral("ui/language")).toString(), QStringLiteral("ja-JP"));
        SaveFailure failure;
        EXPECT_TRUE(keepSetting(store, QStringLiteral("ui/language"), QStringLiteral("en-US"), &failure))
            << failure.reason.toStdString();
        EXPECT_TRUE(keepSetting(store, QStringLiteral("layout/left_dock_width"), 300, &failure))
            << failure.reason.toStdString() << " (the next save too)";
        QSettings ini(path, QSettings::IniFormat);
        EXPECT_EQ(ini.value(QStringLiteral("ui/language")).toString(), QStringLiteral("en-US"));
        EXPECT_EQ(ini.value(QStringLiteral("layout/left_dock_width")).toInt(), 300);
    }
    takeSetAsideStores();
}

TEST(FailingDisk, AStoreCutMidLineIsKeptAsideButAHandEditedOneIsNot) {
    applicationStarted();
    const QByteArray templates = "[berthwise]\np3dTemplatesV1=\"{\\\"Euro\\\":{\\\"len\\\":1200},\\\"US\\\":{\\\"len\\\":1219}}\"\n";
    const QByteArray permissions = soundStore(QStringLiteral("pbkdf2-sha256$100000$c2FsdHNhbHQ=$AAAAAAAAAAAA=="));
    const struct {
        const char *name;
        QByteArray bytes;
        bool setAside;
    } cases[] = {
        {"viewer store cut inside the pallet templates", templates.left(templates.size() - 20), true},
        {"permission store cut inside the hash", permissions.left(permissions.indexOf("AAAAAA")), true},
        {"store cut inside a name", "[ui]\nlanguage=ja-JP\nleft_do", true},
        {"whole viewer store", templates, false},
        {"hand edit without the last line end", "[ui]\nlanguage=ja-JP", false},
        {"hand edit with a comment and a line without '='", "; mine\n[ui]\nnote\nlanguage=ja-JP\n", false},
    };
    takeSetAsideStores();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("store.conf"));
        ASSERT_TRUE(writeRaw(path, c.bytes));
        const std::optional<SetAsideStore> setAside = setAsideDamagedStore(path);
        EXPECT_EQ(bool(setAside), c.setAside);
        if (setAside) {
            EXPECT_EQ(readAll(setAside->keptAs), c.bytes);
            EXPECT_FALSE(QFile::exists(path)) << "the next save would write the fragment back";
        } else {
            QSettings store(path, checkedSettingsFormat());
            EXPECT_TRUE(keepSetting(store, QStringLiteral("ui/theme"), QStringLiteral("dark")));
        }
    }
    EXPECT_EQ(takeSetAsideStores().size(), 3) << "each store kept aside is told";
}

TEST(FailingDisk, ThePermissionStoreIsPrivateWhateverTheUmask) {
    applicationStarted();
    QTemporaryDir dir;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("Tarnel")));
    ::chmod(QFile::encodeName(dir.filePath(QStringLiteral("Tarnel"))).constData(), 0755);
    const QString fresh = dir.filePath(QStringLiteral("Tarnel/RQ6 AlgPlatform.conf"));
    const QString viewer = dir.filePath(QStringLiteral("Tarnel/RQ6 Viewer.conf"));
    const mode_t umaskBefore = ::umask(0);
    for (const QString &path : {fresh, viewer}) {
        QSettings store(path, checkedSettingsFormat());
        EXPECT_TRUE(keepSetting(store, QLatin1String(PermissionLevels::kLevelKey), 2));
    }
    ::umask(umaskBefore);
    const auto modeOf = [](const QString &path) {
        struct stat info {};
        ::stat(QFile::encodeName(path).constData(), &info);
        return info.st_mode & 07777;
    };
    EXPECT_EQ(modeOf(fresh), mode_t(0600));
    EXPECT_EQ(modeOf(viewer), mode_t(0666)) << "an ordinary store keeps the rights the umask gives";
    // One that an older version left readable by all is closed at its next write.
    ASSERT_EQ(::chmod(QFile::encodeName(fresh).constData(), 0644), 0);
    {
        QSettings store(fresh, checkedSettingsFormat());
        EXPECT_TRUE(keepSetting(store, QLatin1String(PermissionLevels::kLevelKey), 3));
    }
    EXPECT_EQ(modeOf(fresh), mode_t(0600));
    if (::geteuid() != 0) return;
    // Another user of the machine cannot read it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) std::_Exit(2);
        const int fd = ::open(QFile::encodeName(fresh).constData(), O_RDONLY);
        std::_Exit(fd < 0 && errno == EACCES ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another user read the password hashes";
}

TEST(FailingDisk, AnOlderVersionsAbandonedScratchCopiesAreRemovedAtStart) {
    applicationStarted();
    QTemporaryDir base;
    const auto folderWith = [&base](const char *name, const QStringList &files, qint64 ageSeconds) {
        const QString folder = base.filePath(QLatin1String(name));
        EXPECT_TRUE(QDir().mkpath(folder));
        for (const QString &file : files) {
            EXPECT_TRUE(writeRaw(folder + QLatin1Char('/') + file, "[permission]\nlevel=3\n"));
            const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + file);
            const timespec times[2] = {{::time(nullptr) - ageSeconds, 0}, {::time(nullptr) - ageSeconds, 0}};
            ::utimensat(AT_FDCWD, path.constData(), times, 0);
        }
        return folder;
    };
    const QString killed = folderWith("rq6-settings-Ab12Cd", {QStringLiteral("3.ini"), QStringLiteral("4.ini.lock")}, 600);
    const QString live = folderWith("rq6-settings-Xy34Zw", {QStringLiteral("7.ini")}, 0);
    const QString idle = folderWith("rq6-settings-Qq99Qq", {}, 600);
    const QString foreign = folderWith("rq6-settings-Mm00Mm", {QStringLiteral("notes.txt")}, 600);
    const QString otherName = folderWith("rq6-settings-too-long", {QStringLiteral("1.ini")}, 600);
    removeAbandonedScratchFolders({base.path()});
    EXPECT_FALSE(QFileInfo::exists(killed));
    for (const QString &stays : {live, idle, foreign, otherName}) EXPECT_TRUE(QFileInfo::exists(stays)) << stays.toStdString();
}

// A SIGTERM (the session ending, a service manager, `kill`) reaches the window's close path instead of ending the
// program where it stands, with its stores' copies and half-done saves.
TEST(EndSignals, EachEndSignalRunsTheClosePath) {
    application();
    QObject window;
    std::vector<int> ends;
    closeOnEndSignals(&window, [&ends](int signal) { ends.push_back(signal); });
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        const std::size_t before = ends.size();
        ASSERT_EQ(::raise(signal), 0);
        QDeadlineTimer patience(60000); // a bound for a hang only; the loop ends as soon as the close ran
        while (ends.size() == before && !patience.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        ASSERT_EQ(ends.size(), before + 1) << "signal " << signal;
        EXPECT_EQ(ends.back(), signal);
    }
}

} // namespace
