/*
 * Turns a schema and a parameter document into row descriptions, and merges editor values back
 * into the document. layoutParamForm sends schema properties through fillRow, then document keys
 * the schema does not name through inferredRow, which builds a small property of its own and uses
 * fillRow too. fillRow picks the editor kind and leaves ranges and choices to numericRow and
 * choiceRow. The converged flag set on that path later tells collectParamForm whether an untouched
 * schema row is written. No state is kept between calls, so the caller must hand values back in
 * the order of the rows.
 */
#include "params/ParamFormModel.h"

#include "app/i18n/LanguageManager.h"
#include "app/i18n/Placeholders.h"
#include "live/ResultReaders.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>

namespace rq6ui {

namespace {

// Stands in for a missing bound. It fits an int, so integer rows can use it as well.
constexpr double kDefaultLimit = 1000000000.0;

QString general(double v) { return QString::number(v, 'g', 6); }

// Gives null for a non-object as well as for a missing key, so callers can pass unchecked JSON.
// The pointer refers into `object` and is valid only while that lives.
const nlohmann::json *member(const nlohmann::json &object, const char *key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A number the form can use; a bound or default that overflowed to infinity counts as absent.
const nlohmann::json *numberMember(const nlohmann::json &object, const char *key) {
    const nlohmann::json *m = member(object, key);
    return m && m->is_number() && std::isfinite(m->get<double>()) ? m : nullptr;
}

// Whole numbers of the schema go to int only after clamping in double: a bound of 1e12 has no int.
int toInt(double v) {
    // clamp would let NaN through, and converting NaN to int is undefined.
    if (std::isnan(v)) return 0;
    return int(std::trunc(std::clamp(v, double(INT_MIN), double(INT_MAX))));
}

bool isComplexValue(const nlohmann::json &v) { return v.is_object() || v.is_array(); }

// Reads row.minimum, row.maximum and row.number, so it must run after numericRow has settled them.
// A bound the schema lacks is not shown, although the row carries the default limit for it.
void rangeToolTip(ParamRowSpec &row, bool hasMin, bool hasMax, const std::function<QString(double)> &show,
                  bool outside, double loaded) {
    QString tip;
    if (hasMin && hasMax) tip = fillPlaceholders(tr_("取值范围 [%1, %2]"), {show(row.minimum), show(row.maximum)});
    else if (hasMin) tip = fillPlaceholders(tr_("最小值 %1"), {show(row.minimum)});
    else if (hasMax) tip = fillPlaceholders(tr_("最大值 %1"), {show(row.maximum)});
    if (outside) {
        if (!tip.isEmpty()) tip += QLatin1Char('\n');
        tip += fillPlaceholders(tr_("载入值 %1 超出范围，已自动收敛为 %2"), {general(loaded), show(row.number)});
    }
    row.toolTip = tip;
}

// Settles the range first, then the value: the document's finite number, else the schema's
// default, else 0, clamped last. With maximum 100, a document value of 150 gives number 100,
// converged true and a tool tip line naming both.
void numericRow(ParamRowSpec &row, const nlohmann::json &property, const nlohmann::json &value, bool integer) {
    const nlohmann::json *min = numberMember(property, "minimum");
    const nlohmann::json *max = numberMember(property, "maximum");
    if (integer) {
        row.minimum = min ? toInt(min->get<double>()) : -kDefaultLimit;
        row.maximum = max ? toInt(max->get<double>()) : kDefaultLimit;
    } else {
        row.minimum = min ? min->get<double>() : -kDefaultLimit;
        row.maximum = max ? max->get<double>() : kDefaultLimit;
        // Limited to 0 to 12, so a schema asking for 20 decimals gets 12. A step of zero or less
        // is ignored and the row's 0.1 stays.
        if (const nlohmann::json *d = numberMember(property, "decimals")) row.decimals = std::clamp(toInt(d->get<double>()), 0, 12);
        if (const nlohmann::json *s = numberMember(property, "step"); s && s->get<double>() > 0) row.step = s->get<double>();
    }
    // std::clamp below needs minimum <= maximum. Bounds of 10 and 5 collapse to [10, 10]; a lone
    // minimum of 2e9, above the default limit, pulls the maximum up to itself.
    if (!(row.minimum <= row.maximum)) row.maximum = row.minimum;
    double loaded = 0;
    if (value.is_number() && std::isfinite(value.get<double>())) loaded = value.get<double>();
    else if (const nlohmann::json *d = numberMember(property, "default")) loaded = d->get<double>(), row.converged = true;
    else row.converged = true;
    const double clamped = std::clamp(loaded, row.minimum, row.maximum);
    const bool outside = clamped != loaded;
    row.converged = row.converged || outside;
    row.number = integer ? toInt(clamped) : clamped;
    const auto show = [integer](double v) { return integer ? QString::number(toInt(v)) : general(v); };
    rangeToolTip(row, min != nullptr, max != nullptr, show, outside, loaded);
}

// Expects `enum` to be an array, which fillRow has checked. Titles are matched by position; where
// the title list is short or holds a non-string, the value text serves as title.
void choiceRow(ParamRowSpec &row, const nlohmann::json &property, const nlohmann::json &value) {
    const nlohmann::json &values = property["enum"];
    const nlohmann::json *titles = member(property, "enumTitles");
    for (std::size_t i = 0; i < values.size(); ++i) {
        const QString valueText = jsonDisplayText(values[i]);
        QString title = valueText;
        if (titles && titles->is_array() && i < titles->size() && (*titles)[i].is_string())
            title = QString::fromStdString((*titles)[i].get<std::string>());
        row.choices.emplace_back(title, valueText);
        row.choiceValues.push_back(values[i]);
    }
    // The match is made on display text, not on JSON type: a document holding the string "2"
    // selects an enum entry that is the number 2. On equal texts the first entry wins.
    const QString current = jsonDisplayText(value);
    const auto it = std::find_if(row.choices.begin(), row.choices.end(),
                                 [&current](const auto &c) { return c.second == current; });
    row.choice = it == row.choices.end() ? 0 : int(it - row.choices.begin());
    row.converged = it == row.choices.end();
}

// The order of the tests matters. A value that is an object or array makes the row complex
// whatever type the schema states, so no simple editor can overwrite it. `enum` is looked at after
// boolean, integer and number, so a property of those types gets its own editor even when it lists
// choices.
void fillRow(ParamRowSpec &row, const nlohmann::json &property, const nlohmann::json &value) {
    if (row.type == QLatin1String("object") || row.type == QLatin1String("array") || isComplexValue(value)) {
        row.kind = ParamEditorKind::Complex;
        row.type = QStringLiteral("complex");
    } else if (row.type == QLatin1String("boolean")) {
        row.kind = ParamEditorKind::Toggle;
        const nlohmann::json *fallback = member(property, "default");
        row.checked = value.is_boolean() ? value.get<bool>()
                                         : fallback && fallback->is_boolean() ? fallback->get<bool>() : false;
        row.converged = !value.is_boolean();
    } else if (row.type == QLatin1String("integer")) {
        row.kind = ParamEditorKind::Integer;
        numericRow(row, property, value, true);
    } else if (row.type == QLatin1String("number")) {
        row.kind = ParamEditorKind::Number;
        numericRow(row, property, value, false);
    } else if (const nlohmann::json *e = member(property, "enum"); e && e->is_array()) {
        row.kind = ParamEditorKind::Choice;
        choiceRow(row, property, value);
    } else {
        row.kind = ParamEditorKind::Text;
        row.text = jsonDisplayText(value);
        row.converged = value.is_null();
    }
}

// The fewest decimals from 4 to 8 that keep `v`, else 9.
int decimalsFor(double v) {
    // 2.5 already holds at 4 decimals, while 0.12345 fails at 4 and gives 5. The tolerance grows
    // with the value above 1, to absorb floating-point error.
    for (int p = 4; p <= 8; ++p) {
        const double scale = std::pow(10.0, p);
        if (std::fabs(std::round(v * scale) / scale - v) <= std::max(std::fabs(v), 1.0) * 1e-12) return p;
    }
    return 9;
}

// The type comes from the value alone, and no bounds are known, so the default limits apply: an
// integer of 2000000000 is shown as 1000000000. Since the row is an extension, the document keeps
// the original until the user touches it.
ParamRowSpec inferredRow(const std::string &key, const nlohmann::json &value) {
    ParamRowSpec row;
    row.key = key;
    row.labelText = QString::fromStdString(key);
    row.extension = true;
    nlohmann::json property = nlohmann::json::object();
    if (value.is_boolean()) row.type = QStringLiteral("boolean");
    else if (value.is_number_integer()) row.type = QStringLiteral("integer");
    else if (value.is_number_float()) row.type = QStringLiteral("number"), property["decimals"] = decimalsFor(value.get<double>());
    else if (value.is_string()) row.type = QStringLiteral("string");
    else row.type = QStringLiteral("complex");
    fillRow(row, property, value);
    // fillRow turns null into a text row. Making it complex keeps collectParamForm from replacing
    // the null with a string.
    if (value.is_null()) row.kind = ParamEditorKind::Complex;
    return row;
}

} // namespace

bool isModelSelectionKey(const std::string &key) {
    return key == "model" || key == "model_classes" || key == "model_version" || key == "model_config_error" ||
           key == "model_config_path";
}

nlohmann::json parseFormJson(const std::string &utf8) {
    const QByteArray trimmed = QByteArray::fromStdString(utf8).trimmed();
    // The view points into `trimmed`, which must stay alive during the call.
    if (trimmed.isEmpty()) return nlohmann::json::object();
    return parseResultJson(std::string_view(trimmed.constData(), std::size_t(trimmed.size())));
}

QString jsonDisplayText(const nlohmann::json &value) {
    switch (value.type()) {
    case nlohmann::json::value_t::null: return QString();
    case nlohmann::json::value_t::string: return QString::fromStdString(value.get<std::string>());
    case nlohmann::json::value_t::boolean: return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case nlohmann::json::value_t::number_integer: return QString::number(value.get<std::int64_t>());
    // Kept apart from the signed case because values above the int64 range would come out negative
    // there.
    case nlohmann::json::value_t::number_unsigned: return QString::number(value.get<std::uint64_t>());
    // Six significant digits: 0.1234567 reads 0.123457, so this text cannot restore the number.
    case nlohmann::json::value_t::number_float: return general(value.get<double>());
    default: return QString::fromStdString(compactJson(value));
    }
}

ParamFormLayout layoutParamForm(const nlohmann::json &schema, const nlohmann::json &document) {
    ParamFormLayout form;
    if (const nlohmann::json *title = member(schema, "title"); title && title->is_string())
        form.title = QString::fromStdString(title->get<std::string>());
    // Static because valueOf returns a reference to it for absent keys.
    static const nlohmann::json kNull;
    const auto valueOf = [&document](const std::string &key) -> const nlohmann::json & {
        const auto it = document.find(key);
        return it == document.end() ? kNull : *it;
    };
    const nlohmann::json *properties = member(schema, "properties");
    const bool withSchema = properties && properties->is_object();
    if (withSchema) {
        // nlohmann::json keeps object keys sorted, so rows follow key order, not the order of the
        // schema text.
        for (const auto &item : properties->items()) {
            const std::string &key = item.key();
            const nlohmann::json &property = item.value();
            if (isModelSelectionKey(key) || !property.is_object()) continue;
            ParamRowSpec row;
            row.key = key;
            const nlohmann::json *type = member(property, "type");
            row.type = type && type->is_string() ? QString::fromStdString(type->get<std::string>()) : QStringLiteral("string");
            const nlohmann::json *title = member(property, "title");
            row.labelText = title && title->is_string() ? QString::fromStdString(title->get<std::string>())
                                                        : QString::fromStdString(key);
            fillRow(row, property, valueOf(key));
            form.rows.push_back(std::move(row));
        }
    }
    // Schema rows are still returned for a document that is no object; their values were all read
    // as null.
    if (!document.is_object()) return form;
    for (const auto &item : document.items()) {
        const std::string &key = item.key();
        // `enable` is skipped here but not in the schema pass, so a schema that declares it does
        // get a row.
        if (key == "enable" || isModelSelectionKey(key)) continue;
        if (withSchema && properties->contains(key)) continue;
        // Set once, at the first extension row: after three schema rows it is 3. Without schema
        // properties it stays -1.
        if (withSchema && form.extensionSectionAt < 0) form.extensionSectionAt = int(form.rows.size());
        form.rows.push_back(inferredRow(key, item.value()));
    }
    return form;
}

nlohmann::json collectParamForm(nlohmann::json document, const std::vector<ParamRowSpec> &rows,
                                const std::vector<ParamRowValue> &values) {
    if (!document.is_object()) document = nlohmann::json::object();
    // Stops at the shorter list; rows without a matching value leave the document as it is.
    for (std::size_t i = 0; i < rows.size() && i < values.size(); ++i) {
        const ParamRowSpec &row = rows[i];
        const ParamRowValue &v = values[i];
        if (row.kind == ParamEditorKind::Complex || v.value.is_null()) continue;
        // An untouched row keeps the document's value: rewriting it from the editor would round it to the editor's
        // decimals. Only what the form visibly converged goes out without being touched.
        if (!v.touched && (row.extension || !row.converged)) continue;
        // Adds the key when absent. Keys that have no row, such as the model selection's, pass
        // through unchanged.
        document[row.key] = v.value;
    }
    return document;
}

} // namespace rq6ui
