/*
 * Checks how free text typed by a user becomes the list of devices for a batch. Text passes
 * through parseBatchTargetText, and the tables compare the number of targets, their labels, hosts
 * and ports, or the exact error text. Hosts that pass are also sent through grpcHost and
 * splitHostPort, to show that the address handed to gRPC reads back unchanged. The remaining tests
 * cover the limit of 4096 devices, for one range and for the whole input, and the order of long
 * lists.
 */
#include "batch/BatchTargets.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace rq6batch;

namespace {

QString labels(const std::vector<BatchTarget> &targets) {
    QStringList out;
    for (const auto &t : targets) out << t.label;
    return out.join(' ');
}

std::string str(const QString &s) {
    return s.toStdString();
}

} // namespace

TEST(BatchTargets, GrammarTable) {
    struct Case {
        QString text;
        quint16 defaultPort;
        // A failure is told by an empty list, so one bad entry must also discard the good ones
        // around it.
        int count;     // targets expected; 0 = failure
        QString first; // label of the first target, or the error text
        QString last;  // label of the last target
        // Left empty, host and port of the first target are not checked for that row.
        std::string firstHost = {};
        quint16 firstPort = 0;
    };
    // Shared tail of the error for a range that is too long.
    const QString p = QStringLiteral("单个 IP 范围最多可展开 4096 台设备");
    const Case cases[] = {
        {"192.168.1.10", 50051, 1, "192.168.1.10", "192.168.1.10", "192.168.1.10", 50051},
        {"192.168.1.11:50052", 50051, 1, "192.168.1.11:50052", "192.168.1.11:50052", "192.168.1.11", 50052},
        {"192.168.1.10-30", 50051, 21, "192.168.1.10", "192.168.1.30"},
        {"192.168.1.10 ~ 192.168.1.12:50052", 50051, 3, "192.168.1.10:50052", "192.168.1.12:50052", "192.168.1.10",
         50052},
        {"10.0.0.250-10.0.1.5", 50051, 12, "10.0.0.250", "10.0.1.5"},
        {"10.0.0.0-10.0.15.255", 50051, 4096, "10.0.0.0", "10.0.15.255"},
        {"10.0.0.1-10.0.16.1", 50051, 0, "地址“10.0.0.1-10.0.16.1”无效：" + p, ""},
        {"10.0.0.20-10", 50051, 0, "地址“10.0.0.20-10”无效：IP 范围结束地址不能小于起始地址", ""},
        {"10.0.0.250-260", 50051, 0, "地址“10.0.0.250-260”无效：IP 范围结束地址应为完整 IPv4 或最后一段（例如 10-30）",
         ""},
        {"10.0.0.1-5:0", 50051, 0, "地址“10.0.0.1-5:0”无效：端口必须是 1 到 65535 之间的整数", ""},
        {"center-01", 50051, 1, "center-01", "center-01", "center-01", 50051},
        {"center~01", 50051, 0, "地址“center~01”无效：IP 范围起始地址必须是 IPv4 地址", ""},
        {"[fe80::1]:50052", 50051, 1, "fe80::1:50052", "fe80::1:50052", "fe80::1", 50052},
        {"fe80::1", 50051, 1, "fe80::1", "fe80::1", "fe80::1", 50051},
        {"[fe80::1]x", 50051, 0, "地址“[fe80::1]x”无效：地址端口格式错误", ""},
        {"[]", 50051, 0, "地址“[]”无效：IPv6 地址格式错误", ""},
        {"[fe80::1]:70000", 50051, 0, "地址“[fe80::1]:70000”无效：端口必须是 1 到 65535 之间的整数", ""},
        {"host:+80", 50051, 0, "地址“host:+80”无效：端口必须是 1 到 65535 之间的整数", ""},
        {"10.0.0.1 10.0.0.2", 50051, 0, "地址“10.0.0.1 10.0.0.2”无效：中台地址不能为空且不能包含空格", ""},
        {":50052", 50051, 0, "地址“:50052”无效：中台地址不能为空且不能包含空格", ""},
        // De-duplication keeps the first occurrence, case-insensitively, with its label and host as written.
        {"10.0.0.1,10.0.0.1；10.0.0.1:50051", 50051, 1, "10.0.0.1", "10.0.0.1"},
        {"Center-A\ncenter-a", 50051, 1, "Center-A", "Center-A", "Center-A", 50051},
        {"10.0.0.1 # 10.0.0.2, 10.0.0.3\n\r\n", 50051, 1, "10.0.0.1", "10.0.0.1"},
        {"a，b;;c\r\nd", 50051, 4, "a", "d"},
        {"# nothing\n\n   \n#x,y", 50051, 0, "请至少填写一个中台 IP", ""},
        {"", 50051, 0, "请至少填写一个中台 IP", ""},
        // A changed default port: the old default becomes an explicit, separate target.
        {"10.0.0.1\n10.0.0.1:50051", 50052, 2, "10.0.0.1", "10.0.0.1:50051", "10.0.0.1", 50052},
    };
    for (const auto &c : cases) {
        // Seeded with a marker, so that a parser that clears or writes the error on success is
        // noticed.
        QString error = "untouched";
        const auto targets = parseBatchTargetText(c.text, c.defaultPort, &error);
        SCOPED_TRACE(str(c.text.left(60)));
        // Fatal on purpose: front() and back() below must not run on an empty list.
        ASSERT_EQ(int(targets.size()), c.count) << str(error);
        if (c.count == 0) {
            EXPECT_EQ(str(error), str(c.first));
            continue;
        }
        EXPECT_EQ(str(error), "untouched"); // written only on failure
        EXPECT_EQ(str(targets.front().label), str(c.first));
        EXPECT_EQ(str(targets.back().label), str(c.last));
        if (!c.firstHost.empty()) {
            EXPECT_EQ(targets.front().host, c.firstHost);
            EXPECT_EQ(targets.front().port, c.firstPort);
        }
    }
}

// One strict form for IPv4, zones kept on IPv6, and what is sent is the normalised text that was checked.
TEST(BatchTargets, AddressFormsTable) {
    // Endings shared by many rows; the start of each message quotes the entry as it was typed.
    const QString v4 = QStringLiteral("IPv4 地址格式错误");
    const QString blank = QStringLiteral("中台地址不能为空且不能包含空格");
    struct Case {
        QString text;
        int count;       // 0 = failure
        QString first;   // label, or the error text
        std::string host = {};
    };
    const Case cases[] = {
        {"10.0.0.01", 0, "地址“10.0.0.01”无效：" + v4},
        {"010.0.0.1", 0, "地址“010.0.0.1”无效：" + v4},
        {"0x0A.0.0.1", 0, "地址“0x0A.0.0.1”无效：" + v4},
        {"19.20", 0, "地址“19.20”无效：" + v4},
        {"19.20:50052", 0, "地址“19.20:50052”无效：" + v4},
        {"167772161", 0, "地址“167772161”无效：" + v4},
        {"010.0.0.1-5", 0, "地址“010.0.0.1-5”无效：" + v4},
        {"10.0.0.1\n10.0.0.01", 0, "地址“10.0.0.01”无效：" + v4},
        {"10.0.0.1-010", 0, "地址“10.0.0.1-010”无效：IP 范围结束地址应为完整 IPv4 或最后一段（例如 10-30）"},
        {"[10.0.0.1]:50052", 1, "10.0.0.1:50052", "10.0.0.1"},
        {"[fe80::1%1]:50052", 1, "fe80::1%1:50052", "fe80::1%1"},
        {"FE80:0::1%eth0", 1, "fe80::1%eth0", "fe80::1%eth0"},
        {"fe80::1%1\n[FE80::1%1]:50051", 1, "fe80::1%1", "fe80::1%1"},
        {"fe80::1%1,fe80::1%2", 2, "fe80::1%1", "fe80::1%1"},
        {"fe80::1%a/b", 0, "地址“fe80::1%a/b”无效：IPv6 地址格式错误"},
        {"[fe80::1%]:50052", 0, "地址“[fe80::1%]:50052”无效：IPv6 地址格式错误"},
        {"fe80::zz", 0, "地址“fe80::zz”无效：IPv6 地址格式错误"},
        {"[fe80::1%eth 0]", 0, "地址“[fe80::1%eth 0]”无效：" + blank},
        {QStringLiteral("center\x01a"), 0, QStringLiteral("地址“center\x01a”无效：") + blank},
        {"1-a.example", 1, "1-a.example", "1-a.example"},
        {"[[0]", 0, "地址“[[0]”无效：地址端口格式错误"},
        {"a]b", 0, "地址“a]b”无效：地址端口格式错误"},
    };
    for (const auto &c : cases) {
        QString error;
        const auto targets = parseBatchTargetText(c.text, 50051, &error);
        SCOPED_TRACE(str(c.text));
        ASSERT_EQ(int(targets.size()), c.count) << str(error);
        if (c.count == 0) {
            EXPECT_EQ(str(error), str(c.first));
            continue;
        }
        EXPECT_EQ(str(targets.front().label), str(c.first));
        EXPECT_EQ(targets.front().host, c.host);
        // The target text that is sent reads back to the same host and port.
        for (const auto &t : targets) {
            // The default port passed below is 1, which no row uses. If the port got lost from the
            // text, the result would be 1 and the comparison would fail.
            QString host;
            quint16 port = 0;
            // The brackets from grpcHost keep the port apart from the colons of an IPv6 address:
            // fe80::1%1 with 50052 is sent as [fe80::1%1]:50052 and must split into the same two
            // values.
            ASSERT_TRUE(splitHostPort(QString::fromStdString(grpcHost(t.host)) + ":" + QString::number(t.port), 1,
                                      host, port));
            EXPECT_EQ(host.toStdString(), t.host);
            EXPECT_EQ(port, t.port);
        }
    }
}

TEST(BatchTargets, RangesAscendAcrossByteBoundariesAndTheWholeListIsCapped) {
    const auto crossing = parseBatchTargetText("10.0.0.250-10.0.1.5", 50051);
    EXPECT_EQ(str(labels(crossing)), "10.0.0.250 10.0.0.251 10.0.0.252 10.0.0.253 10.0.0.254 10.0.0.255 10.0.1.0 "
                                     "10.0.1.1 10.0.1.2 10.0.1.3 10.0.1.4 10.0.1.5");
    QStringList sixteen;
    // Sixteen lines of 256 addresses fill the limit exactly. Each line is far below the limit for
    // a single range, so just the limit for the whole list is tested.
    for (int b = 0; b < 16; ++b) sixteen << QStringLiteral("10.1.%1.0-255").arg(b);
    EXPECT_EQ(parseBatchTargetText(sixteen.join('\n'), 50051).size(), 4096u);
    QString error;
    // One more distinct address makes 4097. The whole input is refused; it is not cut down to the
    // first 4096.
    EXPECT_TRUE(parseBatchTargetText(sixteen.join('\n') + "\n10.2.0.1", 50051, &error).empty());
    EXPECT_EQ(str(error), "所有输入最多可展开 4096 台设备");
    // Duplicates do not count against the cap.
    EXPECT_EQ(parseBatchTargetText(sixteen.join('\n') + "\n10.1.0.7", 50051).size(), 4096u);
}

// How fast such a list reads is measured in bench/batch (bench_target_list), not here.
TEST(BatchTargets, FourThousandLinesKeepTheirOrderAndPorts) {
    QStringList lines;
    for (int i = 0; i < 4096; ++i) lines << formatIpv4(0x0A000000u + i) + ":50052 # line " + QString::number(i);
    const auto targets = parseBatchTargetText(lines.join('\n'), 50051);
    ASSERT_EQ(targets.size(), 4096u);
    // The first and last entry, and the two on either side of the first octet carry.
    for (int i : {0, 255, 256, 4095}) {
        EXPECT_EQ(targets[i].host, formatIpv4(0x0A000000u + i).toStdString());
        EXPECT_EQ(targets[i].port, 50052);
    }
}

// A host that already has brackets must not get a second pair, and IPv4 addresses and names pass
// through unchanged.
TEST(BatchTargets, GrpcHostBracketsOnlyIpv6Literals) {
    EXPECT_EQ(grpcHost("fe80::1"), "[fe80::1]");
    EXPECT_EQ(grpcHost("[fe80::1]"), "[fe80::1]");
    EXPECT_EQ(grpcHost("10.0.0.1"), "10.0.0.1");
    EXPECT_EQ(grpcHost("center-01"), "center-01");
}
