/*
 * Tests what the live view tells the operator about the cameras. The footer takes one heartbeat at
 * a time and keeps a run of zero-rate beats between them, so the order of beats matters and most
 * cases start with a fresh footer. The health monitor pairs the cameras of each group with
 * reported statuses, remembers its last evaluation to log changes once, and feeds the look of the
 * camera cards. Frame ages turn the time of a view's last picture into seconds of staleness. Times
 * are passed in as numbers, so no test waits for a clock.
 */
#include "live/CameraHealth.h"
#include "live/FrameAges.h"

#include "live/ResultDisplay.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>

using namespace rq6ui;
namespace gt = algPlatform::GrpcTypes;

namespace {

// Rates default to 0, so a status made from a time alone counts as a camera without frames.
gt::BaseCameraStatus statusOf(std::uint64_t lastUpdate, float rgb = 0, float depth = 0, float all = 0) {
    gt::BaseCameraStatus s;
    s.last_update_ms = lastUpdate;
    s.rgb_fps = rgb;
    s.depth_fps = depth;
    s.fps = all;
    return s;
}

// The default server time of 16000 puts the staleness limit at an update time of 13000, which the
// cases below are built around.
gt::CameraPingInfo pingOf(std::vector<gt::BaseCameraStatus> statuses, bool running = true,
                          std::uint64_t serverTime = 16000) {
    gt::CameraPingInfo p;
    p.camera_running = running;
    p.server_time_ms = serverTime;
    p.status_list = std::move(statuses);
    return p;
}

TEST(StatusFooter, StateAndStaleCameras) {
    struct Case {
        std::vector<std::uint64_t> updates;
        bool running;
        // The state holds a text template, a level and a count, in that order, with -1 as the
        // count where the text needs none. Two stale cameras thus give level 1 and count 2.
        CameraStateText state;
    };
    const Case cases[] = {
        {{0, 12000}, true, {QStringLiteral("%1 路无帧"), 1, 2}},
        {{0, 13000}, true, {QStringLiteral("%1 路无帧"), 1, 1}}, // 16000 is not later than 13000 + 3000
        {{15000, 13000}, true, {QStringLiteral("在线"), 0, -1}},
        {{0}, false, {QStringLiteral("已停止"), -1, -1}},
    };
    for (const Case &c : cases) {
        std::vector<gt::BaseCameraStatus> statuses;
        // The rate is 10 even for stale cameras, which shows that the state follows from the
        // update time and not from the frame rate.
        for (auto u : c.updates) statuses.push_back(statusOf(u, 10));
        AcquisitionFooter footer;
        EXPECT_EQ(footer.beat(pingOf(statuses, c.running)).state, c.state);
    }
    // The count, not the level, fills the placeholder: 2 appears in the text although the level is
    // 1.
    EXPECT_EQ(cameraStatusDisplayText({QStringLiteral("%1 路无帧"), 1, 2}, QString()), QStringLiteral("2 路无帧"));
    EXPECT_EQ(cameraStatusDisplayText({QStringLiteral("连接中…"), -1, -1}, QStringLiteral("G")),
              QStringLiteral("G · 连接中…"));
    EXPECT_EQ(statusDotStyleSheet(-1), QStringLiteral("background:#64748B;border-radius:4px;"));
    // A level beyond the known ones gets the same red as level 2, so an unexpected value shows as
    // a fault and not as healthy.
    EXPECT_EQ(statusDotStyleSheet(5), QStringLiteral("background:#F87171;border-radius:4px;"));
}

TEST(StatusFooter, ZeroRateDecision) {
    struct Case {
        float rgb, depth, all;
        bool zero;
    };
    // A rate up to 0.05 counts as zero, and a single rate above it is enough to show frames: 0.06
    // for RGB clears the decision while the other two are 0.
    const Case cases[] = {{0.04f, 0.04f, 0.05f, true}, {0.06f, 0, 0, false}, {0, 0, 0.051f, false}};
    for (const Case &c : cases) {
        AcquisitionFooter footer;
        // Three beats are needed because the warning appears only at the third zero beat in a row.
        for (int i = 0; i < 3; ++i) footer.beat(pingOf({statusOf(16000, c.rgb, c.depth, c.all)}));
        EXPECT_EQ(footer.warned(), c.zero) << c.rgb << " " << c.depth << " " << c.all;
    }
}

TEST(StatusFooter, WarningAndRecoveryOnceEach) {
    AcquisitionFooter footer;
    const gt::CameraPingInfo zero = pingOf({statusOf(16000)});
    const gt::CameraPingInfo frames = pingOf({statusOf(16000, 10, 10, 10)});
    std::vector<QString> logs;
    const auto beat = [&](const gt::CameraPingInfo &p) {
        const auto u = footer.beat(p);
        if (!u.logLine.isEmpty()) logs.push_back(u.logLine);
        return u;
    };
    // The run goes 1, back to 0 at the stopped beat, then 1 and 2, so nothing is logged yet.
    // Without the reset the third zero beat would already warn.
    beat(zero);
    beat(pingOf({statusOf(16000)}, false)); // a stopped group does not count and resets the run
    beat(zero);
    beat(zero);
    EXPECT_TRUE(logs.empty());
    const auto warned = beat(zero);
    EXPECT_TRUE(warned.warn);
    EXPECT_TRUE(warned.toolTip.startsWith(QStringLiteral("提示：采集帧率已连续 3 次心跳为 0")));
    // A further zero beat keeps the warning but must not log it again, so the log still holds one
    // line.
    beat(zero);
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_TRUE(logs[0].startsWith(QStringLiteral("[WARN] 相机采集帧率持续为 0")));
    EXPECT_FALSE(beat(frames).warn);
    beat(frames);
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[1], QStringLiteral("[INFO] 相机采集帧率已恢复"));

    // an empty status list clears the warning silently
    for (int i = 0; i < 3; ++i) beat(zero);
    const auto empty = beat(pingOf({}));
    EXPECT_EQ(logs.size(), 3u);
    EXPECT_EQ(empty.text, QStringLiteral("—"));
    EXPECT_TRUE(empty.toolTip.endsWith(QStringLiteral("当前心跳未返回基础相机状态")));
    EXPECT_FALSE(footer.warned());
}

TEST(StatusFooter, TextAndPerCameraLines) {
    AcquisitionFooter footer;
    gt::BaseCameraStatus a = statusOf(16000, 1.2f, 2, 3.04f);
    a.camera_index = 2;
    a.name = "left";
    a.state_text = " running ";
    gt::BaseCameraStatus b = statusOf(16000, 1, 0, 0);
    b.ip = "10.0.0.5";
    b.state = 4;
    const auto u = footer.beat(pingOf({a, b}));
    // Rates are summed over the cameras before rounding to one decimal: RGB is 1.2 + 1 = 2.2,
    // Depth 2 + 0 = 2.0, and All 3.04 is shown as 3.0.
    EXPECT_EQ(u.text, QStringLiteral("RGB 2.2 | Depth 2.0 | All 3.0 fps"));
    // The name is preferred to the address and the state text is trimmed. The second camera has
    // neither name nor state text, so its line falls back to the address and the numeric state.
    EXPECT_TRUE(u.toolTip.contains(QStringLiteral("#2 left · RGB 1.2 · Depth 2.0 · All 3.0 fps · running")))
        << u.toolTip.toStdString();
    EXPECT_TRUE(u.toolTip.endsWith(QStringLiteral("#0 10.0.0.5 · RGB 1.0 · Depth 0.0 · All 0.0 fps · 状态码 4")));
    EXPECT_EQ(footer.reset().text, QStringLiteral("—"));
}

// Rates a center sends as NaN or an infinity are unknown: shown so, and they neither count toward the no-frames
// warning nor end it; finite rates, however large, add up to a finite number.
TEST(StatusFooter, RatesThatAreNotNumbers) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The expected sum is built in double, because 3e38 + 3e38 exceeds the largest float and would
    // become infinity, which the footer shows as unknown.
    const QString huge = QString::number(2.0 * double(3e38f), 'f', 1);
    struct Case {
        std::vector<std::array<float, 3>> cameras; // rgb, depth, all
        QString text;
    };
    const Case cases[] = {
        {{{nan, 10, inf}}, QStringLiteral("RGB 未知 | Depth 10.0 | All 未知 fps")},
        {{{1, 1, 3e38f}, {1, 1, 3e38f}}, QStringLiteral("RGB 2.0 | Depth 2.0 | All %1 fps").arg(huge)},
        {{{-inf, 0, 0}, {inf, 0, 0}}, QStringLiteral("RGB 未知 | Depth 0.0 | All 0.0 fps")},
    };
    for (const Case &c : cases) {
        std::vector<gt::BaseCameraStatus> statuses;
        for (const auto &[rgb, depth, all] : c.cameras) statuses.push_back(statusOf(16000, rgb, depth, all));
        AcquisitionFooter footer;
        const auto u = footer.beat(pingOf(statuses));
        EXPECT_EQ(u.text, c.text);
        EXPECT_FALSE(u.toolTip.contains(QStringLiteral("nan")) || u.toolTip.contains(QStringLiteral("inf")))
            << u.toolTip.toStdString();
    }

    AcquisitionFooter footer;
    std::vector<QString> logs;
    const auto beat = [&](float rgb, float depth, float all) {
        const auto u = footer.beat(pingOf({statusOf(16000, rgb, depth, all)}));
        if (!u.logLine.isEmpty()) logs.push_back(u.logLine);
    };
    // The run counts 1, stays at 1 through the NaN beat and reaches 2, so there is no warning yet.
    // The next zero beat is the third and raises it.
    beat(0, 0, 0);
    beat(nan, nan, nan); // no evidence either way: the run of zero beats goes on
    beat(0, 0, 0);
    EXPECT_FALSE(footer.warned());
    beat(0, 0, 0);
    ASSERT_TRUE(footer.warned());
    // Each beat has at least one rate that is not finite and none that is finite and above zero,
    // so the warning stays and nothing is logged.
    for (const auto &[rgb, depth, all] : {std::array<float, 3>{nan, nan, nan}, {inf, inf, inf}, {nan, 0, -inf}})
        beat(rgb, depth, all);
    EXPECT_TRUE(footer.warned());
    ASSERT_EQ(logs.size(), 1u);
    // The unknown RGB rate does not hide the finite Depth rate, so this beat ends the warning and
    // logs the recovery.
    beat(nan, 3e38f, 0); // a finite rate above zero shows frames
    EXPECT_FALSE(footer.warned());
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[1], QStringLiteral("[INFO] 相机采集帧率已恢复"));
}

// Times are compared as a difference, so that one near 2^64 does not wrap past the server's time.
TEST(StatusFooter, StaleCamerasAtTheEndsOfTheClock) {
    constexpr std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        std::uint64_t server, update;
        int stale;
    };
    const Case cases[] = {
        {16000, top, 0}, {16000, top - 2999, 0}, {16000, 13000, 0}, {16000, 12999, 1},
        {top, top - 3000, 0}, {top, top - 3001, 1}, {top, 1, 1}, {0, 5, 0},
    };
    for (const Case &c : cases) {
        const gt::CameraPingInfo ping = pingOf({statusOf(c.update, 10, 10, 10)}, true, c.server);
        EXPECT_EQ(staleCameraCount(ping), c.stale) << c.server << " " << c.update;
    }
}

gt::DeviceInfo cameraOf(const std::string &id, const std::string &ip) {
    gt::DeviceInfo d;
    d.id = id;
    d.ip = ip;
    return d;
}

// The id and the address are both set because the monitor can pair a status with a camera by
// either one; tests leave one empty to force the other way.
gt::BaseCameraStatus healthOf(const std::string &id, const std::string &ip, int state, const std::string &text) {
    gt::BaseCameraStatus s;
    s.camera_id = id;
    s.ip = ip;
    s.state = state;
    s.state_text = text;
    return s;
}

gt::VirtualCameraInfo groupOf(const std::string &name, std::vector<gt::DeviceInfo> cameras) {
    gt::VirtualCameraInfo g;
    g.camera_id = "id_" + name;
    g.display_name = name;
    g.base_cameras = std::move(cameras);
    return g;
}

TEST(CameraHealth, LevelsPillsAndDetails) {
    CameraHealthMonitor monitor;
    const std::vector<gt::VirtualCameraInfo> groups{
        groupOf("A", {cameraOf("c1", "10.0.0.1"), cameraOf("c2", "10.0.0.2")}),
        groupOf("B", {cameraOf("c3", "10.0.0.3:554"), cameraOf("", "")}),
        groupOf("C", {cameraOf("c4", "")})};
    // The second status has spaces and a port around its address and still belongs to c2. The
    // third has an id that no group knows, so only its address can link it to c3, and the last has
    // no address, so only its id links it to c4.
    const std::vector<gt::BaseCameraStatus> statuses{healthOf("c1", "10.0.0.1", 1, "ok"),
                                                     healthOf("c2", " 10.0.0.2:80 ", 3, "offline"),
                                                     healthOf("x", "10.0.0.3", 2, "timeout"),
                                                     healthOf("c4", "", 1, "")};
    const auto u = monitor.evaluate(groups, statuses, 0, kBannerOwnerGeneral);
    ASSERT_EQ(u.groups.size(), 3u);
    // The worst camera decides the level of a group: c1 is fine, but c2 is offline, so group A
    // gets level 2 and only c2 appears in the details.
    EXPECT_EQ(u.groups[0].level, 2);
    EXPECT_EQ(u.groups[0].pillText, QStringLiteral("掉线"));
    EXPECT_EQ(u.groups[0].details, QStringList{QStringLiteral("10.0.0.2：offline")});
    EXPECT_EQ(u.groups[0].dotStyleSheet, QStringLiteral("background:#F87171;border-radius:4px;"));
    // paired by address without the port; a camera without id and address is unknown
    EXPECT_EQ(u.groups[1].level, 1);
    // The timeout and the unknown camera both count at level 1, which gives 2 although only one of
    // them has a status.
    EXPECT_EQ(u.groups[1].count, 2);
    EXPECT_EQ(u.groups[1].details, (QStringList{QStringLiteral("10.0.0.3：timeout"), QStringLiteral("：状态未知")}));
    EXPECT_EQ(u.groups[2].level, 0);
    EXPECT_EQ(u.groups[2].pillText, QStringLiteral("正常"));
    EXPECT_EQ(u.logLine, QStringLiteral("[WARN] 基础相机状态异常：A：1 路掉线；B：2 路异常"));
    ASSERT_TRUE(u.current);
    // The index 0 passed to the evaluation selects group A, so the state has level 2 and a count
    // of 1, and the banner repeats that group's details.
    EXPECT_EQ(u.current->state, (CameraStateText{QStringLiteral("%n 路基础相机掉线"), 2, 1}));
    EXPECT_EQ(u.current->bannerText, QStringLiteral("1 路基础相机掉线 · 10.0.0.2：offline"));
}

TEST(CameraHealth, LogsOncePerChangeAndRestoresOnlyItsOwnBanner) {
    CameraHealthMonitor monitor;
    const std::vector<gt::VirtualCameraInfo> groups{groupOf("A", {cameraOf("c1", "")})};
    const std::vector<gt::BaseCameraStatus> down{healthOf("c1", "", 3, "")};
    const std::vector<gt::BaseCameraStatus> up{healthOf("c1", "", 1, "")};
    std::vector<QString> logs;
    // The order down, down, up, up, down has three changes, counting the first fault, and so gives
    // three log lines; the repeated states add none.
    for (const auto *s : {&down, &down, &up, &up, &down}) {
        const auto u = monitor.evaluate(groups, *s, 0, kBannerOwnerHealth);
        if (!u.logLine.isEmpty()) logs.push_back(u.logLine);
    }
    ASSERT_EQ(logs.size(), 3u);
    EXPECT_EQ(logs[1], QStringLiteral("[INFO] 基础相机状态已全部恢复正常"));

    // Restoring the online banner is asked for only when the health monitor's own banner is
    // showing. A banner owned by the results has to stay, even though the cameras are well.
    EXPECT_TRUE(monitor.evaluate(groups, up, 0, kBannerOwnerHealth).restoreOnline);
    EXPECT_FALSE(monitor.evaluate(groups, up, 0, kBannerOwnerResults).restoreOnline);
    EXPECT_FALSE(monitor.evaluate(groups, down, -1, kBannerOwnerHealth).current); // no current group
    // The evaluation just before had the same fault, so without the reset this one would be no
    // change and would log nothing. The reset makes the monitor report it afresh.
    monitor.reset();
    EXPECT_FALSE(monitor.evaluate(groups, down, -1, kBannerOwnerHealth).logLine.isEmpty());
}

} // namespace

TEST(CameraHealth, ACardWhoseLinkIsDownIsGreyAndSaysWhyInsteadOfItsLastHealth) {
    CameraHealthMonitor monitor;
    const std::vector<gt::VirtualCameraInfo> groups{groupOf("A", {cameraOf("c1", "10.0.0.1")}),
                                                    groupOf("B", {cameraOf("c2", "10.0.0.2")})};
    // Both cameras are healthy in this evaluation, so any grey card further down comes from the
    // link and not from the camera health.
    monitor.evaluate(groups, {healthOf("c1", "10.0.0.1", 1, "ok"), healthOf("c2", "10.0.0.2", 1, "ok")}, 0,
                     kBannerOwnerGeneral);
    ASSERT_EQ(monitor.lastEvaluation().size(), 2u);

    // The selected group does not answer; the other one keeps what the center said about it.
    auto looks = cameraCardLooks(3, monitor.lastEvaluation(),
                                 [](int i) { return i == 0 ? QStringLiteral("连接中断") : QString(); });
    ASSERT_EQ(looks.size(), 3u);
    ASSERT_TRUE(looks[0] && looks[1]);
    EXPECT_EQ(looks[0]->pillText, QStringLiteral("连接中断"));
    EXPECT_EQ(looks[0]->level, -1);
    EXPECT_EQ(looks[0]->dotStyleSheet, statusDotStyleSheet(-1));
    // The reason replaces the text only in the look; the stored evaluation keeps its own, so the
    // card can show it again once the link is back.
    EXPECT_NE(looks[0]->pillText, monitor.lastEvaluation()[0].pillText);
    EXPECT_EQ(looks[1]->pillText, QStringLiteral("正常"));
    EXPECT_FALSE(looks[2]); // never evaluated: left as it is

    // The center is gone: no card claims anything.
    looks = cameraCardLooks(2, monitor.lastEvaluation(), [](int) { return QStringLiteral("中台不可达"); });
    for (const auto &look : looks) {
        ASSERT_TRUE(look);
        EXPECT_EQ(look->pillText, QStringLiteral("中台不可达"));
        EXPECT_EQ(look->level, -1);
    }
    monitor.reset();
    EXPECT_TRUE(monitor.lastEvaluation().empty());
}

TEST(StatusFooter, AGroupThatDoesNotAnswerShowsARateOfZero) {
    AcquisitionFooter footer;
    // An update at 15000 is within the limit of 16000, so the footer warns because of the zero
    // rates alone.
    for (int i = 0; i < 3; ++i) footer.beat(pingOf({statusOf(15000, 0, 0, 0)}));
    ASSERT_TRUE(footer.warned());
    const auto stopped = footer.stopped();
    EXPECT_EQ(stopped.text, QStringLiteral("RGB 0.0 | Depth 0.0 | All 0.0 fps"));
    EXPECT_FALSE(footer.warned());
    // Stopping also clears the run of zero beats; otherwise the first zero beat after the group
    // returns would warn at once.
    EXPECT_EQ(footer.zeroBeats(), 0);
}

TEST(FrameAges, AViewSaysItsPictureIsOldOnlyAfterThreeSeconds) {
    FrameAges ages;
    // Views without a picture report 0, the same as fresh ones, so no age is shown over an empty
    // view.
    EXPECT_EQ(ages.staleSeconds(0, 100000), 0); // shows nothing
    ages.shown(0, 1000);
    ages.shown(2, 1000);
    // The later time replaces the earlier one: at 9500 the age of view 2 is 4500 ms, shown as 4,
    // and not 8500.
    ages.shown(2, 5000);
    struct Case {
        int view;
        std::int64_t now;
        int seconds;
    };
    // An age of exactly 3000 ms is still fresh. From 3001 ms the whole seconds are reported,
    // rounded down, so 12999 ms gives 12. A view that showed nothing, or an index of -1, gives 0.
    for (const Case &c : {Case{0, 1000, 0}, Case{0, 4000, 0}, Case{0, 4001, 3}, Case{0, 13999, 12}, Case{2, 7000, 0},
                          Case{2, 9500, 4}, Case{1, 9500, 0}, Case{-1, 9500, 0}, Case{4, 9500, 0}}) {
        SCOPED_TRACE(std::to_string(c.view) + " at " + std::to_string(c.now));
        EXPECT_EQ(ages.staleSeconds(c.view, c.now), c.seconds);
    }
    EXPECT_EQ(ages.shownCount(2), 2u);
    ages.clear();
    EXPECT_EQ(ages.staleSeconds(0, 13999), 0);
    // Clearing forgets the times but keeps the number of pictures shown, so the count of 2 from
    // before is still there.
    EXPECT_EQ(ages.shownCount(2), 2u);
}
