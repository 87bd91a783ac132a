/*
 * Scans the parameter documents of camera groups for a key, then writes the changed documents back
 * or undoes such a change, with one pool job per center. A scan yields ParameterChange records
 * that hold a document's old and new text. A deployment compares the live document with one of
 * these texts and writes the other, so applying and rolling back share one path with the texts
 * swapped. Jobs collect into vectors of their own and merge them under a mutex. Items find their
 * center by targetIndex, which splitChangesByCenter renumbers to fit a new target list.
 */
#include "batch/ParameterRuns.h"
#include "app/SavedFiles.h"
#include "app/i18n/Placeholders.h"
#include "batch/BatchText.h"

#include "client/CameraClient.h"
#include "client/CenterClient.h"

#include <QDateTime>
#include <QDir>

#include <algorithm>
#include <mutex>
#include <tuple>

namespace rq6batch {
namespace {

using json = nlohmann::json;
namespace gt = algPlatform::GrpcTypes;

// Returns the first entry of this type, or null. The pointer leads into record.params, so it must
// not be used after the record has been reassigned.
const gt::AlgorithmParam *findParam(const gt::ParamWithPose &record, int algorithmType) {
    for (const auto &p : record.params)
        if (p.algorithm_type == algorithmType) return &p;
    return nullptr;
}

// The row of a target that did not go through: "partly" only when some of its work did.
QString failedStatus(int succeeded) {
    return succeeded > 0 ? batchText("部分失败") : batchText("全部失败");
}

} // namespace

// Reads the groups of one center and edits parsed copies only; nothing is written to a camera.
// changes must come in empty, because the summary takes its size as this center's number of
// documents with hits. matchCount is set only when the loop has run to its end, while
// documentCount, if given, is added to.
TargetOutcome scanCenterParameters(BatchReporter &reporter, int targetIndex, const BatchTarget &target,
                                   const ParameterReplacement &request, std::vector<ParameterChange> &changes,
                                   int &matchCount, const ParameterDeadlines &deadlines, int *documentCount) {
    const auto row = [&](const QString &status, int percent, const QString &detail) {
        reporter.postRow(targetIndex, status, percent, detail);
    };
    const QString label = target.label;
    row(batchText("连接中"), 0, batchText("正在枚举虚拟相机"));
    reporter.log(batchText("[%1] 开始扫描参数").arg(label));
    algPlatformGrpc::CenterClient center;
    if (!center.connect(grpcHost(target.host), target.port)) {
        row(batchText("失败"), 0, batchText("连接初始化失败"));
        reporter.log(batchText("[%1] 中台连接初始化失败").arg(label));
        return TargetOutcome::Failed;
    }
    std::vector<gt::VirtualCameraInfo> groups;
    const auto listed = center.getCameraIndexMap(groups, deadlines.readMs);
    if (listed.code != 0) {
        row(batchText("失败"), 0, batchText("枚举虚拟相机失败：%1").arg(centerText(listed.message, Awaited::Listing)));
        const QString detail = centerTextDetail(listed.message, Awaited::Listing);
        if (!detail.isEmpty()) reporter.postRowToolTip(targetIndex, detail);
        reporter.log(batchText("[%1] 枚举虚拟相机失败：%2").arg(label, centerText(listed.message, Awaited::Listing)));
        return TargetOutcome::Failed;
    }
    if (groups.empty()) {
        row(batchText("已扫描"), 100, batchText("未发现虚拟相机"));
        reporter.log(batchText("[%1] 未发现虚拟相机").arg(label));
        // A center without groups is a valid answer, not a failure.
        return TargetOutcome::Success;
    }
    const std::string key = request.key.toStdString();
    int readErrors = 0;
    int groupsRead = 0; // groups read whole: every document of theirs parsed
    // Counts the documents that parsed, whether or not the key occurs in them.
    int documents = 0;
    int matches = 0;
    const int n = static_cast<int>(groups.size());
    for (int j = 0; j < n; ++j) {
        const gt::VirtualCameraInfo &group = groups[j];
        if (reporter.cancelled()) {
            row(batchText("已取消"), 0, batchText("扫描已取消"));
            return TargetOutcome::Cancelled;
        }
        // Holds what all documents of this group have in common; each document with a hit starts
        // from a copy.
        ParameterChange base;
        base.targetIndex = targetIndex;
        base.centerLabel = label;
        base.centerHost = target.host;
        base.centerPort = target.port;
        // A group without an id gets one made of its index, such as "idx=3", because deployment
        // later tells groups apart by this text.
        base.virtualCameraId =
            group.camera_id.empty() ? QStringLiteral("idx=%1").arg(group.camera_index) : QString::fromStdString(group.camera_id);
        base.virtualCameraName = group.display_name.empty() ? base.virtualCameraId : QString::fromStdString(group.display_name);
        base.cameraHost = group.ip.empty() ? target.host : group.ip;
        const QString name = base.virtualCameraName;
        // Progress counts the groups already done: at the third of four, j is 2 and the row shows
        // 50. Only the closing row reports 100.
        row(batchText("扫描中"), j * 100 / n, batchText("正在读取 %1").arg(name));
        // The range is checked before the cast to quint16 below, which would turn 65537 into port
        // 1. A bad address costs this group alone, and the scan goes on with the next one.
        if (base.cameraHost.empty() || group.port < 1 || group.port > 65535) {
            ++readErrors;
            reporter.log(batchText("[%1/%2] 虚拟相机连接地址无效：%3:%4")
                             .arg(label, name, QString::fromStdString(base.cameraHost))
                             .arg(group.port));
            continue;
        }
        base.cameraPort = static_cast<quint16>(group.port);
        if (group.ip.empty())
            reporter.log(batchText("[%1/%2] 虚拟相机未上报 IP，按中台地址连接：%3:%4")
                             .arg(label, name, QString::fromStdString(base.cameraHost))
                             .arg(base.cameraPort));
        algPlatformGrpc::CameraClient camera;
        if (!camera.connect(grpcHost(base.cameraHost), base.cameraPort)) {
            ++readErrors;
            reporter.log(batchText("[%1/%2] 相机连接初始化失败：%3:%4")
                             .arg(label, name, QString::fromStdString(base.cameraHost))
                             .arg(base.cameraPort));
            continue;
        }
        gt::ParamWithPose record;
        const auto read = camera.getParamWithPose(record, deadlines.readMs);
        if (read.code != 0) {
            ++readErrors;
            reporter.log(batchText("[%1/%2] 读取参数失败：%3").arg(label, name, centerText(read.message, Awaited::Listing)));
            continue;
        }
        // Remembered so that the end of the group can tell whether one of its own documents failed
        // to parse.
        const int errorsBefore = readErrors;
        for (const auto &entry : record.params) {
            // A negative type in the request lets every document through.
            if (request.algorithmType >= 0 && entry.algorithm_type != request.algorithmType) continue;
            json document;
            if (!parseJsonContainer(entry.param_json, document)) {
                ++readErrors;
                reporter.log(batchText("[%1/%2/%3] 参数不是有效 JSON 对象或数组，已跳过")
                                 .arg(label, name, batchAlgorithmLabel(entry.algorithm_type)));
                continue;
            }
            ++documents;
            int count = 0;
            std::vector<ParameterMatch> listed;
            // Rewrites document in place, so that it is the updated version afterwards. The empty
            // pointer makes the listed paths start at the document's root.
            replaceKeyRecursive(document, key, request.value, QString(), count, &listed);
            // Zero also when the key occurs but already holds an equivalent value; such a document
            // needs no write and stays out of the preview.
            if (count == 0) continue;
            ParameterChange change = base;
            change.algorithmType = entry.algorithm_type;
            // Kept as the received text, not as a reprint of the parsed document, since a rollback
            // writes exactly this string.
            change.originalJson = entry.param_json;
            change.updatedJson = indentedJson(document);
            change.matchCount = count;
            change.matches = std::move(listed);
            changes.push_back(std::move(change));
            matches += count;
        }
        // Only groups without a single error count. With two groups, one unreachable and one read
        // whole, groupsRead is 1 and the row says partly failed; if both have an error it is 0.
        if (readErrors == errorsBefore) ++groupsRead;
    }
    matchCount = matches;
    if (documentCount) *documentCount += documents;
    QString summary = scanCountsText(documents, int(changes.size()), matches);
    if (readErrors > 0) summary += batchCountedText("，%n 项读取异常", readErrors);
    if (readErrors == 0) {
        row(batchText("已扫描"), 100, summary);
        reporter.log(batchText("[%1] 扫描完成：%2").arg(label, summary));
        return TargetOutcome::Success;
    }
    row(failedStatus(groupsRead), 100, summary);
    reporter.log(batchText("[%1] 扫描完成但有异常：%2").arg(label, summary));
    // The changes found so far stay in the caller's vector even though the outcome is Failed, so
    // readable groups still reach the preview.
    return TargetOutcome::Failed;
}

QString scanCountsText(int documents, int documentsWithHits, int matches) {
    // Two counts, each with the words its own number takes: "1 of 1 JSON document with hits, 1 hit in all".
    return fillPlaceholders(batchCountedText("%n 个 JSON 中 %1 个有命中", documents),
                            {QString::number(documentsWithHits)}) +
           batchCountedText("，共 %n 处", matches);
}

// Runs one scan job per target and merges their findings into a single result in a fixed order.
ParameterScanResult runParameterScan(BatchReporter &reporter, const std::vector<BatchTarget> &targets,
                                     const ParameterReplacement &request, int workerCount,
                                     const ParameterDeadlines &deadlines, const ThreadStarter &starter) {
    reporter.log(fillPlaceholders(
        batchCountedText("开始参数扫描：算法=%1，参数=%2，新值=%3，共 %n 台中台", int(targets.size())),
        {request.algorithmType < 0 ? batchText("全部算法") : batchAlgorithmLabel(request.algorithmType), request.key,
         request.valueText}));
    ParameterScanResult result;
    result.targets = targets;
    result.request = request;
    result.total = static_cast<int>(targets.size());
    std::mutex mutex;
    PoolOptions options =
        makePoolOptions(workerCount, batchText("扫描参数"), batchText("[%1] 扫描异常：%2"), starter);
    // The job captures locals by reference, and the code after this call reads result without the
    // lock, so both rely on the pool having finished its jobs when it returns.
    result.counts = runTargetPool(
        targets, reporter,
        [&](int i, const BatchTarget &t) {
            // Local to the job, so that the slow network calls run without the lock. If the scan
            // throws, the merge below is skipped and this center adds neither changes nor counts.
            std::vector<ParameterChange> own;
            int count = 0, documents = 0;
            const TargetOutcome outcome =
                scanCenterParameters(reporter, i, t, request, own, count, deadlines, &documents);
            std::lock_guard lock(mutex);
            result.totalMatches += count;
            result.documentsRead += documents;
            for (auto &c : own) result.changes.push_back(std::move(c));
            return outcome;
        },
        options);
    // Jobs finish in any order, so the merged list is sorted by center, group id and type. This
    // also puts the items of one group side by side, which lets a deployment serve them with one
    // connection. Ids compare as text: "idx=10" comes before "idx=2". Items with equal keys keep
    // the order in which they were scanned.
    std::stable_sort(result.changes.begin(), result.changes.end(),
                     [](const ParameterChange &a, const ParameterChange &b) {
                         return std::tie(a.targetIndex, a.virtualCameraId, a.algorithmType) <
                                std::tie(b.targetIndex, b.virtualCameraId, b.algorithmType);
                     });
    result.cancelled = reporter.cancelled();
    if (result.cancelled)
        reporter.log(batchText("参数扫描已取消，预览结果已丢弃。"));
    else
        reporter.log(batchText("参数扫描完成：%1；%2 台中台存在异常。")
                         .arg(scanCountsText(result.documentsRead, int(result.changes.size()), result.totalMatches))
                         .arg(result.counts.failed));
    return result;
}

// Builds the backup's content without touching the disk. Both texts of each change go in as JSON
// strings, not as nested objects, so the original can be taken out again unchanged. The listed
// matches are left out; only their count is kept.
json parameterBackupDocument(const std::vector<ParameterChange> &items, const ParameterReplacement &request,
                             const QString &createdAt) {
    // Made an array at once, so that an empty list is written as [] and not as null.
    json changes = json::array();
    for (const auto &c : items) {
        changes.push_back({{"center", c.centerLabel.toStdString()},
                           {"center_host", c.centerHost},
                           {"center_port", static_cast<unsigned>(c.centerPort)},
                           {"virtual_camera", c.virtualCameraId.toStdString()},
                           {"virtual_camera_name", c.virtualCameraName.toStdString()},
                           {"camera_host", c.cameraHost},
                           {"camera_port", static_cast<unsigned>(c.cameraPort)},
                           {"algorithm_type", c.algorithmType},
                           {"match_count", c.matchCount},
                           {"original_json", c.originalJson},
                           {"updated_json", c.updatedJson}});
    }
    return {{"schema", 1},
            {"kind", "rq6_batch_parameter_backup"},
            {"created_at", createdAt.toStdString()},
            {"key", request.key.toStdString()},
            {"replacement", request.value},
            {"algorithm_type", request.algorithmType},
            {"changes", std::move(changes)}};
}

// Returns the path of the written file, or an empty string with error set.
QString writeParameterBackup(const std::vector<ParameterChange> &items, const ParameterReplacement &request,
                             const QString &baseFolder, QString &error) {
    // QDir takes an empty path as the current directory, so without this check the backup would
    // land wherever the program was started.
    if (baseFolder.isEmpty()) {
        error = batchText("无法定位可写的文档目录");
        return {};
    }
    const QString folder = QDir(baseFolder).filePath(QStringLiteral("RQ6BatchManager/param_backups"));
    rq6ui::SaveFailure folderFailure;
    if (!rq6ui::makeFolders(folder, &folderFailure)) {
        error = batchText("无法创建备份目录：%1").arg(rq6ui::failedFileText(folder, folderFailure));
        return {};
    }
    // Read once, so that the file name and created_at inside the file show the same moment.
    const QDateTime now = QDateTime::currentDateTime();
    const json document =
        parameterBackupDocument(items, request, now.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
    const QString path = QDir(folder).filePath(
        QStringLiteral("param-backup-%1.json").arg(now.toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"))));
    rq6ui::SaveFailure failure;
    // The mode 0600 asks for a file that only its owner can read and write.
    if (!rq6ui::saveNewFile(path, QByteArray::fromStdString(indentedJson(document)), &failure, 0600)) {
        error = rq6ui::failedFileText(path, failure);
        return {};
    }
    return path;
}

// Turns a preview into the input of a deployment: centers without changes drop out and the rest
// are numbered anew by first appearance. Scan indexes 2, 2, 5 become 0, 0, 1, with two entries in
// targets. preview must not be the same vector as items, which is cleared first.
void splitChangesByCenter(const std::vector<ParameterChange> &preview, std::vector<ParameterChange> &items,
                          std::vector<BatchTarget> &targets) {
    items.clear();
    targets.clear();
    std::vector<std::pair<int, int>> positions; // scan index -> new index
    for (const ParameterChange &change : preview) {
        auto it = std::find_if(positions.begin(), positions.end(),
                               [&](const auto &p) { return p.first == change.targetIndex; });
        int position = 0;
        if (it == positions.end()) {
            position = static_cast<int>(targets.size());
            positions.emplace_back(change.targetIndex, position);
            targets.push_back({change.centerLabel, change.centerHost, change.centerPort});
        } else {
            position = it->second;
        }
        items.push_back(change);
        // From here on the index refers to the new targets list, no longer to the scanned one.
        items.back().targetIndex = position;
    }
}

// Adds to both counters without resetting them.
void countKeyOccurrences(const json &node, const std::string &key, const json &replacement, int &count,
                         int &equivalent) {
    if (node.is_object()) {
        for (auto it = node.begin(); it != node.end(); ++it) {
            if (it.key() == key) {
                ++count;
                if (jsonValuesEquivalent(it.value(), replacement)) ++equivalent;
                // A matched member is not searched further, just as in the replacing walk;
                // otherwise the count could not be set against matchCount.
                continue;
            }
            countKeyOccurrences(it.value(), key, replacement, count, equivalent);
        }
    } else if (node.is_array()) {
        for (const auto &element : node) countKeyOccurrences(element, key, replacement, count, equivalent);
    }
}

// Appends each member named key with its pointer and a copy of its value. Objects of
// nlohmann::json iterate in key order, so two documents with the same members give lists in the
// same order, whatever order their texts had.
void collectKeyOccurrences(const json &node, const std::string &key, const std::string &pointer,
                           std::vector<std::pair<std::string, json>> &out) {
    if (node.is_object()) {
        for (auto it = node.begin(); it != node.end(); ++it) {
            const std::string child = pointer + "/" + escapePointerToken(it.key()).toStdString();
            if (it.key() == key) {
                out.emplace_back(child, it.value());
                continue;
            }
            collectKeyOccurrences(it.value(), key, child, out);
        }
    } else if (node.is_array()) {
        for (std::size_t i = 0; i < node.size(); ++i)
            collectKeyOccurrences(node[i], key, pointer + "/" + std::to_string(i), out);
    }
}

namespace {

// Compares only the members named key, by place and value. A gain of 5 at /a/gain matches 5.0 read
// back from there, but not a 5 at /b/gain.
bool restoredAsBefore(const json &written, const json &readBack, const std::string &key) {
    std::vector<std::pair<std::string, json>> a;
    std::vector<std::pair<std::string, json>> b;
    collectKeyOccurrences(written, key, std::string(), a);
    collectKeyOccurrences(readBack, key, std::string(), b);
    // No member at all counts as not restored, since there would be nothing to confirm the
    // rollback with.
    if (a.empty() || a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].first != b[i].first || !jsonValuesEquivalent(b[i].second, a[i].second)) return false;
    return true;
}

} // namespace

// Writes the items of one center, group by group and document by document, and checks each write
// by reading it back. An item counts as verified only after that check; skipped, refused and
// unconfirmed ones count as failed. When applying, results receives what may later be rolled back;
// when rolling back, it receives what was confirmed as restored.
TargetOutcome deployCenterParameters(BatchReporter &reporter, int targetIndex, const BatchTarget &target,
                                     const std::vector<ParameterChange> &items, const ParameterReplacement &request,
                                     ParameterDeployMode mode, std::vector<ParameterChange> &results,
                                     const ParameterDeadlines &deadlines) {
    const bool apply = mode == ParameterDeployMode::Apply;
    const QString verb = apply ? batchText("下发") : batchText("回滚");
    const QString busy = apply ? batchText("下发中") : batchText("回滚中");
    const auto row = [&](const QString &status, int percent, const QString &detail) {
        reporter.postRow(targetIndex, status, percent, detail);
    };
    std::vector<ParameterChange> mine;
    // The pool passes the position in its target list, so an item is picked up only if its
    // targetIndex was numbered for that same list.
    for (const auto &item : items)
        if (item.targetIndex == targetIndex) mine.push_back(item);
    const int total = static_cast<int>(mine.size());
    if (total == 0) {
        row(batchText("跳过"), 100, batchText("预览中没有匹配项"));
        return TargetOutcome::Success;
    }
    row(busy, 0, batchText("正在连接虚拟相机"));
    const std::string key = request.key.toStdString();
    int processed = 0;
    int failed = 0;
    int verified = 0;
    const auto progressText = [&] { return batchText("已处理 %1 / %2 个 JSON").arg(processed).arg(total); };

    // Each pass handles a run of neighbouring items with the same host, port and group id. Ids A,
    // A, B give the ranges 0 to 2 and 2 to 3, so A is connected to and read once for both its
    // documents.
    for (std::size_t start = 0; start < mine.size();) {
        std::size_t end = start + 1;
        while (end < mine.size() && mine[end].cameraHost == mine[start].cameraHost &&
               mine[end].cameraPort == mine[start].cameraPort &&
               mine[end].virtualCameraId == mine[start].virtualCameraId)
            ++end;
        const int groupSize = static_cast<int>(end - start);
        const ParameterChange &first = mine[start];
        const QString where = QStringLiteral("[%1/%2]").arg(target.label, first.virtualCameraName);
        if (reporter.cancelled()) {
            row(batchText("已取消"), processed * 100 / total, progressText());
            return TargetOutcome::Cancelled;
        }
        algPlatformGrpc::CameraClient camera;
        if (!camera.connect(grpcHost(first.cameraHost), first.cameraPort)) {
            failed += groupSize;
            processed += groupSize;
            reporter.log(batchText("%1 %2连接初始化失败").arg(where, verb));
            // The loop header has no step of its own, so each path that continues must move start
            // on, or the same group would be tried forever.
            start = end;
            continue;
        }
        // The group's latest known record, on which each write of this group builds.
        gt::ParamWithPose current;
        const auto read = camera.getParamWithPose(current, deadlines.readMs);
        if (read.code != 0) {
            failed += groupSize;
            processed += groupSize;
            reporter.log(batchText("%1 %2前读取失败：%3").arg(where, verb, centerText(read.message, Awaited::Listing)));
            start = end;
            continue;
        }
        // Cancelling takes effect between documents: one that has been started still gets its
        // write, its reading back and its count.
        for (std::size_t k = start; k < end && !reporter.cancelled(); ++k) {
            const ParameterChange &item = mine[k];
            const QString at = QStringLiteral("[%1/%2/%3]")
                                   .arg(target.label, item.virtualCameraName, batchAlgorithmLabel(item.algorithmType));
            // Does the counting and logging only; the caller still has to continue by itself.
            const auto skip = [&](const QString &text) {
                ++failed;
                ++processed;
                reporter.log(at + QLatin1Char(' ') + text);
            };
            const gt::AlgorithmParam *entry = findParam(current, item.algorithmType);
            if (!entry) {
                skip(batchText("当前已不存在该算法参数，跳过"));
                continue;
            }
            // Applying expects the original and writes the update; rolling back expects the update
            // and writes the original.
            const std::string &expectedText = apply ? item.originalJson : item.updatedJson;
            const std::string &writeText = apply ? item.updatedJson : item.originalJson;
            json currentDoc, expectedDoc, writeDoc;
            // All three texts must parse before anything is sent, as the checks before and after
            // the write work on the parsed forms.
            if (!parseJsonContainer(entry->param_json, currentDoc) || !parseJsonContainer(expectedText, expectedDoc) ||
                !parseJsonContainer(writeText, writeDoc)) {
                skip(batchText("JSON 解析失败，已跳过"));
                continue;
            }
            // The library's own equality: member order and blanks do not matter, values must match exactly.
            if (currentDoc != expectedDoc) {
                skip(batchText("预览后参数已被修改，为避免覆盖他人改动已跳过"));
                continue;
            }
            // The group's whole record as the center holds it, with only this document replaced: a center that
            // replaces whole records must not lose the pose, the extrinsics, the switches or the other documents.
            gt::ParamWithPose outgoing = current;
            outgoing.base_params.clear();
            // Replaces the first entry of the type, the same one that findParam returned and the
            // comparison above has checked.
            for (auto &p : outgoing.params)
                if (p.algorithm_type == item.algorithmType) {
                    p.param_json = writeText;
                    break;
                }
            const auto written = camera.setParamWithPose(outgoing, deadlines.writeMs);
            gt::ParamWithPose readBack;
            // Read back even when the write reported an error, because the error alone does not
            // tell whether the center took the change.
            const auto reread = camera.getParamWithPose(readBack, deadlines.readMs);
            const gt::AlgorithmParam *backEntry = reread.code == 0 ? findParam(readBack, item.algorithmType) : nullptr;
            json backDoc;
            const bool backParsed = backEntry && parseJsonContainer(backEntry->param_json, backDoc);
            // The next document of this group then starts from a record that already holds this
            // write; built on the older record, it would send the previous text again. This also
            // ends the use of entry, which pointed into the old record.
            if (reread.code == 0) current = readBack;
            if (written.code != 0) {
                ++failed;
                ++processed;
                reporter.log(batchText("%1 %2失败：%3").arg(at, verb, centerText(written.message, Awaited::Request)));
                // A write whose answer was lost may still have been applied; one-click rollback must know it.
                if (apply && backParsed && backDoc == writeDoc) {
                    ParameterChange taken = item;
                    // Takes the text as the center returned it, because a rollback will compare
                    // the live document with updatedJson.
                    taken.updatedJson = backEntry->param_json;
                    results.push_back(std::move(taken));
                    reporter.log(batchText("%1 写入调用未返回成功，但回读显示已生效；已加入回滚记录").arg(at));
                }
                row(busy, processed * 100 / total, progressText());
                continue;
            }
            if (apply) {
                // Recorded before the check below, since a write that was accepted but not
                // confirmed must still be open to rollback.
                results.push_back(item);
                // A center may store the document in another form than the one sent. Keeping its
                // own version lets the comparison before a rollback succeed. If the reading back
                // failed, the sent text stays.
                if (backParsed) results.back().updatedJson = backEntry->param_json;
            }
            // Stays false when the document could not be read back or parsed, so silence never
            // counts as success.
            bool passed = false;
            if (backParsed) {
                if (apply) {
                    int count = 0;
                    int equivalent = 0;
                    countKeyOccurrences(backDoc, key, request.value, count, equivalent);
                    // The count may exceed matchCount, as members that already held the value were
                    // not counted as changes. With three members, one of them equal from the
                    // start, matchCount is 2 and a good result has count 3 and equivalent 3. If
                    // one came back with its old value, equivalent is 2 and the check fails.
                    passed = count >= item.matchCount && equivalent == count;
                } else {
                    // The replacement is of no use here: the old values may differ from member to
                    // member, so each is compared with the original document.
                    passed = restoredAsBefore(writeDoc, backDoc, key);
                }
            }
            if (passed) {
                ++verified;
                reporter.log(
                    fillPlaceholders(batchCountedText("%1 %2并回读校验成功（%n 处）", item.matchCount), {at, verb}));
                // Only a confirmed rollback is recorded. runParameterDeploy lists the items
                // without such a record as remaining.
                if (!apply) results.push_back(item);
            } else {
                ++failed;
                reporter.log(batchText("%1 %2已返回成功，但回读校验失败；请按备份人工核对").arg(at, verb));
            }
            ++processed;
            row(busy, processed * 100 / total, progressText());
        }
        start = end;
    }
    const QString summary = batchText("校验成功 %1 个，失败/跳过 %2 个").arg(verified).arg(failed);
    // Catches a cancel during the last group, which the check at the top of the loop no longer
    // sees. The outcome is then Cancelled even if all items were processed.
    if (reporter.cancelled()) {
        row(batchText("已取消"), processed * 100 / total, summary);
        return TargetOutcome::Cancelled;
    }
    if (failed == 0) {
        row(apply ? batchText("已下发") : batchText("已回滚"), 100, summary);
        return TargetOutcome::Success;
    }
    // One verified document is enough for partly failed; the outcome is Failed either way.
    row(failedStatus(verified), 100, summary);
    return TargetOutcome::Failed;
}

// Runs one deployment job per target. The targetIndex of each item must be a position in targets,
// as splitChangesByCenter delivers them; an item with another index would be picked up by no job.
ParameterDeployResult runParameterDeploy(BatchReporter &reporter, const std::vector<ParameterChange> &items,
                                         const std::vector<BatchTarget> &targets, const ParameterReplacement &request,
                                         int workerCount, ParameterDeployMode mode, const ParameterDeadlines &deadlines,
                                         const ThreadStarter &starter) {
    const bool apply = mode == ParameterDeployMode::Apply;
    const QString runName = apply ? batchText("下发参数") : batchText("回滚参数");
    reporter.log(
        batchText("开始%1：共 %2 台中台、%3 个算法参数 JSON").arg(runName).arg(targets.size()).arg(items.size()));
    ParameterDeployResult result;
    result.targets = targets;
    result.request = request;
    result.mode = mode;
    result.total = static_cast<int>(targets.size());
    std::mutex mutex;
    PoolOptions options = makePoolOptions(workerCount, runName, batchText("[%1] 执行异常：%2"), starter);
    result.counts = runTargetPool(
        targets, reporter,
        [&](int i, const BatchTarget &t) {
            std::vector<ParameterChange> own;
            const TargetOutcome outcome = deployCenterParameters(reporter, i, t, items, request, mode, own, deadlines);
            // Taken only for the merge, so that centers are written to in parallel.
            std::lock_guard lock(mutex);
            for (auto &c : own) result.results.push_back(std::move(c));
            return outcome;
        },
        options);
    // What is left to roll back is found by elimination: an item without a confirmed result for
    // the same center, camera address, group and algorithm goes to remaining. That covers failed
    // and skipped items as well as those a cancel kept from being reached.
    if (!apply) {
        for (const auto &item : items) {
            const bool restored =
                std::any_of(result.results.begin(), result.results.end(), [&](const ParameterChange &r) {
                    return r.targetIndex == item.targetIndex && r.cameraHost == item.cameraHost &&
                           r.cameraPort == item.cameraPort && r.virtualCameraId == item.virtualCameraId &&
                           r.algorithmType == item.algorithmType;
                });
            if (!restored) result.remaining.push_back(item);
        }
    }
    result.cancelled = reporter.cancelled();
    // Whole sentences per outcome: a run's name and a loose "完成" joined into one word in other languages.
    const QString ending =
        result.cancelled
            ? (apply ? batchText("%1已取消：成功 %2 台，失败 %3 台，取消 %4 台；可回滚 %5 个算法 JSON。")
                     : batchText("%1已取消：成功 %2 台，失败 %3 台，取消 %4 台；仍待回滚 %5 个算法 JSON。"))
            : (apply ? batchText("%1完成：成功 %2 台，失败 %3 台，取消 %4 台；可回滚 %5 个算法 JSON。")
                     : batchText("%1完成：成功 %2 台，失败 %3 台，取消 %4 台；仍待回滚 %5 个算法 JSON。"));
    // The last number depends on the mode: after applying, the documents that can be rolled back;
    // after a rollback, those still waiting for it.
    reporter.log(ending.arg(runName)
                     .arg(result.counts.success)
                     .arg(result.counts.failed)
                     .arg(result.counts.cancelled)
                     .arg(apply ? result.results.size() : result.remaining.size()));
    return result;
}

} // namespace rq6batch
