/*
 * Builds the in-memory data of a fake camera center and offers lookups and views over it.
 * makeDefaultState fills the catalogue first, then base cameras, then groups, then export files,
 * because a group copies its default parameters from the catalogue and the export files are
 * generated from the finished groups. Groups refer to base cameras by id text alone, and groupView
 * resolves those ids each time a view is made. No function here takes a lock, so callers that
 * share one state between threads must serialize access themselves.
 */
#include "support/FakeCenterState.h"

#include "support/FakeCenterCore.h"
#include "support/ParamFixtures.h"
#include "support/SyntheticFrames.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace rq6test {
namespace detail {
namespace {

using nlohmann::json;

// One row of the algorithm table. The pointers refer to string literals, so rows can be read at
// any time without ownership concerns.
struct AlgorithmInfo {
    int type;
    const char *key;
    const char *nameZh;
    const char *nameEn;
    const char *category;
};

// The key column doubles as the model folder name and as the algorithm name of streams and export
// files, so changing a key here also means changing the literal keys used in makeDefaultState.
const AlgorithmInfo kAlgorithms[] = {
    {0, "Kestrune", "通用算法", "Generic", "generic"},
    {1, "Skidlens", "拆垛", "Depalletizing", "logistics"},
    {2, "Orvale", "人员安全", "Human safety", "safety"},
    {3, "Berthwise", "托盘对接", "Pallet docking", "logistics"},
    {4, "Dorasel", "拣选", "Picking", "logistics"},
    {5, "Tallyform", "库位监测", "Storage slots", "warehouse"},
    {6, "Voxanta", "体积测量", "Volume measurement", "measurement"},
};

// Derives the id from the index alone, so the same index gives the same text in every run. Index 1
// gives vc_5eed0001-0000-4000-8000-000000000001, 39 characters, which fits the buffer with room to
// spare.
std::string vcIdentifier(int index) {
    char text[64];
    std::snprintf(text, sizeof text, "vc_%08x-0000-4000-8000-%012x", 0x5eed0000u + index, index);
    return text;
}

// Derives id, name, handle, serial and MAC from n, so devices with different n stay
// distinguishable. For n = 103 the handle is 1103, the serial SN100103 and the MAC ends in 00:67.
algPlatformGrpc::DeviceInfo makeDevice(algPlatformGrpc::CameraType type, const std::string &typeName, int n,
                                       const std::string &ip) {
    algPlatformGrpc::DeviceInfo d;
    d.set_type(type);
    d.set_type_name(typeName);
    d.set_id("dev-" + std::to_string(n));
    d.set_name(typeName + "-" + std::to_string(n));
    d.set_ip(ip);
    d.set_handle(1000 + n);
    d.set_serial("SN" + std::to_string(100000 + n));
    char mac[32];
    // The two low bytes of n become the last two MAC bytes, so n = 300 ends in 01:2c. MACs stay
    // unique for n from 0 to 65535.
    std::snprintf(mac, sizeof mac, "02:00:00:00:%02x:%02x", (n >> 8) & 0xff, n & 0xff);
    d.set_mac(mac);
    d.set_netmask("255.255.255.0");
    d.set_gateway("192.168.1.1");
    d.set_ip_change_allowed(true);
    return d;
}

} // namespace

// A type outside the table still gets a usable name, for example algo_9 for type 9, so callers
// need not handle an empty key.
std::string algorithmKey(int type) {
    for (const auto &a : kAlgorithms)
        if (a.type == type) return a.key;
    return "algo_" + std::to_string(type);
}

// Only types 1, 2, 3 and 5 have a model folder. The others, unknown types included, give an empty
// string, which callers must treat as no folder rather than use as a map key.
std::string modelFolder(int type) {
    switch (type) {
    case 1:
    case 2:
    case 3:
    case 5:
        return algorithmKey(type);
    default:
        return {};
    }
}

// Takes the first catalogue entry of the type that has a non-empty default. An unknown type or an
// empty default gives an empty JSON object, so the result can be parsed either way. The answer
// depends on the catalogue being filled before the call.
std::string defaultParamJson(const FakeCenterState &state, int type) {
    for (const auto &d : state.catalog)
        if (d.algorithm_id() == type && !d.schema().default_param_json().empty()) return d.schema().default_param_json();
    return "{}";
}

// Searches by the group's camera_index, not by its position in the vector; the two drift apart
// once a group is removed. The pointer refers into state.groups, so adding or removing groups can
// invalidate it. Null means no such group.
FakeCameraGroup *findGroup(FakeCenterState &state, int cameraIndex) {
    for (auto &g : state.groups)
        if (g.info.camera_index() == cameraIndex) return &g;
    return nullptr;
}

// Searches by slot id such as cam_0, not by the device id such as dev-0. The pointer is valid only
// until state.baseCameras changes its size or order, and is null when no slot has the id.
FakeBaseCamera *findBaseCamera(FakeCenterState &state, const std::string &cameraId) {
    for (auto &c : state.baseCameras)
        if (c.status.camera_id() == cameraId) return &c;
    return nullptr;
}

// Works on a copy, so asking for a status leaves the stored record alone. A live camera gets every
// time set to now, while a camera that is not live keeps its stored times and therefore appears to
// age as now advances.
algPlatformGrpc::BaseCameraStatus statusView(const FakeBaseCamera &camera, std::uint64_t now) {
    algPlatformGrpc::BaseCameraStatus s = camera.status;
    if (camera.live) {
        s.set_last_update_ms(now);
        s.set_last_success_ms(now);
        s.set_last_frame_ts(now);
        s.set_last_depth_ts(now);
        s.set_last_rgb_ts(now);
    }
    return s;
}

// Completes a copy of the group's record with the devices and parameters of its base cameras.
// Lists that the stored record already carries win and are left as they are; only an empty list is
// filled. An id without a matching base camera adds nothing, so the filled lists can be shorter
// than baseCameraIds.
algPlatformGrpc::VirtualCameraInfo groupView(const FakeCenterState &state, const FakeCameraGroup &group) {
    algPlatformGrpc::VirtualCameraInfo info = group.info;
    // Both decisions are made before the loop because the loop itself makes the lists non-empty.
    // Testing the size inside it would stop after the first camera of a group with several.
    const bool fillDevices = info.base_cameras_size() == 0;
    const bool fillParams = info.param_with_pose().base_params_size() == 0;
    // The outer loop runs over the group's ids so that the lists come out in group order, whatever
    // order the cameras were registered in.
    for (const auto &id : group.baseCameraIds) {
        for (const auto &c : state.baseCameras) {
            if (c.status.camera_id() != id) continue;
            if (fillDevices) *info.add_base_cameras() = c.device;
            if (fillParams) {
                auto *p = info.mutable_param_with_pose()->add_base_params();
                // This is the camera's slot index in the whole center, not its position in the
                // group. The second group of a two-camera installation has slots 2 and 3 here,
                // while its extrinsics are numbered 0 and 1.
                p->set_camera_index(c.status.camera_index());
                p->set_camera_id(id);
                p->set_param_json(c.paramJson.empty() ? "{}" : c.paramJson);
            }
        }
    }
    return info;
}

// Takes the next index from the state and builds a group around it, but does not add the group to
// state.groups; the caller does that. The ids are stored without checking that such base cameras
// exist.
FakeCameraGroup makeGroup(FakeCenterState &state, const std::vector<std::string> &baseCameraIds,
                          const std::string &configJson, const std::string &host, const FakeStreamConfig &stream) {
    FakeCameraGroup g;
    // The counter only moves forward, so a new group never reuses the index or id of a removed
    // one.
    const int index = state.nextGroupIndex++;
    const std::string id = vcIdentifier(index);
    // With exceptions turned off, malformed text gives a discarded value instead of throwing. That
    // value is not an object, so it is replaced below just like valid JSON of another kind, such
    // as an array, and the group starts from an empty configuration.
    json config = json::parse(configJson, nullptr, false);
    if (!config.is_object()) config = json::object();
    // The generated id overrides any camera_id in the given document, which keeps the
    // configuration in step with info.camera_id.
    config["camera_id"] = id;
    const std::string base = "/opt/center/groups/" + id;
    const std::pair<const char *, std::string> dirs[] = {{"work_dir", base},
                                                         {"params_dir", base + "/params"},
                                                         {"log_dir", base + "/logs"},
                                                         {"data_dir", base + "/data"}};
    for (const auto &[key, path] : dirs)
        if (!config.contains(key)) config[key] = path;

    g.info.set_camera_index(index);
    g.info.set_camera_id(id);
    // A group on a wildcard address is reached at the center's own host, which an empty ip says.
    g.info.set_ip(host == "0.0.0.0" || host == "::" || host == "[::]" ? std::string() : host);
    // The default covers a missing name only. A camera_name that is present but not a string makes
    // the JSON library throw.
    g.info.set_display_name(config.value("camera_name", std::string()));
    g.baseCameraIds = baseCameraIds;
    g.stream = stream;

    auto *pose = g.info.mutable_param_with_pose();
    pose->mutable_global_matrix()->set_camera_index(0);
    for (int k = 0; k < 6; ++k) pose->mutable_global_matrix()->add_matrix(0.0f);
    // Extrinsics are numbered by position in the group. Their first value grows by 150 per camera,
    // giving 0, 150 and 300 for three cameras, so that no two cameras share a pose; the other five
    // values stay zero.
    for (std::size_t k = 0; k < baseCameraIds.size(); ++k) {
        auto *e = pose->add_extrinsics();
        e->set_camera_index(static_cast<int>(k));
        for (int v = 0; v < 6; ++v) e->add_matrix(v == 0 ? 150.0f * static_cast<float>(k) : 0.0f);
    }

    // The first enabled entry decides what the stream reports. With entries 1 (disabled), 5 and 3
    // (both enabled) the stream becomes type 5. If none is enabled, the algorithm of the passed
    // stream configuration stays.
    bool streamAlgorithmSet = false;
    if (config.contains("alg_params") && config["alg_params"].is_array()) {
        for (const auto &entry : config["alg_params"]) {
            // Entries that are not objects are skipped whole, so switches, params and
            // algorithmStatus keep the same length and order.
            if (!entry.is_object()) continue;
            // Missing fields have defaults: type 0, enabled, not trigger-only, interval 0. An
            // empty object therefore still adds an enabled algorithm of type 0.
            const int type = entry.value("type", 0);
            const bool enabled = entry.value("enabled", true);
            auto *sw = pose->add_switches();
            sw->set_algorithm_type(static_cast<algPlatformGrpc::AlgorithmType>(type));
            sw->set_enable(enabled);
            sw->set_trigger_only(entry.value("trigger_only", false));
            sw->set_detection_interval_ms(entry.value("detection_interval_ms", 0u));
            auto *param = pose->add_params();
            param->set_algorithm_type(static_cast<algPlatformGrpc::AlgorithmType>(type));
            // Parameters come from the catalogue default, not from the entry, so any parameters
            // written into the configuration entry have no effect here.
            param->set_param_json(defaultParamJson(state, type));
            algPlatformGrpc::AlgorithmRuntimeStatus status;
            status.set_algorithm_type(type);
            status.set_enabled(enabled);
            // Created and initialized are set for disabled entries too; only the enabled flag
            // tells them apart.
            status.set_created(true);
            status.set_initialized(true);
            g.algorithmStatus.push_back(status);
            if (enabled && !streamAlgorithmSet) {
                g.stream.algorithmType = type;
                g.stream.algorithmName = entry.value("name", algorithmKey(type));
                streamAlgorithmSet = true;
            }
        }
    }
    // Serialized last, so the stored text includes the generated id and the directories filled in
    // above.
    g.info.set_config_json(config.dump(2));
    return g;
}

} // namespace detail

// The counts may be zero, which leaves the camera and group lists empty while the catalogue,
// models, protocols and rules are still filled. Identifiers and times come from counters and
// constants, so they repeat from run to run.
FakeCenterState makeDefaultState(int groups, int camerasPerGroup, const FakeStreamConfig &stream,
                                 const std::string &host) {
    using namespace algPlatformGrpc;
    FakeCenterState s;

    // The network: one device of three families each, not yet registered.
    s.foundDevices.push_back(detail::makeDevice(K_SERIES, "K_SERIES", 101, "192.168.1.101"));
    s.foundDevices.push_back(detail::makeDevice(V_SERIES, "V_SERIES", 102, "192.168.1.102"));
    auto qds = detail::makeDevice(QDS_CAMERA, "QDS_CAMERA", 103, "192.168.1.103");
    // makeDevice allows address changes by default; this device refuses them and carries a reason
    // text, so both cases are present in the found list.
    qds.set_ip_change_allowed(false);
    qds.set_ip_change_block_reason("QDS cameras take their address from the network");
    s.foundDevices.push_back(qds);

    for (const auto &a : detail::kAlgorithms) {
        AlgorithmDescriptor d;
        d.set_algorithm_id(a.type);
        d.set_key(a.key);
        d.set_name_zh(a.nameZh);
        d.set_name_en(a.nameEn);
        d.set_version("1.0." + std::to_string(a.type));
        d.set_category(a.category);
        d.set_supports_trigger_only(true);
        auto *schema = d.mutable_schema();
        schema->set_algorithm_id(a.type);
        schema->set_param_schema_json(fixtureSchema(a.type));
        schema->set_default_param_json(fixtureParams(a.type));
        s.catalog.push_back(d);
        // Must match the descriptor's version, so it is copied from there. Type 5, for example,
        // has 1.0.5 in both places.
        s.algorithmVersions[a.type] = d.version();
    }

    // Registered base cameras, camerasPerGroup for each group.
    for (int n = 0; n < groups * camerasPerGroup; ++n) {
        FakeBaseCamera c;
        // The last address byte is 11 + n, so camera 0 is at .11. Up to 90 cameras stay below
        // .101, where the found devices begin.
        c.device = detail::makeDevice(K_SERIES, "K_SERIES", n, "192.168.1." + std::to_string(11 + n));
        auto &st = c.status;
        st.set_camera_index(s.nextBaseCameraIndex++);
        st.set_camera_id("cam_" + std::to_string(n));
        // The status repeats the device's fields because both messages are reported on their own.
        // Code that changes one of them must update the other to keep the slot consistent.
        st.set_name(c.device.name());
        st.set_ip(c.device.ip());
        st.set_type_name(c.device.type_name());
        st.set_state(1);
        st.set_state_text("running");
        // An interval of 100 ms gives 10 frames per second. Zero or a negative interval gives 0
        // instead of a division by zero.
        const float fps = stream.intervalMs > 0 ? 1000.0f / static_cast<float>(stream.intervalMs) : 0.0f;
        st.set_fps(fps);
        st.set_rgb_fps(fps);
        st.set_depth_fps(fps);
        st.set_serial(c.device.serial());
        st.set_mac(c.device.mac());
        st.set_netmask(c.device.netmask());
        st.set_gateway(c.device.gateway());
        st.set_discovery_handle(c.device.handle());
        st.set_ip_change_allowed(true);
        st.set_type(K_SERIES);
        s.baseCameras.push_back(c);
    }

    for (int gi = 0; gi < groups; ++gi) {
        std::vector<std::string> ids;
        // Each group takes a consecutive block: with two cameras per group, group 1 gets cam_2 and
        // cam_3.
        for (int k = 0; k < camerasPerGroup; ++k) ids.push_back("cam_" + std::to_string(gi * camerasPerGroup + k));
        const int type = stream.algorithmType;
        // The braces around the algorithm entry are deliberate: the outer pair makes an array with
        // one object in it. makeGroup ignores alg_params when it is not an array, and the group
        // would then have no algorithm.
        const nlohmann::json config = {{"camera_name", "group_" + std::to_string(gi)},
                                       {"alg_params",
                                        {{{"name", detail::algorithmKey(type)},
                                          {"type", type},
                                          {"enabled", true},
                                          {"trigger_only", false},
                                          {"detection_interval_ms", type == 5 ? 1000 : 0}}}},
                                       {"camera_ext_params", nlohmann::json::array()},
                                       {"global_ext_params", nlohmann::json::object()}};
        // makeGroup changes only the index counter of the state, not the group list, so it can run
        // as the argument of push_back.
        s.groups.push_back(detail::makeGroup(s, ids, config.dump(), host, stream));
    }

    // Model library: one model for depalletizing, the other folders empty.
    FakeModel model;
    model.name = "boxes_v1";
    model.version = "1.0";
    model.classesJson = R"(["box"])";
    model.files["config.json"] = R"({"classes":["box"]})";
    // Filler bytes. Each model's weights file has its own length and byte value, so the contents
    // can be told apart.
    model.files["weights.bin"] = std::string(64, '\x01');
    s.models["Skidlens"].push_back(model);
    // Storage slots: a model whose configuration names its classes and gives per-class values.
    FakeModel shelves;
    shelves.name = "shelves_v2";
    shelves.version = "2.0";
    // The thresholds here repeat those of the model's config.json below: 0.4 for carton and 0.6
    // for tote. Change them together.
    shelves.classesJson = R"([{"head":"","index":0,"name":"carton","parameters":{"thresh":0.4}},)"
                          R"({"head":"","index":1,"name":"tote","parameters":{"thresh":0.6}}])";
    shelves.files["config.json"] =
        R"({"class_names":["carton","tote"],"thresh":{"carton":0.4,"tote":0.6},"version":"2.0"})";
    shelves.files["weights.bin"] = std::string(32, '\x02');
    s.models["Tallyform"].push_back(shelves);
    // Docking: one pallet model.
    FakeModel pallets;
    // classesJson keeps its default, an empty list, although the model's config.json names a
    // class.
    pallets.name = "pallets_v1";
    pallets.version = "1.0";
    pallets.files["config.json"] = R"({"class_names":["pallet"]})";
    pallets.files["weights.bin"] = std::string(16, '\x03');
    s.models["Berthwise"].push_back(pallets);
    // Looking the key up is enough to create it, so this folder exists with no models in it, which
    // differs from a folder that is absent from the map.
    s.models["Orvale"];

    // Protocol configuration.
    auto &p = s.protocol;
    p.set_config_json(R"({"triggers":[],"publishers":[]})");
    p.set_config_path("/opt/center/config/protocols.json");
    p.set_revision("rev-1");
    // The running protocols start from the saved document, so there is no difference between the
    // two until one is changed.
    s.runtimeProtocolConfig = p.config_json();
    auto addField = [](ProtocolCapability *cap, const char *key, const char *label, const char *type, const char *def,
                       bool required) {
        auto *f = cap->add_fields();
        f->set_key(key);
        f->set_label(label);
        f->set_type(type);
        f->set_default_value(def);
        f->set_required(required);
    };
    // Returns its argument so that a call can be chained, as for modbus_tcp below. The pointers
    // belong to the snapshot message and must not be freed.
    auto capability = [](ProtocolCapability *cap, const char *name, const char *display, const char *direction,
                         const char *category) {
        cap->set_name(name);
        cap->set_display_name(display);
        cap->set_direction(direction);
        cap->set_category(category);
        return cap;
    };
    auto *trig = capability(p.add_trigger_protocols(), "tcp_trigger", "TCP trigger", "trigger", "generic");
    trig->set_listener_transport("tcp");
    addField(trig, "port", "Port", "int", "9000", true);
    auto *pub = capability(p.add_publisher_protocols(), "tcp_publisher", "TCP publisher", "publisher", "generic");
    addField(pub, "host", "Host", "string", "127.0.0.1", true);
    addField(pub, "port", "Port", "int", "9100", true);
    capability(p.add_publisher_protocols(), "modbus_tcp", "Modbus TCP", "publisher", "plc")->add_algorithms("Skidlens");
    capability(p.add_interceptors(), "default", "Default", "", "");
    auto *lines = capability(p.add_interceptors(), "json_line", "JSON lines", "", "");
    // The default is the two characters backslash and n, not a line break.
    addField(lines, "delimiter", "Delimiter", "string", "\\n", false);

    // Rule files.
    s.searchedRuleDirs = {s.rulesDir, "/etc/center/protocol_rules"};
    // The map key is the file name, and the id inside the content is the same name without its
    // extension.
    s.rules["demo_forward.json"].content =
        R"({"id":"demo_forward","display_name":"Demo forward","description":"Forwards every result","enabled":true,"forward":{"template":"${algo}:${code}:${result}"}})";
    ProtocolRuleTemplate forward;
    forward.set_key("forward_basic");
    forward.set_name("Basic forward");
    forward.set_description("Sends the result JSON to the peer");
    forward.set_content(R"({"id":"new_forward","enabled":true,"forward":{"template":"${result}"}})");
    s.ruleTemplates.push_back(forward);
    ProtocolRuleTemplate trigger;
    trigger.set_key("trigger_basic");
    trigger.set_name("Basic trigger");
    trigger.set_description("Answers every request line with OK");
    trigger.set_content(R"({"id":"new_trigger","enabled":true,"trigger":{"reply":"OK"}})");
    s.ruleTemplates.push_back(trigger);

    // Export data.
    auto addCategory = [&](const char *key, const char *zh, const char *en, const char *group, bool deletable,
                           bool perCamera) {
        ExportCategory c;
        c.set_key(key);
        c.set_name_zh(zh);
        c.set_name_en(en);
        c.set_group(group);
        c.set_deletable(deletable);
        c.set_per_camera(perCamera);
        s.exportCategories.push_back(c);
    };
    addCategory("camera_data", "相机数据", "Camera data", "data", true, true);
    addCategory("camera_algo_logs", "算法日志", "Algorithm logs", "log", false, true);
    addCategory("center_logs", "中心日志", "Center logs", "log", false, false);
    const std::uint64_t t0 = 1704067200000; // 2024-01-01 00:00 UTC
    // A file of a category that is not per camera passes an empty camera, as center.log does.
    auto addFile = [&](const std::string &category, const std::string &camera, const std::string &rel,
                       const std::string &algorithm, std::uint64_t mtime, std::string data) {
        FakeExportFile f;
        f.info.set_category(category);
        f.info.set_camera(camera);
        f.info.set_rel_path(rel);
        // The size has to be taken before data is moved into the record below, since the
        // moved-from string no longer has a reliable length.
        f.info.set_size(data.size());
        f.info.set_mtime_ms(mtime);
        f.algorithm = algorithm;
        f.data = std::move(data);
        s.exportFiles.push_back(std::move(f));
    };
    // The exported picture is named result.jpg, so its format is forced to jpeg here, while the
    // groups keep the format they stream in.
    FakeStreamConfig jpeg = stream;
    jpeg.rgbFormat = "jpeg";
    for (const auto &g : s.groups) {
        const std::string camera = g.info.camera_id();
        s.exportCameras.push_back(camera);
        // The name that makeGroup settled on, so the files belong to the algorithm the group
        // really streams.
        const std::string algo = g.stream.algorithmName;
        // Two captures a minute apart. The directory is named after the time, 1704067200000 and
        // 1704067260000, and the result and picture of one capture share the same sequence number
        // and time.
        for (int k = 0; k < 2; ++k) {
            const std::uint64_t t = t0 + static_cast<std::uint64_t>(k) * 60000;
            const auto result = syntheticAlgoResult(g.stream, static_cast<std::uint64_t>(k), t);
            const std::string stem = std::to_string(t);
            addFile("camera_data", camera, stem + "/result.json", algo, t, result.result_json());
            addFile("camera_data", camera, stem + "/result.jpg", algo, t,
                    syntheticRgbFrame(jpeg, 0, static_cast<std::uint64_t>(k), t).data());
        }
        addFile("camera_algo_logs", camera, "algo.log", algo, t0 + 120000, "[info] algorithm started\n");
    }
    addFile("center_logs", "", "center.log", "", t0 + 180000, "[info] center started\n");
    // Counted from the real list instead of written by hand. Two groups give 8 files of camera
    // data, 2 algorithm logs and 1 center log.
    for (auto &c : s.exportCategories) {
        std::uint64_t n = 0;
        for (const auto &f : s.exportFiles) n += f.info.category() == c.key();
        c.set_file_count(n);
    }

    s.version.set_version("1.0.0");
    s.version.set_state("healthy");
    return s;
}

// Changes the info record only. The group's stream configuration and algorithmStatus stay as they
// were, so a caller that needs docking results on the stream has to set those as well.
void runDockingOnly(FakeCameraGroup &group, const std::string &document, const std::vector<float> &globalPose) {
    auto *pose = group.info.mutable_param_with_pose();
    pose->clear_params();
    pose->clear_switches();
    // Without this the new pose would be appended to the six zeros from makeGroup, and a six-value
    // pose would end up as twelve values.
    pose->mutable_global_matrix()->clear_matrix();
    for (float v : globalPose) pose->mutable_global_matrix()->add_matrix(v);
    auto *p = pose->add_params();
    p->set_algorithm_type(algPlatformGrpc::AlgorithmType(3));
    p->set_param_json(document);
    auto *sw = pose->add_switches();
    sw->set_algorithm_type(algPlatformGrpc::AlgorithmType(3));
    sw->set_enable(true);
}

} // namespace rq6test
