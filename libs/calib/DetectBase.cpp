/*
 * Gives detectors their common behaviour around the run() they supply: configuration hooks that do
 * nothing by default, results handed out as copies, and one rigid transform built from R and t.
 */
#include "calib/DetectBase.h"

#include <cmath>

#include <pcl/common/io.h>

#include "pointcloud/CloudHelpers.h"

namespace trivance {

DetectBase::DetectBase()
    : input_cloud(new pcl::PointCloud<pcl::PointXYZRGB>)
    , result_cloud(new pcl::PointCloud<pcl::PointXYZRGB>)
    , version_tag(std::string("v0.0.1@") + __DATE__) {
    reset();
}

DetectBase::~DetectBase() = default;

void DetectBase::init(const std::string &) {}

void DetectBase::updatePara(const std::string &) {}

std::int32_t DetectBase::getResult() const {
    return result_code;
}

std::int32_t DetectBase::getResult(std::vector<Eigen::Affine3f> &poses) const {
    if (&poses != &results) poses = results;
    return result_code;
}

void DetectBase::getResultCloud(pcl::PointCloud<pcl::PointXYZRGB> &cloud) const {
    pcl::copyPointCloud(*result_cloud, cloud);
}

cv::Mat DetectBase::getResultImage() {
    // The clone owns its pixels; a plain cv::Mat copy would share them with result_image.
    return result_image.total() > 0 ? result_image.clone() : cv::Mat();
}

void DetectBase::reset() {
    // Fresh clouds replace the old ones, so whoever still holds an old pointer keeps its points.
    input_cloud.reset(new pcl::PointCloud<pcl::PointXYZRGB>);
    result_cloud.reset(new pcl::PointCloud<pcl::PointXYZRGB>);
    result_image = cv::Mat();
    results.clear();
    result_code = -100;
}

Eigen::Affine3f DetectBase::getTransform() {
    const double k = M_PI / 180.0;
    transform = Eigen::Affine3f::Identity();
    // k turns degrees into radians: an angle of 90 goes in as about 1.5708.
    transform.linear() =
        tarNel::fromEulers(static_cast<float>(R.x() * k), static_cast<float>(R.y() * k), static_cast<float>(R.z() * k));
    transform.translation() = t;
    return transform;
}

} // namespace trivance
