#include "handeye/HandEyeResult.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace rq6handeye {

namespace {

// R = Rz(a)·Ry(b)·Rx(c) with a in [0, π] and b, c in [−π, π]: the ranges that Eigen 3.4's eulerAngles(2, 1, 0)
// gives, written out here because the reports and every stored result depend on them and a later Eigen changes
// them.
Eigen::Vector3f zyxAngles(const Eigen::Matrix3f &m) {
    constexpr float kPi = 3.14159265358979323846f;
    float a = std::atan2(m(1, 0), m(0, 0));
    const float c2 = Eigen::Vector2f(m(2, 2), m(2, 1)).norm();
    float b;
    if (a < 0.0f) {
        a += kPi;
        b = std::atan2(-m(2, 0), -c2);
    } else {
        b = std::atan2(-m(2, 0), c2);
    }
    const float s1 = std::sin(a);
    const float c1 = std::cos(a);
    const float c = std::atan2(s1 * m(0, 2) - c1 * m(1, 2), c1 * m(1, 1) - s1 * m(0, 1));
    return {a, b, c};
}

} // namespace

std::array<float, 3> handEyeEulerDegrees(const Eigen::Matrix3f &rotation) {
    const Eigen::Vector3f zyx = zyxAngles(rotation);
    // + 0 turns a negative zero into zero, so that an untilted axis reads 0, never -0.
    std::array<float, 3> d{zyx[2] * 57.29578f + 0.0f, zyx[1] * 57.29578f + 0.0f, zyx[0] * 57.29578f + 0.0f};
    if (std::fabs(d[1]) > 45.0f) {
        d = {d[0] + 180.0f, 180.0f - d[1], d[2] + 180.0f};
        for (float &v : d)
            if (v > 180.0f) v -= 360.0f;
    }
    return d;
}

namespace {

nlohmann::ordered_json numbers(float a, float b, float c) {
    return nlohmann::ordered_json::array({double(a), double(b), double(c)});
}

nlohmann::ordered_json pose(const Eigen::Affine3f &transform) {
    const std::array<float, 3> r = handEyeEulerDegrees(transform.linear());
    const Eigen::Vector3f t = transform.translation();
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["R"] = numbers(r[0], r[1], r[2]);
    out["t"] = numbers(t.x(), t.y(), t.z());
    return out;
}

} // namespace

std::string handEyeResultJson(const Eigen::Affine3f &cameraToRobot, const Eigen::Affine3f &toolTransform,
                              bool leftHanded) {
    nlohmann::ordered_json root = nlohmann::ordered_json::object();
    root["transf"] = pose(cameraToRobot);
    root["transf"]["is_lefthand"] = leftHanded;
    root["tool"] = pose(toolTransform);
    return root.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace rq6handeye
