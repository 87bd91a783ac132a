#pragma once
// The eye-to-hand calibration tool: the user pairs camera points (typed, pasted or found as marker corners in the
// host's colour cloud) with robot points (typed, pasted or sent as JSON by a robot link) in two tables, solves the
// camera-to-robot transform, checks it and hands the result to the host.
//
// The host creates the tool once and keeps it; closing only hides it. The tool talks to the host only through the
// signals of DlgPlugin and its own result signals, and takes clouds through onReceivedCloud2; everything runs on the
// GUI thread. The inputs and both tables survive a restart in the store "tarnel"/"brisk_lynx".
#include "handeye/DlgPlugin.h"
#include "handeye/HandEyePoints.h"
#include "handeye/HandEyeQuestions.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <Eigen/Geometry>
#include <opencv2/core/mat.hpp>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class QStandardItemModel;
class QTableView;

namespace Ui {
class Brisklynx;
}
namespace rq6handeye {
class Tag36h11Detector;
}

// A tool widget's texts for the two text indexes, as another component hands them in.
struct UiText {
    QString className;
    QString objectName;
    QString text1;
    QString text0;
    bool operator==(const UiText &other) const {
        return className == other.className && objectName == other.objectName && text1 == other.text1 &&
               text0 == other.text0;
    }
};
Q_DECLARE_METATYPE(UiText)
Q_DECLARE_METATYPE(QList<UiText>)

class Brisklynx : public DlgPlugin {
    Q_OBJECT

public:
    Brisklynx(int textIndex, QList<UiText> texts, QWidget *parent = nullptr);
    ~Brisklynx() override;

    // Replaces the modal boxes (timed notices and questions); tests answer them here.
    void setQuestions(rq6handeye::HandEyeQuestions questions);
    // The clock of the monthly calibration log; the local time unless a test sets another.
    void setClock(std::function<QDateTime()> now);

    static rq6handeye::PointValues parsePointText(const QString &text) { return rq6handeye::parsePointText(text); }
    static std::vector<rq6handeye::PointValues> readTableRows(const QTableView *table);

    // Sets the given widgets' texts from the UiText entries of this class for index 0 or 1 (any other index sets
    // none), then re-translates the window and the table headers.
    void applyUiTexts(int index);
    // The translated source with the arguments filled in, to the host as a finished line and as source and
    // arguments.
    void notify(const QString &source, const QStringList &arguments = {}, int level = 1);
    void showTimedNotice(const QString &text, int milliseconds);
    void saveInputs();

    // Appends a row of three or six values with the unticked check box after the last value.
    void appendRow(QTableView *table, const std::vector<float> &values);
    void appendPointRow(QTableView *table, float x, float y, float z);
    // Removes the current row (or reports that none is selected), saves, and returns the rows left.
    int removeCurrentRow(QTableView *table);

    // The camera-to-robot transform solved from the two tables; identity until a calibration succeeds.
    const Eigen::Affine3f &currentCameraToRobot() const { return cameraToRobot; }
    void setCameraToRobot(const Eigen::Affine3f &transform) { cameraToRobot = transform; }

    Ui::Brisklynx *form() const { return ui; }

    // The camera-to-robot solve from both tables; returns 0, -1 (failure) or -2 (declined left-handed frame).
    int solveHandEye();
    // The result text that the host stores and applies.
    std::string buildResultJson() const;
    // Four tag36h11 markers on the colour image become four camera points in the table; true when they did.
    bool detectMarkers(const cv::Mat &points, const cv::Mat &colors);

signals:
    void sigSendRobotData(QByteArray data);
    void sigSendTranform(QList<float>);
    void sigSendTransRes(QString trans_param);
    void sigCameraRequest(int idx);

public slots:
    void onReceivedCloud2(pcl::PointCloud<pcl::PointXYZRGB>::Ptr cloud2) override;
    void putText(QString text, int level = 0);
    void onReceived3DPoint(std::vector<float>) {}
    void onDataReceived(int index, QList<UiText> texts);
    void onReceivedRobotData(QString data);

private slots:
    void on_cameraAppendButton_clicked();
    void on_cameraRemoveButton_clicked();
    void on_robotAppendButton_clicked();
    void on_robotRemoveButton_clicked();
    void on_calibrateButton_clicked();
    void on_applyToProjectButton_clicked();
    void on_teachButton_clicked();
    void on_convertToRobotButton_clicked();
    void on_robotPasteButton_clicked();
    void on_robotRemoveAllButton_clicked();
    void on_cameraPasteButton_clicked();
    void on_cameraRemoveAllButton_clicked();
    void on_previewButton_clicked() {}
    void on_detectMarkerButton_clicked();

private:
    void loadInputs();
    void resetTableHeaders();
    void retranslateTool();
    void pastePoints(QTableView *table);
    void removeAllRows(QTableView *table);
    QStandardItemModel *modelOf(const QTableView *table) const;
    // What the calibrate button does after the solve: 0 success, -2 declined, anything else failure.
    void finishCalibration(int code);

    int textIndex = 0;
    QList<UiText> uiTexts;
    Ui::Brisklynx *ui = nullptr;
    Eigen::Affine3f cameraToRobot = Eigen::Affine3f::Identity();
    Eigen::Affine3f toolTransform = Eigen::Affine3f::Identity();
    cv::Mat pointImage;
    cv::Mat colorImage;
    std::vector<std::array<float, 3>> pendingRobotPoints;
    rq6handeye::HandEyeQuestions questions;
    std::function<QDateTime()> clock;
    // Made at the first detection and kept: making it costs far more than a detection.
    std::unique_ptr<rq6handeye::Tag36h11Detector> markerDetector;
};
