#pragma once
// The three-hole calibration plate: a flat plate whose three round holes sit on the corners of a right triangle.
// BoardDetector finds it in one camera's cloud and returns the hole centres in camera coordinates, the right-angle
// corner first.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "calib/PipelineDetector.h"

namespace trivance {

struct BoardObservation {
    bool found = false;
    std::vector<Eigen::Vector3f> centers; // corner first, then ordered as sortCirclePoints does
    std::vector<float> circle_radii;      // in the order the holes were found
    std::array<float, 8> plane_stats{};   // inlier %, tilt, length, width, mm/pixel, normal x, y, z
    std::vector<std::string> reasons;     // diagnostics of a failed search
    std::int32_t error_code = 0;          // 0 when found, else 102-111
};

class BoardDetector : public PipelineDetector {
public:
    BoardDetector();
    ~BoardDetector() override;

    void updatePara(const std::string &json_text) override;
    void run() override;
    // Runs the chain and the plate search on a copy of the cloud.
    BoardObservation detect(const tarNel::ColorCloudPtr &cloud);

    std::vector<float> board_size{800.0f, 770.0f}; // length and width, mm
    float size_tolerance = 200.0f;
    float circle_radius = 70.0f;
    float circle_tolerance = 20.0f;
    std::int32_t max_incline = 60;
    std::int32_t morph_size = 5;
    // Closing kernels accepted from the parameters, pixels: a plate hole spans a few tens of pixels, and a kernel of
    // millions (within the type's range) would close one frame's image for hours.
    static constexpr std::int32_t kMaxMorphSize = 64;
    float min_ratio_thr = 0.5f;
    float fill_rate = 0.5f;
    std::int32_t longest_side = 500;
    bool sort_by_leg = false;
    std::int32_t failure_code = 0;
    std::vector<float> circle_radii;
    std::array<float, 8> plane_stats{};

protected:
    // The board's own keys of a parameter document, read after the pipeline's.
    void readBoardParameters(const std::string &json_text);
    // The plate and hole search over `clusters`; the ordered centres, or nothing.
    std::vector<Eigen::Vector3f> CalCirclePoints(const tarNel::ColorCloudPtr &cloud, std::int32_t id);
    // Corner first; the other two by the sign of the cross product (or by leg length with sort_by_leg).
    bool sortCirclePoints(const std::vector<Eigen::Vector3f> &points, std::vector<Eigen::Vector3f> &out);
    // Called once per successful search, for derived detectors.
    virtual void onBoardDetected(std::int32_t id, const std::vector<Eigen::Vector3f> &centers,
                                 const Eigen::Affine3f &plate_pose, const Eigen::Vector3f &plate_center);
};

} // namespace trivance
