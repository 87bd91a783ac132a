#pragma once

// The 2D slot rectangles drawn into the colour image of the storage view.

#include "pages/stock/StorageDocument.h"

#include <QImage>
#include <QString>

#include <vector>

namespace rq6ui {

// Draws every rule-0 slot with a rectangle, clamped to the image, with its ID above it; the highlighted one (a
// non-empty ID) in yellow, 3 px wide, the others in their own colour, 1 px.
void drawStorageSlotRectangles(QImage &image, const std::vector<StorageTarget> &slotList, const QString &highlighted);

} // namespace rq6ui
