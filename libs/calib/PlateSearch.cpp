// The plate and hole search of the board detector: cluster by cluster, a flat cluster of the plate's size and tilt
// whose points, drawn as a mask in the plate's own plane, show exactly three hole outlines of the expected radius.
#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>
#include <sstream>

#include <opencv2/imgproc.hpp>
#include <pcl/ModelCoefficients.h>
#include <pcl/common/common.h>
#include <pcl/common/transforms.h>

#include "calib/BoardDetector.h"
#include "calib/CloudElementary.h"
#include "calib/Codes.h"
#include "calib/HoleImage.h"
#include "calib/Log.h"
#include "outside/FileWrite.h"
#include "outside/ImageCodecs.h"
#include "pointcloud/Clustering.h"
#include "pointcloud/Fitting.h"
#include "pointcloud/CloudHelpers.h"
#include "pointcloud/CloudProject.h"
#include "pointcloud/Geometry3D.h"

namespace trivance {

namespace {

// Debug images go whole to disk or not at all, like every other file the library writes.
void writeDebugImage(const std::string &path, const cv::Mat &image) {
    std::vector<uchar> jpeg;
    // An image that is empty or can't be encoded is dropped silently, while a failed write is
    // logged. Neither case reaches the caller, so a debug picture can't change the outcome of a
    // search.
    if (image.empty() || !rq6outside::encodeImage(".jpg", image, jpeg)) return;
    rq6outside::FileFailure failure;
    if (!rq6outside::writeFileWhole(path, std::string(jpeg.begin(), jpeg.end()), &failure))
        logWarn() << "debug image not written: " << failure.what;
}

// Why each cluster was turned down, for the diagnostic line of a failed search.
struct Rejections {
    // The counters up to bad_board_size, as well as too_few_contours and bad_triangle, go up at
    // most once per cluster. bad_ratio and bad_hole_radius count single outlines, so one cluster
    // can add several to them and the totals need not add up to the number of clusters.
    int too_small = 0;
    int low_plane_ratio = 0;
    int bad_tilt = 0;
    int bad_board_size = 0;
    int too_few_contours = 0;
    int bad_ratio = 0;
    int bad_hole_radius = 0;
    int bad_triangle = 0;
    int max_circles_found = 0;
    float max_cluster_len = 0.0f;
    // The two radius limits start inverted so that the first measured outline sets both. A
    // max_radius still negative at the end means that no outline got as far as the radius test.
    float min_radius = 1e9f;
    float max_radius = -1e9f;
};

void createFolder(const std::string &dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec); // a failure shows when the image is written
}

cv::Point pixelOf(const tarNel::CloudProject &projector, const Eigen::Vector3f &p) {
    const cv::Point2f px = projector.project(p);
    // Rounds to the nearest pixel rather than cutting off the fraction, so 10.7 becomes 11 and not
    // 10.
    return cv::Point(cvRound(px.x), cvRound(px.y));
}

} // namespace

// Returns the three hole centres in the order set by sortCirclePoints, in the coordinates of the
// input cloud, or an empty vector. Clusters are tried in turn and the first one to pass all tests
// ends the search. On failure, failure_code holds the main cause and one text is appended to
// reasons. The member clusters is reordered on the way.
std::vector<Eigen::Vector3f> BoardDetector::CalCirclePoints(const tarNel::ColorCloudPtr &cloud, std::int32_t id) {
    std::vector<Eigen::Vector3f> found;
    std::vector<float> radii;
    // Results of an earlier search are wiped before the first possible return, so a failed search
    // leaves no radii or plane figures from the previous cloud behind.
    failure_code = 0;
    circle_radii.clear();
    plane_stats.fill(0.0f);
    Rejections rej;
    // Debug images of this search get names no parallel detector uses.
    const std::string token = debug_level >= 1 ? detail::uniqueDebugToken() : std::string();

    if (clusters.empty()) {
        logError() << "Empty clusters!";
        reasons.push_back(texts::kNoCandidateCluster);
        failure_code = codes::kNoCandidateCluster;
        return found;
    }

    // Widest in x first.
    {
        // Each extent is computed once and sorted together with its index, which spares the
        // comparator from measuring clusters again. The order matters because the first accepted
        // cluster wins; the stable sort keeps clusters of equal width in their former order.
        std::vector<std::pair<float, std::size_t>> order;
        order.reserve(clusters.size());
        for (std::size_t i = 0; i < clusters.size(); ++i)
            order.emplace_back(CloudElementary(aoi_cloud, clusters[i]).extent.x(), i);
        std::stable_sort(order.begin(), order.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        std::vector<pcl::PointIndices> sorted;
        sorted.reserve(clusters.size());
        // Moving empties the old entries, so clusters must be replaced by sorted before anything
        // reads it again.
        for (const auto &o : order) sorted.push_back(std::move(clusters[o.second]));
        clusters = std::move(sorted);
    }

    // A size list that is too short gives 0 instead of a read past its end.
    const float board_length = board_size.size() > 0 ? board_size[0] : 0.0f;
    const float board_width = board_size.size() > 1 ? board_size[1] : 0.0f;

    Eigen::Affine3f plate_pose = Eigen::Affine3f::Identity();
    Eigen::Vector3f plate_center = Eigen::Vector3f::Zero();
    Eigen::Vector3f normal = Eigen::Vector3f::UnitZ();
    std::vector<Eigen::Vector3f> sorted;
    float accepted_pct = 0, accepted_tilt = 0, accepted_l = 0, accepted_w = 0, accepted_f = 0;

    for (const pcl::PointIndices &cluster : clusters) {
        pcl::PointIndices::Ptr cluster_indices(new pcl::PointIndices(cluster));
        const tarNel::ColorCloudPtr cluster_cloud(
            new tarNel::ColorCloud(tarNel::extractPointCloud(cloud, cluster_indices, false)));

        const CloudElementary e(cluster_cloud, "c");
        // This cheap test uses the extents along the cloud's own axes, before any plane is fitted.
        // It spares small clusters the costlier steps below.
        if (e.extent.x() < 200.0f || e.extent.y() < 200.0f) {
            logDebug() << "簇尺寸过小被跳过: dx=" << e.extent.x() << ", dy=" << e.extent.y();
            ++rej.too_small;
            continue;
        }

        pcl::PointIndices inliers;
        pcl::ModelCoefficients coefficients;
        tarNel::extractPlane(cluster_cloud, 2.0f * tolerance, 100, inliers, coefficients, pcl::PointIndices::Ptr());
        // Whole-number percentage, rounded down: 699 inliers of 1000 points give 69 and fail the
        // limit of 70. An empty cluster counts as 0, which avoids a division by zero. The test on
        // the coefficient count must stay ahead of the four reads that follow it.
        const unsigned pct =
            cluster_cloud->empty() ? 0u : static_cast<unsigned>(inliers.indices.size() * 100u / cluster_cloud->size());
        if (pct < 70u || coefficients.values.size() < 4) {
            logWarn() << "plane inlier ratio too low!";
            ++rej.low_plane_ratio;
            continue;
        }

        const Eigen::Vector4f coeffs(coefficients.values[0], coefficients.values[1], coefficients.values[2],
                                     coefficients.values[3]);
        Eigen::Vector3f n = coeffs.head<3>();
        if (n.squaredNorm() > 0.0f) n.normalize();
        const tarNel::Plane plane(coeffs);
        // Angle between the plate normal and the z axis in degrees, for example about 30 when |z|
        // is 0.866. The absolute value makes both directions of the normal equal, and the cap at 1
        // keeps a rounding excess from turning acos into NaN.
        const float tilt = std::acos(std::min(std::abs(plane.normal.z()), 1.0f)) * 57.29578f;
        if (tilt > static_cast<float>(max_incline)) {
            logDebug() << "seg skip for max incline: " << tilt;
            ++rej.bad_tilt;
            continue;
        }

        // A plane has two opposite unit normals; the one with non-negative z is kept, so equal
        // plates get equal axes whichever sign the fit returned.
        if (n.z() < 0.0f) n = -n;
        // Builds a right-handed frame whose third axis is the plate normal. For n = (0, 0, 1), u
        // becomes (-1, 0, 0) and v becomes (0, -1, 0). The cross product with Y would vanish for a
        // normal along Y, a tilt of 90 degrees.
        Eigen::Vector3f u = n.cross(Eigen::Vector3f::UnitY());
        if (u.squaredNorm() > 0.0f) u.normalize();
        Eigen::Vector3f v = n.cross(u);
        if (v.squaredNorm() > 0.0f) v.normalize();
        // A pure rotation without translation: plate coordinates keep the origin of the cloud, and
        // the distance of the plane from it ends up in z.
        Eigen::Affine3f pose = Eigen::Affine3f::Identity();
        pose.linear().col(0) = u;
        pose.linear().col(1) = v;
        pose.linear().col(2) = n;

        const tarNel::ColorCloudPtr plate_cloud(
            new tarNel::ColorCloud(tarNel::extractPointCloud(cluster_cloud, inliers.indices, false)));
        const tarNel::ColorCloudPtr aligned(new tarNel::ColorCloud);
        // The inverse turns the plate flat, so x and y run within the plate and z is nearly
        // constant. Using only the inliers keeps points off the plane from stretching the extents
        // measured next.
        pcl::transformPointCloud(*plate_cloud, *aligned, pose.inverse(), true);

        const CloudElementary a(aligned, "c");
        const float l = std::max(a.extent.x(), a.extent.y());
        const float w = std::min(a.extent.x(), a.extent.y());
        // Both limits are inclusive. With a length of 600 and a tolerance of 20, anything from 580
        // to 620 passes. Since l is the longer side and w the shorter one, it doesn't matter which
        // plate axis the long side follows.
        if (l > board_length + size_tolerance || l < board_length - size_tolerance ||
            w > board_width + size_tolerance || w < board_width - size_tolerance) {
            logInfo() << "Filtered cluster- length: " << l << ", width: " << w;
            ++rej.bad_board_size;
            // Only clusters of the wrong size are recorded here; the longest of them later decides
            // whether the diagnosis speaks of a merged board.
            rej.max_cluster_len = std::max(rej.max_cluster_len, l);
            continue;
        }
        logInfo() << "plane size - length: " << l << ", width: " << w;

        const Eigen::Vector3f c_a = a.getCenter();

        const std::size_t m = aligned->size();
        // Average distance between points, taken as the root of the area per point: 600 by 400 mm
        // with 2400 points gives 10 mm. An empty cloud falls back to leafsize, as there is nothing
        // to divide by.
        const float spacing = m > 0 ? std::sqrt(l * w / static_cast<float>(m)) : leafsize;
        // Millimetres per pixel. The lower bound of 4 limits the image size for dense clouds, and
        // the upper one keeps holes from shrinking to a few pixels in sparse clouds. A spacing of
        // 10 with a leafsize of 5 gives 8. The upper bound is at least 8, so the range given to
        // clamp is valid.
        const float f = std::clamp(spacing, 4.0f, std::max(8.0f, leafsize));
        logInfo() << "proj resolution=" << f << "mm (spacing≈" << spacing << "mm, incline=" << tilt << ")";

        Eigen::Vector4f min_pt, max_pt;
        pcl::getMinMax3D(*aligned, min_pt, max_pt);
        // The mask is laid out by f and min_pt. The conversion of hole centres further down must
        // use the same two values, or the centres shift or scale.
        cv::Mat image = detail::rasterisePlate(*aligned, f, min_pt, max_pt);
        detail::closeCentred(image, morph_size);

        std::vector<std::vector<cv::Point>> contours;
        std::vector<cv::Vec4i> hierarchy;
        // RETR_CCOMP lists outer borders and hole borders together in one vector, so the outline
        // of the plate itself also goes through the hole tests below.
        cv::findContours(image, contours, hierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_SIMPLE, cv::Point(0, 0));
        logDebug() << "contours size: " << contours.size();

        if (debug_level == 2) {
            cv::Mat shown;
            cv::cvtColor(image, shown, cv::COLOR_GRAY2BGR);
            cv::drawContours(shown, contours, -1, cv::Scalar(0, 0, 255), 2, cv::LINE_8, cv::noArray(), INT_MAX);
            createFolder(debug_dir);
            writeDebugImage(debug_dir + "/contour_" + token + ".jpg", shown);
        }

        // A plate with three holes yields at least four outlines, its own border and one for each
        // hole.
        if (contours.size() < 4) {
            logDebug() << "contours < 4, skip cluster: " << contours.size();
            ++rej.too_few_contours;
            continue;
        }

        for (const std::vector<cv::Point> &contour : contours) {
            // fitEllipse needs at least five points and throws on fewer. Such outlines are skipped
            // without touching a counter.
            if (contour.size() < 5) continue;
            const cv::RotatedRect box = cv::minAreaRect(contour);
            const double wr = box.size.width;
            const double hr = box.size.height;
            double ratio_d = wr / hr;
            // Folds the side ratio into the range up to 1, so 20 by 25 and 25 by 20 pixels both
            // give 0.8, whichever side minAreaRect calls the width.
            if (ratio_d > 1.0) ratio_d = 1.0 / ratio_d;
            const float ratio = static_cast<float>(ratio_d);
            // Share of the box covered by the outline. A full circle covers about 0.785 of its
            // square, so a fill_rate above that would turn down perfect holes.
            const float fill = static_cast<float>(cv::contourArea(contour, false) / (wr * hr));
            if (ratio < min_ratio_thr || fill < fill_rate) {
                logInfo() << "尺寸不符合"
                          << "ratio: " << ratio << " fill_rate: " << fill;
                ++rej.bad_ratio;
                continue;
            }
            // The mean box side is the diameter, so a quarter of the sum is the radius in pixels,
            // and f turns it into millimetres. A box of 20 by 22 pixels at 4 mm per pixel gives 42
            // mm.
            const float r = static_cast<float>((wr + hr) * 0.25 * f);
            rej.min_radius = std::min(rej.min_radius, r);
            rej.max_radius = std::max(rej.max_radius, r);
            if (r < circle_radius - circle_tolerance || r > circle_radius + circle_tolerance) {
                logInfo() << "hol_r  is not within the range: " << r;
                ++rej.bad_hole_radius;
                continue;
            }

            const cv::RotatedRect ellipse = cv::fitEllipse(contour);
            const Eigen::Vector2f in_plane = detail::pixelToPlate(ellipse.center, f, min_pt);
            // The outline supplies only x and y within the plate. The missing z is taken from the
            // centre of the aligned plate, and pose then rotates the point back into the frame of
            // the input cloud.
            const Eigen::Vector3f q = pose * Eigen::Vector3f(in_plane.x(), in_plane.y(), c_a.z());
            logInfo() << "Found circle center: " << q.transpose() << ", radius: " << r;

            const cv::Point px = pixelOf(*projector, q);
            // The projected image has its own scale, separate from f: 42 mm at a pixel_mm of 2 is
            // drawn with a radius of 21. Without a positive scale the circle shrinks to one pixel.
            const int drawn_radius = pixel_mm > 0.0f ? static_cast<int>(r / pixel_mm) : 1;
            cv::circle(result_image, px, drawn_radius, cv::Scalar(255, 0, 0), 2, cv::LINE_8);
            cv::circle(result_image, px, 2, cv::Scalar(0, 0, 255), cv::FILLED, cv::LINE_8);
            found.push_back(q);
            radii.push_back(r);
        }

        rej.max_circles_found = std::max(rej.max_circles_found, static_cast<int>(found.size()));
        // Exactly three are required. With four matching outlines there is no choice among them
        // and the cluster fails; such a miss shows only in max_circles_found, not in a counter of
        // its own.
        if (found.size() == 3) {
            sorted.clear();
            if (sortCirclePoints(found, sorted)) {
                // The values of the accepted cluster are copied out here because the loop's own
                // variables are gone once the search ends.
                plate_pose = pose;
                plate_center = c_a;
                normal = n;
                accepted_pct = static_cast<float>(pct);
                accepted_tilt = tilt;
                accepted_l = l;
                accepted_w = w;
                accepted_f = f;
                break;
            }
            logError() << "Circle points sort failed!";
            ++rej.bad_triangle;
        }
        // Without this, holes of a rejected cluster would be added to those of the next, and three
        // could come together from different surfaces. The break above skips it, so a found size
        // of 3 after the loop means success.
        found.clear();
        radii.clear();
    }

    if (found.size() == 3) {
        found = sorted;
        // The marks are drawn apart and joined once: the result cloud already holds the segmented frame, and growing
        // it point by point would copy all of it again at each doubling.
        const tarNel::ColorCloudPtr marks(new tarNel::ColorCloud);
        for (std::size_t k = 0; k < found.size(); ++k) {
            const cv::Point px = pixelOf(*projector, found[k]);
            cv::circle(result_image, px, 2, cv::Scalar(0, 255, 0), cv::FILLED, cv::LINE_8);
            cv::putText(result_image, std::to_string(k + 1), px, cv::FONT_HERSHEY_SIMPLEX, 2.0, cv::Scalar(0, 220, 55),
                        1, cv::LINE_8);
            tarNel::add_axis(marks, found[k], 200.0f);
        }
        const Eigen::Vector3i line_color(2, 200, 200);
        tarNel::addLine2Cloud(marks, found[0], found[1], line_color, 5.0f);
        tarNel::addLine2Cloud(marks, found[0], found[2], line_color, 5.0f);
        tarNel::addLine2Cloud(marks, found[1], found[2], line_color, 5.0f);
        *result_cloud += *marks;
        // The call comes before circle_radii and plane_stats are filled, so at this point both
        // members still hold the cleared values from the start of the search.
        onBoardDetected(id, found, plate_pose, plate_center);
        circle_radii = radii;
        plane_stats = {accepted_pct, accepted_tilt, accepted_l, accepted_w,
                       accepted_f,   normal.x(),    normal.y(), normal.z()};
        // Only in debug mode, beside the other debug images and under a name of its own: parallel detectors must not
        // write one file, and nothing lands in the working directory unasked.
        if (debug_level >= 1 && !result_image.empty()) {
            createFolder(debug_dir);
            writeDebugImage(debug_dir + "/" + cv::format("cloud_%d_image_result_2d_", id) + token + ".jpg", result_image);
        }
        // The origin is moved before each label, so the ids of successive finds are written below
        // one another. The debug image was saved above and doesn't carry this label.
        text_origin.y += 24;
        cv::putText(result_image, cv::format("image id: %d", id), text_origin, cv::FONT_HERSHEY_SIMPLEX, 2.0,
                    cv::Scalar(110, 231, 222), 1, cv::LINE_8);
        logInfo() << "cloud " << id << " Found 3 circle points, stop search!";
        result_code = 0;
        return found;
    }

    // One tolerance beyond the accepted maximum. With a length of 600 and a tolerance of 50, a
    // cluster of 660 mm is merely the wrong size, while 710 mm suggests that the board has grown
    // together with its surroundings.
    const bool merged = rej.max_cluster_len > 2.0f * size_tolerance + board_length;
    // The first rejection in this order names the failure.
    struct Row {
        int count;
        int code;
        const char *reason;
    };
    // The rows run from the last test back to the first, so the cluster that came furthest
    // explains the failure. If one cluster is too small and another too tilted, the tilt is
    // reported. A new test belongs at the place that matches its position in the search.
    const Row rows[] = {
        {rej.bad_triangle, codes::kTriangleMismatch, texts::kTriangleMismatch},
        {rej.bad_hole_radius, codes::kHoleRadiusOutOfRange, texts::kHoleRadiusOutOfRange},
        {rej.bad_ratio, codes::kHoleShapeMismatch, texts::kHoleShapeMismatch},
        {rej.too_few_contours, codes::kTooFewContours, texts::kTooFewContours},
        {rej.bad_board_size, codes::kBoardSizeMismatch, merged ? texts::kBoardMerged : texts::kBoardSizeMismatch},
        {rej.bad_tilt, codes::kTiltOutOfRange, texts::kTiltOutOfRange},
        {rej.low_plane_ratio, codes::kLowPlaneRatio, texts::kLowPlaneRatio},
        {rej.too_small, codes::kClustersTooSmall, texts::kClustersTooSmall},
    };
    const char *main_reason = texts::kNoValidCandidate;
    // These defaults stay when all counters are zero, for example when each outline had fewer than
    // five points.
    failure_code = codes::kNoCandidateCluster;
    for (const Row &row : rows) {
        if (row.count > 0) {
            failure_code = row.code;
            main_reason = row.reason;
            break;
        }
    }

    std::ostringstream line;
    line << "not-detected diagnosis: clusters=" << clusters.size() << " too_small=" << rej.too_small
         << " low_plane_ratio=" << rej.low_plane_ratio << " bad_tilt=" << rej.bad_tilt
         << " bad_board_size=" << rej.bad_board_size;
    if (rej.max_cluster_len > 0.0f) {
        line << "(max_cluster_len~" << static_cast<int>(rej.max_cluster_len) << "mm";
        if (merged) line << ",likely merged with background";
        line << ")";
    }
    line << " too_few_contours=" << rej.too_few_contours << " bad_ratio/fill=" << rej.bad_ratio
         << " bad_hole_radius=" << rej.bad_hole_radius;
    if (rej.max_radius > 0.0f) {
        line << "(measured " << static_cast<int>(rej.min_radius) << "~" << static_cast<int>(rej.max_radius)
             << "mm, need " << static_cast<int>(circle_radius - circle_tolerance) << "~"
             << static_cast<int>(circle_radius + circle_tolerance) << ")";
    }
    line << " bad_triangle=" << rej.bad_triangle << " max_circles_found=" << rej.max_circles_found
         << "/3 | main reason: " << main_reason;
    if (merged) line << " (tip: move board away from wall/floor or tighten AOI)";
    reasons.push_back(line.str());
    return std::vector<Eigen::Vector3f>();
}

} // namespace trivance
