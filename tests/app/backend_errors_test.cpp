#include "app/i18n/BackendErrors.h"
#include "app/i18n/TranslationCatalog.h"

#include "calib/Codes.h"

#include <QHash>

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Translations = QHash<QString, QString>;

struct Case {
    const char *name;
    Translations translations; // what the interface language knows
    const char *text;
    const char *expected;
};

const char kTimeout[] = "请求超时：操作可能仍在后端执行，请稍后查看结果或重试";
const char kUnreachable[] = "对端不可达（服务未启动或网络不通）";

TEST(LocalizeBackendErrorTest, RulesInOrder) {
    const Translations english = {{"相机组名称已存在: %1", "Camera group name already exists: %1"}};
    const std::vector<Case> cases = {
        {"empty", {}, "", ""},
        {"name conflict, any case, rest trimmed", english, "CAMERA_NAME ALREADY EXISTS:  line 1 ",
         "Camera group name already exists: line 1"},
        {"name conflict in Chinese", {}, "virtual camera name already exists: vc_7", "相机组名称已存在: vc_7"},
        {"camera configuration: move",
         {},
         "move camera configuration failed: /data/cam.json",
         "无法移除相机配置，请关闭占用文件后重试：/data/cam.json"},
        {"camera configuration: persist",
         {},
         "persist camera removal failed: disk full",
         "保存相机组删除结果失败：disk full"},
        {"camera configuration: cleanup",
         {},
         "camera removed; retired camera config cleanup failed: busy",
         "相机组已删除，但归档配置清理失败：busy"},
        {"camera configuration prefix is case-sensitive",
         {},
         "Move camera configuration failed: x",
         "Move camera configuration failed: x"},
        {"whole text", {{"not connected", "未连接"}}, "not connected", "未连接"},
        {"deadline exceeded", {}, "Deadline Exceeded", kTimeout},
        {"refused with the peer",
         {},
         "failed to connect to all addresses; last error: UNKNOWN: ipv4:192.168.1.20:50051: Connection refused",
         "对端拒绝连接（服务未启动或端口不对） (192.168.1.20:\u206050051)"},
        {"refused IPv6 peer keeps its brackets",
         {},
         "connection refused by ipv6:[::1]:50051",
         "对端拒绝连接（服务未启动或端口不对） ([:\u2060:\u20601]:\u206050051)"},
        {"unreachable with the peer",
         {},
         "failed to connect to all addresses; last error: UNKNOWN: ipv4:192.168.1.20:50051: No route to host",
         "对端不可达（服务未启动或网络不通） (192.168.1.20:\u206050051)"},
        {"a host name not found stays whole on its line",
         {},
         "DNS resolution failed for no-such-center.invalid:53565: C-ares status is not ARES_SUCCESS",
         "找不到这个主机名，请检查地址 (no-\u2060such-\u2060center.invalid:\u206053565)"},
        {"unreachable without an address", {}, "Service UNAVAILABLE", kUnreachable},
        {"a call the center cut is no cancel of the user's", {}, "Cancelled on the server side", "中台中断了传输"},
        {"an upload the center cut", {{"中台中断了传输", "The center broke off the transfer"}},
         "the center broke off the transfer", "The center broke off the transfer"},
        {"enclosed value, Chinese interface", {}, "共 1024 字节", "共 1024 字节"},
        {"enclosed value translated", {{"共 %1 字节", "%1 bytes in total"}}, "共 1024 字节", "1024 bytes in total"},
        {"enclosed value in quotes",
         {{"未知过滤器 \"%1\"", "Unknown filter \"%1\""}},
         "未知过滤器 \"upper\"",
         "Unknown filter \"upper\""},
        {"validation",
         {{"%1 is outside 1..65535", "%1 超出 1..65535"}},
         "port is outside 1..65535",
         "port 超出 1..65535"},
        {"segment: translated tail",
         {{"not connected", "未连接"}},
         "save failed: not connected",
         "save failed: 未连接"},
        {"compound validation text",
         {{"%1 is outside 1..65535", "%1 超出 1..65535"}},
         "protocol tcp: port is outside 1..65535",
         "protocol tcp: port 超出 1..65535"},
        {"segment: head template",
         {{"读取失败: %1", "Read failed: %1"}},
         "读取失败: disk full",
         "Read failed: disk full"},
        {"segment: a later separator", {{"a: b: %1", "AB %1"}}, "a: b: c", "AB c"},
        {"nothing matches", {}, "something odd: really", "something odd: really"},

        // Ordering: the first rule that applies wins.
        {"name conflict before whole text",
         {{"camera_name already exists: x", "whole"}},
         "camera_name already exists: x",
         "相机组名称已存在: x"},
        {"whole text before deadline", {{"deadline exceeded", "超时了"}}, "deadline exceeded", "超时了"},
        {"deadline before unreachable", {}, "DEADLINE EXCEEDED while unavailable", kTimeout},
        {"unreachable before enclosed values",
         {{"未知过滤器 \"%1\"", "Unknown filter \"%1\""}},
         "未知过滤器 \"unavailable\"",
         kUnreachable},
        {"validation before segments",
         {{"%1 is required", "缺少 %1"}, {"a: %1", "segment"}},
         "a: b is required",
         "缺少 a: b"},
    };

    for (const Case &c : cases) {
        const Translations &table = c.translations;
        const TextTranslator translate = [&table](const QString &text) { return table.value(text, text); };
        EXPECT_EQ(localizeBackendError(QString::fromUtf8(c.text), Awaited::Request, translate),
                  QString::fromUtf8(c.expected))
            << c.name;
    }
}

// A missed deadline is told by what timed out: only a request may still be running on the center; a heartbeat or a
// read (a listing, a scan) that went unanswered started nothing there; a text of the center's own work is its own wait.
TEST(LocalizeBackendErrorTest, ATimeoutSaysWhatTimedOut) {
    const struct {
        Awaited awaited;
        const char *expected;
    } cases[] = {
        {Awaited::Request, kTimeout},
        {Awaited::Heartbeat, "中台未及时应答心跳"},
        {Awaited::Listing, "中台未及时应答读取，请稍后重试"},
        {Awaited::Nothing, "等待超时"},
    };
    const TextTranslator same = [](const QString &text) { return text; };
    for (const auto &c : cases) {
        EXPECT_EQ(localizeBackendError(QStringLiteral("Deadline Exceeded"), c.awaited, same), QString::fromUtf8(c.expected));
        // What is not a timeout reads the same whatever was awaited.
        const QString refused = QStringLiteral("ipv4:10.0.0.2:50051: Connection refused");
        EXPECT_EQ(localizeBackendError(refused, c.awaited, same),
                  localizeBackendError(refused, Awaited::Request, same));
    }
    EXPECT_EQ(localizeBackendError(QStringLiteral("deadline exceeded"), Awaited::Request, same),
              QString::fromUtf8(kTimeout));
}

// In a record of free text each address is one word to the line breaker, with a break allowed beside it where a bracket
// or a stop would glue it to a longer word; a time of day is no address; a copy gets the text back as written.
TEST(UnbrokenAddressesTest, EveryAddressOfARecordLineIsOneWordAndComesBackAsWritten) {
    const QString j(QChar(0x2060));
    const QString z(QChar(0x200B));
    const struct {
        QString text;
        QString expected;
    } cases[] = {
        {QStringLiteral("Connecting to center no-such-center.invalid:47869…"),
         QStringLiteral("Connecting to center no-") + j + QStringLiteral("such-") + j + QStringLiteral("center.invalid:") +
             j + QStringLiteral("47869") + z + QStringLiteral("…")},
        {QStringLiteral("refused (a-b.example:1) at 10:30"),
         QStringLiteral("refused (") + z + QStringLiteral("a-") + j + QStringLiteral("b.example:") + j +
             QStringLiteral("1") + z + QStringLiteral(") at 10:30")},
        {QStringLiteral("[::1]:50051 and 127.0.0.1:8"),
         QStringLiteral("[:") + j + QStringLiteral(":") + j + QStringLiteral("1]:") + j +
             QStringLiteral("50051 and 127.0.0.1:") + j + QStringLiteral("8")},
        {QStringLiteral("no address here: 12:00:00.000"), QStringLiteral("no address here: 12:00:00.000")},
        // A resolver names the host alone; its sentence's stop stays with it. A name without a hyphen, a word with a
        // hyphen but no dotted label, and a number are left as they are.
        {QStringLiteral("qtype=A name=no-such-center.invalid is_balancer=0. Ask rq6-center.lan."),
         QStringLiteral("qtype=A name=") + z + QStringLiteral("no-") + j + QStringLiteral("such-") + j +
             QStringLiteral("center.invalid is_balancer=0. Ask rq6-") + j + QStringLiteral("center.lan.")},
        {QStringLiteral("center.lan, re-run, v1.2-3 and 3.14"), QStringLiteral("center.lan, re-run, v1.2-3 and 3.14")},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(withUnbrokenAddresses(c.text), c.expected) << c.text.toStdString();
        // Marked twice is marked once: a line that already holds a joined address is not joined again.
        EXPECT_EQ(withUnbrokenAddresses(withUnbrokenAddresses(c.text)), c.expected) << c.text.toStdString();
        EXPECT_EQ(withoutBreakMarks(c.expected), c.text);
    }
}

// A center may send a dump of any length as its failure text. The address search and the translation of compound
// texts must not take time growing with the square of its length: the window showing it would stall for minutes.
TEST(LocalizeBackendErrorTest, LongTextsTakeWorkInProportionToTheirLength) {
    const int length = 1 << 21;
    const Translations none;
    const TextTranslator plain = [&none](const QString &text) { return none.value(text, text); };
    const struct {
        const char *name;
        QString text;
        QString expected;
    } peers[] = {
        {"a run of name characters without a port", QStringLiteral("unavailable ") + QString(length, 'a') + ':',
         QString::fromUtf8(kUnreachable)},
        {"open brackets without their ends",
         QStringLiteral("unavailable ") + QString(length, '[') + "]:", QString::fromUtf8(kUnreachable)},
        {"the address behind them", QStringLiteral("unavailable ") + QString(length, '[') + " ipv4:10.0.0.7:50051",
         QString::fromUtf8(kUnreachable) + QString::fromUtf8(" (10.0.0.7:\u206050051)")},
    };
    for (const auto &peer : peers)
        EXPECT_EQ(localizeBackendError(peer.text, Awaited::Request, plain), peer.expected) << peer.name;

    // Each lookup reads its whole text, so what the translator is handed in total measures the work done.
    const Translations english = {{"not connected", "未连接"}};
    qint64 handed = 0;
    const TextTranslator counting = [&](const QString &text) {
        handed += text.size();
        return english.value(text, text);
    };
    const QString separators = QString(": ").repeated(1 << 13);
    EXPECT_EQ(localizeBackendError(separators, Awaited::Request, counting), separators);
    EXPECT_LE(handed, 64 * qint64(separators.size()));
    const QString nested = QString("x: ").repeated(8);
    EXPECT_EQ(localizeBackendError(nested + "not connected", Awaited::Request, counting), nested + "未连接");
}

} // namespace

// The calibration library writes its reasons in English; the window shows them in its own language, the cameras,
// folder, count or figures they name kept. A camera pair whose names hold hyphens, and a failure whose own text
// holds the separator, come back whole.
TEST(LocalizeBackendErrorTest, CalibrationLibraryReasonsReadInTheWindowsLanguage) {
    TranslationCatalog catalog;
    catalog.registerBuiltInLanguages();
    catalog.loadTextFile(QStringLiteral(RQ6_I18N_DIR "/calibration_reasons.json"), QStringLiteral("zh-CN"));
    namespace texts = trivance::texts;
    const std::pair<std::string, QStringList> reasons[] = {
        {texts::kJointOptimizationSkipped, {}},   {texts::kPcdReadFailed, {}},
        {texts::kEmptyPointCloud, {}},            {texts::kEmptyCloud, {}},
        {texts::kEmptyInputCloud, {}},            {texts::kNoCandidateCluster, {}},
        {texts::kNoValidCandidate, {}},           {texts::kClustersTooSmall, {}},
        {texts::kLowPlaneRatio, {}},              {texts::kTiltOutOfRange, {}},
        {texts::kBoardSizeMismatch, {}},          {texts::kBoardMerged, {}},
        {texts::kTooFewContours, {}},             {texts::kHoleShapeMismatch, {}},
        {texts::kHoleRadiusOutOfRange, {}},       {texts::kTriangleMismatch, {}},
        {texts::kUnknownDetectionException, {}},  {texts::kNoPcdFile, {}},
        {texts::kNoPoseDir, {}},                  {texts::kNeedTwoCamerasForCalibration, {}},
        {texts::kNoCovisiblePose, {}},            {texts::kGraphDisconnected, {}},
        {texts::kNoLinkToReference, {}},          {texts::kCameraNotInResult, {}},
        {texts::kParamsParseFailed, {}},
        {trivance::noLinkToMainGroupText("C3"), {QStringLiteral("C3")}},
        {trivance::needTwoCamerasText(1), {QStringLiteral("1")}},
        {trivance::refCameraNotFoundText("cam9"), {QStringLiteral("cam9")}},
        {trivance::refCameraNotInGroupText("cam9"), {QStringLiteral("cam9")}},
        {trivance::inputDirNotFoundText("/data/calib"), {QStringLiteral("/data/calib")}},
        {trivance::detectionExceptionText("bad alloc"), {QStringLiteral("bad alloc")}},
        {trivance::triangleOverGateText(35.7f), {QStringLiteral("35")}},
        {trivance::jitterWarningText(4.3f, 2.0f), {QStringLiteral("4.3"), QStringLiteral("2.0")}},
        {trivance::singleCovisiblePoseText("dev-0", "dev-1"), {QStringLiteral("dev-0-dev-1")}},
        {trivance::mergedCloudWriteFailedText("/data/calib/merged.pcd",
                                              "cannot create /data/calib/merged.pcd.tmp: No space left on device"),
         {QStringLiteral("/data/calib/merged.pcd"),
          QStringLiteral("cannot create /data/calib/merged.pcd.tmp: No space left on device")}},
    };
    for (const char *language : {"zh-CN", "ja-JP", "vi-VN", "en-US"}) {
        catalog.setCurrentLanguage(QString::fromLatin1(language));
        const TextTranslator translate = [&catalog](const QString &text) { return catalog.translate(text); };
        for (const auto &[reason, named] : reasons) {
            const QString shown = localizeBackendError(QString::fromStdString(reason), Awaited::Nothing, translate);
            EXPECT_NE(shown, QString::fromStdString(reason)) << language << ": " << reason;
            for (const QString &value : named) EXPECT_TRUE(shown.contains(value)) << language << ": " << shown.toStdString();
            EXPECT_FALSE(shown.contains(QLatin1String("%1")) || shown.contains(QLatin1String("%2")))
                << language << ": " << shown.toStdString();
        }
    }
}
