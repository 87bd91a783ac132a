/*
 * Shows the result images of one camera group beside their JSON. The network calls run as jobs on
 * m_worker: reload gathers a Listing and loadSelectedImage an Image, and each job posts its struct
 * back to onListing or onImage, which fill the widgets. While a job runs, it uses m_host, m_port,
 * m_client and m_connected, so a new endpoint waits in the m_pending fields until onPendingTimer
 * or showEvent applies it. The last listing stays in m_files, from which the algorithm filter, the
 * image list and the search for the matching JSON work without asking the center again.
 */
#include "maintenance/ResultBrowserDialog.h"

#include "app/SavedFiles.h"
#include "app/i18n/BackendErrors.h"
#include "app/i18n/LanguageManager.h"
#include "app/widgets/MessageBoxes.h"
#include "devices/CameraGroupNames.h"
#include "maintenance/CenterLimits.h"
#include "maintenance/ExportFilters.h"
#include "maintenance/ResultPaths.h"
#include "outside/ImageDecode.h"

#include <opencv2/imgcodecs.hpp>

#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QDir>
#include <QScrollArea>
#include <QSplitter>
#include <QVBoxLayout>

namespace gt = algPlatform::GrpcTypes;

namespace {

// A reload passes three of these in turn, 8000, 1200 and 8000 ms, so its calls are given at most
// 17.2 seconds in total, not counting the connect.
constexpr int kCatalogDeadlineMs = 8000;
// The names only serve as labels, so a listing is still usable when this call runs out of time.
constexpr int kGroupsDeadlineMs = 1200;
constexpr int kListDeadlineMs = 8000;
constexpr int kImageDeadlineMs = 30000;
constexpr int kJsonDeadlineMs = 15000;
// How often a waiting endpoint or reload checks whether the worker is free; the timer is
// single-shot and onPendingTimer starts it again.
constexpr int kPendingPollMs = 50;

QString i18n(const char *source) {
    return LanguageManager::translate(QString::fromUtf8(source));
}

// A result image from the center through the client's one image decode: only the format its name gives, within
// the size limits; a null image for anything else.
QImage decodeResultImage(const std::string &bytes, const QString &extension) {
    const auto format = rq6outside::imageFormatOfLabel(extension.toStdString());
    if (!format) return QImage();
    const cv::Mat bgr = rq6outside::decodeImage(bytes.data(), bytes.size(), *format, {}, cv::IMREAD_COLOR);
    // Format_RGB888 reads three bytes per pixel, so any other depth or channel count would be
    // misread.
    if (bgr.empty() || bgr.type() != CV_8UC3) return QImage();
    // The row length is passed because QImage otherwise expects rows padded to four bytes: 5
    // pixels take 15 bytes in a packed cv::Mat, where QImage would step 16. The swap turns
    // OpenCV's BGR order into RGB.
    return QImage(bgr.data, bgr.cols, bgr.rows, int(bgr.step), QImage::Format_RGB888).rgbSwapped();
}

const char kStyleSheet[] =
    "QDialog{background:#2b3140;color:#e8edf7;font-size:13px;}QLabel{color:#e8edf7;background:transparent;}"
    "QComboBox{background:#262c39;color:#e8edf7;border:1px solid #3c4456;border-radius:6px;padding:4px 8px;}"
    "QScrollArea{background:#262c39;border:1px solid #3c4456;border-radius:6px;}"
    "QListWidget{background:#262c39;color:#e8edf7;border:1px solid #3c4456;border-radius:6px;"
    "font-family:Consolas,monospace;}"
    "QPlainTextEdit{background:#1f2530;color:#cfe0ff;border:1px solid #3c4456;border-radius:6px;"
    "font-family:Consolas,monospace;}"
    "QPushButton{background:#3d465a;color:#eef2fb;border:1px solid #4a5468;padding:6px 14px;border-radius:6px;}"
    "QPushButton:hover{background:#46506a;border-color:#4c8dff;}"
    "QPushButton:disabled{background:#333a49;color:#6b7488;}";

} // namespace

ResultBrowserDialog::ResultBrowserDialog(QWidget *parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("resultBrowserDialog"));
    resize(960, 640);
    setStyleSheet(QString::fromLatin1(kStyleSheet));
    buildForm();
    setWindowTitle(i18n("结果浏览"));
    m_pendingTimer.setSingleShot(true);
    m_pendingTimer.setInterval(kPendingPollMs);
    m_worker.onBusyChanged = [this](bool busy) { onBusyChanged(busy); };
    // Closing must not wait for a stalled center: every call of a job ends when the worker is cancelled.
    m_client.setCancelQuery([this] { return m_worker.isCancelled(); });
    // The file picker and the warning box are held as functions, so a caller can replace them
    // through the setters and run saveJson without a modal dialog.
    m_savePicker = [](QWidget *owner, const QString &caption, const QString &name, const QString &filter) {
        return QFileDialog::getSaveFileName(owner, caption, name, filter);
    };
    m_warning = [](QWidget *owner, const QString &title, const QString &text) {
        rq6ui::warningBox(owner, title, text, QMessageBox::Ok);
    };
    connect(&m_pendingTimer, &QTimer::timeout, this, &ResultBrowserDialog::onPendingTimer);
    // Passing this as context ends the connection with the dialog, while the language manager
    // lives on.
    connect(&LanguageManager::instance(), &LanguageManager::languageChanged, this, [this] { retranslate(); });
}

ResultBrowserDialog::~ResultBrowserDialog() {
    // A job captures this and uses the client, so it has to end before the widgets and members go.
    m_worker.cancelAndJoin();
}

void ResultBrowserDialog::buildForm() {
    auto *root = new QVBoxLayout(this);
    auto *top = new QHBoxLayout();
    m_cameraLabel = new QLabel(i18n("虚拟相机"), this);
    m_cameraCombo = new QComboBox(this);
    m_cameraCombo->setObjectName(QStringLiteral("resultCameraCombo"));
    m_cameraCombo->setMinimumWidth(160);
    m_cameraCombo->setProperty("rq6_i18n_ignore", true);
    m_algorithmLabel = new QLabel(i18n("算法"), this);
    m_algorithmCombo = new QComboBox(this);
    m_algorithmCombo->setObjectName(QStringLiteral("resultAlgorithmCombo"));
    m_algorithmCombo->setMinimumWidth(160);
    m_refreshButton = new QPushButton(i18n("刷新"), this);
    m_refreshButton->setObjectName(QStringLiteral("resultRefresh"));
    top->addWidget(m_cameraLabel);
    top->addWidget(m_cameraCombo);
    top->addSpacing(12);
    top->addWidget(m_algorithmLabel);
    top->addWidget(m_algorithmCombo);
    top->addStretch(1);
    top->addWidget(m_refreshButton);
    root->addLayout(top);

    auto *splitter = new QSplitter(Qt::Horizontal, this);
    m_imageList = new QListWidget(splitter);
    m_imageList->setObjectName(QStringLiteral("resultImageList"));
    m_imageList->setMinimumWidth(300);
    auto *viewer = new QWidget(splitter);
    auto *viewerLayout = new QVBoxLayout(viewer);
    viewerLayout->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(viewer);
    // The label fills the visible area, which keeps the hint or a small image centred; a larger
    // image scrolls.
    scroll->setWidgetResizable(true);
    m_imageLabel = new QLabel(i18n("选择左侧结果图片查看"), scroll);
    m_imageLabel->setObjectName(QStringLiteral("resultImage"));
    m_imageLabel->setAlignment(Qt::AlignCenter);
    scroll->setWidget(m_imageLabel);
    viewerLayout->addWidget(scroll, 3);
    m_jsonView = new QPlainTextEdit(viewer);
    m_jsonView->setObjectName(QStringLiteral("resultJsonView"));
    m_jsonView->setReadOnly(true);
    m_jsonView->setPlaceholderText(i18n("对应结果 JSON"));
    viewerLayout->addWidget(m_jsonView, 2);
    auto *saveRow = new QHBoxLayout();
    saveRow->addStretch(1);
    m_saveJsonButton = new QPushButton(i18n("保存 JSON"), viewer);
    m_saveJsonButton->setObjectName(QStringLiteral("resultSaveJson"));
    // Stays disabled until onImage has received a JSON text.
    m_saveJsonButton->setEnabled(false);
    saveRow->addWidget(m_saveJsonButton);
    viewerLayout->addLayout(saveRow);
    splitter->addWidget(m_imageList);
    splitter->addWidget(viewer);
    // Extra width goes to the viewer; the list keeps its own.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    root->addWidget(splitter, 1);

    auto *bottom = new QHBoxLayout();
    m_statusLabel = new QLabel(this);
    m_statusLabel->setObjectName(QStringLiteral("resultStatus"));
    m_statusLabel->setProperty("rq6_i18n_ignore", true);
    m_closeButton = new QPushButton(i18n("关闭"), this);
    bottom->addWidget(m_statusLabel, 1);
    bottom->addWidget(m_closeButton);
    root->addLayout(bottom);

    connect(m_refreshButton, &QPushButton::clicked, this, &ResultBrowserDialog::reload);
    // Another camera needs another listing, as m_files holds the files of one camera only.
    connect(m_cameraCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] {
        if (!m_worker.isBusy()) reload();
    });
    // Another algorithm only filters m_files again, so it needs no job and works even while one
    // runs.
    connect(m_algorithmCombo, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &ResultBrowserDialog::fillImageList);
    connect(m_imageList, &QListWidget::currentItemChanged, this, &ResultBrowserDialog::loadSelectedImage);
    connect(m_saveJsonButton, &QPushButton::clicked, this, &ResultBrowserDialog::saveJson);
    connect(m_closeButton, &QPushButton::clicked, this, &QWidget::close);
}

// Renews the fixed texts. The status line is left alone, since it tells the outcome of the last
// action.
void ResultBrowserDialog::retranslate() {
    setWindowTitle(i18n("结果浏览"));
    m_cameraLabel->setText(i18n("虚拟相机"));
    m_algorithmLabel->setText(i18n("算法"));
    m_refreshButton->setText(i18n("刷新"));
    m_saveJsonButton->setText(i18n("保存 JSON"));
    m_closeButton->setText(i18n("关闭"));
    m_jsonView->setPlaceholderText(i18n("对应结果 JSON"));
}

// Gives the camera id stored with the entry, not the name shown. It is empty before the first
// listing, and reload then picks the center's first camera.
QString ResultBrowserDialog::currentCameraKey() const {
    return m_cameraCombo->currentIndex() < 0 ? QString() : m_cameraCombo->currentData().toString();
}

// Runs on the job thread; the endpoint only changes while no job runs.
bool ResultBrowserDialog::ensureConnected() {
    // The connection is made by the first job that needs it and then reused. After a failed
    // attempt m_connected stays false, so the next job tries again.
    if (!m_connected) {
        m_client.setMaxReceiveMessageSize(kLargeFileReceiveBytes);
        m_connected = m_client.connect(m_host.toStdString(), m_port);
    }
    return m_connected;
}

void ResultBrowserDialog::applyEndpoint(const QString &host, quint16 port) {
    // Camera names belong to one center, where the same id may mean another group elsewhere.
    // Setting the same endpoint again keeps both the names and the connection.
    if (host != m_host || port != m_port) {
        m_connected = false;
        m_cameraNames.clear();
    }
    // The host must be copied before m_pendingHost is cleared: onPendingTimer and showEvent pass
    // m_pendingHost itself by reference, and clearing first would leave m_host empty.
    m_host = host;
    m_port = port;
    m_pendingHost.clear();
    m_pendingPort = port;
    m_pendingChanged = false;
}

void ResultBrowserDialog::setCenterEndpoint(const QString &host, quint16 port) {
    if (m_worker.isBusy()) {
        m_pendingHost = host;
        m_pendingPort = port;
        // Compared with the endpoint in use, not with the last pending one. Going from A to B and
        // back to A during one job ends with false, and the running listing of A is still
        // accepted.
        m_pendingChanged = host != m_host || port != m_port;
        // Started even when the endpoint is unchanged, so a visible dialog reloads after the job
        // in that case too.
        if (!m_pendingTimer.isActive()) m_pendingTimer.start();
        return;
    }
    applyEndpoint(host, port);
    // A hidden dialog loads nothing; showEvent reloads when it appears.
    if (isVisible()) reload();
}

void ResultBrowserDialog::onPendingTimer() {
    if (m_worker.isBusy()) {
        if (!m_pendingTimer.isActive()) m_pendingTimer.start();
        return;
    }
    if (m_pendingChanged) applyEndpoint(m_pendingHost, m_pendingPort);
    // Reloads without a changed endpoint as well, because showEvent also starts this timer when it
    // finds the worker busy.
    if (isVisible()) reload();
}

void ResultBrowserDialog::onBusyChanged(bool busy) {
    // The algorithm box and the image list stay enabled, as filtering is local and
    // loadSelectedImage returns at once during a job.
    m_refreshButton->setEnabled(!busy);
    m_cameraCombo->setEnabled(!busy);
    // Covers a pending endpoint whose timer is not running, for instance because closeEvent
    // stopped it. If the dialog is hidden by then, onPendingTimer applies the endpoint without a
    // reload.
    if (!busy && m_pendingChanged && !m_pendingTimer.isActive()) m_pendingTimer.start();
}

void ResultBrowserDialog::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    if (m_worker.isBusy()) {
        if (!m_pendingTimer.isActive()) m_pendingTimer.start();
        return;
    }
    // The new endpoint must be in place before reload, which starts its job with the current one.
    if (m_pendingChanged) applyEndpoint(m_pendingHost, m_pendingPort);
    reload();
}

void ResultBrowserDialog::closeEvent(QCloseEvent *event) {
    // Stops the timer first, then ends the job. A pending endpoint is not lost: its fields stay
    // set for the next showEvent.
    m_pendingTimer.stop();
    m_worker.cancelAndJoin();
    QDialog::closeEvent(event);
}

void ResultBrowserDialog::reload() {
    if (m_host.isEmpty()) {
        m_statusLabel->setText(i18n("请先连接中台"));
        return;
    }
    // Read here because the job must not touch widgets; it gets its own copy.
    const std::string selected = currentCameraKey().toStdString();
    const bool started = m_worker.start([this, selected](DialogWorker::Ctx &ctx) {
        Listing listing;
        // Preset to a failure, so that a job that never reaches the catalogue call still shows as
        // failed in onListing, which takes only 0 as success.
        listing.code = -1;
        listing.message = "not connected";
        if (ensureConnected() && !ctx.isCancelled()) {
            std::vector<gt::ExportCategoryInfo> categories;
            const auto status = m_client.getExportCatalog(categories, listing.cameras, kCatalogDeadlineMs);
            listing.code = status.code;
            listing.message = status.message;
            // Cancellation is checked again between the calls, so a closing dialog does not start
            // the next one. The status of this call is ignored, since without it only names are
            // lacking.
            if (!ctx.isCancelled()) m_client.getCameraIndexMap(listing.groups, kGroupsDeadlineMs);
            std::string camera;
            // Keeps the selected camera if the center still has it, otherwise takes the first.
            // fillCameraCombo chooses by the same rule, and the two must agree, or the box would
            // show one camera and the list the files of another.
            if (std::find(listing.cameras.begin(), listing.cameras.end(), selected) != listing.cameras.end())
                camera = selected;
            else if (!listing.cameras.empty())
                camera = listing.cameras.front();
            if (!camera.empty() && !ctx.isCancelled()) {
                uint64_t total = 0;
                bool truncated = false;
                // Asks for the whole time span, and for JSON files along with the images, because
                // loadSelectedImage looks for the matching JSON in this same listing.
                m_client.listExportFiles(0, 0, {"camera_data"}, {camera}, {"jpg", "json"}, {}, "all", listing.files,
                                         total, truncated, kListDeadlineMs);
            }
        }
        // The listing is captured by value, as the job's local is gone once the lambda ends.
        ctx.post([this, listing] { onListing(listing); });
    });
    // If the worker did not take the job, the status line keeps its text.
    if (started) m_statusLabel->setText(i18n("加载中…"));
}

void ResultBrowserDialog::onListing(const Listing &listing) {
    // A listing of the center the user has just left.
    if (m_pendingChanged) return;
    // Merged rather than replaced, so names learned earlier survive a listing whose names call
    // failed. It has to come before the boxes and the list, which show these names.
    mergeCameraGroupNames(m_cameraNames, listing.groups);
    // The order matters: the algorithm box reads the current camera and m_files, and the image
    // list reads both boxes.
    fillCameraCombo(listing.cameras);
    m_files = listing.files;
    fillAlgorithmCombo();
    fillImageList();
    // Comes last because fillImageList writes the image count into the same status line.
    if (listing.code != 0) m_statusLabel->setText(i18n("加载失败"));
}

void ResultBrowserDialog::fillCameraCombo(const std::vector<std::string> &cameras) {
    const QString previous = currentCameraKey();
    // Without the blocker, clearing and refilling would emit currentIndexChanged and could start
    // another reload from within the handling of this one.
    const QSignalBlocker blocker(m_cameraCombo);
    m_cameraCombo->clear();
    for (const std::string &idText : cameras) {
        const QString id = QString::fromStdString(idText);
        m_cameraCombo->addItem(cameraGroupDisplayName(id, m_cameraNames.value(id)), id);
    }
    const int match = m_cameraCombo->findData(previous, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (m_cameraCombo->count() > 0) m_cameraCombo->setCurrentIndex(match >= 0 ? match : 0);
}

void ResultBrowserDialog::fillAlgorithmCombo() {
    // Entry 0 is "全部" and is recognised by its position, as its text depends on the language.
    const QString previous = m_algorithmCombo->currentIndex() > 0 ? m_algorithmCombo->currentText() : QString();
    const QString camera = currentCameraKey();
    const QSignalBlocker blocker(m_algorithmCombo);
    m_algorithmCombo->clear();
    m_algorithmCombo->addItem(i18n("全部"));
    for (const auto &file : m_files) {
        const QString path = QString::fromStdString(file.rel_path);
        // Folders are taken from images only, so no entry leads to an empty list merely because
        // its folder holds nothing but JSON.
        if (resultFileExtension(path) != QLatin1String("jpg")) continue;
        const QString label = algorithmFolderLabel(camera, path);
        if (m_algorithmCombo->findText(label, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
            m_algorithmCombo->addItem(label);
    }
    const int match =
        previous.isEmpty() ? -1 : m_algorithmCombo->findText(previous, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // A folder that is gone from the new listing, or no earlier choice, falls back to entry 0,
    // which shows all images.
    m_algorithmCombo->setCurrentIndex(match > 0 ? match : 0);
}

QString ResultBrowserDialog::displayResultPath(const QString &relPath, const QString &camera) const {
    return withCameraShown(relPath, camera, cameraGroupDisplayName(camera, m_cameraNames.value(camera)));
}

void ResultBrowserDialog::fillImageList() {
    m_imageList->clear();
    const QString camera = currentCameraKey();
    const QString folder = m_algorithmCombo->currentIndex() > 0 ? m_algorithmCombo->currentText() : QString();
    for (const auto &file : m_files) {
        const QString path = QString::fromStdString(file.rel_path);
        if (resultFileExtension(path) != QLatin1String("jpg")) continue;
        if (!folder.isEmpty() && algorithmFolderLabel(camera, path) != folder) continue;
        auto *item = new QListWidgetItem(displayResultPath(path, camera), m_imageList);
        // The center's own path is kept here, because the visible text may carry the camera's
        // display name and could not be used to read the file.
        item->setData(Qt::UserRole, path);
    }
    m_statusLabel->setText(QStringLiteral("%1: %2").arg(i18n("图片")).arg(m_imageList->count()));
}

void ResultBrowserDialog::loadSelectedImage() {
    // A selection made during a job is dropped, not queued; the image has to be selected again
    // afterwards.
    if (m_worker.isBusy()) return;
    QListWidgetItem *item = m_imageList->currentItem();
    // Clearing the list also changes the current item and leaves none.
    if (!item) return;
    const QString imagePath = item->data(Qt::UserRole).toString();
    const QString camera = currentCameraKey();
    QString jsonPath;
    for (const auto &file : m_files) {
        const QString path = QString::fromStdString(file.rel_path);
        // The first match wins. Without one, jsonPath stays empty and the job skips the second
        // read.
        if (resultFileExtension(path) == QLatin1String("json") &&
            pathWithoutExtension(path) == pathWithoutExtension(imagePath)) {
            jsonPath = path;
            break;
        }
    }
    const bool started = m_worker.start([this, camera, imagePath, jsonPath](DialogWorker::Ctx &ctx) {
        // Filled by position: imageBytes, jsonBytes, imagePath, jsonPath, decoded. Swapping the
        // two paths in the struct would still compile and mix them up here.
        Image image{{}, {}, imagePath, jsonPath, {}};
        if (ensureConnected() && !ctx.isCancelled()) {
            // The status of the read is not looked at; bytes that do not decode lead to a null
            // image, which onImage reports.
            m_client.readExportFile("camera_data", camera.toStdString(), imagePath.toStdString(), image.imageBytes,
                                    kImageDeadlineMs);
            // Decoded here, off the window's thread, and only as the format its name gives.
            image.decoded = decodeResultImage(image.imageBytes, resultFileExtension(imagePath));
            if (!jsonPath.isEmpty() && !ctx.isCancelled())
                m_client.readExportFile("camera_data", camera.toStdString(), jsonPath.toStdString(),
                                        image.jsonBytes, kJsonDeadlineMs);
        }
        // Posted even when the connection failed, so onImage replaces the loading text in that
        // case too.
        ctx.post([this, image] { onImage(image); });
    });
    if (started) m_statusLabel->setText(i18n("读取中…"));
}

void ResultBrowserDialog::onImage(const Image &image) {
    const QImage &decoded = image.decoded;
    if (decoded.isNull()) {
        // The old pixmap goes first, so that a failed image never leaves the previous one on
        // display.
        m_imageLabel->setPixmap(QPixmap());
        m_imageLabel->setText(i18n("无法显示该图片"));
    } else {
        m_imageLabel->setPixmap(QPixmap::fromImage(decoded));
        m_imageLabel->adjustSize();
    }
    // The raw bytes are kept beside the text, because fromUtf8 replaces invalid sequences and
    // encoding the text again could give a different file.
    m_currentJsonBytes = QByteArray::fromStdString(image.jsonBytes);
    m_currentJson = QString::fromUtf8(m_currentJsonBytes);
    m_suggestedJsonName = suggestedJsonName(image.imagePath, image.jsonPath);
    // The hint goes into the view only. m_currentJson stays empty, which keeps the save button
    // disabled and makes saveJson return.
    m_jsonView->setPlainText(m_currentJson.isEmpty() ? i18n("（未找到同名结果 JSON）") : m_currentJson);
    m_saveJsonButton->setEnabled(!m_currentJson.isEmpty());
    m_statusLabel->setText(displayResultPath(image.imagePath, currentCameraKey()));
}

void ResultBrowserDialog::saveJson() {
    // Needed besides the disabled button, as saveJson is public and can be called directly.
    if (m_currentJson.isEmpty()) return;
    const QString path =
        m_savePicker ? m_savePicker(this, i18n("保存 JSON"), m_suggestedJsonName, QStringLiteral("JSON (*.json)"))
                     : QString();
    // An empty path means that the user cancelled or that no picker is set; neither is reported as
    // an error.
    if (path.isEmpty()) return;
    // The bytes as the center sent them, so that the saved file is the center's file.
    rq6ui::SaveFailure failure;
    const bool saved = rq6ui::saveFileWhole(path, m_currentJsonBytes, &failure);
    // Both values go into a single arg call, which replaces the markers in one pass. With chained
    // calls, a path containing "%2" would take the place of the reason.
    if (!saved) {
        // Where and why: "保存失败" alone leaves the user guessing between a full disk and a folder without rights.
        if (m_warning)
            m_warning(this, i18n("结果浏览"),
                      i18n("保存失败：%1\n%2").arg(QDir::toNativeSeparators(path), failure.reason));
        return;
    }
    m_statusLabel->setText(i18n("已保存") + QStringLiteral(": ") + path);
}
