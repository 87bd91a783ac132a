#pragma once

#include "batch/BatchRun.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>

namespace rq6batch {

class HostKeyStore;

struct SshUpgradeRequest {
    QString host;
    quint16 port = 22;
    QString user = QStringLiteral("root");
    QString password;
    QString packagePath;
    QString sha256Hex;
    qint64 packageSize = 0;
};

struct ProcessRunResult {
    bool started = false;
    bool timedOut = false;
    bool cancelled = false;
    int exitCode = -1;
    int exitStatus = 1; // QProcess::ExitStatus: 0 normal, 1 crash
    QString standardOutput;
    QString standardError;
    QString errorText;
};

enum class SshStepResult { Done = 0, Failed = 1, Cancelled = 2 };

using CancelQuery = std::function<bool()>;

// What the SSH steps of one run share: the programs, PuTTY's private folder, where password files go, the pinned
// host keys and the step limits (tests shorten them).
struct SshContext {
    QString plinkPath;
    QString pscpPath;
    QString puttyDir;
    QString toolsError; // why the programs are missing, when they are
    QString passwordFileTemplate;
    HostKeyStore *hostKeys = nullptr;
    int preflightMs = 30000;
    int uploadMs = 1800000;
    int finalizeMs = 900000;
    int rebootMs = 60000;
    int versionReadMs = 4000;
    // Options placed before the host (plink) or the local file (pscp); only tests use them, for a key login.
    QStringList extraOptions;
    // The device folder the scripts and the copy work in; only tests change it.
    QString deviceRoot = QStringLiteral("/userdata");
    QString rebootCommand = QStringLiteral("sync; exec reboot");
};

// The longest a target's steps can take: password files older than this belong to no running target.
constexpr int kLongestSshTargetMs = 30000 * 2 + 1800000 + 900000 + 60000;

// A strict IPv4 address, an IPv6 literal (a zone of letters, digits, "-", "_" and "." allowed), or a DNS name of
// letters, digits, "-" and "_" whose labels do not begin with "-". Nothing else: no blanks, NUL or other control
// characters, and no text PuTTY would read as an option or a user.
bool isValidSshHost(const QString &host);

QString sshPreflightScript(qint64 packageSize, const QString &deviceRoot = QStringLiteral("/userdata"));
// Empty when sha256Hex is not 64 lower-case hexadecimal digits: the digest is pasted into a shell command.
QString sshFinalizeScript(const QString &sha256Hex, const QString &deviceRoot = QStringLiteral("/userdata"));

ProcessRunResult runProcess(const QString &program, const QStringList &arguments, const QProcessEnvironment &env,
                            int timeoutMs, const CancelQuery &cancelled);
QStringList plinkArguments(const SshUpgradeRequest &request, const QString &passwordFile, const QString &hostKey,
                           const QString &command, bool verbose);
QStringList pscpArguments(const SshUpgradeRequest &request, const QString &passwordFile, const QString &hostKey,
                          const QString &remotePath);
ProcessRunResult runPlink(const SshContext &context, const SshUpgradeRequest &request, const QString &passwordFile,
                          const QString &hostKey, const QString &command, bool verbose, int timeoutMs,
                          const CancelQuery &cancelled);
ProcessRunResult runPscpUpload(const SshContext &context, const SshUpgradeRequest &request,
                               const QString &passwordFile, const QString &hostKey, const CancelQuery &cancelled);

// Why a step failed, in the operator's words: a script's own failure line, else PuTTY's refusal (host key, password,
// refused, unreachable, timed out, broken off) by its kind, else the exit code. The password never appears in it.
QString describeSshFailure(const ProcessRunResult &result, const QString &password);
// What the step's programs printed, for a tool tip and the program's record: masked, blank lines dropped, capped.
constexpr int kMaxSshOutputChars = 4000;
QString sshFailureOutput(const ProcessRunResult &result, const QString &password);
bool isRebootDisconnect(const ProcessRunResult &result);
// The fingerprint PuTTY offers for a host it does not know, taken only from the line after its "key fingerprint
// is:"; empty for a changed key or when there is none.
QString extractHostKeyFingerprint(const ProcessRunResult &result);

using SshProgress = std::function<void(int percent, const QString &phase, const QString &detail)>;

// The step sequence on one device: preflight, copy, verify and rename, reboot. Logs the login once the device
// answered the preflight. A failure gives its reason in `error` and, when given, what PuTTY printed in `output`.
SshStepResult performSshUpgrade(const SshContext &context, const SshUpgradeRequest &request,
                                const CancelQuery &cancelled, const SshProgress &progress,
                                const std::function<void(const QString &)> &log, QString &error,
                                QString *output = nullptr);

// The programs of this process, the password folder (a crashed run's leftovers wiped on the first call) and the
// given host key store.
SshContext defaultSshContext(HostKeyStore *hostKeys);

// One target of the SSH mode, with its rows and log lines. Reads the center's version first, best effort.
TargetOutcome deliverSshUpgrade(BatchReporter &reporter, const SshContext &context, int index,
                                const BatchTarget &target, const QString &packagePath, const std::string &sha256,
                                const QString &password, quint16 sshPort, std::optional<std::string> &versionBefore);

} // namespace rq6batch
