/*
 * Fills the fake center's protocol part with a fixed capability catalogue and a fixed
 * configuration document. Installing empties the three catalogue lists and then appends new
 * entries through one helper, which hands each entry back so that the caller can add what differs,
 * such as a transport or fields. The document goes in as text, unparsed.
 */
#include "support/ProtocolSample.h"

#include "support/FakeCenterState.h"

namespace rq6test {

using algPlatformGrpc::ProtocolCapability;

namespace {

// Returns `cap` itself, so a call can be chained with a setter. The entry still belongs to the
// list it was added to.
ProtocolCapability *capability(ProtocolCapability *cap, const char *name, const char *display, const char *direction,
                               std::initializer_list<const char *> algorithms = {})
{
    cap->set_name(name);
    cap->set_display_name(display);
    cap->set_direction(direction);
    cap->set_category("generic");
    // With the default empty list nothing is added, and the entry names no algorithm.
    for (const char *algorithm : algorithms)
        cap->add_algorithms(algorithm);
    return cap;
}

} // namespace

std::string protocolSampleDocument()
{
    // In a raw literal the `\n` of `line_delimiter` stays two characters, which JSON then reads as
    // a newline escape.
    return R"({"version":3,"vendor_note":{"kept":true},
"trigger":{"protocol":"dock_tcp","type":"TCP","host":"0.0.0.0","port":9000,"algorithm_type":"3","default_target":"vc_0"},
"publishers":[
 {"name":"result_http","type":"http","host":"127.0.0.1","send_port":8080,"mode":"push","extra_flag":1,"options":{"endpoint":"/result"}},
 {"name":"kvrt_pub","type":"kvrtA","host":"10.0.0.8","port":2000,"line_delimiter":"\n"}]})";
}

void installProtocolSample(FakeCenterState &state)
{
    auto &p = state.protocol;
    // Clearing first makes a second install give the same catalogue instead of doubled entries.
    p.clear_trigger_protocols();
    p.clear_publisher_protocols();
    p.clear_interceptors();
    for (const char *name : {"mongoose_tcp", "persistent_tcp"})
        capability(p.add_trigger_protocols(), name, name, "trigger")->set_listener_transport("tcp");
    capability(p.add_trigger_protocols(), "ndc", "NDC", "trigger", {"Berthwise"})->set_listener_transport("tcp");
    capability(p.add_trigger_protocols(), "udp_trigger", "UDP trigger", "trigger")->set_listener_transport("udp");
    for (const char *name : {"mongoose_tcp", "http", "udp", "tcp_forward", "korvane_tallyform", "modbus",
                             "legacy_modbus"})
        capability(p.add_publisher_protocols(), name, name, "forward");
    // A type with fields of its own.
    auto *own = capability(p.add_publisher_protocols(), "mqtt_bridge", "MQTT bridge", "forward", {"Skidlens"});
    auto *field = own->add_fields();
    field->set_key("topic");
    field->set_label("Topic");
    field->set_type("string");
    field->set_default_value("results");
    field->set_required(true);
    capability(p.add_interceptors(), "default", "Default", "");
    for (const char *codec : {"kvrtA_codec", "venlow_softpack_json_codec", "softpack_json_codec",
                              "plain_softpack_json_codec"})
        capability(p.add_interceptors(), codec, codec, "", {"Skidlens"});
    p.set_config_json(protocolSampleDocument());
    // Below two groups no name can be shared, and indexing `groups[1]` would run past the end.
    if (state.groups.size() >= 2) {
        state.groups[0].info.set_display_name("Dock");
        state.groups[1].info.set_display_name("Dock");
    }
}

} // namespace rq6test
