/*
 * Reads a detector's parameters from JSON text, checks them, and builds the projector that matches
 * them. updatePara first has readParameters store the keys in the members and then has
 * rebuildProjector derive the image size from the box, view and resolution now held there. The
 * ready flag links the two: reading sets it once all keys have been accepted, and the projector
 * step can merely withdraw it. Values are stored as they are read, so a refused document may leave
 * some members changed, but the detector then stays not ready.
 */
#include <cmath>
#include <iostream>
#include <stdexcept>

#include "calib/JsonNumbers.h"
#include "calib/Log.h"
#include "calib/PipelineDetector.h"
#include "pointcloud/CloudProject.h"

namespace trivance {

namespace {

using nlohmann::json;

// Raised for a value that parses but cannot be used; reported like a JSON error and leaves the detector not ready.
class UnusableValue : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The condition is written as a negated "inside" test because comparisons with NaN are false: NaN
// is refused too, where "below low or above high" would let it through. The value is returned so
// that a call can wrap an assignment.
template <typename T> T within(const char *key, T value, T low, T high) {
    if (!(value >= low && value <= high))
        throw UnusableValue(std::string(key) + " must lie between " + std::to_string(low) + " and " +
                            std::to_string(high) + ", got " + std::to_string(value));
    return value;
}

// A filter entry's sizes and counts, read as the filter will read them, within what a search can do.
void checkFilterBounds(const json &entry) {
    // An entry without a type throws here. A type that matches no branch passes unchecked, as
    // runFilters only warns about it and moves on.
    const std::string type = entry.at("type").get<std::string>();
    using P = PipelineDetector;
    if (type == "statistical_filter") {
        // The returned value is dropped: this is just a check, and runFilters reads the number
        // again from the entry's text. A missing key checks the fallback, 20, which passes.
        within("Nr_K", detail::int32Or(entry, "Nr_K", 20), 1, P::kMaxNeighbourCount);
        const float mult = detail::floatOr(entry, "stddev_mult", 1.0f);
        if (!std::isfinite(mult)) throw UnusableValue("stddev_mult must be a finite number");
    } else if (type == "normal_filter") {
        within("KN_normal", detail::int32Or(entry, "KN_normal", 24), 3, P::kMaxNeighbourCount);
        const float angle = detail::floatOr(entry, "delta_angle", 15.0f);
        if (!std::isfinite(angle)) throw UnusableValue("delta_angle must be a finite number");
    } else if (type == "radius_filter") {
        within("radius", detail::floatOr(entry, "radius", 15.0f), P::kMinSearchSize, P::kMaxSearchSize);
        within("min_size", detail::int32Or(entry, "min_size", 8), 0, P::kMaxNeighbourCount);
    }
}

// Writes x, y and z and leaves the fourth component alone. An array with fewer than three elements
// throws through at(); further elements are ignored.
void readVec3(const json &array, Eigen::Ref<Eigen::Vector4f> into) {
    for (int i = 0; i < 3; ++i) into[i] = detail::numberAsFloat(array.at(static_cast<std::size_t>(i)));
}

} // namespace

// The order matters: the projector is sized from the members that reading has just set.
void PipelineDetector::updatePara(const std::string &json_text) {
    readParameters(json_text);
    rebuildProjector();
}

// A missing key keeps the value from before, so a rotation or shift set by an earlier document
// stays in force until a later one names it.
void PipelineDetector::readRigidPart(const char *key, Eigen::Vector3f &value) {
    if (!params.contains(key) || params[key].size() != 3) return; // another length is ignored
    const Eigen::Vector3f old = value;
    value = Eigen::Vector3f(detail::numberAsFloat(params[key][0]), detail::numberAsFloat(params[key][1]),
                            detail::numberAsFloat(params[key][2]));
    if ((value - old).norm() > 1e-6f) logDebug() << key << " " << old.transpose() << " --> " << value.transpose();
}

void PipelineDetector::readParameters(const std::string &json_text) {
    // Cleared first and set again as the last step of the try block, so an exception at any key
    // leaves the detector not ready.
    ready = false;
    params = json();
    try {
        params = detail::parseJsonText(json_text);
        if (debug_level > 0) std::cout << "| STDPIPELINE | updatePara |: " << '\n' << params.dump(2) << std::endl;

        // Most absent keys leave their member at its present value. Exceptions are step, which
        // falls back to 1, tolerance, which is derived anew, and leafsize, which must be present.
        if (params.contains("name")) name = params["name"].get<std::string>();
        if (params.contains("box_min")) readVec3(params["box_min"], box_min);
        if (params.contains("box_actual_min")) readVec3(params["box_actual_min"], box_actual_min);
        if (params.contains("box_actual_max")) readVec3(params["box_actual_max"], box_actual_max);
        if (params.contains("box_max")) readVec3(params["box_max"], box_max);
        step = detail::int32Or(params, "step", 1);
        // A rect of another shape is skipped, unlike the box arrays above, where a short one
        // refuses the document.
        if (params.contains("rect") && params["rect"].is_array() && params["rect"].size() == 4) {
            for (std::size_t i = 0; i < 4; ++i) rect[static_cast<int>(i)] = detail::numberAsInt32(params["rect"][i]);
        }

        // A voxel edge of zero or less divides by zero in the downsampling and the projector; one far below any depth
        // camera's resolution gives a giant projector, one of kilometres a cluster tolerance that joins everything.
        const float leaf = detail::numberAsFloat(params.at("leafsize"));
        if (!(leaf >= kMinLeafsize && leaf <= kMaxLeafsize))
            throw UnusableValue("leafsize must lie between " + std::to_string(kMinLeafsize) + " and " +
                                std::to_string(kMaxLeafsize) + " mm, got " + params["leafsize"].dump());
        leafsize = leaf;

        if (params.contains("merge_object")) merge_object = params["merge_object"].get<bool>();
        if (params.contains("Out_Range_detection")) Out_Range_detection = params["Out_Range_detection"].get<bool>();

        readRigidPart("R", R);
        readRigidPart("t", t);

        // Emptied first, so that a new document replaces the filters instead of adding to them;
        // one without the key therefore leaves none.
        filter_texts.clear();
        if (params.contains("filters")) {
            for (const json &entry : params["filters"]) {
                logDebug() << "(pipeline) filter type: " << entry.at("type").get<std::string>();
                checkFilterBounds(entry);
                // Stored as text and parsed again on each run. All entries are checked here, even
                // those beyond the three that runFilters keeps, so a bad fourth entry still
                // refuses the document.
                filter_texts.push_back(entry.dump(2));
            }
        }
        if (filter_texts.empty()) logDebug() << "(pipeline) no filter added.";

        min_size = detail::int32Or(params, "min_size", min_size);
        // Has to follow leafsize, from which the fallback comes: an edge of 5 gives 10. The
        // largest edge, 1000, gives 2000, just inside the limit.
        tolerance = within("tolerance", detail::floatOr(params, "tolerance", leafsize * 2.0f), kMinSearchSize,
                           kMaxSearchSize);
        pose_compute_method = detail::int32Or(params, "pose_compute_method", pose_compute_method);
        // The remainder folds larger numbers into 0 to 3, so 5 becomes 1. A negative number may
        // stay negative, and rebuildProjector then uses 1.
        if (params.contains("project_type")) project_type = detail::numberAsInt32(params["project_type"]) % 4;
        if (params.contains("pixel_mm")) {
            // Negative means "derived from leafsize"; zero or a non-number has no meaning as a resolution.
            const float pixel = detail::numberAsFloat(params["pixel_mm"]);
            if (!std::isfinite(pixel) || pixel == 0.0f)
                throw UnusableValue("pixel_mm must be a non-zero number, got " + params["pixel_mm"].dump());
            pixel_mm = pixel;
        }
        if (params.contains("run_segment")) run_segment = params["run_segment"].get<bool>();
        sort_method = detail::int32Or(params, "sort_method", sort_method);
        // For this key and show_bbox a value that is not a boolean is ignored, whereas run_segment
        // above throws on one.
        if (params.contains("show_outlier") && params["show_outlier"].is_boolean())
            show_outlier = params["show_outlier"].get<bool>();
        if (params.contains("show_bbox") && params["show_bbox"].is_boolean())
            show_bbox = params["show_bbox"].get<bool>();
        install_height = detail::int32Or(params, "install_height", install_height);
        debug_level = detail::int32Or(params, "debug_level", debug_level);
        if (params.contains("debug_dir")) debug_dir = params["debug_dir"].get<std::string>();
        ready = true;
    } catch (const json::exception &e) {
        logError() << "trivance::PipelineDetector::updatePara"
                   << " error: " << e.what();
    } catch (const UnusableValue &e) {
        logError() << "trivance::PipelineDetector::updatePara"
                   << " error: " << e.what();
    }
}

void PipelineDetector::rebuildProjector() {
    // The derived resolution is two pixels per voxel edge: a leafsize of 5 gives 2.5 mm per pixel.
    if (pixel_mm < 0.0f) pixel_mm = leafsize * 0.5f;
    const int kind = (project_type >= 0 && project_type <= 3) ? project_type : 1;
    const bool looks_along_z = kind == 0 || kind == 1;

    // Sizes in double: an absurd resolution must be refused, not overflow an int.
    const double span_x = static_cast<double>(box_max.x() - box_min.x()) / pixel_mm;
    // The image's vertical axis follows y when looking along z, and z in the other two views; the
    // horizontal axis follows x in all of them.
    const double span_v = looks_along_z ? static_cast<double>(box_max.y() - box_min.y()) / pixel_mm
                                        : static_cast<double>(box_max.z() - box_min.z()) / pixel_mm;
    // Adds 12 pixels of margin and keeps at least 640 x 480. A box of 2000 x 1000 mm at 2.5 mm per
    // pixel needs 812 x 412 and gets 812 x 480.
    const double width = std::max(640.0, std::trunc(span_x) + 12.0);
    const double height = std::max(480.0, std::trunc(span_v) + 12.0);
    // Tested before the casts to int below, which need values that fit. The area limit applies
    // besides the side limit: 16384 x 1024 is exactly allowed, 16384 x 1025 is refused.
    if (!(pixel_mm > 0.0f) || !std::isfinite(width) || !std::isfinite(height) || width > kMaxProjectorSide ||
        height > kMaxProjectorSide || width * height > static_cast<double>(kMaxProjectorPixels)) {
        logError() << "trivance::PipelineDetector::updatePara error: a projector of " << width << " x " << height
                   << " pixels at " << pixel_mm << " mm per pixel is refused; parameters not set";
        ready = false;
        return;
    }

    // Looking along z, the depth of the centre does not shift the image and stays 0; the side
    // views need the middle of the z range to centre the box vertically.
    Eigen::Vector3f centre((box_min.x() + box_max.x()) * 0.5f, (box_min.y() + box_max.y()) * 0.5f, 0.0f);
    if (!looks_along_z) centre.z() = (box_min.z() + box_max.z()) * 0.5f;
    // The cloud handed over is whichever one aoi_cloud holds now; runPipeline passes the current
    // one to update() before it uses the image.
    projector =
        std::make_shared<tarNel::CloudProject>(aoi_cloud, centre, static_cast<int>(width), static_cast<int>(height),
                                               static_cast<tarNel::CloudProject::PROJECT_COORD_TYPE>(kind), pixel_mm);
}

} // namespace trivance
