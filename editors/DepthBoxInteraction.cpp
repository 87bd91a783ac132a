/*
 * Keeps the edited box and turns screen input into changes of it, without touching OpenGL. Boxes
 * from callers and clouds are first held within the editor's limit; each change of the edited box
 * then ends in notify. For a drag, beginDrag records the box, the mouse position and the projected
 * axis, and dragTo computes every step from these, so beginDrag must come first. Fits also set the
 * scene scale, which sizes the drag arm and the camera distance.
 */
#include "editors/DepthBoxInteraction.h"

#include <QVector4D>

#include <algorithm>
#include <cmath>

DepthBoxScreenPoint projectDepthBoxPoint(const DepthBoxPoint &point, const QMatrix4x4 &viewProjection, QSize size) {
    // Double precision: QMatrix4x4 is float, and millimetre coordinates far from the origin lose too much in it.
    double clip[4] = {0, 0, 0, 0};
    const double in[4] = {point.x, point.y, point.z, 1.0};
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) clip[row] += static_cast<double>(viewProjection(row, col)) * in[col];
    DepthBoxScreenPoint out;
    // The negated test also hides a point whose w is NaN. The position then stays (0, 0) and must
    // not be used.
    if (!(clip[3] > 1e-6)) return out;
    const double nx = clip[0] / clip[3];
    const double ny = clip[1] / clip[3];
    const double nz = clip[2] / clip[3];
    // Screen y grows downwards, hence the flip: in 800 x 600, nx = ny = 0.5 lands at (600, 150).
    out.position = QPointF(size.width() * (nx * 0.5 + 0.5), size.height() * (1.0 - (ny * 0.5 + 0.5)));
    // Only depth is tested, with some slack; a point beyond the widget's sides still counts as
    // visible, so edges can run out of the picture.
    out.visible = nz >= -1.2 && nz <= 1.2;
    return out;
}

void DepthBoxInteraction::notify() {
    // The receiver gets a reference to the live box and must copy it to keep this state.
    if (m_notify) m_notify(m_box);
}

namespace {
DepthBox3D heldForEditor(const DepthBox3D &box) { return box.heldWithin(kDepthBoxEditorLimitMm); }
} // namespace

void DepthBoxInteraction::setPreviewBoxes(std::vector<DepthBoxPreview> boxes) {
    for (DepthBoxPreview &preview : boxes) preview.box = heldForEditor(preview.box);
    m_previewBoxes = std::move(boxes);
}

void DepthBoxInteraction::setBox(const DepthBox3D &box) {
    m_box.assignNormalized(heldForEditor(box));
    m_boxUserSet = true;
    // Copied from m_box, not from the argument, so restore returns the limited and normalised box.
    // It is set before notify so that the receiver sees both in step.
    m_restoreBox = m_box;
    notify();
}

void DepthBoxInteraction::setTypedBox(const DepthBox3D &box) {
    m_box.assignNormalized(heldForEditor(box));
    m_boxUserSet = true;
    notify();
}

bool DepthBoxInteraction::applyFitBox() {
    if (!m_hasFitBox) return false;
    // m_boxUserSet and the restore box stay as they were: after setBox, later clouds still leave
    // the box alone.
    m_box = m_fitBox.normalized();
    notify();
    return true;
}

void DepthBoxInteraction::restore() {
    m_box = m_restoreBox.normalized();
    notify();
}

bool DepthBoxInteraction::takeCloudFit(const std::optional<DepthBoxFit> &fit) {
    m_hasFitBox = fit.has_value();
    if (!fit) return false;
    m_fitBox = heldForEditor(fit->box);
    // Measured on the held box, because the limit may have made it smaller than the one
    // fit->sceneScale describes. This happens even when a user-set box stays.
    m_sceneScale = depthBoxSceneScale(m_fitBox);
    if (m_boxUserSet) return false;
    m_box = m_fitBox.normalized();
    m_restoreBox = m_box;
    notify();
    return true;
}

DepthBoxCameraPose DepthBoxInteraction::viewPreset(int preset) {
    const DepthBox3D &reference = m_hasFitBox ? m_fitBox : m_box;
    m_sceneScale = depthBoxSceneScale(reference);
    const DepthBoxPoint c = reference.center();
    QVector3D direction(1.0f, -1.0f, 0.72f);
    QVector3D up(0, 0, 1);
    switch (preset) {
    // Looking along z, an up vector of z would be parallel to the view and define no camera, so y
    // takes its place.
    case TopPreset: direction = {0, 0, 1}; up = {0, 1, 0}; break;
    case FrontPreset: direction = {0, -1, 0}; break;
    case SidePreset: direction = {-1, 0, 0}; break;
    default: break;
    }
    direction.normalize();
    DepthBoxCameraPose pose;
    pose.target = QVector3D(float(c.x), float(c.y), float(c.z));
    // With a scene scale of 500 the eye is 1400 mm from the target.
    pose.eye = pose.target + direction * float(m_sceneScale * 2.8);
    pose.up = up;
    return pose;
}

int DepthBoxInteraction::pickFace(QPointF position, const QMatrix4x4 &viewProjection, QSize size) const {
    int best = -1;
    double bestDistance = 0.0;
    for (int face = 0; face < 6; ++face) {
        const DepthBoxScreenPoint p = projectDepthBoxPoint(m_box.faceCenter(face), viewProjection, size);
        if (!p.visible) continue;
        const double dx = p.position.x() - position.x();
        const double dy = p.position.y() - position.y();
        const double distance = dx * dx + dy * dy;
        // An offset of (12, 5) gives 169 and hits; (10, 10) gives 200 and misses.
        if (distance > kPickRadiusSquared) continue;
        if (best < 0 || distance <= bestDistance) {
            best = face;
            bestDistance = distance;
        }
    }
    return best;
}

void DepthBoxInteraction::beginDrag(int face, QPoint position, const QMatrix4x4 &viewProjection, QSize size) {
    m_dragging = true;
    m_dragFace = face;
    m_dragStartBox = m_box;
    m_pressPosition = position;
    // A scale of 500 gives an arm of 90 mm, a scale of 100 the minimum of 20. The arm points along
    // the positive axis for both faces of a pair, so a drag's delta is signed along the axis, not
    // outwards.
    m_dragArm = std::max(m_sceneScale * 0.18, 20.0);
    const DepthBoxPoint centre = m_box.faceCenter(face);
    DepthBoxPoint tip = centre;
    if (face <= 1)
        tip.x += m_dragArm;
    else if (face <= 3)
        tip.y += m_dragArm;
    else
        tip.z += m_dragArm;
    const DepthBoxScreenPoint a = projectDepthBoxPoint(centre, viewProjection, size);
    const DepthBoxScreenPoint b = projectDepthBoxPoint(tip, viewProjection, size);
    m_dragAxis = (a.visible && b.visible) ? b.position - a.position : QPointF(0, 0);
}

void DepthBoxInteraction::dragTo(QPoint position, int widgetHeight) {
    // Starting from the box at the press keeps rounding from adding up, and moving the mouse back
    // undoes the drag.
    m_box = m_dragStartBox.normalized();
    const double dx = position.x() - m_pressPosition.x();
    const double dy = position.y() - m_pressPosition.y();
    const double ax = m_dragAxis.x();
    const double ay = m_dragAxis.y();
    const double lengthSquared = ax * ax + ay * ay;
    double delta = 0.0;
    // The mouse path is projected onto the arm: if 90 mm cover 60 px to the right, 20 px move the
    // face 30 mm. Below 3 px the division would turn tiny moves into huge jumps. In the fallback,
    // with scale 500 and height 400, 100 px upwards give 250 mm.
    if (lengthSquared >= 9.0)
        delta = (dx * ax + dy * ay) / lengthSquared * m_dragArm;
    else // the arm points at the viewer: mouse up over the whole height moves the face by twice the scene scale
        delta = 2.0 * std::max(m_sceneScale, 1.0) * (-dy) / std::max(widgetHeight, 80);
    m_box.moveFace(m_dragFace, delta);
    notify();
}

bool DepthBoxInteraction::setPreviewMode(bool on) {
    if (on == m_previewMode) return false;
    m_previewMode = on;
    m_dragging = false;
    m_hoveredFace = -1;
    return true;
}
