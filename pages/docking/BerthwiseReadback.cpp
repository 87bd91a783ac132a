/*
 * Prepares the docking parameters and pose for a calibration, then decides whether the record read
 * back from the device still says the same. Temporary settings are built from an existing
 * document, and a solved transform is turned for the camera mounting and flattened into a wire
 * pose. The complete readback check compares the geometry first (pose, translation, orientation,
 * rotation) and, when that agrees, passes both docking documents to the parameter check. Both
 * checks report through a status and a message, and no mutable state is kept between calls.
 */
#include "pages/docking/BerthwiseReadback.h"

#include "app/PoseConversions.h"
#include "client/GrpcTypes.h"
#include "live/ResultReaders.h"
#include "outside/CheckedNumbers.h"
#include "pages/docking/BerthwiseDocument.h"
#include "pages/docking/BerthwiseResult.h"

#include <QByteArray>

#include <nlohmann/json.hpp>

#include <cmath>
#include <exception>

namespace rq6ui {

using json = nlohmann::json;

namespace {

// Selects the entry of a record's parameter list that holds the docking document; entries with
// another algorithm_type are passed over.
constexpr int kDockingType = 3;

// A failed parse and a valid text that is not an object, such as an array, both become null, so
// callers need one test: objectMember on null gives nullptr.
json parseObjectOrNull(const std::string &text) {
    json document = parseResultJson(text);
    return document.is_object() ? document : json();
}

// The returned pointer points into `object`, so the parsed document must stay alive while the
// member is used. A member of another type counts as missing.
const json *objectMember(const json &object, const char *key) {
    if (!object.is_object()) return nullptr;
    auto found = object.find(key);
    return found != object.end() && found->is_object() ? &*found : nullptr;
}

// Numbers match within an absolute 1e-4, whatever their JSON type: 2 matches 2.0 and 2.00005, but
// not 2.001. A non-finite number matches nothing, not even itself.
bool valuesMatch(const json &a, const json &b) {
    if (a.is_number() && b.is_number()) {
        const double x = a.get<double>(), y = b.get<double>();
        return std::isfinite(x) && std::isfinite(y) && std::fabs(x - y) <= 1e-4;
    }
    // A number never matches a non-number, so true and 1 differ here. Leg modes, which may be
    // stored in either form, are therefore compared through readBerthwiseLegModes instead.
    if (a.is_number() || b.is_number()) return false;
    return a == b;
}

// One keyed comparison of the parameter readback: missing on the device, or a different value.
void compareMember(const json &expected, const json &readback, const std::string &key, const std::string &label) {
    // A key that was not sent is not checked, so the device may add keys or fill in defaults
    // without causing a mismatch.
    if (!expected.is_object() || !expected.contains(key)) return;
    if (!readback.is_object() || !readback.contains(key))
        throw BerthwiseError("missing calibration readback: " + label);
    if (!valuesMatch(expected.at(key), readback.at(key)))
        throw BerthwiseError("calibration parameter readback mismatch: " + label);
}

// The first docking entry wins. An empty string means that there is none, which transformsAgree
// treats as a failed readback.
std::string dockingDocumentOf(const algPlatform::GrpcTypes::ParamWithPose &record) {
    for (const auto &entry : record.params)
        if (entry.algorithm_type == kDockingType) return entry.param_json;
    return std::string();
}

// Compares everything geometric in the two records: the global pose, then translation, mounting
// orientation and rotation from the docking documents. Anything missing or unreadable counts as
// disagreement, never as a match.
bool transformsAgree(const algPlatform::GrpcTypes::ParamWithPose &sent,
                     const algPlatform::GrpcTypes::ParamWithPose &readback, bool wireRadians) {
    if (readback.global_matrix.matrix.size() < 6) return false;
    // The poses are compared as matrices because different Euler angles can describe one rotation:
    // 180 and -180 degrees differ as numbers but give the same matrix.
    const Transform4 expected = poseToTransform(sent.global_matrix.matrix, wireRadians);
    const Transform4 actual = poseToTransform(readback.global_matrix.matrix, wireRadians);
    if (!isRigidTransform(expected, 0.001) || !isRigidTransform(actual, 0.001)) return false;
    // Written as "not within tolerance" so that a NaN, for which each comparison is false, is
    // rejected rather than let through.
    for (std::size_t i = 0; i < expected.m.size(); ++i)
        if (!(std::fabs(expected.m[i] - actual.m[i]) <= 1e-4)) return false;

    const std::string sentDocument = dockingDocumentOf(sent);
    const std::string readDocument = dockingDocumentOf(readback);
    if (sentDocument.empty() || readDocument.empty()) return false;
    std::array<float, 3> sentT{}, readT{};
    // A document without a `common` object fails here, while one whose `common` lacks `t` counts
    // as a zero translation. A device that drops an all-zero `t` therefore still agrees.
    if (!readBerthwiseTranslationOrZero(sentDocument, sentT) || !readBerthwiseTranslationOrZero(readDocument, readT))
        return false;
    // Both sides pass through the same fallback, so an absent orientation equals an explicit 0.
    if (berthwiseOrientation(sentDocument) != berthwiseOrientation(readDocument)) return false;
    // The translation is held to 0.001 per axis; widening to double first keeps the subtraction
    // itself from being rounded to float.
    for (std::size_t i = 0; i < 3; ++i)
        if (!std::isfinite(readT[i]) || !(std::fabs(double(readT[i]) - double(sentT[i])) <= 0.001)) return false;

    std::array<double, 3> sentR{}, readR{};
    if (!readBerthwiseRotation(sentDocument, sentR) || !readBerthwiseRotation(readDocument, readR)) return false;
    for (std::size_t i = 0; i < 3; ++i)
        if (!(std::fabs(readR[i] - sentR[i]) <= 1e-4)) return false;
    return true;
}

} // namespace

// Cannot tell "not set" from "set to 0": unreadable text, a missing `common` and a value such as 7
// all give 0, the unturned mounting.
int berthwiseOrientation(const std::string &paramsJson) {
    const json document = parseObjectOrNull(paramsJson);
    const json *common = objectMember(document, "common");
    if (!common) return 0;
    auto orientation = common->find("orientation");
    if (orientation == common->end()) return 0;
    // Read as the editor reads it: 2.0 is the mounting 2.
    const std::optional<int> value = rq6outside::wholeIntOf(*orientation);
    return value && *value >= 0 && *value <= 3 ? *value : 0;
}

// Computes Zᵀ R Z, with Z the quarter turn about the z axis. With orientation 1, a rotation by an
// angle a about x becomes a rotation by -a about y, because Zᵀ maps the x axis to -y.
Transform4 applyMountOrientation(const Transform4 &transform, int orientation) {
    if (!isRigidTransform(transform, 0.001)) return Transform4();
    // Quarter turns are exact: no cosine of 90 degrees leaves a 6e-17 behind.
    static const double kCos[4] = {1.0, 0.0, -1.0, 0.0};
    static const double kSin[4] = {0.0, 1.0, 0.0, -1.0};
    // Brings any integer into 0..3, negatives included: -1 % 4 is -1 in C++, and adding 4 before
    // the second remainder gives 3.
    const int k = ((orientation % 4) + 4) % 4;
    const double c = kCos[k], s = kSin[k];
    const double z[9] = {c, -s, 0.0, s, c, 0.0, 0.0, 0.0, 1.0};
    double zr[9] = {}; // Zᵀ R
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int n = 0; n < 3; ++n) zr[i * 3 + j] += z[n * 3 + i] * transform(n, j);
    std::array<double, 9> rotation{}; // Zᵀ R Z
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int n = 0; n < 3; ++n) rotation[static_cast<std::size_t>(i * 3 + j)] += zr[i * 3 + n] * z[n * 3 + j];
    return composeTransform(rotation, {transform(0, 3), transform(1, 3), transform(2, 3)});
}

// The rotation is copied row by row, split into degrees by rotationToEulerZyxDeg and narrowed to
// float with the translation. poseToVector gets the requested angle unit, so the degrees must not
// be converted here beforehand.
std::vector<float> transformToExtrinsicPose(const Transform4 &transform, bool wireRadians) {
    if (!isRigidTransform(transform, 0.001)) return {};
    const double rotation[9] = {transform(0, 0), transform(0, 1), transform(0, 2), transform(1, 0), transform(1, 1),
                                transform(1, 2), transform(2, 0), transform(2, 1), transform(2, 2)};
    double rx = 0, ry = 0, rz = 0;
    rotationToEulerZyxDeg(rotation, rx, ry, rz);
    Pose6 pose;
    pose.x = static_cast<float>(transform(0, 3));
    pose.y = static_cast<float>(transform(1, 3));
    pose.z = static_cast<float>(transform(2, 3));
    pose.rx = static_cast<float>(rx);
    pose.ry = static_cast<float>(ry);
    pose.rz = static_cast<float>(rz);
    return poseToVector(pose, wireRadians ? 1 : 0);
}

// Changes a copy of the given document and keeps the keys it does not touch. An unknown pipeline,
// or a `common` or `p3d` that is neither absent, null nor an object, gives an empty string instead
// of partial settings.
std::string buildBerthwiseCalibrationSettings(const std::string &originalParamsJson) {
    try {
        json document = parseResultJson(originalParamsJson);
        if (!document.is_object()) return std::string();
        const auto pipelineMember = document.find("pipeline");
        std::string pipeline = "ai";
        if (pipelineMember != document.end()) {
            if (!pipelineMember->is_string()) return std::string();
            pipeline = pipelineMember->get<std::string>();
        }
        if (pipeline != "ai" && pipeline != "p3d") return std::string();

        // The default is written out, so the deployed text names its pipeline even when the input
        // left it to "ai".
        document["pipeline"] = pipeline;
        document["save"] = false;
        // operator[] inserts null when the key is missing, and the next line turns that into an
        // object. The reference stays valid when `p3d` is inserted later, because nlohmann::json
        // keeps objects in a std::map.
        json &common = document["common"];
        if (common.is_null()) common = json::object();
        if (!common.is_object()) return std::string();
        // Zero rotation and translation keep an earlier docking correction out of the temporary
        // document.
        common["R"] = json::array({0.0, 0.0, 0.0});
        common["t"] = json::array({0.0, 0.0, 0.0});
        if (pipeline == "p3d") {
            json &p3d = document["p3d"];
            if (p3d.is_null()) p3d = json::object();
            if (!p3d.is_object()) return std::string();
            // These values must stay in step with extractBerthwiseCalibrationSample, which rejects
            // a p3d sample unless its frozen parameters have auto_ground true, multi_level 0 and
            // three legs as the single leg mode.
            p3d["auto_ground"] = true;
            p3d["multi_level"] = 0;
            if (!p3d.contains("height_method")) p3d["height_method"] = 0;
            // The leg mode is written twice, as booleans in `common` and as 0 or 1 in `p3d`, where
            // the four-leg key is `quad`. Changing one place alone would leave the document
            // contradicting itself.
            common["two_leg"] = false;
            common["three_leg"] = true;
            common["four_leg"] = false;
            p3d["two_leg"] = 0;
            p3d["three_leg"] = 1;
            p3d["quad"] = 0;
        }
        return compactJson(document);
    } catch (...) {
        return std::string();
    }
}

// Looks at presence, not at values: a key set to false still marks its object as the one that
// defines the leg modes.
bool hasLegModeKeys(const json &value) {
    if (!value.is_object()) return false;
    return value.contains("two_leg") || value.contains("three_leg") || value.contains("four_leg") ||
           value.contains("quad");
}

// `common` wins as a whole and is never merged with `p3d`. A `common` holding just two_leg = true
// gives two and three legs true and four false, whatever `p3d` says. On false the outputs are
// untouched.
bool readBerthwiseLegModes(const json &document, bool &twoLegs, bool &threeLegs, bool &fourLegs) {
    if (const json *common = objectMember(document, "common"); common && hasLegModeKeys(*common)) {
        twoLegs = readLegFlag(*common, "two_leg", false);
        threeLegs = readLegFlag(*common, "three_leg", true);
        fourLegs = readLegFlag(*common, "four_leg", false);
        return true;
    }
    if (const json *p3d = objectMember(document, "p3d"); p3d && hasLegModeKeys(*p3d)) {
        twoLegs = readLegFlag(*p3d, "two_leg", false);
        threeLegs = readLegFlag(*p3d, "three_leg", true);
        fourLegs = readLegFlag(*p3d, "quad", false);
        return true;
    }
    return false;
}

bool readBerthwiseTranslationOrZero(const std::string &paramsJson, std::array<float, 3> &translation) {
    const json document = parseObjectOrNull(paramsJson);
    const json *common = objectMember(document, "common");
    if (!common) return false;
    // A present `t` must be readable; a malformed one fails instead of becoming zero.
    if (common->contains("t")) return readBerthwiseTranslation(QByteArray::fromStdString(paramsJson), translation);
    translation = {0.0f, 0.0f, 0.0f};
    return true;
}

// Stricter than the translation reader: a present `R` must have exactly three finite numbers, and
// booleans are refused. The output is written after all three pass, so a failure leaves it
// unchanged.
bool readBerthwiseRotation(const std::string &paramsJson, std::array<double, 3> &rotation) {
    const json document = parseObjectOrNull(paramsJson);
    const json *common = objectMember(document, "common");
    if (!common) return false;
    auto found = common->find("R");
    if (found == common->end()) {
        rotation = {0.0, 0.0, 0.0};
        return true;
    }
    if (!found->is_array() || found->size() != 3) return false;
    std::array<double, 3> values{};
    for (std::size_t i = 0; i < 3; ++i) {
        const json &element = (*found)[i];
        if (!element.is_number()) return false;
        values[i] = element.get<double>();
        if (!std::isfinite(values[i])) return false;
    }
    rotation = values;
    return true;
}

// Stops at the first difference by throwing; the handlers below turn that into status -3. Library
// errors, such as a wrongly typed member, take the same route, so the caller sees no exception
// from the comparison.
BerthwiseCalibrationSolution verifyBerthwiseParamsReadback(const std::string &expectedJson,
                                                           const std::string &readbackJson) {
    BerthwiseCalibrationSolution solution;
    solution.transform = identityTransform();
    try {
        const json expected = parseStrictJson(expectedJson);
        const json readback = parseStrictJson(readbackJson);

        const std::string expectedPipeline = expected.value("pipeline", std::string("ai"));
        // A device document without `pipeline` runs the "ai" pipeline on both sides: as sent and as read back.
        if (expectedPipeline != readback.value("pipeline", std::string("ai")))
            throw BerthwiseError("calibration pipeline readback mismatch");

        // A missing `p3d` reads as an empty object and a missing auto_ground as false, so this
        // comparison also works for "ai" documents.
        const json expectedP3d = expected.value("p3d", json::object());
        const json readbackP3d = readback.value("p3d", json::object());
        if (expectedP3d.value("auto_ground", false) != readbackP3d.value("auto_ground", false))
            throw BerthwiseError("P3D auto_ground readback mismatch");

        for (const char *key : {"min_x", "max_x", "min_z", "max_z", "fork_insert", "fork_angle"}) {
            // at() throws when either side has no `common`, which ends the check with the
            // library's own text.
            const json &expectedCommon = expected.at("common");
            const json &readbackCommon = readback.at("common");
            compareMember(expectedCommon, readbackCommon, key, key);
        }

        if (expectedPipeline == "p3d") {
            bool two = false, three = true, four = false;
            // Both sides are reduced to three booleans first, so three_leg = true sent in `common`
            // matches three_leg = 1 read back from `p3d`.
            if (readBerthwiseLegModes(expected, two, three, four)) {
                bool readTwo = false, readThree = true, readFour = false;
                if (!readBerthwiseLegModes(readback, readTwo, readThree, readFour))
                    throw BerthwiseError("missing calibration readback: common.two_leg/three_leg/four_leg");
                if (two != readTwo) throw BerthwiseError("calibration parameter readback mismatch: common.two_leg");
                if (three != readThree) throw BerthwiseError("calibration parameter readback mismatch: common.three_leg");
                if (four != readFour) throw BerthwiseError("calibration parameter readback mismatch: common.four_leg");
            }
            static const char *const kP3dKeys[] = {
                "reflect_rectify", "show_projected", "ground_y",         "multi_level",   "level_height",
                "level_dist",      "ground_extra_h0", "ground_extra_h1", "cutting_height", "height_method",
                "thickness",       "bar_search_y",   "max_filter_incline", "space_dist",  "min_leg",
                "max_leg",         "leg_dist_min",   "leg_dist_max",     "min_hole",      "max_hole",
                "max_hole_diff",   "angle_limit",    "max_legwidth_diff", "max_incline",  "bar_check_dist",
                "bar_percent"};
            for (const char *key : kP3dKeys) compareMember(expectedP3d, readbackP3d, key, key);
            // Presence is all that is asked here. It has to be asked, because
            // readBerthwiseRotation reads an absent `R` as zeros and would hide the loss;
            // transformsAgree compares the values.
            if (expectedP3d.value("auto_ground", false)) {
                const json *common = objectMember(readback, "common");
                if (!common || !common->contains("R")) throw BerthwiseError("P3D internal rotation readback is missing");
            }
        }
        return solution;
    } catch (const std::exception &error) {
        solution.status = -3;
        solution.message = error.what();
        return solution;
    } catch (...) {
        solution.status = -3;
        solution.message = "calibration parameter readback failed";
        return solution;
    }
}

// The parameters are compared after the geometry agrees, so a record wrong in both reports the
// transform. A parameter failure arrives as -3 and leaves as -2 with its message kept.
BerthwiseCalibrationSolution verifyBerthwiseCalibrationReadback(const algPlatform::GrpcTypes::ParamWithPose &sent,
                                                                const algPlatform::GrpcTypes::ParamWithPose &readback,
                                                                bool wireRadians) {
    BerthwiseCalibrationSolution verdict;
    verdict.transform = identityTransform();
    if (!transformsAgree(sent, readback, wireRadians)) {
        verdict.status = -2;
        verdict.message = "calibration transform readback does not match the request";
        return verdict;
    }
    const BerthwiseCalibrationSolution params =
        verifyBerthwiseParamsReadback(dockingDocumentOf(sent), dockingDocumentOf(readback));
    if (params.status != 0 || !isRigidTransform(params.transform, 0.001)) {
        verdict.status = -2;
        verdict.message = params.message;
    }
    return verdict;
}

} // namespace rq6ui
