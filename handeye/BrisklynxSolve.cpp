// The hand-eye tool's marker detection, solve and result text.
#include "handeye/Brisklynx.h"

#include "app/i18n/LanguageManager.h"
#include "app/i18n/NumberText.h"
#include "handeye/BrisklynxForm.h"
#include "handeye/HandEyeImages.h"
#include "handeye/HandEyeMarkers.h"
#include "handeye/HandEyeResult.h"
#include "handeye/HandEyeSolve.h"
#include "handeye/OverlayDrawing.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QStandardItemModel>
#include <QTableView>

#include <opencv2/imgproc.hpp>
#include "pointcloud/PcdFile.h"

#include <cstdio>

using rq6handeye::formatNumber;

namespace {

QString fixed2(double value) { return decimalText(value, 2); }

// OpenCV's Hershey fonts draw ASCII only, so the banners are English while the translated text
// goes through notify. Colours are in BGR order, which makes this one red.
void drawBanner(cv::Mat &image, const char *text) {
    cv::putText(image, text, cv::Point(20, 120), cv::FONT_HERSHEY_SIMPLEX, 2.0, cv::Scalar(0, 0, 255), 2, cv::LINE_8);
}

// Keeps the first three columns; the other values of a row have no part in the fit.
std::vector<Eigen::Vector3f> xyzOf(const std::vector<rq6handeye::PointValues> &rows) {
    std::vector<Eigen::Vector3f> points;
    points.reserve(rows.size());
    for (const rq6handeye::PointValues &row : rows) points.emplace_back(row[0], row[1], row[2]);
    return points;
}

} // namespace

// Reads the current state instead of a stored result: the transform from the last solve or teach
// and the left-handed box as it is now.
std::string Brisklynx::buildResultJson() const {
    return rq6handeye::handEyeResultJson(cameraToRobot, toolTransform, ui->leftHandedCheckBox->isChecked());
}

// Finds the four tags in the colour image, looks up their outer corners in the point image and
// replaces the camera table with them. The table is touched only after every corner has a 3D
// point, so each return of false leaves the old rows in place.
bool Brisklynx::detectMarkers(const cv::Mat &points, const cv::Mat &colors) {
    // Images of other element types never come from the cloud intake; refused like a size mismatch.
    if (points.empty() || colors.empty() || points.cols != colors.cols || points.rows != colors.rows ||
        points.type() != CV_32FC3 || colors.type() != CV_8UC3) {
        std::fprintf(stderr, "Invalid input data!\n");
        return false;
    }
    // Drawing goes into a copy, as the caller's image is const and a plain cv::Mat copy would
    // share its pixels.
    cv::Mat shown = colors.clone();
    cv::Mat grey;
    cv::cvtColor(colors, grey, cv::COLOR_BGR2GRAY);
    // Built on the first detection and kept for later ones.
    if (!markerDetector) markerDetector = std::make_unique<rq6handeye::Tag36h11Detector>();
    const std::vector<rq6handeye::TagCorners> tags = markerDetector->detect(grey);
    if (tags.empty()) {
        drawBanner(shown, "Apriltag NOT found");
        notify(QStringLiteral("未检测到Apriltag"));
        emit sigShowImage(shown);
        return false;
    }
    // More than four are refused as well, since the corners must match a fixed set of four tags.
    if (tags.size() != 4) {
        drawBanner(shown, "Need 4 Apriltags");
        notify(QStringLiteral("手眼标定需识别 4 个二维码，当前仅检测到 %1 个，请使用四二维码标定"),
               {QString::number(tags.size())});
        emit sigShowImage(shown);
        return false;
    }
    // The order matters beyond the drawing: corner i is labelled i in the image and becomes row i
    // of the camera table when the table is filled, and the solve pairs it with robot row i. Robot
    // points therefore have to be entered in the labelled order.
    const std::vector<cv::Point2f> corners = rq6handeye::sortedOuterCorners(tags);
    std::printf("\n=== Final Outer Corners (Clockwise) ===\n");
    for (std::size_t i = 0; i < corners.size(); ++i)
        std::printf("%zu: (%.2f, %.2f)\n", i, double(corners[i].x), double(corners[i].y));
    std::fflush(stdout);
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const cv::Point2f &c = corners[i];
        notify(QStringLiteral("id: %1, 2d坐标：[%2, %3]"), {QString::number(i), formatNumber(c.x), formatNumber(c.y)});
        if (shown.empty()) continue;
        cv::circle(shown, cv::Point(cvRound(c.x), cvRound(c.y)), 10, cv::Scalar(0, 255, 0), 2, cv::LINE_8);
        cv::putText(shown, std::to_string(i), rq6handeye::cornerLabelOrigin(c, shown.cols, shown.rows),
                    cv::FONT_HERSHEY_SIMPLEX, 0.9, cv::Scalar(255, 0, 0), 2, cv::LINE_8);
    }
    cv::Mat preview;
    // The thumbnail is always 160 by 90, whatever the proportions of the source; the host gets the
    // full-size image.
    cv::resize(shown, preview, cv::Size(160, 90), 0, 0, cv::INTER_LINEAR);
    ui->markerImageLabel->setPixmap(QPixmap::fromImage(rq6handeye::matToQImage(preview)));
    emit sigShowImage(shown);
    if (!shown.empty()) {
        // The file lands where the working folder is now, whenever the write runs.
        const QString path = QDir::current().absoluteFilePath(QStringLiteral("apriltag_detected.png"));
        // The captured cv::Mat shares its pixels with shown and keeps them alive after this
        // function returns. Nothing may draw into shown after this point, or the change could end
        // up in the file.
        rq6handeye::queueWrite([path, shown] { rq6handeye::writePngReplacing(path, shown); });
    }

    auto overlay = std::make_shared<tarNel::ColorCloud>();
    std::vector<Eigen::Vector3f> found;
    for (const cv::Point2f &c : corners) {
        const std::optional<Eigen::Vector3f> p = rq6handeye::cornerPoint(points, c);
        if (!p) continue;
        found.push_back(*p);
        rq6handeye::drawAxesAt(overlay, *p, 20.1f, 0.4f);
    }
    // One corner without a 3D point rejects the whole set. Filling in three of four would move the
    // later corners up a row and pair them with the wrong robot points. The overlay still shows
    // the corners that were found.
    if (found.size() != corners.size()) {
        notify(QStringLiteral("3D点数据缺失，请重新采集"));
        emit sigShowCloud(overlay, QStringLiteral("corners"));
        return false;
    }
    emit sigShowCloud(overlay, QStringLiteral("corners"));
    QStandardItemModel *model = modelOf(ui->cameraPointsTable);
    // The append below only adds rows, so the old ones have to go first.
    model->removeRows(0, model->rowCount());
    QStringList items;
    for (const Eigen::Vector3f &p : found) {
        notify(QStringLiteral("3D坐标：[%1, %2, %3]"), {formatNumber(p.x()), formatNumber(p.y()), formatNumber(p.z())});
        // Blanks separate the coordinates and semicolons the points, which lets the append slot
        // split the joined text back into single points.
        items << QStringLiteral("%1 %2 %3").arg(p.x()).arg(p.y()).arg(p.z());
    }
    ui->cameraPointInput->setText(items.join(QStringLiteral("; ")));
    on_cameraAppendButton_clicked();
    notify(QStringLiteral("成功识别 4 个 Apriltag 并填入角点坐标"));
    return true;
}

// Fits cameraToRobot to the paired rows of both tables, then reports, logs and shows the result.
// Returns 0 when solved, -1 for unusable points and -2 when the user declines the left-handed
// question; finishCalibration depends on these codes. cameraToRobot changes only after a good fit.
int Brisklynx::solveHandEye() {
    const bool leftHanded = ui->leftHandedCheckBox->isChecked();
    // A missing yesNo callback counts as a no.
    if (leftHanded && !(questions.yesNo && questions.yesNo(this, LanguageManager::translate(QStringLiteral("提示")),
                                                           LanguageManager::translate(QStringLiteral(
                                                               "当前选择左手坐标系，是否继续标定？")))))
        return -2;
    const std::vector<rq6handeye::PointValues> cameraRows = readTableRows(ui->cameraPointsTable);
    const std::vector<rq6handeye::PointValues> robotRows = readTableRows(ui->robotPointsTable);
    // Rows pair by position, so the counts must match. Two pairs would leave a turn about the line
    // through them undetermined, hence at least three.
    if (cameraRows.size() != robotRows.size() || cameraRows.size() < 3) {
        notify(QStringLiteral("输入点位数量不一，请重试"));
        return -1;
    }
    const std::vector<Eigen::Vector3f> camera = xyzOf(cameraRows);
    std::vector<Eigen::Vector3f> robot = xyzOf(robotRows);
    // A rotation cannot turn a left-handed frame into a right-handed one, so the robot's x is
    // mirrored before the fit. Only the local copy changes: the table keeps the entered values,
    // while the log record and the check cloud get the mirrored ones.
    if (leftHanded) {
        notify(QStringLiteral("左手坐标系"));
        // + 0 keeps a zero a zero rather than -0 in the reports and the log.
        for (Eigen::Vector3f &p : robot) p.x() = -p.x() + 0.0f;
    } else {
        notify(QStringLiteral("右手坐标系"));
    }
    const rq6handeye::HandEyeFit fit = rq6handeye::fitCameraToRobot(camera, robot);
    if (!fit.ok) {
        notify(rq6handeye::kDegeneratePointsText);
        return -1;
    }
    cameraToRobot = fit.transform;
    const std::size_t n = camera.size();
    notify(QStringLiteral("标定组数：%1"), {QString::number(n)});

    QStringList report;
    const QString reportLine = LanguageManager::translate(QStringLiteral("点 %1： [%2, %3, %4]  |误差| = %5 mm"));
    for (std::size_t i = 0; i < n; ++i) {
        const Eigen::Vector3f &e = fit.residuals[i];
        // snprintf cuts a line that would not fit at 79 characters instead of writing past the
        // buffer.
        char line[80];
        std::snprintf(line, sizeof line, "Error of %d:\t[%.1f, %.1f, %.1f]", int(i), double(e.x()), double(e.y()),
                      double(e.z()));
        putText(QString::fromUtf8(line));
        report << reportLine.arg(QString::number(i), fixed2(e.x()), fixed2(e.y()), fixed2(e.z()),
                                 fixed2(fit.lengths[i]));
    }
    ui->pointErrorView->setPlainText(report.join(QLatin1Char('\n')));
    ui->calibrationErrorLabel->setText(LanguageManager::translate(QStringLiteral("RMS %1 mm | 平均 %2 mm | 最大 %3 mm"))
                                           .arg(fixed2(fit.rms), fixed2(fit.mean), fixed2(fit.max)));
    notify(QStringLiteral("标定误差：RMS %1 mm | 平均 %2 mm | 最大 %3 mm"),
           {fixed2(fit.rms), fixed2(fit.mean), fixed2(fit.max)});

    const Eigen::Quaternionf q(cameraToRobot.linear());
    const Eigen::Vector3f t = cameraToRobot.translation();
    const std::array<float, 3> euler = rq6handeye::handEyeEulerDegrees(cameraToRobot.linear());
    notify(QStringLiteral("四元数&平移向量:"));
    putText(QStringLiteral("<font color=DarkSeaGreen><b>q=\"%1, %2, %3, %4\"</b></font>")
                .arg(formatNumber(q.x()), formatNumber(q.y()), formatNumber(q.z()), formatNumber(q.w())));
    putText(QStringLiteral("<font color=LightBlue><b>t=\"%1, %2, %3\"</b></font>")
                .arg(formatNumber(t.x()), formatNumber(t.y()), formatNumber(t.z())));
    putText(QStringLiteral("R: [%1, %2, %3]").arg(formatNumber(euler[0]), formatNumber(euler[1]), formatNumber(euler[2])));
    putText(LanguageManager::translate(QStringLiteral("是否左手坐标系: %1"))
                .arg(LanguageManager::translate(leftHanded ? QStringLiteral("是") : QStringLiteral("否"))));
    ui->currentMatrixView->setPlainText(QString::fromStdString(rq6handeye::matrixReport(cameraToRobot, euler)));

    // One reading of the time serves both the record and the choice of the monthly file, so a
    // solve at the turn of a month cannot disagree with itself.
    const QDateTime now = clock ? clock() : QDateTime::currentDateTime();
    rq6ui::SaveFailure failure;
    // A log or check cloud that cannot be written is reported at level 2 but does not fail the
    // solve; the transform is already in place.
    if (!rq6handeye::appendMonthlyLog(now, rq6handeye::monthlyLogRecord(now, camera, robot, fit, euler), &failure))
        notify(QStringLiteral("标定记录未能写入 %1：%2"), {rq6handeye::monthlyLogPath(now), failure.reason}, 2);

    const tarNel::ColorCloudPtr check = rq6handeye::handEyeCheckCloud(cameraToRobot, camera, robot);
    if (!rq6handeye::replaceFileByRename(QStringLiteral("hand_eye.pcd"),
                                         QByteArray::fromStdString(tarNel::encodeBinaryPcd(*check)), &failure))
        notify(QStringLiteral("校验点云未能保存到 %1：%2"), {QStringLiteral("hand_eye.pcd"), failure.reason}, 2);
    emit sigShowCloud(check, QStringLiteral("hand_eye"));
    saveInputs();
    return 0;
}
