#pragma once
// The abstract detector: an input cloud, the results of the last run, inspection output, the rigid transform applied
// to the input, the box of interest and the debug settings.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <Eigen/Core>
#include <Eigen/Geometry>
#include <opencv2/core.hpp>

#include "pointcloud/Types.h"

namespace tarNel {
class CloudProject;
}

namespace trivance {

class DetectBase {
public:
    DetectBase();
    virtual ~DetectBase();

    virtual void init(const std::string &text);
    virtual void updatePara(const std::string &json_text);
    virtual void run() = 0;
    virtual std::int32_t getResult() const;
    virtual std::int32_t getResult(std::vector<Eigen::Affine3f> &poses) const;
    virtual void getResultCloud(pcl::PointCloud<pcl::PointXYZRGB> &cloud) const;
    virtual cv::Mat getResultImage();

    // Empties the input, the inspection output and the results.
    void reset();
    // Rotation from the Euler angles R (degrees), translation t; stored into `transform`.
    Eigen::Affine3f getTransform();

    std::string name;
    std::int32_t result_code = -100;
    std::vector<Eigen::Affine3f> results;
    cv::Mat result_image;
    tarNel::ColorCloudPtr input_cloud;
    tarNel::ColorCloudPtr result_cloud;
    std::shared_ptr<tarNel::CloudProject> projector;
    Eigen::Vector3f R = Eigen::Vector3f::Zero();
    Eigen::Vector3f t = Eigen::Vector3f::Zero();
    Eigen::Affine3f transform = Eigen::Affine3f::Identity();
    std::int32_t work_id = -1;
    std::int32_t step = 1;
    Eigen::Vector4i rect = Eigen::Vector4i::Zero();
    float leafsize = 4.0f;
    bool merge_object = false;
    bool Out_Range_detection = false;
    Eigen::Vector4f box_actual_min{-2000.0f, -2000.0f, 0.0f, 1.0f};
    Eigen::Vector4f box_actual_max{2000.0f, 2000.0f, 4000.0f, 1.0f};
    Eigen::Vector4f box_min{-2000.0f, -2000.0f, 0.0f, 1.0f};
    Eigen::Vector4f box_max{2000.0f, 2000.0f, 4000.0f, 1.0f};
    std::int32_t debug_level = 0;
    std::string debug_dir = "./debug";
    std::string version_tag;
};

} // namespace trivance
