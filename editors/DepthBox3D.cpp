/*
 * Keeps an axis-aligned box usable while its bounds are replaced, clamped or moved one face at a
 * time. Faces are numbered in min/max pairs per axis, and one lookup from number to bound serves
 * both moving and reading. Replacing the box or moving a face leaves at least 1 mm on the axes it
 * changes. Clamping gives no such promise, so a clamped box may need normalising again.
 */
#include "editors/DepthBox3D.h"

#include "outside/CheckedNumbers.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Reversed bounds are swapped first, then a gap under 1 mm is widened evenly about its centre: 10
// and 10.4 become 9.7 and 10.7.
void normalizeAxis(double &lo, double &hi) {
    if (hi < lo) std::swap(lo, hi);
    if (!(hi - lo >= 1.0)) {
        const double centre = (lo + hi) / 2.0;
        lo = centre - 0.5;
        hi = centre + 0.5;
    }
}

double *boundOf(DepthBox3D &box, int face) {
    switch (face) {
    case 0: return &box.minX;
    case 1: return &box.maxX;
    case 2: return &box.minY;
    case 3: return &box.maxY;
    case 4: return &box.minZ;
    case 5: return &box.maxZ;
    default: return nullptr;
    }
}

} // namespace

// Four pairs ring the minZ corners, four ring the maxZ corners, and the last four join the rings
// along Z. The indices hold only for the order corners() returns.
const std::array<std::array<int, 2>, 12> kDepthBoxEdges{{{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7},
                                                          {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}}};

DepthBox3D DepthBox3D::normalized() const {
    DepthBox3D out;
    out.assignNormalized(*this);
    return out;
}

void DepthBox3D::assignNormalized(const DepthBox3D &other) {
    if (!other.isFinite()) return;
    *this = other;
    normalizeAxis(minX, maxX);
    normalizeAxis(minY, maxY);
    normalizeAxis(minZ, maxZ);
}

bool DepthBox3D::isFinite() const {
    return std::isfinite(minX) && std::isfinite(maxX) && std::isfinite(minY) && std::isfinite(maxY) &&
           std::isfinite(minZ) && std::isfinite(maxZ);
}

// Each bound is clamped on its own: with a limit of 100, an axis from 150 to 200 collapses to 100
// and 100.
DepthBox3D DepthBox3D::heldWithin(double limit) const {
    DepthBox3D out = *this;
    for (double *bound : {&out.minX, &out.maxX, &out.minY, &out.maxY, &out.minZ, &out.maxZ})
        *bound = rq6outside::clampedOf(*bound, -limit, limit).value_or(*bound);
    return out;
}

bool DepthBox3D::moveFace(int face, double delta) {
    double *bound = boundOf(*this, face);
    if (!bound || !std::isfinite(delta)) return false;
    const double wanted = *bound + delta;
    if (!std::isfinite(wanted)) return false;
    // Flipping the lowest bit pairs 0 with 1, 2 with 3 and 4 with 5, so a face that has a bound
    // also has an opposite. With bounds -500 and 500, moving face 0 by 1200 wants 700 and stops at
    // 499.
    const double opposite = *boundOf(*this, face ^ 1);
    const double next = (face % 2 == 0) ? std::min(wanted, opposite - 1.0) : std::max(wanted, opposite + 1.0);
    if (next == *bound) return false;
    *bound = next;
    return true;
}

double DepthBox3D::faceBound(int face) const {
    const double *bound = boundOf(const_cast<DepthBox3D &>(*this), face);
    return bound ? *bound : 0.0;
}

DepthBoxPoint DepthBox3D::center() const { return {(minX + maxX) / 2.0, (minY + maxY) / 2.0, (minZ + maxZ) / 2.0}; }

DepthBoxPoint DepthBox3D::faceCenter(int face) const {
    DepthBoxPoint p = center();
    switch (face) {
    case 0: p.x = minX; break;
    case 1: p.x = maxX; break;
    case 2: p.y = minY; break;
    case 3: p.y = maxY; break;
    case 4: p.z = minZ; break;
    case 5: p.z = maxZ; break;
    default: break;
    }
    return p;
}

std::array<DepthBoxPoint, 8> DepthBox3D::corners() const {
    return {{{minX, minY, minZ}, {maxX, minY, minZ}, {maxX, maxY, minZ}, {minX, maxY, minZ},
             {minX, minY, maxZ}, {maxX, minY, maxZ}, {maxX, maxY, maxZ}, {minX, maxY, maxZ}}};
}

DepthBoxPoint DepthBox3D::size() const { return {maxX - minX, maxY - minY, maxZ - minZ}; }

QString depthBoxFaceLabel(int face) {
    static const char *const labels[6] = {"\u2212X", "+X", "\u2212Y", "+Y", "\u2212Z", "+Z"};
    if (face < 0 || face > 5) return {};
    return QString::fromUtf8(labels[face]);
}
