// The upgrade page of the batch tool: mode texts live with the frame; here the package choice, the start of a run
// in either mode, the remembered SSH password and the upgrade's progress display.
#include "batch/BatchCenterUpgradeDialog.h"

#include "app/i18n/FileDialogLocale.h"
#include "batch/BatchText.h"

#include "batch/CredentialStore.h"
#include "batch/EmbeddedSshTools.h"
#include "batch/HostKeyStore.h"
#include "outside/PackageArchive.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QSpinBox>
#include <QTimer>

#include <algorithm>

namespace rq6batch {
namespace {

// Set again after the window was shown (the keyring answers late), so translated where they are set.
const char *const kRememberedPlaceholder = "已保存安全凭据；留空即可使用";
const char *const kBuiltInPlaceholder = "已配置内置安全凭据；留空即可使用";

// Why a center could not unpack the file as its incremental package; empty when it can.
QString incrementalPackageRefusal(const QString &path) {
    switch (rq6outside::checkPackageFile(QFile::encodeName(path).toStdString())) {
    case rq6outside::PackageArchive::TarGz:
        return {};
    case rq6outside::PackageArchive::Unreadable:
        return batchText("无法读取升级包，未上传");
    case rq6outside::PackageArchive::NotGzip:
        return batchText("升级包不是 .tar.gz 压缩包（没有 gzip 文件头或数据已损坏），未上传");
    case rq6outside::PackageArchive::NotTar:
        return batchText("升级包不是 .tar.gz 压缩包（解压后没有 tar 文件头），未上传");
    }
    return {};
}

} // namespace

void BatchCenterUpgradeDialog::setUpgradeSeams(const HealthWaitTiming &timing, std::function<SshContext()> sshContext) {
    upgradeHealthTiming = timing;
    sshContextFactory = std::move(sshContext);
}

void BatchCenterUpgradeDialog::loadRememberedSshPassword() {
    sshPasswordEdit->setPlaceholderText(batchText(kBuiltInPlaceholder));
    // The keyring may be locked and ask its owner first: the answer arrives when it arrives, the window does not wait.
    CredentialStore::readRememberedSshPassword(this, [this](QString password, QString) {
        if (password.isEmpty()) return;
        rememberedSshPassword = password;
        sshPasswordEdit->setPlaceholderText(batchText(kRememberedPlaceholder));
    });
}

void BatchCenterUpgradeDialog::rememberTypedSshPassword() {
    const QString typed = sshPasswordEdit->text();
    bool done = false, saved = false;
    QString error;
    QEventLoop loop;
    CredentialStore::rememberSshPassword(typed, this, [&](bool ok, QString e) {
        done = true;
        saved = ok;
        error = e;
        loop.quit();
    });
    // Unlocking the keyring may take its owner a while; the window keeps painting meanwhile.
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    if (!done) loop.exec();
    if (saved) {
        rememberedSshPassword = typed;
        sshPasswordEdit->clear();
        sshPasswordEdit->setPlaceholderText(batchText(kRememberedPlaceholder));
        return;
    }
    if (!done) error = batchText("保存系统密钥环凭据超时");
    prompts.warning(this, batchText("凭据未保存"), error + batchText("。本次仍会继续，密码不会写入日志。"));
}

void BatchCenterUpgradeDialog::chooseUpgradePackage() {
    const bool ssh = upgradeModeCombo->currentData().toInt() == 1;
    const QString path =
        ssh ? prompts.openFile(this, batchText("选择设备全量升级包（.bin）"),
                               batchText("设备全量升级包 (*.bin);;兼容全量压缩包 (*.tar.gz *.tgz);;所有文件 (*)"))
            : prompts.openFile(this, batchText("选择中台增量升级包"),
                               batchText("中台增量升级包 (*.tar.gz *.tgz);;所有文件 (*)"));
    if (path.isEmpty()) return;
    packagePath = path;
    packageEdit->setText(path);
    const QFileInfo info(path);
    logMessage(batchText("已选择升级包：%1（%2）").arg(info.fileName(), fileSizeText(std::uint64_t(info.size()))));
}

void BatchCenterUpgradeDialog::forgetPackageOfOtherMode() {
    if (packagePath.isEmpty()) return;
    const QString name = QFileInfo(packagePath).fileName();
    packagePath.clear();
    packageEdit->clear();
    logMessage(batchText("升级方式已改变，已清除之前选择的升级包 %1；请选择与当前方式对应的升级包。").arg(name));
}

void BatchCenterUpgradeDialog::startCenterUpgrade() {
    if (running) return;
    if (packagePath.isEmpty() || !QFileInfo(packagePath).isFile()) {
        prompts.warning(this, batchText("无法开始"), batchText("请先选择与当前升级方式对应的有效升级包。"));
        return;
    }
    const bool ssh = upgradeModeCombo->currentData().toInt() == 1;
    // Every center of the run would be asked to restart on a file it cannot unpack.
    if (!ssh) {
        const QString refusal = incrementalPackageRefusal(packagePath);
        if (!refusal.isEmpty()) {
            prompts.warning(this, batchText("无法开始"), refusal);
            return;
        }
    }
    CenterUpgradeJob job;
    if (!readTargets(job.targets)) return;

    SshContext sshContext;
    QString password;
    const quint16 sshPort = ssh ? static_cast<quint16>(sshPortSpin->value()) : 22;
    if (ssh) {
        if (!hostKeys) hostKeys = std::make_shared<HostKeyStore>(HostKeyStore::defaultPath());
        sshContext = sshContextFactory ? sshContextFactory() : defaultSshContext(hostKeys.get());
        if (sshContext.plinkPath.isEmpty() || sshContext.pscpPath.isEmpty()) {
            prompts.warning(this, batchText("无法开始"), sshContext.toolsError);
            return;
        }
        password = sshPasswordEdit->text();
        if (password.isEmpty()) password = rememberedSshPassword;
        if (password.isEmpty()) password = defaultSshPassword();
        if (password.isEmpty()) {
            prompts.warning(this, batchText("无法开始"),
                            batchText("请输入 root 的 SSH 密码；输入内容会被遮蔽且不会写入日志。"));
            return;
        }
    }

    const int n = static_cast<int>(job.targets.size());
    const int c = std::min(n, concurrencySpin->value());
    // The path stands on a line of its own: a message box may break a path after any of its slashes.
    const QString question =
        ssh ? batchCountedText(
                  "将通过 SSH 同时升级最多 %1 台设备，共 %n 台。文件会固定落盘为：\n/userdata/update.tar.gz\n"
                  "随后重启设备；失败设备不会影响其他设备。是否继续？",
                  n)
                  .arg(c)
            : batchCountedText(
                  "将同时升级最多 %1 台中台，共 %n 台。每台设备都会重启；失败设备不会影响其他设备。是否继续？", n)
                  .arg(c);
    if (!prompts.question(this, batchText("确认批量升级"), question)) {
        wipeSecret(password);
        return;
    }

    beginRun(BatchOperation::CenterUpgrade, job.targets);
    // Only a run that started is one that "continues" when the keyring refuses the password.
    if (ssh && rememberCredentialCheck->isChecked() && !sshPasswordEdit->text().isEmpty()) rememberTypedSshPassword();
    statusValueLabel->setText(batchText("准备中"));
    summaryLabel->setText(batchText("正在计算升级包 SHA-256（密码不会写入日志）"));

    job.packagePath = packagePath;
    job.packageFileName = QFileInfo(packagePath).fileName();
    job.concurrency = std::max(1, c);
    job.sshMode = ssh;
    job.healthTiming = upgradeHealthTiming;
    job.starter = threadStarter;
    // The run's own copy of the password, in a buffer nobody else shares, so that it can be zeroed at the end.
    auto secret = std::make_shared<QString>(password.constData(), password.size());
    wipeSecret(password);
    if (ssh) {
        job.sshDeliver = [this, sshContext, secret, sshPort, path = packagePath, keys = hostKeys](
                             int i, const BatchTarget &t, const std::string &sha, std::optional<std::string> &before) {
            return deliverSshUpgrade(*this, sshContext, i, t, path, sha, *secret, sshPort, before);
        };
    }
    launchCoordinator([this, job = std::move(job), secret] {
        UpgradeRunDisplay display;
        display.progress = [this](const UpgradeProgress &p) { postToGui(this, [this, p] { showUpgradeProgress(p); }); };
        display.hashStarted = [this] {
            postToGui(this, [this] {
                currentBar->setValue(0);
                summaryLabel->setText(batchText("正在计算升级包 SHA-256"));
            });
        };
        display.hashPercent = [this](int percent) { postToGui(this, [this, percent] { currentBar->setValue(percent); }); };
        const BatchRunResult result = runCenterUpgradeBatch(*this, job, display);
        wipeSecret(*secret);
        postToGui(this, [this, result] { finishBatchRun(result); });
    });
}

void BatchCenterUpgradeDialog::showUpgradeProgress(const UpgradeProgress &p) {
    const int n = p.total;
    const int f = std::clamp(p.finished, 0, std::max(n, 0));
    overallBar->setRange(0, std::max(n, 1));
    overallBar->setValue(f);
    overallBar->setFormat(QStringLiteral("%1 / %2").arg(f).arg(n));
    statusValueLabel->setText(batchText("下发中 %1 台，健康确认 %2 台，已结束 %3 / %4")
                                  .arg(std::max(p.delivering, 0))
                                  .arg(std::max(p.healthChecking, 0))
                                  .arg(f)
                                  .arg(n));
    summaryLabel->setText(
        batchText("成功 %1 台，失败 %2 台，取消 %3 台").arg(p.succeeded).arg(p.failed).arg(p.cancelled));
}

} // namespace rq6batch
