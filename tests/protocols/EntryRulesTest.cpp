/*
 * Checks, table by table, how draft JSON and form values become numbers, endpoints, option rows
 * and conflict messages. A table row pairs one input with its expected result, and the loops
 * stream that input into their assertions so a failing row can be found from the log. Raw JSON
 * text first passes through a shared parse helper. The last test builds one capability snapshot
 * and one draft, then runs its forms against both with a fresh message per row, so the order of
 * its rows does not matter.
 */
#include "protocols/ProtocolCapabilities.h"
#include "protocols/ProtocolDraftOps.h"
#include "protocols/ProtocolEntryRules.h"
#include "protocols/ProtocolJson.h"

#include <gtest/gtest.h>

#include <string>

using namespace rq6protocols;
using algPlatform::GrpcTypes::AlgorithmDescriptor;
using algPlatform::GrpcTypes::ProtocolCapabilityInfo;
using algPlatform::GrpcTypes::ProtocolConfigSnapshotInfo;
using nlohmann::json;

namespace {

// Uses EXPECT because the ASSERT macros need a void function. A text that fails to parse therefore
// marks the test failed but still returns a value to the caller.
json parsed(const std::string &text)
{
    json value;
    EXPECT_TRUE(parseProtocolJson(text, value)) << text;
    return value;
}

// An empty algorithm list sets no restriction: mongoose_tcp, built without one, accepts algorithm
// 1 in the conflict table below, while ndc with its one named algorithm refuses it.
ProtocolCapabilityInfo cap(const char *name, std::vector<std::string> algorithms = {}, const char *listener = "")
{
    ProtocolCapabilityInfo c;
    c.name = name;
    c.display_name = name;
    c.algorithms = std::move(algorithms);
    c.listener_transport = listener;
    return c;
}

} // namespace

TEST(EntryRules, JsonAccessors)
{
    const struct {
        const char *value;
        // Text that is no number gives 0 here but the fallback through a member: "4x" is 0 against
        // -1. Numbers that are not a whole int, such as 2.5 or 4294967296 (2 to the 32nd), give
        // the fallback in both.
        int fromJson; // fallback -1
        int member;   // fallback -1, as member "k"
        const char *display;
    } cases[] = {
        {R"(" 42 ")", 42, 42, " 42 "},
        {R"("4x")", 0, -1, "4x"},
        {R"("")", 0, -1, ""},
        {"7", 7, 7, "7"},
        {"-3", -3, -3, "-3"},
        {"2.5", -1, -1, "2.5"},
        {"4294967296", -1, -1, "4294967296"},
        {"true", -1, -1, "true"},
        {"null", -1, -1, ""},
        {R"({"a":[1]})", -1, -1, R"({"a":[1]})"},
    };
    for (const auto &c : cases) {
        const json value = parsed(c.value);
        EXPECT_EQ(intFromJson(value, -1), c.fromJson) << c.value;
        // The inner pair makes this an object with the member k, so the same value runs through
        // both accessors.
        EXPECT_EQ(intMember(json{{"k", value}}, "k", -1), c.member) << c.value;
        EXPECT_EQ(jsonDisplayText(value).toStdString(), c.display) << c.value;
    }
    // A missing member and a document that is not an object both end in the fallback instead of an
    // exception.
    EXPECT_EQ(intMember(json::object(), "k", 5), 5);
    EXPECT_EQ(intMember(json::array(), "k", 5), 5);
    EXPECT_EQ(stringMember(parsed(R"({"a":"x","b":1})"), "a"), "x");
    EXPECT_EQ(stringMember(parsed(R"({"a":"x","b":1})"), "b"), "");
    EXPECT_EQ(stringMember(json("a"), "a"), "");
    // The key is built from resolved names, not from the text as typed: blanks and case are
    // dropped and short names expanded, then transport and codec are joined by a line feed.
    // Spellings of one choice thus share a cache entry.
    EXPECT_EQ(optionsCacheKey(" TCP ", "KVRTA"), "mongoose_tcp\nkvrtA_codec");
    EXPECT_EQ(optionsCacheKey("http", "Default"), optionsCacheKey("http", ""));
}

TEST(EntryRules, PublisherEndpoints)
{
    const struct {
        const char *entry;
        const char *host;
        int port;
    } cases[] = {
        {R"({"type":"udp","host":"10.0.0.2","port":5000})", "10.0.0.2", 5000},
        {R"({"type":"udp"})", "127.0.0.1", 9001},
        {R"({"type":"udp","host":""})", "", 9001},
        {R"({"type":"modbus"})", "127.0.0.1", 1502},
        {R"({"type":"Modbus_TCP","port":9001,"options":{"modbus_port":" 1503 "}})", "127.0.0.1", 1503},
        {R"({"type":"modbus","port":1600,"options":{"modbus_port":1503}})", "127.0.0.1", 1600},
        {R"({"type":"modbus","options":{"modbus_port":"x"}})", "127.0.0.1", 1502},
        {R"({"type":"legacy_modbus","host":"10.0.0.1"})", "", 502},
        {R"({"type":"korvane_tallyform","host":"h","options":{"target_ip":"10.1.1.1"}})", "10.1.1.1", 8080},
        {R"({"type":"KORVANE","options":{"target_port":"8181"}})", "127.0.0.1", 8181},
        {R"({"type":"korvane_tallyform","options":{"target_port":"web"}})", "127.0.0.1", 0},
        {R"({"type":"korvane_tallyform","port":9001,"options":{"target_port":9001}})", "127.0.0.1", 9001},
        {"[1]", "", 9001},
    };
    for (const auto &c : cases) {
        const json e = parsed(c.entry);
        EXPECT_EQ(publisherEndpointHost(e).toStdString(), c.host) << c.entry;
        EXPECT_EQ(publisherEndpointPort(e), c.port) << c.entry;
    }
}

TEST(EntryRules, ValuesThatGetAnOptionRow)
{
    // Only key and type are filled in, so the range that admits 5 and refuses 7 for slot_count is
    // not supplied by the test.
    const auto field = [](const char *key, const char *type) {
        algPlatform::GrpcTypes::ProtocolConfigFieldInfo info;
        info.key = key;
        info.type = type;
        return optionFieldFromInfo(info);
    };
    // One character over the 32767 that a QLineEdit holds by default; the table also has a string
    // of exactly that length, which must still get a row.
    const std::string longText(32768, 'a');
    const struct {
        const char *key;
        const char *type;
        json value;
        bool row;
    } cases[] = {
        {"slot_count", "int", 5, true},
        {"slot_count", "int", 7, false},        // out of its range
        {"slot_count", "int", "5", false},      // wrong type
        {"min_length", "double", 0.1, true},
        {"min_length", "double", 12, true},
        {"min_length", "double", 1e-20, false}, // the spin box would write 0
        {"sensor_id", "string", std::string(32767, 'a'), true},
        {"sensor_id", "string", longText, false}, // the line edit would cut it
        {"mode", "string", "custom", true},       // shown as an annotated item
        {"mode", "int", 1, false},                // the combo box writes text
        {"report_dimensions", "bool", true, true},
        {"report_dimensions", "bool", "true", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(optionValueFitsRow(c.value, field(c.key, c.type)), c.row) << c.key << " " << c.value.dump().substr(0, 20);
}

namespace {

// The form's entry against this draft: triggers 0..3, publishers 0..3.
const char *kListeners = R"({"triggers":[
    {"name":"t0","type":"mongoose_tcp","listen_host":"0.0.0.0","listen_port":9000},
    {"name":"t1","type":"udp_listen","listen_host":"0.0.0.0","listen_port":9100},
    {"name":"t2","type":"mongoose_tcp","listen_host":"127.0.0.1","listen_port":9200,"enabled":false},
    {"name":"t3","type":"mongoose_tcp","listen_host":"127.0.0.1","listen_port":9300}],
  "publishers":[
    {"name":"p0","type":"tcp_forward","host":"127.0.0.1","port":8080,"options":{"mode":"serve"}},
    {"name":"p1","type":"udp","host":"127.0.0.1","port":8090,"options":{"mode":"serve"}},
    {"name":"p2","type":"legacy_modbus","host":"10.0.0.9","port":502},
    {"name":"p3","type":"http","host":"127.0.0.1","port":8081,"options":{"mode":"push"}}]})";

} // namespace

TEST(EntryRules, FormConflicts)
{
    ProtocolConfigSnapshotInfo snapshot;
    // Membership in these two lists drives the direction checks: udp_listen is registered only as
    // a trigger and http only as a publisher, so using either the other way round is refused. mqtt
    // is in neither list and is reported as unregistered.
    snapshot.trigger_protocols = {cap("mongoose_tcp"), cap("persistent_tcp"), cap("ndc", {"Berthwise"}),
                                  cap("udp_listen", {}, "udp")};
    snapshot.publisher_protocols = {cap("http"), cap("udp"), cap("tcp_forward"), cap("legacy_modbus"),
                                    cap("mongoose_tcp")};
    // The codec checks look here: json_line is absent and so unregistered, and kvrtA_codec names
    // one algorithm, which makes algorithm 3 a refused combination.
    snapshot.interceptors = {cap("kvrtA_codec", {"Skidlens"})};
    const std::vector<AlgorithmDescriptor> catalog;
    const CapabilityView view{snapshot, catalog, -1};
    const json document = parsed(kListeners);
    // Supplies the algorithm's text for the message arguments, so id 1 appears as "A1".
    const auto name = [](int id) { return QStringLiteral("A%1").arg(id); };

    const struct {
        // Starts with 0 for a trigger or 1 for a publisher, then the entry's index. With index -1
        // no entry is being edited, so the empty type in the last row is not reported, whereas a
        // blank type at index 3 is.
        ProtocolFormState form;
        const char *source; // empty: no conflict
        QStringList args;
    } cases[] = {
        // A trigger on 127.0.0.1 meets the enabled wildcard trigger of the same kind, not the UDP one.
        {{0, 3, "tcp", "default", 1, false, true, "127.0.0.1", 9000}, "监听冲突：%1:%2 已被另一条触发协议占用。",
         {"127.0.0.1", "9000"}},
        {{0, 3, "udp_listen", "default", 1, false, true, "127.0.0.1", 9000}, "", {}},
        {{0, 0, "udp_listen", "default", 1, false, true, " 10.0.0.1 ", 9100}, "监听冲突：%1:%2 已被另一条触发协议占用。",
         {"10.0.0.1", "9100"}},
        {{0, 3, "tcp", "default", 1, false, true, "127.0.0.1", 9200}, "", {}}, // that one is disabled
        {{0, 3, "tcp", "default", 1, false, false, "0.0.0.0", 9000}, "", {}},  // so is the edited one
        {{0, 3, "tcp", "default", 1, false, true, "", 8080}, "监听冲突：%1:%2 与服务型转发协议占用同一端点。", {"", "8080"}},
        {{0, 3, "tcp", "default", 1, false, true, "10.0.0.3", 502}, "监听冲突：%1:%2 与服务型转发协议占用同一端点。",
         {"10.0.0.3", "502"}},
        // Serving http against serving tcp_forward (both TCP) on one endpoint; a serving udp there is no conflict.
        {{1, 3, "http", "", 1, false, true, "127.0.0.1", 8080, "serve"},
         "监听冲突：%1:%2 已被同传输类型的服务型转发协议占用。", {"127.0.0.1", "8080"}},
        {{1, 3, "http", "", 1, false, true, "127.0.0.1", 8090, "serve"}, "", {}},
        {{1, 3, "http", "", 1, false, true, "127.0.0.1", 8080, "push"}, "", {}},
        {{1, 3, "http", "", 1, false, true, " ", 8081, "push"}, "主动推送协议必须指定目标地址。", {}},
        // Legacy Modbus listens on every interface: "*" against a publisher, an empty host against a trigger.
        {{1, 2, "legacy_modbus", "", 1, false, true, "10.0.0.9", 8080}, "监听冲突：%1:%2 已被同传输类型的服务型转发协议占用。",
         {"*", "8080"}},
        {{1, 2, "legacy_modbus", "", 1, false, true, "10.0.0.9", 9300}, "监听冲突：%1:%2 与触发协议占用同一端点。", {"", "9300"}},
        {{1, 0, "tcp_forward", "", 1, false, true, "127.0.0.1", 502, "serve"},
         "监听冲突：%1:%2 已被同传输类型的服务型转发协议占用。", {"127.0.0.1", "502"}},
        // Registered types and combinations.
        {{0, 3, " ", "default", 1, false, true, "127.0.0.1", 9001}, "协议类型不能为空", {}},
        {{1, 3, "udp_listen", "", 1, false, true, "127.0.0.1", 9001}, "方向冲突：%1 只注册为触发监听协议。", {"udp_listen"}},
        {{0, 3, "http", "default", 1, false, true, "127.0.0.1", 9001}, "方向冲突：%1 只注册为结果转发协议。", {"http"}},
        {{0, 3, "mqtt", "default", 1, false, true, "127.0.0.1", 9001}, "协议类型 %1 未在当前中台注册，可能已删除或名称有误。",
         {"mqtt"}},
        {{0, 3, "ndc", "default", 1, false, true, "127.0.0.1", 9001}, "组合冲突：协议类型 %1 不支持算法 %2。", {"ndc", "A1"}},
        {{0, 3, "tcp", "KVRTA", 1, false, true, "127.0.0.1", 9001}, "组合冲突：%1 业务编解码仅支持长连接 TCP。",
         {"kvrtA_codec"}},
        {{0, 3, "persistent_tcp", "kvrtA_codec", 3, false, true, "127.0.0.1", 9001},
         "组合冲突：报文编解码 %1 不支持算法 %2。", {"kvrtA_codec", "A3"}},
        {{0, 3, "persistent_tcp", "json_line", 1, false, true, "127.0.0.1", 9001},
         "报文编解码 %1 未在当前中台注册，可能已删除。", {"json_line"}},
        {{0, -1, "", "", 1, false, true, "", 0}, "", {}},
    };
    for (const auto &c : cases) {
        // Declared inside the loop so that rows without a conflict can also prove that template
        // and arguments stay empty.
        ProtocolMessage message;
        const bool conflict = findFormConflict(document, view, c.form, name, message);
        EXPECT_EQ(conflict, *c.source != 0) << c.form.type.toStdString() << " " << c.form.port;
        EXPECT_EQ(message.source, QString::fromUtf8(c.source)) << c.form.type.toStdString() << " " << c.form.port;
        EXPECT_EQ(message.args, c.args) << c.form.type.toStdString() << " " << c.form.port;
    }

    // An entry named after an older combined type keeps its business codec on its own transport until the user
    // touches the codec.
    const json legacy = parsed(R"({"triggers":[{"name":"kvrtA_tcp","type":"udp_listen"}]})");
    // A UDP transport with this codec would normally be refused, since the codec needs a
    // persistent TCP connection. The untouched codec flag and the old type name in the entry's
    // name let it pass.
    ProtocolFormState form{0, 0, "udp_listen", "kvrtA_codec", 1, false, false, "0.0.0.0", 9000};
    ProtocolMessage message;
    EXPECT_FALSE(findFormConflict(legacy, view, form, name, message)) << message.source.toStdString();
    // Nothing else in the form changes, so the refusal that follows comes from this flag alone.
    form.codecTouched = true;
    EXPECT_TRUE(findFormConflict(legacy, view, form, name, message));
    EXPECT_EQ(message.source, QStringLiteral("组合冲突：%1 业务编解码仅支持长连接 TCP。"));
}
