/*
 * Turns an algorithm record and the window's context into a description of what to show, which the
 * caller applies. decideResultDisplay settles the type first, then the text and the slot codes,
 * and goes on to banner, log line and alarm only when the record belongs to the current algorithm.
 * The order matters because the banner is built from the volume and codes worked out before it.
 * Alarms carry a function that builds their words again, and AlgorithmErrorReports remembers the
 * last error code of each type so that only changes are reported.
 */
#include "live/ResultDisplay.h"

#include "app/i18n/BackendErrors.h"
#include "app/i18n/LanguageManager.h"
#include "live/ResultTexts.h"

#include <tuple>
#include <algorithm>
#include "client/AlgorithmIds.h"

namespace rq6ui {

namespace {



std::optional<BannerUpdate> bannerFor(const ResultDisplayContext &ctx, const ResultHeader &header,
                                      const VolumeResult &volume, const QHash<QString, int> &codes,
                                      bool &dockingBanner) {
    // Selects by the current type, not the record's; the caller has already made sure that the two
    // are equal.
    switch (ctx.currentType) {
    case kStorage:
        return BannerUpdate{0, storageBannerText(ctx.configuredSlots, codes)};
    case kVolume: {
        if (!volume.valid) return BannerUpdate{-1, uiText("检测中…")};
        // One failed region is enough for level 1, even when the result's own code is good.
        bool clean = !volume.ret_code.failed();
        for (const VolumeResultRegion &region : volume.regions) clean = clean && !region.ret_code.failed();
        return BannerUpdate{clean ? 0 : 1, volumeSummaryText(volume)};
    }
    case kDocking:
        // Docking gets no banner from here: the flag tells the caller so, and the empty optional
        // leaves the banner unset.
        dockingBanner = true;
        return std::nullopt;
    case kDepalletizing:
        // Tested before unusable, so a failed record without data shows its code rather than the
        // empty-result text.
        if (header.ret_code.failed()) {
            const QString code = header.ret_code.text();
            if (header.error_text.isEmpty()) return BannerUpdate{1, fillPlaceholders(uiText("算法提示 (ret=%1)"), {code})};
            return BannerUpdate{1, fillPlaceholders(uiText("算法提示 (ret=%1) · %2"),
                                                    {code, localizeBackendError(header.error_text, Awaited::Nothing)})};
        }
        if (header.unusable) return BannerUpdate{1, uiText("算法返回空结果(未产出有效数据)")};
        return BannerUpdate{0, uiText("运行正常")};
    default:
        return BannerUpdate{0, uiText("运行中")};
    }
}

} // namespace

QString storageBannerText(const QStringList &slotIds, const QHash<QString, int> &codes) {
    int empty = 0, occupied = 0, misaligned = 0, outOfBounds = 0, category = 0, unknown = 0;
    for (const QString &slot : slotIds) {
        const auto it = codes.constFind(slot);
        // A configured slot without a code becomes -1 and is counted as unknown.
        const int code = it == codes.constEnd() ? -1 : it.value();
        if (code == 0) {
            ++empty;
        } else if (code >= 1 && code <= 4) {
            // Codes 2 to 4 count as occupied and again under their own heading, so empty, occupied
            // and unknown alone add up to the total. Codes 0, 1, 3 and one missing give 4 slots:
            // empty 1, occupied 2, misaligned 1, unknown 1.
            ++occupied;
            misaligned += code == 3;
            outOfBounds += code == 4;
            category += code == 2;
        } else {
            ++unknown;
        }
    }
    return fillPlaceholders(uiText("库位 %1 个 · 空 %2 / 占用 %3 / 未对齐 %4 / 边界 %5 / 语义 %6 / 未知 %7"),
                            {QString::number(slotIds.size()), QString::number(empty), QString::number(occupied),
                             QString::number(misaligned), QString::number(outOfBounds), QString::number(category),
                             QString::number(unknown)});
}

ResultDisplay decideResultDisplay(const algPlatform::GrpcTypes::AlgoResult &record, const ResultDisplayContext &ctx) {
    ResultDisplay out;
    // Carried over first, so that the early returns below hand back the old code unchanged.
    out.alarmCode = ctx.lastDepalletizingAlarmCode;
    out.type = record.algorithm_type >= 1 ? record.algorithm_type : ctx.currentType;
    const int type = out.type;
    const json document = resultArrayOf(record.result_json);
    const ResultHeader header = resultHeaderOf(record, document);
    if (type == kVolume) out.volume = parseVolumeResult(record.result_json, header.ret_code, header.error_text.toStdString());

    // A filter of -1 admits every type. Docking is handled before the filter is looked at.
    const bool admitted = ctx.filterType == -1 || ctx.filterType == type;
    if (type == kDocking) {
        out.text = ResultDisplay::Text::DockingMonitor;
    } else if (admitted && (ctx.fresh || type == kDepalletizing || type == kVolume)) {
        // Depalletizing and volume texts are built again on a re-render; other types get here only
        // with a fresh record.
        out.text = ResultDisplay::Text::ResultView;
        if (type == kDepalletizing) out.resultText = depalletizingResultText(document);
        if (type == kVolume) out.resultText = volumeResultText(out.volume);
        // Without a formatted text the view shows the record's raw JSON.
        if (out.resultText.isEmpty()) out.resultText = QString::fromStdString(record.result_json);
    } else if (admitted && type == kStorage) {
        out.refreshStockMonitor = true; // the re-render rebuilds the monitor from the maps it already has
    }

    QHash<QString, int> codes = ctx.storedSlotCodes;
    if (ctx.fresh && type == kStorage) {
        // Set even when the document is not an object: the maps are then replaced by the default
        // slotResult, and its codes go to the banner.
        out.replaceSlotMaps = true;
        if (document.is_object()) {
            out.slotResult = readStorageSlotResult(document);
            out.refreshStockMonitor = true;
            out.refreshSlotList = true;
        }
        codes = out.slotResult.codes;
    }

    // A record of another algorithm may still change the text and the slot maps, but not the
    // banner, table, log or alarm.
    if (type != ctx.currentType) return out;
    out.fillVolumeTable = ctx.currentType == kVolume;
    if (!ctx.fresh) {
        // A re-render touches the banner only while results own it, and never repeats the log line
        // or the alarm.
        if (ctx.bannerOwner == kBannerOwnerResults) out.banner = bannerFor(ctx, header, out.volume, codes, out.dockingBanner);
        return out;
    }
    if (type == kVolume)
        out.logLine = fillPlaceholders(uiText("[体积算法] 体积算法结果已更新\n%1"), {volumeSummaryText(out.volume)});
    out.banner = bannerFor(ctx, header, out.volume, codes, out.dockingBanner);
    // A failing code that repeats raises one alarm. A change to a good code raises none but is
    // stored, so the same failure later raises an alarm again.
    if (ctx.currentType == kDepalletizing && header.ret_code != ctx.lastDepalletizingAlarmCode) {
        if (header.ret_code.failed()) {
            // Captures copies because the function is kept in the alarm and outlives header and
            // ctx. Each call looks the texts up anew.
            const auto words = [code = header.ret_code.text(), sent = header.error_text, name = ctx.algorithmDisplayName] {
                return std::pair{fillPlaceholders(uiText("算法提示 (ret=%1)"), {code}),
                                 sent.isEmpty() ? (name ? name(kDepalletizing) : QString()) : localizeBackendError(sent, Awaited::Nothing)};
            };
            const auto [title, detail] = words();
            out.alarm = AlarmUpdate{1, title, detail, words};
        }
        out.alarmCode = header.ret_code;
    }
    return out;
}

std::vector<VolumeTableRow> volumeTableRows(const VolumeResult &result) {
    std::vector<VolumeTableRow> rows;
    if (!result.valid) return rows;
    for (const VolumeResultRegion &region : result.regions) {
        for (std::size_t i = 0; i < region.boxes.size(); ++i) {
            const VolumeResultBox &box = region.boxes[i];
            VolumeTableRow row;
            row.label = fillPlaceholders(uiText("区域 %1 / #%2"), {region.name, QString::number(i + 1)});
            // The label counts from 1 and the colour from 0, both starting over in each region:
            // the eleventh box is #11 with colour 0.
            row.colorIndex = static_cast<int>(i % 10);
            row.length = box.length;
            row.width = box.width;
            row.height = box.height;
            // without a volume a box either has no size (product 0) or sides whose product overflowed: 0, never NaN
            row.volume = box.has_volume ? box.volume : 0.0;
            row.realVolume = box.has_real_volume ? box.real_volume : 0.0;
            rows.push_back(row);
        }
    }
    return rows;
}

QColor volumeBoxColor(int index) {
    static const char *const colors[] = {"#FF2040", "#FFD700", "#00E6FF", "#008000", "#FF8000",
                                         "#00E664", "#F8B0C0", "#F848F8", "#909090", "#0050FF"};
    // The second modulo keeps negative indexes in the table: -3 gives -3 + 10 = 7, and 23 gives 3.
    return QColor(QString::fromLatin1(colors[((index % 10) + 10) % 10]));
}

int volumeTableHeight(int rowHeight, int rowCount, int headerHeight) {
    // An empty table keeps the height of one row and a long one stops at nine. With rows of 20 and
    // a header of 24, 12 rows give 180 + 24 + 4 = 208, and none give 48.
    return rowHeight * std::clamp(rowCount, 1, 9) + headerHeight + 4;
}

DemoScene demoScene(int scene) {
    const char *const texts[3][3] = {
        {"演示 · 运行正常", "演示·正常", "运行正常,无异常"},
        {"演示 · 提示型 · 尺寸超标(数据照常下发)", "演示·提示", "检测结果略超阈值,数据照常下发"},
        {"演示 · 接管 · 需人工确认", "演示·接管", "算法置信度低,请人工确认后继续"},
    };
    // Any scene other than 1 or 2 falls back to 0, which keeps the index inside the table.
    const int level = scene == 1 || scene == 2 ? scene : 0;
    const auto &t = texts[level];
    // Copies the pointers, not the local array; the string literals they point to last as long as
    // the program.
    const auto words = [title = t[1], detail = t[2]] { return std::pair{uiText(title), uiText(detail)}; };
    return {{level, uiText(t[0])}, {level, uiText(t[1]), uiText(t[2]), words}};
}

int AlgorithmErrorReports::lastCode(int type) const {
    const auto it = lastCodes.find(type);
    // An unseen type counts as code 0, so a first status without an error is not reported as a
    // recovery.
    return it == lastCodes.end() ? 0 : it->second;
}

std::vector<AlgorithmErrorReports::Report>
AlgorithmErrorReports::apply(const std::vector<algPlatform::GrpcTypes::AlgorithmRuntimeStatus> &statuses,
                             const Texts &texts) {
    std::vector<Report> reports;
    for (const auto &status : statuses) {
        const int type = status.algorithm_type;
        // Codes 0, 7, 7, 0 for one type give nothing, an error, nothing and a recovery. A change
        // from 7 to 8 is reported as a new error.
        if (type <= 0 || status.last_error_code == lastCode(type)) continue;
        lastCodes[type] = status.last_error_code;
        const QString name = texts.algorithmDisplayName ? texts.algorithmDisplayName(type) : QString();
        if (status.last_error_code == 0) {
            // A recovery has a log line but no alarm.
            reports.push_back({fillPlaceholders(uiText("[INFO] 算法已恢复正常:%1"), {name}), std::nullopt});
            continue;
        }
        const QString code = QString::number(status.last_error_code);
        // Kind, name and reason in the language of the moment; the center's reason as it sent it.
        const auto words = [texts, status, type] {
            const QString name = texts.algorithmDisplayName ? texts.algorithmDisplayName(type) : QString();
            QString reason = status.last_error.empty() ? uiText("未提供原因")
                                                       : localizeBackendError(QString::fromStdString(status.last_error), Awaited::Nothing);
            // For docking, these two general messages give way to the text for the code; if there
            // is none, the localized message stays.
            if (type == kDocking && (status.last_error == "algorithm run failed" ||
                                     status.last_error == "algorithm setImage failed")) {
                const QString docking = texts.dockingCodeText ? texts.dockingCodeText(status.last_error_code) : QString();
                if (!docking.isEmpty()) reason = docking;
            }
            // The earlier stage wins: a status neither created nor initialized is reported as
            // unavailable.
            const QString kind = !status.created      ? uiText("算法不可用")
                                 : !status.initialized ? uiText("算法初始化失败")
                                                       : uiText("算法运行报错");
            return std::tuple{kind, name, reason};
        };
        const auto [kind, shownName, reason] = words();
        // Holds its own copy of words, and with it the status and text callbacks, so the alarm can
        // be worded again after this call has returned.
        const auto alarmWords = [words] {
            const auto [nowKind, nowName, nowReason] = words();
            return std::pair{nowKind, QStringLiteral("%1 — %2").arg(nowName, nowReason)};
        };
        reports.push_back({fillPlaceholders(uiText("[ERR] %1:%2 (code=%3) — %4"), {kind, shownName, code, reason}),
                           AlarmUpdate{2, kind, QStringLiteral("%1 — %2").arg(shownName, reason), alarmWords}});
    }
    return reports;
}

} // namespace rq6ui
