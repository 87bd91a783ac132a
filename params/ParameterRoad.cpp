/*
 * Keeps the parameter cache and run flags in step with the records exchanged with a camera group,
 * without making any call itself. applyFetchedParameters goes inwards: it stores the texts,
 * derives the volume maps, then switches, then poses, and the reported type decides whether a
 * docking translation is lifted out of the global pose. planParameterDeploy goes outwards,
 * combining a source text with that cached state into a record. The docking translation is shared
 * by both directions and is written back into the document on deploy. Planning functions report a
 * refusal in the returned plan, so a caller must test `refused` before using the record.
 */
#include "params/ParameterRoad.h"

#include "app/i18n/LanguageManager.h"
#include "app/i18n/Placeholders.h"
#include "app/PoseConversions.h"
#include "live/ResultReaders.h"
#include "outside/CheckedNumbers.h"
#include "pages/docking/BerthwiseDocument.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>
#include "client/AlgorithmIds.h"

namespace rq6ui {

namespace gt = algPlatform::GrpcTypes;

namespace {

// The comparison is strict and made per component, so a pose whose components all stay at or below
// this size counts as having no translation to migrate.
constexpr float kTranslationEpsilonMm = 0.0001f;

// The last four fallbacks serve the fetch, the preset comparison and the level 1 rules alike, so a
// region without a key is shown, compared and sent with the same value. Change them in this one
// place.
constexpr double kDefaultOffset = 80.0;
constexpr bool kDefaultHeightRecovery = true;
constexpr double kDefaultTolerance = 12.0;
constexpr double kDefaultNormalDist = 30.0;
constexpr double kDefaultNormalThresh = 45.0;

// The explicit size lets the parser see the whole array, even past a zero byte. Callers test
// is_object() on the result, which covers empty and malformed text as well as arrays and plain
// values.
json parseText(const QByteArray &text) {
    return parseResultJson(std::string_view(text.constData(), std::size_t(text.size())));
}

// The replace handler swaps invalid UTF-8 for a replacement character; with the library's default
// handler dump() would throw on such a string.
QByteArray indented(const json &doc) {
    return QByteArray::fromStdString(doc.dump(2, ' ', false, json::error_handler_t::replace));
}

QByteArray compact(const json &doc) { return QByteArray::fromStdString(compactJson(doc)); }

// Falls back for a missing key, a value of another type such as the string "12", and a number that
// is not finite, so NaN cannot get into the cached maps.
double numberOr(const json &object, const char *key, double fallback) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number()) return fallback;
    const double v = it->get<double>();
    return std::isfinite(v) ? v : fallback;
}

// Strict about the type: a number 0 or 1 is not read as a flag and gives the fallback.
bool boolOr(const json &object, const char *key, bool fallback) {
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

// An installed function decides how the height is read; the plain key serves only when there is
// none, so regions can be read without the volume page.
double installHeight(const VolumeParamFunctions &volume, const json &region, double fallback) {
    return volume.installHeight ? volume.installHeight(region, fallback) : numberOr(region, "install_height", fallback);
}

double installHeightOffset(const VolumeParamFunctions &volume, const json &region, double fallback) {
    return volume.installHeightOffset ? volume.installHeightOffset(region, fallback)
                                      : numberOr(region, "install_height_offset", fallback);
}

// The regions of a volume document that are objects, by key.
template <typename Visit> void forEachRegion(json &doc, Visit &&visit) {
    // The visitor gets a reference into `doc`, so its writes change the document in place. It must
    // not erase the region it is visiting, as the loop still holds that iterator. A missing
    // `regions`, or one that is an array, means no visits.
    const auto regions = doc.find("regions");
    if (regions == doc.end() || !regions->is_object()) return;
    for (auto it = regions->begin(); it != regions->end(); ++it)
        if (it->is_object()) visit(QString::fromStdString(it.key()), *it);
}

// Log text of at most the first six values: {1, 2.5} gives "[1, 2.5]".
std::string poseText(const std::vector<float> &values) {
    std::ostringstream text;
    text << '[';
    for (std::size_t i = 0; i < values.size() && i < 6; ++i) text << (i ? ", " : "") << values[i];
    text << ']';
    return text.str();
}

// A fetched pose is kept only when a camera can be placed with it (the deploy side refuses the same poses); a
// shorter one is no pose at all and goes without a word, as it always did.
bool keptPose(const std::vector<float> &values, const std::string &whose) {
    if (values.size() < 6) return false;
    if (isFinitePoseVector(values)) return true;
    rq6outside::logDroppedValue(whose + " extrinsic " + poseText(values) + " dropped: not a finite pose");
    return false;
}

// The second tolerance allows for values that went through a float, and grows with their size.
// Around 45 it is about 0.00001, so a slack of 0.05 decides; it overtakes that slack only for
// magnitudes above roughly 209715.
bool within(double a, double b, double slack) {
    const double floatSlack = 2.0 * std::ldexp(1.0, -23) * std::max(std::fabs(a), std::fabs(b));
    return std::fabs(a - b) <= std::max(slack, floatSlack);
}

// Steps for the volume type at deploy: the level's rules, then the bounds. Returns the first bounds error.
QString prepareVolumeDocument(json &doc, int level, const AlgorithmParameterCache &cache,
                              const VolumeParamFunctions &volume) {
    // Normalising comes first because the level rules and the bounds check below read and write
    // the normalised regions.
    if (volume.normalize) volume.normalize(doc);
    std::vector<VolumeSurfacePreset> presets;
    // Only level 1 compares with presets, so other levels skip the loading. An empty list matches
    // nothing, and each region then takes its filter values from the cache.
    if (level == 1 && volume.loadSurfacePresets) presets = volume.loadSurfacePresets();
    QString error;
    forEachRegion(doc, [&](const QString &key, json &region) {
        // Level 3 sends the document's own values, level 2 has the offset replaced, and level 1
        // also has the height and possibly the filters replaced. At level 2, a region absent from
        // the maps gets offset 80 and keeps its height.
        if (level < 3) region["install_height_offset"] = cache.volumeRegionInstallOffset.value(key, kDefaultOffset);
        if (level == 1) {
            // A region unknown to the cache is sent with height 0, whatever height the source text
            // held.
            const double height = cache.volumeRegionInstallHeight.value(key, 0.0);
            if (volume.setInstallHeight) volume.setInstallHeight(region, height);
            else region["install_height"] = height;
            // The comparison must run before the four writes, since it judges the filter values
            // that came with the source text. A match leaves all four alone; otherwise all four
            // come from the cache.
            if (!volumeRegionMatchesPreset(region, presets)) {
                region["height_recovery"] = cache.volumeRegionHeightRecovery.value(key, kDefaultHeightRecovery);
                region["tolerance"] = cache.volumeRegionTolerance.value(key, kDefaultTolerance);
                region["normal_dist"] = cache.volumeRegionNormalDist.value(key, kDefaultNormalDist);
                region["normal_thresh"] = cache.volumeRegionNormalThresh.value(key, kDefaultNormalThresh);
            }
        }
    });
    // A separate pass after the rules, so the bounds are checked on the values that would be sent
    // and not on those they replaced. Once an error is set, later regions are not checked.
    forEachRegion(doc, [&](const QString &key, json &region) {
        if (error.isEmpty() && volume.regionBoundsError) error = volume.regionBoundsError(region, key);
    });
    return error;
}

} // namespace

int reportedAlgorithmType(const gt::ParamWithPose &record, int currentType) {
    int candidate = 0;
    bool found = false;
    for (const auto &s : record.switches) {
        // The first enabled switch ends the search even when its type is unusable. With enabled
        // switches of types 0 and 2 and one parameter entry of type 3, the answer is 3, not 2.
        if (s.enable) {
            candidate = s.algorithm_type;
            found = candidate > 0;
            break;
        }
    }
    if (!found) {
        for (const auto &p : record.params) {
            if (p.algorithm_type >= 1) {
                candidate = p.algorithm_type;
                found = true;
                break;
            }
        }
    }
    if (!found && !record.switches.empty()) candidate = record.switches.front().algorithm_type;
    return candidate > 0 ? candidate : currentType;
}

void readVolumeRegionMaps(AlgorithmParameterCache &cache, const json &doc, const VolumeParamFunctions &volume) {
    // Clearing first drops regions that the new document no longer has; a document without
    // `regions` leaves the maps empty.
    cache.clearVolumeRegions();
    // The region walk hands out mutable references, so it needs a copy of the const document.
    json copy = doc;
    forEachRegion(copy, [&](const QString &key, json &region) {
        cache.volumeRegionInstallHeight.insert(key, installHeight(volume, region, 0.0));
        cache.volumeRegionInstallOffset.insert(key, installHeightOffset(volume, region, kDefaultOffset));
        cache.volumeRegionHeightRecovery.insert(key, boolOr(region, "height_recovery", kDefaultHeightRecovery));
        cache.volumeRegionTolerance.insert(key, numberOr(region, "tolerance", kDefaultTolerance));
        cache.volumeRegionNormalDist.insert(key, numberOr(region, "normal_dist", kDefaultNormalDist));
        cache.volumeRegionNormalThresh.insert(key, numberOr(region, "normal_thresh", kDefaultNormalThresh));
    });
}

FetchApplication applyFetchedParameters(AlgorithmParameterCache &cache, AlgorithmRunFlags &flags,
                                        const gt::ParamWithPose &record, int currentType,
                                        const VolumeParamFunctions &volume) {
    FetchApplication out;
    // These are emptied before the loop so that a record without volume or docking entries leaves
    // no regions or translation from the last fetch. The old volume text stays, because the
    // normaliser below is given it as the previous document. Texts of other types stay too when
    // the record does not mention them.
    cache.clearVolumeRegions();
    cache.berthwiseTranslation = {};
    cache.paramsByAlgorithm.remove(kDocking);
    bool translationFound = false;

    for (const auto &p : record.params) {
        const int type = p.algorithm_type;
        const QByteArray text = QByteArray::fromStdString(p.param_json);
        if (type == kVolume) {
            // Volume text that is not an object does not reach the `continue`; it falls through to
            // the last insert and is cached as received, with the region maps left as they are.
            json doc = parseText(text);
            if (doc.is_object()) {
                // Has to be read before the insert below replaces the cached text.
                const json previous = parseText(cache.paramsByAlgorithm.value(kVolume));
                if (volume.normalizeFetched) volume.normalizeFetched(doc, previous.is_object() ? &previous : nullptr);
                cache.paramsByAlgorithm.insert(kVolume, indented(doc));
                readVolumeRegionMaps(cache, doc, volume);
                continue;
            }
        }
        if (type == kDocking) {
            const QByteArray clean = sanitizeBerthwiseParams(text);
            // An empty result means there is no usable docking document, so an entry stored from
            // earlier in the same record goes as well.
            if (clean.isEmpty()) {
                cache.paramsByAlgorithm.remove(kDocking);
                continue;
            }
            cache.paramsByAlgorithm.insert(kDocking, clean);
            if (readBerthwiseTranslation(clean, cache.berthwiseTranslation)) translationFound = true;
            continue;
        }
        cache.paramsByAlgorithm.insert(type, text);
    }

    // A later switch for the same type overwrites an earlier one, and types the record does not
    // name keep their flags.
    for (const auto &s : record.switches) {
        flags.enabled.insert(s.algorithm_type, s.enable);
        flags.triggerOnly.insert(s.algorithm_type, s.trigger_only);
        // Clamped before the conversion to int: 3000000000 becomes 2147483647 instead of turning
        // negative.
        const int interval = int(std::min<std::uint32_t>(s.detection_interval_ms, std::uint32_t(INT32_MAX)));
        // An interval of 0 is stored as 1000 for storage; other types keep the 0.
        flags.intervalMs.insert(s.algorithm_type, s.algorithm_type == kStorage && interval == 0 ? 1000 : interval);
    }

    out.reportedType = reportedAlgorithmType(record, currentType);

    // Poses are replaced as a whole, unlike the texts above: a record without poses leaves none in
    // the cache.
    cache.cameraExtrinsics.clear();
    cache.globalExtrinsic.clear();
    for (const auto &e : record.extrinsics)
        if (keptPose(e.matrix, "camera " + std::to_string(e.camera_index)))
            cache.cameraExtrinsics[e.camera_index] = e.matrix;
    if (keptPose(record.global_matrix.matrix, "global")) cache.globalExtrinsic = record.global_matrix.matrix;

    // Moves a docking translation from the global pose into the document. With (0, 0, 120) in the
    // pose and none in the document, 120 becomes the cached translation and is written into the
    // text. If the document already holds (0, 0, 100), that stays and the 120 is dropped. Both
    // ways the cache keeps the pose without its translation.
    if (out.reportedType == kDocking && cache.globalExtrinsic.size() >= 6) {
        const ExtrinsicSplit split = splitExtrinsicTranslation(cache.globalExtrinsic);
        const bool moved = std::any_of(split.translation.begin(), split.translation.end(),
                                       [](float v) { return std::fabs(v) > kTranslationEpsilonMm; });
        if (split.pose.size() == 6 && moved) {
            if (translationFound) {
                out.warnings << tr_("[WARN] 托盘对接同时存在全局平移和算法 t；页面以算法 t 为准，下次下发将清除全局平移");
            } else {
                cache.berthwiseTranslation = split.translation;
                if (cache.paramsByAlgorithm.contains(kDocking)) {
                    const QByteArray rewritten =
                        writeBerthwiseTranslation(cache.paramsByAlgorithm.value(kDocking), split.translation);
                    // If the text cannot be rewritten the old one stays; the cached translation is
                    // still applied when a deploy is planned.
                    if (!rewritten.isEmpty()) cache.paramsByAlgorithm.insert(kDocking, rewritten);
                }
                out.warnings << tr_("[WARN] 检测到旧版托盘对接全局平移，已在页面中迁移为算法 t；下次下发时生效");
            }
            cache.globalExtrinsic = split.pose;
        }
    }
    return out;
}

QString deployRefusal(bool cameraConnected, int type, bool dockingCalibrationRunning) {
    if (!cameraConnected) return tr_("[WARN] 相机未连接,无法下发");
    if (type <= 0) return tr_("[WARN] 未知算法,无法下发");
    if (type == kDocking && dockingCalibrationRunning) return tr_("[WARN] 托盘标定正在进行，参数下发已阻止");
    return {};
}

bool volumeRegionMatchesPreset(const json &region, const std::vector<VolumeSurfacePreset> &presets) {
    const bool recovery = boolOr(region, "height_recovery", kDefaultHeightRecovery);
    const double tolerance = numberOr(region, "tolerance", kDefaultTolerance);
    const double normalDist = numberOr(region, "normal_dist", kDefaultNormalDist);
    const double normalThresh = numberOr(region, "normal_thresh", kDefaultNormalThresh);
    // All four values must agree with one and the same preset. For a preset tolerance of 12, a
    // region at 12.04 matches and one at 12.06 does not.
    return std::any_of(presets.begin(), presets.end(), [&](const VolumeSurfacePreset &p) {
        return p.heightRecovery == recovery && within(tolerance, p.tolerance, 0.05) &&
               within(normalDist, p.normalDist, 0.05) && within(normalThresh, p.normalThresh, 0.5);
    });
}

DeployPlan planParameterDeploy(const DeployRequest &request, const AlgorithmParameterCache &cache,
                               const AlgorithmRunFlags &flags, const VolumeParamFunctions &volume) {
    DeployPlan plan;
    const int type = request.type;
    QByteArray source = request.source.isEmpty() ? cache.paramsByAlgorithm.value(type) : request.source;
    if (source.isEmpty()) {
        plan.refused = true;
        plan.logLine = tr_("[WARN] 参数为空,请先「获取参数」再下发");
        return plan;
    }
    // A type without a stored flag counts as enabled, so its first deploy switches it on.
    plan.enable = flags.enabled.value(type, true);
    plan.cachedText = source;
    json doc = parseText(source);
    // Text that is not an object gets neither the level rules nor `enable`. Docking refuses it
    // further down; types other than volume and docking send it unchanged.
    if (doc.is_object()) {
        if (type == kVolume) {
            const QString error = prepareVolumeDocument(doc, request.permissionLevel, cache, volume);
            if (!error.isEmpty()) {
                plan.refused = true;
                plan.logLine = QStringLiteral("[ERR] %1").arg(error);
                plan.warningTitle = tr_("检测区域错误");
                plan.warningText = error;
                return plan;
            }
        }
        // The document's flag and the switch in the record both come from plan.enable, so they
        // cannot disagree.
        doc["enable"] = plan.enable;
        plan.cachedText = compact(doc);
    }
    if (type == kVolume) {
        // Volume is the one type whose sent text may differ from the text kept for the cache.
        plan.sentText = volume.normalizeText ? volume.normalizeText(plan.cachedText) : plan.cachedText;
    } else if (type == kDocking) {
        const QByteArray clean = sanitizeBerthwiseParams(plan.cachedText);
        // The cached translation is written over whatever the source text holds, so a changed
        // `common.t` in the source has effect only once it is in the cache. An empty result from
        // either step refuses the deploy.
        plan.cachedText = clean.isEmpty() ? QByteArray() : writeBerthwiseTranslation(clean, cache.berthwiseTranslation);
        if (plan.cachedText.isEmpty()) {
            plan.refused = true;
            plan.logLine = tr_("[WARN] 托盘对接参数不是有效 JSON 对象，已取消下发");
            return plan;
        }
        plan.sentText = plan.cachedText;
    } else {
        plan.sentText = plan.cachedText;
    }
    plan.record.params.push_back({type, plan.sentText.toStdString()});
    plan.record.switches.push_back(algorithmRunSettings(type, plan.enable, flags));
    if (request.withExtrinsics) appendExtrinsics(plan.record, type, cache, request.extrinsicSwitchOn);
    plan.busyText = plan.enable ? tr_("正在下发参数并初始化算法(首次启用需加载模型,请稍候)…") : tr_("正在下发参数…");
    return plan;
}

void appendExtrinsics(gt::ParamWithPose &record, int currentType, const AlgorithmParameterCache &cache,
                      bool extrinsicSwitchOn) {
    if (currentType == kStorage) return;
    if (currentType == kDocking) {
        // The translation travels as the document's common.t, never in the pose.
        const ExtrinsicSplit split = splitExtrinsicTranslation(cache.globalExtrinsic);
        // This branch ends before the switch is tested, so the docking pose is sent even when that
        // switch is off.
        if (split.pose.size() == 6) record.global_matrix = {0, split.pose};
        return;
    }
    if (!extrinsicSwitchOn) return;
    if (cache.globalExtrinsic.size() >= 6) record.global_matrix = {0, cache.globalExtrinsic};
    for (const auto &[camera, pose] : cache.cameraExtrinsics)
        if (pose.size() >= 6) record.extrinsics.push_back({camera, pose});
}

void appendAlgorithmSwitches(gt::ParamWithPose &record, int target, bool enable, int currentType,
                             const std::vector<int> &catalogueTypes, const AlgorithmParameterCache &cache,
                             const AlgorithmRunFlags &flags) {
    // Types are gathered from every source so that one left running, but missing from the
    // catalogue, is still named and turned off. Repeats are expected here; the list is only raw
    // input for exclusiveAlgorithmSwitches.
    std::vector<int> known = catalogueTypes;
    for (int t : cache.paramsByAlgorithm.keys()) known.push_back(t);
    for (int t : flags.enabled.keys()) known.push_back(t);
    for (int t : flags.triggerOnly.keys()) known.push_back(t);
    for (int t : flags.intervalMs.keys()) known.push_back(t);
    known.push_back(currentType);
    for (auto s : exclusiveAlgorithmSwitches(target, known, flags)) {
        // With `enable` false the target goes off as well, yet the entries are still sent, which
        // stops everything known.
        s.enable = s.enable && enable;
        record.switches.push_back(s);
    }
}

void setAlgorithmEnabled(AlgorithmRunFlags &flags, int type, bool flag, const std::vector<int> &catalogueTypes,
                         const AlgorithmParameterCache &cache) {
    // The target is set last because the passes before it would overwrite it. A type of 0 or below
    // leaves everything off.
    for (auto it = flags.enabled.begin(); it != flags.enabled.end(); ++it) it.value() = false;
    for (int t : catalogueTypes)
        if (t > 0) flags.enabled.insert(t, false);
    for (int t : cache.paramsByAlgorithm.keys())
        if (t > 0) flags.enabled.insert(t, false);
    if (type > 0) flags.enabled.insert(type, flag);
}

QByteArray switchDocument(int type, const QByteArray &cached, const VolumeParamFunctions &volume) {
    if (cached.isEmpty()) return {};
    if (type == kDocking) return sanitizeBerthwiseParams(cached);
    if (type == kVolume && volume.normalizeText) return volume.normalizeText(cached);
    return cached;
}

RawDeployPlan planRawDeploy(int permissionLevel, bool cameraConnected, int type, bool dockingCalibrationRunning,
                            const QByteArray &typedText, const AlgorithmRunFlags &flags) {
    RawDeployPlan plan;
    // Refused until the text has passed, so each early return is a refusal. Below level 3 it comes
    // without a log line.
    plan.refused = true;
    if (permissionLevel < 3) return plan;
    plan.logLine = deployRefusal(cameraConnected, type, dockingCalibrationRunning);
    if (!plan.logLine.isEmpty()) return plan;
    const QByteArray text = typedText.trimmed();
    const json doc = parseText(text);
    if (!doc.is_object() || doc.empty()) {
        plan.logLine = QStringLiteral("[WARN] %1").arg(tr_("请输入有效的非空 JSON 对象后再下发。"));
        return plan;
    }
    plan.refused = false;
    plan.text = text;
    // Apart from the trimmed ends the text goes out as typed, without normalising, sanitising or
    // an `enable` key.
    plan.record.params.push_back({type, text.toStdString()});
    // No default applies here, unlike in a planned deploy: a type without a stored flag sends no
    // switch.
    if (flags.enabled.contains(type)) plan.record.switches.push_back(algorithmRunSettings(type, flags.enabled.value(type), flags));
    return plan;
}

} // namespace rq6ui
