/*
 * Works out which cameras can be tied together through poses in which both see the board, without
 * calibrating anything. Each pose directory yields usable frame counts per camera, from its saved
 * report or from a fresh pose check; these become shared-pose counts per camera pair, and disjoint
 * sets over the pairs give the groups. Status and suggestions are derived only after the last
 * pose, since a late pose can still join two groups.
 */
#include "calib/Coverage.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "calib/CalibStages.h"
#include "calib/Codes.h"
#include "calib/JsonNumbers.h"
#include "calib/PoseCheck.h"

namespace trivance {

// Written by hand, so the fields keep this order; names, paths and messages pass through
// escapeJson, because a quote or backslash in one would break the document.
std::string CoverageReport::toJson() const {
    using detail::escapeJson;
    const auto quoted = [](const std::string &s) { return "\"" + escapeJson(s) + "\""; };
    const auto boolean = [](bool b) { return std::string(b ? "true" : "false"); };
    std::string out = "{\"ok\":" + boolean(ok) + ",\"error\":" + quoted(error) + ",\"root_dir\":" + quoted(root_dir) +
                      ",\"pose_count\":" + std::to_string(pose_count) + ",\"all_connected\":" + boolean(all_connected) +
                      ",\"groups\":[";
    for (std::size_t g = 0; g < groups.size(); ++g) {
        out += g > 0 ? ",[" : "[";
        // The comma goes before each item except the first, so an empty list comes out as [].
        for (std::size_t i = 0; i < groups[g].size(); ++i) out += (i > 0 ? "," : "") + quoted(groups[g][i]);
        out += "]";
    }
    out += "],\"cameras\":[";
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        out += (i > 0 ? ",{\"camera\":" : "{\"camera\":") + quoted(cameras[i].camera) +
               ",\"connected\":" + boolean(cameras[i].connected) +
               ",\"usable_poses\":" + std::to_string(cameras[i].usable_poses) + "}";
    }
    out += "],\"edges\":[";
    for (std::size_t i = 0; i < edges.size(); ++i) {
        out += (i > 0 ? ",{\"cam_a\":" : "{\"cam_a\":") + quoted(edges[i].cam_a) +
               ",\"cam_b\":" + quoted(edges[i].cam_b) + ",\"shared_poses\":" + std::to_string(edges[i].shared_poses) +
               "}";
    }
    out += "],\"suggestions\":[";
    for (std::size_t i = 0; i < suggestions.size(); ++i) {
        out += (i > 0 ? ",{\"error_code\":" : "{\"error_code\":") + std::to_string(suggestions[i].error_code) +
               ",\"msg\":" + quoted(suggestions[i].msg) + "}";
    }
    return out + "]}";
}

namespace detail {

using CameraUsable = std::vector<std::pair<std::string, int>>;

// False means "no usable summary" in a wide sense: bad JSON, a report whose ok is not true, or no
// cameras. The loader's caller then runs the pose check again.
bool parsePoseCheckSummary(const std::string &text, CameraUsable *out) {
    out->clear();
    try {
        const nlohmann::json doc = parseJsonText(text);
        if (!doc.value("ok", false)) return false;
        const nlohmann::json cameras = doc.value("cameras", nlohmann::json::array());
        if (!cameras.is_array()) return false;
        for (const nlohmann::json &camera : cameras)
            out->emplace_back(camera.value("camera", std::string()), int32Or(camera, "usable", 0));
    } catch (const nlohmann::json::exception &) {
        // A later entry can throw after earlier ones were added, and a partial list must not reach
        // the caller, which appends to it.
        out->clear();
        return false;
    }
    return !out->empty();
}

bool loadPoseCheckSummary(const std::string &pose_dir, CameraUsable *out) {
    out->clear();
    // Opened at the end so that tellg gives the size before anything is read.
    std::ifstream in(pose_dir + "/pose_check.json", std::ios::binary | std::ios::ate);
    if (!in) return false;
    // A report of a few cameras is a few kilobytes; anything near this size is not one.
    constexpr std::streamoff kMaxReportBytes = 16 << 20;
    const std::streamoff size = in.tellg();
    // tellg returns -1 on failure, which would turn into a huge length in the cast below.
    if (size < 0 || size > kMaxReportBytes) return false;
    std::string text(static_cast<std::size_t>(size), '\0');
    in.seekg(0);
    if (!in.read(&text[0], size)) return false;
    return parsePoseCheckSummary(text, out);
}

namespace {

// Disjoint sets over camera indices; every root is its group's alphabetically first camera.
struct Groups {
    std::vector<int> parent;
    explicit Groups(int n)
        : parent(n) {
        for (int i = 0; i < n; ++i) parent[i] = i;
    }
    int root(int i) {
        while (parent[i] != i) {
            // Path halving: each visited node is pointed at its grandparent, which shortens later
            // walks without changing the root.
            parent[i] = parent[parent[i]];
            i = parent[i];
        }
        return i;
    }
    void link(int a, int b) {
        const int ra = root(a), rb = root(b);
        // The smaller index stays root. After link(1, 2), link(0, 2) finds roots 0 and 1 and hangs
        // 1 under 0, so all three share root 0.
        if (ra != rb) parent[std::max(ra, rb)] = std::min(ra, rb);
    }
};

} // namespace

// Only a missing root directory leaves ok false. A data set without cameras or links is still a
// successful check, and its shortcomings appear as suggestions.
CoverageReport checkCoverageWith(const std::string &root_dir, const std::string &params_json,
                                 const std::vector<std::string> &filter, int workers,
                                 const BoardFinderFactory &factory) {
    CoverageReport report;
    report.root_dir = root_dir;
    std::error_code ec;
    if (!std::filesystem::is_directory(root_dir, ec)) {
        report.error = "root directory not found or not readable: " + root_dir;
        return report;
    }
    // Seeding with the filter keeps a requested camera in the report even if no pose contains it;
    // it then forms a group of its own with 0 usable poses.
    std::set<std::string> considered(filter.begin(), filter.end());
    std::map<std::string, int> usable_poses;
    std::map<std::pair<std::string, std::string>, int> shared;
    for (const std::string &pose_dir : listSubdirectories(root_dir)) {
        CameraUsable entries;
        // A failed load leaves entries empty, so the results of the fresh check can be appended
        // directly.
        if (!loadPoseCheckSummary(pose_dir, &entries)) {
            const PoseCheckReport check = checkPoseWith(pose_dir, params_json, workers, factory);
            if (check.ok)
                for (const PoseCheckCameraReport &c : check.cameras) entries.emplace_back(c.camera, c.usable);
        }
        bool contributed = false;
        std::vector<std::string> seeing;
        for (const auto &[camera, usable] : entries) {
            if (!filter.empty() && considered.count(camera) == 0) continue;
            // Recorded before the usable test, so a camera that never saw the board is still
            // listed.
            considered.insert(camera);
            contributed = true;
            if (usable > 0) {
                // Counts poses, not frames: 5 usable frames in one pose add 1.
                ++usable_poses[camera];
                seeing.push_back(camera);
            }
        }
        if (!contributed) continue;
        ++report.pose_count;
        // Sorting gives each pair one key. Cameras C, A, B yield A-B, A-C and B-C, never B-A,
        // which would split the count.
        std::sort(seeing.begin(), seeing.end());
        for (std::size_t i = 0; i < seeing.size(); ++i)
            for (std::size_t j = i + 1; j < seeing.size(); ++j) ++shared[{seeing[i], seeing[j]}];
    }

    // Taken from a set and therefore sorted, which the binary search in index needs and which
    // makes the smallest index the alphabetically first camera.
    const std::vector<std::string> names(considered.begin(), considered.end());
    const int n = static_cast<int>(names.size());
    const auto index = [&](const std::string &name) {
        return static_cast<int>(std::lower_bound(names.begin(), names.end(), name) - names.begin());
    };
    Groups sets(n);
    for (const auto &[pair, count] : shared) sets.link(index(pair.first), index(pair.second));
    std::map<int, std::vector<std::string>> by_root;
    for (int i = 0; i < n; ++i) by_root[sets.root(i)].push_back(names[i]);
    for (auto &[root, members] : by_root) report.groups.push_back(std::move(members));
    // Stable, so groups of equal size stay in order of their first camera: {A}, {B,C}, {D,E}
    // become {B,C}, {D,E}, {A}.
    std::stable_sort(report.groups.begin(), report.groups.end(),
                     [](const auto &a, const auto &b) { return a.size() > b.size(); });
    report.all_connected = n >= 2 && !report.groups.empty() && static_cast<int>(report.groups[0].size()) == n;

    for (const std::string &name : names) {
        CoverageCameraStatus status;
        status.camera = name;
        // Without any shared pose the first group is a single camera; the size test keeps it from
        // counting as connected merely by being first.
        status.connected = !report.groups.empty() && report.groups[0].size() >= 2 &&
                           std::find(report.groups[0].begin(), report.groups[0].end(), name) != report.groups[0].end();
        const auto it = usable_poses.find(name);
        status.usable_poses = it != usable_poses.end() ? it->second : 0;
        report.cameras.push_back(std::move(status));
    }
    for (const auto &[pair, count] : shared) report.edges.push_back({pair.first, pair.second, count});

    // With fewer than two cameras there is nothing to link, so advice about links is left out.
    if (n < 2) {
        report.suggestions.push_back({codes::kTooFewCameras, texts::kNeedTwoCamerasForCalibration});
    } else {
        for (const CoverageCameraStatus &c : report.cameras)
            if (!c.connected)
                report.suggestions.push_back({codes::kNoLinkToReference, noLinkToMainGroupText(c.camera)});
        for (const CoverageEdge &e : report.edges)
            if (e.shared_poses == 1)
                report.suggestions.push_back({codes::kSingleCovisiblePose, singleCovisiblePoseText(e.cam_a, e.cam_b)});
    }
    report.ok = true;
    return report;
}

} // namespace detail
} // namespace trivance
