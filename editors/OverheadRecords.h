#pragma once

// The plain values that cross between the main window, which builds a top view from the world clouds and writes the
// result back, and the top-view dialog with its canvas. Positions are millimetres.

#include <QImage>
#include <QString>

#include <memory>
#include <vector>

// One box in the corrected top-view frame. Only X and Y are edited on the canvas; Z comes from the dialog's fields
// and the 3D editor.
struct OverheadBox {
    QString name;            // slot ID (storage) or region number (volume)
    double xMin = 0.0;
    double xMax = 0.0;
    double yMin = 0.0;
    double yMax = 0.0;
    double zMin = 0.0;
    double zMax = 0.0;
    int r = 255;
    int g = 120;
    int b = 0;
    QString label;           // the owner's key of a loaded box; carried unchanged, never shown
    std::vector<int> classIds;
    int mode = -1;           // 1 = 3D only, 2 = classes and 3D, negative = the dialog's default
};

// Same count and, box by box, the same attributes and exactly equal bounds.
bool sameOverheadBoxes(const std::vector<OverheadBox> &a, const std::vector<OverheadBox> &b);

// Rotation about a pivot plus a translation; all zero is no correction. offsetZ is the dialog's height field.
struct OverheadViewCorrection {
    double pivotX = 0.0;
    double pivotY = 0.0;
    double pivotZ = 0.0;
    double offsetX = 0.0;
    double offsetY = 0.0;
    double offsetZ = 0.0;
    double rx = 0.0;  // degrees
    double ry = 0.0;
    double rz = 0.0;
};

// One point of a corrected view with the origin of the camera that saw it, both in the corrected frame.
struct OverheadProfilePoint {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    int r = 0;
    int g = 0;
    int b = 0;
    double cameraX = 0.0;
    double cameraY = 0.0;
    double cameraZ = 0.0;
};

// Built once and never changed afterwards, so the window, the dialog and the canvas share it without copies.
using OverheadPointList = std::vector<OverheadProfilePoint>;
using OverheadPointsPtr = std::shared_ptr<const OverheadPointList>;

// What the owner's recompute returns for a correction.
struct OverheadViewData {
    QImage image;  // RGB888; null when the points have no extent
    double xMin = -1000.0;
    double xMax = 1000.0;
    double yMin = -1000.0;
    double yMax = 1000.0;
    OverheadPointsPtr points;
};
