// The calibration driver and its last stage: edge check, result assembly, merged cloud and pose residuals.
#include "calib/Calibrate.h"

#include <filesystem>
#include <map>
#include <ostream>
#include <streambuf>

#include <pcl/common/transforms.h>

#include "calib/CalibStages.h"
#include "calib/Codes.h"
#include "calib/DetectParams.h"

namespace trivance {

namespace {

// The progress report of a caller that wants none: every write succeeds and is dropped.
class NullBuf : public std::streambuf {
protected:
    // No put area is set, so characters written arrive here one at a time. Returning the character
    // rather than eof counts as success and keeps the stream from going into a bad state.
    int_type overflow(int_type c) override { return c; }
};

} // namespace

namespace detail {

// Groups the observations by pose and then by camera, and compares every camera pair within a
// pose. The maps hold pointers into observations, so they are valid only while the argument lives.
// If a pose and camera pair occurs twice, the later observation replaces the earlier one.
std::vector<CalibPoseResidual> computePoseResiduals(const std::vector<PoseResidualObservation> &observations) {
    std::map<std::string, std::map<std::string, const PoseResidualObservation *>> by_pose;
    for (const PoseResidualObservation &o : observations) by_pose[o.pose][o.camera] = &o;
    std::vector<CalibPoseResidual> out;
    for (const auto &[pose, by_camera] : by_pose) {
        CalibPoseResidual r;
        r.pose = pose;
        r.usable_camera_count = static_cast<std::int32_t>(by_camera.size());
        // A pose seen by one camera has no pair to compare. It still gets an entry, with the
        // residual and pair counts left at their defaults, and the division by zero below is
        // avoided.
        if (r.usable_camera_count > 1) {
            double sum = 0.0;
            for (auto a = by_camera.begin(); a != by_camera.end(); ++a) {
                // Starting b just after a visits each unordered pair once: three cameras give 3
                // camera pairs and 9 point pairs.
                for (auto b = std::next(a); b != by_camera.end(); ++b) {
                    for (int l = 0; l < 3; ++l)
                        sum += static_cast<double>((a->second->points[l] - b->second->points[l]).squaredNorm());
                    ++r.camera_pair_count;
                    r.point_pair_count += 3;
                }
            }
            // Root mean square over point pairs, not over cameras. Two cameras whose three points
            // lie 1, 2 and 2 mm apart give sqrt(9 / 3), about 1.73 mm.
            r.rms_residual_mm = static_cast<float>(std::sqrt(sum / r.point_pair_count));
        }
        out.push_back(std::move(r));
    }
    return out;
}

namespace {

// Sets only the code and the message; status and the other fields keep the defaults of
// CalibrationResult.
CalibrationResult failedWith(int code, const char *msg) {
    CalibrationResult r;
    r.error_code = code;
    r.error_msg = msg;
    return r;
}

// The limit grows with the edge's own fit error, and the fixed 2 mm keeps a very tight edge from
// being flagged over a tiny disagreement. A pairwise error of 0.5 mm allows up to 3 mm, and
// exactly 3 mm still passes.
bool suspectEdge(float global_error, float pairwise_error) {
    return global_error > 2.0f * pairwise_error + 2.0f;
}

// Spreads the colours by camera index. The casts wrap modulo 256: camera 0 gets (80, 60, 200),
// while camera 3 computes (260, 330, 50) and gets (4, 74, 50).
pcl::RGB cameraColour(int m) {
    pcl::RGB c;
    c.r = static_cast<std::uint8_t>(80 + 60 * m);
    c.g = static_cast<std::uint8_t>(60 + 90 * m);
    c.b = static_cast<std::uint8_t>(200 - 50 * m);
    return c;
}

// The extrinsics being reported and their edge statistics, both indexed like DataSet::cameras.
struct Solution {
    Extrinsics T;
    bool optimised = false;
    // Holds a copy of the graph's stats_before when no joint optimisation took effect, so readers
    // can use it in either case.
    std::vector<EdgeStats> stats_after;
};

void writeCameraSections(const DataSet &data, const CameraGraph &g, const Solution &s, std::ostream &progress) {
    const std::vector<std::string> &names = data.cameras;
    for (std::size_t m = 0; m < names.size(); ++m) {
        progress << "\n相机[" << m << "] " << names[m];
        // An uncalibrated camera has no chain to the reference, so its path, statistics and matrix
        // would mean nothing and are left out.
        if (!g.calibrated[m]) {
            progress << " —— 未标定：与参考分组无共视链路，请补拍共视 pose。\n";
            continue;
        }
        if (static_cast<int>(m) == g.ref) {
            progress << " (参考)\n";
        } else {
            progress << "\n  链路: " << chainPath(g, names, static_cast<int>(m)) << "（" << g.hops[m] << " 跳）\n";
            // Before and after are shown side by side only if the optimiser took effect; otherwise
            // the two sets of statistics are identical.
            if (s.optimised)
                progress << "  关联边误差(均值): 链式初值=" << g.stats_before[m].mean
                         << " mm  ->  联合优化=" << s.stats_after[m].mean << " mm";
            else
                progress << "  关联边误差(均值)=" << g.stats_before[m].mean << " mm";
            const EdgeStats &after = s.stats_after[m];
            // A negative worst_peer means that no edge was recorded for this camera, so it must be
            // checked before it is used as an index into names.
            if (after.worst_peer >= 0)
                progress << "；最差边 [" << names[m] << " <-> " << names[after.worst_peer] << "] = " << after.worst
                         << " mm";
            progress << "\n";
        }
        progress << "  T(cam->ref) =\n" << s.T[m] << "\n";
    }
}

// The representative frame of every calibrated camera's first usable pose, moved into the reference frame and
// coloured by camera.
void writeMergedCloud(const DataSet &data, const CameraGraph &g, const Solution &s, const std::string &path,
                      std::ostream &progress, std::vector<CalibWarning> &warnings) {
    ColorCloud merged;
    for (std::size_t m = 0; m < data.cameras.size(); ++m) {
        if (!g.calibrated[m]) continue;
        for (std::size_t p = 0; p < data.poses.size(); ++p) {
            const auto it = data.poses[p].find(data.cameras[m]);
            // Looks on to the next pose while this camera is missing from the pose or its
            // detection was not ok.
            if (it == data.poses[p].end() || !it->second.ok) continue;
            const ColorCloudPtr cloud = loadCloud(it->second.rep_frame, progress);
            if (cloud && !cloud->empty()) {
                ColorCloud moved;
                pcl::transformPointCloud(*cloud, moved, s.T[m]);
                const pcl::RGB colour = cameraColour(static_cast<int>(m));
                // The captured colours are overwritten so that misaligned cameras stand out
                // against each other in the merged cloud.
                for (pcl::PointXYZRGB &pt : moved.points) {
                    pt.r = colour.r;
                    pt.g = colour.g;
                    pt.b = colour.b;
                }
                merged += moved;
                progress << "合并点云: " << data.cameras[m] << " 取 pose " << data.pose_names[p] << "\n";
            }
            break; // only the first usable pose is tried
        }
    }
    // With nothing loaded, no file is written and no warning is added.
    if (merged.empty()) return;
    // Describes the merged points as one unorganised row. Width times height has to equal the
    // number of points, whatever layout the source clouds had.
    merged.width = static_cast<std::uint32_t>(merged.size());
    merged.height = 1;

    // Takes the directory part of the path. For "out/m.pcd" the last separator is at 3, giving
    // "out". With no separator find_last_of returns npos, which std::min cuts down to the full
    // length.
    std::string dir = path.substr(0, std::min(path.size(), path.find_last_of("/\\")));
    // Equal lengths mean that no separator was found, so the path is a bare file name and there is
    // no directory to create.
    if (dir.size() == path.size()) dir.clear();
    while (!dir.empty() && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
    if (!dir.empty()) {
        // The error_code overload reports failure without throwing. The result is dropped because
        // the write below decides whether saving succeeded.
        std::error_code ignored;
        std::filesystem::create_directories(dir, ignored);
    }
    std::string error;
    bool saved = false;
    // An exception from encoding or writing is turned into a failed save. The merged cloud is an
    // extra output, so losing it adds a warning and leaves the calibration result intact.
    try {
        saved = writeFileReplacing(path, encodeBinaryPcd(merged), &error);
    } catch (const std::exception &e) {
        error = e.what();
    }
    if (saved) {
        progress << "已保存合并点云: " << path << " (" << merged.size() << " 点)\n";
    } else {
        progress << "[警告] 合并点云保存失败(" << error << ")，忽略继续。\n";
        warnings.push_back({codes::kMergedCloudWriteFailed, mergedCloudWriteFailedText(path, error)});
    }
}

// Builds the result from the finished graph and solution, writing the report along the way. It
// expects g.ref to be a valid index and the per-camera vectors to match data.cameras in size and
// order.
CalibrationResult assembleResult(const DataSet &data, const CameraGraph &g, const Solution &s, bool joint_opt,
                                 const CalibOptions &options, std::ostream &progress) {
    const std::vector<std::string> &names = data.cameras;
    progress << "\n==== 逐边检查（全局解下 vs 该边两两配准下限）====\n";
    for (const CovisEdge &e : g.edges) {
        // Cameras outside the calibrated group have no pose in the reference frame, so a global
        // error for their edges would compare unrelated coordinates.
        if (!g.calibrated[e.cam_a] || !g.calibrated[e.cam_b]) continue;
        const float global = globalEdgeError(data, e, s.T);
        progress << "  " << names[e.cam_a] << " <-> " << names[e.cam_b] << " : 两两=" << e.pairwise_error
                 << "mm，全局解下=" << global << "mm";
        if (suspectEdge(global, e.pairwise_error)) progress << "  [坏边?] 与全局解冲突偏大，建议检查该边的 pose 数据";
        progress << "\n";
    }
    std::size_t calibrated_count = 0;
    for (bool c : g.calibrated) calibrated_count += c ? 1 : 0;
    progress << "\n==== 结果 ====\n"
             << "pose 总数: " << data.pose_count << "，相机总数: " << names.size() << "，参与标定: " << calibrated_count
             << "\n";
    writeCameraSections(data, g, s, progress);

    CalibrationResult r;
    // This assignment has to come before the later steps, which append their own warnings to the
    // same list.
    r.warnings = g.warnings;
    // A run with joint_opt=false was asked for by the caller and adds no warning here; only an
    // optimisation that was requested and did not take effect does.
    if (joint_opt && !s.optimised)
        r.warnings.push_back({codes::kJointOptimizationSkipped, texts::kJointOptimizationSkipped});
    if (!options.merged_cloud_path.empty())
        writeMergedCloud(data, g, s, options.merged_cloud_path, progress, r.warnings);

    // A partial result carries an error code but still holds the extrinsics of the calibrated
    // group.
    if (calibrated_count == names.size()) {
        r.status = "success";
    } else {
        r.status = "partial";
        r.error_code = codes::kGraphDisconnected;
        r.error_msg = texts::kGraphDisconnected;
    }
    r.ref_camera = names[g.ref];
    r.pose_count = data.pose_count;

    std::vector<PoseResidualObservation> residual_input;
    for (std::size_t p = 0; p < data.poses.size(); ++p) {
        for (std::size_t m = 0; m < names.size(); ++m) {
            const auto it = data.poses[p].find(names[m]);
            // The loop below reads exactly three centres, and s.T places a camera in the shared
            // frame only if it is calibrated.
            if (!g.calibrated[m] || it == data.poses[p].end() || !it->second.ok || it->second.centers.size() != 3)
                continue;
            PoseResidualObservation o;
            o.pose = data.pose_names[p];
            o.camera = names[m];
            // Moves each centre into the reference frame, so that the distance between two
            // cameras' points measures their disagreement.
            for (int l = 0; l < 3; ++l) o.points[l] = (s.T[m] * it->second.centers[l].homogeneous()).head<3>();
            residual_input.push_back(std::move(o));
        }
    }
    r.pose_residuals = computePoseResiduals(residual_input);

    // Uncalibrated cameras get an entry too, with an error code, so the list matches data.cameras
    // one to one.
    for (std::size_t m = 0; m < names.size(); ++m) {
        CalibCameraResult c;
        c.camera = names[m];
        c.calibrated = g.calibrated[m];
        if (c.calibrated) {
            c.is_ref = static_cast<int>(m) == g.ref;
            c.T_cam_to_ref = s.T[m];
            c.hops = g.hops[m];
            c.path = c.is_ref ? names[m] : chainPath(g, names, static_cast<int>(m));
            c.edge_error_mm = s.stats_after[m].mean;
            c.worst_edge_error_mm = s.stats_after[m].worst;
            if (s.stats_after[m].worst_peer >= 0) c.worst_edge_peer = names[s.stats_after[m].worst_peer];
        } else {
            c.error_code = codes::kNoLinkToReference;
            c.error_msg = texts::kNoLinkToReference;
        }
        r.cameras.push_back(std::move(c));
    }
    for (const CovisEdge &e : g.edges) {
        CalibEdgeResult edge;
        edge.cam_a = names[e.cam_a];
        edge.cam_b = names[e.cam_b];
        edge.shared_poses = static_cast<std::int32_t>(e.poses.size());
        edge.pairwise_error_mm = e.pairwise_error;
        // Edges outside the calibrated group are still listed with their pairwise error, but the
        // global error and the suspect flag keep their defaults.
        if (g.calibrated[e.cam_a] && g.calibrated[e.cam_b]) {
            edge.global_error_mm = globalEdgeError(data, e, s.T);
            edge.suspect_bad = suspectEdge(edge.global_error_mm, edge.pairwise_error_mm);
        }
        r.edges.push_back(std::move(edge));
    }
    return r;
}

} // namespace

// Runs the stages in order: parameters, detection, camera graph, optional joint optimisation,
// assembly. Each of the first three can end the run with a failed result, and later stages rely on
// what earlier ones filled in.
CalibrationResult calibrateWith(const std::string &root_dir, const std::string &params_json,
                                const CalibOptions &options, const BoardFinderFactory &factory) {
    NullBuf null_buf;
    // The stream keeps a pointer to null_buf, which is declared first so that it outlives the
    // stream.
    std::ostream null_stream(&null_buf);
    std::ostream &progress = options.progress != nullptr ? *options.progress : null_stream;

    bool params_ok = false;
    const nlohmann::json params = mergeDetectParams(params_json, &params_ok);
    if (!params_ok) {
        progress << "[ERROR] 解析参数 json 失败。\n";
        return failedWith(codes::kParamsParseFailed, texts::kParamsParseFailed);
    }
    progress << "参数(默认值 + 文件覆盖后):\n" << params.dump(2) << "\n\n";

    DataSet data;
    CalibrationResult failure;
    if (!scanAndDetect(root_dir, params, options, factory, progress, &data, &failure)) return failure;
    CameraGraph graph;
    if (!buildCameraGraph(data, params, options.ref_camera, progress, &graph, &failure)) return failure;

    Solution s;
    // Works on a copy: the chained extrinsics are the optimiser's starting point and stay
    // unchanged in the graph.
    s.T = graph.T_cam_to_ref;
    const bool joint_opt = params.value("joint_opt", true);
    if (!joint_opt) {
        progress << "\n[警告] joint_opt=false：链式初值未经 BA 精修，链乘累积误差不会被摊回。\n";
    } else {
        progress << "\n==== 3D 联合优化(bundle adjustment，必选) ====\n";
        JointOptimisationInput in;
        in.leg_short = static_cast<float>(params.value("leg_short", 0.0));
        in.leg_long = static_cast<float>(params.value("leg_long", 0.0));
        in.leg_snap_tol = static_cast<float>(params.value("leg_snap_tol", 15.0));
        // The defaults of cov_weight and sigma_floor repeat those in buildCameraGraph. Change them
        // together, or the two stages will weight the points differently when the parameters are
        // absent.
        in.cov_weight = params.value("cov_weight", true);
        in.sigma_floor = params.value("sigma_floor", 1.0);
        double rms = 0.0;
        s.optimised = jointOptimize(data, graph.calibrated, graph.ref, s.T, &rms, progress, in);
    }
    // The edge errors depend on the extrinsics, so they are recomputed after an optimisation;
    // otherwise the chained statistics are reused.
    s.stats_after = s.optimised ? cameraEdgeStats(data, graph.edges, graph.calibrated, s.T) : graph.stats_before;
    return assembleResult(data, graph, s, joint_opt, options, progress);
}

} // namespace detail

} // namespace trivance
