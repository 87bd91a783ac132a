/*
 * Checks how configured transport and codec spellings resolve to canonical names, and how those
 * names are displayed and compared. Several tests walk codecFamilies(), so a family added to that
 * table is checked without new rows, while the literal tables pin single spellings. Case handling
 * is the main point: plain transport aliases match in any case, combined names that carry both
 * transport and codec match exactly, and for codec aliases the family's own flag decides.
 */
#include "protocols/ProtocolAliases.h"

#include <gtest/gtest.h>

#include <cctype>

using namespace rq6protocols;

namespace {

// The cast to unsigned char matters because std::toupper is undefined for negative values, which a
// plain char can hold for non-ASCII bytes.
std::string upper(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

TEST(AliasTable, TransportAliasesInAnyCaseAndCombinedNamesExact)
{
    // Each row lists its canonical name among the aliases too, so a canonical name must resolve to
    // itself.
    const struct {
        std::vector<std::string> aliases;
        std::string canonical;
    } rows[] = {
        {{"tcp", "short_tcp", "short_connection", "mongoose_tcp"}, "mongoose_tcp"},
        {{"persistent_tcp", "mongoose_persistent_tcp", "long_tcp", "long_connection"}, "persistent_tcp"},
        {{"korvane", "korvane_tallyform"}, "korvane_tallyform"},
        {{"modbus", "modbus_tcp"}, "modbus"},
    };
    for (const auto &row : rows) {
        for (const auto &alias : row.aliases) {
            EXPECT_EQ(normalizeTransportType(alias), row.canonical) << alias;
            // Padding and case vary together: " SHORT_TCP\t" must still give "mongoose_tcp".
            EXPECT_EQ(normalizeTransportType(" " + upper(alias) + "\t"), row.canonical) << alias;
        }
    }
    for (const auto &family : codecFamilies()) {
        for (const auto &name : family.combinedNames) {
            EXPECT_EQ(normalizeTransportType(name), "persistent_tcp") << name;
            EXPECT_EQ(codecFromLegacyType(" " + name + "\n"), family.codec) << name;
            // A name already in upper case is skipped because its upper-case form is the name
            // itself and would match. Otherwise the changed case must miss: the transport comes
            // back as given and no codec is found.
            if (upper(name) != name && family.codec != "kvrtA_codec") {
                EXPECT_EQ(normalizeTransportType(upper(name)), upper(name)) << name;
                EXPECT_EQ(codecFromLegacyType(upper(name)), "") << name;
            }
        }
    }
}

TEST(AliasTable, CodecAliases)
{
    for (const auto &family : codecFamilies()) {
        for (const auto &alias : family.codecAliases) {
            EXPECT_EQ(normalizeCodecType(alias), family.codec) << alias;
            // Where the flag is off, the upper-case form must come back unchanged. Such a family
            // therefore cannot list an all-upper-case alias unless it equals the codec name, or
            // this line and the one before it would contradict each other.
            EXPECT_EQ(normalizeCodecType(upper(alias)), family.codecAliasesAnyCase ? family.codec : upper(alias))
                << alias;
            EXPECT_TRUE(isBusinessCodec(alias)) << alias;
        }
    }
    EXPECT_EQ(normalizeCodecType("DeFault "), "default");
    EXPECT_FALSE(isBusinessCodec("default"));
    EXPECT_FALSE(isBusinessCodec(""));
}

TEST(AliasTable, ExamplesAndDisplayNames)
{
    EXPECT_EQ(normalizeCodecType(" KVRTA_Codec "), "kvrtA_codec");
    EXPECT_EQ(normalizeCodecType("Softpack_JSON"), "Softpack_JSON");
    EXPECT_EQ(normalizeCodecType("  "), "");
    EXPECT_EQ(normalizeTransportType(" TCP "), "mongoose_tcp");
    EXPECT_EQ(normalizeTransportType("KORVANE"), "korvane_tallyform");
    EXPECT_EQ(normalizeTransportType("Modbus_TCP"), "modbus");
    EXPECT_EQ(normalizeTransportType("HTTP"), "HTTP");
    EXPECT_EQ(normalizeTransportType(" \r\n"), "");
    // Combined names are trimmed but case-sensitive: "KVRTA_TCP" yields no codec, while "
    // kvrta_tcp " does.
    EXPECT_EQ(codecFromLegacyType("KVRTA_TCP"), "");
    EXPECT_EQ(codecFromLegacyType(" kvrta_tcp "), "kvrtA_codec");
    EXPECT_EQ(codecFromLegacyType("tcp"), "");

    // "ndc" gets a label but "NDC" is shown as typed, unlike "TCP" and "MODBUS_tcp", which match
    // in any case. An unknown type such as " udp " is shown trimmed.
    const struct {
        QString type;
        QString shown;
    } names[] = {
        {"long_tcp", "长连接 TCP"},      {"TCP", "短连接 TCP"},         {"ndc", "NDC 协议"},
        {"NDC", "NDC"},                  {"korvane", "Korvane 库位转发"}, {"MODBUS_tcp", "Modbus TCP"},
        {"legacy_modbus", "旧版 Modbus"}, {" udp ", "udp"},            {"kvrtA", "长连接 TCP"},
    };
    for (const auto &n : names)
        EXPECT_EQ(transportDisplayName(n.type), n.shown) << n.type.toStdString();
    EXPECT_EQ(normalizeTransportType(QStringLiteral(" Long_Connection ")), QStringLiteral("persistent_tcp"));
}

TEST(AliasTable, ConnectionAliasKeepsTextUntrimmed)
{
    // Unlike normalizeTransportType, an empty type falls back to "mongoose_tcp", surrounding space
    // prevents a match, and "korvane" stays as it is.
    const struct {
        std::string type;
        std::string alias;
    } cases[] = {
        {"", "mongoose_tcp"},   {"TCP", "mongoose_tcp"}, {"Long_TCP", "persistent_tcp"},
        {" tcp", " tcp"},       {"korvane", "korvane"},  {"kvrtA", "kvrtA"},
        {"HTTP", "HTTP"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(connectionTransportAlias(c.type), c.alias) << c.type;
}

TEST(AliasTable, NormalisingTwiceEqualsOnce)
{
    std::vector<std::string> inputs = {"", " ", "HTTP", " kvrta ", "Default", "softpack_json", "x y", "Softpack_JSON",
                                       "ndc", "NDC", "\tmodbus_tcp"};
    for (const auto &family : codecFamilies()) {
        inputs.insert(inputs.end(), family.codecAliases.begin(), family.codecAliases.end());
        inputs.insert(inputs.end(), family.combinedNames.begin(), family.combinedNames.end());
    }
    for (const auto &input : {"tcp", "LONG_TCP", "korvane", "mongoose_persistent_tcp"})
        inputs.push_back(input);
    for (const auto &input : inputs) {
        EXPECT_EQ(normalizeTransportType(normalizeTransportType(input)), normalizeTransportType(input)) << input;
        EXPECT_EQ(normalizeCodecType(normalizeCodecType(input)), normalizeCodecType(input)) << input;
        // Normalising a combined name leaves "persistent_tcp", which no longer tells the codec, so
        // the codec has to be read from the original text first.
        EXPECT_EQ(codecFromLegacyType(normalizeTransportType(input)), "") << input;
    }
}

TEST(AliasTable, RegisteredNamesCompareAfterAliasesTrimmedInAnyCase)
{
    const auto transport = RegisteredKind::Transport;
    const auto codec = RegisteredKind::Codec;
    // Comparison is looser than normalising: "HTTP" equals "http" although normalizeTransportType
    // keeps the former's case. Blank names match nothing, not even each other, and transport
    // aliases do not apply to the codec kind.
    const struct {
        const char *a, *b;
        RegisteredKind kind;
        bool same;
    } cases[] = {
        {"HTTP", "http", transport, true},
        {" NDC\t", "ndc", transport, true},
        {"Modbus_TCP", "modbus", transport, true},
        {"LONG_TCP", "persistent_tcp", transport, true},
        {"KVRTA_TCP", "persistent_tcp", transport, true},
        {"Softpack_JSON_tcp", "persistent_tcp", transport, true},
        {"http", "https", transport, false},
        {"mongoose_tcp", "persistent_tcp", transport, false},
        {" ", " ", transport, false},
        {"", "", transport, false},
        {"KVRTA", "kvrtA_codec", codec, true},
        {"SOFTPACK_JSON", "softpack_json_codec", codec, true},
        {" Tarnel_Softpack_JSON_Codec ", "venlow_softpack_json_codec", codec, true},
        {"DEFAULT", "default", codec, true},
        {"Json_Line", "json_line", codec, true},
        {"kvrtA", "persistent_tcp", codec, false},
        {"softpack_json_codec", "plain_softpack_json_codec", codec, false},
        {"\t", "", codec, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(sameRegisteredName(std::string(c.a), std::string(c.b), c.kind), c.same) << c.a << " / " << c.b;
        // Swapping the arguments checks symmetry along with the QString overload.
        EXPECT_EQ(sameRegisteredName(QString::fromUtf8(c.b), QString::fromUtf8(c.a), c.kind), c.same)
            << c.b << " / " << c.a;
    }
}
