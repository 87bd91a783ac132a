/*
 * Checks how a result record becomes a set of display decisions and when errors raise an alarm.
 * decideResultDisplay() takes a record and a context and returns what to show; the caller must
 * carry the returned alarm code into the next context, or a repeated failure would alarm each
 * time. AlgorithmErrorReports instead remembers the codes it has seen and reports changes until it
 * is reset. The last test drives ResultsState, which keeps both memories and drops them when the
 * group or connection changes.
 */
#include "live/ResultDisplay.h"
#include "live/ResultTexts.h"

#include <gtest/gtest.h>

using namespace rq6ui;
namespace gt = algPlatform::GrpcTypes;

namespace {

// The defaults describe a record that succeeded, so a test names just the code or error it is
// about.
gt::AlgoResult recordOf(int type, const std::string &json, int retCode = 0, const std::string &error = {}) {
    gt::AlgoResult r;
    r.algorithm_type = type;
    r.result_json = json;
    r.ret_code = retCode;
    r.error_str = error;
    return r;
}

// A filter of -1 lets records of all types through. The display name is made from the type number,
// so type 1 appears as "alg1" in expected texts.
ResultDisplayContext contextOf(int current, int filter = -1) {
    ResultDisplayContext ctx;
    ctx.currentType = current;
    ctx.filterType = filter;
    ctx.algorithmDisplayName = [](int type) { return QStringLiteral("alg%1").arg(type); };
    return ctx;
}

TEST(ResultDisplay, Table) {
    using Text = ResultDisplay::Text;
    // Expected outcome of one record. Without a bannerLevel no banner may appear at all; otherwise
    // the level must match and the text must start with banner.
    struct Case {
        const char *what;
        int current, filter, recordType;
        std::string json;
        int retCode;
        Text text;
        QString resultText; // checked when the view is written
        std::optional<int> bannerLevel;
        QString banner;
        bool volumeTable;
        bool log;
    };
    // The filter decides whether the text view is written, not whether the banner is set: a type 1
    // record under filter 6 leaves the view unchanged but still says all is well. Docking output
    // goes to its own monitor whatever the filter. A volume record fills the table and writes a
    // log line when volume is the current type, even if it could not be parsed; under another
    // current type it reaches the text view alone.
    const Case cases[] = {
        {"depalletizing ok", 1, -1, 1, R"({"results":[]})", 0, Text::ResultView, "共 0 个软包", 0, "运行正常", false,
         false},
        {"record type 0 is the current type", 1, -1, 0, R"({"results":[]})", 0, Text::ResultView, "共 0 个软包", 0,
         "运行正常", false, false},
        {"depalletizing unusable", 1, -1, 1, "garbage", 0, Text::ResultView, "garbage", 1,
         "算法返回空结果(未产出有效数据)", false, false},
        {"depalletizing code", 1, -1, 1, R"({"ret_code":7})", 0, Text::ResultView,
         "拆垛算法结果失败:ret_code=7,算法返回失败", 1, "算法提示 (ret=7)", false, false},
        {"filtered depalletizing still sets the banner", 1, 6, 1, R"({"results":[]})", 0, Text::Unchanged, "", 0,
         "运行正常", false, false},
        {"docking ignores the filter", 3, 6, 3, R"({"a":1})", 0, Text::DockingMonitor, "", std::nullopt, "", false,
         false},
        {"volume not parsed", 6, -1, 6, "{", 0, Text::ResultView, "未解析到体积检测结果", -1, "检测中…", true, true},
        {"volume region failed", 6, -1, 6, R"({"1":{"ret_code":2,"count":1}})", 0, Text::ResultView, "", 1,
         "体积检测失败 (ret=2)", true, true},
        {"volume clean", 6, -1, 6, R"({"1":{"count":1}})", 0, Text::ResultView, "", 0,
         "体积检测结果：区域 1 个，物体 1 个", true, true},
        {"volume of another type than current", 1, -1, 6, R"({"1":{"count":1}})", 0, Text::ResultView, "",
         std::nullopt, "", false, false},
        {"picking raw text", 4, -1, 4, R"({"x":1})", 0, Text::ResultView, R"({"x":1})", 0, "运行中", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const ResultDisplay d = decideResultDisplay(recordOf(c.recordType, c.json, c.retCode), contextOf(c.current, c.filter));
        EXPECT_EQ(d.text, c.text);
        // Rows with an empty resultText skip the comparison, so for most volume rows the exact
        // view text is not checked.
        if (c.text == Text::ResultView && !c.resultText.isEmpty()) {
            EXPECT_EQ(d.resultText, c.resultText);
        }
        // Presence is compared first, because the block below is skipped when either side has no
        // banner and would hide a mismatch.
        EXPECT_EQ(d.banner.has_value(), c.bannerLevel.has_value());
        if (d.banner && c.bannerLevel) {
            EXPECT_EQ(d.banner->level, *c.bannerLevel);
            EXPECT_TRUE(d.banner->text.startsWith(c.banner)) << d.banner->text.toStdString();
        }
        EXPECT_EQ(d.fillVolumeTable, c.volumeTable);
        EXPECT_EQ(!d.logLine.isEmpty(), c.log);
        EXPECT_EQ(d.dockingBanner, c.current == 3 && c.recordType == 3);
    }
}

// Codes 7, 7, 0, 7 give two alarms: the first 7 is new, the second repeats it, 0 clears the
// memory, and the last 7 is new again.
TEST(ResultDisplay, DepalletizingAlarmsOncePerCodeChange) {
    ResultDisplayContext ctx = contextOf(1);
    int alarms = 0;
    for (int code : {7, 7, 0, 7}) {
        const ResultDisplay d = decideResultDisplay(recordOf(1, "{}", code, code ? "" : ""), ctx);
        if (d.alarm) {
            ++alarms;
            EXPECT_EQ(d.alarm->level, 1);
            EXPECT_EQ(d.alarm->title, QStringLiteral("算法提示 (ret=7)"));
            EXPECT_EQ(d.alarm->detail, QStringLiteral("alg1")); // no error text: the algorithm's name
        }
        // Without this hand-over each 7 would look new and the count would be 3.
        ctx.lastDepalletizingAlarmCode = d.alarmCode;
    }
    EXPECT_EQ(alarms, 2);

    // the re-render never alarms
    ctx = contextOf(1);
    // The context was rebuilt, so no earlier code is remembered and the alarm is held back by
    // fresh alone.
    ctx.fresh = false;
    EXPECT_FALSE(decideResultDisplay(recordOf(1, "{}", 7), ctx).alarm);
}

// Numbers beyond int from a center: a code that is not 0 fails with its own text, a slot state that does not fit
// counts as unknown, and ids and indexes read as sent; none is ever wrapped into a smaller number.
TEST(ResultDisplay, NumbersBeyondIntAreNeverWrapped) {
    // An unrotated pose whose translation sits in elements 12 to 14, hence X=1.0, Y=2.0, Z=3.0 and
    // RZ=0.0° in the expected text.
    const std::string pose = "[1,0,0,0, 0,1,0,0, 0,0,1,0, 1,2,3,1]";
    // Cut to 32 bits, these would turn into plausible values: 4294967296 into 0 (success, or an
    // empty slot), 4294967297 into 1, 18446744073709551615 into -1, and -2147483649 into
    // 2147483647. 9223372036854775808 is one more than a signed 64-bit integer can hold.
    for (const std::string sent : {"4294967296", "4294967297", "9223372036854775808", "18446744073709551615",
                                   "-2147483649"}) {
        SCOPED_TRACE(sent);
        const QString code = QString::fromStdString(sent);

        ResultDisplayContext depalletizing = contextOf(1);
        const ResultDisplay d = decideResultDisplay(recordOf(1, R"({"ret_code":)" + sent + "}"), depalletizing);
        ASSERT_TRUE(d.banner && d.alarm);
        EXPECT_EQ(d.banner->level, 1);
        EXPECT_EQ(d.banner->text, QStringLiteral("算法提示 (ret=%1)").arg(code));
        EXPECT_EQ(d.alarm->title, d.banner->text);
        EXPECT_EQ(d.resultText, QStringLiteral("拆垛算法结果失败:ret_code=%1,算法返回失败").arg(code));
        // The remembered code has to keep the full number too, so that the same code sent again
        // compares equal and stays silent.
        depalletizing.lastDepalletizingAlarmCode = d.alarmCode;
        EXPECT_FALSE(decideResultDisplay(recordOf(1, R"({"ret_code":)" + sent + "}"), depalletizing).alarm);

        // The failure code may stand inside a region or beside "result" at the top; both must
        // reach the banner.
        for (const std::string &volume : {R"({"1":{"ret_code":)" + sent + R"(,"count":1}})",
                                          R"({"ret_code":)" + sent + R"(,"result":{"1":{"count":1}}})"}) {
            const ResultDisplay v = decideResultDisplay(recordOf(6, volume), contextOf(6));
            ASSERT_TRUE(v.banner) << volume;
            EXPECT_EQ(v.banner->level, 1) << volume;
            EXPECT_EQ(v.banner->text, QStringLiteral("体积检测失败 (ret=%1)").arg(code)) << volume;
        }

        ResultDisplayContext storage = contextOf(5);
        storage.configuredSlots = QStringList{"a", "b", "c"};
        // Slot a gives the number directly and slot b through "status"; both count as unknown.
        // Slot c is a real 0, so exactly one slot is empty. A wrapped 4294967296 would have made
        // it three.
        const ResultDisplay slotDisplay = decideResultDisplay(
            recordOf(5, R"({"a":)" + sent + R"(,"b":{"status":)" + sent + R"(},"c":{"status":0}})"), storage);
        ASSERT_TRUE(slotDisplay.banner);
        EXPECT_EQ(slotDisplay.banner->text, QStringLiteral("库位 3 个 · 空 1 / 占用 0 / 未对齐 0 / 边界 0 / 语义 0 / 未知 2"));

        // The display text leaves out negative numbers, so [-2147483649,3] reads "3". The
        // result_index below is printed with its sign.
        const bool negative = sent.front() == '-';
        EXPECT_EQ(jsonToDisplayText(json::parse("[" + sent + ",3]")), negative ? QStringLiteral("3") : code + "、3");
        const QString poses = depalletizingResultText(
            json::parse(R"({"results":[{"matrix":)" + pose + R"(,"result_index":)" + sent + "}]}"));
        EXPECT_EQ(poses, QStringLiteral("共 1 个软包\n#%1  X=1.0  Y=2.0  Z=3.0  RZ=0.0°").arg(code));
    }
    // a code of exactly 0, in any spelling of a number, is success
    for (const char *zero : {R"({"ret_code":0,"results":[]})", R"({"ret_code":-0.0,"results":[]})"}) {
        const ResultDisplay d = decideResultDisplay(recordOf(1, zero), contextOf(1));
        ASSERT_TRUE(d.banner) << zero;
        EXPECT_EQ(d.banner->text, QStringLiteral("运行正常")) << zero;
    }
}

TEST(ResultDisplay, StorageResultReplacesTheMapsAndCountsConfiguredSlots) {
    ResultDisplayContext ctx = contextOf(5, 1); // filtered away from the view, still read
    ctx.configuredSlots = QStringList{"a", "b", "c"};
    // Slot a is empty, and b is occupied with quality 2, which counts as not aligned. c is
    // configured but not in the record, so it is unknown. z is in the record but not configured,
    // so it is not counted.
    const ResultDisplay d =
        decideResultDisplay(recordOf(5, R"({"a":{"status":0},"b":{"status":1,"quality":2},"z":true})"), ctx);
    EXPECT_TRUE(d.replaceSlotMaps);
    EXPECT_TRUE(d.refreshStockMonitor && d.refreshSlotList);
    EXPECT_EQ(d.text, ResultDisplay::Text::Unchanged);
    ASSERT_TRUE(d.banner);
    EXPECT_EQ(d.banner->text, QStringLiteral("库位 3 个 · 空 1 / 占用 1 / 未对齐 1 / 边界 0 / 语义 0 / 未知 1"));

    // A storage result that is not an object still replaces the maps, with empty ones, so old slot
    // states do not linger. The stock monitor is not refreshed for it.
    const ResultDisplay notObject = decideResultDisplay(recordOf(5, "[1]"), ctx);
    EXPECT_TRUE(notObject.replaceSlotMaps);
    EXPECT_TRUE(notObject.slotResult.codes.isEmpty());
    EXPECT_FALSE(notObject.refreshStockMonitor);

    // a storage result while another algorithm is current still fills the maps, but sets no banner
    const ResultDisplay other = decideResultDisplay(recordOf(5, R"({"a":1})"), contextOf(1));
    EXPECT_TRUE(other.replaceSlotMaps);
    EXPECT_FALSE(other.banner);
}

TEST(ResultDisplay, ReRenderKeepsForeignBannersAndMaps) {
    ResultDisplayContext ctx = contextOf(5);
    ctx.fresh = false;
    ctx.configuredSlots = QStringList{"a"};
    ctx.storedSlotCodes = {{"a", 4}};
    // A re-render may replace a banner set by results, but not one that the health check owns.
    ctx.bannerOwner = kBannerOwnerHealth;
    ResultDisplay d = decideResultDisplay(recordOf(5, R"({"a":0})"), ctx);
    EXPECT_FALSE(d.replaceSlotMaps);
    EXPECT_FALSE(d.banner);
    EXPECT_TRUE(d.refreshStockMonitor);
    EXPECT_TRUE(d.logLine.isEmpty());

    ctx.bannerOwner = kBannerOwnerResults;
    d = decideResultDisplay(recordOf(5, R"({"a":0})"), ctx);
    ASSERT_TRUE(d.banner);
    // Stored code 4 means boundary, whereas the record's 0 would have been counted as empty.
    EXPECT_TRUE(d.banner->text.contains(QStringLiteral("边界 1"))); // the stored codes, not the record's

    ResultDisplayContext picking = contextOf(4);
    picking.fresh = false;
    EXPECT_EQ(decideResultDisplay(recordOf(4, "{}"), picking).text, ResultDisplay::Text::Unchanged);
}

TEST(ResultDisplay, VolumeTableRows) {
    // The first box has sides 1, 2 and 3, hence volume 6. The second has just a centre, so its
    // volume is 0. The third has ten elements: element 8 gives volume 0 in place of 1*1*1, and
    // element 9 gives the real volume 7.
    const VolumeResult volume =
        parseVolumeResult(R"({"1":{"VX":[[0,0,0,1,2,3],[0,0,0],[0,0,0,1,1,1,0,0,0,7]]},"2":{"VX":[[0,0,0,2,2,2]]}})", 0, "");
    const std::vector<VolumeTableRow> rows = volumeTableRows(volume);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].label, QStringLiteral("区域 1 / #1"));
    // Box numbers and colours start again in each region, so the first box of region 2 is #1 and
    // has the same colour as the first box of region 1.
    EXPECT_EQ(rows[3].label, QStringLiteral("区域 2 / #1"));
    EXPECT_EQ(volumeBoxColor(rows[0].colorIndex), QColor("#FF2040"));
    EXPECT_EQ(volumeBoxColor(rows[3].colorIndex), QColor("#FF2040"));
    EXPECT_EQ(rows[0].volume, 6);
    EXPECT_EQ(rows[1].volume, 0);
    EXPECT_EQ(rows[2].volume, 0); // element 8 read as the volume
    EXPECT_EQ(rows[2].realVolume, 7);
    EXPECT_EQ(volumeBoxColor(11), QColor("#FFD700"));
    EXPECT_EQ(volumeTableHeight(20, 0, 24), 48);
    EXPECT_EQ(volumeTableHeight(20, 30, 24), 208);
}

TEST(ResultDisplay, DemoScenes) {
    EXPECT_EQ(demoScene(2).banner.level, 2);
    EXPECT_EQ(demoScene(1).alarm.title, QStringLiteral("演示·提示"));
    EXPECT_EQ(demoScene(7).banner.text, QStringLiteral("演示 · 运行正常"));
}

// Created and initialized default to true, which makes the error code the sole sign of trouble
// unless a test says otherwise.
gt::AlgorithmRuntimeStatus statusOf(int type, int code, const std::string &error = {}, bool created = true,
                                     bool initialized = true) {
    gt::AlgorithmRuntimeStatus s;
    s.algorithm_type = type;
    s.last_error_code = code;
    s.last_error = error;
    s.created = created;
    s.initialized = initialized;
    return s;
}

TEST(AlgorithmErrorReports, OneErrorAndOneRecoveryPerChange) {
    AlgorithmErrorReports reports;
    const AlgorithmErrorReports::Texts texts{[](int t) { return QStringLiteral("alg%1").arg(t); }, {}};
    std::vector<QString> lines;
    int alarms = 0;
    // The sequence yields nothing, an error, nothing, then a recovery. The recovery has a log line
    // but no alarm. The entry of type 0 with code 99 is in each call and is never reported.
    for (int code : {0, 12, 12, 0}) {
        for (const auto &r : reports.apply({statusOf(5, code), statusOf(0, 99)}, texts)) {
            lines.push_back(r.logLine);
            alarms += r.alarm.has_value();
        }
    }
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], QStringLiteral("[ERR] 算法运行报错:alg5 (code=12) — 未提供原因"));
    EXPECT_EQ(lines[1], QStringLiteral("[INFO] 算法已恢复正常:alg5"));
    EXPECT_EQ(alarms, 1);

    // 12 on group A, then group B selected: B's 12 is reported again
    reports.apply({statusOf(5, 12)}, texts);
    // Codes are remembered per algorithm type, not per group, so without the reset the second 12
    // would count as a repeat.
    reports.reset();
    EXPECT_EQ(reports.apply({statusOf(5, 12)}, texts).size(), 1u);
}

TEST(AlgorithmErrorReports, KindAndReason) {
    AlgorithmErrorReports reports;
    AlgorithmErrorReports::Texts texts{[](int) { return QStringLiteral("n"); },
                                       [](int code) { return code == 7 ? QStringLiteral("docking 7") : QString(); }};
    // An algorithm that was not created and one that was not initialized get their own titles. For
    // type 3 the docking text for code 7 takes the place of the general "algorithm run failed".
    auto r = reports.apply({statusOf(1, 3, "x", false), statusOf(2, 3, "y", true, false),
                            statusOf(3, 7, "algorithm run failed"), statusOf(4, 8, "algorithm setImage failed")},
                           texts);
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].alarm->title, QStringLiteral("算法不可用"));
    EXPECT_EQ(r[1].alarm->title, QStringLiteral("算法初始化失败"));
    EXPECT_EQ(r[2].alarm->detail, QStringLiteral("n — docking 7"));
    EXPECT_EQ(r[2].alarm->level, 2);
    EXPECT_FALSE(r[3].alarm->detail.contains(QStringLiteral("docking"))); // only the docking algorithm's codes
}

} // namespace

#include "live/ResultsState.h"

namespace {

TEST(ResultsState, AlarmsComeBackAfterAGroupChange) {
    ResultsState state;
    const AlgorithmErrorReports::Texts texts{[](int) { return QStringLiteral("n"); }, {}};
    gt::AlgorithmRuntimeStatus error;
    error.algorithm_type = 5;
    error.created = error.initialized = true;
    error.last_error_code = 12;
    // The first fetch reports 12 and the second stays silent, though the status itself remains
    // stored under type 5.
    EXPECT_EQ(state.statusFetched({error}, texts).size(), 1u);
    EXPECT_TRUE(state.statusFetched({error}, texts).empty());
    EXPECT_EQ(state.algorithmRuntimeStatus.count(5), 1u);

    ResultDisplay d = decideResultDisplay(recordOf(1, "{}", 7), contextOf(1));
    // applyDisplay() is what carries the alarm code forward here, the step that the tests above do
    // by hand.
    state.applyDisplay(d);
    EXPECT_EQ(state.lastDepalletizingAlarmCode, 7);

    state.groupSelected();
    EXPECT_EQ(state.lastDepalletizingAlarmCode, 0);
    EXPECT_EQ(state.statusFetched({error}, texts).size(), 1u); // 12 on the new group is reported again
    // A connection reset also empties the stored statuses, and the same error is then reported
    // once more.
    state.connectionReset();
    EXPECT_TRUE(state.algorithmRuntimeStatus.empty());
    EXPECT_EQ(state.statusFetched({error}, texts).size(), 1u);
}

} // namespace
