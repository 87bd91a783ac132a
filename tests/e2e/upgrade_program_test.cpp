// The upgrade dialog against the fake-center program: a file that is no .tar.gz never leaves the client, and one
// that only looks like one is refused by the center program, which stays on its version.
#include "E2eSupport.h"

#include "maintenance/CenterUpgradeDialog.h"
#include "support/UpgradePackages.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QApplication &application() {
    // The platform is read when QApplication is constructed, so it has to be set first. A platform
    // given from outside is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "e2e-upgrade-test";
    static char *argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

bool waitUntil(const std::function<bool()> &condition) {
    // Runs the event loop in short slices, since the dialog's replies and timers arrive through
    // it. The condition is evaluated once more at the end, so it must bear repeated calls.
    QDeadlineTimer deadline(60000);
    while (!condition() && !deadline.hasExpired()) QApplication::processEvents(QEventLoop::AllEvents, 20);
    return condition();
}

QString label(QWidget &root, const char *name) { return root.findChild<QLabel *>(QLatin1String(name))->text(); }

} // namespace

TEST(UpgradeProgram, OnlyAPackageTheCenterCanUnpackIsSentAndARefusalRestartsNothing) {
    application();
    e2e::Child center;
    center.process.start(e2e::fakeCenter(), {QStringLiteral("--port"), QStringLiteral("0")});
    const QString address = e2e::waitForCenterAddress(center.process);
    ASSERT_FALSE(address.isEmpty()) << center.process.readAllStandardError().toStdString();

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rq6-upgrade-linux-arm64-files-2.0.0.tar.gz"));
    // Both packages go to the same path, so the dialog's one choice of file stays valid while the
    // content changes.
    const auto write = [&path](const std::string &bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes.data(), qint64(bytes.size()));
    };
    CenterUpgradeDialog dialog;
    CenterUpgradeDialog::Timings timings;
    timings.pollInterval = std::chrono::milliseconds(20);
    timings.waitBudget = std::chrono::milliseconds(3000);
    dialog.setTimings(timings);
    int questions = 0;
    // Counts each question and answers yes, as the raised count is above zero.
    dialog.setQuestion([&questions](QWidget *, const QString &, const QString &) { return ++questions > 0; });
    dialog.setPackagePicker([&path](QWidget *, const QString &, const QString &) { return path; });
    dialog.setCenterEndpoint(address.section(QLatin1Char(':'), 0, 0), quint16(address.section(QLatin1Char(':'), 1).toUInt()));
    dialog.show();
    ASSERT_TRUE(waitUntil([&] { return !dialog.isBusy(); }));
    const QString versionBefore = label(dialog, "currentVersionValue");
    // A version must have been read here, or the comparison at the end would prove nothing.
    ASSERT_NE(versionBefore, QStringLiteral("未知"));

    std::string noise(50000, '\0');
    // Shift and product bind tighter than the exclusive or: for i = 8, 1048 ^ 1 is 1049, stored as
    // 25. The first two bytes are 0 and 131, not the gzip header 0x1f 0x8b.
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = char(i * 131 ^ i >> 3);
    write(noise);
    dialog.choosePackage();
    dialog.startUpgrade();
    // Checked without running the event loop: the refusal comes within the call itself, before the
    // user is asked anything.
    EXPECT_FALSE(dialog.isBusy());
    EXPECT_EQ(questions, 0);
    EXPECT_EQ(label(dialog, "statusLabel"),
              QStringLiteral("升级包不是 .tar.gz 压缩包（没有 gzip 文件头或数据已损坏），未上传"));

    std::string cut = rq6test::tarGzPackage(200000);
    // Half an archive still starts with a gzip header but breaks off inside the data. It passes
    // the dialog's check, so the question is asked once and the failure comes from the center.
    cut.resize(cut.size() / 2);
    write(cut);
    dialog.startUpgrade();
    ASSERT_TRUE(dialog.isBusy());
    ASSERT_TRUE(waitUntil([&] { return !dialog.isBusy(); }));
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(label(dialog, "phaseValue"), QStringLiteral("应用失败"));
    EXPECT_TRUE(label(dialog, "statusLabel").startsWith(QStringLiteral("应用失败："))) << label(dialog, "statusLabel").toStdString();
    // Asks the center anew, so the comparison rests on its answer after the refusal and not on the
    // label's old text.
    dialog.queryVersion();
    ASSERT_TRUE(waitUntil([&] { return !dialog.isBusy(); }));
    EXPECT_EQ(label(dialog, "currentVersionValue"), versionBefore);
    EXPECT_FALSE(label(dialog, "phaseValue").contains(QStringLiteral("upgrading"))) << label(dialog, "phaseValue").toStdString();
}
