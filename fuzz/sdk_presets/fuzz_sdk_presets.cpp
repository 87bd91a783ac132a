// A preset file in a template folder as any tool or a damaged disk could leave it: every listed preset is a parsable
// document, no order or priority comes from an undefined conversion, and no file nested too deep is read.
#include "params/SdkPresets.h"
#include "outside/OutsideJson.h"

#include "fuzz/FuzzFiles.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <unistd.h>

namespace {

// A private sdk_presets folder, made once per process.
const std::string &folder() {
    static const std::string path = fuzzFolder("presets");
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string path = folder() + "/preset.json";
    writeFuzzFile(path, data, size);
    const QVector<rq6ui::SdkPreset> presets = rq6ui::loadSdkPresetsFrom({QString::fromStdString(folder())});
    // Preset files are read as text: carriage returns are dropped before the parse.
    std::string text(reinterpret_cast<const char *>(data), size);
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    const bool parses = !rq6outside::parseJson(text).is_discarded();
    if (!parses) FUZZ_CHECK(presets.isEmpty());
    for (const rq6ui::SdkPreset &preset : presets) {
        FUZZ_CHECK(preset.priority <= 0);
        FUZZ_CHECK(!rq6outside::parseJson(preset.json.toStdString()).is_discarded());
    }
    for (int i = 1; i < presets.size(); ++i) {
        const auto &a = presets[i - 1], &b = presets[i];
        FUZZ_CHECK(a.priority < b.priority || (a.priority == b.priority && a.order <= b.order));
    }
    return 0;
}
