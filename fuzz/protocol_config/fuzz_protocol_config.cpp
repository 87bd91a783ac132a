// Bytes from a center as a protocol configuration: the parse, the normaliser and the spelling functions must not
// crash or throw, a refusal must leave the document as it was with a known message, and an accepted document must
// be in its stored shape without losing any member the client does not know, and read back as it was saved.
#include "fuzz/FuzzCheck.h"
#include "protocols/ProtocolAliases.h"
#include "protocols/ProtocolDocument.h"
#include "protocols/ProtocolJson.h"
#include "protocols/ProtocolRuleFileName.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <regex>
#include <set>
#include <tuple>
#include <string>

using namespace rq6protocols;
using nlohmann::json;

namespace {

// Tries the text as a whole-document message first; failing that, strips a collection-and-index
// prefix and looks the rest up among the entry messages. A new or reworded refusal has to be added
// here too, or the check in checkDocument fails on it.
bool knownMessage(const std::string &error)
{
    static const std::set<std::string> root = {
        "configuration root must be an object",
        "result_dispatcher wrapper must be an object",
        "wrapped and top-level protocol fields cannot coexist",
        "singular and plural protocol collections cannot coexist",
        "legacy simplified root configuration requires the advanced editor",
        "triggers must be an array",
        "publishers must be an array",
        "configuration nests deeper than 128 levels",
    };
    static const std::set<std::string> entry = {
        "protocol entry must be an object",
        "enabled must be a boolean",
        "timeout_ms must be an integer",
        "timeout_ms is outside 1..60000",
        "options must be an object",
        "options.codec_type must be a string",
        "options.algorithm_type must be an integer or numeric string",
        "options.algorithm_type must be a numeric string",
        "options.algorithm_type is outside the integer range",
        "options.target_port must be an integer",
        "options.target_port is outside 1..65535",
    };
    // The index must be written without leading zeros: "triggers[0]: " and "publishers[12]: "
    // match, "triggers[01]: " does not.
    static const std::regex prefixed(R"(^(triggers|publishers)\[(0|[1-9][0-9]*)\]: (.*)$)");
    // Pairs each group of fields with its own complaints: "port is outside 1..65535" matches,
    // "host is outside 1..65535" does not.
    static const std::regex composed(
        R"(^((name|type|listen_host|host|default_target|line_delimiter) (is required|must be a string|must not be empty)|(listen_port|port) (must be an integer|is outside 1\.\.65535))$)");
    if (root.count(error))
        return true;
    std::smatch match;
    if (!std::regex_match(error, match, prefixed))
        return false;
    // The third group is what follows the prefix, so "publishers[2]: port must be an integer"
    // leaves "port must be an integer".
    const std::string message = match[3];
    return entry.count(message) || std::regex_match(message, composed);
}

// The entries as the input held them, before any migration.
json originalList(const json &source, const char *plural, const char *singular)
{
    if (source.contains(plural))
        return source[plural];
    // A lone entry becomes a list of one, so that it lines up with index 0 of the stored plural
    // list.
    if (source.contains(singular))
        return json::array({source[singular]});
    return json::array();
}

// Needs an input that normalizeConfigRoot accepted: the loops below read entries and their options
// as objects without testing for it.
void checkNothingLost(const json &input, const json &stored)
{
    // The stored form has no wrapper level: members found inside result_dispatcher are looked for
    // at the top of the stored document.
    const json &source = input.contains("result_dispatcher") ? input["result_dispatcher"] : input;
    for (auto it = source.begin(); it != source.end(); ++it) {
        const std::string &key = it.key();
        // The four collection keys may be renamed or have their entries migrated, so they are left
        // to the entry-by-entry comparison below.
        if (key != "triggers" && key != "trigger" && key != "publishers" && key != "publisher")
            FUZZ_CHECK(stored.contains(key) && stored[key] == it.value());
    }
    for (const auto &[plural, singular, direction] :
         {std::tuple<const char *, const char *, int>{"triggers", "trigger", kTriggerDirection},
          {"publishers", "publisher", kPublisherDirection}}) {
        const json before = originalList(source, plural, singular);
        const json &after = stored[plural];
        // Entries are paired by position, so the counts must agree before after[i] is read. An
        // input with neither spelling gives 0 here and needs an empty stored list.
        FUZZ_CHECK(before.size() == after.size());
        for (size_t i = 0; i < before.size(); ++i) {
            const json &was = before[i];
            const json &now = after[i];
            for (auto it = was.begin(); it != was.end(); ++it) {
                // A key known to either table may be moved or respelled by the normaliser, so only
                // a key unknown to both must stay at entry level with its value unchanged.
                if (!entryKeys(direction).count(it.key()) && !optionKeys(direction).count(it.key()))
                    FUZZ_CHECK(now.contains(it.key()) && now[it.key()] == it.value());
            }
            if (!was.contains("options"))
                continue;
            const json &options = was["options"];
            for (auto it = options.begin(); it != options.end(); ++it) {
                const std::string &key = it.key();
                // An option key written directly on the entry wins over the same key inside
                // options. With k as such a key, an entry holding k = 1 and options.k = 2 must be
                // stored with options.k = 1. A key that is also an entry key stays where it is,
                // and options keeps its own value.
                const bool movedIn =
                    was.contains(key) && !entryKeys(direction).count(key) && optionKeys(direction).count(key);
                // Presence is checked first because operator[] on a const json object requires the
                // key to exist.
                FUZZ_CHECK(now["options"].contains(key));
                FUZZ_CHECK(now["options"][key] == (movedIn ? was[key] : it.value()));
            }
        }
    }
}

void checkDocument(const std::string &text)
{
    json document;
    if (!parseProtocolJson(text, document))
        return;
    // normalizeConfigRoot edits the document in place, so this copy is the only record of the
    // input for the comparisons that follow.
    const json input = document;
    std::string error;
    if (!normalizeConfigRoot(document, error)) {
        FUZZ_CHECK(document == input);
        FUZZ_CHECK(knownMessage(error));
        return;
    }
    FUZZ_CHECK(error.empty());
    // Normalising the collections a second time must change nothing; otherwise a document would
    // drift with each load and save.
    json again = document;
    normalizeCollections(again);
    FUZZ_CHECK(again == document);
    for (const auto &entry : document["triggers"])
        FUZZ_CHECK(validateEntry(entry, kTriggerDirection, error));
    for (const auto &entry : document["publishers"]) {
        FUZZ_CHECK(validateEntry(entry, kPublisherDirection, error));
        (void)resolveTransport(entry);
    }
    checkNothingLost(input, document);
    // What is saved reads back: the stored shape parses again, to the same value, and normalises to itself.
    for (const int indent : {-1, 2}) {
        json reread;
        FUZZ_CHECK(parseProtocolJson(dumpProtocolJson(document, indent), reread));
        // Compared before normalising, so that a value altered by writing or parsing cannot be
        // hidden by the normaliser putting it right again.
        FUZZ_CHECK(reread == document);
        FUZZ_CHECK(normalizeConfigRoot(reread, error));
        FUZZ_CHECK(reread == document);
    }
}

// Takes the raw input as a name, whether or not it parsed as JSON, and checks that each normaliser
// leaves its own output unchanged.
void checkSpellings(const std::string &text)
{
    const std::string transport = normalizeTransportType(text);
    FUZZ_CHECK(normalizeTransportType(transport) == transport);
    const std::string codec = normalizeCodecType(text);
    FUZZ_CHECK(normalizeCodecType(codec) == codec);
    const std::string legacy = codecFromLegacyType(text);
    // An empty result stands for no matching codec; whatever else comes back must be one that
    // isBusinessCodec accepts.
    FUZZ_CHECK(legacy.empty() || isBusinessCodec(legacy));
    (void)isBusinessCodec(text);
    (void)connectionTransportAlias(text);
    // One comparison of registered names: a name is the same as itself in another case, padded, or normalised,
    // unless it is blank; and the comparison does not depend on the order of the two names.
    for (const RegisteredKind kind : {RegisteredKind::Transport, RegisteredKind::Codec}) {
        // A blank name equals nothing, not even itself, so the comparisons below expect false for
        // it instead of true.
        const bool named = !trimAscii(text).empty();
        std::string upper = text;
        // Only ASCII letters change, whatever the locale: 'b' (98) becomes 98 - 97 + 65 = 66, 'B',
        // while the bytes of multi-byte characters stay as they are.
        for (char &c : upper)
            c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        FUZZ_CHECK(sameRegisteredName(text, text, kind) == named);
        // Case and padding are varied together: "ab" is compared with " AB" followed by a tab.
        FUZZ_CHECK(sameRegisteredName(text, " " + upper + "\t", kind) == named);
        const std::string normalised = kind == RegisteredKind::Transport ? transport : codec;
        FUZZ_CHECK(sameRegisteredName(text, normalised, kind) == named);
        // The first bar splits the input into two unrelated names, "a|b|c" giving "a" and "b|c".
        // Whether they match is unknown, so only the symmetry of the answer is checked.
        const size_t bar = text.find('|');
        if (bar != std::string::npos) {
            const std::string left = text.substr(0, bar);
            const std::string right = text.substr(bar + 1);
            FUZZ_CHECK(sameRegisteredName(left, right, kind) == sameRegisteredName(right, left, kind));
        }
    }
    // The explicit length keeps text after a NUL byte, and fromUtf8 substitutes invalid sequences,
    // so arbitrary bytes still give a usable string.
    const QString qtext = QString::fromUtf8(text.data(), static_cast<int>(text.size()));
    (void)transportDisplayName(qtext);
    (void)isWildcardHost(qtext);
    (void)isValidProtocolRuleFileName(qtext);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    // Returns early for input that does not parse or is refused; the spelling checks run on the
    // same bytes regardless.
    checkDocument(text);
    checkSpellings(text);
    return 0;
}
