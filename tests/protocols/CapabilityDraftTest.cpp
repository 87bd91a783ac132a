/*
 * Checks how registered capabilities are matched to an algorithm filter and how a draft document
 * is brought into one canonical shape. A CapabilityView joins a protocol snapshot, an algorithm
 * catalogue and a filter id, where -1 means no filter; it answers name lookups, decides whether an
 * entry fits and is handed to suggestFreePort() for the port search. The draft cases parse literal
 * JSON with entry(), run the operations and compare the resulting text, flags or port numbers.
 * Direction 0 stands for triggers and 1 for publishers.
 */
#include "protocols/ProtocolCapabilities.h"
#include "protocols/ProtocolDraftOps.h"
#include "protocols/ProtocolJson.h"

#include <gtest/gtest.h>

using namespace rq6protocols;
using algPlatform::GrpcTypes::AlgorithmDescriptor;
using algPlatform::GrpcTypes::ProtocolCapabilityInfo;
using algPlatform::GrpcTypes::ProtocolConfigSnapshotInfo;
using nlohmann::json;

namespace {

ProtocolCapabilityInfo cap(const char *name, std::vector<std::string> algorithms = {}, const char *listener = "")
{
    ProtocolCapabilityInfo c;
    c.name = name;
    c.display_name = name;
    c.algorithms = std::move(algorithms);
    c.listener_transport = listener;
    return c;
}

ProtocolConfigSnapshotInfo sampleSnapshot()
{
    ProtocolConfigSnapshotInfo s;
    s.trigger_protocols = {cap("mongoose_tcp"), cap("persistent_tcp"), cap("ndc", {"Berthwise"}),
                           cap("udp_listen", {}, " UDP ")};
    s.publisher_protocols = {cap("http", {"Tallyform"}), cap("short_tcp"), cap("modbus", {"Skidlens"})};
    s.interceptors = {cap("kvrtA_codec", {"skidlens"}), cap("softpack_json", {})};
    return s;
}

json entry(const std::string &text)
{
    json value;
    // EXPECT rather than ASSERT, because the ASSERT macros return without a value and so only fit
    // void functions.
    EXPECT_TRUE(parseProtocolJson(text, value)) << text;
    return value;
}

} // namespace

TEST(Capabilities, AlgorithmNamesFromCatalogueOrBuiltIn)
{
    ProtocolConfigSnapshotInfo none;
    std::vector<AlgorithmDescriptor> catalog(2);
    catalog[0].algorithm_id = 1;
    catalog[0].key = "12";
    catalog[0].name_zh = " 拆垛新版 ";
    catalog[1].algorithm_id = 9;
    catalog[1].key = "Custom";
    const CapabilityView view{none, catalog, -1};
    // The built-in key wins over the catalogue's "12", while the name is taken from the catalogue
    // with its blanks trimmed. Id 9 has no name there and does not fall back to its key.
    EXPECT_EQ(view.algorithmKey(1), "Skidlens");
    EXPECT_EQ(view.algorithmName(1), "拆垛新版");
    EXPECT_EQ(view.algorithmKey(9), "Custom");
    EXPECT_EQ(view.algorithmName(9), "");
    EXPECT_EQ(view.algorithmKey(42), "");
    EXPECT_EQ(view.algorithmName(3), "托盘对接");
}

TEST(Capabilities, FilterTable)
{
    const auto snapshot = sampleSnapshot();
    const std::vector<AlgorithmDescriptor> catalog;
    const CapabilityView skidlens{snapshot, catalog, 1};
    const CapabilityView docking{snapshot, catalog, 3};
    const CapabilityView none{snapshot, catalog, -1};

    // A trigger can fit through its codec: kvrtA_codec lists "skidlens", so a persistent_tcp entry
    // using it fits filter 1 but not 3, and with the default codec it fits neither. An http
    // publisher fits both although the sample ties it to "Tallyform". An entry that is not an
    // object passes both filters.
    const struct {
        const char *entry;
        int direction;
        bool skidlens, docking;
    } cases[] = {
        {R"({"type":"persistent_tcp","options":{"codec_type":"kvrtA_codec"}})", 0, true, false},
        {R"({"type":"persistent_tcp","options":{"codec_type":"default"}})", 0, false, false},
        {R"({"type":"kvrtA_tcp"})", 0, true, false},
        {R"({"type":"ndc"})", 0, false, true},
        {R"({"type":" http "})", 1, true, true},
        {R"({"type":"HTTP"})", 1, true, true}, // registered names match in any letter case
        {R"({"type":"modbus_tcp"})", 1, true, false},
        {R"({"type":"unknown"})", 1, false, false},
        {R"([1])", 0, true, true},
    };
    for (const auto &c : cases) {
        const json e = entry(c.entry);
        EXPECT_EQ(skidlens.entryMatchesFilter(e, c.direction), c.skidlens) << c.entry;
        EXPECT_EQ(docking.entryMatchesFilter(e, c.direction), c.docking) << c.entry;
        EXPECT_TRUE(none.entryMatchesFilter(e, c.direction)) << c.entry;
    }

    // The short name reaches kvrtA_codec whatever its letter case.
    EXPECT_TRUE(skidlens.codecSupportsFilter("KVRTA"));
    EXPECT_FALSE(skidlens.codecSupportsFilter("softpack_json")); // listed without algorithms
    EXPECT_TRUE(skidlens.codecSupportsFilter(" default "));
    // Transport and codec names compare after the alias mapping on both sides: the publisher registered as
    // "short_tcp" is the one an entry stored as mongoose_tcp uses.
    ASSERT_NE(none.findTransportCapability("tcp", 1), nullptr);
    EXPECT_EQ(none.findTransportCapability("tcp", 1)->name, "short_tcp");
    EXPECT_NE(none.findTransportCapability("tcp", 0), nullptr);
    EXPECT_EQ(none.findTransportCapability("http_x", 1), nullptr);
    ASSERT_NE(none.findCodecCapability("softpack_json_codec"), nullptr);
    EXPECT_EQ(none.findCodecCapability("softpack_json_codec")->name, "softpack_json");
    // The sample registers this trigger's listener as " UDP ", so blanks and letter case must not
    // count.
    EXPECT_TRUE(none.isUdpTrigger("udp_listen"));
    EXPECT_FALSE(none.isUdpTrigger("mongoose_tcp"));

    const auto offered = docking.capabilitiesForCreation();
    std::vector<std::string> triggers;
    for (const auto &c : offered.trigger_protocols)
        triggers.push_back(c.name);
    EXPECT_EQ(triggers, std::vector<std::string>{"ndc"});
    EXPECT_TRUE(offered.interceptors.empty());
    EXPECT_EQ(offered.publisher_protocols.size(), 2u); // http and short_tcp serve any algorithm; modbus does not
    // persistent_tcp is registered without algorithms and is offered here because kvrtA_codec,
    // which serves Skidlens, can be used with it. Its display name comes back empty although the
    // sample sets one.
    const auto forSkidlens = skidlens.capabilitiesForCreation();
    ASSERT_EQ(forSkidlens.trigger_protocols.size(), 1u);
    EXPECT_EQ(forSkidlens.trigger_protocols[0].name, "persistent_tcp");
    EXPECT_EQ(forSkidlens.trigger_protocols[0].display_name, "");
}

TEST(DraftOps, CanonicalEntriesAndDefaultTargets)
{
    json document = entry(R"({"publisher":{"type":"TCP","host":" ","default_target":"g1"},
        "triggers":[{"type":"mongoose_tcp","options":{"codec_type":"kvrtA_codec"}},
                    {"type":"mongoose_tcp"},
                    {"type":"tcp","options":{"codec_type":"default"},"default_target":"g2"},
                    {"type":"softpack_json_tcp","default_target":"g3"},
                    {"name":"no type"}, 7]})");
    canonicalizeDraftEntries(document);
    resolveDefaultTargets(document, {{"g1", "Dock"}, {"g2", "Shared"}, {"g3", "Shared"}});
    // nlohmann::json keeps object keys sorted, so the text can be compared whole. The single
    // publisher became a list with its target moved under options, and softpack_json_tcp split
    // into persistent_tcp plus a codec. "g1" turned into "Dock", but "g2" and "g3" keep their ids
    // because both groups are called "Shared" and the name would not tell them apart.
    EXPECT_EQ(document.dump(),
              R"({"publishers":[{"host":" ","options":{"default_target":"Dock"},"type":"mongoose_tcp"}],)"
              R"("triggers":[{"options":{"codec_type":"kvrtA_codec"},"type":"persistent_tcp"},)"
              R"({"options":{},"type":"mongoose_tcp"},)"
              R"({"default_target":"g2","options":{"codec_type":"default"},"type":"mongoose_tcp"},)"
              R"({"default_target":"g3","options":{"codec_type":"softpack_json_codec"},"type":"persistent_tcp"},)"
              R"({"name":"no type","options":{}},7]})");
    EXPECT_TRUE(hasBlankTarget(document["publishers"][0]));
    // A missing host is not a blank one. For korvane a blank target_ip counts even with a host,
    // and legacy_modbus may leave its host empty since it listens itself.
    EXPECT_FALSE(hasBlankTarget(entry(R"({"type":"udp"})")));
    EXPECT_TRUE(hasBlankTarget(entry(R"({"type":"korvane","host":"h","options":{"target_ip":" "}})")));
    EXPECT_FALSE(hasBlankTarget(entry(R"({"type":"legacy_modbus","host":""})")));
    // By default dump() throws on invalid UTF-8; here the stray byte becomes U+FFFD instead.
    EXPECT_EQ(draftJsonText(json("a\xff")), "\"a\xEF\xBF\xBD\"");
}

TEST(DraftOps, ListenersAndFreePorts)
{
    const auto snapshot = sampleSnapshot();
    const std::vector<AlgorithmDescriptor> catalog;
    const CapabilityView view{snapshot, catalog, -1};
    const json busy = entry(R"({"triggers":[
        {"type":"mongoose_tcp","listen_host":"0.0.0.0","listen_port":9000},
        {"type":"mongoose_tcp","listen_host":"10.0.0.1","listen_port":9001},
        {"type":"udp_listen","listen_host":"","listen_port":9002}],
      "publishers":[{"type":"udp","host":"0.0.0.0","port":9003,"options":{"mode":" Serve "}},
        {"type":"http","host":"0.0.0.0","port":9004,"options":{"mode":"push"}}]})");
    json disabled = busy;
    for (auto &e : disabled["triggers"])
        e["enabled"] = false;

    const struct {
        // The rows refer to the documents without copying them; the json::object() temporaries
        // live as long as the array, because brace initialisation of an aggregate extends their
        // life.
        const json &document;
        int direction;
        const char *host;
        int preferred;
        const char *type;
        int port;
    } cases[] = {
        {busy, 0, "0.0.0.0", 9000, "tcp", 9002},     // 9000 and 9001 (host overlaps the wildcard) taken
        {disabled, 0, "0.0.0.0", 9000, "tcp", 9000}, // disabled listeners take nothing
        {busy, 0, "10.0.0.2", 9000, "tcp", 9001},    // 10.0.0.1 does not overlap, the wildcard does
        {busy, 0, "10.0.0.1", 9001, "tcp", 9002},
        {busy, 1, "", 9002, "udp", 9004},            // UDP: the trigger on 9002 and the publisher on 9003
        {busy, 1, "", 9004, "http", 9004},           // a pushing http publisher does not listen
        {busy, 0, "", 9003, "tcp", 9003},            // the UDP publisher does not block TCP
        {json::object(), 0, "", 70000, "tcp", 65535},
        {json::object(), 0, "", -3, "tcp", 1},
    };
    // A preferred port outside 1..65535 is pulled to the nearest end: 70000 gives 65535 and -3
    // gives 1.
    for (const auto &c : cases)
        EXPECT_EQ(suggestFreePort(c.document, view, c.direction, c.host, c.preferred, c.type), c.port)
            << c.type << " " << c.preferred;

    const json full = entry(R"({"triggers":[{"type":"tcp","listen_port":65535}]})");
    // 65535 is taken, so the search wraps round to 1.
    EXPECT_EQ(suggestFreePort(full, view, 0, "", 65535, "tcp"), 1);
    EXPECT_TRUE(hostsOverlap(" LOCALHOST", "localhost "));
    EXPECT_FALSE(hostsOverlap("a", "b"));
    // legacy_modbus listens without any mode option, tcp_forward because its mode is "serve".
    EXPECT_EQ(publisherListenKind(entry(R"({"type":"legacy_modbus"})")), 1);
    EXPECT_EQ(publisherListenKind(entry(R"({"type":"tcp_forward","options":{"mode":"serve"}})")), 1);
}
