// The k-nearest-neighbour filters and searches against plain PCL on the reference clouds: the statistical filter
// index for index, normals bit for bit where no two neighbours lie at one distance, and neighbour distances always.
#include <cmath>
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <pcl/common/io.h>
#include <pcl/features/normal_3d_omp.h>
#include <pcl/filters/radius_outlier_removal.h>
#include <pcl/filters/statistical_outlier_removal.h>
#include <pcl/kdtree/kdtree_flann.h>

#include "ReferenceClouds.h"
#include "pointcloud/Neighbours.h"
#include "pointcloud/OutlierFilters.h"

using namespace tarNel;

namespace {

// These tests use an empty subset to mean the whole cloud, so "subset of 0" in a failure message
// is a run over all points. The radius test passes its minimum neighbour count as k, so there "k
// 10" is that minimum.
std::string caseName(const std::string &what, const IndexVector &subset, int k) {
    return what + ", subset of " + std::to_string(subset.size()) + ", k " + std::to_string(k);
}

// Squared distances there overflow single precision, and PCL's tree then reports stale zeros for neighbours it
// never found; the library keeps the infinite distances. The statistical filter agrees all the same.
bool distancesOverflow(const reference::CloudCase &c) { return c.what == "far apart with a tiny tolerance"; }

// Comparing bytes is stricter than ==, since 0.f and -0.f differ here. NaN is the exception: two
// NaNs match whatever their payload, where == would reject even identical ones.
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b)); }

} // namespace

// Both forms of the filter are held against one configured PCL object: first the one that writes
// indices, then the one that returns a cloud.
TEST(KNearestReference, StatisticalFilterEqualsPcl) {
    for (const auto &c : reference::cloudTable()) {
        for (const auto &subset : reference::subsetsOf(*c.cloud)) {
            for (int k : {1, 8, 24}) {
                // The cut lies at the mean neighbour distance plus multiplier times the standard
                // deviation. With -0.5 it falls below the mean, so even points of average spacing
                // have to go.
                for (float multiplier : {1.f, 0.3f, -0.5f}) {
                    SCOPED_TRACE(caseName(c.what, subset, k) + ", multiplier " + std::to_string(multiplier));
                    pcl::StatisticalOutlierRemoval<pcl::PointXYZRGB> filter;
                    filter.setMeanK(k);
                    filter.setStddevMulThresh(multiplier);
                    filter.setInputCloud(c.cloud);
                    // PCL takes the whole cloud only while no indices are set. Handing it an empty
                    // list would ask for no points at all, unlike the library's reading of an
                    // empty subset.
                    if (!subset.empty()) filter.setIndices(std::make_shared<pcl::Indices>(subset));
                    IndexVector expected;
                    filter.filter(expected);

                    // The output starts with an index no cloud can have, so a filter that appended
                    // to the vector instead of replacing its contents would fail the comparison.
                    IndexVector kept{-1};
                    statisticalFilter(c.cloud, k, multiplier, kept, subset);
                    EXPECT_EQ(kept, expected);

                    ColorCloud expectedCloud;
                    filter.filter(expectedCloud);
                    // The pointer is set even when the subset is empty, so this form too must read
                    // an empty index list as the whole cloud.
                    auto subsetPtr = std::make_shared<pcl::PointIndices>();
                    subsetPtr->indices = subset;
                    const ColorCloud keptCloud = statisticalFilter(c.cloud, k, multiplier, subsetPtr);
                    // An assertion rather than an expectation, because the loop below indexes both
                    // clouds up to the size of one.
                    ASSERT_EQ(keptCloud.size(), expectedCloud.size());
                    EXPECT_EQ(keptCloud.header.frame_id, expectedCloud.header.frame_id);
                    EXPECT_EQ(keptCloud.is_dense, expectedCloud.is_dense);
                    EXPECT_EQ(keptCloud.width, expectedCloud.width);
                    for (std::size_t i = 0; i < keptCloud.size(); ++i)
                        ASSERT_TRUE(sameBits(keptCloud[i].x, expectedCloud[i].x)) << "point " << i;
                }
            }
        }
    }
}

TEST(KNearestReference, RadiusFilterEqualsPclAndNeverAborts) {
    for (const auto &c : reference::cloudTable()) {
        if (distancesOverflow(c)) continue;
        // PCL decides dense and other clouds by different tests; both are held against it.
        for (bool dense : {true, false}) {
            // The flag is changed on a copy, so the table's cloud keeps its own value for the
            // remaining cases.
            auto cloud = std::make_shared<ColorCloud>(*c.cloud);
            cloud->is_dense = dense;
            for (const auto &subset : reference::subsetsOf(*cloud)) {
                // PCL aborts on points without coordinates; they have no neighbours and leave.
                IndexVector finite;
                // Keeps the order of the input, because the results are compared index by index: a
                // subset {4, 9, 2} whose point 9 holds a NaN becomes {4, 2}.
                for (std::size_t i = 0, n = subset.empty() ? cloud->size() : subset.size(); i < n; ++i) {
                    const int index = subset.empty() ? static_cast<int>(i) : subset[i];
                    if (pcl::isFinite((*cloud)[index])) finite.push_back(index);
                }
                for (float radius : c.tolerances) {
                    for (int minNeighbours : {0, 2, 10}) {
                        SCOPED_TRACE(caseName(c.what, subset, minNeighbours) + (dense ? ", dense" : ", not dense") +
                                     ", radius " + std::to_string(radius));
                        IndexVector expected;
                        // With no finite point PCL is not run and the expected result stays empty.
                        // The library is still called, and must return nothing even at a minimum
                        // of 0.
                        if (!finite.empty()) {
                            pcl::RadiusOutlierRemoval<pcl::PointXYZRGB> filter;
                            filter.setRadiusSearch(radius);
                            filter.setMinNeighborsInRadius(minNeighbours);
                            filter.setInputCloud(cloud);
                            filter.setIndices(std::make_shared<pcl::Indices>(finite));
                            filter.filter(expected);
                        }
                        IndexVector kept{-1};
                        // The library gets the original subset, not the finite one, so it has to
                        // drop points without coordinates by itself.
                        radiusFilter(cloud, radius, minNeighbours, kept, subset);
                        EXPECT_EQ(kept, expected);
                        auto subsetPtr = std::make_shared<pcl::PointIndices>();
                        subsetPtr->indices = subset;
                        // For the form that returns a cloud only the number of points is compared.
                        EXPECT_EQ(radiusFilter(cloud, radius, minNeighbours, subsetPtr).size(), expected.size());
                    }
                }
            }
        }
    }
}

TEST(KNearestReference, NeighbourDistancesEqualPclsTree) {
    for (const auto &c : reference::cloudTable()) {
        if (distancesOverflow(c)) continue;
        for (const auto &subset : reference::subsetsOf(*c.cloud)) {
            for (int k : {1, 5, 25}) {
                SCOPED_TRACE(caseName(c.what, subset, k));
                Neighbourhoods neighbours;
                NeighbourDistances distances;
                // Row i of both outputs belongs to the i-th searched point, subset[i] when there
                // is a subset, whereas the entries of a neighbour row are indices into the whole
                // cloud.
                calculateAdjacentPoints(c.cloud, k, neighbours, distances, subset);
                const std::size_t n = subset.empty() ? c.cloud->size() : subset.size();
                ASSERT_EQ(neighbours.size(), n);
                ASSERT_EQ(distances.size(), n);
                // An empty cloud must still give zero rows, which the two assertions above have
                // checked; no tree is built over it.
                if (c.cloud->empty()) continue;

                // The argument asks for results sorted nearest first, without which the element by
                // element comparison of distances would have no fixed order.
                pcl::KdTreeFLANN<pcl::PointXYZRGB> tree(true);
                if (subset.empty())
                    tree.setInputCloud(c.cloud);
                else
                    tree.setInputCloud(c.cloud, std::make_shared<const pcl::Indices>(subset));
                pcl::Indices found;
                std::vector<float> expected;
                for (std::size_t i = 0; i < n; ++i) {
                    const auto &query = (*c.cloud)[subset.empty() ? i : static_cast<std::size_t>(subset[i])];
                    if (!pcl::isFinite(query)) {
                        EXPECT_TRUE(neighbours[i].empty());
                        continue;
                    }
                    tree.nearestKSearch(query, k, found, expected);
                    // Comparing whole vectors checks the length as well, so both sides must also
                    // agree on how many neighbours exist when fewer than k points can be found.
                    ASSERT_EQ(distances[i], expected) << "query " << i;
                    // Equal distances may list their points in another order; every listed point lies at its
                    // listed distance.
                    for (std::size_t j = 0; j < neighbours[i].size(); ++j) {
                        const auto &p = (*c.cloud)[neighbours[i][j]];
                        // Sums x, y and z in that order in single precision, since another order
                        // could round differently and the check is for exact equality. An offset
                        // of (1, 2, 2) gives 1 + 4 + 4 = 9.
                        float d = query.x - p.x, sum = d * d;
                        d = query.y - p.y;
                        sum += d * d;
                        d = query.z - p.z;
                        sum += d * d;
                        EXPECT_EQ(sum, distances[i][j]);
                    }
                }
            }
        }
    }
}

TEST(KNearestReference, NormalsEqualPclWhereNeighboursDoNotTie) {
    for (const auto &c : reference::cloudTable()) {
        // Points at equal distances enter PCL's plane fit in an order of its tree's making, which moves the last
        // bits; the distance test above covers those clouds.
        if (c.what == "duplicates" || c.what == "line at the tolerance" || c.what == "NaN and origin points" ||
            distancesOverflow(c))
            continue;
        // Three points are the fewest that fix a plane, so k 3 is the smallest useful fit.
        for (int k : {3, 10, 24}) {
            SCOPED_TRACE(caseName(c.what, {}, k));
            auto xyz = std::make_shared<XyzCloud>();
            pcl::copyPointCloud(*c.cloud, *xyz);
            // PCL turns each normal towards the sensor origin and reads that origin in
            // setInputCloud, so it must be set before that call. It also has to follow the copy,
            // which brings over the source cloud's origin.
            xyz->sensor_origin_ = Eigen::Vector4f(100.f, -50.f, 3000.f, 0.f);
            pcl::NormalEstimationOMP<pcl::PointXYZ, pcl::Normal> estimator(1);
            estimator.setInputCloud(xyz);
            estimator.setKSearch(k);
            NormalCloud expected;
            estimator.compute(expected);

            NormalCloud normals;
            computeNormals(xyz, normals, 0.f, k);
            ASSERT_EQ(normals.size(), expected.size());
            EXPECT_EQ(normals.width, expected.width);
            EXPECT_EQ(normals.height, expected.height);
            EXPECT_EQ(normals.is_dense, expected.is_dense);
            EXPECT_EQ(normals.header.frame_id, expected.header.frame_id);
            for (std::size_t i = 0; i < normals.size(); ++i) {
                // Curvature comes from the same plane fit as the normal, so all four values must
                // match to the bit; NaN normals match each other.
                ASSERT_TRUE(sameBits(normals[i].normal_x, expected[i].normal_x) &&
                            sameBits(normals[i].normal_y, expected[i].normal_y) &&
                            sameBits(normals[i].normal_z, expected[i].normal_z) &&
                            sameBits(normals[i].curvature, expected[i].curvature))
                    << "normal " << i << ": " << normals[i] << " against " << expected[i];
            }
        }
    }
}

TEST(KNearestReference, NormalsOfPointsWithoutCoordinatesAreNotANumber) {
    // PCL aborts when a cloud marked dense holds such a point; the library answers with an undefined normal.
    auto cloud = synthetic::blobsWithOutliers(2, 40, 0, 4);
    (*cloud)[5].y = std::numeric_limits<float>::quiet_NaN();
    // The flag contradicts the NaN just written, so the result is right only if the coordinates
    // themselves are examined. The output must then be marked not dense, and point 6 must still
    // get a normal, showing that the bad point does not spoil it.
    cloud->is_dense = true;
    NormalCloud normals;
    computeNormals(cloud, normals, 0.f, 8);
    ASSERT_EQ(normals.size(), cloud->size());
    EXPECT_TRUE(std::isnan(normals[5].normal_x));
    EXPECT_FALSE(normals.is_dense);
    EXPECT_FALSE(std::isnan(normals[6].normal_x));
}
