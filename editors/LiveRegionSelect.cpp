/*
 * Turns a rectangle drawn on the colour image into a 3D region of the parameter document, and
 * sizes the marker ball for a picked point. measureRegionBox maps the rectangle onto the cloud
 * grid through cloudGridWindow and bounds the valid points there; writeRegionBoxToParams then puts
 * such a box into the JSON text. The functions share no state, and the outcome enums tell whether
 * a result may be used. Write a box only after Measured, because the writing step does not look at
 * its point count.
 */
#include "editors/LiveRegionSelect.h"

#include "outside/OutsideJson.h"
#include "pages/stock/VolumeDocument.h"

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace rq6ui {

namespace {

int scaled(int pixel, int cloudExtent, int sourceExtent) {
    if (sourceExtent < 1) return pixel;
    // The product is taken in 64 bits so that large extents cannot overflow int. Pixel 639 of 1280
    // on a 640-column grid gives 408960 / 1280 = 319, the fraction being dropped.
    return int(std::int64_t(pixel) * cloudExtent / sourceExtent);
}

} // namespace

CloudGridWindow cloudGridWindow(int left, int top, int right, int bottom, int sourceWidth, int sourceHeight,
                                int cloudWidth, int cloudHeight) {
    // An empty grid yields the limit 0 rather than -1, because std::clamp needs its lower bound
    // not to exceed its upper one.
    const int wMax = std::max(0, cloudWidth - 1);
    const int hMax = std::max(0, cloudHeight - 1);
    CloudGridWindow w;
    w.firstColumn = std::clamp(scaled(left, cloudWidth, sourceWidth), 0, wMax);
    w.lastColumn = std::clamp(scaled(right, cloudWidth, sourceWidth), 0, wMax);
    w.firstRow = std::clamp(scaled(top, cloudHeight, sourceHeight), 0, hMax);
    w.lastRow = std::clamp(scaled(bottom, cloudHeight, sourceHeight), 0, hMax);
    return w;
}

ImageRectangle clampImageRectangle(int left, int top, int right, int bottom, int sourceWidth, int sourceHeight) {
    const int wMax = sourceWidth < 2 ? 0 : sourceWidth - 1;
    const int hMax = sourceHeight < 2 ? 0 : sourceHeight - 1;
    ImageRectangle r;
    r.x0 = std::clamp(std::min(left, right), 0, wMax);
    r.y0 = std::clamp(std::min(top, bottom), 0, hMax);
    r.x1 = std::clamp(std::max(left, right), 0, wMax);
    r.y1 = std::clamp(std::max(top, bottom), 0, hMax);
    return r;
}

RegionBoxOutcome measureRegionBox(const tarNel::ColorCloudPtr &cloud, int left, int top, int right, int bottom,
                                  int sourceWidth, int sourceHeight, const RegionPlacement *placement,
                                  RegionBox &box) {
    box = RegionBox{};
    if (!cloud || cloud->empty()) return RegionBoxOutcome::NoCloud;
    const int width = int(cloud->width);
    const int height = int(cloud->height);
    if (width < 1 || height < 1 || cloud->size() < std::size_t(width) * std::size_t(height))
        return RegionBoxOutcome::NotOrganised;
    // The window keeps the order of the corners it is given. With left greater than right the
    // loops may visit nothing and end in TooFewPoints, so callers pass ordered corners.
    const CloudGridWindow w = cloudGridWindow(left, top, right, bottom, sourceWidth, sourceHeight, width, height);
    constexpr float inf = std::numeric_limits<float>::infinity();
    std::array<float, 3> lo{inf, inf, inf}, hi{-inf, -inf, -inf};
    int count = 0;
    for (int row = w.firstRow; row <= w.lastRow; ++row) {
        for (int column = w.firstColumn; column <= w.lastColumn; ++column) {
            const pcl::PointXYZRGB &p = (*cloud)[std::size_t(row) * std::size_t(width) + std::size_t(column)];
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) continue;
            if (p.x == 0.0f && p.y == 0.0f && p.z == 0.0f) continue;
            std::array<float, 3> q{p.x, p.y, p.z};
            if (placement) {
                const RegionPlacement &m = *placement;
                // Each row reads the untouched p, not q, so coordinates already written do not
                // leak into the next ones.
                for (int i = 0; i < 3; ++i)
                    q[i] = float(m[4 * i] * p.x + m[4 * i + 1] * p.y + m[4 * i + 2] * p.z + m[4 * i + 3]);
            }
            for (int i = 0; i < 3; ++i) {
                lo[i] = std::min(lo[i], q[i]);
                hi[i] = std::max(hi[i], q[i]);
            }
            ++count;
        }
    }
    // The count is reported even when there are too few points; min and max then stay zero.
    box.count = count;
    if (count < kMinRegionBoxPoints) return RegionBoxOutcome::TooFewPoints;
    box.min = lo;
    box.max = hi;
    return RegionBoxOutcome::Measured;
}

RegionWriteOutcome writeRegionBoxToParams(const std::string &text, int algorithmType, const std::string &regionId,
                                          const RegionBox &box, std::string &out, std::string *writtenRegionId) {
    nlohmann::json doc = nlohmann::json::object();
    // Nothing fetched yet: there is nothing to lose.
    if (text.find_first_not_of(" \t\r\n") != std::string::npos) {
        doc = rq6outside::parseJson(text);
        if (!doc.is_object()) return RegionWriteOutcome::NotAnObject;
    }
    if (algorithmType == 6) {
        normalizeVolumeParams(doc);
        nlohmann::json &regions = doc["regions"];
        std::string id = regionId;
        // Taking the first key requires `regions` to hold at least one entry after
        // normalizeVolumeParams.
        if (!regions.contains(id)) id = regions.begin().key();
        nlohmann::json &region = regions[id];
        region["box_min"] = {box.min[0], box.min[1], box.min[2]};
        region["box_max"] = {box.max[0], box.max[1], box.max[2]};
        setVolumeInstallHeight(region, box.min[2]);
        if (writtenRegionId) *writtenRegionId = id;
    } else {
        doc["roi_region_3d"] = {box.min[0], box.max[0], box.min[1], box.max[1], box.min[2], box.max[2]};
        if (writtenRegionId) writtenRegionId->clear();
    }
    out = rq6outside::writeJson(doc, 2);
    return RegionWriteOutcome::Written;
}

float pickMarkerRadius(float x, float y, float z) {
    const double d = std::sqrt(double(x) * x + double(y) * y + double(z) * z);
    // At distance 1000 the radius is 12; at 100 the scaled 1.2 is raised to 6; at 0.2 the scaled
    // 0.0024 is raised to 0.006. A NaN distance fails both comparisons and ends at 0.006.
    const double floor = d > 50.0 ? 6.0 : 0.006;
    const double scaledRadius = 0.012 * d;
    return float(std::isfinite(scaledRadius) && scaledRadius >= floor ? scaledRadius : floor);
}

} // namespace rq6ui
