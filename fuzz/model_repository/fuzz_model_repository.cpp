// A model repository description as a center could send it, read the way the model library dialog and the window's
// storage-slot synchronisation read it: the library of a folder, then every entry's class table, version and model
// information taken over a storage document; the class table stays within a fixed multiple of its configuration.
#include "params/ModelLibrary.h"

#include "fuzz/FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    for (const bool requireVersion : {true, false}) {
        const auto listing = rq6ui::parseModelRepository(text, "Tallyform", requireVersion);
        if (!listing) continue;
        for (const nlohmann::json &entry : listing->models) {
            FUZZ_CHECK(entry.is_object());
            const auto config = entry.find("config");
            if (config == entry.end()) continue;
            const nlohmann::json classes = rq6ui::extractModelClasses(*config);
            FUZZ_CHECK(classes.is_array());
            // The table grows with the configuration, never with classes times members.
            FUZZ_CHECK(classes.dump().size() <=
                       rq6ui::kModelClassTableFactor * config->dump().size() + rq6ui::kModelClassTableFloor);
            int previous = -1;
            for (const nlohmann::json &c : classes) {
                // Every class has a usable index and name, and the table is sorted.
                FUZZ_CHECK(c["index"].is_number_integer() && c["index"].get<int>() >= previous);
                FUZZ_CHECK(c["name"].is_string() && !c["name"].get<std::string>().empty());
                previous = c["index"].get<int>();
            }
            rq6ui::modelVersionFromConfig(*config);
            const nlohmann::json params =
                rq6ui::withStorageModelConfig(nlohmann::json{{"model_path", "/m"}}, "/m", config->dump());
            FUZZ_CHECK(params.is_object() && params["model_path"] == "/m");
        }
        const auto info = rq6ui::storageModelInfo(nlohmann::json{{"model_path", ""}}, *listing);
        if (info) FUZZ_CHECK((*info)["model_classes"].is_array());
    }
    return 0;
}
