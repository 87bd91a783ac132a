/*
 * Takes a received list of algorithm descriptors into the shared tables and returns the messages
 * to show for it. The list and the registration errors are replaced on each call, while names,
 * schemas and registration flags are merged in by type and outlive it. The reports hold functions
 * that refer to the tables, so the tables must outlive the reports.
 */
#include "params/AlgorithmCatalog.h"

#include "app/i18n/BackendErrors.h"
#include "app/i18n/LanguageManager.h"
#include "app/i18n/Placeholders.h"
#include "app/i18n/TextForms.h"
#include "live/ResultReaders.h"

#include <algorithm>
#include "client/AlgorithmIds.h"

namespace rq6ui {

namespace {

constexpr int kErrorLevel = 2;

} // namespace

// A blank result, including one made of spaces, falls back to the translated family name.
QString AlgorithmCatalogTables::displayName(int type) const {
    const QString name = shownAlgorithmName(type, algorithmNames.value(type), algorithmEnglishNames.value(type));
    return name.trimmed().isEmpty() ? LanguageManager::translate(algorithmFamilyName(type)) : name;
}

std::vector<int> AlgorithmCatalogTables::catalogTypes() const {
    std::vector<int> types;
    for (const auto &entry : algorithmCatalog) types.push_back(entry.algorithm_id);
    // Sorting has to come first, as unique() removes only adjacent duplicates: 7, 3, 7 becomes 3,
    // 7. Types that failed to register are included.
    std::sort(types.begin(), types.end());
    types.erase(std::unique(types.begin(), types.end()), types.end());
    return types;
}

// Removes `R` at properties.common.properties. If a level on that path is missing or no object,
// the text comes back as it was; otherwise it is serialised anew, even when there was no `R`.
std::string stripDockingSchemaRotation(const std::string &schema) {
    json doc = parseResultJson(schema);
    if (!doc.is_object()) return schema;
    const auto properties = doc.find("properties");
    if (properties == doc.end() || !properties->is_object()) return schema;
    const auto common = properties->find("common");
    if (common == properties->end() || !common->is_object()) return schema;
    const auto inner = common->find("properties");
    if (inner == common->end() || !inner->is_object()) return schema;
    inner->erase("R");
    return compactJson(doc);
}

std::vector<CatalogReport> applyAlgorithmCatalog(AlgorithmCatalogTables &tables,
                                                 const std::vector<algPlatform::GrpcTypes::AlgorithmDescriptor> &list) {
    std::vector<CatalogReport> reports;
    tables.catalogReceived = true;
    tables.algorithmCatalog = list;
    tables.algorithmRegisterErrors.clear();
    for (const auto &entry : list) {
        const int type = entry.algorithm_id;
        // A failed entry stores its error and flag, then skips the rest, so a schema or name from
        // an earlier call stays and the message can still use that name.
        if (entry.registration_failed) {
            const QString error = entry.register_error.empty() ? QStringLiteral("算法插件加载失败")
                                                               : QString::fromStdString(entry.register_error);
            tables.algorithmRegisterErrors.insert(type, error);
            tables.algorithmRegistered.insert(type, false);
            const QStringList arguments = {tables.displayName(type), localizeBackendError(error, Awaited::Nothing)};
            // One pass: a center's name that holds "%2" stays as it is.
            reports.push_back({fillPlaceholders(tr_("[ERR] 算法未注册:%1 — %2"), arguments), tr_("算法未注册"),
                               fillPlaceholders(QStringLiteral("%1 — %2"), arguments),
                               [&tables, type, error] {
                                   // Runs when the report is asked for its text again, so it picks
                                   // up the language and names of that moment instead of the
                                   // strings built above.
                                   return std::pair{tr_("算法未注册"),
                                                    fillPlaceholders(QStringLiteral("%1 — %2"),
                                                                     {tables.displayName(type), localizeBackendError(error, Awaited::Nothing)})};
                               }});
            continue;
        }
        tables.algorithmSchemas.insert(
            type, type == kDocking ? stripDockingSchemaRotation(entry.param_schema_json) : entry.param_schema_json);
        // A delivered name wins, then the one already known, then the family name. An empty name
        // therefore never overwrites an earlier one.
        if (!entry.name_zh.empty())
            tables.algorithmNames.insert(type, QString::fromStdString(entry.name_zh));
        else if (!tables.algorithmNames.contains(type))
            tables.algorithmNames.insert(type, algorithmFamilyName(type));
        if (!entry.name_en.empty()) tables.algorithmEnglishNames.insert(type, QString::fromStdString(entry.name_en));
        tables.algorithmRegistered.insert(type, true);
    }
    // Tests the merged names, not the list: after one successful registration an empty list adds
    // no report. If a first call brings two entries and both fail, three reports result.
    if (tables.algorithmNames.isEmpty())
        reports.push_back({tr_("[ERR] 中台未注册任何算法:请检查后端算法插件是否加载成功"), tr_("算法目录为空"),
                           tr_("中台一个算法都没注册成功,请检查 plugins 目录与依赖库"), [] {
                               return std::pair{tr_("算法目录为空"), tr_("中台一个算法都没注册成功,请检查 plugins 目录与依赖库")};
                           }});
    return reports;
}

} // namespace rq6ui
