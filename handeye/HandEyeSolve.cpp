/*
 * Fits the rigid transform from camera to robot coordinates, measures its error, and puts the
 * result into reports, a monthly log and a cloud for checking by eye. Camera point i belongs to
 * robot point i throughout. fitCameraToRobot comes first, and its transform is meaningful only
 * when ok is set; the report, log and cloud functions take that transform without testing it
 * again. The file functions return false on failure and fill a SaveFailure if the caller gave one.
 */
#include "handeye/HandEyeSolve.h"

#include "app/i18n/LanguageManager.h"
#include "handeye/OverlayDrawing.h"
#include "libs/calib/RigidTransform.h"
#include "outside/FileWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <Eigen/Eigenvalues>
#include <pcl/common/transforms.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <sstream>

namespace rq6handeye {

// Root mean square distance of the points from their best-fit line, in the points' own unit; two
// points always lie on a line, hence 0 below three. The points (0, 0, 0), (100, 0, 0), (0, 100, 0)
// have scatter eigenvalues 0, 3333.3 and 10000, which gives sqrt(3333.3 / 3) = 33.3.
double lineSpreadRms(const std::vector<Eigen::Vector3f> &points) {
    if (points.size() < 3) return 0.0;
    Eigen::Vector3d mean = Eigen::Vector3d::Zero();
    for (const Eigen::Vector3f &p : points) mean += p.cast<double>();
    mean /= double(points.size());
    Eigen::Matrix3d scatter = Eigen::Matrix3d::Zero();
    for (const Eigen::Vector3f &p : points) {
        // Centred in double, so that a small spread is not lost beside large coordinates.
        const Eigen::Vector3d d = p.cast<double>() - mean;
        scatter += d * d.transpose();
    }
    // The squared distances from the best-fit line sum to the two smaller eigenvalues of the scatter.
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(scatter, Eigen::EigenvaluesOnly);
    const Eigen::Vector3d values = solver.eigenvalues(); // ascending
    // Rounding can leave an eigenvalue that should be zero slightly negative; clamping keeps the
    // square root real.
    const double off = std::max(0.0, values[0]) + std::max(0.0, values[1]);
    return std::sqrt(off / double(points.size()));
}

namespace {

// Both tests are needed. The determinant excludes a mirroring, which has -1 but passes the product
// test; the product excludes a stretch such as diag(2, 0.5, 1), whose determinant is 1.
bool isProperRotation(const Eigen::Matrix3f &r) {
    if (!r.allFinite()) return false;
    const Eigen::Matrix3d rd = r.cast<double>();
    return std::fabs(rd.determinant() - 1.0) < 1e-3 && (rd * rd.transpose()).isApprox(Eigen::Matrix3d::Identity(), 1e-3);
}

} // namespace

HandEyeFit fitCameraToRobot(const std::vector<Eigen::Vector3f> &camera, const std::vector<Eigen::Vector3f> &robot) {
    // ok is set as the last step, so each early return hands back the fit as constructed, without
    // residuals.
    HandEyeFit fit;
    if (camera.size() != robot.size() || camera.size() < 3) return fit;
    // Points on one line (or repeated ones) leave the turn about that line free: any rotation fits them.
    if (!(lineSpreadRms(camera) > 1.0) || !(lineSpreadRms(robot) > 1.0)) return fit;
    // The argument order sets the direction: the transform maps camera points onto robot points,
    // as the residuals below rely on.
    const trivance::RigidTransformEstimate estimate = trivance::estimateRigidTransform(camera, robot);
    if (!estimate.ok || !isProperRotation(estimate.transform.linear()) || !estimate.transform.translation().allFinite())
        return fit;
    fit.transform = estimate.transform;
    double sumSquares = 0.0, sum = 0.0, max = 0.0;
    for (std::size_t i = 0; i < camera.size(); ++i) {
        const Eigen::Vector3f e = robot[i] - fit.transform * camera[i];
        const float length = e.norm();
        fit.residuals.push_back(e);
        fit.lengths.push_back(length);
        sumSquares += double(length) * double(length);
        sum += double(length);
        max = std::max(max, double(length));
    }
    // Divides by the number of pairs, without correcting for the fitted parameters: lengths 1, 2,
    // 2 give rms 1.73, mean 1.67 and max 2.
    const double n = double(camera.size());
    fit.rms = std::sqrt(sumSquares / n);
    fit.mean = sum / n;
    fit.max = max;
    fit.ok = true;
    return fit;
}

std::string matrixReport(const Eigen::Affine3f &transform, const std::array<float, 3> &euler) {
    // The first argument is the number of significant digits, not of decimals; flag 0 keeps
    // Eigen's column alignment.
    const Eigen::IOFormat six(6, 0, ",  ", "\n");
    const Eigen::IOFormat five(5, 0, ",  ", "\n");
    // coeffs() lists x, y, z, w, so the scalar part is printed last, here and in the log record.
    const Eigen::Quaternionf q(transform.linear());
    const Eigen::Vector3f t = transform.translation();
    std::ostringstream out;
    out << "Matrix:\n"
        << transform.matrix().format(six) << "\n"
        << "Quaternion: " << q.coeffs().transpose().format(six) << "\n"
        << "Euler Angles: " << Eigen::RowVector3f(euler[0], euler[1], euler[2]).format(five) << "\n"
        << "t: " << t.transpose().format(six) << "\n";
    return out.str();
}

// Builds the text only; appendMonthlyLog writes it. Errors are numbered from 0 in the order of the
// pairs, so "Error of 0" belongs to the first camera line and the first robot line.
std::string monthlyLogRecord(const QDateTime &now, const std::vector<Eigen::Vector3f> &camera,
                             const std::vector<Eigen::Vector3f> &robot, const HandEyeFit &fit,
                             const std::array<float, 3> &euler) {
    const Eigen::Quaternionf q(fit.transform.linear());
    std::ostringstream out;
    out << "# TarNel 手眼标定 Calibration. Mode [Eye to Hand]. Time: "
        << now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toStdString() << "\n";
    out << "# camera xyz: \n";
    for (const Eigen::Vector3f &p : camera) out << p.transpose() << "\n";
    out << "\n\n# robot xyz + A, B, C\n";
    for (const Eigen::Vector3f &p : robot) out << p.transpose() << "\n";
    out << "\n\n# Calibration Result: \n"
        << "四元数&平移向量:\n"
        << "q: " << q.coeffs().transpose() << "\n"
        << "t: " << fit.transform.translation().transpose() << "\n"
        << "Euler Angles: " << Eigen::RowVector3f(euler[0], euler[1], euler[2]) << "\n";
    for (std::size_t i = 0; i < fit.residuals.size(); ++i)
        out << "Error of " << i << ": " << fit.residuals[i].transpose() << "\n";
    out << "<<<\n\n\n";
    return out.str();
}

// Relative to the working directory. The month comes from the time passed in, so the caller must
// use the same time for the record and the path to keep them together.
QString monthlyLogPath(const QDateTime &now) {
    return QStringLiteral("logs/LYNX/") + now.toString(QStringLiteral("yyyy-MM")) + QStringLiteral(".txt");
}

namespace {

// lstat looks at the entry itself, so a link to a directory does not count, nor does a missing
// path.
bool isRealDirectory(const char *path) {
    struct stat st {};
    return ::lstat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

bool appendMonthlyLog(const QDateTime &now, const std::string &record, rq6ui::SaveFailure *failure) {
    // Returns false so that a check can report and leave in one statement. The reason is
    // translated, the record text is not.
    const auto fail = [failure](const char *folder) {
        if (failure != nullptr) {
            failure->reason = LanguageManager::translate(QStringLiteral("文件夹 %1 不可用")).arg(QString::fromLatin1(folder));
            failure->record = QStringLiteral("cannot use the folder %1").arg(QString::fromLatin1(folder));
        }
        return false;
    };
    // One level only: "logs" belongs to the process logger, which creates it.
    if (!isRealDirectory("logs")) return fail("logs");
    // mkdir runs only when no real folder is there, and the second look confirms what now stands
    // under the name before anything is appended.
    if (!isRealDirectory("logs/LYNX") && (::mkdir("logs/LYNX", 0755) != 0 || !isRealDirectory("logs/LYNX")))
        return fail("logs/LYNX");
    // The tool's own log folder: a link planted under the month's name is passed over, never written through.
    const QString path = monthlyLogPath(now);
    // In a new month there is no entry yet: lstat fails and the record goes on to be appended.
    // Only an existing link stops it.
    struct stat entry {};
    if (::lstat(QFile::encodeName(path).constData(), &entry) == 0 && S_ISLNK(entry.st_mode)) return fail("logs/LYNX");
    return rq6ui::appendLogRecord(path, QByteArray::fromStdString(record), failure);
}

// ReplaceEntry makes the entry at path itself the target, not what a link there points to. failure
// may be null, for callers that need only the result.
bool replaceFileByRename(const QString &path, const QByteArray &bytes, rq6ui::SaveFailure *failure) {
    rq6outside::FileFailure why;
    if (rq6outside::writeFileWhole(QFile::encodeName(path).toStdString(), bytes.toStdString(), &why, 0644,
                                   rq6outside::FileReplacer::Target::ReplaceEntry))
        return true;
    if (failure != nullptr) *failure = rq6ui::saveFailureOf(why);
    return false;
}

void appendDottedSegment(const tarNel::ColorCloudPtr &cloud, const Eigen::Vector3f &a, const Eigen::Vector3f &b,
                         const Eigen::Vector3i &colour) {
    if (!cloud) return;
    const Eigen::Vector3f along = b - a;
    const float d = along.norm();
    // Also refuses a NaN length and keeps the division by d below away from zero.
    if (!(d > 1.0f)) return;
    // Dots start one unit after a and stop short of b: a segment of length 3 gets them at 1, 1.64,
    // 2.28 and 2.92.
    for (float s = 1.0f; s < d; s += 0.64f) {
        const Eigen::Vector3f p = a + (s / d) * along;
        pcl::PointXYZRGB point;
        point.x = p.x();
        point.y = p.y();
        point.z = p.z();
        // The components are cut to a byte, so colours must lie in 0 to 255.
        point.r = std::uint8_t(colour.x());
        point.g = std::uint8_t(colour.y());
        point.b = std::uint8_t(colour.z());
        appendOverlayPoint(cloud, point);
    }
}

tarNel::ColorCloudPtr handEyeCheckCloud(const Eigen::Affine3f &transform, const std::vector<Eigen::Vector3f> &camera,
                                        const std::vector<Eigen::Vector3f> &robot) {
    // The overlay is gathered in robot coordinates, joined to the scene, and only then moved as a
    // whole.
    auto overlay = std::make_shared<tarNel::ColorCloud>();
    for (const Eigen::Vector3f &c : camera) drawAxesAt(overlay, transform * c, 20.1f, 0.4f);
    const std::size_t n = std::min(camera.size(), robot.size());
    for (std::size_t j = 0; j < n; ++j) {
        // The modulo closes the outline: four pairs give 0-1, 1-2, 2-3, 3-0. A single pair gives a
        // segment of no length, which appendDottedSegment skips.
        const std::size_t next = (j + 1) % n;
        appendDottedSegment(overlay, robot[j], robot[next], Eigen::Vector3i(255, 51, 47));
        // Green joins the mapped camera points and red the robot points, so the gap between the
        // outlines shows the fit error.
        appendDottedSegment(overlay, transform * camera[j], transform * camera[next], Eigen::Vector3i(51, 255, 51));
    }
    tarNel::ColorCloudPtr scene = buildHandEyeScene(transform.matrix());
    for (const pcl::PointXYZRGB &p : overlay->points) appendOverlayPoint(scene, p);
    auto placed = std::make_shared<tarNel::ColorCloud>();
    // Brings everything into camera coordinates, where the axes drawn at transform * c end up at c
    // again. The Isometry inverse transposes the rotation, which is right only for a transform
    // without scale or shear, as fitCameraToRobot ensures for its own.
    pcl::transformPointCloud(*scene, *placed, transform.inverse(Eigen::Isometry).matrix());
    return placed;
}

} // namespace rq6handeye
