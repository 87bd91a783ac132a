/*
 * Turns the center's wire messages into the client's own records, and a device record back into a
 * message. Unqualified type names are the generated messages and the gt:: ones are the records, so
 * both sides may share a name such as DeviceInfo. The functions keep no state and check no values.
 * Larger messages are converted by way of smaller ones: a camera group runs its base cameras
 * through the device conversion, and repeated entries go through fromProtoList or texts. The
 * records own copies of their texts and can outlive the message.
 */
#include "client/CenterConversions.h"

#include "client/GrpcConversions.h"

namespace algPlatformGrpc {
namespace gt = algPlatform::GrpcTypes;

namespace {

// Keeps order, duplicates and empty entries; an empty list gives an empty vector. The braces
// select the vector's iterator-range constructor, because these iterators do not convert to
// std::string.
std::vector<std::string> texts(const google::protobuf::RepeatedPtrField<std::string> &source) {
    return {source.begin(), source.end()};
}

} // namespace

gt::DeviceInfo fromProtoDeviceInfo(const DeviceInfo &message) {
    gt::DeviceInfo out;
    out.type = message.type();
    out.type_name = message.type_name();
    out.name = message.name();
    out.id = message.id();
    out.ip = message.ip();
    out.handle = message.handle();
    out.serial = message.serial();
    out.mac = message.mac();
    out.netmask = message.netmask();
    out.gateway = message.gateway();
    out.ip_change_allowed = message.ip_change_allowed();
    out.ip_change_block_reason = message.ip_change_block_reason();
    return out;
}

// The message must not be null and is not cleared first, so in a reused one the two fields left
// out here keep their earlier values.
void toProtoDeviceInfo(const gt::DeviceInfo &record, DeviceInfo *message) {
    // The generated setter takes the enum while the record holds a plain number. The cast checks
    // no range: a default record's -1 is passed on as -1.
    message->set_type(static_cast<CameraType>(record.type));
    message->set_type_name(record.type_name);
    message->set_id(record.id);
    message->set_name(record.name);
    message->set_ip(record.ip);
    message->set_handle(record.handle);
    message->set_serial(record.serial);
    message->set_mac(record.mac);
    message->set_netmask(record.netmask);
    message->set_gateway(record.gateway);
}

gt::VirtualCameraInfo fromProtoVirtualCameraInfo(const VirtualCameraInfo &message) {
    gt::VirtualCameraInfo out;
    out.camera_index = message.camera_index();
    out.camera_id = message.camera_id();
    out.display_name = message.display_name();
    out.ip = message.ip();
    out.port = message.port();
    fromProtoParamWithPose(message.param_with_pose(), out.param_with_pose);
    // Reads the same submessage as the call above and writes into the same record.
    fromProtoBaseCameraParams(message.param_with_pose(), out.param_with_pose);
    out.config_json = message.config_json();
    fromProtoList(message.base_cameras(), out.base_cameras, fromProtoDeviceInfo);
    return out;
}

gt::AlgorithmDescriptor fromProtoAlgorithmDescriptor(const AlgorithmDescriptor &message) {
    gt::AlgorithmDescriptor out;
    out.algorithm_id = message.algorithm_id();
    out.key = message.key();
    out.name_zh = message.name_zh();
    out.name_en = message.name_en();
    out.version = message.version();
    out.category = message.category();
    out.is_composite = message.is_composite();
    out.supports_trigger_only = message.supports_trigger_only();
    // An unset submessage reads as its default instance, so schema() needs no presence check.
    out.param_schema_json = message.schema().param_schema_json();
    out.default_param_json = message.schema().default_param_json();
    out.registration_failed = message.registration_failed();
    out.register_error = message.register_error();
    return out;
}

gt::ProtocolCapabilityInfo fromProtoProtocolCapability(const ProtocolCapability &message) {
    gt::ProtocolCapabilityInfo out;
    out.name = message.name();
    out.description = message.description();
    out.display_name = message.display_name();
    fromProtoList(message.fields(), out.fields, [](const ProtocolConfigField &field) {
        gt::ProtocolConfigFieldInfo info;
        info.key = field.key();
        info.label = field.label();
        info.type = field.type(); // an empty type on the wire stays empty: "string" is only the record's default
        info.default_value = field.default_value();
        info.required = field.required();
        info.help = field.help();
        return info;
    });
    out.algorithms = texts(message.algorithms());
    out.category = message.category();
    out.direction = message.direction();
    out.listener_transport = message.listener_transport();
    return out;
}

// The flags are copied independently: a rule with enabled true and loaded false arrives exactly
// so, with its errors beside it.
gt::ProtocolRuleFileInfo fromProtoProtocolRuleFile(const ProtocolRuleFile &message) {
    gt::ProtocolRuleFileInfo out;
    out.file_name = message.file_name();
    out.full_path = message.full_path();
    out.id = message.id();
    out.display_name = message.display_name();
    out.description = message.description();
    out.enabled = message.enabled();
    out.has_forward = message.has_forward();
    out.has_trigger = message.has_trigger();
    out.loaded = message.loaded();
    out.errors = texts(message.errors());
    out.warnings = texts(message.warnings());
    return out;
}

// Filled by position: the order must match the record's. All four values are texts, so two swapped
// ones would still compile.
gt::ProtocolRuleTemplateInfo fromProtoProtocolRuleTemplate(const ProtocolRuleTemplate &message) {
    return {message.key(), message.name(), message.description(), message.content()};
}

gt::ExportCategoryInfo fromProtoExportCategory(const ExportCategory &message) {
    return {message.key(),        message.name_zh(),   message.name_en(),   message.group(),
            message.file_count(), message.deletable(), message.per_camera()};
}

// Also positional, so a field inserted into the record's middle must be inserted here at the same
// place.
gt::ExportFileEntry fromProtoExportFileInfo(const ExportFileInfo &message) {
    return {message.category(), message.camera(), message.rel_path(), message.size(), message.mtime_ms()};
}

} // namespace algPlatformGrpc
