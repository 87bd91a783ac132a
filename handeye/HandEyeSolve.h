#pragma once
// The hand-eye solve and its reports, free of widgets: the fit with its refusals, the residual statistics, the
// matrix view, the monthly log record, the check cloud, and file writes that never follow a symbolic link.
#include "app/SavedFiles.h"
#include "libs/pointcloud/Types.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace rq6handeye {

// Shown when the pairs leave the rotation free.
inline const QString kDegeneratePointsText =
    QStringLiteral("点位共线或重复，无法确定旋转，请采集至少 3 个不在一条直线上的点");

struct HandEyeFit {
    bool ok = false;
    Eigen::Affine3f transform = Eigen::Affine3f::Identity(); // camera to robot, r ≈ T·c
    std::vector<Eigen::Vector3f> residuals;                  // r − T·c
    std::vector<float> lengths;                              // |r − T·c|
    double rms = 0.0, mean = 0.0, max = 0.0;
};

// RMS distance of the points from their best-fit line (0 for fewer than two distinct points).
double lineSpreadRms(const std::vector<Eigen::Vector3f> &points);

// The camera-to-robot transform of paired points. Not ok when the lists differ in length or hold fewer than 3
// pairs, when either set has no three distinct points off one line (RMS distance from its best-fit line at most
// 1 mm), when the estimate fails, or when its rotation is not a proper one.
HandEyeFit fitCameraToRobot(const std::vector<Eigen::Vector3f> &camera, const std::vector<Eigen::Vector3f> &robot);

// The matrix, quaternion (x y z w), Euler angles and translation, each in Eigen's aligned matrix text.
std::string matrixReport(const Eigen::Affine3f &transform, const std::array<float, 3> &euler);

// One record of the monthly log, for points after the left-handed negation.
std::string monthlyLogRecord(const QDateTime &now, const std::vector<Eigen::Vector3f> &camera,
                             const std::vector<Eigen::Vector3f> &robot, const HandEyeFit &fit,
                             const std::array<float, 3> &euler);
// "logs/LYNX/yyyy-MM.txt" under the current directory.
QString monthlyLogPath(const QDateTime &now);
// Creates "logs/LYNX" when "logs" exists, and appends the record to the month's file when that is a regular file
// (created when missing) as one whole record; false, with the reason, when the record is not in the file.
bool appendMonthlyLog(const QDateTime &now, const std::string &record, rq6ui::SaveFailure *failure = nullptr);

// The whole file through the one checked writer: a symbolic link at the path is replaced, never followed, and on
// failure the path keeps what it had.
bool replaceFileByRename(const QString &path, const QByteArray &bytes, rq6ui::SaveFailure *failure = nullptr);

// Points every 0.64 from 1 up to (not including) the length along A→B; nothing for a length of 1 or less.
void appendDottedSegment(const tarNel::ColorCloudPtr &cloud, const Eigen::Vector3f &a, const Eigen::Vector3f &b,
                         const Eigen::Vector3i &colour);

// The check scene of a solve in the frame of the camera points: the robot scene of the transform with axes at the
// transformed camera points and both closed polygons (robot points red, transformed camera points green).
tarNel::ColorCloudPtr handEyeCheckCloud(const Eigen::Affine3f &transform, const std::vector<Eigen::Vector3f> &camera,
                                        const std::vector<Eigen::Vector3f> &robot);

} // namespace rq6handeye
