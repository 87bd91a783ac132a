// The docking result monitor offscreen: levels, summaries, cards and a language switch.

#include "app/TranslationTestEnvironment.h"

#include "app/i18n/LanguageManager.h"
#include "app/i18n/Placeholders.h"
#include "pages/docking/BerthwiseTexts.h"
#include "pages/docking/Rq6BerthwiseMonitor.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

using namespace rq6ui;

namespace {

// The placeholder %1 has to appear in each language of a row, because the text is translated first
// and filled afterwards.
const FixtureText kTexts[] = {
    {"托盘 %1", "Pallet %1", "パレット %1"},
    {"有效", "Valid", "有効"},
    {"距离过远", "Too far", "遠すぎ"},
    {"横向超出范围", "Lateral out of range", "横方向範囲外"},
    {"有下梁", "Closed (bottom beam)", "下桁あり"},
    {"位置 mm", "Position mm", "位置 mm"},
    {"姿态 °", "Attitude °", "姿勢 °"},
};

// The lookup uses the language in force at the moment of the call. An expected text must therefore
// be made after the language switch it belongs to.
QString tr(const char *source) {
    return LanguageManager::translate(QString::fromUtf8(source));
}

// The source with its open placeholder is the lookup key, so filling comes last: "托盘 %1" with "01"
// gives "托盘 01" in Chinese and "Pallet 01" in English. Filling first would produce a key no table
// holds.
QString fill(const char *source, const QStringList &arguments) {
    return fillPlaceholders(tr(source), arguments);
}

// The search goes through nested widgets and includes hidden labels, so a text found here exists
// on the card but is not proved visible.
QStringList labelTexts(const QWidget *card) {
    QStringList texts;
    for (const QLabel *label : card->findChildren<QLabel *>()) texts << label->text();
    return texts;
}

} // namespace

TEST(BerthwiseMonitor, LevelsAndSummaries) {
    struct Case {
        const char *name;
        std::string text;
        int code;
        int level;
        QString summary;
        int valid, faulty;
    };
    // The level is 0 only when the pallets are all valid and no code reports a fault. An algorithm
    // code passed beside the text, here 4, gives level 2, while a negative or positive ret_code
    // inside the text gives level 1. With ret_code 5 and one valid pallet the summary still counts
    // that pallet, though the level is 1.
    const Case cases[] = {
        {"empty text", "", 0, 1, tr("未检测到托盘"), 0, 0},
        {"code 4", "", 4, 2, fill("托盘算法返回码 %1：%2", {"4", tr("未定义的托盘算法返回码")}), 0, 0},
        {"no pallet code", R"({"ret_code":-1002,"pallets":[]})", 0, 1, tr("未检测到托盘"), 0, 0},
        {"overall depth", R"({"ret_code":-1203})", 0, 1, tr("深度无效"), 0, 0},
        {"valid and far", R"({"pallets":[{"ret_code":0},{"instance_id":1,"ret_code":-21}]})", 0, 1,
         fill("定位完成 · %1 个有效，%2 个异常", {"1", "1"}), 1, 1},
        {"all valid", R"({"pallets":[{"ret_code":0},{"instance_id":1,"ret_code":0}]})", 0, 0,
         fill("定位完成 · %1 个有效", {"2"}), 2, 0},
        {"overall fault with pallets", R"({"ret_code":5,"pallets":[{"ret_code":0}]})", 0, 1,
         fill("定位完成 · %1 个有效", {"1"}), 1, 0},
    };
    // One monitor takes all cases in turn, so each case also proves that nothing of the previous
    // result is left in the level, summary or counts.
    Rq6BerthwiseMonitor monitor;
    // -1 stands for no result so far, which differs from level 1 for a result without pallets.
    EXPECT_EQ(monitor.statusLevel(), -1);
    EXPECT_EQ(monitor.summaryText(), tr("等待托盘定位结果"));
    for (const Case &c : cases) {
        monitor.setResult(c.text, c.code, "");
        EXPECT_EQ(monitor.statusLevel(), c.level) << c.name;
        EXPECT_EQ(monitor.summaryText(), c.summary) << c.name;
        EXPECT_EQ(monitor.invalidPalletCount(), c.faulty) << c.name;
        // The count label names both numbers even when they are zero, whereas the summary drops
        // its second part when no pallet is faulty. Two valid pallets give "2 个有效 · 0 个异常" here
        // and "定位完成 · 2 个有效" there.
        EXPECT_EQ(monitor.findChild<QLabel *>(QStringLiteral("berthwiseResultCount"))->text(),
                  fill("%1 个有效 · %2 个异常", {QString::number(c.valid), QString::number(c.faulty)}))
            << c.name;
    }
    // Clearing is not the same as setting an empty result: it returns to level -1 and the waiting
    // text, while an empty text reports that no pallet was detected.
    monitor.clearResult();
    EXPECT_EQ(monitor.statusLevel(), -1);
    auto *empty = monitor.findChild<QLabel *>(QStringLiteral("berthwiseEmptyState"));
    EXPECT_EQ(empty->text(), tr("等待托盘定位结果"));
    EXPECT_EQ(empty->property("resultState").toString(), QStringLiteral("waiting"));
    EXPECT_TRUE(monitor.findChildren<QFrame *>(QRegularExpression("^berthwiseResultCard_")).isEmpty());
}

TEST(BerthwiseMonitor, CardsShowDeviceTextsAsSent) {
    Rq6BerthwiseMonitor monitor;
    // The first pallet has a padded, mixed-case type and a pose with only x and yaw; the second
    // carries markup in both of its texts and no pose or load at all.
    monitor.setResult(R"({"pallets":[
        {"instance_id":0,"ret_code":0,"pallet_type":"  Closed_Pallet ","camera_pose":{"x":1234.56,"yaw":-3},
         "pallet":{"is_onload":true}},
        {"instance_id":11,"ret_code":-21,"error_str":"<b>far</b>","pallet_type":"<b>x</b>"}]})",
                      0, "");
    // The object name carries instance_id unchanged, while the visible number is one higher and
    // padded to two digits: id 0 shows as 01 and id 11 as 12.
    auto *first = monitor.findChild<QFrame *>(QStringLiteral("berthwiseResultCard_0"));
    auto *second = monitor.findChild<QFrame *>(QStringLiteral("berthwiseResultCard_11"));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->property("resultState").toString(), QStringLiteral("valid"));
    EXPECT_EQ(second->property("resultState").toString(), QStringLiteral("error"));

    const QStringList a = labelTexts(first);
    EXPECT_TRUE(a.contains(fill("托盘 %1", {"01"})));
    // The type "  Closed_Pallet " is still recognised, so surrounding blanks and letter case do
    // not matter.
    EXPECT_TRUE(a.contains(tr("有下梁")));
    // Pose values are shown with one decimal, so 1234.56 becomes 1234.6 and -3 becomes -3.0. The
    // missing y gets a dash rather than a zero, which would look like a measured value.
    EXPECT_TRUE(a.contains(QStringLiteral("X  1234.6")));
    EXPECT_TRUE(a.contains(QStringLiteral("Y  —")));
    EXPECT_TRUE(a.contains(QStringLiteral("Yaw  -3.0")));
    EXPECT_TRUE(a.contains(tr("负载：有载")));

    const QStringList b = labelTexts(second);
    EXPECT_TRUE(b.contains(fill("托盘 %1", {"12"})));
    EXPECT_TRUE(b.contains(tr("距离过远")));
    EXPECT_TRUE(b.contains(tr("负载：未知")));
    // The checks inside this loop run only for labels with a matching text; the contains() checks
    // on b make sure that both labels exist. The label shows markup literally as plain text. A
    // tool tip has no such format setting and Qt detects rich text in it, so the error text has to
    // be escaped there.
    for (const QLabel *label : second->findChildren<QLabel *>()) {
        if (label->text() == QStringLiteral("<b>x</b>")) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        }
        if (label->text() == tr("距离过远")) {
            EXPECT_TRUE(label->toolTip().contains(QStringLiteral("&lt;b&gt;far")));
        }
    }
    EXPECT_TRUE(b.contains(QStringLiteral("<b>x</b>")));
    // A type without a known text is passed through as it came, and a blank one gets the text for
    // an unknown type.
    EXPECT_EQ(palletKindText(QStringLiteral("euro")), QStringLiteral("euro"));
    EXPECT_EQ(palletKindText(QStringLiteral(" ")), tr("类型未知"));
}

TEST(BerthwiseMonitor, ANewResultReusesTheCardsAndRewritesThem) {
    Rq6BerthwiseMonitor monitor;
    // Sorting by address makes the comparison one of widget identity, independent of the order in
    // which the search finds them.
    const auto cards = [&] {
        QList<QFrame *> found = monitor.findChildren<QFrame *>(QRegularExpression("^berthwiseResultCard_"));
        std::sort(found.begin(), found.end());
        return found;
    };
    // The labels are collected across all cards, so a label rebuilt inside a kept card would show
    // up as a difference.
    const auto labelsOf = [&] {
        QList<QLabel *> found;
        for (QFrame *card : cards()) found += card->findChildren<QLabel *>();
        std::sort(found.begin(), found.end());
        return found;
    };
    monitor.setResult(R"({"pallets":[{"instance_id":0,"ret_code":0,"camera_pose":{"x":10},"pallet":{"is_onload":true}},
        {"instance_id":1,"ret_code":-21,"error_str":"far"}]})", 0, "");
    // These pointers are taken before the second result and compared after it. The two pallets
    // swap states at the same time: the first goes from valid to faulty, the second from faulty to
    // valid.
    const QList<QFrame *> before = cards();
    const QList<QLabel *> labelsBefore = labelsOf();
    ASSERT_EQ(before.size(), 2);

    // Same number of pallets, other ids and states: the same widgets with what the new result says.
    monitor.setResult(R"({"pallets":[{"instance_id":4,"ret_code":-21,"error_str":"near"},
        {"instance_id":1,"ret_code":0,"camera_pose":{"x":20}}]})", 0, "");
    EXPECT_EQ(cards(), before);
    EXPECT_EQ(labelsOf(), labelsBefore);
    auto *first = monitor.findChild<QFrame *>(QStringLiteral("berthwiseResultCard_4"));
    auto *second = monitor.findChild<QFrame *>(QStringLiteral("berthwiseResultCard_1"));
    ASSERT_TRUE(first && second);
    // A reused card must also take the name of its new pallet. If the old name stayed, a lookup by
    // id would return the wrong card.
    EXPECT_FALSE(monitor.findChild<QFrame *>(QStringLiteral("berthwiseResultCard_0")));
    EXPECT_EQ(first->property("resultState").toString(), QStringLiteral("error"));
    EXPECT_EQ(second->property("resultState").toString(), QStringLiteral("valid"));
    EXPECT_TRUE(labelTexts(first).contains(fill("托盘 %1", {"05"})));
    // The id is part of the names of inner labels too, so these have to be renamed together with
    // the card.
    EXPECT_TRUE(first->findChild<QLabel *>(QStringLiteral("berthwiseLoad_4")));
    const QStringList b = labelTexts(second);
    EXPECT_TRUE(b.contains(QStringLiteral("X  20.0")));
    EXPECT_TRUE(b.contains(tr("负载：未知"))) << "the load of the earlier pallet is gone";
    // The widget in this place may have shown a fault before, so its tool tip and role must be
    // reset, not just its text.
    for (const QLabel *label : second->findChildren<QLabel *>()) {
        EXPECT_TRUE(label->toolTip().isEmpty()) << "a valid pallet keeps no fault tip: " << label->toolTip().toStdString();
        if (label->text() == tr("有效")) {
            EXPECT_EQ(label->property("role").toString(), QStringLiteral("berthwiseStateOk"));
        }
    }
    for (const QLabel *label : first->findChildren<QLabel *>()) {
        if (label->text() == tr("距离过远")) {
            EXPECT_TRUE(label->toolTip().contains(QStringLiteral("near")));
        }
    }

    // Fewer pallets keep the first cards; none shows the empty state; more again add cards.
    monitor.setResult(R"({"pallets":[{"instance_id":0,"ret_code":0}]})", 0, "");
    // No events are processed between setResult and this count, so a surplus card must drop out of
    // the search within the call itself; one merely waiting for deferred deletion under its old
    // name would still be counted.
    ASSERT_EQ(cards().size(), 1);
    EXPECT_TRUE(before.contains(cards().first()));
    monitor.setResult("", 0, "");
    EXPECT_TRUE(cards().isEmpty());
    // The monitor is not shown in this test, so isVisible() would be false in any case;
    // isVisibleTo leaves the monitor's own state out.
    EXPECT_TRUE(monitor.findChild<QLabel *>(QStringLiteral("berthwiseEmptyState"))->isVisibleTo(&monitor));
    monitor.setResult(R"({"pallets":[{"instance_id":0,"ret_code":0},{"instance_id":1,"ret_code":0}]})", 0, "");
    EXPECT_EQ(cards().size(), 2);
    EXPECT_FALSE(monitor.findChild<QLabel *>(QStringLiteral("berthwiseEmptyState"))->isVisibleTo(&monitor));
}

// In a dock at its narrowest the cards show every value and the state whole, with nothing to scroll sideways to.
TEST(BerthwiseMonitor, CardsFitANarrowDock) {
    LanguageManager::instance().setLanguage(QStringLiteral("en-US"));
    Rq6BerthwiseMonitor monitor;
    // The first pallet has wide values throughout, with a sign, up to four digits and a decimal,
    // together with one of the longer state texts.
    monitor.setResult(R"({"pallets":[
        {"instance_id":0,"ret_code":-22,"pallet_type":"closed_pallet",
         "camera_pose":{"x":-1234.5,"y":-1234.5,"z":-1234.5,"roll":-179.9,"pitch":-179.9,"yaw":-179.9}},
        {"instance_id":1,"ret_code":0,"pallet_type":"closed_pallet","camera_pose":{"x":12.5,"yaw":-3}}]})",
                      0, "");
    monitor.resize(320, 480);
    monitor.show();
    // Geometry is settled only after the window is up, so the measurements below wait for it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&monitor));
    auto *scroll = monitor.findChild<QScrollArea *>(QStringLiteral("berthwiseResultScroll"));
    ASSERT_NE(scroll, nullptr);
    // Rearranging the cards can take several rounds of events, so the width is polled for up to
    // five seconds instead of being read once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return scroll->widget()->width() <= scroll->viewport()->width(); }, 5000))
        << scroll->widget()->width() << " in " << scroll->viewport()->width();
    auto *card = monitor.findChild<QFrame *>(QStringLiteral("berthwiseResultCard_0"));
    ASSERT_NE(card, nullptr);
    for (const QLabel *label : card->findChildren<QLabel *>()) {
        if (!label->isVisible()) continue;
        const QString shown = label->text();
        EXPECT_TRUE(card->rect().contains(label->geometry())) << shown.toStdString();
        // Only the kind may give way, ending in "…" with its whole text as its tool tip.
        // A value may go under its caption, on lines of its own.
        if (label->wordWrap()) {
            EXPECT_LE(label->heightForWidth(label->width()), label->height() + 1) << shown.toStdString();
            continue;
        }
        // A text counts as shortened if it is wider than its label or already ends in an ellipsis.
        // Such a label must have the full kind as its tool tip, so a shortened value or state
        // fails here.
        const bool cut = label->fontMetrics().horizontalAdvance(shown) > label->contentsRect().width() + 1;
        if (cut || shown.endsWith(QChar(0x2026))) {
            EXPECT_EQ(label->toolTip(), tr("有下梁")) << shown.toStdString();
        }
    }
    LanguageManager::instance().setLanguage(QStringLiteral("zh-CN"));
}

TEST(BerthwiseMonitor, LanguageSwitchRebuildsTheCards) {
    Rq6BerthwiseMonitor monitor;
    monitor.setResult(R"({"pallets":[{"instance_id":0,"ret_code":0}]})", 0, "");
    LanguageManager::instance().setLanguage(QStringLiteral("en-US"));
    // The texts are copied before the language goes back, because the switch changes what the
    // cards show.
    const QStringList english = labelTexts(monitor.findChild<QFrame *>(QStringLiteral("berthwiseResultCard_0")));
    LanguageManager::instance().setLanguage(QStringLiteral("zh-CN"));
    EXPECT_TRUE(english.contains(QStringLiteral("Pallet 01")));
    EXPECT_TRUE(english.contains(QStringLiteral("Valid")));
    // The card is looked up again instead of reusing an earlier pointer, which the switch may have
    // left dangling.
    const QStringList chinese = labelTexts(monitor.findChild<QFrame *>(QStringLiteral("berthwiseResultCard_0")));
    EXPECT_TRUE(chinese.contains(QStringLiteral("托盘 01")));
}

TEST(BerthwiseMonitor, AlgorithmCodeTexts) {
    // Code 0 has no text, and neither has a negative code in the message function. A positive code
    // outside the known ones, such as 77, gets a general text instead.
    EXPECT_EQ(berthwiseAlgorithmCodeText(0), QString());
    EXPECT_EQ(berthwiseAlgorithmCodeMessage(-3), QString());
    EXPECT_EQ(berthwiseAlgorithmCodeText(3), tr("流程配置无效"));
    EXPECT_EQ(berthwiseAlgorithmCodeText(77), tr("未定义的托盘算法返回码"));
    // Several codes share one text, and neighbours can differ: -1206 is a depth fault but -1207 a
    // positioning fault. Replacing the single codes by ranges needs care at such edges.
    const struct {
        int code;
        const char *text;
    } states[] = {{0, "有效"},          {-1002, "未检测到托盘"}, {-1103, "轮廓无效"}, {-1, "深度无效"},
                  {-1206, "深度无效"},   {-1207, "定位异常"},     {-22, "横向超出范围"}, {-1502, "姿态异常"},
                  {-15, "结构不完整"},  {-1350, "结构不完整"},   {-1602, "结构不完整"}, {-1001, "推理失败"}};
    for (const auto &s : states) EXPECT_EQ(palletStateText(s.code), tr(s.text)) << s.code;
}

[[maybe_unused]] ::testing::Environment *const environment = ::testing::AddGlobalTestEnvironment(
    new TranslationTestEnvironment({"pages_docking_monitor_test", QStringLiteral("berthwise-monitor-test"), kTexts,
                                    int(sizeof(kTexts) / sizeof(kTexts[0])), QStringLiteral("zh-CN"), {}}));
