#pragma once
// One of the three small projections (top, front, side) of the ground calibration dialog: the snapshot cloud drawn
// with the pose being previewed, so that a levelled ground shows as a flat band in the front and side views.
// Software rendering into a cached image; left drag pans, right drag rolls, the wheel zooms.
#include "live/render/ColorCloudFwd.h"

#include <QImage>
#include <QPoint>
#include <QWidget>

#include <array>

namespace rq6ui {

class GroundCloudView : public QWidget {
public:
    enum Kind { Top = 0, Front = 1, Side = 2 };

    GroundCloudView(int kind, QWidget *parent = nullptr);

    void setCloud(tarNel::ColorCloudPtr cloud);
    // Back to the fitted, unrolled view.
    void resetView();
    // Translation in millimetres, angles in degrees, as the dialog's spin boxes hold them.
    void setPreviewPose(double tx, double ty, double tz, double rx, double ry, double rz);

    // The last rendering of points, grid and axes (without border and captions).
    const QImage &renderedImage() const { return image; }
    double viewScale() const { return scale; }
    double viewAngle() const { return angle; }
    QPointF viewCenter() const { return {centerX, centerY}; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void render();
    QString caption() const;
    void retranslate();

    int kind;
    tarNel::ColorCloudPtr cloud;
    std::array<double, 6> pose{{0, 0, 0, 0, 0, 0}};
    QImage image;
    QPoint lastPos;
    int dragButton = 0;
    double centerX = 0.0, centerY = 0.0;
    double scale = 1.0;
    double angle = 0.0;
    bool dragging = false;
    bool fitted = false;
    bool userMoved = false;
    bool dirty = true;
};

} // namespace rq6ui
