/*
 * Draws a coloured point cloud as a flat projection with grid and axes, and lets the mouse pan,
 * roll and zoom it. Setters and input handlers do not draw: they change the view state, set dirty
 * and call update(). The next paint event runs render(), which rebuilds the cached image only when
 * dirty is set or the widget size differs. render() applies the preview pose, fits centre and
 * scale while fitted is false, paints the grid and then writes the points through a depth buffer.
 * userMoved decides whether a new pose may fit the view again.
 */
#include "calibration/GroundCloudView.h"

#include "app/i18n/LanguageManager.h"

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace rq6ui {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Limits of the scale in pixels per cloud unit. The lower one stays above zero because panning and
// the grid divide by the scale.
constexpr double kMinScale = 1e-7, kMaxScale = 1e7;
// About eight lines a direction are drawn; many more only happen where the numbers stopped meaning anything.
constexpr double kMaxGridLines = 256;
const QColor kBackground(11, 18, 29);

// h and v are cloud coordinates in the view plane, before roll, pan and zoom. depth is the axis
// left out, and a larger value hides a smaller one.
struct ProjectedPoint {
    double h, v;
    float depth;
    QRgb colour;
};

} // namespace

GroundCloudView::GroundCloudView(int kind, QWidget *parent) : QWidget(parent), kind(kind) {
    setMinimumSize(180, 150);
    setMouseTracking(true);
    setFocusPolicy(Qt::WheelFocus);
    retranslate();
    // Passing this as the context ends the connection when the view is destroyed, so the lambda
    // cannot run on a dead widget.
    connect(&LanguageManager::instance(), &LanguageManager::languageChanged, this, [this] { retranslate(); });
}

void GroundCloudView::retranslate() { setToolTip(uiText("左键拖动平移，右键拖动旋转，滚轮缩放")); }

QString GroundCloudView::caption() const {
    switch (kind) {
    case Top: return uiText("俯视");
    case Front: return uiText("前视");
    case Side: return uiText("侧视");
    default: return uiText("点云视图");
    }
}

void GroundCloudView::setCloud(tarNel::ColorCloudPtr newCloud) {
    cloud = std::move(newCloud);
    resetView();
}

// Centre and scale keep their old values here; render() replaces them because fitted is false. The
// preview pose is left alone.
void GroundCloudView::resetView() {
    fitted = false;
    userMoved = false;
    angle = 0.0;
    dirty = true;
    update();
}

void GroundCloudView::setPreviewPose(double tx, double ty, double tz, double rx, double ry, double rz) {
    pose = {{tx, ty, tz, rx, ry, rz}};
    if (!userMoved)
        fitted = false; // follow the moved points until the user takes the view over
    dirty = true;
    update();
}

void GroundCloudView::render() {
    if (!dirty && image.size() == size())
        return;
    // Cleared before the early returns, so an empty view is not rebuilt at each paint. fitted
    // stays false on those returns, and the first drawable cloud still gets its fit.
    dirty = false;
    image = QImage(size(), QImage::Format_RGB32);
    image.fill(kBackground);
    const int W = width(), H = height();
    if (!cloud || cloud->empty() || W <= 1 || H <= 1)
        return;

    const std::size_t n = cloud->size();
    // Thins large clouds to keep painting quick: 300000 points give a stride of 5 and 60000
    // visited points. The division truncates, so up to 119999 points are still visited one by one.
    const std::size_t stride = std::max<std::size_t>(n / 60000, 1);
    const double rx = pose[3] * kPi / 180.0, ry = pose[4] * kPi / 180.0, rz = pose[5] * kPi / 180.0;
    const double cx = std::cos(rx), sx = std::sin(rx), cy = std::cos(ry), sy = std::sin(ry);
    const double cz = std::cos(rz), sz = std::sin(rz);
    // Row-major Rz·Ry·Rx, the same order as in extrinsicVectorToMatrix. The two must stay alike,
    // or the preview would turn the points differently from the fitted pose.
    const double r[9] = {cz * cy, cz * sy * sx - sz * cx, cz * sy * cx + sz * sx,
                         sz * cy, sz * sy * sx + cz * cx, sz * sy * cx - cz * sx,
                         -sy,     cy * sx,                cy * cx};
    std::vector<ProjectedPoint> projected;
    projected.reserve(n / stride + 1);
    for (std::size_t i = 0; i < n; i += stride) {
        const pcl::PointXYZRGB &q = (*cloud)[i];
        if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z))
            continue;
        // Tested before the pose is applied, since afterwards an invalid all-zero point would sit
        // at the pose's translation.
        if (q.x == 0.0f && q.y == 0.0f && q.z == 0.0f)
            continue;
        const double x = r[0] * q.x + r[1] * q.y + r[2] * q.z + pose[0];
        const double y = r[3] * q.x + r[4] * q.y + r[5] * q.z + pose[1];
        const double z = r[6] * q.x + r[7] * q.y + r[8] * q.z + pose[2];
        ProjectedPoint p{0.0, 0.0, 0.0f, qRgb(q.r, q.g, q.b)};
        // Top shows x to the right and y up with the highest z in front. Front shows x and z with
        // the largest y in front, Side shows y and z with the largest x in front.
        switch (kind) {
        case Top: p = {x, y, float(z), p.colour}; break;
        case Front: p = {x, z, float(y), p.colour}; break;
        case Side: p = {y, z, float(x), p.colour}; break;
        default: break;
        }
        projected.push_back(p);
    }
    if (projected.empty())
        return;

    if (!fitted) {
        double hmin = projected[0].h, hmax = hmin, vmin = projected[0].v, vmax = vmin;
        for (const ProjectedPoint &p : projected) {
            hmin = std::min(hmin, p.h);
            hmax = std::max(hmax, p.h);
            vmin = std::min(vmin, p.v);
            vmax = std::max(vmax, p.v);
        }
        centerX = (hmin + hmax) / 2.0;
        centerY = (vmin + vmax) / 2.0;
        // The smaller ratio wins so that both extents fit, with 28 pixels left as margin. In a 328
        // by 228 widget, a cloud 1000 wide and 100 high gives min(200 / 100, 300 / 1000) = 0.3.
        // The 1e-6 floor prevents a division by zero for a perfectly flat cloud. The extents are
        // taken without the roll angle.
        scale = std::min((H - 28) / std::max(vmax - vmin, 1e-6), (W - 28) / std::max(hmax - hmin, 1e-6));
        scale = std::min(std::max(scale, kMinScale), kMaxScale);
        fitted = true;
    }

    const double cosA = std::cos(angle), sinA = std::sin(angle);
    // Rolls around the view centre, scales, and flips v because image rows grow downwards.
    // Rounding to whole pixels makes the later int casts of point positions exact.
    auto toScreen = [&](double h, double v) {
        const double dh = h - centerX, dv = v - centerY;
        return QPointF(std::round(W / 2.0 + (cosA * dh - sinA * dv) * scale),
                       std::round(H / 2.0 - (sinA * dh + cosA * dv) * scale));
    };

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    const double s = std::max(scale, kMinScale);
    // Aims at an eighth of the larger visible extent and rounds up to 1, 2, 5 or 10 times a power
    // of ten. With 1000 units visible, g is 125, b is 100, the ratio is 1.25 and the step becomes
    // 200.
    const double g = std::max(std::max(W / s, H / s) * 0.125, 1e-6);
    const double b = std::pow(10.0, std::floor(std::log10(g)));
    const double ratio = g / b;
    const double step = ratio > 5 ? 10 * b : ratio > 2 ? 5 * b : ratio > 1 ? 2 * b : b;
    const double left = centerX - W / (2 * s), right = centerX + W / (2 * s);
    const double bottom = centerY - H / (2 * s), top = centerY + H / (2 * s);
    painter.setPen(QPen(QColor(28, 43, 62), 1, Qt::SolidLine));
    // Far from the origin a step can be smaller than the spacing of doubles there (h + step == h): count the lines
    // instead of stepping a coordinate, and draw no more than a screen can show.
    auto gridLines = [&](double from, double to, const std::function<void(double)> &draw) {
        // For a range of -450 to 450 and a step of 200, first is -2 and count is 5, giving lines
        // from -400 to 400.
        const double first = std::ceil(from / step);
        const double count = std::floor(to / step) - first + 1;
        // Written as a negation so that a NaN count is refused as well and never reaches the int
        // cast.
        if (!(count > 0) || count > kMaxGridLines) return;
        for (int i = 0; i < int(count); ++i) draw((first + i) * step);
    };
    gridLines(left, right, [&](double h) { painter.drawLine(toScreen(h, bottom), toScreen(h, top)); });
    gridLines(bottom, top, [&](double v) { painter.drawLine(toScreen(left, v), toScreen(right, v)); });
    painter.setPen(QPen(QColor(86, 117, 148), 1));
    painter.drawLine(toScreen(right, 0), toScreen(left, 0));
    painter.drawLine(toScreen(0, top), toScreen(0, bottom));
    // The points are written straight into the image memory below, so the painter has to be
    // finished with it first.
    painter.end();

    // One pixel per point, the nearest one wins.
    std::vector<float> depth(std::size_t(W) * std::size_t(H), std::numeric_limits<float>::lowest());
    for (const ProjectedPoint &p : projected) {
        const QPointF at = toScreen(p.h, p.v);
        if (!(at.x() >= 0 && at.x() < W && at.y() >= 0 && at.y() < H))
            continue;
        const int px = int(at.x()), py = int(at.y());
        float &nearest = depth[std::size_t(py) * std::size_t(W) + std::size_t(px)];
        // The buffer starts at the lowest float, so the first point at a pixel passes and covers
        // the grid. At equal depth the earlier point stays.
        if (p.depth > nearest) {
            nearest = p.depth;
            // Writing a whole QRgb relies on the 32-bit format the image was created with.
            reinterpret_cast<QRgb *>(image.scanLine(py))[px] = p.colour;
        }
    }
}

void GroundCloudView::paintEvent(QPaintEvent *) {
    render();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(rect(), kBackground);
    if (!image.isNull())
        painter.drawImage(rect(), image);
    painter.setPen(QPen(QColor(83, 103, 130), 1));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    painter.setPen(QColor(218, 231, 247));
    painter.drawText(QRect(10, 8, width() - 20, 20), Qt::AlignLeft | Qt::AlignTop, caption());
    if (!cloud || cloud->empty()) {
        painter.setPen(QColor(151, 166, 188));
        painter.drawText(rect().adjusted(10, 24, -10, -10), Qt::AlignCenter, uiText("暂无点云"));
    }
}

void GroundCloudView::mousePressEvent(QMouseEvent *event) {
    const Qt::MouseButton button = event->button();
    if (button != Qt::LeftButton && button != Qt::RightButton && button != Qt::MiddleButton) {
        event->ignore();
        return;
    }
    dragging = true;
    dragButton = int(button);
    lastPos = event->pos();
    setCursor(button == Qt::RightButton ? Qt::SizeAllCursor : Qt::ClosedHandCursor);
    setFocus(Qt::OtherFocusReason);
    event->accept();
}

void GroundCloudView::mouseMoveEvent(QMouseEvent *event) {
    // Mouse tracking is on, so moves also arrive with no button held.
    if (!dragging) {
        event->ignore();
        return;
    }
    const QPoint delta = event->pos() - lastPos;
    lastPos = event->pos();
    if (dragButton == int(Qt::RightButton)) {
        // 100 pixels to the right add 1 radian, about 57 degrees.
        angle += 0.01 * delta.x();
        userMoved = true;
    } else if (std::fabs(scale) > 1e-9) {
        // Dividing by the scale turns pixels into cloud units. With no roll and a scale of 0.5,
        // dragging 10 pixels right moves the centre 20 units left, so the cloud follows the
        // cursor. The y sign differs because screen y points down.
        centerX -= delta.x() / scale;
        centerY += delta.y() / scale;
        userMoved = true;
    }
    // A pose change may have cleared fitted just before; without this, the next render() would fit
    // the view and discard the user's movement.
    fitted = true;
    dirty = true;
    update();
    event->accept();
}

void GroundCloudView::mouseReleaseEvent(QMouseEvent *event) {
    // Only the button pressed last ends the drag. After pressing left, then right, releasing left
    // changes nothing until right is released too.
    if (int(event->button()) == dragButton) {
        dragging = false;
        dragButton = 0;
        unsetCursor();
    }
    event->accept();
}

void GroundCloudView::wheelEvent(QWheelEvent *event) {
    const int delta = event->angleDelta().y();
    if (delta == 0) {
        event->ignore();
        return;
    }
    // A usual wheel notch is 120, so one notch zooms by 1.15 and two by 1.3225; finer wheels give
    // fractions of that. The centre is unchanged, so the zoom is about the middle of the view, not
    // the cursor.
    scale = std::min(std::max(scale * std::pow(1.15, delta / 120.0), kMinScale), kMaxScale);
    fitted = true;
    userMoved = true;
    dirty = true;
    update();
    event->accept();
}

// Centre and scale survive a resize once fitted, so a larger widget shows more of the surroundings
// instead of a larger cloud.
void GroundCloudView::resizeEvent(QResizeEvent *) {
    dirty = true;
    update();
}

} // namespace rq6ui
