/*
 * Runs protocol configuration documents through parsing, normalising, checking and saving, and
 * compares the stored text or the error message exactly. parseProtocolJson comes first and limits
 * nesting; normalizeConfigRoot then brings older layouts into one shape with "publishers" and
 * "triggers" arrays, or refuses and leaves the document as it was. resolveTransport is tested
 * apart from these, on single entries, for the transport, codec and port it derives. The last test
 * joins the steps and checks that a stored document can be read again.
 */
#include "protocols/ProtocolDocument.h"
#include "protocols/ProtocolJson.h"

#include <gtest/gtest.h>

using namespace rq6protocols;
using nlohmann::json;

namespace {

// Uses EXPECT because an ASSERT cannot return from a function with a value. After a failed parse
// the result is a null value and the test goes on, so the input text is put into the message.
json parsed(const std::string &text)
{
    json value;
    EXPECT_TRUE(parseProtocolJson(text, value)) << text;
    return value;
}

// Wraps one entry in the plural form, so messages about it start with "triggers[0]".
std::string trig(const std::string &entry) { return R"({"triggers":[)" + entry + R"(]})"; }
std::string pub(const std::string &entry) { return R"({"publishers":[)" + entry + R"(]})"; }

} // namespace

// Each case: input document -> stored shape (compact text) or the exact message.
TEST(ConfigDocument, NormalisesOrRefusesWithExactMessage)
{
    // The root rows: a result_dispatcher wrapper is taken off, its own extra keys stay and its
    // siblings such as "version" are dropped, while extra keys of an unwrapped root stay. A
    // singular "trigger" object becomes a one-element array and a missing collection an empty one.
    // Mixing wrapped with top-level fields, or singular with plural, is refused, as is a root that
    // has only simplified fields such as listen_port.
    const struct {
        // The migration rows: "protocol" becomes "name" unless a name exists. A trigger's host and
        // port become listen_host and listen_port, with an existing listen_host winning, while a
        // publisher keeps them and has send_port renamed to port. Known options move from the
        // entry into "options" and replace a value already there, so slot_count 5 beats 4. The set
        // differs by direction: default_target moves for a publisher but stays for a trigger, and
        // slot_count the other way round.
        std::string input;
        // The keys appear in alphabetical order because nlohmann::json sorts object keys, so the
        // order in the input does not matter.
        std::string stored; // empty when refused
        // The check rows: limits are inclusive, 5000.0 is not an integer, and 18446744073709551615
        // must be reported as out of range rather than wrap to -1. A trigger's algorithm_type may
        // be an integer such as -5 or a string of digits such as " 6 ", stored as written, but not
        // "-1"; a publisher's is not checked. For KORVANE types target_port must lie in 1..65535
        // and may be a string such as "+80". A port on the entry lifts that check for KORVANE but
        // not for korvane_tallyform.
        std::string error;
    } cases[] = {
        {"{}", R"({"publishers":[],"triggers":[]})", ""},
        {R"({"result_dispatcher":{"trigger":{"name":"a","type":"tcp"}},"version":2})",
         R"({"publishers":[],"triggers":[{"name":"a","options":{},"type":"tcp"}]})", ""},
        {R"({"result_dispatcher":{"x":1,"publishers":[]},"y":2})", R"({"publishers":[],"triggers":[],"x":1})", ""},
        {R"({"result_dispatcher":{},"listen_port":9000})", "", "wrapped and top-level protocol fields cannot coexist"},
        {R"({"result_dispatcher":[]})", "", "result_dispatcher wrapper must be an object"},
        {"[]", "", "configuration root must be an object"},
        {R"({"trigger":[{"name":"a","type":"tcp"}]})", "", "triggers[0]: protocol entry must be an object"},
        {R"({"triggers":{}})", "", "triggers must be an array"},
        {R"({"publishers":3})", "", "publishers must be an array"},
        {R"({"listen_port":9000})", "", "legacy simplified root configuration requires the advanced editor"},
        {R"({"result_dispatcher":{"send_port":1}})", "",
         "legacy simplified root configuration requires the advanced editor"},
        {R"({"triggers":[],"trigger":{}})", "", "singular and plural protocol collections cannot coexist"},
        {R"({"publisher":{"name":"p","type":"udp","extra":{"k":1}},"note":"kept"})",
         R"({"note":"kept","publishers":[{"extra":{"k":1},"name":"p","options":{},"type":"udp"}],"triggers":[]})",
         ""},
        // Entry migration.
        {trig(R"({"protocol":"a","type":"mongoose_tcp","host":"0.0.0.0","port":9000,"codec_type":"softpack_json"})"),
         R"({"publishers":[],"triggers":[{"listen_host":"0.0.0.0","listen_port":9000,"name":"a","options":{"codec_type":"softpack_json"},"type":"mongoose_tcp"}]})",
         ""},
        {pub(R"({"protocol":"a","type":"mongoose_tcp","host":"h","port":9000,"codec_type":"softpack_json"})"),
         R"({"publishers":[{"host":"h","name":"a","options":{"codec_type":"softpack_json"},"port":9000,"type":"mongoose_tcp"}],"triggers":[]})",
         ""},
        {trig(R"({"name":"a","protocol":"b","type":"t","host":"h","listen_host":"l"})"),
         R"({"publishers":[],"triggers":[{"listen_host":"l","name":"a","options":{},"type":"t"}]})", ""},
        {trig(R"({"name":"a","type":"t","default_target":"v","line_delimiter":"\n","slot_count":5,"options":{"slot_count":4,"x":1}})"),
         R"({"publishers":[],"triggers":[{"default_target":"v","line_delimiter":"\n","name":"a","options":{"slot_count":5,"x":1},"type":"t"}]})",
         ""},
        {pub(R"({"name":"a","type":"t","default_target":"v","line_delimiter":"\n","slot_count":5,"send_port":7})"),
         R"({"publishers":[{"line_delimiter":"\n","name":"a","options":{"default_target":"v"},"port":7,"slot_count":5,"type":"t"}],"triggers":[]})",
         ""},
        {pub(R"({"name":"a","type":"t","options":[],"mode":"push"})"), "", "publishers[0]: options must be an object"},
        // Entry checks.
        {trig(R"({"name":"  ","type":"t"})"), "", "triggers[0]: name must not be empty"},
        {trig(R"({"type":"t"})"), "", "triggers[0]: name is required"},
        {trig(R"({"name":"a","type":1})"), "", "triggers[0]: type must be a string"},
        {trig(R"({"name":"a","type":"t","listen_host":""})"),
         R"({"publishers":[],"triggers":[{"listen_host":"","name":"a","options":{},"type":"t"}]})", ""},
        {trig(R"({"name":"a","type":"t","listen_host":5})"), "", "triggers[0]: listen_host must be a string"},
        {trig(R"({"name":"a","type":"t","enabled":1})"), "", "triggers[0]: enabled must be a boolean"},
        {trig(R"({"name":"a","type":"t","timeout_ms":0})"), "", "triggers[0]: timeout_ms is outside 1..60000"},
        {trig(R"({"name":"a","type":"t","timeout_ms":60001})"), "", "triggers[0]: timeout_ms is outside 1..60000"},
        {trig(R"({"name":"a","type":"t","timeout_ms":18446744073709551615})"), "",
         "triggers[0]: timeout_ms is outside 1..60000"},
        {trig(R"({"name":"a","type":"t","timeout_ms":5000.0})"), "", "triggers[0]: timeout_ms must be an integer"},
        {R"({"triggers":[{"name":"a","type":"t","timeout_ms":1},{"name":"b","type":"t","timeout_ms":60000}]})",
         R"({"publishers":[],"triggers":[{"name":"a","options":{},"timeout_ms":1,"type":"t"},{"name":"b","options":{},"timeout_ms":60000,"type":"t"}]})",
         ""},
        {R"({"triggers":[{"name":"a","type":"t"},{"name":"b","type":"t","listen_port":0}]})", "",
         "triggers[1]: listen_port is outside 1..65535"},
        {trig(R"({"name":"a","type":"t","listen_port":"80"})"), "", "triggers[0]: listen_port must be an integer"},
        {trig(R"({"name":"a","type":"t","default_target":1})"), "", "triggers[0]: default_target must be a string"},
        {pub(R"({"name":"a","type":"t","line_delimiter":1})"), "", "publishers[0]: line_delimiter must be a string"},
        {pub(R"({"name":"a","type":"t","port":65536})"), "", "publishers[0]: port is outside 1..65535"},
        {trig(R"({"name":"a","type":"t","codec_type":1})"), "", "triggers[0]: options.codec_type must be a string"},
        {trig(R"({"name":"a","type":"t","options":{"algorithm_type":"-1"}})"), "",
         "triggers[0]: options.algorithm_type must be a numeric string"},
        {trig(R"({"name":"a","type":"t","options":{"algorithm_type":"1.0"}})"), "",
         "triggers[0]: options.algorithm_type must be a numeric string"},
        {trig(R"({"name":"a","type":"t","options":{"algorithm_type":" "}})"), "",
         "triggers[0]: options.algorithm_type must be a numeric string"},
        {trig(R"({"name":"a","type":"t","options":{"algorithm_type":"2147483648"}})"), "",
         "triggers[0]: options.algorithm_type is outside the integer range"},
        {trig(R"({"name":"a","type":"t","options":{"algorithm_type":"99999999999999999999"}})"), "",
         "triggers[0]: options.algorithm_type is outside the integer range"},
        {trig(R"({"name":"a","type":"t","options":{"algorithm_type":2147483648}})"), "",
         "triggers[0]: options.algorithm_type is outside the integer range"},
        {trig(R"({"name":"a","type":"t","options":{"algorithm_type":-2147483649}})"), "",
         "triggers[0]: options.algorithm_type is outside the integer range"},
        {trig(R"({"name":"a","type":"t","options":{"algorithm_type":true}})"), "",
         "triggers[0]: options.algorithm_type must be an integer or numeric string"},
        {R"({"triggers":[{"name":"a","type":"t","options":{"algorithm_type":" 6 "}},{"name":"b","type":"t","options":{"algorithm_type":-5}}],"publishers":[{"name":"p","type":"t","options":{"algorithm_type":true}}]})",
         R"({"publishers":[{"name":"p","options":{"algorithm_type":true},"type":"t"}],"triggers":[{"name":"a","options":{"algorithm_type":" 6 "},"type":"t"},{"name":"b","options":{"algorithm_type":-5},"type":"t"}]})",
         ""},
        {pub(R"({"name":"k","type":"KORVANE","options":{"target_port":"8080x"}})"), "",
         "publishers[0]: options.target_port must be an integer"},
        {pub(R"({"name":"k","type":" korvane_tallyform","port":9001,"options":{"target_port":"99999999999999999999"}})"),
         "", "publishers[0]: options.target_port is outside 1..65535"},
        {pub(R"({"name":"k","type":"korvane","options":{"target_port":0}})"), "",
         "publishers[0]: options.target_port is outside 1..65535"},
        {pub(R"({"name":"k","type":"KORVANE","port":9002,"options":{"target_port":"8080x"}})"),
         R"({"publishers":[{"name":"k","options":{"target_port":"8080x"},"port":9002,"type":"KORVANE"}],"triggers":[]})",
         ""},
        {pub(R"({"name":"k","type":"KORVANE","options":{"target_port":"+80"}})"),
         R"({"publishers":[{"name":"k","options":{"target_port":"+80"},"type":"KORVANE"}],"triggers":[]})", ""},
    };
    for (const auto &c : cases) {
        json document = parsed(c.input);
        const std::string before = document.dump();
        // Starts with old text so that a success has to clear it.
        std::string error = "stale";
        const bool ok = normalizeConfigRoot(document, error);
        if (c.stored.empty()) {
            EXPECT_FALSE(ok) << c.input;
            EXPECT_EQ(error, c.error) << c.input;
            // A refusal must leave no half-done migration behind. The publisher with "mode" and an
            // array as "options" fails in an entry that also has a field to migrate.
            EXPECT_EQ(document.dump(), before) << c.input;
        } else {
            EXPECT_TRUE(ok) << c.input << " -> " << error;
            EXPECT_EQ(error, "") << c.input;
            EXPECT_EQ(document.dump(), c.stored) << c.input;
        }
    }
}

TEST(ConfigDocument, NormalisersLeaveNonObjectsAlone)
{
    // An array stands in for any value that is not an object: both normalisers return without
    // touching it. validateEntry reports the plain message, without the "triggers[0]" prefix that
    // appears for a whole document.
    json list = json::array({1});
    normalizeCollections(list);
    normalizeEntry(list, kTriggerDirection);
    EXPECT_EQ(list.dump(), "[1]");
    std::string error;
    EXPECT_FALSE(validateEntry(json("x"), kPublisherDirection, error));
    EXPECT_EQ(error, "protocol entry must be an object");
}

TEST(ConfigDocument, ResolvesTransportAndCodecFamily)
{
    // A legacy type such as kvrtA_tcp names transport and codec at once, and a known codec moves
    // mongoose_tcp to persistent_tcp. Codec aliases are not matched in any letter case: KVRTA is
    // known, Softpack_json is not and stays as written. A name such as kvrtA can mark the entry as
    // recognised while its own udp and "mine" are kept. A missing type gives mongoose_tcp, and "
    // tcp" with its space is no alias.
    const struct {
        std::string entry;
        std::string transport;
        std::string codec;
        // The default is 9000, or 5501 for softpack_json_codec, which also replaces a stored 9000.
        // plain_softpack_json keeps its 7000. 4294967296 is capped at 2147483647 instead of
        // wrapping to 0, and the string "80" is ignored in favour of the default.
        int listenPort;
        // codecCanonical is true where options.codec_type held an alias that was replaced by the
        // canonical name, not where the codec came from the type or the entry's name.
        bool recognized, legacyType, legacyName, codecCanonical;
    } cases[] = {
        {R"({"type":"softpack_json_tcp"})", "persistent_tcp", "softpack_json_codec", 5501, true, true, false, false},
        {R"({"type":"kvrtA_tcp","listen_port":9000})", "persistent_tcp", "kvrtA_codec", 9000, true, true, false,
         false},
        {R"({"type":"mongoose_tcp","options":{"codec_type":"KVRTA"}})", "persistent_tcp", "kvrtA_codec", 9000, true,
         false, false, true},
        {R"({"type":"mongoose_tcp","options":{"codec_type":"Softpack_json"}})", "mongoose_tcp", "Softpack_json", 9000,
         false, false, false, false},
        {R"({"type":"TCP","options":{"codec_type":"softpack_json"},"listen_port":9000})", "persistent_tcp",
         "softpack_json_codec", 5501, true, false, false, true},
        {R"({"name":"plain_softpack_json","type":"long_connection","listen_port":7000})", "persistent_tcp",
         "plain_softpack_json_codec", 7000, true, false, true, false},
        {R"({"name":"kvrtA","type":"udp","options":{"codec_type":"mine"}})", "udp", "mine", 9000, true, false, true,
         false},
        {R"({"options":{"codec_type":"default"}})", "mongoose_tcp", "default", 9000, false, false, false, false},
        {R"({"type":" tcp","listen_port":4294967296})", " tcp", "", 2147483647, false, false, false, false},
        {R"({"type":"HTTP","listen_port":"80"})", "HTTP", "", 9000, false, false, false, false},
        {"[1]", "", "", 9000, false, false, false, false},
    };
    for (const auto &c : cases) {
        const auto info = resolveTransport(parsed(c.entry));
        EXPECT_EQ(info.transport, c.transport) << c.entry;
        EXPECT_EQ(info.codec, c.codec) << c.entry;
        EXPECT_EQ(info.listenPort, c.listenPort) << c.entry;
        EXPECT_EQ(info.recognized, c.recognized) << c.entry;
        // The table needs no column for this one, as it follows from recognized.
        EXPECT_EQ(info.algorithmType, c.recognized ? 1 : 0) << c.entry;
        EXPECT_EQ(info.legacyType, c.legacyType) << c.entry;
        EXPECT_EQ(info.legacyName, c.legacyName) << c.entry;
        EXPECT_EQ(info.codecCanonical, c.codecCanonical) << c.entry;
    }
}

TEST(ConfigDocument, WildcardHostsAreExact)
{
    // An empty host counts as a wildcard too. Nothing is trimmed, so the same address with a space
    // on either side does not match.
    for (const char *host : {"", "0.0.0.0", "::", "[::]", "*"})
        EXPECT_TRUE(isWildcardHost(QString::fromLatin1(host))) << host;
    for (const char *host : {" 0.0.0.0", "127.0.0.1", "0.0.0.0 ", "localhost"})
        EXPECT_FALSE(isWildcardHost(QString::fromLatin1(host))) << host;
}

TEST(ProtocolJson, ParsesWithoutThrowingAndRefusesDeepNesting)
{
    // The value must survive each failed parse, including text after a complete document and a
    // byte that is not valid UTF-8.
    json value = 7;
    for (const std::string bad : {"{bad", "", "[] []", "{\"a\":1}x", "\"\xff\""}) {
        EXPECT_FALSE(parseProtocolJson(bad, value)) << bad;
        EXPECT_EQ(value, 7);
    }
    // The parser has to give up at its limit here; following all 100000 levels could exhaust the
    // stack.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_FALSE(parseProtocolJson(deep, value));
    // The limit lies between these two: 129 levels are refused and 128 accepted. The 256
    // characters checked below are 128 opening and 128 closing brackets.
    EXPECT_FALSE(parseProtocolJson(std::string(129, '[') + std::string(129, ']'), value));
    ASSERT_TRUE(parseProtocolJson(std::string(128, '[') + std::string(128, ']'), value));
    json copy = value; // the copy that a deeper value would not survive
    EXPECT_EQ(copy.dump().size(), 256u);
    // The library's default dump throws on invalid UTF-8; this one writes the replacement
    // character U+FFFD in its place.
    EXPECT_EQ(dumpProtocolJson(json("a\xff")), "\"a\xEF\xBF\xBD\"");
}

// A document at the nesting limit whose stored shape would nest deeper is refused, so that no saved document is
// refused when it is read again; one whose stored shape stays within the limit reads back as it was saved.
TEST(ProtocolJson, WhatTheNormaliserKeepsReadsBack)
{
    const auto deepValue = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    struct Case {
        const char *name;
        std::string text;
        bool stored;
    };
    // The root object, the "trigger" object and 126 brackets make 128 levels, which parse; as an
    // array element the entry lies one deeper, 129, and is refused. With 125 the stored form has
    // exactly 128. For the moved option, root, array, entry and 125 brackets are 128, and
    // "options" adds the one too many. The unknown key "x" stays where it is, so the same depth is
    // stored.
    const Case cases[] = {
        // The singular entry becomes an element of "triggers": one level more.
        {"singular at the limit", R"({"trigger":{"name":"a","type":"tcp","listen_port":9000,"x":)" + deepValue(126) + "}}",
         false},
        {"singular one below", R"({"trigger":{"name":"a","type":"tcp","listen_port":9000,"x":)" + deepValue(125) + "}}",
         true},
        // A known option at entry level moves into "options": one level more.
        {"moved option at the limit", trig(R"({"name":"a","type":"tcp","listen_port":9000,"slot_count":)" +
                                           deepValue(125) + "}"),
         false},
        {"plural at the limit", trig(R"({"name":"a","type":"tcp","listen_port":9000,"x":)" + deepValue(125) + "}"),
         true},
        {"a NUL after the document", std::string(R"({"triggers":[]})") + '\0' + "x", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        json document;
        std::string error;
        const bool parsedOk = parseProtocolJson(c.text, document);
        // Normalising runs only after a successful parse, so a parse failure leaves the error
        // empty.
        const bool stored = parsedOk && normalizeConfigRoot(document, error);
        EXPECT_EQ(stored, c.stored) << error;
        // The case with the NUL fails in the parser, which must read to the string's full length,
        // so the depth message is expected only from the normaliser.
        if (parsedOk && !stored) {
            EXPECT_EQ(error, "configuration nests deeper than 128 levels");
        }
        if (!stored) continue;
        json reread;
        // The indent of 2 adds whitespace but no nesting, so the limit applies to this text as it
        // would to a compact dump.
        ASSERT_TRUE(parseProtocolJson(dumpProtocolJson(document, 2), reread));
        EXPECT_EQ(reread, document);
    }
}
