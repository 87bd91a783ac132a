/*
 * Holds the client's built-in protocol knowledge and turns it into the JSON of new entries. The
 * template and algorithm tables are built once, on first use, and handed out by constant
 * reference. entryFromTemplate combines a template with the defaults of the option fields it is
 * given, and the other option helpers return adjusted copies, leaving their input as it was. The
 * field functions at the end describe option forms by exact canonical name, so callers normalise a
 * codec or transport before asking.
 */
#include "protocols/ProtocolCatalogue.h"

#include "protocols/ProtocolAliases.h"

#include "app/AlgorithmNames.h"

namespace rq6protocols {

using algPlatform::GrpcTypes::ProtocolConfigFieldInfo;
using nlohmann::json;

namespace {

ProtocolTemplate trigger(const char *id, const char *title, const char *description, const char *name,
                         const char *type, int port, json options)
{
    return {id, 0, title, description, name, type, "0.0.0.0", port, 5000, "virt_0", std::move(options)};
}

// The default-constructed json is null, not an empty object. entryFromTemplate tests for an object
// before iterating, so a publisher entry gets its options from the field defaults alone.
ProtocolTemplate publisher(const char *id, const char *title, const char *description, const char *name,
                           const char *type, int port, int timeoutMs)
{
    return {id, 1, title, description, name, type, "127.0.0.1", port, timeoutMs, "", json()};
}

// The algorithm type is stored as the text "1", as in the other trigger templates, so code reading
// it must expect a string. nlohmann::json turns a list of pairs that begin with a string into an
// object.
json softPackOptions(const char *codec)
{
    return {{"algorithm_type", "1"}, {"codec_type", codec}, {"request_framing", "raw"}};
}

// The default is passed as text whatever the field's type: an int field gets "5", a bool field
// "true".
ProtocolConfigFieldInfo field(const char *key, const char *label, const char *type, const char *defaultValue,
                              const char *help = "")
{
    return {key, label, type, defaultValue, false, help};
}

} // namespace

const std::vector<ProtocolTemplate> &builtinTemplates()
{
    // The initialisation of a function-local static runs once, even with concurrent first calls,
    // and the returned reference stays valid until the program ends. Each publisher passes its own
    // timeout, while triggers take the common one from their helper.
    static const std::vector<ProtocolTemplate> templates = {
        trigger("trigger_json_tcp", "标准 JSON TCP", "短连接监听；适合一问一答的 JSON 指令", "json_trigger",
                "mongoose_tcp", 9000, {{"algorithm_type", "1"}}),
        trigger("trigger_ndc", "NDC 协议", "接收车辆位姿，识别托盘并返回路径；支持标准及双通信模式", "ndc_trigger",
                "ndc", 9000,
                {{"algorithm_type", "3"}, {"ndc_host", kDefaultNdcHost}, {"ndc_port", 502}, {"ndc_control", 0}}),
        trigger("trigger_kvrt_a", "KVRT-A", "长连接定长报文；包含拆垛槽位结果模板", "kvrt_trigger", "persistent_tcp",
                2000,
                {{"algorithm_type", "1"},
                 {"codec_type", "kvrtA_codec"},
                 {"request_framing", "raw"},
                 {"slot_count", 5},
                 {"template_width", 1}}),
        trigger("trigger_venlow_softpack", "venlow软包 JSON", "长连接软包指令与结果编解码", "venlow_trigger",
                "persistent_tcp", 5501, softPackOptions("venlow_softpack_json_codec")),
        trigger("trigger_formal_softpack", "正式软包 JSON", "标准包头软包协议", "softpack_trigger", "persistent_tcp",
                5501, softPackOptions("softpack_json_codec")),
        trigger("trigger_plain_softpack", "无包头软包 JSON", "无包头软包协议；按原始 JSON 成帧",
                "plain_softpack_trigger", "persistent_tcp", 5501, softPackOptions("plain_softpack_json_codec")),
        publisher("publisher_short_tcp", "标准 TCP 转发", "短连接发送原始或统一封装结果", "tcp_result",
                  "mongoose_tcp", 9001, 1000),
        publisher("publisher_http", "HTTP 转发", "向客户 HTTP 服务 POST 算法结果", "http_result", "http", 8080, 5000),
        publisher("publisher_udp", "UDP 转发", "以 UDP 数据报发送算法结果", "udp_result", "udp", 5000, 1000),
        publisher("publisher_tcp_forward", "TCP 转发", "以 TCP 连接发送算法结果，可配置行分隔符", "tcp_forward",
                  "tcp_forward", 9002, 1000),
        publisher("publisher_korvane_tallyform", "Korvane 库位转发", "面向 Korvane 平台的库位状态、心跳与对时上报",
                  "korvane_tallyform", "korvane_tallyform", 8080, 5000),
    };
    return templates;
}

const std::vector<BuiltinAlgorithm> &builtinAlgorithms()
{
    static const std::vector<BuiltinAlgorithm> algorithms = [] {
        std::vector<BuiltinAlgorithm> rows;
        // Ids run from 0 to 6 without gaps. A new algorithm needs this bound raised, otherwise a
        // lookup by its id finds no built-in key or label.
        for (int type = 0; type <= 6; ++type)
            rows.push_back({type, rq6ui::algorithmLibraryKey(type), rq6ui::algorithmFamilyName(type)});
        return rows;
    }();
    return algorithms;
}

json entryFromTemplate(const ProtocolTemplate &source, const std::string &name,
                       const std::vector<ProtocolOptionField> &fields)
{
    // Defaults go in first so that the template's own options overwrite them. If a required field
    // slot_count had the default 8 and the template says 5, the entry gets 5.
    json options = optionDefaults(fields);
    if (source.options.is_object()) {
        for (auto it = source.options.begin(); it != source.options.end(); ++it)
            options[it.key()] = it.value();
    }
    json entry = {{"name", name},
                  {"type", source.type},
                  {"enabled", true},
                  {"timeout_ms", source.timeoutMs},
                  {"options", std::move(options)}};
    // The address keys depend on the direction: a trigger is stored with listen_host and
    // listen_port, a publisher with host and port. Only a trigger gets a default target.
    if (source.direction == 0) {
        entry["listen_host"] = source.host;
        entry["listen_port"] = source.port;
        entry["default_target"] = source.defaultTarget;
    } else {
        entry["host"] = source.host;
        entry["port"] = source.port;
    }
    return entry;
}

json optionDefaults(const std::vector<ProtocolOptionField> &fields)
{
    // Starting from an object makes the result {} rather than null when no field is required.
    // Optional fields are left out, so their absence in an entry means that no value was set.
    json defaults = json::object();
    for (const auto &f : fields) {
        if (!f.key.isEmpty() && f.required)
            defaults[f.key.toStdString()] = f.defaultValue;
    }
    return defaults;
}

json optionsOutsideSchema(const json &options, const std::vector<ProtocolOptionField> &fields,
                          const std::set<std::string> &keys)
{
    // Anything but an object is replaced by {}, because erasing a key from a null or other
    // non-object json throws. Erasing a key that is absent does nothing, so the fields need not
    // all be present.
    json rest = options.is_object() ? options : json::object();
    for (const auto &f : fields)
        rest.erase(f.key.toStdString());
    for (const auto &key : keys)
        rest.erase(key);
    return rest;
}

json retargetOptions(const json &options, const std::vector<ProtocolOptionField> &previous,
                     const std::vector<ProtocolOptionField> &next)
{
    // Works on keys alone: a key that both field lists have keeps its current value, even if the
    // new default differs, and keys that neither list knows survive as well. No defaults of the
    // new fields are added. With previous keys slot_count and coordinate_system and the next key
    // coordinate_system, only slot_count is dropped.
    json kept = options.is_object() ? options : json::object();
    for (const auto &old : previous) {
        bool stays = false;
        for (const auto &f : next)
            stays = stays || f.key == old.key;
        if (!stays)
            kept.erase(old.key.toStdString());
    }
    return kept;
}

std::vector<ProtocolConfigFieldInfo> codecOptionFields(const QString &codec)
{
    const auto coordinates =
        field("coordinate_system", "输出坐标系", "string", "right_hand", "right_hand=右手系 / left_hand=左手系");
    if (codec == QLatin1String("kvrtA_codec")) {
        return {field("slot_count", "结果槽位数", "int", "5", "KVRT-A 固定结果槽位数，通常为 5"),
                field("template_width", "模板宽度", "int", "1", "0=按协议默认；正数会固定模板字段宽度"),
                field("respect_request_bag_num", "遵循请求袋数", "bool", "true",
                      "优先使用请求报文中的 bag_num 限制回包槽位"),
                coordinates};
    }
    // isBusinessCodec normalises its argument, so an alias would pass it too. The second test
    // accepts the canonical spelling alone, and an alias gets no fields.
    if (isBusinessCodec(codec) && normalizeCodecType(codec) == codec)
        return {coordinates};
    return {};
}

std::vector<ProtocolConfigFieldInfo> transportOptionFields(const QString &transport)
{
    std::vector<ProtocolConfigFieldInfo> fields;
    // The three forwarding transports share one set of fields. The comparison is exact, so "HTTP"
    // in upper case gets none of them.
    const bool forwarding = transport == QLatin1String("http") || transport == QLatin1String("udp") ||
                            transport == QLatin1String("tcp_forward");
    if (forwarding) {
        // Fields for both modes are returned together, since the mode is not known here; the help
        // texts tell which mode uses a field.
        fields = {field("mode", "工作模式", "string", "push", "push=主动推送 / serve=作为服务器监听并应答"),
                  field("command", "触发指令(command)", "string", "RESULT_UPDATE"),
                  field("wrap_mode", "包裹模式", "string", "wrapped", "wrapped=统一 JSON 封装 / raw=原始算法结果"),
                  field("default_target", "默认触发目标", "string", "virt_0", "仅 serve 模式使用")};
        // Must follow the assignment above, which replaces the whole list; the two HTTP fields are
        // appended to the common four, six in all.
        if (transport == QLatin1String("http")) {
            fields.push_back(field("endpoint", "HTTP 路径", "string", "/result", "仅 push 模式使用"));
            fields.push_back(field("max_http_body_bytes", "HTTP 请求体上限(字节)", "int", "65536",
                                   "仅 serve 模式，范围1..1048576"));
        }
    } else if (transport == QLatin1String("korvane_tallyform")) {
        fields = {field("interface_name", "库位状态上报接口", "string", "/korvane/sensor/slotState"),
                  field("alive_interface", "心跳接口", "string", "/korvane/sensor/aliveReport"),
                  field("time_interface", "对时接口(GET)", "string", "/korvane/sensor/timeReq"),
                  field("sensor_id", "传感器/相机标识", "string", ""),
                  field("supplier_id", "供应商标识", "string", ""),
                  field("target_algo", "监听的算法名", "string", "Tallyform"),
                  field("alg_result_send_mode", "发送模式", "string", "change"),
                  field("uptime_interval", "心跳间隔(秒)", "int", "60"),
                  field("time_sync_interval", "对时间隔(秒)", "int", "300"),
                  field("time_sync_set_system", "写回系统时间", "bool", "false"),
                  field("high_hysteresis", "高库位高度回差(mm)", "double", "0"),
                  field("report_dimensions", "直接上报长宽高", "bool", "false"),
                  field("min_length", "最小长度过滤(mm)", "double", "0"),
                  field("min_width", "最小宽度过滤(mm)", "double", "0"),
                  field("min_height", "最小高度过滤(mm)", "double", "0"),
                  field("tally_form_path", "tally_form.json 路径", "string", "")};
    } else if (transport == QLatin1String("modbus")) {
        fields = {field("slave_id", "从站ID(unit_id)", "int", "1"),
                  field("start_address", "起始寄存器地址", "int", "0"),
                  field("max_registers", "最大寄存器数", "int", "64")};
    }
    // A transport without a branch above, such as "mongoose_tcp" or "persistent_tcp", yields an
    // empty list, which means that there are no built-in options to show.
    return fields;
}

} // namespace rq6protocols
