// A parameter schema and a parameter document as a center and a camera group could send them (the input split at
// its first NUL byte), taken the way the parameter form takes them; and the same bytes as the configuration file
// that names the extrinsic wire unit.
#include "params/ExtrinsicWireUnit.h"
#include "params/ParamFormModel.h"

#include "fuzz/FuzzCheck.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

using nlohmann::json;

namespace {

// What the form's editor of a row holds right after loading.
json shownValue(const rq6ui::ParamRowSpec &row) {
    switch (row.kind) {
    case rq6ui::ParamEditorKind::Toggle: return row.checked;
    case rq6ui::ParamEditorKind::Integer: return int(row.number);
    case rq6ui::ParamEditorKind::Number: return row.number;
    case rq6ui::ParamEditorKind::Choice:
        return row.choiceValues.empty() ? json() : row.choiceValues[std::size_t(row.choice)];
    case rq6ui::ParamEditorKind::Text: return row.text.toStdString();
    case rq6ui::ParamEditorKind::Complex: return json();
    }
    return json();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string input(reinterpret_cast<const char *>(data), size);
    rq6ui::extrinsicWireUnitIsRadiansIn(QByteArray::fromStdString(input));

    const std::size_t split = input.find('\0');
    const json schema = rq6ui::parseFormJson(input.substr(0, split));
    const json document = rq6ui::parseFormJson(split == std::string::npos ? std::string() : input.substr(split + 1));
    const rq6ui::ParamFormLayout form = rq6ui::layoutParamForm(schema, document);

    std::vector<rq6ui::ParamRowValue> untouched, touched;
    for (const rq6ui::ParamRowSpec &row : form.rows) {
        FUZZ_CHECK(!rq6ui::isModelSelectionKey(row.key));
        FUZZ_CHECK(!row.extension || row.key != "enable");
        if (row.kind == rq6ui::ParamEditorKind::Integer || row.kind == rq6ui::ParamEditorKind::Number) {
            FUZZ_CHECK(row.minimum <= row.maximum);
            FUZZ_CHECK(row.number >= row.minimum && row.number <= row.maximum);
            FUZZ_CHECK(row.decimals >= 0 && row.decimals <= 12);
            FUZZ_CHECK(row.step > 0);
        }
        if (row.kind == rq6ui::ParamEditorKind::Choice) {
            FUZZ_CHECK(row.choiceValues.size() == row.choices.size());
            if (!row.choices.empty()) FUZZ_CHECK(row.choice >= 0 && std::size_t(row.choice) < row.choices.size());
        }
        untouched.push_back({shownValue(row), false});
        touched.push_back({shownValue(row), true});
    }
    if (!document.is_object()) return 0;
    for (const auto &values : {untouched, touched}) {
        const json out = rq6ui::collectParamForm(document, form.rows, values);
        FUZZ_CHECK(out.is_object());
        for (const rq6ui::ParamRowSpec &row : form.rows) {
            // A complex value is never rewritten, and nothing the form does not show goes away.
            if (row.kind == rq6ui::ParamEditorKind::Complex && document.contains(row.key))
                FUZZ_CHECK(out.at(row.key) == document.at(row.key));
            // A choice goes out as one of the enum's own values, of the enum's own kind, never as its text.
            if (row.kind == rq6ui::ParamEditorKind::Choice && out.contains(row.key) &&
                (!document.contains(row.key) || out.at(row.key) != document.at(row.key)))
                FUZZ_CHECK(std::find(row.choiceValues.begin(), row.choiceValues.end(), out.at(row.key)) !=
                           row.choiceValues.end());
        }
        for (const auto &item : document.items()) FUZZ_CHECK(out.contains(item.key()));
    }
    return 0;
}
