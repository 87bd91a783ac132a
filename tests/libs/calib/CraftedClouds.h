#pragma once
// Small hand-made clouds for the detector tests: flat grids with holes, posed anywhere.
#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include <Eigen/Geometry>
#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

namespace calibtest {

using Cloud = pcl::PointCloud<pcl::PointXYZRGB>;

struct Disc {
    Eigen::Vector2f centre;
    float radius;
};

// A flat length x width grid in its x-y plane, centred on the origin, `spacing` apart, minus the discs, then moved
// by pose. With jitter, each point moves by up to that much in x and y (the same for the same arguments).
inline Cloud::Ptr flatGrid(float length, float width, float spacing, const std::vector<Disc> &holes = {},
                           const Eigen::Affine3f &pose = Eigen::Affine3f::Identity(), float jitter = 0.0f) {
    Cloud::Ptr cloud(new Cloud);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> shake(-jitter, jitter);
    for (float gy = -width * 0.5f; gy <= width * 0.5f + 1e-3f; gy += spacing) {
        for (float gx = -length * 0.5f; gx <= length * 0.5f + 1e-3f; gx += spacing) {
            const float x = jitter > 0.0f ? std::clamp(gx + shake(rng), -length * 0.5f, length * 0.5f) : gx;
            const float y = jitter > 0.0f ? std::clamp(gy + shake(rng), -width * 0.5f, width * 0.5f) : gy;
            bool in_hole = false;
            for (const Disc &d : holes) in_hole = in_hole || (Eigen::Vector2f(x, y) - d.centre).norm() < d.radius;
            if (in_hole) continue;
            const Eigen::Vector3f p = pose * Eigen::Vector3f(x, y, 0.0f);
            pcl::PointXYZRGB pt;
            pt.x = p.x();
            pt.y = p.y();
            pt.z = p.z();
            pt.r = pt.g = pt.b = 200;
            pt.a = 255;
            cloud->push_back(pt);
        }
    }
    return cloud;
}

inline Eigen::Affine3f at(float x, float y, float z, float tilt_deg_about_x = 0.0f) {
    Eigen::Affine3f pose = Eigen::Affine3f::Identity();
    pose.translate(Eigen::Vector3f(x, y, z));
    pose.rotate(Eigen::AngleAxisf(tilt_deg_about_x * static_cast<float>(M_PI) / 180.0f, Eigen::Vector3f::UnitX()));
    return pose;
}

// Hole discs of the board of the default parameters (radius 80, legs 300 and 400), right angle at the lower left.
inline std::vector<Disc> boardHoles(float radius = 80.0f, float leg_x = 300.0f, float leg_y = 400.0f) {
    return {{{-leg_x / 2, -leg_y / 2}, radius}, {{leg_x / 2, -leg_y / 2}, radius}, {{-leg_x / 2, leg_y / 2}, radius}};
}

inline void append(Cloud &to, const Cloud &from) {
    to += from;
}

} // namespace calibtest
