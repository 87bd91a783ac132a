// The two point tables of the hand-eye tool and the buttons around them: typed, pasted and received points, removal,
// teach and convert-to-robot, and what the calibrate button does with the solve's outcome.
#include "handeye/Brisklynx.h"

#include "app/i18n/LanguageManager.h"
#include "handeye/BrisklynxForm.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>

#include <sstream>

using rq6handeye::formatNumber;
using rq6handeye::PointValues;

// Puts one text item per value into a new row, then a check box in the first column after the
// values: three values fill columns 0 to 2 and the box sits in column 3. The box has no model item
// behind it, so readTableRows doesn't see it. A table without a standard item model is left alone.
void Brisklynx::appendRow(QTableView *table, const std::vector<float> &values) {
    QStandardItemModel *model = modelOf(table);
    if (!model) return;
    QList<QStandardItem *> items;
    for (float v : values) items << new QStandardItem(formatNumber(v));
    model->appendRow(items);
    const int row = model->rowCount() - 1;
    // The index widget needs a valid index, so the row has to be in the model before the box is
    // set. The view owns the box from here on and deletes it with the row.
    table->setIndexWidget(model->index(row, static_cast<int>(values.size())), new QCheckBox(table));
    table->scrollToBottom();
}

void Brisklynx::appendPointRow(QTableView *table, float x, float y, float z) { appendRow(table, {x, y, z}); }

// Gives one entry per model row, in table order, because solveHandEye pairs camera and robot rows
// by position. The cell text is the source, so the solve works with the numbers as displayed. A
// cell without an item keeps the 0 from the initializer: a row added with x, y, z alone reads as
// x, y, z, 0, 0, 0.
std::vector<PointValues> Brisklynx::readTableRows(const QTableView *table) {
    std::vector<PointValues> rows;
    const auto *model = qobject_cast<const QStandardItemModel *>(table->model());
    if (!model) return rows;
    for (int r = 0; r < model->rowCount(); ++r) {
        PointValues row{};
        for (int c = 0; c < 6; ++c)
            if (const QStandardItem *item = model->item(r, c)) row[static_cast<std::size_t>(c)] = item->text().toFloat();
        rows.push_back(row);
    }
    return rows;
}

// Works on the view's current row; the check boxes play no part. Without a current cell the index
// is invalid and its row is -1, which ends in the "nothing selected" message. The message counts
// from 1, so model row 0 is reported as row 1. Returns the number of rows left.
int Brisklynx::removeCurrentRow(QTableView *table) {
    QStandardItemModel *model = modelOf(table);
    const int row = table->currentIndex().row();
    if (row < 0 || row >= model->rowCount()) {
        notify(QStringLiteral("【操作】未选中"));
    } else {
        model->removeRow(row);
        notify(QStringLiteral("【操作】第%1行已删除"), {QString::number(row + 1)});
    }
    saveInputs();
    return model->rowCount();
}

// Takes several points in one text and judges each by itself: with four points of which one is
// refused, three rows are added and the message says 3. detectMarkers fills the input field and
// calls this slot too, so a change to the accepted format or the saving also affects detected
// corners.
void Brisklynx::on_cameraAppendButton_clicked() {
    const QString input = ui->cameraPointInput->text();
    QStringList items = rq6handeye::splitPointItems(input);
    // When the split yields nothing, the raw text is still tried as one point, so that it is
    // parsePointText and the acceptance check that refuse it and the failure notice can quote it.
    if (items.isEmpty()) items << input;
    int added = 0;
    for (const QString &item : std::as_const(items)) {
        const PointValues p = parsePointText(item);
        if (!rq6handeye::acceptsTypedPoint(p)) continue;
        appendRow(ui->cameraPointsTable, std::vector<float>(p.begin(), p.end()));
        ++added;
    }
    // Reached only when no point was accepted. The table is unchanged then, so there is nothing to
    // save.
    if (added == 0) {
        notify(QStringLiteral("加入失败"));
        showTimedNotice(LanguageManager::translate(QStringLiteral("加入失败。输入：")) + input, 3000);
        return;
    }
    if (added == 1) notify(QStringLiteral("【数据】添加成功"));
    else notify(QStringLiteral("【数据】添加成功: %1组"), {QString::number(added)});
    saveInputs();
}

// Unlike the camera field, the whole text is parsed as one point, so a click adds at most one row.
void Brisklynx::on_robotAppendButton_clicked() {
    const QString input = ui->robotPointInput->text();
    const PointValues p = parsePointText(input);
    if (!rq6handeye::acceptsTypedPoint(p)) {
        notify(QStringLiteral("加入失败"));
        showTimedNotice(LanguageManager::translate(QStringLiteral("加入失败。输入：")) + input, 3000);
        return;
    }
    appendRow(ui->robotPointsTable, std::vector<float>(p.begin(), p.end()));
    notify(QStringLiteral("【数据】添加成功"));
    saveInputs();
}

// Reads one point per clipboard line and adds to the rows already there. Lines that
// acceptsPastedPoint refuses are skipped without a message of their own; five lines with one
// refused report 4. An empty clipboard reports 0.
void Brisklynx::pastePoints(QTableView *table) {
    const QClipboard *clipboard = QGuiApplication::clipboard();
    const QString text = clipboard ? clipboard->text() : QString();
    int added = 0;
    for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const PointValues p = parsePointText(line);
        if (!rq6handeye::acceptsPastedPoint(p)) continue;
        appendRow(table, std::vector<float>(p.begin(), p.end()));
        ++added;
    }
    notify(QStringLiteral("已导入%1组"), {QString::number(added)});
    saveInputs();
}

void Brisklynx::on_cameraPasteButton_clicked() { pastePoints(ui->cameraPointsTable); }
void Brisklynx::on_robotPasteButton_clicked() { pastePoints(ui->robotPointsTable); }
void Brisklynx::on_cameraRemoveButton_clicked() { removeCurrentRow(ui->cameraPointsTable); }
void Brisklynx::on_robotRemoveButton_clicked() { removeCurrentRow(ui->robotPointsTable); }

// Without a confirm callback the answer counts as no, so rows are never dropped unasked.
void Brisklynx::removeAllRows(QTableView *table) {
    if (!questions.confirm ||
        !questions.confirm(LanguageManager::translate(QStringLiteral("提示")),
                           LanguageManager::translate(QStringLiteral("确实要全部删除吗"))))
        return;
    QStandardItemModel *model = modelOf(table);
    model->removeRows(0, model->rowCount());
    // Saved at once: rows left in the store would come back after a restart and pair by position with new ones.
    saveInputs();
}

void Brisklynx::on_cameraRemoveAllButton_clicked() { removeAllRows(ui->cameraPointsTable); }
void Brisklynx::on_robotRemoveAllButton_clicked() { removeAllRows(ui->robotPointsTable); }

// Collects points over several calls in pendingRobotPoints; a reading that fails is reported and
// adds nothing. Once four are waiting, the user is asked whether they replace the robot table.
void Brisklynx::onReceivedRobotData(QString data) {
    const rq6handeye::RobotPointReading reading = rq6handeye::readRobotPoint(data);
    switch (reading.outcome) {
    case rq6handeye::RobotPointReading::Outcome::ParseError:
        notify(QStringLiteral("解析机器人坐标失败：%1"), {reading.error});
        break;
    case rq6handeye::RobotPointReading::Outcome::FormatError:
        notify(QStringLiteral("Brisklynx 收到数据格式错误"));
        break;
    case rq6handeye::RobotPointReading::Outcome::Point:
        pendingRobotPoints.push_back(reading.point);
        notify(QStringLiteral("Brisklynx 收到机器人坐标: %1, %2, %3"),
               {formatNumber(reading.point[0]), formatNumber(reading.point[1]), formatNumber(reading.point[2])});
        break;
    }
    if (pendingRobotPoints.size() != 4) return;
    const bool replace =
        questions.confirm &&
        questions.confirm(LanguageManager::translate(QStringLiteral("提示")),
                          LanguageManager::translate(QStringLiteral("已收到4组机器人坐标，是否清空历史数据并填入新数据？")));
    // Whatever the answer, the next four points start a new set.
    const auto points = std::move(pendingRobotPoints);
    // The explicit clear brings the count back to zero without relying on what the move leaves
    // behind.
    pendingRobotPoints.clear();
    // On a no, or without a confirm callback, the four points are dropped and the table keeps its
    // rows.
    if (!replace) return;
    QStandardItemModel *model = modelOf(ui->robotPointsTable);
    model->removeRows(0, model->rowCount());
    for (const auto &p : points) {
        appendPointRow(ui->robotPointsTable, p[0], p[1], p[2]);
        notify(QStringLiteral("3D坐标：[%1, %2, %3]"), {formatNumber(p[0]), formatNumber(p[1]), formatNumber(p[2])});
    }
    showTimedNotice(QStringLiteral("已更新机器人坐标"), 3000);
    saveInputs();
}

// Corrects the transform from a single known pair of points by shifting its translation; the
// rotation stays as it was. Nothing is emitted here: on_applyToProjectButton_clicked sends the
// corrected matrix to the host.
void Brisklynx::on_teachButton_clicked() {
    const QStringList camera = rq6handeye::splitCoordinateFields(ui->teachCameraEdit->text());
    const QStringList robot = rq6handeye::splitCoordinateFields(ui->teachRobotEdit->text());
    if (camera.size() != 3) {
        showTimedNotice(QStringLiteral("相机坐标系有误，重新输入"), 3000);
        return;
    }
    if (robot.size() != 3) {
        showTimedNotice(QStringLiteral("机器人坐标系有误，重新输入"), 3000);
        return;
    }
    const Eigen::Vector3f cameraPoint(camera[0].toFloat(), camera[1].toFloat(), camera[2].toFloat());
    const Eigen::Vector3f robotPoint(robot[0].toFloat(), robot[1].toFloat(), robot[2].toFloat());
    // The mapped camera point minus the true robot point, stored before the translation changes.
    // If the camera point maps to (100, 50, 20) and the robot stands at (98, 51, 20), d is (2, -1,
    // 0); taking it off the translation makes the pair coincide.
    const Eigen::Vector3f d = cameraToRobot * cameraPoint - robotPoint;
    cameraToRobot.translation() -= d;
    // The boxes show the correction that was taken off, not the new translation.
    ui->teachXSpinBox->setValue(d.x());
    ui->teachYSpinBox->setValue(d.y());
    ui->teachZSpinBox->setValue(d.z());

    const Eigen::Quaternionf q(cameraToRobot.linear());
    const Eigen::Vector3f t = cameraToRobot.translation();
    putText(QStringLiteral("<font color=DarkSeaGreen><b>q=\"%1, %2, %3, %4\"</b></font>")
                .arg(formatNumber(q.x()), formatNumber(q.y()), formatNumber(q.z()), formatNumber(q.w())));
    putText(QStringLiteral("<font color=LightBlue><b>t=\"%1, %2, %3\"</b></font>")
                .arg(formatNumber(t.x()), formatNumber(t.y()), formatNumber(t.z())));
    std::ostringstream report;
    // Eigen's coeffs() runs x, y, z, w, the same order as the q line above, and prints as a column
    // with one number per line.
    report << "Matrix: \n" << cameraToRobot.matrix() << "\n"
           << "q: " << q.coeffs() << "\n"
           << "t: " << t << "\n"
           << "d: " << d << "\n";
    ui->currentMatrixView->setPlainText(QString::fromStdString(report.str()));
    showTimedNotice(QStringLiteral("示教成功！标定矩阵已更新！"), 3000);
}

void Brisklynx::on_convertToRobotButton_clicked() {
    const QStringList fields = rq6handeye::splitCoordinateFields(ui->accuracyCameraInput->text());
    if (fields.size() != 3) {
        ui->accuracyRobotOutput->setText(LanguageManager::translate(QStringLiteral("输入无效")));
        return;
    }
    Eigen::Vector3f p = cameraToRobot * Eigen::Vector3f(fields[0].toFloat(), fields[1].toFloat(), fields[2].toFloat());
    // solveHandEye fits against robot points with x negated, so the transform yields a mirrored x.
    // Negating it again gives the robot's own value: a robot x of 250 is fitted as -250 and shown
    // here as 250.
    if (ui->leftHandedCheckBox->isChecked()) p.x() = -p.x();
    ui->accuracyRobotOutput->setText(
        QStringLiteral("%1, %2, %3").arg(formatNumber(p.x()), formatNumber(p.y()), formatNumber(p.z())));
}

void Brisklynx::on_calibrateButton_clicked() { finishCalibration(solveHandEye()); }

// Takes the return code of solveHandEye: 0 is solved, -2 means the user declined the left-handed
// question and everything stays as it was, and other codes count as failure. A failed solve leaves
// the previous cameraToRobot in place, which is why the apply button has to be disabled here.
void Brisklynx::finishCalibration(int code) {
    if (code == -2) return;
    const bool solved = code == 0;
    ui->applyToProjectButton->setEnabled(solved);
    showTimedNotice(solved ? QStringLiteral("标定完成！") : QStringLiteral("标定失败！"), 3000);
    // A successful solve reaches the host at once, without the apply button.
    if (solved) emit sigSendTransRes(QString::fromStdString(buildResultJson()));
    ui->toolOffsetGroupBox->setEnabled(solved);
    ui->accuracyGroupBox->setEnabled(solved);
    if (!solved) {
        ui->showNotAvailable(ui->calibrationErrorLabel);
        ui->showNotAvailable(ui->pointErrorView);
    }
}

// Builds the text anew at each click, so it carries a correction made by teaching since the solve
// and the left-handed box as it is set now.
void Brisklynx::on_applyToProjectButton_clicked() {
    emit sigSendTransRes(QString::fromStdString(buildResultJson()));
    showTimedNotice(QStringLiteral("标定结果已应用至工程"), 3000);
}

void Brisklynx::on_detectMarkerButton_clicked() { detectMarkers(pointImage, colorImage); }
