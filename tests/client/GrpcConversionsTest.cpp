#include "client/TargetAddress.h"
#include "client/CenterConversions.h"
#include "client/GrpcConversions.h"

#include <gtest/gtest.h>

#include <functional>

namespace gt = algPlatform::GrpcTypes;
namespace pb = algPlatformGrpc;

namespace {

std::vector<float> floats(const google::protobuf::RepeatedField<float> &field) {
    return {field.begin(), field.end()};
}

// A record that already holds data from an earlier reply, so that a conversion which merges instead of replacing
// shows up.
gt::ParamWithPose staleParamWithPose() {
    gt::ParamWithPose record;
    record.global_matrix = {9, {9, 9, 9, 9, 9, 9}};
    for (int i = 0; i < 5; ++i) record.extrinsics.push_back({100 + i, {1, 2, 3, 4, 5, 6}});
    record.params = {{1, "{\"old\":1}"}, {2, "{\"old\":2}"}};
    record.switches = {{1, true, true, 5}};
    record.base_params = {{7, "stale", "{}", false}};
    return record;
}

TEST(BaseCameraStatusConversion, TypePresenceAndReset) {
    struct Case {
        const char *name;
        std::function<void(pb::BaseCameraStatus &)> fill;
        int32_t type;
    };
    const Case cases[] = {
        {"oneof unset", [](pb::BaseCameraStatus &) {}, -1},
        {"K_SERIES set", [](pb::BaseCameraStatus &m) { m.set_type(pb::K_SERIES); }, 0},
        {"QDS_CAMERA set", [](pb::BaseCameraStatus &m) { m.set_type(pb::QDS_CAMERA); }, 4},
        {"undeclared value", [](pb::BaseCameraStatus &m) { m.set_type(static_cast<pb::CameraType>(42)); }, 42},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        pb::BaseCameraStatus message;
        message.set_camera_id("slot-1");
        message.set_fps(12.5f);
        message.set_discovery_handle(77);
        c.fill(message);

        gt::BaseCameraStatus record;
        record.type = 3;
        record.serial = "stale";
        record.ip_change_allowed = true;
        pb::fromProtoBaseCameraStatus(message, record);
        EXPECT_EQ(record.type, c.type);
        EXPECT_EQ(record.camera_id, "slot-1");
        EXPECT_FLOAT_EQ(record.fps, 12.5f);
        EXPECT_EQ(record.discovery_handle, 77u);
        EXPECT_EQ(record.serial, "") << "the record is reset before the copy";
        EXPECT_FALSE(record.ip_change_allowed);
    }
}

TEST(FrameConversion, MissingIntrinsicsAndPartialResults) {
    gt::RGBFrame rgb;
    rgb.intr = {640, 480, 1, 2, 3, 4, {0.1f, 0.2f}};
    pb::RGBFrame rgbMessage;
    rgbMessage.set_camera_index(2);
    rgbMessage.set_data(std::string("\0\1\2", 3));
    pb::fromProtoRGBFrame(rgbMessage, rgb);
    EXPECT_EQ(rgb.camera_index, 2);
    EXPECT_EQ(rgb.data, std::string("\0\1\2", 3));
    EXPECT_EQ(rgb.intr.width, 0);
    EXPECT_EQ(rgb.intr.fx, 0.0f);
    EXPECT_TRUE(rgb.intr.dist.empty());

    pb::DepthFrame depthMessage;
    depthMessage.mutable_intr()->set_fx(500.0f);
    depthMessage.mutable_intr()->add_dist(0.5f);
    depthMessage.set_depth_scale(0.001f);
    gt::DepthFrame depth;
    pb::fromProtoDepthFrame(depthMessage, depth);
    EXPECT_EQ(depth.intr.fx, 500.0f);
    EXPECT_EQ(depth.intr.dist, std::vector<float>{0.5f});
    EXPECT_FLOAT_EQ(depth.depth_scale, 0.001f);

    pb::AlgoResult resultMessage;
    resultMessage.set_result_json("{\"ok\":true}");
    resultMessage.set_algorithm_type(5);
    resultMessage.mutable_result_cloud()->set_camera_index(1);
    resultMessage.mutable_result_cloud()->set_format("pcd");
    resultMessage.mutable_chunk()->set_part("header");
    gt::AlgoResult result;
    result.has_result_rgb = true;
    result.result_rgb.format = "stale";
    pb::fromProtoAlgoResult(resultMessage, result);
    EXPECT_TRUE(result.has_result_cloud);
    EXPECT_EQ(result.result_cloud.camera_index, 1);
    EXPECT_EQ(result.result_cloud.format, "pcd");
    EXPECT_FALSE(result.has_result_rgb);
    EXPECT_EQ(result.result_rgb.format, "");
    EXPECT_EQ(result.algorithm_type, 5);
    EXPECT_EQ(result.result_json, "{\"ok\":true}");
}

TEST(ParamWithPoseConversion, ReadingReplacesEveryList) {
    pb::ParamWithPose message;
    for (int i = 0; i < 3; ++i) {
        auto *extrinsic = message.add_extrinsics();
        extrinsic->set_camera_index(2 - i);
        for (int k = 0; k < 6; ++k) extrinsic->add_matrix(static_cast<float>(i * 10 + k));
    }
    auto *param = message.add_params();
    param->set_algorithm_type(static_cast<pb::AlgorithmType>(42)); // an undeclared type passes through
    param->set_param_json("{}");
    auto *base = message.add_base_params();
    base->set_camera_id("slot-a");

    gt::ParamWithPose record = staleParamWithPose();
    pb::fromProtoParamWithPose(message, record);
    EXPECT_EQ(record.global_matrix.camera_index, 0) << "an absent global pose reads as empty";
    EXPECT_TRUE(record.global_matrix.matrix.empty());
    ASSERT_EQ(record.extrinsics.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(record.extrinsics[i].camera_index, 2 - i) << "message order, not sorted";
        EXPECT_EQ(record.extrinsics[i].matrix, floats(message.extrinsics(i).matrix()));
    }
    ASSERT_EQ(record.params.size(), 1u);
    EXPECT_EQ(record.params[0].algorithm_type, 42);
    EXPECT_TRUE(record.switches.empty());
    ASSERT_EQ(record.base_params.size(), 1u);
    EXPECT_EQ(record.base_params[0].camera_id, "stale") << "base parameters are read separately";

    pb::fromProtoBaseCameraParams(message, record);
    ASSERT_EQ(record.base_params.size(), 1u);
    EXPECT_EQ(record.base_params[0].camera_id, "slot-a");
    EXPECT_FALSE(record.base_params[0].reset) << "copied from the message, not the record's default";
}

TEST(ParamWithPoseConversion, WritingAlwaysSendsTheGlobalPoseAndNeverBaseParams) {
    pb::ParamWithPose empty;
    pb::toProtoParamWithPose(gt::ParamWithPose{}, &empty);
    EXPECT_TRUE(empty.has_global_matrix());
    EXPECT_EQ(empty.global_matrix().camera_index(), 0);
    EXPECT_EQ(empty.global_matrix().matrix_size(), 0);
    EXPECT_EQ(empty.extrinsics_size() + empty.params_size() + empty.switches_size() + empty.base_params_size(), 0);

    pb::toProtoParamWithPose(gt::ParamWithPose{}, nullptr); // nothing to write into: no effect, no crash

    // Record -> message -> record keeps every value and order; base_params stays home.
    gt::ParamWithPose record = staleParamWithPose();
    record.switches.push_back({42, false, true, 1000});
    pb::ParamWithPose message;
    pb::toProtoParamWithPose(record, &message);
    EXPECT_EQ(message.base_params_size(), 0);

    gt::ParamWithPose back;
    pb::fromProtoParamWithPose(message, back);
    EXPECT_EQ(back.global_matrix.camera_index, 9);
    EXPECT_EQ(back.global_matrix.matrix, record.global_matrix.matrix);
    ASSERT_EQ(back.extrinsics.size(), record.extrinsics.size());
    for (std::size_t i = 0; i < back.extrinsics.size(); ++i) {
        EXPECT_EQ(back.extrinsics[i].camera_index, record.extrinsics[i].camera_index);
        EXPECT_EQ(back.extrinsics[i].matrix, record.extrinsics[i].matrix);
    }
    ASSERT_EQ(back.params.size(), 2u);
    EXPECT_EQ(back.params[1].param_json, "{\"old\":2}");
    ASSERT_EQ(back.switches.size(), 2u);
    EXPECT_EQ(back.switches[1].algorithm_type, 42);
    EXPECT_TRUE(back.switches[1].trigger_only);
    EXPECT_EQ(back.switches[1].detection_interval_ms, 1000u);
    EXPECT_TRUE(back.switches[0].enable);
}

TEST(CenterRecordConversion, DefaultsThatTellAbsentFromZero) {
    EXPECT_EQ(gt::DeviceInfo{}.type, -1);
    EXPECT_EQ(pb::fromProtoDeviceInfo(pb::DeviceInfo{}).type, 0) << "a message without type is K_SERIES";

    gt::DeviceInfo device;
    device.type = 4;
    device.id = "dev";
    device.ip_change_allowed = true;
    device.ip_change_block_reason = "busy";
    pb::DeviceInfo deviceMessage;
    pb::toProtoDeviceInfo(device, &deviceMessage);
    EXPECT_EQ(deviceMessage.type(), pb::QDS_CAMERA);
    EXPECT_EQ(deviceMessage.id(), "dev");
    EXPECT_FALSE(deviceMessage.ip_change_allowed()) << "the client never sends the center's own verdict";
    EXPECT_EQ(deviceMessage.ip_change_block_reason(), "");

    pb::AlgorithmDescriptor descriptor;
    descriptor.set_key("Skidlens");
    const auto noSchema = pb::fromProtoAlgorithmDescriptor(descriptor);
    EXPECT_EQ(noSchema.param_schema_json, "");
    EXPECT_EQ(noSchema.default_param_json, "");
    EXPECT_FALSE(noSchema.supports_trigger_only) << "taken from the message, not the record's default";
    descriptor.mutable_schema()->set_param_schema_json("{\"s\":1}");
    descriptor.mutable_schema()->set_default_param_json("{\"d\":1}");
    EXPECT_EQ(pb::fromProtoAlgorithmDescriptor(descriptor).default_param_json, "{\"d\":1}");

    pb::ProtocolCapability capability;
    capability.add_fields()->set_key("port");
    capability.add_fields()->set_type("int");
    const auto info = pb::fromProtoProtocolCapability(capability);
    ASSERT_EQ(info.fields.size(), 2u);
    EXPECT_EQ(info.fields[0].type, "") << "the default \"string\" survives only in records made elsewhere";
    EXPECT_EQ(info.fields[1].type, "int");
    EXPECT_EQ(gt::ProtocolConfigFieldInfo{}.type, "string");

    pb::VirtualCameraInfo group;
    group.set_camera_id("vc_1");
    group.add_base_cameras()->set_id("b0");
    group.add_base_cameras()->set_id("b1");
    const auto camera = pb::fromProtoVirtualCameraInfo(group);
    EXPECT_EQ(camera.camera_id, "vc_1");
    EXPECT_TRUE(camera.param_with_pose.extrinsics.empty());
    ASSERT_EQ(camera.base_cameras.size(), 2u);
    EXPECT_EQ(camera.base_cameras[1].id, "b1");
}

TEST(TargetAddress, HostColonDecimalPort) {
    EXPECT_EQ(pb::makeTargetAddress("10.0.0.5", 50051), "10.0.0.5:50051");
    EXPECT_EQ(pb::makeTargetAddress("10.0.0.5", 0), "10.0.0.5:0");
    EXPECT_EQ(pb::makeTargetAddress("[::1]", 65535), "[::1]:65535");
}

} // namespace
