#pragma once
// The stages of trivance::calibrate and the pieces that the checks share with it. Internal to the library (and its
// tests): the exported calls are declared in Calibrate.h, PoseCheck.h, Coverage.h and Verify.h.
#include <array>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <Eigen/Core>
#include <Eigen/Geometry>
#include <nlohmann/json.hpp>
#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include "calib/CalibRecords.h"
#include "calib/Coverage.h"
#include "calib/PoseCheck.h"
#include "calib/Verify.h"

namespace trivance {
namespace detail {

using ColorCloud = pcl::PointCloud<pcl::PointXYZRGB>;
using ColorCloudPtr = ColorCloud::Ptr;

// ---- Board detection seen from the calls that use it ------------------------------------------------------------

// What one detection of the plate gave.
struct BoardFinding {
    bool found = false;
    std::vector<Eigen::Vector3f> centers; // three, in the detector's fixed order, when found
    std::vector<std::string> reasons;     // the detector's diagnostics when not found
    std::int32_t error_code = 0;
};

// One detector as a calling thread sees it; each thread owns one.
class BoardFinder {
public:
    virtual ~BoardFinder() = default;
    virtual BoardFinding find(const ColorCloudPtr &cloud) = 0;
    virtual void setDebugDir(const std::string &dir) = 0;
    virtual void setDebugLevel(int level) = 0;
};

// Makes a detector configured with the compact parameter text.
using BoardFinderFactory = std::function<std::unique_ptr<BoardFinder>(const std::string &params_text)>;

// The library's three-hole board detector.
BoardFinderFactory boardDetectorFactory();

// The reason texts of a failed detection joined by single spaces.
std::string joinReasons(const std::vector<std::string> &reasons);

// ---- Files ------------------------------------------------------------------------------------------------------

// Sub-directories of dir that are directories themselves, never through a symbolic link, sorted by path bytes. With
// ec given a listing that cannot be opened or read sets it; without, the file-system library throws.
std::vector<std::string> listSubdirectories(const std::string &dir, std::error_code *ec = nullptr);
// Regular files (not links) directly in camera_dir whose extension is exactly ".pcd", sorted by path bytes.
std::vector<std::string> listPcdFiles(const std::string &camera_dir);
// The last component of a path ("a/b/f003.pcd" -> "f003.pcd").
std::string fileNameOf(const std::string &path);

// Reads a PCD file into a coloured cloud; null when the file cannot be read.
ColorCloudPtr readPcd(const std::string &path);
// readPcd, with the calibration's message for a file that cannot be read written to log.
ColorCloudPtr loadCloud(const std::string &path, std::ostream &log);

// Writes bytes to path through a new file in the same folder that is then renamed over path, so a reader never sees
// half a file and an existing link at path is replaced rather than followed. False with *error set on failure.
bool writeFileReplacing(const std::string &path, const std::string &bytes, std::string *error);
// A cloud as the bytes of a binary PCD file.
std::string encodeBinaryPcd(const ColorCloud &cloud);

// ---- Report texts ------------------------------------------------------------------------------------------------

// One value serialised on its own by the JSON library, compact. Bytes that are not valid UTF-8 become U+FFFD, so a
// report never throws on a name from the file system.
std::string jsonValue(const nlohmann::json &value);
// A float widened to double, as the JSON library writes it (shortest round-trip text, null when not finite).
std::string jsonFloat(float value);
// {"k": v, "k2": v2} on one line, from keys and value texts.
std::string jsonInlineObject(const std::vector<std::pair<const char *, std::string>> &members);
// '  "key": [' then each item on its own line (items carry their own indentation), the closing bracket at indent 2
// and the line's ending (",\n" or "\n").
std::string jsonArrayBlock(const char *key, const std::vector<std::string> &items, const char *ending);

// String escaping of the compact one-line reports: quote, backslash and control bytes are escaped, every other byte
// is copied as it is.
std::string escapeJson(const std::string &text);
// A float as a default-formatted text stream writes it (6 significant digits, no trailing zeros).
std::string streamFloat(float value);

// ---- Small numerics ----------------------------------------------------------------------------------------------

// Median of the values (the mean of the middle two for an even count); the values are reordered.
float medianOf(std::vector<float> &values);
// Per-coordinate median of the points.
Eigen::Vector3f medianPoint(const std::vector<Eigen::Vector3f> &points);

// Weighted Kabsch fit without scale: the rigid transform that maps src onto dst.
Eigen::Isometry3d kabsch(const std::vector<Eigen::Vector3d> &src, const std::vector<Eigen::Vector3d> &dst,
                         const std::vector<double> &weights);
Eigen::Affine3f weightedRigidTransform(const std::vector<Eigen::Vector3d> &src, const std::vector<Eigen::Vector3d> &dst,
                                       const std::vector<double> &weights);

// ---- Stage 1: data-set scan, detection and denoising -------------------------------------------------------------

struct DetectionJob {
    int pose_index = 0;
    std::string camera;
    std::vector<std::string> frames; // full paths, sorted
};

struct FrameDetection {
    bool loaded = false;
    bool detected = false;
    std::vector<Eigen::Vector3f> centers;
    std::string reason;
    std::string log;
};

struct PoseCameraObservation {
    bool ok = false;
    std::vector<Eigen::Vector3f> centers; // three per-coordinate medians when ok
    std::string rep_frame;
    float rep_tri_error = 0.0f;
    std::array<float, 3> jitter{};
    std::int32_t accepted = 0;
    std::int32_t detected = 0;
    std::int32_t candidates = 0;
    std::string reason;
    std::string reason_frame;
    std::int32_t reason_centers = -1;
};

using PoseObservations = std::map<std::string, PoseCameraObservation>; // by camera name

struct DataSet {
    std::vector<std::string> pose_names;
    std::vector<std::string> cameras;    // sorted
    std::vector<PoseObservations> poses; // by pose index
    std::int32_t pose_count = 0;
};

struct TriangleSides {
    float error = 0.0f;
    std::array<float, 3> sides{}; // ascending
};
TriangleSides triangleError(const Eigen::Vector3f &c0, const Eigen::Vector3f &c1, const Eigen::Vector3f &c2,
                            float leg_short, float leg_long);

FrameDetection detectFrame(BoardFinder &finder, const std::string &frame_path, const std::string &debug_dir);

PoseCameraObservation denoisePoseCamera(const std::vector<std::string> &frames,
                                        const std::vector<FrameDetection> &detections, float tri_gate, float leg_short,
                                        float leg_long);

// Runs the scan and the detection. On a data-set failure returns false with *failure filled.
bool scanAndDetect(const std::string &root_dir, const nlohmann::json &params, const CalibOptions &options,
                   const BoardFinderFactory &factory, std::ostream &progress, DataSet *data,
                   CalibrationResult *failure);

// ---- Stage 2: covisibility graph, reference and chain ------------------------------------------------------------

struct CovisEdge {
    int cam_a = 0;
    int cam_b = 0;
    std::vector<int> poses;
    Eigen::Affine3f T_ab = Eigen::Affine3f::Identity(); // cam_a coordinates -> cam_b coordinates
    float pairwise_error = -1.0f;
};

struct EdgeStats {
    float mean = -1.0f;
    float worst = -1.0f;
    int worst_peer = -1;
};

using Extrinsics = std::vector<Eigen::Matrix4f>; // C++17 allocates over-aligned Eigen types correctly

struct CameraGraph {
    std::vector<CovisEdge> edges;
    std::vector<std::vector<int>> adjacency;
    std::vector<int> component;
    std::vector<bool> calibrated;
    int ref = -1;
    std::vector<int> parent;
    std::vector<int> parent_edge;
    std::vector<int> hops;
    Extrinsics T_cam_to_ref;             // the chained initial extrinsics
    std::vector<EdgeStats> stats_before; // under the chained extrinsics
    std::vector<CalibWarning> warnings;
};

bool buildEdge(const DataSet &data, int a, int b, bool cov_weight, double sigma_floor, CovisEdge *edge);
float globalEdgeError(const DataSet &data, const CovisEdge &edge, const Extrinsics &T);
std::vector<EdgeStats> cameraEdgeStats(const DataSet &data, const std::vector<CovisEdge> &edges,
                                       const std::vector<bool> &calibrated, const Extrinsics &T);
std::string chainPath(const CameraGraph &graph, const std::vector<std::string> &cameras, int camera);

// Builds the graph and the chain. On failure (no covisible pair) returns false with *failure filled.
bool buildCameraGraph(const DataSet &data, const nlohmann::json &params, const std::string &requested_ref,
                      std::ostream &progress, CameraGraph *graph, CalibrationResult *failure);

// ---- Stage 3: joint optimisation ---------------------------------------------------------------------------------

struct JointOptimisationInput {
    float leg_short = 0.0f;
    float leg_long = 0.0f;
    float leg_snap_tol = 15.0f;
    bool cov_weight = true;
    double sigma_floor = 1.0;
};

Eigen::Isometry3d paramsToTransform(const double *six);
void transformToParams(const Eigen::Matrix4d &T, double *six);

// Refines the extrinsics of the calibrated cameras (in place on success). Returns whether the optimisation ran.
bool jointOptimize(const DataSet &data, const std::vector<bool> &calibrated, int ref, Extrinsics &T, double *rms,
                   std::ostream &progress, const JointOptimisationInput &in);

// ---- Whole calibration with a given detector ----------------------------------------------------------------------

CalibrationResult calibrateWith(const std::string &root_dir, const std::string &params_json,
                                const CalibOptions &options, const BoardFinderFactory &factory);

// ---- The checks with a given detector --------------------------------------------------------------------------

// The spread of the hole centres over the frames: per hole the RMS distance from the per-coordinate median, the
// largest of the three; -1 with fewer than two frames.
float computeCenterJitter(const std::vector<std::array<Eigen::Vector3f, 3>> &sets);
PoseCheckReport checkPoseWith(const std::string &pose_dir, const std::string &params_json, int workers,
                              const BoardFinderFactory &factory);

// (camera, usable frames) from <pose_dir>/pose_check.json; false when the file is missing, unusable or lists no
// camera.
bool loadPoseCheckSummary(const std::string &pose_dir, std::vector<std::pair<std::string, int>> *out);
// The same over the text of such a file.
bool parsePoseCheckSummary(const std::string &text, std::vector<std::pair<std::string, int>> *out);
CoverageReport checkCoverageWith(const std::string &root_dir, const std::string &params_json,
                                 const std::vector<std::string> &cameras, int workers,
                                 const BoardFinderFactory &factory);

VerifyReport verifyAlignmentWith(const VerifyCloudMap &clouds, const VerifyExtrinsicMap &extrinsics,
                                 const std::string &params_json, const BoardFinderFactory &factory);

} // namespace detail
} // namespace trivance
