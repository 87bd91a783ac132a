/*
 * Checks a pose folder by running a board finder on each frame and condensing the outcomes into
 * one report entry per camera. The parameters are merged first, then the frames of all cameras
 * become one job list that worker threads share through an atomic counter. Each worker owns its
 * finder and writes only to the result slots of the jobs it took, so the results need no lock.
 * After the workers have finished, one thread tallies the slots in job order, computes the jitter
 * and writes the JSON file. A missing folder or one without camera folders returns earlier and
 * writes nothing.
 */
#include "calib/PoseCheck.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <cmath>
#include <filesystem>

#include "calib/CalibStages.h"
#include "calib/Codes.h"
#include "calib/DetectParams.h"
#include "calib/JsonNumbers.h"
#include "calib/Parallel.h"
#include "pointcloud/Threads.h"

namespace trivance {

std::string PoseCheckReport::toJson() const {
    using detail::escapeJson;
    // Strings are put between literal quotes, so each of them must pass through escapeJson; a path
    // with a backslash would otherwise break the document.
    std::string out = "{\"ok\":" + std::string(ok ? "true" : "false") + ",\"error\":\"" + escapeJson(error) +
                      "\",\"pose_dir\":\"" + escapeJson(pose_dir) + "\",\"cameras\":[";
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        const PoseCheckCameraReport &c = cameras[i];
        if (i > 0) out += ',';
        out += "{\"camera\":\"" + escapeJson(c.camera) + "\",\"total_frames\":" + std::to_string(c.total_frames) +
               ",\"detected\":" + std::to_string(c.detected) + ",\"usable\":" + std::to_string(c.usable) +
               ",\"error_code\":" + std::to_string(c.error_code) + ",\"reason\":\"" + escapeJson(c.reason) +
               "\",\"jitter_mm\":" + detail::streamFloat(c.jitter_mm) +
               ",\"warn_code\":" + std::to_string(c.warn_code) + ",\"warn_msg\":\"" + escapeJson(c.warn_msg) + "\"}";
    }
    return out + "]}";
}

namespace detail {

float computeCenterJitter(const std::vector<std::array<Eigen::Vector3f, 3>> &sets) {
    if (sets.size() < 2) return -1.0f;
    double worst = 0.0;
    std::vector<Eigen::Vector3f> hole(sets.size());
    for (int k = 0; k < 3; ++k) {
        for (std::size_t i = 0; i < sets.size(); ++i) hole[i] = sets[i][k];
        const Eigen::Vector3f median = medianPoint(hole);
        double sum = 0.0;
        for (const Eigen::Vector3f &c : hole) sum += static_cast<double>((c - median).squaredNorm());
        worst = std::max(worst, std::sqrt(sum / static_cast<double>(sets.size())));
    }
    return static_cast<float>(worst);
}

namespace {

struct PoseFrameResult {
    bool detected = false;
    bool usable = false;
    std::int32_t code = 0;
    std::string message;
    // Filled only for usable frames. Eigen leaves default vectors uninitialised, so these must not
    // be read while usable is false.
    std::array<Eigen::Vector3f, 3> centers;
};

struct CheckLimits {
    // Upper limit for the sum of the three side deviations, not for each side alone.
    float tri_gate = 100.0f;
    float leg_short = 300.0f;
    float leg_long = 400.0f;
    float jitter_warn_mm = 5.0f;
};

CheckLimits readLimits(const nlohmann::json &params) {
    CheckLimits k;
    // A key of the wrong type keeps it and the keys after it at their defaults; the check goes on.
    try {
        k.tri_gate = floatOr(params, "tri_gate", k.tri_gate);
        k.leg_short = floatOr(params, "leg_short", k.leg_short);
        k.leg_long = floatOr(params, "leg_long", k.leg_long);
        k.jitter_warn_mm = floatOr(params, "jitter_warn_mm", k.jitter_warn_mm);
    } catch (const nlohmann::json::exception &) {
    }
    return k;
}

// Fills r with either usable centres or a code and message. A frame with a board but a poor
// triangle is detected and still carries a failure. Exceptions are turned into a result as well,
// so a bad frame doesn't keep the worker from taking the next one.
void checkFrame(BoardFinder &finder, const std::string &path, const CheckLimits &k, PoseFrameResult &r) {
    try {
        const ColorCloudPtr cloud = readPcd(path);
        if (!cloud) {
            r.code = codes::kPcdReadFailed;
            r.message = texts::kPcdReadFailed;
            return;
        }
        if (cloud->empty()) {
            r.code = codes::kEmptyCloud;
            r.message = texts::kEmptyPointCloud;
            return;
        }
        const BoardFinding found = finder.find(cloud);
        if (!found.found) {
            r.code = found.error_code;
            r.message = joinReasons(found.reasons);
            return;
        }
        r.detected = true;
        std::array<float, 3> d{(found.centers[0] - found.centers[1]).norm(),
                               (found.centers[0] - found.centers[2]).norm(),
                               (found.centers[1] - found.centers[2]).norm()};
        // Sorting makes the comparison independent of the order of the centres: shortest side
        // against the short leg, middle against the long leg, longest against the hypotenuse. This
        // requires leg_short not to exceed leg_long.
        std::sort(d.begin(), d.end());
        const float h = std::sqrt(k.leg_short * k.leg_short + k.leg_long * k.leg_long);
        // With legs of 300 and 400 the hypotenuse is 500. Sides of 305, 398 and 502 deviate by 5 +
        // 2 + 2 = 9, well within the default gate of 100.
        const float deviation = std::abs(d[2] - h) + (std::abs(d[0] - k.leg_short) + std::abs(d[1] - k.leg_long));
        // Written so that a NaN deviation fails the comparison and ends in the error branch.
        if (k.tri_gate >= deviation) {
            r.usable = true;
            std::copy_n(found.centers.begin(), 3, r.centers.begin());
        } else {
            r.code = codes::kTriangleOverGate;
            r.message = triangleOverGateText(deviation);
        }
    } catch (const std::exception &e) {
        r.code = codes::kDetectionException;
        r.message = detectionExceptionText(e.what());
    } catch (...) {
        r.code = codes::kDetectionException;
        r.message = detectionExceptionText(nullptr);
    }
}

} // namespace

PoseCheckReport checkPoseWith(const std::string &pose_dir, const std::string &params_json, int workers,
                              const BoardFinderFactory &factory) {
    PoseCheckReport report;
    report.pose_dir = pose_dir;
    // An unusable parameter text is not an error here: the check runs with the defaults.
    const nlohmann::json params = mergeDetectParams(params_json, nullptr);
    const CheckLimits limits = readLimits(params);

    std::error_code ec;
    if (!std::filesystem::is_directory(pose_dir, ec)) {
        report.error = "pose directory not found or not readable: " + pose_dir;
        return report;
    }
    struct CameraFrames {
        std::string name;
        std::vector<std::string> frames;
    };
    std::vector<CameraFrames> cameras;
    for (const std::string &dir : listSubdirectories(pose_dir, &ec))
        cameras.push_back({fileNameOf(dir), listPcdFiles(dir)});
    if (cameras.empty()) {
        report.error = "no camera sub-directory under pose directory";
        return report;
    }
    // Must happen before the job list is built, because the jobs keep camera indices and pointers
    // to the frame strings. From there on cameras must not be reordered or resized.
    std::stable_sort(cameras.begin(), cameras.end(),
                     [](const CameraFrames &a, const CameraFrames &b) { return a.name < b.name; });

    std::vector<std::pair<std::size_t, const std::string *>> jobs; // (camera, frame)
    for (std::size_t c = 0; c < cameras.size(); ++c)
        for (const std::string &f : cameras[c].frames) jobs.emplace_back(c, &f);
    // Sized in full before any thread starts, so the vector doesn't reallocate while workers hold
    // references into it.
    std::vector<PoseFrameResult> results(jobs.size());

    // The finders get the merged text, so they work with the same parameters from which the limits
    // were read.
    const std::string params_text = params.dump();
    std::atomic<std::size_t> next{0};
    {
        const int threads = parallel::BoundedWorkerCount(workers, jobs.size(), 0);
        // Declared before the group and therefore destroyed after it. The tally below relies on
        // the workers having finished by the end of this block.
        std::optional<parallel::OneOpenCvThread> one_opencv_thread;
        if (threads > 1) one_opencv_thread.emplace();
        parallel::JoiningThreadGroup group;
        group.Spawn(threads, [&]() {
            // Several workers already fill the cores; the detector's own loops stay on each worker's thread.
            std::optional<tarNel::SerialLoops> serial;
            if (threads > 1) serial.emplace();
            std::unique_ptr<BoardFinder> finder = factory(params_text);
            // Each fetch_add hands out an index once. With three jobs the indices 0, 1 and 2 are
            // worked on, and a worker that draws 3 or more stops. Slow frames thus don't hold up a
            // fixed share of the others.
            for (std::size_t i = next.fetch_add(1); i < jobs.size(); i = next.fetch_add(1))
                checkFrame(*finder, *jobs[i].second, limits, results[i]);
        });
    }

    std::vector<std::vector<std::array<Eigen::Vector3f, 3>>> centre_sets(cameras.size());
    std::vector<std::pair<std::int32_t, std::string>> failure(cameras.size(), {0, std::string()});
    for (const CameraFrames &c : cameras) {
        PoseCheckCameraReport entry;
        entry.camera = c.name;
        entry.total_frames = static_cast<std::int32_t>(c.frames.size());
        report.cameras.push_back(entry);
    }
    // Going by job order rather than by completion order keeps the report independent of thread
    // timing.
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const std::size_t c = jobs[i].first;
        const PoseFrameResult &r = results[i];
        if (r.detected) ++report.cameras[c].detected;
        if (r.usable) {
            ++report.cameras[c].usable;
            centre_sets[c].push_back(r.centers);
        }
        if (!r.message.empty()) failure[c] = {r.code, r.message}; // the last failing frame speaks for the camera
    }
    for (std::size_t c = 0; c < cameras.size(); ++c) {
        PoseCheckCameraReport &entry = report.cameras[c];
        // Failed frames are ignored once a camera has a usable one. Otherwise the last failure is
        // reported, or the lack of files if the folder held none.
        if (entry.usable > 0) {
            entry.jitter_mm = computeCenterJitter(centre_sets[c]);
            // A single usable frame has a jitter of -1, which stays below any non-negative limit
            // and so raises no warning.
            if (entry.jitter_mm > limits.jitter_warn_mm) {
                entry.warn_code = codes::kJitterWarning;
                entry.warn_msg = jitterWarningText(entry.jitter_mm, limits.jitter_warn_mm);
            }
        } else if (entry.total_frames > 0) {
            entry.error_code = failure[c].first;
            entry.reason = failure[c].second;
        } else {
            entry.error_code = codes::kNoPcdFile;
            entry.reason = texts::kNoPcdFile;
        }
    }
    // Set before toJson runs, since the stored text includes it. It says that the check was
    // carried out, not that any camera is usable; the outcome of the write is kept in the report
    // but not in the file.
    report.ok = true;
    report.file_written = writeFileReplacing(pose_dir + "/pose_check.json", report.toJson() + "\n", &report.file_error);
    return report;
}

} // namespace detail
} // namespace trivance
