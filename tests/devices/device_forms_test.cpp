/*
 * Checks the plain functions behind the device forms, which turn stored or typed text into what an
 * editor shows and then into what is sent. A configuration document goes through
 * vcamConfigForEditing and returns through prepareVcamConfig, address fields pass
 * checkCameraIpInput before cameraIpChangeRequest, and presets are unwrapped by
 * templateEditorContent before templateDispatchEntries builds the entries. The tests share no
 * state and use no network, so they can run in any order. The last test feeds hostile-looking text
 * to the same functions.
 */
#include "DeviceTestSupport.h"

#include "devices/DeviceForms.h"

#include <nlohmann/json.hpp>

#include <limits>

#include <gtest/gtest.h>

using namespace rq6ui;
namespace gt = algPlatform::GrpcTypes;
using nlohmann::json;

TEST(VcamConfig, DocumentShownWithoutHiddenKeysAndSentBackCompact) {
    const QString stored = QStringLiteral(
        R"({"camera_id":"vc_1","camera_name":"入口","grpc_bind":50061,"alg_params":{"a":1},"work_dir":"/srv/x",)"
        R"("camera_ext_params":[],"global_ext_params":{},"log_dir":"/var/log"})");
    // Of the eight stored keys only grpc_bind stays in the text. The camera name moves to its own
    // field, and the other six keys are hidden.
    const VcamConfigView view = vcamConfigForEditing(stored);
    ASSERT_TRUE(view.isObject);
    EXPECT_EQ(view.cameraName.value_or(QString()), QStringLiteral("入口"));
    EXPECT_EQ(json::parse(view.text.toStdString()), json::parse(R"({"grpc_bind":50061})"));
    // Comparing parsed JSON ignores whitespace, so the two-space indentation needs this separate
    // check.
    EXPECT_TRUE(view.text.contains(QStringLiteral("\n  \"grpc_bind\"")));

    const VcamConfigApply apply = prepareVcamConfig(view.text, QStringLiteral(" 入口 "));
    ASSERT_EQ(apply.outcome, VcamConfigApply::Ready);
    // Compared as raw text to pin the compact form: the name is trimmed and put back in, the keys
    // are in sorted order and the Chinese characters are not escaped.
    EXPECT_EQ(apply.document.toStdString(), R"({"camera_name":"入口","grpc_bind":50061})");

    // Typed back by hand: the id goes, the directory keys are dropped and named.
    const VcamConfigApply typed =
        prepareVcamConfig(QStringLiteral(R"({"camera_id":"x","data_dir":"/tmp","params_dir":"p","k":true})"),
                          QStringLiteral("A"));
    ASSERT_EQ(typed.outcome, VcamConfigApply::Ready);
    EXPECT_EQ(json::parse(typed.document.toStdString()), json::parse(R"({"camera_name":"A","k":true})"));
    // The list has a fixed order of its own: data_dir was typed before params_dir, yet comes
    // second. camera_id is removed too but is not reported here.
    EXPECT_EQ(typed.droppedKeys, (QStringList{"params_dir", "data_dir"}));
}

TEST(VcamConfig, NonObjectsAndBadNamesSendNothing) {
    // Three of these are valid JSON, so parsing alone is not enough: the top level has to be an
    // object.
    for (const char *doc : {"null", "[1,2]", "not json", "5"}) {
        const VcamConfigView view = vcamConfigForEditing(QString::fromUtf8(doc));
        EXPECT_FALSE(view.isObject) << doc;
        EXPECT_EQ(view.text, QString::fromUtf8(doc)); // shown unchanged
        EXPECT_EQ(prepareVcamConfig(QString::fromUtf8(doc), QStringLiteral("A")).outcome, VcamConfigApply::NotObject);
    }
    // Blank text is not taken as an empty object, while "{}" in the next check gets past this
    // stage and fails only on its name.
    EXPECT_EQ(prepareVcamConfig(QStringLiteral("  "), QStringLiteral("A")).outcome, VcamConfigApply::NotObject);
    EXPECT_EQ(prepareVcamConfig(QStringLiteral("{}"), QStringLiteral("  ")).outcome, VcamConfigApply::EmptyName);
    // A path separator, a reserved Windows device name, the parent directory and a control
    // character. Each leaves the document empty, so a caller has nothing to send by mistake.
    for (const char *name : {"a/b", "CON", "..", "x\x01"}) {
        const VcamConfigApply bad = prepareVcamConfig(QStringLiteral("{}"), QString::fromUtf8(name));
        EXPECT_EQ(bad.outcome, VcamConfigApply::BadName) << name;
        EXPECT_FALSE(bad.nameMessage.isEmpty());
        EXPECT_TRUE(bad.document.isEmpty());
    }
}

TEST(CameraIp, ValidationTable) {
    struct Case {
        const char *ip, *mask, *gateway;
        bool editable, enabled;
        // Kept apart from enabled because neither follows from the other: OtherSubnet only warns
        // and leaves apply enabled, while a camera that is not editable has hint Ok with apply
        // disabled.
        CameraIpHint hint;
    } cases[] = {
        {"10.0.0.9", "255.255.255.0", "10.0.0.1", true, true, CameraIpHint::Ok},
        {"10.0.0.5", "255.255.255.0", "10.0.0.1", true, false, CameraIpHint::Same},
        {"10.0.0.9", "255.255.254.0", "0.0.0.0", true, true, CameraIpHint::Ok},
        {"10.0.0.9", "255.255.255.255", "10.0.0.9", true, true, CameraIpHint::Ok},
        {"10.0.0.9", "128.0.0.0", "0.0.0.0", true, true, CameraIpHint::Ok},
        {"10.0.0.9", "255.255.0.255", "10.0.0.1", true, false, CameraIpHint::Invalid},
        {"10.0.0.9", "0.0.0.0", "10.0.0.1", true, false, CameraIpHint::Invalid},
        {"10.0.0.9", "0.0.0.255", "10.0.0.1", true, false, CameraIpHint::Invalid},
        {"10.0.0.9", "255.0.255.0", "10.0.0.1", true, false, CameraIpHint::Invalid},
        {"10.0.0.9", "255.255.255.0", "10.0.1.1", true, true, CameraIpHint::OtherSubnet},
        {"::1", "255.255.255.0", "0.0.0.0", true, false, CameraIpHint::Invalid},
        {"10.0.0.300", "255.255.255.0", "0.0.0.0", true, false, CameraIpHint::Invalid},
        {"10.0.0.9", "255.255.255.0", "", true, false, CameraIpHint::Invalid},
        {"10.0.0.9", "255.255.255.0", "10.0.0.1", false, false, CameraIpHint::Ok},
    };
    for (const auto &c : cases) {
        const CameraIpCheck check = checkCameraIpInput(QString::fromUtf8(c.ip), QString::fromUtf8(c.mask),
                                                       QString::fromUtf8(c.gateway), QStringLiteral("10.0.0.5"),
                                                       c.editable);
        EXPECT_EQ(check.applyEnabled, c.enabled) << c.ip << " " << c.mask << " " << c.gateway;
        EXPECT_EQ(check.hint, c.hint) << c.ip << " " << c.mask << " " << c.gateway;
    }
}

TEST(CameraIp, RequestCarriesEveryIdentifierAndResultModes) {
    gt::DeviceInfo d;
    d.id = "dev-1";
    d.serial = "SN1";
    d.mac = "aa:bb";
    d.handle = 77;
    d.ip = "10.0.0.5:50051";
    // The padding around the three typed values must not reach the request; the assertions below
    // expect them trimmed, while the device's own fields are copied through.
    const auto r = cameraIpChangeRequest(d, QStringLiteral(" 10.0.0.9 "), QStringLiteral("255.255.255.0 "),
                                         QStringLiteral(" 10.0.0.1"));
    EXPECT_EQ(r.device_id, "dev-1");
    EXPECT_EQ(r.serial, "SN1");
    EXPECT_EQ(r.mac, "aa:bb");
    EXPECT_EQ(r.discovery_handle, 77u);
    EXPECT_EQ(r.current_ip, "10.0.0.5:50051"); // as stored
    EXPECT_EQ(r.new_ip, "10.0.0.9");
    EXPECT_EQ(r.netmask, "255.255.255.0");
    EXPECT_EQ(r.gateway, "10.0.0.1");

    gt::DeviceInfo updated;
    // Success gives mode 3 even though the returned device has no address yet.
    EXPECT_EQ(cameraIpResultMode({0, ""}, updated), 3);
    EXPECT_EQ(cameraIpResultMode({-8, "save failed"}, updated), 5); // -8 without an address is no change
    updated.ip = "10.0.0.9";
    EXPECT_EQ(cameraIpResultMode({-8, "save failed"}, updated), 4);
    // The address is still set here, so it changes the outcome only together with code -8; another
    // error stays at mode 5.
    EXPECT_EQ(cameraIpResultMode({14, "unavailable"}, updated), 5);
    EXPECT_EQ(cameraIpNotice(3, "10.0.0.9", "").role, "bannerOk");
    EXPECT_TRUE(cameraIpNotice(4, "10.0.0.9", "x").text.contains("10.0.0.9"));
    EXPECT_EQ(cameraIpNotice(1, "", "").text, "中台未确认该设备可修改；请先连接中台并重新搜索基础相机");
}

TEST(BaseTemplates, PresetDocumentToEditorTable) {
    // The first base_params entry decides the result. Its param_json, whether a string or nested
    // JSON, becomes the editor text, indented if it parses. Without it the whole preset is shown
    // as written, though a boolean reset in that entry is still read, as in the row expecting 0
    // beside the unchanged document.
    struct Case {
        const char *preset;
        const char *editor; // compared as JSON when it parses, else as text
        int reset;          // -1: left alone
    } cases[] = {
        {R"({"base_params":[{"reset":false,"param_json":"{\"a\":1}"}]})", "{\n  \"a\": 1\n}", 0},
        {R"({"base_params":[{"param_json":"not json"}]})", "not json", -1},
        {R"({"base_params":[{"reset":true,"param_json":{"b":[1]}}]})", "{\n  \"b\": [\n    1\n  ]\n}", 1},
        {R"({"base_params":[{"reset":"yes"}]})", R"({"base_params":[{"reset":"yes"}]})", -1},
        {R"({"base_params":[{"reset":false}]})", R"({"base_params":[{"reset":false}]})", 0},
        {R"({"base_params":[]})", R"({"base_params":[]})", -1},
        {R"({"base_params":[5]})", R"({"base_params":[5]})", -1},
        {R"({"type":1,"sdk":{}})", R"({"type":1,"sdk":{}})", -1},
        {"{}", "{}", -1},
        {"garbage", "garbage", -1},
    };
    for (const auto &c : cases) {
        const TemplateEditorContent out = templateEditorContent(QString::fromUtf8(c.preset));
        // The comparison is byte for byte, so the line breaks and indentation in the table count.
        EXPECT_EQ(out.text.toStdString(), c.editor) << c.preset;
        // Folds the optional flag into one integer: absent is -1, false is 0 and true is 1. A
        // reset of "yes" is no boolean and so counts as absent.
        EXPECT_EQ(out.reset.has_value() ? int(*out.reset) : -1, c.reset) << c.preset;
    }
    EXPECT_TRUE(isQdsTemplate(QStringLiteral(R"({"qds":{}})")));
    // The key counts only at the top level of an object: a nested one, or the same word as an
    // array element, does not match.
    EXPECT_FALSE(isQdsTemplate(QStringLiteral(R"({"a":{"qds":1}})")));
    EXPECT_FALSE(isQdsTemplate(QStringLiteral(R"(["qds"])")));
    // Any complete JSON value may be dispatched, scalars included; an object is not required.
    for (const char *ok : {"[1,2]", "3", "{}", "\"s\""}) EXPECT_TRUE(isDispatchableTemplate(QString::fromUtf8(ok)));
    for (const char *bad : {"", "{", "x"}) EXPECT_FALSE(isDispatchableTemplate(QString::fromUtf8(bad)));
}

TEST(BaseTemplates, TargetItemsAndEntries) {
    gt::BaseCameraStatus s;
    s.camera_index = 3;
    s.ip = "10.0.0.5";
    s.type_name = "K3";
    s.state = 2;
    // Rates are rounded to one decimal, so 9.96 is shown as 10.0.
    s.rgb_fps = 9.96f;
    s.depth_fps = 5;
    s.fps = 15;
    s.last_frame_ts = 11;
    EXPECT_EQ(templateTargetKey(s), "index:3");
    // With no camera_id the index names the target, and with no state_text the label comes from
    // the numeric state. Both fallbacks give way once those fields are filled in below.
    EXPECT_EQ(templateTargetText(s), "#3 | 10.0.0.5 | K3 | 超时 | RGB 10.0 | Depth 5.0 | All 15.0 fps");
    EXPECT_TRUE(templateTargetTooltip(s).startsWith("last_frame_ts=11\nlast_rgb_ts=0\n"));
    s.camera_id = "cam-a";
    s.state_text = "streaming";
    EXPECT_EQ(templateTargetKey(s), "camera:cam-a");
    EXPECT_TRUE(templateTargetText(s).startsWith("cam-a | 10.0.0.5 | K3 | streaming |"));
    // rates that are not numbers read as unknown, never "nan" or "inf"
    s.rgb_fps = std::numeric_limits<float>::quiet_NaN();
    s.fps = -std::numeric_limits<float>::infinity();
    EXPECT_TRUE(templateTargetText(s).endsWith("| RGB 未知 | Depth 5.0 | All 未知 fps"))
        << templateTargetText(s).toStdString();
    EXPECT_EQ(baseCameraStateColor(1), "#1f8f4d");
    EXPECT_EQ(baseCameraStateColor(9), "#6b7280");

    // One entry per target, in the order given. The second has no camera_id and is still kept,
    // identified by its index.
    const auto entries = templateDispatchEntries({{1, "a"}, {2, ""}}, QStringLiteral("[1, 2]"), false);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].camera_index, 2);
    EXPECT_EQ(entries[0].camera_id, "a");
    EXPECT_EQ(entries[0].param_json, "[1, 2]"); // as typed, not re-serialised
    EXPECT_FALSE(entries[1].reset);
}

// Outside texts that once overflowed the stack or slipped past the address check.
TEST(DeviceFormsOutside, NestedDocumentsAndOldAddressFormsAreRefused) {
    // 204800 open brackets, never closed: a parser that recursed once per bracket could exhaust
    // the stack before noticing the missing ends.
    const QString deep = QString(200 * 1024, QLatin1Char('['));
    // Balanced and valid JSON, 129 arrays inside one object, so nesting depth is the only ground
    // for refusing it.
    const QString deepObject = QStringLiteral("{\"a\":") + QString(129, QLatin1Char('[')) +
                               QString(129, QLatin1Char(']')) + QStringLiteral("}");
    // A reader that stopped at the NUL character would accept the first object and miss the
    // second, so the whole text has to be judged.
    const QString nulTail = QStringLiteral("{\"camera_name\":\"x\"}") + QChar(0) + QStringLiteral("{\"work_dir\":1}");
    for (const QString &doc : {deep, deepObject, nulTail}) {
        const VcamConfigView view = vcamConfigForEditing(doc);
        EXPECT_FALSE(view.isObject);
        EXPECT_EQ(view.text, doc) << "shown unchanged";
        EXPECT_EQ(prepareVcamConfig(doc, QStringLiteral("A")).outcome, VcamConfigApply::NotObject);
        EXPECT_FALSE(isDispatchableTemplate(doc));
        EXPECT_FALSE(isQdsTemplate(doc));
        EXPECT_EQ(templateEditorContent(doc).text, doc);
    }
    // A preset whose inner text is too deep is shown as written, not parsed.
    const std::string inner = std::string(129, '[') + std::string(129, ']');
    // The preset itself is shallow because the deep text is only a string inside it. It is
    // therefore unwrapped, and the inner text is shown instead of the whole preset.
    const QString preset = QString::fromStdString(json{{"base_params", {{{"param_json", inner}}}}}.dump());
    EXPECT_EQ(templateEditorContent(preset).text.toStdString(), inner);

    struct Case {
        const char *ip, *mask, *gateway;
    } refused[] = {
        {"10.0.0.09", "255.255.255.0", "10.0.0.1"},  {"010.0.0.9", "255.255.255.0", "10.0.0.1"},
        {"0x0A.0.0.9", "255.255.255.0", "10.0.0.1"}, {"10.9", "255.255.255.0", "10.0.0.1"},
        {"167772169", "255.255.255.0", "10.0.0.1"},  {"10.0.0.9", "255.255.255.00", "10.0.0.1"},
        {"10.0.0.9", "0xffffff00", "10.0.0.1"},      {"10.0.0.9", "255.255.255.0", "010.0.0.1"},
        {"10.0.0.9", "255.255.255.0", "10.1"},
    };
    for (const auto &c : refused) {
        // Passed as editable, so a disabled apply can come only from the text.
        const CameraIpCheck check = checkCameraIpInput(QString::fromUtf8(c.ip), QString::fromUtf8(c.mask),
                                                       QString::fromUtf8(c.gateway), QStringLiteral("10.0.0.5"), true);
        EXPECT_FALSE(check.applyEnabled) << c.ip << " " << c.mask << " " << c.gateway;
        EXPECT_EQ(check.hint, CameraIpHint::Invalid) << c.ip << " " << c.mask << " " << c.gateway;
        EXPECT_EQ(cameraIpHintSource(check.hint), QStringLiteral("请输入合法 IPv4；子网掩码必须连续且非零"));
    }
}
