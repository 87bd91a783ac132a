#include "CalibFixtures.h"

#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include <unistd.h>

#include <pcl/io/pcd_io.h>

namespace calibtest {

namespace {

// Colour is the protocol between the cloud writers below and this finder: pure red marks a hole
// centre, pure blue asks for an exception, and other colours are ignored. `fillMarkerCloud` must
// keep to the same exact values.
class MarkerFinder : public trivance::detail::BoardFinder {
public:
    // The log is borrowed and may be null; when given, it must outlive the finder.
    explicit MarkerFinder(FinderLog *log)
        : log_(log) {}

    trivance::detail::BoardFinding find(const trivance::detail::ColorCloudPtr &cloud) override {
        trivance::detail::BoardFinding f;
        for (const pcl::PointXYZRGB &p : cloud->points) {
            if (p.r == 0 && p.g == 0 && p.b == 255) throw std::runtime_error("marker says boom");
            if (p.r == 255 && p.g == 0 && p.b == 0) f.centers.emplace_back(p.x, p.y, p.z);
        }
        // Centres keep the order of the cloud, so the writer decides which one is the corner. A
        // count other than three is a failure, but the centres collected so far stay in the
        // finding.
        f.found = f.centers.size() == 3;
        if (!f.found) {
            f.error_code = 103;
            f.reasons = {"fake:", std::to_string(f.centers.size()) + " centres"};
        }
        return f;
    }
    void setDebugDir(const std::string &dir) override {
        if (log_ == nullptr) return;
        // Finders made by one factory share the log, so additions to it are serialised.
        std::lock_guard<std::mutex> lock(log_->mutex);
        log_->debug_dirs.push_back(dir);
    }
    void setDebugLevel(int) override {}

private:
    FinderLog *log_;
};

} // namespace

pcl::PointXYZRGB colouredPoint(const Eigen::Vector3f &at, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    pcl::PointXYZRGB p;
    p.getVector3fMap() = at;
    p.r = r;
    p.g = g;
    p.b = b;
    return p;
}

namespace {

// With no filler, no centres and `throws` unset the cloud stays empty, a case that
// `writeMarkerFrame` handles separately.
void fillMarkerCloud(pcl::PointCloud<pcl::PointXYZRGB> &cloud, const MarkerFrame &frame) {
    for (int i = 0; i < frame.filler_points; ++i)
        cloud.push_back(colouredPoint(Eigen::Vector3f(static_cast<float>(i), 1.0f, 1000.0f), 10, 200, 10));
    for (const Eigen::Vector3f &c : frame.centres) cloud.push_back(colouredPoint(c, 255, 0, 0));
    if (frame.throws) cloud.push_back(colouredPoint(Eigen::Vector3f(0, 0, 500), 0, 0, 255));
}

} // namespace

trivance::detail::ColorCloudPtr markerCloud(const std::vector<Eigen::Vector3f> &centres, bool throws) {
    trivance::detail::ColorCloudPtr cloud(new trivance::detail::ColorCloud);
    // The single filler point keeps the cloud non-empty even when there are no centres, so the
    // finder reports zero centres on a cloud with data.
    fillMarkerCloud(*cloud, MarkerFrame{centres, 1, throws});
    return cloud;
}

void writeMarkerFrame(const std::string &path, const MarkerFrame &frame) {
    pcl::PointCloud<pcl::PointXYZRGB> cloud;
    fillMarkerCloud(cloud, frame);
    fs::create_directories(fs::path(path).parent_path());
    if (cloud.empty()) {
        // PCL refuses to write an empty cloud; a header without points is what a capture of nothing leaves.
        writeTextFile(path, "# .PCD v0.7\nVERSION 0.7\nFIELDS x y z rgb\nSIZE 4 4 4 4\nTYPE F F F U\nCOUNT 1 1 1 1\n"
                            "WIDTH 0\nHEIGHT 1\nVIEWPOINT 0 0 0 1 0 0 0\nPOINTS 0\nDATA ascii\n");
        return;
    }
    if (pcl::io::savePCDFileBinary(path, cloud) != 0) throw std::runtime_error("cannot write " + path);
}

void writeMarkerFrame(const std::string &path, const Centres &centres) {
    writeMarkerFrame(path, MarkerFrame{{centres.begin(), centres.end()}});
}

trivance::detail::BoardFinderFactory markerFinderFactory(FinderLog *log) {
    // The configuration string is ignored. The lambda copies only the pointer, so the log must
    // live as long as the factory and its finders.
    return [log](const std::string &) -> std::unique_ptr<trivance::detail::BoardFinder> {
        if (log != nullptr) {
            std::lock_guard<std::mutex> lock(log->mutex);
            ++log->made;
        }
        return std::make_unique<MarkerFinder>(log);
    };
}

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "trivance-test-XXXXXX").string();
    // `mkdtemp` replaces the X characters in place, hence the writable string, and the real path
    // is known only after the call.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // The overload with an error code reports failure without throwing, which matters in a
    // destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

// The corner is the origin, the short leg runs along x and the long leg along y. This order
// (corner, short end, long end) carries through to the written and observed centres.
Centres boardModel(float leg_short, float leg_long) {
    return {Eigen::Vector3f(0, 0, 0), Eigen::Vector3f(leg_short, 0, 0), Eigen::Vector3f(0, leg_long, 0)};
}

Centres centresSeen(const FakeRig &rig, int c, int p, float noise_mm, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, noise_mm);
    Centres out;
    const Centres model = boardModel();
    for (int l = 0; l < 3; ++l) {
        // The board pose takes the model point into the reference frame, and the inverse camera
        // pose takes it on into the camera's own frame.
        out[l] = rig.camera_to_ref[c].inverse() * (rig.board_to_ref[p] * model[l]);
        if (noise_mm > 0.0f) out[l] += Eigen::Vector3f(noise(rng), noise(rng), noise(rng));
    }
    return out;
}

void writeFakeRig(const std::string &root, const FakeRig &rig, int frames_per_camera, float noise_mm) {
    for (std::size_t p = 0; p < rig.poses.size(); ++p) {
        // A camera absent from `seen_by[p]` gets no folder for that pose. `seen_by` needs an entry
        // for each pose.
        for (int c : rig.seen_by[p]) {
            for (int f = 0; f < frames_per_camera; ++f) {
                // Pose 1, camera 2, frame 0 gets seed 1201. Seeds stay distinct with up to 10
                // cameras and 100 frames, so no two files repeat the same noise.
                const std::uint32_t seed = static_cast<std::uint32_t>(1000 * p + 100 * c + f + 1);
                writeMarkerFrame(root + "/" + rig.poses[p] + "/" + rig.cameras[c] + "/f00" + std::to_string(f) + ".pcd",
                                 centresSeen(rig, c, static_cast<int>(p), noise_mm, seed));
            }
        }
    }
}

trivance::detail::PoseCameraObservation okObservation(const Centres &centres) {
    trivance::detail::PoseCameraObservation o;
    o.ok = true;
    o.centers.assign(centres.begin(), centres.end());
    o.accepted = o.detected = o.candidates = 1;
    return o;
}

// Gives the result of one accepted detection per camera and pose. `poses` runs parallel to
// `pose_names`, and cameras that miss the board have no entry in the map.
trivance::detail::DataSet observedDataSet(const FakeRig &rig, float noise_mm, std::uint32_t seed) {
    trivance::detail::DataSet data;
    data.cameras = rig.cameras;
    data.pose_names = rig.poses;
    data.poses.resize(rig.poses.size());
    data.pose_count = static_cast<std::int32_t>(rig.poses.size());
    for (std::size_t p = 0; p < rig.poses.size(); ++p)
        for (int c : rig.seen_by[p])
            data.poses[p][rig.cameras[c]] =
                okObservation(centresSeen(rig, c, static_cast<int>(p), noise_mm, seed + 100 * p + c));
    return data;
}

// z points at the target, x is perpendicular to it and to the reference y axis, and y completes a
// right-handed frame. Looking along +z gives the identity rotation. `eye` and `target` must
// differ, or there is no direction to normalise.
Eigen::Isometry3f lookingFrom(const Eigen::Vector3f &eye, const Eigen::Vector3f &target) {
    const Eigen::Vector3f z = (target - eye).normalized();
    Eigen::Vector3f x = Eigen::Vector3f::UnitY().cross(z);
    // Looking straight along y makes the cross product vanish, so a fixed x axis takes over.
    if (x.norm() < 1e-3f) x = Eigen::Vector3f::UnitX();
    x.normalize();
    const Eigen::Vector3f y = z.cross(x);
    Eigen::Isometry3f T = Eigen::Isometry3f::Identity();
    T.linear().col(0) = x;
    T.linear().col(1) = y;
    T.linear().col(2) = z;
    T.translation() = eye;
    return T;
}

Eigen::Isometry3f boardFacing(const Eigen::Vector3f &centre, const Eigen::Vector3f &towards, float spin_deg) {
    // The aim point is `towards` mirrored through the centre, so the board's z axis points away
    // from `towards`. The spin is multiplied on the right and therefore turns about that axis
    // without tilting it.
    Eigen::Isometry3f T = lookingFrom(centre, centre + (centre - towards));
    T.linear() = T.linear() * Eigen::AngleAxisf(spin_deg * float(M_PI) / 180.0f, Eigen::Vector3f::UnitZ());
    return T;
}

FakeRig arcRig(const std::vector<std::string> &cameras, const std::vector<std::vector<int>> &seen_by) {
    FakeRig rig;
    rig.cameras = cameras;
    const Eigen::Vector3f centre(0, 0, 2500);
    const int n = static_cast<int>(cameras.size());
    for (int c = 0; c < n; ++c) {
        // Camera 0 defines the reference frame, so the other camera poses are already relative to
        // it.
        if (c == 0) {
            rig.camera_to_ref.push_back(Eigen::Isometry3f::Identity());
            continue;
        }
        // Odd cameras go to one side and even ones to the other, and the integer division widens
        // the angle pair by pair: 0.35, -0.35, 0.65, -0.65 rad for cameras 1 to 4.
        const float a = (c % 2 == 1 ? 1.0f : -1.0f) * (0.35f + 0.3f * static_cast<float>((c - 1) / 2));
        const Eigen::Vector3f eye = centre + 2500.0f * Eigen::Vector3f(std::sin(a), 0.08f * c, -std::cos(a));
        rig.camera_to_ref.push_back(lookingFrom(eye, centre + Eigen::Vector3f(30.0f * c, -20.0f, 0)));
    }
    for (std::size_t p = 0; p < seen_by.size(); ++p) {
        // Position and facing vary with a different frequency in each coordinate, so boards differ
        // in place and tilt yet come out the same on each run.
        const float k = static_cast<float>(p);
        rig.poses.push_back("p" + std::to_string(p + 1));
        const Eigen::Vector3f at = centre + Eigen::Vector3f(120.0f * std::sin(1.7f * k), 90.0f * std::cos(1.3f * k),
                                                            150.0f * std::sin(0.9f * k));
        const Eigen::Vector3f towards(400.0f * std::sin(2.1f * k), 300.0f * std::cos(0.7f * k), 0.0f);
        rig.board_to_ref.push_back(boardFacing(at, towards, 25.0f * k));
    }
    rig.seen_by = seen_by;
    return rig;
}

Eigen::Matrix4f truthToRef(const FakeRig &rig, int c, int ref) {
    return (rig.camera_to_ref[ref].inverse() * rig.camera_to_ref[c]).matrix();
}

double angleBetweenDeg(const Eigen::Matrix4f &a, const Eigen::Matrix4f &b) {
    // The product is the rotation left between the two, and its angle lies between 0 and 180
    // degrees. Equal rotations give about 0.
    const Eigen::Matrix3d R = a.block<3, 3>(0, 0).cast<double>().transpose() * b.block<3, 3>(0, 0).cast<double>();
    return Eigen::AngleAxisd(R).angle() * 180.0 / M_PI;
}

double translationBetween(const Eigen::Matrix4f &a, const Eigen::Matrix4f &b) {
    return (a.block<3, 1>(0, 3) - b.block<3, 1>(0, 3)).cast<double>().norm();
}

std::string readFile(const std::string &path) {
    // A file that cannot be opened yields an empty string, not an exception.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeTextFile(const std::string &path, const std::string &text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path);
}

} // namespace calibtest
