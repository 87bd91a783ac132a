/*
 * Turns a plate's points into a mask image, closes its gaps and maps pixel positions back to the
 * plate. rasterisePlate and pixelToPlate must get the same f and min, or the positions come back
 * shifted or scaled.
 */
#include "calib/HoleImage.h"

#include <atomic>

#include <opencv2/imgproc.hpp>
#include <unistd.h>

namespace trivance {
namespace detail {

cv::Mat rasterisePlate(const tarNel::ColorCloud &aligned, float f, const Eigen::Vector4f &min,
                       const Eigen::Vector4f &max) {
    // The extra 1 gives a point at max its own pixel: from 0 to 10 with f = 5 there are 3 columns,
    // and x = 10 falls in column 2.
    const int cols = static_cast<int>((max.x() - min.x()) / f + 1);
    const int rows = static_cast<int>((max.y() - min.y()) / f + 1);
    cv::Mat image = cv::Mat::zeros(rows, cols, CV_8UC1);
    for (const pcl::PointXYZRGB &p : aligned.points) {
        const int col = static_cast<int>((p.x - min.x()) / f);
        const int row = static_cast<int>((p.y - min.y()) / f);
        if (col >= 0 && col < cols && row >= 0 && row < rows) image.at<std::uint8_t>(row, col) = 255;
    }
    return image;
}

void closeCentred(cv::Mat &image, int size) {
    const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(size, size), cv::Point(-1, -1));
    const cv::Point anchor(kernel.cols / 2, kernel.rows / 2);
    cv::Mat reflected;
    cv::flip(kernel, reflected, -1);
    // For size 4 the anchor 2 becomes 4 - 1 - 2 = 1; for odd sizes it stays the same.
    const cv::Point reflected_anchor(kernel.cols - 1 - anchor.x, kernel.rows - 1 - anchor.y);
    cv::dilate(image, image, kernel, anchor, 1, cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
    cv::erode(image, image, reflected, reflected_anchor, 1, cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
}

Eigen::Vector2f pixelToPlate(const cv::Point2f &pixel, float f, const Eigen::Vector4f &min) {
    return Eigen::Vector2f((pixel.x + 0.5f) * f + min.x(), (pixel.y + 0.5f) * f + min.y());
}

std::string uniqueDebugToken() {
    static std::atomic<unsigned long long> sequence{0};
    // The process id separates processes, the atomic counter the calls within one.
    return std::to_string(static_cast<long long>(::getpid())) + "_" + std::to_string(++sequence);
}

} // namespace detail
} // namespace trivance
