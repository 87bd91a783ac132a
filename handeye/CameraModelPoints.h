#pragma once
// The stored point model of the camera housing drawn in the hand-eye check scene. Coordinates are tenths of a
// millimetre in the camera's own frame, the housing mostly below z = 0; every colour is a grey.
#include <cstdint>

namespace rq6handeye {

struct ModelPoint {
    std::int16_t x, y, z;
    std::uint8_t r, g, b;
};

constexpr int kCameraModelPointCount = 3850;
extern const ModelPoint cameraModelPoints[kCameraModelPointCount];

} // namespace rq6handeye
