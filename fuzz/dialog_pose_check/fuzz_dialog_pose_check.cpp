// pose_check.json as the calibration dialog reads it back for its pose table and pose counts: written by the
// library, by an older client or damaged on disk.
#include "calibration/CalibrationDataSet.h"

#include "fuzz/FuzzCheck.h"

#include <QByteArray>
#include <QString>

#include <cmath>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    trivance::PoseCheckReport report;
    report.error = "untouched";
    const bool ok = rq6ui::readPoseCheckText(bytes, QStringLiteral("/data/pose_001"), &report);
    if (!ok) {
        FUZZ_CHECK(report.error == "untouched" && report.cameras.empty());
        return 0;
    }
    for (const auto &camera : report.cameras) {
        FUZZ_CHECK(!camera.camera.empty());
        FUZZ_CHECK(std::isfinite(camera.jitter_mm));
    }
    FUZZ_CHECK(report.cameras.size() <= size);
    return 0;
}
