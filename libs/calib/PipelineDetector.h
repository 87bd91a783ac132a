#pragma once
// A detector that runs one fixed chain on a cloud: voxel downsampling, an optional rigid transform, a crop to the box
// of interest (AOI), up to three configurable point filters and Euclidean segmentation, then one pose per cluster.
// Its parameters come from one JSON document (updatePara).
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "calib/DetectBase.h"

namespace tarNel {
class SegmentEuclidean;
}

namespace trivance {

class PipelineDetector : public DetectBase {
public:
    PipelineDetector();
    ~PipelineDetector() override;

    void updatePara(const std::string &json_text) override;
    void run() override;
    // Runs the chain up to a step (0 downsampled, 1 AOI, 2 filtered, 3 segmented) for inspection.
    void runPreview(std::int32_t step);
    virtual void computePose();

    static cv::Scalar getRandColor(std::int32_t i);

    // Voxel edges accepted from the parameters, mm.
    static constexpr float kMinLeafsize = 0.01f;
    static constexpr float kMaxLeafsize = 1000.0f;
    // Search sizes accepted from the parameters, mm: the cluster tolerance and a radius filter's radius. Neighbour
    // counts accepted: a statistical filter's Nr_K (at least 1), a normal filter's KN_normal (at least 3, a plane
    // needs them), a radius filter's min_size (at least 0). Within the types' range but beyond these, one frame's
    // searches would run for hours; no real frame needs more.
    static constexpr float kMinSearchSize = 0.01f;
    static constexpr float kMaxSearchSize = 2000.0f; // twice the largest voxel edge: the default tolerance
    static constexpr std::int32_t kMaxNeighbourCount = 500;
    // Largest projector image accepted from the parameters; a larger one would come from an absurd resolution.
    static constexpr long long kMaxProjectorPixels = 4096LL * 4096LL;
    static constexpr int kMaxProjectorSide = 16384;

    bool ready = false;
    std::vector<std::string> filter_texts;
    std::int32_t min_size = 64;
    float tolerance = 10.0f;
    std::int32_t install_height = 1000;
    std::int32_t pose_compute_method = 0;
    std::int32_t sort_method = 0;
    tarNel::ColorCloudPtr downsampled_cloud;
    tarNel::ColorCloudPtr aoi_cloud;
    std::vector<pcl::PointIndices> clusters;
    std::shared_ptr<tarNel::SegmentEuclidean> segmenter;
    std::vector<std::string> reasons;
    std::int32_t project_type = 1;
    float pixel_mm = -1.0f;
    bool show_bbox = true;
    bool show_outlier = true;
    bool show_segments = true;
    bool run_segment = false;
    cv::Point text_origin{8, 24};
    nlohmann::json params;
    std::int32_t preview_step = -1;
    // Wall time of each step of the last run, in the order run, milliseconds: where a frame's time goes.
    std::vector<std::pair<std::string, double>> stage_ms;

    static const std::vector<cv::Scalar> random_colors_;

protected:
    using Clock = std::chrono::steady_clock;
    // Adds a stage that ran from `since` until now to stage_ms; returns now.
    Clock::time_point noteStage(const std::string &stage, Clock::time_point since);
    void runPipeline();
    // The two halves of updatePara: the document's keys, then the projector they describe.
    void readParameters(const std::string &json_text);
    void rebuildProjector();

private:
    void readRigidPart(const char *key, Eigen::Vector3f &value);
    void runFilters();
    void logReasons() const;
};

} // namespace trivance
