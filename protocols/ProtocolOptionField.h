#pragma once

#include "client/CenterTypes.h"

#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>

namespace rq6protocols {

// The schema of one row of the options form, made from a field that the center registers or a built-in one.
struct ProtocolOptionField {
    QString key;
    QString label;            // source text, may be empty
    QString type;             // type name as registered
    nlohmann::json defaultValue;
    bool required = false;    // a required field is always written
    QString help;             // tooltip source text, may be empty
    QStringList choices;      // fixed values offered in a combo box
};

// A default text read as a value of the named type ("int"/"integer", "double"/"number", "bool"/"boolean", else
// text); a default that does not read as its type stays a JSON string.
nlohmann::json optionDefaultValue(const QString &type, const QString &defaultText);
// The fixed values of an option key, in order; most keys have none.
QStringList optionChoices(const QString &key);
ProtocolOptionField optionFieldFromInfo(const algPlatform::GrpcTypes::ProtocolConfigFieldInfo &info);
// Whether a stored value fits the field's type and, for integers, the key's range.
bool optionValueMatchesType(const nlohmann::json &value, const ProtocolOptionField &field);

} // namespace rq6protocols
