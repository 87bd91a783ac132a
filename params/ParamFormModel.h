#pragma once

// The rows of the schema-driven parameter form, worked out from a schema and a parameter document without widgets:
// which keys get a row, of which kind, with which range, value and tool tip; and how the editors' values go back
// into the document. The form widget only builds what this says.

#include <nlohmann/json.hpp>

#include <QString>

#include <string>
#include <utility>
#include <vector>

namespace rq6ui {

enum class ParamEditorKind { Toggle, Integer, Number, Choice, Text, Complex };

struct ParamRowSpec {
    std::string key;
    QString labelText; // untranslated: the property's title, else the key
    QString type;      // "boolean", "integer", "number", "complex" or the schema's own type text
    ParamEditorKind kind = ParamEditorKind::Text;
    bool extension = false;
    // What the row shows differs from the document on purpose (absent or unusable value: the default; out of range:
    // clamped; a choice not listed: the first one), so the shown value is written with the next edit.
    bool converged = false;
    double minimum = 0;
    double maximum = 0;
    int decimals = 4;
    double step = 0.1;
    double number = 0;   // Integer (already whole) and Number rows
    bool checked = false;
    QString text;        // Text rows
    std::vector<std::pair<QString, QString>> choices; // (untranslated title, value text)
    // The enum's own values, parallel to `choices`: a choice goes back into the document as this value, so that an
    // enum of numbers or booleans stays one of numbers or booleans.
    std::vector<nlohmann::json> choiceValues;
    int choice = 0;
    QString toolTip;     // translated
};

struct ParamFormLayout {
    QString title; // the schema's title, untranslated; empty for none
    std::vector<ParamRowSpec> rows;
    // Index of the first extension row that follows schema rows (the section label goes above it); -1 for none.
    int extensionSectionAt = -1;
};

// Keys written by the model selection: never a row, always passed through.
bool isModelSelectionKey(const std::string &key);

// Any text to a JSON value: empty (after trimming) is {}, invalid text is discarded. Shared nesting limit.
nlohmann::json parseFormJson(const std::string &utf8);

ParamFormLayout layoutParamForm(const nlohmann::json &schema, const nlohmann::json &document);

// Display text of a JSON value: null empty, strings as they are, numbers in general format with 6 digits.
QString jsonDisplayText(const nlohmann::json &value);

// One row's state when the values are collected: the editor's value (null for none) and whether the user changed it.
struct ParamRowValue {
    nlohmann::json value;
    bool touched = false;
};

// The document with the rows written back: a touched row, and an untouched schema row whose shown value was
// converged; complex rows and untouched extension rows never. `values` runs parallel to `rows`.
nlohmann::json collectParamForm(nlohmann::json document, const std::vector<ParamRowSpec> &rows,
                                const std::vector<ParamRowValue> &values);

} // namespace rq6ui
