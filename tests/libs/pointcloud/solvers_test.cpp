// Lines, planes and plane fits; the rigid and hand-eye solvers and their result file.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "SyntheticClouds.h"
#include "TempDir.h"
#include "pointcloud/Calibration.h"
#include "pointcloud/Geometry3D.h"

namespace fs = std::filesystem;
using Eigen::Affine3f;
using Eigen::Vector3f;
using testfs::TempDir;
using testfs::WorkIn;
using Poses = std::vector<Affine3f>;

namespace {

// Builds inputs from a known answer and checks that the geometry and calibration code gives that
// answer back within a tolerance. Small helpers make rigid poses and measure how far two of them
// differ in angle and in shift. The solvers report on stdout and save into the working directory,
// so their tests capture the output, take the file name from it and read that file back from a
// temporary directory. Random data come from generators with fixed seeds. Degenerate input is
// checked by the exact message printed and the neutral value returned.
std::string readFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // A file that cannot be opened adds nothing to the stream, so the caller gets an empty string
    // and its comparison fails instead of throwing.
    text << in.rdbuf();
    return text.str();
}

// The file named by the solver's "Saved at" line, or an empty name.
std::string savedName(const std::string &out) {
    std::smatch m;
    // The greedy group runs to the last full stop before the line end, so "Saved at x_H.txt."
    // yields "x_H.txt" with its extension but without the sentence's own stop.
    return std::regex_search(out, m, std::regex("Calibration Finished\\. Saved at (.+)\\.\\n")) ? m[1].str() : "";
}

// Maps p to R * p + translation. The axis may have any length but zero, since it is normalised
// here; the angle is in radians.
Affine3f pose(const Vector3f &axis, float angle, const Vector3f &translation) {
    Affine3f t = Affine3f::Identity();
    t.linear() = Eigen::AngleAxisf(angle, axis.normalized()).toRotationMatrix();
    t.translation() = translation;
    return t;
}

float rotationBetween(const Affine3f &a, const Affine3f &b) {
    // The transpose inverts a rotation, so the product is the turn left over between the two. Its
    // angle lies in 0 to pi and has no sign, which lets callers check an upper bound alone.
    return Eigen::AngleAxisf(a.linear().transpose() * b.linear()).angle();
}

float translationBetween(const Affine3f &a, const Affine3f &b) {
    return (a.translation() - b.translation()).norm();
}

// Robot flange poses turning about different axes.
Poses robotPoses(int count, std::mt19937 &rng) {
    // Draws in -1 to 1 give turns of 0.2 to 0.8 radians, so no pose is close to unrotated, and
    // heights of 400 to 800.
    std::uniform_real_distribution<float> unit(-1.f, 1.f);
    Poses poses;
    for (int i = 0; i < count; ++i)
        poses.push_back(pose({unit(rng), unit(rng), unit(rng)}, 0.2f + 0.6f * std::fabs(unit(rng)),
                             {400 * unit(rng), 400 * unit(rng), 600 + 200 * unit(rng)}));
    return poses;
}

// A small random rotation and shift, as a camera's pose estimate carries.
Affine3f jitter(std::mt19937 &rng, float angle, float shift) {
    std::normal_distribution<float> n(0.f, 1.f);
    // Both arguments are standard deviations, not limits: a draw of 2 doubles the angle, and a
    // negative one turns the other way.
    return pose({n(rng), n(rng), n(rng)}, angle * n(rng), shift * Vector3f(n(rng), n(rng), n(rng)));
}

} // namespace

TEST(Line3D, DistanceProjectionAndFlip) {
    // The default line behaves as the x axis: (5, 0, 0) lies on it and (3, 4, 0) is 4 away.
    tarNel::Line3D line;
    EXPECT_TRUE(line.onLine({5, 0, 0}));
    EXPECT_FALSE(line.onLine({0, 1, 0}));
    EXPECT_FLOAT_EQ(line.distance({3, 4, 0}), 4.f);

    tarNel::Line3D tilted({1, 2, 3}, Vector3f(0, 0.6f, 0.8f));
    tilted.flip();
    EXPECT_EQ(tilted.direction, Vector3f(0, -0.6f, -0.8f));
    tilted.flip();
    EXPECT_EQ(tilted.direction, Vector3f(0, 0.6f, 0.8f));
    // From the line's point the offset is (6, 0.6, 0.8). Its dot product with the direction is
    // 0.36 + 0.64 = 1, so the foot is one direction vector along and the 6 in x drops out.
    EXPECT_TRUE(tilted.projectOnto({7, 2.6f, 3.8f}).isApprox(Vector3f(1, 2.6f, 3.8f)));

    // A direction of length 2 is not normalised: the parameter grows with its squared length.
    const tarNel::Line3D doubled({0, 0, 0}, {2, 0, 0});
    // The parameter is 3 * 2 = 6, and 6 * (2, 0, 0) gives 12 where a unit direction would give 3.
    EXPECT_TRUE(doubled.projectOnto({3, 1, 0}).isApprox(Vector3f(12, 0, 0)));
}

TEST(Plane, ConstructorsDistancesAndProjection) {
    std::mt19937 rng(1);
    std::normal_distribution<float> n(0.f, 3.f);
    for (int i = 0; i < 5; ++i) {
        const Vector3f normal(n(rng), n(rng), n(rng)), p(n(rng), n(rng), n(rng));
        tarNel::Plane plane(normal, p);
        EXPECT_NEAR(plane.signedDistance(p), 0.f, 1e-4f);
    }
    tarNel::Plane coefficients(Eigen::Vector4f(0, 0, 2, -4));
    EXPECT_EQ(coefficients.normal, Vector3f(0, 0, 2));
    EXPECT_EQ(coefficients.offset, -4.f);
    // Coefficients are kept unscaled, so the value is 2 * 5 - 4 = 6 although the point is 3 away
    // from the plane z = 2. It is a true distance only for a unit normal.
    EXPECT_FLOAT_EQ(coefficients.signedDistance({1, 1, 5}), 6.f);

    const tarNel::Plane z2(Vector3f(0, 0, 1), -2.f);
    // The signed distance is 9 - 2 = 7, and moving back 7 along the normal lands on z = 2.
    EXPECT_TRUE(z2.projectOnto({3, 4, 9}).isApprox(Vector3f(3, 4, 2)));
    // A zero normal marks a plane that was not set; the failed fits below leave the same state.
    const tarNel::Plane none;
    EXPECT_EQ(none.normal, Vector3f::Zero());
    EXPECT_EQ(none.offset, 0.f);
}

TEST(Plane, LeastSquaresRegressionOfZ) {
    // Corners of a square patch of z = 2x + 1.
    const std::vector<Vector3f> square = {{0, 0, 1}, {1, 0, 3}, {1, 1, 3}, {0, 1, 1}};
    testing::internal::CaptureStdout();
    tarNel::Plane fitted(square, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    const Vector3f expected = Vector3f(-2, 0, 1).normalized();
    EXPECT_TRUE(fitted.normal.isApprox(expected));
    // The fitted plane passes through the centroid (0.5, 0.5, 2), which makes the offset -1 /
    // sqrt(5), about -0.447.
    EXPECT_NEAR(fitted.offset, -expected.dot(Vector3f(0.5f, 0.5f, 2)), 1e-6f);

    struct Case {
        std::vector<Vector3f> points;
        std::string out;
    };
    // In the first case every x is 2, so the points stand in a vertical plane, z cannot be written
    // as a function of x and y, and the determinant is 0. The second has too few points.
    const Case degenerate[] = {
        {{{2, 0, 1}, {2, 1, 5}, {2, 3, 2}, {2, 7, 7}}, "[Warning] Input Cloud has singularities. Det: 0.000000.\n"},
        {{{0, 0, 0}, {1, 1, 1}}, "At least 3 point need to plane fitting.\n"},
    };
    for (const Case &c : degenerate) {
        testing::internal::CaptureStdout();
        tarNel::Plane plane(c.points, 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
        EXPECT_EQ(plane.normal, Vector3f::Zero());
        EXPECT_EQ(plane.offset, 0.f);
    }
}

TEST(PlaneFitting, RobustFitOfAPatch) {
    testing::internal::CaptureStdout();
    const Eigen::VectorXf two = tarNel::planeFitting(synthetic::xyzCloudOf({{0, 0, 0}, {1, 1, 1}}), 0.1f, true);
    // A null cloud is counted as 0 points and gets the same fallback as a cloud that is too small.
    const Eigen::VectorXf absent = tarNel::planeFitting(tarNel::XyzCloudPtr(), 0.1f, true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Warning: Not Enough Points: 2.\nWarning: Not Enough Points: 0.\n");
    Eigen::VectorXf fallback(6);
    fallback << 0, 0, 1, 0, 0, 0;
    EXPECT_EQ(two, fallback);
    EXPECT_EQ(absent, fallback);

    // A flat patch at z = 5 with a few points far off it.
    std::vector<Vector3f> flat;
    for (int i = 0; i < 20; ++i)
        for (int j = 0; j < 20; ++j) flat.emplace_back(0.5f * i, 0.5f * j, 5.f);
    // These two would pull a plain average of the heights to 2020 / 402, about 5.02, which the
    // tolerances below reject, so both modes have to leave them out.
    flat.emplace_back(3, 3, 40);
    flat.emplace_back(1, 7, -20);
    for (const bool ransac : {true, false}) {
        const Eigen::VectorXf r = tarNel::planeFitting(flat, 0.05f, ransac);
        ASSERT_EQ(r.size(), 6);
        EXPECT_NEAR(r[0], 0.f, 1e-5f);
        EXPECT_NEAR(r[1], 0.f, 1e-5f);
        EXPECT_NEAR(std::fabs(r[2]), 1.f, 1e-5f);
        // The normal may point either way. On the plane r[2] * 5 + r[3] = 0, so the offset is -5
        // for an upward normal and 5 for a downward one.
        EXPECT_NEAR(r[3], -5.f * r[2], 1e-4f);
        EXPECT_FLOAT_EQ(r[4], 5.f);
        EXPECT_FLOAT_EQ(r[5], 5.f);
    }

    // Noisy data give the same answer every time, through either overload.
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> coordinate(-50.f, 50.f);
    std::normal_distribution<float> noise(0.f, 0.2f);
    std::vector<Vector3f> noisy;
    for (int i = 0; i < 2000; ++i) {
        const float x = coordinate(rng), y = coordinate(rng);
        noisy.emplace_back(x, y, 0.3f * x - 0.1f * y + 20 + noise(rng));
    }
    auto cloud = std::make_shared<tarNel::XyzCloud>();
    tarNel::convert2PointCloud(noisy, *cloud);
    for (const bool ransac : {true, false}) {
        const Eigen::VectorXf first = tarNel::planeFitting(noisy, 1.f, ransac);
        // The comparison is exact, so any random sampling in the fit must start from the same
        // state on each call, and both overloads must see the points in the same order.
        EXPECT_EQ(tarNel::planeFitting(cloud, 1.f, ransac), first);
        const Vector3f normal = first.head<3>().normalized();
        // The surface z = 0.3x - 0.1y + 20 has the normal (-0.3, 0.1, 1). A cosine above 0.9999
        // allows about 0.8 degrees of error, in either direction of the normal.
        EXPECT_GT(std::fabs(normal.dot(Vector3f(-0.3f, 0.1f, 1).normalized())), 0.9999f);
    }
}

TEST(RigidSolver, EveryEstimatorRecoversAKnownTransform) {
    const Affine3f truth = pose(Vector3f::UnitZ(), float(M_PI / 2), {10, 0, 0});
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> coordinate(-100.f, 100.f);
    std::normal_distribution<float> noise(0.f, 0.01f);
    std::vector<Vector3f> source, target;
    for (int i = 0; i < 30; ++i) {
        source.emplace_back(coordinate(rng), coordinate(rng), coordinate(rng));
        // The transform takes source to target: without noise (1, 0, 0) goes to (10, 1, 0).
        // Swapping the two lists would ask for the inverse.
        target.push_back(truth * source.back() + Vector3f(noise(rng), noise(rng), noise(rng)));
    }
    for (const auto method : {tarNel::SVD, tarNel::DUAL_QUATERNION, tarNel::LEVENBERG_MARQUARDT}) {
        testing::internal::CaptureStdout();
        const Affine3f found = tarNel::calibrateEyeToHand(source, target, method);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_LT(rotationBetween(found, truth), 1e-3f) << method;
        EXPECT_LT(translationBetween(found, truth), 0.02f) << method;
        // Searching backwards from position 0 can match only there, so this tests that the output
        // starts with the text.
        EXPECT_EQ(out.rfind("Estimated H: \n", 0), 0u) << out;
    }
    tarNel::XyzCloudPtr a(new tarNel::XyzCloud), b(new tarNel::XyzCloud);
    tarNel::convert2PointCloud(source, *a);
    tarNel::convert2PointCloud(target, *b);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(tarNel::calibrateByPCL(a, b, static_cast<tarNel::EstimateMethods>(5)).matrix().isIdentity());
    // The output is not checked, but the capture has to be ended before another can start.
    testing::internal::GetCapturedStdout();
}

TEST(RigidSolver, EyeInHandFromOneMark) {
    TempDir dir;
    // The result file is saved under a relative name, so the working directory must be the
    // temporary one before the solver runs. Being declared after dir, this object is also
    // destroyed before it.
    WorkIn work(dir.path());
    std::mt19937 rng(8);
    const Affine3f camera_in_flange = pose({0.2f, -1, 0.4f}, 0.7f, {30, -60, 120});
    const Vector3f mark(350, -120, 40);
    const Poses flanges = robotPoses(6, rng);
    std::vector<Vector3f> seen;
    // Each observation satisfies flange * camera_in_flange * seen = mark. The wanted transform
    // therefore maps each seen point to flange.inverse() * mark, which makes the problem a rigid
    // fit between two point lists.
    for (const Affine3f &flange : flanges) seen.push_back((flange * camera_in_flange).inverse() * mark);

    testing::internal::CaptureStdout();
    const Affine3f found = tarNel::calibrateEyeInHand(seen, flanges, mark, tarNel::SVD);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_LT(rotationBetween(found, camera_in_flange), 1e-3f);
    EXPECT_LT(translationBetween(found, camera_in_flange), 0.05f);
    // Poses are numbered from 0, so 5 is the last of the six. One printed decimal means the mark
    // must come back to within about 0.05.
    EXPECT_NE(out.find("Estimated mark of 5 (mm): [350.0, -120.0, 40.0] \n"), std::string::npos) << out;
    const std::string name = savedName(out);
    ASSERT_FALSE(name.empty()) << out;
    EXPECT_EQ(readFile(dir.path() / name).rfind("# Calibrated At " + name + "\n", 0), 0u);
}

TEST(RotationVector, HalfTurnsAndTheIdentity) {
    struct Case {
        Eigen::Matrix3f rotation;
        Vector3f vector;
    };
    const float pi = float(M_PI);
    // At a half turn the matrix is symmetric, so the axis cannot be read from the difference of
    // its off-diagonal terms. The cases put the axis on x, y and z and on mixed directions with
    // differing signs.
    const Case cases[] = {
        {Eigen::Matrix3f::Identity(), Vector3f::Zero()},
        {Eigen::Vector3f(1, -1, -1).asDiagonal(), {pi, 0, 0}},
        {Eigen::Vector3f(-1, 1, -1).asDiagonal(), {0, pi, 0}},
        {Eigen::Vector3f(-1, -1, 1).asDiagonal(), {0, 0, pi}},
        {Eigen::AngleAxisf(pi, Vector3f(1, 1, 0).normalized()).toRotationMatrix(), pi * Vector3f(1, 1, 0).normalized()},
        {Eigen::AngleAxisf(pi, Vector3f(1, -2, 2).normalized()).toRotationMatrix(),
         pi * Vector3f(1, -2, 2).normalized()},
        {Eigen::AngleAxisf(0.5f, Vector3f(0, 0.6f, 0.8f)).toRotationMatrix(), 0.5f * Vector3f(0, 0.6f, 0.8f)},
        // Orthonormalised first: a slightly scaled rotation gives the same vector.
        {1.001f * Eigen::AngleAxisf(1.2f, Vector3f::UnitX()).toRotationMatrix(), {1.2f, 0, 0}},
    };
    for (const Case &c : cases) {
        const Vector3f v = tarNel::rotationMatrixToVector(c.rotation);
        // A half turn about n is also one about -n.
        const bool same = (v - c.vector).norm() < 1e-4f || (c.vector.norm() > 3.f && (v + c.vector).norm() < 1e-4f);
        // Only the half turns, with length pi, pass the "> 3" test and may match with the opposite
        // sign; for the shorter vectors a flipped sign is an error.
        EXPECT_TRUE(same) << v.transpose() << " vs " << c.vector.transpose();
    }
}

TEST(HandEye, ExactPairsGiveTheKnownTransformAndTheResultFile) {
    TempDir dir;
    WorkIn work(dir.path());
    const Affine3f X = pose({1, 2, 3}, 0.9f, {50, -20, 300});
    // The rotation axes must not all be parallel, or the shift along the common axis would stay
    // undetermined. The last motion is a half turn, whose rotation vector may come out with either
    // sign.
    Poses A = {pose({1, 0, 0}, 0.5f, {10, 0, 5}), pose({0, 1, 0}, 0.8f, {0, -30, 10}),
               pose({0, 0.6f, 0.8f}, 1.1f, {5, 5, -40}), pose({1, 1, 1}, float(M_PI), {20, 0, 0})};
    Poses B;
    // From B = X^-1 * A * X follows A * X = X * B, so X solves every pair exactly.
    for (const Affine3f &a : A) B.push_back(X.inverse() * a * X);

    testing::internal::CaptureStdout();
    const Affine3f found = tarNel::sovleAXequalXB(A, B);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_LT(rotationBetween(found, X), 1e-5f);
    EXPECT_LT(translationBetween(found, X), 1e-3f);
    std::smatch error;
    const std::string first = out.substr(0, out.find('\n'));
    // The fraction is optional, so both "3e-05" and "1.2e-05" are captured without the stop that
    // ends the sentence.
    ASSERT_TRUE(std::regex_search(first, error, std::regex("^0 Dist Error: ([^.]+(\\.[0-9e-]+)?)\\. Rotation"))) << out;
    EXPECT_LT(std::stof(error[1].str()), 1e-3f);

    const std::string name = savedName(out);
    ASSERT_FALSE(name.empty()) << out;
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d-\d{3}_H\.txt)"))) << name;
    EXPECT_LT(out.find("Saved at"), out.find("H: ")); // the result is shown after the file exists
    const std::string text = readFile(dir.path() / name);
    std::ostringstream matrix;
    // Written with the stream's default precision, so a change in how the solver formats the
    // matrix breaks the comparison below.
    matrix << found.matrix();
    EXPECT_EQ(text, "# Calibrated At " + name + "\n" + matrix.str());
    EXPECT_NE(text.back(), '\n');
    // One line end after the heading and three between the four matrix rows; the last row has
    // none.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);
}

TEST(HandEye, NoisyPosesForBothArrangements) {
    std::mt19937 rng(21);
    const Affine3f X = pose({0.3f, -0.5f, 1}, 2.1f, {120, -80, 60});
    const Affine3f other = pose({1, 0.2f, 0}, 0.4f, {15, 25, 90}); // target on the flange, or fixed in the base
    for (const auto type : {tarNel::EYE_TO_HAND, tarNel::EYE_IN_HAND}) {
        SCOPED_TRACE(type);
        TempDir dir;
        WorkIn work(dir.path());
        Poses robot = robotPoses(10, rng);
        Poses camera;
        for (const Affine3f &r : robot) {
            // With the camera fixed, robot * other = X * camera; with the camera on the flange,
            // robot * X * camera = other. Each is solved for camera here. Combining two poses
            // cancels other, so the solver needs no knowledge of it.
            const Affine3f exact =
                type == tarNel::EYE_TO_HAND ? X.inverse() * r * other : X.inverse() * r.inverse() * other;
            camera.push_back(exact * jitter(rng, 0.0005f, 0.05f));
        }
        testing::internal::CaptureStdout();
        const Affine3f found = tarNel::calibrateHandEye(robot, camera, type);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_LT(rotationBetween(found, X), 0.003f);
        // Far looser than the 0.05 shift noise because angles act over a distance: 0.0005 radians
        // across 800 already moves a point by 0.4.
        EXPECT_LT(translationBetween(found, X), 2.f) << found.translation().transpose();
        EXPECT_EQ(out.rfind("Start to calibrate with 10 point-pairs.\n", 0), 0u);
        // Every two poses form one motion pair: 10 * 9 / 2 = 45.
        EXPECT_NE(out.find("Size of A & B Matrix: 45\n"), std::string::npos);
        // Comparing two booleans requires the listing of the pairs in one arrangement and forbids
        // it in the other.
        EXPECT_EQ(out.find("\n1 - \nA: ") != std::string::npos, type == tarNel::EYE_IN_HAND);
        EXPECT_FALSE(savedName(out).empty());
    }
}

TEST(HandEye, TooFewOrMismatchedPosesSolveNothing) {
    TempDir dir;
    WorkIn work(dir.path());
    std::mt19937 rng(3);
    Poses two = robotPoses(2, rng), three = robotPoses(3, rng), four = robotPoses(4, rng);
    Poses camera_two = two;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(tarNel::calibrateHandEye(two, camera_two, tarNel::EYE_TO_HAND).matrix().isIdentity());
    EXPECT_TRUE(tarNel::sovleAXequalXB(three, four).matrix().isIdentity());
    Poses none, none_either;
    EXPECT_TRUE(tarNel::sovleAXequalXB(none, none_either).matrix().isIdentity());
    const std::string out = testing::internal::GetCapturedStdout();
    // One message per call, in call order, shows that each call stopped at its own check.
    EXPECT_EQ(out, "At lease 3 point-pairs.\nA and B must be same size. \nNo motion pairs to calibrate with. \n");
    EXPECT_TRUE(fs::is_empty(dir.path()));

    Poses camera_three = three;
    testing::internal::CaptureStdout();
    tarNel::calibrateHandEye(three, camera_three, tarNel::EYE_TO_HAND);
    // Three poses are the fewest accepted and give 3 * 2 / 2 = 3 pairs. The transform itself is
    // not checked.
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Size of A & B Matrix: 3\n"), std::string::npos);
}

TEST(HandEyeResultFile, NameCarriesMilliseconds) {
    const auto when = std::chrono::system_clock::from_time_t(1700000000) + std::chrono::milliseconds(42);
    const std::string name = tarNel::handEyeResultName(when);
    // The date digits are left open so that the time zone does not matter, while 42 must be padded
    // to 042.
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d-042_H\.txt)"))) << name;
    EXPECT_NE(tarNel::handEyeResultName(when + std::chrono::milliseconds(1)), name);
}

TEST(HandEyeResultFile, NeverReplacesAFileOrFollowsALink) {
    TempDir dir;
    const Eigen::Matrix4f H = pose({0, 0, 1}, 0.5f, {1, 2, 3}).matrix();
    std::string error;
    ASSERT_TRUE(tarNel::saveHandEyeResult(dir.path().string(), "a_H.txt", H, error)) << error;
    std::ostringstream matrix;
    matrix << H;
    EXPECT_EQ(readFile(dir.path() / "a_H.txt"), "# Calibrated At a_H.txt\n" + matrix.str());
    EXPECT_EQ(fs::status(dir.path() / "a_H.txt").permissions() & fs::perms::others_write, fs::perms::none);

    // An older result of the same name stays as it was.
    std::ofstream(dir.path() / "old_H.txt") << "older result";
    EXPECT_FALSE(tarNel::saveHandEyeResult(dir.path().string(), "old_H.txt", H, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(readFile(dir.path() / "old_H.txt"), "older result");

    // A link planted under the name is neither followed nor replaced, dangling or not.
    std::ofstream(dir.path() / "victim") << "keep me";
    fs::create_symlink(dir.path() / "victim", dir.path() / "link_H.txt");
    // An existence check that follows links reports this name as free, and an ordinary open for
    // writing would create "nowhere" through it.
    fs::create_symlink(dir.path() / "nowhere", dir.path() / "dangling_H.txt");
    // The earlier failure left its text here; without clearing, the next check for a message would
    // pass even if none was set.
    error.clear();
    EXPECT_FALSE(tarNel::saveHandEyeResult(dir.path().string(), "link_H.txt", H, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(tarNel::saveHandEyeResult(dir.path().string(), "dangling_H.txt", H, error));
    EXPECT_EQ(readFile(dir.path() / "victim"), "keep me");
    EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));

    // A missing directory is a failure too, not something to create.
    EXPECT_FALSE(tarNel::saveHandEyeResult((dir.path() / "missing").string(), "b_H.txt", H, error));
}

TEST(HandEyeResultFile, AFailedWriteIsReportedNotAnnouncedAsSaved) {
    TempDir dir;
    const fs::path gone = dir.path() / "gone";
    fs::create_directory(gone);
    // The directory has to be entered before it is removed, since afterwards it can no longer be
    // reached by its path.
    WorkIn work(gone);
    fs::remove(gone); // the working directory no longer exists, so nothing can be created in it
    const Affine3f X = pose({1, 2, 3}, 0.9f, {50, -20, 300});
    // Two motions about different axes are enough to solve for X, so the run gets as far as
    // saving.
    Poses A = {pose({1, 0, 0}, 0.5f, {10, 0, 5}), pose({0, 1, 0}, 0.8f, {0, -30, 10})};
    Poses B;
    for (const Affine3f &a : A) B.push_back(X.inverse() * a * X);
    testing::internal::CaptureStdout();
    tarNel::sovleAXequalXB(A, B);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("Saved at"), std::string::npos) << out;
    // The message must name the file and give a reason that is not empty.
    EXPECT_TRUE(std::regex_search(out, std::regex("Calibration Finished\\. Could not save .+_H\\.txt: .+\\.\\n")))
        << out;
}
