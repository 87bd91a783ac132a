#pragma once
// The six-face box editor's state and its logic without OpenGL: the edited, restore and fit boxes with their flags,
// the preview list, the projection of box points through a view-projection matrix the caller passes in, face picking
// within 14 px, the handle drag along the face's projected arm (with a vertical fallback when the arm points at the
// viewer) and the camera presets. The GL canvas owns one and feeds it the engine's matrix and its own size.
#include "editors/DepthBox3D.h"
#include "editors/DepthBoxFit.h"

#include <QMatrix4x4>
#include <QPoint>
#include <QPointF>
#include <QSize>
#include <QVector3D>

#include <functional>
#include <optional>
#include <vector>

struct DepthBoxScreenPoint {
    bool visible = false;
    QPointF position;
};

// clip = viewProjection x (p, 1); hidden when clip.w <= 1e-6 or the depth lies outside -1.2..1.2.
DepthBoxScreenPoint projectDepthBoxPoint(const DepthBoxPoint &point, const QMatrix4x4 &viewProjection, QSize size);

struct DepthBoxCameraPose {
    QVector3D eye;
    QVector3D up;
    QVector3D target;
};

class DepthBoxInteraction {
public:
    enum ViewPreset { ObliquePreset = 0, TopPreset = 1, FrontPreset = 2, SidePreset = 3 };
    static constexpr double kPickRadiusSquared = 196.0;

    const DepthBox3D &box() const { return m_box; }
    const DepthBox3D &restoreBox() const { return m_restoreBox; }
    const DepthBox3D &fitBox() const { return m_fitBox; }
    bool isBoxUserSet() const { return m_boxUserSet; }
    bool hasFitBox() const { return m_hasFitBox; }
    double sceneScale() const { return m_sceneScale; }

    // Runs after every change of the box (drag step, spin edit, fit, restore, setBox, cloud snap).
    void setBoxChangedNotification(std::function<void(const DepthBox3D &)> notify) { m_notify = std::move(notify); }

    // The caller's box: becomes user-set and the restore box. A non-finite bound keeps the current box.
    void setBox(const DepthBox3D &box);
    // A box typed into the side card: user-set, the restore box stays.
    void setTypedBox(const DepthBox3D &box);
    // Box = normalised fit box when one exists; not user-set. False when there is none.
    bool applyFitBox();
    void restore();
    // A new cloud's fit (none for a cloud without usable points). Snaps the box and the restore box to the fit while
    // the box is not user-set. True when it snapped.
    bool takeCloudFit(const std::optional<DepthBoxFit> &fit);

    // The camera pose of a preset around the fit box (else the box); updates the scene scale.
    DepthBoxCameraPose viewPreset(int preset);

    // Face 0..5 whose handle lies nearest to `position` within 14 px, -1 for none; the later face wins a tie.
    int pickFace(QPointF position, const QMatrix4x4 &viewProjection, QSize size) const;
    void beginDrag(int face, QPoint position, const QMatrix4x4 &viewProjection, QSize size);
    // One drag step, always from the box at the press. Runs the notification.
    void dragTo(QPoint position, int widgetHeight);
    void endDrag() { m_dragging = false; }
    bool isDragging() const { return m_dragging; }
    int dragFace() const { return m_dragFace; }
    QPointF dragAxisOnScreen() const { return m_dragAxis; }
    double dragArm() const { return m_dragArm; }

    int hoveredFace() const { return m_hoveredFace; }
    void setHoveredFace(int face) { m_hoveredFace = face; }

    bool isPreviewMode() const { return m_previewMode; }
    // True when the mode changed; a change ends any drag and clears the hovered face.
    bool setPreviewMode(bool on);
    const std::vector<DepthBoxPreview> &previewBoxes() const { return m_previewBoxes; }
    // Held within the side card's range like the edited box.
    void setPreviewBoxes(std::vector<DepthBoxPreview> boxes);

private:
    void notify();

    DepthBox3D m_box;
    DepthBox3D m_restoreBox;
    DepthBox3D m_fitBox;
    bool m_boxUserSet = false;
    bool m_hasFitBox = false;
    double m_sceneScale = 500.0;
    bool m_previewMode = false;
    std::vector<DepthBoxPreview> m_previewBoxes;
    std::function<void(const DepthBox3D &)> m_notify;

    bool m_dragging = false;
    int m_dragFace = 1;
    DepthBox3D m_dragStartBox;
    QPoint m_pressPosition;
    QPointF m_dragAxis;
    double m_dragArm = 100.0;
    int m_hoveredFace = -1;
};
