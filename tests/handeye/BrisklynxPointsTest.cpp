// The point lists and the buttons around them.
#include "ToolFixture.h"

#include <QApplication>
#include <QClipboard>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QCheckBox>
#include <QStandardItemModel>
#include <QTableView>

namespace {

// QString::arg writes a double with six significant digits by default, so 12.3456789 already
// enters the JSON as 12.3457.
QString robotJson(double x, double y, double z) {
    return QStringLiteral(R"({"type":"pose","x":%1,"y":%2,"z":%3})").arg(x).arg(y).arg(z);
}

} // namespace

TEST_F(ToolTest, TypedPointsAreSplitForTheCameraAndWholeForTheRobot) {
    // A semicolon separates points only on the camera side: "1,2,3; 4,5,6" becomes two camera rows
    // padded with zeros, but one robot row of six values. The point 0.05, 0.05, 0.05 is refused
    // although its values add up to 0.15, so their sum is not what is measured against 0.1.
    const struct {
        const char *name;
        bool camera;
        const char *input;
        QStringList rows;
        QStringList messages;
    } cases[] = {
        {"full-width separators give one field each", true, "1；2；3", {}, {"加入失败"}},
        {"two camera points", true, "1,2,3; 4,5,6", {"1,2,3,0,0,0", "4,5,6,0,0,0"}, {"【数据】添加成功: 2组"}},
        {"one camera point", true, "1 2 3", {"1,2,3,0,0,0"}, {"【数据】添加成功"}},
        {"the robot takes the whole line", false, "1,2,3; 4,5,6", {"1,2,3,4,5,6"}, {"【数据】添加成功"}},
        {"too small a point", false, "0.05, 0.05, 0.05", {}, {"加入失败"}},
        {"exactly the threshold", true, "0.1, 0, 0", {"0.1,0,0,0,0,0"}, {"【数据】添加成功"}},
        {"empty input", true, "", {}, {"加入失败"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The framework has already run SetUp once before the body and will run TearDown once more
        // after it, so both must stand being called repeatedly. The widgets are looked up
        // afterwards because ui belongs to the new tool.
        SetUp(); // a clean tool and store for each row
        QLineEdit *input = c.camera ? ui->cameraPointInput : ui->robotPointInput;
        QTableView *table = c.camera ? ui->cameraPointsTable : ui->robotPointsTable;
        input->setText(QString::fromUtf8(c.input));
        (c.camera ? ui->cameraAppendButton : ui->robotAppendButton)->click();
        EXPECT_EQ(rowTexts(table), c.rows);
        EXPECT_EQ(host.messages, c.messages);
        EXPECT_EQ(input->text(), QString::fromUtf8(c.input)); // inputs keep their text
        const QString storedList = stored(c.camera ? "camera_list" : "robot_list");
        if (c.rows.isEmpty()) {
            // Asserted rather than expected, because the next line reads element 0.
            ASSERT_EQ(host.notices.size(), 1);
            EXPECT_EQ(host.notices[0], qMakePair(QStringLiteral("加入失败。输入：") + QString::fromUtf8(c.input), 3000));
            EXPECT_TRUE(storedList.isEmpty());
        } else {
            EXPECT_TRUE(host.notices.isEmpty());
            // The store holds the same row texts as the table, one row to a line.
            EXPECT_EQ(storedList, c.rows.join('\n'));
        }
        TearDown();
    }
}

TEST_F(ToolTest, PastedLinesAreTakenOnlyAboveTheThreshold) {
    // Of the six lines, the blank one, the words and the two small points are dropped. "0.1,0,0"
    // is refused here although typing it is accepted: pasting needs more than the threshold,
    // typing only needs to reach it.
    QApplication::clipboard()->setText(QStringLiteral("1,2,3\n\nhello world\n0.1,0,0\n0.05 0.05 0.05\n4 5 6 7 8 9"));
    ui->cameraPasteButton->click();
    EXPECT_EQ(rowTexts(ui->cameraPointsTable), (QStringList{"1,2,3,0,0,0", "4,5,6,7,8,9"}));
    // Columns count from zero, so 6 is the column right after the six values.
    EXPECT_EQ(checkBoxColumns(ui->cameraPointsTable), (QList<int>{6, 6}));
    EXPECT_EQ(host.messages, QStringList{"已导入2组"});
    EXPECT_EQ(stored("camera_list"), QStringLiteral("1,2,3,0,0,0\n4,5,6,7,8,9"));

    host.messages.clear();
    QApplication::clipboard()->setText(QStringLiteral("nothing here"));
    // A paste that yields nothing still reports its count, 0, instead of a failure.
    ui->robotPasteButton->click();
    EXPECT_TRUE(rowTexts(ui->robotPointsTable).isEmpty());
    EXPECT_EQ(host.messages, QStringList{"已导入0组"});
}

TEST_F(ToolTest, RemovingARowNeedsACurrentRow) {
    ui->robotPointInput->setText(QStringLiteral("1,1,1"));
    ui->robotAppendButton->click();
    ui->robotPointInput->setText(QStringLiteral("2,2,2"));
    ui->robotAppendButton->click();
    host.messages.clear();

    // An invalid index leaves the table without a current row, the case the button must answer
    // with a message and no deletion.
    ui->robotPointsTable->setCurrentIndex(QModelIndex());
    ui->robotRemoveButton->click();
    EXPECT_EQ(host.messages, QStringList{"【操作】未选中"});
    EXPECT_EQ(rowTexts(ui->robotPointsTable).size(), 2);

    ui->robotPointsTable->setCurrentIndex(ui->robotPointsTable->model()->index(1, 0));
    // Called directly to check the returned row, which counts from zero, while the message and its
    // argument count from one: row 1 is reported as 2.
    EXPECT_EQ(tool->removeCurrentRow(ui->robotPointsTable), 1);
    EXPECT_EQ(host.messages.last(), QStringLiteral("【操作】第2行已删除"));
    EXPECT_EQ(host.translated.last().second, QStringList{"2"});
    EXPECT_EQ(stored("robot_list"), QStringLiteral("1,1,1,0,0,0"));
}

TEST_F(ToolTest, RobotPointsArriveInSetsOfFour) {
    // This older row shows what a declined question preserves and what an accepted one replaces.
    ui->robotPointInput->setText(QStringLiteral("9,9,9"));
    ui->robotAppendButton->click();
    host.messages.clear();
    host.translated.clear();

    // A text coordinate is refused with the library's words and does not count towards the four.
    tool->onReceivedRobotData(QStringLiteral(R"({"type":1,"x":"1","y":2,"z":3})"));
    ASSERT_EQ(host.translated.size(), 1);
    EXPECT_EQ(host.translated[0].first, QStringLiteral("解析机器人坐标失败：%1"));
    EXPECT_TRUE(host.translated[0].second.value(0).contains("type must be number"));
    // Without a type field the text gets a different answer from one whose coordinate has the
    // wrong kind.
    tool->onReceivedRobotData(QStringLiteral(R"({"x":1,"y":2,"z":3})"));
    EXPECT_EQ(host.messages.last(), QStringLiteral("Brisklynx 收到数据格式错误"));

    // Declining the question keeps the table and drops the four received points.
    host.answer = false;
    for (int i = 1; i <= 4; ++i) tool->onReceivedRobotData(robotJson(i, 0.5, -i));
    EXPECT_EQ(host.messages.last(), QStringLiteral("Brisklynx 收到机器人坐标: 4, 0.5, -4"));
    ASSERT_EQ(host.questions.size(), 1);
    EXPECT_EQ(host.questions[0].second, QStringLiteral("已收到4组机器人坐标，是否清空历史数据并填入新数据？"));
    EXPECT_EQ(rowTexts(ui->robotPointsTable), QStringList{"9,9,9,0,0,0"});

    // The fifth starts a new set; OK replaces the table with the four three-value rows.
    host.answer = true;
    for (int i = 5; i <= 7; ++i) tool->onReceivedRobotData(robotJson(i, 0, 0));
    // Still one question after seven good points: the declined set is gone, so the fifth point did
    // not ask again, and the two refused texts were not counted. The eighth point completes the
    // second set.
    EXPECT_EQ(host.questions.size(), 1);
    tool->onReceivedRobotData(robotJson(12.3456789, 0, 1));
    ASSERT_EQ(host.questions.size(), 2);
    EXPECT_EQ(rowTexts(ui->robotPointsTable), (QStringList{"5,0,0", "6,0,0", "7,0,0", "12.3457,0,1"}));
    // These rows have three values, so the check box sits in column 3. The store pads the same
    // rows to six values, as checked below.
    EXPECT_EQ(checkBoxColumns(ui->robotPointsTable), (QList<int>{3, 3, 3, 3}));
    EXPECT_EQ(host.messages.last(), QStringLiteral("3D坐标：[12.3457, 0, 1]"));
    EXPECT_EQ(host.notices.last().first, QStringLiteral("已更新机器人坐标"));
    EXPECT_EQ(stored("robot_list"), QStringLiteral("5,0,0,0,0,0\n6,0,0,0,0,0\n7,0,0,0,0,0\n12.3457,0,1,0,0,0"));
}

TEST_F(ToolTest, TeachMovesTheTranslationOntoTheRobotPoint) {
    // The group starts disabled, and click() does nothing on a disabled button.
    ui->toolOffsetGroupBox->setEnabled(true); // as a successful calibration leaves it
    ui->teachCameraEdit->setText(QStringLiteral("1, 2"));
    ui->teachRobotEdit->setText(QStringLiteral("90, 0, 0"));
    ui->teachButton->click();
    EXPECT_EQ(host.notices.last().first, QStringLiteral("相机坐标系有误，重新输入"));
    ui->teachCameraEdit->setText(QStringLiteral("100, 0, 0"));
    ui->teachRobotEdit->setText(QStringLiteral("90 0"));
    ui->teachButton->click();
    EXPECT_EQ(host.notices.last().first, QStringLiteral("机器人坐标系有误，重新输入"));
    // Neither refused input may have touched the transform or written a message.
    EXPECT_TRUE(tool->currentCameraToRobot().matrix().isIdentity());
    EXPECT_TRUE(host.messages.isEmpty());

    ui->teachRobotEdit->setText(QStringLiteral("90，0，0"));
    ui->teachButton->click();
    // The current transform is the identity, so camera point 100 lands on 100 while the robot
    // stands at 90. The translation changes by 90 - 100 = -10, and the spin box shows the opposite
    // difference, 100 - 90 = 10.
    EXPECT_EQ(tool->currentCameraToRobot().translation(), Eigen::Vector3f(-10, 0, 0));
    EXPECT_TRUE(tool->currentCameraToRobot().linear().isIdentity());
    EXPECT_DOUBLE_EQ(ui->teachXSpinBox->value(), 10.0);
    EXPECT_DOUBLE_EQ(ui->teachYSpinBox->value(), 0.0);
    EXPECT_EQ(host.messages, (QStringList{"<font color=DarkSeaGreen><b>q=\"0, 0, 0, 1\"</b></font>",
                                          "<font color=LightBlue><b>t=\"-10, 0, 0\"</b></font>"}));
    EXPECT_TRUE(ui->currentMatrixView->toPlainText().startsWith("Matrix: \n  1   0   0 -10\n"))
        << ui->currentMatrixView->toPlainText().toStdString();
    EXPECT_TRUE(ui->currentMatrixView->toPlainText().endsWith("d: 10\n 0\n 0\n"));
    EXPECT_EQ(host.notices.last().first, QStringLiteral("示教成功！标定矩阵已更新！"));

    ui->teachButton->click();
    // Pressing again changes nothing, because 100 - 10 already meets 90. The spin box therefore
    // drops to 0 and the correction is not added twice.
    EXPECT_EQ(tool->currentCameraToRobot().translation(), Eigen::Vector3f(-10, 0, 0));
    EXPECT_DOUBLE_EQ(ui->teachXSpinBox->value(), 0.0);
    EXPECT_TRUE(stored("camera_list").isEmpty()); // teach saves nothing
}

TEST_F(ToolTest, ConvertAppliesTheTransformAndTheLeftHandedFlip) {
    Eigen::Affine3f t = Eigen::Affine3f::Identity();
    // The flip comes after the transform: 1 + 10 = 11 becomes -11. Negating x first would give -1
    // + 10 = 9.
    t.translation() = Eigen::Vector3f(10, 0, 0);
    tool->setCameraToRobot(t);
    ui->accuracyGroupBox->setEnabled(true); // as a successful calibration leaves it
    const struct {
        const char *input;
        bool leftHanded;
        const char *output;
    } cases[] = {
        {"1, 2, 3", false, "11, 2, 3"},
        {"1，2，3", true, "-11, 2, 3"},
        {"1 2", false, "输入无效"},
        {"1,2,3,4", false, "输入无效"},
    };
    // Exactly three numbers are needed. For two or four, the notice goes into the output field
    // itself and replaces the previous result.
    for (const auto &c : cases) {
        ui->accuracyCameraInput->setText(QString::fromUtf8(c.input));
        ui->leftHandedCheckBox->setChecked(c.leftHanded);
        ui->convertToRobotButton->click();
        EXPECT_EQ(ui->accuracyRobotOutput->text(), QString::fromUtf8(c.output)) << c.input;
    }
    // With the identity transform the left-handed flip must still take effect.
    tool->setCameraToRobot(Eigen::Affine3f::Identity());
    ui->accuracyCameraInput->setText(QStringLiteral("1, 2, 3"));
    ui->leftHandedCheckBox->setChecked(true);
    ui->convertToRobotButton->click();
    EXPECT_EQ(ui->accuracyRobotOutput->text(), QStringLiteral("-1, 2, 3"));
}

TEST_F(ToolTest, AFailedCalibrationResetsTheReport) {
    // Old figures are planted so that a report left untouched by the failure would show.
    ui->calibrationErrorLabel->setText(QStringLiteral("1 / 1 / 1"));
    ui->pointErrorView->setPlainText(QStringLiteral("old"));
    ui->calibrateButton->click(); // empty tables cannot be solved
    EXPECT_EQ(host.notices.last().first, QStringLiteral("标定失败！"));
    EXPECT_FALSE(ui->applyToProjectButton->isEnabled());
    EXPECT_FALSE(ui->toolOffsetGroupBox->isEnabled());
    EXPECT_EQ(ui->calibrationErrorLabel->text(), QStringLiteral("n/a"));
    EXPECT_EQ(ui->pointErrorView->toPlainText(), QStringLiteral("n/a"));
    // A failed solve hands no result to the host.
    EXPECT_TRUE(host.results.isEmpty());
}
