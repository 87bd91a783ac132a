// The settings stores against faults outside their own file and folder, lines Qt's reader makes no key of, stores cut
// short, other users of the machine and an older version's leftovers: a store is set aside only when its own bytes
// cannot be read, and otherwise stays readable and writable.
#include "FileBytes.h"
#include "TestCoreApplication.h"

#include "app/EndSignals.h"
#include "app/Permissions.h"
#include "app/SavedFiles.h"
#include "app/SettingsStore.h"
#include "batch/EmbeddedSshTools.h"
#include "outside/FileWrite.h"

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
#include <cstring>
#include <functional>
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

// A start of the program, in a process of its own so that the start-up hooks run before anything else: run by
// SecretsAreOwnerOnlyAfterEveryStart with the configuration and runtime folders it prepared.
TEST(PrivateFiles, Start) {
    if (qEnvironmentVariableIsEmpty("RQ6_TEST_START"))
        GTEST_SKIP() << "a start run by SecretsAreOwnerOnlyAfterEveryStart";
    static volatile auto batchLinkedIn = &rq6batch::sshPasswordFolder;
    (void)batchLinkedIn;
    applicationStarted();
}

TEST(PrivateFiles, SecretsAreOwnerOnlyAfterEveryStart) {
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("config"));
    const QString runtime = dir.filePath(QStringLiteral("runtime"));
    ASSERT_TRUE(QDir().mkpath(config + QStringLiteral("/Tarnel")));
    ASSERT_TRUE(QDir().mkpath(runtime + QStringLiteral("/RQ6/putty-ssh")));
    ::chmod(QFile::encodeName(runtime).constData(), 0700);
    ::chmod(QFile::encodeName(runtime + QStringLiteral("/RQ6/putty-ssh")).constData(), 0755);
    struct Expected {
        const char *file; // below the temporary folder, left by an earlier build with 0644
        mode_t after;
    };
    const std::vector<Expected> files = {
        {"config/Tarnel/RQ6 AlgPlatform.conf", 0600},
        {"config/Tarnel/RQ6 AlgPlatform.conf.damaged-20250101-120000", 0600},
        {"config/Tarnel/RQ6 AlgPlatform.conf.damaged-20250101-120000-2", 0600},
        {"runtime/RQ6/putty-ssh/credential-Ab12Cd.tmp", 0600},
        {"config/Tarnel/RQ6 Viewer.conf", 0644}, // holds no secret: its rights are the user's choice
    };
    for (const Expected &file : files) {
        ASSERT_TRUE(writeRaw(dir.filePath(QString::fromLatin1(file.file)), "[permission]\nlevel=3\n"));
        ::chmod(QFile::encodeName(dir.filePath(QString::fromLatin1(file.file))).constData(), 0644);
    }
    const auto modeOf = [&dir](const char *file) {
        struct stat info {};
        ::lstat(QFile::encodeName(dir.filePath(QString::fromLatin1(file))).constData(), &info);
        return info.st_mode & 07777;
    };
    for (int start = 0; start < 2; ++start) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::setenv("XDG_CONFIG_HOME", QFile::encodeName(config).constData(), 1);
            ::setenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime).constData(), 1);
            ::setenv("RQ6_TEST_START", "1", 1);
            ::execl("/proc/self/exe", "settings-store-start", "--gtest_filter=PrivateFiles.Start", nullptr);
            std::_Exit(127);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the start failed";
        for (const Expected &file : files) EXPECT_EQ(modeOf(file.file), file.after) << file.file << ", start " << start;
        EXPECT_EQ(modeOf("runtime/RQ6/putty-ssh"), mode_t(0700)) << "the password files' folder";
        // Opened again by hand (a restore from a backup, an administrator's copy): closed again at the next start.
        ::chmod(QFile::encodeName(dir.filePath(QStringLiteral("config/Tarnel/RQ6 AlgPlatform.conf"))).constData(),
                0644);
        ::chmod(
            QFile::encodeName(dir.filePath(QStringLiteral("runtime/RQ6/putty-ssh/credential-Ab12Cd.tmp"))).constData(),
            0644);
    }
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

// A store's file as a test finds it: its rights and owner.
struct stat statOf(const QString &path) {
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info;
}

// Runs the event loop until `done` holds; the bound is for a hang only.
bool eventsUntil(const std::function<bool()> &done) {
    QDeadlineTimer patience(60000);
    while (!done() && !patience.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// An administrator may keep a store elsewhere and link it where the program looks: a store behind a link is set aside
// as a plain one is, beside the file the link names, and the link stays for the next save to land through.
TEST(FailingDisk, ALinkedStoreThatDoesNotReadIsSetAsideBesideItsFileAndTheNextSaveLandsThroughTheLink) {
    applicationStarted();
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"cut inside a name", "[ui]\nlanguage=ja-JP\nleft_do"},
        {"cut inside the pallet templates", "[berthwise]\np3dTemplatesV1=\"{\\\"Euro\\\":{\\\"len"},
        {"a list that claims 2^31-1 elements", "[ui]\nlanguage=ja-JP\na=@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)\n"},
        {"a string list that claims 2^31-1, on a last line without a line end",
         "[ui]\nlanguage=ja-JP\na=@Variant(\\0\\0\\0\\v\\x7f\\xff\\xff\\xff)"},
        {"empty", QByteArray()},
    };
    takeSetAsideStores();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("kept/here")) && QDir(dir.path()).mkpath(QStringLiteral("Tarnel")));
        const QString file = dir.filePath(QStringLiteral("kept/here/viewer.conf"));
        const QString link = dir.filePath(QStringLiteral("Tarnel/RQ6 Viewer.conf"));
        ASSERT_TRUE(writeRaw(file, c.bytes));
        ASSERT_TRUE(QFile::link(QStringLiteral("../kept/here/viewer.conf"), link));

        const std::optional<SetAsideStore> setAside = setAsideDamagedStore(link);
        ASSERT_TRUE(setAside);
        EXPECT_EQ(setAside->path, link);
        EXPECT_TRUE(setAside->keptAs.startsWith(file + QStringLiteral(".damaged-"))) << setAside->keptAs.toStdString();
        EXPECT_EQ(readAll(setAside->keptAs), c.bytes);
        EXPECT_TRUE(QFileInfo(link).isSymLink()) << "the link stays";

        QSettings store(link, checkedSettingsFormat());
        SaveFailure failure;
        EXPECT_TRUE(keepSetting(store, QStringLiteral("ui/language"), QStringLiteral("en-US"), &failure))
            << failure.reason.toStdString();
        EXPECT_TRUE(QFileInfo(link).isSymLink()) << "the save replaced the link";
        EXPECT_EQ(QSettings(file, QSettings::IniFormat).value(QStringLiteral("ui/language")).toString(),
                  QStringLiteral("en-US"));
        const QList<SetAsideStore> told = takeSetAsideStores();
        ASSERT_EQ(told.size(), 1) << "the window is told";
        const QString line = setAsideStoreLine(told[0], false);
        EXPECT_TRUE(line.contains(link) && line.contains(setAside->keptAs)) << line.toStdString();
    }
}

// Something else cuts a store while the program runs: the next save keeps the cut bytes aside, tells the window,
// and writes the settings the program holds, plain or behind a link; it is never refused for good.
TEST(FailingDisk, AStoreCutWhileTheProgramRunsIsSetAsideByTheNextSaveWhichWritesTheSettingsHeld) {
    applicationStarted();
    const QByteArray whole = soundStore(QStringLiteral("pbkdf2-sha256$own"));
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "behind a link" : "plain");
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("store.conf"));
        const QString path = linked ? dir.filePath(QStringLiteral("linked.conf")) : file;
        ASSERT_TRUE(writeRaw(file, whole));
        if (linked) ASSERT_TRUE(QFile::link(file, path));
        QObject window;
        QList<SetAsideStore> told;
        tellSetAsideStores(&window, [&told](const SetAsideStore &setAside) { told.append(setAside); });

        QSettings store(path, checkedSettingsFormat());
        ASSERT_EQ(store.value(QStringLiteral("ui/language")).toString(), QStringLiteral("ja-JP"));
        const QByteArray cut = whole.left(whole.indexOf("language") + 4);
        ASSERT_TRUE(writeRaw(file, cut)) << "cut by something else";
        for (const char *theme : {"dark", "light"}) {
            SaveFailure failure;
            EXPECT_TRUE(keepSetting(store, QStringLiteral("ui/theme"), QString::fromLatin1(theme), &failure))
                << theme << ": " << failure.reason.toStdString();
        }
        QSettings onDisk(file, QSettings::IniFormat);
        EXPECT_EQ(onDisk.value(QStringLiteral("ui/theme")).toString(), QStringLiteral("light"));
        EXPECT_EQ(onDisk.value(QStringLiteral("ui/language")).toString(), QStringLiteral("ja-JP"));
        EXPECT_EQ(onDisk.value(QLatin1String(PermissionLevels::kAdminHashKey)).toString(),
                  QStringLiteral("pbkdf2-sha256$own"));
        EXPECT_EQ(QFileInfo(path).isSymLink(), linked);

        ASSERT_TRUE(eventsUntil([&told] { return !told.isEmpty(); }));
        EXPECT_EQ(told.size(), 1);
        EXPECT_EQ(told[0].path, path);
        EXPECT_EQ(readAll(told[0].keptAs), cut);
        EXPECT_TRUE(told[0].settingsKept);
        const QString line = setAsideStoreLine(told[0], true);
        EXPECT_TRUE(line.contains(told[0].keptAs)) << line.toStdString();
        EXPECT_NE(line, setAsideStoreLine({path, told[0].keptAs, false}, true)) << "written, not reset";
        tellSetAsideStores(nullptr, {});
    }
}

// Root may write any file, so the store itself keeps what its owner chose: a replaced store keeps its rights and
// owner, and one its owner made read-only is refused for the same reason as for every other user.
TEST(FailingDisk, AsRootAStoreKeepsItsRightsAndOneItsOwnerMadeReadOnlyIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    applicationStarted();
    const struct {
        const char *name;
        mode_t mode;
        uid_t owner;
        bool kept;
    } cases[] = {
        {"read-only, root's own", 0444, 0, false},
        {"read-only, another user's", 0444, 65534, false},
        {"readable by the group", 0640, 0, true},
        {"another user's", 0600, 65534, true},
    };
    rq6outside::FileFailure notAllowed;
    notAllowed.code = EACCES;
    notAllowed.system = ::strerror(EACCES);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("viewer.conf"));
        const QByteArray before = "[ui]\nlanguage=ja-JP\n";
        ASSERT_TRUE(writeRaw(path, before));
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), c.owner, c.owner), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), c.mode), 0);
        QSettings store(path, checkedSettingsFormat());
        SaveFailure failure;
        EXPECT_EQ(keepSetting(store, QStringLiteral("ui/language"), QStringLiteral("en-US"), &failure), c.kept)
            << failure.reason.toStdString();
        EXPECT_EQ(statOf(path).st_mode & 07777, c.mode);
        EXPECT_EQ(statOf(path).st_uid, c.owner);
        if (c.kept) continue;
        EXPECT_EQ(readAll(path), before);
        EXPECT_EQ(failure.reason, saveFailureOf(notAllowed).reason);
    }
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
