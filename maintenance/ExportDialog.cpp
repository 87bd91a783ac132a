/*
 * Lets the user filter a center's log files, shows an estimate of their number and size, and
 * streams the matching ones into a ZIP on this computer, optionally deleting them on the center
 * afterwards. The catalogue comes first: it fills the filters, and each later filter change
 * schedules a debounced estimate. Preview, estimate and export copy the filters into an
 * ExportRequest before their job starts, and each job hands its result back through ctx.post to a
 * handler that updates the widgets. Jobs share one client and connection state, so the endpoint
 * may change only while the worker is idle.
 */
#include "maintenance/ExportDialog.h"

#include "app/i18n/BackendErrors.h"
#include "app/i18n/FileDialogLocale.h"
#include "app/i18n/LanguageManager.h"
#include "app/widgets/CheckableComboBox.h"
#include "app/widgets/MessageBoxes.h"
#include "devices/CameraGroupNames.h"
#include "maintenance/CenterLimits.h"
#include "maintenance/TransferFormat.h"
#include "outside/FileWrite.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDateEdit>
#include <QDateTime>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QDir>
#include <QScrollArea>
#include <QStyle>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <limits>

namespace gt = algPlatform::GrpcTypes;
using gt::Status;

namespace {

// Deadlines in milliseconds for the client calls. The camera group lookup gets the shortest one
// because the catalogue loads without its answer. One catalogue load makes three calls in a row,
// so their deadlines add up to 1200 + 8000 + 8000 = 17200 ms.
constexpr int kCatalogDeadlineMs = 8000;
constexpr int kGroupsDeadlineMs = 1200;
constexpr int kListDeadlineMs = 8000;
constexpr int kStatisticsDeadlineMs = 12000;

// The source text itself is the lookup key, so editing a literal at a call site also changes which
// translation is looked up.
QString i18n(const char *source) {
    return LanguageManager::translate(QString::fromUtf8(source));
}

// The second argument tells the translation what the failed call was waiting for: listings pass
// Awaited::Listing, both export passes Awaited::Request.
QString localized(const std::string &text, Awaited awaited) {
    return localizeBackendError(QString::fromStdString(text), awaited);
}

std::vector<QString> toQt(const std::vector<std::string> &values) {
    std::vector<QString> out;
    for (const std::string &v : values) out.push_back(QString::fromStdString(v));
    return out;
}

// The commit syncs the whole archive to disk before it replaces the target. Asking the kernel to start writing each
// chunk as it arrives lets the disk work while the next chunks stream, so the final sync has little left to do.
void startWriteback(int fd, uint64_t offset, uint64_t size) {
#ifdef __linux__
    // SYNC_FILE_RANGE_WRITE starts the write-out without waiting for it to finish and promises no
    // durability. The result is dropped for that reason: a failed hint costs time at the commit
    // but loses nothing.
    if (fd >= 0) ::sync_file_range(fd, static_cast<off64_t>(offset), static_cast<off64_t>(size), SYNC_FILE_RANGE_WRITE);
#else
    (void)fd, (void)offset, (void)size;
#endif
}

// The first string is shown to the user and is not translated; the second is the value the request
// carries, without the dot.
const std::pair<const char *, const char *> kExtensions[] = {
    {"JPG .jpg", "jpg"}, {"PNG .png", "png"}, {"EXR .exr", "exr"},    {"PGM .pgm", "pgm"},
    {"PCD .pcd", "pcd"}, {"TXT .txt", "txt"}, {"JSON .json", "json"}, {"LOG .log", "log"},
};

} // namespace

// Everything onExportFinished needs to word the outcome. The job fills it alone and posts a copy
// at its end, so no field is shared between threads.
struct ExportDialog::ExportResult {
    // Code 0 is success, -2 a cancelled export, and -1 is set by exportJob for a missing
    // connection or a failure to open, write or commit the archive.
    Status status;
    QString target;
    // Bytes accepted by the file so far, which makes it also the offset at which the next chunk
    // begins.
    uint64_t written = 0;
    uint64_t fileCount = 0;
    // Changes only the wording when nothing matched: with a whole-span export it would be wrong to
    // blame the chosen time range.
    bool wholeSpan = false;
    bool clearAsked = false;
    // Has a meaning only when clearAsked is set. A failure here does not turn the export into a
    // failed one, since the archive is already on disk by then.
    Status clearStatus;
    // A failure of the archive on this computer (open, write, commit): the path and the system's reason, which a
    // center's message would not tell.
    QString localFailure;
};

// The widgets have to exist before anything else touches them, so buildWindow runs ahead of the
// header, the permission level and the signal connections that reach into them.
ExportDialog::ExportDialog(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("exportDialog"));
    setProperty("role", QStringLiteral("featureDialog"));
    setWindowTitle(i18n("日志导出"));
    setMinimumSize(560, 680);
    resize(568, 700); // within a 1366x768 screen less its task bar and the title bar
    // Single shot, and restarted by every filter change, so a burst of changes ends in one
    // estimate instead of one per click.
    m_debounceTimer.setSingleShot(true);
    buildWindow();
    m_header->hide();
    m_worker.onBusyChanged = [this](bool busy) { onWorkerBusyChanged(busy); };
    // Every call of every job ends as soon as the user cancels or closes, also one that a stalled center holds.
    m_client.setCancelQuery([this] { return m_worker.isCancelled(); });
    // No is passed as the default answer, because the question asked through this function
    // confirms a deletion that cannot be undone.
    m_question = [](QWidget *owner, const QString &title, const QString &text) {
        return rq6ui::questionBox(owner, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
               QMessageBox::Yes;
    };
    m_savePicker = [](QWidget *owner, const QString &caption, const QString &name, const QString &filter) {
        return QFileDialog::getSaveFileName(owner, caption, name, filter);
    };
    connect(&m_debounceTimer, &QTimer::timeout, this, &ExportDialog::startStatistics);
    connect(&LanguageManager::instance(), &LanguageManager::languageChanged, this, [this] { retranslate(); });
    // Starts at the non-expert level, which hides the extra filters and the clear option until a
    // caller raises it.
    setPermissionLevel(1);
}

// The job uses this object, its client and its connection flag, so it must have ended before any
// member is destroyed.
ExportDialog::~ExportDialog() {
    m_worker.cancelAndJoin();
}

// Keeps the source text as a property next to the shown text. Retranslating has to start from the
// source: after one language change the shown text is no longer a key that can be looked up.
QLabel *ExportDialog::fieldLabel(const char *text) {
    auto *label = new QLabel(QString::fromUtf8(text), this);
    label->setObjectName(QStringLiteral("exportFieldLabel"));
    label->setProperty("sourceText", QString::fromUtf8(text));
    m_fieldLabels.push_back(label);
    return label;
}

// Creates every widget once. The filter widgets are wired to scheduleStatistics while they are
// still being filled; that starts nothing, because scheduleStatistics returns as long as no
// catalogue is loaded.
void ExportDialog::buildWindow() {
    auto *root = new QVBoxLayout(this);

    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("exportHeader"));
    m_header->setFixedHeight(46);
    auto *headerRow = new QHBoxLayout(m_header);
    m_headerIcon = new QLabel(m_header);
    m_headerIcon->setPixmap(style()->standardIcon(QStyle::SP_ArrowDown).pixmap(16, 16));
    m_headerTitle = new QLabel(i18n("日志导出"), m_header);
    m_headerTitle->setObjectName(QStringLiteral("exportHeaderTitle"));
    m_closeButton = new QPushButton(QStringLiteral("×"), m_header);
    m_closeButton->setObjectName(QStringLiteral("exportClose"));
    m_closeButton->setFixedSize(32, 32);
    m_closeButton->setToolTip(i18n("关闭"));
    headerRow->addWidget(m_headerIcon);
    headerRow->addWidget(m_headerTitle);
    headerRow->addStretch(1);
    headerRow->addWidget(m_closeButton);
    for (QObject *o : {static_cast<QObject *>(m_header), static_cast<QObject *>(m_headerIcon),
                       static_cast<QObject *>(m_headerTitle)})
        o->installEventFilter(this);
    root->addWidget(m_header);

    const auto combo = [this](const char *name) {
        auto *c = new CheckableComboBox(this);
        c->setObjectName(QLatin1String(name));
        c->setMinimumHeight(32);
        c->setSelectionChangedCallback([this] { scheduleStatistics(); });
        return c;
    };
    root->addWidget(fieldLabel("算法"));
    m_algorithmCombo = combo("exportAlgorithmCombo");
    m_algorithmCombo->rebuildItems({}, i18n("全部算法"), {}, true);
    root->addWidget(m_algorithmCombo);
    root->addWidget(fieldLabel("导出类别（多选）"));
    m_categoryCombo = combo("exportCategoryCombo");
    m_categoryCombo->rebuildItems({}, i18n("全部类别"), {}, true);
    root->addWidget(m_categoryCombo);
    root->addWidget(fieldLabel("文件格式 · 后缀（多选 · 默认全选）"));
    m_extensionCombo = combo("exportExtensionCombo");
    // Reads the combo's current selection, so m_extensionCombo must be assigned before this call.
    rebuildExtensionFilter();
    root->addWidget(m_extensionCombo);

    root->addWidget(fieldLabel("日期范围（时间选填）"));
    auto *dateRow = new QHBoxLayout();
    QDateTime end = QDateTime::currentDateTime();
    // The time fields show only hours and minutes, so the seconds are cut off: opened at 14:37:52,
    // the range is 13:37 to 14:37. The dates come from the same two values, so at 00:20 the start
    // falls on the day before.
    end.setTime(QTime(end.time().hour(), end.time().minute(), 0));
    const QDateTime start = end.addSecs(-3600);
    const auto dateEdit = [this](const char *name, const QDate &date) {
        auto *e = new QDateEdit(date, this);
        e->setObjectName(QLatin1String(name));
        e->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
        e->setCalendarPopup(true);
        e->setMinimumWidth(108);
        connect(e, &QDateEdit::dateChanged, this, [this] { scheduleStatistics(); });
        return e;
    };
    const auto timeEdit = [this](const char *name, const QTime &time) {
        auto *e = new QTimeEdit(time, this);
        e->setObjectName(QLatin1String(name));
        e->setDisplayFormat(QStringLiteral("HH:mm"));
        e->setMinimumWidth(74);
        connect(e, &QTimeEdit::timeChanged, this, [this] { scheduleStatistics(); });
        return e;
    };
    m_startDate = dateEdit("exportStartDate", start.date());
    m_startTime = timeEdit("exportStartTime", start.time());
    m_endDate = dateEdit("exportEndDate", end.date());
    m_endTime = timeEdit("exportEndTime", end.time());
    dateRow->addWidget(m_startDate);
    dateRow->addWidget(m_startTime);
    dateRow->addWidget(new QLabel(QStringLiteral("→"), this));
    dateRow->addWidget(m_endDate);
    dateRow->addWidget(m_endTime);
    root->addLayout(dateRow);

    auto *cards = new QGridLayout();
    const char *cardTitles[] = {"导出数据量", "日志数量", "预计大小"};
    // Column 0 is the file count, 1 the log count and 2 the expected size. The three values are
    // always written together, and "--" stands for no estimate.
    for (int column = 0; column < 3; ++column) {
        auto *card = new QFrame(this);
        card->setObjectName(QStringLiteral("exportStatCard"));
        auto *cardLayout = new QVBoxLayout(card);
        auto *title = new QLabel(QString::fromUtf8(cardTitles[column]), card);
        title->setObjectName(QStringLiteral("exportStatTitle"));
        title->setProperty("sourceText", QString::fromUtf8(cardTitles[column]));
        auto *value = new QLabel(QStringLiteral("--"), card);
        value->setObjectName(column == 0 ? QStringLiteral("exportFileCount") : QStringLiteral("exportStatValue"));
        value->setProperty("rq6_i18n_ignore", true);
        cardLayout->addWidget(title);
        cardLayout->addWidget(value);
        cards->addWidget(card, 0, column);
        cards->setColumnStretch(column, 1);
        m_cardTitles.push_back(title);
        (column == 0 ? m_fileCountValue : column == 1 ? m_logCountValue : m_sizeValue) = value;
    }
    root->addLayout(cards);

    m_hintLabel = new QLabel(this);
    m_hintLabel->setObjectName(QStringLiteral("exportHint"));
    m_hintLabel->setStyleSheet(QStringLiteral("color:#91a9c6;"));
    root->addWidget(m_hintLabel);
    m_progressBar = new QProgressBar(this);
    m_progressBar->setObjectName(QStringLiteral("exportProgress"));
    m_progressBar->setTextVisible(false);
    m_progressBar->setRange(0, 100);
    m_progressBar->hide();
    root->addWidget(m_progressBar);
    m_statusLabel = new QLabel(this);
    m_statusLabel->setObjectName(QStringLiteral("exportStatus"));
    m_statusLabel->setStyleSheet(QStringLiteral("color:#8da6c4;"));
    m_statusLabel->setWordWrap(true);
    m_statusLabel->setProperty("rq6_i18n_ignore", true);
    root->addWidget(m_statusLabel);

    m_detailsButton = new QPushButton(i18n("更多筛选"), this);
    m_detailsButton->setObjectName(QStringLiteral("exportDetails"));
    m_detailsButton->setCheckable(true);
    connect(m_detailsButton, &QPushButton::toggled, this, &ExportDialog::onDetailsToggled);
    root->addWidget(m_detailsButton);

    m_morePanel = new QWidget(this);
    m_morePanel->setObjectName(QStringLiteral("exportMorePanel"));
    auto *more = new QVBoxLayout(m_morePanel);
    more->setContentsMargins(0, 0, 0, 0);
    m_cameraBlock = new QWidget(m_morePanel);
    auto *cameraBlock = new QVBoxLayout(m_cameraBlock);
    cameraBlock->setContentsMargins(0, 0, 0, 0);
    cameraBlock->addWidget(fieldLabel("虚拟相机范围（不选=全部，仅作用于按相机类别）"));
    auto *scroll = new QScrollArea(m_cameraBlock);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Many cameras scroll inside this block instead of stretching the dialog. Rows are at least 26
    // pixels high, so 132 pixels hold five of them at most (5 * 26 = 130).
    scroll->setMinimumHeight(108);
    scroll->setMaximumHeight(132);
    auto *cameraHolder = new QWidget(scroll);
    cameraHolder->setObjectName(QStringLiteral("exportCameraList"));
    m_cameraList = new QVBoxLayout(cameraHolder);
    scroll->setWidget(cameraHolder);
    cameraBlock->addWidget(scroll);
    more->addWidget(m_cameraBlock);
    m_clearAfter = new QCheckBox(i18n("导出后清空（仅删除可删类别本次导出的文件）"), m_morePanel);
    m_clearAfter->setObjectName(QStringLiteral("exportClearAfter"));
    more->addWidget(m_clearAfter);
    m_previewBlock = new QWidget(m_morePanel);
    auto *previewBlock = new QVBoxLayout(m_previewBlock);
    previewBlock->setContentsMargins(0, 0, 0, 0);
    auto *previewRow = new QHBoxLayout();
    m_previewTitle = new QLabel(i18n("文件预览"), m_previewBlock);
    m_previewButton = new QPushButton(i18n("预览文件"), m_previewBlock);
    m_previewButton->setObjectName(QStringLiteral("exportPreviewButton"));
    connect(m_previewButton, &QPushButton::clicked, this, &ExportDialog::startPreview);
    previewRow->addWidget(m_previewTitle);
    previewRow->addStretch(1);
    previewRow->addWidget(m_previewButton);
    previewBlock->addLayout(previewRow);
    m_previewList = new QListWidget(m_previewBlock);
    m_previewList->setObjectName(QStringLiteral("exportPreviewList"));
    m_previewList->setMaximumHeight(120);
    m_previewList->setProperty("rq6_i18n_ignore", true);
    previewBlock->addWidget(m_previewList);
    more->addWidget(m_previewBlock);
    m_morePanel->hide();
    root->addWidget(m_morePanel);

    m_warningLabel = new QLabel(this);
    m_warningLabel->setObjectName(QStringLiteral("exportWarning"));
    m_warningLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_warningLabel->setStyleSheet(QStringLiteral("color:#f3c742;"));
    m_warningLabel->setWordWrap(true);
    root->addWidget(m_warningLabel);
    root->addStretch(1);

    auto *bottom = new QHBoxLayout();
    m_refreshButton = new QPushButton(this);
    m_refreshButton->setObjectName(QStringLiteral("exportRefresh"));
    m_refreshButton->setFixedSize(28, 28);
    m_refreshButton->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    m_refreshButton->setIconSize(QSize(16, 16));
    m_refreshButton->setToolTip(i18n("刷新导出目录"));
    m_refreshButton->setProperty("role", QStringLiteral("secondary"));
    m_cancelButton = new QPushButton(i18n("取消"), this);
    m_cancelButton->setObjectName(QStringLiteral("exportCancel"));
    m_cancelButton->hide();
    m_allTimeButton = new QPushButton(i18n("全时间段导出"), this);
    m_allTimeButton->setObjectName(QStringLiteral("exportAllTime"));
    m_allTimeButton->setProperty("role", QStringLiteral("secondary"));
    m_primaryButton = new QPushButton(i18n("批量导出 ZIP"), this);
    m_primaryButton->setObjectName(QStringLiteral("exportPrimary"));
    m_primaryButton->setProperty("role", QStringLiteral("primary"));
    m_primaryButton->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
    m_primaryButton->setIconSize(QSize(14, 14));
    bottom->addWidget(m_refreshButton);
    bottom->addWidget(m_cancelButton);
    bottom->addStretch(1);
    bottom->addWidget(m_allTimeButton);
    bottom->addWidget(m_primaryButton);
    root->addLayout(bottom);

    connect(m_refreshButton, &QPushButton::clicked, this, &ExportDialog::loadCatalog);
    // Both export buttons share one path; true leaves the date and time fields out of the request.
    connect(m_allTimeButton, &QPushButton::clicked, this, [this] { startExport(true); });
    connect(m_primaryButton, &QPushButton::clicked, this, [this] { startExport(false); });
    // Only asks the job to stop. The running client call notices through the cancel query set in
    // the constructor, and exportJob then discards the unfinished archive itself.
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { m_worker.cancel(); });
    connect(m_closeButton, &QPushButton::clicked, this, &QWidget::close);
}

// Level 2 and above counts as expert. Can be called again at any time, also to lower the level
// while the extra filters are open.
void ExportDialog::setPermissionLevel(int level) {
    m_permissionLevel = level;
    const bool expert = level >= 2;
    m_detailsButton->setVisible(expert);
    if (!expert) {
        // Unchecking a checked button closes the panel through onDetailsToggled. An unchecked
        // button emits no signal, so the panel is also hidden directly.
        m_detailsButton->setChecked(false);
        m_morePanel->hide();
    }
    m_cameraBlock->setVisible(expert);
    m_previewBlock->setVisible(expert);
    m_clearAfter->setVisible(expert);
    // A hidden check box keeps its state and startExport reads it, so a tick left over from expert
    // level would still ask for the deletion on the center.
    if (!expert) m_clearAfter->setChecked(false);
}

// Ignored while a job runs, because the job reads the host, the port and the connection flag from
// its own thread. The same endpoint handed over again keeps the connection and the catalogue.
void ExportDialog::setCenterEndpoint(const QString &host, quint16 port) {
    if (m_worker.isBusy()) return;
    const bool changed = host != m_host || port != m_port;
    // Connection, catalogue and camera names all belong to the previous center. With the catalogue
    // marked as not loaded, a hidden dialog loads the new one at its next show.
    if (changed) {
        m_connected = false;
        m_catalogLoaded = false;
        m_cameraNames.clear();
    }
    m_host = host;
    m_port = port;
    // An open dialog that is handed another center shows that center's catalogue, not the one it had.
    if (changed && isVisible()) loadCatalog();
}

// The preference is applied once, at the first rebuild whose keys contain it, and after that the
// user's own selection stands. Before a catalogue has arrived there is nothing to select from, so
// it waits for the rebuild that follows loading.
void ExportDialog::setPreferredAlgorithm(int algorithmType) {
    m_preferredAlgorithm = exportAlgorithmKey(algorithmType);
    m_preferredApplied = false;
    if (!m_algorithms.empty()) rebuildAlgorithmFilter(m_algorithms);
}

// A catalogue that is already loaded is kept when the dialog is shown again; a first load that
// failed is tried again here.
void ExportDialog::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    if (!m_catalogLoaded && !m_worker.isBusy()) loadCatalog();
}

// The order matters. The stopped timer and the cleared pending flag keep a new estimate from
// starting once the worker turns idle, and the raised generation makes an estimate that was
// already posted count as outdated. Only then is the job cancelled and waited for, which blocks
// the window until it has ended.
void ExportDialog::closeEvent(QCloseEvent *event) {
    m_debounceTimer.stop();
    ++m_generation;
    m_statisticsPending = false;
    m_worker.cancelAndJoin();
    QDialog::closeEvent(event);
}

// Moves the window when the header, its icon or its title is dragged with the left button. Handled
// events return true and go no further; the rest take the normal path.
bool ExportDialog::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_header || watched == m_headerIcon || watched == m_headerTitle) {
        // The cast comes before the type is known, which holds only because the pointer is used
        // solely in the three mouse cases, where the event is a QMouseEvent.
        auto *mouse = static_cast<QMouseEvent *>(event);
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (mouse->button() != Qt::LeftButton) break;
            m_dragging = true;
            // The distance from the window's corner to the cursor stays constant during a drag.
            // With the frame at (400, 300) and a press at (500, 310) it is (100, 10), so moving
            // the cursor to (520, 330) puts the frame at (420, 320).
            m_dragOffset = mouse->globalPos() - frameGeometry().topLeft();
            return true;
        case QEvent::MouseMove:
            if (!m_dragging) break;
            move(mouse->globalPos() - m_dragOffset);
            return true;
        case QEvent::MouseButtonRelease:
            if (!m_dragging) break;
            m_dragging = false;
            return true;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Common entry for every filter change. Without a catalogue there are no categories to ask about,
// so it does nothing until one is loaded.
void ExportDialog::scheduleStatistics() {
    if (!m_catalogLoaded) return;
    // Outdates the estimate that may be running now, since it was asked for with the old filters.
    // The pending flag covers the other case: if the timer fires during a job, startStatistics
    // returns and onWorkerBusyChanged starts it again afterwards.
    ++m_generation;
    m_statisticsPending = true;
    m_debounceTimer.start(m_debounceMs);
}

// Locks the dialog to suit the kind of job. Estimates are quiet: the filters stay usable and no
// cancel button appears, because the user may go on choosing meanwhile. Catalogue, preview and
// export lock the filters as well. The action buttons are disabled for both kinds.
void ExportDialog::onWorkerBusyChanged(bool busy) {
    const bool quiet = m_quietJob;
    for (QWidget *w : {static_cast<QWidget *>(m_allTimeButton), static_cast<QWidget *>(m_primaryButton),
                       static_cast<QWidget *>(m_refreshButton), static_cast<QWidget *>(m_previewButton)})
        w->setEnabled(!busy);
    const bool filtersEnabled = !busy || quiet;
    for (QWidget *w : {static_cast<QWidget *>(m_detailsButton), static_cast<QWidget *>(m_algorithmCombo),
                       static_cast<QWidget *>(m_categoryCombo), static_cast<QWidget *>(m_extensionCombo),
                       static_cast<QWidget *>(m_clearAfter), static_cast<QWidget *>(m_startDate),
                       static_cast<QWidget *>(m_startTime), static_cast<QWidget *>(m_endDate),
                       static_cast<QWidget *>(m_endTime)})
        w->setEnabled(filtersEnabled);
    for (const CameraCheck &check : m_cameraChecks) check.box->setEnabled(filtersEnabled);
    m_cancelButton->setVisible(busy && !quiet);
    m_progressBar->setVisible(busy);
    if (busy) return;
    // Reset when the worker turns idle, so that the next job counts as a normal one unless
    // startStatistics marks it again.
    m_quietJob = false;
    // A refresh asked for during another job runs right after it.
    if (m_statisticsPending && isVisible()) m_debounceTimer.start(0);
}

void ExportDialog::onDetailsToggled(bool checked) {
    m_morePanel->setVisible(checked);
    m_detailsButton->setText(checked ? i18n("收起更多筛选") : i18n("更多筛选"));
    updateGeometry();
}

void ExportDialog::setStatus(const QString &text, bool failed) {
    m_statusLabel->setText(text);
    // A failure must not read like the grey of progress and success.
    m_statusLabel->setStyleSheet(failed ? QStringLiteral("color:#f87171;") : QStringLiteral("color:#8da6c4;"));
}

// A range of 0 to 0 makes QProgressBar show a moving busy indicator, for work whose length is not
// known.
void ExportDialog::setBarBusy() {
    m_progressBar->setRange(0, 0);
}

void ExportDialog::setBarDone() {
    m_progressBar->setRange(0, 100);
    m_progressBar->setValue(100);
}

// Runs on the job thread: the endpoint stays put while a job runs.
bool ExportDialog::ensureConnected() {
    if (!m_connected) {
        // Result images and archives of a camera group can exceed gRPC's default 4 MiB per message.
        m_client.setMaxReceiveMessageSize(kLargeFileReceiveBytes);
        // The result is remembered, so later jobs reuse the connection, while a failed attempt is
        // repeated by the next job. setCenterEndpoint clears it for another host or port.
        m_connected = m_client.connect(m_host.toStdString(), m_port);
    }
    return m_connected;
}

void ExportDialog::cacheCameraNames(const std::vector<gt::VirtualCameraInfo> &groups) {
    mergeCameraGroupNames(m_cameraNames, groups);
}

// ---- Filters

std::vector<std::string> ExportDialog::selectedCategoryKeys() const {
    return expandCategorySelection(m_categoryCombo->selectedValues(), m_categories);
}

// Empty when no box is ticked, which the label above the list explains to the user as all cameras.
std::vector<std::string> ExportDialog::selectedCameraIds() const {
    std::vector<std::string> ids;
    for (const CameraCheck &check : m_cameraChecks)
        if (check.box->isChecked()) ids.push_back(check.id.toStdString());
    return ids;
}

// The bounds are in milliseconds. False means the fields give no usable range, and the callers
// report that the end must lie after the start.
bool ExportDialog::readTimeRange(uint64_t &startMs, uint64_t &endMs) const {
    return timeRangeMs(m_startDate->date(), m_startTime->time(), m_endDate->date(), m_endTime->time(), startMs,
                       endMs);
}

// Reads the widgets, so it is called before a job starts and the job gets a copy. The time bounds
// are not filled in: callers add them with readTimeRange, or leave them as they are for a
// whole-span export.
ExportRequest ExportDialog::filterRequest() const {
    ExportRequest request;
    request.categories = selectedCategoryKeys();
    request.cameras = selectedCameraIds();
    request.extensions = m_extensionCombo->selectedValues();
    request.algorithms = m_algorithmCombo->selectedValues();
    return request;
}

// Replaces the category and camera filters with those of a new catalogue. Categories return to
// their default selection, while camera ticks are carried over by id, so a camera missing from the
// new catalogue loses its tick.
void ExportDialog::applyCatalog(const std::vector<gt::ExportCategoryInfo> &categories,
                                const std::vector<std::string> &cameraIds) {
    QSet<QString> checked;
    for (const CameraCheck &check : m_cameraChecks)
        if (check.box->isChecked()) checked.insert(check.id);
    m_categories = categories;
    m_cameraIds = cameraIds;
    rebuildCategoryFilter({});

    // takeAt passes ownership of the layout item to the caller, and deleting the item does not
    // delete its widget, so both are released separately. The stretch at the end of the list is an
    // item without a widget.
    while (QLayoutItem *item = m_cameraList->takeAt(0)) {
        if (QWidget *w = item->widget()) w->deleteLater();
        delete item;
    }
    // These entries point to the check boxes just marked for deletion, and selectedCameraIds would
    // still read them.
    m_cameraChecks.clear();
    QWidget *holder = m_cameraList->parentWidget();
    if (cameraIds.empty()) {
        auto *none = new QLabel(i18n("（无虚拟相机）"), holder);
        none->setMinimumHeight(26);
        m_cameraList->addWidget(none);
    }
    for (const std::string &idText : cameraIds) {
        const QString id = QString::fromStdString(idText);
        auto *box = new QCheckBox(cameraGroupDisplayName(id, m_cameraNames.value(id)), holder);
        box->setProperty("rq6_i18n_ignore", true);
        box->setProperty("cameraId", id);
        box->setMinimumHeight(26);
        box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        box->setStyleSheet(QStringLiteral("QCheckBox{spacing:8px;padding:2px 0;}"));
        // Set before the signal is connected, so restoring an earlier tick does not schedule an
        // estimate for each camera.
        box->setChecked(checked.contains(id));
        connect(box, &QCheckBox::toggled, this, [this] { scheduleStatistics(); });
        m_cameraList->addWidget(box);
        m_cameraChecks.push_back({id, box});
    }
    m_cameraList->addStretch(1);
    // An empty catalogue counts as not loaded, which keeps estimates from starting and lets the
    // next show try again.
    m_catalogLoaded = !categories.empty();
}

// An empty selection stands for the defaults that come with the category items. Only the label of
// each item is translated; the value behind it stays the same in every language.
void ExportDialog::rebuildCategoryFilter(const std::vector<QString> &selection) {
    std::vector<QString> defaults;
    FilterItems items = exportCategoryItems(m_categories, defaults);
    for (auto &item : items) item.first = LanguageManager::translate(item.first);
    m_categoryCombo->rebuildItems(items, i18n("全部类别"), selection.empty() ? defaults : selection, false);
}

// Offers the given algorithm keys and keeps the current selection, except when the preferred
// algorithm is due to be applied.
void ExportDialog::rebuildAlgorithmFilter(const std::vector<std::string> &keys) {
    std::vector<QString> selection = toQt(m_algorithmCombo->selectedValues());
    // The copy is made before m_algorithms is assigned, because callers pass m_algorithms itself.
    // Sorting has to come before unique, which removes only neighbouring duplicates: b, a, b
    // becomes a, b, b and then a, b.
    std::vector<std::string> sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    m_algorithms = sorted;
    // If the preferred key is not among the keys, the flag stays false and the preference waits
    // for a later catalogue that has it.
    if (!m_preferredApplied && !m_preferredAlgorithm.isEmpty() &&
        std::count(sorted.begin(), sorted.end(), m_preferredAlgorithm.toStdString())) {
        selection = {m_preferredAlgorithm};
        m_preferredApplied = true;
    }
    FilterItems items;
    for (const std::string &key : sorted) {
        const QString k = QString::fromStdString(key);
        items.emplace_back(LanguageManager::translate(algorithmDisplayName(k)), k);
    }
    m_algorithmCombo->rebuildItems(items, i18n("全部算法"), selection, true);
}

void ExportDialog::rebuildExtensionFilter() {
    FilterItems items;
    for (const auto &[label, value] : kExtensions) items.emplace_back(QLatin1String(label), QLatin1String(value));
    m_extensionCombo->rebuildItems(items, i18n("全部格式"), toQt(m_extensionCombo->selectedValues()), true);
}

// Runs on every language change. Labels made from stored source text are translated from that
// source again.
void ExportDialog::retranslate() {
    setWindowTitle(i18n("日志导出"));
    m_headerTitle->setText(i18n("日志导出"));
    m_clearAfter->setText(i18n("导出后清空（仅删除可删类别本次导出的文件）"));
    m_refreshButton->setToolTip(i18n("刷新导出目录"));
    m_closeButton->setToolTip(i18n("关闭"));
    m_previewTitle->setText(i18n("文件预览"));
    m_previewButton->setText(i18n("预览文件"));
    m_allTimeButton->setText(i18n("全时间段导出"));
    m_primaryButton->setText(i18n("批量导出 ZIP"));
    m_cancelButton->setText(i18n("取消"));
    for (QLabel *label : m_fieldLabels) label->setText(LanguageManager::translate(label->property("sourceText").toString()));
    for (QLabel *title : m_cardTitles) title->setText(LanguageManager::translate(title->property("sourceText").toString()));
    m_detailsButton->setText(m_detailsButton->isChecked() ? i18n("收起更多筛选") : i18n("更多筛选"));
    m_hintLabel->setText(LanguageManager::translate(m_hintLabel->text()));
    m_warningLabel->setText(LanguageManager::translate(m_warningLabel->text()));
    // The combos take their labels when they are built, so a new language needs a rebuild. The
    // selected values are passed back in, as they do not depend on the language.
    rebuildCategoryFilter(toQt(m_categoryCombo->selectedValues()));
    rebuildAlgorithmFilter(m_algorithms);
    rebuildExtensionFilter();
}

// ---- Catalogue

void ExportDialog::loadCatalog() {
    if (m_host.isEmpty()) {
        setStatus(i18n("请先连接中台"));
        return;
    }
    // Collects group names, catalogue and algorithm keys in one job. The calls are not checked one
    // by one: without a connection, or if the catalogue call brings nothing, the category list
    // stays empty, and onCatalogLoaded takes that as the failure.
    const bool started = m_worker.start([this](DialogWorker::Ctx &ctx) {
        std::vector<gt::VirtualCameraInfo> groups;
        std::vector<gt::ExportCategoryInfo> categories;
        std::vector<std::string> cameras;
        std::vector<std::string> keys;
        if (ensureConnected() && !ctx.isCancelled()) {
            m_client.getCameraIndexMap(groups, kGroupsDeadlineMs);
            m_client.getExportCatalog(categories, cameras, kCatalogDeadlineMs);
            std::vector<gt::ExportFileEntry> files;
            uint64_t total = 0;
            bool truncated = false;
            // The algorithm keys are not part of the catalogue answer. They are read from the
            // paths of the files listed in these two categories.
            m_client.listExportFiles(0, 0, {"camera_data", "camera_algo_logs"}, {}, {}, {}, "all", files, total,
                                     truncated, kListDeadlineMs);
            for (const auto &file : files) {
                // A path that yields no key is skipped, and each key is kept once however many
                // files share it.
                const std::string key = algorithmFromRelPath(QString::fromStdString(file.rel_path)).toStdString();
                if (!key.empty() && std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
            }
        }
        ctx.post([this, categories, cameras, keys, groups] { onCatalogLoaded(categories, cameras, keys, groups); });
    });
    if (!started) return;
    setBarBusy();
    setStatus(i18n("加载类别中…"));
}

void ExportDialog::onCatalogLoaded(const std::vector<gt::ExportCategoryInfo> &categories,
                                   const std::vector<std::string> &cameraIds,
                                   const std::vector<std::string> &algorithmKeys,
                                   const std::vector<gt::VirtualCameraInfo> &groups) {
    // The names go in first, because applyCatalog labels the camera boxes with them.
    cacheCameraNames(groups);
    // A failed refresh leaves the filters as they were, so a catalogue loaded earlier stays
    // usable.
    if (categories.empty()) {
        setStatus(i18n("加载类别失败"), true);
        return;
    }
    applyCatalog(categories, cameraIds);
    rebuildAlgorithmFilter(algorithmKeys);
    // Must follow applyCatalog, which sets the loaded flag that scheduleStatistics checks. The
    // worker may still be finishing this job when the timer fires; the pending flag then brings
    // the estimate back.
    scheduleStatistics();
    setStatus(QString());
}

// ---- Preview

ExportDialog::FileListing ExportDialog::listFiles(const DialogWorker::Ctx &ctx, const ExportRequest &request,
                                                  int deadlineMs) {
    FileListing listing;
    // Shared by preview and estimate, which differ only in the deadline. Without a connection, or
    // once cancelled, the center is not asked and the listing goes back as it was constructed.
    if (ensureConnected() && !ctx.isCancelled())
        listing.status = m_client.listExportFiles(request.startMs, request.endMs, request.categories,
                                                  request.cameras, request.extensions, request.algorithms,
                                                  request.resultStatus, listing.files, listing.total,
                                                  listing.truncated, deadlineMs);
    return listing;
}

// Lists the files that the current filters match without fetching their content. Missing
// categories or an unusable time range are reported here, before the old list is cleared and a job
// starts.
void ExportDialog::startPreview() {
    if (m_worker.isBusy()) return;
    ExportRequest request = filterRequest();
    if (request.categories.empty()) {
        setStatus(i18n("请至少选择一类导出内容"));
        return;
    }
    if (!readTimeRange(request.startMs, request.endMs)) {
        setStatus(i18n("结束时间必须晚于开始时间"));
        return;
    }
    m_previewList->clear();
    const bool started = m_worker.start([this, request](DialogWorker::Ctx &ctx) {
        const FileListing listing = listFiles(ctx, request, kListDeadlineMs);
        ctx.post([this, listing] { onPreviewListed(listing.status, listing.files, listing.total, listing.truncated); });
    });
    if (!started) return;
    setBarBusy();
    setStatus(i18n("正在列出文件…"));
}

void ExportDialog::onPreviewListed(const Status &status, const std::vector<gt::ExportFileEntry> &files, uint64_t total,
                                   bool truncated) {
    setBarDone();
    if (status.code != 0) {
        setStatus(i18n("列出文件失败：%1").arg(localized(status.message, Awaited::Listing)), true);
        return;
    }
    for (const auto &file : files) {
        const QString camera = QString::fromStdString(file.camera);
        const QString path = withCameraShown(QString::fromStdString(file.rel_path), camera,
                                             cameraGroupDisplayName(camera, m_cameraNames.value(camera)));
        m_previewList->addItem(QStringLiteral("%1   %2").arg(path, fileSizeText(file.size)));
    }
    // Shows the files received against the center's total, so 500 received of 1200 reads "500 /
    // 1200", followed by the truncation note when the center cut the list.
    setStatus(QStringLiteral("%1 %2 / %3%4")
                  .arg(i18n("预览"))
                  .arg(files.size())
                  .arg(total)
                  .arg(truncated ? i18n("（已截断）") : QString()));
}

// ---- Statistics

void ExportDialog::startStatistics() {
    // Returning while another job runs loses nothing: the pending flag is still set, and
    // onWorkerBusyChanged starts the timer again when that job ends.
    if (!m_catalogLoaded || m_worker.isBusy()) return;
    ExportRequest request = filterRequest();
    if (!readTimeRange(request.startMs, request.endMs)) {
        setStatus(i18n("结束时间必须晚于开始时间"));
        return;
    }
    // With no category chosen the answer is known to be zero, so the cards are filled without
    // asking the center.
    if (request.categories.empty()) {
        m_fileCountValue->setText(QStringLiteral("0"));
        m_logCountValue->setText(QStringLiteral("0"));
        m_sizeValue->setText(QStringLiteral("0 B"));
        m_hintLabel->clear();
        m_warningLabel->setText(i18n("请至少选择一类导出内容"));
        return;
    }
    // Taken here and handed to the job as a copy, so that the job does not read m_categories while
    // the window may change it.
    std::vector<std::string> logKeys;
    for (const auto &c : m_categories)
        if (c.group == "log") logKeys.push_back(c.key);
    const uint64_t generation = m_generation;
    // Set before start, because onWorkerBusyChanged reads it to decide whether the filters stay
    // enabled.
    m_quietJob = true;
    const bool started = m_worker.start([this, request, logKeys, generation](DialogWorker::Ctx &ctx) {
        const FileListing listing = listFiles(ctx, request, kStatisticsDeadlineMs);
        uint64_t bytes = 0, logs = 0;
        for (const auto &file : listing.files) {
            // The sum stops at the largest value instead of wrapping round to a small one. On a
            // scale ending at 255, with 250 already counted, a file of 10 is more than the 5 left,
            // so the result is 255.
            bytes = file.size > std::numeric_limits<uint64_t>::max() - bytes ? std::numeric_limits<uint64_t>::max()
                                                                             : bytes + file.size;
            logs += std::count(logKeys.begin(), logKeys.end(), file.category) > 0 ? 1 : 0;
        }
        const uint64_t received = listing.files.size();
        ctx.post([this, generation, listing, received, bytes, logs] {
            onStatisticsReady(generation, listing.status, received, listing.total, listing.truncated, bytes, logs);
        });
    });
    if (!started) {
        // No quiet job is running after all; left set, the flag would keep the filters open during
        // the next export.
        m_quietJob = false;
        return;
    }
    // Cleared only once the job has really started, so a refused start keeps the request alive.
    m_statisticsPending = false;
    setBarBusy();
    setStatus(i18n("正在计算预计导出量…"));
}

void ExportDialog::onStatisticsReady(uint64_t generation, const Status &status, uint64_t received, uint64_t total,
                                     bool truncated, uint64_t bytes, uint64_t logs) {
    // A result from before the latest filter change is dropped. If the job started at generation 7
    // and a tick has since raised it to 8, its numbers describe filters that are no longer shown.
    if (generation != m_generation) return;
    setBarDone();
    setStatus(QString());
    if (status.code != 0) {
        for (QLabel *value : {m_fileCountValue, m_logCountValue, m_sizeValue}) value->setText(QStringLiteral("--"));
        m_hintLabel->clear();
        m_warningLabel->setText(i18n("无法估算：%1").arg(localized(status.message, Awaited::Listing)));
        return;
    }
    // The file count shown is the center's own total. Bytes and logs were added up only over the
    // files received, so they are scaled when the list was truncated.
    const ExportEstimate estimate = scaleExportEstimate(received, total, truncated, bytes, logs);
    const QLocale locale;
    m_fileCountValue->setText(locale.toString(static_cast<qulonglong>(total)));
    m_logCountValue->setText(locale.toString(static_cast<qulonglong>(estimate.logs)));
    m_sizeValue->setText(fileSizeText(estimate.bytes));
    m_hintLabel->setText(i18n("预计耗时 %1").arg(formatExportDuration(estimate.bytes)));
    // The estimate stands once, in the hint; the warning line only says when the sizes are extrapolated.
    m_warningLabel->setText(truncated ? i18n("（文件较多，大小为估算）") : QString());
}

// ---- Export

void ExportDialog::startExport(bool wholeSpan) {
    if (m_worker.isBusy()) return;
    ExportRequest request = filterRequest();
    if (request.categories.empty()) {
        setStatus(i18n("请至少选择一类导出内容"));
        return;
    }
    // A whole-span export does not read the fields at all, so a reversed range in them does not
    // stop it.
    if (!wholeSpan && !readTimeRange(request.startMs, request.endMs)) {
        setStatus(i18n("结束时间必须晚于开始时间"));
        return;
    }
    const QString suggested =
        QStringLiteral("rq6_export_%1.zip").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")));
    const QString target = m_savePicker ? m_savePicker(this, i18n("保存导出包"), suggested, QStringLiteral("Zip (*.zip)"))
                                        : QString();
    // An empty name means the user closed the file dialog; nothing has been started or shown yet,
    // so the export simply ends.
    if (target.isEmpty()) return;
    const bool clearAfter = m_clearAfter->isChecked();
    // Deleting on the center cannot be undone, so it is asked for, and only done once the archive is safe on disk.
    if (clearAfter &&
        !(m_question && m_question(this, i18n("日志导出"),
                                   i18n("导出完成后将删除中台上本次导出的可删类别文件，且无法恢复。确认继续？"))))
        return;
    // The job needs the categories for the clear pass and gets its own copy, as m_categories
    // belongs to the window.
    const std::vector<gt::ExportCategoryInfo> categories = m_categories;
    const bool started =
        m_worker.start([this, request, target, clearAfter, wholeSpan, categories](DialogWorker::Ctx &ctx) {
            exportJob(ctx, request, categories, target, clearAfter, wholeSpan);
        });
    if (!started) return;
    setBarBusy();
    setStatus(i18n("导出中…"));
}

// Runs on the job thread in three steps: stream the archive into the file, commit or discard it,
// then clear the exported files on the center if asked. Every path reaches the single post at the
// end, so the window always gets one result.
void ExportDialog::exportJob(DialogWorker::Ctx &ctx, const ExportRequest &request,
                             const std::vector<gt::ExportCategoryInfo> &categories, const QString &target,
                             bool clearAfter, bool wholeSpan) {
    using Clock = std::chrono::steady_clock;
    ExportResult result;
    result.target = target;
    result.wholeSpan = wholeSpan;
    result.status = {-1, "open failed"};
    // Marks a failure on this computer. The text for the user is built at once from the target
    // path and the system's reason; the system gives that reason in the locale's encoding, hence
    // fromLocal8Bit.
    const auto failedHere = [&result, &target](const rq6outside::FileFailure &failure, const char *what) {
        result.status = {-1, what};
        result.localFailure =
            i18n("%1（%2）")
                .arg(QDir::toNativeSeparators(target),
                     localizeBackendError(QString::fromLocal8Bit(failure.system.c_str()), Awaited::Nothing));
    };
    // Speed and remaining time use the steady clock, which does not jump when the system time is
    // set. The wall clock below is taken before the first byte is asked for and serves the clear
    // pass.
    const Clock::time_point start = Clock::now();
    const uint64_t firstPassStartMs = static_cast<uint64_t>(QDateTime::currentMSecsSinceEpoch());
    const auto cancelled = [&ctx] { return ctx.isCancelled(); };

    // Each chunk goes straight to the file: a full disk or a size limit shows at the chunk that hit it.
    rq6outside::FileReplacer file(QFile::encodeName(target).toStdString());
    if (!file.open()) {
        failedHere(file.failure(), "open failed");
    } else {
        uint64_t totalBytes = 0;
        bool writeFailed = false;
        if (!ensureConnected()) {
            result.status = {-1, "not connected"};
        } else {
            // Receives each chunk of the stream; returning false tells the client to stop. Once a
            // write has failed, later chunks are refused without touching the file, because an
            // archive with a gap would be useless.
            const auto writeChunk = [&](const char *data, uint64_t size) {
                if (writeFailed || !file.write(data, static_cast<std::size_t>(size))) {
                    writeFailed = true;
                    return false;
                }
                // Uses the count before this chunk is added, which is where the chunk begins:
                // chunks of 100 and 50 bytes start at 0 and 100.
                startWriteback(file.handle(), result.written, size);
                result.written += size;
                const uint64_t written = result.written;
                // The client fills in the total during the call. Both numbers are copied, since
                // the posted handler may run after further chunks have changed them.
                const uint64_t total = totalBytes;
                const qint64 elapsedMs =
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
                ctx.post([this, written, total, elapsedMs] { onExportProgress(written, total, elapsedMs); });
                return true;
            };
            result.status = m_client.exportLogsData(request.startMs, request.endMs, request.categories, false,
                                                    request.cameras, request.extensions, request.algorithms,
                                                    request.resultStatus, writeChunk, cancelled, &result.fileCount,
                                                    &totalBytes);
            // Comes after the call on purpose: the client reports only that the stream was
            // stopped, and this replaces its status with the real cause, such as a full disk.
            if (writeFailed) failedHere(file.failure(), "write failed");
        }
        // An archive is kept only if it is complete and holds at least one file. A cancel that
        // arrives just after the last chunk still counts: the status changes from 0 to -2 and the
        // file is discarded.
        if (result.status.code != 0 || result.fileCount == 0 || ctx.isCancelled() || writeFailed) {
            if (result.status.code == 0 && ctx.isCancelled()) result.status = {-2, "cancelled"};
            file.discard();
        } else if (!file.commit()) {
            failedHere(file.failure(), "commit failed");
        }
    }

    // Only an archive that is on disk may be cleared from the center, and only what it can hold.
    ExportRequest clear;
    // A failed commit has already changed the status to -1, so it blocks the clear pass as well.
    // clearPassRequest narrows the request, and when it returns false nothing is deleted.
    if (clearAfter && result.status.code == 0 && result.fileCount > 0 && !ctx.isCancelled() &&
        clearPassRequest(request, categories, firstPassStartMs, clear)) {
        result.clearAsked = true;
        // The same call as for the export, now with true to delete. The data that comes with it is
        // accepted and dropped, because the archive already holds it.
        result.clearStatus =
            m_client.exportLogsData(clear.startMs, clear.endMs, clear.categories, true, clear.cameras,
                                    clear.extensions, clear.algorithms, clear.resultStatus,
                                    [](const char *, uint64_t) { return true; }, cancelled);
    }
    ctx.post([this, result] { onExportFinished(result); });
}

void ExportDialog::onExportProgress(uint64_t written, uint64_t totalBytes, qint64 elapsedMs) {
    // While the total is still 0 the bar keeps its busy look, which also avoids a division by
    // zero.
    if (totalBytes > 0) {
        m_progressBar->setRange(0, 100);
        // Multiplies before dividing, as written / totalBytes alone would be 0 until the end: 30
        // of 120 bytes gives 25. The division rounds down, so 100 appears only once everything has
        // been written.
        m_progressBar->setValue(written >= totalBytes ? 100 : static_cast<int>(written * 100 / totalBytes));
    }
    QString speed = formatTransferSpeed(written, elapsedMs);
    if (speed.isEmpty()) speed = i18n("计算速度…");
    QString left = formatRemainingTime(written, totalBytes, elapsedMs);
    if (left == QLatin1String("--")) left = i18n("即将完成");
    setStatus(QStringLiteral("%1 %2 / %3 · %4 · %5")
                  .arg(i18n("导出中…"), fileSizeText(written), fileSizeText(totalBytes), speed, left));
}

// Tests the outcomes from the outside in: cancelled, failed, nothing matched, done. Cancelling
// comes first because its code is not 0 either and would otherwise be shown as a failure.
void ExportDialog::onExportFinished(const ExportResult &result) {
    setBarDone();
    if (result.status.code == -2) {
        setStatus(i18n("已取消"));
        return;
    }
    if (result.status.code != 0) {
        // The local reason wins when there is one, since the status then holds only a short fixed
        // text such as "write failed".
        const QString reason =
            result.localFailure.isEmpty() ? localized(result.status.message, Awaited::Request) : result.localFailure;
        setStatus(i18n("导出失败：%1").arg(reason), true);
        return;
    }
    // Success with no files: exportJob has discarded the empty archive, so there is nothing on
    // disk to report.
    if (result.fileCount == 0) {
        setStatus(result.wholeSpan ? i18n("无匹配数据") : i18n("该时间段无匹配数据"));
        return;
    }
    QString text = QStringLiteral("%1 %2 %3 · %4")
                       .arg(i18n("导出完成"))
                       .arg(result.fileCount)
                       .arg(i18n("个文件"), fileSizeText(result.written));
    // The outcome of the clear pass is added to the success message. If deleting failed, the user
    // still learns that the archive was saved.
    if (result.clearAsked)
        text += QStringLiteral(" · ") +
                (result.clearStatus.code == 0
                     ? i18n("已清空中台上已导出的可删文件")
                     : i18n("清空失败：%1").arg(localized(result.clearStatus.message, Awaited::Request)));
    setStatus(text);
}
