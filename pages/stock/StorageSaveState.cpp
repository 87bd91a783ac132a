/*
 * Works out what a fetch, a discard and a finished deploy mean for the storage document, as plain
 * values and with no state kept between calls. Document text comes in as bytes, is parsed,
 * normalised or compared through the storage document helpers, and leaves as a small struct. The
 * table function stands apart from that and formats slots into display texts.
 */
#include "pages/stock/StorageSaveState.h"

#include "live/ResultReaders.h"
#include "outside/CheckedNumbers.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include "client/AlgorithmIds.h"

namespace rq6ui {

namespace {

std::string_view viewOf(const QByteArray &bytes) { return {bytes.constData(), std::size_t(bytes.size())}; }
} // namespace

FetchedStorageAction decideFetchedStorage(const algPlatform::GrpcTypes::ParamWithPose &record, bool fullReload,
                                          bool dirty) {
    FetchedStorageAction out;
    const algPlatform::GrpcTypes::AlgorithmParam *entry = nullptr;
    // The first storage entry wins; the pointer borrows from record.
    for (const auto &p : record.params)
        if (p.algorithm_type == kStorage) {
            entry = &p;
            break;
        }
    if (!entry || !parseResultJson(entry->param_json).is_object()) return out;
    out.text = QByteArray::fromStdString(entry->param_json);
    // Only a full reload of a clean page gets past this point. A dirty page merges even on a full
    // reload, so unsaved edits survive, and runSettings stays empty.
    if (!fullReload || dirty) {
        out.kind = FetchedStorageAction::Kind::MergeModel;
        return out;
    }
    out.kind = FetchedStorageAction::Kind::Replace;
    // No break here, unlike the parameter search above: with two storage switches the last one
    // wins, and with none runSettings stays empty.
    for (const auto &s : record.switches) {
        if (s.algorithm_type != kStorage) continue;
        StorageRunSettings run;
        run.enable = s.enable;
        run.triggerOnly = s.trigger_only;
        // The cap is applied while the value is still unsigned, so the cast to int cannot turn
        // negative: 0 becomes 1000, 250 stays, 4000000000 becomes 600000.
        run.intervalMs = s.detection_interval_ms == 0 ? 1000 : int(std::min<std::uint32_t>(s.detection_interval_ms, 600000));
        out.runSettings = run;
    }
    return out;
}

DiscardPlan planStorageDiscard(const QByteArray &deployedSnapshot) {
    DiscardPlan plan;
    const std::string text = normalizedStorageText(viewOf(deployedSnapshot));
    plan.restore = !text.empty();
    plan.text = QByteArray::fromStdString(text);
    return plan;
}

DeploySnapshot snapshotAfterDeploy(const QByteArray &sentText, const QByteArray &editorsText, bool keepDeployedSlots) {
    DeploySnapshot out;
    out.snapshot = sentText;
    if (keepDeployedSlots) {
        out.dirty = storageTargetsDiffer(viewOf(editorsText), viewOf(sentText));
    } else {
        // Comparing parsed values keeps mere spacing differences from marking the page dirty.
        out.dirty = parseResultJson(viewOf(editorsText)) != parseResultJson(viewOf(sentText));
    }
    return out;
}

std::vector<StorageTableRow> storageTableRows(const std::vector<StorageTarget> &slotList, bool threeD, int frameWidth,
                                              int frameHeight, QString (*translate)(const char *)) {
    std::vector<StorageTableRow> rows;
    for (const StorageTarget &slot : slotList) {
        // Keeps the rows of one table: rule 2 passes when threeD is true, rule 0 when it is false.
        if ((slot.rule != 0) != threeD) continue;
        StorageTableRow row;
        row.id = slot.id;
        row.mode = threeD ? (slot.rule == 2 ? translate("3D（语义）") : QStringLiteral("3D")) : QStringLiteral("2D");
        if (slot.rule == 1) {
            row.classes = QStringLiteral("—");
        } else if (slot.targetSemanticTypes.empty()) {
            row.classes = translate("未选择");
        } else {
            QStringList ids;
            for (int t : slot.targetSemanticTypes) ids << QString::number(t);
            row.classes = ids.join(translate("、"));
        }
        row.size = QStringLiteral("—");
        if (threeD && slot.has3d) {
            const auto &b = slot.coord3d;
            auto extent = [](float lo, float hi) {
                const double d = std::fabs(double(hi) - lo);
                if (!std::isfinite(d)) return QStringLiteral("—");
                // Two floats far apart lie beyond any integer: then the short exponent form, never a wrapped number.
                if (const std::optional<std::int64_t> whole = rq6outside::int64Of(std::round(d)))
                    return QString::number(*whole);
                return QString::number(d, 'g', 6);
            };
            row.size = QStringLiteral("%1 × %2 × %3").arg(extent(b[0], b[1]), extent(b[2], b[3]), extent(b[4], b[5]));
        } else if (!threeD && slot.has2d && frameWidth > 0 && frameHeight > 0) {
            const auto &r = slot.coord2d;
            // Share of the frame in percent, whatever the corner order: corners 480 and 960 in a
            // frame 1920 wide give 25.0. The check above keeps the divisor from being zero.
            const double w = std::fabs(double(r[2]) - r[0]) * 100.0 / frameWidth;
            const double h = std::fabs(double(r[3]) - r[1]) * 100.0 / frameHeight;
            row.size = QStringLiteral("%1 × %2 × —").arg(QString::number(w, 'f', 1), QString::number(h, 'f', 1));
        }
        rows.push_back(row);
    }
    return rows;
}

} // namespace rq6ui
