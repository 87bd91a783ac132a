/*
 * Locates the three hole centres of a plate in one cloud and puts them in a repeatable order.
 * detect copies the caller's cloud into the detector, runs the inherited chain, searches its
 * result and gathers the outcome in a BoardObservation; run does the same without the copy and
 * leaves just a result code. The parameters come from JSON text and should be set before either
 * call. Working data and results live in members, so one detector must not serve two threads at
 * once.
 */
#include "calib/BoardDetector.h"

#include <cmath>

#include <pcl/common/io.h>

#include "calib/Codes.h"
#include "calib/JsonNumbers.h"
#include "calib/Log.h"

namespace trivance {

BoardDetector::BoardDetector() {
    name = "BoardDetector";
}

BoardDetector::~BoardDetector() = default;

void BoardDetector::updatePara(const std::string &json_text) {
    PipelineDetector::updatePara(json_text);
    readBoardParameters(json_text);
}

// Each value is passed its current setting as the fallback. A JSON exception is logged, not passed
// on, and ends the reading at that key: with a morph_size of 80, board_size through fill_rate are
// already taken, while morph_size, longest_side and sort_by_leg keep their old values.
void BoardDetector::readBoardParameters(const std::string &json_text) {
    try {
        const nlohmann::json doc = detail::parseJsonText(json_text);
        if (!doc.is_object()) return;
        if (doc.contains("board_size")) {
            const nlohmann::json &sizes = doc["board_size"];
            if (!sizes.is_array()) throw nlohmann::json::type_error::create(302, "board_size must be an array", &sizes);
            // Collected apart, so an element that cannot be converted leaves the old board_size
            // whole.
            std::vector<float> values;
            for (const nlohmann::json &v : sizes) values.push_back(detail::numberAsFloat(v));
            board_size = values;
        }
        size_tolerance = detail::floatOr(doc, "size_tolerance", size_tolerance);
        circle_radius = detail::floatOr(doc, "circle_radius", circle_radius);
        circle_tolerance = detail::floatOr(doc, "circle_tolerance", circle_tolerance);
        max_incline = detail::int32Or(doc, "max_incline", max_incline);
        min_ratio_thr = detail::floatOr(doc, "min_ratio_thr", min_ratio_thr);
        fill_rate = detail::floatOr(doc, "fill_rate", fill_rate);
        const std::int32_t morph = detail::int32Or(doc, "morph_size", morph_size);
        if (morph < 1 || morph > kMaxMorphSize)
            throw nlohmann::json::type_error::create(
                302, "morph_size must lie between 1 and " + std::to_string(kMaxMorphSize) + ", got " +
                         std::to_string(morph),
                &doc);
        morph_size = morph;
        longest_side = detail::int32Or(doc, "longest_side", longest_side);
        if (doc.contains("sort_by_leg")) sort_by_leg = doc["sort_by_leg"].get<bool>();
    } catch (const nlohmann::json::exception &e) {
        logError() << "json-para paring error: " << e.what();
    }
}

BoardObservation BoardDetector::detect(const tarNel::ColorCloudPtr &cloud) {
    BoardObservation obs;
    if (!cloud || cloud->empty()) {
        obs.reasons.push_back(texts::kEmptyInputCloud);
        obs.error_code = codes::kEmptyCloud;
        return obs;
    }
    const Clock::time_point start = Clock::now();
    pcl::copyPointCloud(*cloud, *input_cloud);
    const double copy_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    runPipeline(); // a chain that ends early leaves no clusters, and the search reports that
    // The copy was timed before the chain ran, but its entry goes to the front afterwards so that
    // the list reads in running order.
    stage_ms.insert(stage_ms.begin(), {"input copy", copy_ms});
    const Clock::time_point search = Clock::now();
    obs.centers = CalCirclePoints(aoi_cloud, -1);
    noteStage("plate search", search);
    obs.found = obs.centers.size() == 3;
    obs.error_code = obs.found ? 0 : failure_code;
    obs.circle_radii = circle_radii;
    obs.plane_stats = plane_stats;
    obs.reasons = reasons;
    return obs;
}

void BoardDetector::run() {
    runPipeline();
    result_code = CalCirclePoints(aoi_cloud, -1).size() == 3 ? 0 : -3;
}

// The longest side is taken as the hypotenuse, and the point opposite it as the corner. For
// (0,0,0), (300,0,0), (0,400,0) the sides are 300, 400 and 500, so the first point is the corner.
// The cross product's z is +120000, which puts (0,400,0) second; with sort_by_leg the shorter leg
// puts (300,0,0) second. The points are appended, so out should arrive empty.
bool BoardDetector::sortCirclePoints(const std::vector<Eigen::Vector3f> &points, std::vector<Eigen::Vector3f> &out) {
    if (points.size() != 3) return false;
    const Eigen::Vector3f &p0 = points[0], &p1 = points[1], &p2 = points[2];
    const float d01 = (p0 - p1).norm();
    const float d02 = (p0 - p2).norm();
    const float d12 = (p1 - p2).norm();
    logInfo() << "three-point distance： d01: " << d01 << ", d02: " << d02 << ", d12: " << d12;

    float v = d01;
    if (d02 > v) v = d02;
    if (d12 > v) v = d12;
    // With longest_side at 500, a hypotenuse from 440 to 560 passes.
    if (std::abs(v - static_cast<float>(longest_side)) > 60.0f) {
        logInfo() << "最大边长不符合要求: " << v << " 需要长边: " << longest_side;
        return false;
    }

    Eigen::Vector3f c, b, a;
    // v is a copy of one of the three distances, so finite input matches at least one branch. On a
    // tie the earlier branch decides the corner.
    if (std::abs(d01 - v) < 1e-5f) {
        c = p2, b = p0, a = p1;
    } else if (std::abs(d02 - v) < 1e-5f) {
        c = p1, b = p0, a = p2;
    } else if (std::abs(d12 - v) < 1e-5f) {
        c = p0, b = p1, a = p2;
    } else {
        logError() << "三点不构成直角三角形，无法识别斜边: d01=" << d01 << ", d02=" << d02 << ", d12=" << d12;
        return false;
    }
    out.push_back(c);

    if (sort_by_leg) {
        const float lb = (b - c).norm();
        const float la = (a - c).norm();
        if (std::abs(lb - la) < 1.0f) logWarn() << "两直角边近乎等长(" << lb << "," << la << ")，腿长排序可能不稳定";
        // The end of the shorter leg comes second.
        if (la < lb) {
            out.push_back(a);
            out.push_back(b);
        } else {
            out.push_back(b);
            out.push_back(a);
        }
        return true;
    }

    const Eigen::Vector3f cb = b - c;
    const Eigen::Vector3f ca = a - c;
    // Exchanging a and b flips this sign and also the branch taken, so the order does not depend
    // on how the holes were found. In both branches the cross product of the second leg with the
    // third has a negative z.
    const float z = cb.x() * ca.y() - cb.y() * ca.x();
    if (z < -1e-5f) {
        out.push_back(b);
        out.push_back(a);
        return true;
    }
    if (z > 1e-5f) {
        out.push_back(a);
        out.push_back(b);
        return true;
    }
    logWarn() << "叉积 z 分量接近零，可能点不共面或非直角，圆心排序失败。";
    // All three points are handed out even though the result is false, so callers must go by the
    // return value, not by the size of out.
    out.push_back(b);
    out.push_back(a);
    return false;
}

void BoardDetector::onBoardDetected(std::int32_t, const std::vector<Eigen::Vector3f> &, const Eigen::Affine3f &,
                                    const Eigen::Vector3f &) {}

} // namespace trivance
