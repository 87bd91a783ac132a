#pragma once
// The plate search's mask image of the plate in its own plane, and the way back from its pixels to millimetres.
// Used by the plate search; public so that its geometry can be checked on its own.
#include <string>

#include <Eigen/Core>
#include <opencv2/core.hpp>

#include "pointcloud/Types.h"

namespace trivance {
namespace detail {

// 255 where a point of the cloud (already in the plate frame) falls, 0 elsewhere; pixel (c, r) covers
// [min.x + c f, min.x + (c + 1) f) x [min.y + r f, min.y + (r + 1) f).
cv::Mat rasterisePlate(const tarNel::ColorCloud &aligned, float f, const Eigen::Vector4f &min,
                       const Eigen::Vector4f &max);

// Morphological closing that moves nothing: OpenCV applies an asymmetric (even-sized) kernel the same way round for
// the dilation and the erosion, which shifts every outline by about a pixel; eroding with the reflected kernel keeps
// the closing centred.
void closeCentred(cv::Mat &image, int size);

// Plate-frame position of a (sub-)pixel position in the mask image: pixel centres lie half a pixel inside their cell.
Eigen::Vector2f pixelToPlate(const cv::Point2f &pixel, float f, const Eigen::Vector4f &min);

// A file-name part that no other search of this process (and no other process) uses.
std::string uniqueDebugToken();

} // namespace detail
} // namespace trivance
