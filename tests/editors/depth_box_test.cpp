// The box type, the fit box and the editor's interaction logic, without OpenGL: projections go through matrices the
// tests build.
#include "editors/DepthBox3D.h"
#include "editors/DepthBoxFit.h"
#include "editors/DepthBoxInteraction.h"

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Stores the bounds as given, without normalising, so that tests can build inverted, flat and
// non-finite boxes.
DepthBox3D makeBox(double x0, double x1, double y0, double y1, double z0, double z1) {
    DepthBox3D b;
    b.minX = x0, b.maxX = x1, b.minY = y0, b.maxY = y1, b.minZ = z0, b.maxZ = z1;
    return b;
}

// Keeps the order of the points and passes NaN and infinity through; the sampling tests depend on
// the first and the rejection tests on the second.
tarNel::ColorCloudPtr cloudOf(const std::vector<std::array<float, 3>> &points) {
    auto cloud = std::make_shared<tarNel::ColorCloud>();
    for (const auto &p : points) {
        pcl::PointXYZRGB q;
        q.x = p[0], q.y = p[1], q.z = p[2];
        cloud->push_back(q);
    }
    return cloud;
}

// Looks down -Z with 1 mm = 1/8 px on a 256 x 256 widget (exact in float): X to the right, Y up, depth = z / 1024.
QMatrix4x4 topDown() {
    QMatrix4x4 m;
    // w stays 1, so x / 1024 runs from -1 to 1 across the widget. The factor is a power of two,
    // which is why the pixel checks can compare exactly.
    m.scale(1.0f / 1024, 1.0f / 1024, 1.0f / 1024);
    return m;
}
const QSize kSize(256, 256);

} // namespace

TEST(DepthBox3D, NormalisesEveryAxisAndRefusesNonFiniteSources) {
    struct Case {
        const char *name;
        DepthBox3D in;
        DepthBox3D out;
    };
    // An axis thinner than 1 mm is widened to 1 mm about its centre: 0 to 0.4 has centre 0.2 and
    // becomes -0.3 to 0.7. One non-finite bound discards the whole box, not just its axis.
    const Case cases[] = {
        {"inverted X swaps", makeBox(100, 50, 0, 10, 0, 10), makeBox(50, 100, 0, 10, 0, 10)},
        {"flat Z becomes 1 mm around it", makeBox(0, 10, 0, 10, 10, 10), makeBox(0, 10, 0, 10, 9.5, 10.5)},
        {"0.4 mm widens about its centre", makeBox(0, 0.4, 0, 10, 0, 10), makeBox(-0.3, 0.7, 0, 10, 0, 10)},
        {"NaN gives the default box", makeBox(kNaN, 1, 0, 10, 0, 10), DepthBox3D{}},
        {"infinity gives the default box", makeBox(0, 1, 0, kInf, 0, 10), DepthBox3D{}},
    };
    for (const Case &c : cases) {
        const DepthBox3D got = c.in.normalized();
        // X needs a tolerance because values such as 0.2 - 0.5 are not exact in binary; the
        // expected Y and Z bounds are.
        EXPECT_NEAR(got.minX, c.out.minX, 1e-12) << c.name;
        EXPECT_NEAR(got.maxX, c.out.maxX, 1e-12) << c.name;
        EXPECT_EQ(got.minY, c.out.minY) << c.name;
        EXPECT_EQ(got.maxY, c.out.maxY) << c.name;
        EXPECT_EQ(got.minZ, c.out.minZ) << c.name;
        EXPECT_EQ(got.maxZ, c.out.maxZ) << c.name;
    }

    // Unlike normalized(), which falls back to the default box, assignNormalized() leaves the
    // target as it was when the source is not finite.
    DepthBox3D kept = makeBox(1, 2, 3, 4, 5, 6);
    kept.assignNormalized(makeBox(0, kNaN, 0, 1, 0, 1));
    EXPECT_EQ(kept, makeBox(1, 2, 3, 4, 5, 6));
}

// moveFace() clamps the moved bound and returns whether it really changed, so a refused or zero
// move can be told from a shortened one.
TEST(DepthBox3D, MovesAFaceNoCloserThanOneMillimetreToItsOpposite) {
    struct Case {
        const char *name;
        int face;
        double delta;
        bool changed;
        double bound;
    };
    // Faces 0 to 5 are minX, maxX, minY, maxY, minZ and maxZ. Moving minX from -100 by 1000 would
    // give 900, so it is held at 100 - 1 = 99, which still counts as a change.
    const Case cases[] = {
        {"minX stops 1 mm before maxX", 0, 1000, true, 99},
        {"maxX stops 1 mm after minX", 1, -1000, true, -99},
        {"plain move", 5, 25, true, 125},
        {"zero delta", 2, 0, false, -100},
        {"NaN delta", 3, kNaN, false, 100},
        {"infinite delta", 4, -kInf, false, -100},
        {"a bound already at its limit", 0, 250, true, 99},
    };
    for (const Case &c : cases) {
        DepthBox3D box = makeBox(-100, 100, -100, 100, -100, 100);
        EXPECT_EQ(box.moveFace(c.face, c.delta), c.changed) << c.name;
        EXPECT_EQ(box.faceBound(c.face), c.bound) << c.name;
    }
    // Here the clamped result equals the old bound: 99 + 5 is cut back to 99, so nothing changed.
    DepthBox3D atLimit = makeBox(99, 100, 0, 1, 0, 1);
    EXPECT_FALSE(atLimit.moveFace(0, 5)) << "a face already 1 mm from its opposite does not move";
    DepthBox3D box;
    EXPECT_FALSE(box.moveFace(6, 10));
    EXPECT_FALSE(box.moveFace(-1, 10));
    EXPECT_EQ(box, DepthBox3D{});
}

TEST(DepthBox3D, FaceCentresCornersAndLabels) {
    const DepthBox3D box = makeBox(0, 10, 20, 40, -6, 6);
    // A face centre takes its own axis from the bound and the others from the middle: x = minX =
    // 0, y = (20 + 40) / 2 = 30, z = 0.
    const DepthBoxPoint f0 = box.faceCenter(0);
    EXPECT_EQ(f0.x, 0);
    EXPECT_EQ(f0.y, 30);
    EXPECT_EQ(f0.z, 0);
    const DepthBoxPoint f5 = box.faceCenter(5);
    EXPECT_EQ(f5.x, 5);
    EXPECT_EQ(f5.z, 6);
    // A face index out of range gives the centre of the box, not an error.
    const DepthBoxPoint outside = box.faceCenter(9);
    EXPECT_EQ(outside.x, 5);
    EXPECT_EQ(outside.y, 30);
    EXPECT_EQ(outside.z, 0);
    const auto c = box.corners();
    // Corner order matters to callers that index it: corner 2 is at max X and max Y on the lower Z
    // side, and corner 4 is at min X on the upper Z side.
    EXPECT_EQ(c[2].x, 10);
    EXPECT_EQ(c[2].y, 40);
    EXPECT_EQ(c[2].z, -6);
    EXPECT_EQ(c[4].x, 0);
    EXPECT_EQ(c[4].z, 6);
    // The label uses the minus sign U+2212, so comparing it with an ASCII hyphen would fail.
    EXPECT_EQ(depthBoxFaceLabel(0), QString::fromUtf8("\u2212X"));
    EXPECT_EQ(depthBoxFaceLabel(5), QStringLiteral("+Z"));
    EXPECT_TRUE(depthBoxFaceLabel(6).isEmpty());
}

// With one point both percentiles coincide. The zero spread counts as 50 mm, and 4 % of that is 2
// mm on each side, giving 8 to 12 on X. Half the diagonal of such a box is about 3.5 mm, so the
// scene scale rests on its lower limit of 50.
TEST(DepthBoxFit, OnePointGivesA4MillimetreBoxAndTheSmallestSceneScale) {
    const auto fit = fitDepthBoxToCloud(cloudOf({{10, 20, 30}}));
    ASSERT_TRUE(fit);
    EXPECT_NEAR(fit->box.minX, 8, 1e-9);
    EXPECT_NEAR(fit->box.maxX, 12, 1e-9);
    EXPECT_NEAR(fit->box.maxZ - fit->box.minZ, 4, 1e-9);
    EXPECT_EQ(fit->sceneScale, 50);
}

TEST(DepthBoxFit, CloudsWithoutUsablePointsGiveNoFit) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(fitDepthBoxToCloud(nullptr));
    EXPECT_FALSE(fitDepthBoxToCloud(cloudOf({})));
    EXPECT_FALSE(fitDepthBoxToCloud(cloudOf({{0, 0, 0}, {0, 0, 0}})));
    // One non-finite coordinate is enough to drop a point, and here that leaves none.
    EXPECT_FALSE(fitDepthBoxToCloud(cloudOf({{nan, 1, 1}, {1, std::numeric_limits<float>::infinity(), 1}})));
    EXPECT_TRUE(fitDepthBoxToCloud(cloudOf({{0, 0, 0}, {0, 0, 1}}))) << "only the origin itself is dropped";
}

TEST(DepthBoxFit, TrimsOutliersAndWidensByFourPercent) {
    // 0..999 on X with two wild points: the 2 % and 98 % percentiles ignore them.
    std::vector<std::array<float, 3>> points;
    for (int i = 0; i < 1000; ++i) points.push_back({float(i), 5.0f, 100.0f});
    points.push_back({1e6f, 5, 100});
    points.push_back({-1e6f, 5, 100});
    const auto fit = fitDepthBoxToCloud(cloudOf(points));
    ASSERT_TRUE(fit);
    std::vector<double> xs;
    for (const auto &p : points) xs.push_back(p[0]);
    std::sort(xs.begin(), xs.end());
    // With 1002 points the indices are floor(20.02) = 20 and floor(980.98) = 980. The low outlier
    // takes index 0, so the values are 19 and 979. The spread of 960 adds 38.4 on each side: -19.4
    // to 1017.4.
    const double lo = xs[std::size_t(std::floor((xs.size() - 1) * 0.02))];
    const double hi = xs[std::size_t(std::floor((xs.size() - 1) * 0.98))];
    EXPECT_NEAR(fit->box.minX, lo - 0.04 * (hi - lo), 1e-9);
    EXPECT_NEAR(fit->box.maxX, hi + 0.04 * (hi - lo), 1e-9);
    EXPECT_LT(fit->box.maxX, 1100);
    EXPECT_NEAR(fit->box.minY, 5 - 2, 1e-9) << "a flat axis widens by 4 % of 50 mm";
}

TEST(DepthBoxFit, LargeCloudsAreSampledWithAStride) {
    // 4 M points whose sampled indices (multiples of 40) sit on X 0..99999, every other index far away: the fit
    // sees only the sampled ones.
    const std::size_t n = 4000000;
    auto cloud = std::make_shared<tarNel::ColorCloud>();
    cloud->resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        pcl::PointXYZRGB &p = cloud->points[i];
        // If other indices were sampled as well, 5e6 would fill the upper percentile and push maxX
        // far beyond the limit checked below.
        p.x = (i % 40 == 0) ? float(i / 40) : 5e6f;
        p.y = 1, p.z = 1;
    }
    const auto fit = fitDepthBoxToCloud(cloud);
    ASSERT_TRUE(fit);
    // The sample holds X 0 to 99999 with percentiles 1999 and 97999. The margin is 0.04 * 96000 =
    // 3840, so maxX comes to 101839.
    EXPECT_LT(fit->box.maxX, 110000);
    EXPECT_GT(fit->box.maxX, 90000);
}

// The fit's percentiles are the sorted sample's, whatever the values: signs, both zeros, repeats, one value only, and
// ranges so narrow that both percentiles fall among the same leading bits.
TEST(DepthBoxFit, PercentilesEqualThoseOfASortedCopy) {
    // A fixed seed makes a failing draw repeatable.
    std::mt19937 rng(11);
    std::normal_distribution<float> wide(0.0f, 400.0f);
    std::uniform_int_distribution<int> small(-3, 3);
    std::uniform_real_distribution<float> narrow(1000.0f, 1000.5f);
    // Each generator gets the point index, though only "zeros" uses it: odd indices give -0, even
    // ones +0, and every multiple of six gives -1.
    const std::vector<std::pair<const char *, std::function<float(std::size_t)>>> kinds{
        {"wide", [&](std::size_t) { return wide(rng); }},
        {"repeats", [&](std::size_t) { return float(small(rng)); }},
        {"zeros", [&](std::size_t i) { return i % 2 ? -0.0f : (i % 3 ? 0.0f : -1.0f); }},
        {"one value", [&](std::size_t) { return -7.25f; }},
        {"narrow", [&](std::size_t) { return narrow(rng); }},
    };
    for (const auto &[name, draw] : kinds) {
        // Up to 100000 points the stride is 1. For 250000 it is 349999 / 100000 = 3, so the
        // largest count also checks which points are sampled.
        for (std::size_t count : {1u, 7u, 5000u, 250000u}) {
            std::vector<std::array<float, 3>> points(count);
            // Z is at least 1, so no point is the origin. The fit would drop such a point, whereas
            // the reference below counts every sampled one.
            for (std::size_t i = 0; i < count; ++i) points[i] = {draw(i), draw(i + 1), 1.0f + std::abs(draw(i + 2))};
            const auto fit = fitDepthBoxToCloud(cloudOf(points));
            ASSERT_TRUE(fit) << name;
            // The reference: the same stride, every axis sorted.
            const std::size_t stride = (count + 99999) / 100000;
            std::vector<double> axes[3];
            for (std::size_t i = 0; i < count; i += stride)
                for (int a = 0; a < 3; ++a) axes[a].push_back(points[i][a]);
            const double fitted[3][2] = {{fit->box.minX, fit->box.maxX},
                                         {fit->box.minY, fit->box.maxY},
                                         {fit->box.minZ, fit->box.maxZ}};
            for (int a = 0; a < 3; ++a) {
                std::sort(axes[a].begin(), axes[a].end());
                const std::size_t last = axes[a].size() - 1;
                const double lo = axes[a][std::size_t(std::floor(last * 0.02))];
                const double hi = axes[a][std::size_t(std::floor(last * 0.98))];
                // A spread under 50 mm counts as 50, so "one value" and "narrow" get a margin of 2
                // mm.
                const double margin = 0.04 * std::max(hi - lo, 50.0);
                // Equality is exact, so the reference must keep the same double arithmetic as the
                // fit. +0 and -0 compare equal, and their order within the sample does not matter.
                EXPECT_EQ(fitted[a][0], lo - margin) << name << " " << count << " axis " << a;
                EXPECT_EQ(fitted[a][1], hi + margin) << name << " " << count << " axis " << a;
            }
        }
    }
}

TEST(DepthBoxFit, PercentileMatchesTheSortedList) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> dist(-1000, 1000);
    for (std::size_t count : {1u, 2u, 3u, 10u, 101u, 5000u}) {
        std::vector<double> values(count);
        for (double &v : values) v = dist(rng);
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        for (double q : {0.0, 0.02, 0.5, 0.98, 1.0}) {
            // The lower neighbour is taken, without interpolation: for 10 values and q = 0.98,
            // floor(9 * 0.98) = floor(8.82) = 8.
            const std::size_t index = std::min(count - 1, std::size_t(std::floor((count - 1) * q)));
            EXPECT_EQ(depthBoxPercentile(values, q), sorted[index]) << count << " " << q;
        }
    }
    // An empty list gives 0, which a caller cannot tell from a real percentile of 0.
    EXPECT_EQ(depthBoxPercentile({}, 0.5), 0);
}

TEST(DepthBoxInteraction, ProjectsThroughTheMatrixAndHidesWhatIsBehindOrTooDeep) {
    const QSize size = kSize;
    const DepthBoxScreenPoint p = projectDepthBoxPoint({500, 0, 0}, topDown(), size);
    EXPECT_TRUE(p.visible);
    // 500 / 1024 = 0.48828 in clip space, and (0.48828 + 1) / 2 * 256 = 190.5. Equally, 500 mm at
    // 1/8 px each is 62.5 px right of the centre at 128.
    EXPECT_DOUBLE_EQ(p.position.x(), 190.5);
    EXPECT_DOUBLE_EQ(p.position.y(), 128);
    EXPECT_DOUBLE_EQ(projectDepthBoxPoint({0, 500, 0}, topDown(), size).position.y(), 65.5) << "Y points up";
    // 1228 / 1024 is just under 1.2 and 1230 / 1024 just over. Points somewhat beyond the far
    // plane at depth 1 therefore still count as visible.
    EXPECT_TRUE(projectDepthBoxPoint({0, 0, 1228}, topDown(), size).visible);
    EXPECT_FALSE(projectDepthBoxPoint({0, 0, 1230}, topDown(), size).visible) << "depth beyond 1.2";
    QMatrix4x4 behind = topDown();
    behind(3, 3) = -1; // w < 0
    EXPECT_FALSE(projectDepthBoxPoint({0, 0, 0}, behind, size).visible);
}

TEST(DepthBoxInteraction, PicksTheNearestHandleWithin14PixelsAndTheLaterFaceOnATie) {
    DepthBoxInteraction editor;
    const QSize size = kSize;
    // Default box seen from above: -Z and +Z share the centre pixel; +X sits at (190.5, 128).
    EXPECT_EQ(editor.pickFace({128, 128}, topDown(), size), 5);
    // 204.5 - 190.5 = 14 px is still a hit and 15 px is not, so the limit itself is included. The
    // checks below repeat this vertically.
    EXPECT_EQ(editor.pickFace({204.5, 128}, topDown(), size), 1);
    EXPECT_EQ(editor.pickFace({205.5, 128}, topDown(), size), -1);
    EXPECT_EQ(editor.pickFace({190.5, 128 + 14}, topDown(), size), 1);
    EXPECT_EQ(editor.pickFace({190.5, 128 + 15}, topDown(), size), -1);
    EXPECT_EQ(editor.pickFace({40, 40}, topDown(), size), -1);
}

TEST(DepthBoxInteraction, DragsAlongTheProjectedArmFromTheBoxAtThePress) {
    DepthBoxInteraction editor;
    const QSize size = kSize;
    int notified = 0;
    editor.setBoxChangedNotification([&](const DepthBox3D &) { ++notified; });
    // The -X handle projects to 65.5, so the press is half a pixel off its centre. Travel is
    // measured from the press, so this offset must not move the face.
    const int face = editor.pickFace({66, 128}, topDown(), size);
    ASSERT_EQ(face, 0);
    editor.beginDrag(face, {66, 128}, topDown(), size);
    EXPECT_DOUBLE_EQ(editor.dragArm(), 500 * 0.18);
    EXPECT_DOUBLE_EQ(editor.dragAxisOnScreen().x(), 90.0 / 8);
    // One arm length on screen (11.25 px) moves by one arm (90 mm): 9 px to the right move minX by 72 mm.
    editor.dragTo({75, 128}, 256);
    EXPECT_NEAR(editor.box().minX, -500 + 72, 1e-9);
    editor.dragTo({75, 168}, 256); // travel across the arm counts for nothing
    EXPECT_NEAR(editor.box().minX, -500 + 72, 1e-9);
    editor.dragTo({66 + 2000, 128}, 256);
    // 2000 px would be 16000 mm, far past the opposite face.
    EXPECT_EQ(editor.box().minX, 499) << "stops 1 mm before maxX";
    editor.dragTo({57, 128}, 256);
    EXPECT_NEAR(editor.box().minX, -500 - 72, 1e-9) << "each step starts from the box at the press";
    // Four dragTo() calls give four notifications, including the sideways step that left the box
    // unchanged; beginDrag() adds none.
    EXPECT_EQ(notified, 4);
    EXPECT_FALSE(editor.isBoxUserSet());
}

TEST(DepthBoxInteraction, AnArmPointingAtTheViewerFallsBackToVerticalTravel) {
    DepthBoxInteraction editor;
    editor.beginDrag(5, {100, 100}, topDown(), kSize);
    // This view maps Z to depth only, so the arm of the +Z face has no length on screen and gives
    // no direction to follow.
    EXPECT_EQ(editor.dragAxisOnScreen(), QPointF(0, 0));
    // Moving up over the whole height moves the face by twice the scene scale.
    editor.dragTo({100, 0}, 200);
    EXPECT_NEAR(editor.box().maxZ, 500 + 2 * 500 * 100.0 / 200, 1e-9);
    // 50 px down of 200 is a quarter of the height: 1000 * 0.25 = 250 mm back from the 500 at the
    // press, not from the position the first step reached.
    editor.dragTo({100, 150}, 200);
    EXPECT_NEAR(editor.box().maxZ, 500 - 2 * 500 * 50.0 / 200, 1e-9);
    // A small widget counts as at least 80 px high.
    editor.dragTo({100, 60}, 40);
    // 40 px against the assumed height of 80 is one half, so the face moves 500 mm; the true
    // height of 40 would double that.
    EXPECT_NEAR(editor.box().maxZ, 500 + 2 * 500 * 40.0 / 80, 1e-9);
}

TEST(DepthBoxInteraction, CloudSnapsOnlyUntilTheCallerSetsTheBox) {
    DepthBoxInteraction editor;
    const auto first = fitDepthBoxToCloud(cloudOf({{10, 20, 30}}));
    // takeCloudFit() returns true when the box snapped to the fit. The restore box moves along
    // with it.
    EXPECT_TRUE(editor.takeCloudFit(first));
    EXPECT_EQ(editor.box(), first->box.normalized());
    EXPECT_EQ(editor.restoreBox(), editor.box());

    // Fit, restore and a drag leave the box free: the next cloud still snaps it.
    editor.applyFitBox();
    editor.restore();
    editor.beginDrag(1, {0, 0}, topDown(), kSize);
    editor.dragTo({5, 0}, 200);
    editor.endDrag();
    const auto second = fitDepthBoxToCloud(cloudOf({{100, 200, 300}}));
    EXPECT_TRUE(editor.takeCloudFit(second));
    EXPECT_EQ(editor.restoreBox(), second->box.normalized());

    editor.setBox(makeBox(0, 10, 0, 10, 0, 10));
    // The fit is refused as the current box but still stored, so hasFitBox() is true and the fit
    // button keeps something to apply.
    EXPECT_FALSE(editor.takeCloudFit(first));
    EXPECT_EQ(editor.box(), makeBox(0, 10, 0, 10, 0, 10));
    EXPECT_TRUE(editor.hasFitBox());
    // A cloud without a fit also clears the stored one, so applyFitBox() then has nothing to use
    // and reports false.
    EXPECT_FALSE(editor.takeCloudFit(std::nullopt));
    EXPECT_FALSE(editor.hasFitBox());
    EXPECT_FALSE(editor.applyFitBox());

    // A non-finite box keeps the current one, which still becomes the restore box.
    editor.setBox(makeBox(kNaN, 1, 2, 3, 4, 5));
    EXPECT_EQ(editor.box(), makeBox(0, 10, 0, 10, 0, 10));
    EXPECT_EQ(editor.restoreBox(), editor.box());
}

TEST(DepthBoxInteraction, PresetsLookAtTheReferenceBoxFromItsDirection) {
    DepthBoxInteraction editor;
    // Half the space diagonal of the default 1000 mm cube, about 866 mm. The presets place the eye
    // 2.8 times that from the target, about 2425 mm.
    const double scale = 0.5 * std::sqrt(3.0) * 1000;
    const DepthBoxCameraPose front = editor.viewPreset(DepthBoxInteraction::FrontPreset);
    EXPECT_NEAR(editor.sceneScale(), scale, 1e-9);
    EXPECT_NEAR(front.eye.y(), -scale * 2.8, 1e-2);
    EXPECT_NEAR(front.eye.x(), 0, 1e-3);
    EXPECT_EQ(front.up, QVector3D(0, 0, 1));
    const DepthBoxCameraPose top = editor.viewPreset(DepthBoxInteraction::TopPreset);
    // Seen from above, the view direction runs along Z, so Z cannot serve as the up vector and Y
    // takes its place.
    EXPECT_EQ(top.up, QVector3D(0, 1, 0));
    EXPECT_NEAR(top.eye.z(), scale * 2.8, 1e-2);
    const DepthBoxCameraPose oblique = editor.viewPreset(DepthBoxInteraction::ObliquePreset);
    EXPECT_NEAR((oblique.eye - oblique.target).length(), scale * 2.8, 1e-1);
    EXPECT_GT(oblique.eye.x(), 0);
    EXPECT_LT(oblique.eye.y(), 0);

    // With a fit box the fit box is the reference.
    editor.takeCloudFit(fitDepthBoxToCloud(cloudOf({{1000, 0, 0}})));
    const DepthBoxCameraPose side = editor.viewPreset(DepthBoxInteraction::SidePreset);
    EXPECT_NEAR(side.target.x(), 1000, 1e-3);
    // The one-point fit is 4 mm wide around X = 1000 and its scale is raised to 50, so the eye
    // stands at 1000 - 140 = 860.
    EXPECT_NEAR(side.eye.x(), 1000 - 50 * 2.8, 1e-2);
    EXPECT_EQ(editor.sceneScale(), 50);
}

// A work area past the side card's range (±1e7 mm) is held there when handed to the editor or typed, so that its size,
// its centre and the camera presets stay finite; NaN and infinities still keep the current box.
TEST(DepthBoxInteraction, BoxesBeyondTheSideCardRangeAreHeldThere) {
    const double big = std::numeric_limits<double>::max();
    struct Case {
        DepthBox3D given, held;
    };
    // Bounds are held first and normalised afterwards: Z 2e7 to 3e7 collapses to 1e7 on both ends
    // and is widened to 1 mm, so the result may pass the limit by half a millimetre.
    const Case cases[] = {
        {makeBox(-1e308, 1e308, -1e300, 1e300, -1e39, 1e39), makeBox(-1e7, 1e7, -1e7, 1e7, -1e7, 1e7)},
        {makeBox(-big, big, 0, 10, 2e7, 3e7), makeBox(-1e7, 1e7, 0, 10, 1e7 - 0.5, 1e7 + 0.5)},
        {makeBox(-1e7, 1e7, -5, 5, -1e39, -2e7), makeBox(-1e7, 1e7, -5, 5, -1e7 - 0.5, -1e7 + 0.5)},
    };
    for (const Case &c : cases) {
        // setBox() and setTypedBox() are separate entries, and both must hold the range.
        for (bool typed : {false, true}) {
            DepthBoxInteraction editor;
            if (typed) editor.setTypedBox(c.given);
            else editor.setBox(c.given);
            EXPECT_EQ(editor.box(), c.held.normalized());
            for (int preset : {DepthBoxInteraction::TopPreset, DepthBoxInteraction::FrontPreset,
                               DepthBoxInteraction::SidePreset, DepthBoxInteraction::ObliquePreset}) {
                const DepthBoxCameraPose pose = editor.viewPreset(preset);
                EXPECT_TRUE(std::isfinite(editor.sceneScale()));
                // The pose uses float vectors, in which an unheld bound such as 1e308 would become
                // infinity.
                for (float v : {pose.eye.x(), pose.eye.y(), pose.eye.z(), pose.target.x(), pose.target.y(),
                                pose.target.z()})
                    EXPECT_TRUE(std::isfinite(v)) << "preset " << preset;
            }
        }
    }
    // Preview boxes are held the same way.
    DepthBoxInteraction previewing;
    previewing.setPreviewBoxes({{makeBox(-1e308, 1e308, 0, 1, 0, 1), QStringLiteral("A"), 1, 2, 3}});
    ASSERT_EQ(previewing.previewBoxes().size(), 1u);
    EXPECT_EQ(previewing.previewBoxes()[0].box, makeBox(-1e7, 1e7, 0, 1, 0, 1));
    EXPECT_EQ(previewing.previewBoxes()[0].label, QStringLiteral("A"));

    // A cloud as wide as the float range gives a fit box held the same way.
    DepthBoxInteraction editor;
    const float f = std::numeric_limits<float>::max();
    std::vector<std::array<float, 3>> points;
    // X and Y swing between the ends of the float range with opposite signs. Their spread of about
    // 6.8e38 no longer fits a float, so the fit has to work in double before the box is held.
    for (int i = 0; i < 100; ++i) points.push_back({i % 2 ? f : -f, i % 2 ? -f : f, float(i)});
    ASSERT_TRUE(editor.takeCloudFit(fitDepthBoxToCloud(cloudOf(points))));
    EXPECT_EQ(editor.fitBox().minX, -1e7);
    EXPECT_EQ(editor.fitBox().maxY, 1e7);
    EXPECT_TRUE(std::isfinite(editor.viewPreset(DepthBoxInteraction::ObliquePreset).eye.length()));
    // The scale must come from the held box, not from the raw fit.
    EXPECT_NEAR(editor.sceneScale(), depthBoxSceneScale(editor.fitBox()), 1e-6);
}

// Entering preview mode has to clear both states itself, since no release or hover change is sent
// here. The result tells whether the mode changed, so repeating the call gives false.
TEST(DepthBoxInteraction, PreviewModeEndsADragAndClearsTheHover) {
    DepthBoxInteraction editor;
    editor.beginDrag(2, {0, 0}, topDown(), kSize);
    editor.setHoveredFace(2);
    EXPECT_TRUE(editor.setPreviewMode(true));
    EXPECT_FALSE(editor.isDragging());
    EXPECT_EQ(editor.hoveredFace(), -1);
    EXPECT_FALSE(editor.setPreviewMode(true));
}
