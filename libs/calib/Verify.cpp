/*
 * Runs a board finder on one cloud per camera and condenses the findings into per-camera results
 * and pairwise distances. The parameters are merged first, then one job per cloud is built, and
 * workers claim jobs through a shared atomic counter. A worker writes only into the job it
 * claimed, so the results need no lock, and the report is put together after the worker block has
 * ended. A failed detection stays in its camera's result; bad parameters or an empty cloud map end
 * the run with ok still false.
 */
#include "calib/Verify.h"

#include <atomic>
#include <optional>

#include "calib/CalibStages.h"
#include "calib/Codes.h"
#include "calib/DetectParams.h"
#include "calib/Parallel.h"
#include "pointcloud/Threads.h"

namespace trivance {

std::string VerifyReport::toJson() const {
    using detail::jsonValue;
    std::string out = "{\n";
    out += "  \"ok\": " + jsonValue(ok) + ",\n";
    out += "  \"error\": " + jsonValue(error) + ",\n";
    out += "  \"detected_count\": " + jsonValue(detected_count) + ",\n";
    std::vector<std::string> items;
    for (const VerifyCameraResult &c : cameras) {
        items.push_back("    " + detail::jsonInlineObject({{"camera", jsonValue(c.camera)},
                                                           {"detected", jsonValue(c.detected)},
                                                           {"error_code", jsonValue(c.error_code)},
                                                           {"msg", jsonValue(c.msg)}}));
    }
    out += detail::jsonArrayBlock("cameras", items, ",\n");
    items.clear();
    for (const VerifyPairResult &p : pairs) {
        items.push_back("    " + detail::jsonInlineObject({{"cam_a", jsonValue(p.cam_a)},
                                                           {"cam_b", jsonValue(p.cam_b)},
                                                           {"board_dist_mm", detail::jsonFloat(p.board_dist_mm)}}));
    }
    // The last member of the object, so its terminator carries no comma, unlike the cameras block.
    out += detail::jsonArrayBlock("pairs", items, "\n");
    return out + "}";
}

namespace detail {

namespace {

// Input and output of one camera. T points into the caller's extrinsics map, which therefore has
// to stay unchanged while jobs exist; null means that the map has no entry for this camera.
struct VerifyJob {
    std::string camera;
    ColorCloudPtr cloud;
    const Eigen::Matrix4f *T = nullptr;
    VerifyCameraResult result;
    std::vector<Eigen::Vector3f> centers_in_ref;
};

// Fills job.result and, on a detection, job.centers_in_ref. Exceptions are turned into an error
// code here, so one camera's failure leaves the other jobs running. A missing extrinsic is
// reported ahead of an empty cloud, and both return before a finder is built.
void runJob(VerifyJob &job, const std::string &params_text, const BoardFinderFactory &factory) {
    job.result.camera = job.camera;
    if (job.T == nullptr) {
        job.result.error_code = codes::kNoLinkToReference;
        job.result.msg = texts::kCameraNotInResult;
        return;
    }
    if (!job.cloud || job.cloud->empty()) {
        job.result.error_code = codes::kEmptyCloud;
        job.result.msg = texts::kEmptyCloud;
        return;
    }
    try {
        // A finder of its own for this job, so workers do not share one.
        const std::unique_ptr<BoardFinder> finder = factory(params_text);
        const BoardFinding found = finder->find(job.cloud);
        if (found.found) {
            job.result.detected = true;
            // homogeneous() appends a 1 so that the translation applies: with an identity rotation
            // and translation (0, 0, 100), the centre (1, 2, 3) becomes (1, 2, 103).
            for (const Eigen::Vector3f &p : found.centers)
                job.centers_in_ref.push_back((*job.T * p.homogeneous()).head<3>());
        } else {
            job.result.error_code = found.error_code;
            job.result.msg = joinReasons(found.reasons);
        }
    } catch (const std::exception &e) {
        // The exception may arrive after detected was set, for instance while the centres are
        // stored, and the pair loop must not read a partial list.
        job.result.detected = false;
        job.result.error_code = codes::kDetectionException;
        job.result.msg = detectionExceptionText(e.what());
    } catch (...) {
        job.result.detected = false;
        job.result.error_code = codes::kDetectionException;
        job.result.msg = detectionExceptionText(nullptr);
    }
}

} // namespace

VerifyReport verifyAlignmentWith(const VerifyCloudMap &clouds, const VerifyExtrinsicMap &extrinsics,
                                 const std::string &params_json, const BoardFinderFactory &factory) {
    VerifyReport report;
    bool params_ok = false;
    const nlohmann::json params = mergeDetectParams(params_json, &params_ok);
    if (!params_ok) {
        report.error = texts::kParamsParseFailed;
        return report;
    }
    if (clouds.empty()) {
        report.error = "no input cloud";
        return report;
    }
    const std::string params_text = params.dump();
    // Filled completely before the workers start and not resized afterwards, since they hold
    // references into it. The map's iteration order makes the jobs sorted by camera name.
    std::vector<VerifyJob> jobs;
    for (const auto &[name, cloud] : clouds) {
        VerifyJob job;
        job.camera = name;
        job.cloud = cloud;
        const auto it = extrinsics.find(name);
        if (it != extrinsics.end()) job.T = &it->second;
        jobs.push_back(std::move(job));
    }
    std::atomic<std::size_t> next{0};
    {
        // The results are read only after this block. group is declared last and so destroyed
        // first, while one_opencv_thread still exists.
        const int threads = parallel::BoundedWorkerCount(0, jobs.size(), 2);
        std::optional<parallel::OneOpenCvThread> one_opencv_thread;
        if (threads > 1) one_opencv_thread.emplace();
        parallel::JoiningThreadGroup group;
        group.Spawn(threads, [&]() {
            // Several workers already fill the cores; the detector's own loops stay on each worker's thread.
            std::optional<tarNel::SerialLoops> serial;
            if (threads > 1) serial.emplace();
            // fetch_add hands out an index once, so no two workers run the same job; a worker
            // stops when its index reaches jobs.size().
            for (std::size_t i = next.fetch_add(1); i < jobs.size(); i = next.fetch_add(1))
                runJob(jobs[i], params_text, factory);
        });
    }
    for (const VerifyJob &job : jobs) {
        report.cameras.push_back(job.result);
        if (job.result.detected) ++report.detected_count;
    }
    // Starting j at i + 1 visits a pair once and keeps cam_a before cam_b. With cameras a, b, c
    // and only a and c detected, the result is the single pair a, c.
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        for (std::size_t j = i + 1; j < jobs.size(); ++j) {
            if (!jobs[i].result.detected || !jobs[j].result.detected) continue;
            double sum = 0.0;
            // Centres are matched by index, so a detected board must supply at least three, in the
            // same order for both cameras. Distances of 1, 2 and 6 give a mean of 3.
            for (int k = 0; k < 3; ++k)
                sum += static_cast<double>((jobs[i].centers_in_ref[k] - jobs[j].centers_in_ref[k]).norm());
            report.pairs.push_back({jobs[i].camera, jobs[j].camera, static_cast<float>(sum / 3.0)});
        }
    }
    report.ok = true;
    return report;
}

} // namespace detail
} // namespace trivance
