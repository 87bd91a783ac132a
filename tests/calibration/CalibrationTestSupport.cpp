/*
 * Gives the calibration dialog tests fixed input and control over when background work ends. A
 * test resets the stored state, installs a LatchBackend through BackendScope and opens a dialog;
 * the dialog's library calls then block in pass() until open() is called, and return the results
 * the test has set or throw. The reset has to come before the dialog is opened. The translation
 * texts at the end are registered before any test runs.
 */
#include "CalibrationTestSupport.h"

#include "app/TranslationTestEnvironment.h"
#include "app/Permissions.h"
#include "calibration/CalibrationDialogState.h"
#include "calibration/CalibrationQuestions.h"

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <QSettings>

#include <stdexcept>

namespace calibtest {

// Fills rows of ten points, 5 apart, all at depth 1000. Point 23, for example, lies at x = offsetX
// + 15 and y = 10. Zero points give an empty cloud, not a null one.
tarNel::ColorCloudPtr gridCloud(int points, float offsetX) {
    auto cloud = std::make_shared<pcl::PointCloud<pcl::PointXYZRGB>>();
    for (int i = 0; i < points; ++i) {
        pcl::PointXYZRGB p;
        p.x = offsetX + float(i % 10) * 5.0f;
        p.y = float(i / 10) * 5.0f;
        p.z = 1000.0f;
        p.r = p.g = p.b = 200;
        cloud->push_back(p);
    }
    return cloud;
}

std::vector<rq6ui::CalibrationCameraEntry> threeCameras() {
    return {{0, "left", "10.0.0.1", "SN-L", "10.0.0.1", "m"},
            {1, "middle", "10.0.0.2", "SN-M", "10.0.0.2", "m"},
            {2, "right", "10.0.0.3", "SN-R", "10.0.0.3", "m"}};
}

void resetStoredState(int permissionLevel) {
    rq6ui::calibrationDialogState() = rq6ui::CalibrationDialogState{};
    // No modal box may wait for a click in a test: every question answers No and every notice goes nowhere.
    rq6ui::CalibrationQuestions quiet;
    // The answers are the declining ones: false for each question and an empty path for each
    // chooser.
    quiet.confirm = [](QWidget *, const QString &, const QString &) { return false; };
    quiet.deleteSingleCameraPose = [](QWidget *) { return false; };
    quiet.warning = [](QWidget *, const QString &, const QString &) {};
    quiet.critical = [](QWidget *, const QString &, const QString &) {};
    quiet.chooseDirectory = [](QWidget *, const QString &, const QString &) { return QString(); };
    quiet.chooseFile = [](QWidget *, const QString &, const QString &) { return QString(); };
    rq6ui::setCalibrationQuestions(quiet);
    QSettings settings(rq6ui::permissionSettingsOrganization(), rq6ui::permissionSettingsApplication());
    settings.setValue(QLatin1String(rq6ui::PermissionLevels::kLevelKey), permissionLevel);
}

// The dialog has no parent, so the test has to delete it; the QPointer turns null once that
// happens.
QPointer<Dialog> openDialog() { return QPointer<Dialog>(new Dialog()); }

// Counts the start before waiting, so a test can see that a call is being held. The finish is
// counted before the throw, so a failing call counts as finished too.
void LatchBackend::pass() {
    ++m_started;
    if (latched) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate also covers an open() that came before the wait, and spurious wake-ups.
        m_cv.wait(lock, [this] { return m_open; });
    }
    ++m_finished;
    if (throwKind == Throw::Standard) throw std::runtime_error("disk on fire");
    // An int is not a std::exception, so only a catch-all handler stops it.
    if (throwKind == Throw::Other) throw 42;
}

// The latch stays open: later calls pass straight through.
void LatchBackend::open() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_open = true;
    m_cv.notify_all();
}

// The result is copied after the latch, so a test can still set it while the call is held.
trivance::CalibrationResult LatchBackend::calibrate(const std::string &, const std::string &,
                                                    const trivance::CalibOptions &) {
    pass();
    return calibration;
}
trivance::CoverageReport LatchBackend::checkCoverage(const std::string &, const std::string &,
                                                     const std::vector<std::string> &) {
    pass();
    return coverage;
}
trivance::PoseCheckReport LatchBackend::checkPose(const std::string &, const std::string &) {
    pass();
    return poseCheck;
}
trivance::VerifyReport LatchBackend::verifyAlignment(const trivance::VerifyCloudMap &,
                                                     const trivance::VerifyExtrinsicMap &, const std::string &) {
    pass();
    return verification;
}

BackendScope::BackendScope(std::shared_ptr<rq6ui::CalibrationBackend> backend) {
    rq6ui::setCalibrationBackend(std::move(backend));
}
BackendScope::~BackendScope() { rq6ui::setCalibrationBackend(nullptr); }

namespace {

const FixtureText kTexts[] = {
    {"多相机拼接", "Multi-camera stitching", "マルチカメラ結合"},
    {"开始标定", "Start calibration", "キャリブレーション開始"},
    {"、", ", ", "、"},
    {"已采集 %1：识别 %2（%3/%4 路），可用 %5 路。", "Captured %1: found by %2 (%3/%4), usable %5.",
     "%1 を取得：検出 %2（%3/%4 台）、使用可 %5 台。"},
};

// Runs during static initialization, ahead of the tests; GoogleTest takes ownership of the
// environment and deletes it.
[[maybe_unused]] ::testing::Environment *const environment = ::testing::AddGlobalTestEnvironment(
    new TranslationTestEnvironment({"calibration_dialog_test", QStringLiteral("calibration dialog tests"), kTexts,
                                    int(sizeof(kTexts) / sizeof(kTexts[0])), QString(), {}}));

} // namespace

} // namespace calibtest
