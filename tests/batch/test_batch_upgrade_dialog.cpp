// The upgrade page of the batch tool: package choice, the start's checks and question, both modes end to end
// against fake centers (and stand-in PuTTY programs for SSH), and the progress texts.
#include "DialogTestSupport.h"
#include "SshStandIn.h"

#include "app/i18n/FileDialogLocale.h"
#include "batch/BatchCenterUpgradeDialog.h"
#include "batch/EmbeddedSshTools.h"
#include "batch/HostKeyStore.h"

#include "msg.pb.h"
#include "support/FakeCenter.h"
#include "support/FakeCenterState.h"
#include "support/UpgradePackages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace rq6batch;
using namespace rq6batch::test;
using rq6test::FakeCenter;

namespace {

// QString::toStdString gives UTF-8, so a failing comparison prints readable text instead of a
// QString dump.
std::string str(const QString &s) { return s.toStdString(); }

std::string cell(const QTableWidget *table, int row, int column) {
    const auto *item = table->item(row, column);
    return item ? item->text().toStdString() : std::string("<none>");
}

// Builds one entry of a fake center's versionScript.
algPlatformGrpc::CenterVersionInfo info(const char *version, const char *state) {
    algPlatformGrpc::CenterVersionInfo v;
    v.set_version(version);
    v.set_state(state);
    return v;
}

// Returns null when the center does not start, so callers assert on the pointer before they use
// it. The std::move is needed because a local named inside a conditional expression is not moved
// implicitly, and a unique_ptr cannot be copied. Each test passes loopback addresses of its own.
std::unique_ptr<FakeCenter> startCenter(const char *host) {
    rq6test::FakeCenterOptions options;
    options.host = host;
    auto center = std::make_unique<FakeCenter>(options);
    return center->start() ? std::move(center) : nullptr;
}

// Shrinks the health wait to 1 ms steps, two to a cycle, so a scripted restart passes quickly. The
// 20 s budget stays generous so that a slow machine does not run out of it.
HealthWaitTiming quick() {
    HealthWaitTiming t;
    t.sleepStep = std::chrono::milliseconds(1);
    t.stepsPerCycle = 2;
    t.budget = std::chrono::seconds(20);
    return t;
}

// GoogleTest builds a new fixture for each test, so prompts, folder and package start afresh. The
// dialogs are locals of the test bodies and are destroyed before these members, which keeps the
// prompts they were given alive long enough.
class UpgradePage : public ::testing::Test {
protected:
    void SetUp() override {
        // No session bus: the keyring is absent, whatever the machine runs.
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        // Qt needs its application object before the first widget is constructed, and every test
        // here goes on to build a dialog.
        qtApp();
        package = dir.filePath(QStringLiteral("rq6-center-2.0.0.tar.gz"));
        writePackage(rq6test::tarGzPackage(1500));
    }
    // Replaces the package in place; Truncate keeps the tail of a longer earlier package from
    // surviving behind a shorter one. The file is flushed and closed when f leaves scope, so the
    // dialog reads complete bytes afterwards. A failed ASSERT leaves only this helper, not the
    // calling test.
    void writePackage(const std::string &bytes) {
        QFile f(package);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes.data(), qint64(bytes.size()));
    }
    // Passes 1 for the upgrade page, where the parameter page's tests pass 0. The second seam is
    // left empty here; tests that need an SSH context call setUpgradeSeams again before they click
    // start.
    std::unique_ptr<BatchCenterUpgradeDialog> make() {
        auto d = std::make_unique<BatchCenterUpgradeDialog>(1, nullptr, prompts.prompts());
        d->setUpgradeSeams(quick(), {});
        return d;
    }
    // The scripted answer must be in place before the click, because click() runs the connected
    // slots before it returns and the file prompt is answered within it.
    void choose(BatchCenterUpgradeDialog &d) {
        prompts.file = package;
        d.choosePackageButton->click();
    }
    ScriptedPrompts prompts;
    QTemporaryDir dir;
    QString package;
};

} // namespace

TEST_F(UpgradePage, GrpcModeUpgradesTwoCenters) {
    auto a = startCenter("127.0.0.17");
    auto b = startCenter("127.0.0.18");
    ASSERT_TRUE(a && b);
    auto d = make();
    choose(*d);
    EXPECT_EQ(d->packageEdit->text(), package);
    // The expected size is read from the file itself, since the length of a gzip file depends on
    // how well its content compresses.
    EXPECT_TRUE(d->logView->recordText().contains(QStringLiteral("已选择升级包：rq6-center-2.0.0.tar.gz（%1）")
                                                       .arg(fileSizeText(std::uint64_t(QFileInfo(package).size())))));
    // One target per line, each with the port its center reports.
    d->targetsEdit->setPlainText(QStringLiteral("127.0.0.17:%1\n127.0.0.18:%2").arg(a->port()).arg(b->port()));
    d->startButton->click();
    // One question covers the whole batch, not one per center, and it has been answered by the
    // time click() returns.
    EXPECT_EQ(prompts.questions, 1);
    // The batch goes on after click() has returned, so the final texts mean something only once
    // isRunning is false.
    ASSERT_TRUE(waitUntil([&] { return !d->isRunning(); }));
    EXPECT_EQ(str(d->statusValueLabel->text()), "批次已完成");
    EXPECT_EQ(str(d->summaryLabel->text()), "成功 2 台，失败 0 台");
    EXPECT_EQ(str(d->overallBar->format()), "2 / 2");
    for (int r = 0; r < 2; ++r) EXPECT_EQ(cell(d->targetTable, r, 3), "升级成功，版本 2.0.0");
    EXPECT_TRUE(d->logView->recordText().contains(QStringLiteral("方式：gRPC 增量包；升级包：rq6-center-2.0.0.tar.gz")));
    EXPECT_TRUE(prompts.warnings.empty());
}

// A file that is no .tar.gz is refused before any center is asked; one whose head looks right but that does not
// unpack reaches the center, which refuses it and restarts nothing.
TEST_F(UpgradePage, GrpcModeSendsOnlyPackagesACenterCanUnpack) {
    auto center = startCenter("127.0.0.20");
    ASSERT_TRUE(center);
    std::string noise(50000, '\0');
    // Repeatable noise: * and >> bind tighter than ^, so the value is (i * 131) ^ (i >> 3), cut to
    // a char. The first two bytes are 0 and 131, which is not the gzip magic 1f 8b, so the refusal
    // does not depend on chance.
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = char(i * 131 ^ i >> 3);
    // The two rows stop at different checks: the first has no gzip head, the second unpacks
    // properly but to 4000 letters without a tar header. Each must give its own reason.
    const struct {
        const char *name;
        std::string bytes;
        const char *refusal;
    } refused[] = {
        {"random bytes", noise, "升级包不是 .tar.gz 压缩包（没有 gzip 文件头或数据已损坏），未上传"},
        {"gzip without a tar", rq6test::gzipped(std::string(4000, 'x')), "升级包不是 .tar.gz 压缩包（解压后没有 tar 文件头），未上传"},
    };
    for (const auto &c : refused) {
        writePackage(c.bytes);
        auto d = make();
        choose(*d);
        d->targetsEdit->setPlainText(QStringLiteral("127.0.0.20:%1").arg(center->port()));
        d->startButton->click();
        ASSERT_FALSE(prompts.warnings.empty()) << c.name;
        EXPECT_EQ(str(prompts.warnings.back().first), "无法开始") << c.name;
        // Warnings pile up over both rounds, so the latest one is read; the differing texts tell
        // the rounds apart.
        EXPECT_EQ(str(prompts.warnings.back().second), c.refusal) << c.name;
        // The refusal comes before the confirmation question, so the user is never asked to
        // confirm a package that cannot be sent.
        EXPECT_EQ(prompts.questions, 0) << c.name;
        EXPECT_FALSE(d->isRunning()) << c.name;
    }
    EXPECT_EQ(center->callCount(FakeCenter::centerMethod("UploadUpgradePackage")), 0);

    // Half of a real package keeps its gzip and tar heads, so the check before the upload lets it
    // pass; only unpacking it to the end shows that the stream breaks off.
    std::string cut = rq6test::tarGzPackage(200000);
    cut.resize(cut.size() / 2);
    writePackage(cut);
    // Drops the two refusals from the loop, otherwise the later check for no warnings would see
    // them.
    prompts.warnings.clear();
    auto d = make();
    choose(*d);
    d->targetsEdit->setPlainText(QStringLiteral("127.0.0.20:%1").arg(center->port()));
    d->startButton->click();
    ASSERT_TRUE(waitUntil([&] { return !d->isRunning(); }));
    EXPECT_TRUE(prompts.warnings.empty());
    EXPECT_EQ(str(d->summaryLabel->text()), "成功 0 台，失败 1 台");
    // rfind with position 0 is a prefix test. Only the prefix is fixed, because the rest of the
    // text is the reason for the failure.
    EXPECT_TRUE(cell(d->targetTable, 0, 3).rfind("应用失败：", 0) == 0) << cell(d->targetTable, 0, 3);
    EXPECT_EQ(center->state().restartCount, 0);
}

// Each start gets one check further than the one before: no package, then no address, then
// unusable SSH tools. Since every attempt has just one thing wrong, the warning shows which check
// ran, and the question that follows the checks is never reached.
TEST_F(UpgradePage, StartChecksInOrder) {
    auto d = make();
    d->targetsEdit->setPlainText(QStringLiteral("127.0.0.1"));
    d->startButton->click();
    ASSERT_EQ(prompts.warnings.size(), 1u);
    EXPECT_EQ(str(prompts.warnings[0].second), "请先选择与当前升级方式对应的有效升级包。");

    choose(*d);
    // The package is valid now, so the empty target list is what stops this start.
    d->targetsEdit->setPlainText(QString());
    d->startButton->click();
    EXPECT_EQ(str(prompts.warnings.back().first), "地址无效");

    d->targetsEdit->setPlainText(QStringLiteral("127.0.0.1"));
    // The mode is changed before the package is chosen; the other way round, the change would drop
    // the package and the start would stop at the first check again.
    d->upgradeModeCombo->setCurrentIndex(1);
    choose(*d);
    // Replaces the seams set by make(): the context carries nothing but an error, whose text must
    // reach the user unchanged.
    d->setUpgradeSeams(quick(), [] {
        SshContext c;
        c.toolsError = QStringLiteral("主程序缺少内嵌 SSH 资源");
        return c;
    });
    d->startButton->click();
    EXPECT_EQ(str(prompts.warnings.back().second), "主程序缺少内嵌 SSH 资源");
    EXPECT_EQ(prompts.questions, 0);
    EXPECT_FALSE(d->isRunning());
}

// A package belongs to the mode it was chosen in: the page says the other mode's package must not be used, so a
// mode change lets it go, says so, and the start asks for a new one instead of asking to go on.
TEST_F(UpgradePage, AModeChangeDropsThePackageChosenForTheOtherMode) {
    auto d = make();
    d->targetsEdit->setPlainText(QStringLiteral("127.0.0.1"));
    const QString bin = dir.filePath(QStringLiteral("device-full.bin"));
    QFile image(bin);
    ASSERT_TRUE(image.open(QIODevice::WriteOnly));
    image.write("full image");
    // Closing flushes the bytes, so the file is complete on disk before the dialog is given its
    // path.
    image.close();
    // Both directions run on the same dialog. The first row ends in mode 1, so the second row's
    // switch to its from mode changes nothing and drops nothing.
    const struct {
        int from, to;
        QString file;
    } cases[] = {{0, 1, package}, {1, 0, bin}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.to);
        d->upgradeModeCombo->setCurrentIndex(c.from);
        prompts.file = c.file;
        d->choosePackageButton->click();
        ASSERT_EQ(d->packageEdit->text(), c.file);
        d->upgradeModeCombo->setCurrentIndex(c.to);
        // The stored path and the visible text are checked separately: a path left behind an empty
        // field would still be used by the start.
        EXPECT_TRUE(d->packagePath.isEmpty());
        EXPECT_TRUE(d->packageEdit->text().isEmpty());
        EXPECT_TRUE(d->logView->recordText().contains(
            QStringLiteral("升级方式已改变，已清除之前选择的升级包 %1；请选择与当前方式对应的升级包。")
                .arg(QFileInfo(c.file).fileName())));
        prompts.warnings.clear();
        d->startButton->click();
        ASSERT_EQ(prompts.warnings.size(), 1u);
        EXPECT_EQ(str(prompts.warnings[0].second), "请先选择与当前升级方式对应的有效升级包。");
        EXPECT_EQ(prompts.questions, 0);
        EXPECT_FALSE(d->isRunning());
    }
}

TEST_F(UpgradePage, SshModeTellsTheUnsavedCredentialThenRunsWithTheTypedPassword) {
    auto center = startCenter("127.0.0.19");
    ASSERT_TRUE(center);
    // The script leads from the old version through a reboot to a healthy 3.1.0, the version the
    // result row must name at the end.
    center->editState([](rq6test::FakeCenterState &s) {
        s.versionScript = {info("1.0.0", "healthy"), info("1.0.0", "rebooting"), info("3.1.0", "healthy")};
    });
    SshStandIn standIn;
    HostKeyStore keys(dir.filePath(QStringLiteral("keys")));
    // The key is pinned for host and port together, so the port here has to match the 2200 set in
    // the spin box below.
    ASSERT_TRUE(keys.pin(QStringLiteral("127.0.0.19"), 2200, QStringLiteral("SHA256:pinned")));
    auto d = make();
    // The lambda holds keys and standIn by reference. Both are declared before the dialog and so
    // outlive it.
    d->setUpgradeSeams(quick(), [&] {
        SshContext c;
        c.plinkPath = standIn.plinkPath();
        c.pscpPath = standIn.pscpPath();
        c.passwordFileTemplate = sshPasswordFileTemplate(dir.path());
        c.hostKeys = &keys;
        return c;
    });
    d->upgradeModeCombo->setCurrentIndex(1);
    // isVisible would be false for any child of a dialog that is never shown; isVisibleTo asks
    // whether the box would appear if the dialog did.
    EXPECT_TRUE(d->sshBox->isVisibleTo(d.get()));
    EXPECT_EQ(str(d->rememberCredentialCheck->text()), "记住到系统密钥环（不写配置文件和日志）");
    choose(*d);
    // The address carries the center's own port; the SSH port is set separately in the spin box.
    d->targetsEdit->setPlainText(QStringLiteral("127.0.0.19:%1").arg(center->port()));
    d->sshPortSpin->setValue(2200);
    const QString typed = QStringLiteral("typed-根-pw");
    d->sshPasswordEdit->setText(typed);
    prompts.answerYes = false;
    d->startButton->click();
    // "No" starts nothing: no run to continue, and nothing said of the keyring.
    EXPECT_EQ(prompts.questions, 1);
    EXPECT_TRUE(prompts.warnings.empty());
    EXPECT_FALSE(d->isRunning());
    EXPECT_TRUE(d->rememberedSshPassword.isEmpty());

    prompts.answerYes = true;
    bool runningWhenTold = false;
    // Records the state at the very moment of the warning; reading isRunning after the click could
    // not tell whether the warning came before or after the run began.
    prompts.onWarning = [&] { runningWhenTold = d->isRunning(); };
    d->startButton->click();
    // No keyring: once the run has started, the user reads that nothing was remembered and that the run goes on.
    ASSERT_EQ(prompts.warnings.size(), 1u);
    EXPECT_EQ(str(prompts.warnings[0].first), "凭据未保存");
    EXPECT_TRUE(prompts.warnings[0].second.endsWith(QStringLiteral("。本次仍会继续，密码不会写入日志。")));
    EXPECT_TRUE(runningWhenTold);
    prompts.onWarning = nullptr;
    ASSERT_TRUE(waitUntil([&] { return !d->isRunning(); }));
    EXPECT_EQ(str(d->statusValueLabel->text()), "批次已完成");
    EXPECT_EQ(cell(d->targetTable, 0, 3), "升级成功，版本 3.1.0");
    const auto calls = standIn.calls();
    // An assert, because the checks below index into the list.
    ASSERT_EQ(calls.size(), 4u);
    // The password arrives as a line of its own, with the non-ASCII character intact and one
    // newline at the end.
    EXPECT_EQ(calls[0]["pwcontent"].toString(), typed + QLatin1Char('\n'));
    EXPECT_TRUE(toStringList(calls[0]["args"]).contains(QStringLiteral("2200")));
    EXPECT_TRUE(d->logView->recordText().contains(QStringLiteral("方式：SSH 整包")));
    EXPECT_FALSE(d->logView->recordText().contains(typed));
}

TEST_F(UpgradePage, CancelWhileHashingEndsEveryRowWithoutContactingACenter) {
    auto d = make();
    choose(*d);
    d->targetsEdit->setPlainText(QStringLiteral("127.0.0.1:1\n127.0.0.2:1\n127.0.0.3:1"));
    // The coordinator waits until the cancel is in, so the digest sees it before its first piece.
    std::promise<void> cancelled;
    std::shared_future<void> gate = cancelled.get_future().share();
    // Puts a wait in front of the coordinator's body. A shared_future is used because a
    // std::function can only hold a copyable callable, and a plain future can only be moved.
    d->setThreadStarter([gate](std::function<void()> body) {
        return std::thread([gate, body = std::move(body)] {
            gate.wait();
            body();
        });
    });
    d->startButton->click();
    ASSERT_TRUE(d->isRunning());
    // This text cannot be overtaken, since the coordinator is still held at the gate.
    EXPECT_EQ(str(d->summaryLabel->text()), "正在计算升级包 SHA-256（密码不会写入日志）");
    d->cancelButton->click();
    // Opens the gate only after the cancel is in; without this call the run would never end.
    cancelled.set_value();
    ASSERT_TRUE(waitUntil([&] { return !d->isRunning(); }));
    EXPECT_EQ(str(d->statusValueLabel->text()), "批次已取消");
    EXPECT_EQ(str(d->summaryLabel->text()), "成功 0 台，失败 0 台，取消 3 台");
    // Cancelled rows do not count as finished, so the bar stays at 0 while the summary reports 3
    // cancelled.
    EXPECT_EQ(str(d->overallBar->format()), "0 / 3");
    for (int r = 0; r < 3; ++r) EXPECT_EQ(cell(d->targetTable, r, 3), "批次已取消");
    EXPECT_TRUE(d->logView->recordText().contains(
        QStringLiteral("已请求取消，正在运行的网络操作结束后停止；已触发重启的设备仍可能继续升级。")));
    EXPECT_FALSE(d->logView->recordText().contains(QStringLiteral("批量升级已取消")));
}

// Feeds the page a hand-made state that includes values out of range: 7 finished of 5 shows as 5 /
// 5, and -1 delivering shows as 0. The cancelled part appears in the summary here, while the gRPC
// run above, with none cancelled, ends after the failures.
TEST_F(UpgradePage, ProgressTexts) {
    auto d = make();
    UpgradeProgress p;
    p.total = 5;
    p.finished = 7; // bounded to the total
    p.delivering = -1;
    p.healthChecking = 2;
    p.succeeded = 3;
    p.failed = 1;
    p.cancelled = 1;
    d->showUpgradeProgress(p);
    EXPECT_EQ(str(d->overallBar->format()), "5 / 5");
    EXPECT_EQ(str(d->statusValueLabel->text()), "下发中 0 台，健康确认 2 台，已结束 5 / 5");
    EXPECT_EQ(str(d->summaryLabel->text()), "成功 3 台，失败 1 台，取消 1 台");
}
