/*
 * Paints slot outlines and IDs straight into the caller's image, in list order, so later slots
 * cover earlier ones; each corner is first reduced to a whole pixel inside the image.
 */
#include "pages/stock/StorageOverlay.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace rq6ui {

namespace {

// Truncated toward zero, capped at the limit, and 0 below 1.
int clampCorner(float value, int limit) {
    if (!std::isfinite(value) || value < 1.0f) return 0;
    // Compared as a double before the cast, since a float beyond int would overflow it: with limit
    // 639, 639.8 gives 639 and 1e20 also gives 639.
    const double t = std::trunc(double(value));
    return t > limit ? limit : int(t);
}

} // namespace

void drawStorageSlotRectangles(QImage &image, const std::vector<StorageTarget> &slotList, const QString &highlighted) {
    if (image.isNull()) return;
    const int xLimit = image.width() >= 2 ? image.width() - 1 : 0;
    const int yLimit = image.height() >= 2 ? image.height() - 1 : 0;
    QPainter painter(&image);
    for (const StorageTarget &slot : slotList) {
        if (!slot.has2d || slot.rule != 0) continue;
        const auto &r = slot.coord2d;
        // Corners may be stored in either order: x values 300 and 100 give left 100, right 300.
        const int left = clampCorner(std::min(r[0], r[2]), xLimit);
        const int right = clampCorner(std::max(r[0], r[2]), xLimit);
        const int top = clampCorner(std::min(r[1], r[3]), yLimit);
        const int bottom = clampCorner(std::max(r[1], r[3]), yLimit);
        const bool lit = !highlighted.isEmpty() && slot.id == highlighted;
        const QColor colour = lit ? QColor(255, 230, 0)
                                  : QColor(std::clamp(slot.color[0], 0, 255), std::clamp(slot.color[1], 0, 255),
                                           std::clamp(slot.color[2], 0, 255));
        painter.setPen(QPen(colour, lit ? 3 : 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.drawRect(QRect(QPoint(left, top), QPoint(right, bottom)));
        // The y is the text baseline; with top 2 it is held at 12 instead of -2, keeping the ID
        // visible.
        painter.drawText(QPoint(left, std::max(top - 4, 12)), slot.id);
    }
}

} // namespace rq6ui
