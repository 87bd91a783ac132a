// Normals after a statistical filter from the filter's own neighbour lists: bit for bit the normals of a fresh search
// over what the filter kept.
#include <cstring>
#include <limits>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <pcl/common/io.h>

#include "SyntheticClouds.h"
#include "pointcloud/Neighbours.h"
#include "pointcloud/OutlierFilters.h"

using tarNel::ColorCloud;
using tarNel::ColorCloudPtr;

namespace {

// The sizes are asserted first because the loop indexes both clouds with one counter. A failed
// ASSERT leaves only this function, so the calling test goes on with its next case.
void expectSameNormals(const tarNel::NormalCloud &found, const tarNel::NormalCloud &expected) {
    ASSERT_EQ(found.size(), expected.size());
    EXPECT_EQ(found.width, expected.width);
    EXPECT_EQ(found.height, expected.height);
    EXPECT_EQ(found.is_dense, expected.is_dense);
    for (std::size_t i = 0; i < found.size(); ++i) {
        // Bytes, so that NaN normals compare equal too.
        ASSERT_EQ(std::memcmp(found[i].normal, expected[i].normal, 3 * sizeof(float)), 0) << "point " << i;
        // The curvature is a separate field that the three floats above do not cover. Comparing
        // bytes is also stricter than ==, as 0 and -0 count as different.
        ASSERT_EQ(std::memcmp(&found[i].curvature, &expected[i].curvature, sizeof(float)), 0) << "point " << i;
    }
}

// The filter's lists hold meanK + 1 entries, so normalK must not exceed that if they are to serve.
// With meanK 10 and normalK 11 there is no entry to spare: a single dropped neighbour makes a list
// too short.
struct Case {
    std::string name;
    ColorCloudPtr cloud;
    int meanK;
    float stddevMul;
    int normalK;
};

} // namespace

TEST(NeighbourLists, NormalsOfTheKeptPointsEqualAFreshSearch) {
    std::vector<Case> cases;
    cases.push_back({"scene, default chain", synthetic::floorWithBoxes(20000, 3), 24, 0.8f, 24});
    // Many points dropped, so that lists run short and those points are searched again.
    cases.push_back({"blobs, harsh filter", synthetic::blobsWithOutliers(6, 400, 600, 4), 10, 0.1f, 11});
    cases.push_back({"fewer normal neighbours", synthetic::blobsWithOutliers(4, 300, 200, 5), 20, 1.f, 8});
    // Every point four times: ties at distance 0 decided by position in both searches.
    auto doubled = std::make_shared<ColorCloud>();
    const ColorCloudPtr base = synthetic::blobsWithOutliers(3, 200, 50, 6);
    // Copy c of point i lands at i + c * base->size(), so the tied points lie far apart in the
    // cloud and not side by side.
    for (int copy = 0; copy < 4; ++copy) *doubled += *base;
    cases.push_back({"duplicates", doubled, 12, 0.5f, 13});
    // Fewer points than a list holds: every list is every point.
    cases.push_back({"tiny cloud", synthetic::blobsWithOutliers(1, 15, 3, 7), 24, 2.f, 24});
    auto holes = synthetic::blobsWithOutliers(3, 300, 100, 8);
    for (std::size_t i = 0; i < holes->size(); i += 37) holes->points[i].x = std::numeric_limits<float>::quiet_NaN();
    // Set by hand, as overwriting x in the points leaves the flag unchanged.
    holes->is_dense = false;
    cases.push_back({"points without coordinates", holes, 12, 1.f, 10});

    for (const Case &c : cases) {
        for (int threads : {1, 4}) {
            SCOPED_TRACE(c.name + ", threads " + std::to_string(threads));
            cv::setNumThreads(threads);
            tarNel::IndexVector kept, expected_kept;
            tarNel::NeighbourLists lists;
            tarNel::statisticalFilter(c.cloud, c.meanK, c.stddevMul, kept, lists);
            // This overload hands out no lists. Comparing its result with the one above shows that
            // collecting lists does not change which points are kept.
            tarNel::statisticalFilter(c.cloud, c.meanK, c.stddevMul, expected_kept, tarNel::IndexVector());
            EXPECT_EQ(kept, expected_kept);
            ASSERT_EQ(lists.k, c.meanK + 1);
            // If nothing were dropped, no list would lose an entry and the case would prove
            // little. Clouds of up to 100 points are excused, because a tiny one may keep all its
            // points.
            if (c.cloud->size() > 100) {
                EXPECT_LT(kept.size(), c.cloud->size()); // something was dropped
            }

            auto filtered = std::make_shared<ColorCloud>();
            // Point j of the filtered cloud is point kept[j] of the original. With kept = {0, 2,
            // 5}, filtered point 1 is original point 2. The lists speak of original positions, so
            // computeNormals needs kept to translate between the two.
            pcl::copyPointCloud(*c.cloud, kept, *filtered);
            tarNel::NormalCloud normals, expected;
            tarNel::computeNormals(filtered, normals, c.normalK, kept, lists);
            tarNel::computeNormals(filtered, expected, 0.f, c.normalK);
            expectSameNormals(normals, expected);
        }
    }
    cv::setNumThreads(-1);
}

TEST(NeighbourLists, ListsThatCannotServeFallBackToASearch) {
    const ColorCloudPtr cloud = synthetic::blobsWithOutliers(4, 300, 100, 9);
    tarNel::IndexVector kept;
    tarNel::NeighbourLists lists;
    // A mean of 8 neighbours gives lists of 9 entries, which the rows below rely on: 16 asks for
    // more than that, 8 does not.
    tarNel::statisticalFilter(cloud, 8, 1.f, kept, lists);
    auto filtered = std::make_shared<ColorCloud>();
    pcl::copyPointCloud(*cloud, kept, *filtered);

    // The filtered cloud follows kept, so the reversed positions pair its first point with the
    // last one kept. Normals taken from the lists on that basis would belong to other points.
    tarNel::IndexVector reversed(kept.rbegin(), kept.rend());
    const struct {
        const char *name;
        int k;
        tarNel::IndexVector positions;
        tarNel::NeighbourLists lists;
    } unusable[] = {
        {"more neighbours than a list holds", 16, kept, lists},
        {"no lists", 8, kept, tarNel::NeighbourLists()},
        {"positions out of order", 8, reversed, lists},
    };
    // Each row spoils one thing and leaves the rest usable, so a failure names the check that let
    // it through. The call must still succeed and equal a fresh search.
    for (const auto &u : unusable) {
        SCOPED_TRACE(u.name);
        tarNel::NormalCloud normals, expected;
        tarNel::computeNormals(filtered, expected, 0.f, u.k);
        tarNel::computeNormals(filtered, normals, u.k, u.positions, u.lists);
        expectSameNormals(normals, expected);
    }
}
