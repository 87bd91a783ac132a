/*
 * Reads model repository listings and model configurations, and keeps the model fields of a
 * parameter document in step with the chosen model. A configuration passes through
 * extractModelClasses(), which collects the classes of the top level and of each nested head into
 * one table sorted by index. That table repeats shared parameters for each class, so its growth is
 * held to a byte budget that all heads of one configuration draw on. The functions that edit
 * parameters first remove the old model fields, so that nothing of the previous model remains
 * beside the new one.
 */
#include "params/ModelLibrary.h"

#include "app/i18n/LanguageManager.h"
#include "outside/CheckedNumbers.h"
#include "outside/OutsideJson.h"

#include <algorithm>
#include <charconv>
#include <map>

namespace rq6ui {

using nlohmann::json;

namespace {

// The order is the priority: classList() takes the first key that holds an object or an array and
// ignores the others.
constexpr const char *kClassListKeys[] = {"class_names", "index2label", "index_to_label"};
// These fields describe one model and are erased or replaced together; a new field of that sort
// belongs here too.
constexpr const char *kModelInfoKeys[] = {"model_classes", "model_config_path", "model_config_error", "model_version"};

// A member name that is a whole base-10 integer, and nothing else ("2", not "2a" or " 2").
std::optional<int> wholeIndex(const std::string &text) {
    // A minus sign is accepted, so "-3" gives -3, and appendHeadClasses() drops negative indexes
    // later; "+3" is refused.
    int value = 0;
    const char *end = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || ptr != end) return std::nullopt;
    return value;
}

// The result points into `head` and lives only as long as it; `key` is set only when a list is
// found.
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

// A type without a folder gets an empty name, which parseModelRepository() answers with nullopt.
std::string modelLibraryFolder(int algorithmType) {
    switch (algorithmType) {
    case 1: return "Skidlens";
    case 2: return "Orvale";
    case 3: return "Berthwise";
    case 5: return "Tallyform";
    default: return {};
    }
}

// Returns nullopt when the folder's section or its model array is missing, but an empty listing
// when the array is there and holds no objects. Entries that are not objects are skipped.
std::optional<ModelRepositoryListing> parseModelRepository(std::string_view description, const std::string &folder,
                                                           bool requireVersion) {
    if (folder.empty()) return std::nullopt;
    const json root = rq6outside::parseJson(description);
    if (!root.is_object()) return std::nullopt;
    const auto library = root.find(folder);
    if (library == root.end() || !library->is_object()) return std::nullopt;
    const auto version = library->find("repository_version");
    // intOf gives an optional, and an empty one also differs from 2, so a number it cannot
    // represent is refused as well.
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

// A missing key and a value of another type both give an empty text, so the caller cannot tell
// them from a stored empty string.
std::string entryText(const json &entry, const char *key) {
    if (!entry.is_object()) return {};
    const auto it = entry.find(key);
    return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// For type 3 a message with a slash or backslash, as file paths have, is replaced by a general
// text; other messages pass unchanged.
QString modelErrorText(int algorithmType, const QString &message) {
    if (algorithmType == 3 && (message.contains(QLatin1Char('/')) || message.contains(QLatin1Char('\\'))))
        return LanguageManager::translate(QStringLiteral("模型操作失败，请检查模型后重试。"));
    return message;
}

namespace {

std::size_t jsonTextSize(const json &value) {
    return rq6outside::writeJson(value).size();
}

// A name as the table writes it, quotes and escapes included: a control character is six bytes there, so the raw
// size would let a table of such names grow past its budget.
std::size_t quotedSize(const std::string &name) {
    return jsonTextSize(json(name));
}

// What one member adds to a class's parameters: the quoted key, a colon, the value and a comma.
std::size_t memberSize(const std::string &key, std::size_t valueSize) {
    return quotedSize(key) + 2 + valueSize;
}

// The budget grows with the size of the input, and the fixed floor leaves a small configuration
// enough room.
std::size_t classTableBudget(const json &config) {
    return kModelClassTableFactor * jsonTextSize(config) + kModelClassTableFloor;
}

} // namespace

// For a single head on its own: the budget is computed from this head alone and not shared with
// other calls.
void appendHeadClasses(json &result, const json &head, const std::string &headName) {
    std::size_t budget = classTableBudget(head);
    appendHeadClasses(result, head, headName, budget);
}

// Appends one row per class and lowers `budget` by what the rows are estimated to take, so the
// caller can pass the remainder to the next head. Without a class list, or with a result that is
// no array, nothing changes.
void appendHeadClasses(json &result, const json &head, const std::string &headName, std::size_t &budget) {
    if (!head.is_object() || !result.is_array()) return;
    const char *listKey = nullptr;
    const json *list = classList(head, listKey);
    if (!list) return;

    std::vector<std::pair<int, std::string>> pairs;
    if (list->is_array()) {
        for (std::size_t i = 0; i < list->size(); ++i) {
            // An element that is not a string is skipped but still counts: ["a", 5, "b"] gives
            // class 0 "a" and class 2 "b".
            const json &element = (*list)[i];
            if (element.is_string() && i <= static_cast<std::size_t>(std::numeric_limits<int>::max()))
                pairs.emplace_back(static_cast<int>(i), element.get<std::string>());
        }
    } else {
        // Both directions are understood: {"box": 2} maps a name to its index and {"2": "box"} an
        // index to its name, and each gives class 2 "box". Other members are skipped.
        for (const auto &[key, value] : list->items()) {
            if (value.is_number_integer()) {
                if (const auto index = rq6outside::intOf(value)) pairs.emplace_back(*index, key);
            } else if (value.is_string()) {
                if (const auto index = wholeIndex(key)) pairs.emplace_back(*index, value.get<std::string>());
            }
        }
    }

    // Done before the budget is divided, so that dropped pairs do not reduce the share of the
    // remaining classes.
    pairs.erase(
        std::remove_if(pairs.begin(), pairs.end(), [](const auto &p) { return p.first < 0 || p.second.empty(); }),
        pairs.end());
    const auto parameterKey = [listKey](const std::string &key) {
        return key != listKey && key != "model_type" && key != "dtype";
    };
    const std::string headLabel =
        "model classes" + (headName.empty() ? std::string() : " of " + headName.substr(0, 64));
    // The plain members go into every class: all of them, or none when together they would pass the budget.
    std::vector<std::pair<const std::string *, const json *>> shared, perClass;
    std::size_t sharedSize = 0;
    for (auto it = head.begin(); it != head.end(); ++it) {
        // Arrays are left out of the parameters altogether. Objects are taken as tables with one
        // entry per class, other values as shared by all classes.
        if (!parameterKey(it.key()) || it->is_array()) continue;
        if (it->is_object()) {
            perClass.emplace_back(&it.key(), &*it);
        } else {
            shared.emplace_back(&it.key(), &*it);
            sharedSize += memberSize(it.key(), jsonTextSize(*it));
        }
    }
    // Dividing avoids an overflow of the product and guarantees that the subtraction below cannot
    // go under zero. With a budget of 1000 and 3 classes, up to 333 shared bytes fit; 300 bytes
    // are copied and take 900 from the budget. The check for no pairs prevents a division by zero.
    const bool copyShared = pairs.empty() || sharedSize <= budget / pairs.size();
    if (copyShared) {
        budget -= sharedSize * pairs.size();
    } else {
        rq6outside::logDroppedValue(headLabel + ": " + std::to_string(pairs.size()) + " classes would each repeat " +
                                    std::to_string(sharedSize) + " bytes of shared parameters, left out");
    }
    // A per-class entry can be named by many classes at once (repeated names or indexes); its size as a member is
    // taken once.
    std::map<const json *, std::size_t> entrySizes;
    std::size_t entriesLeftOut = 0;
    std::size_t classesLeftOut = 0;
    const std::size_t headSize = quotedSize(headName);
    for (const auto &[index, name] : pairs) {
        // Each class repeats the head's name, and looks itself up in every per-class member: a long name or many
        // such members over many classes are held to the budget too.
        const std::size_t entrySize = headSize + quotedSize(name) + 64 + perClass.size();
        // The loop goes on after a class that does not fit, as a later one with a shorter name
        // still may.
        if (entrySize > budget) {
            ++classesLeftOut;
            continue;
        }
        budget -= entrySize;
        json parameters = json::object();
        const std::string indexText = std::to_string(index);
        for (const auto &[key, value] : perClass) {
            // The class name has precedence over the index: class 2 "box" looks for "box" first
            // and for "2" only when that is missing.
            auto entry = value->find(name);
            if (entry == value->end()) entry = value->find(indexText);
            if (entry == value->end()) continue;
            auto known = entrySizes.find(&*entry);
            if (known == entrySizes.end())
                known = entrySizes.emplace(&*entry, memberSize(*key, jsonTextSize(*entry))).first;
            const std::size_t size = known->second;
            if (size > budget) {
                ++entriesLeftOut;
                continue;
            }
            budget -= size;
            parameters[*key] = *entry;
        }
        if (copyShared)
            for (const auto &[key, value] : shared) parameters[*key] = *value;
        result.push_back({{"head", headName}, {"index", index}, {"name", name}, {"parameters", parameters}});
    }
    if (entriesLeftOut > 0 || classesLeftOut > 0)
        rq6outside::logDroppedValue(headLabel + ": " + std::to_string(classesLeftOut) + " classes and " +
                                    std::to_string(entriesLeftOut) +
                                    " per-class parameters beyond the table's size, left out");
}

json extractModelClasses(const json &config) {
    json result = json::array();
    if (!config.is_object()) return result;
    // One budget for the whole configuration: the top level draws on it first, then the heads in
    // key order, so a large early head leaves less for later ones.
    std::size_t budget = classTableBudget(config);
    appendHeadClasses(result, config, std::string(), budget);
    // The library's objects keep their members sorted, so this walks them in ascending key order.
    for (const auto &[key, value] : config.items())
        if (holdsClassList(value)) appendHeadClasses(result, value, key, budget);
    // A stable sort keeps that order among equal indexes: class 0 of head "a" stays before class 0
    // of head "b".
    std::stable_sort(result.begin(), result.end(),
                     [](const json &a, const json &b) { return a["index"].get<int>() < b["index"].get<int>(); });
    return result;
}

// "version" wins over "model_version". A number is returned as its JSON text, and a value of any
// other type is passed over in favour of the next key.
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

// Sets the new path and removes the details of the previous model, which would no longer match it.
// Returns nullopt when the text is no JSON object.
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
    // Erased before the configuration is parsed, so an unreadable one leaves the parameters
    // without model details and not with those of the old model.
    for (const char *key : kModelInfoKeys) params.erase(key);
    const json config = rq6outside::parseJson(configText);
    if (config.is_object()) {
        params["model_classes"] = extractModelClasses(config);
        params["model_version"] = modelVersionFromConfig(config);
        params["model_config_path"] = path + "/config.json";
    }
    return params;
}

// Looks for the first listed entry whose path equals the document's model_path and returns a copy
// of the document with the details from that entry. All four detail fields are set, with an empty
// array or text where the entry has none; nullopt means that no entry matched.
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
        // Erased even when the source lacks the key, so the target ends up with exactly the model
        // fields of the source. A source that is no object therefore just clears them.
        target.erase(key);
        if (source.is_object())
            if (const auto it = source.find(key); it != source.end()) target[key] = *it;
    }
}

} // namespace rq6ui
