#pragma once
// Shared by the calibration dialog tests: clouds, camera lists, a dialog opened fresh, and a library backend whose
// calls wait on a latch so that a test decides when a task ends.
#include "calibration/CalibrationBackend.h"
#include "calibration/Rq6MultiCameraCalibrationDialog.h"

#include <QPointer>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace calibtest {

using Dialog = rq6ui::Rq6MultiCameraCalibrationDialog;

// A cloud of `points` points on a small grid in front of the camera (none at the origin).
tarNel::ColorCloudPtr gridCloud(int points, float offsetX = 0.0f);
std::vector<rq6ui::CalibrationCameraEntry> threeCameras();
// Empties the remembered state and the permission level; then a dialog in operator (false) or advanced mode.
void resetStoredState(int permissionLevel = 1);
QPointer<Dialog> openDialog();

inline bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 20000) {
    return QTest::qWaitFor(condition, timeoutMs);
}

class LatchBackend : public rq6ui::CalibrationBackend {
public:
    enum class Throw { None, Standard, Other };

    trivance::CalibrationResult calibrate(const std::string &, const std::string &,
                                          const trivance::CalibOptions &) override;
    trivance::CoverageReport checkCoverage(const std::string &, const std::string &,
                                           const std::vector<std::string> &) override;
    trivance::PoseCheckReport checkPose(const std::string &, const std::string &) override;
    trivance::VerifyReport verifyAlignment(const trivance::VerifyCloudMap &, const trivance::VerifyExtrinsicMap &,
                                           const std::string &) override;

    void open();
    int started() const { return m_started.load(); }
    int finished() const { return m_finished.load(); }

    bool latched = true;
    Throw throwKind = Throw::None;
    trivance::CalibrationResult calibration;
    trivance::CoverageReport coverage;
    trivance::PoseCheckReport poseCheck;
    trivance::VerifyReport verification;

private:
    void pass();

    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_open = false;
    std::atomic<int> m_started{0};
    std::atomic<int> m_finished{0};
};

// Installs a backend for the life of one test and restores the library afterwards.
struct BackendScope {
    explicit BackendScope(std::shared_ptr<rq6ui::CalibrationBackend> backend);
    ~BackendScope();
};

} // namespace calibtest
