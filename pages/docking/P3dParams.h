#pragma once

// The P3D branch of the docking document without widgets: the standard values, the field table, the template and
// calibration parts of a P3D object, the local template store and the template rules. Objects stay in the JSON
// library's default (sorted) object, so templates are listed and compared in key order.

#include "app/SavedFiles.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <array>

namespace rq6ui {

using json = nlohmann::json;

struct P3dFieldSpec {
    const char *key;
    const char *label;  // Chinese source text, translated where shown
    double minimum;
    double maximum;
    int decimals;
    bool superOnly;     // shown and written only for a super administrator
};

// Four device fields first (edited in the editor itself), then the eighteen template fields.
constexpr int kP3dDeviceFieldCount = 4;
extern const std::array<P3dFieldSpec, 22> kP3dFieldSpecs;

// The settings key of the template store in the application's default settings.
extern const char *const kP3dTemplatesKey;

// The 29 standard values, parsed afresh on every call.
json standardP3dParams();

// The template part: the template fields and the three leg flags that the object has, values copied unchanged.
// Not an object: an empty object.
json p3dTemplateFields(const json &object);
// The calibration part: min_leg, max_leg, min_hole, max_hole, bar_percent, max_legwidth_diff, max_hole_diff.
json p3dCalibrationFields(const json &object);

// The stored templates (an object of name to template part); empty when missing, not JSON or not an object.
json loadP3dTemplates();
// The operation record's line naming a stored template document that cannot be read (loadP3dTemplates() lists
// nothing from it), in the user's language; empty when it reads or there is none.
QString unreadableP3dTemplatesLine();
// Whether the add dialog accepts `name` as a template name (trimmed: not empty, not starting with "__", which the
// selector keeps for its own entries). A stored name it would refuse cannot be applied or deleted, so it is not listed.
bool isP3dTemplateName(const QString &name);
// Writes compact UTF-8 text and syncs the store at once.
// True only when the templates are stored; otherwise the store keeps the templates it had.
bool saveP3dTemplates(const json &templates, SaveFailure *failure = nullptr);

// The key's value when it is a finite number, else the default.
double p3dNumberOr(const json &object, const char *key, double fallback);
// The key holds a finite number inside the field's range (and integral for a field without decimals).
bool p3dValueInRange(const json &object, const P3dFieldSpec &field);
// The first broken template rule as translated text, empty when none is broken.
QString validateP3dTemplate(const json &object);

// The field record of a key, or null.
const P3dFieldSpec *p3dFieldSpec(const char *key);

} // namespace rq6ui
