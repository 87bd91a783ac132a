#pragma once
// What the volume monitor shows from the volume document rather than from results: the region card's table and its
// limit hint, the headers and unit formatting of that table and of the result table, and the region boxes drawn
// into the live depth view. The colours are shared with the top-view editor.
#include "live/render/ColorCloudFwd.h"
#include "pages/stock/PageUtilities.h"

#include <QString>

#include <string>

class CloudEngineInterface;
class QLabel;
class QTableWidget;

namespace rq6ui {

// Source name of the region boxes in the live depth view.
extern const char *const kVolumeBoxesName; // "voxanta_result_boxes"

// Entry min(position, 4) of the five region colours.
WireframeColour volumeRegionPalette(int position);

struct VolumeDisplayUnit {
    double lengthFactor = 1.0;
    int lengthDecimals = 0;
    double volumeFactor = 1.0;
    int volumeDecimals = 0;
};
// "cm", "m" or anything else (mm), trimmed and case-blind.
VolumeDisplayUnit volumeDisplayUnit(const QString &unitText);
QString formatVolumeLength(double millimetres, const VolumeDisplayUnit &unit);
QString formatVolumeAmount(double cubicMillimetres, const VolumeDisplayUnit &unit);

// Rebuilds the region card from a document text: one row per region (at most five, in key order), the hint shown
// when there are more. Sizes go into the user role; their texts come from formatVolumeTables.
void fillVolumeRegionTable(QTableWidget *table, QLabel *limitHint, const std::string &text);
// Headers of both tables (the result table gets the true-volume column when `exact`) and the texts of their numeric
// cells in the chosen unit. Either table may be null.
void formatVolumeTables(QTableWidget *regionTable, QTableWidget *resultTable, const QString &unitText, bool exact);

// The wireframes of the first five regions, each in the colour of its position (a region that cannot be drawn keeps
// its position), Z drawn from the install height. Null when nothing can be drawn.
tarNel::ColorCloudPtr buildVolumeRegionOverlay(const std::string &text);
// Replaces the region boxes on the engine; only the volume algorithm shows them.
void showVolumeRegionOverlay(CloudEngineInterface *engine, bool volumeCurrent, const std::string &text);

} // namespace rq6ui
