// The rigid transform between point lists and the best-fit plane projection.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "calib/RigidTransform.h"

namespace {

using Points = std::vector<Eigen::Vector3f>;

// A rotation about z plus a shift is applied to three points, and the estimate must give both
// back. Worked through: (100, 0, 0) turns to (0, 100, 0) and shifts to (10, 100, 0).
TEST(RigidTransform, RecoversARotationAndShift) {
    // The points must not lie on one line, or a turn about that line would fit equally well and
    // truth could not be recovered.
    const Points src{{0, 0, 0}, {100, 0, 0}, {0, 50, 20}};
    Eigen::Affine3f truth = Eigen::Affine3f::Identity();
    truth.linear() = Eigen::AngleAxisf(float(M_PI / 2), Eigen::Vector3f::UnitZ()).toRotationMatrix();
    truth.translation() = Eigen::Vector3f(10, 0, 0);
    Points dst;
    for (const auto &p : src) dst.push_back(truth * p);

    const trivance::RigidTransformEstimate r = trivance::estimateRigidTransform(src, dst);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.error, "");
    EXPECT_TRUE(r.transform.matrix().isApprox(truth.matrix(), 1e-4f)) << r.transform.matrix();
    // A caller that only wants the matrix takes the record as a transform.
    const Eigen::Affine3f T = trivance::estimateRigidTransform(src, dst);
    EXPECT_TRUE((T * src[1]).isApprox(dst[1], 1e-4f));
}

// A failed estimate also carries the identity matrix, so the matrix alone cannot reveal a failure;
// only ok and error can.
TEST(RigidTransform, UnusableInputIsToldApartFromAnIdentityResult) {
    const Points three{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const trivance::RigidTransformEstimate identity = trivance::estimateRigidTransform(three, three);
    EXPECT_TRUE(identity.ok);
    EXPECT_TRUE(identity.transform.matrix().isIdentity(1e-5f));

    struct Case {
        Points src, dst;
        std::string error;
    } cases[] = {
        {{{0, 0, 0}, {1, 0, 0}}, {{0, 0, 0}, {1, 0, 0}}, "need at least 3 point pairs, got 2"},
        {Points(4, Eigen::Vector3f::Ones()), Points(5, Eigen::Vector3f::Ones()),
         "point lists differ in length: 4 source, 5 destination"},
    };
    for (const Case &c : cases) {
        const trivance::RigidTransformEstimate r = trivance::estimateRigidTransform(c.src, c.dst);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, c.error);
        EXPECT_TRUE(r.transform.matrix().isIdentity());
    }
}

TEST(RigidTransform, PointsOnAPlaneStayWhereTheyAre) {
    const Points flat{{0, 0, 5}, {100, 0, 5}, {0, 100, 5}, {100, 100, 5}, {50, 30, 5}};
    const trivance::PlaneProjection r = trivance::projectToBestFitPlane(flat, 1.0f);
    ASSERT_TRUE(r.ok);
    // A plane keeps its meaning when all four coefficients are negated: z = 5 is (0, 0, 1, -5) or
    // (0, 0, -1, 5). Turning the normal towards +z makes the comparison independent of which one
    // the fit returns.
    const float sign = r.plane[2] > 0 ? 1.0f : -1.0f;
    EXPECT_TRUE((sign * r.plane).isApprox(Eigen::Vector4f(0, 0, 1, -5), 1e-4f)) << r.plane.transpose();
    ASSERT_EQ(r.points.size(), flat.size());
    for (std::size_t i = 0; i < flat.size(); ++i) EXPECT_TRUE(r.points[i].isApprox(flat[i], 1e-4f));

    Points bumpy = flat;
    bumpy[4].z() = 5.4f; // within the threshold: projected back onto z = 5
    const trivance::PlaneProjection p = trivance::projectToBestFitPlane(bumpy, 1.0f);
    ASSERT_TRUE(p.ok);
    // The raised point may pull the fitted plane up a little, hence the loose bound. It is still
    // tighter than the 0.4 bump, so a point left at 5.4 would fail.
    EXPECT_NEAR(p.points[4].z(), 5.0f, 0.3f);
    EXPECT_NEAR(p.plane.head<3>().norm(), 1.0f, 1e-5f);
}

TEST(RigidTransform, PlaneProjectionRefusesUnusableInput) {
    const Points flat{{0, 0, 5}, {100, 0, 5}, {0, 100, 5}};
    // Infinity passes a plain "greater than zero" test, and NaN makes every ordered comparison
    // false, so each needs its own row beside zero and the negative value.
    for (float threshold : {0.0f, -1.0f, std::numeric_limits<float>::infinity(), std::nanf("")}) {
        const trivance::PlaneProjection r = trivance::projectToBestFitPlane(flat, threshold);
        EXPECT_FALSE(r.ok) << threshold;
        EXPECT_TRUE(r.plane.isZero());
        EXPECT_TRUE(r.points.empty());
    }
    // The threshold is usable here, so the refusal comes from the points: two of them leave the
    // plane free to turn about their line.
    EXPECT_FALSE(trivance::projectToBestFitPlane({{0, 0, 5}, {1, 0, 5}}, 1.0f).ok);
}

} // namespace
