#pragma once

// Conversions between the client records and the wire messages. Only the client sources include this header: it
// pulls in the generated protocol code.

#include "client/GrpcTypes.h"

#include "msg.pb.h"

namespace algPlatformGrpc {

// Copies all seven fields; an absent message (default instance) gives zeros and an empty `dist`.
void fromProtoCameraIntrinsics(const CameraIntrinsics &message, algPlatform::GrpcTypes::CameraIntrinsics &out);

void fromProtoRGBFrame(const RGBFrame &message, algPlatform::GrpcTypes::RGBFrame &out);
void fromProtoDepthFrame(const DepthFrame &message, algPlatform::GrpcTypes::DepthFrame &out);

// A complete result (whole, or reassembled from its chunks). The record is reset first, so the result image and
// cloud stay default when the message has none; the chunk envelope is never copied.
void fromProtoAlgoResult(const AlgoResult &message, algPlatform::GrpcTypes::AlgoResult &out);

// Resets the record, then copies every field; `type` stays -1 unless the message's oneof holds it.
void fromProtoBaseCameraStatus(const BaseCameraStatus &message, algPlatform::GrpcTypes::BaseCameraStatus &out);

// Replaces global_matrix, extrinsics, params and switches; base_params is left alone.
void fromProtoParamWithPose(const ParamWithPose &message, algPlatform::GrpcTypes::ParamWithPose &out);

// Replaces base_params.
void fromProtoBaseCameraParams(const ParamWithPose &message, algPlatform::GrpcTypes::ParamWithPose &out);

// Appends the record to `message` (nothing when it is null). The global pose is always written, even when empty;
// base_params never is: the camera group reports them, a deploy does not set them.
void toProtoParamWithPose(const algPlatform::GrpcTypes::ParamWithPose &record, ParamWithPose *message);

} // namespace algPlatformGrpc
