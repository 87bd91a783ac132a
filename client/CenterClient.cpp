/*
 * Turns typed requests for the center service into protobuf messages, sends them as gRPC calls and
 * unpacks the replies into the caller's records. connect creates the channel and stub the calls
 * need; the receive limit has to be set before it, because it is read while the channel is built.
 * A request method fills a message and hands it to d->call with the stub method and, where there
 * are outputs, a handler that copies the reply. The handlers write through references to the
 * caller's variables, so they must have finished before d->call returns. Outputs that are cleared
 * before the call end up empty when no reply is handled, while the others keep their earlier
 * value, so callers judge by the returned Status.
 */
#include "client/CenterClient.h"

#include "client/CenterClientImpl.h"
#include "client/CenterConversions.h"
#include "client/GrpcConversions.h"

#include <algorithm>
#include <chrono>

#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>

namespace algPlatformGrpc {
namespace gt = algPlatform::GrpcTypes;
using Stub = CenterService::Stub;

namespace {

// Returns a fresh vector, so assigning it replaces the caller's whole list and nothing of an
// earlier answer survives. Order and count follow the reply.
std::vector<gt::BaseCameraStatus> baseCameraStatuses(const google::protobuf::RepeatedPtrField<BaseCameraStatus> &list) {
    // Sized up front because the converter writes into an existing element: a reply with 3 cameras
    // gives 3 default records, filled at 0, 1 and 2. An empty reply gives an empty vector.
    std::vector<gt::BaseCameraStatus> out(static_cast<std::size_t>(list.size()));
    for (int i = 0; i < list.size(); ++i) fromProtoBaseCameraStatus(list.Get(i), out[static_cast<std::size_t>(i)]);
    return out;
}

// Apply and reset send the same request; a reset always rebuilds the running protocols.
ApplyProtocolConfigRequest protocolConfigRequest(const std::string &configJson, bool resetRuntime, bool saveToFile,
                                                 const std::string &expectedRevision) {
    // Every field is set as given, empty strings included; neither the JSON nor the revision is
    // checked on this side.
    ApplyProtocolConfigRequest request;
    request.set_config_json(configJson);
    request.set_reset_runtime(resetRuntime);
    request.set_save_to_file(saveToFile);
    request.set_expected_revision(expectedRevision);
    return request;
}

// Appends to the field without clearing it, so it expects a freshly made request. An empty list
// leaves the field empty.
template <class Field> void addTexts(const std::vector<std::string> &texts, Field *field) {
    // Makes room once for the final count instead of growing the field step by step.
    field->Reserve(static_cast<int>(texts.size()));
    for (const std::string &text : texts) *field->Add() = text;
}

} // namespace

// The private state exists from here on, so the receive limit can be stored before there is a
// channel.
CenterClient::CenterClient()
    : d(std::make_unique<Impl>()) {}

// Defaulted in this file and not in the header because destroying a std::unique_ptr to Impl needs
// the complete type, which CenterClientImpl.h supplies here.
CenterClient::~CenterClient() = default;

// Only stores the value. A channel that already exists keeps the limit it was built with, so a
// change takes effect at the next connect.
void CenterClient::setMaxReceiveMessageSize(int bytes) {
    d->maxReceiveBytes = bytes;
}

// Builds a new channel and stub and swaps them in. Creating a gRPC channel contacts nobody, so
// true means that a stub exists, not that the center answers; waitForConnection tests that.
bool CenterClient::connect(const std::string &host, uint16_t port) {
    grpc::ChannelArguments arguments;
    // Zero or a negative value leaves gRPC's own receive limit of 4 MB in force. That includes -1,
    // which gRPC itself would take as unlimited: it is not passed on.
    if (d->maxReceiveBytes > 0) arguments.SetMaxReceiveMessageSize(d->maxReceiveBytes);
    // The channel is plain text, so the center's port has to accept connections without TLS.
    auto channel = grpc::CreateCustomChannel(makeTargetAddress(host, port), grpc::InsecureChannelCredentials(), arguments);
    auto stub = CenterService::NewStub(channel);
    // Both objects are complete before the members change. The generated stub shares ownership of
    // its channel, so the old stub still has a valid one between these two assignments.
    d->channel = std::move(channel);
    d->stub = std::move(stub);
    // Comes last, so that calls are admitted again only once the new stub is in place.
    d->calls.rearm();
    return d->stub != nullptr;
}

// Blocks until the channel is ready or the time is up, and also makes an idle channel start
// connecting. Without a channel, that is before connect, it returns false at once. The wait goes
// straight to the channel and not through the list of running calls, so its length is set by the
// timeout alone.
bool CenterClient::waitForConnection(int32_t timeoutMs) {
    if (!d->channel) return false;
    // A negative timeout is raised to 0: -5 gives a deadline of now, so the answer is true only if
    // the channel is already connected.
    return d->channel->WaitForConnected(std::chrono::system_clock::now() +
                                        std::chrono::milliseconds(std::max<int32_t>(timeoutMs, 0)));
}

// Acts on the call list and leaves channel and stub alone; connect rearms the list.
void CenterClient::cancelCalls() {
    d->calls.cancelAll();
}

// The query is kept with the call list and not with the stub, so connect does not have to set it
// again.
void CenterClient::setCancelQuery(std::function<bool()> query) {
    d->calls.setCancelQuery(std::move(query));
}

// ---- Base cameras

CenterClient::Status CenterClient::searchBaseCameras(std::vector<DeviceInfo> &devices, int32_t timeoutMs) {
    // devices is not cleared beforehand: if no reply is handled, the caller keeps the result of
    // its previous search.
    return d->call(&Stub::SearchBaseCameras, Empty{}, timeoutMs,
                   [&](const GetBaseCameraIndexMapResponse &reply, const Status &) {
                       fromProtoList(reply.cameras(), devices, fromProtoDeviceInfo);
                   });
}

CenterClient::Status CenterClient::createBaseCamera(const std::vector<DeviceInfo> &devices,
                                                    const std::string &configJson, bool autoStart,
                                                    std::vector<BaseCameraStatus> &statuses, int32_t timeoutMs) {
    // Cleared before the call, so a failure cannot leave the statuses of an earlier request
    // looking like the answer to this one.
    statuses.clear();
    CreateBaseCameraRequest request;
    // add_cameras appends an element owned by the request and the converter fills it in place, so
    // the order of devices is kept. An empty list is still sent, as a request without cameras.
    for (const DeviceInfo &device : devices) toProtoDeviceInfo(device, request.add_cameras());
    request.set_config_json(configJson);
    request.set_auto_start(autoStart);
    return d->call(
        &Stub::CreateBaseCamera, request, timeoutMs,
        [&](const CreateBaseCameraResponse &reply, const Status &) { statuses = baseCameraStatuses(reply.cameras()); });
}

// Base cameras are removed by slot id, whereas their status is asked for by camera index; the two
// are not interchangeable.
CenterClient::Status CenterClient::removeBaseCamera(const std::string &slotId, int32_t timeoutMs) {
    RemoveBaseCameraRequest request;
    request.set_slot_id(slotId);
    return d->call(&Stub::RemoveBaseCamera, request, timeoutMs);
}

CenterClient::Status CenterClient::replaceBaseCamera(const std::string &slotId, const DeviceInfo &device,
                                                     std::vector<BaseCameraStatus> &statuses, int32_t timeoutMs) {
    statuses.clear();
    ReplaceBaseCameraRequest request;
    request.set_slot_id(slotId);
    toProtoDeviceInfo(device, request.mutable_camera()); // present even for a default record
    // The reply has the same message type as the one for createBaseCamera, hence the same
    // unpacking into a complete status list.
    return d->call(
        &Stub::ReplaceBaseCamera, request, timeoutMs,
        [&](const CreateBaseCameraResponse &reply, const Status &) { statuses = baseCameraStatuses(reply.cameras()); });
}

CenterClient::Status CenterClient::setBaseCameraIp(const BaseCameraIpChange &change, DeviceInfo &device,
                                                   int32_t timeoutMs) {
    // Reset first, so after a failed call the caller sees a default record and not the camera as
    // it was before the change.
    device = DeviceInfo{};
    SetBaseCameraIpRequest request;
    request.set_device_id(change.device_id);
    request.set_serial(change.serial);
    request.set_mac(change.mac);
    request.set_current_ip(change.current_ip);
    request.set_discovery_handle(change.discovery_handle);
    request.set_new_ip(change.new_ip);
    request.set_netmask(change.netmask);
    request.set_gateway(change.gateway);
    // The handler does not look at the status code; check the returned Status before relying on
    // device.
    return d->call(
        &Stub::SetBaseCameraIp, request, timeoutMs,
        [&](const SetBaseCameraIpResponse &reply, const Status &) { device = fromProtoDeviceInfo(reply.camera()); });
}

CenterClient::Status CenterClient::getBaseCameraStatus(const std::vector<int32_t> &cameraIndices,
                                                       std::vector<BaseCameraStatus> &statuses, int32_t timeoutMs) {
    GetBaseCameraStatusRequest request;
    // The indices are sent as given, with order and duplicates kept. An empty list goes out empty;
    // it is not expanded to all cameras here.
    request.mutable_camera_indices()->Add(cameraIndices.begin(), cameraIndices.end());
    return d->call(&Stub::GetBaseCameraStatus, request, timeoutMs,
                   [&](const GetBaseCameraStatusResponse &reply, const Status &) {
                       // Replaces the whole list, and only once a reply is there, so a caller that
                       // polls keeps the last known statuses through a failed call.
                       statuses = baseCameraStatuses(reply.status_list());
                   });
}

// Sends all entries in one request, so a single Status answers for the whole batch and does not
// tell which entry it concerns.
CenterClient::Status CenterClient::setBaseCameraParams(const std::vector<BaseCameraParam> &params, int32_t timeoutMs) {
    BaseCameraParamsRequest request;
    for (const BaseCameraParam &param : params) {
        auto *entry = request.add_base_params();
        // Index and id are both sent as the caller gave them; nothing here checks that they name
        // the same camera.
        entry->set_camera_index(param.camera_index);
        entry->set_camera_id(param.camera_id);
        entry->set_param_json(param.param_json);
        entry->set_reset(param.reset);
    }
    return d->call(&Stub::SetBaseCameraParams, request, timeoutMs);
}

// ---- Camera groups

CenterClient::Status CenterClient::getCameraIndexMap(std::vector<VirtualCameraInfo> &cameras, int32_t timeoutMs) {
    // Like searchBaseCameras, this leaves the caller's list untouched when no reply is handled.
    return d->call(&Stub::GetCameraIndexMap, Empty{}, timeoutMs,
                   [&](const GetCameraIndexMapResponse &reply, const Status &) {
                       fromProtoList(reply.cameras(), cameras, fromProtoVirtualCameraInfo);
                   });
}

CenterClient::Status CenterClient::createVirtualCamera(const std::vector<std::string> &baseCameraIds,
                                                       const std::string &configJson, int32_t &cameraIndex,
                                                       int32_t timeoutMs) {
    CreateVirtualCameraRequest request;
    addTexts(baseCameraIds, request.mutable_base_camera_ids());
    request.set_config_json(configJson);
    // cameraIndex is written only by the handler. Initialise it and check the Status first: 0 may
    // be a real index or just the protobuf default of a field that was not set.
    return d->call(
        &Stub::CreateVirtualCamera, request, timeoutMs,
        [&](const CreateVirtualCameraResponse &reply, const Status &) { cameraIndex = reply.camera_index(); });
}

// Takes the camera index, while reading and updating a group's configuration take the camera id.
CenterClient::Status CenterClient::removeVirtualCamera(int32_t cameraIndex, int32_t timeoutMs) {
    RemoveVirtualCameraRequest request;
    request.set_camera_index(cameraIndex);
    return d->call(&Stub::RemoveVirtualCamera, request, timeoutMs);
}

CenterClient::Status CenterClient::getVirtualCameraConfig(const std::string &cameraId, std::string &configJson,
                                                          int32_t timeoutMs) {
    GetVirtualCameraConfigRequest request;
    request.set_camera_id(cameraId);
    // configJson keeps its previous text when no reply is handled, so an editor's contents are not
    // wiped by a failed read.
    return d->call(
        &Stub::GetVirtualCameraConfig, request, timeoutMs,
        [&](const GetVirtualCameraConfigResponse &reply, const Status &) { configJson = reply.config_json(); });
}

// ip and port are optional outputs: pass null for those not needed. Those given are written only
// when a reply is handled.
CenterClient::Status CenterClient::updateVirtualCamera(const std::string &cameraId, const std::string &configJson,
                                                       std::string *ip, int32_t *port, int32_t timeoutMs) {
    UpdateVirtualCameraRequest request;
    request.set_camera_id(cameraId);
    request.set_config_json(configJson);
    return d->call(&Stub::UpdateVirtualCamera, request, timeoutMs,
                   [&](const UpdateVirtualCameraResponse &reply, const Status &) {
                       if (ip) *ip = reply.ip();
                       if (port) *port = reply.port();
                   });
}

// ---- Algorithms and models

CenterClient::Status CenterClient::getAlgorithmVersion(int32_t algorithmType, std::string &version, int32_t timeoutMs) {
    // Cleared first, so a version read earlier for another algorithm type cannot be taken for this
    // one.
    version.clear();
    GetAlgorithmVersionRequest request;
    request.set_algorithm_type(algorithmType);
    return d->call(&Stub::GetAlgorithmVersion, request, timeoutMs,
                   [&](const GetAlgorithmVersionResponse &reply, const Status &) { version = reply.version(); });
}

CenterClient::Status CenterClient::getAlgorithmCatalog(std::vector<AlgorithmDescriptor> &algorithms,
                                                       int32_t timeoutMs) {
    return d->call(&Stub::GetAlgorithmCatalog, Empty{}, timeoutMs,
                   [&](const GetAlgorithmCatalogResponse &reply, const Status &) {
                       fromProtoList(reply.algorithms(), algorithms, fromProtoAlgorithmDescriptor);
                   });
}

CenterClient::Status CenterClient::listAlgorithmModels(const std::string &modelsSubdir, ModelListInfo &list,
                                                       int32_t timeoutMs) {
    ListModelsRequest request;
    request.set_models_subdir(modelsSubdir);
    return d->call(&Stub::ListAlgorithmModels, request, timeoutMs,
                   [&](const ListModelsResponse &reply, const Status &) {
                       // The fields are overwritten one by one and the record is not reset, so a
                       // field added to ModelListInfo needs its own line here or it keeps its old
                       // value.
                       list.models.assign(reply.models().begin(), reply.models().end());
                       list.resolved_root = reply.resolved_root();
                       list.default_model_path = reply.default_model_path();
                       list.algorithm_models_json = reply.algorithm_models_json();
                   });
}

// The model is identified by algorithm type and name together; neither is checked here before
// sending.
CenterClient::Status CenterClient::deleteAlgorithmModel(int32_t algorithmType, const std::string &modelName,
                                                        int32_t timeoutMs) {
    DeleteModelRequest request;
    request.set_algorithm_type(algorithmType);
    request.set_model_name(modelName);
    return d->call(&Stub::DeleteAlgorithmModel, request, timeoutMs);
}

// ---- Center control

CenterClient::Status CenterClient::restartCenter(int32_t timeoutMs) {
    // Returns with the answer to the request; nothing here waits for the restart to finish.
    // Channel and stub stay as they are, since a gRPC channel reconnects by itself.
    return d->call(&Stub::RestartCenter, Empty{}, timeoutMs);
}

CenterClient::Status CenterClient::shutdownCenter(int32_t timeoutMs) {
    return d->call(&Stub::ShutdownCenter, Empty{}, timeoutMs);
}

// ---- Protocol configuration and rule files

CenterClient::Status CenterClient::getProtocolConfig(ProtocolConfigSnapshotInfo &snapshot, int32_t timeoutMs) {
    return d->call(
        &Stub::GetProtocolConfig, Empty{}, timeoutMs, [&](const ProtocolConfigSnapshot &reply, const Status &status) {
            // The reset happens inside the handler, so a call without a reply leaves the previous
            // snapshot whole, its old status included. Use the returned Status, not
            // snapshot.status, to tell whether this call succeeded.
            snapshot = ProtocolConfigSnapshotInfo{};
            snapshot.status = status;
            snapshot.config_json = reply.config_json();
            snapshot.config_path = reply.config_path();
            snapshot.revision = reply.revision();
            fromProtoList(reply.trigger_protocols(), snapshot.trigger_protocols, fromProtoProtocolCapability);
            fromProtoList(reply.publisher_protocols(), snapshot.publisher_protocols, fromProtoProtocolCapability);
            fromProtoList(reply.interceptors(), snapshot.interceptors, fromProtoProtocolCapability);
        });
}

CenterClient::Status CenterClient::applyProtocolConfig(const std::string &configJson, bool resetRuntime,
                                                       bool saveToFile, const std::string &expectedRevision,
                                                       int32_t timeoutMs) {
    // The request is a temporary that lives until the end of this statement, which is long enough
    // because the call finishes within it.
    return d->call(&Stub::ApplyProtocolConfig,
                   protocolConfigRequest(configJson, resetRuntime, saveToFile, expectedRevision), timeoutMs);
}

CenterClient::Status CenterClient::resetProtocolConfig(const std::string &configJson, bool saveToFile,
                                                       const std::string &expectedRevision, int32_t timeoutMs) {
    // The fixed true is reset_runtime, which is why this method has no such parameter.
    return d->call(&Stub::ResetProtocolConfig, protocolConfigRequest(configJson, true, saveToFile, expectedRevision),
                   timeoutMs);
}

CenterClient::Status CenterClient::listProtocolRules(ProtocolRuleListInfo &list, int32_t timeoutMs) {
    return d->call(&Stub::ListProtocolRules, Empty{}, timeoutMs,
                   [&](const ListProtocolRulesResponse &reply, const Status &status) {
                       // Clears every field before filling, so directories, rules and templates
                       // come from one and the same reply.
                       list = ProtocolRuleListInfo{};
                       list.status = status;
                       list.rules_dir = reply.rules_dir();
                       list.searched_dirs.assign(reply.searched_dirs().begin(), reply.searched_dirs().end());
                       fromProtoList(reply.rules(), list.rules, fromProtoProtocolRuleFile);
                       fromProtoList(reply.templates(), list.templates, fromProtoProtocolRuleTemplate);
                   });
}

CenterClient::Status CenterClient::getProtocolRule(const std::string &fileName, std::string &content,
                                                   int32_t timeoutMs) {
    ProtocolRuleRef request;
    request.set_file_name(fileName);
    // content is replaced only by a reply; after a failure it still holds what the caller passed
    // in.
    return d->call(&Stub::GetProtocolRule, request, timeoutMs,
                   [&](const GetProtocolRuleResponse &reply, const Status &) { content = reply.content(); });
}

// One request covers saving, checking only and renaming. validateOnly and renameFrom are passed
// through unchanged, an empty renameFrom included.
CenterClient::Status CenterClient::saveProtocolRule(const std::string &fileName, const std::string &content,
                                                    bool validateOnly, const std::string &renameFrom,
                                                    SaveProtocolRuleResult &result, int32_t timeoutMs) {
    SaveProtocolRuleRequest request;
    request.set_file_name(fileName);
    request.set_content(content);
    request.set_validate_only(validateOnly);
    request.set_rename_from(renameFrom);
    return d->call(&Stub::SaveProtocolRule, request, timeoutMs,
                   [&](const SaveProtocolRuleResponse &reply, const Status &status) {
                       // Errors and warnings are copied whatever the status says, so the reasons
                       // for a refused rule can reach the caller together with the code.
                       result = SaveProtocolRuleResult{};
                       result.status = status;
                       result.saved_path = reply.saved_path();
                       result.id = reply.id();
                       result.errors.assign(reply.errors().begin(), reply.errors().end());
                       result.warnings.assign(reply.warnings().begin(), reply.warnings().end());
                   });
}

CenterClient::Status CenterClient::deleteProtocolRule(const std::string &fileName, int32_t timeoutMs) {
    DeleteProtocolRuleRequest request;
    request.set_file_name(fileName);
    return d->call(&Stub::DeleteProtocolRule, request, timeoutMs);
}

CenterClient::Status CenterClient::testProtocolRule(const TestProtocolRuleRequestInfo &request,
                                                    TestProtocolRuleResult &result, int32_t timeoutMs) {
    // Named message because the parameter is already called request. The values below come from
    // that input record: request.result is the sample text to send, not the output parameter
    // result.
    TestProtocolRuleRequest message;
    message.set_content(request.content);
    message.set_mode(request.mode);
    message.set_algo(request.algo);
    message.set_source(request.source);
    message.set_result(request.result);
    message.set_request(request.request);
    message.set_code(request.code);
    message.set_message(request.message);
    return d->call(&Stub::TestProtocolRule, message, timeoutMs,
                   [&](const TestProtocolRuleResponse &reply, const Status &status) {
                       // Starts from an empty record, so notes, errors and output of an earlier
                       // test run do not mix with this one.
                       result = TestProtocolRuleResult{};
                       result.status = status;
                       result.output = reply.output();
                       result.output_hex = reply.output_hex();
                       result.suppressed = reply.suppressed();
                       result.message = reply.message();
                       result.notes.assign(reply.notes().begin(), reply.notes().end());
                       result.errors.assign(reply.errors().begin(), reply.errors().end());
                       result.warnings.assign(reply.warnings().begin(), reply.warnings().end());
                   });
}

// ---- Export files

CenterClient::Status CenterClient::getExportCatalog(std::vector<ExportCategoryInfo> &categories,
                                                    std::vector<std::string> &cameras, int32_t timeoutMs) {
    // Both lists are emptied together, so a failure never leaves categories without the cameras
    // that belong to them.
    categories.clear();
    cameras.clear();
    return d->call(&Stub::GetExportCatalog, Empty{}, timeoutMs,
                   [&](const GetExportCatalogResponse &reply, const Status &) {
                       fromProtoList(reply.categories(), categories, fromProtoExportCategory);
                       cameras.assign(reply.cameras().begin(), reply.cameras().end());
                   });
}

CenterClient::Status CenterClient::listExportFiles(uint64_t startMs, uint64_t endMs,
                                                   const std::vector<std::string> &categories,
                                                   const std::vector<std::string> &cameras,
                                                   const std::vector<std::string> &extensions,
                                                   const std::vector<std::string> &algorithms,
                                                   const std::string &resultStatus, std::vector<ExportFileEntry> &files,
                                                   uint64_t &total, bool &truncated, int32_t timeoutMs) {
    // All three outputs are reset together: after a failure they read as no files, a total of 0
    // and not truncated, which looks just like an empty match. Only the returned Status tells the
    // two apart.
    files.clear();
    total = 0;
    truncated = false;
    ExportLogsDataRequest request; // a filter only: clear_after stays false
    // The bounds are sent as given; a start later than the end is neither swapped nor refused
    // here.
    request.set_start_ms(startMs);
    request.set_end_ms(endMs);
    addTexts(categories, request.mutable_categories());
    addTexts(cameras, request.mutable_cameras());
    addTexts(extensions, request.mutable_extensions());
    addTexts(algorithms, request.mutable_algorithms());
    request.set_result_status(resultStatus);
    return d->call(&Stub::ListExportFiles, request, timeoutMs,
                   [&](const ListExportFilesResponse &reply, const Status &) {
                       fromProtoList(reply.files(), files, fromProtoExportFileInfo);
                       // Taken from the reply and not counted from files, so the two numbers may
                       // differ.
                       total = reply.total();
                       truncated = reply.truncated();
                   });
}

CenterClient::Status CenterClient::readExportFile(const std::string &category, const std::string &camera,
                                                  const std::string &relPath, std::string &data, int32_t timeoutMs) {
    // Empty data after the call can mean an empty file or a failure; the returned Status decides.
    data.clear();
    ReadExportFileRequest request;
    request.set_category(category);
    request.set_camera(camera);
    request.set_rel_path(relPath);
    // The data arrives in a single message, so a reply above the channel's receive limit fails the
    // call. Raise the limit with setMaxReceiveMessageSize before connect if larger files are
    // expected.
    return d->call(&Stub::ReadExportFile, request, timeoutMs,
                   [&](const ReadExportFileResponse &reply, const Status &) { data = reply.data(); });
}

// ---- Upgrade and version

CenterClient::Status CenterClient::applyUpgrade(const std::string &uploadId, bool restartNow, int32_t timeoutMs) {
    // Refers to an upload by its id only; no file contents are sent with this call.
    ApplyUpgradeRequest request;
    request.set_upload_id(uploadId);
    request.set_restart_now(restartNow);
    return d->call(&Stub::ApplyUpgrade, request, timeoutMs);
}

CenterClient::Status CenterClient::getCenterVersion(std::string &version, std::string &state, std::string &lastError,
                                                    int32_t timeoutMs) {
    // The three texts are cleared together, so an old error cannot stand beside a new version. An
    // empty lastError says nothing unless the returned Status is good.
    version.clear();
    state.clear();
    lastError.clear();
    return d->call(&Stub::GetCenterVersion, Empty{}, timeoutMs, [&](const CenterVersionInfo &reply, const Status &) {
        version = reply.version();
        state = reply.state();
        lastError = reply.last_error();
    });
}

} // namespace algPlatformGrpc
