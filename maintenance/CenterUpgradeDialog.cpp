/*
 * Lets the user pick an upgrade package, sends it to the center and waits until the center reports
 * how the upgrade ended. Version queries and upgrades both run as jobs of one worker, one at a
 * time, and share the client and its connected flag. A job does not touch widgets itself: it posts
 * small functions that do, with the values they need copied in. The upgrade job hashes, connects,
 * uploads, applies and then polls; a failure before the polling ends it at once, while the polling
 * collects an outcome that is turned into the final texts in one place.
 */
#include "maintenance/CenterUpgradeDialog.h"

#include "app/i18n/BackendErrors.h"
#include "app/i18n/FileDialogLocale.h"
#include "app/i18n/LanguageManager.h"
#include "app/widgets/MessageBoxes.h"
#include "maintenance/TransferFormat.h"
#include "maintenance/UpgradePackage.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <thread>

using algPlatform::GrpcTypes::Status;
using Clock = std::chrono::steady_clock;

namespace {

QString i18n(const char *source) {
    return LanguageManager::translate(QString::fromUtf8(source));
}

// The second argument depends on where the text came from: Listing for a failed version query,
// Request for a failed upload or apply, and Nothing for states and messages the center reports
// about itself.
QString localized(const std::string &text, Awaited awaited) {
    return localizeBackendError(QString::fromStdString(text), awaited);
}

// A state the center did not name counts as idle.
QString stateText(const std::string &state) {
    return localized(state.empty() ? std::string("idle") : state, Awaited::Nothing);
}

// Whole seconds, rounded down, so 1.9 seconds count as 1. The steady clock keeps a wait correct
// when the system time is changed meanwhile.
qint64 secondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count();
}

const char kStyleSheet[] =
    "QDialog{background:#2b3140;color:#e8edf7;font-size:13px;}QLabel{color:#e8edf7;background:transparent;}"
    "QGroupBox{border:1px solid #3c4456;border-radius:6px;margin-top:10px;padding-top:8px;}"
    "QGroupBox::title{subcontrol-origin:margin;left:10px;padding:0 4px;color:#c8d4ec;}"
    "QLineEdit{background:#262c39;color:#e8edf7;border:1px solid #3c4456;border-radius:6px;padding:4px 8px;}"
    "QProgressBar{background:#262c39;border:1px solid #3c4456;border-radius:6px;text-align:center;color:#e8edf7;}"
    "QProgressBar::chunk{background:#4c8dff;border-radius:5px;}"
    "QPushButton{background:#3d465a;color:#eef2fb;border:1px solid #4a5468;padding:6px 14px;border-radius:6px;}"
    "QPushButton:hover{background:#46506a;border-color:#4c8dff;}"
    "QPushButton:disabled{background:#333a49;color:#6b7488;}";

} // namespace

// Plain pointers to the widgets the code reaches again after building them. The dialog owns the
// widgets through Qt's parent chain, so destroying this record deletes none of them.
struct CenterUpgradeDialog::Form {
    QGroupBox *versionGroup = nullptr;
    QLabel *currentVersionTitle = nullptr;
    QLabel *currentVersionValue = nullptr;
    QPushButton *refreshButton = nullptr;
    QLabel *targetVersionTitle = nullptr;
    QLabel *targetVersionValue = nullptr;
    QLabel *phaseTitle = nullptr;
    QLabel *phaseValue = nullptr;
    QLabel *elapsedTitle = nullptr;
    QLabel *elapsedValue = nullptr;
    QLineEdit *packageEdit = nullptr;
    QPushButton *pickButton = nullptr;
    QLabel *hintLabel = nullptr;
    QProgressBar *progressBar = nullptr;
    QLabel *statusLabel = nullptr;
    QPushButton *upgradeButton = nullptr;
    QPushButton *cancelButton = nullptr;
    QPushButton *closeButton = nullptr;
};

// What the polling found, copied from the job to the dialog in one piece. Several flags can be set
// together, for instance rolledBack and mismatch, so showOutcome tests them in a fixed order; with
// none set, the time ran out.
struct CenterUpgradeDialog::Outcome {
    bool healthy = false;
    bool rolledBack = false;
    bool failed = false;
    bool cancelled = false;
    bool mismatch = false;
    QString lastVersion;
    QString lastState;
    QString lastMessage;
    QString targetVersion;
    qint64 elapsed = 0;
};

CenterUpgradeDialog::CenterUpgradeDialog(QWidget *parent)
    : QDialog(parent)
    , m_form(std::make_unique<Form>()) {
    setObjectName(QStringLiteral("centerUpgradeDialog"));
    // The widgets must exist before retranslate, which writes to them, and before the busy
    // callback is installed, which shows and hides them.
    buildForm();
    retranslate();
    m_worker.onBusyChanged = [this](bool busy) { onBusyChanged(busy); };
    // Gives the client's calls a view of the worker's cancel flag. upgradeJob takes this query
    // away for the apply call and puts it back afterwards.
    m_client.setCancelQuery([this] { return m_worker.isCancelled(); });
    // The question and the file chooser are held as functions, so they can be exchanged without
    // touching the flow. No is the default button, so a hasty Enter does not restart a center.
    m_question = [](QWidget *owner, const QString &title, const QString &text) {
        return rq6ui::questionBox(owner, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
               QMessageBox::Yes;
    };
    m_picker = [](QWidget *owner, const QString &title, const QString &filter) {
        return QFileDialog::getOpenFileName(owner, title, QString(), filter);
    };
    connect(m_form->refreshButton, &QPushButton::clicked, this, &CenterUpgradeDialog::queryVersion);
    connect(m_form->pickButton, &QPushButton::clicked, this, &CenterUpgradeDialog::choosePackage);
    connect(m_form->upgradeButton, &QPushButton::clicked, this, &CenterUpgradeDialog::startUpgrade);
    // Cancel only asks the job to stop and returns at once; the job ends at its next check and
    // posts its own closing text.
    connect(m_form->cancelButton, &QPushButton::clicked, this, [this] { m_worker.cancel(); });
    connect(m_form->closeButton, &QPushButton::clicked, this, &QWidget::close);
    connect(&m_elapsedTicker, &QTimer::timeout, this, &CenterUpgradeDialog::showElapsed);
    connect(&LanguageManager::instance(), &LanguageManager::languageChanged, this, [this] { retranslate(); });
}

CenterUpgradeDialog::~CenterUpgradeDialog() {
    // The job uses this object, its client and its timings, so it must have ended before the
    // members are destroyed.
    m_worker.cancelAndJoin();
}

void CenterUpgradeDialog::buildForm() {
    Form &f = *m_form;
    resize(620, 430);
    setMinimumSize(560, 380);
    setStyleSheet(QString::fromLatin1(kStyleSheet));

    auto *root = new QVBoxLayout(this);
    root->setObjectName(QStringLiteral("rootLayout"));
    root->setSpacing(10);
    root->setContentsMargins(14, 14, 14, 14);

    // Makes a named label. With codeSet the label holds a value filled in at run time instead of a
    // fixed caption: it is marked with the i18n property, and its text can be selected, so that a
    // version can be copied.
    const auto label = [this](const char *name, const char *text, bool codeSet) {
        auto *l = new QLabel(QString::fromUtf8(text), this);
        l->setObjectName(QLatin1String(name));
        if (codeSet) {
            l->setProperty("rq6_i18n_ignore", true);
            l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        }
        return l;
    };
    f.versionGroup = new QGroupBox(QStringLiteral("版本与升级状态"), this);
    f.versionGroup->setObjectName(QStringLiteral("versionGroup"));
    auto *grid = new QGridLayout(f.versionGroup);
    grid->setObjectName(QStringLiteral("versionGrid"));
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    f.currentVersionTitle = label("currentVersionTitle", "最近确认版本", false);
    f.currentVersionValue = label("currentVersionValue", "", true);
    f.refreshButton = new QPushButton(QStringLiteral("刷新"), this);
    f.refreshButton->setObjectName(QStringLiteral("refreshButton"));
    f.targetVersionTitle = label("targetVersionTitle", "目标版本", false);
    f.targetVersionValue = label("targetVersionValue", "尚未选择升级包", true);
    // "Cannot tell from the package name…" is longer than the column in the longer languages.
    f.targetVersionValue->setWordWrap(true);
    f.phaseTitle = label("phaseTitle", "当前阶段", false);
    f.phaseValue = label("phaseValue", "待机", true);
    // label() made this value selectable; the phase and the elapsed time are the two values for
    // which that is undone.
    f.phaseValue->setTextInteractionFlags(Qt::NoTextInteraction);
    f.phaseValue->setWordWrap(true);
    f.elapsedTitle = label("elapsedTitle", "已等待", false);
    f.elapsedValue = label("elapsedValue", "0 秒", true);
    f.elapsedValue->setTextInteractionFlags(Qt::NoTextInteraction);
    grid->addWidget(f.currentVersionTitle, 0, 0);
    grid->addWidget(f.currentVersionValue, 0, 1);
    grid->addWidget(f.refreshButton, 0, 2, 2, 1);
    grid->addWidget(f.targetVersionTitle, 1, 0);
    grid->addWidget(f.targetVersionValue, 1, 1);
    grid->addWidget(f.phaseTitle, 2, 0);
    grid->addWidget(f.phaseValue, 2, 1, 1, 2);
    grid->addWidget(f.elapsedTitle, 3, 0);
    grid->addWidget(f.elapsedValue, 3, 1, 1, 2);
    root->addWidget(f.versionGroup);

    auto *packageRow = new QHBoxLayout();
    packageRow->setObjectName(QStringLiteral("packageRow"));
    packageRow->setSpacing(8);
    f.packageEdit = new QLineEdit(this);
    f.packageEdit->setObjectName(QStringLiteral("packageEdit"));
    f.packageEdit->setReadOnly(true);
    f.pickButton = new QPushButton(this);
    f.pickButton->setObjectName(QStringLiteral("pickButton"));
    packageRow->addWidget(f.packageEdit);
    packageRow->addWidget(f.pickButton);
    root->addLayout(packageRow);

    f.hintLabel = new QLabel(QStringLiteral("上传后将校验并触发中台重启，在重启间隙应用升级。中台离线时保留最近确认版本，"
                                            "并持续轮询版本与状态，最长等待约 6 分钟。"),
                             this);
    f.hintLabel->setObjectName(QStringLiteral("hintLabel"));
    f.hintLabel->setWordWrap(true);
    f.hintLabel->setStyleSheet(QStringLiteral("color:#9fb4dd;"));
    root->addWidget(f.hintLabel);

    f.progressBar = new QProgressBar(this);
    f.progressBar->setObjectName(QStringLiteral("progressBar"));
    f.progressBar->setValue(0);
    // The bar and the Cancel button start hidden; onBusyChanged shows them for as long as a job
    // runs.
    f.progressBar->hide();
    root->addWidget(f.progressBar);

    f.statusLabel = new QLabel(this);
    f.statusLabel->setObjectName(QStringLiteral("statusLabel"));
    f.statusLabel->setWordWrap(true);
    f.statusLabel->setStyleSheet(QStringLiteral("color:#9fb4dd;"));
    f.statusLabel->setProperty("rq6_i18n_ignore", true);
    root->addWidget(f.statusLabel);
    root->addStretch(1);

    auto *buttonRow = new QHBoxLayout();
    buttonRow->setObjectName(QStringLiteral("buttonRow"));
    buttonRow->setSpacing(8);
    f.upgradeButton = new QPushButton(this);
    f.upgradeButton->setObjectName(QStringLiteral("upgradeButton"));
    f.cancelButton = new QPushButton(this);
    f.cancelButton->setObjectName(QStringLiteral("cancelButton"));
    f.cancelButton->hide();
    f.closeButton = new QPushButton(this);
    f.closeButton->setObjectName(QStringLiteral("closeButton"));
    buttonRow->addWidget(f.upgradeButton);
    buttonRow->addWidget(f.cancelButton);
    buttonRow->addStretch(1);
    buttonRow->addWidget(f.closeButton);
    root->addLayout(buttonRow);
}

QString CenterUpgradeDialog::endpointText() const {
    return QStringLiteral("%1:%2").arg(m_host).arg(m_port);
}

// The endpoint stands in the title so that the user sees which center is about to restart.
void CenterUpgradeDialog::updateTitle() {
    const QString title = i18n("中台升级");
    setWindowTitle(m_host.isEmpty() ? title : QStringLiteral("%1 · %2").arg(title, endpointText()));
}

// Also gives the pick, upgrade, cancel and close buttons their first text, since buildForm creates
// them without one. The target and confirmed versions go through their own methods because their
// placeholder texts need translating while real version numbers do not.
void CenterUpgradeDialog::retranslate() {
    Form &f = *m_form;
    LanguageManager::retranslateTree(this);
    updateTitle();
    f.currentVersionTitle->setText(i18n("最近确认版本"));
    f.targetVersionTitle->setText(i18n("目标版本"));
    f.phaseTitle->setText(i18n("当前阶段"));
    f.elapsedTitle->setText(i18n("已等待"));
    f.refreshButton->setText(i18n("刷新"));
    f.pickButton->setText(i18n("选择升级包"));
    f.upgradeButton->setText(i18n("上传并升级"));
    f.cancelButton->setText(i18n("取消"));
    f.closeButton->setText(i18n("关闭"));
    f.packageEdit->setPlaceholderText(i18n("选择中台升级包（.tar.gz）"));
    updateTargetVersionText();
    showConfirmedVersion(m_confirmedVersion);
}

// Stores the version as given and translates only the placeholder, so an empty string keeps
// meaning unknown and can be shown again in another language. startUpgrade hands the stored value
// to the job as the previous version.
void CenterUpgradeDialog::showConfirmedVersion(const QString &version) {
    m_confirmedVersion = version;
    m_form->currentVersionValue->setText(version.isEmpty() ? i18n("未知") : version);
}

// There are three cases: no package chosen, a version read from the package name, or a package
// whose name gives none. In the last case the upgrade job accepts whatever version the center
// reports.
void CenterUpgradeDialog::updateTargetVersionText() {
    QLabel *value = m_form->targetVersionValue;
    if (m_packagePath.isEmpty())
        value->setText(i18n("尚未选择升级包"));
    else if (!m_targetVersion.isEmpty())
        value->setText(m_targetVersion);
    else
        value->setText(i18n("无法从包名识别，升级后以中台回报为准"));
}

void CenterUpgradeDialog::setCenterEndpoint(const QString &host, quint16 port) {
    // A running job reads host and port without a lock, so a new endpoint is ignored until it has
    // ended; the caller is not told.
    if (m_worker.isBusy()) return;
    const bool changed = host != m_host || port != m_port;
    // Clearing the flag makes the next ensureConnected connect to the new address instead of
    // reusing the old connection.
    if (changed) m_connected = false;
    m_host = host;
    m_port = port;
    updateTitle();
    // The version on screen belongs to the center the dialog had; an upgrade compares against it.
    if (changed && isVisible()) {
        showConfirmedVersion(QString());
        queryVersion();
    }
}

void CenterUpgradeDialog::setPhase(const QString &text) {
    m_form->phaseValue->setText(text);
}

// The start may lie in the past: the upgrade job passes the moment its wait began, which is
// earlier than the moment this runs.
void CenterUpgradeDialog::startCounting(Clock::time_point from, bool withBudget) {
    m_countFrom = from;
    m_countWithBudget = withBudget;
    // A few ticks a second so that the shown second never lags the real one by much.
    m_elapsedTicker.start(200);
    showElapsed();
}

void CenterUpgradeDialog::stopCounting() {
    m_elapsedTicker.stop();
}

void CenterUpgradeDialog::showElapsed() {
    const qint64 seconds = std::max<qint64>(0, secondsSince(m_countFrom));
    // The 360 is part of the text and is not computed from the wait budget. Whoever changes the
    // budget must also change this text, the hint under the package row and the timeout message.
    m_form->elapsedValue->setText(m_countWithBudget ? i18n("%1 秒 / 最长约 360 秒").arg(seconds)
                                                    : i18n("%1 秒").arg(seconds));
}

// Once the upgrade has ended nothing is waited for any more: the line says only how long it took.
void CenterUpgradeDialog::showEnded(const QString &phase, const QString &status, qint64 seconds) {
    // The ticker has to stop, or its next tick would overwrite the final duration with a count
    // that keeps growing.
    stopCounting();
    m_form->phaseValue->setText(phase);
    m_form->elapsedValue->setText(i18n("%1 秒").arg(seconds));
    m_form->statusLabel->setText(status);
}

// While a job runs, starting another or choosing a different package is disabled and Cancel
// appears. Close stays enabled, because closeEvent ends the job itself.
void CenterUpgradeDialog::onBusyChanged(bool busy) {
    Form &f = *m_form;
    f.upgradeButton->setEnabled(!busy);
    f.refreshButton->setEnabled(!busy);
    f.pickButton->setEnabled(!busy);
    f.cancelButton->setVisible(busy);
    f.progressBar->setVisible(busy);
}

// Runs on the job thread; the dialog changes the endpoint only while no job runs.
bool CenterUpgradeDialog::ensureConnected() {
    // A connection is reused until something clears the flag: a new endpoint, a failed version
    // query or a failed poll during the wait.
    if (!m_connected) m_connected = m_client.connect(m_host.toStdString(), m_port);
    return m_connected;
}

// The wrapped values (a target version the package name does not give, a long status) take more lines than the
// size the dialog opened with once the progress bar and Cancel show; a top-level layout does not grow its window for
// the height its wrapped labels need at the window's width, so the dialog grows itself, within the screen.
bool CenterUpgradeDialog::event(QEvent *event) {
    const bool handled = QDialog::event(event);
    if (event->type() == QEvent::LayoutRequest && layout() && layout()->hasHeightForWidth()) {
        int need = layout()->totalHeightForWidth(width());
        // Height of the title bar and borders, which must fit on the screen too: with 1040
        // available and a frame of 40, the content may be at most 1000 high.
        const int frame = frameGeometry().height() - height();
        if (const QScreen *shown = screen()) need = std::min(need, shown->availableGeometry().height() - frame);
        // The window only grows here, so a larger size set by the user is kept, and once the
        // height suffices further layout requests change nothing.
        if (height() < need) resize(width(), need);
    }
    return handled;
}

void CenterUpgradeDialog::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    // Each time the dialog appears it asks for the version afresh, unless a job is already using
    // the client.
    if (!m_worker.isBusy()) queryVersion();
}

void CenterUpgradeDialog::closeEvent(QCloseEvent *event) {
    // Blocks until the job has ended. During the apply call, which does not listen to Cancel, this
    // can last until that call's deadline.
    m_worker.cancelAndJoin();
    stopCounting();
    QDialog::closeEvent(event);
}

void CenterUpgradeDialog::queryVersion() {
    if (m_host.isEmpty()) {
        m_form->statusLabel->setText(i18n("请先连接中台"));
        return;
    }
    const int deadlineMs = m_timings.versionDeadlineMs;
    const bool started = m_worker.start([this, deadlineMs](DialogWorker::Ctx &ctx) {
        // The status starts as a failure, so a connection that cannot be made, or a cancel before
        // the request, takes the same path as a failed request.
        Status status{-1, "not connected"};
        std::string version, state, lastError;
        if (ensureConnected() && !ctx.isCancelled())
            status = m_client.getCenterVersion(version, state, lastError, deadlineMs);
        // After a failure the connection is no longer relied on, and the next job connects again.
        if (status.code != 0) m_connected = false;
        ctx.post([this, status, version, state, lastError] {
            Form &f = *m_form;
            stopCounting();
            f.progressBar->setRange(0, 100);
            f.progressBar->setValue(0);
            f.elapsedValue->setText(i18n("0 秒"));
            if (status.code != 0) {
                f.phaseValue->setText(i18n("查询失败"));
                f.statusLabel->setText(i18n("查询版本失败：%1").arg(localized(status.message, Awaited::Listing)));
                return;
            }
            // A center that answers without a version is shown as a question mark, which keeps it
            // apart from the placeholder for a center that has not answered.
            showConfirmedVersion(version.empty() ? QStringLiteral("?") : QString::fromStdString(version));
            f.phaseValue->setText(i18n("待机 · 中台状态：%1").arg(LanguageManager::translate(stateText(state))));
            f.statusLabel->setText(
                lastError.empty() ? QString() : i18n("中台最近错误：%1").arg(localized(lastError, Awaited::Nothing)));
        });
    });
    // The display changes only after a successful start, so a refused query leaves the progress
    // and texts of the running job alone.
    if (!started) return;
    // A range from 0 to 0 makes Qt show a moving bar without a percentage, as the length of the
    // query is unknown. The posted result puts 0 to 100 back.
    m_form->progressBar->setRange(0, 0);
    setPhase(i18n("正在查询版本"));
    startCounting(Clock::now(), false);
    m_form->statusLabel->setText(i18n("正在查询中台版本…"));
}

void CenterUpgradeDialog::choosePackage() {
    // Centers unpack gzip-compressed tars only; a zip is refused before it is sent, so the chooser does not offer one.
    const QString filter = QStringLiteral("%1 (*.tar.gz *.tgz);;%2").arg(i18n("升级包"), i18n("所有文件 (*)"));
    const QString path = m_picker ? m_picker(this, i18n("选择中台升级包"), filter) : QString();
    // A dismissed chooser leaves the earlier package, its target version and the texts as they
    // were.
    if (path.isEmpty()) return;
    m_packagePath = path;
    m_targetVersion = targetVersionFromPackageName(path);
    m_form->packageEdit->setText(path);
    // What was said of the package before (a refusal, a failed upgrade) is not said of this one: neither its
    // status nor the phase it ended in.
    m_form->statusLabel->clear();
    m_form->phaseValue->setText(i18n("待机"));
    m_form->elapsedValue->setText(i18n("0 秒"));
    updateTargetVersionText();
}

// Checks everything that can be checked locally before asking the user, and starts the job only
// after a Yes. Each refusal leaves a reason in the status line and sends nothing to the center.
void CenterUpgradeDialog::startUpgrade() {
    if (m_worker.isBusy()) return;
    if (m_host.isEmpty()) {
        m_form->statusLabel->setText(i18n("请先连接中台"));
        return;
    }
    // The file is looked up again here, since it may have been moved or deleted after it was
    // chosen.
    if (m_packagePath.isEmpty() || !QFileInfo(m_packagePath).isFile()) {
        m_form->statusLabel->setText(i18n("请先选择有效的升级包"));
        return;
    }
    // A center handed a file it cannot unpack would still be asked to restart: such a file is never sent.
    if (const char *refusal = upgradePackageRefusal(m_packagePath)) {
        setPhase(i18n("校验失败"));
        m_form->statusLabel->setText(i18n(refusal));
        return;
    }
    const QString question = i18n("目标中台：%1").arg(endpointText()) + QStringLiteral("\n\n") +
                             i18n("升级将上传升级包并重启中台，期间服务短暂中断。确认继续？");
    // Without a question function the upgrade does not start: a missing confirmation counts as No.
    if (!m_question || !m_question(this, windowTitle(), question)) return;

    // The job gets its own copy of the path, target and previous version. The previous version has
    // to be the one from before the upgrade, because polling overwrites the confirmed version on
    // screen.
    UpgradeInput input{m_packagePath, QFileInfo(m_packagePath).fileName(), m_targetVersion,
                       m_confirmedVersion};
    if (!m_worker.start([this, input](DialogWorker::Ctx &ctx) { upgradeJob(ctx, input); })) return;
    m_form->progressBar->setRange(0, 100);
    m_form->progressBar->setValue(0);
    setPhase(i18n("校验升级包"));
    startCounting(Clock::now(), true);
    m_form->statusLabel->setText(i18n("正在计算校验和…"));
}

// Runs on the job thread from checksum to final outcome. Endings before the wait go through end()
// and show the time since the job began; once the center has accepted the apply, the ending goes
// through showOutcome and shows the time since the wait began.
void CenterUpgradeDialog::upgradeJob(DialogWorker::Ctx &ctx, const UpgradeInput &input) {
    const Timings timings = m_timings;
    const Clock::time_point jobStart = Clock::now();
    const auto report = [&](const QString &phase, const QString &status) {
        ctx.post([this, phase, status] {
            setPhase(phase);
            m_form->statusLabel->setText(status);
        });
    };
    const auto end = [&](const QString &phase, const QString &status) {
        const qint64 elapsed = secondsSince(jobStart);
        ctx.post([this, phase, status, elapsed] { showEnded(phase, status, elapsed); });
    };
    const auto cancelled = [&ctx] { return ctx.isCancelled(); };

    report(i18n("校验升级包"), i18n("正在计算校验和…"));
    // An interrupted hash and an unreadable file are told apart by this flag, so it is tested
    // before the checksum; otherwise a cancel could be reported as a read error.
    bool hashCancelled = false;
    const QString checksum = packageSha256(input.packagePath, cancelled, &hashCancelled);
    if (hashCancelled) {
        end(i18n("已取消"), i18n("升级已取消"));
        return;
    }
    if (checksum.isEmpty()) {
        end(i18n("校验失败"), i18n("无法读取升级包或计算 SHA-256"));
        return;
    }
    if (!ensureConnected()) {
        end(i18n("连接失败"), i18n("连接中台失败"));
        return;
    }

    report(i18n("上传升级包"), i18n("正在上传升级包…"));
    std::string uploadId;
    uint64_t received = 0;
    const Status uploaded = m_client.uploadUpgradePackage(
        input.packagePath.toStdString(), input.fileName.toStdString(), checksum.toStdString(), uploadId, received,
        [&](uint64_t sent, uint64_t total) {
            // Multiplying before dividing keeps the fraction: 50 of 200 bytes gives 5000 / 200 =
            // 25, while 50 / 200 would give 0. A total of 0 is answered with 0 to avoid dividing
            // by it.
            const int percent = total == 0 ? 0 : static_cast<int>(sent * 100 / total);
            ctx.post([this, sent, total, percent] {
                m_form->progressBar->setValue(percent);
                setPhase(i18n("上传升级包"));
                m_form->statusLabel->setText(QStringLiteral("%1 %2 / %3")
                                                 .arg(i18n("正在上传升级包…"), fileSizeText(sent),
                                                      fileSizeText(total)));
            });
        },
        cancelled);
    // Only the user's Cancel is a cancel: an upload that broke off by itself is a failure with its reason.
    if (uploaded.code == -2 && ctx.isCancelled()) {
        end(i18n("已取消"), i18n("升级上传已取消"));
        return;
    }
    if (uploaded.code != 0) {
        end(i18n("上传失败"), i18n("上传失败：%1").arg(localized(uploaded.message, Awaited::Request)));
        return;
    }

    report(i18n("应用升级"), i18n("正在应用并重启中台…"));
    // Applying reports no progress, so the bar only shows activity from here on. The failure
    // branch below and showOutcome each restore the percentage range.
    ctx.post([this] { m_form->progressBar->setRange(0, 0); });
    // Runs to its deadline even when the user cancels: whether the center took the upgrade must be known.
    m_client.setCancelQuery({});
    const Status applied = m_client.applyUpgrade(uploadId, true, timings.applyDeadlineMs);
    // Restored before the result is examined, so that the polls below, and any later job after a
    // failed apply, can be cancelled again.
    m_client.setCancelQuery([this] { return m_worker.isCancelled(); });
    if (applied.code != 0) {
        ctx.post([this] { m_form->progressBar->setRange(0, 100); });
        end(i18n("应用失败"), i18n("应用失败：%1").arg(localized(applied.message, Awaited::Request)));
        return;
    }

    // The wait and its elapsed texts count from the apply, whatever the upload took.
    const Clock::time_point waitStart = Clock::now();
    report(i18n("等待中台重启"), i18n("升级已触发，正在等待中台重新上线…"));
    // Starts the visible count again at zero; until now it has been counting from the start of the
    // job, with hashing and upload included.
    ctx.post([this, waitStart] { startCounting(waitStart, true); });
    std::string lastVersion, lastState, lastMessage;
    // sawRestart records evidence that the center went down or left the healthy state after the
    // apply. Without it, a healthy answer may still come from the old center that has not begun to
    // restart.
    bool failed = false, rolledBack = false, healthy = false, sawRestart = false;
    while (!ctx.isCancelled()) {
        // Checked once a round, before the pause, so a round already begun may run past the budget
        // by one pause and one poll.
        if (Clock::now() - waitStart >= timings.waitBudget) break;
        const Clock::time_point wake = Clock::now() + timings.pollInterval;
        // The pause is slept in slices of at most 20 ms, so Cancel is noticed quickly even with a
        // long poll interval. The last slice is cut to end at the wake time.
        while (!ctx.isCancelled() && Clock::now() < wake)
            std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::milliseconds(20), wake - Clock::now()));
        if (ctx.isCancelled()) break;

        std::string version, state, lastError;
        const Status polled = m_client.getCenterVersion(version, state, lastError, timings.versionDeadlineMs);
        // Checked before the status, because a poll broken off by Cancel would otherwise be taken
        // for a center that went offline.
        if (ctx.isCancelled()) break;
        if (polled.code != 0) {
            // During the wait an unanswered poll is expected and is no failure of the upgrade: it
            // counts as a sign of the restart, and the loop goes on until the budget is used up.
            sawRestart = true;
            m_connected = false;
            if (!ctx.isCancelled()) ensureConnected();
            ctx.post([this] {
                setPhase(i18n("等待中台重新连接"));
                m_form->statusLabel->setText(i18n("中台暂时离线，升级仍在设备端继续…"));
            });
            continue;
        }
        // These keep the latest answer; rounds without one leave them alone, so the outcome can
        // still name the last known state and version.
        lastVersion = version;
        lastState = state;
        lastMessage = lastError;
        // Every other state counts as a sign of the restart, including an empty one, although
        // stateText displays that as idle.
        if (state != "healthy") sawRestart = true;
        const QString versionText = version.empty() ? QStringLiteral("?") : QString::fromStdString(version);
        const QString shownState = stateText(state);
        const QString message = localized(lastError, Awaited::Nothing);
        ctx.post([this, versionText, shownState, message] {
            showConfirmedVersion(versionText);
            setPhase(i18n("等待中台状态：%1").arg(shownState));
            m_form->statusLabel->setText(message.isEmpty() ? i18n("已重新连接，正在确认健康状态与版本…")
                                                           : i18n("中台回报：%1").arg(message));
        });
        // Rolled back and failed are final whatever version is reported, so they end the wait
        // before versions are compared.
        if (state == "rolled_back") {
            rolledBack = true;
            break;
        }
        if (state == "failed") {
            failed = true;
            break;
        }
        const QString reported = QString::fromStdString(version);
        // Without a target from the package name any version will do, and the restart evidence
        // alone has to separate new from old.
        const bool versionOk = input.targetVersion.isEmpty() || reported == input.targetVersion;
        // A version that was not there before is proof in itself. Going from 2.0 to 2.1, a healthy
        // 2.0 keeps the loop waiting, and a healthy 2.1 ends it even if no poll saw the restart.
        // Installing 2.1 over 2.1 proves nothing by number, so a restart must have been seen.
        const bool reachedTarget = !input.targetVersion.isEmpty() && input.targetVersion != input.previousVersion &&
                                   reported == input.targetVersion;
        if (state == "healthy" && versionOk && (sawRestart || reachedTarget)) {
            healthy = true;
            break;
        }
    }

    Outcome outcome;
    outcome.healthy = healthy;
    outcome.rolledBack = rolledBack;
    outcome.failed = failed;
    outcome.cancelled = ctx.isCancelled();
    outcome.lastVersion = QString::fromStdString(lastVersion);
    outcome.lastState = lastState.empty() ? QString() : localized(lastState, Awaited::Nothing);
    outcome.lastMessage = localized(lastMessage, Awaited::Nothing);
    outcome.targetVersion = input.targetVersion;
    // Needs both versions: an unknown target or a center that never answered is no mismatch.
    outcome.mismatch = !outcome.targetVersion.isEmpty() && !outcome.lastVersion.isEmpty() &&
                       outcome.lastVersion != outcome.targetVersion;
    outcome.elapsed = secondsSince(waitStart);
    ctx.post([this, outcome] { showOutcome(outcome); });
}

// Turns the flags into one phase and one status, the first match winning. Healthy stands before
// cancelled, so a Cancel that comes after success does not hide it. Rolled back stands before
// mismatch, since a center back on its old version usually differs from the target as well.
// Mismatch and timeout both mean the budget ran out; they differ in whether a wrong version was
// seen.
void CenterUpgradeDialog::showOutcome(const Outcome &o) {
    Form &f = *m_form;
    f.progressBar->setRange(0, 100);
    f.progressBar->setValue(o.healthy ? 100 : 0);
    // If no poll brought a version, the one confirmed earlier stays on screen.
    if (!o.lastVersion.isEmpty()) showConfirmedVersion(o.lastVersion);
    // Used for the timeout text, where the center may not have answered once and both values can
    // be empty.
    const auto orUnknown = [](const QString &text) { return text.isEmpty() ? QStringLiteral("?") : text; };
    QString phase, status;
    if (o.healthy) {
        phase = i18n("升级完成 · 健康");
        status = i18n("升级完成，中台已恢复运行，当前版本：%1").arg(o.lastVersion);
    } else if (o.rolledBack) {
        phase = i18n("升级失败 · 已回滚");
        status = i18n("升级失败，已自动回滚到旧版本：%1").arg(o.lastMessage);
    } else if (o.failed) {
        phase = i18n("升级失败");
        status = i18n("中台报告升级失败：%1").arg(o.lastMessage);
    } else if (o.cancelled) {
        phase = i18n("已停止等待");
        status = i18n("已停止前端等待；设备端升级可能仍在继续，可稍后刷新版本。");
    } else if (o.mismatch) {
        phase = i18n("版本未确认");
        status = i18n("中台已上线，但当前版本 %1 与目标版本 %2 不一致。").arg(o.lastVersion, o.targetVersion);
    } else {
        phase = i18n("等待超时");
        status = i18n("已等待约 6 分钟，仍未确认中台恢复。最后状态：%1，最后版本：%2")
                     .arg(orUnknown(o.lastState), orUnknown(o.lastVersion));
    }
    showEnded(phase, status, o.elapsed);
}
