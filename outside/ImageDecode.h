#pragma once

// The one image decode for encoded images from outside (colour frames, result images, image clouds on disk).
// OpenCV's decode picks a decoder by content, whatever the bytes are labelled, and decodes whatever size a header
// declares; here only the expected format reaches a decoder, and only within the limits.

#include "outside/ImageHeader.h"

#include <opencv2/core/mat.hpp>

#include <cstddef>

namespace rq6outside {

// Decodes `data` as `format` with OpenCV's imread flags (cv::IMREAD_COLOR, cv::IMREAD_UNCHANGED, ...). Empty when
// the data is not of that format by its magic bytes, declares no size or a size outside `limits`, fails to decode,
// or decodes to another size than declared. Never throws: a decoder error or a failed allocation is an empty image.
cv::Mat decodeImage(const void *data, std::size_t size, ImageFormat format, const ImageLimits &limits, int flags);

} // namespace rq6outside
