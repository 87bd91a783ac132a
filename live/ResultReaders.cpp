/*
 * Turns the JSON text of an algorithm result into plain structs that the display code can use
 * without touching JSON again. Volume text first loses its wrappers in volumeResultDocumentOf,
 * then parseVolumeResult picks out the regions, parseVolumeRegion their boxes and parseVolumeBox
 * the numbers of each box. Storage results take another path: readStorageSlotResult sorts the keys
 * of one object into slot codes, coverage and status text, and stockSlotStatusObject goes the
 * other way, from a code to an object. No state is kept between calls. A value of the wrong kind
 * is mostly treated as absent, so callers must look at the has_ flags, valid and the return codes
 * before using a number.
 */
#include "live/ResultReaders.h"

#include "outside/CheckedNumbers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace rq6ui {

namespace {

// Codes and states are JSON integers; one beyond int is no value, never a wrapped one.
std::optional<int> integerOf(const json &value) {
    // The kind is tested before the range, so 1.0, a JSON float, is no code although its value is
    // whole.
    if (!value.is_number_integer()) return std::nullopt;
    return rq6outside::intOf(value);
}

// Expects a number, since get<double> throws on any other kind. Unsigned is tested first because
// is_number_integer is true for unsigned values as well.
bool isZero(const json &number) {
    if (number.is_number_unsigned()) return number.get<std::uint64_t>() == 0;
    if (number.is_number_integer()) return number.get<std::int64_t>() == 0;
    return number.get<double>() == 0.0;
}

// The size test must come first: the subtraction is unsigned and would wrap for a text shorter
// than the suffix.
bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Suffixes that tie a side value to a slot, as "A1__occupancy" belongs to slot "A1". The detail
// suffix is known in two spellings.
constexpr std::string_view kOccupancy = "__occupancy";
constexpr std::string_view kDetailedInfo = "__detailed_info";
constexpr std::string_view kDetailInfo = "__detail__info";

// One unwrapping step through "result": a string is parsed, an object or array taken; false when there is nothing
// to descend into (no "result", an unparsed string, another kind).
bool descendIntoResult(json &current) {
    // The caller makes sure that `current` is an object. On false it is left as it was, so the
    // caller can still return it. A string holding a bare number also counts as a step; the
    // caller's loop then ends because `current` is no longer an object.
    auto result = current.find("result");
    if (result == current.end()) return false;
    json next;
    if (result->is_string()) {
        next = parseResultJson(result->get_ref<const std::string &>());
        if (next.is_discarded()) return false;
    } else if (result->is_object() || result->is_array()) {
        next = std::move(*result); // taken out before `current`, which owns it, is overwritten
    } else {
        return false;
    }
    current = std::move(next);
    return true;
}

} // namespace

ResultCode ResultCode::fromJson(const json &number) {
    ResultCode code;
    if (number.is_number() && !isZero(number)) code.sent = QString::fromStdString(number.dump());
    return code;
}

std::string compactJson(const json &value) {
    return rq6outside::writeJson(value);
}

// Returns the object that holds the "results" array, not the array itself, so that neighbours such
// as ret_code stay readable. For {"result":"{\"results\":\"[1]\"}"} the first pass parses the
// inner object, the second parses the string "[1]" and puts it in place, giving {"results":[1]}.
// At most four wrappers are opened; if no such array turns up, the innermost value reached is
// returned, which can be a discarded value or a bare array.
json resultArrayOf(std::string_view text) {
    json current = parseResultJson(text);
    for (int pass = 0; pass < 4 && current.is_object(); ++pass) {
        auto results = current.find("results");
        if (results != current.end()) {
            if (results->is_string()) {
                json inner = parseResultJson(results->get_ref<const std::string &>());
                if (inner.is_object()) {
                    // This assignment destroys the object that `results` points into, so the pass
                    // has to start over instead of reading on.
                    current = std::move(inner);
                    continue;
                }
                // Only the string is replaced by its parsed array; the other members of the object
                // stay. A string that gives neither an object nor an array falls through to the
                // "result" step below.
                if (inner.is_array()) {
                    *results = std::move(inner);
                    return current;
                }
            }
            if (results->is_array()) break;
        }
        if (!descendIntoResult(current)) break;
    }
    return current;
}

// Unwraps "result" up to four times but stops early at an object that already carries volume data,
// since going further would lose what stands beside it.
json volumeResultDocumentOf(std::string_view text) {
    json current = parseResultJson(text);
    for (int pass = 0; pass < 4 && current.is_object(); ++pass) {
        if (current.contains("algo") || current.contains("VX_DATA_TIME")) break;
        auto result = current.find("result");
        // Stops one level above the region map, because parseVolumeResult reads ret_code and
        // error_str from this outer object and the regions from its "result".
        if (result != current.end() && result->is_object() && isVolumeRegionMap(*result)) break;
        if (!descendIntoResult(current)) break;
    }
    return current;
}

// A failing code in the record wins, and the document is then not asked for its code or its error
// text. With record code 0 and a document ret_code of 7 the header gets 7.
ResultHeader resultHeaderOf(const algPlatform::GrpcTypes::AlgoResult &record, const json &document) {
    ResultHeader header;
    header.ret_code = record.ret_code;
    header.error_text = QString::fromStdString(record.error_str);
    if (!header.ret_code.failed() && document.is_object()) {
        auto code = document.find("ret_code");
        if (code != document.end()) header.ret_code = ResultCode::fromJson(*code);
        auto error = document.find("error_str");
        if (error != document.end() && error->is_string())
            header.error_text = QString::fromStdString(error->get_ref<const std::string &>());
    }
    // True for a discarded parse and also for a bare number, string or null.
    header.unusable = !document.is_object() && !document.is_array();
    return header;
}

// The order of the keys is the priority, and a key whose value is not an array is passed over. The
// pointer leads into `object`, so it is valid only while that value lives unchanged.
const json *boxArrayOf(const json &object) {
    if (!object.is_object()) return nullptr;
    for (const char *key : {"VX", "objects", "results", "measures", "boxes", "items"}) {
        auto it = object.find(key);
        if (it != object.end() && it->is_array()) return &*it;
    }
    return nullptr;
}

bool hasBoxArray(const json &value) {
    return boxArrayOf(value) != nullptr;
}

// One member that looks like a region is enough: {"1":{"count":2},"ret_code":0} is a map,
// {"ret_code":0} is not.
bool isVolumeRegionMap(const json &value) {
    if (!value.is_object() || value.empty()) return false;
    for (const auto &member : value.items()) {
        const json &region = member.value();
        if (region.is_object() && (hasBoxArray(region) || region.contains("count") || region.contains("ret_code")))
            return true;
    }
    return false;
}

// An array is read by position: 0 to 2 the center, 3 to 5 the sides, 6 the angle, 8 the volume and
// 9 the real volume; position 7 is not read. An object is read by name, with several names for
// each value. Center and size are taken whole or not at all, and each has_ flag tells whether its
// value was taken.
VolumeResultBox parseVolumeBox(const json &value) {
    VolumeResultBox box;
    if (value.is_array()) {
        // Read into locals first, because arrayNumberAt may have written a value before it returns
        // false, and half a center must not reach the box.
        double x = 0, y = 0, z = 0;
        if (arrayNumberAt(value, 0, x) && arrayNumberAt(value, 1, y) && arrayNumberAt(value, 2, z)) {
            box.center_x = x;
            box.center_y = y;
            box.center_z = z;
            box.has_center = true;
        }
        double l = 0, w = 0, h = 0;
        if (value.size() > 3 && arrayNumberAt(value, 3, l) && arrayNumberAt(value, 4, w) &&
            arrayNumberAt(value, 5, h)) {
            box.length = l;
            box.width = w;
            box.height = h;
            box.has_size = true;
        }
        double number = 0;
        if (arrayNumberAt(value, 6, number)) {
            box.angle = number;
            box.has_angle = true;
        }
        if (arrayNumberAt(value, 8, number)) {
            box.volume = number;
            box.has_volume = true;
        }
        // A negative real volume, such as -1, counts as absent, while 0 is a value.
        if (arrayNumberAt(value, 9, number) && number >= 0) {
            box.real_volume = number;
            box.has_real_volume = true;
        }
    } else if (value.is_object()) {
        double l = 0, w = 0, h = 0;
        if (firstFiniteNumberOf(value, {"length", "l", "dx", "size_x"}, l) &&
            firstFiniteNumberOf(value, {"width", "w", "dy", "size_y"}, w) &&
            firstFiniteNumberOf(value, {"height", "h", "dz", "size_z"}, h)) {
            box.length = l;
            box.width = w;
            box.height = h;
            box.has_size = true;
        }
        double x = 0, y = 0, z = 0;
        if (firstFiniteNumberOf(value, {"cx", "center_x", "x"}, x) &&
            firstFiniteNumberOf(value, {"cy", "center_y", "y"}, y) &&
            firstFiniteNumberOf(value, {"cz", "center_z", "z"}, z)) {
            box.center_x = x;
            box.center_y = y;
            box.center_z = z;
            box.has_center = true;
        }
        double number = 0;
        if (firstFiniteNumberOf(value, {"angle", "angle_z", "rz"}, number)) {
            box.angle = number;
            box.has_angle = true;
        }
        if (firstFiniteNumberOf(value, {"bbox_volume_mm3", "volume_mm3", "volume"}, number)) {
            box.volume = number;
            box.has_volume = true;
        }
        if (firstFiniteNumberOf(value, {"real_volume_mm3", "exact_volume_mm3"}, number) && number >= 0) {
            box.real_volume = number;
            box.has_real_volume = true;
        }
    }
    // A volume that was sent is kept; only a missing one is worked out. Sides of 200, 100 and 50
    // give 1000000.
    if (!box.has_volume && box.has_size) {
        // Finite sides can still multiply past the double range (or to infinity times 0): such a box has no volume.
        const double product = box.length * box.width * box.height;
        box.has_volume = std::isfinite(product);
        if (box.has_volume) box.volume = product;
    }
    return box;
}

// A value that is not an object gives a region with only its name. Boxes without a usable size,
// center or volume are dropped, but the count that was sent may still include them.
VolumeResultRegion parseVolumeRegion(const QString &name, const json &value) {
    VolumeResultRegion region;
    region.name = name;
    if (!value.is_object()) return region;
    auto code = value.find("ret_code");
    if (code != value.end()) region.ret_code = ResultCode::fromJson(*code);
    auto count = value.find("count");
    if (count != value.end() && count->is_number_integer()) {
        // Held within int so that sums over regions stay defined.
        const std::int64_t limit = std::numeric_limits<int>::max();
        // The unsigned case is cut to the limit before the cast, since a value above the int64
        // range would otherwise come out negative and then be taken as 0.
        const std::int64_t n = count->is_number_unsigned()
                                   ? static_cast<std::int64_t>(std::min<std::uint64_t>(count->get<std::uint64_t>(), limit))
                                   : count->get<std::int64_t>();
        // A count of -3 becomes 0 and 5000000000 becomes 2147483647.
        region.count = n < 1 ? 0 : static_cast<int>(std::min(n, limit));
    }
    if (const json *boxes = boxArrayOf(value)) {
        for (const json &element : *boxes) {
            VolumeResultBox box = parseVolumeBox(element);
            // An angle alone does not make a box: {"angle":5} is dropped.
            if (box.has_size || box.has_center || box.has_volume || box.has_real_volume)
                region.boxes.push_back(box);
        }
    }
    // The larger number wins: a count of 5 with 3 boxes stays 5, and a missing count with 3 boxes
    // becomes 3.
    region.count = std::max(region.count, static_cast<int>(region.boxes.size()));
    return region;
}

// The return code is taken from the first of these that fails: the `retCode` passed in, the
// document's own ret_code, then the regions in their sorted order. The error text is chosen apart
// from the code: the one passed in, unless it is blank.
VolumeResult parseVolumeResult(std::string_view text, const ResultCode &retCode, const std::string &errorText) {
    VolumeResult result;
    result.ret_code = retCode;
    result.error_text = QString::fromStdString(errorText).trimmed();
    const json document = volumeResultDocumentOf(text);
    if (document.is_discarded()) {
        // Text that does not parse still makes a valid result when a failing code or an error text
        // gives the user something to read.
        result.valid = result.ret_code.failed() || !result.error_text.isEmpty();
        return result;
    }
    result.valid = true;
    if (document.is_object()) {
        auto code = document.find("ret_code");
        if (!result.ret_code.failed() && code != document.end()) result.ret_code = ResultCode::fromJson(*code);
        auto error = document.find("error_str");
        if (result.error_text.isEmpty() && error != document.end() && error->is_string())
            result.error_text = QString::fromStdString(error->get_ref<const std::string &>()).trimmed();
    }

    // The regions are looked for under "result" first and then in the document itself. `map`
    // points into `document`, which must therefore outlive the loop below.
    const json *map = nullptr;
    if (document.is_object()) {
        auto nested = document.find("result");
        if (nested != document.end() && nested->is_object() && isVolumeRegionMap(*nested))
            map = &*nested;
        else if (isVolumeRegionMap(document))
            map = &document;
    }
    if (map) {
        for (const auto &member : map->items()) {
            // Members beside the regions, such as ret_code or error_str, are not objects and are
            // passed over here.
            if (member.value().is_object())
                result.regions.push_back(parseVolumeRegion(QString::fromStdString(member.key()), member.value()));
        }
    } else if (document.is_array()) {
        // A bare array of boxes is wrapped under "VX" so that parseVolumeRegion finds it as it
        // finds a named one; the single region is called "1".
        result.regions.push_back(parseVolumeRegion(QStringLiteral("1"), json{{"VX", document}}));
    } else if (hasBoxArray(document)) {
        result.regions.push_back(parseVolumeRegion(QStringLiteral("1"), document));
    }

    // The JSON object hands out its keys in text order, "10" before "2"; this puts 2 before 10.
    std::stable_sort(result.regions.begin(), result.regions.end(),
                     [](const VolumeResultRegion &a, const VolumeResultRegion &b) {
                         return numericStringLess(a.name, b.name);
                     });
    // Runs after the sort, so with region 2 failing with 5 and region 10 with 7 the result reports
    // 5.
    if (!result.ret_code.failed()) {
        for (const VolumeResultRegion &region : result.regions) {
            if (region.ret_code.failed()) {
                result.ret_code = region.ret_code;
                break;
            }
        }
    }
    return result;
}

bool isResultMetaKey(std::string_view key) {
    return key.empty() || key == "ret_code" || key == "error_str" || endsWith(key, kOccupancy) ||
           endsWith(key, kDetailedInfo) || endsWith(key, kDetailInfo);
}

// An object counts only with an integer "status". One that has just "state" or "occupied" is
// refused here, though slotStatusValue can still read it.
bool isSlotStatusEntry(const std::string &key, const json &value) {
    if (isResultMetaKey(key)) return false;
    if (value.is_boolean() || value.is_number_integer()) return true;
    if (!value.is_object()) return false;
    auto status = value.find("status");
    return status != value.end() && status->is_number_integer();
}

// A boolean gives 1 or 0. In an object the keys are tried in order until one holds a usable value,
// so {"status":"x","state":2} gives 2. `out` is left alone when the answer is false.
bool slotStatusValue(const json &value, int &out) {
    const auto take = [&out](const json &v) {
        if (v.is_boolean()) {
            out = v.get<bool>() ? 1 : 0;
            return true;
        }
        const std::optional<int> code = integerOf(v);
        if (code) out = *code;
        return code.has_value();
    };
    if (value.is_boolean() || value.is_number_integer()) return take(value);
    if (!value.is_object()) return false;
    for (const char *key : {"status", "state", "value", "occupied"}) {
        auto it = value.find(key);
        if (it != value.end() && take(*it)) return true;
    }
    return false;
}

int intValueOr(const json &object, const char *key, int fallback) {
    if (!object.is_object()) return fallback;
    auto it = object.find(key);
    if (it == object.end()) return fallback;
    return integerOf(*it).value_or(fallback);
}

// "A1__occupancy" gives "A1". A key that is nothing but the suffix gives no value, so no slot with
// an empty name comes up.
std::optional<std::string> stripKeySuffix(const std::string &key, std::string_view suffix) {
    if (key.size() <= suffix.size() || !endsWith(key, suffix)) return std::nullopt;
    return key.substr(0, key.size() - suffix.size());
}

// Numeric names come before the others, as in "2", "10", "A". Ranking the two kinds apart keeps
// the order consistent, which the sort relies on. "1" and "01" are equal, and digits beyond 64
// bits are compared as text.
bool numericStringLess(const QString &a, const QString &b) {
    bool aNumeric = false;
    bool bNumeric = false;
    const qlonglong x = a.toLongLong(&aNumeric, 10);
    const qlonglong y = b.toLongLong(&bNumeric, 10);
    if (aNumeric && bNumeric) return x < y;
    if (aNumeric != bNumeric) return aNumeric;
    return a < b;
}

// The first key that holds a number decides: {"length":"12","l":12} gives 12. A non-finite number
// ends the search with false, and `out` has then been written already, so it must be read only
// after true.
bool firstFiniteNumberOf(const json &object, std::initializer_list<const char *> keys, double &out) {
    if (!object.is_object()) return false;
    for (const char *key : keys) {
        auto it = object.find(key);
        if (it == object.end() || !it->is_number()) continue;
        out = it->get<double>();
        return std::isfinite(out);
    }
    return false;
}

bool arrayNumberAt(const json &array, std::size_t index, double &out) {
    if (!array.is_array() || index >= array.size() || !array[index].is_number()) return false;
    out = array[index].get<double>();
    return std::isfinite(out);
}

// Sorts each key by its ending: coverage, details that are skipped, or a slot. A document that is
// not an object gives an empty result.
StorageSlotResult readStorageSlotResult(const json &document) {
    StorageSlotResult result;
    if (!document.is_object()) return result;
    for (const auto &member : document.items()) {
        const std::string &key = member.key();
        const json &value = member.value();
        if (auto slotId = stripKeySuffix(key, kOccupancy)) {
            // Keys come in sorted order, "A1" before "A1__occupancy", so this value replaces a
            // coverage_percent taken from the slot's own object.
            if (value.is_number()) result.coverage[QString::fromStdString(*slotId)] = value.get<double>();
            continue;
        }
        if ((key.size() > kDetailedInfo.size() && endsWith(key, kDetailedInfo)) ||
            (key.size() > kDetailInfo.size() && endsWith(key, kDetailInfo)))
            continue;
        if (isResultMetaKey(key)) continue;
        const QString slot = QString::fromStdString(key);
        if (isSlotStatusEntry(key, value) && value.is_object()) {
            result.statusJson[slot] = compactJson(value);
            // The status is known to be an integer here, so -2 is used only when it does not fit
            // an int.
            const int status = intValueOr(value, "status", -2);
            int code = status;
            if (status > 0) {
                // Only an occupied slot is refined by its quality: 2 gives code 3 (misaligned), 3
                // gives 4 (out of bounds), 4 gives 2 (category mismatch). A missing or other
                // quality leaves plain 1.
                switch (intValueOr(value, "quality", 0)) {
                case 2: code = 3; break;
                case 3: code = 4; break;
                case 4: code = 2; break;
                default: code = 1; break;
                }
            }
            result.codes[slot] = code;
            auto coverage = value.find("coverage_percent");
            if (coverage != value.end() && coverage->is_number()) result.coverage[slot] = coverage->get<double>();
            continue;
        }
        // Bare values come here, and objects without an integer status: {"occupied":true} gives
        // code 1. They leave no entry in statusJson.
        int code = 0;
        if (slotStatusValue(value, code)) result.codes[slot] = code;
    }
    return result;
}

// The reverse of the mapping in readStorageSlotResult: code 3 becomes status 1 with quality 2,
// which reads back as 3. The two must be changed together. Negative codes are kept as the status,
// and a rule outside 0 to 2 gives a null type.
json stockSlotStatusObject(int statusCode, const json &coverage, int rule) {
    json object = json::object();
    object["type"] = (rule >= 0 && rule <= 2) ? json(rule) : json(nullptr);
    object["status"] = statusCode < 0 ? statusCode : (statusCode > 0 ? 1 : 0);
    int quality = 0;
    if (statusCode == 3) quality = 2;
    if (statusCode == 4) quality = 3;
    if (statusCode == 2) quality = 4;
    object["quality"] = quality;
    // formatObjectDetailTable takes an integer 0 with no details as "nothing detected", while null
    // gives its text for no valid result.
    object["count"] = statusCode == 0 ? json(0) : json(nullptr);
    object["coverage_percent"] = coverage;
    object["is_target"] = -1;
    object["semantic"] = json::array();
    object["detail__info"] = json::array();
    return object;
}

} // namespace rq6ui
