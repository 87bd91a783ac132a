/*
 * Edits docking parameter documents held as JSON text, and separates the first three values of a
 * six-value pose from the rest. The text functions parse the input into a tree, then read it or
 * change it and print it again with sorted or kept keys as the JSON type dictates. Refused input
 * yields an empty result or false, so callers must check before replacing their own copy.
 */
#include "pages/docking/BerthwiseDocument.h"

#include "live/ResultReaders.h"

#include <cmath>
#include <string>

namespace rq6ui {

namespace {

// Valid JSON that is not an object, such as an array or a number, becomes the same discarded
// value, so callers need one is_discarded test before using keys.
json parseObject(const QByteArray &text) {
    json doc = parseResultJson(std::string_view(text.constData(), std::size_t(text.size())));
    if (!doc.is_object()) return json(json::value_t::discarded);
    return doc;
}

// The replace handler substitutes invalid UTF-8 bytes; the strict default would throw from dump.
QByteArray indented(const json &doc) {
    return QByteArray::fromStdString(doc.dump(2, ' ', false, json::error_handler_t::replace));
}

void removeTransientKeys(json &doc) {
    doc.erase("save");
    if (auto common = doc.find("common"); common != doc.end() && common->is_object()) common->erase("R");
    if (auto calibration = doc.find("extrinsic_calibration");
        calibration != doc.end() && calibration->is_object()) {
        calibration->erase("reference_forward_mm");
        calibration->erase("reference_vertical_mm");
        // Erasing by iterator is the last use of it. An object that was already empty goes too.
        if (calibration->empty()) doc.erase(calibration);
    }
}

bool allFinite(const std::array<float, 3> &t) {
    return std::isfinite(t[0]) && std::isfinite(t[1]) && std::isfinite(t[2]);
}

} // namespace

QByteArray sanitizeBerthwiseParams(const QByteArray &text) {
    json doc = parseObject(text);
    if (doc.is_discarded()) return {};
    removeTransientKeys(doc);
    return indented(doc);
}

// Fills t only after all three values pass, so a false return leaves the caller's array unchanged.
// Extra elements are ignored.
bool readBerthwiseTranslation(const QByteArray &text, std::array<float, 3> &t) {
    const json doc = parseObject(text);
    if (doc.is_discarded()) return false;
    const auto common = doc.find("common");
    if (common == doc.end() || !common->is_object()) return false;
    const auto values = common->find("t");
    if (values == common->end() || !values->is_array() || values->size() < 3) return false;
    std::array<float, 3> read{};
    for (std::size_t k = 0; k < 3; ++k) {
        const json &v = (*values)[k];
        double d = 0.0;
        if (v.is_boolean()) d = v.get<bool>() ? 1.0 : 0.0;
        else if (v.is_number()) d = v.get<double>();
        else return false;
        read[k] = static_cast<float>(d);
        // Both widths are checked: 1e39 is finite as a double but does not fit a float.
        if (!std::isfinite(d) || !std::isfinite(read[k])) return false;
    }
    t = read;
    return true;
}

QByteArray writeBerthwiseTranslation(const QByteArray &text, const std::array<float, 3> &t) {
    if (!allFinite(t)) return {};
    json doc = parseObject(text);
    if (doc.is_discarded()) return {};
    // Indexing inserts null when the key is missing, which the next line turns into an object; an
    // existing object keeps its other keys.
    json &common = doc["common"];
    if (!common.is_object()) common = json::object();
    common.erase("R");
    common["t"] = json::array({double(t[0]), double(t[1]), double(t[2])});
    return indented(doc);
}

QByteArray writeBerthwiseGroundY(const QByteArray &text, double heightMm) {
    if (!std::isfinite(heightMm)) return {};
    json doc = parseObject(text);
    if (doc.is_discarded()) return {};
    // A pipeline that is not text reads as the default "ai".
    const auto pipeline = doc.find("pipeline");
    if (pipeline == doc.end() || !pipeline->is_string() || pipeline->get<std::string>() != "p3d") return {};
    const double rounded = std::round(heightMm); // halves away from zero
    // The bounds sit just inside the 64-bit range of about 9.22e18, keeping the cast below
    // defined.
    if (rounded < -9.2e18 || rounded > 9.2e18) return {};
    json &p3d = doc["p3d"];
    if (!p3d.is_object()) p3d = json::object();
    p3d["ground_y"] = static_cast<std::int64_t>(rounded);
    return indented(doc);
}

// {10, 20, 30, 1, 2, 3} gives translation {10, 20, 30} and pose {0, 0, 0, 1, 2, 3}. Short or
// non-finite input returns the default split.
ExtrinsicSplit splitExtrinsicTranslation(const std::vector<float> &pose) {
    ExtrinsicSplit split;
    if (pose.size() < 6) return split;
    for (std::size_t k = 0; k < 6; ++k)
        if (!std::isfinite(pose[k])) return split;
    split.pose.assign(pose.begin(), pose.begin() + 6);
    for (std::size_t k = 0; k < 3; ++k) {
        split.translation[k] = pose[k];
        split.pose[k] = 0.0f;
    }
    return split;
}

// An empty pose counts as all zeros, but one to five values are refused. Values past the sixth are
// dropped.
std::vector<float> replaceExtrinsicTranslation(const std::vector<float> &pose, const std::array<float, 3> &t) {
    if (!allFinite(t)) return {};
    if (pose.empty()) return {t[0], t[1], t[2], 0.0f, 0.0f, 0.0f};
    if (pose.size() < 6) return {};
    for (std::size_t k = 0; k < 6; ++k)
        if (!std::isfinite(pose[k])) return {};
    std::vector<float> out(pose.begin(), pose.begin() + 6);
    for (std::size_t k = 0; k < 3; ++k) out[k] = t[k];
    return out;
}

} // namespace rq6ui
