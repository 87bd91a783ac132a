#pragma once
// A depth-camera-like scene for the render benchmarks: an organised grid of points on a rolling surface two to three
// metres away, with the usual few per cent of missing measurements at (0, 0, 0).
#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <cmath>
#include <cstddef>
#include <memory>

inline std::shared_ptr<pcl::PointCloud<pcl::PointXYZRGB>> sceneCloud(std::size_t points) {
    auto cloud = std::make_shared<pcl::PointCloud<pcl::PointXYZRGB>>();
    cloud->resize(points);
    const std::size_t columns = std::size_t(std::sqrt(double(points) * 1.25));
    for (std::size_t i = 0; i < points; ++i) {
        auto &p = cloud->points[i];
        const float u = float(i % columns), v = float(i / columns);
        if (i % 23 == 0) {
            p.x = p.y = p.z = 0;
        } else {
            p.x = (u - columns / 2.0f) * 2.5f;
            p.y = (v - points / columns / 2.0f) * 2.5f;
            p.z = 2500 + 300 * std::sin(p.x / 400) * std::cos(p.y / 300);
        }
        p.r = std::uint8_t(i * 7), p.g = std::uint8_t(i * 13), p.b = std::uint8_t(i * 29);
    }
    return cloud;
}
