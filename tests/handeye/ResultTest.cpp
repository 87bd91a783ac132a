/*
 * Checks how a solved transform is turned into Euler angles and into the JSON result text.
 * Rotations are built from known angles, decomposed and rebuilt, so both the chosen angle set and
 * the rotation itself are compared. The JSON is checked as raw text for order and number format,
 * then parsed again for its values.
 */
#include "handeye/HandEyeResult.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>

using namespace rq6handeye;

namespace {

// Radians in one degree, pi / 180.
constexpr float kDeg = 0.017453292519943295f;

// The product is Rz * Ry * Rx, so the x turn acts on a vector first. The arguments run z, y, x
// while the decomposed angles run Rx, Ry, Rz, which is why callers pass them back in reverse.
Eigen::Matrix3f zyx(float rzDeg, float ryDeg, float rxDeg) {
    return (Eigen::AngleAxisf(rzDeg * kDeg, Eigen::Vector3f::UnitZ()) *
            Eigen::AngleAxisf(ryDeg * kDeg, Eigen::Vector3f::UnitY()) *
            Eigen::AngleAxisf(rxDeg * kDeg, Eigen::Vector3f::UnitX()))
        .toRotationMatrix();
}

} // namespace

TEST(HandEyeResult, EulerAnglesKeepSmallPitches) {
    // A pitch of 5 degrees stays as it is, but 60 is past 45 and takes the other angle set of the
    // same rotation: (0 + 180, 180 - 60, 0 + 180) = (180, 120, 180).
    const struct {
        const char *name;
        Eigen::Matrix3f rotation;
        std::array<float, 3> expected; // Rx, Ry, Rz
    } cases[] = {
        {"30 about z", zyx(30, 0, 0), {0, 0, 30}},
        {"-30 about z", zyx(-30, 0, 0), {0, 0, -30}},
        {"looking down", zyx(-90, 5, -175), {-175, 5, -90}},
        {"60 about y", zyx(0, 60, 0), {180, 120, 180}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto angles = handEyeEulerDegrees(c.rotation);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(angles[static_cast<std::size_t>(i)], c.expected[static_cast<std::size_t>(i)], 1e-3f);
        // Whatever the set, it is the same rotation.
        EXPECT_TRUE(zyx(angles[2], angles[1], angles[0]).isApprox(c.rotation, 1e-5f));
    }
}

TEST(HandEyeResult, JsonHasTheTransformThenTheTool) {
    Eigen::Affine3f camera = Eigen::Affine3f::Identity();
    camera.linear() = zyx(30, 0, 0);
    camera.translation() = Eigen::Vector3f(0.1f, -2.0f, 1500.0f);
    Eigen::Affine3f tool = Eigen::Affine3f::Identity();
    // JSON has no NaN, and nlohmann's writer puts null in its place, which the parsed document is
    // asked for below.
    tool.translation().x() = std::numeric_limits<float>::quiet_NaN();
    const std::string text = handEyeResultJson(camera, tool, true);
    EXPECT_LT(text.find("\"transf\""), text.find("\"tool\""));
    EXPECT_LT(text.find("\"R\""), text.find("\"t\""));
    EXPECT_LT(text.find("\"t\""), text.find("\"is_lefthand\""));
    // The float 0.1f is widened to double before it is written, so its digits show the
    // single-precision value and not 0.1.
    EXPECT_NE(text.find("0.10000000149011612"), std::string::npos);
    EXPECT_NE(text.find("-2.0,"), std::string::npos);
    EXPECT_NE(text.find("\n  \"transf\": {\n    \"R\": [\n      "), std::string::npos) << text;
    const auto doc = nlohmann::json::parse(text);
    EXPECT_TRUE(doc["transf"]["is_lefthand"].get<bool>());
    EXPECT_NEAR(doc["transf"]["R"][2].get<double>(), 30.0, 1e-3);
    EXPECT_TRUE(doc["tool"]["t"][0].is_null());
    EXPECT_EQ(doc["tool"]["t"][1].get<double>(), 0.0);
}
