// The window's side of the multi-camera calibration without a window: cached extrinsics as matrices, the thinning
// of clouds for ICP and the quick alignment with its refusals.
#include "calibration/QuickAlignment.h"

#include "app/PoseConversions.h"

#include <pcl/common/transforms.h>
#include <pcl/point_cloud.h>
#include <pcl/point_types.h>
#include "PlainIcp.h"

#include <Eigen/Geometry>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace rq6ui;

namespace {

constexpr double kPi = 3.14159265358979323846;

tarNel::ColorCloudPtr cloudOf(std::size_t n, float value = 1.0f) {
    auto cloud = std::make_shared<tarNel::ColorCloud>();
    cloud->points.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        cloud->points[i].x = value + static_cast<float>(i);
        cloud->points[i].y = value;
        cloud->points[i].z = value;
    }
    cloud->width = static_cast<std::uint32_t>(n);
    cloud->height = 1;
    return cloud;
}

// A scene with structure in every direction: three walls and a box, in mm, about 2 m in front of the camera.
tarNel::ColorCloudPtr sceneCloud() {
    auto cloud = std::make_shared<tarNel::ColorCloud>();
    std::mt19937 random(7);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    const auto add = [&](float x, float y, float z) {
        pcl::PointXYZRGB p;
        p.x = x;
        p.y = y;
        p.z = z;
        cloud->points.push_back(p);
    };
    for (int i = 0; i < 4000; ++i) {
        add(-800 + 1600 * u(random), -600 + 1200 * u(random), 2000);      // back wall
        add(-800, -600 + 1200 * u(random), 1200 + 800 * u(random));        // left wall
        add(-800 + 1600 * u(random), 600, 1200 + 800 * u(random));         // floor
        add(-100 + 300 * u(random), -200 + 250 * u(random), 1700);         // box front
        add(200, -200 + 250 * u(random), 1700 + 300 * u(random));          // box side
    }
    cloud->width = static_cast<std::uint32_t>(cloud->points.size());
    cloud->height = 1;
    return cloud;
}

Eigen::Matrix4f asEigen(const CalibrationMatrix &m) {
    Eigen::Matrix4f out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out(r, c) = m[r * 4 + c];
    return out;
}

} // namespace

TEST(ExtrinsicToMatrix, ReadsTheWireUnitAndFallsBackToTheIdentity) {
    const CalibrationMatrix identity = identityCalibrationMatrix();
    EXPECT_EQ(extrinsicToMatrix({0, 0, 0, 0, 0}, 0), identity);
    EXPECT_EQ(extrinsicToMatrix({1, 2, 3, std::numeric_limits<float>::quiet_NaN(), 0, 0}, 0), identity);
    EXPECT_EQ(extrinsicToMatrix({1, 2, std::numeric_limits<float>::infinity(), 0, 0, 0}, 0), identity);
    EXPECT_FALSE(extrinsicIsUsable({0, 0, 0, 0, 0}));
    EXPECT_TRUE(extrinsicIsUsable({0, 0, 0, 0, 0, 0, std::numeric_limits<float>::quiet_NaN()}));

    // R = Rz·Ry·Rx against Eigen's own composition, in degrees and in radians on the wire.
    const float rx = 10, ry = -25, rz = 70;
    const Eigen::Matrix3d expected = (Eigen::AngleAxisd(rz * kPi / 180, Eigen::Vector3d::UnitZ()) *
                                      Eigen::AngleAxisd(ry * kPi / 180, Eigen::Vector3d::UnitY()) *
                                      Eigen::AngleAxisd(rx * kPi / 180, Eigen::Vector3d::UnitX()))
                                         .toRotationMatrix();
    for (int unit : {0, 1}) {
        const std::vector<float> v = poseToVector(Pose6{100, -200, 300, rx, ry, rz}, unit);
        const CalibrationMatrix m = extrinsicToMatrix(v, unit);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(m[r * 4 + c], expected(r, c), 1e-5) << unit << r << c;
        EXPECT_FLOAT_EQ(m[3], 100);
        EXPECT_FLOAT_EQ(m[7], -200);
        EXPECT_FLOAT_EQ(m[11], 300);
        EXPECT_EQ(m[12], 0);
        EXPECT_EQ(m[15], 1);
    }
}

TEST(ThinCloudForAlignment, StrideAndFiniteness) {
    EXPECT_TRUE(thinCloudForAlignment(nullptr)->points.empty());
    EXPECT_EQ(thinCloudForAlignment(cloudOf(36000))->points.size(), 18000u);
    EXPECT_EQ(thinCloudForAlignment(cloudOf(35999))->points.size(), 35999u);
    EXPECT_EQ(thinCloudForAlignment(cloudOf(54000))->points.size(), 18000u);

    auto cloud = cloudOf(10, 0.0f);
    cloud->points[0].x = cloud->points[0].y = cloud->points[0].z = 0; // the origin stays
    cloud->points[3].z = std::numeric_limits<float>::quiet_NaN();
    cloud->points[5].x = std::numeric_limits<float>::infinity();
    const auto thin = thinCloudForAlignment(cloud);
    ASSERT_EQ(thin->points.size(), 8u);
    EXPECT_EQ(thin->points[0].x, 0);
    EXPECT_EQ(thin->width, 8u);
    EXPECT_EQ(thin->height, 1u);
    EXPECT_FALSE(thin->is_dense);
}

TEST(QuickAlignClouds, RefusalsLeaveTheOutputAsTheyFindIt) {
    CalibrationMatrixMap out{{5, identityCalibrationMatrix()}};
    QString message;
    EXPECT_FALSE(quickAlignClouds({{1, cloudOf(100)}}, 0, out, message));
    EXPECT_EQ(message, QStringLiteral("基准相机没有有效点云"));
    EXPECT_FALSE(quickAlignClouds({{0, std::make_shared<tarNel::ColorCloud>()}}, 0, out, message));
    EXPECT_EQ(message, QStringLiteral("基准相机没有有效点云"));
    EXPECT_FALSE(quickAlignClouds({{0, cloudOf(29)}, {1, cloudOf(100)}}, 0, out, message));
    EXPECT_EQ(message, QStringLiteral("基准相机点云数量不足"));
    EXPECT_EQ(out.count(5), 1u);

    // 30 points pass the reference's count; camera 2 with 29 fails after camera 1 was aligned.
    message.clear();
    EXPECT_FALSE(quickAlignClouds({{0, cloudOf(30)}, {1, cloudOf(30)}, {2, cloudOf(29)}}, 0, out, message));
    EXPECT_EQ(message, QStringLiteral("相机 #2 点云数量不足"));
    EXPECT_EQ(out.count(5), 0u);
    EXPECT_EQ(out.at(0), identityCalibrationMatrix());
    EXPECT_EQ(out.count(1), 1u);
}

TEST(QuickAlignClouds, IdenticalCloudsGiveTheIdentity) {
    const auto scene = sceneCloud();
    CalibrationMatrixMap out;
    QString message;
    ASSERT_TRUE(quickAlignClouds({{0, scene}, {1, scene}}, 0, out, message)) << message.toStdString();
    EXPECT_EQ(out.at(0), identityCalibrationMatrix());
    // Rotation and translation apart: the translation is in millimetres, and a float sum over a scene a metre away
    // rounds to a few ten-thousandths of one, more or less on each CPU.
    const Eigen::Matrix4f m = asEigen(out.at(1));
    const Eigen::Matrix3f rotation = m.topLeftCorner(3, 3);
    EXPECT_TRUE(rotation.isApprox(Eigen::Matrix3f::Identity(), 1e-5f)) << m;
    EXPECT_LT(m.col(3).head(3).norm(), 0.01f) << m;
    EXPECT_EQ(m.row(3), Eigen::RowVector4f(0, 0, 0, 1)) << m;
}

TEST(QuickAlignClouds, RecoversAMovedCopyInRowMajorOrder) {
    const auto scene = sceneCloud();
    // Camera 1 sees the scene moved by T; its matrix must map it back, i.e. come out as T⁻¹.
    Eigen::Affine3f moved = Eigen::Affine3f::Identity();
    moved.translate(Eigen::Vector3f(50.0f, 0.0f, 0.0f));
    moved.rotate(Eigen::AngleAxisf(static_cast<float>(3.0 * kPi / 180.0), Eigen::Vector3f::UnitY()));
    auto copy = std::make_shared<tarNel::ColorCloud>();
    pcl::transformPointCloud(*scene, *copy, moved);
    CalibrationMatrixMap out;
    QString message;
    ASSERT_TRUE(quickAlignClouds({{0, scene}, {1, copy}}, 0, out, message)) << message.toStdString();
    const Eigen::Matrix4f found = asEigen(out.at(1));
    const Eigen::Matrix4f expected = moved.inverse().matrix();
    EXPECT_LT((found.block<3, 1>(0, 3) - expected.block<3, 1>(0, 3)).norm(), 1.0f);
    const Eigen::Matrix3f rest = found.block<3, 3>(0, 0) * expected.block<3, 3>(0, 0).transpose();
    const double angle = Eigen::AngleAxisf(rest).angle() * 180.0 / kPi;
    EXPECT_LT(angle, 0.1);
    EXPECT_EQ(out.at(1)[12], 0.0f);
    EXPECT_EQ(out.at(1)[15], 1.0f);
}

// The alignment is ICP with PCL's steps and the fixed settings (80 iterations, 1200 mm, 1e-6) on the thinned points:
// two cameras against one reference land where plain PCL ICP so set up lands, element for element. Any faster search
// has to keep this.
TEST(QuickAlignClouds, MatchesPlainIcpOnTheSamePoints) {
    const auto scene = sceneCloud();
    std::map<int, tarNel::ColorCloudPtr> clouds{{0, scene}};
    for (int camera : {1, 2}) {
        Eigen::Affine3f moved = Eigen::Affine3f::Identity();
        moved.translate(Eigen::Vector3f(40.0f * camera, -15.0f, 10.0f));
        moved.rotate(Eigen::AngleAxisf(static_cast<float>(2.0 * camera * kPi / 180.0), Eigen::Vector3f(0, 1, 0.3f).normalized()));
        auto copy = std::make_shared<tarNel::ColorCloud>();
        pcl::transformPointCloud(*scene, *copy, moved);
        clouds[camera] = copy;
    }
    CalibrationMatrixMap out;
    QString message;
    ASSERT_TRUE(quickAlignClouds(clouds, 0, out, message)) << message.toStdString();
    for (int camera : {1, 2}) {
        rq6test::PlainIcpSettings settings;
        settings.maxCorrespondenceDistance = 1200.0;
        settings.transformationEpsilon = 1e-6;
        settings.maxIterations = 80;
        pcl::PointCloud<pcl::PointXYZ> aligned;
        const rq6test::PlainIcpRun run =
            rq6test::plainIcp(thinCloudForAlignment(clouds.at(camera)), thinCloudForAlignment(scene), settings, aligned);
        ASSERT_TRUE(run.converged);
        const Eigen::Matrix4f plain = run.transform;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(out.at(camera)[r * 4 + c], plain(r, c), r < 3 && c == 3 ? 1e-3 : 1e-6)
                    << "camera " << camera << " element " << r << c;
    }
}
