// CenterService of the fake center: in-memory base cameras, camera groups, catalogue, models, protocol
// configuration, rule files, export files and upgrades.
#include "support/FakeCenterCore.h"
#include "support/StoredZip.h"
#include "support/UpgradePackages.h"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <set>

namespace rq6test::detail {
namespace {

using namespace algPlatformGrpc;
using nlohmann::json;

// Gives 64 lower-case digits, high half of each byte first. storeUpgrade lowers the client's
// digest to match this form.
std::string sha256Hex(const std::string &data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
    static const char *hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 15]);
    }
    return out;
}

// Lower-case pairs separated by single blanks, with none at the ends: "OK" becomes "4f 4b". Empty
// input gives an empty string.
std::string hexBytes(const std::string &bytes) {
    static const char *hex = "0123456789abcdef";
    std::string out;
    // Read as unsigned char: with a signed char, bytes from 0x80 up would be negative and the
    // shift would give an index below zero.
    for (unsigned char c : bytes) {
        if (!out.empty()) out.push_back(' ');
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 15]);
    }
    return out;
}

std::string lower(std::string s) {
    // std::tolower is undefined for negative values other than EOF, hence the unsigned parameter.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Names that stay inside their folder on the center.
bool isPlainName(const std::string &name) {
    // Both kinds of separator are refused, so the name cannot lead into another folder. Dots
    // within a name are fine: "a..b" passes, ".." does not.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos;
}

// Accepts paths such as "weights/model.bin" by checking each part between slashes. Absolute paths,
// backslashes, empty parts and the parts "." and ".." are refused.
bool isRelativeInside(const std::string &path) {
    if (path.empty() || path.front() == '/' || path.find('\\') != std::string::npos) return false;
    std::size_t start = 0;
    // The comparison includes the end on purpose. For "a/" the second round starts at 2, the size
    // of the path, finds an empty part and refuses it.
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        // After the last part, start becomes size + 1, which ends the loop.
        start = end + 1;
    }
    return true;
}

// Rule files are JSON documents: {"id", "display_name", "description", "enabled", "forward", "trigger"}.
struct ParsedRule {
    // An object once parseRule has returned, even for unreadable content, so callers can query
    // keys without checking the type first.
    json doc;
    // A single error keeps the rule from counting as loaded, whereas warnings are just reported.
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
};

// Common to listing, saving, testing and the protocol snapshot, so all four judge a rule file
// alike. Problems are collected in the result instead of thrown.
ParsedRule parseRule(const std::string &content) {
    ParsedRule rule;
    // With exceptions switched off, broken text yields a discarded value, which fails the object
    // test below just as an array or a number would.
    rule.doc = json::parse(content, nullptr, false);
    if (!rule.doc.is_object()) {
        rule.errors.push_back("rule is not a JSON object");
        rule.doc = json::object();
        return rule;
    }
    // The order matters: the type is checked before get, which would throw for an id that is not a
    // string.
    if (!rule.doc.contains("id") || !rule.doc["id"].is_string() || rule.doc["id"].get<std::string>().empty())
        rule.errors.push_back("rule has no id");
    if (!rule.doc.contains("forward") && !rule.doc.contains("trigger"))
        rule.warnings.push_back("rule defines neither forward nor trigger");
    return rule;
}

// Parses the stored text anew for each listing, so the entry follows the current content. A rule
// with errors is still listed, with loaded false and its errors attached.
ProtocolRuleFile ruleListing(const std::string &dir, const std::string &fileName, const FakeRule &rule) {
    const ParsedRule parsed = parseRule(rule.content);
    ProtocolRuleFile f;
    f.set_file_name(fileName);
    f.set_full_path(dir + "/" + fileName);
    f.set_id(parsed.doc.value("id", std::string()));
    f.set_display_name(parsed.doc.value("display_name", std::string()));
    f.set_description(parsed.doc.value("description", std::string()));
    // A rule without the key counts as enabled.
    f.set_enabled(parsed.doc.value("enabled", true));
    f.set_has_forward(parsed.doc.contains("forward"));
    f.set_has_trigger(parsed.doc.contains("trigger"));
    f.set_loaded(parsed.errors.empty());
    for (const auto &e : parsed.errors) f.add_errors(e);
    for (const auto &w : parsed.warnings) f.add_warnings(w);
    return f;
}

std::string replaceAll(std::string text, const std::string &from, const std::string &to) {
    // The search resumes behind the inserted text, so a replacement that contains the marker
    // itself is not expanded again and the loop ends. The marker must not be empty.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

bool protocolEntryNamed(const json &entry, const std::string &name) {
    // The type test comes first because value throws on anything but an object.
    return entry.is_object() && entry.value("name", std::string()) == name;
}

// The one filter behind listing, archiving and clearing, so equal requests select by equal rules
// in all three. A file has to pass each test: time, category, camera, extension and algorithm.
bool matchesFilter(const FakeCenterState &s, const FakeExportFile &f, const ExportLogsDataRequest &r) {
    const auto &info = f.info;
    // Both bounds at 0 switch the time test off. Otherwise both ends are included: with 1000 to
    // 2000, files of exactly 1000 and 2000 pass.
    if ((r.start_ms() != 0 || r.end_ms() != 0) && (info.mtime_ms() < r.start_ms() || info.mtime_ms() > r.end_ms()))
        return false;
    // An empty list in the request puts no limit on that property.
    auto listed = [](const auto &list, const std::string &value) {
        return list.empty() || std::find(list.begin(), list.end(), value) != list.end();
    };
    if (!listed(r.categories(), info.category())) return false;
    // The camera list applies only to categories kept per camera. Files of other categories pass
    // whatever cameras are asked for, and so does a category that the state does not know.
    bool perCamera = false;
    for (const auto &c : s.exportCategories)
        if (c.key() == info.category()) perCamera = c.per_camera();
    if (perCamera && !listed(r.cameras(), info.camera())) return false;
    // The text behind the last dot, in lower case: "run/A.LOG" gives "log". The request's entries
    // are compared as they come, so they need lower case and no dot.
    const auto dot = info.rel_path().rfind('.');
    const std::string extension = dot == std::string::npos ? std::string() : lower(info.rel_path().substr(dot + 1));
    if (!listed(r.extensions(), extension)) return false;
    return listed(r.algorithms(), f.algorithm);
}

// Builds one document for all model folders, keyed by folder name. A non-empty override is
// returned unchanged, without being parsed.
std::string modelsJson(const FakeCenterState &s) {
    if (!s.modelsJsonOverride.empty()) return s.modelsJsonOverride;
    json root = json::object();
    for (const auto &[folder, models] : s.models) {
        json list = json::array();
        for (const auto &m : models) {
            // A model is usable when it carries a configuration the center can read, as a real center decides.
            const auto configFile = m.files.find("config.json");
            // A missing file gives null and a broken one a discarded value. Neither is an object,
            // so both make the model invalid.
            json config = configFile == m.files.end() ? json() : json::parse(configFile->second, nullptr, false);
            const bool valid = config.is_object() && m.error.empty();
            // Keeps the reply's config an object for invalid models too, and keeps a discarded
            // value out of the dump.
            if (!config.is_object()) config = json::object();
            // The JSON library turns a braced list of pairs that start with a string into an
            // object, so this appends one object per model.
            list.push_back({{"name", m.name},
                            {"path", s.modelsRoot + "/" + folder + "/" + m.name},
                            {"valid", valid},
                            {"config", config},
                            {"classes", json::parse(m.classesJson, nullptr, false)},
                            {"version", m.version},
                            {"error", m.error}});
        }
        root[folder] = {{"repository_version", 2}, {"models", list}};
    }
    return root.dump();
}

// Nearly every method is one callback run by core_.unary on the shared state: it checks, returns a
// status in the reply on refusal, and changes the state last. Uploads go through core_.upload with
// a static store function, and ExportLogsData drives its own stream. These calls belong to no
// camera group, so they pass -1 where the camera service passes its index.
class CenterServiceImpl final : public CenterService::Service {
public:
    explicit CenterServiceImpl(FakeCenterCore &core)
        : core_(core) {}

    grpc::Status SearchBaseCameras(grpc::ServerContext *ctx, const Empty *req,
                                   GetBaseCameraIndexMapResponse *rep) override {
        return core_.unary(ctx, -1, *req, *rep, [&](FakeCenterState &s) {
            // Reports the prepared device list, which SetBaseCameraIp edits, so a new address
            // shows up in the next search.
            for (const auto &d : s.foundDevices) *rep->add_cameras() = d;
            return setStatus(rep->mutable_status(), 0);
        });
    }

    grpc::Status CreateBaseCamera(grpc::ServerContext *ctx, const CreateBaseCameraRequest *req,
                                  CreateBaseCameraResponse *rep) override {
        return core_.unary(ctx, -1, *req, *rep, [&](FakeCenterState &s) {
            // An omitted configuration counts as an empty object. The document is checked for its
            // form and not stored.
            if (!json::parse(req->config_json().empty() ? "{}" : req->config_json(), nullptr, false).is_object())
                return setStatus(rep->mutable_status(), kInvalid, "config_json is not a JSON object");
            // One slot per device, in the order of the request. An empty list creates nothing and
            // still succeeds.
            for (const auto &device : req->cameras()) {
                FakeBaseCamera c;
                c.device = device;
                // The stored device drops the two fields about changing its address; the slot's
                // status carries its own flag, set in fillSlot.
                c.device.clear_ip_change_allowed();
                c.device.clear_ip_change_block_reason();
                // The counter just goes up here, so an index and the id made from it are not given
                // out again after a removal. Index 7 gives "cam_7".
                const int index = s.nextBaseCameraIndex++;
                auto &st = c.status;
                st.set_camera_index(index);
                st.set_camera_id("cam_" + std::to_string(index));
                fillSlot(st, device);
                // State number, text and live flag have to change together: 1 goes with "running",
                // 3 with "stopped". CreateVirtualCamera sets the same three.
                st.set_state(req->auto_start() ? 1 : 3);
                st.set_state_text(req->auto_start() ? "running" : "stopped");
                c.live = req->auto_start();
                s.baseCameras.push_back(c);
                *rep->add_cameras() = statusView(c, core_.nowMs());
            }
            return setStatus(rep->mutable_status(), 0);
        });
    }

    grpc::Status RemoveBaseCamera(grpc::ServerContext *ctx, const RemoveBaseCameraRequest *req,
                                  Response *rep) override {
        return core_.unary(ctx, -1, *req, *rep, [&](FakeCenterState &s) {
            auto it = std::find_if(s.baseCameras.begin(), s.baseCameras.end(),
                                   [&](const FakeBaseCamera &c) { return c.status.camera_id() == req->slot_id(); });
            if (it == s.baseCameras.end())
                return setStatus(rep->mutable_status(), kNotFound, "no base camera " + req->slot_id());
            // A camera still used by a group stays, since groups refer to base cameras by id and
            // would be left with an id that finds nothing.
            for (const auto &g : s.groups) {
                if (std::count(g.baseCameraIds.begin(), g.baseCameraIds.end(), req->slot_id()))
                    return setStatus(rep->mutable_status(), kRefused,
                                     "base camera " + req->slot_id() + " belongs to " + g.info.camera_id());
            }
            s.baseCameras.erase(it);
            return setStatus(rep->mutable_status(), 0);
        });
    }

    grpc::Status ReplaceBaseCamera(grpc::ServerContext *ctx, const ReplaceBaseCameraRequest *req,
                                   CreateBaseCameraResponse *rep) override {
        return core_.unary(ctx, -1, *req, *rep, [&](FakeCenterState &s) {
            FakeBaseCamera *c = findBaseCamera(s, req->slot_id());
            if (!c) return setStatus(rep->mutable_status(), kNotFound, "no base camera " + req->slot_id());
            // Puts another device into the same slot. Id, index, running state and parameters
            // stay, so groups that name this slot go on working with the new device.
            c->device = req->camera();
            fillSlot(c->status, req->camera());
            *rep->add_cameras() = statusView(*c, core_.nowMs());
            return setStatus(rep->mutable_status(), 0);
        });
    }

    grpc::Status SetBaseCameraIp(grpc::ServerContext *ctx, const SetBaseCameraIpRequest *req,
                                 SetBaseCameraIpResponse *rep) override {
        return core_.unary(ctx, -1, *req, *rep, [&](FakeCenterState &s) {
            // The identifiers name the device; the address only when none was sent, since two devices may
            // answer at one address.
            const bool identified = !req->device_id().empty() || !req->serial().empty() || !req->mac().empty() ||
                                    req->discovery_handle() != 0;
            // One property decides, by precedence: device id, serial, MAC, then handle. If a
            // device id is sent but unknown, a matching serial in the same request does not help,
            // and the call ends with not found.
            auto it = std::find_if(s.foundDevices.begin(), s.foundDevices.end(), [&](const DeviceInfo &d) {
                if (!identified) return d.ip() == req->current_ip();
                if (!req->device_id().empty()) return d.id() == req->device_id();
                if (!req->serial().empty()) return d.serial() == req->serial();
                if (!req->mac().empty()) return d.mac() == req->mac();
                return d.handle() == req->discovery_handle();
            });
            if (it == s.foundDevices.end())
                return setStatus(rep->mutable_status(), kNotFound, "no camera at " + req->current_ip());
            // The refusal passes on the reason stored with the device.
            if (!it->ip_change_allowed())
                return setStatus(rep->mutable_status(), kRefused, it->ip_change_block_reason());
            it->set_ip(req->new_ip());
            it->set_netmask(req->netmask());
            it->set_gateway(req->gateway());
            *rep->mutable_camera() = *it;
            return setStatus(rep->mutable_status(), 0);
        });
    }

    grpc::Status GetCameraIndexMap(grpc::ServerContext *ctx, const Empty *req,
                                   GetCameraIndexMapResponse *rep) override {
        return core_.unary(ctx, -1, *req, *rep, [&](FakeCenterState &s) {
            // groupView builds the entry from the state at the time of the call, rather than
            // sending the stored record itself.
            for (const auto &g : s.groups) *rep->add_cameras() = groupView(s, g);
            return setStatus(rep->mutable_status(), 0);
        });
    }

    // All checks come before the first change, so a refused request leaves cameras and groups as
    // they were.
    grpc::Status CreateVirtualCamera(grpc::ServerContext *ctx, const CreateVirtualCameraRequest *req,
                                     CreateVirtualCameraResponse *rep) override {
        const grpc::Status status = core_.unary(ctx, -1, *req, *rep, [&](FakeCenterState &s) {
            // Unlike in CreateBaseCamera, an empty document is refused, because empty text does
            // not parse as JSON.
            if (!json::parse(req->config_json(), nullptr, false).is_object())
                return setStatus(rep->mutable_status(), kInvalid, "config_json is not a JSON object");
            if (req->base_camera_ids().empty())
                return setStatus(rep->mutable_status(), kInvalid, "a camera group needs base cameras");
            // Every id is checked first, which is why the loop below can use the result of
            // findBaseCamera without a null test.
            for (const auto &id : req->base_camera_ids())
                if (!findBaseCamera(s, id)) return setStatus(rep->mutable_status(), kNotFound, "no base camera " + id);
            const std::vector<std::string> ids(req->base_camera_ids().begin(), req->base_camera_ids().end());
            // A group starts the acquisition of its base cameras.
            for (const auto &id : ids) {
                FakeBaseCamera *c = findBaseCamera(s, id);
                c->live = true;
                c->status.set_state(1);
                c->status.set_state_text("running");
            }
            s.groups.push_back(makeGroup(s, ids, req->config_json(), core_.options.host, core_.options.stream));
            rep->set_camera_index(s.groups.back().info.camera_index());
            // Makes the group selectable in the export catalogue. RemoveVirtualCamera leaves the
            // entry in place, so exports of a removed group can still be asked for.
            s.exportCameras.push_back(s.groups.back().info.camera_id());
            return setStatus(rep->mutable_status(), 0);
        });
        // Runs after the state callback has finished, because the list of groups may have changed;
        // RemoveVirtualCamera does the same.
        core_.syncEndpoints();
        return status;
    }

    grpc::Status RemoveVirtualCamera(grpc::ServerContext *ctx, const RemoveVirtualCameraRequest *req,
                                     RemoveVirtualCameraResponse *rep) override {
        const grpc::Status status = core_.unary(ctx, -1, *req, *rep, [&](FakeCenterState &s) {
            auto it = std::find_if(s.groups.begin(), s.groups.end(), [&](const FakeCameraGroup &g) {
                return g.info.camera_index() == req->camera_index();
            });
            if (it == s.groups.end())
                return setStatus(rep->mutable_status(), kNotFound,
                                 "no camera group " + std::to_string(req->camera_index()));
            // The base cameras keep running and keep their slots. Open streams of the group find
            // it gone on their next pass and end with UNAVAILABLE.
            s.groups.erase(it);
            return setStatus(rep->mutable_status(), 0);
        });
        core_.syncEndpoints();
        return status;
    }

    grpc::Status GetVirtualCameraConfig(grpc::ServerContext *ctx, const GetVirtualCameraConfigRequest *req,
                                        GetVirtualCameraConfigResponse *rep) override {
        return core_.unary(ctx, -1, *req, *rep, [&](FakeCenterState &s) {
            const FakeCameraGroup *g = groupById(s, req->camera_id());
            if (!g) return setStatus(rep->mutable_status(), kNotFound, "no camera group " + req->camera_id());
            json config = json::parse(g->info.config_json(), nullptr, false);
            // Adds the address derived from the group's port when the document names none. That
            // happens on a parsed copy, so the stored configuration does not gain the key.
            if (config.is_object() && !config.contains("grpc_bind"))
                config["grpc_bind"] = "0.0.0.0:" + std::to_string(g->info.port());
            // A stored text that is not an object is returned exactly as it is.
            rep->set_config_json(config.is_object() ? config.dump(2) : g->info.config_json());
            return setStatus(rep->mutable_status(), 0);
        });
    }

    grpc::Status UpdateVirtualCamera(grpc::ServerContext *ctx, const UpdateVirtualCameraRequest *req,
                                     UpdateVirtualCameraResponse *rep) override {
        return core_.unary(ctx, -1, *req, *rep, [&](FakeCenterState &s) {
            FakeCameraGroup *g = groupById(s, req->camera_id());
            if (!g) return setStatus(rep->mutable_status(), kNotFound, "no camera group " + req->camera_id());
            // An empty document reopens the group as it is ("restart only"): nothing of its configuration changes.
            if (req->config_json().empty()) {
                rep->set_ip(g->info.ip());
                rep->set_port(g->info.port());
                return setStatus(rep->mutable_status(), 0);
            }
            const json update = json::parse(req->config_json(), nullptr, false);
            if (!update.is_object())
                return setStatus(rep->mutable_status(), kInvalid, "config_json is not a JSON object");
            // Clients edit the document without the keys they cannot change; those keep their stored values.
            json merged = json::parse(g->info.config_json(), nullptr, false);
            // If the stored text is unreadable, the update starts from an empty object instead of
            // failing.
            if (!merged.is_object()) merged = json::object();
            // Merges the top level only. Stored {"a":1,"b":{"x":1,"y":2}} with update
            // {"b":{"x":5}} becomes {"a":1,"b":{"x":5}}: a nested object is replaced whole.
            for (const auto &[key, value] : update.items()) merged[key] = value;
            // Set after the merge, so a camera_id in the update cannot rename the group. Lookups
            // by id and the export list depend on it staying fixed.
            merged["camera_id"] = g->info.camera_id();
            g->info.set_config_json(merged.dump(2));
            // Without a camera_name in the merged document, the display name stays as it was.
            g->info.set_display_name(merged.value("camera_name", g->info.display_name()));
            rep->set_ip(g->info.ip());
            rep->set_port(g->info.port());
            return setStatus(rep->mutable_status(), 0);
        });
    }

    grpc::Status GetAlgorithmVersion(grpc::ServerContext *ctx, const GetAlgorithmVersionRequest *req,
                                     GetAlgorithmVersionResponse *rep) override {
        return core_.unary(ctx, -1, *req, *rep, [&](FakeCenterState &s) {
            auto it = s.algorithmVersions.find(req->algorithm_type());
            if (it == s.algorithmVersions.end())
                return setStatus(rep->mutable_status(), kNotFound,
                                 "algorithm " + std::to_string(req->algorithm_type()) + " is not registered");
            rep->set_version(it->second);
            return setStatus(rep->mutable_status(), 0);
        });
    }

    grpc::Status GetAlgorithmCatalog(grpc::ServerContext *ctx, const Empty *req,
                                     GetAlgorithmCatalogResponse *rep) override {
        return core_.unary(ctx, -1, *req, *rep, [&](FakeCenterState &s) {
            for (const auto &d : s.catalog) *rep->add_algorithms() = d;
            return setStatus(rep->mutable_status(), 0);
        });
    }

    grpc::Status ListAlgorithmModels(grpc::ServerContext *ctx, const ListModelsRequest *req,
                                     ListModelsResponse *rep) override {
        return core_.unary(ctx, -1, *req, *rep, [&](FakeCenterState &s) {
            // Filled before the folder is looked up, so a reply of "no model folder" still carries
            // the document of all folders.
            rep->set_algorithm_models_json(modelsJson(s));
            auto it = s.models.find(req->models_subdir());
            if (it == s.models.end())
                return setStatus(rep->mutable_status(), kNotFound, "no model folder " + req->models_subdir());
            for (const auto &m : it->second) rep->add_models(m.name);
            rep->set_resolved_root(s.modelsRoot + "/" + it->first);
            // The first model of the folder is the default; an empty folder leaves the field
            // unset.
            if (!it->second.empty()) rep->set_default_model_path(rep->resolved_root() + "/" + it->second.front().name);
            return setStatus(rep->mutable_status(), 0);
        });
    }

    grpc::Status UploadAlgorithmModel(grpc::ServerContext *ctx, grpc::ServerReader<UploadModelChunk> *reader,
                                      UploadModelResponse *rep) override {
        // storeModel gets all messages of the upload as one list, so it can judge the upload as a
        // whole before storing anything.
        return core_.upload(ctx, reader, *rep, storeModel);
    }

    grpc::Status DeleteAlgorithmModel(grpc::ServerContext *ctx, const DeleteModelRequest *req, Response *rep) override {
        return core_.unary(ctx, -1, *req, *rep, [&](FakeCenterState &s) {
            // The request names an algorithm type, which modelFolder turns into the folder key.
            // storeModel uses the same mapping, so an uploaded model is found here.
            auto folder = s.models.find(modelFolder(req->algorithm_type()));
            if (folder == s.models.end())
                return setStatus(rep->mutable_status(), kInvalid, "algorithm has no model library");
            auto &models = folder->second;
            auto it = std::find_if(models.begin(), models.end(),
                                   [&](const FakeModel &m) { return m.name == req->model_name(); });
            if (it == models.end()) return setStatus(rep->mutable_status(), kNotFound, "no model " + req->model_name());
            if (it->inUse)
                return setStatus(rep->mutable_status(), kRefused, "model " + req->model_name() + " is in use");
            models.erase(it);
            return setStatus(rep->mutable_status(), 0);
        });
    }

    grpc::Status RestartCenter(grpc::ServerContext *ctx, const Empty *req, Response *rep) override {
        // Carried out of the callback, because the outage is scheduled only after the call has
        // been handled.
        int downMs = 0;
        const grpc::Status status = core_.unary(ctx, -1, *req, *rep, [&](FakeCenterState &s) {
            ++s.restartCount;
            downMs = s.restartDownMs;
            return setStatus(rep->mutable_status(), 0);
        });
        // No outage when none is configured or when the call itself failed. Cameras, groups and
        // configuration are not reset by a restart.
        if (downMs > 0 && status.ok()) core_.scheduleOutage(downMs);
        return status;
    }

    grpc::Status ShutdownCenter(grpc::ServerContext *ctx, const Empty *req, Response *rep) override {
        return core_.unary(ctx, -1, *req, *rep, [&](FakeCenterState &s) {
            // The request is counted, which a test can check; nothing else in the state changes.
            ++s.shutdownCount;
            return setStatus(rep->mutable_status(), 0);
        });
    }

    grpc::Status GetProtocolConfig(grpc::ServerContext *ctx, const Empty *req, ProtocolConfigSnapshot *rep) override {
        return core_.unary(ctx, -1, *req, *rep, [&](FakeCenterState &s) {
            *rep = s.protocol;
            // A loaded rule file is a protocol type of its own, named by its id.
            for (const auto &[name, rule] : s.rules) {
                const ParsedRule parsed = parseRule(rule.content);
                // Rules with errors offer no protocol, in line with the loaded flag of
                // ruleListing.
                if (!parsed.errors.empty()) continue;
                const std::string id = parsed.doc.value("id", std::string());
                // Called once per section, so a rule with both "trigger" and "forward" appears in
                // both lists under the same id. Without a display name, the id is shown.
                auto add = [&](ProtocolCapability *c, const char *direction) {
                    c->set_name(id);
                    c->set_display_name(parsed.doc.value("display_name", id));
                    c->set_description(parsed.doc.value("description", std::string()));
                    c->set_category("custom");
                    c->set_direction(direction);
                };
                if (parsed.doc.contains("trigger")) add(rep->add_trigger_protocols(), "trigger");
                if (parsed.doc.contains("forward")) add(rep->add_publisher_protocols(), "forward");
            }
            return setStatus(rep->mutable_status(), 0);
        });
    }

    // Saving and running are separate: save_to_file replaces the stored document and its revision,
    // reset_runtime the running one. With neither flag, the call just validates.
    grpc::Status ApplyProtocolConfig(grpc::ServerContext *ctx, const ApplyProtocolConfigRequest *req,
                                     Response *rep) override {
        return core_.unary(ctx, -1, *req, *rep, [&](FakeCenterState &s) {
            if (auto refused = checkProtocolDocument(s, req->config_json(), req->expected_revision(), *rep))
                return *refused;
            if (req->save_to_file()) {
                s.protocol.set_config_json(req->config_json());
                // Each save gives a new revision, so a client still holding the old one is refused
                // next time. With the counter at 4, the new revision is "rev-5".
                s.protocol.set_revision("rev-" + std::to_string(++s.revisionCounter));
            }
            if (req->reset_runtime()) s.runtimeProtocolConfig = req->config_json();
            return setStatus(rep->mutable_status(), 0);
        });
    }

    grpc::Status ResetProtocolConfig(grpc::ServerContext *ctx, const ApplyProtocolConfigRequest *req,
                                     Response *rep) override {
        // Rebuilds the running protocols only; the saved document and its revision stay.
        return core_.unary(ctx, -1, *req, *rep, [&](FakeCenterState &s) {
            if (auto refused = checkProtocolDocument(s, req->config_json(), req->expected_revision(), *rep))
                return *refused;
            s.runtimeProtocolConfig = req->config_json();
            return setStatus(rep->mutable_status(), 0);
        });
    }

    grpc::Status DeleteProtocolConfig(grpc::ServerContext *ctx, const DeleteProtocolConfigRequest *req,
                                      Response *rep) override {
        return core_.unary(ctx, -1, *req, *rep, [&](FakeCenterState &s) {
            // Compared first, so a client with an outdated view cannot delete an entry it has not
            // seen in its present form.
            if (req->expected_revision() != s.protocol.revision())
                return setStatus(rep->mutable_status(), kRevisionConflict, "protocol configuration changed");
            // A working copy: the stored document changes only further down, and only if
            // save_to_file is set.
            json doc = json::parse(s.protocol.config_json(), nullptr, false);
            bool removed = false;
            // The same name may be removed from both lists in one call. A list that was not asked
            // for, is missing or is not an array is skipped.
            for (const char *list : {"triggers", "publishers"}) {
                const bool wanted = std::string(list) == "triggers" ? req->trigger() : req->publisher();
                if (!wanted || !doc.is_object() || !doc.contains(list) || !doc[list].is_array()) continue;
                auto &entries = doc[list];
                const auto before = entries.size();
                // Removes every entry of that name, duplicates included; entries that are not
                // objects stay.
                entries.erase(std::remove_if(entries.begin(), entries.end(),
                                             [&](const json &e) { return protocolEntryNamed(e, req->name()); }),
                              entries.end());
                removed = removed || entries.size() != before;
            }
            // Returns before either document is written, so an unknown name does not create a new
            // revision. The same happens when neither list was asked for.
            if (!removed) return setStatus(rep->mutable_status(), kNotFound, "no protocol entry " + req->name());
            if (req->save_to_file()) {
                s.protocol.set_config_json(doc.dump());
                s.protocol.set_revision("rev-" + std::to_string(++s.revisionCounter));
            }
            if (req->reset_runtime()) s.runtimeProtocolConfig = doc.dump();
            return setStatus(rep->mutable_status(), 0);
        });
    }

    grpc::Status ListProtocolRules(grpc::ServerContext *ctx, const Empty *req,
                                   ListProtocolRulesResponse *rep) override {
        return core_.unary(ctx, -1, *req, *rep, [&](FakeCenterState &s) {
            rep->set_rules_dir(s.rulesDir);
            for (const auto &d : s.searchedRuleDirs) rep->add_searched_dirs(d);
            // The map key is the file name, so ruleListing can build the full path from it and the
            // rules folder.
            for (const auto &[name, rule] : s.rules) *rep->add_rules() = ruleListing(s.rulesDir, name, rule);
            for (const auto &t : s.ruleTemplates) *rep->add_templates() = t;
            return setStatus(rep->mutable_status(), 0);
        });
    }

    grpc::Status GetProtocolRule(grpc::ServerContext *ctx, const ProtocolRuleRef *req,
                                 GetProtocolRuleResponse *rep) override {
        return core_.unary(ctx, -1, *req, *rep, [&](FakeCenterState &s) {
            auto it = s.rules.find(req->file_name());
            if (it == s.rules.end()) return setStatus(rep->mutable_status(), kNotFound, "no rule " + req->file_name());
            rep->set_file_name(it->first);
            rep->set_content(it->second.content);
            return setStatus(rep->mutable_status(), 0);
        });
    }

    // Goes from checks to changes: file names, then content, then the end of a mere validation,
    // and only then the backups and the new content.
    grpc::Status SaveProtocolRule(grpc::ServerContext *ctx, const SaveProtocolRuleRequest *req,
                                  SaveProtocolRuleResponse *rep) override {
        return core_.unary(ctx, -1, *req, *rep, [&](FakeCenterState &s) {
            // A validation may come without a file name.
            const bool nameNeeded = !req->validate_only() || !req->file_name().empty();
            // The name being renamed from is checked too, as far as one is given, even for a
            // validation.
            if ((nameNeeded && !isPlainName(req->file_name())) ||
                (!req->rename_from().empty() && !isPlainName(req->rename_from())))
                return setStatus(rep->mutable_status(), kInvalid, "invalid rule file name");
            const ParsedRule parsed = parseRule(req->content());
            // Copied to the reply before any decision, so a refused rule and a successful
            // validation both tell the client what was found.
            for (const auto &e : parsed.errors) rep->add_errors(e);
            for (const auto &w : parsed.warnings) rep->add_warnings(w);
            rep->set_id(parsed.doc.value("id", std::string()));
            if (!parsed.errors.empty()) return setStatus(rep->mutable_status(), kInvalid, "rule has errors");
            if (req->validate_only()) return setStatus(rep->mutable_status(), 0);
            // Renaming moves the old content to a backup and drops the old entry. An old name that
            // does not exist is no error; the rule is then simply saved under its new name.
            if (!req->rename_from().empty() && req->rename_from() != req->file_name()) {
                auto old = s.rules.find(req->rename_from());
                if (old != s.rules.end()) {
                    s.ruleBackups[old->first + ".bak"] = old->second.content;
                    s.rules.erase(old);
                }
            }
            auto existing = s.rules.find(req->file_name());
            // Backs up what is about to be overwritten. Renaming a.json to an existing b.json thus
            // leaves both a.json.bak and b.json.bak. One backup is kept per name, the latest.
            if (existing != s.rules.end()) s.ruleBackups[req->file_name() + ".bak"] = existing->second.content;
            s.rules[req->file_name()].content = req->content();
            rep->set_saved_path(s.rulesDir + "/" + req->file_name());
            return setStatus(rep->mutable_status(), 0);
        });
    }

    grpc::Status DeleteProtocolRule(grpc::ServerContext *ctx, const DeleteProtocolRuleRequest *req,
                                    Response *rep) override {
        return core_.unary(ctx, -1, *req, *rep, [&](FakeCenterState &s) {
            auto it = s.rules.find(req->file_name());
            if (it == s.rules.end()) return setStatus(rep->mutable_status(), kNotFound, "no rule " + req->file_name());
            // Copied before the erase, which destroys the content and invalidates the iterator.
            s.ruleBackups[it->first + ".bak"] = it->second.content;
            s.rules.erase(it);
            return setStatus(rep->mutable_status(), 0);
        });
    }

    // A dry run on the content sent with the request. The state parameter is left unnamed because
    // nothing is read from it or stored in it.
    grpc::Status TestProtocolRule(grpc::ServerContext *ctx, const TestProtocolRuleRequest *req,
                                  TestProtocolRuleResponse *rep) override {
        return core_.unary(ctx, -1, *req, *rep, [&](FakeCenterState &) {
            ParsedRule rule = parseRule(req->content());
            // Null when the rule has no such section, which the object test below turns into an
            // error.
            const json section = rule.doc.value(req->mode(), json());
            if (req->mode() != "forward" && req->mode() != "trigger")
                rule.errors.push_back("unknown mode " + req->mode());
            else if (!section.is_object())
                rule.errors.push_back("rule defines no " + req->mode() + " section");
            for (const auto &w : rule.warnings) rep->add_warnings(w);
            if (!rule.errors.empty()) {
                for (const auto &e : rule.errors) rep->add_errors(e);
                return setStatus(rep->mutable_status(), kInvalid, "rule has errors");
            }
            std::string output;
            if (req->mode() == "forward") {
                // Needs both the rule's switch and a code other than 0. The reply is then a
                // success without any output, flagged as suppressed.
                if (section.value("suppress_on_error", false) && req->code() != 0) {
                    rep->set_suppressed(true);
                    rep->set_message("result suppressed for code " + std::to_string(req->code()));
                    return setStatus(rep->mutable_status(), 0);
                }
                // Without a template, the result text is passed on unchanged.
                output = section.value("template", std::string("${result}"));
                // The markers are filled one after another, the result last, so marker-like text
                // inside the result is not expanded by an earlier step. With template
                // "${algo}:${code}", algo "ocr" and code 0, the output is "ocr:0".
                output = replaceAll(output, "${algo}", req->algo());
                output = replaceAll(output, "${source}", req->source());
                output = replaceAll(output, "${code}", std::to_string(req->code()));
                output = replaceAll(output, "${message}", req->message());
                output = replaceAll(output, "${result}", req->result());
            } else {
                // Notes each non-empty line of the request: "a", an empty line and "b" give two
                // notes. The final line needs no line break, since a failed find falls back to the
                // size.
                std::size_t start = 0;
                while (start < req->request().size()) {
                    const std::size_t end = std::min(req->request().find('\n', start), req->request().size());
                    if (end > start) rep->add_notes("request: " + req->request().substr(start, end - start));
                    start = end + 1;
                }
                // A trigger answers with a fixed text, "OK" by default; the lines of the request
                // do not affect it.
                output = section.value("reply", std::string("OK"));
            }
            rep->set_output(output);
            rep->set_output_hex(hexBytes(output));
            rep->set_message("dry run of " + rule.doc.value("id", std::string()) + " produced " +
                             std::to_string(output.size()) + " bytes");
            return setStatus(rep->mutable_status(), 0);
        });
    }

    grpc::Status GetBaseCameraStatus(grpc::ServerContext *ctx, const GetBaseCameraStatusRequest *req,
                                     GetBaseCameraStatusResponse *rep) override {
        return core_.unary(ctx, -1, *req, *rep, [&](FakeCenterState &s) {
            // Covers all base cameras of the center, in a group or not. The method of the same
            // name in the camera service is limited to its own group.
            const std::set<int> wanted(req->camera_indices().begin(), req->camera_indices().end());
            for (const auto &c : s.baseCameras)
                if (wanted.empty() || wanted.count(c.status.camera_index()))
                    *rep->add_status_list() = statusView(c, core_.nowMs());
            return setStatus(rep->mutable_status(), 0);
        });
    }

    grpc::Status SetBaseCameraParams(grpc::ServerContext *ctx, const BaseCameraParamsRequest *req,
                                     Response *rep) override {
        return core_.unary(ctx, -1, *req, *rep, [&](FakeCenterState &s) {
            // All or nothing: every target and template is checked before any camera changes.
            std::vector<FakeBaseCamera *> targets;
            for (const auto &p : req->base_params()) {
                FakeBaseCamera *c = findBaseCamera(s, p.camera_id());
                if (!c) return setStatus(rep->mutable_status(), kNotFound, "no base camera " + p.camera_id());
                // Any valid JSON is accepted here, not just an object.
                if (json::parse(p.param_json(), nullptr, false).is_discarded())
                    return setStatus(rep->mutable_status(), kInvalid,
                                     "param_json of " + p.camera_id() + " is not JSON");
                targets.push_back(c);
            }
            // Works by position, target i with entry i. If a camera appears twice, its later entry
            // wins.
            for (int i = 0; i < req->base_params_size(); ++i) targets[i]->paramJson = req->base_params(i).param_json();
            return setStatus(rep->mutable_status(), 0);
        });
    }

    grpc::Status GetExportCatalog(grpc::ServerContext *ctx, const Empty *req, GetExportCatalogResponse *rep) override {
        return core_.unary(ctx, -1, *req, *rep, [&](FakeCenterState &s) {
            for (const auto &c : s.exportCategories) *rep->add_categories() = c;
            for (const auto &c : s.exportCameras) rep->add_cameras(c);
            return grpc::Status::OK;
        });
    }

    // Takes the chunks in one step under the lock and writes them without it, so changes to the
    // files during a slow download do not affect the archive. Clearing comes last, after each
    // chunk has been written.
    grpc::Status ExportLogsData(grpc::ServerContext *ctx, const ExportLogsDataRequest *req,
                                grpc::ServerWriter<ExportChunk> *writer) override {
        CallScope call = core_.beginCall(ctx, -1, req);
        if (auto failed = core_.preamble(ctx, call)) return *failed;
        std::vector<ExportChunk> chunks;
        // Matches no value of sent, which starts at 0, so there is no stall unless the state sets
        // one.
        int stallAfter = -1;
        {
            std::lock_guard lock(core_.mutex);
            // Refused before the first chunk, so the client does not receive an archive whose
            // files could not be cleared.
            if (req->clear_after() && !core_.state.clearingRefusal.empty())
                return grpc::Status(grpc::StatusCode::FAILED_PRECONDITION, core_.state.clearingRefusal);
            // When set, the client sees a stream that ends with OK and without a single chunk.
            if (!core_.state.exportSendsNothing) chunks = exportChunks(core_.state, *req);
            stallAfter = core_.state.exportStallAfterChunks;
        }
        int sent = 0;
        std::string archive;
        for (auto &chunk : chunks) {
            // Happens once, right before the chunk with that number: 0 stalls before the first, 2
            // after two were sent. A number beyond the last chunk has no effect.
            if (sent == stallAfter && !stallExport(ctx)) return grpc::Status(grpc::StatusCode::CANCELLED, "cancelled");
            if (auto failed = core_.writeOne(ctx, call, writer, chunk, sent)) return *failed;
            archive += chunk.data();
        }
        // Reached only when no write failed and no stall was cancelled. A broken download
        // therefore neither replaces the recorded archive nor deletes files.
        std::lock_guard lock(core_.mutex);
        core_.state.lastExportArchive = std::move(archive);
        if (req->clear_after()) clearExported(core_.state, *req);
        return grpc::Status::OK;
    }

    grpc::Status ListExportFiles(grpc::ServerContext *ctx, const ExportLogsDataRequest *req,
                                 ListExportFilesResponse *rep) override {
        return core_.unary(ctx, -1, *req, *rep, [&](FakeCenterState &s) {
            std::uint64_t total = 0;
            for (const auto &f : s.exportFiles) {
                if (!matchesFilter(s, f, *req)) continue;
                // Every match is counted, but files are added only up to the limit. With a limit
                // of 2 and five matches, the reply holds two files, total 5 and truncated true.
                if (++total <= s.exportListLimit) *rep->add_files() = f.info;
            }
            rep->set_total(total);
            rep->set_truncated(total > s.exportListLimit);
            return grpc::Status::OK;
        });
    }

    grpc::Status ReadExportFile(grpc::ServerContext *ctx, const ReadExportFileRequest *req,
                                ReadExportFileResponse *rep) override {
        return core_.unary(ctx, -1, *req, *rep, [&](FakeCenterState &s) {
            for (const auto &f : s.exportFiles) {
                // Category, camera and path together identify a file; the same path may exist for
                // several cameras.
                if (f.info.category() == req->category() && f.info.camera() == req->camera() &&
                    f.info.rel_path() == req->rel_path()) {
                    rep->set_data(f.data);
                    rep->set_size(f.data.size());
                    return grpc::Status::OK;
                }
            }
            // The reply has no status of its own, so a missing file fails the call.
            return grpc::Status(grpc::StatusCode::NOT_FOUND, "no file " + req->rel_path());
        });
    }

    grpc::Status UploadUpgradePackage(grpc::ServerContext *ctx, grpc::ServerReader<UploadUpgradeChunk> *reader,
                                      UploadUpgradeAck *rep) override {
        // As with models, the store function gets the whole upload at once and makes the checks
        // itself.
        return core_.upload(ctx, reader, *rep, storeUpgrade);
    }

    grpc::Status ApplyUpgrade(grpc::ServerContext *ctx, const ApplyUpgradeRequest *req, Response *rep) override {
        return core_.unary(ctx, -1, *req, *rep, [&](FakeCenterState &s) {
            if (!s.upgradeUploads.count(req->upload_id()))
                return setStatus(rep->mutable_status(), kNotFound, "no upload " + req->upload_id());
            // As a center: a package that does not unpack is refused before anything restarts.
            if (!unpacksAsTarGz(s.upgradeUploads.at(req->upload_id()).data))
                return setStatus(rep->mutable_status(), kInvalid, "upgrade package cannot be unpacked as .tar.gz");
            // A script prepared beforehand is kept, so a test can play a failed or slow upgrade.
            // Otherwise two entries are made: the current version as "upgrading", then the new
            // version as "healthy".
            if (s.versionScript.empty()) {
                CenterVersionInfo upgrading = s.version;
                upgrading.set_state("upgrading");
                CenterVersionInfo done;
                done.set_version(s.upgradedVersion);
                done.set_state("healthy");
                s.versionScript = {upgrading, done};
            }
            // Counts the restart without scheduling an outage, unlike RestartCenter.
            if (req->restart_now()) ++s.restartCount;
            return setStatus(rep->mutable_status(), 0);
        });
    }

    grpc::Status GetCenterVersion(grpc::ServerContext *ctx, const Empty *req, CenterVersionInfo *rep) override {
        return core_.unary(ctx, -1, *req, *rep, [&](FakeCenterState &s) {
            // Each query plays one entry of the script, and the last one stays. After a plain
            // ApplyUpgrade the first query reports "upgrading", the second "healthy" with the new
            // version, and so do later ones.
            if (!s.versionScript.empty()) {
                s.version = s.versionScript.front();
                s.versionScript.erase(s.versionScript.begin());
            }
            *rep = s.version;
            return grpc::Status::OK;
        });
    }

private:
    // A center that stops sending in the middle of an archive; false when the client gave up meanwhile.
    bool stallExport(grpc::ServerContext *ctx) {
        std::unique_lock lock(core_.mutex);
        // Read once under the lock. The value 0 means a stall without an end, left only by a
        // cancelled call or a stopping server.
        const int stallMs = core_.state.exportStallMs;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(stallMs);
        while (stallMs == 0 || std::chrono::steady_clock::now() < until) {
            if (core_.stopping || ctx->IsCancelled()) return false;
            // Gives up the lock while waiting, so other calls proceed. The short wait is needed
            // because a cancellation by the client does not signal the condition.
            core_.changed.wait_for(lock, std::chrono::milliseconds(10));
        }
        return !ctx->IsCancelled();
    }

    // Copies what belongs to the device. Slot id, index and running state are not touched, which
    // ReplaceBaseCamera relies on.
    static void fillSlot(BaseCameraStatus &st, const DeviceInfo &device) {
        st.set_name(device.name());
        st.set_ip(device.ip());
        st.set_type_name(device.type_name());
        st.set_serial(device.serial());
        st.set_mac(device.mac());
        st.set_netmask(device.netmask());
        st.set_gateway(device.gateway());
        st.set_discovery_handle(device.handle());
        st.set_ip_change_allowed(true);
        st.set_type(device.type());
    }

    // Finds a group by its text id; null when unknown. The pointer refers into s.groups and must
    // not be used after a group is added or removed.
    static FakeCameraGroup *groupById(FakeCenterState &s, const std::string &id) {
        for (auto &g : s.groups)
            if (g.info.camera_id() == id) return &g;
        return nullptr;
    }

    // Gives nothing when the document may be applied. Otherwise the refusal is already written to
    // the reply and the returned value is what the caller passes on. The revision is checked
    // before the content, so a stale client learns of the conflict first.
    static std::optional<grpc::Status> checkProtocolDocument(const FakeCenterState &s, const std::string &doc,
                                                             const std::string &expectedRevision, Response &rep) {
        if (expectedRevision != s.protocol.revision())
            return setStatus(rep.mutable_status(), kRevisionConflict,
                             "protocol configuration changed (revision " + s.protocol.revision() + ")");
        if (!json::parse(doc, nullptr, false).is_object())
            return setStatus(rep.mutable_status(), kInvalid, "protocol configuration is not a JSON object");
        return std::nullopt;
    }

    // Collects the files in a local model and puts it into the library at the very end, so a
    // refused upload leaves the stored models as they were.
    static void storeModel(FakeCenterState &s, const std::vector<UploadModelChunk> &chunks, UploadModelResponse &rep) {
        // The final message has to carry the last flag; without it the upload counts as broken
        // off.
        if (chunks.empty() || !chunks.back().last()) {
            setStatus(rep.mutable_status(), kInvalid, "upload ended before its last message");
            return;
        }
        // Algorithm type, model name and overwrite flag are read from the first message only.
        const UploadModelChunk &first = chunks.front();
        const std::string folder = modelFolder(first.algorithm_type());
        if (folder.empty()) {
            setStatus(rep.mutable_status(), kInvalid, "algorithm has no model library");
            return;
        }
        if (!isPlainName(first.model_name())) {
            setStatus(rep.mutable_status(), kInvalid, "invalid model name");
            return;
        }
        FakeModel model;
        model.name = first.model_name();
        model.version = "uploaded";
        std::uint64_t received = 0;
        for (const auto &c : chunks) {
            // The last message is just an end mark: its path and data are neither checked nor
            // stored, so an upload of a single message holds no files.
            if (c.last()) break;
            if (!isRelativeInside(c.relative_path())) {
                setStatus(rep.mutable_status(), kInvalid, "invalid file path " + c.relative_path());
                return;
            }
            // Pieces of one file are appended in the order they arrive. Two messages for "a.bin"
            // with 4 and 3 bytes give one file of 7 bytes.
            model.files[c.relative_path()] += c.data();
            received += c.data().size();
        }
        // Creates the folder's entry if this is its first model.
        auto &models = s.models[folder];
        auto existing =
            std::find_if(models.begin(), models.end(), [&](const FakeModel &m) { return m.name == model.name; });
        // Set before the test for an existing model, so that refusal also reports how many bytes
        // arrived.
        rep.set_received(received);
        if (existing != models.end() && !first.overwrite()) {
            setStatus(rep.mutable_status(), kExists, "model " + model.name + " already exists");
            return;
        }
        rep.set_file_count(model.files.size());
        rep.set_model_path(s.modelsRoot + "/" + folder + "/" + model.name);
        // Overwriting replaces the whole model, so files of the old one that were not uploaded
        // again are gone.
        if (existing != models.end())
            *existing = std::move(model);
        else
            models.push_back(std::move(model));
        setStatus(rep.mutable_status(), 0);
    }

    // Checks the form of the upload, then name, size and digest, and stores the package only when
    // all hold. Whether it unpacks is left to ApplyUpgrade.
    static void storeUpgrade(FakeCenterState &s, const std::vector<UploadUpgradeChunk> &chunks, UploadUpgradeAck &rep) {
        if (chunks.empty() || !chunks.back().last()) {
            setStatus(rep.mutable_status(), kInvalid, "upload ended before its last message");
            return;
        }
        FakeUpgradeUpload upload;
        upload.fileName = chunks.front().file_name();
        // Unlike in storeModel, the last message may carry data as well; it also brings the
        // digest, which a client can compute while sending.
        for (const auto &c : chunks) upload.data += c.data();
        upload.sha256 = chunks.back().sha256();
        // Reported for refused packages too, so a client can compare it with what it sent.
        rep.set_received(upload.data.size());
        if (!isPlainName(upload.fileName)) {
            setStatus(rep.mutable_status(), kInvalid, "invalid package file name");
            return;
        }
        // The size is announced in the first message, so a missing piece shows up here, before the
        // digest is compared.
        if (chunks.front().total_size() != upload.data.size()) {
            setStatus(rep.mutable_status(), kInvalid, "package size differs from total_size");
            return;
        }
        // The client may send the digest in either case.
        if (lower(upload.sha256) != sha256Hex(upload.data)) {
            setStatus(rep.mutable_status(), kInvalid, "package digest does not match");
            return;
        }
        // A new id for each accepted package, so uploading the same file again does not replace
        // the earlier upload.
        const std::string id = "upgrade-" + std::to_string(s.nextUploadId++);
        s.upgradeUploads[id] = std::move(upload);
        rep.set_upload_id(id);
        setStatus(rep.mutable_status(), 0);
    }

    // Packs the matching files into one archive and cuts it into pieces. A scripted export goes
    // out unchanged and ignores the request's filter.
    static std::vector<ExportChunk> exportChunks(const FakeCenterState &s, const ExportLogsDataRequest &r) {
        if (!s.scriptedExport.empty()) return s.scriptedExport;
        std::vector<std::pair<std::string, std::string>> files;
        for (const auto &f : s.exportFiles) {
            if (!matchesFilter(s, f, r)) continue;
            // Files without a camera sit directly below their category: "logs/a.txt", as opposed
            // to "logs/cam1/a.txt".
            const std::string camera = f.info.camera().empty() ? std::string() : f.info.camera() + "/";
            files.emplace_back(f.info.category() + "/" + camera + f.info.rel_path(), f.data);
        }
        const std::string archive = storedZip(files);
        // A configured size of 0 would keep the loop below from advancing, so at least one byte is
        // taken per chunk.
        const std::size_t step = std::max<std::uint32_t>(1, s.exportChunkBytes);
        std::vector<ExportChunk> chunks;
        // An archive of 2500 bytes with a step of 1000 gives chunks of 1000, 1000 and 500; substr
        // shortens the last one by itself.
        for (std::size_t at = 0; at < archive.size(); at += step) {
            ExportChunk c;
            c.set_data(archive.substr(at, step));
            // The totals travel in the first chunk, so a client can show progress from the start.
            if (chunks.empty()) {
                c.set_file_count(files.size());
                c.set_total_bytes(archive.size());
            }
            chunks.push_back(std::move(c));
        }
        chunks.back().set_last(true);
        return chunks;
    }

    // Deletes by the same filter as the export, but keeps files of categories that are not
    // deletable, even though they were in the archive.
    static void clearExported(FakeCenterState &s, const ExportLogsDataRequest &r) {
        auto deletable = [&](const std::string &category) {
            for (const auto &c : s.exportCategories)
                if (c.key() == category) return c.deletable();
            // A category missing from the catalogue counts as not deletable.
            return false;
        };
        // matchesFilter reads the categories and the file at hand, not the file list, so it can
        // run while remove_if is moving entries of that list.
        s.exportFiles.erase(std::remove_if(s.exportFiles.begin(), s.exportFiles.end(),
                                           [&](const FakeExportFile &f) {
                                               return deletable(f.info.category()) && matchesFilter(s, f, r);
                                           }),
                            s.exportFiles.end());
    }

    // A reference, not owned: the core has to live longer than the service.
    FakeCenterCore &core_;
};

} // namespace

std::unique_ptr<grpc::Service> makeCenterService(FakeCenterCore &core) {
    return std::make_unique<CenterServiceImpl>(core);
}

} // namespace rq6test::detail
