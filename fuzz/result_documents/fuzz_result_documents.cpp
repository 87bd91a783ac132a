// A result text as a camera group could send it, read the way the result display reads it: unwrapped to its
// result array, its header taken, and its storage-slot members read.
#include "live/ResultReaders.h"

#include "fuzz/FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    algPlatform::GrpcTypes::AlgoResult record;
    record.result_json.assign(text);
    record.error_str.assign(text.substr(0, 16)); // not necessarily UTF-8

    const rq6ui::json document = rq6ui::resultArrayOf(text);
    const rq6ui::ResultHeader header = rq6ui::resultHeaderOf(record, document);
    FUZZ_CHECK(header.unusable == (!document.is_object() && !document.is_array()));
    // a code that is not exactly 0 is a failure, whatever integer type would hold it
    if (document.is_object()) {
        const auto code = document.find("ret_code");
        if (code != document.end() && code->is_number()) FUZZ_CHECK(header.ret_code.failed() == (*code != 0));
    }

    const rq6ui::StorageSlotResult slotResult = rq6ui::readStorageSlotResult(document);
    FUZZ_CHECK(document.is_object() || (slotResult.codes.isEmpty() && slotResult.coverage.isEmpty()));
    for (auto it = slotResult.statusJson.cbegin(); it != slotResult.statusJson.cend(); ++it) {
        FUZZ_CHECK(slotResult.codes.contains(it.key()));
        // what was stored is read back as the same object
        FUZZ_CHECK(rq6ui::parseResultJson(it.value()).is_object());
        FUZZ_CHECK(!rq6ui::isResultMetaKey(it.key().toStdString()));
    }
    if (!document.is_discarded()) rq6ui::compactJson(document);
    rq6ui::volumeResultDocumentOf(text);
    return 0;
}
