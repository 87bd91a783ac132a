/*
 * Converts between the depalletizing JSON document and plain value structs, and edits the document
 * in place. Reading is tolerant: a missing, wrongly typed or non-finite field yields a default
 * instead of an error. Writing sets only the keys known here, so other keys in the root and in a
 * template survive a round trip. Text comes in through parseSkidlensDocument, which always yields
 * an object, and leaves through dumpSkidlensDocument.
 */
#include "pages/docking/SkidlensDocument.h"

#include "app/i18n/LanguageManager.h"
#include "live/ResultReaders.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace rq6ui {

namespace {

// Keys are whole strings: a template name may hold U+0000, and a C string would end there and name another one.
const SkidlensJson *member(const SkidlensJson &object, const std::string &key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    // The pointer leads into the object itself, so it must not be kept across a change to the
    // document.
    return it == object.end() ? nullptr : &*it;
}

bool isNumber(const SkidlensJson *v) { return v && v->is_number(); } // booleans are not numbers here

double numberOr(const SkidlensJson &object, const char *key, double fallback) {
    const SkidlensJson *v = member(object, key);
    if (!isNumber(v)) return fallback;
    const double d = v->get<double>();
    return std::isfinite(d) ? d : fallback;
}

bool boolOr(const SkidlensJson &object, const char *key, bool fallback) {
    const SkidlensJson *v = member(object, key);
    return v && v->is_boolean() ? v->get<bool>() : fallback;
}

// Reads one array entry, with 0 for anything absent or not a number. For a length_limit of [300],
// index 0 gives 300 and index 1 gives 0, which skidlensSizeFaults then takes as no upper limit.
double element(const SkidlensJson &object, const char *key, std::size_t index) {
    const SkidlensJson *v = member(object, key);
    if (!v || !v->is_array() || v->size() <= index || !(*v)[index].is_number()) return 0;
    const double d = (*v)[index].get<double>();
    return std::isfinite(d) ? d : 0;
}

std::array<double, 3> triple(const SkidlensJson &object, const char *key) {
    return {element(object, key, 0), element(object, key, 1), element(object, key, 2)};
}

// Work-area corners: whole millimetres, truncated toward zero and kept within the control's range.
int wholeMillimetres(double v) { return static_cast<int>(std::trunc(std::clamp(v, -100000.0, 100000.0))); }

SkidlensJson numbers(const std::array<double, 3> &v) { return SkidlensJson::array({v[0], v[1], v[2]}); }
SkidlensJson integers(const std::array<int, 3> &v) { return SkidlensJson::array({v[0], v[1], v[2]}); }

// Gets the member for writing: a missing key is created, and a value that is not an object is
// replaced by an empty one. An existing object keeps its other keys.
SkidlensJson &objectMember(SkidlensJson &object, const std::string &key) {
    SkidlensJson &v = object[key];
    if (!v.is_object()) v = SkidlensJson::object();
    return v;
}

} // namespace

SkidlensJson parseSkidlensDocument(std::string_view text) {
    SkidlensJson doc = parseResultJson(text);
    if (!doc.is_object()) return SkidlensJson::object();
    return doc;
}

std::string dumpSkidlensDocument(const SkidlensJson &document) {
    // Invalid UTF-8 in a string is written as U+FFFD; the library's default handler would throw
    // instead.
    return document.dump(2, ' ', false, SkidlensJson::error_handler_t::replace);
}

QStringList skidlensTemplateNames(const SkidlensJson &document) {
    QStringList names;
    const SkidlensJson *templates = member(document, "templates");
    if (templates && templates->is_object())
        for (auto it = templates->begin(); it != templates->end(); ++it) names << QString::fromStdString(it.key());
    return names;
}

// The stored name counts only if such a template exists. With templates A and B and a stored name
// C, the result is A. Without templates the stored name comes back as it is, possibly empty.
QString resolvedActiveTemplate(const SkidlensJson &document) {
    const SkidlensJson *active = member(document, "active_template");
    QString name = active && active->is_string() ? QString::fromStdString(active->get<std::string>()) : QString();
    const QStringList names = skidlensTemplateNames(document);
    if (!names.isEmpty() && !names.contains(name)) name = names.first();
    return name;
}

SkidlensRootValues readSkidlensRoot(const SkidlensJson &document) {
    SkidlensRootValues v;
    const SkidlensJson *sort = member(document, "sort_method");
    if (isNumber(sort)) {
        const double d = sort->get<double>();
        // Clamped as a double before the cast, because converting a double outside int's range is
        // undefined. So 7 becomes 4, -2 becomes 0 and 2.9 becomes 2.
        v.sortMethod = std::isfinite(d) ? static_cast<int>(std::clamp(d, 0.0, 4.0)) : 0;
    }
    v.safetyEnabled = boolOr(document, "safety_enabled", false);
    v.safetyDistance = numberOr(document, "safety_distance", 100);
    v.obstacleSizeThreshold = numberOr(document, "obstacle_size_threshold", 50);
    v.enableTransition = boolOr(document, "enable_transition", false);
    v.transitionZ = numberOr(document, "transition_z", 0);
    return v;
}

// An unknown or empty name, or an entry that is not an object, gives the struct's own defaults.
// The fallbacks below apply only to fields missing from an existing entry.
SkidlensTemplateValues readSkidlensTemplate(const SkidlensJson &document, const QString &name) {
    SkidlensTemplateValues v;
    const SkidlensJson *templates = member(document, "templates");
    const SkidlensJson *entry = nullptr;
    if (!name.isEmpty() && templates) entry = member(*templates, name.toStdString());
    if (!entry || !entry->is_object()) return v;
    const SkidlensJson &t = *entry;
    v.fillRate = numberOr(t, "fill_rate_thr", 0);
    v.aspectRatio = numberOr(t, "aspect_ratio_thr", 5.1);
    v.lengthMin = element(t, "length_limit", 0);
    v.lengthMax = element(t, "length_limit", 1);
    v.widthMin = element(t, "width_limit", 0);
    v.widthMax = element(t, "width_limit", 1);
    // The array holds the width first and the length second; writeSkidlensTemplate stores the same
    // order, so both must change together.
    v.standardWidth = element(t, "standard_size", 0);
    v.standardLength = element(t, "standard_size", 1);
    v.levelHeight = numberOr(t, "level_height", 0);
    const SkidlensJson *keyWord = member(t, "key_word");
    if (keyWord && keyWord->is_string()) v.keyWord = QString::fromStdString(keyWord->get<std::string>());
    v.enableMerge = boolOr(t, "enable_merge", false);
    v.enablePcaPose = boolOr(t, "enable_pca_pose", false);
    // A static object, so that the references below have something to bind to when transf or tool
    // is missing; their triples then read as zeros.
    static const SkidlensJson kNone = SkidlensJson::object();
    const SkidlensJson *transf = member(t, "transf");
    const SkidlensJson &transfObject = transf && transf->is_object() ? *transf : kNone;
    v.transfR = triple(transfObject, "R");
    v.transfT = triple(transfObject, "t");
    v.offset = triple(t, "offset");
    const SkidlensJson *tool = member(t, "tool");
    const SkidlensJson &toolObject = tool && tool->is_object() ? *tool : kNone;
    v.toolR = triple(toolObject, "R");
    v.toolT = triple(toolObject, "t");
    const auto minCorner = triple(t, "target_box_min");
    const auto maxCorner = triple(t, "target_box_max");
    // A corner of 120.9 loads as 120 and one of -120.9 as -120; writing the template back stores
    // these integers, so the fraction is gone from the document.
    for (std::size_t i = 0; i < 3; ++i) {
        v.boxMin[i] = wholeMillimetres(minCorner[i]);
        v.boxMax[i] = wholeMillimetres(maxCorner[i]);
    }
    return v;
}

void writeSkidlensRoot(SkidlensJson &document, const SkidlensRootValues &v) {
    if (!document.is_object()) document = SkidlensJson::object();
    document["sort_method"] = v.sortMethod;
    document["safety_enabled"] = v.safetyEnabled;
    document["enable_transition"] = v.enableTransition;
    document["safety_distance"] = v.safetyDistance;
    document["obstacle_size_threshold"] = v.obstacleSizeThreshold;
    document["transition_z"] = v.transitionZ;
}

// Merges the values into the named template, creating it if needed, and also makes it the active
// one. An empty name changes nothing.
void writeSkidlensTemplate(SkidlensJson &document, const QString &name, const SkidlensTemplateValues &v) {
    if (name.isEmpty()) return;
    if (!document.is_object()) document = SkidlensJson::object();
    const std::string key = name.toStdString();
    SkidlensJson &templates = objectMember(document, "templates");
    document["active_template"] = key;
    SkidlensJson &t = objectMember(templates, key);
    t["fill_rate_thr"] = v.fillRate;
    t["aspect_ratio_thr"] = v.aspectRatio;
    t["level_height"] = v.levelHeight;
    SkidlensJson &transf = objectMember(t, "transf");
    transf["R"] = numbers(v.transfR);
    transf["t"] = numbers(v.transfT);
    t["offset"] = numbers(v.offset);
    t["length_limit"] = SkidlensJson::array({v.lengthMin, v.lengthMax});
    t["width_limit"] = SkidlensJson::array({v.widthMin, v.widthMax});
    t["standard_size"] = SkidlensJson::array({v.standardWidth, v.standardLength});
    SkidlensJson &tool = objectMember(t, "tool");
    tool["R"] = numbers(v.toolR);
    tool["t"] = numbers(v.toolT);
    t["target_box_min"] = integers(v.boxMin);
    t["target_box_max"] = integers(v.boxMax);
    t["enable_merge"] = v.enableMerge;
    t["enable_pca_pose"] = v.enablePcaPose;
    t["key_word"] = v.keyWord.trimmed().toStdString();
    // Only a template without this key gets the default; an existing value is kept, as no field of
    // the value struct carries it.
    if (!t.contains("free_mode")) t["free_mode"] = false;
}

// Returns how many other templates were visited, whether or not their values differed. With A as
// the source, B an object and C a plain string, C is skipped and the result is 1.
int copyTemplateCalibrationToOthers(SkidlensJson &document, const QString &name) {
    if (name.isEmpty() || !document.is_object()) return 0;
    auto templates = document.find("templates");
    if (templates == document.end() || !templates->is_object()) return 0;
    const std::string key = name.toStdString();
    auto source = templates->find(key);
    if (source == templates->end()) return 0;
    const SkidlensJson copy = *source;
    int changed = 0;
    for (auto it = templates->begin(); it != templates->end(); ++it) {
        if (it.key() == key || !it->is_object()) continue;
        // A key the source lacks is left alone in the targets, not removed from them.
        for (const char *k : {"transf", "tool", "offset", "target_box_min", "target_box_max"})
            if (copy.is_object() && copy.contains(k)) (*it)[k] = copy[k];
        ++changed;
    }
    return changed;
}

// Drops trailing zeros and keeps six significant digits: 350.0 becomes 350, while 1234567 becomes
// 1.23457e+06. Meant for display, not for storing.
QString formatGeneral(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return QString::fromLatin1(buffer);
}

// The bounds are inclusive, and a maximum of 0 or less switches that check off. For a width range
// of [210, 300], a standard width of 210 passes and 200 is reported; width and length are checked
// separately, so both can be reported.
QStringList skidlensSizeFaults(const SkidlensTemplateValues &v) {
    QStringList faults;
    if (v.widthMax > 0 && (v.standardWidth < v.widthMin || v.standardWidth > v.widthMax))
        faults << LanguageManager::translate(QStringLiteral("标准宽度 %1 超出宽度范围 [%2, %3]"))
                      .arg(formatGeneral(v.standardWidth), formatGeneral(v.widthMin), formatGeneral(v.widthMax));
    if (v.lengthMax > 0 && (v.standardLength < v.lengthMin || v.standardLength > v.lengthMax))
        faults << LanguageManager::translate(QStringLiteral("标准长度 %1 超出长度范围 [%2, %3]"))
                      .arg(formatGeneral(v.standardLength), formatGeneral(v.lengthMin), formatGeneral(v.lengthMax));
    return faults;
}

} // namespace rq6ui
