/*
 * Compares box lists, builds and inverts the rigid view transform, and carries boxes between the
 * corrected view and the world. fromBox sends the corners of a view box through the inverse
 * matrix, the list helpers store the result, and boxesFromWorldBoxes sends stored corners through
 * the current matrix and encloses them again. The functions that return a bool build their result
 * in a local first, so a failure leaves the caller's output or list as it was.
 */
#include "editors/OverheadGeometry.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kRigidTolerance = 1e-8;

// Row-major storage puts the translation in the last column, at 3, 7 and 11.
OverheadMatrix translation(double x, double y, double z)
{
    OverheadMatrix m = overheadIdentityMatrix();
    m[3] = x;
    m[7] = y;
    m[11] = z;
    return m;
}

bool finiteBounds(const OverheadBox &box)
{
    return std::isfinite(box.xMin) && std::isfinite(box.xMax) && std::isfinite(box.yMin) && std::isfinite(box.yMax)
        && std::isfinite(box.zMin) && std::isfinite(box.zMax);
}

void copyAttributes(const OverheadBox &box, OverheadWorldBox &world)
{
    world.name = box.name;
    world.r = box.r;
    world.g = box.g;
    world.b = box.b;
    world.label = box.label;
    world.classIds = box.classIds;
    world.mode = box.mode;
}

} // namespace

bool sameOverheadBoxes(const std::vector<OverheadBox> &a, const std::vector<OverheadBox> &b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const OverheadBox &p = a[i];
        const OverheadBox &q = b[i];
        // Bounds are compared without tolerance, and a NaN bound makes even a list and its own
        // copy differ.
        if (p.name != q.name || p.r != q.r || p.g != q.g || p.b != q.b || p.mode != q.mode || p.label != q.label
            || p.classIds != q.classIds || p.xMin != q.xMin || p.xMax != q.xMax || p.yMin != q.yMin
            || p.yMax != q.yMax || p.zMin != q.zMin || p.zMax != q.zMax)
            return false;
    }
    return true;
}

OverheadMatrix overheadIdentityMatrix()
{
    OverheadMatrix m{};
    m[0] = m[5] = m[10] = m[15] = 1.0;
    return m;
}

// On a column vector the product applies b first and then a, so the argument order matters.
OverheadMatrix multiplyOverheadMatrices(const OverheadMatrix &a, const OverheadMatrix &b)
{
    OverheadMatrix out{};
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k)
                sum += a[4 * row + k] * b[4 * k + col];
            out[4 * row + col] = sum;
        }
    return out;
}

// The rightmost factor acts first: the pivot moves to the origin, the point turns, then pivot and
// offset are added back. With rz = 90, pivot (100, 0, 0) and no offset, (110, 0, 0) becomes (10,
// 0, 0), then (0, 10, 0), then (100, 10, 0).
OverheadMatrix overheadCorrectionMatrix(const OverheadViewCorrection &c)
{
    const double toRad = M_PI / 180.0;
    const double cx = std::cos(c.rx * toRad), sx = std::sin(c.rx * toRad);
    const double cy = std::cos(c.ry * toRad), sy = std::sin(c.ry * toRad);
    const double cz = std::cos(c.rz * toRad), sz = std::sin(c.rz * toRad);
    OverheadMatrix rotation = overheadIdentityMatrix();
    // These nine entries are Rz * Ry * Rx multiplied out, so X turns first and Z last.
    rotation[0] = cy * cz;
    rotation[1] = sy * sx * cz - cx * sz;
    rotation[2] = sy * cx * cz + sx * sz;
    rotation[4] = cy * sz;
    rotation[5] = sy * sx * sz + cx * cz;
    rotation[6] = sy * cx * sz - sx * cz;
    rotation[8] = -sy;
    rotation[9] = sx * cy;
    rotation[10] = cx * cy;
    const OverheadMatrix toPivot = translation(c.pivotX, c.pivotY, c.pivotZ);
    const OverheadMatrix fromPivot = translation(-c.pivotX, -c.pivotY, -c.pivotZ);
    const OverheadMatrix offset = translation(c.offsetX, c.offsetY, c.offsetZ);
    return multiplyOverheadMatrices(multiplyOverheadMatrices(multiplyOverheadMatrices(offset, toPivot), rotation),
                                    fromPivot);
}

bool rigidInverse(const OverheadMatrix &m, OverheadMatrix &out)
{
    for (double v : m)
        if (!std::isfinite(v))
            return false;
    if (std::abs(m[12]) > kRigidTolerance || std::abs(m[13]) > kRigidTolerance || std::abs(m[14]) > kRigidTolerance
        || std::abs(m[15] - 1.0) > kRigidTolerance)
        return false;
    // Checks each pair of columns: the dot product must be 1 for a column with itself and 0
    // otherwise. Only then is the transpose used below really the inverse.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const double dot = m[i] * m[j] + m[4 + i] * m[4 + j] + m[8 + i] * m[8 + j];
            if (std::abs(dot - (i == j ? 1.0 : 0.0)) > kRigidTolerance)
                return false;
        }
    OverheadMatrix inverse = overheadIdentityMatrix();
    for (int row = 0; row < 3; ++row) {
        // The inverse rotation is the transpose, and the inverse translation is minus that
        // transpose times the old one. A 90 degree turn about Z with translation (5, 0, 0) gives
        // (0, 5, 0).
        for (int col = 0; col < 3; ++col)
            inverse[4 * row + col] = m[4 * col + row];
        inverse[4 * row + 3] = -(m[row] * m[3] + m[4 + row] * m[7] + m[8 + row] * m[11]);
    }
    // Written last, so m and out may be the same matrix.
    out = inverse;
    return true;
}

bool transformPoint(const OverheadMatrix &m, const OverheadPoint3 &p, OverheadPoint3 &out)
{
    // The local result lets p and out be the same point and keeps out unchanged on failure.
    OverheadPoint3 result{};
    for (int row = 0; row < 3; ++row) {
        result[row] = m[4 * row] * p[0] + m[4 * row + 1] * p[1] + m[4 * row + 2] * p[2] + m[4 * row + 3];
        if (!std::isfinite(result[row]))
            return false;
    }
    out = result;
    return true;
}

bool OverheadWorldBox::fromBox(const OverheadBox &box, const OverheadMatrix &m, OverheadWorldBox &out)
{
    OverheadMatrix inverse;
    if (!finiteBounds(box) || !rigidInverse(m, inverse))
        return false;
    // Ordering each pair fixes what a corner index means even for swapped bounds: k = 5 is binary
    // 101, so it takes the larger x, the smaller y and the larger z.
    const double xs[2] = {std::min(box.xMin, box.xMax), std::max(box.xMin, box.xMax)};
    const double ys[2] = {std::min(box.yMin, box.yMax), std::max(box.yMin, box.yMax)};
    const double zs[2] = {std::min(box.zMin, box.zMax), std::max(box.zMin, box.zMax)};
    OverheadWorldBox world;
    copyAttributes(box, world);
    for (int k = 0; k < 8; ++k) {
        const OverheadPoint3 corner{xs[(k >> 2) & 1], ys[(k >> 1) & 1], zs[k & 1]};
        if (!transformPoint(inverse, corner, world.corners[k]))
            return false;
    }
    out = std::move(world);
    return true;
}

std::vector<OverheadWorldBox> buildWorldBoxes(const std::vector<OverheadBox> &boxes)
{
    std::vector<OverheadWorldBox> list;
    const OverheadMatrix identity = overheadIdentityMatrix();
    // A box with a non-finite bound is skipped, so the result can be shorter than the input and
    // later indices shift down.
    for (const OverheadBox &box : boxes)
        appendWorldBox(list, box, identity);
    return list;
}

bool appendWorldBox(std::vector<OverheadWorldBox> &list, const OverheadBox &box, const OverheadMatrix &m)
{
    OverheadWorldBox world;
    if (!OverheadWorldBox::fromBox(box, m, world))
        return false;
    list.push_back(std::move(world));
    return true;
}

bool insertWorldBox(std::vector<OverheadWorldBox> &list, int index, const OverheadBox &box, const OverheadMatrix &m)
{
    // An index equal to the list size is accepted here and appends; replaceWorldBox refuses it.
    OverheadWorldBox world;
    if (index < 0 || static_cast<std::size_t>(index) > list.size() || !OverheadWorldBox::fromBox(box, m, world))
        return false;
    list.insert(list.begin() + index, std::move(world));
    return true;
}

bool replaceWorldBox(std::vector<OverheadWorldBox> &list, int index, const OverheadBox &box, const OverheadMatrix &m)
{
    OverheadWorldBox world;
    if (index < 0 || static_cast<std::size_t>(index) >= list.size() || !OverheadWorldBox::fromBox(box, m, world))
        return false;
    list[static_cast<std::size_t>(index)] = std::move(world);
    return true;
}

void removeWorldBoxes(std::vector<OverheadWorldBox> &list, std::vector<int> indices)
{
    // Erasing from the highest index keeps the remaining ones valid. For {1, 3, 1} entry 3 goes
    // first and then 1; the other way round, entry 3 would already have moved to 2.
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    for (auto it = indices.rbegin(); it != indices.rend(); ++it)
        if (*it >= 0 && static_cast<std::size_t>(*it) < list.size())
            list.erase(list.begin() + *it);
}

// Leaves the corners alone, so changing a name or class never alters the box's place in the world.
bool updateWorldBoxAttributes(std::vector<OverheadWorldBox> &list, int index, const OverheadBox &box)
{
    if (index < 0 || static_cast<std::size_t>(index) >= list.size())
        return false;
    copyAttributes(box, list[static_cast<std::size_t>(index)]);
    return true;
}

std::vector<OverheadBox> boxesFromWorldBoxes(const std::vector<OverheadWorldBox> &list, const OverheadMatrix &m)
{
    std::vector<OverheadBox> boxes;
    boxes.reserve(list.size());
    for (const OverheadWorldBox &world : list) {
        OverheadBox box;
        box.name = world.name;
        box.r = world.r;
        box.g = world.g;
        box.b = world.b;
        box.label = world.label;
        box.classIds = world.classIds;
        box.mode = world.mode;
        OverheadPoint3 lo{}, hi{};
        for (int k = 0; k < 8; ++k) {
            OverheadPoint3 p;
            // One bad corner drops the whole result, not just this box, so indices of a non-empty
            // result always match the list.
            if (!transformPoint(m, world.corners[k], p))
                return {};
            for (int axis = 0; axis < 3; ++axis) {
                // The first corner seeds both limits; starting from the zeros would stretch every
                // box to the origin.
                lo[axis] = k == 0 ? p[axis] : std::min(lo[axis], p[axis]);
                hi[axis] = k == 0 ? p[axis] : std::max(hi[axis], p[axis]);
            }
        }
        box.xMin = lo[0];
        box.xMax = hi[0];
        box.yMin = lo[1];
        box.yMax = hi[1];
        box.zMin = lo[2];
        box.zMax = hi[2];
        boxes.push_back(std::move(box));
    }
    return boxes;
}
