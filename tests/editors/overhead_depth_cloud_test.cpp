// The 3D editor's cloud made from the top view's points: the conversion, and the reuse of a spare cloud.
#include "editors/OverheadDepthEditor.h"

#include <gtest/gtest.h>
#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

// The 3D editor's cloud: one point per view point in order, unmeasured ones included, colours clamped, full alpha.
TEST(OverheadDepthEditorCloud, OnePointPerViewPointInOrder)
{
    // The expected bytes follow clamping to 0..255, so -5 becomes 0 while 256 and 300 become 255.
    // Coordinates need no expected column, as they are only narrowed to float.
    struct Case {
        double x, y, z;
        int r, g, b;
        std::uint8_t wantR, wantG, wantB;
    };
    const std::vector<Case> cases = {
        {1.25, -2.5, 1051.75, 10, 20, 30, 10, 20, 30},
        {-0.1, 1e6, -180.0, -5, 300, 255, 0, 255, 255},
        {std::nan(""), 4.0, 5.0, 256, 0, -1, 255, 0, 0},
    };
    auto points = std::make_shared<OverheadPointList>();
    for (const Case &k : cases) {
        OverheadProfilePoint p;
        p.x = k.x;
        p.y = k.y;
        p.z = k.z;
        p.r = k.r;
        p.g = k.g;
        p.b = k.b;
        points->push_back(p);
    }
    const tarNel::ColorCloudPtr cloud = overheadColorCloud(points);
    ASSERT_EQ(cloud->size(), cases.size());
    EXPECT_EQ(cloud->width, cases.size());
    EXPECT_EQ(cloud->height, 1u);
    // In PCL a cloud marked dense promises finite coordinates, and the third row carries a NaN x.
    EXPECT_FALSE(cloud->is_dense);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const pcl::PointXYZRGB &q = cloud->points[i];
        const Case &k = cases[i];
        // NaN never equals itself, so EXPECT_EQ would fail here even on a correct conversion.
        if (std::isnan(k.x)) {
            EXPECT_TRUE(std::isnan(q.x)) << i;
        } else {
            EXPECT_EQ(q.x, static_cast<float>(k.x)) << i;
        }
        EXPECT_EQ(q.y, static_cast<float>(k.y)) << i;
        EXPECT_EQ(q.z, static_cast<float>(k.z)) << i;
        EXPECT_EQ(q.r, k.wantR) << i;
        EXPECT_EQ(q.g, k.wantG) << i;
        EXPECT_EQ(q.b, k.wantB) << i;
        EXPECT_EQ(q.a, 255) << i;
    }
    // A null list still gives a usable cloud with no points and height 1, not a null pointer.
    const tarNel::ColorCloudPtr none = overheadColorCloud(nullptr);
    EXPECT_TRUE(none->empty());
    EXPECT_EQ(none->height, 1u);
}

// A spare cloud nobody else holds is written over and comes out equal to a fresh conversion, larger or smaller than
// before; a spare still held elsewhere (the engine building from it) is left exactly as it was.
TEST(OverheadDepthEditorCloud, SpareIsReusedOnlyWhenNobodyElseHoldsIt)
{
    // Every third point has a NaN z, and red starts at -40 and passes 255 from i = 43, so
    // unmeasured and clamped points are both compared. The two shifts used, 9 and -3, give
    // different positions and blues, so data left over from the spare would show.
    auto grid = [](int count, double shift) {
        auto points = std::make_shared<OverheadPointList>();
        for (int i = 0; i < count; ++i) {
            OverheadProfilePoint p;
            p.x = i * 1.5 + shift;
            p.y = -i * 0.25;
            p.z = i % 3 == 0 ? std::nan("") : shift;
            p.r = i * 7 - 40;
            p.g = 255 - i;
            p.b = shift > 0 ? 300 : 12;
            points->push_back(p);
        }
        return OverheadPointsPtr(points);
    };
    // Unlike a plain comparison this treats two NaNs as equal in x and z. It also checks the
    // fourth float of the PCL point and the packed colour with its alpha, which a rewrite of old
    // points could leave stale.
    auto sameCloud = [](const tarNel::ColorCloud &a, const tarNel::ColorCloud &b) {
        if (a.size() != b.size() || a.width != b.width || a.height != b.height || a.is_dense != b.is_dense)
            return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            const pcl::PointXYZRGB &p = a.points[i];
            const pcl::PointXYZRGB &q = b.points[i];
            const bool samePosition = (p.x == q.x || (std::isnan(p.x) && std::isnan(q.x))) && p.y == q.y
                && (p.z == q.z || (std::isnan(p.z) && std::isnan(q.z))) && p.data[3] == q.data[3];
            if (!samePosition || p.rgba != q.rgba)
                return false;
        }
        return true;
    };
    // The spare has 150 points, so these counts shrink it, grow it and empty it.
    for (int nextCount : {40, 400, 0}) {
        const OverheadPointsPtr next = grid(nextCount, 9.0);
        const tarNel::ColorCloudPtr fresh = overheadColorCloud(next);

        tarNel::ColorCloudPtr spare = overheadColorCloud(grid(150, -3.0));
        // The address is noted before the move gives the pointer away; comparing it afterwards
        // shows that the same object came back.
        const tarNel::ColorCloud *spareObject = spare.get();
        const tarNel::ColorCloudPtr reused = overheadColorCloud(next, std::move(spare));
        EXPECT_EQ(reused.get(), spareObject) << nextCount;
        EXPECT_TRUE(sameCloud(*reused, *fresh)) << nextCount;

        const tarNel::ColorCloudPtr held = overheadColorCloud(grid(150, -3.0));
        // This copies the points themselves, so any write into the held cloud shows up as a
        // difference.
        const tarNel::ColorCloud before = *held;
        const tarNel::ColorCloudPtr separate = overheadColorCloud(next, held);
        EXPECT_NE(separate.get(), held.get()) << nextCount;
        EXPECT_TRUE(sameCloud(*separate, *fresh)) << nextCount;
        EXPECT_TRUE(sameCloud(*held, before)) << nextCount;
    }
}
