// 4096 centers in one run: one fake center answers on 127.0.0.1 to 127.0.16.0, and the tool uploads two rule files
// to every one of them with 32 workers through the dialog.
#include "DialogTestSupport.h"

#include "msg.pb.h"
#include "support/FakeCenter.h"

#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <map>

using namespace rq6batch;
using namespace rq6batch::test;
using rq6test::FakeCenter;

namespace {

// 4096 listening sockets, up to 32 client connections and the server's own descriptors.
bool raiseOpenFileLimit(rlim_t wanted) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    if (limit.rlim_cur >= wanted) return true;
    limit.rlim_cur = std::min(wanted, limit.rlim_max);
    return setrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur >= wanted;
}

} // namespace

TEST(BatchScale, RuleUploadTo4096CentersWith32WorkersLosesNoRow) {
    qtApp();
#ifdef __SANITIZE_THREAD__
    // Under the thread sanitizer single calls slow down past their 8 s deadline on a busy machine, which says nothing
    // about the tool; the smaller runs of the other tests cover its threads there.
    GTEST_SKIP() << "too slow under the thread sanitizer";
#endif
    if (!raiseOpenFileLimit(12000)) GTEST_SKIP() << "the open-file limit cannot be raised to 12000";
    rq6test::FakeCenterOptions options;
    for (quint32 a = 0x7F000002u; a <= 0x7F001000u; ++a) // 127.0.0.2 to 127.0.16.0
        options.extraHosts.push_back(formatIpv4(a).toStdString());
    FakeCenter center(options);
    ASSERT_TRUE(center.start());

    QTemporaryDir dir;
    const QByteArray contents[] = {"{\"id\": \"scale_a\", \"forward\": {}}\n",
                                   "{\"id\":\"scale_b\",\"trigger\":{},\"名\":1}"};
    QStringList paths;
    for (int i = 0; i < 2; ++i) {
        paths << dir.path() + QStringLiteral("/scale_%1.json").arg(i);
        QFile f(paths.back());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(contents[i]);
    }
    ScriptedPrompts prompts;
    prompts.files = paths;
    BatchCenterUpgradeDialog dialog(2, nullptr, prompts.prompts());
    dialog.chooseProtocolFilesButton->click();
    dialog.targetsEdit->setPlainText(QStringLiteral("127.0.0.1-127.0.16.0:%1").arg(center.port()));
    dialog.concurrencySpin->setValue(32);
    dialog.logView->setMaximumBlockCount(0); // every line, so that a failed row can show its reasons
    dialog.startButton->click();
    ASSERT_TRUE(dialog.isRunning()) << (prompts.warnings.empty() ? "" : prompts.warnings[0].second.toStdString());
    ASSERT_TRUE(waitUntil([&] { return !dialog.isRunning(); }, 110000));

    ASSERT_EQ(dialog.targetTable->rowCount(), 4096);
    int finals = 0;
    for (int r = 0; r < 4096; ++r) {
        const bool done = dialog.targetTable->item(r, 1)->text() == QStringLiteral("完成") &&
                          dialog.targetTable->item(r, 2)->text() == QStringLiteral("100%");
        finals += done;
        if (!done) {
            // The row only counts failures; the log holds the transport's own reason for each.
            const QString label = dialog.targetTable->item(r, 0)->text();
            QStringList reasons;
            for (const QString &line : dialog.logView->recordText().split(QLatin1Char('\n')))
                if (line.contains(QStringLiteral("[%1/").arg(label)) || line.contains(QStringLiteral("[%1]").arg(label)))
                    reasons << line;
            ADD_FAILURE() << "row " << r << ": " << dialog.targetTable->item(r, 1)->text().toStdString() << " "
                          << dialog.targetTable->item(r, 3)->text().toStdString() << "\n"
                          << reasons.join(QLatin1Char('\n')).toStdString();
            break;
        }
    }
    EXPECT_EQ(finals, 4096);
    EXPECT_EQ(dialog.summaryLabel->text().toStdString(), "成功 4096 台，失败 0 台");
    EXPECT_EQ(dialog.overallBar->format().toStdString(), "4096 / 4096");
    EXPECT_EQ(dialog.currentBar->value(), 100);

    const auto calls = center.calls(FakeCenter::centerMethod("SaveProtocolRule"));
    ASSERT_EQ(calls.size(), 8192u);
    std::map<std::string, int> saved;
    for (const auto &call : calls) {
        const auto request = call.request<algPlatformGrpc::SaveProtocolRuleRequest>();
        const int which = request.file_name() == "scale_0.json" ? 0 : 1;
        EXPECT_EQ(request.content(), contents[which].toStdString());
        ++saved[request.file_name()];
    }
    EXPECT_EQ(saved["scale_0.json"], 4096);
    EXPECT_EQ(saved["scale_1.json"], 4096);
}
