#pragma once

// Recording stand-ins for plink and pscp: one Python script under both names that writes down every call (its
// arguments, environment, working folder, process id and the password file as it saw it, plus a hard link to that
// file, so that a test can read what became of its content after the file was deleted) and answers from a script of
// replies per step.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <vector>

namespace rq6batch::test {

// The distribution's interpreter when there is one: a version manager's shim in front of python3 costs a second or
// more per start on a loaded machine, and every SSH step of a test starts the stand-in once.
inline QByteArray standInInterpreterLine() {
    if (QFileInfo(QStringLiteral("/usr/bin/python3")).isExecutable()) return QByteArrayLiteral("#!/usr/bin/python3");
    return QByteArrayLiteral("#!/usr/bin/env python3");
}

// Written after the interpreter line that standInInterpreterLine() picks.
inline const char *kStandInSource = R"PY(
import json, os, sys, time
d = os.environ["RQ6_STANDIN_DIR"]
prog = os.path.basename(sys.argv[0])
args = sys.argv[1:]
if prog == "pscp":
    step = "upload"
else:
    cmd = args[-1]
    step = "preflight" if "RQ6_SSH_READY" in cmd else "finalize" if "RQ6_PACKAGE_READY" in cmd else "reboot"
rec = {"prog": prog, "step": step, "args": args, "env": dict(os.environ), "cwd": os.getcwd(), "pid": os.getpid()}
if "-pwfile" in args:
    pw = args[args.index("-pwfile") + 1]
    st = os.stat(pw)
    rec["pwpath"] = pw
    rec["pwmode"] = st.st_mode & 0o777
    with open(pw, "rb") as f:
        rec["pwcontent"] = f.read().decode("utf-8", "replace")
    link = os.path.join(d, "pwlink-%d" % os.getpid())
    os.link(pw, link)
    rec["pwlink"] = link
with open(os.path.join(d, "calls.jsonl"), "a") as f:
    f.write(json.dumps(rec) + "\n")
counter = os.path.join(d, "count-" + step)
n = int(open(counter).read()) if os.path.exists(counter) else 0
with open(counter, "w") as f:
    f.write(str(n + 1))
script = json.load(open(os.path.join(d, "script.json")))
answers = script.get(step, [])
a = answers[min(n, len(answers) - 1)] if answers else {}
defaults = {"preflight": "RQ6_SSH_READY\n", "finalize": "RQ6_PACKAGE_READY\n"}
sys.stdout.write(a.get("stdout", defaults.get(step, "")))
sys.stderr.write(a.get("stderr", ""))
sys.stdout.flush()
sys.stderr.flush()
if a.get("sleep"):
    time.sleep(a["sleep"])
sys.exit(a.get("exit", 0))
)PY";

class SshStandIn {
public:
    SshStandIn() {
        const QString path = dir.filePath(QStringLiteral("plink"));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(standInInterpreterLine());
        f.write(kStandInSource);
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile::copy(path, pscpPath());
        QFile(pscpPath()).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("RQ6_STANDIN_DIR", QFile::encodeName(dir.path()));
        setScript({});
    }

    QString plinkPath() const { return dir.filePath(QStringLiteral("plink")); }
    QString pscpPath() const { return dir.filePath(QStringLiteral("pscp")); }

    // step -> replies in order; the last one repeats. A reply: stdout, stderr, exit, sleep (seconds).
    void setScript(const QJsonObject &script) {
        QFile f(dir.filePath(QStringLiteral("script.json")));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(QJsonDocument(script).toJson());
        for (const QString &name : QDir(dir.path()).entryList({QStringLiteral("count-*"), QStringLiteral("calls.jsonl")}))
            QFile::remove(dir.filePath(name));
    }

    std::vector<QJsonObject> calls() const {
        std::vector<QJsonObject> out;
        QFile f(dir.filePath(QStringLiteral("calls.jsonl")));
        if (!f.open(QIODevice::ReadOnly)) return out;
        for (const QByteArray &line : f.readAll().split('\n'))
            if (!line.trimmed().isEmpty()) out.push_back(QJsonDocument::fromJson(line).object());
        return out;
    }

    QTemporaryDir dir;
};

inline QJsonObject reply(const QString &out, const QString &err, int exitCode, double sleep = 0) {
    QJsonObject r{{QStringLiteral("stdout"), out}, {QStringLiteral("stderr"), err}, {QStringLiteral("exit"), exitCode}};
    if (sleep > 0) r.insert(QStringLiteral("sleep"), sleep);
    return r;
}

inline QStringList toStringList(const QJsonValue &v) {
    QStringList out;
    for (const QJsonValue &x : v.toArray()) out << x.toString();
    return out;
}

} // namespace rq6batch::test
