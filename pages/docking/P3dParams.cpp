/*
 * Holds the standard P3D values and the table of field limits, cuts a P3D object into its template
 * and calibration parts, and keeps the named templates as one JSON text in QSettings. Loading, the
 * warning line and saving all judge the stored text by the same parse, so they agree on when it is
 * unreadable. The number helpers read a missing or mistyped key as a given default or as out of
 * range, and the template rules are built on them.
 */
#include "pages/docking/P3dParams.h"

#include "app/SettingsStore.h"
#include "app/i18n/LanguageManager.h"
#include "app/i18n/Placeholders.h"
#include "live/ResultReaders.h"
#include "outside/CheckedNumbers.h"

#include <QSettings>

#include <cmath>
#include <cstring>

namespace rq6ui {

namespace {

// In the order in which the device reads them; the standard template is the template part of this text.
constexpr const char kStandardP3d[] = R"({
  "reflect_rectify": 0, "show_projected": 0, "ground_y": -100, "multi_level": 0, "level_height": 150,
  "level_dist": 30, "ground_extra_h0": 0, "ground_extra_h1": 0, "cutting_height": 55, "height_method": 0,
  "thickness": 15, "bar_search_y": 16, "max_filter_incline": 3, "space_dist": 25, "min_leg": 65, "max_leg": 175,
  "two_leg": 0, "three_leg": 1, "quad": 0, "leg_dist_min": 700, "leg_dist_max": 1600, "min_hole": 335,
  "max_hole": 700, "max_hole_diff": 91, "angle_limit": 6.5, "max_legwidth_diff": 75, "max_incline": 15,
  "bar_check_dist": 120, "bar_percent": 95
})";

// The leg flags have no row in kP3dFieldSpecs, so p3dTemplateFields() copies them in a step of
// their own.
constexpr const char *kLegKeys[] = {"two_leg", "three_leg", "quad"};
constexpr const char *kCalibrationKeys[] = {"min_leg", "max_leg", "min_hole", "max_hole", "bar_percent",
                                            "max_legwidth_diff", "max_hole_diff"};

void copyKey(const json &from, json &to, const char *key) {
    // A key that the source lacks is left out rather than written as null, so a part never holds
    // more than its source had.
    const auto found = from.find(key);
    if (found != from.end()) to[key] = *found;
}

} // namespace

// The order matters: p3dTemplateFields() skips the first kP3dDeviceFieldCount rows, so a device
// field moved further down would end up in templates. Both limits are inclusive, and a decimals
// value of 0 makes p3dValueInRange() demand a whole number.
const std::array<P3dFieldSpec, 22> kP3dFieldSpecs = {{
    {"ground_y", "基准高度 (mm)", -100000, 100000, 0, false},
    {"ground_extra_h0", "高度容差下限 (mm)", -100000, 0, 0, false},
    {"ground_extra_h1", "高度容差上限 (mm)", 0, 100000, 0, false},
    {"level_dist", "搜索步长 (mm)", 1, 100000, 0, false},
    {"level_height", "层间距 (mm)", 1, 100000, 0, true},
    {"angle_limit", "角度限制 (°)", 0, 90, 2, true},
    {"max_incline", "最大倾斜角 (°)", 0, 90, 0, true},
    {"min_leg", "腿宽下限 (mm)", 1, 100000, 0, false},
    {"max_leg", "腿宽上限 (mm)", 1, 100000, 0, false},
    {"min_hole", "相邻腿中心距下限 (mm)", 1, 100000, 0, false},
    {"max_hole", "相邻腿中心距上限 (mm)", 1, 100000, 0, false},
    {"leg_dist_min", "配对腿中心距下限 (mm)", 1, 100000, 0, false},
    {"leg_dist_max", "配对腿中心距上限 (mm)", 1, 100000, 0, false},
    {"bar_percent", "横梁覆盖率下限 (%)", 0, 100, 0, false},
    {"max_legwidth_diff", "腿宽差上限 (mm)", 0, 100000, 0, false},
    {"max_hole_diff", "间距差上限 (mm)", 0, 100000, 0, false},
    {"bar_check_dist", "横梁距离容差 (mm)", 0, 100000, 0, true},
    {"bar_search_y", "横梁搜索高度 (px)", 16, 100000, 0, true},
    {"cutting_height", "切片高度 (mm)", -100000, 100000, 0, true},
    {"thickness", "切片半厚度 (mm)", 10, 100000, 0, true},
    {"space_dist", "聚类距离 (mm)", 1, 100000, 0, true},
    {"max_filter_incline", "深度突变阈值", 1, 100000, 0, true},
}};

const char *const kP3dTemplatesKey = "berthwise/p3dTemplatesV1";

json standardP3dParams() {
    return parseResultJson(kStandardP3d);
}

json p3dTemplateFields(const json &object) {
    json part = json::object();
    if (!object.is_object()) return part;
    // Starts at index 4, level_height, and copies up to 18 fields; with the three leg flags a
    // template part has at most 21 keys.
    for (std::size_t i = kP3dDeviceFieldCount; i < kP3dFieldSpecs.size(); ++i)
        copyKey(object, part, kP3dFieldSpecs[i].key);
    for (const char *key : kLegKeys) copyKey(object, part, key);
    return part;
}

json p3dCalibrationFields(const json &object) {
    json part = json::object();
    if (!object.is_object()) return part;
    for (const char *key : kCalibrationKeys) copyKey(object, part, key);
    return part;
}

namespace {

json storedTemplates(const QString &text) {
    // The view passed to the parser points into these bytes, so they need a name that lives until
    // the parse is done.
    const QByteArray bytes = text.toUtf8();
    return parseResultJson(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

// A hand-edited or otherwise damaged document lists no template, but is never dropped unsaid: the record names it,
// and the next template save keeps it beside the new one.
QString unreadableTemplatesKey() {
    // Gives berthwise/p3dTemplatesV1_unreadable, a neighbour of the normal key that
    // loadP3dTemplates() does not read.
    return QString::fromLatin1(kP3dTemplatesKey) + QStringLiteral("_unreadable");
}

} // namespace

json loadP3dTemplates() {
    // The default text makes a missing setting parse as an empty object, so a first start is not
    // reported as a damaged store.
    const QString text = QSettings().value(QString::fromLatin1(kP3dTemplatesKey), QStringLiteral("{}")).toString();
    json templates = storedTemplates(text);
    if (templates.is_object()) return templates;
    // Remembers the last damaged text for the life of the process. Repeated loads of the same text
    // log it once, while a differently damaged text is logged again.
    static QString reported;
    if (reported != text) {
        reported = text;
        rq6outside::logDroppedValue(std::string("setting ") + kP3dTemplatesKey +
                                    ": the pallet template document cannot be read, so no template is listed from it; "
                                    "the next template save keeps it as " +
                                    unreadableTemplatesKey().toStdString());
    }
    return json::object();
}

QString unreadableP3dTemplatesLine() {
    const QVariant stored = QSettings().value(QString::fromLatin1(kP3dTemplatesKey));
    // An invalid QVariant means that the key does not exist, which is no reason for a warning;
    // only a stored value that fails to parse into an object is.
    if (!stored.isValid() || storedTemplates(stored.toString()).is_object()) return {};
    return fillPlaceholders(
        uiText("[WARN] 托盘模板（设置 %1）无法读取，其中的模板未列出；下次保存模板时，原内容另存为设置 %2"),
        {QString::fromLatin1(kP3dTemplatesKey), unreadableTemplatesKey()});
}

bool isP3dTemplateName(const QString &name) {
    const QString trimmed = name.trimmed();
    return !trimmed.isEmpty() && !trimmed.startsWith(QLatin1String("__"));
}

bool saveP3dTemplates(const json &templates, SaveFailure *failure) {
    QSettings settings;
    const QString key = QString::fromLatin1(kP3dTemplatesKey);
    // Read before anything is written, because the old value is needed both for the readability
    // test and for the copy.
    const QVariant before = settings.value(key);
    const bool unreadable = before.isValid() && !storedTemplates(before.toString()).is_object();
    return keepSettings(settings, [&](QSettings &s) {
        // The damaged value is put under the second key before the next statement replaces it
        // under the normal one. A readable store is simply overwritten.
        if (unreadable) s.setValue(unreadableTemplatesKey(), before);
        s.setValue(key, QString::fromStdString(compactJson(templates)));
    }, failure);
}

double p3dNumberOr(const json &object, const char *key, double fallback) {
    if (!object.is_object()) return fallback;
    const auto found = object.find(key);
    // JSON true and false are not numbers here, so a flag stored as a boolean yields the fallback,
    // not 1 or 0.
    if (found == object.end() || !found->is_number()) return fallback;
    const double value = found->get<double>();
    return std::isfinite(value) ? value : fallback;
}

bool p3dValueInRange(const json &object, const P3dFieldSpec &field) {
    if (!object.is_object()) return false;
    const auto found = object.find(field.key);
    if (found == object.end() || !found->is_number()) return false;
    const double value = found->get<double>();
    if (!std::isfinite(value) || value < field.minimum || value > field.maximum) return false;
    // Tests the value and not how it was written: for a whole-number field 95.0 passes and 95.5
    // fails. With decimals above 0 a fraction such as 6.5 is accepted, and the number of its
    // digits is not checked.
    return field.decimals > 0 || std::trunc(value) == value;
}

// The leg flags are tested before the ranges, and the first broken rule ends the check, so the
// user sees one message at a time. Field limits are not looked at here; that is the work of
// p3dValueInRange().
QString validateP3dTemplate(const json &object) {
    // A template without `three_leg` predates the flag and accepts three-leg pallets.
    if (p3dNumberOr(object, "two_leg", 0) == 0 && p3dNumberOr(object, "quad", 0) == 0 &&
        p3dNumberOr(object, "three_leg", 1) == 0)
        return uiText("至少启用 2 腿、3 腿、4 腿中的一种");
    const std::pair<const char *, const char *> ranges[] = {
        {"min_leg", "max_leg"}, {"min_hole", "max_hole"}, {"leg_dist_min", "leg_dist_max"}};
    // Equal ends are refused too. The standard min_leg 65 and max_leg 175 pass, while a pair
    // missing altogether reads as 0 and 0 and counts as broken.
    for (const auto &[lower, upper] : ranges) {
        if (p3dNumberOr(object, lower, 0) >= p3dNumberOr(object, upper, 0))
            return uiText("托盘尺寸范围须满足下限 < 上限");
    }
    return {};
}

// Compares the characters, since equal keys may lie at different addresses. The result points into
// the constant table and stays valid; a key outside it, such as three_leg, gives null. The key
// itself must not be null.
const P3dFieldSpec *p3dFieldSpec(const char *key) {
    for (const P3dFieldSpec &field : kP3dFieldSpecs)
        if (std::strcmp(field.key, key) == 0) return &field;
    return nullptr;
}

} // namespace rq6ui
