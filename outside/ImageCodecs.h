#pragma once

// OpenCV's image codecs, loaded when the first image is encoded or decoded. The codec library brings some 130
// shared libraries with it (GDAL and the formats behind it), which cost every process about half a second at start,
// most of the client's processes and nearly all test programs without ever touching an image. Only these two calls
// of the codec library are used; everything else of OpenCV is linked as usual.

#include <opencv2/core/mat.hpp>

#include <string>
#include <vector>

namespace rq6outside {

// cv::imencode: `image` encoded as the format of `extension` (".png", ".jpg", ...). False when the codecs cannot be
// loaded or the encoder refuses; an encoder's cv::Exception passes to the caller as with cv::imencode.
bool encodeImage(const std::string &extension, const cv::Mat &image, std::vector<uchar> &out);

// cv::imdecode of raw bytes with imread flags. Empty when the codecs cannot be loaded; a decoder's cv::Exception
// passes to the caller as with cv::imdecode. Outside bytes go through decodeImage (ImageDecode.h), not here.
cv::Mat decodeImageBytes(const cv::Mat &bytes, int flags);

// Empty when the codecs load (this loads them if nothing has yet); otherwise why they cannot be.
std::string imageCodecsProblem();

} // namespace rq6outside
