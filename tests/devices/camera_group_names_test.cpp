/*
 * Pins the naming rules of camera groups through plain function calls: which names are refused and
 * with what code, how a group is titled, what key its id and port give, and which name, port and
 * algorithm are proposed. Most tests run a table of cases through one function and print the input
 * of a failing case. The tests of proposals build their records with the helper group(). No
 * connection or event loop is involved, so results are compared at once.
 */
#include "devices/CameraGroupNames.h"

#include <gtest/gtest.h>

#include <QString>

namespace gt = algPlatform::GrpcTypes;

namespace {

const QString kUuid = QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301");

// Code 0 accepts a name; the others tell why it is refused. Length counts in UTF-8 bytes: U+4E2D
// takes 3, so 43 of them are too long while 42 pass.
TEST(CameraGroupNames, ValidationCodes) {
    struct Case {
        QString name;
        int code;
    };
    // Neighbouring cases mark the edge of a rule. Reserved device names are matched without regard
    // to case and by the part before the first dot, so "Con.txt" fails and "console" passes. One
    // or two dots alone give 3, but three dots count as a trailing dot and give 4.
    const Case cases[] = {
        {QStringLiteral("virt_1"), 0},
        {QString(), 1},
        {QString(43, QChar(0x4E2D)), 2}, // 129 bytes
        {QString(42, QChar(0x4E2D)), 0}, // 126 bytes
        {QStringLiteral("."), 3},
        {QStringLiteral(".."), 3},
        {QStringLiteral("..."), 4},
        {QStringLiteral("abc "), 4},
        {QStringLiteral("a/b"), 5},
        {QStringLiteral("a\\b"), 5},
        {QStringLiteral("a:b"), 5},
        {QStringLiteral("a\tb"), 5},
        {QStringLiteral("a*b"), 5},
        {QStringLiteral("a\"b"), 5},
        {QStringLiteral("a\x7f"), 5},
        {QStringLiteral("con"), 7},
        {QStringLiteral("Con.txt"), 7},
        {QStringLiteral("LPT9"), 7},
        {QStringLiteral("nul.tar.gz"), 7},
        {QStringLiteral("com0"), 0},
        {QStringLiteral("lpt10"), 0},
        {QStringLiteral("console"), 0},
        {QStringLiteral("connect"), 0},
        {QStringLiteral(" lead"), 0}, // only trailing blanks are refused
    };
    for (const Case &c : cases)
        EXPECT_EQ(validateCameraGroupName(c.name), c.code) << c.name.toStdString();
    // An accepted name has no message, and a code without a text of its own, such as 42, falls
    // back to the general one.
    EXPECT_TRUE(cameraGroupNameMessage(0).isEmpty());
    EXPECT_EQ(cameraGroupNameMessage(5), QStringLiteral("相机组名称不能包含路径分隔符、控制字符或 : * ? \" < > |"));
    EXPECT_EQ(cameraGroupNameMessage(42), QStringLiteral("相机组名称不合法"));
}

TEST(CameraGroupNames, AlgorithmKeys) {
    // The position in the array is the type number: types 0 and 7 have no key, and neither has -1.
    const char *keys[] = {"", "Skidlens", "Orvale", "Berthwise", "Dorasel", "Tallyform", "Voxanta", ""};
    for (int type = 0; type < 8; ++type) EXPECT_EQ(algorithmKeyForType(type), QLatin1String(keys[type])) << type;
    EXPECT_TRUE(algorithmKeyForType(-1).isEmpty());
}

TEST(CameraGroupNames, DisplayNames) {
    const QString generic = QStringLiteral("虚拟相机");
    const QString generated = QStringLiteral("vc_") + kUuid;
    struct Case {
        QString id, name, shown;
    };
    // A trimmed name wins unless it is blank or itself a generated id. Without one the id is
    // shown, except that "vc_" plus a real UUID, bare or in braces, gives way to the generic text.
    const Case cases[] = {
        {generated, QString(), generic},
        {generated, generated, generic},
        {generated, QStringLiteral("  Dock A "), QStringLiteral("Dock A")},
        {QStringLiteral("vc_") + QLatin1Char('{') + kUuid + QLatin1Char('}'), QString(), generic},
        {QStringLiteral("vc_not-a-uuid"), QString(), QStringLiteral("vc_not-a-uuid")},
        {QStringLiteral("VC_") + kUuid, QString(), QStringLiteral("VC_") + kUuid}, // prefix is case-sensitive
        {QStringLiteral("cam_a"), QString(), QStringLiteral("cam_a")},
        {QStringLiteral("cam_a"), QStringLiteral(" cam_a "), QStringLiteral("cam_a")},
        {QString(), QString(), generic},
        {QString(), QStringLiteral("   "), generic},
    };
    for (const Case &c : cases)
        EXPECT_EQ(cameraGroupDisplayName(c.id, c.name), c.shown) << c.id.toStdString() << " / " << c.name.toStdString();
}

TEST(CameraGroupNames, MergeKeys) {
    // The upper-case id must come out as the lower-case UUID in braces, so ids that differ just in
    // case share a key. The port is part of it, and an id without a UUID gives an empty key.
    const std::string id = "vc_" + kUuid.toUpper().toStdString();
    EXPECT_EQ(cameraGroupMergeKey(id, 60061), "{" + kUuid.toStdString() + "}:60061");
    EXPECT_NE(cameraGroupMergeKey(id, 60061), cameraGroupMergeKey(id, 60062));
    EXPECT_EQ(cameraGroupMergeKey("vc_1234", 60061), "");
    EXPECT_EQ(cameraGroupMergeKey("cam_a", 60061), "");
}

gt::VirtualCameraInfo group(const std::string &name, const std::string &id, int port, const std::string &config = {}) {
    gt::VirtualCameraInfo g;
    g.display_name = name;
    g.camera_id = id;
    g.port = port;
    g.config_json = config;
    return g;
}

TEST(CameraGroupNames, DefaultNameAndPort) {
    // The second argument is a port to keep clear of. Names are compared without case, so "Virt_1"
    // and "virt_2" leave "virt_3".
    auto defaults = cameraGroupDefaults({group("Virt_1", "", 0), group("virt_2", "", 0)}, 50051);
    EXPECT_EQ(defaults.name, QStringLiteral("virt_3"));
    EXPECT_EQ(defaults.port, 60061);

    // A configuration counts too: its trimmed camera_name takes "virt_3" and the port at the end
    // of grpc_bind takes 60061, although the record's own port is 0. Broken JSON does not stop the
    // others from counting.
    defaults = cameraGroupDefaults({group("Virt_1", "", 0), group("virt_2", "", 0),
                                    group("", "", 0, R"({"camera_name":" virt_3 ","grpc_bind":"0.0.0.0:60061"})"),
                                    group("broken", "", 0, "{not json")},
                                   50051);
    EXPECT_EQ(defaults.name, QStringLiteral("virt_4"));
    EXPECT_EQ(defaults.port, 60062);

    EXPECT_EQ(cameraGroupDefaults({}, 60061).port, 60062);

    std::vector<gt::VirtualCameraInfo> all;
    for (int port = 1024; port <= 65535; ++port) all.push_back(group("g" + std::to_string(port), "", port));
    // With each port from 1024 to 65535 taken, 0 says that none is left.
    EXPECT_EQ(cameraGroupDefaults(all, 50051).port, 0);
    // 60060 and below come after the upper range.
    all.erase(all.begin() + (60000 - 1024));
    // Element 60000 - 1024 = 58976 held port 60000, now the one free port, which lies below the
    // usual start of 60061.
    EXPECT_EQ(cameraGroupDefaults(all, 50051).port, 60000);
}

// A group goes by three names; the proposal differs from each of them, whatever the case.
TEST(CameraGroupNames, DefaultNameAvoidsEveryNameOfAGroup) {
    struct Case {
        const char *what;
        gt::VirtualCameraInfo taken;
    };
    const Case cases[] = {
        {"display name", group("VIRT_1", "cam_a", 0)},
        {"id", group("Dock A", "Virt_1", 0)},
        {"configured camera name", group("Dock A", "cam_a", 0, R"({"camera_name":" vIrT_1 "})")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(cameraGroupDefaults({c.taken}, 50051).name, QStringLiteral("virt_2")) << c.what;
        // Next to a group that takes "virt_2" by another of its names, both are skipped.
        EXPECT_EQ(cameraGroupDefaults({c.taken, group("Dock B", "virt_2", 0, R"({"camera_name":"virt_3"})")}, 50051).name,
                  QStringLiteral("virt_4"))
            << c.what;
    }
    // A configured name that is no text, or a configuration that is no JSON, takes no name.
    EXPECT_EQ(cameraGroupDefaults({group("", "", 0, R"({"camera_name":1})"), group("", "", 0, R"({"camera_name":"virt_1")")},
                                  50051)
                  .name,
              QStringLiteral("virt_1"));
}

TEST(CameraGroupNames, PreferredAlgorithmType) {
    // The record is built up step by step and not reset, each step adding a stronger source: first
    // listed switch (2), first parameter entry (6), enabled switch (5), and last an explicit type
    // (3).
    gt::ParamWithPose p;
    EXPECT_EQ(preferredAlgorithmType(0, p), 0);
    p.switches = {{2, false, false, 0}, {5, false, false, 0}};
    EXPECT_EQ(preferredAlgorithmType(0, p), 2);
    p.params = {{6, "{}"}};
    EXPECT_EQ(preferredAlgorithmType(0, p), 6);
    p.switches[1].enable = true;
    EXPECT_EQ(preferredAlgorithmType(0, p), 5);
    EXPECT_EQ(preferredAlgorithmType(3, p), 3);
}

} // namespace
