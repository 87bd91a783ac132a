/*
 * Turns box corners into a coloured point cloud of the box's edges, reads number triples and boxes
 * from JSON, and multiplies 4 x 4 matrices. The wireframe is made in two passes: edgePointCount
 * settles the size of each edge, then addEdge fills the cloud with exactly those counts, so the
 * memory is reserved once. The functions share no state.
 */
#include "pages/stock/PageUtilities.h"

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <algorithm>
#include <cmath>

namespace rq6ui {
namespace {

using Point = std::array<double, 3>;

// Points of one edge: none for a zero length, else n + 1 with n = length / spacing (at least 1). A bad document (a
// huge box, a zero spacing) must not stall the window or fill memory: the cap widens the spacing instead.
int edgePointCount(const Point &p, const Point &q, float spacing) {
    // Length 25 with spacing 10 gives 2.5 segments, cut to 2, so 3 points lie 12.5 apart. The cap
    // is applied before the cast to int, because a zero spacing makes the quotient infinite. A
    // negative or NaN spacing fails the comparison and leaves the two end points; a NaN length
    // gives none.
    const double dx = q[0] - p[0], dy = q[1] - p[1], dz = q[2] - p[2];
    const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (!(length > 0.0)) return 0;
    const double segments = length / static_cast<double>(spacing);
    return 1 + (segments >= 2.0 ? static_cast<int>(std::min(segments, double(kMaxWireframeEdgePoints - 1))) : 1);
}

// A count from edgePointCount is 0 or at least 2, so n is never 0 in the division. At i = n, t is
// exactly 1 and the last point falls on q.
void addEdge(tarNel::ColorCloud &cloud, const Point &p, const Point &q, int count, const pcl::PointXYZRGB &colour) {
    if (count <= 0) return;
    const int n = count - 1;
    for (int i = 0; i <= n; ++i) {
        const double t = static_cast<double>(i) / n;
        pcl::PointXYZRGB point = colour;
        point.x = static_cast<float>(p[0] + t * (q[0] - p[0]));
        point.y = static_cast<float>(p[1] + t * (q[1] - p[1]));
        point.z = static_cast<float>(p[2] + t * (q[2] - p[2]));
        cloud.points.push_back(point);
    }
}

// Stricter than readJsonTriple: one element of another type rejects the whole triple. Elements
// after the third are ignored.
bool isNumberTriple(const nlohmann::json &value, const char *key) {
    if (!value.is_object()) return false;
    const auto it = value.find(key);
    if (it == value.end() || !it->is_array() || it->size() < 3) return false;
    return (*it)[0].is_number() && (*it)[1].is_number() && (*it)[2].is_number();
}

} // namespace

tarNel::ColorCloudPtr makeBoxWireframeCloud(const std::array<float, 3> &minCorner, const std::array<float, 3> &maxCorner,
                                            float spacing, WireframeColour colour) {
    auto cloud = std::make_shared<tarNel::ColorCloud>();
    const bool finite = std::all_of(minCorner.begin(), minCorner.end(), [](float v) { return std::isfinite(v); }) &&
                        std::all_of(maxCorner.begin(), maxCorner.end(), [](float v) { return std::isfinite(v); });
    if (finite) {
        pcl::PointXYZRGB c;
        // Only the low eight bits count: 256 becomes 0, it is not held at 255.
        c.r = static_cast<std::uint8_t>(colour.r & 0xff);
        c.g = static_cast<std::uint8_t>(colour.g & 0xff);
        c.b = static_cast<std::uint8_t>(colour.b & 0xff);
        c.a = 255;
        const double x0 = minCorner[0], y0 = minCorner[1], z0 = minCorner[2];
        const double x1 = maxCorner[0], y1 = maxCorner[1], z1 = maxCorner[2];
        // The outline is walked corner to corner; its zeros are placeholders, replaced by z0 or z1
        // below. The first corner of each side also serves as the foot of one vertical edge.
        const Point square[4][2] = {{{x0, y0, 0}, {x1, y0, 0}},
                                    {{x1, y0, 0}, {x1, y1, 0}},
                                    {{x1, y1, 0}, {x0, y1, 0}},
                                    {{x0, y1, 0}, {x0, y0, 0}}};
        std::array<std::array<Point, 2>, 12> edges;
        std::size_t e = 0;
        for (double z : {z0, z1})
            for (const auto &edge : square)
                edges[e++] = {{{edge[0][0], edge[0][1], z}, {edge[1][0], edge[1][1], z}}};
        for (const auto &edge : square) edges[e++] = {{{edge[0][0], edge[0][1], z0}, {edge[0][0], edge[0][1], z1}}};
        std::array<int, 12> counts{};
        std::size_t total = 0;
        // A flat box has verticals of length zero, which count 0 points and are skipped. A corner
        // belongs to three edges, so in a full box it appears three times in the cloud.
        for (std::size_t i = 0; i < edges.size(); ++i) {
            counts[i] = edgePointCount(edges[i][0], edges[i][1], spacing);
            total += std::size_t(counts[i]);
        }
        cloud->points.reserve(total);
        for (std::size_t i = 0; i < edges.size(); ++i) addEdge(*cloud, edges[i][0], edges[i][1], counts[i], c);
    }
    // Set after the filling, and for an empty cloud too: PCL expects width times height to equal
    // the number of points, and height 1 marks an unorganized cloud.
    cloud->width = static_cast<std::uint32_t>(cloud->points.size());
    cloud->height = 1;
    cloud->is_dense = false;
    return cloud;
}

std::array<double, 3> readJsonTriple(const nlohmann::json &value, const char *key,
                                     const std::array<double, 3> &defaults) {
    std::array<double, 3> out = defaults;
    if (!value.is_object()) return out;
    const auto it = value.find(key);
    if (it == value.end() || !it->is_array() || it->size() < 3) return out;
    // Each element is judged alone: [1, "x", 3] over the defaults {0, 5, 0} gives {1, 5, 3}.
    for (std::size_t i = 0; i < 3; ++i)
        if ((*it)[i].is_number()) out[i] = (*it)[i].get<double>();
    return out;
}

bool readDepthBoxFromJson(const nlohmann::json &value, const char *minKey, const char *maxKey, DepthBox3D &box) {
    if (!isNumberTriple(value, minKey) || !isNumberTriple(value, maxKey)) return false;
    // The operator[] of a const JSON object requires an existing key, which the two triple checks
    // above have established. From here on the box is overwritten even if the result is false.
    const nlohmann::json &lo = value[minKey];
    const nlohmann::json &hi = value[maxKey];
    box.minX = lo[0].get<double>();
    box.maxX = hi[0].get<double>();
    box.minY = lo[1].get<double>();
    box.maxY = hi[1].get<double>();
    box.minZ = lo[2].get<double>();
    box.maxZ = hi[2].get<double>();
    return box.isFinite();
}

// With column vectors the product applies b first and then a. The result is built apart from the
// inputs, so a caller may assign it back to either of them.
Matrix4 multiplyMatrix4(const Matrix4 &a, const Matrix4 &b) {
    Matrix4 out{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k) sum += a[std::size_t(r * 4 + k)] * b[std::size_t(k * 4 + c)];
            out[std::size_t(r * 4 + c)] = sum;
        }
    return out;
}

} // namespace rq6ui
