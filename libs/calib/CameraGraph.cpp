// Second stage of the calibration: which cameras saw the board together, the rigid fit of every such pair, the
// reference camera and the initial extrinsics chained along a shortest-path tree.
#include <algorithm>
#include <cmath>
#include <ostream>

#include <Eigen/SVD>

#include "calib/CalibStages.h"
#include "calib/Codes.h"

namespace trivance {
namespace detail {

// Finds the rotation and translation that minimise the weighted sum of squared distances between
// the moved src points and dst. Points are paired by index, so all three vectors need the same
// length, and the weights must have a positive sum.
Eigen::Isometry3d kabsch(const std::vector<Eigen::Vector3d> &src, const std::vector<Eigen::Vector3d> &dst,
                         const std::vector<double> &weights) {
    double total = 0.0;
    Eigen::Vector3d cs = Eigen::Vector3d::Zero(), cd = Eigen::Vector3d::Zero();
    for (std::size_t i = 0; i < src.size(); ++i) {
        total += weights[i];
        cs += weights[i] * src[i];
        cd += weights[i] * dst[i];
    }
    // Removing the weighted centroids separates the rotation from the translation. A zero total
    // would turn everything below into NaN; buildEdge returns before the fit when it has no
    // points.
    cs /= total;
    cd /= total;
    Eigen::Matrix3d H = Eigen::Matrix3d::Zero();
    // Weighted cross-covariance with src on the left. With H = U S V^T the best rotation is V U^T;
    // swapping src and dst would give the inverse rotation.
    for (std::size_t i = 0; i < src.size(); ++i) H += weights[i] * (src[i] - cs) * (dst[i] - cd).transpose();
    const Eigen::JacobiSVD<Eigen::Matrix3d> svd(H, Eigen::ComputeFullU | Eigen::ComputeFullV);
    Eigen::Matrix3d V = svd.matrixV();
    Eigen::Matrix3d R = V * svd.matrixU().transpose();
    // A negative determinant is a mirror image, not a rotation. The three points of a single pose
    // lie in one plane, so the smallest singular value is about zero and either sign can come out.
    // Flipping the last column of V, which belongs to that value, costs the least in fit.
    if (R.determinant() < 0.0) {
        V.col(2) *= -1.0;
        R = V * svd.matrixU().transpose();
    }
    Eigen::Isometry3d T = Eigen::Isometry3d::Identity();
    T.linear() = R;
    // Chosen so that the rotated src centroid lands exactly on the dst centroid.
    T.translation() = cd - R * cs;
    return T;
}

// The fit runs in double and is rounded to float only at the end, so the sums lose no precision.
Eigen::Affine3f weightedRigidTransform(const std::vector<Eigen::Vector3d> &src, const std::vector<Eigen::Vector3d> &dst,
                                       const std::vector<double> &weights) {
    return Eigen::Affine3f(kabsch(src, dst, weights).matrix().cast<float>());
}

namespace {

// Returns null both for a camera missing from the pose and for one whose detection was not ok, so
// callers need a single test.
const PoseCameraObservation *okObservation(const PoseObservations &pose, const std::string &camera) {
    const auto it = pose.find(camera);
    return it != pose.end() && it->second.ok ? &it->second : nullptr;
}

// Uncertainty of an averaged centre: the jitter shrinks with the square root of the accepted
// frames, so 0.9 over 9 frames gives 0.3. With no accepted frames it returns 0 and leaves the
// weight to the sigma floor.
double centreSigma(const PoseCameraObservation &o, int l) {
    return o.accepted > 0 ? o.jitter[l] / std::sqrt(static_cast<double>(o.accepted)) : 0.0;
}

Eigen::Vector3f apply(const Eigen::Matrix4f &T, const Eigen::Vector3f &p) {
    return (T * p.homogeneous()).head<3>();
}

} // namespace

// Fits cam_a to cam_b over every pose in which both were detected, so T_ab takes points from a's
// frame into b's. Returns false without a shared pose, leaving T_ab and pairwise_error unset. Each
// ok observation must hold three centres in an order that matches between cameras.
bool buildEdge(const DataSet &data, int a, int b, bool cov_weight, double sigma_floor, CovisEdge *edge) {
    edge->cam_a = a;
    edge->cam_b = b;
    edge->poses.clear();
    std::vector<Eigen::Vector3d> src, dst;
    std::vector<double> weights;
    for (std::size_t p = 0; p < data.poses.size(); ++p) {
        const PoseCameraObservation *oa = okObservation(data.poses[p], data.cameras[a]);
        const PoseCameraObservation *ob = okObservation(data.poses[p], data.cameras[b]);
        if (oa == nullptr || ob == nullptr) continue;
        for (int l = 0; l < 3; ++l) {
            src.push_back(oa->centers[l].cast<double>());
            dst.push_back(ob->centers[l].cast<double>());
            double w = 1.0;
            if (cov_weight) {
                const double sa = centreSigma(*oa, l), sb = centreSigma(*ob, l);
                // The variances of both ends add up. Sigmas of 1.2 and 1.6 give 1.44 + 2.56 = 4
                // and a weight of 0.25. With a floor of 1, sigmas of 0.3 and 0.4 give 0.25, which
                // is raised to 1. A positive floor also prevents division by zero and stops a few
                // very steady points from dominating the fit.
                w = 1.0 / std::max(sigma_floor * sigma_floor, sa * sa + sb * sb);
            }
            weights.push_back(w);
        }
        // Recorded once per pose, not per point; globalEdgeError later uses these indices to find
        // the same observations again.
        edge->poses.push_back(static_cast<int>(p));
    }
    if (edge->poses.empty()) return false;
    edge->T_ab = weightedRigidTransform(src, dst, weights);
    // The error is a plain mean distance even when the fit was weighted, which keeps it comparable
    // with globalEdgeError.
    double sum = 0.0;
    for (std::size_t i = 0; i < src.size(); ++i)
        sum += static_cast<double>((edge->T_ab * src[i].cast<float>() - dst[i].cast<float>()).norm());
    edge->pairwise_error = static_cast<float>(sum / static_cast<double>(src.size()));
    return true;
}

// Mean distance between the two cameras' centres once T has moved both into the reference frame.
// Since T_ab was fitted to this edge alone, the pairwise error serves as the yardstick for this
// value. An edge without poses yields -1, which cameraEdgeStats skips.
float globalEdgeError(const DataSet &data, const CovisEdge &edge, const Extrinsics &T) {
    if (edge.poses.empty()) return -1.0f;
    double sum = 0.0;
    int n = 0;
    for (int p : edge.poses) {
        const PoseObservations &pose = data.poses[p];
        // at() throws if the entry is missing, so data must be the set the edge was built from;
        // buildEdge listed only poses that have both cameras.
        const PoseCameraObservation &oa = pose.at(data.cameras[edge.cam_a]);
        const PoseCameraObservation &ob = pose.at(data.cameras[edge.cam_b]);
        for (int l = 0; l < 3; ++l) {
            sum +=
                static_cast<double>((apply(T[edge.cam_a], oa.centers[l]) - apply(T[edge.cam_b], ob.centers[l])).norm());
            ++n;
        }
    }
    return static_cast<float>(sum / n);
}

// Summarises the edge errors per camera under the given extrinsics. Edges that touch an
// uncalibrated camera are left out, and a camera with no counted edge keeps the default
// statistics.
std::vector<EdgeStats> cameraEdgeStats(const DataSet &data, const std::vector<CovisEdge> &edges,
                                       const std::vector<bool> &calibrated, const Extrinsics &T) {
    std::vector<EdgeStats> stats(data.cameras.size());
    std::vector<double> sum(data.cameras.size(), 0.0);
    std::vector<int> count(data.cameras.size(), 0);
    for (const CovisEdge &e : edges) {
        if (!calibrated[e.cam_a] || !calibrated[e.cam_b]) continue;
        const float x = globalEdgeError(data, e, T);
        if (x < 0.0f) continue;
        // Each edge counts for both of its ends. A camera with edges of 1 and 3 mm gets a mean of
        // 2 and a worst of 3.
        for (const auto &[self, other] : {std::pair{e.cam_a, e.cam_b}, std::pair{e.cam_b, e.cam_a}}) {
            sum[self] += x;
            ++count[self];
            // The strict comparison keeps the earlier edge when two are equally bad.
            if (x > stats[self].worst) {
                stats[self].worst = x;
                stats[self].worst_peer = other;
            }
        }
    }
    for (std::size_t m = 0; m < stats.size(); ++m)
        if (count[m] > 0) stats[m].mean = static_cast<float>(sum[m] / count[m]);
    return stats;
}

// Follows the parent links up to the reference, giving for example "C -> B -> A" when A is the
// reference. Needs the tree from shortestPathTree; a camera without a parent yields just its own
// name.
std::string chainPath(const CameraGraph &graph, const std::vector<std::string> &cameras, int camera) {
    std::string path = cameras[camera];
    for (int k = camera; k != graph.ref && graph.parent[k] >= 0;) {
        k = graph.parent[k];
        path += " -> " + cameras[k];
    }
    return path;
}

namespace {

// Components spread breadth-first over the edges; ids in order of discovery.
void findGroups(const DataSet &data, CameraGraph &g, std::vector<int> &members) {
    const int n = static_cast<int>(data.cameras.size());
    // -1 marks a camera that has not been reached by any group yet.
    g.component.assign(n, -1);
    for (int start = 0; start < n; ++start) {
        if (g.component[start] >= 0) continue;
        const int id = static_cast<int>(members.size());
        members.push_back(0);
        std::vector<int> queue{start};
        g.component[start] = id;
        // The queue grows inside the loop, so it is walked by index; push_back could invalidate
        // iterators.
        for (std::size_t q = 0; q < queue.size(); ++q) {
            ++members[id];
            for (int e : g.adjacency[queue[q]]) {
                const CovisEdge &edge = g.edges[e];
                const int other = edge.cam_a == queue[q] ? edge.cam_b : edge.cam_a;
                if (g.component[other] < 0) {
                    // Marked when queued rather than when visited, so a camera reachable over
                    // several edges enters the queue once and is counted once in members.
                    g.component[other] = id;
                    queue.push_back(other);
                }
            }
        }
    }
}

// Picks the calibrated camera with the most edges, then the most shared poses summed over those
// edges, then the lowest index. Returns -1 if no camera is calibrated, so calibrated must be
// filled in first.
int automaticReference(const CameraGraph &g) {
    int best = -1;
    std::size_t best_edges = 0, best_poses = 0;
    for (std::size_t m = 0; m < g.calibrated.size(); ++m) {
        if (!g.calibrated[m]) continue;
        std::size_t poses = 0;
        for (int e : g.adjacency[m]) poses += g.edges[e].poses.size();
        const std::size_t edges = g.adjacency[m].size();
        // Three edges with 3 poses in total beat two edges with 20. On a full tie the strict
        // comparisons keep the earlier camera.
        if (best < 0 || edges > best_edges || (edges == best_edges && poses > best_poses)) {
            best = static_cast<int>(m);
            best_edges = edges;
            best_poses = poses;
        }
    }
    return best;
}

// Fewest hops first, then the smallest sum of pairwise errors: every hop costs 1000 plus the edge's error.
void shortestPathTree(CameraGraph &g) {
    const std::size_t n = g.calibrated.size();
    // 1e18 stands for unreached. Cameras the reference cannot reach keep it, are never picked
    // below, and so keep parent -1.
    std::vector<double> dist(n, 1e18);
    std::vector<bool> visited(n, false);
    g.parent.assign(n, -1);
    g.parent_edge.assign(n, -1);
    dist[g.ref] = 0.0;
    for (;;) {
        int u = -1;
        // Takes the nearest unvisited camera by a linear scan. Costs are not negative, so its
        // distance is final once it is picked.
        for (std::size_t m = 0; m < n; ++m)
            if (!visited[m] && dist[m] < 1e18 && (u < 0 || dist[m] < dist[u])) u = static_cast<int>(m);
        if (u < 0) break;
        visited[u] = true;
        for (int e : g.adjacency[u]) {
            const CovisEdge &edge = g.edges[e];
            const int o = edge.cam_a == u ? edge.cam_b : edge.cam_a;
            // A direct edge with an error of 8 mm costs 1008 and beats two hops of 0.5 mm each at
            // 2001. Hop count takes priority as long as the summed errors of competing paths
            // differ by less than 1000.
            const double c = dist[u] + 1000.0 + edge.pairwise_error;
            if (dist[o] > c) {
                dist[o] = c;
                g.parent[o] = u;
                g.parent_edge[o] = e;
            }
        }
    }
}

// Multiplies the edge transforms down the tree to get each camera's initial pose. The reference
// and the uncalibrated cameras keep the identity and zero hops.
void chainExtrinsics(CameraGraph &g) {
    const std::size_t n = g.calibrated.size();
    std::vector<bool> placed(n, false);
    g.T_cam_to_ref.assign(n, Eigen::Matrix4f::Identity());
    g.hops.assign(n, 0);
    placed[g.ref] = true;
    // A parent may have a higher index than its child, so the sweep repeats until it places
    // nothing new. With parent[1] = 2 and parent[2] = 0 as the reference, the first sweep places
    // camera 2 and the second camera 1, with 2 hops.
    for (bool progress = true; progress;) {
        progress = false;
        for (std::size_t m = 0; m < n; ++m) {
            const int p = g.parent[m];
            if (!g.calibrated[m] || placed[m] || p < 0 || !placed[p]) continue;
            const CovisEdge &edge = g.edges[g.parent_edge[m]];
            // T_ab leads from cam_a to cam_b, so it is inverted when m is the b end. X then takes
            // points from m's frame into its parent's.
            const Eigen::Affine3f X = edge.cam_a == static_cast<int>(m) ? edge.T_ab : edge.T_ab.inverse();
            // The rightmost factor acts first: from m to its parent, then from the parent to the
            // reference.
            g.T_cam_to_ref[m] = g.T_cam_to_ref[p] * X.matrix();
            g.hops[m] = g.hops[p] + 1;
            placed[m] = true;
            progress = true;
        }
    }
}

} // namespace

// Builds the edges, keeps the largest connected group, chooses the reference and chains the
// initial extrinsics. The graph should come in fresh, because edges and warnings are appended
// without clearing. On false, failure holds the reason; on success it is not touched.
bool buildCameraGraph(const DataSet &data, const nlohmann::json &params, const std::string &requested_ref,
                      std::ostream &progress, CameraGraph *graph, CalibrationResult *failure) {
    CameraGraph &g = *graph;
    const std::vector<std::string> &names = data.cameras;
    const int n = static_cast<int>(names.size());
    const bool cov_weight = params.value("cov_weight", true);
    const double sigma_floor = params.value("sigma_floor", 1.0);
    progress << "\n逐点协方差加权: " << (cov_weight ? "开" : "关")
             << "（权重=1/σ²，σ=帧间抖动/√帧数，σ下限=" << sigma_floor << "mm）\n";

    g.adjacency.assign(n, {});
    for (int a = 0; a < n; ++a) {
        for (int b = a + 1; b < n; ++b) {
            CovisEdge edge;
            if (!buildEdge(data, a, b, cov_weight, sigma_floor, &edge)) continue;
            // Both ends store the index the edge is about to get, so these two lines must run
            // before the push_back into g.edges.
            g.adjacency[a].push_back(static_cast<int>(g.edges.size()));
            g.adjacency[b].push_back(static_cast<int>(g.edges.size()));
            g.edges.push_back(std::move(edge));
        }
    }
    progress << "\n==== 共视图（节点=相机，边=存在共同检出 pose 的相机对）====\n";
    for (const CovisEdge &e : g.edges) {
        progress << "  " << names[e.cam_a] << " <-> " << names[e.cam_b] << " : 共视 pose 数=" << e.poses.size()
                 << "，两两配准误差=" << e.pairwise_error << " mm（pose:";
        for (int p : e.poses) progress << " " << data.pose_names[p];
        progress << "）\n";
    }
    if (g.edges.empty()) {
        progress << "[ERROR] 任意两相机都没有共同检出的 pose，无法标定。请补拍共视数据。\n";
        *failure = CalibrationResult{};
        failure->error_code = codes::kNoCovisiblePose;
        failure->error_msg = texts::kNoCovisiblePose;
        return false;
    }

    std::vector<int> members;
    findGroups(data, g, members);
    // max_element returns the first maximum, so among equally large groups the one containing the
    // earliest camera wins: sizes 2, 3, 3 select group 1.
    const int largest = static_cast<int>(std::max_element(members.begin(), members.end()) - members.begin());
    g.calibrated.assign(n, false);
    for (int m = 0; m < n; ++m) g.calibrated[m] = g.component[m] == largest;
    if (members.size() > 1) {
        progress << "\n[警告] 共视图不连通，分为 " << members.size() << " 组：\n";
        for (int k = 0; k < static_cast<int>(members.size()); ++k) {
            progress << "  组" << k << (k == largest ? "(参与标定)" : "(无法与参考组联合标定，请补拍共视 pose)")
                     << ": {";
            for (int m = 0; m < n; ++m)
                if (g.component[m] == k) progress << " " << names[m];
            progress << " }\n";
        }
    }

    // The automatic choice is made first and stays in force unless the requested camera both
    // exists and belongs to the calibrated group. A rejected request adds a warning instead of
    // failing the run.
    g.ref = automaticReference(g);
    if (!requested_ref.empty()) {
        const auto it = std::find(names.begin(), names.end(), requested_ref);
        if (it == names.end()) {
            progress << "\n[警告] 指定的参考相机 \"" << requested_ref << "\" 在本次数据中不存在，回退默认参考。\n";
            g.warnings.push_back({codes::kRefCameraFallback, refCameraNotFoundText(requested_ref)});
        } else if (!g.calibrated[it - names.begin()]) {
            progress << "\n[警告] 指定的参考相机 \"" << requested_ref
                     << "\" 不在最大连通分量内(与其他相机无共视链路)，回退默认参考。\n";
            g.warnings.push_back({codes::kRefCameraFallback, refCameraNotInGroupText(requested_ref)});
        } else {
            g.ref = static_cast<int>(it - names.begin());
        }
    }
    progress << "\n参考相机 = " << names[g.ref]
             << (names[g.ref] == requested_ref ? "（由 ref_camera 指定）"
                                               : "（自动：级联规则=共视边数 > 共视pose总数 > 名字序）")
             << "（输出为 cam_i -> 参考相机坐标系）\n";

    // The order matters: the tree is rooted at g.ref, chaining follows the tree's parents, and the
    // statistics below need the chained extrinsics.
    shortestPathTree(g);
    chainExtrinsics(g);
    progress << "\n==== 链式初值(生成树) ====\n";
    for (int m = 0; m < n; ++m)
        if (g.calibrated[m] && m != g.ref) progress << "  " << chainPath(g, names, m) << "（" << g.hops[m] << " 跳）\n";
    g.stats_before = cameraEdgeStats(data, g.edges, g.calibrated, g.T_cam_to_ref);
    return true;
}

} // namespace detail
} // namespace trivance
