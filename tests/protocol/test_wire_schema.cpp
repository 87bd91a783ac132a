// Wire-level behaviour that deployed centers rely on: presence, open enums, reserved numbers and encodings.
#include "msg.pb.h"

#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using namespace algPlatformGrpc;

template <typename Message> Message roundTrip(const Message &in) {
    std::string bytes;
    EXPECT_TRUE(in.SerializeToString(&bytes));
    Message out;
    EXPECT_TRUE(out.ParseFromString(bytes));
    return out;
}

TEST(WireSchema, RegisteredAtStartUpWithoutDependencies) {
    // Looked up by name only: nothing of this test has touched a message yet.
    const auto *file = google::protobuf::DescriptorPool::generated_pool()->FindFileByName("msg.proto");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->package(), "algPlatformGrpc");
    EXPECT_EQ(file->dependency_count(), 0);
    EXPECT_EQ(file->syntax(), google::protobuf::FileDescriptor::SYNTAX_PROTO3);
    ASSERT_EQ(file->service_count(), 2);
    EXPECT_EQ(file->service(0)->full_name(), "algPlatformGrpc.CenterService");
    EXPECT_EQ(file->service(0)->method_count(), 35);
    EXPECT_EQ(file->service(1)->full_name(), "algPlatformGrpc.CameraService");
    EXPECT_EQ(file->service(1)->method_count(), 10);
}

TEST(WireSchema, AbsentStatusReadsAsSuccess) {
    Response absent;
    std::string bytes;
    ASSERT_TRUE(absent.SerializeToString(&bytes));
    EXPECT_TRUE(bytes.empty());
    Response parsed = roundTrip(absent);
    EXPECT_FALSE(parsed.has_status());
    EXPECT_EQ(parsed.status().code(), 0);
    EXPECT_EQ(parsed.status().message(), "");

    // An empty but present status is still sent, so presence survives the trip.
    Response present;
    present.mutable_status();
    EXPECT_TRUE(roundTrip(present).has_status());

    GetAlgorithmStatusResponse failed;
    failed.mutable_status()->set_code(3);
    failed.mutable_status()->set_message("busy");
    failed.add_items()->set_algorithm_type(Skidlens);
    GetAlgorithmStatusResponse back = roundTrip(failed);
    EXPECT_EQ(back.status().code(), 3);
    EXPECT_EQ(back.status().message(), "busy");
    ASSERT_EQ(back.items_size(), 1);
}

TEST(WireSchema, CameraTypeOneofTellsMissingFromKSeries) {
    BaseCameraStatus missing;
    missing.set_type_name("QDS_CAMERA");
    BaseCameraStatus kSeries;
    kSeries.set_type(K_SERIES);

    const BaseCameraStatus missingBack = roundTrip(missing);
    const BaseCameraStatus kSeriesBack = roundTrip(kSeries);
    EXPECT_EQ(missingBack.camera_type_value_case(), BaseCameraStatus::CAMERA_TYPE_VALUE_NOT_SET);
    EXPECT_EQ(kSeriesBack.camera_type_value_case(), BaseCameraStatus::kType);
    EXPECT_EQ(kSeriesBack.type(), K_SERIES);
    // Field 23 as a varint: tag bytes 0xB8 0x01, then the value 0.
    EXPECT_EQ(kSeries.SerializeAsString(), std::string("\xB8\x01\x00", 3));

    // DeviceInfo's type has no presence: zero is simply not sent.
    DeviceInfo device;
    device.set_type(K_SERIES);
    EXPECT_TRUE(device.SerializeAsString().empty());
}

TEST(WireSchema, UndeclaredEnumNumbersSurvive) {
    DeviceInfo device;
    device.set_type(static_cast<CameraType>(7));
    EXPECT_EQ(static_cast<int>(roundTrip(device).type()), 7);

    BaseCameraStatus status;
    status.set_type(static_cast<CameraType>(-3));
    EXPECT_EQ(static_cast<int>(roundTrip(status).type()), -3);

    AlgorithmSwitch sw;
    sw.set_algorithm_type(static_cast<AlgorithmType>(42));
    sw.set_enable(true);
    const AlgorithmSwitch swBack = roundTrip(sw);
    EXPECT_EQ(static_cast<int>(swBack.algorithm_type()), 42);
    EXPECT_TRUE(swBack.enable());
}

TEST(WireSchema, ReservedNumbersAreNotFieldsAndPassThrough) {
    const struct {
        const google::protobuf::Descriptor *descriptor;
        int reserved;
    } cases[] = {{ApplyProtocolConfigRequest::descriptor(), 4}, {DeleteProtocolConfigRequest::descriptor(), 6}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.descriptor->name());
        EXPECT_TRUE(c.descriptor->IsReservedNumber(c.reserved));
        EXPECT_EQ(c.descriptor->FindFieldByNumber(c.reserved), nullptr);
        EXPECT_NE(c.descriptor->FindFieldByNumber(c.reserved + 1), nullptr);
    }

    // A peer that still writes field 4 (varint 1) must not change any field we know, and its bytes are kept.
    ApplyProtocolConfigRequest request;
    request.set_config_json("{}");
    request.set_expected_revision("r7");
    std::string bytes = request.SerializeAsString() + std::string("\x20\x01", 2);
    ApplyProtocolConfigRequest parsed;
    ASSERT_TRUE(parsed.ParseFromString(bytes));
    EXPECT_EQ(parsed.config_json(), "{}");
    EXPECT_EQ(parsed.expected_revision(), "r7");
    EXPECT_FALSE(parsed.reset_runtime());
    EXPECT_FALSE(parsed.save_to_file());
    EXPECT_NE(parsed.SerializeAsString().find(std::string("\x20\x01", 2)), std::string::npos);
}

TEST(WireSchema, RepeatedNumbersArePackedAndBytesAreRaw) {
    CameraIntrinsics intr;
    intr.add_dist(1.0f);
    intr.add_dist(2.0f);
    // One length-delimited record for field 7 (tag 0x3A) holding both floats.
    EXPECT_EQ(intr.SerializeAsString().substr(0, 2), std::string("\x3A\x08", 2));

    DepthFrame frame;
    const std::string raw("\x00\xFF\x10\x00", 4);
    frame.set_data(raw);
    frame.set_format("depth16");
    EXPECT_EQ(roundTrip(frame).data(), raw);
}

TEST(WireSchema, InvalidUtf8InStringFieldFailsToParse) {
    // Field 2 of Status (message) as length-delimited bytes that are not UTF-8.
    const std::string bytes("\x12\x02\xC3\x28", 4);
    Status status;
    EXPECT_FALSE(status.ParseFromString(bytes));
}

} // namespace
