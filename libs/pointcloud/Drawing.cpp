/*
 * Draws lines, arrows, axes, boxes, polygons and correspondences into colour clouds as rows of
 * sampled points, and recolours existing clouds. Most shapes break down into add_line calls, which
 * sample a segment through forEachStep; the axis crosses with a fixed advance run their own loops.
 * Boxes with a pose are sampled in their own frame first and then transformed into place. Drawing
 * adds to the cloud passed in, except in createOBBCloud, which clears its output first.
 */
#include "pointcloud/Drawing.h"

#include <cmath>

#include <pcl/common/transforms.h>

namespace tarNel {

namespace {

// Channels are cut to 8 bits, so values outside 0 to 255 wrap: 256 becomes 0 and -1 becomes 255.
pcl::PointXYZRGB makePoint(const Eigen::Vector3f &p, const Eigen::Vector3i &color) {
    return pcl::PointXYZRGB(p.x(), p.y(), p.z(), static_cast<std::uint8_t>(color[0]),
                            static_cast<std::uint8_t>(color[1]), static_cast<std::uint8_t>(color[2]));
}

// push_back also resets the cloud to a single row, so an organised cloud loses its layout.
void append(ColorCloud &cloud, const Eigen::Vector3f &p, const Eigen::Vector3i &color) {
    cloud.push_back(makePoint(p, color));
}

// Calls f(s) for s = from, from + step, ... while s <= to, accumulated in float as the drawings always were. A step
// that is not positive, or too small to move s any more, ends the walk instead of spinning for ever.
template <typename F> void forEachStep(float from, float to, float step, F &&f) {
    // Written as a negation so that a NaN step is turned away too.
    if (!(step > 0.f)) return;
    // The end is reached only if the steps land on it: from 0 to 1 by 0.4 visits 0, 0.4 and 0.8.
    for (float s = from; s <= to;) {
        f(s);
        const float next = s + step;
        if (next == s) break;
        s = next;
    }
}

// The axis crosses advance by 0.4 computed in double and stored back as float.
float advanceAxis(float s) {
    // Adding 0.4f in single precision instead could round to a different last bit and shift the
    // samples.
    return static_cast<float>(static_cast<double>(s) + 0.4);
}

// A length of 1 samples 0.1, 0.5 and 0.9 on each axis; below 0.1 nothing is drawn. A negative
// length mirrors the axes. The columns are used unnormalised, so a scale in the pose stretches the
// spacing.
void drawPoseAxes(ColorCloud &cloud, const Eigen::Affine3f &pose, float length, const Eigen::Vector3i (&colors)[3]) {
    const Eigen::Vector3f origin = pose.translation();
    const Eigen::Matrix3f axes = pose.linear();
    for (float s = 0.1f; std::fabs(length) >= s;) {
        const float signed_s = length > 0 ? s : -s;
        for (int i = 0; i < 3; ++i) append(cloud, origin + signed_s * axes.col(i), colors[i]);
        const float next = advanceAxis(s);
        // From 8388608 on, floats lie at least 1 apart and adding 0.4 rounds back to s, so an
        // infinite length would never end without this.
        if (next == s) break;
        s = next;
    }
}

Eigen::Vector3f position(const pcl::PointXYZRGB &p) {
    return p.getVector3fMap();
}

} // namespace

void add_line(ColorCloudPtr &cloud, Eigen::Vector3f a, Eigen::Vector3f b, Eigen::Vector3i color, float step) {
    Eigen::Vector3f d = b - a;
    const float len = d.norm();
    // Equal end points keep d at zero instead of dividing into NaN, and the walk from 0 to 0 then
    // draws the single point a. From (0, 0, 0) to (3, 4, 0) with step 2, the samples lie at
    // distances 0, 2 and 4, so b itself is not drawn.
    if (d.squaredNorm() > 0.f) d /= len;
    forEachStep(0.f, len, step, [&](float s) { append(*cloud, a + s * d, color); });
}

void add_arrow(ColorCloudPtr &cloud, Eigen::Vector3f from, Eigen::Vector3f to, Eigen::Vector3i color, float step,
               float head_length, float head_angle_deg) {
    // Points from the tip back to the tail, so that positive multiples added to the tip run back
    // along the shaft.
    Eigen::Vector3f d = from - to;
    const float len = d.norm();
    if (d.squaredNorm() > 0.f) d /= len;
    // Perpendicular to d within the xy plane. For an arrow parallel to z it is zero, and both head
    // strokes fall onto the shaft.
    Eigen::Vector3f across(d.y(), -d.x(), 0.f);
    const float across_len = std::sqrt(d.x() * d.x() + d.y() * d.y());
    if (across_len > 0.f) across /= across_len;
    // Without a positive head length the head takes 5% of the arrow, 0.1 for a length of 2.
    if (head_length <= 0.f) head_length = 0.05f * len;
    const float angle = static_cast<float>(head_angle_deg * M_PI / 180.0);
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    add_line(cloud, from, to, color, step);
    // For an arrow from (0, 0, 0) to (10, 0, 0) with head length 1 and 30 degrees, d is (-1, 0, 0)
    // and across (0, 1, 0), so the strokes start near (9.134, 0.5, 0) and (9.134, -0.5, 0). The
    // angle lies between shaft and stroke, so the head opens twice as wide.
    add_line(cloud, to + head_length * (c * d + s * across), to, color, step);
    add_line(cloud, to + head_length * (c * d - s * across), to, color, step);
}

// Unlike the pose overload, this starts at 0.001 and stops strictly before the length: a length of
// 1 samples 0.001, 0.401 and 0.801. A negative length draws along the negative axes.
void add_axis(const ColorCloudPtr &cloud, pcl::PointXYZ origin, float length) {
    static const Eigen::Vector3i colors[3] = {{255, 1, 1}, {1, 255, 1}, {1, 1, 255}};
    const float limit = std::fabs(length);
    if (!(limit > 0.001f)) return;
    const Eigen::Vector3f o = origin.getVector3fMap();
    for (float s = 0.001f;;) {
        const float signed_s = length > 0 ? s : -s;
        for (int i = 0; i < 3; ++i) append(*cloud, o + signed_s * Eigen::Vector3f::Unit(i), colors[i]);
        const float next = advanceAxis(s);
        if (!(next < limit) || next == s) break;
        s = next;
    }
}

void add_axis(const ColorCloudPtr &cloud, const Eigen::Affine3f &pose, float length) {
    static const Eigen::Vector3i colors[3] = {{255, 1, 1}, {1, 255, 1}, {1, 1, 255}};
    drawPoseAxes(*cloud, pose, length, colors);
}

// Samples the same positions as the pose overload of add_axis; only the colours differ.
void add_axis2(const ColorCloudPtr &cloud, const Eigen::Affine3f &pose, float length) {
    static const Eigen::Vector3i colors[3] = {{225, 215, 10}, {81, 225, 81}, {81, 81, 225}};
    drawPoseAxes(*cloud, pose, length, colors);
}

void add_axis(ColorCloudPtr &cloud, Eigen::Vector3f x_axis, Eigen::Vector3f y_axis, Eigen::Vector3f z_axis,
              Eigen::Vector3f origin, float length, float step) {
    static const Eigen::Vector3i colors[3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    // A negative length draws nothing here, whereas the overloads with a fixed advance mirror the
    // axes.
    if (length <= 0.f) return;
    Eigen::Vector3f *axes[3] = {&x_axis, &y_axis, &z_axis};
    // The axes are by-value copies, so the caller's vectors keep their length. A zero axis stays
    // zero and piles its points onto the origin.
    for (Eigen::Vector3f *axis : axes)
        if (axis->squaredNorm() > 0.f) axis->normalize();
    forEachStep(0.f, length, step, [&](float s) {
        for (int i = 0; i < 3; ++i) append(*cloud, origin + s * *axes[i], colors[i]);
    });
}

void add_axis(ColorCloudPtr &cloud, const Eigen::Matrix3f &axes, Eigen::Vector3f origin, float length, float step) {
    add_axis(cloud, axes.col(0), axes.col(1), axes.col(2), origin, length, step);
}

void add_AABB(ColorCloudPtr &cloud, Eigen::Vector3f min_corner, Eigen::Vector3f max_corner, float step,
              const Eigen::Vector3i &color) {
    const float x0 = min_corner.x(), y0 = min_corner.y(), z0 = min_corner.z();
    const float x1 = max_corner.x(), y1 = max_corner.y(), z1 = max_corner.z();
    // Each edge joins two corners that differ in one coordinate. Edges are sampled separately, so
    // a shared corner can appear several times; swapped minimum and maximum corners still give the
    // same box.
    const Eigen::Vector3f edges[12][2] = {
        {{x0, y0, z0}, {x0, y1, z0}}, {{x0, y0, z0}, {x1, y0, z0}}, {{x0, y0, z0}, {x0, y0, z1}},
        {{x0, y0, z1}, {x0, y1, z1}}, {{x0, y0, z1}, {x1, y0, z1}}, {{x0, y1, z0}, {x1, y1, z0}},
        {{x0, y1, z0}, {x0, y1, z1}}, {{x0, y1, z1}, {x1, y1, z1}}, {{x1, y0, z0}, {x1, y0, z1}},
        {{x1, y0, z0}, {x1, y1, z0}}, {{x1, y1, z0}, {x1, y1, z1}}, {{x1, y0, z1}, {x1, y1, z1}},
    };
    for (const auto &edge : edges) add_line(cloud, edge[0], edge[1], color, step);
}

void add_OBB(ColorCloudPtr &cloud, const OBB &box, float step, const Eigen::Vector3i &color) {
    // A separate cloud keeps the transform below away from points already in the caller's cloud.
    ColorCloudPtr local(new ColorCloud);
    add_AABB(local, box.min_point.getVector3fMap(), box.max_point.getVector3fMap(), step, color);
    // The box corners are given in the box's own frame: a point p ends up at rotation * p +
    // position.
    Eigen::Affine3f pose = Eigen::Affine3f::Identity();
    pose.linear() = box.rotation;
    pose.translation() = box.position.getVector3fMap();
    pcl::transformPointCloud(*local, *local, pose, true);
    cloud->insert(cloud->end(), local->begin(), local->end());
    // Width times height must match the number of points after the bulk insert.
    cloud->width = static_cast<std::uint32_t>(cloud->size());
    cloud->height = 1;
}

void createOBBCloud(Eigen::Vector3f edge_lengths, const Eigen::Affine3f &pose, ColorCloud &output, float step) {
    static const Eigen::Vector3i x_color(222, 2, 2), y_color(2, 222, 2), z_color(104, 38, 244);
    output.clear();
    const float hx = edge_lengths.x() / 2, hy = edge_lengths.y() / 2, hz = edge_lengths.z() / 2;
    // The two passes draw the rectangles at +hz and -hz, and the walk after them the four
    // uprights. An edge of length 2 with step 0.5 gets samples at -1, -0.5, 0, 0.5 and 1; a
    // negative edge length leaves its walk empty.
    for (const float z : {hz, -hz}) {
        forEachStep(-hx, hx, step, [&](float x) {
            append(output, {x, hy, z}, x_color);
            append(output, {x, -hy, z}, x_color);
        });
        forEachStep(-hy, hy, step, [&](float y) {
            append(output, {hx, y, z}, y_color);
            append(output, {-hx, y, z}, y_color);
        });
    }
    forEachStep(-hz, hz, step, [&](float z) {
        append(output, {-hx, -hy, z}, z_color);
        append(output, {-hx, hy, z}, z_color);
        append(output, {hx, hy, z}, z_color);
        append(output, {hx, -hy, z}, z_color);
    });
    pcl::transformPointCloud(output, output, pose, true);
}

void add_polygons(ColorCloudPtr &cloud, const std::vector<pcl::Vertices> &polygons, const ColorCloudPtr &vertices,
                  Eigen::Vector3i color, float step) {
    for (const pcl::Vertices &polygon : polygons) {
        const std::size_t n = polygon.vertices.size();
        for (std::size_t i = 0; i < n; ++i) {
            const auto &a = vertices->at(polygon.vertices[i]);
            // The modulo closes the outline: three vertices give the edges 0-1, 1-2 and 2-0.
            const auto &b = vertices->at(polygon.vertices[(i + 1) % n]);
            add_line(cloud, position(a), position(b), color, step);
        }
    }
}

void addCorrespondences(ColorCloudPtr &output, const ColorCloudPtr &source, const ColorCloudPtr &target,
                        const pcl::Correspondences &correspondences, float step, float stride,
                        const Eigen::Vector3i &color) {
    // A stride below 1 would never leave the first correspondence.
    if (correspondences.empty() || !(step > 0.f) || !(stride >= 1.f)) return;
    // (-1, -1, -1) stands for the default colour; cast to bytes it would come out white.
    const Eigen::Vector3i line_color = color == Eigen::Vector3i(-1, -1, -1) ? Eigen::Vector3i(255, 255, 153) : color;
    for (std::size_t at = 0; at < correspondences.size();) {
        const pcl::Correspondence &c = correspondences[at];
        add_line(output, position(source->at(c.index_query)), position(target->at(c.index_match)), line_color, step);
        // The fraction is dropped at every step, so a stride of 1.5 visits 0, 1, 2 and so on, just
        // like 1.
        const auto next = static_cast<std::size_t>(static_cast<float>(at) + stride);
        // From 16777216 on, adding 1 in float can round back to the same position, which would
        // repeat one correspondence for ever.
        if (next <= at) break;
        at = next;
    }
}

void addCoverPointCloud(ColorCloudPtr &cloud, const ColorCloudPtr &other, const Eigen::Vector3i &color) {
    // The same marker colour here means that the other cloud keeps its own colours.
    if (color == Eigen::Vector3i(-1, -1, -1)) {
        *cloud += *other;
        return;
    }
    for (const pcl::PointXYZRGB &p : other->points) {
        pcl::PointXYZRGB q = makePoint(position(p), color);
        // Only position and colour go through makePoint, so the alpha has to be carried over by
        // hand.
        q.a = p.a;
        cloud->push_back(q);
    }
}

void renderCloud(ColorCloudPtr &cloud, Eigen::Vector3i color, const std::vector<int> &indices) {
    const auto paint = [&](pcl::PointXYZRGB &p) {
        p.r = static_cast<std::uint8_t>(color[0]);
        p.g = static_cast<std::uint8_t>(color[1]);
        p.b = static_cast<std::uint8_t>(color[2]);
    };
    // An empty list selects the whole cloud, not nothing. Position and alpha stay as they are, and
    // (-1, -1, -1) has no special meaning here: it paints white.
    if (indices.empty()) {
        for (pcl::PointXYZRGB &p : cloud->points) paint(p);
        return;
    }
    for (const int i : indices) paint(cloud->at(i));
}

void getVOCColor(int count, std::vector<Eigen::Vector3i> &colors) {
    colors.clear();
    for (int i = 0; i < count; ++i) {
        int r = 0, g = 0, b = 0;
        int c = i;
        // Each round takes three bits of the index, one per channel, and fills the channels from
        // the top bit down. Index 1 gives (128, 0, 0), 3 gives (128, 128, 0) and 8, whose bit
        // arrives in the second round, (64, 0, 0). The eight rounds use 24 bits, so colours repeat
        // from index 16777216 on.
        for (int j = 0; j < 8; ++j) {
            r |= (c & 1) << (7 - j);
            g |= ((c >> 1) & 1) << (7 - j);
            b |= ((c >> 2) & 1) << (7 - j);
            c >>= 3;
        }
        colors.emplace_back(r, g, b);
    }
}

} // namespace tarNel
