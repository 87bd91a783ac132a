#pragma once
// The coloured cloud pointer that the live view passes around, without PCL's headers: the alias is the same one
// Dorasel declares, so both spellings name one type.
#include <memory>

namespace pcl {
struct PointXYZRGB;
template <typename PointT> class PointCloud;
} // namespace pcl

namespace tarNel {
using ColorCloud = pcl::PointCloud<pcl::PointXYZRGB>;
using ColorCloudPtr = std::shared_ptr<ColorCloud>;
} // namespace tarNel
