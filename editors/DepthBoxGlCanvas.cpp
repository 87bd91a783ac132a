/*
 * Connects the render engine, the box logic in m_editor and a transparent overlay. A cloud goes to
 * the engine for display and, as a fit, to m_editor; mouse events either become drag and hover
 * calls on m_editor or pass on to the engine's camera. Each paintGL schedules an overlay repaint,
 * which projects the current box with the engine's matrix, so the drawing follows both box and
 * camera. Picking and drawing use the same matrix and widget size, which keeps the handles where
 * the mouse finds them.
 */
#include "editors/DepthBoxGlCanvas.h"

#include "app/i18n/LanguageManager.h"
#include "app/i18n/TextForms.h"
#include "live/render/RenderSettings.h"

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

// Indexed by face: 0 and 1 lie on the x axis (reds), 2 and 3 on y (greens), 4 and 5 on z (blues).
const QColor kFaceFill[6] = {QColor(202, 72, 72),  QColor(255, 105, 105), QColor(58, 177, 105),
                             QColor(92, 224, 139), QColor(71, 139, 224),  QColor(91, 188, 255)};

// Edges are drawn as separate lines, so the round caps are what closes the corners.
QPen roundPen(const QColor &colour, double width) {
    QPen pen(colour, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

} // namespace

// setCloud and setDisplayLeafSize must use this same name, so that a new cloud replaces the shown
// one instead of joining it.
const char *const DepthBoxGlCanvas::kCloudSourceName = "depth-box-edit-cloud";

DepthBoxOverlayWidget::DepthBoxOverlayWidget(QWidget *parent) : QWidget(parent) {
    // The overlay covers the whole canvas; without this attribute it would take the presses and
    // moves meant for the canvas below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
}

void DepthBoxOverlayWidget::paintEvent(QPaintEvent *) {
    // Nothing is drawn until setPainter has supplied a callback.
    if (!m_painter) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    m_painter(painter);
}

DepthBoxGlCanvas::DepthBoxGlCanvas(QWidget *parent) : LightweightGlEngine(parent) {
    setMinimumSize(360, 300);
    // Without tracking, Qt sends moves only while a button is down, and the hover highlight would
    // never appear.
    setMouseTracking(true);
    setCursor(Qt::OpenHandCursor);
    LightweightGlEngine::setPointSize(static_cast<float>(renderPointSize()));
    // There is no cloud yet, so this only stores the size and passes it to the engine.
    setDisplayLeafSize(static_cast<float>(renderDownsampleLeafSize()));
    m_overlay = new DepthBoxOverlayWidget(this);
    m_overlay->setGeometry(rect());
    m_overlay->setPainter([this](QPainter &painter) { paintOverlay(painter); });
    m_overlay->show();
    m_overlay->raise();
}

bool DepthBoxGlCanvas::hasCloudPoints() const { return m_cloud && !m_cloud->points.empty(); }

// Fits the current cloud again. As in setCloud, this also snaps the box unless it is user-set, and
// a null cloud drops the fit.
void DepthBoxGlCanvas::computeFitBox() { m_editor.takeCloudFit(fitDepthBoxToCloud(m_cloud)); }

void DepthBoxGlCanvas::setCloud(const tarNel::ColorCloudPtr &cloud) {
    m_cloud = cloud;
    const QString source = QString::fromLatin1(kCloudSourceName);
    if (!hasCloudPoints()) {
        // The fit is gone with the cloud; the box and the camera stay where they are.
        m_editor.takeCloudFit(std::nullopt);
        removeCloud(source, true);
        update();
        return;
    }
    const std::optional<DepthBoxFit> fit = fitDepthBoxToCloud(m_cloud);
    removeCloud(source, false);
    // The engine gets the cloud before takeCloudFit, because that call can run the box-changed
    // notification and its receiver should find the new cloud in place.
    LightweightGlEngine::setCloud(m_cloud, source);
    refresh();
    m_editor.takeCloudFit(fit);
    repaintOverlay();
    // This has to follow takeCloudFit: the preset centres on the fit box when there is one. Later
    // clouds keep the camera the user has chosen.
    if (!m_viewInitialised) {
        setViewPreset(DepthBoxInteraction::FrontPreset);
        m_viewInitialised = true;
    }
}

void DepthBoxGlCanvas::setDisplayLeafSize(float millimetres) {
    // Written as a negation so that NaN also becomes 0.
    if (!(millimetres >= 0.0f)) millimetres = 0.0f;
    m_displayLeafSize = millimetres;
    const long rounded = std::lround(millimetres);
    // The engine takes whole millimetres: 2.6 becomes 3 and 0.4 becomes 0, while m_displayLeafSize
    // keeps the unrounded value. The cap keeps the conversion to int in range.
    setDownsampleLeafSize(rounded >= 1 ? static_cast<int>(std::min<long>(rounded, 1 << 20)) : 0);
    if (hasCloudPoints()) {
        LightweightGlEngine::setCloud(m_cloud, QString::fromLatin1(kCloudSourceName));
        refresh();
    }
}

void DepthBoxGlCanvas::setViewPreset(int preset) {
    // This also renews the scene scale in m_editor, which later drags use.
    const DepthBoxCameraPose pose = m_editor.viewPreset(preset);
    setCameraPose(&pose.eye, &pose.up, &pose.target);
    update();
    repaintOverlay();
}

int DepthBoxGlCanvas::pickFace(QPoint position) const {
    // size() is in the same widget coordinates as mouse positions and the overlay's painter, so no
    // pixel-ratio conversion is needed.
    return m_editor.pickFace(position, viewProjection(), size());
}

DepthBoxScreenPoint DepthBoxGlCanvas::projectToScreen(const DepthBoxPoint &point,
                                                      const QMatrix4x4 &viewProjectionMatrix) const {
    return projectDepthBoxPoint(point, viewProjectionMatrix, size());
}

void DepthBoxGlCanvas::setPreviewMode(bool on) {
    if (m_editor.setPreviewMode(on)) {
        // A mode change clears the hovered face and ends a drag, so a pointing or closed hand left
        // from before would no longer be true.
        setCursor(Qt::OpenHandCursor);
        repaintOverlay();
    }
}

void DepthBoxGlCanvas::repaintOverlay() {
    if (m_overlay) m_overlay->update();
}

void DepthBoxGlCanvas::updateHoverCursor() {
    setCursor(m_editor.hoveredFace() >= 0 ? Qt::PointingHandCursor : Qt::OpenHandCursor);
}

void DepthBoxGlCanvas::mousePressEvent(QMouseEvent *event) {
    setFocus(Qt::MouseFocusReason);
    // -1 stands for a camera press: preview mode, another button, or no handle close enough.
    const int face = (!m_editor.isPreviewMode() && event->button() == Qt::LeftButton) ? pickFace(event->pos()) : -1;
    if (face < 0) {
        setCursor(Qt::ClosedHandCursor);
        LightweightGlEngine::mousePressEvent(event);
        return;
    }
    // The matrix of this moment fixes the drag direction on screen until the release.
    m_editor.beginDrag(face, event->pos(), viewProjection(), size());
    setCursor(Qt::ClosedHandCursor);
    event->accept();
}

void DepthBoxGlCanvas::mouseMoveEvent(QMouseEvent *event) {
    if (m_editor.isPreviewMode()) {
        LightweightGlEngine::mouseMoveEvent(event);
        return;
    }
    // The drag is checked before the hover, so the highlighted face cannot change while a face is
    // being moved.
    if (m_editor.isDragging()) {
        m_editor.dragTo(event->pos(), height());
        repaintOverlay();
        event->accept();
        return;
    }
    if (event->buttons() == Qt::NoButton) {
        const int face = pickFace(event->pos());
        // Repainting only on a change spares an overlay repaint for every mouse move.
        if (face != m_editor.hoveredFace()) {
            m_editor.setHoveredFace(face);
            updateHoverCursor();
            repaintOverlay();
        }
        return;
    }
    LightweightGlEngine::mouseMoveEvent(event);
}

void DepthBoxGlCanvas::mouseReleaseEvent(QMouseEvent *event) {
    if (m_editor.isDragging() && !m_editor.isPreviewMode()) {
        m_editor.endDrag();
        // The handle has moved since the hover was last determined, so the face under the mouse is
        // looked up again.
        m_editor.setHoveredFace(pickFace(event->pos()));
        updateHoverCursor();
        repaintOverlay();
        event->accept();
        return;
    }
    LightweightGlEngine::mouseReleaseEvent(event);
    setCursor(Qt::OpenHandCursor);
}

void DepthBoxGlCanvas::resizeEvent(QResizeEvent *event) {
    LightweightGlEngine::resizeEvent(event);
    if (m_overlay) {
        // No layout manages the overlay, so it has to be fitted to the canvas by hand.
        m_overlay->setGeometry(rect());
        m_overlay->raise();
    }
}

void DepthBoxGlCanvas::paintGL() {
    LightweightGlEngine::paintGL();
    // A camera move changes where each corner falls on screen, so the overlay must be redrawn
    // along with the scene. The call only schedules the repaint.
    repaintOverlay();
}

void DepthBoxGlCanvas::paintOverlay(QPainter &painter) {
    // Read once per repaint, so edges and handles are projected with the same camera.
    const QMatrix4x4 vp = viewProjection();
    if (m_editor.isPreviewMode()) {
        const auto &boxes = m_editor.previewBoxes();
        if (boxes.empty()) return;
        for (const DepthBoxPreview &preview : boxes) drawPreviewBox(painter, vp, preview);
        // Drawn after the boxes because drawBottomText leaves its smaller font set on the painter,
        // which would otherwise change the labels.
        drawBottomText(painter, translatePlural(QStringLiteral("3D 全框只读预览 · %n 个区域"),
                                                                 int(boxes.size())));
        return;
    }
    drawEditableBox(painter, vp);
    const DepthBoxPoint s = m_editor.box().size();
    drawBottomText(painter, uiText("框尺寸  X %1  Y %2  Z %3 mm")
                                .arg(s.x, 0, 'f', 1)
                                .arg(s.y, 0, 'f', 1)
                                .arg(s.z, 0, 'f', 1));
}

void DepthBoxGlCanvas::drawBottomText(QPainter &painter, const QString &text) {
    QFont font = painter.font();
    font.setPointSize(9);
    painter.setFont(font);
    painter.setPen(QColor(190, 201, 216));
    painter.drawText(QRectF(12, height() - 32, width() - 24, 20), Qt::AlignLeft | Qt::AlignVCenter, text);
}

void DepthBoxGlCanvas::drawPreviewBox(QPainter &painter, const QMatrix4x4 &vp, const DepthBoxPreview &preview) {
    const auto corners = preview.box.normalized().corners();
    DepthBoxScreenPoint projected[8];
    for (int i = 0; i < 8; ++i) projected[i] = projectToScreen(corners[i], vp);
    // QColor accepts only 0 to 255 per channel; 300 is drawn as 255.
    const QColor colour(std::clamp(preview.r, 0, 255), std::clamp(preview.g, 0, 255), std::clamp(preview.b, 0, 255));
    // The wide dark pass comes first and the coloured one on top, leaving a rim of 1.3 px on each
    // side that stands out against any cloud colour.
    for (const QPen &pen : {roundPen(QColor(4, 8, 13, 225), 5.0), roundPen(colour, 2.4)}) {
        painter.setPen(pen);
        for (const auto &edge : kDepthBoxEdges) {
            const auto &a = projected[edge[0]];
            const auto &b = projected[edge[1]];
            // A point behind the camera keeps position (0, 0), so a line to it would run to the
            // top-left corner. Such an edge is left out whole.
            if (a.visible && b.visible) painter.drawLine(a.position, b.position);
        }
    }
    if (!preview.label.isEmpty() && projected[4].visible) {
        painter.setPen(colour.lighter(135));
        painter.drawText(projected[4].position + QPointF(5, -5), preview.label);
    }
}

void DepthBoxGlCanvas::drawEditableBox(QPainter &painter, const QMatrix4x4 &vp) {
    const DepthBox3D &box = m_editor.box();
    const auto corners = box.corners();
    DepthBoxScreenPoint projected[8];
    for (int i = 0; i < 8; ++i) projected[i] = projectToScreen(corners[i], vp);
    for (const QPen &pen : {roundPen(QColor(5, 9, 14, 220), 5.0), roundPen(QColor(55, 218, 255, 250), 2.2)}) {
        painter.setPen(pen);
        for (const auto &edge : kDepthBoxEdges) {
            const auto &a = projected[edge[0]];
            const auto &b = projected[edge[1]];
            if (a.visible && b.visible) painter.drawLine(a.position, b.position);
        }
    }
    // Handles come after the edges so that they lie on top of them. The drawn radius is 7 or 9 px
    // while picking accepts 14 px, so a press just beside the disc still counts.
    for (int face = 0; face < 6; ++face) {
        const DepthBoxScreenPoint centre = projectToScreen(box.faceCenter(face), vp);
        if (!centre.visible) continue;
        // The drag face needs isDragging beside it because it keeps its last value after a drag
        // ends.
        const bool highlighted =
            face == m_editor.hoveredFace() || (m_editor.isDragging() && face == m_editor.dragFace());
        const double radius = highlighted ? 9.0 : 7.0;
        painter.setPen(QPen(QColor(9, 13, 19, 235), highlighted ? 4.0 : 3.0));
        painter.setBrush(highlighted ? QColor(255, 214, 74) : kFaceFill[face]);
        painter.drawEllipse(centre.position, radius, radius);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(highlighted ? QColor(255, 236, 160) : QColor(220, 231, 243));
        painter.drawText(centre.position + QPointF(10, -7), depthBoxFaceLabel(face));
    }
}
