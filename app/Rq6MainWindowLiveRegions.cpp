// Regions taken straight from the live views: the rectangle-draw mode of the colour view, a rectangle as a 2D slot
// rectangle or as a 3D box measured on the organised depth cloud, and the right-click pick of a camera point.
// Also the top-view request that waits for the first depth cloud.
#include "app/Rq6MainWindow.h"
#include "client/AlgorithmIds.h"

#include "app/Rq6MainWindowForm.h"
#include "app/i18n/LanguageManager.h"
#include "app/i18n/TextForms.h"
#include "editors/LiveRegionSelect.h"
#include "live/FrameDecoding.h"
#include "live/LiveConnection.h"
#include "live/LiveViewState.h"
#include "live/Rq6DepthWorker.h"
#include "live/StreamDisplayPanel.h"
#include "live/ZoomableImageView.h"
#include "live/render/CloudEngineInterface.h"
#include "pages/docking/BerthwiseDocument.h"
#include "pages/stock/PageWidgets.h"
#include "pages/stock/StorageDocument.h"
#include "pages/stock/StorageSaveState.h"
#include "pages/stock/TallyformPages.h"
#include "params/ExtrinsicRoad.h"

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimer>
#include <QToolTip>

namespace rq6ui {

namespace {

// Copies the six pose components field by field into the type composeExtrinsicPoses takes;
// regionPlacement uses it for both the global pose and the camera's own.
ExtrinsicPose placementPose(const Pose6 &p) {
    ExtrinsicPose pose;
    pose.tx = p.x, pose.ty = p.y, pose.tz = p.z, pose.rx = p.rx, pose.ry = p.ry, pose.rz = p.rz;
    return pose;
}

// One decimal place for the region messages, so 12.34 reads as 12.3. The box itself keeps its full
// precision when it is written to the parameters.
QString fixed1(float value) { return QString::number(double(value), 'f', 1); }

// Name of a dynamic property on the colour view. It records that the view already follows the
// depth chip, so repeated toggling of the draw mode does not stack up connections.
const char *const kFollowsDepthChip = "rq6_hint_follows_depth_chip";

// The tag at the front matters beyond the record: showOnColourView turns [WARN] into a warning
// hint and [INFO] into a plain one.
QString drawModeLine(const QCheckBox *depthChip) {
    return depthChip->isChecked() ? uiText("[INFO] 框选模式:在普通RGB上拖矩形")
                                  : uiText("[WARN] 框选需深度:请同时勾选「深度点云」取云");
}

// A record line, without its level tag, as the colour view's hint while a draw mode is on; the view forgets it
// when the mode ends.
void showOnColourView(ZoomableImageView *view, const QString &line) {
    // Does nothing outside a draw mode, so callers have to switch selection on before they ask for
    // a hint.
    if (!view->selectionEnabled()) return;
    // Matches a tag only at the very start, together with the blanks after it. For "[WARN] text"
    // the match is 7 characters long, the hint becomes "text" and the warning flag is true. A line
    // without a tag is passed whole and as no warning.
    static const QRegularExpression tag(QStringLiteral("^\\[(INFO|WARN|ERR)\\]\\s*"));
    const QRegularExpressionMatch match = tag.match(line);
    view->setHint(match.hasMatch() ? line.mid(match.capturedLength()) : line,
                  match.hasMatch() && match.captured(1) != QLatin1String("INFO"));
}

} // namespace

// ---- The top-view request waiting for a depth cloud

void Rq6MainWindow::openWaitingOverhead() {
    // The request counts only for the algorithm and the connection it was made under. On a
    // mismatch the flag is left as it is, so going back to the same algorithm within the same
    // stream epoch still lets a later cloud open the editor.
    if (!pendingOverheadOpen || pendingOverheadAlgorithm != currentAlgorithmType ||
        pendingOverheadEpoch != connection->streamEpoch.load())
        return;
    // Cleared before the timer is started, so that another cloud arriving in between does not
    // queue a second opening.
    pendingOverheadOpen = false;
    appendLog(uiText("[INFO] 深度点云已到达，正在打开俯视画框"));
    // After the delivery slot returns: the editor must not open inside it.
    QTimer::singleShot(0, this, [this] { openOverhead(); });
}

// ---- Draw mode

void Rq6MainWindow::onRegionSelectToggled(bool on) {
    // The storage page may not exist, in which case there is no 2D button to exclude.
    QPushButton *draw2d = stockConfigForm ? stockConfigForm->stkDraw2dBtn : nullptr;
    // The 2D slot mode and this one exclude each other.
    if (on && draw2d && draw2d->isChecked()) {
        // Unchecking the button would otherwise run its own toggled handlers, which could disturb
        // the mode that is just being switched on.
        const QSignalBlocker blocker(draw2d);
        draw2d->setChecked(false);
    }
    ZoomableImageView *view = form->display ? form->display->imageView(0) : nullptr;
    // Must come before showOnColourView below, which ignores the line while selection is off.
    if (view) view->setSelectionEnabled(on);
    if (!on) {
        appendLog(uiText("[INFO] 已退出框选模式"));
        return;
    }
    QCheckBox *depthChip = form->chipDepthCloud;
    const QString line = drawModeLine(depthChip);
    appendLog(line);
    if (!view) return;
    showOnColourView(view, line);
    // Ticking the chip answers the hint's request, so the hint follows the chip while this draw mode lasts.
    if (!view->property(kFollowsDepthChip).toBool()) {
        // The connection is made once and kept after the mode ends. The slot therefore asks the
        // button at the moment the chip changes and stays quiet while this draw mode is off. The
        // view is the context object, so the connection goes when the view does.
        view->setProperty(kFollowsDepthChip, true);
        QPushButton *button = form->regionSelectBtn;
        connect(depthChip, &QCheckBox::toggled, view, [view, depthChip, button] {
            if (button->isChecked()) showOnColourView(view, drawModeLine(depthChip));
        });
    }
}

// Leaves both draw modes at once, whichever was on. Signals are blocked while the buttons are
// unchecked, so onRegionSelectToggled does not run from here and writes no record line; for the
// same reason selection has to be switched off explicitly at the end.
void Rq6MainWindow::leaveRoiDrawMode() {
    for (QPushButton *button : {stockConfigForm ? stockConfigForm->stkDraw2dBtn : nullptr,
                                static_cast<QPushButton *>(form->regionSelectBtn)}) {
        if (!button) continue;
        const QSignalBlocker blocker(button);
        button->setChecked(false);
    }
    if (ZoomableImageView *view = form->display ? form->display->imageView(0) : nullptr)
        view->setSelectionEnabled(false);
}

// ---- Rectangles

void Rq6MainWindow::applySelectedRegion(int u0, int v0, int u1, int v1, int sourceWidth, int sourceHeight) {
    onRgbRegionSelected(u0, v0, u1, v1, sourceWidth, sourceHeight);
}

// The view reports only a rectangle in source image pixels; the checked button decides what it
// means. It becomes a 2D slot rectangle only for the storage algorithm with the 2D button down,
// and a measured 3D box in every other case.
void Rq6MainWindow::onRgbRegionSelected(int left, int top, int right, int bottom, int sourceWidth, int sourceHeight) {
    if (currentAlgorithmType == kStorage && stockConfigForm && stockConfigForm->stkDraw2dBtn->isChecked())
        takeSlotRectangle(left, top, right, bottom, sourceWidth, sourceHeight);
    else
        takeRegionBox(left, top, right, bottom, sourceWidth, sourceHeight);
}

// Needs stockConfigForm to exist, which onRgbRegionSelected has checked. The clamped rectangle
// goes into the editors first and then, if a known slot is selected, into that slot as well.
// Without one the numbers just stay in the editors, ready for a new slot.
void Rq6MainWindow::takeSlotRectangle(int left, int top, int right, int bottom, int sourceWidth, int sourceHeight) {
    Ui_TallyformConfigPage &c = *stockConfigForm;
    c.stkRuleCombo->setCurrentIndex(0);
    const ImageRectangle r = clampImageRectangle(left, top, right, bottom, sourceWidth, sourceHeight);
    c.stk2dMinX->setValue(r.x0);
    c.stk2dMinY->setValue(r.y0);
    c.stk2dMaxX->setValue(r.x1);
    c.stk2dMaxY->setValue(r.y1);
    const QListWidgetItem *item = c.stkTargetList->currentItem();
    // Copied out of the item, because the log text below still needs the id after the slots have
    // been committed and the editor reloaded.
    const QString id = item ? item->data(Qt::UserRole).toString() : QString();
    StorageTarget *slot = nullptr;
    if (!id.isEmpty() && storage) {
        for (StorageTarget &t : storage->slotList)
            if (t.id == id) slot = &t;
    }
    if (slot) {
        // A slot holds one kind of region here: taking the rectangle switches it to rule 0 and
        // drops its 3D box, so no old box remains beside the new rectangle.
        slot->rule = 0;
        slot->coord2d = {float(r.x0), float(r.y0), float(r.x1), float(r.y1)};
        slot->has2d = true;
        slot->has3d = false;
        slot->coord3d = {};
        // Commit first, then reload, so that the editor shows the slot as it now stands in the
        // storage document.
        commitStorageSlots();
        loadSelectedSlotIntoEditor();
        appendLog(uiText("[INFO] 已更新库位「%1」的 2D 区域 [%2,%3]-[%4,%5](记得「下发参数」生效)")
                      .arg(id)
                      .arg(r.x0)
                      .arg(r.y0)
                      .arg(r.x1)
                      .arg(r.y1));
    } else {
        appendLog(uiText("[INFO] 已读取 2D 区域 [%1,%2]-[%3,%4]，填写库位 ID 后点击「添加」")
                      .arg(r.x0)
                      .arg(r.y0)
                      .arg(r.x1)
                      .arg(r.y1));
    }
    // The 2D mode takes one rectangle.
    {
        // With the signals blocked the button's handlers do not run, so the view's selection is
        // switched off separately below.
        const QSignalBlocker blocker(c.stkDraw2dBtn);
        c.stkDraw2dBtn->setChecked(false);
    }
    if (ZoomableImageView *view = form->display ? form->display->imageView(0) : nullptr)
        view->setSelectionEnabled(false);
}

// Builds the 16 matrix values that measureRegionBox uses to place camera points. A global pose
// that is not set, or a camera without an entry of its own, leaves the default-constructed pose in
// its place, so the composition always has two operands. The global pose is the first operand; the
// order matters, since pose composition does not commute.
std::array<double, 16> Rq6MainWindow::regionPlacement(int camera) const {
    const ExtrinsicSnapshot s = extrinsicSnapshot();
    ExtrinsicPose global, own;
    if (s.hasDefault) global = placementPose(s.defaultPose);
    const auto it = s.perCamera.find(camera);
    if (it != s.perCamera.end()) own = placementPose(it->second);
    const PoseMatrix m = composeExtrinsicPoses(global, own);
    RegionPlacement placement{};
    for (std::size_t i = 0; i < placement.size(); ++i) placement[i] = m[i];
    return placement;
}

// Measures the rectangle on the latest raw cloud, writes the box into a copy of the current
// parameters, and then brings the raw text, the panels and the per-algorithm cache in line with
// it. Every failure returns before anything is written, so a bad rectangle leaves the parameters
// untouched.
void Rq6MainWindow::takeRegionBox(int left, int top, int right, int bottom, int sourceWidth, int sourceHeight) {
    // The outcome goes to the record and onto the colour view, where the rectangle was drawn.
    const auto reportRegionBox = [this](const QString &line) {
        appendLog(line);
        if (ZoomableImageView *view = form->display ? form->display->imageView(0) : nullptr)
            showOnColourView(view, line);
    };
    // Read once, so that measuring, writing and caching below all work for the same algorithm.
    const int type = currentAlgorithmType;
    // Volume regions are world coordinates everywhere else (top view, deploy, results): the points are placed by
    // the global pose and the camera's own pose first. roi_region_3d stays in camera coordinates.
    const RegionPlacement placement = regionPlacement(liveView->latestRawCamera);
    RegionBox box;
    // A null placement means the box stays in camera coordinates; only the volume algorithm passes
    // its matrix.
    const RegionBoxOutcome measured = measureRegionBox(liveView->latestRawCloud, left, top, right, bottom, sourceWidth,
                                                       sourceHeight, type == kVolume ? &placement : nullptr,
                                                       box);
    switch (measured) {
    case RegionBoxOutcome::NoCloud: reportRegionBox(uiText("[WARN] 框选无深度:请勾选「深度点云」取云后再框选")); return;
    case RegionBoxOutcome::NotOrganised: reportRegionBox(uiText("[WARN] 点云非组织化,无法框选反投影")); return;
    case RegionBoxOutcome::TooFewPoints: reportRegionBox(uiText("[WARN] 框内无足够有效深度,请重新框选")); return;
    case RegionBoxOutcome::Measured: break;
    }
    std::string written;
    // Only the volume document addresses its region by id; for other algorithms the id stays
    // empty.
    const std::string regionId =
        type == kVolume ? currentVolumeRegionId(form->regionVoxanta).toStdString() : std::string();
    if (writeRegionBoxToParams(currentParamsJson().toStdString(), type, regionId, box, written) !=
        RegionWriteOutcome::Written) {
        reportRegionBox(uiText("[WARN] 当前参数不是 JSON 对象，框选区域未写入；请先修正或重新获取参数"));
        return;
    }
    const QByteArray text = QByteArray::fromStdString(written);
    {
        // Replacing the text must not look like typing by the user. The new document is applied
        // explicitly just below instead of through the editor's change signal.
        const QSignalBlocker blocker(form->rawJson);
        form->rawJson->setPlainText(QString::fromUtf8(text));
    }
    applyCachedParams(text);
    // The cache has entries for positive algorithm numbers only. Docking parameters are sanitised
    // before they are stored, and an empty result removes the entry instead of leaving an outdated
    // document there.
    if (type > 0) {
        const QByteArray cached = type == kDocking ? sanitizeBerthwiseParams(text) : text;
        if (cached.isEmpty()) connection->paramsByAlgorithm.remove(type);
        else connection->paramsByAlgorithm.insert(type, cached);
    }
    if (type == kVolume) {
        syncVolumePanelFromParams(written);
        // The plural form is settled from the point count first. The six coordinates then go in
        // through one arg call, which fills %1 to %6 in a single pass.
        reportRegionBox(translatePlural(QStringLiteral("[INFO] 框选三维区域 X[%1,%2] Y[%3,%4] Z[%5,%6](%n 点)→ 已写入当前 regions 区域"),
                                        int(box.count))
                            .arg(fixed1(box.min[0]), fixed1(box.max[0]), fixed1(box.min[1]), fixed1(box.max[1]),
                                 fixed1(box.min[2]), fixed1(box.max[2])));
    } else {
        reportRegionBox(translatePlural(QStringLiteral("[INFO] 框选三维区域 X[%1,%2] Y[%3,%4] Z[%5,%6](%n 点)→ 已写入 roi_region_3d"),
                                        int(box.count))
                            .arg(fixed1(box.min[0]), fixed1(box.max[0]), fixed1(box.min[1]), fixed1(box.max[1]),
                                 fixed1(box.min[2]), fixed1(box.max[2])));
    }
}

// ---- Pick

void Rq6MainWindow::probeCameraPoint(int u, int v, int sourceWidth, int sourceHeight, const QPoint &globalPosition) {
    onRgbPixelPicked(u, v, sourceWidth, sourceHeight, globalPosition);
}

// Turns a pixel into a camera point through the depth frame and shows it in three places: the
// image marker, a ball in the cloud view and a tooltip. The image marker is set before any depth
// is looked at, so it appears even when no coordinates can be given.
void Rq6MainWindow::onRgbPixelPicked(int u, int v, int sourceWidth, int sourceHeight, const QPoint &globalPosition) {
    const QString title = uiText("相机三维坐标(右键取点)");
    if (ZoomableImageView *view = form->display ? form->display->imageView(0) : nullptr) view->setMarker(u, v);
    LiveViewState &live = *liveView;
    if (!live.haveDepthFrame) {
        QToolTip::showText(globalPosition, uiText("%1\n尚未收到深度帧,请先勾选深度点云面板").arg(title), this);
        return;
    }
    // Prefers the depth frame of the camera that is shown. A negative index, or a camera without a
    // stored frame, falls back to the latest frame received.
    const auto own = live.shownCameraIndex >= 0 ? live.latestDepthByCamera.constFind(live.shownCameraIndex)
                                                : live.latestDepthByCamera.constEnd();
    const algPlatform::GrpcTypes::DepthFrame &frame =
        own != live.latestDepthByCamera.constEnd() ? *own : live.latestDepthFrame;
    const DepthPick r = backProjectDepthFrame(frame, u, v, sourceWidth, sourceHeight);
    if (!r.imageValid) {
        QToolTip::showText(globalPosition, uiText("%1\n深度数据/内参不可用").arg(title), this);
        return;
    }
    const QString pixelText = uiText("图像像素 (%1, %2) · 深度像素 (%3, %4)").arg(u).arg(v).arg(r.column).arg(r.row);
    CloudEngineInterface *engine = form->display ? form->display->cloudEngine(2) : nullptr;
    // The frame is usable but has no depth at this pixel. The earlier ball is removed and the
    // stored marker reset, so that an old point is not taken for the answer to this click. The two
    // returns above leave the earlier marker alone.
    if (!r.pointValid) {
        live.pickMarker = PickMarker{};
        if (engine) {
            engine->removeCloud(kPickMarkerName, false);
            engine->refresh();
        }
        QToolTip::showText(globalPosition, uiText("%1\n该位置无有效深度数据\n%2").arg(title, pixelText), this);
        return;
    }
    // Kept in the live state as well as drawn, so the picked point is known apart from the cloud
    // engine, which may be absent.
    live.pickMarker = PickMarker{true, r.x, r.y, r.z};
    const QString xyzText = QStringLiteral("X = %1   Y = %2   Z = %3  %4")
                                .arg(double(r.x), 0, 'f', 2)
                                .arg(double(r.y), 0, 'f', 2)
                                .arg(double(r.z), 0, 'f', 2)
                                .arg(r.unit);
    if (engine) {
        // The radius is computed from the point's own position, and the ball is set under the one
        // marker name that the branch above removes.
        engine->setCloud(makeMarkerBallCloud(r.x, r.y, r.z, pickMarkerRadius(r.x, r.y, r.z), 255, 0, 200),
                         kPickMarkerName);
        engine->refresh();
    }
    QToolTip::showText(globalPosition, QStringLiteral("%1\n%2\n%3").arg(title, xyzText, pixelText), this);
    // The same coordinates as in the tooltip, kept in the record because the tooltip vanishes.
    appendLog(QStringLiteral("%1:%2 [%3]").arg(uiText("右键取点"), xyzText, pixelText));
}

} // namespace rq6ui
