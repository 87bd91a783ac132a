/*
 * Feeds small JSON literals and plain numbers to the text builders and compares what comes back
 * with the exact strings shown to the user. Volume text goes through two stages: the raw reply is
 * parsed into a VolumeResult, then turned into a one-line summary or a multi-line report.
 * Depalletizing and object-table text is built straight from a json value. Many inputs are broken
 * on purpose, so the expected strings also pin down the fallback for missing, malformed or partial
 * data.
 */
#include "live/ResultTexts.h"

#include <gtest/gtest.h>

using namespace rq6ui;

namespace {

// The defaults stand for a call that returned 0 with no error, so a failure in the text then comes
// from the JSON itself.
VolumeResult volumeOf(const char *text, int code = 0, const std::string &error = {}) {
    return parseVolumeResult(text, code, error);
}

TEST(ResultTexts, ShortNumbers) {
    // One decimal at most, and a trailing ".0" is dropped: 12.04 gives "12", 1234.567 gives
    // "1234.6". A value that rounds to zero must lose its sign too, so -0.01 is "0" and not "-0".
    const std::pair<double, const char *> cases[] = {
        {12.04, "12"}, {12.96, "13"}, {7.5, "7.5"}, {-0.01, "0"}, {1234.567, "1234.6"}, {2000, "2000"}, {-3.3, "-3.3"}};
    for (const auto &[value, text] : cases) EXPECT_EQ(shortNumberText(value), QString::fromUtf8(text)) << value;
}

TEST(ResultTexts, VolumeSummary) {
    EXPECT_EQ(volumeSummaryText(volumeOf("{")), QStringLiteral("未解析到体积检测结果"));
    // Objects are counted from the VX array where there is one and from count otherwise: 2 entries
    // in region 1 plus 3 in region 2 make 5.
    EXPECT_EQ(volumeSummaryText(volumeOf(R"({"1":{"VX":[[1,2,3],[1,2,3]]},"2":{"count":3}})")),
              QStringLiteral("体积检测结果：区域 2 个，物体 5 个"));
    const QString failed = volumeResultText(volumeOf("{", 5, "timeout"));
    EXPECT_TRUE(failed.startsWith(QStringLiteral("体积检测失败 (ret=5)："))) << failed.toStdString();
    EXPECT_FALSE(failed.contains(QLatin1Char('\n')));
}

TEST(ResultTexts, VolumeLinesPerBox) {
    // The call's own code is 0 here; the ret_code of 4 inside region 2 is what turns the heading
    // into a failure. The three boxes cover a measured volume (1234567 mm³ / 1000 = 1234.6 cm³),
    // no dimensions at all, and a volume worked out from the sides (10 × 10 × 20 = 2000 mm³ = 2
    // cm³).
    const QString text = volumeResultText(volumeOf(R"({"result":{"2":{"ret_code":4,"VX":[
        {"l":100.02,"w":50,"h":7.5,"real_volume_mm3":1234567,"cx":1,"cy":2,"cz":3,"angle":12.96},
        {"cx":1,"cy":2,"cz":3},
        {"l":10,"w":10,"h":20}]}}})"));
    const QStringList lines = text.split(QLatin1Char('\n'));
    const QStringList expected{
        QStringLiteral("体积检测失败 (ret=4)"),
        QStringLiteral("区域 2：3 个物体 (ret=4)"),
        QStringLiteral("  #1  长 100 × 宽 50 × 高 7.5 mm  真实体积 1234.6 cm³"),
        QStringLiteral("      中心 (1, 2, 3) mm  角度 13°"),
        QStringLiteral("  #2"),
        QStringLiteral("      中心 (1, 2, 3) mm"),
        QStringLiteral("  #3  长 10 × 宽 10 × 高 20 mm  包围盒体积 2 cm³"),
    };
    EXPECT_EQ(lines, expected);
}

TEST(ResultTexts, RegionNamesAreNotPlaceholders) {
    // QString::arg replaces markers such as %2, so a region name inserted by one arg call could be
    // overwritten by the next. The name has to come through literally.
    const QString text = volumeResultText(volumeOf(R"({"%2":{"count":1}})"));
    EXPECT_TRUE(text.contains(QStringLiteral("区域 %2：1 个物体"))) << text.toStdString();
}

TEST(ResultTexts, Depalletizing) {
    EXPECT_TRUE(depalletizingResultText(parseResultJson("nope")).isEmpty());
    EXPECT_EQ(depalletizingResultText(json::parse(R"({"results":[]})")), QStringLiteral("共 0 个软包"));
    EXPECT_EQ(depalletizingResultText(json::parse(R"({"ret_code":3})")),
              QStringLiteral("拆垛算法结果失败:ret_code=3,算法返回失败"));
    EXPECT_EQ(depalletizingResultText(json::parse(R"({"other":1})")), QStringLiteral("未识别到拆垛算法结果"));
    EXPECT_EQ(depalletizingResultText(json::array()), QStringLiteral("未识别到拆垛算法结果"));

    // Matrices are flat lists of 16 with the translation at positions 12 to 14. In the first, the
    // leading column (0, 1) gives atan2(1, 0) = 90°. The third has only 12 numbers and is dropped,
    // leaving 3 of 4 entries. The last takes its number from result_index, and its length without
    // a width prints no size.
    const json document = json::parse(R"({"results":[
        [0,1,0,0, -1,0,0,0, 0,0,1,0, 10.25,20,30,1],
        {"rot_matrix":[1,0,0,0, 0,1,0,0, 0,0,1,0, 1,2,3,1],"length":400.4,"width_3d":300},
        {"matrix":[1,0,0,0, 0,1,0,0, 0,0,1,0]},
        {"matrix":[1,0,0,0, 0,1,0,0, 0,0,1,0, 1,2,3,1],"result_index":9,"length":5}
    ]})");
    const QStringList expected{
        QStringLiteral("共 3 个软包"),
        QStringLiteral("#0  X=10.3  Y=20.0  Z=30.0  RZ=90.0°"),
        QStringLiteral("#1  X=1.0  Y=2.0  Z=3.0  RZ=0.0°  L=400  W=300"),
        QStringLiteral("#9  X=1.0  Y=2.0  Z=3.0  RZ=0.0°"),
    };
    EXPECT_EQ(depalletizingResultText(document).split(QLatin1Char('\n')), expected);
}

TEST(ResultTexts, SlotObjectTable) {
    EXPECT_EQ(formatObjectDetailTable(false, 1, json::parse(R"({"count":0})"), true, true, true),
              QStringLiteral("未检出物体"));
    EXPECT_EQ(formatObjectDetailTable(false, 1, json::parse(R"({"count":2,"detail__info":[]})"), true, true, true),
              QStringLiteral("暂无有效结果"));

    // Positions 3 to 5 of a row are the sides and position 6 is the angle. The angle is shown
    // unsigned, as the distance from a quarter turn: 100 becomes 10, -44 becomes 44 and 135
    // becomes 45. Only the first semantic entry is a list, so the second object has a dash for its
    // category.
    const json status = json::parse(R"({"semantic":[[3],7],"detail__info":[
        [0,0,0,100,200.26,30,100],[0,0,0,1,2,3,-44],[0,0,0,1,"x"],"text",[0,0,0,0,0,0,135]]})");
    const QString html = formatObjectDetailTable(false, 1, status, true, true, true);
    EXPECT_TRUE(html.startsWith(QStringLiteral(
        "<table width='100%' cellspacing='0' cellpadding='4'><tr><th>物体</th><th>类别 ID</th>"
        "<th>长 × 宽 × 高（mm）</th><th>偏角（°）</th></tr>")));
    EXPECT_TRUE(html.contains(QStringLiteral("<tr><td align='center'>1</td><td align='center'>3</td>"
                                             "<td align='center'>100 × 200.3 × 30</td><td align='center'>10</td></tr>")))
        << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("<td align='center'>—</td><td align='center'>1 × 2 × 3</td>"
                                             "<td align='center'>44</td>")));
    EXPECT_TRUE(html.contains(QStringLiteral("<td align='center'>1 × — × —</td><td align='center'>—</td>")));
    EXPECT_TRUE(html.contains(QStringLiteral("<td align='center'>45</td></tr></table>")));

    const QString merged = formatObjectDetailTable(true, 2, status, false, false, false);
    // Short and non-array entries still take a row, hence five merged cells for five details.
    EXPECT_EQ(merged.count(QStringLiteral("<td align='center'>合并</td>")), 5);
    EXPECT_TRUE(formatObjectDetailTable(true, 0, status, false, false, false)
                    .contains(QStringLiteral("<td align='center'>5</td>")));
}

TEST(ResultTexts, CategoryIds) {
    // Repeats collapse and one level of nesting is opened. The negative number, the string, the
    // fraction and the doubly nested 8 are left out, so only 3 and 5 remain.
    EXPECT_EQ(jsonToDisplayText(json::parse(R"([3,3,[5,-1],"7",2.5,[[8]]])")), QStringLiteral("3、5"));
    EXPECT_EQ(jsonToDisplayText(json(3)), QStringLiteral("—"));
    EXPECT_EQ(jsonToDisplayText(json::array()), QStringLiteral("—"));
}

} // namespace
