/*
 * Brings a volume-detection JSON document into one shape, an object of numbered regions with
 * defaults filled in, and checks it before it is sent. The lower Z bound of a region is treated as
 * install height plus an offset. That offset is kept locally: it is stripped from normalized text
 * and put back from the previous document after a fetch. The setters change a region in place,
 * while the document check works on its own parsed copy and returns a message, empty when it has
 * no objection.
 */
#include "pages/stock/VolumeDocument.h"

#include "app/i18n/LanguageManager.h"
#include "outside/CheckedNumbers.h"
#include "outside/OutsideJson.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

namespace rq6ui {
namespace {

using json = nlohmann::json;

// The older single-region form kept these at the root.
const char *const kRegionRootKeys[] = {"box_min",  "box_max",      "height_recovery", "install_height",
                                       "leafsize", "merge_object", "min_size",        "min_vol_size",
                                       "normal_dist", "normal_thresh", "object_tolerance", "tolerance"};

bool isFiniteNumber(const json &v) { return v.is_number() && std::isfinite(v.get<double>()); }

bool hasNumber(const json &object, const char *key) {
    if (!object.is_object()) return false;
    const auto it = object.find(key);
    return it != object.end() && it->is_number();
}

// The install height is the lower Z bound less the offset (and the bound the height plus the offset). Both come
// from the document; at the edge of the double range the result is an infinity, which JSON writes as null. Such a
// result is no height: a writer keeps what it had and logs why (`what`; a plain read passes none and falls back).
std::optional<double> finiteSum(double a, double b, const char *what) {
    const double sum = a + b;
    if (std::isfinite(sum)) return sum;
    if (what) rq6outside::logDroppedValue(std::string("volume region: ") + what + " beyond the number range, not set");
    return std::nullopt;
}

// The const index operator does not check for missing keys, so callers test hasVolumeBoxMinZ
// first. A lower bound of 200 with an offset of 80 gives the height 120.
std::optional<double> heightFromBoxMin(const json &region, double offset, const char *what) {
    return finiteSum(region["box_min"][2].get<double>(), -offset, what);
}

// The older form's root values move two levels down into region "1"; one nested so deep that it would then pass
// the nesting limit would make the written document unreadable to the client's own reader, so it stays out.
constexpr int kRegionMemberDepth = 3;

bool fitsAsRegionMember(const char *key, const json &value) {
    if (rq6outside::valueNesting(value) + kRegionMemberDepth <= rq6outside::kMaxJsonNesting) return true;
    rq6outside::logDroppedValue(std::string("volume document: root ") + key +
                                " nested too deep for region 1, the default kept");
    return false;
}

QString volumeDocumentNotObjectMessage() { return uiText("体积检测参数不是有效的 JSON 对象，已取消下发。"); }

} // namespace

// The values agree with each other: lower Z 80 less offset 80 gives the install height 0.
json defaultVolumeRegion() {
    return json{{"box_max", {900.0, 900.0, 1051.0}},
                {"box_min", {100.0, 100.0, 80.0}},
                {"height_recovery", true},
                {"install_height", 0.0},
                {"install_height_offset", 80.0},
                {"leafsize", 5},
                {"merge_object", false},
                {"min_size", 50},
                {"min_vol_size", {100.0, 100.0, 100.0}},
                {"normal_dist", 30.0},
                {"normal_thresh", 45.0},
                {"object_tolerance", 20.0},
                {"tolerance", 12.0}};
}

bool isVolumeRegionId(const std::string &key) {
    if (key.empty()) return false;
    // strtol sets errno on overflow but does not clear it on success, so a stale error would
    // reject a good id.
    errno = 0;
    char *end = nullptr;
    const long value = std::strtol(key.c_str(), &end, 10);
    if (errno != 0 || end != key.c_str() + key.size() || value < 1 || value > INT_MAX) return false;
    // Writing the number back rejects its other spellings: "01" and "+1" parse as 1 but differ
    // from "1", and would otherwise give one region two keys.
    return std::to_string(value) == key;
}

double volumeInstallHeightOffset(const json &region, double fallback) {
    if (!region.is_object()) return fallback;
    const auto it = region.find("install_height_offset");
    return (it != region.end() && isFiniteNumber(*it)) ? it->get<double>() : fallback;
}

bool hasVolumeBoxMinZ(const json &region) {
    if (!region.is_object()) return false;
    const auto it = region.find("box_min");
    return it != region.end() && it->is_array() && it->size() >= 3 && (*it)[2].is_number();
}

// A stored height wins, then one derived from box_min, then the fallback. Nothing is written or
// logged here.
double volumeInstallHeight(const json &region, double fallback) {
    if (region.is_object()) {
        const auto it = region.find("install_height");
        if (it != region.end() && isFiniteNumber(*it)) return it->get<double>();
    }
    if (hasVolumeBoxMinZ(region))
        return heightFromBoxMin(region, volumeInstallHeightOffset(region, kDefaultInstallHeightOffset), nullptr)
            .value_or(fallback);
    return fallback;
}

// Writes the offset out and fills in a missing height: lower Z 120 with offset 80 gives 40. A
// numeric height already there stays, even if box_min says otherwise, and box_min is not touched.
void completeVolumeInstallHeight(json &region) {
    if (!region.is_object()) return;
    const double offset = volumeInstallHeightOffset(region, kDefaultInstallHeightOffset);
    region["install_height_offset"] = offset;
    if (!hasNumber(region, "install_height") && hasVolumeBoxMinZ(region))
        if (const std::optional<double> height = heightFromBoxMin(region, offset, "install height from box_min"))
            region["install_height"] = *height;
}

// Moves neither box_min nor a stored height. To have the height follow the new offset, erase
// install_height first, as normalizeFetchedVolumeParams does.
void setVolumeInstallHeightOffset(json &region, double offset) {
    if (!region.is_object()) return;
    region["install_height_offset"] = std::isfinite(offset) ? offset : kDefaultInstallHeightOffset;
    completeVolumeInstallHeight(region);
}

// Moves the lower Z bound along: height 20 with offset 80 puts it at 100. box_max stays, so a
// large height can leave too small a Z range, which checkVolumeRegionBounds then reports.
void setVolumeInstallHeight(json &region, double height) {
    if (!region.is_object() || !std::isfinite(height)) return;
    const double offset = volumeInstallHeightOffset(region, kDefaultInstallHeightOffset);
    if (hasVolumeBoxMinZ(region)) {
        const std::optional<double> lower = finiteSum(height, offset, "box_min from install height");
        if (!lower) return;
        region["box_min"][2] = *lower;
    }
    region["install_height"] = height;
    region["install_height_offset"] = offset;
}

// Returns -1 when the box is usable, -2 when it cannot be read, else the index of the first axis
// that is too short. X from 100 to 149 spans 49, under 50, and gives 0; exactly 50 passes. Swapped
// bounds give a negative span and fail the same way.
int checkVolumeRegionBounds(const json &region) {
    if (!region.is_object()) return -2;
    const auto lo = region.find("box_min");
    const auto hi = region.find("box_max");
    const auto readable = [](const json &v) {
        if (!v.is_array() || v.size() != 3) return false;
        for (const json &e : v)
            if (!isFiniteNumber(e)) return false;
        return true;
    };
    if (lo == region.end() || hi == region.end() || !readable(*lo) || !readable(*hi)) return -2;
    const double minimum[3] = {50.0, 50.0, 10.0};
    for (int i = 0; i < 3; ++i)
        if ((*hi)[i].get<double>() - (*lo)[i].get<double>() < minimum[i]) return i;
    return -1;
}

QString volumeRegionBoundsError(const json &region, const std::string &id) {
    const int result = checkVolumeRegionBounds(region);
    const QString name = QString::fromStdString(id);
    if (result == -1) return {};
    if (result == -2) return uiText("区域 %1 的 box_min/box_max 非法（需各 3 个数值），已取消下发。").arg(name);
    const char *const axes[3] = {"X", "Y", "Z"};
    // Repeats the minimums of checkVolumeRegionBounds for the text; change both together.
    const int minimum[3] = {50, 50, 10};
    return uiText("区域 %1 的 %2 轴范围至少需要 %3 mm")
        .arg(name, QString::fromLatin1(axes[result]), QString::number(minimum[result]));
}

void normalizeVolumeParams(json &doc) {
    if (!doc.is_object()) return;
    json regions = json::object();
    const auto stored = doc.find("regions");
    if (stored != doc.end() && stored->is_object()) {
        for (auto it = stored->begin(); it != stored->end(); ++it) {
            if (!isVolumeRegionId(it.key()) || !it.value().is_object()) continue;
            json region = defaultVolumeRegion();
            for (auto kv = it.value().begin(); kv != it.value().end(); ++kv) region[kv.key()] = kv.value();
            // The default height 0 would pass for a stored one and block the derivation, so the
            // test looks at the stored region, not the merged one. Stored lower Z 200 with offset
            // 80 then yields 120.
            if (!hasNumber(it.value(), "install_height")) region.erase("install_height");
            region.erase("upward_detection");
            completeVolumeInstallHeight(region);
            regions[it.key()] = std::move(region);
        }
    }
    // Also reached when every stored entry was dropped, so the result has at least one region. A
    // root install_height_offset is not among the copied keys; region 1 takes the default offset.
    if (regions.empty()) {
        const bool explicitHeight = hasNumber(doc, "install_height");
        json region = defaultVolumeRegion();
        for (const char *key : kRegionRootKeys) {
            const auto it = doc.find(key);
            if (it != doc.end() && fitsAsRegionMember(key, *it)) region[key] = *it;
        }
        if (!explicitHeight) region.erase("install_height");
        completeVolumeInstallHeight(region);
        regions["1"] = std::move(region);
    }
    doc["regions"] = std::move(regions);
    for (const char *key : kRegionRootKeys) doc.erase(key);
    doc.erase("upward_detection");
}

// Offsets come from `previous`, matched by region id, and not from the fetched document; a region
// missing there, or a null `previous`, gets the default.
void normalizeFetchedVolumeParams(json &doc, const json *previous) {
    if (!doc.is_object()) return;
    // Has to be noted before normalizing, which writes derived heights into the regions and so
    // hides which ones were stored.
    std::map<std::string, bool> explicitHeight;
    const auto stored = doc.find("regions");
    if (stored != doc.end() && stored->is_object()) {
        for (auto it = stored->begin(); it != stored->end(); ++it)
            explicitHeight[it.key()] = hasNumber(it.value(), "install_height");
    } else {
        explicitHeight["1"] = hasNumber(doc, "install_height");
    }
    normalizeVolumeParams(doc);
    const json *previousRegions = nullptr;
    if (previous && previous->is_object()) {
        const auto it = previous->find("regions");
        if (it != previous->end() && it->is_object()) previousRegions = &*it;
    }
    for (auto it = doc["regions"].begin(); it != doc["regions"].end(); ++it) {
        double offset = kDefaultInstallHeightOffset;
        if (previousRegions) {
            const auto old = previousRegions->find(it.key());
            if (old != previousRegions->end()) offset = volumeInstallHeightOffset(*old, kDefaultInstallHeightOffset);
        }
        const auto noted = explicitHeight.find(it.key());
        // This height was derived before the offset was restored. Lower Z 200 gave 120 with offset
        // 80; erased, it is derived again, as 150 if the previous offset was 50.
        if (noted == explicitHeight.end() || !noted->second) it.value().erase("install_height");
        setVolumeInstallHeightOffset(it.value(), offset);
    }
}

void stripVolumeInstallHeightOffsets(json &doc) {
    if (!doc.is_object()) return;
    doc.erase("install_height_offset");
    const auto regions = doc.find("regions");
    if (regions == doc.end() || !regions->is_object()) return;
    for (auto &region : *regions) {
        if (!region.is_object()) continue;
        // Must come before the erase: a missing height is derived from the offset, and a later
        // reader would have just the default one.
        completeVolumeInstallHeight(region);
        region.erase("install_height_offset");
    }
}

std::string normalizeVolumeParamsText(const std::string &text) {
    json doc = rq6outside::parseJson(text);
    if (!doc.is_object()) return text;
    normalizeVolumeParams(doc);
    stripVolumeInstallHeightOffsets(doc);
    // Writes compact text and replaces invalid UTF-8, where the default handler would throw.
    return doc.dump(-1, ' ', false, json::error_handler_t::replace);
}

QString volumeParamsError(const std::string &text, const QString &panelError) {
    json doc = rq6outside::parseJson(text);
    if (!doc.is_object()) return volumeDocumentNotObjectMessage();
    if (!panelError.isEmpty()) return panelError;
    // Normalizes just when the key is absent. Running it on stored regions would silently drop the
    // bad ids that the loop below has to report.
    if (doc.find("regions") == doc.end()) normalizeVolumeParams(doc);
    const json &regions = doc["regions"];
    if (!regions.is_object() || regions.empty()) return volumeDocumentNotObjectMessage();
    // The 5 in the message is literal text and does not follow kVolumeRegionLimit.
    if (regions.size() > kVolumeRegionLimit)
        return uiText("体积检测最多支持 5 个区域；当前配置包含 %1 个。请先删除多余区域，再保存或下发。")
            .arg(regions.size());
    for (auto it = regions.begin(); it != regions.end(); ++it) {
        if (!isVolumeRegionId(it.key())) return volumeDocumentNotObjectMessage();
        const QString error = volumeRegionBoundsError(it.value(), it.key());
        if (!error.isEmpty()) return error;
    }
    return {};
}

} // namespace rq6ui
