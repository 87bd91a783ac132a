// The single-center upgrade against the fake center with scripted versions.
#include "DialogTestSupport.h"

#include "app/i18n/LanguageManager.h"
#include "maintenance/CenterUpgradeDialog.h"
#include "support/UpgradePackages.h"

#include <QCryptographicHash>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "msg.pb.h"

namespace {

using namespace rq6test;
using algPlatformGrpc::CenterVersionInfo;

// Builds one scripted answer of the center. The error text is left empty except for the states
// that report a reason.
CenterVersionInfo version(const char *text, const char *state, const char *error = "") {
    CenterVersionInfo v;
    v.set_version(text);
    v.set_state(state);
    v.set_last_error(error);
    return v;
}

class UpgradeDialogTest : public ::testing::Test {
protected:
    // Gives each test a running center and a dialog that already knows its endpoint but has asked
    // nothing yet. Tests that loop over cases call this again to get a new pair, so no phase,
    // script or call count carries over from one case to the next.
    void SetUp() override {
        center = startedCenter();
        dialog = std::make_unique<CenterUpgradeDialog>();
        CenterUpgradeDialog::Timings timings;
        // Polling every 20 ms keeps the tests quick, and the budget of 3 s bounds the cases that
        // are meant to end in a timeout.
        timings.pollInterval = std::chrono::milliseconds(20);
        timings.waitBudget = std::chrono::milliseconds(3000);
        dialog->setTimings(timings);
        // Answers yes and keeps the words, so a test can check what the user was told. An empty
        // `askedText` afterwards means that no question was asked.
        dialog->setQuestion([this](QWidget *, const QString &title, const QString &text) {
            askedTitle = title;
            askedText = text;
            return true;
        });
        dialog->setCenterEndpoint(QString::fromStdString(center->host()), quint16(center->port()));
    }

    // A package holding about `bytes` bytes under the given file name, chosen through the dialog's picker.
    void choosePackage(const QString &name, int bytes = 3 * 1024 * 1024 + 5) {
        choosePackageBytes(name, QByteArray::fromStdString(tarGzPackage(std::size_t(bytes))));
    }
    // Writes a real file, because the dialog reads the package from disk, and keeps the same bytes
    // in `package` to compare with what the center receives. Choosing again replaces the earlier
    // package in both places.
    void choosePackageBytes(const QString &name, const QByteArray &bytes) {
        packagePath = dir.filePath(name);
        package = bytes;
        QFile file(packagePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(package);
        // Closing flushes the file; the dialog must find all its bytes when it opens the path.
        file.close();
        dialog->setPackagePicker([this](QWidget *, const QString &, const QString &) { return packagePath; });
        dialog->choosePackage();
    }

    // Showing the dialog sends the first version query. The 1.0.0 is what the fake center reports
    // with no script set, so scripts have to be installed after this call, or the check here would
    // fail.
    void showAndQuery() {
        dialog->show();
        ASSERT_TRUE(waitUntil([&] { return !dialog->isBusy(); }));
        ASSERT_EQ(labelText(dialog.get(), "currentVersionValue"), QStringLiteral("1.0.0"));
    }

    // startUpgrade must be busy as soon as it returns. Without that check, the wait for idle could
    // pass before anything had started.
    void upgradeToEnd() {
        dialog->startUpgrade();
        ASSERT_TRUE(dialog->isBusy());
        ASSERT_TRUE(waitUntil([&] { return !dialog->isBusy(); }, 30000));
    }

    QString phase() { return labelText(dialog.get(), "phaseValue"); }
    QString status() { return labelText(dialog.get(), "statusLabel"); }
    // After the upgrade has ended the waited line gives the seconds it took and promises no further wait.
    bool waitedLineIsFinal() {
        // Both anchors are needed: "12 秒" matches, while the running form "12 秒 / ..." does not.
        static const QRegularExpression finalLine(QStringLiteral("^\\d+ 秒$"));
        return finalLine.match(labelText(dialog.get(), "elapsedValue")).hasMatch();
    }

    // Declared before the dialog, so at the end of a test the dialog is destroyed first, while its
    // center still exists.
    std::unique_ptr<FakeCenter> center;
    std::unique_ptr<CenterUpgradeDialog> dialog;
    QTemporaryDir dir;
    QString packagePath;
    QByteArray package;
    QString askedTitle, askedText;
};

TEST_F(UpgradeDialogTest, OutcomesFollowTheCentersScriptedVersions) {
    // `package` is the file name, from which the dialog takes the target version, `script` holds
    // the versions the center reports after the upgrade starts, and the last two fields are the
    // expected phase and a part of the status text.
    struct Case {
        const char *name;
        const char *package;
        bool offlineFirst;
        std::vector<CenterVersionInfo> script;
        const char *phase;
        const char *statusPart;
    };
    // The rows cover the ways a wait can end. Healthy counts as success only on the target
    // version: healthy on 1.0.0 with target 2.0.0 is unconfirmed, and update.tar.gz names no
    // target, so its wait runs out. The .zip names still hold gzipped tar bytes, as choosePackage
    // writes nothing else, and they are uploaded: the check goes by content, not by name.
    const std::vector<Case> cases = {
        {"offline, starting, healthy on target", "rq6-upgrade-linux-arm64-files-2.0.0.tar.gz", true,
         {version("1.0.0", "starting"), version("2.0.0", "healthy")}, "升级完成 · 健康", "2.0.0"},
        {"healthy on the old version", "rq6-upgrade-linux-arm64-files-2.0.0.tar.gz", false,
         {version("1.0.0", "healthy")}, "版本未确认", "1.0.0 与目标版本 2.0.0"},
        {"rolled back", "pkg-1.0.0-to-2.0.0.zip", false, {version("1.0.0", "rolled_back", "boot check failed")},
         "升级失败 · 已回滚", "boot check failed"},
        {"failed", "pkg-1.0.0-to-2.0.0.zip", true, {version("1.0.0", "failed", "disk full")}, "升级失败", "disk full"},
        {"healthy throughout without a target", "update.tar.gz", false, {version("1.0.0", "healthy")}, "等待超时",
         "最后状态：healthy，最后版本：1.0.0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // The first query must see the default 1.0.0. The script goes in only after it, so that
        // query cannot use up an entry meant for the polls.
        center->editState([&](FakeCenterState &s) { s.versionScript.clear(); });
        showAndQuery();
        choosePackage(QString::fromUtf8(c.package));
        center->editState([&](FakeCenterState &s) { s.versionScript = c.script; });
        // Also set after the first query, so the single failure falls on the first poll. The
        // dialog has to take it as a center that is restarting and keep polling until the script
        // decides the outcome.
        if (c.offlineFirst) {
            InjectedFailure offline;
            offline.code = 14; // UNAVAILABLE, as a restarting center answers
            offline.message = "connection refused";
            offline.times = 1;
            center->injectFailure(FakeCenter::centerMethod("GetCenterVersion"), offline);
        }
        upgradeToEnd();
        EXPECT_EQ(phase(), QString::fromUtf8(c.phase));
        EXPECT_TRUE(status().contains(QString::fromUtf8(c.statusPart))) << status().toStdString();
        EXPECT_TRUE(waitedLineIsFinal()) << labelText(dialog.get(), "elapsedValue").toStdString();
    }
}

TEST_F(UpgradeDialogTest, TheCenterReceivesThePackageAndItsDigestAfterTheUserSawWhichCenter) {
    showAndQuery();
    choosePackage(QStringLiteral("rq6-upgrade-linux-arm64-files-2.0.0.tar.gz"));
    // Read from the file name alone; nothing has been sent to the center at this point.
    EXPECT_EQ(labelText(dialog.get(), "targetVersionValue"), QStringLiteral("2.0.0"));
    upgradeToEnd();
    EXPECT_EQ(phase(), QStringLiteral("升级完成 · 健康"));

    const QString endpoint = QString::fromStdString(center->address());
    EXPECT_TRUE(dialog->windowTitle().contains(endpoint));
    // The question is asked before the upload, so the user can still refuse when the address is
    // not the one meant.
    EXPECT_TRUE(askedText.contains(endpoint)) << askedText.toStdString();

    // Kept in a local because `upload` below refers into it.
    const FakeCenterState state = center->state();
    ASSERT_EQ(state.upgradeUploads.size(), 1u);
    const FakeUpgradeUpload &upload = state.upgradeUploads.begin()->second;
    EXPECT_EQ(upload.fileName, "rq6-upgrade-linux-arm64-files-2.0.0.tar.gz");
    EXPECT_EQ(upload.data, package.toStdString());
    // The digest covers the whole package and travels as lower-case hex, the form toHex gives.
    EXPECT_EQ(upload.sha256, QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex().toStdString());
    // 1 MiB pieces and the closing chunk with the digest.
    const auto calls = center->calls(FakeCenter::centerMethod("UploadUpgradePackage"));
    ASSERT_EQ(calls.size(), 1u);
    // The package is a little over 3 MiB: three full pieces, a short fourth and the closing chunk
    // make 5.
    EXPECT_EQ(calls[0].requests.size(), 5u);
}

TEST_F(UpgradeDialogTest, AnUploadSlowerThanTheWholeWaitStillPolls) {
    CenterUpgradeDialog::Timings timings;
    timings.pollInterval = std::chrono::milliseconds(20);
    // The budget of 400 ms is a third of the 1200 ms upload below. If the wait were counted from
    // the start of the upload, it would be spent before the first poll.
    timings.waitBudget = std::chrono::milliseconds(400);
    dialog->setTimings(timings);
    showAndQuery();
    choosePackage(QStringLiteral("rq6-upgrade-linux-arm64-files-2.0.0.tar.gz"));
    InjectedFailure slow;
    slow.delayMs = 1200;
    center->injectFailure(FakeCenter::centerMethod("UploadUpgradePackage"), slow);
    // Installed after showAndQuery, which insists on reading 1.0.0.
    center->editState([&](FakeCenterState &s) { s.versionScript = {version("2.0.0", "healthy")}; });
    upgradeToEnd();
    EXPECT_EQ(phase(), QStringLiteral("升级完成 · 健康"));
}

TEST_F(UpgradeDialogTest, CancelInTheUploadStopsItAtOnce) {
    showAndQuery();
    // With 24 MiB to send and a center that does not read, flow control keeps the upload from
    // finishing before Cancel is pressed.
    choosePackage(QStringLiteral("rq6-upgrade-linux-arm64-files-2.0.0.tar.gz"), 24 * 1024 * 1024);
    InjectedFailure stalled;
    stalled.delayMs = 30000; // the center does not read
    center->injectFailure(FakeCenter::centerMethod("UploadUpgradePackage"), stalled);
    dialog->startUpgrade();
    // Cancel is pressed only once the upload phase is on show; earlier, the click would test
    // another stage.
    ASSERT_TRUE(waitUntil([&] { return phase() == QStringLiteral("上传升级包"); }));
    // The time runs from the click until the dialog is idle again, so it includes ending the call
    // and not just the button's handler.
    const long long ms = millisecondsOf([&] {
        child<QPushButton>(dialog.get(), "cancelButton")->click();
        ASSERT_TRUE(waitUntil([&] { return !dialog->isBusy(); }, 20000));
    });
    // Well before the stalled call would have answered: the upload was cut, not waited out. The margin holds on a
    // machine loaded several times over.
    EXPECT_LT(ms, stalled.delayMs / 3);
    EXPECT_EQ(phase(), QStringLiteral("已取消"));
    EXPECT_EQ(status(), QStringLiteral("升级上传已取消"));
    EXPECT_TRUE(waitedLineIsFinal()) << labelText(dialog.get(), "elapsedValue").toStdString();
    // A package that was not sent in full must never be applied.
    EXPECT_EQ(center->callCount(FakeCenter::centerMethod("ApplyUpgrade")), 0);
}

// Nobody pressed Cancel: a center that goes away in the upload, or cuts the call, is a failed upload with the reason
// in the user's words, and nothing is applied.
TEST_F(UpgradeDialogTest, ACenterThatGoesAwayInTheUploadIsAFailureNotACancel) {
    const std::string upload = FakeCenter::centerMethod("UploadUpgradePackage");
    // Two ways to lose the center: it goes down while it is not reading, or it stays up and cuts
    // the call after one message. Each gets its own center and dialog from SetUp.
    for (const bool stopped : {true, false}) {
        SCOPED_TRACE(stopped ? "center stopped" : "call dropped");
        SetUp();
        showAndQuery();
        choosePackage(QStringLiteral("rq6-upgrade-linux-arm64-files-2.0.0.tar.gz"), 24 * 1024 * 1024);
        InjectedFailure gone;
        if (stopped) {
            gone.delayMs = 30000; // the center stops reading, then goes away
        } else {
            gone.drop = true;
            gone.afterMessages = 1;
        }
        center->injectFailure(upload, gone);
        dialog->startUpgrade();
        if (stopped) {
            // The call must have reached the center and the upload phase must show before the
            // stop; otherwise the test would see a failure to connect and not one in mid-upload.
            ASSERT_TRUE(center->waitForCalls(upload, 1, 20000));
            ASSERT_TRUE(waitUntil([&] { return phase() == QStringLiteral("上传升级包"); }));
            center->stop();
        }
        ASSERT_TRUE(waitUntil([&] { return !dialog->isBusy(); }, 30000));
        EXPECT_EQ(phase(), QStringLiteral("上传失败"));
        EXPECT_TRUE(status().startsWith(QStringLiteral("上传失败："))) << status().toStdString();
        // A call cut from the other side can look much like a cancelled one in the transport's
        // status, but the user did not cancel and must not be told so.
        EXPECT_FALSE(status().contains(QStringLiteral("取消"))) << status().toStdString();
        // The transport's own English words are turned into the user's.
        static const QRegularExpression englishWords(QStringLiteral("[A-Za-z]{3,}"));
        // Three Latin letters in a row count as a word, so "reset" in the status would fail here,
        // while a two-letter run would pass.
        EXPECT_FALSE(englishWords.match(status()).hasMatch()) << status().toStdString();
        EXPECT_EQ(center->callCount(FakeCenter::centerMethod("ApplyUpgrade")), 0);
    }
}

// A center that never told its version leaves the line "unknown" in the window's language, also after a switch.
TEST_F(UpgradeDialogTest, AVersionTheCenterNeverToldReadsUnknownInTheWindowsLanguage) {
    LanguageManager &manager = LanguageManager::instance();
    // The language manager is shared by the whole test process, so the language is remembered and
    // put back on the last line for the tests that follow.
    const QString before = manager.currentLanguage();
    // Stopped before the dialog shows, so even the first query fails and no version is ever known.
    center->stop();
    manager.setLanguage(QStringLiteral("en-US"));
    dialog->show();
    ASSERT_TRUE(waitUntil([&] { return !dialog->isBusy(); }));
    ASSERT_EQ(phase(), LanguageManager::translate(QStringLiteral("查询失败")));
    EXPECT_EQ(labelText(dialog.get(), "currentVersionValue"), QStringLiteral("Unknown"));
    // No new query is sent for this: the label has to follow the language switch by itself.
    manager.setLanguage(QStringLiteral("ja-JP"));
    EXPECT_EQ(labelText(dialog.get(), "currentVersionValue"), QStringLiteral("不明"));
    manager.setLanguage(before);
}

// The version query is a read: a center that lets it go unanswered started nothing, and the dialog says the read went
// unanswered rather than that an operation may still be running.
TEST_F(UpgradeDialogTest, AHungCentersVersionQueryReadsAsAnUnansweredRead) {
    CenterUpgradeDialog::Timings timings;
    // A short deadline lets the unanswered query end after 300 ms.
    timings.versionDeadlineMs = 300;
    dialog->setTimings(timings);
    const std::string query = FakeCenter::centerMethod("GetCenterVersion");
    // The hold must be in place before show(), which sends the query.
    center->holdReplies(query);
    dialog->show();
    // The call count rules out an idle state from before the query went out.
    ASSERT_TRUE(waitUntil([&] { return center->callCount(query) >= 1 && !dialog->isBusy(); }));
    EXPECT_EQ(status(), QStringLiteral("查询版本失败：中台未及时应答读取，请稍后重试"));
    // Lets the held call go before the fixture destroys the center.
    center->releaseReplies(query);
}

TEST_F(UpgradeDialogTest, CancelDuringTheWaitStopsWaitingAndCloseDoesNotHang) {
    showAndQuery();
    choosePackage(QStringLiteral("update.tar.gz"));
    // Healthy on 1.0.0 with a package that names no target settles nothing, so the dialog stays in
    // its waiting phase until the stall is in place.
    center->editState([&](FakeCenterState &s) { s.versionScript = {version("1.0.0", "healthy")}; });
    InjectedFailure stalled;
    stalled.delayMs = 30000;
    dialog->startUpgrade();
    ASSERT_TRUE(waitUntil([&] { return phase().startsWith(QStringLiteral("等待中台状态")); }));
    const std::string method = FakeCenter::centerMethod("GetCenterVersion");
    center->injectFailure(method, stalled);
    // The first query and the earlier polls are already counted, so this waits for one call more
    // than those before timing the close.
    ASSERT_TRUE(center->waitForCalls(method, center->callCount(method) + 1, 10000));
    EXPECT_LT(millisecondsOf([&] { dialog->close(); }), stalled.delayMs / 3);
}

// The user waits while the center takes its time to answer a version poll: the waited line counts on meanwhile,
// from the apply, and says the seconds it took once the upgrade ends.
TEST_F(UpgradeDialogTest, TheWaitedLineCountsEverySecondWhileAPollHangs) {
    CenterUpgradeDialog::Timings timings;
    timings.pollInterval = std::chrono::milliseconds(20);
    // Two minutes, so the held poll does not run into its deadline while the test watches the
    // line. The wait budget keeps its default here, not the fixture's 3 s.
    timings.versionDeadlineMs = 120000;
    dialog->setTimings(timings);
    showAndQuery();
    choosePackage(QStringLiteral("rq6-upgrade-linux-arm64-files-2.0.0.tar.gz"));
    center->editState([&](FakeCenterState &s) { s.versionScript = {version("2.0.0", "healthy")}; });
    const std::string poll = FakeCenter::centerMethod("GetCenterVersion");
    // Held only after the first query has been answered, so the one held call below is a poll of
    // the upgrade.
    center->holdReplies(poll);
    dialog->startUpgrade();
    ASSERT_TRUE(waitUntil([&] { return center->heldReplies(poll) == 1; }, 30000));
    // Reads the seconds out of the running form, so "2 秒 / ..." gives 2. Any other text, such as
    // the idle "0 秒" or the final line, gives -1 and cannot satisfy the wait.
    const auto waited = [&] {
        static const QRegularExpression counting(QStringLiteral("^(\\d+) 秒 / "));
        const QRegularExpressionMatch match = counting.match(labelText(dialog.get(), "elapsedValue"));
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    };
    // Two whole seconds seen while the only poll is still unanswered.
    ASSERT_TRUE(waitUntil([&] { return waited() >= 2; }, 30000)) << labelText(dialog.get(), "elapsedValue").toStdString();
    // The same poll is still open, so the seconds were counted without any answer from the center.
    EXPECT_EQ(center->heldReplies(poll), 1);
    EXPECT_TRUE(dialog->isBusy());
    center->releaseReplies(poll);
    ASSERT_TRUE(waitUntil([&] { return !dialog->isBusy(); }, 30000));
    EXPECT_EQ(phase(), QStringLiteral("升级完成 · 健康"));
    EXPECT_TRUE(waitedLineIsFinal()) << labelText(dialog.get(), "elapsedValue").toStdString();
}

// A file that is no .tar.gz never leaves the client; one whose head looks right but that does not unpack is refused
// by the center, which restarts nothing, and the user reads a failed upgrade.
TEST_F(UpgradeDialogTest, OnlyAPackageTheCenterCanUnpackIsSent) {
    showAndQuery();
    QByteArray noise(50000, Qt::Uninitialized);
    // A fixed pattern, the same on each run. Its first two bytes are 0 and 31, not the 0x1F 0x8B
    // that opens a gzip file.
    for (int i = 0; i < noise.size(); ++i) noise[i] = char((i * 31) ^ (i >> 9));
    // Two stages of the client's check: the first entry is not gzip at all, the second unpacks but
    // yields 4000 letters with no tar header. Each has its own message, so the user learns which
    // it was.
    const struct {
        const char *name;
        QByteArray bytes;
        const char *status;
    } refused[] = {
        {"random bytes", noise, "升级包不是 .tar.gz 压缩包（没有 gzip 文件头或数据已损坏），未上传"},
        {"gzip without a tar", QByteArray::fromStdString(gzipped(std::string(4000, 'x'))),
         "升级包不是 .tar.gz 压缩包（解压后没有 tar 文件头），未上传"},
    };
    for (const auto &c : refused) {
        choosePackageBytes(QStringLiteral("update.tar.gz"), c.bytes);
        // Cleared in each round, so the check below speaks of this file only.
        askedText.clear();
        dialog->startUpgrade();
        // No wait is needed: the refusal is complete when startUpgrade returns, and it comes
        // before the user is asked anything.
        EXPECT_FALSE(dialog->isBusy()) << c.name;
        EXPECT_EQ(status(), QString::fromUtf8(c.status)) << c.name;
        EXPECT_EQ(phase(), QStringLiteral("校验失败")) << c.name;
        EXPECT_TRUE(askedText.isEmpty()) << c.name;
    }
    EXPECT_EQ(center->callCount(FakeCenter::centerMethod("UploadUpgradePackage")), 0);

    // Half a package keeps the gzip and tar headers at its front, so it passes the client's check;
    // the missing rest shows only when the center unpacks it.
    std::string cut = tarGzPackage(200000);
    cut.resize(cut.size() / 2);
    choosePackageBytes(QStringLiteral("update.tar.gz"), QByteArray::fromStdString(cut));
    EXPECT_EQ(status(), QString()) << "the refusal of the file chosen before still stands under the new one";
    EXPECT_EQ(phase(), QStringLiteral("待机")) << "the phase the file chosen before ended in stands under the new one";
    upgradeToEnd();
    EXPECT_EQ(phase(), QStringLiteral("应用失败"));
    EXPECT_TRUE(status().startsWith(QStringLiteral("应用失败："))) << status().toStdString();
    EXPECT_TRUE(waitedLineIsFinal()) << labelText(dialog.get(), "elapsedValue").toStdString();
    // The failed apply must leave the center running as it was: no restart, and the version line
    // still reads 1.0.0.
    EXPECT_EQ(center->state().restartCount, 0);
    EXPECT_EQ(labelText(dialog.get(), "currentVersionValue"), QStringLiteral("1.0.0"));

    // The next package starts from idle: neither the failed upgrade's phase nor its time is said of it.
    choosePackage(QStringLiteral("update.tar.gz"));
    EXPECT_EQ(phase(), QStringLiteral("待机"));
    EXPECT_EQ(labelText(dialog.get(), "elapsedValue"), QStringLiteral("0 秒"));
}

TEST_F(UpgradeDialogTest, RefusalsLeaveTheWindowAsItWas) {
    // The endpoint is set but no package is chosen, and that alone is enough to refuse.
    dialog->startUpgrade();
    EXPECT_EQ(status(), QStringLiteral("请先选择有效的升级包"));
    // The fixture's dialog already has an endpoint, so a second one without any is needed for this
    // refusal.
    CenterUpgradeDialog empty;
    empty.queryVersion();
    EXPECT_EQ(labelText(&empty, "statusLabel"), QStringLiteral("请先连接中台"));

    showAndQuery();
    choosePackage(QStringLiteral("update.tar.gz"));
    EXPECT_EQ(labelText(dialog.get(), "targetVersionValue"), QStringLiteral("无法从包名识别，升级后以中台回报为准"));
    // Replaces the fixture's yes with a no. Declining must leave the dialog idle and send nothing,
    // although the package itself is valid.
    dialog->setQuestion([](QWidget *, const QString &, const QString &) { return false; });
    dialog->startUpgrade();
    EXPECT_FALSE(dialog->isBusy());
    EXPECT_EQ(center->callCount(FakeCenter::centerMethod("UploadUpgradePackage")), 0);
}

// Every zip is refused before it is sent, so the chooser offers none.
TEST_F(UpgradeDialogTest, TheChooserOffersOnlyGzippedTars) {
    QString offered;
    // Only the filter matters here, so no file is chosen; `offered` is filled by the time
    // choosePackage returns.
    dialog->setPackagePicker([&](QWidget *, const QString &, const QString &filter) {
        offered = filter;
        return QString();
    });
    dialog->choosePackage();
    EXPECT_EQ(offered, QStringLiteral("升级包 (*.tar.gz *.tgz);;所有文件 (*)"));
}

} // namespace

