/*
 * Copies values between the generated protocol messages and the plain client records, so that code
 * past this point needs no protocol types. Frame conversions build on the one for intrinsics, a
 * complete result builds on the RGB one, and poses share one matrix helper. The functions keep no
 * state between calls and copy values as they come, with no check of matrix lengths or ranges.
 * Reading replaces what the target record held in the fields concerned, so a record can be reused;
 * writing appends to the message instead, so the two directions are not mirror images.
 */
#include "client/GrpcConversions.h"

namespace algPlatformGrpc {
namespace gt = algPlatform::GrpcTypes;

namespace {

// Serves the global pose and each extrinsic alike. `assign` replaces the old values and takes
// whatever length arrives: 16 floats give 16, and an unset pose gives index 0 and an empty matrix.
template <class Record, class Field> void copyMatrix(const Field &source, Record &out) {
    out.camera_index = source.camera_index();
    out.matrix.assign(source.matrix().begin(), source.matrix().end());
}

} // namespace

void fromProtoCameraIntrinsics(const CameraIntrinsics &message, gt::CameraIntrinsics &out) {
    out.width = message.width();
    out.height = message.height();
    out.fx = message.fx();
    out.fy = message.fy();
    out.cx = message.cx();
    out.cy = message.cy();
    out.dist.assign(message.dist().begin(), message.dist().end());
}

// Needs no reset of the record, because each of its members is overwritten here, the nested
// intrinsics included.
void fromProtoRGBFrame(const RGBFrame &message, gt::RGBFrame &out) {
    out.camera_index = message.camera_index();
    out.timestamp = message.timestamp();
    fromProtoCameraIntrinsics(message.intr(), out.intr);
    out.data = message.data();
    out.format = message.format();
}

void fromProtoDepthFrame(const DepthFrame &message, gt::DepthFrame &out) {
    out.camera_index = message.camera_index();
    out.timestamp = message.timestamp();
    fromProtoCameraIntrinsics(message.intr(), out.intr);
    out.data = message.data();
    out.format = message.format();
    out.depth_scale = message.depth_scale();
}

void fromProtoAlgoResult(const AlgoResult &message, gt::AlgoResult &out) {
    // The image and cloud below are written only when present; without this reset a reused record
    // would still show those of the previous result.
    out = gt::AlgoResult{};
    out.timestamp = message.timestamp();
    out.result_json = message.result_json();
    out.algorithm_type = message.algorithm_type();
    out.algorithm_name = message.algorithm_name();
    out.ret_code = message.ret_code();
    out.error_str = message.error_str();
    // The flag keeps an absent image apart from one that was sent with empty data.
    if (message.has_result_rgb()) {
        out.has_result_rgb = true;
        fromProtoRGBFrame(message.result_rgb(), out.result_rgb);
    }
    if (message.has_result_cloud()) {
        const PointCloud &cloud = message.result_cloud();
        out.has_result_cloud = true;
        out.result_cloud.camera_index = cloud.camera_index();
        out.result_cloud.timestamp = cloud.timestamp();
        out.result_cloud.data = cloud.data();
        out.result_cloud.format = cloud.format();
    }
}

void fromProtoBaseCameraStatus(const BaseCameraStatus &message, gt::BaseCameraStatus &out) {
    out = gt::BaseCameraStatus{};
    // The getter of an unset oneof member returns a default value, which would pass for a reported
    // type; the case check lets the -1 from the reset stand.
    if (message.camera_type_value_case() == BaseCameraStatus::kType) out.type = message.type();
    out.camera_index = message.camera_index();
    out.last_frame_ts = message.last_frame_ts();
    out.fps = message.fps();
    out.last_update_ms = message.last_update_ms();
    out.camera_id = message.camera_id();
    out.name = message.name();
    out.ip = message.ip();
    out.type_name = message.type_name();
    out.state = message.state();
    out.state_text = message.state_text();
    out.rgb_fps = message.rgb_fps();
    out.depth_fps = message.depth_fps();
    out.last_rgb_ts = message.last_rgb_ts();
    out.last_depth_ts = message.last_depth_ts();
    out.last_success_ms = message.last_success_ms();
    out.serial = message.serial();
    out.mac = message.mac();
    out.netmask = message.netmask();
    out.gateway = message.gateway();
    out.discovery_handle = message.discovery_handle();
    out.ip_change_allowed = message.ip_change_allowed();
    out.ip_change_block_reason = message.ip_change_block_reason();
}

void fromProtoParamWithPose(const ParamWithPose &message, gt::ParamWithPose &out) {
    copyMatrix(message.global_matrix(), out.global_matrix);

    // Cleared first because the loop appends: a record holding two extrinsics that reads three
    // more must end with three, not five.
    out.extrinsics.clear();
    out.extrinsics.reserve(message.extrinsics_size());
    for (const Extrinsic &source : message.extrinsics()) copyMatrix(source, out.extrinsics.emplace_back());

    out.params.clear();
    out.params.reserve(message.params_size());
    for (const AlgorithmParam &source : message.params())
        out.params.push_back({static_cast<int32_t>(source.algorithm_type()), source.param_json()});

    out.switches.clear();
    out.switches.reserve(message.switches_size());
    // The braces fill the record by member order. `enable` and `trigger_only` are both bool, so
    // reordering them in the record would swap them here without a compile error.
    for (const AlgorithmSwitch &source : message.switches())
        out.switches.push_back({static_cast<int32_t>(source.algorithm_type()), source.enable(), source.trigger_only(),
                                source.detection_interval_ms()});
}

// Kept apart from fromProtoParamWithPose, so a caller that wants the whole message must call both;
// their order does not matter, as they write different members.
void fromProtoBaseCameraParams(const ParamWithPose &message, gt::ParamWithPose &out) {
    out.base_params.clear();
    out.base_params.reserve(message.base_params_size());
    for (const BaseCameraParam &source : message.base_params())
        out.base_params.push_back({source.camera_index(), source.camera_id(), source.param_json(), source.reset()});
}

void toProtoParamWithPose(const gt::ParamWithPose &record, ParamWithPose *message) {
    if (!message) return;
    // The mutable accessor creates the sub-message, which marks the pose as present even if no
    // value follows. Nothing is cleared, so a second call on the same message would turn a
    // 16-value matrix into 32 values and double the lists below.
    Extrinsic *global = message->mutable_global_matrix();
    global->set_camera_index(record.global_matrix.camera_index);
    for (float value : record.global_matrix.matrix) global->add_matrix(value);

    for (const gt::Extrinsic &source : record.extrinsics) {
        Extrinsic *target = message->add_extrinsics();
        target->set_camera_index(source.camera_index);
        for (float value : source.matrix) target->add_matrix(value);
    }
    for (const gt::AlgorithmParam &source : record.params) {
        AlgorithmParam *target = message->add_params();
        // The record holds the algorithm as a plain integer, while the generated setter takes the
        // enum; the cast does not check that the number is a declared one.
        target->set_algorithm_type(static_cast<AlgorithmType>(source.algorithm_type));
        target->set_param_json(source.param_json);
    }
    for (const gt::AlgorithmSwitch &source : record.switches) {
        AlgorithmSwitch *target = message->add_switches();
        target->set_algorithm_type(static_cast<AlgorithmType>(source.algorithm_type));
        target->set_enable(source.enable);
        target->set_trigger_only(source.trigger_only);
        target->set_detection_interval_ms(source.detection_interval_ms);
    }
}

} // namespace algPlatformGrpc
