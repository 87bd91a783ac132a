#pragma once

// The pallet docking result document, read two ways. The monitor reads it leniently: whatever is present is shown,
// a member of another type counts as absent and nothing is ever reported. The near/far calibration reads it
// strictly: one sample from a v3 document with exactly one valid three-leg pallet, every violation stopping the
// extraction with a fixed English sentence. Those sentences are keys of the calibration panel's translation table,
// so their wording must not change.

#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace rq6ui {

// A failure of the strict reader or of the calibration maths that carries one of our fixed sentences. Failures of
// the JSON library (missing keys, wrong types) travel as its own exceptions with its own texts.
class BerthwiseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct BerthwisePalletSummary {
    int instanceId = 0;
    int retCode = 0;
    std::string errorStr;
    std::string kind;
    std::optional<double> x, y, z, roll, pitch, yaw;
    std::optional<bool> isOnload;
};

struct BerthwiseResultSummary {
    int retCode = 0;
    std::string errorStr;
    std::vector<BerthwisePalletSummary> pallets;
};

struct PalletPose {
    std::optional<double> x, y, z, roll, pitch, yaw;
};

struct BerthwiseCalibrationSample {
    std::array<double, 3> right{};
    std::array<double, 3> up{};
    std::array<double, 3> normal{};
    std::array<double, 3> position{};
    bool p3dGround = false;
    double estimatedYMm = 0.0;
    double usedYMm = 0.0;
    std::string heightReference;
    std::string poseLevel;
};

// Follows `result` wrappers (an object, or a JSON text of one) at most four levels deep; never fails. An unreadable
// text gives a value that is not an object.
nlohmann::json unwrapBerthwiseResult(std::string_view text);
BerthwiseResultSummary readBerthwiseResultSummary(const nlohmann::json &document);
PalletPose readPalletPose(const nlohmann::json &pallet);

// The strict reader. Throws BerthwiseError with one of the fixed sentences, or the JSON library's own exception.
BerthwiseCalibrationSample extractBerthwiseCalibrationSample(const nlohmann::json &document,
                                                             const std::string &frozenParamsJson);
BerthwiseCalibrationSample berthwisePalletBasis(const nlohmann::json &document,
                                                const std::optional<std::array<double, 3>> &crossbeamDirection);
const nlohmann::json &selectSingleValidPallet(const nlohmann::json &document);
double requireFiniteNumber(const nlohmann::json &object, const std::string &key);
std::array<double, 3> readPoint3(const nlohmann::json &object);
// A boolean, or a number that is true unless 0 (NaN is true); any other type, a missing key or a value that is not
// an object gives the default.
bool readLegFlag(const nlohmann::json &object, const std::string &key, bool fallback);

// Parses a text for the strict readers: the shared nesting-limited parse, with a library-style error on failure.
nlohmann::json parseStrictJson(std::string_view text);

} // namespace rq6ui
