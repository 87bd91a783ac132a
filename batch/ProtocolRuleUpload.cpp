/*
 * Checks rule files picked on disk, then saves them on many centers at once. loadProtocolRuleFiles
 * reads and validates all of them up front, so a run works from contents held in memory and does
 * not go back to the disk. runProtocolUpload hands the centers to a pool whose callback,
 * uploadRulesToCenter, opens its own client and sends the files in list order; a refused file does
 * not stop those after it. The workers share the job's files by reference and only read them, and
 * a cancel is polled from the reporter between files.
 */
#include "batch/ProtocolRuleUpload.h"
#include "batch/BatchText.h"

#include "client/CenterClient.h"
#include "outside/OutsideJson.h"
#include "protocols/ProtocolRuleFileName.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <nlohmann/json.hpp>

namespace rq6batch {
namespace {

// Passed with each file's save, so it bounds one call and not a center's whole list: five
// unanswered files can take about 40 s after the connection wait.
constexpr int kSaveTimeoutMs = 8000;
// Long enough for the channel's first reconnect (about one second after a failed attempt), short enough that a
// center that refuses costs little; waited in slices so that a cancel is seen.
constexpr int kConnectWaitMs = 3000;
// 3000 / 250 gives at most 12 waits, with the cancel flag checked before each one.
constexpr int kConnectWaitSliceMs = 250;
// The header of a TSD-encrypted export: such a file is cipher text, not a rule.
const QByteArray kTsdHeader = QByteArrayLiteral("%TSD-Header-###%");

} // namespace

// Name and size are checked before a file is opened, so an oversized one is never read. An empty
// list is an error too. `error` may be null, and it is left untouched on success.
std::vector<ProtocolRuleUploadFile> loadProtocolRuleFiles(const QStringList &paths, QString *error) {
    const auto fail = [error](const QString &text) {
        if (error) *error = text;
        return std::vector<ProtocolRuleUploadFile>{};
    };
    if (paths.isEmpty()) return fail(batchText("请至少选择一份协议 JSON 文件"));
    std::vector<ProtocolRuleUploadFile> files;
    QSet<QString> seen;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        if (!info.exists() || !info.isFile()) return fail(batchText("协议文件不存在：%1").arg(path));
        const QString name = info.fileName();
        if (!rq6protocols::isValidProtocolRuleFileName(name))
            return fail(batchText("协议文件名无效：%1。仅允许英文字母、数字、下划线、短横线，并以 .json 结尾。")
                            .arg(name));
        // Names are compared without case and without their folder, since the file name alone goes
        // to the center: "Rule.json" and "rule.json" from two folders count as the same file.
        if (seen.contains(name.toLower())) return fail(batchText("选择了重名协议文件：%1").arg(name));
        seen.insert(name.toLower());
        if (info.size() < 1) return fail(batchText("协议文件为空：%1").arg(name));
        // The limit itself is allowed: 3145728 bytes pass, 3145729 do not.
        if (info.size() > kMaxRuleFileBytes)
            return fail(batchText("协议文件过大：%1（单文件最多 3 MiB）").arg(name));
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return fail(batchText("无法读取协议文件 %1：%2").arg(name, file.errorString()));
        // One byte more than allowed tells a file that grew since the size check.
        const QByteArray content = file.read(kMaxRuleFileBytes + 1);
        if (file.error() != QFileDevice::NoError || content.isEmpty() || content.size() > kMaxRuleFileBytes)
            return fail(batchText("读取协议文件不完整或大小已变化：%1").arg(name));
        // Tested before the parse, which would also refuse such a file but could only say that it
        // is not valid JSON.
        if (content.startsWith(kTsdHeader))
            return fail(batchText("协议文件 %1 是 TSD 密文，请先从 Git 导出明文 JSON 后再上传。").arg(name));
        // The one outside-JSON parse refuses a NUL byte anywhere: the JSON library alone would stop reading at it
        // and pass what follows to the center unread.
        const auto parsed = rq6outside::parseJson(std::string_view(content.constData(), std::size_t(content.size())));
        // A top-level array or a bare value is refused as well, although it is valid JSON.
        if (parsed.is_discarded() || !parsed.is_object())
            return fail(batchText("协议文件不是合法 JSON 对象：%1").arg(name));
        files.push_back({path, name, content, static_cast<int>(content.size())});
    }
    return files;
}

// Also used while files are still outstanding. Of 3 files, (1, 0) still reads as uploading and (3,
// 0) as finished; (0, 1) is already a partial failure, and only (0, 3) becomes a total one.
QString ruleUploadStatus(int ok, int bad, int n) {
    if (bad == 0) return batchText(ok == n ? "完成" : "上传协议");
    return batchText(ok == 0 && bad == n ? "全部失败" : "部分失败");
}

// One failed file makes the whole center Failed, even if the others were saved. A cancel is seen
// before each file, so a save under way is not interrupted, and a cancel during the last save
// leaves the outcome to the counts.
TargetOutcome uploadRulesToCenter(BatchReporter &reporter, int index, const BatchTarget &target,
                                  const std::vector<ProtocolRuleUploadFile> &files) {
    const auto row = [&](const QString &status, int percent, const QString &detail) {
        reporter.postRow(index, status, percent, detail);
    };
    row(batchText("连接中"), 0, batchText("正在连接中台协议服务"));
    algPlatformGrpc::CenterClient client;
    if (!client.connect(grpcHost(target.host), target.port)) {
        reporter.log(batchText("[%1] 协议上传连接初始化失败").arg(target.label));
        row(batchText("失败"), 0, batchText("连接初始化失败"));
        return TargetOutcome::Failed;
    }
    // Whether it connected or not, the files are sent: a center that stays unreachable fails them with the
    // transport's own reason.
    for (int waited = 0; waited < kConnectWaitMs && !reporter.cancelled(); waited += kConnectWaitSliceMs)
        if (client.waitForConnection(kConnectWaitSliceMs)) break;
    const int n = static_cast<int>(files.size());
    int ok = 0;
    int bad = 0;
    for (int j = 0; j < n; ++j) {
        const ProtocolRuleUploadFile &file = files[j];
        if (reporter.cancelled()) {
            row(batchText("已取消"), j * 100 / n, batchText("已上传 %1 / %2 份").arg(j).arg(n));
            return TargetOutcome::Cancelled;
        }
        // The percentage counts files answered before this one: with 4 files the rows start at 0,
        // 25, 50 and 75. The division cannot meet n = 0, because the loop body then never runs.
        row(batchText("上传协议"), j * 100 / n, batchText("正在校验并保存 %1").arg(file.fileName));
        // Fresh for each file, so errors and warnings of an earlier file cannot show up under this
        // one.
        algPlatform::GrpcTypes::SaveProtocolRuleResult result;
        const auto status = client.saveProtocolRule(file.fileName.toStdString(), file.content.toStdString(), false,
                                                    std::string(), result, kSaveTimeoutMs);
        if (status.code != 0) {
            ++bad;
            // The first error listed in the reply is preferred to the call's status message, which
            // is used when the list is empty.
            const QString reason =
                centerText(result.errors.empty() ? status.message : result.errors.front(), Awaited::Request);
            reporter.log(batchText("[%1/%2] 上传失败：%3").arg(target.label, file.fileName, reason));
        } else {
            ++ok;
            reporter.log(
                batchText("[%1/%2] 已上传并刷新协议目录，id=%3").arg(target.label, file.fileName, QString::fromStdString(result.id)));
            for (const auto &warning : result.warnings)
                reporter.log(batchText("[%1/%2] 警告：%3")
                                 .arg(target.label, file.fileName, centerText(warning, Awaited::Nothing)));
        }
        row(ruleUploadStatus(ok, bad, n), (j + 1) * 100 / n,
            batchText("成功 %1，失败 %2，共 %3 份").arg(ok).arg(bad).arg(n));
    }
    if (bad > 0) {
        row(ruleUploadStatus(ok, bad, n), 100, batchText("成功 %1 份，失败 %2 份").arg(ok).arg(bad));
        return TargetOutcome::Failed;
    }
    row(ruleUploadStatus(ok, bad, n), 100, batchCountedText("%n 份协议均已上传", ok));
    return TargetOutcome::Success;
}

BatchRunResult runProtocolUpload(BatchReporter &reporter, const ProtocolUploadJob &job, const ThreadStarter &starter) {
    const int n = static_cast<int>(job.targets.size());
    reporter.log(batchText("开始批量上传协议：%1 台中台，%2 份文件，并发设备数 %3。")
                     .arg(n)
                     .arg(job.files.size())
                     .arg(job.workerCount));
    const QString phase = batchText("上传协议");
    reporter.postProgress(phase, BatchCounts{}, n);
    PoolOptions options = makePoolOptions(job.workerCount, phase, batchText("[%1] 上传异常：%2"), starter);
    BatchRunResult result;
    result.total = n;
    // The callback keeps references to the job and the reporter, so both must outlive the pool's
    // workers.
    result.counts = runTargetPool(
        job.targets, reporter,
        [&job, &reporter](int i, const BatchTarget &t) { return uploadRulesToCenter(reporter, i, t, job.files); },
        options);
    // Read after the pool has returned its counts: a cancel that came too late to stop any center
    // still marks the run as cancelled, even with every center counted as a success.
    result.cancelled = reporter.cancelled();
    // Whole sentences: a word put into another sentence reads as its label ("Finish") in some languages.
    reporter.log((result.cancelled ? batchText("批量协议上传已取消：成功 %1 台，失败 %2 台，取消 %3 台。")
                                   : batchText("批量协议上传完成：成功 %1 台，失败 %2 台，取消 %3 台。"))
                     .arg(result.counts.success)
                     .arg(result.counts.failed)
                     .arg(result.counts.cancelled));
    return result;
}

} // namespace rq6batch
