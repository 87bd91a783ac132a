/*
 * Builds multi-camera data set specifications in world coordinates and derives the true
 * camera-to-camera transforms from them. Cameras are placed first, because each board is posed
 * relative to its anchor camera and then carried into the world by that camera's pose. Nothing is
 * rendered or written here.
 */
#include "BoardRigs.h"

#include <cmath>

namespace calibtest {

boardgen::DataSetSpec boardRig(const std::vector<float> &yaw_deg, const std::vector<Placement> &placements,
                               const boardgen::DepthCamera &camera, int frames_per_camera, float noise_mm,
                               std::uint32_t seed, float radius) {
    boardgen::DataSetSpec spec;
    spec.frames_per_camera = frames_per_camera;
    spec.seed = seed;
    const Eigen::Vector3f target(0.0f, 0.0f, 2000.0f);
    for (std::size_t c = 0; c < yaw_deg.size(); ++c) {
        boardgen::RigCamera cam;
        cam.name = "cam" + std::to_string(c);
        cam.camera = camera;
        cam.camera.noise_sigma = noise_mm;
        const float yaw = yaw_deg[c] * float(M_PI) / 180.0f;
        cam.pose = Eigen::Isometry3f::Identity();
        // Yawed about the vertical, slightly raised or lowered, and rolled a little so no two cameras are alike.
        cam.pose.linear() = (Eigen::AngleAxisf(-yaw, Eigen::Vector3f::UnitY()) *
                             Eigen::AngleAxisf(0.03f * float(c % 2 == 0 ? 1 : -1), Eigen::Vector3f::UnitX()) *
                             Eigen::AngleAxisf(0.02f * float(c), Eigen::Vector3f::UnitZ()))
                                .toRotationMatrix();
        // Backing off by `radius` along the optical axis puts the target straight ahead; the shift
        // of -60, 0 or 60 mm then varies the height. Camera 0 at yaw 0 and radius 2000 backs off
        // to about (0, 60, 1), and the shift brings it to about (0, 0, 1).
        cam.pose.translation() = target - cam.pose.linear() * Eigen::Vector3f(0.0f, 0.0f, radius) +
                                 Eigen::Vector3f(0.0f, 60.0f * float(c % 3) - 60.0f, 0.0f);
        spec.cameras.push_back(cam);
    }
    for (std::size_t p = 0; p < placements.size(); ++p) {
        const Placement &pl = placements[p];
        boardgen::BoardPlacement b;
        char name[32];
        std::snprintf(name, sizeof name, "pose_%03zu", p + 1);
        b.name = name;
        // `anchor` indexes the cameras built above without a bounds check, so it must be below
        // `yaw_deg.size()`.
        b.plate_pose =
            spec.cameras[pl.anchor].pose * boardgen::facingPose(pl.distance, pl.tilt, pl.tilt_axis, pl.spin, pl.offset);
        spec.placements.push_back(b);
    }
    return spec;
}

Eigen::Matrix4f rigTruth(const boardgen::DataSetSpec &spec, int c, int ref) {
    // Read right to left: camera c to world, then world to `ref`. Equal indices give the identity.
    return (spec.cameras[ref].pose.inverse() * spec.cameras[c].pose).matrix();
}

boardgen::DataSetSpec compactRoom(boardgen::DataSetSpec spec) {
    spec.room.half_extent = 1000.0f;
    return spec;
}

} // namespace calibtest
