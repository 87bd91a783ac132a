// A depalletizing document as the six-face box road takes it for the active template's work area: the editor is
// accepted at once. Nothing may throw, and the document handed back differs from the one read only in the two
// corners of the active template.
#include "editors/DepthBoxOpener.h"
#include "live/ResultReaders.h"

#include "fuzz/FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using nlohmann::json;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    std::string applied;
    int editorRuns = 0, warnings = 0;
    std::vector<rq6ui::StorageTarget> slotList;
    rq6ui::DepthBoxOpenerHooks h;
    h.algorithmType = [] { return 1; };
    h.hasCloud = [](int) { return true; };
    h.subscribeDepth = [] {};
    h.leaveRectangleMode = [] {};
    h.log = [](const QString &) {};
    h.information = [](const QString &, const QString &) {};
    h.warning = [&](const QString &, const QString &) { ++warnings; };
    h.runEditor = [&](const rq6ui::DepthBoxEditRequest &) {
        ++editorRuns;
        return std::optional<rq6ui::DepthBoxValues>(rq6ui::DepthBoxValues{-1, 1, -2, 2, -3, 3});
    };
    h.askText = [](const QString &, const QString &, const QString &) { return std::optional<QString>(); };
    h.skidlensParamsJson = [&] { return text; };
    h.applySkidlensParams = [&](const std::string &out) { applied = out; };
    h.storageSlots = [&]() -> std::vector<rq6ui::StorageTarget> & { return slotList; };
    h.currentStorageSlotId = [] { return QString(); };
    h.commitStorageSlots = [] {};
    h.selectStorageSlot = [](const QString &) {};
    h.deployStorage = [] { return true; };
    h.markStorageUnsaved = [] {};
    rq6ui::openDepthBoxEditor(h);

    FUZZ_CHECK(editorRuns + warnings == 1);
    FUZZ_CHECK(applied.empty() == (editorRuns == 0));
    if (applied.empty()) return 0;
    json expected = rq6ui::parseResultJson(text);
    FUZZ_CHECK(expected.is_object());
    const json &name = expected.at("active_template");
    FUZZ_CHECK(name.is_string());
    json &entry = expected.at("templates").at(name.get<std::string>());
    FUZZ_CHECK(entry.is_object());
    entry["target_box_min"] = {-1.0, -2.0, -3.0};
    entry["target_box_max"] = {1.0, 2.0, 3.0};
    FUZZ_CHECK(rq6ui::parseResultJson(applied) == expected);
    return 0;
}
