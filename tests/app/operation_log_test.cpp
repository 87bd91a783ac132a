/*
 * Checks how a log entry spreads to two text views, a footer label and an alarm list, using bare
 * widgets instead of a window. LogFixture owns the widgets and hands them to the log together with
 * callbacks, so the tests read results straight from the widgets. The origin of an entry decides
 * its path: answers to the user hold the footer and raise no alarm, program lines can raise one,
 * and measurements replace the earlier line of their kind. Time comes from two sources, a fixed
 * time of day for the stamps and a settable millisecond clock for the footer's hold.
 */
#include "app/OperationLog.h"

#include "app/i18n/BackendErrors.h"
#include "app/i18n/LanguageManager.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>

#include <gtest/gtest.h>

#include <memory>

using rq6ui::LogOrigin;
using rq6ui::OperationLog;

namespace {

QString tr(const char *source) {
    return LanguageManager::translate(QString::fromUtf8(source));
}

// The log's widgets without a window, and the depalletizing algorithm current unless a test changes it.
struct LogFixture {
    // The widgets are declared before `log` because its initialiser takes their addresses. Members
    // are destroyed in reverse order, so the log also goes before the widgets it points to.
    QPlainTextEdit logView, operationLogView;
    QLabel statusLog, banner;
    QListWidget alarmList;
    // The log asks for this through a callback, so a test can change the algorithm midway by
    // assigning a new number, without telling the log.
    int algorithmType = 1;
    int afterAppendCalls = 0;
    // The fixed time of day appears as 09:08:07.006 in the views and as 09:08:07 in the alarm
    // rows. The lambdas hold `this`, so the fixture must stay where it was built. Callbacks given
    // as {} are left unset.
    OperationLog log{{&logView, &operationLogView, &statusLog, &alarmList, &banner},
                     {[this] { return algorithmType; }, [](int type) { return QStringLiteral("算法%1").arg(type); },
                      [this] { ++afterAppendCalls; }, {}, {}, [] { return QTime(9, 8, 7, 6); }, {}}};
};

TEST(OperationLog, ATwoLineWarningGivesOneStatusLineTwoBlocksPerViewAndOneAmberAlarm) {
    LogFixture f;
    f.log.appendLog("[WARN] 第一行\n第二行", LogOrigin::Program);

    EXPECT_EQ(f.log.newestLine(), "[WARN] 第一行");
    EXPECT_EQ(f.statusLog.property("rq6_status_full_text").toString(), "[WARN] 第一行");
    EXPECT_EQ(f.statusLog.toolTip(), tr("最近操作：%1").arg("[WARN] 第一行") + "\n第二行")
        << "the footer shows the first line, its tool tip the whole entry";
    for (QPlainTextEdit *view : {&f.logView, &f.operationLogView}) {
        EXPECT_EQ(view->document()->blockCount(), 2);
        EXPECT_EQ(view->document()->firstBlock().text(), "09:08:07.006  [WARN] 第一行");
    }
    // The callback runs once per entry, not once per line: this entry has two lines.
    EXPECT_EQ(f.afterAppendCalls, 1);
    ASSERT_EQ(f.alarmList.count(), 1);
    // The alarm row keeps both lines, but swaps the [WARN] tag for a translated word between the
    // time and the text.
    EXPECT_EQ(f.alarmList.item(0)->text(), QStringLiteral("[09:08:07] %1 · 第一行\n第二行").arg(tr("警告")));
    EXPECT_EQ(f.alarmList.item(0)->foreground().color(), QColor("#FBBF24"));

    f.log.appendLog("[ERR] 坏了", LogOrigin::Program);
    ASSERT_EQ(f.alarmList.count(), 2);
    // Rows are inserted at the top, so the newest alarm is item 0 and the warning has moved to
    // item 1.
    EXPECT_EQ(f.alarmList.item(0)->text(), QStringLiteral("[09:08:07] %1 · 坏了").arg(tr("错误")));
    EXPECT_EQ(f.alarmList.item(0)->foreground().color(), QColor("#F87171"));

    f.algorithmType = 6;
    f.log.appendLog("[ERR] 别的算法", LogOrigin::Program);
    EXPECT_EQ(f.alarmList.count(), 2) << "only depalletizing mirrors alarms";
}

// The alarms are the center's and the link's: the answer to what the user did (a refusal, the edits kept) is read in
// the footer and the record, never listed among them.
TEST(OperationLog, TheAnswerToAUsersActionRaisesNoAlarm) {
    LogFixture f;
    // No origin is given here. Such an entry is treated as an answer to the user, so even a [WARN]
    // line adds no alarm row.
    f.log.appendLog("[WARN] 已保留尚未下发的参数修改；中台上的参数与之不同，下发后修改才会生效。");
    f.log.appendLog("[ERR] 权限不足", LogOrigin::UserAction);
    EXPECT_EQ(f.alarmList.count(), 0);
    EXPECT_EQ(f.log.newestLine(), "[ERR] 权限不足");
    f.log.appendLog("[WARN] 相机心跳中断,自动重连中", LogOrigin::Program);
    EXPECT_EQ(f.alarmList.count(), 1);
}

// After a change of language the window's own alarm rows are written in the new one, a center's text in them as it
// was sent; a row given as fixed words keeps them.
TEST(OperationLog, TheWindowsOwnAlarmRowsFollowTheLanguage) {
    LogFixture f;
    const QString sent = QStringLiteral("相机 7 掉线");
    // Title and text are given as functions so that the row can be written again later. `sent` is
    // captured by value and stays as it came, while the tr() calls around it give the new
    // language.
    f.log.pushAlarm(2, [] { return tr("设置"); }, [sent] { return tr("名称") + QStringLiteral(" — ") + sent; });
    f.log.appendLog([] { return QStringLiteral("[WARN] ") + tr("未知"); }, LogOrigin::Program);
    f.log.pushAlarm(1, QStringLiteral("固定"), sent);
    ASSERT_EQ(f.alarmList.count(), 3);
    LanguageManager::instance().setLanguage(QStringLiteral("en-US"));
    f.log.retranslateAlarms();
    // The language belongs to the whole process, so the three texts are copied out and Chinese is
    // set again before anything is compared. Rows run newest first: item 2 is the first alarm
    // pushed and item 0 the last.
    const QString own = f.alarmList.item(2)->text(), line = f.alarmList.item(1)->text(), fixed = f.alarmList.item(0)->text();
    LanguageManager::instance().setLanguage(QStringLiteral("zh-CN"));
    EXPECT_EQ(own, QStringLiteral("[09:08:07] Settings · Name — 相机 7 掉线"));
    EXPECT_TRUE(line.endsWith(QStringLiteral(" · Unknown"))) << line.toStdString();
    EXPECT_EQ(fixed, QStringLiteral("[09:08:07] 固定 · 相机 7 掉线"));
}

TEST(OperationLog, EntriesBeyondTheLimitTrimTheOldestBlocksAndAScrolledUpViewStaysPut) {
    LogFixture f;
    // The view needs a size and has to be shown so that its scroll bar gets a real range; without
    // one, bottom and scrolled-up could not be told apart.
    f.logView.resize(400, 200);
    f.logView.show();
    for (int i = 1; i <= 500; ++i) f.log.appendLog(QStringLiteral("[INFO] 第%1条").arg(i));
    EXPECT_EQ(f.logView.document()->blockCount(), 500);
    // The two views have limits of their own: 500 blocks in the run log and 120 in the operation
    // record.
    EXPECT_EQ(f.operationLogView.document()->blockCount(), 120);

    QScrollBar *bar = f.logView.verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum()) << "a view at its bottom follows the entries";
    bar->setValue(10);
    f.log.appendLog("[INFO] 第501条");
    EXPECT_EQ(f.logView.document()->blockCount(), 500);
    // Entry 501 pushes out entry 1, so the run log now starts at 2. The operation record starts at
    // 501 - 120 + 1 = 382.
    EXPECT_TRUE(f.logView.document()->firstBlock().text().endsWith("第2条"));
    EXPECT_TRUE(f.logView.document()->lastBlock().text().endsWith("第501条"));
    // An upper bound and not an exact value, because removing the oldest block above the reader
    // may lower the scroll position.
    EXPECT_LE(bar->value(), 10) << "a reader who scrolled up is not pulled down";
    EXPECT_EQ(f.operationLogView.document()->blockCount(), 120);
    EXPECT_TRUE(f.operationLogView.document()->firstBlock().text().endsWith("第382条"));
}

TEST(OperationLog, DeployRecordCutsALongDocument) {
    LogFixture f;
    // The JSON around the filler takes 8 bytes, 6 before it and 2 after, so 2992 filler bytes make
    // exactly 3000.
    const QByteArray json = "{\"a\":\"" + QByteArray(3000 - 8, 'x') + "\"}";
    ASSERT_EQ(json.size(), 3000);
    f.log.appendDeployRecord(3, json);
    // The name in brackets comes from the type passed to appendDeployRecord, 3, and not from the
    // fixture's current algorithm, 1.
    const QString head = QStringLiteral("[INFO] %1 [算法3]").arg(tr("参数下发记录"));
    EXPECT_EQ(f.log.newestLine(), head);
    EXPECT_EQ(f.logView.document()->blockCount(), 2);
    // The head and the document take one block each. Only the first 2000 of the 3000 bytes are
    // shown, followed by an ellipsis that marks the cut.
    EXPECT_EQ(f.logView.document()->lastBlock().text(), QString::fromUtf8(json.left(2000)) + " …");

    // An empty document leaves the head alone, without a second line.
    EXPECT_EQ(rq6ui::deployRecordText("通用", {}), QStringLiteral("[INFO] %1 [通用]").arg(tr("参数下发记录")));
    // The limit is inclusive: 2000 bytes are shown whole and get no ellipsis.
    const QByteArray exact(2000, 'y');
    EXPECT_FALSE(rq6ui::deployRecordText("通用", exact).endsWith(" …"));
}

TEST(OperationLog, BannerRoleFollowsTheLevelOnTheSameLabel) {
    const struct {
        int level;
        const char *role;
    } cases[] = {{-1, "bannerMuted"}, {0, "bannerOk"}, {1, "bannerWarn"}, {2, "bannerErr"}, {7, "bannerErr"}};
    // One fixture serves all the cases, so each level has to replace the role the previous one
    // left on the label. The end rows show that -1 is muted and that 7, above the error level 2,
    // still counts as an error.
    LogFixture f;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.level);
        // The owner number differs in each case, from 9 for level -1 to 17 for level 7, so a
        // number left over from the call before would be noticed.
        f.log.setBanner(c.level, "运行中 · 等待结果", c.level + 10);
        EXPECT_EQ(f.banner.property("role").toString(), c.role);
        EXPECT_EQ(f.banner.text(), tr("运行中 · 等待结果"));
        EXPECT_EQ(f.log.bannerOwner(), c.level + 10);
    }
}

TEST(OperationLog, AlarmListKeepsThirtyNewestFirstAndOnlyForDepalletizing) {
    LogFixture f;
    for (int i = 1; i <= 31; ++i) f.log.pushAlarm(0, "标题", QString::number(i));
    // Of 31 alarms the oldest, number 1, is dropped: 31 is at the top and 2 at the bottom.
    ASSERT_EQ(f.alarmList.count(), 30);
    EXPECT_TRUE(f.alarmList.item(0)->text().endsWith("· 31"));
    EXPECT_TRUE(f.alarmList.item(29)->text().endsWith("· 2"));
    EXPECT_EQ(f.alarmList.item(0)->foreground().color(), QColor("#94A3B8"));

    // With another algorithm current the push is ignored altogether, so 31 stays at the top.
    f.algorithmType = 0;
    f.log.pushAlarm(2, "标题", "别的算法");
    EXPECT_TRUE(f.alarmList.item(0)->text().endsWith("· 31"));
}

TEST(OperationLog, CopiesPutTheWholeViewOnTheClipboardAndConfirmIt) {
    LogFixture f;
    f.log.appendLog("[INFO] 一");
    f.log.appendLog("[INFO] 二");
    // Taken before the copy, because copying logs a confirmation line of its own, which must not
    // be part of the copied text.
    const QString runLog = f.logView.toPlainText();
    f.log.copyRunLogToClipboard();
    EXPECT_EQ(QApplication::clipboard()->text(), runLog);
    EXPECT_EQ(f.log.newestLine(), tr("[INFO] 运行日志已复制到剪贴板"));

    // A log without widgets or callbacks still has to work. The clipboard holds the run log from
    // the step above, so finding it empty proves that the empty text was really written.
    OperationLog withoutViews({}, {});
    withoutViews.copyOperationLogToClipboard();
    EXPECT_EQ(QApplication::clipboard()->text(), "") << "an empty text still goes to the clipboard";
    EXPECT_EQ(withoutViews.newestLine(), tr("[INFO] 操作记录已复制到剪贴板"));
}

// The footer is where the answer to a user's action is read: it holds it against the program's own lines for ten
// seconds, the answer to the next action takes it at once, and figures never take it. Every line reaches both views.
TEST(OperationLog, AnAnswerHoldsTheFooterAgainstTheProgramsOwnLines) {
    LogFixture f;
    qint64 now = 0;
    f.log.setClock([&now] { return now; });
    // The answer given at 100 ms holds the footer for 10000 ms. At 10099 a program line still
    // cannot take it, at 10100 one can, but a measurement at that same moment does not. The answer
    // at 10300 replaces the one at 10200 without any wait.
    const struct {
        qint64 at;
        const char *text;
        LogOrigin origin;
        const char *footer;
    } steps[] = {
        {0, "[INFO] 已连接", LogOrigin::Program, "[INFO] 已连接"}, // nothing held yet
        {10, "[PERF] 深度槽 onPointCloudReady: 到达 5 次/s", LogOrigin::Measurement, "[INFO] 已连接"},
        {100, "[INFO] 参数下发成功", LogOrigin::UserAction, "[INFO] 参数下发成功"},
        {120, "[INFO] 已获取参数:拆垛", LogOrigin::Program, "[INFO] 参数下发成功"},
        {10099, "[INFO] 体积结果", LogOrigin::Program, "[INFO] 参数下发成功"},
        {10100, "[PERF] 深度槽 onPointCloudReady: 到达 5 次/s", LogOrigin::Measurement, "[INFO] 参数下发成功"},
        {10100, "[INFO] 体积结果", LogOrigin::Program, "[INFO] 体积结果"},
        {10200, "[WARN] 相机未连接,无法获取参数", LogOrigin::UserAction, "[WARN] 相机未连接,无法获取参数"},
        {10300, "[ERR] 参数下发失败:超时", LogOrigin::UserAction, "[ERR] 参数下发失败:超时"},
        {10400, "[INFO] 已获取参数:拆垛", LogOrigin::Program, "[ERR] 参数下发失败:超时"},
    };
    int blocks = 0;
    bool measured = false;
    for (const auto &step : steps) {
        SCOPED_TRACE(step.text);
        now = step.at;
        f.log.appendLog(QString::fromUtf8(step.text), step.origin);
        const QString footer = QString::fromUtf8(step.footer);
        EXPECT_EQ(f.statusLog.property("rq6_status_full_text").toString(), footer);
        EXPECT_EQ(f.statusLog.toolTip(), tr("最近操作：%1").arg(footer));
        // newestLine() follows the footer and not the last line of the views, so during a hold it
        // still gives the answer.
        EXPECT_EQ(f.log.newestLine(), footer);
        // The second figures line of the same kind stands in for the first.
        if (step.origin != LogOrigin::Measurement || !measured) ++blocks;
        // Set after the count above, so that the first measurement adds a block and only the
        // second does not. The ten steps therefore end with nine blocks.
        measured = measured || step.origin == LogOrigin::Measurement;
        EXPECT_EQ(f.logView.document()->blockCount(), blocks);
        // The replaced measurement moves to the end of the view and is not rewritten in place, so
        // each step finds its own line last.
        EXPECT_EQ(f.operationLogView.document()->lastBlock().text(), QStringLiteral("09:08:07.006  ") + step.text);
    }

    // A deploy's record beside its answer leaves the answer in the footer.
    f.log.appendLog("[INFO] 参数下发成功");
    // The deploy record takes the footer only when no answer holds it; in the test with the cut
    // document nothing was held, and its head became the newest line.
    f.log.appendDeployRecord(1, "{\"a\":1}");
    EXPECT_EQ(f.log.newestLine(), "[INFO] 参数下发成功");
}

// With the depth cloud on, figures come once a second for as long as the program runs: an hour of them, of three
// kinds, leaves what the user did and what the program answered in both views, beside the newest line of each kind.
TEST(OperationLog, AnHourOfFiguresKeepsTheUsersLinesAndTheNewestFiguresOfEachKind) {
    LogFixture f;
    f.algorithmType = 0;
    // The log's clock stands still: on a busy machine writing the hour takes longer than an answer holds the footer,
    // and what is tested is that figures never take it, not how long an answer holds it.
    f.log.setClock([] { return qint64(0); });
    // The three templates differ in the words before their first number, and that is what makes
    // them separate kinds.
    const QString kinds[] = {tr("[PERF] 深度槽 onPointCloudReady: 到达 %1 次/s · 槽平均 %2 µs · 最大 %3 µs"),
                             QStringLiteral("[PERF] 结果槽 onResult: %1 次/s · 平均 %2 µs · 最大 %3 µs"),
                             QStringLiteral("[PERF] RGB 解码: 平均 %1 µs · 最大 %2 µs %3")};
    const QString userLine = tr("[INFO] 参数下发成功");
    const QString programLine = QStringLiteral("[INFO] 已获取参数:拆垛");
    // The figures change every second, so a stale line can be recognised. The last second, 3599,
    // gives 2, 3599 and 7198.
    const auto figures = [](const QString &kind, int second) { return kind.arg(second % 7 + 1).arg(second).arg(2 * second); };
    f.log.appendLog(userLine);
    for (int second = 0; second < 3600; ++second) {
        // Half an hour of figures follows this line as well. The 10800 measurements would push it
        // and the user's line out of both views if each one added a block.
        if (second == 1800) f.log.appendLog(programLine, LogOrigin::Program);
        for (const QString &kind : kinds) f.log.appendLog(figures(kind, second), LogOrigin::Measurement);
    }

    for (QPlainTextEdit *view : {&f.logView, &f.operationLogView}) {
        const QStringList lines = view->toPlainText().split(QLatin1Char('\n'));
        QStringList expected = {userLine, programLine};
        // Every new measurement goes to the end, so the last round leaves the kinds in the order
        // of the array, after the two ordinary lines.
        for (const QString &kind : kinds) expected << figures(kind, 3599);
        ASSERT_EQ(lines.size(), expected.size()) << view->toPlainText().left(2000).toStdString();
        // The first 14 characters are the time stamp: 12 for 09:08:07.006 and two blanks.
        for (int i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].mid(14), expected[i]);
        EXPECT_FALSE(view->document()->isUndoAvailable()) << "the replaced lines are not kept for an undo";
    }
    EXPECT_EQ(f.log.newestLine(), userLine) << "the answer holds the footer, and figures never take it";
}

TEST(OperationLog, AFiguresLinesKindIsItsWordsBeforeItsFirstFigure) {
    // The kind loses the tag and the blanks around it. With no words before the first figure, or
    // nothing after the tag, the tag itself is the kind. A line that does not begin with the tag,
    // even if only by one blank, has none.
    const struct {
        QString line;
        QString kind;
    } cases[] = {
        {QStringLiteral("[PERF] 深度槽 onPointCloudReady: 到达 5 次/s · 槽平均 12.5 µs"), QStringLiteral("深度槽 onPointCloudReady: 到达")},
        {QStringLiteral("[PERF] Depth slot onPointCloudReady: 12 calls/s"), QStringLiteral("Depth slot onPointCloudReady:")},
        {QStringLiteral("[PERF]  RGB 解码:平均 7 µs"), QStringLiteral("RGB 解码:平均")},
        {QStringLiteral("[PERF] 40 ms"), QStringLiteral("[PERF]")},
        {QStringLiteral("[PERF]"), QStringLiteral("[PERF]")},
        {QStringLiteral("[INFO] 到达 5 次/s"), QString()},
        {QStringLiteral(" [PERF] 深度槽 5"), QString()},
    };
    for (const auto &c : cases) EXPECT_EQ(rq6ui::measurementKind(c.line), c.kind) << c.line.toStdString();
}

TEST(OperationLog, SaveErrorsKeepTheirDetailBehindATranslatedPrefix) {
    // Only a prefix at the very start counts: the last row contains a known one further in and
    // goes to the general error translation instead. The third row carries "%1" in its detail,
    // which must come through as plain text and not be taken for a placeholder.
    const struct {
        const char *text;
        QString expected;
    } cases[] = {
        {"写入失败：/tmp/a.json 权限不足", tr("写入失败：%1").arg("/tmp/a.json 权限不足")},
        {"图像保存失败：磁盘已满", tr("图像保存失败：%1").arg("磁盘已满")},
        {"点云保存失败：无法打开 %1.pcd", tr("点云保存失败：%1").arg("无法打开 %1.pcd")},
        {"Deadline Exceeded", localizeBackendError("Deadline Exceeded", Awaited::Nothing)},
        {"保存失败：写入失败：x", localizeBackendError("保存失败：写入失败：x", Awaited::Nothing)},
    };
    for (const auto &c : cases) EXPECT_EQ(rq6ui::localizeSaveError(QString::fromUtf8(c.text)), c.expected) << c.text;
}

} // namespace
