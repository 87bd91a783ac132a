// First stage of the calibration: the data set on disk, board detection in every frame and the per-pose, per-camera
// board observation condensed from the frames.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <ostream>
#include <set>
#include <sstream>

#include "calib/CalibStages.h"
#include "calib/Codes.h"
#include "calib/Parallel.h"
#include "pointcloud/Threads.h"

namespace trivance {
namespace detail {

std::string joinReasons(const std::vector<std::string> &reasons) {
    std::string out;
    for (const std::string &r : reasons) {
        if (!out.empty()) out += ' ';
        out += r;
    }
    return out;
}

// Sorts the caller's vector in place. An even count averages the middle two: {9, 1, 4, 2} gives 3.
// An empty vector gives 0.
float medianOf(std::vector<float> &values) {
    if (values.empty()) return 0.0f;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    if (n % 2 == 1) return values[n / 2];
    return (values[n / 2 - 1] + values[n / 2]) / 2.0f;
}

// The median is taken per axis, so the result need not be one of the points: (0,0,0), (1,5,0) and
// (2,1,0) give (1,1,0). One outlying frame therefore shifts it little.
Eigen::Vector3f medianPoint(const std::vector<Eigen::Vector3f> &points) {
    Eigen::Vector3f m;
    std::vector<float> axis(points.size());
    for (int k = 0; k < 3; ++k) {
        // medianOf has sorted the buffer, so it is refilled completely for each axis.
        for (std::size_t i = 0; i < points.size(); ++i) axis[i] = points[i][k];
        m[k] = medianOf(axis);
    }
    return m;
}

// Sums the absolute errors of the three sides. Sorting them makes the order of the corners
// irrelevant but requires leg_short <= leg_long. With legs 300 and 400 the hypotenuse is 500, so
// measured sides 302, 399 and 503 give 2 + 1 + 3 = 6.
TriangleSides triangleError(const Eigen::Vector3f &c0, const Eigen::Vector3f &c1, const Eigen::Vector3f &c2,
                            float leg_short, float leg_long) {
    TriangleSides t;
    t.sides = {(c0 - c1).norm(), (c0 - c2).norm(), (c1 - c2).norm()};
    std::sort(t.sides.begin(), t.sides.end());
    const float hyp = std::sqrt(leg_short * leg_short + leg_long * leg_long);
    t.error = std::abs(t.sides[0] - leg_short) + std::abs(t.sides[1] - leg_long) + std::abs(t.sides[2] - hyp);
    return t;
}

// Turns exceptions into a result with a reason, so one bad frame does not end the scan; on a
// worker thread an escaping exception would terminate the process.
FrameDetection detectFrame(BoardFinder &finder, const std::string &frame_path, const std::string &debug_dir) {
    FrameDetection r;
    std::ostringstream log;
    try {
        const ColorCloudPtr cloud = loadCloud(frame_path, log);
        r.log = log.str();
        // Returns with loaded unset, which makes denoisePoseCamera skip the frame.
        if (!cloud || cloud->empty()) return r;
        r.loaded = true;
        if (!debug_dir.empty()) finder.setDebugDir(debug_dir + "/" + std::filesystem::path(frame_path).stem().string());
        BoardFinding found = finder.find(cloud);
        // Kept even when the board is not detected, since the number of centres found later
        // decides which failure is reported.
        r.centers = std::move(found.centers);
        r.detected = found.found;
        if (!r.detected) r.reason = joinReasons(found.reasons);
    } catch (const std::exception &e) {
        // Taken again here because loadCloud may throw before the assignment above has run.
        r.log = log.str();
        r.detected = false;
        r.reason = detectionExceptionText(e.what());
    } catch (...) {
        r.log = log.str();
        r.detected = false;
        r.reason = detectionExceptionText(nullptr);
    }
    return r;
}

// Condenses the frames of one camera in one pose into one observation. The two vectors are matched
// by index. Frames within tri_gate supply the median centres, and the one with the smallest
// triangle error becomes the representative frame.
PoseCameraObservation denoisePoseCamera(const std::vector<std::string> &frames,
                                        const std::vector<FrameDetection> &detections, float tri_gate, float leg_short,
                                        float leg_long) {
    PoseCameraObservation obs;
    obs.candidates = static_cast<std::int32_t>(frames.size());
    std::vector<const std::vector<Eigen::Vector3f> *> accepted;
    float best = 0.0f;
    for (std::size_t i = 0; i < frames.size() && i < detections.size(); ++i) {
        const FrameDetection &d = detections[i];
        if (!d.loaded) continue;
        if (d.detected) {
            ++obs.detected;
            if (d.centers.size() != 3) continue; // a detector that claims the board gives its three holes
            const float err = triangleError(d.centers[0], d.centers[1], d.centers[2], leg_short, leg_long).error;
            if (err <= tri_gate) {
                // The empty test lets the first accepted frame set best, whose initial 0 no error
                // could beat. On a tie the earlier frame stays.
                if (accepted.empty() || err < best) {
                    best = err;
                    obs.rep_frame = frames[i];
                    obs.rep_tri_error = err;
                }
                // Points into detections, which stays unchanged and alive for the whole call.
                accepted.push_back(&d.centers);
            }
        } else if (static_cast<std::int32_t>(d.centers.size()) > obs.reason_centers) {
            // The failure with the most centres came closest to a detection, so its reason is the
            // one kept; an equal count does not replace it.
            obs.reason_centers = static_cast<std::int32_t>(d.centers.size());
            obs.reason = d.reason;
            obs.reason_frame = frames[i];
        }
    }
    obs.accepted = static_cast<std::int32_t>(accepted.size());
    // Leaves centers unfilled and avoids dividing by zero below.
    if (accepted.empty()) return obs;

    std::vector<Eigen::Vector3f> hole(accepted.size());
    // Combines hole l across frames, which relies on the finder giving the holes in the same order
    // in each frame.
    for (int l = 0; l < 3; ++l) {
        for (std::size_t f = 0; f < accepted.size(); ++f) hole[f] = (*accepted[f])[l];
        const Eigen::Vector3f median = medianPoint(hole);
        double sum = 0.0;
        for (const Eigen::Vector3f &c : hole) sum += static_cast<double>((c - median).squaredNorm());
        obs.centers.push_back(median);
        // Root mean square distance from the median: distances 1, 1 and 2 give sqrt(6 / 3), about
        // 1.41. A single accepted frame gives 0, which says nothing about stability.
        obs.jitter[l] = static_cast<float>(std::sqrt(sum / static_cast<double>(accepted.size())));
    }
    obs.ok = true;
    return obs;
}

namespace {

void writeCameraLine(std::ostream &out, const std::string &camera, const PoseCameraObservation &o, float tri_gate,
                     float leg_short, float leg_long) {
    if (o.ok) {
        // Computed from the median centres, so the logged sides, shortest first, are those of the
        // condensed triangle and not of one frame.
        const TriangleSides t = triangleError(o.centers[0], o.centers[1], o.centers[2], leg_short, leg_long);
        out << "   相机 " << camera << "：候选 " << o.candidates << " 帧, 检出 " << o.detected << ", 采纳 "
            << o.accepted << "；平均三边=(" << t.sides[0] << "," << t.sides[1] << "," << t.sides[2] << ") 帧间抖动=("
            << o.jitter[0] << "," << o.jitter[1] << "," << o.jitter[2] << ")mm 代表帧 " << fileNameOf(o.rep_frame)
            << "\n";
        return;
    }
    // Separates a board that was never detected from one that was detected but had no frame
    // accepted.
    if (o.detected < 1)
        out << "   相机 " << camera << "：候选 " << o.candidates << " 帧, 均未检出 3 圆心(跳过该 pose)\n";
    else
        out << "   相机 " << camera << "：候选 " << o.candidates << " 帧, 检出 " << o.detected << " 帧但均超三角形阈值 "
            << tri_gate << "mm(跳过该 pose)\n";
    if (!o.reason.empty()) out << "      [" << fileNameOf(o.reason_frame) << "] " << o.reason << "\n";
}

CalibrationResult failed(int code, std::string msg) {
    CalibrationResult r;
    r.error_code = code;
    r.error_msg = std::move(msg);
    return r;
}

} // namespace

// Lists the jobs, one per camera directory in a pose, detects the board in their frames, in
// parallel if possible, and then condenses and logs each job in order. On false, failure holds the
// cause, and data may already contain pose names and a pose count.
bool scanAndDetect(const std::string &root_dir, const nlohmann::json &params, const CalibOptions &options,
                   const BoardFinderFactory &factory, std::ostream &progress, DataSet *data,
                   CalibrationResult *failure) {
    if (!std::filesystem::exists(root_dir)) {
        progress << "[ERROR] 目录不存在: " << root_dir << "\n";
        *failure = failed(codes::kInputDirNotFound, inputDirNotFoundText(root_dir));
        return false;
    }
    const std::vector<std::string> pose_dirs = listSubdirectories(root_dir);
    if (pose_dirs.empty()) {
        progress << "[ERROR] root_dir 下没有 pose 子目录，应为 root_dir/<pose>/<相机名>/*.pcd\n";
        *failure = failed(codes::kNoPoseDir, texts::kNoPoseDir);
        return false;
    }
    // A missing key falls back to a gate of 100 mm and a 300/400 triangle, whose hypotenuse is
    // 500.
    const float tri_gate = static_cast<float>(params.value("tri_gate", 100.0));
    const float leg_short = static_cast<float>(params.value("leg_short", 300.0));
    const float leg_long = static_cast<float>(params.value("leg_long", 400.0));

    std::vector<DetectionJob> jobs;
    std::set<std::string> cameras;
    data->pose_count = 0;
    for (std::size_t p = 0; p < pose_dirs.size(); ++p) {
        data->pose_names.push_back(fileNameOf(pose_dirs[p]));
        bool taken = false;
        for (const std::string &camera_dir : listSubdirectories(pose_dirs[p])) {
            std::string camera = fileNameOf(camera_dir);
            if (!options.cameras.empty() &&
                std::find(options.cameras.begin(), options.cameras.end(), camera) == options.cameras.end())
                continue;
            // Must precede the push below, which moves the name away.
            cameras.insert(camera);
            jobs.push_back({static_cast<int>(p), std::move(camera), listPcdFiles(camera_dir)});
            taken = true;
        }
        // Counts only poses with a camera that passed the filter, so it can be smaller than the
        // number of pose names.
        if (taken) ++data->pose_count;
    }
    if (cameras.size() < 2) {
        progress << "[ERROR] 至少需要 2 台相机，当前发现 " << cameras.size() << " 台。\n";
        *failure = failed(codes::kTooFewCameras, needTwoCamerasText(static_cast<int>(cameras.size())));
        return false;
    }
    // Set order makes the camera list sorted and free of duplicates.
    data->cameras.assign(cameras.begin(), cameras.end());
    // One entry per directory, even for a pose without jobs, so that poses and pose_names share
    // their indices.
    data->poses.assign(pose_dirs.size(), PoseObservations{});

    const std::string params_text = params.dump();
    // Flattened to single frames so that a camera with many frames is spread over the workers.
    std::vector<std::pair<std::size_t, std::size_t>> tasks; // (job, frame)
    for (std::size_t j = 0; j < jobs.size(); ++j)
        for (std::size_t f = 0; f < jobs[j].frames.size(); ++f) tasks.emplace_back(j, f);
    std::vector<std::vector<FrameDetection>> detections(jobs.size());
    // Sized before the threads start: each worker then writes only the slots of its own tasks, and
    // no vector reallocates under another thread.
    for (std::size_t j = 0; j < jobs.size(); ++j) detections[j].resize(jobs[j].frames.size());

    const int threads = parallel::BoundedWorkerCount(options.workers, tasks.size(), 2);
    // Debug output forces the serial path, where a single finder is pointed at one directory after
    // another.
    const bool in_parallel = options.debug_dir.empty() && threads >= 2;
    if (in_parallel) {
        const auto start = std::chrono::steady_clock::now();
        std::atomic<std::size_t> next{0};
        {
            // Declared before the group and so destroyed after it, which keeps it in force for the
            // group's lifetime.
            const parallel::OneOpenCvThread one_opencv_thread;
            parallel::JoiningThreadGroup group;
            group.Spawn(threads, [&]() {
                // The workers already fill the cores; the detector's own loops stay on each worker's thread.
                const tarNel::SerialLoops serial;
                // One finder per worker, because detectFrame changes the finder it is given.
                std::unique_ptr<BoardFinder> finder = factory(params_text);
                finder->setDebugLevel(0);
                // fetch_add hands each index to exactly one worker, so no lock is needed; a worker
                // stops at its first index past the end.
                for (std::size_t i = next.fetch_add(1); i < tasks.size(); i = next.fetch_add(1)) {
                    const auto [j, f] = tasks[i];
                    detections[j][f] = detectFrame(*finder, jobs[j].frames[f], std::string());
                }
            });
        }
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        progress << "检测并行: " << threads << " 线程处理 " << tasks.size() << " 帧，耗时 " << ms << " ms\n";
    }

    progress << "==== 多帧降噪（每 pose 每相机：标称边长=" << leg_short << "/" << leg_long << "/"
             << std::sqrt(leg_short * leg_short + leg_long * leg_long) << "mm，三角形阈值 tri_gate=" << tri_gate
             << "mm 过滤后，逐圆心坐标中位数平均）====\n";
    std::unique_ptr<BoardFinder> own_finder;
    // Not reset per pose: jobs were appended in pose order, so one pass visits them all, and a
    // pose without jobs prints just its heading.
    std::size_t j = 0;
    for (std::size_t p = 0; p < pose_dirs.size(); ++p) {
        progress << "[pose] " << data->pose_names[p] << "\n";
        for (; j < jobs.size() && jobs[j].pose_index == static_cast<int>(p); ++j) {
            const DetectionJob &job = jobs[j];
            if (!in_parallel) {
                // Created at the first job that has frames and reused for the rest.
                if (!own_finder && !job.frames.empty()) own_finder = factory(params_text);
                const std::string debug = options.debug_dir.empty()
                                              ? std::string()
                                              : options.debug_dir + "/debug/" + data->pose_names[p] + "/" + job.camera;
                for (std::size_t f = 0; f < job.frames.size(); ++f)
                    detections[j][f] = detectFrame(*own_finder, job.frames[f], debug);
            }
            // Loader messages are written here and not by the workers, so they appear in job and
            // frame order whatever the thread count.
            for (const FrameDetection &d : detections[j])
                if (!d.log.empty()) progress << d.log;
            PoseCameraObservation obs = denoisePoseCamera(job.frames, detections[j], tri_gate, leg_short, leg_long);
            writeCameraLine(progress, job.camera, obs, tri_gate, leg_short, leg_long);
            // Moved only after writeCameraLine has read the observation.
            data->poses[p][job.camera] = std::move(obs);
        }
    }
    return true;
}

} // namespace detail
} // namespace trivance
