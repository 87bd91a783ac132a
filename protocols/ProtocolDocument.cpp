/*
 * Brings a protocol configuration from older layouts into the one stored shape and checks it.
 * normalizeConfigRoot does this on a working copy: it rejects ambiguous layouts, lets
 * normalizeCollections rename and regroup members, runs validateEntry on each entry and finally
 * measures the nesting. The order matters, because validation looks for the migrated names, such
 * as listen_port on a trigger, and not for the older ones. resolveTransport stands beside that
 * path: it leaves the entry unchanged and works out which transport, codec and port the entry
 * amounts to. Apart from constant tables, nothing is kept between calls.
 */
#include "protocols/ProtocolDocument.h"

#include "protocols/ProtocolJson.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace rq6protocols {

using nlohmann::json;

namespace {

// The const operator[] of nlohmann::json is undefined for a missing key, so the validators ask
// here before they index. On a value that is not an object, find returns end() and the answer is
// false.
bool has(const json &object, const char *key) { return object.find(key) != object.end(); }

// Reads an optional sign and decimal digits filling the whole text. Too large a magnitude still reads, saturated,
// so that the caller reports it as out of range rather than as not a number.
bool readDecimal(const std::string &text, bool allowSign, int64_t &value)
{
    size_t i = 0;
    bool negative = false;
    if (allowSign && i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // Nothing follows the optional sign, so an empty text, "+" and "-" are refused; value is left
    // untouched.
    if (i == text.size())
        return false;
    uint64_t magnitude = 0;
    bool saturated = false;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
        // Tests before multiplying, as unsigned arithmetic would wrap silently. With magnitude
        // 1844674407370955161 a further 5 gives exactly the uint64_t maximum, while a 6 saturates.
        // The loop still runs on to the end, so a stray letter after too many digits makes the
        // text not a number.
        if (magnitude > (std::numeric_limits<uint64_t>::max() - digit) / 10)
            saturated = true;
        else
            magnitude = magnitude * 10 + digit;
    }
    constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    // The magnitude 9223372036854775808 exceeds kMax, yet with a minus sign it is exactly the
    // int64_t minimum, so the saturated result is also the right one there.
    if (saturated || magnitude > kMax)
        value = negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    else
        value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

// An integer member as a signed value, unsigned values above the signed range saturated.
int64_t integerValue(const json &value)
{
    // A plain cast would turn 18446744073709551615 into -1. Saturated, it stays a huge positive
    // number, and inRange rejects it against an upper bound such as 65535.
    if (value.is_number_unsigned()) {
        const auto u = value.get<uint64_t>();
        return u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                              : static_cast<int64_t>(u);
    }
    return value.get<int64_t>();
}

bool inRange(const json &value, int64_t low, int64_t high)
{
    const int64_t v = integerValue(value);
    return v >= low && v <= high;
}

// Fills one list from its singular member, or an empty list, and migrates the list's entries.
void normalizeList(json &document, const char *plural, const char *singular, int direction)
{
    // An existing plural list wins and the singular member is then not looked at.
    // normalizeConfigRoot refuses documents that have both before it gets here.
    if (!has(document, plural)) {
        auto single = document.find(singular);
        if (single != document.end()) {
            // The value is copied before the erase, which invalidates the iterator. It is wrapped
            // as a single element whatever its type: {"trigger": {...}} becomes {"triggers":
            // [{...}]}, and a singular member that holds an array becomes a nested array, which
            // validateEntry later rejects as a non-object entry.
            json list = json::array();
            list.push_back(*single);
            document.erase(single);
            document[plural] = std::move(list);
        } else {
            document[plural] = json::array();
        }
    }
    json &list = document[plural];
    if (list.is_array()) {
        for (auto &entry : list)
            normalizeEntry(entry, direction);
    }
}

// Accepts a JSON integer in the int32_t range, negative ones included, or a string of plain digits
// with blanks around it. Since the string form allows no sign, "-5" is reported as not numeric,
// and only the upper bound needs a check after reading.
bool validateAlgorithmType(const json &value, std::string &error)
{
    static const char *outside = "options.algorithm_type is outside the integer range";
    if (value.is_number_integer()) {
        if (!inRange(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max())) {
            error = outside;
            return false;
        }
        return true;
    }
    if (value.is_string()) {
        int64_t number = 0;
        if (!readDecimal(trimAscii(value.get<std::string>()), false, number)) {
            error = "options.algorithm_type must be a numeric string";
            return false;
        }
        if (number > std::numeric_limits<int32_t>::max()) {
            error = outside;
            return false;
        }
        return true;
    }
    error = "options.algorithm_type must be an integer or numeric string";
    return false;
}

// Strings may carry a sign here, so "+8080" is accepted and "-1" is reported as out of range
// instead of as not an integer. A number too long for int64_t arrives saturated and fails the same
// range check. A JSON float such as 80.0 is refused.
bool validateTargetPort(const json &value, std::string &error)
{
    int64_t port = 0;
    if (value.is_number_integer())
        port = integerValue(value);
    else if (!value.is_string() || !readDecimal(trimAscii(value.get<std::string>()), true, port)) {
        error = "options.target_port must be an integer";
        return false;
    }
    if (port < 1 || port > 65535) {
        error = "options.target_port is outside 1..65535";
        return false;
    }
    return true;
}

} // namespace

// Holds both current and older member names, because normalizeEntry never moves a member listed
// here into options. A direction other than kTriggerDirection selects the publisher set. The sets
// are function statics, so the returned reference stays valid.
const std::set<std::string> &entryKeys(int direction)
{
    static const std::set<std::string> trigger = {"name",        "protocol", "type",       "listen_host",
                                                  "host",        "listen_port", "port",     "enabled",
                                                  "timeout_ms",  "default_target", "options"};
    static const std::set<std::string> publisher = {"name",    "protocol",   "type",           "host",    "port",
                                                    "send_port", "enabled",  "timeout_ms", "line_delimiter", "options"};
    return direction == kTriggerDirection ? trigger : publisher;
}

// A member found at entry level is moved into options when it is listed here and not in entryKeys.
// That is why default_target stays on a trigger but moves into the options of a publisher. A
// member in neither set stays where it is.
const std::set<std::string> &optionKeys(int direction)
{
    static const std::set<std::string> trigger = {
        "algorithm_type",    "codec_type",          "request_framing",          "response_mode", "raw_payload_mode",
        "payload_field",     "response_template",   "slot_count",               "template_width",
        "respect_request_bag_num", "coordinate_system", "output_coordinate_system", "max_request_bytes"};
    static const std::set<std::string> publisher = {
        "algorithm_type",  "codec_type",     "mode",           "command",           "wrap_mode",
        "default_target",  "endpoint",       "max_http_body_bytes", "modbus_port",  "slave_id",
        "start_address",   "max_registers",  "target_ip",      "target_port",       "interface_name",
        "alive_interface", "time_interface", "sensor_id",      "supplier_id",       "target_algo",
        "alg_result_send_mode", "uptime_interval", "time_sync_interval", "time_sync_set_system", "high_hysteresis",
        "report_dimensions", "report_height", "min_length",    "min_width",         "min_height",
        "tally_form_path"};
    return direction == kTriggerDirection ? trigger : publisher;
}

// All changes are made on a copy, and root is assigned only after the last check, so a failed call
// leaves the caller's document intact. With a result_dispatcher wrapper, the wrapper's content
// becomes the new root, and other top-level members beside it are not carried over.
bool normalizeConfigRoot(json &root, std::string &error)
{
    error.clear();
    if (!root.is_object()) {
        error = "configuration root must be an object";
        return false;
    }
    json work;
    auto wrapper = root.find("result_dispatcher");
    if (wrapper != root.end()) {
        if (!wrapper->is_object()) {
            error = "result_dispatcher wrapper must be an object";
            return false;
        }
        // With a wrapper present, protocol members outside it would be dropped when root is
        // replaced, so such a mix is refused up front.
        for (const char *key :
             {"publishers", "publisher", "triggers", "trigger", "send_port", "publisher_port", "listen_port"}) {
            if (has(root, key)) {
                error = "wrapped and top-level protocol fields cannot coexist";
                return false;
            }
        }
        work = *wrapper;
    } else {
        work = root;
    }
    // Must run before normalizeCollections, which would otherwise keep the plural list and leave
    // the singular member in the document unread.
    if ((has(work, "publishers") && has(work, "publisher")) || (has(work, "triggers") && has(work, "trigger"))) {
        error = "singular and plural protocol collections cannot coexist";
        return false;
    }
    if (has(work, "send_port") || has(work, "publisher_port") || has(work, "listen_port")) {
        error = "legacy simplified root configuration requires the advanced editor";
        return false;
    }
    // Afterwards both lists exist, so {} becomes two empty arrays. The checks below catch a plural
    // member that was already there with another type, such as null or an object.
    normalizeCollections(work);
    if (!work["triggers"].is_array()) {
        error = "triggers must be an array";
        return false;
    }
    if (!work["publishers"].is_array()) {
        error = "publishers must be an array";
        return false;
    }
    for (const auto &[list, direction] :
         {std::pair<const char *, int>{"triggers", kTriggerDirection}, {"publishers", kPublisherDirection}}) {
        const json &entries = work[list];
        for (size_t i = 0; i < entries.size(); ++i) {
            std::string message;
            if (!validateEntry(entries[i], direction, message)) {
                // Only the first problem is reported, with the zero-based position of the entry,
                // for example "triggers[0]: listen_port is outside 1..65535".
                error = std::string(list) + "[" + std::to_string(i) + "]: " + message;
                return false;
            }
        }
    }
    // A singular list becomes an array and options move into an object: the stored shape can nest deeper than the
    // text that came in, and a saved document must read back.
    if (rq6outside::valueNesting(work) > kMaxProtocolJsonDepth) {
        error = "configuration nests deeper than " + std::to_string(kMaxProtocolJsonDepth) + " levels";
        return false;
    }
    root = std::move(work);
    return true;
}

// Works in place and can be repeated: a second run finds no older names left and changes nothing.
void normalizeCollections(json &document)
{
    if (!document.is_object())
        return;
    normalizeList(document, "triggers", "trigger", kTriggerDirection);
    normalizeList(document, "publishers", "publisher", kPublisherDirection);
}

// Renames come first, then options is created if absent, then stray option members are moved into
// it. If options exists but is not an object, the entry keeps its renames and validateEntry
// reports the wrong type.
void normalizeEntry(json &entry, int direction)
{
    if (!entry.is_object())
        return;
    // The current name wins when both are present, and the older one is erased either way. A
    // trigger with listen_port 9100 and port 9000 ends up with listen_port 9100 alone.
    auto moveIfMissing = [&entry](const char *to, const char *from) {
        if (!has(entry, to) && has(entry, from))
            entry[to] = entry[from];
        entry.erase(from);
    };
    moveIfMissing("name", "protocol");
    if (direction == kTriggerDirection) {
        moveIfMissing("listen_host", "host");
        moveIfMissing("listen_port", "port");
    } else {
        moveIfMissing("port", "send_port");
    }
    if (!has(entry, "options"))
        entry["options"] = json::object();
    json &options = entry["options"];
    if (!options.is_object())
        return;
    const auto &ownKeys = entryKeys(direction);
    const auto &movable = optionKeys(direction);
    // The keys are collected first because erasing from the object during the loop would
    // invalidate its iterator.
    std::vector<std::string> moving;
    for (auto it = entry.begin(); it != entry.end(); ++it) {
        if (!ownKeys.count(it.key()) && movable.count(it.key()))
            moving.push_back(it.key());
    }
    // A value at entry level replaces one of the same key already in options. The options
    // reference survives the erases, since nlohmann::json keeps object members in a std::map by
    // default.
    for (const auto &key : moving) {
        options[key] = std::move(entry[key]);
        entry.erase(key);
    }
}

// With required set, the member must exist and hold more than blanks. Otherwise it may be absent
// or blank, but if present it must still be a string.
bool requireStringField(const json &entry, const std::string &key, bool required, std::string &error)
{
    auto member = entry.find(key);
    if (member == entry.end()) {
        if (required) {
            error = key + " is required";
            return false;
        }
        return true;
    }
    if (!member->is_string()) {
        error = key + " must be a string";
        return false;
    }
    if (required && trimAscii(member->get<std::string>()).empty()) {
        error = key + " must not be empty";
        return false;
    }
    return true;
}

// Expects an entry that has been through normalizeEntry: a trigger's port is checked as
// listen_port and not under the older name port. It stops at the first failure and leaves that one
// message in error.
bool validateEntry(const json &entry, int direction, std::string &error)
{
    if (!entry.is_object()) {
        error = "protocol entry must be an object";
        return false;
    }
    if (!requireStringField(entry, "name", true, error) || !requireStringField(entry, "type", true, error))
        return false;
    if (has(entry, "enabled") && !entry["enabled"].is_boolean()) {
        error = "enabled must be a boolean";
        return false;
    }
    if (has(entry, "timeout_ms")) {
        const json &timeout = entry["timeout_ms"];
        if (!timeout.is_number_integer()) {
            error = "timeout_ms must be an integer";
            return false;
        }
        if (!inRange(timeout, 1, 60000)) {
            error = "timeout_ms is outside 1..60000";
            return false;
        }
    }
    const bool hasOptions = has(entry, "options");
    if (hasOptions && !entry["options"].is_object()) {
        error = "options must be an object";
        return false;
    }
    const bool trigger = direction == kTriggerDirection;
    if (hasOptions) {
        const json &options = entry["options"];
        if (trigger) {
            if (has(options, "codec_type") && !options["codec_type"].is_string()) {
                error = "options.codec_type must be a string";
                return false;
            }
            if (has(options, "algorithm_type") && !validateAlgorithmType(options["algorithm_type"], error))
                return false;
        } else if (entry["type"].is_string()) {
            const std::string kind = asciiLower(trimAscii(entry["type"].get<std::string>()));
            // A target_port is checked only if port is absent or 9001, the value
            // publisherEndpointPort also takes as "not given". With port 9100, the content of
            // target_port is not examined.
            const bool platformPort =
                !has(entry, "port") || (entry["port"].is_number_integer() && integerValue(entry["port"]) == 9001);
            if ((kind == "korvane" || kind == "korvane_tallyform") && platformPort && has(options, "target_port") &&
                !validateTargetPort(options["target_port"], error))
                return false;
        }
    }
    const std::string hostKey = trigger ? "listen_host" : "host";
    const std::string portKey = trigger ? "listen_port" : "port";
    if (!requireStringField(entry, hostKey, false, error))
        return false;
    if (has(entry, portKey.c_str())) {
        const json &port = entry[portKey];
        if (!port.is_number_integer()) {
            error = portKey + " must be an integer";
            return false;
        }
        if (!inRange(port, 1, 65535)) {
            error = portKey + " is outside 1..65535";
            return false;
        }
    }
    return requireStringField(entry, trigger ? "default_target" : "line_delimiter", false, error);
}

// Accepts entries that were never validated: a non-object yields the defaults, with port 9000, and
// members of the wrong type are ignored.
ProtocolTransportInfo resolveTransport(const json &entry)
{
    ProtocolTransportInfo info;
    if (!entry.is_object())
        return info;
    auto text = [&entry](const char *key) {
        auto member = entry.find(key);
        return member != entry.end() && member->is_string() ? member->get<std::string>() : std::string();
    };
    info.transport = connectionTransportAlias(text("type"));
    const std::string name = text("name");
    bool codecGiven = false;
    auto options = entry.find("options");
    if (options != entry.end() && options->is_object()) {
        auto codec = options->find("codec_type");
        if (codec != options->end() && codec->is_string()) {
            info.codec = codec->get<std::string>();
            codecGiven = true;
        }
    }
    auto port = entry.find("listen_port");
    // Clamping keeps the narrowing to int well defined. The range 1..65535 is not enforced here,
    // so the result may lie outside it.
    if (port != entry.end() && port->is_number_integer())
        info.listenPort = static_cast<int>(std::clamp<int64_t>(integerValue(*port), std::numeric_limits<int>::min(),
                                                               std::numeric_limits<int>::max()));
    const auto &families = codecFamilies();
    for (size_t i = 0; i < families.size(); ++i) {
        const auto &family = families[i];
        const int index = static_cast<int>(i);
        // An entry can belong to a family through its type, its name or its codec. A type match
        // also forces persistent_tcp, a codec match does so only for mongoose_tcp, and a name
        // match leaves the transport alone.
        const bool byType = codecFamilyOfCombinedName(info.transport) == index;
        const bool byName = codecFamilyOfCombinedName(name) == index;
        const bool byCodec = codecGiven && codecFamilyOfCodec(info.codec) == index;
        info.legacyType |= byType;
        info.legacyName |= byName;
        if (byCodec) {
            info.codec = family.codec;
            info.codecCanonical = true;
        }
        if (byType || (byCodec && info.transport == "mongoose_tcp"))
            info.transport = "persistent_tcp";
        // A codec stated in options takes precedence; the family's own codec fills in only when
        // none was given. Setting codecGiven keeps a later family from replacing it.
        if ((byType || byName) && !codecGiven) {
            info.codec = family.codec;
            codecGiven = true;
        }
        if (byType || byName || byCodec) {
            info.recognized = true;
            info.algorithmType = 1;
            // Port 9000 counts as the unset default for these families, even when the entry states
            // it: 9000 becomes 5501, while 9100 is kept.
            if (family.softPackListenPort && info.listenPort == 9000)
                info.listenPort = 5501;
        }
    }
    info.transport = connectionTransportAlias(info.transport);
    return info;
}

bool isWildcardHost(const QString &host)
{
    return host.isEmpty() || host == QLatin1String("0.0.0.0") || host == QLatin1String("::") ||
           host == QLatin1String("[::]") || host == QLatin1String("*");
}

} // namespace rq6protocols
