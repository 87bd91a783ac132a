/*
 * Checks how discovered devices are matched with the base camera records a center returns. The
 * tests build up from normalised MAC addresses and device keys, through the score of a single
 * device and camera, to the pairing of whole lists. A pairing yields camera ids in the order of
 * the requested devices, or no ids and an error that names the device left without a clear match.
 */
#include "devices/BaseCameraMatching.h"

#include "DeviceRecords.h"

#include <gtest/gtest.h>

namespace gt = algPlatform::GrpcTypes;

namespace {

gt::BaseCameraStatus status(const std::string &cameraId, int type, const std::string &ip, const std::string &serial,
                            const std::string &mac, const std::string &typeName = {}) {
    gt::BaseCameraStatus s;
    s.camera_id = cameraId;
    s.type = type;
    s.ip = ip;
    s.serial = serial;
    s.mac = mac;
    s.type_name = typeName;
    return s;
}

} // namespace

TEST(BaseCameraMatching, MacDigitsAndDeviceKey) {
    // Only hex digits survive, in lower case, so the separator style does not matter; "xyz" has
    // none and gives an empty string.
    EXPECT_EQ(macHexDigits("AA:bb-0C.1d:EE:ff"), QStringLiteral("aabb0c1deeff"));
    EXPECT_EQ(macHexDigits("aa-BB-0c-1D-ee-FF"), macHexDigits("aabb.0c1d.eeff"));
    EXPECT_EQ(macHexDigits("xyz"), QString());

    gt::DeviceInfo d = device(2, " 10.0.0.5:8080 ", "SN1", "AA:BB", "相机");
    // The largest 64-bit value shows that the handle is written digit by digit: passing through a
    // double would round it to 18446744073709551616.
    d.handle = 18446744073709551615ull;
    // The address is trimmed and loses its port, and the MAC is reduced to its digits, before both
    // go into the key.
    EXPECT_EQ(discoveredDeviceKey(d), "discovered:[2,\"10.0.0.5\",\"相机\",\"SN1\",\"aabb\",18446744073709551615]");
    gt::DeviceInfo same = d;
    same.mac = "aa-bb";
    // The name is not part of the key, and the new MAC spelling has the same digits, so the key
    // must not change; the handle changed further down is part of it.
    same.name = "other name";
    EXPECT_EQ(discoveredDeviceKey(same), discoveredDeviceKey(d));
    same.handle = 1;
    EXPECT_NE(discoveredDeviceKey(same), discoveredDeviceKey(d));
}

TEST(BaseCameraMatching, Scores) {
    struct Case {
        const char *what;
        gt::DeviceInfo d;
        gt::BaseCameraStatus s;
        // Evidence adds up: 1 for the host, 2 for the serial, 4 for the MAC. Host and serial make
        // 3, all three make 7, serial and MAC without a device host make 6. A result of -1 rules
        // the pair out.
        int score;
    };
    // Contradicting evidence rejects a pair however much else agrees: another MAC, another kind,
    // or a device host that the status does not share. A device without a host may still match by
    // serial and MAC. Type 4 follows its own rule, where an equal host gives 2, serials are
    // ignored and a missing host rejects. A status of type -1 is judged by its type name, so
    // "QDS_CAMERA" fits a device of type 4 but not one of type 2.
    const Case cases[] = {
        {"host only", device(2, "10.0.0.5", "", ""), status("c", 2, "10.0.0.5:50051", "", ""), 1},
        {"host and serial", device(2, "10.0.0.5", "S", ""), status("c", 2, "10.0.0.5", "S", ""), 3},
        {"all three", device(2, "10.0.0.5", "S", "AA:BB"), status("c", 2, "10.0.0.5", "S", "aa-bb"), 7},
        {"no host, serial and MAC", device(2, "", "S", "AA:BB"), status("c", 2, "10.0.0.9", "S", "aabb"), 6},
        {"equal serials, other hosts", device(2, "10.0.0.5", "S", "AA"), status("c", 2, "10.0.0.6", "S", "AA"), -1},
        {"device host, status none", device(2, "10.0.0.5", "S", ""), status("c", 2, "", "S", ""), -1},
        {"other MAC", device(2, "10.0.0.5", "S", "AA"), status("c", 2, "10.0.0.5", "S", "AB"), -1},
        {"empty camera id", device(2, "10.0.0.5", "S", ""), status("", 2, "10.0.0.5", "S", ""), -1},
        {"no evidence", device(2, "", "S", ""), status("c", 2, "10.0.0.5", "", ""), -1},
        {"kind mismatch", device(3, "10.0.0.5", "S", "AA"), status("c", 2, "10.0.0.5", "S", "AA"), -1},
        {"QDS by type name", device(4, "10.0.0.5", "", ""), status("c", -1, "10.0.0.5", "", "", "QDS_CAMERA"), 2},
        {"QDS name, other type", device(2, "10.0.0.5", "", ""), status("c", -1, "10.0.0.5", "", "", "QDS_CAMERA"),
         -1},
        {"QDS by type, serials ignored", device(4, "10.0.0.5", "A", ""), status("c", 4, "10.0.0.5", "B", ""), 2},
        {"QDS other host", device(4, "10.0.0.5", "", ""), status("c", 4, "10.0.0.6", "", ""), -1},
        {"QDS without host", device(4, "", "", ""), status("c", 4, "", "", ""), -1},
        {"no type, other name", device(2, "10.0.0.5", "", ""), status("c", -1, "10.0.0.5", "", "", "RGBD"), 1},
    };
    for (const Case &c : cases) EXPECT_EQ(deviceMatchScore(c.d, c.s), c.score) << c.what;
}

TEST(BaseCameraMatching, PairingFollowsTheDevicesNotTheReplyOrder) {
    const std::vector<gt::DeviceInfo> requested = {device(2, "10.0.0.5", "S5", ""), device(2, "10.0.0.6", "S6", "")};
    // Listed in the opposite order to the request, so copying the ids as they arrive would give
    // cam6 first.
    const std::vector<gt::BaseCameraStatus> returned = {status("cam6", 2, "10.0.0.6", "S6", ""),
                                                        status("cam5", 2, "10.0.0.5", "S5", "")};
    // Both outputs start with old content to show that a successful call replaces the ids and
    // clears the error.
    std::vector<std::string> ids = {"stale"};
    std::string error = "stale";
    ASSERT_TRUE(matchRegisteredCameras(requested, returned, ids, error));
    EXPECT_EQ(ids, (std::vector<std::string>{"cam5", "cam6"}));
    EXPECT_EQ(error, "");
}

TEST(BaseCameraMatching, PairingFailures) {
    struct Case {
        const char *what;
        std::vector<gt::DeviceInfo> requested;
        std::vector<gt::BaseCameraStatus> returned;
        std::string error;
    };
    // The error names the device by its address, or by its id when the address is empty, as for
    // dev-b. In the tie both cameras score 1 by host alone, and the call fails instead of taking
    // the first.
    const Case cases[] = {
        {"both devices want one camera",
         {device(2, "10.0.0.5", "", ""), device(2, "", "", "", "dev-b")},
         {status("cam", 2, "10.0.0.5", "", "")},
         "base camera registration identity mismatch: dev-b"},
        {"two cameras tie",
         {device(2, "10.0.0.5", "", "")},
         {status("a", 2, "10.0.0.5", "", ""), status("b", 2, "10.0.0.5", "", "")},
         "base camera registration identity mismatch: 10.0.0.5"},
        {"no candidate", {device(2, "10.0.0.7", "", "")}, {status("a", 2, "10.0.0.5", "", "")},
         "base camera registration identity mismatch: 10.0.0.7"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> ids = {"stale"};
        std::string error;
        EXPECT_FALSE(matchRegisteredCameras(c.requested, c.returned, ids, error)) << c.what;
        // A failed pairing must also drop ids from before the call, so that a caller cannot
        // mistake them for a result.
        EXPECT_TRUE(ids.empty()) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
    }
    // A later, strictly better candidate clears an earlier tie.
    std::vector<std::string> ids;
    std::string error;
    // Cameras a and b score 1 each through the host, while c scores 1 + 2 = 3 with the serial and
    // wins.
    EXPECT_TRUE(matchRegisteredCameras({device(2, "10.0.0.5", "S", "")},
                                       {status("a", 2, "10.0.0.5", "", ""), status("b", 2, "10.0.0.5", "", ""),
                                        status("c", 2, "10.0.0.5", "S", "")},
                                       ids, error));
    EXPECT_EQ(ids, std::vector<std::string>{"c"});
}
