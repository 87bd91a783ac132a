#pragma once
// Small pieces the storage-slot and volume pages and the region roads share, without widgets: the point cloud that
// draws a box's edges, lenient JSON readers for triples and boxes, and a 4 x 4 matrix product.
#include "editors/DepthBox3D.h"
#include "live/render/ColorCloudFwd.h"

#include <nlohmann/json.hpp>

#include <array>

namespace rq6ui {

// No edge of a wireframe gets more points than this; a longer edge widens its spacing.
constexpr int kMaxWireframeEdgePoints = 1000;

struct WireframeColour {
    int r = 255;
    int g = 255;
    int b = 255;
};

// The twelve edges of the box (bottom face, top face, then the verticals), each from its first corner to its second
// with points about `spacing` apart, corners included. A non-finite corner gives an empty cloud.
tarNel::ColorCloudPtr makeBoxWireframeCloud(const std::array<float, 3> &minCorner, const std::array<float, 3> &maxCorner,
                                            float spacing, WireframeColour colour);

// The first three elements of value[key] that are numbers replace the defaults; anything else keeps them.
std::array<double, 3> readJsonTriple(const nlohmann::json &value, const char *key, const std::array<double, 3> &defaults);
// Sets the box from two number triples (min and max not ordered); true when all six are finite. The box is left
// alone when either triple is unreadable.
bool readDepthBoxFromJson(const nlohmann::json &value, const char *minKey, const char *maxKey, DepthBox3D &box);

using Matrix4 = std::array<double, 16>; // row-major
Matrix4 multiplyMatrix4(const Matrix4 &a, const Matrix4 &b);

} // namespace rq6ui
