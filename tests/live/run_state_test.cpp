/*
 * Checks the plain functions that turn algorithm state into what the live page sends and shows:
 * run settings, the status badge, the switch selector and the region count of a cached volume
 * configuration. Each takes its inputs as values and returns a result, so no widget or connection
 * is needed. The badge cases start from one healthy input and spoil a single part of it, which
 * shows which condition decides the label, colour and tooltip.
 */
#include "live/RunState.h"

#include <gtest/gtest.h>

using namespace rq6ui;
namespace gt = algPlatform::GrpcTypes;

namespace {

TEST(RunState, RunSettings) {
    // Type 5 falls back to 1000 ms when its interval is absent or 0, while type 6 without an entry
    // stays at 0. The flags are looked up by algorithm type, so a value set for one type must not
    // leak into another.
    AlgorithmRunFlags flags;
    EXPECT_EQ(algorithmRunSettings(5, true, flags).detection_interval_ms, 1000u);
    flags.intervalMs[5] = 0;
    EXPECT_EQ(algorithmRunSettings(5, true, flags).detection_interval_ms, 1000u);
    flags.intervalMs[5] = 250;
    EXPECT_EQ(algorithmRunSettings(5, true, flags).detection_interval_ms, 250u);
    EXPECT_EQ(algorithmRunSettings(6, true, flags).detection_interval_ms, 0u);
    EXPECT_FALSE(algorithmRunSettings(6, true, flags).trigger_only);
    flags.triggerOnly[6] = true;
    const gt::AlgorithmSwitch s = algorithmRunSettings(6, false, flags);
    EXPECT_TRUE(s.trigger_only);
    EXPECT_FALSE(s.enable);
    EXPECT_EQ(s.algorithm_type, 6);

    // The list lacks the wanted type 3, repeats 6 and holds the non-type 0. Adding 3 and dropping
    // the repeat and the 0 leaves three switches, in ascending order.
    const auto switches = exclusiveAlgorithmSwitches(3, {6, 1, 6, 0}, flags);
    ASSERT_EQ(switches.size(), 3u);
    EXPECT_EQ(switches[0].algorithm_type, 1);
    EXPECT_EQ(switches[1].algorithm_type, 3);
    // Exactly one switch may be on, and it must be the requested one; the others are sent as
    // explicit off switches.
    int enabled = 0;
    for (const auto &sw : switches) enabled += sw.enable;
    EXPECT_EQ(enabled, 1);
    EXPECT_TRUE(switches[1].enable);
}

// Builds a status from the four fields these cases vary; the rest keep their defaults.
gt::AlgorithmRuntimeStatus runtime(bool created, bool initialized, int code, const std::string &error = {}) {
    gt::AlgorithmRuntimeStatus s;
    s.created = created;
    s.initialized = initialized;
    s.last_error_code = code;
    s.last_error = error;
    return s;
}

TEST(RunState, BadgeTable) {
    const qint64 now = 1'000'000;
    struct Case {
        const char *what;
        // Changes the healthy input built in the loop below, so a case states only what differs
        // from it.
        std::function<void(AlgorithmBadgeInput &)> setUp;
        const char *text;
        const char *colour;
        const char *toolTip; // prefix
    };
    // A result 3 s old still counts as running and one 5 s old as idle, so the limit lies between
    // the two. A failed registration is red and carries its own message, while a type merely
    // absent from the catalog is grey.
    const Case cases[] = {
        {"no type", [](AlgorithmBadgeInput &in) { in.type = 0; }, "—", "#9aa4b2", "尚未选中相机/未知算法"},
        {"registration failed", [](AlgorithmBadgeInput &in) { in.registrationErrors[5] = "no model"; }, "未注册",
         "#e05656", "no model"},
        {"not in the catalog", [](AlgorithmBadgeInput &in) { in.registered.remove(5); }, "未注册", "#9aa4b2",
         "该算法未在后端注册"},
        {"not created", [](AlgorithmBadgeInput &in) { in.runtime = runtime(false, false, 0); }, "不可用", "#e05656",
         "算法实例创建失败"},
        {"not initialised", [](AlgorithmBadgeInput &in) { in.runtime = runtime(true, false, 0, "bad path"); },
         "初始化失败", "#e05656", "bad path"},
        {"disabled", [](AlgorithmBadgeInput &in) { in.enabled[5] = false; }, "已禁用", "#9aa4b2", "算法已禁用"},
        {"runtime error", [](AlgorithmBadgeInput &in) { in.runtime = runtime(true, true, 9); }, "运行异常", "#e05656",
         "算法运行报错 (code=9)"},
        {"result 3 s ago", [now](AlgorithmBadgeInput &in) { in.lastResultMs = now - 3000; }, "运行中", "#46c46a",
         "正在持续产出结果"},
        {"result 5 s ago", [now](AlgorithmBadgeInput &in) { in.lastResultMs = now - 5000; }, "已启用(空闲)",
         "#5aa7e0", "已启用,等待数据或触发"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh input for each case keeps one case's change from reaching the next. The camera
        // must be connected and the catalog received, or those conditions would decide the badge
        // instead of the one under test.
        AlgorithmBadgeInput in;
        in.type = 5;
        in.cameraConnected = true;
        in.catalogReceived = true;
        in.registered[5] = true;
        in.enabled[5] = true;
        in.runtime = runtime(true, true, 0);
        in.nowMs = now;
        c.setUp(in);
        const AlgorithmBadge badge = algorithmBadge(in);
        EXPECT_EQ(badge.labelText, QStringLiteral("● ") + QString::fromUtf8(c.text));
        EXPECT_EQ(badge.colour, QString::fromLatin1(c.colour));
        EXPECT_EQ(badge.styleSheet, QStringLiteral("color:%1;font-weight:bold;").arg(c.colour));
        EXPECT_TRUE(badge.toolTip.startsWith(QString::fromUtf8(c.toolTip))) << badge.toolTip.toStdString();
        EXPECT_FALSE(badge.toolTip.contains(QStringLiteral("未连接相机")));
        // Stopping depends on the switch and not on health: a failed algorithm that is still
        // enabled can be stopped, a disabled one or type 0 cannot.
        EXPECT_EQ(badge.stopEnabled, in.type > 0 && in.enabled.value(5));
    }
}

TEST(RunState, BadgeDockingMessagesAndDisconnection) {
    AlgorithmBadgeInput in;
    in.type = 3;
    in.cameraConnected = true;
    in.enabled[3] = true;
    in.dockingCodeMessage = [](int code) { return QStringLiteral("docking code %1").arg(code); };
    in.runtime = runtime(true, true, 7, "algorithm run failed");
    EXPECT_EQ(algorithmBadge(in).toolTip, QStringLiteral("docking code 7"));
    // The docking message replaces the stored error only on an exact match. One trailing space is
    // enough to make it count as a real error text, which is then shown after the code.
    in.runtime = runtime(true, true, 7, "algorithm run failed ");
    EXPECT_TRUE(algorithmBadge(in).toolTip.startsWith(QStringLiteral("算法运行报错 (code=7):")));

    // With the camera gone no last state stands for the present one, whatever it was.
    in.cameraConnected = false;
    for (const auto &runtimeNow : {runtime(true, true, 7, "algorithm run failed"), runtime(true, true, 0)}) {
        in.runtime = runtimeNow;
        // The result is 1 s old, which would read as running if the camera were still connected.
        in.lastResultMs = 1000;
        in.nowMs = 2000;
        const AlgorithmBadge badge = algorithmBadge(in);
        EXPECT_EQ(badge.labelText, QStringLiteral("● 状态未知"));
        EXPECT_EQ(badge.toolTip, QStringLiteral("未连接相机，无法读取算法当前状态"));
        EXPECT_FALSE(badge.stopEnabled);
    }
}

TEST(RunState, SwitchSelectorAndVolumeRegionCheck) {
    // The current type is offered even when the list is empty, so the selector has something to
    // show; type 0 adds nothing.
    SelectorItems items = algorithmSwitchItems({}, 3);
    EXPECT_EQ(items.types, std::vector<int>{3});
    EXPECT_EQ(items.selected, 0);
    EXPECT_TRUE(algorithmSwitchItems({}, 0).types.empty());
    items = algorithmSwitchItems({6, 1, 3}, 3);
    EXPECT_EQ(items.types, (std::vector<int>{1, 3, 6}));
    EXPECT_EQ(items.selected, 1);
    // The current type 3 is not among the offered ones, so the selection falls back to the first
    // entry.
    EXPECT_EQ(algorithmSwitchItems({6, 1}, 3).selected, 0);

    // Regions may be an object keyed by name or a plain array. Text that cannot be parsed gives no
    // count at all, which differs from valid JSON without regions, where the count is 0.
    EXPECT_EQ(cachedVolumeRegionCount(R"({"regions":{"1":{},"2":{},"3":{},"4":{},"5":{},"6":{}}})"), 6);
    EXPECT_EQ(cachedVolumeRegionCount(R"({"regions":[{},{},{},{},{}]})"), 5);
    EXPECT_EQ(cachedVolumeRegionCount("{"), std::nullopt);
    EXPECT_EQ(cachedVolumeRegionCount("{}"), 0);
}

} // namespace
