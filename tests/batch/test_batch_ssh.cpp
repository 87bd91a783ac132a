// The SSH full-package delivery against recording stand-ins for plink and pscp: argument lists, the password
// file, host key pinning, failure texts, limits and cancel.
#include "RecordingReporter.h"
#include "SshStandIn.h"

#include "batch/EmbeddedSshTools.h"
#include "batch/HostKeyStore.h"
#include "batch/SshUpgrade.h"
#include "batch/UpgradeRun.h"

#include "msg.pb.h"
#include "support/ClosedPort.h"
#include "support/FakeCenter.h"
#include "support/FakeCenterState.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <thread>

#include <sys/stat.h>

using namespace rq6batch;
using rq6batch::test::RecordingReporter;
using rq6batch::test::reply;
using rq6batch::test::SshStandIn;
using rq6batch::test::toStringList;

namespace {

// Turns a QString into std::string so that a failed comparison prints readable text.
std::string str(const QString &s) { return s.toStdString(); }

// The euro sign takes three bytes in UTF-8, so a password file written in another encoding would
// not match the content check in expectPasswordFileHandledSafely().
const QString kPassword = QStringLiteral("s3cr€t-Pa55");
// A well-formed digest, 64 lower-case hex digits, that is made up and not computed from the
// package. The run-level test at the end works with the package's real digest instead.
const QString kDigest = QString(64, QLatin1Char('a'));
const QString kFingerprint = QStringLiteral("SHA256:R3alK3yAbc+/xyz0123456789abcdefghijklmnopq=");

// PuTTY 0.78's batch-mode refusal of an unknown host, after its verbose lines; the server-written version line
// carries a fingerprint of its own making.
QString unknownHostOutput(bool withFingerprintLine) {
    // With the flag off, the one SHA256 text left is the one in the "Remote version" line, which
    // the server chooses freely. A parser that takes the first fingerprint it sees would pin that
    // one.
    QString text = QStringLiteral("Looking up host \"127.0.0.1\" for SSH connection\n"
                                  "Remote version: SSH-2.0-OpenSSH_9.2 SHA256:Sp00fedSp00fedSp00fedSp00fed\n"
                                  "The host key is not cached for this server:\n"
                                  "  127.0.0.1 (port 22)\n"
                                  "You have no guarantee that the server is the computer\n"
                                  "you think it is.\n");
    // The fingerprint counts only from this place, below the sentence that announces it.
    if (withFingerprintLine)
        text += QStringLiteral("The server's ssh-ed25519 key fingerprint is:\n  ssh-ed25519 255 %1\n").arg(kFingerprint);
    return text + QStringLiteral("Connection abandoned.\n");
}

class SshDelivery : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT here keeps the test body from running, so the bodies can rely on
        // everything SetUp prepares.
        ASSERT_TRUE(scratch.isValid());
        package = scratch.filePath(QStringLiteral("device-full.bin"));
        QFile f(package);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The 5000 bytes must agree with packageSize in request(), from which the expected
        // preflight script is derived.
        f.write(QByteArray(5000, 'p'));
        f.close();
        // Password files get a folder of their own, so that passwordFilesLeft() can count anything
        // found in it as a leftover.
        QDir().mkpath(scratch.filePath(QStringLiteral("pw")));
        // The "keys" folder is not created here; the store has to make it when it pins the first
        // key.
        keys = std::make_unique<HostKeyStore>(scratch.filePath(QStringLiteral("keys/ssh-host-keys")));
        context.plinkPath = standIn.plinkPath();
        context.pscpPath = standIn.pscpPath();
        context.puttyDir = scratch.filePath(QStringLiteral("putty-home"));
        context.passwordFileTemplate = sshPasswordFileTemplate(scratch.filePath(QStringLiteral("pw")));
        // The context borrows the store through a plain pointer. The fixture owns it, and because
        // keys is declared before context it also outlives it.
        context.hostKeys = keys.get();
        context.versionReadMs = 300;
    }

    // A request that passes validation as it stands, so a test can spoil a single field and know
    // what caused the refusal. Port 2222 appears again in common() and in the pin() calls; a key
    // pinned for another port would not be found.
    SshUpgradeRequest request(const QString &host = QStringLiteral("127.0.0.1")) const {
        SshUpgradeRequest r;
        r.host = host;
        r.port = 2222;
        r.password = kPassword;
        r.packagePath = package;
        r.sha256Hex = kDigest;
        r.packageSize = 5000;
        return r;
    }

    // Runs one delivery and collects its progress as "percent phase", dropping the third progress
    // argument. The lists are not cleared here, so a test that calls this several times sees the
    // lines of all its runs together.
    SshStepResult perform(const SshUpgradeRequest &r, QString &error, const CancelQuery &cancel = {}) {
        return performSshUpgrade(
            context, r, cancel, [this](int p, const QString &phase, const QString &) { phases << QStringLiteral("%1 %2").arg(p).arg(phase); },
            [this](const QString &line) { logs << line; }, error);
    }

    // The options shared by plink and pscp, in the exact order expected. They take 9 entries, or
    // 11 with a host key, so what follows them starts at index 9 or 11.
    QStringList common(const QString &pwfile, const QString &hostKey = {}) const {
        QStringList a = {"-ssh", "-batch", "-P", "2222", "-l", "root", "-noagent", "-pwfile", pwfile};
        if (!hostKey.isEmpty()) a << "-hostkey" << hostKey;
        return a;
    }

    // Hidden files are listed too, since a plain listing would miss a leftover whose name starts
    // with a dot.
    bool passwordFilesLeft() const {
        return !QDir(scratch.filePath(QStringLiteral("pw"))).entryList(QDir::Files | QDir::Hidden).isEmpty();
    }

    // Every call saw the password file owner-only with the password in it, and its content is zeros now.
    void expectPasswordFileHandledSafely() const {
        const auto calls = standIn.calls();
        // Without a recorded call the loop below would check nothing and pass. A failing ASSERT
        // leaves this helper only; the calling test goes on.
        ASSERT_FALSE(calls.empty());
        for (const QJsonObject &c : calls) {
            EXPECT_EQ(c["pwmode"].toInt(), 0600);
            EXPECT_EQ(c["pwcontent"].toString(), kPassword + QLatin1Char('\n'));
            for (const QString &arg : toStringList(c["args"])) EXPECT_FALSE(arg.contains(kPassword));
            for (const QJsonValue &v : c["env"].toObject()) EXPECT_FALSE(v.toString().contains(kPassword));
            // The password folder must be empty by now, yet this link still has to open. Reading
            // through it shows what became of the bytes themselves, which a check that the file is
            // gone could not tell.
            QFile link(c["pwlink"].toString());
            ASSERT_TRUE(link.open(QIODevice::ReadOnly));
            const QByteArray left = link.readAll();
            EXPECT_EQ(left, QByteArray(left.size(), '\0'));
            // An emptied file would equal a zero array of length 0 in the line above, so the size
            // is checked as well.
            EXPECT_GT(left.size(), 0);
        }
        EXPECT_FALSE(passwordFilesLeft());
    }

    QTemporaryDir scratch;
    SshStandIn standIn;
    QString package;
    std::unique_ptr<HostKeyStore> keys;
    SshContext context;
    QStringList phases, logs;
};

} // namespace

// Compares the complete text, because these scripts run as root on the device and a single changed
// quote alters what they do. The exit codes 20 and 23, the failure prefixes and the final marker
// lines are also what the table tests in this file feed back as replies.
TEST(SshScripts, PreflightAndFinalizeAreVerbatim) {
    // The threshold is the package size in KiB plus 65536 KiB: 41943040 bytes are 40960 KiB, and
    // 40960 + 65536 = 106496.
    EXPECT_EQ(str(sshPreflightScript(41943040)),
              "set -eu; fail(){ printf 'RQ6 SSH 预检失败: %s\\n' \"$1\" >&2; exit 20; }; "
              "test \"$(id -u)\" = 0 || fail '当前账号不是 root'; test -d /userdata || fail '/userdata 不存在'; "
              "command -v sha256sum >/dev/null || fail 'sha256sum 不存在'; command -v reboot >/dev/null || fail "
              "'reboot 不存在'; available=$(df -Pk /userdata | awk 'NR==2 {print $4}'); test -n \"$available\" || "
              "fail '无法读取 /userdata 剩余空间'; test \"$available\" -gt 106496 || fail '/userdata 空间不足，无法上传整包'; "
              "umask 077; mkdir -p /userdata/.rq6-upload; rm -f /userdata/.rq6-upload/update.tar.gz.part; "
              "printf 'RQ6_SSH_READY\\n'");
    // A partial KiB is rounded up: 1 byte counts as 1 KiB, giving 1 + 65536 = 65537.
    EXPECT_TRUE(sshPreflightScript(1).contains(QStringLiteral("-gt 65537 ||")));
    // Order matters in this script. The digest is checked before the destination is touched, a
    // symbolic link at the destination is removed, and only then does the rename put the package
    // in place. The .part path must stay the same as the upload target given to pscp.
    EXPECT_EQ(str(sshFinalizeScript(kDigest)),
              "set -eu; archive='/userdata/.rq6-upload/update.tar.gz.part'; dest='/userdata/update.tar.gz'; "
              "fail(){ printf 'RQ6 更新包落盘失败: %s\\n' \"$1\" >&2; exit 23; }; test -f \"$archive\" || fail "
              "'远端升级包不存在'; actual=$(sha256sum \"$archive\" | awk '{print $1}'); test \"$actual\" = '" +
                  str(kDigest) +
                  "' || fail 'SHA-256 不一致'; if [ -L \"$dest\" ]; then rm -f \"$dest\"; elif [ -e \"$dest\" ] && "
                  "[ ! -f \"$dest\" ]; then   fail '/userdata/update.tar.gz 不是普通文件'; fi; chmod 600 "
                  "\"$archive\"; mv -f \"$archive\" \"$dest\" || fail '重命名 update.tar.gz 失败'; test -f \"$dest\" "
                  "|| fail 'update.tar.gz 落盘后不存在'; sync; printf 'RQ6_PACKAGE_READY\\n'");
    // The digest goes into a shell command: anything but 64 lower-case hex digits makes no script.
    for (const QString &bad : {kDigest.toUpper(), kDigest.left(63), kDigest.left(60) + QStringLiteral("';x'")})
        EXPECT_TRUE(sshFinalizeScript(bad).isEmpty()) << str(bad);
}

TEST(SshScripts, PreflightRefusesTooLittleSpaceOnARealShell) {
    // The script's space test, run by sh against a df that reports 102400 KiB free.
    QTemporaryDir bin;
    QFile df(bin.filePath(QStringLiteral("df")));
    df.open(QIODevice::WriteOnly);
    // The script reads the fourth column of the second line, here 102400. That would hold the
    // 40960 KiB package itself but falls short of the 106496 KiB required with the margin.
    df.write("#!/bin/sh\necho 'Filesystem 1024-blocks Used Available Capacity Mounted'\necho 'x 1 1 102400 1% /'\n");
    df.close();
    df.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // The checks for root, /userdata and reboot are taken out or made to succeed so that the shell
    // reaches the space test on a development machine. A replacement whose search text no longer
    // matches changes nothing, and the test then fails with that check's message. The refusal also
    // ends the script before its mkdir under /userdata.
    QString script = sshPreflightScript(41943040);
    script.replace(QStringLiteral("test \"$(id -u)\" = 0 || fail '当前账号不是 root'; "), QString());
    script.replace(QStringLiteral("test -d /userdata"), QStringLiteral("true"));
    script.replace(QStringLiteral("command -v reboot"), QStringLiteral("command -v sh"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The stub's folder comes first so that its df is found before the system's, while awk and
    // sha256sum still come from the usual folders.
    env.insert(QStringLiteral("PATH"), bin.path() + QStringLiteral(":/usr/bin:/bin"));
    const ProcessRunResult r = runProcess(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}, env, 10000, {});
    EXPECT_EQ(r.exitCode, 20);
    EXPECT_EQ(str(r.standardError.trimmed()), "RQ6 SSH 预检失败: /userdata 空间不足，无法上传整包");
    EXPECT_FALSE(r.standardOutput.contains(QStringLiteral("RQ6_SSH_READY")));
}

TEST(SshFailureText, Table) {
    // The error text is filled in for every row, though only the row whose process did not start
    // may show it.
    const auto result = [](bool started, bool timedOut, int status, int code, const QString &err) {
        ProcessRunResult r;
        r.started = started;
        r.timedOut = timedOut;
        r.exitStatus = status;
        r.exitCode = code;
        r.standardError = err;
        r.errorText = QStringLiteral("No such file or directory");
        return r;
    };
    // Harmless progress lines put in front of the real cause; the description has to find the
    // cause behind them.
    const QString verbose = QStringLiteral("Looking up host \"10.0.0.5\" for SSH connection\nConnecting to 10.0.0.5 port 22\n");
    struct Case {
        ProcessRunResult r;
        QString expected;
    };
    // The process state outranks the text. The timed-out row also carries exit status 1, the crash
    // value, and still reads as a timeout; the crashed row ignores its error output. Text that
    // matches nothing falls back to the exit code, and that includes code 0, because a step can
    // exit 0 without having printed its marker.
    const Case cases[] = {
        {result(false, false, 1, -1, {}), QStringLiteral("无法启动 SSH 客户端：No such file or directory")},
        {result(true, true, 1, -1, {}), QStringLiteral("SSH 操作超时")},
        {result(true, false, 1, -1, QStringLiteral("ignored")), QStringLiteral("SSH 客户端进程异常退出")},
        {result(true, false, 0, 0, QStringLiteral("  \n")), QStringLiteral("SSH 返回错误码 0")},
        {result(true, false, 0, 3, QStringLiteral("something PuTTY has not said before")), QStringLiteral("SSH 返回错误码 3")},
        {result(true, false, 0, 1, verbose + QStringLiteral("FATAL ERROR: Network error: Connection refused")),
         QStringLiteral("设备拒绝了 SSH 连接（SSH 服务未运行或端口不对）")},
        {result(true, false, 0, 1, verbose + QStringLiteral("FATAL ERROR: Network error: No route to host")),
         QStringLiteral("无法到达设备（网络不通或地址错误）")},
        {result(true, false, 0, 1, QStringLiteral("FATAL ERROR: Host does not exist")),
         QStringLiteral("无法到达设备（网络不通或地址错误）")},
        {result(true, false, 0, 1, verbose + QStringLiteral("FATAL ERROR: Network error: Connection timed out")),
         QStringLiteral("连接设备超时（网络不通或设备未开机）")},
        {result(true, false, 0, 1, QStringLiteral("FATAL ERROR: Configured password was not accepted for ") + kPassword),
         QStringLiteral("SSH 密码错误，设备拒绝登录")},
        {result(true, false, 0, 1, QStringLiteral("FATAL ERROR: No supported authentication methods available")),
         QStringLiteral("设备不接受 SSH 密码登录")},
        {result(true, false, 0, 1, QStringLiteral("WARNING - POTENTIAL SECURITY BREACH!\nConnection abandoned.")),
         QStringLiteral("设备的 SSH 主机密钥与已记录的不一致，已拒绝连接")},
        {result(true, false, 0, 1, unknownHostOutput(false)), QStringLiteral("无法确认设备的 SSH 主机密钥，已拒绝连接")},
        {result(true, false, 0, 1, QStringLiteral("FATAL ERROR: Remote side unexpectedly closed network connection")),
         QStringLiteral("设备中断了 SSH 连接")},
        // Our own script names the cause; PuTTY's lines around it do not.
        {result(true, false, 0, 20, verbose + QStringLiteral("RQ6 SSH 预检失败: 当前账号不是 root\n")),
         QStringLiteral("RQ6 SSH 预检失败: 当前账号不是 root")},
    };
    for (const Case &c : cases) EXPECT_EQ(str(describeSshFailure(c.r, kPassword)), str(c.expected));

    // What PuTTY printed stays for the tool tip and the record: without the password or blank lines, capped.
    ProcessRunResult printed = result(true, false, 0, 1, QStringLiteral("Access denied for ") + kPassword +
                                                             QStringLiteral("\r\n\r\nagain ") + kPassword + QStringLiteral("\n"));
    // Standard output follows the error output in the result. The carriage returns and the blank
    // line between the two password lines disappear, and each occurrence of the password becomes
    // six asterisks.
    printed.standardOutput = QStringLiteral("out");
    EXPECT_EQ(str(sshFailureOutput(printed, kPassword)), "Access denied for ******\nagain ******\nout");
    // 100 characters over the limit: the cut keeps exactly the limit and adds an ellipsis, so the
    // result is one character longer than the constant.
    const QString longLine(kMaxSshOutputChars + 100, QLatin1Char('x'));
    EXPECT_EQ(str(sshFailureOutput(result(true, false, 0, 1, longLine), kPassword)),
              str(QString(kMaxSshOutputChars, QLatin1Char('x')) + QStringLiteral("…")));
}

TEST(SshRebootDisconnect, Table) {
    struct Case {
        bool started, timedOut, cancelled;
        int code;
        const char *err;
        bool expected;
    };
    // Restarting the device cuts the session that ordered it, so a dropped connection there means
    // success. Exit code 255 is enough by itself; code 1 needs a matching text, whatever its case,
    // and "connection to host" without "closed" does not match. A process that did not start,
    // timed out or was cancelled does not count, even with code 255.
    const Case cases[] = {
        {true, false, false, 255, "", true},
        {true, false, false, 1, "FATAL ERROR: Remote side unexpectedly closed network connection", true},
        {true, false, false, 1, "Connection Reset By Peer", true},
        {true, false, false, 1, "Connection to 10.0.0.5 closed.", true},
        {true, false, false, 1, "Broken pipe", true},
        {true, false, false, 1, "FATAL ERROR: Configured password was not accepted", false},
        {true, false, false, 1, "connection to host", false},
        {false, false, false, 255, "", false},
        {true, true, false, 255, "unexpectedly closed", false},
        {true, false, true, 255, "", false},
    };
    for (const Case &c : cases) {
        ProcessRunResult r;
        r.started = c.started;
        r.timedOut = c.timedOut;
        r.cancelled = c.cancelled;
        r.exitStatus = 0;
        r.exitCode = c.code;
        r.standardError = QString::fromUtf8(c.err);
        EXPECT_EQ(isRebootDisconnect(r), c.expected) << c.err << " code " << c.code;
    }
}

TEST(SshHosts, OnlyAddressesAndPlainNames) {
    for (const char *ok : {"127.0.0.1", "::1", "fe80::1", "center-01.local", "A1"}) EXPECT_TRUE(isValidSshHost(ok)) << ok;
    for (const char *bad : {"", "-oProxyCommand=touch x", "-P", ".hidden", "a b", "host;reboot", "root@host", "h/x",
                            "A1\n", "A1\r", "a\tb", "fe80::1%eth0\nx", "fe80::1%", "10.0.0.01", "19.20", "0x0A.0.0.1"})
        EXPECT_FALSE(isValidSshHost(bad)) << bad;
    // The explicit length of 6 keeps the NUL and the x behind it; without a length the text would
    // end at "host" and be valid.
    EXPECT_FALSE(isValidSshHost(QString::fromUtf8("host\0x", 6)));
    // A zone name after the percent sign is accepted, whereas the empty zone in the list above is
    // not.
    EXPECT_TRUE(isValidSshHost("fe80::1%eth0"));
}

TEST_F(SshDelivery, FirstUsePinsTheKeyAndRunsEveryStepWithExactArguments) {
    // Two preflight replies are queued: the first refuses the unknown key but prints its
    // fingerprint, the second answers the retry made with that key pinned.
    standIn.setScript({{"preflight", QJsonArray{reply({}, unknownHostOutput(true), 1), reply("RQ6_SSH_READY\n", {}, 0)}}});
    QString error;
    ASSERT_EQ(perform(request(), error), SshStepResult::Done) << str(error);
    const auto calls = standIn.calls();
    ASSERT_EQ(calls.size(), 5u);
    // One password file serves the whole delivery, so the path seen by the first call must turn up
    // in all five.
    const QString pw = calls[0]["pwpath"].toString();
    const QString preflight = sshPreflightScript(5000);
    // The first contact runs verbosely and without -hostkey to learn the fingerprint. The
    // preflight is then repeated with the key given, and from there on each call carries it, so
    // that a server with another key is refused at every step.
    const QStringList expected[] = {
        QStringList{"-v"} << common(pw) << "127.0.0.1" << preflight,
        common(pw, kFingerprint) << "127.0.0.1" << preflight,
        QStringList{"-scp"} << common(pw, kFingerprint) << package << "127.0.0.1:/userdata/.rq6-upload/update.tar.gz.part",
        common(pw, kFingerprint) << "127.0.0.1" << sshFinalizeScript(kDigest),
        common(pw, kFingerprint) << "127.0.0.1" << "sync; exec reboot",
    };
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(toStringList(calls[i]["args"]), expected[i]) << i;
        EXPECT_EQ(calls[i]["pwpath"].toString(), pw);
        EXPECT_EQ(calls[i]["env"].toObject()["PUTTYDIR"].toString(), context.puttyDir);
    }
    EXPECT_EQ(str(keys->lookup("127.0.0.1", 2222)), str(kFingerprint));
    // lstat looks at the entry itself, so the mode of a link's target could not pass for that of
    // the store file.
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(keys->path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(logs, (QStringList{QStringLiteral("首次连接，已记录 SSH 主机密钥 %1").arg(kFingerprint),
                                 QStringLiteral("SSH 已以 root 登录，准备下发整包")}));
    // The preflight ran twice, yet its phase is reported once; the retry is not visible in the
    // progress.
    EXPECT_EQ(phases, (QStringList{"5 SSH 连接", "15 上传中", "80 校验并落盘", "95 调用重启", "100 等待重启"}));
    expectPasswordFileHandledSafely();
}

TEST_F(SshDelivery, HostKeyRows) {
    struct Case {
        const char *name;
        const char *stored;
        QJsonArray preflight;
        SshStepResult result;
        int preflightCalls;
        QString error;   // expected text, when it fails
        QString pinned; // what the store holds afterwards
    };
    // This output holds the breach warning together with a properly announced fingerprint. The
    // warning has to win, or a changed key would be pinned as if it were new.
    const QString breach = QStringLiteral("WARNING - POTENTIAL SECURITY BREACH!\n") + unknownHostOutput(true);
    // The last two rows queue a second reply that would succeed. A wrong retry would therefore end
    // in Done with two preflights, instead of failing after one with the store still empty.
    const Case cases[] = {
        {"pinned key from the first try", "SHA256:Pinned", QJsonArray{reply("RQ6_SSH_READY\n", {}, 0)},
         SshStepResult::Done, 1, {}, "SHA256:Pinned"},
        {"changed key", "SHA256:Pinned",
         QJsonArray{reply({}, "FATAL ERROR: Host key not in manually configured list\n", 1)}, SshStepResult::Failed, 1,
         QStringLiteral("设备的 SSH 主机密钥与已记录的不一致，已拒绝连接（记录位于 %1）"), "SHA256:Pinned"},
        {"fingerprint only in the server's version line", "",
         QJsonArray{reply({}, unknownHostOutput(false), 1), reply("RQ6_SSH_READY\n", {}, 0)}, SshStepResult::Failed, 1,
         {}, ""},
        {"security breach warning", "", QJsonArray{reply({}, breach, 1), reply("RQ6_SSH_READY\n", {}, 0)},
         SshStepResult::Failed, 1, {}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts with an empty store. This is needed because pin() refuses a host that
        // already has another key, and a key left by an earlier row would turn a first-use row
        // into a pinned one.
        QFile::remove(keys->path());
        if (*c.stored) {
            ASSERT_TRUE(keys->pin("127.0.0.1", 2222, c.stored));
        }
        standIn.setScript({{"preflight", c.preflight}});
        QString error;
        EXPECT_EQ(perform(request(), error), c.result);
        const auto calls = standIn.calls();
        int preflights = 0;
        for (const auto &call : calls) preflights += call["step"].toString() == QStringLiteral("preflight");
        EXPECT_EQ(preflights, c.preflightCalls);
        if (*c.stored) {
            // With a key on record the very first call must already insist on it, and it has no
            // need of -v because there is no fingerprint to learn.
            EXPECT_TRUE(toStringList(calls[0]["args"]).contains(c.stored));
            EXPECT_FALSE(toStringList(calls[0]["args"]).contains("-v"));
        }
        if (!c.error.isEmpty()) {
            // The message names the store file so that the operator can find the record; %1 in the
            // row's text stands for that path.
            EXPECT_EQ(str(error), str(c.error.arg(keys->path())));
        }
        EXPECT_EQ(str(keys->lookup("127.0.0.1", 2222)), str(c.pinned));
        EXPECT_FALSE(error.contains(kPassword));
        EXPECT_FALSE(passwordFilesLeft());
    }
}

TEST_F(SshDelivery, StepFailuresTable) {
    struct Case {
        const char *name;
        QJsonObject script;
        SshStepResult result;
        QString error;
    };
    // A row scripts just the step it is about. An error from pscp alone does not end the delivery,
    // because the digest check in the finalize script decides whether the file arrived whole.
    // Finalize and reboot failures get a prefix naming the step, while preflight failures are
    // shown without one.
    const Case cases[] = {
        {"preflight's own failure line",
         {{"preflight", QJsonArray{reply({}, "RQ6 SSH 预检失败: /userdata 空间不足，无法上传整包\n", 20)}}},
         SshStepResult::Failed, QStringLiteral("RQ6 SSH 预检失败: /userdata 空间不足，无法上传整包")},
        {"preflight exit 0 without its marker", {{"preflight", QJsonArray{reply({}, {}, 0)}}}, SshStepResult::Failed,
         QStringLiteral("SSH 返回错误码 0")},
        {"pscp error but the file arrived whole", {{"upload", QJsonArray{reply({}, "lost connection", 1)}}},
         SshStepResult::Done, {}},
        {"finalize finds another digest",
         {{"finalize", QJsonArray{reply({}, "RQ6 更新包落盘失败: SHA-256 不一致\n", 23)}}}, SshStepResult::Failed,
         QStringLiteral("更新包落盘确认失败：RQ6 更新包落盘失败: SHA-256 不一致")},
        {"reboot drops the session", {{"reboot", QJsonArray{reply({}, "Remote side unexpectedly closed network connection", 1)}}},
         SshStepResult::Done, {}},
        {"reboot exit 255", {{"reboot", QJsonArray{reply({}, {}, 255)}}}, SshStepResult::Done, {}},
        {"reboot refused", {{"reboot", QJsonArray{reply({}, "FATAL ERROR: Configured password was not accepted for " + kPassword, 1)}}},
         SshStepResult::Failed, QStringLiteral("重启命令失败：SSH 密码错误，设备拒绝登录")},
    };
    // Pinning beforehand leaves out the first-contact retry, so each row sees a single preflight
    // and its one queued reply is enough.
    ASSERT_TRUE(keys->pin("127.0.0.1", 2222, kFingerprint));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        standIn.setScript(c.script);
        QString error;
        EXPECT_EQ(perform(request(), error), c.result);
        EXPECT_EQ(str(error), str(c.error));
        // The password file has to be wiped on failure just as on success, so this runs for every
        // row.
        expectPasswordFileHandledSafely();
    }
}

TEST_F(SshDelivery, BadInputsFailBeforeAnyProcess) {
    struct Case {
        SshUpgradeRequest r;
        const char *error;
    };
    SshUpgradeRequest dash = request(QStringLiteral("-oProxyCommand=touch pwned"));
    // Blanks alone count as a missing host, which is why this row expects the text about invalid
    // parameters and not the one about an invalid address.
    SshUpgradeRequest empty = request(QStringLiteral("  "));
    SshUpgradeRequest noPassword = request();
    noPassword.password.clear();
    SshUpgradeRequest badDigest = request();
    badDigest.sha256Hex = QStringLiteral("abc");
    const Case cases[] = {{dash, "SSH 主机地址无效：-oProxyCommand=touch pwned"},
                          {empty, "SSH 参数或升级包无效"},
                          {noPassword, "SSH 参数或升级包无效"},
                          {badDigest, "升级包 SHA-256 无效"}};
    for (const Case &c : cases) {
        QString error;
        EXPECT_EQ(perform(c.r, error), SshStepResult::Failed);
        EXPECT_EQ(str(error), c.error);
    }
    EXPECT_TRUE(standIn.calls().empty());
}

TEST_F(SshDelivery, Ipv6HostGoesToPscpInBrackets) {
    ASSERT_TRUE(keys->pin("::1", 2222, kFingerprint));
    QString error;
    ASSERT_EQ(perform(request(QStringLiteral("::1")), error), SshStepResult::Done) << str(error);
    const auto calls = standIn.calls();
    // The key is pinned, so there is no leading -v: nine common entries plus -hostkey and its
    // value fill indexes 0 to 10, and the host follows at 11, without brackets for plink.
    EXPECT_EQ(toStringList(calls[0]["args"]).at(11), QStringLiteral("::1"));
    // pscp splits its target at a colon, so an IPv6 address needs brackets to keep its own colons
    // apart from the one before the path.
    EXPECT_EQ(toStringList(calls[1]["args"]).last(), QStringLiteral("[::1]:/userdata/.rq6-upload/update.tar.gz.part"));
}

TEST_F(SshDelivery, LimitAndCancelKillTheChild) {
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancel" : "limit");
        standIn.setScript({{"preflight", QJsonArray{reply({}, {}, 0, 60)}}});
        std::atomic<bool> flag{false};
        QElapsedTimer timer;
        timer.start();
        std::thread canceller;
        if (cancel)
            canceller = std::thread([&] {
                // Once the stand-in is asleep, not before: it must have written down its process id.
                for (int i = 0; i < 3000 && standIn.calls().empty(); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                // Also reached when no call shows up within 3000 waits of 10 ms, about 30 seconds,
                // so the thread ends in any case and the join below cannot hang.
                flag = true;
            });
        // The limit leaves the stand-in ample time to start and write down its process id on a loaded machine
        // (five seconds were not always enough while the whole suite ran).
        ProcessRunResult r = runProcess(standIn.plinkPath(), {QStringLiteral("echo RQ6_SSH_READY")},
                                        QProcessEnvironment::systemEnvironment(), cancel ? 60000 : 15000,
                                        [&] { return flag.load(); });
        // The thread uses flag and standIn by reference and a joinable std::thread must not be
        // destroyed, so it is joined before an ASSERT can leave the test. In the limit pass no
        // thread was started.
        if (canceller.joinable()) canceller.join();
        // Well above the 15-second limit and below the 60-second one of the cancel pass, so a
        // cancel that was ignored until the limit would show.
        EXPECT_LT(timer.elapsed(), 40000);
        EXPECT_EQ(r.timedOut, !cancel);
        EXPECT_EQ(r.cancelled, cancel);
        // The stand-in wrote down its process id before it slept; that process must be gone.
        const auto calls = standIn.calls();
        ASSERT_EQ(calls.size(), 1u);
        const pid_t pid = calls[0]["pid"].toInt();
        // Signal 0 delivers nothing and only tests whether the process exists. A killed child that
        // was not yet reaped would still be found, so this asks for both. ESRCH is checked because
        // kill also returns -1 for lack of permission.
        EXPECT_EQ(::kill(pid, 0), -1);
        EXPECT_EQ(errno, ESRCH);
    }
}

TEST_F(SshDelivery, CancelDuringTheUploadEndsTheTargetAndWipesThePassword) {
    ASSERT_TRUE(keys->pin("127.0.0.1", 2222, kFingerprint));
    standIn.setScript({{"upload", QJsonArray{reply({}, {}, 0, 60)}}});
    RecordingReporter reporter;
    std::thread canceller([&] {
        // With the key pinned the first call is the preflight and the second the upload, so two
        // recorded calls mean that the upload is running.
        for (int i = 0; i < 3000 && standIn.calls().size() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        reporter.cancel = true;
    });
    std::optional<std::string> version;
    const BatchTarget target{QStringLiteral("127.0.0.1"), "127.0.0.1", 1}; // no center listens on port 1
    const TargetOutcome r = deliverSshUpgrade(reporter, context, 0, target, package, str(kDigest), kPassword, 2222, version);
    canceller.join();
    EXPECT_EQ(r, TargetOutcome::Cancelled);
    // The version seen before the delivery stays unset when the center cannot be reached; that
    // alone does not fail the target.
    EXPECT_FALSE(version.has_value());
    EXPECT_EQ(str(reporter.rows[0].status), "已取消");
    EXPECT_EQ(str(reporter.rows[0].detail), "已取消；远端已完成的步骤不会回退");
    EXPECT_EQ(str(reporter.lines.last()), "[127.0.0.1] SSH 整包下发已取消");
    expectPasswordFileHandledSafely();
}

// With PuTTY itself against a port where nothing listens: no "connected" line, the row and the log in the operator's
// words, PuTTY's own lines behind the row.
TEST_F(SshDelivery, AClosedPortIsRefusedInTheOperatorsWords) {
    if (!QFileInfo(QStringLiteral("/usr/bin/plink")).isExecutable()) GTEST_SKIP() << "no plink";
    context.plinkPath = QStringLiteral("/usr/bin/plink");
    context.pscpPath = QStringLiteral("/usr/bin/pscp");
    // The real PuTTY programs run here, so the folder given to them as their home is created
    // first.
    QDir().mkpath(context.puttyDir);
    rq6test::ClosedPort refusing;
    ASSERT_TRUE(refusing.held());
    const quint16 closed = quint16(refusing.port());
    RecordingReporter reporter;
    std::optional<std::string> version;
    // The same closed port serves as center port and SSH port, so neither the version query nor
    // the login finds a listener.
    const BatchTarget target{QStringLiteral("127.0.0.1"), "127.0.0.1", closed};
    const TargetOutcome r =
        deliverSshUpgrade(reporter, context, 0, target, package, str(kDigest), kPassword, closed, version);
    EXPECT_EQ(r, TargetOutcome::Failed);
    const QString refused = QStringLiteral("设备拒绝了 SSH 连接（SSH 服务未运行或端口不对）");
    EXPECT_EQ(str(reporter.rows[0].status), "失败");
    EXPECT_EQ(str(reporter.rows[0].detail), str(refused));
    EXPECT_EQ(reporter.lines, (QStringList{QStringLiteral("[127.0.0.1] 正在以 root 连接 SSH…"),
                                           QStringLiteral("[127.0.0.1] SSH 整包下发失败：") + refused}));
    EXPECT_TRUE(reporter.toolTips[0].contains(QStringLiteral("Connection refused"))) << str(reporter.toolTips[0]);
    EXPECT_FALSE(reporter.toolTips[0].contains(kPassword));
    EXPECT_FALSE(passwordFilesLeft());
}

TEST_F(SshDelivery, SshModeRunUpgradesACenterAndKeepsThePasswordOutOfRowsAndLog) {
    rq6test::FakeCenterOptions options;
    options.host = "127.0.0.16";
    rq6test::FakeCenter center(options);
    ASSERT_TRUE(center.start());
    const auto info = [](const char *v, const char *s) {
        algPlatformGrpc::CenterVersionInfo i;
        i.set_version(v);
        i.set_state(s);
        return i;
    };
    // Read before delivery, then the restart and the new version.
    center.editState([&](rq6test::FakeCenterState &s) {
        s.versionScript = {info("1.0.0", "healthy"), info("1.0.0", "upgrading"), info("3.0.0", "healthy")};
    });
    // This center has its own loopback address, and pins belong to a host and port, so it needs an
    // entry of its own.
    ASSERT_TRUE(keys->pin("127.0.0.16", 2222, kFingerprint));
    CenterUpgradeJob job;
    job.targets = {{QStringLiteral("127.0.0.16"), "127.0.0.16", quint16(center.port())}};
    job.packagePath = package;
    job.packageFileName = QStringLiteral("device-full.bin");
    job.sshMode = true;
    // Waiting for the restart goes in steps of 1 ms, two to a cycle, so the scripted versions are
    // used up quickly; the 20-second budget only bounds a run that goes wrong.
    job.healthTiming.sleepStep = std::chrono::milliseconds(1);
    job.healthTiming.stepsPerCycle = 2;
    job.healthTiming.budget = std::chrono::seconds(20);
    // The base class is asked for a row's latest state; this one also keeps the text of each post,
    // so that a password shown briefly and then overwritten would still be noticed. The lock is
    // taken after the base call has returned, which leaves the base free to use the same mutex.
    class Reporter : public RecordingReporter {
    public:
        QStringList details;
        void postRow(int index, const QString &status, int percent, const QString &detail) override {
            RecordingReporter::postRow(index, status, percent, detail);
            std::lock_guard lock(mutex);
            details << status + detail;
        }
    } reporter;
    const QString password = kPassword;
    // The password reaches the delivery through this closure and is not a field of the job. The
    // digest comes from the run, and before carries the version read ahead of the delivery back to
    // it.
    job.sshDeliver = [&](int i, const BatchTarget &t, const std::string &sha, std::optional<std::string> &before) {
        return deliverSshUpgrade(reporter, context, i, t, package, sha, password, 2222, before);
    };
    const BatchRunResult result = runCenterUpgradeBatch(reporter, job);
    EXPECT_EQ(result.counts.success, 1);
    EXPECT_EQ(str(reporter.rows[0].detail), "升级成功，版本 3.0.0");
    QFile f(package);
    f.open(QIODevice::ReadOnly);
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex());
    // With a pinned key the calls are preflight, upload, finalize and reboot, so index 2 is
    // finalize. Its script must hold the digest computed here from the file, which shows that the
    // run hashed the package itself.
    EXPECT_EQ(toStringList(standIn.calls()[2]["args"]).last(), sshFinalizeScript(digest));
    EXPECT_TRUE(reporter.lines.contains(QStringLiteral("[127.0.0.16] 已校验并重命名为 /userdata/update.tar.gz，已发出重启命令")));
    for (const QString &line : reporter.lines + reporter.details) EXPECT_FALSE(line.contains(kPassword)) << str(line);
    expectPasswordFileHandledSafely();
}
