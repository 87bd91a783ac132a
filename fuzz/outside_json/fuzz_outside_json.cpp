// Any text as outside JSON: the one parse never throws or recurses past its limit, a parsed value written and read
// again is the same value nested as deep as the text was, and numbers into integers are checked conversions.
#include "outside/CheckedNumbers.h"
#include "outside/OutsideJson.h"

#include "fuzz/FuzzCheck.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

using nlohmann::json;

namespace {

// Every number of a value read into integers: a value given is the number truncated toward zero.
void checkNumbers(const json &value) {
    if (value.is_number()) {
        const double d = value.get<double>();
        if (const auto i = rq6outside::intOf(value))
            FUZZ_CHECK(value.is_number_float() ? std::trunc(d) == double(*i) : true);
        if (const auto w = rq6outside::int64Of(d)) FUZZ_CHECK(std::fabs(d - double(*w)) < 1.0 || std::fabs(d) >= 9e15);
        (void)rq6outside::uint64Of(d);
        return;
    }
    if (value.is_structured())
        for (const json &member : value) checkNumbers(member);
    if (value.is_object()) (void)rq6outside::intMemberOr(value, "order", 100);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    std::string error;
    const json value = rq6outside::parseJson(text, error);
    FUZZ_CHECK(value.is_discarded() == !error.empty());
    FUZZ_CHECK(rq6outside::parseJson(text).is_discarded() == value.is_discarded());
    if (value.is_discarded()) {
        if (std::memchr(data, 0, size) == nullptr && rq6outside::textNesting(text) <= rq6outside::kMaxJsonNesting)
            FUZZ_CHECK(json::parse(text.begin(), text.end(), nullptr, false, false).is_discarded());
        return 0;
    }
    const int depth = rq6outside::valueNesting(value);
    FUZZ_CHECK(depth <= rq6outside::kMaxJsonNesting);
    FUZZ_CHECK(depth == rq6outside::textNesting(text));
    for (const int indent : {-1, 2}) {
        const json again = rq6outside::parseJson(rq6outside::writeJson(value, indent));
        // Strings that are not UTF-8 are written replaced; everything else reads back as it was.
        FUZZ_CHECK(!again.is_discarded());
        FUZZ_CHECK(rq6outside::valueNesting(again) == depth);
        try {
            (void)value.dump(); // throws only for a string that is not UTF-8
            FUZZ_CHECK(again == value);
        } catch (const json::type_error &) {
        }
    }
    checkNumbers(value);
    return 0;
}
