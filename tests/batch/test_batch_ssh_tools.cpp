// The PuTTY programs written out of the resources, the short-lived password files and the pinned host keys.
#include "batch/EmbeddedSshTools.h"
#include "batch/HostKeyStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include <sys/stat.h>
#include <utime.h>

using namespace rq6batch;

namespace {

std::string str(const QString &s) { return s.toStdString(); }

// A file that cannot be opened reads as an empty array, the same as an empty file.
QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Describes the entry itself, without following a link. If the entry is missing the structure
// stays all zeros, so the comparisons with 0600 or 0700 fail.
struct stat entry(const QString &path) {
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

} // namespace

TEST(EmbeddedSshTools, WrittenOnceReusedAndRepaired) {
    QTemporaryDir home;
    // None of the folders below home exist yet, so the extraction has to create the whole path.
    const QString folder = home.filePath(QStringLiteral("data/RQ6/putty-ssh"));
    const EmbeddedSshTools first = extractEmbeddedSshTools({folder});
    ASSERT_TRUE(first.error.isEmpty()) << str(first.error);
    // Byte for byte Debian's programs, under names that carry their content hash, runnable by us alone.
    EXPECT_EQ(readAll(first.plinkPath), readAll(QStringLiteral("/usr/bin/plink")));
    EXPECT_EQ(readAll(first.pscpPath), readAll(QStringLiteral("/usr/bin/pscp")));
    EXPECT_TRUE(QFileInfo(first.plinkPath).fileName().contains(QRegularExpression(QStringLiteral("^plink-[0-9a-f]{16}$"))));
    EXPECT_EQ(entry(first.plinkPath).st_mode & 0777, 0700u);
    EXPECT_EQ(entry(folder).st_mode & 0777, 0700u);
    EXPECT_EQ(entry(first.puttyDir).st_mode & 0777, 0700u);
    QProcess version;
    version.start(first.plinkPath, {QStringLiteral("-V")});
    ASSERT_TRUE(version.waitForFinished(30000));
    EXPECT_TRUE(version.readAllStandardOutput().contains("Release 0.78"));

    // A second extraction writes nothing.
    const ino_t inode = entry(first.plinkPath).st_ino;
    const EmbeddedSshTools again = extractEmbeddedSshTools({folder});
    EXPECT_EQ(again.plinkPath, first.plinkPath);
    EXPECT_EQ(entry(first.plinkPath).st_ino, inode);

    // A corrupt file of the same name is written again.
    {
        // The damage is done in place and the name with its hash stays the same, so the extraction
        // has to look at the content to notice it.
        QFile f(first.pscpPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("not pscp");
    }
    extractEmbeddedSshTools({folder});
    EXPECT_EQ(readAll(first.pscpPath), readAll(QStringLiteral("/usr/bin/pscp")));

    // A link in place of a program is replaced, and what it pointed to is left alone.
    const QString victim = home.filePath(QStringLiteral("victim"));
    {
        QFile f(victim);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    QFile::remove(first.plinkPath);
    // Writing to this path as it stands would go through the link and overwrite the victim. The
    // link has to be removed first, which the regular-file check and the victim's content confirm
    // together.
    ASSERT_TRUE(QFile::link(victim, first.plinkPath));
    const EmbeddedSshTools relinked = extractEmbeddedSshTools({folder});
    EXPECT_TRUE(relinked.error.isEmpty());
    EXPECT_TRUE(S_ISREG(entry(first.plinkPath).st_mode));
    EXPECT_EQ(readAll(victim), QByteArray("keep me"));
}

TEST(EmbeddedSshTools, UnusableFolderIsSkipped) {
    QTemporaryDir home;
    // A file where the folder should be: refused whatever the permissions say (root ignores them).
    const QString blocked = home.filePath(QStringLiteral("blocked"));
    QFile f(blocked);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const QString fallback = home.filePath(QStringLiteral("tmp/rq6-putty-ssh"));
    // Folders are tried in the order given: the first cannot be created because its parent is a
    // file, so the programs land in the second and no error is reported.
    const EmbeddedSshTools tools = extractEmbeddedSshTools({blocked + QStringLiteral("/putty-ssh"), fallback});
    ASSERT_TRUE(tools.error.isEmpty()) << str(tools.error);
    EXPECT_TRUE(tools.plinkPath.startsWith(fallback));

    const EmbeddedSshTools none = extractEmbeddedSshTools({blocked + QStringLiteral("/putty-ssh")});
    EXPECT_TRUE(none.plinkPath.isEmpty());
    // Named with its reason: a file stands where a folder must be.
    EXPECT_EQ(str(none.error), str(QStringLiteral("无法创建 %1（Not a directory）").arg(blocked + QStringLiteral("/putty-ssh"))));
    // With no folder to try there is no reason to name, so the general text is expected.
    EXPECT_EQ(str(extractEmbeddedSshTools({}).error), "无法释放内嵌 PuTTY SSH 客户端");

    // A folder reached through a link is not ours to trust.
    const QString real = home.filePath(QStringLiteral("real"));
    QDir().mkpath(real);
    ASSERT_TRUE(QFile::link(real, home.filePath(QStringLiteral("linked"))));
    // The target is an ordinary folder that could be written to; the link alone is the reason for
    // the refusal.
    EXPECT_FALSE(extractEmbeddedSshTools({home.filePath(QStringLiteral("linked"))}).error.isEmpty());
}

TEST(SshPasswordFile, OwnerOnlyThenZeroedAndGone) {
    QTemporaryDir dir;
    QTemporaryFile file(sshPasswordFileTemplate(dir.path()));
    file.setAutoRemove(true);
    QString error;
    ASSERT_TRUE(writeSshPasswordFile(file, QStringLiteral("根密码-1"), error)) << str(error);
    const QString path = file.fileName();
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QStringLiteral("credential-")));
    EXPECT_EQ(entry(path).st_mode & 0777, 0600u);
    EXPECT_EQ(readAll(path), QStringLiteral("根密码-1\n").toUtf8());
    // A second hard link keeps the data reachable after the wipe removes the file's own name, so
    // the test can see whether the bytes were overwritten first.
    const QString link = dir.filePath(QStringLiteral("observer"));
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(link).constData()), 0);
    wipeTemporaryFile(file);
    EXPECT_FALSE(QFile::exists(path));
    const QByteArray left = readAll(link);
    // The three Chinese characters take 9 bytes in UTF-8, and with "-1" and the newline the file
    // holds 12. Just as many zeros must remain, so shortening the file instead of overwriting it
    // would not pass.
    EXPECT_EQ(left, QByteArray(QStringLiteral("根密码-1\n").toUtf8().size(), '\0'));

    QTemporaryFile unwritable(QStringLiteral("/nonexistent-folder/credential-XXXXXX.tmp"));
    EXPECT_FALSE(writeSshPasswordFile(unwritable, QStringLiteral("x"), error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("无法创建 PuTTY 临时凭据：")));
}

TEST(SshPasswordFile, CrashLeftoversOlderThanTheLongestTargetAreWiped) {
    QTemporaryDir dir;
    // Creates a file and sets its times back by the given number of seconds, so that age can be
    // tested without waiting.
    const auto make = [&](const QString &name, qint64 ageSeconds) {
        const QString path = dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("secret\n");
        f.close();
        struct utimbuf times {};
        times.actime = times.modtime = time(nullptr) - ageSeconds;
        ::utime(QFile::encodeName(path).constData(), &times);
        return path;
    };
    const QString old = make(QStringLiteral("credential-aaaaaa.tmp"), 3 * 3600);
    const QString fresh = make(QStringLiteral("credential-bbbbbb.tmp"), 60);
    const QString other = make(QStringLiteral("notes.txt"), 3 * 3600);
    // Only the first file meets both conditions: its 10800 seconds exceed the limit of 2880 and
    // its name has the credential form. The second is 60 seconds old and may belong to a running
    // delivery; the third is old enough but has another name. The return value counts the files
    // wiped.
    EXPECT_EQ(wipeStalePasswordFiles(dir.path(), std::chrono::seconds(2880)), 1);
    EXPECT_FALSE(QFile::exists(old));
    EXPECT_TRUE(QFile::exists(fresh));
    EXPECT_TRUE(QFile::exists(other));
}

TEST(HostKeyStore, PinsOnceOwnerOnlyAndKeepsEveryThreadsEntry) {
    QTemporaryDir dir;
    HostKeyStore store(dir.filePath(QStringLiteral("RQ6/ssh-host-keys")));
    // Neither the file nor its folder exists yet; a lookup then finds nothing instead of failing.
    EXPECT_TRUE(store.lookup(QStringLiteral("10.0.0.1"), 22).isEmpty());
    std::vector<std::thread> threads;
    // Eight threads pin through one store at once. If two of them read the file, added a line and
    // wrote it back without excluding each other, one entry would be lost.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&store, i] { store.pin(QStringLiteral("10.0.0.%1").arg(i), 22, QStringLiteral("SHA256:k%1").arg(i)); });
    for (auto &t : threads) t.join();
    for (int i = 0; i < 8; ++i) EXPECT_EQ(str(store.lookup(QStringLiteral("10.0.0.%1").arg(i), 22)), "SHA256:k" + std::to_string(i));
    // The port is part of the key, so a pin for port 22 says nothing about port 2222.
    EXPECT_TRUE(store.lookup(QStringLiteral("10.0.0.1"), 2222).isEmpty());
    // A pinned key is never replaced.
    EXPECT_FALSE(store.pin(QStringLiteral("10.0.0.1"), 22, QStringLiteral("SHA256:other")));
    EXPECT_EQ(str(store.lookup(QStringLiteral("10.0.0.1"), 22)), "SHA256:k1");
    EXPECT_EQ(entry(store.path()).st_mode & 0777, 0600u);
    EXPECT_EQ(entry(QFileInfo(store.path()).absolutePath()).st_mode & 0777, 0700u);
}

// Host texts from the batch list or a hand-edited file: one key per host in its normalised form, and no text can
// add, change or hide a line of another host.
TEST(HostKeyStore, KeysAreNormalisedHostsAndLinesCannotBeForged) {
    QTemporaryDir dir;
    HostKeyStore store(dir.filePath(QStringLiteral("ssh-host-keys")));
    // The address is stored in its shortest lower-case form, so FE80:0::1 and fe80::1 are one
    // host. The zone remains part of it, and eth1 therefore finds nothing.
    ASSERT_TRUE(store.pin(QStringLiteral("FE80:0::1%eth0"), 22, QStringLiteral("SHA256:abc+/=")));
    EXPECT_EQ(str(store.lookup(QStringLiteral("fe80::1%eth0"), 22)), "SHA256:abc+/=");
    EXPECT_TRUE(store.lookup(QStringLiteral("fe80::1%eth1"), 22).isEmpty());
    ASSERT_TRUE(store.pin(QStringLiteral("Center-A"), 22, QStringLiteral("SHA256:n")));
    EXPECT_FALSE(store.pin(QStringLiteral("center-a"), 22, QStringLiteral("SHA256:m"))) << "one name, one key";

    struct Case {
        QString host;
        QString fingerprint;
    };
    // Each line of the store holds host, port and fingerprint separated by blanks. A line break in
    // the host or the fingerprint would start a line for another host, and a blank would shift the
    // fields. The length of 24 keeps the NUL and the 15 characters behind it in the text.
    const Case forged[] = {
        {QStringLiteral("10.0.0.9 22 SHA256:evil\n10.0.0.8"), QStringLiteral("SHA256:x")},
        {QStringLiteral("10.0.0.9\n10.0.0.7"), QStringLiteral("SHA256:x")},
        {QString::fromUtf8("10.0.0.9\0 22 SHA256:evil", 24), QStringLiteral("SHA256:x")},
        {QStringLiteral("10.0.0.09"), QStringLiteral("SHA256:x")},
        {QStringLiteral("10.0.0.9"), QStringLiteral("SHA256:x\n10.0.0.6 22 SHA256:evil")},
        {QStringLiteral("10.0.0.9"), QStringLiteral("SHA256:x y")},
        {QStringLiteral("10.0.0.9"), QString()},
    };
    for (const Case &c : forged) {
        // Declared inside the loop so that a message from an earlier row cannot satisfy the check.
        QString error;
        EXPECT_FALSE(store.pin(c.host, 22, c.fingerprint, &error)) << str(c.host) << " " << str(c.fingerprint);
        EXPECT_FALSE(error.isEmpty());
    }
    for (const char *host : {"10.0.0.9", "10.0.0.8", "10.0.0.7", "10.0.0.6"})
        EXPECT_TRUE(store.lookup(QString::fromLatin1(host), 22).isEmpty()) << host;
    // The same address without the line break was pinned above, so this shows that the newline is
    // not simply trimmed off.
    EXPECT_TRUE(store.lookup(QStringLiteral("fe80::1%eth0\n"), 22).isEmpty());

    // A hand-edited file: lines in other forms are passed over, the first line of a host stands.
    QFile file(store.path());
    // Appending keeps the lines already pinned and puts the hand-written ones behind them.
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("10.0.0.5 22 SHA256:first\n010.0.0.5 22 SHA256:octal\n10.0.0.5 22 SHA256:second\n"
               "10.0.0.4 99999 SHA256:port\n10.0.0.3 22 not-a-print\nshort line\n");
    file.close();
    EXPECT_EQ(str(store.lookup(QStringLiteral("10.0.0.5"), 22)), "SHA256:first");
    // Port 99999 cut down to 16 bits is 99999 - 65536 = 34463. The lookup uses that number to show
    // that the line was passed over and not stored under a wrapped port.
    EXPECT_TRUE(store.lookup(QStringLiteral("10.0.0.4"), 34463).isEmpty());
    EXPECT_TRUE(store.lookup(QStringLiteral("10.0.0.3"), 22).isEmpty());
}
