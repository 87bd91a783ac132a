// A storage-slot parameter document as a camera group could send it, taken the way the storage pages take it: read
// into the editors, written back over itself, merged with deployed slots and with a fetched model, and decided as a
// fetched record.
#include "pages/stock/StorageDocument.h"
#include "pages/stock/StorageSaveState.h"
#include "live/ResultReaders.h"

#include "fuzz/FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// Read and written back with no edit, every slot entry comes back as it came: each key a stored slot object held
// keeps its value, and an entry that is no object stays as it is; slots in another shape than an object stay whole.
void checkSlotsComeBackAsTheyCame(const std::string &text, const std::string &written) {
    const rq6ui::json in = rq6ui::parseResultJson(text);
    const auto targets = in.is_object() ? in.find("storage_targets") : in.end();
    if (!in.is_object() || targets == in.end()) return;
    const rq6ui::json writtenDoc = rq6ui::parseResultJson(written);
    const rq6ui::json &out = writtenDoc.at("storage_targets");
    if (!targets->is_object()) {
        FUZZ_CHECK(out.dump() == targets->dump());
        return;
    }
    for (auto it = targets->begin(); it != targets->end(); ++it) {
        FUZZ_CHECK(out.contains(it.key()));
        const rq6ui::json &back = out.at(it.key());
        if (!it.value().is_object()) {
            FUZZ_CHECK(back.dump() == it.value().dump());
            continue;
        }
        for (auto field = it.value().begin(); field != it.value().end(); ++field)
            FUZZ_CHECK(back.contains(field.key()) && back.at(field.key()).dump() == field.value().dump());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    const auto doc = rq6ui::readStorageDocument(text);
    // Colours are what the spin boxes can hold, whatever the document said.
    if (doc)
        for (const rq6ui::StorageTarget &slot : doc->slotList)
            for (int channel : slot.color) FUZZ_CHECK(channel >= 0 && channel <= 255);
    for (int level = 1; level <= 3; ++level) {
        const std::string written =
            rq6ui::writeStorageDocument(text, doc ? doc->options : rq6ui::StorageOptions{}, doc ? doc->slotList : std::vector<rq6ui::StorageTarget>{}, level);
        const auto again = rq6ui::readStorageDocument(written);
        FUZZ_CHECK(again.has_value()); // what the pages write they read back
        if (doc) {
            checkSlotsComeBackAsTheyCame(text, written);
            FUZZ_CHECK(again->slotList.size() <= doc->slotList.size());
            // A second write over the first changes nothing: the document is stable under load and write.
            FUZZ_CHECK(rq6ui::writeStorageDocument(written, again->options, again->slotList, level) == written);
        }
    }
    // Every value named as kept says which slot holds it and what it is.
    for (const rq6ui::UneditableSlotValue &value : rq6ui::uneditableSlotValues(text))
        FUZZ_CHECK(!value.value.isEmpty());
    const std::string deployed = rq6ui::withDeployedTargets("{}", text);
    if (!deployed.empty()) FUZZ_CHECK(!rq6ui::storageTargetsDiffer(deployed, text));
    algPlatform::GrpcTypes::ParamWithPose record;
    record.params.push_back({5, text});
    record.switches.push_back({5, true, false, 0});
    const rq6ui::FetchedStorageAction action = rq6ui::decideFetchedStorage(record, true, false);
    if (action.kind == rq6ui::FetchedStorageAction::Kind::Replace) FUZZ_CHECK(action.runSettings->intervalMs > 0);
    return 0;
}
