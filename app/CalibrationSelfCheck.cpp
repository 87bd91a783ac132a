#include "app/CalibrationSelfCheck.h"

#include "app/Rq6MainWindow.h"
#include "app/SelfCheck.h"
#include "calibration/Rq6MultiCameraCalibrationDialog.h"
#include "live/LiveConnection.h"
#include "live/LiveViewState.h"

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QThreadPool>
#include <QTimer>

#include <cstdint>
#include <cstring>
#include <map>

namespace rq6ui {

namespace {

constexpr int kTickMs = 200;
constexpr int kTickLimit = 1500; // five minutes: a few board placements, their captures and the calibration
// Ticks the clouds must stand still before a capture: every camera's stream has sent the new placement by then.
constexpr int kStillTicks = 3;

// A fingerprint of every camera's cloud: the same for frames of a board that stands still, another once it moved.
std::map<int, std::uint64_t> fingerprintOf(const LiveViewState &live) {
    std::map<int, std::uint64_t> out;
    for (const auto &[camera, cloud] : live.rawCloudByCamera) {
        if (!cloud || cloud->empty()) continue;
        std::uint64_t hash = 1469598103934665603ULL;
        for (std::size_t i = 0; i < cloud->size(); i += 61) {
            std::uint32_t bits = 0;
            std::memcpy(&bits, &(*cloud)[i].z, sizeof bits);
            hash = (hash ^ bits) * 1099511628211ULL;
        }
        out[camera] = hash;
    }
    return out;
}

class CalibrationSelfCheck : public QObject {
public:
    CalibrationSelfCheck(Rq6MainWindow &window, QString snapshotPath)
        : QObject(&window), window(window), snapshotPath(std::move(snapshotPath)) {
        connect(&timer, &QTimer::timeout, this, [this] { tick(); });
        timer.start(kTickMs);
    }

private:
    bool idle() const {
        return dialog && !dialog->isBusy() && QThreadPool::globalInstance()->activeThreadCount() == 0;
    }
    bool covered() const {
        const trivance::CoverageReport &r = dialog->lastCoverage();
        return r.ok && r.all_connected && r.suggestions.empty();
    }

    void tick() {
        if (++ticks > kTickLimit) return finish(4);
        if (!dialog) {
            const LiveConnection &c = window.liveConnection();
            // The dialog switches the depth clouds on itself.
            if (!c.cameraConnected || window.algorithmType() <= 0) return;
            window.openMultiCameraCalibration();
            dialog = window.multiCameraCalibrationDialog();
            if (!dialog) return finish(4);
            const QString data = QFileInfo(snapshotPath).absoluteDir().filePath(QStringLiteral("calibration-data"));
            dialog->findChild<QLineEdit *>(QStringLiteral("dataDirEdit"))->setText(data);
            // The board of the fake center stands steeper than the library's default detection allows.
            dialog->findChild<QPlainTextEdit *>(QStringLiteral("paramsEdit"))
                ->setPlainText(QStringLiteral(R"({"tolerance": 15, "max_incline": 45})"));
            dialog->refreshWorkDirectory(false);
            return;
        }
        if (!idle()) {
            quiet = 0;
            return;
        }
        // Idle three ticks in a row: the quiet coverage check that follows a capture has run too.
        if (++quiet < 3) return;
        if (dialog->lastCalibration().status == "success") return finish(save() ? 0 : 3);
        if (calibrating) return finish(4);
        if (covered()) {
            calibrating = true;
            quiet = 0;
            dialog->findChild<QPushButton *>(QStringLiteral("calibrateButton"))->click();
            return;
        }
        const std::map<int, std::uint64_t> now = fingerprintOf(window.liveViewState());
        still = now == seen ? still + 1 : 0;
        seen = now;
        if (still < kStillTicks || now == captured || now.size() != dialog->cameraIndices().size()) return;
        captured = now;
        quiet = 0;
        dialog->capturePose();
    }

    bool save() {
        QString error;
        return saveSnapshotPng(snapshotPath, dialog->grab().toImage(), &error);
    }

    void finish(int code) {
        timer.stop();
        QCoreApplication::exit(code);
    }

    Rq6MainWindow &window;
    const QString snapshotPath;
    QTimer timer;
    QPointer<Rq6MultiCameraCalibrationDialog> dialog;
    std::map<int, std::uint64_t> seen;
    std::map<int, std::uint64_t> captured;
    int ticks = 0;
    int quiet = 0;
    int still = 0;
    bool calibrating = false;
};

} // namespace

void armCalibrationSelfCheck(Rq6MainWindow &window) {
    const QString path = qEnvironmentVariable("RQ6_E2E_CALIBRATION_SNAPSHOT_PATH").trimmed();
    if (!path.isEmpty()) new CalibrationSelfCheck(window, path);
}

} // namespace rq6ui
