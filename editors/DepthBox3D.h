#pragma once
// The axis-aligned box in millimetres behind every 3D detection region (volume regions, soft-package work areas,
// 3D storage slots), and one entry of the editor's read-only all-box preview.
#include <QString>

#include <array>

struct DepthBoxPoint {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

// The editor's side card holds bounds within ±kDepthBoxEditorLimitMm; a box handed to the editor is held there too,
// so that its size, centre and camera distance stay finite in the float maths of the view.
constexpr double kDepthBoxEditorLimitMm = 10000000.0;

struct DepthBox3D {
    double minX = -500.0;
    double maxX = 500.0;
    double minY = -500.0;
    double maxY = 500.0;
    double minZ = -500.0;
    double maxZ = 500.0;

    // A copy that starts from the default box, takes this box only when all six bounds are finite, then normalises:
    // on every axis min <= max and at least 1 mm between them.
    DepthBox3D normalized() const;
    // Takes `other` normalised; a non-finite bound in `other` leaves this box unchanged.
    void assignNormalized(const DepthBox3D &other);
    bool isFinite() const;
    // Every finite bound held inside ±limit; non-finite bounds stay as they are.
    DepthBox3D heldWithin(double limit) const;
    // Faces 0..5 move minX, maxX, minY, maxY, minZ, maxZ. A face never passes 1 mm short of its opposite; true when
    // the bound changed.
    bool moveFace(int face, double delta);
    // Bound moved by `face`; 0 for a face outside 0..5.
    double faceBound(int face) const;
    // Centre of the face; the box centre for a face outside 0..5.
    DepthBoxPoint faceCenter(int face) const;
    DepthBoxPoint center() const;
    // (minX, minY, minZ), (maxX, minY, minZ), (maxX, maxY, minZ), (minX, maxY, minZ), then the same four at maxZ.
    std::array<DepthBoxPoint, 8> corners() const;
    DepthBoxPoint size() const;

    bool operator==(const DepthBox3D &o) const {
        return minX == o.minX && maxX == o.maxX && minY == o.minY && maxY == o.maxY && minZ == o.minZ && maxZ == o.maxZ;
    }
    bool operator!=(const DepthBox3D &o) const { return !(*this == o); }
};

// The twelve edges of a box as pairs of corner indices of DepthBox3D::corners.
extern const std::array<std::array<int, 2>, 12> kDepthBoxEdges;

// "−X", "+X", "−Y", "+Y", "−Z", "+Z" (minus sign U+2212); empty outside 0..5.
QString depthBoxFaceLabel(int face);

struct DepthBoxPreview {
    DepthBox3D box;
    QString label;
    int r = 255;
    int g = 255;
    int b = 255;
};
