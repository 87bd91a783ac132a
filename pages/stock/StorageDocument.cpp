#include "pages/stock/StorageDocument.h"

#include "live/ResultReaders.h"
#include "outside/CheckedNumbers.h"
#include "outside/OutsideJson.h"

#include <QRegularExpression>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <set>

namespace rq6ui {

namespace {

bool isNumber(const json &v) { return v.is_number_integer() || v.is_number_unsigned() || v.is_number_float(); }
bool isInteger(const json &v) { return v.is_number_integer() || v.is_number_unsigned(); }

// A number truncated toward zero and held inside [lo, hi]; non-finite values take the lower end.
int clampedInt(const json &v, int lo, int hi) {
    const double d = v.get<double>();
    if (!std::isfinite(d)) return lo;
    const double t = std::trunc(d);
    if (t < lo) return lo;
    if (t > hi) return hi;
    return static_cast<int>(t);
}

double clampedDouble(const json &v, double lo, double hi) {
    const double d = v.get<double>();
    if (!std::isfinite(d)) return lo;
    return std::clamp(d, lo, hi);
}

const json *member(const json &object, const char *key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

bool readBool(const json &object, const char *key, bool fallback) {
    const json *v = member(object, key);
    return v && v->is_boolean() ? v->get<bool>() : fallback;
}

int readInt(const json &object, const char *key, int fallback, int lo, int hi) {
    const json *v = member(object, key);
    if (v && isNumber(*v)) return clampedInt(*v, lo, hi);
    return std::clamp(fallback, lo, hi);
}

double readDouble(const json &object, const char *key, double fallback, double lo, double hi) {
    const json *v = member(object, key);
    return v && isNumber(*v) ? clampedDouble(*v, lo, hi) : std::clamp(fallback, lo, hi);
}

// A float written as the shortest decimal that reads back as the same float, so 12.3f stays 12.3 in the text;
// an integral value keeps its decimal point (120.0).
json floatNumber(float value) {
    if (!std::isfinite(value)) return json(static_cast<double>(value));
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return json(std::strtod(std::string(buffer, result.ptr).c_str(), nullptr));
}

template <std::size_t N>
void readFloats(const json &entry, const std::string &slotId, const char *key, std::array<float, N> &out,
                bool &taken) {
    const json *v = member(entry, key);
    if (!v || !v->is_array() || v->size() < N) return;
    taken = true;
    for (std::size_t i = 0; i < N; ++i)
        if (isNumber((*v)[i])) out[i] = storageCoordinate((*v)[i], slotId, key);
}

template <std::size_t N>
json floatArray(const std::array<float, N> &values) {
    json out = json::array();
    for (float v : values) out.push_back(floatNumber(v));
    return out;
}

template <std::size_t N>
bool sameFloats(const std::array<float, N> &x, const std::array<float, N> &y) {
    return std::equal(x.begin(), x.end(), y.begin(),
                      [](float p, float q) { return p == q || (std::isnan(p) && std::isnan(q)); });
}

// Whether the entry as written gives the slot a box. Read from the entry, not the slot: a bound beyond float that
// the page shows as 0 is kept in the entry and is still a box. A NaN is not equal to 0 and so counts as one too.
bool carriesBox(const StorageTarget &slot, const json &entry) {
    if (!slot.has3d) return false;
    const json *box = member(entry, "coord3d");
    if (!box || !box->is_array() || box->size() < 6) return false;
    return std::any_of(box->begin(), box->begin() + 6,
                       [](const json &v) { return isNumber(v) && !(v.get<double>() == 0.0); });
}

StorageTarget readSlot(const std::string &id, const json &entry) {
    StorageTarget slot;
    slot.id = QString::fromStdString(id);
    readFloats(entry, id, "coord2d", slot.coord2d, slot.has2d);
    readFloats(entry, id, "coord3d", slot.coord3d, slot.has3d);
    if (const json *c = member(entry, "color"); c && c->is_array() && c->size() >= 3) {
        for (std::size_t i = 0; i < 3; ++i)
            if (const std::optional<int> channel = storageColourChannel((*c)[i], id)) slot.color[i] = *channel;
    }
    const json *rule = member(entry, "rule");
    if (rule && isInteger(*rule)) {
        const double d = rule->get<double>();
        slot.rule = d > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                    : d < std::numeric_limits<int>::min() ? std::numeric_limits<int>::min()
                                                          : static_cast<int>(d);
    } else {
        slot.rule = slot.has2d && !slot.has3d ? 0 : 1;
    }
    if (const json *types = member(entry, "target_semantic_types"); types && types->is_array()) {
        for (const json &t : *types) {
            if (!isInteger(t)) continue;
            const double d = t.get<double>();
            if (d >= std::numeric_limits<int>::min() && d <= std::numeric_limits<int>::max())
                slot.targetSemanticTypes.push_back(static_cast<int>(d));
        }
    }
    slot.flipResult = readBool(entry, "flip_result", false);
    slot.positionValidate = readBool(entry, "position_validate", true);
    return slot;
}

std::string dumpDocument(const json &document) {
    return document.dump(2, ' ', false, json::error_handler_t::replace);
}

json parsedObjectOrEmpty(std::string_view text) {
    json doc = text.empty() ? json() : parseResultJson(text);
    return doc.is_object() ? doc : json::object();
}

// A value as the document writes it, cut after a line's worth: an array of slots is named, not written out.
QString shortText(const json &value) {
    constexpr int kLongest = 80;
    QString text = QString::fromStdString(rq6outside::writeJson(value));
    if (text.size() <= kLongest) return text;
    return text.left(text.at(kLongest - 1).isHighSurrogate() ? kLongest - 1 : kLongest) + QStringLiteral("...");
}

json targetsOf(std::string_view text) {
    const json doc = parseResultJson(text);
    const json *targets = member(doc, "storage_targets");
    return targets ? *targets : json::object();
}

} // namespace

float storageCoordinate(const json &value, const std::string &slotId, const char *key) {
    if (const std::optional<float> v = rq6outside::floatOf(value)) return *v;
    rq6outside::logDroppedValue("storage slot " + slotId + ": " + key + " value " + rq6outside::valueText(value) +
                                " beyond the float range, shown as 0 and kept unless edited");
    return 0.0f;
}

std::optional<int> storageColourChannel(const json &value, const std::string &slotId) {
    const std::optional<int> channel = rq6outside::clampedIntOf(value, 0, 255);
    // 255.9 is 255 as the spin box shows it; 300 or -5 is not a colour the slot was meant to have, so say so.
    if (channel && std::fabs(value.get<double>() - *channel) >= 1.0)
        rq6outside::logDroppedValue("storage slot " + slotId + ": colour " + rq6outside::valueText(value) +
                                    " held at " + std::to_string(*channel));
    return channel;
}

bool operator==(const StorageTarget &a, const StorageTarget &b) {
    return a.id == b.id && sameFloats(a.coord2d, b.coord2d) && sameFloats(a.coord3d, b.coord3d) &&
           a.color == b.color && a.rule == b.rule && a.targetSemanticTypes == b.targetSemanticTypes &&
           a.has2d == b.has2d && a.has3d == b.has3d && a.flipResult == b.flipResult &&
           a.positionValidate == b.positionValidate;
}

std::optional<StorageDocument> readStorageDocument(std::string_view text, const StorageOptionRanges &r) {
    const json doc = parseResultJson(text);
    if (!doc.is_object()) return std::nullopt;
    StorageDocument out;
    StorageOptions &o = out.options;
    const json *align = member(doc, "align_detection");
    const bool alignValue = align && align->is_boolean() && align->get<bool>();
    o.volumeDetection = readBool(doc, "volume_detection", alignValue);
    o.volumeMerge = o.volumeDetection && readBool(doc, "volume_merge", false);
    o.volumeExpand = readDouble(doc, "volume_expand_ratio", 0.5, r.expandMin, r.expandMax);
    if (const json *path = member(doc, "model_path"); path && path->is_string())
        o.modelPath = QString::fromStdString(path->get<std::string>());
    o.thresh2d = readDouble(doc, "2d_thresh", 0.7, r.thresh2dMin, r.thresh2dMax);
    o.ptCount = readInt(doc, "3d_pt_count_thresh", 50, r.ptCountMin, r.ptCountMax);
    o.occupancyRatio = readInt(doc, "3d_occupancy_ratio", 0, r.occupancyMin, r.occupancyMax);
    o.damping = readInt(doc, "damping", 3, r.dampingMin, r.dampingMax);
    o.alignDetection = alignValue;
    o.alignAngle = readInt(doc, "align_angle_thresh", 8, r.alignAngleMin, r.alignAngleMax);
    o.aiRemoval = readBool(doc, "ai_removal", false);
    o.filterGround = readInt(doc, "filter_ground", 80, r.filterGroundMin, r.filterGroundMax);

    if (const json *targets = member(doc, "storage_targets"); targets && targets->is_object()) {
        for (auto it = targets->begin(); it != targets->end(); ++it) {
            if (it.value().is_object()) out.slotList.push_back(readSlot(it.key(), it.value()));
        }
    }
    return out;
}

std::string writeStorageDocument(std::string_view baseText, const StorageOptions &o,
                                 const std::vector<StorageTarget> &slotList, int permissionLevel) {
    json base = parsedObjectOrEmpty(baseText);
    const json *storedTargets = member(base, "storage_targets");
    // A slot field the editors still hold as they read it goes back as it came: a rule or class beyond int, a
    // coordinate beyond float or a colour outside 0..255 reads as something else, and writing that back would change
    // the slot behind the user's back.
    json targets = json::object();
    // An entry that is no object is no slot the editors hold; it is the center's, and stays.
    if (storedTargets && storedTargets->is_object())
        for (auto it = storedTargets->begin(); it != storedTargets->end(); ++it)
            if (!it.value().is_object()) targets[it.key()] = it.value();
    for (const StorageTarget &slot : slotList) {
        const std::string id = slot.id.toStdString();
        json entry = json::object();
        std::optional<StorageTarget> before;
        if (storedTargets && storedTargets->is_object()) {
            const auto found = storedTargets->find(id);
            if (found != storedTargets->end() && found->is_object()) {
                entry = *found;
                before = readSlot(id, entry);
            }
        }
        const auto untouched = [&entry, &before](const char *key, auto sameAsRead) {
            return before && entry.contains(key) && sameAsRead(*before);
        };
        if (slot.has2d && !untouched("coord2d", [&](const StorageTarget &b) { return sameFloats(b.coord2d, slot.coord2d); }))
            entry["coord2d"] = floatArray(slot.coord2d);
        if (slot.has3d && !untouched("coord3d", [&](const StorageTarget &b) { return sameFloats(b.coord3d, slot.coord3d); }))
            entry["coord3d"] = floatArray(slot.coord3d);
        if (!untouched("color", [&](const StorageTarget &b) { return b.color == slot.color; }))
            entry["color"] = json::array({slot.color[0], slot.color[1], slot.color[2]});
        // A depth rule without a box is made a colour-only one where the user edited the slot or no rule was stored;
        // a stored rule of a slot nobody touched is the center's, even where the page sees no box.
        const bool edited = !before || !(*before == slot);
        const bool ruleStored = entry.contains("rule");
        const int rule =
            (edited || !ruleStored) && (slot.rule == 1 || slot.rule == 2) && !carriesBox(slot, entry) ? 0 : slot.rule;
        if (!untouched("rule", [&](const StorageTarget &b) { return b.rule == rule; })) entry["rule"] = rule;
        if (!untouched("target_semantic_types",
                       [&](const StorageTarget &b) { return b.targetSemanticTypes == slot.targetSemanticTypes; })) {
            json types = json::array();
            for (int t : slot.targetSemanticTypes) types.push_back(t);
            // Classes the editors cannot hold were never theirs to drop.
            if (const json *old = member(entry, "target_semantic_types"); old && old->is_array())
                for (const json &t : *old)
                    if (isInteger(t) && !rq6outside::intOf(t)) types.push_back(t);
            entry["target_semantic_types"] = std::move(types);
        }
        if (!untouched("flip_result", [&](const StorageTarget &b) { return b.flipResult == slot.flipResult; }))
            entry["flip_result"] = slot.flipResult;
        if (!untouched("position_validate",
                       [&](const StorageTarget &b) { return b.positionValidate == slot.positionValidate; }))
            entry["position_validate"] = slot.positionValidate;
        targets[id] = std::move(entry);
    }
    // Slots held in another shape than an object (an array, a text) are none the editors can show; with no slot of
    // the editors to write they go back as they came, and only a slot added here takes their place.
    if (!storedTargets || storedTargets->is_object() || !slotList.empty()) base["storage_targets"] = std::move(targets);
    if (!base.contains("ai_resolution")) base["ai_resolution"] = json::array({320, 192});
    base["2d_thresh"] = o.thresh2d;
    base["3d_pt_count_thresh"] = o.ptCount;
    base["3d_occupancy_ratio"] = o.occupancyRatio;
    base["volume_detection"] = o.volumeDetection;
    base["align_detection"] = o.volumeDetection && o.alignDetection;
    base["volume_merge"] = o.volumeDetection && o.volumeMerge;
    if (permissionLevel >= 3) base["volume_expand_ratio"] = o.volumeExpand;
    if (permissionLevel >= 2) {
        const std::string path = o.modelPath.trimmed().toStdString();
        const json *stored = member(base, "model_path");
        // A stored path of another type than text counts as a different path.
        const bool same = stored ? stored->is_string() && stored->get<std::string>() == path : path.empty();
        if (!same) {
            for (const char *key : {"model_classes", "model_config_path", "model_config_error", "model_version"})
                base.erase(key);
        }
        base["model_path"] = path;
    }
    base["align_angle_thresh"] = o.alignAngle;
    base["ai_removal"] = o.aiRemoval;
    base["damping"] = o.damping;
    base["filter_ground"] = o.filterGround;
    return dumpDocument(base);
}

std::vector<UneditableSlotValue> uneditableSlotValues(std::string_view text) {
    using Kind = UneditableSlotValue::Kind;
    std::vector<UneditableSlotValue> out;
    const json doc = parseResultJson(text);
    const json *targets = member(doc, "storage_targets");
    if (!targets) return out;
    if (!targets->is_object()) {
        out.push_back({QString(), Kind::Targets, shortText(*targets)});
        return out;
    }
    const auto beyondInt = [](const json &v) { return isInteger(v) && !rq6outside::intOf(v); };
    const auto named = [](const json &v) { return QString::fromStdString(rq6outside::valueText(v)); };
    for (auto it = targets->begin(); it != targets->end(); ++it) {
        const QString id = QString::fromStdString(it.key());
        const json &entry = it.value();
        if (!entry.is_object()) {
            out.push_back({id, Kind::Entry, named(entry)});
            continue;
        }
        if (const json *rule = member(entry, "rule"); rule && (!isInteger(*rule) || beyondInt(*rule)))
            out.push_back({id, Kind::Rule, named(*rule)});
        if (const json *types = member(entry, "target_semantic_types"); types && types->is_array())
            for (const json &t : *types)
                if (beyondInt(t)) out.push_back({id, Kind::Class, named(t)});
        // Only arrays the reader takes (a shorter one is kept unread and shows nothing), and once for the whole
        // rectangle or box, written as the page reads it.
        for (const auto &[key, count] : {std::pair{"coord2d", 4}, std::pair{"coord3d", 6}}) {
            const json *box = member(entry, key);
            if (!box || !box->is_array() || box->size() < std::size_t(count)) continue;
            const json read(box->begin(), box->begin() + count);
            const auto beyondFloat = [](const json &v) { return isNumber(v) && !rq6outside::floatOf(v); };
            if (std::any_of(read.begin(), read.end(), beyondFloat))
                out.push_back({id, Kind::Coordinate, QString::fromStdString(read.dump())});
        }
    }
    return out;
}

std::string withDeployedTargets(std::string_view edited, std::string_view deployed) {
    const json snapshot = parseResultJson(deployed);
    const json *targets = member(snapshot, "storage_targets");
    if (!targets) return {};
    json out = parsedObjectOrEmpty(edited);
    out["storage_targets"] = *targets;
    return dumpDocument(out);
}

bool storageTargetsDiffer(std::string_view a, std::string_view b) { return targetsOf(a) != targetsOf(b); }

std::string normalizedStorageText(std::string_view text) {
    const json doc = parseResultJson(text);
    return doc.is_object() ? dumpDocument(doc) : std::string();
}

SlotIdProblem checkSlotId(const QString &id) {
    if (id.isEmpty()) return SlotIdProblem::Empty;
    for (const QChar c : id) {
        const ushort u = c.unicode();
        const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' ||
                        u == '-';
        if (!ok) return SlotIdProblem::BadCharacter;
    }
    if (isResultMetaKey(id.toStdString())) return SlotIdProblem::Reserved;
    return SlotIdProblem::None;
}

std::vector<int> parseClassIds(const QString &text) {
    static const QRegularExpression separators(QStringLiteral("[\\s,;]+"));
    std::vector<int> out;
    for (const QString &part : text.split(separators, Qt::SkipEmptyParts)) {
        bool ok = false;
        const int value = part.toInt(&ok, 10);
        if (ok) out.push_back(value);
    }
    return out;
}

} // namespace rq6ui
