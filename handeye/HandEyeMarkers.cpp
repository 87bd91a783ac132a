/*
 * Finds tag36h11 markers in a grey image and provides the steps that reduce each to one measured
 * 3D point. detect runs the AprilTag library and copies its results into TagCorners,
 * sortedOuterCorners picks one corner per tag and puts the corners in an order that does not hang
 * on the order of detection, and cornerPoint looks such a corner up in the point image. The
 * library objects live as long as their Tag36h11Detector; the other functions keep no state.
 */
#include "handeye/HandEyeMarkers.h"

#include <apriltag/apriltag.h>
#include <apriltag/tag36h11.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace rq6handeye {

// Each C object is freed by the library's own destroy function. The order of the two members
// matters for destruction, so keep the family first.
struct Tag36h11Detector::Library {
    std::unique_ptr<apriltag_family_t, void (*)(apriltag_family_t *)> family{tag36h11_create(), tag36h11_destroy};
    std::unique_ptr<apriltag_detector_t, void (*)(apriltag_detector_t *)> detector{apriltag_detector_create(),
                                                                                 apriltag_detector_destroy};
};

void configureTag36h11Detector(apriltag_detector_t *detector, apriltag_family_t *family) {
    // The library prepares a lookup table of every code with up to this many wrong bits. One
    // 36-bit code has 1 + 36 + 630 = 667 such variants, so a higher limit quickly costs time and
    // memory.
    apriltag_detector_add_family_bits(detector, family, 2);
}

Tag36h11Detector::Tag36h11Detector() : library(std::make_unique<Library>()) {
    configureTag36h11Detector(library->detector.get(), library->family.get());
}

// The detector goes before the family it refers to (members are destroyed in reverse order).
Tag36h11Detector::~Tag36h11Detector() = default;

std::vector<TagCorners> detectTags36h11(const cv::Mat &grey) { return Tag36h11Detector().detect(grey); }

std::vector<TagCorners> Tag36h11Detector::detect(const cv::Mat &grey) {
    std::vector<TagCorners> tags;
    // The stride passed below is the column count, which holds only when rows follow each other
    // without gaps; a region cut from a wider image is therefore refused. The empty result looks
    // the same as an image without tags.
    if (grey.empty() || grey.type() != CV_8UC1 || !grey.isContinuous()) return tags;
    apriltag_detector_t *detector = library->detector.get();
    image_u8_t image{grey.cols, grey.rows, grey.cols, const_cast<uint8_t *>(grey.ptr<uint8_t>(0))};
    const std::unique_ptr<zarray_t, void (*)(zarray_t *)> detections(apriltag_detector_detect(detector, &image),
                                                                     apriltag_detections_destroy);
    const int n = zarray_size(detections.get());
    tags.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        apriltag_detection_t *detection = nullptr;
        // The array holds pointers, and this copies one out. The detection stays owned by the
        // array, so its corners are copied before the array is destroyed.
        zarray_get(detections.get(), i, &detection);
        TagCorners tag;
        cv::Point2f sum(0.0f, 0.0f);
        for (int c = 0; c < 4; ++c) {
            tag.corners[static_cast<std::size_t>(c)] =
                cv::Point2f(static_cast<float>(detection->p[c][0]), static_cast<float>(detection->p[c][1]));
            sum += tag.corners[static_cast<std::size_t>(c)];
        }
        tag.centre = sum * 0.25f;
        tags.push_back(tag);
    }
    return tags;
}

std::vector<cv::Point2f> sortedOuterCorners(const std::vector<TagCorners> &tags) {
    std::vector<cv::Point2f> outer;
    if (tags.empty()) return outer;
    cv::Point2f c(0.0f, 0.0f);
    for (const TagCorners &tag : tags) c += tag.centre;
    c *= 1.0f / static_cast<float>(tags.size());
    for (const TagCorners &tag : tags) {
        // Squared distances are enough for comparing. With the centroid at (100, 100), a tag with
        // corners (20, 20), (40, 20), (40, 40), (20, 40) gives 12800, 10000, 7200, 10000, so (20,
        // 20) is taken.
        cv::Point2f best = tag.corners[0];
        float bestDistance = (best - c).dot(best - c);
        for (std::size_t k = 1; k < tag.corners.size(); ++k) {
            const float d = (tag.corners[k] - c).dot(tag.corners[k] - c);
            if (d > bestDistance) {
                bestDistance = d;
                best = tag.corners[k];
            }
        }
        outer.push_back(best);
    }
    // For an upright square the angles are about -135, -45, 45 and 135 degrees. The cut lies at
    // ±180 degrees, left of the centroid, so a turned layout may start with a different corner.
    std::stable_sort(outer.begin(), outer.end(), [c](const cv::Point2f &a, const cv::Point2f &b) {
        return std::atan2(a.y - c.y, a.x - c.x) < std::atan2(b.y - c.y, b.x - c.x);
    });
    return outer;
}

cv::Point cornerLabelOrigin(const cv::Point2f &corner, int width, int height) {
    // In a 640 x 480 image the corner (630.7, 5.2) wants (640, -5) and gets (612, 18). Where the
    // image is too small for the margins, the lower limits 0 and 18 win.
    const int x = std::max(std::min(static_cast<int>(corner.x) + 10, std::max(width - 28, 0)), 0);
    const int y = std::max(std::min(static_cast<int>(corner.y) - 10, std::max(height - 6, 18)), 18);
    return {x, y};
}

std::optional<Eigen::Vector3f> cornerPoint(const cv::Mat &pointImage, const cv::Point2f &corner) {
    if (pointImage.empty() || pointImage.type() != CV_32FC3) return std::nullopt;
    // The truncated pixel, as the corners were always read; one outside the image (or not a number) has no point.
    const float fx = std::trunc(corner.x);
    const float fy = std::trunc(corner.y);
    // The range is tested on floats before the casts, because converting an out-of-range float to
    // int is undefined. The negated form also catches NaN, which fails every comparison. A corner
    // at -0.4 truncates to zero and still counts as pixel 0.
    if (!(fx >= 0.0f && fx < static_cast<float>(pointImage.cols) && fy >= 0.0f &&
          fy < static_cast<float>(pointImage.rows)))
        return std::nullopt;
    const cv::Vec3f &p = pointImage.at<cv::Vec3f>(static_cast<int>(fy), static_cast<int>(fx));
    // A pixel holding an infinity has no point either: only finite values make a point.
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) return std::nullopt;
    // Computed in double because a float square can overflow: 1e20 squared is beyond the float
    // range.
    const double length = std::sqrt(double(p[0]) * p[0] + double(p[1]) * p[1] + double(p[2]) * p[2]);
    if (!(length > 0.0)) return std::nullopt;
    return Eigen::Vector3f(p[0], p[1], p[2]);
}

} // namespace rq6handeye
