#pragma once

// The center's model library as the client reads it, and what a chosen model writes into a parameter document.
// Everything here is plain data in, plain data out; the dialog and the window only move the results to widgets.
//
// The repository description comes from the center: it is read through the shared JSON guard and every number in
// it through the checked conversions, so that a hostile or broken reply can neither crash nor wrap an index.

#include <QString>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rq6ui {

// Library folder of an algorithm type ("Skidlens", "Orvale", "Berthwise", "Tallyform"); empty when the type keeps
// no models.
std::string modelLibraryFolder(int algorithmType);

// One library of the repository description: its models in the center's order. Entries that are not objects are
// left out, since they can neither be shown by name nor chosen.
struct ModelRepositoryListing {
    std::vector<nlohmann::json> models;
};

// The library `folder` of a repository description, when the center keeps one per algorithm: the text is a JSON
// object with an object member named after the folder whose `repository_version` is 2 and whose `models` is an
// array. Anything else (including unparsable text) gives no value. The window's own synchronisation only needs the
// folder's models and passes `requireVersion` false.
std::optional<ModelRepositoryListing> parseModelRepository(std::string_view description, const std::string &folder,
                                                           bool requireVersion = true);

// A member of a model entry as text: strings as they are, anything else (missing included) empty.
std::string entryText(const nlohmann::json &entry, const char *key);

// What the dialog shows for a failure the center or the transfer reported. Docking engineers never see the center's
// paths: a message with a path separator becomes the generic text (translated); everything else stays as sent.
QString modelErrorText(int algorithmType, const QString &message);

// Class table of a model configuration: the top-level class list and those of its direct members, sorted by index.
// Every class carries the head's plain members in its parameters, so a configuration with many classes and many
// members would give a table of classes times members (hundreds of megabytes from a configuration of a hundred
// kilobytes). The parameters of one configuration share a budget of kModelClassTableFactor times its JSON text
// plus kModelClassTableFloor bytes: a head whose shared members would pass it leaves them out of every class, a
// per-class entry that would pass it is left out, and each such cut is logged.
constexpr std::size_t kModelClassTableFactor = 8;
constexpr std::size_t kModelClassTableFloor = 256 * 1024;
nlohmann::json extractModelClasses(const nlohmann::json &config);
// Appends the classes of one head object (the configuration or one of its members) to `result`, within a budget of
// its own (the three-argument form) or the one `budget` holds, which it lowers by what it copies.
void appendHeadClasses(nlohmann::json &result, const nlohmann::json &head, const std::string &headName);
void appendHeadClasses(nlohmann::json &result, const nlohmann::json &head, const std::string &headName,
                       std::size_t &budget);
// Version of a model configuration: `version`, else `model_version`; strings as they are, numbers as JSON text.
std::string modelVersionFromConfig(const nlohmann::json &config);

// A chosen model written into a generic parameter document (depalletizing, human safety, docking without its
// editor): the earlier model keys go, `model_path` takes the path. Gives no value when the text is not an object.
std::optional<std::string> withChosenModelPath(std::string_view paramsText, const std::string &path);

// The storage-slot document after a model choice: the four model-information keys are replaced from `configText`
// when it is an object (class table, version, configuration path), else left out.
nlohmann::json withStorageModelConfig(nlohmann::json params, const std::string &path, std::string_view configText);

// The model information the repository publishes for the storage document's `model_path`, as a copy of the document
// carrying it; no value when no entry of `listing` has that path.
std::optional<nlohmann::json> storageModelInfo(const nlohmann::json &params, const ModelRepositoryListing &listing);

// The four model-information keys of `source` over `target` (removed where `source` has none).
void replaceModelInfo(nlohmann::json &target, const nlohmann::json &source);

} // namespace rq6ui

namespace rq6ui {

// What the model library dialog was opened for; every handler of the dialog and a model choice check it against
// the window's state now, so that a dialog left open across a reconnection or an algorithm switch changes nothing.
struct ModelDialogContext {
    int algorithmType = 0;
    bool docking = false;
    std::string folder;
    std::uint64_t epoch = 0;
    int cameraIndex = -1;
    std::uint64_t storageGeneration = 0;
};

} // namespace rq6ui
