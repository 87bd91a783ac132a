/*
 * Checks the functions that propose protocol names, match capabilities to a direction and turn
 * rule files into display or editor text and back. They work on plain values, and no application
 * object is made here, so they must not come to need one. The drafts and lists include malformed
 * entries on purpose, since a name must still be found for them.
 */
#include "protocols/ProtocolCreation.h"
#include "protocols/ProtocolRuleText.h"

#include <gtest/gtest.h>

using namespace rq6protocols;
using algPlatform::GrpcTypes::ProtocolCapabilityInfo;
using algPlatform::GrpcTypes::ProtocolRuleFileInfo;
using nlohmann::json;

TEST(CreationNames, NameFromType)
{
    // Letters are lowered, and each run of spaces, dots, slashes or underscores becomes one
    // underscore, trimmed at the ends: "_x__y_" gives x_y. When nothing is left, the name is
    // "protocol". Hyphens and non-ASCII letters stay.
    const struct {
        QString type;
        QString name;
    } cases[] = {
        {"Modbus TCP/IP", "modbus_tcp_ip"}, {"___", "protocol"},      {"", "protocol"},
        {"-a-", "-a-"},                     {"_x__y_", "x_y"},        {" 库位 转发 ", "库位_转发"},
        {"Élan", "élan"},                   {"a..b", "a_b"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(protocolNameFromType(c.type), c.name) << c.type.toStdString();
}

TEST(CreationNames, UniqueNamePerDirection)
{
    // An entry without a string name counts under its "protocol" value, so "legacy" and "odd" are
    // taken; the bare "x" is skipped.
    const json draft = json::parse(R"({
        "triggers":[{"name":"kvrt"},{"name":"kvrt_2"},{"protocol":"legacy"},{"name":5,"protocol":"odd"},"x"],
        "publishers":[{"name":"kvrt_3"},{"name":"pub"}]})");
    // kvrt and kvrt_2 are taken, and the publisher kvrt_3 does not count for direction 0.
    EXPECT_EQ(uniqueProtocolName(draft, "kvrt", 0), "kvrt_3");
    EXPECT_EQ(uniqueProtocolName(draft, "kvrt", 1), "kvrt");
    EXPECT_EQ(uniqueProtocolName(draft, "pub", 1), "pub_2");
    EXPECT_EQ(uniqueProtocolName(draft, "legacy", 0), "legacy_2");
    EXPECT_EQ(uniqueProtocolName(draft, "odd", 0), "odd_2");
    EXPECT_EQ(uniqueProtocolName(draft, "KVRT", 0), "KVRT");
    EXPECT_EQ(uniqueProtocolName(draft, "", 0), "protocol");
    // A draft or collection of the wrong shape holds no taken names.
    EXPECT_EQ(uniqueProtocolName(json::array(), "a", 0), "a");
    EXPECT_EQ(uniqueProtocolName(json::parse(R"({"triggers":{"name":"a"}})"), "a", 0), "a");
}

TEST(CreationNames, CapabilityDirectionAndLookup)
{
    auto capability = [](const char *name, const char *direction) {
        ProtocolCapabilityInfo c;
        c.name = name;
        c.direction = direction;
        return c;
    };
    // A blank direction fits both sides, forward and publisher mean the same, and an unknown word
    // such as "both" fits neither.
    const struct {
        const char *direction;
        bool trigger, publisher;
    } directions[] = {
        {"", true, true},           {"  ", true, true},       {"trigger", true, false}, {" Forward ", false, true},
        {"PUBLISHER", false, true}, {"both", false, false},
    };
    for (const auto &d : directions) {
        EXPECT_EQ(capabilityMatchesDirection(capability("x", d.direction), 0), d.trigger) << d.direction;
        EXPECT_EQ(capabilityMatchesDirection(capability("x", d.direction), 1), d.publisher) << d.direction;
    }
    const std::vector<ProtocolCapabilityInfo> list = {capability(" Persistent_TCP ", "trigger"),
                                                      capability("http", "forward")};
    EXPECT_TRUE(capabilityListContains(list, 0, "persistent_tcp ", RegisteredKind::Transport));
    EXPECT_FALSE(capabilityListContains(list, 1, "persistent_tcp", RegisteredKind::Transport));
    EXPECT_TRUE(capabilityListContains(list, 1, "HTTP", RegisteredKind::Transport));
    EXPECT_FALSE(capabilityListContains(list, 0, "http", RegisteredKind::Transport));

    // The indexes depend on the order of builtinTemplates(); a template without a codec gives an
    // empty string.
    EXPECT_EQ(templateCodecType(builtinTemplates()[2]), "kvrtA_codec");
    EXPECT_EQ(templateCodecType(builtinTemplates()[0]), "");
    EXPECT_EQ(templateCodecType(builtinTemplates()[7]), "");
}

TEST(RuleText, HexDumpEscapeAndProposedName)
{
    // 34 digits make 17 pairs: 16 fill the first line and AB starts the second. With 33, the odd
    // last digit is dropped.
    const QString hex34 = QString("0123456789abcdef").repeated(2) + "AB";
    EXPECT_EQ(formatHexDump(hex34), "01 23 45 67 89 ab cd ef 01 23 45 67 89 ab cd ef\nAB");
    EXPECT_EQ(formatHexDump(hex34.left(33)), "01 23 45 67 89 ab cd ef 01 23 45 67 89 ab cd ef");
    EXPECT_EQ(formatHexDump("a"), "");
    EXPECT_EQ(formatHexDump("zz q"), "zz  q");

    EXPECT_EQ(escapeRuleHtml("<b>a&b</b> \"q\" &amp;"), "&lt;b&gt;a&amp;b&lt;/b&gt; \"q\" &amp;amp;");

    // File names, unlike protocol names, are compared without case, so FOO_2.json takes foo_2 and
    // the proposal is foo_3.json.
    std::vector<ProtocolRuleFileInfo> rules(2);
    rules[0].file_name = "foo.json";
    rules[1].file_name = "FOO_2.json";
    EXPECT_EQ(proposeRuleFileName("foo", rules), "foo_3.json");
    EXPECT_EQ(proposeRuleFileName("bar", rules), "bar.json");
}

TEST(RuleText, EditorFormEscapesWhatTheTextBoxWouldChange)
{
    // Qt's text documents turn these characters into plain spaces or line breaks, so they are
    // shown as JSON escapes.
    const struct {
        const char *bytes;
        const char *shown;
    } cases[] = {
        {u8"{\"a\":\"x\u00a0y\u2028\u2029\"}", u8"{\"a\":\"x\\u00a0y\\u2028\\u2029\"}"},
        {u8"\"\uFDD0\uFDD1\"", u8"\"\\ufdd0\\ufdd1\""},
        // After an odd run of backslashes the escape would make a broken escape a valid one of another meaning.
        {u8"\"\\\u2028\"", u8"\"\\\u2028\""},
        {u8"\"\\\\\u2028\"", u8"\"\\\\\\u2028\""},
        {"{\r\n}", "{\r\n}"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ruleTextForEditor(c.bytes), QString::fromUtf8(c.shown)) << c.bytes;
    // The first line break decides, even when later ones differ.
    EXPECT_TRUE(ruleUsesCrlf("{\r\n}\n"));
    EXPECT_FALSE(ruleUsesCrlf("{\n}\r\n"));
    EXPECT_FALSE(ruleUsesCrlf("\n"));
    EXPECT_EQ(ruleBytesForText("{\n}", true), "{\r\n}");
    EXPECT_EQ(ruleBytesForText(QString::fromUtf8(u8"{\n\u00e9}"), false), u8"{\n\u00e9}");
}
