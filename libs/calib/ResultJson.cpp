// The JSON texts of the library's reports: the indented calibration result and the value writers shared with the
// other reports.
#include <cstdio>
#include <locale>
#include <sstream>

#include "calib/CalibStages.h"

namespace trivance {

namespace detail {

// Writes one value in compact form. The replace handler puts the Unicode replacement character in
// place of invalid UTF-8, where the default handler would throw and lose the whole report.
std::string jsonValue(const nlohmann::json &value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string jsonFloat(float value) {
    // The value is printed with the digits of a double, so 0.1f appears as 0.10000000149011612.
    // NaN and infinity become null, which keeps the JSON valid.
    return jsonValue(static_cast<double>(value));
}

// Joins the members on one line in the given order: a with 1 and b with 2 gives {"a": 1, "b": 2}.
// The values must already be JSON text and the keys are written unescaped, so strings have to go
// through jsonValue first.
std::string jsonInlineObject(const std::vector<std::pair<const char *, std::string>> &members) {
    std::string out = "{";
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i > 0) out += ", ";
        out += '"';
        out += members[i].first;
        out += "\": ";
        out += members[i].second;
    }
    return out + "}";
}

// Writes a keyed array at indent 2. The items must bring their own indent, and ending supplies the
// comma when another member follows. An empty list stays on one line as [].
std::string jsonArrayBlock(const char *key, const std::vector<std::string> &items, const char *ending) {
    std::string out = std::string("  \"") + key + "\": [";
    for (std::size_t i = 0; i < items.size(); ++i) {
        out += i == 0 ? "\n" : ",\n";
        out += items[i];
    }
    if (!items.empty()) out += "\n  ";
    return out + "]" + ending;
}

// Escapes text for use between quotes that the caller writes. Bytes from 0x80 upwards pass through
// unchanged, so UTF-8 text stays readable but, unlike in jsonValue, invalid sequences aren't
// replaced.
std::string escapeJson(const std::string &text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (const char ch : text) {
        // Without the cast, bytes above 0x7f would be negative where char is signed, and the test
        // against 0x20 would take them for control characters.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
                out += buf;
            } else {
                out += ch;
            }
        }
    }
    return out;
}

// Uses the stream default of six significant digits, so 1.2345678 becomes 1.23457, shorter than
// jsonFloat would print it. The classic locale ensures a decimal point; a global locale with a
// decimal comma would break the JSON.
std::string streamFloat(float value) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}

namespace {

// An object of the indented reports: braces at indent 4, one member per line at indent 6.
std::string memberBlock(const std::vector<std::pair<const char *, std::string>> &members) {
    std::string out = "    {\n";
    for (std::size_t i = 0; i < members.size(); ++i) {
        out += "      \"";
        out += members[i].first;
        out += "\": ";
        out += members[i].second;
        // The last member gets no comma, because JSON forbids a trailing one.
        out += i + 1 < members.size() ? ",\n" : "\n";
    }
    return out + "    }";
}

// Produces an array of four rows, each on one line such as [1.0,0.0,0.0,0.0]. The opening bracket
// carries no indent because it follows the key on the same line, and the closing one lines up with
// the members of memberBlock.
std::string matrixRows(const Eigen::Matrix4f &T) {
    std::string out = "[\n";
    for (int r = 0; r < 4; ++r) {
        out += "        [";
        for (int c = 0; c < 4; ++c) {
            if (c > 0) out += ',';
            out += jsonFloat(T(r, c));
        }
        out += r < 3 ? "],\n" : "]\n";
    }
    return out + "      ]";
}

} // namespace
} // namespace detail

// Assembles the text by hand so that members appear in the order written here; a default
// nlohmann::json object would sort its keys alphabetically. The result has no final line feed.
std::string CalibrationResult::toJson() const {
    using detail::jsonFloat;
    using detail::jsonValue;
    std::string out = "{\n";
    out += "  \"status\": " + jsonValue(status) + ",\n";
    out += "  \"error_code\": " + jsonValue(error_code) + ",\n";
    out += "  \"error_msg\": " + jsonValue(error_msg) + ",\n";
    out += "  \"ref_camera\": " + jsonValue(ref_camera) + ",\n";
    out += "  \"pose_count\": " + jsonValue(pose_count) + ",\n";

    std::vector<std::string> items;
    for (const CalibCameraResult &c : cameras) {
        std::vector<std::pair<const char *, std::string>> m{{"camera", jsonValue(c.camera)},
                                                            {"calibrated", jsonValue(c.calibrated)}};
        // The transform and its error figures appear only for calibrated cameras, so a reader of
        // the JSON must look at calibrated before using them. The error members follow in both
        // cases.
        if (c.calibrated) {
            m.insert(m.end(), {{"is_ref", jsonValue(c.is_ref)},
                               {"T_cam_to_ref", detail::matrixRows(c.T_cam_to_ref)},
                               {"hops", jsonValue(c.hops)},
                               {"path", jsonValue(c.path)},
                               {"edge_error_mm", jsonFloat(c.edge_error_mm)},
                               {"worst_edge_error_mm", jsonFloat(c.worst_edge_error_mm)},
                               {"worst_edge_peer", jsonValue(c.worst_edge_peer)}});
        }
        m.insert(m.end(), {{"error_code", jsonValue(c.error_code)}, {"error_msg", jsonValue(c.error_msg)}});
        items.push_back(detail::memberBlock(m));
    }
    out += detail::jsonArrayBlock("cameras", items, ",\n");

    // The vector is reused for each array. Without clearing it, the camera blocks would be written
    // again under edges.
    items.clear();
    for (const CalibEdgeResult &e : edges) {
        items.push_back(detail::memberBlock({{"cam_a", jsonValue(e.cam_a)},
                                             {"cam_b", jsonValue(e.cam_b)},
                                             {"shared_poses", jsonValue(e.shared_poses)},
                                             {"pairwise_error_mm", jsonFloat(e.pairwise_error_mm)},
                                             {"global_error_mm", jsonFloat(e.global_error_mm)},
                                             {"suspect_bad", jsonValue(e.suspect_bad)}}));
    }
    out += detail::jsonArrayBlock("edges", items, ",\n");

    items.clear();
    for (const CalibWarning &w : warnings)
        items.push_back(detail::memberBlock({{"error_code", jsonValue(w.error_code)}, {"msg", jsonValue(w.msg)}}));
    out += detail::jsonArrayBlock("warnings", items, ",\n");

    items.clear();
    for (const CalibPoseResidual &p : pose_residuals) {
        // An inline object has no indent of its own, so the four spaces are added here to line it
        // up with the blocks of the other arrays.
        items.push_back("    " + detail::jsonInlineObject({{"pose", jsonValue(p.pose)},
                                                           {"usable_camera_count", jsonValue(p.usable_camera_count)},
                                                           {"camera_pair_count", jsonValue(p.camera_pair_count)},
                                                           {"point_pair_count", jsonValue(p.point_pair_count)},
                                                           {"rms_residual_mm", jsonFloat(p.rms_residual_mm)}}));
    }
    // The last array ends without a comma. If a member is ever added after it, this ending has to
    // change to the one used above.
    out += detail::jsonArrayBlock("pose_residuals", items, "\n");
    return out + "}";
}

} // namespace trivance
