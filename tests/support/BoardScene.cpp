/*
 * Serves depth and colour frames of a calibration plate seen by a rig of cameras with known poses.
 * The constructor builds the rig once; after that only the current placement, the dwell clock and
 * the cache of rendered views change, and one mutex guards all three. A frame request works out
 * the placement in force, fetches the view of that camera and placement, rendering it on first
 * use, and packs it into a stream message. Placements come from the built-in list or from parsed
 * text, and truth() gives the transforms a calibration result can be compared with.
 */
#include "support/BoardScene.h"

#include "support/SyntheticFrames.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace rq6test {

namespace {

// The depth camera the client reconstructs from the synthetic intrinsics, without noise: the frames are what the
// stream sends, and a check of the extrinsics then measures the client and the library, not the noise.
boardgen::DepthCamera streamCamera(int width, int height) {
    const algPlatformGrpc::CameraIntrinsics intr = syntheticIntrinsics(width, height);
    boardgen::DepthCamera camera;
    camera.width = width;
    camera.height = height;
    camera.fx = intr.fx();
    camera.fy = intr.fy();
    camera.cx = intr.cx();
    camera.cy = intr.cy();
    camera.noise_sigma = 0.0f;
    camera.organised = true;
    return camera;
}

// Any count below four yields the three-camera layout and any count above four the four-camera
// one, so the number of yaws can differ from the number asked for.
std::vector<float> yawsFor(int cameras) {
    return cameras >= 4 ? std::vector<float>{-24.0f, -8.0f, 8.0f, 24.0f} : std::vector<float>{-20.0f, 0.0f, 20.0f};
}

} // namespace

BoardScene::BoardScene(int cameras, int width, int height, std::vector<calibtest::Placement> placements)
    : width(width)
    , height(height) {
    const std::vector<float> yaws = yawsFor(cameras);
    // An anchor outside the rig moves to the nearest end camera; with three yaws, anchor 3 becomes
    // 2.
    for (calibtest::Placement &p : placements) p.anchor = std::clamp(p.anchor, 0, int(yaws.size()) - 1);
    rig = calibtest::compactRoom(calibtest::boardRig(yaws, placements, streamCamera(width, height), 1, 0.0f, 1, 1400.0f));
}

// Gives six placements anchored on cameras 0 to 2; a fourth camera adds one more on camera 2 and
// one on camera 3.
std::vector<calibtest::Placement> BoardScene::defaultPlacements(int cameras) {
    std::vector<calibtest::Placement> placements = {
        {0, 1224.0f, -10.0f, 90.0f, 5.0f, {150.0f, 0.0f}}, {0, 1368.0f, -15.0f, 80.0f, -10.0f, {250.0f, -120.0f}},
        {1, 1224.0f, -10.0f, 90.0f, 5.0f, {150.0f, 0.0f}}, {1, 1368.0f, -15.0f, 80.0f, -10.0f, {250.0f, -120.0f}},
        {0, 1224.0f, 10.0f, 0.0f, 0.0f, {0.0f, -100.0f}},  {2, 1224.0f, 10.0f, 0.0f, 0.0f, {0.0f, -100.0f}}};
    if (cameras >= 4) {
        placements.push_back({2, 1224.0f, -10.0f, 90.0f, 5.0f, {150.0f, 0.0f}});
        placements.push_back({3, 1224.0f, 10.0f, 0.0f, 0.0f, {0.0f, -100.0f}});
    }
    return placements;
}

// All or nothing: whatever the list held before is discarded, and on failure it is left empty, so
// a caller never gets the part read before the bad line.
bool BoardScene::parsePlacements(const std::string &text, int cameras, std::vector<calibtest::Placement> &placements,
                                 std::string &error) {
    placements.clear();
    std::istringstream lines(text);
    std::string line;
    // Skipped lines are counted too, so the number in the error matches the line in the text.
    for (int number = 1; std::getline(lines, line); ++number) {
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') continue;
        std::istringstream fields(line);
        calibtest::Placement p;
        float values[6] = {};
        std::string rest;
        // The last read has to fail: an eighth field makes the line invalid. A trailing carriage
        // return is whitespace to the stream and does no harm.
        const bool read = bool(fields >> p.anchor) && bool(fields >> values[0] >> values[1] >> values[2] >> values[3] >>
                                                           values[4] >> values[5]) &&
                          !(fields >> rest);
        // Comparisons with NaN are false, so the range checks alone would let it pass; tilt axis
        // and spin have no other check than this one.
        const bool finite = std::all_of(std::begin(values), std::end(values), [](float v) { return std::isfinite(v); });
        if (!read || !finite || p.anchor < 0 || p.anchor >= cameras || values[0] < 300.0f || values[0] > 6000.0f ||
            std::fabs(values[1]) > 80.0f || std::fabs(values[4]) > 3000.0f || std::fabs(values[5]) > 3000.0f) {
            placements.clear();
            error = "line " + std::to_string(number) +
                    ": expected \"anchor distance tilt tilt_axis spin offset_x offset_y\" with anchor 0.." +
                    std::to_string(cameras - 1) + ", distance 300..6000 mm, |tilt| <= 80, |offset| <= 3000 mm";
            return false;
        }
        p.distance = values[0];
        p.tilt = values[1];
        p.tilt_axis = values[2];
        p.spin = values[3];
        p.offset = Eigen::Vector2f(values[4], values[5]);
        placements.push_back(p);
        // Tested after the append, so 1000 placements are accepted and the 1001st empties the
        // list.
        if (placements.size() > 1000) {
            placements.clear();
            error = "more than 1000 placements";
            return false;
        }
    }
    if (placements.empty()) error = "no placement";
    return !placements.empty();
}

// Restarts the clock without changing the current index, so steps the dwell had already added are
// dropped and the plate returns to that index. A negative time counts as 0.
void BoardScene::setDwellMs(int ms) {
    const std::lock_guard<std::mutex> guard(lock);
    dwellMs = std::max(ms, 0);
    dwellStart = std::chrono::steady_clock::now();
}

void BoardScene::advance() {
    const std::lock_guard<std::mutex> guard(lock);
    // The count is the divisor here and in placement(), so a scene needs at least one placement.
    current = (current + 1) % placementCount();
}

int BoardScene::placement() const {
    const std::lock_guard<std::mutex> guard(lock);
    if (dwellMs <= 0) return current;
    const auto held = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - dwellStart);
    // The index is computed from the elapsed time and not stored. From index 1 of 6, with a dwell
    // of 2000 ms and 5000 ms gone by, two whole steps have passed and the result is 3.
    return int((current + held.count() / dwellMs) % placementCount());
}

Eigen::Matrix4f BoardScene::truth(int camera, int reference) const { return calibtest::rigTruth(rig, camera, reference); }

BoardScene::View BoardScene::view(int camera, int placementIndex) const {
    // An unknown camera or placement gets an all-zero image of the rig's size, never a null
    // pointer, and leaves the cache untouched.
    if (camera < 0 || camera >= cameraCount() || placementIndex < 0 || placementIndex >= placementCount())
        return {std::make_shared<const std::vector<float>>(std::size_t(width) * std::size_t(height), 0.0f), false};
    // Held during rendering as well, so each pair is rendered once even if several streams ask for
    // it together; the others wait. The returned copy shares the pixels with the cache.
    const std::lock_guard<std::mutex> guard(lock);
    View &kept = rendered[{camera, placementIndex}];
    if (!kept.depth) {
        boardgen::Scene scene;
        scene.plate = rig.plate;
        scene.room = rig.room;
        scene.plate_pose = rig.placements[std::size_t(placementIndex)].plate_pose;
        const auto &cam = rig.cameras[std::size_t(camera)];
        const boardgen::Frame frame = boardgen::render(scene, cam.camera, cam.pose, 1);
        auto depth = std::make_shared<std::vector<float>>(frame.cloud->size(), 0.0f);
        for (std::size_t i = 0; i < frame.cloud->size(); ++i) {
            // A pixel whose ray hits nothing has no finite depth and becomes 0, the value for no
            // measurement.
            const float z = (*frame.cloud)[i].z;
            (*depth)[i] = std::isfinite(z) ? z : 0.0f;
        }
        kept.depth = std::move(depth);
        kept.plateVisible = frame.plate_visible;
    }
    return kept;
}

std::shared_ptr<const std::vector<float>> BoardScene::depthImage(int camera, int placementIndex) const {
    return view(camera, placementIndex).depth;
}

bool BoardScene::seesPlate(int camera, int placementIndex) const { return view(camera, placementIndex).plateVisible; }

algPlatformGrpc::DepthFrame BoardScene::depthFrame(const FakeStreamConfig &config, int cameraIndex,
                                                   std::uint64_t timestamp) {
    // A camera beyond the rig sees nothing; so does a stream of another size than the rig's cameras.
    const bool fits = config.width == width && config.height == height;
    // placement() has released the mutex before depthImage() takes it. Calling either with the
    // lock held would deadlock, since std::mutex is not recursive.
    const auto depth = fits ? depthImage(cameraIndex, placement())
                            : std::make_shared<const std::vector<float>>(
                                  std::size_t(config.width) * std::size_t(config.height), 0.0f);
    return depthFrameOf(config, cameraIndex, timestamp, *depth);
}

bool BoardScene::rgbFrame(const FakeStreamConfig &config, int cameraIndex, std::uint64_t timestamp,
                          algPlatformGrpc::RGBFrame &frame) {
    // On a size mismatch the frame is left untouched and false is returned, unlike depthFrame(),
    // which sends zeros.
    if (config.width != width || config.height != height) return false;
    // Grey by distance, so that the plate and its holes show in the colour view too.
    const auto depth = depthImage(cameraIndex, placement());
    std::string bgr(depth->size() * 3, '\0');
    for (std::size_t i = 0; i < depth->size(); ++i) {
        const float z = (*depth)[i];
        // Nearer is brighter: 1000 mm gives 175 and 2000 mm gives 95. The lower limit of 40,
        // reached at about 2690 mm, keeps distant surfaces apart from the black of pixels without
        // depth.
        const char level = z > 0.0f ? char(std::clamp(int(255.0f - z * 0.08f), 40, 240)) : char(0);
        bgr[i * 3] = bgr[i * 3 + 1] = bgr[i * 3 + 2] = level;
    }
    frame = rgbFrameOf(config, cameraIndex, timestamp, bgr);
    return true;
}

} // namespace rq6test
