#pragma once

// Regions taken straight from the live colour view: a rectangle drawn on the colour image becomes a cloud-grid
// window of the organised depth cloud, the valid points in it a box, and the box a region of the parameter
// document. A right click becomes a marker ball whose size follows the distance. No widgets, no center.

#include "live/render/ColorCloudFwd.h" // PCL stays out of this header

#include <array>
#include <string>

namespace rq6ui {

// Columns and rows of the cloud grid, both ends included.
struct CloudGridWindow {
    int firstColumn = 0;
    int lastColumn = 0;
    int firstRow = 0;
    int lastRow = 0;
};

// The rectangle (image pixels of a sourceWidth x sourceHeight image) on a cloudWidth x cloudHeight grid, by
// truncating integer scaling; with a source extent below 1 the pixels are taken unscaled. Limited to the grid.
CloudGridWindow cloudGridWindow(int left, int top, int right, int bottom, int sourceWidth, int sourceHeight,
                                int cloudWidth, int cloudHeight);

// A 2D slot rectangle: ordered corners limited to the image (0 where an extent is below 2).
struct ImageRectangle {
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
};
ImageRectangle clampImageRectangle(int left, int top, int right, int bottom, int sourceWidth, int sourceHeight);

struct RegionBox {
    int count = 0; // valid points inside
    std::array<float, 3> min{};
    std::array<float, 3> max{};
};

enum class RegionBoxOutcome { Measured, NoCloud, NotOrganised, TooFewPoints };

// A box needs at least this many valid points.
constexpr int kMinRegionBoxPoints = 10;

// Row-major 4x4 placement [R t; 0 0 0 1] of camera points.
using RegionPlacement = std::array<double, 16>;

// Bounds of the valid points (finite, not exactly at the origin) of the organised cloud inside the rectangle.
// `placement`, when given, maps each point before the bounds are taken (a box of the placed points, not the
// placed corners of the camera box).
RegionBoxOutcome measureRegionBox(const tarNel::ColorCloudPtr &cloud, int left, int top, int right, int bottom,
                                  int sourceWidth, int sourceHeight, const RegionPlacement *placement,
                                  RegionBox &box);

enum class RegionWriteOutcome { Written, NotAnObject };

// The box into the parameter text: for the volume algorithm (6) `regions`.<regionId> (the first region when that
// ID is absent) gets box_min/box_max and its install height from min z; any other algorithm gets
// `roi_region_3d` = [min x, max x, min y, max y, min z, max z]. An empty text starts from an empty document; a
// text that is not a JSON object is refused and `out` stays untouched, so that a damaged text is never replaced
// by a near-empty one. `out` is indented by 2.
RegionWriteOutcome writeRegionBoxToParams(const std::string &text, int algorithmType, const std::string &regionId,
                                          const RegionBox &box, std::string &out, std::string *writtenRegionId = nullptr);

// Radius of the pick marker at (x, y, z): 1.2 % of the distance, so that it looks the same in millimetre and metre
// clouds, but at least 6 beyond 50 units (a millimetre cloud) and 0.006 nearer (a metre cloud).
float pickMarkerRadius(float x, float y, float z);

} // namespace rq6ui
