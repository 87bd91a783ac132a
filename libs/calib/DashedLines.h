#pragma once
// Dashed outlines for the inspection images.
#include <opencv2/core.hpp>

namespace trivance {

// Dashes of `dash` pixels with gaps of the same length; the last dash ends exactly at p2. A line shorter than one
// dash is drawn solid.
void dashed_line2(cv::InputOutputArray img, cv::Point p1, cv::Point p2, const cv::Scalar &color, int dash,
                  int thickness);
// The rectangle's four sides, corner to corner round the rectangle.
void dashed_rect2(cv::InputOutputArray img, const cv::Rect &rect, const cv::Scalar &color, int dash, int thickness);

} // namespace trivance
