// Index-set, cluster-list and cloud operators, and the version export.
#include <cstring>

#include <gtest/gtest.h>

#include "SyntheticClouds.h"
#include "pointcloud/IndexOps.h"

namespace {

using Indices = std::vector<int>;
using Clusters = std::vector<pcl::PointIndices>;

// Each cluster named by its place ("c0", "c1", ...), so that a result shows which cluster it came from.
Clusters framedClustersOf(std::initializer_list<Indices> lists) {
    Clusters clusters;
    for (const auto &l : lists) {
        pcl::PointIndices c;
        c.indices = l;
        // The size is read before the push, so the first cluster is "c0".
        c.header.frame_id = "c" + std::to_string(clusters.size());
        clusters.push_back(c);
    }
    return clusters;
}

} // namespace

// Operands are treated as sorted multisets: a difference subtracts the counts of a value, an
// intersection takes the smaller and a union the larger. For {5, 5, 5} and {5} that gives two, one
// and three fives. Results come out sorted even when the operands are not.
TEST(IndexOperators, SetTableWithDuplicatesAndEmptyOperands) {
    struct Case {
        Indices left, right, difference, intersection, unionOf;
    };
    const Case cases[] = {
        {{3, 1, 3, 2}, {3, 5}, {1, 2, 3}, {3}, {1, 2, 3, 3, 5}},
        {{1, 2, 2, 3}, {2, 2, 4}, {1, 3}, {2, 2}, {1, 2, 2, 3, 4}},
        {{1, 2, 2}, {2, 3}, {1, 2}, {2}, {1, 2, 2, 3}},
        {{5, 5, 5}, {5}, {5, 5}, {5}, {5, 5, 5}},
        {{5, 5}, {5}, {5}, {5}, {5, 5}},
        {{4, 2, 9}, {}, {2, 4, 9}, {}, {2, 4, 9}},
        {{}, {7, 3}, {}, {}, {3, 7}},
        {{}, {}, {}, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.left) + " vs " + testing::PrintToString(c.right));
        EXPECT_EQ(c.left - c.right, c.difference);
        EXPECT_EQ(c.left & c.right, c.intersection);
        // An overloaded || that returns a list and not a bool. It evaluates both sides, unlike the
        // built-in operator.
        EXPECT_EQ(c.left || c.right, c.unionOf);
        Indices inPlace = c.left;
        inPlace -= c.right;
        EXPECT_EQ(inPlace, c.difference);
    }
}

TEST(IndexOperators, ClusterListsFlattenBeforeTheDifference) {
    const Clusters pair = framedClustersOf({{1, 2}, {2, 3}});
    const Clusters two = framedClustersOf({{2}});
    // The pair flattens to {1, 2, 2, 3} and loses one 2. Subtracting from each cluster in turn
    // would remove both and leave {1, 3}.
    EXPECT_EQ(pair - two, (Indices{1, 2, 3}));
    // The second 3 finds nothing left to remove and is ignored. The parentheses keep the macro
    // from splitting its arguments at the commas inside the braces.
    EXPECT_EQ(pair - (Indices{3, 3}), (Indices{1, 2, 2}));
    EXPECT_EQ((Indices{9, 2, 2, 1}) - pair, (Indices{9}));
    Indices left{3, 2, 2, 8};
    left -= pair;
    EXPECT_EQ(left, (Indices{8}));
}

TEST(ClusterOperators, ConcatenationCopiesWholeClusters) {
    const Clusters a = framedClustersOf({{1, 2}, {3}});
    const Clusters b = framedClustersOf({{4}});
    const Clusters joined = a + b;
    ASSERT_EQ(joined.size(), 3u);
    EXPECT_EQ(joined[1].indices, Indices{3});
    EXPECT_EQ(joined[2].indices, Indices{4});
    // The appended cluster keeps the header it had in b and is not renumbered to its new place.
    EXPECT_EQ(joined[2].header.frame_id, "c0");
    EXPECT_EQ(a.size(), 2u);

    Clusters grown = a;
    grown += b;
    EXPECT_EQ(grown.size(), 3u);
    // Appending a list to itself may reallocate the storage being read, so the operator has to
    // cope with both operands being the same object.
    grown += grown;
    ASSERT_EQ(grown.size(), 6u);
    EXPECT_EQ(grown[5].indices, Indices{4});
}

TEST(CloudOperators, RotationAboutTheOriginKeepsColours) {
    auto cloud = synthetic::cloudOf({{1, 0, 0}, {0, 2, 3}});
    cloud->points[1].r = 17;
    const auto original = *cloud;

    const auto same = *cloud * Eigen::Matrix3f::Identity();
    ASSERT_EQ(same.size(), 2u);
    for (std::size_t i = 0; i < same.size(); ++i) {
        EXPECT_EQ(same[i].getVector3fMap(), original[i].getVector3fMap());
        EXPECT_EQ(same[i].rgba, original[i].rgba);
    }

    Eigen::Matrix3f quarter;
    quarter << 0, -1, 0, 1, 0, 0, 0, 0, 1; // 90 degrees about z
    const auto turned = *cloud * quarter;
    // The matrix multiplies each point as a column vector, although it stands on the right of the
    // cloud. Applied the other way round, (1, 0, 0) would turn to (0, -1, 0).
    EXPECT_TRUE(turned[0].getVector3fMap().isApprox(Eigen::Vector3f(0, 1, 0)));
    EXPECT_TRUE(turned[1].getVector3fMap().isApprox(Eigen::Vector3f(-2, 0, 3)));
    EXPECT_EQ(turned[1].r, 17);
    EXPECT_EQ((*cloud)[0].getVector3fMap(), original[0].getVector3fMap()) << "input unchanged";

    *cloud *= quarter;
    EXPECT_TRUE((*cloud)[1].getVector3fMap().isApprox(Eigen::Vector3f(-2, 0, 3)));
    EXPECT_EQ((*cloud)[1].r, 17);
}

TEST(Version, StableText) {
    const char *first = getDoraselVersion();
    EXPECT_STREQ(first, "666");
    // Compares the addresses, not the text: repeated calls must return the same storage.
    EXPECT_EQ(getDoraselVersion(), first);
}
