// The work of one center per operation, against real fake centers on the loopback interface.
#include "RecordingReporter.h"

#include "batch/CameraTemplates.h"
#include "batch/ProtocolRuleUpload.h"

#include "msg.pb.h"
#include "support/FakeCenter.h"
#include "support/FakeCenterState.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace rq6batch;
using rq6batch::test::RecordingReporter;
using rq6test::FakeCenter;

namespace {

// Expected texts below are UTF-8 literals, so comparing as std::string keeps the Chinese text
// intact and lets gtest print it readably on a mismatch.
std::string str(const QString &s) {
    return s.toStdString();
}

// Builds the target by hand, with the full address as its label, so that these tests do not depend
// on the address parser. The values are read from the center at the call, which is why tests that
// stop a center take the target first.
BatchTarget targetOf(const FakeCenter &center) {
    return {QString::fromStdString(center.address()), center.host(), quint16(center.port())};
}

// Base cameras of the given types; -1 leaves the type unset on the wire.
void setBaseCameras(FakeCenter &center, const std::vector<int> &types) {
    // Replaces the whole list, so a test can call this again for a new set. The position gives
    // both the index and the id: types {4, 0, -1} become cam0 with type 4, cam1 with type 0 and
    // cam2 with no type.
    center.editState([&](rq6test::FakeCenterState &s) {
        s.baseCameras.clear();
        for (std::size_t i = 0; i < types.size(); ++i) {
            rq6test::FakeBaseCamera c;
            c.status.set_camera_index(int(i));
            c.status.set_camera_id("cam" + std::to_string(i));
            // An absent type must stay distinguishable from type 0. If -1 were written as 0, a
            // filter for type 0 would also pick that camera and the expected lists below would no
            // longer hold.
            if (types[i] >= 0) c.status.set_type(static_cast<algPlatformGrpc::CameraType>(types[i]));
            s.baseCameras.push_back(c);
        }
    });
}

// Flattens the recorded calls into one list in call order. It also checks that a request carries
// exactly one camera, since the per-camera success counts and the cancel between cameras rest on
// one call per camera.
std::vector<algPlatformGrpc::BaseCameraParam> sentParams(const FakeCenter &center) {
    std::vector<algPlatformGrpc::BaseCameraParam> out;
    for (const auto &call : center.calls(FakeCenter::centerMethod("SetBaseCameraParams"))) {
        const auto request = call.request<algPlatformGrpc::BaseCameraParamsRequest>();
        EXPECT_EQ(request.base_params_size(), 1);
        for (const auto &p : request.base_params()) out.push_back(p);
    }
    return out;
}

// A failed ASSERT leaves this helper but not the calling test, which goes on and then fails on the
// missing file. The content is flushed when f goes out of scope, so it is on disk by the time the
// caller reads it.
void writeFile(const QString &path, const QByteArray &content) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

} // namespace

TEST(CameraTemplate, ShapesTable) {
    struct Case {
        const char *text;
        bool ok;
        const char *expect; // the compact parameter object, or the error text
        bool reset;         // the reset flag after the call (it comes in true)
    };
    // The accepted shapes all end in the same bare parameter object: a wrapper given as an object
    // or as a string of JSON is opened, and the result is written compactly. In the fourth row
    // payload leads to base_params, its single entry to param_json, and the text in there to
    // {"sdk":{"calls":[1]}}; the entry's own reset value is taken along.
    const Case cases[] = {
        {R"({"cmd": {}})", true, R"({"cmd":{}})", true},
        {R"({"qds": {"名": 1}, "x": 2})", true, R"({"qds":{"名":1},"x":2})", true},
        {R"({"payload": "{\"cmd\": {\"a\": 1}}"})", true, R"({"cmd":{"a":1}})", true},
        {R"({"payload": {"base_params": [{"param_json": "{\"sdk\": {\"calls\": [1]}}", "reset": false}]}})", true,
         R"({"sdk":{"calls":[1]}})", false},
        {R"({"base_params": [{"param_json": {"cmd": 1}}]})", true, R"({"cmd":1})", true},
        {R"("{\"cmd\": 3}")", true, R"({"cmd":3})", true},
        {R"({"base_params": [{"param_json": {"cmd": 1}}, {}]})", false,
         "模板必须包含一份共享 param_json，目标相机由本页选择", true},
        {R"({"base_params": [3]})", false, "模板必须包含一份共享 param_json，目标相机由本页选择", true},
        {R"({})", false, "需要 sdk、qds 或 cmd 参数对象", true},
        {R"({"other": 1})", false, "需要 sdk、qds 或 cmd 参数对象", true},
        {R"([{"cmd": 1}])", false, "需要 sdk、qds 或 cmd 参数对象", true},
        {R"({"sdk": 3})", false, "sdk 必须是对象", true},
        {R"({"sdk": {"calls": []}})", false, "sdk.calls 必须是非空数组", true},
        {R"({"sdk": {"calls": {}}})", false, "sdk.calls 必须是非空数组", true},
        {R"({"sdk": {}, "qds": {}})", false, "SDK 模板和 QDS 订阅选项请分开下发", true},
        // Nothing to parse is a missing template, not a syntax error of the JSON library.
        {"", false, "模板为空", true},
        {" \n\t ", false, "模板为空", true},
    };
    for (const auto &c : cases) {
        // The marker text shows that a refused template leaves the caller's parameter as it was,
        // so a half-parsed object cannot end up in the caller's hands.
        std::string param = "unchanged";
        // Starting from true makes the flag's origin visible: it may change to false just where
        // the template says so, and it stays true both for templates without a reset and for
        // refused ones.
        bool reset = true;
        QString error;
        EXPECT_EQ(parseCameraTemplate(QString::fromUtf8(c.text), param, reset, error), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(param, c.expect) << c.text;
        } else {
            EXPECT_EQ(str(error), c.expect) << c.text;
            EXPECT_EQ(param, "unchanged");
        }
        EXPECT_EQ(reset, c.reset) << c.text;
    }
    // The library's own messages: syntax, a reset that is no bool, a missing param_json.
    for (const char *text : {"{", R"({"base_params": [{"param_json": {"cmd": 1}, "reset": 1}]})",
                             R"({"base_params": [{"reset": true}]})"}) {
        // For these texts the reason comes from the JSON library, so the check stops at the prefix
        // its exceptions share; the wording after it belongs to the library and may change with
        // it.
        std::string param;
        bool reset = true;
        QString error;
        EXPECT_FALSE(parseCameraTemplate(text, param, reset, error));
        EXPECT_TRUE(error.startsWith("[json.exception.")) << str(error);
    }
}

// The editor shows the parameter object; what it shows is what is sent, an inner "payload" or "base_params" key
// included. Outside texts too deep, with a NUL or not an object are refused with a reason.
TEST(CameraTemplate, EditorTextIsSentAsShown) {
    // The text is a std::string and not a C string because one case carries a NUL in its middle.
    struct Case {
        std::string text;
        const char *sent; // null: refused
    };
    // 204800 arrays opened inside one another and none closed. The parser has to come back with an
    // error here instead of running out of stack by recursion.
    const std::string deep = "{\"cmd\":" + std::string(200 * 1024, '[') + "}";
    // Unlike the import, this path opens no wrapper. An inner payload or base_params next to a
    // valid key is plain data and is kept, while {"payload": {"cmd": 1}} is refused because its
    // top level has no parameter key. The third row also shows that keys come out sorted:
    // base_params is sent before qds although it was typed after it.
    const Case cases[] = {
        {R"({"cmd": {"a": 1}})", R"({"cmd":{"a":1}})"},
        {R"({"cmd": {}, "payload": "{\"sdk\": {}}"})", R"({"cmd":{},"payload":"{\"sdk\": {}}"})"},
        {R"({"qds": {}, "base_params": [{"param_json": {"cmd": 1}}]})",
         R"({"base_params":[{"param_json":{"cmd":1}}],"qds":{}})"},
        {R"({"payload": {"cmd": 1}})", nullptr},
        {R"("{\"cmd\": 3}")", nullptr},
        {deep, nullptr},
        {std::string(R"({"cmd": {}})") + '\0' + R"({"sdk": 1})", nullptr},
        {"", nullptr},
    };
    for (const Case &c : cases) {
        // Cut to 60 characters, or a failure in the deep case would print some 200 KB of brackets.
        SCOPED_TRACE(c.text.substr(0, 60));
        std::string sent = "unchanged";
        QString error;
        // The length is passed explicitly so that the NUL and the text behind it reach the parser.
        // Without it the conversion would stop at the NUL and leave the valid {"cmd": {}}, and the
        // case would be accepted.
        const bool ok = parseCameraParameterText(QString::fromUtf8(c.text.data(), int(c.text.size())), sent, error);
        EXPECT_EQ(ok, c.sent != nullptr) << str(error);
        EXPECT_EQ(sent, c.sent ? c.sent : "unchanged");
        if (!ok) {
            EXPECT_FALSE(error.isEmpty());
        }
        if (c.text.empty()) {
            EXPECT_EQ(str(error), "模板为空");
        }
    }
    // Imported, shown, started: the same object at every step, however it was wrapped in the file.
    for (const char *file : {R"({"payload": {"base_params": [{"param_json": {"cmd": {"payload": {"qds": 1}}}}]}})",
                             R"({"payload": "{\"sdk\": {\"calls\": [1]}, \"note\": {\"payload\": \"{}\"}}"})"}) {
        // In the first file the outer payload, base_params and param_json are opened and
        // {"cmd":{"payload":{"qds":1}}} remains. The payload inside cmd must survive the trip
        // through the indented editor text; if the second parser opened it as well, the object
        // sent would differ from the one imported.
        std::string imported;
        bool reset = true;
        QString error;
        ASSERT_TRUE(parseCameraTemplate(file, imported, reset, error)) << str(error);
        std::string started;
        ASSERT_TRUE(parseCameraParameterText(indentedCameraTemplate(imported), started, error)) << str(error);
        EXPECT_EQ(started, imported) << file;
    }
    std::string param;
    bool reset = true;
    QString error;
    // The import meets the same deep text and must also end in an error from the library.
    EXPECT_FALSE(parseCameraTemplate(QString::fromStdString(deep), param, reset, error));
    EXPECT_TRUE(error.startsWith("[json.exception.")) << str(error);
}

TEST(CameraTemplate, OnlyMatchingCamerasReceiveTheCompactTemplateAndResetFlag) {
    FakeCenter center;
    ASSERT_TRUE(center.start());
    setBaseCameras(center, {4, 0, -1});
    struct Case {
        int type;
        std::string id;
        std::vector<std::string> expected;
    };
    // A type of -1 and an empty id each mean no filter, so {-1, ""} selects all three cameras, the
    // one without a type included. The last case asks for CAM1 with type 0, which is the type of
    // cam1, so the difference in case alone must exclude it: ids are compared exactly.
    for (const Case &c : {Case{4, "", {"cam0"}}, Case{0, "", {"cam1"}}, Case{-1, "", {"cam0", "cam1", "cam2"}},
                          Case{-1, "cam2", {"cam2"}}, Case{0, "CAM1", {}}}) {
        // The center is shared by all the cases, so the calls of the previous one have to go
        // before counting.
        center.clearCalls();
        RecordingReporter reporter;
        const auto outcome =
            applyCameraTemplateToCenter(reporter, 0, targetOf(center), R"({"qds":{"名":1}})", false, c.type, c.id);
        const auto sent = sentParams(center);
        // An ASSERT, because the loop below indexes both lists by the same position.
        ASSERT_EQ(sent.size(), c.expected.size()) << c.type << c.id;
        for (std::size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i].camera_id(), c.expected[i]);
            EXPECT_EQ(sent[i].param_json(), R"({"qds":{"名":1}})");
            EXPECT_FALSE(sent[i].reset());
        }
        const auto &row = reporter.rows[0];
        // No matching camera counts as a failure and not as an empty success; otherwise a mistyped
        // id would look like a finished job.
        if (c.expected.empty()) {
            EXPECT_EQ(outcome, TargetOutcome::Failed);
            EXPECT_EQ(str(row.detail), "没有匹配的基础相机，未下发");
        } else {
            EXPECT_EQ(outcome, TargetOutcome::Success);
            EXPECT_EQ(str(row.status), "完成");
            EXPECT_EQ(row.percent, 100);
            EXPECT_EQ(str(row.detail), QStringLiteral("成功 %1 路，失败 0 路").arg(c.expected.size()).toStdString());
        }
    }
}

TEST(CameraTemplate, ASecondCameraFailingStillSendsTheThirdAndACancelStopsBetweenCameras) {
    FakeCenter center;
    ASSERT_TRUE(center.start());
    setBaseCameras(center, {4, 4, 4});
    int call = 0;
    // The call itself succeeds on the wire and the reply's status carries the refusal, so this
    // checks that a non-zero code is read as a failure. The counter picks out the second camera,
    // cam1.
    center.setReplyEditor(FakeCenter::centerMethod("SetBaseCameraParams"), [&call](google::protobuf::Message &m) {
        if (++call == 2) {
            auto &reply = static_cast<algPlatformGrpc::Response &>(m);
            reply.mutable_status()->set_code(7);
            reply.mutable_status()->set_message("busy");
        }
    });
    RecordingReporter reporter;
    EXPECT_EQ(applyCameraTemplateToCenter(reporter, 0, targetOf(center), R"({"cmd":{}})", true, 4, ""),
              TargetOutcome::Failed);
    // All three cameras were called, so the failure in the middle did not end the loop.
    EXPECT_EQ(sentParams(center).size(), 3u);
    EXPECT_EQ(str(reporter.rows[0].status), "失败");
    // The percentage counts the cameras dealt with and not the successes: two taken and one
    // refused still make 100.
    EXPECT_EQ(reporter.rows[0].percent, 100);
    EXPECT_EQ(str(reporter.rows[0].detail), "成功 2 路，失败 1 路");
    // One line per camera in sending order, so index 1 is the failed cam1. The size is asserted
    // first because the next line indexes the list.
    ASSERT_EQ(reporter.lines.size(), 3);
    EXPECT_TRUE(reporter.lines[1].endsWith("cam1] 下发失败（超时不自动重试），code=7，busy")) << str(reporter.lines[1]);

    // Four cameras; cancel arrives while the second is being written.
    setBaseCameras(center, {4, 4, 4, 4});
    center.clearCalls();
    RecordingReporter cancelling;
    // The flag goes up while the second reply is being prepared. That call still completes and
    // counts as a success, and the check before the third camera has to stop the loop.
    center.setReplyEditor(FakeCenter::centerMethod("SetBaseCameraParams"), [&](google::protobuf::Message &) {
        if (center.callCount(FakeCenter::centerMethod("SetBaseCameraParams")) == 2) cancelling.cancel = true;
    });
    EXPECT_EQ(applyCameraTemplateToCenter(cancelling, 3, targetOf(center), R"({"cmd":{}})", true, -1, ""),
              TargetOutcome::Cancelled);
    EXPECT_EQ(sentParams(center).size(), 2u);
    EXPECT_EQ(str(cancelling.rows[3].status), "已取消");
    // Two of four cameras were done at the cancel, hence 50; a cancelled row keeps the progress it
    // reached instead of jumping to 100. The row number 3 passed above shows that reports go to
    // the row the caller names.
    EXPECT_EQ(cancelling.rows[3].percent, 50);
    EXPECT_EQ(str(cancelling.rows[3].detail), "成功 2，失败 0；其余未下发");
}

TEST(CameraTemplate, AnUnreachableCenterFailsWithTheStatusText) {
    FakeCenter center;
    ASSERT_TRUE(center.start());
    // Taken while the center still runs, so that it holds the real port; after the stop nothing is
    // expected to answer there.
    const BatchTarget target = targetOf(center);
    center.stop();
    RecordingReporter reporter;
    EXPECT_EQ(applyCameraTemplateToCenter(reporter, 0, target, R"({"cmd":{}})", true, -1, ""), TargetOutcome::Failed);
    EXPECT_EQ(str(reporter.rows[0].status), "失败");
    // The text comes from the transport and differs between systems, so the test asks just for a
    // reason to be shown.
    EXPECT_FALSE(reporter.rows[0].detail.isEmpty());
}

TEST(CameraTemplate, IPv6HostsAreBracketedForTheConnection) {
    rq6test::FakeCenterOptions options;
    options.host = "[::1]";
    FakeCenter center(options);
    ASSERT_TRUE(center.start());
    setBaseCameras(center, {4});
    // The parser strips the brackets and leaves the host as ::1. The connection must put them
    // back, as in [::1]:port, because otherwise the port could not be told from the last group of
    // the address.
    const auto targets = parseBatchTargetText(QStringLiteral("[::1]:%1").arg(center.port()), 50051);
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].host, "::1");
    RecordingReporter reporter;
    EXPECT_EQ(applyCameraTemplateToCenter(reporter, 0, targets[0], R"({"cmd":{}})", true, -1, ""),
              TargetOutcome::Success)
        << str(reporter.rows[0].detail);
}

TEST(RuleFiles, ChecksInOrderWithExactMessages) {
    QTemporaryDir dir;
    const QString d = dir.path();
    QDir().mkpath(d + "/other");
    writeFile(d + "/good.json", R"({"id": "good"})");
    writeFile(d + "/Rule_2-b.json", R"({"id": "b"})");
    // Placed in a folder of its own and different from good.json in case alone. The two clash
    // because names are compared without regard to case, and the message names the later one.
    writeFile(d + "/other/GOOD.json", R"({"id": "g2"})");
    writeFile(d + "/empty.json", "");
    // The two braces plus the padding give exactly the limit, which is still accepted; the next
    // file is one byte longer and refused. Trailing blanks are valid JSON, so size is the sole
    // difference between them.
    writeFile(d + "/max.json", "{}" + QByteArray(int(kMaxRuleFileBytes) - 2, ' '));
    writeFile(d + "/over.json", "{}" + QByteArray(int(kMaxRuleFileBytes) - 1, ' '));
    // This text is not valid JSON either, so the expected message also proves that the header is
    // checked before the parser runs.
    writeFile(d + "/tsd.json", "%TSD-Header-###%{\"id\": 1}");
    writeFile(d + "/array.json", "[1, 2]");
    writeFile(d + "/string.json", "\"text\"");
    writeFile(d + "/broken.json", "{\"id\": ");
    // The length of 24 covers the 9 bytes of the first object, the NUL and the 14 bytes after it.
    // Without it the array would end at the NUL and hold a valid file.
    writeFile(d + "/nultail.json", QByteArray("{\"id\": 1}\0{\"forward\": 2}", 24));
    // 13 bytes with a raw NUL inside the string value; JSON allows no unescaped control characters
    // there.
    writeFile(d + "/nulstring.json", QByteArray("{\"id\": \"a\0b\"}", 13));
    // Every bracket is closed, so this is well-formed apart from its 204800 levels; the depth
    // alone has to cause the refusal.
    writeFile(d + "/deep.json", "{\"a\":" + QByteArray(200 * 1024, '[') + QByteArray(200 * 1024, ']') + "}");
    // Each name breaks one rule: a blank, a second dot, letters outside English, a leading
    // underscore, an extension in capitals. An underscore further in is fine, as Rule_2-b.json
    // shows.
    for (const char *bad : {"a b.json", "a.b.json", "规则.json", "_x.json", "x.JSON"}) writeFile(d + "/" + bad, "{}");
    const QString longName = QString(125, 'a') + ".json"; // 130 characters
    writeFile(d + "/" + longName, "{}");
    // A folder with a fitting name is reported as a file that does not exist, so the check asks
    // for a regular file and not for a mere path.
    QDir().mkpath(d + "/dir.json");

    const QString nameText = "协议文件名无效：%1。仅允许英文字母、数字、下划线、短横线，并以 .json 结尾。";
    struct Case {
        QStringList paths;
        QString error; // empty: accepted
    };
    const Case cases[] = {
        {{d + "/good.json", d + "/Rule_2-b.json", d + "/max.json"}, ""},
        {{}, "请至少选择一份协议 JSON 文件"},
        {{d + "/missing.json"}, "协议文件不存在：" + d + "/missing.json"},
        {{d + "/dir.json"}, "协议文件不存在：" + d + "/dir.json"},
        {{d + "/a b.json"}, nameText.arg("a b.json")},
        {{d + "/a.b.json"}, nameText.arg("a.b.json")},
        {{d + "/规则.json"}, nameText.arg("规则.json")},
        {{d + "/_x.json"}, nameText.arg("_x.json")},
        {{d + "/x.JSON"}, nameText.arg("x.JSON")},
        {{d + "/" + longName}, nameText.arg(longName)},
        {{d + "/good.json", d + "/other/GOOD.json"}, "选择了重名协议文件：GOOD.json"},
        {{d + "/empty.json"}, "协议文件为空：empty.json"},
        {{d + "/over.json"}, "协议文件过大：over.json（单文件最多 3 MiB）"},
        {{d + "/tsd.json"}, "协议文件 tsd.json 是 TSD 密文，请先从 Git 导出明文 JSON 后再上传。"},
        {{d + "/array.json"}, "协议文件不是合法 JSON 对象：array.json"},
        {{d + "/string.json"}, "协议文件不是合法 JSON 对象：string.json"},
        {{d + "/broken.json"}, "协议文件不是合法 JSON 对象：broken.json"},
        {{d + "/nultail.json"}, "协议文件不是合法 JSON 对象：nultail.json"},
        {{d + "/nulstring.json"}, "协议文件不是合法 JSON 对象：nulstring.json"},
        {{d + "/deep.json"}, "协议文件不是合法 JSON 对象：deep.json"},
        // All or none: a good file before a bad one is not returned either.
        {{d + "/good.json", d + "/empty.json"}, "协议文件为空：empty.json"},
    };
    for (const auto &c : cases) {
        QString error;
        const auto files = loadProtocolRuleFiles(c.paths, &error);
        SCOPED_TRACE(str(c.paths.join(',')));
        if (c.error.isEmpty()) {
            // The fixed indexes below belong to the first case, the one accepted selection.
            // Another accepted case would need checks of its own. The result keeps the order of
            // the paths.
            ASSERT_EQ(int(files.size()), c.paths.size()) << str(error);
            EXPECT_EQ(str(files[1].fileName), "Rule_2-b.json");
            EXPECT_EQ(files[2].size, kMaxRuleFileBytes);
            EXPECT_EQ(files[0].content, QByteArray(R"({"id": "good"})"));
        } else {
            EXPECT_TRUE(files.empty());
            EXPECT_EQ(str(error), str(c.error));
        }
    }
}

// The upload waits for the connection before its first file; a refusing center must still end Failed with the
// transport's reason for every file.
TEST(RuleUpload, AnUnreachableCenterFailsEveryFileWithTheTransportReason) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/rule_a.json");
    writeFile(path, "{\"id\": \"a\"}");
    const QString path2 = dir.path() + QStringLiteral("/rule_b.json");
    writeFile(path2, "{\"id\": \"b\"}");
    QString error;
    const auto files = loadProtocolRuleFiles({path, path2}, &error);
    ASSERT_EQ(files.size(), 2u) << str(error);
    FakeCenter center;
    ASSERT_TRUE(center.start());
    const BatchTarget target = targetOf(center);
    center.stop();

    RecordingReporter reporter;
    EXPECT_EQ(uploadRulesToCenter(reporter, 0, target, files), TargetOutcome::Failed);
    EXPECT_EQ(str(reporter.rows[0].status), "全部失败");
    EXPECT_EQ(str(reporter.rows[0].detail), "成功 0 份，失败 2 份");
    for (const char *name : {"rule_a.json", "rule_b.json"}) {
        const QString prefix = "[" + target.label + "/" + name + "] 上传失败：";
        // No position in the log is assumed. The length check demands some text after the prefix,
        // so a failure reported without a reason does not pass.
        EXPECT_TRUE(std::any_of(reporter.lines.begin(), reporter.lines.end(),
                                [&](const QString &l) { return l.startsWith(prefix) && l.size() > prefix.size(); }))
            << name;
    }

    RecordingReporter cancelling;
    // Set before the call, with the center still stopped: the cancel must win over the failing
    // connection, and the target ends Cancelled and not Failed.
    cancelling.cancel = true;
    EXPECT_EQ(uploadRulesToCenter(cancelling, 0, target, files), TargetOutcome::Cancelled);
    EXPECT_EQ(str(cancelling.rows[0].status), "已取消");
}

// A center that took none of its files failed them all; "partly" needs a success beside the failures.
TEST(RuleUpload, TheRowSaysWhetherSomeOrAllFilesFailed) {
    // ok and bad count the files ended so far and n is the total, so ok + bad below n means the
    // upload is still going on. With {0, 1, 3} two files are open and the text stays at "partly";
    // it becomes "all failed" once bad reaches n, as in {0, 3, 3}.
    const struct {
        int ok, bad, n;
        const char *status;
    } cases[] = {
        {0, 0, 2, "上传协议"}, {1, 0, 2, "上传协议"}, {2, 0, 2, "完成"},     {0, 1, 3, "部分失败"},
        {1, 1, 2, "部分失败"}, {2, 1, 3, "部分失败"}, {0, 1, 1, "全部失败"}, {0, 3, 3, "全部失败"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(str(ruleUploadStatus(c.ok, c.bad, c.n)), c.status) << c.ok << " ok, " << c.bad << " bad of " << c.n;
}

TEST(RuleUpload, ThreeCentersOneRejectingAFileGetTheExactBytes) {
    QTemporaryDir dir;
    // Odd blanks, CRLF, a final newline and letters outside ASCII: parsing the content and writing
    // it out again would change at least one of these, and the byte comparison at the end would
    // show it.
    const QByteArray bytes[] = {"{ \"id\" : \"a\",\r\n  \"forward\": {} }\n", "{\"id\":\"b\",\"trigger\":{}}",
                                "{\"id\": \"c\", \"名\": \"值\"}"};
    QStringList paths;
    for (int i = 0; i < 3; ++i) {
        paths << dir.path() + QStringLiteral("/rule_%1.json").arg(i);
        writeFile(paths.back(), bytes[i]);
    }
    QString error;
    const auto files = loadProtocolRuleFiles(paths, &error);
    ASSERT_EQ(files.size(), 3u) << str(error);

    std::vector<std::unique_ptr<FakeCenter>> centers;
    ProtocolUploadJob job;
    for (int i = 0; i < 3; ++i) {
        centers.push_back(std::make_unique<FakeCenter>());
        ASSERT_TRUE(centers.back()->start());
        job.targets.push_back(targetOf(*centers.back()));
    }
    // The reply already carries the rule's id when the editor sees it, so just the file with id b
    // is turned into a rejection. The added error text is what the log line must quote.
    centers[1]->setReplyEditor(FakeCenter::centerMethod("SaveProtocolRule"), [](google::protobuf::Message &m) {
        auto &reply = static_cast<algPlatformGrpc::SaveProtocolRuleResponse &>(m);
        if (reply.id() != "b") return;
        reply.mutable_status()->set_code(2);
        reply.add_errors("trigger.port missing");
    });
    job.files = files;
    // More workers than targets, so the centers may run side by side and their log lines may mix.
    // That is why the failure line is searched for and only the closing summary has a fixed place.
    job.workerCount = 4;
    RecordingReporter reporter;
    const auto result = runProtocolUpload(reporter, job);
    EXPECT_FALSE(result.cancelled);
    // The counts are of centers and not of files: one rejected file out of nine makes its whole
    // center count as failed.
    EXPECT_EQ(result.counts.success, 2);
    EXPECT_EQ(result.counts.failed, 1);
    EXPECT_EQ(str(reporter.rows[1].status), "部分失败");
    EXPECT_EQ(reporter.rows[1].percent, 100);
    EXPECT_EQ(str(reporter.rows[1].detail), "成功 2 份，失败 1 份");
    EXPECT_EQ(str(reporter.rows[0].detail), "3 份协议均已上传");
    EXPECT_TRUE(reporter.lines.contains("[" + job.targets[1].label + "/rule_1.json] 上传失败：trigger.port missing"));
    EXPECT_EQ(str(reporter.lines.back()), "批量协议上传完成：成功 2 台，失败 1 台，取消 0 台。");
    for (const auto &center : centers) {
        const auto calls = center->calls(FakeCenter::centerMethod("SaveProtocolRule"));
        // The rejecting center also received three calls, so the refusal of the second file did
        // not hold back the third.
        ASSERT_EQ(calls.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            const auto request = calls[i].request<algPlatformGrpc::SaveProtocolRuleRequest>();
            EXPECT_EQ(request.file_name(), "rule_" + std::to_string(i) + ".json");
            EXPECT_EQ(request.content(), bytes[i].toStdString());
            // The request has to be a real save under the file's own name, neither a trial run nor
            // a rename.
            EXPECT_FALSE(request.validate_only());
            EXPECT_TRUE(request.rename_from().empty());
        }
    }
}
