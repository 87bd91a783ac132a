#pragma once
// The OpenGL view of the six-face box editor: the render engine showing the editor's cloud, with a transparent
// overlay widget on top that draws the box and its six face handles (or, in preview mode, a read-only list of
// boxes). A left press on a handle drags that face; everywhere else the mouse moves the camera as in the engine.
#include "editors/DepthBoxInteraction.h"
#include "live/render/LightweightGlEngine.h"

#include <QWidget>

#include <functional>

class QPainter;

// Transparent for the mouse, no background, always covering its parent canvas.
class DepthBoxOverlayWidget : public QWidget {
public:
    explicit DepthBoxOverlayWidget(QWidget *parent);
    void setPainter(std::function<void(QPainter &)> painter) { m_painter = std::move(painter); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<void(QPainter &)> m_painter;
};

class DepthBoxGlCanvas : public LightweightGlEngine {
public:
    static const char *const kCloudSourceName; // "depth-box-edit-cloud"

    explicit DepthBoxGlCanvas(QWidget *parent = nullptr);

    DepthBoxInteraction &editor() { return m_editor; }
    const DepthBoxInteraction &editor() const { return m_editor; }

    // Shows the cloud (null or empty clears the shown one), derives its fit box and snaps a box that is not user-set;
    // the first non-empty cloud places the front camera.
    using LightweightGlEngine::setCloud;
    void setCloud(const tarNel::ColorCloudPtr &cloud);
    const tarNel::ColorCloudPtr &editorCloud() const { return m_cloud; }
    bool hasCloudPoints() const;
    void computeFitBox();
    static double percentile(std::vector<double> values, double q) { return depthBoxPercentile(std::move(values), q); }

    void setDisplayLeafSize(float millimetres);
    float displayLeafSize() const { return m_displayLeafSize; }
    void setViewPreset(int preset);
    bool isViewInitialised() const { return m_viewInitialised; }

    int pickFace(QPoint position) const;
    DepthBoxScreenPoint projectToScreen(const DepthBoxPoint &point, const QMatrix4x4 &viewProjection) const;

    void setPreviewMode(bool on);
    DepthBoxOverlayWidget *overlay() const { return m_overlay; }
    void repaintOverlay();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintGL() override;

private:
    void paintOverlay(QPainter &painter);
    void drawEditableBox(QPainter &painter, const QMatrix4x4 &viewProjection);
    void drawPreviewBox(QPainter &painter, const QMatrix4x4 &viewProjection, const DepthBoxPreview &preview);
    void drawBottomText(QPainter &painter, const QString &text);
    void updateHoverCursor();

    DepthBoxInteraction m_editor;
    tarNel::ColorCloudPtr m_cloud;
    float m_displayLeafSize = 0.0f;
    bool m_viewInitialised = false;
    DepthBoxOverlayWidget *m_overlay = nullptr;
};
