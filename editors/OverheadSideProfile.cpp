/*
 * Draws the points inside a box's XY footprint as a picture of height against X or Y. Each
 * renderer settles which points to paint and hands paintProfile a callback; paintProfile works out
 * the axes, paints the frame and gives the callback a mapping from point to pixel. The axes come
 * from the full point list, so thinning the drawn points does not change the scale. The box's own
 * Z bounds play no part.
 */
#include "editors/OverheadSideProfile.h"

#include "app/i18n/LanguageManager.h"
#include "editors/OverheadCanvas.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

using namespace overheadprofile;

namespace {

// Edges count as inside. A NaN coordinate fails the comparisons, so such a point is outside.
struct Footprint {
    double xMin, xMax, yMin, yMax;
    bool contains(const OverheadProfilePoint &p) const
    {
        return p.x >= xMin && p.x <= xMax && p.y >= yMin && p.y <= yMax;
    }
};

// Orders each pair, because a box with swapped bounds would otherwise contain nothing.
Footprint footprintOf(const OverheadBox &box)
{
    return {std::min(box.xMin, box.xMax), std::max(box.xMin, box.xMax), std::min(box.yMin, box.yMax),
            std::max(box.yMin, box.yMax)};
}

} // namespace

OverheadProfileAxes overheadProfileAxes(const OverheadPointList &points, const OverheadBox &box, bool alongX)
{
    OverheadProfileAxes axes;
    const Footprint area = footprintOf(box);
    double zLow = 0.0, zHigh = 0.0;
    for (const OverheadProfilePoint &p : points) {
        if (!std::isfinite(p.z) || !area.contains(p))
            continue;
        // The first accepted point seeds both limits, so the starting zeros do not pass for
        // measured heights.
        zLow = axes.hasPoints ? std::min(zLow, p.z) : p.z;
        zHigh = axes.hasPoints ? std::max(zHigh, p.z) : p.z;
        axes.hasPoints = true;
    }
    axes.axisMin = alongX ? area.xMin : area.yMin;
    axes.axisMax = alongX ? area.xMax : area.yMax;
    // A footprint without width gets one unit, since the pixel mapping divides by this span: 100
    // to 100 becomes 99.5 to 100.5.
    if (axes.axisMax - axes.axisMin < 1e-6) {
        axes.axisMin -= 0.5;
        axes.axisMax += 0.5;
    }
    // Zero is forced into the range before the margin is added. Heights from 200 to 1200 give 0 to
    // 1200, a margin of 96 and axes from -96 to 1296; the 10 mm minimum keeps a flat profile at 0
    // from having no span.
    double top = std::max(zHigh, 0.0);
    double bottom = std::min(zLow, 0.0);
    const double margin = std::max((top - bottom) * 0.08, 10.0);
    axes.zTop = top + margin;
    axes.zBottom = bottom - margin;
    return axes;
}

namespace {

// Frame, grid, zero line and labels around the points that `drawPoints` paints with the mapping it is given.
template <typename DrawPoints>
QImage paintProfile(const OverheadPointList &list, const OverheadBox &box, bool alongX, DrawPoints drawPoints)
{
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(16, 21, 28));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect plot(kPlotLeft, kPlotTop, kPlotWidth, kPlotHeight);
    const int left = kPlotLeft;
    const int top = kPlotTop;
    const int right = kPlotLeft + kPlotWidth - 1;
    const int bottom = kPlotTop + kPlotHeight - 1;
    painter.setPen(QPen(QColor(70, 83, 101), 1));
    painter.drawRect(plot.adjusted(0, 0, -1, -1));
    const QColor labelColor(154, 164, 178);

    const OverheadProfileAxes axes = overheadProfileAxes(list, box, alongX);
    if (!axes.hasPoints) {
        painter.setPen(labelColor);
        painter.drawText(plot, Qt::AlignCenter, LanguageManager::translate(QStringLiteral("选区内无有效点云")));
        return image;
    }
    const double zSpan = axes.zTop - axes.zBottom;
    painter.setPen(QPen(QColor(45, 55, 68), 1));
    for (int i = 1; i <= 3; ++i) {
        // Quarter lines of the 128 pixel plot, at y = 50, 82 and 114.
        const int y = top + i * kPlotHeight / 4;
        painter.drawLine(left, y, right, y);
    }
    // Pixel rows grow downwards, so height is subtracted from the bottom row: with axes from -96
    // to 1296, zero lies 8.8 pixels above row 145, at row 136.
    const int zeroY = static_cast<int>(std::lround(bottom - (0.0 - axes.zBottom) / zSpan * kPlotHeight));
    painter.setPen(QPen(QColor(66, 198, 139), 1));
    painter.drawLine(left, zeroY, right, zeroY);
    // The lower limit keeps the label inside the frame when the zero line is near the top.
    painter.drawText(QPoint(left + 3, std::max(top + 12, zeroY - 3)), QStringLiteral("Z=0"));

    const double axisSpan = axes.axisMax - axes.axisMin;
    // The mapping refers to local variables, so a callback may use it only during this call.
    drawPoints(painter, [&](const OverheadProfilePoint &p) {
        const double h = alongX ? p.x : p.y;
        return QPointF(left + kPlotWidth * (h - axes.axisMin) / axisSpan,
                       bottom - kPlotHeight * (p.z - axes.zBottom) / zSpan);
    });
    painter.setPen(labelColor);
    painter.drawText(QPoint(4, top + 10), QStringLiteral("Z"));
    painter.drawText(QPoint(right - 10, 165), alongX ? QStringLiteral("X") : QStringLiteral("Y"));
    return image;
}

QColor profileColor(const OverheadProfilePoint &p)
{
    // The alpha of 190 lets overlapping points show through each other; clamping keeps the colour
    // valid for QColor.
    return QColor(std::clamp(p.r, 0, 255), std::clamp(p.g, 0, 255), std::clamp(p.b, 0, 255), 190);
}

} // namespace

QImage renderSideProfile(const OverheadPointsPtr &points, const OverheadBox &box, bool alongX, int pointSize,
                         int leaf)
{
    // Null points give an empty selection, which ends in the picture with the "no points" text.
    const std::vector<std::size_t> shown = points ? overheadVoxelSubset(*points, leaf) : std::vector<std::size_t>();
    return renderSideProfile(points, shown, box, alongX, pointSize);
}

QImage renderSideProfile(const OverheadPointsPtr &points, const std::vector<std::size_t> &shown,
                         const OverheadBox &box, bool alongX, int pointSize)
{
    // Gives the reference below something to bind to when points is null.
    static const OverheadPointList noPoints;
    const OverheadPointList &list = points ? *points : noPoints;
    const Footprint area = footprintOf(box);
    return paintProfile(list, box, alongX, [&](QPainter &painter, auto place) {
        QPen pen(Qt::white, std::min(std::max(pointSize, 1), 12), Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
        for (std::size_t index : shown) {
            // The indices come from the caller, so one beyond the list is skipped instead of read.
            if (index >= list.size())
                continue;
            const OverheadProfilePoint &p = list[index];
            if (!area.contains(p) || !std::isfinite(p.z))
                continue;
            pen.setColor(profileColor(p));
            // The painter keeps its own copy of the pen, so a new colour takes effect only when it
            // is set again.
            painter.setPen(pen);
            painter.drawPoint(place(p));
        }
    });
}

QImage renderOverheadSideProfile(const OverheadPointList &points, const OverheadBox &box, bool alongX)
{
    const Footprint area = footprintOf(box);
    std::vector<std::size_t> selected;
    // Selecting before thinning makes the step depend on the points in the footprint, not on the
    // size of the cloud.
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (area.contains(points[i]) && std::isfinite(points[i].z))
            selected.push_back(i);
    }
    // Above 12000 selected points only every step-th is drawn, so one profile never paints more than about 24000.
    const std::size_t step = std::max<std::size_t>(1, selected.size() / 12000);
    return paintProfile(points, box, alongX, [&](QPainter &painter, auto place) {
        // 23999 selected points still give step 1 and are all drawn; 30000 give step 2 and 15000
        // drawn points.
        for (std::size_t k = 0; k < selected.size(); k += step) {
            const OverheadProfilePoint &p = points[selected[k]];
            painter.setPen(profileColor(p));
            painter.drawPoint(place(p));
        }
    });
}
