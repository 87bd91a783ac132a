/*
 * Ray-casts a scene of flat rectangles, namely a plate with three round holes and an optional
 * floor and wall, into coloured point clouds with exact hole positions beside them. A scene
 * becomes a list of patches, each patch is moved into camera coordinates, and the nearest patch
 * along each pixel's ray gives the point. The data set writer repeats this for every placement,
 * camera and frame, saves the clouds and collects the truth by name. Noise comes from a generator
 * seeded for each rendering, so no random state is carried from one frame to the next.
 */
#include "BoardGenerator.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <random>
#include <stdexcept>

#include <pcl/io/pcd_io.h>

namespace boardgen {

namespace {

constexpr float kDegToRad = static_cast<float>(M_PI / 180.0);

// A bounded flat patch: its frame's x-y plane, |x| <= half_x, |y| <= half_y, minus the round holes.
struct Patch {
    Eigen::Isometry3f pose; // patch frame -> world
    float half_x;
    float half_y;
    // Hole centres in the patch frame; empty for the floor and the wall, whose radius is then
    // irrelevant.
    std::vector<Eigen::Vector2f> holes;
    float hole_radius;
    std::uint8_t r, g, b;
};

// The plate goes first, and that order settles ties: render replaces a hit only by a strictly
// nearer one, so the plate wins over a floor or wall at equal depth.
std::vector<Patch> scenePatches(const Scene &scene) {
    std::vector<Patch> patches;
    const Plate &plate = scene.plate;
    const auto centres = plate.holeCentres();
    patches.push_back({scene.plate_pose, plate.length * 0.5f, plate.width * 0.5f,
                       std::vector<Eigen::Vector2f>(centres.begin(), centres.end()), plate.hole_radius, 230, 230, 230});
    const Room &room = scene.room;
    if (room.floor) {
        // Local x = world x, local y = world -z, so the local normal is world +y.
        Eigen::Matrix3f axes;
        // Eigen fills the matrix row by row, so the columns are the local axes in the world: x is
        // (1, 0, 0), y is (0, 0, -1) and z is (0, 1, 0). They form a right-handed set, as a
        // rotation needs.
        axes << 1, 0, 0, 0, 0, 1, 0, -1, 0;
        Eigen::Isometry3f pose = Eigen::Isometry3f::Identity();
        pose.linear() = axes;
        pose.translation() = Eigen::Vector3f(0.0f, room.floor_y, 0.0f);
        patches.push_back({pose, room.half_extent, room.half_extent, {}, 0.0f, 120, 110, 100});
    }
    if (room.wall) {
        // With no rotation the wall's normal is world +z, away from a camera in front of it. That
        // does not matter, since render accepts hits on either side of a patch.
        Eigen::Isometry3f pose = Eigen::Isometry3f::Identity();
        pose.translation() = Eigen::Vector3f(0.0f, 0.0f, room.wall_z);
        patches.push_back({pose, room.half_extent, room.half_extent, {}, 0.0f, 200, 190, 160});
    }
    return patches;
}

// The outer edges belong to the patch, and so does a point exactly on a hole's rim; only points
// strictly inside the radius let the ray through to whatever lies behind.
bool insidePatch(const Patch &patch, const Eigen::Vector2f &local) {
    if (std::abs(local.x()) > patch.half_x || std::abs(local.y()) > patch.half_y) return false;
    const float r2 = patch.hole_radius * patch.hole_radius;
    for (const Eigen::Vector2f &h : patch.holes) {
        if ((local - h).squaredNorm() < r2) return false;
    }
    return true;
}

pcl::PointXYZRGB makePoint(const Eigen::Vector3f &p, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    pcl::PointXYZRGB pt;
    pt.x = p.x();
    pt.y = p.y();
    pt.z = p.z();
    pt.r = r;
    pt.g = g;
    pt.b = b;
    pt.a = 255;
    return pt;
}

} // namespace

// Half-leg offsets centre the triangle's bounding box on the plate. Legs of 300 and 400 give
// (-150, -200), (150, -200) and (-150, 200), and the order has to match the Hole values that index
// the result.
std::array<Eigen::Vector2f, 3> Plate::holeCentres() const {
    const float hx = leg_short * 0.5f;
    const float hy = leg_long * 0.5f;
    return {Eigen::Vector2f(-hx, -hy), Eigen::Vector2f(hx, -hy), Eigen::Vector2f(-hx, hy)};
}

DepthCamera DepthCamera::withFieldOfView(int width, int height, float hfov_deg) {
    DepthCamera c;
    c.width = width;
    c.height = height;
    // Half the width over the tangent of half the angle: 640 pixels at 90 degrees give 320 / 1 =
    // 320. The angle must lie between 0 and 180 degrees. Depth limits, noise and layout keep their
    // defaults.
    c.fx = static_cast<float>(width) * 0.5f / std::tan(hfov_deg * 0.5f * kDegToRad);
    c.fy = c.fx;
    // Pixel centres lie on whole numbers, so the middle of 640 columns is 319.5, not 320.
    c.cx = (static_cast<float>(width) - 1.0f) * 0.5f;
    c.cy = (static_cast<float>(height) - 1.0f) * 0.5f;
    return c;
}

Eigen::Isometry3f facingPose(float distance, float tilt_deg, float tilt_axis_deg, float spin_deg,
                             const Eigen::Vector2f &offset) {
    // Front (+z of the plate) towards the camera: plate x -> camera x, plate y -> camera -y, plate z -> camera -z.
    const Eigen::Matrix3f facing = Eigen::Vector3f(1.0f, -1.0f, -1.0f).asDiagonal();
    // Unit length, as AngleAxisf requires, and without a z part, so the axis lies in the image
    // plane.
    const Eigen::Vector3f tilt_axis(std::cos(tilt_axis_deg * kDegToRad), std::sin(tilt_axis_deg * kDegToRad), 0.0f);
    Eigen::Isometry3f pose = Eigen::Isometry3f::Identity();
    // Read from right to left: spin in the plate's own frame, turn the front to the camera, then
    // tilt about a camera axis. A tilt of 30 degrees about x takes the normal from (0, 0, -1) to
    // (0, 0.5, -0.866). The translation is set separately, so no rotation moves the plate's
    // centre.
    pose.linear() = Eigen::AngleAxisf(tilt_deg * kDegToRad, tilt_axis).toRotationMatrix() * facing *
                    Eigen::AngleAxisf(spin_deg * kDegToRad, Eigen::Vector3f::UnitZ()).toRotationMatrix();
    pose.translation() = Eigen::Vector3f(offset.x(), offset.y(), distance);
    return pose;
}

Frame render(const Scene &scene, const DepthCamera &camera, const Eigen::Isometry3f &camera_pose, std::uint32_t seed) {
    const std::vector<Patch> patches = scenePatches(scene);
    const Eigen::Isometry3f world_to_camera = camera_pose.inverse();

    // Everything in camera coordinates, so each ray starts at the origin.
    struct CameraPatch {
        const Patch *patch;
        Eigen::Isometry3f to_patch; // camera -> patch frame
        Eigen::Vector3f normal;
        float offset; // normal . point on the patch
    };
    std::vector<CameraPatch> cam_patches;
    for (const Patch &p : patches) {
        const Eigen::Isometry3f patch_to_camera = world_to_camera * p.pose;
        const Eigen::Vector3f n = patch_to_camera.linear().col(2);
        // The patch pointer refers into the patches vector, which must stay alive and unchanged
        // while the rays are cast.
        cam_patches.push_back({&p, patch_to_camera.inverse(), n, n.dot(patch_to_camera.translation())});
    }

    Frame frame;
    frame.cloud.reset(new Cloud);
    Cloud &cloud = *frame.cloud;
    if (camera.organised) cloud.points.reserve(static_cast<std::size_t>(camera.width) * camera.height);

    std::mt19937 rng(seed);
    // The distribution needs a positive sigma, so 1 stands in when noise is off; it is never drawn
    // from then.
    std::normal_distribution<float> noise(0.0f, camera.noise_sigma > 0.0f ? camera.noise_sigma : 1.0f);
    const bool noisy = camera.noise_sigma > 0.0f;
    const float nan = std::numeric_limits<float>::quiet_NaN();

    for (int v = 0; v < camera.height; ++v) {
        for (int u = 0; u < camera.width; ++u) {
            const Eigen::Vector3f ray((static_cast<float>(u) - camera.cx) / camera.fx,
                                      (static_cast<float>(v) - camera.cy) / camera.fy, 1.0f);
            float best = std::numeric_limits<float>::infinity();
            const Patch *hit = nullptr;
            for (const CameraPatch &cp : cam_patches) {
                const float denom = cp.normal.dot(ray);
                // The ray runs parallel to the plane, and dividing would give a huge or undefined
                // depth.
                if (std::abs(denom) < 1e-9f) continue;
                // With the camera at the world origin, a floor at y = 1100 has offset 1100. In row
                // 500 of the default camera the ray's y is (500 - 255.5) / 500 = 0.489, so the
                // depth is about 2249 mm.
                const float depth = cp.offset / denom; // ray z is 1, so the ray parameter is the depth
                if (depth <= 0.0f || depth >= best) continue;
                const Eigen::Vector3f local = cp.to_patch * (ray * depth);
                if (!insidePatch(*cp.patch, local.head<2>())) continue;
                best = depth;
                hit = cp.patch;
            }
            // The limits apply to the nearest surface before noise: one that is too close hides
            // what lies behind it instead of letting it through, and a noisy depth may end
            // slightly outside the limits.
            if (hit != nullptr && best >= camera.min_range && best <= camera.max_range) {
                // Noise is drawn only for kept points, in pixel order, so changing the loops or
                // the scene shifts the values that later points get. Scaling the whole ray keeps
                // the point on its pixel's line of sight.
                const float depth = noisy ? best + noise(rng) : best;
                cloud.points.push_back(makePoint(ray * depth, hit->r, hit->g, hit->b));
            } else if (camera.organised) {
                // A miss still takes its place, so that pixel (u, v) remains at index v * width +
                // u.
                pcl::PointXYZRGB pt = makePoint(Eigen::Vector3f::Zero(), 0, 0, 0);
                pt.x = pt.y = pt.z = nan;
                cloud.points.push_back(pt);
            }
        }
    }
    if (camera.organised) {
        cloud.width = static_cast<std::uint32_t>(camera.width);
        cloud.height = static_cast<std::uint32_t>(camera.height);
        cloud.is_dense = false;
    } else {
        cloud.width = static_cast<std::uint32_t>(cloud.points.size());
        cloud.height = 1;
        cloud.is_dense = true;
    }

    const Eigen::Isometry3f plate_to_camera = world_to_camera * scene.plate_pose;
    const auto centres = scene.plate.holeCentres();
    bool in_view = true;
    for (int i = 0; i < 3; ++i) {
        const Eigen::Vector3f c = plate_to_camera * Eigen::Vector3f(centres[i].x(), centres[i].y(), 0.0f);
        // Stored before the view tests, so the truth is filled in even for a hole the camera
        // cannot see. It carries no noise.
        frame.holes[i] = c;
        if (c.z() < camera.min_range || c.z() > camera.max_range) {
            in_view = false;
            continue;
        }
        // Projects the centre back to a pixel: (150, -200, 1000) in the default camera lands at
        // (394.5, 155.5). Only centres are tested, so a rim may still cross the image border.
        const float pu = camera.fx * c.x() / c.z() + camera.cx;
        const float pv = camera.fy * c.y() / c.z() + camera.cy;
        if (pu < 0.0f || pv < 0.0f || pu > static_cast<float>(camera.width - 1) ||
            pv > static_cast<float>(camera.height - 1))
            in_view = false;
    }
    const Eigen::Vector3f normal = plate_to_camera.linear().col(2);
    // The negated translation points from the plate's centre to the camera, so a positive product
    // puts the camera on the front side.
    const bool front_faces_camera = normal.dot(-plate_to_camera.translation()) > 0.0f;
    frame.plate_visible = in_view && front_faces_camera;
    return frame;
}

bool writePcd(const std::string &path, const Cloud &cloud) {
    if (cloud.empty()) {
        // PCL refuses to write an empty cloud; a camera that saw nothing still leaves a readable file.
        std::FILE *f = std::fopen(path.c_str(), "wb");
        if (f == nullptr) return false;
        const char header[] = "# .PCD v0.7 - Point Cloud Data file format\nVERSION 0.7\nFIELDS x y z rgb\n"
                              "SIZE 4 4 4 4\nTYPE F F F U\nCOUNT 1 1 1 1\nWIDTH 0\nHEIGHT 1\n"
                              "VIEWPOINT 0 0 0 1 0 0 0\nPOINTS 0\nDATA binary\n";
        // The terminating zero of the literal is left out of the file.
        const bool ok = std::fwrite(header, 1, sizeof header - 1, f) == sizeof header - 1;
        // Closing comes first in the expression so that the file is closed even after a short
        // write; buffered data may also fail only here.
        return std::fclose(f) == 0 && ok;
    }
    return pcl::io::savePCDFileBinary(path, cloud) == 0;
}

DataSetTruth writeDataSet(const std::string &root, const DataSetSpec &spec) {
    namespace fs = std::filesystem;
    DataSetTruth truth;
    for (std::size_t pi = 0; pi < spec.placements.size(); ++pi) {
        const BoardPlacement &placement = spec.placements[pi];
        Scene scene;
        scene.plate = spec.plate;
        scene.plate_pose = placement.plate_pose;
        scene.room = spec.room;
        for (std::size_t ci = 0; ci < spec.cameras.size(); ++ci) {
            const RigCamera &cam = spec.cameras[ci];
            const fs::path dir = fs::path(root) / placement.name / cam.name;
            std::error_code ec;
            fs::create_directories(dir, ec);
            if (ec) throw std::runtime_error("cannot create " + dir.string() + ": " + ec.message());
            // Map references survive later insertions, so this one stays valid while the frames
            // are added.
            CameraTruth &t = truth[placement.name][cam.name];
            for (int k = 0; k < spec.frames_per_camera; ++k) {
                // Gives each frame its own noise: placement 2, camera 1, frame 3 with base seed 1
                // yield 1 + 200006 + 1009 + 3 = 201019. Seeds stay distinct for up to 99 cameras
                // with up to 1009 frames each.
                const std::uint32_t seed = spec.seed + static_cast<std::uint32_t>(pi * 100003u + ci * 1009u + k);
                const Frame frame = render(scene, cam.camera, cam.pose, seed);
                // The seed affects only the cloud, so every frame of this camera and placement
                // writes the same truth here.
                t.holes = frame.holes;
                t.plate_visible = frame.plate_visible;
                char name[64];
                std::snprintf(name, sizeof name, "frame_20260101_120000_%03d_%zu.pcd", k, ci);
                const std::string path = (dir / name).string();
                if (!writePcd(path, *frame.cloud)) throw std::runtime_error("cannot write " + path);
                t.frames.push_back(path);
            }
        }
    }
    return truth;
}

} // namespace boardgen
