#pragma once
// Small data sets for the calibration stages without the real board detector: a frame is a PCD file whose red points
// are the hole centres, in order, so a test states exactly what "the detector" sees.
#include <array>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <Eigen/Core>
#include <Eigen/Geometry>

#include "calib/CalibStages.h"

namespace calibtest {

namespace fs = std::filesystem;
using Centres = std::array<Eigen::Vector3f, 3>;

// Red points are hole centres; a blue point makes the detector throw; fewer than three red points is "not found"
// (code 103, reason "fake: N centres").
struct MarkerFrame {
    std::vector<Eigen::Vector3f> centres;
    int filler_points = 5;
    bool throws = false;
};

pcl::PointXYZRGB colouredPoint(const Eigen::Vector3f &at, std::uint8_t r, std::uint8_t g, std::uint8_t b);
// A cloud of marked centres in memory (plus one grey point), as writeMarkerFrame would write it.
trivance::detail::ColorCloudPtr markerCloud(const std::vector<Eigen::Vector3f> &centres, bool throws = false);

void writeMarkerFrame(const std::string &path, const MarkerFrame &frame);
void writeMarkerFrame(const std::string &path, const Centres &centres);

// Debug folders handed to the fake detectors, in call order (shared by all threads of a test).
struct FinderLog {
    std::mutex mutex;
    std::vector<std::string> debug_dirs;
    int made = 0;
};

trivance::detail::BoardFinderFactory markerFinderFactory(FinderLog *log = nullptr);

// A fresh empty folder below the system's temporary folder, removed at the end of the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string &path() const { return path_; }
    std::string operator/(const std::string &rel) const { return path_ + "/" + rel; }

private:
    std::string path_;
};

// The board model of the fake data sets: corner, end of the 300 mm leg (x), end of the 400 mm leg (y).
Centres boardModel(float leg_short = 300.0f, float leg_long = 400.0f);

// A rig of cameras (camera -> reference) and board poses (board -> reference); per pose the cameras that see it.
struct FakeRig {
    std::vector<std::string> cameras;
    std::vector<Eigen::Isometry3f> camera_to_ref;
    std::vector<std::string> poses;
    std::vector<Eigen::Isometry3f> board_to_ref;
    std::vector<std::vector<int>> seen_by; // per pose, camera indices
};

// The hole centres that camera c sees of the board in pose p (camera coordinates), with Gaussian noise.
Centres centresSeen(const FakeRig &rig, int c, int p, float noise_mm, std::uint32_t seed);

// Writes root/<pose>/<camera>/f00N.pcd, frames_per_camera frames each with fresh noise.
void writeFakeRig(const std::string &root, const FakeRig &rig, int frames_per_camera, float noise_mm);

// The rig's observations as the scan would condense them (one frame each, no jitter), without files.
trivance::detail::DataSet observedDataSet(const FakeRig &rig, float noise_mm, std::uint32_t seed = 7);
trivance::detail::PoseCameraObservation okObservation(const Centres &centres);

// Cameras named by the caller (in name order) on an arc around a point 2.5 m ahead of the first one, which sits at
// the reference origin; poses "p1", "p2", ... of the board near that point, seen by the listed cameras.
FakeRig arcRig(const std::vector<std::string> &cameras, const std::vector<std::vector<int>> &seen_by);
// Truth of camera c -> camera ref.
Eigen::Matrix4f truthToRef(const FakeRig &rig, int c, int ref);

// Camera poses around a common centre looking at it, and board poses in front of the given cameras.
Eigen::Isometry3f lookingFrom(const Eigen::Vector3f &eye, const Eigen::Vector3f &target);
Eigen::Isometry3f boardFacing(const Eigen::Vector3f &centre, const Eigen::Vector3f &towards, float spin_deg);

// Rotation angle (degrees) and translation distance (mm) between two transforms.
double angleBetweenDeg(const Eigen::Matrix4f &a, const Eigen::Matrix4f &b);
double translationBetween(const Eigen::Matrix4f &a, const Eigen::Matrix4f &b);

std::string readFile(const std::string &path);
void writeTextFile(const std::string &path, const std::string &text);

} // namespace calibtest
