/*
 * Names, finds, writes, reads and deletes the parts of a calibration data set, with the file
 * system as the only state between calls. The deleting side rests on isDirectChildOf, applied to
 * the written path and again to the canonical one, so that a link cannot lead a delete out of the
 * root. The capturing side turns camera entries into unique folder names and writes one frame per
 * camera. Pose check reports are matched to those folder names, and the number of usable cameras
 * decides the next step. A check of the disk holds only until the disk changes, so it belongs
 * right before the action it guards.
 */
#include "calibration/CalibrationDataSet.h"

#include "app/i18n/LanguageManager.h"
#include "app/i18n/Placeholders.h"
#include "live/ResultReaders.h"
#include "outside/CheckedNumbers.h"
#include "pointcloud/PcdFile.h"

#include <pcl/io/pcd_io.h>
#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <cmath>
#include <limits>
#include <optional>

namespace rq6ui {

namespace {

// Hidden and System are needed for a full delete: without them hidden files and broken links would
// not be listed, and the rmdir of their folder would fail.
constexpr QDir::Filters kAllEntries =
    QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;

// Links to folders are listed too, so callers have to test for them.
QFileInfoList subFolders(const QString &root) {
    return QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

bool isLink(const QFileInfo &info) { return info.isSymLink(); }

// An empty result means that the prefix did not match, which lets the caller try the next pattern.
// The pattern is translated with its %1 still in place, and the rest of the text is filled in
// afterwards.
QString translatedWithRest(const QString &text, const char *prefix, const char *pattern) {
    const QString p = QString::fromUtf8(prefix);
    if (!text.startsWith(p)) return QString();
    return fillPlaceholders(LanguageManager::translate(QString::fromUtf8(pattern)), {text.mid(p.size())});
}

// A jitter no float holds is held at the float range: still far past any limit, never an infinity. -1 (unknown)
// when absent, not a number, or not finite.
float readJitter(const json &entry, const std::string &camera) {
    const auto jitter = entry.find("jitter_mm");
    if (jitter == entry.end() || !jitter->is_number()) return -1.0f;
    if (const std::optional<float> v = rq6outside::floatOf(jitter->get<double>())) return *v;
    const std::optional<float> held = rq6outside::clampedFloatOf(jitter->get<double>());
    rq6outside::logDroppedValue("pose check of camera " + rq6outside::valueText(camera) + ": jitter " +
                                rq6outside::valueText(*jitter) +
                                (held ? " held at the float range" : " taken as unknown"));
    return held.value_or(-1.0f);
}

// On false, `out` keeps its value, so callers may ignore the result and stay with their default. A
// number written with a fraction, such as 3.0, is refused.
bool readInt32(const json &object, const char *key, std::int32_t &out) {
    const auto it = object.find(key);
    if (it == object.end()) return false;
    // The unsigned case must come first, because is_number_integer() is true for unsigned values
    // as well. Read as int64, 18446744073709551615 would become -1 and pass the range check.
    if (it->is_number_unsigned()) {
        const auto v = it->get<std::uint64_t>();
        if (v > std::uint64_t(std::numeric_limits<std::int32_t>::max())) return false;
        out = std::int32_t(v);
        return true;
    }
    if (it->is_number_integer()) {
        const auto v = it->get<std::int64_t>();
        if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) return false;
        out = std::int32_t(v);
        return true;
    }
    return false;
}

std::string readString(const json &object, const char *key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

} // namespace

QString absoluteDirPath(const QString &path) {
    if (path.trimmed().isEmpty()) return QString();
    // Cleaning removes "..", doubled and trailing separators, so that two spellings compare equal:
    // "/data/a/../b/" becomes "/data/b". Links are not resolved; callers that care compare
    // canonical paths too.
    return QDir::fromNativeSeparators(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
}

bool isDirectChildOf(const QString &root, const QString &path) {
    const QString r = absoluteDirPath(root);
    const QString p = absoluteDirPath(path);
    if (r.isEmpty() || p.isEmpty() || r == p) return false;
    // With root "/d", the path "/d/pose_001" gives "pose_001" and passes, "/d/pose_001/cam" fails
    // on the slash, and "/e" gives "../e" and fails. The path need not exist, since only text is
    // compared.
    const QString rel = QDir(r).relativeFilePath(p);
    return !rel.isEmpty() && rel != QLatin1String(".") && rel != QLatin1String("..") &&
           !rel.startsWith(QLatin1String("../")) && QDir::isRelativePath(rel) && !rel.contains(QLatin1Char('/'));
}

int poseFolderNumber(const QFileInfo &entry) {
    if (!entry.isDir() || isLink(entry)) return -1;
    static const QRegularExpression pattern(QStringLiteral("^pose_(\\d+)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const auto match = pattern.match(entry.fileName());
    if (!match.hasMatch()) return -1;
    bool ok = false;
    // The conversion fails on a number too large for int, so "pose_99999999999" gives -1, as does
    // "pose_000". "pose_7" and "pose_007" both give 7.
    const int n = match.captured(1).toInt(&ok);
    return ok && n > 0 ? n : -1;
}

bool isPoseDataDirectory(const QFileInfo &entry) {
    if (!entry.isDir() || isLink(entry)) return false;
    const QDir dir(entry.absoluteFilePath());
    // The report alone is enough, even when no frame is left. The folder's own name plays no part,
    // so a renamed pose folder is still recognised.
    if (QFileInfo(dir.filePath(QStringLiteral("pose_check.json"))).isFile()) return true;
    for (const QFileInfo &sub : subFolders(dir.path())) {
        if (isLink(sub)) continue;
        const auto files = QDir(sub.absoluteFilePath())
                               .entryInfoList({QStringLiteral("*.pcd")}, QDir::Files | QDir::Readable | QDir::Hidden);
        if (!files.isEmpty()) return true;
    }
    return false;
}

bool isCalibrationOutputFile(const QFileInfo &entry) {
    if (!entry.isFile() || isLink(entry)) return false;
    const QString name = entry.fileName().toLower();
    return name == QLatin1String("result.json") || name == QLatin1String("merged_cloud.pcd");
}

QString localDataDirectory() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation).trimmed();
    if (base.isEmpty()) base = QCoreApplication::applicationDirPath();
    return QDir::cleanPath(QDir(base).absoluteFilePath(QStringLiteral("TrivanceData")));
}

// 7 gives "pose_007" and 1234 gives "pose_1234".
QString poseFolderName(int number) { return QStringLiteral("pose_%1").arg(number, 3, 10, QLatin1Char('0')); }

// Gaps are filled: with pose_001 and pose_003 present the result is 2. Nothing is reserved, so a
// second call before the folder is created returns the same number.
int nextPoseNumber(const QString &root) {
    std::set<int> used;
    for (const QFileInfo &entry : subFolders(root)) {
        const int n = poseFolderNumber(entry);
        if (n > 0) used.insert(n);
    }
    // A file or a link that takes a pose folder's name is passed over too: the capture has no other name to offer.
    const QDir dir(root);
    auto taken = [&](int n) {
        const QFileInfo entry(dir.filePath(poseFolderName(n)));
        // The number set catches other spellings such as "pose_7", which blocks 7 although the new
        // name would be "pose_007". exists() follows links and is false for a broken one, hence
        // the separate link test.
        return used.count(n) || entry.exists() || entry.isSymLink();
    };
    int n = 1;
    while (taken(n)) ++n;
    return n;
}

bool probeWritableDirectory(const QString &path, QString *reason) {
    auto fail = [&](const QString &text) {
        if (reason) *reason = text;
        return false;
    };
    if (!QDir().mkpath(path)) return fail(QStringLiteral("无法创建目录"));
    if (!QFileInfo(path).isDir()) return fail(QStringLiteral("目标不是文件夹"));
    QTemporaryFile probe(QDir(path).filePath(QStringLiteral(".rq6-trivance-write-test-XXXXXX")));
    // Removal is part of the test, so it is done by hand below, where a failure can be reported.
    probe.setAutoRemove(false);
    if (!probe.open()) return fail(QStringLiteral("目录不可写：%1").arg(probe.errorString()));
    const QString name = probe.fileName();
    // The flush pushes the buffered bytes to the system, so that a write error shows here and not
    // at close.
    const bool good = probe.write("ok", 2) == 2 && probe.flush();
    // The text is saved before close(), which clears it.
    const QString error = probe.errorString();
    probe.close();
    if (!good) {
        QFile::remove(name);
        return fail(QStringLiteral("目录不可写：%1").arg(error));
    }
    QFile file(name);
    if (!file.remove()) return fail(QStringLiteral("目录中的文件不可删除：%1").arg(file.errorString()));
    return true;
}

QString writeTestErrorText(const QString &error) {
    // The probe has already filled in the system's message, so the complete text has no catalogue
    // entry. It is split at the known prefix; the two reasons without a placeholder fall through
    // to a direct translation.
    QString text = translatedWithRest(error, "目录不可写：", "目录不可写：%1");
    if (text.isEmpty()) text = translatedWithRest(error, "目录中的文件不可删除：", "目录中的文件不可删除：%1");
    return text.isEmpty() ? LanguageManager::translate(error) : text;
}

bool forceRemovePath(const QString &path, QString *failedName) {
    const QFileInfo info(path);
    // exists() is false for a broken link, which still has to be removed, so only a path that is
    // neither counts as gone.
    if (!info.exists() && !isLink(info)) return true;
    auto failed = [&](const QString &name) {
        // The first failure wins. Children are handled before their folder, so when a file in
        // pose_001 cannot be removed, the file is named and not pose_001.
        if (failedName && failedName->isEmpty()) *failedName = name;
        return false;
    };
    // A link goes itself: chmod and listing would both act on its target, which may lie outside the data set.
    if (isLink(info) || !info.isDir()) {
        if (!isLink(info))
            QFile::setPermissions(path, info.permissions() | QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser |
                                            QFile::WriteUser);
        return QFile::remove(path) ? true : failed(info.fileName());
    }
    // The owner needs read, write and execute rights on a folder to list it and unlink its
    // entries, so this comes before the listing.
    QFile::setPermissions(path, info.permissions() | QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                    QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
    bool ok = true;
    const QDir dir(path);
    // The recursive call stands left of the && so that it runs even after an earlier failure; the
    // other way round, the first failure would leave all later entries untouched.
    for (const QFileInfo &entry : dir.entryInfoList(kAllEntries, QDir::DirsFirst | QDir::Name))
        ok = forceRemovePath(entry.absoluteFilePath(), failedName) && ok;
    if (!QDir().rmdir(path)) ok = failed(info.fileName());
    return ok;
}

bool removePathRecursively(const QString &path, QString *failedName) {
    const QFileInfo info(path);
    if (!info.exists() && !isLink(info)) return true;
    // QDir::removeRecursively does not follow links inside the tree, but the path itself must be a real folder.
    if (info.isDir() && !isLink(info) && QDir(path).removeRecursively()) return true;
    // Reached for files and links, and for trees that Qt could not remove completely. In that case
    // part of the tree may already be gone, and this pass works on what is left, fixing
    // permissions as it goes.
    return forceRemovePath(path, failedName);
}

bool isDeletableDataSetEntry(const QString &root, const QString &path) {
    const QFileInfo entry(path);
    if (!entry.exists() || isLink(entry)) return false;
    // canonicalFilePath() resolves every link and is empty for a missing path. A root reached
    // through a link still works, since both sides resolve alike: "/d" to "/mnt/d" and
    // "/d/pose_001" to "/mnt/d/pose_001".
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    const QString canonicalEntry = entry.canonicalFilePath();
    return !canonicalRoot.isEmpty() && !canonicalEntry.isEmpty() && isDirectChildOf(root, path) &&
           isDirectChildOf(canonicalRoot, canonicalEntry);
}

void invalidatePoseChecks(const QString &root) {
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    if (canonicalRoot.isEmpty()) return;
    for (const QFileInfo &sub : subFolders(root)) {
        if (isLink(sub) || !isDirectChildOf(root, sub.absoluteFilePath())) continue;
        const QString canonical = sub.canonicalFilePath();
        if (canonical.isEmpty() || !isDirectChildOf(canonicalRoot, canonical)) continue;
        const QString file = QDir(sub.absoluteFilePath()).filePath(QStringLiteral("pose_check.json"));
        // A folder of this name is left alone. The link test comes on its own because isFile()
        // follows the link and is false when its target is missing.
        if (!QFileInfo(file).isSymLink() && !QFileInfo(file).isFile()) continue;
        QFile::remove(file);
    }
}

// Deletes nothing; the caller gets the list and does the removal.
WorkspaceResetPlan planWorkspaceReset(const QString &rootText, const QString &home, const QString &documents) {
    WorkspaceResetPlan plan;
    const QString root = absoluteDirPath(rootText);
    const QFileInfo info(root);
    const QString canonicalRoot = info.canonicalFilePath();
    const QString h = absoluteDirPath(home);
    const QString d = absoluteDirPath(documents);
    const QString canonicalHome = h.isEmpty() ? QString() : QFileInfo(h).canonicalFilePath();
    const QString canonicalDocs = d.isEmpty() ? QString() : QFileInfo(d).canonicalFilePath();
    const bool isRoot = QDir(root).isRoot() || root == QLatin1String("/");
    // The root is compared with home and Documents both as written and canonically, because a link
    // in a parent folder can give the same place another path. The empty canonicalRoot test must
    // stay ahead of the canonicalHome comparison, or two unresolved paths would count as equal.
    if (root.isEmpty() || !info.isDir() || isLink(info) || isRoot || canonicalRoot.isEmpty() || root == h ||
        canonicalRoot == canonicalHome || (!d.isEmpty() && root == d) ||
        (!canonicalDocs.isEmpty() && canonicalRoot == canonicalDocs)) {
        plan.refused = true;
        return plan;
    }
    for (const QFileInfo &entry : QDir(root).entryInfoList(kAllEntries, QDir::DirsFirst | QDir::Name)) {
        const QString path = entry.absoluteFilePath();
        if (!isDirectChildOf(root, path) || isLink(entry)) continue;
        if (entry.isDir()) {
            const QString canonical = entry.canonicalFilePath();
            if (canonical.isEmpty() || !isDirectChildOf(canonicalRoot, canonical)) continue;
            // Either sign is enough: pose data under any name, or a pose_N name even when the
            // folder is empty. Other folders are kept.
            if (!isPoseDataDirectory(entry) && poseFolderNumber(entry) <= 0) continue;
            ++plan.poseFolderCount;
            plan.entries << path;
        } else if (isCalibrationOutputFile(entry)) {
            // Result files are not counted in poseFolderCount, so `entries` can be longer than
            // that count.
            plan.entries << path;
        }
    }
    return plan;
}

bool readPoseCheckText(const QByteArray &bytes, const QString &poseDir, trivance::PoseCheckReport *out) {
    if (!out) return false;
    const json doc = parseResultJson(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    if (doc.is_discarded() || !doc.is_object()) return false;
    // The report is built locally and moved out at the end, so that a refused document leaves
    // `out` untouched.
    trivance::PoseCheckReport report;
    const auto ok = doc.find("ok");
    // Only a JSON true counts; a missing key, 1 or "true" reads as false.
    report.ok = ok != doc.end() && ok->is_boolean() && ok->get<bool>();
    report.error = readString(doc, "error");
    const auto dir = doc.find("pose_dir");
    report.pose_dir = dir != doc.end() && dir->is_string() ? dir->get<std::string>() : poseDir.toStdString();
    const auto cameras = doc.find("cameras");
    if (cameras != doc.end() && cameras->is_array()) {
        report.cameras.reserve(cameras->size());
        for (const json &entry : *cameras) {
            if (!entry.is_object()) continue;
            trivance::PoseCheckCameraReport c;
            c.camera = readString(entry, "camera");
            // Cameras are matched to folders by this name, so an entry without one is dropped, and
            // the rest of the report is kept.
            if (c.camera.empty()) continue;
            readInt32(entry, "total_frames", c.total_frames);
            readInt32(entry, "detected", c.detected);
            readInt32(entry, "usable", c.usable);
            readInt32(entry, "error_code", c.error_code);
            readInt32(entry, "warn_code", c.warn_code);
            c.reason = readString(entry, "reason");
            c.warn_msg = readString(entry, "warn_msg");
            c.jitter_mm = readJitter(entry, c.camera);
            report.cameras.push_back(std::move(c));
        }
    }
    *out = std::move(report);
    return true;
}

bool readPoseCheckFile(const QString &poseDir, trivance::PoseCheckReport *out) {
    if (!out) return false;
    QFile file(QDir(poseDir).filePath(QStringLiteral("pose_check.json")));
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxPoseCheckBytes) return false;
    // One byte more than the limit is requested because the file can grow after the size check.
    // Exactly 16 MiB passes, and one more byte is refused.
    const QByteArray bytes = file.read(kMaxPoseCheckBytes + 1);
    if (bytes.size() > kMaxPoseCheckBytes) return false;
    return readPoseCheckText(bytes, poseDir, out);
}

// The list order decides who keeps a name. If the sanitised names for indices 1, 2 and 3 are "x",
// "x_3" and "x", the third finds "x" taken, then "x_3" taken, and ends as "x_3_3".
std::map<int, QString> cameraFolderNames(const std::vector<CalibrationCameraEntry> &cameras) {
    std::map<int, QString> names;
    std::set<QString> taken;
    for (const auto &c : cameras) {
        if (names.count(c.index)) continue; // the first entry of an index names it
        QString name;
        if (!c.folderKey.trimmed().isEmpty())
            name = sanitizeFolderName(c.folderKey);
        else if (!c.name.trimmed().isEmpty())
            name = sanitizeFolderName(c.name);
        if (name.isEmpty() || name.startsWith(QLatin1Char('.'))) name = QStringLiteral("camera_%1").arg(c.index);
        // The suffixed name may be some other camera's own ("x_1"): suffix again until the name is free.
        while (taken.count(name)) name += QStringLiteral("_%1").arg(c.index);
        taken.insert(name);
        names[c.index] = name;
    }
    return names;
}

int usableCameraCount(const trivance::PoseCheckReport &report, const std::set<std::string> &folders) {
    int n = 0;
    for (const auto &c : report.cameras)
        if (c.detected > 0 && c.usable > 0 && (folders.empty() || folders.count(c.camera))) ++n;
    return n;
}

std::string libraryParamsText(const QString &paramsText) {
    const std::string text = paramsText.trimmed().isEmpty() ? std::string("{}") : paramsText.trimmed().toStdString();
    json doc = parseResultJson(text);
    // Text that is not an object leaves here trimmed but otherwise as typed, while blank text was
    // already replaced by "{}" and goes on to get its debug level.
    if (doc.is_discarded() || !doc.is_object()) return text;
    doc.erase("debug_dir");
    doc["debug_level"] = 0;
    return compactJson(doc);
}

bool paramsSetDebugKeys(const QString &paramsText) {
    const json doc = parseResultJson(paramsText.trimmed().toStdString());
    // Text that does not parse to an object, blank text included, gives false.
    return doc.is_object() && (doc.contains("debug_dir") || doc.contains("debug_level"));
}

PoseCheckFollowUp poseCheckFollowUp(bool afterCapture, bool ok, int usable) {
    // The order protects data: a failed check says nothing about the board, so it must be sorted
    // out before a usable count of 0 can lead to deletion. Poses that were not just captured are
    // never proposed for deletion either.
    if (!ok) return PoseCheckFollowUp::Nothing;
    if (!afterCapture) return PoseCheckFollowUp::QuietCoverage;
    if (usable == 0) return PoseCheckFollowUp::DeleteWithoutBoard;
    if (usable == 1) return PoseCheckFollowUp::AskSingleCamera;
    return PoseCheckFollowUp::QuietCoverage;
}

PcdWriter binaryPcdWriter() {
    // Whole or not at all: a capture cut by a full disk would be read later as a frame with too few points.
    return [](const std::string &path, const tarNel::ColorCloud &cloud) {
        // Turns the bool of writePcdFile into the writer convention, where 0 means success.
        return tarNel::writePcdFile(path, cloud) ? 0 : -1;
    };
}

CaptureOutcome writeCapture(const QString &poseDir, const std::map<int, tarNel::ColorCloudPtr> &clouds,
                            const std::map<int, QString> &folders, const QString &stamp, const PcdWriter &writer) {
    CaptureOutcome outcome;
    outcome.poseDir = poseDir;
    for (const auto &[index, cloud] : clouds) {
        const auto folder = folders.find(index);
        // The fallback has the same form as the one in cameraFolderNames, so a camera missing from
        // the map still gets a folder of its own index.
        const QString name = folder != folders.end() ? folder->second : QStringLiteral("camera_%1").arg(index);
        const QString cameraDir = QDir(poseDir).filePath(name);
        bool saved = false;
        // The child test must come before mkpath, so that a name with a separator or ".." creates
        // no folder elsewhere. mkpath also creates the pose folder itself; if no cloud gets this
        // far, that folder is not made here.
        if (cloud && isDirectChildOf(poseDir, cameraDir) && QDir().mkpath(cameraDir)) {
            const QString file = QDir(cameraDir).filePath(QStringLiteral("frame_%1_%2.pcd").arg(stamp).arg(index));
            try {
                saved = writer(file.toStdString(), *cloud) == 0;
            } catch (...) {
                saved = false; // PCL's writer throws when it cannot open the file
            }
        }
        // Each map entry ends up in exactly one of the two, so saved plus the length of `failed`
        // equals the number of clouds. A null cloud counts as failed.
        if (saved)
            ++outcome.saved;
        else
            outcome.failed << QStringLiteral("#%1").arg(index);
    }
    return outcome;
}

} // namespace rq6ui
