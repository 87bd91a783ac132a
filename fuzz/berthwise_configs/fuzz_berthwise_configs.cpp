// The docking document a camera group reports at the start of a near/far calibration, merged with the editor's
// document: every input either gives three valid configurations or one failure reason, and the apply built on an
// accepted base carries exactly the candidate's rotation and translation.
#include "pages/docking/BerthwiseCalibrationConfigs.h"

#include "fuzz/FuzzCheck.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    // First line: the device's document; the rest: the editor's document.
    const std::size_t cut = text.find('\n');
    const std::string device = text.substr(0, cut);
    const std::string editor = cut == std::string::npos ? std::string("{}") : text.substr(cut + 1);

    algPlatform::GrpcTypes::ParamWithPose record;
    record.params.push_back({rq6ui::kBerthwiseAlgorithmType, device});
    record.switches.push_back({rq6ui::kBerthwiseAlgorithmType, true, false, 0});
    const nlohmann::json settings = {{"three_leg", 1}};
    const rq6ui::BerthwiseCalibrationConfigs configs =
        rq6ui::prepareBerthwiseCalibrationConfigs(record, editor, settings, false);
    if (!configs.failure.empty()) {
        FUZZ_CHECK(configs.temporary.params.empty() && configs.applyBase.params.empty());
        return 0;
    }
    FUZZ_CHECK(configs.original.params.size() == 1 && configs.original.params[0].param_json == device);
    FUZZ_CHECK(configs.temporary.global_matrix.matrix == std::vector<float>(6, 0.0f));
    const nlohmann::json temporary = nlohmann::json::parse(configs.temporary.params[0].param_json);
    FUZZ_CHECK(temporary.is_object() && temporary["save"] == false);

    const std::vector<float> candidate = {10.0f, -20.0f, 30.0f, 1.0f, 2.0f, 3.0f};
    const rq6ui::BerthwiseApplyConfig apply = rq6ui::buildBerthwiseApplyConfig(configs.applyBase, candidate, true, 5.0);
    if (apply.failure.empty()) {
        FUZZ_CHECK(apply.config.global_matrix.matrix == (std::vector<float>{0, 0, 0, 1.0f, 2.0f, 3.0f}));
        const nlohmann::json applied = nlohmann::json::parse(apply.config.params[0].param_json);
        FUZZ_CHECK(applied["common"]["t"] == nlohmann::json::array({10.0f, -20.0f, 30.0f}));
    }
    return 0;
}
