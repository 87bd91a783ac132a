/*
 * Shows a top view of points or an image with boxes drawn over it, and turns mouse, wheel and key
 * input into edits of those boxes. World and widget positions are linked by one view window,
 * letter-boxed into the widget, which drawing and hit tests share. A press chooses dragMode, moves
 * change the view, a box or the batch region in place, and the release puts reversed edges in
 * order, commits and emits the signals. The box list is reached through a pointer that may be
 * null, and the selection holds indices into it. Point thinning and rasterising are free functions
 * whose results the widget caches.
 */
#include "editors/OverheadCanvas.h"

#include "app/i18n/LanguageManager.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

constexpr int kCornerReach = 9;     // px on both axes around a corner that grab it
// The share is taken of the data extent, not of the visible window, so zooming in does not allow
// smaller boxes. With data 10000 wide, a new box must be wider than 200.
constexpr double kMinBoxShare = 0.02;  // a drawn box or batch region must exceed 2 % of the data extent
const QColor kBackground(18, 20, 25);

QPen solidPen(const QColor &color, qreal width)
{
    QPen pen(color, width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    return pen;
}

QPen dashedPen(const QColor &color, qreal width)
{
    QPen pen(color, width, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin);
    return pen;
}

QColor withAlpha(int r, int g, int b, int alpha)
{
    return QColor(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255), alpha);
}

// Plot rectangle of a view window letter-boxed at one scale into a widget of this size.
QRectF letterBox(double spanX, double spanY, double width, double height)
{
    // A widget without a usable size counts as 1 px, and the spans below get a tiny floor, so the
    // scale stays finite and above zero.
    const double w = width < 2 ? 1 : width;
    const double h = height < 2 ? 1 : height;
    const double sx = std::max(spanX, 1e-9);
    const double sy = std::max(spanY, 1e-9);
    // The smaller scale applies to both axes, so shapes are not distorted. A 200 x 100 window in a
    // 400 x 400 widget gets min(2, 4) = 2, giving a 400 x 200 plot that starts at y = 100.
    const double scale = std::min(w / sx, h / sy);
    return QRectF((w - scale * sx) / 2.0, (h - scale * sy) / 2.0, scale * sx, scale * sy);
}

// World Y grows upwards and widget Y downwards, so Y is measured from the plot's bottom edge, and
// view.top() holds the lowest world Y. With a view of 0..100, a plot bottom of 300 and a height of
// 200, y = 25 lands at 250. The view must have a width and height other than zero, as both are
// divisors.
QPointF mapWorld(const QRectF &view, const QRectF &plot, double x, double y)
{
    return QPointF(plot.left() + (x - view.left()) / view.width() * plot.width(),
                   plot.bottom() - plot.height() * (y - view.top()) / view.height());
}

void drawCornerHandles(QPainter &painter, const QRectF &rect)
{
    painter.setPen(solidPen(Qt::white, 1));
    painter.setBrush(QColor(255, 215, 0));
    for (const QPointF &corner : {rect.topLeft(), rect.topRight(), rect.bottomLeft(), rect.bottomRight()})
        painter.drawRect(QRectF(corner.x() - 4, corner.y() - 4, 8, 8));
}

void drawInsetText(QPainter &painter, const QRectF &rect, const QString &text)
{
    painter.drawText(rect.adjusted(3, 2, -3, -2), Qt::AlignLeft | Qt::AlignTop, text);
}

// Text that is not a whole number gives 0, so a caller that adds one starts again from 1.
int nameNumber(const QString &name)
{
    bool ok = false;
    const int n = name.toInt(&ok);
    return ok ? n : 0;
}

} // namespace

// Thins the list to the first finite point in each cube of edge `leaf` and returns indices into
// `points` in ascending order. Which point stands for a cube therefore depends on list order. A
// leaf of zero or less keeps every finite point.
std::vector<std::size_t> overheadVoxelSubset(const OverheadPointList &points, int leaf)
{
    std::vector<std::size_t> kept;
    if (leaf <= 0) {
        kept.reserve(points.size());
        for (std::size_t i = 0; i < points.size(); ++i) {
            const OverheadProfilePoint &p = points[i];
            if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z))
                kept.push_back(i);
        }
        return kept;
    }
    // Each index keeps its low 21 bits as an unsigned field: shifting a negative signed index is undefined, and the
    // mask keeps neighbouring negative voxels apart exactly as it does positive ones. A key therefore never sets bit
    // 63, which leaves the all-ones value free to mark an empty slot.
    constexpr std::uint64_t mask = (std::uint64_t{1} << 21) - 1;
    constexpr std::uint64_t empty = ~std::uint64_t{0};
    const double size = leaf;
    // Open addressing sized to the voxels actually met, not to the points: a few hundred thousand voxels fit in
    // cache, while a table reserved for millions of points cost more than the thinning itself.
    std::vector<std::uint64_t> table(std::size_t{1} << 12, empty);
    std::size_t used = 0;
    int shift = 64 - 12;
    // Multiplies and keeps the top bits: a shift of 52 gives slots 0 to 4095 for the first table
    // of 4096. The shift is captured by reference so that the decrement on growth takes effect
    // here too.
    const auto slotOf = [&shift](std::uint64_t key) {
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> shift);
    };
    for (std::size_t i = 0; i < points.size(); ++i) {
        const OverheadProfilePoint &p = points[i];
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            continue;
        // floor rather than a plain cast keeps the cubes equal around zero. With a leaf of 10, x =
        // -3 gives -1 and x = 3 gives 0, while truncation would put both in cube 0. After the
        // mask, -1 becomes 2097151.
        const auto ix = static_cast<std::uint64_t>(static_cast<std::int64_t>(std::floor(p.x / size))) & mask;
        const auto iy = static_cast<std::uint64_t>(static_cast<std::int64_t>(std::floor(p.y / size))) & mask;
        const auto iz = static_cast<std::uint64_t>(static_cast<std::int64_t>(std::floor(p.z / size))) & mask;
        const std::uint64_t key = (ix << 42) | (iy << 21) | iz;
        const std::size_t last = table.size() - 1;
        std::size_t slot = slotOf(key);
        // Linear probing, which stops because the table is never more than half full here and so
        // has an empty slot. Wrapping with `last` needs a table size that is a power of two.
        while (table[slot] != empty && table[slot] != key)
            slot = (slot + 1) & last;
        if (table[slot] == key)
            continue;
        table[slot] = key;
        kept.push_back(i);
        // The first growth comes with the 2049th key, as 4098 exceeds 4096.
        if (++used * 2 > table.size()) {
            // Half full: double the table and place every key again.
            std::vector<std::uint64_t> grown(table.size() * 2, empty);
            // The shift must drop before keys are placed again, or they would be spread over half
            // of the new table and later lookups would start elsewhere.
            --shift;
            const std::size_t grownLast = grown.size() - 1;
            for (std::uint64_t k : table) {
                if (k == empty)
                    continue;
                // The keys are already distinct, so only an empty slot has to be found and no
                // comparison is needed.
                std::size_t s = slotOf(k);
                while (grown[s] != empty)
                    s = (s + 1) & grownLast;
                grown[s] = k;
            }
            table.swap(grown);
        }
    }
    return kept;
}

// Counts up from `start`, or from 1 if that is lower, until the decimal text matches no box and no
// entry in takenNames. With boxes "1" and "2" and "3" taken, a start of 1 gives "4". The
// comparison is by text, so "01" does not block "1". Nothing is reserved, so two calls with the
// same input return the same name.
QString nextFreeBoxName(const std::vector<OverheadBox> &boxes, int start, const QStringList &takenNames)
{
    int n = std::max(start, 1);
    for (;;) {
        const QString text = QString::number(n);
        const bool used = takenNames.contains(text, Qt::CaseSensitive)
            || std::any_of(boxes.begin(), boxes.end(), [&](const OverheadBox &box) { return box.name == text; });
        if (!used)
            return text;
        ++n;
    }
}

// exceptIndex lets a box be checked against the others without clashing with its own name. A
// negative value compares against all boxes.
bool boxNameTaken(const std::vector<OverheadBox> &boxes, const QString &name, int exceptIndex)
{
    for (std::size_t i = 0; i < boxes.size(); ++i)
        if (static_cast<int>(i) != exceptIndex && boxes[i].name == name)
            return true;
    return false;
}

QImage renderOverheadPointLayer(const OverheadPointList &points, const std::vector<std::size_t> &indices,
                                const QRectF &view, const QRectF &plot, const QSize &deviceSize, qreal dpr,
                                int pointSize)
{
    const int width = std::max(deviceSize.width(), 1);
    const int height = std::max(deviceSize.height(), 1);
    QImage image(width, height, QImage::Format_RGB32);
    image.setDevicePixelRatio(dpr);
    image.fill(kBackground);
    // One squared camera distance per pixel. Starting at the largest double lets the first point
    // that reaches a pixel win it.
    std::vector<double> depth(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                              std::numeric_limits<double>::max());
    // Splits the square around its centre pixel: size 4 gives 2 before and 1 after, size 3 gives 1
    // and 1, and size 1 gives 0 and 0.
    const int half = pointSize / 2;
    const int rest = pointSize - half - 1;
    // worldToWidget scaled to device pixels, folded into one affine step per axis.
    const double ax = plot.width() / view.width() * dpr;
    // Folds the mapping into sx = ax * x + bx. With plot left 10 and width 400, view left 100 and
    // width 200, and dpr 1, ax is 2 and bx is -190, so x = 150 gives 110, the same as 10 + 50 * 2.
    const double bx = (plot.left() - view.left() * plot.width() / view.width()) * dpr;
    // Negative because image rows run downwards while world Y runs upwards.
    const double ay = -plot.height() / view.height() * dpr;
    const double by = (plot.bottom() + view.top() * plot.height() / view.height()) * dpr;
    auto *bits = reinterpret_cast<QRgb *>(image.bits());
    const int stride = image.bytesPerLine() / 4;
    for (std::size_t index : indices) {
        if (index >= points.size())
            continue;
        const OverheadProfilePoint &p = points[index];
        const double sx = ax * p.x + bx;
        const double sy = ay * p.y + by;
        // A centre outside the image is kept as long as its square can still touch it. Written as
        // a negated range, the test also drops NaN, and it keeps huge values away from the
        // conversion to int below.
        if (!(sx >= -rest && sx < width + half && sy >= -rest && sy < height + half))
            continue;
        const int cx = static_cast<int>(std::lround(sx));
        const int cy = static_cast<int>(std::lround(sy));
        // Each point is measured from the camera position stored with it, not from one shared eye.
        // The squared distance sorts like the distance itself, so no root is needed.
        const double dx = p.x - p.cameraX, dy = p.y - p.cameraY, dz = p.z - p.cameraZ;
        const double key = dx * dx + dy * dy + dz * dz;
        const QRgb color = qRgb(std::clamp(p.r, 0, 255), std::clamp(p.g, 0, 255), std::clamp(p.b, 0, 255));
        // Clips the square to the image. If rounding pushed the centre just past an edge, the
        // start exceeds the end and the loops do nothing.
        const int x0 = std::max(cx - half, 0), x1 = std::min(cx + rest, width - 1);
        const int y0 = std::max(cy - half, 0), y1 = std::min(cy + rest, height - 1);
        for (int y = y0; y <= y1; ++y) {
            double *depthRow = depth.data() + static_cast<std::size_t>(y) * width;
            QRgb *row = bits + static_cast<std::size_t>(y) * stride;
            // The nearest point owns the pixel. On equal distance the later index wins, because
            // the test accepts equality.
            for (int x = x0; x <= x1; ++x)
                if (depthRow[x] >= key) {
                    depthRow[x] = key;
                    row[x] = color;
                }
        }
    }
    return image;
}

OverheadCanvas::OverheadCanvas(QWidget *parent)
    : QWidget(parent)
{
    setMinimumSize(360, 300);
    setMouseTracking(false);
    // Lets the widget take keyboard focus by click or Tab, which the delete, select-all and Escape
    // keys depend on.
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::CrossCursor);
}

// The last selected index counts as the current one. It is checked against the box list again, so
// an index left over from a longer list gives -1.
int OverheadCanvas::currentIndex() const
{
    if (selection.empty() || !validIndex(selection.back()))
        return -1;
    return selection.back();
}

bool OverheadCanvas::validIndex(int index) const
{
    return boxes && index >= 0 && static_cast<std::size_t>(index) < boxes->size();
}

bool OverheadCanvas::isSelected(int index) const
{
    return std::find(selection.begin(), selection.end(), index) != selection.end();
}

// The order of the indices is part of the comparison, because the last one is the current box. An
// identical selection emits nothing, so a listener that sets the same selection back does not
// start a loop.
void OverheadCanvas::replaceSelection(std::vector<int> next)
{
    if (next == selection)
        return;
    selection = std::move(next);
    update();
    emit selectionChanged();
}

// Replaces the image and its extent but keeps the visible window at the same relative place and
// size. With old data 0..100, a window of 25..75 and new data 0..200, the centre and size shares
// are both 0.5, so the window becomes 50..150.
void OverheadCanvas::setTopView(const QImage &image, double xMin, double xMax, double yMin, double yMax)
{
    // The shares must be computed before the data extent is overwritten below.
    const double oldSpanX = std::max(dataXMax - dataXMin, 1e-9);
    const double oldSpanY = std::max(dataYMax - dataYMin, 1e-9);
    const double centreX = ((viewXMin + viewXMax) / 2.0 - dataXMin) / oldSpanX;
    const double centreY = ((viewYMin + viewYMax) / 2.0 - dataYMin) / oldSpanY;
    const double sizeX = std::max(viewXMax - viewXMin, 1e-9) / oldSpanX;
    const double sizeY = std::max(viewYMax - viewYMin, 1e-9) / oldSpanY;
    topViewImage = image;
    dataXMin = xMin;
    // An empty or reversed extent is widened to one unit, so the data spans stay above zero.
    dataXMax = xMax > xMin ? xMax : xMin + 1.0;
    dataYMin = yMin;
    dataYMax = yMax > yMin ? yMax : yMin + 1.0;
    if (!viewInitialised) {
        viewXMin = dataXMin;
        viewXMax = dataXMax;
        viewYMin = dataYMin;
        viewYMax = dataYMax;
        viewInitialised = true;
    } else {
        const double spanX = dataXMax - dataXMin;
        const double spanY = dataYMax - dataYMin;
        const double cx = centreX * spanX + dataXMin;
        const double cy = centreY * spanY + dataYMin;
        viewXMin = cx - spanX * sizeX / 2.0;
        viewXMax = cx + spanX * sizeX / 2.0;
        viewYMin = cy - spanY * sizeY / 2.0;
        viewYMax = cy + spanY * sizeY / 2.0;
    }
    update();
}

// Clamps the point size to 1..12 and the leaf to 0..1000, where 0 turns thinning off. Thinning
// walks the whole list, so it is repeated only when the leaf really changes.
void OverheadCanvas::setRenderSettings(int size, int leaf)
{
    pointSize = std::clamp(size, 1, 12);
    const int newLeaf = std::clamp(leaf, 0, 1000);
    const bool leafChanged = newLeaf != displayLeaf;
    displayLeaf = newLeaf;
    if (leafChanged)
        rebuildDisplayIndices();
    // Needed even when the leaf stays the same: the cache test in renderPointLayer does not look
    // at the point size.
    renderCache = QImage();
    update();
}

// displayIndices refer to positions in the list behind `points`, and the cache test does not
// compare lists, so this must run after that list is replaced.
void OverheadCanvas::rebuildDisplayIndices()
{
    displayIndices = points ? overheadVoxelSubset(*points, displayLeaf) : std::vector<std::size_t>();
    indexedPoints = points;
    indexedLeaf = displayLeaf;
    renderCache = QImage();
    update();
}

// Lets a caller reuse the thinning result instead of computing it again, but only for the very
// same list object and leaf. The list is remembered weakly, so it is not kept alive and a
// destroyed list cannot match. The result points at a member that the next rebuild overwrites.
const std::vector<std::size_t> *OverheadCanvas::displayedIndicesFor(const OverheadPointsPtr &list, int leaf) const
{
    if (!list || leaf != indexedLeaf || indexedPoints.lock() != list)
        return nullptr;
    return &displayIndices;
}

void OverheadCanvas::zoomIn()
{
    zoomAt(0.8, plotRect().center());
}

void OverheadCanvas::zoomOut()
{
    // 1.25 is the inverse of the 0.8 in zoomIn, so one step in and one step out restore the window
    // unless a zoom limit is met.
    zoomAt(1.25, plotRect().center());
}

// Scales the window around the world point under the anchor, where a factor below 1 zooms in.
// Zero, negative and NaN factors are ignored.
void OverheadCanvas::zoomAt(double factor, const QPointF &anchor)
{
    if (!(factor > 0))
        return;
    const QPointF a = widgetToWorld(anchor);
    const double dataSpan = std::max(dataXMax - dataXMin, 1e-9);
    const double viewSpan = std::max(viewXMax - viewXMin, 1e-9);
    const double wanted = viewSpan * factor;
    double newSpan = wanted;
    // The limits, 0.02 to 100 times the data span, are checked on X only, and Y follows with the
    // same ratio. With a data span of 1000, a window of 25 and a factor of 0.5, the wanted 12.5 is
    // raised to 20, so the ratio is 0.8.
    if (wanted > 100.0 * dataSpan)
        newSpan = 100.0 * dataSpan;
    else if (wanted < 0.02 * dataSpan)
        newSpan = 0.02 * dataSpan;
    const double ratio = newSpan / viewSpan;
    // Every edge moves towards the anchor in proportion: with the anchor at 50 and a ratio of 0.8,
    // 0..100 becomes 10..90. Both axes share the ratio, so the plot rectangle stays put and the
    // anchor point does not slide under the cursor.
    viewXMin = a.x() + (viewXMin - a.x()) * ratio;
    viewXMax = a.x() + (viewXMax - a.x()) * ratio;
    viewYMin = a.y() + (viewYMin - a.y()) * ratio;
    viewYMax = a.y() + (viewYMax - a.y()) * ratio;
    update();
}

void OverheadCanvas::resetView()
{
    setViewWindow(dataXMin, dataXMax, dataYMin, dataYMax);
}

void OverheadCanvas::setViewWindow(double xMin, double xMax, double yMin, double yMax)
{
    viewXMin = xMin;
    viewXMax = xMax;
    viewYMin = yMin;
    viewYMax = yMax;
    update();
}

void OverheadCanvas::selectIndex(int index)
{
    // An index outside the list, such as -1, clears the selection.
    replaceSelection(validIndex(index) ? std::vector<int>{index} : std::vector<int>());
}

// Indices outside the list are dropped and the given order is kept, so the last valid one becomes
// the current box.
void OverheadCanvas::setSelection(const std::vector<int> &indices)
{
    std::vector<int> next;
    for (int index : indices)
        if (validIndex(index))
            next.push_back(index);
    replaceSelection(std::move(next));
}

void OverheadCanvas::selectAll()
{
    if (!boxes || boxes->empty())
        return;
    selection.clear();
    for (int i = 0; i < static_cast<int>(boxes->size()); ++i)
        selection.push_back(i);
    update();
    emit selectionChanged();
}

void OverheadCanvas::removeSelected()
{
    if (!boxes || selection.empty())
        return;
    std::vector<int> sorted = selection;
    std::sort(sorted.begin(), sorted.end());
    // A repeated index would erase its neighbour as well, so duplicates go first.
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    QVector<int> removed;
    // Erasing from the highest index down keeps the lower ones valid: for 1 and 3, box 3 goes
    // first and box 1 has not moved.
    for (auto it = sorted.rbegin(); it != sorted.rend(); ++it)
        if (validIndex(*it))
            boxes->erase(boxes->begin() + *it);
    for (int index : sorted)
        removed.push_back(index);
    // The old indices would now point at other boxes, so the selection is emptied before any
    // listener runs. boxesRemoved reports positions as they were before the erase, in ascending
    // order.
    selection.clear();
    emit boxesRemoved(removed);
    emit boxesModified();
    emit selectionChanged();
    update();
}

// Splits the batch region into cells in world coordinates, row by row from the highest Y and left
// to right within a row. The result is empty when batch mode is off or the region is flat or
// reversed, which can happen while a corner is dragged across its opposite.
QVector<QRectF> OverheadCanvas::batchCells() const
{
    QVector<QRectF> cells;
    const double width = batchXMax - batchXMin;
    const double height = batchYMax - batchYMin;
    if (!batchActive || !(width > 0) || !(height > 0))
        return cells;
    const int rows = std::max(batchRows, 1);
    const int cols = std::max(batchCols, 1);
    const double spacing = std::max(batchSpacing, 0.0);
    // The gaps together may take at most half the region, so cells keep a positive size. With a
    // width of 100, 3 columns and a spacing of 40, the gap is limited to 25 and each cell is 50 /
    // 3 wide.
    const double gapX = cols < 2 ? 0.0 : std::min(spacing, width / (cols - 1) / 2.0);
    const double gapY = rows < 2 ? 0.0 : std::min(spacing, height / (rows - 1) / 2.0);
    const double cellW = (width - (cols - 1) * gapX) / cols;
    const double cellH = (height - (rows - 1) * gapY) / rows;
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j)
            cells.push_back(QRectF(batchXMin + j * (cellW + gapX), batchYMax - i * (cellH + gapY) - cellH, cellW,
                                   cellH));
    return cells;
}

QRectF OverheadCanvas::plotRect() const
{
    return letterBox(viewXMax - viewXMin, viewYMax - viewYMin, width(), height());
}

// The inverse of worldToWidget. The result is not clamped, so a position in the letter-box margin
// gives a world point outside the view window.
QPointF OverheadCanvas::widgetToWorld(const QPointF &p) const
{
    const QRectF plot = plotRect();
    const double u = plot.width() > 0 ? (p.x() - plot.left()) / plot.width() : 0.0;
    const double v = plot.height() > 0 ? (plot.bottom() - p.y()) / plot.height() : 0.0;
    return QPointF(viewXMin + (viewXMax - viewXMin) * u, viewYMin + (viewYMax - viewYMin) * v);
}

QPointF OverheadCanvas::worldToWidget(double x, double y) const
{
    return mapWorld(QRectF(viewXMin, viewYMin, viewXMax - viewXMin, viewYMax - viewYMin), plotRect(), x, y);
}

// normalized() gives a proper rectangle even while a box has its minimum beyond its maximum during
// a corner drag.
QRectF OverheadCanvas::boxWidgetRect(double xMin, double xMax, double yMin, double yMax) const
{
    return QRectF(worldToWidget(xMax, yMin), worldToWidget(xMin, yMax)).normalized();
}

// Corners are numbered 0 for (xMin, yMin), 1 for (xMax, yMin), 2 for (xMin, yMax) and 3 for (xMax,
// yMax). mouseMoveEvent uses the same numbers to choose which edges to move, so both must change
// together.
QPointF OverheadCanvas::cornerWidgetPoint(double xMin, double xMax, double yMin, double yMax, int corner) const
{
    const double x = (corner == 0 || corner == 2) ? xMin : xMax;
    const double y = (corner == 0 || corner == 1) ? yMin : yMax;
    return worldToWidget(x, y);
}

void OverheadCanvas::mousePressEvent(QMouseEvent *event)
{
    if (!boxes)
        return;
    const QPointF pos = event->localPos();
    // Handled before the batch check, so panning also works while a batch region is shown.
    if (event->button() == Qt::MiddleButton) {
        dragMode = Pan;
        lastPanPos = pos;
        setCursor(Qt::ClosedHandCursor);
        event->accept();
        return;
    }
    if (batchActive) {
        if (event->button() == Qt::LeftButton)
            pressBatch(pos);
        return;
    }
    if (event->button() == Qt::RightButton) {
        // A rubber band may not start during another drag, because pressPos and dragMode are
        // shared by all of them.
        if (dragMode == None) {
            pressPos = rubberBandEnd = pos;
            dragMode = RubberBand;
        }
        return;
    }
    if (event->button() == Qt::LeftButton)
        pressLeft(event);
}

// Tests the corners first, then the inside, and otherwise starts a new region. Corners must come
// first because half of their grab area lies inside the region.
void OverheadCanvas::pressBatch(const QPointF &pos)
{
    pressPos = pos;
    pressWorld = widgetToWorld(pos);
    for (int corner = 0; corner < 4; ++corner) {
        const QPointF c = cornerWidgetPoint(batchXMin, batchXMax, batchYMin, batchYMax, corner);
        if (std::abs(c.x() - pos.x()) <= kCornerReach && std::abs(c.y() - pos.y()) <= kCornerReach) {
            dragMode = ResizeBatchRegion;
            resizeCorner = corner;
            update();
            return;
        }
    }
    if (boxWidgetRect(batchXMin, batchXMax, batchYMin, batchYMax).contains(pos)) {
        dragMode = MoveBatchRegion;
        lastDragWorld = pressWorld;
    } else {
        dragMode = DrawBatchRegion;
        // The old region is kept so that releaseLeft can bring it back if the newly drawn one is
        // too small.
        batchSaved[0] = batchXMin;
        batchSaved[1] = batchXMax;
        batchSaved[2] = batchYMin;
        batchSaved[3] = batchYMax;
        batchXMin = batchXMax = pressWorld.x();
        batchYMin = batchYMax = pressWorld.y();
    }
    update();
}

// Tries the corners of all boxes, then their insides, then creation of a new box. Both searches
// run from the last box to the first, because later boxes are painted on top. As all corners are
// tested first, a corner of a covered box wins over the inside of the box above it.
void OverheadCanvas::pressLeft(QMouseEvent *event)
{
    const QPointF pos = event->localPos();
    pressPos = pos;
    pressWorld = widgetToWorld(pos);
    const bool toggle = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier);
    const int count = static_cast<int>(boxes->size());
    for (int i = count - 1; i >= 0; --i) {
        const OverheadBox &box = (*boxes)[static_cast<std::size_t>(i)];
        for (int corner = 0; corner < 4; ++corner) {
            const QPointF c = cornerWidgetPoint(box.xMin, box.xMax, box.yMin, box.yMax, corner);
            if (std::abs(c.x() - pos.x()) <= kCornerReach && std::abs(c.y() - pos.y()) <= kCornerReach) {
                selection = {i};
                resizeIndex = i;
                resizeCorner = corner;
                dragMode = ResizeBox;
                emit selectionChanged();
                update();
                return;
            }
        }
    }
    for (int i = count - 1; i >= 0; --i) {
        const OverheadBox &box = (*boxes)[static_cast<std::size_t>(i)];
        if (!boxWidgetRect(box.xMin, box.xMax, box.yMin, box.yMax).contains(pos))
            continue;
        if (toggle) {
            auto it = std::find(selection.begin(), selection.end(), i);
            if (it != selection.end())
                selection.erase(it);
            else
                selection.push_back(i);
        } else if (!isSelected(i)) {
            // A plain press on an unselected box selects it alone. If the box is already selected,
            // the selection stays as it is, so a whole group can be dragged by one of its members.
            selection = {i};
        }
        dragMode = MoveBoxes;
        lastDragWorld = pressWorld;
        emit selectionChanged();
        update();
        return;
    }
    // A negative limit means there is none. Returning here leaves the selection untouched, unlike
    // other presses on empty space.
    if (createEnabled && boxLimit >= 0 && count >= boxLimit) {
        emit boxLimitReached(boxLimit);
        update();
        return;
    }
    if (createEnabled) {
        dragMode = CreateBox;
        // The new box lives in pendingBox until the release, so an unfinished drag never appears
        // in the box list.
        pendingBox = OverheadBox();
        pendingBox.xMin = pendingBox.xMax = pressWorld.x();
        pendingBox.yMin = pendingBox.yMax = pressWorld.y();
        pendingBox.zMin = newBoxZMin;
        pendingBox.zMax = newBoxZMax;
        pendingBox.r = newBoxR;
        pendingBox.g = newBoxG;
        pendingBox.b = newBoxB;
    }
    selection.clear();
    emit selectionChanged();
    update();
}

void OverheadCanvas::mouseMoveEvent(QMouseEvent *event)
{
    if (dragMode == None)
        return;
    const QPointF pos = event->localPos();
    if (dragMode == Pan) {
        const QRectF plot = plotRect();
        // Works on the pixel step because the window itself moves during the pan. With 400 px
        // showing 200 units, 40 px to the right shifts the window by -20, so the content follows
        // the cursor. The Y step has the opposite sign because world Y points up.
        const double dx = plot.width() > 0 ? -(pos.x() - lastPanPos.x()) * (viewXMax - viewXMin) / plot.width() : 0.0;
        const double dy = plot.height() > 0 ? (pos.y() - lastPanPos.y()) * (viewYMax - viewYMin) / plot.height() : 0.0;
        viewXMin += dx;
        viewXMax += dx;
        viewYMin += dy;
        viewYMax += dy;
        lastPanPos = pos;
        update();
        return;
    }
    if (dragMode == RubberBand) {
        rubberBandEnd = pos;
        update();
        return;
    }
    const QPointF w = widgetToWorld(pos);
    switch (dragMode) {
    case CreateBox:
        // Taking the minimum and maximum against the press point keeps the box in order whichever
        // way the drag goes.
        pendingBox.xMin = std::min(w.x(), pressWorld.x());
        pendingBox.xMax = std::max(w.x(), pressWorld.x());
        pendingBox.yMin = std::min(w.y(), pressWorld.y());
        pendingBox.yMax = std::max(w.y(), pressWorld.y());
        break;
    case MoveBoxes: {
        // Steps are measured from the previous event, and every selected box moves by the same
        // amount, so sizes and distances within the group are kept. lastDragWorld must be updated
        // afterwards or the steps would add up.
        const double dx = w.x() - lastDragWorld.x();
        const double dy = w.y() - lastDragWorld.y();
        for (int index : selection)
            if (validIndex(index)) {
                OverheadBox &box = (*boxes)[static_cast<std::size_t>(index)];
                box.xMin += dx;
                box.xMax += dx;
                box.yMin += dy;
                box.yMax += dy;
            }
        lastDragWorld = w;
        break;
    }
    case ResizeBox:
        // Only the two edges that meet at the grabbed corner move. They may cross the opposite
        // edges, and the box then stays reversed until releaseLeft swaps them.
        if (validIndex(resizeIndex)) {
            OverheadBox &box = (*boxes)[static_cast<std::size_t>(resizeIndex)];
            (resizeCorner == 0 || resizeCorner == 2 ? box.xMin : box.xMax) = w.x();
            (resizeCorner == 0 || resizeCorner == 1 ? box.yMin : box.yMax) = w.y();
        }
        break;
    case DrawBatchRegion:
        batchXMin = std::min(w.x(), pressWorld.x());
        batchXMax = std::max(w.x(), pressWorld.x());
        batchYMin = std::min(w.y(), pressWorld.y());
        batchYMax = std::max(w.y(), pressWorld.y());
        emit batchRegionChanged();
        break;
    case MoveBatchRegion: {
        const double dx = w.x() - lastDragWorld.x();
        const double dy = w.y() - lastDragWorld.y();
        batchXMin += dx;
        batchXMax += dx;
        batchYMin += dy;
        batchYMax += dy;
        lastDragWorld = w;
        break;
    }
    case ResizeBatchRegion:
        (resizeCorner == 0 || resizeCorner == 2 ? batchXMin : batchXMax) = w.x();
        (resizeCorner == 0 || resizeCorner == 1 ? batchYMin : batchYMax) = w.y();
        emit batchRegionChanged();
        break;
    default:
        break;
    }
    // Only a preview signal is sent during the drag; boxGeometriesEdited and boxesModified wait
    // for the release.
    if (dragMode == MoveBoxes || dragMode == ResizeBox)
        emit geometryPreviewChanged();
    update();
}

void OverheadCanvas::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::MiddleButton && dragMode == Pan) {
        dragMode = None;
        setCursor(Qt::CrossCursor);
        event->accept();
        return;
    }
    if (event->button() == Qt::RightButton && dragMode == RubberBand) {
        releaseRubberBand();
        return;
    }
    if (event->button() == Qt::LeftButton)
        releaseLeft();
}

// Replaces the selection with the boxes the band touches; they need not lie fully inside it. The
// test runs in widget pixels, and a band of 2 px or less on either axis counts as a click and just
// clears the selection.
void OverheadCanvas::releaseRubberBand()
{
    selection.clear();
    const QRectF band = QRectF(pressPos, rubberBandEnd).normalized();
    if (boxes && band.width() > 2 && band.height() > 2)
        for (int i = 0; i < static_cast<int>(boxes->size()); ++i) {
            const OverheadBox &box = (*boxes)[static_cast<std::size_t>(i)];
            if (boxWidgetRect(box.xMin, box.xMax, box.yMin, box.yMax).intersects(band))
                selection.push_back(i);
        }
    dragMode = None;
    emit selectionChanged();
    update();
}

void OverheadCanvas::releaseLeft()
{
    switch (dragMode) {
    case DrawBatchRegion:
    case ResizeBatchRegion: {
        // The edges are put in order before the size test, which expects positive widths.
        if (batchXMin > batchXMax)
            std::swap(batchXMin, batchXMax);
        if (batchYMin > batchYMax)
            std::swap(batchYMin, batchYMax);
        // Only a newly drawn region has a minimum size, and if it fails the previous region
        // returns. A resized region is kept at the size it has.
        if (dragMode == DrawBatchRegion
            && (!(batchXMax - batchXMin > kMinBoxShare * (dataXMax - dataXMin))
                || !(batchYMax - batchYMin > kMinBoxShare * (dataYMax - dataYMin)))) {
            batchXMin = batchSaved[0];
            batchXMax = batchSaved[1];
            batchYMin = batchSaved[2];
            batchYMax = batchSaved[3];
        }
        // The drag is ended before the signal, so listeners see a finished region.
        dragMode = None;
        update();
        emit batchRegionChanged();
        return;
    }
    case CreateBox:
        // Too small a drag is dropped without a signal. The comparison is strict, so with a data
        // width of 5000 a box exactly 100 wide is not created.
        if (boxes && pendingBox.xMax - pendingBox.xMin > kMinBoxShare * (dataXMax - dataXMin)
            && pendingBox.yMax - pendingBox.yMin > kMinBoxShare * (dataYMax - dataYMin)) {
            // The limit was tested at the press, but the list may have changed since, so it is
            // tested again before the box is added.
            if (boxLimit < 0 || static_cast<int>(boxes->size()) < boxLimit) {
                pendingBox.name = nextFreeBoxName(*boxes, 1, takenNames);
                boxes->push_back(pendingBox);
                const int index = static_cast<int>(boxes->size()) - 1;
                // The new box is in the list and selected before the first signal, so listeners
                // can already look it up by index.
                selection = {index};
                emit boxesInserted(index, 1);
                emit boxesModified();
                emit selectionChanged();
            } else {
                emit boxLimitReached(boxLimit);
            }
        }
        break;
    case MoveBoxes:
        emit boxGeometriesEdited(QVector<int>(selection.begin(), selection.end()));
        emit boxesModified();
        break;
    case ResizeBox:
        if (validIndex(resizeIndex)) {
            OverheadBox &box = (*boxes)[static_cast<std::size_t>(resizeIndex)];
            // Restores minimum <= maximum after a corner was dragged past its opposite, before the
            // edit is announced.
            if (box.xMin > box.xMax)
                std::swap(box.xMin, box.xMax);
            if (box.yMin > box.yMax)
                std::swap(box.yMin, box.yMax);
            emit boxGeometriesEdited(QVector<int>{resizeIndex});
        }
        resizeIndex = -1;
        emit boxesModified();
        break;
    default:
        break;
    }
    dragMode = None;
    update();
}

void OverheadCanvas::wheelEvent(QWheelEvent *event)
{
    const int delta = event->angleDelta().y();
    // A purely horizontal scroll carries no zoom and is left to the base class.
    if (delta == 0) {
        QWidget::wheelEvent(event);
        return;
    }
    // One wheel notch is 120 units: 120 gives a factor of 0.8, 240 gives 0.64 and -120 gives 1.25.
    // Smaller steps from fine-grained devices scale smoothly, and the point under the cursor stays
    // in place.
    zoomAt(std::pow(0.8, delta / 120.0), event->position());
    event->accept();
}

void OverheadCanvas::keyPressEvent(QKeyEvent *event)
{
    // While the batch preview is shown, only Escape acts here. Other keys go to the base class, so
    // Delete cannot remove boxes behind the preview.
    if (batchActive) {
        if (event->key() == Qt::Key_Escape) {
            batchActive = false;
            dragMode = None;
            update();
            emit batchPreviewCanceled();
            return;
        }
        QWidget::keyPressEvent(event);
        return;
    }
    if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && !selection.empty()) {
        removeSelected();
        return;
    }
    if (event->key() == Qt::Key_A && (event->modifiers() & Qt::ControlModifier)) {
        selectAll();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Redraws the cached point image only when the device size, pixel ratio or view window has
// changed. Anything else that alters the picture has to clear renderCache itself. `points` must
// not be null, which paintEvent checks before the call.
void OverheadCanvas::renderPointLayer()
{
    const qreal dpr = devicePixelRatioF();
    // The image is sized in device pixels so that points stay sharp on scaled displays.
    const QSize device(std::max(1, static_cast<int>(std::lround(width() * dpr))),
                       std::max(1, static_cast<int>(std::lround(height() * dpr))));
    const QRectF view(viewXMin, viewYMin, viewXMax - viewXMin, viewYMax - viewYMin);
    if (!renderCache.isNull() && renderCache.size() == device && qFuzzyCompare(renderCache.devicePixelRatio(), dpr)
        && qFuzzyCompare(renderCacheView.left(), view.left()) && qFuzzyCompare(renderCacheView.top(), view.top())
        && qFuzzyCompare(renderCacheView.width(), view.width())
        && qFuzzyCompare(renderCacheView.height(), view.height()))
        return;
    renderCache = renderOverheadPointLayer(*points, displayIndices, view, plotRect(), device, dpr, pointSize);
    renderCacheView = view;
}

void OverheadCanvas::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), kBackground);
    const QRectF plot = plotRect();
    // A point list takes precedence over the ready-made image, and the hint text appears only when
    // neither is present.
    if (points) {
        renderPointLayer();
        painter.save();
        painter.setClipRect(plot);
        // The cached image covers the whole widget, letter-box margins included, so it is drawn at
        // the origin and clipped to the plot.
        painter.drawImage(QPointF(0, 0), renderCache);
        painter.restore();
    } else if (topViewImage.isNull()) {
        painter.setPen(QColor(150, 160, 175));
        painter.drawText(rect(), Qt::AlignCenter,
                         LanguageManager::translate(QStringLiteral("暂无点云俯视投影（请先连接相机/获取点云并标定外参）")));
    } else {
        painter.save();
        painter.setClipRect(plot);
        // Placed by the data extent rather than the plot, so the image pans and zooms with the
        // boxes.
        painter.drawImage(boxWidgetRect(dataXMin, dataXMax, dataYMin, dataYMax), topViewImage);
        painter.restore();
    }
    painter.setPen(solidPen(QColor(52, 65, 84), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(plot.adjusted(0, 0, -1, -1));

    if (boxes) {
        // Drawn in list order, which puts later boxes on top; pressLeft relies on this when it
        // searches backwards.
        for (int i = 0; i < static_cast<int>(boxes->size()); ++i) {
            const OverheadBox &box = (*boxes)[static_cast<std::size_t>(i)];
            const QRectF r = boxWidgetRect(box.xMin, box.xMax, box.yMin, box.yMax);
            const QColor c = withAlpha(box.r, box.g, box.b, 255);
            const bool selected = isSelected(i);
            painter.setPen(selected ? solidPen(Qt::white, 3) : solidPen(c, 2));
            painter.setBrush(withAlpha(box.r, box.g, box.b, selected ? 80 : 40));
            painter.drawRect(r);
            painter.setPen(selected ? QColor(Qt::white) : c);
            drawInsetText(painter, r, box.name);
            if (selected)
                drawCornerHandles(painter, r);
        }
    }
    if (dragMode == CreateBox) {
        painter.setPen(dashedPen(withAlpha(pendingBox.r, pendingBox.g, pendingBox.b, 255), 2));
        painter.setBrush(withAlpha(pendingBox.r, pendingBox.g, pendingBox.b, 50));
        painter.drawRect(boxWidgetRect(pendingBox.xMin, pendingBox.xMax, pendingBox.yMin, pendingBox.yMax));
    }
    if (batchActive) {
        const QColor cyan(0, 200, 255);
        const QRectF region = boxWidgetRect(batchXMin, batchXMax, batchYMin, batchYMax);
        painter.setPen(dashedPen(cyan, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(region);
        int number = 1;
        static const std::vector<OverheadBox> noBoxes;
        for (const QRectF &cell : batchCells()) {
            const QString label = nextFreeBoxName(boxes ? *boxes : noBoxes, number, takenNames);
            // The cells are not in the box list yet, so the search has to continue past the last
            // label or every cell would get the same name. If "2" is taken, the first three cells
            // show 1, 3 and 4.
            number = nameNumber(label) + 1;
            const QRectF r = boxWidgetRect(cell.left(), cell.right(), cell.top(), cell.bottom());
            painter.setPen(dashedPen(cyan, 1));
            painter.setBrush(QColor(0, 200, 255, 45));
            painter.drawRect(r);
            painter.setPen(QColor(220, 240, 255));
            drawInsetText(painter, r, label);
        }
        // Drawn after the cells so that their fill does not cover the handles.
        drawCornerHandles(painter, region);
    }
    if (dragMode == RubberBand) {
        painter.setPen(dashedPen(QColor(120, 200, 255), 1));
        painter.setBrush(QColor(120, 200, 255, 40));
        // Both corners are already widget positions, so no world mapping is applied.
        painter.drawRect(QRectF(pressPos, rubberBandEnd).normalized());
    }
}
