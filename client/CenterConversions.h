#pragma once

// Conversions between the center-side records and the wire messages; only the client sources include this header.

#include "client/CenterTypes.h"

#include "msg.pb.h"

namespace algPlatformGrpc {

// Starts from the default record and copies all twelve fields; a message without a type gives 0, not -1.
algPlatform::GrpcTypes::DeviceInfo fromProtoDeviceInfo(const DeviceInfo &message);

// Fills every field the center accepts from a client; ip_change_allowed and ip_change_block_reason stay unset.
void toProtoDeviceInfo(const algPlatform::GrpcTypes::DeviceInfo &record, DeviceInfo *message);

// param_with_pose through fromProtoParamWithPose and fromProtoBaseCameraParams (an absent one reads as empty).
algPlatform::GrpcTypes::VirtualCameraInfo fromProtoVirtualCameraInfo(const VirtualCameraInfo &message);

// The schema's two texts are taken over; an absent schema gives two empty texts.
algPlatform::GrpcTypes::AlgorithmDescriptor fromProtoAlgorithmDescriptor(const AlgorithmDescriptor &message);

algPlatform::GrpcTypes::ProtocolCapabilityInfo fromProtoProtocolCapability(const ProtocolCapability &message);
algPlatform::GrpcTypes::ProtocolRuleFileInfo fromProtoProtocolRuleFile(const ProtocolRuleFile &message);
algPlatform::GrpcTypes::ProtocolRuleTemplateInfo fromProtoProtocolRuleTemplate(const ProtocolRuleTemplate &message);
algPlatform::GrpcTypes::ExportCategoryInfo fromProtoExportCategory(const ExportCategory &message);
algPlatform::GrpcTypes::ExportFileEntry fromProtoExportFileInfo(const ExportFileInfo &message);

// Replaces `out` by one converted record per message entry, in message order.
template <class Record, class Messages, class Convert>
void fromProtoList(const Messages &messages, std::vector<Record> &out, Convert convert) {
    out.clear();
    out.reserve(static_cast<std::size_t>(messages.size()));
    for (const auto &message : messages) out.push_back(convert(message));
}

} // namespace algPlatformGrpc
