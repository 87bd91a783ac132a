// A parameter document or schema as a camera group or center could send it, taken the way the parameter road takes
// it: into the cache by a fetch under every algorithm type, out again by a deploy, through the docking document's
// functions, and as the docking schema of a catalogue. The first 24 bytes are also taken as a pose of six floats,
// fetched for a camera and as the global pose: whatever is kept places points at finite places.
#include "pages/docking/BerthwiseDocument.h"
#include "app/PoseConversions.h"
#include "params/AlgorithmCatalog.h"
#include "params/ExtrinsicRoad.h"
#include "params/ParameterRoad.h"

#include "fuzz/FuzzCheck.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    const QByteArray bytes = QByteArray::fromStdString(text);

    const QByteArray clean = rq6ui::sanitizeBerthwiseParams(bytes);
    if (!clean.isEmpty()) FUZZ_CHECK(rq6ui::sanitizeBerthwiseParams(clean) == clean); // idempotent
    std::array<float, 3> t{};
    if (rq6ui::readBerthwiseTranslation(bytes, t))
        for (float v : t) FUZZ_CHECK(std::isfinite(v));
    const QByteArray written = rq6ui::writeBerthwiseTranslation(bytes, {1.5f, -2.0f, 3.0f});
    if (!written.isEmpty()) {
        std::array<float, 3> back{};
        FUZZ_CHECK(rq6ui::readBerthwiseTranslation(written, back));
        FUZZ_CHECK(back == (std::array<float, 3>{1.5f, -2.0f, 3.0f}));
    }
    rq6ui::writeBerthwiseGroundY(bytes, 812.5);

    std::vector<float> pose(6, 0.0f);
    if (size >= 24) std::memcpy(pose.data(), data, 24);
    for (int type = 0; type <= 6; ++type) {
        rq6ui::AlgorithmParameterCache cache;
        rq6ui::AlgorithmRunFlags flags;
        algPlatform::GrpcTypes::ParamWithPose record;
        record.params.push_back({type, text});
        record.switches.push_back({type, true, false, 0});
        record.global_matrix.matrix = type % 2 ? pose : std::vector<float>{5, 0, 0, 1, 2, 3};
        record.extrinsics.push_back({1, pose});
        const rq6ui::FetchApplication fetched = rq6ui::applyFetchedParameters(cache, flags, record, 0, {});
        FUZZ_CHECK(fetched.reportedType >= 0);
        FUZZ_CHECK(cache.globalExtrinsic.empty() || isFinitePoseVector(cache.globalExtrinsic));
        for (const auto &entry : cache.cameraExtrinsics) FUZZ_CHECK(isFinitePoseVector(entry.second));
        for (int unit : {0, 1}) {
            const rq6ui::ExtrinsicSnapshot snapshot = rq6ui::extrinsicSnapshot(cache, unit);
            if (snapshot.hasDefault) FUZZ_CHECK(isFinitePose(snapshot.defaultPose));
            for (const auto &entry : snapshot.perCamera) FUZZ_CHECK(isFinitePose(entry.second));
        }
        rq6ui::DeployRequest request;
        request.type = type;
        request.permissionLevel = 1;
        const rq6ui::DeployPlan plan = rq6ui::planParameterDeploy(request, cache, flags, {});
        FUZZ_CHECK(plan.refused || plan.record.params.size() == 1);
    }

    algPlatform::GrpcTypes::AlgorithmDescriptor docking;
    docking.algorithm_id = 3;
    docking.param_schema_json = text;
    docking.name_zh = text.substr(0, 32);
    rq6ui::AlgorithmCatalogTables tables;
    rq6ui::applyAlgorithmCatalog(tables, {docking});
    return 0;
}
