#include "pointcloud/ClusterGrid.h"
#include "pointcloud/CellTable.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <tuple>

#include <pcl/search/kdtree.h>
#include <pcl/segmentation/extract_clusters.h>

namespace tarNel::detail {

namespace {

bool isFinitePoint(const pcl::PointXYZRGB &p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// FLANN's distance, term by term in single precision, so that a pair lying at the tolerance falls on the same side
// of it here as in PCL.
inline float squaredDistance(const float *a, const float *b) {
    float d = a[0] - b[0];
    float sum = d * d;
    d = a[1] - b[1];
    sum += d * d;
    d = a[2] - b[2];
    sum += d * d;
    return sum;
}

struct UnionFind {
    std::vector<int> parent;

    explicit UnionFind(std::size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0); }

    int find(int x) {
        while (parent[x] != x) {
            parent[x] = parent[parent[x]];
            x = parent[x];
        }
        return x;
    }

    void unite(int a, int b) {
        a = find(a);
        b = find(b);
        if (a != b) parent[std::max(a, b)] = std::min(a, b);
    }
};

int bitsFor(std::int64_t largest) {
    int bits = 0;
    while (bits < 63 && (largest >> bits) != 0) ++bits;
    return bits;
}

// Labels every member with its component, or returns false when the grid would need more cells than 62 bits can
// number (a tiny tolerance over a huge extent).
bool gridComponents(const ColorCloud &cloud, const std::vector<int> &members, float sqrTolerance,
                    std::vector<int> &label) {
    const std::size_t m = members.size();
    // Any two points of one cell are closer than the tolerance even after rounding: the cell diagonal stays a
    // little short of it.
    const double side = std::sqrt(static_cast<double>(sqrTolerance)) / std::sqrt(3.0) * (1.0 - 1e-5);
    std::array<double, 3> lowest{HUGE_VAL, HUGE_VAL, HUGE_VAL};
    for (int index : members) {
        const auto &p = cloud[index];
        lowest = {std::min(lowest[0], double{p.x}), std::min(lowest[1], double{p.y}), std::min(lowest[2], double{p.z})};
    }
    auto cellOf = [&](const pcl::PointXYZRGB &p) {
        return std::array<double, 3>{std::floor((p.x - lowest[0]) / side), std::floor((p.y - lowest[1]) / side),
                                     std::floor((p.z - lowest[2]) / side)};
    };
    std::array<double, 3> highest{0, 0, 0};
    for (int index : members) {
        const auto cell = cellOf(cloud[index]);
        for (int a = 0; a < 3; ++a) highest[a] = std::max(highest[a], cell[a]);
    }
    if (std::max({highest[0], highest[1], highest[2]}) >= 0x1p61) return false;
    const std::array<std::int64_t, 3> top{static_cast<std::int64_t>(highest[0]), static_cast<std::int64_t>(highest[1]),
                                          static_cast<std::int64_t>(highest[2])};
    const int yBits = bitsFor(top[1]), zBits = bitsFor(top[2]);
    if (bitsFor(top[0]) + yBits + zBits > 62) return false;
    const auto pack = [&](std::int64_t x, std::int64_t y, std::int64_t z) {
        return (static_cast<std::uint64_t>(x) << (yBits + zBits)) | (static_cast<std::uint64_t>(y) << zBits) |
               static_cast<std::uint64_t>(z);
    };

    // Cells numbered in order of first sight; members grouped by cell with their coordinates side by side.
    CellTable table;
    std::vector<int> cellOfMember(m);
    std::vector<std::array<std::int64_t, 3>> cellCoordinates;
    for (std::size_t i = 0; i < m; ++i) {
        const auto cell = cellOf(cloud[members[i]]);
        const std::array<std::int64_t, 3> c{static_cast<std::int64_t>(cell[0]), static_cast<std::int64_t>(cell[1]),
                                            static_cast<std::int64_t>(cell[2])};
        const int id = table.findOrAdd(pack(c[0], c[1], c[2]));
        if (static_cast<std::size_t>(id) == cellCoordinates.size()) cellCoordinates.push_back(c);
        cellOfMember[i] = id;
    }
    const std::size_t cells = table.size();
    std::vector<std::size_t> start(cells + 1, 0);
    for (int id : cellOfMember) ++start[id + 1];
    std::partial_sum(start.begin(), start.end(), start.begin());
    std::vector<float> xyz(3 * m);
    std::vector<std::array<float, 6>> box(cells, {HUGE_VALF, HUGE_VALF, HUGE_VALF, -HUGE_VALF, -HUGE_VALF, -HUGE_VALF});
    {
        std::vector<std::size_t> next(start.begin(), start.end() - 1);
        for (std::size_t i = 0; i < m; ++i) {
            const int id = cellOfMember[i];
            const auto &p = cloud[members[i]];
            float *slot = &xyz[3 * next[id]++];
            slot[0] = p.x;
            slot[1] = p.y;
            slot[2] = p.z;
            auto &b = box[id];
            for (int a = 0; a < 3; ++a) {
                b[a] = std::min(b[a], slot[a]);
                b[3 + a] = std::max(b[3 + a], slot[a]);
            }
        }
    }

    // A generous bound: boxes farther apart than this cannot hold a pair below the tolerance, whatever the rounding.
    const double gapLimit = static_cast<double>(sqrTolerance) * (1.0 + 1e-5);
    auto gapToBox = [](const float *point, const std::array<float, 6> &b) {
        double sum = 0.0;
        for (int a = 0; a < 3; ++a) {
            const double d = std::max({double{b[a]} - point[a], double{point[a]} - b[3 + a], 0.0});
            sum += d * d;
        }
        return sum;
    };
    auto boxGap = [](const std::array<float, 6> &a, const std::array<float, 6> &b) {
        double sum = 0.0;
        for (int k = 0; k < 3; ++k) {
            const double d = std::max({double{b[k]} - a[3 + k], double{a[k]} - b[3 + k], 0.0});
            sum += d * d;
        }
        return sum;
    };
    auto anyPairWithin = [&](int a, int b) {
        for (std::size_t i = start[a]; i < start[a + 1]; ++i) {
            const float *p = &xyz[3 * i];
            if (gapToBox(p, box[b]) > gapLimit) continue;
            for (std::size_t j = start[b]; j < start[b + 1]; ++j)
                if (squaredDistance(p, &xyz[3 * j]) < sqrTolerance) return true;
        }
        return false;
    };

    // With cells of tolerance/sqrt(3), partners lie at most two cells away along each axis; each unordered pair of
    // cells is looked at once.
    std::vector<std::array<int, 3>> offsets;
    for (int dx = -2; dx <= 2; ++dx)
        for (int dy = -2; dy <= 2; ++dy)
            for (int dz = -2; dz <= 2; ++dz)
                if (std::make_tuple(dx, dy, dz) > std::make_tuple(0, 0, 0)) offsets.push_back({dx, dy, dz});

    UnionFind sets(cells);
    for (std::size_t c = 0; c < cells; ++c) {
        const auto &at = cellCoordinates[c];
        for (const auto &o : offsets) {
            const std::int64_t x = at[0] + o[0], y = at[1] + o[1], z = at[2] + o[2];
            if (x < 0 || y < 0 || z < 0 || x > top[0] || y > top[1] || z > top[2]) continue;
            const int other = table.find(pack(x, y, z));
            if (other < 0) continue;
            if (sets.find(static_cast<int>(c)) == sets.find(other)) continue;
            if (boxGap(box[c], box[other]) > gapLimit) continue;
            if (anyPairWithin(static_cast<int>(c), other)) sets.unite(static_cast<int>(c), other);
        }
    }
    label.resize(m);
    for (std::size_t i = 0; i < m; ++i) label[i] = sets.find(cellOfMember[i]);
    return true;
}

// PCL itself, for the grids too large to number: labels each member with the cluster PCL puts it in.
void pclComponents(const ColorCloud &cloud, const std::vector<int> &members, float tolerance,
                   std::vector<int> &label) {
    const ColorCloud::ConstPtr shared(ColorCloud::ConstPtr(), &cloud); // borrowed for the call
    pcl::EuclideanClusterExtraction<pcl::PointXYZRGB> extraction;
    extraction.setClusterTolerance(static_cast<double>(tolerance));
    extraction.setMinClusterSize(1);
    extraction.setMaxClusterSize(std::numeric_limits<pcl::uindex_t>::max());
    extraction.setSearchMethod(std::make_shared<pcl::search::KdTree<pcl::PointXYZRGB>>(true));
    extraction.setInputCloud(shared);
    extraction.setIndices(std::make_shared<pcl::Indices>(members));
    ClusterList found;
    extraction.extract(found);
    std::vector<int> clusterOf(cloud.size(), -1);
    for (std::size_t c = 0; c < found.size(); ++c)
        for (int index : found[c].indices) clusterOf[index] = static_cast<int>(c);
    label.resize(members.size());
    for (std::size_t i = 0; i < members.size(); ++i) label[i] = clusterOf[members[i]];
}

} // namespace

ClusterList euclideanComponents(const ColorCloud &cloud, float tolerance, ClusterSizeRange sizes,
                                const IndexVector &indices) {
    ClusterList clusters;
    const std::size_t n = cloud.size();

    // Members in the order PCL seeds its clusters: the subset's order, each cloud point once.
    std::vector<int> members;
    if (indices.empty()) {
        members.reserve(n);
        for (std::size_t i = 0; i < n; ++i)
            if (isFinitePoint(cloud[i])) members.push_back(static_cast<int>(i));
    } else {
        members.reserve(indices.size());
        std::vector<char> seen(n, 0);
        for (int index : indices) {
            if (index < 0 || static_cast<std::size_t>(index) >= n || seen[index]) continue;
            seen[index] = 1;
            if (isFinitePoint(cloud[index])) members.push_back(index);
        }
    }
    if (members.empty()) return clusters;

    // PCL squares the tolerance in double and compares in single precision, strictly: a tolerance of 0 joins
    // nothing and a negative one acts as its magnitude.
    const auto sqrTolerance = static_cast<float>(static_cast<double>(tolerance) * static_cast<double>(tolerance));
    std::vector<int> label;
    if (!(sqrTolerance > 0.f)) {
        label.resize(members.size());
        std::iota(label.begin(), label.end(), 0);
    } else if (std::isinf(sqrTolerance) || !gridComponents(cloud, members, sqrTolerance, label)) {
        pclComponents(cloud, members, tolerance, label);
    }

    // Clusters numbered by their first member, as PCL's seeds reach them.
    std::vector<int> ordinal(members.size(), -1);
    std::vector<std::size_t> sizeOf;
    for (int l : label) {
        if (ordinal[l] < 0) {
            ordinal[l] = static_cast<int>(sizeOf.size());
            sizeOf.push_back(0);
        }
        ++sizeOf[ordinal[l]];
    }
    ClusterList all(sizeOf.size());
    for (std::size_t c = 0; c < all.size(); ++c) all[c].indices.reserve(sizeOf[c]);
    for (std::size_t i = 0; i < members.size(); ++i) all[ordinal[label[i]]].indices.push_back(members[i]);
    for (auto &cluster : all) {
        if (cluster.indices.size() < sizes.min || cluster.indices.size() > sizes.max) continue;
        if (!indices.empty()) std::sort(cluster.indices.begin(), cluster.indices.end());
        cluster.header = cloud.header;
        clusters.push_back(std::move(cluster));
    }
    // The very call PCL's extraction ends with, so that clusters of equal size keep PCL's order.
    std::sort(clusters.rbegin(), clusters.rend(), pcl::comparePointClusters);
    return clusters;
}

} // namespace tarNel::detail
