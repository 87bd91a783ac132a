#include "pointcloud/KNearest.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <cmath>
#include <memory>
#include <mutex>
#include <numeric>

// Equal distances keep the lower index first, as the grid orders them.
#define NANOFLANN_FIRST_MATCH
#include <nanoflann.hpp>
#include <opencv2/core.hpp>

#include "pointcloud/CellTable.h"
#include "pointcloud/DistanceKernel.h"
#include "pointcloud/HeldMemory.h"
#include "pointcloud/Threads.h"

namespace tarNel::detail {

namespace {

template <typename PointT> bool isFinitePoint(const PointT &p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// The searchable points, coordinates side by side.
struct Entries {
    HeldVector<int, HeldKind::EntryIndex> cloudIndex; // per search-set position
    HeldVector<float, HeldKind::EntryX> x;            // per search-set position
    HeldVector<float, HeldKind::EntryY> y;
    HeldVector<float, HeldKind::EntryZ> z;
};

using CellIds = HeldVector<int, HeldKind::CellIds>;
using QueryCells = HeldVector<int, HeldKind::QueryCells>;

// Points gathered from a block of cells: coordinates axis by axis, and their positions in the search set.
struct Candidates {
    std::array<std::vector<float>, 3> xyz;
    std::vector<int> position;
    // Per cell gathered: where its points begin, and the box they span (low x, y, z, high x, y, z).
    std::vector<std::size_t> begin;
    std::vector<std::array<float, 6>> box;
};

// The set-up passes run in chunks on the library's threads. Each table built from chunks (cell numbers, groups) is
// the one a single pass would build, so the chunk count only changes the speed.
int chunkCount(std::size_t n) {
    if (SerialLoops::active()) return 1;
    const int threads = std::max(cv::getNumThreads(), 1);
    if (threads == 1) return 1;
    return static_cast<int>(std::clamp<std::size_t>(n / 8192, 1, static_cast<std::size_t>(4 * threads)));
}

template <typename Body> void forChunks(std::size_t n, int chunks, const Body &body) {
    detail::parallelFor(cv::Range(0, chunks), [&](const cv::Range &range) {
        for (int c = range.start; c < range.end; ++c) body(c, n * c / chunks, n * (c + 1) / chunks);
    });
}

// Items grouped by their group (negative: none): order[start[g]] .. order[start[g + 1] - 1] are group g's items in
// ascending order.
template <typename Groups, typename Order>
void groupBy(const Groups &groupOf, std::size_t groups, std::vector<std::size_t> &start, Order &order) {
    const std::size_t n = groupOf.size();
    const int chunks = chunkCount(n);
    // Per chunk and group: the count, then where the chunk's items of the group go.
    HeldVector<std::uint32_t, HeldKind::GroupCounts> at(static_cast<std::size_t>(chunks) * groups, 0);
    forChunks(n, chunks, [&](int c, std::size_t begin, std::size_t end) {
        std::uint32_t *mine = at.data() + static_cast<std::size_t>(c) * groups;
        for (std::size_t i = begin; i < end; ++i)
            if (groupOf[i] >= 0) ++mine[groupOf[i]];
    });
    start.assign(groups + 1, 0);
    forChunks(groups, chunks, [&](int, std::size_t begin, std::size_t end) {
        for (std::size_t g = begin; g < end; ++g)
            for (int c = 0; c < chunks; ++c) start[g + 1] += at[static_cast<std::size_t>(c) * groups + g];
    });
    std::partial_sum(start.begin(), start.end(), start.begin());
    forChunks(groups, chunks, [&](int, std::size_t begin, std::size_t end) {
        for (std::size_t g = begin; g < end; ++g) {
            auto run = static_cast<std::uint32_t>(start[g]);
            for (int c = 0; c < chunks; ++c) {
                std::uint32_t &slot = at[static_cast<std::size_t>(c) * groups + g];
                const std::uint32_t count = slot;
                slot = run;
                run += count;
            }
        }
    });
    order.resize(start.back());
    forChunks(n, chunks, [&](int c, std::size_t begin, std::size_t end) {
        std::uint32_t *mine = at.data() + static_cast<std::size_t>(c) * groups;
        for (std::size_t i = begin; i < end; ++i)
            if (groupOf[i] >= 0) order[mine[groupOf[i]]++] = static_cast<int>(i);
    });
}

// Dense numbers for packed cells in order of first sight, as one pass would give them: each chunk numbers its own
// cells, then the chunks' cells join the table in chunk order. `cells` receives the packed cell of each number.
template <typename Keys>
CellIds numberCells(const Keys &keys, CellTable &table, std::vector<std::uint64_t> &cells) {
    const int chunks = chunkCount(keys.size());
    CellIds id;
    id.resize(keys.size());
    std::vector<std::vector<std::uint64_t>> seen(chunks);
    forChunks(keys.size(), chunks, [&](int c, std::size_t begin, std::size_t end) {
        CellTable local;
        std::uint64_t last = 0;
        int lastId = -1;
        for (std::size_t i = begin; i < end; ++i) {
            // Neighbouring points of a scan mostly share a cell.
            if (lastId < 0 || keys[i] != last) {
                last = keys[i];
                lastId = local.findOrAdd(last);
                if (static_cast<std::size_t>(lastId) == seen[c].size()) seen[c].push_back(last);
            }
            id[i] = lastId;
        }
    });
    std::vector<std::vector<int>> global(chunks);
    for (int c = 0; c < chunks; ++c)
        for (std::uint64_t key : seen[c]) {
            const int g = table.findOrAdd(key);
            if (static_cast<std::size_t>(g) == cells.size()) cells.push_back(key);
            global[c].push_back(g);
        }
    if (chunks > 1)
        forChunks(keys.size(), chunks, [&](int c, std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) id[i] = global[c][id[i]];
        });
    return id;
}

// Cells of a uniform grid over the entries' bounds.
class Grid {
public:
    Grid(const Entries &entries, double side, const std::array<double, 3> &lowest, const std::array<double, 3> &highest)
        : side_(side), lowest_(lowest) {
        for (int a = 0; a < 3; ++a) top_[a] = static_cast<std::int64_t>(std::floor((highest[a] - lowest[a]) / side));
        for (int a = 0; a < 3; ++a) bits_[a] = bitsFor(top_[a]);
        valid_ = bits_[0] + bits_[1] + bits_[2] <= 62;
        if (!valid_) return;
        const std::size_t m = entries.x.size();
        HeldVector<std::uint64_t, HeldKind::CellKeys> keys;
        keys.resize(m);
        forChunks(m, chunkCount(m), [&](int, std::size_t begin, std::size_t end) {
            for (std::size_t e = begin; e < end; ++e) keys[e] = pack(cellOf(entries.x[e], entries.y[e], entries.z[e]));
        });
        std::vector<std::uint64_t> cells;
        const CellIds cellOfEntry = numberCells(keys, table_, cells);
        coordinates_.resize(cells.size());
        for (std::size_t cell = 0; cell < cells.size(); ++cell) coordinates_[cell] = unpack(cells[cell]);
        groupBy(cellOfEntry, table_.size(), start_, position_);
        x_.resize(m);
        y_.resize(m);
        z_.resize(m);
        xyz_ = {x_.data(), y_.data(), z_.data()};
        box_.resize(table_.size());
        forChunks(table_.size(), chunkCount(m), [&](int, std::size_t begin, std::size_t end) {
            for (std::size_t cell = begin; cell < end; ++cell) {
                std::array<float, 6> box{HUGE_VALF, HUGE_VALF, HUGE_VALF, -HUGE_VALF, -HUGE_VALF, -HUGE_VALF};
                for (std::size_t slot = start_[cell]; slot < start_[cell + 1]; ++slot) {
                    const int e = position_[slot];
                    const float p[3] = {entries.x[e], entries.y[e], entries.z[e]};
                    for (int a = 0; a < 3; ++a) {
                        xyz_[a][slot] = p[a];
                        box[a] = std::min(box[a], p[a]);
                        box[3 + a] = std::max(box[3 + a], p[a]);
                    }
                }
                box_[cell] = box;
            }
        });
    }

    Grid(const Grid &) = delete;
    Grid &operator=(const Grid &) = delete;

    bool valid() const { return valid_; }
    std::size_t cellCount() const { return table_.size(); }
    const std::array<std::int64_t, 3> &coordinatesOf(int cell) const { return coordinates_[cell]; }

    // The occupied cell holding a point, or -1.
    int cellAt(float x, float y, float z) const {
        const double c[3] = {std::floor((x - lowest_[0]) / side_), std::floor((y - lowest_[1]) / side_),
                             std::floor((z - lowest_[2]) / side_)};
        for (int a = 0; a < 3; ++a)
            if (!(c[a] >= 0.0 && c[a] <= static_cast<double>(top_[a]))) return -1;
        return table_.find(pack({static_cast<std::int64_t>(c[0]), static_cast<std::int64_t>(c[1]),
                                 static_cast<std::int64_t>(c[2])}));
    }

    // The points of every cell within `reach` cells of `centre` along each axis.
    void gather(const std::array<std::int64_t, 3> &centre, int reach, Candidates &into) const {
        for (auto &axis : into.xyz) axis.clear();
        into.position.clear();
        into.begin.assign(1, 0);
        into.box.clear();
        addRing(centre, reach, 0, into);
    }

    // Adds the cells exactly `reach` cells from `centre` (the shell around a block gathered with reach - 1).
    void widen(const std::array<std::int64_t, 3> &centre, int reach, Candidates &into) const {
        addRing(centre, reach, reach, into);
    }

    // Whether the block within `reach` of `centre` covers the whole grid.
    bool coversAll(const std::array<std::int64_t, 3> &centre, int reach) const {
        for (int a = 0; a < 3; ++a)
            if (centre[a] - reach > 0 || centre[a] + reach < top_[a]) return false;
        return true;
    }

    // Squared distance from a point to the nearest face of the block of cells within `reach` of `centre`; a side
    // of the block that reaches past the grid has nothing behind it.
    double clearance(const float *point, const std::array<std::int64_t, 3> &centre, int reach) const {
        double nearest = HUGE_VAL;
        for (int a = 0; a < 3; ++a) {
            if (centre[a] - reach > 0)
                nearest = std::min(nearest, point[a] - (lowest_[a] + static_cast<double>(centre[a] - reach) * side_));
            if (centre[a] + reach < top_[a])
                nearest =
                    std::min(nearest, lowest_[a] + static_cast<double>(centre[a] + reach + 1) * side_ - point[a]);
        }
        return nearest == HUGE_VAL ? HUGE_VAL : std::max(nearest, 0.0) * std::max(nearest, 0.0);
    }

    // Which of the 4 x 4 x 4 parts of a cell holds a point, per axis.
    std::array<int, 3> partOf(const std::array<std::int64_t, 3> &cell, float x, float y, float z) const {
        const float p[3] = {x, y, z};
        std::array<int, 3> part{};
        for (int a = 0; a < 3; ++a) {
            const double t = ((p[a] - lowest_[a]) / side_ - static_cast<double>(cell[a])) * 4.0;
            part[a] = std::clamp(static_cast<int>(t), 0, 3);
        }
        return part;
    }

private:
    // Appends the cells whose largest offset from `centre` along an axis lies between `inner` and `reach`.
    void addRing(const std::array<std::int64_t, 3> &centre, int reach, int inner, Candidates &into) const {
        for (std::int64_t x = std::max<std::int64_t>(centre[0] - reach, 0); x <= std::min(centre[0] + reach, top_[0]);
             ++x)
            for (std::int64_t y = std::max<std::int64_t>(centre[1] - reach, 0);
                 y <= std::min(centre[1] + reach, top_[1]); ++y) {
                const bool shellXY = std::max(std::abs(x - centre[0]), std::abs(y - centre[1])) >= inner;
                for (std::int64_t z = std::max<std::int64_t>(centre[2] - reach, 0);
                     z <= std::min(centre[2] + reach, top_[2]); ++z) {
                    // Inside the shell only the two faces along z remain.
                    if (!shellXY && std::abs(z - centre[2]) < inner) {
                        z = centre[2] + inner - 1;
                        continue;
                    }
                    const int cell = table_.find(pack({x, y, z}));
                    if (cell < 0) continue;
                    for (int a = 0; a < 3; ++a)
                        into.xyz[a].insert(into.xyz[a].end(), xyz_[a] + start_[cell], xyz_[a] + start_[cell + 1]);
                    into.position.insert(into.position.end(), position_.begin() + start_[cell],
                                         position_.begin() + start_[cell + 1]);
                    into.begin.push_back(into.position.size());
                    into.box.push_back(box_[cell]);
                }
            }
    }

    static int bitsFor(std::int64_t largest) {
        int bits = 0;
        while (bits < 63 && (largest >> bits) != 0) ++bits;
        return bits;
    }

    std::array<std::int64_t, 3> cellOf(float x, float y, float z) const {
        return {static_cast<std::int64_t>(std::floor((x - lowest_[0]) / side_)),
                static_cast<std::int64_t>(std::floor((y - lowest_[1]) / side_)),
                static_cast<std::int64_t>(std::floor((z - lowest_[2]) / side_))};
    }

    std::uint64_t pack(const std::array<std::int64_t, 3> &c) const {
        return (static_cast<std::uint64_t>(c[0]) << (bits_[1] + bits_[2])) |
               (static_cast<std::uint64_t>(c[1]) << bits_[2]) | static_cast<std::uint64_t>(c[2]);
    }

    std::array<std::int64_t, 3> unpack(std::uint64_t key) const {
        const auto low = [](int bits) { return (std::uint64_t{1} << bits) - 1; };
        return {static_cast<std::int64_t>(key >> (bits_[1] + bits_[2])),
                static_cast<std::int64_t>((key >> bits_[2]) & low(bits_[1])),
                static_cast<std::int64_t>(key & low(bits_[2]))};
    }

    double side_;
    std::array<double, 3> lowest_;
    std::array<std::int64_t, 3> top_{};
    std::array<int, 3> bits_{};
    bool valid_ = false;
    CellTable table_;
    std::vector<std::array<std::int64_t, 3>> coordinates_;
    std::vector<std::size_t> start_;
    HeldVector<int, HeldKind::SlotPositions> position_; // search-set position per slot, slots grouped by cell
    HeldVector<float, HeldKind::SlotX> x_;
    HeldVector<float, HeldKind::SlotY> y_;
    HeldVector<float, HeldKind::SlotZ> z_;
    std::array<float *, 3> xyz_{};
    std::vector<std::array<float, 6>> box_;
};

// Mean points per occupied cell at a trial side, or 0 when the grid cannot be numbered. Over large clouds it is
// measured on a sample of the cells (those whose hashed number falls in one bucket of `stride`), which holds about
// the same points per cell as all of them.
double pointsPerCell(const Entries &entries, double side, const std::array<double, 3> &lowest,
                     const std::array<double, 3> &highest) {
    std::array<int, 3> bits{};
    for (int a = 0; a < 3; ++a) {
        const double top = std::floor((highest[a] - lowest[a]) / side);
        if (!(top < 0x1p40)) return 0.0;
        bits[a] = static_cast<int>(std::ceil(std::log2(top + 2.0)));
    }
    if (bits[0] + bits[1] + bits[2] > 62) return 0.0;
    const std::size_t m = entries.x.size();
    for (std::uint64_t stride = std::clamp<std::uint64_t>(m / 65536, 1, 64);; stride = 1) {
        const int chunks = chunkCount(m);
        std::vector<std::vector<std::uint64_t>> sampled(chunks);
        forChunks(m, chunks, [&](int c, std::size_t begin, std::size_t end) {
            for (std::size_t e = begin; e < end; ++e) {
                const auto cx = static_cast<std::uint64_t>(std::floor((entries.x[e] - lowest[0]) / side));
                const auto cy = static_cast<std::uint64_t>(std::floor((entries.y[e] - lowest[1]) / side));
                const auto cz = static_cast<std::uint64_t>(std::floor((entries.z[e] - lowest[2]) / side));
                const std::uint64_t key = (cx << (bits[1] + bits[2])) | (cy << bits[2]) | cz;
                if (((key * 0x9E3779B97F4A7C15ull) >> 40) % stride == 0) sampled[c].push_back(key);
            }
        });
        CellTable table;
        std::size_t points = 0;
        for (const auto &keys : sampled) {
            points += keys.size();
            for (std::uint64_t key : keys) table.findOrAdd(key);
        }
        if (table.size() > 0) return static_cast<double>(points) / static_cast<double>(table.size());
        if (stride == 1) return 0.0;
    }
}

// A cell side at which each occupied cell holds about half of k points: the block of 3 x 3 x 3 cells around a
// query then usually holds its k nearest with room to prove it. Surfaces and volumes fill cells differently, so the
// growth with the side is measured rather than assumed.
double cellSide(const Entries &entries, int k, const std::array<double, 3> &lowest,
                const std::array<double, 3> &highest) {
    const double extent = std::max({highest[0] - lowest[0], highest[1] - lowest[1], highest[2] - lowest[2]});
    const double m = static_cast<double>(entries.x.size());
    if (!(extent > 0.0)) return 1.0;
    const double wanted = std::max(0.6 * k, 6.0);
    double side = extent / std::cbrt(m);
    double perCell = pointsPerCell(entries, side, lowest, highest);
    if (perCell == 0.0) return side;
    double dimension = 2.0;
    for (int round = 0; round < 2; ++round) {
        const double next = side * std::pow(wanted / perCell, 1.0 / dimension);
        const double nextPerCell = pointsPerCell(entries, next, lowest, highest);
        if (nextPerCell == 0.0) break;
        if (std::fabs(std::log(next / side)) > 1e-3 && nextPerCell != perCell)
            dimension = std::clamp(std::log(nextPerCell / perCell) / std::log(next / side), 1.0, 3.0);
        side = next;
        perCell = nextPerCell;
    }
    return side * std::pow(std::max(wanted / perCell, 1e-3), 1.0 / dimension);
}

// The finite points of the search set with their bounds, gathered on the library's threads.
template <typename PointT>
Entries gatherEntries(const pcl::PointCloud<PointT> &cloud, const IndexVector &searchSet,
                      std::array<double, 3> &lowest, std::array<double, 3> &highest) {
    const std::size_t n = searchSet.empty() ? cloud.size() : searchSet.size();
    auto indexAt = [&](std::size_t i) { return searchSet.empty() ? static_cast<int>(i) : searchSet[i]; };
    const int chunks = chunkCount(n);
    std::vector<std::size_t> offset(chunks + 1, 0);
    std::vector<std::array<float, 6>> bounds(chunks);
    forChunks(n, chunks, [&](int c, std::size_t begin, std::size_t end) {
        std::array<float, 6> box{HUGE_VALF, HUGE_VALF, HUGE_VALF, -HUGE_VALF, -HUGE_VALF, -HUGE_VALF};
        std::size_t count = 0;
        for (std::size_t i = begin; i < end; ++i) {
            const PointT &p = cloud[indexAt(i)];
            if (!isFinitePoint(p)) continue;
            ++count;
            const float xyz[3] = {p.x, p.y, p.z};
            for (int a = 0; a < 3; ++a) {
                box[a] = std::min(box[a], xyz[a]);
                box[3 + a] = std::max(box[3 + a], xyz[a]);
            }
        }
        offset[c + 1] = count;
        bounds[c] = box;
    });
    std::partial_sum(offset.begin(), offset.end(), offset.begin());
    Entries entries;
    entries.cloudIndex.resize(offset.back());
    entries.x.resize(offset.back());
    entries.y.resize(offset.back());
    entries.z.resize(offset.back());
    forChunks(n, chunks, [&](int c, std::size_t begin, std::size_t end) {
        std::size_t e = offset[c];
        for (std::size_t i = begin; i < end; ++i) {
            const int index = indexAt(i);
            const PointT &p = cloud[index];
            if (!isFinitePoint(p)) continue;
            entries.cloudIndex[e] = index;
            entries.x[e] = p.x;
            entries.y[e] = p.y;
            entries.z[e] = p.z;
            ++e;
        }
    });
    lowest = {HUGE_VAL, HUGE_VAL, HUGE_VAL};
    highest = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (int c = 0; c < chunks; ++c)
        if (offset[c + 1] > offset[c])
            for (int a = 0; a < 3; ++a) {
                lowest[a] = std::min(lowest[a], static_cast<double>(bounds[c][a]));
                highest[a] = std::max(highest[a], static_cast<double>(bounds[c][3 + a]));
            }
    return entries;
}

struct EntryCloud {
    const Entries &entries;
    std::size_t kdtree_get_point_count() const { return entries.x.size(); }
    float kdtree_get_pt(std::size_t e, std::size_t dim) const {
        return dim == 0 ? entries.x[e] : (dim == 1 ? entries.y[e] : entries.z[e]);
    }
    template <class Box> bool kdtree_get_bbox(Box &) const { return false; }
};
using EntryTree = nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<float, EntryCloud, float, unsigned>,
                                                      EntryCloud, 3, unsigned>;

// The widest block the grid searches before leaving a query to the tree: 17 x 17 x 17 cells, each holding about
// half of k points.
constexpr int kWidestReach = 8;

// Per-stripe scratch space.
struct Scratch {
    Candidates near, wide;
    std::vector<std::uint64_t> keys, walk, nearest;
    std::vector<float> within;
    std::vector<int> order, neighbours;
    std::vector<float> sqr, distances;
    std::vector<unsigned> treeIndex;
    // The last query settled from `near`, whose k-th distance bounds the search of the next one.
    bool havePrevious = false;
    float previous[3] = {0, 0, 0};
    float previousKth = 0;
};

// The squared distance of a key made by collectWithin.
float keyDistance(std::uint64_t key) {
    const auto bits = static_cast<std::uint32_t>(key >> 32);
    float sqr;
    std::memcpy(&sqr, &bits, sizeof sqr);
    return sqr;
}

} // namespace

template <typename PointT>
void forEachKNearest(const pcl::PointCloud<PointT> &cloud, const IndexVector &searchSet, const IndexVector &queries,
                     int k, const NeighbourVisitor &visit) {
    std::array<double, 3> lowest, highest;
    const Entries entries = gatherEntries(cloud, searchSet, lowest, highest);
    const std::size_t m = entries.x.size();
    const std::size_t queryCount = queries.empty() ? cloud.size() : queries.size();
    const int count = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(std::max(k, 0)), m));
    auto queryPoint = [&](std::size_t q) -> const PointT & {
        return cloud[queries.empty() ? q : static_cast<std::size_t>(queries[q])];
    };

    std::unique_ptr<Grid> grid;
    if (count > 0) grid = std::make_unique<Grid>(entries, cellSide(entries, count, lowest, highest), lowest, highest);

    // The tree answers the queries the grid cannot settle: points far from everything, or off the grid.
    EntryCloud adaptor{entries};
    std::unique_ptr<EntryTree> tree;
    std::once_flag treeBuilt;
    auto byTree = [&](std::size_t q, const float *point, Scratch &s) {
        std::call_once(treeBuilt, [&] {
            tree = std::make_unique<EntryTree>(3, adaptor, nanoflann::KDTreeSingleIndexAdaptorParams(10));
        });
        s.treeIndex.resize(count);
        s.distances.resize(count);
        const auto found = tree->knnSearch(point, static_cast<std::size_t>(count), s.treeIndex.data(),
                                           s.distances.data());
        s.order.resize(found);
        std::iota(s.order.begin(), s.order.end(), 0);
        std::sort(s.order.begin(), s.order.end(), [&](int a, int b) {
            return s.distances[a] != s.distances[b] ? s.distances[a] < s.distances[b] : s.treeIndex[a] < s.treeIndex[b];
        });
        s.neighbours.resize(found);
        s.sqr.resize(found);
        for (std::size_t j = 0; j < found; ++j) {
            s.neighbours[j] = entries.cloudIndex[s.treeIndex[s.order[j]]];
            s.sqr[j] = s.distances[s.order[j]];
        }
        visit(q, s.neighbours.data(), s.sqr.data(), static_cast<int>(found));
    };

    // The k nearest among the gathered candidates, when the block provably holds them: the k-th lies closer than
    // any point outside could, with room for rounding. A bound from the previous query of the same cell (its k-th
    // distance plus the step between the two) lets most candidates be passed over before any sorting.
    auto fromCandidates = [&](std::size_t q, const float *point, double clearance, const Candidates &from,
                              Scratch &s, bool usePrevious) {
        const std::size_t c = from.position.size();
        if (c < static_cast<std::size_t>(count)) return false;
        // Every distance first, then the keys of the candidates within a squared distance. Once at least k
        // candidates lie within it, the k nearest are among them.
        // Grown only: the block size alternates between the near and the wider rings, and regrowing would clear.
        if (s.sqr.size() < c) s.sqr.resize(c);
        if (s.keys.size() < c) s.keys.resize(c);
        squaredDistances(point, from.xyz[0].data(), from.xyz[1].data(), from.xyz[2].data(), c, s.sqr.data());
        std::size_t within = 0;
        auto scan = [&](float limit) {
            within = collectWithin(s.sqr.data(), from.position.data(), c, limit, s.keys.data());
            return within >= static_cast<std::size_t>(count);
        };
        bool enough = false;
        if (usePrevious && s.havePrevious) {
            // The previous query's k nearest lie within its k-th distance plus the step between the two; half
            // the step usually holds k already, and costs fewer candidates.
            const double step = std::sqrt(std::pow(double{point[0]} - s.previous[0], 2) +
                                          std::pow(double{point[1]} - s.previous[1], 2) +
                                          std::pow(double{point[2]} - s.previous[2], 2));
            const double reach = std::sqrt(double{s.previousKth});
            enough = scan(static_cast<float>(std::pow(reach + 0.5 * step, 2) * (1.0 + 1e-4))) ||
                     scan(static_cast<float>(std::pow(reach + step, 2) * (1.0 + 1e-4)));
        }
        if (!enough) scan(HUGE_VALF);
        // A few dozen keys are ranked directly, in order; more are narrowed down to the k nearest first.
        const std::uint64_t *nearest = s.keys.data();
        if (within <= static_cast<std::size_t>(3 * count)) {
            s.within.resize(within);
            for (std::size_t i = 0; i < within; ++i) s.within[i] = keyDistance(s.keys[i]);
            s.nearest.resize(count);
            rankNearest(s.within.data(), s.keys.data(), within, static_cast<std::size_t>(count), s.nearest.data());
            nearest = s.nearest.data();
        } else {
            std::nth_element(s.keys.begin(), s.keys.begin() + (count - 1), s.keys.begin() + within);
        }
        const float kth = keyDistance(nearest[count - 1]);
        if (clearance != HUGE_VAL && !(static_cast<double>(kth) < clearance * (1.0 - 1e-5))) return false;
        if (nearest == s.keys.data()) std::sort(s.keys.begin(), s.keys.begin() + count);
        s.neighbours.resize(count);
        s.distances.resize(count);
        for (int j = 0; j < count; ++j) {
            s.neighbours[j] = entries.cloudIndex[static_cast<std::uint32_t>(nearest[j])];
            s.distances[j] = keyDistance(nearest[j]);
        }
        if (usePrevious) {
            s.havePrevious = true;
            std::copy(point, point + 3, s.previous);
            s.previousKth = kth;
        }
        visit(q, s.neighbours.data(), s.distances.data(), count);
        return true;
    };

    // Queries grouped by the cell that holds them, so that one block of candidates serves a whole cell.
    QueryCells cellOfQuery;
    cellOfQuery.resize(queryCount);
    std::vector<std::size_t> queryStart;
    HeldVector<int, HeldKind::QueryOrder> queriesByCell;
    std::vector<std::size_t> offGrid;
    const bool gridUsable = grid && grid->valid();
    if (gridUsable) {
        detail::parallelFor(cv::Range(0, static_cast<int>(queryCount)), [&](const cv::Range &range) {
            for (int q = range.start; q < range.end; ++q) {
                const auto &p = queryPoint(q);
                cellOfQuery[q] = isFinitePoint(p) ? grid->cellAt(p.x, p.y, p.z) : -1;
            }
        });
        groupBy(cellOfQuery, grid->cellCount(), queryStart, queriesByCell);
    } else {
        std::fill(cellOfQuery.begin(), cellOfQuery.end(), -1);
    }
    for (std::size_t q = 0; q < queryCount; ++q)
        if (cellOfQuery[q] < 0) offGrid.push_back(q);

    if (gridUsable) {
        detail::parallelFor(cv::Range(0, static_cast<int>(grid->cellCount())), [&](const cv::Range &range) {
            Scratch s;
            for (int cell = range.start; cell < range.end; ++cell) {
                if (queryStart[cell] == queryStart[cell + 1]) continue;
                const auto &centre = grid->coordinatesOf(cell);
                grid->gather(centre, 1, s.near);
                int wideReach = 0; // rings gathered into s.wide for this cell
                s.havePrevious = false;
                // Queries one after another along a Z-order curve over 4 x 4 x 4 parts of the cell, so that each
                // step from the previous query is short and its bound tight.
                s.walk.clear();
                for (std::size_t i = queryStart[cell]; i < queryStart[cell + 1]; ++i) {
                    const auto &p = queryPoint(static_cast<std::size_t>(queriesByCell[i]));
                    const auto part = grid->partOf(centre, p.x, p.y, p.z);
                    std::uint64_t z = 0;
                    for (int bit = 0; bit < 2; ++bit)
                        for (int a = 0; a < 3; ++a) z |= static_cast<std::uint64_t>((part[a] >> bit) & 1) << (3 * bit + a);
                    s.walk.push_back((z << 32) | static_cast<std::uint32_t>(queriesByCell[i]));
                }
                std::sort(s.walk.begin(), s.walk.end());
                for (std::uint64_t step : s.walk) {
                    const std::size_t q = static_cast<std::uint32_t>(step);
                    const auto &p = queryPoint(q);
                    const float point[3] = {p.x, p.y, p.z};
                    if (fromCandidates(q, point, grid->clearance(point, centre, 1), s.near, s, true)) continue;
                    // Near the rim of a surface, or off it, the k-th neighbour lies farther out: widen ring by ring
                    // (the rings stay gathered for the cell's other queries), up to a block of kWidestReach.
                    bool settled = false;
                    for (int reach = 2; reach <= kWidestReach && !settled; ++reach) {
                        if (wideReach < reach) {
                            if (wideReach == 0)
                                grid->gather(centre, reach, s.wide);
                            else
                                grid->widen(centre, reach, s.wide);
                            wideReach = reach;
                        }
                        settled = fromCandidates(q, point, grid->clearance(point, centre, reach), s.wide, s, false);
                        if (grid->coversAll(centre, reach)) break;
                    }
                    if (!settled) byTree(q, point, s);
                }
            }
        });
    }
    detail::parallelFor(cv::Range(0, static_cast<int>(offGrid.size())), [&](const cv::Range &range) {
        Scratch s;
        for (int i = range.start; i < range.end; ++i) {
            const std::size_t q = offGrid[i];
            const auto &p = queryPoint(q);
            if (!isFinitePoint(p) || count == 0) {
                visit(q, nullptr, nullptr, 0);
                continue;
            }
            const float point[3] = {p.x, p.y, p.z};
            byTree(q, point, s);
        }
    });
}

template void forEachKNearest(const pcl::PointCloud<pcl::PointXYZ> &, const IndexVector &, const IndexVector &, int,
                              const NeighbourVisitor &);
template void forEachKNearest(const pcl::PointCloud<pcl::PointXYZRGB> &, const IndexVector &, const IndexVector &,
                              int, const NeighbourVisitor &);

} // namespace tarNel::detail
