// The hand-eye tool in the main window: the tool is made once by the opener and reports through its signals; the
// window feeds it the chosen camera's organised colour cloud, shows its images and clouds, keeps its last result,
// checks the camera tilt and writes the result into the active depalletizing template before deploying it.
#include "app/Rq6MainWindow.h"

#include "app/Rq6MainWindowForm.h"
#include "app/RuntimeText.h"
#include "app/WindowQuestions.h"
#include "app/i18n/LanguageManager.h"
#include "handeye/Brisklynx.h"
#include "handeye/HandEyeApply.h"
#include "live/FrameDecoding.h"
#include "live/LiveConnection.h"
#include "live/LiveViewState.h"
#include "live/StreamDisplayPanel.h"
#include "live/render/CloudEngineInterface.h"
#include "pages/docking/Rq6SkidlensParams.h"
#include "params/ParameterSeams.h"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTimer>

#include <exception>

namespace rq6ui {

namespace {

// The overlay names that replace one another. showHandEyeCloud and removeHandEyeClouds both go
// through this list, so a cloud shown under a name missing here would not be taken away by either.
const QStringList &handEyeCloudNames() {
    static const QStringList names{QStringLiteral("corners"), QStringLiteral("hand_eye"),
                                   QStringLiteral("brisklynx_cloud")};
    return names;
}

} // namespace

// Prefers the camera selected for the RGB view, then the first entry of the map, and returns null
// when there are no clouds. An entry found for the selected camera is returned even if its cloud
// is null, so callers must test the result.
tarNel::ColorCloudPtr handEyeSourceCloud(const LiveViewState &view) {
    // One camera's own organised cloud: the placed or merged cloud of the view has no pixel grid, and the camera
    // that delivered last changes from frame to frame in a group.
    const auto &clouds = view.rawCloudByCamera;
    const auto chosen = clouds.find(view.selectedRgbCamera);
    if (chosen != clouds.end()) return chosen->second;
    return clouds.empty() ? tarNel::ColorCloudPtr() : clouds.begin()->second;
}

Brisklynx *Rq6MainWindow::handEyeTool() const { return handEyeToolWindow; }

// Creates the tool on the first call and shows the same instance afterwards. It also switches on
// the depth cloud and its colouring, because the tool works on coloured clouds.
void Rq6MainWindow::openHandEyeTool() {
    if (!handEyeToolWindow) {
        handEyeToolWindow = new Brisklynx(0, {}, this);
        connectHandEyeTool();
    }
    handEyeToolWindow->show();
    handEyeToolWindow->raise();
    handEyeToolWindow->activateWindow();
    LanguageManager::retranslateTree(handEyeToolWindow);
    form->chipDepthCloud->setChecked(true);
    form->depthColorizeCheck->setChecked(true);
    // Deferred to the event loop, so the tool is already shown when the cloud is sent;
    // feedHandEyeTool skips a tool that is not visible.
    QTimer::singleShot(0, this, [this] { sendCloudToHandEyeTool(); });
}

void Rq6MainWindow::connectHandEyeTool() {
    // A second round of connections would make each signal call its slot twice, so the flag lets
    // this run once.
    if (!handEyeToolWindow || handEyeToolConnected) return;
    handEyeToolConnected = true;
    Brisklynx *tool = handEyeToolWindow;
    connect(tool, qOverload<QString, int>(&DlgPlugin::sigShowMessage), this, &Rq6MainWindow::onHandEyeMessage);
    connect(tool, qOverload<QString, QStringList, int>(&DlgPlugin::sigShowTranslatedMessage), this,
            &Rq6MainWindow::onHandEyeTranslatedMessage);
    connect(tool, &DlgPlugin::sigShowImage, this, &Rq6MainWindow::onHandEyeImage);
    connect(tool, &DlgPlugin::sigShowCloud, this, &Rq6MainWindow::showHandEyeCloud);
    connect(tool, &Brisklynx::sigSendTransRes, this, &Rq6MainWindow::onHandEyeResult);
    connect(tool, &Brisklynx::sigCameraRequest, this, &Rq6MainWindow::onHandEyeCameraRequest);
}

void Rq6MainWindow::onHandEyeMessage(const QString &text, int) {
    appendLog(QStringLiteral("[Brisklynx] %1").arg(text));
}

void Rq6MainWindow::onHandEyeTranslatedMessage(const QString &source, const QStringList &arguments, int) {
    if (form->handeyeStatus) setRuntimeText(form->handeyeStatus, source, arguments, {});
    // Compares the untranslated source text, so the test works in any display language. It needs
    // an exact match: a changed wording in the tool would no longer raise the box.
    if (source == QStringLiteral("未检测到Apriltag"))
        questionsOf(windowQuestions).warning(this, uiText("手眼标定"), uiText("标定失败，未识别到二维码!"));
}

void Rq6MainWindow::onHandEyeImage(cv::Mat &image) {
    const QImage shown = copyToQImage(image);
    // An image that could not be converted leaves the display as it was.
    if (shown.isNull()) return;
    form->chipRaw->setChecked(true);
    form->display->setViewImage(0, shown, QString());
    form->display->setViewImage(1, shown, QString());
}

// Shows one tool cloud at a time in view 2. A cloud named corners, for example, first removes
// hand_eye and brisklynx_cloud, then replaces an earlier corners; an unnamed cloud is shown as
// brisklynx_cloud.
void Rq6MainWindow::showHandEyeCloud(tarNel::ColorCloudPtr cloud, const QString &name) {
    CloudEngineInterface *engine = form->display->cloudEngine(2);
    if (!engine || !cloud) return;
    const QString source = name.isEmpty() ? QStringLiteral("brisklynx_cloud") : name;
    for (const QString &other : handEyeCloudNames()) {
        if (other == source) continue;
        engine->removeCloud(other, false);
        liveView->overlayCloudNames.removeAll(other);
    }
    engine->setCloud(cloud, source);
    engine->refresh();
    // Listed with the window's other overlays, so that another camera group takes it away.
    if (!liveView->overlayCloudNames.contains(source)) liveView->overlayCloudNames << source;
}

void Rq6MainWindow::removeHandEyeClouds() {
    // The window's list is cleared before the engine is looked up, so it holds no leftover names
    // even when the view has no engine.
    for (const QString &name : handEyeCloudNames()) liveView->overlayCloudNames.removeAll(name);
    CloudEngineInterface *engine = form->display->cloudEngine(2);
    if (!engine) return;
    for (const QString &name : handEyeCloudNames()) engine->removeCloud(name, false);
    engine->refresh();
}

void Rq6MainWindow::sendCloudToHandEyeTool() { feedHandEyeTool(true); }

// Hands a copy of the newest source cloud to the tool, or says in the status label that there is
// none. A hidden tool gets nothing, which also saves the copy.
void Rq6MainWindow::feedHandEyeTool(bool removeOverlays) {
    if (!handEyeToolWindow || !handEyeToolWindow->isVisible()) return;
    const tarNel::ColorCloudPtr cloud = handEyeSourceCloud(*liveView);
    if (!cloud || cloud->empty()) {
        if (form->handeyeStatus)
            setRuntimeText(form->handeyeStatus, QStringLiteral("暂无可用彩色点云,请先勾选深度点云面板并等待取云"));
        return;
    }
    // Comes after the check for an empty cloud, so the tool's overlays stay on screen when there
    // is nothing new to send.
    if (removeOverlays) removeHandEyeClouds();
    try {
        // The tool keeps what it is given; the view's cloud stays the view's. Pooled storage: at 1920×1080 fresh
        // memory for every delivery costs more in page faults than the copy itself.
        tarNel::ColorCloudPtr copy = recycledCopy(*cloud);
        // Read before the move below, after which the pointer must no longer be used for the
        // count.
        const std::size_t points = copy->size();
        handEyeToolWindow->onReceivedCloud2(std::move(copy));
        if (form->handeyeStatus)
            setRuntimeText(form->handeyeStatus, QStringLiteral("已送入最新彩色点云,点数: %1"),
                           {QString::number(points)});
    } catch (const std::exception &e) {
        appendLog(uiText("[ERR] 手眼标定点云送入失败: %1").arg(QString::fromLocal8Bit(e.what())));
    }
}

void Rq6MainWindow::onHandEyeCameraRequest(int) {
    // Queued, so the tool's signal handler returns before the new cloud is delivered and the tool
    // is not entered again in the middle of its own request.
    QMetaObject::invokeMethod(this, [this] { sendCloudToHandEyeTool(); }, Qt::QueuedConnection);
}

// Keeps the raw text for applyHandEyeResult before it looks at the tilt, so a result without a
// readable tilt is still stored and shown.
void Rq6MainWindow::onHandEyeResult(const QString &json) {
    handEyeResultText = json;
    if (form->handeyeResult) form->handeyeResult->setPlainText(json);
    appendLog(uiText("[INFO] 收到手眼标定结果"));
    const std::optional<double> tilt = rq6handeye::cameraTiltDegrees(json.toUtf8());
    if (!tilt) return;
    appendLog(uiText("[INFO] 相机与地面法向夹角 %1°").arg(*tilt, 0, 'f', 2));
    // The limit is strict: exactly 3.0 gives no warning, while 3.04 does, although the box rounds
    // it to 3.0 and the log shows 3.04.
    if (*tilt > 3.0)
        questionsOf(windowQuestions)
            .warning(this, uiText("相机倾斜风险"),
                     uiText("检测到相机可能倾斜(与地面法向约 %1°),请确认后再使用标定结果。").arg(*tilt, 0, 'f', 1));
}

// Merges the kept result into the selected template and deploys the parameters. Nothing is stored
// until the merge reports Applied, so each earlier return leaves parameters and editors as they
// were.
void Rq6MainWindow::applyHandEyeResult() {
    if (handEyeResultText.trimmed().isEmpty()) {
        appendLog(uiText("[WARN] 暂无标定结果可应用"));
        return;
    }
    constexpr int kDepalletizing = 1;
    if (currentAlgorithmType != kDepalletizing) {
        appendLog(uiText("手眼标定结果仅适用于拆垛算法"));
        return;
    }
    if (!connection->cameraConnected) {
        // Said aloud: a silent button looks like a lost click.
        appendLog(uiText("[WARN] 相机组未连接，无法应用手眼标定结果"));
        return;
    }
    // The check is optional; where it is set, a false answer ends the call here.
    if (paramSeams->validateSkidlensTemplate && !paramSeams->validateSkidlensTemplate()) return;
    const QString templateName = form->skParams ? form->skParams->currentTemplateName() : QString();
    const rq6handeye::TemplateUpdate update =
        rq6handeye::applyResultToTemplate(handEyeResultText.toUtf8(), currentParamsJson(), templateName);
    switch (update.outcome) {
    case rq6handeye::TemplateUpdate::Outcome::ShortArrays:
        appendLog(uiText("[ERR] 标定结果 t/R 数组长度不足"));
        return;
    case rq6handeye::TemplateUpdate::Outcome::NotFinite:
        return;
    case rq6handeye::TemplateUpdate::Outcome::NoTemplate:
        appendLog(uiText("请先选择拆垛算法模板"));
        return;
    case rq6handeye::TemplateUpdate::Outcome::Failed:
        appendLog(uiText("[ERR] 解析标定结果失败: %1").arg(update.error));
        return;
    case rq6handeye::TemplateUpdate::Outcome::Applied:
        break;
    }
    // Stored first, then copied into both editors, so the connection and the two views hold the
    // same document when deployParameters runs.
    connection->paramsByAlgorithm.insert(kDepalletizing, update.document);
    {
        // Without the blocker, filling the editor would emit its change signals as if the user had
        // typed. The block ends with these braces, so signals work again before the deploy.
        const QSignalBlocker blockText(form->rawJson);
        form->rawJson->setPlainText(QString::fromUtf8(update.document));
    }
    if (form->skParams) {
        const QSignalBlocker blockEditor(form->skParams);
        form->skParams->loadParamsJson(update.document);
    }
    deployParameters(false, false);
}

} // namespace rq6ui
