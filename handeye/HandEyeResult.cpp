#include "handeye/HandEyeResult.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace rq6handeye {

std::array<float, 3> handEyeEulerDegrees(const Eigen::Matrix3f &rotation) {
    const Eigen::Vector3f zyx = rotation.eulerAngles(2, 1, 0);
    std::array<float, 3> d{zyx[2] * 57.29578f, zyx[1] * 57.29578f, zyx[0] * 57.29578f};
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
