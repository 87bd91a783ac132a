/*
 * Pins three pure functions with tables of inputs and expected outputs: the key that identifies a
 * center, the text shown for a backend error, and the algorithm type used by the connect rule. No
 * connection is opened; each case depends only on its arguments.
 */
#include "live/ConnectionTexts.h"

#include <gtest/gtest.h>

using namespace rq6ui;

// A key is the lower-cased host plus port, with spaces, brackets and a trailing dot removed.
// Loopback names and the machine's own addresses, even when mapped into IPv6, collapse to "local".
// Ports 0 and 70000 or a blank host give an empty key.
TEST(ConnectionTexts, CenterKeyNamesOneCenterHoweverItIsSpelled) {
    const QList<QHostAddress> own = {QHostAddress(QStringLiteral("192.168.7.20"))};
    struct Case {
        const char *host;
        int port;
        const char *key;
    } cases[] = {
        {"localhost", 50051, "local:50051"},
        {" LocalHost. ", 50051, "local:50051"},
        {"127.0.0.1", 50051, "local:50051"},
        {"192.168.7.20", 50051, "local:50051"},
        {"::ffff:192.168.7.20", 50051, "local:50051"},
        {"[::1]", 50051, "local:50051"},
        {"CenterA", 50051, "remote:centera:50051"},
        {"10.0.0.5", 6000, "remote:10.0.0.5:6000"},
        {"[FE80::1]", 1, "remote:fe80::1:1"},
        {"CenterA", 0, ""},
        {"CenterA", 70000, ""},
        {"  ", 50051, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(centerKeyOf(QString::fromUtf8(c.host), c.port, own), QByteArray(c.key)) << c.host << ":" << c.port;
}

// Order matters because texts overlap: "algorithm version unavailable" also contains "unavailable"
// but must not be reported as an unreachable peer. Matching ignores case, and blank input has its
// own text.
TEST(ConnectionTexts, BackendErrorTextChecksInOrder) {
    struct Case {
        const char *error;
        const char *text;
    } cases[] = {
        {"DEADLINE EXCEEDED while waiting", "请求超时：操作可能仍在后端执行，请稍后查看结果或重试"},
        {"   ", "未知错误"},
        {"14: UNAVAILABLE: failed to connect", "对端不可达（服务未启动或网络不通）"},
        {"algorithm version unavailable", "算法版本不可用"},
        {"Stub Not Ready", "相机客户端未就绪"},
        {"algorithm not enabled", "算法未启用"},
        {"algorithm not registered", "算法未注册"},
        {"algorithm worker not ready", "算法工作线程未就绪"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(backendErrorText(c.error, Awaited::Request), QString::fromUtf8(c.text)) << c.error;
    // A timeout is told by what timed out: a heartbeat or a read that went unanswered runs nothing on the center.
    EXPECT_EQ(backendErrorText("Deadline Exceeded", Awaited::Heartbeat), QStringLiteral("中台未及时应答心跳"));
    EXPECT_EQ(backendErrorText("deadline exceeded", Awaited::Listing), QStringLiteral("中台未及时应答读取，请稍后重试"));
    EXPECT_EQ(backendErrorText("14: UNAVAILABLE: failed to connect", Awaited::Heartbeat),
              QStringLiteral("对端不可达（服务未启动或网络不通）"));
    // Anything else is left to the general localisation, which keeps unknown texts as they are.
    EXPECT_EQ(backendErrorText("  something odd  ", Awaited::Request), QStringLiteral("something odd"));
}

TEST(ConnectionTexts, ConnectRuleLooksAtTheFirstEnabledSwitchOnly) {
    algPlatform::GrpcTypes::ParamWithPose p;
    EXPECT_EQ(connectRuleAlgorithmType(p), 0);
    // The enabled switch has type 0, which names no algorithm, so the result comes from the first
    // parameter with a nonzero type, 6. The disabled switch 5 is passed over.
    p.switches = {{0, true, false, 0}, {5, false, false, 0}};
    p.params = {{0, "{}"}, {6, "{}"}};
    EXPECT_EQ(connectRuleAlgorithmType(p), 6);
    // The parameters still hold 6, yet the enabled switch 4 wins over them and over the later
    // switch 5.
    p.switches = {{2, false, false, 0}, {4, true, false, 0}, {5, true, false, 0}};
    EXPECT_EQ(connectRuleAlgorithmType(p), 4);
}
