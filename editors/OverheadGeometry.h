#pragma once

// The view correction as a rigid 4 x 4 transform, and the world-frame copy of every box that keeps boxes fixed in
// the world while the view turns. Matrices are row-major (element (row, column) at 4 * row + column) and act on
// column vectors (x, y, z, 1).

#include "editors/OverheadRecords.h"

#include <array>
#include <vector>

using OverheadMatrix = std::array<double, 16>;
using OverheadPoint3 = std::array<double, 3>;

OverheadMatrix overheadIdentityMatrix();
OverheadMatrix multiplyOverheadMatrices(const OverheadMatrix &a, const OverheadMatrix &b);

// T(offset) * T(pivot) * Rz * Ry * Rx * T(-pivot); the zero correction gives the identity for any pivot.
OverheadMatrix overheadCorrectionMatrix(const OverheadViewCorrection &correction);

// Inverts a rigid matrix; refuses (and leaves out alone) anything non-finite, a last row off (0, 0, 0, 1) or a
// rotation whose columns are not orthonormal, each by more than 1e-8.
bool rigidInverse(const OverheadMatrix &m, OverheadMatrix &out);

// The upper three rows of m applied to (p, 1); false when a result coordinate is not finite.
bool transformPoint(const OverheadMatrix &m, const OverheadPoint3 &p, OverheadPoint3 &out);

// A box's attributes with its eight corners in the uncorrected world frame. Corner k takes x from the ordered X
// pair by bit 2, y by bit 1 and z by bit 0.
struct OverheadWorldBox {
    QString name;
    int r = 255;
    int g = 120;
    int b = 0;
    QString label;
    std::vector<int> classIds;
    int mode = -1;
    std::array<OverheadPoint3, 8> corners{};

    // Maps the corners of a box shown through m back to the world; fails on a non-finite bound or corner and on a
    // matrix that is not rigid.
    static bool fromBox(const OverheadBox &box, const OverheadMatrix &m, OverheadWorldBox &out);
};

std::vector<OverheadWorldBox> buildWorldBoxes(const std::vector<OverheadBox> &boxes);
bool appendWorldBox(std::vector<OverheadWorldBox> &list, const OverheadBox &box, const OverheadMatrix &m);
bool insertWorldBox(std::vector<OverheadWorldBox> &list, int index, const OverheadBox &box, const OverheadMatrix &m);
bool replaceWorldBox(std::vector<OverheadWorldBox> &list, int index, const OverheadBox &box, const OverheadMatrix &m);
// Removes each listed index once, from the highest; indices out of range are skipped.
void removeWorldBoxes(std::vector<OverheadWorldBox> &list, std::vector<int> indices);
bool updateWorldBoxAttributes(std::vector<OverheadWorldBox> &list, int index, const OverheadBox &box);

// The axis-aligned boxes enclosing the world boxes seen through m; empty when any mapped corner is not finite.
std::vector<OverheadBox> boxesFromWorldBoxes(const std::vector<OverheadWorldBox> &list, const OverheadMatrix &m);
