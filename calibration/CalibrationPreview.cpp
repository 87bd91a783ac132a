/*
 * Merges the clouds of several cameras into one coloured cloud in a common frame. A first pass
 * sums the sizes to reserve memory once, and a second filters, transforms and paints each point.
 * The input clouds are left unchanged.
 */
#include "calibration/CalibrationPreview.h"

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <QColor>

#include <cmath>
#include <cstdint>

namespace rq6ui {

tarNel::ColorCloudPtr mergedPreviewCloud(const std::map<int, tarNel::ColorCloudPtr> &clouds,
                                         const CalibrationMatrixMap &matrices) {
    auto merged = std::make_shared<tarNel::ColorCloud>();
    std::size_t total = 0;
    for (const auto &entry : clouds)
        if (entry.second) total += entry.second->size();
    merged->reserve(total);
    for (const auto &[index, cloud] : clouds) {
        if (!cloud) continue;
        const auto found = matrices.find(index);
        const CalibrationMatrix t = found != matrices.end() ? found->second : identityCalibrationMatrix();
        const QColor colour(cameraPaletteColor(index));
        pcl::PointXYZRGB out;
        out.r = std::uint8_t(colour.red());
        out.g = std::uint8_t(colour.green());
        out.b = std::uint8_t(colour.blue());
        out.a = 255;
        for (const auto &p : cloud->points) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) continue;
            // An exact origin is treated as a pixel without depth; transformed, it would pile up
            // at the camera's position.
            if (p.x == 0.0f && p.y == 0.0f && p.z == 0.0f) continue;
            // Elements 3, 7 and 11 are the translation: with an identity rotation and t[3] = 100,
            // x = 5 becomes 105.
            out.x = t[0] * p.x + t[1] * p.y + t[2] * p.z + t[3];
            out.y = t[4] * p.x + t[5] * p.y + t[6] * p.z + t[7];
            out.z = t[8] * p.x + t[9] * p.y + t[10] * p.z + t[11];
            merged->push_back(out);
        }
    }
    merged->width = std::uint32_t(merged->size());
    merged->height = 1;
    merged->is_dense = false;
    return merged;
}

} // namespace rq6ui
