#pragma once
// Synthetic depth frames of the three-hole calibration plate, for tests and benchmarks: the plate posed in front of
// one or several depth cameras, with a floor and a wall, sampled ray by ray like a depth camera and written as PCD
// data sets in the pose/camera/frame layout that the calibration reads.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <Eigen/Core>
#include <Eigen/Geometry>
#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

namespace boardgen {

using Cloud = pcl::PointCloud<pcl::PointXYZRGB>;
using CloudPtr = Cloud::Ptr;
using HoleCentres = std::array<Eigen::Vector3f, 3>;

// Which hole is which on the physical plate.
enum Hole { kCorner = 0, kShortEnd = 1, kLongEnd = 2 };

// The plate in its own frame: centred on the origin, lying in the x-y plane, its front facing +z. The right-angle
// hole sits at the corner, the short leg runs along +x and the long leg along +y; the triangle's bounding box is
// centred on the plate.
struct Plate {
    float length = 900.0f; // along x, mm
    float width = 900.0f;  // along y, mm
    float hole_radius = 80.0f;
    float leg_short = 300.0f;
    float leg_long = 400.0f;

    // Centres in the plate frame, indexed by Hole.
    std::array<Eigen::Vector2f, 3> holeCentres() const;
};

// Seen from its front, the plate's holes come out of the board detector as corner, short-leg end, long-leg end.
inline HoleCentres detectorOrder(const HoleCentres &by_hole) {
    return {by_hole[kCorner], by_hole[kShortEnd], by_hole[kLongEnd]};
}

// A pinhole depth camera: x right, y down, z forward, millimetres.
struct DepthCamera {
    int width = 640;
    int height = 512;
    float fx = 500.0f;
    float fy = 500.0f;
    float cx = 319.5f;
    float cy = 255.5f;
    float min_range = 200.0f; // depth limits, mm
    float max_range = 6000.0f;
    float noise_sigma = 1.0f; // Gaussian depth noise along the ray, mm
    bool organised = false;   // true: width x height cloud with NaN points where nothing was hit

    // A camera of the given size whose horizontal field of view is hfov_deg.
    static DepthCamera withFieldOfView(int width, int height, float hfov_deg);
};

// Floor and wall of the room, in world coordinates (world y points down, like a level camera's).
struct Room {
    bool floor = true;
    float floor_y = 1100.0f; // the floor is the plane y = floor_y
    bool wall = true;
    float wall_z = 3800.0f; // the wall is the plane z = wall_z
    float half_extent = 5000.0f;
};

struct Scene {
    Plate plate;
    Eigen::Isometry3f plate_pose = Eigen::Isometry3f::Identity(); // plate frame -> world
    Room room;
};

struct Frame {
    CloudPtr cloud;
    HoleCentres holes;          // true hole centres in camera coordinates, indexed by Hole
    bool plate_visible = false; // all three hole centres in view and the front turned to the camera
};

// A plate pose in front of a camera at the world origin: centre at (offset, distance), front turned to the camera,
// then spun by spin_deg about its normal and tilted by tilt_deg about the in-image axis at tilt_axis_deg from x.
Eigen::Isometry3f facingPose(float distance, float tilt_deg, float tilt_axis_deg = 0.0f, float spin_deg = 0.0f,
                             const Eigen::Vector2f &offset = Eigen::Vector2f::Zero());

// Samples the scene from a camera whose pose (camera frame -> world) is given. The same seed gives the same cloud.
Frame render(const Scene &scene, const DepthCamera &camera,
             const Eigen::Isometry3f &camera_pose = Eigen::Isometry3f::Identity(), std::uint32_t seed = 1);

// Binary PCD, as the capture writes it. Returns false when the file could not be written.
bool writePcd(const std::string &path, const Cloud &cloud);

// A multi-camera data set: root/<pose>/<camera>/frame_*.pcd.
struct RigCamera {
    std::string name;
    Eigen::Isometry3f pose = Eigen::Isometry3f::Identity(); // camera -> world (the world is the reference frame)
    DepthCamera camera;
};

struct BoardPlacement {
    std::string name;                                             // pose folder name
    Eigen::Isometry3f plate_pose = Eigen::Isometry3f::Identity(); // plate frame -> world
};

struct DataSetSpec {
    Plate plate;
    Room room;
    std::vector<RigCamera> cameras;
    std::vector<BoardPlacement> placements;
    int frames_per_camera = 1;
    std::uint32_t seed = 1;
};

struct CameraTruth {
    HoleCentres holes; // camera coordinates, indexed by Hole
    bool plate_visible = false;
    std::vector<std::string> frames; // full paths of the frames written
};

// Truth by pose name, then camera name.
using DataSetTruth = std::map<std::string, std::map<std::string, CameraTruth>>;

// Writes every camera's frames of every placement below root (created when missing). Throws std::runtime_error
// when a folder or a file cannot be written.
DataSetTruth writeDataSet(const std::string &root, const DataSetSpec &spec);

} // namespace boardgen
