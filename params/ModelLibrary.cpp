#include "params/ModelLibrary.h"

#include "app/i18n/LanguageManager.h"
#include "outside/CheckedNumbers.h"
#include "outside/OutsideJson.h"

#include <algorithm>
#include <charconv>

namespace rq6ui {

using nlohmann::json;

namespace {

constexpr const char *kClassListKeys[] = {"class_names", "index2label", "index_to_label"};
constexpr const char *kModelInfoKeys[] = {"model_classes", "model_config_path", "model_config_error", "model_version"};

// A member name that is a whole base-10 integer, and nothing else ("2", not "2a" or " 2").
std::optional<int> wholeIndex(const std::string &text) {
    int value = 0;
    const char *end = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || ptr != end) return std::nullopt;
    return value;
}

const json *classList(const json &head, const char *&key) {
    for (const char *candidate : kClassListKeys) {
        const auto it = head.find(candidate);
        if (it != head.end() && (it->is_object() || it->is_array())) {
            key = candidate;
            return &*it;
        }
    }
    return nullptr;
}

bool holdsClassList(const json &value) {
    return value.is_object() && std::any_of(std::begin(kClassListKeys), std::end(kClassListKeys),
                                            [&](const char *key) { return value.contains(key); });
}

} // namespace

std::string modelLibraryFolder(int algorithmType) {
    switch (algorithmType) {
    case 1: return "Skidlens";
    case 2: return "Orvale";
    case 3: return "Berthwise";
    case 5: return "Tallyform";
    default: return {};
    }
}

std::optional<ModelRepositoryListing> parseModelRepository(std::string_view description, const std::string &folder,
                                                           bool requireVersion) {
    if (folder.empty()) return std::nullopt;
    const json root = rq6outside::parseJson(description);
    if (!root.is_object()) return std::nullopt;
    const auto library = root.find(folder);
    if (library == root.end() || !library->is_object()) return std::nullopt;
    const auto version = library->find("repository_version");
    if (requireVersion &&
        (version == library->end() || !version->is_number_integer() || rq6outside::intOf(*version) != 2))
        return std::nullopt;
    const auto models = library->find("models");
    if (models == library->end() || !models->is_array()) return std::nullopt;
    ModelRepositoryListing listing;
    for (const json &entry : *models)
        if (entry.is_object()) listing.models.push_back(entry);
    return listing;
}

std::string entryText(const json &entry, const char *key) {
    if (!entry.is_object()) return {};
    const auto it = entry.find(key);
    return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
}

QString modelErrorText(int algorithmType, const QString &message) {
    if (algorithmType == 3 && (message.contains(QLatin1Char('/')) || message.contains(QLatin1Char('\\'))))
        return LanguageManager::translate(QStringLiteral("模型操作失败，请检查模型后重试。"));
    return message;
}

void appendHeadClasses(json &result, const json &head, const std::string &headName) {
    if (!head.is_object() || !result.is_array()) return;
    const char *listKey = nullptr;
    const json *list = classList(head, listKey);
    if (!list) return;

    std::vector<std::pair<int, std::string>> pairs;
    if (list->is_array()) {
        for (std::size_t i = 0; i < list->size(); ++i) {
            const json &element = (*list)[i];
            if (element.is_string() && i <= static_cast<std::size_t>(std::numeric_limits<int>::max()))
                pairs.emplace_back(static_cast<int>(i), element.get<std::string>());
        }
    } else {
        for (const auto &[key, value] : list->items()) {
            if (value.is_number_integer()) {
                if (const auto index = rq6outside::intOf(value)) pairs.emplace_back(*index, key);
            } else if (value.is_string()) {
                if (const auto index = wholeIndex(key)) pairs.emplace_back(*index, value.get<std::string>());
            }
        }
    }

    for (const auto &[index, name] : pairs) {
        if (index < 0 || name.empty()) continue;
        json parameters = json::object();
        for (const auto &[key, value] : head.items()) {
            if (key == listKey || key == "model_type" || key == "dtype") continue;
            if (value.is_object()) {
                if (const auto byName = value.find(name); byName != value.end())
                    parameters[key] = *byName;
                else if (const auto byIndex = value.find(std::to_string(index)); byIndex != value.end())
                    parameters[key] = *byIndex;
            } else if (!value.is_array()) {
                parameters[key] = value;
            }
        }
        result.push_back({{"head", headName}, {"index", index}, {"name", name}, {"parameters", parameters}});
    }
}

json extractModelClasses(const json &config) {
    json result = json::array();
    if (!config.is_object()) return result;
    appendHeadClasses(result, config, std::string());
    // The library's objects keep their members sorted, so this walks them in ascending key order.
    for (const auto &[key, value] : config.items())
        if (holdsClassList(value)) appendHeadClasses(result, value, key);
    std::stable_sort(result.begin(), result.end(),
                     [](const json &a, const json &b) { return a["index"].get<int>() < b["index"].get<int>(); });
    return result;
}

std::string modelVersionFromConfig(const json &config) {
    if (!config.is_object()) return {};
    for (const char *key : {"version", "model_version"}) {
        const auto it = config.find(key);
        if (it == config.end()) continue;
        if (it->is_string()) return it->get<std::string>();
        if (it->is_number()) return rq6outside::writeJson(*it);
    }
    return {};
}

std::optional<std::string> withChosenModelPath(std::string_view paramsText, const std::string &path) {
    json params = rq6outside::parseJson(paramsText);
    if (!params.is_object()) return std::nullopt;
    for (const char *key : {"model", "model_classes", "model_version", "model_config_error", "model_config_path"})
        params.erase(key);
    params["model_path"] = path;
    return rq6outside::writeJson(params);
}

json withStorageModelConfig(json params, const std::string &path, std::string_view configText) {
    if (!params.is_object()) return params;
    for (const char *key : kModelInfoKeys) params.erase(key);
    const json config = rq6outside::parseJson(configText);
    if (config.is_object()) {
        params["model_classes"] = extractModelClasses(config);
        params["model_version"] = modelVersionFromConfig(config);
        params["model_config_path"] = path + "/config.json";
    }
    return params;
}

std::optional<json> storageModelInfo(const json &params, const ModelRepositoryListing &listing) {
    if (!params.is_object()) return std::nullopt;
    const std::string wanted = entryText(params, "model_path");
    for (const json &entry : listing.models) {
        const std::string path = entryText(entry, "path");
        if (path != wanted) continue;
        json info = params;
        const auto classes = entry.find("classes");
        info["model_classes"] = classes != entry.end() && classes->is_array() ? *classes : json::array();
        info["model_version"] = entryText(entry, "version");
        info["model_config_error"] = entryText(entry, "error");
        info["model_config_path"] = path + "/config.json";
        return info;
    }
    return std::nullopt;
}

void replaceModelInfo(json &target, const json &source) {
    if (!target.is_object()) return;
    for (const char *key : kModelInfoKeys) {
        target.erase(key);
        if (source.is_object())
            if (const auto it = source.find(key); it != source.end()) target[key] = *it;
    }
}

} // namespace rq6ui
