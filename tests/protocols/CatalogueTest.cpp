/*
 * Checks the built-in template catalogue and the option schemas that new entries and changes of
 * type rely on. Templates and field lists pass through entryFromTemplate(), retargetOptions() or
 * optionsOutsideSchema(), and the resulting JSON is mostly compared as text, which works because
 * nlohmann::json sorts its keys. fieldsOf() turns field descriptions into the ProtocolOptionField
 * form those functions take.
 */
#include "protocols/ProtocolCatalogue.h"
#include "protocols/ProtocolDocument.h"

#include <gtest/gtest.h>

using namespace rq6protocols;
using nlohmann::json;

namespace {

// The reference points into the list that builtinTemplates() returns. With no match there is
// nothing to refer to, so it throws, which fails the calling test.
const ProtocolTemplate &templateById(const std::string &id)
{
    for (const auto &t : builtinTemplates()) {
        if (t.id == id)
            return t;
    }
    throw std::runtime_error("no template " + id);
}

std::vector<ProtocolOptionField> fieldsOf(const std::vector<algPlatform::GrpcTypes::ProtocolConfigFieldInfo> &infos)
{
    std::vector<ProtocolOptionField> fields;
    for (const auto &info : infos)
        fields.push_back(optionFieldFromInfo(info));
    return fields;
}

ProtocolOptionField requiredField(const char *key, json value)
{
    ProtocolOptionField f;
    f.key = key;
    f.defaultValue = std::move(value);
    f.required = true;
    return f;
}

} // namespace

TEST(Catalogue, EntryFromTemplate)
{
    EXPECT_EQ(entryFromTemplate(templateById("trigger_kvrt_a"), "kvrt_trigger", {}).dump(),
              R"({"default_target":"virt_0","enabled":true,"listen_host":"0.0.0.0","listen_port":2000,"name":"kvrt_trigger","options":{"algorithm_type":"1","codec_type":"kvrtA_codec","request_framing":"raw","slot_count":5,"template_width":1},"timeout_ms":5000,"type":"persistent_tcp"})");

    // The http fields leave options empty, as only required fields bring their defaults along.
    const auto http = entryFromTemplate(templateById("publisher_http"), "h", fieldsOf(transportOptionFields("http")));
    EXPECT_EQ(http.dump(),
              R"({"enabled":true,"host":"127.0.0.1","name":"h","options":{},"port":8080,"timeout_ms":5000,"type":"http"})");

    // A required field adds its default, but the template's own value wins.
    const auto kvrt = entryFromTemplate(templateById("trigger_kvrt_a"), "k",
                                        {requiredField("slot_count", 6), requiredField("extra", "x"),
                                         requiredField("", 1)});
    EXPECT_EQ(kvrt["options"]["slot_count"], 5);
    EXPECT_EQ(kvrt["options"]["extra"], "x");
    // Five options come from the template and one is "extra"; the field with the empty key adds
    // nothing.
    EXPECT_EQ(kvrt["options"].size(), 6u);

    // Every template makes an entry that the document accepts, with its direction's endpoint keys.
    for (const auto &t : builtinTemplates()) {
        const json entry = entryFromTemplate(t, t.defaultName, {});
        std::string error;
        EXPECT_TRUE(validateEntry(entry, t.direction, error)) << t.id << ": " << error;
        // Triggers, direction 0, get a listening port and a default target at the top level;
        // publishers get neither key.
        EXPECT_EQ(entry.contains("listen_port"), t.direction == 0) << t.id;
        EXPECT_EQ(entry.contains("default_target"), t.direction == 0) << t.id;
    }
    EXPECT_EQ(builtinTemplates().size(), 11u);
    EXPECT_EQ(templateById("trigger_ndc").options["ndc_host"], kDefaultNdcHost);
}

TEST(Catalogue, RetargetAndOutsideSchema)
{
    const json options = {{"mode", "serve"},         {"command", "C"}, {"wrap_mode", "raw"},
                          {"default_target", "v"},   {"endpoint", "/x"}, {"max_http_body_bytes", 5},
                          {"custom", {{"deep", 1}}}};
    const auto http = fieldsOf(transportOptionFields("http"));
    const auto udp = fieldsOf(transportOptionFields("udp"));
    // Options that belong to http but not to udp, such as endpoint, are dropped. "custom" is
    // unknown to both schemas and survives, so a change of type does not lose it.
    EXPECT_EQ(retargetOptions(options, http, udp).dump(),
              R"({"command":"C","custom":{"deep":1},"default_target":"v","mode":"serve","wrap_mode":"raw"})");
    EXPECT_EQ(retargetOptions(json::array(), http, udp), json::object());

    // "endpoint" is missing from the result because the third argument names it;
    // max_http_body_bytes stays, since udp does not declare it.
    EXPECT_EQ(optionsOutsideSchema(options, udp, {"endpoint"}).dump(),
              R"({"custom":{"deep":1},"max_http_body_bytes":5})");
    EXPECT_EQ(optionsOutsideSchema(json(3), udp, {}), json::object());
}

TEST(Catalogue, FieldCountsPerTransportAndCodec)
{
    // These lookups match exact names: "HTTP" and "KVRTA_CODEC" give no fields, nor does
    // "softpack_json" without its suffix.
    const struct {
        const char *name;
        size_t transportFields;
        size_t codecFields;
    } cases[] = {
        {"http", 6, 0},          {"udp", 4, 0},          {"tcp_forward", 4, 0}, {"korvane_tallyform", 16, 0},
        {"modbus", 3, 0},        {"persistent_tcp", 0, 0}, {"HTTP", 0, 0},     {"kvrtA_codec", 0, 4},
        {"softpack_json_codec", 0, 1}, {"venlow_softpack_json_codec", 0, 1},    {"plain_softpack_json_codec", 0, 1},
        {"softpack_json", 0, 0}, {"KVRTA_CODEC", 0, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(transportOptionFields(c.name).size(), c.transportFields) << c.name;
        EXPECT_EQ(codecOptionFields(c.name).size(), c.codecFields) << c.name;
    }
    const auto kvrt = codecOptionFields("kvrtA_codec");
    EXPECT_EQ(kvrt.back().key, "coordinate_system");
    for (const auto &f : transportOptionFields("korvane_tallyform"))
        EXPECT_FALSE(f.required) << f.key;
}

TEST(Catalogue, OptionFieldDefaultsAndTypes)
{
    // Numbers are read from the front of the text, so " 12x" gives 12, and an empty text gives
    // zero. Text that is no number or overflows, like "1e999", is kept as a string.
    const struct {
        const char *type;
        const char *text;
        json value;
    } defaults[] = {
        {"int", "5", 5},           {" Integer", " 12x", 12},      {"int", "", 0},
        {"int", "abc", "abc"},     {"int", "99999999999999999999", "99999999999999999999"},
        {"double", "0.5", 0.5},    {"number", "", 0.0},           {"double", "1e999", "1e999"},
        {"bool", "true", true},    {"BOOLEAN", "1", true},        {"bool", "yes", false},
        {"string", "7", "7"},      {"whatever", "", ""},
    };
    for (const auto &d : defaults) {
        const json value = optionDefaultValue(d.type, d.text);
        EXPECT_EQ(value, d.value) << d.type << " " << d.text;
        // Comparing values is not enough: nlohmann::json holds 0 and 0.0 equal, so a default of
        // the wrong number type would pass.
        EXPECT_EQ(value.type(), d.value.type()) << d.type << " " << d.text;
    }

    ProtocolOptionField slotCount;
    slotCount.key = "slot_count";
    slotCount.type = "int";
    ProtocolOptionField other = slotCount;
    other.key = "x";
    ProtocolOptionField real = other;
    real.type = "double";
    EXPECT_TRUE(optionValueMatchesType(6, slotCount));
    // The limit belongs to the key: slot_count takes 6 but not 7, while "x" takes -1000000000.
    EXPECT_FALSE(optionValueMatchesType(7, slotCount));
    EXPECT_FALSE(optionValueMatchesType("5", slotCount));
    EXPECT_TRUE(optionValueMatchesType(-1000000000, other));
    EXPECT_FALSE(optionValueMatchesType(18446744073709551615ULL, other));
    EXPECT_TRUE(optionValueMatchesType(3, real));
    EXPECT_FALSE(optionValueMatchesType(2e12, real));

    // The description passes in only "push"; "serve" comes from the conversion itself.
    EXPECT_EQ(optionFieldFromInfo({"mode", "", "string", "push", false, ""}).choices,
              QStringList({"push", "serve"}));
}
