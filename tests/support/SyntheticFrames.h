#pragma once

#include "msg.pb.h"
#include "support/FakeStreamConfig.h"

#include <cstdint>
#include <vector>

namespace rq6test {

// The synthetic scene: a camera looking straight down at a floor this far away, with three boxes standing on it
// that slide along x from frame to frame. Base camera k of a group sees the scene shifted by k * 150 mm.
constexpr float kFloorDepthMm = 2000.0f;

algPlatformGrpc::CameraIntrinsics syntheticIntrinsics(int width, int height);

// Depth in the configured format; a two-pixel column on the left carries no measurement.
algPlatformGrpc::DepthFrame syntheticDepthFrame(const FakeStreamConfig &config, int cameraIndex, std::uint64_t sequence,
                                                std::uint64_t timestamp);

// A depth frame of camera `cameraIndex` carrying this depth image (row by row, millimetres, 0 where nothing was
// measured) in the configured size and format, with the synthetic intrinsics.
algPlatformGrpc::DepthFrame depthFrameOf(const FakeStreamConfig &config, int cameraIndex, std::uint64_t timestamp,
                                         const std::vector<float> &depthMm);

// A colour frame of camera `cameraIndex` carrying this image (row by row, blue, green, red) in the configured size and
// format, with the synthetic intrinsics.
algPlatformGrpc::RGBFrame rgbFrameOf(const FakeStreamConfig &config, int cameraIndex, std::uint64_t timestamp,
                                     const std::string &bgr);

// The same view in colour: a grey checkered floor and coloured boxes.
algPlatformGrpc::RGBFrame syntheticRgbFrame(const FakeStreamConfig &config, int cameraIndex, std::uint64_t sequence,
                                            std::uint64_t timestamp);

// A complete result of camera 0: the boxes as JSON, their top faces as a coloured cloud and the colour image.
algPlatformGrpc::AlgoResult syntheticAlgoResult(const FakeStreamConfig &config, std::uint64_t sequence,
                                                std::uint64_t timestamp);

// Removes what the stream request did not ask for.
void applyChannelConfig(algPlatformGrpc::AlgoResult &result, const algPlatformGrpc::AlgoResultChannelConfig &config);

// The messages that carry `whole` in chunks: a header with the metadata, then the cloud's slices, then the image's,
// no slice larger than chunkBytes (0 means 2097152). A result without cloud or image bytes stays one message.
std::vector<algPlatformGrpc::AlgoResult> chunkAlgoResult(const algPlatformGrpc::AlgoResult &whole,
                                                         std::uint32_t chunkBytes);

} // namespace rq6test
