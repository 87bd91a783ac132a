#pragma once
// The camera side of a hand-eye calibration measured automatically: four tag36h11 markers lie in the camera's view
// and each gives one point, its corner farthest from the middle of the four. These are the steps between the
// detector and the tool window, free of widgets so that they can be checked on drawn images.
#include <Eigen/Core>
#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include <array>
#include <memory>
#include <optional>
#include <vector>

struct apriltag_detector;
struct apriltag_family;

namespace rq6handeye {

// The four corners of one detected tag in the detector's order, and their mean (not the detector's own centre).
struct TagCorners {
    std::array<cv::Point2f, 4> corners;
    cv::Point2f centre;
};

// Gives a fresh detector the settings of every marker detection here: the library's defaults and the family with at
// most 2 corrected bits. A caller that drives the library directly (a benchmark's reference) uses it too, so that
// both do the same work.
void configureTag36h11Detector(apriltag_detector *detector, apriltag_family *family);

// The tag36h11 detector as configureTag36h11Detector sets it up. Making the family and the detector costs some
// hundred times a detection on a camera image, so a caller that detects again and again keeps one. Not for two
// threads at once.
class Tag36h11Detector {
public:
    Tag36h11Detector();
    ~Tag36h11Detector();
    Tag36h11Detector(const Tag36h11Detector &) = delete;
    Tag36h11Detector &operator=(const Tag36h11Detector &) = delete;

    // The tags on a continuous 8-bit grey image; nothing for any other image.
    std::vector<TagCorners> detect(const cv::Mat &grey);

private:
    struct Library;
    std::unique_ptr<Library> library;
};

// One detection with a detector made for it alone.
std::vector<TagCorners> detectTags36h11(const cv::Mat &grey);

// Per tag, the corner farthest from the centroid of the tag centres (the first of equally far ones), sorted by
// ascending angle about that centroid: with y pointing down, top-left, top-right, bottom-right, bottom-left for
// tags on the corners of an upright square.
std::vector<cv::Point2f> sortedOuterCorners(const std::vector<TagCorners> &tags);

// Where a corner's index is written: beside the corner, kept inside the image.
cv::Point cornerLabelOrigin(const cv::Point2f &corner, int width, int height);

// The point of pointImage (3 × float, x y z) at the corner's truncated pixel; nothing when that pixel lies outside
// the image or the point is not finite or has no length (no depth, or a coordinate that is not a number).
std::optional<Eigen::Vector3f> cornerPoint(const cv::Mat &pointImage, const cv::Point2f &corner);

} // namespace rq6handeye
