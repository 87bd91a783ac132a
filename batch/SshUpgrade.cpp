/*
 * Brings an upgrade package onto a device by running plink and pscp as child processes, then asks
 * the device to reboot. deliverSshUpgrade builds the request for one target and turns the result
 * into rows and log lines; performSshUpgrade runs the steps, whose order is fixed: the preflight
 * script prepares the upload folder, pscp fills a part file there, the finalize script checks its
 * digest and renames it, and the reboot command follows. Both scripts print a marker as their last
 * statement, and that marker is what proves success. The steps share one temporary password file
 * and one host key, and a cancel is polled while a child runs.
 */
#include "batch/SshUpgrade.h"
#include "batch/BatchText.h"

#include "batch/EmbeddedSshTools.h"
#include "batch/HostKeyStore.h"

#include "client/CenterClient.h"
#include "client/Logger.h"
#include "outside/HostAddress.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <mutex>

namespace rq6batch {
namespace {

// The device scripts are written with this root; onDevice swaps it when the context names another
// one.
const QString kDefaultRoot = QStringLiteral("/userdata");

// Replaces every occurrence, in paths and in the scripts' messages alike: with root "/tmp/dev",
// "/userdata/.rq6-upload" becomes "/tmp/dev/.rq6-upload".
QString onDevice(QString text, const QString &root) {
    if (root != kDefaultRoot) text.replace(kDefaultRoot, root);
    return text;
}

bool ranClean(const ProcessRunResult &r) {
    return r.started && !r.timedOut && !r.cancelled && r.exitStatus == 0 && r.exitCode == 0;
}

// Weaker than ranClean: a nonzero exit code still passes, so callers must also look at the output
// or the code.
bool ranToEnd(const ProcessRunResult &r) { return r.started && !r.timedOut && !r.cancelled; }

// The line break keeps an unfinished last line of stderr from running into stdout; the searches
// that go line by line rely on it. Putting stderr first lets a script's failure message be found
// before ordinary output.
QString combinedOutput(const ProcessRunResult &r) { return r.standardError + QLatin1Char('\n') + r.standardOutput; }

// What the steps need to know besides their own result.
struct Sequence {
    // These refer to the caller's arguments, so a Sequence must not outlive the performSshUpgrade
    // call that made it.
    const SshContext &context;
    const SshUpgradeRequest &request;
    const CancelQuery &cancelled;
    QString passwordFile;
    // Empty until a fingerprint is known. Later steps read it from here, so the key learned in the
    // preflight also binds the upload, the finalize script and the reboot.
    QString hostKey;

    // Asks the query again besides the process flag, so a cancel that arrives just after a child
    // has ended still stops the sequence.
    bool stop(const ProcessRunResult &r) const { return r.cancelled || (cancelled && cancelled()); }
    ProcessRunResult plink(const QString &command, bool verbose, int timeoutMs) const {
        return runPlink(context, request, passwordFile, hostKey, command, verbose, timeoutMs, cancelled);
    }
};

} // namespace

bool isValidSshHost(const QString &host) {
    return rq6outside::parseHost(host.toStdString()).has_value();
}

// The threshold is in KiB, the unit of `df -Pk`: the package size rounded up, plus 65536 KiB (64
// MiB) of spare room. A package of 104857600 bytes gives 102400 + 65536 = 167936, and the free
// space must be greater than that, not equal.
QString sshPreflightScript(qint64 packageSize, const QString &deviceRoot) {
    const qint64 threshold = ((packageSize + 1023) >> 10) + 65536;
    // Joined into one command line under `set -eu`, so the marker at the end is printed only if
    // nothing before it failed. `fail` has to be defined ahead of its first use, and the umask has
    // to precede mkdir for a newly made folder to be closed to other accounts. A part file left by
    // an interrupted upload is removed before the next one starts.
    const QStringList statements = {
        QStringLiteral("set -eu"),
        QStringLiteral("fail(){ printf 'RQ6 SSH 预检失败: %s\\n' \"$1\" >&2; exit 20; }"),
        QStringLiteral("test \"$(id -u)\" = 0 || fail '当前账号不是 root'"),
        QStringLiteral("test -d /userdata || fail '/userdata 不存在'"),
        QStringLiteral("command -v sha256sum >/dev/null || fail 'sha256sum 不存在'"),
        QStringLiteral("command -v reboot >/dev/null || fail 'reboot 不存在'"),
        QStringLiteral("available=$(df -Pk /userdata | awk 'NR==2 {print $4}')"),
        QStringLiteral("test -n \"$available\" || fail '无法读取 /userdata 剩余空间'"),
        QStringLiteral("test \"$available\" -gt %1 || fail '/userdata 空间不足，无法上传整包'").arg(threshold),
        QStringLiteral("umask 077"),
        QStringLiteral("mkdir -p /userdata/.rq6-upload"),
        QStringLiteral("rm -f /userdata/.rq6-upload/update.tar.gz.part"),
        QStringLiteral("printf 'RQ6_SSH_READY\\n'"),
    };
    return onDevice(statements.join(QStringLiteral("; ")), deviceRoot);
}

// Returns an empty string unless the digest is exactly 64 lower-case hex digits. The digest is
// placed inside single quotes in shell text, so nothing else may get in, and the script compares
// it as text with the lower-case output of sha256sum. `\z` is used because `$` would also accept a
// trailing line break.
QString sshFinalizeScript(const QString &sha256Hex, const QString &deviceRoot) {
    static const QRegularExpression digest(QStringLiteral("\\A[0-9a-f]{64}\\z"));
    if (!digest.match(sha256Hex).hasMatch()) return {};
    // The part file takes its final name only after the digest matches. A symbolic link at the
    // destination is removed first, and anything else that is not a regular file is refused, since
    // mv would move the archive into a directory instead of replacing it. `sync` comes before the
    // marker so that the package is flushed to storage before the reboot step can start.
    const QStringList statements = {
        QStringLiteral("set -eu"),
        QStringLiteral("archive='/userdata/.rq6-upload/update.tar.gz.part'"),
        QStringLiteral("dest='/userdata/update.tar.gz'"),
        QStringLiteral("fail(){ printf 'RQ6 更新包落盘失败: %s\\n' \"$1\" >&2; exit 23; }"),
        QStringLiteral("test -f \"$archive\" || fail '远端升级包不存在'"),
        QStringLiteral("actual=$(sha256sum \"$archive\" | awk '{print $1}')"),
        QStringLiteral("test \"$actual\" = '%1' || fail 'SHA-256 不一致'").arg(sha256Hex),
        QStringLiteral("if [ -L \"$dest\" ]; then rm -f \"$dest\"; elif [ -e \"$dest\" ] && [ ! -f \"$dest\" ]; then   "
                       "fail '/userdata/update.tar.gz 不是普通文件'; fi"),
        QStringLiteral("chmod 600 \"$archive\""),
        QStringLiteral("mv -f \"$archive\" \"$dest\" || fail '重命名 update.tar.gz 失败'"),
        QStringLiteral("test -f \"$dest\" || fail 'update.tar.gz 落盘后不存在'"),
        QStringLiteral("sync"),
        QStringLiteral("printf 'RQ6_PACKAGE_READY\\n'"),
    };
    return onDevice(statements.join(QStringLiteral("; ")), deviceRoot);
}

// Blocks the calling thread until the child has ended. A failed start returns with `started` false
// and the reason in errorText; the time limit counts from a successful start, which itself may
// take up to 10 s. If a cancel and the time limit fall together, the cancel is the one reported.
ProcessRunResult runProcess(const QString &program, const QStringList &arguments, const QProcessEnvironment &env,
                            int timeoutMs, const CancelQuery &cancelled) {
    ProcessRunResult result;
    QProcess process;
    process.setProcessEnvironment(env);
    if (QCoreApplication::instance()) process.setWorkingDirectory(QCoreApplication::applicationDirPath());
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setInputChannelMode(QProcess::ManagedInputChannel);
    process.start(program, arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted(10000)) {
        result.errorText = process.errorString();
        return result;
    }
    result.started = true;
    // Closes the child's input, so a program that tries to read an answer gets end of file instead
    // of waiting until the time limit.
    process.closeWriteChannel();
    QElapsedTimer timer;
    timer.start();
    // Waits in slices of at most 100 ms so that a cancel is noticed soon. The waits also move the
    // child's output into QProcess's buffers; without them a child with much to print could block
    // on a full pipe.
    while (process.state() != QProcess::NotRunning) {
        // terminate() is only a request, and a console program on Windows may not react to it, so
        // kill() follows after 1.5 s. Should the child still be running, the loop comes round and
        // tries again.
        if (cancelled && cancelled()) {
            result.cancelled = true;
            process.terminate();
            if (!process.waitForFinished(1500)) {
                process.kill();
                process.waitForFinished(1500);
            }
        } else if (timer.elapsed() >= timeoutMs) {
            result.timedOut = true;
            process.kill();
            process.waitForFinished(1500);
        } else {
            process.waitForFinished(100);
        }
    }
    result.standardOutput = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.standardError = QString::fromLocal8Bit(process.readAllStandardError());
    result.exitCode = process.exitCode();
    // Reduced to 0 for a normal end and 1 for a crash or kill, the two values that ranClean and
    // describeSshFailure test.
    result.exitStatus = process.exitStatus() == QProcess::NormalExit ? 0 : 1;
    // Can hold text after a clean run too, so success must be judged by the flags and codes and
    // not by this being empty.
    result.errorText = process.errorString();
    return result;
}

// `-batch` turns every question into a refusal, so an unknown host key ends the session instead of
// waiting for an answer. `-pwfile` puts only a path on the command line, not the password, and
// `-noagent` keeps keys of a running agent out of the login. With `-hostkey` PuTTY accepts that
// key and no other.
static QStringList commonOptions(const SshUpgradeRequest &request, const QString &passwordFile,
                                 const QString &hostKey) {
    QStringList args = {QStringLiteral("-ssh"),     QStringLiteral("-batch"),  QStringLiteral("-P"),
                        QString::number(request.port), QStringLiteral("-l"),   request.user,
                        QStringLiteral("-noagent"), QStringLiteral("-pwfile"), QDir::toNativeSeparators(passwordFile)};
    if (!hostKey.isEmpty()) args << QStringLiteral("-hostkey") << hostKey;
    return args;
}

// Host and command must stay the last two arguments: runPlink inserts the extra options right
// before them.
QStringList plinkArguments(const SshUpgradeRequest &request, const QString &passwordFile, const QString &hostKey,
                           const QString &command, bool verbose) {
    QStringList args;
    if (verbose) args << QStringLiteral("-v");
    args << commonOptions(request, passwordFile, hostKey) << request.host << command;
    return args;
}

// Source and destination must stay the last two arguments, because runPscpUpload inserts the extra
// options before them.
QStringList pscpArguments(const SshUpgradeRequest &request, const QString &passwordFile, const QString &hostKey,
                          const QString &remotePath) {
    // An IPv6 literal needs brackets, or its colons would be read as the separator of the remote path.
    const QString host = request.host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(request.host) : request.host;
    return QStringList{QStringLiteral("-scp")} << commonOptions(request, passwordFile, hostKey)
                                               << QDir::toNativeSeparators(request.packagePath)
                                               << QStringLiteral("%1:%2").arg(host, remotePath);
}

static QProcessEnvironment puttyEnvironment(const SshContext &context) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without it PuTTY reads and writes the user's own ~/.putty, whatever HOME says.
    if (!context.puttyDir.isEmpty()) env.insert(QStringLiteral("PUTTYDIR"), context.puttyDir);
    return env;
}

ProcessRunResult runPlink(const SshContext &context, const SshUpgradeRequest &request, const QString &passwordFile,
                          const QString &hostKey, const QString &command, bool verbose, int timeoutMs,
                          const CancelQuery &cancelled) {
    QStringList args = plinkArguments(request, passwordFile, hostKey, command, verbose);
    // The position is worked out anew for each option, which keeps their order: options A and B
    // give "… A B host command".
    for (const QString &option : context.extraOptions) args.insert(args.size() - 2, option);
    return runProcess(context.plinkPath, args, puttyEnvironment(context), timeoutMs, cancelled);
}

ProcessRunResult runPscpUpload(const SshContext &context, const SshUpgradeRequest &request,
                               const QString &passwordFile, const QString &hostKey, const CancelQuery &cancelled) {
    // Must name the same file that the preflight script clears and the finalize script checks and
    // renames.
    const QString remote = onDevice(QStringLiteral("/userdata/.rq6-upload/update.tar.gz.part"), context.deviceRoot);
    QStringList args = pscpArguments(request, passwordFile, hostKey, remote);
    for (const QString &option : context.extraOptions) args.insert(args.size() - 2, option);
    return runProcess(context.pscpPath, args, puttyEnvironment(context), context.uploadMs, cancelled);
}

namespace {

QString masked(QString text, const QString &password) {
    // QString::replace with an empty search text would put the stars between all characters, hence
    // the test.
    if (!password.isEmpty()) text.replace(password, QStringLiteral("******"));
    return text;
}

// The line a script of ours failed with ("RQ6 SSH 预检失败: ..."), which already names the cause.
QString scriptFailureLine(const QString &output) {
    for (const QString &line : output.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        // The space after "RQ6" matters: the success markers go on with an underscore and so are
        // not mistaken for a failure line.
        if (trimmed.startsWith(QLatin1String("RQ6 "))) return trimmed;
    }
    return {};
}

// PuTTY's words for why a session did not come about, and what they mean to the operator. The host key and the
// login come first: a refusal of either also ends the connection, and the cause is what the operator must act on.
struct SshFailureKind {
    const char *needle; // lower case
    const char *reason;
};
const SshFailureKind kSshFailureKinds[] = {
    {"host key not in manually configured list", "设备的 SSH 主机密钥与已记录的不一致，已拒绝连接"},
    {"potential security breach", "设备的 SSH 主机密钥与已记录的不一致，已拒绝连接"},
    {"host key is not cached", "无法确认设备的 SSH 主机密钥，已拒绝连接"},
    {"password was not accepted", "SSH 密码错误，设备拒绝登录"},
    {"access denied", "SSH 密码错误，设备拒绝登录"},
    {"no supported authentication methods", "设备不接受 SSH 密码登录"},
    {"connection refused", "设备拒绝了 SSH 连接（SSH 服务未运行或端口不对）"},
    {"network is unreachable", "无法到达设备（网络不通或地址错误）"},
    {"no route to host", "无法到达设备（网络不通或地址错误）"},
    {"host does not exist", "无法到达设备（网络不通或地址错误）"},
    {"name or service not known", "无法到达设备（网络不通或地址错误）"},
    {"temporary failure in name resolution", "无法到达设备（网络不通或地址错误）"},
    {"connection timed out", "连接设备超时（网络不通或设备未开机）"},
    {"unexpectedly closed", "设备中断了 SSH 连接"},
    {"connection reset", "设备中断了 SSH 连接"},
    {"connection abort", "设备中断了 SSH 连接"},
};

} // namespace

// Goes from the most certain cause to the least: the state of the process, then a line of our own
// scripts, then PuTTY's known phrases, and last the bare exit code. A cancelled run has no wording
// here, so callers test for a cancel first.
QString describeSshFailure(const ProcessRunResult &result, const QString &password) {
    if (!result.started) return masked(batchText("无法启动 SSH 客户端：%1").arg(result.errorText), password);
    // Tested before exitStatus, because a child killed at the time limit also reports an abnormal
    // end.
    if (result.timedOut) return batchText("SSH 操作超时");
    if (result.exitStatus == 1) return batchText("SSH 客户端进程异常退出");
    const QString output = combinedOutput(result);
    const QString ours = scriptFailureLine(output);
    if (!ours.isEmpty()) return masked(ours, password);
    const QString lower = output.toLower();
    for (const SshFailureKind &kind : kSshFailureKinds)
        if (lower.contains(QLatin1String(kind.needle))) return batchText(kind.reason);
    return batchText("SSH 返回错误码 %1").arg(result.exitCode);
}

// The password is masked before the text is cut, otherwise the cut could leave part of it that no
// longer matches. Runs of line breaks and the blanks around them shrink to one "\n", so blank
// lines disappear; a cut text ends in an ellipsis.
QString sshFailureOutput(const ProcessRunResult &result, const QString &password) {
    QString text = masked(combinedOutput(result).trimmed(), password);
    static const QRegularExpression lineBreaks(QStringLiteral("\\s*[\\r\\n]+\\s*"));
    text.replace(lineBreaks, QStringLiteral("\n"));
    if (text.size() > kMaxSshOutputChars) text = text.left(kMaxSshOutputChars) + QStringLiteral("…");
    return text;
}

// A reboot can tear down the session before plink receives the command's exit status, so a lost
// connection counts as the expected end. This holds for the reboot step alone; in the others the
// same words mean failure. A timeout, a cancel or a failed start does not qualify.
bool isRebootDisconnect(const ProcessRunResult &result) {
    if (!ranToEnd(result)) return false;
    if (result.exitCode == 255) return true;
    const QString text = (combinedOutput(result) + QLatin1Char('\n') + result.errorText).toLower();
    for (const char *needle : {"closed by remote host", "connection reset by peer", "connection was reset",
                               "unexpectedly closed", "broken pipe", "connection abort", "connection aborted"}) {
        if (text.contains(QLatin1String(needle))) return true;
    }
    return text.contains(QLatin1String("connection to")) && text.contains(QLatin1String(" closed"));
}

// Gives a fingerprint only when plink refused a key it did not know; output that also warns of a
// changed key yields an empty string, so such a key is not learned. Only the line right below the
// first "key fingerprint is:" heading is read, and if nothing matches there the search does not go
// on.
QString extractHostKeyFingerprint(const ProcessRunResult &result) {
    const QString text = combinedOutput(result);
    const QString lower = text.toLower();
    if (!lower.contains(QLatin1String("host key is not cached")) ||
        lower.contains(QLatin1String("potential security breach")))
        return {};
    // The server writes its own version string into the same output, so a fingerprint anywhere else could be
    // one the server made up.
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("\\r?\\n")));
    static const QRegularExpression fingerprint(QStringLiteral("SHA256:[A-Za-z0-9+/]+={0,2}"));
    for (int i = 0; i + 1 < lines.size(); ++i) {
        if (!lines[i].contains(QLatin1String("key fingerprint is:"), Qt::CaseInsensitive)) continue;
        const auto match = fingerprint.match(lines[i + 1]);
        return match.hasMatch() ? match.captured(0) : QString();
    }
    return {};
}

// `progress` is called without a test and must be set, while `cancelled`, `log` and `output` may
// be empty or null. After a Cancelled result `error` carries no reason, and steps already done on
// the device stay done.
SshStepResult performSshUpgrade(const SshContext &context, const SshUpgradeRequest &request,
                                const CancelQuery &cancelled, const SshProgress &progress,
                                const std::function<void(const QString &)> &log, QString &error, QString *output) {
    // A failed step's words for the operator go to `error`, what the program printed to `output`.
    const auto failed = [&](const ProcessRunResult &r, const QString &reason) {
        error = reason;
        if (output) *output = sshFailureOutput(r, request.password);
        return SshStepResult::Failed;
    };
    if (cancelled && cancelled()) return SshStepResult::Cancelled;
    const QFileInfo package(request.packagePath);
    if (request.host.trimmed().isEmpty() || request.password.isEmpty() || !package.isFile() ||
        request.packageSize == 0) {
        error = batchText("SSH 参数或升级包无效");
        return SshStepResult::Failed;
    }
    if (!isValidSshHost(request.host)) {
        // PuTTY would read a host that begins with "-" as one of its options.
        error = batchText("SSH 主机地址无效：%1").arg(request.host);
        return SshStepResult::Failed;
    }
    // Built before any connection, so a malformed digest ends the run while the device is still
    // untouched.
    const QString finalizeScript = sshFinalizeScript(request.sha256Hex, context.deviceRoot);
    if (finalizeScript.isEmpty()) {
        error = batchText("升级包 SHA-256 无效");
        return SshStepResult::Failed;
    }
    if (context.plinkPath.isEmpty() || context.pscpPath.isEmpty()) {
        error = context.toolsError;
        return SshStepResult::Failed;
    }

    QTemporaryFile passwordFile(context.passwordFileTemplate);
    passwordFile.setAutoRemove(true);
    // The guard below does not exist yet at this point, so a half-written file has to be wiped by
    // hand here.
    if (!writeSshPasswordFile(passwordFile, request.password, error)) {
        wipeTemporaryFile(passwordFile);
        return SshStepResult::Failed;
    }
    // Declared after passwordFile and therefore destroyed before it: every later return wipes the
    // file while its object is still alive. Wiping earlier would break the run, as each child
    // reads the password from this file.
    struct Wipe {
        QTemporaryFile &file;
        ~Wipe() { wipeTemporaryFile(file); }
    } wipe{passwordFile};

    Sequence s{context, request, cancelled, passwordFile.fileName(), {}};
    // Without a key store this is empty, and the run then goes the way of a first connection.
    const QString stored = context.hostKeys ? context.hostKeys->lookup(request.host, request.port) : QString();
    s.hostKey = stored;

    progress(5, batchText("SSH 连接"), batchText("使用内嵌 PuTTY 验证 root 与 /userdata"));
    const QString preflight = sshPreflightScript(request.packageSize, context.deviceRoot);
    // With no key on record this first call is expected to be refused for its unknown host key,
    // before any login. Its output supplies the fingerprint, and the same script then runs again
    // with that key set.
    ProcessRunResult r = s.plink(preflight, stored.isEmpty(), context.preflightMs);
    if (!ranClean(r) && !s.stop(r)) {
        const QString output = combinedOutput(r);
        // A key that differs from the record ends the run and is not learned in its place. A
        // non-empty `stored` can only have come from hostKeys, so the pointer is valid here.
        if (!stored.isEmpty() && output.contains(QLatin1String("Host key not in manually configured list"),
                                                 Qt::CaseInsensitive)) {
            return failed(r, batchText("设备的 SSH 主机密钥与已记录的不一致，已拒绝连接（记录位于 %1）")
                                 .arg(QDir::toNativeSeparators(context.hostKeys->path())));
        }
        const QString learned = stored.isEmpty() ? extractHostKeyFingerprint(r) : QString();
        if (!learned.isEmpty()) {
            QString pinError;
            // Recorded before the retry, so a key that cannot be stored ends the run before the
            // login is attempted.
            if (context.hostKeys && !context.hostKeys->pin(request.host, request.port, learned, &pinError)) {
                error = batchText("无法记录 SSH 主机密钥：%1").arg(pinError);
                return SshStepResult::Failed;
            }
            if (log) log(batchText("首次连接，已记录 SSH 主机密钥 %1").arg(learned));
            s.hostKey = learned;
            r = s.plink(preflight, false, context.preflightMs);
        }
    }
    if (s.stop(r)) return SshStepResult::Cancelled;
    // The marker decides, not the exit code: an exit code of 0 without the marker is still a
    // failure.
    if (!ranToEnd(r) || !r.standardOutput.contains(QLatin1String("RQ6_SSH_READY")))
        return failed(r, describeSshFailure(r, request.password));
    if (log) log(batchText("SSH 已以 root 登录，准备下发整包"));

    progress(15, batchText("上传中"), batchText("复制整包到 /userdata"));
    r = runPscpUpload(context, request, s.passwordFile, s.hostKey, cancelled);
    if (s.stop(r)) return SshStepResult::Cancelled;
    // A nonzero exit code of pscp is not judged here; the finalize script finds out whether the
    // file is there and its digest matches.
    if (!r.started || r.timedOut) return failed(r, describeSshFailure(r, request.password));

    progress(80, batchText("校验并落盘"), batchText("校验 SHA-256 并重命名为 /userdata/update.tar.gz"));
    r = s.plink(finalizeScript, false, context.finalizeMs);
    if (s.stop(r)) return SshStepResult::Cancelled;
    if (!ranToEnd(r) || !r.standardOutput.contains(QLatin1String("RQ6_PACKAGE_READY")))
        return failed(r, batchText("更新包落盘确认失败：%1").arg(describeSshFailure(r, request.password)));

    progress(95, batchText("调用重启"), batchText("更新包已落盘，正在重启"));
    r = s.plink(context.rebootCommand, false, context.rebootMs);
    // By now the package has its final name and the reboot command may have gone out, so Cancelled
    // does not mean that the device stays as it was.
    if (s.stop(r)) return SshStepResult::Cancelled;
    if (!ranClean(r) && !isRebootDisconnect(r))
        return failed(r, batchText("重启命令失败：%1").arg(describeSshFailure(r, request.password)));
    progress(100, batchText("等待重启"), batchText("已生成 /userdata/update.tar.gz，已发出重启命令"));
    return SshStepResult::Done;
}

// Ends in HandedOn rather than Success, because a reboot that was asked for does not yet show that
// the center came back. versionBefore keeps its value when the version cannot be read, and the
// upgrade goes on regardless.
TargetOutcome deliverSshUpgrade(BatchReporter &reporter, const SshContext &context, int index,
                                const BatchTarget &target, const QString &packagePath, const std::string &sha256,
                                const QString &password, quint16 sshPort, std::optional<std::string> &versionBefore) {
    const QString &label = target.label;
    reporter.log(batchText("[%1] 正在以 root 连接 SSH…").arg(label));
    {
        // Best effort: with the old version known, the health wait can tell an upgrade from a plain restart.
        algPlatformGrpc::CenterClient client;
        std::string version, state, lastError;
        if (client.connect(target.host, target.port) &&
            client.getCenterVersion(version, state, lastError, context.versionReadMs).code == 0)
            versionBefore = version;
    }
    SshUpgradeRequest request;
    request.host = QString::fromStdString(target.host);
    request.port = sshPort;
    request.password = password;
    request.packagePath = packagePath;
    request.sha256Hex = QString::fromStdString(sha256);
    // A missing file gives size 0, which performSshUpgrade refuses.
    request.packageSize = QFileInfo(packagePath).size();
    QString error, output;
    const auto cancelled = [&reporter] { return reporter.cancelled(); };
    const SshStepResult r = performSshUpgrade(
        context, request, cancelled,
        [&](int percent, const QString &phase, const QString &detail) { reporter.postRow(index, phase, percent, detail); },
        [&](const QString &line) { reporter.log(QStringLiteral("[%1] %2").arg(label, line)); }, error, &output);
    // The reporter is asked once more, so a cancel that arrives after the last step's check wins
    // over both Done and Failed.
    if (r == SshStepResult::Cancelled || reporter.cancelled()) {
        reporter.log(batchText("[%1] SSH 整包下发已取消").arg(label));
        reporter.postRow(index, batchText("已取消"), 0, batchText("已取消；远端已完成的步骤不会回退"));
        return TargetOutcome::Cancelled;
    }
    if (r == SshStepResult::Failed) {
        reporter.log(batchText("[%1] SSH 整包下发失败：%2").arg(label, error));
        reporter.postRow(index, batchText("失败"), 0, error);
        // Stays empty when the failure did not come from a program's run, as with an invalid host.
        // The password in it is already masked.
        if (!output.isEmpty()) {
            // PuTTY's own lines are for whoever looks into the cause, in the language PuTTY speaks.
            reporter.postRowToolTip(index, output);
            QString oneLine = output;
            oneLine.replace(QLatin1Char('\n'), QStringLiteral(" | "));
            rq6log::getDefaultLogger()->warn("[batch] [{}] SSH output: {}", label.toStdString(), oneLine.toStdString());
        }
        return TargetOutcome::Failed;
    }
    reporter.log(batchText("[%1] 已校验并重命名为 /userdata/update.tar.gz，已发出重启命令").arg(label));
    reporter.postRow(index, batchText("等待重启"), 100, batchText("已发出重启命令，后台等待中台恢复"));
    return TargetOutcome::HandedOn;
}

// The context keeps the pointer, so the key store must outlive it. A problem with the tools is not
// reported here but carried in toolsError, which performSshUpgrade returns when a tool path is
// empty.
SshContext defaultSshContext(HostKeyStore *hostKeys) {
    SshContext context;
    const EmbeddedSshTools &tools = embeddedSshTools();
    context.plinkPath = tools.plinkPath;
    context.pscpPath = tools.pscpPath;
    context.puttyDir = tools.puttyDir;
    context.toolsError = tools.error;
    context.hostKeys = hostKeys;
    QString folder = sshPasswordFolder();
    QString error;
    if (folder.isEmpty() || !makePrivateFolder(folder, error)) {
        // The file's open then fails with a reason the operator sees on the row.
        folder = QFileInfo(tools.puttyDir).absolutePath();
    }
    static std::once_flag once;
    // Runs once per process, for the folder of the first call. The division drops less than one
    // second, which the added 60 s more than cover.
    std::call_once(once, [&] {
        closePasswordFiles(folder);
        // A crashed run's password files: older than any target can last, so no running target owns them.
        wipeStalePasswordFiles(folder, std::chrono::seconds(kLongestSshTargetMs / 1000 + 60));
    });
    context.passwordFileTemplate = sshPasswordFileTemplate(folder);
    return context;
}

} // namespace rq6batch
