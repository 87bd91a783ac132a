/*
 * Turns registered option fields into the schema that the options form works with, and judges
 * stored values against it. Type names are folded to one spelling first, so that reading a default
 * and checking a value agree on what a type is. Choices and integer limits come from tables keyed
 * by the option's key and not from the registered field. No state is kept between calls.
 */
#include "protocols/ProtocolOptionField.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

namespace rq6protocols {

using nlohmann::json;

namespace {

// Outer spaces and letter case are ignored, so " Integer " gives "int". A name outside the three
// aliases comes back lower-cased, and the callers treat an unknown one as text.
QString typeKind(const QString &type)
{
    const QString kind = type.trimmed().toLower();
    if (kind == QLatin1String("integer"))
        return QStringLiteral("int");
    if (kind == QLatin1String("number"))
        return QStringLiteral("double");
    if (kind == QLatin1String("boolean"))
        return QStringLiteral("bool");
    return kind;
}

// Both limits are inclusive. The spin boxes of the options form have their own copy of these
// numbers, and the two must stay equal.
void integerRange(const QString &key, long long &low, long long &high)
{
    if (key == QLatin1String("slot_count")) {
        low = 1;
        high = 6;
    } else if (key == QLatin1String("template_width")) {
        low = 0;
        high = 1024;
    } else if (key == QLatin1String("max_http_body_bytes")) {
        low = 1;
        high = 1048576;
    } else {
        low = -1000000000LL;
        high = 1000000000LL;
    }
}

} // namespace

json optionDefaultValue(const QString &type, const QString &defaultText)
{
    const QString kind = typeKind(type);
    const std::string text = defaultText.toStdString();
    if (kind == QLatin1String("int") || kind == QLatin1String("double")) {
        if (text.empty())
            return kind == QLatin1String("int") ? json(0) : json(0.0);
        char *end = nullptr;
        // strtoll and strtod set errno only on failure, so an old ERANGE would otherwise spoil a
        // good value.
        errno = 0;
        if (kind == QLatin1String("int")) {
            const long long value = std::strtoll(text.c_str(), &end, 10);
            // `end` moves once a number has been read at the start, so "12" gives 12 while "abc"
            // stays text. A number too large for long long stays text as well. The key's range is
            // not applied here.
            if (end != text.c_str() && errno != ERANGE)
                return json(static_cast<int64_t>(value));
        } else {
            const double value = std::strtod(text.c_str(), &end);
            // strtod also accepts "inf" and "nan", which JSON cannot express as numbers, so they
            // stay text.
            if (end != text.c_str() && errno != ERANGE && std::isfinite(value))
                return json(value);
        }
        return json(text);
    }
    // The comparison is exact: "True" gives false.
    if (kind == QLatin1String("bool"))
        return json(defaultText == QLatin1String("true") || defaultText == QLatin1String("1"));
    return json(text);
}

QStringList optionChoices(const QString &key)
{
    if (key == QLatin1String("mode"))
        return {QStringLiteral("push"), QStringLiteral("serve")};
    if (key == QLatin1String("wrap_mode"))
        return {QStringLiteral("wrapped"), QStringLiteral("raw")};
    if (key == QLatin1String("alg_result_send_mode"))
        return {QStringLiteral("change"), QStringLiteral("continuous")};
    if (key == QLatin1String("request_framing"))
        return {QStringLiteral("raw"), QStringLiteral("delimiter")};
    if (key == QLatin1String("coordinate_system"))
        return {QStringLiteral("right_hand"), QStringLiteral("left_hand")};
    return {};
}

ProtocolOptionField optionFieldFromInfo(const algPlatform::GrpcTypes::ProtocolConfigFieldInfo &info)
{
    ProtocolOptionField field;
    field.key = QString::fromStdString(info.key);
    field.label = QString::fromStdString(info.label);
    field.type = QString::fromStdString(info.type);
    field.defaultValue = optionDefaultValue(field.type, QString::fromStdString(info.default_value));
    field.required = info.required;
    field.help = QString::fromStdString(info.help);
    field.choices = optionChoices(field.key);
    return field;
}

bool optionValueMatchesType(const json &value, const ProtocolOptionField &field)
{
    const QString kind = typeKind(field.type);
    if (kind == QLatin1String("bool"))
        return value.is_boolean();
    if (kind == QLatin1String("int")) {
        long long low = 0;
        long long high = 0;
        integerRange(field.key, low, high);
        // is_number_integer is also true for unsigned values, so these must be tested first. Read
        // as int64_t, 18446744073709551615 would turn into -1 and pass the default range. For
        // slot_count, 0 passes the upper limit 6 but fails the lower limit 1.
        if (value.is_number_unsigned()) {
            const auto v = value.get<uint64_t>();
            return v <= static_cast<uint64_t>(high) && (low <= 0 || v >= static_cast<uint64_t>(low));
        }
        if (value.is_number_integer()) {
            const auto v = value.get<int64_t>();
            return v >= low && v <= high;
        }
        return false;
    }
    if (kind == QLatin1String("double")) {
        if (!value.is_number())
            return false;
        const double v = value.get<double>();
        return std::isfinite(v) && v >= -1e12 && v <= 1e12;
    }
    return value.is_string();
}

} // namespace rq6protocols
