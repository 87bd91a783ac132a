// Docking result documents as a docking camera could send them: the monitor's lenient reading, and the strict
// near-sample check of the calibration, which must turn every failure into its status and never throw.
#include "pages/docking/BerthwiseCalibration.h"
#include "pages/docking/BerthwiseResult.h"

#include "fuzz/FuzzCheck.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);

    const nlohmann::json document = rq6ui::unwrapBerthwiseResult(text);
    const rq6ui::BerthwiseResultSummary summary = rq6ui::readBerthwiseResultSummary(document);
    if (!document.is_object()) FUZZ_CHECK(summary.pallets.empty() && summary.retCode == 0);
    for (const auto &pallet : summary.pallets) {
        for (const auto *value : {&pallet.x, &pallet.y, &pallet.z, &pallet.roll, &pallet.pitch, &pallet.yaw})
            if (value->has_value()) FUZZ_CHECK(!std::isnan(**value));
    }

    // The same bytes as a result and, split in two, as a result under frozen settings.
    rq6ui::BerthwiseGroundInfo ground;
    const auto plain = rq6ui::checkBerthwiseNearSample(text, "", &ground);
    FUZZ_CHECK(plain.status == 0 || plain.status == -3);
    if (plain.status == 0) {
        FUZZ_CHECK(plain.message.empty());
        FUZZ_CHECK(rq6ui::isRigidTransform(plain.transform, 0.001));
    } else {
        FUZZ_CHECK(!plain.message.empty());
        FUZZ_CHECK(!ground.p3dGround);
    }
    const std::size_t cut = text.find('\n');
    if (cut != std::string::npos) {
        const auto split = rq6ui::checkBerthwiseNearSample(text.substr(0, cut), text.substr(cut + 1), nullptr);
        FUZZ_CHECK(split.status == 0 || split.status == -3);
    }
    return 0;
}
