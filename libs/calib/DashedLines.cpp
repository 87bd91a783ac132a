/*
 * Cuts a line into whole slots of one dash length along its unit direction and paints the
 * even-numbered slots; a rectangle is four such lines, each starting its pattern afresh at a
 * corner.
 */
#include "calib/DashedLines.h"

#include <cmath>

#include <opencv2/imgproc.hpp>

namespace trivance {

void dashed_line2(cv::InputOutputArray img, cv::Point p1, cv::Point p2, const cv::Scalar &color, int dash,
                  int thickness) {
    const float length = static_cast<float>(std::hypot(static_cast<double>(p2.x - p1.x), p2.y - p1.y));
    // Also covers p1 == p2, so the divisions below never see a zero length or dash.
    if (dash <= 0 || length < static_cast<float>(dash)) {
        cv::line(img, p1, p2, color, thickness, cv::LINE_8);
        return;
    }
    const int m = static_cast<int>(length / static_cast<float>(dash));
    const cv::Point2f u(static_cast<float>(p2.x - p1.x) / length, static_cast<float>(p2.y - p1.y) / length);
    const cv::Point2f start(static_cast<float>(p1.x), static_cast<float>(p1.y));
    for (int i = 0; i < m; i += 2) {
        const cv::Point2f a = start + u * static_cast<float>(i * dash);
        // Line ends are inclusive, hence the -1: a dash of 10 covers 0 to 9. At length 100, m is
        // 10 and the slot at i = 8 is the last one painted, so it runs from 80 to p2.
        const cv::Point2f b = (i + 1 == m || i + 2 == m)
                                  ? cv::Point2f(static_cast<float>(p2.x), static_cast<float>(p2.y))
                                  : start + u * static_cast<float>(dash * (i + 1) - 1);
        cv::line(img, cv::Point(cvRound(a.x), cvRound(a.y)), cv::Point(cvRound(b.x), cvRound(b.y)), color, thickness,
                 cv::LINE_8);
    }
}

void dashed_rect2(cv::InputOutputArray img, const cv::Rect &rect, const cv::Scalar &color, int dash, int thickness) {
    const cv::Point corners[4] = {{rect.x, rect.y},
                                  {rect.x + rect.width, rect.y},
                                  {rect.x + rect.width, rect.y + rect.height},
                                  {rect.x, rect.y + rect.height}};
    // The modulo closes the outline from the fourth corner back to the first.
    for (int i = 0; i < 4; ++i) dashed_line2(img, corners[i], corners[(i + 1) % 4], color, dash, thickness);
}

} // namespace trivance
