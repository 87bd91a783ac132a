/*
 * Runs the center client against an in-process fake center and checks the returned status, the
 * fate of the output arguments and the request that arrived. A table gives one row per unary
 * operation; one large test plays the whole table through four ways a call can end, restoring the
 * same center state before each row so that rows don't depend on each other. Smaller tests then
 * cover what the table can't express: reply conversion and order, replies with fields missing,
 * deadlines, oversized replies and reconnecting. Outputs start with recognisable stale values,
 * which is how the tests tell an untouched output from a cleared or a filled one.
 */
#include "client/CenterClient.h"
#include "client/CenterConversions.h"

#include "support/ClosedPort.h"
#include "support/FakeCenter.h"
#include "support/FakeCenterState.h"
#include "support/UpgradePackages.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace gt = algPlatform::GrpcTypes;
namespace pb = algPlatformGrpc;
using algPlatformGrpc::CenterClient;
using rq6test::FakeCenter;
using rq6test::RecordedCall;

namespace {

constexpr int32_t kTimeoutMs = 10000; // generous: CI machines are loaded

// Copies a repeated field into a vector, so that a whole list can be compared in a single
// assertion, order and length included.
std::vector<std::string> texts(const google::protobuf::RepeatedPtrField<std::string> &field) {
    return {field.begin(), field.end()};
}

// What the center holds before each operation, and the arguments taken from it that it accepts.
struct Installation {
    // The full state that the table test writes back into the center before each operation, not
    // just a record of how things began.
    rq6test::FakeCenterState state;
    std::string groupId;
    int32_t groupIndex = 0;
    gt::DeviceInfo found; // a device on the network whose address may change
    std::string protocolJson;
    // Read from the same protocol state as protocolJson. Both go back to the center together, the
    // revision as the one the caller expects to be current.
    std::string revision;
};

// Builds the starting point from a copy of the running center's state. The additions below exist
// just in that copy until the table test pushes it back with editState, so calling this alone
// doesn't change the center. The at() calls throw if the fake center has no group or fewer than
// two found devices.
Installation makeInstallation(const FakeCenter &center) {
    Installation in;
    in.state = center.state();
    // A registered base camera that belongs to no group, so that it can be removed, replaced and grouped.
    rq6test::FakeBaseCamera spare;
    // Index 50 and id "spare" are repeated as literals in the table rows that query, configure,
    // remove, replace or group this camera, so a change here has to be made there as well.
    spare.status.set_camera_index(50);
    spare.status.set_camera_id("spare");
    // Takes the second found device, because the first becomes Installation::found, which the
    // create and replace rows pass in as the new camera. Sharing one device would blur the two
    // roles.
    spare.device = in.state.foundDevices.at(1);
    in.state.baseCameras.push_back(spare);
    // The key has to match the upload id that the ApplyUpgrade row sends.
    in.state.upgradeUploads["up-1"] = {"pkg.tar.gz", rq6test::tarGzPackage(5), "ab12"};

    in.groupId = in.state.groups.at(0).info.camera_id();
    in.groupIndex = in.state.groups.at(0).info.camera_index();
    in.found = pb::fromProtoDeviceInfo(in.state.foundDevices.at(0));
    in.protocolJson = in.state.protocol.config_json();
    in.revision = in.state.protocol.revision();
    return in;
}

// When an operation touches its output arguments. None means there are none to check; OnReply
// means they change only once a reply has arrived, so a failed call leaves the caller's old data;
// AtEntry means they are emptied before the call is attempted, so a failed call leaves them empty.
enum class Output { None, OnReply, AtEntry };
// What became of the outputs. The order of the values matters: the table test prints them as
// numbers and its failure message spells out 0, 1 and 2 in this order.
enum class Seen { Kept, Cleared, Written };

// Staleness is tested first, then emptiness, and anything else counts as written. For example, a
// list still holding its one "stale" entry gives Kept, an empty list gives Cleared, and a list of
// found devices gives Written. A successful reply with nothing in it would therefore read as
// Cleared, so the center's state must hold data for each operation whose row passes an emptiness
// test.
Seen seen(bool stillStale, bool cleared) {
    return stillStale ? Seen::Kept : cleared ? Seen::Cleared : Seen::Written;
}

struct Observed {
    gt::Status status;
    // Operations without outputs leave this default in place; the table test doesn't look at it
    // for them.
    Seen outputs = Seen::Written;
};

// One row of the table: how to call an operation, what to expect of its outputs, and how to verify
// its request.
struct Operation {
    // Turned into the full method name by FakeCenter::centerMethod. That name keys the injected
    // failures, the reply status, the call count and the recorded calls, so a misspelling would
    // make the row watch the wrong method.
    const char *rpc;
    Output output;
    // False where the client isn't expected to report a status taken from the reply. For these
    // rows the "reply with status 7" mode must still return code 0.
    bool replyHasStatus;
    // Runs the operation on outputs that hold stale data and reports what became of them.
    std::function<Observed(CenterClient &, const Installation &)> run;
    // The request exactly as the center received it (checked when the call went through).
    std::function<void(const RecordedCall &, const Installation &)> checkRequest;
};

gt::BaseCameraStatus staleStatus() {
    gt::BaseCameraStatus status;
    status.camera_id = "stale";
    return status;
}

// Builds the table in the order the test runs it. A row whose request has nothing worth checking
// gives nullptr as its last member, and the test then skips that step.
std::vector<Operation> operations() {
    using Calls = const RecordedCall &;
    using In = const Installation &;
    // These two helpers are local to the function, while the returned rows outlive it. The rows
    // that use them therefore capture by value with [=]; a capture by reference would dangle once
    // the table is returned.
    auto staleStatuses = [] { return std::vector<gt::BaseCameraStatus>{staleStatus()}; };
    // Checks the size as well as the id, so a list that kept the stale entry and had new ones
    // appended doesn't pass as untouched.
    auto isStale = [](const auto &list) { return list.size() == 1 && list[0].camera_id == "stale"; };
    return {
        // ---- Base cameras
        {"SearchBaseCameras", Output::OnReply, true,
         [](CenterClient &c, In) {
             gt::DeviceInfo stale;
             stale.id = "stale";
             std::vector<gt::DeviceInfo> devices{stale};
             // Searching is an OnReply operation: after an outage the caller still has the
             // previous device list rather than an empty one.
             auto s = c.searchBaseCameras(devices, kTimeoutMs);
             return Observed{s, seen(devices.size() == 1 && devices[0].id == "stale", devices.empty())};
         },
         nullptr},
        {"CreateBaseCamera", Output::AtEntry, true,
         [=](CenterClient &c, In in) {
             auto statuses = staleStatuses();
             auto s = c.createBaseCamera({in.found}, "{}", true, statuses, kTimeoutMs);
             return Observed{s, seen(isStale(statuses), statuses.empty())};
         },
         [](Calls call, In in) {
             const auto request = call.request<pb::CreateBaseCameraRequest>();
             ASSERT_EQ(request.cameras_size(), 1);
             const auto &camera = request.cameras(0);
             EXPECT_EQ(camera.type(), in.found.type);
             EXPECT_EQ(camera.id(), in.found.id);
             EXPECT_EQ(camera.ip(), in.found.ip);
             EXPECT_EQ(camera.handle(), in.found.handle);
             EXPECT_EQ(camera.mac(), in.found.mac);
             EXPECT_EQ(camera.gateway(), in.found.gateway);
             // Guards the next assertion. If the device didn't allow an address change in the
             // first place, finding the flag false in the request would prove nothing.
             EXPECT_TRUE(in.found.ip_change_allowed);
             EXPECT_FALSE(camera.ip_change_allowed()) << "the center's own verdict is never sent back";
             EXPECT_EQ(request.config_json(), "{}");
             EXPECT_TRUE(request.auto_start());
         }},
        {"RemoveBaseCamera", Output::None, true,
         [](CenterClient &c, In) { return Observed{c.removeBaseCamera("spare", kTimeoutMs)}; },
         [](Calls call, In) { EXPECT_EQ(call.request<pb::RemoveBaseCameraRequest>().slot_id(), "spare"); }},
        {"ReplaceBaseCamera", Output::AtEntry, true,
         [=](CenterClient &c, In in) {
             // Holds one stale status on entry. The client must drop it even when the call fails,
             // because this row is AtEntry.
             auto statuses = staleStatuses();
             auto s = c.replaceBaseCamera("spare", in.found, statuses, kTimeoutMs);
             return Observed{s, seen(isStale(statuses), statuses.empty())};
         },
         [](Calls call, In in) {
             const auto request = call.request<pb::ReplaceBaseCameraRequest>();
             EXPECT_EQ(request.slot_id(), "spare");
             EXPECT_EQ(request.camera().serial(), in.found.serial);
         }},
        {"SetBaseCameraIp", Output::AtEntry, true,
         [](CenterClient &c, In in) {
             // Filled by position, and nearly all the values are strings, so two swapped members
             // would still compile. The request check below compares each one with its own field
             // to catch that.
             gt::BaseCameraIpChange change{in.found.id,     in.found.serial, in.found.mac,    in.found.ip,
                                           in.found.handle, "192.168.1.150", "255.255.255.0", "192.168.1.254"};
             gt::DeviceInfo device;
             // Neither the cleared value -1 nor the 0 of a device converted from an empty message,
             // so all three outcomes can be told apart.
             device.type = 2;
             device.id = "stale";
             auto s = c.setBaseCameraIp(change, device, kTimeoutMs);
             // Cleared means type -1 together with an empty id. The type is what separates this
             // from a reply that carries no camera, which gives type 0 and also an empty id.
             return Observed{s, seen(device.id == "stale", device.type == -1 && device.id.empty())};
         },
         [](Calls call, In in) {
             const auto request = call.request<pb::SetBaseCameraIpRequest>();
             EXPECT_EQ(request.device_id(), in.found.id);
             EXPECT_EQ(request.serial(), in.found.serial);
             EXPECT_EQ(request.mac(), in.found.mac);
             EXPECT_EQ(request.current_ip(), in.found.ip);
             EXPECT_EQ(request.discovery_handle(), in.found.handle);
             EXPECT_EQ(request.new_ip(), "192.168.1.150");
             EXPECT_EQ(request.netmask(), "255.255.255.0");
             EXPECT_EQ(request.gateway(), "192.168.1.254");
         }},
        {"GetBaseCameraStatus", Output::OnReply, true,
         [=](CenterClient &c, In) {
             auto statuses = staleStatuses();
             // The indices are deliberately not ascending, so the request check also shows that
             // the client sends them in the caller's order and doesn't sort them.
             auto s = c.getBaseCameraStatus({50, 0}, statuses, kTimeoutMs);
             return Observed{s, seen(isStale(statuses), statuses.empty())};
         },
         [](Calls call, In) {
             const auto indices = call.request<pb::GetBaseCameraStatusRequest>().camera_indices();
             EXPECT_EQ(std::vector<int32_t>(indices.begin(), indices.end()), (std::vector<int32_t>{50, 0}));
         }},
        {"SetBaseCameraParams", Output::None, true,
         [](CenterClient &c, In) {
             // The two entries differ in each field, the reset flag included, so mixing up entries
             // or sending one of them twice would show in the request.
             return Observed{c.setBaseCameraParams(
                 {{50, "spare", R"({"cmd":"a"})", false}, {0, "cam_0", R"({"cmd":"b"})", true}}, kTimeoutMs)};
         },
         [](Calls call, In) {
             const auto request = call.request<pb::BaseCameraParamsRequest>();
             ASSERT_EQ(request.base_params_size(), 2);
             EXPECT_EQ(request.base_params(0).camera_index(), 50);
             EXPECT_EQ(request.base_params(0).camera_id(), "spare");
             EXPECT_EQ(request.base_params(0).param_json(), R"({"cmd":"a"})");
             EXPECT_FALSE(request.base_params(0).reset());
             EXPECT_EQ(request.base_params(1).camera_id(), "cam_0");
             EXPECT_TRUE(request.base_params(1).reset());
         }},

        // ---- Camera groups
        {"GetCameraIndexMap", Output::OnReply, true,
         [](CenterClient &c, In) {
             gt::VirtualCameraInfo stale;
             stale.camera_id = "stale";
             std::vector<gt::VirtualCameraInfo> cameras{stale};
             auto s = c.getCameraIndexMap(cameras, kTimeoutMs);
             return Observed{s, seen(cameras.size() == 1 && cameras[0].camera_id == "stale", cameras.empty())};
         },
         nullptr},
        {"CreateVirtualCamera", Output::OnReply, true,
         [](CenterClient &c, In) {
             // A number can't be empty, so an unlikely index marks the untouched output. Passing
             // false for "cleared" below is enough because an OnReply output is expected to be
             // either kept or written.
             int32_t index = -77;
             auto s = c.createVirtualCamera({"spare"}, R"({"camera_name":"g2"})", index, kTimeoutMs);
             return Observed{s, seen(index == -77, false)};
         },
         [](Calls call, In) {
             const auto request = call.request<pb::CreateVirtualCameraRequest>();
             EXPECT_EQ(texts(request.base_camera_ids()), std::vector<std::string>{"spare"});
             EXPECT_EQ(request.config_json(), R"({"camera_name":"g2"})");
         }},
        {"RemoveVirtualCamera", Output::None, true,
         [](CenterClient &c, In in) { return Observed{c.removeVirtualCamera(in.groupIndex, kTimeoutMs)}; },
         [](Calls call, In in) {
             EXPECT_EQ(call.request<pb::RemoveVirtualCameraRequest>().camera_index(), in.groupIndex);
         }},
        {"GetVirtualCameraConfig", Output::OnReply, true,
         [](CenterClient &c, In in) {
             std::string config = "stale";
             auto s = c.getVirtualCameraConfig(in.groupId, config, kTimeoutMs);
             return Observed{s, seen(config == "stale", config.empty())};
         },
         [](Calls call, In in) {
             EXPECT_EQ(call.request<pb::GetVirtualCameraConfigRequest>().camera_id(), in.groupId);
         }},
        {"UpdateVirtualCamera", Output::OnReply, true,
         [](CenterClient &c, In in) {
             std::string ip = "stale";
             int32_t port = -77;
             auto s = c.updateVirtualCamera(in.groupId, R"({"camera_name":"renamed"})", &ip, &port, kTimeoutMs);
             // Compares two yes/no answers: both outputs still stale is fine, both replaced is
             // fine, one of each is not. That lets the next line judge the pair by ip alone.
             EXPECT_EQ(ip == "stale", port == -77) << "ip and port are written together";
             return Observed{s, seen(ip == "stale", false)};
         },
         [](Calls call, In in) {
             const auto request = call.request<pb::UpdateVirtualCameraRequest>();
             EXPECT_EQ(request.camera_id(), in.groupId);
             EXPECT_EQ(request.config_json(), R"({"camera_name":"renamed"})");
         }},

        // ---- Algorithms and models
        {"GetAlgorithmVersion", Output::AtEntry, true,
         [](CenterClient &c, In) {
             // Emptied at entry, so after a failed call the caller can't mistake an earlier
             // version for the current one.
             std::string version = "stale";
             auto s = c.getAlgorithmVersion(1, version, kTimeoutMs);
             return Observed{s, seen(version == "stale", version.empty())};
         },
         [](Calls call, In) { EXPECT_EQ(call.request<pb::GetAlgorithmVersionRequest>().algorithm_type(), 1); }},
        {"GetAlgorithmCatalog", Output::OnReply, true,
         [](CenterClient &c, In) {
             gt::AlgorithmDescriptor stale;
             stale.key = "stale";
             std::vector<gt::AlgorithmDescriptor> algorithms{stale};
             auto s = c.getAlgorithmCatalog(algorithms, kTimeoutMs);
             return Observed{s, seen(algorithms.size() == 1 && algorithms[0].key == "stale", algorithms.empty())};
         },
         nullptr},
        {"ListAlgorithmModels", Output::OnReply, true,
         [](CenterClient &c, In) {
             // All four members start stale, but resolved_root alone decides whether the list was
             // kept. If the root changed and no models came back, the result would read as
             // Cleared, so the success case needs the center to have at least one model in this
             // directory.
             gt::ModelListInfo list{{"stale"}, "stale", "stale", "stale"};
             auto s = c.listAlgorithmModels("Skidlens", list, kTimeoutMs);
             return Observed{s, seen(list.resolved_root == "stale", list.models.empty())};
         },
         [](Calls call, In) { EXPECT_EQ(call.request<pb::ListModelsRequest>().models_subdir(), "Skidlens"); }},
        {"DeleteAlgorithmModel", Output::None, true,
         [](CenterClient &c, In) { return Observed{c.deleteAlgorithmModel(1, "boxes_v1", kTimeoutMs)}; },
         [](Calls call, In) {
             const auto request = call.request<pb::DeleteModelRequest>();
             EXPECT_EQ(request.algorithm_type(), 1);
             EXPECT_EQ(request.model_name(), "boxes_v1");
         }},

        // ---- Center control
        {"RestartCenter", Output::None, true, [](CenterClient &c, In) { return Observed{c.restartCenter(kTimeoutMs)}; },
         nullptr},
        {"ShutdownCenter", Output::None, true,
         [](CenterClient &c, In) { return Observed{c.shutdownCenter(kTimeoutMs)}; }, nullptr},

        // ---- Protocol configuration and rule files
        {"GetProtocolConfig", Output::OnReply, true,
         [](CenterClient &c, In) {
             gt::ProtocolConfigSnapshotInfo snapshot;
             snapshot.config_path = "stale";
             // A code that none of the modes produces (they give 0, 7 or -1), so 99 can only mean
             // that the member wasn't touched.
             snapshot.status = {99, "stale"};
             auto s = c.getProtocolConfig(snapshot, kTimeoutMs);
             const bool stale = snapshot.config_path == "stale";
             EXPECT_EQ(stale, snapshot.status.code == 99) << "the status member follows the reply";
             if (!stale) {
                 // The status is handed over twice, as the return value and inside the snapshot.
                 // Once a reply has arrived the two must agree, also when the center refused with
                 // status 7.
                 EXPECT_EQ(snapshot.status.message, s.message);
             }
             return Observed{s, seen(stale, false)};
         },
         nullptr},
        {"ApplyProtocolConfig", Output::None, true,
         [](CenterClient &c, In in) {
             // The two flags are reset_runtime and save_to_file. They have different values here
             // so that the request check would notice them swapped.
             return Observed{c.applyProtocolConfig(in.protocolJson, false, true, in.revision, kTimeoutMs)};
         },
         [](Calls call, In in) {
             const auto request = call.request<pb::ApplyProtocolConfigRequest>();
             EXPECT_EQ(request.config_json(), in.protocolJson);
             EXPECT_FALSE(request.reset_runtime());
             EXPECT_TRUE(request.save_to_file());
             EXPECT_EQ(request.expected_revision(), in.revision);
         }},
        {"ResetProtocolConfig", Output::None, true,
         [](CenterClient &c, In in) {
             // Takes one flag fewer than applying does. The false is save_to_file; reset_runtime
             // isn't offered to the caller.
             return Observed{c.resetProtocolConfig(in.protocolJson, false, in.revision, kTimeoutMs)};
         },
         [](Calls call, In in) {
             // Resetting travels as the same request message as applying and differs in the
             // reset_runtime flag that the client sets itself.
             const auto request = call.request<pb::ApplyProtocolConfigRequest>();
             EXPECT_EQ(request.config_json(), in.protocolJson);
             EXPECT_TRUE(request.reset_runtime()) << "a reset always rebuilds the running protocols";
             EXPECT_FALSE(request.save_to_file());
             EXPECT_EQ(request.expected_revision(), in.revision);
         }},
        {"ListProtocolRules", Output::OnReply, true,
         [](CenterClient &c, In) {
             gt::ProtocolRuleListInfo list;
             list.rules_dir = "stale";
             list.searched_dirs = {"stale"};
             auto s = c.listProtocolRules(list, kTimeoutMs);
             const bool stale = list.rules_dir == "stale";
             if (!stale) {
                 EXPECT_EQ(list.status.code, s.code);
                 // The list may properly be empty, so emptiness is tested first; front() on an
                 // empty vector would be undefined behaviour.
                 EXPECT_TRUE(list.searched_dirs.empty() || list.searched_dirs.front() != "stale")
                     << "replaced, not appended to";
             }
             return Observed{s, seen(stale, false)};
         },
         nullptr},
        {"GetProtocolRule", Output::OnReply, true,
         [](CenterClient &c, In) {
             std::string content = "stale";
             auto s = c.getProtocolRule("demo_forward.json", content, kTimeoutMs);
             return Observed{s, seen(content == "stale", content.empty())};
         },
         [](Calls call, In) { EXPECT_EQ(call.request<pb::ProtocolRuleRef>().file_name(), "demo_forward.json"); }},
        {"SaveProtocolRule", Output::OnReply, true,
         [](CenterClient &c, In) {
             gt::SaveProtocolRuleResult result;
             result.saved_path = "stale";
             result.errors = {"stale"};
             // Saves under a new name and names the old file as the one being renamed. The false
             // is validate_only, so this asks for a real save.
             auto s = c.saveProtocolRule("renamed.json", R"({"id":"r","forward":{}})", false, "demo_forward.json",
                                         result, kTimeoutMs);
             const bool stale = result.saved_path == "stale";
             if (!stale) {
                 EXPECT_EQ(result.status.code, s.code);
                 // The list started with one stale entry. Finding it empty after a reply without
                 // errors shows that the client replaces the list instead of adding to it.
                 EXPECT_TRUE(result.errors.empty());
             }
             return Observed{s, seen(stale, false)};
         },
         [](Calls call, In) {
             const auto request = call.request<pb::SaveProtocolRuleRequest>();
             EXPECT_EQ(request.file_name(), "renamed.json");
             EXPECT_EQ(request.content(), R"({"id":"r","forward":{}})");
             EXPECT_FALSE(request.validate_only());
             EXPECT_EQ(request.rename_from(), "demo_forward.json");
         }},
        {"DeleteProtocolRule", Output::None, true,
         [](CenterClient &c, In) { return Observed{c.deleteProtocolRule("demo_forward.json", kTimeoutMs)}; },
         [](Calls call, In) {
             EXPECT_EQ(call.request<pb::DeleteProtocolRuleRequest>().file_name(), "demo_forward.json");
         }},
        {"TestProtocolRule", Output::OnReply, true,
         [](CenterClient &c, In) {
             // Filled by position from eight members. The values are all different, so the request
             // check below can tell which member ended up in which field.
             gt::TestProtocolRuleRequestInfo request{R"({"id":"t","forward":{"template":"${algo}/${code}"}})",
                                                     "forward",
                                                     "Skidlens",
                                                     "camera",
                                                     "{}",
                                                     "PING",
                                                     3,
                                                     "warn"};
             gt::TestProtocolRuleResult result;
             result.output = "stale";
             auto s = c.testProtocolRule(request, result, kTimeoutMs);
             const bool stale = result.output == "stale";
             if (!stale) {
                 // After a reply the result repeats the returned status, as it does for the
                 // protocol snapshot and the rule list. After a failed call the whole result stays
                 // as the caller left it, so there is nothing to compare.
                 EXPECT_EQ(result.status.code, s.code);
             }
             return Observed{s, seen(stale, false)};
         },
         [](Calls call, In) {
             const auto request = call.request<pb::TestProtocolRuleRequest>();
             EXPECT_EQ(request.content(), R"({"id":"t","forward":{"template":"${algo}/${code}"}})");
             EXPECT_EQ(request.mode(), "forward");
             EXPECT_EQ(request.algo(), "Skidlens");
             EXPECT_EQ(request.source(), "camera");
             EXPECT_EQ(request.result(), "{}");
             EXPECT_EQ(request.request(), "PING");
             EXPECT_EQ(request.code(), 3);
             EXPECT_EQ(request.message(), "warn");
         }},

        // ---- Export files
        {"GetExportCatalog", Output::AtEntry, false,
         [](CenterClient &c, In) {
             gt::ExportCategoryInfo stale;
             stale.key = "stale";
             std::vector<gt::ExportCategoryInfo> categories{stale};
             std::vector<std::string> cameras{"stale"};
             auto s = c.getExportCatalog(categories, cameras, kTimeoutMs);
             // Both lists must be empty or both filled. This holds in each mode: one entry each if
             // untouched, none after a failed call, and filled after a reply. Without it the next
             // line, which looks at the cameras alone, would miss a category list left behind.
             EXPECT_EQ(categories.empty(), cameras.empty());
             return Observed{s, seen(cameras == std::vector<std::string>{"stale"}, cameras.empty())};
         },
         nullptr},
        {"ListExportFiles", Output::AtEntry, false,
         [](CenterClient &c, In) {
             gt::ExportFileEntry stale;
             stale.rel_path = "stale";
             std::vector<gt::ExportFileEntry> files{stale};
             // Starting from 99 and true means that resetting to 0 and false is a visible change.
             // Starting from the reset values would hide a client that forgets to clear them.
             uint64_t total = 99;
             bool truncated = true;
             // The end of the range is 2^60 milliseconds, far beyond 32 bits, so the request check
             // would expose a narrowing on the way. The first empty braces stand for no camera
             // filter and the second for no algorithm filter.
             auto s = c.listExportFiles(1, 1ull << 60, {"camera_data", "center_logs"}, {}, {"json", "log"}, {}, "",
                                        files, total, truncated, kTimeoutMs);
             // Cleared needs all three outputs reset at once. If the call fails and just the file
             // list was emptied, total stays 99 and the row reads as Written, which fails against
             // the expected Cleared.
             return Observed{s, seen(total == 99 && truncated, files.empty() && total == 0 && !truncated)};
         },
         [](Calls call, In) {
             const auto request = call.request<pb::ExportLogsDataRequest>();
             EXPECT_EQ(request.start_ms(), 1u);
             EXPECT_EQ(request.end_ms(), 1ull << 60);
             EXPECT_EQ(texts(request.categories()), (std::vector<std::string>{"camera_data", "center_logs"}));
             EXPECT_EQ(texts(request.extensions()), (std::vector<std::string>{"json", "log"}));
             // Sizes can't be negative, so a sum of 0 shows that both filters were sent empty.
             EXPECT_EQ(request.cameras_size() + request.algorithms_size(), 0);
             EXPECT_FALSE(request.clear_after()) << "listing never asks the center to clear";
         }},
        {"ReadExportFile", Output::AtEntry, false,
         [](CenterClient &c, In) {
             // Emptied at entry, so a failed read can't leave an earlier file's bytes to be taken
             // for this one's.
             std::string data = "stale";
             auto s = c.readExportFile("center_logs", "", "center.log", data, kTimeoutMs);
             return Observed{s, seen(data == "stale", data.empty())};
         },
         [](Calls call, In) {
             const auto request = call.request<pb::ReadExportFileRequest>();
             EXPECT_EQ(request.category(), "center_logs");
             EXPECT_EQ(request.camera(), "");
             EXPECT_EQ(request.rel_path(), "center.log");
         }},

        // ---- Upgrade and version
        {"ApplyUpgrade", Output::None, true,
         [](CenterClient &c, In) { return Observed{c.applyUpgrade("up-1", true, kTimeoutMs)}; },
         [](Calls call, In) {
             // The id must be passed through unchanged, since it is how the center finds the
             // package uploaded earlier.
             const auto request = call.request<pb::ApplyUpgradeRequest>();
             EXPECT_EQ(request.upload_id(), "up-1");
             EXPECT_TRUE(request.restart_now());
         }},
        {"GetCenterVersion", Output::AtEntry, false,
         [](CenterClient &c, In) {
             std::string version = "stale", state = "stale", lastError = "stale";
             auto s = c.getCenterVersion(version, state, lastError, kTimeoutMs);
             EXPECT_EQ(version == "stale", lastError == "stale");
             // Cleared needs both state and version empty, so a reply that fills just one of them
             // still counts as written. lastError isn't part of this test, because an empty error
             // text is a normal answer.
             return Observed{s, seen(state == "stale", state.empty() && version.empty())};
         },
         nullptr},
    };
}

// The ways a call can end. The first two deliver a reply, the second with a non-zero status in it;
// the third fails in transport; in the last the client was never connected.
enum class Mode { Success, ReplyStatus, TransportFailure, NoStub };

const char *modeName(Mode mode) {
    switch (mode) {
    case Mode::Success:
        return "success";
    case Mode::ReplyStatus:
        return "reply with status 7";
    case Mode::TransportFailure:
        return "transport failure";
    case Mode::NoStub:
        return "never connected";
    }
    // Reached only for a value outside the enumerators; it gives the function a return value on
    // that path too.
    return "";
}

// Every unary operation in every way a call can end: the returned status, which outputs were written, cleared or
// kept, and the request the center received.
TEST(CenterClientOperations, StatusAndOutputRulesOfEveryOperation) {
    const auto table = operations();
    // Stops the test if a row is dropped or added without updating the count. It is an ASSERT
    // because the results of an incomplete table would look better than they are.
    ASSERT_EQ(table.size(), 31u) << "every unary method except DeleteProtocolConfig";

    // Each mode gets its own center and client, so nothing injected or connected for one mode
    // carries over to the next.
    for (Mode mode : {Mode::Success, Mode::ReplyStatus, Mode::TransportFailure, Mode::NoStub}) {
        FakeCenter center;
        ASSERT_TRUE(center.start());
        // Taken before any operation has run, so it captures the center's initial state.
        const Installation installation = makeInstallation(center);
        CenterClient client;
        // The center still runs when the client isn't connected, so the call counts below can show
        // that nothing reached it.
        if (mode != Mode::NoStub) {
            ASSERT_TRUE(client.connect(center.host(), static_cast<uint16_t>(center.port())));
        }

        for (const Operation &op : table) {
            SCOPED_TRACE(std::string(modeName(mode)) + ": " + op.rpc);
            const std::string method = FakeCenter::centerMethod(op.rpc);
            // Operations change the center: RemoveBaseCamera, for one, asks it to drop the "spare"
            // camera that ReplaceBaseCamera names in the very next row. Writing the whole state
            // back makes the outcome of a row independent of those before it.
            center.editState([&](rq6test::FakeCenterState &s) { s = installation.state; });
            center.clearFailures();
            center.clearReplyEdits();
            // Needed for the count of exactly one call below, and so that calls(method).at(0) is
            // this row's request.
            center.clearCalls();
            // Set for each row, also for those whose replies carry no status; the branches below
            // then expect these to succeed.
            if (mode == Mode::ReplyStatus) center.setReplyStatus(method, 7, "refused by test");
            if (mode == Mode::TransportFailure) center.injectFailure(method, {14, "injected outage"});

            const Observed seenAfter = op.run(client, installation);

            const bool replied = mode == Mode::Success || mode == Mode::ReplyStatus;
            // Rows with replyHasStatus false fall through to the next branch in this mode and must
            // report 0.
            if (mode == Mode::ReplyStatus && op.replyHasStatus) {
                EXPECT_EQ(seenAfter.status.code, 7);
                EXPECT_EQ(seenAfter.status.message, "refused by test");
            } else if (replied) {
                EXPECT_EQ(seenAfter.status.code, 0) << seenAfter.status.message;
            } else {
                // The client reports each failure without a reply as -1, whatever code the
                // transport gave: the injected 14 never shows. Only the message tells an outage
                // from a missing connection.
                EXPECT_EQ(seenAfter.status.code, -1);
                EXPECT_EQ(seenAfter.status.message, mode == Mode::NoStub ? "stub not ready" : "injected outage");
            }

            if (op.output != Output::None) {
                // A reply with status 7 still counts as Written, because a refusal doesn't stop
                // the outputs from being filled. Without a reply the row decides: under an outage
                // ReadExportFile (AtEntry) must be Cleared and GetProtocolRule (OnReply) must be
                // Kept. The same holds for a client that was never connected, so an AtEntry
                // operation has to clear its outputs before it checks for a stub.
                const Seen expected = replied                        ? Seen::Written
                                      : op.output == Output::AtEntry ? Seen::Cleared
                                                                     : Seen::Kept;
                EXPECT_EQ(static_cast<int>(seenAfter.outputs), static_cast<int>(expected))
                    << "0 kept, 1 cleared, 2 written";
            }

            // Exactly one call is expected under an outage too, so the client mustn't silently
            // retry.
            EXPECT_EQ(center.callCount(method), mode == Mode::NoStub ? 0 : 1);
            if (mode == Mode::Success && op.checkRequest) op.checkRequest(center.calls(method).at(0), installation);
        }
        if (mode == Mode::NoStub) {
            EXPECT_TRUE(center.calls().empty()) << "an unconnected client sends nothing";
        }
    }
}

// Starts a center and a connected client for each test. The port has to be known before
// connecting, so the center starts first; a failed ASSERT in SetUp keeps the test body from
// running.
class CenterClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(center.start());
        ASSERT_TRUE(client.connect(center.host(), static_cast<uint16_t>(center.port())));
    }

    FakeCenter center;
    // Declared after the center and therefore destroyed before it, so the client is gone before
    // the server it talks to.
    CenterClient client;
};

TEST_F(CenterClientTest, RepliesAreConvertedInReplyOrder) {
    std::vector<gt::DeviceInfo> devices;
    ASSERT_EQ(client.searchBaseCameras(devices, kTimeoutMs).code, 0);
    // Serves as the reference for the order: element i of the converted list is compared with
    // element i of the center's own list.
    const auto found = center.state().foundDevices;
    ASSERT_EQ(devices.size(), found.size());
    for (std::size_t i = 0; i < devices.size(); ++i) {
        EXPECT_EQ(devices[i].id, found[i].id());
        EXPECT_EQ(devices[i].type, found[i].type());
        EXPECT_EQ(devices[i].ip_change_block_reason, found[i].ip_change_block_reason());
    }

    std::vector<gt::VirtualCameraInfo> cameras;
    ASSERT_EQ(client.getCameraIndexMap(cameras, kTimeoutMs).code, 0);
    ASSERT_EQ(cameras.size(), 1u);
    const auto &group = cameras[0];
    EXPECT_EQ(group.port, center.groupPort(group.camera_index));
    ASSERT_EQ(group.base_cameras.size(), 1u);
    ASSERT_EQ(group.param_with_pose.base_params.size(), 1u) << "base parameters are read with the poses";
    EXPECT_EQ(group.param_with_pose.base_params[0].camera_id, "cam_0");
    EXPECT_EQ(group.param_with_pose.global_matrix.matrix.size(), 6u);

    std::vector<gt::BaseCameraStatus> statuses;
    // Passes the third and the first device, against the order in which they were found. The
    // statuses must follow the request, so statuses[0] belongs to found[2]; results sorted back
    // into search order would fail.
    ASSERT_EQ(client.createBaseCamera({devices[2], devices[0]}, "{}", false, statuses, kTimeoutMs).code, 0);
    ASSERT_EQ(statuses.size(), 2u);
    EXPECT_EQ(statuses[0].serial, found[2].serial());
    EXPECT_EQ(statuses[1].serial, found[0].serial());
}

TEST_F(CenterClientTest, ReplyWithoutStatusIsSuccessAndStatusCodeStillFillsOutputs) {
    // A center that leaves the status out of its reply means success.
    center.setReplyEditor(FakeCenter::centerMethod("GetVirtualCameraConfig"), [](google::protobuf::Message &reply) {
        // The editor receives the reply as a plain Message, so the field is looked up by name
        // through reflection. The name must exist in that reply type: FindFieldByName returns null
        // for an unknown one, and ClearField can't work with that.
        reply.GetReflection()->ClearField(&reply, reply.GetDescriptor()->FindFieldByName("status"));
    });
    std::string config;
    const auto groupId = center.state().groups.at(0).info.camera_id();
    const auto status = client.getVirtualCameraConfig(groupId, config, kTimeoutMs);
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(status.message, "");
    // The configuration contains the group's id, which shows that the rest of the reply was
    // converted although its status was absent.
    EXPECT_NE(config.find(groupId), std::string::npos);

    center.setReplyStatus(FakeCenter::centerMethod("GetProtocolConfig"), 5, "not ready");
    gt::ProtocolConfigSnapshotInfo snapshot;
    const auto refused = client.getProtocolConfig(snapshot, kTimeoutMs);
    EXPECT_EQ(refused.code, 5);
    EXPECT_EQ(snapshot.status.code, 5);
    EXPECT_EQ(snapshot.status.message, "not ready");
    // Although the center refused with 5, the snapshot's content is expected in full. A caller
    // therefore can't take a filled snapshot as a sign of success and has to look at the code.
    EXPECT_EQ(snapshot.revision, center.state().protocol.revision());
    // The fake center's two built-in publishers, then its loaded forward rule offered as a type of its own.
    ASSERT_EQ(snapshot.publisher_protocols.size(), 3u);
    EXPECT_EQ(snapshot.publisher_protocols[0].fields.size(), 2u);
    EXPECT_EQ(snapshot.publisher_protocols[2].name, "demo_forward");
    EXPECT_EQ(snapshot.interceptors.size(), 2u);
}

TEST_F(CenterClientTest, SetBaseCameraIpReplyWithoutCameraGivesAnEmptyDevice) {
    center.setReplyEditor(FakeCenter::centerMethod("SetBaseCameraIp"), [](google::protobuf::Message &reply) {
        reply.GetReflection()->ClearField(&reply, reply.GetDescriptor()->FindFieldByName("camera"));
    });
    gt::BaseCameraIpChange change;
    change.current_ip = center.state().foundDevices.at(0).ip();
    change.new_ip = "192.168.1.150";
    gt::DeviceInfo device;
    device.id = "stale";
    EXPECT_EQ(client.setBaseCameraIp(change, device, kTimeoutMs).code, 0);
    // An absent message reads as its default instance, where numbers are 0 and strings are empty.
    // The 0 shows that the device was converted from the reply; one merely cleared at entry would
    // have type -1.
    EXPECT_EQ(device.type, 0);
    EXPECT_EQ(device.id, "");
}

TEST_F(CenterClientTest, UpdateVirtualCameraWritesOnlyTheOutputsGiven) {
    const auto groupId = center.state().groups.at(0).info.camera_id();
    // Null for both outputs is allowed and means that the caller doesn't want them.
    EXPECT_EQ(client.updateVirtualCamera(groupId, "{}", nullptr, nullptr, kTimeoutMs).code, 0);
    int32_t port = -1;
    // One output may be asked for without the other: ip stays null while port must still be filled
    // with the port the group really has.
    EXPECT_EQ(client.updateVirtualCamera(groupId, "{}", nullptr, &port, kTimeoutMs).code, 0);
    EXPECT_EQ(port, center.groupPort(center.state().groups.at(0).info.camera_index()));
}

// "Restart only" sends an empty document: the group reopens on its endpoint and keeps its configuration.
TEST_F(CenterClientTest, AnEmptyDocumentReopensTheGroupWithItsConfigurationUnchanged) {
    const auto groupId = center.state().groups.at(0).info.camera_id();
    // Kept as a string of its own before the call, so the comparison at the end is against the
    // earlier text and not against the state after reopening.
    const std::string before = center.state().groups.at(0).info.config_json();
    int32_t port = -1;
    const auto status = client.updateVirtualCamera(groupId, "", nullptr, &port, kTimeoutMs);
    EXPECT_EQ(status.code, 0) << status.message;
    EXPECT_EQ(port, center.groupPort(center.state().groups.at(0).info.camera_index()));
    EXPECT_EQ(center.state().groups.at(0).info.config_json(), before);
}

TEST_F(CenterClientTest, DeadlineEndsADelayedReply) {
    using Clock = std::chrono::steady_clock;
    const std::string method = FakeCenter::centerMethod("GetCenterVersion");
    rq6test::InjectedFailure slow;
    // A hundred times the 300 ms deadline used below, so there is no doubt which of the two ended
    // the call.
    slow.delayMs = 30000;
    center.injectFailure(method, slow);

    std::string version, state, lastError;
    const auto start = Clock::now();
    const auto status = client.getCenterVersion(version, state, lastError, 300);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_EQ(status.code, -1);
    EXPECT_FALSE(status.message.empty());
    // The 50 ms below the deadline leave room for timer inaccuracy. The bound itself rules out a
    // call that failed at once for some other reason.
    EXPECT_GE(elapsed, 250);
    // Half of the injected delay: well clear of waiting the reply out, yet generous enough for a
    // loaded machine.
    EXPECT_LT(elapsed, 15000) << "the deadline, not the center, ended the call";

    // Zero means no deadline: a reply slower than any short deadline still arrives.
    slow.delayMs = 400;
    // Now 400 ms, longer than the 300 ms that ended the call above. If zero were taken as a
    // deadline that expires at once, this would return -1.
    center.injectFailure(method, slow);
    EXPECT_EQ(client.getCenterVersion(version, state, lastError, 0).code, 0);
    EXPECT_EQ(version, "1.0.0");
    center.injectFailure(method, slow);
    // Negative values mean the same as zero. Adding -5 ms to the current time instead would give a
    // deadline already in the past, and the call would fail immediately.
    EXPECT_EQ(client.getCenterVersion(version, state, lastError, -5).code, 0);
}

TEST_F(CenterClientTest, ReplyAboveTheReceiveLimitFailsAndLeavesDataEmpty) {
    center.editState([](rq6test::FakeCenterState &s) {
        rq6test::FakeExportFile big;
        big.info.set_category("center_logs");
        big.info.set_rel_path("big.log");
        // 5 * 1024 * 1024 is 5,242,880 bytes, above gRPC's default receive limit of 4 MiB, or
        // 4,194,304 bytes. A size under the limit in force would let the read succeed and defeat
        // the test.
        big.data.assign(5 * 1024 * 1024, 'x');
        s.exportFiles.push_back(big);
    });
    std::string data = "stale";
    const auto status = client.readExportFile("center_logs", "", "big.log", data, kTimeoutMs);
    EXPECT_EQ(status.code, -1);
    // The data was emptied at entry and the reply never got through, so neither "stale" nor part
    // of the file may remain.
    EXPECT_TRUE(data.empty());
}

TEST(CenterClientConnection, UnreachableCenterFailsWithinTheDeadline) {
    rq6test::ClosedPort refusing;
    // Without a held port there is no known address that refuses connections, and the rest of the
    // test would mean nothing.
    ASSERT_TRUE(refusing.held());
    CenterClient client;
    // A true result here says nothing about whether a center is listening; that first comes out in
    // the call below.
    EXPECT_TRUE(client.connect("127.0.0.1", static_cast<uint16_t>(refusing.port()))) << "channels connect lazily";
    const auto start = std::chrono::steady_clock::now();
    const auto status = client.restartCenter(500);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(status.code, -1);
    EXPECT_FALSE(status.message.empty());
    // Ten times the 500 ms deadline, to allow for slow machines while still catching a call that
    // goes on trying to connect.
    EXPECT_LT(elapsed, std::chrono::seconds(5));
}

TEST(CenterClientConnection, SecondConnectReplacesTheFirst) {
    FakeCenter first, second;
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(second.start());
    CenterClient client;
    ASSERT_TRUE(client.connect(first.host(), static_cast<uint16_t>(first.port())));
    ASSERT_EQ(client.restartCenter(kTimeoutMs).code, 0);
    ASSERT_TRUE(client.connect(second.host(), static_cast<uint16_t>(second.port())));
    ASSERT_EQ(client.restartCenter(kTimeoutMs).code, 0);
    // Both counts are needed: 1 on the first center shows that it didn't receive the later call,
    // and 1 on the second shows that the new connection is the one in use.
    EXPECT_EQ(first.state().restartCount, 1);
    EXPECT_EQ(second.state().restartCount, 1);

    // A failed call keeps the connection: the next one goes through on the same channel.
    second.injectFailure(FakeCenter::centerMethod("RestartCenter"), {14, "blip", 0, false, 0, 1});
    EXPECT_EQ(client.restartCenter(kTimeoutMs).code, -1);
    EXPECT_EQ(client.restartCenter(kTimeoutMs).code, 0);
    // The count rises from 1 to 2 and not to 3: the failed call didn't restart anything, and the
    // following one did so without another connect.
    EXPECT_EQ(second.state().restartCount, 2);
}

} // namespace
