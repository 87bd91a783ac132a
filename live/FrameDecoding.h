#pragma once

// Raw frames of the camera service to images and clouds. Pure functions apart from the process-wide pixel-grid
// cache; none of them throws on bad data: a failure gives an empty image, a null cloud or a false flag.

#include "client/GrpcTypes.h"
#include "live/render/ColorCloudFwd.h"

#include <QImage>
#include <QString>

#include <opencv2/core/mat.hpp>

#include <cstdint>
#include <memory>
#include <vector>

namespace rq6ui {

struct DepthPick {
    bool imageValid = false;
    bool pointValid = false;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    int column = 0;
    int row = 0;
    QString unit;
};

struct DepthIntrinsics {
    float fx = 0.0f;
    float fy = 0.0f;
    float cx = 0.0f;
    float cy = 0.0f;
    float depthScale = 1.0f;
    std::vector<float> dist;
};

struct PixelPosition {
    float x;
    float y;
};
using PixelGrid = std::vector<PixelPosition>;

// Sizes of the kept pixel grids; the least recently used goes when a new size comes.
constexpr int kPixelGridCacheSizes = 4;
// Points taken at most from one result cloud frame by the depth worker.
constexpr std::uint64_t kMaxResultCloudPoints = 350000;

bool decodeDepthFrameToMat(const algPlatform::GrpcTypes::DepthFrame &frame, cv::Mat &out, QString &text);
bool decodeRgbFrameToBgrMat(const algPlatform::GrpcTypes::RGBFrame &frame, cv::Mat &out);
QImage decodeRgbFrameToImage(const algPlatform::GrpcTypes::RGBFrame &frame);

tarNel::ColorCloudPtr depthFrameToColorCloud(const algPlatform::GrpcTypes::DepthFrame &depth,
                                             const algPlatform::GrpcTypes::RGBFrame &rgb, bool has_rgb, bool colorize);
DepthPick backProjectDepthFrame(const algPlatform::GrpcTypes::DepthFrame &depth, int x, int y, int viewWidth,
                                int viewHeight);
// The fourth row of `transform` is not used.
cv::Mat depthToXyzMat(const cv::Mat &depth, const DepthIntrinsics &intrinsics, const float transform[16],
                      bool applyScale);
void undistortNormalizedPoint(float &x, float &y, const std::vector<float> &dist);
std::shared_ptr<const PixelGrid> pixelGridForSize(int width, int height);

tarNel::ColorCloudPtr decodeResultCloud(const algPlatform::GrpcTypes::PointCloudFrame &frame,
                                        std::uint64_t maxPoints);
// Bytes per record of a result cloud payload: 12, 16 or 32, or 0 when the payload holds no whole record.
int resultCloudRecordSize(const algPlatform::GrpcTypes::PointCloudFrame &frame);

// A cloud of `points` points whose storage is taken from, and when the cloud goes given back to, a small pool: a
// full-resolution cloud is tens of megabytes, and fresh memory for it costs more in page faults than filling it.
// The points' values are unspecified.
tarNel::ColorCloudPtr makeRecycledCloud(std::size_t points);
// A deep copy (header, points, size, density flag, sensor pose) whose storage comes from the same pool.
tarNel::ColorCloudPtr recycledCopy(const tarNel::ColorCloud &cloud);

tarNel::ColorCloudPtr makeMarkerBallCloud(float x, float y, float z, float radius, int red, int green, int blue);
QImage copyToQImage(const cv::Mat &image);

} // namespace rq6ui
