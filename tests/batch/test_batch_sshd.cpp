// The SSH delivery against a real OpenSSH server on 127.0.0.1, unpacked from Debian's package into the build tree
// and started per test with its own host key. As root it runs in a private mount namespace with its own /run and
// its own user list, so the machine is not changed; the login is by key, through a test-only option. Skipped when
// the server cannot be unpacked or started.
#include "RecordingReporter.h"

#include "batch/EmbeddedSshTools.h"
#include "batch/HostKeyStore.h"
#include "batch/SshUpgrade.h"
#include "support/ClosedPort.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace rq6batch;

namespace {

std::string str(const QString &s) { return s.toStdString(); }

// True means the program started, ended by itself within 60 seconds and returned 0. A program that
// cannot be started also fails here, because waitForFinished returns false for it. The output is
// handed over on success alone, so a caller's buffer stays as it was after a failure.
bool run(const QString &program, const QStringList &args, QByteArray *out = nullptr) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return false;
    if (out) *out = p.readAllStandardOutput();
    return true;
}

// The unpacked server, shared by every test; unpacked once, atomically, whatever runs in parallel.
QString sshdRoot() {
    // The tree reaches this path through the rename below, after both packages are unpacked, so
    // finding sshd here means that the whole tree is ready.
    const QString root = QStringLiteral(RQ6_SSHD_ROOT);
    if (QFileInfo::exists(root + QStringLiteral("/usr/sbin/sshd"))) return root;
    const QDir cache(QStringLiteral(RQ6_DEB_CACHE));
    const QStringList debs = cache.entryList({QStringLiteral("openssh-server_*.deb"), QStringLiteral("libwrap0_*.deb")});
    // Two packages are needed, the server and libwrap0. An empty result makes SetUp skip the test
    // instead of failing it.
    if (debs.size() < 2) return {};
    // Staging sits beside the final directory, with a random suffix per process, so the rename
    // stays on one file system and parallel runs do not write into each other's tree.
    QTemporaryDir staging(root + QStringLiteral("-XXXXXX"));
    staging.setAutoRemove(true);
    for (const QString &deb : debs)
        if (!run(QStringLiteral("dpkg"), {QStringLiteral("-x"), cache.filePath(deb), staging.path()})) return {};
    // Renaming onto a directory that already has content fails, so the loser of a race keeps
    // auto-remove on and drops its own copy. The check below then finds the winner's tree and
    // returns it. The winner must switch auto-remove off, as its staging path no longer belongs to
    // it.
    if (::rename(QFile::encodeName(staging.path()).constData(), QFile::encodeName(root).constData()) == 0)
        staging.setAutoRemove(false);
    return QFileInfo::exists(root + QStringLiteral("/usr/sbin/sshd")) ? root : QString();
}

// From below the kernel's ephemeral range: no other test's listener or connection is handed it before sshd binds it.
quint16 freePort() {
    return quint16(rq6test::ClosedPort().port());
}

// ssh-keygen -l prints the bit count, the fingerprint, the comment and the type, separated by
// spaces, so field 1 is the "SHA256:..." part. A failed run or an output without a second field
// gives an empty string.
QString fingerprintOf(const QString &publicKey) {
    QByteArray out;
    if (!run(QStringLiteral("ssh-keygen"), {QStringLiteral("-lf"), publicKey, QStringLiteral("-E"), QStringLiteral("sha256")}, &out))
        return {};
    return QString::fromLatin1(out.split(' ').value(1));
}

// Each test gets its own server, keys, port, pin store and device directory, all below one
// temporary directory. SetUp fills the context that perform() hands to performSshUpgrade, and the
// tests then look at the directory that stands for the device.
class RealSshd : public ::testing::Test {
protected:
    void SetUp() override {
        const QString root = sshdRoot();
        if (root.isEmpty()) GTEST_SKIP() << "openssh-server could not be unpacked from .cache/debs";
        ASSERT_TRUE(dir.isValid());
        const QString d = dir.path();
        // The server presents "hostkey" and the login uses "user". "otherkey" is not served at
        // all: its fingerprint plays the wrong pin. The empty passphrase keeps ssh-keygen and the
        // later login from prompting.
        for (const char *key : {"hostkey", "otherkey", "user"})
            ASSERT_TRUE(run(QStringLiteral("ssh-keygen"), {"-q", "-t", "ed25519", "-N", "", "-f", d + "/" + key}));
        // plink and pscp read private keys in PuTTY's own format, so the OpenSSH key is converted.
        ASSERT_TRUE(run(QStringLiteral("puttygen"), {d + "/user", "-o", d + "/user.ppk", "-O", "private"}));
        QFile::copy(d + "/user.pub", d + "/authorized_keys");
        hostFingerprint = fingerprintOf(d + "/hostkey.pub");
        otherFingerprint = fingerprintOf(d + "/otherkey.pub");
        // fingerprintOf returns an empty string on failure; without this check the tests could
        // compare against nothing.
        ASSERT_TRUE(hostFingerprint.startsWith("SHA256:"));
        port = freePort();
        QFile config(d + "/sshd_config");
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        // Password and keyboard logins are off, so a successful login must have used the key.
        // StrictModes is off because authorized_keys lies in a temporary directory, whose parents
        // need not pass sshd's ownership and mode checks.
        config.write(QStringLiteral("ListenAddress 127.0.0.1\nPort %1\nHostKey %2/hostkey\nPidFile none\nUsePAM no\n"
                                    "PermitRootLogin prohibit-password\nPasswordAuthentication no\n"
                                    "KbdInteractiveAuthentication no\nAuthorizedKeysFile %2/authorized_keys\n"
                                    "StrictModes no\n")
                         .arg(port)
                         .arg(d)
                         .toUtf8());
        config.close();
        const QString sshd = root + QStringLiteral("/usr/sbin/sshd");
        const QString libs = root + QStringLiteral("/usr/lib/x86_64-linux-gnu");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The unpacked libwrap is not installed on the system, so the loader has to be pointed at
        // it.
        env.insert(QStringLiteral("LD_LIBRARY_PATH"), libs);
        server.setProcessEnvironment(env);
        // With -e sshd logs to stderr. The channels are merged so that readAll() below sees the
        // "Server listening" line.
        server.setProcessChannelMode(QProcess::MergedChannels);
        if (::geteuid() == 0) {
            // Its privilege separation wants /run/sshd and a user "sshd": both only inside this namespace.
            QFile passwd(d + "/passwd");
            QFile system(QStringLiteral("/etc/passwd"));
            ASSERT_TRUE(system.open(QIODevice::ReadOnly) && passwd.open(QIODevice::WriteOnly));
            passwd.write(system.readAll() + "sshd:x:65534:65534:privsep:/run/sshd:/usr/sbin/nologin\n");
            passwd.close();
            // The tmpfs must be mounted before mkdir, or the directory would be made in the
            // machine's real /run and then be hidden. Private propagation keeps both mounts inside
            // the namespace. The exec puts sshd in the shell's place, so killing the QProcess hits
            // the server itself, and -D keeps it in the foreground.
            const QString script = QStringLiteral("mount -t tmpfs tmpfs /run && mkdir -m 755 /run/sshd && "
                                                  "mount --bind '%1/passwd' /etc/passwd && exec '%2' -D -e -f '%1/sshd_config'")
                                       .arg(d, sshd);
            server.start(QStringLiteral("unshare"), {"-m", "--propagation", "private", "sh", "-c", script});
            user = QStringLiteral("root");
        } else {
            // Without root, sshd can log in just the account it runs as, so the request uses that
            // name.
            server.start(sshd, {"-D", "-e", "-f", d + "/sshd_config"});
            user = QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name);
        }
        QElapsedTimer waited;
        waited.start();
        QByteArray log;
        // The wait ends with the listening line, after 15 seconds or when the process dies. The
        // output is collected because the line may arrive in pieces.
        while (!log.contains("Server listening") && waited.elapsed() < 15000 && server.state() != QProcess::NotRunning) {
            server.waitForReadyRead(200);
            log += server.readAll();
        }
        if (!log.contains("Server listening")) GTEST_SKIP() << "sshd did not start: " << log.toStdString();

        device = d + "/device";
        QDir().mkpath(device);
        QDir().mkpath(d + "/pw");
        // The store's file is below this test's own directory, so no pin is carried from one test
        // to another.
        keys = std::make_unique<HostKeyStore>(d + "/keys/ssh-host-keys");
        context.plinkPath = QStringLiteral("/usr/bin/plink");
        context.pscpPath = QStringLiteral("/usr/bin/pscp");
        context.puttyDir = d + "/putty-home";
        QDir().mkpath(context.puttyDir);
        context.passwordFileTemplate = sshPasswordFileTemplate(d + "/pw");
        context.hostKeys = keys.get();
        context.extraOptions = QStringList{QStringLiteral("-i"), d + "/user.ppk"};
        context.deviceRoot = device;
        // In place of reboot: end this session from the server side, as a rebooting device does.
        context.rebootCommand = QStringLiteral("sync; kill -9 $PPID");

        package = d + "/full.bin";
        QFile p(package);
        ASSERT_TRUE(p.open(QIODevice::WriteOnly));
        for (int i = 0; i < 300; ++i) p.write(QByteArray(1000, char('a' + i % 26)));
        p.close();
        // Read back after the close has flushed the 300000 bytes, so the digest belongs to the
        // file that is sent.
        QFile again(package);
        again.open(QIODevice::ReadOnly);
        digest = QString::fromLatin1(QCryptographicHash::hash(again.readAll(), QCryptographicHash::Sha256).toHex());
    }

    // This also runs after a skipped or failed SetUp, when the server may not have been started.
    void TearDown() override {
        if (server.state() != QProcess::NotRunning) {
            server.kill();
            server.waitForFinished(5000);
        }
    }

    SshUpgradeRequest request() const {
        SshUpgradeRequest r;
        r.host = QStringLiteral("127.0.0.1");
        r.port = port;
        r.user = user;
        r.password = QStringLiteral("unused-by-key-login");
        r.packagePath = package;
        r.sha256Hex = digest;
        r.packageSize = QFileInfo(package).size();
        return r;
    }

    // Progress is ignored. Log lines pile up in `logs` over several calls within a test, which the
    // count after a second run relies on.
    SshStepResult perform(const SshUpgradeRequest &r, QString &error) {
        return performSshUpgrade(context, r, {}, [](int, const QString &, const QString &) {},
                                 [this](const QString &line) { logs << line; }, error);
    }

    // Declared first and so destroyed last: the server and the key store are gone before their
    // files are removed. `context` holds a plain pointer into `keys` and is likewise destroyed
    // before it.
    QTemporaryDir dir;
    QProcess server;
    QString user, device, package, digest, hostFingerprint, otherFingerprint;
    quint16 port = 0;
    std::unique_ptr<HostKeyStore> keys;
    SshContext context;
    QStringList logs;
};

} // namespace

TEST_F(RealSshd, FirstUsePinsTheKeyAndTheVerifiedPackageLandsInPlace) {
    QString error;
    const SshStepResult r = perform(request(), error);
    // The host key is checked and pinned before the preflight runs, so the pin is there even
    // though the upgrade is refused.
    if (::geteuid() != 0) {
        // A device is only ever upgraded as root: the preflight says so in its own words.
        EXPECT_EQ(r, SshStepResult::Failed);
        EXPECT_EQ(str(error), "RQ6 SSH 预检失败: 当前账号不是 root");
        EXPECT_EQ(str(keys->lookup("127.0.0.1", port)), str(hostFingerprint));
        return;
    }
    ASSERT_EQ(r, SshStepResult::Done) << str(error);
    EXPECT_EQ(str(keys->lookup("127.0.0.1", port)), str(hostFingerprint));
    EXPECT_EQ(logs, (QStringList{QStringLiteral("首次连接，已记录 SSH 主机密钥 %1").arg(hostFingerprint),
                                 QStringLiteral("SSH 已以 root 登录，准备下发整包")}));
    const QString landed = device + "/update.tar.gz";
    QFile f(landed);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex()), digest);
    // lstat does not follow links, so a symlink at this path would show its own mode and fail the
    // check. A missing file leaves the zeroed mode, which fails too.
    struct stat st {};
    ::lstat(QFile::encodeName(landed).constData(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(QFileInfo::exists(device + "/.rq6-upload/update.tar.gz.part"));
    // The password file written for the run must be gone afterwards; Hidden makes the listing
    // include dot files.
    EXPECT_TRUE(QDir(dir.filePath("pw")).entryList(QDir::Files | QDir::Hidden).isEmpty());

    // The next run goes with the pinned key from its first step.
    QFile::remove(landed);
    ASSERT_EQ(perform(request(), error), SshStepResult::Done) << str(error);
    EXPECT_EQ(logs.size(), 3); // no second key note, only the second login
}

// The wrong key is pinned for the same host and port first. The refusal comes before the
// preflight, so this holds with or without root, and the missing upload directory shows that
// nothing was delivered.
TEST_F(RealSshd, AChangedKeyIsRefusedAndNeverRelearned) {
    ASSERT_TRUE(keys->pin("127.0.0.1", port, otherFingerprint));
    QString error;
    EXPECT_EQ(perform(request(), error), SshStepResult::Failed);
    EXPECT_EQ(str(error), str(QStringLiteral("设备的 SSH 主机密钥与已记录的不一致，已拒绝连接（记录位于 %1）").arg(keys->path())));
    EXPECT_EQ(str(keys->lookup("127.0.0.1", port)), str(otherFingerprint));
    EXPECT_FALSE(QFileInfo::exists(device + "/.rq6-upload"));
}

TEST_F(RealSshd, FinalizeRefusesAPackageWhoseDigestDiffers) {
    if (::geteuid() != 0) GTEST_SKIP() << "the steps after the preflight need a root login";
    SshUpgradeRequest r = request();
    // A digest of the right length that does not match, so the upload itself goes through and the
    // comparison on the device has to stop it.
    r.sha256Hex = QString(64, QLatin1Char('0'));
    QString error;
    EXPECT_EQ(perform(r, error), SshStepResult::Failed);
    EXPECT_EQ(str(error), "更新包落盘确认失败：RQ6 更新包落盘失败: SHA-256 不一致");
    EXPECT_FALSE(QFileInfo::exists(device + "/update.tar.gz"));
    // The upload keeps its temporary name until the digest matches, so a refused package stays
    // there and does not appear under the final name.
    EXPECT_TRUE(QFileInfo::exists(device + "/.rq6-upload/update.tar.gz.part"));
}
