#pragma once
// The hand-eye tool's images: an organised coloured cloud as a point image (x, y, z per pixel) and a colour image
// (blue, green, red per pixel), and an OpenCV colour image as a QImage for the preview label.
#include "libs/pointcloud/Types.h"

#include <QImage>
#include <QString>

#include <opencv2/core/mat.hpp>

#include <functional>

namespace rq6handeye {

// Refuses a null cloud, fewer than 10 points, a width or height below 10, and a cloud whose point count differs
// from width × height (reading it as an image would run past its points or mislay them); a refusal writes
// "Invalid cloud size! <w>x<h>" to standard error and leaves both images as they were. Images of the right size
// and type are reused.
bool cloudToImages(const tarNel::ColorCloudPtr &cloud, cv::Mat &pointImage, cv::Mat &colorImage);

// 3 × 8-bit (blue, green, red) or 1 × 8-bit (grey) to an opaque ARGB32 image; any other element type writes
// "Un-spported Image Type." to standard output and gives a null QImage.
QImage matToQImage(const cv::Mat &image);

// The image as a PNG (OpenCV's default parameters) that replaces the file at path, never writing through a link
// there; false when it could not be encoded or written (never throws: a failed write is the caller's to ignore).
bool writePngReplacing(const QString &path, const cv::Mat &image) noexcept;

// The tool's file and store writes run here, one after another in the order they were queued, off the interface
// thread: a click answers at once, and a later write never lands before an earlier one. A write that throws is
// dropped like a failed one.
void queueWrite(std::function<void()> write);
// Returns once every write queued so far has run: before the store is read again, and when a tool closes.
void finishQueuedWrites();

} // namespace rq6handeye
