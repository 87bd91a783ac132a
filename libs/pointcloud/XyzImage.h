#pragma once
// Organised clouds held as images: in memory a CV_32FC3 image of x, y, z; on disk a 16-bit three-channel PNG in tenths
// of a unit (x and y signed, z unsigned) whose first 23 bytes carry the local time it was written, with an optional
// ".jpg" colour image of the same size beside it.
#include <string>

#include <opencv2/core/mat.hpp>

#include "pointcloud/Types.h"

namespace tarNel {

// 1 written, 0 writing failed, -1 not a CV_32FC3 image.
int saveImageCloud(const cv::Mat &xyz, const std::string &path);

// 0, or -1 for a file that cannot be read. The image is CV_32FC3, or empty for a file that is not 16-bit
// three-channel.
int loadImageCloud(const std::string &path, cv::Mat &xyz);
// One point per pixel in row order; -1 also for a file that is not 16-bit three-channel.
int loadImageCloud(const std::string &path, XyzCloud &cloud);
// Coloured from the ".jpg" companion when it matches the size, else by depth. The path must contain ".png"; the
// time stamp becomes the header's frame_id.
int loadImageCloud(const std::string &path, ColorCloud &cloud);

// Points strictly inside the bounds (x min, x max, y min, y max, z min, z max), visiting every step-th pixel away from
// a margin of one step. Returns the point count, or -1 for a wrong image type or a step below 1.
int convertXyzToCloud(const cv::Mat &xyz, const float *bounds, ColorCloud &cloud, int step);

// 8-bit view of an organised cloud, every step-th point, grey level z * 100 wrapping every 2.56 units. Empty for a
// step below 1.
cv::Mat cloud2depthVis(XyzCloudPtr cloud, int step);

} // namespace tarNel
